// How the on-disk store (core/diskstore.h) moves one stored object between
// memory and its block of the store file: the object stream over a buffer
// kept while the store is open, or, for a long object (an image), straight
// into or out of the block; and the scope that tells a handle being restored
// that the store itself is reading its own file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/diskbtree.h"
#include "core/filemanager.h"
#include "core/storerecord.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"

class MPersistentComponent;

// Blocks at least this long (images, mostly) move between the object and the
// file without a buffer in between: their bytes are copied once each way.
inline constexpr uint32_t kInPlaceBytes = 256 * 1024;
// Kept free behind such a block, so that the object written back with
// settings grown a little still fits.
inline constexpr uint32_t kRewriteRoom = 4096;

// The B-tree key of a record's block (as GRecord::GetKey spells it).
inline GDiskBTree::Key BlockKey(uint32_t sequence) { return GDiskBTree::HexKey(sequence); }

// Reads one top-level object written by the store from `source`, while the
// store reads its own file `fileName`; null when it does not read.
MPersistentComponent* ReadStoredObject(RWByteSource& source, const std::string& fileName);
// Reads a store's index written by the object stream (a record composite
// with the records as its children); null when it does not read.
GRecordRef ReadStoredIndex(std::span<const uint8_t> bytes, const std::string& fileName);
// The bytes the store writes for an object; *ok false when it cannot be written.
std::vector<uint8_t> WriteStoredObject(const RWCollectable& object, bool* ok);
// What the object writes, in bytes; 0 when it cannot be written (or would
// not fit a block with its rewrite room).
uint32_t StoredLength(const MPersistentComponent& object);

// True while the store reads its own file into `stream`.
bool IsStoreReadStream(const RWvistream& stream);
// A handle in a store file that names a file being read on this thread
// would make the store hold itself (only a damaged file says so).
bool IsBeingRead(const std::string& fileName);

// One block of the store file, read or written in place. Every transfer
// seeks first, so nothing else that moves the file's position can misplace it;
// nothing passes the block's end.
class BlockWindow : public RWByteSink, public RWByteSource {
 public:
  BlockWindow(RWFile& file, uint64_t start, uint64_t length) : file_(file), start_(start), length_(length) {}

  bool Write(const void* data, size_t length) override {
    if (length > length_ - position_) return false;
    if (length != 0 && (!file_.SeekTo(start_ + position_) || !file_.Write(data, length))) return false;
    position_ += length;
    return true;
  }
  bool Read(void* data, size_t length) override {
    if (length > length_ - position_) return false;
    if (length != 0 && (!file_.SeekTo(start_ + position_) || !file_.Read(data, length))) return false;
    position_ += length;
    return true;
  }
  int Peek() override {
    uint8_t byte = 0;
    if (!Read(&byte, 1)) return -1;
    --position_;
    return byte;
  }
  uint64_t Remaining() const override { return length_ - position_; }
  uint64_t Position() const override { return position_; }
  bool SeekTo(uint64_t position) override {
    if (position > length_) return false;
    position_ = position;
    return true;
  }

 private:
  RWFile& file_;
  uint64_t start_;
  uint64_t length_;
  uint64_t position_ = 0;
};

// The bytes of one block on their way to or from the file, short of the size
// that moves in place: a longer object stops the write (Overflowed) and goes
// in place instead. Its room is kept from one block to the next while the
// store is open, so a stored or read object costs no allocation. The room is
// open to the stream: objects write a field at a time, and those fields go in
// inline; only growing calls Write. The bytes follow room for the block's
// length word (Block), so a written block reaches the file in one write.
class GStoreBlockBuffer : public RWByteSink {
 public:
  static constexpr size_t kLimit = kInPlaceBytes - 1;
  static constexpr size_t kHead = GFileManager::kLengthWord;

  GStoreBlockBuffer() { Reserve(kFirstCapacity); }

  [[gnu::noinline]] bool Write(const void* data, size_t length) override {
    if (length > kLimit - Position()) {
      overflowed_ = true;
      return false;
    }
    Reserve(Position() + length);
    if (length != 0) std::memcpy(room_, data, length);
    room_ += length;
    return true;
  }
  uint64_t Position() const override { return static_cast<uint64_t>(room_ - Base()); }
  bool SeekTo(uint64_t position) override {
    if (position > Size()) return false;
    size_ = Size();
    room_ = Base() + position;
    return true;
  }
  void Reset() {
    room_ = Base();
    size_ = 0;
    overflowed_ = false;
  }
  // Room for `length` bytes (at most kLimit) to read into.
  uint8_t* Room(size_t length) {
    Reset();
    Reserve(length);
    return Base();
  }
  const uint8_t* Data() const { return Base(); }
  // kHead bytes for the caller's use, then the data.
  uint8_t* Block() { return bytes_.get(); }
  // The farthest position written.
  size_t Size() const { return std::max(size_, static_cast<size_t>(Position())); }
  bool Overflowed() const { return overflowed_; }

 private:
  static constexpr size_t kFirstCapacity = 4096 - kHead;

  uint8_t* Base() const { return bytes_.get() + kHead; }
  void Reserve(size_t needed) {
    if (needed <= capacity_ && bytes_ != nullptr) return;
    const size_t capacity = std::min(kLimit, std::max({needed, capacity_ * 2, kFirstCapacity}));
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(kHead + capacity);
    size_t position = 0;
    if (bytes_ != nullptr) {
      position = Position();
      size_ = Size();
      if (size_ != 0) std::memcpy(bytes.get() + kHead, Base(), size_);
    }
    bytes_ = std::move(bytes);
    capacity_ = capacity;
    room_ = Base() + position;
    roomEnd_ = Base() + capacity_;
  }

  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  // The farthest position reached as of the last seek or growth.
  size_t size_ = 0;
  bool overflowed_ = false;
};
