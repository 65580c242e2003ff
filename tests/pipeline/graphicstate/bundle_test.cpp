/*
 * Exercises how a graphic bundle keeps one attribute per kind, and how it hands attributes back,
 * applies them to a visitor and survives a save and load. Setters are given fresh attributes with
 * id 0, and the bundle files them under ids of its own. State 0 on an attribute means it has been
 * applied; a new one is pending. Removal and copying depend on reference counts, since a bundle
 * and its copy share their children.
 */
#include <gtest/gtest.h>

#include "core/colour.h"
#include "pipeline/graphicbundle.h"
#include "tests/pipeline/graphicfixtures.h"

namespace bundle_test {

namespace {

TEST(GraphicBundle, IsGroup244AndAGState) {
  // The argument 5 does not become the id: the bundle still reports 244.
  GGraphicBundle bundle(5);
  EXPECT_EQ(bundle.GetId(), 244);
  for (RWClassID id : {101, 758, 757, 753, 751}) EXPECT_TRUE(bundle.IsKindOf(static_cast<RWClassID>(id)));
}

TEST(GraphicBundle, SetStoresUnderTheStandardIds) {
  GGraphicBundle bundle;
  // All seven are built with id 0 as their last argument, so the ids checked below can come only
  // from the setters.
  bundle.SetBrush(new GBrush(nullptr, 0));
  bundle.SetCap(new GCap(0, 0));
  bundle.SetClip(new GClipToSingleRectangle({0, 0, 1, 1}, 0, 1, 0));
  bundle.SetFillMode(new GFillMode(1, 0));
  bundle.SetJoint(new GJoint(1, 0));
  bundle.SetPen(new GPen(1, nullptr, 0));
  bundle.SetRasterOperation(new GRasterOperation(0xCC, 0, 0));
  EXPECT_EQ(bundle.Count(), 7u);
  EXPECT_EQ(bundle.GetBrush()->GetId(), 154);
  EXPECT_EQ(bundle.GetCap()->GetId(), 166);
  EXPECT_EQ(bundle.GetClip()->GetId(), 177);
  EXPECT_EQ(bundle.GetFillMode()->GetId(), 182);
  EXPECT_EQ(bundle.GetJoint()->GetId(), 172);
  EXPECT_EQ(bundle.GetPen()->GetId(), 160);
  EXPECT_EQ(bundle.GetRasterOperation()->GetId(), 183);
}

TEST(GraphicBundle, ReplacementsFollowTheKind) {
  GGraphicBundle bundle;
  // A dashed pen and a no-pen are different classes but one kind, so the second setter call has to
  // displace the first attribute instead of adding a child beside it.
  bundle.SetPen(new GDashedPen(nullptr, 0, 1, nullptr, 0, 0));
  bundle.SetPen(new GNoPen(0));
  ASSERT_NE(dynamic_cast<GNoPen*>(bundle.GetPen()), nullptr);
  bundle.SetBrush(new GBrush(nullptr, 0));
  bundle.SetBrush(new GNoBrush(0));
  ASSERT_NE(dynamic_cast<GNoBrush*>(bundle.GetBrush()), nullptr);
  bundle.SetJoint(new GJoint(1, 0));
  bundle.SetJoint(new GMiterJoint(GReal(3.0f), 0));
  ASSERT_NE(dynamic_cast<GMiterJoint*>(bundle.GetJoint()), nullptr);
  bundle.SetClip(new GClipToRectangle(GRect{0, 0, 1, 1}, 0, 1, 0));
  bundle.SetClip(new GClipToPage(0));
  ASSERT_NE(dynamic_cast<GClipToPage*>(bundle.GetClip()), nullptr);
  // Eight setter calls over four kinds leave four children; a lookup by exact class would have
  // left more.
  EXPECT_EQ(bundle.Count(), 4u);
}

TEST(GraphicBundle, AnEqualAttributeKeepsTheHeldOneAndItsState) {
  GGraphicBundle bundle;
  auto* held = new GCap(2, 0);
  bundle.SetCap(held);
  // Marking the held cap as applied makes a wrong replacement visible twice: as another pointer,
  // and as a state that is pending again.
  held->SetState(0);
  GCountedPtr watcher(new GCap(2, 0));  // a second, equal cap that someone holds
  bundle.SetCap(watcher.As<GCap>());
  EXPECT_EQ(bundle.GetCap(), held);
  EXPECT_EQ(held->GetState(), 0);
}

TEST(GraphicBundle, APenWhosePaintGainedAColourReplacesTheHeldPen) {
  GGraphicBundle bundle;
  // The two pens differ only in the colour inside their paints. If the comparison stopped at the
  // paint's class, the bundle would keep the colourless pen and lose the red.
  bundle.SetPen(new GPen(1, new GColorPaint(nullptr), 0));
  auto* coloured = new GPen(1, new GColorPaint(new GRGBColor(255, 0, 0)), 0);
  bundle.SetPen(coloured);
  EXPECT_EQ(bundle.GetPen(), coloured);
}

TEST(GraphicBundle, RemoveHandsTheAttributeOver) {
  GGraphicBundle bundle;
  // Removing from an empty bundle gives null and leaves no child behind.
  EXPECT_EQ(bundle.RemovePen(), nullptr);
  EXPECT_EQ(bundle.Count(), 0u);

  auto* pen = new GPen(1, nullptr, 0);
  bundle.SetPen(pen);
  GCountedPtr removed(bundle.RemovePen());
  EXPECT_EQ(removed.Get(), pen);  // the bundle held the last reference
  EXPECT_EQ(bundle.GetPen(), nullptr);

  // Shared with a copy of the bundle: the caller gets a copy.
  GCountedPtr original(new GGraphicBundle);
  auto* cap = new GCap(1, 0);
  original.As<GGraphicBundle>()->SetCap(cap);
  // The copy holds the same cap object, so the cap now has two owners and cannot simply be handed
  // away.
  GCountedPtr copy(static_cast<MPersistentComponent*>(original->copy()));
  GCountedPtr taken(original.As<GGraphicBundle>()->RemoveCap());
  EXPECT_NE(taken.Get(), cap);
  EXPECT_TRUE(taken->isEqual(cap));
  EXPECT_EQ(copy.As<GGraphicBundle>()->GetCap(), cap);
}

TEST(GraphicBundle, AcceptAppliesPendingAttributesOnly) {
  gfx::GraphicRecorder peripheral;
  GGraphicBundle bundle;
  bundle.SetCap(new GCap(0, 0));
  auto* pen = new GPen(1, nullptr, 0);
  bundle.SetPen(pen);
  // The pen is marked after it was set, so Accept must pass over it while the cap and the
  // transform are visited.
  pen->SetState(0);
  bundle.Add(new GTransformAttribute);
  bundle.Accept(peripheral);
  EXPECT_EQ(peripheral.log, (std::vector<std::string>{"SetCap:166", "SetTransform:0"}));
  EXPECT_EQ(bundle.GetState(), 0);
  // Applying an attribute does not drop it: the transform is still found by its class id.
  EXPECT_NE(bundle.FindByClassId(103), nullptr);
}

TEST(GraphicBundle, RestoredBundleKeepsIdAndOrder) {
  GCountedPtr bundle(new GGraphicBundle);
  auto* b = bundle.As<GGraphicBundle>();
  // Raster operation, pen, clip is sorted neither by class id (401, 201, 503) nor by attribute id
  // (183, 160, 177), so a load that sorted its children would fail the checks below.
  b->SetRasterOperation(new GRasterOperation(0xF0, 0, 0));
  b->SetPen(new GPen(2, new GColorPaint(new GRGBColor(1, 2, 3)), 0));
  b->SetClip(new GClipToPage(0));
  std::vector<uint8_t> bytes = golden::Save(bundle.Get());
  GCountedPtr back(golden::Load<GGraphicBundle>(bytes));
  ASSERT_TRUE(back);
  auto* r = back.As<GGraphicBundle>();
  EXPECT_EQ(r->GetId(), 244);
  ASSERT_EQ(r->Count(), 3u);
  EXPECT_EQ(r->At(0)->isA(), 401);
  EXPECT_EQ(r->At(1)->isA(), 201);
  EXPECT_EQ(r->At(2)->isA(), 503);
  EXPECT_TRUE(back->isEqual(bundle.Get()));
}

}  // namespace

}  // namespace bundle_test
