/*
 * Covers the intersection of rectangles and the four clip classes: clip to page, to path, to a
 * list of rectangles and to a single rectangle. The tests look at the bounds a clip reports, what
 * counts as equal, what a copy shares with its source, how clips are stored and restored, and
 * which visitor call Accept makes. The clip constructors that take geometry end in fill rule,
 * region and id, in that order. Clips and paths under counted pointers are freed by them, while
 * the others live on the stack.
 */
#include <gtest/gtest.h>

#include "tests/pipeline/graphicfixtures.h"

namespace clips_test {

namespace {

TEST(IntersectRectangles, Table) {
  struct Case {
    GRect a, b, expected;
  };
  const Case cases[] = {
      {{0, 0, 100, 100}, {50, 50, 150, 150}, {50, 50, 100, 100}},
      {{0, 0, 100, 100}, {100, 0, 200, 100}, {0, 0, 0, 0}},  // touching only
      {{0, 0, 100, 100}, {20, 30, 40, 50}, {20, 30, 40, 50}},
      {{-50, -50, 0, 0}, {-10, -20, 10, 20}, {-10, -20, 0, 0}},
      {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}},
      {{0, 0, 10, 10}, {5, 10, 15, 20}, {0, 0, 0, 0}},
  };
  // Each pair is tried both ways round, as the order must not matter. Rectangles are left, top,
  // right, bottom. For {0, 0, 10, 10} and {5, 10, 15, 20} the larger starts are 5 and 10 and the
  // smaller ends 10 and 10, so the height is 0 and the result is the zero rectangle, not {5, 10,
  // 10, 10}.
  for (const Case& c : cases) {
    EXPECT_EQ(IntersectRectangles(c.a, c.b), c.expected);
    EXPECT_EQ(IntersectRectangles(c.b, c.a), c.expected);
  }
}

TEST(Clips, Bounds) {
  GRect bounds{1, 1, 1, 1};
  // A page clip, and a path clip without a path, have no extent to report, so the call returns
  // false and the caller must not use the rectangle.
  EXPECT_FALSE(GClipToPage().GetBounds(bounds));
  EXPECT_FALSE(GClipToPath().GetBounds(bounds));
  // An empty rectangle list has no bounds.
  EXPECT_FALSE(GClipToRectangle().GetBounds(bounds));

  // The bounds are the union of the list: left is min(10, -5) = -5, top min(10, 30) = 10, right
  // max(20, 0) = 20 and bottom max(20, 40) = 40.
  GClipToRectangle list(std::vector<GRect>{{10, 10, 20, 20}, {-5, 30, 0, 40}}, 0, 1, 177);
  ASSERT_TRUE(list.GetBounds(bounds));
  EXPECT_EQ(bounds, (GRect{-5, 10, 20, 40}));
  ASSERT_TRUE(GClipToSingleRectangle({3, 4, 5, 6}, 0, 1, 0).GetBounds(bounds));
  EXPECT_EQ(bounds, (GRect{3, 4, 5, 6}));

  auto* path = new GPathGraphic(nullptr, 0);
  path->Insert(new GRectangleGraphic({0, 0, 10, 10}, nullptr, 0));
  // With a path present, the bounds come from the figures inserted in it, here one rectangle.
  GClipToPath clip(path, 0, 1, 177);
  ASSERT_TRUE(clip.GetBounds(bounds));
  EXPECT_EQ(bounds, (GRect{0, 0, 10, 10}));
}

TEST(Clips, RectangleListAccess) {
  GClipToRectangle list(std::vector<GRect>{{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}}, 0, 1, 0);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.GetRectangle(2), (GRect{5, 5, 6, 6}));
  // An index past the end, 5 in a list of three, gives an empty rectangle instead of failing.
  EXPECT_EQ(list.GetRectangle(5), (GRect{}));
  // Built from one rectangle, the class holds a list of length one. Fill rule 1 and region 0
  // differ, so swapped arguments would show.
  GClipToRectangle single({7, 8, 9, 10}, 1, 0, 4);
  EXPECT_EQ(single.GetCount(), 1u);
  EXPECT_EQ(single.GetFillRule(), 1);
  EXPECT_EQ(single.GetRegion(), 0);
}

