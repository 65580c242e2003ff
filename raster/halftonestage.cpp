#include "raster/halftonestage.h"

#include <algorithm>
#include <cstring>
#include <limits>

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
  // Never shorter than a source row: the thresholding reads every pixel.
  const uint32_t rowBytes = static_cast<uint32_t>((width * depth_ + 7) / 8);
  rowBuffer_.assign(std::max(source_->BufferSize(), rowBytes), 0);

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
  const GPaletteTable* palette = source_->Palette();
  if (palette == nullptr) return;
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

  if (rowBuffer_.size() < source_->BufferSize()) rowBuffer_.resize(source_->BufferSize(), 0);
  uint32_t pulled = static_cast<uint32_t>(rowBuffer_.size());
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

// The gray-map index of pixel i: the pixel masked in place within its byte.
template <int kDepth>
inline uint8_t MaskedPixel(const uint8_t* src, int32_t i) {
  if constexpr (kDepth == 8) return src[i];
  if constexpr (kDepth == 4) return src[i >> 1] & ((i & 1) ? 0x0F : 0xF0);
  return src[i >> 3] & static_cast<uint8_t>(0x80 >> (i & 7));
}

template <int kDepth>
void ThresholdRow(const uint8_t* src, int32_t width, const uint8_t* grayMap, const uint8_t* thresholds,
                  uint32_t matrixWidth, uint8_t* out) {
  uint32_t p = 0;
  int32_t i = 0;
  for (; i + 8 <= width; i += 8) {
    uint8_t byte = 0;
    for (int32_t b = 0; b < 8; ++b) {
      byte = static_cast<uint8_t>(byte << 1 | (grayMap[MaskedPixel<kDepth>(src, i + b)] >= thresholds[p]));
      if (++p == matrixWidth) p = 0;
    }
    out[i >> 3] = byte;
  }
  if (i < width) {
    uint8_t byte = 0;
    for (int32_t b = 0; i + b < width; ++b) {
      if (grayMap[MaskedPixel<kDepth>(src, i + b)] >= thresholds[p]) byte |= static_cast<uint8_t>(0x80 >> b);
      if (++p == matrixWidth) p = 0;
    }
    out[i >> 3] = byte;
  }
}

}  // namespace

void GHalftoneStage::Threshold(int32_t y, uint8_t* out) {
  const uint32_t matrixRow = Modulo(int64_t{y} + yPhase_, matrixHeight_);
  if (matrix_->GetRow(thresholds_.data(), thresholds_.size(), xPhase_, matrixRow) != matrixWidth_)
    thresholds_.fill(0);
  const int32_t width = right_ - left_;
  if (depth_ == 8)
    ThresholdRow<8>(rowBuffer_.data(), width, grayMap_.data(), thresholds_.data(), matrixWidth_, out);
  else if (depth_ == 4)
    ThresholdRow<4>(rowBuffer_.data(), width, grayMap_.data(), thresholds_.data(), matrixWidth_, out);
  else
    ThresholdRow<1>(rowBuffer_.data(), width, grayMap_.data(), thresholds_.data(), matrixWidth_, out);
}
