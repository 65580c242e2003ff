// Command composites on disk (spooled bundles) and the null command.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/binarydata.h"
#include "core/spoollock.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/jobcommands.h"
#include "pipeline/nullcommand.h"
#include "pipeline/peripheral.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "settings/state.h"
#include "settings/settingsclasses.h"
#include "tests/core/store/store_fixture.h"
#include "tests/pipeline/recorder.h"
#include "tests/settings/goldenbytes.h"
#include "tools/demoimages.h"

using namespace storetest;

namespace {

const uint8_t kPayload[] = {1, 2, 3, 4, 5, 6, 7, 8};

GState* GroupWith(std::initializer_list<std::pair<int32_t, std::string>> strings, int32_t id = 256) {
  auto* group = new GState(id);
  for (const auto& [attributeId, text] : strings) group->Add(new GStringAttribute(text, attributeId));
  return group;
}

// Class ids and serial numbers of the commands a cursor walks.
std::vector<std::pair<RWClassID, int32_t>> Walk(GCommand& bundle) {
  std::vector<std::pair<RWClassID, int32_t>> walked;
  std::unique_ptr<GCommandCursor> cursor(bundle.CreateCommandCursor());
  while (cursor->Advance()) walked.emplace_back(cursor->Current()->isA(), cursor->Current()->GetSerialNumber());
  return walked;
}

// Font-table loads seen by the loader.
struct Load {
  uint32_t device;
  std::string file;
  bool locked;
};
std::vector<Load> gLoads;
int32_t RecordLoad(uint32_t device, const std::string& file) {
  gLoads.push_back({device, file, FilterSpoolLock().IsHeldByCurrentThread()});
  return 0;
}

// Scales a command's transform by 0.3 (not a float in the kernel build) and
// moves it 100 to the right, adding one when it has none.
class Move : public GReplayEdit {
 public:
  void Apply(GCommand& command) const override {
    GState* group = command.GetAttributes();
    if (group == nullptr) return;
    GTransformAttribute moved;
    if (auto* own = dynamic_cast<GTransformAttribute*>(group->FindByClassId(GTransformAttribute::kClassId))) moved = *own;
    moved.SetOffset({static_cast<int16_t>(moved.GetOffset().first + 100), moved.GetOffset().second});
    moved.SetScale({moved.GetScale().first * GReal(0.3), moved.GetScale().second});
    if (MPersistentComponent* old = group->RemoveByClassId(GTransformAttribute::kClassId)) DeleteIfUnreferenced(old);
    group->Add(new GTransformAttribute(moved));
  }
};

// A filter that only moves graphics: Transform makes the change, and it
// offers the same change as a replay edit.
class Mover : public GPeripheral {
 public:
  uint16_t GetChangeFlags() override { return 0; }
  GCommand* Transform(GCommand* command) override {
    transformed.push_back(command->isA());
    if (command->isA() == GPageStart::kClassId || command->isA() == GPageEnd::kClassId) return command;
    Move().Apply(*command);
    command->SetChanged();
    return command;
  }
  std::shared_ptr<const GReplayEdit> ReplayEdit(RWClassID id) override {
    if (!replays || id == GPageStart::kClassId || id == GPageEnd::kClassId) return nullptr;
    return std::make_shared<const Move>();
  }
  std::vector<RWClassID> transformed;
  // Off: every command is read, changed and written back.
  bool replays = true;
};

// A photo of 300 x 300 24-bit pixels (past the size the store moves without
// a buffer) and a small image, both with a clip to the page.
GRasterGraphic* Photo(int16_t side) {
  return demo::DemoImage(demo::DemoBitmap(24, side, side, std::vector<uint8_t>(size_t{900} * side, 7)),
                         GRect{0, 0, side, side});
}

// The transform of each graphic a walk reads.
std::vector<GTransformAttribute> Transforms(GCommand& page) {
  std::vector<GTransformAttribute> found;
  std::unique_ptr<GCommandCursor> cursor(page.CreateCommandCursor());
  while (cursor->Advance()) {
    GState* group = cursor->Current()->GetAttributes();
    auto* transform = group != nullptr ? dynamic_cast<GTransformAttribute*>(group->FindByClassId(103)) : nullptr;
    if (transform != nullptr) found.push_back(*transform);
  }
  return found;
}

}  // namespace

