// A sink that keeps every delivered byte in memory: for tools that want a PCL XL
// stream as a byte string and for checking output without a port.
#pragma once

#include <cstdint>
#include <vector>

#include "pdl/pclxl/xlstream.h"

class XLMemorySink : public XLSink {
 public:
  int16_t Flush(XLStream& stream, uint32_t userValue, const uint8_t* buffer,
                int32_t length) override;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Lengths of the deliveries in order, empty flushes included.
  const std::vector<int32_t>& Deliveries() const { return deliveries_; }
  void Clear();

 private:
  std::vector<uint8_t> bytes_;
  std::vector<int32_t> deliveries_;
};
