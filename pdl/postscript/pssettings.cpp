// The job and page settings of the PostScript generator: what the document
// start and each page start read, turned into the writer's pending
// setpagedevice entries and setup texts, and the page framing that writes
// them.
#include <vector>

#include "core/association.h"
#include "core/configuration.h"
#include "core/selectionstring.h"
#include "core/stringconv.h"
#include "pdl/pclxl/pjl.h"
#include "pdl/pclxl/pjlsettings.h"
#include "pdl/postscript/postscript.h"
#include "pipeline/printer.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/outputport.h"
#include "pipeline/transform.h"
#include "platform/base/utf.h"
#include "raster/dithermatrix.h"
#include "settings/colorcontrol.h"
#include "settings/media.h"
#include "settings/numericsetting.h"
#include "settings/rangeattribute.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "settings/vermaro.h"

namespace {

// The document name in the header's title comment, in bytes.
constexpr size_t kMostTitle = 200;

// Job settings (246).
constexpr int32_t kPSApplicationMode = 600;
constexpr int32_t kPSErrorInformation = 581;
constexpr int32_t kPrintColorAsGray = 296;
constexpr int32_t kPSInkSetChoice = 605;
constexpr int32_t kInkSetTable = 607;
constexpr int32_t kPSSpotColorChoice = 608;
constexpr int32_t kSpotColorTable = 609;
constexpr int32_t kPSMirrorImage = 575;
constexpr int32_t kPSNegativeImage = 576;
constexpr int32_t kPSAsciiData = 574;
constexpr int32_t kPSCompressBitmaps = 580;
constexpr int32_t kPSPrinterHalftone = 582;
constexpr int32_t kPSHalftoneFrequency = 583;
constexpr int32_t kPSHalftoneAngle = 584;
constexpr int32_t kPSTrueTypeFormat = 570;
// Configuration: non-zero when the device takes no Type 42 fonts.
constexpr int32_t kType42Allowed = 958;
constexpr int32_t kPSFontSubstitution = 571;
constexpr int32_t kResolution = 249;
constexpr int32_t kResolutionX = 323;
constexpr int32_t kResolutionY = 324;
constexpr int32_t kPSRenderingMode = 325;
constexpr int32_t kMorlex = 252;
constexpr int32_t kDuplex = 253;
constexpr int32_t kXavChoice = 250;
constexpr int32_t kCollate = 247;
constexpr int32_t kPatternScaling = 277;
constexpr int32_t kEdgeToEdge = 442;
constexpr int32_t kPSCtrlDBefore = 577;
constexpr int32_t kColourTable = 295;
constexpr int32_t kColourSettings = 304;
constexpr int32_t kVermaroTableAlternate = 208;
// Page settings (256).
constexpr int32_t kPageCopies = 257;
constexpr int32_t kPaperSource = 258;
constexpr int32_t kCurrentMedia = 259;
constexpr int32_t kOrientation = 265;
constexpr int32_t kCustomPaperHandling = 954;
// Configuration.
constexpr int32_t kDitherMatrixList = 330;
constexpr int32_t kPdlTrayMap = 85;
constexpr int32_t kSupportedPaperKeys = 192;
constexpr int32_t kRenderingTable = 537;
constexpr int32_t kHalftoneTable = 533;

constexpr int32_t kGraphicStateGroup = 244;
constexpr RWClassID kMediaClassId = 1002;

// Media keys from 0x4001 to 0x43E7 are looked up as 0x4000 itself in ReadMedia, so one table entry
// answers for that whole range.
constexpr MediaKey kFirstCustomKey = 0x4000;
constexpr MediaKey kLastUserFormKey = 0x43E7;
// Tray codes from the tray map are compared with these after masking to the low byte. 254 is also
// the result when the map has no entry for a paper source.
constexpr int32_t kManualFeedTray = 253;
constexpr int32_t kNoTray = 254;
constexpr int32_t kKeepTray = 255;

bool ValueOf(MPersistentComponent* node, int32_t& out) { return NumericSettingOf(node, &out); }

bool FindValue(MPersistentComponent* root, int32_t id, int32_t& out) { return FindNumericSetting(root, id, &out); }

bool IsLandscape(uint8_t orientation) { return orientation == 1 || orientation == 3; }

// Points of a device length, rounded.
int32_t Points(int32_t length, uint16_t resolution) {
  // A zero resolution would divide by zero; the length becomes 0 points instead.
  if (resolution == 0) return 0;
  // Adding 0.5 before the cast rounds lengths of 0 or more to the nearest point: 5100 units at 600
  // per inch give 612, and 4961 give 595.32, hence 595.
  return static_cast<int32_t>(static_cast<double>(length) / resolution * 72.0 + 0.5);
}

}  // namespace

