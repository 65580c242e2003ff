/*
 * Stands between a PCL XL generator and the operator writers, so that a repeated setting costs no
 * bytes. Settings that are one number go through Update, which compares, writes and then holds the
 * new value; the dash keeps an array and an offset instead. Pen and brush colours go through
 * SetSource, which may write a colour space first, so both share one colour space record. The
 * record describes one printer state and has to be forgotten when that state is lost.
 */
#include "pdl/pclxl/xlgraphicstate.h"

#include <algorithm>

#include "pdl/pclxl/xloperators.h"

// A default-constructed object holds unknown values throughout, so one assignment resets the whole
// record; a new field is covered if its default means unknown.
void XLGraphicState::Forget() { *this = XLGraphicState(); }

// Callers pass unsigned 8- or 16-bit values, which widen to 0 or more, so kUnknown (-1) matches
// none of them: after Forget even a width of 65535 is written.
template <typename Write>
void XLGraphicState::Update(int32_t& held, int32_t value, Write write) {
  if (held == value) return;
  write();
  held = value;
}

void XLGraphicState::SetColorSpace(XLStream* s, uint8_t space) {
  Update(colorSpace_, space, [&] { XLWriteSetColorSpace(s, space); });
}

void XLGraphicState::SetPenWidth(XLStream* s, uint16_t width) {
  Update(penWidth_, width, [&] { XLWriteSetPenWidthUInt16(s, width); });
}

// An empty dashes_ means solid only while dashKnown_ is true. After Forget the array is empty too,
// and the flag is what forces the write.
void XLGraphicState::SetLineDashSolid(XLStream* s) {
  if (dashKnown_ && dashes_.empty()) return;
  XLWriteSetLineDashSolid(s);
  dashKnown_ = true;
  dashes_.clear();
  dashOffset_ = 0;
}

void XLGraphicState::SetLineDash(XLStream* s, const uint16_t* dashes, size_t count, uint16_t offset) {
  if (count == 0) return SetLineDashSolid(s);
  // The four-iterator std::equal compares lengths as well, so {4, 2} does not match a held {4, 2,
  // 1}.
  if (dashKnown_ && offset == dashOffset_ && std::equal(dashes, dashes + count, dashes_.begin(), dashes_.end())) return;
  XLWriteSetLineDash(s, dashes, count, offset);
  dashKnown_ = true;
  dashes_.assign(dashes, dashes + count);
  dashOffset_ = offset;
}

void XLGraphicState::SetLineCap(XLStream* s, uint8_t cap) {
  Update(lineCap_, cap, [&] { XLWriteSetLineCap(s, cap); });
}

void XLGraphicState::SetLineJoin(XLStream* s, uint8_t join) {
  Update(lineJoin_, join, [&] { XLWriteSetLineJoin(s, join); });
}

void XLGraphicState::SetMiterLimit(XLStream* s, uint16_t limit) {
  Update(miterLimit_, limit, [&] { XLWriteSetMiterLimitUInt16(s, limit); });
}

void XLGraphicState::SetFillMode(XLStream* s, uint8_t mode) {
  Update(fillMode_, mode, [&] { XLWriteSetFillMode(s, mode); });
}

void XLGraphicState::SetClipMode(XLStream* s, uint8_t mode) {
  Update(clipMode_, mode, [&] { XLWriteSetClipMode(s, mode); });
}

void XLGraphicState::SetROP(XLStream* s, uint8_t rop) {
  Update(rop_, rop, [&] { XLWriteSetROP(s, rop); });
}

void XLGraphicState::SetPatternTxMode(XLStream* s, uint8_t mode) {
  Update(patternTxMode_, mode, [&] { XLWriteSetPatternTxMode(s, mode); });
}

void XLGraphicState::SetSourceTxMode(XLStream* s, uint8_t mode) {
  Update(sourceTxMode_, mode, [&] { XLWriteSetSourceTxMode(s, mode); });
}

// ---- sources ------------------------------------------------------------------------

// The source as the printer holds it is the levels read in the colour space of
// the moment: the space goes first when the source is written.
bool XLGraphicState::SetSource(Source& held, Source wanted, XLStream* s, uint8_t space) {
  // Kind and levels are compared, not space, so a repeated source returns before SetColorSpace is
  // reached. True tells the caller to write the source operator.
  if (held == wanted) return false;
  if (wanted.kind == Source::kGray || wanted.kind == Source::kRGB) SetColorSpace(s, space);
  held = wanted;
  return true;
}

void XLGraphicState::SetPenGray(XLStream* s, uint8_t space, uint8_t gray) {
  if (SetSource(pen_, {Source::kGray, {gray, 0, 0}}, s, space)) XLWriteSetPenSourceGray(s, gray);
}

void XLGraphicState::SetPenRGB(XLStream* s, uint8_t space, uint8_t red, uint8_t green, uint8_t blue) {
  if (SetSource(pen_, {Source::kRGB, {red, green, blue}}, s, space)) XLWriteSetPenSourceRGB(s, red, green, blue);
}

void XLGraphicState::SetPenNull(XLStream* s) {
  if (SetSource(pen_, {Source::kNull, {}}, s, 0)) XLWriteSetPenSourceNull(s);
}

void XLGraphicState::SetPenPattern(XLStream* s, int16_t patternId) {
  XLWriteSetPenSourcePattern(s, patternId);
  pen_ = {};
}

void XLGraphicState::SetBrushGray(XLStream* s, uint8_t space, uint8_t gray) {
  if (SetSource(brush_, {Source::kGray, {gray, 0, 0}}, s, space)) XLWriteSetBrushSourceGray(s, gray);
}

void XLGraphicState::SetBrushRGB(XLStream* s, uint8_t space, uint8_t red, uint8_t green, uint8_t blue) {
  if (SetSource(brush_, {Source::kRGB, {red, green, blue}}, s, space)) XLWriteSetBrushSourceRGB(s, red, green, blue);
}

void XLGraphicState::SetBrushNull(XLStream* s) {
  if (SetSource(brush_, {Source::kNull, {}}, s, 0)) XLWriteSetBrushSourceNull(s);
}

void XLGraphicState::SetBrushPattern(XLStream* s, int16_t patternId) {
  XLWriteSetBrushSourcePattern(s, patternId);
  brush_ = {};
}
