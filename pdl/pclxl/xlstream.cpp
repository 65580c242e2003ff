// PCL XL stream writer. Every writer funnels into PutScalar (one value of up to
// 4 bytes, flushed whole) or PutElements (a run of equal-width elements copied
// in as many pieces as the buffer needs), so the buffering rule lives in one
// place and a block of any length passes through a buffer of any size.
#include "pdl/pclxl/xlstream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Largest element count an array can carry, because PutArrayHead writes the count as 16 bits.
// 65535 elements pass, while 65536 would be cut to 0 by the cast there, so CountFits refuses it
// first.
constexpr size_t kMaxArrayCount = 0xFFFF;

// An inclusive span of codes: both first and last are valid, and a single code is written with the
// two equal.
struct CodeRange {
  uint16_t first, last;
};

constexpr CodeRange kOperatorRanges[] = {
    {0x41, 0x44}, {0x46, 0x4C}, {0x4F, 0x56}, {0x58, 0x58}, {0x5B, 0x82},
    {0x84, 0x86}, {0x91, 0x99}, {0x9B, 0x9B}, {0x9D, 0xA3}, {0xA8, 0xAA},
    {0xB0, 0xB6}, {0xB8, 0xB8}, {0xB9, 0xB9}, {0xBF, 0xBF},
};
constexpr CodeRange kAttributeRanges[] = {
    {0x01, 0x2D}, {0x2F, 0x36}, {0x41, 0x54}, {0x61, 0x69}, {0x6B, 0x73},
    {0x78, 0x78}, {0x81, 0x82}, {0x86, 0x86}, {0x88, 0x8D}, {0x8F, 0x8F},
    {0x91, 0xAD}, {0xAF, 0xB1},
};

// Builds one table in two halves: operators at 0 to 255, attributes at 256 to 511. A valid entry
// holds its own code and a gap holds 0, so one load gives both the verdict and the byte to write.
// This works only while 0 is not a valid code in either list. For example 0x44 maps to 0x44, while
// 0x45 lies between two operator ranges and stays 0.
constexpr std::array<uint8_t, 512> BuildValidityTable() {
  std::array<uint8_t, 512> table{};
  for (const CodeRange& r : kOperatorRanges)
    for (uint16_t c = r.first; c <= r.last; ++c) table[c] = static_cast<uint8_t>(c);
  for (const CodeRange& r : kAttributeRanges)
    for (uint16_t c = r.first; c <= r.last; ++c) table[256 + c] = static_cast<uint8_t>(c);
  return table;
}
constexpr std::array<uint8_t, 512> kValidity = BuildValidityTable();

// ---- byte order --------------------------------------------------------------

inline float ToFloat(GReal v) { return static_cast<float>(static_cast<double>(v)); }
// The value is narrowed to a 32-bit float and its bit pattern taken as an integer, so reals share
// the integer store routines and their byte order. 1.0 gives 0x3F800000, which Store32 lays out as
// 00 00 80 3F.
inline uint32_t RealBits(GReal v) { return std::bit_cast<uint32_t>(ToFloat(v)); }

// Shifts rather than a memory copy fix the order whatever the host's own is: 0x1234 becomes 34 12
// here and 12 34 in Store16BE.
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The shift falls from 24 to 0 as i rises, so 0x11223344 is stored as 11 22 33 44.
inline void Store32BE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// ---- buffering ---------------------------------------------------------------

void SetError(XLStream* s, int16_t code) {
  // The latest code replaces an earlier one, while the count stops at 0xFFFF instead of wrapping
  // back to 0. Any non-zero error makes the Put routines drop their output until XLRestartStream
  // clears it.
  s->error = code;
  if (s->errorCount != 0xFFFF) ++s->errorCount;
}

// Hands the buffer to the sink and empties it. A failing sink silences the
// stream: nothing more is buffered, so no later byte can follow a lost one.
int16_t Drain(XLStream* s) {
  // The pending length is size minus free, so the sink has to be called before the two fields
  // below are reset.
  const int16_t result =
      s->sink->Flush(*s, s->userValue, s->buffer.get(), s->size - s->free);
  // The buffer is emptied even when the sink failed, so the refused bytes are dropped and not
  // offered again.
  s->writePos = s->buffer.get();
  s->free = s->size;
  // Only the first failure is kept and counted. sinkResult holds the sink's own code, while error
  // gets the general kXLFlushFailed.
  if (result != 0 && s->sinkResult == 0) {
    s->sinkResult = result;
    SetError(s, kXLFlushFailed);
  }
  return result;
}

