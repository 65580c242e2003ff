// Single values and arrays that go inline (into a sink's room, out of a
// source's open bytes) against the same values taken through the kind's
// virtual path: a sink that opens no room and a source that lays nothing open.
// For every kind and every cut length both must write and read the same bytes,
// fail at the same value, and consume nothing once failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/streams/stream_helpers.h"

namespace inline_values_test {

namespace {

using namespace streamtest;

// Lays the first `open` bytes open; the rest are read through Read, after
// which nothing lies open. open 0 takes every read through the kind.
class PartlyOpenSource : public RWByteSource {
 public:
  PartlyOpenSource(std::span<const uint8_t> bytes, size_t open) : bytes_(bytes) {
    ahead_ = bytes_.data();
    aheadEnd_ = bytes_.data() + std::min(open, bytes_.size());
  }
  bool Read(void* data, size_t length) override {
    if (length > Remaining()) return false;
    if (length != 0) std::memcpy(data, ahead_, length);
    ahead_ += length;
    aheadEnd_ = std::max(aheadEnd_, ahead_);
    return true;
  }
  int Peek() override { return Remaining() != 0 ? *ahead_ : -1; }
  uint64_t Remaining() const override { return bytes_.size() - Position(); }
  uint64_t Position() const override { return static_cast<uint64_t>(ahead_ - bytes_.data()); }

 private:
  std::span<const uint8_t> bytes_;
};

// One step of the sequence: what it writes, and what it reads back (the
// bytes of the variables it read into, which start as a filler); `untouched`
// is what a read that takes nothing answers.
struct Step {
  std::function<void(RWvostream&)> write;
  std::function<std::vector<uint8_t>(RWvistream&)> read;
  std::vector<uint8_t> expected;
  std::vector<uint8_t> untouched;
};

template <typename T>
std::vector<uint8_t> BytesOf(const T* values, size_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(values);
  return {bytes, bytes + count * sizeof(T)};
}

template <typename T>
std::vector<T> Filler(size_t count) {
  std::vector<T> values(count);
  if (count != 0) std::memset(values.data(), 0xA5, count * sizeof(T));
  return values;
}

// A value through the operators.
template <typename T>
Step Single(T value) {
  return {[=](RWvostream& s) { s << value; },
          [](RWvistream& s) {
            std::vector<T> back = Filler<T>(1);
            s >> back[0];
            return BytesOf(back.data(), 1);
          },
          BytesOf(&value, 1), BytesOf(Filler<T>(1).data(), 1)};
}

// A character in the numeric form.
template <typename T>
Step Numeric(T value) {
  return {[=](RWvostream& s) { s.put(value); },
          [](RWvistream& s) {
            std::vector<T> back = Filler<T>(1);
            s.get(back[0]);
            return BytesOf(back.data(), 1);
          },
          BytesOf(&value, 1), BytesOf(Filler<T>(1).data(), 1)};
}

template <typename T>
Step Array(std::vector<T> values) {
  return {[=](RWvostream& s) { s.put(values.data(), values.size()); },
          [count = values.size()](RWvistream& s) {
            std::vector<T> back = Filler<T>(count);
            s.get(back.data(), count);
            return BytesOf(back.data(), count);
          },
          BytesOf(values.data(), values.size()), BytesOf(Filler<T>(values.size()).data(), values.size())};
}

// Record words as the object writers put them: into the room together, or
// one by one when they cannot go there.
Step Words(std::vector<int32_t> words) {
  Step step = Array(words);
  step.write = [=](RWvostream& s) {
    if (!s.PutInRoom(words.data(), words.size() * sizeof(int32_t)))
      for (int32_t word : words) s << word;
  };
  return step;
}

Step String(const std::string& text) {
  return {[=](RWvostream& s) { s << text; },
          [](RWvistream& s) {
            std::string back = "filler";
            s >> back;
            return std::vector<uint8_t>(back.begin(), back.end());
          },
          std::vector<uint8_t>(text.begin(), text.end()), Text("filler")};
}

// A count check before an array; it writes nothing.
Step Count(uint64_t count, uint64_t minBytes) {
  return {[](RWvostream&) {}, [=](RWvistream& s) { return std::vector<uint8_t>{s.CheckCount(count, minBytes)}; },
          {1}, {0}};
}

// Single values of every type mixed with arrays, long ones before short ones,
// so that a cut inside one leaves room for a later one that must not be read.
std::vector<Step> Sequence() {
  return {Single(int32_t{-7}),
          Single(static_cast<unsigned char>(0xF0)),
          Count(3, 4),
          Array(std::vector<int32_t>{1, -2, 0x12345678}),
          Single('q'),
          Single(double{-2.25}),
          Single(int16_t{-12345}),
          Words({1, 42, -3}),
          Numeric(static_cast<char>(-5)),
          Single(uint32_t{0xDEADBEEF}),
          Array(std::vector<unsigned char>{0, 1, 0xFF, '{', '\n'}),
          Single(uint16_t{0xBEEF}),
          Array(std::vector<double>{0.5, -3.0}),
          Numeric(static_cast<unsigned char>(200)),
          Array(std::vector<int32_t>{}),
          Single(1.5f),
          String("ab"),
          Array(std::vector<int16_t>{-1, 2}),
          Array(std::vector<uint16_t>{0xFFFE}),
          Array(std::vector<char>{'x', static_cast<char>(-3)}),
          Count(2, 4),
          Array(std::vector<uint32_t>{4000000000u, 0}),
          Array(std::vector<float>{0.25f}),
          Single(int32_t{0x01020304})};
}

void WriteSequence(RWvostream& s) {
  for (const Step& step : Sequence()) step.write(s);
}

// What a read of the sequence saw: each step's values, and the stream's state
// and position after it.
struct Trace {
  uint64_t start = 0;  // after the kind's header
  std::vector<std::vector<uint8_t>> values;
  std::vector<bool> good;
  std::vector<uint64_t> positions;
  bool operator==(const Trace&) const = default;
};

Trace ReadSequence(int kind, RWByteSource& source, bool failFirst = false) {
  Trace trace;
  auto reader = MakeReader(kind, source);
  trace.start = source.Position();
  if (failFirst) reader->setFail();
  for (const Step& step : Sequence()) {
    trace.values.push_back(step.read(*reader));
    trace.good.push_back(reader->good());
    trace.positions.push_back(source.Position());
  }
  return trace;
}

class InlineValues : public testing::TestWithParam<int> {
 protected:
  std::vector<uint8_t> Written() {
    ClosedSink sink(SIZE_MAX);
    auto writer = MakeWriter(GetParam(), sink);
    WriteSequence(*writer);
    EXPECT_TRUE(writer->good());
    return sink.bytes_;
  }
};

TEST_P(InlineValues, RoomOfEveryLengthGrowsToTheSameBytes) {
  const std::vector<uint8_t> expected = Written();
  for (size_t capacity = 0; capacity <= expected.size() + 1; ++capacity) {
    std::vector<uint8_t> room;
    room.reserve(capacity);
    RWVectorSink sink(std::move(room));
    auto writer = MakeWriter(GetParam(), sink);
    WriteSequence(*writer);
    EXPECT_TRUE(writer->good()) << "capacity " << capacity;
    EXPECT_EQ(sink.Take(), expected) << "capacity " << capacity;
  }
}

TEST_P(InlineValues, AFullBufferFailsAtTheSameValueAsWithoutRoom) {
  const std::vector<uint8_t> expected = Written();
  for (size_t length = 0; length <= expected.size(); ++length) {
    std::vector<uint8_t> buffer(length + 8, 0xCC);
    RWBufferSink roomy(buffer.data(), length);
    ClosedSink closed(length);
    auto roomyWriter = MakeWriter(GetParam(), roomy);
    auto closedWriter = MakeWriter(GetParam(), closed);
    for (const Step& step : Sequence()) {
      step.write(*roomyWriter);
      step.write(*closedWriter);
      ASSERT_EQ(roomyWriter->good(), closedWriter->good()) << "length " << length;
      ASSERT_EQ(roomy.Position(), closed.Position()) << "length " << length;
    }
    EXPECT_EQ(roomyWriter->good(), length == expected.size()) << "length " << length;
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + closed.bytes_.size()), closed.bytes_);
    EXPECT_TRUE(std::all_of(buffer.begin() + length, buffer.end(), [](uint8_t b) { return b == 0xCC; }));
  }
}

