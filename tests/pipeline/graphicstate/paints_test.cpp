/*
 * Tests colour paints and the pens and brushes that hold them. Equality runs downwards, from pen
 * or brush to paint to colour, so a change at the lowest level makes the holders unequal. Copying
 * differs by level: a paint clones its colour, while a pen shares its paint with its copies.
 * Accept visits the pen or brush first and its paint's colour after it, and a restored pen must
 * bring back the whole chain.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/colour.h"
#include "pipeline/graphicbundle.h"
#include "tests/pipeline/graphicfixtures.h"

namespace paints_test {

namespace {

// Returns a bare pointer with no owner yet; the pen, brush or counted pointer it is passed to
// takes charge of it.
GColorPaint* Paint(uint8_t r, uint8_t g, uint8_t b) { return new GColorPaint(new GRGBColor(r, g, b)); }

// The array does not carry its length, so callers pass the count to the pen separately and the two
// must agree.
std::unique_ptr<int16_t[]> Dashes(std::initializer_list<int16_t> values) {
  std::unique_ptr<int16_t[]> array(new int16_t[values.size()]);
  std::copy(values.begin(), values.end(), array.get());
  return array;
}

TEST(ColourPaint, EqualityIncludesTheColour) {
  struct Case {
    const char* name;
    GCountedPtr a, b;
    bool equal;
  };
  Case cases[] = {
      {"same colour", GCountedPtr(Paint(1, 2, 3)), GCountedPtr(Paint(1, 2, 3)), true},
      {"other colour", GCountedPtr(Paint(1, 2, 3)), GCountedPtr(Paint(1, 2, 4)), false},
      // A paint that gained a colour is not the paint without one.
      {"colour and none", GCountedPtr(Paint(1, 2, 3)), GCountedPtr(new GColorPaint(nullptr)), false},
      {"none and none", GCountedPtr(new GColorPaint(nullptr)), GCountedPtr(new GColorPaint(nullptr)), true},
  };
  for (const Case& c : cases) {
    // Asked both ways, so that the missing colour is met once on the object asked and once on its
    // argument.
    EXPECT_EQ(c.a->isEqual(c.b.Get()), c.equal) << c.name;
    EXPECT_EQ(c.b->isEqual(c.a.Get()), c.equal) << c.name;
  }
}

TEST(ColourPaint, CopyClonesTheColourAndSetColourReplacesIt) {
  GColorPaint paint(new GRGBColor(9, 8, 7));
  GCountedPtr copy(static_cast<MPersistentComponent*>(paint.copy()));
  auto* copied = copy.As<GColorPaint>();
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied->GetColor(), paint.GetColor());
  EXPECT_TRUE(copied->isEqual(&paint));
  // The copy has its own colour object, so replacing the source's colour must leave red at 9 in
  // the copy and make the two paints unequal.
  paint.SetColor(new GRGBColor(1, 1, 1));
  EXPECT_EQ(copied->GetColor()->GetRGB().GetRed(), 9);
  EXPECT_FALSE(copied->isEqual(&paint));
}

TEST(Pens, EqualityFollowsWidthPaintAndDashes) {
  struct Case {
    const char* name;
    GCountedPtr a, b;
    bool equal;
  };
  // The pairs vary width, id, paint, dashes or offset one at a time. A paint without a colour is
  // set against black (0, 0, 0), because a missing colour must not be taken for zero values. A
  // plain pen and a no-pen differ although both have id 160.
  Case cases[] = {
      {"pens of equal paints", GCountedPtr(new GPen(2, Paint(1, 1, 1), 160)),
       GCountedPtr(new GPen(2, Paint(1, 1, 1), 160)), true},
      {"pens of other widths", GCountedPtr(new GPen(2, nullptr, 160)), GCountedPtr(new GPen(3, nullptr, 160)),
       false},
      {"pens of other ids", GCountedPtr(new GPen(2, nullptr, 160)), GCountedPtr(new GPen(2, nullptr, 161)), false},
      {"pen with paint and without", GCountedPtr(new GPen(2, Paint(1, 1, 1), 160)),
       GCountedPtr(new GPen(2, nullptr, 160)), false},
      {"pen whose paint gained a colour", GCountedPtr(new GPen(2, new GColorPaint(nullptr), 160)),
       GCountedPtr(new GPen(2, Paint(0, 0, 0), 160)), false},
      {"pen and no pen", GCountedPtr(new GPen(1, nullptr, 160)), GCountedPtr(new GNoPen(160)), false},
      {"dashed pens", GCountedPtr(new GDashedPen(Dashes({4, 2}), 2, 1, nullptr, 1, 160)),
       GCountedPtr(new GDashedPen(Dashes({4, 2}), 2, 1, nullptr, 1, 160)), true},
      {"dashed pens of other dashes", GCountedPtr(new GDashedPen(Dashes({4, 2}), 2, 1, nullptr, 1, 160)),
       GCountedPtr(new GDashedPen(Dashes({4, 3}), 2, 1, nullptr, 1, 160)), false},
      {"dashed pens of other offsets", GCountedPtr(new GDashedPen(Dashes({4, 2}), 2, 1, nullptr, 1, 160)),
       GCountedPtr(new GDashedPen(Dashes({4, 2}), 2, 1, nullptr, 0, 160)), false},
      {"brushes of equal paints", GCountedPtr(new GBrush(Paint(5, 5, 5), 154)),
       GCountedPtr(new GBrush(Paint(5, 5, 5), 154)), true},
      {"brushes of other paints", GCountedPtr(new GBrush(Paint(5, 5, 5), 154)),
       GCountedPtr(new GBrush(Paint(5, 5, 6), 154)), false},
      {"no brushes", GCountedPtr(new GNoBrush(154)), GCountedPtr(new GNoBrush(154)), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->isEqual(c.b.Get()), c.equal) << c.name;
    EXPECT_EQ(c.b->isEqual(c.a.Get()), c.equal) << c.name;
  }
}

TEST(Pens, DashedPenOwnsItsDashes) {
  // A count of 5 without an array is brought down to 0, so nobody reading the dashes by count runs
  // through a null pointer.
  GCountedPtr none(gfx::WithSerial(new GDashedPen(nullptr, 5, 1, nullptr, 0, 0), 3));
  EXPECT_EQ(none.As<GDashedPen>()->GetDashCount(), 0);
  EXPECT_EQ(none.As<GDashedPen>()->GetDashes(), nullptr);
  golden::Bytes expected;
  // The stored record agrees: after the pen's width 1 and its empty paint reference come zeros for
  // the dash count and offset, and no dash values. A count kept at 5 would promise values that are
  // not there.
  gfx::GraphicAttribute(expected.open(203), 0, 3).i32(1).i16(1).ref(0).i32(1).i16(0).i32(0).close();
  EXPECT_EQ(golden::Save(none.Get()), expected.get());
  // A negative count also becomes 0, even though an array was supplied.
  GDashedPen negative(Dashes({1}), -3, 1, nullptr, 0, 0);
  EXPECT_EQ(negative.GetDashCount(), 0);

  auto* original = new GDashedPen(Dashes({7, 3, 1}), 3, 2, nullptr, 0, 0);
  GCountedPtr copy(static_cast<MPersistentComponent*>(original->copy()));
  // No counted pointer has taken the original, so it is deleted directly. The values read below
  // then have to come from an array of the copy's own.
  delete original;
  auto* dashed = copy.As<GDashedPen>();
  ASSERT_EQ(dashed->GetDashCount(), 3);
  EXPECT_EQ(dashed->GetDashes()[0], 7);
  EXPECT_EQ(dashed->GetDashes()[2], 1);
}

TEST(Pens, CopiesShareThePaint) {
  GCountedPtr pen(new GPen(1, Paint(1, 2, 3), 0));
  GCountedPtr copy(static_cast<MPersistentComponent*>(pen->copy()));
  // The same pointer is expected here, unlike the colour of a copied paint. A change made to the
  // shared paint is therefore seen by both pens.
  EXPECT_EQ(copy.As<GPen>()->GetPaint(), pen.As<GPen>()->GetPaint());
  // Once the first pen is gone, the copy's own reference must keep the paint alive; 152 is the
  // colour paint's class id.
  pen.Release();
  EXPECT_EQ(copy.As<GPen>()->GetPaint()->isA(), 152);
}

TEST(Paints, PensAndBrushesApplyTheirPaintThroughTheGenerator) {
  gfx::GraphicRecorder generator;
  GCountedPtr pen(new GPen(1, Paint(10, 20, 30), 160));
  GCountedPtr dashed(new GDashedPen(Dashes({1}), 1, 1, Paint(1, 2, 3), 0, 160));
  GCountedPtr noPen(new GNoPen(160));
  GCountedPtr brush(new GBrush(Paint(40, 50, 60), 154));
  GCountedPtr colourless(new GBrush(new GColorPaint(nullptr), 154));
  GCountedPtr noBrush(new GNoBrush(154));
  // The list holds addresses, so the loop works on the counted pointers themselves and makes no
  // further references.
  for (GCountedPtr* a : {&pen, &dashed, &noPen, &brush, &colourless, &noBrush}) a->As<GAttribute>()->Accept(generator);
  // Six attributes give ten entries. The four with a paint log two each, and a paint without a
  // colour still makes its call, with none. The no-pen and no-brush have no paint and log one
  // each.
  EXPECT_EQ(generator.log, (std::vector<std::string>{
                               "SetPen:160", "SetPenColor:10,20,30", "SetDashedPen:160", "SetPenColor:1,2,3",
                               "SetNoPen:160", "SetBrush:154", "SetBrushColor:40,50,60", "SetBrush:154",
                               "SetBrushColor:none", "SetNoBrush:154"}));
}

TEST(Paints, RestoredPenKeepsItsPaintAndColour) {
  GCountedPtr pen(new GPen(4, Paint(200, 100, 50), 160));
  GCountedPtr back(golden::Load<GPen>(golden::Save(pen.Get())));
  ASSERT_TRUE(back);
  // The pen hands out its paint as a more general type, so the cast also checks that the class of
  // the paint survived the load.
  GColorPaint* paint = dynamic_cast<GColorPaint*>(back.As<GPen>()->GetPaint());
  ASSERT_NE(paint, nullptr);
  // Green is 100 while red is 200 and blue 50, so channels restored in the wrong order would be
  // noticed.
  EXPECT_EQ(paint->GetColor()->GetRGB().GetGreen(), 100);
  EXPECT_TRUE(back->isEqual(pen.Get()));
}

}  // namespace

}  // namespace paints_test