// Asks the generator's configuration first and the printer's only when the first yields nothing.
// The result is empty when neither knows the option, and callers take that as nothing to send.
std::string GPostScript::OptionText(int32_t tableId, int32_t option) {
  // The option tables live in the generator's configuration or the printer's.
  std::string text;
  for (GConfiguration* configuration : {GetConfiguration(), DeviceConfiguration()}) {
    if (configuration == nullptr) continue;
    GCountedPtr holder(configuration);
    if (!LookupOptionString(text, tableId, holder, option).empty()) break;
  }
  return text;
}

// ---- document start --------------------------------------------------------------------

void GPostScript::ReadJobSettings(GState* job, const std::u16string& documentName) {
  GPSWriter& w = *writer_;
  // The defaults are loaded first, so that a setting missing from this job falls back to them and
  // not to the value of the job before.
  colorOutput_ = jobDefaults_.colorOutput;
  patternScaling_ = jobDefaults_.patternScaling;
  highQuality_ = jobDefaults_.highQuality;
  compressBitmaps_ = jobDefaults_.compressBitmaps;
  trueTypeFormat_ = jobDefaults_.trueTypeFormat;
  fontSubstitution_ = jobDefaults_.fontSubstitution;
  int32_t value = 0;
  // Mode 0 is the one in which the generator writes its own header, page setup and transform. It
  // is read this early because the title, the binary mode and later the page settings depend on
  // it.
  applicationMode_ = FindValue(job, kPSApplicationMode, value) ? value : 0;
  if (applicationMode_ == 0) {
    std::string title;
    for (size_t i = 0; i < documentName.size();) {
      // The decoder moves i on past the character, which is why the loop has no step of its own.
      const char32_t c = utf::NextFromUtf16(documentName, i);
      // A line end would end the comment and start PostScript code.
      if (c < 0x20 || c == 0x7F) continue;
      // A comment line holds at most 255 characters.
      if (title.size() + 4 > kMostTitle) break;
      // At this point the title holds at most 196 bytes, and a character takes at most four in
      // UTF-8, so the limit of 200 holds and no character is cut in half.
      utf::AppendUtf8(title, c);
    }
    w.SetTitle(title);
    w.SetEntry(PSEntry::kDeferredMediaSelection, 1);
  }
  // The level check and the page device are marked pending whether the handler is switched on or
  // off; without the setting nothing here is touched.
  if (FindValue(job, kPSErrorInformation, value)) {
    w.Device().errorHandler = value == 1 ? 1 : 0;
    w.Device().levelCheckPending = 1;
    w.MarkPageDevicePending();
  }
  ReadColourSettings(job);
  // Binary data needs both a setting of 0 and mode 0; in another mode the data stays ASCII even
  // when the setting asks for binary.
  if (FindValue(job, kPSAsciiData, value)) w.SetBinaryMode(value == 0 && applicationMode_ == 0);
  if (FindValue(job, kPSCompressBitmaps, value)) {
    // Only 1 selects base 85, while any value but 0 turns compression on: 2 compresses without
    // base 85.
    w.SetBase85Mode(value == 1);
    compressBitmaps_ = value != 0 ? 1 : 0;
  }
  ReadHalftoneSettings(job);
  if (FindValue(job, kPSTrueTypeFormat, value)) trueTypeFormat_ = static_cast<int16_t>(value);
  if (FindValue(job, kPSFontSubstitution, value)) fontSubstitution_ = static_cast<int16_t>(value);
  // The download format of TrueType fonts: 8 Type 42, 1 and 2 Type 1. Type
  // 42 is the default where the device allows it (configuration 958 = 0).
  if (forceBitmap_ != 0) {
    // Forced bitmaps win over the font setting. Otherwise trueTypeFormat_, which must be read by
    // now, decides: 0 takes the device's default, 2 gives 2 and any other value gives 1.
    downloadFormat_ = 1;
  } else if (trueTypeFormat_ == 0) {
    auto* allowed = dynamic_cast<GValueAttribute*>(FindConfigurationNode(kType42Allowed));
    // A configuration without node 958 counts as allowing Type 42.
    downloadFormat_ = allowed == nullptr || allowed->GetValue() == 0 ? 8 : 1;
  } else {
    downloadFormat_ = trueTypeFormat_ == 2 ? 2 : 1;
  }
  // This has to come before the dither matrix is chosen, because that choice compares against the
  // resolution read here.
  ReadOutputSettings(job);
  ChooseDitherMatrix();
}

