// Page filters in combination, as a user gets them: every choice is made in
// the DEVMODE the way the property sheets make it, printed through the
// graphics library on the stock sample models (the basic one has no duplex
// unit, so duplex is done by hand, and makes uncollated copies itself), and
// judged from the printed stream: every page once per copy, in the order
// and the turn the settings ask for, on the number of sheets they ask for,
// and no spool file left behind. A watermark is drawn by the interface
// library on the application's device context, as in production, and comes
// out once on every placed page, where it lies on its page printed alone.
#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/interpreters.h"
#include "tests/pdl/postscript/psrender.h"
#include "tests/tools/filters/printedpages.h"

namespace printedpages {
namespace {

namespace A = AttributeId;

std::string Describe(const Printed& printed) {
  std::ostringstream out;
  out << "qty " << printed.quantity << ":";
  for (const Sheet& s : printed.sheets) {
    out << " [o" << s.orientation;
    if (s.copies != 1) out << " x" << s.copies;
    for (const Placed& p : s.pages) out << " " << p.page << "@" << p.turn;
    out << "]";
  }
  return out.str();
}

std::vector<int> Turns(const Printed& printed) {
  std::vector<int> turns;
  for (const Sheet& s : printed.sheets)
    for (const Placed& p : s.pages) turns.push_back(p.turn);
  return turns;
}

using FilterPrintTest = PrintedPagesTest;

// ---- what review found -------------------------------------------------------------------

// N-up bundles each sheet; the page-spooling filters after it must still find
// the sheet's end, nested in the bundles of the filters before, and print it.
TEST_F(FilterPrintTest, BundledSheetsReachTheSpoolingFilters) {
  const struct {
    const char* printer;
    Request request;
    int sheets;
  } cases[] = {
      {kBasic, {.duplex = 2, .choices = {Choose(A::NupPages, 2)}}, 2},
      {kBasic, {.duplex = 2, .choices = {Choose(A::NupPages, 4)}}, 1},
      {kFull, {.choices = {Choose(A::NupPages, 2), Choose(A::PageOrder, 1)}}, 2},
      {kBasic, {.copies = 2, .collate = 0, .choices = {Choose(A::NupPages, 2)}}, 4},
      {kFull,
       {.duplex = 2,
        .choices = {Choose(A::BookletPrinting, 1), Choose(A::PageOrder, 1), Choose(A::AutoDuplexScaling, 1)}},
       2},
  };
  for (const auto& c : cases) {
    const Printed printed = Print(c.printer, c.request);
    ASSERT_TRUE(printed.ok) << printed.error;
    const int copies = c.request.copies;
    EXPECT_EQ(printed.Counts(4), std::vector<int>(4, copies)) << c.printer << " " << Describe(printed);
    EXPECT_EQ(printed.SheetsOut(), c.sheets) << c.printer << " " << Describe(printed);
  }
}

// Pages that a filter bundled (scaling wraps each page start) get the manual
// duplex's page work: the even pages first, then the odd ones turned over.
TEST_F(FilterPrintTest, ManualDuplexOfBundledPages) {
  const Printed plain = Print(kBasic, {.duplex = 2});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.Order(), (std::vector<int>{4, 2, 3, 1})) << Describe(plain);
  EXPECT_EQ(Turns(plain), (std::vector<int>{0, 0, 180, 180})) << Describe(plain);
  const Printed scaled = Print(kBasic, {.duplex = 2, .choices = {Choose(A::ScaleChoice, 50)}});
  ASSERT_TRUE(scaled.ok) << scaled.error;
  EXPECT_EQ(scaled.Order(), plain.Order()) << Describe(scaled);
  EXPECT_EQ(Turns(scaled), Turns(plain)) << Describe(scaled);
}

// Collated copies of a manual-duplex job: each half once per copy, and the
// printer asked for one.
TEST_F(FilterPrintTest, ManualDuplexCopiesAreMadeOnce) {
  const Printed printed = Print(kBasic, {.copies = 2, .duplex = 2});
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(printed.quantity, 1) << Describe(printed);
  EXPECT_EQ(printed.Counts(4), (std::vector<int>{2, 2, 2, 2})) << Describe(printed);
  EXPECT_EQ(printed.Order(), (std::vector<int>{4, 2, 4, 2, 3, 1, 3, 1})) << Describe(printed);
}

// Driver copies of bundled pages: each page the copies asked for, the
// printer asked for one of each.
TEST_F(FilterPrintTest, DriverCopiesOfBundledPages) {
  const Printed printed = Print(kBasic, {.copies = 3, .collate = 0, .choices = {Choose(A::ScaleChoice, 50)}});
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(printed.Counts(4), (std::vector<int>{3, 3, 3, 3})) << Describe(printed);
  EXPECT_EQ(printed.Order(), (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4})) << Describe(printed);
}

