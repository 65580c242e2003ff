// The PCL 5e generator's output stream: a byte buffer in front of a sink that
// receives it whenever it is full or flushed.
//
// The stream is a plain record driven by free functions, so that the command
// formatter can put bytes into it one at a time without a call through an
// interface per byte. Once its error field is set it accepts nothing.
#pragma once

#include <cstdint>

struct Pcl5eStream;

// Receives full buffers. The generator implements it and writes them to its
// output port.
class Pcl5eStreamSink {
 public:
  virtual ~Pcl5eStreamSink() = default;
  virtual void Flush(Pcl5eStream* stream, uint32_t user, const uint8_t* data, uint32_t length) = 0;
};

struct Pcl5eStream {
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  int32_t free = 0;
  uint8_t* position = nullptr;
  uint8_t* end = nullptr;
  int32_t total = 0;
  int16_t error = 0;
  int16_t errorCount = 0;
  Pcl5eStreamSink* sink = nullptr;
  uint32_t user = 0;
};

// The codes the PCL XL stream library uses for the same conditions.
inline constexpr int16_t kPcl5eStreamNoMemory = -4;
inline constexpr int16_t kPcl5eStreamZeroSize = -5;
inline constexpr int16_t kPcl5eStreamNoSink = -8;

// A stream with an empty buffer of `size` bytes, or null (with the code in
// *error when given) for a zero size, no sink or no memory.
Pcl5eStream* Pcl5eCreateStream(int32_t size, Pcl5eStreamSink* sink, uint32_t user, int16_t* error = nullptr);
// Frees the buffer and the record; answers the bytes the stream took.
int32_t Pcl5eDestroyStream(Pcl5eStream* stream);
// Hands what the buffer holds to the sink (even nothing) and empties it.
void Pcl5eFlushStream(Pcl5eStream* stream);
void Pcl5eWriteBytes(Pcl5eStream* stream, const void* data, uint32_t length);
void Pcl5eWriteByte(Pcl5eStream* stream, uint8_t byte);
// The buffer back to empty, as the sink does after taking it.
void Pcl5eRewindStream(Pcl5eStream* stream);
// The stream as a new one of the same buffer and sink: empty, no bytes
// counted, no error.
void Pcl5eRestartStream(Pcl5eStream* stream);
