// What the printing application's process can learn about itself and its
// user: the account name, the time-zone bias and version resources.
//
// Linux executables carry no version resource; a host declares its own
// (file description, product name and version) once at start, as a Windows
// executable carries them in its image. Loadable modules (a model's resource
// module) export theirs: "PrnVersionTranslation", one 32-bit value
// (language << 16 | code page), and "PrnVersionStrings", entries of a
// sub-block name ("\StringFileInfo\040904e4\FileDescription") and a UTF-8
// text, ended by a null name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PrnVersionString {
  const char* name;
  const char* text;
};

struct VersionResource {
  // (language, code page) pairs of "\VarFileInfo\Translation".
  std::vector<std::pair<uint16_t, uint16_t>> translations;
  // Sub-block name -> text.
  std::map<std::string, std::u16string> strings;
  bool empty() const { return translations.empty() && strings.empty(); }
};

// The string of a sub-block, false when absent (VerQueryValue).
bool VersionQueryString(const VersionResource& resource, const std::string& subBlock, std::u16string* text);

// The version resource of this process's executable; empty unless declared.
void SetHostVersionResource(const VersionResource& resource);
VersionResource HostVersionResource();
// The full path of this process's executable; empty when unknown.
std::u16string HostExecutablePath();

// The version resource a loaded module exports; empty when it has none.
VersionResource ModuleVersionResource(void* module);

// The logged-on user's account name (GetUserName); false when there is none.
// A host acting for another account may say so (empty: the process's own).
bool SystemUserName(std::u16string* name);
void SetSystemUserName(const std::u16string& name);

// The standard time-zone bias in minutes: UTC = local time + bias.
bool SystemTimeZoneBias(int32_t* bias);
