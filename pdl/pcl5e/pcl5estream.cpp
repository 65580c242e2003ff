/*
 * Collects bytes in a fixed-size buffer and hands them to a sink when a write finds the buffer
 * full or a flush is requested. Writes advance position and lower free together, so size minus
 * free is the amount held. The error field is only tested and cleared here; once set, it stops
 * writes until a restart.
 */
#include "pdl/pcl5e/pcl5estream.h"

#include <algorithm>
#include <cstring>
#include <new>

Pcl5eStream* Pcl5eCreateStream(int32_t size, Pcl5eStreamSink* sink, uint32_t user, int16_t* error) {
  int16_t code = 0;
  if (size <= 0) {
    code = kPcl5eStreamZeroSize;
  } else if (sink == nullptr) {
    code = kPcl5eStreamNoSink;
  }
  if (code != 0) {
    if (error != nullptr) *error = code;
    return nullptr;
  }
  auto* stream = new (std::nothrow) Pcl5eStream;
  auto* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
  // Either allocation may fail alone; deleting the null one is harmless, so both can be released.
  if (stream == nullptr || buffer == nullptr) {
    delete stream;
    delete[] buffer;
    if (error != nullptr) *error = kPcl5eStreamNoMemory;
    return nullptr;
  }
  stream->buffer = buffer;
  stream->size = size;
  stream->sink = sink;
  stream->user = user;
  Pcl5eRewindStream(stream);
  if (error != nullptr) *error = 0;
  return stream;
}

int32_t Pcl5eDestroyStream(Pcl5eStream* stream) {
  if (stream == nullptr) return 0;
  const int32_t total = stream->total;
  // Bytes still held are dropped, not flushed, though the total counts them.
  delete[] stream->buffer;
  delete stream;
  return total;
}

// Leaves total and error alone, so the count runs on across flushes.
void Pcl5eRewindStream(Pcl5eStream* stream) {
  stream->free = stream->size;
  stream->position = stream->buffer;
  stream->end = stream->buffer + stream->size;
}

void Pcl5eRestartStream(Pcl5eStream* stream) {
  if (stream == nullptr) return;
  stream->total = 0;
  stream->error = 0;
  stream->errorCount = 0;
  Pcl5eRewindStream(stream);
}

void Pcl5eFlushStream(Pcl5eStream* stream) {
  if (stream == nullptr) return;
  stream->sink->Flush(stream, stream->user, stream->buffer, static_cast<uint32_t>(stream->size - stream->free));
  Pcl5eRewindStream(stream);
}

void Pcl5eWriteBytes(Pcl5eStream* stream, const void* data, uint32_t length) {
  if (stream == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0 && stream->error == 0) {
    if (stream->free <= 0) Pcl5eFlushStream(stream);
    // With size 8, free 3 and length 10, this copies 3, flushes, then copies 7 and leaves free at
    // 1. A buffer filled exactly waits for the next write or flush.
    const uint32_t n = std::min(length, static_cast<uint32_t>(stream->free));
    std::memcpy(stream->position, bytes, n);
    stream->position += n;
    stream->free -= static_cast<int32_t>(n);
    stream->total += static_cast<int32_t>(n);
    bytes += n;
    length -= n;
  }
}

void Pcl5eWriteByte(Pcl5eStream* stream, uint8_t byte) {
  // The formatter's single bytes (coded bytes, signs, pads, binary values)
  // come this way: a byte that fits is stored in place, a full buffer or an
  // error takes the general way.
  if (stream != nullptr && stream->error == 0 && stream->free > 0) {
    *stream->position++ = byte;
    --stream->free;
    ++stream->total;
    return;
  }
  Pcl5eWriteBytes(stream, &byte, 1);
}
