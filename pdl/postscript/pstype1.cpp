/*
 * Turns one TrueType glyph into an encrypted Type 1 charstring. MakeCharString drives the work:
 * ReadOutline walks the glyph data into contours of absolute points, CharString turns them into
 * relative drawing commands, and Encrypt scrambles the result behind the four lead bytes.
 * Composite glyphs are flattened on the way, as ReadGlyph calls itself with the transforms
 * combined until ReadSimple can place real points. The Writer tracks the current point, so its
 * Start must come before any drawing.
 */
#include "pdl/postscript/pstype1.h"

#include <array>
#include <memory>

#include "fonts/datablock.h"
#include "fonts/ttfontqueries.h"

namespace pstype1 {

namespace {

// Composite glyphs nest at most this deep.
constexpr int kMaxDepth = 8;
// A glyph has at most this many points (TrueType's own limit).
constexpr uint32_t kMaxPoints = 0xFFFF;

// The value 7 occurs twice: alone it is a vertical line, after the kEscape byte it is sbw.
enum Command : uint8_t {
  kVMoveTo = 4,
  kRLineTo = 5,
  kHLineTo = 6,
  kVLineTo = 7,
  kRRCurveTo = 8,
  kClosePath = 9,
  kEndChar = 14,
  kRMoveTo = 21,
  kHMoveTo = 22,
  kEscape = 12,
  kSbw = 7,
};

// Big-endian reads without a bounds check, so callers compare the offset with the length first.
// Bytes FF FE give -2 here and 65534 from U16.
int32_t S16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1])); }
uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>((p[0] << 8) | p[1]); }

// x' = a x + c y + e, y' = b x + d y + f.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // Applies this transform first and `outer` second. An offset of 100 under an outer scale of 0.5
  // becomes 50.
  Transform Then(const Transform& outer) const {
    return {a * outer.a + b * outer.c, a * outer.b + b * outer.d, c * outer.a + d * outer.c,
            c * outer.b + d * outer.d, e * outer.a + f * outer.c + outer.e, e * outer.b + f * outer.d + outer.f};
  }
  Point Apply(int32_t x, int32_t y, bool on) const {
    const double tx = a * x + c * y + e;
    const double ty = b * x + d * y + f;
    // The cast truncates toward zero, so the half is added with the sign of v: 2.5 gives 3 and
    // -2.5 gives -3.
    auto round = [](double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); };
    return {round(tx), round(ty), on};
  }
};

// Reads in stored order: contour ends, instructions, flags, all x, then all y. Points are appended
// to `out` only after the last read has succeeded, so a failure here adds nothing.
bool ReadSimple(const uint8_t* data, uint32_t length, int32_t contourCount, const Transform& t,
                std::vector<Contour>& out) {
  const uint32_t n = static_cast<uint32_t>(contourCount);
  uint32_t at = 10;
  // Room for the n end indices and the two-byte instruction length that follows them.
  if (uint64_t{at} + 2u * n + 2u > length) return false;
  std::vector<uint32_t> ends(n);
  uint32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    ends[i] = U16(data + at + 2 * i);
    // Ends may repeat, which makes an empty contour that is dropped below, but may not fall. The
    // upper limit also bounds the arrays sized from the last end.
    if ((i > 0 && ends[i] < previous) || ends[i] >= kMaxPoints) return false;
    previous = ends[i];
  }
  at += 2 * n;
  const uint32_t instructions = U16(data + at);
  at += 2 + instructions;
  if (at > length) return false;
  const uint32_t points = ends.empty() ? 0 : ends.back() + 1;
  std::vector<uint8_t> flags;
  flags.reserve(points);
  while (flags.size() < points) {
    if (at >= length) return false;
    const uint8_t flag = data[at++];
    flags.push_back(flag);
    if ((flag & 0x08) != 0) {
      if (at >= length) return false;
      // The count is of extra copies: a repeat of 3 covers four points. Copies beyond the last
      // point are ignored.
      for (uint32_t repeat = data[at++]; repeat > 0 && flags.size() < points; --repeat) flags.push_back(flag);
    }
  }
  std::vector<int32_t> xs(points);
  std::vector<int32_t> ys(points);
  // Coordinates are stored as deltas. With the short bit, one byte holds the size and the same bit
  // its sign: byte 5 is +5 with it, -5 without. Without the short bit, the same bit means
  // unchanged and takes no bytes; otherwise a signed 16-bit delta follows. `at` is shared, so the
  // y pass starts where the x pass stopped.
  auto coordinates = [&](std::vector<int32_t>& values, uint8_t shortBit, uint8_t sameBit) {
    int32_t value = 0;
    for (uint32_t i = 0; i < points; ++i) {
      const uint8_t flag = flags[i];
      if ((flag & shortBit) != 0) {
        if (at >= length) return false;
        const int32_t delta = data[at++];
        value += (flag & sameBit) != 0 ? delta : -delta;
      } else if ((flag & sameBit) == 0) {
        if (at + 2 > length) return false;
        value += S16(data + at);
        at += 2;
      }
      values[i] = value;
    }
    return true;
  };
  if (!coordinates(xs, 0x02, 0x10) || !coordinates(ys, 0x04, 0x20)) return false;
  uint32_t first = 0;
  for (uint32_t end : ends) {
    Contour contour;
    for (uint32_t i = first; i <= end; ++i) contour.push_back(t.Apply(xs[i], ys[i], (flags[i] & 0x01) != 0));
    if (!contour.empty()) out.push_back(std::move(contour));
    first = end + 1;
  }
  return true;
}

