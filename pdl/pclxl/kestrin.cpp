/*
 * Turns a print job into a PCL XL stream and hands its bytes to the port. DocumentStart clears
 * what an earlier job left, writes the header, reads the job's settings and opens the session;
 * DocumentEnd and JobAbort close a page still pending, release the fonts and end the session. Most
 * output is buffered in stream_, while raw data goes straight to Flush, so the buffer has to be
 * flushed before it. The first port failure is latched in portError_ and stops further writes, and
 * the commands report it when they return. The document flag tells the closing commands whether
 * there is a session to end.
 */
#include "pdl/pclxl/kestrin.h"

#include <cstdio>
#include <vector>

#include "core/association.h"
#include "core/configuration.h"
#include "core/osfactry.h"
#include "raster/dithermatrix.h"
#include "pdl/pclxl/kestrinfont.h"
#include "pdl/pclxl/kestrinvalues.h"
#include "pipeline/documentcommands.h"
#include "pipeline/driverextensionmanager.h"
#include "pipeline/jobcommands.h"
#include "pipeline/outputport.h"
#include "pipeline/passthrough.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "settings/enumattribute.h"
#include "settings/media.h"
#include "settings/numericsetting.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GKestrin);

namespace {

// One query shared by all generators of the process. While it is null, JobApplicationFlags answers
// 0.
GKestrin::ApplicationFlagsOf gApplicationFlagsOf = nullptr;

// Job attributes read at document start.
constexpr int32_t kPrintColorAsGray = 296;
constexpr int32_t kEdgeToEdge = 442;
constexpr int32_t kResolution = 249;
constexpr int32_t kResolutionX = 323;
constexpr int32_t kResolutionY = 324;
constexpr int32_t kPatternScaling = 277;
constexpr int32_t kResolutionDepth = 325;
constexpr int32_t kCompression = 297;
constexpr int32_t kDuplex = 253;
constexpr int32_t kImageMode = 405;
constexpr int32_t kImageQuality = 1012;
constexpr int32_t kJobValue = 900;
constexpr int32_t kDitherSelector = 910;
constexpr int32_t kDitherWord = 911;
constexpr int32_t kStrictDither = 1005;
constexpr int32_t kStrictDitherToo = 252;
constexpr int32_t kFontReserve = 932;
constexpr int32_t kHeaderComment = 956;
constexpr int32_t kRawPclXl = 986;
// Configuration attributes.
constexpr int32_t kProtocolClass = 561;
constexpr int32_t kProtocolRevision = 562;
constexpr int32_t kJpegCapable = 1023;
constexpr int32_t kDitherMatrices = 330;
constexpr int32_t kFontSelectionByProtocol = 1130;

constexpr uint32_t kAppFlagProtocol20 = 0x2000;
constexpr uint16_t kDefaultResolution = 600;

// The maker notice of the header comment.
constexpr char kMakerNotice[] = "Quvantis PCL XL Driver (c) 1998-2026";

// The manual-duplex break: a Comment of 120 'H' with a one-byte count.
constexpr uint8_t kBreakHead[] = {0xC8, 0xC0, 0x78};
constexpr uint8_t kBreakTail[] = {0xF8, 0x81, 0x47};
// The last byte of kBreakHead is this same count, 0x78 = 120, so the two must change together.
constexpr size_t kBreakLength = 120;

// The header comment carries job text; a control byte there would end the
// header line early or garble it.
void AppendPrintable(std::string& out, const std::string& text) {
  for (char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and
    // accented text would be lost.
    if (static_cast<uint8_t>(c) >= 0x20) out.push_back(c);
  }
}

}  // namespace

bool KestrinValueOf(MPersistentComponent* node, int32_t& out) { return NumericSettingOf(node, &out); }

bool KestrinFindValue(MPersistentComponent* root, int32_t id, int32_t& out) {
  return FindNumericSetting(root, id, &out);
}

