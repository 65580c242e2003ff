// The writers a generator calls for operators whose values come in several
// forms. PCL XL class 2.0/2.1 interpreters refuse some forms the library can
// write (sint32 and real32 points and boxes, real32 pen widths, miter limits
// and page angles, the colorimetric colour space, vendor attributes 7 to 9):
// one refused operator loses the page or the job. These writers take any
// number, round it to the nearest integer (halves away from zero) and send it
// in a permitted form: sint16 when every value of the operator fits, uint16
// when they are all non-negative and fit that, otherwise sint16 with each
// value clamped. Sizes (pen width, miter limit, ellipse dimensions) are uint16,
// clamped to 0..65535. This is the one place where values are converted; the
// library's own form writers stay for tests and other protocol classes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdl/pclxl/xloperators.h"

// Round half away from zero, then clamp; a value that is not a number is 0.
int16_t XLToSInt16(double value);
uint16_t XLToUInt16(double value);

void XLWriteSetCursor(XLStream* s, double x, double y);
void XLWriteSetCursorRel(XLStream* s, double dx, double dy);
void XLWriteSetPageOrigin(XLStream* s, double x, double y);
void XLWriteLinePathPoint(XLStream* s, double x, double y);
void XLWriteLineRelPathPoint(XLStream* s, double dx, double dy);
void XLWriteBezierPathCurve(XLStream* s, double c1x, double c1y, double c2x, double c2y, double ex, double ey);
void XLWriteBezierRelPathCurve(XLStream* s, double c1x, double c1y, double c2x, double c2y, double ex,
                               double ey);

void XLWriteSetClipRectangle(XLStream* s, double x1, double y1, double x2, double y2, uint8_t clipRegion);
void XLWriteRectangle(XLStream* s, double x1, double y1, double x2, double y2);
void XLWriteRectanglePath(XLStream* s, double x1, double y1, double x2, double y2);
void XLWriteEllipse(XLStream* s, double x1, double y1, double x2, double y2);
void XLWriteEllipsePath(XLStream* s, double x1, double y1, double x2, double y2);
// The ellipse dimensions are sizes: uint16.
void XLWriteRoundRectangle(XLStream* s, double x1, double y1, double x2, double y2, double ew, double eh);
void XLWriteRoundRectanglePath(XLStream* s, double x1, double y1, double x2, double y2, double ew, double eh);

// BoundingBox, StartPoint, EndPoint (and ArcDirection for ArcPath).
struct XLArc {
  double x1, y1, x2, y2;  // bounding box
  double sx, sy;          // start point
  double ex, ey;          // end point
};
void XLWriteArcPath(XLStream* s, const XLArc& arc, uint8_t direction);
void XLWriteChord(XLStream* s, const XLArc& arc);
void XLWriteChordPath(XLStream* s, const XLArc& arc);
void XLWritePie(XLStream* s, const XLArc& arc);
void XLWritePiePath(XLStream* s, const XLArc& arc);

void XLWriteSetPenWidth(XLStream* s, double width);
void XLWriteSetMiterLimit(XLStream* s, double limit);
// Degrees, sint16.
void XLWriteSetPageRotation(XLStream* s, double degrees);

// Whether entry `index` of PCLXLExtensionTable can be sent: kinds 1 and 2
// carry vendor attributes the interpreter refuses.
bool XLVendorExtensionAllowed(size_t index);
// XLWriteVendorUniqueByIndex for an allowed entry; answers false and writes
// nothing for any other.
bool XLWriteVendorExtension(XLStream* s, size_t index, uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                            uint32_t e, uint8_t f);
