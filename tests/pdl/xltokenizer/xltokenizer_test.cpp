// The test-side decoder on hand-written streams: header line, typed
// attributes, embedded and vendor data, and rejection of malformed input.
#include "tests/pdl/xltokenizer/xltokenizer.h"

#include <gtest/gtest.h>

namespace {

using xltest::Hex;
using xltest::XLTokenize;

TEST(XLTokenizer, DecodesHeaderOperatorsAttributesAndData) {
  std::string header = ") HP-PCL XL;2;0;Comment x\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  const auto body = Hex(
      "D1 58 02 58 02 F8 89 C0 00 F8 86 41 "              // BeginSession
      "C8 C1 02 00 41 42 F8 A8 C5 00 00 40 41 F8 A6 6F "  // SetFont "AB" 12.0
      "E3 FF FF 02 00 03 00 04 00 F8 42 A1 "              // RectanglePath
      "C1 03 00 F8 4D C0 01 F8 50 9D FB 02 05 FB "        // LineRelPath + data
      "C2 03 10 76 71 F8 91 C2 01 00 00 00 F8 92 46 AA "  // vendor op with 1 data byte
      "C8 C0 02 48 48 F8 81 47");                         // Comment with a ubyte count
  bytes.insert(bytes.end(), body.begin(), body.end());

  const auto d = XLTokenize(bytes);
  ASSERT_TRUE(d.ok) << d.error << " at " << d.errorOffset;
  EXPECT_EQ(d.header, ") HP-PCL XL;2;0;Comment x");
  ASSERT_EQ(d.operations.size(), 6u);
  EXPECT_EQ(d.operations[0].Signature(), "41 89:D1 86:C0");
  EXPECT_EQ(d.operations[0].Find(0x89)->value.numbers, (std::vector<double>{600, 600}));
  EXPECT_EQ(d.operations[1].Find(0xA8)->value.Text(), "AB");
  EXPECT_EQ(d.operations[1].Find(0xA6)->value.numbers[0], 12.0);
  EXPECT_EQ(d.operations[2].Find(0x42)->value.numbers, (std::vector<double>{-1, 2, 3, 4}));
  EXPECT_EQ(d.operations[3].data, (std::vector<uint8_t>{0x05, 0xFB}));
  EXPECT_EQ(d.operations[4].data, (std::vector<uint8_t>{0xAA}));
  EXPECT_EQ(d.operations[5].Find(0x81)->value.Text(), "HH");
  EXPECT_EQ(d.operations[5].Find(0x99), nullptr);
}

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
  for (const char* b : bad) EXPECT_FALSE(XLTokenize(Hex(b)).ok) << b;
}

}  // namespace
