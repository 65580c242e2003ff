/*
 * Calls the configuration module through entry addresses looked up by name, so the driver builds
 * and runs without the module. The constructor fills a table of raw addresses; a wrapper picks one
 * by slot, casts it to the entry's signature, tests it for null and makes the call. Name table,
 * slots and signatures must agree, because a mismatch shows neither at compile time nor as an
 * error at load. Wrappers that pass a text buffer refuse one without room and terminate it
 * afterwards. Open exchanges are not recorded here, so pairing a successful start with its end is
 * the caller's job.
 */
#include "config/configmodulebinding.h"

#include "platform/os/module.h"

namespace {

// The entries in the binding's order.
constexpr const char* kEntryNames[GConfigModuleBinding::kEntryCount] = {
    "ZRMStartConfig",        "ZRMStartExport",
    "ZRMSetListSeparator",   "ZRMSetContextRelative",
    "ZRMSetContext",         "ZRMSetExport",
    "ZRMGetOptionAttribute", "ZRMGetNamedOptionAttribute",
    "ZRMGetNamedFeatureAttribute", "ZRMGetListSeparator",
    "ZRMGetFeatureAttribute", "ZRMGetContext",
    "ZRMGet",                "ZRMGetPRV",
    "ZRMEnumOptions",        "ZRMEnumOptionAttributes",
    "ZRMEnumListToken",      "ZRMEnumFeatures",
    "ZRMEnumFeatureAttributes", "ZRMCharToWide",
    "ZRMWideToChar",         "ZRMEndConfig",
    "ZRMEndExport"};

// Indexes into both kEntryNames and entries_, so the order must match the name table exactly:
// kStartConfig is 0 and kEndExport is 22, the last of the 23. Inserting a slot without its name at
// the same place would make every later wrapper call the wrong entry.
enum Slot : size_t {
  kStartConfig, kStartExport, kSetListSeparator, kSetContextRelative, kSetContext, kSetExport,
  kGetOptionAttribute, kGetNamedOptionAttribute, kGetNamedFeatureAttribute, kGetListSeparator,
  kGetFeatureAttribute, kGetContext, kGet, kGetPRV, kEnumOptions, kEnumOptionAttributes, kEnumListToken,
  kEnumFeatures, kEnumFeatureAttributes, kCharToWide, kWideToChar, kEndConfig, kEndExport
};

using Text = const ZrmChar*;
using FnStartConfig = int32_t (*)(Text, int32_t, Text, int32_t);
using FnStartExport = int32_t (*)(Text, Text, int32_t);
using FnOne = int32_t (*)(intptr_t);
using FnTwo = int32_t (*)(intptr_t, intptr_t);
using FnThree = int32_t (*)(intptr_t, intptr_t, intptr_t);
using FnPath = int32_t (*)(Text);
using FnSetExport = int32_t (*)(Text, Text);
using FnNamedFeature = int32_t (*)(Text, Text, ZrmChar*, uint32_t);
using FnGet = int32_t (*)(Text, ZrmChar*, uint32_t);
// The sizes follow the module's own arguments: the caller removes every
// argument, so a module that takes no sizes still reads its own correctly.
using FnEnumToken = int32_t (*)(ZrmChar*, void*, uint32_t, uint32_t);
using FnEnumFeatures = int32_t (*)(Text, void*, uint32_t);
using FnCharToWide = ZrmChar* (*)(ZrmChar*, const char*, uint32_t);
using FnWideToChar = int32_t (*)(char*, Text, uint32_t);
using FnVoid = int32_t (*)();

// A null entry stays null through the cast, which is what lets the wrappers test the typed
// pointer. F must be the entry's real signature; the cast accepts any.
template <class F>
F As(void* entry) {
  return reinterpret_cast<F>(entry);
}

}  // namespace

