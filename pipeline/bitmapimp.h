// The shared body of bitmaps: pixel data with geometry, layout and palette.
//
// Bodies come from two kinds of outside data: application bitmaps handed in by
// the engine (possibly run-length coded) and object streams restored from
// spool files. Both are distrusted the same way: run-length data are decoded
// at construction by a decoder that clips everything to the decoded buffer,
// restored geometry must agree with the recomputed row size and stride and
// with the data present, and every row read checks that the row lies inside
// the data. Reading a row of LZW-held data answers nothing: those bodies are
// expanded first (GBitmap::Expand).
//
// The body's holders are GBitmap handles, counted by the component's 32-bit
// atomic reference count, which cannot wrap the way a 16-bit count would.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/gray.h"
#include "core/palette.h"
#include "pipeline/geometry.h"

// What a bitmap is built from. With `ownsData` the body takes `data`, which
// must then come from new uint8_t[]; otherwise the body borrows it.
struct GBitmapDescription {
  int32_t ownsData = 0;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  uint8_t rowAlignment = 4;
  GRect bounds;
  uint8_t bitsPerPixel = 8;
  uint8_t planes = 1;
  int32_t rgbOrder = 0;
  int32_t compression = 0;
  // Taken by the body (null allowed).
  GPaletteTable* palette = nullptr;
  int32_t bottomUp = 0;
  int32_t mirror = 0;
  int32_t bitFields = 0;
  std::array<uint32_t, 3> masks{};
  uint16_t segmentIncrement = 0;
  uint16_t rowsPerSegment = 0;
  int32_t reserved = 0;
};