class SpoolTest : public StoreTest {
 protected:
  void TearDown() override {
    GCommandCompositeOnDisk::SetFontTableLoader(nullptr);
    gLoads.clear();
  }
  std::string path_ = NewPath("bundle");
};

TEST_F(SpoolTest, ABundleIsACommandButNotACommandComposite) {
  GCommandCompositeOnDisk bundle(Wide(path_), 1, 0);
  for (RWClassID id : {606, 601, 751}) EXPECT_TRUE(bundle.IsKindOf(id)) << id;
  EXPECT_FALSE(bundle.IsKindOf(605));
  EXPECT_EQ(bundle.IsComposite(), 1);

  GNullCommand null;
  for (RWClassID id : {712, 601, 751}) EXPECT_TRUE(null.IsKindOf(id)) << id;
}

TEST_F(SpoolTest, OnlyCommandsAreStored) {
  GCommandCompositeOnDisk bundle(Wide(path_), 1, 0);
  bundle.Store(new GBinaryData(3));
  bundle.Insert(new GPageStart(1));  // objects enter through the counted insert only
  EXPECT_EQ(bundle.Count(), 0u);
  bundle.Store(new GPageStart(1));
  EXPECT_EQ(bundle.Count(), 1u);
  bundle.Clear();  // does nothing to a bundle
  EXPECT_EQ(bundle.Count(), 1u);
}

TEST_F(SpoolTest, ASpooledDocumentReplaysTwiceInOrderAndGoesWithItsFile) {
  auto bundle = std::make_unique<GCommandCompositeOnDisk>(Wide(path_), 1, 0);
  std::vector<std::pair<RWClassID, int32_t>> spooled;
  recorder::Log expected;
  for (int page = 0; page < 100; ++page) {
    GCommand* commands[] = {new GPageStart(page), new GPassThroughCommand(kPayload, sizeof kPayload, 0, page),
                            new GPageEnd(page)};
    for (GCommand* command : commands) {
      spooled.emplace_back(command->isA(), command->GetSerialNumber());
      bundle->Store(command);
    }
    expected.insert(expected.end(), {"r.PageStart", "r.PassThrough", "r.PageEnd"});
  }
  bundle->Close();
  EXPECT_EQ(bundle->GetError(), 0);
  EXPECT_EQ(bundle->Count(), 300u);

  for (int replay = 0; replay < 2; ++replay) {
    SCOPED_TRACE(replay);
    EXPECT_EQ(Walk(*bundle), spooled);
    recorder::Recorder printer;
    GCountedRef hold(bundle.get());
    printer.Process(bundle.get());
    hold.Reset();
    EXPECT_EQ(printer.GetLog(), expected);
    EXPECT_EQ(bundle->GetStore().GetState(), MPersistentCompositeOnDisk::kClosed);
  }
  EXPECT_TRUE(Exists(path_));
  bundle.reset();
  EXPECT_FALSE(Exists(path_));
}

TEST_F(SpoolTest, AReplacedChildIsWhatTheNextReplaySees) {
  GCommandCompositeOnDisk bundle(Wide(path_), 1, 0);
  bundle.Store(new GPageStart(1));
  auto* end = new GPageEnd(1);
  int32_t endSerial = end->GetSerialNumber();
  bundle.Store(end);
  auto* replacement = new GNullCommand(9);
  int32_t replacementSerial = replacement->GetSerialNumber();
  {
    std::unique_ptr<GCommandCursor> cursor(bundle.CreateCommandCursor());
    ASSERT_TRUE(cursor->Advance());
    cursor->ReplaceCurrent(replacement);
    EXPECT_EQ(cursor->Current(), replacement);
  }
  EXPECT_EQ(Walk(bundle), (std::vector<std::pair<RWClassID, int32_t>>{{712, replacementSerial},
                                                                       {710, endSerial}}));
}

