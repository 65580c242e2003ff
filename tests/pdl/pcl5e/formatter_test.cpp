// The command template formatter and the output stream of the PCL 5e
// generator: template expansions against bytes written from the template
// language (escapes, expressions, the five number formats, conditionals),
// the bounds of its value stack, and the stream's buffering and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdl/pcl5e/commandformatter.h"
#include "pdl/pcl5e/pcl5estream.h"

namespace formatter_test {

namespace {

class Collect : public Pcl5eStreamSink {
 public:
  void Flush(Pcl5eStream* stream, uint32_t, const uint8_t* data, uint32_t length) override {
    bytes.append(reinterpret_cast<const char*>(data), length);
    ++flushes;
    sizes.push_back(length);
    Pcl5eRewindStream(stream);
  }
  std::string bytes;
  int flushes = 0;
  std::vector<uint32_t> sizes;
};

struct Expansion {
  const char* text;
  std::vector<int32_t> slots;  // A, B, ...
  std::string expected;
};

std::string Expand(const char* text, const std::vector<int32_t>& slots, uint16_t* error = nullptr) {
  Collect sink;
  Pcl5eStream* stream = Pcl5eCreateStream(8192, &sink, 0);
  GCommandFormatter f;
  f.SetStream(stream);
  for (size_t i = 0; i < slots.size(); ++i) f.SetSlot(static_cast<int32_t>(i), slots[i]);
  f.SetTemplate(text);
  const int32_t count = f.Emit();
  Pcl5eFlushStream(stream);
  Pcl5eDestroyStream(stream);
  EXPECT_EQ(static_cast<size_t>(count), sink.bytes.size()) << text;
  EXPECT_EQ(f.GetTemplate(), text);
  const uint16_t code = f.TakeError();
  if (error != nullptr) *error = code;
  return sink.bytes;
}

TEST(CommandFormatter, ExpandsTemplatesToTheirBytes) {
  using S = std::string;
  const Expansion cases[] = {
      {"", {}, ""},
      {"#1B&l%fA%A0X#0C", {2}, "\x1b&l2X\x0c"},
      {"#1b#1B#zz", {}, S("\x1b\x1b\0", 3)},
      {"#1B%%0A", {}, "\x1b%0A"},
      {"#1B&n%fD1+%A0W%0", {0, 0, 0, 4}, S("\x1b&n5W\0", 6)},
      // Quotient rounded up, then truncated.
      {"%fA720*C+1-C/%A0", {100, 0, 600}, "120"},
      {"%fA720*C+1-C/%A0", {101, 0, 600}, "122"},
      {"%fA25*B/%F2", {1, 3}, "8.33"},
      // Fixed point: cut, not rounded; digit 0 ends at the point; above 4
      // all four decimals; a value between -1 and 0 keeps its sign.
      {"%fA10/%F2", {15}, "1.50"},
      {"%fA10/%F1", {-15}, "-1.5"},
      {"%f0.05%F7", {}, "0.0500"},
      {"%f3%F0", {}, "3."},
      {"%fA10/%F2", {-5}, "-0.50"},
      {"%fA3/%F4", {2}, "0.6666"},
      // Decimal with a minimum width; 9 prints nothing.
      {"%fA%A3", {5}, "005"},
      {"%fA%A1", {1234}, "1234"},
      {"%fA%A0", {-42}, "-42"},
      {"%fA%A4", {-5}, "-005"},
      {"%fB%A2%fA%A7|", {-12, 3}, "03-000012|"},
      {"%fA%A0", {0}, "0"},
      {"%fA%A0", {-2147483647 - 1}, "-2147483648"},
      {"%fA1000000*%A0", {2147483647}, "2147483647000000"},
      // Held to the 64-bit range on both sides.
      {"%fA1000000000*1000000000*%A0", {2147483647}, "9223372036854775807"},
      {"%fA1000000000*1000000000*%A0", {-2147483647}, "-9223372036854775807"},
      {"x%fA%A9y", {7}, "xy"},
      // Polyline-encoded numbers (base 64, sign in bit 0).
      {"%fA%G0", {0}, "\xbf"},
      {"%fA%G0", {-1}, "\xc2"},
      {"%fA%G0", {12}, "\xd7"},
      {"%fA%G0", {100}, "\x47\xc2"},
      {"%fA%G1", {3}, "\xcb"},
      // Binary fields: big-endian I, little-endian H, 0 means 4 bytes.
      {"%fC%I2", {0, 0, 300}, "\x01\x2c"},
      {"%fE%H1", {0, 0, 0, 0, 300}, "\x2c"},
      {"%fA%H2", {300}, "\x2c\x01"},
      {"%fA%I0", {0x01020304}, "\x01\x02\x03\x04"},
      {"%fA%I3", {0x010203}, "\x01\x02\x03"},
      // Operators: comparisons, not, truncation, literals split by spaces.
      {"%fA B<%A0%fA B>%A0%fA A=%A0%fA!%A0%fB!%A0", {0, 2}, "10110"},
      {"%f12000 25 2/A+25/i25*/%F2", {1000}, "12.00"},
      {"%f7 2/i%A0", {}, "3"},
      // Conditionals with else, nested, and without else.
      {"%iA%sX%eY%EZ", {1}, "XZ"},
      {"%iA%sX%eY%EZ", {0}, "YZ"},
      {"%iA%s%iB%sP%eQ%E%eR%E.", {1, 0}, "Q."},
      {"%iA%s%iB%sP%eQ%E%eR%E.", {0, 1}, "R."},
      {"%iA%sX%EZ", {0}, ""},
      {"%iA%A0:%e-%E", {3}, "3:"},
      // One slot or literal printed as it is.
      {"%A%A0,%12%A3", {7}, "7,012"},
      // A quotient by zero is 0.
      {"%fA0/%A0", {5}, "0"},
  };
  for (const Expansion& c : cases) EXPECT_EQ(Expand(c.text, c.slots), c.expected) << c.text;
}

TEST(CommandFormatter, SlotsKeepTheirValuesBetweenRuns) {
  Collect sink;
  Pcl5eStream* stream = Pcl5eCreateStream(64, &sink, 0);
  GCommandFormatter f;
  f.SetStream(stream);
  f.SetSlot(0, 9);
  f.SetTemplate("%fA%A0");
  EXPECT_EQ(f.Emit(), 1);
  f.SetTemplate("%fA1+%A0");
  EXPECT_EQ(f.Emit(), 2);
  Pcl5eFlushStream(stream);
  EXPECT_EQ(sink.bytes, "910");
  Pcl5eDestroyStream(stream);
}

// Literal text and numbers reach the stream whole, also across the edge of
// its buffer, where the sink takes it full; a stream in error takes none of
// a run, which still counts its bytes.
TEST(CommandFormatter, TextCrossesTheBufferEdgeAndStopsAtAnError) {
  Collect sink;
  Pcl5eStream* stream = Pcl5eCreateStream(8, &sink, 0);
  GCommandFormatter f;
  f.SetStream(stream);
  f.SetSlot(0, 123456);
  f.SetTemplate("abcde%fA%A0fghijklmnopq#1Br%%s");
  EXPECT_EQ(f.Emit(), 27);
  EXPECT_EQ(sink.sizes, (std::vector<uint32_t>{8, 8, 8}));
  EXPECT_EQ(stream->total, 27);
  stream->error = -1;
  f.SetTemplate("tuvwxyz%fA%A7");
  EXPECT_EQ(f.Emit(), 14);
  EXPECT_EQ(stream->total, 27);
  stream->error = 0;
  Pcl5eFlushStream(stream);
  EXPECT_EQ(sink.bytes, "abcde123456fghijklmnopq\x1br%s");
  Pcl5eDestroyStream(stream);
}

TEST(CommandFormatter, TheValueStackIsBoundedBothWays) {
  // 101 values on a stack of 100: the run stops, nothing more is written.
  std::string deep = "A%f";
  for (int i = 0; i < 101; ++i) deep += "1 ";
  deep += "%A0B";
  uint16_t error = 0;
  // What the run wrote is taken back: no half command reaches the printer.
  EXPECT_EQ(Expand(deep.c_str(), {}, &error), "");
  EXPECT_EQ(error, GCommandFormatter::kTemplateError);
  // Exactly 100 values are fine.
  std::string full = "%f";
  for (int i = 0; i < 100; ++i) full += "1 ";
  for (int i = 0; i < 99; ++i) full += "+";
  full += "%A0";
  EXPECT_EQ(Expand(full.c_str(), {}, &error), "100");
  EXPECT_EQ(error, 0);
  // Operators without operands, and an empty expression.
  for (const char* text : {"x%f+%A0y", "x%f!%A0", "x%fi%A0", "x%f%A0"}) {
    EXPECT_EQ(Expand(text, {}, &error), "") << text;
    EXPECT_EQ(error, GCommandFormatter::kTemplateError) << text;
  }
}

TEST(CommandFormatter, FormatsIntoABoundedBuffer) {
  GCommandFormatter f;
  f.SetSlot(0, 12345);
  f.SetTemplate("#1B*p%fA%A0X");
  char buffer[4] = {'.', '.', '.', '.'};
  EXPECT_EQ(f.Format(buffer, 3), 9);
  EXPECT_EQ(std::string(buffer, 4), "\x1b*p.");
  char whole[16] = {};
  EXPECT_EQ(f.Format(whole, sizeof whole), 9);
  EXPECT_EQ(std::string(whole, 9), "\x1b*p12345X");
}

TEST(Pcl5eStream, BuffersAndHandsFullBuffersToTheSink) {
  int16_t error = 1;
  Collect sink;
  Pcl5eStream* stream = Pcl5eCreateStream(8192, &sink, 7, &error);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(error, 0);
  std::string data(20000, 'x');
  Pcl5eWriteBytes(stream, data.data(), static_cast<uint32_t>(data.size()));
  Pcl5eWriteByte(stream, 'y');
  EXPECT_EQ(sink.sizes, (std::vector<uint32_t>{8192, 8192}));
  Pcl5eFlushStream(stream);
  // A flush with nothing buffered still calls the sink.
  Pcl5eFlushStream(stream);
  EXPECT_EQ(sink.sizes, (std::vector<uint32_t>{8192, 8192, 3617, 0}));
  EXPECT_EQ(sink.bytes, data + "y");
  // An error stops every write.
  stream->error = -1;
  Pcl5eWriteBytes(stream, "zz", 2);
  EXPECT_EQ(stream->free, stream->size);
  EXPECT_EQ(Pcl5eDestroyStream(stream), 20001);
}

// Bytes written one at a time fill the buffer to its last byte, go to the
// sink at the edge as a run would, and stop at an error.
TEST(Pcl5eStream, SingleBytesFillTheBufferToTheEdge) {
  Collect sink;
  Pcl5eStream* stream = Pcl5eCreateStream(4, &sink, 0);
  ASSERT_NE(stream, nullptr);
  for (char c : std::string("abcdefghij")) Pcl5eWriteByte(stream, static_cast<uint8_t>(c));
  EXPECT_EQ(sink.sizes, (std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(stream->free, 2);
  EXPECT_EQ(stream->total, 10);
  Pcl5eWriteBytes(stream, "kl", 2);
  Pcl5eWriteByte(stream, 'm');
  EXPECT_EQ(sink.sizes, (std::vector<uint32_t>{4, 4, 4}));
  stream->error = -1;
  Pcl5eWriteByte(stream, 'n');
  EXPECT_EQ(stream->free, 3);
  EXPECT_EQ(stream->total, 13);
  stream->error = 0;
  Pcl5eFlushStream(stream);
  EXPECT_EQ(sink.bytes, "abcdefghijklm");
  Pcl5eWriteByte(nullptr, 'x');  // no stream: nothing happens
  EXPECT_EQ(Pcl5eDestroyStream(stream), 13);
}

// A restarted stream is a new one of the same buffer and sink: what was
// buffered, counted and failed before is gone, and it writes again.
TEST(Pcl5eStream, RestartedAfterWritesIsEmptyAndCountsAnew) {
  Collect sink;
  Pcl5eStream* stream = Pcl5eCreateStream(8, &sink, 0);
  ASSERT_NE(stream, nullptr);
  uint8_t* const buffer = stream->buffer;
  Pcl5eWriteBytes(stream, "abcdefghijk", 11);
  stream->error = -1;
  stream->errorCount = 2;
  Pcl5eRestartStream(stream);
  EXPECT_EQ(stream->total, 0);
  EXPECT_EQ(stream->buffer, buffer);
  EXPECT_EQ(stream->position, buffer);
  EXPECT_EQ(stream->end, buffer + 8);
  EXPECT_EQ(stream->free, stream->size);
  EXPECT_EQ(stream->error, 0);
  EXPECT_EQ(stream->errorCount, 0);
  Pcl5eWriteBytes(stream, "xy", 2);
  Pcl5eFlushStream(stream);
  EXPECT_EQ(sink.bytes, "abcdefghxy");  // the unflushed "ijk" was dropped
  Pcl5eRestartStream(nullptr);  // no stream: nothing happens
  EXPECT_EQ(Pcl5eDestroyStream(stream), 2);
}

TEST(Pcl5eStream, RefusesWhatCannotWork) {
  Collect sink;
  int16_t error = 0;
  EXPECT_EQ(Pcl5eCreateStream(0, &sink, 0, &error), nullptr);
  EXPECT_EQ(error, kPcl5eStreamZeroSize);
  EXPECT_EQ(Pcl5eCreateStream(-1, &sink, 0, &error), nullptr);
  EXPECT_EQ(error, kPcl5eStreamZeroSize);
  EXPECT_EQ(Pcl5eCreateStream(16, nullptr, 0, &error), nullptr);
  EXPECT_EQ(error, kPcl5eStreamNoSink);
}

}  // namespace

}  // namespace formatter_test
