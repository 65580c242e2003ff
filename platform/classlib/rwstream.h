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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // Writes all length bytes or fails. Bytes that fit the room the sink has
  // opened are copied there inline: object fields arrive a few bytes at a
  // time, and a call per value would cost more than the copy.
  bool Put(const void* data, size_t length) { return PutInRoom(data, length) || Write(data, length); }
  // Copies the bytes into the room when they fit there; false (nothing
  // written) otherwise.
  bool PutInRoom(const void* data, size_t length) {
    if (length - 1 >= static_cast<size_t>(roomEnd_ - room_)) return false;
    std::memcpy(room_, data, length);
    room_ += length;
    return true;
  }
  // Copies count values of `size` bytes into the room when they all fit
  // there; false (nothing written) otherwise, and for none.
  bool PutArrayInRoom(const void* data, size_t count, size_t size) {
    if (count - 1 >= static_cast<size_t>(roomEnd_ - room_) / size) return false;
    std::memcpy(room_, data, count * size);
    room_ += count * size;
    return true;
  }
  virtual bool Write(const void* data, size_t length) = 0;
  virtual uint64_t Position() const = 0;
  // Moves the write position; false when the sink cannot.
  virtual bool SeekTo(uint64_t position);

 protected:
  // The sink's own memory from its write position on that Put may fill. A
  // sink that opens it keeps its position in room_, so Put needs no call
  // back; sinks that leave it empty take every write through Write.
  uint8_t* room_ = nullptr;
  uint8_t* roomEnd_ = nullptr;
};

// Grows without bound (up to the caller's memory), geometrically: the vector
// is lengthened ahead of the writes and cut to what was written when the
// bytes are asked for.
class RWVectorSink : public RWByteSink {
 public:
  RWVectorSink() = default;
  // Writes over `room` (a buffer an earlier sink's Take gave): a writer that
  // makes output of about the same size again and again grows nothing anew.
  explicit RWVectorSink(std::vector<uint8_t> room);
  bool Write(const void* data, size_t length) override;
  uint64_t Position() const override { return static_cast<uint64_t>(room_ - bytes_.data()); }
  bool SeekTo(uint64_t position) override;
  // Everything written, up to the farthest position reached.
  const std::vector<uint8_t>& Bytes();
  std::vector<uint8_t> Take();

 private:
  size_t Written() const { return std::max(written_, static_cast<size_t>(Position())); }
  bool Grow(size_t needed);
  void OpenRoom(size_t position);

  // Bytes past Written() are room not yet written.
  std::vector<uint8_t> bytes_;
  // The farthest position reached as of the last seek or growth; a write
  // through the room may have passed it since.
  size_t written_ = 0;
};

// Writes into a caller's buffer of fixed length; a write that does not fit fails.
class RWBufferSink : public RWByteSink {
 public:
  RWBufferSink(void* buffer, size_t length);
  bool Write(const void* data, size_t length) override;
  uint64_t Position() const override { return static_cast<uint64_t>(room_ - buffer_); }
  bool SeekTo(uint64_t position) override;

 private:
  uint8_t* buffer_;
  size_t length_;
};

class RWByteSource {
 public:
  virtual ~RWByteSource();
  // Reads exactly length bytes or fails without consuming them; inline while
  // they lie in the bytes the source has laid open.
  bool Get(void* data, size_t length) { return GetFromOpen(data, length) || Read(data, length); }
  // Takes the bytes from those laid open when they lie there; false (nothing
  // consumed) otherwise.
  bool GetFromOpen(void* data, size_t length) {
    if (length - 1 >= static_cast<size_t>(aheadEnd_ - ahead_)) return false;
    std::memcpy(data, ahead_, length);
    ahead_ += length;
    return true;
  }
  // Takes count values of `size` bytes from those laid open when they all lie
  // there; false (nothing consumed) otherwise, and for none.
  bool GetArrayFromOpen(void* data, size_t count, size_t size) {
    if (count - 1 >= static_cast<size_t>(aheadEnd_ - ahead_) / size) return false;
    std::memcpy(data, ahead_, count * size);
    ahead_ += count * size;
    return true;
  }
  // Bytes laid open from the read position on: never more than Remaining().
  size_t OpenBytes() const { return static_cast<size_t>(aheadEnd_ - ahead_); }
  // Reads exactly length bytes or fails without consuming them.
  virtual bool Read(void* data, size_t length) = 0;
  // The next byte without consuming it, or -1 at the end.
  virtual int Peek() = 0;
  virtual uint64_t Remaining() const = 0;
  virtual uint64_t Position() const = 0;
  // Moves the read position back to one passed before; false when the source
  // cannot.
  virtual bool SeekTo(uint64_t position);

