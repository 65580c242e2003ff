#include "platform/classlib/rwstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

RWByteSink::~RWByteSink() = default;
bool RWByteSink::SeekTo(uint64_t) { return false; }

bool RWVectorSink::Write(const void* data, size_t length) {
  if (position_ + length > bytes_.size()) bytes_.resize(position_ + length);
  if (length != 0) std::memcpy(bytes_.data() + position_, data, length);
  position_ += length;
  return true;
}

bool RWVectorSink::SeekTo(uint64_t position) {
  if (position > bytes_.size()) return false;
  position_ = position;
  return true;
}

std::vector<uint8_t> RWVectorSink::Take() {
  position_ = 0;
  return std::move(bytes_);
}

RWBufferSink::RWBufferSink(void* buffer, size_t length)
    : buffer_(static_cast<uint8_t*>(buffer)), length_(length) {}

bool RWBufferSink::Write(const void* data, size_t length) {
  if (length > length_ - position_) return false;
  if (length != 0) std::memcpy(buffer_ + position_, data, length);
  position_ += length;
  return true;
}

bool RWBufferSink::SeekTo(uint64_t position) {
  if (position > length_) return false;
  position_ = position;
  return true;
}

RWByteSource::~RWByteSource() = default;
bool RWByteSource::SeekTo(uint64_t) { return false; }

bool RWMemorySource::SeekTo(uint64_t position) {
  if (position > bytes_.size()) return false;
  position_ = static_cast<size_t>(position);
  return true;
}

bool RWMemorySource::Read(void* data, size_t length) {
  if (length > bytes_.size() - position_) return false;
  if (length != 0) std::memcpy(data, bytes_.data() + position_, length);
  position_ += length;
  return true;
}

int RWMemorySource::Peek() {
  return position_ < bytes_.size() ? bytes_[position_] : -1;
}

RWvios::~RWvios() = default;

void RWvostream::WriteBytes(const void* data, size_t length) {
  if (fail()) return;
  if (!sink_.Write(data, length)) setFail();
}

bool RWvostream::PutRaw(const void*, size_t, size_t) { return false; }

template <typename T>
static RWvostream& PutEach(RWvostream& s, const T* values, size_t count) {
  for (size_t i = 0; i < count && s.good(); ++i) s << values[i];
  return s;
}

template <typename T>
static RWvostream& PutBytesEach(RWvostream& s, const T* values, size_t count) {
  for (size_t i = 0; i < count && s.good(); ++i) s.put(values[i]);
  return s;
}

RWvostream& RWvostream::put(const char* v, size_t n) { return PutRaw(v, n, 1) ? *this : PutBytesEach(*this, v, n); }
RWvostream& RWvostream::put(const unsigned char* v, size_t n) {
  return PutRaw(v, n, 1) ? *this : PutBytesEach(*this, v, n);
}
RWvostream& RWvostream::put(const int16_t* v, size_t n) { return PutRaw(v, n, 2) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::put(const uint16_t* v, size_t n) { return PutRaw(v, n, 2) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::put(const int32_t* v, size_t n) { return PutRaw(v, n, 4) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::put(const uint32_t* v, size_t n) { return PutRaw(v, n, 4) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::put(const float* v, size_t n) { return PutRaw(v, n, 4) ? *this : PutEach(*this, v, n); }
RWvostream& RWvostream::put(const double* v, size_t n) { return PutRaw(v, n, 8) ? *this : PutEach(*this, v, n); }

bool RWvistream::ReadBytes(void* data, size_t length) {
  if (fail()) return false;
  if (!source_.Read(data, length)) {
    setFail();
    return false;
  }
  return true;
}

bool RWvistream::ReadAgainFrom(uint64_t position) {
  if (position > source_.Position() || !source_.SeekTo(position)) return false;
  clear();
  return true;
}

bool RWvistream::CheckCount(uint64_t count, uint64_t minBytes) {
  if (fail()) return false;
  if (minBytes == 0) minBytes = 1;
  if (count > Remaining() / minBytes) {
    setFail();
    return false;
  }
  return true;
}

bool RWvistream::GetRaw(void*, size_t, size_t) { return false; }

void RWvistream::ReadBlock(void* data, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    setFail();
    return;
  }
  ReadBytes(data, count * size);
}

template <typename T>
static RWvistream& GetEach(RWvistream& s, T* values, size_t count) {
  for (size_t i = 0; i < count && s.good(); ++i) s >> values[i];
  return s;
}

template <typename T>
static RWvistream& GetBytesEach(RWvistream& s, T* values, size_t count) {
  for (size_t i = 0; i < count && s.good(); ++i) s.get(values[i]);
  return s;
}

RWvistream& RWvistream::get(char* v, size_t n) { return GetRaw(v, n, 1) ? *this : GetBytesEach(*this, v, n); }
RWvistream& RWvistream::get(unsigned char* v, size_t n) { return GetRaw(v, n, 1) ? *this : GetBytesEach(*this, v, n); }
RWvistream& RWvistream::get(int16_t* v, size_t n) { return GetRaw(v, n, 2) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::get(uint16_t* v, size_t n) { return GetRaw(v, n, 2) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::get(int32_t* v, size_t n) { return GetRaw(v, n, 4) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::get(uint32_t* v, size_t n) { return GetRaw(v, n, 4) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::get(float* v, size_t n) { return GetRaw(v, n, 4) ? *this : GetEach(*this, v, n); }
RWvistream& RWvistream::get(double* v, size_t n) { return GetRaw(v, n, 8) ? *this : GetEach(*this, v, n); }
