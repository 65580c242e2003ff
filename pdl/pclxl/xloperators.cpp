// Operator writers. Coordinate forms differ only in the value type, so they
// are stamped out by macros over typed XY/Box helpers; the attribute order of
// every operator is visible in one line each.
#include "pdl/pclxl/xloperators.h"

#include <type_traits>

namespace {

// An operand goes out as its value first, then the attribute id that names it, and the operator
// comes after its attributes. The writers below call these helpers in that order, so their lines
// read in the order of the bytes.
void Attr(XLStream* s, uint16_t id) { XLWriteAttribute(s, id); }
void Op(XLStream* s, uint16_t code) { XLWriteOperator(s, code); }

// The helper's name fixes the width of the value in the stream, and a wider argument is converted
// silently: 300 passed here would be written as 44.
void UByteAttr(XLStream* s, uint8_t v, uint16_t id) {
  XLWriteUByte(s, v);
  Attr(s, id);
}
void UInt16Attr(XLStream* s, uint16_t v, uint16_t id) {
  XLWriteUInt16(s, v);
  Attr(s, id);
}
void UInt32Attr(XLStream* s, uint32_t v, uint16_t id) {
  XLWriteUInt32(s, v);
  Attr(s, id);
}
void SInt16Attr(XLStream* s, int16_t v, uint16_t id) {
  XLWriteSInt16(s, v);
  Attr(s, id);
}
void Real32Attr(XLStream* s, GReal v, uint16_t id) {
  XLWriteReal32(s, v);
  Attr(s, id);
}
void TextAttr(XLStream* s, std::string_view text, uint16_t id) {
  XLWriteUByteArray(s, text);
  Attr(s, id);
}
void BytesAttr(XLStream* s, const uint8_t* data, size_t count, uint16_t id) {
  XLWriteUByteArray(s, data, count);
  Attr(s, id);
}

// The argument type chooses the tag, which lets the templates below hand their T straight through
// without a switch on the form.
void XY(XLStream* s, int16_t x, int16_t y) { XLWriteSInt16XY(s, x, y); }
void XY(XLStream* s, uint16_t x, uint16_t y) { XLWriteUInt16XY(s, x, y); }
void XY(XLStream* s, int32_t x, int32_t y) { XLWriteSInt32XY(s, x, y); }
void XY(XLStream* s, uint32_t x, uint32_t y) { XLWriteUInt32XY(s, x, y); }
void XY(XLStream* s, GReal x, GReal y) { XLWriteReal32XY(s, x, y); }
// Box has no uint32 form, unlike XY, so BoxAttr can be used with int16_t, uint16_t, int32_t and
// GReal corners.
void Box(XLStream* s, int16_t a, int16_t b, int16_t c, int16_t d) { XLWriteSInt16Box(s, a, b, c, d); }
void Box(XLStream* s, uint16_t a, uint16_t b, uint16_t c, uint16_t d) { XLWriteUInt16Box(s, a, b, c, d); }
void Box(XLStream* s, int32_t a, int32_t b, int32_t c, int32_t d) { XLWriteSInt32Box(s, a, b, c, d); }
void Box(XLStream* s, GReal a, GReal b, GReal c, GReal d) { XLWriteReal32Box(s, a, b, c, d); }

// One T is deduced from both coordinates, so a signed x with an unsigned y fails to compile
// instead of taking a tag that suits one of them.
template <class T>
void XYAttr(XLStream* s, T x, T y, uint16_t id) {
  XY(s, x, y);
  Attr(s, id);
}
template <class T>
void BoxAttr(XLStream* s, T x1, T y1, T x2, T y2) {
  Box(s, x1, y1, x2, y2);
  Attr(s, kXLAttrBoundingBox);
}

// The vendor writers call this before their other values, so the extension id is the first
// attribute of a vendor operator.
void VendorId(XLStream* s, uint32_t id) { UInt32Attr(s, id, kXLAttrVUExtension); }

// The bytes of one short operator with its attributes, assembled on the
// stack so that the common case is one bounds check and one copy
// (XLAppendWhole); where the buffer lacks room the value-by-value writers
// above run instead. The operator codes and attribute ids given here are
// the constants of xloperators.h, all admitted by the validity table.
class Piece {
 public:
  // A value is one tag byte and its data: UByte takes 2 bytes, UInt16 and SInt16 take 3, XY 5 and
  // Box 9. With 2 for an attribute and 1 for the operator, a box operator comes to 9 + 2 + 1 = 12.
  Piece& UByte(uint8_t v) { return Put(kXLTagUByte).Put(v); }
  Piece& UInt16(uint16_t v) { return Put(kXLTagUInt16).Put16(v); }
  // The cast to unsigned keeps the bits of a negative value: -2 becomes 0xFFFE and is stored as FE
  // FF.
  Piece& SInt16(int16_t v) { return Put(kXLTagSInt16).Put16(static_cast<uint16_t>(v)); }
  Piece& XY(int16_t x, int16_t y) {
    return Put(kXLTagSInt16XY).Put16(static_cast<uint16_t>(x)).Put16(static_cast<uint16_t>(y));
  }
  Piece& XY(uint16_t x, uint16_t y) { return Put(kXLTagUInt16XY).Put16(x).Put16(y); }
  Piece& Box(int16_t a, int16_t b, int16_t c, int16_t d) {
    return Put(kXLTagSInt16Box)
        .Put16(static_cast<uint16_t>(a))
        .Put16(static_cast<uint16_t>(b))
        .Put16(static_cast<uint16_t>(c))
        .Put16(static_cast<uint16_t>(d));
  }
  Piece& Box(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return Put(kXLTagUInt16Box).Put16(a).Put16(b).Put16(c).Put16(d);
  }
  // Three bytes, counted by a ubyte: the colour of a source.
  Piece& Bytes3(uint8_t a, uint8_t b, uint8_t c) {
    // An array is its tag, a tagged count and then the elements, so the colour takes 1 + 2 + 3 = 6
    // bytes.
    return Put(kXLTagUByteArray).Put(kXLTagUByte).Put(3).Put(a).Put(b).Put(c);
  }
  // The id is narrowed to one byte, so a chain needs an id below 256. XLWriteAttribute is not
  // called on this route.
  Piece& Attr(uint16_t id) { return Put(kXLTagAttribute).Put(static_cast<uint8_t>(id)); }
  Piece& Op(uint16_t code) { return Put(static_cast<uint8_t>(code)); }
  // A false return has to mean that nothing was appended. The callers then write the operator
  // again from its first value, and a partial append would leave stray bytes in front of it.
  bool AppendTo(XLStream* s) const { return XLAppendWhole(s, bytes_, size_); }

 private:
  // Put does not check the bound, so a chain has to fit the 24 bytes of bytes_. Add up a new chain
  // before writing it; the longest one in use is that of ClipRectangle, with 16 bytes.
  Piece& Put(uint8_t v) {
    bytes_[size_++] = v;
    return *this;
  }
  // Low byte first: 0x1234 is stored as 34 12.
  Piece& Put16(uint16_t v) { return Put(static_cast<uint8_t>(v)).Put(static_cast<uint8_t>(v >> 8)); }

  uint8_t bytes_[24];
  int32_t size_ = 0;
};

// The common operator shapes, whole where the buffer has room.
void OpWhole(XLStream* s, uint16_t op) {
  if (!Piece().Op(op).AppendTo(s)) Op(s, op);
}
// The room left in the buffer decides which route runs, not the caller, so the chain and the lines
// after it must describe the same operator. A change to one needs the same change in the other,
// here and in the helpers that follow.
void UByteOp(XLStream* s, uint8_t v, uint16_t id, uint16_t op) {
  if (Piece().UByte(v).Attr(id).Op(op).AppendTo(s)) return;
  UByteAttr(s, v, id);
  Op(s, op);
}
void UInt16Op(XLStream* s, uint16_t v, uint16_t id, uint16_t op) {
  if (Piece().UInt16(v).Attr(id).Op(op).AppendTo(s)) return;
  UInt16Attr(s, v, id);
  Op(s, op);
}
void SInt16Op(XLStream* s, int16_t v, uint16_t id, uint16_t op) {
  if (Piece().SInt16(v).Attr(id).Op(op).AppendTo(s)) return;
  SInt16Attr(s, v, id);
  Op(s, op);
}
// Points and boxes of 16-bit forms go whole; the others value by value.
template <class T>
void XYOp(XLStream* s, T x, T y, uint16_t id, uint16_t op) {
  // The test is made at compile time so that Piece::XY is not instantiated for the wider types; a
  // pair of int32_t would be ambiguous between its int16_t and uint16_t overloads.
  if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t>) {
    if (Piece().XY(x, y).Attr(id).Op(op).AppendTo(s)) return;
  }
  XYAttr(s, x, y, id);
  Op(s, op);
}
template <class T>
void BoxOp(XLStream* s, T a, T b, T c, T d, uint16_t op) {
  if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t>) {
    if (Piece().Box(a, b, c, d).Attr(kXLAttrBoundingBox).Op(op).AppendTo(s)) return;
  }
  BoxAttr(s, a, b, c, d);
  Op(s, op);
}

