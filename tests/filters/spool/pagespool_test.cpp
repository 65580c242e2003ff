// Editing the page starts of a spooled page: the page file's records tell
// which commands can hold one, so only those are read, but every page start
// at any depth (inside a stored bundle, inside another page file) still gets
// the edit, once, and keeps it when the page is read again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filters/spoolingfilter.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "pipeline/nullcommand.h"
#include "pipeline/shapegraphic.h"
#include "settings/state.h"
#include "settings/valueattribute.h"
#include "tests/core/store/store_fixture.h"
#include "tests/filters/spool/markedpages.h"

using namespace storetest;
using namespace spooltest;

namespace {

// The classes a walk reads, at any depth, and the marks of the page starts.
void Walk(GCommand& command, std::vector<RWClassID>& classes, std::vector<int16_t>& marks) {
  std::unique_ptr<GCommandCursor> cursor(command.CreateCommandCursor());
  while (cursor != nullptr && cursor->Advance()) {
    GCommand* child = cursor->Current();
    if (child == nullptr) continue;
    GCountedRef hold(child);
    classes.push_back(child->isA());
    if (child->isA() == GPageStart::kClassId) marks.push_back(MarkOf(*child));
    if (child->IsComposite() != 0) Walk(*child, classes, marks);
  }
  if (cursor != nullptr) cursor->Finish();
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using PageSpoolTest = StoreTest;

TEST_F(PageSpoolTest, EditReachesEveryPageStartOfAPageFile) {
  GCountedRef page(new GCommandCompositeOnDisk(Wide(NewPath("page")), 1, 0));
  auto* file = page.As<GCommandCompositeOnDisk>();
  file->Store(MarkedStart(1));
  file->Store(new GNullCommand(0));
  for (int16_t i = 0; i < 3; ++i) file->Store(new GRectangleGraphic(GRect{i, 0, 10, 10}, nullptr, 0));
  // A bundle laid out after spooling: its page start is below a composite record.
  auto* bundle = new GCommandComposite(0);
  bundle->Insert(new GNullCommand(0));
  bundle->Insert(MarkedStart(2));
  file->Store(bundle);
  // Another page file (held here, so that it outlives the store's handle):
  // its records are not this file's.
  auto* nested = new GCommandCompositeOnDisk(Wide(NewPath("nested")), 1, 0);
  GCountedRef nestedHold(nested);
  nested->Store(MarkedStart(3));
  nested->Store(new GRectangleGraphic(GRect{0, 0, 5, 5}, nullptr, 0));
  nested->Close();
  file->Store(nested);
  file->Store(new GPageEnd(0));
  file->Close();

  std::vector<int16_t> edited;
  pagespool::Edit(file, {GPageStart::kClassId}, [&edited](GCommand& start) {
    edited.push_back(MarkOf(start));
    auto* group = start.GetAttributes();
    group->Add(new GValueAttribute(static_cast<int16_t>(MarkOf(start) + 10), kMark));
    return true;
  });
  EXPECT_EQ(edited, (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(file->GetError(), 0);
  EXPECT_EQ(file->GetStore().GetState(), MPersistentCompositeOnDisk::kClosed);

  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    std::vector<RWClassID> classes;
    std::vector<int16_t> marks;
    Walk(*file, classes, marks);
    EXPECT_EQ(marks, (std::vector<int16_t>{11, 12, 13}));
    // Nothing else was lost or added.
    EXPECT_EQ(classes, (std::vector<RWClassID>{GPageStart::kClassId, GNullCommand::kClassId,
                                               GRectangleGraphic::kClassId, GRectangleGraphic::kClassId,
                                               GRectangleGraphic::kClassId, GCommandComposite::kClassId,
                                               GNullCommand::kClassId, GPageStart::kClassId,
                                               GCommandCompositeOnDisk::kClassId, GPageStart::kClassId,
                                               GRectangleGraphic::kClassId, GPageEnd::kClassId}));
  }

  // A class the page does not hold: nothing is edited.
  int calls = 0;
  pagespool::Edit(file, {GDocumentStart::kClassId}, [&calls](GCommand&) { return ++calls, true; });
  EXPECT_EQ(calls, 0);
}

// The same edit kept for replay: a page start stored alone is neither read
// nor written back (the file's bytes stay as they were), one below a bundle
// is edited now; every later read, a search included, gives the edited
// start, once.
TEST_F(PageSpoolTest, EditOnReplayLeavesAPageFileUnwritten) {
  const auto edit = std::make_shared<const AddTenOnReplay>();
  const std::string path = NewPath("plain");
  GCountedRef plain(new GCommandCompositeOnDisk(Wide(path), 1, 0));
  auto* file = plain.As<GCommandCompositeOnDisk>();
  file->Store(MarkedStart(1));
  for (int16_t i = 0; i < 3; ++i) file->Store(new GRectangleGraphic(GRect{i, 0, 10, 10}, nullptr, 0));
  file->Store(new GPageEnd(0));
  file->Close();
  const std::string stored = FileBytes(path);
  ASSERT_FALSE(stored.empty());

  int now = 0;
  pagespool::EditOnReplay(file, GPageStart::kClassId, edit, [&now](GCommand& start) { return ++now, AddTen(start); });
  EXPECT_EQ(now, 0);
  EXPECT_EQ(file->GetError(), 0);
  EXPECT_EQ(file->GetStore().GetState(), MPersistentCompositeOnDisk::kClosed);
  EXPECT_EQ(FileBytes(path), stored);
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    std::vector<RWClassID> classes;
    std::vector<int16_t> marks;
    Walk(*file, classes, marks);
    EXPECT_EQ(marks, (std::vector<int16_t>{11}));
    EXPECT_EQ(classes.size(), 5u);
    GCountedRef found = pagespool::Peek(file, GPageStart::kClassId);
    ASSERT_NE(found.As<GCommand>(), nullptr);
    EXPECT_EQ(MarkOf(*found.As<GCommand>()), 11);
  }

  // Page starts below a bundle and in another page file are edited now.
  GCountedRef mixed(new GCommandCompositeOnDisk(Wide(NewPath("mixed")), 1, 0));
  auto* outer = mixed.As<GCommandCompositeOnDisk>();
  outer->Store(MarkedStart(1));
  auto* bundle = new GCommandComposite(0);
  bundle->Insert(MarkedStart(2));
  outer->Store(bundle);
  auto* nested = new GCommandCompositeOnDisk(Wide(NewPath("nested")), 1, 0);
  GCountedRef nestedHold(nested);
  nested->Store(MarkedStart(3));
  nested->Close();
  outer->Store(nested);
  outer->Store(new GPageEnd(0));
  outer->Close();
  std::vector<int16_t> edited;
  pagespool::EditOnReplay(outer, GPageStart::kClassId, edit, [&edited](GCommand& start) {
    edited.push_back(MarkOf(start));
    return AddTen(start);
  });
  EXPECT_EQ(edited, (std::vector<int16_t>{2, 3}));
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    std::vector<RWClassID> classes;
    std::vector<int16_t> marks;
    Walk(*outer, classes, marks);
    EXPECT_EQ(marks, (std::vector<int16_t>{11, 12, 13}));
  }
}

// A page file whose only page starts lie at its top keeps the edit without
// being opened (its file moved away meanwhile: an open would fail); every
// read gives the edited start, and a start written back afterwards is not
// edited again.
TEST_F(PageSpoolTest, EditOnReplayOfPlainStartsOpensNoFile) {
  const auto edit = std::make_shared<const AddTenOnReplay>();
  const std::string path = NewPath("plain");
  GCountedRef plain(new GCommandCompositeOnDisk(Wide(path), 1, 0));
  auto* file = plain.As<GCommandCompositeOnDisk>();
  file->Store(MarkedStart(1));
  for (int16_t i = 0; i < 3; ++i) file->Store(new GRectangleGraphic(GRect{i, 0, 10, 10}, nullptr, 0));
  file->Store(MarkedStart(2));
  file->Store(new GPageEnd(0));
  file->Close();
  const std::string aside = path + ".aside";
  ASSERT_EQ(std::rename(path.c_str(), aside.c_str()), 0);
  int now = 0;
  pagespool::EditOnReplay(file, GPageStart::kClassId, edit, [&now](GCommand& start) { return ++now, AddTen(start); });
  ASSERT_EQ(std::rename(aside.c_str(), path.c_str()), 0);
  EXPECT_EQ(now, 0);
  EXPECT_EQ(file->GetError(), 0);
  EXPECT_TRUE(file->HasReplayEdits());

  std::vector<RWClassID> classes;
  std::vector<int16_t> marks;
  Walk(*file, classes, marks);
  EXPECT_EQ(marks, (std::vector<int16_t>{11, 12}));
  EXPECT_EQ(classes.size(), 6u);
  GCountedRef found = pagespool::Peek(file, GPageStart::kClassId);
  ASSERT_NE(found.As<GCommand>(), nullptr);
  EXPECT_EQ(MarkOf(*found.As<GCommand>()), 11);
  EXPECT_EQ(file->ReplaceStoredByClassId(GPageStart::kClassId, found.As<GCommand>()), 1);
  file->Close();
  marks.clear();
  Walk(*file, classes, marks);
  EXPECT_EQ(marks, (std::vector<int16_t>{11, 12}));

  // A class the file does not hold: nothing is kept, nothing is opened.
  GCountedRef bare(new GCommandCompositeOnDisk(Wide(NewPath("bare")), 1, 0));
  auto* empty = bare.As<GCommandCompositeOnDisk>();
  empty->Store(new GPageEnd(0));
  empty->Close();
  pagespool::EditOnReplay(empty, GPageStart::kClassId, edit, [&now](GCommand& start) { return ++now, AddTen(start); });
  EXPECT_FALSE(empty->HasReplayEdits());
  EXPECT_EQ(now, 0);
}

}  // namespace

