// The extension hook filters: which manager operations each filter calls,
// with which hook flag, replacements taking the command's place, spooled
// pages reaching the late filter, and the stored form (the peripheral's only).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filters/extensionhookfilter.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/driverextensionmanager.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/passthrough.h"
#include "platform/classlib/rwbstream.h"
#include "tests/core/store/store_fixture.h"
#include "tests/pipeline/producer/producer_fixture.h"

namespace {

using producertest::ProducerTest;

// A recording stand-in for the job's driver-extension manager: the real
// manager (which loads the printer's extension modules) is not part of this
// build yet, so the filters are tested against its interface. It may answer
// a replacement for page starts and ends: a bundle of the page command and a
// pass-through record.
class RecordingManager : public GDriverExtensionManager {
 public:
  std::vector<std::string> calls;
  bool replace = false;
  bool wantsPages = true;

  void BeginDocument(GDocumentStart&) override { calls.push_back("begin"); }
  void EndDocument(GDocumentEnd&) override { calls.push_back("end"); }
  GCommand* AddPageStartData(GPageStart& command, int32_t flag) override {
    calls.push_back("start" + std::to_string(flag));
    return Replacement(command);
  }
  GCommand* AddPageEndData(GPageEnd& command, int32_t flag) override {
    calls.push_back("pageend" + std::to_string(flag));
    return Replacement(command);
  }
  bool WantsPageData(int32_t) const override { return wantsPages; }

 private:
  GCommand* Replacement(GCommand& command) const {
    if (!replace) return nullptr;
    auto* bundle = new GCommandComposite(nullptr, 0);
    bundle->Insert(&command);
    static const uint8_t data[] = {'X', 'T'};
    bundle->Insert(new GPassThroughCommand(data, 2, 0, 0));
    return bundle;
  }
};

std::vector<uint8_t> Save(const RWCollectable& object) {
  RWVectorSink sink;
  RWbostream out(sink);
  RWWriteObject(out, &object);
  EXPECT_FALSE(out.fail());
  return sink.Bytes();
}

std::unique_ptr<RWCollectable> Restore(const std::vector<uint8_t>& bytes) {
  RWMemorySource source(bytes);
  RWbistream in(source);
  return std::unique_ptr<RWCollectable>(RWReadObject(in));
}

// Runs the command through the filter the way a chain does: the caller holds
// the command and takes the answer.
GCountedRef Pass(GPeripheral& filter, GCommand* command) {
  GCountedRef held(command);
  filter.ProcessHeld(held);
  return held;
}

class HookFilterTest : public ProducerTest {
 protected:
  void SetUp() override {
    ProducerTest::SetUp();
    if (HasFatalFailure()) return;
    producer_->SetExtensionManager(&manager_);
  }
  void TearDown() override {
    if (producer_ != nullptr) producer_->SetExtensionManager(nullptr);
    ProducerTest::TearDown();
  }

  GCommand* DocumentStart(GDevice* job) { return new GDocumentStart(u"doc", u"USB001", job, 0); }
  static GCommand* DocumentEnd() { return new GDocumentEnd(u"doc", u"USB001", 0); }
  static GCommand* PageStart() { return new GPageStart(nullptr, 0); }
  static GCommand* PageEnd() { return new GPageEnd(nullptr, 0); }

  // Runs a whole small document through the filter; answers the commands
  // that came out (by class id).
  std::vector<RWClassID> RunDocument(GPeripheral& filter, GDevice* job) {
    std::vector<RWClassID> out;
    for (GCommand* c : {DocumentStart(job), PageStart(), PageEnd(), DocumentEnd()})
      out.push_back(Pass(filter, c)->isA());
    return out;
  }

  // A spooled page (start, a rectangle, end) whose file is closed, as the
  // spooling filters hand pages on.
  static GCommandCompositeOnDisk* ClosedPage(const std::string& path) {
    auto* spooled = new GCommandCompositeOnDisk(storetest::Wide(path), 1, 0);
    for (GCommand* c : {PageStart(), static_cast<GCommand*>(new GRectangleGraphic({0, 0, 10, 10}, nullptr, 0)),
                        PageEnd()})
      spooled->Store(c);
    spooled->Close();
    return spooled;
  }

