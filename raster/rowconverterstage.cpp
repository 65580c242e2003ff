#include "raster/rowconverterstage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Extent of a rectangle side, or 0 when it is not a usable positive 16-bit value.
int32_t Extent(int16_t from, int16_t to) {
  const int32_t extent = int32_t{to} - from;
  return extent > 0 && extent <= std::numeric_limits<int16_t>::max() ? extent : 0;
}

uint32_t RowBytes(uint32_t depth, int32_t pixels) {
  return static_cast<uint32_t>((uint64_t{depth} * static_cast<uint32_t>(pixels) + 7) / 8);
}

template <int kDepth>
inline uint8_t ReadPixel(const uint8_t* row, int32_t i) {
  if constexpr (kDepth == 1) return (row[i >> 3] >> (7 - (i & 7))) & 1;
  if constexpr (kDepth == 4) return (i & 1) ? (row[i >> 1] & 0x0F) : (row[i >> 1] >> 4);
  return row[i];
}

// 1-bit rows are cleared before writing; 4-bit even pixels clear their low nibble.
template <int kDepth>
inline void WritePixel(uint8_t* row, int32_t i, uint8_t value) {
  if constexpr (kDepth == 1) {
    if (value) row[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
  } else if constexpr (kDepth == 4) {
    if (i & 1)
      row[i >> 1] |= value;
    else
      row[i >> 1] = static_cast<uint8_t>(value << 4);
  } else {
    row[i] = value;
  }
}

// The 16.16 stepper: each source pixel covers the integer advance its step
// causes; when shrinking, the pixels up to the next advance are not shown.
template <int kDepth>
void StepPacked(const uint8_t* src, int32_t sw, uint8_t* out, int32_t dw) {
  const uint64_t step = (static_cast<uint64_t>(dw) * 65536 + static_cast<uint64_t>(sw) - 1) / static_cast<uint64_t>(sw);
  uint64_t a = 0;
  int32_t written = 0;
  int32_t i = 0;
  uint8_t value = 0;
  while (i < sw && written < dw) {
    const uint64_t before = a >> 16;
    a += step;
    value = ReadPixel<kDepth>(src, i);
    const uint64_t advance = (a >> 16) - before;
    for (uint64_t times = std::max<uint64_t>(advance, 1); times > 0 && written < dw; --times)
      WritePixel<kDepth>(out, written++, value);
    ++i;
    if (advance == 0) {
      while (i < sw) {
        a += step;
        ++i;
        if ((a >> 16) != before) break;
      }
    }
  }
  // The stepper always fills the row; this only guards the arithmetic.
  while (written < dw) WritePixel<kDepth>(out, written++, value);
}

}  // namespace

GRowConverterStage::GRowConverterStage(const GRect& destination) : GRectStage(destination) {}

int32_t GRowConverterStage::Init() {
  ready_ = 0;
  if (!source_) return 0;
  const GRect from = source_->Bounds();
  sw_ = Extent(from.left, from.right);
  sh_ = Extent(from.top, from.bottom);
  dw_ = Extent(rect_.left, rect_.right);
  dh_ = Extent(rect_.top, rect_.bottom);
  if (sw_ == 0 || sh_ == 0 || dw_ == 0 || dh_ == 0) return 0;

  widthsDiffer_ = sw_ != dw_;
  heightsDiffer_ = sh_ != dh_;
  shrinkH_ = sw_ > dw_;
  shrinkV_ = sh_ > dh_;
  vAccumulator_ = shrinkV_ ? sh_ : 0;
  outputRow_ = 0;
  carry_ = 0;
  stepPending_ = 0;

  depth_ = source_->BitsPerPixel();
  sourceBufferSize_ = source_->BufferSize();
  // Never shorter than a source row, whatever the source reports: the
  // steppers read sw pixels from it.
  kept_.assign(std::max(sourceBufferSize_, RowBytes(depth_, sw_)), 0);
  keptLength_ = 0;
  keptRows_ = 1;
  ready_ = 1;
  return 1;
}

uint32_t GRowConverterStage::BufferSize() const {
  if (!ready_) return GRasterStage::BufferSize();
  uint32_t size = RowBytes(depth_, dw_);
  if (!widthsDiffer_ && source_) size = std::max(size, source_->BufferSize());
  return size;
}

void GRowConverterStage::SkipSource(int64_t count) {
  while (count > 0) {
    const int64_t chunk = std::min<int64_t>(count, std::numeric_limits<int16_t>::max());
    source_->SkipRows(static_cast<int16_t>(chunk));
    count -= chunk;
  }
}

uint32_t GRowConverterStage::VerticalStep() {
  if (shrinkV_) {
    // Every destination row takes the last source row of its group.
    const int64_t q = (sh_ - vAccumulator_ + dh_) / dh_;
    vAccumulator_ = q * dh_ - sh_ + vAccumulator_;
    SkipSource(q - 1);
    return 1;
  }
  const int64_t t = dh_ - vAccumulator_;
  vAccumulator_ = 0;
  int64_t n = t / sh_;
  const int64_t r = t % sh_;
  if (r != 0) {
    ++n;
    vAccumulator_ = sh_ - r;
  }
  return static_cast<uint32_t>(n);
}