// Keeps writePos, free and total in step. The caller must have made sure that n bytes are free, as
// nothing is checked here. total counts bytes put into the buffer, not bytes the sink has
// accepted.
inline void Advance(XLStream* s, int32_t n) {
  s->writePos += n;
  s->free -= n;
  s->total += n;
}

// Bytes with no element structure: copied in pieces of whatever is free.
void PutBytes(XLStream* s, const uint8_t* bytes, size_t length) {
  while (length > 0 && s->error == 0) {
    // Going back to the loop test after a drain rechecks the error, so a failing sink ends the
    // copy instead of looping on.
    if (s->free <= 0) {
      Drain(s);
      continue;
    }
    // The minimum is taken as size_t so that a length above the int32 range is not cut before the
    // comparison. The result is at most free, so it fits the narrower type.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(length, static_cast<size_t>(s->free)));
    std::memcpy(s->writePos, bytes, static_cast<size_t>(n));
    Advance(s, n);
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// One value of n (1..4) bytes, kept whole within one sink call.
void PutScalar(XLStream* s, const uint8_t* bytes, int32_t n) {
  if (s->error != 0) return;
  if (n > s->size) {  // a tiny buffer cannot hold it whole
    PutBytes(s, bytes, static_cast<size_t>(n));
    return;
  }
  // Draining early leaves the end of the buffer unused rather than splitting the value. With 2
  // bytes free and n = 4, the sink gets a buffer that is 2 bytes short of full.
  if (s->free < n) {
    Drain(s);
    // The drain may just have failed, and storing the value now would put it after lost bytes.
    if (s->error != 0) return;
  }
  std::memcpy(s->writePos, bytes, static_cast<size_t>(n));
  Advance(s, n);
}

// PutScalar for a size known at compile time: a value that fits the free
// space is stored in place (the common case, a few instructions); anything
// else takes PutScalar's way.
template <int32_t N>
inline void PutFixed(XLStream* s, const uint8_t* bytes) {
  if (s->error == 0 && s->free >= N) {
    std::memcpy(s->writePos, bytes, N);
    Advance(s, N);
    return;
  }
  PutScalar(s, bytes, N);
}

inline void PutByte(XLStream* s, uint8_t v) { PutFixed<1>(s, &v); }
inline void PutU16(XLStream* s, uint16_t v) {
  uint8_t b[2];
  Store16(b, v);
  PutFixed<2>(s, b);
}
inline void PutU16BE(XLStream* s, uint16_t v) {
  uint8_t b[2];
  Store16BE(b, v);
  PutFixed<2>(s, b);
}
inline void PutU32(XLStream* s, uint32_t v) {
  uint8_t b[4];
  Store32(b, v);
  PutFixed<4>(s, b);
}
inline void PutU32BE(XLStream* s, uint32_t v) {
  uint8_t b[4];
  Store32BE(b, v);
  PutFixed<4>(s, b);
}

// `count` elements of W bytes each, encoded by encode(index, out). Whole
// elements are copied into the free space, the sink taking each full buffer.
template <int32_t W, class Encode>
void PutElements(XLStream* s, size_t count, Encode encode) {
  // i counts elements already encoded and moves on only once they are stored, so a drain in
  // between neither repeats nor skips one.
  size_t i = 0;
  while (i < count && s->error == 0) {
    if (s->size < W) {  // a tiny buffer: go byte by byte
      uint8_t tmp[W];
      encode(i++, tmp);
      PutBytes(s, tmp, W);
      continue;
    }
    // Fewer than W bytes left means that no whole element fits. The buffer holds at least W bytes
    // here, so one successful drain makes room.
    if (s->free < W) {
      Drain(s);
      continue;
    }
    // free is at least W at this point, so fit is at least 1 and the loop makes progress. With W =
    // 4, 10 bytes free and 5 elements left, fit is 2: 8 bytes are stored, and the 2 bytes still
    // free lead to a drain on the next turn.
    const size_t fit = std::min(count - i, static_cast<size_t>(s->free / W));
    for (size_t k = 0; k < fit; ++k) encode(i + k, s->writePos + k * W);
    Advance(s, static_cast<int32_t>(fit * W));
    i += fit;
  }
}

// Gate run before any byte of an array or block is written, so a refused count leaves no tag or
// length behind without its data. The limit itself is accepted. On a stream already in error it
// answers false without counting another error.
bool CountFits(XLStream* s, size_t count, size_t limit) {
  if (s->error != 0) return false;
  if (count > limit) {
    SetError(s, kXLCountTooLarge);
    return false;
  }
  return true;
}

// The count is itself a tagged value: array tag, UInt16 tag, then two count bytes, low byte first.
// Callers must have checked that the count fits 16 bits.
void PutArrayHead(XLStream* s, uint8_t tag, size_t count) {
  PutByte(s, tag);
  PutByte(s, kXLTagUInt16);
  PutU16(s, static_cast<uint16_t>(count));
}

// ---- element encoders --------------------------------------------------------

template <class T>
auto Words(const T* e) {
  // The lambda holds only the pointer, so the caller's array has to stay alive until the elements
  // are written. Signed values pass through the unsigned cast with their bits kept: -2 becomes
  // 0xFFFE and is stored as FE FF.
  return [e](size_t i, uint8_t* out) { Store16(out, static_cast<uint16_t>(e[i])); };
}
template <class T>
auto WordsBE(const T* e) {
  return [e](size_t i, uint8_t* out) { Store16BE(out, static_cast<uint16_t>(e[i])); };
}
template <class T>
auto DWords(const T* e) {
  return [e](size_t i, uint8_t* out) { Store32(out, static_cast<uint32_t>(e[i])); };
}
template <class T>
auto DWordsBE(const T* e) {
  return [e](size_t i, uint8_t* out) { Store32BE(out, static_cast<uint32_t>(e[i])); };
}
auto Reals(const GReal* e) {
  return [e](size_t i, uint8_t* out) { Store32(out, RealBits(e[i])); };
}
auto RealsBE(const GReal* e) {
  return [e](size_t i, uint8_t* out) { Store32BE(out, RealBits(e[i])); };
}
// Keeps the low 8 bits of each word and drops the rest without an error: 0x1234 gives 0x34.
auto LowBytes(const uint16_t* e) {
  return [e](size_t i, uint8_t* out) { out[0] = static_cast<uint8_t>(e[i]); };
}

// W must match the number of bytes the encoder stores per element, since PutElements spaces the
// elements by W.
template <int32_t W, class Encode>
void WriteArray(XLStream* s, uint8_t tag, size_t count, Encode encode) {
  if (!CountFits(s, count, kMaxArrayCount)) return;
  PutArrayHead(s, tag, count);
  PutElements<W>(s, count, encode);
}

template <int32_t W, class Encode>
void WriteDataBlock(XLStream* s, size_t count, Encode encode) {
  // The limit is on elements, chosen so that count * W cannot overflow the 32-bit length. For W =
  // 4 it is 0x3FFFFFFF elements, or 0xFFFFFFFC bytes.
  if (!CountFits(s, count, 0xFFFFFFFFu / W)) return;
  XLWriteDataLength32(s, static_cast<uint32_t>(count * W));
  PutElements<W>(s, count, encode);
}

}  // namespace

// Table with external linkage and the same contents as kValidity; the writers in this file look
// codes up in kValidity.
const std::array<uint8_t, 512> PCLXLValidityTable = BuildValidityTable();

// ---- creation and control ------------------------------------------------------

XLStream* XLCreateStream(int32_t size, XLSink* sink, uint32_t userValue, int16_t* error) {
  auto fail = [error](int16_t code) -> XLStream* {
    if (error) *error = code;
    return nullptr;
  };
  if (size <= 0) return fail(kXLZeroBufferSize);
  if (!sink) return fail(kXLNoSink);
  // The nothrow forms turn a failed allocation into a null that is reported as a code. Until
  // release() below, the unique_ptr frees the stream if the buffer cannot be had.
  std::unique_ptr<XLStream> s(new (std::nothrow) XLStream);
  if (!s) return fail(kXLOutOfMemory);
  s->buffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!s->buffer) return fail(kXLOutOfMemory);
  s->size = size;
  s->free = size;
  s->writePos = s->buffer.get();
  s->sink = sink;
  s->userValue = userValue;
  if (error) *error = kXLNoError;
  return s.release();
}

