/*
 * Spells values as text and parses that text back. On the writing side a number becomes one line
 * in a single step, while characters and strings pass byte by byte through the escaping, which
 * counts columns and breaks lines. On the reading side a number is first gathered as a token and
 * then parsed whole with a range check, and characters have their escapes undone. The two sides
 * must change together, since each escape, quote and line break written here has its counterpart
 * in the reader. A failed read sets the stream's failure state and leaves the caller's variable as
 * it was.
 */
#include "platform/classlib/rwpstream.h"

#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {
constexpr size_t kLineLength = 80;

// The escape of a byte on the character path, or null when it stands as itself.
const char* NamedEscape(uint8_t byte) {
  // Braces are spelled with square brackets, so a raw brace never leaves the character path.
  // ReadCharacter holds the reverse of this table; an escape added here needs its case there.
  switch (byte) {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case '{': return "\\[";
    case '}': return "\\]";
    case '"': return "\\\"";
    case '\\': return "\\\\";
    default: return nullptr;
  }
}

// Printable in the current C locale, except the space and 0xFF. Readers accept
// any unescaped byte, so a locale that prints more only changes the spelling.
bool StandsAsItself(uint8_t byte) { return byte != ' ' && byte != 0xFF && std::isprint(byte) != 0; }

// An integer's line (decimal text and line end) at `at`, which has room for
// kIntegerLine bytes; the end of the line.
constexpr size_t kIntegerLine = 21;
template <typename T>
char* SpellIntegerLine(char* at, T value) {
  // INT64_MIN with its sign and UINT64_MAX both take 20 characters, so to_chars has room for each
  // 64-bit value and its error needs no test. The line feed is the 21st byte.
  at = std::to_chars(at, at + kIntegerLine - 1, value).ptr;
  *at++ = '\n';
  return at;
}
}  // namespace

// ---- writer -------------------------------------------------------------------

void RWpostream::PutNumberText(const std::string& text) {
  WriteBytes(text.data(), text.size());
  WriteBytes("\n", 1);
}

template <typename T>
void RWpostream::PutInteger(T value) {
  char text[kIntegerLine];
  // Text and line feed go out in one write, so a sink that runs short takes the whole line or none
  // of it.
  WriteBytes(text, static_cast<size_t>(SpellIntegerLine(text, value) - text));
}

void RWpostream::PutCounted(const char* text, size_t length) {
  // The break comes before the text, never inside it, so an escape stays in one piece. At column
  // 79 a two-byte escape would reach 81: a line feed goes out first and column_ ends at 2.
  if (column_ + length > kLineLength) {
    WriteBytes("\n", 1);
    column_ = 0;
  }
  WriteBytes(text, length);
  column_ += length;
}

void RWpostream::PutCharacter(uint8_t byte) {
  // The named escapes are tried first because braces, the quote and the backslash are printable
  // and would otherwise pass as themselves.
  if (const char* escape = NamedEscape(byte)) {
    PutCounted(escape, 2);
  } else if (StandsAsItself(byte)) {
    char c = static_cast<char>(byte);
    PutCounted(&c, 1);
  } else {
    // Four characters and the terminator snprintf adds; only the four are written. A space becomes
    // \x20, because the reader skips raw white space before a character outside a string.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    PutCounted(escape, 4);
  }
}

// The row's lines go to the sink in one write when it has room for them all;
// otherwise line by line, so that a short sink stops where the values
// written one by one would.
bool RWpostream::PutDecimalRow(const int64_t* values, size_t count) {
  // Stored rows hold a few values; a longer one goes value by value.
  constexpr size_t kRow = 16;
  // False tells the caller that nothing was written and that it must put the values itself.
  if (count == 0 || count > kRow) return false;
  char text[kRow * kIntegerLine];
  size_t ends[kRow];
  char* at = text;
  for (size_t i = 0; i < count; ++i) {
    at = SpellIntegerLine(at, values[i]);
    // Each entry is the offset just past a value's line. The row 7, -12 gives the text 7, line
    // feed, -12, line feed, and the ends 2 and 6.
    ends[i] = static_cast<size_t>(at - text);
  }
  // A stream that has already failed also answers true: the row counts as handled, and the caller
  // has no reason to try the values singly.
  if (fail() || sink().PutInRoom(text, ends[count - 1])) return true;
  // begin takes the old ends[i] before i moves on, so each pass writes one line. Once a write
  // fails, WriteBytes ignores the rest.
  for (size_t i = 0, begin = 0; i < count; begin = ends[i++]) WriteBytes(text + begin, ends[i] - begin);
  return true;
}