// Driver copies and reverse order of a manual-duplex job: the copies of the
// first half reach the reverse filter in one bundle with the marker and the
// second half; both halves come out, each last page first.
TEST_F(FilterPrintTest, CopiesAndReverseOfAManualDuplexJob) {
  const Printed printed = Print(kBasic, {.copies = 2, .collate = 0, .duplex = 2, .choices = {Choose(A::PageOrder, 1)}});
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(printed.Order(), (std::vector<int>{2, 2, 4, 4, 1, 1, 3, 3})) << Describe(printed);
  EXPECT_EQ(Turns(printed), (std::vector<int>{0, 0, 0, 0, 180, 180, 180, 180})) << Describe(printed);
}

// A host that never sends the first-half marker gets plain pages, upright.
TEST_F(FilterPrintTest, ManualDuplexWithoutMarkerPrintsUpright) {
  const Printed printed = Print(kBasic, {.duplex = 2, .marker = false});
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(printed.Order(), (std::vector<int>{1, 2, 3, 4})) << Describe(printed);
  EXPECT_EQ(Turns(printed), (std::vector<int>{0, 0, 0, 0})) << Describe(printed);
}

// A booklet on the printer without a duplex unit is printed on both sides by
// hand, also when the user left duplex off: the inner sides first, then,
// after the stack is put back, the outer ones; short-edge sheets stay upright.
TEST_F(FilterPrintTest, BookletWithoutDuplexUnitIsDuplexedByHand) {
  for (int16_t duplex : {1, 2}) {
    const Printed printed = Print(kBasic, {.duplex = duplex, .choices = {Choose(A::BookletPrinting, 1)}});
    ASSERT_TRUE(printed.ok) << printed.error;
    ASSERT_EQ(printed.sheets.size(), 2u) << Describe(printed);
    EXPECT_EQ(printed.Order(), (std::vector<int>{2, 3, 4, 1})) << duplex << ": " << Describe(printed);
    EXPECT_EQ(Turns(printed), (std::vector<int>{90, 90, 90, 90})) << duplex << ": " << Describe(printed);
    // Each page lands in its own half of the sheet, in the order asked.
    for (const Sheet& sheet : printed.sheets) {
      ASSERT_EQ(sheet.pages.size(), 2u) << Describe(printed);
      EXPECT_NE(sheet.pages[0].x == sheet.pages[1].x, sheet.pages[0].y == sheet.pages[1].y) << Describe(printed);
    }
  }
}

// Whatever way a spooling job ends, its spool directory is gone after it.
TEST_F(FilterPrintTest, NoSpoolDirectoryOutlivesItsJob) {
  for (const Request& request : {Request{.choices = {Choose(A::PageOrder, 1)}},
                                 Request{.duplex = 2, .choices = {Choose(A::BookletPrinting, 1)}},
                                 Request{.choices = {Choose(A::PageOrder, 1)}, .abort = true}}) {
    Print(kFull, request);
    EXPECT_EQ(SpoolEntriesLeft(), 0);
  }
  Print(kBasic, {.duplex = 2});
  EXPECT_EQ(SpoolEntriesLeft(), 0);
  Print(kBasic, {.copies = 2, .collate = 0});
  EXPECT_EQ(SpoolEntriesLeft(), 0);
}

// The settings the filters read travel in the DEVMODE on both models.
TEST_F(FilterPrintTest, FilterSettingsTravelInTheDevmode) {
  for (const char* printer : {kFull, kBasic}) {
    for (auto [id, value] : std::initializer_list<std::pair<int32_t, int16_t>>{
             {A::PageOrder, 1}, {907, 2}, {288, 1}, {A::AutoDuplexScaling, 1}, {1116, 1}, {A::EmulateMargins, 1}}) {
      std::string error;
      const std::vector<uint8_t> dm = MakeDevmode(printer, {.choices = {Choose(id, value)}}, &error);
      ASSERT_FALSE(dm.empty()) << printer << " " << id << ": " << error;
      // Read back as the graphics library reads it.
      SpoolerPrinterRecord record;
      ASSERT_TRUE(SpoolerGetPrinterRecord(printer, &record));
      dh::SettingsHolder holder;
      holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
      holder.handle = SpoolerOpenPrinter(printer);
      ASSERT_NE(GetDriverServer()->LoadModelFile(&holder), 0);
      ASSERT_NE(holder.LoadDevMode(dm), 0);
      auto* attribute = dynamic_cast<GValueAttribute*>(holder.CurrentJobSettings()->FindById(id));
      ASSERT_NE(attribute, nullptr) << printer << " " << id;
      EXPECT_EQ(attribute->GetValue(), value) << printer << " " << id;
      SpoolerClosePrinter(holder.handle);
    }
  }
}

}  // namespace
}  // namespace printedpages