namespace {

// Stands for a page start written back inside a bundle after a null command,
// its mark up by ten.
class WrapStartOnReplay : public GReplayEdit {
 public:
  WrapStartOnReplay() : GReplayEdit(true) {}
  void Apply(GCommand&) const override {}
  GCommand* Replacement(GCommand& command) const override {
    AddTen(command);
    auto* bundle = new GCommandComposite(0);
    bundle->Insert(new GNullCommand(0));
    bundle->Insert(&command);
    return bundle;
  }
};

}  // namespace

// A replacement kept for a page start leaves the page file's bytes as they
// were; every walk and search finds the replacement in the start's place,
// once; a lookup by the records writes it into the file first, after which
// the file gives the same.
TEST_F(PageSpoolTest, KeptReplacementIsReadInPlaceOfTheCommand) {
  const std::string path = NewPath("replaced");
  GCountedRef page(new GCommandCompositeOnDisk(Wide(path), 1, 0));
  auto* file = page.As<GCommandCompositeOnDisk>();
  file->Store(MarkedStart(1));
  for (int16_t i = 0; i < 2; ++i) file->Store(new GRectangleGraphic(GRect{i, 0, 10, 10}, nullptr, 0));
  file->Store(new GPageEnd(0));
  file->Close();
  const std::vector<uint8_t> stored = storetest::FileBytes(path);
  ASSERT_FALSE(stored.empty());

  const auto edit = std::make_shared<const WrapStartOnReplay>();
  {
    std::unique_ptr<GCommandCursor> cursor(file->CreateCommandCursor());
    int kept = 0;
    while (cursor->Advance())
      if (cursor->Current()->isA() == GPageStart::kClassId) kept += file->KeepReplacement(*cursor, edit) ? 1 : 0;
    EXPECT_EQ(cursor->Finish(), 0);
    EXPECT_EQ(kept, 1);
  }
  file->Close();
  EXPECT_EQ(storetest::FileBytes(path), stored);
  EXPECT_TRUE(file->HasReplacements());

  const std::vector<RWClassID> laidOut{GCommandComposite::kClassId, GNullCommand::kClassId, GPageStart::kClassId,
                                       GRectangleGraphic::kClassId, GRectangleGraphic::kClassId, GPageEnd::kClassId};
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    std::vector<RWClassID> classes;
    std::vector<int16_t> marks;
    Walk(*file, classes, marks);
    EXPECT_EQ(classes, laidOut);
    EXPECT_EQ(marks, (std::vector<int16_t>{11}));
    // The file holds no null command: the replacement does.
    EXPECT_TRUE(pagespool::Holds(file, GNullCommand::kClassId));
  }
  EXPECT_EQ(storetest::FileBytes(path), stored);

  GCountedPtr found;
  file->FindHandleByClassId(found, GNullCommand::kClassId);
  EXPECT_NE(found.Get(), nullptr);
  EXPECT_FALSE(file->HasReplacements());
  EXPECT_EQ(file->GetError(), 0);
  file->Close();
  EXPECT_NE(storetest::FileBytes(path), stored);
  std::vector<RWClassID> classes;
  std::vector<int16_t> marks;
  Walk(*file, classes, marks);
  EXPECT_EQ(classes, laidOut);
  EXPECT_EQ(marks, (std::vector<int16_t>{11}));
}
