// A graphic's placement in its cell (GNupFilter::PlaceGraphic) against the
// rule written out with the component protocol's searches: compose the first
// transform found depth first with the placement into a new attribute added to
// the group, then turn the first clip to the page into a clip to the logical
// page. For every kind of settings group and every placement, both must leave
// the same group (stored bytes, pending states and serial numbers included),
// take the same serial numbers and answer the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/nupfilter.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/nullcommand.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/paint.h"
#include "pipeline/transform.h"
#include "platform/classlib/rwfile.h"
#include "settings/valueattribute.h"

namespace {

bool PlaceByRule(GCommand& command, const GTransformAttribute& placement, const GMediaSize& area, bool asStored) {
  GState* group = command.GetAttributes();
  if (group == nullptr) return false;
  bool changed = false;
  if (auto* own = dynamic_cast<GTransformAttribute*>(group->FindByClassId(GTransformAttribute::kClassId))) {
    auto* composed = new GTransformAttribute;
    GTransformAttribute::Compose(*composed, placement, *own);
    composed->SetId(own->GetId());
    if (asStored) {
      const GTransformAttribute::Scale scale = composed->GetScale();
      composed->SetScale({static_cast<GReal>(static_cast<float>(static_cast<double>(scale.first))),
                          static_cast<GReal>(static_cast<float>(static_cast<double>(scale.second)))});
    }
    group->Add(composed);
    changed = true;
  }
  if (MPersistentComponent* page = group->RemoveByClassId(GClipToPage::kClassId)) {
    DeleteIfUnreferenced(page);
    group->Add(new GClipToSingleRectangle(GRect{0, 0, area.width, area.height}, GClip::kNonZeroWinding,
                                          GClip::kInterior, GGraphicBundle::kClipId));
    changed = true;
  }
  return changed;
}

std::vector<uint8_t> StoredBytes(const GState& group) {
  RWVectorSink sink;
  RWFileStoreOStream out(sink);
  RWWriteObject(out, &group);
  EXPECT_TRUE(out.good());
  return sink.Take();
}

// The objects held beside a group.
std::vector<uint8_t> HeldBytes(const std::vector<GCountedRef>& held) {
  RWVectorSink sink;
  RWFileStoreOStream out(sink);
  for (const GCountedRef& h : held) RWWriteObject(out, h.Get());
  return sink.Take();
}

GTransformAttribute* Transform(int16_t rotation, int16_t x, int16_t y, float sx, float sy, int32_t state = 1) {
  auto* t = new GTransformAttribute(rotation, {x, y}, {GReal(sx), GReal(sy)});
  t->SetState(state);
  return t;
}

// One pen shared by every group, as a generator shares its unchanged ones
// (the serial numbers of its paint stay out of the comparison so).
GPen* BlackPen() {
  static const GCountedRef pen(new GPen(3, new GColorPaint(new GRGBColor(0, 0, 0, 255)), GGraphicBundle::kPenId));
  return static_cast<GPen*>(pen.Get());
}

// A settings group as a replayed graphic carries it, built afresh for each
// of the two placements; `held` may keep objects alive beside the group.
struct GroupCase {
  const char* name;
  std::function<GState*(std::vector<GCountedRef>& held)> make;
};

std::vector<GroupCase> GroupCases() {
  return {
      {"bundle with a transform and a clip to the page",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         b->SetPen(BlackPen());
         b->SetClip(new GClipToPage(0));
         b->SetFillMode(new GFillMode(1, 0));
         b->Add(Transform(0, 100, 200, 1.0f, 1.0f, 0));
         b->SetRasterOperation(new GRasterOperation(252, GRasterOperation::kTernary, 0));
         return b;
       }},
      {"bundle with a transform only",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         b->Add(Transform(90, -40, 7, 0.25f, 3.0f));
         b->SetBrush(new GNoBrush(0));
         return b;
       }},
      {"bundle with a clip to the page only",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         b->SetClip(new GClipToPage(0));
         b->SetPen(BlackPen());
         return b;
       }},
      {"bundle with neither",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         b->SetPen(BlackPen());
         b->SetClip(new GClipToSingleRectangle(GRect{1, 2, 30, 40}, GClip::kNonZeroWinding, GClip::kInterior, 0));
         return b;
       }},
      {"transform held elsewhere too",
       [](std::vector<GCountedRef>& held) {
         auto* b = new GGraphicBundle;
         GTransformAttribute* t = Transform(180, 5, 5, 2.0f, 2.0f, 0);
         held.emplace_back(t);
         b->Add(t);
         b->SetClip(new GClipToPage(0));
         return b;
       }},
      {"clip to the page held elsewhere too",
       [](std::vector<GCountedRef>& held) {
         auto* b = new GGraphicBundle;
         auto* clip = new GClipToPage(GGraphicBundle::kClipId);
         held.emplace_back(clip);
         b->Add(clip);
         b->Add(Transform(0, 0, 0, 1.0f, 1.0f));
         return b;
       }},
      {"a nested group before the transform holds one of its own",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         auto* nested = new GState(99);
         nested->Add(Transform(270, 1, 1, 0.5f, 0.5f));
         nested->Add(new GClipToPage(0));
         b->Add(nested);
         b->Add(Transform(0, 10, 10, 1.0f, 1.0f));
         b->SetClip(new GClipToPage(0));
         return b;
       }},
      {"a nested group after what the placement changes",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         b->Add(Transform(0, 10, 10, 1.0f, 1.0f));
         b->SetClip(new GClipToPage(0));
         auto* nested = new GState(99);
         nested->Add(Transform(270, 1, 1, 0.5f, 0.5f));
         b->Add(nested);
         return b;
       }},
      {"an earlier attribute has the transform's id",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         b->Add(new GValueAttribute(int16_t{4}, 0));
         b->Add(Transform(0, 3, 4, 1.5f, 1.5f));
         return b;
       }},
      {"two transforms of different ids",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         GTransformAttribute* first = Transform(0, 3, 4, 1.5f, 1.5f);
         first->SetId(12);
         b->Add(first);
         b->Add(Transform(90, 30, 40, 0.5f, 0.5f));
         return b;
       }},
      {"another child has the clip's id",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         b->Add(new GValueAttribute(int16_t{1}, GGraphicBundle::kClipId));
         b->Add(new GClipToPage(0));
         b->SetPen(BlackPen());
         return b;
       }},
      {"two clips to the page",
       [](std::vector<GCountedRef>&) {
         auto* b = new GGraphicBundle;
         b->Add(new GClipToPage(5));
         b->SetPen(BlackPen());
         b->SetClip(new GClipToPage(0));
         return b;
       }},
      {"a plain group",
       [](std::vector<GCountedRef>&) {
         auto* g = new GState(GGraphicBundle::kGroupId);
         g->Add(new GClipToPage(GGraphicBundle::kClipId));
         g->Add(Transform(0, 0, 0, 1.0f, 1.0f, 0));
         return g;
       }},
  };
}

