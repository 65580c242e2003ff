// Device capabilities of the sample model through the exported function, as
// an application's print dialog asks for them.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/formtray.h"
#include "settings/devmodebuffer.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace uitest {
namespace {

using namespace DeviceCap;

class DevCaps : public UiTest {
 protected:
  int32_t Ask(uint16_t index, void* output = nullptr, const uint8_t* devmode = nullptr) {
    return DrvDeviceCapabilities(Open(), kPrinterW, index, output, devmode);
  }
};

struct Scalar {
  uint16_t index;
  int32_t answer;
};

TEST_F(DevCaps, ScalarAnswersOfTheModel) {
  const Scalar rows[] = {
      {kSize, 220},       {kExtra, 952},        {kVersion, 0x401},    {kTrueType, 0},
      {kCopies, 999},     {kCollate, 1},        {kColorDevice, 1},    {kOrientation, 90},
      {kDuplex, 1},       {kPrivate, 1538},     {20553, -1},          {0, -1},
      {19, -1},           {kFileDependencies, 0}, {DeviceCap::kDriver, DevmodeLayout::kDriverVersion},
  };
  for (const Scalar& row : rows) EXPECT_EQ(Ask(row.index), row.answer) << "index " << row.index;
  EXPECT_EQ(static_cast<uint32_t>(Ask(kFields)) & 0x2u, 0x2u);  // paper size at least
}

TEST_F(DevCaps, PrivateBlockWritesItsFourFieldsAndLeavesTheRest) {
  std::vector<uint8_t> block(1538, 0xEE);
  ASSERT_EQ(Ask(kPrivate, block.data()), 1538);
  EXPECT_EQ(block[0], 0x49);  // 20553
  EXPECT_EQ(block[1], 0x50);
  auto text = [&](size_t at) { return std::string(reinterpret_cast<const char*>(block.data() + at)); };
  EXPECT_EQ(text(2), "ZADUR6");
  EXPECT_EQ(text(514), "daltrow.hlp");
  EXPECT_EQ(text(1026), "hints_system");
  EXPECT_EQ(block[2 + 7], 0xEE);     // after "ZADUR6" and its terminator
  EXPECT_EQ(block[1026 + 13], 0xEE);
}

TEST_F(DevCaps, ResolutionsAreDistinctPairs) {
  int32_t pairs[8] = {};
  ASSERT_EQ(Ask(kEnumResolutions), 2);
  ASSERT_EQ(Ask(kEnumResolutions, pairs), 2);
  EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 4), (std::vector<int32_t>{600, 600, 1200, 1200}));
}

TEST_F(DevCaps, CustomExtentsInTenthsOfAMillimetre) {
  const auto unpack = [](int32_t packed) {
    return std::pair<int32_t, int32_t>(packed & 0xFFFF, static_cast<uint32_t>(packed) >> 16);
  };
  const auto [minWidth, minHeight] = unpack(Ask(kMinExtent));
  const auto [maxWidth, maxHeight] = unpack(Ask(kMaxExtent));
  // 76 x 127 mm and 216 x 356 mm, through 600 dpi dots.
  EXPECT_NEAR(minWidth, 760, 1);
  EXPECT_NEAR(minHeight, 1270, 1);
  EXPECT_NEAR(maxWidth, 2160, 1);
  EXPECT_NEAR(maxHeight, 3560, 1);
}

TEST_F(DevCaps, PaperListEndsWithTheCustomSize) {
  const int32_t count = Ask(kPapers);
  ASSERT_GT(count, 1);
  std::vector<uint16_t> indexes(count);
  std::vector<char16_t> names(static_cast<size_t>(count) * 64, u'\xFFFF');
  std::vector<int32_t> sizes(static_cast<size_t>(count) * 2);
  EXPECT_EQ(Ask(kPapers, indexes.data()), count);
  EXPECT_EQ(Ask(kPaperNames, names.data()), count);
  EXPECT_EQ(Ask(kPaperSize, sizes.data()), count);
  EXPECT_EQ(indexes.back(), 256);
  EXPECT_EQ(std::u16string(names.data() + (count - 1) * 64), u"Custom Size");
  // A4 is offered at its built-in position with its size.
  auto a4 = std::find(indexes.begin(), indexes.end(), 9);
  ASSERT_NE(a4, indexes.end());
  const size_t i = static_cast<size_t>(a4 - indexes.begin());
  EXPECT_EQ(std::u16string(names.data() + i * 64), u"A4");
  EXPECT_EQ(sizes[2 * i], 2100);
  EXPECT_EQ(sizes[2 * i + 1], 2970);
  // Envelopes the model has are there; a size beyond its largest custom size is not.
  EXPECT_NE(std::find(indexes.begin(), indexes.end(), 20), indexes.end());
  EXPECT_EQ(std::find(indexes.begin(), indexes.end(), 8), indexes.end());  // A3
}

