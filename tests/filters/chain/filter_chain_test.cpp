// Jobs from the producer through the sample models' chains with the page
// filters as the models hold them: page order, count, copies and media are
// read back from the PCL XL stream the generator writes. Each page i of a
// job carries i rectangles, so the pages can be told apart in the output.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "core/configuration.h"
#include "filters/manualduplexfilter.h"
#include "pipeline/shapegraphic.h"
#include "settings/media.h"
#include "settings/stringattribute.h"
#include "tests/pipeline/producer/producer_fixture.h"

// The first-half marker of a manual-duplex job, as the kernel device sends it.
class GManualDuplexFirstHalf : public GCommand {
 public:
  RWClassID isA() const override { return kManualDuplexFirstHalfClassId; }
  RWCollectable* newSpecies() const override { return new GManualDuplexFirstHalf; }
  RWCollectable* copy() const override { return new GManualDuplexFirstHalf(*this); }
  uint16_t Execute(GPeripheral& peripheral) override { return peripheral.ManualDuplexFirstHalf(*this); }
};

namespace producertest {
namespace {

const std::string kBasicModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-basic.model";

class FilterFactory : public ProducerFactory {
 public:
  std::string model = kModel;
  std::string GetDriverDataFile(GDriverContext*) override { return model; }
};

class MarkerProducer : public TestProducer {
 public:
  uint16_t SendFirstHalfMarker() { return Send(new GManualDuplexFirstHalf); }
};

// One page as the generator wrote it.
struct Page {
  int mark = 0;  // rectangles on the page: the page's number in the job
  std::string source;
  double copies = -1;
  double orientation = -1;
};

class FilterChainTest : public ProducerTest {
 protected:
  void SetUp() override {
    spool_ = std::filesystem::temp_directory_path() / ("prn-filters-" + std::to_string(::getpid()));
    std::filesystem::remove_all(spool_);
    std::filesystem::create_directories(spool_);
    std::filesystem::permissions(spool_, std::filesystem::perms::owner_all);
    const char* old = std::getenv("TMP");
    oldTmp_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TMP", spool_.c_str(), 1);
    ProducerTest::SetUp();
    // The same wiring with a factory that can name either sample model.
    DeleteOSFactory();
    factory_ = new FilterFactory;
  }
  void TearDown() override {
    ProducerTest::TearDown();
    if (oldTmp_) {
      ::setenv("TMP", oldTmp_->c_str(), 1);
    } else {
      ::unsetenv("TMP");
    }
    std::filesystem::remove_all(spool_);
  }

  // Switches the test printer to the basic model (no duplex unit, no
  // collation) and makes a producer on it.
  MarkerProducer* BasicProducer() {
    EXPECT_TRUE(SpoolerAddPrinter({"Basic 1", "ColourLaser 5500 Basic", "USB002", kBasicModel, {}, "RAW"}));
    return MakeOn("Basic 1", u"ColourLaser 5500 Basic", kBasicModel);
  }
  MarkerProducer* DefaultProducer() { return MakeOn(kPrinter, u"ColourLaser 5500 Series", kModel); }

  MarkerProducer* MakeOn(const char* printer, const std::u16string& driver, const std::string& model) {
    static_cast<FilterFactory*>(factory_)->model = model;
    auto p = std::make_unique<MarkerProducer>();
    const std::u16string name(printer, printer + std::strlen(printer));
    p->SetNames(name, driver, kPort);
    p->printer = SpoolerOpenPrinter(printer);
    if (p->printer == kNoPrinter || GetDriverServer()->LoadModelFile(p.get()) == 0) return nullptr;
    InstallPools(*p);
    if (p->LoadDevMode({}) == 0 || p->CurrentJobSettings() == nullptr) return nullptr;
    p->StartJob();
    auto* raw = p.get();
    producers_.push_back(std::move(p));
    return raw;
  }

  static GAttributeComposite* Group(TestProducer& p, int32_t id) {
    // 0: the job settings themselves, where the copies live.
    if (id == 0) return p.GetJobSettings();
    return dynamic_cast<GAttributeComposite*>(p.GetJobSettings()->FindById(id));
  }
  static void Set(TestProducer& p, int32_t group, int32_t id, int16_t value) {
    GAttributeComposite* g = Group(p, group);
    ASSERT_NE(g, nullptr) << group;
    if (auto* v = dynamic_cast<GValueAttribute*>(g->FindById(id))) {
      v->SetValue(value);
    } else {
      g->Insert(new GValueAttribute(value, id));
    }
  }

