/*
 * Settles conflicts between paper type, size, source and two-sided printing, and keeps a few
 * dependent settings in step. The rules share no state of their own: each one reads the current
 * document settings, may ask or inform the user, writes the setting that gives way, and publishes
 * texts and levels for the dialog. Apply gets the ids that changed plus a flag for a full check,
 * and many steps run only when one of their own ids is among them. Reset clears what an earlier
 * pass published; for the form-to-tray rule it also decides whether Apply does anything at all.
 */
#include "ui/paperrules.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/resourcemap.h"
#include "settings/attrids.h"
#include "settings/formtray.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "ui/configstore.h"

namespace R = RuleIds;
namespace RP = RulePaper;

namespace {

// UI states and hints of these rules.
namespace PRS {
inline constexpr int32_t kDuplexHint = 0x4000001C, kDuplexText = 0x4000001D, kDuplexBox = 0x4000001F,
                         kFirstSourceList = 0x40000052, kOtherSourceList = 0x40000053, kBackSourceList = 0x4000009A,
                         kTypeHint = 0x40000097, kTypeText = 0x40000098, kSizeHint = 0x40000046,
                         kSizeText = 0x40000047;
}  // namespace PRS

// Messages.
namespace M {
inline constexpr uint16_t kTypeNoDuplex = 5101, kSizeNoDuplex = 5102, kTypeToTrayOne = 5103,
                          kSizeToTrayOne = 5104, kTrayRefusesType = 5105, kTrayRefusesSize = 5106,
                          kSizeHint = 5111, kTypeHint = 5112, kLocked = 5200, kSizeDuplexLocked = 5201,
                          kTypeDuplexLocked = 5202, kTrayTypeLocked = 5203, kTypeTrayLocked = 5204,
                          kSizeTrayLocked = 5205, kLinkLocked = 5209, kBackFirstLocked = 5210,
                          kBackOtherLocked = 5211, kOtherSize = 5301, kLinkedOther = 5161, kLinkedBackOther = 5162,
                          kLinkedBackFirst = 5164;
}  // namespace M

constexpr int16_t kUserConfigured = 14118;

// Compares whole names, case included, so "Heavy" does not match "Heavy Gloss". A type that a list
// should cover needs its own exact entry there.
bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

}  // namespace

// ---- media type display ids ----

int16_t MediaTypeDisplayId(const std::string& name) {
  // A name missing from this table, "Envelope" for instance, falls through to 11144. TypeDisplayId
  // relies on the listed ids staying at or below 11143 to tell them from custom names, so a new
  // entry must keep to that.
  static const std::array<std::pair<const char*, int16_t>, 16> kTypes = {{
      {"", 11101}, {"Plain", 11102}, {"Preprinted", 11103}, {"Letterhead", 11104}, {"Transparency", 11105},
      {"Prepunched", 11106}, {"Labels", 11107}, {"Bond", 11108}, {"Recycled", 11109}, {"Color", 11110},
      {"Card Stock", 11111}, {"Heavy", 11119}, {"Gloss", 11121}, {"Light", 11140}, {"Heavy Gloss", 11142},
      {"Gloss Film", 11143},
  }};
  for (const auto& [text, id] : kTypes)
    if (name == text) return id;
  return 11144;
}

// ---- print on both sides ----

void GDuplexMediaConstraint::Reset() {
  // These are the three ids that Apply publishes. They are cleared here because Apply raises the
  // box and hint only when it finds a reason and has no branch that lowers them again.
  SetUi(PRS::kDuplexText, 0);
  ClearDeviceSetting(PRS::kDuplexBox);
  ClearDeviceSetting(PRS::kDuplexHint);
}

