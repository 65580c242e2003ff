// The PostScript writer's output, byte for byte: number formats, procedure
// calls, the three data encodings and the buffer's flushing. The expected
// texts are spelled out from the formats, not taken from the writer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pdl/postscript/pswriter.h"

namespace pswriter_test {

namespace {

// Each test drives a GPSWriter and compares its text with a literal or with text built by a
// second, plain encoding in the test. Output sits in two places: bytes already flushed are
// collected by the sink, along with the size of each flush, and the rest is still in the writer's
// buffer. The fixture joins the two, in that order, for its own writer and sink, which are new for
// each test. Tests that need a fresh line position, another mode or a chosen fill level build
// local writers and read the buffer directly or flush at the end. The last test has no sink, to
// show what is kept when flushing is impossible.
class RecordingSink : public GPSWriterSink {
 public:
  int32_t GetValue() const override { return 0; }
  void Flush(const uint8_t* buffer, uint32_t length) override {
    flushes.push_back(length);
    bytes.append(reinterpret_cast<const char*>(buffer), length);
  }
  std::vector<uint32_t> flushes;
  std::string bytes;
};

class WriterTest : public ::testing::Test {
 protected:
  // Everything written so far, flushed or not.
  std::string Out() {
    // Flushed bytes are older, so they come first. The explicit length keeps NUL bytes, which
    // TokenZeroIsOneNulByte depends on.
    return sink_.bytes + std::string(reinterpret_cast<const char*>(writer_.Buffer()), writer_.Used());
  }
  // Returns the fixture writer's whole output, not just what this call added, so a second use in
  // one test would also see the earlier text.
  std::string Written(const std::function<void(GPSWriter&)>& write) {
    write(writer_);
    return Out();
  }
  // Must stay declared before writer_, which is given its address: members are built in this order
  // and destroyed in reverse.
  RecordingSink sink_;
  GPSWriter writer_{&sink_};
};

// One input with the text expected from each form. The two texts differ only in the blank that
// WriteReal puts in the sign's place.
struct RealCase {
  float value;
  const char* real;
  const char* compact;
};

// WriteReal: sign character (blank for positive and both zeros), whole part,
// four truncated decimals when the fraction is not 0, blank. WriteRealCompact:
// "-" only for negatives, whole part only when not 0, ".dddd" only when the
// fraction is not 0, "0" when both are 0.
const RealCase kReals[] = {
    {1.5f, " 1.5000 ", "1.5000 "},
    {-0.25f, "-.2500 ", "-.2500 "},
    {0.0f, " 0 ", "0 "},
    {-0.0f, " 0 ", "0 "},
    {0.00005f, " 0 ", "0 "},
    {2.0f, " 2 ", "2 "},
    {-12.5f, "-12.5000 ", "-12.5000 "},
    {3.0625f, " 3.0625 ", "3.0625 "},
    {0.05f, " .0500 ", ".0500 "},
    {0.005f, " .0050 ", ".0050 "},
    {0.0005f, " .0005 ", ".0005 "},
    {842.0f, " 842 ", "842 "},
    // 72/600 is held as 0.11999...: still four whole decimals.
    {72.0f / 600.0f, " .1200 ", ".1200 "},
    {-72.0f / 600.0f, "-.1200 ", "-.1200 "},
    {8.33333f, " 8.3333 ", "8.3333 "},
    // The largest float below 2^31: every digit of the whole part.
    {2147483520.0f, " 2147483520 ", "2147483520 "},
    {-10.0f, "-10 ", "-10 "},
};

TEST_F(WriterTest, RealsInBothForms) {
  for (const RealCase& c : kReals) {
    // Both writers can share this sink because the texts are too short to flush; each result is
    // read from its own writer's buffer.
    RecordingSink a;
    GPSWriter real(&a);
    EXPECT_EQ(real.WriteReal(c.value), kPSDone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(real.Buffer()), real.Used()), c.real) << c.value;
    GPSWriter compact(&a);
    EXPECT_EQ(compact.WriteRealCompact(c.value), kPSDone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(compact.Buffer()), compact.Used()), c.compact) << c.value;
  }
}

// The failure is reported twice over: by the return code and by a comment left in the output in
// place of the number. Both a NaN and a value far beyond 32 bits take this path.
TEST_F(WriterTest, RealWithoutTextWritesTheErrorComment) {
  EXPECT_EQ(writer_.WriteReal(std::numeric_limits<float>::quiet_NaN()), kPSBadNumber);
  EXPECT_EQ(writer_.WriteReal(1e20f), kPSBadNumber);
  const std::string comment = "\r\n%% KORAX error in converting GReal to asc\r\n";
  EXPECT_EQ(Out(), comment + comment);
}

