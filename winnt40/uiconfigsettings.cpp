// UI_CONFIGTOSETTINGS: the installed options of the device configuration
// carried into the job's physical settings (group 365), so that the pages
// show what the printer has. Only the first installed output device and the
// first installed optional input device are described; every setting whose
// source or target is missing is skipped.
#include <memory>
#include <string>

#include "core/configuration.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/bin.h"
#include "settings/drivercontext.h"
#include "settings/paperhandling.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/uidriver.h"
#include "winnt40/uiextension.h"
#include "winnt40/uisession.h"

namespace {

// Physical settings and their sources in the device options.
namespace Id {
// kAutoConfiguration, kUserSources and kJobRetention have the same number in both trees; the other
// copied pairs name a target in the physical group and a differently numbered source in the
// options.
inline constexpr int32_t kAutoConfiguration = 313, kWorkSpace = 307, kWorkSpaceRange = 202, kMemory = 925,
                         kDeviceMemory = 201, kDuplexUnit = 308, kDuplexInstalled = 204, kCollationUnit = 310,
                         kCollateCapable = 231, kUserSources = 701, kHardDisk = 239, kHardDiskInstalled = 226,
                         kJobRetention = 441, kOptionalSources = 315, kEnvelopeFeeder = 275,
                         kOutputDevices = 316, kOutputDefault = 213, kAccessoryBins = 314, kDefaultTray = 274;
inline constexpr int32_t kDeviceOptionsGroup = AttributeId::DeviceOptions, kPhysicalGroup = AttributeId::PhysicalGroup,
                         kBinPool = AttributeId::BinPool;
// Both bounds count as accessory bins: codes 4 and 17 are listed, 3 and 18 are not.
inline constexpr int16_t kFirstAccessoryBin = 4, kLastAccessoryBin = 17;
}  // namespace Id

// Both pointers are borrowed and must outlive the object. Nodes are looked up again on each call,
// so a node that ReplaceNode swapped out is not held here.
class GPhysicalCopy {
 public:
  GPhysicalCopy(GAttributeComposite* physical, MPersistentComponent* options)
      : physical_(physical), options_(options) {}

  // A missing node and a node of another type both give null, so one test covers both.
  GValueAttribute* Source(int32_t id) const { return dynamic_cast<GValueAttribute*>(options_->FindById(id)); }

  void CopyValue(int32_t target, int32_t source) const {
    if (GValueAttribute* from = Source(source)) SetValue(target, from->GetValue());
  }
  // Only the current value of the source range moves across; its limits stay behind.
  void CopyRange(int32_t target, int32_t source) const {
    if (auto* from = dynamic_cast<GRangeAttribute*>(options_->FindById(source))) SetValue(target, from->GetValue());
  }
  // A value or the current value of a range.
  void SetValue(int32_t target, int16_t value) const {
    MPersistentComponent* to = physical_->FindById(target);
    if (auto* plain = dynamic_cast<GValueAttribute*>(to)) plain->SetValue(value);
    if (auto* range = dynamic_cast<GRangeAttribute*>(to)) range->SetValue(value);
  }
  GStringAttribute* Text(int32_t id) const { return dynamic_cast<GStringAttribute*>(physical_->FindById(id)); }
  void SetText(int32_t id, const std::string& text) const {
    if (GStringAttribute* to = Text(id)) to->SetString(text);
  }
  // A missing text node answers false, not true: DescribeDevice then neither names the device nor
  // sets what goes with the name.
  bool TextEmpty(int32_t id) const {
    GStringAttribute* text = Text(id);
    return text != nullptr && text->String().empty();
  }
  void ReplaceNode(int32_t id) const {
    MPersistentComponent* from = options_->FindById(id);
    // Both trees must have the node before anything is removed, so the physical group keeps its
    // own node when the options have no replacement. The options keep theirs too, since a deep
    // copy goes in.
    if (from == nullptr || physical_->FindById(id) == nullptr) return;
    if (MPersistentComponent* old = physical_->RemoveById(id)) DeleteIfUnreferenced(old);
    physical_->Insert(from->DeepCopy());
  }

