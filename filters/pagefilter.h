// What every page filter shares: the collectable skeleton (class version,
// own fields after it, equality by class and peripheral part) and the rule
// that the settings a command carries never flow into a filter's own
// settings. Concrete filters register themselves under their class names.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/command.h"
#include "pipeline/peripheral.h"
#include "settings/state.h"

class GConfiguration;
class GDevice;
class GMedia;

// Class id of the first-half marker of a manual-duplex job (a command the
// kernel device makes); filters recognise it by id.
inline constexpr RWClassID kManualDuplexFirstHalfClassId = 718;

class GPageFilter : public GPeripheral {
 public:
  static constexpr int32_t kClassVersion = 1;

  GPageFilter() = default;
  GPageFilter(const GPageFilter& other) : GPeripheral(other) {}
  GPageFilter& operator=(const GPageFilter&) = delete;

  uint32_t binaryStoreSize() const override;
  using GPeripheral::restoreGuts;
  using GPeripheral::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  void MergeAttributes(GState*) override {}
  uint16_t ApplyAttributeGroup(int32_t) override { return 0; }

 protected:
  virtual uint32_t OwnFieldsSize() const { return 0; }
  virtual void SaveOwnFields(RWvostream&) const {}
  // Called only when the stored class version is ours.
  virtual void RestoreOwnFields(RWvistream&) {}
};

// Small readers and writers of the settings the filters look at.
namespace filtersettings {

MPersistentComponent* Find(MPersistentComponent* group, int32_t id);
bool Has(MPersistentComponent* group, int32_t id);
int16_t Value(MPersistentComponent* group, int32_t id, int16_t fallback);
// Sets a value attribute, adding it when absent.
void SetValue(GState* group, int32_t id, int16_t value);
GMedia* Media(MPersistentComponent* group);
// The media-type string of the group's media 259, or empty.
std::string MediaType(MPersistentComponent* group);
GConfiguration* DeviceConfiguration(GDevice* job);
// Whether the device has a duplex unit: its value 308, else the installed
// duplex unit 204 that the installed option 308 sets.
bool HasDuplexUnit(GConfiguration* device);
// Whether the printer itself prints the document on both sides of each
// sheet: duplex asked for (253) on a device with a duplex unit. A job that
// is duplexed by hand comes as one-sided halves.
bool PrinterDuplexes(GConfiguration* device, MPersistentComponent* settings);
// A blank page: a page start with a copy of `settings` (an empty page group
// when none), then a page end.
GCommand* NewBlankPage(GState* settings);
// A deep copy of the command's group (a new empty page group when it has none).
GState* CopyGroup(const GCommand& command);
// 0<->180, 90<->270; other values stay.
int16_t TurnedOrientation(int16_t orientation);

}  // namespace filtersettings
