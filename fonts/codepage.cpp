/*
 * Converts text between Windows code pages and UTF-16 in two ways, chosen by the doubleByte flag
 * of the kCodePages entry. Single-byte pages use lookup tables that TableFor builds on first use
 * and then shares between callers. Double-byte pages run iconv on descriptors leased from an idle
 * pool for the length of a call. The charset functions first translate the charset to a code page;
 * the single-character ones answer 0 when there is no mapping, while the text ones write a
 * substitute character.
 */
#include "fonts/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/idlepool.h"

namespace {

struct CodePageInfo {
  int32_t codePage;
  const char* iconvName;
  bool doubleByte;
};

// An entry's position is its identity: the tables, their once flags and the descriptor pairs are
// all indexed by it.
constexpr std::array<CodePageInfo, 14> kCodePages{{
    {1252, "CP1252", false},
    {1250, "CP1250", false},
    {1254, "CP1254", false},
    {1253, "CP1253", false},
    {1255, "CP1255", false},
    {1256, "CP1256", false},
    {1257, "CP1257", false},
    {1251, "CP1251", false},
    {874, "CP874", false},
    {932, "CP932", true},
    {936, "CP936", true},
    {949, "CP949", true},
    {1361, "JOHAB", true},
    {950, "CP950", true},
}};

// Index into kCodePages, or -1.
int IndexOf(int32_t codePage) {
  // Code page 0 is an alias for the ANSI page, so it resolves to the 1252 entry and never to -1.
  if (codePage == 0) codePage = GCodePageConverter::kAnsiCodePage;
  for (size_t i = 0; i < kCodePages.size(); ++i) {
    if (kCodePages[i].codePage == codePage) return static_cast<int>(i);
  }
  return -1;
}

constexpr const char* kUtf16 = "UTF-16LE";

// ---- single-byte tables ---------------------------------------------------------------

struct SingleByteTable {
  // Stays false when iconv does not know the code page, which TableFor reports as null.
  bool ready = false;
  std::array<char16_t, 256> toUnicode{};
  std::vector<std::pair<char16_t, uint8_t>> fromUnicode;  // sorted by unit
};

void BuildTable(const CodePageInfo& info, SingleByteTable& table) {
  iconv_t cd = iconv_open(kUtf16, info.iconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (int b = 0; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof(out);
    // Return to the initial state so that a byte that failed cannot influence the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Undefined bytes below 0xA0 stand for the C1 control of the same value;
    // undefined bytes above have no character.
    char16_t unit = b < 0xA0 ? static_cast<char16_t>(b) : 0;
    // Accept only a result of exactly one UTF-16 unit. In CP1252, byte 0x80 yields AC 20 and so
    // U+20AC; a failed conversion keeps the fallback chosen above.
    if (result != static_cast<size_t>(-1) && inLeft == 0 && sizeof(out) - outLeft == 2) {
      unit = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8);
    }
    table.toUnicode[b] = unit;
  }
  iconv_close(cd);
  for (int b = 0; b < 256; ++b) {
    // A zero unit marks an undefined byte, so such bytes are left out and unit 0 leads back to
    // byte 0 alone.
    if (b == 0 || table.toUnicode[b] != 0) table.fromUnicode.emplace_back(table.toUnicode[b], static_cast<uint8_t>(b));
  }
  // Keep the lowest byte for a unit that several bytes give.
  std::stable_sort(table.fromUnicode.begin(), table.fromUnicode.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  table.ready = true;
}

// The index must be valid; callers rule out -1 first. call_once makes concurrent first users wait
// for the finished table, and a failed build is not tried again. Once built, a table is only read,
// so it needs no lock.
const SingleByteTable* TableFor(int index) {
  static std::array<SingleByteTable, kCodePages.size()> tables;
  static std::array<std::once_flag, kCodePages.size()> once;
  std::call_once(once[index], [index] { BuildTable(kCodePages[index], tables[index]); });
  return tables[index].ready ? &tables[index] : nullptr;
}

int ByteOfUnit(const SingleByteTable& table, char16_t unit) {
  // lower_bound lands on the first entry for the unit, which the stable sort made the lowest byte.
  auto it = std::lower_bound(table.fromUnicode.begin(), table.fromUnicode.end(), unit,
                             [](const auto& entry, char16_t u) { return entry.first < u; });
  if (it == table.fromUnicode.end() || it->first != unit) return -1;
  return it->second;
}

// ---- double-byte descriptors ------------------------------------------------------------

// One pair of descriptors per code page, opened as needed; a set is used by
// one call at a time and kept idle between calls.
class Descriptors {
 public:
  Descriptors() = default;
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
  ~Descriptors() {
    for (auto& pair : descriptors_) {
      for (iconv_t cd : pair) {
        if (cd != kNone) iconv_close(cd);
      }
    }
  }
  // direction 0: bytes to UTF-16; 1: UTF-16 to bytes. Null when unavailable.
  iconv_t Get(int index, int direction) {
    // A reference, so a newly opened descriptor is stored and found again by later calls on this
    // set.
    iconv_t& cd = descriptors_[index][direction];
    if (cd == kNone) {
      const char* name = kCodePages[index].iconvName;
      cd = direction == 0 ? iconv_open(kUtf16, name) : iconv_open(name, kUtf16);
    }
    if (cd == kNone) return kNone;
    // An earlier call may have stopped in the middle of a sequence, so the descriptor is reset on
    // every request.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd;
  }
  // The value iconv_open returns on failure also marks a slot not opened yet, so a failed open is
  // attempted again at the next request.
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

 private:
  // The slots must be filled explicitly. A zeroed slot would differ from kNone, and Get and the
  // destructor would take it for an open descriptor.
  std::array<std::array<iconv_t, 2>, kCodePages.size()> descriptors_ = [] {
    std::array<std::array<iconv_t, 2>, kCodePages.size()> d;
    for (auto& pair : d) pair = {kNone, kNone};
    return d;
  }();
};

// Constant initialisation makes the pool usable by code that runs during static initialisation.
constinit GIdlePool<Descriptors> gIdleDescriptors;
using DescriptorLease = GIdleLease<Descriptors, 4>;

__attribute__((destructor)) void ReleaseIdleDescriptors() { gIdleDescriptors.Close(); }

// CharToUnicode compares against this value to recognise input that did not decode.
constexpr char16_t kReplacement = 0xFFFD;
constexpr uint8_t kDefaultByte = '?';

// Converts bytes of a double-byte code page; an undecodable byte becomes one
// replacement character.
int32_t DoubleBytesToUnicode(int index, const uint8_t* source, int32_t count, char16_t* destination,
                             int32_t room) {
  DescriptorLease descriptors(gIdleDescriptors);
  iconv_t cd = descriptors->Get(index, 0);
  if (cd == Descriptors::kNone) return 0;
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(source));
  size_t inLeft = static_cast<size_t>(count);
  // iconv writes bytes, two for each UTF-16 unit, so the output is collected here and joined into
  // units at the end.
  std::vector<char> out(static_cast<size_t>(room) * 2);
  char* outPtr = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0 && outLeft >= 2) {
    size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;
    // EILSEQ or EINVAL (a lead byte without its trail): skip one byte.
    outPtr[0] = static_cast<char>(kReplacement & 0xFF);
    outPtr[1] = static_cast<char>(kReplacement >> 8);
    outPtr += 2;
    outLeft -= 2;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  int32_t units = static_cast<int32_t>((out.size() - outLeft) / 2);
  // The bytes are little-endian by the choice of kUtf16, so joining them by shifts gives the same
  // units on every host.
  for (int32_t i = 0; i < units; ++i) {
    destination[i] = static_cast<char16_t>(static_cast<uint8_t>(out[2 * i]) |
                                           static_cast<uint8_t>(out[2 * i + 1]) << 8);
  }
  return units;
}

// Converts one UTF-16 unit into at most 2 bytes of a double-byte code page;
// answers the byte count, 0 when it does not convert.
int UnitToDoubleBytes(Descriptors& descriptors, int index, char16_t unit, uint8_t (&bytes)[2]) {
  // Units are converted one at a time, so both halves of a surrogate pair end here, and
  // UnicodeToBytes writes two question marks for the pair.
  if (unit >= 0xD800 && unit <= 0xDFFF) return 0;  // a lone surrogate
  iconv_t cd = descriptors.Get(index, 1);
  if (cd == Descriptors::kNone) return 0;
  char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  char out[8];
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 2;
  size_t outLeft = sizeof(out);
  // Input left over counts as a failure too, as the unit was not fully converted.
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
  size_t produced = sizeof(out) - outLeft;
  if (produced < 1 || produced > 2) return 0;
  std::memcpy(bytes, out, produced);
  return static_cast<int>(produced);
}

}  // namespace

