// Variable-width LZW: decodes DEVMODE settings blobs of the older compressed
// form and LZW-compressed bitmaps; the encoder is the exact mirror.
//
// Codes 0-255 are bytes, 256 ends the stream, 257 widens codes by one bit, 258
// clears the dictionary; new entries start at 259, widths run from 9 to 15 bits.
// Bits go most significant first. The decoder is fed outside data: it indexes
// its entries by code and fails on any code it has not defined, on a first code
// that is not a byte, and on a full output (bound the output by giving it a
// sink of fixed room).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/classlib/rwstream.h"

// Writes codes most significant bit first; the last partial byte is padded
// with zero bits by Flush.
class GBitOutputStream {
 public:
  explicit GBitOutputStream(RWByteSink& sink) : sink_(sink) {}
  bool Write(uint32_t code, int width);
  bool Flush();
  bool good() const { return good_; }

 private:
  RWByteSink& sink_;
  uint32_t bits_ = 0;
  int count_ = 0;
  bool good_ = true;
};

// Reads codes most significant bit first; fails at the end of the input.
class GBitInputStream {
 public:
  explicit GBitInputStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Read(int width, uint32_t* code);

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  uint32_t bits_ = 0;
  int count_ = 0;
};

class GLzwCodec {
 public:
  static constexpr uint32_t kEndCode = 256;
  static constexpr uint32_t kWidenCode = 257;
  static constexpr uint32_t kClearCode = 258;
  static constexpr uint32_t kFirstFreeCode = 259;
  static constexpr uint32_t kMaxCode = 0x7FFF;
  static constexpr int32_t kTableSize = 35023;  // prime
  static constexpr size_t kDecodeStackSize = 35020;

  GLzwCodec();
  ~GLzwCodec();
  GLzwCodec(const GLzwCodec&) = delete;
  GLzwCodec& operator=(const GLzwCodec&) = delete;

  // 1 when the end code was reached; 0 on bad or short input, a failed write
  // or no memory.
  int32_t Decode(GBitInputStream& input, RWByteSink& output);
  // 1 when all input and the end code were written; 0 when a write failed.
  int32_t Encode(std::span<const uint8_t> input, GBitOutputStream& output);

 private:
  struct Entry {
    int32_t code;
    int32_t prefix;
    uint8_t suffix;
  };
  static constexpr int kPageEntries = 256;
  static constexpr int kPageCount = 137;

  // The decode stack and, for the encoder, every page.
  bool Allocate(bool allPages);
  bool AllocatePage(int32_t page);
  void Release();
  // Marks every place free (the encoder's hashing needs it), then ResetCodes.
  void Reset();
  // Codes and widths back to their start.
  void ResetCodes();
  Entry& At(int32_t index) { return pages_[index / kPageEntries][index % kPageEntries]; }
  int32_t Lookup(int32_t prefix, uint8_t suffix);

  std::unique_ptr<Entry[]> pages_[kPageCount];
  std::unique_ptr<uint8_t[]> stack_;
  uint32_t nextCode_ = kFirstFreeCode;
  int width_ = 9;
  uint32_t widthLimit_ = 511;
};
