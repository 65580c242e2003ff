#include "config/qrlprovider.h"

#include <new>

#include "config/qrlquerysession.h"
#include "platform/classlib/rwstream.h"
#include "platform/os/agentlink.h"

PRN_REGISTER_CLASS(GQRLProvider);

namespace {

GQRLProvider* gProvider = nullptr;  // made once, lives as long as the process

}  // namespace

uint32_t GQRLProvider::binaryStoreSize() const { return GProvider::binaryStoreSize() + 4; }

void GQRLProvider::saveGuts(RWvostream& stream) const {
  GProvider::saveGuts(stream);
  stream << kVersion;
}

void GQRLProvider::restoreGuts(RWvistream& stream) {
  GProvider::restoreGuts(stream);
  if (ReadVersion(stream, kVersion)) ResetAgent();
}

GQuerySession* GQRLProvider::CreateQuery(GDriverContext* context, const std::string& registeredName, uint32_t,
                                         const std::u16string& argument) {
  return new (std::nothrow) GQRLQuerySession(this, registeredName, context, argument);
}

int32_t GQRLProvider::Supports(uint32_t mask) const {
  if (mask != kDeviceQueryCapability) return 0;
  return found_ || AgentFind(kAgentClass) ? 1 : 0;
}

int32_t GQRLProvider::FindAgent() {
  message_ = AgentRegisterMessage(kAgentMessage);
  found_ = AgentFind(kAgentClass);
  return found_ && message_ != 0 ? 1 : 0;
}

int32_t GQRLProvider::Signal(uint32_t lParam) {
  if ((!found_ || message_ == 0) && FindAgent() == 0) return 0;
  int32_t answer = -1;
  const GAgentStatus status = AgentSendMessage(kAgentClass, message_, 3, lParam, timeoutMs_, &answer);
  return status == GAgentStatus::kAnswered && answer == 0 ? 1 : 0;
}

int32_t GQRLProvider::SignalUpdate() { return Signal(6); }
int32_t GQRLProvider::SignalRead() { return Signal(1); }

int32_t GQRLProvider::ResetAgent() {
  found_ = false;
  message_ = 0;
  return 1;
}

GQRLProvider& DeviceQueryProvider() {
  if (gProvider == nullptr) gProvider = new GQRLProvider;
  return *gProvider;
}

void RegisterDeviceQueryProvider() { GetProviderRegistry().Register(&DeviceQueryProvider(), kDeviceQueryProviderName); }

void UnregisterDeviceQueryProvider() { GetProviderRegistry().Unregister(kDeviceQueryProviderName); }
