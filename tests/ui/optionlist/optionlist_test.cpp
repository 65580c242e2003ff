// Option lists, the paper-on-tray check and font DIMM records, on the sample
// model's capability record.
#include "core/configuration.h"
#include "settings/medialist.h"
#include "settings/paperhandling.h"
#include "tests/winnt40/session/sessionfixture.h"
#include "ui/optionlist.h"

namespace sessiontest {
namespace {

class OptionListTest : public SessionTest {};

// The halftone table (533) maps option numbers to device codes.
TEST_F(OptionListTest, OptionsComeFromTheCapabilityRecordsAssociationList) {
  GOptionListFeature feature(session_.get(), GOptionListFeature::kRootGroup, A::Collate, 533);
  std::u16string text;
  int16_t value = -1;
  // The return value is 0 before loading, for real options and at the end alike. A caller has to
  // tell them apart by whether the value was written.
  EXPECT_EQ(feature.NextOption(&text, &value), 0);  // not loaded yet
  feature.LoadOptions();
  std::vector<int16_t> values;
  for (int i = 0; i < 3; ++i) {
    // Resetting to -1 before each call exposes a call that writes nothing, which would otherwise
    // leave the previous option's number in place.
    value = -1;
    // Device codes 0-2 are no string ids of the library: no text.
    EXPECT_EQ(feature.NextOption(&text, &value), 0);
    EXPECT_EQ(text, u"");
    values.push_back(value);
  }
  EXPECT_EQ(values, (std::vector<int16_t>{40, 41, 42}));
  value = -1;
  EXPECT_EQ(feature.NextOption(&text, &value), 0);
  EXPECT_EQ(value, -1);  // the end: nothing written
  // For an id without an association list, loading leaves the feature empty and reading it is
  // still allowed.
  GOptionListFeature none(session_.get(), GOptionListFeature::kRootGroup, A::Collate, 0x4000FFFF);
  none.LoadOptions();
  EXPECT_EQ(none.NextOption(&text, &value), 0);
}

// Opens the base class's reading and writing of the setting to the test.
class SettingOption : public GOptionListFeature {
 public:
  using GOptionListFeature::GOptionListFeature;
  int16_t Get() { return ReadSetting(); }
  int32_t Put(int16_t v) { return WriteSetting(v); }
};

TEST_F(OptionListTest, TheSettingIsReadAndWrittenInItsGroup) {
  // The attribute is looked up inside the Resolution group. Writing 1200 over 600 reaches the
  // session's settings at once and turns the changed mark from 0 to 1.
  SettingOption x(session_.get(), A::Resolution, A::ResolutionX, 533);
  EXPECT_EQ(x.Get(), 600);
  EXPECT_EQ(x.IsChanged(), 0);
  EXPECT_EQ(x.Put(1200), 1);
  EXPECT_EQ(x.IsChanged(), 1);
  EXPECT_EQ(Setting(A::ResolutionX), 1200);
  SettingOption copies(session_.get(), GOptionListFeature::kRootGroup, A::Copies, 533);
  EXPECT_EQ(copies.Get(), 1);
}

TEST_F(OptionListTest, APaperIsSupportedWhenAnInstalledInputTrayListsIt) {
  auto* capability = session_->CapabilityRecord();
  GPaperSupport support(session_.get());
  ASSERT_EQ(capability->FindById(A::OptionalMediaLists), nullptr);
  EXPECT_EQ(support.IsPaperOnInstalledTray(9), 1);  // no list: every paper
  // Tray 2 (source 1, installed) takes A4 (9); tray 3 (source 2) takes Legal (5).
  auto* lists = new GAttributeComposite(A::OptionalMediaLists);
  auto* upper = new GOptMediaComposite(1, 0);
  upper->Append(9);
  auto* lower = new GOptMediaComposite(2, 0);
  lower->Append(5);
  lists->Insert(upper);
  lists->Insert(lower);
  // The support object was created before this list existed, yet the next check follows it, so the
  // capability record is consulted at each call and not copied at construction.
  capability->Insert(lists);
  EXPECT_EQ(support.IsPaperOnInstalledTray(9), 1);
  EXPECT_EQ(support.IsPaperOnInstalledTray(1), 0);
  EXPECT_EQ(support.IsPaperOnInstalledTray(5), 0);  // only tray 3, which is not installed
  EXPECT_EQ(support.IsPaperOnInstalledTray(0x4001), 1);  // a custom size
}

// Futura is added last and so has index 0, with Garamond moving to 1. FontAt returns the font's
// enabled state, 0 or 1, and -1 past the end.
TEST(FontDimm, FontsAreKeptNewestFirstAndUnknownFontsCountAsEnabled) {
  GFontDimm dimm(u"Font DIMM 1", u"/fonts/dimm1.dat", 2);
  EXPECT_EQ(dimm.IsModified(), 0);
  EXPECT_EQ(dimm.IsFontEnabled(u"Garamond"), 1);
  dimm.AddFont(u"Garamond", 0);
  dimm.AddFont(u"Futura", 1);
  EXPECT_EQ(dimm.FontCount(), 2);
  EXPECT_EQ(dimm.IsModified(), 1);
  // The mark is cleared by hand so that the next lines can show which calls set it again.
  dimm.SetModified(0);
  dimm.AddFont(u"Garamond", 1);  // present: nothing, not even the flag
  EXPECT_EQ(dimm.IsModified(), 0);
  EXPECT_EQ(dimm.IsFontEnabled(u"Garamond"), 0);
  std::u16string name;
  EXPECT_EQ(dimm.FontAt(0, &name), 1);
  EXPECT_EQ(name, u"Futura");
  EXPECT_EQ(dimm.FontAt(1, &name), 0);
  EXPECT_EQ(name, u"Garamond");
  EXPECT_EQ(dimm.FontAt(2, &name), -1);
  EXPECT_EQ(dimm.SetFontEnabled(u"Garamond", 1), 1);
  EXPECT_EQ(dimm.IsModified(), 1);
  EXPECT_EQ(dimm.IsFontEnabled(u"Garamond"), 1);
  // Names are compared with case, so "garamond" matches nothing and the result is 0.
  EXPECT_EQ(dimm.SetFontEnabled(u"garamond", 0), 0);
  EXPECT_EQ(dimm.Slot(), 2);
  EXPECT_EQ(dimm.Name(), u"Font DIMM 1");
}

// Load does nothing here, so the buffer comes from Allocate alone.
class Buffer : public GFileData {
 public:
  using GFileData::GFileData;
  int32_t Load() override { return 0; }
};

TEST(FileData, AllocateReplacesTheBuffer) {
  Buffer data(u"font.dat");
  EXPECT_EQ(data.Data(), nullptr);
  ASSERT_EQ(data.Allocate(16), 1);
  EXPECT_NE(data.Data(), nullptr);
  EXPECT_EQ(data.Size(), 16u);
  // Freeing drops the buffer but keeps the file name, so the object still knows which file it
  // stands for.
  data.FreeData();
  EXPECT_EQ(data.Data(), nullptr);
  EXPECT_EQ(data.Name(), u"font.dat");
}

}  // namespace
}  // namespace sessiontest
