// Virtual streams of the class library: the abstract writer and reader, and the
// byte sinks and sources they sit on.
//
// A stream kind (portable text, binary, endian, and the file store's adapter)
// decides how primitive values are encoded; object records (rwobjectio.h) are
// written through the same interface, so a class saves its fields once for all
// kinds. Readers are fed outside data: every length is checked against the
// bytes that remain, and any malformed value puts the stream into its failure
// state instead of reading further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/classlib/flavour.h"
#include "platform/classlib/rwcollectable.h"

// ---- byte sinks and sources -------------------------------------------------

class RWByteSink {
 public:
  virtual ~RWByteSink();
  virtual bool Write(const void* data, size_t length) = 0;
  virtual uint64_t Position() const = 0;
  // Moves the write position; false when the sink cannot.
  virtual bool SeekTo(uint64_t position);
};

// Grows without bound (up to the caller's memory).
class RWVectorSink : public RWByteSink {
 public:
  bool Write(const void* data, size_t length) override;
  uint64_t Position() const override { return position_; }
  bool SeekTo(uint64_t position) override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take();

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// Writes into a caller's buffer of fixed length; a write that does not fit fails.
class RWBufferSink : public RWByteSink {
 public:
  RWBufferSink(void* buffer, size_t length);
  bool Write(const void* data, size_t length) override;
  uint64_t Position() const override { return position_; }
  bool SeekTo(uint64_t position) override;

 private:
  uint8_t* buffer_;
  size_t length_;
  size_t position_ = 0;
};

class RWByteSource {
 public:
  virtual ~RWByteSource();
  // Reads exactly length bytes or fails without consuming them.
  virtual bool Read(void* data, size_t length) = 0;
  // The next byte without consuming it, or -1 at the end.
  virtual int Peek() = 0;
  virtual uint64_t Remaining() const = 0;
  virtual uint64_t Position() const = 0;
  // Moves the read position back to one passed before; false when the source
  // cannot.
  virtual bool SeekTo(uint64_t position);
};

// Reads a span of memory that the caller keeps alive.
class RWMemorySource : public RWByteSource {
 public:
  explicit RWMemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Read(void* data, size_t length) override;
  int Peek() override;
  uint64_t Remaining() const override { return bytes_.size() - position_; }
  uint64_t Position() const override { return position_; }
  bool SeekTo(uint64_t position) override;

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// ---- streams ------------------------------------------------------------------

// Decides which classes a reader may create; null means every registered class.
using RWClassFilter = std::function<bool(RWClassID)>;

class RWvios {
 public:
  virtual ~RWvios();
  bool good() const { return !failed_; }
  bool fail() const { return failed_; }
  void setFail() { failed_ = true; }
  void clear() { failed_ = false; }

 private:
  bool failed_ = false;
};

class RWvostream : public RWvios {
 public:
  explicit RWvostream(RWByteSink& sink) : sink_(sink) {}

  // Characters in the character form.
  virtual RWvostream& operator<<(char value) = 0;
  virtual RWvostream& operator<<(unsigned char value) = 0;
  // Characters in the numeric form.
  virtual RWvostream& put(char value) = 0;
  virtual RWvostream& put(unsigned char value) = 0;

  virtual RWvostream& operator<<(int16_t value) = 0;
  virtual RWvostream& operator<<(uint16_t value) = 0;
  virtual RWvostream& operator<<(int32_t value) = 0;
  virtual RWvostream& operator<<(uint32_t value) = 0;
  virtual RWvostream& operator<<(float value) = 0;
  virtual RWvostream& operator<<(double value) = 0;
  virtual RWvostream& operator<<(const std::string& value) = 0;
  virtual RWvostream& operator<<(const std::u16string& value) = 0;

