// GTextString: the characters of a text run, one byte or one 16-bit unit per
// character, in an encoding (a charset code, extended by 1 for glyph indices
// and 2 for download ids of a glyph-id allocator).
//
// A string may share the caller's characters (those of the engine's call)
// until MakeWritable copies them; strings kept beyond that call are made
// writable first. The converting constructor re-encodes a run for a
// generator: through the Unicode converter, or mapping 16-bit codes to
// download ids through the generator's glyph-id allocator.
#pragma once

#include <cstdint>
#include <vector>

#include "core/component.h"

class GGlyphIdAllocator;

// Encodings with a meaning of their own besides the charset codes.
inline constexpr int32_t kEncodingGlyphIndex = 1;
inline constexpr int32_t kEncodingDownloadId = 2;
inline constexpr int32_t kEncodingSymbol = 3;
inline constexpr int32_t kEncodingUnicode = 16;

// Encodings of one byte per character: 3-12, 14, 15 and 24-52.
bool IsSingleByteEncoding(int32_t encoding);
// Whether b starts a double-byte character in the encoding (17-23).
bool IsLeadByte(int32_t encoding, uint8_t b);

class GTextString : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GTextString, MPersistentComponent, 802)

 public:
  static constexpr int32_t kVersion = 1;

  GTextString() = default;
  // Characters of size 1 (bytes) or 2 (16-bit units); with share set the
  // string points at the caller's characters until MakeWritable, else it
  // copies them. Null characters make a string without characters.
  GTextString(const void* characters, uint16_t length, int32_t charSize, int32_t encoding, bool share);
  // Owned characters.
  GTextString(std::vector<uint8_t> bytes, int32_t encoding);
  GTextString(std::vector<uint16_t> units, int32_t encoding);
  // Copies the characters into owned ones.
  GTextString(const GTextString& other);
  // The source re-encoded to the target encoding (see the .cpp for the rules).
  GTextString(const GTextString& source, int32_t target, GGlyphIdAllocator* allocator);
  GTextString& operator=(const GTextString&) = delete;

  uint16_t Length() const { return length_; }
  int32_t CharSize() const { return charSize_; }
  int32_t Encoding() const { return encoding_; }
  bool IsShared() const { return shared_ != nullptr; }
  // The characters, or null when there are none.
  const void* Data() const;
  // The byte or unit at i; 0 past the end or for another character size.
  uint16_t CharAt(uint32_t i) const {
    if (i >= length_ || !present_) return 0;
    if (charSize_ == 1) return shared_ != nullptr ? static_cast<const uint8_t*>(shared_)[i] : bytes_[i];
    if (charSize_ == 2) return shared_ != nullptr ? static_cast<const uint16_t*>(shared_)[i] : units_[i];
    return 0;
  }
  // Calls each(code) for the characters in order while it answers true;
  // false when it stopped early.
  template <typename F>
  bool EachCode(F&& each) const {
    const void* data = Data();
    if (data != nullptr && charSize_ == 2) return EachOf(static_cast<const uint16_t*>(data), each);
    if (data != nullptr && charSize_ == 1) return EachOf(static_cast<const uint8_t*>(data), each);
    for (uint32_t i = 0; i < length_; ++i) {
      if (!each(CharAt(i))) return false;
    }
    return true;
  }
  // Copies shared characters into owned ones.
  void MakeWritable();

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

 private:
  template <typename Unit, typename F>
  bool EachOf(const Unit* codes, F& each) const {
    for (uint32_t i = 0; i < length_; ++i) {
      if (!each(static_cast<uint16_t>(codes[i]))) return false;
    }
    return true;
  }
  void Convert(const GTextString& source, int32_t target, GGlyphIdAllocator* allocator);
  void OwnBytes(std::vector<uint8_t> bytes);
  void OwnUnits(std::vector<uint16_t> units);

  bool present_ = false;         // false: no characters at all
  const void* shared_ = nullptr;  // the caller's characters while shared
  std::vector<uint8_t> bytes_;
  std::vector<uint16_t> units_;
  uint16_t length_ = 0;
  int32_t charSize_ = 1;
  int32_t encoding_ = 0;
};