// The order matters: the gray, ink set and spot colour choices come first, and a negative image
// then replaces them.
void GPostScript::ReadColourSettings(GState* job) {
  GPSWriter::DeviceState& device = writer_->Device();
  int32_t value = 0;
  if (FindValue(job, kPrintColorAsGray, value)) {
    // The writer's cmyk flag and colorOutput_ are set together, so that the page device and the
    // colour calls agree on gray or colour.
    device.cmyk = value != 0 ? 0 : 1;
    colorOutput_ = value != 0 ? 0 : 1;
  }
  if (FindValue(job, kPSInkSetChoice, value)) {
    device.inkSet = OptionText(kInkSetTable, value);
    // An option without text clears the pending flag, so no empty setup text goes out.
    device.inkSetPending = device.inkSet.empty() ? 0 : 1;
  }
  if (FindValue(job, kPSSpotColorChoice, value)) {
    device.spotColour = OptionText(kSpotColorTable, value);
    device.spotColourPending = device.spotColour.empty() ? 0 : 1;
  }
  if (FindValue(job, kPSMirrorImage, value)) device.mirror = value == 1 ? 1 : 0;
  if (FindValue(job, kPSNegativeImage, value)) {
    device.negative = value == 1 ? 1 : 0;
    if (value == 1) {
      // A negative image overrides whatever ink set and spot colour were chosen above and forces
      // gray output. Moving this block up would let those choices overwrite it.
      device.inkSet = "<< /CMYKInkSet 0 >> setpagedevice\r\n";
      device.inkSetPending = 1;
      device.spotColour = "<< /SpotColorMatching false >> setpagedevice\r\n";
      device.spotColourPending = 1;
      device.cmyk = 0;
      colorOutput_ = 0;
    }
  }
}

void GPostScript::ReadHalftoneSettings(GState* job) {
  GPSWriter::DeviceState& device = writer_->Device();
  int32_t value = 0;
  // Without the setting the device's screen state stays as it is, and no setup is marked pending.
  if (!FindValue(job, kPSPrinterHalftone, value)) return;
  device.deviceSetupPending = 1;
  // A value of 1 leaves the screen to the printer, so angle and frequency are not read at all.
  // With any other value, an angle or frequency that the job lacks keeps the number already held.
  device.customScreen = value == 1 ? 0 : 1;
  if (value == 1) return;
  if (FindValue(job, kPSHalftoneAngle, value)) device.angle = static_cast<uint16_t>(value);
  if (FindValue(job, kPSHalftoneFrequency, value)) device.frequency = static_cast<uint16_t>(value);
}

