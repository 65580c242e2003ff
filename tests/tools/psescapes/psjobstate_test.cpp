// What the escapes of PostScript-aware applications leave behind, through
// the driver host on the PostScript variant of the sample printer: path
// brackets in any order, the bounds of their nesting, drawing after a clip,
// forms defined before the first page, EPS data in the default space, and
// a later job on a device the driver server reuses, which must print as if
// no earlier job had set anything. Pages are rendered by Ghostscript and
// checked where the marks land.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/jobescapes.h"
#include "platform/os/printerdata.h"
#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/postscript/psrender.h"
#include "tools/driverhost.h"

namespace psjobstate_test {

namespace {

namespace dh = driverhost;

const std::string kPsModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-ps.model";
constexpr char kPrinter[] = "Colour 1";
constexpr char kExit[] = "\x1b%-12345X";
constexpr uint32_t kEps = 33, kIgnore = 38, kBeginPath = 4096, kClipToPath = 4097, kEndPath = 4098,
                   kPsPassThrough = 4115;
constexpr uint32_t kBeginForm = 20552, kEndForm = 20553, kPlaceForm = 20554;
constexpr int kDpi = 50;

std::vector<uint8_t> Word(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

std::vector<uint8_t> Counted(const std::string& data) {
  std::vector<uint8_t> bytes = Word(static_cast<uint16_t>(data.size()));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

std::vector<uint8_t> Form(const std::string& name) {
  std::vector<uint8_t> bytes(76, 0);
  bytes[0] = 76;
  std::memcpy(bytes.data() + 4, name.data(), name.size());
  bytes[38] = 1;
  const int16_t box[4] = {0, 0, 612, 792};
  std::memcpy(bytes.data() + 40, box, sizeof box);
  const float matrix[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(bytes.data() + 52, matrix, sizeof matrix);
  return bytes;
}

std::vector<uint8_t> Dwords(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return bytes;
}

class PostScriptJobStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("psjobstate");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
    ASSERT_TRUE(dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PS", "USB001", kPsModel, {}, "RAW"},
                                   &error))
        << error;
    const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);
    const uint32_t passThrough = 1;
    ASSERT_EQ(PrinterDataSet(printer, "PassThrough", kRegDword, &passThrough, sizeof passThrough), kSpoolOk);
    SpoolerClosePrinter(printer);
  }
  void TearDown() override {
    session_.reset();
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  // A new device context: a new PDEV, on the device the server keeps.
  void Open() {
    session_.reset();
    session_ = std::make_unique<dh::PrinterSession>(library_);
    ASSERT_TRUE(session_->Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  }
  int32_t Escape(uint32_t code, const std::vector<uint8_t>& in, void* out = nullptr, uint32_t outSize = 0) {
    return session_->Escape(code, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()), out, outSize);
  }
  int32_t Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour = 0) {
    PATHOBJ* path = dh::PathOf(dh::RectanglePoints(left, top, right, bottom), false, true);
    const int32_t answer = session_->FillPath(path, nullptr, colour, dh::kMixCopyPen, dh::kFillWinding);
    EngDeletePath(path);
    return answer;
  }
  std::string Output() const { return (directory_ / "job.ps").string(); }
  // The PostScript program of the job just ended.
  std::string Program() const {
    std::vector<uint8_t> bytes;
    dh::ReadFile(Output(), &bytes);
    const std::string job(bytes.begin(), bytes.end());
    const std::string enter = "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n";
    const size_t begin = job.find(enter);
    const size_t end = job.rfind(std::string(kExit) + "@PJL EOJ");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
    return job.substr(begin + enter.size(), end - begin - enter.size());
  }
  // One document of one page drawn by `draw`, rendered.
  pstest::Rendered Job(const std::function<void()>& draw) {
    EXPECT_TRUE(session_->StartDoc(u"State", 7, Output()));
    EXPECT_TRUE(session_->StartPage());
    draw();
    EXPECT_TRUE(session_->SendPage());
    EXPECT_TRUE(session_->EndDoc());
    // Ghostscript's RAM device stands in for the printer's disk.
    std::string ps = Program();
    for (size_t at = ps.find("%disk0%"); at != std::string::npos; at = ps.find("%disk0%", at)) ps.replace(at, 7, "%ram%");
    return pstest::RenderPostScript(ps, kDpi);
  }
  // Whether the rendered page is dark at a point of the engine's page
  // (printable-area pixels, placed on the paper at the physical offset).
  bool Dark(const pstest::Rendered& rendered, int32_t x, int32_t y) const {
    if (rendered.pages.empty()) return false;
    const POINTL offset = session_->GdiInfo().ptlPhysOffset;
    const pstest::RenderedPage::Pixel p = rendered.pages[0].At(offset.x + x, offset.y + y, kDpi);
    return p.r < 128 && p.g < 128 && p.b < 128;
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  std::unique_ptr<dh::PrinterSession> session_;
};

// A clip made while a bracket is open ends the bracket: the escapes that
// follow keep a consistent state (this order once crashed the host), and
// drawing after the clip is drawn, clipped, not swallowed.
TEST_F(PostScriptJobStateTest, ClipInsideAnOpenBracketEndsIt) {
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  Open();
  const pstest::Rendered rendered = Job([&] {
    for (uint16_t mode : {3, 2}) {
      EXPECT_EQ(Escape(kBeginPath, {}), 1);
      EXPECT_EQ(Escape(kClipToPath, Word(mode)), 1);
      EXPECT_EQ(Escape(kBeginPath, {}), 1);
      EXPECT_EQ(Escape(kEndPath, {}), 0);
      EXPECT_EQ(Escape(kEndPath, {}), 0) << "an end without its begin";
    }
    EXPECT_EQ(Escape(kBeginPath, {}), 1);
    EXPECT_EQ(Fill(600, 600, 1200, 1200), 1);  // the clip's outline
    EXPECT_EQ(Escape(kBeginPath, {}), 2);
    EXPECT_EQ(Escape(kClipToPath, Word(2)), 1);
    EXPECT_EQ(Fill(300, 300, 1500, 1500), 1);  // drawn, inside the clip only
    EXPECT_EQ(Escape(kEndPath, {}), 0);
  });
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_TRUE(Dark(rendered, 900, 900));
  EXPECT_FALSE(Dark(rendered, 400, 400));
  EXPECT_FALSE(Dark(rendered, 1400, 1400));
}

// Brackets and saved states nest to a bound; beyond it they are refused and
// the state stays what it was.
TEST_F(PostScriptJobStateTest, NestingIsBounded) {
  Open();
  ASSERT_TRUE(session_->StartDoc(u"State", 7, Output()));
  ASSERT_TRUE(session_->StartPage());
  int32_t depth = 0;
  for (int i = 1; i <= 40; ++i) {
    const int32_t answer = Escape(kBeginPath, {});
    if (answer == 0) break;
    EXPECT_EQ(answer, i);
    depth = answer;
  }
  EXPECT_EQ(depth, 32);
  EXPECT_EQ(Escape(kBeginPath, {}), 0);
  for (int i = depth - 1; i >= 0; --i) EXPECT_EQ(Escape(kEndPath, {}), i);
  int saves = 0;
  while (saves < 100 && Escape(kClipToPath, Word(0)) == 1) ++saves;
  EXPECT_EQ(saves, 32);
  for (int i = 0; i < saves; ++i) EXPECT_EQ(Escape(kClipToPath, Word(1)), 1);
  EXPECT_TRUE(session_->SendPage());
  EXPECT_TRUE(session_->EndDoc());
}

// Forms defined before the first page: the page start stays the
// application's, and the job runs in Ghostscript with the form placed.
TEST_F(PostScriptJobStateTest, FormsBeforeTheFirstPage) {
  Open();
  ASSERT_TRUE(session_->StartDoc(u"Forms", 7, Output()));
  ASSERT_EQ(Escape(kBeginForm, Form("LOGO")), 1);
  const std::string content = "newpath 100 100 moveto 300 300 lineto stroke\n";
  EXPECT_EQ(Escape(kPsPassThrough, Counted(content)), static_cast<int32_t>(content.size()));
  std::vector<uint8_t> record(76, 0);
  ASSERT_EQ(Escape(kEndForm, Form("LOGO"), record.data(), 76), 1);
  ASSERT_TRUE(session_->StartPage()) << "the form escapes started the page";
  EXPECT_EQ(Escape(kPlaceForm, Form("LOGO")), 1);
  ASSERT_TRUE(session_->SendPage());
  ASSERT_TRUE(session_->EndDoc());
  std::string ps = Program();
  EXPECT_NE(ps.find("(%disk0%QV_VDP1.0/LOGO.ps) STORE\n"), std::string::npos);
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  for (size_t at = ps.find("%disk0%"); at != std::string::npos; at = ps.find("%disk0%", at)) ps.replace(at, 7, "%ram%");
  const gstest::Run run = gstest::RunGhostscript(ps, "-sDEVICE=bbox");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ((run.out + run.err).find("Error"), std::string::npos) << run.out << run.err;
  const std::string output = run.out + run.err;
  EXPECT_NE(output.find("%%BoundingBox:"), std::string::npos) << output;
  EXPECT_EQ(output.find("%%BoundingBox: 0 0 0 0"), std::string::npos) << "the placed form drew nothing";
}

// Data declared as EPS is placed in PostScript's default space: a 300-point
// square at the origin covers the paper's lower left 300 points.
TEST_F(PostScriptJobStateTest, EpsDataIsInTheDefaultSpace) {
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  Open();
  const pstest::Rendered rendered = Job([&] {
    EXPECT_EQ(Escape(kEps, Word(1)), 1);
    const std::string eps = "newpath 0 0 moveto 300 0 rlineto 0 300 rlineto -300 0 rlineto closepath fill\n";
    EXPECT_EQ(Escape(kPsPassThrough, Counted(eps)), static_cast<int32_t>(eps.size()));
  });
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  ASSERT_EQ(rendered.pages.size(), 1u);
  const pstest::RenderedPage& page = rendered.pages[0];
  const int height = page.height * 600 / kDpi;  // the paper in 600 dpi pixels
  auto dark = [&](int x, int y) {
    const pstest::RenderedPage::Pixel p = page.At(x, y, kDpi);
    return p.r < 128 && p.g < 128 && p.b < 128;
  };
  EXPECT_TRUE(dark(2400, height - 2400));  // 288 points from the corner
  EXPECT_TRUE(dark(100, height - 100));
  EXPECT_FALSE(dark(2600, height - 2600));
}

// A job on the device the server hands out again starts clean: output not
// ignored, no clip of an earlier bracket, no colour override, and only the
// forms the job itself stored.
TEST_F(PostScriptJobStateTest, NothingOutlivesTheJob) {
  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  Open();
  ASSERT_TRUE(session_->StartDoc(u"First", 7, Output()));
  ASSERT_TRUE(session_->StartPage());
  std::vector<uint8_t> stored(76, 0);
  EXPECT_EQ(Escape(kBeginForm, Form("LOGO")), 1);
  EXPECT_EQ(Escape(kEndForm, Form("LOGO"), stored.data(), 76), 1);
  ASSERT_EQ(Escape(kBeginForm, Form("OPEN")), 1);  // left open
  EXPECT_EQ(Escape(JobEscape::kWatermark, Dwords({JobEscape::kWatermarkMarker, 1, 0x00FF00})), 0);
  EXPECT_EQ(Escape(kBeginPath, {}), 1);
  EXPECT_EQ(Fill(0, 0, 100, 100), 1);
  EXPECT_EQ(Escape(kEndPath, {}), 0);
  EXPECT_EQ(Escape(kClipToPath, Word(2)), 1);
  EXPECT_EQ(Escape(kBeginPath, {}), 1);  // left open
  EXPECT_EQ(Escape(kIgnore, Word(1)), 1);
  session_->EndDoc(true);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Open();
    const pstest::Rendered rendered = Job([&] {
      EXPECT_EQ(Fill(600, 600, 1200, 1200, dh::Rgb(0, 0, 255)), 1);  // also the last job's last colour
      EXPECT_EQ(Escape(kPlaceForm, Form("LOGO")), 0) << "a form of another job";
      EXPECT_EQ(Escape(kBeginForm, Form("NEXT")), 1) << "all form escapes refused";
      std::vector<uint8_t> record(76, 0);
      EXPECT_EQ(Escape(kEndForm, Form("NEXT"), record.data(), 76), 1);
      EXPECT_EQ(Escape(kIgnore, Word(1)), 1);  // this job's own, for the next round
    });
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    ASSERT_EQ(rendered.pages.size(), 1u);
    const POINTL offset = session_->GdiInfo().ptlPhysOffset;
    const pstest::RenderedPage::Pixel p = rendered.pages[0].At(offset.x + 900, offset.y + 900, kDpi);
    EXPECT_LT(p.r, 64);
    EXPECT_LT(p.g, 64);
    EXPECT_GT(p.b, 192);
  }
}

}  // namespace

}  // namespace psjobstate_test
