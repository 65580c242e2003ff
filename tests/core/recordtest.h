// Helpers for the stored-form tests of core records: expected bytes are built
// by hand, field by field, with Bytes; objects are saved with the binary
// stream (kind 1) or the file store's encodings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/component.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"

namespace recordtest {

// Little-endian byte builder for golden data.
class Bytes {
 public:
  Bytes& u8(uint8_t v) { bytes_.push_back(v); return *this; }
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& raw(const std::string& s) {
    for (char c : s) u8(static_cast<uint8_t>(c));
    return *this;
  }
  // Binary stream narrow string: length twice, then the bytes.
  Bytes& str(const std::string& s) { return u32(static_cast<uint32_t>(s.size())).u32(static_cast<uint32_t>(s.size())).raw(s); }
  Bytes& wstr(const std::u16string& s) {
    u32(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) u16(c);
    return *this;
  }
  // The component part: version 1, id, serial number.
  Bytes& component(int32_t id, int32_t serial) { return i32(1).i32(id).i32(serial); }
  // The composite part with no children.
  Bytes& emptyComposite(int32_t id, int32_t serial) { return component(id, serial).i32(1).u32(0); }
  const std::vector<uint8_t>& get() const { return bytes_; }
  operator std::vector<uint8_t>() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The object's fields (saveGuts) in a binary stream.
inline std::vector<uint8_t> SaveGuts(const RWCollectable& object) {
  RWVectorSink sink;
  RWbostream stream(sink);
  object.saveGuts(stream);
  return sink.Bytes();
}

// One object reference in a binary stream.
inline std::vector<uint8_t> SaveObject(const RWCollectable* object) {
  RWVectorSink sink;
  RWbostream stream(sink);
  RWWriteObject(stream, object);
  return sink.Bytes();
}

// Bytes of one top-level object in the file store's encoding: what the stored
// sizes count.
inline size_t FileStoreBytes(const RWCollectable* object) {
  RWVectorSink sink;
  RWFileStoreOStream stream(sink);
  RWWriteObject(stream, object);
  return sink.Bytes().size();
}

// Reads one object reference of class T from binary-stream bytes.
template <typename T>
T* LoadObject(const std::vector<uint8_t>& bytes, bool* good = nullptr) {
  RWMemorySource source(bytes);
  RWbistream stream(source);
  T* object = RWReadObjectAs<T>(stream);
  if (good != nullptr) *good = stream.good();
  return object;
}

// Restores fields into an existing object from binary-stream bytes; answers
// the stream's good state.
inline bool RestoreGuts(RWCollectable& object, const std::vector<uint8_t>& bytes) {
  RWMemorySource source(bytes);
  RWbistream stream(source);
  object.restoreGuts(stream);
  return stream.good();
}

// Stored size over the component part, as counted inside a top-level size
// (start word 4 and record header 2), where nested references take their
// nested sizes.
inline uint32_t OwnStoredSize(const MPersistentComponent& object) {
  return RWRecursiveStoreSize(&object) - 6 - object.MPersistentComponent::binaryStoreSize();
}

// Binary-stream record of a first occurrence: ':' class id '{' fields '}'.
inline std::vector<uint8_t> Record(uint16_t classId, const std::vector<uint8_t>& fields) {
  Bytes b;
  b.u8(0x3A).u16(classId).u8(0x7B);
  std::vector<uint8_t> out = b;
  out.insert(out.end(), fields.begin(), fields.end());
  out.push_back(0x7D);
  return out;
}

inline std::vector<uint8_t> NullReference() { return Bytes().u8(0x40).i32(0); }

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace recordtest