struct PlacementCase {
  const char* name;
  int16_t rotation;
  int16_t x, y;
  float scale;
};

const PlacementCase kPlacements[] = {
    {"identity", 0, 0, 0, 1.0f},
    {"shifted", 0, 164, 554, 1.0f},
    {"scaled", 0, 164, 554, 3181.0f / 5100.0f},
    {"quarter turn", 90, 4800, 100, 0.5f},
    {"half turn", 180, 7000, 4900, 1.0f / 3.0f},
    {"three quarter turn", 270, 100, 6900, 0.7071f},
};

// Serial numbers from a range of their own each time, above all others: two
// builds of a group seeded alike take the same numbers.
uint32_t FreshSerialRange() {
  static uint32_t next = 0x50000000;
  next += 0x100000;
  return next;
}

// The serial number the next object made would take.
int32_t NextSerial() {
  GTransformAttribute probe;
  return probe.GetSerialNumber();
}

TEST(NupPlaceGraphic, LeavesWhatTheSearchingRuleLeaves) {
  const GMediaSize area{4760, 6815};
  BlackPen();  // made once, before the numbers are seeded
  for (const GroupCase& group : GroupCases()) {
    for (const PlacementCase& p : kPlacements) {
      for (const bool asStored : {false, true}) {
        SCOPED_TRACE(std::string(group.name) + ", " + p.name + (asStored ? ", as stored" : ""));
        const GTransformAttribute placement(p.rotation, {p.x, p.y}, {GReal(p.scale), GReal(p.scale)});
        const uint32_t made = FreshSerialRange();
        const uint32_t placing = FreshSerialRange();
        std::vector<GCountedRef> heldByRule, heldPlaced;
        MPersistentComponent::SeedSerialNumbers(made);
        GNullCommand byRule(group.make(heldByRule), 0);
        MPersistentComponent::SeedSerialNumbers(placing);
        const bool expected = PlaceByRule(byRule, placement, area, asStored);
        const int32_t afterRule = NextSerial();

        MPersistentComponent::SeedSerialNumbers(made);
        GNullCommand placed(group.make(heldPlaced), 0);
        const std::vector<uint8_t> heldBefore = HeldBytes(heldPlaced);
        MPersistentComponent::SeedSerialNumbers(placing);
        EXPECT_EQ(GNupFilter::PlaceGraphic(placed, placement, area, asStored), expected);
        // The same serial numbers taken, the same ones given.
        EXPECT_EQ(NextSerial(), afterRule);
        EXPECT_EQ(StoredBytes(*placed.GetAttributes()), StoredBytes(*byRule.GetAttributes()));
        // What others hold is theirs: the placement never changes it.
        EXPECT_EQ(HeldBytes(heldPlaced), heldBefore);
      }
    }
  }
}

