// Endian virtual streams (kind 2): the binary encodings after a 9-byte header
// that records the writer's byte order and type sizes. The reader swaps bytes
// and converts sizes that differ from its own, failing when a narrowed value
// would lose bits.
#pragma once

#include "platform/classlib/rwbstream.h"

class RWeostream : public RWbostream {
 public:
  // Writes the header at once.
  explicit RWeostream(RWByteSink& sink);
};

class RWeistream : public RWbistream {
 public:
  // Reads and checks the header at once; a bad header fails the stream.
  explicit RWeistream(RWByteSource& source);
  using RWbistream::get;
  using RWbistream::operator>>;

 protected:
  RWvistream& Extract(int16_t& value) override;
  RWvistream& Extract(uint16_t& value) override;
  RWvistream& Extract(int32_t& value) override;
  RWvistream& Extract(uint32_t& value) override;
  RWvistream& Extract(float& value) override;
  RWvistream& Extract(double& value) override;
  bool ReadLength(uint32_t& length) override;
  bool ReadWideUnit(char16_t& unit) override;
  // Only bytes are stored alike whatever the writer's order and sizes.
  bool GetRaw(void* data, size_t count, size_t size) override;

 private:
  // Reads an integer stored in `stored` bytes into `wanted` bytes.
  bool ReadInteger(unsigned stored, unsigned wanted, bool isSigned, uint64_t& value);
  bool ReadSwapped(void* data, size_t length);

  bool swap_ = false;
  uint8_t shortSize_ = 2;
  uint8_t intSize_ = 4;
  uint8_t longSize_ = 4;
  uint8_t wcharSize_ = 2;
  uint8_t lengthSize_ = 4;
};
