// Stored forms of the device-model classes, checked against bytes written by
// hand from the layouts, then read back.
#include <gtest/gtest.h>

#include <functional>

#include "settings/bin.h"
#include "settings/customsize.h"
#include "settings/formtray.h"
#include "settings/marginpool.h"
#include "settings/media.h"
#include "settings/medialist.h"
#include "settings/mediapool.h"
#include "settings/paperhandling.h"
#include "settings/settingsclasses.h"
#include "settings/tray.h"
#include "tests/settings/goldenbytes.h"

namespace {

using golden::Bytes;

// One object and its hand-written bytes. The object comes from a function, so it is built when the
// test reaches the case and not while the table is being filled.
struct StoredFormCase {
  const char* name;
  std::function<MPersistentComponent*()> make;
  std::vector<uint8_t> expected;
};

// The expected bytes carry serial number 0, so numbers given at construction must be cleared
// before saving. The same pointer is returned, which lets a case build and clear its object in one
// expression.
template <typename T>
T* Unnumbered(T* object) {
  object->ClearSerialNumbers();
  return object;
}

// Each call makes a new object, which the caller passes on to a tray or a pool or wraps itself.
// A4Bytes describes the result for orientation 0 alone.
GMedia* A4(int32_t orientation = 0) {
  return new GMedia("A4", {4960, 7014}, {4760, 6814}, {100, 100}, orientation, 9, 600, 600, 190, 3, "s1", "Plain");
}

// The bytes of A4() with serial number 0.
Bytes& A4Bytes(Bytes& b) {
  // The stored order is not the constructor's order: the key 9 is the sixth argument but is
  // written last, and the id 190 moves to the front into the attribute header.
  return b.open(1002)
      .attribute(190, 0, 1)
      .i32(1)
      .str("A4")
      .i16(4960)
      .i16(7014)
      .i16(4760)
      .i16(6814)
      .i16(100)
      .i16(100)
      .i32(0)
      .u16(600)
      .u16(600)
      .u16(3)
      .str("s1")
      .str("Plain")
      .i16(9)
      .close();
}

// Module comes before text here, while the tray and device constructors take text first. The close
// ends the display string's own record; the surrounding record stays open for the caller to close.
Bytes& DisplayBytes(Bytes& b, const std::string& module, const std::string& text, int16_t id) {
  return b.open(786).component(0, 0).i32(1).str(module).str(text).i16(id).close();
}

std::vector<StoredFormCase> StoredForms() {
  std::vector<StoredFormCase> cases;
  // Version 2 of a code list holds key, value, a 32-bit count and then 16-bit entries. The -2
  // checks that entries keep their sign.
  cases.push_back({"optional media list",
                   [] {
                     auto* list = new GOptMediaComposite(5, 7);
                     list->SetId(978);
                     list->Append(1);
                     list->Append(-2);
                     return Unnumbered(list);
                   },
                   Bytes().open(796).attribute(978, 0, 1).i32(2).i16(5).i16(7).i32(2).i16(1).i16(-2).close()});
  // A pair is stored as two plain entries, so one AppendPair(3, 4) gives a count of 2, not 1.
  cases.push_back({"booklet list",
                   [] {
                     auto* list = new GBookletComposite(9, 0);
                     list->AppendPair(3, 4);
                     return Unnumbered(list);
                   },
                   Bytes().open(794).attribute(0, 0, 1).i32(2).i16(9).i16(0).i32(2).i16(3).i16(4).close()});
  {
    Bytes b;
    cases.push_back({"media", [] { return Unnumbered(A4()); }, A4Bytes(b)});
  }
  {
    Bytes b;
    b.open(1006).attribute(189, 0, 1).i32(1).u32(1);
    A4Bytes(b);
    // Enumeration: version, the current option as a back-reference (the pool
    // is ordinal 1, the media 2), the option class; then the pool's version.
    b.i32(1).ref(2).u16(1002).i32(1).close();
    // Nothing selects an option here, yet the expected bytes name the media as the current one:
    // the first insert into the pool makes it so.
    cases.push_back({"media pool",
                     [] {
                       auto* pool = new GMediaPool(189);
                       pool->Insert(A4());
                       return Unnumbered(pool);
                     },
                     b});
  }
  {
    Bytes b;
    // The last 32-bit value before the media is a flag: 1 means a media record follows, 0 that the
    // display string comes next. The four values before it end with capacity 250 and level -1.
    b.open(1001).attribute(7, 0, 1).i32(2).str("Tray1").i16(258).i32(0).i32(0).i32(250).i32(-1).i32(1);
    A4Bytes(b);
    DisplayBytes(b, "res.dll", "Tray 1", 1200).close();
    cases.push_back({"tray with media",
                     [] {
                       return Unnumbered(
                           new GTray(1200, "Tray1", 258, 0, 0, 250, -1, A4(), "Tray 1", "res.dll", 7));
                     },
                     b});
  }
  {
    Bytes b;
    // The short constructor leaves capacity and level at -1. With flag 0 no media record is
    // written, but an empty display string still is.
    b.open(1001).attribute(3, 0, 1).i32(2).str("Env").i16(5).i32(0).i32(0).i32(-1).i32(-1).i32(0);
    DisplayBytes(b, "", "", 0).close();
    cases.push_back({"tray without media", [] { return Unnumbered(new GTray("Env", 5, 3)); }, b});
  }
  cases.push_back({"custom size",
                   [] { return Unnumbered(new GCustomMediaSize(0x4000, "", 3, 215900, 279400, 276)); },
                   Bytes().open(775).attribute(276, 0, 1).i32(1).i16(0x4000).str("").i32(3).u32(215900).u32(279400)
                       .close()});
  {
    Bytes b;
    // The pool has a component header instead of an attribute header. One record is 16 values of
    // 32 bits, here 1000 to 16000 in steps of 1000, so a swapped field would show.
    b.open(1014).component(959, 0).i32(1).u32(1);
    for (int32_t v = 1; v <= 16; ++v) b.i32(v * 1000);
    b.close();
    cases.push_back({"margin pool",
                     [] {
                       auto* pool = new GMarginPool(959);
                       MarginRecord record;
                       int32_t v = 1000;
                       // Fills the four rectangles with four values apiece: 1000 to 4000, then
                       // 5000 to 8000, and so on up to 16000, matching the loop that wrote the
                       // expected bytes.
                       for (MarginRect& r : record.rects) {
                         r = {v, v + 1000, v + 2000, v + 3000};
                         v += 4000;
                       }
                       pool->Add(&record);
                       return Unnumbered(pool);
                     },
                     b});
  }
  {
    Bytes b;
    b.open(1009).attribute(4, 0, 1).i32(2).str("Top").i16(1).i32(0).i32(0).i32(500).i32(-1).i32(1).i32(0);
    DisplayBytes(b, "", "Top bin", 0).close();
    cases.push_back({"bin",
                     [] { return Unnumbered(new GBin(0, "Top", 1, 0, 0, 500, -1, 1, 0, "Top bin", "", 4)); }, b});
  }
  {
    Bytes b;
    // The u16 is the default key. It is 3 although the object never has it set, because the first
    // group added becomes the default. The count of 1 group follows.
    b.open(1010).attribute(11, 0, 1).i32(2).str("HCI").i32(0).i32(1).i32(0).u16(3).i32(1);
    b.u16(3).open(757).attribute(0, 0, 1).i32(1).u32(1);
    b.open(1001).attribute(0, 0, 1).i32(2).str("T3").i16(3).i32(0).i32(0).i32(-1).i32(-1).i32(0);
    DisplayBytes(b, "", "", 0).close();
    b.close();
    // Detection mode 2 and key-from-query 1 are stored behind the groups, followed by the display
    // string. Version 1 lacks this tail.
    b.i32(2).i32(1);
    DisplayBytes(b, "m", "Feeder", 9).close();
    cases.push_back({"paper handling device",
                     [] {
                       auto* device = new GPaperHandlingDevice(9, "HCI", 0, 1, 0, 2, 1, "Feeder", "m", 11);
                       auto* group = new GAttributeComposite;
                       group->Insert(new GTray("T3", 3, 0));
                       device->AddChild(3, group);
                       return Unnumbered(device);
                     },
                     b});
  }
  {
    Bytes b;
    // The second attribute header, its version and the count of 1 belong to a list written in
    // place, with no class id of its own. The assignment inside is a full record.
    b.open(1012).attribute(510, 0, 1).i32(1).attribute(0, 0, 1).i32(1).u32(1);
    b.open(1013).attribute(0, 0, 1).i32(1);
    // The first two values are stored in the opposite order to the call: SetAssignment takes 258
    // and then 16385, the record holds 16385 and then 258.
    b.open(763).attribute(0, 0, 1).i32(1).i16(16385).close();
    b.open(763).attribute(0, 0, 1).i32(1).i16(258).close();
    b.open(763).attribute(0, 0, 1).i32(1).i16(11101).close();
    b.wstr(u"Mine").close().close();
    cases.push_back({"form-to-tray database",
                     [] {
                       auto* database = new GFormToTrayDatabase(510);
                       database->SetAssignment(258, 16385, 11101, u"Mine");
                       return Unnumbered(database);
                     },
                     b});
  }
  return cases;
}

TEST(DeviceModelStoredForms, MatchLayoutAndRoundTrip) {
  for (const StoredFormCase& c : StoredForms()) {
    SCOPED_TRACE(c.name);
    GCountedPtr object(c.make());
    std::vector<uint8_t> bytes = golden::Save(object.Get());
    EXPECT_EQ(bytes, c.expected);
    // Loading through the base class lets one test serve all cases: the class id in the bytes
    // picks the type, which isA then confirms.
    GCountedPtr back(golden::Load<MPersistentComponent>(bytes, SettingsClassFilter()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isA(), object->isA());
    EXPECT_TRUE(back->IsDeepEqual(object.Get()));
    // Clearing comes before the second save, so a serial number given while reading can't upset
    // the byte comparison.
    back->ClearSerialNumbers();
    EXPECT_EQ(golden::Save(back.Get()), bytes);
  }
}

TEST(DeviceModelStoredForms, StoreSizesFollowTheLayouts) {
  // The sizes of the two media differ by the text alone: 2 for "A4", 2 for "s1" and 5 for "Plain"
  // make 9.
  GMedia media("A4", {}, {}, {}, 0, 9, 600, 600, 190, 0, "s1", "Plain");
  GMedia bare;
  EXPECT_EQ(media.binaryStoreSize() - bare.binaryStoreSize(), 9u);  // the three strings' lengths
  GOptMediaComposite list(1, 2);
  GOptMediaComposite empty;
  list.Append(1);
  list.Append(2);
  EXPECT_EQ(list.binaryStoreSize() - empty.binaryStoreSize(), 4u);
  GCustomMediaSize named(16385, "Form", 0, 1, 1, 0);
  EXPECT_EQ(named.binaryStoreSize() - GCustomMediaSize().binaryStoreSize(), 4u);
  GMarginPool pool;
  MarginRecord record;
  pool.Add(&record);
  // A record adds 4 rectangles of 4 values at 4 bytes, which is 64.
  EXPECT_EQ(pool.binaryStoreSize(), GMarginPool().binaryStoreSize() + 64);
}

TEST(DeviceModelStoredForms, CodeListsReadOlderAndNewerVersions) {
  // Version 1 carries the list; version 3 only key and value.
  for (int32_t version : {1, 3}) {
    SCOPED_TRACE(version);
    // These bytes have no class id in front and no close behind, because restoreGuts reads just
    // the body. In version 3 the count and the 17 are present but must not be taken as list
    // entries.
    std::vector<uint8_t> bytes = Bytes().attribute(978, 0, 1).i32(version).i16(4).i16(6).i32(1).i16(17);
    RWMemorySource source(bytes);
    RWbistream stream(source);
    GOptMediaComposite list;
    list.restoreGuts(stream);
    EXPECT_EQ(list.Key(), 4);
    EXPECT_EQ(list.Value(), 6);
    EXPECT_EQ(list.EntryCount(), version == 1 ? 1 : 0);
  }
}

TEST(DeviceModelStoredForms, TraysReadVersionOneWithTheDefaultDisplayString) {
  std::vector<uint8_t> bytes =
      Bytes().open(1001).attribute(2, 0, 1).i32(1).str("T").i16(7).i32(1).i32(2).i32(10).i32(5).i32(0).close();
  GCountedPtr tray(golden::Load<GTray>(bytes));
  ASSERT_TRUE(tray);
  auto* t = tray.As<GTray>();
  EXPECT_EQ(t->GetSourceCode(), 7);
  EXPECT_EQ(t->GetLevel(), 5);
  GDisplayString none;
  // Version 1 has no display string. The tray must then compare equal to one built by default,
  // rather than be left without.
  EXPECT_TRUE(t->DisplayString().IsDeepEqual(&none));
}

TEST(DeviceModelStoredForms, RestoringATrayWithoutMediaDropsTheOldMedia) {
  GTray source("Env", 5, 3);
  std::vector<uint8_t> bytes = golden::Save(&source);
  GTray target("Env", 5, 3);
  target.SetMedia(A4());
  RWMemorySource memory(bytes);
  RWbistream stream(memory);
  GCountedPtr read(RWReadObjectAs<GTray>(stream));
  ASSERT_TRUE(read);
  EXPECT_EQ(read.As<GTray>()->GetMedia(), nullptr);
  // Same through a direct restore into a tray that holds media.
  std::vector<uint8_t> guts(bytes.begin() + 4, bytes.end() - 1);
  // The trimmed vector drops the 4 bytes in front of the body and the 1 byte behind it, since
  // restoreGuts expects neither.
  RWMemorySource gutsMemory(guts);
  RWbistream gutsStream(gutsMemory);
  // The target held media before this call. Flag 0 in the record has to clear it, or a reused tray
  // would keep media that the stored form doesn't have.
  target.restoreGuts(gutsStream);
  EXPECT_TRUE(gutsStream.good());
  EXPECT_EQ(target.GetMedia(), nullptr);
}

TEST(DeviceModelStoredForms, MalformedRecordsFailTheStream) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Apart from one defect the records follow the layouts, so a case can't pass for an unrelated
  // reason. The margin pool with a count of 2, for example, would need 128 bytes of values and has
  // 4.
  std::vector<Case> cases = {
      {"negative list count", Bytes().open(796).attribute(0, 0, 1).i32(2).i16(1).i16(1).i32(-1).close()},
      {"list count beyond the data", Bytes().open(796).attribute(0, 0, 1).i32(2).i16(1).i16(1).i32(1000).close()},
      {"tray media flag 2", Bytes().open(1001).attribute(0, 0, 1).i32(2).str("T").i16(1).i32(0).i32(0).i32(0).i32(0)
                                .i32(2).close()},
      {"tray without its display string",
       Bytes().open(1001).attribute(0, 0, 1).i32(2).str("T").i16(1).i32(0).i32(0).i32(0).i32(0).i32(0).ref(0).close()},
      {"margin pool count beyond the cap",
       Bytes().open(1014).component(959, 0).i32(1).u32(GMarginPool::kMaxRecords + 1).close()},
      {"margin pool count beyond the data", Bytes().open(1014).component(959, 0).i32(1).u32(2).i32(0).close()},
      {"device with a null group",
       Bytes().open(1010).attribute(0, 0, 1).i32(2).str("D").i32(0).i32(0).i32(1).u16(0).i32(1).u16(1).ref(0).close()},
      {"device with a huge group count",
       Bytes().open(1010).attribute(0, 0, 1).i32(2).str("D").i32(0).i32(0).i32(1).u16(0).i32(0x7FFFFFFF).close()},
      {"media of version 2", Bytes().open(1002).attribute(190, 0, 1).i32(2).close()},
      {"database of version 2", Bytes().open(1012).attribute(510, 0, 1).i32(2).close()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The contract is all or nothing: a record that fails part of the way yields a null pointer,
    // not a half-filled object.
    EXPECT_EQ(golden::Load<MPersistentComponent>(c.bytes, SettingsClassFilter()), nullptr);
  }
}

TEST(DeviceModelStoredForms, MarginPoolOfAnotherVersionReadsBackEmpty) {
  std::vector<uint8_t> bytes = Bytes().component(959, 0).i32(2).u32(1);
  RWMemorySource source(bytes);
  RWbistream stream(source);
  GMarginPool pool;
  MarginRecord record;
  // The pool starts with one record, so the count of 0 afterwards shows that reading version 2
  // empties it and doesn't merely skip the data.
  pool.Add(&record);
  pool.restoreGuts(stream);
  EXPECT_EQ(pool.GetCount(), 0u);
  EXPECT_EQ(pool.GetRecord(0), nullptr);
}

TEST(DeviceModelStoredForms, DeviceModelClassesAreSettingsClasses) {
  // 1013 is the assignment record inside the form-to-tray database. It has to be registered and
  // accepted by the filter as well, or reading a database with entries would fail.
  for (RWClassID id : {796, 794, 1002, 1006, 1001, 775, 1014, 1010, 1009, 1012, 1013}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(IsSettingsClass(static_cast<RWClassID>(id)));
    EXPECT_TRUE(RWFactory::Instance().isRegistered(static_cast<RWClassID>(id)));
  }
  EXPECT_STREQ(RWFactory::Instance().className(1006), "GMediaPool");
  EXPECT_STREQ(RWFactory::Instance().className(1012), "GFormToTrayDatabase");
}

}  // namespace
