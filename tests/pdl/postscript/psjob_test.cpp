// A job printed through the PostScript variant of the sample model, the way
// the demo prints: the model restored by the driver server, a DEVMODE asking
// for two collated copies, long-edge duplex and A4, three pages through the
// model's chain into a file port. The printer installs the model's PostScript
// generator; PJL frames the job and switches to PostScript, and the program
// between runs in Ghostscript.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "tools/demohost.h"

namespace psjob_test {

namespace {

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-ps.model";
constexpr char kExit[] = "\x1b%-12345X";

class PostScriptJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    const char* base = std::getenv("PRN_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    directory_ = root / ("psjob-" + std::to_string(getpid()));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    new demo::DemoFactory(kModel);
  }
  void TearDown() override {
    DeleteOSFactory();
    std::filesystem::remove_all(directory_);
  }

  std::filesystem::path directory_;
};

TEST_F(PostScriptJobTest, ModelPrintsPostScriptInsidePjl) {
  demo::JobRequest request;
  request.fileName = "sample-job.ps";
  request.pictures = false;
  demo::JobReport report = demo::SampleJob(directory_.string()).Run(request);
  ASSERT_TRUE(report.ok) << report.error;
  const std::string text(report.bytes.begin(), report.bytes.end());
  const std::string enter = "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n";
  const size_t program = text.find(enter);
  ASSERT_NE(program, std::string::npos) << text.substr(0, 600);
  const size_t begin = program + enter.size();
  const size_t end = text.rfind(std::string(kExit) + "@PJL EOJ");
  ASSERT_NE(end, std::string::npos);
  ASSERT_LT(begin, end);
  const std::string ps = text.substr(begin, end - begin);
  EXPECT_EQ(ps.substr(0, 16), "%!PS-Adobe-3.0\r\n");
  EXPECT_NE(ps.find("%%Title: Quarterly report\r\n"), std::string::npos);
  // The job's choices in the setup's dictionary: two collated copies,
  // long-edge duplex (no tumble on an upright page), the media's type. The
  // copies are asked for once, by the PJL header: a printer that honoured
  // both requests would print four.
  EXPECT_NE(text.find("@PJL SET QTY=2\r\n"), std::string::npos);
  EXPECT_NE(ps.find("/MediaType (Plain)\r\n/NumCopies 1\r\n/Collate true\r\n/Duplex true /Tumble false\r\n"),
            std::string::npos);
  EXPECT_NE(ps.find("/PageSize [595 842] /ImagingBBox null\r\n"), std::string::npos);
  EXPECT_NE(ps.find("%%Page: 3 3\r\n"), std::string::npos);
  EXPECT_NE(ps.find("%%Pages: 3\r\n(%%[LastPage]%%) =\r\n%%EOF\r\n"), std::string::npos);

  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const gstest::Run run = gstest::RunGhostscript(ps, "-sDEVICE=nullpage");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace

}  // namespace psjob_test
