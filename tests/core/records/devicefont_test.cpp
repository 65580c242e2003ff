/*
 * Checks how a device font description is stored, restored and compared. One helper builds a
 * sample font and another the bytes of the fields that versions 1 and 2 share; each test puts its
 * own version in front and, for later versions, the id and location behind. Restoring malformed
 * fields into a filled font shows that its old values survive a failure.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/devicefont.h"
#include "tests/core/recordtest.h"

using namespace recordtest;

namespace {

// The values here, apart from the two names, are repeated by hand in CommonFields, so change both
// together. Only the symbol sets can be varied by a caller.
GDeviceFontDescription Courier(std::vector<int32_t> symbolSets = {277, 14, 0x01020304}) {
  return GDeviceFontDescription("Arial", "Helvetica", 277, symbolSets, 700, 1, 5, 6, 0, -12, 0x1234,
                                GDeviceFontDescription::kFlash);
}

// Fields after the version up to the height.
Bytes CommonFields(const std::string& face, const std::string& device) {
  Bytes b;
  b.str(face).str(device).i32(277).u32(3);
  // Symbol sets are spelled out byte by byte, lowest byte first: 277 is 0x0115, so 0x15 then 0x01.
  b.u8(0x15).u8(0x01).u8(0).u8(0);  // 277
  b.u8(0x0E).u8(0).u8(0).u8(0);     // 14
  b.u8(0x04).u8(0x03).u8(0x02).u8(0x01);
  b.u16(700).i32(1).i32(5).i32(6).i32(0).i16(-12);
  return b;
}

TEST(DeviceFontDescription, StoredFormAndSize) {
  GDeviceFontDescription font = Courier();
  font.SetSerialNumber(4);
  Bytes expected;
  expected.component(0, 4).u32(2);
  std::vector<uint8_t> bytes = Concat({expected, CommonFields("Arial", "Helvetica"), Bytes().u16(0x1234).i32(3)});
  EXPECT_EQ(SaveGuts(font), bytes);
  // Version 4, names 4 + 5 and 4 + 9, then 4 + 4 + 12 up to the last symbol set, 2 + 16 + 2
  // through the height, and 2 + 4 for id and location: 72.
  EXPECT_EQ(OwnStoredSize(font), 72u);
  EXPECT_EQ(FileStoreBytes(&font), RWRecursiveStoreSize(&font));
  EXPECT_TRUE(font.IsKindOf(855) && font.IsKindOf(751));
  EXPECT_STREQ(RWFactory::Instance().className(855), "GDeviceFontDescription");

  std::unique_ptr<GDeviceFontDescription> back(LoadObject<GDeviceFontDescription>(SaveObject(&font)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&font));
  EXPECT_EQ(back->GetSymbolSets(), (std::vector<int32_t>{277, 14, 0x01020304}));
  EXPECT_EQ(back->GetHeight(), -12);
  EXPECT_EQ(back->GetLocation(), GDeviceFontDescription::kFlash);
}

// Version 1 ends at the height, so the restore must not read on for the id and location; both are
// 0 afterwards.
TEST(DeviceFontDescription, VersionOneHasNoIdOrLocation) {
  std::vector<uint8_t> bytes = Concat({Bytes().component(0, 4).u32(1), CommonFields("Arial", "Helvetica")});
  GDeviceFontDescription font;
  ASSERT_TRUE(RestoreGuts(font, bytes));
  EXPECT_EQ(font.GetFaceName(), "Arial");
  EXPECT_EQ(font.GetWeight(), 700);
  EXPECT_EQ(font.GetFontId(), 0);
  EXPECT_EQ(font.GetLocation(), 0);
}

TEST(DeviceFontDescription, UnknownVersionsAndCountsFail) {
  GDeviceFontDescription font = Courier();
  // A later version is not read as this one.
  std::vector<uint8_t> v3 =
      Concat({Bytes().component(0, 4).u32(3), CommonFields("X", "Y"), Bytes().u16(1).i32(1)});
  EXPECT_FALSE(RestoreGuts(font, v3));
  EXPECT_EQ(font.GetFaceName(), "Arial");
  EXPECT_FALSE(RestoreGuts(font, Bytes().component(0, 4).u32(0)));
  // A symbol-set count beyond the bytes present.
  std::vector<uint8_t> huge = Bytes().component(0, 4).u32(2).str("A").str("B").i32(1).u32(0x40000000u).u32(0);
  EXPECT_FALSE(RestoreGuts(font, huge));
  EXPECT_EQ(font.GetSymbolSets().size(), 3u);
}

TEST(DeviceFontDescription, Equality) {
  // The same symbol sets in another order make a different font.
  GDeviceFontDescription a = Courier({1, 2, 3}), b = Courier({3, 2, 1}), c = Courier({1, 2, 3});
  EXPECT_FALSE(a.IsDeepEqual(&b));
  EXPECT_TRUE(a.IsDeepEqual(&c));
  GDeviceFontDescription copy(a);
  EXPECT_TRUE(copy.IsDeepEqual(&a));
  GDeviceFontDescription empty;
  EXPECT_EQ(empty.GetSymbolSets().capacity(), 64u);
  EXPECT_FALSE(empty.IsDeepEqual(&a));
}

}  // namespace
