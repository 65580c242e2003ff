// Attribute ids and settings lookups shared by the PJL writer's source files.
//
// Lookups search a group's tree depth first and treat a node of another kind
// as absent, so a damaged or unexpected tree never becomes a wrong line. A
// change to a setting is made on the job's own copy: the part of the tree
// that holds the setting is copied first, so groups shared with commands,
// settings or the model keep their values.
#pragma once

#include <cstdint>
#include <string>

class MPersistentComponent;
class GState;

namespace pjl {

// Job settings (group 246 of the working settings).
inline constexpr int32_t kUserName = 975;
inline constexpr int32_t kDomainName = 999;
inline constexpr int32_t kComputerName = 1000;
inline constexpr int32_t kOsInformation = 1007;
inline constexpr int32_t kApplicationInformation = 1008;
inline constexpr int32_t kHostFileName = 1022;
inline constexpr int32_t kJobIdentifier = 1131;
inline constexpr int32_t kModelDescription = 956;
inline constexpr int32_t kUsageWanted = 1021;
inline constexpr int32_t kDmInfoWanted = 1121;
inline constexpr int32_t kDatedTemplate = 596;
inline constexpr int32_t kRetentionMode = 287;
inline constexpr int32_t kPrivateStore = 290;
inline constexpr int32_t kUserWithoutRetention = 1119;
inline constexpr int32_t kNamesInUtf8 = 1027;
inline constexpr int32_t kUserNameSource = 1034;
inline constexpr int32_t kAlternateUserName = 440;
inline constexpr int32_t kRetentionJobName = 282;
inline constexpr int32_t kJobTextOverride = 1035;
inline constexpr int32_t kHoldPin = 284;
inline constexpr int32_t kPjlEnabled = 579;
inline constexpr int32_t kDisplayText = 800;
inline constexpr int32_t kOperatorMessage = 801;
inline constexpr int32_t kPrinterCopies = 1123;
inline constexpr int32_t kCopies = 247;
inline constexpr int32_t kRawPjl = 240;
inline constexpr int32_t kResolutionEnhancement = 250;
inline constexpr int32_t kManualDuplexMark = 1010;
inline constexpr int32_t kDuplex = 253;
inline constexpr int32_t kBackSide = 1128;
inline constexpr int32_t kPrintQuality = 901;
inline constexpr int32_t kCleaning = 703;
inline constexpr int32_t kTonerSaving = 252;
inline constexpr int32_t kTurboMode = 1009;
inline constexpr int32_t kPlanes = 1030;
inline constexpr int32_t kPrintAsGray = 296;
inline constexpr int32_t kGrayKind = 410;
inline constexpr int32_t kOutputBin = 248;
inline constexpr int32_t kFinisherMode = 1127;
inline constexpr int32_t kPageProtection = 251;
inline constexpr int32_t kCurrentMedia = 259;
inline constexpr int32_t kTrayTemperature = 907;
inline constexpr int32_t kTemperatureNamesKey = 931;
inline constexpr int32_t kResolution = 249;
inline constexpr int32_t kResolutionX = 323;
inline constexpr int32_t kResolutionDepth = 325;
inline constexpr int32_t kDepthFlags = 955;
inline constexpr int32_t kEdgeToEdge = 442;
inline constexpr int32_t kUserLines = 985;
inline constexpr int32_t kLanguageName = 373;
inline constexpr int32_t kBookletMaker = 982;
inline constexpr int32_t kStapler = 278;
inline constexpr int32_t kStapleOption = 289;
inline constexpr int32_t kBinder = 612;
inline constexpr int32_t kExtraDryTime = 1133;
inline constexpr int32_t kScale = 269;
inline constexpr int32_t kFitToSize = 270;
inline constexpr int32_t kPagesPerSheet = 266;
inline constexpr int32_t kBooklet = 279;

// The writer's configuration and the device configuration.
inline constexpr int32_t kPaperNames = 192;
inline constexpr int32_t kTemperatureValues = 906;
inline constexpr int32_t kTemperatureNames = 930;
inline constexpr int32_t kResolutionPairs = 206;
inline constexpr int32_t kNoClosingExit = 1006;
inline constexpr int32_t kBinPool = 90;
inline constexpr int32_t kPjlBinMap = 93;
inline constexpr int32_t kDuplexUnit = 204;
inline constexpr int32_t kManualDuplexAllowed = 245;
inline constexpr int32_t kNoManualDuplexPapers = 188;

// The first node with the id under `tree`, or null.
MPersistentComponent* Find(MPersistentComponent* tree, int32_t id);
// The 16-bit value of a value or range attribute with the id.
bool Value(MPersistentComponent* tree, int32_t id, int16_t* value);
// Whether a value or range attribute with the id exists and equals `value`.
bool ValueIs(MPersistentComponent* tree, int32_t id, int16_t value);
// The text of a string attribute with the id.
bool Text(MPersistentComponent* tree, int32_t id, std::string* text);
// Sets the value attribute with the id on the group's own copy (see above);
// adds one to the group when there is none.
void SetJobValue(GState* group, int32_t id, int16_t value);
// The text that an association list maps a number to: keys may be value
// attributes or boxed numbers, values string attributes.
bool MappedText(MPersistentComponent* list, int32_t key, std::string* text);

// Decimal and "%02x" lower-case hexadecimal.
std::string Decimal(int64_t value);
std::string Hex2(uint32_t value);

}  // namespace pjl
