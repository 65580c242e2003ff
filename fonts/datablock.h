// GDataBlock: the byte block that carries table data, glyph data and glyph
// renditions through the font code.
//
// A block either owns its bytes (and frees them) or borrows them from somewhere
// that outlives it: a cache entry, or the engine's mapped copy of a font file.
// Detach and Clone let a caller keep bytes beyond the life of a borrowed source
// without copying owned bytes twice.
#pragma once

#include <cstdint>
#include <memory>

class GDataBlock {
 public:
  GDataBlock() = default;
  // Takes the bytes as given; with owns set they must come from new uint8_t[].
  GDataBlock(uint8_t* data, uint32_t length, bool owns);
  ~GDataBlock();
  GDataBlock(const GDataBlock&) = delete;
  GDataBlock& operator=(const GDataBlock&) = delete;

  // An owning block holding a copy of the bytes (null for an empty range).
  // Throws std::bad_alloc when the copy cannot be made.
  static std::unique_ptr<GDataBlock> CopyOf(const uint8_t* data, uint32_t length);
  // A block that borrows the bytes.
  static std::unique_ptr<GDataBlock> Borrowing(const uint8_t* data, uint32_t length);
  // An empty block that owns nothing.
  static std::unique_ptr<GDataBlock> Empty();

  const uint8_t* Data() const { return data_; }
  uint8_t* MutableData() { return data_; }
  uint32_t Length() const { return length_; }
  bool Owns() const { return owns_; }

  // Hands the bytes out for the caller to own (delete[]): an owning block gives
  // its own bytes and stops owning them (the pointer stays valid for reading
  // until the caller frees it); a borrowing block gives a fresh copy, or
  // throws std::bad_alloc when it cannot be made. Null for an empty block.
  uint8_t* Detach();
  // A new owning block with the bytes Detach hands out: cloning an owning
  // block moves its bytes into the clone.
  std::unique_ptr<GDataBlock> Clone();
  // Makes a borrowing, non-empty block own a copy of its bytes. Answers 0 only
  // when the copy cannot be allocated.
  int MakeOwned();

 private:
  uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  bool owns_ = false;
};