TEST_P(InlineValues, ReadsBackEveryValue) {
  const std::vector<uint8_t> bytes = Written();
  RWMemorySource source(bytes);
  const Trace trace = ReadSequence(GetParam(), source);
  const std::vector<Step> steps = Sequence();
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(trace.good[i]) << "step " << i;
    EXPECT_EQ(trace.values[i], steps[i].expected) << "step " << i;
  }
  // All but the line feed that ends the portable kind's last number.
  EXPECT_EQ(source.Remaining(), GetParam() == kPortable ? 1u : 0u);
}

TEST_P(InlineValues, EveryCutFailsAtTheSameValueAsWithNothingOpen) {
  const std::vector<uint8_t> bytes = Written();
  RWMemorySource whole(bytes);
  const uint64_t needed = ReadSequence(GetParam(), whole).positions.back();
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const std::span<const uint8_t> cut(bytes.data(), length);
    PartlyOpenSource closed(cut, 0);
    const Trace expected = ReadSequence(GetParam(), closed);
    // A portable number cut short reads as a shorter number.
    if (GetParam() != kPortable) EXPECT_EQ(expected.good.back(), length >= needed) << "length " << length;
    RWMemorySource open(cut);
    EXPECT_EQ(ReadSequence(GetParam(), open), expected) << "length " << length;
    PartlyOpenSource half(cut, length / 2);
    EXPECT_EQ(ReadSequence(GetParam(), half), expected) << "length " << length;
  }
}

TEST_P(InlineValues, OpenBytesEndingAnywhereReadAlike) {
  const std::vector<uint8_t> bytes = Written();
  PartlyOpenSource closed(bytes, 0);
  const Trace expected = ReadSequence(GetParam(), closed);
  for (size_t open = 1; open <= bytes.size(); ++open) {
    PartlyOpenSource source(bytes, open);
    EXPECT_EQ(ReadSequence(GetParam(), source), expected) << "open " << open;
  }
}

TEST_P(InlineValues, AFailedStreamReadsAndWritesNothing) {
  const std::vector<uint8_t> bytes = Written();
  RWMemorySource source(bytes);
  const Trace trace = ReadSequence(GetParam(), source, true);
  const std::vector<Step> steps = Sequence();
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_FALSE(trace.good[i]);
    EXPECT_EQ(trace.positions[i], trace.start) << "step " << i;
    EXPECT_EQ(trace.values[i], steps[i].untouched) << "step " << i;
  }

  RWVectorSink sink;
  auto writer = MakeWriter(GetParam(), sink);
  const uint64_t header = sink.Position();
  writer->setFail();
  WriteSequence(*writer);
  EXPECT_EQ(sink.Position(), header);
  EXPECT_FALSE(writer->PutInRoom(bytes.data(), 4));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, InlineValues, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return std::string(KindName(info.param)); });

}  // namespace

}  // namespace inline_values_test
