// Binary virtual streams (kind 1): primitives in little-endian byte order, a
// narrow string as its length twice and then its bytes, a wide string as its
// count and the 16-bit units.
#pragma once

#include "platform/classlib/rwstream.h"

class RWbostream : public RWvostream {
 public:
  explicit RWbostream(RWByteSink& sink) : RWvostream(sink) {}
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

 protected:
  bool PutRaw(const void* data, size_t count, size_t size) override;
};

class RWbistream : public RWvistream {
 public:
  explicit RWbistream(RWByteSource& source) : RWvistream(source) {}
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

 protected:
  // Reads a string length; the endian stream overrides it for foreign sizes.
  virtual bool ReadLength(uint32_t& length);
  // Reads one 16-bit unit of a wide string.
  virtual bool ReadWideUnit(char16_t& unit);
  bool GetRaw(void* data, size_t count, size_t size) override;
};