 protected:
  // The source's bytes from its read position on that Get may take; a source
  // that lays them open keeps its position in ahead_.
  const uint8_t* ahead_ = nullptr;
  const uint8_t* aheadEnd_ = nullptr;
};

// Reads a span of memory that the caller keeps alive; all of it lies open.
class RWMemorySource : public RWByteSource {
 public:
  explicit RWMemorySource(std::span<const uint8_t> bytes);
  bool Read(void* data, size_t length) override;
  int Peek() override { return ahead_ < aheadEnd_ ? *ahead_ : -1; }
  uint64_t Remaining() const override { return static_cast<uint64_t>(aheadEnd_ - ahead_); }
  uint64_t Position() const override { return static_cast<uint64_t>(ahead_ - bytes_.data()); }
  bool SeekTo(uint64_t position) override;

 private:
  std::span<const uint8_t> bytes_;
};

// ---- streams ------------------------------------------------------------------

// Decides which classes a reader may create; null means every registered class.
using RWClassFilter = std::function<bool(RWClassID)>;

class RWvios {
 public:
  virtual ~RWvios();
  bool good() const { return (state_ & kFailed) == 0; }
  bool fail() const { return (state_ & kFailed) != 0; }
  void setFail() { state_ |= kFailed; }
  void clear() { state_ &= static_cast<uint8_t>(~kFailed); }

 protected:
  explicit RWvios(bool inMemoryForm) : state_(inMemoryForm ? 0 : kOtherForm) {}
  // The kind keeps fixed-size values as they lie in memory and the stream has
  // not failed: the inline paths ask both with one test.
  bool InMemoryAndGood() const { return state_ == 0; }

 private:
  static constexpr uint8_t kFailed = 1;
  static constexpr uint8_t kOtherForm = 2;
  uint8_t state_;
};

// Values that fit go inline: every field of a stored object passes here, and
// the call for each cost more than the copy. The rest goes to the kind.
#define PRN_STREAM_INLINE [[gnu::always_inline]] inline

class RWvostream : public RWvios {
 public:
  // A kind whose fixed-size values are stored as they lie in memory says so:
  // those values then go straight to the sink's room without a virtual call.
  explicit RWvostream(RWByteSink& sink, bool inMemoryForm = false) : RWvios(inMemoryForm), sink_(sink) {}

  // Characters in the character form.
  PRN_STREAM_INLINE RWvostream& operator<<(char value) { return PutInline(value) ? *this : Insert(value); }
  PRN_STREAM_INLINE RWvostream& operator<<(unsigned char value) { return PutInline(value) ? *this : Insert(value); }
  // Characters in the numeric form.
  PRN_STREAM_INLINE RWvostream& put(char value) { return PutInline(value) ? *this : InsertNumeric(value); }
  PRN_STREAM_INLINE RWvostream& put(unsigned char value) { return PutInline(value) ? *this : InsertNumeric(value); }

