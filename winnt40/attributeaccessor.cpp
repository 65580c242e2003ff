/*
 * Looks up nodes by id in the one record the accessor is bound to, and reads or replaces them by
 * class. Lookups run through Find, and FindTyped adds an exact class test, so a node of the wrong
 * class reads the same as a missing id. The getters then write a neutral value (0 or an empty
 * string) and answer 0. SetInt and SetString replace a node rather than edit it, and tell the
 * session, if there is one, about the old node first.
 */
#include "winnt40/attributeaccessor.h"

#include "core/component.h"
#include "core/osfwin32.h"
#include "settings/attrids.h"
#include "settings/mediapool.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/uisession.h"

namespace {

// Ids 16384 to 17383, both ends included, count as custom paper: 0x4000 is 16384, so the range
// holds 1000 ids.
constexpr int32_t kCustomPaperFirst = 0x4000;
constexpr int32_t kCustomPaperLast = 17383;
constexpr int32_t kQuickSetTemplate = 375;

bool IsGroupClass(const MPersistentComponent* node) {
  return node != nullptr && (node->isA() == UIClass::kComposite || node->isA() == UIClass::kEnum);
}

// The range node's field, with 0 when there is none.
template <typename Read>
int32_t ReadRange(const GAttributeAccessor& accessor, int32_t id, int16_t* value, Read read) {
  auto* range = dynamic_cast<GRangeAttribute*>(accessor.FindRange(id));
  *value = range != nullptr ? read(*range) : 0;
  return range != nullptr ? 1 : 0;
}

}  // namespace

MPersistentComponent* GAttributeAccessor::Find(int32_t id) const {
  return record_ != nullptr ? record_->FindById(id) : nullptr;
}

// Narrows this accessor for good: later ids are looked up in the child. A missing or non-group
// child leaves record_ as it was. There is no step back to the parent, so copy the accessor first
// if both are needed.
int32_t GAttributeAccessor::SelectComposite(int32_t id) {
  MPersistentComponent* child = Find(id);
  if (!IsGroupClass(child)) return 0;
  record_ = child;
  return 1;
}

int32_t GAttributeAccessor::Exists(int32_t id) const { return Find(id) != nullptr ? 1 : 0; }

int32_t GAttributeAccessor::IsChanged(int32_t id) const {
  return session_ != nullptr ? session_->HasUndoEntry(id, nullptr) : 0;
}

int32_t GAttributeAccessor::GetInt(int32_t id, int16_t* value) const {
  auto* node = dynamic_cast<GValueAttribute*>(FindValue(id));
  *value = node != nullptr ? node->GetValue() : 0;
  return node != nullptr ? 1 : 0;
}

int32_t GAttributeAccessor::SetInt(int32_t id, int16_t value) {
  if (readOnly_ != 0 || record_ == nullptr) return 0;
  // In the device-settings group a missing id is created on the spot. The new node already holds
  // value, so the equality test below answers 1 and neither RecordChange nor ReplaceById runs for
  // it. In other records a missing id answers 0.
  if (record_->GetId() == AttributeId::DeviceSettingsGroup && Find(id) == nullptr) EnsureInt(value, id);
  auto* node = dynamic_cast<GValueAttribute*>(FindValue(id));
  if (node == nullptr) return 0;
  if (node->GetValue() == value) return 1;
  // RecordChange must see the node before ReplaceById swaps it out. The replacement lives on the
  // stack, which works because ReplaceById stores a copy; node must not be used after that call.
  if (session_ != nullptr) session_->RecordChange(node, nullptr);
  GValueAttribute replacement(value, id);
  // A fresh node would lose the old one's state, so it is carried over.
  replacement.SetState(node->GetState());
  record_->ReplaceById(id, &replacement);
  return 1;
}

int32_t GAttributeAccessor::EnsureInt(int16_t defaultValue, int32_t id) {
  if (readOnly_ != 0 || record_ == nullptr) return 0;
  if (Find(id) != nullptr) return 1;
  // The record takes over the allocated node; nothing here keeps or frees it.
  record_->Insert(new GValueAttribute(defaultValue, id));
  return 1;
}

int32_t GAttributeAccessor::GetString(int32_t id, std::string* text) const {
  auto* node = dynamic_cast<GStringAttribute*>(FindString(id));
  *text = node != nullptr ? node->String() : std::string();
  return node != nullptr ? 1 : 0;
}