namespace printedpages {
namespace {

// ---- every pair of choices ---------------------------------------------------------------

struct Option {
  const char* name;
  int family;  // options of one family exclude each other
  std::function<void(Request&)> choose;
};

const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"collated", 1, [](Request& r) { r.copies = 2, r.collate = 1; }},
      {"uncollated", 1, [](Request& r) { r.copies = 2, r.collate = 0; }},
      {"reverse", 2, [](Request& r) { r.choices.push_back(Choose(A::PageOrder, 1)); }},
      {"duplex", 3, [](Request& r) { r.duplex = 2; }},
      {"backcover", 4, [](Request& r) { r.choices.push_back(Choose(920, 1)); }},
      {"letterhead", 5,
       [](Request& r) {
         r.duplex = 2;
         r.choices.push_back(ChooseMediaType("Letterhead"));
       }},
      {"nup2", 6, [](Request& r) { r.choices.push_back(Choose(A::NupPages, 2)); }},
      {"nup4", 6, [](Request& r) { r.choices.push_back(Choose(A::NupPages, 4)); }},
      {"nup16", 6, [](Request& r) { r.choices.push_back(Choose(A::NupPages, 16)); }},
      {"booklet", 7, [](Request& r) { r.choices.push_back(Choose(A::BookletPrinting, 1)); }},
      {"scale50", 8, [](Request& r) { r.choices.push_back(Choose(A::ScaleChoice, 50)); }},
      {"fit", 9,
       [](Request& r) {
         r.choices.push_back(Choose(A::FitToOtherSize, 1));
         r.choices.push_back(Choose(A::TargetPaperSize, 1));  // Letter
         r.choices.push_back(Choose(A::ScalePage, 1));
       }},
      {"margins", 10, [](Request& r) { r.choices.push_back(Choose(A::EmulateMargins, 1)); }},
      {"watermark", 11,
       [](Request& r) {
         r.application = true;  // the interface library draws it
         r.choices.push_back([](GAttributeComposite* settings) {
           auto* selection = dynamic_cast<GAttributeComposite*>(settings->FindById(A::CurrentWatermark));
           auto* name = selection != nullptr
                            ? dynamic_cast<GStringAttribute*>(selection->FindById(A::WatermarkSelectedName))
                            : nullptr;
           if (name == nullptr) return false;
           name->SetString("Confidential");
           return SetHeld(selection, A::WatermarkSelectionMode, 0) && SetHeld(selection, 381, 0);
         });
       }},
  };
  return options;
}

// What a job's choices ask for, sheet by sheet, worked out from what each
// choice means to the user (not from the filters' code): the pages on each
// sheet side and whether the side is turned over.
struct Expected {
  std::vector<int> order;
  std::vector<int> turns;
  int sheets = 0;
  std::vector<Paper> papers;
};

struct Side {
  std::vector<int> pages;  // empty: a blank side
  bool turned = false;
};

// The paper as it lies in the output stack: the document's sides, one a
// sheet or two when printed on both sides, each sheet front first; last
// sheet first when reversed; collated copies repeat the stack, uncollated
// ones each sheet. On letterhead through a duplex unit the sheets print the
// other way around (the paper lies letterhead down), last side first.
std::vector<Paper> ExpectPapers(std::vector<Side> sides, bool twoSided, bool letterheadDuplex, bool reverse,
                                int collatedCopies, int uncollatedCopies) {
  std::vector<Paper> sheets;
  if (letterheadDuplex) {
    if (sides.size() % 2 != 0) sides.push_back(Side{});
    std::reverse(sides.begin(), sides.end());
  }
  for (size_t i = 0; i < sides.size(); ++i) {
    Paper paper{sides[i].pages, {}};
    if (twoSided && i + 1 < sides.size()) paper.back = sides[++i].pages;
    sheets.push_back(paper);
  }
  if (reverse && !letterheadDuplex) std::reverse(sheets.begin(), sheets.end());
  std::vector<Paper> papers;
  for (int copy = 0; copy < collatedCopies; ++copy)
    for (const Paper& paper : sheets)
      for (int each = 0; each < uncollatedCopies; ++each) papers.push_back(paper);
  return papers;
}

std::string Describe(const std::vector<Paper>& papers) {
  std::ostringstream out;
  for (const Paper& paper : papers) {
    out << " [";
    for (int page : paper.front) out << page << " ";
    out << "|";
    for (int page : paper.back) out << " " << page;
    out << "]";
  }
  return out.str();
}

