// Restoring graphic state: the graphic attributes, paints and colours take
// their fixed head in one read, and groups take their children as stored.
// These tests hold the restored objects to what was written, in every stream
// kind, and the reads that must fail to failing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/storerecord.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/nullcommand.h"
#include "tests/pipeline/graphicfixtures.h"
#include "tests/platform/streams/stream_helpers.h"

namespace restore_test {

namespace {

using gfx::GraphicAttribute;
using gfx::WithSerial;
using golden::Bytes;

// Groups that take any child as it comes, the way a stored group may hold
// them; they store as their base class.
struct RawState : GState {
  using GAttributeComposite::MutableChildren;
};
struct RawBundle : GGraphicBundle {
  using GAttributeComposite::MutableChildren;
};

template <typename T>
T* Pending(T* attribute, int32_t state) {
  attribute->SetState(state);
  return attribute;
}

GColorPaint* Paint(uint8_t red, int32_t serial) {
  return WithSerial(new GColorPaint(WithSerial(new GRGBColor(red, 2, 3, 4), serial + 1)), serial);
}

struct Case {
  const char* name;
  std::function<MPersistentComponent*()> make;
};

std::vector<Case> Cases() {
  return {
      {"fill mode", [] { return Pending(WithSerial(new GFillMode(0, 182), 11), 0); }},
      {"raster operation", [] { return WithSerial(new GRasterOperation(0xAACC, 1, 183), 12); }},
      {"cap", [] { return Pending(WithSerial(new GCap(2, 166), 13), 0); }},
      {"joint", [] { return WithSerial(new GJoint(1, 172), 14); }},
      {"miter joint", [] { return Pending(WithSerial(new GMiterJoint(GReal(4.0f), 172), 15), 0); }},
      {"clip to page", [] {
         auto* clip = WithSerial(new GClipToPage(177), 16);
         clip->SetRegion(2);
         clip->SetFillRule(1);
         return clip;
       }},
      {"clip to rectangles",
       [] {
         const std::vector<GRect> rects{{10, 10, 20, 20}, {-5, 30, 0, 40}};
         return WithSerial(new GClipToRectangle(rects, 0, 1, 177), 17);
       }},
      {"pen", [] { return Pending(WithSerial(new GPen(3, Paint(10, 20), 160), 18), 0); }},
      {"no pen", [] { return WithSerial(new GNoPen(160), 19); }},
      {"dashed pen",
       [] {
         std::unique_ptr<int16_t[]> dashes(new int16_t[2]{10, 6});
         return WithSerial(new GDashedPen(std::move(dashes), 2, 2, Paint(30, 40), 5, 160), 21);
       }},
      {"brush", [] { return WithSerial(new GBrush(Paint(50, 60), 154), 22); }},
      {"no brush", [] { return Pending(WithSerial(new GNoBrush(154), 23), 0); }},
      {"colour paint", [] { return Paint(70, 80); }},
      {"colour", [] { return WithSerial(new GRGBColor(9, 8, 7, 6), 24); }},
      {"bundle",
       [] {
         auto* bundle = WithSerial(new GGraphicBundle, 25);
         bundle->SetPen(WithSerial(new GPen(1, Paint(90, 100), 0), 26));
         bundle->SetBrush(WithSerial(new GNoBrush(0), 27));
         bundle->SetRasterOperation(WithSerial(new GRasterOperation(0xF0, 0, 0), 28));
         bundle->SetClip(WithSerial(new GClipToPage(0), 29));
         bundle->Add(WithSerial(new GTransformAttribute(90, {1, 2}, {GReal(1.0f), GReal(1.0f)}), 30));
         return bundle;
       }},
      // What the insertion rules never make, but a stored group may hold:
      // two children of one kind and id that differ, equal twins, a child that
      // is no attribute.
      {"group with duplicates",
       [] {
         auto* state = WithSerial(new RawState, 31);
         state->SetState(0);
         state->MutableChildren().Append(WithSerial(new GCap(1, 166), 32));
         state->MutableChildren().Append(WithSerial(new GCap(2, 166), 33));
         state->MutableChildren().Append(WithSerial(new GFillMode(1, 182), 34));
         state->MutableChildren().Append(WithSerial(new GFillMode(1, 182), 34));
         state->MutableChildren().Append(WithSerial(new GRGBColor(1, 2, 3), 35));
         return state;
       }},
      {"bundle with duplicates",
       [] {
         auto* bundle = WithSerial(new RawBundle, 36);
         auto* pen = WithSerial(new GPen(1, nullptr, 160), 37);
         bundle->MutableChildren().Append(pen);
         bundle->MutableChildren().Append(WithSerial(new GNoPen(160), 38));
         bundle->MutableChildren().Append(pen);
         bundle->MutableChildren().Append(Paint(1, 39));
         return bundle;
       }},
  };
}

std::vector<uint8_t> Write(int kind, const RWCollectable* object) {
  return streamtest::WriteBytes(kind, [object](RWvostream& s) { RWWriteObject(s, object); });
}

// Reads one object; null when the read fails.
MPersistentComponent* Read(int kind, const std::vector<uint8_t>& bytes) {
  RWMemorySource source(bytes);
  auto reader = streamtest::MakeReader(kind, source);
  RWCollectable* object = RWReadObject(*reader);
  if (object == nullptr) return nullptr;
  auto* component = static_cast<MPersistentComponent*>(object);
  if (reader->fail()) {
    DeleteIfUnreferenced(component);
    return nullptr;
  }
  return component;
}

// The class, id, serial number and state of every node, depth first.
std::string Describe(const MPersistentComponent* node) {
  std::string text = std::to_string(node->isA()) + ":" + std::to_string(node->GetId()) + ":" +
                     std::to_string(node->GetSerialNumber());
  if (node->IsKindOf(kAttributeClassId)) text += ":" + std::to_string(static_cast<const GAttribute*>(node)->GetState());
  if (node->IsKindOf(kAttributeCompositeClassId)) {
    text += "[";
    for (const GCountedPtr& child : static_cast<const GAttributeComposite*>(node)->Children().Items())
      text += Describe(child.Get()) + " ";
    text += "]";
  }
  return text;
}

TEST(GraphicStateRestore, EveryStreamKindGivesBackWhatWasWritten) {
  for (int kind = 0; kind < 4; ++kind) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(streamtest::KindName(kind)) + " " + c.name);
      GCountedPtr object(c.make());
      const std::vector<uint8_t> bytes = Write(kind, object.Get());
      ASSERT_FALSE(bytes.empty());
      GCountedPtr back(Read(kind, bytes));
      ASSERT_TRUE(back);
      EXPECT_TRUE(back->isEqual(object.Get()));
      EXPECT_EQ(Describe(back.Get()), Describe(object.Get()));
      // Written again, the restored object gives the same bytes: no field was
      // lost or moved.
      EXPECT_EQ(Write(kind, back.Get()), bytes);
    }
  }
}

