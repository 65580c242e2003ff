// The capability records the engine asks when it enables a PDEV: GDIINFO
// (resolution, page geometry, colours, text capabilities, halftoning) and
// DEVINFO (graphics capabilities, default fonts, dither format, palette).
// Rasterising jobs describe the band bitmap the engine draws into; vector
// jobs a 24-bit device that draws everything itself.
#include <cstring>
#include <memory>

#include "core/capabilities.h"
#include "core/configuration.h"
#include "core/osfactry.h"
#include "platform/engine/engprinter.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/media.h"
#include "settings/valueattribute.h"
#include "winnt/ddientry.h"
#include "winnt/graphicsdevicent.h"

namespace {

namespace A = AttributeId;

// Both builders look up capability sets under this configuration node; BuildGdiInfo gives up
// without it, while BuildDevInfo carries on.
constexpr int32_t kCapabilityNode = 112;
constexpr int32_t kTextCapsBase = 126;
constexpr int32_t kTextCapsOutline = 127;
constexpr int32_t kTextCapsBitmap = 128;
constexpr int32_t kEmfCapability = 751;

// Capability number -> engine text-capability flag.
constexpr struct {
  // Bit number tested in the outline or the bitmap set, whichever BuildGdiInfo picks. Flag 0x4000
  // is not in this table because it comes from the base set.
  uint32_t capability;
  uint32_t flag;
} kTextCaps[] = {{14, 0x0001}, {16, 0x0002}, {15, 0x0004}, {4, 0x0008}, {5, 0x0010}, {6, 0x0020},
                 {7, 0x0040},  {8, 0x0080},  {9, 0x0100},  {11, 0x0400}, {12, 0x0800}, {13, 0x1000}};

// Chromaticities and gammas are scaled by 10000, so 6810 means 0.6810. Only rasterising jobs hand
// this record to the engine.
const COLORINFO kDeviceColours = {
    {6810, 3050, 0}, {2260, 6550, 0}, {1810, 500, 0}, {2000, 2450, 0}, {5210, 2100, 0}, {4750, 5100, 0},
    {3324, 3474, 10000}, 10000, 10000, 10000, 1422, 952, 787, 495, 324, 248};

// Filled again with the same values by each rasterising BuildDevInfo, which passes it to the
// engine palette and copies it to bandPalette_.
uint32_t gGrayPalette[256];

// The fallback covers a null tree, an absent id and a node that is not a GValueAttribute, since
// the cast then yields null.
int16_t ValueOf(MPersistentComponent* tree, int32_t id, int16_t fallback) {
  auto* value = dynamic_cast<GValueAttribute*>(tree != nullptr ? tree->FindById(id) : nullptr);
  return value != nullptr ? value->GetValue() : fallback;
}

// A missing set answers 0, so callers comparing with 1 treat the capability as absent.
int32_t TestCapability(MPersistentComponent* node, int32_t set, uint32_t bit) {
  auto* caps = dynamic_cast<GCapabilities*>(node != nullptr ? node->FindById(set) : nullptr);
  return caps != nullptr ? caps->TestBit(bit) : 0;
}

void SetFont(LOGFONTW& font, const char16_t* face, uint8_t pitchAndFamily, int32_t yResolution) {
  font = LOGFONTW{};
  // Ten points in device pixels, with 36 added to round to nearest: at 600 dpi, 6036 / 72 gives
  // 83. The negative sign asks for character height rather than cell height.
  font.lfHeight = -(10 * yResolution + 36) / 72;
  font.lfWeight = 400;
  font.lfPitchAndFamily = pitchAndFamily;
  // Stops one element short, so a long face name is cut and the zero from the cleared LOGFONTW
  // still ends it.
  for (size_t i = 0; face[i] != 0 && i + 1 < std::size(font.lfFaceName); ++i) font.lfFaceName[i] = face[i];
}

}  // namespace

