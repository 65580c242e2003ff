// Media look-ups by key, orientation and resolution; trays and code lists.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "settings/bin.h"
#include "settings/customsize.h"
#include "settings/formtray.h"
#include "settings/mediapool.h"
#include "settings/medialist.h"
#include "settings/paperhandling.h"
#include "settings/tray.h"
#include "tests/settings/devicemodel/visitlog.h"

namespace {

// The imageable area is set to the whole paper and the origin to zero, because the look-ups under
// test go by key, orientation, resolution and paper size.
GMedia* Media(const char* name, MediaKey key, int32_t orientation, uint16_t x, uint16_t y, int16_t width = 100,
              int16_t height = 200) {
  return new GMedia(name, {width, height}, {width, height}, {}, orientation, key, x, y, 190, 0, "", "");
}

class MediaPoolTest : public ::testing::Test {
 protected:
  // The order of insertion matters: "first" and "second" agree in all that a look-up compares, so
  // only their place in the pool separates them.
  void SetUp() override {
    pool_ = new GMediaPool(189);
    // The counted pointer keeps the pool alive for the test and lets go of it afterwards; pool_ is
    // a plain pointer to the same object.
    holder_.Assign(pool_);
    pool_->Insert(Media("A4", 9, 0, 600, 600, 4960, 7014));
    pool_->Insert(Media("A4 landscape", 9, 90, 600, 600, 7014, 4960));
    pool_->Insert(Media("Letter 300", 1, 0, 300, 300, 2550, 3300));
    pool_->Insert(Media("first", 5, 0, 600, 600));
    pool_->Insert(Media("second", 5, 0, 600, 600));
    pool_->Insert(Media("wide", 7, 0, 600, 300));
    pool_->Insert(Media("negative", 8, 0, 600, 600, -5, 100));
  }
  GMediaPool* pool_ = nullptr;
  GCountedPtr holder_;
};

TEST_F(MediaPoolTest, FindsByKeyOrientationAndResolution) {
  struct Case {
    MediaKey key;
    int32_t orientation;
    uint16_t x, y;
    std::string expected;  // empty: not found
  } cases[] = {
      {9, 0, 600, 600, "A4"},
      {9, 90, 600, 600, "A4 landscape"},
      {9, 180, 600, 600, ""},   // not normalised, no record
      {9, 0, 300, 300, ""},     // A4 exists only at 600 dpi
      {1, 0, 300, 300, "Letter 300"},
      {1, 0, 600, 600, ""},     // Letter exists only at 300 dpi
      {5, 0, 600, 600, "first"},  // pool order breaks ties
      {7, 0, 600, 300, "wide"},
      {7, 0, 300, 600, ""},     // the two resolutions are not interchangeable
      {8, 0, 600, 600, ""},     // a negative paper size is never found
      {4, 0, 600, 600, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + "@" + std::to_string(c.orientation) + "/" + std::to_string(c.x) + "x" +
                 std::to_string(c.y));
    GMedia* found = pool_->FindMedia(c.key, c.orientation, c.x, c.y);
    // An empty name stands for no match, so a null result is compared as text and never read
    // through.
    EXPECT_EQ(found != nullptr ? found->NameString() : std::string(), c.expected);
  }
  // With a single resolution the look-up uses it for both directions.
  GMedia* single = pool_->FindMedia(1, 0, 300);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->NameString(), "Letter 300");
}

TEST_F(MediaPoolTest, SelectFiltersBySizeWindowInclusively) {
  auto names = [&](GMediaSize minimum, GMediaSize maximum) {
    // "wide" drops out because its y resolution is 300, and "negative" because of its width of -5,
    // even with no minimum asked for.
    std::unique_ptr<GMediaSelectIterator> it(pool_->Select(0, 600, 600, minimum, maximum));
    std::string out;
    while (it->Advance()) out += it->CurrentMedia()->NameString() + ",";
    return out;
  };
  EXPECT_EQ(names(GMediaPool::kNoMinimum, GMediaPool::kNoMaximum), "A4,first,second,");
  // Both limits are included: a window of exactly 100 x 200 still finds the sheets of that size.
  EXPECT_EQ(names({100, 200}, {100, 200}), "first,second,");
  EXPECT_EQ(names({101, 0}, {5000, 7014}), "A4,");
  // A4 is 4960 dots wide, one more than this maximum allows.
  EXPECT_EQ(names({0, 0}, {4959, 0x7FFF}), "first,second,");
}

