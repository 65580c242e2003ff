// The byte sink behind a generator, the PJL writer and the printer peripheral.
// Ports are made by providers (core/provider.h); a port's state runs closed ->
// open -> in job -> open -> closed, or ends aborted. Codes are 16-bit, 0 for
// success; an operation called in the wrong state answers 1 and changes
// nothing.
//
// The base keeps the state machine; a concrete port supplies RawWrite and
// IsValid and releases its own resources in its own destructor (the base
// destructor only moves the state, as virtual calls no longer reach the
// concrete port there).
#pragma once

#include <cstdint>
#include <string>

// The output port for a document could not be created or used.
inline constexpr uint16_t kNoUsablePort = 601;

class GOutputPort {
 public:
  enum State : int32_t { kClosed = 0, kOpen = 1, kInJob = 2, kAborted = 3 };

  GOutputPort() = default;
  explicit GOutputPort(std::string name) : name_(std::move(name)) {}
  GOutputPort(const GOutputPort&) = delete;
  GOutputPort& operator=(const GOutputPort&) = delete;
  // Ends a running job, then closes an open port.
  virtual ~GOutputPort();

  // closed -> open.
  virtual uint16_t Open(const std::u16string& documentName);
  // open -> in job; 0 also when already in job.
  virtual uint16_t StartJob();
  // Non-zero when the port can no longer take data (anything but open or in job).
  virtual uint16_t IsDown();
  // Writes the bytes; `extra` is passed through from the caller.
  virtual uint16_t RawWrite(const void* bytes, uint32_t length, uint32_t extra) = 0;
  // Starts the job of an open port first; 1 when the port is in no job.
  virtual uint16_t Write(const std::string& text, uint32_t extra);
  // in job -> open; 0 on an open port.
  virtual uint16_t EndJob();
  // Ends a running job, then open -> closed; answers the end-job code.
  virtual uint16_t Close();
  // Ends a running job, closes an open port; the port is aborted for good.
  // Answers the last code of those steps.
  virtual uint16_t Abort();
  // Whether a newly made port can be used.
  virtual bool IsValid() = 0;

  bool IsOpen() const { return state_ == kOpen || state_ == kInJob; }
  int32_t GetState() const { return state_; }
  uint32_t BytesWritten() const { return bytesWritten_; }
  const std::string& GetName() const { return name_; }

 protected:
  void SetState(State state) { state_ = state; }
  // Concrete ports count what they delivered.
  void CountBytes(uint32_t length) { bytesWritten_ += length; }

 private:
  std::string name_;
  State state_ = kClosed;
  uint32_t bytesWritten_ = 0;
};
