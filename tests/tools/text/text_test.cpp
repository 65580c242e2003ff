// Text calls through the loaded graphics library: engine fonts realised from
// DejaVu files, DrvTextOut and DrvFontManagement as the engine makes them, on
// the sample model, and the spooled PCL XL read back by the strict decoder.
//
// The sample printer turns, slants and emboldens nothing itself except
// italics: upright and italic text goes out as downloaded TrueType fonts,
// turned and bold text as the engine's glyph bitmaps.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures/statestore.h"
#include "tests/tools/hostprinter.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/demojob.h"
#include "tools/demotext.h"
#include "tools/driverhost.h"

namespace {

using hosttest::kModel;
using hosttest::kPrinter;

namespace dh = driverhost;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

constexpr uint8_t kOpBeginFontHeader = 0x4F;
constexpr uint8_t kOpReadFontHeader = 0x50;
constexpr uint8_t kOpBeginChar = 0x52;
constexpr uint8_t kOpReadChar = 0x53;
constexpr uint8_t kOpSetCharAngle = 0x64;
constexpr uint8_t kOpSetCharShear = 0x66;
constexpr uint8_t kOpSetCharBoldValue = 0x7D;
constexpr uint8_t kOpSetFont = 0x6F;
constexpr uint8_t kOpText = 0xA8;
constexpr uint8_t kOpRectangle = 0xA1;
constexpr uint8_t kAttrCharCode = 0xA2;
constexpr uint8_t kAttrFontName = 0xA8;
constexpr uint8_t kAttrTextData = 0xAB;
constexpr uint8_t kScalingTrueType = 0x01;
constexpr uint8_t kScalingBitmap = 0xFE;

// What the printer was sent: each downloaded font with its scaling technology
// and characters, and the text operators.
struct Sent {
  struct Font {
    uint8_t scaling = 0;
    std::set<uint16_t> codes;
    std::vector<std::vector<uint8_t>> characters;
  };
  std::map<std::string, Font> fonts;
  std::vector<std::string> selected;  // SetFont names, in order
  std::vector<std::vector<uint16_t>> texts;
  int shears = 0;
  int bolds = 0;
  int angles = 0;
  int rectangles = 0;
};

Sent Read(const xltest::XLDecoded& decoded) {
  Sent sent;
  std::string header;
  std::string character;
  bool firstHeader = false;
  for (const xltest::XLOperation& op : decoded.operations) {
    const xltest::XLAttribute* name = op.Find(kAttrFontName);
    switch (op.code) {
      case kOpBeginFontHeader:
        header = name != nullptr ? name->value.Text() : "";
        firstHeader = true;
        break;
      case kOpReadFontHeader:
        if (firstHeader && op.data.size() >= 8) sent.fonts[header].scaling = op.data[4];
        firstHeader = false;
        break;
      case kOpBeginChar:
        character = name != nullptr ? name->value.Text() : "";
        break;
      case kOpReadChar:
        if (const auto* code = op.Find(kAttrCharCode)) {
          // A TrueType font also carries its missing-glyph character.
          if (code->value.numbers.at(0) == 0xFFFF) break;
          sent.fonts[character].codes.insert(static_cast<uint16_t>(code->value.numbers.at(0)));
          sent.fonts[character].characters.push_back(op.data);
        }
        break;
      case kOpSetFont:
        sent.selected.push_back(name != nullptr ? name->value.Text() : "");
        break;
      case kOpText:
        if (const auto* data = op.Find(kAttrTextData)) {
          std::vector<uint16_t> codes;
          for (double n : data->value.numbers) codes.push_back(static_cast<uint16_t>(n));
          sent.texts.push_back(codes);
        }
        break;
      case kOpSetCharShear: ++sent.shears; break;
      case kOpSetCharBoldValue: ++sent.bolds; break;
      case kOpSetCharAngle: ++sent.angles; break;
      case kOpRectangle: ++sent.rectangles; break;
      default: break;
    }
  }
  return sent;
}

std::set<uint16_t> Distinct(const std::u16string& text) { return {text.begin(), text.end()}; }

class TextTest : public hosttest::HostPrinterTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kDejaVu + "DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu is not installed";
    OpenPrinter("text", "Text");
  }


  static xltest::XLDecoded Decode(const std::string& output) {
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    const std::string text(bytes.begin(), bytes.end());
    const size_t begin = text.find(") HP-PCL XL;");
    const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
    return xltest::XLTokenize(bytes.data() + begin, end - begin);
  }

  // One page drawn by `draw`; the job's PCL XL, decoded.
  xltest::XLDecoded Page(const std::function<void(dh::PrinterSession&)>& draw, const dh::DevmodeChoices& choices = {}) {
    const std::string output = (directory_ / "job.pxl").string();
    {
      dh::PrinterSession session(library_);
      const std::vector<uint8_t> devmode = dh::MakeDevmode(kPrinter, choices);
      EXPECT_FALSE(devmode.empty());
      EXPECT_TRUE(session.Open(kPrinter, devmode));
      EXPECT_TRUE(session.StartDoc(u"Text", 7, output));
      EXPECT_TRUE(session.StartPage());
      draw(session);
      EXPECT_TRUE(session.SendPage());
      EXPECT_TRUE(session.EndDoc());
    }
    return Decode(output);
  }

  // A job script played through the host.
  xltest::XLDecoded Script(const std::string& script, int* pages = nullptr) {
    const std::string output = (directory_ / "script.pxl").string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
      std::string error;
      dh::ScriptPlayer player(session, kPrinter, output);
      EXPECT_TRUE(player.Play(dh::ParseJobScript(script, &error), &error)) << error;
      if (pages != nullptr) *pages = player.Pages();
    }
    return Decode(output);
  }

};

