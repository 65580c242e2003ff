/*
 * Holds the characters of a text run in one of three places, namely the caller's array, a byte
 * vector or a vector of 16-bit units, and hides the choice behind CharAt and Data. shared_ takes
 * precedence while it is set; after that charSize_ selects the vector, so the two must always
 * change together. Re-encoding builds a new string from a source and hands the finished buffer to
 * OwnBytes or OwnUnits. Storing writes the characters from wherever they are, and restoring always
 * ends with owned ones.
 */
#include "fonts/textstring.h"

#include <cstring>
#include <utility>

#include "fonts/glyphidallocator.h"
#include "fonts/unicode.h"

PRN_REGISTER_CLASS(GTextString);

// Encodings 1, 2, 13 and 16 to 23 fall outside these ranges, so Convert gives Unicode text bound
// for 17 to 23 two bytes per character.
bool IsSingleByteEncoding(int32_t e) { return (e >= 3 && e <= 12) || e == 14 || e == 15 || (e >= 24 && e <= 52); }

// The ranges differ by encoding: in 17 the byte 0x83 starts a pair, but 0xB1 lies in the gap
// between the two ranges and stands alone. Encodings not listed have no lead bytes.
bool IsLeadByte(int32_t e, uint8_t b) {
  switch (e) {
    case 17:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 18:
    case 20:
      return b >= 0xA1 && b <= 0xFE;
    case 19:
    case 21:
    case 23:
      return b >= 0x81 && b <= 0xFE;
    case 22:
      return b >= 0x84 && b <= 0xF9;
    default:
      return false;
  }
}

GTextString::GTextString(const void* characters, uint16_t length, int32_t charSize, int32_t encoding, bool share)
    : length_(length), charSize_(charSize), encoding_(encoding) {
  // Dropping the length along with the characters keeps later loops over length_ from running on
  // an absent array.
  if (characters == nullptr) {
    length_ = 0;
    return;
  }
  present_ = true;
  if (share) {
    // Only the pointer is kept, so the caller's array must stay valid until MakeWritable has run
    // or the string is gone.
    shared_ = characters;
  } else if (charSize_ == 2) {
    const auto* units = static_cast<const uint16_t*>(characters);
    units_.assign(units, units + length_);
  } else if (charSize_ == 1) {
    const auto* bytes = static_cast<const uint8_t*>(characters);
    bytes_.assign(bytes, bytes + length_);
  }
}

GTextString::GTextString(std::vector<uint8_t> bytes, int32_t encoding) : charSize_(1), encoding_(encoding) {
  OwnBytes(std::move(bytes));
}

GTextString::GTextString(std::vector<uint16_t> units, int32_t encoding) : charSize_(2), encoding_(encoding) {
  OwnUnits(std::move(units));
}

// Reading through CharAt gives the copy its own characters whether the source owns or shares them;
// shared_ stays null here, so the copy may outlive the caller's array.
GTextString::GTextString(const GTextString& other)
    : MPersistentComponent(other),
      present_(other.present_),
      length_(other.length_),
      charSize_(other.charSize_),
      encoding_(other.encoding_) {
  if (charSize_ == 2) {
    units_.resize(length_);
    for (uint32_t i = 0; i < length_; ++i) units_[i] = other.CharAt(i);
  } else if (charSize_ == 1) {
    bytes_.resize(length_);
    for (uint32_t i = 0; i < length_; ++i) bytes_[i] = static_cast<uint8_t>(other.CharAt(i));
  }
}

void GTextString::OwnBytes(std::vector<uint8_t> bytes) {
  // length_ has 16 bits: without the cut, 0x10000 characters would be recorded as length 0.
  if (bytes.size() > 0xFFFF) bytes.resize(0xFFFF);
  bytes_ = std::move(bytes);
  length_ = static_cast<uint16_t>(bytes_.size());
  present_ = true;
}

void GTextString::OwnUnits(std::vector<uint16_t> units) {
  if (units.size() > 0xFFFF) units.resize(0xFFFF);
  units_ = std::move(units);
  length_ = static_cast<uint16_t>(units_.size());
  present_ = true;
}

