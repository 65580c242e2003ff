// Fonts downloaded to the printer: records and their references, printer
// memory moving with sizes, release, least-recently-used eviction under a
// small printer-memory budget, and the list's end.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fonts/downloadedfont.h"
#include "fonts/font.h"
#include "fonts/textstring.h"
#include "tests/fonts/fontfixtures.h"
#include "tests/pipeline/printer/printerfakes.h"

namespace {

using namespace fonttest;

// A generator whose removals are logged.
class Generator : public printerfakes::FakeGenerator {
 public:
  uint16_t RemoveFont(const std::string& name) override {
    removed.push_back(name);
    return 0;
  }
  std::vector<std::string> removed;
};

class Record : public GDownloadedFont {
 public:
  explicit Record(GPDL* owner) : GDownloadedFont(owner) { ++live; }
  ~Record() override { --live; }
  static inline int live = 0;
};

class Ref : public GDownloadedFontRef {
 public:
  using GDownloadedFontRef::GDownloadedFontRef;
  GDownloadedFontRef* NewReference() const override { return new Ref(Font()); }
};

// Matches by face name, as a generator's list might.
class List : public GDownloadedFontList {
 public:
  Node* Find(const GFontInfo& description, const GFontExtra&) override {
    for (Node* node = Head(); node != nullptr; node = node->next) {
      if (node->description.faceName == description.faceName) return node;
    }
    return nullptr;
  }
};

class DownloadedFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = Record::live;
    generator_ = new Generator;
    hold_ = GCountedPtr(generator_);
  }
  void TearDown() override { EXPECT_EQ(Record::live, live_); }

  // A font of the list: name, state, use stamp, bytes on the printer.
  Ref* Add(List& list, const std::string& name, int32_t state, uint32_t stamp, uint32_t bytes) {
    auto* ref = new Ref(new Record(generator_));
    ref->SetName(name);
    ref->SetState(state);
    ref->SetUseStamp(stamp);
    if (bytes != 0) ref->AddSize(bytes);
    list.Add(SampleInfo(name), GFontExtra{}, ref);
    return ref;
  }

  int live_ = 0;
  Generator* generator_ = nullptr;
  GCountedPtr hold_;
};

TEST_F(DownloadedFonts, RecordStartsFreshAndMovesTheBudget) {
  generator_->Memory().SetLimit(1000);
  Ref ref(new Record(generator_));
  EXPECT_EQ(ref.Id(), -1);
  EXPECT_EQ(ref.IsFresh(), 1);
  EXPECT_EQ(ref.Size(), 0u);
  EXPECT_EQ(ref.State(), 0);
  ref.SetName("F1");
  ref.SetState(GDownloadedFont::kEvictable);
  ref.AddSize(300);
  ref.AddSize(200);
  ref.AddToCounter(3);
  ref.AddCharacter(0x41);
  EXPECT_EQ(ref.Size(), 500u);
  EXPECT_EQ(generator_->Memory().GetUsed(), 500u);
  ref.Release();
  EXPECT_EQ(generator_->removed, (std::vector<std::string>{"F1"}));
  EXPECT_EQ(generator_->Memory().GetUsed(), 0u);
  EXPECT_EQ(ref.Size(), 0u);
  EXPECT_EQ(ref.Counter(), 0);
  EXPECT_EQ(ref.HasCharacter(0x41), 0);
  EXPECT_EQ(ref.Name(), "F1");
  EXPECT_EQ(ref.State(), GDownloadedFont::kEvictable);
  // A second release finds nothing to give back.
  ref.Release();
  EXPECT_EQ(generator_->removed.size(), 1u);
}

TEST_F(DownloadedFonts, ReleaseOfAFontNotOnThePrinterOnlyGivesMemoryBack) {
  Ref ref(new Record(generator_));
  ref.SetState(GDownloadedFont::kNotOnPrinter);
  ref.AddSize(100);
  ref.Release();
  EXPECT_TRUE(generator_->removed.empty());
  EXPECT_EQ(generator_->Memory().GetUsed(), 0u);
  // Without an owner only the record's own size changes.
  Ref orphan(new Record(nullptr));
  orphan.AddSize(40);
  orphan.Release();
  EXPECT_EQ(orphan.Size(), 0u);
}