  PRN_STREAM_INLINE RWvostream& operator<<(int16_t value) { return PutInline(value) ? *this : Insert(value); }
  PRN_STREAM_INLINE RWvostream& operator<<(uint16_t value) { return PutInline(value) ? *this : Insert(value); }
  PRN_STREAM_INLINE RWvostream& operator<<(int32_t value) { return PutInline(value) ? *this : Insert(value); }
  PRN_STREAM_INLINE RWvostream& operator<<(uint32_t value) { return PutInline(value) ? *this : Insert(value); }
  PRN_STREAM_INLINE RWvostream& operator<<(float value) { return PutInline(value) ? *this : Insert(value); }
  PRN_STREAM_INLINE RWvostream& operator<<(double value) { return PutInline(value) ? *this : Insert(value); }
  virtual RWvostream& operator<<(const std::string& value) = 0;
  virtual RWvostream& operator<<(const std::u16string& value) = 0;

  // Arrays: the elements in order, each in its numeric form, without a count.
  PRN_STREAM_INLINE RWvostream& put(const char* values, size_t count) { return PutAll(values, count); }
  PRN_STREAM_INLINE RWvostream& put(const unsigned char* values, size_t count) { return PutAll(values, count); }
  PRN_STREAM_INLINE RWvostream& put(const int16_t* values, size_t count) { return PutAll(values, count); }
  PRN_STREAM_INLINE RWvostream& put(const uint16_t* values, size_t count) { return PutAll(values, count); }
  PRN_STREAM_INLINE RWvostream& put(const int32_t* values, size_t count) { return PutAll(values, count); }
  PRN_STREAM_INLINE RWvostream& put(const uint32_t* values, size_t count) { return PutAll(values, count); }
  PRN_STREAM_INLINE RWvostream& put(const float* values, size_t count) { return PutAll(values, count); }
  PRN_STREAM_INLINE RWvostream& put(const double* values, size_t count) { return PutAll(values, count); }

  // Bytes laid out as this kind stores its fixed-size values (little-endian
  // words), copied straight into the sink's room: record words that lie
  // together in memory go in with one test. False, with nothing written,
  // when the kind stores values otherwise, the stream failed or the room is
  // short; the caller then writes the values one by one.
  PRN_STREAM_INLINE bool PutInRoom(const void* data, size_t length) {
    return InMemoryAndGood() && sink_.PutInRoom(data, length);
  }

  // Integers that `<<` would write one by one, for a kind that spells every
  // integer the same whatever its width (as decimal text): one call for a
  // stored object's row instead of one for each value. False, with nothing
  // written, for the other kinds and for rows longer than a stored object's.
  virtual bool PutDecimalRow(const int64_t* values, size_t count);

  // True for the file store's adapter, whose object records differ.
  virtual bool UsesFileRecords() const { return false; }
  RWByteSink& sink() { return sink_; }

 protected:
  // The kind's encodings of single values (the operators above); by default
  // the value as it lies in memory, which the binary and file-store kinds use.
  virtual RWvostream& Insert(char value) { return Raw(value); }
  virtual RWvostream& Insert(unsigned char value) { return Raw(value); }
  virtual RWvostream& InsertNumeric(char value) { return Raw(value); }
  virtual RWvostream& InsertNumeric(unsigned char value) { return Raw(value); }
  virtual RWvostream& Insert(int16_t value) { return Raw(value); }
  virtual RWvostream& Insert(uint16_t value) { return Raw(value); }
  virtual RWvostream& Insert(int32_t value) { return Raw(value); }
  virtual RWvostream& Insert(uint32_t value) { return Raw(value); }
  virtual RWvostream& Insert(float value) { return Raw(value); }
  virtual RWvostream& Insert(double value) { return Raw(value); }

  void WriteBytes(const void* data, size_t length) {
    if (!fail() && !sink_.Put(data, length)) setFail();
  }
  template <typename T>
  RWvostream& Raw(T value) {
    WriteBytes(&value, sizeof value);
    return *this;
  }
  // Writes an array of count elements of `size` bytes as one block where the
  // kind stores them as they lie in memory; false leaves them to be written
  // one by one. Pixels and glyph data pass here: one call per byte costs a
  // hundred times a copy.
  virtual bool PutRaw(const void* data, size_t count, size_t size);

