// Paper-handling devices with their groups of trays and bins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/bin.h"
#include "settings/paperhandling.h"
#include "settings/tray.h"
#include "tests/settings/goldenbytes.h"

namespace {

using golden::Bytes;

// Source codes count up from 1 in the order of the names, so Trays({"a", "b"}) gives a code 1 and
// b code 2. The attribute id stays 0. The group is handed back as a bare pointer, which the tests
// pass straight to AddChild.
GAttributeComposite* Trays(std::initializer_list<const char*> names) {
  auto* group = new GAttributeComposite;
  int16_t code = 1;
  for (const char* name : names) group->Insert(new GTray(name, code++, 0));
  return group;
}

// Lists the names the device's own iterator yields, which the tests below show to be the trays of
// the default group and not those of the other groups. The cast is unchecked, so call this for
// devices whose groups hold trays; a group of bins needs a loop of its own.
std::vector<std::string> Walk(GPaperHandlingDevice& device) {
  std::vector<std::string> names;
  // CreateIterator returns a bare pointer, so it is owned here. Advance has to succeed before
  // Current is read, also for the first element.
  std::unique_ptr<MComponentIterator> it(device.CreateIterator());
  while (it->Advance()) names.push_back(static_cast<GTray*>(it->Current())->Name());
  return names;
}

// The vector starts with 999 on purpose: the expected lists don't contain it, so CollectKeys has
// to replace what the caller's vector held and not append to it.
std::vector<uint16_t> Keys(const GPaperHandlingDevice& device) {
  std::vector<uint16_t> keys{999};
  device.CollectKeys(keys);
  return keys;
}

TEST(PaperHandlingDevices, FirstGroupAddedWithoutADefaultBecomesIt) {
  GPaperHandlingDevice device("Feeder", 0, 1, 0, 1, 0, 0);
  EXPECT_EQ(device.GetDefaultKey(), 0);
  // A default key of 0 also stands for no default. A group stored under key 0 therefore can't be
  // told from none, and the next group added takes the default over.
  device.AddChild(0, Trays({"a"}));
  EXPECT_EQ(device.GetDefaultKey(), 0);
  device.AddChild(3, Trays({"b"}));
  EXPECT_EQ(device.GetDefaultKey(), 3);  // 0 meant none when 3 arrived
  device.AddChild(4, Trays({"c"}));
  EXPECT_EQ(device.GetDefaultKey(), 3);
  EXPECT_EQ(device.GetChildCount(), 3u);
}

TEST(PaperHandlingDevices, ReAddingAKeyReplacesItAtTheEndOfItsBucket) {
  GPaperHandlingDevice device("Feeder", 0, 0, 1, 1, 0, 0);
  device.AddChild(1, Trays({"old"}));
  device.AddChild(17, Trays({"x"}));  // same bucket as 1
  device.AddChild(2, Trays({"y"}));
  // Keys come out bucket by bucket, and within a bucket in the order of adding. 1 and 17 lie 16
  // apart and share a bucket, so 17 is listed before 2.
  EXPECT_EQ(Keys(device), (std::vector<uint16_t>{1, 17, 2}));
  device.AddChild(1, Trays({"new"}));
  EXPECT_EQ(device.GetChildCount(), 3u);
  // The replaced key moves behind 17, yet the count stays at 3. The default remains key 1 and now
  // leads to the new group, which is why the walk finds "new".
  EXPECT_EQ(Keys(device), (std::vector<uint16_t>{17, 1, 2}));
  EXPECT_EQ(Walk(device), (std::vector<std::string>{"new"}));
}

TEST(PaperHandlingDevices, RemovingTheDefaultPassesItOn) {
  GPaperHandlingDevice device("Feeder", 0, 0, 1, 1, 0, 0);
  device.AddChild(5, Trays({"five"}));
  device.AddChild(18, Trays({"eighteen-a", "eighteen-b"}));
  device.AddChild(2, Trays({"two"}));
  EXPECT_EQ(Walk(device), (std::vector<std::string>{"five"}));

  // The device gives the detached group back, so it can still be counted after it has left the
  // device.
  GCountedPtr removed(device.RemoveChild(5));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->Count(), 1u);
  // Bucket 2 holds 18 then 2.
  EXPECT_EQ(device.GetDefaultKey(), 18);
  // The new default comes from the first occupied bucket in key-listing order. That is neither the
  // smallest key, which would be 2, nor a matter of group size.
  EXPECT_EQ(Walk(device), (std::vector<std::string>{"eighteen-a", "eighteen-b"}));
  EXPECT_EQ(device.RemoveChild(5), nullptr);

