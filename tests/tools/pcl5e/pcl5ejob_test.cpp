// Jobs printed through the PCL 5e variant of the sample printer the way a
// print server prints them: the driver host loads the graphics library,
// enables a PDEV with the application's DEVMODE and plays the demo's
// drawing calls; the model's chain (page filters, PJL, the PCL 5e
// generator) writes the job. The whole job is read back by the test-side
// PCL 5 / GL/2 tokenizer, which checks every escape, data block and GL/2
// instruction as a printer reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/fixtures/freetyperaster.h"
#include "tests/fixtures/pcl5softfont.h"
#include "tests/fixtures/pcl5tokenizer.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/statestore.h"
#include "tools/demobooklet.h"
#include "tools/demojob.h"
#include "tools/demopages.h"
#include "tools/demotext.h"

namespace pcl5ejob_test {

namespace {

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-pcl.model";

class Pcl5eModelJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    directory_ = teststate::UseFreshStore("pcl5ejob");
    new demo::DemoFactory(kModel);
  }
  void TearDown() override { DeleteOSFactory(); }

  pcl5test::Pcl5Parse Print(demo::JobRequest request, std::string* text) {
    request.printerName = "ColourLaser 5500 PCL";
    request.driverName = "Quvantis ColourLaser 5500 Series PCL";
    request.pictures = false;
    const demo::JobReport report = demo::SampleJob(directory_.string(), PRN_BINARY_DIR).Run(request);
    EXPECT_TRUE(report.ok) << report.error;
    text->assign(report.bytes.begin(), report.bytes.end());
    return pcl5test::ParsePcl5(*text);
  }

  std::filesystem::path directory_;
};

// A bitmap soft-font header: format 20, or format 16 scaled as bitmaps.
bool BitmapHeader(const std::string& data) {
  return data.size() > 70 ? data[2] == 16 && static_cast<uint8_t>(data[70]) == 254 : data.size() == 68u;
}

size_t FormFeeds(const pcl5test::Pcl5Parse& parse) {
  size_t n = 0;
  for (const pcl5test::Pcl5Token& t : parse.tokens) n += t.kind == pcl5test::Pcl5Kind::kFormFeed ? 1 : 0;
  return n;
}

TEST_F(Pcl5eModelJob, DrawnPagesPrintAsPcl5eInsidePjl) {
  demo::JobRequest request;
  request.fileName = "drawn-job.pcl";
  request.copies = 1;
  request.duplex = 2;
  request.pages = 3;
  request.pageGraphics = [](int page) {
    return page == 0 ? demo::VectorShapesPage() : page == 1 ? demo::ImagesPage() : demo::TextPage();
  };
  std::string text;
  const pcl5test::Pcl5Parse parse = Print(request, &text);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  // PJL switches to the generator's language, then the printer is reset.
  const size_t enter = parse.Find("@PJL ENTER LANGUAGE=PCL");
  ASSERT_LT(enter, parse.tokens.size()) << text.substr(0, 400);
  EXPECT_EQ(parse.tokens[enter + 1].Text(), "E");
  // The model's printer places pixels itself.
  EXPECT_EQ(parse.tokens[enter + 2].Text(), "*l1R");
  EXPECT_EQ(parse.tokens[enter + 3].Text(), "&u600D");
  // Long-edge duplex is the job's, set by PJL; the pages ask for nothing else.
  EXPECT_LT(parse.Find("@PJL SET DUPLEX=ON"), enter);
  for (const char* simplexOrShort : {"&l0S", "&l1S", "&l2S"}) EXPECT_EQ(parse.Count(simplexOrShort), 0u);
  EXPECT_EQ(FormFeeds(parse), 3u);
  // The vector page was drawn in GL/2: filled polygons and strokes.
  EXPECT_GE(parse.Count("%B"), 1u);
  EXPECT_LT(parse.FindGl2("PM"), parse.tokens.size());
  EXPECT_LT(parse.FindGl2("FP"), parse.tokens.size());
  EXPECT_LT(parse.FindGl2("EP"), parse.tokens.size());
  // The images page sends raster graphics, each started, announced in whole
  // rows and ended.
  size_t rasters = 0;
  bool open = false;
  for (const pcl5test::Pcl5Token& t : parse.tokens) {
    if (t.IsEscape("*r", 'A')) {
      EXPECT_FALSE(open);
      open = true;
      ++rasters;
    } else if (t.IsEscape("*r", 'C')) {
      EXPECT_TRUE(open);
      open = false;
    } else if (t.IsEscape("*b", 'W')) {
      EXPECT_TRUE(open);
    }
  }
  EXPECT_GE(rasters, 1u);
  EXPECT_FALSE(open);
  // The text page's characters come from downloaded soft fonts: each font
  // header is a whole bitmap header (format 20, or the universal one of
  // 90 bytes) or a well-formed TrueType header, and text is printed.
  size_t headers = 0;
  std::string printed;
  for (const pcl5test::Pcl5Token& t : parse.tokens) {
    if (t.IsEscape(")s", 'W')) {
      ++headers;
      if (!BitmapHeader(t.data)) EXPECT_TRUE(pcl5test::DecodeTrueTypeHeader(t.data).Ok());
    }
    if (t.kind == pcl5test::Pcl5Kind::kText) printed += t.text;
  }
  EXPECT_GE(headers, 1u);
  EXPECT_GE(printed.size(), 20u);
  // Every page ends in PCL with its copies and a form feed.
  for (size_t i = 0; i < parse.tokens.size(); ++i) {
    if (parse.tokens[i].kind != pcl5test::Pcl5Kind::kFormFeed) continue;
    EXPECT_EQ(parse.tokens[i - 1].Text(), "&l1X");
  }
  // The job ends with the PJL trailer.
  EXPECT_NE(text.rfind("\x1b%-12345X@PJL EOJ"), std::string::npos);
}

