// Attribute ids that only the interface library's host reads.
#pragma once

#include <cstdint>

namespace UiIds {
inline constexpr int32_t QueryDeviceAtInstall = 306;  // group 364
inline constexpr int32_t AgentStatus = 313;           // in device options (228)
inline constexpr int32_t HelpFile = 374;
inline constexpr int32_t FontListFile = 445;
inline constexpr int32_t AutoConfigEnabled = 1025;  // group 364
inline constexpr int32_t CompanionUpdate = 1100;
}  // namespace UiIds
