/*
 * Implements the provider through which device queries reach the local agent, and the named binary
 * objects it stores. A signal looks the agent up when it is not yet known, sends it a message and
 * counts as successful only if the agent answers 0. What was learned about the agent is kept
 * between signals until ResetAgent or a restore from a stream clears it; it is not saved. The
 * stores are streamed in a fixed order after a version, and the size, save and restore methods
 * have to agree on that layout.
 */
#include "config/qrlprovider.h"

#include <new>

#include "config/qrlquerysession.h"
#include "core/stringconv.h"
#include "platform/classlib/rwstream.h"
#include "platform/os/agentlink.h"
#include "platform/os/registry.h"

PRN_REGISTER_CLASS(GQRLProvider);
PRN_REGISTER_CLASS(GQRLObject);

namespace {

GQRLProvider* gProvider = nullptr;  // made once, lives as long as the process

}  // namespace

// ---- GQRLObject ----------------------------------------------------------------------

uint32_t GQRLObject::binaryStoreSize() const {
  // The version, the name (count and units), the bytes (length and bytes).
  return GAttribute::binaryStoreSize() + 4 + 4 + 2 * static_cast<uint32_t>(name_.size()) + 4 +
         static_cast<uint32_t>(bytes_.size());
}

void GQRLObject::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << name_ << bytes_;
}

// Reads into locals and commits at the end, so a short stream or a version that is not accepted
// leaves the name and bytes as they were. The base part has been read by then.
void GQRLObject::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  std::u16string name;
  std::string bytes;
  stream >> name >> bytes;
  if (stream.fail()) return;
  name_ = std::move(name);
  bytes_ = std::move(bytes);
}

bool GQRLObject::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || other->GetId() != GetId()) return false;
  const auto* object = static_cast<const GQRLObject*>(other);
  return object->name_ == name_ && object->bytes_ == bytes_;
}

// Takes the common attribute part from any attribute that differs, but the name and bytes only
// from another GQRLObject. The class check has to stay ahead of the cast.
void GQRLObject::AssignFrom(GAttribute* other) {
  if (other == nullptr || other == this || !Differs(other)) return;
  AssignAttributePart(*other);
  if (other->isA() != isA()) return;
  const auto* object = static_cast<const GQRLObject*>(other);
  name_ = object->name_;
  bytes_ = object->bytes_;
}

// ---- GQRLProvider ---------------------------------------------------------------------

uint32_t GQRLProvider::binaryStoreSize() const {
  return GProvider::binaryStoreSize() + 4 + stores_[0].binaryStoreSize() + stores_[1].binaryStoreSize();
}

void GQRLProvider::saveGuts(RWvostream& stream) const {
  GProvider::saveGuts(stream);
  stream << kVersion;
  for (const GAttributeComposite& store : stores_) store.saveGuts(stream);
}

// Drops the agent state once the version is accepted, so the next signal searches again. The
// stores are read in place: if the second one fails, the first has already been replaced.
void GQRLProvider::restoreGuts(RWvistream& stream) {
  GProvider::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  ResetAgent();
  for (GAttributeComposite& store : stores_) {
    store.restoreGuts(stream);
    if (stream.fail()) return;
  }
}

// The timeout is not compared, so providers that differ only in how long they wait are equal.
bool GQRLProvider::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  const auto* provider = static_cast<const GQRLProvider*>(other);
  return provider->found_ == found_ && provider->message_ == message_ &&
         stores_[0].IsDeepEqual(&provider->stores_[0]) && stores_[1].IsDeepEqual(&provider->stores_[1]);
}

// The key has to exist already, since it is not created here. Objects without bytes are skipped
// and write nothing. The first failure ends the call with 0, and the values written before it
// remain.
int32_t GQRLProvider::PublishObjects() const {
  if (!RegistryKeyExists(kRegRootLocalMachine, kObjectsKey)) return 0;
  for (const GCountedPtr& child : stores_[0].Children().Items()) {
    const auto* object = dynamic_cast<const GQRLObject*>(child.Get());
    if (object == nullptr || object->Bytes().empty()) continue;
    std::string name;
    if (WideToMultiByte(object->Name(), name) == 0) return 0;
    const std::string& bytes = object->Bytes();
    if (!RegistrySetValue(kRegRootLocalMachine, kObjectsKey, name, kRegBinary, bytes.data(), bytes.size())) return 0;
  }
  return 1;
}

// Returns null when the session can't be allocated, so callers have to check. The mask is ignored.
GQuerySession* GQRLProvider::CreateQuery(GDriverContext* context, const std::string& registeredName, uint32_t,
                                         const std::u16string& argument) {
  return new (std::nothrow) GQRLQuerySession(this, registeredName, context, argument);
}

// The mask must equal the query capability exactly; one with further bits set gives 0. An agent
// found earlier is reported without a new search, and a search made here is not remembered.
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
  // Starts at -1 so that an answer that was not filled in can't pass for the agent's 0.
  int32_t answer = -1;
  const GAgentStatus status = AgentSendMessage(kAgentClass, message_, 3, lParam, timeoutMs_, &answer);
  return status == GAgentStatus::kAnswered && answer == 0 ? 1 : 0;
}

// Each signal may wait for the whole timeout, so an update followed by a read can hold the caller
// for twice that long, 60 seconds with the default.
int32_t GQRLProvider::SignalUpdate() { return Signal(6); }
int32_t GQRLProvider::SignalRead() { return Signal(1); }

int32_t GQRLProvider::ResetAgent() {
  found_ = false;
  message_ = 0;
  return 1;
}

// The provider is not deleted, so the pointer given to the registry stays valid. Unregistering
// removes just the name: registering again brings back the same object with its stores and agent
// state.
GQRLProvider& DeviceQueryProvider() {
  if (gProvider == nullptr) gProvider = new GQRLProvider;
  return *gProvider;
}

void RegisterDeviceQueryProvider() { GetProviderRegistry().Register(&DeviceQueryProvider(), kDeviceQueryProviderName); }

void UnregisterDeviceQueryProvider() { GetProviderRegistry().Unregister(kDeviceQueryProviderName); }
