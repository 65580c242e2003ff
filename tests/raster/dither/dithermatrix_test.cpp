/*
 * Pins the stored bytes of a dither matrix, its bounds checks and the search for a fitting matrix
 * in a list. The storage tests build records field by field and compare them with what SaveGuts
 * writes, or feed them to RestoreGuts, including older versions and damaged ones. The access tests
 * read and write cells, rows and the cursor at and beyond the edges, where reads give 0 and writes
 * do nothing. The last tests cover copies that must not share cells and FindMatch, whose results
 * are told apart by the ids given at construction.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "raster/dithermatrix.h"
#include "tests/core/recordtest.h"

using namespace recordtest;

namespace {

// Stored row by row: as a 2 by 2 matrix the first row is 10, 20 and the second 30, 40.
const uint8_t kCells[4] = {10, 20, 30, 40};

TEST(DitherMatrix, StoredFormAndSize) {
  GDitherMatrix matrix(2, 2, kCells, 600, 300, 1, 2, -1, 7);
  matrix.SetSendFlag(1);
  matrix.SetSerialNumber(42);
  // version, width, height, cells row by row, x res, send flag, y res, selectors 1-3.
  std::vector<uint8_t> expected = Bytes()
                                      .component(7, 42)
                                      .i32(3)
                                      .u16(2)
                                      .u16(2)
                                      .u8(10).u8(20).u8(30).u8(40)
                                      .i16(600)
                                      .u32(1)
                                      .i16(300)
                                      .u16(1)
                                      .u16(2)
                                      .i16(-1);
  EXPECT_EQ(SaveGuts(matrix), expected);
  // Four cells plus 22 bytes of fixed fields: 4 for the version, 4 for the sides, 4 for the
  // resolutions, 4 for the send flag and 6 for the selectors.
  EXPECT_EQ(OwnStoredSize(matrix), 4u + 22u);
  EXPECT_EQ(FileStoreBytes(&matrix), RWRecursiveStoreSize(&matrix));
  EXPECT_EQ(GDitherMatrix::kClassId, 774);
  EXPECT_TRUE(matrix.IsKindOf(774) && matrix.IsKindOf(751));
  EXPECT_STREQ(RWFactory::Instance().className(774), "GDitherMatrix");

  std::unique_ptr<GDitherMatrix> back(LoadObject<GDitherMatrix>(SaveObject(&matrix)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(&matrix));
  // The row comes first and the column second: (1, 0) is 30, while (0, 1) would be 20.
  EXPECT_EQ(back->Cell(1, 0), 30);
}

TEST(DitherMatrix, OlderVersionsTakeDefaults) {
  GDitherMatrix v1;
  // A version 1 record ends after the x resolution. The y resolution is then taken from it, and
  // the send flag and selectors become 0.
  ASSERT_TRUE(RestoreGuts(v1, Bytes().component(5, 9).i32(1).u16(2).u16(1).u8(7).u8(8).i16(300)));
  EXPECT_EQ(v1.Width(), 2);
  EXPECT_EQ(v1.Height(), 1);
  EXPECT_EQ(v1.XResolution(), 300);
  EXPECT_EQ(v1.YResolution(), 300);
  EXPECT_EQ(v1.SendFlag(), 0u);
  EXPECT_EQ(v1.Selector1(), 0);
  EXPECT_EQ(v1.Selector2(), 0);
  EXPECT_EQ(v1.Selector3(), 0);
  EXPECT_EQ(v1.Cell(0, 1), 8);

  GDitherMatrix v2;
  // Version 2 adds the send flag but still no y resolution, which again follows x.
  ASSERT_TRUE(RestoreGuts(v2, Bytes().component(5, 9).i32(2).u16(1).u16(1).u8(7).i16(600).u32(5)));
  EXPECT_EQ(v2.SendFlag(), 5u);
  EXPECT_EQ(v2.YResolution(), 600);
}

TEST(DitherMatrix, RestoreRejectsBadRecords) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The head stops before the cells and the tail holds what follows them, so a case can supply
  // exactly the cells its sides call for.
  auto head = [](int32_t version, uint16_t w, uint16_t h) { return Bytes().component(1, 1).i32(version).u16(w).u16(h); };
  std::vector<uint8_t> tail = Bytes().i16(300).u32(0).i16(300).u16(0).u16(0).i16(0);
  // The records with bad sides or versions are complete otherwise, so a refusal can only come from
  // that one field. Width 256, for example, brings all its 256 cells.
  const Case cases[] = {
      {"zero width", Concat({head(3, 0, 4), tail})},
      {"zero height", Concat({head(3, 4, 0), tail})},
      {"width 256", Concat({head(3, 256, 1), std::vector<uint8_t>(256, 1), tail})},
      {"height 256", Concat({head(3, 1, 256), std::vector<uint8_t>(256, 1), tail})},
      {"version 0", Concat({head(0, 1, 1), {9}, tail})},
      {"version 4", Concat({head(4, 1, 1), {9}, tail})},
      {"cells cut short", Concat({head(3, 4, 4), {1, 2, 3}})},
      {"fields cut short", Concat({head(3, 1, 1), {9}, Bytes().i16(300).u32(0).i16(300)})},
  };
  for (const Case& c : cases) {
    GDitherMatrix matrix;
    EXPECT_FALSE(RestoreGuts(matrix, c.bytes)) << c.name;
  }
  // The largest sides are accepted.
  GDitherMatrix big;
  EXPECT_TRUE(RestoreGuts(big, Concat({head(3, 255, 255), std::vector<uint8_t>(255 * 255, 3), tail})));
  EXPECT_EQ(big.Cell(254, 254), 3);
}

TEST(DitherMatrix, RowsAndCursorWrap) {
  const uint8_t cells[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  GDitherMatrix matrix(4, 2, cells, 300, 1);
  uint8_t row[64] = {};
  // Starts at column 3 of row 0 and wraps within that row: d, then a, b, c. The result is the
  // width, however large the buffer is.
  ASSERT_EQ(matrix.GetRow(row, sizeof row, 3, 0), 4u);
  EXPECT_EQ(std::memcmp(row, "dabc", 4), 0);
  ASSERT_EQ(matrix.GetRow(row, 4, 1, 1), 4u);
  EXPECT_EQ(std::memcmp(row, "fghe", 4), 0);
  // Too small a buffer, or a place outside the matrix: nothing written.
  std::memset(row, 0, sizeof row);
  // In turn: a buffer one byte short, row 2 of a matrix with two rows, and column 4 of one with
  // four columns.
  EXPECT_EQ(matrix.GetRow(row, 3, 0, 0), 0u);
  EXPECT_EQ(matrix.GetRow(row, sizeof row, 0, 2), 0u);
  EXPECT_EQ(matrix.GetRow(row, sizeof row, 4, 0), 0u);
  EXPECT_EQ(row[0], 0);

  // The cursor starts at column 2 of row 1 and stays in that row: g, h, then back to e and not on
  // to the row above.
  matrix.SetCursor(2, 1);
  std::string seen;
  for (int i = 0; i < 6; ++i) seen += static_cast<char>(matrix.NextThreshold());
  EXPECT_EQ(seen, "ghefgh");
  // Row 5 does not exist, so the cursor yields 0, as it does for a matrix without cells.
  matrix.SetCursor(0, 5);
  EXPECT_EQ(matrix.NextThreshold(), 0);
  GDitherMatrix empty;
  EXPECT_EQ(empty.NextThreshold(), 0);
}

TEST(DitherMatrix, CellsOutsideReadZeroAndAreNotWritten) {
  GDitherMatrix matrix(2, 2, kCells, 300, 1);
  matrix.SetCell(1, 1, 99);
  matrix.SetCell(2, 0, 77);
  // In row order column 2 of row 0 has the same index as (1, 0), so a check of the index alone
  // would let this write change a neighbouring cell.
  matrix.SetCell(0, 2, 77);
  EXPECT_EQ(matrix.Cell(1, 1), 99);
  EXPECT_EQ(matrix.Cell(2, 0), 0);
  EXPECT_EQ(matrix.Cell(0, 2), 0);
  uint8_t out[4] = {};
  ASSERT_EQ(matrix.CopyThresholds(out, sizeof out, 2, 2), 4u);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], 99);
}

TEST(DitherMatrix, CopyThresholdsBoundedByBufferAndMatrix) {
  GDitherMatrix matrix(2, 2, kCells, 300, 1);
  uint8_t out[8];
  // 0xEE is none of the cell values, so bytes left alone can be told from copied ones.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(matrix.CopyThresholds(out, 3, 2, 2), 0u);  // buffer too small
  // Eight values would fit the buffer, but the matrix has only four; nothing is copied rather than
  // a part.
  EXPECT_EQ(matrix.CopyThresholds(out, sizeof out, 4, 2), 0u);  // more than the matrix holds
  EXPECT_EQ(matrix.CopyThresholds(out, sizeof out, 0, 2), 0u);
  EXPECT_EQ(out[0], 0xEE);
  // The two counts matter only through their product: 1 by 3 copies the first three cells in
  // storage order, running on into the second row.
  EXPECT_EQ(matrix.CopyThresholds(out, sizeof out, 1, 3), 3u);
  EXPECT_EQ(out[2], 30);
  EXPECT_EQ(out[3], 0xEE);
}

TEST(DitherMatrix, CopiesOwnTheirThresholds) {
  GDitherMatrix matrix(2, 2, kCells, 600, 300, 1, 2, -1, 7);
  GDitherMatrix copy(matrix);
  EXPECT_TRUE(copy.IsDeepEqual(&matrix));
  // Changing the copy must leave the original at 10, which fails if both share one cell array.
  copy.SetCell(0, 0, 1);
  EXPECT_EQ(matrix.Cell(0, 0), 10);
  EXPECT_FALSE(copy.IsDeepEqual(&matrix));

  GDitherMatrix assigned;
  assigned = matrix;
  EXPECT_TRUE(assigned.IsDeepEqual(&matrix));
  // Assigning a matrix to itself must not release or clear the cells before they are copied.
  assigned = *&assigned;
  EXPECT_EQ(assigned.Cell(1, 1), 40);
  // The send flag is part of the deep comparison, not only the cells.
  assigned.SetSendFlag(1);
  EXPECT_FALSE(assigned.IsDeepEqual(&matrix));
}

TEST(DitherMatrix, FindMatch) {
  std::vector<GCountedPtr> list;
  auto add = [&](int16_t x, int16_t y, uint8_t s1, uint8_t s2, int16_t s3) {
    // The id is the list size before the insertion, so it equals the index and serves as the
    // expected value below.
    list.emplace_back(new GDitherMatrix(1, 1, kCells, x, y, s1, s2, s3, static_cast<int32_t>(list.size())));
  };
  add(300, 300, 1, 2, 3);   // 0
  add(600, 600, 1, 2, 3);   // 1
  add(600, 600, 4, 0, 3);   // 2: selector 2 of 0
  add(600, 600, 1, 2, -1);  // 3: eligible in strict matching
  add(600, 300, 0, 0, 0);   // 4
  struct Case {
    const char* name;
    int16_t x, y;
    uint8_t s1, s2;
    int16_t s3;
    // The search begins one behind this index, so -1 covers the whole list and 1 starts at entry
    // 2.
    int32_t position;
    // Strict matching accepts only matrices whose own selector 3 is -1 and ignores the wanted one;
    // resolutions and the first two selectors still have to fit.
    bool strict;
    int32_t expected;  // id, -1 for none
  };
  // A selector of 0 fits anything, on the wanted side for selector 1 and on the matrix side for
  // all three: entry 4 with 0, 0, 0 answers a search for 9, 9, 9. Resolutions must be equal, and
  // among several fits the first one wins.
  const Case cases[] = {
      {"exact", 600, 600, 1, 2, 3, -1, false, 1},
      {"starts after position", 600, 600, 1, 2, 3, 1, false, -1},
      {"wanted selector 1 of 0 takes any", 600, 600, 0, 2, 3, 1, false, 2},
      {"matrix selector 2 of 0 takes any", 600, 600, 4, 9, 3, -1, false, 2},
      {"selector 3 differs", 600, 600, 1, 2, 5, -1, false, -1},
      {"strict skips selector 3 other than -1", 600, 600, 1, 2, 3, -1, true, 3},
      {"strict ignores wanted selector 3", 600, 600, 1, 2, 77, -1, true, 3},
      {"no nearest resolution", 1200, 1200, 0, 0, 0, -1, false, -1},
      {"y resolution counts", 600, 300, 9, 9, 9, -1, false, 4},
      {"strict needs -1 even on exact", 300, 300, 1, 2, 3, -1, true, -1},
      {"position past end", 600, 600, 0, 0, 0, 9, false, -1},
  };
  for (const Case& c : cases) {
    GDitherMatrix* found = GDitherMatrix::FindMatch(c.x, c.y, c.s1, c.s2, c.s3, c.position, list, c.strict);
    EXPECT_EQ(found == nullptr ? -1 : found->GetId(), c.expected) << c.name;
  }
  // An entry held by the list alone reads 0 here, so a higher count would mean that the search
  // kept a reference.
  for (const GCountedPtr& entry : list) EXPECT_EQ(entry->GetReferenceCount(), 0) << "search holds only while looking";
}

}  // namespace
