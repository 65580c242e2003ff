// Page framing of the PCL XL generator: the page set-up before BeginPage
// (orientation, duplex, media source, type and size), the dither matrix, and
// the page end.
//
// The side counter counts page sides: a simplex page takes a whole sheet (an
// odd count is rounded up before the page), a custom size in duplex too. A
// duplex mode change is sent only on a sheet boundary, and from the second side
// on every page start also breaks the port's job.
#include <vector>

#include "core/association.h"
#include "core/configuration.h"
#include "raster/dithermatrix.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/kestrinvalues.h"
#include "pipeline/documentcommands.h"
#include "pipeline/outputport.h"
#include "pipeline/transform.h"
#include "settings/state.h"
#include "settings/media.h"
#include "settings/numericsetting.h"
#include "settings/valueattribute.h"

namespace {

constexpr int32_t kDuplex = 253;
constexpr int32_t kPageCopies = 257;
constexpr int32_t kPaperSource = 258;
constexpr int32_t kCurrentMedia = 259;
constexpr int32_t kOrientation = 265;
// Configuration.
constexpr int32_t kManualDuplex = 245;
constexpr int32_t kPdlTrayMap = 85;
constexpr int32_t kMediaSizeNames = 192;

// Custom and user-form keys.
constexpr MediaKey kFirstCustomKey = 0x4000;
constexpr MediaKey kLastCustomKey = 0x43E7;

// The dither matrices the printer holds itself, announced instead of sent.
constexpr uint8_t kResidentDitherKind = 2;
constexpr int16_t kResidentDitherResolution = 600;

bool IsEven(int16_t counter) { return (counter & 1) == 0; }

// Without a resolution the size cannot be given in inches; the printer then
// keeps its own. The size is the paper's own, whatever the orientation, as
// for named sizes: the Orientation attribute turns the logical page, and a
// size turned with the page would be turned again by the printer.
void SetCustomSize(const GMedia& media, XLPageSetup& setup) {
  const GMediaSize paper = media.UprightPaperSize();
  uint16_t xResolution = media.GetResolutionX();
  uint16_t yResolution = media.GetResolutionY();
  if (xResolution == 0 || yResolution == 0) return;
  setup.hasCustomSize = true;
  setup.customWidth = GReal(static_cast<double>(paper.width) / xResolution);
  setup.customHeight = GReal(static_cast<double>(paper.height) / yResolution);
  setup.customUnits = 0;
}

}  // namespace

void GKestrin::GetPageCopies(GState* pageGroup, uint16_t& copies) {
  int32_t value = 0;
  if (KestrinFindValue(pageGroup, kPageCopies, value)) copies = static_cast<uint16_t>(value);
}

void GKestrin::AnnounceDitherMatrix() {
  GDitherMatrix* matrix = GetDitherMatrix();
  if (stream_ == nullptr) return;
  if (matrix == nullptr || matrix->SendFlag() != 0) return;
  if (matrix->Selector1() != kResidentDitherKind || matrix->XResolution() != kResidentDitherResolution) return;
  if (matrix->Selector2() == 18) XLWriteVendorUniqueId(stream_.get(), kXLExtDither18);
  if (matrix->Selector2() == 22) XLWriteVendorUniqueId(stream_.get(), kXLExtDither22);
}

void GKestrin::DownloadDitherMatrix() {
  GDitherMatrix* matrix = GetDitherMatrix();
  if (matrix == nullptr || matrix->SendFlag() == 0) return;
  const uint32_t width = matrix->Width();
  const uint32_t height = matrix->Height();
  // An empty matrix has nothing to send, and a matrix whose thresholds do not
  // fill its sides would send the wrong bytes.
  if (width == 0 || height == 0) return;
  std::vector<uint8_t> thresholds(static_cast<size_t>(width) * height);
  if (matrix->CopyThresholds(thresholds.data(), thresholds.size(), width, height) != thresholds.size()) return;
  XLStream* s = stream_.get();
  XLWriteSetHalftoneMethodDither(s, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, 0);
  // The interpreter reads each matrix row padded to 4 bytes, as image rows;
  // an unpadded matrix makes it drop the whole job silently.
  const uint32_t padded = (width + 3) / 4 * 4;
  static const uint8_t kZeros[4] = {};
  XLWriteDataLength(s, padded * height);
  for (uint32_t row = 0; row < height; ++row) {
    XLWriteBytes(s, thresholds.data() + static_cast<size_t>(row) * width, width);
    XLWriteBytes(s, kZeros, padded - width);
  }
}

void GKestrin::ReadPageSetup(GState* page, XLPageSetup& setup, std::string& sizeName, std::string& mediaType) {
  int32_t angle = 0;
  KestrinFindValue(page, kOrientation, angle);
  setup.orientation = OrientationQuarterTurns(angle);

  // A simplex page starts a new sheet.
  if (duplexMode_ == 0 && !IsEven(sideCounter_)) ++sideCounter_;
  ReadDuplexSetup(page, setup);

  auto* media = page != nullptr ? dynamic_cast<GMedia*>(page->FindById(kCurrentMedia)) : nullptr;
  MediaKey key = media != nullptr ? media->GetMediaKey() : 0;
  ReadMediaSource(page, setup, key >= kFirstCustomKey && key <= kLastCustomKey);
  if (media != nullptr) ReadMediaSize(*media, setup, sizeName, mediaType);
}