  // Arrays: the elements in order, each in its numeric form, without a count.
  RWvostream& put(const char* values, size_t count);
  RWvostream& put(const unsigned char* values, size_t count);
  RWvostream& put(const int16_t* values, size_t count);
  RWvostream& put(const uint16_t* values, size_t count);
  RWvostream& put(const int32_t* values, size_t count);
  RWvostream& put(const uint32_t* values, size_t count);
  RWvostream& put(const float* values, size_t count);
  RWvostream& put(const double* values, size_t count);

  // True for the file store's adapter, whose object records differ.
  virtual bool UsesFileRecords() const { return false; }
  RWByteSink& sink() { return sink_; }

 protected:
  void WriteBytes(const void* data, size_t length);
  // Writes an array of count elements of `size` bytes as one block where the
  // kind stores them as they lie in memory; false leaves them to be written
  // one by one. Pixels and glyph data pass here: one call per byte costs a
  // hundred times a copy.
  virtual bool PutRaw(const void* data, size_t count, size_t size);

 private:
  RWByteSink& sink_;
};

class RWvistream : public RWvios {
 public:
  explicit RWvistream(RWByteSource& source) : source_(source) {}

  virtual RWvistream& operator>>(char& value) = 0;
  virtual RWvistream& operator>>(unsigned char& value) = 0;
  virtual RWvistream& get(char& value) = 0;
  virtual RWvistream& get(unsigned char& value) = 0;

  virtual RWvistream& operator>>(int16_t& value) = 0;
  virtual RWvistream& operator>>(uint16_t& value) = 0;
  virtual RWvistream& operator>>(int32_t& value) = 0;
  virtual RWvistream& operator>>(uint32_t& value) = 0;
  virtual RWvistream& operator>>(float& value) = 0;
  virtual RWvistream& operator>>(double& value) = 0;
  virtual RWvistream& operator>>(std::string& value) = 0;
  virtual RWvistream& operator>>(std::u16string& value) = 0;

  RWvistream& get(char* values, size_t count);
  RWvistream& get(unsigned char* values, size_t count);
  RWvistream& get(int16_t* values, size_t count);
  RWvistream& get(uint16_t* values, size_t count);
  RWvistream& get(int32_t* values, size_t count);
  RWvistream& get(uint32_t* values, size_t count);
  RWvistream& get(float* values, size_t count);
  RWvistream& get(double* values, size_t count);

  virtual bool UsesFileRecords() const { return false; }

  // Bytes not yet consumed: an upper bound for any count read from the stream.
  uint64_t Remaining() const { return source_.Remaining(); }
  uint64_t Position() const { return source_.Position(); }
  // Reads again from a position passed before, with the failure state
  // cleared; false (stream unchanged) when the source cannot go back.
  bool ReadAgainFrom(uint64_t position);
  // Fails the stream unless count elements of at least minBytes each can still
  // follow; answers whether they can.
  bool CheckCount(uint64_t count, uint64_t minBytes = 1);

  void SetClassFilter(RWClassFilter filter) { filter_ = std::move(filter); }
  bool ClassAllowed(RWClassID id) const { return !filter_ || filter_(id); }

 protected:
  bool ReadBytes(void* data, size_t length);
  // Reads an array stored as it lies in memory as one block (see PutRaw);
  // false leaves it to be read one element at a time.
  virtual bool GetRaw(void* data, size_t count, size_t size);
  // Reads count elements of `size` bytes as one block, failing the stream
  // when they are not all present.
  void ReadBlock(void* data, size_t count, size_t size);
  RWByteSource& source() { return source_; }

 private:
  RWByteSource& source_;
  RWClassFilter filter_;
};

// The kernel build's reals are 8-byte objects but are always stored as floats.
inline RWvostream& operator<<(RWvostream& s, const GEngineReal& value) {
  return s << static_cast<float>(static_cast<double>(value));
}
inline RWvistream& operator>>(RWvistream& s, GEngineReal& value) {
  float f = 0;
  s >> f;
  if (s.good()) value = f;
  return s;
}