// A composition equal to the held transform keeps the object as it was (not
// pending again); a different one reads as new: pending.
TEST(NupPlaceGraphic, PendingOnlyWhenTheTransformChanges) {
  const GMediaSize area{100, 100};
  struct Case {
    GTransformAttribute placement;
    int32_t state;
  };
  const Case cases[] = {
      {GTransformAttribute(0, {0, 0}, {GReal(1.0f), GReal(1.0f)}), 0},
      {GTransformAttribute(0, {1, 0}, {GReal(1.0f), GReal(1.0f)}), 1},
      {GTransformAttribute(90, {0, 0}, {GReal(1.0f), GReal(1.0f)}), 1},
      {GTransformAttribute(0, {0, 0}, {GReal(0.5f), GReal(1.0f)}), 1},
  };
  for (const Case& c : cases) {
    auto* bundle = new GGraphicBundle;
    bundle->Add(Transform(0, 20, 30, 1.0f, 1.0f, 0));
    GNullCommand command(bundle, 0);
    EXPECT_TRUE(GNupFilter::PlaceGraphic(command, c.placement, area, true));
    auto* t = dynamic_cast<GTransformAttribute*>(bundle->FindByClassId(GTransformAttribute::kClassId));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetState(), c.state);
  }
}

}  // namespace

namespace placegraphic_test {

GPathGraphic* Outline(std::initializer_list<GPoint> points) {
  std::vector<GPoint> list(points);
  auto* path = new GPathGraphic(nullptr, 0);
  auto* figure = new GPathGraphic(nullptr, 0);
  figure->Insert(new GPolygonGraphic(GPointList{1, nullptr, list.data(), static_cast<uint32_t>(list.size())}, nullptr, 0));
  path->Insert(figure);
  return path;
}

// A clip reaching past the page is cut at the page's area (what a page
// draws past its edge must not reach the next cell); one within it stays
// the very object, which other graphics share; one that keeps what lies
// outside its outline is left.
TEST(NupPlaceGraphic, CutsClipsAtThePage) {
  const GMediaSize area{1000, 2000};
  struct Case {
    const char* name;
    std::function<GClip*()> clip;
    bool cut;
    GRect bounds;  // of the clip left, when it has any
  };
  const Case cases[] = {
      {"rectangle within", [] { return new GClipToRectangle(GRect{10, 20, 900, 1900}, 0, GClip::kInterior, 0); }, false,
       GRect{10, 20, 900, 1900}},
      {"rectangle past the bottom",
       [] { return new GClipToRectangle(GRect{100, 1800, 600, 2400}, 0, GClip::kInterior, 0); }, true,
       GRect{100, 1800, 600, 2000}},
      {"rectangles past the left and right",
       [] {
         return new GClipToRectangle(std::vector<GRect>{{-300, 10, 50, 60}, {900, 70, 1300, 90}, {1200, 100, 1300, 120}}, 0,
                                     GClip::kInterior, 0);
       },
       true, GRect{0, 10, 1000, 90}},
      {"single rectangle past the top",
       [] { return new GClipToSingleRectangle(GRect{5, -50, 60, 70}, 0, GClip::kInterior, 0); }, true,
       GRect{5, 0, 60, 70}},
      {"rectangle wholly off the page",
       [] { return new GClipToRectangle(GRect{1100, 10, 1200, 60}, 0, GClip::kInterior, 0); }, true, GRect{}},
      {"single rectangle wholly off the page",
       [] { return new GClipToSingleRectangle(GRect{10, -90, 60, -20}, 0, GClip::kInterior, 0); }, true, GRect{}},
      {"outline past the right",
       [] { return new GClipToPath(Outline({{800, 100}, {1400, 100}, {1400, 300}, {800, 300}}), 0, GClip::kInterior, 0); },
       true, GRect{800, 100, 1000, 300}},
      {"outline within",
       [] { return new GClipToPath(Outline({{800, 100}, {900, 100}, {900, 300}}), 0, GClip::kInterior, 0); }, false,
       GRect{800, 100, 900, 300}},
      {"exterior rectangle past the page",
       [] { return new GClipToRectangle(GRect{-10, -10, 50, 50}, 0, GClip::kExterior, 0); }, false,
       GRect{-10, -10, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GCountedRef shared(c.clip());
    auto* bundle = new GGraphicBundle;
    bundle->SetClip(static_cast<GClip*>(shared.Get()));
    // An outline's bounds are worked out once and kept with it.
    GRect kept;
    static_cast<GClip*>(shared.Get())->GetBounds(kept);
    const std::vector<uint8_t> before = HeldBytes({shared});
    GNullCommand command(bundle, 0);
    const GTransformAttribute placement(0, {164, 554}, {GReal(0.5f), GReal(0.5f)});
    EXPECT_EQ(GNupFilter::PlaceGraphic(command, placement, area), c.cut);
    auto* clip = dynamic_cast<GClip*>(bundle->FindById(GGraphicBundle::kClipId));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip == shared.Get(), !c.cut);
    EXPECT_EQ(clip->GetRegion(), static_cast<GClip*>(shared.Get())->GetRegion());
    GRect bounds;
    if (clip->GetBounds(bounds)) {
      EXPECT_EQ(bounds.left, c.bounds.left);
      EXPECT_EQ(bounds.top, c.bounds.top);
      EXPECT_EQ(bounds.right, c.bounds.right);
      EXPECT_EQ(bounds.bottom, c.bounds.bottom);
    }
    // The shared clip is as it was.
    EXPECT_EQ(HeldBytes({shared}), before);
  }
}

}  // namespace placegraphic_test
