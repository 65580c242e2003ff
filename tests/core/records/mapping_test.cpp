/*
 * Checks resource mappings and their list, capability bit sets, configurations and the narrow/wide
 * string conversions. The record tests compare saved fields with hand-built bytes and send objects
 * through a save and a load, then try the lookups and edits each class offers. The two composites,
 * the mapping list and the configuration, also show which children they accept. The conversion
 * tests depend on the process-wide C locale, so each sets it through a scope object that puts the
 * old one back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <memory>

#include "core/capabilities.h"
#include "core/configuration.h"
#include "core/resourcemap.h"
#include "core/selectionstring.h"
#include "core/stringconv.h"
#include "tests/core/recordtest.h"

using namespace recordtest;

namespace {

TEST(ResourceMapping, StoredFormAndSize) {
  GResourceMapping mapping(0x00012345, 0x0102, -3, 84);
  mapping.SetSerialNumber(6);
  std::vector<uint8_t> expected = Bytes().component(84, 6).u32(1).u32(0x00012345).u16(0x0102).i16(-3);
  EXPECT_EQ(SaveGuts(mapping), expected);
  // Version 4, string id 4, external code 2 and internal code 2.
  EXPECT_EQ(OwnStoredSize(mapping), 12u);
  EXPECT_EQ(FileStoreBytes(&mapping), RWRecursiveStoreSize(&mapping));
  EXPECT_STREQ(RWFactory::Instance().className(1004), "GResourceMapping");

  GResourceMapping defaults;
  EXPECT_EQ(defaults.GetStringId(), 0x0FFFFFFF);
  EXPECT_EQ(defaults.GetExternalCode(), 0);
  EXPECT_EQ(defaults.GetInternalCode(), 0);

  std::unique_ptr<GResourceMapping> back(LoadObject<GResourceMapping>(SaveObject(&mapping)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&mapping));
}

TEST(ResourceMappingList, StoredFormAndSize) {
  GResourceMappingList list(191);
  list.SetSerialNumber(2);
  EXPECT_EQ(SaveGuts(list), std::vector<uint8_t>(Bytes().emptyComposite(191, 2).u32(1)));
  // Beyond the composite part the list stores only its own version word, hence 4 bytes.
  EXPECT_EQ(list.binaryStoreSize() - list.MPersistentComposite::binaryStoreSize(), 4u);
  EXPECT_TRUE(list.IsKindOf(1005) && list.IsKindOf(752) && list.IsKindOf(751));
  EXPECT_STREQ(RWFactory::Instance().className(1005), "GResourceMappingList");
}

TEST(ResourceMappingList, AddingAndFinding) {
  GResourceMappingList list;
  GResourceMapping ignored(1, 1, 1);
  // The mapping is on the stack, so the list must not keep it; children come in through the adding
  // methods instead.
  list.Insert(&ignored);  // disabled: stays ours
  EXPECT_EQ(list.Count(), 0u);

  auto* upper = new GResourceMapping(100, 7, 1);
  auto* lower = new GResourceMapping(101, 7, 2);
  EXPECT_EQ(list.AddMapping(upper), 1);
  EXPECT_EQ(list.AddMapping(lower), 1);
  // Internal code 2 is already taken by the second mapping, so this one is refused. A refused
  // mapping remains the caller's, which is why a stack object will do here.
  GResourceMapping sameInternal(102, 9, 2);
  EXPECT_EQ(list.AddMapping(&sameInternal), 0);
  // Internal code 3 is free, but the unique variant also refuses a string id already in the list,
  // here 100. The plain variant accepts the same values just below.
  GResourceMapping sameString(100, 9, 3);
  EXPECT_EQ(list.AddUniqueMapping(&sameString), 0);
  EXPECT_EQ(list.AddMapping(new GResourceMapping(100, 9, 3)), 1);
  EXPECT_EQ(list.Count(), 3u);

  EXPECT_EQ(list.FindByExternalCode(7), upper);  // the first added
  EXPECT_EQ(list.FindByInternalCode(2), lower);
  EXPECT_EQ(list.FindByStringId(101), lower);
  EXPECT_EQ(list.FindByExternalCode(99), nullptr);

  // Removal hands the mapping to the caller, who has to delete it.
  std::unique_ptr<GResourceMapping> removed(list.RemoveByInternalCode(1));
  EXPECT_EQ(removed.get(), upper);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.RemoveByStringId(555), nullptr);

  std::unique_ptr<GResourceMappingList> copy(static_cast<GResourceMappingList*>(list.DeepCopy()));
  EXPECT_EQ(copy->Count(), 2u);
  EXPECT_TRUE(copy->IsDeepEqual(&list));
}

TEST(ResourceMappingList, RoundTrip) {
  GResourceMappingList list(84);
  list.AddMapping(new GResourceMapping(10, 1, 15));
  list.AddMapping(new GResourceMapping(11, 7, 16));
  std::unique_ptr<GResourceMappingList> back(LoadObject<GResourceMappingList>(SaveObject(&list)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&list));
  EXPECT_EQ(back->FindByExternalCode(7)->GetInternalCode(), 16);
}

TEST(Capabilities, StoredFormAndSize) {
  // Bit n lies in byte n / 8 at position n % 8: bit 9 gives byte 1 the value 0x02, and bit 16
  // gives byte 2 the value 0x01.
  const uint32_t bits[] = {0, 9, 16};
  GCapabilities set(1003, 17, bits, 3);
  set.SetSerialNumber(4);
  // 17 bits in 3 bytes, lowest numbers first.
  std::vector<uint8_t> expected = Bytes().component(1003, 4).u32(1).u32(17).u8(0x01).u8(0x02).u8(0x01);
  EXPECT_EQ(SaveGuts(set), expected);
  EXPECT_EQ(OwnStoredSize(set), 8u + 3);
  EXPECT_EQ(FileStoreBytes(&set), RWRecursiveStoreSize(&set));
  EXPECT_STREQ(RWFactory::Instance().className(1003), "GCapabilities");
}

// Only bit 16 of the last byte is within the count of 17. Bits 17 to 23 must not show up in tests,
// in the count of set bits or in equality, so both sets hold just bits 0 and 16.
TEST(Capabilities, BitsBeyondTheCountAreIgnored) {
  // Stored with 17 bits and a last byte full of stray bits.
  std::vector<uint8_t> a = Bytes().component(0, 4).u32(1).u32(17).u8(0x01).u8(0x00).u8(0xFF);
  std::vector<uint8_t> b = Bytes().component(0, 4).u32(1).u32(17).u8(0x01).u8(0x00).u8(0x01);
  GCapabilities first, second;
  ASSERT_TRUE(RestoreGuts(first, a));
  ASSERT_TRUE(RestoreGuts(second, b));
  EXPECT_EQ(first.TestBit(16), 1);
  EXPECT_EQ(first.TestBit(17), 0);
  EXPECT_EQ(first.TestBit(23), 0);
  EXPECT_EQ(first.CountSetBits(), 2u);
  EXPECT_TRUE(first.IsDeepEqual(&second));
}

TEST(Capabilities, RestoreBounds) {
  // Four bits with bit number 2 set; the last argument is a bit number, not a mask.
  GCapabilities set(0, 4, 2u);
  // A count of 0 keeps the present set.
  ASSERT_TRUE(RestoreGuts(set, Bytes().component(0, 4).u32(1).u32(0)));
  EXPECT_EQ(set.TestBit(2), 1);
  // A count whose bytes are not there fails without allocating them.
  EXPECT_FALSE(RestoreGuts(set, Bytes().component(0, 4).u32(1).u32(0xFFFFFFF0u).u8(1)));
  EXPECT_EQ(set.GetBitCount(), 4u);
}

TEST(Capabilities, Operations) {
  GCapabilities set;
  EXPECT_EQ(set.TestBit(0), 0);
  // Setting a bit past the end grows the set just far enough: bit 12 makes 13 bits.
  set.SetBit(12);
  EXPECT_EQ(set.TestBit(12), 1);
  EXPECT_EQ(set.GetBitCount(), 13u);

  GCapabilities listed;
  // The list is unsorted on purpose: the size must come from the highest number, 9, and not from
  // the last one.
  const uint32_t nineTwo[] = {9, 2};
  listed.SetBits(nineTwo, 2);
  EXPECT_EQ(listed.GetBitCount(), 10u);
  EXPECT_EQ(listed.TestBit(2) + listed.TestBit(9), 2);
  EXPECT_EQ(listed.CountSetBits(), 2u);

  const uint32_t withOutside[] = {2, 9, 10};
  EXPECT_EQ(listed.TestAll(nineTwo, 2), 1);
  EXPECT_EQ(listed.TestAll(withOutside, 3), 0);
  // An empty list is met by any set, and the null pointer is not a failure when the count is 0.
  EXPECT_EQ(listed.TestAll(nullptr, 0), 1);
  // A number outside the set counts as clear and does not end the search, so bit 9 after it is
  // still found.
  const uint32_t outsideAndSet[] = {40, 9};
  EXPECT_EQ(listed.TestAny(outsideAndSet, 2), 1);
  const uint32_t outsideOnly[] = {40, 3};
  EXPECT_EQ(listed.TestAny(outsideOnly, 2), 0);

  listed.ClearBit(9);
  // Clearing outside the set does nothing; unlike setting, it must not grow it.
  listed.ClearBit(400);
  EXPECT_EQ(listed.TestBit(9), 0);
  EXPECT_EQ(listed.GetBitCount(), 10u);
  listed.ClearBits(nineTwo, 2);
  EXPECT_EQ(listed.CountSetBits(), 0u);

  // The copy has bits of its own, so setting one leaves the source unchanged.
  GCapabilities copy(listed);
  copy.SetBit(1);
  EXPECT_EQ(listed.TestBit(1), 0);
  EXPECT_FALSE(copy.IsDeepEqual(&listed));
}

TEST(Configuration, StoredFormAndDuplicates) {
  GConfiguration config(198);
  config.SetSerialNumber(5);
  EXPECT_EQ(SaveGuts(config), std::vector<uint8_t>(Bytes().emptyComposite(198, 5).u32(1)));
  EXPECT_EQ(config.binaryStoreSize() - config.MPersistentComposite::binaryStoreSize(), 4u);
  EXPECT_TRUE(config.IsKindOf(759) && config.IsKindOf(752));
  EXPECT_STREQ(RWFactory::Instance().className(759), "GConfiguration");

  config.Insert(new GSelectionString("a", 1, 3));
  config.Insert(new GSelectionString("a", 1, 3));  // deep-equal: dropped
  // A different selection value is enough to make this a new entry.
  config.Insert(new GSelectionString("a", 2, 3));
  EXPECT_EQ(config.Count(), 2u);
  config.Insert(new GConfiguration(7));
  config.Insert(new GConfiguration(7));  // nested configurations are always kept
  EXPECT_EQ(config.Count(), 4u);

  std::unique_ptr<GConfiguration> back(LoadObject<GConfiguration>(SaveObject(&config)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&config));
  std::unique_ptr<MPersistentComponent> copy(config.DeepCopy());
  EXPECT_TRUE(copy->IsDeepEqual(&config));
}

// Switches the whole process to a locale and restores the previous one on destruction. The old
// name is copied into a string because a later setlocale call may overwrite the text its pointer
// refers to. If the locale is unknown, setlocale returns null and changes nothing, so ok() must be
// asked before relying on it.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST(StringConversion, AsciiIsByteForByteInAnyLocale) {
  LocaleScope c("C");
  // The output starts filled to show that a conversion replaces it and does not append.
  std::string narrow = "stale";
  EXPECT_EQ(WideToMultiByte(u"LPT1: Port", narrow), 1);
  EXPECT_EQ(narrow, "LPT1: Port");
  std::u16string wide;
  EXPECT_EQ(MultiByteToWide("Tray 2", wide), 1);
  EXPECT_EQ(wide, u"Tray 2");
}

// A failed conversion also clears the output: neither the old text nor the converted "caf" may
// remain.
TEST(StringConversion, FailureAnswersZeroAndEmpty) {
  LocaleScope c("C");
  std::u16string wide = u"stale";
  EXPECT_EQ(MultiByteToWide("caf\xE9", wide), 0);  // not ASCII in the C locale
  EXPECT_TRUE(wide.empty());
  std::string narrow = "stale";
  EXPECT_EQ(WideToMultiByte(std::u16string(1, char16_t(0xD800)), narrow), 0);  // lone surrogate
  EXPECT_TRUE(narrow.empty());
}

TEST(StringConversion, Utf8LocaleRoundTrip) {
  LocaleScope utf8("C.UTF-8");
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  const std::u16string text = u"Gr\u00FC\u00DFe \U0001F5A8";
  std::string narrow;
  ASSERT_EQ(WideToMultiByte(text, narrow), 1);
  // The literal is split so that the "e" is not read as another hex digit of \x9F. The last
  // character is a surrogate pair in UTF-16 but a single four-byte sequence in UTF-8, so the
  // halves must be joined before encoding.
  EXPECT_EQ(narrow, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x96\xA8");
  std::u16string back;
  ASSERT_EQ(MultiByteToWide(narrow, back), 1);
  EXPECT_EQ(back, text);
}

}  // namespace