void GPostScript::ReadOutputSettings(GState* job) {
  GPSWriter& w = *writer_;
  int32_t value = 0;
  xResolution_ = 600;
  yResolution_ = 600;
  // The two resolution values are looked up below their own node, and both must be present and
  // positive. If one is missing, both axes stay at 600.
  MPersistentComponent* resolution = job != nullptr ? job->FindById(kResolution) : nullptr;
  int32_t x = 0;
  int32_t y = 0;
  // A resolution of 0 or less has no units: the default stands.
  if (FindValue(resolution, kResolutionX, x) && FindValue(resolution, kResolutionY, y) && x > 0 && y > 0) {
    xResolution_ = static_cast<uint16_t>(x);
    yResolution_ = static_cast<uint16_t>(y);
  }
  w.SetEntry(PSEntry::kHWResolution, xResolution_, yResolution_);
  const bool enhance = FindValue(job, kPSRenderingMode, value) && value == 2;
  w.SetEntry(PSEntry::kPreRenderingEnhance, enhance ? 2 : 1);
  // Enhancement can only raise the quality: without it the job default read earlier stands.
  if (enhance) highQuality_ = 1;
  w.SetEntry(PSEntry::kTonerSaving, FindValue(job, kMorlex, value) ? value : 0);
  if (GetJob() != nullptr && GetJob()->IsBooklet()) w.Device().booklet = 1;
  w.SetEntry(PSEntry::kDuplex, FindValue(job, kDuplex, value) ? value : 0);
  w.SetEntry(PSEntry::kPostRenderingEnhance, FindValue(job, kXavChoice, value) ? value : 4);
  // The collate setting holds the number of copies. A value of 3 gives 3 copies with collation on,
  // or 1 copy with collation still on when the job wrapper makes them. A value of 0 or less gives
  // 1 copy, not collated.
  int32_t copies = FindValue(job, kCollate, value) ? value : 1;
  // The job-language header asks for the copies when it can; asking again
  // here would multiply them.
  w.SetEntry(PSEntry::kCopies, copies > 0 && !JobWrapperMakesCopies(job, copies) ? copies : 1);
  w.SetEntry(PSEntry::kCollate, copies > 1 ? 1 : 0);
  if (FindValue(job, kPatternScaling, value)) patternScaling_ = value == 1 ? 1 : 0;
}

// True only when more than one copy is wanted, neither PJL setting rules it out, and a printer
// among the dependents has a PJL wrapper. ReadOutputSettings then asks for a single copy.
bool GPostScript::JobWrapperMakesCopies(GState* job, int32_t copies) const {
  if (copies <= 1 || pjl::ValueIs(job, pjl::kPrinterCopies, 1) || pjl::ValueIs(job, pjl::kPjlEnabled, 0)) {
    return false;
  }
  for (GPeripheral* dependent : GetDependents()) {
    auto* printer = dynamic_cast<GPrinter*>(dependent);
    if (printer != nullptr && dynamic_cast<GPJL*>(printer->GetWrapper()) != nullptr) return true;
  }
  return false;
}

void GPostScript::ChooseDitherMatrix() {
  // Released first, so that a missing or empty list leaves no matrix from an earlier job.
  ditherMatrix_.Release();
  auto* list = dynamic_cast<MPersistentComposite*>(FindConfigurationNode(kDitherMatrixList));
  if (list == nullptr) return;
  GDitherMatrix* chosen = nullptr;
  // The first matrix whose x resolution matches ends the search; without a match the last one in
  // the list is kept. With 300, 600 and 1200 in that order, 600 picks the second and 2400 ends
  // with the 1200 one. The y resolution plays no part.
  for (const GCountedPtr& item : list->Children()) {
    auto* matrix = dynamic_cast<GDitherMatrix*>(item.Get());
    if (matrix == nullptr) continue;
    chosen = matrix;
    if (matrix->XResolution() == static_cast<int16_t>(xResolution_)) break;
  }
  if (chosen != nullptr) ditherMatrix_.Assign(chosen);
}

// ---- page start ------------------------------------------------------------------------