TEST_F(DownloadedFonts, EvictOneChoosesTheLeastRecentlyUsedEvictableFont) {
  List list;
  Add(list, "notOnPrinter", GDownloadedFont::kNotOnPrinter, 0, 50);
  Add(list, "empty", GDownloadedFont::kEvictable, 0, 0);
  EXPECT_EQ(list.EvictOne(), 0u);  // nothing evictable
  EXPECT_TRUE(generator_->removed.empty());
  Ref* first = Add(list, "first", GDownloadedFont::kEvictableToo, 7, 100);
  Add(list, "second", GDownloadedFont::kEvictable, 7, 200);
  Add(list, "recent", GDownloadedFont::kEvictable, 9, 300);
  EXPECT_EQ(list.TotalSize(), 650u);
  EXPECT_EQ(list.EvictOne(), 100u);  // equal stamps: the one added first
  EXPECT_EQ(first->Size(), 0u);
  EXPECT_EQ(first->State(), GDownloadedFont::kEvictableToo);  // the node stays as it was
  EXPECT_EQ(list.EvictOne(), 200u);
  EXPECT_EQ(list.EvictOne(), 300u);
  EXPECT_EQ(list.EvictOne(), 0u);
  EXPECT_EQ(generator_->removed, (std::vector<std::string>{"first", "second", "recent"}));
  EXPECT_EQ(list.TotalSize(), 50u);
  ASSERT_NE(list.Find(SampleInfo("recent"), GFontExtra{}), nullptr);
}

// The font room is made for is passed over, however old its stamp.
TEST_F(DownloadedFonts, EvictOneSparesTheFontRoomIsMadeFor) {
  List list;
  Ref* oldest = Add(list, "oldest", GDownloadedFont::kEvictable, 1, 100);
  Add(list, "newer", GDownloadedFont::kEvictable, 5, 200);
  EXPECT_EQ(list.EvictOne(oldest->Font()), 200u);
  EXPECT_EQ(list.EvictOne(oldest->Font()), 0u);
  EXPECT_EQ(oldest->Size(), 100u);
  EXPECT_EQ(generator_->removed, std::vector<std::string>{"newer"});
}

// A generator downloading fonts into a 1000-byte budget: before each font it
// evicts until the font fits or nothing is left to evict.
TEST_F(DownloadedFonts, EvictionUnderASmallPrinterMemoryBudget) {
  generator_->Memory().SetLimit(1000);
  List list;
  uint32_t clock = 0;
  auto download = [&](const std::string& name, uint32_t bytes) {
    while (generator_->Memory().GetFree() < bytes && list.EvictOne() != 0) {
    }
    Ref* ref = Add(list, name, GDownloadedFont::kEvictable, ++clock, 0);
    ref->AddSize(bytes);
    return ref;
  };
  Ref* a = download("A", 400);
  Ref* b = download("B", 400);
  EXPECT_EQ(generator_->Memory().GetUsed(), 800u);
  download("C", 400);  // A is the oldest
  EXPECT_EQ(generator_->removed, (std::vector<std::string>{"A"}));
  EXPECT_EQ(a->Size(), 0u);
  EXPECT_EQ(generator_->Memory().GetUsed(), 800u);
  b->SetUseStamp(++clock);  // B used again: C is now the oldest
  download("D", 300);
  EXPECT_EQ(generator_->removed, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(list.TotalSize(), 700u);
  EXPECT_EQ(generator_->Memory().GetUsed(), 700u);
  // A font larger than the whole budget empties it and goes in all the same;
  // the budget is then full.
  download("E", 1500);
  EXPECT_EQ(generator_->removed, (std::vector<std::string>{"A", "C", "B", "D"}));
  EXPECT_EQ(generator_->Memory().GetFree(), 0u);
  list.ReleaseAll();
  EXPECT_EQ(list.TotalSize(), 0u);
  EXPECT_EQ(generator_->removed.back(), "E");
}

TEST_F(DownloadedFonts, EndOfTheListKeepsRecordsThatBodiesStillHold) {
  FontFactory();
  auto list = std::make_unique<List>();
  Ref* kept = Add(*list, "kept", GDownloadedFont::kEvictable, 1, 10);
  Add(*list, "dropped", GDownloadedFont::kEvictable, 2, 10);
  SampleFont font(new SampleBody(SampleInfo(), GFontExtra{}), nullptr);
  font.SetDownloadedFont(kept->NewReference());
  EXPECT_EQ(kept->Font()->References(), 2);
  EXPECT_EQ(Record::live, live_ + 2);
  list.reset();
  EXPECT_EQ(Record::live, live_ + 1);
  ASSERT_NE(font.DownloadedFont(), nullptr);
  EXPECT_EQ(font.DownloadedFont()->IsFresh(), 0);
  EXPECT_EQ(font.DownloadedFont()->Name(), "kept");
  // Detaching hands the reference over; the body no longer has one.
  std::unique_ptr<GDownloadedFontRef> detached(font.DetachDownloadedFont());
  EXPECT_EQ(font.DownloadedFont(), nullptr);
}

// A record is held by a font body, which the engine may end on any thread,
// and by its generator's list, which the device's own thread drops: references
// taken and dropped on two threads at once leave the count exact, and the
// last one, on either thread, destroys the record once.
TEST_F(DownloadedFonts, ReferencesOnTwoThreadsCountExactly) {
  auto* base = new Ref(new Record(nullptr));
  auto churn = [base] {
    for (int i = 0; i < 100000; ++i) delete base->NewReference();
  };
  std::thread other(churn);
  churn();
  other.join();
  EXPECT_EQ(base->Font()->References(), 1);
  EXPECT_EQ(Record::live, live_ + 1);
  delete base;

  for (int round = 0; round < 2000; ++round) {
    auto* list = new Ref(new Record(nullptr));
    auto* body = static_cast<Ref*>(list->NewReference());
    std::thread dropper([body] { delete body; });
    delete list;
    dropper.join();
  }
  EXPECT_EQ(Record::live, live_);
}

TEST_F(DownloadedFonts, CharacterWalkStopsAtTheFirstFailure) {
  Ref ref(new Record(nullptr));
  for (uint32_t c : {3, 1, 2}) ref.AddCharacter(c);
  ref.RemoveCharacter(3);
  std::vector<uint32_t> seen;
  EXPECT_EQ(ref.ForEachCharacter(
                [&](uint32_t v, void*) {
                  seen.push_back(v);
                  return v == 1 ? 0 : 1;
                },
                nullptr),
            0);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1}));
}

