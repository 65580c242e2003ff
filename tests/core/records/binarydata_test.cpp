/*
 * Checks the stored bytes, sizes and in-memory behaviour of binary data, selection string and
 * version info records. The stored-form tests build an object, save its fields and compare them
 * with bytes assembled by hand, then hold the computed store size against the length the file
 * store really writes. Restore tests go the other way and feed hand-made fields, some of them
 * malformed, into an existing object. Class ids and names are looked up through the one factory
 * instance, while each test builds the records it needs itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/binarydata.h"
#include "core/selectionstring.h"
#include "core/versioninfo.h"
#include "tests/core/recordtest.h"

using namespace recordtest;

namespace {

// The caller gets a new[] array, so it must end in delete[] exactly once, either through a record
// built with the owns flag 1 or by hand.
uint8_t* Owned(std::initializer_list<uint8_t> bytes) {
  auto* data = new uint8_t[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), data);
  return data;
}

TEST(BinaryData, StoredFormAndSize) {
  GBinaryData data(Owned({1, 2, 3, 4, 5}), 5, 1, 7);
  data.SetSerialNumber(42);
  std::vector<uint8_t> expected =
      Bytes().component(7, 42).u32(1).u32(5).i32(1).u8(1).u8(2).u8(3).u8(4).u8(5);
  EXPECT_EQ(SaveGuts(data), expected);
  // Version 4, length 4, owns flag 4 and 5 data bytes make 17; the component part is already
  // subtracted.
  EXPECT_EQ(OwnStoredSize(data), 17u);
  EXPECT_EQ(FileStoreBytes(&data), RWRecursiveStoreSize(&data));
  EXPECT_EQ(GBinaryData::kClassId, 4);
  EXPECT_TRUE(data.IsKindOf(4) && data.IsKindOf(751) && !data.IsKindOf(752));
  EXPECT_STREQ(RWFactory::Instance().className(4), "GBinaryData");
}

// The stored flag describes the saving object, not the restored one. Restoring allocates a buffer
// of its own, so the flag must become 1 whatever the stream says.
TEST(BinaryData, RestoreOwnsWhatItAllocated) {
  // Saved from a borrowing object: stored owns flag 0.
  uint8_t borrowed[3] = {9, 8, 7};
  GBinaryData source(borrowed, 3, 0);
  std::unique_ptr<GBinaryData> back(LoadObject<GBinaryData>(SaveObject(&source)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetLength(), 3u);
  EXPECT_EQ(back->GetOwnsData(), 1);  // freed with the object, not leaked
  EXPECT_NE(back->GetData(), borrowed);
  EXPECT_EQ(std::memcmp(back->GetData(), borrowed, 3), 0);
  EXPECT_TRUE(back->IsDeepEqual(&source) || back->GetId() == source.GetId());
}

// The object starts with one owned byte, so a null pointer afterwards shows the old buffer was let
// go. The stored owns flag of 1 is overridden, since there is nothing to own.
TEST(BinaryData, RestoreOfLengthZeroHasNoBuffer) {
  GBinaryData data(Owned({1}), 1, 1);
  std::vector<uint8_t> fields = Bytes().component(0, 5).u32(1).u32(0).i32(1);
  ASSERT_TRUE(RestoreGuts(data, fields));
  EXPECT_EQ(data.GetData(), nullptr);
  EXPECT_EQ(data.GetLength(), 0u);
  EXPECT_EQ(data.GetOwnsData(), 0);
}

// The length claims almost 4 GB while two bytes follow. The restore must fail the stream and leave
// length and pointer as they were, never a length without its bytes.
TEST(BinaryData, LengthBeyondTheStreamFailsWithoutAllocating) {
  GBinaryData data;
  std::vector<uint8_t> fields = Bytes().component(0, 5).u32(1).u32(0xFFFFFFF0u).i32(1).u8(1).u8(2);
  EXPECT_FALSE(RestoreGuts(data, fields));
  EXPECT_EQ(data.GetLength(), 0u);
  EXPECT_EQ(data.GetData(), nullptr);
}

// Version 2 is stored where 1 is expected. The old length 2 and second byte 2 must survive, not
// the stored length 1 and byte 3.
TEST(BinaryData, OtherVersionLeavesFieldsAndFailsTheStream) {
  GBinaryData data(Owned({1, 2}), 2, 1);
  std::vector<uint8_t> fields = Bytes().component(0, 5).u32(2).u32(1).i32(1).u8(3);
  EXPECT_FALSE(RestoreGuts(data, fields));
  EXPECT_EQ(data.GetLength(), 2u);
  EXPECT_EQ(data.GetData()[1], 2);
}

// A copy gets a buffer and identity of its own, so either object can be deleted first. The array
// is on the stack, so freeing it through the source or the copy would be an error.
TEST(BinaryData, CopyOfBorrowedBufferOwnsItsOwn) {
  uint8_t borrowed[4] = {1, 2, 3, 4};
  auto* source = new GBinaryData(borrowed, 4, 0, 9);
  source->SetSerialNumber(77);
  auto* copy = static_cast<GBinaryData*>(source->copy());
  EXPECT_EQ(copy->GetId(), 0);  // fresh component part
  EXPECT_NE(copy->GetSerialNumber(), 77);
  EXPECT_EQ(copy->GetOwnsData(), 1);
  EXPECT_NE(copy->GetData(), borrowed);
  delete copy;
  EXPECT_EQ(borrowed[3], 4);
  EXPECT_EQ(source->GetData(), borrowed);
  delete source;  // borrowed: not freed

  // With no bytes to copy there is no buffer, and the owns flag stays 0.
  GBinaryData empty;
  std::unique_ptr<GBinaryData> emptyCopy(static_cast<GBinaryData*>(empty.copy()));
  EXPECT_EQ(emptyCopy->GetLength(), 0u);
  EXPECT_EQ(emptyCopy->GetOwnsData(), 0);
}

// Releasing clears length and flag, so the destructor at the end of the inner scope leaves the
// array alone. Reading it after that scope and deleting it here depend on this.
TEST(BinaryData, ReleaseHandsOverTheBytes) {
  uint8_t* bytes = Owned({5, 6});
  {
    GBinaryData data(bytes, 2, 1);
    EXPECT_EQ(data.ReleaseData(), bytes);
    EXPECT_EQ(data.GetLength(), 0u);
    EXPECT_EQ(data.GetOwnsData(), 0);
  }
  EXPECT_EQ(bytes[1], 6);  // still ours
  delete[] bytes;
}

TEST(BinaryData, DeepEqualityComparesBytes) {
  GBinaryData a(Owned({1, 2, 3}), 3, 1, 4);
  GBinaryData b(Owned({1, 2, 3}), 3, 1, 4);
  GBinaryData c(Owned({1, 2, 4}), 3, 1, 4);
  // Same bytes as the first but id 5 instead of 4: the component's id takes part in deep equality.
  GBinaryData d(Owned({1, 2, 3}), 3, 1, 5);
  EXPECT_TRUE(a.IsDeepEqual(&b));
  EXPECT_FALSE(a.IsDeepEqual(&c));
  EXPECT_FALSE(a.IsDeepEqual(&d));
}

TEST(SelectionString, StoredFormAndSize) {
  GSelectionString text("Tray 1", 0x4001, 12);
  text.SetSerialNumber(3);
  std::vector<uint8_t> expected = Bytes().component(12, 3).u32(1).str("Tray 1").i16(0x4001);
  EXPECT_EQ(SaveGuts(text), expected);
  // The file store counts a string as a 4-byte length plus its bytes, unlike the binary stream,
  // which writes the length twice. So 4 for the version, 4 + 6 for the text and 2 for the
  // selection make 16.
  EXPECT_EQ(OwnStoredSize(text), 16u);
  EXPECT_EQ(FileStoreBytes(&text), RWRecursiveStoreSize(&text));
  EXPECT_TRUE(text.IsKindOf(1008) && text.IsKindOf(751));
  EXPECT_STREQ(RWFactory::Instance().className(1008), "GSelectionString");

  std::unique_ptr<GSelectionString> back(LoadObject<GSelectionString>(SaveObject(&text)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetString(), "Tray 1");
  EXPECT_EQ(back->GetSelection(), 0x4001);
  EXPECT_TRUE(back->IsDeepEqual(&text));
  EXPECT_FALSE(GSelectionString("Tray 1", 2, 12).IsDeepEqual(&text));
}

TEST(VersionInfo, StoredFormAndSize) {
  // The constructor takes version word 2 first and word 1 second, the reverse of the stored order.
  GPMDVersionInfo info(0x00020003, 0x00010005, 7, 1051);
  info.SetSerialNumber(8);
  info.SetField1(11);
  info.SetField2(12);
  info.AddString("ab");
  info.AddString("xyz");
  // Version word 1 is stored before version word 2.
  std::vector<uint8_t> expected = Bytes()
                                      .component(1051, 8)
                                      .u32(1)
                                      .u32(0x00010005)
                                      .u32(0x00020003)
                                      .u16(7)
                                      .u32(11)
                                      .u32(12)
                                      .u32(2)
                                      .str("ab")
                                      .str("xyz");
  EXPECT_EQ(SaveGuts(info), expected);
  // The fixed fields take 4 + 4 + 4 + 2 + 4 + 4 + 4 = 26 bytes, the last being the string count;
  // "ab" adds 4 + 2 and "xyz" 4 + 3.
  EXPECT_EQ(OwnStoredSize(info), 26u + 6 + 7);
  EXPECT_EQ(FileStoreBytes(&info), RWRecursiveStoreSize(&info));
  EXPECT_STREQ(RWFactory::Instance().className(1051), "GPMDVersionInfo");

  std::unique_ptr<GPMDVersionInfo> back(LoadObject<GPMDVersionInfo>(SaveObject(&info)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&info));
  EXPECT_EQ(back->GetVersionWord2(), 0x00020003u);
  EXPECT_EQ(back->GetWordField(), 7);
}

TEST(VersionInfo, Defaults) {
  GPMDVersionInfo info;
  EXPECT_EQ(info.GetWordField(), 1);
  EXPECT_EQ(info.GetField1(), 0u);
  EXPECT_EQ(info.GetStrings().capacity(), 64u);
}

// Each step returns the half's value from before the step. A low half at 0xFFFF stays there and
// does not carry into the high half, while stepping the high half resets the low one: 0x00070005
// becomes 0x00080000.
TEST(VersionInfo, SteppingStopsAtTheTop) {
  GPMDVersionInfo info(0x0007FFFF, 0x00070005, 1);
  EXPECT_EQ(info.StepVersion2Low(), 0xFFFF);
  EXPECT_EQ(info.GetVersionWord2(), 0x0007FFFFu);
  EXPECT_EQ(info.StepVersion1High(), 7);
  EXPECT_EQ(info.GetVersionWord1(), 0x00080000u);
  EXPECT_EQ(info.StepVersion1Low(), 0);
  EXPECT_EQ(info.GetVersionWord1(), 0x00080001u);
  // A high half already at 0xFFFF is not stepped, and then the low half keeps its 3 as well.
  GPMDVersionInfo top(0xFFFF0003, 0, 1);
  EXPECT_EQ(top.StepVersion2High(), 0xFFFF);
  EXPECT_EQ(top.GetVersionWord2(), 0xFFFF0003u);
}

// Duplicates are kept in the order added, so "c" sits at index 3. Removing a string answers 1 or
// 0, removing all of them answers how many went.
TEST(VersionInfo, StringList) {
  GPMDVersionInfo info;
  for (const char* s : {"a", "b", "a", "c", "a"}) info.AddString(s);
  EXPECT_EQ(info.IndexOfString("c"), 3);
  EXPECT_EQ(info.IndexOfString("z"), -1);
  EXPECT_EQ(info.CountOfString("a"), 3u);
  EXPECT_EQ(info.RemoveString("b"), 1);
  EXPECT_EQ(info.RemoveString("b"), 0);
  EXPECT_EQ(info.RemoveAllOfString("a"), 3u);
  EXPECT_EQ(info.GetStrings(), std::vector<std::string>{"c"});
  // Both lists hold one string, so the text and not the count must tell them apart.
  GPMDVersionInfo other;
  other.AddString("d");
  EXPECT_FALSE(info.IsDeepEqual(&other));
}

}  // namespace
