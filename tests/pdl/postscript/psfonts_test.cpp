// The PostScript generator's fonts and document structure, end to end:
// text in each download form (Type 1, Type 42, Type 3 by code and in the
// standard encoding) and in printer-resident fonts, rendered in Ghostscript
// and compared with where FreeType puts the same glyphs; every job a
// conforming DSC document that leaves the interpreter's stacks as it found
// them. Ghostscript runs are skipped where it or fonts-dejavu is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/devicefont.h"
#include "fonts/textgraphic.h"
#include "pipeline/rastergraphic.h"
#include "settings/devicefonts.h"
#include "tests/fixtures/freetyperaster.h"
#include "tests/pdl/postscript/dsccheck.h"
#include "tests/pdl/postscript/pschain.h"
#include "tests/pdl/postscript/psrender.h"
#include "tools/demoimages.h"
#include "tools/demopages.h"

namespace pstest {
namespace psfonts_test {
namespace {

constexpr int kDpi = 100;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The ink (dark pixels) of a page rendered at `dpi` inside a box of device
// units.
int Ink(const RenderedPage& page, int left, int top, int right, int bottom, int dpi = kDpi) {
  int count = 0;
  for (int y = std::max(top, 0) * dpi / 600; y < bottom * dpi / 600 && y < page.height; ++y) {
    for (int x = std::max(left, 0) * dpi / 600; x < right * dpi / 600 && x < page.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * page.width + x) * 3;
      count += page.rgb[at] + page.rgb[at + 1] + page.rgb[at + 2] < 3 * 128 ? 1 : 0;
    }
  }
  return count;
}

class FontJobTest : public PostScriptChain {
 protected:
  void SetUp() override {
    PostScriptChain::SetUp();
    haveFonts_ = std::filesystem::exists(standin::DejaVuSans());
  }
  std::string Finish() {
    EXPECT_EQ(EndPage(), 0);
    EXPECT_EQ(End(), 0);
    return Out();
  }
  static void ExpectConforming(const std::string& job) {
    EXPECT_EQ(Joined(DscProblems(job)), "");
    if (!interp::Ghostscript()) return;
    std::string log;
    EXPECT_TRUE(RunsWithStacksBalanced(job, &log)) << log;
  }
  static Rendered RenderedBalanced(const std::string& job, int dpi) {
    bool balanced = false;
    std::string log;
    Rendered rendered = RenderBalanced(job, dpi, &balanced, &log);
    EXPECT_TRUE(balanced) << log;
    return rendered;
  }
  // A run of Unicode text, characters `step` apart.
  static GTextStringGraphic* Line(GFont* font, const std::u16string& text, GPoint at, int16_t step) {
    std::vector<uint16_t> codes(text.begin(), text.end());
    std::vector<GPoint> points;
    for (size_t i = 0; i < codes.size(); ++i) points.push_back({static_cast<int16_t>(at.x + step * i), at.y});
    return new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0,
                                  static_cast<uint16_t>(codes.size()), 0);
  }
  // Each character's glyph, as FreeType renders it at the font's height and
  // the text places it, must have ink in Ghostscript's page; the blank
  // space below the line must have none.
  static void ExpectGlyphsWhereFreeTypePutsThem(const RenderedPage& page, const char* file, const std::u16string& text,
                                                GPoint at, int16_t step, int16_t height) {
    standin::FreeTypeFace face(file);
    ASSERT_TRUE(face.IsOpen());
    int left = at.x;
    int right = at.x;
    for (size_t i = 0; i < text.size(); ++i) {
      standin::Bitmap glyph;
      // Blanks have nothing to find.
      if (!face.Render(text[i], height, glyph) ||
          std::all_of(glyph.bits.begin(), glyph.bits.end(), [](uint8_t b) { return b == 0; })) {
        continue;
      }
      const int x = at.x + step * static_cast<int>(i) + glyph.box[0];
      const int y = at.y - glyph.box[1];
      const int margin = 600 / kDpi;
      EXPECT_GT(Ink(page, x - margin, y - margin, x + glyph.box[2] + margin, y + glyph.box[3] + margin),
                glyph.box[2] * glyph.box[3] * kDpi * kDpi / 600 / 600 / 8)
          << "character " << i;
      right = std::max(right, x + glyph.box[2]);
    }
    // Nothing below the line's descenders or beyond its end.
    EXPECT_EQ(Ink(page, left, at.y + height / 2, right + 200, at.y + 3 * height / 2), 0);
    EXPECT_EQ(Ink(page, right + 2 * height, at.y - height, right + 6 * height, at.y + height / 2), 0);
  }

