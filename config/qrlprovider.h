// The device-query provider: finds the local agent that talks to the printer
// (registered under the class name "qvqrl") and signals it. One provider per
// process, registered with the provider registry as "QVQRL 1.0"; it makes one
// GQRLQuerySession per query.
//
// The agent is found anew for every signal, accepted only when it runs as this
// user or as the administrator account, and waited for a bounded time: a hung
// agent costs the caller kDefaultTimeoutMs, never the property sheet.
//
// The provider also keeps two stores of named binary objects (GQRLObject),
// saved and restored with it; PublishObjects hands the first store's objects
// to the agent through the machine registry.
#pragma once

#include <cstdint>
#include <string>

#include "core/provider.h"
#include "settings/attributecomposite.h"

// A named binary object of the provider's stores: a wide name and a byte
// string.
class GQRLObject : public GAttribute {
  PRN_DECLARE_COMPONENT(GQRLObject, GAttribute, 958)

 public:
  static constexpr int32_t kVersion = 1;

  GQRLObject() = default;
  GQRLObject(const std::u16string& name, const std::string& bytes) : name_(name), bytes_(bytes) {}

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  void AssignFrom(GAttribute* other) override;
  // Nothing to apply to a peripheral.
  uint16_t Accept(MAttributeVisitor&) override { return 0; }

  const std::u16string& Name() const { return name_; }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::u16string name_;
  std::string bytes_;
};

class GQRLProvider : public GProvider {
  PRN_DECLARE_COMPONENT(GQRLProvider, GProvider, 957)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr char kAgentClass[] = "qvqrl";
  static constexpr char kAgentMessage[] = "QVQRL_CLIENT_REQUEST";
  static constexpr int32_t kDefaultTimeoutMs = 30000;

  static constexpr int32_t kStoreCount = 2;
  // Under the local machine root.
  static constexpr char kObjectsKey[] = "Software\\Quvantis\\QV Quorell\\QvrdbObjects";

  GQRLProvider() = default;
  // The agent is found anew; the stores share the other's objects.
  GQRLProvider(const GQRLProvider& other) : GProvider(other), stores_{other.stores_[0], other.stores_[1]} {}

  uint32_t binaryStoreSize() const override;
  using GProvider::restoreGuts;
  using GProvider::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Same id, agent state and deeply equal stores.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  GQuerySession* CreateQuery(GDriverContext* context, const std::string& registeredName, uint32_t mask,
                             const std::u16string& argument) override;
  uint32_t GetCapabilities() const override { return kDeviceQueryCapability; }
  // 1 only for the query capability while the agent can be found.
  int32_t Supports(uint32_t mask) const override;

  // 1 when the agent is there and its message is known.
  int32_t FindAgent();
  // Ask the agent to refresh its values (lParam 6), then to write them
  // (lParam 1); 1 when it answered 0 in time.
  int32_t SignalUpdate();
  int32_t SignalRead();
  int32_t ResetAgent();

  // Store 0 or 1.
  GAttributeComposite& ObjectStore(int32_t index) { return stores_[index]; }
  const GAttributeComposite& ObjectStore(int32_t index) const { return stores_[index]; }
  // Writes each object of the first store that has bytes as a binary value
  // of kObjectsKey named by the object; 0 when the key is missing or a write
  // fails, else 1.
  int32_t PublishObjects() const;

  // How long a signal waits for the agent's answer.
  void SetTimeout(int32_t milliseconds) { timeoutMs_ = milliseconds; }
  int32_t Timeout() const { return timeoutMs_; }

 private:
  int32_t Signal(uint32_t lParam);

  bool found_ = false;
  uint32_t message_ = 0;
  int32_t timeoutMs_ = kDefaultTimeoutMs;
  GAttributeComposite stores_[kStoreCount];
};

// The process's provider (made on first use), and its registration.
GQRLProvider& DeviceQueryProvider();
void RegisterDeviceQueryProvider();
void UnregisterDeviceQueryProvider();
