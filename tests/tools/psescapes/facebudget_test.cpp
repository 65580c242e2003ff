// What one face download (font management mode 514) may cost on the
// PostScript variant of the sample printer: a bitmap face goes out in code
// order as far as the face budget reaches, the rest is left for the text
// that uses it; a damaged font, whose glyphs come out many ems large, sends
// those glyphs as blanks instead of megabytes of image data. The job stays
// a job Ghostscript runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pdl/postscript/psfontdownload.h"
#include "platform/engine/engobj.h"
#include "tests/fixtures/fontfile.h"
#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace facebudget_test {

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;

const std::string kPsModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-ps.model";
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kPrinter[] = "Face Budget";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class FaceBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kSans)) << kSans;
    directory_ = teststate::UseFreshStore("facebudget");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
    ASSERT_TRUE(
        dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PS", "USB001", kPsModel, {}, "RAW"}, &error))
        << error;
    session_ = std::make_unique<dh::PrinterSession>(library_);
    ASSERT_TRUE(session_->Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
    ASSERT_TRUE(session_->StartDoc(u"Faces", 7, Output()));
    ASSERT_TRUE(session_->StartPage());
  }
  void TearDown() override {
    session_.reset();
    // The engine ends its fonts after telling the driver.
    auto destroy = library_.Function<PFN_DrvDestroyFont>(INDEX_DrvDestroyFont);
    for (FONTOBJ* font : fonts_) {
      if (destroy != nullptr) destroy(font);
      EngDeleteFont(font);
    }
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  std::string Output() const { return (directory_ / "job.ps").string(); }

  // DejaVu Sans with the bytes at `offset` replaced, as a file of the test.
  std::string Damaged(const std::string& name, size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> font;
    EXPECT_TRUE(dh::ReadFile(kSans, &font));
    const std::string path = (directory_ / name).string();
    EXPECT_TRUE(fontfile::WritePatched(font, offset, bytes, path)) << path;
    return path;
  }
  // The engine's realisation of a font file as a bitmap font, so that its
  // faces go as image masks.
  FONTOBJ* BitmapFont(const std::string& path, uint32_t em) {
    FONTOBJ* font = EngCreateFontEx(path, em, 600, 0, 0);
    if (font == nullptr) return nullptr;
    fonts_.push_back(font);
    font->flFontType = FO_TYPE_RASTER;
    return font;
  }
  // The job's bytes after the page with what `page` draws.
  std::string Finish() {
    EXPECT_TRUE(session_->SendPage());
    EXPECT_TRUE(session_->EndDoc());
    session_.reset();
    std::vector<uint8_t> bytes;
    dh::ReadFile(Output(), &bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  void ExpectGhostscriptRuns(const std::string& job) {
    if (!interp::Ghostscript()) return;
    const size_t begin = job.find("%!PS");
    ASSERT_NE(begin, std::string::npos);
    const gstest::Run run = gstest::RunGhostscript(job.substr(begin), "-sDEVICE=bbox");
    EXPECT_EQ(run.status, 0) << run.out + run.err;
    EXPECT_EQ((run.out + run.err).find("Error"), std::string::npos) << run.out + run.err;
  }

  fs::path directory_;
  dh::DriverLibrary library_;
  std::unique_ptr<dh::PrinterSession> session_;
  std::vector<FONTOBJ*> fonts_;
};

// A head that says 16 units per em: every glyph comes out 128 times too
// large. Each damaged glyph goes as a blank with its advance, and the
// glyphs the engine renders stop at the budget.
TEST_F(FaceBudgetTest, ADamagedFontCostsAtMostTheBudget) {
  std::vector<uint8_t> sans;
  ASSERT_TRUE(dh::ReadFile(kSans, &sans));
  const size_t head = fontfile::TableOffset(sans, "head");
  ASSERT_NE(head, 0u);
  FONTOBJ* font = BitmapFont(Damaged("tinyem.ttf", head + 18, {0x00, 0x10}), 40);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(session_->FontManagement(font, 514, 0, nullptr, 0, nullptr), 1u);
  const std::string job = Finish();
  EXPECT_LT(job.size(), 256u * 1024) << "a damaged face wrote " << job.size() << " bytes";
  EXPECT_GT(Count(job, "AddImgStd"), 0u);
  EXPECT_EQ(job.find("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), std::string::npos);
  ExpectGhostscriptRuns(job);
}

// A sound face too large for the budget: the download stops at the budget
// (plus one glyph), and the text still prints the codes it did not reach.
TEST_F(FaceBudgetTest, ALargeSoundFaceStopsAtTheBudgetAndTextStillPrints) {
  FONTOBJ* font = BitmapFont(kSans, 900);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(session_->FontManagement(font, 514, 0, nullptr, 0, nullptr), 1u);
  EXPECT_GT(session_->TextOut(font, u"\u00FE\u00FF", POINTL{600, 2000}, nullptr, 0), 0);
  const std::string job = Finish();
  const size_t faces = Count(job, "AddImgStd");
  EXPECT_GT(faces, 0u);
  EXPECT_LT(faces, 256u);
  // One glyph of a 900-pixel face costs well under a megabyte.
  EXPECT_LT(job.size(), GPSFontDownload::kFaceBudget + 1024 * 1024);
  EXPECT_EQ(Count(job, "] AddImg\r\n"), 2u);  // the text's two codes, sent as it needs them
  ExpectGhostscriptRuns(job);
}

}  // namespace

}  // namespace facebudget_test