void GKestrin::SetApplicationFlagsQuery(ApplicationFlagsOf query) { gApplicationFlagsOf = query; }

// ---- construction ----------------------------------------------------------------------

GKestrin::GKestrin() { NewStream(); }

GKestrin::GKestrin(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
                   int32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPDL(name, settings, configuration, id, addOnListId, addOnKind, addOnMode) {
  NewStream();
  GetDeviceFontList();
}

// Copies settings and counters but not the stream, which NewStream creates afresh with this
// object's own sink_. Pass-through data held by the other generator, its current media and its
// page flags are not taken over in this list.
GKestrin::GKestrin(const GKestrin& other)
    : GPDL(other),
      textMode_(other.textMode_),
      portError_(other.portError_),
      writeEnabled_(other.writeEnabled_),
      xResolution_(other.xResolution_),
      yResolution_(other.yResolution_),
      colorOutput_(other.colorOutput_),
      patternScaling_(other.patternScaling_),
      depthFlag_(other.depthFlag_),
      compression_(other.compression_),
      imageMode_(other.imageMode_),
      ditherMatrix_(other.ditherMatrix_),
      edgeToEdge_(other.edgeToEdge_),
      currentX_(other.currentX_),
      currentY_(other.currentY_),
      pageCopies_(other.pageCopies_),
      sideCounter_(other.sideCounter_),
      duplexMode_(other.duplexMode_),
      jobDefaults_(other.jobDefaults_) {
  NewStream();
  GetDeviceFontList();
}

GKestrin::~GKestrin() = default;

void GKestrin::NewStream() {
  // A job starts a stream of its own; the buffer of the last one is kept.
  if (stream_ != nullptr) {
    XLRestartStream(stream_.get());
  } else {
    stream_.reset(XLCreateStream(kStreamSize, &sink_, 0));
  }
  // A restarted stream may report a failure of its own, even if the last one already did.
  streamErrorReported_ = false;
}

GDitherMatrix* GKestrin::GetDitherMatrix() const { return ditherMatrix_.As<GDitherMatrix>(); }
GMedia* GKestrin::GetCurrentMedia() const { return currentMedia_.As<GMedia>(); }

// ---- persistence -----------------------------------------------------------------------

uint32_t GKestrin::binaryStoreSize() const { return GPDL::binaryStoreSize() + kStoredFormSize; }

GPDL::StoredForm GKestrin::Stored() const {
  return {textMode_, portError_, writeEnabled_, xResolution_, yResolution_, colorOutput_};
}

// The same members in the same order as Stored(), here to be assigned to. The two lists must stay
// in step, or a restored generator gets its values in the wrong fields.
GPDL::StoredFields GKestrin::StoredFieldsOf() {
  return {textMode_, portError_, writeEnabled_, xResolution_, yResolution_, colorOutput_};
}

void GKestrin::saveGuts(RWvostream& stream) const {
  GPDL::saveGuts(stream);
  SaveStoredForm(stream, kVersion, Stored());
}

void GKestrin::restoreGuts(RWvistream& stream) {
  GPDL::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  NewStream();
  GetDeviceFontList();
  // Read into a local form first, so that a failed read leaves the members as they were.
  StoredForm form;
  if (!ReadStoredForm(stream, form)) return;
  StoredFieldsOf() = form.Fields();
  // ReadJobSettings resets colorOutput_ from jobDefaults_ at each document start, so without this
  // line the restored value would be lost with the next job.
  jobDefaults_.colorOutput = form.colour;
}

bool GKestrin::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (!GPDL::IsDeepEqual(other)) return false;
  auto* that = dynamic_cast<const GKestrin*>(other);
  // Compares just what saveGuts stores beyond the base class; job settings such as compression_ or
  // imageMode_ make no difference.
  return that != nullptr && that->Stored() == Stored();
}

// ---- peripheral operations -------------------------------------------------------------

