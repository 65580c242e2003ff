/*
 * Ties a module name to a lazily opened module. CallExport and InvokeExport look their function up
 * through FindExport, which calls Load first, so a caller need not load beforehand. Load sets
 * module_, loaded_ and, in the graphics library, cookie_ once the module is accepted; Unload
 * clears them together. Saving and restoring carry the path but not the loaded state.
 */
#include "core/dynlib.h"

#include <utility>

#include "platform/classlib/flavour.h"
#include "platform/base/utf.h"
#include "platform/os/module.h"

PRN_REGISTER_CLASS(GDynamicLibrary);

namespace {

constexpr GModuleArea kArea = kKernelMode ? GModuleArea::kAddon : GModuleArea::kDriver;

// Module names are file names: UTF-8, whatever the process locale. False for
// text that is not valid UTF-16.
bool ToFileName(const std::u16string& text, std::string& name) {
  bool wellFormed = true;
  name = utf::ToUtf8(text, &wellFormed);
  if (!wellFormed) name.clear();
  return wellFormed;
}

}  // namespace

GDynamicLibrary::GDynamicLibrary(std::u16string path) : path_(std::move(path)) {}

GDynamicLibrary::GDynamicLibrary(const GDynamicLibrary& other) : MPersistentComponent(), path_(other.path_) {
  // If this load fails, the copy still holds the path and stays unloaded.
  if (other.loaded_ != 0) Load();
}

GDynamicLibrary& GDynamicLibrary::operator=(const GDynamicLibrary& other) {
  if (this == &other) return *this;
  MPersistentComponent::operator=(other);
  // Must come before Load below, which returns at once while loaded_ is set and would keep the old
  // module under the new path.
  Unload();
  path_ = other.path_;
  if (other.loaded_ != 0) Load();
  return *this;
}

GDynamicLibrary::~GDynamicLibrary() { Unload(); }

int32_t GDynamicLibrary::Load() {
  if (loaded_ != 0) return loaded_;
  std::string name;
  if (!ToFileName(path_, name)) return 0;
  void* module = OpenModule(kArea, name);
  if (module == nullptr) return 0;
  if constexpr (kKernelMode) {
    // An add-on takes part only when it enables itself with a non-zero cookie.
    auto enable = reinterpret_cast<EnableAddonExport>(FindModuleExport(module, "EnableAddon"));
    // A module without the export gets cookie 0 and is refused like one that declines.
    int32_t cookie = enable != nullptr ? enable(0) : 0;
    if (cookie == 0) {
      // No member is set yet, so Unload would skip this module; it has to be closed here.
      CloseModule(module);
      return 0;
    }
    cookie_ = cookie;
  }
  module_ = module;
  loaded_ = 1;
  return loaded_;
}

void GDynamicLibrary::Unload() {
  if (loaded_ == 0) return;
  if constexpr (kKernelMode) {
    // Runs before CloseModule because the function's code lives in the module.
    if (auto disable = reinterpret_cast<DisableAddonExport>(FindModuleExport(module_, "DisableAddon"))) {
      disable(cookie_);
    }
    cookie_ = 0;
  }
  CloseModule(module_);
  module_ = nullptr;
  loaded_ = 0;
}

void* GDynamicLibrary::FindExport(const char* exportName) {
  if (Load() == 0) return nullptr;
  return FindModuleExport(module_, exportName);
}

void* GDynamicLibrary::CallExport(const char* exportName, const void* arguments) {
  auto function = reinterpret_cast<RecordExport>(FindExport(exportName));
  return function != nullptr ? function(arguments) : nullptr;
}

uint16_t GDynamicLibrary::InvokeExport(const char* exportName, intptr_t first, intptr_t second) {
  auto function = reinterpret_cast<EntryExport>(FindExport(exportName));
  // An answer of 0x12345 comes back as 0x2345, and a real answer of 0 looks the same as a missing
  // export.
  return function != nullptr ? static_cast<uint16_t>(function(first, second) & 0xFFFF) : 0;
}

uint32_t GDynamicLibrary::binaryStoreSize() const {
  // Two bytes per UTF-16 unit: a path of 5 units adds 8 + 10 = 18 bytes to the base size.
  return MPersistentComponent::binaryStoreSize() + 8 + 2 * static_cast<uint32_t>(path_.size());
}

void GDynamicLibrary::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << path_;
}

void GDynamicLibrary::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read into a local, so a stream that fails here leaves the present path and loaded module as
  // they were.
  std::u16string path;
  stream >> path;
  if (stream.fail()) return;
  // Only the name is taken; the module loads on first use, never here.
  Unload();
  path_ = std::move(path);
}

bool GDynamicLibrary::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GDynamicLibrary*>(other);
  // Load state counts: two objects with the same path differ while just one of them is loaded.
  return that->path_ == path_ && that->loaded_ == loaded_ && that->module_ == module_;
}
