// The test-side decoder on hand-written streams: header line, typed
// attributes, embedded and vendor data, and rejection of malformed input.
#include "tests/pdl/xltokenizer/xltokenizer.h"

#include <gtest/gtest.h>

namespace {

using xltest::Hex;
using xltest::XLCheck;
using xltest::XLTokenize;

// Operators are decoded in stream order, so each operations index below matches one line of the
// hex text. The stream has no data source or page, so it is a decoder sample and not a whole job.
TEST(XLTokenizer, DecodesHeaderOperatorsAttributesAndData) {
  std::string header = ") HP-PCL XL;2;0;Comment x\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  // Hex skips spaces, so the literal can be grouped by attribute. A value precedes its attribute
  // id: D1 58 02 58 02 F8 89 is a pair of uint16 numbers, both 0x0258 = 600 with the low byte
  // first, given to attribute 89.
  const auto body = Hex(
      "D1 58 02 58 02 F8 89 C0 00 F8 86 41 "              // BeginSession
      "C8 C1 02 00 41 42 F8 A8 C5 00 00 40 41 F8 A6 6F "  // SetFont "AB" 12.0
      "E3 FF FF 02 00 03 00 04 00 F8 42 A1 "              // RectanglePath
      "C1 03 00 F8 4D C0 01 F8 50 9D FB 02 05 FB "        // LineRelPath + data
      "C2 03 10 76 71 F8 91 C2 01 00 00 00 F8 92 46 AA "  // vendor op with 1 data byte
      "C8 C0 02 48 48 F8 81 47");                         // Comment with a ubyte count
  bytes.insert(bytes.end(), body.begin(), body.end());

  // kSyntax keeps CheckJob out, so a failure here comes from the decoding itself.
  const auto d = XLTokenize(bytes, xltest::XLCheck::kSyntax);
  ASSERT_TRUE(d.ok) << d.error << " at " << d.errorOffset;
  EXPECT_EQ(d.header, ") HP-PCL XL;2;0;Comment x");
  // Embedded blocks are attached to the operator before them and add no entry of their own. The
  // assertion must stop the test on a mismatch, because the lines below index up to 5.
  ASSERT_EQ(d.operations.size(), 6u);
  EXPECT_EQ(d.operations[0].Signature(), "41 89:D1 86:C0");
  EXPECT_EQ(d.operations[0].Find(0x89)->value.numbers, (std::vector<double>{600, 600}));
  EXPECT_EQ(d.operations[1].Find(0xA8)->value.Text(), "AB");
  // The bytes 00 00 40 41 form 0x41400000, the real32 pattern of exactly 12.0, so comparing for
  // equality is fine.
  EXPECT_EQ(d.operations[1].Find(0xA6)->value.numbers[0], 12.0);
  // FF FF under tag E3 is sign-extended from 16 bits to -1; read as unsigned it would be 65535.
  EXPECT_EQ(d.operations[2].Find(0x42)->value.numbers, (std::vector<double>{-1, 2, 3, 4}));
  // The block announces two bytes, so the second FB is payload and must not start another data
  // block.
  EXPECT_EQ(d.operations[3].data, (std::vector<uint8_t>{0x05, 0xFB}));
  // AA follows operator 46 without a data tag. It is taken as plain data because attribute 92
  // announces one byte; otherwise it would be decoded as the next operator.
  EXPECT_EQ(d.operations[4].data, (std::vector<uint8_t>{0xAA}));
  EXPECT_EQ(d.operations[5].Find(0x81)->value.Text(), "HH");
  EXPECT_EQ(d.operations[5].Find(0x99), nullptr);
}

// These fragments go straight to the decoder without a session around them. Several end early on
// purpose: C1 promises two bytes and gets one, and the array in C8 C1 05 00 promises five elements
// and gets two.
TEST(XLTokenizer, RejectsMalformedStreams) {
  const char* bad[] = {
      "C0 01 C0 02 F8 28 43",  // two values before one id
      "F8 28 43",              // id without value
      "C0 01 F8 28",           // attributes never used
      "C1 01",                 // truncated value
      "C8 C1 05 00 01 02",     // truncated array
      "FB 01 00",              // data before any operator
      "42 FA 08 00 00 00 01",  // truncated data
      "45",                    // undefined operator
      "C0 01 43",              // value straight into an operator
  };
  // With kJob the fragments would also be open to refusal for lacking a header and session, which
  // would hide whether the decoder caught the malformed bytes.
  for (const char* b : bad) EXPECT_FALSE(XLTokenize(Hex(b), xltest::XLCheck::kSyntax).ok) << b;
}

// A whole job around `page` (the operators between BeginPage and EndPage)
// and `between` (between OpenDataSource and the page).
std::vector<uint8_t> Job(const std::string& page, const std::string& between = "") {
  std::string header = ") HP-PCL XL;2;0;Comment\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  // Both fragments must consist of complete operators, since an attribute left pending would
  // attach to the next fixed operator. The spaces around them only aid reading, as Hex drops them.
  const auto body = Hex("D1 58 02 58 02 F8 89 C0 00 F8 86 41 C0 00 F8 88 C0 01 F8 82 48 " + between +
                        " C0 00 F8 28 C0 02 F8 25 43 " + page + " 44 49 42");
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Gray 8-bit image 5 x 2 (rows of 5 bytes, padded to 8), destination 5 x 2.
const char kGrayImage5x2[] = "C0 01 F8 03 6A C0 00 F8 64 C0 02 F8 62 C1 05 00 F8 6C C1 02 00 F8 6B D1 05 00 02 00 F8 67 B0 ";
// ReadImage rows 0-1, then the given compression.
std::string ReadImage(const char* mode) { return std::string("C1 00 00 F8 6D C1 02 00 F8 63 C0 ") + mode + " F8 65 B1 "; }

TEST(XLTokenizerJob, AcceptsWellFormedJobs) {
  // The page text comes first here although `between` precedes it in the stream. A case that tests
  // something outside the page therefore passes an empty page.
  struct Case {
    const char* name;
    std::string page;
    std::string between;
  };
  // Rows are padded to 4 bytes, so the 5-byte gray rows count as 8 and two rows need 16. In
  // PackBits, F9 repeats the next byte 257 - 249 = 8 times, so F9 00 F9 07 fills both rows. In the
  // delta rows, 02 00 and 04 00 are the byte counts of each row; command 43 replaces (2 + 1) = 3
  // bytes from offset 3, which stays within 8.
  const Case cases[] = {
      {"an empty page", "", ""},
      {"a dither matrix of 3 x 2, rows padded to 4",
       "D1 03 00 02 00 F8 32 C0 02 F8 33 C0 00 F8 22 6D FB 08 01 02 03 00 04 05 06 00", ""},
      {"an uncompressed gray image",
       std::string(kGrayImage5x2) + ReadImage("00") + "FB 10 01 02 03 04 05 00 00 00 06 07 08 09 0A 00 00 00 B2", ""},
      {"a PackBits gray image", std::string(kGrayImage5x2) + ReadImage("01") + "FB 04 F9 00 F9 07 B2", ""},
      {"an RGB image of 2 x 1 (6 bytes padded to 8)",
       "C0 02 F8 03 6A C0 00 F8 64 C0 02 F8 62 C1 02 00 F8 6C C1 01 00 F8 6B D1 02 00 01 00 F8 67 B0 "
       "C1 00 00 F8 6D C1 01 00 F8 63 C0 00 F8 65 B1 FB 08 01 02 03 04 05 06 00 00 B2",
       ""},
      {"a delta-row image",
       std::string(kGrayImage5x2) + ReadImage("03") + "FB 0A 02 00 01 AA 04 00 43 BB CC DD B2", ""},
      {"a line path of two sint16 points", "C1 02 00 F8 4D C0 03 F8 50 9D FB 08 01 00 02 00 03 00 04 00", ""},
      {"pass-through inside the page", "BF FA 02 00 00 00 61 62", ""},
      {"a comment and a vendor operator outside the page", "", "C8 C1 01 00 48 F8 81 47 C2 08 20 76 71 F8 91 46"},
      {"a font header outside the page (a bitmap font of 224 characters, then the null segment)", "",
       "C8 C1 01 00 46 F8 A8 C0 00 F8 A9 4F C1 0E 00 F8 A7 50 FB 0E 00 00 02 75 FE 00 00 E0 FF FF 00 00 00 00 51"},
      {"a TrueType and a bitmap character", "",
       "C8 C1 01 00 46 F8 A8 52 C1 41 00 F8 A2 C2 0C 00 00 00 F8 A3 53 FB 0C "
       "01 01 00 0A 00 00 00 00 00 01 AA BB "
       "C1 42 00 F8 A2 C2 0C 00 00 00 F8 A3 53 FB 0C 00 00 00 00 00 00 00 08 00 02 FF 81 54"},
  };
  for (const Case& c : cases) {
    // No check is passed, so the default kJob applies and the order, type and data rules are all
    // tested.
    const auto d = XLTokenize(Job(c.page, c.between));
    EXPECT_TRUE(d.ok) << c.name << ": " << d.error << " at " << d.errorOffset;
  }
}

TEST(XLTokenizerJob, RefusesWhatAnInterpreterRefuses) {
  struct Case {
    const char* name;
    std::string page;
    std::string between;
  };
  // Many cases are near copies of accepted jobs. FA repeats 257 - 250 = 7 times, leaving 15 of 16
  // bytes, and 05 asks for six literal bytes where one is left. Delta command 47 writes 3 bytes
  // from offset 7, past the 8-byte row. Two one-byte blocks add up to the pair a single point
  // needs, and since the decoder joins their bytes, only dataBlocks tells them from one block.
  const Case cases[] = {
      // Data blocks against their announcements.
      {"a dither matrix of 3 x 2 sent unpadded", "D1 03 00 02 00 F8 32 C0 02 F8 33 C0 00 F8 22 6D FB 06 01 02 03 04 05 06",
       ""},
      {"an uncompressed image block with unpadded rows",
       std::string(kGrayImage5x2) + ReadImage("00") + "FB 0A 01 02 03 04 05 06 07 08 09 0A B2", ""},
      {"a PackBits block one byte short", std::string(kGrayImage5x2) + ReadImage("01") + "FB 04 F9 00 FA 07 B2", ""},
      {"a PackBits packet past the block", std::string(kGrayImage5x2) + ReadImage("01") + "FB 04 F9 00 05 07 B2", ""},
      {"a delta-row command past the row",
       std::string(kGrayImage5x2) + ReadImage("03") + "FB 0A 02 00 01 AA 04 00 47 BB CC DD B2", ""},
      {"rows past the image's height",
       std::string(kGrayImage5x2) + "C1 01 00 F8 6D C1 02 00 F8 63 C0 00 F8 65 B1 FB 10 " +
           "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 B2",
       ""},
      {"a read without its data", std::string(kGrayImage5x2) + ReadImage("00") + "B2", ""},
      {"a line path with fewer bytes than points", "C1 02 00 F8 4D C0 03 F8 50 9D FB 04 01 00 02 00", ""},
      {"data after an operator that reads none", "C0 00 F8 54 7F FB 01 00", ""},
      {"two data blocks for one read", "C1 01 00 F8 4D C0 00 F8 50 9D FB 01 01 FB 01 02", ""},
      // Font records against their own sizes.
      {"a TrueType character whose size field disagrees", "",
       "C8 C1 01 00 46 F8 A8 52 C1 41 00 F8 A2 C2 0C 00 00 00 F8 A3 53 FB 0C "
       "01 01 00 09 00 00 00 00 00 01 AA BB 54"},
      {"a bitmap character with fewer rows than its box", "",
       "C8 C1 01 00 46 F8 A8 52 C1 41 00 F8 A2 C2 0B 00 00 00 F8 A3 53 FB 0B "
       "00 00 00 00 00 00 00 08 00 02 FF 54"},
      {"a character of unknown format", "",
       "C8 C1 01 00 46 F8 A8 52 C1 41 00 F8 A2 C2 02 00 00 00 F8 A3 53 FB 02 07 00 54"},
      {"a font header without its null segment", "",
       "C8 C1 01 00 46 F8 A8 C0 00 F8 A9 4F C1 08 00 F8 A7 50 FB 08 00 00 02 75 FE 00 00 E0 51"},
      {"a font segment past the header", "",
       "C8 C1 01 00 46 F8 A8 C0 00 F8 A9 4F C1 0E 00 F8 A7 50 FB 0E 00 00 02 75 FE 00 00 E0 "
       "42 52 00 00 00 09 51"},
      {"a GT table past its segment", "",
       "C8 C1 01 00 46 F8 A8 C0 00 F8 A9 4F C1 08 00 F8 A7 50 FB 08 00 00 02 75 01 00 00 E0 "
       "C1 2E 00 F8 A7 50 FB 2E 47 54 00 00 00 1C 00 01 00 00 00 01 00 10 00 00 00 00 "
       "68 65 61 64 00 00 00 00 00 00 00 1C 00 00 00 04 FF FF 00 00 00 00 51"},
      // Order.
      {"pass-through before the page", "", "BF FA 02 00 00 00 61 62"},
      {"a drawing operator outside the page", "", "C0 00 F8 54 7F"},
      {"another operator inside an image", std::string(kGrayImage5x2) + "C0 00 F8 54 7F B2", ""},
      {"a page inside a page", "C0 00 F8 28 C0 02 F8 25 43", ""},
      {"an image left open at the page end", kGrayImage5x2, ""},
      // Forms the format does not allow for the attribute.
      {"a sint32 point", "D4 01 00 00 00 02 00 00 00 F8 4C 6B", ""},
      {"a real32 point", "D5 00 00 80 3F 00 00 80 3F F8 4C 6B", ""},
      {"a real32 box", "E5 00 00 80 3F 00 00 80 3F 00 00 00 40 00 00 00 40 F8 42 A0", ""},
      {"a sint32 box", "E4 01 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00 F8 42 A1", ""},
      {"a real32 pen width", "C5 00 00 80 3F F8 4B 7A", ""},
      {"a real32 miter limit", "C5 00 00 80 3F F8 49 73", ""},
      {"a real32 page angle", "C5 00 00 B4 42 F8 29 76", ""},
      {"the colorimetric colour space", "C0 05 F8 11 6A", ""},
      {"vendor attribute 9", "", "C2 0A 30 76 71 F8 91 C1 01 00 F8 9B 46"},
  };
  for (const Case& c : cases) {
    const auto d = XLTokenize(Job(c.page, c.between));
    // Only the refusal is checked, not the error text, so a new case needs a look at d.error to
    // confirm that it fails for the reason it names.
    EXPECT_FALSE(d.ok) << c.name;
  }
  // A stream without its header, and a session left open.
  EXPECT_FALSE(XLTokenize(Hex("D1 58 02 58 02 F8 89 C0 00 F8 86 41 42")).ok);
  std::vector<uint8_t> open = Job("");
  // The last byte is the 42 that closes the session. What remains still ends on a complete
  // operator, so the refusal has to come from the job check and not from the decoder.
  open.pop_back();
  EXPECT_FALSE(XLTokenize(open).ok);
}

}  // namespace