int32_t GGraphicsDeviceNT::GetPageGeometry(PageGeometry* geometry) {
  GAttributeComposite* settings = GetJobSettings();
  // The media object is owned here and freed on return, so everything the caller needs is copied
  // into the geometry.
  std::unique_ptr<GMedia> media(MediaForPaperId(ValueOf(settings, A::PaperSizeKey, 0)));
  // A paper key without media: the printer's default paper.
  if (media == nullptr) media.reset(MediaForPaperId(GetDefaultPaperKey()));
  if (media == nullptr) return 0;
  const GMediaSize printable = media->ImageableSize();
  const GMediaSize paper = media->PaperSize();
  // Resolution becomes a divisor below, so zero has to be replaced first.
  const int32_t rx = media->GetResolutionX() != 0 ? media->GetResolutionX() : GMedia::kDefaultResolution;
  const int32_t ry = media->GetResolutionY() != 0 ? media->GetResolutionY() : GMedia::kDefaultResolution;
  geometry->printable = SIZEL{printable.width, printable.height};
  // Pixels times 25.4 over dpi, kept in integers by scaling both by ten: 4800 pixels at 600 dpi
  // give 4800 * 254 / 6000, or 203 mm.
  geometry->millimetres = SIZEL{EngMulDiv(printable.width, 254, rx * 10), EngMulDiv(printable.height, 254, ry * 10)};
  geometry->physical = SIZEL{paper.width, paper.height};
  geometry->offset = POINTL{media->ImageableOrigin().x, media->ImageableOrigin().y};
  return geometry->printable.cx > 0 && geometry->printable.cy > 0 ? 1 : 0;
}

int32_t GGraphicsDeviceNT::BuildGdiInfo(GDIINFO* info) {
  GConfiguration* configuration = GetDeviceConfiguration();
  MPersistentComponent* capabilities = configuration != nullptr ? configuration->FindById(kCapabilityNode) : nullptr;
  if (capabilities == nullptr || info == nullptr) return 0;
  // Geometry is fetched before the record is cleared, so a failure leaves the caller's GDIINFO
  // untouched.
  PageGeometry geometry{};
  if (GetPageGeometry(&geometry) == 0) return 0;
  GAttributeComposite* settings = GetJobSettings();
  const int32_t rx = Devmode() != nullptr ? Devmode()->ResolutionX() : ValueOf(settings, A::ResolutionX, 600);
  const int32_t ry = Devmode() != nullptr ? Devmode()->ResolutionY() : ValueOf(settings, A::ResolutionY, 600);

  *info = GDIINFO{};
  info->ulVersion = Devmode() != nullptr ? static_cast<uint32_t>(Devmode()->SpecVersion()) : 0x401;
  info->ulTechnology = 2;
  info->ulHorzSize = static_cast<uint32_t>(geometry.millimetres.cx);
  info->ulVertSize = static_cast<uint32_t>(geometry.millimetres.cy);
  info->ulHorzRes = static_cast<uint32_t>(geometry.printable.cx);
  info->ulVertRes = static_cast<uint32_t>(geometry.printable.cy);
  // GrayMode 1 wins over the application flag: 24 bits first, then 8 with the flag set, else 1.
  info->cBitsPixel = GrayMode() == 1 ? 24 : (GetAppFlags() & 0x80000) != 0 ? 8 : 1;
  info->cPlanes = 1;
  auto* monochrome = settings != nullptr ? settings->FindById(A::PhysicalGroup) : nullptr;
  if (ValueOf(monochrome, A::MonochromeChoice, 0) == 1 || IsTextAsBlack()) {
    info->ulNumColors = 2;
  } else {
    uint64_t colours = uint64_t{1} << (info->cBitsPixel * info->cPlanes);
    if (colours < 256) colours = 256;
    // Depth 1 gives 2, raised to 256; depth 8 stays at 256; depth 24 gives 0x1000000, whose low
    // word is zero, so it becomes 0xFFFFFF.
    if ((colours & 0xFFFF) == 0) colours -= 1;
    info->ulNumColors = static_cast<uint32_t>(colours);
  }
  info->ulLogPixelsX = static_cast<uint32_t>(rx);
  info->ulLogPixelsY = static_cast<uint32_t>(ry);
  const int32_t textSet = IsTrueTypeAsBitmap() ? kTextCapsBitmap : kTextCapsOutline;
  for (const auto& entry : kTextCaps)
    if (TestCapability(capabilities, textSet, entry.capability) == 1) info->flTextCaps |= entry.flag;
  if (TestCapability(capabilities, kTextCapsBase, 3) == 1) info->flTextCaps |= 0x4000;
  info->ulAspectX = static_cast<uint32_t>(rx);
  info->ulAspectY = static_cast<uint32_t>(ry);
  // The diagonal is the horizontal resolution times the square root of two: 600 gives 848.
  info->ulAspectXY = static_cast<uint32_t>(rx * 1414 / 1000);
  info->xStyleStep = 1;
  info->yStyleStep = 1;
  // At 600 dpi this is 24, so one unit of line style spans 24 pixels, about a millimetre.
  info->denStyleStep = rx / 25;
  info->ptlPhysOffset = geometry.offset;
  info->szlPhysSize = geometry.physical;
  info->ulDevicePelsDPI = 600;
  info->ulPrimaryOrder = 0;
  info->flHTFlags = 2;
  if (RasterizeGraphics(0) != 0) {
    // Zero registers marks the 24-bit band, which has no colour table.
    uint32_t registers = 256;
    info->ulHTOutputFormat = 4;
    if (GrayMode() == 1) {
      info->ulHTOutputFormat = 6;
      registers = 0;
    }
    info->ulHTPatternSize = 15;
    info->ciDevice = kDeviceColours;
    if (registers != 0) {
      // Keeps the 2 chosen above for monochrome or black text; otherwise the 8-bit and 1-bit cases
      // both report 256.
      info->ulNumColors = std::min(info->ulNumColors, registers);
      info->ulNumPalReg = info->ulNumColors;
    } else {
      // Replaces whatever count was set above, including the 2 for monochrome.
      info->ulNumColors = 0xFFFFFF;
    }
  } else {
    info->ulHTOutputFormat = 2;
    info->ulHTPatternSize = 5;
  }
  return 1;
}