// If the module does not open, entries_ keeps its null initializers and the wrappers answer 0 or
// null.
GConfigModuleBinding::GConfigModuleBinding() : module_(OpenModule(GModuleArea::kDriver, kModuleName)) {
  if (module_ == nullptr) return;
  for (size_t i = 0; i < kEntryCount; ++i) entries_[i] = FindModuleExport(module_, kEntryNames[i]);
  // Records that the lookup pass ran, not that every name was found; a single entry may still be
  // null.
  resolved_ = true;
}

// Addresses in entries_ are dead after the close. The class cannot be copied, so the module is
// closed once per open.
GConfigModuleBinding::~GConfigModuleBinding() {
  if (module_ != nullptr) CloseModule(module_);
}

int32_t GConfigModuleBinding::StartConfig(const std::u16string& source, int32_t mode, const std::u16string& context,
                                          int32_t last) {
  auto f = As<FnStartConfig>(Entry(kStartConfig));
  return f != nullptr ? f(source.c_str(), mode, context.c_str(), last) : 0;
}

int32_t GConfigModuleBinding::StartExport(const std::u16string& path, const std::u16string& context, int32_t flag) {
  // This wrapper passes module_ to the lookup itself instead of reading entries_, so it needs its
  // own test for a module that did not load.
  if (module_ == nullptr) return 0;
  auto f = As<FnStartExport>(FindModuleExport(module_, kEntryNames[kStartExport]));
  return f != nullptr ? f(path.c_str(), context.c_str(), flag) : 0;
}

int32_t GConfigModuleBinding::SetListSeparator(intptr_t value) {
  auto f = As<FnOne>(Entry(kSetListSeparator));
  return f != nullptr ? f(value) : 0;
}

int32_t GConfigModuleBinding::SetContextRelative(intptr_t value) {
  auto f = As<FnOne>(Entry(kSetContextRelative));
  return f != nullptr ? f(value) : 0;
}

int32_t GConfigModuleBinding::SetContext(const std::u16string& path) {
  auto f = As<FnPath>(Entry(kSetContext));
  return f != nullptr ? f(path.c_str()) : 0;
}

int32_t GConfigModuleBinding::SetExport(const std::u16string& path, const std::u16string& token) {
  auto f = As<FnSetExport>(Entry(kSetExport));
  return f != nullptr ? f(path.c_str(), token.c_str()) : 0;
}

int32_t GConfigModuleBinding::GetOptionAttribute(intptr_t a, intptr_t b) {
  auto f = As<FnTwo>(Entry(kGetOptionAttribute));
  return f != nullptr ? f(a, b) : 0;
}

int32_t GConfigModuleBinding::GetNamedOptionAttribute(intptr_t a, intptr_t b, intptr_t c) {
  auto f = As<FnThree>(Entry(kGetNamedOptionAttribute));
  return f != nullptr ? f(a, b, c) : 0;
}

int32_t GConfigModuleBinding::GetNamedFeatureAttribute(const std::u16string& path, const std::u16string& name,
                                                       ZrmChar* buffer, uint32_t units) {
  auto f = As<FnNamedFeature>(Entry(kGetNamedFeatureAttribute));
  // Zero units must be refused here: units - 1 would wrap to 4294967295 and the terminator would
  // land far outside the buffer.
  if (f == nullptr || buffer == nullptr || units == 0) return 0;
  const int32_t result = f(path.c_str(), name.c_str(), buffer, units);
  buffer[units - 1] = 0;  // whatever the module did, the text ends inside the buffer
  return result;
}

int32_t GConfigModuleBinding::GetListSeparator(intptr_t value) {
  auto f = As<FnOne>(Entry(kGetListSeparator));
  return f != nullptr ? f(value) : 0;
}

int32_t GConfigModuleBinding::GetFeatureAttribute(intptr_t a, intptr_t b) {
  auto f = As<FnTwo>(Entry(kGetFeatureAttribute));
  return f != nullptr ? f(a, b) : 0;
}

int32_t GConfigModuleBinding::GetContext(intptr_t value) {
  auto f = As<FnOne>(Entry(kGetContext));
  return f != nullptr ? f(value) : 0;
}

