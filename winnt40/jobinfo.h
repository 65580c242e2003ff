// The job information the interface library sends to the graphics library at
// document start: the texts of the private escapes and their payloads.
//
// Every text ends up inside a quoted PJL value, so whatever a naming rule
// lets through, control characters and double quotes never leave here: a
// hostile user, host or document name cannot close the quotes or start a
// line of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/hostinfo.h"
#include "platform/os/sysinfo.h"

class MPersistentComponent;

namespace JobInfo {

inline constexpr size_t kUserNameChars = 40;   // as read
inline constexpr size_t kPjlNameChars = 16;
inline constexpr size_t kMachineNameChars = 15;
inline constexpr size_t kHostPathChars = 256;

// Texts of the library's own string table, used when the resource module
// has none.
inline constexpr char16_t kUntitled[] = u"Untitled";        // string 11029
inline constexpr char16_t kUntitledUpper[] = u"UNTITLED";   // string 12111

// Without control characters (below 32, 127) and double quotes.
std::u16string PjlSafe(std::u16string text);

// The user name under the character-map rule: `covered` says which
// characters the printer's font has.
template <class Covered>
std::u16string CmapUserName(std::u16string name, Covered covered, const std::u16string& untitled,
                            const std::u16string& untitledUpper) {
  bool kept = false;
  for (char16_t& c : name) {
    if (covered(c)) kept = true;
    else c = u'~';
  }
  if (!name.empty() && !kept) name = untitledUpper;
  name = PjlSafe(std::move(name));
  if (name.empty()) name = untitled;
  if (name.size() > kPjlNameChars) name.resize(kPjlNameChars);
  return name;
}

// The user name under the plain rule: upper case, up to the first character
// outside printable ASCII or a quote, 16 characters.
std::u16string PlainUserName(const std::u16string& name, const std::u16string& untitled,
                             const std::u16string& untitledUpper);

// Whether a TrueType format-4 character map (as node bytes) covers c.
bool IsCharInCmap(const uint8_t* cmap, size_t length, char16_t c);

// "OS Info: [WinNT Kernel;]major.minor;build;"
std::string OsInfoText(const SystemVersionAnswer& version);
// The first translation's sub-block name of a string ("\StringFileInfo\040904e4\Name").
std::string VersionStringName(const VersionResource& resource, const char* name);
// FileDescription of the resource; empty when it has none.
std::u16string FileDescription(const VersionResource& resource);
// "Application Info: description;product;version;", or the not-available text.
std::u16string ApplicationInfoText(const VersionResource& resource);
// The part of a path after its last separator.
std::u16string FileNameOfPath(const std::u16string& path);

// A text payload: narrow text in the current code page and its NUL. Text
// that does not convert goes out as its ASCII part.
std::vector<uint8_t> TextPayload(const std::u16string& text);
// Three little-endian DWORDs.
std::array<uint8_t, 12> BracketPayload(uint32_t first, uint32_t second, uint32_t third);

}  // namespace JobInfo