uint16_t GKestrin::Accept(MAttributeVisitor& visitor) { return visitor.InstallKestrin(*this); }


void GKestrin::Reset() {
  GPDL::Reset();
  NewFontHelpers();
  // Both stay at -1 until DocumentStart sets the counter to 0 and ReadJobSettings fills in the
  // duplex mode.
  sideCounter_ = -1;
  duplexMode_ = -1;
}

void GKestrin::UpdateSettings(GPeripheral* changed) {
  // One settings and one working-settings object for the generator and its children.
  if (!Children().Empty()) ShareMergedSettings();
  // The configuration list, then the dependents.
  GPDL::UpdateSettings(changed);
}

// ---- output ----------------------------------------------------------------------------

int16_t GKestrin::Flush(XLStream&, uint32_t, const uint8_t* buffer, int32_t length) {
  if (length <= 0) return 0;
  // After a failed write, data is discarded until writeEnabled_ is set again, as DocumentStart
  // does. The answer is the latched code, or 0 once that code has been taken.
  if (writeEnabled_ == 0) return static_cast<int16_t>(portError_);
  uint16_t code = DeliverOutput(buffer, static_cast<uint32_t>(length));
  if (code != 0) {
    // The first failure is kept, since it is the one that explains the rest.
    if (portError_ == 0) portError_ = code;
    writeEnabled_ = 0;
  }
  return static_cast<int16_t>(code);
}

void GKestrin::WriteRaw(const void* bytes, uint32_t length) {
  if (stream_ == nullptr) return;
  // The data may set any part of the printer's state.
  ForgetSentState();
  // What the stream still buffers was written earlier and must reach the port first, because the
  // raw bytes bypass that buffer.
  XLFlushStream(stream_.get());
  Flush(*stream_, 0, static_cast<const uint8_t*>(bytes), static_cast<int32_t>(length));
}

// Hands out the latched code and clears it, so that one port failure is reported once. With no
// port error it looks for a failure of the stream itself.
uint16_t GKestrin::TakeLatchedErrorOnce() {
  uint16_t code = portError_;
  portError_ = 0;
  // A failed port write also marks the stream; that failure is the port's and
  // was reported as such.
  if (code == 0 && stream_ == nullptr) return kXLStreamFailed;
  // The stream's own error is not cleared here, so streamErrorReported_ keeps it from being
  // reported again with each later command.
  if (code == 0 && writeEnabled_ != 0 && XLStreamError(stream_.get()) != kXLNoError && !streamErrorReported_) {
    streamErrorReported_ = true;
    code = kXLStreamFailed;
  }
  return code;
}

// ---- lookups ---------------------------------------------------------------------------

MAssociationList* GKestrin::FindAssociationList(int32_t id) {
  GConfiguration* own = GetConfiguration();
  if (own != nullptr) {
    // An object under this id that is not a list does not end the search; the device's
    // configuration is tried next.
    if (auto* list = dynamic_cast<MAssociationList*>(own->FindById(id))) return list;
  }
  GConfiguration* device = DeviceConfiguration();
  return device != nullptr && device != own ? dynamic_cast<MAssociationList*>(device->FindById(id)) : nullptr;
}

uint32_t GKestrin::JobApplicationFlags() const {
  return gApplicationFlagsOf != nullptr && GetJob() != nullptr ? gApplicationFlagsOf(GetJob()) : 0;
}

// ---- protocol and header ---------------------------------------------------------------

GKestrin::ProtocolClass GKestrin::GetProtocolClass() {
  // The application flag overrides whatever the configuration says. Protocol 2.0 is also the
  // answer when either the class or the revision is missing, so half a setting is never used.
  if ((JobApplicationFlags() & kAppFlagProtocol20) != 0) return {2, 0};
  int32_t protocolClass = 0;
  int32_t revision = 0;
  if (!KestrinValueOf(FindConfigurationNode(kProtocolClass), protocolClass) ||
      !KestrinValueOf(FindConfigurationNode(kProtocolRevision), revision)) {
    return {2, 0};
  }
  return {static_cast<uint16_t>(protocolClass), static_cast<uint16_t>(revision)};
}