// A run's presence question answers as asking code by code: for bytes and
// 16-bit units, for the first characters only, and for codes in chunks the
// record never had.
TEST_F(DownloadedFonts, HoldsAllAnswersAsTheCharacterQuestions) {
  Ref ref(new Record(nullptr));
  for (uint32_t c : {0x20u, 0x41u, 0x42u, 0x3042u, 0x10041u}) ref.AddCharacter(c);
  // Within one chunk, codes below and above 64 (the two halves of its bits).
  EXPECT_TRUE(ref.HoldsAll(GTextString(std::vector<uint8_t>{0x20, 0x41, 0x20}, 4)));
  EXPECT_FALSE(ref.HoldsAll(GTextString(std::vector<uint8_t>{0x21, 0x41}, 4)));
  EXPECT_FALSE(ref.HoldsAll(GTextString(std::vector<uint8_t>{0x20, 0x7F}, 4)));
  EXPECT_TRUE(ref.HoldsAll(GTextString(std::vector<uint16_t>{0x3042, 0x3042}, 16)));
  EXPECT_FALSE(ref.HoldsAll(GTextString(std::vector<uint16_t>{0x3002}, 16)));
  const std::vector<uint8_t> bytes = {0x41, 0x42, 0x41};
  const std::vector<uint16_t> units = {0x41, 0x3042, 0x42, 0x3043};
  EXPECT_TRUE(ref.HoldsAll(GTextString(bytes, 4)));
  EXPECT_FALSE(ref.HoldsAll(GTextString(std::vector<uint8_t>{0x41, 0x43}, 4)));
  EXPECT_TRUE(ref.HoldsAll(GTextString(units, 16), 3));  // 0x3043 is not asked
  EXPECT_FALSE(ref.HoldsAll(GTextString(units, 16)));
  EXPECT_TRUE(ref.HoldsAll(units.data(), 3));
  EXPECT_FALSE(ref.HoldsAll(units.data(), 4));
  EXPECT_TRUE(ref.HoldsAll(GTextString()));  // no characters, none missing
  const uint16_t far[] = {0x41, 0x7FFF};  // a chunk the record never had
  EXPECT_FALSE(ref.HoldsAll(far, 2));
}

}  // namespace
