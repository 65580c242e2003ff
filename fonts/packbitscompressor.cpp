/*
 * Turns raster rows into PackBits packets: a header of 0 to 127 precedes that many plus one
 * literal bytes, and a header of -1 to -127 precedes one byte that repeats 2 to 128 times.
 * ProcessRow checks the caller's capacity, pulls a row from the source and has it encoded through
 * a bounded writer. The packet writer sees one byte at a time and patches the open packet's header
 * in place, so it needs no lookahead.
 */
#include "fonts/packbitscompressor.h"

#include <algorithm>

namespace {

// Packet states: begin, one byte pending, literal run, literal run ending in
// two equal bytes, repeat run.
enum class State { kBegin, kPending, kLiteral, kLiteralPair, kRepeat };

class PackBitsWriter {
 public:
  explicit PackBitsWriter(GBoundedWriter& out) : out_(out) {}

  void Add(uint8_t c) {
    switch (state_) {
      case State::kBegin:
        Start(c);
        break;
      case State::kPending:
        if (c == last_) {
          SetHeader(-1);
          state_ = State::kRepeat;
        } else {
          Literal(c);
          state_ = State::kLiteral;
        }
        break;
      case State::kLiteral:
        if (c == last_) {
          Literal(c);
          state_ = State::kLiteralPair;
        } else {
          Literal(c);
          // 127 stands for 128 literals, the most one header can describe, so the next byte has to
          // open a new packet.
          if (header_ == 127) state_ = State::kBegin;
        }
        break;
      case State::kLiteralPair:
        if (c == last_) {
          // Three equal bytes: the last two literals become a repeat packet.
          SetHeader(header_ - 2);
          // The first of the two literals becomes the header and the second the repeated byte. For
          // A B B B the output goes from 2 A B B to 0 A -2 B, with no byte added.
          headerPos_ = out_.Size() - 2;
          SetHeader(-2);
          state_ = State::kRepeat;
        } else if (header_ == 127) {
          // A pair can end a full packet of 128 literals; a different byte then no longer fits and
          // opens the next one.
          Start(c);
        } else {
          Literal(c);
          state_ = header_ == 127 ? State::kBegin : State::kLiteral;
        }
        break;
      case State::kRepeat:
        if (c == last_) {
          SetHeader(header_ - 1);
          if (header_ == -127) state_ = State::kBegin;
        } else {
          Start(c);
        }
        break;
    }
  }

 private:
  void Start(uint8_t c) {
    headerPos_ = out_.Size();
    header_ = 0;
    if (!out_.Put(0) || !out_.Put(c)) return;
    last_ = c;
    state_ = State::kPending;
  }
  void Literal(uint8_t c) {
    if (!out_.Put(c)) return;
    last_ = c;
    SetHeader(header_ + 1);
  }
  void SetHeader(int value) {
    header_ = value;
    if (headerPos_ < out_.Size()) *out_.At(headerPos_) = static_cast<uint8_t>(static_cast<int8_t>(value));
  }

  GBoundedWriter& out_;
  State state_ = State::kBegin;
  uint32_t headerPos_ = 0;
  int header_ = 0;
  uint8_t last_ = 0;
};

}  // namespace

bool GPackBitsCompressor::Encode(const uint8_t* row, uint32_t count, uint32_t pad, bool invert,
                                 GBoundedWriter& out) {
  PackBitsWriter writer(out);
  const uint8_t mask = invert ? 0xFF : 0x00;
  for (uint32_t i = 0; i < count && out.Ok(); ++i) writer.Add(row[i] ^ mask);
  // The pad bytes bypass the mask, so they stay 0 in an inverted row, and a run of zeros can
  // continue from the row into them.
  for (uint32_t i = 0; i < pad && out.Ok(); ++i) writer.Add(0);
  return out.Ok();
}

uint32_t GPackBitsCompressor::MaxEncodedSize(uint32_t count, uint32_t pad) {
  // One header per 128 literals, plus one for a short packet that a repeat run
  // can leave behind it.
  const uint32_t n = count + pad;
  const uint32_t bound = n + (n + 127) / 128 + 1;
  const uint32_t usual = count + (count + 126) / 127 + (pad != 0 ? 2 : 0);
  return std::max(bound, usual);
}

int32_t GPackBitsCompressor::Init() {
  if (!ComputeGeometry()) {
    ready_ = 0;
    return 0;
  }
  ready_ = 1;
  return 1;
}

uint32_t GPackBitsCompressor::BufferSize() const { return MaxEncodedSize(rowBytes_, pad_); }

int32_t GPackBitsCompressor::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length,
                                        uint8_t& repeat, uint8_t& rows) {
  // length carries the capacity in and the encoded size out; PullRow overwrites it, so it is saved
  // first.
  const uint32_t capacity = length;
  if (!source_) {
    length = 0;
    return 0;
  }
  // Checked before pulling, so a row is never lost to a short buffer.
  if (capacity < BufferSize()) {
    length = 0;
    return 1;
  }
  const int32_t result = PullRow(y, length, repeat, rows);
  if (result != 0 || length == 0) return result;
  GBoundedWriter writer(out, capacity);
  if (!EncodeRow(rowBuffer_.data(), writer)) {
    length = 0;
    return 1;
  }
  length = writer.Size();
  return 0;
}
