/*
 * Checks a record of regional settings, numbers and texts, that starts from fixed defaults and can
 * be stored, restored, compared and filled from the registry. The registry tests each work on a
 * fresh store, write values as text and then read them into a new record. A value that is absent
 * or unusable leaves its own default in place without disturbing the others.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/localeinfo.h"
#include "platform/os/registry.h"
#include "platform/os/store.h"
#include "tests/core/recordtest.h"
#include "tests/fixtures/statestore.h"

using namespace recordtest;

namespace {

TEST(LocaleInfo, Defaults) {
  GLocaleInfo info;
  EXPECT_EQ(info.GetLocale(), 0x409);
  EXPECT_EQ(info.GetMeasure(), 1);
  EXPECT_EQ(info.GetSDecimal(), ".");
  EXPECT_EQ(info.GetSLongDate(), "dddd, MMMM dd, yyyy");
  EXPECT_EQ(GLocaleInfo(5).GetId(), 5);
  EXPECT_TRUE(info.IsKindOf(3) && info.IsKindOf(751));
  EXPECT_STREQ(RWFactory::Instance().className(3), "GLocaleInfo");
  EXPECT_STREQ(GLocaleInfo::NumberValueName(GLocaleInfo::kLocale), "Locale");
  EXPECT_STREQ(GLocaleInfo::TextValueName(GLocaleInfo::kSTime), "sTime");
}

TEST(LocaleInfo, StoredFormAndSize) {
  GLocaleInfo info;
  info.SetSerialNumber(8);
  Bytes expected;
  expected.component(0, 8).u32(1);
  // After the version 1 come eleven numbers and then twelve texts, in this fixed order.
  for (uint32_t n : {1u, 2u, 0u, 0u, 2u, 1u, 1u, 1u, 0u, 0u, 0x409u}) expected.u32(n);
  for (const char* s : {"AM", "PM", "United States", "$", "/", ".", "ENU", ",", "dddd, MMMM dd, yyyy", "M/d/yy",
                        ",", ":"}) {
    expected.str(s);
  }
  EXPECT_EQ(SaveGuts(info), expected.get());
  // The version takes 4 bytes, the eleven numbers 44, the twelve text lengths 48 and the
  // characters 51, together 147.
  EXPECT_EQ(OwnStoredSize(info), 147u);
  EXPECT_EQ(FileStoreBytes(&info), RWRecursiveStoreSize(&info));

  // Two fields are moved off their defaults, so a load that restored nothing could not pass as
  // equal.
  info.SetSThousand(".");
  info.SetMeasure(0);
  std::unique_ptr<GLocaleInfo> back(LoadObject<GLocaleInfo>(SaveObject(&info)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&info));
  EXPECT_FALSE(back->IsDeepEqual(std::make_unique<GLocaleInfo>().get()));
}

TEST(LocaleInfo, OtherVersionLeavesTheFields) {
  GLocaleInfo info;
  info.SetSDecimal(",");
  // Version 2 is refused before the 5 behind it is read as a field, so the changed decimal sign
  // and the default country both survive.
  EXPECT_FALSE(RestoreGuts(info, Bytes().component(0, 8).u32(2).u32(5)));
  EXPECT_EQ(info.GetSDecimal(), ",");
  EXPECT_EQ(info.GetCountry(), 1);
}

TEST(LocaleInfo, Equality) {
  GLocaleInfo a, b;
  EXPECT_TRUE(a.IsDeepEqual(&b));
  b.SetSThousand(".");
  EXPECT_FALSE(a.IsDeepEqual(&b));
  GLocaleInfo c(a);
  EXPECT_TRUE(c.IsDeepEqual(&a));
}

// A reading succeeds only when the whole text is a number that fits. 2147483648 is one more than
// an int32_t holds, and nine hex digits are refused even though the leading zeros leave only
// 0x409. The value is compared only after a success.
TEST(LocaleInfo, NumberReadings) {
  struct Case {
    const char* text;
    bool hex;
    bool ok;
    int32_t value;
  } cases[] = {
      {"1", false, true, 1},          {"-12", false, true, -12},      {"", false, false, 0},
      {"12a", false, false, 0},       {"-", false, false, 0},         {"2147483648", false, false, 0},
      {"00000409", true, true, 0x409}, {"00000C0A", true, true, 0xC0A}, {"0000040c", true, true, 0x40C},
      {"000000409", true, false, 0},  {"04G9", true, false, 0},       {"", true, false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    bool ok = c.hex ? GLocaleInfo::ParseHex(c.text, value) : GLocaleInfo::ParseDecimal(c.text, value);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

class LocaleRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("locale");
  }
  void TearDown() override {
    teststate::CloseStore(directory_);
  }
  static void Set(const char* name, const std::u16string& text) {
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, GLocaleInfo::kRegistryKey, name, text));
  }
  std::filesystem::path directory_;
};

TEST_F(LocaleRegistry, ReadsPresentValuesAndKeepsDefaults) {
  Set("Locale", u"00000804");
  Set("iMeasure", u"0");
  Set("iCountry", u"not a number");
  Set("sDecimal", u",");
  // Of the texts written here, this one is too long and is ignored, so the list separator stays a
  // comma. The empty thousands separator below is a valid value and replaces the default.
  Set("sList", std::u16string(128, u';'));  // longer than a value may be
  Set("sThousand", u"");
  ASSERT_TRUE(RegistrySetDword(kRegRootCurrentUser, GLocaleInfo::kRegistryKey, "iDigits", 3));  // not text

  GLocaleInfo info;
  info.ReadFromRegistry();
  // The locale is read as hexadecimal text, so "00000804" becomes 0x804, while the other numbers
  // are decimal.
  EXPECT_EQ(info.GetLocale(), 0x804);
  EXPECT_EQ(info.GetMeasure(), 0);
  EXPECT_EQ(info.GetCountry(), 1);
  // The value exists as a number of 3, but only text is accepted, so the default of 2 remains.
  EXPECT_EQ(info.GetDigits(), 2);
  EXPECT_EQ(info.GetSDecimal(), ",");
  EXPECT_EQ(info.GetSList(), ",");
  EXPECT_EQ(info.GetSThousand(), "");
  EXPECT_EQ(info.GetSTime(), ":");  // absent
}

TEST_F(LocaleRegistry, HexLocaleWithLetters) {
  Set("Locale", u"00000C0A");
  GLocaleInfo info;
  info.ReadFromRegistry();
  EXPECT_EQ(info.GetLocale(), 0x0C0A);
}

TEST_F(LocaleRegistry, EmptyRegistryGivesDefaults) {
  GLocaleInfo info;
  info.ReadFromRegistry();
  EXPECT_TRUE(info.IsDeepEqual(std::make_unique<GLocaleInfo>().get()));
}

}  // namespace