// A booklet's sides in folding order, two pages a side: the document padded
// to whole sheets of four, the outer pairs first, each side's higher page
// first on the outer sides and last on the inner ones; blank pages show no
// page.
std::vector<Side> BookletSides(int pages) {
  const int padded = (pages + 3) / 4 * 4;
  std::vector<Side> sides;
  for (int i = 0; i < padded / 2; ++i) {
    const int low = i + 1, high = padded - i;
    Side side;
    for (int page : i % 2 == 0 ? std::vector<int>{high, low} : std::vector<int>{low, high})
      if (page <= pages) side.pages.push_back(page);
    sides.push_back(side);
  }
  return sides;
}

Expected Expect(bool basic, const std::set<std::string>& chosen, int pages = 4) {
  auto has = [&chosen](const char* name) { return chosen.count(name) != 0; };
  const bool collated = has("collated"), uncollated = has("uncollated");
  const bool letterhead = has("letterhead"), booklet = has("booklet");
  const bool duplexAsked = has("duplex") || letterhead;
  int perSheet = 1;
  if (has("nup2")) perSheet = 2;
  if (has("nup4")) perSheet = 4;
  if (has("nup16")) perSheet = 16;
  // Sides of the logical pages: a booklet's in folding order, two a side.
  std::vector<Side> sides;
  if (booklet) {
    sides = BookletSides(pages);
  } else {
    for (int page = 1; page <= pages; page += perSheet) {
      Side side;
      for (int p = page; p < page + perSheet && p <= pages; ++p) side.pages.push_back(p);
      sides.push_back(side);
    }
  }
  const bool landscape = booklet || perSheet == 2;
  // Letterhead through a duplex unit: last page first, and every side
  // turned, unless the user already asked for last page first.
  const bool letterheadDuplex = letterhead && !basic;
  if (letterheadDuplex && !has("reverse"))
    for (Side& side : sides) side.turned = true;
  // Sheets the printer turns itself (its duplex unit).
  const bool printerTurns = !basic && (duplexAsked || booklet);
  // The back cover: one more sheet of its own (the models duplex by hand
  // without the device setting that marks a manual-duplex device, so the
  // cover gets its own sheet there too).
  if (has("backcover")) {
    if ((duplexAsked || booklet) && sides.size() % 2 != 0) sides.push_back(Side{});
    sides.push_back(Side{});
  }
  Expected expected;
  expected.papers = ExpectPapers(sides, duplexAsked || booklet, letterheadDuplex, has("reverse"),
                                 collated ? 2 : 1, uncollated ? 2 : 1);
  // Duplex on the basic printer is done by hand: the even sides first, last
  // first; then, after the stack is put back, the odd sides, last first,
  // turned over unless the sheets are turned to landscape (short edge).
  // A booklet is two-sided whether or not duplex was asked for.
  const bool manual = basic && (duplexAsked || booklet);
  const int printerCopies = (collated && !manual) ? 2 : 1;
  std::vector<std::vector<Side>> halves;
  if (manual && sides.size() > 1) {
    if (sides.size() % 2 != 0) sides.push_back(Side{});
    std::vector<Side> first, second;
    for (size_t i = sides.size(); i-- > 0;) {
      Side side = sides[i];
      if (i % 2 == 1) {
        first.push_back(side);
      } else {
        side.turned = !landscape;
        second.push_back(side);
      }
    }
    halves = {first, second};
  } else {
    halves = {sides};
  }
  for (std::vector<Side>& half : halves) {
    std::vector<Side> out;
    // Collated copies made by the driver repeat the half; uncollated ones
    // each side, or each sheet the printer turns.
    if (collated && manual) {
      for (int copy = 0; copy < 2; ++copy) out.insert(out.end(), half.begin(), half.end());
    } else if (uncollated && printerTurns) {
      for (size_t i = 0; i < half.size(); i += 2)
        for (int copy = 0; copy < 2; ++copy) {
          out.push_back(half[i]);
          out.push_back(i + 1 < half.size() ? half[i + 1] : Side{});
        }
    } else {
      for (const Side& side : half)
        for (int copy = 0; copy < (uncollated && basic ? 2 : 1); ++copy) out.push_back(side);
    }
    // Last page first: by choice, or for letterhead; in each half.
    if (has("reverse") || letterheadDuplex) {
      // A letterhead's duplex sheets keep their letterhead side: an odd
      // count gets a closing blank side. Other sheets the printer turns go
      // backwards whole.
      if ((letterheadDuplex || printerTurns) && out.size() % 2 != 0) out.push_back(Side{});
      if (letterheadDuplex || !printerTurns) {
        std::reverse(out.begin(), out.end());
      } else {
        std::vector<Side> sheets;
        for (size_t i = out.size(); i >= 2; i -= 2) {
          sheets.push_back(out[i - 2]);
          sheets.push_back(out[i - 1]);
        }
        out = sheets;
      }
    }
    for (const Side& side : out) {
      for (int page : side.pages) {
        expected.order.push_back(page);
        expected.turns.push_back(((landscape ? 90 : 0) + (side.turned ? 180 : 0)) % 360);
      }
      expected.sheets += printerCopies * (uncollated && !basic && !printerTurns ? 2 : 1);
    }
  }
  return expected;
}

