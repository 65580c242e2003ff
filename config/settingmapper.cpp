/*
 * Translates between the configuration module's text tokens and the 16-bit settings of the
 * driver's tree, by token table or by decimal number. Import finds the setting, reads the
 * feature's text through the binding, turns it into a value, stores it and hands the change to the
 * collector; Export turns the stored value back into text and offers it to the module. The base
 * class supplies the steps both mappers share, and its helpers accept a null binding, tree or
 * collector. An import that answers 0 leaves the setting's value as it was, though a lock marker
 * may already have been added.
 */
#include "config/settingmapper.h"

#include <algorithm>
#include <vector>

#include "config/configmodulebinding.h"
#include "core/stringconv.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/rangeattribute.h"
#include "settings/valueattribute.h"

namespace A = AttributeId;

std::string ExchangeNarrow(const std::u16string& wide) { return ToNarrow(wide); }
std::u16string ExchangeWide(const std::string& narrow) { return ToWide(narrow); }

// ---- base -------------------------------------------------------------------

std::optional<std::u16string> GSettingMapper::ReadFeature(const std::u16string& path, uint16_t units) const {
  // A size of 0 or above 255 becomes 255; the extra element allocated below is for the terminator.
  if (units == 0 || units > kMaxBuffer) units = kMaxBuffer;
  // SetContext selects the feature that Get reads, so it has to come first. Its answer 0 gives
  // nullopt, which callers can tell from an empty text.
  if (binding_ == nullptr || binding_->SetContext(path) == 0) return std::nullopt;
  std::vector<ZrmChar> buffer(units + 1u, u' ');
  buffer[units] = 0;
  binding_->Get(nullptr, buffer.data(), units + 1u);
  // The copy stops at the first zero, at the latest the one placed in the last element. If Get
  // wrote nothing, the text is all blanks, which ParseNumber rejects.
  return std::u16string(buffer.data());
}

bool GSettingMapper::ReadLock(const std::u16string& path, uint16_t units, bool anyAnswer) const {
  if (units == 0 || units > kMaxBuffer) units = kMaxBuffer;
  std::vector<ZrmChar> buffer(units + 1u, u' ');
  buffer[units] = 0;
  if (binding_ == nullptr) return false;
  const int32_t answer = binding_->GetNamedFeatureAttribute(path, u"lock", buffer.data(), units + 1u);
  // An answer of 2, for example, counts with anyAnswer but not without it.
  if (anyAnswer ? answer == 0 : answer != 1) return false;
  const std::u16string text(buffer.data());
  return text == u"TRUE" || text == u"true";
}

int32_t GSettingMapper::Offer(const std::u16string& path, const std::u16string& token) const {
  return binding_ != nullptr && binding_->SetExport(path, token) != 0 ? 1 : 0;
}

MPersistentComponent* GSettingMapper::FindSetting(GAttributeComposite* tree, const GSettingRef& ref) {
  if (tree == nullptr) return nullptr;
  MPersistentComponent* scope = tree;
  // A named group that is missing ends the search; the id is not then looked for in the rest of
  // the tree.
  if (ref.group != 0) {
    scope = tree->FindById(ref.group);
    if (scope == nullptr) return nullptr;
  }
  return scope->FindById(ref.id);
}

std::optional<int16_t> GSettingMapper::ValueOf(const MPersistentComponent* node) {
  // A null node fails both casts and gives nullopt, so Export can pass the result of FindSetting
  // straight in.
  if (auto* v = dynamic_cast<const GValueAttribute*>(node)) return v->GetValue();
  if (auto* r = dynamic_cast<const GRangeAttribute*>(node)) return r->GetValue();
  return std::nullopt;
}

bool GSettingMapper::StoreValue(MPersistentComponent* node, int16_t value) {
  if (auto* v = dynamic_cast<GValueAttribute*>(node)) {
    v->SetValue(value);
    return true;
  }
  if (auto* r = dynamic_cast<GRangeAttribute*>(node)) {
    // A range attribute of 1 to 99 refuses 100 and keeps its old value. A value attribute has no
    // limits and takes any 16-bit number.
    if (value < r->GetMin() || value > r->GetMax()) return false;
    r->SetValue(value);
    return true;
  }
  return false;
}

void GSettingMapper::Collect(GAttributeComposite* collector, GCollect kind, const MPersistentComponent* node,
                             int32_t id, int16_t value) {
  if (collector == nullptr) return;
  // The copy is taken at this moment, so callers must store the new value first. With kCopy and a
  // null node nothing is added.
  if (kind == GCollect::kCopy && node != nullptr) {
    if (MPersistentComponent* copy = node->DeepCopy()) collector->Insert(copy);
  } else if (kind == GCollect::kNew) {
    collector->Insert(new GValueAttribute(value, id));
  }
}

// The list is part of the printer's stored settings, and every printer
// initialisation and settings conversion that follows the companion module
// imports again: a marker added on each import would grow the stored list
// without bound. One marker per setting locks it all the same.
void GSettingMapper::SetLocked(GAttributeComposite* tree, int32_t id) {
  MPersistentComponent* storage = tree != nullptr ? tree->FindById(A::StorageGroup) : nullptr;
  auto* list = storage != nullptr ? dynamic_cast<GAttributeComposite*>(storage->FindById(A::AdminLockedList))
                                  : nullptr;
  if (list == nullptr) return;
  bool present = false;
  // The iterator belongs to the caller and is deleted after the loop, which ends early once a
  // marker is found.
  MComponentIterator* it = list->CreateIterator();
  while (!present && it != nullptr && it->Advance())
    if (auto* marker = dynamic_cast<GValueAttribute*>(it->Current()))
      present = marker->GetId() == 0 && marker->GetValue() == id;
  delete it;
  // A marker is a value attribute with id 0 whose value is the setting's id. The id is narrowed
  // here but compared in full above, so it must fit 16 bits to be recognised next time.
  if (!present) list->Insert(new GValueAttribute(static_cast<int16_t>(id), 0));
}

