// The demo's sample job, run the way the demo runs it: the sample model
// restored by the driver server, a DEVMODE asking for two collated copies,
// long-edge duplex and A4, the job's owner in the spooler, three blank pages
// through the model's printer into a file port. The expected bytes are
// spelled out from the PJL and PCL XL layouts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/demohost.h"
#include "tools/demopages.h"
#include "tools/demotext.h"

namespace {

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
constexpr char kExit[] = "\x1b%-12345X";

// The demo's services with a fixed clock (2026-12-14 09:05:07) and a 5.0
// kernel OS, so the identity lines are known.
class FixedFactory : public demo::DemoFactory {
 public:
  FixedFactory() : demo::DemoFactory(kModel) {}
  int32_t GetLocalTimes(GLocalTime* local, GLocalTime* shifted, int32_t* bias) override {
    *local = GLocalTime{};
    local->year = 2026;
    local->month = 12;
    local->day = 14;
    local->hour = 9;
    local->minute = 5;
    local->second = 7;
    *shifted = *local;
    *bias = 0;
    return 1;
  }
  GOSVersion GetOSVersion() override { return GOSVersion{kOSKindKernel, 5 << 16, 2195}; }
};

class SampleJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    const char* base = std::getenv("PRN_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    directory_ = root / ("job-" + std::to_string(getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    new FixedFactory;
  }
  void TearDown() override {
    DeleteOSFactory();
    std::filesystem::remove_all(directory_);
  }

  demo::JobReport Run(const demo::JobRequest& request = {}) {
    return demo::SampleJob(directory_.string()).Run(request);
  }

  std::filesystem::path directory_;
};

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The PJL header: job line, OS comment, user comment, accounting with the
// spooler's owner and machine and the time stamp, then one SET line per
// job setting in the header's order (copies, duplex and binding, paper,
// resolution) and the switch to the generator's language.
const std::string kHeader = std::string(kExit) +
                            "@PJL JOB NAME=\"Quarterly report\"\r\n"
                            "@PJL COMMENT \"OS Info:WinNT Kernel;5.0;0.2195;\"\r\n"
                            "@PJL COMMENT \"Username: alice\"\r\n"
                            "@PJL SET JOBATTR=\"JobAcct1=alice\"\r\n"
                            "@PJL SET JOBATTR=\"JobAcct2=FINANCE-PC\"\r\n"
                            "@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n"
                            "@PJL SET QTY=2\r\n"
                            "@PJL SET XAV=OFF\r\n"  // resolution enhancement 250 = 0
                            "@PJL SET DUPLEX=ON\r\n"
                            "@PJL SET BINDING=LONGEDGE\r\n"
                            "@PJL SET OUTBIN=UPPER\r\n"      // output bin 248 = 1
                            "@PJL SET PAGEPROTECT=ON\r\n"    // memory enhancement 251 = 0
                            "@PJL SET PAPER=A4\r\n"
                            "@PJL SET RESOLUTION=600\r\n"
                            "@PJL SET EDGETOEDGE=NO\r\n"     // edge to edge 442 = 0
                            "@PJL ENTER LANGUAGE=PCLXL\r\n";

const std::string kTrailer = std::string(kExit) + "@PJL EOJ NAME=\"Quarterly report\"\r\n" + kExit;

// The PCL XL body after the stream header line.
Bytes Body() {
  using xltest::Hex;
  // UnitsPerMeasure 600 x 600, Measure 0, ErrorReport 3, BeginSession;
  // SourceType 0, DataOrg 1, OpenDataSource.
  const Bytes session = Hex("D1 58 02 58 02 F8 89 C0 00 F8 86 C0 03 F8 8F 41 C0 00 F8 88 C0 01 F8 82 48");
  // The job's colour map (the model's first option, byte 0, word 0) as its
  // vendor operator: VUExtensionId 0x71761001, VUAttr1, VUAttr2, VendorUnique.
  const Bytes colourMap = Hex("C2 01 10 76 71 F8 91 C0 00 F8 93 C1 00 00 F8 94 46");
  // Orientation 0 (0x28); MediaSource 1 = auto select (0x26) and MediaType
  // "Plain" (0x27, the job's media type on the page's media), sent for the
  // first page only, tray and type being the same later; MediaSize "A4"
  // (0x25); BeginPage.
  const Bytes firstPage =
      Hex("C0 00 F8 28 C0 01 F8 26 C8 C1 05 00 50 6C 61 69 6E F8 27 C8 C1 02 00 41 34 F8 25 43");
  const Bytes laterPage = Hex("C0 00 F8 28 C8 C1 02 00 41 34 F8 25 43");
  // The colour treatment of the job's colour-control grid, each option
  // resolved through the model's colour tables: neutral axis text 0, vector
  // 0, raster 1 (TextObjects 0x1E, VectorObjects 0x1F, RasterObjects 0x20),
  // SetNeutralAxis; halftone method 1, 1, 0, SetHalftoneMethod; adaptive
  // halftoning on for each (edge control 2), SetAdaptiveHalftoning; trapping 2
  // (AllObjectTypes 0x1D), SetColorTrapping; ColorTreatment 0 (0x78),
  // SetColorTreatment.
  const Bytes colour = Hex(
      "C0 00 F8 1E C0 00 F8 1F C0 01 F8 20 7E C0 01 F8 1E C0 01 F8 1F C0 00 F8 20 6D "
      "C0 01 F8 1E C0 01 F8 1F C0 01 F8 20 94 C0 02 F8 1D 92 C0 00 F8 78 58");
  // ClipMode 0, SetClipMode; PageCopies 1 (copies are the job's), EndPage.
  const Bytes pageBody = Cat({colour, Hex("C0 00 F8 54 7F C1 01 00 F8 31 44")});
  // CloseDataSource, EndSession.
  const Bytes end = Hex("49 42");
  return Cat({session, colourMap, firstPage, pageBody, laterPage, pageBody, laterPage, pageBody, end});
}