  RecordingManager manager_;
};

TEST_F(HookFilterTest, ClassesAreRegisteredWithTheirIds) {
  const struct {
    const char* name;
    RWClassID id;
    std::shared_ptr<GPeripheral> made;
  } cases[] = {
      {"GAAFilter1", 1115, std::make_shared<GAAFilter1>()},
      {"GAAFilter2", 1116, std::make_shared<GAAFilter2>()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.made->isA(), c.id) << c.name;
    for (RWClassID kind : {c.id, RWClassID{760}, RWClassID{753}, RWClassID{751}})
      EXPECT_TRUE(c.made->IsKindOf(kind)) << c.name << " " << kind;
    EXPECT_EQ(c.made->GetChangeFlags(), 0) << c.name;
    std::unique_ptr<RWCollectable> back = Restore(Save(*c.made));
    ASSERT_NE(back, nullptr) << c.name;
    EXPECT_EQ(back->isA(), c.id) << c.name;
    EXPECT_TRUE(static_cast<MPersistentComponent*>(back.get())->IsDeepEqual(c.made.get())) << c.name;
  }
}

// Nothing of their own is stored: the object is its class id, the
// peripheral part, whose last fields are the add-on list 64, kind 6 and mode
// 2, and at once the closing mark. Copies take the device and the manager.
TEST_F(HookFilterTest, StoredFormIsThePeripheralsOnly) {
  const std::vector<uint8_t> tail{64, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, '}'};
  GAAFilter1 early;
  GAAFilter2 late;
  for (const auto& [filter, id] : {std::pair<GPeripheral*, uint16_t>{&early, 1115}, {&late, 1116}}) {
    std::vector<uint8_t> bytes = Save(*filter);
    ASSERT_GT(bytes.size(), tail.size() + 3);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<uint8_t>{':', static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8), '{'}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<ptrdiff_t>(tail.size()), bytes.end()), tail);
  }
  EXPECT_EQ(Save(early).size(), Save(late).size());
  EXPECT_EQ(early.binaryStoreSize(), late.binaryStoreSize());

  Pass(early, DocumentStart(producer_));
  GAAFilter1 copy(early);
  EXPECT_EQ(copy.GetDevice(), producer_);
  EXPECT_EQ(copy.GetExtensionManager(), &manager_);
  // A restored filter has seen no document: nothing came back from storage.
  std::unique_ptr<RWCollectable> back = Restore(Save(early));
  auto* restored = dynamic_cast<GAAFilter1*>(back.get());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->GetExtensionManager(), nullptr);
}

TEST_F(HookFilterTest, WithoutDeviceOrManagerEverythingPasses) {
  for (bool withDevice : {false, true}) {
    producer_->SetExtensionManager(withDevice ? nullptr : &manager_);
    GAAFilter1 early;
    GAAFilter2 late;
    GDevice* job = withDevice ? producer_ : nullptr;
    const std::vector<RWClassID> plain{705, 709, 710, 706};
    EXPECT_EQ(RunDocument(early, job), plain) << withDevice;
    EXPECT_EQ(RunDocument(late, job), plain) << withDevice;
    EXPECT_EQ(early.GetExtensionManager(), nullptr);
    EXPECT_EQ(late.GetExtensionManager(), nullptr);
  }
  EXPECT_TRUE(manager_.calls.empty());
}

TEST_F(HookFilterTest, EachFilterCallsItsOwnHooksWithItsFlag) {
  GAAFilter1 early;
  RunDocument(early, producer_);
  EXPECT_EQ(early.GetDevice(), producer_);
  EXPECT_EQ(manager_.calls, (std::vector<std::string>{"begin", "start0", "pageend0"}));
  manager_.calls.clear();
  GAAFilter2 late;
  RunDocument(late, producer_);
  EXPECT_EQ(manager_.calls, (std::vector<std::string>{"start1", "pageend1", "end"}));
}

TEST_F(HookFilterTest, ReplacementTakesTheCommandsPlace) {
  manager_.replace = true;
  for (int late : {0, 1}) {
    std::unique_ptr<GPeripheral> filter(late ? static_cast<GPeripheral*>(new GAAFilter2)
                                             : static_cast<GPeripheral*>(new GAAFilter1));
    EXPECT_EQ(RunDocument(*filter, producer_), (std::vector<RWClassID>{705, 605, 605, 706})) << late;
    GCountedRef start(PageStart());
    GCountedRef answer = Pass(*filter, static_cast<GCommand*>(start.Get()));
    auto* bundle = dynamic_cast<GCommandComposite*>(answer.Get());
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->Count(), 2u);
    EXPECT_EQ(bundle->Children().Items()[0].Get(), start.Get());
  }
}

// The late filter looks into in-memory bundles child by child.
TEST_F(HookFilterTest, LateFilterProcessesBundleChildren) {
  GAAFilter2 late;
  Pass(late, DocumentStart(producer_));
  auto* bundle = new GCommandComposite(nullptr, 0);
  bundle->Insert(PageStart());
  bundle->Insert(new GRectangleGraphic({0, 0, 10, 10}, nullptr, 0));
  bundle->Insert(PageEnd());
  Pass(late, bundle);
  EXPECT_EQ(manager_.calls, (std::vector<std::string>{"start1", "pageend1"}));
}

