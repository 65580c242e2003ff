// Text of PCL 5e jobs as an independent PCL interpreter prints it, against
// the same job printed in PCL XL: the stock PCL 5e and PCL XL sample
// printers, the graphics library loaded through the driver host, both jobs
// rendered by gpcl6. Each page carries a reference square; the two
// renderings are aligned on it, so what is compared is where the text
// lands relative to the page's other marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/spooljob.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace pcl5etextrender_test {

namespace {

namespace dh = driverhost;
using rendertest::RenderedPage;

using pclpair::kPcl;
using pclpair::kPclModel;
using pclpair::kXl;
using pclpair::kXlModel;
constexpr char kSans[] = "DejaVuSans.ttf";
constexpr int kDpi = 300;
// Device dots (600 dpi) to rendered pixels.
constexpr int Px(int dots) { return dots * kDpi / 600; }

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels, right and bottom excluded
  Box Moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Box Grown(int by) const { return {left - by, top - by, right + by, bottom + by}; }
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
Box Dots(int l, int t, int r, int b) { return {Px(l), Px(t), Px(r), Px(b)}; }

int Luma(const RenderedPage& p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 255;
  const uint8_t* c = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
  return (30 * c[0] + 59 * c[1] + 11 * c[2]) / 100;
}
bool Dark(const RenderedPage& p, int x, int y) { return Luma(p, x, y) < 128; }

template <class F>
int Count(const Box& b, F&& test) {
  int n = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) n += test(x, y) ? 1 : 0;
  return n;
}
int DarkIn(const RenderedPage& p, const Box& b) { return Count(b, [&](int x, int y) { return Dark(p, x, y); }); }