// A spacing array as ubyte_array when every value fits a byte, else sint16.
void SpacingAttr(XLStream* s, const int16_t* values, size_t count, uint16_t id, bool forceWide) {
  bool small = !forceWide;
  // The scan stops at the first value outside 0 to 255: {12, 255} stays in bytes, while {12, -1}
  // and {12, 256} go out as sint16. With a count of 0 the loop does not run and the byte form is
  // used.
  for (size_t i = 0; small && i < count; ++i) small = values[i] >= 0 && values[i] <= 255;
  // The language allows an int16_t to be read through a pointer to its unsigned counterpart, and
  // the values are known to be 0 to 255 here, so they read the same either way.
  if (small)
    XLWriteUByteArrayFromWords(s, reinterpret_cast<const uint16_t*>(values), count);
  else
    XLWriteSInt16Array(s, values, count);
  Attr(s, id);
}

// Completes a text operator whose code array the caller has just written; the TextData attribute
// has to follow that array directly. A null x or y leaves that axis out, and a pointer that is
// given must reach count values.
void TextTail(XLStream* s, size_t count, const int16_t* x, const int16_t* y, uint16_t op) {
  Attr(s, kXLAttrTextData);
  // With both axes present the two arrays go out as sint16 whatever they hold, so their element
  // types agree. A lone axis may still shrink to bytes.
  const bool both = x && y;
  if (x) SpacingAttr(s, x, count, kXLAttrXSpacingData, both);
  if (y) SpacingAttr(s, y, count, kXLAttrYSpacingData, both);
  Op(s, op);
}

// Values (a..l) by extension kind, in the order the printer expects them.
void VendorValuesByKind(XLStream* s, uint8_t kind, uint16_t a, uint16_t b, uint16_t c,
                        uint16_t d, uint32_t e, uint8_t f, GReal g, GReal h, uint16_t l) {
  // A lower kind sends more. Kind 5 sends nothing, 4 sends e, and 3 sends e, d, c, b, a. Kind 2
  // sends those, then f and l; kind 1 sends those, then f, h and g, without l. Arguments outside
  // the kind are ignored.
  if (kind < 5) UInt32Attr(s, e, kXLAttrVUAttr5);
  if (kind < 4) {
    UInt16Attr(s, d, kXLAttrVUAttr4);
    UInt16Attr(s, c, kXLAttrVUAttr3);
    UInt16Attr(s, b, kXLAttrVUAttr2);
    UInt16Attr(s, a, kXLAttrVUAttr1);
  }
  if (kind < 3) UByteAttr(s, f, kXLAttrVUAttr6);
  if (kind < 2) {
    Real32Attr(s, h, kXLAttrVUAttr8);
    Real32Attr(s, g, kXLAttrVUAttr7);
  }
  if (kind == 2) UInt16Attr(s, l, kXLAttrVUAttr9);
}

constexpr uint8_t kScanDataHeadByte = 3;
constexpr uint8_t kScanPairsBytes = 0;
constexpr uint8_t kScanPairsWords = 2;

// Writes the operator and the fixed part of its data. The pairs have to follow at once, because
// the announced length already covers them. In the data, second comes before first.
void ScanLineHead(XLStream* s, uint16_t first, uint16_t second, uint16_t pairCount,
                  uint8_t pairType, uint32_t pairBytes) {
  Op(s, kXLOpScanLineRel);
  // The 8 counts the bytes written below: 1 + 2 + 2 + 2 + 1. Three pairs of 4 bytes thus announce
  // 12 + 8 = 20. The product is formed in 32 bits, so 65535 pairs of 4 bytes give 262148 without
  // wrapping.
  XLWriteDataLength(s, uint32_t{pairCount} * pairBytes + 8);
  XLWriteRawByte(s, kScanDataHeadByte);
  XLWriteRawUInt16(s, second);
  XLWriteRawUInt16(s, first);
  XLWriteRawUInt16(s, pairCount);
  XLWriteRawByte(s, pairType);
}

}  // namespace

// XLWriteVendorUniqueByIndex picks an entry by position, so the order is part of its interface:
// the ids are not sorted, and an entry inserted in the middle would shift the later ones. The
// second number is the kind that VendorValuesByKind turns into a set of values. Index 13, for
// instance, has kind 2 and sends e, d, c, b, a, f and l.
const XLExtensionEntry PCLXLExtensionTable[kXLExtensionCount] = {
    {0x7176301B, 5}, {0x7176301C, 5}, {0x7176301D, 5}, {0x7176301E, 5},
    {0x71763001, 4}, {0x71763002, 4}, {0x71763003, 4}, {0x71763004, 4},
    {0x71763005, 4}, {0x71763006, 4}, {0x71763007, 4}, {0x71763008, 4},
    {0x71763009, 3}, {0x7176300A, 2}, {0x7176300B, 3}, {0x7176300C, 1},
    {0x7176300D, 2}, {0x7176300E, 1}, {0x7176300F, 1}, {0x71763010, 3},
    {0x71763011, 3}, {0x71763012, 3}, {0x71763013, 3}, {0x71763014, 3},
    {0x71763015, 3}, {0x71763016, 3}, {0x71763017, 3}, {0x71763018, 3},
    {0x71763019, 3}, {0x7176301A, 5},
};

// ---- session and pages ----------------------------------------------------------------

void XLWriteBeginSession(XLStream* s, uint16_t ux, uint16_t uy, uint8_t measure) {
  XYAttr(s, ux, uy, kXLAttrUnitsPerMeasure);
  UByteAttr(s, measure, kXLAttrMeasure);
  Op(s, kXLOpBeginSession);
}
// Adds the ErrorReport attribute; the shorter overload leaves it out of the operator instead of
// sending a default.
void XLWriteBeginSession(XLStream* s, uint16_t ux, uint16_t uy, uint8_t measure,
                         uint8_t errorReport) {
  XYAttr(s, ux, uy, kXLAttrUnitsPerMeasure);
  UByteAttr(s, measure, kXLAttrMeasure);
  UByteAttr(s, errorReport, kXLAttrErrorReport);
  Op(s, kXLOpBeginSession);
}
void XLWriteEndSession(XLStream* s) { Op(s, kXLOpEndSession); }

void XLWriteBeginPage(XLStream* s, uint8_t orientation, uint8_t mediaSize) {
  UByteAttr(s, orientation, kXLAttrOrientation);
  UByteAttr(s, mediaSize, kXLAttrMediaSize);
  Op(s, kXLOpBeginPage);
}
// The source is a further argument and not a default, so a caller that names no source gets an
// operator without that attribute.
void XLWriteBeginPage(XLStream* s, uint8_t orientation, uint8_t mediaSize, uint8_t source) {
  UByteAttr(s, orientation, kXLAttrOrientation);
  UByteAttr(s, mediaSize, kXLAttrMediaSize);
  UByteAttr(s, source, kXLAttrMediaSource);
  Op(s, kXLOpBeginPage);
}
// The type is written even when it is empty, whereas the XLPageSetup overload leaves an empty type
// out.
void XLWriteBeginPage(XLStream* s, uint8_t orientation, uint8_t mediaSize,
                      std::string_view mediaType, uint8_t source) {
  UByteAttr(s, orientation, kXLAttrOrientation);
  UByteAttr(s, mediaSize, kXLAttrMediaSize);
  TextAttr(s, mediaType, kXLAttrMediaType);
  UByteAttr(s, source, kXLAttrMediaSource);
  Op(s, kXLOpBeginPage);
}

namespace {
// The two numbers have no scale without their unit, so the pair and the unit are written together.
// They take the place of MediaSize, which the custom forms do not send.
void CustomSizeAttrs(XLStream* s, uint8_t orientation, uint16_t w, uint16_t h, uint8_t units) {
  UByteAttr(s, orientation, kXLAttrOrientation);
  XYAttr(s, w, h, kXLAttrCustomMediaSize);
  UByteAttr(s, units, kXLAttrCustomMediaSizeUnits);
}
}  // namespace

