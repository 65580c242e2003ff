/*
 * Matches requests for output ports and query sessions to registered providers by capability bits,
 * and separately sorts port names into kinds. Register files a provider under the port list, the
 * query list or both. CreatePort and CreateQuery walk their list in order and return the first
 * object that a capable provider makes. The registry holds plain pointers, so a provider has to be
 * unregistered before it is destroyed.
 */
#include "core/provider.h"

#include <algorithm>

// ---- GProvider ----------------------------------------------------------------------

uint32_t GProvider::binaryStoreSize() const { return MPersistentComponent::binaryStoreSize() + 4; }

void GProvider::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion};
}

void GProvider::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  // Read and not checked: no fields follow.
  uint32_t version = 0;
  stream >> version;
}

// Answers false even when an object is compared with itself.
bool GProvider::IsDeepEqual(const MPersistentComponent*) const { return false; }

// Null by default, so a provider that offers only ports need not override this; the registry takes
// null as a refusal and tries the next entry.
GQuerySession* GProvider::CreateQuery(GDriverContext*, const std::string&, uint32_t, const std::u16string&) {
  return nullptr;
}

GOutputPort* GProvider::CreatePort(GDevice*, const std::string&, uint32_t, const std::u16string&) {
  return nullptr;
}

int32_t GProvider::Supports(uint32_t mask) const {
  uint32_t capabilities = GetCapabilities();
  // The OR stays equal to the capabilities only if the mask adds no new bit. With capabilities 3,
  // mask 2 gives 3 and passes, while 0x10000 gives 0x10003 and fails. A mask of 0 passes.
  return (mask | capabilities) == capabilities ? 1 : 0;
}

// ---- GProviderRegistry ----------------------------------------------------------------

const GProviderRegistry::Entry* GProviderRegistry::Find(const std::vector<Entry>& list, const std::string& name) {
  auto found = std::find_if(list.begin(), list.end(), [&name](const Entry& e) { return e.name == name; });
  // Points into the vector, so the result is good only until that list is next changed.
  return found == list.end() ? nullptr : &*found;
}

int32_t GProviderRegistry::Register(GProvider* provider, const std::string& name) {
  if (provider == nullptr) return 1;
  // Both lists are checked before either is touched, so a name stays unique across them and a
  // refusal changes nothing.
  if (Find(ports_, name) != nullptr || Find(queries_, name) != nullptr) return 1;
  uint32_t capabilities = provider->GetCapabilities();
  // Capabilities of 0x10003 have bits in both halves, so that provider enters both lists under one
  // name.
  if ((capabilities & kPortCapabilities) != 0) ports_.push_back({name, provider});
  if ((capabilities & kQueryCapabilities) != 0) queries_.push_back({name, provider});
  return 0;
}

int32_t GProviderRegistry::Unregister(const std::string& name) {
  auto named = [&name](const Entry& e) { return e.name == name; };
  // One Register call may have filled both lists, so both are cleared. An unknown name also
  // answers 0.
  std::erase_if(ports_, named);
  std::erase_if(queries_, named);
  return 0;
}

GOutputPort* GProviderRegistry::CreatePort(GDevice* job, const std::u16string& portName, uint32_t mask) const {
  for (const Entry& entry : ports_) {
    uint32_t capabilities = entry.provider->GetCapabilities();
    if ((mask | capabilities) != capabilities) continue;
    // A capable provider may still return null for this port name; the search then goes on, and
    // null comes back only when no entry makes a port.
    if (GOutputPort* port = entry.provider->CreatePort(job, entry.name, mask, portName)) return port;
  }
  return nullptr;
}

GQuerySession* GProviderRegistry::CreateQuery(GDriverContext* context, const std::u16string& argument,
                                              uint32_t mask) const {
  for (const Entry& entry : queries_) {
    uint32_t capabilities = entry.provider->GetCapabilities();
    if ((mask | capabilities) != capabilities) continue;
    if (GQuerySession* session = entry.provider->CreateQuery(context, entry.name, mask, argument)) return session;
  }
  return nullptr;
}

uint32_t GProviderRegistry::CountProviders(uint32_t mask) const {
  uint32_t count = 0;
  // Each half of the mask decides whether its list is searched, so a mask of 0 counts nothing
  // although Supports(0) answers 1.
  if ((mask & kPortCapabilities) != 0) {
    for (const Entry& entry : ports_) count += entry.provider->Supports(mask) == 1 ? 1 : 0;
  }
  if ((mask & kQueryCapabilities) != 0) {
    for (const Entry& entry : queries_) count += entry.provider->Supports(mask) == 1 ? 1 : 0;
  }
  return count;
}

GProvider* GProviderRegistry::FindProvider(const std::string& name) const {
  if (const Entry* entry = Find(ports_, name)) return entry->provider;
  if (const Entry* entry = Find(queries_, name)) return entry->provider;
  return nullptr;
}

// Never destroyed: a library unloaded at process exit still unregisters its
// providers after the exit handlers have run.
GProviderRegistry& GetProviderRegistry() {
  static GProviderRegistry* const registry = new GProviderRegistry;
  return *registry;
}

// ---- port names ---------------------------------------------------------------------

// Classified on the wide name itself: only ASCII characters decide, and a name
// that the locale cannot convert still gets its kind.
namespace {
char16_t LowerChar16(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

bool StartsWithNoCase(const std::u16string& text, const char16_t* prefix) {
  for (size_t i = 0; prefix[i] != 0; ++i) {
    // Only the text is lowered, so the prefix must be given in lower case.
    if (i >= text.size() || LowerChar16(text[i]) != prefix[i]) return false;
  }
  return true;
}

// "lpt1", "LPT1:" and the like: the prefix, one digit, and an optional colon.
bool IsDevicePort(const std::u16string& name, const char16_t* prefix) {
  // The length is settled first, which makes reading name[3] valid below. "LPT10" has five
  // characters but no colon at the end, so it is no device port.
  bool shape = name.size() == 4 || (name.size() == 5 && name[4] == u':');
  return shape && StartsWithNoCase(name, prefix) && name[3] >= u'0' && name[3] <= u'9';
}
}  // namespace

PortKind ClassifyPortName(const std::u16string& name) {
  // The order of the tests matters: "LPT1:" and "FILE:" also end in a colon and would come out as
  // kPortNamed if that test ran earlier. "LPT10:" does fall through to kPortNamed.
  if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') return kPortNetwork;
  if (IsDevicePort(name, u"lpt")) return kPortParallel;
  if (IsDevicePort(name, u"com")) return kPortSerial;
  if (name.size() == 5 && StartsWithNoCase(name, u"file:")) return kPortFile;
  if (!name.empty() && name.back() == u':') return kPortNamed;
  return kPortOther;
}