// Does not hand pending bytes to the sink, so call XLFlushStream first if they are wanted. The
// total is read before the delete and covers the bytes buffered since creation or the last
// restart.
int64_t XLDestroyStream(XLStream* stream) {
  if (!stream) return 0;
  const int64_t total = stream->total;
  delete stream;
  return total;
}

// Drops whatever is still buffered and clears every error state, so a silenced stream accepts
// output again. Buffer, sink and userValue are kept.
void XLRestartStream(XLStream* s) {
  s->free = s->size;
  s->writePos = s->buffer.get();
  s->total = 0;
  s->error = kXLNoError;
  s->errorCount = 0;
  s->sinkResult = 0;
}

int16_t XLFlushStream(XLStream* s) {
  if (!s->sink) return 0;
  // Once the sink has failed, it is not called again and its first code is repeated. Other errors
  // do not stop the flush, so bytes buffered before a bad operator code, for example, still reach
  // the sink. An empty buffer is also passed on, with length 0.
  if (s->sinkResult != 0) return s->sinkResult;
  return Drain(s);
}

void XLSetError(XLStream* s, int16_t code) { SetError(s, code); }

// Answers a string literal in all cases, so the result is not null and must not be freed.
const char* XLErrorText(int16_t code) {
  switch (code) {
    case kXLNoError: return "XL Library: No Errors Detected";
    case kXLInitFailed: return "XL Library: Initialization Failed";
    case kXLOperatorUndefined: return "XL Library: Operator Number Undefined";
    case kXLOutOfMemory: return "XL Library: Out of Memory";
    case kXLZeroBufferSize: return "XL Library: A Stream Buffer Size of Zero Was Requested";
    case kXLBufferOverflow: return "XL Library: Stream Output Buffer Overflowed";
    case kXLFlushFailed: return "XL Library: Attempt to Flush Output Buffer Failed";
    case kXLCountTooLarge: return "XL Library: Array or Data Block Too Long";
    default: return "XL Library: Number of Error Reported is Undefined";
  }
}

