/*
 * Turns print job commands into a PostScript program. The document, pass-through and header
 * handlers put their text into a GPSWriter, while Flush hands bytes to the port and remembers the
 * first failure. That failure stays in portError_ until a handler returns it through
 * TakeWriteError, and output stays off until the next DocumentStart turns it on again. SetContext
 * tracks whether the driver or foreign pass-through data is writing, and emits the operators
 * needed when one follows the other. DocumentStart has to come first, because it clears the error,
 * the writer and the record of what the printer was already sent.
 */
#include "pdl/postscript/postscript.h"

#include <vector>

#include "core/association.h"
#include "core/configuration.h"
#include "core/gray.h"
#include "pdl/postscript/psprocset.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/outputport.h"
#include "pipeline/passthrough.h"
#include "pipeline/printer.h"
#include "raster/dithermatrix.h"
#include "settings/enumattribute.h"
#include "settings/media.h"
#include "settings/rangeattribute.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GPostScript);

namespace {

// Both hooks are shared by all generators in the process and are null until their setter runs, so
// JobApplicationFlags and GrayOfJob test them before each call.
GPostScript::ApplicationFlagsOf gApplicationFlagsOf = nullptr;
GPostScript::GrayOf gGrayOf = nullptr;

// These ids are matched against the settings: 601 in SetValueAttribute, 578 in DocumentEnd, and
// 244 where the graphic state group is cleared.
constexpr int32_t kPSPassThroughDefaultSpace = 601;
constexpr int32_t kPSCtrlDAfter = 578;
constexpr int32_t kGraphicStateGroup = 244;
// Single bits of the word from JobApplicationFlags, tested independently: 0x40000001 turns both
// on, 0x1 only the save around pass-through.
constexpr uint32_t kAppFlagSaveAroundPassThrough = 0x1;
constexpr uint32_t kAppFlagForceBitmap = 0x40000000;

// The two rights notices of the header: the driver's maker and the firm that
// wrote its PostScript generator.
constexpr char kMakerNotice[] = "%%Copyright: (c) 1998-2026 Quvantis. All rights reserved.\r\n";
constexpr char kGeneratorNotice[] = "%%Copyright: (c) 1998-2026 Korax Software. All rights reserved.\r\n";

}  // namespace

void GPostScript::SetApplicationFlagsQuery(ApplicationFlagsOf query) { gApplicationFlagsOf = query; }
void GPostScript::SetGrayQuery(GrayOf query) { gGrayOf = query; }

// ---- construction ----------------------------------------------------------------------

GPostScript::GPostScript() : writer_(std::make_unique<GPSWriter>(&sink_)) {}

// The default constructor does not fetch the device font list; an object made that way gets it in
// restoreGuts.
GPostScript::GPostScript(const std::string& name, GState* settings, GConfiguration* configuration,
                         const int32_t& id, int32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPDL(name, settings, configuration, id, addOnListId, addOnKind, addOnMode),
      writer_(std::make_unique<GPSWriter>(&sink_)) {
  GetDeviceFontList();
}

// The copy gets a writer of its own bound to its own sink_, so text buffered in the original is
// not carried over. Only the members listed here are copied from this class; the current media and
// the context, for example, are not, so a copy does not continue the original's document.
GPostScript::GPostScript(const GPostScript& other)
    : GPDL(other),
      writer_(std::make_unique<GPSWriter>(&sink_)),
      persistedWord_(other.persistedWord_),
      portError_(other.portError_),
      writeEnabled_(other.writeEnabled_),
      xResolution_(other.xResolution_),
      yResolution_(other.yResolution_),
      colorOutput_(other.colorOutput_),
      patternScaling_(other.patternScaling_),
      highQuality_(other.highQuality_),
      compressBitmaps_(other.compressBitmaps_),
      ditherMatrix_(other.ditherMatrix_),
      lastX_(other.lastX_),
      lastY_(other.lastY_),
      fontSubstitution_(other.fontSubstitution_) {
  // Built from the members just copied; only the TrueType format is taken from the other object
  // directly.
  jobDefaults_ = {colorOutput_, patternScaling_, highQuality_, compressBitmaps_, other.trueTypeFormat_,
                  fontSubstitution_};
  GetDeviceFontList();
}

GPostScript::~GPostScript() = default;

GDitherMatrix* GPostScript::GetDitherMatrix() const { return ditherMatrix_.As<GDitherMatrix>(); }
GMedia* GPostScript::GetCurrentMedia() const { return currentMedia_.As<GMedia>(); }

// ---- persistence -----------------------------------------------------------------------

uint32_t GPostScript::binaryStoreSize() const { return GPDL::binaryStoreSize() + kStoredFormSize; }

// restoreGuts assigns the form it has read to this result, so the order here must agree with
// form.Fields() and with the list saveGuts writes.
GPDL::StoredFields GPostScript::StoredFieldsOf() {
  return {persistedWord_, portError_, writeEnabled_, xResolution_, yResolution_, colorOutput_};
}

void GPostScript::saveGuts(RWvostream& stream) const {
  GPDL::saveGuts(stream);
  SaveStoredForm(stream, kVersion, {persistedWord_, portError_, writeEnabled_, xResolution_, yResolution_, colorOutput_});
}

void GPostScript::restoreGuts(RWvistream& stream) {
  GPDL::restoreGuts(stream);
  // A failed stream or a version that does not match leaves this class's members as they were;
  // only the base part may have been read by then.
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  GetDeviceFontList();
  StoredForm form;
  if (!ReadStoredForm(stream, form)) return;
  StoredFieldsOf() = form.Fields();
  // The job defaults hold their own copy of the colour setting, which would otherwise keep the
  // value from before the restore.
  jobDefaults_.colorOutput = form.colour;
}

bool GPostScript::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (!GPDL::IsDeepEqual(other)) return false;
  auto* that = dynamic_cast<const GPostScript*>(other);
  // Resolution, the held port error and writeEnabled_ do not take part, so two generators that
  // differ only in those compare as equal.
  return that != nullptr && that->persistedWord_ == persistedWord_ && that->colorOutput_ == colorOutput_ &&
         that->lastX_ == lastX_ && that->lastY_ == lastY_;
}