TEST_F(WriterTest, CompactRealsPastSixteenBitsAreWrittenInFull) {
  EXPECT_EQ(Written([](GPSWriter& w) {
              // 40000 is above 32767, so a whole part held in a signed 16-bit integer would come
              // out wrong.
              w.WriteRealCompact(40000.0f);
              w.WriteRealCompact(-40000.5f);
              w.WriteRealCompact(-0.0f);
            }),
            "40000 -40000.5000 0 ");
  // A value without text is not written as a wrong number.
  EXPECT_EQ(writer_.WriteRealCompact(std::numeric_limits<float>::quiet_NaN()), kPSBadNumber);
}

TEST_F(WriterTest, Integers) {
  EXPECT_EQ(Written([](GPSWriter& w) {
              // The casts choose the signed or unsigned 16-bit form; 65535 only fits the unsigned
              // one.
              w.WriteInteger(static_cast<int16_t>(-5));
              w.WriteInteger(static_cast<uint16_t>(65535));
              w.WriteNumber(-70000);
              w.WriteNumber(0);
              const int16_t dashes[] = {30, -10, 5};
              // Each element is followed by a blank but the closing bracket is not, which is why
              // the expected text runs on as "[30 -10 5 ][]-32768".
              w.WriteNumberArray(dashes, 3);
              w.WriteNumberArray(nullptr, 0);
              w.WriteInteger(static_cast<int16_t>(-32768));
              w.WriteInteger(static_cast<uint16_t>(0));
              // The magnitude of INT32_MIN does not fit in an int32_t, so negating the value
              // before taking its digits would overflow.
              w.WriteNumber(INT32_MIN);
              w.WriteNumber(INT32_MAX);
            }),
            "-5 65535 -70000 0 [30 -10 5 ][]-32768 0 -2147483648 2147483647 ");
}

// An operand ends with a blank and a call with CR LF. A zero token passed to Operand or
// OperandReal adds nothing, so the four numbers 1 2 3 4 are followed directly by B. Reals use the
// compact form: 0.5 gives ".5000 ".
TEST_F(WriterTest, ProcedureCalls) {
  EXPECT_EQ(Written([](GPSWriter& w) {
              w.Call(PSToken("AE"));
              w.Call(PSToken("R3"));
              w.Call(PSToken("XYS"));
              w.Operand(PSToken("c"));
              w.Operand(0);
              w.Operand(3, PSToken("c"));
              w.Call(PSToken("M"));
              w.Operand(static_cast<int16_t>(10), static_cast<int16_t>(-20), PSToken("Q"));
              w.Operand(static_cast<int16_t>(1), static_cast<int16_t>(2), static_cast<int16_t>(3),
                        static_cast<int16_t>(4), 0);
              w.Call(PSToken("B"));
              w.OperandReal(0.5f, 0);
              w.OperandReal(2.0f, -0.25f, 0);
              w.Call(PSToken("AC"));
            }),
            "AE\r\nR3\r\nXYS\r\nc 3 c M\r\n10 -20 Q 1 2 3 4 B\r\n.5000 2 -.2500 AC\r\n");
  // The first character is in the low byte: 'A' is 0x41 and 'E' is 0x45, giving 0x4541.
  EXPECT_EQ(PSToken("AE"), 0x4541u);
}

// Unlike Operand, Call does not skip a zero token. The expected string needs its length of 3, or
// it would end at the NUL.
TEST_F(WriterTest, TokenZeroIsOneNulByte) {
  writer_.Call(0);
  EXPECT_EQ(Out(), std::string("\0\r\n", 3));
}

TEST_F(WriterTest, HexStringsAndRuns) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x1F};
  EXPECT_EQ(Written([&](GPSWriter& w) { w.WriteHexString(bytes, 3); }), "<00AB1F>");
  RecordingSink sink;
  GPSWriter run(&sink);
  const std::vector<uint8_t> ones(41, 0x11);
  run.WriteHexRun(ones.data(), 20);
  // The first call leaves 20 bytes on the line, so the second breaks it after 19 more; its last 2
  // bytes are the "1111" on the next line.
  run.WriteHexRun(ones.data() + 20, 21);
  // 39 bytes (78 digits) to a line; the line runs on across calls.
  const std::string line(78, '1');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.Buffer()), run.Used()), line + "\r\n1111");
}