void XLWriteBeginPageCustom(XLStream* s, uint8_t orientation, uint16_t w, uint16_t h,
                            uint8_t units) {
  CustomSizeAttrs(s, orientation, w, h, units);
  Op(s, kXLOpBeginPage);
}
void XLWriteBeginPageCustom(XLStream* s, uint8_t orientation, uint16_t w, uint16_t h,
                            uint8_t units, uint8_t source) {
  CustomSizeAttrs(s, orientation, w, h, units);
  UByteAttr(s, source, kXLAttrMediaSource);
  Op(s, kXLOpBeginPage);
}
void XLWriteBeginPageCustom(XLStream* s, uint8_t orientation, uint16_t w, uint16_t h,
                            uint8_t units, std::string_view mediaType, uint8_t source) {
  CustomSizeAttrs(s, orientation, w, h, units);
  TextAttr(s, mediaType, kXLAttrMediaType);
  UByteAttr(s, source, kXLAttrMediaSource);
  Op(s, kXLOpBeginPage);
}

// Turns the fields that are set into attributes. A size name wins over a custom size, and with
// neither of them no size is sent; a sides value other than duplex or simplex adds nothing either.
void XLWriteBeginPage(XLStream* s, const XLPageSetup& p) {
  UByteAttr(s, p.orientation, kXLAttrOrientation);
  // Both cases send sidesValue; sides decides which attribute it goes under, so the value has to
  // be one that suits that attribute.
  if (p.sides == XLPageSetup::Sides::kDuplex) UByteAttr(s, p.sidesValue, kXLAttrDuplexPageMode);
  if (p.sides == XLPageSetup::Sides::kSimplex) UByteAttr(s, p.sidesValue, kXLAttrSimplexPageMode);
  if (p.hasMediaSource) UByteAttr(s, p.mediaSource, kXLAttrMediaSource);
  if (!p.mediaType.empty()) TextAttr(s, p.mediaType, kXLAttrMediaType);
  if (!p.mediaSizeName.empty()) {
    // The name goes under the same attribute that carries a ubyte code in the other overloads, and
    // the type of the operand tells the two apart.
    TextAttr(s, p.mediaSizeName, kXLAttrMediaSize);
  } else if (p.hasCustomSize) {
    XYAttr(s, p.customWidth, p.customHeight, kXLAttrCustomMediaSize);
    UByteAttr(s, p.customUnits, kXLAttrCustomMediaSizeUnits);
  }
  Op(s, kXLOpBeginPage);
}

void XLWriteEndPage(XLStream* s) { Op(s, kXLOpEndPage); }
// The count is sent as it is given, 0 included; the plain end of page carries no count at all.
void XLWriteEndPageCopies(XLStream* s, uint16_t copies) {
  UInt16Attr(s, copies, kXLAttrPageCopies);
  Op(s, kXLOpEndPage);
}
void XLWriteEndPageCopiesSource(XLStream* s, uint16_t copies, uint8_t source) {
  UInt16Attr(s, copies, kXLAttrPageCopies);
  UByteAttr(s, source, kXLAttrMediaSource);
  Op(s, kXLOpEndPage);
}
void XLWriteEndPageSource(XLStream* s, uint8_t source) {
  UByteAttr(s, source, kXLAttrMediaSource);
  Op(s, kXLOpEndPage);
}

// Operators that read embedded data take it from the open data source, so this goes out before
// them and XLWriteCloseDataSource after the last of them.
void XLWriteOpenDataSource(XLStream* s, uint8_t sourceType) {
  UByteAttr(s, sourceType, kXLAttrSourceType);
  Op(s, kXLOpOpenDataSource);
}
void XLWriteOpenDataSource(XLStream* s, uint8_t sourceType, uint8_t dataOrg) {
  UByteAttr(s, sourceType, kXLAttrSourceType);
  UByteAttr(s, dataOrg, kXLAttrDataOrg);
  Op(s, kXLOpOpenDataSource);
}
void XLWriteCloseDataSource(XLStream* s) { Op(s, kXLOpCloseDataSource); }

// The data goes out as a counted array, so it may hold zero bytes and needs no terminator.
void XLWriteComment(XLStream* s, const uint8_t* data, size_t count) {
  BytesAttr(s, data, count, kXLAttrCommentData);
  Op(s, kXLOpComment);
}
void XLWriteEchoComment(XLStream* s, const uint8_t* data, size_t count) {
  BytesAttr(s, data, count, kXLAttrCommentData);
  Op(s, kXLOpEchoComment);
}
void XLWriteQuery(XLStream* s, const uint8_t* key, size_t count) {
  BytesAttr(s, key, count, kXLAttrQueryKey);
  Op(s, kXLOpQuery);
}

// ---- vendor unique -----------------------------------------------------------------------

void XLWriteVendorUnique(XLStream* s, uint8_t value) {
  VendorId(s, kXLExtJobValue);
  UByteAttr(s, value, kXLAttrVUAttr1);
  Op(s, kXLOpVendorUnique);
}
void XLWriteVendorUniqueBytePair(XLStream* s, uint8_t a, uint8_t b) {
  VendorId(s, kXLExtBytePair);
  UByteAttr(s, a, kXLAttrVUAttr1);
  UByteAttr(s, b, kXLAttrVUAttr2);
  Op(s, kXLOpVendorUnique);
}
void XLWriteVendorColorMap(XLStream* s, uint8_t value, uint16_t word) {
  VendorId(s, kXLExtColorMap);
  UByteAttr(s, value, kXLAttrVUAttr1);
  UInt16Attr(s, word, kXLAttrVUAttr2);
  Op(s, kXLOpVendorUnique);
}
// Has the same shape as the colour map form, a ubyte under attribute 1 and a uint16 under
// attribute 2. The extension id alone tells the printer which of the two is meant.
void XLWriteVendorHalftone(XLStream* s, uint8_t value, uint16_t word) {
  VendorId(s, kXLExtHalftone);
  UByteAttr(s, value, kXLAttrVUAttr1);
  UInt16Attr(s, word, kXLAttrVUAttr2);
  Op(s, kXLOpVendorUnique);
}
void XLWriteVendorUniqueData(XLStream* s, uint8_t byteValue, uint16_t wordValue,
                             const uint8_t* data, uint32_t length) {
  VendorId(s, kXLExtData);
  // The byte goes under attribute 2 and the word under attribute 1, the other way round from the
  // colour map and halftone forms.
  UByteAttr(s, byteValue, kXLAttrVUAttr2);
  UInt16Attr(s, wordValue, kXLAttrVUAttr1);
  // The length is sent as an attribute because the bytes come after the operator and are not one
  // of its operands. The pointer must reach length bytes.
  UInt32Attr(s, length, kXLAttrVUDataLength);
  Op(s, kXLOpVendorUnique);
  XLWriteBytes(s, data, length);
}
// Sends the id with no values, the same bytes that a table entry of kind 5 gives. The id is not
// looked up in the table.
void XLWriteVendorUniqueId(XLStream* s, uint32_t extensionId) {
  VendorId(s, extensionId);
  Op(s, kXLOpVendorUnique);
}
void XLWriteVendorUniqueByIndex(XLStream* s, size_t index, uint16_t a, uint16_t b, uint16_t c,
                                uint16_t d, uint32_t e, uint8_t f, GReal g, GReal h,
                                uint16_t l) {
  // The index is tested before the first write, so a bad one sets the stream's error and leaves no
  // half-written operator behind.
  if (index >= kXLExtensionCount) {
    XLSetError(s, kXLOperatorUndefined);
    return;
  }
  const XLExtensionEntry& entry = PCLXLExtensionTable[index];
  VendorId(s, entry.id);
  VendorValuesByKind(s, entry.kind, a, b, c, d, e, f, g, h, l);
  Op(s, kXLOpVendorUnique);
}

// ---- fonts -------------------------------------------------------------------------------

