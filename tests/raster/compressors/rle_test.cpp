/*
 * Checks the row compressors against hand-worked byte sequences, size bounds and decoders that
 * undo the encoding. A test wraps its rows in a source, hands that to a compressor with SetSource,
 * calls Init and only then asks for BufferSize and pulls rows through PullOne, which also watches
 * for writes past the buffer. PackOne and DeltaOne do this for a single row with a fresh
 * compressor, while tests that depend on the seed pull several rows in order from one. The
 * remaining cases cover refusals: buffers that are too short, a stage without a source, and rows
 * too long for a 16-bit length.
 */
#include <gtest/gtest.h>

#include <random>

#include "raster/adaptivecompressor.h"
#include "raster/deltarowcompressor.h"
#include "raster/packbitscompressor.h"
#include "raster/rowcompressor.h"
#include "tests/raster/compressors/decoders.h"
#include "tests/raster/compressors/rowsource.h"

namespace {

Bytes Fill(size_t n, uint8_t value) { return Bytes(n, value); }

// Runiness is the chance in tenths that a byte repeats its left neighbour: 0 gives plain noise, 9
// gives long runs. Even at 0 two neighbours can be equal by chance.
Bytes RandomRow(std::mt19937& rng, size_t n, int runiness) {
  Bytes row(n);
  std::uniform_int_distribution<int> byte(0, 255), coin(0, 9);
  for (size_t i = 0; i < n; ++i)
    row[i] = (i > 0 && coin(rng) < runiness) ? row[i - 1] : static_cast<uint8_t>(byte(rng));
  return row;
}

// 8-bit rows of `width` bytes.
TestRowSource Source8(std::vector<Bytes> rows) {
  // The first row sets the width for the whole source, so the rows must have equal lengths; an
  // empty list gives width 0.
  std::vector<TestRow> list;
  for (auto& r : rows) list.push_back({r, 1, 1});
  const int16_t width = rows.empty() ? 0 : static_cast<int16_t>(rows[0].size());
  return TestRowSource(width, static_cast<int16_t>(rows.size()), 8, list);
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns bytes.
Bytes PackOne(const Bytes& row, uint16_t alignment = 1, int32_t invert = 0) {
  TestRowSource source = Source8({row});
  GPackBitsCompressor compressor(alignment, invert);
  compressor.SetSource(&source);
  EXPECT_EQ(compressor.Init(), 1);
  Pulled p = PullOne(compressor, compressor.BufferSize());
  EXPECT_EQ(p.result, 0);
  return p.bytes;
}

// A header h from 0 to 127 is followed by h + 1 literal bytes; a negative h repeats the next byte
// 1 - h times. So 0x81 is -127 and means 128 copies, 0xFE means three and 0xFF two. A pair after a
// literal stays inside it, but a third equal byte moves the run into a repeat packet.
TEST(PackBitsCompressor, GoldenPackets) {
  const struct {
    Bytes row;
    Bytes expected;
  } cases[] = {
      {Fill(128, 0x33), {0x81, 0x33}},
      {Fill(129, 0x33), {0x81, 0x33, 0x00, 0x33}},
      {{0x0A, 0x0B, 0x0B}, {0x02, 0x0A, 0x0B, 0x0B}},
      {{0x0A, 0x0B, 0x0B, 0x0B}, {0x00, 0x0A, 0xFE, 0x0B}},
      {{0x07, 0x07}, {0xFF, 0x07}},
      {{0x01}, {0x00, 0x01}},
      {Fill(127, 0x33), {0x82, 0x33}},
      {Fill(130, 0x33), {0x81, 0x33, 0xFF, 0x33}},
      {Fill(256, 0x00), {0x81, 0x00, 0x81, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(PackOne(c.row), c.expected) << c.row.size();

  // Rows without equal neighbours: literal packets of at most 128 bytes.
  auto distinct = [](size_t n) {
    Bytes row(n);
    // Values go from 1 to 200 and start over, so neighbours differ even at the wrap from 200 to 1.
    for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(i % 200 + 1);
    return row;
  };
  for (size_t n : {127u, 128u, 129u}) {
    const Bytes row = distinct(n);
    // The header is the literal count less one: 126 for 127 bytes and 127 for both 128 and 129.
    // The 129th byte then needs a packet of its own.
    Bytes expected{static_cast<uint8_t>(std::min<size_t>(n, 128) - 1)};
    expected.insert(expected.end(), row.begin(), row.begin() + std::min<size_t>(n, 128));
    if (n == 129) expected.insert(expected.end(), {0x00, row[128]});
    EXPECT_EQ(PackOne(row), expected) << n;
  }
  // Two equal bytes inside a literal stay literal; at the 128th literal the
  // packet closes before a following pair can start a repeat.
  Bytes row = distinct(130);
  row[128] = row[129] = 0xEE;
  Bytes expected{0x7F};
  expected.insert(expected.end(), row.begin(), row.begin() + 128);
  expected.insert(expected.end(), {0xFF, 0xEE});
  EXPECT_EQ(PackOne(row), expected);
}

TEST(PackBitsCompressor, PadSplitOffAfterAFullLiteralStillFits) {
  // 127 distinct bytes and 2 pad bytes (alignment 3): the first pad zero is
  // the 128th literal, the second a packet of its own: 131 bytes.
  Bytes row(127);
  // Values 1 to 127 contain no zero, so the first pad byte cannot form a pair with the end of the
  // row.
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i + 1);
  Bytes expected{0x7F};
  expected.insert(expected.end(), row.begin(), row.end());
  // The first zero ends the full literal; the other two are a header for one byte and that byte.
  expected.insert(expected.end(), {0x00, 0x00, 0x00});
  TestRowSource source = Source8({row});
  GPackBitsCompressor compressor(3, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  EXPECT_EQ(compressor.BufferSize(), 131u);
  EXPECT_EQ(PullOne(compressor, compressor.BufferSize()).bytes, expected);
}

// 0xFC is -4 and gives five copies of 0xFF, 0xFE gives three zeros. Had the pad been complemented
// too, a single repeat of eight would come out.
TEST(PackBitsCompressor, PadIsZeroAndNeverInverted) {
  // 5 bytes 0x00 inverted -> 0xFF x5, then 3 pad zeros.
  EXPECT_EQ(PackOne(Fill(5, 0x00), 4, 1), (Bytes{0xFC, 0xFF, 0xFE, 0x00}));
}

TEST(PackBitsCompressor, RoundTripsAndStaysWithinBound) {
  std::mt19937 rng(7);
  for (size_t n : {1u, 2u, 3u, 127u, 128u, 129u, 255u, 256u, 1000u, 4099u})
    for (int runiness : {0, 3, 6, 9})
      for (uint16_t alignment : {1, 4}) {
        const Bytes row = RandomRow(rng, n, runiness);
        const Bytes packed = PackOne(row, alignment);
        const uint32_t pad = n % alignment ? alignment - n % alignment : 0;
        Bytes expected = row;
        expected.resize(n + pad, 0);
        EXPECT_EQ(UnpackBits(packed), expected) << n << " " << runiness;
        // One header per 127 bytes, rounded up, plus two bytes if there is a pad. For n = 129 and
        // alignment 4 this allows 129 + 2 + 2 = 133 bytes.
        EXPECT_LE(packed.size(), n + (n + 126) / 127 + (pad ? 2 : 0));
      }
  // Worst case alternates so no run forms.
  Bytes alternate(1000);
  for (size_t i = 0; i < alternate.size(); ++i) alternate[i] = i & 1;
  EXPECT_EQ(UnpackBits(PackOne(alternate)), alternate);
}

TEST(RowCompressors, ShortBufferAnswersOneAndKeepsTheRow) {
  TestRowSource source = Source8({Fill(10, 1)});
  GPackBitsCompressor compressor(1, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  // One byte less than BufferSize is refused before the source is touched, so the same row is
  // still there for the next pull. Its ten equal bytes then become 0xF7, which is -9.
  Pulled p = PullOne(compressor, compressor.BufferSize() - 1);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(source.Pulled(), 0u);
  p = PullOne(compressor, compressor.BufferSize());
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.bytes, (Bytes{0xF7, 0x01}));
}

TEST(NullCompressor, PadsToAlignmentWithoutInvertingPad) {
  TestRowSource source = Source8({{1, 2, 3, 4, 5}});
  GNullCompressor compressor(4, 1);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  Pulled p = PullOne(compressor, compressor.BufferSize());
  EXPECT_EQ(p.bytes, (Bytes{0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0, 0, 0}));
  // The source has run out of rows, which shows as an empty result and not as an error.
  p = PullOne(compressor, compressor.BufferSize());
  EXPECT_TRUE(p.bytes.empty());

  // Without a source Init answers 0 and the stage stays unready.
  GNullCompressor orphan(4, 0);
  EXPECT_EQ(orphan.Init(), 0);
  EXPECT_FALSE(orphan.IsReady());
}

// The compressor is new, so its seed is all zeros and the nonzero bytes of the row are the ones
// that count as changed.
Bytes DeltaOne(Bytes row, int32_t prefix = 0, int32_t invert = 0) {
  TestRowSource source = Source8({row});
  GDeltaRowCompressor compressor(1, invert, prefix);
  compressor.SetSource(&source);
  EXPECT_EQ(compressor.Init(), 1);
  return PullOne(compressor, compressor.BufferSize()).bytes;
}

// The top three bits of a command hold the number of changed bytes less one, the low five the
// offset. An offset field of 31 means that more offset bytes follow, up to and including the first
// one that is not 0xFF.
TEST(DeltaRowCompressor, GoldenCommands) {
  Bytes row(300, 0);
  row[31] = 0x44;
  EXPECT_EQ(DeltaOne(row), (Bytes{0x1F, 0x00, 0x44}));
  row.assign(300, 0);
  // 286 is 31 + 255, so the offset ends in 0xFF and needs a closing 0x00.
  row[286] = 0x44;
  EXPECT_EQ(DeltaOne(row), (Bytes{0x1F, 0xFF, 0x00, 0x44}));
  row.assign(12, 0);
  // Nine changed bytes exceed the eight a command can hold: 0xE0 takes eight at offset 0, then
  // 0x00 takes one directly behind them.
  for (int i = 0; i < 9; ++i) row[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(DeltaOne(row), (Bytes{0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 9}));
  row.assign(4, 0);
  // The zeros around this byte still match the seed although the data is inverted, so only this
  // byte is sent, as 0xEF. The prefix counts the two bytes after it.
  row[2] = 0x10;
  // Prefix low byte first, data complemented, offset 2.
  EXPECT_EQ(DeltaOne(row, 1, 1), (Bytes{0x02, 0x00, 0x02, 0xEF}));
}

TEST(DeltaRowCompressor, OffsetsBeyondThirtyTwoThousandBytes) {
  // 24-bit rows of 40002 bytes; one change at 35000 and one right after it.
  const int16_t width = 13334;
  Bytes row(size_t(width) * 3, 0);
  row[35000] = 0x44;
  // Byte 35001 stays equal to the seed, so the second command is 0x01: one byte at offset 1.
  row[35002] = 0x55;
  TestRowSource source(width, 1, 24, {{row}});
  GDeltaRowCompressor compressor(1, 0, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  const Bytes encoded = PullOne(compressor, compressor.BufferSize()).bytes;
  // 35000 − 31 = 34969 = 137 × 255 + 34.
  Bytes expected{0x1F};
  expected.insert(expected.end(), 137, 0xFF);
  expected.insert(expected.end(), {34, 0x44, 0x01, 0x55});
  EXPECT_EQ(encoded, expected);
  Bytes decoded(row.size(), 0);
  ApplyDeltaRow(encoded, 0, encoded.size(), decoded);
  EXPECT_EQ(decoded, row);
}

TEST(DeltaRowCompressor, RoundTripsAgainstTheSeed) {
  std::mt19937 rng(11);
  const size_t n = 700;
  std::vector<Bytes> rows;
  Bytes row = RandomRow(rng, n, 5);
  for (int r = 0; r < 12; ++r) {
    std::uniform_int_distribution<size_t> at(0, n - 1);
    // Changes add up from row to row, from none in the first to 220 hits in the twelfth. A place
    // hit twice in one pass returns to its old value.
    for (int k = 0; k < r * 20; ++k) row[at(rng)] ^= 0x5A;
    rows.push_back(row);
  }
  rows.push_back(RandomRow(rng, n, 0));  // incompressible
  TestRowSource source = Source8(rows);
  GDeltaRowCompressor compressor(1, 0, 1);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  Bytes seed(n, 0);
  for (const Bytes& expected : rows) {
    Pulled p = PullOne(compressor, compressor.BufferSize());
    ASSERT_GE(p.bytes.size(), 2u);
    EXPECT_EQ(size_t(p.bytes[0] | p.bytes[1] << 8), p.bytes.size() - 2);
    // At worst one command byte for eight changed bytes, plus the prefix: 700 + 88 + 2 = 790.
    EXPECT_LE(p.bytes.size(), n + (n + 7) / 8 + 2);
    // Starts behind the two prefix bytes and updates the seed in place, so one wrong row would
    // also spoil those after it.
    ApplyDeltaRow(p.bytes, 2, p.bytes.size(), seed);
    EXPECT_EQ(seed, expected);
  }
}

TEST(AdaptiveCompressor, DuplicateRowsAndRoundTrip) {
  std::mt19937 rng(3);
  const size_t n = 90;
  std::vector<TestRow> rows;
  Bytes row = RandomRow(rng, n, 0);
  rows.push_back({row, 4, 1});           // first row, repeated
  row[5] ^= 1;
  rows.push_back({row, 1, 1});           // mostly seed-equal: delta
  rows.push_back({Fill(n, 9), 1, 1});    // runs: PackBits
  rows.push_back({RandomRow(rng, n, 0), 1, 1});  // noise: unencoded
  // The height of 7 counts the first row four times and the other three once.
  TestRowSource source(static_cast<int16_t>(n), 7, 8, rows);
  GAdaptiveCompressor compressor(4, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  compressor.ResetSeedRow();
  Bytes seed(n, 0);
  const uint8_t methods[] = {0, 3, 2, 0};
  for (size_t r = 0; r < rows.size(); ++r) {
    Pulled p = PullOne(compressor, compressor.BufferSize());
    ASSERT_FALSE(p.bytes.empty());
    EXPECT_EQ(p.bytes[0], methods[r]) << r;
    const auto decoded = DecodeAdaptive(p.bytes, seed);
    const size_t copies = rows[r].repeat;
    ASSERT_EQ(decoded.size(), copies) << r;
    for (const Bytes& d : decoded) EXPECT_EQ(d, rows[r].bytes);
    // The copies are already written into the bytes as a duplicate command, so the stage reports
    // them as rows covered and not as a repeat the caller has to carry out.
    EXPECT_EQ(p.repeat, 1);
    EXPECT_EQ(p.rows, copies);
    if (r == 0) {
      // Unencoded block of 90 + 2 pad, then 5, 0, 3.
      ASSERT_EQ(p.bytes.size(), 3u + 92u + 3u);
      EXPECT_EQ((Bytes{p.bytes[1], p.bytes[2]}), (Bytes{0, 92}));
      // Three further copies after the one in the block make up the four rows.
      EXPECT_EQ(Bytes(p.bytes.end() - 3, p.bytes.end()), (Bytes{5, 0, 3}));
    }
  }
}

TEST(AdaptiveCompressor, FirstRowOfTinyImageIsDeltaAgainstZeroSeed) {
  // Threshold 0 and no equal neighbours: delta row against the zero seed.
  TestRowSource source = Source8({{0x12, 0x34}});
  GAdaptiveCompressor compressor(1, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  Pulled p = PullOne(compressor, compressor.BufferSize());
  // Method 3 and a length of 3, then 0x20 for two changed bytes at offset 0.
  EXPECT_EQ(p.bytes, (Bytes{3, 0, 3, 0x20, 0x12, 0x34}));
}

}  // namespace

namespace {

TEST(AdaptiveCompressor, RefusesRowsWhoseBlocksOutgrowSixteenBits) {
  // 30000 pixels at 24 bits: 90000 bytes, more than a block can state.
  TestRowSource wide(30000, 1, 24, {});
  GAdaptiveCompressor compressor(1, 0);
  compressor.SetSource(&wide);
  EXPECT_EQ(compressor.Init(), 0);
  EXPECT_FALSE(compressor.IsReady());
  // 60000 bytes still fit a 16-bit length. The same compressor is used again, so a refused Init
  // must not block a later one.
  TestRowSource fits(20000, 1, 24, {});
  compressor.SetSource(&fits);
  EXPECT_EQ(compressor.Init(), 1);
}

}  // namespace

namespace {

TEST(RowCompressors, SourceAskingForMoreRoomGetsABiggerRowBuffer) {
  // Init still sees 10 bytes. On the first pull the source asks for 64, so the compressor has to
  // enlarge its row buffer and try again within the same call.
  GrowingSource source(10, 1, 8, {{Fill(10, 7)}});
  GDeltaRowCompressor compressor(1, 0, 0);
  compressor.SetSource(&source);
  ASSERT_EQ(compressor.Init(), 1);
  const Pulled p = PullOne(compressor, compressor.BufferSize());
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.bytes, (Bytes{0xE0, 7, 7, 7, 7, 7, 7, 7, 7, 0x20, 7, 7}));
}

TEST(DeltaRowCompressor, PrefixedRowsThatCouldOutgrowSixteenBitsAreRefused) {
  // 19418 pixels at 24 bits: 58254 bytes, up to 65536 encoded.
  TestRowSource wide(19418, 1, 24, {});
  GDeltaRowCompressor prefixed(1, 0, 1);
  prefixed.SetSource(&wide);
  EXPECT_EQ(prefixed.Init(), 0);
  EXPECT_FALSE(prefixed.IsReady());
  GDeltaRowCompressor plain(1, 0, 0);
  plain.SetSource(&wide);
  EXPECT_EQ(plain.Init(), 1);
  TestRowSource fits(19417, 1, 24, {});
  prefixed.SetSource(&fits);
  EXPECT_EQ(prefixed.Init(), 1);
}

}  // namespace