// The watermark, when chosen, once on every placed page, drawn under that
// page's own transform where it lies on the page printed alone (`alone`);
// none otherwise.
void ExpectWatermarks(const Printed& printed, bool chosen, std::pair<double, double> alone, const std::string& what) {
  for (const Sheet& sheet : printed.sheets) {
    for (const Placed& page : sheet.pages) {
      ASSERT_EQ(page.watermarks.size(), chosen ? 1u : 0u) << what << ": page " << page.page;
      for (const auto& at : page.watermarks)
        EXPECT_EQ(at, alone) << what << ": page " << page.page << "'s watermark starts at " << at.first << ", "
                             << at.second;
    }
  }
}

TEST_F(FilterPrintTest, EveryPairOfChoices) {
  const std::vector<Option>& options = Options();
  const Option& watermark = options.back();
  ASSERT_EQ(watermark.name, std::string("watermark"));
  for (const char* printer : {kBasic, kFull}) {
    // The watermark alone: its text starts, on the first page, at the lower left
    // of the box in which the engine itself drew the watermark's gray (the
    // text rises from there across the page; its baseline's start lies just
    // below the first character's ink).
    Request alone{.pictures = true};
    watermark.choose(alone);
    const Printed plain = Print(printer, alone);
    ASSERT_TRUE(plain.ok) << printer << ": " << plain.error;
    ASSERT_EQ(plain.Order(), (std::vector<int>{1, 2, 3, 4})) << printer << ": " << Describe(plain);
    ASSERT_EQ(plain.sheets.at(0).pages.at(0).watermarks.size(), 1u) << printer;
    const std::pair<double, double> start = plain.sheets[0].pages[0].watermarks[0];
    ASSERT_EQ(watermarkInk_.size(), 1u) << printer;
    const RECTL& ink = watermarkInk_[0];
    ASSERT_LT(ink.left, ink.right) << printer << ": the engine drew no watermark";
    EXPECT_GT(ink.right - ink.left, 2000) << printer;  // across the page
    EXPECT_GT(ink.bottom - ink.top, 2000) << printer;
    constexpr int32_t kCharacter = 200;  // well under the text's height
    EXPECT_TRUE(start.first > ink.left - kCharacter && start.first < (3 * ink.left + ink.right) / 4 &&
                start.second < ink.bottom + kCharacter && start.second > (ink.top + 3 * ink.bottom) / 4)
        << printer << ": starts at " << start.first << ", " << start.second << "; drawn in " << ink.left << ", "
        << ink.top << " - " << ink.right << ", " << ink.bottom;
    // The later pages' watermarks lie where the first page's does.
    ExpectWatermarks(plain, true, start, std::string(printer) + ": watermark");
    for (size_t i = 0; i < options.size(); ++i) {
      for (size_t j = i + 1; j < options.size(); ++j) {
        if (options[i].family == options[j].family) continue;
        Request request;
        options[i].choose(request);
        options[j].choose(request);
        const std::string what = std::string(printer) + ": " + options[i].name + " + " + options[j].name;
        const Printed printed = Print(printer, request);
        ASSERT_TRUE(printed.ok) << what << ": " << printed.error;
        const Expected expected = Expect(printer == std::string(kBasic), {options[i].name, options[j].name});
        EXPECT_EQ(printed.Counts(4), std::vector<int>(4, request.copies)) << what << ": " << Describe(printed);
        EXPECT_EQ(printed.Order(), expected.order) << what << ": " << Describe(printed);
        EXPECT_EQ(Turns(printed), expected.turns) << what << ": " << Describe(printed);
        EXPECT_EQ(printed.SheetsOut(), expected.sheets) << what << ": " << Describe(printed);
        EXPECT_EQ(printed.Papers(), expected.papers)
            << what << ": " << Describe(printed.Papers()) << " instead of" << Describe(expected.papers);
        EXPECT_EQ(SpoolEntriesLeft(), 0) << what;
        ExpectWatermarks(printed, request.application, start, what);
      }
    }
  }
}

}  // namespace
}  // namespace printedpages

namespace printedpages {
namespace {

// Emulated margins fit the page into the printable area the model's other
// margins leave; a page scaled up must not start inside the unprintable
// margin (1/6 inch: 100 dots at 600 dpi).
TEST_F(FilterPrintTest, EmulatedMarginsStayInsideThePrintableArea) {
  const Printed printed = Print(kFull, {.choices = {Choose(A::EmulateMargins, 1)}});
  ASSERT_TRUE(printed.ok) << printed.error;
  ASSERT_EQ(printed.Order(), (std::vector<int>{1, 2, 3, 4})) << Describe(printed);
  for (const Sheet& sheet : printed.sheets)
    for (const Placed& page : sheet.pages) {
      EXPECT_GE(page.x, 100) << page.page;
      EXPECT_GE(page.y, 100) << page.page;
    }
}

}  // namespace
}  // namespace printedpages