int32_t GCodePageConverter::BytesToUnicode(int32_t codePage, const uint8_t* source, int32_t count,
                                           char16_t* destination, int32_t room) {
  int index = IndexOf(codePage);
  // Rejecting bad arguments here lets the helpers rely on a valid index, non-null pointers and
  // positive sizes.
  if (index < 0 || source == nullptr || destination == nullptr || count <= 0 || room <= 0) return 0;
  if (kCodePages[index].doubleByte) return DoubleBytesToUnicode(index, source, count, destination, room);
  const SingleByteTable* table = TableFor(index);
  if (table == nullptr) return 0;
  // One byte gives exactly one unit on a single-byte page, so the smaller of the two sizes bounds
  // the loop.
  int32_t n = std::min(count, room);
  for (int32_t i = 0; i < n; ++i) destination[i] = table->toUnicode[source[i]];
  return n;
}

int32_t GCodePageConverter::UnicodeToBytes(int32_t codePage, const char16_t* source, int32_t count,
                                           uint8_t* destination, int32_t room) {
  int index = IndexOf(codePage);
  if (index < 0 || source == nullptr || destination == nullptr || count <= 0 || room <= 0) return 0;
  int32_t written = 0;
  if (kCodePages[index].doubleByte) {
    DescriptorLease descriptors(gIdleDescriptors);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t bytes[2];
      int n = UnitToDoubleBytes(*descriptors, index, source[i], bytes);
      if (n == 0) {
        bytes[0] = kDefaultByte;
        n = 1;
      }
      // Stop before a character that does not fit whole. With one byte of room left, a two-byte
      // character is dropped, not split, and the answer is one less than room.
      if (written + n > room) break;
      for (int k = 0; k < n; ++k) destination[written++] = bytes[k];
    }
    return written;
  }
  const SingleByteTable* table = TableFor(index);
  if (table == nullptr) return 0;
  for (int32_t i = 0; i < count && written < room; ++i) {
    int b = ByteOfUnit(*table, source[i]);
    destination[written++] = b < 0 ? kDefaultByte : static_cast<uint8_t>(b);
  }
  return written;
}

