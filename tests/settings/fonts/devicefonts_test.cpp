// Device font lists and the composite of all lists of a printer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/persistablenumber.h"
#include "settings/devicefonts.h"
#include "settings/settingsclasses.h"
#include "settings/stringattribute.h"
#include "tests/settings/goldenbytes.h"

namespace {

using golden::Bytes;

// Checks device font lists and the composite that gathers them, mostly by comparing saved or
// copied objects with values built by hand. Courier() supplies the sample description and
// CourierBytes() appends the same values in stored form, so a change to one needs the same change
// in the other. The storing tests compare the saved bytes, then load them and compare objects. The
// composite tests take small lists from ListOf() and check presence and order through Ids().
GDeviceFontDescription Courier() {
  return GDeviceFontDescription("Courier", "cour.ttf", 3, {3, 9}, 400, 0, 16, 0, 1, 0, 0, 4);
}

// The stored description of Courier() with serial number 0.
Bytes& CourierBytes(Bytes& b) {
  // Appends to whatever b already holds and returns b, so the description can sit inside an open
  // list and the caller can go on chaining. The symbol sets are stored as the count 2, then 3 and
  // 9.
  return b.open(855)
      .component(0, 0)
      .u32(2)
      .str("Courier")
      .str("cour.ttf")
      .i32(3)
      .u32(2)
      .u32(3)
      .u32(9)
      .u16(400)
      .i32(0)
      .i32(16)
      .i32(0)
      .i32(1)
      .i16(0)
      .u16(0)
      .i32(4)
      .close();
}

MAssociationList* Map(uint32_t key, const char* text) {
  auto* map = new MAssociationList;
  map->Add(new MPersistentAssociation(new GPersistableULong(key), new GStringAttribute(text, 0)));
  return map;
}

TEST(DeviceFontLists, StoredForm) {
  GDeviceFontList list(422);
  list.Add(Courier());
  list.SetRevision(5);
  // The expected bytes hold serial number 0 for the list and its description, so the serials are
  // cleared before saving.
  list.ClearSerialNumbers();
  Bytes expected;
  expected.open(856).component(422, 0).i32(3).u32(1);
  CourierBytes(expected).i32(5).ref(0).ref(0).close();
  std::vector<uint8_t> bytes = golden::Save(&list);
  EXPECT_EQ(bytes, expected.get());
  GCountedPtr back(golden::Load<GDeviceFontList>(bytes, SettingsClassFilter()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&list));
  // Checked on its own because IsDeepEqual ignores the revision and would pass without it.
  EXPECT_EQ(back.As<GDeviceFontList>()->GetRevision(), 5);
}

TEST(DeviceFontLists, OlderAndNewerVersions) {
  auto stored = [](int32_t version) {
    Bytes b;
    b.open(856).component(416, 0).i32(version).u32(1);
    CourierBytes(b);
    // A higher version keeps the earlier layout and adds at the end: the revision from 2 on, two
    // references from 3 on.
    if (version >= 2) b.i32(9);
    if (version >= 3) b.ref(0).ref(0);
    return std::vector<uint8_t>(b.close());
  };
  // Version 1 stores no revision, so 0 is expected. Version 4 is newer than the 3 that saving
  // writes, yet the same layout under that number still loads.
  struct Case {
    int32_t version;
    int32_t revision;
  } cases[] = {{1, 0}, {2, 9}, {3, 9}, {4, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    GCountedPtr list(golden::Load<GDeviceFontList>(stored(c.version)));
    ASSERT_TRUE(list);
    EXPECT_EQ(list.As<GDeviceFontList>()->DescriptionCount(), 1u);
    EXPECT_EQ(list.As<GDeviceFontList>()->GetRevision(), c.revision);
  }
  EXPECT_EQ(golden::Load<GDeviceFontList>(Bytes().open(856).component(416, 0).i32(0).close().get()), nullptr);
  EXPECT_EQ(golden::Load<GDeviceFontList>(Bytes().open(856).component(416, 0).i32(3).u32(1000).close().get()), nullptr);
  // One description is announced but a null reference stands in its place, which fails the load.
  EXPECT_EQ(golden::Load<GDeviceFontList>(Bytes().open(856).component(416, 0).i32(3).u32(1).ref(0).close().get()),
            nullptr);
}

TEST(DeviceFontLists, KeyMaps) {
  GDeviceFontList list(414);
  EXPECT_EQ(list.MapShortKey(7), nullptr);
  EXPECT_EQ(list.MapKey(7), nullptr);
  list.SetShortKeyMap(Map(7, "Courier-12"));
  // The low 16 bits are 7, and the short-key map holds 7 as well. MapKey(7) must still give null,
  // so neither a shortened key nor the other map may answer.
  list.SetKeyMap(Map(0x10007, "Univers"));
  ASSERT_NE(list.MapShortKey(7), nullptr);
  EXPECT_EQ(*list.MapShortKey(7), "Courier-12");
  EXPECT_EQ(list.MapShortKey(8), nullptr);
  ASSERT_NE(list.MapKey(0x10007), nullptr);
  EXPECT_EQ(*list.MapKey(0x10007), "Univers");
  EXPECT_EQ(list.MapKey(7), nullptr);

  // The maps travel with the list through a settings stream.
  GCountedPtr back(golden::Load<GDeviceFontList>(golden::Save(&list), SettingsClassFilter()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&list));
  ASSERT_NE(back.As<GDeviceFontList>()->MapKey(0x10007), nullptr);

  list.ClearList();
  EXPECT_EQ(list.MapShortKey(7), nullptr);
}

TEST(DeviceFontLists, CopiesAreDeepAndEqualityComparesEverything) {
  GDeviceFontList list(418);
  list.Add(Courier());
  list.SetShortKeyMap(Map(1, "a"));
  GDeviceFontList copy(list);
  EXPECT_TRUE(copy.IsDeepEqual(&list));
  // These compare pointers: equal content is not enough, the copy must have its own description
  // and map objects.
  EXPECT_NE(copy.At(0), list.At(0));
  EXPECT_NE(copy.GetShortKeyMap(), list.GetShortKeyMap());
  copy.SetRevision(3);
  EXPECT_TRUE(copy.IsDeepEqual(&list));  // the revision is not compared
  copy.SetShortKeyMap(Map(1, "b"));
  EXPECT_FALSE(copy.IsDeepEqual(&list));
  copy = list;
  EXPECT_TRUE(copy.IsDeepEqual(&list));
  // The entry equals the one in the short-key map of list, but it sits in the other map, where
  // list has nothing, so the two differ.
  copy.SetKeyMap(Map(1, "a"));
  EXPECT_FALSE(copy.IsDeepEqual(&list));
  GDeviceFontList more(list);
  more.Add(Courier());
  EXPECT_FALSE(more.IsDeepEqual(&list));
}

TEST(DeviceFontLists, FindIfAndGetAt) {
  GDeviceFontList list(414);
  list.Add(Courier());
  list.Add(GDeviceFontDescription("Univers", "u", 16, {16}, 700, 1, 0, 0, 1, 0, 0, 4));
  const GDeviceFontDescription* found = nullptr;
  // A nonzero result marks a match. Courier at 400 is passed over, and FindIf returns 1 with found
  // pointing at Univers.
  auto bold = [](const GDeviceFontDescription& d, void*) { return d.GetWeight() >= 700 ? 1 : 0; };
  ASSERT_EQ(list.FindIf(bold, nullptr, &found), 1);
  EXPECT_EQ(found->GetFaceName(), "Univers");
  auto none = [](const GDeviceFontDescription&, void*) { return 0; };
  EXPECT_EQ(list.FindIf(none, nullptr, &found), 0);
  GDeviceFontDescription out;
  EXPECT_EQ(list.GetAt(0, out), 1);
  EXPECT_EQ(out.GetFaceName(), "Courier");
  EXPECT_EQ(list.GetAt(2, out), 0);
}

GDeviceFontList* ListOf(int32_t id, const char* face) {
  auto* list = new GDeviceFontList(id);
  list->Add(GDeviceFontDescription(face, "f", 3, {3}, 400, 0, 0, 0, 1, 0, 0, 4));
  return list;
}

std::vector<int32_t> Ids(GDeviceFontListComposite& composite) {
  std::vector<int32_t> ids;
  // The caller deletes the iterator, hence the unique_ptr. Advance has to run before the first
  // Current.
  std::unique_ptr<MComponentIterator> it(composite.CreateIterator());
  while (it->Advance()) ids.push_back(it->Current()->GetId());
  return ids;
}

TEST(DeviceFontListComposites, ListsAreReachedOnlyThroughTheirOwnOperations) {
  GDeviceFontListComposite composite;
  EXPECT_EQ(composite.GetId(), 414);
  composite.InsertList(ListOf(416, "a"));
  composite.InsertList(ListOf(422, "b"));
  composite.PrependList(ListOf(418, "c"));
  EXPECT_EQ(Ids(composite), (std::vector<int32_t>{418, 416, 422}));
  EXPECT_EQ(composite.ListCount(), 3u);
  ASSERT_NE(composite.FindListById(422), nullptr);
  // To the component protocol the composite is a leaf.
  MPersistentComponent& component = composite;
  // FindListById has just found 422, but the general search sees the composite alone, and Count
  // gives 1 despite three lists.
  EXPECT_EQ(component.FindById(422), nullptr);
  EXPECT_EQ(component.FindById(414), &composite);
  EXPECT_EQ(component.Count(), 1u);

  GDeviceFontList replacement(416);
  EXPECT_EQ(composite.ReplaceListById(416, &replacement), 1);
  // The list from ListOf had one description and the replacement has none, so 0 proves the
  // exchange.
  EXPECT_EQ(composite.FindListById(416)->DescriptionCount(), 0u);
  EXPECT_EQ(composite.ReplaceListById(999, &replacement), 0);
  GCountedPtr removed(composite.RemoveListById(418));
  ASSERT_TRUE(removed);
  EXPECT_EQ(Ids(composite), (std::vector<int32_t>{416, 422}));
  EXPECT_EQ(composite.RemoveListById(418), nullptr);
  composite.ClearLists();
  EXPECT_EQ(composite.ListCount(), 0u);
}

TEST(DeviceFontListComposites, MergeSharesReplacementsAndCopiesNewLists) {
  GDeviceFontListComposite model;
  model.InsertList(ListOf(414, "rom"));
  model.InsertList(ListOf(422, "old dimm"));
  GDeviceFontListComposite added;
  added.InsertList(ListOf(422, "new dimm"));
  added.InsertList(ListOf(420, "disk"));
  // List 422 is in both composites, so the object held by added takes its place; 420 is new, so a
  // copy goes to the front. That turns 414, 422 into 420, 414, 422. From here on, a change to list
  // 422 made through one composite shows in the other.
  model.Merge(added);
  EXPECT_EQ(Ids(model), (std::vector<int32_t>{420, 414, 422}));
  EXPECT_EQ(model.FindListById(422), added.FindListById(422));  // the same list
  EXPECT_NE(model.FindListById(420), added.FindListById(420));  // a copy
  EXPECT_TRUE(model.FindListById(420)->IsDeepEqual(added.FindListById(420)));

  GDeviceFontListComposite copies;
  copies.InsertCopies(added);
  EXPECT_NE(copies.FindListById(422), added.FindListById(422));
  EXPECT_TRUE(copies.IsDeepEqual(&added));
  GCountedPtr deep(added.DeepCopy());
  EXPECT_TRUE(deep->IsDeepEqual(&added));
  EXPECT_NE(static_cast<GDeviceFontListComposite*>(deep.Get())->FindListById(420), added.FindListById(420));
  // Copy construction shares the lists, unlike DeepCopy above, which duplicates them.
  GDeviceFontListComposite shared(added);
  EXPECT_EQ(shared.FindListById(420), added.FindListById(420));
}

TEST(DeviceFontListComposites, StoredForm) {
  GDeviceFontListComposite composite;
  auto* list = new GDeviceFontList(416);
  composite.InsertList(list);
  composite.ClearSerialNumbers();
  Bytes expected;
  expected.open(873).component(414, 0).i32(1);
  // Three levels nest: 873 holds 752, which holds a count of 1 and then the list 856. The list is
  // closed on its own line; the last two closes end the outer levels, innermost first.
  expected.open(752).component(0, 0).i32(1).u32(1);
  expected.open(856).component(416, 0).i32(3).u32(0).i32(0).ref(0).ref(0).close();
  expected.close().close();
  std::vector<uint8_t> bytes = golden::Save(&composite);
  EXPECT_EQ(bytes, expected.get());
  GCountedPtr back(golden::Load<GDeviceFontListComposite>(bytes, SettingsClassFilter()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&composite));
  ASSERT_NE(back.As<GDeviceFontListComposite>()->FindListById(416), nullptr);

  // Anything but font lists inside is refused.
  Bytes wrong;
  wrong.open(873).component(414, 0).i32(1).open(752).component(0, 0).i32(1).u32(1);
  wrong.open(776).component(0, 0).i32(1).i32(1).i32(1).str("x").close().close().close();
  EXPECT_EQ(golden::Load<GDeviceFontListComposite>(wrong.get()), nullptr);
}

}  // namespace
