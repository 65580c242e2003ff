// Tells the OS services what they need of a driver context: its printer name
// for printer data, and whether its model stores pools in the compact form.
// Registered once at load, so the factories of both libraries use them.
#include <mutex>
#include <vector>

#include "settings/compactcodec.h"
#include "core/osfactry.h"
#include "settings/drivercontext.h"

namespace {

constexpr int32_t kPoolMode = 1;  // 32-bit version and id fields

std::u16string PrinterName(GDriverContext* context) { return context->PrinterName(); }

int16_t CompactPoolFlag(GDriverContext* context) { return context->SerialisationKind(); }

// One codec keeps the schemas of the models served; it is not reentrant.
// Made on first use, under the lock, and freed with the module (a library
// that unloads leaves none of its schemas behind).
std::mutex gCodecMutex;
GCompactCodec* gCodec = nullptr;

GCompactCodec& Codec() {
  if (gCodec == nullptr) gCodec = new GCompactCodec;
  return *gCodec;
}

__attribute__((destructor)) void ReleaseCodec() {
  std::lock_guard<std::mutex> lock(gCodecMutex);
  delete gCodec;
  gCodec = nullptr;
}

// A node without a compact form only shortens its group (restoring fills it
// from the model's defaults), so any bytes written make a pool worth storing.
bool SaveCompactPool(GDriverContext*, RWvostream& stream, const MPersistentComponent* tree) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lock(gCodecMutex);
    Codec().Save(tree, &bytes, kPoolMode);
  }
  if (bytes.empty()) return false;
  stream.put(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return stream.good();
}

MPersistentComponent* RestoreCompactPool(GDriverContext* context, RWvistream& stream) {
  std::lock_guard<std::mutex> lock(gCodecMutex);
  return Codec().Restore(stream, context, kPoolMode);
}

const bool gRegistered = [] {
  SetDriverContextHooks({PrinterName, CompactPoolFlag, SaveCompactPool, RestoreCompactPool});
  return true;
}();

}  // namespace
