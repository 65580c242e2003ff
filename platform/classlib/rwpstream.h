// Portable text virtual streams (kind 0): numbers as decimal text ending in a
// line feed, characters printable as themselves and everything else escaped,
// strings quoted, lines broken before they pass 80 characters.
#pragma once

#include "platform/classlib/rwstream.h"

class RWpostream : public RWvostream {
 public:
  explicit RWpostream(RWByteSink& sink) : RWvostream(sink) {}
  using RWvostream::put;
  using RWvostream::operator<<;
  RWvostream& operator<<(const std::string& value) override;
  RWvostream& operator<<(const std::u16string& value) override;
  bool PutDecimalRow(const int64_t* values, size_t count) override;

 protected:
  RWvostream& Insert(char value) override;
  RWvostream& Insert(unsigned char value) override;
  RWvostream& InsertNumeric(char value) override;
  RWvostream& InsertNumeric(unsigned char value) override;
  RWvostream& Insert(int16_t value) override;
  RWvostream& Insert(uint16_t value) override;
  RWvostream& Insert(int32_t value) override;
  RWvostream& Insert(uint32_t value) override;
  RWvostream& Insert(float value) override;
  RWvostream& Insert(double value) override;

 private:
  void PutNumberText(const std::string& text);
  // An integer's decimal text and its line end, without a string per number.
  template <typename T>
  void PutInteger(T value);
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
  using RWvistream::operator>>;
  RWvistream& operator>>(std::string& value) override;
  RWvistream& operator>>(std::u16string& value) override;

 protected:
  RWvistream& Extract(char& value) override;
  RWvistream& Extract(unsigned char& value) override;
  RWvistream& ExtractNumeric(char& value) override;
  RWvistream& ExtractNumeric(unsigned char& value) override;
  RWvistream& Extract(int16_t& value) override;
  RWvistream& Extract(uint16_t& value) override;
  RWvistream& Extract(int32_t& value) override;
  RWvistream& Extract(uint32_t& value) override;
  RWvistream& Extract(float& value) override;
  RWvistream& Extract(double& value) override;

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
