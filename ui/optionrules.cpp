/*
 * Gives the option rules their common tools: short calls that read and write settings through the
 * session's accessors, message boxes, and tests on paper keys. Accessors are fetched from the
 * session on each call, so nothing is cached here. The paper functions ask UsesWindowsKeys how the
 * model numbers its papers, then translate the key or test it in that numbering. ProductPaperKey
 * and IsEnvelopeKey resolve a custom paper first, because the later range and table checks work on
 * the resolved key.
 */
#include "ui/optionrules.h"

#include <algorithm>

#include "core/resourcemap.h"
#include "settings/media.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace R = RuleIds;

namespace {

constexpr uint32_t kMbOk = 0x0, kOptionRulesMbOkCancel = 0x1, kMbIconInformation = 0x40;
constexpr int32_t kIdOkAnswer = 1;

// Windows paper codes of the product papers the rules name.
struct PaperPair {
  uint16_t windows;
  int16_t product;
};
constexpr PaperPair kPaperPairs[] = {{1, RulePaper::kLetter}, {5, RulePaper::kLegal}, {9, RulePaper::kA4},
                                     {17, RulePaper::k11x17}, {8, RulePaper::kA3},    {12, RulePaper::kB4},
                                     {13, RulePaper::kB5}};

// Windows envelope papers: DMPAPER_ENV_9 to ENV_14 and ENV_DL to ENV_PERSONAL.
bool IsWindowsEnvelope(uint16_t code) { return (code >= 19 && code <= 23) || (code >= 27 && code <= 38); }


}  // namespace

// ---- the rule base ----

int16_t GOptionRule::Doc(int32_t id) {
  // Starts at 0, which the caller gets if the accessor writes nothing. A stored 0 looks the same;
  // Has tells the two apart.
  int16_t value = 0;
  session_->DocumentAccessor().GetInt(id, &value);
  return value;
}

std::string GOptionRule::DocText(int32_t id) {
  std::string text;
  session_->DocumentAccessor().GetString(id, &text);
  return text;
}

int32_t GOptionRule::Has(int32_t id) { return session_->DocumentAccessor().Exists(id); }

void GOptionRule::Set(int32_t id, int16_t value) { session_->DocumentAccessor().SetInt(id, value); }

void GOptionRule::SetText(int32_t id, const std::string& text) { session_->DocumentAccessor().SetString(id, text); }

int16_t GOptionRule::Defaults(int32_t id) {
  int16_t value = 0;
  session_->DefaultsAccessor().GetInt(id, &value);
  return value;
}

int16_t GOptionRule::Ui(int32_t id) {
  int16_t value = 0;
  session_->DeviceSettingsAccessor().GetInt(id, &value);
  return value;
}

int32_t GOptionRule::HasUi(int32_t id) { return session_->DeviceSettingsAccessor().Exists(id); }

void GOptionRule::SetUi(int32_t id, int16_t value) { session_->DeviceSettingsAccessor().SetInt(id, value); }

void GOptionRule::Hint(int32_t state, int32_t text, int16_t message) {
  RaiseDeviceSetting(state, 1);
  SetUi(text, message);
}

int32_t GOptionRule::Pending(int32_t id) { return session_->DocumentAccessor().IsChanged(id); }

bool GOptionRule::Changed(const std::vector<int32_t>& changed, std::initializer_list<int32_t> ids) {
  // An empty list on either side gives false.
  return std::any_of(ids.begin(), ids.end(),
                     [&](int32_t id) { return std::find(changed.begin(), changed.end(), id) != changed.end(); });
}

namespace {

int32_t ShowRuleMessage(GConstraint* rule, GUISession* session, uint16_t message, uint32_t buttons) {
  std::u16string text;
  std::u16string caption;
  LoadUIString(message, &text);
  LoadUIString(R::kCaption, &caption);
  // The owner of the change set, else the page that is being changed.
  const WindowHandle owner = session->OwnerWindow() != 0 ? session->OwnerWindow() : session->UpdateWindow();
  return rule->MessageBox(owner, text, caption, kMbIconInformation | buttons);
}

}  // namespace

void GOptionRule::Inform(uint16_t message) { ShowRuleMessage(this, session_, message, kMbOk); }