TEST_F(SampleJobTest, JobIsPjlAroundPclXl) {
  demo::JobReport report = Run();
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.path, (directory_ / "sample-job.pxl").string());
  const std::string text(report.bytes.begin(), report.bytes.end());

  ASSERT_GE(text.size(), kHeader.size());
  EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);

  // Protocol class 2.1: the producer's job start names it in the device
  // configuration (561, 562) when application data does not pass through.
  const std::string streamHeader = ") HP-PCL XL;2;1;Comment ";
  ASSERT_EQ(text.compare(kHeader.size(), streamHeader.size(), streamHeader), 0) << text.substr(kHeader.size(), 40);
  const size_t lineEnd = text.find('\n', kHeader.size());
  ASSERT_NE(lineEnd, std::string::npos);
  const std::string headerLine = text.substr(kHeader.size(), lineEnd - kHeader.size());
  EXPECT_TRUE(headerLine.ends_with(" Version 4.2.1.8")) << headerLine;

  ASSERT_GE(text.size(), lineEnd + 1 + kTrailer.size());
  EXPECT_EQ(text.substr(text.size() - kTrailer.size()), kTrailer);

  const Bytes body(report.bytes.begin() + static_cast<std::ptrdiff_t>(lineEnd + 1),
                   report.bytes.end() - static_cast<std::ptrdiff_t>(kTrailer.size()));
  EXPECT_EQ(xltest::ToHex(body), xltest::ToHex(Body()));
}

// Decoded: one session with three page frames, each on A4 with one page copy.
TEST_F(SampleJobTest, ThreePagesDecode) {
  demo::JobReport report = Run();
  ASSERT_TRUE(report.ok) << report.error;
  const std::string text(report.bytes.begin(), report.bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  const size_t end = text.rfind(kExit, text.size() - sizeof(kExit));
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  xltest::XLDecoded decoded = xltest::XLTokenize(report.bytes.data() + begin, end - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;

  std::string codes;
  int pages = 0;
  for (const xltest::XLOperation& op : decoded.operations) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", op.code);
    codes += buf;
    if (op.code == 0x43) {
      ++pages;
      const xltest::XLAttribute* size = op.Find(0x25);
      ASSERT_NE(size, nullptr);
      EXPECT_EQ(size->value.Text(), "A4");
      EXPECT_EQ(op.Find(0x34), nullptr);  // never simplex
    }
    if (op.code == 0x44) {
      const xltest::XLAttribute* copies = op.Find(0x31);
      ASSERT_NE(copies, nullptr);
      EXPECT_EQ(copies->value.numbers, std::vector<double>{1});
    }
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(codes, "41 48 46 43 7E 6D 94 92 58 7F 44 43 7E 6D 94 92 58 7F 44 43 7E 6D 94 92 58 7F 44 49 42 ");
}

// The settings came through the DEVMODE, and the demo's state stays in its
// own directory.
TEST_F(SampleJobTest, SettingsComeFromTheDevmode) {
  demo::JobReport report = Run();
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.copies, 2);
  EXPECT_EQ(report.collate, 1);
  EXPECT_EQ(report.duplex, 2);  // long edge
  EXPECT_EQ(report.paperKey, 9);
  EXPECT_TRUE(std::filesystem::exists(directory_ / "state"));
  const char* state = std::getenv("PRN_STATE_DIR");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(std::string(state), (directory_ / "state").string());
}

// A one-copy simplex Letter job on the same path: the header and the page
// follow the DEVMODE.
TEST_F(SampleJobTest, SimplexLetterJob) {
  demo::JobRequest request;
  request.copies = 1;
  request.duplex = 1;     // simplex
  request.paperCode = 1;  // Letter
  request.pages = 1;
  demo::JobReport report = Run(request);
  ASSERT_TRUE(report.ok) << report.error;
  const std::string text(report.bytes.begin(), report.bytes.end());
  EXPECT_EQ(text.find("QTY="), std::string::npos);
  EXPECT_NE(text.find("@PJL SET DUPLEX=OFF\r\n@PJL SET OUTBIN=UPPER\r\n@PJL SET PAGEPROTECT=ON\r\n"
                      "@PJL SET PAPER=LETTER\r\n"), std::string::npos);
  const size_t begin = text.find(") HP-PCL XL;");
  ASSERT_NE(begin, std::string::npos);
  xltest::XLDecoded decoded = xltest::XLTokenize(report.bytes.data() + begin, text.rfind("\x1b%-12345X@PJL EOJ") - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  int pages = 0;
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code != 0x43) continue;
    ++pages;
    ASSERT_NE(op.Find(0x25), nullptr);
    EXPECT_EQ(op.Find(0x25)->value.Text(), "LETTER");
  }
  EXPECT_EQ(pages, 1);
}

