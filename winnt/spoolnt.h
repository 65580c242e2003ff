// Spool output of the graphics library. Everything it prints leaves through
// the spooler: GPrinter asks the provider registry for a port at document
// start, and the only provider the library registers is GSpoolerProvider
// ("Basic Spooler"), whose port writes with EngWritePrinter into the job the
// engine started on the device's printer handle.
//
// A write to a port that is closed or aborted answers an error, so the
// generator's sink latches it instead of counting dropped bytes as printed.
//
// GPassThroughBufferNT combines the application's pass-through writes for one
// target and attribute group into commands of up to 11264 bytes; a write of
// 5632 bytes or more goes on at once, split into commands the 16-bit
// pass-through count can carry.
#pragma once

#include <cstdint>
#include <string>

#include "core/provider.h"
#include "pipeline/outputport.h"
#include "platform/os/spooler.h"

class GDevice;

// Code of a write the spooler refused or took short, or that reached a port
// that is not open.
inline constexpr uint16_t kSpoolWriteFailed = 5;

class GSpoolPortNT : public GOutputPort {
 public:
  GSpoolPortNT(PrinterHandle printer, const std::string& portName) : GOutputPort(portName), printer_(printer) {}

  uint16_t RawWrite(const void* bytes, uint32_t length, uint32_t extra) override;
  bool IsValid() override { return true; }
  // 1 in the states closed, open and in job.
  int32_t IsUsable() const;
  // The last write's count as the spooler reported it.
  uint32_t LastWritten() const { return lastWritten_; }

 private:
  PrinterHandle printer_;
  uint32_t lastWritten_ = 0;
};

class GSpoolerProvider : public GProvider {
  PRN_DECLARE_COMPONENT(GSpoolerProvider, GProvider, 953)

 public:
  static constexpr int32_t kVersion = 1;

  GSpoolerProvider() = default;
  GSpoolerProvider(const GSpoolerProvider&) = default;

  uint32_t binaryStoreSize() const override;
  using GProvider::restoreGuts;
  using GProvider::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  uint32_t GetCapabilities() const override { return kSpoolProviderCapabilities; }
  // A spool port for the device's printer handle and port name; the name
  // argument is not used.
  GOutputPort* CreatePort(GDevice* job, const std::string& registeredName, uint32_t mask,
                          const std::u16string& portName) override;
};

// A sink for command data, bound to its owner and the next receiver.
class GCommandDataSink {
 public:
  virtual ~GCommandDataSink() = default;
  virtual void Bind(GDevice* owner, GDevice* next) {
    owner_ = owner;
    next_ = next;
  }
  virtual uint16_t Flush() { return 0; }
  virtual uint16_t Reserved() { return 501; }
  virtual uint16_t Write(const uint8_t*, uint32_t, RWClassID, int32_t) { return 501; }
  virtual int32_t IsPassThroughClass(RWClassID) const { return 0; }

 protected:
  GDevice* owner_ = nullptr;
  GDevice* next_ = nullptr;
};

class GPassThroughBufferNT : public GCommandDataSink {
 public:
  static constexpr uint32_t kCapacity = 11264;
  static constexpr uint32_t kDirect = 5632;
  // The most one pass-through command carries.
  static constexpr uint32_t kMaxCommand = 0xFFFF;

  uint16_t Flush() override;
  uint16_t Write(const uint8_t* data, uint32_t length, RWClassID target, int32_t group) override;
  int32_t IsPassThroughClass(RWClassID id) const override { return id == 608 ? 1 : 0; }
  int32_t HasData() const { return held_ != 0 ? 1 : 0; }
  uint32_t Held() const { return held_; }

 private:
  uint16_t Hand(const uint8_t* data, uint32_t length, RWClassID target, int32_t group);

  uint8_t buffer_[kCapacity] = {};
  uint32_t held_ = 0;
  RWClassID target_ = 0;
  int32_t group_ = 0;
};

// The library's file version: 4.2.1.8.
void GetModuleVersionNT(uint32_t* mostSignificant, uint32_t* leastSignificant);
