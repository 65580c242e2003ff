// Every ternary raster operation (256 codes) as a blit carrying a source
// image, with a solid brush and with a pattern brush, and the 16 codes that
// read no source as blits without one, printed in PCL XL, PCL 5e and
// PostScript through the driver host and held to the engine stand-in's
// picture of the same calls. All cases share one page (a table of small
// squares), so the sweep costs three jobs.
//
// Each case is a square whose four quarters give the operation's inputs:
// the source is black on its left half and white on its right, and a black
// ground lies under the lower half of the square (the page, white above).
// The solid brush is black; the pattern brush black and white checks, whose
// quarter's mean grey is the mean of the operation's results for both
// brush values (tiles start at each language's own phase, so no dot is
// compared). Together the two brushes fix every input combination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/engine/engdraw.h"
#include "tests/fixtures/enginebitmap.h"
#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/tools/paper/languagejob.h"
#include "tools/driverhost.h"

namespace rop_sweep_test {
namespace {

namespace dh = driverhost;
using enginebitmap::Source;
using papertest::PaperPicture;

constexpr int kDpi = 300;
// A case's square and the pitch of the table, in device dots (600 dpi).
constexpr int32_t kSide = 96;
constexpr int32_t kPitch = 128;
constexpr int32_t kAcross = 36;
constexpr int32_t kLeft = 100;
constexpr int32_t kTop = 100;
// Dots of each quarter's edge left out of its mean: the languages' edges
// may lie a dot or two apart.
constexpr int32_t kInset = 10;
// The largest difference of a quarter's mean grey from the engine's: the
// results are black, white or (pattern brush) the checks' mid grey.
constexpr double kTolerance = 48;

bool ReadsSource(uint8_t rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
bool ReadsPage(uint8_t rop) { return ((rop >> 1) & 0x55) != (rop & 0x55); }

struct Case {
  uint8_t rop;
  bool source;
  bool pattern;
  std::string Name() const {
    char text[64];
    std::snprintf(text, sizeof text, "0x%02X %s, %s brush", rop, source ? "with a source" : "without a source",
                  pattern ? "pattern" : "solid");
    return text;
  }
};

// The codes from the pattern copy on: the page's first blit finds the
// printer's operation as the job's start left it.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (bool pattern : {false, true}) {
    for (int n = 0; n < 256; ++n) cases.push_back({static_cast<uint8_t>(0xF0 + n), true, pattern});
    // A blit without a source is made only of an operation that reads none.
    for (int n = 0; n < 256; ++n)
      if (!ReadsSource(static_cast<uint8_t>(0xF0 + n))) cases.push_back({static_cast<uint8_t>(0xF0 + n), false, pattern});
  }
  return cases;
}

RECTL SquareOf(size_t n) {
  const auto column = static_cast<int32_t>(n % kAcross), row = static_cast<int32_t>(n / kAcross);
  const int32_t left = kLeft + column * kPitch, top = kTop + row * kPitch;
  return RECTL{left, top, left + kSide, top + kSide};
}

// The grounds under the squares' lower halves: one bar a row of squares.
void PaintGrounds(dh::PrinterSession& s, size_t count, uint32_t colour) {
  const size_t rows = (count + kAcross - 1) / kAcross;
  for (size_t row = 0; row < rows; ++row) {
    const RECTL first = SquareOf(row * kAcross);
    PATHOBJ* ground = dh::PathOf(
        dh::RectanglePoints(kLeft, first.top + kSide / 2, kLeft + kAcross * kPitch, first.bottom), false, true);
    EXPECT_EQ(s.FillPath(ground, nullptr, colour, dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(ground);
  }
}

// The page of the sweep: the grounds (one bar a row of squares), then every
// case's blit.
void SweepPage(dh::PrinterSession& s) {
  const std::vector<Case> cases = Cases();
  PaintGrounds(s, cases.size(), 0);
  Source image(kSide, kSide, BMF_1BPP, [](int32_t x, int32_t) { return x < kSide / 2 ? 0u : 1u; });
  Source tile(8, 8, BMF_1BPP, [](int32_t x, int32_t y) { return static_cast<uint32_t>((x / 4 + y / 4) % 2); });
  auto pattern = s.MakeBrush(6, {dh::Rgb(0, 0, 0), dh::Rgb(255, 255, 255)}, tile.surface);
  BRUSHOBJ* solid = EngCreateSolidBrush(0);
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    const uint32_t rop4 = uint32_t{c.rop} << 8 | c.rop;
    BRUSHOBJ* brush = c.pattern ? pattern->brush : solid;
    EXPECT_EQ(s.BitBlt(c.source ? image.surface : nullptr, nullptr, nullptr, SquareOf(n), POINTL{0, 0}, brush, rop4), 1)
        << c.Name();
  }
  EngDeleteBrush(solid);
}

// The mean grey of a part of a picture given in device dots of the
// printable area.
double MeanGrey(const PaperPicture& p, const RECTL& dots, POINTL offset) {
  const int scale = 600 / p.dpi;
  double sum = 0;
  int n = 0;
  for (int y = (dots.top + offset.y) / scale; y < (dots.bottom + offset.y) / scale; ++y)
    for (int x = (dots.left + offset.x) / scale; x < (dots.right + offset.x) / scale; ++x, ++n) sum += p.At(x, y);
  return n > 0 ? sum / n : 255;
}

// Each quarter of each case (source's left or right half, over white paper
// or the ground) against the engine's: the cases whose mean grey differs
// by more than `tolerance`, a line each (none: empty). PostScript has no
// raster operations: it prints an operation's result worked out on the
// host with the page under it counted as white paper (the printer's page
// cannot be read back), so an operation that reads the page is held to the
// engine on white paper only, not over the ground.
template <typename C>
std::string WrongCases(const languagejob::Job& job, const char* printer, const std::vector<C>& cases,
                       double tolerance, const char* left, const char* right) {
  const POINTL offset = job.gdi.ptlPhysOffset;
  std::string wrong;
  for (size_t n = 0; n < cases.size(); ++n) {
    const C& c = cases[n];
    const RECTL r = SquareOf(n);
    const int32_t midX = r.left + kSide / 2, midY = r.top + kSide / 2;
    std::string quarters;
    for (int q = 0; q < 4; ++q) {
      const bool ground = q >= 2;
      if (ground && languagejob::IsPostScript(printer) && ReadsPage(c.rop)) continue;
      const RECTL part{(q % 2 == 0 ? r.left : midX) + kInset, (ground ? midY : r.top) + kInset,
                       (q % 2 == 0 ? midX : r.right) - kInset, (ground ? r.bottom : midY) - kInset};
      const double engine = MeanGrey(job.engine[0], part, offset);
      const double printed = MeanGrey(job.pages[0], part, offset);
      if (std::abs(engine - printed) <= tolerance) continue;
      char text[96];
      std::snprintf(text, sizeof text, " [source %s, %s: %.0f, engine %.0f]", q % 2 == 0 ? left : right,
                    ground ? "ground" : "paper", printed, engine);
      quarters += text;
    }
    if (!quarters.empty()) wrong += c.Name() + quarters + "\n";
  }
  return wrong;
}

class RopSweep : public pclpair::PclPairTest {
 protected:
  void SetUp() override { InstallBoth("ropsweep", "Raster operations"); }
};

// Each quarter of each case against the engine's (see WrongCases).
TEST_F(RopSweep, EveryOperationAsTheEngineDrawsIt) {
  const bool postscript = InstallPostScript("Raster operations");
  const std::vector<Case> cases = Cases();
  for (const char* printer : {pclpair::kXl, pclpair::kPcl, pclpair::kPs}) {
    if (languagejob::IsPostScript(printer) && !postscript) continue;
    SCOPED_TRACE(printer);
    const languagejob::Job job = languagejob::PrintAndRender(library_, directory_, printer,
                                                             dh::MakeDevmode(printer, {}), {SweepPage}, true, kDpi,
                                                             "ropsweep");
    EXPECT_EQ(job.status, 0);
    EXPECT_EQ(job.complaints, "");
    ASSERT_EQ(job.engine.size(), 1u);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(WrongCases(job, printer, cases, kTolerance, "black", "white"), "");
  }
}

// ---- colour and grey sources -----------------------------------------------------------
//
// The same table with sources of colour (24-bit) and grey (8-bit, no
// colour table: grey levels), a coloured solid brush and a pattern brush
// of two colours, over a coloured ground. Each operation works on the
// colours' bits, so a quarter's mean grey tells a result from its
// neighbours; a pattern whose colours the printer read in another palette
// prints other colours (dark red and black for orange and purple).

namespace colour_sweep {

// The source's halves, the ground and the brushes.
const uint32_t kLeft24 = dh::Rgb(0, 128, 128);
const uint32_t kRight24 = dh::Rgb(255, 224, 64);
constexpr uint32_t kLeftGrey = 64;
constexpr uint32_t kRightGrey = 192;
const uint32_t kGround = dh::Rgb(40, 150, 220);
const uint32_t kSolid = dh::Rgb(230, 120, 30);
const uint32_t kOrange = dh::Rgb(255, 128, 0);
const uint32_t kPurple = dh::Rgb(128, 0, 128);
// The largest difference of a quarter's mean grey from the engine's: the
// interpreters' colour conversion moves a colour by up to about 20 levels
// a channel.
constexpr double kTolerance = 32;

struct Case {
  uint8_t rop;
  bool grey;
  bool pattern;
  std::string Name() const {
    char text[64];
    std::snprintf(text, sizeof text, "0x%02X %s source, %s brush", rop, grey ? "grey" : "colour",
                  pattern ? "pattern" : "solid");
    return text;
  }
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (bool grey : {false, true})
    for (bool pattern : {false, true})
      for (int n = 0; n < 256; ++n) cases.push_back({static_cast<uint8_t>(0xF0 + n), grey, pattern});
  return cases;
}

void SweepPage(dh::PrinterSession& s) {
  const std::vector<Case> cases = Cases();
  PaintGrounds(s, cases.size(), kGround);
  Source colour(kSide, kSide, BMF_24BPP, [](int32_t x, int32_t) { return x < kSide / 2 ? kLeft24 : kRight24; });
  Source grey(kSide, kSide, BMF_8BPP, [](int32_t x, int32_t) { return x < kSide / 2 ? kLeftGrey : kRightGrey; });
  Source tile(8, 8, BMF_1BPP, [](int32_t x, int32_t y) { return static_cast<uint32_t>((x / 4 + y / 4) % 2); });
  auto pattern = s.MakeBrush(6, {kOrange, kPurple}, tile.surface);
  BRUSHOBJ* solid = EngCreateSolidBrush(kSolid);
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    const uint32_t rop4 = uint32_t{c.rop} << 8 | c.rop;
    EXPECT_EQ(s.BitBlt(c.grey ? grey.surface : colour.surface, nullptr, nullptr, SquareOf(n), POINTL{0, 0},
                       c.pattern ? pattern->brush : solid, rop4),
              1)
        << c.Name();
  }
  EngDeleteBrush(solid);
}

}  // namespace colour_sweep

// Each quarter of each case against the engine's, as above; PostScript's
// results over white paper are held there only for operations that read
// the page. gpcl6 samples rasters down to the picture's resolution: smoothed,
// the pattern's colours would blend at its cells' edges before an operation
// with xor reads them (0x28 over a colour source: 162 for the engine's 102,
// while a printer at the job's resolution prints the cells' 102 too).
TEST_F(RopSweep, ColourAndGreySourcesAsTheEngineDrawsThem) {
  namespace cs = colour_sweep;
  const bool postscript = InstallPostScript("Raster operations");
  const std::vector<cs::Case> cases = cs::Cases();
  for (const char* printer : {pclpair::kXl, pclpair::kPcl, pclpair::kPs}) {
    if (languagejob::IsPostScript(printer) && !postscript) continue;
    SCOPED_TRACE(printer);
    const languagejob::Job job = languagejob::PrintAndRender(library_, directory_, printer,
                                                             dh::MakeDevmode(printer, {}), {cs::SweepPage}, true, kDpi,
                                                             "ropcolour", pcltest::kSampledRasters);
    EXPECT_EQ(job.status, 0);
    EXPECT_EQ(job.complaints, "");
    ASSERT_EQ(job.engine.size(), 1u);
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(WrongCases(job, printer, cases, cs::kTolerance, "left", "right"), "");
  }
}

}  // namespace
}  // namespace rop_sweep_test
