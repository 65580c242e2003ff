// The callbacks this library hands driver extensions at print time. Nothing
// thrown leaves them: an extension is foreign code and the engine's thread
// must come back; a call that failed answers 1, as one without a context.
#include <utility>

#include "pipeline/extensioncallbacks.h"
#include "winnt/extensionexports.h"

namespace {

constexpr uint16_t kCallFailed = 1;

template <typename F>
uint16_t Answer(F&& call) noexcept {
  try {
    return std::forward<F>(call)();
  } catch (...) {
    return kCallFailed;
  }
}

}  // namespace

PRN_GFX_EXPORT uint16_t QVDrv_GetValue(int32_t valueId, uint16_t* out, void* context) {
  return Answer([&] { return ExtensionGetValue(valueId, out, context); });
}

PRN_GFX_EXPORT uint16_t QVDrv_GetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context) {
  return Answer([&] { return ExtensionGetSettings(buffer, length, uniqueName, context); });
}

PRN_GFX_EXPORT uint16_t QVDrv_SetExtSettings(uint8_t* buffer, uint16_t length, const char* uniqueName, void* context) {
  return Answer([&] { return ExtensionSetSettings(buffer, length, uniqueName, context); });
}

PRN_GFX_EXPORT uint16_t QVDrv_QueryInterface(int32_t interfaceId, void* table) {
  return Answer([&] {
    return ExtensionQueryInterface(interfaceId, table, {QVDrv_GetValue, QVDrv_GetExtSettings, QVDrv_SetExtSettings});
  });
}
