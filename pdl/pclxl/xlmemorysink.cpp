/*
 * Appends what a stream flushes to memory, recording the length even when no bytes follow.
 */
#include "pdl/pclxl/xlmemorysink.h"

int16_t XLMemorySink::Flush(XLStream&, uint32_t, const uint8_t* buffer, int32_t length) {
  deliveries_.push_back(length);
  if (length > 0) bytes_.insert(bytes_.end(), buffer, buffer + length);
  return 0;
}

void XLMemorySink::Clear() {
  bytes_.clear();
  deliveries_.clear();
}