TEST_F(SpoolTest, TheGroupIsKeptAsACopyUnder406AndReadingItKeepsIt) {
  GCommandCompositeOnDisk bundle(Wide(path_), 1, 0);
  bundle.Store(new GPageStart(1));
  GCountedRef first(GroupWith({{300, "first"}}));
  GCountedRef second(GroupWith({{300, "second"}}));
  bundle.SetAttributes(first);
  bundle.SetAttributes(second);
  EXPECT_EQ(first->GetId(), 256);  // the caller's groups keep their ids
  EXPECT_EQ(second->GetId(), 256);
  EXPECT_EQ(bundle.GetAttributes(), nullptr);  // the in-memory group is another one

  uint32_t count = bundle.Count();
  for (int read = 0; read < 2; ++read) {
    GCountedRef group = bundle.GetAttributesRef();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetId(), 406);
    auto* text = dynamic_cast<GStringAttribute*>(group->FindById(300));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->String(), "second");
  }
  EXPECT_EQ(bundle.Count(), count);
  // The stored group comes where it was stored; the cursor passes it over.
  std::unique_ptr<MComponentIterator> walk(bundle.CreateIterator());
  int objects = 0;
  int groups = 0;
  while (walk->Advance()) {
    ++objects;
    if (walk->Current()->GetId() == 406) ++groups;
  }
  EXPECT_EQ(objects, 2);
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(Walk(bundle).size(), 1u);
}

TEST_F(SpoolTest, AStoredCommandCompositeKeepsItsGroupAndChildren) {
  GCommandCompositeOnDisk bundle(Wide(path_), 1, 0);
  auto* composite = new GCommandComposite(GroupWith({{301, "kept"}}), 12);
  std::vector<int32_t> serials;
  for (int i = 0; i < 3; ++i) {
    auto* child = new GPageStart(i);
    serials.push_back(child->GetSerialNumber());
    composite->Insert(child);
  }
  int32_t serial = composite->GetSerialNumber();
  bundle.Store(composite);
  bundle.Close();

  GCountedPtr out;
  bundle.TakeByClassId(out, GCommandComposite::kClassId);
  auto* back = out.As<GCommandComposite>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetId(), 12);
  EXPECT_EQ(back->GetSerialNumber(), serial);
  ASSERT_NE(back->GetAttributes(), nullptr);
  auto* text = dynamic_cast<GStringAttribute*>(back->GetAttributes()->FindById(301));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->String(), "kept");
  ASSERT_EQ(back->Count(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(back->At(i)->GetSerialNumber(), serials[i]);
}

TEST_F(SpoolTest, WalkingReloadsTheNamedFontTableInsideTheSpoolLock) {
  GCommandCompositeOnDisk::SetFontTableLoader(RecordLoad);
  GCommandCompositeOnDisk bundle(GroupWith({{407, "fonts.tbl"}, {408, "2A"}}), Wide(path_), 1, 0);
  bundle.Store(new GPageStart(1));
  Walk(bundle);
  {
    // A filter that holds the lock for its document replays without blocking.
    GSpoolLockHolder document(__FILE__, __LINE__);
    Walk(bundle);
  }
  ASSERT_EQ(gLoads.size(), 2u);
  for (const Load& load : gLoads) {
    EXPECT_EQ(load.device, 0x2Au);
    EXPECT_EQ(load.file, "fonts.tbl");
    EXPECT_TRUE(load.locked);
  }
  EXPECT_EQ(FilterSpoolLock().Depth(), 0u);

  // Without both texts, or with a handle that is not hexadecimal, nothing loads.
  gLoads.clear();
  const std::vector<std::pair<int32_t, std::string>> groups[] = {
      {{407, "fonts.tbl"}}, {{408, "2A"}}, {{407, "fonts.tbl"}, {408, "2G"}}, {{407, ""}, {408, "2A"}},
      {{407, "fonts.tbl"}, {408, "123456789"}}};
  for (const auto& strings : groups) {
    auto* group = new GState(256);
    for (const auto& [id, text] : strings) group->Add(new GStringAttribute(text, id));
    GCommandCompositeOnDisk other(group, Wide(NewPath("bundle")), 1, 0);
    Walk(other);
  }
  EXPECT_TRUE(gLoads.empty());
}

// A search through a walk (the producer looks for error commands in every
// page file) finds a command at any depth; one for a command the closed file
// lacks leaves it closed, with its font table reloaded as a walk would.
TEST_F(SpoolTest, ASearchInAWalkFindsCommandsAtAnyDepthAndSkipsClosedFilesThatLackThem) {
  GCommandCompositeOnDisk::SetFontTableLoader(RecordLoad);
  GCommandCompositeOnDisk bundle(GroupWith({{407, "fonts.tbl"}, {408, "2A"}}), Wide(path_), 1, 0);
  bundle.Store(new GPageStart(1));
  auto* nested = new GCommandComposite(0);
  nested->Insert(new GErrorCommand(7, nullptr, 0));
  bundle.Store(nested);
  bundle.Store(new GPageEnd(1));
  bundle.Close();
  const struct {
    RWClassID id;
    bool found;
  } cases[] = {{GErrorCommand::kClassId, true}, {GPageEnd::kClassId, true}, {GDocumentEnd::kClassId, false},
               {GJobAbort::kClassId, false}};
  for (const auto& c : cases) {
    gLoads.clear();
    GCountedPtr out;
    bundle.FindInWalk(out, c.id);
    EXPECT_EQ(static_cast<bool>(out), c.found) << c.id;
    if (out) EXPECT_EQ(out->isA(), c.id);
    EXPECT_EQ(bundle.GetStore().GetState(), MPersistentCompositeOnDisk::kClosed);
    EXPECT_EQ(gLoads.size(), 1u) << c.id;
  }
  GCountedPtr error;
  bundle.FindInWalk(error, GErrorCommand::kClassId);
  ASSERT_TRUE(error);
  EXPECT_EQ(static_cast<GErrorCommand*>(error.Get())->GetCode(), 7);
  EXPECT_EQ(bundle.GetError(), 0);
}

TEST_F(SpoolTest, ACopySharesTheStoreAndTheFileOutlivesIt) {
  auto bundle = std::make_unique<GCommandCompositeOnDisk>(Wide(path_), 1, 0);
  bundle->Store(new GPageStart(1));
  {
    GCommandCompositeOnDisk copy(*bundle);
    EXPECT_TRUE(copy.IsDeepEqual(bundle.get()));
    copy.Store(new GPageEnd(1));
  }
  EXPECT_TRUE(Exists(path_));
  EXPECT_EQ(bundle->Count(), 2u);
  bundle.reset();
  EXPECT_FALSE(Exists(path_));
}

TEST_F(SpoolTest, ABundleComesOnlyFromItsStoresOwnFile) {
  // No settings stream (DEVMODE, pool) may name a store or a bundle.
  for (RWClassID id : {781, 782, 606}) EXPECT_FALSE(IsSettingsClass(id)) << id;
  GCommandCompositeOnDisk bundle(GroupWith({{407, "x"}, {408, "1"}}), Wide(path_), 1, 0);
  std::vector<uint8_t> bytes = golden::Save(&bundle);
  RWMemorySource source(bytes);
  RWbistream stream(source);
  EXPECT_EQ(RWReadObject(stream), nullptr);
  EXPECT_TRUE(stream.fail());

  // Nested in another store it comes back, naming the same spool file.
  GCommandCompositeOnDisk outer(Wide(NewPath("outer")), 1, 0);
  bundle.Store(new GPageStart(1));
  outer.Store(new GCommandCompositeOnDisk(bundle));
  outer.Close();
  GCountedPtr out;
  outer.TakeByClassId(out, GCommandCompositeOnDisk::kClassId);
  auto* back = out.As<GCommandCompositeOnDisk>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetStore().GetFileName(), path_);
  EXPECT_EQ(back->Count(), 1u);
}