// Conflicts are tested one after another, and the first that still stands after its message
// supplies the text. Even with two-sided printing off, a refusing type or size raises the box and
// the hint, so the tab shows the restriction before the user runs into it.
void GDuplexMediaConstraint::Apply(const std::vector<int32_t>& changed, int32_t full) {
  const int16_t manual = Doc(R::kManualDuplex);
  // With neither a duplex unit nor manual duplex there is nothing to reconcile, so the box and
  // hint go to level 2 and no question is asked. The conflicts below use level 1.
  if (Doc(R::kDuplexUnit) == 0 && manual == 0) {
    RaiseDeviceSetting(PRS::kDuplexBox, 2);
    RaiseDeviceSetting(PRS::kDuplexHint, 2);
    return;
  }
  // Manual duplex checks the size first, in the lenient form that refuses just envelopes. Without
  // it the type comes first and the size is then held to the strict list. With manual 0, type
  // "Labels" gives kTypeHint and the size is not looked at in this pass.
  int16_t text = 0;
  if (manual != 0 && SizeConflict(changed, false, manual))
    text = M::kSizeHint;
  else if (TypeConflict(changed, full, manual))
    text = M::kTypeHint;
  else if (manual == 0 && SizeConflict(changed, true, manual))
    text = M::kSizeHint;
  if (text != 0) {
    RaiseDeviceSetting(PRS::kDuplexBox, 1);
    RaiseDeviceSetting(PRS::kDuplexHint, 1);
  }
  // A locked duplex setting comes last so that its text replaces a conflict text chosen above.
  if (IsInList(R::kDuplex) != 0) {
    RaiseDeviceSetting(PRS::kDuplexBox, 1);
    RaiseDeviceSetting(PRS::kDuplexHint, 1);
    text = M::kLocked;
  }
  SetUi(PRS::kDuplexText, text);
}

// Manual duplex is tested before the unit, so its shorter list applies when both are present.
// "Heavy" shows the difference: accepted with manual duplex, refused with the unit alone.
bool GDuplexMediaConstraint::TypeDuplexes(const std::string& type, int16_t manual) {
  if (manual != 0) return !OneOf(type, {"Transparency", "Envelope", "Gloss Film", "Labels"});
  if (Doc(R::kDuplexUnit) != 0)
    return !OneOf(type, {"Transparency", "Envelope", "Card Stock", "Heavy", "Heavy Gloss", "Gloss Film", "Labels"});
  return true;
}

// The message needs a full check or a relevant change, and two-sided printing switched on; the
// returned conflict needs neither. The types are read afresh for the result because the message
// may have reverted one of them.
bool GDuplexMediaConstraint::TypeConflict(const std::vector<int32_t>& changed, int32_t full, int16_t manual) {
  auto anyRefused = [&] {
    return !TypeDuplexes(DocText(R::kFirstType), manual) || !TypeDuplexes(DocText(R::kOtherType), manual) ||
           !TypeDuplexes(DocText(R::kBackType), manual);
  };
  if (full != 0 || Changed(changed, {R::kDuplex, R::kFirstType, R::kOtherType, R::kBackType}))
    if (Doc(R::kDuplex) != 0 && anyRefused()) TypeMessage();
  return anyRefused();
}

// When duplex is locked it cannot be the setting that gives way, so the user is just informed and
// the change is taken back. Otherwise agreeing turns duplex off and keeps the type.
void GDuplexMediaConstraint::TypeMessage() {
  if (IsInList(R::kDuplex) != 0) {
    Inform(M::kTypeDuplexLocked);
    Revert();
    return;
  }
  if (Ask(M::kTypeNoDuplex))
    Set(R::kDuplex, 0);
  else
    Revert();
}

// With fit-to-other on, the sheet that has to pass through the printer is kOtherSize, so conflicts
// are judged by that size and not by the selected paper size.
int16_t GDuplexMediaConstraint::CurrentSize() {
  return Doc(R::kFitToOther) != 0 ? Doc(R::kOtherSize) : Doc(R::kPaperSize);
}

// Envelopes are refused in both modes. Strict mode also maps the size to its product key first and
// then accepts just Letter, Legal and A4.
bool GDuplexMediaConstraint::SizeDuplexes(int16_t size, bool strict) {
  if (IsEnvelopeKey(session_, size)) return false;
  if (!strict) return true;
  const int16_t key = ProductPaperKey(session_, size);
  return key == RP::kLetter || key == RP::kLegal || key == RP::kA4;
}

// Unlike the type check, this one can raise its message without a size change, since the list of
// changes is merely passed on. A conflict brought in by switching duplex on is therefore caught
// too.
bool GDuplexMediaConstraint::SizeConflict(const std::vector<int32_t>& changed, bool strict, int16_t) {
  if (Doc(R::kDuplex) != 0 && !SizeDuplexes(CurrentSize(), strict)) SizeMessage(changed, strict);
  return !SizeDuplexes(CurrentSize(), strict);
}

