/*
 * Pins down the attributes of the graphic state: their stored bytes, defaults, equality, visitor
 * calls and the arithmetic of composing transforms. StoredCases pairs a factory for each object
 * with bytes written by hand, and two tests run over that table, one saving and reloading, the
 * other comparing the file store's two ways of writing. A separate table of damaged records must
 * fail to load. The composition tests first fix what Compose yields, then use Compose as the
 * yardstick for the in-place FollowBy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "pipeline/graphicbundle.h"
#include "tests/pipeline/graphicfixtures.h"
#include "tests/pipeline/roomcheck.h"

namespace attributes_test {

namespace {

using gfx::FloatBits;
using gfx::GraphicAttribute;
using gfx::WithSerial;
using golden::Bytes;

// A factory is kept instead of an object because the tests need a fresh instance for each pass,
// and one of them changes the state of what it gets.
struct StoredCase {
  const char* name;
  std::function<MPersistentComponent*()> make;
  std::vector<uint8_t> expected;
};

// Every stored form written by hand from the layouts: base part, the class's
// version, its fields.
std::vector<StoredCase> StoredCases() {
  // The serial given by WithSerial must match the one in the expected base part. Nested objects
  // get 8 and 9 where the outer one has 7, so serials written in the wrong place show up.
  std::vector<StoredCase> cases;
  {
    Bytes b;
    // The transform uses attribute() directly, with no GGraphicAttribute version, in line with its
    // failing the class test for 754 further down. Scales are stored as the bits of 32-bit floats.
    b.open(103).attribute(0, 7, 1).i32(1).i16(90).i16(100).i16(-50).u32(FloatBits(0.5f)).u32(FloatBits(2.0f)).close();
    cases.push_back({"transform",
                     [] {
                       return WithSerial(new GTransformAttribute(90, {100, -50}, {GReal(0.5f), GReal(2.0f)}), 7);
                     },
                     b});
  }
  {
    Bytes b;
    GraphicAttribute(b.open(102), 182, 7).i32(1).i32(1).close();
    cases.push_back({"fill mode", [] { return WithSerial(new GFillMode(1, 182), 7); }, b});
  }
  {
    Bytes b;
    // The base part is followed by the class version, the 16-bit operation and then the 32-bit
    // kind.
    GraphicAttribute(b.open(401), 183, 7).i32(1).u16(0xAACC).i32(1).close();
    cases.push_back({"raster operation", [] { return WithSerial(new GRasterOperation(0xAACC, 1, 183), 7); }, b});
  }
  {
    Bytes b;
    GraphicAttribute(b.open(301), 166, 7).i32(1).i32(2).close();
    cases.push_back({"cap", [] { return WithSerial(new GCap(2, 166), 7); }, b});
  }
  {
    Bytes b;
    GraphicAttribute(b.open(351), 172, 7).i32(1).i32(1).close();
    cases.push_back({"joint", [] { return WithSerial(new GJoint(1, 172), 7); }, b});
  }
  {
    // GAttribute part, GGraphicAttribute version, GJoint version and style,
    // GMiterJoint version and limit.
    Bytes b;
    // The style is 0 although the constructor is given only a limit and an id; a miter joint sets
    // it itself.
    GraphicAttribute(b.open(352), 172, 7).i32(1).i32(0).i32(1).u32(FloatBits(4.0f)).close();
    cases.push_back({"miter joint", [] { return WithSerial(new GMiterJoint(GReal(4.0f), 172), 7); }, b});
  }
  {
    // Width, then the null paint reference.
    Bytes b;
    GraphicAttribute(b.open(201), 160, 7).i32(1).i16(3).ref(0).close();
    cases.push_back({"pen without paint", [] { return WithSerial(new GPen(3, nullptr, 160), 7); }, b});
  }
  {
    Bytes b;
    // The pen is left open here because its paint is written in place, where the pen without paint
    // has ref(0). The colour nests in the paint in the same way, so the two closes at the end
    // finish the paint first and then the pen.
    GraphicAttribute(b.open(201), 160, 7).i32(1).i16(3);
    b.open(152).component(0, 8).i32(1).i32(1);                     // colour paint: GPaint, own version
    // The fourth colour byte is 255 although the constructor receives just three components.
    b.open(53).component(0, 9).u32(1).u32(1).u8(10).u8(20).u8(30).u8(255).close();  // its colour
    b.close().close();
    cases.push_back({"pen with colour paint",
                     [] {
                       auto* paint = WithSerial(new GColorPaint(WithSerial(new GRGBColor(10, 20, 30), 9)), 8);
                       return WithSerial(new GPen(3, paint, 160), 7);
                     },
                     b});
  }
  {
    Bytes b;
    // The width is 1, as the constructor taking an id sets it; the default constructor leaves 0.
    // The last value is the class's own version, after the complete GPen part.
    GraphicAttribute(b.open(202), 160, 7).i32(1).i16(1).ref(0).i32(1).close();
    cases.push_back({"no pen", [] { return WithSerial(new GNoPen(160), 7); }, b});
  }
  {
    // GPen part, then offset, count and the dash values.
    Bytes b;
    GraphicAttribute(b.open(203), 160, 7).i32(1).i16(2).ref(0).i32(1).i16(5).i32(3).i16(10).i16(-4).i16(6).close();
    cases.push_back({"dashed pen",
                     [] {
                       // The pen takes over the array. Its constructor wants count, width, paint,
                       // offset and id, while the stored order is width, paint, offset, count and
                       // then the dashes, so the two lists must not be matched by position.
                       std::unique_ptr<int16_t[]> dashes(new int16_t[3]{10, -4, 6});
                       return WithSerial(new GDashedPen(std::move(dashes), 3, 2, nullptr, 5, 160), 7);
                     },
                     b});
  }
  {
    Bytes b;
    GraphicAttribute(b.open(251), 154, 7).i32(1).ref(0).close();
    cases.push_back({"brush", [] { return WithSerial(new GBrush(nullptr, 154), 7); }, b});
  }
  {
    Bytes b;
    GraphicAttribute(b.open(252), 154, 7).i32(1).ref(0).i32(1).close();
    cases.push_back({"no brush", [] { return WithSerial(new GNoBrush(154), 7); }, b});
  }
  {
    Bytes b;
    // A paint's base part holds an id and a serial but no third value as attributes have. The two
    // versions that follow are GPaint's and the class's own.
    b.open(152).component(4, 7).i32(1).i32(1).ref(0).close();
    cases.push_back({"colour paint without colour", [] {
                       auto* paint = WithSerial(new GColorPaint(nullptr), 7);
                       // The constructor takes no id, so it is set afterwards; 4 shows that the id
                       // reaches the stored form.
                       paint->SetId(4);
                       return paint;
                     },
                     b});
  }
  {
    // GClip part: version, region, fill rule.
    Bytes b;
    GraphicAttribute(b.open(503), 177, 7).i32(1).i32(1).i32(0).i32(1).close();
    cases.push_back({"clip to page", [] { return WithSerial(new GClipToPage(177), 7); }, b});
  }
  {
    Bytes b;
    // Region comes before fill rule in the stored form, but the constructor takes the fill rule
    // first. The arguments 1, 0 are therefore stored as 0, 1, and this row would catch the two
    // being swapped.
    GraphicAttribute(b.open(502), 177, 7).i32(1).i32(0).i32(1).i32(1).ref(0).close();
    cases.push_back({"clip to path without path",
                     [] { return WithSerial(new GClipToPath(nullptr, 1, 0, 177), 7); }, b});
  }
  {
    Bytes b;
    // The rectangle count is an unsigned 32-bit value after the class version, and each rectangle
    // follows as four 16-bit edges. The single-rectangle clip below has no count.
    GraphicAttribute(b.open(501), 177, 7).i32(1).i32(1).i32(0).i32(1).u32(2);
    b.i16(10).i16(10).i16(20).i16(20).i16(-5).i16(30).i16(0).i16(40).close();
    cases.push_back({"clip to rectangles",
                     [] {
                       std::vector<GRect> rects{{10, 10, 20, 20}, {-5, 30, 0, 40}};
                       return WithSerial(new GClipToRectangle(rects, 0, 1, 177), 7);
                     },
                     b});
  }
  {
    Bytes b;
    GraphicAttribute(b.open(504), 177, 7).i32(1).i32(2).i32(2).i32(1).i16(1).i16(2).i16(3).i16(4).close();
    cases.push_back({"clip to single rectangle",
                     [] { return WithSerial(new GClipToSingleRectangle({1, 2, 3, 4}, 2, 2, 177), 7); }, b});
  }
  {
    // GAttributeComposite part (count and children), GState version, own
    // version.
    Bytes b;
    b.open(101).attribute(244, 7, 1).i32(1).u32(1);
    // The cap is made with id 0 but stored with 166: SetCap gives the attribute the id of its
    // slot. The child lies between the count and the two closing versions, so the bundle's own
    // version comes last.
    GraphicAttribute(b.open(301), 166, 8).i32(1).i32(0).close();
    b.i32(1).i32(1).close();
    cases.push_back({"graphic bundle",
                     [] {
                       auto* bundle = WithSerial(new GGraphicBundle, 7);
                       bundle->SetCap(WithSerial(new GCap(0, 0), 8));
                       return bundle;
                     },
                     b});
  }
  return cases;
}

TEST(GraphicStateStoredForms, MatchTheLayoutsAndReadBack) {
  for (const StoredCase& c : StoredCases()) {
    SCOPED_TRACE(c.name);
    GCountedPtr object(c.make());
    std::vector<uint8_t> bytes = golden::Save(object.Get());
    EXPECT_EQ(bytes, c.expected);
    GCountedPtr back(golden::Load<MPersistentComponent>(bytes));
    // The next lines dereference the result, so a failed load has to end the test here.
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(object.Get()));
    // The serial number is compared separately, so the check does not depend on whether isEqual
    // takes it into account.
    EXPECT_EQ(back->GetSerialNumber(), object->GetSerialNumber());
    // The file-store size agrees with what the virtual stream wrote.
    EXPECT_EQ(RWRecursiveStoreSize(object.Get()), gfx::FileStoreBytes(object.Get()));
  }
}

TEST(GraphicStateStoredForms, OtherVersionsAndShortDataFail) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each row spoils one thing in an otherwise plausible record. The huge counts ask for far more
  // than the bytes present: 0x40000000 dashes of two bytes would be 2 GiB, with one dash supplied.
  // In the last row the cap is a well-formed object, but of a class that a pen cannot hold as its
  // paint.
  Case cases[] = {
      {"raster operation of version 2", GraphicAttribute(Bytes().open(401), 183, 1).i32(2).u16(1).i32(0).close()},
      {"transform cut short", Bytes().open(103).attribute(0, 1, 1).i32(1).i16(90).close()},
      {"negative dash count",
       GraphicAttribute(Bytes().open(203), 160, 1).i32(1).i16(2).ref(0).i32(1).i16(0).i32(-1).close()},
      {"dash count beyond the data",
       GraphicAttribute(Bytes().open(203), 160, 1).i32(1).i16(2).ref(0).i32(1).i16(0).i32(0x40000000).i16(1).close()},
      {"rectangle count beyond the data",
       GraphicAttribute(Bytes().open(501), 177, 1).i32(1).i32(1).i32(0).i32(1).u32(0xFFFFFFFF).close()},
      {"pen whose paint is a cap",
       GraphicAttribute(GraphicAttribute(Bytes().open(201), 160, 1).i32(1).i16(1).open(301), 0, 2)
           .i32(1)
           .i32(1)
           .close()
           .close()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading as the common base class means the failure has to come from the record itself, not
    // from a mismatch with the requested type.
    EXPECT_EQ(golden::Load<MPersistentComponent>(c.bytes), nullptr);
  }
}

// The file store's form of every stored case (and of its attribute not yet
// applied), written into a sink's room, must be what the operators write one
// value at a time: whole, and cut off at every length, where both stop at the
// same value and fail.
TEST(GraphicStateStoredForms, FileStoreFormIsTheSameWithOrWithoutRoom) {
  for (const StoredCase& c : StoredCases()) {
    for (int32_t state : {1, 0}) {
      SCOPED_TRACE(std::string(c.name) + (state == 0 ? " applied" : ""));
      GCountedPtr object(c.make());
      // Cases that are not a GAttribute have no state to set and simply run twice in the same
      // form.
      if (auto* attribute = dynamic_cast<GAttribute*>(object.Get())) attribute->SetState(state);
      roomcheck::SameWithOrWithoutRoom(object.Get());
      // A fatal failure inside the helper returns only from the helper, so this check is what
      // stops the loop at the first bad case.
      ASSERT_FALSE(HasFailure());
    }
  }
}

TEST(GraphicAttributes, ClassTestsAndKinds) {
  GMiterJoint miter(GReal(2.0f), 0);
  for (RWClassID id : {352, 351, 754, 753, 751}) EXPECT_TRUE(miter.IsKindOf(static_cast<RWClassID>(id))) << id;
  // GetClassId reports the family, not the exact class: a miter joint is stored under 352 but
  // answers 351, and the same holds for pens, brushes and clips below. Use IsKindOf to tell the
  // exact class.
  EXPECT_EQ(miter.GetClassId(), 351);
  GTransformAttribute transform;
  EXPECT_TRUE(transform.IsKindOf(103) && transform.IsKindOf(753) && transform.IsKindOf(751));
  EXPECT_FALSE(transform.IsKindOf(754));
  GDashedPen dashed;
  for (RWClassID id : {203, 201, 754, 753, 751}) EXPECT_TRUE(dashed.IsKindOf(static_cast<RWClassID>(id))) << id;
  EXPECT_EQ(dashed.GetClassId(), 201);
  EXPECT_EQ(GNoPen().GetClassId(), 201);
  EXPECT_EQ(GNoBrush().GetClassId(), 251);
  GColorPaint paint;
  EXPECT_TRUE(paint.IsKindOf(152) && paint.IsKindOf(151) && paint.IsKindOf(751));
  for (MPersistentComponent* clip : std::initializer_list<MPersistentComponent*>{
           new GClipToPage, new GClipToPath, new GClipToRectangle, new GClipToSingleRectangle}) {
    // The clips are created raw in the list, and this holder releases each one at the end of its
    // pass.
    GCountedPtr hold(clip);
    EXPECT_EQ(clip->GetClassId(), 756);
    for (RWClassID id : {756, 754, 753, 751}) EXPECT_TRUE(clip->IsKindOf(static_cast<RWClassID>(id)));
  }
}

TEST(GraphicAttributes, FactoryDefaults) {
  GTransformAttribute transform;
  EXPECT_EQ(transform.GetRotation(), 0);
  EXPECT_EQ(transform.GetOffset(), GTransformAttribute::Offset(0, 0));
  EXPECT_EQ(static_cast<float>(transform.GetScale().first), 1.0f);
  EXPECT_EQ(transform.GetState(), 1);
  EXPECT_EQ(GFillMode().GetMode(), 2);
  EXPECT_EQ(GRasterOperation().GetRop(), 0);
  EXPECT_EQ(GRasterOperation().GetKind(), 2);
  EXPECT_EQ(GCap().GetStyle(), 1);
  EXPECT_EQ(GJoint().GetStyle(), 3);
  EXPECT_EQ(GMiterJoint().GetStyle(), 0);
  EXPECT_EQ(GPen().GetWidth(), 1);
  // The two GNoPen constructors disagree on the width: 0 by default, 1 when an id is given. The
  // default dashed pen also has width 0, unlike the plain pen's 1.
  EXPECT_EQ(GNoPen().GetWidth(), 0);
  EXPECT_EQ(GNoPen(5).GetWidth(), 1);
  EXPECT_EQ(GDashedPen().GetWidth(), 0);
  EXPECT_EQ(GClipToPage().GetId(), 177);
  EXPECT_EQ(GClipToPage().GetRegion(), 1);
  EXPECT_EQ(GClipToPage().GetFillRule(), 0);
  // The rectangle list starts with region 2 and fill rule 2, where the page clip starts with 1 and
  // 0, so the defaults are not shared by all clips.
  EXPECT_EQ(GClipToRectangle().GetRegion(), 2);
  EXPECT_EQ(GClipToRectangle().GetFillRule(), 2);
}

TEST(GraphicAttributes, JointStyles) {
  // The constructor turns style 0 into 3, while SetStyle stores 0 as given. A plain joint can thus
  // have the miter joint's style 0, but only through the setter.
  EXPECT_EQ(GJoint(0, 1).GetStyle(), 3);
  EXPECT_EQ(GJoint(2, 1).GetStyle(), 2);
  GJoint joint(1, 1);
  joint.SetStyle(0);
  EXPECT_EQ(joint.GetStyle(), 0);
  EXPECT_EQ(GMiterJoint(GReal(10.0f), 1).GetStyle(), 0);
}

TEST(TransformComposition, Table) {
  struct Case {
    int16_t outerRotation, outerX, outerY;
    float outerScale;
    int16_t innerRotation, innerX, innerY;
    float innerScale;
    int16_t rotation, x, y;
    float scale;
  };
  // In the first row the inner offset is scaled and added to the outer one: 100 + 30 * 0.5 = 115
  // and 50 - 30 * 0.5 = 35. The outer rotation of 90 does not turn it.
  const Case cases[] = {
      // The worked case: offsets scaled, not turned; rotations add.
      {90, 100, 50, 0.5f, 90, 30, -30, 2.0f, 180, 115, 35, 1.0f},
      // Products truncate toward zero.
      {0, 0, 0, 0.5f, 0, 3, -3, 1.0f, 0, 1, -1, 0.5f},
      // Rotations are not reduced.
      {270, 0, 0, 1.0f, 180, 0, 0, 1.0f, 450, 0, 0, 1.0f},
      // Offsets wrap to 16 bits.
      {0, 32767, -32768, 1.0f, 0, 1, -1, 1.0f, 0, -32768, 32767, 1.0f},
  };
  for (const Case& c : cases) {
    GTransformAttribute outer(c.outerRotation, {c.outerX, c.outerY}, {GReal(c.outerScale), GReal(c.outerScale)});
    GTransformAttribute inner(c.innerRotation, {c.innerX, c.innerY}, {GReal(c.innerScale), GReal(c.innerScale)});
    inner.SetId(9);
    GTransformAttribute result;
    // The id and state are set to values Compose must overwrite: the result ends with id 0 and
    // state 1, taking neither its old ones nor the inner transform's id 9.
    result.SetId(5);
    result.SetState(0);
    GTransformAttribute::Compose(result, outer, inner);
    EXPECT_EQ(result.GetRotation(), c.rotation);
    EXPECT_EQ(result.GetOffset(), GTransformAttribute::Offset(c.x, c.y));
    EXPECT_EQ(static_cast<float>(result.GetScale().first), c.scale);
    EXPECT_EQ(static_cast<float>(result.GetScale().second), c.scale);
    EXPECT_EQ(result.GetId(), 0);
    EXPECT_EQ(result.GetState(), 1);
  }
}

TEST(TransformComposition, HostileScalesDoNotOverflow) {
  GTransformAttribute outer(0, {0, 0}, {GReal(1e30f), GReal(-1e30f)});
  GTransformAttribute inner(0, {1000, 1000}, {GReal(1.0f), GReal(1.0f)});
  GTransformAttribute result;
  GTransformAttribute::Compose(result, outer, inner);
  // The products of about 1e33 and -1e33 fit no integer. The expected values are what clamping to
  // the 32-bit limits and keeping the low 16 bits gives: 0x7FFFFFFF becomes -1 and 0x80000000
  // becomes 0.
  EXPECT_EQ(result.GetOffset(), GTransformAttribute::Offset(-1, 0));
}

// Composing in place gives what Compose gives (the scales rounded to 32-bit
// floats when asked), and leaves an equal transform exactly as it was.
TEST(TransformComposition, FollowByComposesInPlace) {
  struct Case {
    int16_t outerRotation, outerX, outerY;
    double outerScale;
    int16_t innerRotation, innerX, innerY;
    double innerScale;
  };
  // Ratios such as 3181 / 5100 have no exact 32-bit float form, so they tell the rounded and
  // unrounded modes apart; 0.5 and 1.0 would pass either way.
  const Case cases[] = {
      {90, 100, 50, 0.5, 90, 30, -30, 2.0},          {0, 0, 0, 0.5, 0, 3, -3, 1.0},
      {270, 0, 0, 1.0, 180, 0, 0, 1.0},              {0, 32767, -32768, 1.0, 0, 1, -1, 1.0},
      {0, 164, 554, 3181.0 / 5100.0, 0, 100, 100, 1.0}, {180, 7000, 4900, 1.0 / 3.0, 90, -7, 9, 1.0 / 7.0},
      {0, 0, 0, 1.0, 0, 0, 0, 1.0},                  {0, 0, 0, 1e30, 0, 1000, 1000, 1.0},
  };
  for (const Case& c : cases) {
    for (const bool asStored : {false, true}) {
      const GTransformAttribute outer(c.outerRotation, {c.outerX, c.outerY},
                                      {GReal(c.outerScale), GReal(c.outerScale)});
      GTransformAttribute inner(c.innerRotation, {c.innerX, c.innerY}, {GReal(c.innerScale), GReal(c.innerScale)});
      inner.SetId(9);
      inner.SetState(0);
      GTransformAttribute composed;
      GTransformAttribute::Compose(composed, outer, inner);
      // The stored form keeps scales as 32-bit floats, so this mode gives the scale that the
      // transform would have after being saved and read back.
      if (asStored) {
        const GTransformAttribute::Scale s = composed.GetScale();
        composed.SetScale({GReal(static_cast<float>(static_cast<double>(s.first))),
                           GReal(static_cast<float>(static_cast<double>(s.second)))});
      }
      // Compose clears the id, and ids count when transforms are compared. Without this line the
      // comparison below would find a difference in each row.
      composed.SetId(9);
      const bool equal = composed.IsDeepEqual(&inner);
      GTransformAttribute followed(inner);
      // The return value says whether the transform changed: false means that composing would have
      // given an equal one.
      EXPECT_EQ(followed.FollowBy(outer, asStored), !equal);
      const GTransformAttribute& expected = equal ? inner : composed;
      EXPECT_EQ(followed.GetRotation(), expected.GetRotation());
      EXPECT_EQ(followed.GetOffset(), expected.GetOffset());
      EXPECT_EQ(followed.GetScale(), expected.GetScale());
      // Unlike Compose, FollowBy keeps the transform's own id and state, whether or not anything
      // else changed.
      EXPECT_EQ(followed.GetId(), 9);
      EXPECT_EQ(followed.GetState(), 0);
    }
  }
}

TEST(TransformComposition, ConsumersNormaliseTheRotation) {
  struct Case {
    int16_t rotation, normalised;
  };
  // The result lies in 0 to 359 for negative angles too: -90 gives 270, and 32767 less 91 full
  // turns (32760) gives 7.
  for (Case c : {Case{0, 0}, Case{360, 0}, Case{450, 90}, Case{-90, 270}, Case{-720, 0}, Case{32767, 7}}) {
    GTransformAttribute t(c.rotation, {0, 0}, {GReal(1.0f), GReal(1.0f)});
    EXPECT_EQ(t.GetNormalizedRotation(), c.normalised) << c.rotation;
  }
  GTransformAttribute t;
  // The setter keeps the low 16 bits, so 0x10000 drops out and 45 remains; it does not reduce by
  // full turns.
  t.SetRotation(0x10000 + 45);
  EXPECT_EQ(t.GetRotation(), 45);
}

TEST(GraphicAttributes, DeepEquality) {
  struct Case {
    const char* name;
    GCountedPtr a, b;
    bool equal;
  };
  // Whether the id matters depends on the class: fill modes and raster operations ignore it, caps
  // and transforms compare it.
  Case cases[] = {
      {"fill modes: the id does not count", GCountedPtr(new GFillMode(1, 1)), GCountedPtr(new GFillMode(1, 2)), true},
      {"fill modes of other modes", GCountedPtr(new GFillMode(0, 1)), GCountedPtr(new GFillMode(1, 1)), false},
      {"raster operations: the id does not count", GCountedPtr(new GRasterOperation(0xCC, 0, 1)),
       GCountedPtr(new GRasterOperation(0xCC, 0, 2)), true},
      {"raster operations of other kinds", GCountedPtr(new GRasterOperation(0xCC, 0, 1)),
       GCountedPtr(new GRasterOperation(0xCC, 1, 1)), false},
      {"caps: the id counts", GCountedPtr(new GCap(1, 1)), GCountedPtr(new GCap(1, 2)), false},
      {"equal caps", GCountedPtr(new GCap(1, 1)), GCountedPtr(new GCap(1, 1)), true},
      {"joint and miter joint", GCountedPtr(new GJoint(3, 1)), GCountedPtr(new GMiterJoint(GReal(1.0f), 1)), false},
      {"miter limits", GCountedPtr(new GMiterJoint(GReal(1.0f), 1)), GCountedPtr(new GMiterJoint(GReal(2.0f), 1)),
       false},
      {"transforms of other ids", GCountedPtr(new GTransformAttribute), GCountedPtr([] {
         auto* t = new GTransformAttribute;
         t->SetId(1);
         return t;
       }()),
       false},
      {"transforms of other scales", GCountedPtr(new GTransformAttribute(0, {0, 0}, {GReal(1.0f), GReal(1.0f)})),
       GCountedPtr(new GTransformAttribute(0, {0, 0}, {GReal(1.0f), GReal(1.5f)})), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->isEqual(c.b.Get()), c.equal) << c.name;
    // Equality is checked both ways because a miter joint is also a joint; a comparison that
    // looked only at the joint's side could give different answers depending on the order.
    EXPECT_EQ(c.b->isEqual(c.a.Get()), c.equal) << c.name;
  }
}

TEST(GraphicAttributes, AcceptCallsTheVisitOfTheClass) {
  gfx::GraphicRecorder peripheral;
  // Each visit of the recorder returns this code, so getting 33 back shows that Accept passes on
  // the visitor's result.
  peripheral.code = 33;
  std::vector<GCountedPtr> attributes;
  attributes.emplace_back(new GTransformAttribute);
  attributes.emplace_back(new GFillMode(0, 1));
  attributes.emplace_back(new GRasterOperation(0, 0, 2));
  attributes.emplace_back(new GCap(0, 3));
  attributes.emplace_back(new GJoint(1, 4));
  attributes.emplace_back(new GMiterJoint(GReal(1.0f), 5));
  for (GCountedPtr& attribute : attributes) EXPECT_EQ(attribute.As<GAttribute>()->Accept(peripheral), 33);
  // The number after each name is the attribute's id, distinct per object, which shows that each
  // visit received the right one. The miter joint reaches its own visit and not SetJoint, although
  // it is a joint too.
  EXPECT_EQ(peripheral.log, (std::vector<std::string>{"SetTransform:0", "SetFillMode:1", "SetRasterOperation:2",
                                                        "SetCap:3", "SetJoint:4", "SetMiterJoint:5"}));
}

}  // namespace

}  // namespace attributes_test