// ---- peripheral operations -------------------------------------------------------------

uint16_t GPostScript::Accept(MAttributeVisitor& visitor) { return visitor.InstallPostScript(*this); }


// The held port error and writeEnabled_ are not touched in these lines; DocumentStart is what
// renews them.
void GPostScript::Reset() {
  GPDL::Reset();
  writer_->Reset();
  applicationMode_ = 0;
  saveAroundPassThrough_ = 0;
  forceBitmap_ = 0;
  context_ = kNoContext;
  passThroughDefaultSpace_ = 0;
}

void GPostScript::UpdateSettings(GPeripheral* changed) {
  // One settings and one working-settings object for the generator and its children.
  if (!Children().Empty()) ShareMergedSettings();
  GPDL::UpdateSettings(changed);
}

// ---- output ----------------------------------------------------------------------------

void GPostScript::Flush(const uint8_t* buffer, uint32_t length) {
  // After a failure writeEnabled_ is 0 and further bytes are dropped silently, so the writer can
  // run on to the end of the document without touching the port again.
  if (length == 0 || writeEnabled_ == 0) return;
  // The base's sink writes to the port, latches the first failure and asks
  // the port to check itself as the job goes.
  if (uint16_t code = DeliverOutput(buffer, length); code != 0) {
    // An earlier code that nobody has collected yet wins over a later one.
    if (portError_ == 0) portError_ = code;
    writeEnabled_ = 0;
  }
}

// Reading the error clears it, so one failure is reported once, by the first handler to return it.
// If the port answers 5 during PassThrough, PassThrough returns 5 and DocumentEnd returns 0 unless
// closing the port fails as well. Output stays off all the same, since writeEnabled_ is not
// changed here.
uint16_t GPostScript::TakeWriteError() {
  uint16_t code = portError_;
  portError_ = 0;
  return code;
}

uint32_t GPostScript::JobApplicationFlags() const {
  // Without a hook or a job the answer is 0, which leaves both optional behaviours off.
  return gApplicationFlagsOf != nullptr && GetJob() != nullptr ? gApplicationFlagsOf(GetJob()) : 0;
}

uint8_t GPostScript::GrayOfJob(uint8_t red, uint8_t green, uint8_t blue) const {
  if (gGrayOf != nullptr && GetJob() != nullptr) return gGrayOf(GetJob(), red, green, blue);
  // Without a hook or a job, gray comes from the weights of a default GGrayState, built once on
  // first use.
  static const GGrayState kStandard;
  return static_cast<uint8_t>(WeightedGray(kStandard, red, green, blue));
}

// ---- lookups ---------------------------------------------------------------------------

MAssociationList* GPostScript::FindAssociationList(int32_t id) {
  // Answers null both when no node has this id and when the node is of another type.
  return dynamic_cast<MAssociationList*>(FindConfigurationNode(id));
}

// ---- procsets --------------------------------------------------------------------------

