// A recording handed on by a spooling filter names its pages by their places
// in the page list: a walk gets each page as a bundle while it stands on it,
// and the page waits parked again once the walk moves on, with any edit it
// keeps for its read-back. A page a walk replaced by a no-op stays taken; any
// other replacement takes its place alone, the pages around it kept in order.
// The files go with the last holder of the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filters/spooledrecording.h"
#include "filters/spoolingfilter.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/nullcommand.h"
#include "settings/state.h"
#include "settings/valueattribute.h"
#include "tests/core/store/store_fixture.h"
#include "tests/filters/spool/markedpages.h"
#include "tests/pipeline/recorder.h"

using namespace storetest;
using namespace spooltest;
using recorder::Recorder;

namespace {

constexpr char kExtension[] = ".rpg";

std::string PageName(uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "/%x%s", number, kExtension);
  return SpoolDirectory() + name;
}

// A closed page file named by `number`, its start marked with the number.
GCommand* NewPage(uint32_t number) {
  auto* page = new GCommandCompositeOnDisk(Wide(PageName(number)), 1, 0);
  page->Store(MarkedStart(static_cast<int16_t>(number)));
  page->Store(new GNullCommand(0));
  page->Close();
  return page;
}

// What a walk meets, as marks: a page by its start's mark, a no-op as 0, a
// null command as -1. `replace` may answer a replacement for the n-th child.
std::vector<int> Walk(GCommand& recording, const std::shared_ptr<GSpooledPages>& pages,
                      GCommand* (*replace)(size_t) = nullptr) {
  std::vector<int> met;
  std::unique_ptr<GCommandCursor> cursor(recording.CreateCommandCursor());
  for (size_t n = 0; cursor->Advance(); ++n) {
    GCommand* child = cursor->Current();
    if (child->isA() == GNoCommand::kClassId) {
      met.push_back(0);
    } else if (child->isA() == GNullCommand::kClassId) {
      met.push_back(-1);
    } else {
      // Only the page stood on is a bundle.
      EXPECT_EQ(pages->LiveCount(), 1u);
      GCountedRef start = pagespool::Peek(child, GPageStart::kClassId);
      met.push_back(start ? MarkOf(*start.As<GCommand>()) : -2);
    }
    if (replace != nullptr)
      if (GCommand* replacement = replace(n)) cursor->ReplaceCurrent(replacement);
  }
  EXPECT_EQ(cursor->Finish(), 0);
  return met;
}

using SpooledRecordingTest = StoreTest;

TEST_F(SpooledRecordingTest, PagesAreBundlesOnlyWhileWalked) {
  auto pages = std::make_shared<GSpooledPages>(SpoolDirectory(), kExtension);
  for (uint32_t number : {0x31u, 0x32u, 0x33u}) {
    GCountedRef page(NewPage(number));
    pages->AppendOwn(page.As<GCommand>(), number);
  }
  ASSERT_EQ(pages->ParkedCount(), 3u);
  // The last page keeps an edit for its read-back; it waits with it.
  pagespool::EditOnReplay(pages->At(2), GPageStart::kClassId, std::make_shared<const AddTenOnReplay>(),
                          [](GCommand&) { return false; });
  pages->Repark(2);
  EXPECT_EQ(pages->ParkedCount(), 3u);

  GCountedRef recording(new GSpooledRecording);
  auto* spooled = recording.As<GSpooledRecording>();
  spooled->Insert(new GNullCommand(0));
  for (size_t index : {2u, 0u, 1u, 0u, 2u}) spooled->InsertPage(pages, index);
  spooled->Insert(new GNullCommand(0));
  EXPECT_EQ(spooled->PageCount(), 5u);
  EXPECT_TRUE(spooled->Readable());
  pages->Repark(0);
  pages->Repark(1);
  pages->Repark(2);

  const std::vector<int> plain = {-1, 0x33 + 10, 0x31, 0x32, 0x31, 0x33 + 10, -1};
  EXPECT_EQ(Walk(*spooled, pages), plain);
  EXPECT_EQ(pages->ParkedCount(), 3u);

  // A later filter takes the second page; the fourth gets a replacement of
  // its own.
  const auto replace = [](size_t n) -> GCommand* {
    if (n == 2) return new GNoCommand(0);
    if (n == 4) return new GNullCommand(0);
    return nullptr;
  };
  EXPECT_EQ(Walk(*spooled, pages, replace), plain);
  EXPECT_EQ(Walk(*spooled, pages), (std::vector<int>{-1, 0x33 + 10, 0, 0x32, -1, 0x33 + 10, -1}));
  EXPECT_EQ(pages->ParkedCount(), 3u);
  EXPECT_EQ(spooled->PageCount(), 3u);

  // The files go with the recording, the last holder of the list.
  pages.reset();
  EXPECT_TRUE(std::filesystem::exists(PageName(0x31)));
  recording.Release();
  for (uint32_t number : {0x31u, 0x32u, 0x33u}) EXPECT_FALSE(std::filesystem::exists(PageName(number))) << number;
}

