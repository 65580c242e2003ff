// LZW and zlib whole-buffer codecs: hand-derived code streams, round trips and
// the failures that outside data must produce.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "core/lzwcodec.h"
#include "core/zlibcodec.h"

namespace {

// Packs (code, width) pairs most significant bit first, padding with zeros:
// the expected bytes are built from the code list, independently of the codec.
std::vector<uint8_t> Pack(const std::vector<std::pair<uint32_t, int>>& codes) {
  std::vector<uint8_t> out;
  int used = 8;
  for (auto [code, width] : codes) {
    for (int bit = width - 1; bit >= 0; --bit) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      if ((code >> bit) & 1) out.back() |= static_cast<uint8_t>(0x80 >> used);
      ++used;
    }
  }
  return out;
}

// Walks a code stream following only the widen and clear codes; answers the
// widths at which clear codes stood, or {-1} for a stream without an end.
std::vector<int> ClearWidths(const std::vector<uint8_t>& stream) {
  std::vector<int> clears;
  size_t bit = 0;
  int width = 9;
  for (;;) {
    if (bit + width > stream.size() * 8) return {-1};
    uint32_t code = 0;
    for (int i = 0; i < width; ++i, ++bit) code = code << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
    if (code == 256) return clears;
    if (code == 257) ++width;
    if (code == 258) {
      clears.push_back(width);
      width = 9;
    }
  }
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& input) {
  RWVectorSink sink;
  GBitOutputStream bits(sink);
  GLzwCodec codec;
  EXPECT_EQ(codec.Encode(input, bits), 1);
  return sink.Bytes();
}

// Decodes into a sink of `room` bytes; answers the codec's result.
int32_t Decode(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out, size_t room = 1 << 22) {
  std::vector<uint8_t> buffer(room);
  RWBufferSink sink(buffer.data(), buffer.size());
  GBitInputStream bits(stream);
  GLzwCodec codec;
  int32_t result = codec.Decode(bits, sink);
  buffer.resize(sink.Position());
  *out = buffer;
  return result;
}

std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

TEST(LzwCodec, HandDerivedStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    std::vector<uint8_t> stream;
  };
  const Case cases[] = {
      // End code twice at width 9.
      {"empty", {}, {0x80, 0x40, 0x00}},
      // 65, 66, 259 ("AB"), 256.
      {"ABAB", Bytes("ABAB"), {0x20, 0x90, 0xA0, 0x70, 0x00}},
      // 65, 259 (not yet defined when read: "A" + "A"), 256.
      {"AAA", Bytes("AAA"), {0x20, 0xC0, 0xE0, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.input), c.stream);
    std::vector<uint8_t> decoded;
    EXPECT_EQ(Decode(c.stream, &decoded), 1);
    EXPECT_EQ(decoded, c.input);
  }
}

TEST(LzwCodec, WidensRightAfterAssigning511) {
  // Every pair of 0,1,...,255 is new: byte k (k >= 1) assigns code 258 + k and
  // writes k - 1. Assigning 511 (k = 253) is followed by 257 at width 9.
  std::vector<uint8_t> input(256);
  for (int i = 0; i < 256; ++i) input[i] = static_cast<uint8_t>(i);
  std::vector<std::pair<uint32_t, int>> codes;
  for (uint32_t k = 0; k <= 252; ++k) codes.push_back({k, 9});
  codes.push_back({257, 9});
  for (uint32_t k = 253; k <= 256; ++k) codes.push_back({k, 10});
  std::vector<uint8_t> expected = Pack(codes);
  EXPECT_EQ(Encode(input), expected);
  std::vector<uint8_t> decoded;
  EXPECT_EQ(Decode(expected, &decoded), 1);
  EXPECT_EQ(decoded, input);
}

TEST(LzwCodec, RoundTripsThroughEveryWidthAndClear) {
  std::mt19937 random(42);
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<uint8_t> noise(300000);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  inputs.push_back(noise);  // enough new strings to pass 32767 and clear
  inputs.push_back(std::vector<uint8_t>(100000, 0x55));  // long runs: the undefined-code case
  std::vector<uint8_t> text;
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<uint8_t>("settings tree "[i % 14] + (i / 997) % 3));
  inputs.push_back(text);
  inputs.push_back({7});
  for (const auto& input : inputs) {
    std::vector<uint8_t> stream = Encode(input);
    std::vector<uint8_t> decoded;
    ASSERT_EQ(Decode(stream, &decoded), 1) << input.size();
    EXPECT_EQ(decoded, input);
  }
  // The noise fills the dictionary: the clear code comes at width 15, more
  // than once over 300000 bytes.
  std::vector<int> clears = ClearWidths(Encode(noise));
  ASSERT_GE(clears.size(), 2u);
  for (int width : clears) EXPECT_EQ(width, 15);
  EXPECT_TRUE(ClearWidths(Encode(text)).empty());
}

