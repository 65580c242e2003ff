// PCL XL binary stream writer (little-endian binding).
//
// A plain procedural library: an XLStream record and free functions taking it
// first. Everything goes through one fixed buffer that is handed to an XLSink
// when full or on XLFlushStream, so the port sees writes of up to the buffer
// size and writers never allocate. The stream's error is sticky: once set, every
// writer returns at once, so a caller can write a whole page without checking
// each call and look at XLStreamError at its own boundary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/classlib/flavour.h"

struct XLStream;

// Receiver of full buffers. Flush consumes `length` bytes at `buffer` and
// answers 0, or a non-zero code when the bytes could not be delivered. The
// stream empties its buffer itself after every call.
class XLSink {
 public:
  virtual ~XLSink() = default;
  virtual int16_t Flush(XLStream& stream, uint32_t userValue, const uint8_t* buffer,
                        int32_t length) = 0;
};

enum XLError : int16_t {
  kXLNoError = 0,
  kXLInitFailed = -1,
  kXLOperatorUndefined = -2,
  kXLAttributeUndefined = -3,
  kXLOutOfMemory = -4,
  kXLZeroBufferSize = -5,
  kXLBufferOverflow = -6,
  kXLFlushFailed = -7,
  kXLNoSink = -8,
  // An array or data block longer than its count field can say; writing it
  // would desynchronise every later byte, so nothing of it is written.
  kXLCountTooLarge = -9,
};

// The record. Read it through the accessors below; only this library changes it.
struct XLStream {
  std::unique_ptr<uint8_t[]> buffer;
  int32_t size = 0;         // capacity of the buffer
  int32_t free = 0;         // bytes still free
  uint8_t* writePos = nullptr;
  int64_t total = 0;        // bytes ever placed in the buffer
  int16_t error = kXLNoError;  // the last error set; never cleared
  uint16_t errorCount = 0;
  int16_t sinkResult = 0;   // the first non-zero answer of the sink
  XLSink* sink = nullptr;   // not owned
  uint32_t userValue = 0;
};

// Creates a stream with a buffer of `size` bytes, or answers null (and the
// reason in *error when given) for a size of 0 or less, no sink, or no memory.
XLStream* XLCreateStream(int32_t size, XLSink* sink, uint32_t userValue,
                         int16_t* error = nullptr);
// Frees the stream without flushing; answers the bytes ever written.
int64_t XLDestroyStream(XLStream* stream);
// Drops the buffered bytes unflushed and clears the error, the sink's result
// and the total: the stream is as newly created, with its buffer, sink and
// user value kept.
void XLRestartStream(XLStream* stream);

struct XLStreamDeleter {
  void operator()(XLStream* stream) const { XLDestroyStream(stream); }
};
using XLStreamPtr = std::unique_ptr<XLStream, XLStreamDeleter>;

// Hands the buffered bytes to the sink (even when there are none) and empties
// the buffer. Answers the sink's result; once the sink has failed, the sink is
// not called again and its first failure code is answered.
int16_t XLFlushStream(XLStream* stream);

inline int16_t XLStreamError(const XLStream* s) { return s->error; }
inline uint16_t XLStreamErrorCount(const XLStream* s) { return s->errorCount; }
inline int64_t XLStreamTotal(const XLStream* s) { return s->total; }
inline int32_t XLStreamPending(const XLStream* s) { return s->size - s->free; }

const char* XLErrorText(int16_t code);

// Sets the stream's error (raising the count); for writers built on the
// stream that find their own arguments unwritable.
void XLSetError(XLStream* s, int16_t code);

// The binding's tags: data types, attribute ids and embedded data lengths.
enum XLTag : uint8_t {
  kXLTagUByte = 0xC0,
  kXLTagUInt16 = 0xC1,
  kXLTagUInt32 = 0xC2,
  kXLTagSInt16 = 0xC3,
  kXLTagSInt32 = 0xC4,
  kXLTagReal32 = 0xC5,
  kXLTagUByteArray = 0xC8,
  kXLTagUInt16Array = 0xC9,
  kXLTagUInt32Array = 0xCA,
  kXLTagSInt16Array = 0xCB,
  kXLTagSInt32Array = 0xCC,
  kXLTagReal32Array = 0xCD,
  kXLTagUByteXY = 0xD0,
  kXLTagUInt16XY = 0xD1,
  kXLTagUInt32XY = 0xD2,
  kXLTagSInt16XY = 0xD3,
  kXLTagSInt32XY = 0xD4,
  kXLTagReal32XY = 0xD5,
  kXLTagUByteBox = 0xE0,
  kXLTagUInt16Box = 0xE1,
  kXLTagUInt32Box = 0xE2,
  kXLTagSInt16Box = 0xE3,
  kXLTagSInt32Box = 0xE4,
  kXLTagReal32Box = 0xE5,
  kXLTagAttribute = 0xF8,
  kXLTagDataLength32 = 0xFA,
  kXLTagDataLength8 = 0xFB,
};

// 512 bytes: operator codes at 0-255, attribute ids at 256-511. A non-zero
// entry admits the code and equals it.
extern const std::array<uint8_t, 512> PCLXLValidityTable;

// The binding byte, a space and the format name: the fixed start of every
// stream that an interpreter checks before anything else.
inline constexpr std::string_view kXLStreamHeaderPrefix = ") HP-PCL XL";

// ---- structure ------------------------------------------------------------
void XLWriteOperator(XLStream* s, uint16_t code);
void XLWriteAttribute(XLStream* s, uint16_t id);
// kXLStreamHeaderPrefix ";" class ";" revision ";Comment" text LF. Line breaks
// inside the text are written as spaces.
void XLWriteStreamHeader(XLStream* s, uint16_t protocolClass, uint16_t revision,
                         std::string_view text);

