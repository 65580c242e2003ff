// Delivery of generator output to the output port.
//
// GPortSink hands blocks of bytes to the port's RawWrite. The first failure is
// latched: later blocks are dropped without reaching the port, and the code
// stays until the next document, so a handler that runs after the failure can
// never report success for output that was lost. The sink does not hold the
// port: its owner passes the port it holds at each call, so a port deleted by
// the printer is never reached through a stale pointer here.
//
// While polling is on, the sink asks the port IsDown after every block until
// 100,000 bytes have gone through, then only once more than 100,000 further
// bytes have gone since the last question. The answer is kept for the owner;
// the printer itself turns a port that is down into an error at page end.
//
// GPortBuffer is the generators' 8192-byte output buffer in front of a sink:
// the port sees writes of at most the buffer size.
#pragma once

#include <cstdint>
#include <memory>

class GOutputPort;

class GPortSink {
 public:
  static constexpr uint64_t kPollInterval = 100000;

  // Starts over for a new document: no error, nothing delivered.
  void Reset();
  // Hands the bytes to the port and answers the latched code (0 while
  // nothing failed). An empty block does nothing. No port is a failure.
  uint16_t Deliver(GOutputPort* port, const void* bytes, uint32_t length, uint32_t extra = 0);
  uint16_t Error() const { return error_; }
  bool Failed() const { return error_ != 0; }
  // Bytes the port accepted.
  uint64_t Delivered() const { return delivered_; }
  void SetPolling(bool polling) { polling_ = polling; }
  bool IsPolling() const { return polling_; }
  // The port's last IsDown answer (0 when never asked).
  uint16_t LastPoll() const { return lastPoll_; }
  uint32_t PollCount() const { return polls_; }

 private:
  void Poll(GOutputPort* port);

  uint16_t error_ = 0;
  uint64_t delivered_ = 0;
  uint64_t deliveredAtPoll_ = 0;
  bool polling_ = true;
  uint16_t lastPoll_ = 0;
  uint32_t polls_ = 0;
};

class GPortBuffer {
 public:
  static constexpr uint32_t kSize = 8192;

  GPortBuffer() = default;
  // A copy starts empty, with a sink of its own.
  GPortBuffer(const GPortBuffer&) {}
  GPortBuffer& operator=(const GPortBuffer&) { return *this; }

  // Appends the bytes, handing each full buffer to the sink. Answers the
  // sink's latched code.
  uint16_t Put(GOutputPort* port, const void* bytes, uint32_t length);
  // Hands what is held to the sink (nothing when empty) and empties the buffer.
  uint16_t Flush(GOutputPort* port);
  // Drops what is held and starts the sink over.
  void Reset();

  uint32_t Pending() const { return used_; }
  GPortSink& Sink() { return sink_; }
  const GPortSink& Sink() const { return sink_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;  // made at the first write
  uint32_t used_ = 0;
  GPortSink sink_;
};