RWvostream& RWpostream::Insert(char v) { PutCharacter(static_cast<uint8_t>(v)); return *this; }
RWvostream& RWpostream::Insert(unsigned char v) { PutCharacter(v); return *this; }
RWvostream& RWpostream::InsertNumeric(char v) {
  // Whether plain char is signed depends on the platform; going through signed char spells byte
  // 0xFF as -1 everywhere, within the range ExtractNumeric accepts.
  PutInteger(static_cast<int>(static_cast<signed char>(v)));
  return *this;
}
RWvostream& RWpostream::InsertNumeric(unsigned char v) { PutInteger(unsigned{v}); return *this; }
RWvostream& RWpostream::Insert(int16_t v) { PutInteger(v); return *this; }
RWvostream& RWpostream::Insert(uint16_t v) { PutInteger(v); return *this; }
RWvostream& RWpostream::Insert(int32_t v) { PutInteger(v); return *this; }
RWvostream& RWpostream::Insert(uint32_t v) { PutInteger(v); return *this; }
// Widening to double is exact, so the text narrows back to the same float on reading.
RWvostream& RWpostream::Insert(float v) { return *this << static_cast<double>(v); }

// Numbers are spelled in the C locale's form whatever the process locale, so
// both libraries and every process read the same text.
RWvostream& RWpostream::Insert(double v) {
  char text[64];
  // One digit before the point and 16 after it make 17 significant digits, enough for a finite
  // double to read back unchanged. 1.5 becomes 1.5000000000000000e+00.
  auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 16);
  if (error != std::errc()) {
    setFail();
    return *this;
  }
  PutNumberText(std::string(text, end));
  return *this;
}

RWvostream& RWpostream::operator<<(const std::string& v) {
  // The length counts the string's own bytes, not the escapes or line breaks added to them: a,
  // space, b is announced as 3 though its quoted text is longer.
  PutInteger(v.size());
  PutCounted("\"", 1);
  for (char c : v) PutCharacter(static_cast<uint8_t>(c));
  PutCounted("\"", 1);
  return *this;
}

RWvostream& RWpostream::operator<<(const std::u16string& v) {
  PutInteger(v.size());
  // Units are written as they are, so a surrogate pair takes two lines and counts as two. The cast
  // is needed because to_chars has no overload for char16_t.
  for (char16_t unit : v) PutInteger(static_cast<unsigned>(unit));
  return *this;
}

// ---- reader -------------------------------------------------------------------

void RWpistream::SkipSpace() {
  // Peek gives -1 at the end of the input, which ends the loop without failing the stream; the
  // read that follows decides whether the end is an error.
  for (int c = source().Peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f';
       c = source().Peek()) {
    uint8_t skipped;
    source().Read(&skipped, 1);
  }
}

bool RWpistream::ReadToken(std::string& token) {
  if (fail()) return false;
  SkipSpace();
  token.clear();
  // The letters cover exponents, inf and nan. The first byte outside the set ends the token and
  // stays unread, so a string's opening quote may follow its length directly.
  for (int c = source().Peek(); c != -1 && (std::isdigit(c) || c == '-' || c == '+' || c == '.' ||
                                            c == 'e' || c == 'E' || c == 'i' || c == 'n' ||
                                            c == 'f' || c == 'a' || c == 'I' || c == 'N' ||
                                            c == 'F' || c == 'A');
       c = source().Peek()) {
    // Keeps a endless run of digits from filling memory: 64 characters pass, and a 65th fails the
    // stream.
    if (token.size() >= 64) {
      setFail();
      return false;
    }
    uint8_t byte;
    source().Read(&byte, 1);
    token.push_back(static_cast<char>(byte));
  }
  // Nothing gathered means the input ended or the next byte cannot belong to a number.
  if (token.empty()) setFail();
  return good();
}

bool RWpistream::ReadSigned(int64_t min, int64_t max, int64_t& value) {
  std::string token;
  if (!ReadToken(token)) return false;
  int64_t parsed = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
  // from_chars stops at the first character it cannot use, so the end must be compared too: for
  // 1.5 it parses 1 and stops at the point, and the token is refused.
  if (error != std::errc() || end != token.data() + token.size() || parsed < min || parsed > max) {
    setFail();
    return false;
  }
  value = parsed;
  return true;
}

bool RWpistream::ReadUnsigned(uint64_t max, uint64_t& value) {
  std::string token;
  if (!ReadToken(token)) return false;
  uint64_t parsed = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), parsed);
  // A minus sign is an error for an unsigned parse, so -1 fails instead of wrapping to a huge
  // count.
  if (error != std::errc() || end != token.data() + token.size() || parsed > max) {
    setFail();
    return false;
  }
  value = parsed;
  return true;
}

bool RWpistream::ReadCharacter(uint8_t& byte, bool inString) {
  if (fail()) return false;
  if (!inString) SkipSpace();
  uint8_t c = 0;
  // Line feeds inside a quoted string were inserted by line breaking.
  do {
    // Dropping raw line feeds loses no text, since the writer spells a line feed that belongs to
    // the string as an escape.
    if (!ReadBytes(&c, 1)) return false;
  } while (inString && c == '\n');
  if (c != '\\') {
    byte = c;
    return true;
  }
  // Read without skipping line feeds, because the writer never breaks a line within an escape.
  if (!ReadBytes(&c, 1)) return false;
  switch (c) {
    case 'b': byte = '\b'; return true;
    case 't': byte = '\t'; return true;
    case 'n': byte = '\n'; return true;
    case 'f': byte = '\f'; return true;
    case 'r': byte = '\r'; return true;
    case '[': byte = '{'; return true;
    case ']': byte = '}'; return true;
    case '"': byte = '"'; return true;
    case '\\': byte = '\\'; return true;
    case 'x': {
      char hex[3] = {};
      if (!ReadBytes(hex, 2)) return false;
      // strtoul alone would also take a sign or leading space, so both characters are checked
      // first. The third, zeroed element of hex ends the text for it.
      if (!std::isxdigit(static_cast<uint8_t>(hex[0])) || !std::isxdigit(static_cast<uint8_t>(hex[1]))) break;
      byte = static_cast<uint8_t>(std::strtoul(hex, nullptr, 16));
      return true;
    }
    default: break;
  }
  setFail();
  return false;
}

