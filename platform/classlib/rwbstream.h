// Binary virtual streams (kind 1): primitives in little-endian byte order, a
// narrow string as its length twice and then its bytes, a wide string as its
// count and the 16-bit units.
#pragma once

#include "platform/classlib/rwstream.h"

class RWbostream : public RWvostream {
 public:
  explicit RWbostream(RWByteSink& sink) : RWvostream(sink, true) {}
  using RWvostream::put;
  using RWvostream::operator<<;
  RWvostream& operator<<(const std::string& value) override;
  RWvostream& operator<<(const std::u16string& value) override;

 protected:
  bool PutRaw(const void* data, size_t count, size_t size) override;
};

class RWbistream : public RWvistream {
 public:
  explicit RWbistream(RWByteSource& source) : RWvistream(source, true) {}
  using RWvistream::get;
  using RWvistream::operator>>;
  RWvistream& operator>>(std::string& value) override;
  RWvistream& operator>>(std::u16string& value) override;

 protected:
  // For kinds whose values may be stored otherwise.
  RWbistream(RWByteSource& source, bool inMemoryForm) : RWvistream(source, inMemoryForm) {}
  // Reads a string length; the endian stream overrides it for foreign sizes.
  virtual bool ReadLength(uint32_t& length);
  // Reads one 16-bit unit of a wide string.
  virtual bool ReadWideUnit(char16_t& unit);
  bool GetRaw(void* data, size_t count, size_t size) override;
};
