#include "raster/halftonestage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "pipeline/bitmaprows.h"
#include "raster/dithermatrix.h"

namespace {

// Remainder with the divisor's sign, so negative device positions keep the
// phase of the pattern.
uint32_t Modulo(int64_t value, uint32_t divisor) {
  const int64_t rest = value % static_cast<int64_t>(divisor);
  return static_cast<uint32_t>(rest < 0 ? rest + divisor : rest);
}

const GGrayState& DefaultGrayState() {
  static const GGrayState state;
  return state;
}

}  // namespace

GHalftoneStage::GHalftoneStage(const GRect& rect, GDitherMatrix* matrix, GGrayFunction grayFunction,
                               const GGrayState* state)
    : GPositionedStage(rect),
      palette_({GRGBColor(0, 0, 0, 255), GRGBColor(255, 255, 255, 255)}),
      matrix_(matrix),
      grayFunction_(grayFunction),
      grayState_(state) {}

int32_t GHalftoneStage::Init() {
  ready_ = 0;
  if (!source_) return 0;
  depth_ = source_->BitsPerPixel();
  if (depth_ != 1 && depth_ != 4 && depth_ != 8) return 0;
  if (matrix_ == nullptr || matrix_->Width() == 0 || matrix_->Height() == 0 ||
      matrix_->Width() > GDitherMatrix::kHalftoneRowLimit)
    return 0;

  const GRect bounds = source_->Bounds();
  left_ = bounds.left;
  top_ = bounds.top;
  right_ = bounds.right;
  const int32_t width = right_ - left_;
  if (width <= 0 || width > std::numeric_limits<int16_t>::max()) return 0;
  // Never shorter than a source row: the thresholding reads every pixel, and
  // a last partial chunk reads on to its byte's end.
  const uint32_t rowBytes = static_cast<uint32_t>((width * depth_ + 7) / 8);
  rowBuffer_.assign(std::max(source_->BufferSize(), rowBytes) + kSlack, 0);

  BuildGrayMap();
  matrixWidth_ = matrix_->Width();
  matrixHeight_ = matrix_->Height();
  xPhase_ = static_cast<uint8_t>(Modulo(left_, matrixWidth_));
  yPhase_ = static_cast<uint16_t>(Modulo(top_, matrixHeight_));
  pending_ = 0;
  nextY_ = 0;
  ready_ = 1;
  return 1;
}

uint8_t GHalftoneStage::GrayOf(const GRGBColor& colour) const {
  const uint32_t red = colour.GetRed();
  const uint32_t green = colour.GetGreen();
  const uint32_t blue = colour.GetBlue();
  if (grayFunction_ == nullptr || grayFunction_ == &FixedGray)
    return static_cast<uint8_t>((30 * red + 59 * green + 11 * blue) / 100);
  const GGrayState& state = grayState_ != nullptr ? *grayState_ : DefaultGrayState();
  return static_cast<uint8_t>(grayFunction_(state, colour.GetRed(), colour.GetGreen(), colour.GetBlue()) & 0xFF);
}

void GHalftoneStage::BuildGrayMap() {
  // Identity first: indexes beyond the palette read as their own value.
  for (uint32_t i = 0; i < grayMap_.size(); ++i) grayMap_[i] = static_cast<uint8_t>(i);
  identityMap_ = true;
  const GPaletteTable* palette = source_->Palette();
  if (palette == nullptr) return;
  identityMap_ = false;
  const uint32_t entries = std::min(palette->Count(), 1u << depth_);
  // A pixel is looked up masked in place within its byte, so each gray is
  // stored at every position the pixel can take.
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t gray = GrayOf(palette->At(i));
    for (uint32_t k = 0; k < 8u / depth_; ++k) grayMap_[(i << (depth_ * k)) & 0xFF] = gray;
  }
}

uint32_t GHalftoneStage::BufferSize() const {
  if (!ready_) return GRasterStage::BufferSize();
  return static_cast<uint32_t>((right_ - left_ + 7) / 8);
}

int32_t GHalftoneStage::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                                   uint8_t& rows) {
  const uint32_t capacity = length;
  length = 0;
  if (!ready_ || !source_) return 0;
  const uint32_t size = BufferSize();
  if (capacity < size) return 1;

  if (pending_ > 0) {
    --pending_;
    const int32_t rowY = nextY_++;
    y = static_cast<int16_t>(rowY);
    repeat = 1;
    rows = 1;
    Threshold(rowY, out);
    length = size;
    return 0;
  }

  if (rowBuffer_.size() < source_->BufferSize() + kSlack) rowBuffer_.resize(source_->BufferSize() + kSlack, 0);
  uint32_t pulled = static_cast<uint32_t>(rowBuffer_.size() - kSlack);
  int16_t sourceY = 0;
  uint8_t sourceRepeat = 1;
  uint8_t sourceRows = 1;
  const int32_t result = source_->ProcessRow(rowBuffer_.data(), sourceY, pulled, sourceRepeat, sourceRows);
  if (result != 0 || pulled == 0) return result;
  if (sourceRepeat > 1) {
    pending_ = sourceRepeat - 1u;
    nextY_ = sourceY + 1;
  }
  y = sourceY;
  repeat = sourceRepeat == 0 ? 0 : 1;
  rows = sourceRows;
  Threshold(sourceY, out);
  length = size;
  return result;
}

