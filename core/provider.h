// Providers and the provider registry.
//
// Output ports and device-query sessions are made by providers that each
// library registers by name at start-up; users only name what they need by a
// capability mask (low 16 bits port capabilities, high 16 bits query
// capabilities). Registration order is search order.
//
// The registry has no lock: the host registers and unregisters providers only
// while the library starts or stops (explicit init/fini on this platform), and
// jobs only read it. Tests use registry objects of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/component.h"

class GDevice;
class GDriverContext;
class GOutputPort;
class GQuerySession;

inline constexpr uint32_t kPortCapabilities = 0x0000FFFFu;
inline constexpr uint32_t kQueryCapabilities = 0xFFFF0000u;
inline constexpr uint32_t kSpoolProviderCapabilities = 3;
inline constexpr uint32_t kDeviceQueryCapability = 0x10000;
inline constexpr char kSpoolProviderName[] = "Basic Spooler";
inline constexpr char kDeviceQueryProviderName[] = "QVQRL 1.0";

class GProvider : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, 952)

 public:
  GProvider() = default;
  explicit GProvider(const int32_t& id) : MPersistentComponent(id) {}

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Two providers never compare equal.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // The caller owns what these make; null when the provider makes none.
  virtual GQuerySession* CreateQuery(GDriverContext* context, const std::string& registeredName, uint32_t mask,
                                     const std::u16string& argument);
  virtual GOutputPort* CreatePort(GDevice* job, const std::string& registeredName, uint32_t mask,
                                  const std::u16string& portName);
  virtual uint32_t GetCapabilities() const = 0;
  // 1 when every bit of the mask is among the capabilities.
  virtual int32_t Supports(uint32_t mask) const;

 private:
  static constexpr int32_t kVersion = 1;
};

class GProviderRegistry {
 public:
  GProviderRegistry() = default;
  GProviderRegistry(const GProviderRegistry&) = delete;
  GProviderRegistry& operator=(const GProviderRegistry&) = delete;

  // 0 registered; 1 refused because the name is taken. The provider stays the
  // caller's and must outlive its registration.
  int32_t Register(GProvider* provider, const std::string& name);
  // Drops the entries of this name; the provider is not deleted. Answers 0.
  int32_t Unregister(const std::string& name);

  GOutputPort* CreatePort(GDevice* job, const std::u16string& portName, uint32_t mask) const;
  GQuerySession* CreateQuery(GDriverContext* context, const std::u16string& argument, uint32_t mask) const;
  uint32_t CountProviders(uint32_t mask) const;
  // The port provider of this name, else the query provider, else null.
  GProvider* FindProvider(const std::string& name) const;

 private:
  struct Entry {
    std::string name;
    GProvider* provider;  // not owned
  };
  static const Entry* Find(const std::vector<Entry>& list, const std::string& name);

  std::vector<Entry> ports_;
  std::vector<Entry> queries_;
};

// The library's registry.
GProviderRegistry& GetProviderRegistry();

enum PortKind : int32_t {
  kPortOther = 0,
  kPortNamed = 1,     // any other name ending in ':'
  kPortFile = 2,      // "FILE:"
  kPortParallel = 3,  // LPTn or LPTn:
  kPortSerial = 4,    // COMn or COMn:
  kPortNetwork = 5,   // \\server\printer
};

PortKind ClassifyPortName(const std::u16string& portName);