  uint16_t PrintMarked(MarkerProducer& p, int pages, int markerAfter = -1) {
    p.OpenDocument(u"Filtered");
    for (int i = 1; i <= pages; ++i) {
      if (uint16_t code = p.StartPage()) return code;
      for (int16_t r = 0; r < i; ++r)
        if (uint16_t code = p.Submit(new GRectangleGraphic(GRect{int16_t(10 * r), 10, int16_t(10 * r + 5), 20}, p.CurrentBundle(), 0)))
          return code;
      if (uint16_t code = p.EndPage()) return code;
      if (i == markerAfter)
        if (uint16_t code = p.SendFirstHalfMarker()) return code;
    }
    return p.EndDocument();
  }

  std::vector<Page> Pages() {
    Job job = Split(Output().bytes);
    EXPECT_TRUE(job.xl.ok) << job.xl.error << " at " << job.xl.errorOffset;
    std::vector<Page> pages;
    for (const xltest::XLOperation& op : job.xl.operations) {
      if (op.code == 0x43) {
        pages.emplace_back();
        if (const auto* a = op.Find(0x26)) pages.back().source = std::to_string(static_cast<int>(a->value.numbers.at(0)));
        if (const auto* a = op.Find(0x28)) pages.back().orientation = a->value.numbers.at(0);
      } else if ((op.code == 0xA0 || op.code == 0xA1) && !pages.empty()) {
        ++pages.back().mark;
      } else if (op.code == 0x44 && !pages.empty()) {
        if (const auto* a = op.Find(0x31)) pages.back().copies = a->value.numbers.at(0);
      }
    }
    return pages;
  }
  std::vector<int> Marks() {
    std::vector<int> marks;
    for (const Page& page : Pages()) marks.push_back(page.mark);
    return marks;
  }

  // Files left in the spool directories of the test's temporary directory.
  int SpoolFilesLeft() const {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(spool_))
      if (entry.is_regular_file() && entry.path().parent_path().filename().string().starts_with("prnspool-"))
        ++files;
    return files;
  }

  std::filesystem::path spool_;
  std::optional<std::string> oldTmp_;
};

TEST_F(FilterChainTest, PageOrderOneReversesThreePages) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::PageOrder, 1);
  Set(*p, A::PrintingGroup, A::Duplex, 0);  // one-sided
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{3, 2, 1}));
  // The pages are gone once printed; the font table goes with the job (one
  // file: the three pages' tables are alike).
  EXPECT_EQ(SpoolFilesLeft(), 1);
  producers_.clear();
  EXPECT_EQ(SpoolFilesLeft(), 0);
}

TEST_F(FilterChainTest, PageOrderZeroLeavesOrder) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::PageOrder, 0);
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{1, 2, 3}));
}

// Collated copies are the printer's: one pass of the pages.
TEST_F(FilterChainTest, CollatedCopiesAreThePrinters) {
  MarkerProducer* p = BasicProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, 0, A::Copies, 2);
  Set(*p, 0, A::Collate, 1);
  Set(*p, A::PrintingGroup, 907, 1);
  Set(*p, A::PrintingGroup, A::Duplex, 0);
  ASSERT_EQ(PrintMarked(*p, 2), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{1, 2}));
}

// Duplex on the printer without a duplex unit (manual duplex allowed, no
// output bin that stacks face up): the first half is the even pages from the
// last, with a blank sixth page for 5 pages; after the marker the odd pages
// follow from the last, turned by 180 degrees to come out right after the
// stack is turned over.
TEST_F(FilterChainTest, ManualDuplexPrintsTwoHalves) {
  MarkerProducer* p = BasicProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::Duplex, 2);
  ASSERT_EQ(PrintMarked(*p, 5, 5), 0);
  std::vector<int> marks;
  std::vector<double> orientations;
  for (const Page& page : Pages()) {
    marks.push_back(page.mark);
    orientations.push_back(page.orientation);
  }
  EXPECT_EQ(marks, (std::vector<int>{0, 4, 2, 5, 3, 1}));
  // PCL XL orientation 0 portrait, 2 reverse portrait.
  EXPECT_EQ(orientations, (std::vector<double>{0, 0, 0, 2, 2, 2}));
}

// Without a first-half marker nothing is lost: the document prints in order.
TEST_F(FilterChainTest, ManualDuplexWithoutMarkerPrintsEverything) {
  MarkerProducer* p = BasicProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::Duplex, 2);
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{1, 2, 3}));
}