TEST_F(SpoolTest, AFailedSpoolFileShowsAnErrorAndRefusesCommands) {
  GCommandCompositeOnDisk bundle(u"not-in-the-temporary-directory.spl", 1, 0);
  EXPECT_NE(bundle.GetError(), 0);
  bundle.Store(new GPageStart(1));
  EXPECT_EQ(bundle.Count(), 0u);
}

TEST_F(SpoolTest, TheNullCommandDoesNothing) {
  GCountedRef null(new GNullCommand(GroupWith({}), 4));
  recorder::Recorder printer;
  EXPECT_EQ(static_cast<GCommand*>(null.Get())->Execute(printer), 0);
  EXPECT_TRUE(printer.GetLog().empty());

  GNullCommand plain(5);
  plain.SetSerialNumber(8);
  EXPECT_EQ(golden::Save(&plain), golden::Bytes().open(712).component(5, 8).i32(1).ref(0).u32(1).close().get());
  GNullCommand copy(plain);
  EXPECT_TRUE(copy.IsDeepEqual(&plain));
  EXPECT_FALSE(GNullCommand(6).IsDeepEqual(&plain));
}

// A filter that only changes a photo's settings leaves the photo in its page
// file unread; the page makes the change each time it is read, exactly as a
// written-back command would read, and a command written back is never
// changed twice.
TEST_F(SpoolTest, APhotoIsEditedOnReplayInsteadOfWrittenBack) {
  auto fill = [](GCommandCompositeOnDisk& page) {
    page.Store(new GPageStart(1));
    page.Store(Photo(300));
    page.Store(Photo(10));
    page.Store(new GPageEnd(1));
    page.Close();
  };
  auto process = [](GCommandCompositeOnDisk& page, Mover& mover) {
    GCountedRef hold(&page);
    EXPECT_EQ(mover.Process(&page), &page);
    hold.Reset();
    EXPECT_EQ(page.GetError(), 0);
  };
  GCommandCompositeOnDisk page(Wide(path_), 1, 0);
  fill(page);
  Mover mover;
  process(page, mover);
  // Neither image was read: a change to its settings is all the filter makes.
  EXPECT_EQ(mover.transformed, (std::vector<RWClassID>{GPageStart::kClassId, GPageEnd::kClassId}));

  // The same page with its images read, changed and written back.
  GCommandCompositeOnDisk written(Wide(NewPath("written")), 1, 0);
  fill(written);
  Mover reader;
  reader.replays = false;
  process(written, reader);
  EXPECT_EQ(reader.transformed, (std::vector<RWClassID>{GPageStart::kClassId, GRasterGraphic::kClassId,
                                                        GRasterGraphic::kClassId, GPageEnd::kClassId}));
  const std::vector<GTransformAttribute> reference = Transforms(written);
  ASSERT_EQ(reference.size(), 2u);

  for (int replay = 0; replay < 2; ++replay) {
    SCOPED_TRACE(replay);
    const std::vector<GTransformAttribute> transforms = Transforms(page);
    ASSERT_EQ(transforms.size(), 2u);
    EXPECT_EQ(transforms[0].GetOffset(), (GTransformAttribute::Offset{100, 0}));
    // Bit for bit what the written-back images read: scales are stored as floats.
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(static_cast<double>(transforms[i].GetScale().first),
                static_cast<double>(reference[i].GetScale().first));
      EXPECT_TRUE(transforms[i].IsDeepEqual(&reference[i]));
    }
    EXPECT_EQ(static_cast<double>(transforms[0].GetScale().first), static_cast<double>(0.3f));
  }

  // Written back (edited), the photo is read as written: not moved again.
  {
    std::unique_ptr<GCommandCursor> cursor(page.CreateCommandCursor());
    ASSERT_TRUE(cursor->Advance());
    ASSERT_TRUE(cursor->Advance());
    ASSERT_EQ(cursor->Current()->isA(), GRasterGraphic::kClassId);
    cursor->ReplaceCurrent(cursor->Current());
    EXPECT_EQ(cursor->Finish(), 0);
  }
  GCommandCompositeOnDisk copy(page);  // a copy of the handle replays the same
  for (GCommandCompositeOnDisk* handle : {&page, &copy}) {
    const std::vector<GTransformAttribute> transforms = Transforms(*handle);
    ASSERT_EQ(transforms.size(), 2u);
    EXPECT_EQ(transforms[0].GetOffset(), (GTransformAttribute::Offset{100, 0}));
    EXPECT_TRUE(transforms[0].IsDeepEqual(&transforms[1]));
  }
}