  bool haveFonts_ = false;
};

// ---- download forms -----------------------------------------------------------------------

TEST_F(FontJobTest, Type1TextIsDrawnFromTheOutlines) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  Install();
  // TrueType format 2: Type 1 fonts.
  ASSERT_EQ(Start({{570, 2}}), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  GFontInfo info = standin::Description("DejaVu Sans", 200, 16, 0, 0xFFFF);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 3);
  // Latin text in sub-font 0, then the euro and an L with stroke: compact
  // codes of sub-font 1, a section of their own.
  EXPECT_EQ(ErrorCode(Send(Line(font, u"Quartz glyph", {600, 1200}, 140))), 0);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"\u20ac\u0141 Quartz", {600, 1800}, 140))), 0);
  const std::string job = Finish();
  EXPECT_EQ(Count(job, "DefineNewType1Font\r\n"), 2u);
  EXPECT_NE(job.find("/F000000 /DDL000000 t1mF"), std::string::npos);
  EXPECT_NE(job.find("/F000001 /DDL000001 t1mF"), std::string::npos);
  EXPECT_EQ(job.find("t42mF\r\n"), std::string::npos);
  // The private part and two glyph sections per sub-font... at least one
  // section each, every one closed with the zeros and cleartomark.
  EXPECT_GE(Count(job, "currentfile eexec\r\n"), 2u);
  EXPECT_EQ(Count(job, "\r\ncleartomark\r\n"), Count(job, std::string(64, '0') + "\r\ncleartomark\r\n"));
  EXPECT_EQ(Joined(DscProblems(job)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const Rendered rendered = RenderedBalanced(job, kDpi);
  ASSERT_EQ(rendered.status, 0) << rendered.out << rendered.err;
  EXPECT_EQ(rendered.out.find("Error"), std::string::npos) << rendered.out;
  ASSERT_EQ(rendered.pages.size(), 1u);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"Quartz glyph", {600, 1200}, 140,
                                    200);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"\u20ac\u0141 Quartz",
                                    {600, 1800}, 140, 200);
}

TEST_F(FontJobTest, Type42SubFontsCarryOnlyTheirGlyphs) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  GFontInfo info = standin::Description("DejaVu Sans", 200, 16, 0, 0xFFFF);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 3);
  auto* again = standin::FileFont(standin::DejaVuSans(), info, 3);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"Sales \u20ac 42", {600, 1200}, 140))), 0);
  // Another handle of the same face finds the record (kind 4) again, and
  // its glyphs are there already.
  const size_t before = Port().Text().size() + Generator().Writer().Used();
  EXPECT_EQ(ErrorCode(Send(Line(again, u"Sales", {600, 1800}, 140))), 0);
  const std::string job = Finish();
  // Sub-fonts 0 and 32, each a small font of its own glyphs: DejaVu Sans
  // has some 6,000 glyphs, whose loca and hmtx alone are 50 KB.
  EXPECT_EQ(Count(job, "/fontstring"), 2u);
  for (const char* name : {"/fontstring000000 [<", "/fontstring000032 [<"}) {
    const size_t at = job.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_LT(job.find("def", at) - at, 12000u) << name;
  }
  EXPECT_EQ(Count(job, "t42newfontname t42mF"), 2u);
  EXPECT_EQ(Count(job.substr(before), "putinterval"), 0u);
  EXPECT_EQ(Joined(DscProblems(job)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const Rendered rendered = RenderedBalanced(job, kDpi);
  ASSERT_EQ(rendered.status, 0) << rendered.out << rendered.err;
  ASSERT_EQ(rendered.pages.size(), 1u);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"Sales \u20ac 42", {600, 1200}, 140,
                                    200);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"Sales", {600, 1800}, 140, 200);
}