void GHalftoneStage::SkipRows(int16_t count) {
  if (count <= 0) return;
  const uint32_t fromPending = std::min<uint32_t>(pending_, static_cast<uint32_t>(count));
  pending_ -= fromPending;
  nextY_ += static_cast<int32_t>(fromPending);
  const int32_t rest = count - static_cast<int32_t>(fromPending);
  if (rest > 0 && source_) source_->SkipRows(static_cast<int16_t>(rest));
}

namespace {

// Eight 0/1 flags (first pixel first) as one output byte, most significant
// bit first: each flag byte lands on its own bit of the product's top byte.
inline uint8_t PackEight(const uint8_t* flags) {
  uint64_t x;
  std::memcpy(&x, flags, 8);
  return static_cast<uint8_t>((x * 0x8040201008040201ull) >> 56);
}

// Flags of gray >= threshold for n pixels (n a multiple of 8), packed.
PRN_ROW_LOOP void CompareAndPack(const uint8_t* __restrict gray, const uint8_t* __restrict thresholds,
                                 uint8_t* __restrict out, size_t n) {
  alignas(16) uint8_t flags[GHalftoneStage::kChunk];
  for (size_t i = 0; i < n; ++i) flags[i] = gray[i] >= thresholds[i];
  for (size_t i = 0; i < n; i += 8) out[i / 8] = PackEight(flags + i);
}

// 4-bit pixels as the gray-map indexes they are looked up by: each nibble
// masked in place within its byte.
PRN_ROW_LOOP void SplitNibbles(const uint8_t* __restrict src, uint8_t* __restrict out, size_t bytes) {
  for (size_t k = 0; k < bytes; ++k) {
    out[2 * k] = src[k] & 0xF0;
    out[2 * k + 1] = src[k] & 0x0F;
  }
}

void Lookup(const uint8_t* map, uint8_t* values, size_t n) {
  for (size_t i = 0; i < n; ++i) values[i] = map[values[i]];
}

// 1-bit pixels choose per bit between the flags of a set and of a clear pixel.
PRN_ROW_LOOP void SelectBits(const uint8_t* __restrict src, const uint8_t* __restrict set,
                             const uint8_t* __restrict clear, uint8_t* __restrict out, size_t bytes) {
  for (size_t j = 0; j < bytes; ++j)
    out[j] = static_cast<uint8_t>((src[j] & set[j]) | (~src[j] & clear[j]));
}

}  // namespace

size_t GHalftoneStage::BuildPattern(size_t width) {
  // The threshold row repeated over a chunk that is a whole number of matrix
  // rows and of output bytes, so every chunk starts at threshold 0 and bit 7.
  const uint32_t period = std::lcm(matrixWidth_, 8u);
  chunk_ = std::max<uint32_t>(1, kChunk / period) * period;
  // Only the part of a chunk that a row reaches is filled.
  const uint32_t used = static_cast<uint32_t>(std::min<size_t>(chunk_, (width + 7) & ~size_t{7}));
  for (uint32_t i = 0; i < used; i += matrixWidth_) std::memcpy(&pattern_[i], thresholds_.data(), matrixWidth_);
  return used;
}

void GHalftoneStage::Threshold(int32_t y, uint8_t* out) {
  const uint32_t matrixRow = Modulo(int64_t{y} + yPhase_, matrixHeight_);
  if (matrix_->GetRow(thresholds_.data(), thresholds_.size(), xPhase_, matrixRow) != matrixWidth_)
    thresholds_.fill(0);
  const size_t width = static_cast<size_t>(right_ - left_);
  const size_t used = BuildPattern(width);
  const uint8_t* src = rowBuffer_.data();
  alignas(16) uint8_t gray[kChunk];
  alignas(16) uint8_t set[kChunk / 8];
  alignas(16) uint8_t clear[kChunk / 8];
  if (depth_ == 1) {
    // The flags a set and a clear pixel give at each place of the chunk.
    for (size_t i = 0; i < used; ++i) gray[i] = grayMap_[0x80u >> (i & 7)];
    CompareAndPack(gray, pattern_.data(), set, used);
    std::memset(gray, grayMap_[0], used);
    CompareAndPack(gray, pattern_.data(), clear, used);
  }
  for (size_t start = 0; start < width; start += chunk_) {
    // A last partial chunk runs to its byte's end over the row buffer's
    // slack; the bits past the row are cleared below.
    const size_t count = (std::min<size_t>(chunk_, width - start) + 7) & ~size_t{7};
    uint8_t* o = out + start / 8;
    if (depth_ == 1) {
      SelectBits(src + start / 8, set, clear, o, count / 8);
    } else if (depth_ == 4) {
      SplitNibbles(src + start / 2, gray, count / 2);
      if (!identityMap_) Lookup(grayMap_.data(), gray, count);
      CompareAndPack(gray, pattern_.data(), o, count);
    } else if (identityMap_) {
      CompareAndPack(src + start, pattern_.data(), o, count);
    } else {
      std::memcpy(gray, src + start, count);
      Lookup(grayMap_.data(), gray, count);
      CompareAndPack(gray, pattern_.data(), o, count);
    }
  }
  if (width % 8 != 0) out[width / 8] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
}