// The demo's vector page through the sample model's chain: the whole job
// decodes as an interpreter reads it, every shape is painted, and the state
// the page repeats is sent once.
TEST_F(SampleJobTest, VectorPageDecodes) {
  demo::JobRequest request;
  request.pages = 2;
  request.pageGraphics = [](int) { return demo::VectorShapesPage(); };
  demo::JobReport report = Run(request);
  ASSERT_TRUE(report.ok) << report.error;
  const std::string text(report.bytes.begin(), report.bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  ASSERT_NE(begin, std::string::npos);
  xltest::XLDecoded decoded =
      xltest::XLTokenize(report.bytes.data() + begin, text.rfind("\x1b%-12345X@PJL EOJ") - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  int paints = 0;
  int pens = 0;
  int clipRegions[2] = {0, 0};
  for (const xltest::XLOperation& op : decoded.operations) {
    paints += op.code == 0x86;
    pens += op.code == 0x79;
    if (op.code == 0x68) ++clipRegions[op.Find(0x53)->value.numbers.at(0) == 0 ? 0 : 1];
  }
  // Per page: 4 rectangles, star, wave, frame, 10 stripes, the hatch and
  // pattern squares, the clipped diamond, the box in the staircase clip and
  // the transparent box.
  EXPECT_EQ(paints, 2 * 22);
  // Pen sources per page: black, the star's, the wave's and the null pen,
  // then black and the null pen again around the outlined hatch and pattern
  // squares.
  EXPECT_EQ(pens, 2 * 6);
  // Stripes alternate between inside (ClipRegion 0) and outside (1); the
  // diamond is clipped inside its rectangle.
  EXPECT_EQ(clipRegions[0], 2 * 6);
  EXPECT_EQ(clipRegions[1], 2 * 5);
}

TEST_F(SampleJobTest, TextPageDecodes) {
  if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) {
    GTEST_SKIP() << "fonts-dejavu is not installed";
  }
  demo::JobRequest request;
  request.pages = 2;
  request.pageGraphics = [](int) { return demo::TextPage(); };
  demo::JobReport report = Run(request);
  ASSERT_TRUE(report.ok) << report.error;
  const std::string text(report.bytes.begin(), report.bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  ASSERT_NE(begin, std::string::npos);
  xltest::XLDecoded decoded =
      xltest::XLTokenize(report.bytes.data() + begin, text.rfind("\x1b%-12345X@PJL EOJ") - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  int texts = 0;
  int angles = 0;
  std::set<std::string> downloads;
  for (const xltest::XLOperation& op : decoded.operations) {
    texts += op.code == 0xA8;
    angles += op.code == 0x64;
    if (op.code == 0x4F) downloads.insert(op.Find(0xA8)->value.Text());
  }
  EXPECT_EQ(texts, 2 * 7);
  // One font per face: the sizes, angles and simulated styles of a face share
  // it (the sample printer's font memory holds one face at a time, so a face
  // may go out again, under its name).
  EXPECT_EQ(downloads, (std::set<std::string>{"0TTDejaVu Sans", "1TTDejaVu Serif"}));
  EXPECT_GE(angles, 2 * 2);
}

}  // namespace
