/*
 * Implements the memory sinks and sources and the paths a stream takes when its inline copy does
 * not apply. A sink or source exposes a window of its memory through two pointers; the inline code
 * copies within it, and the virtual Write or Read handles what does not fit. The position is
 * derived from the window's first pointer, so that pointer must be set again whenever the memory
 * moves. Arrays are offered to the stream kind as one block first and go element by element if it
 * declines.
 */
#include "platform/classlib/rwstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

RWByteSink::~RWByteSink() = default;
bool RWByteSink::SeekTo(uint64_t) { return false; }

namespace {
// The first room a vector sink takes: most object records fit in it.
constexpr size_t kFirstRoom = 512;
}  // namespace

RWVectorSink::RWVectorSink(std::vector<uint8_t> room) : bytes_(std::move(room)) {
  // The whole allocation becomes room. Old contents do not count as output, since written_ is
  // still 0.
  bytes_.resize(bytes_.capacity());
  OpenRoom(0);
}

bool RWVectorSink::Write(const void* data, size_t length) {
  // Empty writes reach this point because the inline test wraps for a length of 0 and declines.
  if (length == 0) return true;
  const size_t at = Position();
  // Subtracting avoids an overflow in the test. The sum at + length may still wrap, which Grow
  // detects.
  if (length > bytes_.size() - at && !Grow(at + length)) return false;
  std::memcpy(bytes_.data() + at, data, length);
  room_ += length;
  return true;
}

bool RWVectorSink::Grow(size_t needed) {
  // Kept as an offset, because reserve may move the bytes and leave room_ pointing at freed
  // memory.
  const size_t at = Position();
  if (needed < at || needed > bytes_.max_size()) return false;
  written_ = Written();
  // Doubling keeps the zero fill and the moves at a few per byte written.
  bytes_.reserve(std::max({needed, kFirstRoom, bytes_.size() * 2}));
  // The size is the room, not the amount written. A first write of 10 bytes opens at least 512;
  // needing 600 with 512 in place asks for 1024.
  bytes_.resize(bytes_.capacity());
  OpenRoom(at);
  return true;
}

void RWVectorSink::OpenRoom(size_t position) {
  // Both pointers go stale when bytes_ is reallocated or resized, so each such change must end
  // with this call.
  room_ = bytes_.data() + position;
  roomEnd_ = bytes_.data() + bytes_.size();
}

bool RWVectorSink::SeekTo(uint64_t position) {
  // Recorded before room_ moves back, or the bytes beyond the new position would be forgotten.
  // After writing 100 bytes, seeking to 20 and writing 4, the position is 24 and Written() is
  // still 100.
  written_ = Written();
  if (position > written_) return false;
  OpenRoom(static_cast<size_t>(position));
  return true;
}

const std::vector<uint8_t>& RWVectorSink::Bytes() {
  const size_t at = Position();
  written_ = Written();
  // Cutting the vector closes the spare room but keeps the position. Writing may go on; the
  // returned reference then sees the vector lengthened again.
  bytes_.resize(written_);
  OpenRoom(at);
  return bytes_;
}

std::vector<uint8_t> RWVectorSink::Take() {
  written_ = Written();
  bytes_.resize(written_);
  std::vector<uint8_t> taken = std::move(bytes_);
  // Puts the moved-from vector into a known empty state before OpenRoom reads its data and size,
  // so the sink can be used again from position 0.
  bytes_ = {};
  written_ = 0;
  OpenRoom(0);
  return taken;
}

RWBufferSink::RWBufferSink(void* buffer, size_t length) : buffer_(static_cast<uint8_t*>(buffer)), length_(length) {
  room_ = buffer_;
  roomEnd_ = buffer_ + length_;
}

bool RWBufferSink::Write(const void* data, size_t length) {
  // All or nothing: a write that is too long leaves the buffer and the position untouched.
  if (length > static_cast<size_t>(roomEnd_ - room_)) return false;
  if (length != 0) std::memcpy(room_, data, length);
  room_ += length;
  return true;
}

bool RWBufferSink::SeekTo(uint64_t position) {
  // The limit is the buffer's length, not what has been written, so a seek may skip over bytes the
  // sink never filled.
  if (position > length_) return false;
  room_ = buffer_ + position;
  return true;
}

RWByteSource::~RWByteSource() = default;
bool RWByteSource::SeekTo(uint64_t) { return false; }

RWMemorySource::RWMemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {
  ahead_ = bytes_.data();
  aheadEnd_ = bytes_.data() + bytes_.size();
}

