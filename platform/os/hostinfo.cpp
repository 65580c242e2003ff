#include "platform/os/hostinfo.h"

#include <pwd.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/base/utf.h"
#include "platform/os/module.h"

namespace {

std::mutex gLock;
VersionResource gHostVersion;
std::u16string gUserName;

std::u16string FromUtf8(const std::string& text) { return utf::ToUtf16(text); }

}  // namespace

bool VersionQueryString(const VersionResource& resource, const std::string& subBlock, std::u16string* text) {
  auto it = resource.strings.find(subBlock);
  if (it == resource.strings.end()) return false;
  *text = it->second;
  return true;
}

void SetHostVersionResource(const VersionResource& resource) {
  std::lock_guard<std::mutex> hold(gLock);
  gHostVersion = resource;
}

VersionResource HostVersionResource() {
  std::lock_guard<std::mutex> hold(gLock);
  return gHostVersion;
}

namespace {

std::u16string ReadExecutablePath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::u16string() : FromUtf8(path.string());
}

}  // namespace

// A process runs one executable for its whole life, and every export call
// asks for it: the first read is kept, unless it came back empty (each call
// then reads again).
std::u16string HostExecutablePath() {
  static const std::u16string kPath = ReadExecutablePath();
  return kPath.empty() ? ReadExecutablePath() : kPath;
}

VersionResource ModuleVersionResource(void* module) {
  VersionResource resource;
  if (module == nullptr) return resource;
  if (const auto* table = static_cast<const uint32_t*>(FindModuleExport(module, "PrnVersionTranslation"))) {
    // A module's table is data of the module: bounded like its strings.
    const uint32_t count = table[0] < 16 ? table[0] : 16;
    for (uint32_t i = 1; i <= count; ++i)
      resource.translations.emplace_back(static_cast<uint16_t>(table[i] & 0xFFFF),
                                         static_cast<uint16_t>(table[i] >> 16));
  }
  if (const auto* entries = static_cast<const PrnVersionString*>(FindModuleExport(module, "PrnVersionStrings"))) {
    // A module's table is data of the module: bounded like its string table.
    for (size_t i = 0; i < 64 && entries[i].name != nullptr; ++i)
      if (entries[i].text != nullptr) resource.strings[entries[i].name] = FromUtf8(entries[i].text);
  }
  return resource;
}

void SetSystemUserName(const std::u16string& name) {
  std::lock_guard<std::mutex> hold(gLock);
  gUserName = name;
}

bool SystemUserName(std::u16string* name) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gUserName.empty()) {
      *name = gUserName;
      return true;
    }
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
      found->pw_name == nullptr)
    return false;
  *name = FromUtf8(found->pw_name);
  return !name->empty();
}

bool SystemTimeZoneBias(int32_t* bias) {
  tzset();
  // `timezone` is the standard offset in seconds west of UTC.
  *bias = static_cast<int32_t>(timezone / 60);
  return true;
}
