// The display text of a model record: its string resource when it names one
// (in its own module, else in the caller's), else its stored text.
#pragma once

#include <string>

class GDisplayString;

class GDisplayStringLoader {
 public:
  static constexpr size_t kMaxChars = 256;

  GDisplayStringLoader(void* module, const GDisplayString* record) : module_(module), record_(record) {}
  std::u16string GetText(const GDisplayString* record);
  std::u16string Load();

 private:
  void* module_;
  const GDisplayString* record_;
};

// A string resource of a loaded module, cut to `maxChars`; empty when absent.
std::u16string LoadResourceString(void* module, int32_t id, size_t maxChars);