// A back cover from a chosen tray: in duplex, 3 pages get a blank back side
// first, so the cover is a sheet of its own.
TEST_F(FilterChainTest, BackCoverAfterBlankBackSide) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, 920, 2);
  Set(*p, A::PrintingGroup, A::InputBin921, 4);
  Group(*p, A::PrintingGroup)->Insert(new GStringAttribute("Cardstock", A::MediaType973));
  Set(*p, A::PrintingGroup, A::Duplex, 2);
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  std::vector<Page> pages = Pages();
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(Marks(), (std::vector<int>{1, 2, 3, 0, 0}));
}

TEST_F(FilterChainTest, BackCoverWithReverseComesFirst) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, 920, 2);
  Set(*p, A::PrintingGroup, A::InputBin921, 4);
  Group(*p, A::PrintingGroup)->Insert(new GStringAttribute("Cardstock", A::MediaType973));
  Set(*p, A::PrintingGroup, A::Duplex, 0);
  Set(*p, A::PrintingGroup, A::PageOrder, 1);
  ASSERT_EQ(PrintMarked(*p, 2), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{0, 2, 1}));
}

// Two uncollated copies on the printer without collation for the job's
// setting 907: the driver makes them, page by page, and the generator gets
// one copy of each.
TEST_F(FilterChainTest, UncollatedCopiesAreMadeByTheDriver) {
  MarkerProducer* p = BasicProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, 0, A::Copies, 2);
  Set(*p, 0, A::Collate, 0);
  Set(*p, A::PrintingGroup, 907, 1);
  Set(*p, A::PrintingGroup, A::Duplex, 0);
  ASSERT_EQ(PrintMarked(*p, 2), 0);
  std::vector<Page> pages = Pages();
  EXPECT_EQ(Marks(), (std::vector<int>{1, 1, 2, 2}));
  for (const Page& page : pages) EXPECT_EQ(page.copies, 1);
}

TEST_F(FilterChainTest, CopiesThenReverse) {
  MarkerProducer* p = BasicProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, 0, A::Copies, 2);
  Set(*p, 0, A::Collate, 0);
  Set(*p, A::PrintingGroup, 907, 1);
  Set(*p, A::PrintingGroup, A::Duplex, 0);
  Set(*p, A::PrintingGroup, A::PageOrder, 1);
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{3, 3, 2, 2, 1, 1}));
}

// Manual duplex with driver copies: each half is copied page by page.
TEST_F(FilterChainTest, ManualDuplexWithCopies) {
  MarkerProducer* p = BasicProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::Duplex, 2);
  Set(*p, 0, A::Copies, 2);
  Set(*p, 0, A::Collate, 0);
  Set(*p, A::PrintingGroup, 907, 1);
  ASSERT_EQ(PrintMarked(*p, 4, 4), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{4, 4, 2, 2, 3, 3, 1, 1}));
}

// Duplex on letterhead through the duplex unit: the letterhead filter asks
// for reversed order, which the reverse filter after it carries out, and
// turns every page; 3 pages get a closing blank page, emitted first.
TEST_F(FilterChainTest, LetterheadThroughTheDuplexUnit) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  auto* type = dynamic_cast<GStringAttribute*>(p->GetJobSettings()->FindById(A::MediaType));
  ASSERT_NE(type, nullptr);
  type->SetString("Letterhead");
  Set(*p, A::PrintingGroup, A::Duplex, 2);
  Set(*p, A::PrintingGroup, A::PageOrder, 0);
  ASSERT_EQ(PrintMarked(*p, 3), 0);
  std::vector<int> marks;
  std::vector<double> orientations;
  for (const Page& page : Pages()) {
    marks.push_back(page.mark);
    orientations.push_back(page.orientation);
  }
  EXPECT_EQ(marks, (std::vector<int>{0, 3, 2, 1}));
  EXPECT_EQ(orientations, (std::vector<double>{2, 2, 2, 2}));
}

// Letterhead without duplex: nothing is turned or reordered.
TEST_F(FilterChainTest, LetterheadSimplexIsLeftAlone) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  auto* type = dynamic_cast<GStringAttribute*>(p->GetJobSettings()->FindById(A::MediaType));
  ASSERT_NE(type, nullptr);
  type->SetString("Letterhead");
  Set(*p, A::PrintingGroup, A::Duplex, 0);
  Set(*p, A::PrintingGroup, A::PageOrder, 0);
  ASSERT_EQ(PrintMarked(*p, 2), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Pages().at(0).orientation, 0);
}

