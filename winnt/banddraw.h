// Drawing calls routed to the band (the job rasterises them): each runs the
// engine's own routine on the band surface once per clip piece, with paths
// and rectangles brought to the band's scale.
#pragma once

#include <cstdint>

#include "platform/engine/engobj.h"

class GGraphicsDeviceNT;

int32_t BandStrokePath(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                       POINTL* origin, LINEATTRS* line, uint32_t mix);
int32_t BandFillPath(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin,
                     uint32_t mix, uint32_t options);
int32_t BandStrokeAndFillPath(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                              BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin, uint32_t mix,
                              uint32_t options);
int32_t BandPaint(GGraphicsDeviceNT& device, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix);
int32_t BandBitBlt(GGraphicsDeviceNT& device, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   RECTL* destination, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* origin,
                   uint32_t rop4);
int32_t BandStretchBlt(GGraphicsDeviceNT& device, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                       RECTL* destination, RECTL* sourceRect, POINTL* maskPoint);
int32_t BandCopyBits(GGraphicsDeviceNT& device, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                     POINTL* sourcePoint);
int32_t BandTextOut(GGraphicsDeviceNT& device, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                    RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, uint32_t mix);
