// The demo's image page through the sample model's chain, the way the demo
// prints it: the whole job decodes as an interpreter reads it, with every
// image in the model's row compression and the hatch fill as a pattern.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/demohost.h"
#include "tools/demoimages.h"

namespace {

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";

class DemoImagePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    const char* base = std::getenv("PRN_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    directory_ = root / ("images-" + std::to_string(getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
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

TEST_F(DemoImagePage, ImagesAndPatternDecode) {
  demo::JobRequest request;
  request.pages = 1;
  request.pictures = false;
  request.pageGraphics = [](int) { return demo::ImagesPage(); };
  demo::JobReport report = demo::SampleJob(directory_.string()).Run(request);
  ASSERT_TRUE(report.ok) << report.error;
  const std::string text(report.bytes.begin(), report.bytes.end());
  const size_t begin = text.find(") HP-PCL XL;");
  ASSERT_NE(begin, std::string::npos);
  xltest::XLDecoded decoded =
      xltest::XLTokenize(report.bytes.data() + begin, text.rfind("\x1b%-12345X@PJL EOJ") - begin);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  std::vector<double> depths;
  std::vector<double> modes;
  int patterns = 0;
  bool selected = false;
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code == 0xB0) depths.push_back(op.Find(0x62)->value.numbers.at(0));
    if (op.code == 0xB1) modes.push_back(op.Find(0x65)->value.numbers.at(0));
    patterns += op.code == 0xB3;
    if (op.code == 0x63 && op.Find(0x08) != nullptr) selected = true;
  }
  // 1-bit, 8-bit and twice 24-bit (8 bits a component).
  EXPECT_EQ(depths, (std::vector<double>{0, 2, 2, 2}));
  // The sample model's compression: delta row (3), never adaptive (5).
  ASSERT_FALSE(modes.empty());
  for (double mode : modes) EXPECT_EQ(mode, 3);
  EXPECT_EQ(patterns, 1);
  EXPECT_TRUE(selected);
}

}  // namespace