class GBitmapImp : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GBitmapImp, MPersistentComponent, 552)

 public:
  static constexpr int32_t kVersion = 2;
  static constexpr int32_t kUncompressed = 0;
  static constexpr int32_t kRunLength4 = 1;
  static constexpr int32_t kRunLength8 = 2;
  // Any other non-zero kind: LZW codes behind a 32-bit expanded length.
  static constexpr int32_t kLzw = 3;
  // Decoded and expanded buffers larger than this are refused.
  static constexpr uint64_t kMaxDecodedBytes = 256u << 20;

  // Kinds of GetSpan: 0, 1 and 4 ask 24-bit images for gray bytes; 3 swaps
  // the colour order (once more when the data are stored red first).
  static constexpr int32_t kSpanSwap = 3;

  struct Channel {
    uint32_t mask = 0;
    uint8_t shift = 0;
    uint8_t count = 0;
    friend bool operator==(const Channel&, const Channel&) = default;
  };

  GBitmapImp() = default;
  explicit GBitmapImp(const GBitmapDescription& description);
  // Duplicates the data into an owned buffer and clones the palette.
  GBitmapImp(const GBitmapImp& other);
  GBitmapImp& operator=(const GBitmapImp& other);
  ~GBitmapImp() override;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Every stored field but the ownership and the cached length, the palettes
  // (absent on both sides or equal) and the data bytes.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Writes pixels x0 .. x1 - 1 of `row` (counted from the top of the image)
  // into `out` and answers the bytes delivered; 0 when the columns, the row,
  // the layout or the data do not allow it, or `out` is too short.
  uint32_t GetSpan(std::span<uint8_t> out, uint32_t x0, uint32_t x1, uint32_t row, int32_t kind) const;
  // The bytes GetSpan delivers for those columns and that kind.
  uint32_t SpanLength(uint32_t x0, uint32_t x1, int32_t kind) const;

  // 4 for 1 bit in 3 planes; 24 for 16 and 32 bits; else bits × planes.
  uint32_t GetBitsPerPixel() const;
  uint32_t GetRowBytes(uint32_t x0, uint32_t x1) const;
  uint32_t GetEffectiveLength();
  // Copies borrowed data into an owned buffer; 0 when it cannot be had.
  int OwnData();
  void SetPalette(GPaletteTable* palette) { palette_ = palette; }
  void SetGrayFunction(GGrayFunction function, const GGrayState* state);

  const GRect& GetBounds() const { return bounds_; }
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  uint32_t GetDataLength() const { return dataLength_; }
  const uint8_t* GetData() const { return data_; }
  bool OwnsData() const { return ownsData_ != 0; }
  uint8_t GetStoredBitsPerPixel() const { return bitsPerPixel_; }
  uint8_t GetPlanes() const { return planes_; }
  int32_t GetCompression() const { return compression_; }
  int32_t GetRGBOrder() const { return rgbOrder_; }
  bool IsBottomUp() const { return bottomUp_ != 0; }
  bool IsMirrored() const { return mirror_ != 0; }
  uint8_t GetRowAlignment() const { return rowAlignment_; }
  uint16_t GetRowsPerSegment() const { return rowsPerSegment_; }
  uint16_t GetSegmentIncrement() const { return segmentIncrement_; }
  bool IsSegmented() const { return rowsPerSegment_ != 0; }
  int32_t GetReservedValue() const { return reserved_; }
  uint32_t GetRowStride() const { return rowStride_; }
  uint32_t GetStoredRowBytes() const { return rowBytes_; }
  bool HasBitFields() const { return bitFields_ != 0; }
  const Channel& GetChannel(int index) const { return channels_[index]; }
  GPaletteTable* GetPalette() const { return palette_.As<GPaletteTable>(); }

  // A body over the expanded pixels of LZW-held data (kind 0, same geometry
  // and palette), or null when they do not expand.
  GBitmapImp* Expand() const;

  // Row size and stride for a depth, width and alignment (alignment 0 counts
  // as 1).
  static uint32_t RowBytesFor(uint32_t bitsPerPixel, uint32_t width);
  static uint32_t StrideFor(uint32_t rowBytes, uint8_t alignment);

 private:
  void ComputeLayout();
  void ComputeChannels();
  void DecodeRunLengthData();
  void TakeData(const uint8_t* data, uint32_t length, bool owns);
  void FreeData();
  // Offset of the first plane of stored row `row`, or false when that row's
  // pixels are not inside the data.
  bool RowOffset(uint32_t row, uint64_t& offset) const;
  // Whether the depth and plane count form a layout that rows can be read in.
  bool ReadableLayout() const;
  // Calls `fn` with the inline operation of the gray method, chosen once a row.
  template <class Fn>
  void WithGrayOp(Fn&& fn) const;
  void ConvertRow(const uint8_t* source, uint8_t* out, uint32_t x0, uint32_t x1, bool gray, bool swap) const;
  // Pixels of kStride bytes whose first three are colour bytes (red at byte 0
  // when `redFirst`, else at byte 2): gray, or the three bytes, reversed or not.
  template <size_t kStride>
  void ConvertTriples(const uint8_t* pixels, uint8_t* out, size_t n, bool gray, bool reverse, bool redFirst) const;
  // 16- and 32-bit pixels through their channel masks.
  void ConvertChannels(const uint8_t* source, uint8_t* out, uint32_t x0, size_t n, bool gray, bool swap) const;
  void Mirror(uint8_t* out, uint32_t pixels, uint32_t bitsPerOutputPixel) const;
  // Whether the restored fields describe data that rows can be read from.
  bool ConsistentAfterRestore() const;

  int32_t ownsData_ = 1;
  uint32_t dataLength_ = 0;
  GRect bounds_;
  uint8_t bitsPerPixel_ = 0;
  uint8_t planes_ = 1;
  int32_t compression_ = kUncompressed;
  int32_t rgbOrder_ = 0;
  int32_t bottomUp_ = 0;
  const uint8_t* data_ = nullptr;
  std::unique_ptr<uint8_t[]> owned_;
  uint8_t rowAlignment_ = 1;
  GCountedRef palette_;
  uint16_t rowsPerSegment_ = 0;
  int32_t reserved_ = 0;
  uint16_t segmentIncrement_ = 0;
  uint32_t effectiveLength_ = 0;
  int32_t effectiveCached_ = 0;
  uint32_t rowBytes_ = 0;
  uint32_t rowStride_ = 0;
  int32_t bitFields_ = 0;
  std::array<Channel, 3> channels_{};
  int32_t mirror_ = 0;
  GGrayFunction gray_ = nullptr;
  const GGrayState* grayState_ = nullptr;
};