TEST_F(DevCaps, BinsAndTheirNames) {
  const int32_t count = Ask(kBins);
  ASSERT_GT(count, 0);
  std::vector<uint16_t> bins(count);
  std::vector<char16_t> names(static_cast<size_t>(count) * 24);
  EXPECT_EQ(Ask(kBins, bins.data()), count);
  EXPECT_EQ(Ask(kBinNames, names.data()), count);
  for (int32_t i = 0; i < count; ++i) {
    const std::u16string name(names.data() + i * 24);
    ASSERT_FALSE(name.empty()) << i;
    EXPECT_EQ(name[0], u' ');
    EXPECT_LE(name.size(), 23u);
  }
  EXPECT_NE(std::find(bins.begin(), bins.end(), 4), bins.end());  // manual feed: the multipurpose tray
}

TEST_F(DevCaps, BinNamesNeedTheResourceModuleAlsoWhenOnlyTheirCountIsAsked) {
  const int32_t count = Ask(kBins);
  ASSERT_GT(count, 0);
  // The model's resource module is not in the driver's directory.
  const std::filesystem::path empty = directory_ / "nomodules";
  std::filesystem::create_directories(empty);
  ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, empty.string()));
  std::vector<char16_t> names(static_cast<size_t>(count) * 24, u'#');
  EXPECT_EQ(Ask(kBinNames), -1);
  EXPECT_EQ(Ask(kBinNames, names.data()), -1);
  EXPECT_EQ(names[0], u'#');
  EXPECT_EQ(Ask(kBins), count);  // codes need no texts
}

// The sample model keeps no form-to-tray assignments in its stored groups, so
// the assignment goes into the driver's job settings directly.
TEST_F(DevCaps, AFormAssignedToATrayLeavesOneFormSourceBin) {
  Driver driver(Open());
  ASSERT_TRUE(driver);
  GAttributeComposite* job = driver->CurrentJobSettings();
  auto* physical =
      job != nullptr ? dynamic_cast<GAttributeComposite*>(job->FindById(AttributeId::PhysicalGroup)) : nullptr;
  ASSERT_NE(physical, nullptr);
  auto* trays = dynamic_cast<GFormToTrayDatabase*>(physical->FindById(AttributeId::FormToTrayDatabase));
  if (trays == nullptr) {
    trays = new GFormToTrayDatabase(AttributeId::FormToTrayDatabase);
    physical->Insert(trays);
  }
  trays->SetAssignment(1, 9, trays->GetDefaultMediaType());  // A4 in the first tray
  ASSERT_TRUE(trays->HasNonDefaultAssignment());
  uint16_t bins[4] = {};
  EXPECT_EQ(driver->Bins(nullptr), 1);
  EXPECT_EQ(driver->Bins(bins), 1);
  EXPECT_EQ(bins[0], 15);
  std::vector<char16_t> names(4 * 24, u'#');
  EXPECT_EQ(driver->BinNames(names.data()), 1);
  EXPECT_EQ(std::u16string(names.data()), u"Form Select");
}

TEST_F(DevCaps, ExtraIsZeroForPublicOnlyApplications) {
  // The application flags reach the driver only where the gate lets them.
  ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, "SOFTWARE\\Quvantis\\QV FA Drivers", "EnableDevmodeAppflag", 1));
  GDevmodeHolder::SetProcessAppFlags(kAppFlagPublicOnly);
  const int32_t extra = Ask(kExtra);
  GDevmodeHolder::SetProcessAppFlags(0);
  EXPECT_EQ(extra, 0);
  // Either bit alone makes the DEVMODE handed out public only, so no extra.
  for (uint32_t flags : {0x100u, 0x40000u}) {
    GetDriverServer()->FlushCache();
    GDevmodeHolder::SetProcessAppFlags(flags);
    const int32_t answer = Ask(kExtra);
    GDevmodeHolder::SetProcessAppFlags(0);
    EXPECT_EQ(answer, 0) << std::hex << flags;
  }
}

}  // namespace
}  // namespace uitest
