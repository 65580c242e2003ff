/*
 * Reads a number or a text from a settings node by trying, with dynamic_cast, each class that can
 * hold one.
 */
#include "settings/numericsetting.h"

#include "core/selectionstring.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

bool NumericSettingOf(const MPersistentComponent* node, int32_t* number) {
  if (auto* value = dynamic_cast<const GValueAttribute*>(node)) {
    *number = value->GetValue();
  } else if (auto* range = dynamic_cast<const GRangeAttribute*>(node)) {
    *number = range->GetValue();
  } else if (auto* wide = dynamic_cast<const GValue32Attribute*>(node)) {
    *number = wide->GetValue();
  } else {
    // The output is left untouched. A null node ends here too, since dynamic_cast of null yields
    // null.
    return false;
  }
  return true;
}

bool FindNumericSetting(MPersistentComponent* root, int32_t id, int32_t* number) {
  // A null from FindById needs no test of its own: NumericSettingOf answers false for it.
  return root != nullptr && NumericSettingOf(root->FindById(id), number);
}

bool TextSettingOf(const MPersistentComponent* node, std::string* text) {
  if (auto* string = dynamic_cast<const GStringAttribute*>(node)) {
    *text = string->String();
  } else if (auto* selection = dynamic_cast<const GSelectionString*>(node)) {
    *text = selection->GetString();
  } else {
    return false;
  }
  return true;
}