namespace {

// Moves photos by one shared edit and reads every other command unchanged.
class PhotoMover : public GPeripheral {
 public:
  uint16_t GetChangeFlags() override { return 0; }
  GCommand* Transform(GCommand* command) override { return command; }
  std::shared_ptr<const GReplayEdit> ReplayEdit(RWClassID id) override {
    return id == GRasterGraphic::kClassId ? edit_ : nullptr;
  }

 private:
  std::shared_ptr<const GReplayEdit> edit_ = std::make_shared<const Move>();
};

}  // namespace

// A run of kept edits covers records in a row only: a photo written back
// earlier sits among them with a later number, and the rectangle between
// must not fall inside one run of the photos' edit.
TEST_F(SpoolTest, KeptEditRunsNeverSpanARecordTheyDoNotCover) {
  GCommandCompositeOnDisk page(Wide(path_), 1, 0);
  page.Store(new GPageStart(1));
  page.Store(Photo(10));
  page.Store(Photo(11));
  auto* state = new GGraphicBundle();
  state->Add(new GTransformAttribute(0, {5, 5}, {1.0f, 1.0f}));
  page.Store(new GRectangleGraphic(GRect{0, 0, 10, 10}, state, 0));
  page.Store(Photo(12));
  page.Store(new GPageEnd(1));
  page.Close();
  {
    // The second photo written back as it is: it gets the highest number.
    std::unique_ptr<GCommandCursor> cursor(page.CreateCommandCursor());
    ASSERT_TRUE(cursor->Advance());
    ASSERT_TRUE(cursor->Advance());
    ASSERT_TRUE(cursor->Advance());
    ASSERT_EQ(cursor->Current()->isA(), GRasterGraphic::kClassId);
    cursor->ReplaceCurrent(cursor->Current());
    EXPECT_EQ(cursor->Finish(), 0);
  }
  PhotoMover mover;
  GCountedRef hold(&page);
  EXPECT_EQ(mover.Process(&page), &page);
  hold.Reset();
  ASSERT_EQ(page.GetError(), 0);
  std::vector<int16_t> offsets;
  std::unique_ptr<GCommandCursor> cursor(page.CreateCommandCursor());
  while (cursor->Advance()) {
    GState* group = cursor->Current()->GetAttributes();
    auto* transform = group != nullptr ? dynamic_cast<GTransformAttribute*>(group->FindByClassId(103)) : nullptr;
    if (transform != nullptr) offsets.push_back(transform->GetOffset().first);
  }
  cursor.reset();
  page.Close();
  // Each photo moved once; the rectangle where it was.
  EXPECT_EQ(offsets, (std::vector<int16_t>{100, 100, 5, 100}));
}

