// Records of the on-disk store: stored forms and counting.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/composite.h"
#include "core/storerecord.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwpstream.h"
#include "tests/core/recordtest.h"
#include "tests/fixtures/test_components.h"
#include "tests/platform/streams/stream_helpers.h"

using recordtest::Bytes;

TEST(StoreRecords, ARecordStoresItsFieldsAndIsKeyedByItsSequenceNumber) {
  GTestLeaf leaf(4);
  leaf.SetSerialNumber(31);
  GRecord record(leaf);
  record.SetSequence(0x2af);
  EXPECT_EQ(recordtest::SaveGuts(record),
            Bytes().u32(2).u16(0x7F01).u32(31).u32(4).u32(0x2af).get());
  EXPECT_EQ(record.GetKey(), "2af");
  EXPECT_EQ(record.binaryStoreSize(), RWCollectable().binaryStoreSize() + 18);

  record.SetSequence(31);
  EXPECT_EQ(record.GetKey(), "1f");
}

TEST(StoreRecords, RecordCompositeAndProxyPartsFollowTheRecordPart) {
  MPersistentComposite composite(9);
  composite.SetSerialNumber(5);
  GRecordComposite records(composite);
  records.SetSequence(3);
  GTestLeaf leaf(2);
  leaf.SetSerialNumber(6);
  auto* child = new GRecord(leaf);
  child->SetSequence(1);
  records.AddChild(child);
  Bytes expected;
  expected.u32(2).u16(752).u32(5).u32(9).u32(3);  // record part
  expected.u32(1).u32(1);                          // version, one child
  expected.u8(':').u16(783).u8('{').u32(2).u16(0x7F01).u32(6).u32(2).u32(1).u8('}');
  EXPECT_EQ(recordtest::SaveGuts(records), expected.get());

  // Read back through a binary stream: the same fields and child.
  std::vector<uint8_t> bytes = recordtest::SaveObject(&records);
  RWMemorySource source(bytes);
  RWbistream stream(source);
  GRecordRef back(RWReadObjectAs<GRecordComposite>(stream));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetSequence(), 3u);
  ASSERT_EQ(back->AsComposite()->CountChildren(), 1u);
  EXPECT_EQ(back->AsComposite()->ChildAt(0)->GetSerialNumber(), 6);
}

TEST(StoreRecords, ObjectsAreCountedBelowCompositeRecords) {
  GTestLeaf leaf(1);
  MPersistentComposite composite;
  GRecordComposite records(composite);
  records.AddChild(new GRecord(leaf));
  records.AddChild(new GRecordComposite(composite));
  records.AddChild(new GRecord(leaf));
  EXPECT_EQ(records.CountObjects(), 2u);
  EXPECT_EQ(records.CountChildren(), 3u);
  EXPECT_EQ(GRecord(leaf).CountObjects(), 1u);
}

TEST(StoreRecords, AnotherVersionFailsTheRead) {
  Bytes bytes;
  bytes.u8(':').u16(783).u8('{').u32(1).u16(709).u32(31).u32(4).u8('}');
  RWMemorySource source(bytes.get());
  RWbistream stream(source);
  EXPECT_EQ(RWReadObject(stream), nullptr);
  EXPECT_TRUE(stream.fail());
}

// The record part goes in with one copy where the stream keeps values as they
// lie in memory, and field by field elsewhere: the same bytes either way, for
// fields at their extremes, and read back alike by every kind.
TEST(StoreRecords, TheRecordPartIsTheSameWhetherCopiedWholeOrFieldByField) {
  const struct {
    int32_t id;
    int32_t serial;
    uint32_t sequence;
  } cases[] = {{0, 0, 0}, {4, 31, 0x2af}, {-1, INT32_MIN, 0xFFFFFFFFu}, {INT32_MAX, -7, 0x80000000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence);
    GTestLeaf leaf(c.id);
    leaf.SetSerialNumber(c.serial);
    GRecord record(leaf);
    record.SetSequence(c.sequence);
    const std::vector<uint8_t> expected = Bytes()
                                              .u32(2)
                                              .u16(0x7F01)
                                              .u32(static_cast<uint32_t>(c.serial))
                                              .u32(static_cast<uint32_t>(c.id))
                                              .u32(c.sequence)
                                              .get();
    uint8_t fields[GRecord::kFieldBytes];
    record.PutFields(fields);
    EXPECT_EQ(std::vector<uint8_t>(fields, fields + sizeof fields), expected);
    EXPECT_EQ(recordtest::SaveGuts(record), expected);  // a binary stream
    std::vector<uint8_t> room(64, 0xEE);
    RWBufferSink roomy(room.data(), room.size());
    {
      RWFileStoreOStream stream(roomy);
      record.saveGuts(stream);
    }
    room.resize(static_cast<size_t>(roomy.Position()));
    EXPECT_EQ(room, expected);  // through the room
    streamtest::ClosedSink roomless(SIZE_MAX);
    {
      RWFileStoreOStream stream(roomless);
      record.saveGuts(stream);
    }
    EXPECT_EQ(roomless.bytes_, expected);  // value by value

    // A kind with encodings of its own writes the fields its way and reads them back.
    RWVectorSink portableSink;
    {
      RWpostream portable(portableSink);
      record.saveGuts(portable);
    }
    RWMemorySource portableSource(portableSink.Bytes());
    RWpistream portableBack(portableSource);
    GRecord fromPortable;
    fromPortable.restoreGuts(portableBack);
    ASSERT_TRUE(portableBack.good());

    GRecord taken;
    ASSERT_TRUE(taken.TakeFields(fields));
    for (const GRecord* back : {&fromPortable, &taken}) {
      EXPECT_EQ(back->GetClassId(), record.GetClassId());
      EXPECT_EQ(back->GetSerialNumber(), c.serial);
      EXPECT_EQ(back->GetId(), c.id);
      EXPECT_EQ(back->GetSequence(), c.sequence);
    }
  }
  // Another version is not taken, and leaves the record as it was.
  GTestLeaf leaf(5);
  GRecord record(leaf);
  record.SetSequence(9);
  uint8_t fields[GRecord::kFieldBytes];
  record.PutFields(fields);
  fields[0] = 1;
  GRecord other;
  other.SetSequence(3);
  EXPECT_FALSE(other.TakeFields(fields));
  EXPECT_EQ(other.GetSequence(), 3u);
  EXPECT_EQ(other.GetId(), 0);
}
