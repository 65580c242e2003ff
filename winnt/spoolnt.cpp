/*
 * Carries output to the spooler and gathers pass-through data on its way to the next device. The
 * provider builds a port from the device's printer handle, and the port starts its job at the
 * first write. The pass-through buffer holds small writes until Flush, a new target or group, lack
 * of room or a large write sends them on, so a last Flush is needed after the final small write.
 */
#include "winnt/spoolnt.h"

#include <cstring>

#include "core/stringconv.h"
#include "platform/classlib/rwstream.h"
#include "platform/engine/engprinter.h"
#include "winnt/graphicsdevicent.h"

PRN_REGISTER_CLASS(GSpoolerProvider);

// ---- port ------------------------------------------------------------------------------

uint16_t GSpoolPortNT::RawWrite(const void* bytes, uint32_t length, uint32_t) {
  // Cleared first, so a write that returns early reports 0 bytes.
  lastWritten_ = 0;
  if (printer_ == kNoPrinter) return 1;
  if (GetState() == kOpen) {
    if (uint16_t code = StartJob(); code != 0) return code;
  }
  if (GetState() != kInJob) return kSpoolWriteFailed;
  uint32_t written = 0;
  const int32_t ok = EngWritePrinter(printer_, bytes, length, &written);
  lastWritten_ = written;
  // Bytes taken are counted even on failure: 600 accepted out of 1000 adds 600 and still returns
  // 5.
  CountBytes(written);
  return ok != 0 && written == length ? 0 : kSpoolWriteFailed;
}

int32_t GSpoolPortNT::IsUsable() const {
  const int32_t state = GetState();
  return state == kClosed || state == kOpen || state == kInJob ? 1 : 0;
}

// ---- provider --------------------------------------------------------------------------

uint32_t GSpoolerProvider::binaryStoreSize() const { return GProvider::binaryStoreSize() + 4; }

void GSpoolerProvider::saveGuts(RWvostream& stream) const {
  GProvider::saveGuts(stream);
  stream << kVersion;
}

void GSpoolerProvider::restoreGuts(RWvistream& stream) {
  GProvider::restoreGuts(stream);
  ReadVersion(stream, kVersion);
}

GOutputPort* GSpoolerProvider::CreatePort(GDevice* job, const std::string&, uint32_t, const std::u16string&) {
  // A null job or another kind of device gets no port.
  auto* device = dynamic_cast<GGraphicsDeviceNT*>(job);
  if (device == nullptr) return nullptr;
  std::string port;
  WideToMultiByte(device->PortName(), port);
  return new GSpoolPortNT(device->PrinterHandle(), port);
}

// ---- pass-through buffer ---------------------------------------------------------------

uint16_t GPassThroughBufferNT::Hand(const uint8_t* data, uint32_t length, RWClassID target, int32_t group) {
  if (next_ == nullptr) return 501;
  while (length > 0) {
    // 70000 bytes go out as 65535 and then 4465, so the cast below loses nothing.
    const uint32_t part = length < kMaxCommand ? length : kMaxCommand;
    if (uint16_t code = next_->SendPassThrough(data, static_cast<uint16_t>(part), target, group, 1, 0); code != 0)
      return code;
    data += part;
    length -= part;
  }
  return 0;
}

uint16_t GPassThroughBufferNT::Flush() {
  if (held_ == 0) return 0;
  const uint32_t length = held_;
  // Emptied before sending, so a failed command is not sent again by the next Flush.
  held_ = 0;
  return Hand(buffer_, length, target_, group_);
}

uint16_t GPassThroughBufferNT::Write(const uint8_t* data, uint32_t length, RWClassID target, int32_t group) {
  if (held_ != 0 && (target != target_ || group != group_)) {
    if (uint16_t code = Flush(); code != 0) return code;
  }
  if (held_ == 0) {
    target_ = target;
    group_ = group;
  }
  if (length < kDirect) {
    // With 11000 bytes held, 300 more would pass 11264, so the buffer is sent first. A write below
    // 5632 then fits.
    if (held_ + length > kCapacity) {
      if (uint16_t code = Flush(); code != 0) return code;
      target_ = target;
      group_ = group;
    }
    if (length != 0) std::memcpy(buffer_ + held_, data, length);
    held_ += length;
    return 0;
  }
  // Held bytes must leave first to keep the order of writes.
  if (uint16_t code = Flush(); code != 0) return code;
  return Hand(data, length, target, group);
}

void GetModuleVersionNT(uint32_t* mostSignificant, uint32_t* leastSignificant) {
  if (mostSignificant != nullptr) *mostSignificant = 0x00040002;
  if (leastSignificant != nullptr) *leastSignificant = 0x00010008;
}