// The path is a raw pointer, unlike in the other path calls, so that null can reach the module and
// select the current context.
int32_t GConfigModuleBinding::Get(const ZrmChar* path, ZrmChar* buffer, uint32_t units) {
  auto f = As<FnGet>(Entry(kGet));
  if (f == nullptr || buffer == nullptr || units == 0) return 0;
  const int32_t result = f(path, buffer, units);
  // Only the last unit is written. When the call fails the rest of the buffer holds whatever was
  // there before, so test the result before reading the text.
  buffer[units - 1] = 0;
  return result;
}

int32_t GConfigModuleBinding::GetPRV(intptr_t a, intptr_t b) {
  auto f = As<FnTwo>(Entry(kGetPRV));
  return f != nullptr ? f(a, b) : 0;
}

int32_t GConfigModuleBinding::EnumOptions(intptr_t a, intptr_t b) {
  auto f = As<FnTwo>(Entry(kEnumOptions));
  return f != nullptr ? f(a, b) : 0;
}

int32_t GConfigModuleBinding::EnumOptionAttributes(intptr_t a, intptr_t b) {
  auto f = As<FnTwo>(Entry(kEnumOptionAttributes));
  return f != nullptr ? f(a, b) : 0;
}

int32_t GConfigModuleBinding::EnumListToken(ZrmChar* name, uint32_t units, void* list, uint32_t listBytes) {
  auto f = As<FnEnumToken>(Entry(kEnumListToken));
  if (f == nullptr || name == nullptr || units == 0) return 0;
  // The module takes the list before the two sizes, whereas this wrapper groups each size with its
  // buffer. Swapping units and listBytes would still compile, as both are uint32_t.
  const int32_t result = f(name, list, units, listBytes);
  name[units - 1] = 0;
  return result;
}

int32_t GConfigModuleBinding::EnumFeatures(const std::u16string& path, void* list, uint32_t listBytes) {
  auto f = As<FnEnumFeatures>(Entry(kEnumFeatures));
  // The list is opaque bytes to this class, so no terminator is written; it is meant to be handed
  // on to EnumListToken with the same listBytes.
  return f != nullptr ? f(path.c_str(), list, listBytes) : 0;
}

int32_t GConfigModuleBinding::EnumFeatureAttributes(intptr_t a, intptr_t b) {
  auto f = As<FnTwo>(Entry(kEnumFeatureAttributes));
  return f != nullptr ? f(a, b) : 0;
}

ZrmChar* GConfigModuleBinding::CharToWide(ZrmChar* wide, uint32_t units, const char* narrow) {
  auto f = As<FnCharToWide>(Entry(kCharToWide));
  if (f == nullptr || wide == nullptr || units == 0) return nullptr;
  ZrmChar* result = f(wide, narrow, units);
  // Runs before the result is judged, so the buffer is terminated even when null is returned; its
  // text may have been changed by then.
  wide[units - 1] = 0;
  return result == wide ? wide : nullptr;  // only our own buffer is ever handed back
}

int32_t GConfigModuleBinding::WideToChar(char* narrow, uint32_t bytes, const ZrmChar* wide) {
  auto f = As<FnWideToChar>(Entry(kWideToChar));
  if (f == nullptr || narrow == nullptr || bytes == 0) return 0;
  const int32_t result = f(narrow, wide, bytes);
  narrow[bytes - 1] = 0;
  return result;
}

void GConfigModuleBinding::EndConfig() {
  // Does nothing when the entry is missing, and does not test whether an exchange is open.
  if (auto f = As<FnVoid>(Entry(kEndConfig))) f();
}

void GConfigModuleBinding::EndExport() {
  if (auto f = As<FnVoid>(Entry(kEndExport))) f();
}

bool WideEquals(const ZrmChar* a, const ZrmChar* b) {
  // Null equals only null, so a null text and an empty one differ.
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != 0 && *a == *b) ++a, ++b;
  // The loop stops at the first difference or where a ends, and this last comparison decides. For
  // "ab" and "a" it stops at index 1 with 'b' against 0, giving false; for two equal texts it
  // compares 0 with 0.
  return *a == *b;
}