// The class outranks the revision: 3.0 satisfies a request for 2.1 although its revision is lower,
// while 2.1 does not satisfy 3.0.
bool GKestrin::ProtocolAtLeast(uint16_t protocolClass, uint16_t revision) {
  ProtocolClass current = GetProtocolClass();
  return current.protocolClass > protocolClass ||
         (current.protocolClass == protocolClass && current.revision >= revision);
}

// A plain header carries the protocol alone. Otherwise the maker notice goes in, followed by the
// driver version or, if the job has a comment setting, by the end of that comment. A comment
// setting without usable text suppresses the version as well.
void GKestrin::WriteStreamHeader(bool plain) {
  if (stream_ == nullptr) return;
  std::string text;
  if (!plain) {
    text = " ";
    text += kMakerNotice;
    GState* job = GetSettingsGroup(kDocumentGroupId);
    MPersistentComponent* comment = job != nullptr ? job->FindById(kHeaderComment) : nullptr;
    std::string value;
    if (comment == nullptr) {
      int32_t high = 0;
      int32_t low = 0;
      GetDriverVersion(&high, &low);
      char version[64];
      std::snprintf(version, sizeof version, " Version %u.%u.%u.%u", static_cast<unsigned>(high >> 16) & 0xFFFFu,
                    static_cast<unsigned>(high) & 0xFFFFu, static_cast<unsigned>(low >> 16) & 0xFFFFu,
                    static_cast<unsigned>(low) & 0xFFFFu);
      text += version;
    } else if (TextSettingOf(comment, &value)) {
      // Only what follows the last semicolon is used: "a;b;Draft" adds " Draft", and a value that
      // ends in a semicolon adds nothing.
      size_t semicolon = value.rfind(';');
      if (semicolon != std::string::npos && semicolon + 1 < value.size()) {
        text += ' ';
        AppendPrintable(text, value.substr(semicolon + 1));
      }
    }
  }
  ProtocolClass protocol = GetProtocolClass();
  XLWriteStreamHeader(stream_.get(), protocol.protocolClass, protocol.revision, text);
}

int32_t GKestrin::AcceptsFontSelection(const std::string& fontName) {
  int32_t value = 0;
  // With this setting at 1 the protocol alone decides and the name is ignored. In other cases a
  // name qualifies by containing an exclamation mark.
  if (KestrinValueOf(FindConfigurationNode(kFontSelectionByProtocol), value) && value == 1) {
    return ProtocolAtLeast(3, 0) ? 1 : 0;
  }
  return fontName.find('!') != std::string::npos ? 1 : 0;
}

// ---- document --------------------------------------------------------------------------

