/*
 * Turns operator values given as doubles into 16-bit integers and picks the signed or unsigned
 * writer for them. Each multi-value writer collects its coordinates in a Values object, which
 * rounds them and chooses one form for the whole operator, and then passes them on through S or U
 * to match. Point, Box and Arc hold that choice for operators that share a signature; those with
 * extra arguments repeat it themselves. Single sizes and angles skip the choice and go through
 * XLToUInt16 or XLToSInt16.
 */
#include "pdl/pclxl/xlforms.h"

#include <cmath>
#include <initializer_list>

namespace {

// Rounded and clamped to a range the uint16 form still holds, so the form
// choice can see which values lie outside sint16.
int32_t Round(double value) {
  // NaN has to be caught first: it fails both comparisons below and would reach the integer cast,
  // whose result is then undefined.
  if (std::isnan(value)) return 0;
  // Clamping comes before the cast so that huge or infinite values never reach it.
  if (value <= -32768.0) return -32768;
  if (value >= 65535.0) return 65535;
  return static_cast<int32_t>(std::round(value));
}

// The values of one operator in one form.
struct Values {
  bool unsignedForm = false;
  // Eight slots match the largest operator, an arc with four points; a longer list would write
  // past the end.
  int32_t v[8] = {};

  explicit Values(std::initializer_list<double> values) {
    size_t n = 0;
    bool allSigned = true;
    bool allUnsigned = true;
    for (double value : values) {
      v[n] = Round(value);
      // Only the upper bound needs a test, since Round never returns less than -32768.
      allSigned = allSigned && v[n] <= 32767;
      allUnsigned = allUnsigned && v[n] >= 0;
      ++n;
    }
    // Signed wins whenever it fits, and also when neither form does. {40000, 10} goes unsigned,
    // {100, -5} goes signed, and {40000, -5} goes signed with 40000 cut to 32767.
    unsignedForm = !allSigned && allUnsigned;
    if (!unsignedForm) {
      for (size_t i = 0; i < n; ++i) v[i] = v[i] > 32767 ? 32767 : v[i];
    }
  }
  // S is meant for the signed case and U for the unsigned one; the constructor has limited the
  // values only for the form it chose, so callers check unsignedForm first.
  int16_t S(size_t i) const { return static_cast<int16_t>(v[i]); }
  uint16_t U(size_t i) const { return static_cast<uint16_t>(v[i]); }
};

using PointS = void (*)(XLStream*, int16_t, int16_t);
using PointU = void (*)(XLStream*, uint16_t, uint16_t);
// Both writers must belong to the same operator, because the values alone decide which of them
// runs.
void Point(XLStream* s, double x, double y, PointS sForm, PointU uForm) {
  const Values p{x, y};
  if (p.unsignedForm) {
    uForm(s, p.U(0), p.U(1));
  } else {
    sForm(s, p.S(0), p.S(1));
  }
}

using BoxS = void (*)(XLStream*, int16_t, int16_t, int16_t, int16_t);
using BoxU = void (*)(XLStream*, uint16_t, uint16_t, uint16_t, uint16_t);
void Box(XLStream* s, double x1, double y1, double x2, double y2, BoxS sForm, BoxU uForm) {
  const Values b{x1, y1, x2, y2};
  if (b.unsignedForm) {
    uForm(s, b.U(0), b.U(1), b.U(2), b.U(3));
  } else {
    sForm(s, b.S(0), b.S(1), b.S(2), b.S(3));
  }
}

using ArcS = void (*)(XLStream*, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t);
using ArcU = void (*)(XLStream*, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                      uint16_t);
void Arc(XLStream* s, const XLArc& a, ArcS sForm, ArcU uForm) {
  // All four points share one form, so a single negative coordinate makes the whole arc signed and
  // cuts any coordinate above 32767.
  const Values v{a.x1, a.y1, a.x2, a.y2, a.sx, a.sy, a.ex, a.ey};
  if (v.unsignedForm) {
    uForm(s, v.U(0), v.U(1), v.U(2), v.U(3), v.U(4), v.U(5), v.U(6), v.U(7));
  } else {
    sForm(s, v.S(0), v.S(1), v.S(2), v.S(3), v.S(4), v.S(5), v.S(6), v.S(7));
  }
}

}  // namespace