const void* GTextString::Data() const {
  if (!present_ || length_ == 0) return nullptr;
  if (shared_ != nullptr) return shared_;
  return charSize_ == 2 ? static_cast<const void*>(units_.data()) : static_cast<const void*>(bytes_.data());
}

void GTextString::MakeWritable() {
  if (shared_ == nullptr) return;
  if (charSize_ == 2) {
    const auto* units = static_cast<const uint16_t*>(shared_);
    units_.assign(units, units + length_);
  } else if (charSize_ == 1) {
    const auto* bytes = static_cast<const uint8_t*>(shared_);
    bytes_.assign(bytes, bytes + length_);
  }
  // Cleared only after the copy, which still reads through it; from here on CharAt and Data use
  // the vectors.
  shared_ = nullptr;
}

// ---- re-encoding --------------------------------------------------------------------------

GTextString::GTextString(const GTextString& source, int32_t target, GGlyphIdAllocator* allocator)
    : MPersistentComponent(source), encoding_(target) {
  Convert(source, target, allocator);
}

// The first rule that applies wins:
// 1. the same encoding: the characters are copied;
// 2. download ids: bytes are copied, 16-bit codes mapped through the allocator;
// 3. glyph indices or download ids to anything, or anything to glyph indices:
//    one zero byte per character (glyph codes have no character form);
// 4. Unicode to a single-byte encoding: one byte per character;
// 5. anything to Unicode: one unit per character;
// 6. otherwise each character is taken as a Unicode unit and converted, a
//    double-byte result keeping its lead byte in the high half.
// Without a converter (the interface library has none) rules 4-6 give zeros.
void GTextString::Convert(const GTextString& s, int32_t t, GGlyphIdAllocator* allocator) {
  const uint32_t n = s.length_;
  GUnicodeConverter* converter = nullptr;
  auto convert = [&](uint16_t c, bool toUnicode) -> uint16_t {
    // Fetched on the first character that needs it, so the rules that copy, map or zero the codes
    // never ask for a converter.
    if (converter == nullptr) converter = GUnicodeConverter::Instance();
    if (converter == nullptr) return 0;
    return toUnicode ? converter->CharToUnicode(c, s.encoding_) : converter->UnicodeToChar(c, t);
  };
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> units;
  // One pass per rule over the source's own array, into buffers sized once.
  auto each = [&](auto put) {
    const void* data = s.Data();
    if (data != nullptr && s.charSize_ == 2) {
      const auto* codes = static_cast<const uint16_t*>(data);
      for (uint32_t i = 0; i < n; ++i) put(i, codes[i]);
    } else if (data != nullptr && s.charSize_ == 1) {
      const auto* codes = static_cast<const uint8_t*>(data);
      for (uint32_t i = 0; i < n; ++i) put(i, codes[i]);
    } else {
      for (uint32_t i = 0; i < n; ++i) put(i, s.CharAt(i));
    }
  };
  auto toUnits = [&](auto code) {
    units.resize(n);
    each([&](uint32_t i, uint16_t c) { units[i] = code(c); });
  };
  auto toBytes = [&](auto code) {
    bytes.resize(n);
    each([&](uint32_t i, uint16_t c) { bytes[i] = static_cast<uint8_t>(code(c)); });
  };
  auto same = [](uint16_t c) { return c; };
  // Tested first so that glyph indices to glyph indices are copied; the glyph rule further down
  // would turn them into zeros.
  if (t == s.encoding_ || (t == kEncodingDownloadId && s.charSize_ != 2)) {
    charSize_ = s.charSize_;
    if (charSize_ == 2) {
      toUnits(same);
    } else {
      toBytes(same);
    }
  } else if (t == kEncodingDownloadId) {
    charSize_ = 2;
    // With no allocator the codes pass through unchanged, though the string is still labelled with
    // the download id encoding.
    if (allocator != nullptr) {
      toUnits([allocator](uint16_t c) { return allocator->MapCode(c); });
    } else {
      toUnits(same);
    }
  } else if (s.encoding_ == kEncodingGlyphIndex || s.encoding_ == kEncodingDownloadId ||
             t == kEncodingGlyphIndex) {
    // This comes before the Unicode branch, so five glyph indices sent to Unicode become five zero
    // bytes with charSize_ 1, not five units. Callers must check CharSize rather than infer it
    // from the encoding.
    charSize_ = 1;
    bytes.assign(n, 0);
  } else if (s.encoding_ == kEncodingUnicode && IsSingleByteEncoding(t)) {
    charSize_ = 1;
    // toBytes keeps only the low 8 bits of what the converter returns.
    toBytes([&](uint16_t c) { return convert(c, false); });
  } else if (t == kEncodingUnicode) {
    charSize_ = 2;
    toUnits([&](uint16_t c) { return convert(c, true); });
  } else {
    charSize_ = 2;
    toUnits([&](uint16_t c) { return convert(c, false); });
  }
  if (charSize_ == 2) {
    OwnUnits(std::move(units));
  } else {
    OwnBytes(std::move(bytes));
  }
  // A source of another character size keeps its length, with zeros.
  length_ = static_cast<uint16_t>(n);
}