// ---- structure -------------------------------------------------------------------

// The admission check comes before the error test, so an undefined code is
// counted even on a stream that is already silent.
void XLWriteOperator(XLStream* s, uint16_t code) {
  // The range test has to come first: a code of 0x101 would otherwise read the attribute half of
  // the table and pass as an operator.
  if (code >= 256 || kValidity[code] == 0) {
    SetError(s, kXLOperatorUndefined);
    return;
  }
  PutByte(s, kValidity[code]);
}

void XLWriteAttribute(XLStream* s, uint16_t id) {
  // The bound keeps 256 + id inside the 512 entries. As with operators, an undefined id sets the
  // error and so silences the writes that follow.
  if (id >= 256 || kValidity[256 + id] == 0) {
    SetError(s, kXLAttributeUndefined);
    return;
  }
  if (s->error != 0) return;
  PutByte(s, kXLTagAttribute);
  PutByte(s, kValidity[256 + id]);
}

void XLWriteStreamHeader(XLStream* s, uint16_t protocolClass, uint16_t revision,
                         std::string_view text) {
  // The longest result, ";65535;65535;Comment", is 20 characters plus the terminator, so it fits
  // and n is the true length. The text then follows "Comment" directly, with no separator added.
  char numbers[32];
  const int n = std::snprintf(numbers, sizeof numbers, ";%u;%u;Comment",
                              static_cast<unsigned>(protocolClass), static_cast<unsigned>(revision));
  PutBytes(s, reinterpret_cast<const uint8_t*>(kXLStreamHeaderPrefix.data()),
           kXLStreamHeaderPrefix.size());
  PutBytes(s, reinterpret_cast<const uint8_t*>(numbers), static_cast<size_t>(n));
  // The line feed ends the header, so one inside the comment (which may come
  // from job settings) would turn the rest of the comment into stream bytes.
  for (char c : text) PutByte(s, c == '\n' || c == '\r' ? ' ' : static_cast<uint8_t>(c));
  PutByte(s, 0x0A);
}

// ---- typed values ----------------------------------------------------------------

void XLWriteUByte(XLStream* s, uint8_t v) {
  PutByte(s, kXLTagUByte);
  PutByte(s, v);
}
// Tag and value are stored separately, so a sink call may end between them, though not inside the
// value if the buffer can hold it.
void XLWriteUInt16(XLStream* s, uint16_t v) {
  PutByte(s, kXLTagUInt16);
  PutU16(s, v);
}
void XLWriteUInt32(XLStream* s, uint32_t v) {
  PutByte(s, kXLTagUInt32);
  PutU32(s, v);
}
void XLWriteSInt16(XLStream* s, int16_t v) {
  PutByte(s, kXLTagSInt16);
  PutU16(s, static_cast<uint16_t>(v));
}
void XLWriteSInt32(XLStream* s, int32_t v) {
  PutByte(s, kXLTagSInt32);
  PutU32(s, static_cast<uint32_t>(v));
}
void XLWriteReal32(XLStream* s, GReal v) {
  PutByte(s, kXLTagReal32);
  PutU32(s, RealBits(v));
}

