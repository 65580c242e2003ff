// Custom paper in landscape, as the property sheet asks for it: the page
// goes to the printer as the paper's own (portrait) size marked landscape,
// in the PJL header and in each language's page set-up, so that the
// printer turns it once; and it prints where the engine drew it in every
// language.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "tests/tools/paper/paperpages.h"

namespace paper_custom_test {

namespace {

using namespace paperjob;

const Paper kCustomLandscape{"100 x 150 mm landscape", 256, 2, 1000, 1500};

// 100 x 150 mm at 600 dpi: the size goes through ten-thousandths of an inch
// (39,370 and 59,055, cut), so 2,362 x 3,543 dots; in decipoints (720 an
// inch, rounded) 2,834 x 4,252.
constexpr int kWidthDots = 2362;
constexpr int kLengthDots = 3543;

std::string Real32(float value) {
  const auto bits = std::bit_cast<uint32_t>(value);
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

// The tail of a PCL XL BeginPage on custom paper: CustomMediaSize as a
// real32_xy (tag 0xD5) in inches, attribute 0x2F; CustomMediaSizeUnits 0
// (inches) as a ubyte (0xC0), attribute 0x30; the operator 0x43.
std::string CustomBeginPage(int widthDots, int lengthDots) {
  return "\xD5" + Real32(static_cast<float>(widthDots / 600.0)) + Real32(static_cast<float>(lengthDots / 600.0)) +
         std::string("\xF8\x2F\xC0\x00\xF8\x30\x43", 7);
}

// The orientation a PCL XL BeginPage at `end` (its operator) asks for:
// the last Orientation attribute (ubyte, attribute 0x28) before it.
int XlOrientationBefore(const std::string& job, size_t end) {
  const std::string attribute("\xF8\x28", 2);
  const size_t at = job.rfind(attribute, end);
  if (at == std::string::npos || at < 2 || static_cast<uint8_t>(job[at - 2]) != 0xC0) return -1;
  return static_cast<uint8_t>(job[at - 1]);
}

class CustomPaper : public PaperJob {};

// The text page's clipped and white text, which fit a landscape page
// 100 mm high.
Page ShortTextPage() {
  Page page = TextPage();
  page.name = "clipped and white text";
  page.draw = ClippedAndWhiteText;
  page.aside = {};
  page.both = {};
  return page;
}

// The landscape page in every language, where the engine drew it.
TEST_F(CustomPaper, LandscapePrintsWhereTheEngineDrewIt) {
  const bool postscript = InstallPostScript();
  Check(kCustomLandscape, false, {ShortTextPage(), ImagesPage(1)}, postscript);
}

// PCL XL: the paper's own size, 100 mm across and 150 down, with the page
// marked landscape (Orientation 1); the PJL header gives the same size.
TEST_F(CustomPaper, LandscapeGoesAsThePapersOwnSizeInPclXl) {
  const Page page{"text", Text, {}};
  const std::string job = Print(kXl, kCustomLandscape, false, {page}, false).bytes;
  const std::string upright = CustomBeginPage(kWidthDots, kLengthDots);
  const size_t at = job.find(upright);
  ASSERT_NE(at, std::string::npos) << "CustomMediaSize (3.937, 5.905) inches";
  EXPECT_EQ(job.find(CustomBeginPage(kLengthDots, kWidthDots)), std::string::npos) << "the size turned";
  EXPECT_EQ(XlOrientationBefore(job, at), 1) << "landscape";
  EXPECT_NE(job.find("@PJL SET PAPERWIDTH=2834\r\n@PJL SET PAPERLENGTH=4252\r\n"), std::string::npos);
}

// PCL 5e takes the custom paper's size from the PJL header (ESC&l101A
// selects custom paper) and turns it with ESC&l1O: the header gives the
// paper's own size, 100 mm across and 150 down.
TEST_F(CustomPaper, LandscapeGoesAsThePapersOwnSizeInPcl5e) {
  const Page page{"text", Text, {}};
  const std::string job = Print(kPcl, kCustomLandscape, false, {page}, false).bytes;
  EXPECT_NE(job.find("@PJL SET PAPER=CUSTOM\r\n@PJL SET PAPERWIDTH=2834\r\n@PJL SET PAPERLENGTH=4252\r\n"),
            std::string::npos);
  const size_t landscape = job.find("\x1b&l1O");
  ASSERT_NE(landscape, std::string::npos);
  EXPECT_NE(job.find("\x1b&l101A", landscape), std::string::npos);
}

}  // namespace

}  // namespace paper_custom_test
