// The image that raster graphics and raster paints carry: a small handle on a
// shared body (GBitmapImp). Copies of a command share one body; the body goes
// with its last handle.
#pragma once

#include <cstdint>
#include <span>

#include "pipeline/bitmapimp.h"

class GBitmap : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GBitmap, MPersistentComponent, 551)

 public:
  static constexpr int32_t kVersion = 1;
  // ReduceToPalette leaves images of this many pixels or more alone: its
  // colour search is linear.
  static constexpr uint32_t kMaxReducedPixels = 32768;
  static constexpr uint32_t kMaxPaletteColours = 256;

  GBitmap() = default;
  explicit GBitmap(const GBitmapDescription& description);
  // Holds the body (null: an empty handle).
  explicit GBitmap(GBitmapImp* body);
  GBitmap(const GBitmap& other) = default;
  GBitmap& operator=(const GBitmap& other) = default;
  ~GBitmap() override;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // The same body, or equal bodies; two empty handles are equal.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  bool IsEmpty() const { return !body_; }
  GBitmapImp* GetBody() const { return body_.As<GBitmapImp>(); }

  GRect GetBounds() const;
  uint32_t GetDataLength() const;
  const uint8_t* GetData() const;
  uint32_t GetBitsPerPixel() const;
  uint32_t GetRowBytes(uint32_t x0, uint32_t x1) const;
  GPaletteTable* GetPalette() const;
  // Takes the palette; the old one goes.
  void SetPalette(GPaletteTable* palette);
  int32_t GetCompression() const;
  bool IsCompressed() const { return GetCompression() != 0; }
  uint32_t GetEffectiveLength();
  // Copies borrowed pixels into the body; 0 when the copy cannot be had.
  int OwnData();
  void SetGrayFunction(GGrayFunction function, const GGrayState* state = nullptr);
  uint8_t GetRowAlignment() const;
  uint16_t GetRowsPerSegment() const;
  int32_t GetReservedValue() const;
  uint16_t GetSegmentIncrement() const;
  bool IsSegmented() const;
  bool IsBottomUp() const;
  bool IsMirrored() const;

  // Row reading; see GBitmapImp::GetSpan. 0 for an empty handle.
  uint32_t GetSpan(std::span<uint8_t> out, uint32_t x0, uint32_t x1, uint32_t row, int32_t kind) const;

  // A small 24-bit image of at most 256 colours as an 8-bit indexed image,
  // and an indexed image of at most two colours as a 1-bit image; any other
  // image answers a handle on the same body.
  GBitmap ReduceToPalette() const;

  // For a body holding LZW data: answers 1 and puts a handle on the expanded
  // pixels into `result`. Otherwise, or when the data do not expand, answers
  // 0 and `result` shares this body.
  int Expand(GBitmap& result) const;

 private:
  GCountedRef body_;
};

// A spooled page's LZW-held pixels expanded into `out`, as the writers read
// them; false when they do not expand, or not to the image's rows.
bool ExpandSpooled(const GBitmap& held, GBitmap& out);