bool RWpistream::ReadRawQuote(bool inString) {
  uint8_t c = 0;
  do {
    // Reads the byte directly rather than through ReadCharacter, which would make an escaped quote
    // look like a real one. Within a string, a line break may stand just before the closing quote.
    if (!ReadBytes(&c, 1)) return false;
  } while (inString && c == '\n');
  if (c == '"') return true;
  setFail();
  return false;
}

RWvistream& RWpistream::Extract(char& v) {
  uint8_t byte = 0;
  if (ReadCharacter(byte, false)) v = static_cast<char>(byte);
  return *this;
}
RWvistream& RWpistream::Extract(unsigned char& v) {
  uint8_t byte = 0;
  if (ReadCharacter(byte, false)) v = byte;
  return *this;
}
RWvistream& RWpistream::ExtractNumeric(char& v) {
  int64_t x = 0;
  if (ReadSigned(-128, 127, x)) v = static_cast<char>(x);
  return *this;
}
RWvistream& RWpistream::ExtractNumeric(unsigned char& v) {
  uint64_t x = 0;
  if (ReadUnsigned(255, x)) v = static_cast<unsigned char>(x);
  return *this;
}
RWvistream& RWpistream::Extract(int16_t& v) {
  int64_t x = 0;
  if (ReadSigned(INT16_MIN, INT16_MAX, x)) v = static_cast<int16_t>(x);
  return *this;
}
RWvistream& RWpistream::Extract(uint16_t& v) {
  uint64_t x = 0;
  if (ReadUnsigned(UINT16_MAX, x)) v = static_cast<uint16_t>(x);
  return *this;
}
RWvistream& RWpistream::Extract(int32_t& v) {
  int64_t x = 0;
  if (ReadSigned(INT32_MIN, INT32_MAX, x)) v = static_cast<int32_t>(x);
  return *this;
}
RWvistream& RWpistream::Extract(uint32_t& v) {
  uint64_t x = 0;
  if (ReadUnsigned(UINT32_MAX, x)) v = static_cast<uint32_t>(x);
  return *this;
}

RWvistream& RWpistream::Extract(double& v) {
  std::string token;
  if (!ReadToken(token)) return *this;
  const char* begin = token.data();
  // from_chars takes no leading '+', which a foreign writer may put.
  if (*begin == '+') ++begin;
  double parsed = 0;
  // The token is not empty here, but a lone plus sign leaves nothing to parse, and from_chars then
  // reports an error.
  auto [end, error] = std::from_chars(begin, token.data() + token.size(), parsed);
  if (error != std::errc() || end != token.data() + token.size()) {
    setFail();
    return *this;
  }
  v = parsed;
  return *this;
}

RWvistream& RWpistream::Extract(float& v) {
  double x = 0;
  *this >> x;
  if (good()) v = static_cast<float>(x);
  return *this;
}

RWvistream& RWpistream::operator>>(std::string& v) {
  uint64_t length = 0;
  // Each character takes at least one byte, so a length beyond the bytes left is refused before
  // reserve asks for memory.
  if (!ReadUnsigned(UINT32_MAX, length) || !CheckCount(length)) return *this;
  // The quotes stand unescaped; an escaped quote is text.
  SkipSpace();
  if (!ReadRawQuote(false)) return *this;
  std::string text;
  text.reserve(length);
  for (uint64_t i = 0; i < length; ++i) {
    uint8_t byte = 0;
    if (!ReadCharacter(byte, true)) return *this;
    text.push_back(static_cast<char>(byte));
  }
  // A length that disagrees with the text shows up here, as the next byte is then not the closing
  // quote.
  if (!ReadRawQuote(true)) return *this;
  v = std::move(text);
  return *this;
}

RWvistream& RWpistream::operator>>(std::u16string& v) {
  uint64_t count = 0;
  // A unit takes at least a digit and its line end, hence two bytes: with 10 bytes left, a count
  // of 6 is refused.
  if (!ReadUnsigned(UINT32_MAX, count) || !CheckCount(count, 2)) return *this;
  std::u16string text;
  text.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t unit = 0;
    if (!ReadUnsigned(UINT16_MAX, unit)) return *this;
    text.push_back(static_cast<char16_t>(unit));
  }
  v = std::move(text);
  return *this;
}
