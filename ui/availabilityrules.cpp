/*
 * Works out from the current settings and the printer's capabilities which options conflict, and
 * records the outcome as UI states and message ids. Typically a rule's Apply reads settings with
 * Doc, takes the first conflict in an if chain and publishes its message; several rules also write
 * a losing setting back through Set. Most single-hint rules only raise hints in Apply, so Reset
 * has to run first or an outdated hint stays up. Rules also meet through shared values: the
 * watermark rule reads the state that the permission rule publishes, and the raster rule leaves a
 * conflict to be explained on a following pass.
 */
#include "ui/availabilityrules.h"

#include "core/capabilities.h"
#include "settings/valueattribute.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/dialog.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"
#include "settings/attrids.h"

namespace R = RuleIds;
namespace RP = RulePaper;

namespace {

// UI states and hints of these rules.
namespace RS {
// A Hint id holds a state and the matching Text id holds the message that explains it; Hint()
// takes the two together. Not every id pairs up: kOutputBin and kTypeList are raised as bare
// states, and the two retention hints share kRetentionText.
inline constexpr int32_t kPagesHint = 0x40000028, kPagesText = 0x40000029, kBookletHint = 0x4000002E,
                         kBookletText = 0x4000002F, kScaleHint = 0x4000002B, kScaleText = 0x4000002C,
                         kFitHint = 0x40000031, kFitText = 0x40000032, kTrueTypeHint = 0x4000004C,
                         kTrueTypeText = 0x4000004D, kBackCoverHint = 0x400000A9, kBackCoverText = 0x400000AA,
                         kWatermarkHint = 0x400000E2, kWatermarkText = 0x400000E3, kTypesHint = 0x400000D4,
                         kTypesText = 0x400000D5, kOptionHint = 0x40000022, kOptionText = 0x40000023,
                         kCustomHint = 0x40000049, kCustomText = 0x4000004A, kQuickSetHint = 0x400000DE,
                         kQuickSetText = 0x400000DF, kPageRasterHint = 0x400000E8, kPageRasterText = 0x400000E9,
                         kGraphicsRasterHint = 0x400000EB, kGraphicsRasterText = 0x400000EC,
                         kTextBlackHint = 0x400000EE, kTextBlackText = 0x400000EF, kOutputBin = 0x4000003A,
                         kOutputBinHint = 0x400000D1, kOutputBinText = 0x400000D2, kOutputBinText2 = 0x4000003B,
                         kOutputBinText3 = 0x400000A0, kGrayHint = 0x400000BC, kGrayText = 0x400000BD,
                         kSourceHint = 0x400000CD, kSourceText = 0x400000CE, kTypeList = 0x400000CF,
                         kTypeHint = 0x40000097, kTypeText = 0x40000098, kDuplexHint = 0x4000001C,
                         kDuplexText = 0x4000001D, kStatusText = 0x4000003E, kStatusHint = 0x4000003D,
                         kLinkHint = 0x40000040, kLinkText = 0x40000041, kRetentionHint = 0x40000091,
                         kRetentionDiskHint = 0x400000A6, kRetentionText = 0x40000092;
}  // namespace RS

namespace M {
// Values stored under the Text ids above. None may be 0, because the Apply methods use 0 for "no
// conflict" and the Reset methods write 0 to clear a text.
inline constexpr uint16_t kScaleNot100 = 5108, kPagesNot1 = 5109, kTrueType = 5110,
                          kBookletOn = 5115, kBookletSize = 5116, kStaple = 5117, kOtherSize = 5135,
                          kUpdated = 5136, kPermission = 5137, kNoBidi = 5144, kPageRaster = 5153, kOption = 5154,
                          kRetention = 5160, kBackCover = 5165, kWatermark = 5166, kFormToTray = 5167,
                          kLocked = 5200, kLockedBin = 5206, kBackCoverBooklet = 7418, kAlwaysOther = 11013,
                          kTextBlack = 14120, kEffects = 14121, kRasterPages = 14122, kRasterPage = 14123,
                          kRasterScale = 14124;
}  // namespace M

// Finishing page controls that follow manual duplexing.
namespace F {
// kFlipUp is the fixed anchor: MoveBookletControls measures its top and places the other three
// controls below it.
inline constexpr int32_t kFlipUp = 3012, kBookletLabel = 3024, kBookletList = 3025, kBookletHint = 3026;
}  // namespace F

// Compares the product's paper key, not the raw size number, so every size that ProductPaperKey
// maps to one of these four keys counts as large.
bool IsLargePaper(GUISession* session, int16_t size) {
  const int16_t key = ProductPaperKey(session, size);
  return key == RP::k11x17 || key == RP::kA3 || key == RP::kB4 || key == RP::k8K;
}

// A size outside these three keys makes GBookletConstraint turn the booklet off.
bool IsBookletPaper(GUISession* session, int16_t size) {
  const int16_t key = ProductPaperKey(session, size);
  return key == RP::kLetter || key == RP::kLegal || key == RP::kA4;
}

}  // namespace