void GSettingMapper::ApplyLock(GAttributeComposite* tree, const std::u16string& path, uint16_t units,
                               int32_t id) const {
  // The duplex and colour-as-gray features count any answer of the module;
  // the others only its plain success.
  const bool anyAnswer = id == A::Duplex || id == A::PrintColorAsGray;
  if (ReadLock(path, units, anyAnswer)) SetLocked(tree, id);
}

// ---- table mapper -------------------------------------------------------------

const GTokenRow* GTableMapper::FindToken(const std::u16string& token) const {
  // The first matching row wins. The result points into the table named by the spec, which is not
  // copied and must outlive the mapper.
  for (uint16_t i = 0; i < spec_.rowCount; ++i)
    if (WideEquals(spec_.rows[i].token, token.c_str())) return &spec_.rows[i];
  return nullptr;
}

int32_t GTableMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  MPersistentComponent* setting = nullptr;
  // Without contextFirst a missing setting ends the import before the module is asked. With it,
  // the module is read and the lock applied even if the setting turns out to be missing.
  if (!spec_.contextFirst) {
    setting = FindSetting(tree, spec_.setting);
    if (setting == nullptr) return 0;
  }
  const std::optional<std::u16string> token = ReadFeature(spec_.path, spec_.buffer);
  if (!token) return 0;
  // This precedes the token lookup, so a feature with an unknown token can still lock its setting.
  if (spec_.lockId != 0) ApplyLock(tree, spec_.path, spec_.buffer, spec_.lockId);
  if (spec_.contextFirst) setting = FindSetting(tree, spec_.setting);
  const GTokenRow* row = FindToken(*token);
  if (setting == nullptr || row == nullptr || !StoreValue(setting, row->value)) return 0;
  Collect(collector, spec_.collect, setting, spec_.setting.id, row->value);
  return 1;
}

int32_t GTableMapper::Export(GAttributeComposite* tree) {
  const std::optional<int16_t> value = ValueOf(FindSetting(tree, spec_.setting));
  if (!value) return 0;
  const std::u16string path = spec_.exportPath != nullptr ? spec_.exportPath : spec_.path;
  for (uint16_t i = 0; i < spec_.rowCount; ++i)
    if (spec_.rows[i].value == *value && Offer(path, spec_.rows[i].token) != 0) return 1;
  return 0;
}

// ---- numeric mapper -------------------------------------------------------------

std::optional<int64_t> GNumericMapper::ParseNumber(const std::u16string& text) {
  size_t i = 0;
  auto blank = [&](size_t at) { return at < text.size() && (text[at] == u' ' || text[at] == u'\t'); };
  while (blank(i)) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const size_t first = i;
  int64_t number = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    number = number * 10 + (text[i++] - u'0');
    // Checking after each digit keeps the number below 2^32 before the next multiplication, so the
    // 64-bit arithmetic cannot overflow however long the text is.
    if (number > 0xFFFFFFFFll) return std::nullopt;
  }
  // A lone sign or blank text has no digits and is refused. " -12 " gives -12, while "12a" fails
  // the check for leftover text below.
  if (i == first) return std::nullopt;
  while (blank(i)) ++i;
  if (i != text.size()) return std::nullopt;
  return negative ? -number : number;
}

bool GNumericMapper::Range(const MPersistentComponent* node, int32_t* minimum, int32_t* maximum) const {
  *minimum = spec_.minimum;
  *maximum = spec_.maximum;
  // The result is the overlap of both ranges: 1 to 32767 in the spec and 0 to 99 in the attribute
  // give 1 to 99. Ranges without overlap answer false.
  if (auto* r = dynamic_cast<const GRangeAttribute*>(node)) {
    *minimum = std::max<int32_t>(*minimum, r->GetMin());
    *maximum = std::min<int32_t>(*maximum, r->GetMax());
  }
  return *minimum <= *maximum;
}

int32_t GNumericMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  MPersistentComponent* setting = FindSetting(tree, spec_.setting);
  if (setting == nullptr || !ValueOf(setting)) return 0;
  const std::optional<std::u16string> token = ReadFeature(spec_.path, spec_.buffer);
  if (!token) return 0;
  const std::optional<int64_t> number = ParseNumber(*token);
  int32_t minimum = 0, maximum = 0;
  // The comparison is made in 64 bits before narrowing. With the default maximum, 65537 is refused
  // here instead of turning into 1.
  if (!number || !Range(setting, &minimum, &maximum) || *number < minimum || *number > maximum) return 0;
  const auto value = static_cast<int16_t>(*number);
  if (!StoreValue(setting, value)) return 0;
  Collect(collector, spec_.collect, setting, spec_.setting.id, value);
  return 1;
}

int32_t GNumericMapper::Export(GAttributeComposite* tree) {
  const MPersistentComponent* setting = FindSetting(tree, spec_.setting);
  const std::optional<int16_t> value = ValueOf(setting);
  int32_t minimum = 0, maximum = 0;
  // Export applies the same limits as import, so a stored 0 is not offered when the minimum is 1.
  if (!value || !Range(setting, &minimum, &maximum) || *value < minimum || *value > maximum) return 0;
  return Offer(spec_.path, ExchangeWide(std::to_string(*value)));
}
