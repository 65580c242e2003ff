// Byte sinks and sources under the streams: values copied inline into a
// sink's room or out of a source's open bytes must land exactly where the
// position says, across growth, seeks and the failure of a full sink.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/classlib/rwfile.h"
#include "tests/platform/streams/stream_helpers.h"

namespace byte_sink_test {

namespace {

using streamtest::Bytes;

// A sink that opens no room: every write reaches Write.
class PlainSink : public RWByteSink {
 public:
  bool Write(const void* data, size_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + length);
    return true;
  }
  uint64_t Position() const override { return bytes_.size(); }
  std::vector<uint8_t> bytes_;
};

// A record much longer than a sink's first room, in the file store's form.
void WriteRecord(RWvostream& out) {
  for (int32_t i = 0; i < 700; ++i) out << i;
  out << static_cast<uint16_t>(0xBEEF) << 'x' << std::string("abc") << 1.5f;
}

std::vector<uint8_t> RecordBytes() {
  Bytes expected;
  for (int32_t i = 0; i < 700; ++i) expected.i32(i);
  expected.u16(0xBEEF).raw({'x'}).u32(3).text("abc").raw({0x00, 0x00, 0xC0, 0x3F});
  return expected;
}

TEST(ByteSinks, EverySinkGetsTheSameBytes) {
  const std::vector<uint8_t> expected = RecordBytes();
  RWVectorSink vectorSink;
  std::vector<uint8_t> buffer(expected.size() + 8, 0xAA);
  RWBufferSink bufferSink(buffer.data(), buffer.size());
  PlainSink plainSink;
  for (RWByteSink* sink : {static_cast<RWByteSink*>(&vectorSink), static_cast<RWByteSink*>(&bufferSink),
                           static_cast<RWByteSink*>(&plainSink)}) {
    RWFileStoreOStream out(*sink);
    WriteRecord(out);
    EXPECT_TRUE(out.good());
    EXPECT_EQ(sink->Position(), expected.size());
  }
  EXPECT_EQ(vectorSink.Bytes(), expected);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + expected.size()), expected);
  EXPECT_EQ(buffer[expected.size()], 0xAA);
  EXPECT_EQ(plainSink.bytes_, expected);
}

TEST(ByteSinks, VectorSinkKeepsWhatLiesBeyondAnOverwrite) {
  RWVectorSink sink;
  RWFileStoreOStream out(sink);
  WriteRecord(out);
  const uint64_t end = sink.Position();
  // Overwrite one value far back, past growth of the vector.
  ASSERT_TRUE(sink.SeekTo(4 * 2));
  out << int32_t{-1};
  EXPECT_EQ(sink.Position(), 12u);
  std::vector<uint8_t> expected = RecordBytes();
  std::memset(expected.data() + 8, 0xFF, 4);
  EXPECT_EQ(sink.Bytes(), expected);
  // Writing goes on from the overwrite; the end comes back and grows.
  EXPECT_FALSE(sink.SeekTo(end + 1));
  ASSERT_TRUE(sink.SeekTo(end));
  out << 'y';
  expected.push_back('y');
  EXPECT_EQ(sink.Bytes(), expected);
  // An overwrite that runs past the end lengthens the bytes.
  ASSERT_TRUE(sink.SeekTo(end));
  out << int32_t{0x04030201};
  expected.back() = 0x01;
  expected.insert(expected.end(), {0x02, 0x03, 0x04});
  EXPECT_EQ(sink.Take(), expected);
  // Taken: the sink starts over.
  EXPECT_EQ(sink.Position(), 0u);
  out << 'z';
  EXPECT_EQ(sink.Take(), std::vector<uint8_t>{'z'});
}

TEST(ByteSinks, FullBufferFailsTheStreamForGood) {
  uint8_t buffer[10];
  std::memset(buffer, 0xAA, sizeof buffer);
  RWBufferSink sink(buffer, sizeof buffer);
  RWFileStoreOStream out(sink);
  out << int32_t{1} << int32_t{2};
  EXPECT_TRUE(out.good());
  out << int32_t{3};  // two bytes short: nothing of it is written
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(sink.Position(), 8u);
  out << 'c';  // would fit, but the failure is sticky
  EXPECT_EQ(sink.Position(), 8u);
  EXPECT_EQ(buffer[8], 0xAA);
  EXPECT_FALSE(sink.SeekTo(11));
  ASSERT_TRUE(sink.SeekTo(10));
  EXPECT_EQ(sink.Position(), 10u);
}

TEST(ByteSources, ShortReadConsumesNothingAndFailsTheStream) {
  const std::vector<uint8_t> bytes = Bytes().i32(-2).u16(7).raw({1, 2, 3});
  RWMemorySource source(bytes);
  RWFileStoreIStream in(source);
  int32_t first = 0;
  uint16_t second = 0;
  in >> first >> second;
  EXPECT_EQ(first, -2);
  EXPECT_EQ(second, 7u);
  EXPECT_EQ(source.Position(), 6u);
  EXPECT_EQ(source.Peek(), 1);
  int32_t third = 99;
  in >> third;  // three bytes left
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(third, 99);
  EXPECT_EQ(source.Position(), 6u);
  EXPECT_EQ(source.Remaining(), 3u);
  char c = 0;
  in >> c;  // sticky
  EXPECT_EQ(c, 0);
  // Reading again from a position passed before clears the failure.
  ASSERT_TRUE(in.ReadAgainFrom(4));
  in >> second;
  EXPECT_TRUE(in.good());
  EXPECT_EQ(second, 7u);
  EXPECT_FALSE(source.SeekTo(bytes.size() + 1));
  ASSERT_TRUE(source.SeekTo(bytes.size()));
  EXPECT_EQ(source.Peek(), -1);
  EXPECT_EQ(source.Remaining(), 0u);
}

}  // namespace

}  // namespace byte_sink_test
