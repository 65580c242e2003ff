// Portable text virtual streams (kind 0): numbers as decimal text ending in a
// line feed, characters printable as themselves and everything else escaped,
// strings quoted, lines broken before they pass 80 characters.
#pragma once

#include "platform/classlib/rwstream.h"

class RWpostream : public RWvostream {
 public:
  explicit RWpostream(RWByteSink& sink) : RWvostream(sink) {}
  using RWvostream::put;
  RWvostream& operator<<(char value) override;
  RWvostream& operator<<(unsigned char value) override;
  RWvostream& put(char value) override;
  RWvostream& put(unsigned char value) override;
  RWvostream& operator<<(int16_t value) override;
  RWvostream& operator<<(uint16_t value) override;
  RWvostream& operator<<(int32_t value) override;
  RWvostream& operator<<(uint32_t value) override;
  RWvostream& operator<<(float value) override;
  RWvostream& operator<<(double value) override;
  RWvostream& operator<<(const std::string& value) override;
  RWvostream& operator<<(const std::u16string& value) override;

 private:
  void PutNumberText(const std::string& text);
  // Writes one byte on the character path, escaped as needed.
  void PutCharacter(uint8_t byte);
  // Writes text on the character path, breaking the line first when needed.
  void PutCounted(const char* text, size_t length);

  size_t column_ = 0;
};

class RWpistream : public RWvistream {
 public:
  explicit RWpistream(RWByteSource& source) : RWvistream(source) {}
  using RWvistream::get;
  RWvistream& operator>>(char& value) override;
  RWvistream& operator>>(unsigned char& value) override;
  RWvistream& get(char& value) override;
  RWvistream& get(unsigned char& value) override;
  RWvistream& operator>>(int16_t& value) override;
  RWvistream& operator>>(uint16_t& value) override;
  RWvistream& operator>>(int32_t& value) override;
  RWvistream& operator>>(uint32_t& value) override;
  RWvistream& operator>>(float& value) override;
  RWvistream& operator>>(double& value) override;
  RWvistream& operator>>(std::string& value) override;
  RWvistream& operator>>(std::u16string& value) override;

 private:
  void SkipSpace();
  bool ReadSigned(int64_t min, int64_t max, int64_t& value);
  bool ReadUnsigned(uint64_t max, uint64_t& value);
  bool ReadToken(std::string& token);
  // Reads one character in the character form, undoing its escape.
  bool ReadCharacter(uint8_t& byte, bool inString);
  // Reads the unescaped double quote that opens or closes a string.
  bool ReadRawQuote(bool inString);
};
