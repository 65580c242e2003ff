// Reading and writing settings by id through accessors and feature models,
// on the sample model's records.
#include "settings/customsize.h"
#include "settings/media.h"
#include "tests/winnt40/session/sessionfixture.h"
#include "winnt40/attributeaccessor.h"

namespace sessiontest {
namespace {

// The capability and defaults records can be read, but a write to either answers 0. The range read
// comes first to show that the id exists, so the refusals that follow are not caused by a missing
// node.
TEST_F(SessionTest, ReadOnlyRecordsRefuseEveryWrite) {
  GAttributeAccessor capability = session_->CapabilityAccessor();
  int16_t max = 0;
  ASSERT_EQ(capability.GetRangeMax(A::CopiesRange, &max), 1);
  EXPECT_EQ(max, 999);
  EXPECT_EQ(capability.SetInt(A::CopiesRange, 3), 0);
  EXPECT_EQ(capability.EnsureInt(1, 0x40000001), 0);
  EXPECT_EQ(capability.SetString(A::MediaType, "Glossy"), 0);
  EXPECT_EQ(session_->DefaultsAccessor().SetInt(A::Copies, 3), 0);
  // A refused write leaves no undo entry, so undo has nothing to put back for it.
  EXPECT_TRUE(session_->UndoList().empty());
}

// An unknown id makes the document accessor fail, while the device settings accessor adds a node
// for it. Code that stores a new id must therefore write it through the device settings accessor
// first.
TEST_F(SessionTest, AMissingIdIsCreatedOnlyInTheDeviceSettingsGroup) {
  EXPECT_EQ(session_->DocumentAccessor().SetInt(0x40000003, 2), 0);
  // -999 is what Setting gives for an id it cannot find, so the refused write created no node.
  EXPECT_EQ(Setting(0x40000003), -999);
  EXPECT_EQ(session_->DeviceSettingsAccessor().SetInt(0x40000003, 2), 1);
  EXPECT_EQ(Setting(0x40000003), 2);
  int16_t value = 0;
  // The document accessor reaches the new node because the device settings group lies inside the
  // settings tree.
  EXPECT_EQ(session_->DocumentAccessor().GetInt(0x40000003, &value), 1);
  EXPECT_EQ(value, 2);
}

TEST_F(SessionTest, ReadersGiveZeroAndEmptyForMissingOrOtherNodes) {
  GAttributeAccessor document = session_->DocumentAccessor();
  // 77 is put in beforehand so that the check for 0 proves a failed read overwrites the output
  // instead of leaving it alone.
  int16_t value = 77;
  EXPECT_EQ(document.GetInt(0x4000FFFF, &value), 0);
  EXPECT_EQ(value, 0);
  value = 77;
  EXPECT_EQ(document.GetInt(A::MediaType, &value), 0);  // a string, not a value
  EXPECT_EQ(value, 0);
  std::string text = "x";
  EXPECT_EQ(document.GetString(A::Copies, &text), 0);
  EXPECT_EQ(text, "");
  std::u16string wide;
  EXPECT_EQ(document.GetWideString(A::MediaType, &wide), 1);
  EXPECT_EQ(wide, u"Plain");
}

// Writing an equal string still answers 1, so the return value means that the id could be written
// and not that something changed. IsChanged tells the two apart.
TEST_F(SessionTest, StringsAreWrittenAndRecordedOnlyWhenTheyDiffer) {
  GAttributeAccessor document = session_->DocumentAccessor();
  EXPECT_EQ(document.SetString(A::MediaType, "Plain"), 1);
  EXPECT_EQ(document.IsChanged(A::MediaType), 0);
  EXPECT_EQ(document.SetWideString(A::MediaType, u"Glossy"), 1);
  EXPECT_EQ(document.IsChanged(A::MediaType), 1);
  std::string text;
  document.GetString(A::MediaType, &text);
  EXPECT_EQ(text, "Glossy");
  EXPECT_EQ(document.SetString(0x4000FFFF, "x"), 0);
  // No update level was opened here, yet the write was recorded and can be undone.
  session_->UndoChanges();
  document.GetString(A::MediaType, &text);
  EXPECT_EQ(text, "Plain");
}

// A failed selection leaves the accessor on the whole settings. A successful one limits later
// lookups to the chosen group, which is why Copies is no longer found at the end.
TEST_F(SessionTest, SelectCompositeNarrowsToGroupsOnly) {
  GAttributeAccessor accessor = session_->DocumentAccessor();
  EXPECT_EQ(accessor.SelectComposite(A::Copies), 0);
  EXPECT_EQ(accessor.Record(), session_->Settings());
  ASSERT_EQ(accessor.SelectComposite(A::Resolution), 1);
  EXPECT_EQ(accessor.Exists(A::ResolutionX), 1);
  EXPECT_EQ(accessor.Exists(A::Copies), 0);
}

// The rule's body is empty because its helper methods are called directly and no propagation takes
// place. Starting from a missing id, 5 is stored, 3 is ignored as lower, and 8 replaces 5.
TEST_F(SessionTest, RaiseDeviceSettingNeverLowersAndClearCreates) {
  GConstraint* rule = new LambdaRule(session_.get(), [](GUISession*, const std::vector<int32_t>&, int32_t) {});
  session_->AddRule(rule);
  rule->RaiseDeviceSetting(0x40000010, 5);
  EXPECT_EQ(Setting(0x40000010), 5);
  rule->RaiseDeviceSetting(0x40000010, 3);
  EXPECT_EQ(Setting(0x40000010), 5);
  rule->RaiseDeviceSetting(0x40000010, 8);
  EXPECT_EQ(Setting(0x40000010), 8);
  rule->ClearDeviceSetting(0x40000010);
  EXPECT_EQ(Setting(0x40000010), 0);
  // This id was never written, so reading 0 instead of -999 shows that clearing creates the node.
  rule->ClearDeviceSetting(0x40000011);
  EXPECT_EQ(Setting(0x40000011), 0);
}

TEST_F(SessionTest, IsInListReadsTheAdministratorLockedList) {
  GConstraint* rule = new LambdaRule(session_.get(), [](GUISession*, const std::vector<int32_t>&, int32_t) {});
  session_->AddRule(rule);
  EXPECT_EQ(rule->IsInList(291), 0);
  auto* locked = new GAttributeComposite(A::AdminLockedList);
  // The entry carries 291 as its value and 1 as its own id, so IsInList compares values. Without
  // the list, as checked above, the answer is 0.
  locked->Insert(new GValueAttribute(291, 1));
  session_->Settings()->Insert(locked);
  EXPECT_EQ(rule->IsInList(291), 1);
  EXPECT_EQ(rule->IsInList(292), 0);
}

TEST_F(SessionTest, FeatureModelsReadAndWriteTheSettingsById) {
  GAttributeFeature copies(session_.get(), A::Copies);
  EXPECT_EQ(copies.GetValue(), 1);
  EXPECT_EQ(copies.IsChanged(), 0);
  EXPECT_EQ(copies.SetValue(3), 1);
  EXPECT_EQ(copies.IsChanged(), 1);
  EXPECT_EQ(Setting(A::Copies), 3);
  EXPECT_EQ(copies.GetState(), FeatureState::kShown);
  EXPECT_EQ(copies.GetDocumentInt(A::Collate), 1);
  EXPECT_EQ(copies.GetDocumentInt(0x4000FFFF), 0);
  // The session works on the fixture's data_ record, so a flag set after the session was made
  // takes effect at the next query.
  data_.flags = 1;
  EXPECT_EQ(copies.IsLocked(), 1);

  GRangeFeature ranged(session_.get(), A::Copies, A::CopiesRange);
  EXPECT_EQ(ranged.GetMin(), 1);
  EXPECT_EQ(ranged.GetMax(), 999);
  EXPECT_EQ(ranged.GetStep(), 1);
  // With no range node the maximum becomes 0x7FFF, the largest 16-bit signed value, so a missing
  // range does not cap the setting at 0. The range value reads 0 although copies were set to 3
  // above.
  GRangeFeature missing(session_.get(), A::Copies, 0x4000FFFF);
  EXPECT_EQ(missing.GetMax(), 0x7FFF);
  EXPECT_EQ(missing.GetMin(), 0);
  EXPECT_EQ(missing.GetStep(), 0);
  EXPECT_EQ(missing.GetRangeValue(), 0);
}

// 17383 is the last custom paper id; the id after it goes to the media pool.
TEST_F(SessionTest, CustomPaperIdsEndAt17383) {
  auto* sizes = session_->Settings()->FindById(A::UserCustomSizes);
  ASSERT_NE(sizes, nullptr);
  sizes->Insert(new GCustomMediaSize(17383, "Last", kUnitHundredthInch, 500, 700, 0));
  GAttributeAccessor document = session_->DocumentAccessor();
  // The custom size is turned into a media record kept under the single id UiCustomMedia in the
  // device settings, whatever the custom paper's own id was.
  GMedia* custom = document.FindMediaAtResolution(17383, 0, 600);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->GetId(), A::UiCustomMedia);
  EXPECT_EQ(session_->FindDeviceSetting(A::UiCustomMedia), custom);
  // Asked again, the old record is replaced, not doubled.
  GMedia* again = document.FindMediaAtResolution(17383, 0, 600);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(session_->FindDeviceSetting(A::UiCustomMedia), again);
  GAttributeAccessor capability = session_->CapabilityAccessor();
  GMedia* pooled = capability.FindMediaAtResolution(17384, 0, 600);
  // The message may dereference pooled because it is evaluated only on failure, and the condition
  // can fail only when pooled is not null.
  EXPECT_TRUE(pooled == nullptr || pooled->GetMediaKey() == 17384) << pooled->GetMediaKey();
  EXPECT_NE(pooled, session_->FindDeviceSetting(A::UiCustomMedia));
  // Paper 1 is kept for the fallback check at the end. The id used there, 0x4005, is 16389 and so
  // not above 17383, but no custom size was added for it.
  GMedia* letter = capability.FindMediaAtResolution(1, 0, 600);
  ASSERT_NE(letter, nullptr);
  EXPECT_EQ(letter->GetMediaKey(), 1);
  // An unknown custom id falls back to paper 1 of the pool.
  EXPECT_EQ(capability.FindMediaAtResolution(0x4005, 0, 600), letter);
}

}  // namespace
}  // namespace sessiontest