TEST_F(WriterTest, Ascii85) {
  struct Case {
    std::vector<uint8_t> in;
    const char* out;
  };
  // A last group of n bytes, n below 4, gives n + 1 characters. For 0x41 the group is padded to
  // 0x41000000, or 1090519040: divided by 85^4 it gives 20, character '5' (33 + 20), and the
  // remainder divided by 85^3 gives 75, character 'l'.
  const Case cases[] = {
      {{0, 0, 0, 0}, "z"},
      {{0x41}, "5l"},
      {{'M', 'a', 'n', ' '}, "9jqo^"},
      {{'M', 'a', 'n', ' ', 0, 0, 0, 0, 'M', 'a'}, "9jqo^z9jn"},
      // A short last group of zeros is not z.
      {{0, 0}, "!!!"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    GPSWriter w(&sink);
    // The last argument ends the data, so a short group is written now instead of waiting for more
    // bytes. The result is the number of input bytes taken.
    EXPECT_EQ(w.WriteAscii85(c.in.data(), static_cast<uint32_t>(c.in.size()), true),
              static_cast<int32_t>(c.in.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Buffer()), w.Used()), c.out);
  }
}

TEST_F(WriterTest, Ascii85GroupsSpanCallsAndLinesEndAt65) {
  const uint8_t man[] = {'M', 'a', 'n', ' '};
  // Two bytes are not a whole group, and false says more will follow, so they are held until the
  // next call completes the group.
  writer_.WriteAscii85(man, 2, false);
  writer_.WriteAscii85(man + 2, 2, false);
  EXPECT_EQ(Out(), "9jqo^");
  // Thirteen groups of five make a line of 65 characters.
  for (int i = 0; i < 12; ++i) writer_.WriteAscii85(man, 4, false);
  std::string line;
  for (int i = 0; i < 13; ++i) line += "9jqo^";
  // The line end is written as soon as the 65th character is out, not when the next group starts.
  EXPECT_EQ(Out(), line + "\r\n");
}

TEST_F(WriterTest, DataBlocksByMode) {
  const uint8_t man[] = {'M', 'a', 'n', ' ', 0x41};
  const uint8_t hex[] = {0xAB, 0x01};
  // With the second flag true the hexadecimal data gets its angle brackets; with false only the
  // line ends surround it.
  EXPECT_EQ(Written([&](GPSWriter& w) {
              w.BeginData(false, true);
              w.WriteData(hex, 2);
              w.EndData(false, true);
              w.BeginData(false, false);
              w.WriteData(hex, 1);
              w.EndData(false, false);
            }),
            "\r\n<AB01>\r\n\r\nAB\r\n");
  RecordingSink sink;
  GPSWriter a85(&sink);
  a85.SetBase85Mode(true);
  a85.BeginData(false, true);
  EXPECT_TRUE(a85.InDataBlock());
  a85.WriteData(man, 5);
  a85.EndData(true, true);
  EXPECT_FALSE(a85.InDataBlock());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a85.Buffer()), a85.Used()), "\r\n<~9jqo^5l~>\r\n");
  GPSWriter binary(&sink);
  binary.SetBinaryMode(true);
  const uint8_t data[] = {0x04, 0x41, 0x1B};
  binary.BeginData(true, true);
  binary.WriteData(data, 3);
  binary.EndData(true, true);
  binary.BeginData(false, true);
  binary.EndData(false, true);
  // 0x04 becomes 01 44 and 0x1B becomes 01 5B, while 0x41 passes as it is. Binary blocks get none
  // of the text delimiters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(binary.Buffer()), binary.Used()),
            std::string("\x01\x44\x41\x01\x5B\x80\r\n\r\n", 10));
}

TEST_F(WriterTest, ProtectedBytes) {
  std::vector<uint8_t> all(256);
  // Every byte value is tried, so a value quoted needlessly shows up as well as one missed.
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  writer_.AppendProtected(all.data(), 256);
  std::string expected;
  for (int i = 0; i < 256; ++i) {
    switch (i) {
      // The prefix 0x01 is itself in the set and becomes 01 41, so a reader never takes a data
      // byte for a prefix.
      case 0x01: case 0x03: case 0x04: case 0x05: case 0x11: case 0x13: case 0x14: case 0x1B: case 0x1C:
        expected += '\x01';
        expected += static_cast<char>(i ^ 0x40);
        break;
      default:
        expected += static_cast<char>(i);
    }
  }
  EXPECT_EQ(Out(), expected);
  // Pass-through data is protected only in binary mode.
  RecordingSink sink;
  GPSWriter plain(&sink);
  const uint8_t eot = 0x04;
  plain.AppendData(&eot, 1);
  plain.SetBinaryMode(true);
  plain.AppendData(&eot, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.Buffer()), plain.Used()), "\x04\x01\x44");
}

