// Attribute ids that the document events, the watermark overlay and the
// property sheets read.
#pragma once

#include <cstdint>

namespace EventIds {
// Job settings.
inline constexpr int32_t PrintingGroup = 362;   // job information for the PJL writer
// Lookups go by the number and not by the name, so changing a value makes the readers look for a
// different attribute.
inline constexpr int32_t PrintingGroup2 = 364;  // watermark selection, copies, sheet page
// Holds the watermarks themselves, while the choice among them is kept under 364.
inline constexpr int32_t StorageGroup = 366;    // watermark list
inline constexpr int32_t NupGroup = 329;
inline constexpr int32_t NupPages = 266;
inline constexpr int32_t Duplex = 253;
inline constexpr int32_t ManualDuplex = 245;
inline constexpr int32_t ManualDuplexNotice = 1010;
inline constexpr int32_t BookletPrinting = 279;
inline constexpr int32_t FormName = 261;
inline constexpr int32_t StraightPaperPath = 905;
inline constexpr int32_t FitToOtherSize = 270;
inline constexpr int32_t PaperSizeKey = 260;
inline constexpr int32_t TargetPaperSize = 272;
inline constexpr int32_t DuplexUnit = 308;
inline constexpr int32_t JobRetentionMode = 287;
// A job setting, unlike its neighbour 1026 (UserNameCmap), which is looked up in the device
// configuration; the two cannot be swapped.
inline constexpr int32_t UserNameCmapRule = 1027;
inline constexpr int32_t JobNameText = 1031;
inline constexpr int32_t NoticeUserChoice = 1034;
inline constexpr int32_t JobNameKnown = 1035;
inline constexpr int32_t NoticeUserName = 1036;
inline constexpr int32_t ShowJobName = 1033;
inline constexpr int32_t GreyWatermarkDefault = 924;
inline constexpr int32_t StartPageTitle = 1118;
inline constexpr int32_t AgentStatus = 313;
// Device configuration.
inline constexpr int32_t UserNameCmap = 1026;
inline constexpr int32_t DuplexPapers = 188;
inline constexpr int32_t NonDuplexForms = 1132;
// Watermark selection (in 364) and list entries (in 366 > 378).
inline constexpr int32_t CurrentWatermark = 379;
inline constexpr int32_t WatermarkDisabled = 381;
inline constexpr int32_t WatermarkFirstPageOnly = 382;
inline constexpr int32_t WatermarkSelectedName = 383;
inline constexpr int32_t WatermarkGrey = 585;
// The path to a watermark runs from group 366 through this list to an entry, and the Wm ids below
// are read within that entry.
inline constexpr int32_t WatermarkList = 378;
inline constexpr int32_t WatermarkEntry = 380;
// The numbering has gaps (391, 395, 401 and 402 have no constant here), so an id cannot be found
// by counting on from WmName. Wm389, Wm396 and Wm397 are named by their number alone.
inline constexpr int32_t WmName = 384, WmText = 385, WmFace = 386, WmCharSet = 387, WmStyle = 388, Wm389 = 389,
                         WmPoints = 390, WmWidth = 392, WmAngleMode = 393, WmAngle = 394, Wm396 = 396, Wm397 = 397,
                         WmRed = 398, WmGreen = 399, WmBlue = 400, WmLevel = 403, WmIndex = 1112;
}  // namespace EventIds