 private:
  // A value copied into the sink's room; false leaves it to the kind.
  template <typename T>
  PRN_STREAM_INLINE bool PutInline(T value) {
    return InMemoryAndGood() && sink_.PutInRoom(&value, sizeof value);
  }
  // An array copied into the sink's room, else written by the kind.
  template <typename T>
  PRN_STREAM_INLINE RWvostream& PutAll(const T* values, size_t count) {
    return InMemoryAndGood() && sink_.PutArrayInRoom(values, count, sizeof(T)) ? *this : PutArray(values, count);
  }
  RWvostream& PutArray(const char* values, size_t count);
  RWvostream& PutArray(const unsigned char* values, size_t count);
  RWvostream& PutArray(const int16_t* values, size_t count);
  RWvostream& PutArray(const uint16_t* values, size_t count);
  RWvostream& PutArray(const int32_t* values, size_t count);
  RWvostream& PutArray(const uint32_t* values, size_t count);
  RWvostream& PutArray(const float* values, size_t count);
  RWvostream& PutArray(const double* values, size_t count);

  RWByteSink& sink_;
};

class RWvistream : public RWvios {
 public:
  // A kind whose fixed-size values are stored as they lie in memory says so
  // (see RWvostream).
  explicit RWvistream(RWByteSource& source, bool inMemoryForm = false) : RWvios(inMemoryForm), source_(source) {}

  PRN_STREAM_INLINE RWvistream& operator>>(char& value) { return GetInline(value) ? *this : Extract(value); }
  PRN_STREAM_INLINE RWvistream& operator>>(unsigned char& value) { return GetInline(value) ? *this : Extract(value); }
  PRN_STREAM_INLINE RWvistream& get(char& value) { return GetInline(value) ? *this : ExtractNumeric(value); }
  PRN_STREAM_INLINE RWvistream& get(unsigned char& value) { return GetInline(value) ? *this : ExtractNumeric(value); }

  PRN_STREAM_INLINE RWvistream& operator>>(int16_t& value) { return GetInline(value) ? *this : Extract(value); }
  PRN_STREAM_INLINE RWvistream& operator>>(uint16_t& value) { return GetInline(value) ? *this : Extract(value); }
  PRN_STREAM_INLINE RWvistream& operator>>(int32_t& value) { return GetInline(value) ? *this : Extract(value); }
  PRN_STREAM_INLINE RWvistream& operator>>(uint32_t& value) { return GetInline(value) ? *this : Extract(value); }
  PRN_STREAM_INLINE RWvistream& operator>>(float& value) { return GetInline(value) ? *this : Extract(value); }
  PRN_STREAM_INLINE RWvistream& operator>>(double& value) { return GetInline(value) ? *this : Extract(value); }
  virtual RWvistream& operator>>(std::string& value) = 0;
  virtual RWvistream& operator>>(std::u16string& value) = 0;

  PRN_STREAM_INLINE RWvistream& get(char* values, size_t count) { return GetAll(values, count); }
  PRN_STREAM_INLINE RWvistream& get(unsigned char* values, size_t count) { return GetAll(values, count); }
  PRN_STREAM_INLINE RWvistream& get(int16_t* values, size_t count) { return GetAll(values, count); }
  PRN_STREAM_INLINE RWvistream& get(uint16_t* values, size_t count) { return GetAll(values, count); }
  PRN_STREAM_INLINE RWvistream& get(int32_t* values, size_t count) { return GetAll(values, count); }
  PRN_STREAM_INLINE RWvistream& get(uint32_t* values, size_t count) { return GetAll(values, count); }
  PRN_STREAM_INLINE RWvistream& get(float* values, size_t count) { return GetAll(values, count); }
  PRN_STREAM_INLINE RWvistream& get(double* values, size_t count) { return GetAll(values, count); }

  virtual bool UsesFileRecords() const { return false; }

