// The visits of the shape classes that only the graphics library makes: each
// draws through the shape body of its kind.
#include "pdl/pclxl/kestrin.h"
#include "pipeline/kernelgraphics.h"

uint16_t GKestrin::DrawEllipse(GEllipseGraphic& graphic) { return DrawEllipseShape(graphic); }
uint16_t GKestrin::DrawPolyLine(GPolyLineGraphic& graphic) { return DrawPolyLineShape(graphic); }
uint16_t GKestrin::DrawPolyLineTo(GPolyLineToGraphic& graphic) { return DrawPolyLineToShape(graphic); }
uint16_t GKestrin::DrawPolyBezierTo(GPolyBezierToGraphic& graphic) { return DrawPolyBezierToShape(graphic); }