int16_t XLToSInt16(double value) {
  const int32_t v = Round(value);
  // Round lets values up to 65535 through, so the signed upper limit is applied here: 40000
  // becomes 32767.
  return static_cast<int16_t>(v > 32767 ? 32767 : v);
}

uint16_t XLToUInt16(double value) {
  const int32_t v = Round(value);
  // Round already stops at 65535, which leaves only negative values to raise to 0.
  return static_cast<uint16_t>(v < 0 ? 0 : v);
}

void XLWriteSetCursor(XLStream* s, double x, double y) {
  Point(s, x, y, XLWriteSetCursorSInt16, XLWriteSetCursorUInt16);
}
void XLWriteSetCursorRel(XLStream* s, double dx, double dy) {
  // An offset cut by the clamp is not carried into a later move: (-5, 40000) is sent as (-5,
  // 32767).
  Point(s, dx, dy, XLWriteSetCursorRelSInt16, XLWriteSetCursorRelUInt16);
}
void XLWriteSetPageOrigin(XLStream* s, double x, double y) {
  Point(s, x, y, XLWriteSetPageOriginSInt16, XLWriteSetPageOriginUInt16);
}
void XLWriteLinePathPoint(XLStream* s, double x, double y) {
  Point(s, x, y, XLWriteLinePathSInt16, XLWriteLinePathUInt16);
}
void XLWriteLineRelPathPoint(XLStream* s, double dx, double dy) {
  Point(s, dx, dy, XLWriteLineRelPathSInt16, XLWriteLineRelPathUInt16);
}

void XLWriteBezierPathCurve(XLStream* s, double c1x, double c1y, double c2x, double c2y, double ex, double ey) {
  // Control points and end point are judged together, so a negative control coordinate also limits
  // the end point to 32767.
  const Values v{c1x, c1y, c2x, c2y, ex, ey};
  if (v.unsignedForm) {
    XLWriteBezierPathUInt16(s, v.U(0), v.U(1), v.U(2), v.U(3), v.U(4), v.U(5));
  } else {
    XLWriteBezierPathSInt16(s, v.S(0), v.S(1), v.S(2), v.S(3), v.S(4), v.S(5));
  }
}

void XLWriteBezierRelPathCurve(XLStream* s, double c1x, double c1y, double c2x, double c2y, double ex,
                               double ey) {
  const Values v{c1x, c1y, c2x, c2y, ex, ey};
  if (v.unsignedForm) {
    XLWriteBezierRelPathUInt16(s, v.U(0), v.U(1), v.U(2), v.U(3), v.U(4), v.U(5));
  } else {
    XLWriteBezierRelPathSInt16(s, v.S(0), v.S(1), v.S(2), v.S(3), v.S(4), v.S(5));
  }
}

void XLWriteSetClipRectangle(XLStream* s, double x1, double y1, double x2, double y2, uint8_t clipRegion) {
  // The clip region argument does not fit the signatures Box takes, so the form is chosen here by
  // the same rule.
  const Values b{x1, y1, x2, y2};
  if (b.unsignedForm) {
    XLWriteSetClipRectangleUInt16(s, b.U(0), b.U(1), b.U(2), b.U(3), clipRegion);
  } else {
    XLWriteSetClipRectangleSInt16(s, b.S(0), b.S(1), b.S(2), b.S(3), clipRegion);
  }
}

void XLWriteRectangle(XLStream* s, double x1, double y1, double x2, double y2) {
  Box(s, x1, y1, x2, y2, XLWriteRectangleSInt16, XLWriteRectangleUInt16);
}
void XLWriteRectanglePath(XLStream* s, double x1, double y1, double x2, double y2) {
  Box(s, x1, y1, x2, y2, XLWriteRectanglePathSInt16, XLWriteRectanglePathUInt16);
}
void XLWriteEllipse(XLStream* s, double x1, double y1, double x2, double y2) {
  Box(s, x1, y1, x2, y2, XLWriteEllipseSInt16, XLWriteEllipseUInt16);
}
void XLWriteEllipsePath(XLStream* s, double x1, double y1, double x2, double y2) {
  Box(s, x1, y1, x2, y2, XLWriteEllipsePathSInt16, XLWriteEllipsePathUInt16);
}