// Lines that advance each character as the width table of their font and
// size says show without displacement arrays; short lines of other
// advances go with their arrays; the next page starts the table over. Every
// glyph lands where its line places it.
TEST_F(FontJobTest, WidthTableAndDisplacementArraysPlaceTheSameGlyphs) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  GFontInfo info = standin::Description("DejaVu Sans", 200, 16, 0, 0xFFFF);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 3);
  GCountedPtr keep(font);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"Quartz", {600, 1200}, 140))), 0);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"tzQaur", {600, 1800}, 140))), 0);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"Quartz", {600, 2400}, 170))), 0);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"zz", {600, 3000}, 170))), 0);
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"zQuart", {600, 1200}, 140))), 0);
  const std::string job = Finish();
  EXPECT_EQ(Count(job, " XW\r\n"), 3u);
  EXPECT_EQ(Count(job, " XS\r\n"), 2u);
  EXPECT_EQ(Count(job, " XD\r\n"), 3u);
  EXPECT_EQ(Count(job, " XN\r\n"), 2u);
  EXPECT_EQ(Joined(DscProblems(job)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const Rendered rendered = RenderedBalanced(job, kDpi);
  ASSERT_EQ(rendered.status, 0) << rendered.out << rendered.err;
  ASSERT_EQ(rendered.pages.size(), 2u);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"Quartz", {600, 1200}, 140, 200);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"tzQaur", {600, 1800}, 140, 200);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"Quartz", {600, 2400}, 170, 200);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"zz", {600, 3000}, 170, 200);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[1], standin::DejaVuSans(), u"zQuart", {600, 1200}, 140, 200);
}

TEST_F(FontJobTest, TrueTypeDataWithoutLocaGoesAsBitmaps) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  // A TrueType font whose tables lack loca: no Type 42 or Type 1 font can
  // be made of it, and a sub-font marked defined with nothing behind it
  // would stop the job at its first show.
  GFontInfo info = standin::Description("Broken", 200, 16, 0, 0xFFFF);
  auto* font = standin::NewFont(info, 3);
  font->Own().Spelled().tables[kSlotHead] = std::vector<uint8_t>(54, 0);
  standin::FreeTypeFace face(standin::DejaVuSans());
  font->Own().rasterise = [&face](uint16_t code, int16_t pixels, standin::Bitmap& out) {
    return face.Render(code, pixels, out);
  };
  EXPECT_EQ(ErrorCode(Send(Line(font, u"Fallback", {600, 1200}, 140))), 0);
  const std::string job = Finish();
  EXPECT_NE(job.find("DefineNewFont /F000000 /DDL000000 t3mF"), std::string::npos);
  EXPECT_EQ(job.find(" initFont\r\n"), std::string::npos);
  EXPECT_EQ(Joined(DscProblems(job)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const Rendered rendered = RenderedBalanced(job, kDpi);
  ASSERT_EQ(rendered.pages.size(), 1u);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"Fallback", {600, 1200}, 140, 200);
}

TEST_F(FontJobTest, BitmapFaceInTheStandardEncodingServesLaterText) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  GFontInfo info = standin::Description("DejaVu Sans", 150, 4, 32, 255);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 1);
  GCountedPtr keep(font);
  EXPECT_EQ(ErrorCode(Send(new GDownloadFace(font, 0))), 0);
  // 8-bit text of the face: its glyphs are there already, by glyph name.
  const char text[] = "Bitmap";
  const int16_t advances[6] = {110, 110, 110, 110, 110, 110};
  EXPECT_EQ(ErrorCode(Send(new GTextStringGraphic(font, 4, text, advances, 0, 6, GPoint{600, 1200}, 0))), 0);
  const std::string job = Finish();
  EXPECT_EQ(Count(job, "] AddImgStd"), 256u);
  EXPECT_EQ(Count(job, "] AddImg\r\n"), 0u);
  EXPECT_EQ(Joined(DscProblems(job)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const Rendered rendered = RenderedBalanced(job, kDpi);
  ASSERT_EQ(rendered.pages.size(), 1u);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"Bitmap", {600, 1200}, 110, 150);
}