int32_t GPostScript::GetProcSetName(int32_t, std::string& name) const {
  // The id argument is ignored: the standard procset is the answer for any of them.
  name = PSProcSetTable[kPSStandardProcSet].name;
  return 1;
}

bool GPostScript::FindProcSet(uint16_t headerId, std::string* name) { return PSFindProcSet(headerId, name); }

// ---- document --------------------------------------------------------------------------

uint16_t GPostScript::DocumentStart(GDocumentStart& command) {
  // Every document starts over: an earlier job's failure stays with that job.
  // One whose end or abort never arrived (memory ran out on the way) leaves
  // its fonts and the unwritten rest of its output here: they go, and names
  // and stamps start over.
  if (GetDocumentFlag()) {
    writer_->Discard();
    ClearFontDefinitions();
    SetDocumentFlag(false);
  }
  SetFontNameCounter(0);
  SetUseStampCounter(0);
  ForgetSentState();
  brushTile_.Clear();
  portError_ = 0;
  writeEnabled_ = 1;
  currentMedia_.Release();
  writer_->Reset();
  // A new program knows none of the last one's drawing state: every
  // attribute goes out again before the first drawing.
  if (GState* state = GetSettingsGroup(kGraphicStateGroup)) state->Clear();
  context_ = kNoContext;
  pagesStarted_ = 0;
  type1Sent_ = type3Sent_ = type42Sent_ = 0;
  // A refusal by the base ends the start here, with the document flag off, so a later PassThrough
  // returns early and DocumentEnd writes no trailer.
  if (uint16_t code = GPDL::DocumentStart(command); code != 0) {
    SetDocumentFlag(false);
    return code;
  }
  const uint32_t flags = JobApplicationFlags();
  saveAroundPassThrough_ = (flags & kAppFlagSaveAroundPassThrough) != 0 ? 1 : 0;
  forceBitmap_ = (flags & kAppFlagForceBitmap) != 0 ? 1 : 0;
  GState* job = GetSettingsGroup(kDocumentGroupId);
  ReadJobSettings(job, command.GetDocumentName());
  currentTray_ = -1;
  currentMediaType_.clear();
  // The header is not written at this point, only marked as due; the job settings it depends on
  // have just been read.
  headerPending_ = 1;
  residentEncoding_ = 0;
  if (job != nullptr) job->ClearAll();
  EnterDocument();
  return TakeWriteError();
}

// Writes everything ahead of the first page: comments, prolog, then setup. Both procsets must be
// written in the prolog before the setup section opens them. The result is that of the first
// append if it fails, otherwise that of the last.
int32_t GPostScript::WriteHeader(bool ctrlD) {
  GPSWriter& w = *writer_;
  w.SetPageNumber(0);
  std::string text;
  // Control-D is the end-of-job character on serial-style links, so it has to come before
  // everything else, including the binary protocol switch.
  if (ctrlD) text += '\x04';
  // The receiver switches to the tagged binary protocol.
  if (w.IsBinaryMode()) text += "\x01M";
  text += "%!PS-Adobe-3.0\r\n";
  text += kMakerNotice;
  text += kGeneratorNotice;
  text += "%%Title: " + (w.GetTitle().empty() ? std::string("Untitled Document") : w.GetTitle()) + "\r\n";
  // In the document structuring conventions, (atend) defers a value to the trailer, which
  // DocumentEnd requests from the writer when applicationMode_ is 0.
  text +=
      "%%Creator: QV/Ruvo PS2 Driver\r\n"
      "%%BoundingBox: (atend)\r\n"
      "%%Pages: (atend)\r\n"
      "%%PageOrder: Special\r\n"
      "%%DocumentNeededResources: (atend)\r\n"
      "%%DocumentSuppliedResources: (atend)\r\n"
      "%%DocumentData: Clean8Bit\r\n"
      "%%LanguageLevel: 2\r\n"
      "%%EndComments\r\n\r\n"
      "%%BeginProlog\r\n";
  if (int32_t code = w.Append(text); code != kPSDone) return code;
  if (w.Device().errorHandler != 0) {
    w.Append("%%BeginResource: file QV_PS_ErrorHandler 1.0 0\r\n");
    std::string_view handler = PSErrorHandlerText();
    w.AppendBlock(handler.data(), static_cast<uint32_t>(handler.size()));
    w.Append("%%EndResource\r\n");
    w.SetErrorHandlerSent(true);
  }
  w.WriteProcSet(kPSStandardProcSet);
  w.WriteProcSet(kPSWin35ProcSet);
  w.Append("%%EndProlog\r\n\r\n%%BeginSetup\r\n");
  w.WriteColorSetup();
  w.WriteLevelCheck();
  if (w.IsPageDevicePending()) w.WriteSetPageDevice();
  w.WriteDeviceSetup();
  w.OpenProcSet(kPSStandardProcSet);
  w.OpenProcSet(kPSWin35ProcSet);
  // gstate captures the graphics state as it is at that moment, so this stays behind the device
  // setup; moved earlier, it would save a state without those changes.
  return w.Append("/pagegstatesave gstate def\r\n%%EndSetup\r\n");
}