void XLWriteRoundRectangle(XLStream* s, double x1, double y1, double x2, double y2, double ew, double eh) {
  // The corner dimensions stay out of the form choice because both writers take them as uint16. A
  // box of 0, 0, 100, 100 with a width of 40000 is sent signed, and the width is still 40000.
  const Values b{x1, y1, x2, y2};
  if (b.unsignedForm) {
    XLWriteRoundRectangleUInt16(s, b.U(0), b.U(1), b.U(2), b.U(3), XLToUInt16(ew), XLToUInt16(eh));
  } else {
    XLWriteRoundRectangleSInt16(s, b.S(0), b.S(1), b.S(2), b.S(3), XLToUInt16(ew), XLToUInt16(eh));
  }
}

void XLWriteRoundRectanglePath(XLStream* s, double x1, double y1, double x2, double y2, double ew, double eh) {
  // As in XLWriteRoundRectangle, only the box corners go into Values; a large corner dimension
  // must not push the box into the unsigned form.
  const Values b{x1, y1, x2, y2};
  if (b.unsignedForm) {
    XLWriteRoundRectanglePathUInt16(s, b.U(0), b.U(1), b.U(2), b.U(3), XLToUInt16(ew), XLToUInt16(eh));
  } else {
    XLWriteRoundRectanglePathSInt16(s, b.S(0), b.S(1), b.S(2), b.S(3), XLToUInt16(ew), XLToUInt16(eh));
  }
}

void XLWriteArcPath(XLStream* s, const XLArc& a, uint8_t direction) {
  // Arc cannot be used here because both writers also take the direction, which is passed on
  // unchanged.
  const Values v{a.x1, a.y1, a.x2, a.y2, a.sx, a.sy, a.ex, a.ey};
  if (v.unsignedForm) {
    XLWriteArcPathUInt16(s, v.U(0), v.U(1), v.U(2), v.U(3), v.U(4), v.U(5), v.U(6), v.U(7), direction);
  } else {
    XLWriteArcPathSInt16(s, v.S(0), v.S(1), v.S(2), v.S(3), v.S(4), v.S(5), v.S(6), v.S(7), direction);
  }
}
void XLWriteChord(XLStream* s, const XLArc& arc) { Arc(s, arc, XLWriteChordSInt16, XLWriteChordUInt16); }
void XLWriteChordPath(XLStream* s, const XLArc& arc) {
  Arc(s, arc, XLWriteChordPathSInt16, XLWriteChordPathUInt16);
}
void XLWritePie(XLStream* s, const XLArc& arc) { Arc(s, arc, XLWritePieSInt16, XLWritePieUInt16); }
void XLWritePiePath(XLStream* s, const XLArc& arc) { Arc(s, arc, XLWritePiePathSInt16, XLWritePiePathUInt16); }

// A width of 2.5 is sent as 3, and a negative one as 0.
void XLWriteSetPenWidth(XLStream* s, double width) { XLWriteSetPenWidthUInt16(s, XLToUInt16(width)); }
void XLWriteSetMiterLimit(XLStream* s, double limit) { XLWriteSetMiterLimitUInt16(s, XLToUInt16(limit)); }
void XLWriteSetPageRotation(XLStream* s, double degrees) {
  // The signed conversion keeps negative angles: -90 stays -90, where the unsigned one would give
  // 0.
  XLWriteSetPageRotationSInt16(s, XLToSInt16(degrees));
}

bool XLVendorExtensionAllowed(size_t index) {
  // The index is compared with the table size first, so the table is not read beyond its end.
  return index < kXLExtensionCount && PCLXLExtensionTable[index].kind != 1 && PCLXLExtensionTable[index].kind != 2;
}

bool XLWriteVendorExtension(XLStream* s, size_t index, uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                            uint32_t e, uint8_t f) {
  // The check precedes the write so that a refused entry leaves the stream untouched; true means
  // the entry was allowed and handed to the writer.
  if (!XLVendorExtensionAllowed(index)) return false;
  // Kinds 3 to 5 carry none of the refused values g, h and l.
  XLWriteVendorUniqueByIndex(s, index, a, b, c, d, e, f, GReal(0), GReal(0), 0);
  return true;
}