void XLWriteUByteArray(XLStream* s, const uint8_t* e, size_t count) {
  WriteArray<1>(s, kXLTagUByteArray, count, [e](size_t i, uint8_t* out) { out[0] = e[i]; });
}
void XLWriteUInt16Array(XLStream* s, const uint16_t* e, size_t count) {
  WriteArray<2>(s, kXLTagUInt16Array, count, Words(e));
}
void XLWriteUInt32Array(XLStream* s, const uint32_t* e, size_t count) {
  WriteArray<4>(s, kXLTagUInt32Array, count, DWords(e));
}
void XLWriteSInt16Array(XLStream* s, const int16_t* e, size_t count) {
  WriteArray<2>(s, kXLTagSInt16Array, count, Words(e));
}
void XLWriteSInt32Array(XLStream* s, const int32_t* e, size_t count) {
  WriteArray<4>(s, kXLTagSInt32Array, count, DWords(e));
}
void XLWriteReal32Array(XLStream* s, const GReal* e, size_t count) {
  WriteArray<4>(s, kXLTagReal32Array, count, Reals(e));
}
// Takes words but writes a byte array: the tag says UByte and the count is in elements, so 3 words
// give 3 data bytes.
void XLWriteUByteArrayFromWords(XLStream* s, const uint16_t* e, size_t count) {
  WriteArray<1>(s, kXLTagUByteArray, count, LowBytes(e));
}

void XLWriteUByteXY(XLStream* s, uint8_t x, uint8_t y) {
  PutByte(s, kXLTagUByteXY);
  PutByte(s, x);
  PutByte(s, y);
}
void XLWriteUInt16XY(XLStream* s, uint16_t x, uint16_t y) {
  PutByte(s, kXLTagUInt16XY);
  PutU16(s, x);
  PutU16(s, y);
}
void XLWriteUInt32XY(XLStream* s, uint32_t x, uint32_t y) {
  PutByte(s, kXLTagUInt32XY);
  PutU32(s, x);
  PutU32(s, y);
}
void XLWriteSInt16XY(XLStream* s, int16_t x, int16_t y) {
  PutByte(s, kXLTagSInt16XY);
  PutU16(s, static_cast<uint16_t>(x));
  PutU16(s, static_cast<uint16_t>(y));
}
void XLWriteSInt32XY(XLStream* s, int32_t x, int32_t y) {
  PutByte(s, kXLTagSInt32XY);
  PutU32(s, static_cast<uint32_t>(x));
  PutU32(s, static_cast<uint32_t>(y));
}
void XLWriteReal32XY(XLStream* s, GReal x, GReal y) {
  PutByte(s, kXLTagReal32XY);
  PutU32(s, RealBits(x));
  PutU32(s, RealBits(y));
}

void XLWriteUByteBox(XLStream* s, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  PutByte(s, kXLTagUByteBox);
  // Corners go out as x1, y1, x2, y2 behind a single tag; the other box writers keep the same
  // order.
  for (uint8_t v : {x1, y1, x2, y2}) PutByte(s, v);
}
void XLWriteUInt16Box(XLStream* s, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  PutByte(s, kXLTagUInt16Box);
  for (uint16_t v : {x1, y1, x2, y2}) PutU16(s, v);
}
void XLWriteUInt32Box(XLStream* s, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
  PutByte(s, kXLTagUInt32Box);
  for (uint32_t v : {x1, y1, x2, y2}) PutU32(s, v);
}
void XLWriteSInt16Box(XLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  PutByte(s, kXLTagSInt16Box);
  for (int16_t v : {x1, y1, x2, y2}) PutU16(s, static_cast<uint16_t>(v));
}
void XLWriteSInt32Box(XLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  PutByte(s, kXLTagSInt32Box);
  for (int32_t v : {x1, y1, x2, y2}) PutU32(s, static_cast<uint32_t>(v));
}
void XLWriteReal32Box(XLStream* s, GReal x1, GReal y1, GReal x2, GReal y2) {
  PutByte(s, kXLTagReal32Box);
  for (GReal v : {x1, y1, x2, y2}) PutU32(s, RealBits(v));
}

// ---- embedded data -----------------------------------------------------------------