void XLWriteBeginFontHeader(XLStream* s, std::string_view fontName, uint8_t format) {
  TextAttr(s, fontName, kXLAttrFontName);
  UByteAttr(s, format, kXLAttrFontFormat);
  Op(s, kXLOpBeginFontHeader);
}
// Announces length bytes of header data and writes none of them; the caller sends them next. The
// length has 16 bits, so one read covers at most 65535 bytes, and a header of 70000 bytes takes
// two.
void XLWriteReadFontHeader(XLStream* s, uint16_t length) {
  UInt16Attr(s, length, kXLAttrFontHeaderLength);
  Op(s, kXLOpReadFontHeader);
}
void XLWriteEndFontHeader(XLStream* s) { Op(s, kXLOpEndFontHeader); }
void XLWriteBeginChar(XLStream* s, std::string_view fontName) {
  TextAttr(s, fontName, kXLAttrFontName);
  Op(s, kXLOpBeginChar);
}
// The size has 32 bits here, unlike the font header's length. Again the character data itself is
// left to the caller, straight after the operator.
void XLWriteReadChar(XLStream* s, uint16_t charCode, uint32_t dataSize) {
  UInt16Attr(s, charCode, kXLAttrCharCode);
  UInt32Attr(s, dataSize, kXLAttrCharDataSize);
  Op(s, kXLOpReadChar);
}
void XLWriteEndChar(XLStream* s) { Op(s, kXLOpEndChar); }
void XLWriteRemoveFont(XLStream* s, std::string_view fontName) {
  TextAttr(s, fontName, kXLAttrFontName);
  Op(s, kXLOpRemoveFont);
}
void XLWriteSetCharAttributes(XLStream* s, uint8_t writingMode) {
  UByteAttr(s, writingMode, kXLAttrWritingMode);
  Op(s, kXLOpSetCharAttributes);
}
// The name has to match the one under which the font is known to the printer, for a downloaded
// font the name given to XLWriteBeginFontHeader.
void XLWriteSetFont(XLStream* s, std::string_view fontName, GReal charSize, uint16_t symbolSet) {
  TextAttr(s, fontName, kXLAttrFontName);
  Real32Attr(s, charSize, kXLAttrCharSize);
  UInt16Attr(s, symbolSet, kXLAttrSymbolSet);
  Op(s, kXLOpSetFont);
}
// The selection bytes stand in for name, size and symbol set, so none of those three attributes is
// sent.
void XLWriteSetFontPCL(XLStream* s, const uint8_t* selection, size_t count) {
  BytesAttr(s, selection, count, kXLAttrPCLSelectFont);
  Op(s, kXLOpSetFont);
}
// The sint16 and real32 forms share attribute and operator and differ in the tag of the value; an
// angle with a fraction needs the real32 form.
void XLWriteSetCharAngleSInt16(XLStream* s, int16_t angle) {
  SInt16Attr(s, angle, kXLAttrCharAngle);
  Op(s, kXLOpSetCharAngle);
}
void XLWriteSetCharAngleReal32(XLStream* s, GReal angle) {
  Real32Attr(s, angle, kXLAttrCharAngle);
  Op(s, kXLOpSetCharAngle);
}
void XLWriteSetCharScale(XLStream* s, GReal x, GReal y) {
  XYAttr(s, x, y, kXLAttrCharScale);
  Op(s, kXLOpSetCharScale);
}
void XLWriteSetCharShearSInt16(XLStream* s, int16_t x, int16_t y) {
  XYAttr(s, x, y, kXLAttrCharShear);
  Op(s, kXLOpSetCharShear);
}
void XLWriteSetCharShearReal32(XLStream* s, GReal x, GReal y) {
  XYAttr(s, x, y, kXLAttrCharShear);
  Op(s, kXLOpSetCharShear);
}
void XLWriteSetCharBoldValue(XLStream* s, GReal value) {
  Real32Attr(s, value, kXLAttrCharBoldValue);
  Op(s, kXLOpSetCharBoldValue);
}
// The count is a byte here; writing exactly the elements it announces keeps
// the stream in step even for an oversized caller array.
void XLWriteSetCharSubMode(XLStream* s, const uint8_t* modes, size_t count) {
  BytesAttr(s, modes, count % 256, kXLAttrCharSubModeArray);
  Op(s, kXLOpSetCharSubMode);
}

// ---- streams -----------------------------------------------------------------------------

void XLWriteBeginStream(XLStream* s, std::string_view name) {
  TextAttr(s, name, kXLAttrStreamName);
  Op(s, kXLOpBeginStream);
}
// States the length and leaves the bytes to the caller, who has to send exactly that many before
// the next operator.
void XLWriteReadStream(XLStream* s, uint32_t length) {
  UInt32Attr(s, length, kXLAttrStreamDataLength);
  Op(s, kXLOpReadStream);
}
void XLWriteEndStream(XLStream* s) { Op(s, kXLOpEndStream); }
// Finds the stream by its name, so the text must be the one given to XLWriteBeginStream, and the
// stream must not have been removed.
void XLWriteExecStream(XLStream* s, std::string_view name) {
  TextAttr(s, name, kXLAttrStreamName);
  Op(s, kXLOpExecStream);
}
void XLWriteRemoveStream(XLStream* s, std::string_view name) {
  TextAttr(s, name, kXLAttrStreamName);
  Op(s, kXLOpRemoveStream);
}

// ---- graphics state ----------------------------------------------------------------------

void XLWritePopGS(XLStream* s) { Op(s, kXLOpPopGS); }
// Push and pop act on the printer's state and not on an XLGraphicState. After a pop the printer
// holds older values than the record may show, so a caller that uses both needs Forget at that
// point.
void XLWritePushGS(XLStream* s) { Op(s, kXLOpPushGS); }
void XLWriteSetColorTreatment(XLStream* s, uint8_t treatment) {
  UByteAttr(s, treatment, kXLAttrColorTreatment);
  Op(s, kXLOpSetColorTreatment);
}

namespace {
// Colour treatment, halftone method, neutral axis and adaptive halftoning take these same three
// attributes; the operator written next gives the values their meaning.
void ObjectTypes(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster) {
  UByteAttr(s, text, kXLAttrTextObjects);
  UByteAttr(s, vector, kXLAttrVectorObjects);
  UByteAttr(s, raster, kXLAttrRasterObjects);
}

// The eight source forms, shared by brush and pen; only the null id differs.
struct SourceOps {
  uint16_t op;
  uint16_t nullId;
};
// Gray, RGB and pattern attributes are the same for pen and brush, so the operator code decides
// which of them a colour reaches. The null source is the case that needs an attribute of its own.
constexpr SourceOps kBrush{kXLOpSetBrushSource, kXLAttrNullBrush};
constexpr SourceOps kPen{kXLOpSetPenSource, kXLAttrNullPen};

// Piece has no real32 form, so real levels go value by value even when the buffer has room.
void SourceGrayReal(XLStream* s, SourceOps k, GReal gray) {
  Real32Attr(s, gray, kXLAttrGrayLevel);
  Op(s, k.op);
}
void SourceGray(XLStream* s, SourceOps k, uint8_t gray) { UByteOp(s, gray, kXLAttrGrayLevel, k.op); }
// An attribute needs a value in front of it, so a ubyte 0 is sent. The attribute, NullBrush or
// NullPen, is what selects no source.
void SourceNull(XLStream* s, SourceOps k) { UByteOp(s, 0, k.nullId, k.op); }
void SourcePattern(XLStream* s, SourceOps k, int16_t id) { SInt16Op(s, id, kXLAttrPatternSelectID, k.op); }
void SourceScaledPattern(XLStream* s, SourceOps k, uint16_t w, uint16_t h, int16_t id) {
  XYAttr(s, w, h, kXLAttrNewDestinationSize);
  SInt16Attr(s, id, kXLAttrPatternSelectID);
  Op(s, k.op);
}
void SourceRGBReal(XLStream* s, SourceOps k, GReal r, GReal g, GReal b) {
  // The three levels form one array under one attribute, so they are gathered first, in the order
  // red, green, blue.
  const GReal rgb[3] = {r, g, b};
  XLWriteReal32Array(s, rgb, 3);
  Attr(s, kXLAttrRGBColor);
  Op(s, k.op);
}
// The colour's array is counted by a ubyte rather than a uint16: colours are
// the most frequent operands of a vector page, and the standard takes either.
void SourceRGB(XLStream* s, SourceOps k, uint8_t r, uint8_t g, uint8_t b) {
  // The chain takes 9 bytes: 6 for the array, 2 for the attribute and 1 for the operator.
  if (Piece().Bytes3(r, g, b).Attr(kXLAttrRGBColor).Op(k.op).AppendTo(s)) return;
  const uint8_t rgb[3] = {r, g, b};
  // Written raw to keep the ubyte count of Bytes3, so that a colour has the same bytes whichever
  // route runs.
  XLWriteRawByte(s, kXLTagUByteArray);
  XLWriteRawByte(s, kXLTagUByte);
  XLWriteRawByte(s, 3);
  XLWriteBytes(s, rgb, 3);
  Attr(s, kXLAttrRGBColor);
  Op(s, k.op);
}
// The depth tells the printer how to read the elements of p, so it has to agree with how the
// caller packed them; count is in bytes.
void SourcePrimary(XLStream* s, SourceOps k, uint8_t depth, const uint8_t* p, size_t count) {
  UByteAttr(s, depth, kXLAttrPrimaryDepth);
  BytesAttr(s, p, count, kXLAttrPrimaryArray);
  Op(s, k.op);
}
}  // namespace

