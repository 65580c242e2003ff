// Clip fallbacks of the drawing entries (see drawfallback.h).
#include "winnt/drawfallback.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "platform/engine/engprinter.h"
#include "winnt/drawstate.h"
#include "winnt/graphicsdevicent.h"

namespace {

// Set in a line's fl, this bit marks a geometric line, which the clip-line fallback turns down.
constexpr uint32_t kLineGeometric = 1;
constexpr uint32_t kClipLineBytes = 832;
// Entry i holds the ROP3 code of binary mix i + 1, so one table serves both directions: 0xF0 sits
// at index 12 and stands for mix 13. The order of the entries is the mapping.
constexpr uint8_t kPatternRop3[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                      0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

// a x (b x 16) / c, with a 64-bit product.
FIX MulDivFix4(FIX a, int32_t b, int64_t c) {
  return static_cast<FIX>(int64_t{a} * (int64_t{b} * 16) / c);
}

POINTFIX Along(const CLIPLINE& l, int64_t n, int32_t at) {
  return POINTFIX{l.ptfxA.x + MulDivFix4(l.ptfxB.x - l.ptfxA.x, at, n),
                  l.ptfxA.y + MulDivFix4(l.ptfxB.y - l.ptfxA.y, at, n)};
}

// Accepts both corner orders, first edge horizontal or first edge vertical. The comparison is
// exact, so a corner 1/16 pixel off disqualifies the shape.
bool IsAxisRectangle(const POINTFIX* p) {
  const bool first = p[0].y == p[1].y && p[3].y == p[2].y && p[0].x == p[3].x && p[2].x == p[1].x;
  const bool second = p[0].x == p[1].x && p[3].x == p[2].x && p[0].y == p[3].y && p[2].y == p[1].y;
  return first || second;
}

}  // namespace

uint32_t MixFromRop3(uint8_t rop3) {
  for (uint32_t i = 0; i < 16; ++i)
    if (kPatternRop3[i] == rop3) return i + 1;
  return 0;
}

uint8_t Rop3FromMix(uint32_t mix) { return mix >= 1 && mix <= 16 ? kPatternRop3[mix - 1] : 0xF0; }

bool NeedsClipFallback(const GGraphicsDeviceNT& device, const CLIPOBJ* clip) {
  return clip != nullptr && clip->iDComplexity == DC_COMPLEX && !device.SupportsComplexClip();
}

int32_t StrokeThroughClipLines(GGraphicsDeviceNT& device, SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip,
                               BRUSHOBJ* pen, POINTL* origin, LINEATTRS* line, uint32_t mix) {
  if (path == nullptr || line == nullptr || (line->fl & kLineGeometric) != 0 || (path->fl & PO_BEZIERS) != 0)
    return 0;
  PATHOBJ* pieces = EngCreatePath();
  if (pieces == nullptr) {
    EngSetLastError(kErrorOutOfMemory);
    return 0;
  }
  // Elements of 64 bits give the buffer an alignment that plain bytes would not promise. The
  // capacity below counts the runs that fit behind the CLIPLINE header and bounds the loop
  // whatever count comes back.
  std::vector<uint64_t> storage(kClipLineBytes / sizeof(uint64_t));
  auto* buffer = reinterpret_cast<CLIPLINE*>(storage.data());
  const uint32_t capacity = static_cast<uint32_t>((kClipLineBytes - offsetof(CLIPLINE, arun)) / sizeof(RUN));
  uint32_t runs = 0;
  PATHOBJ_vEnumStartClipLines(path, clip, surface, line);
  bool more = true;
  while (more) {
    // Cleared before the call, so one that delivers nothing does not leave the previous line's
    // runs to be added again.
    buffer->c = 0;
    more = PATHOBJ_bEnumClipLines(path, kClipLineBytes, buffer) != 0;
    const int64_t n = std::max(std::llabs(int64_t{buffer->ptfxB.x} - buffer->ptfxA.x),
                               std::llabs(int64_t{buffer->ptfxB.y} - buffer->ptfxA.y));
    // A line whose ends coincide has no length to place runs along.
    if (n == 0) continue;
    for (uint32_t i = 0; i < std::min(buffer->c, capacity); ++i) {
      const POINTFIX stop = Along(*buffer, n, buffer->arun[i].iStop);
      PATHOBJ_bMoveTo(pieces, Along(*buffer, n, buffer->arun[i].iStart));
      PATHOBJ_bPolyLineTo(pieces, &stop, 1);
      ++runs;
    }
  }
  int32_t answer = 0;
  // The pieces already hold just the visible runs, so no clip is passed. Without any run the
  // device is not called and the answer stays 0.
  if (runs != 0) answer = device.StrokePath(pieces, nullptr, pen, origin, line, mix);
  EngDeletePath(pieces);
  return answer;
}

int32_t FillRectangleThroughClip(GGraphicsDeviceNT& device, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                                 POINTL* origin, uint32_t mix, uint32_t options) {
  if (path == nullptr) return 0;
  PATHOBJ_vEnumStart(path);
  PATHDATA record;
  // A non-zero answer means more records follow; the rectangle has to arrive whole in a single
  // record.
  if (PATHOBJ_bEnum(path, &record) != 0) return 0;
  if ((record.flags & PD_CLOSEFIGURE) == 0 || (record.flags & PD_BEZIERS) != 0 || record.pptfx == nullptr) return 0;
  const POINTFIX* p = record.pptfx;
  // The corners may come as four points, or as five with the first one repeated at the end.
  const bool fifthCloses = record.count == 5 && p[4].x == p[0].x && p[4].y == p[0].y;
  if ((record.count != 4 && !fifthCloses) || !IsAxisRectangle(p)) return 0;
  PATHOBJ* region = CLIPOBJ_ppoGetPath(clip);
  // The shapes swap roles: the clip region becomes the path to fill and the rectangle becomes its
  // simple clip. The shift takes 28.4 values to whole pixels, rounding down, so 168 (10.5 pixels)
  // becomes 10.
  const RECTL box{std::min(p[0].x, p[2].x) >> 4, std::min(p[0].y, p[2].y) >> 4, std::max(p[0].x, p[2].x) >> 4,
                  std::max(p[0].y, p[2].y) >> 4};
  CLIPOBJ* within = region != nullptr ? EngCreateClip({box}) : nullptr;
  int32_t answer = 0;
  if (region == nullptr || within == nullptr) EngSetLastError(kErrorOutOfMemory);
  else answer = device.FillPath(region, within, brush, origin, mix, options);
  if (within != nullptr) EngDeleteClip(within);
  if (region != nullptr) EngDeletePath(region);
  return answer;
}

PATHOBJ* ClipOutlinePath(CLIPOBJ* clip) {
  // Each edge holds at most half of the 1024-point outline, its closing
  // point included.
  constexpr size_t kEdgeLimit = 511;
  if (clip == nullptr) return nullptr;
  // The chain test below compares each rectangle with the one before it, so it depends on this
  // top-to-bottom order.
  CLIPOBJ_cEnumStart(clip, 0, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  std::vector<POINTFIX> left;   // top to bottom
  std::vector<POINTFIX> right;  // top to bottom
  int32_t l = 0, r = 0, d = 0;
  bool first = true;
  struct {
    uint32_t c;
    RECTL arcl[10];
  } batch;
  bool more = true;
  while (more) {
    batch.c = 0;
    more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<uint32_t*>(&batch)) != 0;
    for (uint32_t i = 0; i < std::min<uint32_t>(batch.c, 10); ++i) {
      const RECTL& next = batch.arcl[i];
      if (first) {
        l = next.left;
        r = next.right;
        d = next.bottom;
        left.push_back(POINTFIX{FixFromLong(l), FixFromLong(next.top)});
        right.push_back(POINTFIX{FixFromLong(r), FixFromLong(next.top)});
        first = false;
        continue;
      }
      // A second rectangle in the same band fails here, because its top is not the previous
      // bottom, and so does a vertical gap. Rectangles that merely touch at a side pass, since the
      // comparisons are strict.
      if (next.top != d || next.left > r || next.right < l) return nullptr;
      // A shifted edge adds a horizontal step at the shared boundary: going from left 10 to left
      // 20 at y 50 appends (10, 50) and (20, 50). An unchanged edge adds nothing, so equal stacked
      // rectangles keep one straight side.
      if (next.left != l) {
        if (left.size() + 3 > kEdgeLimit) return nullptr;  // two points and the closing one
        left.push_back(POINTFIX{FixFromLong(l), FixFromLong(d)});
        left.push_back(POINTFIX{FixFromLong(next.left), FixFromLong(d)});
        l = next.left;
      }
      if (next.right != r) {
        if (right.size() + 3 > kEdgeLimit) return nullptr;
        right.push_back(POINTFIX{FixFromLong(r), FixFromLong(d)});
        right.push_back(POINTFIX{FixFromLong(next.right), FixFromLong(d)});
        r = next.right;
      }
      d = next.bottom;
    }
  }
  // An empty region delivered no rectangle and has no outline.
  if (first) return nullptr;
  left.push_back(POINTFIX{FixFromLong(l), FixFromLong(d)});
  right.push_back(POINTFIX{FixFromLong(r), FixFromLong(d)});
  // Up the left edge from its lowest point, across the top, down the right.
  std::vector<POINTFIX> points(left.rbegin(), left.rend());
  points.insert(points.end(), right.begin(), right.end());
  PATHOBJ* path = EngCreatePath();
  if (path == nullptr) return nullptr;
  PATHOBJ_bMoveTo(path, points.front());
  PATHOBJ_bPolyLineTo(path, points.data() + 1, static_cast<uint32_t>(points.size() - 1));
  PATHOBJ_bCloseFigure(path);
  return path;
}

int32_t PaintBlitThroughClip(GGraphicsDeviceNT& device, CLIPOBJ* clip, RECTL* destination, BRUSHOBJ* brush,
                             POINTL* origin, uint32_t rop4) {
  constexpr uint32_t kWinding = 2;
  // Both ROP3 bytes of the ROP4 are translated and keep their places: 0xF0F0 becomes 0x0D0D. A
  // byte that is not pattern-only becomes 0.
  const uint32_t mix = MixFromRop3(static_cast<uint8_t>(rop4 >> 8)) << 8 | MixFromRop3(static_cast<uint8_t>(rop4));
  PATHOBJ* path = nullptr;
  CLIPOBJ* within = nullptr;
  // In this mode the outline is built from the clip's rectangles and the destination is not
  // applied; in the others the region's own path is filled within the destination.
  if (clip->iMode == 0) {
    path = ClipOutlinePath(clip);
  } else {
    path = CLIPOBJ_ppoGetPath(clip);
    if (destination != nullptr) within = EngCreateClip({*destination});
  }
  if (path == nullptr) return kNoOutline;
  const int32_t answer = device.FillPath(path, within, brush, origin, mix, kWinding);
  EngDeletePath(path);
  if (within != nullptr) EngDeleteClip(within);
  return answer;
}
