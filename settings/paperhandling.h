// A paper-handling device: an input device holding trays or an output device
// holding bins, a child of the bin pool (node 90 of the device configuration).
//
// A device may exist in several configurations (an accessory with two or
// three trays, say): each is a group of trays or bins under a 16-bit key, and
// the default key names the group in force. Iterating the device walks that
// group. Groups sit in a 16-bucket table (key modulo 16, insertion order in a
// bucket), whose iteration order decides which group becomes the default when
// the default one is removed.
//
// A plain copy shares the groups; a deep copy copies them, and deep equality
// compares them, so a stored bin pool that replaces the model's never keeps
// stale trays behind an "equal" device.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"

class GPaperHandlingDevice : public GAttribute {
  PRN_DECLARE_COMPONENT(GPaperHandlingDevice, GAttribute, 1010)

 public:
  static constexpr int32_t kVersion = 2;
  static constexpr size_t kBuckets = 16;

  enum Kind : int32_t { kInputDevice = 0, kOutputDevice = 1 };
  enum DetectionMode : int32_t { kNameContained = 1, kNameEqual = 2, kTrayComparison = 3 };

  GPaperHandlingDevice() = default;
  GPaperHandlingDevice(const char* name, int32_t kind, int32_t installable, int32_t installed,
                       int32_t detectionMode, int32_t keyFromQuery, const int32_t& id);
  GPaperHandlingDevice(int16_t stringId, const char* name, int32_t kind, int32_t installable, int32_t installed,
                       int32_t detectionMode, int32_t keyFromQuery, const char* displayText,
                       const char* resourceModule, const int32_t& id);
  // Shares the groups.
  GPaperHandlingDevice(const GPaperHandlingDevice& other) = default;
  GPaperHandlingDevice& operator=(const GPaperHandlingDevice& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Every field, and the same keys holding deep-equal groups.
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // The trays or bins of the default group; empty without one.
  MComponentIterator* CreateIterator() override;
  // A copy holding deep copies of the groups.
  MPersistentComponent* DeepCopy() const override;
  // A configuration leaf: visits nothing and answers success.
  uint16_t Accept(MAttributeVisitor& peripheral) override;
  // Also in every group and the display string.
  void ClearSerialNumbers() override;

  // Replaces a group with the same key (the new one goes to the end of its
  // bucket); the first group added while no default exists becomes it.
  void AddChild(uint16_t key, GAttributeComposite* group);
  // Takes the group out and hands it to the caller (itself when nobody else
  // holds it, else a copy); null when absent. A removed default passes to the
  // first remaining group, or 0.
  GAttributeComposite* RemoveChild(uint16_t key);
  GAttributeComposite* FindChild(uint16_t key) const;
  bool HasChild(uint16_t key) const { return FindChild(key) != nullptr; }
  // 1 when a group has the key, else 0 and no change.
  int32_t SetDefaultKey(uint16_t key);
  uint16_t GetDefaultKey() const { return defaultKey_; }

  void SetInstallable(int32_t flag);
  // Only an installable device changes; answers 1 then, else 0.
  int32_t SetInstalled(int32_t flag);
  int32_t IsInstallable() const { return installable_; }
  int32_t IsInstalled() const { return installed_; }
  int32_t GetKind() const { return kind_; }
  void GetName(std::string& name) const { name = name_; }
  const std::string& Name() const { return name_; }

  uint32_t GetChildCount() const { return count_; }
  // Empties the list and appends every key in iteration order.
  void CollectKeys(std::vector<uint16_t>& keys) const;

  int32_t GetDetectionMode() const { return detectionMode_; }
  int32_t SetDetectionMode(int32_t mode);
  int32_t GetKeyFromQuery() const { return keyFromQuery_; }
  int32_t SetKeyFromQuery(int32_t flag);

  const GDisplayString& GetDisplayString() const { return display_; }
  void SetDisplayString(const GDisplayString& display) { display_ = display; }

  // Children of the default group (0 without one), the smallest non-empty
  // group (0 when none) and the largest group.
  uint32_t DefaultGroupSize() const;
  uint32_t SmallestGroupSize() const;
  uint32_t LargestGroupSize() const;

 private:
  struct Entry {
    uint16_t key = 0;
    GCountedPtr group;
  };
  using Bucket = std::vector<Entry>;

  static size_t BucketOf(uint16_t key) { return key % kBuckets; }
  // Puts the group under the key, replacing one held there; no default rule.
  void PutGroup(uint16_t key, GAttributeComposite* group);
  void ClearGroups();
  template <typename Visit>
  void ForEachEntry(const Visit& visit) const;

  std::string name_;
  int32_t kind_ = kInputDevice;
  int32_t installable_ = 0;
  int32_t installed_ = 1;
  uint16_t defaultKey_ = 0;
  std::array<Bucket, kBuckets> buckets_;
  uint32_t count_ = 0;
  int32_t detectionMode_ = kNameContained;
  int32_t keyFromQuery_ = 0;
  GDisplayString display_;
};
