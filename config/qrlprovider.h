// The device-query provider: finds the local agent that talks to the printer
// (registered under the class name "qvqrl") and signals it. One provider per
// process, registered with the provider registry as "QVQRL 1.0"; it makes one
// GQRLQuerySession per query.
//
// The agent is found anew for every signal, accepted only when it runs as this
// user or as the administrator account, and waited for a bounded time: a hung
// agent costs the caller kDefaultTimeoutMs, never the property sheet.
#pragma once

#include <cstdint>
#include <string>

#include "core/provider.h"

class GQRLProvider : public GProvider {
  PRN_DECLARE_COMPONENT(GQRLProvider, GProvider, 957)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr char kAgentClass[] = "qvqrl";
  static constexpr char kAgentMessage[] = "QVQRL_CLIENT_REQUEST";
  static constexpr int32_t kDefaultTimeoutMs = 30000;

  GQRLProvider() = default;
  GQRLProvider(const GQRLProvider& other) : GProvider(other) {}

  uint32_t binaryStoreSize() const override;
  using GProvider::restoreGuts;
  using GProvider::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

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

  // How long a signal waits for the agent's answer.
  void SetTimeout(int32_t milliseconds) { timeoutMs_ = milliseconds; }
  int32_t Timeout() const { return timeoutMs_; }

 private:
  int32_t Signal(uint32_t lParam);

  bool found_ = false;
  uint32_t message_ = 0;
  int32_t timeoutMs_ = kDefaultTimeoutMs;
};

// The process's provider (made on first use), and its registration.
GQRLProvider& DeviceQueryProvider();
void RegisterDeviceQueryProvider();
void UnregisterDeviceQueryProvider();