namespace {

// Moves a command's transform `by` to the right, adding one when it has none.
class Shift : public GReplayEdit {
 public:
  explicit Shift(int16_t by) : by_(by) {}
  void Apply(GCommand& command) const override {
    GState* group = command.GetAttributes();
    if (group == nullptr) return;
    GTransformAttribute moved;
    if (auto* own = dynamic_cast<GTransformAttribute*>(group->FindByClassId(GTransformAttribute::kClassId))) moved = *own;
    moved.SetOffset({static_cast<int16_t>(moved.GetOffset().first + by_), moved.GetOffset().second});
    if (MPersistentComponent* old = group->RemoveByClassId(GTransformAttribute::kClassId)) DeleteIfUnreferenced(old);
    group->Add(new GTransformAttribute(moved));
  }

 private:
  int16_t by_;
};

// Moves rectangles, as a kept edit when it replays; reads polygons, moving
// them in place, and each polygon it processes makes later moves 10 longer
// (its answer changes as it processes commands).
class Stepper : public GPeripheral {
 public:
  explicit Stepper(bool replays) : replays_(replays) {}
  uint16_t GetChangeFlags() override { return 0; }
  GCommand* Transform(GCommand* command) override {
    const RWClassID id = command->isA();
    processed.push_back(id);
    if (id != GRectangleGraphic::kClassId && id != GPolygonGraphic::kClassId) return command;
    Shift(by_).Apply(*command);
    command->SetChanged();
    if (id == GPolygonGraphic::kClassId) {
      by_ = static_cast<int16_t>(by_ + 10);
      edit_.reset();
    }
    return command;
  }
  std::shared_ptr<const GReplayEdit> ReplayEdit(RWClassID id) override {
    asked.push_back(id);
    if (!replays_ || id != GRectangleGraphic::kClassId) return nullptr;
    if (edit_ == nullptr) edit_ = std::make_shared<const Shift>(by_);
    return edit_;
  }
  std::vector<RWClassID> processed;
  std::vector<RWClassID> asked;

