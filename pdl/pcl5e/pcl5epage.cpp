// Job and page control of the PCL 5e generator: the job header (reset, units,
// raster resolution), each page's set-up (orientation, duplex, tray, media
// type, paper size, offsets, the pattern reference point and the picture
// frame), the page end with its copies and form feed, abort, pass-through data
// and the end of the first half of a manual-duplex job.
//
// Every page is its own port job (StartJob/EndJob), and every page starts in
// PCL with the GL/2 context to be set up again on first use.
//
// Names of media types come from the job (the user or the printer's agent
// names them): they are written as the data of the alphanumeric-id command,
// counted exactly, never expanded as templates.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "core/association.h"
#include "core/configuration.h"
#include "core/selectionstring.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pcl5e/pcl5epatterncache.h"
#include "pipeline/documentcommands.h"
#include "pipeline/driverextensionmanager.h"
#include "pipeline/geometry.h"
#include "pipeline/jobcommands.h"
#include "pipeline/outputport.h"
#include "pipeline/passthrough.h"
#include "pipeline/transform.h"
#include "raster/dithermatrix.h"
#include "settings/media.h"
#include "settings/numericsetting.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

// Job settings (246).
constexpr int32_t kResolution = 249;
constexpr int32_t kResolutionX = 323;
constexpr int32_t kResolutionY = 324;
constexpr int32_t kPatternScaling = 277;
constexpr int32_t kRenderingMode = 325;
constexpr int32_t kSetting297 = 297;
constexpr int32_t kDuplex = 253;
constexpr int32_t kPrintColourAsGrey = 296;
constexpr int32_t kDitherSelector2 = 910;
constexpr int32_t kDitherSelector3 = 911;
constexpr int32_t kStrictDither = 1005;
constexpr int32_t kMorlex = 252;
constexpr int32_t kEdgeToEdge = 442;
constexpr int32_t kPrintMode = 901;
constexpr int32_t kBindingMode = 900;
constexpr int32_t kMemoryReserve = 932;
constexpr int32_t kRawPcl = 986;
// Page settings (256).
constexpr int32_t kPageCopies = 257;
constexpr int32_t kPaperSource = 258;
constexpr int32_t kCurrentMedia = 259;
constexpr int32_t kOrientation = 265;
// Configuration.
constexpr int32_t kManualDuplex = 245;
constexpr int32_t kDitherMatrices = 330;
constexpr int32_t kTrayMap = 85;
constexpr int32_t kPaperCommands = 192;
constexpr int32_t kMediaTypes = 196;
constexpr int32_t kMediaPool = 189;

constexpr int32_t kCustomKey = 0x4000;
constexpr int32_t kLastUserFormKey = 0x43E7;
constexpr int32_t kReferenceMediaKey = 17384;
constexpr int32_t kAutomaticTray = 7;
// The alphanumeric-id command takes at most this many data bytes.
constexpr size_t kMaxNameBytes = 32766;

// Where a PCL 5 printer puts the left edge of its logical page, in dots
// from the paper's edge, for the page size that `command` selects ("&l#A"):
// a quarter inch (a fifth in landscape) on inch papers, 71/300 inch (59/300)
// on metric ones.
int32_t LogicalPageOffset(const std::string& command, bool across, int32_t resolution) {
  static constexpr int32_t kMetricSizes[] = {25, 26, 27, 45, 46, 90, 91, 100};
  int32_t code = -1;
  const size_t at = command.find("&l");
  if (at != std::string::npos) {
    size_t i = at + 2;
    int32_t n = 0;
    while (i < command.size() && command[i] >= '0' && command[i] <= '9' && n < 10000) n = n * 10 + (command[i++] - '0');
    if (i > at + 2 && i < command.size() && command[i] == 'A') code = n;
  }
  const bool metric = std::find(std::begin(kMetricSizes), std::end(kMetricSizes), code) != std::end(kMetricSizes);
  if (metric) return (across ? 59 : 71) * resolution / 300;
  return across ? resolution / 5 : resolution / 4;
}