void GPostScript::ReadPageSettings(GState* page, GState* job) {
  GPSWriter& w = *writer_;
  int32_t value = 0;
  bool orientationChanged = false;
  if (applicationMode_ == 0) {
    // More than one copy on the page replaces the count of the job and turns its collation off. A
    // value of 1 or less leaves the job's entries alone.
    if (FindValue(page, kPageCopies, value) && value > 1) {
      w.SetEntry(PSEntry::kCopies, value);
      w.SetEntry(PSEntry::kCollate, 0);
    }
    if (FindValue(page, kOrientation, value)) {
      uint8_t orientation = OrientationQuarterTurns(value);
      // Compared before the new value is stored, since the test after ReadMedia needs to know
      // about the change.
      orientationChanged = orientation != w.Device().orientation;
      w.Device().orientation = orientation;
    }
    ReadTray(page);
  }
  // Runs after the orientation is stored, because it turns the page size by it.
  ReadMedia(page, job);
  // A half turn changes the orientation but not the size: going from 0 to 2 keeps 612 by 792, so
  // ReadMedia queues nothing. The held size is then entered again, so that the new orientation
  // goes out with it.
  if (orientationChanged && !w.IsEntryPending(PSEntry::kPageSize)) {
    w.SetEntry(PSEntry::kPageSize, w.EntryValue(PSEntry::kPageSize), w.EntryValue(PSEntry::kPageSize, 1));
  }
  ReadColourRendering(job);
}

void GPostScript::ReadTray(GState* page) {
  int32_t source = 0;
  // currentTray_ remembers the paper source of the settings, not the tray it maps to, so an
  // unchanged source costs no lookup and no output.
  if (!FindValue(page, kPaperSource, source) || source == currentTray_) return;
  currentTray_ = static_cast<int16_t>(source);
  int32_t tray = kNoTray;
  if (MAssociationList* trays = FindAssociationList(kPdlTrayMap)) {
    GValueAttribute wanted(static_cast<int16_t>(source), 0);
    if (!ValueOf(trays->FindValue(&wanted), tray)) tray = kNoTray;
  }
  // Only the low byte counts, so a mapped value of -1 becomes 255, which keeps the tray.
  tray &= 0xFF;
  int32_t manual = 0;
  if (tray == kManualFeedTray) {
    // Manual feed is sent as media position 3 together with the manual flag.
    tray = 3;
    manual = 1;
  }
  if (tray == kKeepTray || tray == kNoTray) return;
  // The flag is written with the position even when it is 0, so that a page from a normal tray
  // ends an earlier manual feed.
  writer_->SetEntry(PSEntry::kManualFeed, manual);
  writer_->SetEntry(PSEntry::kMediaPosition, tray);
}

