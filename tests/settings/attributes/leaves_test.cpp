/*
 * Tests the single attributes: 16-bit and 32-bit values, strings, display strings and ranges. A
 * table pairs a factory for each stored form with its expected bytes, and one loop saves, loads
 * and saves again. Further tests cover the text form, version and null-record failures, what a
 * visit sends to the peripheral, assignment, deep equality and the setters. The range tests at the
 * end hold the rule that the minimum never exceeds the maximum, the value lies between them and
 * the step is at least 1, including for a range read from a stream.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/pipeline/recorder.h"
#include "tests/settings/goldenbytes.h"

namespace leaves_test {

namespace {

using golden::Bytes;

// Holds a factory instead of an object, so building the table creates no attributes; the test that
// calls `make` owns the result.
struct StoredFormCase {
  const char* name;
  std::function<MPersistentComponent*()> make;
  std::vector<uint8_t> expected;
};

// Fixes the serial number, which is part of the stored bytes, and passes the object through so
// that it can be returned directly.
template <typename T>
T* WithSerial(T* object, int32_t serial) {
  object->SetSerialNumber(serial);
  return object;
}

// In each row the id, serial number and state precede the version, and the content follows. The
// value -2 is stored as the 16-bit pattern 0xFFFE, and a null text is stored like an empty one. A
// range stores minimum, maximum, step and value in that order.
std::vector<StoredFormCase> StoredForms() {
  return {
      {"value", [] { return WithSerial(new GValueAttribute(5, 291), 7); },
       Bytes().open(763).attribute(291, 7, 1).i32(1).i16(5).close()},
      {"negative value", [] { return WithSerial(new GValueAttribute(-2, 265), 9); },
       Bytes().open(763).attribute(265, 9, 1).i32(1).u16(0xFFFE).close()},
      {"value32", [] { return WithSerial(new GValue32Attribute(0x12345678, 1133), 3); },
       Bytes().open(789).attribute(1133, 3, 1).i32(1).u32(0x12345678).close()},
      {"string", [] { return WithSerial(new GStringAttribute("abc", 401), 4); },
       Bytes().open(776).attribute(401, 4, 1).i32(1).str("abc").close()},
      {"empty string", [] { return WithSerial(new GStringAttribute(static_cast<const char*>(nullptr), 370), 4); },
       Bytes().open(776).attribute(370, 4, 1).i32(1).str("").close()},
      // The module name comes before the text, the string id last.
      {"display string", [] { return WithSerial(new GDisplayString(14113, "Auto", "mod.dll"), 6); },
       Bytes().open(786).component(0, 6).i32(1).str("mod.dll").str("Auto").i16(14113).close()},
      {"display string attribute",
       [] {
         // The nested record carries a serial number of its own, so both have to be fixed for the
         // bytes to be predictable.
         auto* attribute = WithSerial(new GDisplayStringAttribute(927, 12, "Text", ""), 8);
         attribute->DisplayString().SetSerialNumber(5);
         return attribute;
       },
       Bytes()
           .open(787)
           .attribute(927, 8, 1)
           .i32(1)
           .open(786)
           .component(0, 5)
           .i32(1)
           .str("")
           .str("Text")
           .i16(12)
           .close()
           .close()},
      {"range", [] { return WithSerial(new GRangeAttribute(1, 999, 1, 5, 199), 2); },
       Bytes().open(762).attribute(199, 2, 1).i32(1).i16(1).i16(999).i16(1).i16(5).close()},
  };
}

// Saving the loaded object again catches what isEqual leaves out, such as a state or serial number
// that was not restored.
TEST(LeafStoredForms, MatchLayoutAndRoundTrip) {
  for (const StoredFormCase& c : StoredForms()) {
    SCOPED_TRACE(c.name);
    GCountedPtr object(c.make());
    std::vector<uint8_t> bytes = golden::Save(object.Get());
    EXPECT_EQ(bytes, c.expected);
    GCountedPtr back(golden::Load<MPersistentComponent>(bytes));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(object.Get()));
    EXPECT_EQ(back->GetSerialNumber(), object->GetSerialNumber());
    EXPECT_EQ(golden::Save(back.Get()), bytes);
  }
}

// The other stored forms carry state 1, which a fresh attribute has anyway. State 0 shows that the
// reader takes the state from the stream and does not keep the constructor's.
TEST(LeafStoredForms, StateIsStoredAndRestored) {
  GValueAttribute value(3, 291);
  value.SetState(0);
  value.SetSerialNumber(1);
  std::vector<uint8_t> bytes = golden::Save(&value);
  EXPECT_EQ(bytes, std::vector<uint8_t>(Bytes().open(763).attribute(291, 1, 0).i32(1).i16(3).close()));
  GCountedPtr back(golden::Load<GValueAttribute>(bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.As<GValueAttribute>()->GetState(), 0);
}

// The older DEVMODE blob form: the portable text kind, each number on its
// own line, the record's braces escaped.
TEST(LeafStoredForms, ValuesInThePortableTextKind) {
  // The fields run in the same order as in the binary form, written as decimal numbers: 0x12345678
  // appears as 305419896, and -2 keeps its sign instead of becoming 65534.
  struct Case {
    const char* name;
    MPersistentComponent* node;
    std::string text;
  } cases[] = {
      {"value", WithSerial(new GValueAttribute(5, 291), 7), ":763\n\\[1\n291\n7\n1\n1\n1\n5\n\\]"},
      {"negative value", WithSerial(new GValueAttribute(-2, 265), 9), ":763\n\\[1\n265\n9\n1\n1\n1\n-2\n\\]"},
      {"value32", WithSerial(new GValue32Attribute(0x12345678, 1133), 3),
       ":789\n\\[1\n1133\n3\n1\n1\n1\n305419896\n\\]"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes over the node from the table, so it is released at the end of this pass.
    GCountedPtr hold(c.node);
    RWVectorSink sink;
    RWpostream stream(sink);
    RWWriteObject(stream, c.node);
    ASSERT_FALSE(stream.fail());
    const std::vector<uint8_t> bytes = sink.Take();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text);
  }
}

// Calls restoreGuts directly on the content, so the bytes have no opening or closing of a record.
// The attribute part is read before the version is checked: the id already changes to 291, while
// the value keeps its constructed 42. Callers must look at fail() and not at the object to know
// whether the read worked.
TEST(LeafStoredForms, AnotherVersionKeepsTheConstructedValueAndFailsTheStream) {
  std::vector<uint8_t> bytes = Bytes().attribute(291, 7, 1).i32(2).i16(5);
  RWMemorySource source(bytes);
  RWbistream stream(source);
  GValueAttribute value(42, 0);
  value.restoreGuts(stream);
  EXPECT_TRUE(stream.fail());
  EXPECT_EQ(value.GetValue(), 42);
  EXPECT_EQ(value.GetId(), 291);
}

// A null reference in place of the nested record makes the whole load fail, so a loaded attribute
// can be relied on to have its display string.
TEST(LeafStoredForms, ADisplayStringAttributeNeedsItsRecord) {
  std::vector<uint8_t> bytes = Bytes().open(787).attribute(927, 8, 1).i32(1).ref(0).close();
  EXPECT_EQ(golden::Load<GDisplayStringAttribute>(bytes), nullptr);
}

// State 1 is what makes a group's Accept visit a child, so a new attribute is sent without a
// further call.
TEST(LeafAttributes, FreshAttributesArePending) {
  EXPECT_EQ(GValueAttribute(1, 2).GetState(), 1);
  EXPECT_EQ(GValue32Attribute(1, 2).GetState(), 1);
  EXPECT_EQ(GStringAttribute("x", 2).GetState(), 1);
  EXPECT_EQ(GDisplayStringAttribute().GetState(), 1);
  EXPECT_EQ(GRangeAttribute().GetState(), 1);
}

// Value, string and range each call the peripheral's operation for their kind. The 32-bit value
// and the display string answer 0 without a call, so 0 does not prove that the peripheral saw the
// attribute.
TEST(LeafAttributes, AcceptVisitsTheKindsOperation) {
  recorder::Recorder peripheral;
  GValueAttribute value(1, 291);
  GStringAttribute text("a", 401);
  GRangeAttribute range(0, 9, 1, 3, 199);
  GValue32Attribute wide(7, 1133);
  GDisplayStringAttribute display(927, 1, "a", "");
  EXPECT_EQ(value.Accept(peripheral), 0);
  EXPECT_EQ(text.Accept(peripheral), 0);
  EXPECT_EQ(range.Accept(peripheral), 0);
  // Neither of these reaches the peripheral.
  EXPECT_EQ(wide.Accept(peripheral), 0);
  EXPECT_EQ(display.Accept(peripheral), 0);
  EXPECT_EQ(peripheral.GetLog(),
            (recorder::Log{"r.SetValueAttribute:291", "r.SetStringAttribute:401", "r.SetRangeAttribute:199"}));
  // A value attribute's visit leaves its state as it was.
  EXPECT_EQ(value.GetState(), 1);
}

TEST(LeafAttributes, AcceptAnswersThePeripheralsCode) {
  recorder::Recorder peripheral;
  peripheral.Fail("SetValueAttribute:291", 77);
  GValueAttribute value(1, 291);
  EXPECT_EQ(value.Accept(peripheral), 77);
}

// Assignment takes the whole attribute part as well as the content: the id changes from 291 to
// 292, and the serial number and state come across too. This differs from DeepCopy, which gives a
// group a new serial number.
TEST(LeafAttributes, AssignFromMakesTheContentEqual) {
  GValueAttribute target(1, 291);
  GValueAttribute source(9, 292);
  source.SetState(0);
  target.AssignFrom(&source);
  EXPECT_EQ(target.GetValue(), 9);
  EXPECT_EQ(target.GetId(), 292);
  EXPECT_EQ(target.GetSerialNumber(), source.GetSerialNumber());
  EXPECT_EQ(target.GetState(), 0);
  EXPECT_TRUE(target.isEqual(&source));

  GStringAttribute text("old", 401);
  GStringAttribute other("new", 401);
  text.AssignFrom(&other);
  EXPECT_EQ(text.String(), "new");

  GRangeAttribute range(0, 10, 1, 3, 199);
  GRangeAttribute wider(-5, 50, 5, 20, 199);
  range.AssignFrom(&wider);
  EXPECT_TRUE(range.isEqual(&wider));
}

// The two are equal in id and value, so the assignment stops early and neither the serial number
// nor the state 0 is taken over. A caller that needs the source's state must set it itself.
TEST(LeafAttributes, AssignFromBetweenEqualAttributesChangesNothing) {
  GValueAttribute target(4, 291);
  GValueAttribute source(4, 291);
  source.SetState(0);
  int32_t serial = target.GetSerialNumber();
  target.AssignFrom(&source);
  EXPECT_EQ(target.GetSerialNumber(), serial);
  EXPECT_EQ(target.GetState(), 1);
}

// The id becomes 401, but the value 4 stays because a string has no value to give. Both sides
// share just the attribute part.
TEST(LeafAttributes, AssignFromAnotherClassCopiesOnlyTheAttributePart) {
  GValueAttribute target(4, 291);
  GStringAttribute source("x", 401);
  target.AssignFrom(&source);
  EXPECT_EQ(target.GetId(), 401);
  EXPECT_EQ(target.GetValue(), 4);
}

// Each row checks IsDeepEqual together with Differs, which must be its exact opposite. Class
// counts as well as content: a 16-bit and a 32-bit value with the same number and id are not
// equal.
TEST(LeafAttributes, DeepEqualityComparesClassIdAndValue) {
  struct Case {
    const char* name;
    GCountedPtr a;
    GCountedPtr b;
    bool equal;
  };
  Case cases[] = {
      {"same one-letter text", GCountedPtr(new GStringAttribute("a", 5)), GCountedPtr(new GStringAttribute("a", 5)), true},
      {"text differs in case", GCountedPtr(new GStringAttribute("a", 5)), GCountedPtr(new GStringAttribute("A", 5)), false},
      {"ids differ", GCountedPtr(new GValueAttribute(1, 5)), GCountedPtr(new GValueAttribute(1, 6)), false},
      {"values differ", GCountedPtr(new GValueAttribute(1, 5)), GCountedPtr(new GValueAttribute(2, 5)), false},
      {"classes differ", GCountedPtr(new GValueAttribute(1, 5)), GCountedPtr(new GValue32Attribute(1, 5)), false},
      {"display modules differ", GCountedPtr(new GDisplayStringAttribute(5, 1, "t", "a")),
       GCountedPtr(new GDisplayStringAttribute(5, 1, "t", "b")), false},
      {"ranges equal", GCountedPtr(new GRangeAttribute(0, 9, 1, 4, 5)), GCountedPtr(new GRangeAttribute(0, 9, 1, 4, 5)),
       true},
      {"range steps differ", GCountedPtr(new GRangeAttribute(0, 9, 1, 4, 5)),
       GCountedPtr(new GRangeAttribute(0, 9, 2, 4, 5)), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a->IsDeepEqual(c.b.Get()), c.equal);
    EXPECT_EQ(c.a->Differs(c.b.Get()), !c.equal);
  }
}

// SetFlag reduces any nonzero argument to 1, so 5 is stored as 1, whereas SetValue stores -1
// unchanged and returns it. IsSet accepts nonzero values, negative ones included. A null text or
// module name reads back as an empty string.
TEST(LeafAttributes, ValueAndTextSetters) {
  GValueAttribute value(0, 1);
  value.SetFlag(5);
  EXPECT_EQ(value.GetValue(), 1);
  value.SetFlag(0);
  EXPECT_EQ(value.GetValue(), 0);
  EXPECT_EQ(value.SetValue(-1), -1);
  EXPECT_TRUE(value.IsSet());
  GStringAttribute text("x", 1);
  text.SetText(nullptr);
  EXPECT_EQ(text.String(), "");
  GDisplayString record(3, nullptr, nullptr);
  EXPECT_EQ(record.Text(), "");
  EXPECT_EQ(record.ResourceModule(), "");
}

// The arguments are minimum, maximum, step, value and id. With 10, 5, 0, 7 the minimum wins: the
// maximum rises to 10, the step becomes 1 and the value is pulled up to 10.
TEST(RangeAttribute, ConstructorAndSettersKeepTheInvariants) {
  GRangeAttribute odd(10, 5, 0, 7, 199);
  EXPECT_EQ(odd.GetMin(), 10);
  EXPECT_EQ(odd.GetMax(), 10);
  EXPECT_EQ(odd.GetStep(), 1);
  EXPECT_EQ(odd.GetValue(), 10);

  GRangeAttribute range(1, 9, 2, 5, 199);
  // SetValue clamps and returns what was really stored: 12 becomes 9 and -4 becomes 1. Contains
  // includes the upper bound.
  EXPECT_EQ(range.SetValue(3), 3);
  EXPECT_EQ(range.SetValue(12), 9);
  EXPECT_EQ(range.SetValue(-4), 1);
  EXPECT_TRUE(range.Contains(9));
  EXPECT_FALSE(range.Contains(10));

  // Moving a bound pulls the value back inside.
  range.SetValue(8);
  range.SetMax(6);
  EXPECT_EQ(range.GetMax(), 6);
  EXPECT_EQ(range.GetValue(), 6);
  // A bound cannot pass the other one: a minimum of 7 stops at the maximum 6, and further down a
  // maximum of 1 stops at the minimum 2, taking the value with it.
  range.SetMin(7);
  EXPECT_EQ(range.GetMin(), 6);
  EXPECT_EQ(range.GetValue(), 6);
  range.SetMin(2);
  range.SetMax(1);
  EXPECT_EQ(range.GetMax(), 2);
  EXPECT_EQ(range.GetValue(), 2);
  range.SetStep(0);
  EXPECT_EQ(range.GetStep(), 1);
}

// A step that would leave the range ends at the bound: 8 + 4 gives 10, not 12. The next steps
// count from there, 6 and 2, with no return to multiples of 4, and 2 - 4 ends at 0.
TEST(RangeAttribute, StepsStayInside) {
  GRangeAttribute range(0, 10, 4, 8, 199);
  EXPECT_EQ(range.Increment(), 10);
  EXPECT_EQ(range.Decrement(), 6);
  EXPECT_EQ(range.Decrement(), 2);
  EXPECT_EQ(range.Decrement(), 0);
  // 32767 + 32767 and -32768 - 32767 do not fit in 16 bits. The sum must be formed in a wider type
  // before clamping, or it would wrap round to the other end of the range.
  GRangeAttribute extreme(-32768, 32767, 32767, 32767, 1);
  EXPECT_EQ(extreme.Increment(), 32767);
  EXPECT_EQ(extreme.SetValue(-32768), -32768);
  EXPECT_EQ(extreme.Decrement(), -32768);
}

// Unlike a wrong version, inconsistent numbers do not fail the load; they are corrected by the
// constructor's rules. The stored 10, 5, 0, -7 becomes minimum 10, maximum 10, step 1 and value
// 10.
TEST(RangeAttribute, AStoredRangeIsBroughtIntoShape) {
  std::vector<uint8_t> bytes = Bytes().open(762).attribute(199, 2, 1).i32(1).i16(10).i16(5).i16(0).i16(-7).close();
  GCountedPtr back(golden::Load<GRangeAttribute>(bytes));
  ASSERT_TRUE(back);
  auto* range = back.As<GRangeAttribute>();
  EXPECT_EQ(range->GetMin(), 10);
  EXPECT_EQ(range->GetMax(), 10);
  EXPECT_EQ(range->GetStep(), 1);
  EXPECT_EQ(range->GetValue(), 10);
}

}  // namespace

}  // namespace leaves_test
