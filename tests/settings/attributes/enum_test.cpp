/*
 * Checks enumeration attributes, which hold a set of distinct options of one class and point at
 * one of them as the current one. The tests follow that pointer through insertion, removal,
 * replacement, clearing and copying, since it must refer to an option in the list or be null. The
 * stored-form tests then check that the pointer is written as a reference to an option already in
 * the stream, and that a reader refuses a current object from outside the list.
 */
#include <gtest/gtest.h>

#include "settings/enumattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/pipeline/recorder.h"
#include "tests/settings/goldenbytes.h"

namespace enum_test {

namespace {

using golden::Bytes;

// Answers -999 for null or another class, so an enumeration without a current option gives a clear
// mismatch rather than a crash.
int16_t ValueOf(const MPersistentComponent* node) {
  auto* value = dynamic_cast<const GValueAttribute*>(node);
  return value != nullptr ? value->GetValue() : -999;
}

// Gives the options the id 0 throughout, so they differ by value alone and an id search for 0 hits
// the first one. The result has no holder yet; callers wrap it in a GCountedPtr.
GEnumAttribute* Options(std::initializer_list<int16_t> values, int32_t id = 205) {
  auto* enumeration = new GEnumAttribute(id);
  for (int16_t v : values) enumeration->Insert(new GValueAttribute(v, 0));
  return enumeration;
}

// The first option fixes the option class at 763, so the string is turned away, and the second 90
// is turned away as a duplicate. The count stays 2, and the first option inserted is current
// without any call to SetCurrent.
TEST(Enumeration, OptionsShareOneClassAndAreDistinct) {
  GCountedPtr held(Options({0, 90}));
  auto* enumeration = held.As<GEnumAttribute>();
  EXPECT_EQ(enumeration->GetOptionClass(), 763);
  enumeration->Insert(new GStringAttribute("a", 0));
  enumeration->Insert(new GValueAttribute(90, 0));
  EXPECT_EQ(enumeration->Count(), 2u);
  EXPECT_EQ(ValueOf(enumeration->GetCurrent()), 0);
  EXPECT_EQ(enumeration->GetClassId(), 764);
}

// Starts with 1, 2, 3 and makes 2 current. Removing 2 leaves 1, 3 with 1 current; RemoveById(0)
// takes the first option, 1, and leaves 3 current; RemoveByClassId takes 3 and the pointer becomes
// null. Each way of removing has to update the pointer, or it would dangle once the caller deletes
// the option.
TEST(Enumeration, RemovingTheCurrentOptionMakesTheFirstCurrent) {
  GCountedPtr held(Options({1, 2, 3}));
  auto* enumeration = held.As<GEnumAttribute>();
  ASSERT_TRUE(enumeration->SetCurrent(enumeration->At(1)));
  delete enumeration->Remove(enumeration->At(1));
  EXPECT_EQ(ValueOf(enumeration->GetCurrent()), 1);
  delete enumeration->RemoveById(0);
  EXPECT_EQ(ValueOf(enumeration->GetCurrent()), 3);
  delete enumeration->RemoveByClassId(763);
  EXPECT_EQ(enumeration->GetCurrent(), nullptr);
  EXPECT_EQ(enumeration->Count(), 0u);
}

// Replacing puts a new object in place 1, so the current pointer must move to it instead of
// keeping the old one. Clear must reset the pointer together with the list.
TEST(Enumeration, ReplacingTheCurrentOptionKeepsItCurrent) {
  GCountedPtr held(Options({1, 2}));
  auto* enumeration = held.As<GEnumAttribute>();
  enumeration->SetCurrent(enumeration->At(1));
  GValueAttribute replacement(5, 0);
  EXPECT_EQ(enumeration->Replace(enumeration->At(1), &replacement), 1);
  EXPECT_EQ(enumeration->GetCurrent(), enumeration->At(1));
  EXPECT_EQ(ValueOf(enumeration->GetCurrent()), 5);
  enumeration->Clear();
  EXPECT_EQ(enumeration->GetCurrent(), nullptr);
}

// Membership goes by identity, not content: the stranger equals the second option in value and id
// and is still refused. A refused call leaves the current option as it was.
TEST(Enumeration, SetCurrentTakesOnlyItsOwnOptions) {
  GCountedPtr held(Options({1, 2}));
  GValueAttribute stranger(2, 0);
  EXPECT_FALSE(held.As<GEnumAttribute>()->SetCurrent(&stranger));
  EXPECT_EQ(ValueOf(held.As<GEnumAttribute>()->GetCurrent()), 1);
}

// copy() is shallow: both enumerations point at the same option objects, so the third option is
// current in each. DeepCopy differs on both counts.
TEST(Enumeration, CopySharesOptionsAndCurrent) {
  GCountedPtr held(Options({1, 2, 3}));
  auto* enumeration = held.As<GEnumAttribute>();
  enumeration->SetCurrent(enumeration->At(2));
  GCountedPtr copy(static_cast<MPersistentComponent*>(enumeration->copy()));
  auto* shared = copy.As<GEnumAttribute>();
  EXPECT_EQ(shared->At(0), enumeration->At(0));
  EXPECT_EQ(shared->GetCurrent(), enumeration->GetCurrent());
  EXPECT_TRUE(shared->isEqual(enumeration));
}

// The deep copy rebuilds the options through Insert, so its first option is
// current: an enumeration's current option is not a setting that any reader
// takes (selections live in value attributes), and the compact codec rebuilds
// enumerations the same way.
TEST(Enumeration, DeepCopyMakesItsFirstOptionCurrent) {
  GCountedPtr held(Options({1, 2, 3}));
  auto* enumeration = held.As<GEnumAttribute>();
  enumeration->SetCurrent(enumeration->At(2));
  // Set to 0 so that the 1 expected below proves that the deep copy starts out pending and does
  // not take over the state.
  enumeration->SetState(0);
  GCountedPtr copy(enumeration->DeepCopy());
  auto* deep = copy.As<GEnumAttribute>();
  EXPECT_EQ(deep->Count(), 3u);
  EXPECT_EQ(deep->GetCurrent(), deep->At(0));
  EXPECT_NE(deep->At(0), enumeration->At(0));
  EXPECT_EQ(deep->GetState(), 1);
  EXPECT_EQ(deep->GetOptionClass(), 763);
}

// One visit covers the enumeration, so the log has a single entry and no values. Afterwards its
// state is 0.
TEST(Enumeration, AcceptVisitsTheEnumerationNotItsOptions) {
  recorder::Recorder peripheral;
  GCountedPtr held(Options({1, 2}, 205));
  auto* enumeration = held.As<GEnumAttribute>();
  EXPECT_EQ(enumeration->Accept(peripheral), 0);
  EXPECT_EQ(enumeration->GetState(), 0);
  EXPECT_EQ(peripheral.GetLog(), recorder::Log{"r.SetEnumAttribute:205"});
}

// The count stays 2 although the other enumeration holds one option. Replacing the options during
// a merge is therefore the work of the enclosing group, not of this call.
TEST(Enumeration, AssignFromKeepsTheOptions) {
  GCountedPtr held(Options({1, 2}));
  GCountedPtr other(Options({7}));
  held.As<GEnumAttribute>()->AssignFrom(other.As<GEnumAttribute>());
  EXPECT_EQ(held->Count(), 2u);
}

// The options come first, so the current one can be a reference. Objects count in stream order:
// the enumeration is 1, the option 0 is 2 and the option 90 is 3, hence ref(3). The serial numbers
// 20 to 22 differ from these on purpose of the check: a reference built from them would not match.
// The option class 763 closes the record.
TEST(EnumerationStoredForm, CurrentIsABackReference) {
  GCountedPtr held(Options({0, 90}));
  auto* enumeration = held.As<GEnumAttribute>();
  enumeration->SetSerialNumber(20);
  enumeration->At(0)->SetSerialNumber(21);
  enumeration->At(1)->SetSerialNumber(22);
  enumeration->SetCurrent(enumeration->At(1));
  std::vector<uint8_t> expected = Bytes()
                                      .open(764)
                                      .attribute(205, 20, 1)
                                      .i32(1)
                                      .u32(2)
                                      .open(763)
                                      .attribute(0, 21, 1)
                                      .i32(1)
                                      .i16(0)
                                      .close()
                                      .open(763)
                                      .attribute(0, 22, 1)
                                      .i32(1)
                                      .i16(90)
                                      .close()
                                      .i32(1)
                                      .ref(3)
                                      .u16(763)
                                      .close();
  std::vector<uint8_t> bytes = golden::Save(enumeration);
  EXPECT_EQ(bytes, expected);
  GCountedPtr back(golden::Load<GEnumAttribute>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(enumeration));
  EXPECT_EQ(ValueOf(back.As<GEnumAttribute>()->GetCurrent()), 90);
}

TEST(EnumerationStoredForm, CurrentMustBeAnOption) {
  // The current option names a new object that is not one of the options.
  std::vector<uint8_t> stranger = Bytes()
                                      .open(764)
                                      .attribute(205, 20, 1)
                                      .i32(1)
                                      .u32(0)
                                      .i32(1)
                                      .open(763)
                                      .attribute(0, 21, 1)
                                      .i32(1)
                                      .i16(0)
                                      .close()
                                      .u16(763)
                                      .close();
  EXPECT_EQ(golden::Load<GEnumAttribute>(stranger), nullptr);
  // The reference is valid in the stream but leads to the enumeration itself, which is not one of
  // its options, so the load fails here too.
  std::vector<uint8_t> itself =
      Bytes().open(764).attribute(205, 20, 1).i32(1).u32(0).i32(1).ref(1).u16(763).close();
  EXPECT_EQ(golden::Load<GEnumAttribute>(itself), nullptr);
}

}  // namespace

}  // namespace enum_test
