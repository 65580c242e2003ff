// What a font's own outlines hold, in real PostScript jobs: the PostScript
// variant of the sample printer installed from its stock model, DEVMODEs as
// the property sheets store them (TrueType as Type 42 by default, as Type 1
// with setting 570 = 2), text drawn by the engine in DejaVu faces, and the
// jobs rendered by Ghostscript.
//
// An italic request on an upright face is slanted by the font selection; on
// a face drawn slanted (its caret leans) it is not slanted again. A face
// download names, for each code, the glyph the font's own character map
// gives its code page 1252 character; a damaged map costs nothing but the
// glyphs it cannot name.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/engobj.h"
#include "settings/attrids.h"
#include "tests/fixtures/fontfile.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/postscript/psrender.h"
#include "tools/driverhost.h"

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;
using Settings = std::vector<std::pair<int32_t, int16_t>>;

const std::string kPsModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-ps.model";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr char kPrinter[] = "Font Forms";
constexpr int kDpi = 100;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(dh::ReadFile(path, &bytes)) << path;
  return bytes;
}

// The selection of the job's one font: "[ matrix ] angle /F000000 DF ".
std::string Selection(const std::string& job) {
  const size_t end = job.find("/F000000 DF ");
  const size_t begin = end == std::string::npos ? end : job.rfind("[ ", end);
  return begin == std::string::npos ? "" : job.substr(begin, end + 12 - begin);
}

class FontFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDejaVu + "DejaVuSans-Oblique.ttf")) GTEST_SKIP() << "fonts-dejavu is not installed";
    directory_ = teststate::UseFreshStore("psfontforms");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
    ASSERT_TRUE(
        dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PS", "USB001", kPsModel, {}, "RAW"}, &error))
        << error;
  }
  void TearDown() override {
    if (directory_.empty()) return;
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  std::vector<uint8_t> Devmode(const Settings& changes) {
    std::vector<uint8_t> dm = dh::MakeDevmode(kPrinter, {});
    return changes.empty() ? dm : dh::WithJobSettings(kPrinter, dm, changes, AttributeId::PrintingGroup2);
  }

  // A copy of a DejaVu face with bytes of a table replaced, as a file of the test.
  std::string Patched(const std::string& source, const char* table, size_t at, const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> font = ReadAll(kDejaVu + source);
    const size_t offset = fontfile::TableOffset(font, table);
    EXPECT_NE(offset, 0u);
    std::string name = std::string(table) + source;
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string path = (directory_ / name).string();
    EXPECT_TRUE(fontfile::WritePatched(font, offset + at, bytes, path)) << path;
    return path;
  }

  // One page: the text in the face at a 100-pixel em, with the engine's
  // simulations; or, with `face` set, the face download (mode 514) first.
  std::string Print(const std::string& path, uint32_t simulations, const std::vector<uint8_t>& devmode,
                    bool face = false) {
    const std::string output = (directory_ / "job.ps").string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(kPrinter, devmode));
      FONTOBJ* font = EngCreateFontEx(path, 100, 600, 0, simulations);
      EXPECT_NE(font, nullptr);
      EXPECT_TRUE(session.StartDoc(u"Forms", 7, output));
      EXPECT_TRUE(session.StartPage());
      if (font != nullptr && face) EXPECT_EQ(session.FontManagement(font, 514, 0, nullptr, 0, nullptr), 1u);
      if (font != nullptr) EXPECT_EQ(session.TextOut(font, u"Hamburgefonts", POINTL{600, 1000}, nullptr, 0), 1);
      EXPECT_TRUE(session.SendPage());
      EXPECT_TRUE(session.EndDoc());
      if (font != nullptr) {
        if (auto destroy = library_.Function<PFN_DrvDestroyFont>(INDEX_DrvDestroyFont)) destroy(font);
        EngDeleteFont(font);
      }
    }
    const std::vector<uint8_t> bytes = ReadAll(output);
    return std::string(bytes.begin(), bytes.end());
  }

  static pstest::Rendered Render(const std::string& job) {
    const size_t begin = job.find("%!PS");
    EXPECT_NE(begin, std::string::npos);
    pstest::Rendered rendered = pstest::RenderPostScript(job.substr(begin == std::string::npos ? 0 : begin), kDpi);
    EXPECT_EQ(rendered.status, 0) << rendered.out + rendered.err;
    EXPECT_EQ((rendered.out + rendered.err).find("Error"), std::string::npos) << rendered.out + rendered.err;
    EXPECT_EQ(rendered.pages.size(), 1u);
    return rendered;
  }

  fs::path directory_;
  dh::DriverLibrary library_;
};

