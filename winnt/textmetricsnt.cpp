// Text output's arithmetic and tables (devicetext.h): integer angles and
// lengths, charsets, the name table's code page and the coverage test. No
// engine calls here: the parsing of font and generator bytes is fuzzed on
// its own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "winnt/devicetext.h"
#include "winnt/ttfviewnt.h"

namespace textnt {

namespace {

// Entry k: the tangent of (k + 0.5) degrees in 16.16, floored; the angle of
// a ratio is the number of entries at or below it.
const std::array<int64_t, 90>& TangentTable() {
  static const std::array<int64_t, 90> table = [] {
    std::array<int64_t, 90> t{};
    // Entry 44 is about 0.983 and entry 45 about 1.018 in 16.16, so a ratio of exactly 1.0 lies
    // above entries 0 to 44, which is 45 entries and thus 45 degrees. The half-degree steps make
    // the result round to the nearest degree.
    for (int k = 0; k < 90; ++k) t[k] = static_cast<int64_t>(std::floor(65536.0 * std::tan((k + 0.5) * M_PI / 180.0)));
    return t;
  }();
  return table;
}

constexpr uint32_t kNameTag = MakeTag("name");
constexpr uint32_t kCollectionTag = MakeTag("ttcf");
constexpr uint32_t kMaxCollectionFonts = 256;

uint32_t CodePageOfName(GFontBytes name) {
  uint16_t format = 0, count = 0, strings = 0;
  if (!name.U16(0, format) || !name.U16(2, count) || !name.U16(4, strings)) return 0;
  // The strings must start after the last 12-byte record and inside the table, so two records need
  // a string offset of at least 30. This also keeps the record reads below in range.
  if (format != 0 || count == 0 || strings < 6u + 12u * count || strings > name.Length()) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t platform = 0, language = 0;
    const uint32_t at = 6 + 12 * i;
    if (!name.U16(at, platform) || !name.U16(at + 4, language)) return 0;
    // Platform 3 is Windows, whose language ids the switch knows. The first record in a listed
    // East Asian language decides; other languages are passed over.
    if (platform != 3) continue;
    switch (language) {
      case 0x0411: return 932;
      case 0x0404:
      case 0x0C04: return 950;
      case 0x0804:
      case 0x1004: return 936;
      case 0x0412: return 949;
      default: break;
    }
  }
  return 0;
}

uint32_t CodePageOfFont(GFontBytes file, uint32_t directory) {
  uint32_t offset = 0;
  const int64_t length = GTTFileViewNT::FindTable(file, directory, kNameTag, offset);
  // The directory entry lies inside the file (FindTable checks it).
  if (length < 6 || !file.Has(offset, static_cast<uint64_t>(length))) return 0;
  return CodePageOfName(GFontBytes(file.Data() + offset, static_cast<uint64_t>(length)));
}

}  // namespace

int32_t IntegerHypot(int32_t a, int32_t b) {
  // The squares are formed in double because they soon leave int32: 60000 squared is already 3.6
  // billion.
  const double length = std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b);
  return static_cast<int32_t>(std::min<double>(std::lround(length), INT32_MAX));
}

// Whole degrees from 0 to 359, measured from the positive b axis towards positive a: (1, 1) gives
// 45, (1, 0) gives 90, (1, -1) gives 135 and (-1, 1) gives 315. Both arguments zero give 0.
int32_t IntegerAtan(int32_t a, int32_t b) {
  if (a == 0 && b >= 0) return 0;
  int64_t x = a, y = b;
  // Halving both sides together keeps their ratio: (100000, 50000) becomes (25000, 12500), still
  // 2.0, which gives 63 degrees.
  while (x > 32767 || x < -32768 || y > 32767 || y < -32768) {
    x /= 2;
    y /= 2;
  }
  int32_t angle = 0;
  // Halving can bring y to 0 though b was not, so this tests y, also to keep the division below
  // from dividing by zero.
  if (y == 0) {
    angle = 90;
  } else if (x != 0) {
    const int64_t ratio = (std::llabs(x) << 16) / std::llabs(y);
    const auto& table = TangentTable();
    angle = static_cast<int32_t>(std::upper_bound(table.begin(), table.end(), ratio) - table.begin());
  }
  // The table gives only 0 to 90 degrees; the signs of the original a and b, which halving cannot
  // lose, choose the quadrant.
  if (a >= 0 && b >= 0) return angle;
  if (a >= 0) return 180 - angle;
  if (b <= 0) return 180 + angle;
  // A tiny negative a can round to angle 0, which must come out as 0 and not 360.
  return angle == 0 ? 0 : 360 - angle;
}