int32_t GRowConverterStage::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                                       uint8_t& rows) {
  const uint32_t capacity = length;
  length = 0;
  if (!ready_ || !source_) return 0;
  if (capacity < BufferSize()) return 1;

  uint32_t n = 0;
  if (carry_ > 0) {
    // The rest of a row that covered more destination rows than one pull reports.
    n = carry_;
    length = EmitKeptRow(out, capacity);
  } else {
    if (kept_.size() < source_->BufferSize()) kept_.resize(source_->BufferSize(), 0);
    n = stepPending_ != 0 ? stepPending_ : (heightsDiffer_ ? VerticalStep() : 1);
    stepPending_ = 0;
    uint8_t* target = widthsDiffer_ ? kept_.data() : out;
    uint32_t pulled = widthsDiffer_ ? static_cast<uint32_t>(kept_.size()) : capacity;
    int16_t sourceY = 0;
    uint8_t sourceRepeat = 1;
    uint8_t sourceRows = 1;
    const int32_t result = source_->ProcessRow(target, sourceY, pulled, sourceRepeat, sourceRows);
    if (result != 0) {
      // The step is taken: the retry must not take it again.
      stepPending_ = n;
      return result;
    }
    if (pulled == 0) {
      // The source ran dry: its last row stands for the rest of the image.
      length = EmitKeptRow(out, capacity);
    } else {
      keptRows_ = sourceRows;
      if (widthsDiffer_) {
        keptLength_ = std::min<uint32_t>(pulled, static_cast<uint32_t>(kept_.size()));
        length = Resample(kept_.data(), keptLength_, out, capacity);
      } else {
        length = std::min(pulled, capacity);
        if (kept_.size() < length) kept_.resize(length, 0);
        std::memcpy(kept_.data(), out, length);
        keptLength_ = length;
      }
    }
  }
  rows = keptRows_;
  repeat = static_cast<uint8_t>(std::min(n, kMaxRepeat));
  carry_ = n - repeat;
  y = static_cast<int16_t>(outputRow_);
  outputRow_ += repeat;
  return 0;
}

uint32_t GRowConverterStage::EmitKeptRow(uint8_t* out, uint32_t capacity) const {
  // Before any row arrived the kept row is zeros of the source's row size.
  const uint32_t length = keptLength_ != 0 ? keptLength_ : std::min<uint32_t>(sourceBufferSize_, kept_.size());
  if (widthsDiffer_) return Resample(kept_.data(), length, out, capacity);
  const uint32_t copied = std::min(length, capacity);
  std::memcpy(out, kept_.data(), copied);
  return copied;
}

void GRowConverterStage::SkipRows(int16_t count) {
  if (count <= 0 || !ready_ || !source_) return;
  int64_t n = count;
  outputRow_ += count;
  const int64_t fromCarry = std::min<int64_t>(carry_, n);
  carry_ -= static_cast<uint32_t>(fromCarry);
  n -= fromCarry;
  if (n > 0 && stepPending_ != 0) {
    // A step whose source row was never delivered.
    if (n < stepPending_) {
      stepPending_ -= static_cast<uint32_t>(n);
      return;
    }
    n -= stepPending_;
    stepPending_ = 0;
    SkipSource(1);
  }
  if (n == 0) return;
  if (!heightsDiffer_) {
    SkipSource(n);
  } else if (shrinkV_) {
    const int64_t q = (int64_t{sh_} * n - vAccumulator_ + dh_) / dh_;
    vAccumulator_ = int64_t{dh_} * q - int64_t{sh_} * n + vAccumulator_;
    SkipSource(q);
  } else {
    const int64_t s = int64_t{sh_} * n + vAccumulator_;
    SkipSource(s / dh_);
    vAccumulator_ = s % dh_;
  }
}

uint32_t GRowConverterStage::Resample(const uint8_t* src, uint32_t srcLength, uint8_t* out,
                                      uint32_t capacity) const {
  switch (depth_) {
    case 24:
      return ResampleTrueColour(src, out);
    case 1:
    case 4:
    case 8:
      return ResamplePacked(src, out, capacity);
    default: {
      // Depths without a stepper pass unconverted, cut to the row size.
      const uint32_t copied = std::min({srcLength, capacity, RowBytes(depth_, dw_)});
      std::memcpy(out, src, copied);
      return copied;
    }
  }
}

uint32_t GRowConverterStage::ResampleTrueColour(const uint8_t* src, uint8_t* out) const {
  int32_t s = 0;
  int64_t a = sw_;
  int32_t written = 0;
  while (written < dw_) {
    const uint8_t* pixel = src + 3 * static_cast<size_t>(s);
    int64_t cover = 0;
    if (shrinkH_) {
      while (a <= sw_) {
        ++s;
        a += dw_;
      }
      a -= sw_;
      cover = 1;
    } else {
      const int32_t start = s;
      do {
        if (a >= dw_) {
          ++s;
          a -= dw_;
        }
        a += sw_;
        ++cover;
      } while (s == start);
    }
    for (; cover > 0 && written < dw_; --cover, ++written) std::memcpy(out + 3 * static_cast<size_t>(written), pixel, 3);
    s = std::min(s, sw_ - 1);
  }
  return 3 * static_cast<uint32_t>(dw_);
}

uint32_t GRowConverterStage::ResamplePacked(const uint8_t* src, uint8_t* out, uint32_t capacity) const {
  const uint32_t bytes = RowBytes(depth_, dw_);
  if (depth_ == 1) {
    std::memset(out, 0, std::min(bytes, capacity));
    StepPacked<1>(src, sw_, out, dw_);
  } else if (depth_ == 4) {
    StepPacked<4>(src, sw_, out, dw_);
  } else {
    StepPacked<8>(src, sw_, out, dw_);
  }
  return bytes;
}
