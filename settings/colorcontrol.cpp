/*
 * Looks up option values and strings in association tables and implements the colour controls,
 * attributes that each carry one option number. A lookup finds the table by id under the given
 * holder, then the entry by the option as key, and the public functions differ only in the entry
 * type they accept and their answer for a miss. The controls share storage and comparison through
 * their base class and differ in the visitor operation they call.
 */
#include "settings/colorcontrol.h"

#include "core/association.h"
#include "settings/attributevisitor.h"
#include "settings/settingsclasses.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

// 790 is created as the enhanced halftone; the basic one has its own stored id.
PRN_REGISTER_CLASS(GColorMap);
PRN_REGISTER_CLASS(GHalftoneEnhanced);
static const RWClassRegistration basicHalftoneRegistration([]() -> RWCollectable* { return new GHalftone; },
                                                           GHalftone::kStoredClassId, "GHalftone");
PRN_REGISTER_CLASS(GNeutralGrays);
PRN_REGISTER_CLASS(GEdgeControl);
PRN_REGISTER_CLASS(GSRGBColor);
PRN_REGISTER_CLASS(GSRGBExtension);

// Colour controls are job settings: DEVMODE blobs and pools may carry them.
PRN_REGISTER_SETTINGS_CLASS(GColorMap);
PRN_REGISTER_SETTINGS_CLASS(GHalftoneEnhanced);
// Must name the same stored id as the basic halftone's factory registration above.
static const GSettingsClassRegistration basicHalftoneSetting(GHalftone::kStoredClassId);
PRN_REGISTER_SETTINGS_CLASS(GNeutralGrays);
PRN_REGISTER_SETTINGS_CLASS(GEdgeControl);
PRN_REGISTER_SETTINGS_CLASS(GSRGBColor);
PRN_REGISTER_SETTINGS_CLASS(GSRGBExtension);

namespace {

// Answers null alike for an empty holder, a missing table and a node that is not an association
// list, so callers need only one test. The key is a temporary value attribute used for the search
// alone.
MPersistentComponent* OptionEntry(int32_t tableId, const GCountedPtr& holder, int32_t option) {
  if (!holder) return nullptr;
  auto* table = dynamic_cast<MAssociationList*>(holder->FindById(tableId));
  if (table == nullptr) return nullptr;
  GValueAttribute key(static_cast<int16_t>(option), 0);
  return table->FindValue(&key);
}

}  // namespace

// An entry that exists but is not a value attribute also gives nullopt, as the dynamic_cast yields
// null.
std::optional<int16_t> FindOptionValue(int32_t tableId, const GCountedPtr& holder, int32_t option) {
  auto* value = dynamic_cast<GValueAttribute*>(OptionEntry(tableId, holder, option));
  if (value == nullptr) return std::nullopt;
  return value->GetValue();
}

// A stored 0 and a missing entry look the same here; use FindOptionValue where the difference
// matters.
int16_t LookupOptionValue(int32_t tableId, const GCountedPtr& holder, int32_t option) {
  return FindOptionValue(tableId, holder, option).value_or(0);
}

// Overwrites out in every case, with an empty string on a miss, and returns that same reference.
std::string& LookupOptionString(std::string& out, int32_t tableId, const GCountedPtr& holder, int32_t option) {
  auto* text = dynamic_cast<GStringAttribute*>(OptionEntry(tableId, holder, option));
  out = text != nullptr ? text->String() : std::string();
  return out;
}

uint32_t GColorControl::binaryStoreSize() const { return GGraphicAttribute::binaryStoreSize() + 8; }

void GColorControl::saveGuts(RWvostream& stream) const {
  GGraphicAttribute::saveGuts(stream);
  stream << kVersion << option_;
}

// option_ changes only after the base part, the version and the number have all been read;
// otherwise it keeps its old value.
void GColorControl::restoreGuts(RWvistream& stream) {
  GGraphicAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  int32_t option = 0;
  stream >> option;
  if (stream.good()) option_ = option;
}

// Class and option alone decide; the base class's comparison is not consulted, so GColorMap with
// option 2 never equals GHalftone with option 2.
bool GColorControl::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA()) return false;
  return static_cast<const GColorControl*>(other)->option_ == option_;
}

// Each class passes itself to its own visitor operation and returns that operation's code
// unchanged.
uint16_t GColorMap::Accept(MAttributeVisitor& peripheral) { return peripheral.SetColorMap(*this); }
uint16_t GHalftone::Accept(MAttributeVisitor& peripheral) { return peripheral.SetHalftone(*this); }
uint16_t GHalftoneEnhanced::Accept(MAttributeVisitor& peripheral) { return peripheral.SetHalftoneEnhanced(*this); }
uint16_t GNeutralGrays::Accept(MAttributeVisitor& peripheral) { return peripheral.SetNeutralGrays(*this); }
uint16_t GEdgeControl::Accept(MAttributeVisitor& peripheral) { return peripheral.SetEdgeControl(*this); }
uint16_t GSRGBColor::Accept(MAttributeVisitor& peripheral) { return peripheral.SetSRGBColor(*this); }
uint16_t GSRGBExtension::Accept(MAttributeVisitor& peripheral) { return peripheral.SetSRGBExtension(*this); }
