// What the printer's graphics state holds of the values a generator sets with
// one operator each (colour space, pen and brush colours, line width, dash,
// cap, join, miter limit, fill and clip modes, raster operation, transfer
// modes), so that a value already in force is not written again.
//
// Each setter writes its operator only when the value differs from the one
// last written, or when that value is unknown. Everything is unknown after
// Forget, which the generator calls wherever the printer's state may differ
// from what was written here: a new page (BeginPage resets the state), a new
// page transform, and data that reaches the printer past this record
// (pass-through and raw PCL XL). Operators written past these setters
// (images, which set their own colour space with a palette; raster patterns,
// which a pattern source names by id) forget the values they change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdl/pclxl/xlstream.h"

class XLGraphicState {
 public:
  void Forget();
  void ForgetColorSpace() { colorSpace_ = kUnknown; }
  void ForgetSources() { pen_ = {}, brush_ = {}; }

  void SetColorSpace(XLStream* s, uint8_t space);
  void SetPenWidth(XLStream* s, uint16_t width);
  void SetLineDashSolid(XLStream* s);
  void SetLineDash(XLStream* s, const uint16_t* dashes, size_t count, uint16_t offset);
  void SetLineCap(XLStream* s, uint8_t cap);
  void SetLineJoin(XLStream* s, uint8_t join);
  void SetMiterLimit(XLStream* s, uint16_t limit);
  void SetFillMode(XLStream* s, uint8_t mode);
  void SetClipMode(XLStream* s, uint8_t mode);
  void SetROP(XLStream* s, uint8_t rop);
  void SetPatternTxMode(XLStream* s, uint8_t mode);
  void SetSourceTxMode(XLStream* s, uint8_t mode);

  // Colour sources: the colour space (gray or RGB) and the level(s), the
  // space written only when a source is and it differs. Null sources are
  // cached alike; a pattern source is always written (its pattern may have
  // been defined anew), and leaves the source unknown.
  void SetPenGray(XLStream* s, uint8_t space, uint8_t gray);
  void SetPenRGB(XLStream* s, uint8_t space, uint8_t red, uint8_t green, uint8_t blue);
  void SetPenNull(XLStream* s);
  void SetPenPattern(XLStream* s, int16_t patternId);
  void SetBrushGray(XLStream* s, uint8_t space, uint8_t gray);
  void SetBrushRGB(XLStream* s, uint8_t space, uint8_t red, uint8_t green, uint8_t blue);
  void SetBrushNull(XLStream* s);
  void SetBrushPattern(XLStream* s, int16_t patternId);

 private:
  static constexpr int32_t kUnknown = -1;
  struct Source {
    enum Kind : uint8_t { kUnknownSource, kNull, kGray, kRGB } kind = kUnknownSource;
    std::array<uint8_t, 3> levels{};
    bool operator==(const Source&) const = default;
  };
  // Writes `write` unless `held` already holds `value`, then holds it.
  template <typename Write>
  void Update(int32_t& held, int32_t value, Write write);
  bool SetSource(Source& held, Source wanted, XLStream* s, uint8_t space);

  int32_t colorSpace_ = kUnknown;
  int32_t penWidth_ = kUnknown;
  int32_t lineCap_ = kUnknown;
  int32_t lineJoin_ = kUnknown;
  int32_t miterLimit_ = kUnknown;
  int32_t fillMode_ = kUnknown;
  int32_t clipMode_ = kUnknown;
  int32_t rop_ = kUnknown;
  int32_t patternTxMode_ = kUnknown;
  int32_t sourceTxMode_ = kUnknown;
  bool dashKnown_ = false;
  std::vector<uint16_t> dashes_;  // empty: solid
  uint16_t dashOffset_ = 0;
  Source pen_;
  Source brush_;
};