// A missing record, a missing set or a node of another type gives 0, just like a clear bit, so
// callers cannot tell "not known" from "not supported".
int32_t HasCapability135(GUISession* session) {
  MPersistentComponent* record = session->CapabilityRecord();
  MPersistentComponent* set = record != nullptr ? record->FindById(112) : nullptr;
  auto* bits = set != nullptr ? dynamic_cast<GCapabilities*>(set->FindById(135)) : nullptr;
  return bits != nullptr ? bits->TestBit(0) : 0;
}

// Clears both halves of the pair. Rules whose Apply only publishes depend on this to drop a hint
// once its conflict has gone.
void GSingleHintRule::Reset() {
  SetUi(text_, 0);
  ClearDeviceSetting(state_);
}

// ---- pages per sheet ----

GPagesPerSheetConstraint::GPagesPerSheetConstraint(GUISession* session, GDialog* finishingPage)
    : GSingleHintRule(session, RS::kPagesHint, RS::kPagesText), page_(finishingPage) {}

// Reports a conflict but leaves the pages setting alone. The order of the tests picks the message:
// with scale 80 and booklet on, only 5108 is published.
void GPagesPerSheetConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  const int16_t size = Doc(R::kPaperSize);
  // Large paper counts as a conflict even at scale 100 and shares the scale message.
  if (Doc(R::kScale) != 100 || IsLargePaper(session_, size))
    Publish(M::kScaleNot100);
  else if (Doc(R::kBooklet) != 0)
    Publish(M::kBookletOn);
  else if (Doc(R::kFitToOther) == 1)
    Publish(M::kOtherSize);
  // Kept outside the chain so that the layout follows the manual duplex setting whether or not a
  // hint was published.
  MoveBookletControls();
}

void GPagesPerSheetConstraint::MoveBookletControls() {
  // The rule also runs when there is no Finishing page or its window does not exist; the settings
  // part above still applies then.
  const WindowHandle page = page_ != nullptr ? page_->Hwnd() : 0;
  if (page == 0 || !IsWindow(page)) return;
  auto top = [&](int32_t id) {
    Rect rect;
    return GetWindowRect(GetDlgItem(page, id), &rect) ? rect.top : 0;
  };
  // Turns a height in dialog units into pixels, which depend on the dialog font. With a base
  // height of 16 pixels, 15 units become 30 and 27 become 54.
  auto units = [&](int32_t dialogUnits) {
    Rect rect{0, 0, 0, dialogUnits};
    MapDialogRect(page, &rect);
    return rect.bottom;
  };
  // Moves a control vertically and keeps its size. A control missing from the page is skipped, and
  // the final 0 asks for no immediate repaint.
  auto moveTo = [&](int32_t id, int32_t y) {
    const WindowHandle control = GetDlgItem(page, id);
    Rect rect;
    if (control == 0 || !GetWindowRect(control, &rect)) return;
    MoveWindow(control, rect.left, y, rect.Width(), rect.Height(), 0);
  };
  // Manual duplex needs 12 more units between the anchor and the label. The position is always
  // computed from the anchor, not from the label's present place, so repeated passes do not add
  // up.
  const int32_t labelTop = top(F::kFlipUp) + units(Doc(R::kManualDuplex) != 0 ? 27 : 15);
  moveTo(F::kBookletLabel, labelTop);
  moveTo(F::kBookletList, labelTop + units(10));
  moveTo(F::kBookletHint, labelTop + units(10));
}

