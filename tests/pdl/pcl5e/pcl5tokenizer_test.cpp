// The test-side PCL 5 / GL/2 reader against streams written by hand from the
// published formats: it must split what a printer splits and refuse what
// would make a printer lose step.
#include "tests/fixtures/pcl5tokenizer.h"

#include <gtest/gtest.h>

namespace pcl5tokenizer_test {

namespace {

using pcl5test::ParsePcl5;
using pcl5test::Pcl5Kind;

TEST(Pcl5Tokenizer, SplitsCombinedEscapesAndCountsDataBlocks) {
  // Reset, units, then a combined page set-up, a 3-byte raster row and a
  // font header of 4 bytes, text and a form feed.
  std::string job = "\x1b" "E\x1b&u600D\x1b&l0u0Z\x1b*b3W\x01\x02\x1b\x1b)s4W" + std::string("AB\0C", 4) +
                    "Hi\x0c";
  auto parse = ParsePcl5(job);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  const std::vector<std::string> want = {"E", "&u600D", "&l0U", "&l0Z", "*b3W", ")s4W", "Hi", "\f"};
  EXPECT_EQ(parse.Commands(true), want);
  EXPECT_EQ(parse.tokens[4].data, std::string("\x01\x02\x1b", 3));
  EXPECT_EQ(parse.tokens[5].data, std::string("AB\0C", 4));
}

TEST(Pcl5Tokenizer, RejectsShortDataAndBrokenEscapes) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"raster row cut short", std::string("\x1b*b5W\x01\x02", 8)},
      {"pattern cut short", std::string("\x1b*c12W\x14\x00", 8)},
      {"transparent data cut short", std::string("\x1b&p3X", 5)},
      {"escape runs to the end", std::string("\x1b&l2", 4)},
      {"bad parameter byte", std::string("\x1b&l2\x01", 5)},
      {"lone escape", std::string("\x1b", 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParsePcl5(c.bytes).Ok()) << c.name;
}

TEST(Pcl5Tokenizer, ReadsGl2BetweenTheLanguageSwitches) {
  std::string job = "\x1b%1BIN;SP1PW0.084PU100,200PD300,400;LBHello\x03PE<=" + std::string("\xbf\xbf", 2) +
                    ";FP0EP\x1b%0A\x1b&l1X\x0c";
  auto parse = ParsePcl5(job);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  const std::vector<std::string> want = {"%1B", "IN", "SP1", "PW0.084", "PU100,200", "PD300,400",
                                         "LBHello", "PE<=\xbf\xbf", "FP0", "EP", "%0A", "&l1X", "\f"};
  EXPECT_EQ(parse.Commands(), want);
  EXPECT_EQ(parse.tokens[5].Numbers(), (std::vector<double>{300, 400}));
  auto pe = pcl5test::DecodePolylineEncoded(parse.tokens[7].params);
  ASSERT_EQ(pe.points.size(), 1u);
  EXPECT_TRUE(pe.points[0].penUp);
  EXPECT_TRUE(pe.points[0].absolute);
}

TEST(Pcl5Tokenizer, DecodesPolylineEncodedNumbers) {
  // 0 is 191, -1 is 194, 12 is 215, 100 is 71 194 (base 64, sign in bit 0).
  auto pe = pcl5test::DecodePolylineEncoded(std::string("\xbf\xc2\xd7\x47\xc2", 5));
  ASSERT_TRUE(pe.errors.empty());
  ASSERT_EQ(pe.points.size(), 2u);
  EXPECT_EQ(pe.points[0].x, 0);
  EXPECT_EQ(pe.points[0].y, -1);
  EXPECT_EQ(pe.points[1].x, 12);
  EXPECT_EQ(pe.points[1].y, 100);
  EXPECT_FALSE(pe.points[1].penUp);
}

TEST(Pcl5Tokenizer, RejectsWhatGl2DoesNotTake) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"label without terminator", "\x1b%1BLBabc"},
      {"PE without semicolon", "\x1b%1BPE\xbf\xbf"},
      {"unknown mnemonic", "\x1b%1BZZ1;"},
      {"PCL escape inside GL/2", "\x1b%1BPU1,1\x1b*p10X"},
      {"stray byte", "\x1b%1BPU1,1\x01"},
      {"PE number cut off", "\x1b%1BPE\x47;"},
      {"16-bit label ended by a lone terminator byte", std::string("\x1b%1BLM1LB\x7f\x03\x03LM0", 15)},
      {"16-bit label cut inside a character", std::string("\x1b%1BLM1LB\x7f", 10)},
      {"16-bit label cut inside its terminator", std::string("\x1b%1BLM1LB\x7f\x41\x00", 12)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParsePcl5(c.bytes).Ok()) << c.name;
}