// Appends the glyph's contours under `t`. `path` holds the composites now being expanded, not all
// those seen, so a component may be used twice side by side. On failure `path` and `out` are left
// part-filled, and the whole read is abandoned.
bool ReadGlyph(GTTFontQueries& font, uint16_t glyph, const Transform& t, int depth, std::vector<uint16_t>& path,
               std::vector<Contour>& out) {
  // The requested glyph is depth 0, so depths 0 to 8 pass.
  if (depth > kMaxDepth) return false;
  // A component that contains itself would never end.
  for (uint16_t open : path) {
    if (open == glyph) return false;
  }
  std::unique_ptr<GDataBlock> block;
  const uint32_t length = font.GlyphData(0, glyph, block);
  if (length == 0) return true;  // an empty glyph: a blank
  if (block == nullptr || block->Data() == nullptr || block->Length() < length || length < 10) return false;
  const uint8_t* data = block->Data();
  const int32_t contours = S16(data);
  // A negative contour count marks a composite.
  if (contours >= 0) return ReadSimple(data, length, contours, t, out);
  constexpr uint32_t kWords = 0x0001, kXYValues = 0x0002, kScale = 0x0008, kMore = 0x0020, kXYScale = 0x0040,
                     kTwoByTwo = 0x0080;
  path.push_back(glyph);
  uint32_t at = 10;
  bool more = true;
  while (more) {
    if (at + 4 > length) return false;
    const uint32_t flags = U16(data + at);
    const auto component = static_cast<uint16_t>(U16(data + at + 2));
    at += 4;
    int32_t dx = 0;
    int32_t dy = 0;
    if ((flags & kWords) != 0) {
      if (at + 4 > length) return false;
      dx = S16(data + at);
      dy = S16(data + at + 2);
      at += 4;
    } else {
      if (at + 2 > length) return false;
      dx = static_cast<int8_t>(data[at]);
      dy = static_cast<int8_t>(data[at + 1]);
      at += 2;
    }
    // Components placed by matching points are placed at their origin.
    if ((flags & kXYValues) == 0) dx = dy = 0;
    Transform local;
    // Signed fixed point with 14 fraction bits: 0x4000 is 1.0, 0x2000 is 0.5, 0xC000 is -1.0. It
    // reads relative to `at`, so `at` moves on only after the values are taken.
    auto f2dot14 = [&](uint32_t offset) { return S16(data + at + offset) / 16384.0; };
    if ((flags & kScale) != 0) {
      if (at + 2 > length) return false;
      local.a = local.d = f2dot14(0);
      at += 2;
    } else if ((flags & kXYScale) != 0) {
      if (at + 4 > length) return false;
      local.a = f2dot14(0);
      local.d = f2dot14(2);
      at += 4;
    } else if ((flags & kTwoByTwo) != 0) {
      if (at + 8 > length) return false;
      local.a = f2dot14(0);
      local.b = f2dot14(2);
      local.c = f2dot14(4);
      local.d = f2dot14(6);
      at += 8;
    }
    // The offset is not scaled by the component's own matrix, only by the enclosing transforms in
    // `t`.
    local.e = dx;
    local.f = dy;
    if (!ReadGlyph(font, component, local.Then(t), depth + 1, path, out)) return false;
    more = (flags & kMore) != 0;
  }
  path.pop_back();
  return true;
}

