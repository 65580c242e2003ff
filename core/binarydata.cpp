/*
 * Keeps a byte buffer with its length and an ownership flag that decides whether delete[] runs.
 * Replacing, restoring and destroying go through FreeData, which resets the three fields together
 * so that a buffer is not freed twice. Saving writes version, length and flag ahead of the bytes,
 * and restoring builds a new buffer before it fills the fields.
 */
#include "core/binarydata.h"

#include <cstring>
#include <new>

PRN_REGISTER_CLASS(GBinaryData);

GBinaryData::GBinaryData(const int32_t& id) : MPersistentComponent(id) {}

GBinaryData::GBinaryData(uint8_t* data, uint32_t length, int32_t owns, const int32_t& id)
    : MPersistentComponent(id), data_(data), length_(length), owns_(owns) {}

GBinaryData::GBinaryData(const GBinaryData& other) : MPersistentComponent() {
  // A source without bytes leaves the defaults: null, length 0, not owned, even if the source has
  // a length beside a null pointer.
  if (other.length_ == 0 || other.data_ == nullptr) return;
  data_ = new uint8_t[other.length_];
  std::memcpy(data_, other.data_, other.length_);
  length_ = other.length_;
  owns_ = 1;
}

GBinaryData::~GBinaryData() { FreeData(); }

void GBinaryData::SetData(uint8_t* data, uint32_t length, int32_t owns) {
  // Passing the present pointer again changes its length or ownership without freeing the bytes
  // still in use.
  if (data != data_) FreeData();
  data_ = data;
  length_ = length;
  owns_ = owns;
}

uint8_t* GBinaryData::ReleaseData() {
  uint8_t* data = data_;
  data_ = nullptr;
  length_ = 0;
  owns_ = 0;
  return data;
}

void GBinaryData::FreeData() {
  if (owns_ != 0) delete[] data_;
  data_ = nullptr;
  length_ = 0;
  owns_ = 0;
}

// A null buffer is saved as no bytes, whatever length it was given.
uint32_t GBinaryData::StoredLength() const { return data_ != nullptr ? length_ : 0; }

uint32_t GBinaryData::binaryStoreSize() const {
  // The 12 bytes are version, length and ownership flag at 4 each; 5 bytes of data add 17 to the
  // base size.
  return MPersistentComponent::binaryStoreSize() + 12 + StoredLength();
}

void GBinaryData::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  uint32_t length = StoredLength();
  stream << uint32_t{kVersion} << length << owns_;
  for (uint32_t i = 0; i < length && stream.good(); ++i) stream << data_[i];
}

void GBinaryData::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  FreeData();
  uint32_t length = 0;
  int32_t storedOwns = 0;
  stream >> length >> storedOwns;
  // Each byte takes at least one byte of the stream.
  if (stream.fail() || length == 0 || !stream.CheckCount(length)) return;
  // When memory runs out the loop still consumes the bytes, so the stream stands at the next item
  // instead of inside this block.
  auto* data = new (std::nothrow) uint8_t[length];
  for (uint32_t i = 0; i < length && stream.good(); ++i) {
    unsigned char byte = 0;
    stream >> byte;
    if (data != nullptr) data[i] = byte;
  }
  if (data == nullptr) return;  // read past, length stays 0
  if (stream.fail()) {
    delete[] data;
    return;
  }
  // The bytes were allocated here, so they are ours whatever the stream said.
  data_ = data;
  length_ = length;
  owns_ = 1;
}

bool GBinaryData::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GBinaryData*>(other);
  if (that->length_ != length_) return false;
  // Length 0 counts as equal whatever the pointers are, and memcmp is never given a null buffer.
  // Ownership plays no part in equality.
  if (that->data_ == data_ || length_ == 0) return true;
  if (data_ == nullptr || that->data_ == nullptr) return false;
  return std::memcmp(data_, that->data_, length_) == 0;
}