uint16_t GCodePageConverter::CharToUnicode(uint16_t code, int32_t charset) {
  int32_t codePage = CodePageOfCharset(charset);
  uint8_t bytes[2];
  int32_t count = 0;
  // A code above 0xFF carries its lead byte in the high half: 0x82A0 becomes the bytes 82 A0,
  // which CP932 decodes to U+3042. Smaller codes are sent as one byte.
  if (IsDoubleByteCharset(charset) && code > 0xFF) {
    bytes[count++] = static_cast<uint8_t>(code >> 8);
  }
  bytes[count++] = static_cast<uint8_t>(code & 0xFF);
  int index = IndexOf(codePage);
  if (index < 0) return 0;
  if (!kCodePages[index].doubleByte) return TableFor(index) ? TableFor(index)->toUnicode[bytes[count - 1]] : 0;
  char16_t units[2] = {};
  int32_t produced = DoubleBytesToUnicode(index, bytes, count, units, 2);
  // A valid character yields exactly one unit. A lead byte on its own yields the replacement
  // character, which is reported as 0.
  if (produced != 1 || units[0] == kReplacement) return 0;
  return units[0];
}

int32_t GCodePageConverter::AnsiToUnicode(char16_t* destination, const uint8_t* source, int32_t count) {
  return BytesToUnicode(kAnsiCodePage, source, count, destination, count);
}

int32_t GCodePageConverter::MultiByteToUnicode(char16_t* destination, const uint8_t* source, int32_t charset,
                                               int32_t count) {
  int32_t codePage = CodePageOfCharset(charset);
  // Tested here because BytesToUnicode would read 0 as the ANSI code page.
  if (codePage == 0) return 0;
  return BytesToUnicode(codePage, source, count, destination, count);
}

// The inverse of CharToUnicode, with a two-byte result packed lead byte first: bytes 82 A0 give
// 0x82A0. An answer of 0 can mean either no mapping or unit 0 itself.
uint16_t GCodePageConverter::UnicodeToChar(uint16_t unit, int32_t charset) {
  int index = IndexOf(CodePageOfCharset(charset));
  if (index < 0) return 0;
  if (!kCodePages[index].doubleByte) {
    const SingleByteTable* table = TableFor(index);
    int b = table ? ByteOfUnit(*table, unit) : -1;
    return b < 0 ? 0 : static_cast<uint16_t>(b);
  }
  uint8_t bytes[2];
  DescriptorLease descriptors(gIdleDescriptors);
  int n = UnitToDoubleBytes(*descriptors, index, unit, bytes);
  if (n == 1) return bytes[0];
  if (n == 2) return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  return 0;
}

int32_t GCodePageConverter::UnicodeToMultiByte(const char16_t* source, uint8_t* destination, int32_t charset,
                                               int32_t count) {
  int32_t codePage = CodePageOfCharset(charset);
  if (codePage == 0 || count <= 0) return 0;
  // The destination must hold two bytes for each source unit, the most that UnitToDoubleBytes
  // produces.
  return UnicodeToBytes(codePage, source, count, destination, count * 2);
}
