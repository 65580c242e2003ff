/*
 * Passes generator bytes on to an output port in two stages. Put collects them in a buffer and
 * Flush hands the filled part to Deliver, which writes to the port, latches the first error code
 * and then may ask the port whether it is down. Whoever fills the buffer has to call Flush at the
 * end, as Put flushes full buffers only.
 */
#include "pipeline/portsink.h"

#include <algorithm>
#include <cstring>

#include "pipeline/outputport.h"

// ---- GPortSink ------------------------------------------------------------------------

void GPortSink::Reset() {
  error_ = 0;
  delivered_ = 0;
  deliveredAtPoll_ = 0;
  lastPoll_ = 0;
  polls_ = 0;
}

uint16_t GPortSink::Deliver(GOutputPort* port, const void* bytes, uint32_t length, uint32_t extra) {
  if (length == 0) return error_;
  if (error_ == 0) {
    uint16_t code = port != nullptr ? port->RawWrite(bytes, length, extra) : kNoUsablePort;
    if (code != 0) {
      error_ = code;
    } else {
      delivered_ += length;
    }
  }
  if (polling_ && port != nullptr) Poll(port);
  return error_;
}

void GPortSink::Poll(GOutputPort* port) {
  // With 8192-byte blocks the port is asked after each of the first 12, up to 98304 bytes, and
  // then not before block 25: 204800 - 98304 = 106496.
  if (delivered_ >= kPollInterval && delivered_ - deliveredAtPoll_ <= kPollInterval) return;
  deliveredAtPoll_ = delivered_;
  lastPoll_ = port->IsDown();
  ++polls_;
}

// ---- GPortBuffer ----------------------------------------------------------------------

uint16_t GPortBuffer::Put(GOutputPort* port, const void* bytes, uint32_t length) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    if (sink_.Failed()) return sink_.Error();  // nothing more reaches the port
    if (!bytes_) bytes_ = std::make_unique<uint8_t[]>(kSize);
    uint32_t take = std::min(length, kSize - used_);
    std::memcpy(bytes_.get() + used_, from, take);
    used_ += take;
    from += take;
    length -= take;
    if (used_ == kSize) Flush(port);
  }
  return sink_.Error();
}

uint16_t GPortBuffer::Flush(GOutputPort* port) {
  uint32_t length = used_;
  // Emptied before the write, so a block that fails is not sent again.
  used_ = 0;
  return sink_.Deliver(port, bytes_.get(), length);
}

void GPortBuffer::Reset() {
  used_ = 0;
  sink_.Reset();
}