  // Bytes not yet consumed: an upper bound for any count read from the stream.
  uint64_t Remaining() const { return source_.Remaining(); }
  uint64_t Position() const { return source_.Position(); }
  // Reads again from a position passed before, with the failure state
  // cleared; false (stream unchanged) when the source cannot go back.
  bool ReadAgainFrom(uint64_t position);
  // Fails the stream unless count elements of at least minBytes each can still
  // follow; answers whether they can. Counts that the bytes laid open hold
  // pass without asking the source.
  PRN_STREAM_INLINE bool CheckCount(uint64_t count, uint64_t minBytes = 1) {
    return (good() && minBytes != 0 && count <= source_.OpenBytes() / minBytes) || CheckRemaining(count, minBytes);
  }

  void SetClassFilter(RWClassFilter filter) { filter_ = std::move(filter); }
  bool ClassAllowed(RWClassID id) const { return !filter_ || filter_(id); }

  // The object reader's state for the top-level read running on this stream
  // (rwobjectio.cpp): every nested reference finds it here, without a
  // thread-local lookup. Null while no read runs.
  void* ObjectReadState() const { return objectReadState_; }
  void SetObjectReadState(void* state) { objectReadState_ = state; }

 protected:
  // The kind's decodings of single values (the operators above); by default
  // the value as it lies in memory.
  virtual RWvistream& Extract(char& value) { return Raw(value); }
  virtual RWvistream& Extract(unsigned char& value) { return Raw(value); }
  virtual RWvistream& ExtractNumeric(char& value) { return Raw(value); }
  virtual RWvistream& ExtractNumeric(unsigned char& value) { return Raw(value); }
  virtual RWvistream& Extract(int16_t& value) { return Raw(value); }
  virtual RWvistream& Extract(uint16_t& value) { return Raw(value); }
  virtual RWvistream& Extract(int32_t& value) { return Raw(value); }
  virtual RWvistream& Extract(uint32_t& value) { return Raw(value); }
  virtual RWvistream& Extract(float& value) { return Raw(value); }
  virtual RWvistream& Extract(double& value) { return Raw(value); }

  bool ReadBytes(void* data, size_t length) {
    if (fail()) return false;
    if (source_.Get(data, length)) return true;
    setFail();
    return false;
  }
  template <typename T>
  RWvistream& Raw(T& value) {
    ReadBytes(&value, sizeof value);
    return *this;
  }
  // Reads an array stored as it lies in memory as one block (see PutRaw);
  // false leaves it to be read one element at a time.
  virtual bool GetRaw(void* data, size_t count, size_t size);
  // Reads count elements of `size` bytes as one block, failing the stream
  // when they are not all present.
  void ReadBlock(void* data, size_t count, size_t size);
  RWByteSource& source() { return source_; }

 private:
  // A value copied out of the source's open bytes; false leaves it to the kind.
  template <typename T>
  PRN_STREAM_INLINE bool GetInline(T& value) {
    return InMemoryAndGood() && source_.GetFromOpen(&value, sizeof value);
  }
  // An array copied out of the source's open bytes (a kind that stores values
  // as they lie in memory stores an array as one block), else read by the kind.
  template <typename T>
  PRN_STREAM_INLINE RWvistream& GetAll(T* values, size_t count) {
    return InMemoryAndGood() && source_.GetArrayFromOpen(values, count, sizeof(T)) ? *this : GetArray(values, count);
  }
  RWvistream& GetArray(char* values, size_t count);
  RWvistream& GetArray(unsigned char* values, size_t count);
  RWvistream& GetArray(int16_t* values, size_t count);
  RWvistream& GetArray(uint16_t* values, size_t count);
  RWvistream& GetArray(int32_t* values, size_t count);
  RWvistream& GetArray(uint32_t* values, size_t count);
  RWvistream& GetArray(float* values, size_t count);
  RWvistream& GetArray(double* values, size_t count);
  bool CheckRemaining(uint64_t count, uint64_t minBytes);

  RWByteSource& source_;
  RWClassFilter filter_;
  void* objectReadState_ = nullptr;
};

#undef PRN_STREAM_INLINE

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