// ---- booklet ----

GBookletConstraint::GBookletConstraint(GUISession* session)
    : GSingleHintRule(session, RS::kBookletHint, RS::kBookletText) {}

// Does nothing when the booklet is already off, so a duplex value the user chose without a booklet
// survives repeated passes. When the booklet is on, two-sided printing stays on but its value
// becomes 2; a duplex value of 0 stays 0.
void GBookletConstraint::TakeBookletAway() {
  if (Doc(R::kBooklet) == 0) return;
  Set(R::kBooklet, 0);
  if (Doc(R::kDuplex) != 0) Set(R::kDuplex, 2);
}

void GBookletConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  // With neither a duplex unit nor manual duplex a booklet is impossible. The state goes to 2 and
  // no message is published, and the early return leaves kBookletAux untouched.
  if (Doc(R::kDuplexUnit) == 0 && Doc(R::kManualDuplex) == 0) {
    RaiseDeviceSetting(state_, 2);
    TakeBookletAway();
    return;
  }
  int16_t message = 0;
  const int16_t cover = Doc(R::kBackCover);
  // The first match wins, so the order decides which reason the user reads: with stapling on and 2
  // pages per sheet, only 5117 appears. The paper size is looked at only after the settings above
  // it have passed, and the back cover comes last.
  if (Doc(R::kDuplex) == 0)
    message = R::kNoHint;
  else if (Doc(R::kScale) != 100)
    message = M::kScaleNot100;
  else if (Doc(R::kStaple) == 1)
    message = M::kStaple;
  else if (Doc(R::kPagesPerSheet) != 1)
    message = M::kPagesNot1;
  else if (Doc(R::kFitToOther) == 1)
    message = M::kOtherSize;
  else if (!IsBookletPaper(session_, Doc(R::kPaperSize)))
    message = M::kBookletSize;
  else if (cover == 1 || cover == 2)
    message = M::kBackCoverBooklet;
  // Any reason both publishes the hint and switches the booklet off. Without one the state is
  // cleared here, so this rule can lower its own state without Reset.
  if (message != 0) {
    Publish(message);
    TakeBookletAway();
  } else {
    ClearDeviceSetting(state_);
  }
  // Reached with and without a conflict; only the missing duplex case returns before it.
  Set(R::kBookletAux, 0);
}

// ---- scale and fit ----

GScaleConstraint::GScaleConstraint(GUISession* session) : GSingleHintRule(session, RS::kScaleHint, RS::kScaleText) {}

// The counterpart of the pages rule: each reports the other's setting, and neither changes a
// value. With 4 pages per sheet and booklet on, 5109 is published because pages are tested first.
void GScaleConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  if (Doc(R::kPagesPerSheet) != 1)
    Publish(M::kPagesNot1);
  else if (Doc(R::kBooklet) != 0)
    Publish(M::kBookletOn);
  else if (Doc(R::kFitToOther) == 1)
    Publish(M::kOtherSize);
}

GFitToPageConstraint::GFitToPageConstraint(GUISession* session)
    : GSingleHintRule(session, RS::kFitHint, RS::kFitText) {}

void GFitToPageConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  // TrueType as bitmaps blocks fitting only when bit 0 of set 135 is clear. The custom range test
  // comes last, so its message shows only when no other setting is in the way.
  if (Doc(R::kPagesPerSheet) != 1)
    Publish(M::kPagesNot1);
  else if (Doc(R::kTrueTypeBitmaps) != 0 && HasCapability135(session_) == 0)
    Publish(M::kTrueType);
  else if (Doc(R::kBooklet) != 0)
    Publish(M::kBookletOn);
  else if (Doc(R::kScale) != 100)
    Publish(M::kScaleNot100);
  else if (IsOutsideCustomRange(session_, Doc(R::kPaperSize)))
    Publish(M::kAlwaysOther);
}

