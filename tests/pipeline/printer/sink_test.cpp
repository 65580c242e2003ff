/*
 * Drives the port sink, which passes blocks to an output port and latches the first error, and the
 * port buffer, which gathers bytes in front of a sink. A counting port logs the length of each raw
 * write, fails a chosen one and counts the IsDown questions. The tests compare this log with the
 * codes the caller got back. Reset ends a failure in both classes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/outputport.h"
#include "pipeline/portsink.h"

namespace {

// A port that counts raw writes and IsDown questions and can fail a write.
class CountingPort : public GOutputPort {
 public:
  CountingPort() {
    Open(u"doc");
    StartJob();
  }
  uint16_t RawWrite(const void*, uint32_t length, uint32_t) override {
    lengths.push_back(length);
    // The length is logged before this check, so a failing write is listed too. The size is at
    // least 1 here, which is why failAt 0 never matches.
    if (lengths.size() == failAt) return failCode;
    return 0;
  }
  uint16_t IsDown() override {
    ++downQuestions;
    return down;
  }
  bool IsValid() override { return true; }

  std::vector<uint32_t> lengths;
  size_t failAt = 0;  // 1-based write that fails; 0 never
  uint16_t failCode = 5;
  uint16_t down = 0;
  int downQuestions = 0;
};

TEST(PortSink, LatchesTheFirstFailureAndDropsEverythingAfterIt) {
  CountingPort port;
  port.failAt = 2;
  GPortSink sink;
  const char kBlock[8] = {};
  EXPECT_EQ(sink.Deliver(&port, kBlock, 8), 0);
  EXPECT_EQ(sink.Deliver(&port, kBlock, 4), 5);
  port.failCode = 6;
  // The port would accept a third write, because failAt matches only the second. The 5 therefore
  // comes from the latch, even for an empty block, and Delivered leaves out the 4 refused bytes.
  EXPECT_EQ(sink.Deliver(&port, kBlock, 8), 5);
  EXPECT_EQ(sink.Deliver(&port, kBlock, 0), 5);
  EXPECT_EQ(port.lengths, (std::vector<uint32_t>{8, 4}));
  EXPECT_EQ(sink.Delivered(), 8u);
  // A new document starts clean.
  sink.Reset();
  EXPECT_EQ(sink.Deliver(&port, kBlock, 8), 0);
}

TEST(PortSink, WithoutAPortAnswers601) {
  GPortSink sink;
  const char kByte = 1;
  EXPECT_EQ(sink.Deliver(nullptr, &kByte, 1), kNoUsablePort);
  EXPECT_TRUE(sink.Failed());
}

TEST(PortSink, AsksThePortAtEveryBlockUntil100000BytesThenEvery100000) {
  CountingPort port;
  port.down = 3;
  GPortSink sink;
  std::vector<char> block(8192);
  std::vector<int> askedAfter;
  for (int i = 1; i <= 40; ++i) {
    int before = port.downQuestions;
    sink.Deliver(&port, block.data(), 8192);
    // Twelve blocks after a question make only 98,304 bytes and thirteen make 106,496, hence the
    // step of 13 from 12 to 25 to 38.
    if (port.downQuestions != before) askedAfter.push_back(i);
  }
  // 12 blocks are 98,304 bytes; the next question comes once more than
  // 100,000 bytes followed: after block 25 (204,800), then block 38 (311,296).
  std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 25, 38};
  EXPECT_EQ(askedAfter, expected);
  EXPECT_EQ(sink.LastPoll(), 3);
  // The answer is kept, not latched.
  EXPECT_FALSE(sink.Failed());

  GPortSink quiet;
  quiet.SetPolling(false);
  int before = port.downQuestions;
  quiet.Deliver(&port, block.data(), 8192);
  EXPECT_EQ(port.downQuestions, before);
}

TEST(PortBuffer, HandsTheSinkFullBuffersAndTheRestOnFlush) {
  CountingPort port;
  GPortBuffer buffer;
  std::vector<char> bytes(20000, 'x');
  // 20,000 bytes are two full buffers and 3,616 bytes that wait for Flush. The second Flush finds
  // nothing pending and writes nothing.
  EXPECT_EQ(buffer.Put(&port, bytes.data(), 20000), 0);
  EXPECT_EQ(port.lengths, (std::vector<uint32_t>{8192, 8192}));
  EXPECT_EQ(buffer.Pending(), 20000u - 2 * 8192u);
  EXPECT_EQ(buffer.Flush(&port), 0);
  EXPECT_EQ(buffer.Flush(&port), 0);
  EXPECT_EQ(port.lengths, (std::vector<uint32_t>{8192, 8192, 3616}));
  EXPECT_EQ(buffer.Sink().Delivered(), 20000u);
}

TEST(PortBuffer, StopsTakingBytesOnceTheSinkFailed) {
  CountingPort port;
  port.failAt = 1;
  GPortBuffer buffer;
  std::vector<char> bytes(3 * 8192, 'x');
  EXPECT_EQ(buffer.Put(&port, bytes.data(), static_cast<uint32_t>(bytes.size())), 5);
  EXPECT_EQ(port.lengths, (std::vector<uint32_t>{8192}));
  EXPECT_EQ(buffer.Put(&port, "more", 4), 5);
  EXPECT_EQ(buffer.Flush(&port), 5);
  EXPECT_EQ(port.lengths.size(), 1u);
  // Reset also drops the bytes still held from the failed job, so the next write is only the 5
  // bytes of "again".
  buffer.Reset();
  EXPECT_EQ(buffer.Put(&port, "again", 5), 0);
  EXPECT_EQ(buffer.Flush(&port), 0);
  EXPECT_EQ(port.lengths, (std::vector<uint32_t>{8192, 5}));
}

}  // namespace
