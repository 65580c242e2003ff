/*
 * Carries feature models' and option rules' reads and writes to the session. An accessor is
 * fetched for each call, so no setting is cached here. Features use the document settings and take
 * their ranges from the capability record, while rules raise or clear device settings and consult
 * the locked list.
 */
#include "winnt40/feature.h"

#include "core/component.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

int32_t GFeature::IsLocked() { return session_->PermissionFlags(); }

int16_t GFeature::GetDocumentInt(int32_t id) const {
  int16_t value = 0;
  session_->DocumentAccessor().GetInt(id, &value);
  return value;
}

int32_t GAttributeFeature::SetValue(int16_t value) { return session_->DocumentAccessor().SetInt(id_, value); }

int32_t GAttributeFeature::IsChanged() { return session_->DocumentAccessor().IsChanged(id_); }

int16_t GAttributeFeature::GetValue() {
  int16_t value = 0;
  session_->DocumentAccessor().GetInt(id_, &value);
  return value;
}

int16_t GRangeFeature::GetMax() const {
  // The accessor's answer decides, not what it left in `value`: a failed read means no upper
  // limit.
  int16_t value = 0x7FFF;
  return session_->CapabilityAccessor().GetRangeMax(rangeId_, &value) != 0 ? value : 0x7FFF;
}

int16_t GRangeFeature::GetMin() const {
  int16_t value = 0;
  session_->CapabilityAccessor().GetRangeMin(rangeId_, &value);
  return value;
}

int16_t GRangeFeature::GetStep() const {
  int16_t value = 0;
  session_->CapabilityAccessor().GetRangeStep(rangeId_, &value);
  return value;
}

int16_t GRangeFeature::GetRangeValue() const {
  int16_t value = 0;
  session_->CapabilityAccessor().GetRangeValue(rangeId_, &value);
  return value;
}

void GConstraint::RaiseDeviceSetting(int32_t id, int16_t value) {
  GAttributeAccessor device = session_->DeviceSettingsAccessor();
  int16_t current = 0;
  // A current 3 raised to 5 is written; a current 5 asked for 3 is left alone, with no write at
  // all.
  if (device.GetInt(id, &current) == 0 || current < value) device.SetInt(id, value);
}

// Stores 0 rather than removing the setting.
void GConstraint::ClearDeviceSetting(int32_t id) { session_->DeviceSettingsAccessor().SetInt(id, 0); }

int32_t GConstraint::IsInList(int32_t id) {
  GAttributeAccessor locked = session_->DocumentAccessor();
  MPersistentComponent* list = locked.FindComposite(AttributeId::AdminLockedList);
  if (list == nullptr) return 0;
  int32_t found = 0;
  ForEachChildOf(list, [&](MPersistentComponent* child) {
    // Children of other types are skipped. The id is cut to 16 bits to match the stored values, so
    // 0x10005 would match 5.
    auto* value = dynamic_cast<GValueAttribute*>(child);
    if (value != nullptr && value->GetValue() == static_cast<int16_t>(id)) found = 1;
    return found == 0;
  });
  return found;
}

int32_t GConstraint::MessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                                uint32_t style) {
  return UIMessageBox(owner, text, caption, style);
}
