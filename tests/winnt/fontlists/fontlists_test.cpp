// Device font lists and the font-state registry.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "winnt/kmruntime.h"
#include "winnt/ntfntmtr.h"

namespace {

// Checks that per-device font lists and the shared registry stay in step. Adding a font to a list
// also marks its key, index and owner in the registry. When the registry is told that a font is
// gone, it calls each marked owner, which drops the object from its own list. This counter follows
// the fonts alive, so a leaked or early released object shows as a wrong number. It is atomic
// because the last test may create and release fonts on two threads.
std::atomic<int> gLiveFonts{0};

class TestFont : public GDeviceFontObject {
 public:
  explicit TestFont(const void* engineFont = &gLiveFonts) : engineFont_(engineFont) { ++gLiveFonts; }
  ~TestFont() override { --gLiveFonts; }
  void SetFontNumber(uint16_t number) override { number_ = number; }
  void SetEngineFont(const void* engineFont) override { engineFont_ = engineFont; }
  // Starts at a value other than 0, so that a 0 seen after Add proves that the list set it.
  uint16_t number_ = 77;
  const void* engineFont_;
};

// A device as the registry sees it: it drops a font through its own list.
class TestDevice : public GFontListOwner {
 public:
  TestDevice() : list(this) {}
  // The registry calls this once for each marked index. A stored font's key is the font key plus
  // its index, so index 3 of key 0x20 is 0x23.
  void RemoveFont(uint32_t fontKey, int32_t index) override {
    ++removals;
    list.RemoveStored(fontKey + static_cast<uint32_t>(index));
  }
  GFontListNT list;
  int removals = 0;
};

GDeviceFontHandle NewFont() { return std::make_shared<TestFont>(); }

class FontLists : public ::testing::Test {
 protected:
  void SetUp() override {
    DriverRuntimeStart();
    gLiveFonts = 0;
    a_ = std::make_unique<TestDevice>();
    b_ = std::make_unique<TestDevice>();
  }
  // The devices go first: their lists must release their fonts before the count is checked, and
  // they must be gone before stopping the runtime deletes the registry.
  void TearDown() override {
    a_.reset();
    b_.reset();
    EXPECT_EQ(gLiveFonts, 0);
    DriverRuntimeStop();  // deletes the registry
    EXPECT_EQ(GFontStateRegistryNT::Existing(), nullptr);
  }
  std::unique_ptr<TestDevice> a_;
  std::unique_ptr<TestDevice> b_;
  const uint32_t key_ = FontKeyOf(1);
};

TEST_F(FontLists, KeysAndBuckets) {
  EXPECT_EQ(FontKeyOf(1), 0x20u);
  // Font keys lie 0x20 apart: 17 * 0x20 = 0x220. That leaves room for the indexes 0 to 19 without
  // running into the next font's keys.
  EXPECT_EQ(FontKeyOf(17), 0x220u);
  EXPECT_EQ(FontBucketOf(0x20), 4);
  EXPECT_EQ(FontBucketOf(0x220), 4);
  for (uint32_t index = 0; index < 20; ++index) {
    // Eight neighbouring keys share a bucket, so indexes 0 to 7 fall in bucket 4, 8 to 15 in
    // bucket 5 and 16 to 19 in bucket 6.
    EXPECT_EQ(FontBucketOf(key_ + index), 4 + static_cast<int32_t>(index / 8)) << index;
  }
}

TEST_F(FontLists, AddGetAndReplace) {
  GDeviceFontHandle font = NewFont();
  a_->list.Add(key_, font, 3);
  EXPECT_EQ(static_cast<TestFont*>(font.get())->number_, 0);
  GDeviceFontHandle got = a_->list.Get(key_, 3);
  EXPECT_EQ(got.get(), font.get());
  EXPECT_EQ(a_->list.Contains(key_, 3), 1);
  EXPECT_EQ(a_->list.Get(key_, 4), nullptr);
  EXPECT_EQ(b_->list.Get(key_, 3), nullptr);
  // Adding the stored object again keeps it alive.
  TestFont* raw = static_cast<TestFont*>(font.get());
  font.reset();
  got.reset();
  // The test's own handles are gone, so the object lives only through the list and the handle
  // passed here. Releasing the old entry must not destroy the object being stored.
  a_->list.Add(key_, a_->list.Get(key_, 3), 3);
  EXPECT_EQ(a_->list.Get(key_, 3).get(), raw);
  EXPECT_EQ(gLiveFonts, 1);
  a_->list.Add(key_, NewFont(), 3);  // replaces and releases
  EXPECT_EQ(gLiveFonts, 1);
  // The new font is made before the old one is released, so the two addresses cannot be the same
  // by chance.
  EXPECT_NE(a_->list.Get(key_, 3).get(), raw);
}

TEST_F(FontLists, HighestIndexAndOutOfRange) {
  a_->list.Add(key_, NewFont(), 19);
  EXPECT_EQ(a_->list.Contains(key_, 19), 1);
  // Index 19 is the last one accepted. Both 20 and -1 are dropped without an entry in the list,
  // and the fonts passed with them are released.
  a_->list.Add(key_, NewFont(), 20);
  a_->list.Add(key_, NewFont(), -1);
  EXPECT_EQ(a_->list.Count(), 1);
  EXPECT_EQ(GFontStateRegistryNT::Instance()->IsSet(key_, 20, a_.get()), 0);
}

TEST_F(FontLists, RemoveClearsTheEngineFont) {
  auto font = std::make_shared<TestFont>();
  a_->list.Add(key_, font, 2);
  EXPECT_EQ(a_->list.Remove(key_, 2), 1);
  // The test's own handle keeps the font alive after its removal, which makes the cleared pointer
  // visible.
  EXPECT_EQ(font->engineFont_, nullptr);
  EXPECT_EQ(a_->list.Remove(key_, 2), 0);
  EXPECT_EQ(GFontStateRegistryNT::Instance()->IsSet(key_, 2, a_.get()), 0);
}

TEST_F(FontLists, ClearOfAnUnsetIndexKeepsTheOwnerEntry) {
  GFontStateRegistryNT* registry = GFontStateRegistryNT::Instance();
  a_->list.Add(key_, NewFont(), 1);
  // The answer tells whether this owner has an entry for the key, not whether index 5 was set. An
  // unknown owner or key gives 0.
  EXPECT_EQ(registry->Clear(key_, 5, a_.get()), 1);
  EXPECT_EQ(registry->IsSet(key_, 1, a_.get()), 1);
  EXPECT_EQ(registry->Clear(key_, 5, b_.get()), 0);
  EXPECT_EQ(registry->Clear(FontKeyOf(99), 5, a_.get()), 0);
}

TEST_F(FontLists, GetNeedsTheRegistryFlag) {
  a_->list.Add(key_, NewFont(), 1);
  GFontStateRegistryNT::Instance()->Clear(key_, 1, a_.get());
  // A lookup asks the registry first: with the flag cleared, the font is hidden although the list
  // still holds it, as the count shows.
  EXPECT_EQ(a_->list.Get(key_, 1), nullptr);
  EXPECT_EQ(a_->list.Count(), 1);
}

TEST_F(FontLists, DestroyedEngineFontLeavesEveryDevice) {
  GFontStateRegistryNT* registry = GFontStateRegistryNT::Instance();
  for (int32_t index : {0, 7, 19}) {
    a_->list.Add(key_, NewFont(), index);
    b_->list.Add(key_, NewFont(), index);
  }
  a_->list.Add(FontKeyOf(2), NewFont(), 0);
  EXPECT_EQ(registry->RemoveFont(key_), 1);
  EXPECT_EQ(a_->removals, 3);
  EXPECT_EQ(b_->removals, 3);
  for (int32_t index : {0, 7, 19}) {
    EXPECT_EQ(a_->list.Get(key_, index), nullptr);
    EXPECT_EQ(b_->list.Get(key_, index), nullptr);
  }
  // Seven fonts were added and six removed. The survivor belongs to the other key, which the
  // removal must not touch.
  EXPECT_EQ(gLiveFonts, 1);
  EXPECT_EQ(registry->RemoveFont(key_), 0);
  EXPECT_NE(a_->list.Get(FontKeyOf(2), 0), nullptr);
}

TEST_F(FontLists, TransferKeepsTheTargetsOwnObjects) {
  auto mine = std::make_shared<TestFont>();
  auto theirs = std::make_shared<TestFont>();
  b_->list.Add(key_, mine, 0);       // source (new device)
  b_->list.Add(key_, NewFont(), 1);  // only in the source
  a_->list.Add(key_, theirs, 0);     // target (old device) holds index 0 already
  // A plain pointer serves to recognise the object after the move without keeping it alive.
  TestFont* movedRaw = static_cast<TestFont*>(b_->list.Get(key_, 1).get());
  b_->list.TransferTo(&a_->list);
  EXPECT_EQ(a_->list.Get(key_, 0).get(), theirs.get());
  EXPECT_EQ(a_->list.Get(key_, 1).get(), movedRaw);
  EXPECT_EQ(b_->list.Count(), 0);
  EXPECT_EQ(b_->list.Get(key_, 1), nullptr);
  // These handles would hold the count up by themselves: with mine still held it would be 3, not
  // 2.
  mine.reset();
  theirs.reset();
  EXPECT_EQ(gLiveFonts, 2);  // the source's own index-0 object was released
}

TEST_F(FontLists, TransferFromAnEmptyListChangesNothing) {
  a_->list.Add(key_, NewFont(), 4);
  b_->list.TransferTo(&a_->list);
  EXPECT_EQ(a_->list.Count(), 1);
  EXPECT_NE(a_->list.Get(key_, 4), nullptr);
}

TEST_F(FontLists, ListMissingComparesTwoOwners) {
  GFontStateRegistryNT* registry = GFontStateRegistryNT::Instance();
  a_->list.Add(key_, NewFont(), 0);
  a_->list.Add(key_, NewFont(), 2);
  b_->list.Add(key_, NewFont(), 2);
  a_->list.Add(FontKeyOf(3), NewFont(), 5);
  GFontStateRegistryNT::PairList pairs;
  registry->ListMissing(a_.get(), b_.get(), &pairs);
  // Index 2 is left out because both owners have it. The pairs are compared in order, the lower
  // font key first.
  GFontStateRegistryNT::PairList expected{{key_, 0}, {FontKeyOf(3), 5}};
  EXPECT_EQ(pairs, expected);
}

TEST_F(FontLists, DestroyedListLeavesTheRegistry) {
  a_->list.Add(key_, NewFont(), 0);
  a_.reset();
  EXPECT_EQ(gLiveFonts, 0);
  // The registry no longer calls the gone device.
  EXPECT_EQ(GFontStateRegistryNT::Instance()->RemoveFont(key_), 1);
}

TEST_F(FontLists, FontNumberCounter) {
  // Asking for the number does not use it up. Two advances take it from 1 to 3.
  EXPECT_EQ(a_->list.NextFontNumber(), 1);
  a_->list.AdvanceFontNumber();
  a_->list.AdvanceFontNumber();
  EXPECT_EQ(a_->list.NextFontNumber(), 3);
  a_->list.ResetFontNumber();
  EXPECT_EQ(a_->list.NextFontNumber(), 1);
}

// The engine destroys fonts on its own threads while the device's thread
// adds and looks up fonts: the lists must stay consistent.
TEST_F(FontLists, RemovalFromAnotherThreadWhileTheDeviceWorks) {
  constexpr uint32_t kFonts = 400;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    GFontStateRegistryNT* registry = GFontStateRegistryNT::Instance();
    // The flag is read only between rounds, so a round already begun runs through its 400 keys
    // before the thread ends.
    for (uint32_t round = 0; round < 3 && !done; ++round) {
      for (uint32_t f = 1; f <= kFonts; ++f) registry->RemoveFont(FontKeyOf(f));
    }
  });
  for (uint32_t f = 1; f <= kFonts; ++f) {
    for (int32_t index = 0; index < 3; ++index) {
      a_->list.Add(FontKeyOf(f), NewFont(), index);
      GDeviceFontHandle font = a_->list.Get(FontKeyOf(f), index);
      // The other thread may remove the font between Add and Get, so null is a normal answer here.
      // Otherwise the shared handle keeps the object alive during the call, even if the list drops
      // it meanwhile.
      if (font != nullptr) font->SetFontNumber(1);
    }
  }
  done = true;
  engine.join();
  a_->list.ClearAll();
  EXPECT_EQ(a_->list.Count(), 0);
}

}  // namespace