TEST_F(MediaPoolTest, IteratorStartsOverAfterTheEnd) {
  std::unique_ptr<GMediaSelectIterator> it(pool_->Select(90, 600, 600, GMediaPool::kNoMinimum, GMediaPool::kNoMaximum));
  // The iterator starts in front of the first match, so there is nothing current until Advance has
  // succeeded.
  EXPECT_EQ(it->Current(), nullptr);
  ASSERT_TRUE(it->Advance());
  EXPECT_EQ(it->CurrentMedia()->NameString(), "A4 landscape");
  EXPECT_FALSE(it->Advance());
  EXPECT_EQ(it->Current(), nullptr);
  // The false answer marks the end once. Another call begins again at the first match, so a loop
  // has to stop at the first false.
  ASSERT_TRUE(it->Advance());
  EXPECT_EQ(it->CurrentMedia()->NameString(), "A4 landscape");
}

TEST_F(MediaPoolTest, PoolIsAnEnumerationOfMedia) {
  // The pool answers to the class ids of its bases as well as its own, but not to 1002, the id its
  // media answer to.
  for (RWClassID id : {1006, 764, 757, 753, 751}) EXPECT_TRUE(pool_->IsKindOf(static_cast<RWClassID>(id))) << id;
  EXPECT_FALSE(pool_->IsKindOf(1002));
  GCountedPtr copy(pool_->DeepCopy());
  EXPECT_EQ(copy->isA(), GMediaPool::kClassId);
  // The copy has to keep the pool's own class as well as equal content.
  EXPECT_TRUE(copy->IsDeepEqual(pool_));
}

TEST(Media, DefaultsAndDerivedValues) {
  GMedia fresh;
  EXPECT_EQ(fresh.GetId(), 190);
  EXPECT_EQ(fresh.GetResolutionX(), 600);
  EXPECT_EQ(fresh.GetResolutionY(), 600);
  EXPECT_EQ(fresh.GetMediaKey(), 0);
  EXPECT_TRUE(fresh.IsKindOf(1002) && fresh.IsKindOf(753) && fresh.IsKindOf(751));
  EXPECT_FALSE(fresh.IsKindOf(754));

  // Null strings are accepted for the last two arguments.
  GMedia letter("Letter", {5100, 6600}, {4900, 6400}, {100, 120}, 0, 1, 600, 600, 190, 0, nullptr, nullptr);
  EXPECT_EQ(letter.GetImageableRect(), (GMediaRect{100, 120, 5000, 6520}));
  // The rectangle ends at 120 + 6400 = 6520, and 6600 - 6520 = 80. The height is therefore the
  // space below the imageable area, not the 120 above it.
  EXPECT_EQ(letter.GetMargins(), (GMediaSize{100, 80}));
}

TEST(Media, DeepEqualityComparesEveryField) {
  GMedia a("A", {1, 2}, {1, 2}, {0, 0}, 0, 3, 600, 600, 190, 4, "x", "y");
  GMedia b(a);
  EXPECT_TRUE(a.IsDeepEqual(&b));
  // Each copy is changed in one field only, so an unequal answer can be traced to that field.
  b.SetString2("Transparency");
  EXPECT_FALSE(a.IsDeepEqual(&b));
  GMedia c(a);
  c.SetCode(5);
  EXPECT_FALSE(a.IsDeepEqual(&c));
  GMedia d(a);
  d.SetMediaKey(4);
  EXPECT_FALSE(a.IsDeepEqual(&d));
}

