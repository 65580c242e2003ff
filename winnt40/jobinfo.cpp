/*
 * Builds the texts and byte payloads that describe a print job: a reduced user name, the system
 * version, the application's version strings and a bare file name. The functions keep no state
 * between calls and need no fixed order. Version strings take one path: VersionStringName makes
 * the query name, VersionString runs the query, and the two public readers decide what a missing
 * string turns into. TextPayload and BracketPayload turn finished values into bytes.
 */
#include "winnt40/jobinfo.h"

#include <cstdio>

#include "core/stringconv.h"
#include "fonts/charmap.h"

namespace JobInfo {

std::u16string PjlSafe(std::u16string text) {
  std::erase_if(text, [](char16_t c) { return c < 32 || c == 127 || c == u'"'; });
  return text;
}

std::u16string PlainUserName(const std::u16string& name, const std::u16string& untitled,
                             const std::u16string& untitledUpper) {
  // Cuts at the first unfit character instead of skipping it: "José" gives "JOS", and a name that
  // starts with a quote gives an empty text, which sends the caller on to the fallbacks.
  auto plain = [](const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
      if (c < 32 || c > 126 || c == u'"' || out.size() == kPjlNameChars) break;
      out.push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c);
    }
    return out;
  };
  std::u16string out = plain(name);
  if (!out.empty()) return out;
  // A long fallback may lose its tail to the 16-character limit, since 20 printable characters
  // give 16, which equals min(20, 16). One with an accented fourth letter gives 3 and is replaced
  // by untitledUpper.
  out = plain(untitled);
  // A fallback that the rule would cut short is not used.
  if (out.size() != std::min(untitled.size(), kPjlNameChars) || out.empty()) out = plain(untitledUpper);
  return out;
}

bool IsCharInCmap(const uint8_t* cmap, size_t length, char16_t c) {
  if (cmap == nullptr || length == 0) return false;
  // Glyph 0 is TrueType's missing glyph, so a zero answer means the font lacks the character.
  return MapCmapFormat4(GFontBytes(cmap, length), 0, c) != 0;
}

std::string OsInfoText(const SystemVersionAnswer& version) {
  std::string text = "OS Info: ";
  if (version.platformId == 2 && version.major <= 4) text += "WinNT Kernel;";
  char numbers[64];
  // Only the low 16 bits of the build are printed: 0x04000565 comes out as 1381.
  std::snprintf(numbers, sizeof numbers, "%u.%u;%u;", version.major, version.minor, version.build & 0xFFFFu);
  return text + numbers;
}

std::string VersionStringName(const VersionResource& resource, const char* name) {
  if (resource.translations.empty()) return {};
  char block[64];
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", resource.translations.front().first,
                resource.translations.front().second);
  return block + std::string(name);
}

namespace {
bool VersionString(const VersionResource& resource, const char* name, std::u16string* text) {
  const std::string block = VersionStringName(resource, name);
  // A string that is present but empty counts as missing, as does a resource without translations.
  return !block.empty() && VersionQueryString(resource, block, text) && !text->empty();
}
}  // namespace

std::u16string FileDescription(const VersionResource& resource) {
  std::u16string text;
  return VersionString(resource, "FileDescription", &text) ? text : std::u16string();
}

std::u16string ApplicationInfoText(const VersionResource& resource) {
  std::u16string description, product, version;
  if (!VersionString(resource, "FileDescription", &description) || !VersionString(resource, "ProductName", &product) ||
      !VersionString(resource, "ProductVersion", &version))
    return u"Application Info: Application Context not Available";
  return u"Application Info: " + description + u";" + product + u";" + version + u";";
}

std::u16string FileNameOfPath(const std::u16string& path) {
  const size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

std::vector<uint8_t> TextPayload(const std::u16string& text) {
  std::string narrow;
  if (WideToMultiByte(text, narrow) == 0) {
    // Drops whatever the failed conversion may have left, so the ASCII part starts from an empty
    // text.
    narrow.clear();
    for (char16_t c : text)
      if (c < 128) narrow.push_back(static_cast<char>(c));
  }
  std::vector<uint8_t> payload(narrow.begin(), narrow.end());
  payload.push_back(0);
  return payload;
}

std::array<uint8_t, 12> BracketPayload(uint32_t first, uint32_t second, uint32_t third) {
  std::array<uint8_t, 12> payload{};
  const uint32_t words[3] = {first, second, third};
  for (size_t i = 0; i < 12; ++i) payload[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  return payload;
}

}  // namespace JobInfo