namespace printedpages {
namespace {

// A booklet's pages are laid out two to a side like two-up pages: each
// logical page is clipped to its own cell, not to the whole sheet, also when
// the laid-out page files are spooled again (reverse order, manual duplex)
// and read back from disk.
TEST_F(FilterPrintTest, BookletPagesAreClippedToTheirCells) {
  const Printed nup = Print(kFull, {.duplex = 2, .choices = {Choose(A::NupPages, 2)}});
  ASSERT_TRUE(nup.ok) << nup.error;
  ASSERT_EQ(nup.Order().size(), 4u) << Describe(nup);
  const std::string cell = nup.sheets.at(0).pages.at(0).clip;
  EXPECT_NE(cell, "page");
  const struct {
    const char* printer;
    Request request;
  } cases[] = {
      {kFull, {.duplex = 2, .choices = {Choose(A::BookletPrinting, 1)}}},
      {kFull, {.duplex = 2, .choices = {Choose(A::BookletPrinting, 1), Choose(A::PageOrder, 1)}}},
      {kBasic, {.duplex = 2, .choices = {Choose(A::BookletPrinting, 1)}}},
  };
  for (const auto& c : cases) {
    const Printed booklet = Print(c.printer, c.request);
    ASSERT_TRUE(booklet.ok) << booklet.error;
    ASSERT_EQ(booklet.Order().size(), 4u) << Describe(booklet);
    for (const Sheet& sheet : booklet.sheets)
      for (const Placed& page : sheet.pages) EXPECT_EQ(page.clip, cell) << c.printer << " page " << page.page;
  }
}

}  // namespace
}  // namespace printedpages

namespace printedpages {
namespace {

// ---- sides of two-sided jobs -------------------------------------------------------------

// A duplex choice as the user makes it: the printer's own default, one side,
// long edge, or short edge on a landscape document.
struct DuplexChoice {
  const char* name;
  std::function<void(Request&)> choose;
  bool twoSided;  // on a printer that duplexes by default
  bool defaultsOnly;
};

const std::vector<DuplexChoice>& DuplexChoices() {
  static const std::vector<DuplexChoice> choices = {
      {"stock default", [](Request& r) { r.stockDefaults = true; }, true, true},
      {"one side", [](Request& r) { r.duplex = 1; }, false, false},
      {"long edge", [](Request& r) { r.duplex = 2; }, true, false},
      {"short edge, landscape",
       [](Request& r) {
         r.duplex = 3;
         r.orientation = 2;
       },
       true, false},
  };
  return choices;
}

// Choices met with each duplex choice: copies, order, layout, cover.
const std::vector<std::vector<const char*>>& SheetChoices() {
  static const std::vector<std::vector<const char*>> choices = {
      {}, {"uncollated"}, {"collated"}, {"reverse"}, {"reverse", "uncollated"},
      {"nup2"}, {"booklet"}, {"backcover"}, {"reverse", "booklet"}, {"reverse", "nup2"}};
  return choices;
}

bool ChoosesCopies(const std::vector<const char*>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const char* name) { return std::string(name) == "collated" || std::string(name) == "uncollated"; });
}

// The request and what it means to the user (the options' names, "duplex"
// when the sheets are two-sided).
Request MakeRequest(const DuplexChoice& duplex, const std::vector<const char*>& names, bool basic, int pages,
                    std::set<std::string>* chosen) {
  Request request;
  request.pages = pages;
  // The basic printer has no duplex unit: its default is one side.
  if (duplex.twoSided && !(duplex.defaultsOnly && basic)) chosen->insert("duplex");
  for (const char* name : names) {
    chosen->insert(name);
    for (const Option& option : Options())
      if (option.name == std::string(name)) option.choose(request);
  }
  duplex.choose(request);  // the options keep the duplex choice
  return request;
}

std::string Label(const char* printer, const DuplexChoice& duplex, const std::vector<const char*>& names, int pages) {
  std::string what = std::string(printer) + ", " + std::to_string(pages) + " pages, " + duplex.name;
  for (const char* name : names) what += std::string(" + ") + name;
  return what;
}

