/*
 * Supplies data behind option lists and printer resources: it walks a list of choices, reads and
 * writes the chosen setting, tests a paper against the installed trays, and keeps a font list and
 * a byte buffer. Choices come from the capability record while the setting lives in the document
 * record. LoadOptions has to run before NextOption, which then hands out one choice per call.
 */
#include "ui/optionlist.h"

#include <algorithm>
#include <new>

#include "core/association.h"
#include "settings/attrids.h"
#include "settings/medialist.h"
#include "settings/paperhandling.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace {
constexpr int32_t kInputDevice = 0;
constexpr int16_t kLastModelPaper = 0x3FFF;
}  // namespace

// ---- GOptionListFeature ----

GOptionListFeature::GOptionListFeature(GUISession* session, int32_t group, int32_t id, int32_t optionsList)
    : GFeature(session), optionsList_(optionsList), group_(group), id_(id) {}

GOptionListFeature::~GOptionListFeature() = default;

// Also restarts the walk. Without a list, options_ stays empty and NextOption returns 0 at once.
void GOptionListFeature::LoadOptions() {
  options_.reset();
  MPersistentComponent* list = session_->CapabilityAccessor().FindTyped(optionsList_, MAssociationList::kClassId);
  if (list != nullptr) options_.reset(list->CreateIterator());
}

int32_t GOptionListFeature::NextOption(std::u16string* text, int16_t* value) {
  if (!options_) return 0;
  for (;;) {
    if (!options_->Advance()) return 0;
    auto* association = dynamic_cast<MPersistentAssociation*>(options_->Current());
    // Entries of another type are skipped and do not end the walk.
    if (association == nullptr) continue;
    auto* key = dynamic_cast<GValueAttribute*>(association->GetKey());
    auto* stringId = dynamic_cast<GValueAttribute*>(association->GetValue());
    *value = key != nullptr ? key->GetValue() : 0;
    text->clear();
    if (stringId != nullptr) LoadUIString(static_cast<uint16_t>(stringId->GetValue()), text);
    // A choice whose text is missing or empty returns 0 as well, which a caller cannot tell from
    // the end of the list.
    return text->empty() ? 0 : 1;
  }
}

GAttributeAccessor GOptionListFeature::SettingsGroup() {
  GAttributeAccessor accessor = session_->DocumentAccessor();
  // kRootGroup means the setting lies directly in the document record, so no composite is
  // selected.
  if (group_ != kRootGroup) accessor.SelectComposite(group_);
  return accessor;
}

int32_t GOptionListFeature::IsChanged() { return SettingsGroup().IsChanged(id_); }

int16_t GOptionListFeature::ReadSetting() {
  int16_t value = 0;
  SettingsGroup().GetInt(id_, &value);
  return value;
}

int32_t GOptionListFeature::WriteSetting(int16_t value) { return SettingsGroup().SetInt(id_, value); }

// ---- GPaperSupport ----

int32_t GPaperSupport::IsPaperOnInstalledTray(int16_t paperId) {
  GAttributeAccessor capability = session_->CapabilityAccessor();
  MPersistentComponent* lists = capability.Record() != nullptr
                                    ? capability.Record()->FindById(AttributeId::OptionalMediaLists)
                                    : nullptr;
  // A printer without optional media lists puts no limit on papers, so the answer is yes. With
  // lists but no bin pool the answer is no.
  if (lists == nullptr) return 1;
  MPersistentComponent* bins = capability.Record()->FindById(AttributeId::BinPool);
  if (bins == nullptr) return 0;
  int32_t supported = 0;
  // The callbacks return true to go on; once `supported` is set, all three nested walks stop.
  ForEachChildOf(lists, [&](MPersistentComponent* child) {
    auto* entry = dynamic_cast<GOptMediaComposite*>(child);
    if (entry == nullptr) return true;
    ForEachChildOf(bins, [&](MPersistentComponent* node) {
      auto* device = dynamic_cast<GPaperHandlingDevice*>(node);
      if (device == nullptr || device->IsInstalled() == 0 || device->GetKind() != kInputDevice) return true;
      ForEachChildOf(device, [&](MPersistentComponent* item) {
        auto* tray = dynamic_cast<GTray*>(item);
        // A media list applies to the tray whose source code equals its key, and an empty list
        // supports nothing.
        if (tray == nullptr || tray->GetSourceCode() != entry->Key() || entry->EntryCount() == 0) return true;
        // Ids above 0x3FFF need not be in the list: 0x4000 passes on an installed tray with a
        // non-empty list, while 0x3FFF has to be listed.
        if (entry->Contains(paperId) || paperId > kLastModelPaper) supported = 1;
        return supported == 0;
      });
      return supported == 0;
    });
    return supported == 0;
  });
  return supported;
}

// ---- GFontDimm ----

const GFontDimm::Font* GFontDimm::Find(const std::u16string& name) const {
  auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const Font& f) { return f.name == name; });
  return it != fonts_.end() ? &*it : nullptr;
}

int32_t GFontDimm::HasFont(const std::u16string& name) const { return Find(name) != nullptr ? 1 : 0; }

void GFontDimm::AddFont(const std::u16string& name, int32_t enabled) {
  // A font already present keeps its enabled state, and the list is not marked modified.
  if (HasFont(name) != 0) return;
  // New fonts go to the front, which shifts the indexes: after adding A and then B, FontAt(0) is
  // B.
  fonts_.push_front({name, enabled});
  ++count_;
  modified_ = 1;
}

int32_t GFontDimm::SetFontEnabled(const std::u16string& name, int32_t enabled) {
  auto* font = const_cast<Font*>(Find(name));
  if (font == nullptr) return 0;
  font->enabled = enabled;
  modified_ = 1;
  return 1;
}

int32_t GFontDimm::IsFontEnabled(const std::u16string& name) const {
  const Font* font = Find(name);
  // A font not in the list counts as enabled.
  return font != nullptr ? font->enabled : 1;
}

int32_t GFontDimm::FontAt(int32_t index, std::u16string* name) const {
  // -1 marks a bad index, and `name` is then left untouched.
  if (index < 0 || index >= count_) return -1;
  auto it = std::next(fonts_.begin(), index);
  *name = it->name;
  return it->enabled;
}

// ---- GFileData ----

int32_t GFileData::Allocate(size_t size) {
  // The old contents go first, so they are lost even if the allocation fails.
  FreeData();
  // With nothrow, failure gives a null pointer, reported as size 0 and result 0. The new bytes are
  // uninitialized, so the caller must fill them before reading.
  data_.reset(new (std::nothrow) uint8_t[size]);
  size_ = data_ ? size : 0;
  return data_ ? 1 : 0;
}
