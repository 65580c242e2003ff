// What every option rule shares: reading and writing the document settings
// by id, publishing UI states and hints in the device-settings group, the
// message boxes of "Incompatible Options", and the paper classes the rules
// name (Letter, Legal, A4, the large sizes, envelopes).
//
// Paper classes are the product's own paper keys. A model that numbers its
// papers by Windows paper code instead (its paper mapping maps every paper to
// the code equal to its key) is classified by those codes; custom sizes are
// first taken to the standard paper of the same name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "winnt40/feature.h"

class GUISession;

// Ids the rules read and write.
namespace RuleIds {
inline constexpr int32_t kManualDuplex = 245, kOutputBin = 248, kDuplex = 253, kRenderMode = 255,
                         kFirstSource = 258, kPaperSize = 260, kFirstType = 261, kOtherType = 262,
                         kOtherSource = 263, kDiffFirstPage = 264, kPagesPerSheet = 266, kScale = 269,
                         kFitToOther = 270, kOtherSize = 272, kDefaultTray = 274, kEnvelopeFeeder = 275,
                         kPatternScaling = 277, kStaple = 278, kBooklet = 279, kRetention = 287, kBookletAux = 288,
                         kTrueTypeBitmaps = 293, kGrayscale = 296, kDuplexUnit = 308, kConfigStatus = 313,
                         kOptionalSources = 315, kDefaultOptionalTray = 318, kWatermarkName = 383,
                         kRetentionAvailable = 441, kFormToTray = 510, kRetentionNeedsDisk = 519, kHardDisk = 239,
                         kTextAsBlack = 585, kBackCover = 920, kBackSource = 921, kMemory = 925,
                         kConfiguration = 927, kBackType = 973, kPerUserWatermarks = 1126, kUseSourceTypes = 197,
                         kRuleOption579 = 579, kRuleOption703 = 703, kRuleCapability611 = 611;
// The paper tab's paper set: 0 first (or all) pages, 1 other pages, 2 back cover.
inline constexpr int32_t kPaperTab = 0x40000054;
inline constexpr int16_t kTrayOne = 6, kAnyTray = 19;
inline constexpr uint16_t kCaption = 5100, kNoHint = 11902;
}  // namespace RuleIds

// Product paper keys the rules name.
namespace RulePaper {
inline constexpr int16_t kLetter = 1, kLegal = 6, k11x17 = 21, kA3 = 22, kA4 = 23, kB4 = 39, kB5 = 40, k8K = 44;
}  // namespace RulePaper

class GOptionRule : public GConstraint {
 public:
  using GConstraint::GConstraint;

 protected:
  int16_t Doc(int32_t id);
  std::string DocText(int32_t id);
  int32_t Has(int32_t id);
  void Set(int32_t id, int16_t value);
  void SetText(int32_t id, const std::string& text);
  int16_t Defaults(int32_t id);
  // A UI state or hint text of the device-settings group.
  int16_t Ui(int32_t id);
  int32_t HasUi(int32_t id);
  void SetUi(int32_t id, int16_t value);
  // Raises the hint state to 1 and writes the message into the hint text.
  void Hint(int32_t state, int32_t text, int16_t message);
  // The user changed the id in the current change set.
  int32_t Pending(int32_t id);
  static bool Changed(const std::vector<int32_t>& changed, std::initializer_list<int32_t> ids);
  // Message boxes under "Incompatible Options": OK only, or OK and Cancel (true for OK).
  void Inform(uint16_t message);
  bool Ask(uint16_t message);
  // The user's change set is taken back.
  void Revert();
};

// The product paper key of a model paper key (see the note at the top).
int16_t ProductPaperKey(GUISession* session, int32_t key);
// The model paper key of a product paper key; the key itself when the model
// has no paper for it.
int16_t ModelPaperKey(GUISession* session, int16_t productKey);
// Whether the paper is an envelope.
bool IsEnvelopeKey(GUISession* session, int32_t key);
// The locale's paper (Letter or A4) as a model key.
int16_t LocalePaperKey(GUISession* session);
// Whether the size lies outside the printer's custom size range (its
// minimum and maximum media) at the job's orientation and resolution.
bool IsOutsideCustomRange(GUISession* session, int16_t key);

// Builds the rules that follow all tabs and adds them to the session; the
// rule of the Finishing page was added with that page.
void AddSheetRules(GUISession* session, int32_t generatorClass);