 private:
  bool replays_;
  int16_t by_ = 10;
  std::shared_ptr<const GReplayEdit> edit_;
};

GGraphicBundle* Placed(int16_t x) {
  auto* state = new GGraphicBundle();
  state->Add(new GTransformAttribute(0, {x, 0}, {1.0f, 1.0f}));
  return state;
}

// Stores the commands a shape names, from `at` to its end or to the closing
// bracket: S and E a page's start and end, r a rectangle, p a polygon, n a
// null command, g the page file's group, [..] a bundle and {..} a page file
// (held in `files`, as a page filter holds its pages, for its file to stay).
void Fill(const std::string& shape, size_t& at, const std::function<void(GCommand*)>& store,
          GCommandCompositeOnDisk* file, std::vector<GCountedRef>& files) {
  static const GPoint kPoints[] = {{0, 0}, {5, 0}, {0, 5}};
  while (at < shape.size()) {
    const char c = shape[at++];
    if (c == ']' || c == '}') return;
    const auto x = static_cast<int16_t>(at);
    if (c == 'S') store(new GPageStart(1));
    if (c == 'E') store(new GPageEnd(1));
    if (c == 'r') store(new GRectangleGraphic(GRect{0, 0, 9, 9}, Placed(x), 0));
    if (c == 'p') store(new GPolygonGraphic(GPointList{1, nullptr, kPoints, 3}, Placed(x), 0));
    if (c == 'n') store(new GNullCommand(0));
    if (c == 'g' && file != nullptr) file->SetAttributes(GCountedRef(GroupWith({{300, "group"}})));
    if (c == '[') {
      auto* bundle = new GCommandComposite(0);
      Fill(shape, at, [bundle](GCommand* command) { bundle->Insert(command); }, nullptr, files);
      store(bundle);
    }
    if (c == '{') {
      auto* nested = new GCommandCompositeOnDisk(Wide(NewPath("nested")), 1, 0);
      files.emplace_back(nested);
      Fill(shape, at, [nested](GCommand* command) { nested->Store(command); }, nested, files);
      nested->Close();
      store(nested);
    }
  }
}

// Each command a walk reads, bundles and page files opened: its class and
// where its transform puts it (-1 without one).
void Flatten(GCommand& bundle, std::vector<std::pair<RWClassID, int>>& out) {
  std::unique_ptr<GCommandCursor> cursor(bundle.CreateCommandCursor());
  while (cursor->Advance()) {
    GCommand* command = cursor->Current();
    if (command->IsComposite() != 0) {
      out.emplace_back(command->isA(), -1);
      Flatten(*command, out);
      continue;
    }
    GState* group = command->GetAttributes();
    auto* transform = group != nullptr ? dynamic_cast<GTransformAttribute*>(group->FindByClassId(103)) : nullptr;
    out.emplace_back(command->isA(), transform != nullptr ? transform->GetOffset().first : -1);
  }
  EXPECT_EQ(cursor->Finish(), 0);
}

}  // namespace

// A walk that leaves the edited commands unread gives every command as the
// walk that reads, changes and writes back each one, however the page file
// mixes them with commands the peripheral reads, bundles, page files and
// other objects, over several walks; and the peripheral is asked about each
// class once between the commands it processes.
TEST_F(SpoolTest, KeptEditsReadBackAsWrittenBackCommandsForEveryShape) {
  struct Case {
    const char* shape;
    int walks;
    // Asked of the replaying peripheral in its first walk ('r', 'p', ...).
    const char* asked;
  };
  const Case cases[] = {
      {"SrrrrE", 1, "SrE"},
      {"SrrprrpE", 1, "SrprpE"},
      {"SrrprrpE", 2, "SrprpE"},
      {"SgrnrrE", 1, "SrnrE"},
      {"Sr[rpr]rE", 1, "SrrE"},
      {"Sr{pn}rnE", 1, "SrpnrnE"},
      {"S[rr]p{}rrE", 2, "SprE"},
      {"rrpr", 1, "rpr"},
      {"", 1, ""},
  };
  auto code = [](RWClassID id) {
    switch (id) {
      case GPageStart::kClassId: return 'S';
      case GPageEnd::kClassId: return 'E';
      case GRectangleGraphic::kClassId: return 'r';
      case GPolygonGraphic::kClassId: return 'p';
      case GNullCommand::kClassId: return 'n';
      default: return '?';
    }
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.shape);
    std::vector<std::pair<RWClassID, int>> flat[2];
    std::vector<RWClassID> processed[2];
    std::string asked;
    for (int replays = 0; replays < 2; ++replays) {
      std::vector<GCountedRef> files;
      GCommandCompositeOnDisk page(Wide(NewPath("shape")), 1, 0);
      size_t at = 0;
      Fill(test.shape, at, [&page](GCommand* command) { page.Store(command); }, &page, files);
      page.Close();
      for (int walk = 0; walk < test.walks; ++walk) {
        Stepper stepper(replays != 0);
        GCountedRef hold(&page);
        EXPECT_EQ(stepper.Process(&page), &page);
        hold.Reset();
        ASSERT_EQ(page.GetError(), 0);
        for (RWClassID id : stepper.processed)
          if (id != GRectangleGraphic::kClassId) processed[replays].push_back(id);
        if (replays != 0 && walk == 0)
          for (RWClassID id : stepper.asked) asked += code(id);
      }
      Flatten(page, flat[replays]);
      page.Close();
    }
    EXPECT_EQ(flat[1], flat[0]);
    EXPECT_EQ(processed[1], processed[0]);
    EXPECT_EQ(asked, test.asked);
  }
}