// ---- printer-resident fonts ---------------------------------------------------------------

// The printer's PostScript fonts (list 424): Helvetica in Windows Latin 1.
void AddPrinterFonts(GConfiguration& configuration) {
  auto* fonts = new GDeviceFontListComposite;
  auto* list = new GDeviceFontList(GPostScript::kPostScriptFontList);
  list->Add(GDeviceFontDescription("DejaVu Sans", "Helvetica", 4, {4}, 400, 0, 0, 0, 1, 0, 1,
                                   GDeviceFontDescription::kInternal));
  fonts->InsertList(list);
  configuration.Insert(fonts);
}

TEST_F(FontJobTest, ResidentFontIsReencodedOnceAndShown) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  Install(nullptr, AddPrinterFonts);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  GFontInfo info = standin::Description("DejaVu Sans", 200, 4, 32, 255);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 3);
  auto* other = standin::FileFont(standin::DejaVuSans(), info, 3);
  EXPECT_EQ(ErrorCode(Send(Line(font, u"Caf\u00e9 \u00c9t\u00e9", {600, 1200}, 140))), 0);
  EXPECT_EQ(ErrorCode(Send(Line(other, u"Na\u00efve", {600, 1800}, 140))), 0);
  const std::string job = Finish();
  // Both lines are in the same printer font at the same size: one selection.
  EXPECT_EQ(Count(job, "(Helvetica000) DF"), 1u);
  // Windows Latin 1 text: the Latin 1 vector, sent once.
  EXPECT_EQ(Count(job, "mappings 0 ["), 1u);
  EXPECT_NE(job.find("<436166E920C974E9>"), std::string::npos);
  EXPECT_EQ(job.find("t42mF"), std::string::npos);
  EXPECT_EQ(Joined(DscProblems(job)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const Rendered rendered = RenderedBalanced(job, kDpi);
  ASSERT_EQ(rendered.status, 0) << rendered.out << rendered.err;
  ASSERT_EQ(rendered.pages.size(), 1u);
  // The printer's Helvetica has its own shapes: each character shows ink
  // in its cell, the accents above the letters included.
  const RenderedPage& page = rendered.pages[0];
  for (int i : {0, 1, 2, 3, 5, 6, 7}) {
    EXPECT_GT(Ink(page, 600 + 140 * i, 1000, 600 + 140 * i + 140, 1210), 4) << i;
  }
  EXPECT_GT(Ink(page, 600 + 140 * 3, 1000, 600 + 140 * 4, 1060), 0) << "the accent of e acute";
  EXPECT_EQ(Ink(page, 600, 1300, 3000, 1600), 0);
}

TEST_F(FontJobTest, ResidentRunWithoutCodesIsDownloadedWhole) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  Install(nullptr, AddPrinterFonts);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  GFontInfo info = standin::Description("DejaVu Sans", 200, 4, 32, 255);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 3);
  // The Cyrillic letter has no code in Windows Latin 1: the run must not be
  // lost, so it goes as a download of the font.
  EXPECT_EQ(ErrorCode(Send(Line(font, u"Ab\u0416cd", {600, 1200}, 140))), 0);
  const std::string job = Finish();
  EXPECT_EQ(job.find("(Helvetica"), std::string::npos);
  EXPECT_NE(job.find("t42mF"), std::string::npos);
  EXPECT_EQ(Joined(DscProblems(job)), "");
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const Rendered rendered = RenderedBalanced(job, kDpi);
  ASSERT_EQ(rendered.pages.size(), 1u);
  ExpectGlyphsWhereFreeTypePutsThem(rendered.pages[0], standin::DejaVuSans(), u"Ab\u0416cd", {600, 1200}, 140, 200);
}