bool RWMemorySource::SeekTo(uint64_t position) {
  // The end itself is a valid position, with nothing remaining. Only ahead_ moves; aheadEnd_ stays
  // at the end of the span.
  if (position > bytes_.size()) return false;
  ahead_ = bytes_.data() + position;
  return true;
}

bool RWMemorySource::Read(void* data, size_t length) {
  if (length > Remaining()) return false;
  if (length != 0) std::memcpy(data, ahead_, length);
  ahead_ += length;
  return true;
}

RWvios::~RWvios() = default;

bool RWvostream::PutRaw(const void*, size_t, size_t) { return false; }
bool RWvostream::PutDecimalRow(const int64_t*, size_t) { return false; }

template <typename T>
static RWvostream& PutEach(RWvostream& s, const T* values, size_t count) {
  // Stops at the first failure, so the elements before it may already be in the sink.
  for (size_t i = 0; i < count && s.good(); ++i) s << values[i];
  return s;
}

template <typename T>
static RWvostream& PutBytesEach(RWvostream& s, const T* values, size_t count) {
  for (size_t i = 0; i < count && s.good(); ++i) s.put(values[i]);
  return s;
}

RWvostream& RWvostream::PutArray(const char* v, size_t n) {
  return PutRaw(v, n, 1) ? *this : PutBytesEach(*this, v, n);
}
RWvostream& RWvostream::PutArray(const unsigned char* v, size_t n) {
  return PutRaw(v, n, 1) ? *this : PutBytesEach(*this, v, n);
}
RWvostream& RWvostream::PutArray(const int16_t* v, size_t n) { return PutRaw(v, n, 2) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::PutArray(const uint16_t* v, size_t n) { return PutRaw(v, n, 2) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::PutArray(const int32_t* v, size_t n) { return PutRaw(v, n, 4) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::PutArray(const uint32_t* v, size_t n) { return PutRaw(v, n, 4) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::PutArray(const float* v, size_t n) { return PutRaw(v, n, 4) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::PutArray(const double* v, size_t n) { return PutRaw(v, n, 8) ? *this : PutEach(*this, v, n); }

bool RWvistream::ReadAgainFrom(uint64_t position) {
  // Only going back is allowed, and the failure state is cleared only after the source has moved.
  if (position > source_.Position() || !source_.SeekTo(position)) return false;
  clear();
  return true;
}

bool RWvistream::CheckRemaining(uint64_t count, uint64_t minBytes) {
  if (fail()) return false;
  if (minBytes == 0) minBytes = 1;
  // Dividing avoids the overflow that count * minBytes could have. With 10 bytes left and 4 per
  // element, 10 / 4 allows 2, so a count of 3 fails.
  if (count > Remaining() / minBytes) {
    setFail();
    return false;
  }
  return true;
}

bool RWvistream::GetRaw(void*, size_t, size_t) { return false; }

void RWvistream::ReadBlock(void* data, size_t count, size_t size) {
  // A product that wrapped would read a short block and pass it off as the full array.
  if (size != 0 && count > SIZE_MAX / size) {
    setFail();
    return;
  }
  ReadBytes(data, count * size);
}

template <typename T>
static RWvistream& GetEach(RWvistream& s, T* values, size_t count) {
  // After a failure the remaining elements keep the values the caller had in them.
  for (size_t i = 0; i < count && s.good(); ++i) s >> values[i];
  return s;
}

template <typename T>
static RWvistream& GetBytesEach(RWvistream& s, T* values, size_t count) {
  for (size_t i = 0; i < count && s.good(); ++i) s.get(values[i]);
  return s;
}

RWvistream& RWvistream::GetArray(char* v, size_t n) {
  return GetRaw(v, n, 1) ? *this : GetBytesEach(*this, v, n);
}
RWvistream& RWvistream::GetArray(unsigned char* v, size_t n) {
  return GetRaw(v, n, 1) ? *this : GetBytesEach(*this, v, n);
}
// The last argument of GetRaw is the element's width in bytes and must match the pointer's type,
// since a block read has no other way to know it.
RWvistream& RWvistream::GetArray(int16_t* v, size_t n) { return GetRaw(v, n, 2) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::GetArray(uint16_t* v, size_t n) { return GetRaw(v, n, 2) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::GetArray(int32_t* v, size_t n) { return GetRaw(v, n, 4) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::GetArray(uint32_t* v, size_t n) { return GetRaw(v, n, 4) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::GetArray(float* v, size_t n) { return GetRaw(v, n, 4) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::GetArray(double* v, size_t n) { return GetRaw(v, n, 8) ? *this : GetEach(*this, v, n); }
