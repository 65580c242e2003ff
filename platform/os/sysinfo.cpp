/*
 * Answers independent questions about the system: a fixed version, a UUID made from /dev/urandom
 * bytes, and a language id chosen from locale variables.
 */
#include "platform/os/sysinfo.h"

#include <cstdio>
#include <cstdlib>

bool SystemGetVersion(SystemVersionAnswer* answer) {
  *answer = SystemVersionAnswer{2, 5, 0, 2195};
  return true;
}

bool SystemNewUuid(std::string* text) {
  uint8_t bytes[16];
  FILE* source = std::fopen("/dev/urandom", "rb");
  if (source == nullptr) return false;
  const bool ok = std::fread(bytes, 1, sizeof bytes, source) == sizeof bytes;
  std::fclose(source);
  if (!ok) return false;
  // The high nibble becomes the version, 4: 0xA7 turns into 0x47.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become binary 10, the variant: 0xFF turns into 0xBF.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  text->clear();
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text->push_back('-');
    text->push_back(kHex[bytes[i] >> 4]);
    text->push_back(kHex[bytes[i] & 0x0F]);
  }
  return true;
}

uint16_t SystemDefaultLanguage() {
  const char* locale = std::getenv("LC_ALL");
  // An empty LC_ALL counts as unset.
  if (locale == nullptr || *locale == '\0') locale = std::getenv("LANG");
  const std::string name = locale != nullptr ? locale : "";
  // Two letters decide: "ja_JP.UTF-8" gives "ja", and substr accepts an empty name.
  const std::string language = name.substr(0, 2);
  if (language == "zh") return 0x0804;
  if (language == "ja") return 0x0411;
  if (language == "ko") return 0x0412;
  return 0x0409;
}