// ---- TrueType as bitmaps ----

GTrueTypeBitmapConstraint::GTrueTypeBitmapConstraint(GUISession* session)
    : GSingleHintRule(session, RS::kTrueTypeHint, RS::kTrueTypeText) {}

void GTrueTypeBitmapConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  int16_t message = 0;
  // The capability bit selects between two separate sets of conflicts. With it set, only rendering
  // mode 3 matters, and scale, pages, fit and booklet are not looked at; with it clear, those four
  // are tested and the mode is ignored.
  if (HasCapability135(session_) != 0) {
    if (Doc(R::kRenderMode) == 3) message = M::kPageRaster;
  } else if (Doc(R::kScale) != 100) {
    message = M::kScaleNot100;
  } else if (Doc(R::kPagesPerSheet) != 1) {
    message = M::kPagesNot1;
  } else if (Doc(R::kFitToOther) == 1) {
    message = M::kOtherSize;
  } else if (Doc(R::kBooklet) != 0) {
    message = M::kBookletOn;
  }
  // Leaving here keeps the user's choice; past this point the option is forced to 0 along with the
  // hint.
  if (message == 0) return;
  Publish(message);
  // The live setting the hint tells the user about, not the custom bundle's copy.
  Set(R::kTrueTypeBitmaps, 0);
}

// ---- smaller hints ----

GBackCoverBookletConstraint::GBackCoverBookletConstraint(GUISession* session)
    : GSingleHintRule(session, RS::kBackCoverHint, RS::kBackCoverText) {}

void GBackCoverBookletConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  // Needs both the UI value 2 for the paper tab and an active booklet. The back cover setting
  // itself is not changed.
  if (Ui(R::kPaperTab) == 2 && Doc(R::kBooklet) != 0) Publish(M::kBackCover);
}

GWatermarkPermissionConstraint::GWatermarkPermissionConstraint(GUISession* session)
    : GSingleHintRule(session, RS::kWatermarkHint, RS::kWatermarkText) {}

void GWatermarkPermissionConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  // kCustomHint is the state GPermissionConstraint raises, so the result depends on what that rule
  // last left there. HasUi is asked first so that a state that was never set does not count as a
  // lock, even when TestFlag8 is on.
  if (Doc(R::kPerUserWatermarks) == 0 && HasUi(RS::kCustomHint) != 0 &&
      (Ui(RS::kCustomHint) != 0 || session_->TestFlag8() != 0))
    Publish(M::kWatermark);
}

GFormToTrayTypesConstraint::GFormToTrayTypesConstraint(GUISession* session)
    : GSingleHintRule(session, RS::kTypesHint, RS::kTypesText) {}

void GFormToTrayTypesConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  // Only the default form-to-tray database allows source types; otherwise the option is switched
  // off and explained.
  if (IsFormTrayDatabaseDefault(session_) != 0) return;
  Publish(M::kFormToTray);
  Set(R::kUseSourceTypes, 0);
}

GOption703Constraint::GOption703Constraint(GUISession* session)
    : GSingleHintRule(session, RS::kOptionHint, RS::kOptionText) {
  session->CapabilityAccessor().GetInt(R::kRuleCapability611, &capability_);
}

void GOption703Constraint::Apply(const std::vector<int32_t>&, int32_t) {
  // The option is forced to 0 only when the capability is present and option 579 is off. The other
  // branch clears just the text; the state waits for Reset.
  if (capability_ != 0 && Doc(R::kRuleOption579) == 0) {
    Publish(M::kOption);
    Set(R::kRuleOption703, 0);
  } else {
    SetUi(text_, 0);
  }
}

// ---- permissions ----

void GPermissionConstraint::Reset() {
  ClearDeviceSetting(RS::kCustomHint);
  ClearDeviceSetting(RS::kCustomText);
}

