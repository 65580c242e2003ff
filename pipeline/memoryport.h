// An output port that keeps the job in memory, and the provider that makes
// such ports: for tests and for tools that want a job as a byte string.
// Registered in the provider registry like the spool provider
// (capabilities 3).
//
// The bytes live in a record that the provider shares with every port it
// made, so they outlive the port: the printer deletes its port at the end of
// each document. The record also lists what happened to the ports, in order,
// so that a test can check when a port was opened, ended and closed. A
// capacity bounds the bytes kept; a write past it is refused with 601 and
// nothing of it is kept.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/provider.h"
#include "pipeline/outputport.h"

inline constexpr char kMemoryPortProviderName[] = "Memory Port";

struct GMemoryPortRecord {
  std::vector<uint8_t> bytes;
  // "Open <document>", "StartJob", "EndJob", "Close", "Abort", "Delete", and
  // "Write <length>" for every raw write, refused ones included.
  std::vector<std::string> events;
  uint64_t capacity = std::numeric_limits<uint64_t>::max();
  uint32_t portsMade = 0;
  uint32_t portsLive = 0;

  std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
  void Clear() {
    bytes.clear();
    events.clear();
  }
};

class GMemoryOutputPort : public GOutputPort {
 public:
  GMemoryOutputPort(std::shared_ptr<GMemoryPortRecord> record, const std::string& portName);
  ~GMemoryOutputPort() override;

  uint16_t Open(const std::u16string& documentName) override;
  uint16_t StartJob() override;
  uint16_t RawWrite(const void* bytes, uint32_t length, uint32_t extra) override;
  uint16_t EndJob() override;
  uint16_t Close() override;
  uint16_t Abort() override;
  bool IsValid() override { return record_ != nullptr; }

 private:
  void Note(std::string event);

  std::shared_ptr<GMemoryPortRecord> record_;
};

class GMemoryPortProvider : public GProvider {
 public:
  GMemoryPortProvider() : record_(std::make_shared<GMemoryPortRecord>()) {}
  // A copy shares the record.
  GMemoryPortProvider(const GMemoryPortProvider& other) = default;

  RWCollectable* newSpecies() const override { return new GMemoryPortProvider; }
  RWCollectable* copy() const override { return new GMemoryPortProvider(*this); }

  uint32_t GetCapabilities() const override { return kSpoolProviderCapabilities; }
  GOutputPort* CreatePort(GDevice* job, const std::string& registeredName, uint32_t mask,
                          const std::u16string& portName) override;

  GMemoryPortRecord& Record() const { return *record_; }

 private:
  std::shared_ptr<GMemoryPortRecord> record_;
};

// Registers a provider under a name for the lifetime of this object, as the
// libraries do between start-up and shut-down.
class GProviderRegistration {
 public:
  GProviderRegistration(GProvider& provider, std::string name, GProviderRegistry& registry = GetProviderRegistry())
      : registry_(registry), name_(std::move(name)), registered_(registry.Register(&provider, name_) == 0) {}
  ~GProviderRegistration() {
    if (registered_) registry_.Unregister(name_);
  }
  GProviderRegistration(const GProviderRegistration&) = delete;
  GProviderRegistration& operator=(const GProviderRegistration&) = delete;

  bool IsRegistered() const { return registered_; }

 private:
  GProviderRegistry& registry_;
  std::string name_;
  bool registered_;
};