// Reads pages as the printer does: every command as it came, apart from a
// change it marks. Keeps a hold on each command it is given, so that a
// command read anew can never stand where an earlier one stood. The page
// start of the walk numbered `changeAt` gets its mark raised by ten, marked.
class PageReader : public Recorder {
 public:
  explicit PageReader(int changeAt = 0) : changeAt_(changeAt) { Activate(); }
  bool LeavesCommandsAsRead() const override { return true; }
  GCommand* Transform(GCommand* command) override {
    given.emplace_back(command);
    if (command->isA() == GPageStart::kClassId) {
      if (++starts_ == changeAt_ && AddTen(*command)) command->SetChanged();
      marks.push_back(MarkOf(*command));
    }
    return command;
  }
  std::vector<GCountedRef> given;
  std::vector<int> marks;

 private:
  int changeAt_;
  int starts_ = 0;
};

// Copies of a page one after another: pages 0x41 three times, then 0x42.
struct CopiedPages {
  std::shared_ptr<GSpooledPages> pages = std::make_shared<GSpooledPages>(SpoolDirectory(), kExtension);
  GCountedRef recording{new GSpooledRecording};
  CopiedPages() {
    for (uint32_t number : {0x41u, 0x42u}) {
      GCountedRef page(NewPage(number));
      pages->AppendOwn(page.As<GCommand>(), number);
    }
    auto* r = recording.As<GSpooledRecording>();
    for (size_t index : {0, 0, 0, 1}) r->InsertPage(pages, index);
  }
  // The mark of the page start the file of page `index` holds now.
  int StoredMark(size_t index) {
    GCountedRef start = pagespool::Peek(pages->At(index), GPageStart::kClassId);
    pages->Repark(index);
    return start ? MarkOf(*start.As<GCommand>()) : -2;
  }
};

TEST_F(SpooledRecordingTest, CopiesInARowGiveAReaderTheCommandsOfTheFirstWalk) {
  CopiedPages job;
  GCountedRef reader(new PageReader);
  auto& walker = *reader.As<PageReader>();
  GCommand* result = walker.Process(job.recording.As<GCommand>());
  ASSERT_EQ(result, job.recording.Get());
  EXPECT_EQ(walker.marks, (std::vector<int>{0x41, 0x41, 0x41, 0x42}));
  // A page is its start and a null command: the copies of 0x41 are given
  // the very commands of its first walk, 0x42 its own.
  ASSERT_EQ(walker.given.size(), 8u);
  for (size_t copy = 1; copy < 3; ++copy)
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(walker.given[copy * 2 + i].Get(), walker.given[i].Get()) << copy;
  EXPECT_NE(walker.given[6].Get(), walker.given[0].Get());
  // Nothing is kept once the walk moved on, and every page waits parked.
  EXPECT_EQ(job.pages->ParkedCount(), 2u);
}

TEST_F(SpooledRecordingTest, AChangeMadeToAKeptCommandReachesThePageFile) {
  CopiedPages job;
  // The second copy's start is raised by ten and marked: as when each copy
  // is read from the file, the third copy and the file hold the change.
  GCountedRef reader(new PageReader(2));
  auto& walker = *reader.As<PageReader>();
  walker.Process(job.recording.As<GCommand>());
  EXPECT_EQ(walker.marks, (std::vector<int>{0x41, 0x4b, 0x4b, 0x42}));
  EXPECT_EQ(job.StoredMark(0), 0x4b);
  EXPECT_EQ(job.StoredMark(1), 0x42);
}

TEST_F(SpooledRecordingTest, AReaderThatMayChangeCommandsUnmarkedReadsEachCopy) {
  CopiedPages job;
  // A plain peripheral vouches for nothing: each copy is read anew.
  class Plain : public Recorder {
   public:
    Plain() { Activate(); }
    GCommand* Transform(GCommand* command) override {
      given.emplace_back(command);
      return command;
    }
    std::vector<GCountedRef> given;
  };
  GCountedRef reader(new Plain);
  auto& walker = *reader.As<Plain>();
  walker.Process(job.recording.As<GCommand>());
  ASSERT_EQ(walker.given.size(), 8u);
  EXPECT_NE(walker.given[2].Get(), walker.given[0].Get());
  EXPECT_NE(walker.given[4].Get(), walker.given[2].Get());
}

}  // namespace
