// Golden bytes for the settings and pipeline stored-form tests: expected data
// is built by hand, field by field, from the stored layouts; objects are
// written with the binary virtual stream (kind 1).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/component.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"

namespace golden {

// Little-endian byte builder.
class Bytes {
 public:
  Bytes& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& raw(const std::string& s) {
    for (char c : s) u8(static_cast<uint8_t>(c));
    return *this;
  }
  // Narrow string: length twice, then the bytes.
  Bytes& str(const std::string& s) {
    return u32(static_cast<uint32_t>(s.size())).u32(static_cast<uint32_t>(s.size())).raw(s);
  }
  // Wide string: count, then 16-bit units.
  Bytes& wstr(const std::u16string& s) {
    u32(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) u16(c);
    return *this;
  }
  // First occurrence of an object: ':' class id '{' ... and its closing '}'.
  Bytes& open(uint16_t classId) { return u8(0x3A).u16(classId).u8(0x7B); }
  Bytes& close() { return u8(0x7D); }
  // A back-reference; ordinal 0 is null.
  Bytes& ref(int32_t ordinal) { return u8(0x40).i32(ordinal); }
  // Component part: version 1, id, serial number.
  Bytes& component(int32_t id, int32_t serial) { return i32(1).i32(id).i32(serial); }
  // Attribute part: component part, version 1, state.
  Bytes& attribute(int32_t id, int32_t serial, int32_t state) { return component(id, serial).i32(1).i32(state); }
  Bytes& append(const std::vector<uint8_t>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }

  const std::vector<uint8_t>& get() const { return bytes_; }
  operator std::vector<uint8_t>() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// One top-level object reference in a binary stream.
inline std::vector<uint8_t> Save(const RWCollectable* object) {
  RWVectorSink sink;
  RWbostream stream(sink);
  RWWriteObject(stream, object);
  return sink.Bytes();
}

// Reads one object of class T from bytes; null when the read fails or bytes
// are left over.
template <typename T>
T* Load(std::span<const uint8_t> bytes, const RWClassFilter& filter = {}) {
  RWMemorySource source(bytes);
  RWbistream stream(source);
  stream.SetClassFilter(filter);
  T* object = RWReadObjectAs<T>(stream);
  if (object != nullptr && (stream.fail() || stream.Remaining() != 0)) {
    DeleteIfUnreferenced(object);
    return nullptr;
  }
  return object;
}

}  // namespace golden