void GPostScript::ReleaseResidentFonts() {
  // The job's downloaded fonts come with the font download, which gives
  // their bytes back to the printer's budget here.
}

uint16_t GPostScript::DocumentEnd(GDocumentEnd&) {
  LeaveDocument();
  if (GetDocumentFlag()) {
    ReleaseResidentFonts();
    // In the other application modes no trailer is written, but the buffered text is still
    // flushed. The control-D flag stays 0 when the setting is missing or of another type, and only
    // a value of exactly 1 asks for it.
    if (applicationMode_ == 0) {
      int32_t ctrlD = 0;
      GState* job = GetSettingsGroup(kDocumentGroupId);
      MPersistentComponent* node = job != nullptr ? job->FindById(kPSCtrlDAfter) : nullptr;
      if (auto* value = dynamic_cast<GValueAttribute*>(node)) ctrlD = value->GetValue();
      writer_->WriteTrailer(ctrlD == 1);
    }
    writer_->Flush();
    SetDocumentFlag(false);
    // The job's fonts end with it: the next job names and stamps its own
    // afresh, so a job prints the same whatever job came before.
    SetFontNameCounter(0);
    SetUseStampCounter(0);
  }
  currentMedia_.Release();
  // Taken after the flush above, because the last buffered bytes can be the ones that fail.
  uint16_t code = TakeWriteError();
  if (OwnsPort() && GetPort() != nullptr) {
    uint16_t closed = GetPort()->Close();
    DropPort();
    // A failure to close replaces a write error found earlier; a clean close leaves that error as
    // the answer.
    if (closed != 0) code = closed;
  }
  context_ = kNoContext;
  ClearFontDefinitions();
  return code;
}

uint16_t GPostScript::JobAbort(GJobAbort& command) {
  LeaveDocument();
  if (GetDocumentFlag()) {
    ReleaseResidentFonts();
    // What was buffered still goes out, but without a trailer, and the path and page marks are
    // reset because the abort can come in the middle of a page.
    writer_->Flush();
    SetPathDepth(0);
    SetPageMarked(false);
    SetDocumentFlag(false);
    SetFontNameCounter(0);
    SetUseStampCounter(0);
  }
  currentMedia_.Release();
  context_ = kNoContext;
  ForgetSentState();
  ClearFontDefinitions();
  GPDL::JobAbort(command);
  return TakeWriteError();
}

void GPostScript::WriteFontProcedures(bool withEncodings) {
  // One call sends both font procedure sets and sets both flags, so they go out once per document;
  // DocumentStart clears the flags.
  if (type3Sent_ != 0 && type42Sent_ != 0) return;
  GPSWriter& w = *writer_;
  // The begin and end pair puts the definitions into the standard procset's dictionary, so that
  // procset must have been sent before. PassThrough checks this, and DownloadHeader writes it
  // first.
  w.Append(std::string(PSProcSetTable[kPSStandardProcSet].name) + " begin\r\n");
  for (std::string_view text : {PSType3ProcedureText(), PSType42ProcedureText()}) {
    w.AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
  }
  if (withEncodings) {
    std::string_view text = PSReencodingVectorsText();
    w.AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
  }
  w.Append("\r\n end\r\n");
  type3Sent_ = 1;
  type42Sent_ = 1;
}

uint16_t GPostScript::PassThrough(GPassThroughCommand& command) {
  // Data meant for another generator is ignored with 0, and a held port error stays for a later
  // handler.
  if (command.GetTargetClassId() != kPassThroughTarget) return 0;
  // Data before any document has no job to go into.
  if (!GetDocumentFlag()) return TakeWriteError();
  // The font procedures go into the generator's dictionary, which exists only
  // once the prolog went out.
  if (applicationMode_ == 0 && writer_->IsProcSetSent(kPSStandardProcSet)) WriteFontProcedures(false);
  // The switch comes before the flush so that its operators reach the port ahead of the foreign
  // data. For a second pass-through in a row it does nothing, which is why the sent state is
  // forgotten again at the end.
  SetContext(kPassThroughContext);
  writer_->Flush();
  if (applicationMode_ != 0) {
    // Straight to the port, behind what the writer held.
    Flush(command.GetData(), command.GetLength());
    if (GState* working = GetWorkingSettings()) {
      if (auto* state = dynamic_cast<GState*>(working->FindById(kGraphicStateGroup))) state->Clear();
    }
  } else {
    writer_->AppendData(command.GetData(), command.GetLength());
  }
  // The data may change any state the driver's calls rely on.
  ForgetSentState();
  return TakeWriteError();
}