// Odd and even documents on every duplex choice, alone and with copies,
// reverse order, n-up, booklet and back cover: every page once per copy, in
// order, on the right side of the right sheet with its own page on the other
// side.
TEST_F(FilterPrintTest, SidesOfEveryDuplexChoice) {
  for (const char* printer : {kFull, kBasic}) {
    const bool basic = printer == std::string(kBasic);
    for (int pages : {5, 7}) {
      for (const DuplexChoice& duplex : DuplexChoices()) {
        for (const std::vector<const char*>& names : SheetChoices()) {
          if (duplex.defaultsOnly && ChoosesCopies(names)) continue;
          std::set<std::string> chosen;
          const Request request = MakeRequest(duplex, names, basic, pages, &chosen);
          const std::string what = Label(printer, duplex, names, pages);
          const Printed printed = Print(printer, request);
          ASSERT_TRUE(printed.ok) << what << ": " << printed.error;
          const Expected expected = Expect(basic, chosen, pages);
          EXPECT_EQ(printed.Counts(pages), std::vector<int>(static_cast<size_t>(pages), request.copies))
              << what << ": " << Describe(printed);
          EXPECT_EQ(printed.Order(), expected.order) << what << ": " << Describe(printed);
          EXPECT_EQ(printed.SheetsOut(), expected.sheets) << what << ": " << Describe(printed);
          EXPECT_EQ(printed.Papers(), expected.papers)
              << what << ": " << Describe(printed.Papers()) << " instead of" << Describe(expected.papers);
          EXPECT_EQ(SpoolEntriesLeft(), 0) << what;
        }
      }
    }
  }
}

// ---- the same sheets in the interpreters -------------------------------------------------

inline constexpr char kPostScript[] = "PostScript 1";
inline constexpr char kPcl[] = "PCL 1";

// The pages a rendered side shows (ours paint (16, 32, n)), ascending.
std::vector<int> PagesShown(const rendertest::RenderedPage& side) {
  std::map<int, int> pixels;
  for (size_t at = 0; at + 2 < side.rgb.size(); at += 3)
    if (side.rgb[at] == 16 && side.rgb[at + 1] == 32 && side.rgb[at + 2] >= 1 && side.rgb[at + 2] <= 16)
      ++pixels[side.rgb[at + 2]];
  std::vector<int> pages;
  for (auto [page, count] : pixels)
    if (count >= 30) pages.push_back(page);
  return pages;
}

std::vector<Paper> Ascending(std::vector<Paper> papers) {
  for (Paper& paper : papers) {
    std::sort(paper.front.begin(), paper.front.end());
    std::sort(paper.back.begin(), paper.back.end());
  }
  return papers;
}

class RenderedSheetsTest : public FilterPrintTest {
 protected:
  void SetUp() override {
    FilterPrintTest::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    const std::string models = std::string(PRN_BINARY_DIR) + "/models/";
    ASSERT_TRUE(dh::InstallPrinter({kPostScript, "Quvantis ColourLaser 5500 Series PS", "USB003",
                                    models + "colourlaser-ps.model", {}, "RAW", kPrinterAllAccess},
                                   &error))
        << error;
    ASSERT_TRUE(dh::InstallPrinter({kPcl, "Quvantis ColourLaser 5500 Series PCL", "USB004",
                                    models + "colourlaser-pcl.model", {}, "RAW", kPrinterAllAccess},
                                   &error))
        << error;
  }
};