bool GOptionRule::Ask(uint16_t message) {
  return ShowRuleMessage(this, session_, message, kOptionRulesMbOkCancel) == kIdOkAnswer;
}

void GOptionRule::Revert() { session_->UndoChanges(); }

// ---- paper classes ----

namespace {

// Whether the model numbers its papers by their Windows paper codes (every
// mapped paper's key is its Windows code) instead of by product keys.
bool UsesWindowsKeys(GUISession* session) {
  // Entries without an external code are skipped and not counted. One pair that differs settles
  // the answer. mapped must be above 0, since an empty mapping would leave same true and pass as
  // Windows numbering.
  int32_t mapped = 0;
  bool same = true;
  ForEachChildOf(session->PaperMapping(), [&](MPersistentComponent* child) {
    auto* entry = dynamic_cast<GResourceMapping*>(child);
    if (entry == nullptr || entry->GetExternalCode() == 0) return true;
    ++mapped;
    same = same && entry->GetInternalCode() == static_cast<int16_t>(entry->GetExternalCode());
    return same;
  });
  return mapped > 0 && same;
}

// Stands for a Windows-numbered paper without a pair. It equals none of the RulePaper keys, so
// comparisons with them fail.
constexpr int16_t kUnnamedPaper = 0x7FFF;

}  // namespace

// On a model with Windows numbering 9 becomes kA4 (23) and 5 becomes kLegal (6); on others the key
// comes back unchanged. Keys above 0x3FFF are not translated.
int16_t ProductPaperKey(GUISession* session, int32_t key) {
  ResolveCustomPaperId(&key, session);
  if (key > 0x3FFF || !UsesWindowsKeys(session)) return static_cast<int16_t>(key);
  for (const PaperPair& pair : kPaperPairs)
    if (pair.windows == key) return pair.product;
  return kUnnamedPaper;
}

// The reverse of ProductPaperKey: 23 becomes 9 with Windows numbering. k8K has no pair and is
// returned as 44.
int16_t ModelPaperKey(GUISession* session, int16_t productKey) {
  if (!UsesWindowsKeys(session)) return productKey;
  for (const PaperPair& pair : kPaperPairs)
    if (pair.product == productKey) return static_cast<int16_t>(pair.windows);
  return productKey;
}

bool IsEnvelopeKey(GUISession* session, int32_t key) {
  ResolveCustomPaperId(&key, session);
  // Keys still this high after resolving are in neither numbering's envelope ranges, so they are
  // refused before the narrowing to 16 bits.
  if (key > 0x3FFF) return false;
  if (UsesWindowsKeys(session)) return IsWindowsEnvelope(static_cast<uint16_t>(key));
  return IsEnvelopePaper(static_cast<uint16_t>(key)) != 0;
}

int16_t LocalePaperKey(GUISession* session) {
  return ModelPaperKey(session, static_cast<int16_t>(session->GetLocaleRegion()));
}

bool IsOutsideCustomRange(GUISession* session, int16_t key) {
  GAttributeAccessor document = session->DocumentAccessor();
  GAttributeAccessor capability = session->CapabilityAccessor();
  int16_t angle = 0;
  document.GetInt(265, &angle);
  const auto dpi = static_cast<uint16_t>(session->GetUniformResolution());
  GMedia* paper = document.FindMediaAtResolution(key, angle, dpi);
  // The document's own media come first; the capability record is asked only when they lack the
  // key.
  if (paper == nullptr) paper = capability.FindMediaAtResolution(key, angle, dpi);
  GMedia* maximum = capability.FindMediaAtResolution(MediaKeys::kCustomMaximum, angle, dpi);
  GMedia* minimum = capability.FindMediaAtResolution(MediaKeys::kCustomMinimum, angle, dpi);
  // Without all three sizes nothing can be compared, and the paper counts as inside the range. A
  // size equal to a limit is inside too.
  if (paper == nullptr || maximum == nullptr || minimum == nullptr) return false;
  const GMediaSize size = paper->PaperSize();
  const GMediaSize high = maximum->PaperSize();
  const GMediaSize low = minimum->PaperSize();
  return size.width > high.width || size.height > high.height || size.width < low.width || size.height < low.height;
}