TEST(Media, NormalizeAngle) {
  // The remainder in C++ takes the sign of the dividend: -721 % 360 is -1, which still has to be
  // moved up to 359.
  struct Case {
    int32_t in, out;
  } cases[] = {{0, 0}, {-1, 359}, {360, 0}, {-90, 270}, {-360, 0}, {450, 90}, {719, 359}, {-721, 359}};
  for (const Case& c : cases) EXPECT_EQ(NormalizeAngle(c.in), c.out) << c.in;
  // INT_MIN has no positive counterpart in 32 bits, so an angle at this end cannot simply be
  // negated. The test asks only that the result lies from 0 to 359.
  for (int32_t extreme : {INT_MIN, INT_MAX}) {
    int32_t angle = NormalizeAngle(extreme);
    EXPECT_TRUE(angle >= 0 && angle < 360) << extreme;
  }
}

TEST(Trays, FillLevelStaysWithinTheCapacity) {
  // A capacity of -1 is unknown and refuses every level tried. Percentages are cut to whole
  // sheets: 1% of 250 is 2.5 and gives 2. A capacity of 0 takes the level 0 as a plain number but
  // refuses 50 percent.
  struct Case {
    int32_t capacity, value;
    bool percent;
    int32_t answer, level;
  } cases[] = {
      {-1, 0, false, 0, -1},  {-1, 50, true, 0, -1},   {250, 250, false, 1, 250}, {250, 251, false, 0, -1},
      {250, -1, false, 0, -1}, {250, 0, false, 1, 0},  {250, 100, true, 1, 250},  {250, 50, true, 1, 125},
      {250, 1, true, 1, 2},   {250, 0, true, 1, 0},    {250, 101, true, 0, -1},   {0, 0, false, 1, 0},
      {0, 50, true, 0, -1},   {250, -5, true, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + (c.percent ? " % " : " # ") + std::to_string(c.value));
    // Each row starts from a new tray with level -1, so a refused call must leave -1 behind. The
    // bin below has to follow the same rules.
    GTray tray(0, "T", 1, 0, 0, c.capacity, -1, nullptr, "", "", 0);
    EXPECT_EQ(tray.SetLevel(c.value, c.percent), c.answer);
    EXPECT_EQ(tray.GetLevel(), c.level);
    GBin bin(0, "B", 1, 0, 0, c.capacity, -1, 0, 0, "", "", 0);
    EXPECT_EQ(bin.SetLevel(c.value, c.percent), c.answer);
    EXPECT_EQ(bin.GetLevel(), c.level);
  }
}

TEST(Trays, CopiesOwnTheirMedia) {
  GTray tray(0, "T1", 258, 0, 0, 100, 10, Media("A4", 9, 0, 600, 600), "Tray 1", "", 7);
  GTray copy(tray);
  ASSERT_NE(copy.GetMedia(), nullptr);
  // Copying the tray copies its media too. The pointers differ, yet the trays are equal, because
  // media are compared by content.
  EXPECT_NE(copy.GetMedia(), tray.GetMedia());
  EXPECT_TRUE(copy.IsDeepEqual(&tray));

  // TakeMedia hands the media to the caller, who has to delete it. The tray is left with none, so
  // a second call answers null.
  GMedia* taken = copy.TakeMedia();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(copy.GetMedia(), nullptr);
  EXPECT_FALSE(copy.IsDeepEqual(&tray));  // media on one side only
  delete taken;
  EXPECT_EQ(copy.TakeMedia(), nullptr);

  copy.SetMedia(Media("A4", 9, 0, 600, 600));
  EXPECT_TRUE(copy.IsDeepEqual(&tray));
  copy.SetMedia(Media("A3", 8, 0, 600, 600));
  EXPECT_FALSE(copy.IsDeepEqual(&tray));
  // Assignment replaces the A3 media with a copy of the source's, not with the source's pointer.
  copy = tray;
  EXPECT_TRUE(copy.IsDeepEqual(&tray));
  EXPECT_NE(copy.GetMedia(), tray.GetMedia());
}

TEST(Trays, ShortConstructorLeavesLevelsUnknown) {
  GTray tray("Env", 5, 3);
  EXPECT_EQ(tray.GetCapacity(), -1);
  EXPECT_EQ(tray.GetLevel(), -1);
  EXPECT_EQ(tray.GetInteger1(), 0);
  EXPECT_EQ(tray.GetMedia(), nullptr);
  // Even an empty tray cannot be recorded while the capacity is unknown.
  EXPECT_EQ(tray.SetLevel(0, false), 0);
}