void XLWriteSetColorTreatmentByObject(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster) {
  ObjectTypes(s, text, vector, raster);
  Op(s, kXLOpSetColorTreatment);
}

// The public brush and pen forms just bind kBrush or kPen to the shared helpers, so a change to a
// helper reaches both.
void XLWriteSetBrushSourceGrayReal(XLStream* s, GReal g) { SourceGrayReal(s, kBrush, g); }
void XLWriteSetBrushSourceGray(XLStream* s, uint8_t g) { SourceGray(s, kBrush, g); }
void XLWriteSetBrushSourceNull(XLStream* s) { SourceNull(s, kBrush); }
void XLWriteSetBrushSourcePattern(XLStream* s, int16_t id) { SourcePattern(s, kBrush, id); }
void XLWriteSetBrushSourceScaledPattern(XLStream* s, uint16_t w, uint16_t h, int16_t id) {
  SourceScaledPattern(s, kBrush, w, h, id);
}
void XLWriteSetBrushSourceRGBReal(XLStream* s, GReal r, GReal g, GReal b) {
  SourceRGBReal(s, kBrush, r, g, b);
}
void XLWriteSetBrushSourceRGB(XLStream* s, uint8_t r, uint8_t g, uint8_t b) {
  SourceRGB(s, kBrush, r, g, b);
}
void XLWriteSetBrushSourcePrimary(XLStream* s, uint8_t depth, const uint8_t* p, size_t count) {
  SourcePrimary(s, kBrush, depth, p, count);
}
void XLWriteSetPenSourceGrayReal(XLStream* s, GReal g) { SourceGrayReal(s, kPen, g); }
void XLWriteSetPenSourceGray(XLStream* s, uint8_t g) { SourceGray(s, kPen, g); }
void XLWriteSetPenSourceNull(XLStream* s) { SourceNull(s, kPen); }
void XLWriteSetPenSourcePattern(XLStream* s, int16_t id) { SourcePattern(s, kPen, id); }
void XLWriteSetPenSourceScaledPattern(XLStream* s, uint16_t w, uint16_t h, int16_t id) {
  SourceScaledPattern(s, kPen, w, h, id);
}
void XLWriteSetPenSourceRGBReal(XLStream* s, GReal r, GReal g, GReal b) {
  SourceRGBReal(s, kPen, r, g, b);
}
void XLWriteSetPenSourceRGB(XLStream* s, uint8_t r, uint8_t g, uint8_t b) {
  SourceRGB(s, kPen, r, g, b);
}
void XLWriteSetPenSourcePrimary(XLStream* s, uint8_t depth, const uint8_t* p, size_t count) {
  SourcePrimary(s, kPen, depth, p, count);
}

void XLWriteSetColorSpace(XLStream* s, uint8_t colorSpace) {
  UByteOp(s, colorSpace, kXLAttrColorSpace, kXLOpSetColorSpace);
}
// Replaces the colour space that XLGraphicState::SetColorSpace remembers without telling that
// record. A caller that uses both has to call ForgetColorSpace, or the next request for the old
// space may be skipped.
void XLWriteSetColorSpacePalette(XLStream* s, uint8_t colorSpace, uint8_t depth,
                                 const uint8_t* palette, size_t count) {
  UByteAttr(s, colorSpace, kXLAttrColorSpace);
  UByteAttr(s, depth, kXLAttrPaletteDepth);
  BytesAttr(s, palette, count, kXLAttrPaletteData);
  Op(s, kXLOpSetColorSpace);
}
// The spans have fixed extents, so an array of the wrong length does not compile and the literal
// counts below match the data.
void XLWriteSetColorSpaceColorimetric(XLStream* s, uint8_t colorSpace,
                                      std::span<const GReal, 6> chromaticities,
                                      std::span<const GReal, 2> whitePoint,
                                      std::span<const GReal, 6> minMax,
                                      std::span<const GReal, 6> gammaGain) {
  UByteAttr(s, colorSpace, kXLAttrColorimetricColorSpace);
  XLWriteReal32Array(s, chromaticities.data(), 6);
  Attr(s, kXLAttrXYChromaticities);
  XLWriteReal32Array(s, whitePoint.data(), 2);
  Attr(s, kXLAttrWhitePointReference);
  XLWriteReal32Array(s, minMax.data(), 6);
  Attr(s, kXLAttrCRGBMinMax);
  XLWriteReal32Array(s, gammaGain.data(), 6);
  Attr(s, kXLAttrGammaGain);
  Op(s, kXLOpSetColorSpace);
}
void XLWriteSetColorSpaceExtended(XLStream* s, uint8_t value, std::span<const GReal, 6> values) {
  UByteAttr(s, value, kXLAttrExtendedColorSpace);
  // The six values use the ids directly after ExtendedColorSpace: i = 0 takes that id + 1 and i =
  // 5 takes it + 6. The loop depends on those ids staying consecutive.
  for (uint16_t i = 0; i < 6; ++i) Real32Attr(s, values[i], kXLAttrExtendedColorSpace + 1 + i);
  Op(s, kXLOpSetColorSpace);
}

void XLWriteSetHalftoneMethod(XLStream* s, uint8_t deviceMatrix) {
  UByteAttr(s, deviceMatrix, kXLAttrDeviceMatrix);
  Op(s, kXLOpSetHalftoneMethod);
}
void XLWriteSetHalftoneMethodByObject(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster) {
  ObjectTypes(s, text, vector, raster);
  Op(s, kXLOpSetHalftoneMethod);
}
void XLWriteSetHalftoneMethodByObject(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster,
                                      uint16_t ox, uint16_t oy) {
  ObjectTypes(s, text, vector, raster);
  XYAttr(s, ox, oy, kXLAttrDitherOrigin);
  Op(s, kXLOpSetHalftoneMethod);
}

namespace {
// Size, depth and data type describe the matrix. Its elements are not an argument here, so the
// caller sends them after the operator.
void DitherAttrs(XLStream* s, uint16_t w, uint16_t h, uint8_t depth, uint8_t dataType) {
  XYAttr(s, w, h, kXLAttrDitherMatrixSize);
  UByteAttr(s, depth, kXLAttrDitherMatrixDepth);
  UByteAttr(s, dataType, kXLAttrDitherMatrixDataType);
}
}  // namespace

void XLWriteSetHalftoneMethodDither(XLStream* s, uint16_t w, uint16_t h, uint8_t depth,
                                    uint8_t dataType) {
  DitherAttrs(s, w, h, depth, dataType);
  Op(s, kXLOpSetHalftoneMethod);
}
void XLWriteSetHalftoneMethodDither(XLStream* s, uint16_t w, uint16_t h, uint8_t depth,
                                    uint8_t dataType, uint16_t ox, uint16_t oy) {
  DitherAttrs(s, w, h, depth, dataType);
  XYAttr(s, ox, oy, kXLAttrDitherOrigin);
  Op(s, kXLOpSetHalftoneMethod);
}

void XLWriteSetNeutralAxis(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster) {
  ObjectTypes(s, text, vector, raster);
  Op(s, kXLOpSetNeutralAxis);
}
// Names text objects alone; the vector and raster attributes are absent from the operator, not
// sent with some neutral value. The vector and raster forms below work the same way.
void XLWriteSetNeutralAxisText(XLStream* s, uint8_t v) {
  UByteAttr(s, v, kXLAttrTextObjects);
  Op(s, kXLOpSetNeutralAxis);
}
void XLWriteSetNeutralAxisVector(XLStream* s, uint8_t v) {
  UByteAttr(s, v, kXLAttrVectorObjects);
  Op(s, kXLOpSetNeutralAxis);
}
void XLWriteSetNeutralAxisRaster(XLStream* s, uint8_t v) {
  UByteAttr(s, v, kXLAttrRasterObjects);
  Op(s, kXLOpSetNeutralAxis);
}
// One value under AllObjectTypes takes the place of the three separate attributes.
void XLWriteSetNeutralAxisAll(XLStream* s, uint8_t v) {
  UByteAttr(s, v, kXLAttrAllObjectTypes);
  Op(s, kXLOpSetNeutralAxis);
}
void XLWriteSetAdaptiveHalftoning(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster) {
  ObjectTypes(s, text, vector, raster);
  Op(s, kXLOpSetAdaptiveHalftoning);
}
void XLWriteSetAdaptiveHalftoningAll(XLStream* s, uint8_t v) {
  UByteAttr(s, v, kXLAttrAllObjectTypes);
  Op(s, kXLOpSetAdaptiveHalftoning);
}
void XLWriteSetColorTrapping(XLStream* s, uint8_t v) {
  UByteAttr(s, v, kXLAttrAllObjectTypes);
  Op(s, kXLOpSetColorTrapping);
}