void XLWriteDataLength(XLStream* s, uint32_t length) {
  if (length < 256) {
    PutByte(s, kXLTagDataLength8);
    PutByte(s, static_cast<uint8_t>(length));
  } else {
    XLWriteDataLength32(s, length);
  }
}
// Uses the 32-bit form even for small lengths. XLWriteData and the block writers go through here,
// so a 3-byte block still has a 5-byte prefix.
void XLWriteDataLength32(XLStream* s, uint32_t length) {
  PutByte(s, kXLTagDataLength32);
  PutU32(s, length);
}
void XLWriteData(XLStream* s, const uint8_t* bytes, size_t length) {
  if (!CountFits(s, length, 0xFFFFFFFFu)) return;
  XLWriteDataLength32(s, static_cast<uint32_t>(length));
  PutBytes(s, bytes, length);
}
void XLWriteDataWords(XLStream* s, const uint16_t* e, size_t count) {
  WriteDataBlock<2>(s, count, Words(e));
}
// Only the elements are high byte first; the length prefix stays low byte first.
void XLWriteDataWordsBE(XLStream* s, const uint16_t* e, size_t count) {
  WriteDataBlock<2>(s, count, WordsBE(e));
}
void XLWriteDataDWords(XLStream* s, const uint32_t* e, size_t count) {
  WriteDataBlock<4>(s, count, DWords(e));
}
void XLWriteDataDWordsBE(XLStream* s, const uint32_t* e, size_t count) {
  WriteDataBlock<4>(s, count, DWordsBE(e));
}
void XLWriteDataReals(XLStream* s, const GReal* e, size_t count) {
  WriteDataBlock<4>(s, count, Reals(e));
}
void XLWriteDataRealsBE(XLStream* s, const GReal* e, size_t count) {
  WriteDataBlock<4>(s, count, RealsBE(e));
}

// ---- raw -------------------------------------------------------------------------------

uint8_t* XLReserve(XLStream* s, int32_t atLeast, int32_t& room) {
  room = 0;
  // A request larger than the whole buffer answers null without setting an error, so the caller
  // needs another way for small buffers. XLWritePackBits tests the size itself and goes through a
  // scratch buffer.
  if (s->error != 0 || atLeast > s->size) return nullptr;
  if (s->free < atLeast) {
    Drain(s);
    if (s->error != 0) return nullptr;
  }
  room = s->free;
  return s->writePos;
}

// n must not exceed the room XLReserve gave, as it is not checked. Committing less is fine: the
// rest stays free.
void XLCommit(XLStream* s, int32_t n) { Advance(s, n); }

// The raw writers add no tag, count or length, so the caller must already have written whatever
// has to introduce these bytes.
void XLWriteRawByte(XLStream* s, uint8_t v) { PutByte(s, v); }
void XLWriteRawUInt16(XLStream* s, uint16_t v) { PutU16(s, v); }
void XLWriteRawUInt16BE(XLStream* s, uint16_t v) { PutU16BE(s, v); }
void XLWriteRawUInt32(XLStream* s, uint32_t v) { PutU32(s, v); }
void XLWriteRawUInt32BE(XLStream* s, uint32_t v) { PutU32BE(s, v); }
void XLWriteRawReal32(XLStream* s, GReal v) { PutU32(s, RealBits(v)); }
void XLWriteRawReal32BE(XLStream* s, GReal v) { PutU32BE(s, RealBits(v)); }
void XLWriteBytes(XLStream* s, const uint8_t* bytes, size_t length) {
  if (s->error == 0) PutBytes(s, bytes, length);
}
// Raw runs skip CountFits, so the 65535-element limit of the tagged arrays does not apply and a
// count of 0 writes nothing.
void XLWriteRawLowBytes(XLStream* s, const uint16_t* e, size_t count) {
  PutElements<1>(s, count, LowBytes(e));
}
void XLWriteRawWords(XLStream* s, const uint16_t* e, size_t count) {
  PutElements<2>(s, count, Words(e));
}
void XLWriteRawWordsBE(XLStream* s, const uint16_t* e, size_t count) {
  PutElements<2>(s, count, WordsBE(e));
}
void XLWriteRawDWords(XLStream* s, const uint32_t* e, size_t count) {
  PutElements<4>(s, count, DWords(e));
}
void XLWriteRawDWordsBE(XLStream* s, const uint32_t* e, size_t count) {
  PutElements<4>(s, count, DWordsBE(e));
}
void XLWriteRawReals(XLStream* s, const GReal* e, size_t count) {
  PutElements<4>(s, count, Reals(e));
}
void XLWriteRawRealsBE(XLStream* s, const GReal* e, size_t count) {
  PutElements<4>(s, count, RealsBE(e));
}
