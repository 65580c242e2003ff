/*
 * Delivers a rectangle of a bitmap, one row per call. The constructor settles the outgoing format
 * once (depth, gray, complement, column range, inverted palette copy) and ProcessRow relies on it.
 * Two counters run side by side: the bitmap row to read, which may start negative, and the output
 * row reported to the caller, which starts at 0.
 */
#include "raster/bitmapsourcestage.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "pipeline/bitmapimp.h"

namespace {

bool GrayKind(int32_t kind) { return kind == 0 || kind == 1 || kind == 4; }

}  // namespace

GBitmapSourceStage::GBitmapSourceStage(int32_t kind, const GRect& area, const GBitmap& bitmap)
    : bitmap_(bitmap), area_(area), cursor_(area.top), endRow_(area.bottom), kind_(kind) {
  const uint32_t depth = bitmap_.GetBitsPerPixel();
  bitsPerPixel_ = static_cast<uint8_t>(depth);
  if (GrayKind(kind) && depth == 24) {
    gray_ = true;
    bitsPerPixel_ = 8;
  }
  // For kind 1 a paletted image is inverted through its palette below, so its index bytes must
  // stay as read.
  complement_ = (kind == 1 && depth == 24) || kind == 4;
  // A negative column cannot be read: such an area delivers empty rows.
  if (area.left >= 0 && area.right > area.left) {
    x0_ = static_cast<uint32_t>(area.left);
    x1_ = static_cast<uint32_t>(area.right);
  }
  bufferSize_ = bitmap_.GetRowBytes(x0_, x1_);
  const GPaletteTable* palette = bitmap_.GetPalette();
  if (kind == 1 && palette != nullptr) {
    std::vector<GRGBColor> colours;
    colours.reserve(palette->Count());
    for (uint32_t i = 0; i < palette->Count(); ++i) {
      const GRGBColor& c = palette->At(i);
      colours.emplace_back(static_cast<uint8_t>(~c.GetRed()), static_cast<uint8_t>(~c.GetGreen()),
                           static_cast<uint8_t>(~c.GetBlue()), 255);
    }
    invertedPalette_ = std::make_unique<GPaletteTable>(colours);
  }
}

uint32_t GBitmapSourceStage::RowLength() const {
  if (x1_ <= x0_) return 0;
  return gray_ ? x1_ - x0_ : bufferSize_;
}

int32_t GBitmapSourceStage::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                                       uint8_t& rows) {
  repeat = 1;
  rows = 1;
  y = static_cast<int16_t>(outputRow_);
  const uint32_t rowLength = RowLength();
  if (cursor_ >= endRow_ || rowLength == 0) {
    length = 0;
    return 0;
  }
  // Answered before either counter moves, so the same row can be asked for again with a larger
  // buffer.
  if (length < rowLength) return 1;
  uint32_t fetched = 0;
  if (cursor_ >= 0)
    fetched = bitmap_.GetSpan(std::span<uint8_t>(out, length), x0_, x1_, static_cast<uint32_t>(cursor_), kind_);
  if (fetched == 0) {
    std::memset(out, 0, rowLength);
    fetched = rowLength;
  }
  ++cursor_;
  ++outputRow_;
  // This flips the zero fill too, so with complement set a missing row leaves as 0xFF bytes.
  if (complement_)
    for (uint32_t i = 0; i < fetched; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  length = fetched;
  return 0;
}

void GBitmapSourceStage::SkipRows(int16_t count) {
  if (count <= 0) return;
  // The inner max keeps an inverted area from moving the cursor back. With cursor 8 and end 10,
  // skipping 5 stops at 10, while the output row still grows by 5.
  cursor_ = std::min(cursor_ + count, std::max(endRow_, cursor_));
  outputRow_ += count;
}

const GPaletteTable* GBitmapSourceStage::Palette() const {
  if (gray_) return nullptr;
  if (invertedPalette_) return invertedPalette_.get();
  return bitmap_.GetPalette();
}