bool FindValue(MPersistentComponent* root, int32_t id, int32_t& out) { return FindNumericSetting(root, id, &out); }

int32_t Decipoints(int32_t value, int32_t resolution) { return resolution != 0 ? value * 720 / resolution : 0; }

}  // namespace

// ---- document --------------------------------------------------------------------------

void GPcl5e::ReadJobSettings(GState* job) {
  int32_t value = 0;
  xResolution_ = yResolution_ = 600;
  MPersistentComponent* resolution = job != nullptr ? job->FindById(kResolution) : nullptr;
  int32_t x = 0;
  int32_t y = 0;
  // A resolution of 0 or less has no units: the default stands.
  if (FindValue(resolution, kResolutionX, x) && FindValue(resolution, kResolutionY, y) && x > 0 && y > 0 &&
      x <= 0x7FFF && y <= 0x7FFF) {
    xResolution_ = static_cast<uint16_t>(x);
    yResolution_ = static_cast<uint16_t>(y);
  }
  patternScaling_ = FindValue(job, kPatternScaling, value) && value == 1 ? 1 : 0;
  enhanced_ = FindValue(job, kRenderingMode, value) && value == 2 ? 1 : 0;
  if (FindValue(job, kSetting297, value)) setting297_ = static_cast<int16_t>(value);
  duplex_ = FindValue(job, kDuplex, value) ? static_cast<int16_t>(value) : 0;
  edgeToEdge_ = FindValue(job, kEdgeToEdge, value) && value == 1 ? 1 : 0;
  ChooseDitherMatrix(job);
}

void GPcl5e::ChooseDitherMatrix(GState* job) {
  ditherMatrix_.reset();
  constexpr GDitherMatrix::Choice kChoice{kRenderingMode, kDitherSelector2, kDitherSelector3, kStrictDither, kMorlex};
  GDitherMatrix* match = GDitherMatrix::Choose(FindConfigurationNode(kDitherMatrices), job, kChoice, xResolution_,
                                               yResolution_);
  if (match == nullptr) return;
  // The job's own copy: the model's matrix is shared by every job of the
  // printer and must stay as it is.
  ditherMatrix_ = std::make_unique<GDitherMatrix>(*match);
  int32_t grey = 0;
  if (FindValue(job, kPrintColourAsGrey, grey) && grey == 3) {
    for (uint32_t row = 0; row < ditherMatrix_->Height(); ++row) {
      for (uint32_t column = 0; column < ditherMatrix_->Width(); ++column) {
        const uint8_t t = ditherMatrix_->Cell(row, column);
        ditherMatrix_->SetCell(row, column, static_cast<uint8_t>((256 - t) % 256));
      }
    }
  }
}

