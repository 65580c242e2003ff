// The private escapes between the interface library (in the printing
// application's process) and the graphics library: codes and the two fixed
// words their binary payloads carry. Both libraries compile these numbers;
// changing one breaks every installed pair.
//
// Text payloads are narrow strings in the current code page with their NUL;
// the binary ones are three little-endian DWORDs.
#pragma once

#include <cstdint>

namespace JobEscape {
inline constexpr uint32_t kJobName = 0x303EB8E7;  // application description; as a query, the job name
inline constexpr uint32_t kPortName = 0x303EB8E8;
inline constexpr uint32_t kApplicationInfo = 0x303EB8E9;
inline constexpr uint32_t kDomain = 0x303EB8EB;
inline constexpr uint32_t kComputerName = 0x303EB8EC;
inline constexpr uint32_t kWatermark = 0x303EB8ED;
inline constexpr uint32_t kManualDuplex = 0x303EB8EE;
inline constexpr uint32_t kUserName = 0x303EB8EF;
inline constexpr uint32_t kOsInfo = 0x303EB8F0;
inline constexpr uint32_t kJobId = 0x303EB8F1;
inline constexpr uint32_t kHostFileName = 0x303EB8F9;

// First DWORD of a watermark bracket ("WMRK") and of the manual-duplex notice ("MDPX").
inline constexpr uint32_t kWatermarkMarker = 0x4B524D57;
inline constexpr uint32_t kDuplexTag = 0x5850444D;
inline constexpr uint32_t kBracketSize = 12;
inline constexpr uint32_t kJobNameAnswerSize = 512;
}  // namespace JobEscape