void GPostScript::ReadMedia(GState* page, GState* job) {
  GPSWriter& w = *writer_;
  MPersistentComponent* node = page != nullptr ? page->FindById(kCurrentMedia) : nullptr;
  // The medium of the page goes before that of the job; with neither, the size stays 612 by 792
  // points, which is Letter.
  if (node == nullptr && job != nullptr) node = job->FindById(kCurrentMedia);
  auto* media = node != nullptr && node->IsKindOf(kMediaClassId) ? dynamic_cast<GMedia*>(node) : nullptr;
  // The paper as it lies in the tray, in points.
  int32_t width = 612;
  int32_t height = 792;
  if (media != nullptr) {
    currentMedia_.Assign(media);
    const GMediaSize upright = media->UprightPaperSize();
    // When the upright size differs from the paper size, the sides have changed places and so must
    // the resolutions. Paper of 13200 by 5100 units at 1200 by 600, with an upright size of 5100
    // by 13200, gives 5100 / 600 * 72 = 612 and 13200 / 1200 * 72 = 792.
    const bool turned = upright.width != media->PaperSize().width || upright.height != media->PaperSize().height;
    width = Points(upright.width, turned ? media->GetResolutionY() : media->GetResolutionX());
    height = Points(upright.height, turned ? media->GetResolutionX() : media->GetResolutionY());
    const std::string& type = media->String2();
    // The type is remembered in any mode but entered only in mode 0, and an empty one leaves the
    // last type in force.
    if (!type.empty() && type != currentMediaType_) {
      currentMediaType_ = type;
      if (applicationMode_ == 0) w.SetMediaTypeEntry(type);
    }
    int32_t handling = 0;
    if (applicationMode_ == 0 && FindValue(page, kCustomPaperHandling, handling) && handling != 0) {
      MediaKey key = media->GetMediaKey();
      if (key > kFirstCustomKey && key <= kLastUserFormKey) key = kFirstCustomKey;
      bool supported = false;
      if (MAssociationList* papers = FindAssociationList(kSupportedPaperKeys)) {
        GValueAttribute wanted(static_cast<int16_t>(key), 0);
        int32_t selection = 0;
        MPersistentComponent* entry = papers->FindValue(&wanted);
        // An entry counts as supported when it has no number or one below 0x4000; one that maps to
        // a custom key still gets the custom handling.
        supported = entry != nullptr && (!ValueOf(entry, selection) || selection < kFirstCustomKey);
      }
      if (!supported && context_ != kPassThroughContext) w.Device().customPaper = handling;
    }
  }
  // The page as drawn: the paper turned for a landscape page, unless the
  // page transformation turns it (custom-paper handling). Custom paper may
  // be wider than long, so the paper's own sides are kept, not sorted.
  const bool custom = w.Device().customPaper != 0;
  const bool landscape = IsLandscape(w.Device().orientation);
  // For Letter in landscape this gives 792 by 612 with normal handling, and 612 by 792 when custom
  // handling is on.
  const int32_t newWidth = !custom && landscape ? height : width;
  const int32_t newHeight = !custom && landscape ? width : height;
  // A custom paper printed across is compared the other way round, so its
  // size goes out again on every page.
  const int32_t compareWidth = custom && landscape ? height : newWidth;
  const int32_t compareHeight = custom && landscape ? width : newHeight;
  if (w.EntryValue(PSEntry::kPageSize) != compareWidth || w.EntryValue(PSEntry::kPageSize, 1) != compareHeight) {
    w.SetEntry(PSEntry::kPageSize, newWidth, newHeight);
  }
}

void GPostScript::ReadColourRendering(GState* job) {
  // The job must have the main colour table even when the alternate one is used below; without it
  // nothing is changed.
  if (job == nullptr || job->FindById(kColourTable) == nullptr) return;
  int32_t table = kColourTable;
  int32_t selector = 0;
  // PageStart counts the page only after this has run, so 0 means the first page. There a selector
  // of 10 picks the alternate table, on later pages 9 does.
  if (FindValue(job, kColourSettings, selector) && selector == (pagesStarted_ == 0 ? 10 : 9)) {
    table = kVermaroTableAlternate;
  }
  auto* grid = dynamic_cast<GVermaroAttribute*>(job->FindById(table));
  if (grid == nullptr) return;
  GPSWriter::DeviceState& device = writer_->Device();
  for (int16_t kind = 0; kind < 3; ++kind) {
    uint8_t rendering = 0;
    uint8_t halftone = 0;
    grid->GetSetting(kind, 0, &rendering);
    grid->GetSetting(kind, 1, &halftone);
    // The texts lie in pairs, rendering first and halftone second: kind 2 fills slots 4 and 5.
    device.colourRendering[static_cast<size_t>(kind) * 2] = OptionText(kRenderingTable, rendering);
    device.colourRendering[static_cast<size_t>(kind) * 2 + 1] = OptionText(kHalftoneTable, halftone);
  }
  device.colourRenderingPending = 1;
}

void GPostScript::ReadEdgeToEdge(GState* job) {
  int32_t value = 0;
  // A negative value leaves the entry as it is; otherwise any value but 0 enters 1.
  if (FindValue(job, kEdgeToEdge, value) && value >= 0) writer_->SetEntry(PSEntry::kExtendedPrintArea, value != 0);
}

