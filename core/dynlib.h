// A persistable reference to an extension or add-on module: only the module's
// name is stored; the module is loaded on first use and its exports called by
// name.
//
// Safety rules:
// - The name is resolved only inside the host's module directory (add-on
//   directory in the graphics library); see platform/os/module.h.
// - Restoring never loads anything, and readers of DEVMODEs and pools do not
//   admit this class at all, so job settings cannot make the spooler run code.
// - Every loaded object holds its own module reference: a copy of a loaded
//   object loads again for itself (and in the graphics library enables the
//   add-on for itself), so each holder unloads exactly what it loaded.
//
// Exports that took a variable argument list take a pointer to a packed
// argument record instead.
#pragma once

#include <cstdint>
#include <string>

#include "core/component.h"

class GDynamicLibrary : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GDynamicLibrary, MPersistentComponent, 780)

 public:
  // Export forms.
  using RecordExport = void* (*)(const void* arguments);
  using EntryExport = intptr_t (*)(intptr_t first, intptr_t second);
  using EnableAddonExport = int32_t (*)(int32_t argument);
  using DisableAddonExport = int32_t (*)(int32_t cookie);

  GDynamicLibrary() = default;
  explicit GDynamicLibrary(std::u16string path);
  // A fresh component part and the same path; loaded again when the source is.
  GDynamicLibrary(const GDynamicLibrary& other);
  GDynamicLibrary& operator=(const GDynamicLibrary& other);
  ~GDynamicLibrary() override;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Loads when not loaded; answers the loaded flag. A failure is retried on
  // the next use.
  int32_t Load();
  void Unload();
  int32_t IsLoaded() const { return loaded_; }
  const std::u16string& GetPath() const { return path_; }
  void* GetModuleHandle() const { return module_; }
  int32_t GetAddonCookie() const { return cookie_; }

  // Calls a record export with the caller's argument record; null when the
  // module or the export is missing.
  void* CallExport(const char* exportName, const void* arguments);
  // Calls a two-argument entry point; the low 16 bits of its answer, or 0 when
  // the module or the export is missing.
  uint16_t InvokeExport(const char* exportName, intptr_t first, intptr_t second);
  // The address of an export (loading first), or null; the caller casts it to
  // the export's own type.
  void* FindExport(const char* exportName);

 private:
  static constexpr int32_t kVersion = 1;

  std::u16string path_;
  int32_t loaded_ = 0;
  void* module_ = nullptr;
  int32_t cookie_ = 0;  // what the add-on's "EnableAddon" answered
};