uint8_t CharsetOfCodePage(uint32_t codePage) {
  switch (codePage) {
    case 932: return 128;
    case 874: return 222;
    case 949: return 129;
    case 936: return 134;
    case 1250: return 238;
    case 950: return 136;
    case 1251: return 204;
    case 1252: return 0;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1361: return 130;
    // An unlisted code page gives 255, including the 0 that CodePageFromNameTable answers when it
    // finds none. Charset 0 is a real result, that of 1252.
    default: return 255;
  }
}

int32_t InternalCharset(uint8_t charset, const std::u16string& faceName) {
  switch (charset) {
    case 0: return 4;
    case 2: return 3;
    case 128: return 17;
    case 129: return 21;
    case 130: return 22;
    case 134: {
      // "GB2312" in single-byte or full-width letters.
      static const std::u16string kNarrow = u"GB2312";
      static const std::u16string kWide = u"\uFF27\uFF22\uFF12\uFF13\uFF11\uFF12";
      // The name may hold the text at any position, but the letter case must match.
      const bool named = faceName.find(kNarrow) != std::u16string::npos || faceName.find(kWide) != std::u16string::npos;
      return named ? 18 : 19;
    }
    case 136: return 23;
    case 161: return 7;
    case 162: return 6;
    case 177: return 8;
    case 178: return 9;
    case 186: return 12;
    case 204: return 14;
    case 222: return 15;
    case 238: return 5;
    default: return 0;
  }
}

int32_t PitchFamily(uint8_t pitchAndFamily) {
  const int32_t family = pitchAndFamily & 0xF0;
  // After the mask only multiples of 16 remain, so 16 to 80 pass: 0x22 gives 32, while 0x60 is 96
  // and gives 0.
  if (family < 16 || family > 95) return 0;
  return family / 16 * 16;
}

uint32_t CodePageFromNameTable(GFontBytes file, uint32_t fontOffset) {
  uint32_t tag = 0;
  // For a collection fontOffset is not used: the members are tried in order and the first that
  // yields a code page answers for the whole file.
  if (file.U32(0, tag) && tag == kCollectionTag) {
    uint32_t count = 0;
    if (!file.U32(8, count)) return 0;
    // The count comes from the file, so the cap bounds the work however large it claims to be.
    count = std::min(count, kMaxCollectionFonts);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t directory = 0;
      if (!file.U32(12 + 4 * i, directory)) return 0;
      if (const uint32_t codePage = CodePageOfFont(file, directory)) return codePage;
    }
    return 0;
  }
  return CodePageOfFont(file, fontOffset);
}

bool StringCovered(const std::vector<uint16_t>& coverage, const uint16_t* codes, uint32_t count) {
  if (coverage.empty()) return true;
  if (coverage.size() < 4) return false;
  const uint32_t segments = coverage[0] / 2;
  // seg x 2, search range, selector, shift, ends[segments], pad, starts[segments]
  if (segments == 0 || coverage.size() < 4 + 2 * size_t{segments} + 1) return false;
  const uint16_t* ends = coverage.data() + 4;
  const uint16_t* starts = ends + segments + 1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t c = codes[i];
    // The first segment ending at or after c is the only candidate, given ascending end codes.
    // With segments 0x20-0x7E and 0xFFFF-0xFFFF, 0x41 falls in the first; 0x80 lands on the
    // second, whose start is above it, so the string is not covered.
    const uint16_t* end = std::lower_bound(ends, ends + segments, c);
    if (end == ends + segments || starts[end - ends] > c) return false;
  }
  return true;
}

std::vector<uint16_t> CoverageFromAnswer(const std::string& answer) {
  if (answer.size() < 2) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(answer.data());
  const uint32_t units = static_cast<uint32_t>(bytes[0] | bytes[1] << 8);
  // The answer is a little-endian unit count followed by that many units; extra bytes are ignored.
  // A zero count or a short answer gives an empty table, which StringCovered takes as covering
  // everything.
  if (units == 0 || answer.size() < 2 + 2 * size_t{units}) return {};
  std::vector<uint16_t> table(units);
  for (uint32_t i = 0; i < units; ++i) table[i] = static_cast<uint16_t>(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
  return table;
}

}  // namespace textnt