// The box of the dark pixels in a region.
Box InkBox(const RenderedPage& p, const Box& region) {
  Box box{region.right, region.bottom, region.left, region.top};
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x)
      if (Dark(p, x, y)) {
        box.left = std::min(box.left, x), box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

// The reference square every page carries, at (200, 200) to (400, 400).
const Box kReferenceArea = Dots(0, 0, 800, 800);

// Dark pixels of `a` in `region` with a dark pixel of `b` (moved by dx, dy)
// within one pixel, as a share of the larger ink count of the two.
double InkAgreement(const RenderedPage& a, const RenderedPage& b, const Box& region, int dx, int dy) {
  auto near = [](const RenderedPage& page, int x, int y) {
    for (int v = -1; v <= 1; ++v)
      for (int u = -1; u <= 1; ++u)
        if (Dark(page, x + u, y + v)) return true;
    return false;
  };
  int inkA = 0, inkB = 0, matched = 0;
  for (int y = region.top; y < region.bottom; ++y)
    for (int x = region.left; x < region.right; ++x) {
      const bool da = Dark(a, x, y);
      inkA += da ? 1 : 0;
      inkB += Dark(b, x - dx, y - dy) ? 1 : 0;
      matched += da && near(b, x - dx, y - dy) ? 1 : 0;
    }
  const int most = std::max(inkA, inkB);
  return most == 0 ? 1.0 : static_cast<double>(matched) / most;
}

class Pcl5eTextRender : public pclpair::PclPairTest {
 protected:
  // Where Printed leaves the job's bytes (null: nowhere).
  std::vector<uint8_t>* job = nullptr;

  void SetUp() override { InstallBoth("pcl5etextrender", "Text"); }

  // One page drawn by `draw` after the reference square, printed on
  // `printer` and rendered; the interpreter must take the job without a
  // complaint.
  RenderedPage Printed(const char* printer, const std::function<void(dh::PrinterSession&)>& draw,
                       const std::function<void(SURFOBJ*)>& picture = {}, int dpi = kDpi) {
    const std::string output = (directory_ / (std::string(printer) + ".job")).string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(printer, dh::MakeDevmode(printer, {})));
      session.KeepPictures(static_cast<bool>(picture));
      EXPECT_TRUE(session.StartDoc(u"Text", printer == std::string(kPcl) ? 7 : 8, output));
      EXPECT_TRUE(session.StartPage());
      PATHOBJ* square = dh::PathOf(dh::RectanglePoints(200, 200, 400, 400), false, true);
      EXPECT_EQ(session.FillPath(square, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
      EngDeletePath(square);
      draw(session);
      if (SURFOBJ* p = picture ? session.Picture() : nullptr) picture(p);
      EXPECT_TRUE(session.SendPage());
      EXPECT_TRUE(session.EndDoc());
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    if (const char* dump = std::getenv("PRN_DUMP_PAGES"))
      std::filesystem::copy_file(output, std::string(dump) + "-" + printer + ".job",
                                 std::filesystem::copy_options::overwrite_existing);
    if (job != nullptr) *job = bytes;
    const rendertest::Rendered r = pcltest::Render(std::string(bytes.begin(), bytes.end()), dpi);
    EXPECT_EQ(r.status, 0) << printer << r.err;
    EXPECT_EQ(pcltest::Complaints(r.out + r.err), "") << printer;
    EXPECT_EQ(r.pages.size(), 1u) << printer;
    return r.pages.empty() ? RenderedPage{} : r.pages.front();
  }

  // Both languages' pages; the drawing's origin on each (pixels) from the
  // reference square, and the offset of the PCL 5e page from the PCL XL one.
  struct Pair {
    RenderedPage pcl, xl;
    int xlX = 0, xlY = 0;
    int dx = 0, dy = 0;
    // A box of the drawing (pixels from its origin) on the PCL XL page.
    Box Xl(const Box& b) const { return b.Moved(xlX, xlY); }
    Box Pcl(const Box& b) const { return b.Moved(xlX + dx, xlY + dy); }
  };
  // `picture` sees the engine stand-in's picture of the PCL 5e page.
  Pair PrintBoth(const std::function<void(dh::PrinterSession&)>& draw,
                 const std::function<void(SURFOBJ*)>& picture = {}) {
    Pair pair{Printed(kPcl, draw, picture), Printed(kXl, draw)};
    const Box a = InkBox(pair.pcl, kReferenceArea);
    const Box b = InkBox(pair.xl, kReferenceArea);
    EXPECT_NEAR(a.right - a.left, Px(200), 2);
    EXPECT_NEAR(b.right - b.left, Px(200), 2);
    // By the far corner: the near edges of a filled area differ by a dot
    // between the two languages' fill rules.
    pair.xlX = b.right - Px(400);
    pair.xlY = b.bottom - Px(400);
    pair.dx = a.right - b.right;
    pair.dy = a.bottom - b.bottom;
    if (const char* dump = std::getenv("PRN_DUMP_PAGES")) {
      WritePpm(pair.pcl, std::string(dump) + "-pcl.ppm");
      WritePpm(pair.xl, std::string(dump) + "-xl.ppm");
    }
    return pair;
  }
  static void WritePpm(const RenderedPage& p, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
    std::fwrite(p.rgb.data(), 1, p.rgb.size(), f);
    std::fclose(f);
  }


};

// Text under a band, a rectangle and a clip of two windows: nothing prints
// outside the clip, the parts inside print as in PCL XL.
TEST_F(Pcl5eTextRender, ClippedTextStaysInsideItsClip) {
  struct Case {
    const char* name;
    std::vector<RECTL> windows;
    int baseline;
  };
  const Case cases[] = {
      {"band", {RECTL{0, 1000, 4800, 1050}}, 1080},
      {"rectangle", {RECTL{800, 1400, 1500, 1450}}, 1480},
      {"two windows", {RECTL{700, 1800, 1000, 1850}, RECTL{1300, 1800, 1700, 1850}}, 1880},
  };
  const Pair pages = PrintBoth([&](dh::PrinterSession& s) {
    FONTOBJ* font = s.Font(kSans, 120, 0, 0);
    ASSERT_NE(font, nullptr);
    for (const Case& c : cases) {
      CLIPOBJ* clip = EngCreateClip(c.windows);
      EXPECT_EQ(s.TextOut(font, u"Clipped text, Hxg", POINTL{600, c.baseline}, clip, 0), 1) << c.name;
      EngDeleteClip(clip);
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Box area = Dots(500, c.baseline - 150, 2400, c.baseline + 60);
    std::vector<Box> windows;
    for (const RECTL& w : c.windows) windows.push_back(Dots(w.left, w.top, w.right, w.bottom));
    auto inside = [&](int x, int y, int grow) {
      return std::any_of(windows.begin(), windows.end(), [&](const Box& w) { return w.Grown(grow).Holds(x, y); });
    };
    // Outside the clip no ink at all. Slack: the GL/2 input window that
    // clips a cut character holds its edges and the dot before the left
    // and top one, and the interpreter widens it by a dot or two.
    const Box at = pages.Pcl(area);
    const int outside = Count(at, [&](int x, int y) {
      return Dark(pages.pcl, x, y) && !inside(x - at.left + area.left, y - at.top + area.top, Px(4));
    });
    EXPECT_EQ(outside, 0);
    // Inside: the same ink as PCL XL's.
    int pcl = 0, xl = 0;
    for (const Box& w : windows) {
      pcl += DarkIn(pages.pcl, pages.Pcl(w));
      xl += DarkIn(pages.xl, pages.Xl(w));
    }
    EXPECT_GT(xl, 200);
    EXPECT_NEAR(pcl, xl, xl * 0.1);
    // Ink agreement, less at the cut edges and for the heights a PCL 5
    // printer takes in quarter points.
    for (const Box& w : windows)
      EXPECT_GE(InkAgreement(pages.pcl, pages.xl, pages.Pcl(w.Grown(Px(4))), pages.dx, pages.dy), 0.9);
  }
}

// White text on a black box stays white.
TEST_F(Pcl5eTextRender, WhiteTextOnBlackStaysWhite) {
  const Pair pages = PrintBoth([&](dh::PrinterSession& s) {
    PATHOBJ* box = dh::PathOf(dh::RectanglePoints(500, 1000, 3000, 1400), false, true);
    EXPECT_EQ(s.FillPath(box, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(box);
    FONTOBJ* font = s.Font(kSans, 200, 0, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(s.TextOut(font, u"WHITE on black", POINTL{600, 1300}, nullptr, 0xFFFFFF), 1);
  });
  const Box inner = Dots(520, 1020, 2980, 1380);
  auto white = [](const RenderedPage& p, const Box& b) {
    return Count(b, [&](int x, int y) { return Luma(p, x, y) > 200; });
  };
  const int xl = white(pages.xl, pages.Xl(inner));
  const int pcl = white(pages.pcl, pages.Pcl(inner));
  EXPECT_GT(xl, 2000);
  EXPECT_NEAR(pcl, xl, xl * 0.1);
}

template <class DarkAt>
double Lean(const Box& area, DarkAt&& dark) {
  return papertest::Lean(area.left, area.top, area.right, area.bottom, dark);
}

// Emulated italics lean as the engine's glyphs do, in PCL 5e (the engine's
// slanted glyphs) and in PCL XL (the printer's shear); emulated bold is as
// heavy as in PCL XL.
TEST_F(Pcl5eTextRender, SimulatedItalicLeansAndBoldIsHeavy) {
  double engineLean = 0;  // device dots
  const Pair pages = PrintBoth(
      [&](dh::PrinterSession& s) {
        FONTOBJ* italic = s.Font(kSans, 300, 0, FO_SIM_ITALIC);
        FONTOBJ* bold = s.Font(kSans, 300, 0, FO_SIM_BOLD);
        FONTOBJ* plain = s.Font(kSans, 300, 0, 0);
        ASSERT_NE(italic, nullptr);
        ASSERT_NE(bold, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(s.TextOut(italic, u"llll", POINTL{600, 1400}, nullptr, 0), 1);
        EXPECT_EQ(s.TextOut(plain, u"llll", POINTL{600, 1900}, nullptr, 0), 1);
        EXPECT_EQ(s.TextOut(bold, u"llll", POINTL{1600, 1900}, nullptr, 0), 1);
      },
      [&](SURFOBJ* picture) {
        engineLean = Lean(Box{500, 1000, 1500, 1500}, [&](int x, int y) {
          const auto* row = static_cast<const uint8_t*>(picture->pvScan0) + static_cast<ptrdiff_t>(y) * picture->lDelta;
          return row[x * 3] < 128 && row[x * 3 + 1] < 128 && row[x * 3 + 2] < 128;
        });
      });
  auto lean = [](const RenderedPage& p, const Box& area) {
    return Lean(area, [&](int x, int y) { return Dark(p, x, y); });
  };
  const Box italicArea = Dots(500, 1000, 1500, 1500);
  const double pclLean = lean(pages.pcl, pages.Pcl(italicArea));
  EXPECT_GT(engineLean, 20);
  const double engineInPixels = engineLean * kDpi / 600;
  EXPECT_NEAR(lean(pages.xl, pages.Xl(italicArea)), engineInPixels, engineInPixels * 0.15);
  EXPECT_NEAR(pclLean, engineInPixels, engineInPixels * 0.15);
  EXPECT_LT(std::abs(lean(pages.pcl, pages.Pcl(Dots(500, 1500, 1500, 2000)))), 2);

  const Box plainArea = Dots(500, 1500, 1500, 2000);
  const Box boldArea = Dots(1500, 1500, 2500, 2000);
  const double xlBold = static_cast<double>(DarkIn(pages.xl, pages.Xl(boldArea))) / DarkIn(pages.xl, pages.Xl(plainArea));
  const double pclBold = static_cast<double>(DarkIn(pages.pcl, pages.Pcl(boldArea))) /
                         DarkIn(pages.pcl, pages.Pcl(plainArea));
  EXPECT_GT(xlBold, 1.2);
  EXPECT_NEAR(pclBold, xlBold, 0.15);
}

// A page of text in three sizes of one face and a character beyond ASCII
// prints where PCL XL prints it.
TEST_F(Pcl5eTextRender, TextInSeveralSizesPrintsLikePclXl) {
  const Pair pages = PrintBoth([&](dh::PrinterSession& s) {
    int y = 1000;
    for (uint32_t em : {60u, 100u, 160u}) {
      FONTOBJ* font = s.Font(kSans, em, 0, 0);
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(s.TextOut(font, u"Gr\u00fc\u00dfe, caf\u00e9 and \u20ac 42", POINTL{600, y}, nullptr, 0), 1);
      y += static_cast<int>(em) * 2;
    }
  });
  const Box area = Dots(500, 800, 3600, 1800);
  EXPECT_GT(DarkIn(pages.xl, pages.Xl(area)), 2000);
  // Less than all: a PCL 5 printer takes heights in quarter points.
  EXPECT_GE(InkAgreement(pages.pcl, pages.xl, pages.Pcl(area), pages.dx, pages.dy), 0.9);
}

// The left edges of the words of a line (pixels): ink columns after a gap
// of at least `gap` columns without ink in the band.
std::vector<int> WordStarts(const RenderedPage& p, const Box& band, int gap) {
  std::vector<int> starts;
  int blank = gap;
  for (int x = band.left; x < band.right; ++x) {
    const bool ink = DarkIn(p, Box{x, band.top, x + 1, band.bottom}) > 0;
    if (ink && blank >= gap) starts.push_back(x);
    blank = ink ? 0 : blank + 1;
  }
  return starts;
}

// Long lines in three sizes, laid out with the font's advances as an
// application's text is: the PCL 5e job places each character by the
// advance the printer gives it and moves the cursor only where that
// strays, and every word lands within 2 dots of where PCL XL puts it.
TEST_F(Pcl5eTextRender, LongLinesLandWhereTheApplicationPlacedThem) {
  constexpr int kFine = 600;
  struct Line {
    uint32_t em;
    const char16_t* text;
  };
  const Line lines[] = {
      {60, u"The quarterly report, e.g. figures for Zurich & Quebec (see below): 12.5% of $1,048 was spent on "
           u"well-known jewellery; naive rhythm."},
      {100, u"Wednesday's agenda: toner, paper & tray 2 (minutes) however, whichever caf\u00e9"},
      {160, u"Syzygy, rhythm & knowledge: WAVE 42"},
  };
  auto draw = [&](dh::PrinterSession& s) {
    int y = 1000;
    for (const Line& line : lines) {
      FONTOBJ* font = s.Font(kSans, line.em, 0, 0);
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(s.TextOut(font, line.text, POINTL{600, y}, nullptr, 0), 1);
      y += static_cast<int>(line.em) * 2;
    }
  };
  std::vector<uint8_t> bytes;
  job = &bytes;
  const RenderedPage pcl = Printed(kPcl, draw, {}, kFine);
  job = nullptr;
  const RenderedPage xl = Printed(kXl, draw, {}, kFine);
  const Box square{0, 0, 800, 800};
  const Box a = InkBox(pcl, square);
  const Box b = InkBox(xl, square);
  ASSERT_NEAR(a.right - a.left, 200, 2);
  const int dx = a.right - b.right;
  const int dy = a.bottom - b.bottom;
  if (const char* dump = std::getenv("PRN_DUMP_PAGES")) {
    WritePpm(pcl, std::string(dump) + "-fine-pcl.ppm");
    WritePpm(xl, std::string(dump) + "-fine-xl.ppm");
  }
  int y = 1000;
  size_t words = 0;
  for (const Line& line : lines) {
    SCOPED_TRACE(line.em);
    const int em = static_cast<int>(line.em);
    const Box band{500 + b.right - 400, y - em + b.bottom - 400, 4800, y + em / 3 + b.bottom - 400};
    const std::vector<int> want = WordStarts(xl, band, em / 4);
    const std::vector<int> got = WordStarts(pcl, band.Moved(dx, dy), em / 4);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_GT(want.size(), 4u);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i] - dx, want[i], 2) << "word " << i;
    words += want.size();
    y += em * 2;
  }
  EXPECT_GT(words, 30u);
  // Fewer cursor moves than characters: most characters follow the last.
  const std::string text(bytes.begin(), bytes.end());
  size_t moves = 0;
  for (size_t at = text.find("\x1b*p"); at != std::string::npos; at = text.find("\x1b*p", at + 1)) ++moves;
  size_t characters = 0;
  for (const Line& line : lines) characters += std::char_traits<char16_t>::length(line.text);
  EXPECT_LT(moves * 3, characters);
}

}  // namespace

}  // namespace pcl5etextrender_test