// Upright text in a TrueType face is one downloaded TrueType font: its
// header, one character per distinct character of the text, each character
// the face's glyph, and the text in Unicode.
TEST_F(TextTest, UprightTextDownloadsTheTrueTypeFaceWithItsCharacters) {
  const std::u16string text = u"Quarterly report: \u00e5\u00e9\u00fc";
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    FONTOBJ* font = s.Font("DejaVuSans.ttf", 100, 0, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(s.TextOut(font, text, POINTL{600, 800}, nullptr, 0), 1);
  });
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const Sent sent = Read(decoded);
  ASSERT_EQ(sent.fonts.size(), 1u);
  const Sent::Font& font = sent.fonts.begin()->second;
  EXPECT_EQ(font.scaling, kScalingTrueType);
  EXPECT_EQ(font.codes, Distinct(text));

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, (kDejaVu + "DejaVuSans.ttf").c_str(), 0, &face), 0);
  for (const auto& data : font.characters) {
    ASSERT_GE(data.size(), 10u);
    EXPECT_EQ(data[0], 1);  // TrueType character format
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  ASSERT_EQ(sent.texts.size(), 1u);
  EXPECT_EQ(sent.texts[0], std::vector<uint16_t>(text.begin(), text.end()));
  EXPECT_EQ(sent.selected, std::vector<std::string>{sent.fonts.begin()->first});
}

// Each face and size is a font of its own; a second call in the same font
// sends no font again, only the characters it had not sent.
TEST_F(TextTest, FacesAndSizesAreFontsOfTheirOwnAndCallsShareThem) {
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    FONTOBJ* sans = s.Font("DejaVuSans.ttf", 100, 0, 0);
    FONTOBJ* serif = s.Font("DejaVuSerif.ttf", 150, 0, 0);
    FONTOBJ* mono = s.Font("DejaVuSansMono.ttf", 80, 0, 0);
    ASSERT_TRUE(sans && serif && mono);
    EXPECT_EQ(s.TextOut(sans, u"abc", POINTL{600, 800}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(sans, u"abd", POINTL{600, 1000}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(serif, u"abc", POINTL{600, 1200}, nullptr, 0x0000FF), 1);
    EXPECT_EQ(s.TextOut(mono, u"abc", POINTL{600, 1400}, nullptr, 0), 1);
  });
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const Sent sent = Read(decoded);
  ASSERT_EQ(sent.fonts.size(), 3u);
  const Sent::Font& first = sent.fonts.at(sent.selected.at(0));
  EXPECT_EQ(first.codes, Distinct(u"abcd"));
  EXPECT_EQ(first.characters.size(), 4u);
  for (const auto& [name, font] : sent.fonts) {
    EXPECT_EQ(font.scaling, kScalingTrueType) << name;
    if (name != sent.selected.at(0)) EXPECT_EQ(font.codes, Distinct(u"abc")) << name;
  }
  EXPECT_EQ(sent.texts.size(), 4u);
}