TEST(LzwCodec, DecoderRejectsMalformedStreams) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
  };
  const Case cases[] = {
      {"first code not a byte", Pack({{259, 9}, {256, 9}})},
      {"first code widen", Pack({{257, 9}, {65, 10}, {256, 10}})},
      {"code above next code", Pack({{65, 9}, {300, 9}, {256, 9}})},
      {"no end code", Pack({{65, 9}, {66, 9}})},
      {"empty input", {}},
      {"widen past 15 bits", Pack({{65, 9}, {257, 9}, {257, 10}, {257, 11}, {257, 12}, {257, 13}, {257, 14}, {257, 15}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> decoded;
    EXPECT_EQ(Decode(c.stream, &decoded), 0);
  }
}

TEST(LzwCodec, DecoderStopsAtTheRoomItIsGiven) {
  std::vector<uint8_t> input(5000, 'q');
  std::vector<uint8_t> stream = Encode(input);
  std::vector<uint8_t> decoded;
  EXPECT_EQ(Decode(stream, &decoded, 4999), 0);
  EXPECT_LE(decoded.size(), 4999u);
  EXPECT_EQ(Decode(stream, &decoded, 5000), 1);
  EXPECT_EQ(decoded, input);
}

TEST(ZlibCodec, CompressesToZlibsDefaultForm) {
  GZlibCodec codec;
  std::vector<uint8_t> out(64, 0xAA);
  size_t written = 0;
  ASSERT_EQ(codec.Compress(Bytes("hello"), out, &written), 1);
  // Header 78 9C (default level), fixed-Huffman block, Adler-32 062C0215.
  const std::vector<uint8_t> expected = {0x78, 0x9C, 0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x07, 0x00, 0x06, 0x2C, 0x02, 0x15};
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written), expected);
  EXPECT_EQ(out[written], 0xAA);

  ASSERT_EQ(codec.Compress({}, out, &written), 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written),
            (std::vector<uint8_t>{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(ZlibCodec, TooLittleRoomFailsAndWritesNothing) {
  GZlibCodec codec;
  std::vector<uint8_t> out(12, 0xAA);  // "hello" needs 13
  size_t written = 99;
  EXPECT_EQ(codec.Compress(Bytes("hello"), out, &written), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(12, 0xAA));
}

TEST(ZlibCodec, InflatesStoredBlocksAndBoundsTheSize) {
  GZlibCodec codec;
  // Header 78 01, final stored block of 5 bytes (LEN 0005, NLEN FFFA), Adler-32.
  const std::vector<uint8_t> stored = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o',
                                       0x06, 0x2C, 0x02, 0x15};
  std::vector<uint8_t> out;
  ASSERT_EQ(codec.Decompress(stored, &out), 1);
  EXPECT_EQ(out, Bytes("hello"));

  std::vector<uint8_t> bad = stored;
  bad.back() ^= 1;  // checksum
  std::vector<uint8_t> untouched = {1, 2};
  EXPECT_EQ(codec.Decompress(bad, &untouched), 0);
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(codec.Decompress({}, &untouched), 0);

  for (size_t size : {16000u, 16001u}) {
    std::vector<uint8_t> big(size, 0x20);
    std::vector<uint8_t> packed(1024);
    size_t written = 0;
    ASSERT_EQ(codec.Compress(big, packed, &written), 1);
    packed.resize(written);
    EXPECT_EQ(codec.Decompress(packed, &out), size <= 16000 ? 1 : 0) << size;
  }
}

// The states kept between calls serve every thread, one call at a time each:
// threads packing and unpacking at once each get their own bytes back, and a
// state that failed a call is as good as a fresh one for the next.
TEST(ZlibCodec, ThreadsShareTheKeptStatesWithoutMixingThem) {
  auto work = [](int seed, int* wrong) {
    GZlibCodec codec;
    std::mt19937 random(static_cast<uint32_t>(seed));
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> input(1 + random() % 4000);
      for (uint8_t& b : input) b = static_cast<uint8_t>(random() % 7);
      std::vector<uint8_t> packed(5000);
      size_t written = 0;
      std::vector<uint8_t> tooSmall(1);
      if (codec.Compress(input, tooSmall, &written) != 0) ++*wrong;
      if (codec.Compress(input, packed, &written) != 1) ++*wrong;
      packed.resize(written);
      std::vector<uint8_t> out;
      if (codec.Decompress(std::vector<uint8_t>(packed.begin(), packed.end() - 1), &out) != 0) ++*wrong;
      if (codec.Decompress(packed, &out) != 1 || out != input) ++*wrong;
    }
  };
  std::vector<int> wrong(6, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back(work, i, &wrong[static_cast<size_t>(i)]);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(6, 0));
}

}  // namespace
