// The sheets of every layout the stock models offer (pages a sheet,
// booklet, scaling, fitting, two-sided), portrait and landscape, in PCL XL,
// PCL 5e and PostScript, cell by cell against the engine's picture of the
// composed sheet; and a bitmap font across pages of different scales.
#include <gtest/gtest.h>

#include "tests/tools/paper/paperlayout.h"

namespace paper_layout_test {

namespace {

using namespace paperjob;

std::vector<Layout> Layouts() {
  namespace A = AttributeId;
  return {
      {"2 a sheet", {{A::NupPages, 2}}},
      {"4 a sheet", {{A::NupPages, 4}}},
      {"6 a sheet", {{A::NupPages, 6}}},
      {"9 a sheet", {{A::NupPages, 9}}},
      {"16 a sheet", {{A::NupPages, 16}}},
      {"booklet", {{A::BookletPrinting, 1}}, 2},
      {"scaled to half", {{A::ScaleChoice, 50}}},
      {"A4 fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}}, 1, 1, 9},
      {"landscape, 2 a sheet, long edge", {{A::NupPages, 2}}, 2, 2},
      {"landscape, 4 a sheet, short edge", {{A::NupPages, 4}}, 3, 2},
      {"landscape booklet", {{A::BookletPrinting, 1}}, 2, 2},
      {"landscape, two-sided on the short edge", {}, 3, 2},
      {"portrait, 2 a sheet, short edge", {{A::NupPages, 2}}, 3, 1},
      {"portrait, two-sided on the long edge", {}, 2, 1},
  };
}

// Every layout of the stock models, on portrait and landscape documents,
// one- and two-sided on either edge: the sheets of PCL 5e and PostScript
// are those of PCL XL. One test a layout, so that the suite's shards share
// the work.
class EveryLayout : public PaperLayout, public ::testing::WithParamInterface<Layout> {};


TEST_P(EveryLayout, FillsAndPatternsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript);
  ReportPlacement();
}

// Ink within 2.5 % of PCL XL's: whole sheets of text and images agree
// within 1.6 % (the interpreters' edges), a line of text at a quarter of
// its size takes over 3 % away. Scaled to half, PCL XL's turned text, which
// goes as glyphs drawn at the page scale, prints at half size on half-size
// advances, as PCL 5e and PostScript print it (glyphs scaled again by the
// printer came out at a quarter of their size, the sheet's ink over 3 %
// short).
constexpr double kTextInkShare = 0.025;

// Text (upright and turned) and images in the cells of every layout, in
// every language.
TEST_P(EveryLayout, TextAndImagesInEveryLanguage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript, TextAndImagesPage, kTextInkShare);
  ReportPlacement();
}

INSTANTIATE_TEST_SUITE_P(PaperLayouts, EveryLayout, ::testing::ValuesIn(Layouts()), LayoutTestName);

// The layouts above that were checked on portrait documents only, on a
// landscape document: several a sheet, scaling and fitting, one- and
// two-sided, in every language, fronts and backs.
std::vector<Layout> LandscapeLayouts() {
  namespace A = AttributeId;
  return {
      // One page more than a side holds: the back shows too.
      {"landscape, 6 a sheet, short edge", {{A::NupPages, 6}}, 3, 2, 1, 7},
      {"landscape, 9 a sheet, long edge", {{A::NupPages, 9}}, 2, 2},
      {"landscape, 16 a sheet, long edge", {{A::NupPages, 16}}, 2, 2, 1, 17},
      {"landscape, scaled to half, short edge", {{A::ScaleChoice, 50}}, 3, 2},
      {"landscape A4 fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}}, 1, 2, 9},
  };
}

class LandscapeLayout : public PaperLayout, public ::testing::WithParamInterface<Layout> {};

TEST_P(LandscapeLayout, TextAndImagesInEveryLanguage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript, TextAndImagesPage, kTextInkShare);
  ReportPlacement();
}

TEST_P(LandscapeLayout, FillsAndPatternsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  CheckLayout(GetParam(), postscript);
  ReportPlacement();
}

INSTANTIATE_TEST_SUITE_P(PaperLayouts, LandscapeLayout, ::testing::ValuesIn(LandscapeLayouts()), LayoutTestName);

// A downloaded bitmap font serves pages of the scale its glyphs were drawn
// at only. A Legal page fitted to Letter (glyphs drawn at the fitting's
// scale) comes before a Letter page printed as it is, in the same turned
// font, and after it a Legal page again. The Letter page's text is the
// engine's own, pixel for pixel at 600 dpi: glyphs kept from the fitted
// page would come out resampled (2 % more ink, 2 % of it elsewhere).
TEST_F(PaperLayout, BitmapFontAcrossPageScales) {
  namespace A = AttributeId;
  const Layout fitted{"Legal fitted to Letter", {{A::FitToOtherSize, 1}, {A::TargetPaperSize, 1}, {A::ScalePage, 1}}, 1, 1, 5};
  Layout letter = fitted;
  letter.paper = 1;
  const std::vector<uint8_t> legal = LayoutDevmode(kXl, fitted);
  const std::vector<uint8_t> plain = LayoutDevmode(kXl, letter);
  ASSERT_FALSE(legal.empty());
  ASSERT_FALSE(plain.empty());
  auto draw = [](dh::PrinterSession& s) {
    FONTOBJ* turned = s.Font(kSans, 200, 900, 0);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(s.TextOut(turned, u"Turned 90", POINTL{1200, 2600}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(turned, u"Scaled", POINTL{1800, 2600}, nullptr, 0), 1);
  };
  const std::string output = (directory_ / "scales.job").string();
  PaperPicture engine;
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kXl, legal));
    ASSERT_TRUE(session.StartDoc(u"Paper", 8, output));
    for (int n = 0; n < 3; ++n) {
      if (n > 0) EXPECT_TRUE(session.Reset(n == 1 ? plain : legal));
      session.KeepPictures(n == 1);
      EXPECT_TRUE(session.StartPage());
      draw(session);
      if (n == 1) {
        const GDIINFO gdi = session.GdiInfo();
        SURFOBJ* picture = session.Picture();
        ASSERT_NE(picture, nullptr);
        engine = papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, 600);
      }
      EXPECT_TRUE(session.SendPage());
    }
    EXPECT_TRUE(session.EndDoc());
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(output, &bytes);
  const std::string job(bytes.begin(), bytes.end());
  if (const char* dump = std::getenv("PRN_PAPER_DUMP")) std::ofstream(std::string(dump) + "/scales.pxl", std::ios::binary) << job;
  const rendertest::Rendered all = pcltest::Render(job, kDpi);
  const rendertest::Rendered fine = pcltest::Render(job, 600, 1, 2);
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(pcltest::Complaints(all.out + all.err), "");
  ASSERT_EQ(all.pages.size(), 3u);
  ASSERT_EQ(fine.pages.size(), 1u);
  const PaperPicture sheet = papertest::FromRendered(fine.pages[0], 600);
  const papertest::Alignment a = papertest::Align(engine, sheet, 128, 2);
  ASSERT_TRUE(a.found) << "no ink";
  ExpectPlaced(a, 1, "the engine's");
  EXPECT_GE(papertest::InkAgreement(engine, sheet, 0, 0, 128, 0), 0.995) << "the Letter page's glyphs";
  const double ink = static_cast<double>(papertest::Ink(engine).count);
  EXPECT_NEAR(static_cast<double>(papertest::Ink(sheet).count) / ink, 1.0, 0.01) << "the Letter page's ink";
  // The fitted pages print alike, the second in the font kept for them.
  const PaperPicture first = papertest::FromRendered(all.pages[0], kDpi);
  const PaperPicture third = papertest::FromRendered(all.pages[2], kDpi);
  EXPECT_GE(papertest::InkAgreement(first, third, 0, 0, 128, 0), 0.995) << "the fitted pages";
}

}  // namespace

}  // namespace paper_layout_test