  // The names of the output device's accessory bins.
  void FillAccessoryBins(GPaperHandlingDevice* device) const {
    auto* list = dynamic_cast<GAttributeComposite*>(physical_->FindById(Id::kAccessoryBins));
    if (list == nullptr) return;
    // Emptied first, or the bin names of an earlier run would stay beside the new ones.
    list->Clear();
    ForEachChildOf(device, [&](MPersistentComponent* member) {
      auto* bin = dynamic_cast<GBin*>(member);
      if (bin != nullptr && bin->GetBinCode() >= Id::kFirstAccessoryBin && bin->GetBinCode() <= Id::kLastAccessoryBin)
        list->Insert(new GStringAttribute(bin->Name(), 0));
      return true;
    });
  }

  void DescribeDevice(GPaperHandlingDevice* device) const {
    if (device->IsInstallable() != 0) {
      if (device->IsInstalled() == 0) return;
      // The empty text doubles as the mark that no device of this kind has been described. Writing
      // the name closes the branch, so with two installed output devices the second changes
      // nothing.
      if (device->GetKind() == GPaperHandlingDevice::kOutputDevice && TextEmpty(Id::kOutputDevices)) {
        SetText(Id::kOutputDevices, device->Name());
        SetValue(Id::kOutputDefault, static_cast<int16_t>(device->GetDefaultKey()));
        FillAccessoryBins(device);
      } else if (device->GetKind() == GPaperHandlingDevice::kInputDevice && TextEmpty(Id::kOptionalSources)) {
        SetText(Id::kOptionalSources, device->Name());
      }
    } else if (device->GetChildCount() > 1) {
      // Reached only by devices that are not installable; if several of them have two or more
      // children, the last one walked sets the default tray.
      SetValue(Id::kDefaultTray, static_cast<int16_t>(device->GetDefaultKey()));
    }
  }

 private:
  GAttributeComposite* physical_;
  MPersistentComponent* options_;
};

}  // namespace

// Each path answers 0, so the result does not tell the caller whether settings were carried.
int16_t UI_CONFIGTOSETTINGS(GUIData* data) {
  auto* context = data != nullptr ? dynamic_cast<GUIDriver*>(data->driver) : nullptr;
  GConfiguration* configuration = context != nullptr ? context->GetDeviceConfiguration() : nullptr;
  MPersistentComponent* options = configuration != nullptr ? configuration->FindById(Id::kDeviceOptionsGroup) : nullptr;
  auto* physical = data->settings != nullptr
                       ? dynamic_cast<GAttributeComposite*>(data->settings->FindById(Id::kPhysicalGroup))
                       : nullptr;
  if (options == nullptr || physical == nullptr) return 0;
  const GPhysicalCopy copy(physical, options);
  // Copied ahead of the mode test, so this setting is carried over even when the rest is skipped.
  copy.CopyValue(Id::kAutoConfiguration, Id::kAutoConfiguration);
  GValueAttribute* mode = copy.Source(Id::kAutoConfiguration);
  if (mode == nullptr || mode->GetValue() != 2) return 0;

  copy.CopyRange(Id::kWorkSpace, Id::kWorkSpaceRange);
  copy.CopyValue(Id::kMemory, Id::kDeviceMemory);
  copy.CopyValue(Id::kDuplexUnit, Id::kDuplexInstalled);
  copy.CopyValue(Id::kCollationUnit, Id::kCollateCapable);
  copy.ReplaceNode(Id::kUserSources);
  // Reduced to 0 or 1: a source value of 3 is stored as 1, while 0 and negative values are stored
  // as 0.
  if (GValueAttribute* disk = copy.Source(Id::kHardDiskInstalled)) copy.SetValue(Id::kHardDisk, disk->GetValue() > 0);
  copy.CopyValue(Id::kJobRetention, Id::kJobRetention);

  // Both texts must be cleared before the walk below, because DescribeDevice takes a non-empty
  // text as already described; names left from an earlier run would block the new ones.
  copy.SetText(Id::kOptionalSources, "");
  copy.SetValue(Id::kEnvelopeFeeder, 0);
  copy.SetText(Id::kOutputDevices, "");
  ForEachChildOf(configuration->FindById(Id::kBinPool), [&](MPersistentComponent* member) {
    if (auto* device = dynamic_cast<GPaperHandlingDevice*>(member)) copy.DescribeDevice(device);
    return true;
  });
  return 0;
}