uint16_t GPostScript::PageStart(GPageStart& command) {
  GPDL::PageStart(command);
  if (GOutputPort* port = GetPort()) {
    // The port gets one job per page: the job of the page before is ended first, and the first
    // page has none to end. An error from the port returns before any setting is read or the page
    // counted.
    if (pagesStarted_ != 0) {
      if (uint16_t code = port->EndJob(); code != 0) return code;
    }
    if (uint16_t code = port->StartJob(); code != 0) return code;
  }
  GState* page = GetSettingsGroup(kPageGroupId);
  GState* job = GetSettingsGroup(kDocumentGroupId);
  ResetGraphicState(page, kGraphicStateGroup);
  // Settings are read before the header and the page setup are written, so that the entries they
  // queue can go out with this page. The page counter must still hold the old value here.
  ReadPageSettings(page, job);
  ++pagesStarted_;
  if (headerPending_ != 0) {
    if (applicationMode_ == 0) {
      // Has to come before WriteHeader for its entry to be there when the header is written.
      ReadEdgeToEdge(job);
      int32_t ctrlD = 0;
      FindValue(job, kPSCtrlDBefore, ctrlD);
      WriteHeader(ctrlD == 1);
      context_ = kDriverContext;
    } else {
      context_ = kPassThroughContext;
    }
    headerPending_ = 0;
    // After a new header no font has been downloaded yet, so the flags for the sent font
    // procedures and the font definitions start empty.
    type1Sent_ = type3Sent_ = type42Sent_ = 0;
    ClearFontDefinitions();
  }
  // The page starts inside a gsave of the setup's state.
  ForgetSentState();
  ropSetOnPage_ = 0;
  if (applicationMode_ == 0) writer_->WritePageSetup();
  if (page != nullptr) page->ClearAll();
  // SetTransform writes nothing outside a page, so the page has to be entered before the call
  // below.
  EnterPage();
  if (applicationMode_ == 0) {
    auto* transform = page != nullptr ? dynamic_cast<GTransformAttribute*>(page->FindByClassId(kTransformClassId))
                                      : nullptr;
    // Without a transform of its own the page still gets the base one, so
    // that drawing is in device units.
    GTransformAttribute identity;
    // It takes the latched error of the page start with its own.
    return SetTransform(transform != nullptr ? *transform : identity);
  }
  return TakeWriteError();
}

uint16_t GPostScript::PageEnd(GPageEnd&) {
  // Asked before EnterDocument leaves the page; afterwards the answer would be lost and the
  // trailer would not be written.
  const bool open = InPage();
  EnterDocument();
  if (open && applicationMode_ == 0) writer_->WritePageTrailer();
  ForgetSentState();
  writer_->Flush();
  SetPathDepth(0);
  SetPageMarked(false);
  currentMedia_.Release();
  return TakeWriteError();
}

uint16_t GPostScript::SetTransform(GTransformAttribute& attribute) {
  attribute.SetState(0);
  NoteTransform(attribute);
  // Outside a page the transform is only noted and nothing is written.
  if (!InPage()) return 0;
  SetContext(kDriverContext);
  GPSWriter& w = *writer_;
  // The base transform comes first, then offset, rotation and scale. PostScript applies the last
  // one to a point first, so the offset is not scaled: with offset 100, scale 2 and no rotation, x
  // = 10 lands at 120.
  w.WritePageTransform();
  const auto [dx, dy] = attribute.GetOffset();
  w.Operand(dx, dy, 0);
  w.Call(PSToken("AE"));
  w.WriteNumber(-static_cast<int32_t>(attribute.GetRotation()));
  w.Call(PSToken("AD"));
  // A scale of 0 would collapse the page; it means no scaling.
  auto [sx, sy] = attribute.GetScale();
  // The axes are checked separately, so a scale of 0 by 2 is sent as 1 by 2.
  w.OperandReal(static_cast<double>(sx) == 0 ? GReal(1) : sx, static_cast<double>(sy) == 0 ? GReal(1) : sy, 0);
  w.Call(PSToken("AC"));
  return TakeWriteError();
}
