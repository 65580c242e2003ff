// Angles and text escapements: normalising, the advances at right and other
// angles (signed running sums), the axis setters and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fonts/textescapements.h"
#include "platform/classlib/rwfile.h"
#include "tests/settings/goldenbytes.h"

namespace {

using Values = std::vector<int16_t>;

std::unique_ptr<GShortArray> Array(const Values& values) {
  return std::make_unique<GShortArray>(values.data(), static_cast<uint32_t>(values.size()));
}

Values Axis(const GTextEscapements& e, bool x) {
  if (!(x ? e.HasX() : e.HasY())) return {};
  Values values;
  for (uint32_t i = 0; i < e.Count(); ++i) values.push_back(x ? e.X(i) : e.Y(i));
  return values;
}

TEST(Angle, NormalisesIntoOneTurn) {
  struct Case {
    double in;
    double out;
  };
  for (Case c : {Case{725, 5}, Case{-10, 350}, Case{-730, 350}, Case{360, 0}, Case{0, 0}, Case{359.5, 359.5},
                 Case{-360, 0}, Case{720, 0}, Case{1e30, 0}}) {
    if (c.in == 1e30) c.out = std::fmod(static_cast<double>(static_cast<GReal>(c.in)), 360.0);
    EXPECT_NEAR(static_cast<double>(GAngle(static_cast<GReal>(c.in)).Degrees()), c.out, 1e-3) << c.in;
  }
  GAngle negativeZero(static_cast<GReal>(-0.0));
  EXPECT_TRUE(std::signbit(static_cast<double>(negativeZero.Degrees())));
  EXPECT_EQ(negativeZero.Degrees(), 0);
}

TEST(Angle, NonFiniteAndHugeValuesEndInRange) {
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), -1e38, 3e38, -1e-9}) {
    double d = static_cast<double>(GAngle(static_cast<GReal>(v)).Degrees());
    EXPECT_TRUE(d >= 0 && d < 360) << v << " -> " << d;
  }
}

TEST(Angle, SineAndCosine) {
  GAngle a(static_cast<GReal>(90));
  EXPECT_NEAR(static_cast<double>(a.Sin()), 1.0, 1e-6);
  EXPECT_NEAR(static_cast<double>(a.Cos()), 0.0, 1e-6);
}

// Escapements per angle, written out from the placement rule: position i is
// the integer part of (sum x cos + 0.5) and of -(sin x sum + 0.5), each delta
// the difference of two positions.
TEST(Escapements, AdvancesTurnedByTheAngle) {
  struct Case {
    double angle;
    Values advances;
    Values x;  // empty: absent axis
    Values y;
  };
  const Case cases[] = {
      {0, {10, 20, -5}, {10, 20, -5}, {}},
      {90, {10, 20}, {}, {-10, -20}},
      {180, {10, 20, -5}, {-10, -20, 5}, {}},
      {270, {10, 20}, {}, {10, 20}},
      {-90, {7}, {}, {7}},  // normalised to 270
      {45, {10, 10, 10}, {7, 7, 7}, {-7, -7, -7}},
      {30, {10, 10, 10, -5}, {9, 8, 9, -4}, {-5, -5, -5, 2}},
      // Negative spacing from the first character on: the running sum is signed.
      {30, {-10, -10}, {-8, -8}, {4, 5}},
      {30, {-32768, -32768}, {-28377, -28378}, {16383, 16384}},
  };
  for (const Case& c : cases) {
    GTextEscapements e(GAngle(static_cast<GReal>(c.angle)), Array(c.advances));
    SCOPED_TRACE(c.angle);
    EXPECT_EQ(e.Count(), c.advances.size());
    EXPECT_EQ(Axis(e, true), c.x);
    EXPECT_EQ(Axis(e, false), c.y);
  }
}

TEST(Escapements, ReadsAndWritesStayWithinTheCount) {
  GTextEscapements e(nullptr, nullptr, 3);
  EXPECT_EQ(e.XAdvances(), nullptr);
  EXPECT_EQ(e.X(1), 0);
  EXPECT_EQ(e.Y(1000), 0);
  e.SetY(2, 0);
  EXPECT_FALSE(e.HasY());
  e.SetY(2, 5);
  ASSERT_TRUE(e.HasY());
  EXPECT_EQ(Axis(e, false), (Values{0, 0, 5}));
  e.SetY(3, 9);  // past the count: ignored
  EXPECT_EQ(e.Y(3), 0);
  EXPECT_EQ(Axis(e, false), (Values{0, 0, 5}));

  // An array shorter than the count is padded, so its data covers the count.
  GTextEscapements shortX(Array({1}), nullptr, 3);
  EXPECT_EQ(Axis(shortX, true), (Values{1, 0, 0}));
}