// The two hints follow different flags, so one can be up without the other. Reset does not cover
// the quick set state, which makes the else branch below the place where this rule lowers it.
void GPermissionConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  if (session_->PermissionFlags() != 0)
    Hint(RS::kCustomHint, RS::kCustomText, M::kPermission);
  else
    ClearDeviceSetting(RS::kCustomHint);
  if (session_->EffectivePermissionFlags() != 0)
    Hint(RS::kQuickSetHint, RS::kQuickSetText, M::kPermission);
  else
    ClearDeviceSetting(RS::kQuickSetHint);
}

// ---- PCL 5e rendering mode ----

void GRasterModeConstraint::Reset() {
  for (int32_t text : {RS::kPageRasterText, RS::kGraphicsRasterText, RS::kTextBlackText}) SetUi(text, 0);
  for (int32_t state : {RS::kTextBlackHint, RS::kPageRasterHint, RS::kGraphicsRasterHint}) ClearDeviceSetting(state);
}

void GRasterModeConstraint::Apply(const std::vector<int32_t>& changed, int32_t full) {
  // A partial pass that touches none of these settings leaves the earlier states and texts as they
  // are.
  if (full == 0 && !Changed(changed, {R::kPagesPerSheet, R::kWatermarkName, R::kRenderMode, R::kScale,
                                      R::kPatternScaling, R::kTrueTypeBitmaps, R::kTextAsBlack}))
    return;
  const int16_t pages = Doc(R::kPagesPerSheet);
  const int16_t mode = Doc(R::kRenderMode);
  const int16_t black = Doc(R::kTextAsBlack);
  const bool watermark = !DocText(R::kWatermarkName).empty();
  const int16_t scale = Doc(R::kScale);
  const int16_t booklet = Doc(R::kBooklet);
  const int16_t other = Doc(R::kFitToOther);
  int16_t c = 0;
  int16_t b = 0;
  // Modes 2 and 3 are active raster choices that a conflict must undo. In other modes the same
  // conflicts only block the raster choices.
  if (mode == 2 || mode == 3) {
    if (pages != 1 || watermark || scale != 100 || booklet != 0 || other != 0) {
      // With mode 2 and 2 pages per sheet, this pass sets mode 0 and leaves c and b at 0, so no
      // text is written. The next pass takes the else branch, raises both raster hints and stores
      // 14122 in all three texts.
      Set(R::kRenderMode, 0);  // the next pass publishes why
    } else if (mode == 3) {
      // Mode 3 rules out text as black, so the setting is cleared and its control blocked.
      Set(R::kTextAsBlack, 0);
      RaiseDeviceSetting(RS::kTextBlackHint, 1);
      b = c = M::kRasterPage;
    } else if (black == 1) {
      // The reverse case: in mode 2, text as black blocks page raster but leaves graphics raster
      // available.
      RaiseDeviceSetting(RS::kPageRasterHint, 1);
      c = M::kTextBlack;
    }
  } else {
    int16_t message = 0;
    if (pages != 1)
      message = M::kRasterPages;
    else if (watermark)
      message = M::kEffects;
    else if (scale != 100)
      message = M::kRasterScale;
    else if (booklet != 0)
      message = M::kBookletOn;
    else if (other != 0)
      message = M::kOtherSize;
    if (message != 0) {
      RaiseDeviceSetting(RS::kPageRasterHint, 1);
      RaiseDeviceSetting(RS::kGraphicsRasterHint, 1);
      b = c = message;
    } else if (black == 1) {
      RaiseDeviceSetting(RS::kPageRasterHint, 1);
      c = M::kTextBlack;
    }
  }
  // c serves two controls and b only graphics raster, so b stays 0 where text as black is the
  // reason. Zero means no text is written, not that an old one is cleared.
  if (c != 0) {
    SetUi(RS::kTextBlackText, c);
    SetUi(RS::kPageRasterText, c);
  }
  if (b != 0) SetUi(RS::kGraphicsRasterText, b);
}