void GDuplexMediaConstraint::SizeMessage(const std::vector<int32_t>& changed, bool strict) {
  const bool sizeChanged = Changed(changed, {R::kPaperSize, R::kOtherSize});
  if (IsInList(R::kDuplex) != 0) {
    Inform(M::kSizeDuplexLocked);
    // If the size was not what changed, reverting would not address the size, so the paper falls
    // back to the locale's default. If it was, taking the change back is enough.
    if (!sizeChanged)
      Set(R::kPaperSize, LocalePaperKey(session_));
    else
      Revert();
    return;
  }
  if (Ask(M::kSizeNoDuplex)) {
    Set(R::kDuplex, 0);
    return;
  }
  // Cancel takes the user's change back; when that does not settle the
  // conflict (it was not the user's change), two-sided printing goes off.
  Revert();
  if (Doc(R::kDuplex) != 0 && !SizeDuplexes(CurrentSize(), strict)) Set(R::kDuplex, 0);
}

// ---- source versus type and size ----

void GSourceMediaConstraint::Reset() {
  ClearDeviceSetting(PRS::kFirstSourceList);
  ClearDeviceSetting(PRS::kOtherSourceList);
  ClearDeviceSetting(PRS::kBackSourceList);
}

// Collects a source code for each tray at any depth below an installed input device, walking the
// tree with an explicit stack. The result may hold duplicates and has no fixed order, which is
// fine for the membership test in Apply.
std::vector<int16_t> GSourceMediaConstraint::OfferedSources() {
  std::vector<int16_t> codes;
  ForEachChildOf(session_->CapabilityAccessor().FindComposite(AttributeId::BinPool), [&](MPersistentComponent* node) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(node);
    if (device == nullptr || device->IsInstalled() == 0 || device->GetKind() != GPaperHandlingDevice::kInputDevice)
      return true;
    std::vector<MPersistentComponent*> stack{device};
    while (!stack.empty()) {
      MPersistentComponent* current = stack.back();
      stack.pop_back();
      if (auto* tray = dynamic_cast<GTray*>(current)) codes.push_back(tray->GetSourceCode());
      ForEachChildOf(current, [&](MPersistentComponent* child) {
        stack.push_back(child);
        return true;
      });
    }
    return true;
  });
  // Returning before the extra names are added keeps an empty result meaningful: no installed tray
  // was found. Apply then leaves the source alone instead of replacing it.
  if (codes.empty()) return codes;
  // The sources the model names besides its trays (such as the printer's own
  // choice of tray), and "any tray".
  ForEachChildOf(session_->CapabilityAccessor().FindComposite(AttributeId::SourceNameMap),
                 [&](MPersistentComponent* child) {
                   // Ids outside 1 to 0x7FFF are skipped because they would not survive the cast
                   // to int16_t; 0x8000, for example, would turn negative.
                   if (child->GetId() > 0 && child->GetId() <= 0x7FFF)
                     codes.push_back(static_cast<int16_t>(child->GetId()));
                   return true;
                 });
  codes.push_back(R::kAnyTray);
  return codes;
}

// Just sources 1 and 3 have limits; any other code, including "any tray", takes every type.
bool GSourceMediaConstraint::SourceTakesType(int16_t source, const std::string& type) {
  if (source != 1 && source != 3) return true;
  return !OneOf(type, {"Card Stock", "Heavy", "Envelope", "Heavy Gloss", "Labels"});
}

// The limits apply to sources 1 and 3 alone and are compared by product key. Source 3 is the
// narrower one, with Letter or A4; source 1 takes the nine keys listed here.
bool GSourceMediaConstraint::SourceTakesSize(int16_t source, int16_t size) {
  if (source != 1 && source != 3) return true;
  const int16_t key = ProductPaperKey(session_, size);
  if (source == 3) return key == RP::kLetter || key == RP::kA4;
  static constexpr int16_t kTrayOneSizes[] = {1, 6, 17, 23, 27, 40, 42, 56, 58};
  return std::find(std::begin(kTrayOneSizes), std::end(kTrayOneSizes), key) != std::end(kTrayOneSizes);
}

int16_t GSourceMediaConstraint::CurrentSize() {
  return Doc(R::kFitToOther) != 0 ? Doc(R::kOtherSize) : Doc(R::kPaperSize);
}