TEST(GraphicStateRestore, StoredGroupsKeepDuplicatesTwinsAndOtherChildren) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(streamtest::KindName(kind));
    GCountedPtr state(Cases()[15].make());
    GCountedPtr back(Read(kind, Write(kind, state.Get())));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->isA(), kStateClassId);
    const GChildVector& children = back.As<GState>()->Children();
    ASSERT_EQ(children.Size(), 5u);
    // Equal twins stay two children; the two caps of one id both stay.
    EXPECT_NE(children.At(2), children.At(3));
    EXPECT_TRUE(children.At(2)->isEqual(children.At(3)));
    EXPECT_NE(children.At(0), children.At(1));
    EXPECT_EQ(static_cast<GCap*>(children.At(1))->GetStyle(), 2);
    EXPECT_EQ(children.At(4)->isA(), GRGBColor::kClassId);
    // The first child of a kind and id is the one searches find.
    EXPECT_EQ(back.As<GState>()->IndexOfKind(GCap::kClassId, 166), 0);
    // A restored list counts the places a cleared one does.
    EXPECT_EQ(children.Capacity(), GChildVector::kResetPlaces);

    GCountedPtr bundle(Cases()[16].make());
    GCountedPtr again(Read(kind, Write(kind, bundle.Get())));
    ASSERT_TRUE(again);
    auto* restored = again.As<GGraphicBundle>();
    ASSERT_EQ(restored->Count(), 4u);
    // One pen held twice is written once and comes back held twice.
    EXPECT_EQ(restored->At(0), restored->At(2));
    EXPECT_EQ(restored->At(1)->isA(), GNoPen::kClassId);
    EXPECT_EQ(restored->GetPen(), restored->At(0));
  }
}

