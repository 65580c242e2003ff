#include "fonts/datablock.h"

#include <cstring>
#include <new>

namespace {
uint8_t* CopyBytes(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0) return nullptr;
  auto* copy = new (std::nothrow) uint8_t[length];
  if (copy != nullptr) std::memcpy(copy, data, length);
  return copy;
}

// A copy that must exist: a block that silently lost its bytes would be kept
// (cached, spooled) as an empty table or glyph and print wrongly.
uint8_t* NeededCopy(const uint8_t* data, uint32_t length) {
  uint8_t* copy = CopyBytes(data, length);
  if (copy == nullptr && data != nullptr && length != 0) throw std::bad_alloc();
  return copy;
}
}  // namespace

GDataBlock::GDataBlock(uint8_t* data, uint32_t length, bool owns)
    : data_(length == 0 ? nullptr : data), length_(data == nullptr ? 0 : length), owns_(owns) {
  // An empty block never holds bytes; free what an owning caller gave anyway.
  if (length == 0 && owns && data != nullptr) delete[] data;
}

GDataBlock::~GDataBlock() {
  if (owns_) delete[] data_;
}

std::unique_ptr<GDataBlock> GDataBlock::CopyOf(const uint8_t* data, uint32_t length) {
  // The copy is owned here until the block holds it.
  std::unique_ptr<uint8_t[]> copy(NeededCopy(data, length));
  auto block = std::make_unique<GDataBlock>(copy.get(), copy == nullptr ? 0 : length, true);
  copy.release();
  return block;
}

std::unique_ptr<GDataBlock> GDataBlock::Borrowing(const uint8_t* data, uint32_t length) {
  return std::make_unique<GDataBlock>(const_cast<uint8_t*>(data), length, false);
}

std::unique_ptr<GDataBlock> GDataBlock::Empty() { return std::make_unique<GDataBlock>(nullptr, 0, true); }

uint8_t* GDataBlock::Detach() {
  if (length_ == 0) return nullptr;
  if (owns_) {
    owns_ = false;
    return data_;
  }
  return NeededCopy(data_, length_);
}

std::unique_ptr<GDataBlock> GDataBlock::Clone() {
  if (!owns_) return CopyOf(data_, length_);
  // Our bytes move to the clone only once it exists: memory running out
  // leaves them ours.
  auto block = std::make_unique<GDataBlock>(data_, length_, true);
  owns_ = false;
  return block;
}

int GDataBlock::MakeOwned() {
  if (owns_ || length_ == 0) return 1;
  uint8_t* copy = CopyBytes(data_, length_);
  if (copy == nullptr) return 0;
  data_ = copy;
  owns_ = true;
  return 1;
}