// The source is validated first so that the two checks below judge one that is really offered. A
// source replaced by "any tray" passes both of them, since that code has no limits.
void GSourceMediaConstraint::Apply(const std::vector<int32_t>& changed, int32_t full) {
  if (full != 0 || Changed(changed, {R::kOptionalSources, R::kFirstSource, R::kOtherSource, R::kEnvelopeFeeder})) {
    const std::vector<int16_t> offered = OfferedSources();
    const int16_t source = Doc(R::kFirstSource);
    if (!offered.empty() && std::find(offered.begin(), offered.end(), source) == offered.end())
      Set(R::kFirstSource, R::kAnyTray);
  }
  TypeVersusTray(changed);
  SizeVersusTray(changed, full);
}

// Handles one source and type pair per call. The first page wins over the other pages, and those
// over the back cover, when several changed together. A full check without such a change does
// nothing here.
void GSourceMediaConstraint::TypeVersusTray(const std::vector<int32_t>& changed) {
  int32_t sourceId = 0;
  int32_t typeId = 0;
  if (Changed(changed, {R::kFirstSource, R::kFirstType})) {
    sourceId = R::kFirstSource;
    typeId = R::kFirstType;
  } else if (Changed(changed, {R::kOtherSource, R::kOtherType})) {
    sourceId = R::kOtherSource;
    typeId = R::kOtherType;
  } else if (Changed(changed, {R::kBackSource, R::kBackType})) {
    sourceId = R::kBackSource;
    typeId = R::kBackType;
  } else {
    return;
  }
  const int16_t source = Doc(sourceId);
  if (source != R::kTrayOne && !SourceTakesType(source, DocText(typeId))) TrayMessageForTypes(sourceId);
  // Read again: the answer may have reverted the source or the type.
  const int16_t now = Doc(sourceId);
  // This line carries out the user's consent: agreeing in the message writes nothing itself. With
  // source 3 and "Labels", OK leaves both as they are and the move to tray one happens here. It
  // also settles a conflict that a revert did not remove.
  if (now != R::kTrayOne && !SourceTakesType(now, DocText(typeId))) Set(sourceId, R::kTrayOne);
}

// Decides which side gives way. A source the user just picked is reverted; otherwise the type
// caused the conflict, and the user may move to tray one unless the source is locked, in which
// case the type is reverted.
void GSourceMediaConstraint::TrayMessageForTypes(int32_t sourceId) {
  // The tray of the paper set was the user's choice.
  if (Pending(sourceId) != 0) {
    Inform(IsInList(R::kFirstType) != 0 ? M::kTrayTypeLocked : M::kTrayRefusesType);
    Revert();
    return;
  }
  if (IsInList(R::kFirstSource) == 0) {
    if (!Ask(M::kTypeToTrayOne)) Revert();
    return;
  }
  Inform(M::kTypeTrayLocked);
  Revert();
}

// Just the first source is compared with the size. As with types, the message handler may leave
// the conflict standing, and the second test then switches to tray one.
void GSourceMediaConstraint::SizeVersusTray(const std::vector<int32_t>& changed, int32_t full) {
  if (full == 0 && !Changed(changed, {R::kPaperSize, R::kFirstSource, R::kFitToOther, R::kOtherSize})) return;
  const int16_t source = Doc(R::kFirstSource);
  if (source != R::kTrayOne && !SourceTakesSize(source, CurrentSize())) TrayMessageForSizes();
  const int16_t now = Doc(R::kFirstSource);
  if (now != R::kTrayOne && !SourceTakesSize(now, CurrentSize())) Set(R::kFirstSource, R::kTrayOne);
}

// Follows the same order as the type messages: a newly picked source is reverted, an unlocked one
// may be moved after asking, and a locked one makes the size change go back.
void GSourceMediaConstraint::TrayMessageForSizes() {
  if (Pending(R::kFirstSource) != 0) {
    Inform(M::kTrayRefusesSize);
    Revert();
    return;
  }
  if (IsInList(R::kFirstSource) == 0) {
    if (!Ask(M::kSizeToTrayOne)) Revert();
    return;
  }
  Inform(M::kSizeTrayLocked);
  Revert();
}

// ---- pages that share a tray share its type ----

void GSourceTypeLinkConstraint::Reset() { ClearDeviceSetting(PRS::kTypeHint); }

