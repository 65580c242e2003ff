// What the system says about itself: the version answer that the OS-version
// detection classifies. The stand-in system is an NT family system, version
// 5.0, build 2195; its product type is a registry value like any other.
#pragma once

#include <cstdint>

struct SystemVersionAnswer {
  uint32_t platformId = 0;  // 0 Win32s, 1 Windows 9x, 2 NT
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};

// False when the system cannot answer.
bool SystemGetVersion(SystemVersionAnswer* answer);
