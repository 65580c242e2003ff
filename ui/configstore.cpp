/*
 * Copies settings between the document and configuration entries that are found by their kind.
 * StoreConfiguration writes the document's current values into a stored entry, and
 * ApplyConfiguration brings an entry's values back, reading either the stored list or the
 * predefined one of the capability record. Both use the same id lists, so an id added there takes
 * part in both directions.
 */
#include "ui/configstore.h"

#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "core/osfwin32.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace CI = ConfigIds;

namespace {

MPersistentComponent* FindOfKind(MPersistentComponent* list, int16_t kind) {
  MPersistentComponent* found = nullptr;
  ForEachChildOf(list, [&](MPersistentComponent* child) {
    auto* value = dynamic_cast<GValueAttribute*>(child->FindById(CI::kKind));
    if (value != nullptr && value->GetValue() == kind) found = child;
    // Answering false ends the walk at the first match, so that entry wins if a kind occurs twice.
    return found == nullptr;
  });
  return found;
}

bool IsStoredKind(int16_t kind) { return kind == CI::kAuto || kind == CI::kUser || kind == CI::kAdmin; }

}  // namespace

// The return value tells whether the entry was given a name, not whether settings were copied;
// that is reported through copied, which may be null.
int32_t StoreConfiguration(GUISession* session, int16_t kind, int32_t* copied) {
  if (copied != nullptr) *copied = 0;
  GAttributeAccessor document = session->DocumentAccessor();
  MPersistentComponent* list = document.FindComposite(CI::kStored);
  MPersistentComponent* entry = FindOfKind(list, kind);
  if (entry == nullptr) return 0;
  // The whole list is kept for undo before its entry changes in place.
  session->RecordChange(list, nullptr);
  int32_t named = 0;
  auto* name = dynamic_cast<GStringAttribute*>(entry->FindById(CI::kName));
  if (name != nullptr && name->String().empty()) {
    std::u16string text;
    // The kind doubles as the id of the string that names the entry.
    LoadUIString(static_cast<uint32_t>(kind), &text);
    name->SetString(Utf16ToUtf8(text));
    named = 1;
  }
  // A user entry is overwritten on each call, an admin entry only when it has just been named, and
  // an automatic one then or in configuration mode 2.
  const bool follows = (kind == CI::kAdmin && named != 0) || kind == CI::kUser ||
                       (kind == CI::kAuto && (named != 0 || session->GetConfigurationMode() == 2));
  if (!follows) return named;
  for (int32_t id : CI::kOptions) {
    auto* value = dynamic_cast<GValueAttribute*>(entry->FindById(id));
    // The marker is left in place; a value written over it would later be applied to the document.
    if (value == nullptr || value->GetValue() == CI::kNotStored) continue;
    int16_t current = 0;
    document.GetInt(id, &current);
    value->SetValue(current);
  }
  for (int32_t id : CI::kTexts) {
    auto* text = dynamic_cast<GStringAttribute*>(entry->FindById(id));
    if (text == nullptr) continue;
    std::string current;
    document.GetString(id, &current);
    text->SetString(current);
  }
  if (copied != nullptr) *copied = 1;
  return named;
}

void ApplyConfiguration(GUISession* session, int16_t kind) {
  const bool stored = IsStoredKind(kind);
  MPersistentComponent* source = stored ? FindOfKind(session->DocumentAccessor().FindComposite(CI::kStored), kind)
                                        : FindOfKind(session->CapabilityAccessor().FindComposite(CI::kPredefined), kind);
  if (source == nullptr) return;
  GAttributeAccessor document = session->DocumentAccessor();
  auto copyValue = [&](int32_t id) {
    auto* value = dynamic_cast<GValueAttribute*>(source->FindById(id));
    // The marker is honoured in stored entries only; a predefined entry's value is copied whatever
    // it is.
    if (value == nullptr || (stored && value->GetValue() == CI::kNotStored)) return;
    document.SetInt(id, value->GetValue());
  };
  for (int32_t id : CI::kOptions) copyValue(id);
  if (!stored) copyValue(CI::kExtra);
  for (int32_t id : CI::kTexts)
    if (auto* text = dynamic_cast<GStringAttribute*>(source->FindById(id))) document.SetString(id, text->String());
}