// Both branches write the same type hint and text, so just the one belonging to the visible tab
// may run. The back cover takes part only when kBackCover is 2.
void GSourceTypeLinkConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  const int16_t tab = Ui(R::kPaperTab);
  if (tab == 1) OtherPages();
  if (tab == 2 && Doc(R::kBackCover) == 2) BackCover();
}

void GSourceTypeLinkConstraint::OtherPages() {
  const int16_t other = Doc(R::kOtherSource);
  // Two pages set to "any tray" are not linked, because they need not come out of the same
  // physical tray.
  bool linked = other != R::kAnyTray && other == Doc(R::kFirstSource);
  const bool locked = IsInList(R::kFirstType) != 0;
  if (linked && DocText(R::kFirstType) != DocText(R::kOtherType)) {
    if (locked) {
      Inform(M::kLinkLocked);
      Revert();
      linked = false;
    } else {
      // The type flows from the first page to the others, not back. With both on one tray, "Bond"
      // first and "Plain" after, the other pages become "Bond".
      SetText(R::kOtherType, DocText(R::kFirstType));
    }
  }
  if (locked || linked) {
    RaiseDeviceSetting(PRS::kTypeHint, 1);
    RaiseDeviceSetting(PRS::kBackSourceList, 0);
  }
  SetUi(PRS::kTypeText, locked ? M::kLocked : linked ? M::kLinkedOther : 0);
}

// The first page's tray is compared before that of the other pages, so when all three share one
// tray the back cover follows the first page. On "any tray" it follows neither.
void GSourceTypeLinkConstraint::BackCover() {
  const int16_t back = Doc(R::kBackSource);
  const bool locked = IsInList(R::kFirstType) != 0;
  int32_t follows = 0;
  if (back != R::kAnyTray) {
    if (back == Doc(R::kFirstSource)) {
      if (locked) {
        Inform(M::kBackFirstLocked);
        Revert();
      } else {
        SetText(R::kBackType, DocText(R::kFirstType));
      }
      follows = 1;
    } else if (back == Doc(R::kOtherSource)) {
      if (locked) {
        Inform(M::kBackOtherLocked);
        Revert();
      } else {
        SetText(R::kBackType, DocText(R::kOtherType));
      }
      follows = 2;
    }
  }
  int16_t text = 0;
  if (locked)
    text = M::kLocked;
  else if (follows == 1)
    text = M::kLinkedBackFirst;
  else if (follows == 2)
    text = M::kLinkedBackOther;
  if (text != 0) {
    RaiseDeviceSetting(PRS::kTypeHint, 1);
    RaiseDeviceSetting(PRS::kBackSourceList, 0);
  }
  SetUi(PRS::kTypeText, text);
}

// ---- form-to-tray assignments ----

namespace {

// Gives null when the record is absent or of another class, so callers must test the result.
GFormToTrayDatabase* FormToTray(GUISession* session) {
  return dynamic_cast<GFormToTrayDatabase*>(session->DocumentAccessor().FindTyped(R::kFormToTray, 1012));
}

}  // namespace

// The answer is cached in active_, so an assignment added or removed later takes effect at the
// next Reset.
void GFormToTrayConstraint::Reset() {
  GFormToTrayDatabase* table = FormToTray(session_);
  active_ = table != nullptr && table->HasNonDefaultAssignment() ? 1 : 0;
}

// Listed names keep their fixed id. A custom name gets 11144 plus its place among all children,
// counting those that do not match: the third child gives 11146. Without customByPosition, or when
// the name is not found, it stays 11144.
int16_t GFormToTrayConstraint::TypeDisplayId(const std::string& name, bool customByPosition) {
  const int16_t id = MediaTypeDisplayId(name);
  if (id <= 11143 || !customByPosition) return id;
  int16_t position = 0;
  int16_t found = id;
  ForEachChildOf(session_->FindCustomMediaNames(), [&](MPersistentComponent* child) {
    auto* text = dynamic_cast<GStringAttribute*>(child);
    if (text != nullptr && text->String() == name) {
      found = static_cast<int16_t>(11144 + position);
      return false;
    }
    ++position;
    return true;
  });
  return found;
}