// The port fails while the reversed pages are replayed: the job fails with
// the port's code and no spooled page is left behind.
TEST_F(FilterChainTest, PortFailureDuringReplayFailsTheJob) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::PageOrder, 1);
  Output().capacity = 300;
  p->OpenDocument(u"Doomed");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(p->StartPage(), 0);
    ASSERT_EQ(p->EndPage(), 0);
  }
  EXPECT_EQ(p->EndDocument(), 601);
  EXPECT_EQ(p->GetState(), 3);
  producers_.clear();
  EXPECT_EQ(SpoolFilesLeft(), 0);
}

// A spooled page that is gone from disk before the replay fails the job
// with code 2 instead of printing the rest of the document.
TEST_F(FilterChainTest, LostSpoolFileFailsTheJob) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::PageOrder, 1);
  p->OpenDocument(u"Lost");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(p->StartPage(), 0);
    ASSERT_EQ(p->EndPage(), 0);
  }
  int removed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(spool_))
    if (entry.path().extension() == ".rpg" && removed++ == 0) std::filesystem::remove(entry.path());
  ASSERT_EQ(removed, 3);
  EXPECT_EQ(p->EndDocument(), 2);
  EXPECT_EQ(p->GetState(), 3);
  Job job = Split(Output().bytes);
  int pages = 0;
  for (const auto& op : job.xl.operations) pages += op.code == 0x43 ? 1 : 0;
  EXPECT_EQ(pages, 0);
}

// Two jobs with the same job number spool at once: each document has its
// private directory (mode 0700, a name made by the system), so their page
// files never meet, and each prints its own pages reversed.
TEST_F(FilterChainTest, TwoJobsSpoolingAtOnceKeepApart) {
  MarkerProducer* first = DefaultProducer();
  MarkerProducer* second = DefaultProducer();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->GetServerHandle(), second->GetServerHandle());
  for (MarkerProducer* p : {first, second}) {
    Set(*p, A::PrintingGroup, A::PageOrder, 1);
    Set(*p, A::PrintingGroup, A::Duplex, 0);  // one-sided
    p->OpenDocument(u"Twin");
  }
  for (int i = 1; i <= 3; ++i) {
    for (MarkerProducer* p : {first, second}) {
      if (p == second && i == 3) continue;  // the second job has 2 pages
      ASSERT_EQ(p->StartPage(), 0);
      for (int16_t r = 0; r < i; ++r)
        ASSERT_EQ(p->Submit(new GRectangleGraphic(GRect{int16_t(10 * r), 10, int16_t(10 * r + 5), 20}, p->CurrentBundle(), 0)), 0);
      ASSERT_EQ(p->EndPage(), 0);
    }
  }
  // The jobs' spool directories, in the user's own folder of the temporary
  // directory, private as they are.
  const std::filesystem::path folder = spool_ / ("prnspool-u" + std::to_string(::geteuid()));
  std::vector<std::filesystem::path> directories{folder};
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("prnspool-")) directories.push_back(entry.path());
  ASSERT_EQ(directories.size(), 3u);
  for (const auto& directory : directories) {
    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  ASSERT_EQ(first->EndDocument(), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{3, 2, 1}));
  Output().Clear();
  ASSERT_EQ(second->EndDocument(), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{2, 1}));
}

// Pass-through data inside a page goes with its page when pages are
// reordered.
TEST_F(FilterChainTest, PassThroughDataStaysWithItsPage) {
  MarkerProducer* p = DefaultProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::PageOrder, 1);
  Set(*p, A::PrintingGroup, A::Duplex, 0);  // one-sided: each page a sheet
  p->OpenDocument(u"Escapes");
  const std::string data[] = {"FIRST-PAGE-DATA", "SECOND-PAGE-DATA"};
  for (const std::string& text : data) {
    ASSERT_EQ(p->StartPage(), 0);
    ASSERT_EQ(p->SendPassThrough(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()),
                                 GKestrin::kPassThroughTarget, 0, 0, 1),
              0);
    ASSERT_EQ(p->EndPage(), 0);
  }
  ASSERT_EQ(p->EndDocument(), 0);
  const std::string bytes(Output().bytes.begin(), Output().bytes.end());
  const size_t first = bytes.find(data[0]);
  const size_t second = bytes.find(data[1]);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(second, first);
}

