// What the system says about itself: the version answer that the OS-version
// detection classifies. The stand-in system is an NT family system, version
// 5.0, build 2195; its product type is a registry value like any other.
#pragma once

#include <cstdint>
#include <string>

struct SystemVersionAnswer {
  uint32_t platformId = 0;  // 0 Win32s, 1 Windows 9x, 2 NT
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};

// False when the system cannot answer.
bool SystemGetVersion(SystemVersionAnswer* answer);

// A new random (version 4) UUID in its text form, lower case
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"; false when no randomness is had.
bool SystemNewUuid(std::string* text);

// The system's default language id (a Windows LANGID): from the process
// environment's locale (LC_ALL, else LANG): Chinese 0x0804, Japanese 0x0411,
// Korean 0x0412, anything else US English 0x0409.
uint16_t SystemDefaultLanguage();