TEST(DeviceModelVisits, MediaAndTraysAreVisitedConfigurationLeavesAreNot) {
  visitlog::VisitLog peripheral;
  GMedia media("A4", {}, {}, {}, 0, 9, 600, 600, 190, 0, "", "");
  GTray tray("Upper", 1, 0);
  // The 7 is the visitor's answer, passed back by Accept. The leaves below answer 0 without
  // calling the visitor, which the unchanged count of two visits confirms.
  EXPECT_EQ(media.Accept(peripheral), 7);
  EXPECT_EQ(tray.Accept(peripheral), 7);
  EXPECT_EQ(peripheral.visits, (std::vector<std::string>{"SetMedia:A4", "SetTray:Upper"}));

  GOptMediaComposite list(1, 0);
  GBookletComposite booklet(1, 0);
  GCustomMediaSize size(276);
  GPaperHandlingDevice device("D", 0, 0, 1, 1, 0, 0);
  GBin bin("B", 1, 0);
  GFormToTrayDatabase database(510);
  database.SetAssignment(1, 2, 3);
  GFormToTrayAssociation association(1, 2, 3);
  // Success, so that visiting a tree that holds them reads as no error.
  for (GAttribute* leaf : std::initializer_list<GAttribute*>{&list, &booklet, &size, &device, &bin, &database,
                                                              &association})
    EXPECT_EQ(leaf->Accept(peripheral), 0) << leaf->isA();
  EXPECT_EQ(peripheral.visits.size(), 2u);

  GAttributeComposite tree(1);
  // The tree is given heap copies, since the originals are locals of this test.
  tree.Insert(new GFormToTrayDatabase(database));
  tree.Insert(new GPaperHandlingDevice(device));
  tree.Insert(new GOptMediaComposite(list));
  EXPECT_EQ(tree.Accept(peripheral), 0);
}

TEST(CodeLists, EntriesAndEquality) {
  GOptMediaComposite list(3, 1);
  list.Append(9);
  list.Append(1);
  EXPECT_EQ(list.Key(), 3);
  EXPECT_EQ(list.EntryCount(), 2);
  EXPECT_EQ(list.EntryAt(0), 9);
  EXPECT_EQ(list.EntryAt(1), 1);
  // Indexes run from 0 to the count less one. Others answer -1 on both sides of that range.
  EXPECT_EQ(list.EntryAt(2), -1);  // index equal to the count
  EXPECT_EQ(list.EntryAt(-1), -1);
  EXPECT_EQ(list.CreateIterator(), nullptr);
  EXPECT_TRUE(list.Contains(1));
  EXPECT_FALSE(list.Contains(3));  // the key is not an entry

  GOptMediaComposite otherValue(3, 99);
  otherValue.Append(9);
  otherValue.Append(1);
  EXPECT_TRUE(list.IsDeepEqual(&otherValue));  // the value is not compared
  otherValue.Append(2);
  EXPECT_FALSE(list.IsDeepEqual(&otherValue));
  // The same entries in another order are not equal, so the order is part of the content.
  GOptMediaComposite reordered(3, 1);
  reordered.Append(1);
  reordered.Append(9);
  EXPECT_FALSE(list.IsDeepEqual(&reordered));
  GBookletComposite booklet(3, 1);
  // AppendPair adds two separate entries, so this booklet has the same key and entries as the list
  // and differs from it in class only.
  booklet.AppendPair(9, 1);
  EXPECT_FALSE(list.IsDeepEqual(&booklet));  // another class
  EXPECT_EQ(booklet.EntryAt(1), 1);
}

TEST(CodeLists, CopiesHaveTheirOwnList) {
  auto* source = new GBookletComposite(260, 0);
  source->AppendPair(1, 2);
  GCountedPtr copy(source->DeepCopy());
  auto* list = copy.As<GBookletComposite>();
  list->AppendPair(3, 4);
  EXPECT_EQ(source->EntryCount(), 2);
  // Deleting the source first shows that the copy's entries do not live in it: two were copied and
  // two were added, and all four can still be read.
  delete source;
  EXPECT_EQ(list->EntryCount(), 4);
  EXPECT_EQ(list->EntryAt(3), 4);
}

}  // namespace
