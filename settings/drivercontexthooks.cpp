// Tells the OS services what they need of a driver context: its printer name
// for printer data, and whether its model stores pools in the compact form.
// Registered once at load, so the factories of both libraries use them.
#include <mutex>

#include "settings/compactcodec.h"
#include "core/osfactry.h"
#include "settings/drivercontext.h"

namespace {

constexpr int32_t kPoolMode = 1;  // 32-bit version and id fields

std::u16string PrinterName(GDriverContext* context) { return context->PrinterName(); }

int16_t CompactPoolFlag(GDriverContext* context) { return context->SerialisationKind(); }

// One codec keeps the schemas of the models served; it is not reentrant.
std::mutex gCodecMutex;

GCompactCodec& Codec() {
  static GCompactCodec* codec = new GCompactCodec;  // used until exit
  return *codec;
}

bool SaveCompactPool(GDriverContext*, RWvostream& stream, const MPersistentComponent* tree) {
  std::lock_guard<std::mutex> lock(gCodecMutex);
  return Codec().Save(tree, stream, kPoolMode) == 1 && stream.good();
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