TEST(Clips, Equality) {
  struct Case {
    const char* name;
    GCountedPtr a, b;
    bool equal;
  };
  // Builds a new path on every call, so two equal paths are separate objects and a comparison of
  // pointers would fail the "equal paths" case.
  auto path = [](int16_t right) {
    auto* p = new GPathGraphic(nullptr, 0);
    p->Insert(new GRectangleGraphic({0, 0, right, 10}, nullptr, 0));
    return p;
  };
  // Most pairs differ in one respect. List order counts, and a page clip does not equal a
  // single-rectangle clip even when the ids match.
  Case cases[] = {
      {"single rectangles", GCountedPtr(new GClipToSingleRectangle({1, 2, 3, 4}, 0, 1, 177)),
       GCountedPtr(new GClipToSingleRectangle({1, 2, 3, 4}, 0, 1, 177)), true},
      {"single rectangles of other regions", GCountedPtr(new GClipToSingleRectangle({1, 2, 3, 4}, 0, 1, 177)),
       GCountedPtr(new GClipToSingleRectangle({1, 2, 3, 4}, 0, 0, 177)), false},
      {"single rectangles of other ids", GCountedPtr(new GClipToSingleRectangle({1, 2, 3, 4}, 0, 1, 177)),
       GCountedPtr(new GClipToSingleRectangle({1, 2, 3, 4}, 0, 1, 178)), false},
      {"rectangle lists in another order",
       GCountedPtr(new GClipToRectangle(std::vector<GRect>{{0, 0, 1, 1}, {2, 2, 3, 3}}, 0, 1, 0)),
       GCountedPtr(new GClipToRectangle(std::vector<GRect>{{2, 2, 3, 3}, {0, 0, 1, 1}}, 0, 1, 0)), false},
      {"paths both absent", GCountedPtr(new GClipToPath(nullptr, 0, 1, 0)),
       GCountedPtr(new GClipToPath(nullptr, 0, 1, 0)), true},
      {"path and none", GCountedPtr(new GClipToPath(path(10), 0, 1, 0)),
       GCountedPtr(new GClipToPath(nullptr, 0, 1, 0)), false},
      {"equal paths", GCountedPtr(new GClipToPath(path(10), 0, 1, 0)), GCountedPtr(new GClipToPath(path(10), 0, 1, 0)),
       true},
      {"other paths", GCountedPtr(new GClipToPath(path(10), 0, 1, 0)), GCountedPtr(new GClipToPath(path(11), 0, 1, 0)),
       false},
      {"page and single rectangle", GCountedPtr(new GClipToPage(177)),
       GCountedPtr(new GClipToSingleRectangle({0, 0, 0, 0}, 0, 1, 177)), false},
  };
  for (const Case& c : cases) {
    // The class of the left object chooses which comparison runs, so both directions are needed to
    // cover pairs of different classes.
    EXPECT_EQ(c.a->isEqual(c.b.Get()), c.equal) << c.name;
    EXPECT_EQ(c.b->isEqual(c.a.Get()), c.equal) << c.name;
  }
}

TEST(Clips, CopiesCloneThePathAndKeepTheState) {
  auto* path = new GPathGraphic(nullptr, 0);
  path->Insert(new GRectangleGraphic({0, 0, 5, 5}, nullptr, 0));
  GCountedPtr clip(new GClipToPath(path, 0, 1, 177));
  // A fresh clip is pending, so state 0 shows that the copy took over the state and was not given
  // a new one.
  clip.As<GClip>()->SetState(0);
  GCountedPtr copy(static_cast<MPersistentComponent*>(clip->copy()));
  auto* copied = copy.As<GClipToPath>();
  EXPECT_NE(copied->GetPath(), path);
  EXPECT_TRUE(copied->isEqual(clip.Get()));
  EXPECT_EQ(copied->GetState(), 0);
  EXPECT_EQ(copied->GetSerialNumber(), clip->GetSerialNumber());
  // Dropping the source first proves that the copy's path does not depend on it: the bounds below
  // are read after the source has let go.
  clip.Release();
  GRect bounds;
  ASSERT_TRUE(copied->GetBounds(bounds));
  EXPECT_EQ(bounds, (GRect{0, 0, 5, 5}));
}

TEST(Clips, PathClipStoresItsPath) {
  auto* path = gfx::WithSerial(new GPathGraphic(nullptr, 3), 11);
  path->Insert(gfx::WithSerial(new GRectangleGraphic({1, 2, 3, 4}, nullptr, 0), 12));
  GCountedPtr clip(gfx::WithSerial(new GClipToPath(path, 1, 0, 177), 10));
  std::vector<uint8_t> bytes = golden::Save(clip.Get());
  GCountedPtr back(golden::Load<GClipToPath>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(clip.Get()));
  // The size computed in advance must match the bytes a file store really writes, nested path and
  // rectangle included.
  EXPECT_EQ(RWRecursiveStoreSize(clip.Get()), gfx::FileStoreBytes(clip.Get()));
}

TEST(Clips, RestoringTwiceDoesNotDoubleTheRectangles) {
  GClipToRectangle clip(std::vector<GRect>{{0, 0, 1, 1}, {2, 2, 3, 3}}, 0, 1, 0);
  RWVectorSink sink;
  RWbostream out(sink);
  clip.saveGuts(out);
  GClipToRectangle target;
  for (int i = 0; i < 2; ++i) {
    // The first pass uses up its stream, so each pass reads the same bytes through a new one, into
    // the same target. A restore that appended would end with four rectangles instead of two.
    RWMemorySource source(sink.Bytes());
    RWbistream in(source);
    target.restoreGuts(in);
    ASSERT_TRUE(in.good());
  }
  EXPECT_EQ(target.GetCount(), 2u);
}

TEST(Clips, AcceptCallsTheVisitOfTheClass) {
  gfx::GraphicRecorder peripheral;
  // The ids 1 to 4 tie each log entry to the clip that caused it, so a class that reached another
  // class's visit would show.
  GClipToPage(1).Accept(peripheral);
  GClipToPath(nullptr, 0, 1, 2).Accept(peripheral);
  GClipToRectangle(GRect{}, 0, 1, 3).Accept(peripheral);
  GClipToSingleRectangle(GRect{}, 0, 1, 4).Accept(peripheral);
  EXPECT_EQ(peripheral.log, (std::vector<std::string>{"SetClipToPage:1", "SetClipToPath:2", "SetClipToRectangles:3",
                                                        "SetClipToSingleRectangle:4"}));
}

}  // namespace

}  // namespace clips_test
