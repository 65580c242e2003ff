// The dictionary lives in pages of 256 entries freed when coding ends, never in
// one large block. The encoder finds (prefix, byte) pairs by open hashing over
// the prime-sized table, so it takes every page and marks every place free at
// each clear. The decoder keeps entry k at place k and reads only entries it
// wrote since the last clear (every code and prefix is below the next free
// code), so a clear costs it nothing and it takes a page only when its codes
// reach it: a short or hostile stream full of clear codes stays cheap.
#include "core/lzwcodec.h"

#include <new>
#include <vector>

bool GBitOutputStream::Write(uint32_t code, int width) {
  if (!good_) return false;
  bits_ = (bits_ << width) | (code & ((1u << width) - 1));
  count_ += width;
  while (count_ >= 8) {
    count_ -= 8;
    uint8_t byte = static_cast<uint8_t>(bits_ >> count_);
    if (!sink_.Write(&byte, 1)) return good_ = false;
  }
  bits_ &= (1u << count_) - 1;
  return true;
}

bool GBitOutputStream::Flush() {
  if (!good_) return false;
  if (count_ > 0) {
    uint8_t byte = static_cast<uint8_t>(bits_ << (8 - count_));
    count_ = 0;
    bits_ = 0;
    if (!sink_.Write(&byte, 1)) return good_ = false;
  }
  return true;
}

bool GBitInputStream::Read(int width, uint32_t* code) {
  while (count_ < width) {
    if (position_ >= bytes_.size()) return false;
    bits_ = (bits_ << 8) | bytes_[position_++];
    count_ += 8;
  }
  count_ -= width;
  *code = (bits_ >> count_) & ((1u << width) - 1);
  bits_ &= (1u << count_) - 1;
  return true;
}

GLzwCodec::GLzwCodec() = default;
GLzwCodec::~GLzwCodec() = default;

bool GLzwCodec::AllocatePage(int32_t page) {
  if (pages_[page] == nullptr) pages_[page].reset(new (std::nothrow) Entry[kPageEntries]);
  return pages_[page] != nullptr;
}

bool GLzwCodec::Allocate(bool allPages) {
  for (int32_t page = 0; allPages && page < kPageCount; ++page) {
    if (!AllocatePage(page)) {
      Release();
      return false;
    }
  }
  stack_.reset(new (std::nothrow) uint8_t[kDecodeStackSize]);
  if (stack_ == nullptr) {
    Release();
    return false;
  }
  return true;
}

void GLzwCodec::Release() {
  for (auto& page : pages_) page.reset();
  stack_.reset();
}

void GLzwCodec::Reset() {
  for (int32_t i = 0; i < kTableSize; ++i) At(i).code = -1;
  ResetCodes();
}

void GLzwCodec::ResetCodes() {
  nextCode_ = kFirstFreeCode;
  width_ = 9;
  widthLimit_ = 511;
}

int32_t GLzwCodec::Lookup(int32_t prefix, uint8_t suffix) {
  int32_t index = prefix ^ (static_cast<int32_t>(suffix) << 7);
  int32_t step = index == 0 ? 1 : kTableSize - index;
  for (;;) {
    const Entry& entry = At(index);
    if (entry.code == -1 || (entry.prefix == prefix && entry.suffix == suffix)) return index;
    index -= step;
    if (index < 0) index += kTableSize;
  }
}

int32_t GLzwCodec::Encode(std::span<const uint8_t> input, GBitOutputStream& output) {
  if (!Allocate(true)) return 0;
  Reset();
  int32_t current = input.empty() ? static_cast<int32_t>(kEndCode) : input[0];
  for (size_t i = 1; i < input.size(); ++i) {
    uint8_t c = input[i];
    int32_t index = Lookup(current, c);
    Entry& entry = At(index);
    if (entry.code != -1) {
      current = entry.code;
      continue;
    }
    entry = {static_cast<int32_t>(nextCode_), current, c};
    output.Write(static_cast<uint32_t>(current), width_);
    ++nextCode_;
    if (nextCode_ > kMaxCode) {
      output.Write(kClearCode, width_);
      Reset();
    } else if (nextCode_ > widthLimit_) {
      output.Write(kWidenCode, width_);
      ++width_;
      widthLimit_ = widthLimit_ * 2 + 1;
    }
    current = c;
  }
  output.Write(static_cast<uint32_t>(current), width_);
  output.Write(kEndCode, width_);
  bool ok = output.Flush();
  Release();
  return ok ? 1 : 0;
}

int32_t GLzwCodec::Decode(GBitInputStream& input, RWByteSink& output) {
  if (!Allocate(false)) return 0;
  struct Releaser {
    GLzwCodec* codec;
    ~Releaser() { codec->Release(); }
  } releaser{this};
  uint8_t* stack = stack_.get();

  for (;;) {
    // A fresh dictionary: the first code must be a byte (or the end).
    ResetCodes();
    uint32_t code = 0;
    if (!input.Read(width_, &code)) return 0;
    if (code == kEndCode) return 1;
    if (code > 255) return 0;
    uint8_t byte = static_cast<uint8_t>(code);
    if (!output.Write(&byte, 1)) return 0;
    uint32_t previous = code;
    uint8_t previousFirst = byte;

    for (;;) {
      if (!input.Read(width_, &code)) return 0;
      if (code == kEndCode) return 1;
      if (code == kClearCode) break;
      if (code == kWidenCode) {
        if (width_ >= 15) return 0;
        ++width_;
        continue;
      }
      if (code > nextCode_) return 0;  // never defined
      // Unwind the string onto the stack, last byte first.
      size_t depth = 0;
      uint32_t walk = code;
      if (code == nextCode_) {
        // Not yet defined: the previous string plus its own first byte.
        stack[depth++] = previousFirst;
        walk = previous;
      }
      while (walk > 255) {
        const Entry& entry = At(static_cast<int32_t>(walk));
        if (depth >= kDecodeStackSize - 1 || entry.code != static_cast<int32_t>(walk)) return 0;
        stack[depth++] = entry.suffix;
        walk = static_cast<uint32_t>(entry.prefix);
      }
      stack[depth++] = static_cast<uint8_t>(walk);
      uint8_t first = static_cast<uint8_t>(walk);
      // Output in order.
      uint8_t chunk[256];
      size_t filled = 0;
      while (depth > 0) {
        chunk[filled++] = stack[--depth];
        if (filled == sizeof chunk || depth == 0) {
          if (!output.Write(chunk, filled)) return 0;
          filled = 0;
        }
      }
      if (nextCode_ > kMaxCode) return 0;  // the encoder clears before this
      if (!AllocatePage(static_cast<int32_t>(nextCode_) / kPageEntries)) return 0;
      At(static_cast<int32_t>(nextCode_)) = {static_cast<int32_t>(nextCode_), static_cast<int32_t>(previous), first};
      ++nextCode_;
      previous = code;
      previousFirst = first;
    }
  }
}
