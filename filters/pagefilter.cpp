/*
 * Stores and compares page filters, and offers helpers for the settings they consult. A filter's
 * data is the peripheral's part, a class version and then its own fields, which subclasses supply
 * through hooks; saving, restoring and the size calculation have to agree on that layout. The
 * helpers look settings up by id and mostly accept a null group, which then reads like a group
 * without the setting.
 */
#include "filters/pagefilter.h"

#include "core/configuration.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "settings/attrids.h"
#include "settings/media.h"
#include "settings/valueattribute.h"

// The 4 is the int32_t class version that saveGuts writes ahead of the own fields.
uint32_t GPageFilter::binaryStoreSize() const { return GPeripheral::binaryStoreSize() + 4 + OwnFieldsSize(); }

void GPageFilter::saveGuts(RWvostream& stream) const {
  GPeripheral::saveGuts(stream);
  stream << kClassVersion;
  SaveOwnFields(stream);
}

void GPageFilter::restoreGuts(RWvistream& stream) {
  GPeripheral::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  // Another version's own fields are not ours to read.
  if (!stream.fail() && version == kClassVersion) RestoreOwnFields(stream);
}

bool GPageFilter::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // Own fields are not compared here; a subclass in which they matter for equality has to override
  // this.
  return other != nullptr && other->isA() == isA() && GPeripheral::IsDeepEqual(other);
}

namespace filtersettings {

MPersistentComponent* Find(MPersistentComponent* group, int32_t id) {
  return group != nullptr ? group->FindById(id) : nullptr;
}

bool Has(MPersistentComponent* group, int32_t id) { return dynamic_cast<GValueAttribute*>(Find(group, id)) != nullptr; }

int16_t Value(MPersistentComponent* group, int32_t id, int16_t fallback) {
  auto* value = dynamic_cast<GValueAttribute*>(Find(group, id));
  return value != nullptr ? value->GetValue() : fallback;
}

void SetValue(GState* group, int32_t id, int16_t value) {
  if (group == nullptr) return;
  // Changed in place, so anyone else holding this attribute object sees the new value too.
  if (auto* attribute = dynamic_cast<GValueAttribute*>(group->FindById(id))) {
    attribute->SetValue(value);
    return;
  }
  group->Add(new GValueAttribute(value, id));
}

GMedia* Media(MPersistentComponent* group) { return dynamic_cast<GMedia*>(Find(group, AttributeId::CurrentMedia)); }

std::string MediaType(MPersistentComponent* group) {
  GMedia* media = Media(group);
  return media != nullptr ? media->String2() : std::string();
}

GConfiguration* DeviceConfiguration(GDevice* job) { return job != nullptr ? job->GetDeviceConfiguration() : nullptr; }

bool HasDuplexUnit(GConfiguration* device) {
  // The installed options' own group: the predefined configurations hold
  // option values of their own under the same ids.
  MPersistentComponent* physical = device != nullptr ? device->FindById(AttributeId::PhysicalGroup) : nullptr;
  // Has comes before Value because a stored 0 is an answer, not a gap: with 308 present as 0 the
  // result is false, and 204 is not consulted.
  if (physical != nullptr && Has(physical, 308)) return Value(physical, 308, 0) != 0;
  if (Has(device, 308)) return Value(device, 308, 0) != 0;
  return Value(device, 204, 0) != 0;
}

bool PrinterDuplexes(GConfiguration* device, MPersistentComponent* settings) {
  return Value(settings, 253, 0) != 0 && HasDuplexUnit(device);
}

GCommand* NewBlankPage(GState* settings) {
  auto* blank = new GCommandComposite(0);
  // The copy is deep so that later changes to the blank page's settings do not reach the page they
  // came from.
  auto* copy = settings != nullptr ? dynamic_cast<GState*>(settings->DeepCopy()) : nullptr;
  blank->Insert(new GPageStart(copy != nullptr ? copy : new GState(kPageGroupId), 0));
  blank->Insert(new GPageEnd(0));
  return blank;
}

GState* CopyGroup(const GCommand& command) {
  GState* group = command.GetAttributes();
  auto* copy = group != nullptr ? dynamic_cast<GState*>(group->DeepCopy()) : nullptr;
  // The result is never null, and the caller may change it without touching the command.
  return copy != nullptr ? copy : new GState(256);
}

int16_t TurnedOrientation(int16_t orientation) {
  switch (orientation) {
    case 0:
      return 180;
    case 90:
      return 270;
    case 180:
      return 0;
    case 270:
      return 90;
    default:
      return orientation;
  }
}

}  // namespace filtersettings