  GCountedPtr other(device.RemoveChild(2));
  EXPECT_EQ(device.GetDefaultKey(), 18);  // not the default: unchanged
  GCountedPtr last(device.RemoveChild(18));
  // With the last group gone the default falls back to 0, and iterating the device yields nothing
  // instead of failing.
  EXPECT_EQ(device.GetDefaultKey(), 0);
  EXPECT_TRUE(Walk(device).empty());
}

TEST(PaperHandlingDevices, DefaultKeyInstalledFlagsAndSizes) {
  GPaperHandlingDevice device("Feeder", 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(device.IsInstalled(), 1);  // not installable: always installed
  EXPECT_EQ(device.SetInstalled(0), 0);
  EXPECT_EQ(device.IsInstalled(), 1);
  // Once the device is installable, the installed flag counts and can be cleared. Turning
  // installable off again at the end makes IsInstalled report 1, whatever was set in between.
  device.SetInstallable(1);
  EXPECT_EQ(device.SetInstalled(0), 1);
  EXPECT_EQ(device.IsInstalled(), 0);
  device.SetInstallable(0);
  EXPECT_EQ(device.IsInstalled(), 1);

  EXPECT_EQ(device.DefaultGroupSize(), 0u);
  EXPECT_EQ(device.SmallestGroupSize(), 0u);
  device.AddChild(1, Trays({"a", "b"}));
  // An empty group sits between groups of 2 and 3 trays. SmallestGroupSize still answers 2, so
  // empty groups are passed over; 0 is the answer when there is no group at all.
  device.AddChild(2, new GAttributeComposite);
  device.AddChild(3, Trays({"a", "b", "c"}));
  // Key 9 has no group, so the call returns 0 and the default stays at 1, the first key added.
  EXPECT_EQ(device.SetDefaultKey(9), 0);
  EXPECT_EQ(device.GetDefaultKey(), 1);
  EXPECT_EQ(device.SetDefaultKey(3), 1);
  EXPECT_EQ(device.DefaultGroupSize(), 3u);
  EXPECT_EQ(device.SmallestGroupSize(), 2u);
  EXPECT_EQ(device.LargestGroupSize(), 3u);
  EXPECT_EQ(device.SetDetectionMode(3), 1);
  EXPECT_EQ(device.SetKeyFromQuery(1), 0);
  EXPECT_EQ(device.GetDetectionMode(), 3);
  std::string name;
  device.GetName(name);
  EXPECT_EQ(name, "Feeder");
}

TEST(PaperHandlingDevices, DeepCopiesCopyTheGroupsAndEqualityComparesThem) {
  GPaperHandlingDevice device("Feeder", 0, 1, 1, 1, 0, 12);
  device.AddChild(1, Trays({"a"}));
  device.AddChild(2, Trays({"b", "c"}));

  GCountedPtr copy(device.DeepCopy());
  auto* twin = copy.As<GPaperHandlingDevice>();
  ASSERT_NE(twin, nullptr);
  EXPECT_TRUE(twin->IsDeepEqual(&device));
  // Different pointers show that the groups themselves were copied, not just the table of keys.
  EXPECT_NE(twin->FindChild(1), device.FindChild(1));
  // A tray changed in the copy's group is not seen by the original ...
  static_cast<GTray*>(twin->FindChild(1)->At(0))->SetCapacity(500);
  EXPECT_EQ(static_cast<GTray*>(device.FindChild(1)->At(0))->GetCapacity(), -1);
  // ... and the two no longer compare equal.
  EXPECT_FALSE(twin->IsDeepEqual(&device));

  // Groups under other keys differ even when the counts agree.
  GPaperHandlingDevice rekeyed("Feeder", 0, 1, 1, 1, 0, 12);
  // Both devices hold two groups with the same trays, but here the second is filed under 3 instead
  // of 2. Equality must compare keys as well as contents.
  rekeyed.AddChild(1, Trays({"a"}));
  rekeyed.AddChild(3, Trays({"b", "c"}));
  EXPECT_FALSE(rekeyed.IsDeepEqual(&device));

  // A plain copy shares the groups.
  GPaperHandlingDevice shared(device);
  EXPECT_EQ(shared.FindChild(2), device.FindChild(2));
}

TEST(PaperHandlingDevices, VersionOneReadsWithDerivedDetectionSettings) {
  // Version 1 ends after the groups, without detection mode, key-from-query or display string. The
  // two records loaded below differ just in their groups, so the change of key-from-query from 1
  // (three groups) to 0 (one group) must come from those.
  auto stored = [](int groups) {
    Bytes b;
    b.open(1010).attribute(0, 0, 1).i32(1).str("Tray unit").i32(0).i32(1).i32(1).u16(1).i32(groups);
    for (int key = 1; key <= groups; ++key) b.u16(static_cast<uint16_t>(key)).open(757).attribute(0, 0, 1).i32(1).u32(0).close();
    return std::vector<uint8_t>(b.close());
  };
  GCountedPtr three(golden::Load<GPaperHandlingDevice>(stored(3)));
  ASSERT_TRUE(three);
  EXPECT_EQ(three.As<GPaperHandlingDevice>()->GetDetectionMode(), 1);
  EXPECT_EQ(three.As<GPaperHandlingDevice>()->GetKeyFromQuery(), 1);
  EXPECT_EQ(three.As<GPaperHandlingDevice>()->GetChildCount(), 3u);
  GCountedPtr one(golden::Load<GPaperHandlingDevice>(stored(1)));
  ASSERT_TRUE(one);
  EXPECT_EQ(one.As<GPaperHandlingDevice>()->GetKeyFromQuery(), 0);
}

TEST(PaperHandlingDevices, ARepeatedStoredKeyReplacesTheEarlierGroup) {
  Bytes b;
  // The record announces two groups and both carry key 4. The first is empty and the second holds
  // one bin, so a group size of 1 tells which of them survived.
  b.open(1010).attribute(0, 0, 1).i32(2).str("D").i32(1).i32(0).i32(1).u16(4).i32(2);
  b.u16(4).open(757).attribute(0, 0, 1).i32(1).u32(0).close();
  b.u16(4).open(757).attribute(0, 0, 1).i32(1).u32(1).open(1009).attribute(0, 0, 1).i32(1).str("Top").i16(1);
  for (int i = 0; i < 6; ++i) b.i32(0);
  b.close().close();
  // The two closes above end the bin and its group. Here follow the device's version 2 tail,
  // detection mode 1, key-from-query 0 and the display string, and then the close of the device.
  b.i32(1).i32(0).open(786).component(0, 0).i32(1).str("").str("").i16(0).close().close();
  GCountedPtr device(golden::Load<GPaperHandlingDevice>(b.get()));
  ASSERT_TRUE(device);
  auto* d = device.As<GPaperHandlingDevice>();
  EXPECT_EQ(d->GetChildCount(), 1u);
  EXPECT_EQ(d->DefaultGroupSize(), 1u);
  std::unique_ptr<MComponentIterator> it(d->CreateIterator());
  ASSERT_TRUE(it->Advance());
  EXPECT_EQ(static_cast<GBin*>(it->Current())->Name(), "Top");
}

}  // namespace