// Scanning hands each token over as it is read and keeps none: the checks of
// long streams see exactly the tokens and errors a parse keeps, in the same
// order, also for escapes inside GL/2 (only a reset, a UEL or a language
// switch may stand there, judged by the sequence's first command).
TEST(Pcl5Tokenizer, ScanningSeesWhatParsingKeeps) {
  const std::string streams[] = {
      "\x1b" "E\x1b&u600D\x1b&l0u0Z\x1b*b3W\x01\x02\x1b\x1b)s4WAB\x01CHi\x0c",
      "\x1b%1BIN;SP1PU100,200LBHello\x03\x1b%0a1B\x1b%0A\x1b&l1X\x0c",
      "\x1b%1BPU1,1\x1b*p10X",
      "\x1b%1BPU1\x1b" "E\x1b*p10x20Y",
      "\x1b%1BPU1\x1b*p10x0A",
      "\x1b%-12345X@PJL ENTER LANGUAGE=PCL\r\n\x1b*c5E\x1b(s3WABC",
      "\x1b)s5W\x01",
  };
  for (const std::string& bytes : streams) {
    const pcl5test::Pcl5Parse parse = ParsePcl5(bytes);
    std::vector<std::string> seen;
    std::vector<size_t> offsets;
    const pcl5test::Pcl5Parse scan =
        pcl5test::ScanPcl5(std::vector<uint8_t>(bytes.begin(), bytes.end()), [&](const pcl5test::Pcl5Token& t) {
          seen.push_back(t.Text() + "|" + t.data);
          offsets.push_back(t.offset);
        });
    EXPECT_TRUE(scan.tokens.empty());
    EXPECT_EQ(scan.errors, parse.errors) << bytes;
    ASSERT_EQ(seen.size(), parse.tokens.size()) << bytes;
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i], parse.tokens[i].Text() + "|" + parse.tokens[i].data) << bytes << " token " << i;
      EXPECT_EQ(offsets[i], parse.tokens[i].offset);
    }
  }
  // The escapes inside GL/2 of the streams above, as judged.
  EXPECT_TRUE(ParsePcl5(streams[1]).Ok()) << ParsePcl5(streams[1]).ErrorText();
  EXPECT_FALSE(ParsePcl5(streams[2]).Ok());
  EXPECT_TRUE(ParsePcl5(streams[3]).Ok()) << ParsePcl5(streams[3]).ErrorText();
  EXPECT_FALSE(ParsePcl5(streams[4]).Ok());
}

// In 16-bit label mode characters are byte pairs and the label ends at the
// pair (0, terminator), a terminator changed with DT too; a pair holding
// the terminator byte elsewhere is a character. The mode ends with LM0 (or
// a reset).
TEST(Pcl5Tokenizer, ReadsSixteenBitLabels) {
  const std::string job(
      "\x1b%1BLM1DT\x04,1;LB\x7f\x03\x4e\x04\x00\x04" "DT\x03,1;LM0LBab\x03INLM1LB\x30\x41\x03\x00\x00\x03", 48);
  auto parse = ParsePcl5(job);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  std::vector<std::string> labels;
  for (const pcl5test::Pcl5Token& t : parse.tokens)
    if (t.IsGl2("LB")) labels.push_back(t.params);
  EXPECT_EQ(labels, (std::vector<std::string>{std::string("\x7f\x03\x4e\x04", 4), "ab", std::string("0A\x03\x00", 4)}));
}

TEST(Pcl5Tokenizer, ReadsPjlAroundTheJob) {
  std::string job =
      "\x1b%-12345X@PJL JOB NAME=\"x\"\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1b" "E\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";
  auto parse = ParsePcl5(job);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  ASSERT_EQ(parse.tokens.size(), 7u);
  EXPECT_EQ(parse.tokens[1].kind, Pcl5Kind::kPjl);
  EXPECT_EQ(parse.tokens[3].Text(), "E");
  EXPECT_EQ(parse.tokens[5].text, "@PJL EOJ");
}

// TrueType soft-font blocks are read as a printer reads them: segments up to
// the null segment fill the header's block, characters state their size.
TEST(Pcl5Tokenizer, ChecksTrueTypeSoftFontBlocks) {
  auto header = [](const std::string& segments) {
    std::string h(72, '\0');
    h[1] = 72, h[2] = 15, h[3] = 2;
    h += segments + std::string("\xFF\xFF\x00\x00\x00", 5);
    uint32_t sum = 0;
    for (size_t i = 64; i < h.size(); ++i) sum += static_cast<uint8_t>(h[i]);
    h += static_cast<char>((256 - sum % 256) % 256);
    return "\x1b)s" + std::to_string(h.size()) + "W" + h;
  };
  // An sfnt directory of no tables.
  const std::string gt = std::string("GT\x00\x0C\x00\x01\x00\x00", 8) + std::string(8, '\0');
  const std::string good = header(gt);
  ASSERT_TRUE(ParsePcl5(good).Ok()) << ParsePcl5(good).ErrorText();
  // Glyph 5 without data: size 4 (the size field and the glyph id).
  std::string character = std::string("\x0F\x00\x02\x0F\x00\x04\x00\x05\x00", 9);
  character += static_cast<char>(256 - 9);
  ASSERT_TRUE(ParsePcl5("\x1b(s10W" + character).Ok());

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"segment past the block", header(std::string("GT\x01\x00", 4) + gt.substr(4))},
      {"no GT segment", header("")},
      {"bad header checksum", good.substr(0, good.size() - 1) + static_cast<char>(good.back() + 1)},
      {"character size differs", "\x1b(s10W" + character.substr(0, 5) + "\x07" + character.substr(6)},
      {"character checksum", "\x1b(s10W" + character.substr(0, 9) + "\x01"},
      {"font block too large", "\x1b(s32768W" + std::string(32768, '\x04')},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParsePcl5(c.bytes).Ok()) << c.name;
}

}  // namespace

}  // namespace pcl5tokenizer_test