TEST_F(FontJobTest, ClassificationFindsThePrinterFont) {
  Install(nullptr, AddPrinterFonts);
  GPostScript& ps = Generator();
  GFontInfo info = standin::Description("DejaVu Sans", 200, 4, 32, 255);
  info.weight = 400;
  const std::string* data = nullptr;
  const GDeviceFontDescription* found = nullptr;
  EXPECT_EQ(ps.MatchDeviceFont(info, 1, 0, &data, 0, 400, &found), GPostScript::kPrinterFont);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetDeviceFontName(), "Helvetica");
  info.weight = 700;
  EXPECT_EQ(ps.MatchDeviceFont(info, 1, 0, &data, 0, 700, &found),
            GPostScript::kBitmap | GPostScript::kScalable);
  info.charset = 18;
  EXPECT_EQ(ps.MatchDeviceFont(info, 1, 0, &data, 0, 700, &found), GPostScript::kCannotPrint);
  GCountedPtr outline(standin::NewFont(standin::Description("DejaVu Sans", 200, 4, 32, 255), 2));
  EXPECT_EQ(ps.QueryFontSupport(*outline.As<standin::Font>()), GPostScript::kScalable | GPostScript::kNotDownloaded);
  GCountedPtr bitmap(standin::NewFont(standin::Description("DejaVu Sans", 200, 4, 32, 255), 1));
  EXPECT_EQ(ps.QueryFontSupport(*bitmap.As<standin::Font>()), GPostScript::kBitmap | GPostScript::kPrinterFont);
  // Fonts whose codes are glyph indexes (glyph-index text, charset 1, or
  // made to take glyph handles): no character map leads to an outline font's
  // glyphs, so a scalable one cannot be printed; a bitmap one can.
  GFontExtra handles;
  handles.values[GFontExtra::kKindIndex] = 1 | GFontExtra::kKindGlyphCodes;
  struct Case {
    int32_t charset;
    int32_t kind;
    GFontExtra extra;
    uint16_t answer;
  };
  const Case cases[] = {
      {1, 3, {}, GPostScript::kCannotPrint},
      {4, 3, handles, GPostScript::kCannotPrint},
      {1, 1, {}, GPostScript::kBitmap},
      {4, 1, handles, GPostScript::kBitmap | GPostScript::kPrinterFont},
      {4, 3, {}, GPostScript::kScalable | GPostScript::kBitmap | GPostScript::kPrinterFont},
  };
  for (const Case& c : cases) {
    GCountedPtr font(standin::NewFont(standin::Description("DejaVu Sans", 200, c.charset, 32, 255), c.kind, c.extra));
    EXPECT_EQ(font.As<standin::Font>()->CodeMode(),
              c.charset == 1 || c.extra.values[2] != 0 ? GFont::kGlyphCodeMode : GFont::kCharacterCodeMode);
    EXPECT_EQ(ps.QueryFontSupport(*font.As<standin::Font>()), c.answer) << c.charset << " " << c.kind;
  }
}

// A downloaded TrueType font turned 30 degrees and asked for in italic: the
// selection slants it (a fifth of the height, as the engine leans an upright face) and turns it, except for what
// its outlines carry already: a slant (form 4) for every kind, the turn
// (form 2) for a Type 1 font.
TEST_F(FontJobTest, SelectionLeavesOutWhatTheOutlinesCarry) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  struct Case {
    int16_t format;  // setting 570: 0 Type 42, 2 Type 1
    int32_t form;
    const char* selection;
  };
  const Case cases[] = {
      {0, GFontExtra::kPlainOutlines, "[  1000  0  200 -1000  0 0 ] -30  /F000000 DF "},
      {0, GFontExtra::kTurnedOutlines, "[  1000  0  200 -1000  0 0 ] -30  /F000000 DF "},
      {0, GFontExtra::kSlantedOutlines, "[  1000  0  0 -1000  0 0 ] -30  /F000000 DF "},
      {2, GFontExtra::kPlainOutlines, "[  1000  0  200 -1000  0 0 ] -30  /F000000 DF "},
      {2, GFontExtra::kTurnedOutlines, "[  1000  0  200 -1000  0 0 ]  0  /F000000 DF "},
      {2, GFontExtra::kSlantedOutlines, "[  1000  0  0 -1000  0 0 ] -30  /F000000 DF "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " form " + std::to_string(c.form));
    NewPrinter();
    Install();
    ASSERT_EQ(Start({{570, c.format}}), 0);
    ASSERT_EQ(BeginPage(A4()), 0);
    GFontExtra extra;
    extra.values[0] = 1;  // italic asked for; the face is upright
    extra.escapement = GAngle(GReal(30));
    extra.outlineForm = c.form;
    auto* font = standin::FileFont(standin::DejaVuSans(), standin::Description("DejaVu Sans", 1000, 16, 0, 0xFFFF),
                                   3, extra);
    EXPECT_EQ(ErrorCode(Send(Line(font, u"Az", {600, 1200}, 140))), 0);
    const std::string job = Finish();
    EXPECT_NE(job.find(c.format == 2 ? "t1mF" : "t42mF"), std::string::npos);
    EXPECT_NE(job.find(c.selection), std::string::npos) << job.substr(job.find(" DF ") - 60, 80);
  }
}

