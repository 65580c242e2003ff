/*
 * Maintains a growing bit vector of capability numbers. Setting goes through SetBit, which
 * enlarges the vector through Grow, while testing and clearing treat a number beyond the count as
 * absent and leave the size alone. The list forms accept a null array. The stored form is a
 * version word, the bit count and the packed bytes.
 */
#include "core/capabilities.h"

#include <algorithm>

PRN_REGISTER_CLASS(GCapabilities);

GCapabilities::GCapabilities(const int32_t& id, uint32_t bitCount) : MPersistentComponent(id) { Grow(bitCount); }

GCapabilities::GCapabilities(const int32_t& id, uint32_t bitCount, uint32_t capability)
    : GCapabilities(id, bitCount) {
  SetBit(capability);
}

GCapabilities::GCapabilities(const int32_t& id, uint32_t bitCount, const uint32_t* capabilities, uint32_t count)
    : GCapabilities(id, bitCount) {
  SetBits(capabilities, count);
}

// The set never shrinks here. A count of 10 needs (10 + 7) / 8 = 2 bytes, and bytes added by the
// resize start at zero.
void GCapabilities::Grow(uint32_t bitCount) {
  if (bitCount <= bitCount_) return;
  bits_.resize(BytesFor(bitCount), 0);
  bitCount_ = bitCount;
}

void GCapabilities::SetBit(uint32_t n) {
  // For this number n + 1 would wrap to 0, Grow would do nothing and the write below would land
  // outside the vector.
  if (n == kNoBit) return;
  if (n >= bitCount_) Grow(n + 1);
  // Bit 13 lives in byte 1 under mask 1 << 5, which is 32.
  bits_[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
}

void GCapabilities::SetBits(const uint32_t* capabilities, uint32_t count) {
  if (capabilities == nullptr) return;
  uint32_t highest = 0;
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (capabilities[i] == kNoBit) continue;
    highest = any ? std::max(highest, capabilities[i]) : capabilities[i];
    any = true;
  }
  // Growing once to the highest number avoids a resize per entry: 3, 17, 9 gives 18 bits in 3
  // bytes. The flag separates a list without usable numbers from one whose highest number is 0.
  if (any) Grow(highest + 1);
  for (uint32_t i = 0; i < count; ++i) SetBit(capabilities[i]);
}

void GCapabilities::ClearBit(uint32_t n) {
  if (n < bitCount_) bits_[n / 8] &= static_cast<uint8_t>(~(1u << (n % 8)));
}

void GCapabilities::ClearBits(const uint32_t* capabilities, uint32_t count) {
  if (capabilities == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) ClearBit(capabilities[i]);
}

uint32_t GCapabilities::CountSetBits() const {
  uint32_t count = 0;
  for (uint32_t n = 0; n < bitCount_; ++n) count += static_cast<uint32_t>(TestBit(n));
  return count;
}

int32_t GCapabilities::TestBit(uint32_t n) const {
  return n < bitCount_ && (bits_[n / 8] & (1u << (n % 8))) != 0 ? 1 : 0;
}

int32_t GCapabilities::TestAll(const uint32_t* capabilities, uint32_t count) const {
  // A null list demands nothing and passes, whereas TestAny finds nothing in it and answers 0.
  if (capabilities == nullptr) return 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (capabilities[i] >= bitCount_ || TestBit(capabilities[i]) == 0) return 0;
  }
  return 1;
}

int32_t GCapabilities::TestAny(const uint32_t* capabilities, uint32_t count) const {
  if (capabilities == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (TestBit(capabilities[i]) != 0) return 1;
  }
  return 0;
}

uint32_t GCapabilities::binaryStoreSize() const {
  // The 8 bytes are the version word and the bit count.
  return MPersistentComponent::binaryStoreSize() + 8 + static_cast<uint32_t>(BytesFor(bitCount_));
}

void GCapabilities::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << bitCount_;
  stream.put(bits_.data(), BytesFor(bitCount_));
}

void GCapabilities::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint32_t bitCount = 0;
  stream >> bitCount;
  // A count of 0 keeps the present set.
  if (stream.fail() || bitCount == 0 || !stream.CheckCount(BytesFor(bitCount))) return;
  // Reading into a local vector keeps the present set intact when the stream ends early.
  std::vector<uint8_t> bits(BytesFor(bitCount));
  stream.get(bits.data(), bits.size());
  if (stream.fail()) return;
  bits_ = std::move(bits);
  bitCount_ = bitCount;
}

bool GCapabilities::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GCapabilities*>(other);
  if (that->bitCount_ != bitCount_) return false;
  // Compared bit by bit because unused bits of the last byte may differ between equal sets. Sets
  // with different bit counts are unequal even when the same bits are set.
  for (uint32_t n = 0; n < bitCount_; ++n) {
    if (TestBit(n) != that->TestBit(n)) return false;
  }
  return true;
}
