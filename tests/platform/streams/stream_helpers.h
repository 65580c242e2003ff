// Helpers for stream tests: make a writer or reader of a given kind over
// memory, and spell expected bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwestream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwpstream.h"

namespace streamtest {

// A sink of `limit` bytes that opens no room: every write reaches Write and
// fails whole when it does not fit, as a fixed buffer's does. The stream's
// operators then take every value one by one.
class ClosedSink : public RWByteSink {
 public:
  explicit ClosedSink(size_t limit) : limit_(limit) {}
  bool Write(const void* data, size_t length) override {
    if (length > limit_ - bytes_.size()) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + length);
    return true;
  }
  uint64_t Position() const override { return bytes_.size(); }
  std::vector<uint8_t> bytes_;

 private:
  size_t limit_;
};

// Stream kinds 0-2 plus the file store's encodings over memory.
enum Kind { kPortable = 0, kBinary = 1, kEndian = 2, kFileStore = 3 };

inline const char* KindName(int kind) {
  static const char* const names[] = {"Portable", "Binary", "Endian", "FileStore"};
  return names[kind];
}

inline std::unique_ptr<RWvostream> MakeWriter(int kind, RWByteSink& sink) {
  switch (kind) {
    case kPortable: return std::make_unique<RWpostream>(sink);
    case kBinary: return std::make_unique<RWbostream>(sink);
    case kEndian: return std::make_unique<RWeostream>(sink);
    default: return std::make_unique<RWFileStoreOStream>(sink);
  }
}

inline std::unique_ptr<RWvistream> MakeReader(int kind, RWByteSource& source) {
  switch (kind) {
    case kPortable: return std::make_unique<RWpistream>(source);
    case kBinary: return std::make_unique<RWbistream>(source);
    case kEndian: return std::make_unique<RWeistream>(source);
    default: return std::make_unique<RWFileStoreIStream>(source);
  }
}

// Writes with `body` into memory and answers the bytes.
template <typename Body>
std::vector<uint8_t> WriteBytes(int kind, const Body& body) {
  RWVectorSink sink;
  {
    auto writer = MakeWriter(kind, sink);
    body(*writer);
    if (writer->fail()) return {};
  }
  return sink.Take();
}

inline std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Expected bytes spelled piecewise: raw bytes, little-endian integers, text.
class Bytes {
 public:
  Bytes& raw(std::initializer_list<int> values) {
    for (int v : values) bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(uint16_t v) { return raw({v & 0xFF, v >> 8}); }
  Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& u32(uint32_t v) {
    return raw({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>(v >> 24)});
  }
  Bytes& text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& append(const std::vector<uint8_t>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  const std::vector<uint8_t>& get() const { return bytes_; }
  operator const std::vector<uint8_t>&() const { return bytes_; }  // NOLINT: reads like a literal

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace streamtest
