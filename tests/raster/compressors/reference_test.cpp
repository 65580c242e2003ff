// The compressors against the step-by-step encoders of reference.h, on rows
// built from runs of the lengths where packets split (1-3, 126-130, 255-257)
// and on noise, with and without inversion and pad.
#include <gtest/gtest.h>

#include <random>

#include "raster/adaptivecompressor.h"
#include "raster/deltarowcompressor.h"
#include "raster/packbitscompressor.h"
#include "tests/raster/compressors/decoders.h"
#include "tests/raster/compressors/reference.h"
#include "tests/raster/compressors/rowsource.h"

namespace {

// Appends whole runs until at least n bytes are there, then cuts the row to n, so the last run may
// end up shorter than the length drawn for it.
Bytes RunRow(std::mt19937& rng, size_t n) {
  static const size_t kLengths[] = {1, 1, 1, 2, 2, 3, 4, 126, 127, 128, 129, 130, 255, 256, 257};
  std::uniform_int_distribution<size_t> pick(0, std::size(kLengths) + 3);
  std::uniform_int_distribution<int> byte(0, 255), few(0, 2);
  Bytes row;
  while (row.size() < n) {
    const size_t k = pick(rng);
    // Picks go from 0 to 18 but the table has 15 entries, so 4 draws in 19 give a run of 1 to 40
    // bytes instead of a length from the table.
    const size_t length = k < std::size(kLengths) ? kLengths[k] : 1 + rng() % 40;
    // Few distinct values, so neighbouring runs often continue each other.
    const uint8_t value = static_cast<uint8_t>(rng() % 3 == 0 ? byte(rng) : few(rng) * 0x7F);
    row.insert(row.end(), length, value);
  }
  row.resize(n);
  return row;
}

// Leaves repeat and rows at their default of 1, so one pull from the source stands for one image
// row.
std::vector<TestRow> AsRows(const std::vector<Bytes>& rows) {
  std::vector<TestRow> list;
  for (const Bytes& r : rows) list.push_back({r});
  return list;
}

// Rows that mostly follow the one before, with changed stretches of any length.
std::vector<Bytes> RowSeries(std::mt19937& rng, size_t n, size_t count) {
  // Needs n of at least 1, because n is a divisor below.
  std::vector<Bytes> rows{RunRow(rng, n)};
  while (rows.size() < count) {
    Bytes next = rows.back();
    const size_t changes = rng() % 12;
    for (size_t c = 0; c < changes; ++c) {
      const size_t at = rng() % n;
      // Stretches stop at the row end. Changes 0, 3, 6 and 9 may reach 40 bytes and so span
      // several delta commands of 8 bytes; the others have 1 to 9, around the length where one
      // command becomes two.
      const size_t length = std::min(n - at, size_t(1 + rng() % (c % 3 == 0 ? 40 : 9)));
      // A random byte may equal the one it replaces, so a stretch can hold unchanged bytes that
      // end a command early.
      for (size_t k = 0; k < length; ++k) next[at + k] = static_cast<uint8_t>(rng());
    }
    // About one row in five drops the edited copy for a fresh run row that has little to do with
    // its predecessor.
    rows.push_back(rng() % 5 == 0 ? RunRow(rng, n) : next);
  }
  return rows;
}

TEST(RowCompressorReference, PackBitsPacketsMatchTheStateMachine) {
  std::mt19937 rng(21);
  for (int trial = 0; trial < 400; ++trial) {
    const size_t n = 1 + rng() % (trial < 300 ? 300 : 3000);
    // One trial in seven is a single run across the whole row, which has to split into repeats of
    // at most 128.
    const Bytes row = trial % 7 == 0 ? Bytes(n, uint8_t(rng())) : RunRow(rng, n);
    for (uint16_t alignment : {1, 4})
      for (int32_t invert : {0, 1}) {
        TestRowSource source(static_cast<int16_t>(n), 1, 8, AsRows({row}));
        GPackBitsCompressor compressor(alignment, invert);
        compressor.SetSource(&source);
        ASSERT_EQ(compressor.Init(), 1);
        // The zero bytes that fill the row up to the alignment: n = 5 with alignment 4 gives 4 - 1
        // = 3, and alignment 1 always gives 0.
        const size_t pad = n % alignment ? alignment - n % alignment : 0;
        const Pulled p = PullOne(compressor, compressor.BufferSize());
        ASSERT_EQ(p.bytes, ReferencePackBits(row, pad, invert != 0))
            << "trial " << trial << " n " << n << " alignment " << alignment << " invert " << invert;
      }
  }
}

TEST(RowCompressorReference, DeltaRowCommandsMatchTheByteCount) {
  std::mt19937 rng(22);
  for (int image = 0; image < 40; ++image) {
    // The last images have 24-bit rows longer than 32767 bytes: long offsets.
    const uint8_t bpp = image < 30 ? 8 : 24;
    // The widest image has 19000 pixels of 3 bytes, 57000 bytes a row, while the width itself
    // still fits int16_t.
    const size_t width = 1 + rng() % (image < 30 ? 400 : 19000);
    const size_t n = width * bpp / 8;
    const std::vector<Bytes> rows = RowSeries(rng, n, 12);
    const int32_t invert = image & 1;
    TestRowSource source(static_cast<int16_t>(width), static_cast<int16_t>(rows.size()), bpp, AsRows(rows));
    GDeltaRowCompressor compressor(4, invert, 0);
    compressor.SetSource(&source);
    ASSERT_EQ(compressor.Init(), 1);
    // Both start as zeros and then carry over from row to row, as the compressor's own seed does,
    // so rows have to be pulled and compared in order.
    Bytes seed(n, 0), decoded(n, 0);
    for (const Bytes& row : rows) {
      const Pulled p = PullOne(compressor, compressor.BufferSize());
      ASSERT_TRUE(p.bytes == ReferenceDeltaRow(row, seed, invert != 0)) << "image " << image << " n " << n;
      // Inverted commands carry complemented bytes while the seed keeps the plain ones, so
      // applying them would not give back the source row.
      if (!invert) {
        ApplyDeltaRow(p.bytes, 0, p.bytes.size(), decoded);
        ASSERT_EQ(decoded, row);
      }
    }
  }
}

// The adaptive choice rebuilt from the reference encoders.
Bytes ReferenceBlock(const Bytes& row, Bytes& seed, bool first, size_t pad) {
  size_t seedEqual = 0, runEqual = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    seedEqual += row[i] == seed[i];
    if (i) runEqual += row[i] == row[i - 1];
  }
  // The first row after a reset gets no credit for matching the zero seed, though delta row can
  // still win below.
  if (first) seedEqual = 0;
  // Integer division: 90 bytes give 30, while rows under 3 bytes give 0. No count is below 0, so
  // such tiny rows are never sent unencoded.
  const size_t threshold = row.size() / 3;
  Bytes data;
  uint8_t method;
  if (runEqual < threshold && seedEqual < threshold) {
    method = 0;
    data = row;
    data.insert(data.end(), pad, 0);
    // The seed has to follow the row here and in the PackBits branch by hand; ReferenceDeltaRow
    // updates it itself.
    seed = row;
  } else if (runEqual > seedEqual) {
    method = 2;
    data = ReferencePackBits(row, pad, false);
    seed = row;
  } else {
    // A tie lands here, as PackBits needs strictly more equal neighbours than seed matches. Unlike
    // the other two methods, this one sends no pad.
    method = 3;
    data = ReferenceDeltaRow(row, seed, false);
  }
  // Method byte, then the data length with the high byte first: 300 bytes are stated as 0x01,
  // 0x2C.
  Bytes block{method, uint8_t(data.size() >> 8), uint8_t(data.size())};
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

TEST(RowCompressorReference, AdaptiveBlocksMatchTheChoice) {
  std::mt19937 rng(23);
  for (int image = 0; image < 30; ++image) {
    const size_t n = 1 + rng() % 2000;
    const std::vector<Bytes> rows = RowSeries(rng, n, 10);
    TestRowSource source(static_cast<int16_t>(n), static_cast<int16_t>(rows.size()), 8, AsRows(rows));
    GAdaptiveCompressor compressor(4, 0);
    compressor.SetSource(&source);
    ASSERT_EQ(compressor.Init(), 1);
    compressor.ResetSeedRow();
    const size_t pad = n % 4 ? 4 - n % 4 : 0;
    Bytes seed(n, 0), decodeSeed(n, 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      const Pulled p = PullOne(compressor, compressor.BufferSize());
      ASSERT_EQ(p.bytes, ReferenceBlock(rows[r], seed, r == 0, pad)) << "image " << image << " row " << r;
      const auto decoded = DecodeAdaptive(p.bytes, decodeSeed);
      ASSERT_EQ(decoded.size(), 1u);
      Bytes padded = rows[r];
      // Unencoded and PackBits blocks include the pad, so only the first n decoded bytes are
      // compared with the row.
      ASSERT_EQ(Bytes(decoded[0].begin(), decoded[0].begin() + n), padded);
    }
  }
}

// A source row shorter than the image keeps the bytes of the row before it
// behind its end, whichever way that row was sent (the seed row may then
// hold them), and across a reset of the seed.
TEST(RowCompressorReference, AdaptiveShortRowsKeepThePreviousRowBehind) {
  std::mt19937 rng(31);
  for (int image = 0; image < 40; ++image) {
    const size_t n = 20 + rng() % 600;
    std::vector<Bytes> full = RowSeries(rng, n, 12);
    // Noise rows go unencoded.
    for (Bytes& row : full)
      if (rng() % 3 == 0) std::generate(row.begin(), row.end(), [&] { return uint8_t(rng()); });
    std::vector<TestRow> given;
    for (size_t r = 0; r < full.size(); ++r) {
      Bytes bytes = full[r];
      if (r > 0 && rng() % 2 == 0) {
        bytes.resize(1 + rng() % (n - 1));
        // The expected row takes its tail from the row before. That one was already completed in
        // an earlier pass, so a tail can travel down through several short rows.
        std::copy(full[r - 1].begin() + bytes.size(), full[r - 1].end(), full[r].begin() + bytes.size());
      }
      given.push_back({bytes});
    }
    TestRowSource source(static_cast<int16_t>(n), static_cast<int16_t>(full.size()), 8, given);
    GAdaptiveCompressor compressor(4, 0);
    compressor.SetSource(&source);
    ASSERT_EQ(compressor.Init(), 1);
    const size_t pad = n % 4 ? 4 - n % 4 : 0;
    const size_t reset = rng() % full.size();
    Bytes seed(n, 0);
    bool first = true;
    for (size_t r = 0; r < full.size(); ++r) {
      // Only the seed and the first-row rule start over at a reset; the expected row still ends
      // with the bytes left from the row before.
      if (r == reset) {
        compressor.ResetSeedRow();
        seed.assign(n, 0);
        first = true;
      }
      const Pulled p = PullOne(compressor, compressor.BufferSize());
      ASSERT_EQ(p.bytes, ReferenceBlock(full[r], seed, first, pad)) << "image " << image << " row " << r;
      first = false;
    }
  }
}

}  // namespace