uint16_t GPostScript::DownloadHeader(GDownloadHeaderCommand& command) {
  if (command.GetHeader() == kHeaderWithPassThrough) {
    writer_->WriteProcSet(kPSStandardProcSetAgain);
  } else {
    writer_->WriteProcSet(kPSStandardProcSet);
    // Here the encoding vectors go along with the font procedures, unlike in PassThrough, and only
    // in an application mode other than 0.
    if (applicationMode_ != 0) WriteFontProcedures(true);
  }
  ForgetSentState();
  return TakeWriteError();
}

// ---- context ---------------------------------------------------------------------------

void GPostScript::SetContext(int32_t context) {
  if (context == context_) return;
  GPSWriter& w = *writer_;
  GMedia* media = GetCurrentMedia();
  // Evaluated before the branches, so the flag set on entry from no context first counts on the
  // way back to the driver.
  const bool moveSpace = applicationMode_ != 2 && passThroughDefaultSpace_ == 1;
  const int32_t left = media != nullptr ? media->ImageableOrigin().x : 0;
  const int32_t top = media != nullptr ? media->ImageableOrigin().y : 0;
  const int32_t height = media != nullptr ? media->PaperSize().height : 0;
  // An unset resolution counts as 600, which also keeps the divisions below from dividing by zero.
  const double xr = xResolution_ != 0 ? xResolution_ : 600;
  const double yr = yResolution_ != 0 ? yResolution_ : 600;
  if (context_ == kPassThroughContext && context == kDriverContext) {
    if (applicationMode_ != 0) w.OpenProcSet(kPSStandardProcSet);
    // When the driver wrote gsave on the way in, grestore takes back the coordinate changes made
    // after it, so undoing them by hand as well would apply the change twice.
    if (saveAroundPassThrough_ != 0) {
      w.Append("grestore\r");
    } else if (moveSpace) {
      // Exact inverse of the way in, in reverse order. At 600 dpi, with origin (100, 100) and
      // height 6600, the way in passes -100, 6500 to AE and then about 8.333, -8.333 to AC; the
      // way back passes 0.12, -0.12 to AC and then 100, -6500 to AE.
      w.OperandReal(static_cast<GReal>(72.0 / xr), static_cast<GReal>(-72.0 / yr), 0);
      w.Call(PSToken("AC"));
      w.OperandReal(static_cast<GReal>(left), static_cast<GReal>(top - height), 0);
      w.Call(PSToken("AE"));
    }
  } else if (context_ == kNoContext && context == kPassThroughContext) {
    // Nothing has been drawn yet, so there is no driver state to leave; the flag makes the return
    // to the driver set up its coordinates.
    passThroughDefaultSpace_ = 1;
  } else if (context_ == kDriverContext && context == kPassThroughContext) {
    if (saveAroundPassThrough_ != 0) {
      w.Append("gsave\r");
      w.Call(PSToken("Y"));
    }
    if (moveSpace) {
      w.OperandReal(static_cast<GReal>(-left), static_cast<GReal>(height - top), 0);
      w.Call(PSToken("AE"));
      w.OperandReal(static_cast<GReal>(xr / 72.0), static_cast<GReal>(-yr / 72.0), 0);
      w.Call(PSToken("AC"));
    }
    // The procset is closed last here and opened first on the way back, so the calls in between
    // are made while it is open.
    if (applicationMode_ != 0) w.CloseProcSet(kPSStandardProcSet);
  }
  context_ = context;
  ForgetSentState();
}

// ---- attribute visits ------------------------------------------------------------------

uint16_t GPostScript::SetValueAttribute(GValueAttribute& attribute) {
  // Any non-zero value is stored as 1, because SetContext compares with 1 and a raw 2 would count
  // as off. The base still sees every attribute, this one included.
  if (attribute.GetId() == kPSPassThroughDefaultSpace) passThroughDefaultSpace_ = attribute.GetValue() != 0 ? 1 : 0;
  return GPDL::SetValueAttribute(attribute);
}