void GFormToTrayConstraint::Apply(const std::vector<int32_t>& changed, int32_t) {
  if (active_ == 0) return;
  GFormToTrayDatabase* table = FormToTray(session_);
  if (table == nullptr) return;
  // While assignments are in force the table picks the tray, so the sources are put back to "any
  // tray" on each active pass. The size and type corrections further down wait for a relevant
  // change.
  Set(R::kFirstSource, R::kAnyTray);
  if (Doc(R::kDiffFirstPage) != 0) {
    Set(R::kOtherSource, R::kAnyTray);
    RaiseDeviceSetting(PRS::kOtherSourceList, 1);
  }
  RaiseDeviceSetting(PRS::kFirstSourceList, 1);
  if (!Changed(changed, {R::kFirstType, R::kOtherType, R::kPaperSize, R::kFitToOther, R::kOtherSize,
                         R::kDiffFirstPage}))
    return;
  int16_t size = Doc(R::kFitToOther) != 0 ? Doc(R::kOtherSize) : Doc(R::kPaperSize);
  // An unassigned size is replaced by the first assigned form. Fit-to-other must go off with it,
  // or kOtherSize would remain the effective size and the new paper size would not count.
  if (!table->IsFormAssigned(size)) {
    size = table->GetFirstNonDefaultForm();
    if (Doc(R::kFitToOther) != 0) Set(R::kFitToOther, 0);
    Set(R::kPaperSize, size);
  }
  const int16_t first = TypeDisplayId(DocText(R::kFirstType), true);
  // Types are tested after the size is final, because an assignment joins a form with a type. Id
  // 11101, no particular type, is accepted without a lookup.
  if (first != 11101 && !table->IsFormWithTypeAssigned(size, first)) SetText(R::kFirstType, "");
  if (Doc(R::kDiffFirstPage) != 0) {
    const int16_t other = TypeDisplayId(DocText(R::kOtherType), false);
    if (other != 11101 && !table->IsFormWithTypeAssigned(size, other)) SetText(R::kOtherType, "");
  }
}

// ---- small rules ----

void GPaperSizeHintConstraint::Reset() {
  SetUi(PRS::kSizeText, 0);
  ClearDeviceSetting(PRS::kSizeHint);
}

void GPaperSizeHintConstraint::Apply(const std::vector<int32_t>&, int32_t) {
  // When both sizes are equal the output does not differ from the selected paper, so no hint is
  // needed.
  if (Doc(R::kFitToOther) == 1 && Ui(R::kPaperTab) == 0 && Doc(R::kPaperSize) != Doc(R::kOtherSize))
    Hint(PRS::kSizeHint, PRS::kSizeText, M::kOtherSize);
}

// Only on its trigger: a full check must not re-apply the installed options
// (which would mark the whole sheet for a refresh on every pass).
void GDefaultTrayConstraint::Apply(const std::vector<int32_t>& changed, int32_t) {
  if (!Changed(changed, {R::kOptionalSources})) return;
  if (Has(R::kDefaultTray) == 0) return;
  // The new default is stored before the reload, so the installed options are read with it already
  // in the document.
  Set(R::kDefaultOptionalTray, Doc(R::kDefaultTray));
  session_->ReloadInstalledOptions();
}

// Disk value 1 restores availability from the defaults. Value 0 turns retention off, but only
// where the defaults say it needs a disk, and leaves availability untouched. Other values change
// nothing.
void GJobRetentionDiskConstraint::Apply(const std::vector<int32_t>& changed, int32_t full) {
  if (full == 0 && !Changed(changed, {R::kHardDisk, R::kRetentionAvailable})) return;
  const int16_t disk = Doc(R::kHardDisk);
  if (disk == 1)
    Set(R::kRetentionAvailable, Defaults(R::kRetentionAvailable));
  else if (disk == 0 && Defaults(R::kRetentionNeedsDisk) != 0)
    Set(R::kRetention, 0);
}

// A change of kConfiguration itself ends the rule at once; otherwise picking a configuration,
// which may alter listed settings along with it, would be overwritten by the user-configured
// value.
void GUserConfigurationConstraint::Apply(const std::vector<int32_t>& changed, int32_t) {
  if (Changed(changed, {R::kConfiguration})) return;
  if (!Changed(changed, {308, 275, 245, 316, 315, 239, 520, 310, 925, 307, 197, 317, 915, 451})) return;
  Set(R::kConfiguration, kUserConfigured);
  StoreConfiguration(session_, kUserConfigured, nullptr);
}