// The demo's text page through the graphics library: upright DejaVu text
// goes as TrueType soft fonts in the universal format the model's printer
// takes, each glyph the face's own for its character; turned and
// simulated-bold lines as bitmaps.
TEST_F(Pcl5eModelJob, TrueTypeTextAsSoftFonts) {
  standin::FreeTypeFace sans(standin::DejaVuSans());
  standin::FreeTypeFace serif(standin::DejaVuSerif());
  if (!sans.IsOpen() || !serif.IsOpen()) GTEST_SKIP() << "fonts-dejavu is not installed";
  demo::JobRequest request;
  request.fileName = "truetype-job.pcl";
  request.copies = 1;
  request.pages = 1;
  request.pageGraphics = [](int) { return demo::TextPage(); };
  std::string text;
  const pcl5test::Pcl5Parse parse = Print(request, &text);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  // Every TrueType font: its header well formed, the face's own tables.
  std::map<std::string, FT_Face> faces;  // PCL font id -> face
  size_t bitmapHeaders = 0;
  std::string current;
  std::string code;
  size_t glyphs = 0;
  for (const pcl5test::Pcl5Token& t : parse.tokens) {
    if (t.IsEscape("*c", 'D')) current = t.value;
    if (t.IsEscape("*c", 'E')) code = t.value;
    if (t.IsEscape(")s", 'W')) {
      if (BitmapHeader(t.data)) {
        ++bitmapHeaders;
        continue;
      }
      const pcl5test::TrueTypeHeader h = pcl5test::DecodeTrueTypeHeader(t.data);
      ASSERT_TRUE(h.Ok()) << h.error;
      EXPECT_EQ(h.format, 16);
      const std::string face = h.base.substr(48, 16);
      faces[current] = face.rfind("DejaVu Serif", 0) == 0 ? serif.Face() : sans.Face();
      FT_ULong length = 0;
      ASSERT_EQ(FT_Load_Sfnt_Table(faces[current], FT_MAKE_TAG('h', 'm', 't', 'x'), 0, nullptr, &length), 0);
      EXPECT_EQ(h.tables.at("hmtx").size(), length);
    }
    if (t.IsEscape("(s", 'W') && t.data.size() >= 4 && t.data[0] == 15) {
      const pcl5test::TrueTypeCharacter c = pcl5test::DecodeTrueTypeCharacter(t.data);
      ASSERT_TRUE(c.Ok()) << c.error;
      ASSERT_EQ(faces.count(current), 1u) << "character before its font's header";
      const long k = std::strtol(code.c_str(), nullptr, 10);
      // Codes below 128 are the characters themselves.
      if (k >= 32 && k < 128) {
        EXPECT_EQ(c.glyph, FT_Get_Char_Index(faces[current], static_cast<FT_ULong>(k))) << k;
        ++glyphs;
      }
    }
  }
  EXPECT_GE(faces.size(), 2u);
  EXPECT_GE(glyphs, 20u);
  EXPECT_GE(bitmapHeaders, 1u);  // the turned and emboldened lines
  std::string printed;
  for (const pcl5test::Pcl5Token& t : parse.tokens)
    if (t.kind == pcl5test::Pcl5Kind::kText) printed += t.text;
  EXPECT_NE(printed.find("Quarterly report"), std::string::npos);
}

TEST_F(Pcl5eModelJob, BookletWithWatermarkThroughThePageFilters) {
  demo::JobRequest request = demo::BookletRequest();
  request.application = false;
  request.fileName = "booklet-job.pcl";
  std::string text;
  const pcl5test::Pcl5Parse parse = Print(request, &text);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  // Four pages on the two sides of one sheet, printed across it.
  EXPECT_EQ(FormFeeds(parse), 2u);
  EXPECT_GE(parse.Count("&l1O"), 1u);
  EXPECT_EQ(parse.Count("&l0O"), 0u);
}

TEST_F(Pcl5eModelJob, PagesPerSheetThroughTheNupFilter) {
  struct Case {
    int16_t perSheet;
    size_t sheets;
  } cases[] = {{2, 2}};
  for (const Case& c : cases) {
    demo::JobRequest request;
    request.fileName = "nup-" + std::to_string(c.perSheet) + ".pcl";
    request.copies = 1;
    request.duplex = 1;
    request.pages = 4;
    request.pageGraphics = [](int) { return demo::VectorShapesPage(); };
    request.settings = [&](GAttributeComposite* settings) {
      namespace A = AttributeId;
      auto* printing = dynamic_cast<GAttributeComposite*>(settings->FindById(A::PrintingGroup));
      GAttributeComposite* group = printing != nullptr ? printing : settings;
      if (auto* v = dynamic_cast<GValueAttribute*>(group->FindById(A::NupPages))) {
        v->SetValue(c.perSheet);
      } else {
        group->Insert(new GValueAttribute(c.perSheet, A::NupPages));
      }
    };
    std::string text;
    const pcl5test::Pcl5Parse parse = Print(request, &text);
    ASSERT_TRUE(parse.Ok()) << c.perSheet << "\n" << parse.ErrorText();
    EXPECT_EQ(FormFeeds(parse), c.sheets) << c.perSheet;
  }
}

}  // namespace

}  // namespace pcl5ejob_test