void GKestrin::ReadJobSettings(GState* job) {
  // The generator serves job after job from the printer's chain.
  colorOutput_ = jobDefaults_.colorOutput;
  edgeToEdge_ = jobDefaults_.edgeToEdge;
  patternScaling_ = jobDefaults_.patternScaling;
  depthFlag_ = jobDefaults_.depthFlag;
  compression_ = jobDefaults_.compression;
  imageMode_ = jobDefaults_.imageMode;
  int32_t value = 0;
  // The attribute asks for gray, the field for colour, so the sense is turned round: 0 gives 1,
  // and other values give 0.
  if (KestrinFindValue(job, kPrintColorAsGray, value)) colorOutput_ = value == 0 ? 1 : 0;
  if (KestrinFindValue(job, kEdgeToEdge, value)) edgeToEdge_ = value == 1 ? 1 : 0;
  // The default is set first and replaced only as a pair. A job that gives 1200 for x and nothing
  // for y prints at 600 by 600.
  xResolution_ = kDefaultResolution;
  yResolution_ = kDefaultResolution;
  MPersistentComponent* resolution = job != nullptr ? job->FindById(kResolution) : nullptr;
  int32_t x = 0;
  int32_t y = 0;
  // A resolution of 0 or less is no resolution: the session would have no units.
  if (KestrinFindValue(resolution, kResolutionX, x) && KestrinFindValue(resolution, kResolutionY, y) && x > 0 &&
      y > 0) {
    xResolution_ = static_cast<uint16_t>(x);
    yResolution_ = static_cast<uint16_t>(y);
  }
  if (KestrinFindValue(job, kPatternScaling, value)) patternScaling_ = value == 1 ? 1 : 0;
  // Only the value 2 has an effect; others leave the job default standing.
  if (KestrinFindValue(job, kResolutionDepth, value) && value == 2) depthFlag_ = 1;
  if (KestrinFindValue(job, kCompression, value)) compression_ = static_cast<uint16_t>(value);
  // Unlike the settings above, duplex has no entry in jobDefaults_, so a job without it gets 0.
  duplexMode_ = KestrinFindValue(job, kDuplex, value) ? static_cast<int16_t>(value) : 0;

  if (KestrinFindValue(job, kImageMode, value)) {
    imageMode_ = static_cast<uint16_t>(value);
    // Serves a job that names no quality, which relies on the lookup leaving it untouched when
    // nothing is found.
    int32_t quality = 3;
    KestrinFindValue(job, kImageQuality, quality);
    // Runs after the compression setting was read, so the image mode overrides it. With mode 0 and
    // no quality given, quality is 3 and compression_ ends as 4 whatever the job asked for. An
    // unlisted mode or quality keeps the value read before.
    switch (value) {
      case 1:
        // The node's presence is what counts; its value is not read.
        compression_ = FindConfigurationNode(kJpegCapable) != nullptr ? 0 : 4;
        break;
      case 0:
        if (quality == 1 || quality == 2) compression_ = 512;
        if (quality == 3) compression_ = 4;
        break;
      case 2:
        compression_ = 512;
        break;
      default:
        break;
    }
  }
}

void GKestrin::ChooseDitherMatrix(GState* job) {
  // Released first, so that a job without a match has no matrix instead of the previous job's. The
  // resolutions passed below come from ReadJobSettings, which must therefore have run.
  ditherMatrix_.Release();
  constexpr GDitherMatrix::Choice kChoice{kDitherSelector, kResolutionDepth, kDitherWord, kStrictDither,
                                          kStrictDitherToo};
  GDitherMatrix* match = GDitherMatrix::Choose(FindConfigurationNode(kDitherMatrices), job, kChoice, xResolution_,
                                               yResolution_);
  if (match != nullptr) ditherMatrix_.Assign(match);
}

void GKestrin::WriteRawPclXl() {
  std::vector<std::string> texts;
  if (!TrustedRawData(kRawPclXl, &texts) || stream_ == nullptr) return;
  XLFlushStream(stream_.get());
  // The length goes along with the data, so zero bytes inside a text are sent too.
  for (const std::string& text : texts) WriteRaw(text.data(), static_cast<uint32_t>(text.size()));
}

void GKestrin::WriteExtensionData(GCommand& command) {
  const std::vector<std::string> texts = ExtensionDocumentData(GetJob(), command, kRawPclXl);
  if (texts.empty() || stream_ == nullptr) return;
  XLFlushStream(stream_.get());
  for (const std::string& text : texts) WriteRaw(text.data(), static_cast<uint32_t>(text.size()));
}

