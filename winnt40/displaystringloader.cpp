#include "winnt40/displaystringloader.h"

#include "core/stringconv.h"
#include "platform/os/module.h"
#include "platform/os/resources.h"
#include "settings/stringattribute.h"

std::u16string LoadResourceString(void* module, int32_t id, size_t maxChars) {
  std::u16string text;
  if (module == nullptr || id <= 0 || !LoadModuleString(module, static_cast<uint32_t>(id), &text)) return {};
  if (text.size() > maxChars) text.resize(maxChars);
  return text;
}

std::u16string GDisplayStringLoader::GetText(const GDisplayString* record) {
  record_ = record;
  return Load();
}

std::u16string GDisplayStringLoader::Load() {
  if (record_ == nullptr) return {};
  std::u16string result = ToWide(record_->Text());
  const int32_t id = record_->GetStringId();
  if (id == 0) return result;
  // A text fills a buffer of kMaxChars characters with its terminator.
  std::u16string loaded;
  if (!record_->ResourceModule().empty()) {
    // A module that does not load gives the stored text; the caller's module
    // is not tried then. Module names are bare names in the driver's
    // directory.
    void* named = OpenModule(GModuleArea::kDriver, record_->ResourceModule());
    if (named == nullptr) return result;
    loaded = LoadResourceString(named, id, kMaxChars - 1);
    CloseModule(named);
  } else {
    loaded = LoadResourceString(module_, id, kMaxChars - 1);
  }
  return loaded.empty() ? result : loaded;
}