// ---- administrator locks ----

void GAdminLockConstraint::Reset() {
  for (int32_t text : {RS::kGrayText, RS::kSourceText, RS::kTypeText, RS::kDuplexText, RS::kOutputBinText}) SetUi(text, 0);
  for (int32_t state : {RS::kGrayHint, RS::kSourceHint, RS::kTypeList, RS::kTypeHint, RS::kDuplexHint, RS::kOutputBinHint})
    ClearDeviceSetting(state);
}

void GAdminLockConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  // The value of each child is the id of a locked setting. Children of another type are skipped,
  // and ids without a case below have no effect here.
  ForEachChildOf(session_->DocumentAccessor().FindComposite(AttributeId::AdminLockedList),
                 [&](MPersistentComponent* child) {
                   auto* value = dynamic_cast<GValueAttribute*>(child);
                   if (value == nullptr) return true;
                   switch (value->GetValue()) {
                     // The case labels are setting ids from R, while the raised ids are UI states
                     // from RS; both namespaces have a kOutputBin, so the prefix matters.
                     case R::kOutputBin:
                       RaiseDeviceSetting(RS::kOutputBin, 1);
                       RaiseDeviceSetting(RS::kOutputBinHint, 1);
                       SetUi(RS::kOutputBinText, M::kLocked);
                       SetUi(RS::kOutputBinText2, M::kLockedBin);
                       SetUi(RS::kOutputBinText3, M::kLockedBin);
                       break;
                     case R::kDuplex:
                       Hint(RS::kDuplexHint, RS::kDuplexText, M::kLocked);
                       break;
                     case R::kFirstSource:
                       Hint(RS::kSourceHint, RS::kSourceText, M::kLocked);
                       break;
                     case R::kFirstType:
                       // The type list has a state of its own, raised in addition to the hint
                       // pair.
                       RaiseDeviceSetting(RS::kTypeList, 1);
                       Hint(RS::kTypeHint, RS::kTypeText, M::kLocked);
                       break;
                     case R::kGrayscale:
                       Hint(RS::kGrayHint, RS::kGrayText, M::kLocked);
                       break;
                     default:
                       break;
                   }
                   return true;
                 });
}

// ---- pairs no control reads ----

void GUpdateStatusConstraint::Reset() {
  SetUi(RS::kStatusText, 0);
  SetUi(RS::kLinkText, 0);
  ClearDeviceSetting(RS::kStatusHint);
  ClearDeviceSetting(RS::kLinkHint);
}

void GUpdateStatusConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  // Status 2 sets a text without raising a state, status 0 raises a full pair, and other values
  // publish nothing.
  const int16_t status = Doc(R::kConfigStatus);
  if (status == 2) SetUi(RS::kStatusText, M::kUpdated);
  if (status == 0) Hint(RS::kLinkHint, RS::kLinkText, M::kNoBidi);
}

void GJobRetentionMemoryConstraint::Reset() {
  ClearDeviceSetting(RS::kRetentionHint);
  ClearDeviceSetting(RS::kRetentionDiskHint);
}

void GJobRetentionMemoryConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  const int16_t memory = Doc(R::kMemory);
  const int16_t disk = Doc(R::kHardDisk);
  // Both conditions must hold: memory 96 without a disk, or memory 64 with one, still raises the
  // hint.
  if (memory >= 96 && disk == 1)
    ClearDeviceSetting(RS::kRetentionHint);
  else
    Hint(RS::kRetentionHint, RS::kRetentionText, M::kRetention);
  // Judged apart from the hint above. Memory 64 with disk 1 raises the first hint but clears this
  // one. Below 64, when the disk test does not match, neither branch runs and the state stays as
  // Reset left it.
  if (Defaults(R::kRetentionNeedsDisk) != 0 && disk == 0)
    Hint(RS::kRetentionDiskHint, RS::kRetentionText, M::kRetention);
  else if (memory >= 64)
    ClearDeviceSetting(RS::kRetentionDiskHint);
}