void XLWriteSetFillMode(XLStream* s, uint8_t mode) {
  UByteAttr(s, mode, kXLAttrFillMode);
  Op(s, kXLOpSetFillMode);
}
// A dash array has no fixed length, so it cannot go through the 24-byte Piece and is written value
// by value.
void XLWriteSetLineDash(XLStream* s, const uint16_t* dashes, size_t count) {
  XLWriteUInt16Array(s, dashes, count);
  Attr(s, kXLAttrLineDashStyle);
  Op(s, kXLOpSetLineDash);
}
// XLGraphicState::SetLineDash writes through this form and so sends the offset even when it is 0;
// the shorter form leaves DashOffset out.
void XLWriteSetLineDash(XLStream* s, const uint16_t* dashes, size_t count, uint16_t offset) {
  XLWriteUInt16Array(s, dashes, count);
  Attr(s, kXLAttrLineDashStyle);
  UInt16Attr(s, offset, kXLAttrDashOffset);
  Op(s, kXLOpSetLineDash);
}
// A solid line has an attribute of its own, again with a ubyte 0 as its value. XLGraphicState
// sends a dash count of 0 here instead of writing an empty array.
void XLWriteSetLineDashSolid(XLStream* s) { UByteOp(s, 0, kXLAttrSolidLine, kXLOpSetLineDash); }
void XLWriteSetLineCap(XLStream* s, uint8_t cap) { UByteOp(s, cap, kXLAttrLineCapStyle, kXLOpSetLineCap); }
void XLWriteSetLineJoin(XLStream* s, uint8_t join) { UByteOp(s, join, kXLAttrLineJoinStyle, kXLOpSetLineJoin); }
// Takes whole limits; one such as 2.5 needs the real32 form, which sends the same attribute and
// operator.
void XLWriteSetMiterLimitUInt16(XLStream* s, uint16_t limit) {
  UInt16Op(s, limit, kXLAttrMiterLength, kXLOpSetMiterLimit);
}
void XLWriteSetMiterLimitReal32(XLStream* s, GReal limit) {
  Real32Attr(s, limit, kXLAttrMiterLength);
  Op(s, kXLOpSetMiterLimit);
}
void XLWriteSetPenWidthUInt16(XLStream* s, uint16_t width) { UInt16Op(s, width, kXLAttrPenWidth, kXLOpSetPenWidth); }
void XLWriteSetPenWidthReal32(XLStream* s, GReal width) {
  Real32Attr(s, width, kXLAttrPenWidth);
  Op(s, kXLOpSetPenWidth);
}
void XLWriteSetROP(XLStream* s, uint8_t rop3) { UByteOp(s, rop3, kXLAttrROP3, kXLOpSetROP); }
// Pattern and source modes share the TxMode attribute, so the operator code alone separates them.
// Swapping the two codes would still give a well-formed stream, but it would set the other mode.
void XLWriteSetPatternTxMode(XLStream* s, uint8_t mode) { UByteOp(s, mode, kXLAttrTxMode, kXLOpSetPatternTxMode); }
void XLWriteSetSourceTxMode(XLStream* s, uint8_t mode) { UByteOp(s, mode, kXLAttrTxMode, kXLOpSetSourceTxMode); }

void XLWriteSetPageDefaultCTM(XLStream* s) { Op(s, kXLOpSetPageDefaultCTM); }
void XLWriteSetPageRotationSInt16(XLStream* s, int16_t angle) {
  SInt16Attr(s, angle, kXLAttrPageAngle);
  Op(s, kXLOpSetPageRotation);
}
void XLWriteSetPageRotationReal32(XLStream* s, GReal angle) {
  Real32Attr(s, angle, kXLAttrPageAngle);
  Op(s, kXLOpSetPageRotation);
}
// Scales the printer's page transform, so a caller that keeps an XLGraphicState has to call Forget
// afterwards, as for a rotation or a new origin.
void XLWriteSetPageScale(XLStream* s, GReal x, GReal y) {
  XYAttr(s, x, y, kXLAttrPageScale);
  Op(s, kXLOpSetPageScale);
}

// ---- clipping ----------------------------------------------------------------------------

void XLWriteSetClipReplace(XLStream* s, uint8_t region) { UByteOp(s, region, kXLAttrClipRegion, kXLOpSetClipReplace); }
void XLWriteSetClipIntersect(XLStream* s, uint8_t region) {
  UByteAttr(s, region, kXLAttrClipRegion);
  Op(s, kXLOpSetClipIntersect);
}
void XLWriteSetClipToPage(XLStream* s) { Op(s, kXLOpSetClipToPage); }
void XLWriteSetClipMode(XLStream* s, uint8_t mode) { UByteOp(s, mode, kXLAttrClipMode, kXLOpSetClipMode); }
void XLWriteSetPathToClip(XLStream* s) { Op(s, kXLOpSetPathToClip); }

// ---- coordinate forms ----------------------------------------------------------------------

#define PRN_XL_FOR_FORMS(X) X(SInt16, int16_t) X(UInt16, uint16_t) X(SInt32, int32_t) X(Real32, GReal)

namespace {
template <class T>
void ClipRectangle(XLStream* s, T x1, T y1, T x2, T y2, uint8_t region) {
  if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t>) {
    // With 16-bit corners the chain takes 9 + 2 for the box, 2 + 2 for the region and 1 for the
    // operator, 16 bytes in all. The 32-bit and real forms skip it and go value by value below.
    Piece piece;
    piece.Box(x1, y1, x2, y2).Attr(kXLAttrBoundingBox).UByte(region).Attr(kXLAttrClipRegion);
    if (piece.Op(kXLOpSetClipRectangle).AppendTo(s)) return;
  }
  BoxAttr(s, x1, y1, x2, y2);
  UByteAttr(s, region, kXLAttrClipRegion);
  Op(s, kXLOpSetClipRectangle);
}
}  // namespace

// The suffix is pasted into the function's name and T becomes the type of the corners, so the list
// of forms expands to four functions, the first being XLWriteSetClipRectangleSInt16 with int16_t
// corners.
#define PRN_XL_CLIPRECT(Sfx, T)                                                              \
  void XLWriteSetClipRectangle##Sfx(XLStream* s, T x1, T y1, T x2, T y2, uint8_t region) {  \
    ClipRectangle(s, x1, y1, x2, y2, region);                                                \
  }
PRN_XL_FOR_FORMS(PRN_XL_CLIPRECT)

#define PRN_XL_POINT(Name, AttrId, OpCode)                                               \
  void XLWrite##Name##SInt16(XLStream* s, int16_t x, int16_t y) {                        \
    XYOp(s, x, y, AttrId, OpCode);                                                       \
  }                                                                                      \
  void XLWrite##Name##UInt16(XLStream* s, uint16_t x, uint16_t y) {                      \
    XYOp(s, x, y, AttrId, OpCode);                                                       \
  }                                                                                      \
  void XLWrite##Name##SInt32(XLStream* s, int32_t x, int32_t y) {                        \
    XYAttr(s, x, y, AttrId); Op(s, OpCode);                                              \
  }                                                                                      \
  void XLWrite##Name##Real32(XLStream* s, GReal x, GReal y) {                            \
    XYAttr(s, x, y, AttrId); Op(s, OpCode);                                              \
  }
PRN_XL_POINT(SetCursor, kXLAttrPoint, kXLOpSetCursor)
PRN_XL_POINT(SetCursorRel, kXLAttrPoint, kXLOpSetCursorRel)
PRN_XL_POINT(SetPageOrigin, kXLAttrPageOrigin, kXLOpSetPageOrigin)
PRN_XL_POINT(LinePath, kXLAttrEndPoint, kXLOpLinePath)
PRN_XL_POINT(LineRelPath, kXLAttrEndPoint, kXLOpLineRelPath)

#define PRN_XL_BOX(Name, OpCode)                                          \
  void XLWrite##Name##SInt16(XLStream* s, int16_t a, int16_t b, int16_t c, int16_t d) { \
    BoxOp(s, a, b, c, d, OpCode);                                         \
  }                                                                       \
  void XLWrite##Name##UInt16(XLStream* s, uint16_t a, uint16_t b, uint16_t c, uint16_t d) { \
    BoxOp(s, a, b, c, d, OpCode);                                         \
  }                                                                       \
  void XLWrite##Name##SInt32(XLStream* s, int32_t a, int32_t b, int32_t c, int32_t d) { \
    BoxAttr(s, a, b, c, d); Op(s, OpCode);                                \
  }                                                                       \
  void XLWrite##Name##Real32(XLStream* s, GReal a, GReal b, GReal c, GReal d) { \
    BoxAttr(s, a, b, c, d); Op(s, OpCode);                                \
  }