// Prepares the generator before the base class starts the document, and writes nothing until that
// has succeeded. The settings must be read before the session begins, because its opening operator
// carries the resolution.
uint16_t GKestrin::DocumentStart(GDocumentStart& command) {
  // Every document starts over: an earlier job's failure stays with that job.
  // One whose end or abort never arrived (memory ran out on the way) leaves
  // its fonts here: they go, and names and stamps start over, so a job
  // prints the same whatever job came before.
  if (GetDocumentFlag()) {
    ResidentFonts()->ReleaseAll();
    NewFontHelpers();
    SetDocumentFlag(false);
  }
  SetFontNameCounter(0);
  SetUseStampCounter(0);
  portError_ = 0;
  writeEnabled_ = 1;
  pageOpen_ = false;
  pageEndPending_ = false;
  NewStream();
  ForgetSentState();
  currentMedia_.Release();
  // Without a stream (no memory) the document cannot be written at all.
  if (stream_ == nullptr) return kXLStreamFailed;
  if (uint16_t code = GPDL::DocumentStart(command); code != 0) {
    // Nothing was written, so an abort that follows has no session to end.
    SetDocumentFlag(false);
    return code;
  }
  WriteStreamHeader(false);
  GState* job = GetSettingsGroup(kDocumentGroupId);
  ReadJobSettings(job);
  ChooseDitherMatrix(job);
  XLStream* s = stream_.get();
  XLWriteBeginSession(s, xResolution_, yResolution_, 0, 3);
  XLWriteOpenDataSource(s, 0, 1);
  lastMediaSource_ = -1;
  lastMediaType_.clear();
  int32_t value = 0;
  if (KestrinFindValue(job, kJobValue, value)) XLWriteVendorUnique(s, static_cast<uint8_t>(value));
  if (KestrinFindValue(job, kFontReserve, value)) Memory().SetReserve(static_cast<uint16_t>(value));
  sideCounter_ = 0;
  if (job != nullptr) job->ClearAll();
  // A new session starts from the printer's defaults: the page settings the
  // last job sent (colour controls among them) go out again with the first page.
  MarkPending(GetSettingsGroup(kPageGroupId));
  EnterDocument();
  // The session and its data source are open by now, so raw data and extension data land inside
  // the session, ahead of the first page.
  WriteRawPclXl();
  WriteExtensionData(command);
  return TakeLatchedError();
}

// Closes in the reverse order of DocumentStart. The flush pushes the last bytes out, which
// DocumentEnd needs before it closes the port.
void GKestrin::EndSession() {
  XLStream* s = stream_.get();
  if (s == nullptr) return;
  XLWriteCloseDataSource(s);
  XLWriteEndSession(s);
  XLFlushStream(s);
}

// A page's end is held back so that data arriving after the page can still go into it. Clearing
// the flag makes a second call do nothing, so the several callers need not know whether the end
// was already written.
void GKestrin::ClosePendingPage() {
  if (!pageEndPending_ || stream_ == nullptr) return;
  pageEndPending_ = false;
  XLWriteEndPageCopies(stream_.get(), pendingCopies_);
  XLFlushStream(stream_.get());
}

// Sends the data through the stream, unlike WriteRaw, which goes round it. It takes stream_ to
// exist: PassThrough returns before sending or holding anything when there is none.
void GKestrin::WritePassThrough(const uint8_t* data, size_t length) {
  // The data may set any part of the printer's state.
  ForgetSentState();
  XLStream* s = stream_.get();
  XLFlushStream(s);
  XLWritePassThrough(s, data, length);
}

void GKestrin::WriteHeldPassThrough() {
  std::vector<std::vector<uint8_t>> held;
  // The member is emptied before anything is sent, so no block can go out twice.
  held.swap(heldPassThrough_);
  for (const std::vector<uint8_t>& data : held) WritePassThrough(data.data(), data.size());
}