TEST_F(WriterTest, TextThatFillsTheBufferIsNotFlushed) {
  const std::string head(100, 'a');
  writer_.Append(head);
  // 100 and kCapacity - 100 bytes fill the buffer exactly; the flush waits for the next byte, "c".
  writer_.Append(std::string(GPSWriter::kCapacity - 100, 'b'));
  EXPECT_TRUE(sink_.flushes.empty());
  writer_.Append("c");
  // An ASSERT, because the next line indexes the first element.
  ASSERT_EQ(sink_.flushes.size(), 1u);
  EXPECT_EQ(sink_.flushes[0], GPSWriter::kCapacity);
  EXPECT_EQ(writer_.Used(), 1u);
  // One byte more than the free space flushes first.
  writer_.Append(std::string(GPSWriter::kCapacity - 1, 'd'));
  writer_.Append("ee");
  ASSERT_EQ(sink_.flushes.size(), 2u);
  EXPECT_EQ(writer_.Used(), 2u);
  EXPECT_EQ(Out(), head + std::string(GPSWriter::kCapacity - 100, 'b') + "c" +
                       std::string(GPSWriter::kCapacity - 1, 'd') + "ee");
}

TEST_F(WriterTest, BlocksGoOutInFullBuffers) {
  const std::vector<uint8_t> big(3 * GPSWriter::kCapacity + 5, 'x');
  writer_.Append("y");
  // A block is split wherever the buffer ends. With the "y" there are 3 * kCapacity + 6 bytes:
  // three full flushes and 6 left over.
  writer_.AppendBlock(big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(sink_.flushes, (std::vector<uint32_t>{GPSWriter::kCapacity, GPSWriter::kCapacity, GPSWriter::kCapacity}));
  EXPECT_EQ(writer_.Used(), 6u);
  writer_.Flush();
  EXPECT_EQ(sink_.bytes.size(), big.size() + 1);
  EXPECT_EQ(writer_.Used(), 0u);
}

// Encoded data across the end of the buffer: nothing lost, nothing split.
TEST_F(WriterTest, EncodingsAcrossFlushes) {
  std::vector<uint8_t> data(3000);
  // 37 is odd, so each run of 256 bytes holds all byte values, including those that need quoting.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);
  std::string hex;
  std::string quoted;
  for (uint8_t byte : data) {
    hex += "0123456789ABCDEF"[byte >> 4];
    hex += "0123456789ABCDEF"[byte & 15];
    if (byte == 0x01 || byte == 0x03 || byte == 0x04 || byte == 0x05 || byte == 0x11 || byte == 0x13 ||
        byte == 0x14 || byte == 0x1B || byte == 0x1C) {
      quoted += '\x01';
      quoted += static_cast<char>(byte ^ 0x40);
    } else {
      quoted += static_cast<char>(byte);
    }
  }
  // These fills start the data at the front of the buffer or with 1 to 3 bytes free, so that
  // two-byte units meet its end at both odd and even positions.
  for (uint32_t fill : {0u, 1u, GPSWriter::kCapacity - 1, GPSWriter::kCapacity - 2, GPSWriter::kCapacity - 3}) {
    RecordingSink sink;
    GPSWriter w(&sink);
    const std::string head(fill, ' ');
    w.Append(head);
    for (int round = 0; round < 4; ++round) w.WriteData(data.data(), static_cast<uint32_t>(data.size()));
    // The mode is switched in mid-line: 24000 digits make 307 full lines and 54 digits, and the
    // binary bytes follow those directly.
    w.SetBinaryMode(true);
    for (int round = 0; round < 4; ++round) w.WriteData(data.data(), static_cast<uint32_t>(data.size()));
    w.Flush();
    // Hexadecimal data in lines of 78 digits, the line going on across
    // calls; binary data as they are.
    const std::string digits = hex + hex + hex + hex;
    std::string lined;
    for (size_t at = 0; at < digits.size(); at += 78) {
      lined += digits.substr(at, 78);
      // Only a full line gets a line end; the last, shorter one stays open.
      if (at + 78 <= digits.size()) lined += "\r\n";
    }
    EXPECT_EQ(sink.bytes, head + lined + quoted + quoted + quoted + quoted) << fill;
    for (uint32_t size : sink.flushes) EXPECT_LE(size, GPSWriter::kCapacity);
  }
}

TEST(WriterWithoutSink, RefusesWhatDoesNotFit) {
  GPSWriter writer(nullptr);
  EXPECT_EQ(writer.Append("abc"), kPSDone);
  EXPECT_EQ(writer.Flush(), kPSNoSink);
  // Append takes all or nothing: the text does not fit beside "abc" and cannot be flushed, so the
  // 3 bytes stay as they were.
  EXPECT_EQ(writer.Append(std::string(GPSWriter::kCapacity, 'x')), kPSNoSink);
  EXPECT_EQ(writer.Used(), 3u);
  const std::vector<uint8_t> big(GPSWriter::kCapacity, 'y');
  // AppendBlock, by contrast, fills the free space before it fails, so part of the block is
  // already in the buffer when the error is returned.
  EXPECT_EQ(writer.AppendBlock(big.data(), static_cast<uint32_t>(big.size())), kPSNoSink);
  EXPECT_EQ(writer.Used(), GPSWriter::kCapacity);
}

}  // namespace

}  // namespace pswriter_test
