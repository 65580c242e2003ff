// The demo's sample page of images: a 1-bit image with a two-colour palette,
// an 8-bit indexed image, a 24-bit photograph enlarged by the printer, the
// same photograph clipped to a rectangle, and a rectangle filled with a
// hatch pattern. The images go out in the job's row compression.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/palette.h"
#include "pipeline/bitmap.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/paint.h"
#include "pipeline/patternpaint.h"
#include "pipeline/pen.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/shapegraphic.h"

namespace demo {

// A hatch brush as the graphics driver makes one: an 8 x 8 one-bit pattern
// with its two colours; or, with `hatch` 0, a pattern brush of any bitmap.
class DemoPatternPaint : public GPaint, public GPatternSource {
  PRN_DECLARE_COMPONENT(DemoPatternPaint, GPaint, 153)

 public:
  DemoPatternPaint() = default;
  explicit DemoPatternPaint(const GBitmap& bitmap, int32_t hatch = 1) : bitmap_(bitmap), hatch_(hatch) {}

  bool IsDeepEqual(const MPersistentComponent* other) const override {
    auto* that = dynamic_cast<const DemoPatternPaint*>(other);
    return that != nullptr && that->hatch_ == hatch_ && that->bitmap_.IsDeepEqual(&bitmap_);
  }
  uint16_t ApplyAsPen(GPaintVisitor& visitor) override { return GPatternSource::ApplyAsPen(*this, visitor); }
  uint16_t ApplyAsBrush(GPaintVisitor& visitor) override { return GPatternSource::ApplyAsBrush(*this, visitor); }
  GBitmap GetBitmap() override { return bitmap_; }
  int32_t GetHatchFlag() const override { return hatch_; }
  int32_t GetSolidFlag() const override { return hatch_; }

 private:
  GBitmap bitmap_;
  int32_t hatch_ = 1;
};

// A bitmap over `pixels` (rows 4-byte aligned), taking the palette.
inline GBitmap DemoBitmap(uint8_t bits, int16_t width, int16_t height, const std::vector<uint8_t>& pixels,
                          GPaletteTable* palette = nullptr) {
  GBitmapDescription d;
  d.ownsData = 1;
  auto* data = new uint8_t[pixels.size()];
  std::memcpy(data, pixels.data(), pixels.size());
  d.data = data;
  d.dataLength = static_cast<uint32_t>(pixels.size());
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, width, height};
  d.bitsPerPixel = bits;
  d.palette = palette;
  return GBitmap(d);
}

// Rows of `rowBytes` bytes padded to 4, from a pixel-byte function.
template <typename At>
std::vector<uint8_t> DemoRows(int16_t height, uint32_t rowBytes, At at) {
  const uint32_t stride = (rowBytes + 3) / 4 * 4;
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i) rows[y * stride + i] = at(y, i);
  return rows;
}

inline GGraphicBundle* DemoImageBundle(GClip* clip = nullptr) {
  auto* bundle = new GGraphicBundle();
  bundle->SetClip(clip != nullptr ? clip : new GClipToPage(0));
  return bundle;
}

inline GRasterGraphic* DemoImage(const GBitmap& image, GRect destination, GClip* clip = nullptr) {
  return new GRasterGraphic(
      GRasterDescription{image, DemoImageBundle(clip), image.GetBounds(), destination, GBitmap()});
}

// A photograph-like picture: soft colour gradients, stored blue first.
inline GBitmap DemoPhoto() {
  constexpr int16_t kWidth = 320;
  constexpr int16_t kHeight = 240;
  return DemoBitmap(24, kWidth, kHeight, DemoRows(kHeight, kWidth * 3, [](int y, uint32_t i) {
                      const uint32_t x = i / 3;
                      switch (i % 3) {
                        case 0: return static_cast<uint8_t>(255 - y);          // blue
                        case 1: return static_cast<uint8_t>((x + y) / 3);      // green
                        default: return static_cast<uint8_t>(x * 255 / 320);  // red
                      }
                    }));
}

inline std::vector<GCommand*> ImagesPage() {
  std::vector<GCommand*> page;
  // 1 bit: a checkerboard of 16-pixel squares in dark blue and white, 4 x enlarged.
  auto* twoColours = new GPaletteTable({GRGBColor(20, 40, 140), GRGBColor(255, 255, 255)});
  page.push_back(DemoImage(DemoBitmap(1, 128, 64, DemoRows(64, 16, [](int y, uint32_t i) {
                                        return static_cast<uint8_t>(((i / 2 + y / 16) % 2) != 0 ? 0xFF : 0x00);
                                      }),
                                      twoColours),
                           GRect{600, 600, 1112, 856}));
  // 8 bits indexed: a palette of 256 hues, one per column band.
  std::vector<GRGBColor> hues;
  for (int i = 0; i < 256; ++i)
    hues.emplace_back(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>((i * 3) & 0xFF));
  page.push_back(DemoImage(DemoBitmap(8, 256, 128, DemoRows(128, 256, [](int y, uint32_t i) {
                                        return static_cast<uint8_t>((i + y / 8) & 0xFF);
                                      }),
                                      new GPaletteTable(hues)),
                           GRect{1400, 600, 2424, 1112}));
  // 24 bits: the photograph at 2.5 x.
  const GBitmap photo = DemoPhoto();
  page.push_back(DemoImage(photo, GRect{600, 1400, 1400, 2000}));
  // The photograph again, only what lies inside a rectangle kept.
  page.push_back(DemoImage(photo, GRect{1700, 1400, 2500, 2000},
                           new GClipToSingleRectangle(GRect{1850, 1500, 2350, 1900}, GClip::kNonZeroWinding,
                                                      GClip::kInterior, 0)));
  // A rectangle filled with a cross hatch in dark green, outlined in black.
  auto* hatchColours = new GPaletteTable({GRGBColor(0, 100, 40), GRGBColor(255, 255, 255)});
  const GBitmap hatch = DemoBitmap(1, 8, 8, DemoRows(8, 1, [](int y, uint32_t) {
                                     return static_cast<uint8_t>(y < 2 ? 0x00 : 0x3F);
                                   }),
                                   hatchColours);
  auto* filled = new GGraphicBundle();
  filled->SetPen(new GPen(6, new GColorPaint(new GRGBColor(0, 0, 0)), 0));
  filled->SetBrush(new GBrush(new DemoPatternPaint(hatch), 0));
  filled->SetClip(new GClipToPage(0));
  page.push_back(new GRectangleGraphic(GRect{600, 2300, 2500, 3000}, filled, 0));
  return page;
}

}  // namespace demo