PRN_XL_BOX(Ellipse, kXLOpEllipse)
PRN_XL_BOX(EllipsePath, kXLOpEllipsePath)
PRN_XL_BOX(Rectangle, kXLOpRectangle)
PRN_XL_BOX(RectanglePath, kXLOpRectanglePath)

namespace {
// The box bounds the ellipse, and the two points mark where the arc on it starts and ends. The
// chord, pie and arc writers share this order; the arc form adds a direction after it.
template <class T>
void ChordAttrs(XLStream* s, T x1, T y1, T x2, T y2, T sx, T sy, T ex, T ey) {
  BoxAttr(s, x1, y1, x2, y2);
  XYAttr(s, sx, sy, kXLAttrStartPoint);
  XYAttr(s, ex, ey, kXLAttrEndPoint);
}
// The curve starts at the current cursor, which is not sent, so the cursor has to be in place
// before the operator is written.
template <class T>
void CurveAttrs(XLStream* s, T c1x, T c1y, T c2x, T c2y, T ex, T ey) {
  XYAttr(s, c1x, c1y, kXLAttrControlPoint1);
  XYAttr(s, c2x, c2y, kXLAttrControlPoint2);
  XYAttr(s, ex, ey, kXLAttrEndPoint);
}
}  // namespace

// Pastes name and suffix, so Chord with SInt16 gives XLWriteChordSInt16. These forms do not use
// Piece, and could not as it stands: even with 16-bit values they take 9 + 2 + 5 + 2 + 5 + 2 + 1 =
// 26 bytes, more than its 24.
#define PRN_XL_CHORD_ONE(Name, OpCode, Sfx, T)                                                 \
  void XLWrite##Name##Sfx(XLStream* s, T x1, T y1, T x2, T y2, T sx, T sy, T ex, T ey) {      \
    ChordAttrs(s, x1, y1, x2, y2, sx, sy, ex, ey);                                             \
    Op(s, OpCode);                                                                             \
  }
// Spells out the four forms because PRN_XL_FOR_FORMS hands on a suffix and a type alone, with no
// place for the name and the operator.
#define PRN_XL_CHORD(Name, OpCode)                 \
  PRN_XL_CHORD_ONE(Name, OpCode, SInt16, int16_t)  \
  PRN_XL_CHORD_ONE(Name, OpCode, UInt16, uint16_t) \
  PRN_XL_CHORD_ONE(Name, OpCode, SInt32, int32_t)  \
  PRN_XL_CHORD_ONE(Name, OpCode, Real32, GReal)
// The plain names paint the shape at once and the Path names add it to the current path. The
// attributes are the same, so the operator code makes the whole difference.
PRN_XL_CHORD(Chord, kXLOpChord)
PRN_XL_CHORD(ChordPath, kXLOpChordPath)
PRN_XL_CHORD(Pie, kXLOpPie)
PRN_XL_CHORD(PiePath, kXLOpPiePath)

#define PRN_XL_ARC(Sfx, T)                                                                     \
  void XLWriteArcPath##Sfx(XLStream* s, T x1, T y1, T x2, T y2, T sx, T sy, T ex, T ey,       \
                           uint8_t direction) {                                                \
    ChordAttrs(s, x1, y1, x2, y2, sx, sy, ex, ey);                                             \
    UByteAttr(s, direction, kXLAttrArcDirection);                                              \
    Op(s, kXLOpArcPath);                                                                       \
  }
PRN_XL_FOR_FORMS(PRN_XL_ARC)

#define PRN_XL_CURVE_ONE(Name, OpCode, Sfx, T)                                   \
  void XLWrite##Name##Sfx(XLStream* s, T c1x, T c1y, T c2x, T c2y, T ex, T ey) { \
    CurveAttrs(s, c1x, c1y, c2x, c2y, ex, ey);                                   \
    Op(s, OpCode);                                                               \
  }
#define PRN_XL_CURVE(Name, OpCode)                 \
  PRN_XL_CURVE_ONE(Name, OpCode, SInt16, int16_t)  \
  PRN_XL_CURVE_ONE(Name, OpCode, UInt16, uint16_t) \
  PRN_XL_CURVE_ONE(Name, OpCode, SInt32, int32_t)  \
  PRN_XL_CURVE_ONE(Name, OpCode, Real32, GReal)
PRN_XL_CURVE(BezierPath, kXLOpBezierPath)
PRN_XL_CURVE(BezierRelPath, kXLOpBezierRelPath)

#define PRN_XL_ROUNDRECT(Name, OpCode, Sfx, T, E)                                  \
  void XLWrite##Name##Sfx(XLStream* s, T x1, T y1, T x2, T y2, E ew, E eh) {       \
    BoxAttr(s, x1, y1, x2, y2);                                                    \
    XYAttr(s, ew, eh, kXLAttrEllipseDimension);                                    \
    Op(s, OpCode);                                                                 \
  }
PRN_XL_ROUNDRECT(RoundRectangle, kXLOpRoundRectangle, SInt16, int16_t, uint16_t)
PRN_XL_ROUNDRECT(RoundRectangle, kXLOpRoundRectangle, UInt16, uint16_t, uint16_t)
PRN_XL_ROUNDRECT(RoundRectangle, kXLOpRoundRectangle, SInt32, int32_t, uint32_t)
PRN_XL_ROUNDRECT(RoundRectangle, kXLOpRoundRectangle, Real32, GReal, GReal)
PRN_XL_ROUNDRECT(RoundRectanglePath, kXLOpRoundRectanglePath, SInt16, int16_t, uint16_t)
PRN_XL_ROUNDRECT(RoundRectanglePath, kXLOpRoundRectanglePath, UInt16, uint16_t, uint16_t)
PRN_XL_ROUNDRECT(RoundRectanglePath, kXLOpRoundRectanglePath, SInt32, int32_t, int32_t)
PRN_XL_ROUNDRECT(RoundRectanglePath, kXLOpRoundRectanglePath, Real32, GReal, GReal)

// ---- paths -------------------------------------------------------------------------------

void XLWriteNewPath(XLStream* s) { OpWhole(s, kXLOpNewPath); }
// An operator without operands is a chain of one byte, so OpWhole falls back just when not even
// that byte can be appended.
void XLWriteCloseSubPath(XLStream* s) { OpWhole(s, kXLOpCloseSubPath); }
void XLWritePaintPath(XLStream* s) { OpWhole(s, kXLOpPaintPath); }

namespace {
// Announces count points of the given type without writing them; the caller sends the coordinates
// as data right after the operator. The chain takes 3 + 2 + 2 + 2 + 1 = 10 bytes.
void PointRun(XLStream* s, uint16_t count, uint8_t pointType, uint16_t op) {
  if (Piece().UInt16(count).Attr(kXLAttrNumberOfPoints).UByte(pointType).Attr(kXLAttrPointType).Op(op).AppendTo(s))
    return;
  UInt16Attr(s, count, kXLAttrNumberOfPoints);
  UByteAttr(s, pointType, kXLAttrPointType);
  Op(s, op);
}
}  // namespace

// Starts a run of n points, whereas the forms that take x and y carry a single end point as an
// attribute. The type must match how the caller encodes the points that follow.
void XLWriteLinePath(XLStream* s, uint16_t n, uint8_t type) { PointRun(s, n, type, kXLOpLinePath); }
void XLWriteLineRelPath(XLStream* s, uint16_t n, uint8_t type) {
  PointRun(s, n, type, kXLOpLineRelPath);
}
// n counts points and not curves: with two control points and an end point to a curve, two curves
// make n = 6.
void XLWriteBezierPath(XLStream* s, uint16_t n, uint8_t type) {
  PointRun(s, n, type, kXLOpBezierPath);
}
void XLWriteBezierRelPath(XLStream* s, uint16_t n, uint8_t type) {
  PointRun(s, n, type, kXLOpBezierRelPath);
}

// ---- text --------------------------------------------------------------------------------