uint16_t GKestrin::DocumentEnd(GDocumentEnd& command) {
  LeaveDocument();
  // A document that never started has no session to end.
  if (!GetDocumentFlag()) {
    heldPassThrough_.clear();
    return TakeLatchedError();
  }
  // Data that came after the last page goes into it.
  const bool dropped = !pageEndPending_ && !heldPassThrough_.empty();
  // With no page waiting for its end there is nowhere to put the held data. It is discarded, and
  // the caller learns of it through kPassThroughDropped below, unless a write error takes
  // precedence.
  if (dropped) heldPassThrough_.clear();
  WriteHeldPassThrough();
  ClosePendingPage();
  WriteRawPclXl();
  WriteExtensionData(command);
  // The fonts are released while the session is still open, and EndSession follows.
  ResidentFonts()->ReleaseAll();
  EndSession();
  ResetFontCache();
  SetDocumentFlag(false);
  // The fonts left with the session: the next job names and stamps its own
  // afresh, so a job prints the same whatever job came before.
  SetFontNameCounter(0);
  SetUseStampCounter(0);
  currentMedia_.Release();
  uint16_t code = TakeLatchedError();
  if (code == 0 && dropped) code = kPassThroughDropped;
  if (OwnsPort() && GetPort() != nullptr) {
    uint16_t closed = GetPort()->Close();
    // Dropped before the result is looked at, so a port that failed to close is not kept. Its
    // failure then replaces any code gathered above.
    DropPort();
    if (closed != 0) return closed;
  }
  return code;
}

uint16_t GKestrin::JobAbort(GJobAbort& command) {
  LeaveDocument();
  heldPassThrough_.clear();
  pageOpen_ = false;
  // False if the document never started or has already ended, so no end of session is written
  // without a beginning. Held pass-through data was discarded above, but a page waiting for its
  // end still gets it.
  if (GetDocumentFlag()) {
    ClosePendingPage();
    ResidentFonts()->ReleaseAll();
    EndSession();
    SetPathDepth(0);
    SetDocumentFlag(false);
    SetScanLineFlag(false);
    SetPageMarked(false);
    SetFontNameCounter(0);
    SetUseStampCounter(0);
    // Names start over at 0: the records that carried them start over too,
    // so no two fonts of a later job share a name.
    NewFontHelpers();
  }
  currentMedia_.Release();
  GPDL::JobAbort(command);
  return TakeLatchedError();
}

uint16_t GKestrin::ManualDuplexFirstHalf(GManualDuplexFirstHalf&) {
  XLStream* s = stream_.get();
  if (s == nullptr) return TakeLatchedError();
  // The first half ends with its last page.
  ClosePendingPage();
  // The break follows the finished page directly and is flushed with it, so the port has all of
  // the first half before its job ends. The session itself stays open, since EndSession is not
  // called here.
  XLWriteBytes(s, kBreakHead, sizeof kBreakHead);
  for (size_t i = 0; i < kBreakLength; ++i) XLWriteRawByte(s, 'H');
  XLWriteBytes(s, kBreakTail, sizeof kBreakTail);
  XLFlushStream(s);
  // After a failed write the port's job is not ended, and the write failure is what gets reported.
  if (portError_ != 0) return TakeLatchedError();
  uint16_t ended = GetPort() != nullptr ? GetPort()->EndJob() : kNoUsablePort;
  return ended != 0 ? ended : TakeLatchedError();
}

uint16_t GKestrin::PassThrough(GPassThroughCommand& command) {
  // Data meant for another target is no error here; it is skipped and 0 returned.
  if (command.GetTargetClassId() != kPassThroughTarget) return 0;
  if (stream_ == nullptr) return TakeLatchedError();
  if (pageOpen_) {
    WritePassThrough(command.GetData(), command.GetLength());
  } else {
    // Outside a page the bytes are copied and kept in order of arrival. What is still held at the
    // end of the document goes into the last page if its end is pending, and an abort discards it.
    heldPassThrough_.emplace_back(command.GetData(), command.GetData() + command.GetLength());
  }
  return TakeLatchedError();
}

// RemoveFont is with the text writers (kestrintext.cpp).