// A run of n advances is served from the array itself only when both the
// count and the array cover it; otherwise the caller reads value by value.
TEST(Escapements, RunsAreServedWholeOnlyWhenCovered) {
  GTextEscapements e(Array({1, 2, 3}), nullptr, 3);
  ASSERT_NE(e.XRun(3), nullptr);
  EXPECT_EQ((Values{e.XRun(3)[0], e.XRun(3)[1], e.XRun(3)[2]}), (Values{1, 2, 3}));
  EXPECT_EQ(e.XRun(2), e.XRun(3));
  EXPECT_EQ(e.XRun(4), nullptr);  // past the count
  EXPECT_EQ(e.YRun(1), nullptr);  // absent axis
  GTextEscapements fewer(Array({1, 2, 3}), nullptr, 2);
  EXPECT_EQ(fewer.XRun(3), nullptr);  // the array holds more than the count
  EXPECT_EQ(fewer.X(2), 0);
}

TEST(Escapements, SharedArraysAreCopiedOnTheirFirstWrite) {
  Values callers{1, 2, 3};
  auto shared = std::make_unique<GShortArray>(GShortArray::Sharing(callers.data(), 3));
  GTextEscapements e(std::move(shared), nullptr, 3);
  e.SetX(0, 9);
  EXPECT_EQ(callers[0], 1);
  EXPECT_EQ(e.X(0), 9);
}

TEST(Escapements, CopyAndEquality) {
  GTextEscapements a(Array({1, 2}), Array({3, 4}), 2);
  GTextEscapements b(a);
  EXPECT_TRUE(a.IsDeepEqual(&b));
  b.SetY(1, 5);
  EXPECT_FALSE(a.IsDeepEqual(&b));
  GTextEscapements noY(Array({1, 2}), nullptr, 2);
  GTextEscapements zeroY(Array({1, 2}), Array({0, 0}), 2);
  EXPECT_FALSE(noY.IsDeepEqual(&zeroY));
}

TEST(Escapements, StoredForm) {
  GCountedPtr hold(new GTextEscapements(nullptr, Array({-2, 7}), 2));
  hold->SetId(4);
  hold->SetSerialNumber(9);
  golden::Bytes expected;
  expected.open(803).component(4, 9).i32(1).u16(2).i32(0).i32(1).i16(-2).i16(7).close();
  std::vector<uint8_t> bytes = golden::Save(hold.Get());
  EXPECT_EQ(bytes, expected.get());
  EXPECT_EQ(hold->binaryStoreSize(), 12u + 10 + 4 + 4);

  GCountedPtr back(golden::Load<GTextEscapements>(bytes));
  ASSERT_TRUE(back);
  auto* e = back.As<GTextEscapements>();
  EXPECT_FALSE(e->HasX());
  EXPECT_EQ(Axis(*e, false), (Values{-2, 7}));
  EXPECT_TRUE(e->IsDeepEqual(hold.Get()));

  // Both axes, shared and owned, in the file store's kind as well.
  const int16_t callers[] = {300, -1, 0};
  auto shared = std::make_unique<GShortArray>(GShortArray::Sharing(callers, 3));
  GCountedPtr both(new GTextEscapements(std::move(shared), Array({1, 2, 3}), 3));
  both->SetId(4);
  both->SetSerialNumber(9);
  golden::Bytes fields;
  fields.component(4, 9).i32(1).u16(3).i32(1).i16(300).i16(-1).i16(0).i32(1).i16(1).i16(2).i16(3);
  golden::Bytes binary;
  binary.open(803).append(fields.get()).close();
  EXPECT_EQ(golden::Save(both.Get()), binary.get());
  RWVectorSink sink;
  RWFileStoreOStream file(sink);
  RWWriteObject(file, both.Get());
  golden::Bytes stored;
  stored.u32(0x8888).u16(803).append(fields.get());
  EXPECT_EQ(sink.Bytes(), stored.get());

  // A count that the bytes cannot hold fails the read without allocating it.
  golden::Bytes lying;
  lying.open(803).component(4, 9).i32(1).u16(60000).i32(1).i16(1).close();
  EXPECT_EQ(golden::Load<GTextEscapements>(lying.get()), nullptr);
}

}  // namespace