// What the printer cannot do itself goes out as the engine's glyph bitmaps:
// turned text and simulated bold. Simulated italics the printer slants.
TEST_F(TextTest, TurnedAndBoldTextAreBitmapGlyphsItalicIsSlanted) {
  struct Case {
    int32_t escapement;
    uint32_t simulations;
    uint8_t scaling;
    int shears;
  };
  const Case cases[] = {
      {900, 0, kScalingBitmap, 0},
      {450, 0, kScalingBitmap, 0},
      {0, FO_SIM_BOLD, kScalingBitmap, 0},
      {0, FO_SIM_ITALIC, kScalingTrueType, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.escapement << " " << c.simulations);
    const std::u16string text = u"Turned";
    const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
      FONTOBJ* font = s.Font("DejaVuSerif.ttf", 120, c.escapement, c.simulations);
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(s.TextOut(font, text, POINTL{1200, 2400}, nullptr, 0), 1);
    });
    ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    const Sent sent = Read(decoded);
    ASSERT_EQ(sent.fonts.size(), 1u);
    const Sent::Font& font = sent.fonts.begin()->second;
    EXPECT_EQ(font.scaling, c.scaling);
    EXPECT_EQ(font.codes, Distinct(text));
    EXPECT_EQ(sent.shears > 0, c.shears > 0);
    if (c.scaling == kScalingBitmap) {
      for (const auto& data : font.characters) {
        ASSERT_GE(data.size(), 10u);
        EXPECT_EQ(data[0], 0);  // bitmap character format
        const uint32_t width = data[6] << 8 | data[7], rows = data[8] << 8 | data[9];
        EXPECT_GT(width * rows, 0u);
        EXPECT_EQ(data.size(), 10u + (width + 7) / 8 * rows);
      }
    }
  }
}

// A bold bitmap glyph is wider than the face's own: the ink is smeared.
TEST_F(TextTest, SimulatedBoldWidensTheGlyphBitmaps) {
  auto widths = [&](uint32_t simulations) {
    std::vector<uint32_t> found;
    const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
      FONTOBJ* font = s.Font("DejaVuSans.ttf", 120, 900, simulations);  // turned: bitmaps either way
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(s.TextOut(font, u"Il", POINTL{1200, 2400}, nullptr, 0), 1);
    });
    EXPECT_TRUE(decoded.ok);
    for (const auto& [name, font] : Read(decoded).fonts)
      for (const auto& data : font.characters)
        if (data.size() >= 10) found.push_back(data[6] << 8 | data[7]);
    return found;
  };
  const std::vector<uint32_t> regular = widths(0);
  const std::vector<uint32_t> bold = widths(FO_SIM_BOLD);
  ASSERT_EQ(regular.size(), 2u);
  ASSERT_EQ(bold.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_GT(bold[i], regular[i]) << i;
}

// Underline and strike-out bars and the opaque box are rectangles of the
// text call, besides the text.
TEST_F(TextTest, BarsAndOpaqueBoxAreRectangles) {
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    FONTOBJ* font = s.Font("DejaVuSans.ttf", 100, 0, 0);
    ASSERT_NE(font, nullptr);
    const RECTL box{580, 700, 1400, 840};
    EXPECT_EQ(s.TextOut(font, u"Barred", POINTL{600, 800}, nullptr, 0,
                        {RECTL{600, 810, 1300, 818}, RECTL{600, 760, 1300, 768}}, &box, 0xFFFF00),
              1);
  });
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const Sent sent = Read(decoded);
  EXPECT_EQ(sent.rectangles, 3);
  EXPECT_EQ(sent.texts.size(), 1u);
}