// A duplex change is taken only on a sheet boundary, and not while the model
// duplexes by hand.
void GKestrin::ReadDuplexSetup(GState* page, XLPageSetup& setup) {
  int32_t manual = 0;
  KestrinFindValue(DeviceConfiguration(), kManualDuplex, manual);
  int32_t duplex = 0;
  if (duplexAllowed_ == 0 || manual != 0 || !KestrinFindValue(page, kDuplex, duplex) || duplex == duplexMode_ ||
      (duplex != 0 && !IsEven(sideCounter_))) {
    return;
  }
  duplexMode_ = static_cast<int16_t>(duplex);
  if (duplex == 1 || duplex == 2) {
    setup.sides = XLPageSetup::Sides::kDuplex;
    setup.sidesValue = duplex == 1 ? 0 : 1;
  } else {
    setup.sides = XLPageSetup::Sides::kSimplex;
    setup.sidesValue = 0;
  }
}

// Sent when the source changes, and always for a custom size.
void GKestrin::ReadMediaSource(GState* page, XLPageSetup& setup, bool customKey) {
  int32_t source = 0;
  if (!KestrinFindValue(page, kPaperSource, source) || (source == lastMediaSource_ && !customKey)) return;
  lastMediaSource_ = static_cast<int16_t>(source);
  int32_t code = 0;
  if (MAssociationList* trays = FindAssociationList(kPdlTrayMap)) {
    GValueAttribute wanted(static_cast<int16_t>(source), 0);
    KestrinValueOf(trays->FindValue(&wanted), code);
  }
  setup.hasMediaSource = true;
  setup.mediaSource = static_cast<uint8_t>(code);
}

void GKestrin::ReadMediaSize(GMedia& media, XLPageSetup& setup, std::string& sizeName, std::string& mediaType) {
  MAssociationList* sizes = FindAssociationList(kMediaSizeNames);
  if (sizes == nullptr) return;
  currentMedia_.Assign(&media);
  if (!media.String2().empty() && media.String2() != lastMediaType_) {
    mediaType = media.String2();
    lastMediaType_ = mediaType;
    setup.mediaType = mediaType;
  }
  ++sideCounter_;
  MediaKey key = media.GetMediaKey();
  GValueAttribute wanted(key > kFirstCustomKey && key <= kLastCustomKey ? kFirstCustomKey : key, 0);
  if (TextSettingOf(sizes->FindValue(&wanted), &sizeName) && !sizeName.empty()) {
    setup.mediaSizeName = sizeName;
    return;
  }
  SetCustomSize(media, setup);
  // A custom sheet is printed on one side only.
  if (duplexMode_ != 0 && IsEven(sideCounter_)) ++sideCounter_;
}

uint16_t GKestrin::PageStart(GPageStart& command) {
  GPDL::PageStart(command);
  if (stream_ == nullptr) return TakeLatchedError();
  // The previous page ends before the port's job breaks.
  ClosePendingPage();
  if (sideCounter_ != 0 && GetPort() != nullptr) {
    if (uint16_t code = GetPort()->EndJob(); code != 0) return code;
    if (uint16_t code = GetPort()->StartJob(); code != 0) return code;
  }
  GState* page = GetSettingsGroup(kPageGroupId);
  ResetGraphicState(page, kGraphicStateGroupId);
  // BeginPage resets the printer's graphic state: every attribute is sent
  // again before the page's first drawing.
  ForgetSentState();
  transparentMode_ = 0;
  penKind_ = 0;
  brushKind_ = 0;
  ResetFontCache();
  AnnounceDitherMatrix();
  uint16_t copies = static_cast<uint16_t>(pageCopies_);
  GetPageCopies(page, copies);
  pageCopies_ = static_cast<int16_t>(copies);

  XLPageSetup setup;
  std::string sizeName;
  std::string mediaType;
  ReadPageSetup(page, setup, sizeName, mediaType);
  XLStream* s = stream_.get();
  XLWriteBeginPage(s, setup);
  pageOpen_ = true;
  WriteHeldPassThrough();
  WriteColorTreatment(page);
  DownloadDitherMatrix();
  XLWriteSetClipMode(s, 0);
  if (page != nullptr) page->ClearAll();
  EnterPage();
  return TakeLatchedError();
}

uint16_t GKestrin::PageEnd(GPageEnd&) {
  EnterDocument();
  // An EndPage without its BeginPage would end the job on the printer.
  if (stream_ == nullptr || !pageOpen_) return TakeLatchedError();
  pageOpen_ = false;
  uint16_t copies = 1;
  GetPageCopies(GetSettingsGroup(kPageGroupId), copies);
  // The EndPage waits for the next page or the document end, which may still
  // bring pass-through data for this page; the page's content goes out now.
  pageEndPending_ = true;
  pendingCopies_ = copies;
  XLFlushStream(stream_.get());
  SetPathDepth(0);
  SetPageMarked(false);
  currentMedia_.Release();
  return TakeLatchedError();
}