int32_t GAttributeAccessor::GetWideString(int32_t id, std::u16string* text) const {
  std::string narrow;
  const int32_t found = GetString(id, &narrow);
  *text = Utf8ToUtf16(narrow);
  return found;
}

int32_t GAttributeAccessor::SetString(int32_t id, const std::string& text) {
  if (readOnly_ != 0) return 0;
  auto* node = dynamic_cast<GStringAttribute*>(FindString(id));
  // Also the exit for a null record, which Find turns into a null node.
  if (node == nullptr) return 0;
  if (node->String() == text) return 1;
  if (session_ != nullptr) session_->RecordChange(node, nullptr);
  GStringAttribute replacement(text, id);
  record_->ReplaceById(id, &replacement);
  return 1;
}

int32_t GAttributeAccessor::SetWideString(int32_t id, const std::u16string& text) {
  return SetString(id, Utf16ToUtf8(text));
}

int32_t GAttributeAccessor::GetRangeMin(int32_t id, int16_t* value) const {
  return ReadRange(*this, id, value, [](const GRangeAttribute& r) { return r.GetMin(); });
}
int32_t GAttributeAccessor::GetRangeMax(int32_t id, int16_t* value) const {
  return ReadRange(*this, id, value, [](const GRangeAttribute& r) { return r.GetMax(); });
}
int32_t GAttributeAccessor::GetRangeStep(int32_t id, int16_t* value) const {
  return ReadRange(*this, id, value, [](const GRangeAttribute& r) { return r.GetStep(); });
}
int32_t GAttributeAccessor::GetRangeValue(int32_t id, int16_t* value) const {
  return ReadRange(*this, id, value, [](const GRangeAttribute& r) { return r.GetValue(); });
}

MPersistentComponent* GAttributeAccessor::FindTyped(int32_t id, int32_t classId) const {
  MPersistentComponent* node = Find(id);
  return node != nullptr && node->isA() == static_cast<RWClassID>(classId) ? node : nullptr;
}

MPersistentComponent* GAttributeAccessor::FindComposite(int32_t id) const {
  MPersistentComponent* node = Find(id);
  return IsGroupClass(node) ? node : nullptr;
}

int32_t GAttributeAccessor::HasClass(int32_t id, int32_t classId) const {
  return FindTyped(id, classId) != nullptr ? 1 : 0;
}

// The sizes are kept as an enumeration or as a plain group; both are lists.
MPersistentComponent* GAttributeAccessor::FindCustomPaperList() const {
  return FindComposite(AttributeId::UserCustomSizes);
}

GMedia* GAttributeAccessor::FindMediaAtResolution(int32_t paperId, int32_t orientation, uint16_t dpi) const {
  return FindMedia(paperId, orientation, dpi, dpi);
}

GMedia* GAttributeAccessor::FindMedia(int32_t paperId, int32_t orientation, uint16_t xDpi, uint16_t yDpi) const {
  auto* pool = dynamic_cast<GMediaPool*>(FindTyped(AttributeId::MediaPool, UIClass::kMediaPool));
  if (paperId < kCustomPaperFirst || paperId > kCustomPaperLast)
    return pool != nullptr ? pool->FindMedia(static_cast<MediaKey>(paperId), orientation, xDpi, yDpi) : nullptr;
  // A custom id asks the session first, at both resolutions but without the orientation. If
  // nothing is found there, the pool is asked for key 1 instead, so an unknown custom id can still
  // give a medium.
  GMedia* custom = session_ != nullptr ? session_->FindCustomPaper(paperId, xDpi, yDpi) : nullptr;
  if (custom != nullptr) return custom;
  return pool != nullptr ? pool->FindMedia(1, orientation, xDpi, yDpi) : nullptr;
}

MPersistentComponent* GAttributeAccessor::FindQuickSetNode() const { return Find(kQuickSetTemplate); }

MPersistentComponent* GAttributeAccessor::CopyNode(int32_t id) const {
  MPersistentComponent* node = Find(id);
  return node != nullptr ? node->DeepCopy() : nullptr;
}

int32_t GAttributeAccessor::Replace(int32_t id, const MPersistentComponent* node) {
  return record_ != nullptr ? record_->ReplaceById(id, node) : 0;
}
