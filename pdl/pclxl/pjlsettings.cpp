/*
 * Searches settings trees by id and reads the node found as a 16-bit value, a wider number or
 * text, with dynamic casts deciding the kind. The readers answer false and leave the output
 * untouched when the node is missing or of another kind. Writing goes through SetJobValue, which
 * finds the group's direct child above the setting, swaps in a copy of it and changes only that
 * copy. MappedText does the same kind of typed reading on association lists.
 */
#include "pdl/pclxl/pjlsettings.h"

#include <cstdio>

#include "core/association.h"
#include "core/persistablenumber.h"
#include "settings/state.h"
#include "settings/attributecomposite.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace pjl {

MPersistentComponent* Find(MPersistentComponent* tree, int32_t id) {
  return tree != nullptr ? tree->FindById(id) : nullptr;
}

namespace {

bool ValueOf(const MPersistentComponent* node, int16_t* value) {
  if (auto* plain = dynamic_cast<const GValueAttribute*>(node)) {
    *value = plain->GetValue();
    return true;
  }
  if (auto* range = dynamic_cast<const GRangeAttribute*>(node)) {
    *value = range->GetValue();
    return true;
  }
  return false;
}

bool NumberOf(const MPersistentComponent* node, int32_t* number) {
  int16_t value = 0;
  if (ValueOf(node, &value)) {
    *number = value;
    return true;
  }
  if (auto* wide = dynamic_cast<const GValue32Attribute*>(node)) {
    *number = wide->GetValue();
    return true;
  }
  if (auto* boxed = dynamic_cast<const GPersistableLong*>(node)) {
    *number = boxed->GetValue();
    return true;
  }
  // Values above 2147483647 wrap in the cast, so a stored 4294967295 compares equal to the key -1.
  if (auto* boxed = dynamic_cast<const GPersistableULong*>(node)) {
    *number = static_cast<int32_t>(boxed->GetValue());
    return true;
  }
  return false;
}

// The direct child of `group` through which a depth-first search reaches
// the first node with the id.
MPersistentComponent* BranchTo(GAttributeComposite* group, int32_t id) {
  for (const GCountedPtr& child : group->Children().Items()) {
    if (child->GetId() == id || child->FindById(id) != nullptr) return child.Get();
  }
  return nullptr;
}

}  // namespace

bool Value(MPersistentComponent* tree, int32_t id, int16_t* value) { return ValueOf(Find(tree, id), value); }

bool ValueIs(MPersistentComponent* tree, int32_t id, int16_t value) {
  int16_t present = 0;
  // The lookup result is tested first, so a missing setting does not count as 0.
  return Value(tree, id, &present) && present == value;
}

bool Text(MPersistentComponent* tree, int32_t id, std::string* text) {
  auto* node = dynamic_cast<GStringAttribute*>(Find(tree, id));
  if (node == nullptr) return false;
  *text = node->String();
  return true;
}

void SetJobValue(GState* group, int32_t id, int16_t value) {
  if (group == nullptr) return;
  MPersistentComponent* branch = BranchTo(group, id);
  if (branch == nullptr) {
    group->Add(new GValueAttribute(value, id));
    return;
  }
  auto* present = dynamic_cast<GValueAttribute*>(group->FindById(id));
  // A node of another kind, such as a range attribute, stays unchanged, and an equal value ends
  // here without a copy being made.
  if (present == nullptr || present->GetValue() == value) return;
  // The branch may be shared with the command's group or the settings: the
  // group takes a deep copy of it in its place and the copy is changed.
  GCountedPtr hold(branch);
  group->Replace(branch, branch);
  // The search runs again because the earlier pointer still leads into the old branch, not into
  // the copy.
  if (auto* own = dynamic_cast<GValueAttribute*>(group->FindById(id))) own->SetValue(value);
}

bool MappedText(MPersistentComponent* list, int32_t key, std::string* text) {
  auto* associations = dynamic_cast<MAssociationList*>(list);
  if (associations == nullptr) return false;
  for (const GCountedPtr& child : associations->Children()) {
    auto* association = dynamic_cast<MPersistentAssociation*>(child.Get());
    int32_t number = 0;
    if (association == nullptr || !NumberOf(association->GetKey(), &number) || number != key) continue;
    auto* value = dynamic_cast<GStringAttribute*>(association->GetValue());
    // The first equal key decides: if its value is not a string the answer is false, and later
    // duplicates are not tried.
    if (value == nullptr) return false;
    *text = value->String();
    return true;
  }
  return false;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

std::string Hex2(uint32_t value) {
  char buffer[16];
  // Two digits are the minimum width, not a limit: 5 gives 05 and 300 gives 12c.
  std::snprintf(buffer, sizeof buffer, "%02x", value);
  return buffer;
}

}  // namespace pjl
