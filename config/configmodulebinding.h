// The binding to the companion configuration module "zetrcfg32", which keeps an
// administrator's configuration of the printer as features addressed by
// slash-separated paths.
//
// The module is loaded by name from the driver's own directory only (never
// through a search path) and nothing is run to register it. Its 23 entries
// are resolved once; every call goes through a wrapper that answers 0 (null)
// when the module or the entry is missing, so callers never test for the
// module. On this platform every buffer's size in units follows the entry's
// own arguments (a module that takes no sizes reads its arguments as usual),
// and text conversions are done here, not by the module: nothing the module
// allocates is ever freed by us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Wide texts of the interface are UTF-16, zero-terminated.
using ZrmChar = char16_t;

class GConfigModuleBinding {
 public:
  // The module's file name in the driver's directory.
  static constexpr const char* kModuleName = "zetrcfg32";
  static constexpr size_t kEntryCount = 23;

  GConfigModuleBinding();
  ~GConfigModuleBinding();
  GConfigModuleBinding(const GConfigModuleBinding&) = delete;
  GConfigModuleBinding& operator=(const GConfigModuleBinding&) = delete;

  bool IsLoaded() const { return module_ != nullptr; }
  bool EntriesResolved() const { return resolved_; }

  // Non-zero opens a configuration exchange.
  int32_t StartConfig(const std::u16string& source, int32_t mode, const std::u16string& context, int32_t last);
  // Non-zero opens an export exchange; the entry is looked up at every call.
  int32_t StartExport(const std::u16string& path, const std::u16string& context, int32_t flag);
  int32_t SetListSeparator(intptr_t value);
  int32_t SetContextRelative(intptr_t value);
  // Non-zero when the module has the feature.
  int32_t SetContext(const std::u16string& path);
  // Non-zero when the module accepted the token.
  int32_t SetExport(const std::u16string& path, const std::u16string& token);
  int32_t GetOptionAttribute(intptr_t a, intptr_t b);
  int32_t GetNamedOptionAttribute(intptr_t a, intptr_t b, intptr_t c);
  // Copies the attribute's text into buffer (units, terminator included).
  int32_t GetNamedFeatureAttribute(const std::u16string& path, const std::u16string& name, ZrmChar* buffer,
                                   uint32_t units);
  int32_t GetListSeparator(intptr_t value);
  int32_t GetFeatureAttribute(intptr_t a, intptr_t b);
  int32_t GetContext(intptr_t value);
  // The value of the path, or of the current context when path is null.
  int32_t Get(const ZrmChar* path, ZrmChar* buffer, uint32_t units);
  int32_t GetPRV(intptr_t a, intptr_t b);
  int32_t EnumOptions(intptr_t a, intptr_t b);
  int32_t EnumOptionAttributes(intptr_t a, intptr_t b);
  // The next name of a feature list; 0 once the list is exhausted.
  int32_t EnumListToken(ZrmChar* name, uint32_t units, void* list, uint32_t listBytes);
  // Fills the list with the features below the path; 1 on success.
  int32_t EnumFeatures(const std::u16string& path, void* list, uint32_t listBytes);
  int32_t EnumFeatureAttributes(intptr_t a, intptr_t b);
  // The module's own conversions, kept for its interface; the mappers convert
  // in-process. CharToWide answers the buffer it filled, or null.
  ZrmChar* CharToWide(ZrmChar* wide, uint32_t units, const char* narrow);
  int32_t WideToChar(char* narrow, uint32_t bytes, const ZrmChar* wide);
  void EndConfig();
  void EndExport();

 private:
  void* Entry(size_t index) const { return entries_[index]; }

  void* module_ = nullptr;
  bool resolved_ = false;
  void* entries_[kEntryCount] = {};
};

// True when both texts hold the same characters up to their terminating
// zeros, case included; two empty texts are equal.
bool WideEquals(const ZrmChar* a, const ZrmChar* b);
