// Ids of the device model that the attribute id list does not carry: margin
// data of the device configuration, the colour tables of a page-description
// peripheral's configuration and the ids of the mass-storage font lists.
// They are part of the stored model and never change meaning.
#pragma once

#include <cstdint>

namespace DeviceModelId {

// Id of every media record built in code.
inline constexpr int32_t Media = 190;

// Margin pool of the device configuration (one record of four rectangles in
// micrometres), and the fallback margin group with its four values in
// 1/10000 inch.
inline constexpr int32_t MarginPool = 959;
inline constexpr int32_t MarginGroup = 331;
inline constexpr int32_t MarginLeft = 332;
inline constexpr int32_t MarginTop = 333;
inline constexpr int32_t MarginRight = 334;
inline constexpr int32_t MarginBottom = 335;

// Colour tables: option number -> device code or device text.
inline constexpr int32_t HalftoneTable = 533;
inline constexpr int32_t ColorMapTable = 537;
inline constexpr int32_t NeutralGraysTable = 543;
inline constexpr int32_t EdgeControlTable = 545;
inline constexpr int32_t SRGBTable = 552;

// The Vermaro grid whose colour maps start one higher.
inline constexpr int32_t AlternateVermaroGrid = 227;

// Device font lists of the mass-storage slots.
inline constexpr int32_t RomAddOnFonts1 = 416;
inline constexpr int32_t RomAddOnFonts2 = 417;
inline constexpr int32_t FlashFonts1 = 418;
inline constexpr int32_t FlashFonts2 = 419;
inline constexpr int32_t DiskFonts1 = 420;
inline constexpr int32_t DiskFonts2 = 421;
inline constexpr int32_t DimmFonts1 = 422;
inline constexpr int32_t DimmFonts2 = 423;
inline constexpr int32_t DimmFonts3 = 428;
inline constexpr int32_t DimmFonts4 = 429;

}  // namespace DeviceModelId