// A sample of the combinations on each stock model, rendered by the
// interpreter of its language: the sides come out in the order the stream
// reader found (PCL XL), and, where the printer turns the sheets (the job
// asks the interpreter for duplex), pair into the sheets the user expects.
TEST_F(RenderedSheetsTest, SheetsRenderedInTheInterpreters) {
  // A missing interpreter skips (or, where interpreters are required, fails)
  // only the models of its language.
  const bool gpcl6 = interp::Gpcl6();
  const bool gs = interp::Ghostscript();
  const std::vector<std::vector<const char*>> samples = {
      {}, {"reverse"}, {"uncollated"}, {"booklet"}, {"nup2"}, {"backcover"}, {"reverse", "uncollated"}};
  for (const char* printer : {kFull, kBasic, kPostScript, kPcl}) {
    const bool basic = printer == std::string(kBasic);
    const bool postscript = printer == std::string(kPostScript);
    if (postscript ? !gs : !gpcl6) continue;
    for (const DuplexChoice& duplex : {DuplexChoices()[0], DuplexChoices()[1], DuplexChoices()[2]}) {
      for (const std::vector<const char*>& names : samples) {
        // Copies the printer makes of one-sided pages come out of the
        // interpreters as one page.
        if ((duplex.defaultsOnly || !duplex.twoSided) && ChoosesCopies(names)) continue;
        std::set<std::string> chosen;
        const Request request = MakeRequest(duplex, names, basic, 5, &chosen);
        const std::string what = Label(printer, duplex, names, 5);
        const Printed printed = Print(printer, request);
        ASSERT_FALSE(lastJob_.empty()) << what << ": " << printed.error;
        const Expected expected = Expect(basic, chosen, 5);
        const std::string job(lastJob_.begin(), lastJob_.end());
        const rendertest::Rendered rendered = postscript ? pstest::RenderPostScript(job, 40) : pcltest::Render(job, 40);
        ASSERT_EQ(rendered.status, 0) << what << ": " << rendered.err;
        if (!postscript) EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "") << what;
        std::vector<std::vector<int>> sides;
        for (const rendertest::RenderedPage& side : rendered.pages) sides.push_back(PagesShown(side));
        if (printer == std::string(kFull) || basic) {
          // What the stream reader found, side by side.
          ASSERT_TRUE(printed.ok) << what << ": " << printed.error;
          std::vector<std::vector<int>> read;
          for (const Sheet& sheet : printed.sheets) {
            std::vector<int> pages;
            for (const Placed& placed : sheet.pages) pages.push_back(placed.page);
            std::sort(pages.begin(), pages.end());
            for (int copy = 0; copy < sheet.copies; ++copy) read.push_back(pages);
          }
          EXPECT_EQ(sides, read) << what << ": " << Describe(printed);
          continue;
        }
        // The other languages' sheets, from the interpreter's sides.
        const bool twoSided = chosen.count("duplex") != 0 || chosen.count("booklet") != 0;
        // Duplex asked of the printer: by setpagedevice, or by the job
        // language or the page's duplex command.
        if (postscript)
          EXPECT_EQ(job.find("/Duplex true") != std::string::npos, twoSided) << what;
        else
          EXPECT_EQ(job.find("@PJL SET DUPLEX=ON") != std::string::npos ||
                        job.find("\x1b&l1S") != std::string::npos || job.find("\x1b&l2S") != std::string::npos,
                    twoSided)
              << what;
        std::vector<Paper> papers;
        for (size_t i = 0; i < sides.size(); ++i) {
          Paper paper{sides[i], {}};
          if (twoSided && i + 1 < sides.size()) paper.back = sides[++i];
          papers.push_back(paper);
        }
        EXPECT_EQ(papers, Ascending(expected.papers))
            << what << ":" << Describe(papers) << " instead of" << Describe(Ascending(expected.papers));
      }
    }
  }
}

// Uncollated copies of a two-sided job of an odd page count on the PCL 5e
// model: the last page is printed again after the blank back of its first
// copy, and every page start resets the printer's GL/2 state, so each copy of
// the page selects and sets its fill colour again and shows its ink.
TEST_F(RenderedSheetsTest, PageAfterABlankPageKeepsItsFill) {
  const Printed printed = Print(kPcl, {.copies = 2, .collate = 0, .duplex = 2, .pages = 5});
  ASSERT_FALSE(lastJob_.empty()) << printed.error;
  const std::string job(lastJob_.begin(), lastJob_.end());
  // Pen 2 set to the fifth page's colour once per copy of that page.
  size_t colours = 0;
  for (size_t at = job.find("PC2,16,32,5PU"); at != std::string::npos; at = job.find("PC2,16,32,5PU", at + 1))
    ++colours;
  EXPECT_EQ(colours, 2u);
  PRN_SKIP_WITHOUT_GPCL6();
  const rendertest::Rendered rendered = pcltest::Render(job, 40);
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "");
  std::vector<std::vector<int>> sides;
  for (const rendertest::RenderedPage& side : rendered.pages) sides.push_back(PagesShown(side));
  const std::vector<std::vector<int>> expected = {{1}, {2}, {1}, {2}, {3}, {4}, {3}, {4}, {5}, {}, {5}, {}};
  EXPECT_EQ(sides, expected);
}

// The same job on the PostScript model: a page starts from the setup's
// state (pages of a structured document stand alone), so each copy of the
// fifth page, the second one after the blank back, sets its fill colour again.
TEST_F(RenderedSheetsTest, PostScriptPageAfterABlankPageSetsItsFill) {
  const Printed printed = Print(kPostScript, {.copies = 2, .collate = 0, .duplex = 2, .pages = 5});
  ASSERT_FALSE(lastJob_.empty()) << printed.error;
  const std::string job(lastJob_.begin(), lastJob_.end());
  size_t colours = 0;
  for (size_t at = job.find("16 32 5 "); at != std::string::npos; at = job.find("16 32 5 ", at + 1)) ++colours;
  EXPECT_EQ(colours, 2u);
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const rendertest::Rendered rendered = pstest::RenderPostScript(job, 40);
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  std::vector<std::vector<int>> sides;
  for (const rendertest::RenderedPage& side : rendered.pages) sides.push_back(PagesShown(side));
  const std::vector<std::vector<int>> expected = {{1}, {2}, {1}, {2}, {3}, {4}, {3}, {4}, {5}, {}, {5}, {}};
  EXPECT_EQ(sides, expected);
}

}  // namespace
}  // namespace printedpages