// The charstring writer: numbers and commands relative to the current point.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  // The operands are the side-bearing point and the advance, each as x then y. sbw makes that
  // point current, so x_ and y_ must match it: with side bearing 50, a first move to (80, 0) is
  // written as 30 hmoveto.
  void Start(int32_t sideBearing, int32_t advance) {
    PutNumber(out_, sideBearing);
    PutNumber(out_, 0);
    PutNumber(out_, advance);
    PutNumber(out_, 0);
    out_.push_back(kEscape);
    out_.push_back(kSbw);
    x_ = sideBearing;
    y_ = 0;
  }
  void Move(int32_t x, int32_t y) { Step(x, y, kVMoveTo, kHMoveTo, kRMoveTo); }
  void Line(int32_t x, int32_t y) { Step(x, y, kVLineTo, kHLineTo, kRLineTo); }
  // Each pair is relative to the point before it, not to the start of the curve.
  void Curve(const Point& c1, const Point& c2, const Point& end) {
    PutNumber(out_, c1.x - x_);
    PutNumber(out_, c1.y - y_);
    PutNumber(out_, c2.x - c1.x);
    PutNumber(out_, c2.y - c1.y);
    PutNumber(out_, end.x - c2.x);
    PutNumber(out_, end.y - c2.y);
    out_.push_back(kRRCurveTo);
    x_ = end.x;
    y_ = end.y;
  }
  // The quadratic from the current point through control q to the end.
  void Quadratic(const Point& q, const Point& end) {
    // A cubic matches the quadratic when its controls lie two thirds of the way from each end to
    // q. From (0, 0) through (30, 60) to (60, 0) they are (20, 40) and (40, 40). Division drops
    // fractions, but the end point is exact, so the error does not build up.
    const Point c1{(2 * q.x + x_) / 3, (2 * q.y + y_) / 3, false};
    const Point c2{(2 * q.x + end.x) / 3, (2 * q.y + end.y) / 3, false};
    Curve(c1, c2, end);
  }
  void Command(uint8_t command) { out_.push_back(command); }

 private:
  // Picks the one-operand form when an axis is unchanged. A step of no length still writes 0 and
  // the vertical command, so a contour keeps its opening move.
  void Step(int32_t x, int32_t y, uint8_t vertical, uint8_t horizontal, uint8_t both) {
    const int32_t dx = x - x_;
    const int32_t dy = y - y_;
    if (dx == 0) {
      PutNumber(out_, dy);
      out_.push_back(vertical);
    } else if (dy == 0) {
      PutNumber(out_, dx);
      out_.push_back(horizontal);
    } else {
      PutNumber(out_, dx);
      PutNumber(out_, dy);
      out_.push_back(both);
    }
    x_ = x;
    y_ = y;
  }

  std::vector<uint8_t>& out_;
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// The shift rounds down, also below zero: a sum of -3 gives -2.
Point Midpoint(const Point& a, const Point& b) { return {(a.x + b.x) >> 1, (a.y + b.y) >> 1, true}; }

// Two controls in a row imply an on-curve point midway between them. `rest` ends with the start
// point, so the last control is used up and the outline returns to its start before closepath.
void WriteContour(Writer& w, const Contour& contour) {
  const size_t n = contour.size();
  // Start on the curve: the first on-curve point, or between the first two
  // controls of a contour that has none.
  size_t first = n;
  for (size_t i = 0; i < n; ++i) {
    if (contour[i].on) {
      first = i;
      break;
    }
  }
  Point start{};
  std::vector<Point> rest;
  if (first == n) {
    start = n > 1 ? Midpoint(contour[0], contour[1]) : Point{contour[0].x, contour[0].y, true};
    // Runs to n so that control 0, skipped by starting after it, comes last: four controls give
    // four curves.
    for (size_t i = 1; i <= n; ++i) rest.push_back(contour[i % n]);
  } else {
    start = contour[first];
    for (size_t i = 1; i < n; ++i) rest.push_back(contour[(first + i) % n]);
  }
  rest.push_back(start);
  w.Move(start.x, start.y);
  bool pending = false;
  Point control{};
  for (const Point& p : rest) {
    if (p.on) {
      if (pending) {
        w.Quadratic(control, p);
      } else {
        w.Line(p.x, p.y);
      }
      pending = false;
    } else {
      if (pending) w.Quadratic(control, Midpoint(control, p));
      control = p;
      pending = true;
    }
  }
  w.Command(kClosePath);
}

}  // namespace