int32_t GGraphicsDeviceNT::BuildDevInfo(DEVINFO* target, uint32_t size) {
  if (target == nullptr) return 0;
  DEVINFO info;
  GConfiguration* configuration = GetDeviceConfiguration();
  MPersistentComponent* capabilities = configuration != nullptr ? configuration->FindById(kCapabilityNode) : nullptr;
  GOSFactory* factory = GetOSFactory();
  const uint32_t emfEnabled = factory != nullptr ? factory->GetPrinterDword(this, "EMFEnable", 0) : 0;
  bool emf = emfEnabled != 0 && (GetAppFlags() & 0x20) == 0;
  // The printer's setting decides alone unless the configuration has this set; then bit 0 must
  // also be on.
  if (emf && capabilities != nullptr && capabilities->FindById(kEmfCapability) != nullptr)
    emf = TestCapability(capabilities, kEmfCapability, 0) == 1;
  info.flGraphicsCaps = 0x11D;
  if (!(emf && IsEmf() == 1)) info.flGraphicsCaps |= 0x2000;
  if ((GetAppFlags() & 0x4) != 0) info.flGraphicsCaps |= 0x2;
  const int32_t ry = Devmode() != nullptr ? Devmode()->ResolutionY() : 600;
  SetFont(info.lfDefaultFont, u"Courier", 0x31, ry);
  SetFont(info.lfAnsiVarFont, u"Helvetica", 0x22, ry);
  SetFont(info.lfAnsiFixFont, u"Courier", 0x31, ry);
  info.cFonts = 0;
  HPALETTE palette = nullptr;
  if (RasterizeGraphics(0) != 0) {
    info.cxDither = info.cyDither = 16;
    // Each index is its own grey level, so 0x80 becomes 0x808080.
    for (uint32_t i = 0; i < 256; ++i) gGrayPalette[i] = i * 0x010101;
    if (GrayMode() == 1) {
      info.iDitherFormat = BMF_24BPP;
      palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
      bandPalette_.clear();
    } else {
      info.iDitherFormat = BMF_8BPP;
      palette = EngCreatePalette(PAL_INDEXED, 256, gGrayPalette, 0, 0, 0);
      // Must match the palette just created; the 24-bit branches clear it instead.
      bandPalette_.assign(gGrayPalette, gGrayPalette + 256);
    }
    // A plain assignment: the flags gathered above, including the EMF choice, do not apply to
    // rasterising jobs.
    info.flGraphicsCaps = 0x430 | (singleBand_ != 0 ? 0x2000 : 0);
  } else {
    info.iDitherFormat = BMF_24BPP;
    palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    // Leaves before the target, bandPalette_ or the PDEV has changed.
    if (palette == nullptr) return 0;
    bandPalette_.clear();
  }
  info.hpalDefault = palette;
  if (pdev_ != nullptr) pdev_->palette = palette;
  // Has to follow the rasterising branch, whose assignment would wipe this bit.
  if (HasWatermark() != 0) info.flGraphicsCaps |= 0x2000;
  // The caller's size bounds the copy: a smaller buffer gets only the leading fields, and bytes
  // beyond the record stay as they were.
  std::memcpy(target, &info, std::min<size_t>(size, sizeof info));
  return 1;
}
