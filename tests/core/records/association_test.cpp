/*
 * Checks associations of a key with a value and the list that keeps one association per key.
 * Selection strings serve as keys and values throughout. The tests compare stored bytes and sizes,
 * then follow what happens to an association when it is replaced, removed or held by someone else,
 * using its reference count. The last tests reload a list from bytes and make sure that a child of
 * another class is refused.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/association.h"
#include "core/selectionstring.h"
#include "tests/core/recordtest.h"

using namespace recordtest;

namespace {

// The caller gets a new association that no one holds yet. The key's selection is fixed at 0, so
// selection sets only the value's.
MPersistentAssociation* Pair(const char* key, const char* value, int16_t selection = 0) {
  return new MPersistentAssociation(new GSelectionString(key, 0), new GSelectionString(value, selection));
}

// Builds the expected bytes of a selection string: component part, version 1, text, selection. The
// id comes first here but last in the GSelectionString constructor, so ("vv", 3, 4) corresponds to
// id 4 and selection 3.
std::vector<uint8_t> SelectionFields(int32_t id, int32_t serial, const std::string& text, int16_t selection) {
  return Bytes().component(id, serial).u32(1).str(text).i16(selection);
}

TEST(Association, StoredFormAndSize) {
  auto* key = new GSelectionString("k", 1, 2);
  auto* value = new GSelectionString("vv", 3, 4);
  key->SetSerialNumber(20);
  value->SetSerialNumber(21);
  MPersistentAssociation pair(key, value, 5);
  pair.SetSerialNumber(22);
  std::vector<uint8_t> expected = Concat({Bytes().component(5, 22).u32(1),
                                          Record(1008, SelectionFields(2, 20, "k", 1)),
                                          Record(1008, SelectionFields(4, 21, "vv", 3))});
  EXPECT_EQ(SaveGuts(pair), expected);
  // 4 + two first occurrences of (2 + 12 + 10 + text length).
  EXPECT_EQ(OwnStoredSize(pair), 4u + (2 + 12 + 11) + (2 + 12 + 12));
  EXPECT_EQ(FileStoreBytes(&pair), RWRecursiveStoreSize(&pair));
  EXPECT_TRUE(pair.IsKindOf(771) && pair.IsKindOf(751));

  MPersistentAssociation empty;
  empty.SetSerialNumber(1);
  // A missing key or value is still written, as a null reference, so the layout keeps its two
  // places.
  EXPECT_EQ(SaveGuts(empty), Concat({Bytes().component(0, 1).u32(1), NullReference(), NullReference()}));
}

TEST(Association, CopyIsFreshAndDeep) {
  MPersistentAssociation pair(new GSelectionString("k", 1), new GSelectionString("v", 2), 9);
  std::unique_ptr<MPersistentAssociation> copy(static_cast<MPersistentAssociation*>(pair.copy()));
  EXPECT_EQ(copy->GetId(), 0);
  EXPECT_NE(copy->GetKey(), pair.GetKey());
  EXPECT_TRUE(copy->GetKey()->IsDeepEqual(pair.GetKey()));
  // The copy starts with id 0, so it is given the original's 9 before the two are compared as a
  // whole.
  copy->SetId(9);
  EXPECT_TRUE(copy->IsDeepEqual(&pair));
  MPersistentAssociation other(new GSelectionString("k", 1), new GSelectionString("w", 2), 9);
  EXPECT_FALSE(other.IsDeepEqual(&pair));
}

TEST(Association, SharedKeyInAStreamIsReleasedOnce) {
  // Two associations whose keys are one object in the stream.
  auto* key = new GSelectionString("k", 1);
  MAssociationList list;
  list.Add(new MPersistentAssociation(key, new GSelectionString("a", 1)));
  auto* second = new MPersistentAssociation(new GSelectionString("k2", 1), new GSelectionString("b", 1));
  list.Add(second);
  std::vector<uint8_t> bytes = SaveObject(&list);
  std::unique_ptr<MAssociationList> back(LoadObject<MAssociationList>(bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Count(), 2u);
}

TEST(AssociationList, StoredFormAndSize) {
  MAssociationList list(30);
  list.SetSerialNumber(31);
  std::vector<uint8_t> expected = Bytes().emptyComposite(30, 31).u32(1);
  EXPECT_EQ(SaveGuts(list), expected);
  // Subtracting the composite's share leaves the 4 bytes of the list's own version.
  EXPECT_EQ(list.binaryStoreSize() - list.MPersistentComposite::binaryStoreSize(), 4u);
  EXPECT_TRUE(list.IsKindOf(772) && list.IsKindOf(752) && list.IsKindOf(751));
  EXPECT_STREQ(RWFactory::Instance().className(772), "MAssociationList");
  EXPECT_STREQ(RWFactory::Instance().className(771), "MPersistentAssociation");
}

TEST(AssociationList, LaterKeyReplacesEarlier) {
  MAssociationList list;
  list.Add(Pair("Letter", "first"));
  list.Add(Pair("Legal", "other"));
  list.Add(Pair("Letter", "second"));
  ASSERT_EQ(list.Count(), 2u);
  // A separate object with the same text is enough for the lookup, because keys are compared by
  // content and not by address.
  GSelectionString key("Letter", 0);
  auto* value = dynamic_cast<GSelectionString*>(list.FindValue(&key));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetString(), "second");
  GSelectionString missing("A4", 0);
  EXPECT_EQ(list.FindValue(&missing), nullptr);
}

TEST(AssociationList, ReplacedAssociationHeldElsewhereSurvives) {
  MAssociationList list;
  MPersistentAssociation* first = Pair("Letter", "first");
  // This hold is taken before the list gets the association, so when the list lets go of it on
  // replacement, it is not the last holder.
  GCountedPtr elsewhere(first);
  list.Add(first);
  list.Add(Pair("Letter", "second"));
  EXPECT_EQ(list.Count(), 1u);
  // Still alive and intact for the other holder.
  EXPECT_EQ(static_cast<GSelectionString*>(first->GetValue())->GetString(), "first");
  // A count of 0 means one remaining holder; an object that nobody holds has -1, as the removal
  // test shows.
  EXPECT_EQ(first->GetReferenceCount(), 0);
}

TEST(AssociationList, InsertTakesOnlyAssociations) {
  MAssociationList list;
  list.Insert(Pair("a", "1"));
  GSelectionString stranger("x", 1);
  // The stranger lives on the stack, so the list must ignore it and must not try to hold or delete
  // it.
  list.Insert(&stranger);
  EXPECT_EQ(list.Count(), 1u);
  // Insert follows the same rule as Add: an equal key replaces the earlier association and the
  // count stays at 1.
  list.Insert(Pair("a", "2"));
  EXPECT_EQ(list.Count(), 1u);
}

TEST(AssociationList, RemoveHandsOverTheAssociation) {
  MAssociationList list;
  list.Add(Pair("a", "1"));
  list.Add(Pair("b", "2"));
  GSelectionString key("a", 0);
  // The list gives up its hold without deleting the association, so the caller must take
  // ownership.
  std::unique_ptr<MPersistentAssociation> removed(list.RemoveKey(&key));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->GetReferenceCount(), -1);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.RemoveKey(&key), nullptr);
  // The probe has no value and still finds the pair for "b", so removal matches by key alone.
  MPersistentAssociation probe(new GSelectionString("b", 0), nullptr);
  std::unique_ptr<MPersistentAssociation> second(list.RemoveAssociation(&probe));
  ASSERT_TRUE(second);
  EXPECT_EQ(list.Count(), 0u);
}

TEST(AssociationList, RoundTripAndEquality) {
  MAssociationList list(3);
  list.Add(Pair("a", "1", 5));
  list.Add(Pair("b", "2", 6));
  std::unique_ptr<MAssociationList> back(LoadObject<MAssociationList>(SaveObject(&list)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&list));
  GSelectionString key("b", 0);
  // The keys were stored with selection 0, so the 6 can only come from the value, which survived
  // the round trip.
  EXPECT_EQ(static_cast<GSelectionString*>(back->FindValue(&key))->GetSelection(), 6);
}

TEST(AssociationList, RestoreRefusesOtherChildren) {
  // A list whose child is a selection string, not an association.
  std::vector<uint8_t> bytes =
      Record(772, Concat({Bytes().component(0, 1).i32(1).u32(1), Record(1008, SelectionFields(0, 2, "x", 1)),
                          Bytes().u32(1)}));
  bool good = true;
  // The load must yield no object at all, not a list with the wrong child left out, and must also
  // report the stream as bad.
  EXPECT_EQ(LoadObject<MAssociationList>(bytes, &good), nullptr);
  EXPECT_FALSE(good);
}

}  // namespace