// Each cipher byte feeds the next state, so output depends on everything before it. With key 4330
// (0x10EA), 0x41 becomes 0x51 and the state 0x28DE. The lead bytes are the caller's to supply.
std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plain, uint16_t key) {
  std::vector<uint8_t> out;
  out.reserve(plain.size());
  uint32_t r = key;
  for (uint8_t p : plain) {
    const auto c = static_cast<uint8_t>(p ^ (r >> 8));
    r = ((c + r) * 52845u + 22719u) & 0xFFFF;
    out.push_back(c);
  }
  return out;
}

// Small values take fewer bytes: 0 is 139; 1000 is 250, 124, since 892 = 3 * 256 + 124; -1000 is
// 254, 124. Beyond 1131 either way, 255 precedes four bytes, high byte first.
void PutNumber(std::vector<uint8_t>& out, int32_t v) {
  if (v >= -107 && v <= 107) {
    out.push_back(static_cast<uint8_t>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    out.push_back(static_cast<uint8_t>((v - 108) / 256 + 247));
    out.push_back(static_cast<uint8_t>((v - 108) % 256));
  } else if (v <= -108 && v >= -1131) {
    out.push_back(static_cast<uint8_t>((-v - 108) / 256 + 251));
    out.push_back(static_cast<uint8_t>((-v - 108) % 256));
  } else {
    const auto u = static_cast<uint32_t>(v);
    out.push_back(255);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(u >> shift));
  }
}

// `contours` is complete only when this returns true.
bool ReadOutline(GTTFontQueries& font, uint16_t glyph, std::vector<Contour>& contours) {
  std::vector<uint16_t> path;
  contours.clear();
  return ReadGlyph(font, glyph, Transform{}, 0, path, contours);
}

std::vector<uint8_t> CharString(const std::vector<Contour>& contours, int32_t sideBearing, int32_t advance) {
  std::vector<uint8_t> out;
  Writer w(out);
  w.Start(sideBearing, advance);
  for (const Contour& contour : contours) {
    if (!contour.empty()) WriteContour(w, contour);
  }
  w.Command(kEndChar);
  return out;
}

std::vector<uint8_t> MakeCharString(GTTFontQueries& font, uint16_t glyph) {
  std::vector<Contour> contours;
  // Empty means unreadable; a blank glyph still gets a charstring with its metrics and endchar.
  if (!ReadOutline(font, glyph, contours)) return {};
  uint16_t advance = 0;
  int16_t sideBearing = 0;
  if (font.HorizontalMetrics(glyph, advance, sideBearing) == 0) advance = 0, sideBearing = 0;
  std::vector<uint8_t> plain(std::begin(kLead), std::end(kLead));
  const std::vector<uint8_t> body = CharString(contours, sideBearing, advance);
  // The lead goes in before encryption, since it also sets the cipher state for the body.
  plain.insert(plain.end(), body.begin(), body.end());
  return Encrypt(plain, kCharStringKey);
}

std::string HexLines64(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Two digits a byte and two line-end characters per 32 bytes, plus a last short line: 40 bytes
  // need 80 + 2 + 2 = 84.
  out.reserve(bytes.size() * 2 + bytes.size() / 16 + 2);
  size_t column = 0;
  for (uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
    column += 2;
    if (column == 64) {
      out += "\r\n";
      column = 0;
    }
  }
  // Ends a partial last line; a full one is already ended, and empty input gives an empty string.
  if (column != 0) out += "\r\n";
  return out;
}

}  // namespace pstype1