// The face-name escape names a downloaded font F<number>000 and refuses an
// output too small for the name and its terminator; the download escape
// sends the face before any text uses it.
TEST_F(TextTest, FontEscapesNameAndDownloadTheFace) {
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    FONTOBJ* font = s.Font("DejaVuSans.ttf", 100, 0, 0);
    ASSERT_NE(font, nullptr);
    char name[16];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(s.FontManagement(font, 513, 0, nullptr, sizeof name, name), 1u);
    EXPECT_STREQ(name, "F001000");
    char small[7];
    std::memset(small, 'x', sizeof small);
    EngSetLastError(0);
    EXPECT_EQ(s.FontManagement(font, 513, 0, nullptr, sizeof small, small), 0u);
    EXPECT_EQ(std::string(small, sizeof small), std::string(7, 'x'));
    EXPECT_EQ(s.FontManagement(font, 514, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(s.FontManagement(font, 600, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(EngGetLastError(), 87u);
  });
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
}

// A font that is neither TrueType nor raster is left to the engine.
TEST_F(TextTest, DeviceFontsAreLeftToTheEngine) {
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    FONTOBJ* font = s.Font("DejaVuSans.ttf", 100, 0, 0);
    ASSERT_NE(font, nullptr);
    const uint32_t type = font->flFontType;
    font->flFontType = FO_TYPE_DEVICE;
    EXPECT_EQ(s.TextOut(font, u"Stroked", POINTL{600, 800}, nullptr, 0), 0);
    font->flFontType = type;
  });
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  EXPECT_TRUE(Read(decoded).texts.empty());
}

// A job script with text in several faces, sizes, turns and simulations,
// over two pages.
TEST_F(TextTest, JobScriptsPrintText) {
  int pages = 0;
  const xltest::XLDecoded decoded = Script(
      "startdoc 7 \"Text\"\n"
      "startpage\n"
      "text DejaVuSans.ttf 200 600,800 \"Quarterly report\"\n"
      "text DejaVuSans.ttf 100 600,1100 \"Bold by simulation\" bold colour=c00000\n"
      "text DejaVuSerif.ttf 100 600,1300 \"Italic by simulation\" italic\n"
      "text DejaVuSerif.ttf 120 4300,4800 \"Turned by 90 degrees\" angle=90\n"
      "sendpage\n"
      "startpage\n"
      "text DejaVuSansMono.ttf 60 600,800 \"Small print\" bar=600,810,1000,816 opaque=590,740,1010,820\n"
      "sendpage\n"
      "enddoc\n",
      &pages);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  EXPECT_EQ(pages, 2);
  const Sent sent = Read(decoded);
  EXPECT_EQ(sent.texts.size(), 5u);
  EXPECT_EQ(sent.fonts.size(), 5u);
  int bitmaps = 0;
  for (const auto& [name, font] : sent.fonts) bitmaps += font.scaling == kScalingBitmap;
  EXPECT_EQ(bitmaps, 2);  // bold and turned
  EXPECT_EQ(sent.rectangles, 2);
}

// A page of two faces, paragraphs alternating, over several pages: the
// sample model's printer memory holds both, so each face's header goes out
// once in the job and no font leaves the printer before the last text.
TEST_F(TextTest, TwoFacesOnEveryPageAreDownloadedOncePerJob) {
  std::string script = "startdoc 7 \"Text\"\n";
  for (int page = 0; page < 3; ++page) {
    script += "startpage\n";
    for (int line = 0; line < 12; ++line) {
      const char* face = (line / 3) % 2 == 0 ? "DejaVuSans.ttf" : "DejaVuSerif.ttf";
      script += std::string("text ") + face + " 80 300," + std::to_string(400 + line * 105) +
                " \"Paragraph text of a report, line " + std::to_string(line) + "\"\n";
    }
    script += "sendpage\n";
  }
  const xltest::XLDecoded decoded = Script(script + "enddoc\n");
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  std::map<std::string, int> headers;
  size_t lastText = 0;
  size_t firstRemoval = decoded.operations.size();
  for (size_t i = 0; i < decoded.operations.size(); ++i) {
    const xltest::XLOperation& op = decoded.operations[i];
    const xltest::XLAttribute* name = op.Find(kAttrFontName);
    if (op.code == kOpBeginFontHeader && name != nullptr) ++headers[name->value.Text()];
    if (op.code == kOpText) lastText = i;
    if (op.code == 0x55) firstRemoval = std::min(firstRemoval, i);  // RemoveFont
  }
  EXPECT_EQ(headers.size(), 2u);
  for (const auto& [font, count] : headers) EXPECT_EQ(count, 1) << font;
  EXPECT_GT(firstRemoval, lastText);
  EXPECT_EQ(Read(decoded).texts.size(), 36u);
}