TEST(GraphicStateRestore, EveryShortenedStreamFails) {
  for (int kind = 0; kind < 4; ++kind) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(streamtest::KindName(kind)) + " " + c.name);
      GCountedPtr object(c.make());
      const std::vector<uint8_t> bytes = Write(kind, object.Get());
      for (size_t length = 0; length < bytes.size(); ++length) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        MPersistentComponent* read = Read(kind, cut);
        // The portable kind may end on a number cut short that still reads;
        // nothing of a binary kind can.
        if (kind == streamtest::kPortable) {
          DeleteIfUnreferenced(read);
          continue;
        }
        EXPECT_EQ(read, nullptr) << "length " << length;
        DeleteIfUnreferenced(read);
      }
    }
  }
}

// Each version of each level in a head, set to 2, fails the read; the same
// bytes with every version at 1 read.
TEST(GraphicStateRestore, AWrongVersionAtAnyLevelFails) {
  struct VersionCase {
    const char* name;
    std::function<Bytes(int32_t, int32_t, int32_t, int32_t, int32_t)> bytes;
  };
  // Versions of the component, attribute, graphic attribute and class parts
  // (a paint or colour has no attribute parts: its second and third stand for
  // its two classes).
  const VersionCase cases[] = {
      {"cap",
       [](int32_t c, int32_t a, int32_t g, int32_t own, int32_t) {
         return Bytes().open(301).i32(c).i32(166).i32(5).i32(a).i32(1).i32(g).i32(own).i32(2).close();
       }},
      {"fill mode",
       [](int32_t c, int32_t a, int32_t g, int32_t own, int32_t) {
         return Bytes().open(102).i32(c).i32(182).i32(5).i32(a).i32(0).i32(g).i32(own).i32(1).close();
       }},
      {"raster operation",
       [](int32_t c, int32_t a, int32_t g, int32_t own, int32_t) {
         return Bytes().open(401).i32(c).i32(183).i32(5).i32(a).i32(1).i32(g).i32(own).u16(0xF0).i32(0).close();
       }},
      {"clip to page",
       [](int32_t c, int32_t a, int32_t g, int32_t own, int32_t page) {
         return Bytes().open(503).i32(c).i32(177).i32(5).i32(a).i32(1).i32(g).i32(own).i32(1).i32(0).i32(page).close();
       }},
      {"pen",
       [](int32_t c, int32_t a, int32_t g, int32_t own, int32_t) {
         return Bytes().open(201).i32(c).i32(160).i32(5).i32(a).i32(1).i32(g).i32(own).i16(2).ref(0).close();
       }},
      {"brush",
       [](int32_t c, int32_t a, int32_t g, int32_t own, int32_t) {
         return Bytes().open(251).i32(c).i32(154).i32(5).i32(a).i32(1).i32(g).i32(own).ref(0).close();
       }},
      {"colour paint",
       [](int32_t c, int32_t paint, int32_t own, int32_t, int32_t) {
         return Bytes().open(152).i32(c).i32(0).i32(5).i32(paint).i32(own).ref(0).close();
       }},
      {"colour",
       [](int32_t c, int32_t colour, int32_t own, int32_t, int32_t) {
         return Bytes().open(53).i32(c).i32(0).i32(5).i32(colour).i32(own).u8(1).u8(2).u8(3).u8(4).close();
       }},
      {"group",
       [](int32_t c, int32_t a, int32_t group, int32_t state, int32_t) {
         return Bytes().open(758).i32(c).i32(7).i32(5).i32(a).i32(1).i32(group).u32(0).i32(state).close();
       }},
      // The bundle's own version is any (no field follows it); its state's is checked.
      {"bundle",
       [](int32_t c, int32_t a, int32_t group, int32_t state, int32_t) {
         return Bytes().open(101).i32(c).i32(244).i32(5).i32(a).i32(1).i32(group).u32(0).i32(state).i32(1).close();
       }},
      {"bundle with a child",
       [](int32_t c, int32_t a, int32_t group, int32_t state, int32_t) {
         Bytes b;
         b.open(101).i32(c).i32(244).i32(5).i32(a).i32(1).i32(group).u32(1);
         GraphicAttribute(b.open(301), 166, 6).i32(1).i32(2).close();
         return b.i32(state).i32(1).close();
       }},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    GCountedPtr good(golden::Load<MPersistentComponent>(c.bytes(1, 1, 1, 1, 1).get()));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->GetSerialNumber(), 5);
    for (int level = 0; level < 5; ++level) {
      int32_t v[5] = {1, 1, 1, 1, 1};
      v[level] = 2;
      const Bytes bytes = c.bytes(v[0], v[1], v[2], v[3], v[4]);
      if (bytes.get() == c.bytes(1, 1, 1, 1, 1).get()) continue;  // no such level
      EXPECT_EQ(golden::Load<MPersistentComponent>(bytes.get()), nullptr) << "level " << level;
    }
  }
}