// ---- typed values (tag, then payload) --------------------------------------
void XLWriteUByte(XLStream* s, uint8_t v);
void XLWriteUInt16(XLStream* s, uint16_t v);
void XLWriteUInt32(XLStream* s, uint32_t v);
void XLWriteSInt16(XLStream* s, int16_t v);
void XLWriteSInt32(XLStream* s, int32_t v);
void XLWriteReal32(XLStream* s, GReal v);

// Arrays: tag, 0xC1, uint16 count, elements. More than 65535 elements sets
// kXLCountTooLarge and writes nothing.
void XLWriteUByteArray(XLStream* s, const uint8_t* elements, size_t count);
void XLWriteUInt16Array(XLStream* s, const uint16_t* elements, size_t count);
void XLWriteUInt32Array(XLStream* s, const uint32_t* elements, size_t count);
void XLWriteSInt16Array(XLStream* s, const int16_t* elements, size_t count);
void XLWriteSInt32Array(XLStream* s, const int32_t* elements, size_t count);
void XLWriteReal32Array(XLStream* s, const GReal* elements, size_t count);
// A ubyte_array made of the low byte of each 16-bit element.
void XLWriteUByteArrayFromWords(XLStream* s, const uint16_t* elements, size_t count);
inline void XLWriteUByteArray(XLStream* s, std::string_view text) {
  XLWriteUByteArray(s, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void XLWriteUByteXY(XLStream* s, uint8_t x, uint8_t y);
void XLWriteUInt16XY(XLStream* s, uint16_t x, uint16_t y);
void XLWriteUInt32XY(XLStream* s, uint32_t x, uint32_t y);
void XLWriteSInt16XY(XLStream* s, int16_t x, int16_t y);
void XLWriteSInt32XY(XLStream* s, int32_t x, int32_t y);
void XLWriteReal32XY(XLStream* s, GReal x, GReal y);

void XLWriteUByteBox(XLStream* s, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void XLWriteUInt16Box(XLStream* s, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void XLWriteUInt32Box(XLStream* s, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
void XLWriteSInt16Box(XLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void XLWriteSInt32Box(XLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void XLWriteReal32Box(XLStream* s, GReal x1, GReal y1, GReal x2, GReal y2);

// ---- embedded data ---------------------------------------------------------
// Below 256: 0xFB and one byte; otherwise 0xFA and the 32-bit length.
void XLWriteDataLength(XLStream* s, uint32_t length);
void XLWriteDataLength32(XLStream* s, uint32_t length);
// 0xFA, the 32-bit byte length, then the elements. A byte length that does not
// fit 32 bits sets kXLCountTooLarge and writes nothing.
void XLWriteData(XLStream* s, const uint8_t* bytes, size_t length);
void XLWriteDataWords(XLStream* s, const uint16_t* elements, size_t count);
void XLWriteDataWordsBE(XLStream* s, const uint16_t* elements, size_t count);
void XLWriteDataDWords(XLStream* s, const uint32_t* elements, size_t count);
void XLWriteDataDWordsBE(XLStream* s, const uint32_t* elements, size_t count);
void XLWriteDataReals(XLStream* s, const GReal* elements, size_t count);
void XLWriteDataRealsBE(XLStream* s, const GReal* elements, size_t count);

// ---- in-place writing ------------------------------------------------------
// For encoders that build their output in the stream's buffer: the free space
// (at least `atLeast` bytes when the buffer can hold that many, after handing
// the buffered bytes to the sink), with its size in `room`. Null, and no room,
// while the stream is in error or when the buffer is smaller than `atLeast`.
uint8_t* XLReserve(XLStream* s, int32_t atLeast, int32_t& room);
// Takes `n` bytes of the reserved space as written.
void XLCommit(XLStream* s, int32_t n);

// ---- whole pieces ------------------------------------------------------------
// Appends `n` bytes in one piece and answers true when the stream is sound
// and its buffer has room for them; otherwise writes nothing and answers
// false. Writers of short operators try this first and, on false, write value
// by value, which buffers and flushes as always: a piece that fits would not
// have made the value-by-value writers flush either, so the bytes and the
// sink's pieces are the same both ways.
inline bool XLAppendWhole(XLStream* s, const uint8_t* bytes, int32_t n) {
  if (s->error != kXLNoError || s->free < n) return false;
  std::memcpy(s->writePos, bytes, static_cast<size_t>(n));
  s->writePos += n;
  s->free -= n;
  s->total += n;
  return true;
}

// ---- raw bytes (no tag) ----------------------------------------------------
void XLWriteRawByte(XLStream* s, uint8_t v);
void XLWriteRawUInt16(XLStream* s, uint16_t v);
void XLWriteRawUInt16BE(XLStream* s, uint16_t v);
void XLWriteRawUInt32(XLStream* s, uint32_t v);
void XLWriteRawUInt32BE(XLStream* s, uint32_t v);
void XLWriteRawReal32(XLStream* s, GReal v);
void XLWriteRawReal32BE(XLStream* s, GReal v);
void XLWriteBytes(XLStream* s, const uint8_t* bytes, size_t length);
void XLWriteRawLowBytes(XLStream* s, const uint16_t* elements, size_t count);
void XLWriteRawWords(XLStream* s, const uint16_t* elements, size_t count);
void XLWriteRawWordsBE(XLStream* s, const uint16_t* elements, size_t count);
void XLWriteRawDWords(XLStream* s, const uint32_t* elements, size_t count);
void XLWriteRawDWordsBE(XLStream* s, const uint32_t* elements, size_t count);
void XLWriteRawReals(XLStream* s, const GReal* elements, size_t count);
void XLWriteRawRealsBE(XLStream* s, const GReal* elements, size_t count);