void GPcl5e::WriteStringList(GState*) {
  std::vector<std::string> texts;
  if (!TrustedRawData(kRawPcl, &texts)) return;
  FlushStream();
  for (const std::string& text : texts)
    Flush(nullptr, 0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

void GPcl5e::WriteExtensionData(GCommand& command) {
  const std::vector<std::string> texts = ExtensionDocumentData(GetJob(), command, kRawPcl);
  if (texts.empty()) return;
  FlushStream();
  for (const std::string& text : texts)
    Flush(nullptr, 0, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

uint16_t GPcl5e::DocumentStart(GDocumentStart& command) {
  // Every document starts over: an earlier job's failure stays with that job,
  // and the printer reset forgets every pattern and mode. One whose end or
  // abort never arrived (memory ran out on the way) leaves its fonts here:
  // they go, and names and stamps start over.
  if (GetDocumentFlag()) {
    ReleaseFonts();
    SetDocumentFlag(false);
  }
  SetFontNameCounter(0);
  SetUseStampCounter(0);
  // Font ids start over too, so a job's bytes never depend on the jobs
  // this generator printed before it.
  fontIdCounter_ = kFirstFontId - 1;
  portError_ = 0;
  writeEnabled_ = 1;
  formatter_.TakeError();
  MakeHelpers();
  language_ = kPcl;
  gl2Ready_ = gl2ScaledByTransform_ = 0;
  pclPending_ = gl2Pending_ = 0;
  logicalOperation_ = 240;
  printerLogicalOperation_ = 252;
  patternTransparency_ = sourceTransparency_ = 1;
  ropIgnoresSource_ = 0;
  paletteSelected_ = kNoPalette;
  paletteWritten_ = kNoPalette;
  paletteEntries_.clear();
  lastMediaKey_ = -1;
  orientationSent_ = -1;
  currentMedia_.Release();
  mediaTurned_ = false;
  ResetPageState();
  if (uint16_t code = GPDL::DocumentStart(command); code != 0) {
    SetDocumentFlag(false);
    return code;
  }
  GState* job = GetSettingsGroup(kDocumentGroupId);
  ReadJobSettings(job);
  Emit(TestCapability(1) ? "#1BE#1B*l1R#1B&u%fA%A0D#1B*t%fA%A0R" : "#1BE#1B&u%fA%A0D#1B*t%fA%A0R", {yResolution_});
  int32_t value = 0;
  if (FindValue(job, kPrintMode, value)) Emit("#1B*o%fA%A0M", {value});
  if (FindValue(job, kBindingMode, value)) Emit("#1B&b%fA%A0F", {value});
  if (FindValue(job, kMemoryReserve, value) && value >= 0) Memory().SetReserve(static_cast<uint16_t>(value));
  lastSource_ = -1;
  lastMediaType_.clear();
  sideCounter_ = 0;
  EnterDocument();
  WriteStringList(job);
  WriteExtensionData(command);
  return TakeStreamError();
}

uint16_t GPcl5e::DocumentEnd(GDocumentEnd& command) {
  if (GetDocumentFlag()) {
    WriteStringList(GetSettingsGroup(kDocumentGroupId));
    WriteExtensionData(command);
  }
  LeaveDocument();
  ReleaseFonts();
  FlushStream();
  SetDocumentFlag(false);
  currentMedia_.Release();
  mediaTurned_ = false;
  uint16_t code = TakeStreamError();
  if (OwnsPort() && GetPort() != nullptr) {
    const uint16_t closed = GetPort()->Close();
    DropPort();
    if (closed != 0) code = closed;
  }
  return code;
}

uint16_t GPcl5e::JobAbort(GJobAbort& command) {
  LeaveDocument();
  if (GetDocumentFlag()) {
    ReleaseFonts();
    FlushStream();
    SetDocumentFlag(false);
    SetPathDepth(0);
    SetPageMarked(false);
    SetFontNameCounter(0);
    SetUseStampCounter(0);
  }
  currentMedia_.Release();
  mediaTurned_ = false;
  GPDL::JobAbort(command);
  return TakeStreamError();
}

uint16_t GPcl5e::PassThrough(GPassThroughCommand& command) {
  if (command.GetTargetClassId() != kPassThroughTarget) return 0;
  FlushStream();
  Flush(nullptr, 0, command.GetData(), command.GetLength());
  return TakeStreamError();
}

uint16_t GPcl5e::ManualDuplexFirstHalf(GManualDuplexFirstHalf&) {
  static constexpr uint8_t kZeros[200] = {};
  WriteBytes(kZeros, sizeof kZeros);
  FlushStream();
  if (const uint16_t code = TakeStreamError(); code != 0) return code;
  return GetPort() != nullptr ? GetPort()->EndJob() : 0;
}

// ---- page ------------------------------------------------------------------------------

uint16_t GPcl5e::PageStart(GPageStart& command) {
  if (uint16_t code = GPDL::PageStart(command); code != 0) return code;
  if (GOutputPort* port = GetPort()) {
    if (sideCounter_ != 0) {
      if (uint16_t code = port->EndJob(); code != 0) return code;
    }
    if (uint16_t code = port->StartJob(); code != 0) return code;
  }
  EnterPCL(0, true);
  GState* page = GetSettingsGroup(kPageGroupId);
  ResetGraphicState(page, kGraphicStateGroupId);
  int32_t value = 0;
  copies_ = FindValue(page, kPageCopies, value) && value > 0 ? static_cast<int16_t>(std::min(value, 32767)) : 1;
  ResetPageState();
  scaleX_ = scaleY_ = 1.0;
  transformSent_ = 0;
  int32_t orientation = OrientationQuarterTurns(FindValue(page, kOrientation, value) ? value : 0);
  orientationSent_ = -1;
  SetOrientation(orientation);
  if (duplex_ == 0 && (sideCounter_ & 1) != 0) ++sideCounter_;
  int32_t manualDuplex = 0;
  const bool handDuplex = FindValue(DeviceConfiguration(), kManualDuplex, manualDuplex) && manualDuplex != 0;
  if (!TestCapability(11) && !handDuplex && FindValue(page, kDuplex, value) && value != duplex_ &&
      (value == 0 || (sideCounter_ & 1) == 0)) {
    duplex_ = static_cast<int16_t>(value);
    Emit("#1B&l%fA%A0S", {value == 1 ? 2 : value == 2 ? 1 : 0});
  }
  if (FindValue(page, kPaperSource, value) && value != lastSource_) {
    lastSource_ = static_cast<int16_t>(value);
    int32_t tray = kAutomaticTray;
    if (auto* trays = dynamic_cast<MAssociationList*>(FindConfigurationNode(kTrayMap))) {
      GValueAttribute wanted(static_cast<int16_t>(value), 0);
      if (!NumericSettingOf(trays->FindValue(&wanted), &tray)) tray = kAutomaticTray;
    }
    Emit("#1B&l%fA%A0H", {tray});
  }
  StartPaper(page, orientation);
  EnterPage();
  if (page != nullptr) page->ClearAll();
  return TakeStreamError();
}

void GPcl5e::StartPaper(GState* page, int32_t orientation) {
  logicalPageWidth_ = 0;
  auto* papers = dynamic_cast<MAssociationList*>(FindConfigurationNode(kPaperCommands));
  auto* media = dynamic_cast<GMedia*>(page != nullptr ? page->FindById(kCurrentMedia) : nullptr);
  bool custom = false;
  if (media != nullptr && papers != nullptr) {
    currentMedia_.Assign(media);
    mediaTurned_ = false;
    int32_t key = media->GetMediaKey();
    if (key > kCustomKey && key <= kLastUserFormKey) key = kCustomKey;
    GValueAttribute wanted(static_cast<int16_t>(key), 0);
    auto* entry = dynamic_cast<GSelectionString*>(papers->FindValue(&wanted));
    custom = entry == nullptr || static_cast<uint16_t>(entry->GetSelection()) >= kCustomKey;
    if (TestCapability(9) && custom && orientation == 3) {
      orientation = 1;
      SetOrientation(orientation);
    }
    const int32_t angle = orientation * 90;
    if (media->GetOrientation() != angle) {
      // The page is printed across the media: its sizes turned.
      turnedMedia_ = *media;
      const GMediaSize paper = media->PaperSize();
      const GMediaSize imageable = media->ImageableSize();
      const GMediaPoint origin = media->ImageableOrigin();
      const bool across = ((media->GetOrientation() / 90) & 1) != (orientation & 1);
      if (across) {
        turnedMedia_ = GMedia(media->NameString().c_str(), GMediaSize{paper.height, paper.width},
                              GMediaSize{imageable.height, imageable.width}, GMediaPoint{origin.y, origin.x}, angle,
                              media->GetMediaKey(), media->GetResolutionY(), media->GetResolutionX(),
                              media->GetId(), media->GetCode(), media->String1().c_str(),
                              media->String2().c_str());
      }
      mediaTurned_ = true;
    }
    WriteMediaType(*media);
    ++sideCounter_;
    Emit("#1B&a0P");
    const GMedia& m = *GetCurrentMedia();
    if (key != lastMediaKey_ || lastMediaKey_ == kCustomKey) {
      // Custom paper is sent again on every page, but the same paper again
      // goes on the sheet's other side: only another paper starts a sheet.
      const bool newPaper = key != lastMediaKey_;
      lastMediaKey_ = static_cast<int16_t>(key);
      if (custom && !TestCapability(9) && TestCapability(10)) {
        const bool across = (orientation & 1) != 0;
        const int32_t w = across ? m.PaperSize().height : m.PaperSize().width;
        const int32_t h = across ? m.PaperSize().width : m.PaperSize().height;
        Emit("#1B&f%fA720*C+1-C/%A0i%fB720*D+1-D/%A0J", {w, h, xResolution_, yResolution_});
      }
      if (entry != nullptr) {
        // The model's paper command.
        Emit(entry->GetString().c_str());
      } else {
        Emit("#1B&l101A");
      }
      if (newPaper && duplex_ != 0 && (sideCounter_ & 1) == 0) ++sideCounter_;
    } else if (TestCapability(9) && custom) {
      Emit("#1B&l101A");
    }
    if (custom && !TestCapability(9) && TestCapability(10)) {
      const int32_t left = m.ImageableOrigin().x;
      const int32_t expected = (orientation & 1) == 0 ? xResolution_ / 4 : xResolution_ / 5;
      if (left != expected || m.GetMargins().width != expected) {
        const int32_t rx = m.GetResolutionX();
        const int32_t ry = m.GetResolutionY();
        const int32_t l = Decipoints(left, rx);
        const int32_t iw = Decipoints(m.ImageableSize().width, rx);
        const int32_t ph = Decipoints(m.PaperSize().height, ry);
        const uint8_t record[16] = {0x1B, '&', 'a', '1', '0', 'W',
                                    static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l), 0, 0,
                                    static_cast<uint8_t>(orientation), 0,
                                    static_cast<uint8_t>(iw >> 8), static_cast<uint8_t>(iw),
                                    static_cast<uint8_t>(ph >> 8), static_cast<uint8_t>(ph)};
        WriteBytes(record, sizeof record);
      }
    } else if (custom && !TestCapability(9)) {
      WriteBackSideOffsets(m, orientation);
    } else if (!custom && !TestCapability(9) && !TestCapability(10)) {
      WriteRegistration(m, orientation, entry->GetString());
    }
  }
  WritePageFrame(orientation, custom);
}

// A PCL 5 printer starts its logical page a fixed distance from the paper's
// edge (a quarter inch on portrait Letter, 71/300 inch on metric papers, less
// in landscape), while every mark of the page is placed from the printable
// area's origin. The registration moves the logical page onto that origin,
// so a page lands on the paper where it lands in the other languages.
void GPcl5e::WriteRegistration(const GMedia& media, int32_t orientation, const std::string& paperCommand) {
  const bool across = (orientation & 1) != 0;
  const int32_t rx = media.GetResolutionX() != 0 ? media.GetResolutionX() : xResolution_;
  const int32_t inset = LogicalPageOffset(paperCommand, across, rx);
  const int32_t shift = inset - media.ImageableOrigin().x;
  logicalPageWidth_ = media.PaperSize().width - 2 * inset;
  const int32_t d = static_cast<int32_t>(std::lround(shift * 720.0 / rx));
  // The logical page's left edge is the paper's left edge in portrait, its
  // bottom edge at 90 degrees, its right edge at 180 and its top at 270:
  // the shift turns with the page.
  auto [u, z] = QuarterTurn(-d, 0, orientation * 90);
  // The offsets run along the paper's width (left) and length (top) in
  // every orientation. On the back of a sheet the printer reverses the axis
  // across the edge the sheet turns over: turned over its long edge
  // (binding 2) the left offset is mirrored, turned over its short edge
  // (binding 1) the top offset. A landscape page's registration is in the
  // top offset, so only the short edge turns it.
  if ((sideCounter_ & 1) == 0) {
    if (duplex_ == 2) u = -u;
    if (duplex_ == 1) z = -z;
  }
  Emit("#1B&l%fA%A0u%fB%A0Z", {u, z});
}

void GPcl5e::WriteMediaType(const GMedia& media) {
  const std::string& name = media.String2();
  // A page whose colour grid differs from the one set up is set up again,
  // even on the same media type.
  if (name.empty() || name != lastMediaType_ || UsesAutomaticGrid() != automaticGridConfigured_) ConfigureColor();
  if (name.empty() || name == lastMediaType_) {
    if (name.empty()) lastMediaType_.clear();
    return;
  }
  lastMediaType_ = name;
  if (auto* types = dynamic_cast<MAssociationList*>(FindConfigurationNode(kMediaTypes))) {
    // A snapshot of the list, held while it is looked at.
    const std::vector<GCountedPtr> items = types->Children();
    for (const GCountedPtr& item : items) {
      auto* association = dynamic_cast<MPersistentAssociation*>(item.Get());
      std::string key;
      int32_t code = 0;
      if (association == nullptr || !TextSettingOf(association->GetKey(), &key) || key != name) continue;
      if (NumericSettingOf(association->GetValue(), &code)) Emit("#1B&l%fA%A0M", {code});
      return;
    }
    return;
  }
  // The name is the command's data, counted exactly: "d" (download) and the
  // name's bytes as they are.
  const size_t length = std::min(name.size(), kMaxNameBytes);
  Emit("#1B&n%fA%A0Wd", {static_cast<int32_t>(length) + 1});
  WriteBytes(name.data(), static_cast<uint32_t>(length));
}

void GPcl5e::WriteBackSideOffsets(const GMedia& media, int32_t orientation) {
  int32_t angle = orientation * 90;
  if (TestCapability(3)) {
    if (angle == 90) {
      angle = 270;
    } else if (angle == 270) {
      angle = 90;
    }
  }
  const int32_t rx = media.GetResolutionX() != 0 ? media.GetResolutionX() : xResolution_;
  const int32_t ry = media.GetResolutionY() != 0 ? media.GetResolutionY() : yResolution_;
  const GMedia* reference = &media;
  if (auto* pool = dynamic_cast<MPersistentComposite*>(FindConfigurationNode(kMediaPool))) {
    const std::vector<GCountedPtr> items = pool->Children();
    for (const GCountedPtr& item : items) {
      auto* candidate = dynamic_cast<GMedia*>(item.Get());
      if (candidate != nullptr && candidate->GetMediaKey() == kReferenceMediaKey &&
          candidate->GetOrientation() == angle && candidate->GetResolutionX() == rx) {
        reference = candidate;
        break;
      }
    }
  }
  if (reference == &media) {
    // No reference paper to align the sheet with: the logical page goes
    // onto the printable area, as on standard paper, on either side.
    WriteRegistration(media, orientation, "");
    return;
  }
  const int32_t W = media.PaperSize().width;
  const int32_t H = media.PaperSize().height;
  const int32_t Pw = W * 720 / rx;
  const int32_t Ph = H * 720 / ry;
  const int32_t Iw = media.ImageableSize().width * 720 / rx;
  const int32_t Ih = media.ImageableSize().height * 720 / ry;
  const int32_t u = reference->GetResolutionX() != 0 ? reference->GetResolutionX() : rx;
  const int32_t v = reference->GetResolutionY() != 0 ? reference->GetResolutionY() : ry;
  const int32_t Rw = reference->PaperSize().width * 720 / u;
  const int32_t Rh = reference->PaperSize().height * 720 / v;
  const int32_t Fw = (W + rx / 6) * 720 / rx;
  int32_t manual = 0;
  const int32_t M = FindValue(DeviceConfiguration(), kManualDuplex, manual) && manual != 0 && duplex_ != 0 ? 1 : 0;
  const bool back = (sideCounter_ & 1) == 0;
  const bool full = TestCapability(4);
  auto half = [](int32_t value) { return static_cast<int16_t>(static_cast<int16_t>(value) / 2); };
  int32_t A = 0;
  int32_t B = 0;
  int32_t C = 0;
  int32_t D = 0;
  switch (angle) {
    case 90:
      A = Ph, B = Iw;
      if (!back) {
        C = full ? Ph - Rh : half(Ph - Rh);
        D = 0;
      } else {
        C = full ? 0 : M != 0 ? half(Ph - Rh) : half(Rh - Ph);
        D = M != 0 ? 0 : Rw - Pw;
      }
      break;
    case 180:
      A = Pw, B = Ih;
      if (!back) {
        C = full ? Rw - Fw : half(Fw - Rw);
        D = Ph - Rh;
      } else {
        C = full ? 0 : M != 0 ? half(Fw - Rw) : half(Rw - Fw);
        D = M != 0 ? Ph - Rh : 0;
      }
      break;
    case 270:
      A = Ph, B = Iw;
      if (!back) {
        C = full ? 0 : half(Rh - Ph);
        D = Pw - Rw;
      } else {
        C = full ? Ph - Rh : M != 0 ? half(Rh - Ph) : half(Ph - Rh);
        D = M != 0 ? Pw - Rw : 0;
      }
      break;
    default:
      A = Pw, B = Ih;
      if (!back) {
        C = full ? 0 : half(Rw - Fw);
        D = 0;
      } else {
        C = full ? Fw - Rw : M != 0 ? half(Rw - Fw) : half(Fw - Rw);
        D = M != 0 ? 0 : Rh - Ph;
      }
      break;
  }
  Emit("#1B&f%fB%A0f%fA%A0G#1B&l%fC%A0u%fD%A0Z",
       {static_cast<uint16_t>(A), static_cast<uint16_t>(B), static_cast<int16_t>(C), static_cast<int16_t>(D)});
}

void GPcl5e::WritePageFrame(int32_t orientation, bool custom) {
  const GMedia* media = GetCurrentMedia();
  const int32_t left = media != nullptr ? media->ImageableOrigin().x : 0;
  const int32_t top = media != nullptr ? media->ImageableOrigin().y : 0;
  Emit("#1B&l0E");
  const auto [referenceX, referenceY] = PatternReferencePoint();
  MoveCursor(referenceX, referenceY, true, true);
  Emit("#1B*pR");
  if (media == nullptr) return;
  const int32_t rx = media->GetResolutionX() != 0 ? media->GetResolutionX() : xResolution_;
  const int32_t ry = media->GetResolutionY() != 0 ? media->GetResolutionY() : yResolution_;
  if (edgeToEdge_ != 0) {
    Emit("#1B&a10W%fF720*D/%I2%fG%I2%fA%I1#00%fB720*D/%I2%fC720*E/%I2#1B&l0E#1B&a0L",
         {orientation, media->ImageableSize().width, media->ImageableSize().height, rx, ry, left, 0});
  }
  const bool printerCustom = TestCapability(9) && custom;
  const int32_t frameW =
      printerCustom ? media->PaperSize().width - xResolution_ / 2 : media->ImageableSize().width;
  const int32_t frameH =
      printerCustom ? media->PaperSize().height - yResolution_ / 2 : media->ImageableSize().height;
  Emit("#1B*c%fA720*C+1-C/%A0x%fB720*D+1-D/%A0Y", {frameW, frameH, xResolution_, yResolution_});
  if (printerCustom && orientation == 1) Emit("#1B*c0T#1B&l1C#1B&l17E");
  MoveCursor(0, top, true, true);
  Emit("#1B*c0T");
  const bool across = (orientation & 1) != 0;
  if ((TestCapability(5) || TestCapability(6)) && across) {
    Emit("#1B&l-%fA%A0Z", {Decipoints(media->GetMargins().width, xResolution_)});
  } else if ((TestCapability(5) || TestCapability(7)) && !across) {
    Emit("#1B&l-%fA%A0Z", {Decipoints(top, yResolution_)});
  }
}

uint16_t GPcl5e::PageEnd(GPageEnd&) {
  EnterPCL(0);
  EnterDocument();
  Emit("#1B&l%fA%A0X#0C", {copies_});
  FlushStream();
  SetPathDepth(0);
  SetPageMarked(false);
  currentMedia_.Release();
  mediaTurned_ = false;
  return TakeStreamError();
}