// ---- document structure -------------------------------------------------------------------

TEST_F(FontJobTest, DocumentOfMixedPagesConforms) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4()), 0);
  // US Letter, 612 x 792 points: wider than A4, shorter.
  ASSERT_EQ(BeginPage(Media(2, 5100, 6600)), 0);
  // An image of rows far longer than a line, written in hexadecimal.
  std::vector<uint8_t> pixels(3000 * 3 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  const GBitmap image = demo::DemoBitmap(24, 3000, 4, pixels);
  EXPECT_EQ(ErrorCode(Send(new GRasterGraphic(GRasterDescription{image, demo::DemoBundle(nullptr, nullptr),
                                                                 image.GetBounds(), GRect{100, 100, 3100, 104},
                                                                 GBitmap()}))),
            0);
  const std::string job = Finish();
  EXPECT_NE(job.find("%%Trailer\r\n%%BoundingBox: 0 0 612 842\r\n"), std::string::npos);
  EXPECT_NE(job.find("%%Pages: 2\r\n"), std::string::npos);
  // The procsets are closed in the reverse order of their opening.
  EXPECT_NE(job.find("%%+ procset MS_Win35_Proc 3 1\r\nend\r\nend\r\n%%Pages"), std::string::npos);
  ExpectConforming(job);
}

TEST_F(FontJobTest, LongTextRunsKeepLinesShort) {
  if (!haveFonts_) GTEST_SKIP() << "fonts-dejavu is not installed";
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  GFontInfo info = standin::Description("DejaVu Sans", 40, 16, 0, 0xFFFF);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 3);
  std::u16string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char16_t>(u'a' + i % 26);
  // Uneven steps, so the run carries its displacements.
  std::vector<uint16_t> codes(text.begin(), text.end());
  std::vector<GPoint> points;
  for (size_t i = 0; i < codes.size(); ++i) points.push_back({static_cast<int16_t>(100 + 16 * i + i % 3), 800});
  EXPECT_EQ(ErrorCode(Send(new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0,
                                                  static_cast<uint16_t>(codes.size()), 0))),
            0);
  const std::string job = Finish();
  EXPECT_NE(job.find("XS\r\n"), std::string::npos);
  ExpectConforming(job);
}

TEST_F(FontJobTest, LevelCheckPrintsItsMessageOnALevel1Printer) {
  Install();
  ASSERT_EQ(Start({{581, 0}}), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  const std::string job = Out();
  EXPECT_NE(job.find("{/Courier findfont 12 scalefont setfont 72 720 moveto (Error: This job will only work on a "
                     "level 2 PostScript compatible printer) show showpage stop}if"),
            std::string::npos);
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  // A level 1 interpreter, as far as the check can tell.
  const std::string program = "%!\r\n/languagelevel 1 def\r\n" + job.substr(job.find("%!PS-Adobe-3.0"));
  const Rendered rendered = RenderPostScript(program, 50);
  ASSERT_FALSE(rendered.pages.empty());
  // The message, at one inch from the left, ten from the bottom.
  EXPECT_GT(Ink(rendered.pages[0], 600, 7016 - 720 * 600 / 72 - 120, 3000, 7016 - 720 * 600 / 72 + 30, 50), 20);
}

}  // namespace
}  // namespace psfonts_test
}  // namespace pstest