// Kept edits of rectangles whose numbers are not in a row (a command taken
// out between them, a polygon written back before them) read back as the
// rectangles written back do, each moved once, over two walks. Each walk
// keeps one run for the rectangles before the polygon, across the number
// given up between them, and one for those after it.
TEST_F(SpoolTest, KeptEditsSpanOnlyNumbersNoOtherRecordHas) {
  std::vector<std::pair<RWClassID, int>> flat[2];
  for (int replays = 0; replays < 2; ++replays) {
    std::vector<GCountedRef> files;
    GCommandCompositeOnDisk page(Wide(NewPath("gaps")), 1, 0);
    size_t at = 0;
    Fill("SrnrprrE", at, [&page](GCommand* command) { page.Store(command); }, &page, files);
    GCountedPtr taken;
    page.TakeByClassId(taken, GNullCommand::kClassId);
    ASSERT_NE(taken.Get(), nullptr);
    page.Close();
    for (int walk = 0; walk < 2; ++walk) {
      Stepper stepper(replays != 0);
      GCountedRef hold(&page);
      EXPECT_EQ(stepper.Process(&page), &page);
      hold.Reset();
      ASSERT_EQ(page.GetError(), 0);
      EXPECT_EQ(page.KeptEditRuns(), replays != 0 ? 2u * (walk + 1) : 0u) << "walk " << walk;
    }
    Flatten(page, flat[replays]);
    page.Close();
  }
  EXPECT_EQ(flat[1], flat[0]);
  // Moved 10, then 20 once the polygon has been moved, in each walk.
  const std::vector<std::pair<RWClassID, int>> expected = {
      {GPageStart::kClassId, -1},       {GRectangleGraphic::kClassId, 22}, {GRectangleGraphic::kClassId, 24},
      {GPolygonGraphic::kClassId, 25},  {GRectangleGraphic::kClassId, 46}, {GRectangleGraphic::kClassId, 47},
      {GPageEnd::kClassId, -1}};
  EXPECT_EQ(flat[0], expected);
}

// A one-block record whose index names class 0 (as a damaged file may) is
// asked about like any other class; it cannot be read, so the walk ends
// there with the page file's error rather than going round for ever.
TEST_F(SpoolTest, AWalkAsksAboutARecordOfClassZeroAndEnds) {
  class ClassZero : public GNullCommand {
   public:
    ClassZero() : GNullCommand(0) {}
    RWClassID isA() const override { return 0; }
  };
  for (bool replays : {false, true}) {
    SCOPED_TRACE(replays);
    // Held by the error that the walk answers with.
    GCountedRef held(new GCommandCompositeOnDisk(Wide(NewPath("zero")), 1, 0));
    auto& page = *held.As<GCommandCompositeOnDisk>();
    page.Store(new GPageStart(0));
    page.Store(new ClassZero);
    page.Store(new GRectangleGraphic(GRect{0, 0, 10, 10}, new GGraphicBundle(), 0));
    page.Store(new GPageEnd(0));
    page.Close();
    Stepper stepper(replays);
    GCountedRef result(stepper.Process(&page));
    EXPECT_NE(std::find(stepper.asked.begin(), stepper.asked.end(), RWClassID{0}), stepper.asked.end());
    EXPECT_EQ(stepper.processed, std::vector<RWClassID>{GPageStart::kClassId});
    ASSERT_NE(result.As<GCommand>(), nullptr);
    EXPECT_EQ(result.As<GCommand>()->isA(), GErrorCommand::kClassId);
    page.Close();
  }
}
