// Repairs of drawing calls the job's generator cannot take as they are: a
// stroke or fill through a complex clip on a generator without complex-clip
// capability is turned into something simpler before the device sees it.
// Each answers like the entry it serves (FALSE: the engine draws the call
// itself).
#pragma once

#include <cstdint>

#include "platform/engine/engobj.h"

class GGraphicsDeviceNT;

// The binary mix (1..16) of a pattern-only ROP3, 0 for any other code; and
// back (any other mix: 0xF0, the pattern copy).
uint32_t MixFromRop3(uint8_t rop3);
uint8_t Rop3FromMix(uint32_t mix);

// A complex clip on a generator without complex-clip capability.
bool NeedsClipFallback(const GGraphicsDeviceNT& device, const CLIPOBJ* clip);

// The visible pieces of a cosmetic line path as one path of separate
// segments, stroked without a clip; FALSE for geometric lines, curves, or
// nothing visible.
int32_t StrokeThroughClipLines(GGraphicsDeviceNT& device, SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip,
                               BRUSHOBJ* pen, POINTL* origin, LINEATTRS* line, uint32_t mix);

// An axis-parallel rectangle filled through a complex clip: the clip
// region's own path is filled within the rectangle; FALSE for any other
// path.
int32_t FillRectangleThroughClip(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                                 POINTL* origin, uint32_t mix, uint32_t options);

// One closed outline of a clip region whose rectangles form a vertical chain
// (each starting where the one above ends and overlapping it); null for any
// other region. The caller deletes the path.
PATHOBJ* ClipOutlinePath(CLIPOBJ* clip);

// A pattern-only blit through a complex clip: the region's outline filled
// with the brush. Answers -2 when no outline could be made (the device's own
// blit is due), else the fill's answer.
int32_t PaintBlitThroughClip(GGraphicsDeviceNT& device, CLIPOBJ* clip, RECTL* destination, BRUSHOBJ* brush,
                             POINTL* origin, uint32_t rop4);
inline constexpr int32_t kNoOutline = -2;