// A single page: the first half is that page, the marker goes no further,
// and the single-page note lands in the job's settings, not in the printer
// model that later jobs share.
TEST_F(FilterChainTest, ManualDuplexSinglePageNotesItInTheJob) {
  MarkerProducer* p = BasicProducer();
  ASSERT_NE(p, nullptr);
  Set(*p, A::PrintingGroup, A::Duplex, 2);
  ASSERT_EQ(PrintMarked(*p, 1, 1), 0);
  EXPECT_EQ(Marks(), (std::vector<int>{1}));
  auto* note = dynamic_cast<GValueAttribute*>(p->GetJobSettings()->FindById(GManualDuplexFilter::kSinglePage));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->GetValue(), 0);
  EXPECT_EQ(p->GetDeviceConfiguration()->FindById(GManualDuplexFilter::kSinglePage), nullptr);
}

// Back cover settings: mode 2 needs both the source and the media type;
// mode 1 takes the first page's.
TEST_F(FilterChainTest, BackCoverModes) {
  const struct {
    int16_t mode;
    bool source;
    bool type;
    std::vector<int> marks;
  } cases[] = {
      {2, true, false, {1, 2}},
      {2, false, true, {1, 2}},
      {1, false, false, {1, 2, 0}},
      {0, true, true, {1, 2}},
  };
  for (const auto& c : cases) {
    Output().Clear();
    MarkerProducer* p = DefaultProducer();
    ASSERT_NE(p, nullptr);
    Set(*p, A::PrintingGroup, 920, c.mode);
    // The model has both; a job may lack either.
    GAttributeComposite* job = Group(*p, A::PrintingGroup);
    DeleteIfUnreferenced(job->RemoveById(A::InputBin921));
    DeleteIfUnreferenced(job->RemoveById(A::MediaType973));
    if (c.source) Set(*p, A::PrintingGroup, A::InputBin921, 4);
    if (c.type) job->Insert(new GStringAttribute("Cardstock", A::MediaType973));
    Set(*p, A::PrintingGroup, A::Duplex, 0);
    ASSERT_EQ(PrintMarked(*p, 2), 0);
    EXPECT_EQ(Marks(), c.marks) << c.mode << c.source << c.type;
  }
}

// When the reverse filter acts: page order 1, or with setting 1116 the page
// order that duplex asks for (0 with duplex, 1 without). Two-sided sheets go
// backwards whole, each keeping its front and back (a blank back for the
// last page alone).
TEST_F(FilterChainTest, ReverseActivation) {
  const struct {
    int16_t letterheadSwitch;
    int16_t duplex;
    int16_t order;
    bool reversed;
  } cases[] = {
      {0, 0, 1, true}, {0, 0, 0, false}, {1, 2, 0, true}, {1, 2, 1, false}, {1, 0, 1, true}, {1, 0, 0, false},
  };
  for (const auto& c : cases) {
    Output().Clear();
    MarkerProducer* p = DefaultProducer();
    ASSERT_NE(p, nullptr);
    Set(*p, A::PrintingGroup, 1116, c.letterheadSwitch);
    Set(*p, A::PrintingGroup, A::Duplex, c.duplex);
    Set(*p, A::PrintingGroup, A::PageOrder, c.order);
    ASSERT_EQ(PrintMarked(*p, 3), 0);
    std::vector<int> expected = {1, 2, 3};
    if (c.reversed) expected = c.duplex != 0 ? std::vector<int>{3, 0, 1, 2} : std::vector<int>{3, 2, 1};
    EXPECT_EQ(Marks(), expected) << c.letterheadSwitch << " " << c.duplex << " " << c.order;
  }
}

// Letterhead stays alone when the pages already come last first or the
// paper takes the straight path.
TEST_F(FilterChainTest, LetterheadInactiveCases) {
  const struct {
    int16_t order;
    int16_t straightPath;
  } cases[] = {{1, 0}, {0, 1}};
  for (const auto& c : cases) {
    Output().Clear();
    MarkerProducer* p = DefaultProducer();
    ASSERT_NE(p, nullptr);
    auto* type = dynamic_cast<GStringAttribute*>(p->GetJobSettings()->FindById(A::MediaType));
    ASSERT_NE(type, nullptr);
    type->SetString("Letterhead");
    Set(*p, A::PrintingGroup, A::Duplex, 2);
    Set(*p, A::PrintingGroup, A::PageOrder, c.order);
    Set(*p, A::PrintingGroup, A::StraightPaperPath, c.straightPath);
    ASSERT_EQ(PrintMarked(*p, 2), 0);
    for (const Page& page : Pages()) EXPECT_NE(page.orientation, 2) << c.order << " " << c.straightPath;
  }
}

}  // namespace
}  // namespace producertest
