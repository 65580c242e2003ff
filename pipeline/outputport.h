// The byte sink behind a generator, the PJL writer and the printer peripheral.
// Ports are made by providers (core/provider.h); a port's state runs closed ->
// open -> in job -> open -> closed, or ends aborted. Codes are 16-bit, 0 for
// success.
#pragma once

#include <cstdint>
#include <string>

class GOutputPort {
 public:
  virtual ~GOutputPort() = default;

  virtual uint16_t Open(const std::u16string& documentName) = 0;
  virtual uint16_t StartJob() = 0;
  // Non-zero when the port can no longer take data.
  virtual uint16_t IsDown() = 0;
  virtual uint16_t RawWrite(const void* bytes, uint32_t length, uint32_t extra) = 0;
  virtual uint16_t Write(const std::string& text, uint32_t extra) = 0;
  virtual uint16_t EndJob() = 0;
  virtual uint16_t Close() = 0;
  virtual uint16_t Abort() = 0;
  // Whether a newly made port can be used.
  virtual bool IsValid() = 0;
};