TEST_F(FontFormsTest, ItalicOnASlantedDesignIsNotSlantedAgain) {
  // DejaVu Sans Oblique as a face that does not call itself italic
  // (fsSelection: oblique, not italic); its caret leans 19 in 100.
  const std::string oblique = Patched("DejaVuSans-Oblique.ttf", "OS/2", 62, {0x02, 0x00});
  const std::string upright = kDejaVu + "DejaVuSans.ttf";
  for (int16_t format : {0, 2}) {
    SCOPED_TRACE(format == 0 ? "Type 42" : "Type 1");
    const std::vector<uint8_t> dm = Devmode({{570, format}});
    ASSERT_FALSE(dm.empty());
    const std::string slanted = Print(upright, FO_SIM_ITALIC, dm);
    const std::string plain = Print(upright, 0, dm);
    const std::string obliqueItalic = Print(oblique, FO_SIM_ITALIC, dm);
    const std::string obliquePlain = Print(oblique, 0, dm);
    EXPECT_NE(slanted.find(format == 0 ? "t42mF" : "DefineNewType1Font"), std::string::npos);
    // The height 100 times 0.2 (the engine's lean) as the third matrix element.
    EXPECT_EQ(Selection(slanted), "[  100  0  20 -100  0 0 ]  0  /F000000 DF ");
    EXPECT_EQ(Selection(plain), "[  100  0  0 -100  0 0 ]  0  /F000000 DF ");
    EXPECT_EQ(Selection(obliqueItalic), "[  100  0  0 -100  0 0 ]  0  /F000000 DF ");
    EXPECT_EQ(Selection(obliquePlain), Selection(obliqueItalic));
    if (!interp::Ghostscript()) continue;
    // On paper: the request slants the upright face, and leaves the
    // oblique one as it is drawn.
    const pstest::Rendered a = Render(slanted), b = Render(plain), c = Render(obliqueItalic), d = Render(obliquePlain);
    if (a.pages.empty() || b.pages.empty() || c.pages.empty() || d.pages.empty()) continue;
    EXPECT_NE(a.pages[0].rgb, b.pages[0].rgb);
    EXPECT_EQ(c.pages[0].rgb, d.pages[0].rgb);
  }
}

// Code page 1252 values of 0x80-0x9F (0: undefined there).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Type 42 CharStrings of a whole face: for codes 32 to 255 whose
// Windows Unicode glyph is not 0, "/G<code> <glyph> ", ten to a line.
std::string FaceCharStrings(const std::string& path) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return {};
  std::string pairs;
  int count = 0;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0 && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    for (uint32_t code = 32; code <= 255; ++code) {
      // The Part's table leaves 127 and 142 and 158 without a character.
      uint32_t unicode = code >= 0x80 && code <= 0x9F ? kCp1252High[code - 0x80] : code == 127 ? 0 : code;
      if (code == 142 || code == 158) unicode = 0;
      const FT_UInt glyph = unicode != 0 ? FT_Get_Char_Index(face, unicode) : 0;
      if (glyph == 0) continue;
      pairs += "/G" + std::to_string(code) + " " + std::to_string(glyph) + " ";
      if (++count % 10 == 0) pairs += "\r\n";
    }
    if (count % 10 != 0) pairs += "\r\n";
  }
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return "t42CSB " + std::to_string(count) + " t42BBC\r\n" + pairs + "t42EBC\r\n";
}

TEST_F(FontFormsTest, AFaceDownloadNamesTheGlyphsOfItsCharacterMap) {
  const std::string sans = kDejaVu + "DejaVuSans.ttf";
  const std::string job = Print(sans, 0, Devmode({}), true);
  const std::string expected = FaceCharStrings(sans);
  ASSERT_GT(expected.size(), 200u);
  EXPECT_NE(job.find("0 0 initFont\r\n25 dict begin\r\n/FontName t42newfontname def\r\n" + expected), std::string::npos)
      << job.substr(job.find("t42CSB"), 400);
  if (interp::Ghostscript()) Render(job);
}

TEST_F(FontFormsTest, ADamagedCharacterMapCostsOnlyItsGlyphs) {
  // The Windows Unicode subtable of DejaVu Sans claims 32,767 segments.
  std::vector<uint8_t> sans = ReadAll(kDejaVu + "DejaVuSans.ttf");
  const size_t cmap = fontfile::TableOffset(sans, "cmap");
  ASSERT_NE(cmap, 0u);
  size_t windows = 0;
  const size_t tables = static_cast<size_t>(sans[cmap + 2] << 8 | sans[cmap + 3]);
  for (size_t i = 0; i < tables; ++i) {
    const uint8_t* record = sans.data() + cmap + 4 + 8 * i;
    if (record[1] == 3 && record[3] == 1)
      windows = cmap + (static_cast<size_t>(record[4]) << 24 | record[5] << 16 | record[6] << 8 | record[7]);
  }
  ASSERT_NE(windows, 0u);
  ASSERT_EQ(sans[windows + 1], 4);
  const std::string damaged = Patched("DejaVuSans.ttf", "cmap", windows - cmap + 6, {0xFF, 0xFE});
  for (bool face : {false, true}) {
    SCOPED_TRACE(face ? "face download" : "text");
    const std::string job = Print(damaged, 0, Devmode({}), face);
    EXPECT_NE(job.find("/F000000 DF "), std::string::npos);
    EXPECT_LT(job.size(), 2u * 1024 * 1024);
    if (interp::Ghostscript()) Render(job);
  }
}

}  // namespace