// Script text lines with what a script must not name fail the call.
TEST_F(TextTest, ScriptTextRefusesOtherFiles) {
  const std::string output = (directory_ / "refused.pxl").string();
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  for (const char* line : {"text ../../etc/passwd 100 0,0 \"x\"", "text /etc/passwd 100 0,0 \"x\"",
                           "text DejaVuSans.ttf 0 0,0 \"x\"", "text Missing.ttf 100 0,0 \"x\""}) {
    std::string error;
    dh::ScriptPlayer player(session, kPrinter, output);
    const std::string script = std::string("startdoc 7 \"T\"\nstartpage\n") + line + "\n";
    EXPECT_FALSE(player.Play(dh::ParseJobScript(script, &error), &error)) << line;
    session.EndDoc(true);
  }
}

// The demo's text page reaches the library as text calls: its lines come out
// as text operators in downloaded fonts.
TEST_F(TextTest, DemoTextPagePrintsThroughTextCalls) {
  const xltest::XLDecoded decoded = Page([&](dh::PrinterSession& s) {
    dh::CommandPlayer player(s);
    for (GCommand* command : demo::TextPage()) EXPECT_TRUE(player.Play(command));
    EXPECT_EQ(player.Skipped(), 0u);
  });
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const Sent sent = Read(decoded);
  EXPECT_EQ(sent.texts.size(), 7u);
  EXPECT_GE(sent.fonts.size(), 5u);
}

// The demo's sample job prints its third page, the text page, through the
// library: each of its seven lines is a text operator.
TEST(DemoJobText, TheSampleJobPrintsItsTextPage) {
  const std::string model = kModel;
  if (!std::filesystem::exists(kDejaVu + "DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu is not installed";
  const std::filesystem::path directory = teststate::UseFreshStore("demotext");
  new demo::DemoFactory(model);
  demo::JobRequest request;
  request.pages = 3;
  request.pictures = false;
  request.pageGraphics = [](int page) { return page == 2 ? demo::TextPage() : std::vector<GCommand*>{}; };
  const demo::JobReport report = demo::SampleJob(directory.string(), PRN_BINARY_DIR).Run(request);
  DeleteOSFactory();
  ASSERT_TRUE(report.ok) << report.error;
  const std::string text(report.bytes.begin(), report.bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const xltest::XLDecoded decoded = xltest::XLTokenize(report.bytes.data() + begin, end - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  const Sent sent = Read(decoded);
  // Copies are the printer's: the page's text goes out once.
  EXPECT_EQ(sent.texts.size(), 7u);
  teststate::CloseStore(directory);
}

}  // namespace

namespace {

// Bitmap glyphs grow with the square of the em: a turned, emboldened font
// far beyond any sensible bitmap size is left to the engine (FALSE), and the
// face download of a large font stays as small as its outlines.
TEST_F(TextTest, HugeFontsCostNoMoreThanTheirOutlines) {
  const std::string output = (directory_ / "huge.pxl").string();
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
    ASSERT_TRUE(session.StartDoc(u"Huge", 7, output));
    ASSERT_TRUE(session.StartPage());
    FONTOBJ* turned = session.Font("DejaVuSans.ttf", 10000, 900, FO_SIM_BOLD);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(session.TextOut(turned, u"W", POINTL{1200, 2400}, nullptr, 0), 0);
    FONTOBJ* upright = session.Font("DejaVuSans.ttf", 10000, 0, 0);
    ASSERT_NE(upright, nullptr);
    EXPECT_EQ(session.FontManagement(upright, 514, 0, nullptr, 0, nullptr), 1u);
    FONTOBJ* small = session.Font("DejaVuSans.ttf", 400, 900, FO_SIM_BOLD);
    EXPECT_EQ(session.TextOut(small, u"W", POINTL{1200, 2400}, nullptr, 0), 1) << "bitmaps at a sensible size";
    ASSERT_TRUE(session.SendPage());
    ASSERT_TRUE(session.EndDoc());
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(output, error);
  ASSERT_FALSE(error);
  EXPECT_LT(size, 4u << 20);
  const xltest::XLDecoded decoded = Decode(output);
  ASSERT_TRUE(decoded.ok) << decoded.error;
}

}  // namespace