// ---- stored form -------------------------------------------------------------------------

uint32_t GTextString::binaryStoreSize() const {
  // The 14 bytes are the version (4), length (2), character size (4) and encoding (4). Ten 16-bit
  // units thus add 14 + 20 = 34 to the base size. Any change to the fields written by saveGuts
  // must be matched here.
  uint32_t characters = charSize_ == 1 || charSize_ == 2 ? static_cast<uint32_t>(charSize_) * length_ : 0;
  return MPersistentComponent::binaryStoreSize() + 14 + characters;
}

void GTextString::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  // restoreGuts reads these fields in the same order, and needs the length and size before it can
  // read the characters.
  stream << kVersion << length_ << charSize_ << encoding_;
  // Units go in one block; bytes keep their character form.
  if (charSize_ == 2 && present_ && length_ != 0) {
    stream.put(shared_ != nullptr ? static_cast<const uint16_t*>(shared_) : units_.data(), length_);
    return;
  }
  for (uint32_t i = 0; i < length_; ++i) {
    if (charSize_ == 1) stream << static_cast<uint8_t>(CharAt(i));
    if (charSize_ == 2) stream << CharAt(i);
  }
}

void GTextString::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint16_t length = 0;
  int32_t charSize = 0;
  int32_t encoding = 0;
  stream >> length >> charSize >> encoding;
  // Values go into locals until every read has succeeded, so a failure leaves this string's own
  // characters and encoding as they were, although the base part has already been restored.
  if (stream.fail()) return;
  if (charSize != 1 && charSize != 2) {
    stream.setFail();  // no layout for the characters
    return;
  }
  // Checked before the vectors are sized, so a refused count returns without allocating for it.
  if (!stream.CheckCount(length, static_cast<uint64_t>(charSize))) return;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> units;
  if (charSize == 1) {
    bytes.resize(length);
    stream.get(bytes.data(), length);
  } else {
    units.resize(length);
    stream.get(units.data(), length);
  }
  if (stream.fail()) return;
  // A pointer left here would win over the restored vectors, and CharAt would read the old array
  // with the new length.
  shared_ = nullptr;
  present_ = true;
  charSize_ = charSize;
  encoding_ = encoding;
  // Both vectors are replaced, and the one not read is empty, which discards earlier characters of
  // the other size.
  bytes_ = std::move(bytes);
  units_ = std::move(units);
  length_ = length;
}

bool GTextString::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class test must precede the cast below.
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GTextString*>(other);
  if (length_ != that->length_ || charSize_ != that->charSize_ || encoding_ != that->encoding_) return false;
  if (present_ != that->present_) return false;
  for (uint32_t i = 0; i < length_; ++i) {
    // Compares values, not storage, so a shared string equals an owned copy of it.
    if (CharAt(i) != that->CharAt(i)) return false;
  }
  return true;
}