// A group's child count comes with its head: a count beyond the bytes, or
// negative as a signed value, fails the read; the bundle's own version may be
// any, as nothing follows it.
TEST(GraphicStateRestore, GroupCountsAreBoundAndBundleVersionsFree) {
  for (uint32_t count : {1u, 2u, 0x80000000u, 0xFFFFFFFFu, 0x1FFFFFC0u}) {
    SCOPED_TRACE(count);
    Bytes group;
    group.open(758).attribute(7, 5, 1).i32(1).u32(count);
    GraphicAttribute(group.open(301), 166, 6).i32(1).i32(2).close();
    group.i32(1).close();
    const bool fits = count == 1;
    GCountedPtr back(golden::Load<MPersistentComponent>(group.get()));
    EXPECT_EQ(back.Get() != nullptr, fits);
    if (fits) EXPECT_EQ(back.As<GState>()->Children().Size(), 1u);
  }
  for (int32_t version : {0, 1, 7, -1}) {
    SCOPED_TRACE(version);
    Bytes bundle;
    bundle.open(101).attribute(244, 5, 1).i32(1).u32(1);
    GraphicAttribute(bundle.open(301), 166, 6).i32(1).i32(2).close();
    bundle.i32(1).i32(version).close();
    GCountedPtr back(golden::Load<GGraphicBundle>(bundle.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.As<GGraphicBundle>()->GetCap()->GetStyle(), 2);
    // Written again, it takes the current version.
    Bytes current;
    current.open(101).attribute(244, 5, 1).i32(1).u32(1);
    GraphicAttribute(current.open(301), 166, 6).i32(1).i32(2).close();
    current.i32(1).i32(1).close();
    EXPECT_EQ(golden::Save(back.Get()), current.get());
  }
}

// References read back must be of the kind their holder takes: the classes
// the holders mostly meet and any other class of that kind read, an object of
// another kind (a component of another class, or no component at all) fails
// the read and is freed.
TEST(GraphicStateRestore, ReferencesOfTheHeldKindReadAndOthersFail) {
  // A store's record: a collectable that is no component, but reads alone.
  GCountedPtr source(new GCap(1, 166));
  const GRecord record(*source);
  {
    const std::vector<uint8_t> bytes = golden::Save(&record);
    RWMemorySource alone(bytes);
    RWbistream stream(alone);
    std::unique_ptr<RWCollectable> read(RWReadObject(stream));
    ASSERT_TRUE(read != nullptr && stream.good());
    ASSERT_EQ(read->isA(), GRecord::kClassId);
  }
  using Part = std::function<Bytes&(Bytes&)>;
  const Part cap = [](Bytes& b) -> Bytes& { return GraphicAttribute(b.open(301), 166, 6).i32(1).i32(2).close(); };
  const Part colour = [](Bytes& b) -> Bytes& {
    return b.open(53).component(0, 7).i32(1).i32(1).u8(1).u8(2).u8(3).u8(4).close();
  };
  const Part paint = [](Bytes& b) -> Bytes& { return b.open(152).component(0, 8).i32(1).i32(1).ref(0).close(); };
  const Part pen = [](Bytes& b) -> Bytes& {
    return GraphicAttribute(b.open(201), 160, 9).i32(1).i16(2).ref(0).close();
  };
  const Part noComponent = [&record](Bytes& b) -> Bytes& { return b.append(golden::Save(&record)); };
  const Part group = [](Bytes& b) -> Bytes& { return b.open(758).attribute(7, 10, 1).i32(1).u32(0).i32(1).close(); };
  const Part bundle = [](Bytes& b) -> Bytes& {
    return b.open(101).attribute(244, 11, 1).i32(1).u32(0).i32(1).i32(1).close();
  };
  // Holders of one reference, around the part given.
  const auto inBundle = [&cap](const Part& part) {
    Bytes b;
    b.open(101).attribute(244, 5, 1).i32(1).u32(2);
    cap(b);
    part(b);
    return b.i32(1).i32(1).close();
  };
  const auto inPen = [](const Part& part) {
    Bytes b;
    GraphicAttribute(b.open(201), 160, 5).i32(1).i16(3);
    return part(b).close();
  };
  const auto inBrush = [](const Part& part) {
    Bytes b;
    GraphicAttribute(b.open(251), 154, 5).i32(1);
    return part(b).close();
  };
  const auto inPaint = [](const Part& part) {
    Bytes b;
    b.open(152).component(0, 5).i32(1).i32(1);
    return part(b).close();
  };
  const auto inCommand = [](const Part& part) {
    Bytes b;
    b.open(712).component(3, 5).i32(1);
    return part(b).u32(1).close();
  };
  struct Reference {
    const char* name;
    Bytes bytes;
    bool reads;
  };
  const Reference cases[] = {
      {"bundle holding an attribute", inBundle(cap), true},
      {"bundle holding a paint", inBundle(paint), true},
      {"bundle holding a plain group", inBundle(group), true},
      {"bundle holding no component", inBundle(noComponent), false},
      {"pen painting with a paint", inPen(paint), true},
      {"pen painting with a colour", inPen(colour), false},
      {"pen painting with a record", inPen(noComponent), false},
      {"brush painting with a paint", inBrush(paint), true},
      {"brush painting with a pen", inBrush(pen), false},
      {"paint of a colour", inPaint(colour), true},
      {"paint of a paint", inPaint(paint), false},
      {"paint of a record", inPaint(noComponent), false},
      {"command with a group", inCommand(group), true},
      {"command with a bundle", inCommand(bundle), true},
      {"command with a cap", inCommand(cap), false},
      {"command with a record", inCommand(noComponent), false},
  };
  for (const Reference& c : cases) {
    SCOPED_TRACE(c.name);
    GCountedPtr back(golden::Load<MPersistentComponent>(c.bytes.get()));
    EXPECT_EQ(back.Get() != nullptr, c.reads);
    // What reads writes the same bytes again.
    if (back) EXPECT_EQ(golden::Save(back.Get()), c.bytes.get());
  }
}

// A stored serial number of 0 leaves the one the object was made with, as the
// component's own read does.
TEST(GraphicStateRestore, ASerialOfZeroKeepsTheMadeOne) {
  const Bytes bytes = GraphicAttribute(Bytes().open(301), 166, 0).i32(1).i32(2).close();
  GCountedPtr cap(golden::Load<GCap>(bytes.get()));
  ASSERT_TRUE(cap);
  EXPECT_NE(cap->GetSerialNumber(), 0);
  EXPECT_EQ(cap->GetId(), 166);
  EXPECT_EQ(cap.As<GCap>()->GetStyle(), 2);
}

}  // namespace

}  // namespace restore_test