// A spooled page: only the first page start and the first page end inside
// are transformed and put back, and the bundle is closed.
TEST_F(HookFilterTest, SpooledPageReachesTheLateFilter) {
  manager_.replace = true;
  GAAFilter2 late;
  Pass(late, DocumentStart(producer_));
  auto* spooled = new GCommandCompositeOnDisk(storetest::Wide(storetest::NewPath("aahooks")), 1, 0);
  GCountedRef hold(spooled);
  for (GCommand* c : {PageStart(), static_cast<GCommand*>(new GRectangleGraphic({0, 0, 10, 10}, nullptr, 0)),
                      PageEnd(), PageStart(), PageEnd()})
    spooled->Store(c);
  ASSERT_EQ(spooled->GetError(), 0);
  GCountedRef answer = Pass(late, spooled);
  EXPECT_EQ(answer.Get(), spooled);
  EXPECT_EQ(manager_.calls, (std::vector<std::string>{"start1", "pageend1"}));
  EXPECT_EQ(spooled->GetStore().GetState(), MPersistentCompositeOnDisk::kClosed);
  // Walking it again: the first page start and end are the replacement bundles.
  std::vector<RWClassID> walked;
  std::unique_ptr<GCommandCursor> cursor(spooled->CreateCommandCursor());
  ASSERT_NE(cursor, nullptr);
  while (cursor->Advance()) walked.push_back(cursor->Current()->isA());
  EXPECT_EQ(walked, (std::vector<RWClassID>{605, GRectangleGraphic::kClassId, 605, 709, 710}));
}


// A spooled page whose page start and end come back unchanged is not written
// back: its file, closed once before, stays byte for byte as it was. When the
// extensions add data, the page file changes.
TEST_F(HookFilterTest, SpooledPageIsWrittenBackOnlyWhenChanged) {
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replaced" : "unchanged");
    manager_.replace = replace;
    manager_.calls.clear();
    GAAFilter2 late;
    Pass(late, DocumentStart(producer_));
    const std::string path = storetest::NewPath("aahooks");
    GCountedRef hold(ClosedPage(path));
    auto* spooled = static_cast<GCommandCompositeOnDisk*>(hold.Get());
    ASSERT_EQ(spooled->GetError(), 0);
    const std::vector<uint8_t> before = storetest::FileBytes(path);
    ASSERT_FALSE(before.empty());
    Pass(late, spooled);
    EXPECT_EQ(manager_.calls, (std::vector<std::string>{"start1", "pageend1"}));
    EXPECT_EQ(spooled->GetError(), 0);
    EXPECT_EQ(spooled->GetStore().GetState(), MPersistentCompositeOnDisk::kClosed);
    EXPECT_EQ(storetest::FileBytes(path) != before, replace);
    std::vector<RWClassID> walked;
    std::unique_ptr<GCommandCursor> cursor(spooled->CreateCommandCursor());
    ASSERT_NE(cursor, nullptr);
    while (cursor->Advance()) walked.push_back(cursor->Current()->isA());
    const RWClassID start = replace ? 605 : GPageStart::kClassId;
    const RWClassID end = replace ? 605 : GPageEnd::kClassId;
    EXPECT_EQ(walked, (std::vector<RWClassID>{start, GRectangleGraphic::kClassId, end}));
  }
}

// When no extension takes page data, or there is no manager, a spooled page
// closed before is not opened for the hooks: the replay is its only reader.
// Its file taken away shows it (an open would fail and mark the bundle).
TEST_F(HookFilterTest, SpooledPageIsNotOpenedWhenNoExtensionTakesPageData) {
  struct Case {
    const char* name;
    bool withManager;
    bool wantsPages;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"no extension takes page data", true, false, {}},
      {"no manager", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager_.calls.clear();
    manager_.wantsPages = c.wantsPages;
    producer_->SetExtensionManager(c.withManager ? &manager_ : nullptr);
    GAAFilter2 late;
    Pass(late, DocumentStart(producer_));
    const std::string path = storetest::NewPath("aahooks");
    GCountedRef hold(ClosedPage(path));
    auto* spooled = static_cast<GCommandCompositeOnDisk*>(hold.Get());
    ASSERT_EQ(spooled->GetError(), 0);
    ASSERT_TRUE(std::filesystem::remove(path));
    GCountedRef answer = Pass(late, spooled);
    EXPECT_EQ(answer.Get(), spooled);
    EXPECT_EQ(manager_.calls, c.calls);
    EXPECT_EQ(spooled->GetError(), 0);
    EXPECT_EQ(spooled->GetStore().GetState(), MPersistentCompositeOnDisk::kClosed);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  producer_->SetExtensionManager(&manager_);
}

// A spooled page holding the document end still hands it to the manager when
// no extension takes page data.
TEST_F(HookFilterTest, SpooledDocumentEndStillReachesTheManager) {
  manager_.wantsPages = false;
  GAAFilter2 late;
  Pass(late, DocumentStart(producer_));
  auto* spooled = new GCommandCompositeOnDisk(storetest::Wide(storetest::NewPath("aahooks")), 1, 0);
  GCountedRef hold(spooled);
  for (GCommand* c : {PageStart(), PageEnd(), DocumentEnd()}) spooled->Store(c);
  spooled->Close();
  ASSERT_EQ(spooled->GetError(), 0);
  Pass(late, spooled);
  EXPECT_EQ(manager_.calls, (std::vector<std::string>{"end"}));
  EXPECT_EQ(spooled->GetError(), 0);
}

}  // namespace