void XLWriteText(XLStream* s, const uint8_t* codes, size_t count, const int16_t* x,
                 const int16_t* y) {
  // The codes go first because TextTail starts with the attribute that names them. The same count
  // also sets the length of x and y, one spacing value to a code.
  XLWriteUByteArray(s, codes, count);
  TextTail(s, count, x, y, kXLOpText);
}
// The pointer type picks the width of the codes, so count is in codes and not in bytes. Spacing is
// treated as in the 8-bit form.
void XLWriteText(XLStream* s, const uint16_t* codes, size_t count, const int16_t* x,
                 const int16_t* y) {
  XLWriteUInt16Array(s, codes, count);
  TextTail(s, count, x, y, kXLOpText);
}
// Sends the same operands as XLWriteText; the operator adds the outlines of the characters to the
// current path instead of painting them.
void XLWriteTextPath(XLStream* s, const uint8_t* codes, size_t count, const int16_t* x,
                     const int16_t* y) {
  XLWriteUByteArray(s, codes, count);
  TextTail(s, count, x, y, kXLOpTextPath);
}
void XLWriteTextPath(XLStream* s, const uint16_t* codes, size_t count, const int16_t* x,
                     const int16_t* y) {
  XLWriteUInt16Array(s, codes, count);
  TextTail(s, count, x, y, kXLOpTextPath);
}

// ---- images and patterns -----------------------------------------------------------------

namespace {
// The mapping says whether samples are colours or indexes into a palette. For indexes, the palette
// has to be set beforehand with XLWriteSetColorSpacePalette.
void ImageHead(XLStream* s, uint8_t mapping, uint8_t depth) {
  UByteAttr(s, mapping, kXLAttrColorMapping);
  UByteAttr(s, depth, kXLAttrColorDepth);
}
template <class T>
void SourceSize(XLStream* s, T w, T h) {
  // The size of T picks the tag at compile time, so the 16-bit and 32-bit writers can call this
  // alike. Width and height must have the same type, as one T is deduced from both.
  if constexpr (sizeof(T) == 2) {
    UInt16Attr(s, w, kXLAttrSourceWidth);
    UInt16Attr(s, h, kXLAttrSourceHeight);
  } else {
    UInt32Attr(s, w, kXLAttrSourceWidth);
    UInt32Attr(s, h, kXLAttrSourceHeight);
  }
}
// The start line counts source lines from 0, so with blocks of 64 lines the third block starts at
// 128. The compress mode has to name the way the caller packed the data of this block.
template <class T>
void Block(XLStream* s, T startLine, T height, uint8_t compress) {
  if constexpr (sizeof(T) == 2) {
    UInt16Attr(s, startLine, kXLAttrStartLine);
    UInt16Attr(s, height, kXLAttrBlockHeight);
  } else {
    UInt32Attr(s, startLine, kXLAttrStartLine);
    UInt32Attr(s, height, kXLAttrBlockHeight);
  }
  UByteAttr(s, compress, kXLAttrCompressMode);
}
}  // namespace

void XLWriteBeginImage(XLStream* s, uint8_t mapping, uint8_t depth, uint16_t w, uint16_t h,
                       uint16_t dw, uint16_t dh) {
  ImageHead(s, mapping, depth);
  SourceSize(s, w, h);
  XYAttr(s, dw, dh, kXLAttrDestinationSize);
  Op(s, kXLOpBeginImage);
}
// The source size grows to 32 bits while the destination stays uint16, so the drawn size is still
// at most 65535 units a side.
void XLWriteBeginImage32(XLStream* s, uint8_t mapping, uint8_t depth, uint32_t w, uint32_t h,
                         uint16_t dw, uint16_t dh) {
  ImageHead(s, mapping, depth);
  SourceSize(s, w, h);
  XYAttr(s, dw, dh, kXLAttrDestinationSize);
  Op(s, kXLOpBeginImage);
}
// Announces one block; its data is sent by the caller after the operator and has to cover height
// lines.
void XLWriteReadImage(XLStream* s, uint16_t start, uint16_t height, uint8_t compress) {
  Block(s, start, height, compress);
  Op(s, kXLOpReadImage);
}
void XLWriteReadImage32(XLStream* s, uint32_t start, uint32_t height, uint8_t compress) {
  Block(s, start, height, compress);
  Op(s, kXLOpReadImage);
}
// Rows are padded to a multiple of pad bytes: with 4, a row of 10 bytes takes 12. The overload
// without pad leaves the attribute out.
void XLWriteReadImage32(XLStream* s, uint32_t start, uint32_t height, uint8_t compress,
                        uint8_t pad) {
  Block(s, start, height, compress);
  UByteAttr(s, pad, kXLAttrPadBytesMultiple);
  Op(s, kXLOpReadImage);
}
void XLWriteEndImage(XLStream* s) { Op(s, kXLOpEndImage); }

// The id is the one that the pen and brush pattern writers select later, under PatternSelectID
// instead of PatternDefineID.
void XLWriteBeginRastPattern(XLStream* s, uint8_t mapping, uint8_t depth, uint16_t w,
                             uint16_t h, uint16_t dw, uint16_t dh, int16_t id,
                             uint8_t persistence) {
  ImageHead(s, mapping, depth);
  SourceSize(s, w, h);
  XYAttr(s, dw, dh, kXLAttrDestinationSize);
  SInt16Attr(s, id, kXLAttrPatternDefineID);
  UByteAttr(s, persistence, kXLAttrPatternPersistence);
  Op(s, kXLOpBeginRastPattern);
}
// The destination size is 32 bits wide too, unlike that of XLWriteBeginImage32, and no persistence
// attribute is sent.
void XLWriteBeginRastPattern32(XLStream* s, uint8_t mapping, uint8_t depth, uint32_t w,
                               uint32_t h, uint32_t dw, uint32_t dh, int16_t id) {
  ImageHead(s, mapping, depth);
  SourceSize(s, w, h);
  XYAttr(s, dw, dh, kXLAttrDestinationSize);
  SInt16Attr(s, id, kXLAttrPatternDefineID);
  Op(s, kXLOpBeginRastPattern);
}
void XLWriteReadRastPattern(XLStream* s, uint16_t start, uint16_t height, uint8_t compress) {
  Block(s, start, height, compress);
  Op(s, kXLOpReadRastPattern);
}
void XLWriteReadRastPattern32(XLStream* s, uint32_t start, uint32_t height, uint8_t compress) {
  Block(s, start, height, compress);
  Op(s, kXLOpReadRastPattern);
}
void XLWriteEndRastPattern(XLStream* s) { Op(s, kXLOpEndRastPattern); }

// ---- scan lines --------------------------------------------------------------------------

void XLWriteBeginScan(XLStream* s) { Op(s, kXLOpBeginScan); }
void XLWriteEndScan(XLStream* s) { Op(s, kXLOpEndScan); }

// Writes the head for word pairs and no pairs. The caller owes 4 * pairCount bytes next, so 3
// pairs mean 12 more bytes.
void XLWriteScanLineRel(XLStream* s, uint16_t first, uint16_t second, uint16_t pairCount) {
  ScanLineHead(s, first, second, pairCount, kScanPairsWords, 4);
}

void XLWriteScanLineRelPairs(XLStream* s, uint16_t first, uint16_t second,
                             const uint16_t* values, size_t pairCount) {
  // A stream already in error returns here, before the values are read.
  if (XLStreamError(s) != 0) return;
  // The head has 16 bits for the count. Without this test 65536 pairs would be announced as 0
  // while their values still followed.
  if (pairCount > 0xFFFF) {
    XLSetError(s, kXLCountTooLarge);
    return;
  }
  bool bytes = true;
  // One value above 255 widens the whole line. The pairs (10, 20), (30, 40) go as bytes with a
  // length of 2 * 2 + 8 = 12; with (30, 300) as the second pair they go as words with 2 * 4 + 8 =
  // 16. No pairs at all go out as the byte form.
  for (size_t i = 0; bytes && i < 2 * pairCount; ++i) bytes = values[i] <= 255;
  const auto count = static_cast<uint16_t>(pairCount);
  if (bytes) {
    // The pair type, the bytes for a pair and the writer used for the values have to agree, or the
    // announced length would not match the data. A pair is two values, hence 2 bytes here and 4
    // below.
    ScanLineHead(s, first, second, count, kScanPairsBytes, 2);
    XLWriteRawLowBytes(s, values, 2 * pairCount);
  } else {
    ScanLineHead(s, first, second, count, kScanPairsWords, 4);
    XLWriteRawWords(s, values, 2 * pairCount);
  }
}

// The operator goes out before its data, as with the other operators that carry data. Whatever the
// data changes in the printer is unknown to an XLGraphicState, so its owner has to call Forget
// afterwards.
void XLWritePassThrough(XLStream* s, const uint8_t* data, size_t length) {
  Op(s, kXLOpPassThrough);
  XLWriteData(s, data, length);
}
