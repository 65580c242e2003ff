// Vermaro colour settings grids and their readers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "settings/attributecomposite.h"
#include "settings/settingsclasses.h"
#include "settings/vermaro.h"
#include "tests/settings/devicemodel/visitlog.h"
#include "tests/settings/goldenbytes.h"

namespace {

using golden::Bytes;

// A job settings tree holding `grid` as node 295.
std::unique_ptr<GAttributeComposite> Tree(GVermaroAttribute* grid) {
  // The grid sits two levels down, inside group 304, so readers have to search below the root. A
  // null grid still leaves the group in place, which makes a tree without node 295 a different
  // case from no tree at all. The tree takes over the grid pointer.
  auto tree = std::make_unique<GAttributeComposite>(1);
  auto* group = new GAttributeComposite(304);
  if (grid != nullptr) group->Insert(grid);
  tree->Insert(group);
  return tree;
}

// Reads one cell and checks that the grid accepted it. The value starts as 0xEE, so a call that
// answers 1 without writing the cell shows up as 238 in the caller's comparison.
uint8_t Cell(const GVermaroAttribute& grid, int16_t row, int16_t column) {
  uint8_t value = 0xEE;
  EXPECT_EQ(grid.GetSetting(row, column, &value), 1) << row << "," << column;
  return value;
}

TEST(VermaroGrids, Defaults) {
  GVermaroAttribute basic(295);
  // The id given to the constructor picks the defaults: the same class starts cell 0,0 at 15 under
  // id 295 and at 16 under id 227.
  GVermaroAttribute alternate(227);
  EXPECT_EQ(Cell(basic, 0, 0), 15);
  EXPECT_EQ(Cell(alternate, 0, 0), 16);
  EXPECT_EQ(Cell(alternate, 2, 0), 32);
  EXPECT_EQ(Cell(basic, 1, 1), 50);
  EXPECT_EQ(Cell(basic, 2, 1), 62);

  GVermaroEnhancedAttribute enhanced(295);
  EXPECT_EQ(Cell(enhanced, 2, 0), 91);
  EXPECT_EQ(Cell(enhanced, 0, 1), 41);
  EXPECT_EQ(Cell(enhanced, 0, 2), 95);
  EXPECT_EQ(Cell(enhanced, 2, 3), 98);  // the page's, whatever the row

  // In this class column 3 has a value for each row, 103 for row 1 and 106 for row 2, where the
  // enhanced grid keeps a single 98. Column 2 is still one value for the whole grid.
  GVermaroEnhancedAttributeVer2 ver2(295);
  EXPECT_EQ(Cell(ver2, 1, 3), 103);
  EXPECT_EQ(Cell(ver2, 2, 3), 106);
  EXPECT_EQ(Cell(ver2, 3, 2), 95);

  // Constructed without an id, a grid starts with zeros in place of the defaults tied to an id.
  GVermaroAttribute unset;
  GVermaroEnhancedAttributeVer2 unsetVer2;
  for (int16_t row = 0; row < 3; ++row) {
    EXPECT_EQ(Cell(unset, row, 0), 0);
    EXPECT_EQ(Cell(unsetVer2, row, 3), 0);
  }
}

TEST(VermaroGrids, RefusedCells) {
  GVermaroAttribute basic(295);
  GVermaroEnhancedAttribute enhanced(295);
  GVermaroEnhancedAttributeVer2 ver2(295);
  // An answer of 1 means the cell is accepted, even if it holds no setting, and 0 means it is
  // refused. The calls go through the base pointer, yet each class keeps its own limits: row 3,
  // column 0 is refused by the basic grid and accepted by the enhanced one. Row 4 and negative
  // indexes are refused.
  struct Case {
    const GVermaroAttribute* grid;
    int16_t row, column;
    int32_t answer;
  } cases[] = {
      {&basic, 4, 0, 0},    {&enhanced, 4, 0, 0}, {&ver2, 4, 0, 0},    {&basic, 0, 3, 0},   {&basic, 3, 0, 0},
      {&basic, -1, 0, 0},   {&basic, 0, 4, 0},    {&basic, 0, 2, 1},   {&enhanced, 3, 0, 1}, {&enhanced, 0, 4, 1},
      {&enhanced, 0, 5, 0}, {&ver2, 3, 3, 1},     {&ver2, 0, -1, 0},
  };
  for (const Case& c : cases) {
    uint8_t value = 0xEE;
    EXPECT_EQ(c.grid->GetSetting(c.row, c.column, &value), c.answer)
        << c.grid->isA() << " " << c.row << "," << c.column;
  }
  // Writing is bounded like reading: a cell that GetSetting refuses cannot be set either.
  EXPECT_EQ(basic.SetSetting(0, 3, 1), 0);
  EXPECT_EQ(enhanced.SetSetting(4, 1, 1), 0);
}

TEST(VermaroGrids, RowThreeIsADefinedCell) {
  GVermaroEnhancedAttribute enhanced(295);
  EXPECT_EQ(Cell(enhanced, 3, 0), 0);
  EXPECT_EQ(Cell(enhanced, 3, 1), 0);
  // Row 3 can be written and is carried along by the copy constructor, although saving leaves it
  // out.
  ASSERT_EQ(enhanced.SetSetting(3, 1, 44), 1);
  GVermaroEnhancedAttribute copy(enhanced);
  EXPECT_EQ(Cell(copy, 3, 1), 44);
  // Not part of the stored form: a stored grid reads back with 0.
  GCountedPtr back(golden::Load<GVermaroEnhancedAttribute>(golden::Save(&enhanced)));
  ASSERT_TRUE(back);
  EXPECT_EQ(Cell(*back.As<GVermaroAttribute>(), 3, 1), 0);
  // Equality must ignore row 3 as well: the grid read back has 0 in cell 3,1 where the original
  // has 44, and they still count as equal.
  EXPECT_TRUE(back->IsDeepEqual(&enhanced));

  GVermaroEnhancedAttributeVer2 ver2(295);
  EXPECT_EQ(Cell(ver2, 3, 3), 0);
}

TEST(VermaroGrids, StoredForms) {
  struct Case {
    const char* name;
    std::function<GVermaroAttribute*()> make;
    std::vector<uint8_t> expected;
  };
  // Cells are stored as 16-bit numbers, row by row, with values for the whole grid last. The
  // enhanced grid writes the pairs 70 and 41, 80 and 51, 91 and 61, then 95 and 98. Version 2
  // writes three cells per row and ends with 95. Changing this order would break reading of
  // streams already stored.
  Case cases[] = {
      {"basic", [] { return new GVermaroAttribute(295, 1, 2, 3, 4, 5, 6); },
       Bytes().open(792).attribute(295, 0, 1).i32(1).u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).close()},
      {"enhanced", [] { return new GVermaroEnhancedAttribute(295); },
       Bytes().open(797).attribute(295, 0, 1).i32(1).u16(70).u16(41).u16(80).u16(51).u16(91).u16(61).u16(95).u16(98)
           .close()},
      {"version 2", [] { return new GVermaroEnhancedAttributeVer2(295); },
       Bytes().open(1201).attribute(295, 0, 1).i32(1).u16(70).u16(41).u16(100).u16(80).u16(51).u16(103).u16(91)
           .u16(61).u16(106).u16(95).close()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GCountedPtr grid(c.make());
    grid->SetSerialNumber(0);
    std::vector<uint8_t> bytes = golden::Save(grid.Get());
    EXPECT_EQ(bytes, c.expected);
    // Loading through the base type leaves the choice of class to the stored id, which the isA
    // check then confirms.
    GCountedPtr back(golden::Load<GVermaroAttribute>(bytes, SettingsClassFilter()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isA(), grid->isA());
    EXPECT_TRUE(back->IsDeepEqual(grid.Get()));
    // The attribute part plus the version and the cells.
    EXPECT_EQ(back->binaryStoreSize(), RWCollectable().binaryStoreSize() + 20 + (c.expected.size() - 25));
  }
  // Cells are read back into bytes.
  std::vector<uint8_t> wide = Bytes().open(792).attribute(295, 0, 1).i32(1).u16(0x1FF).u16(2).u16(3).u16(4).u16(5)
                                  .u16(6).close();
  GCountedPtr read(golden::Load<GVermaroAttribute>(wide));
  ASSERT_TRUE(read);
  // The stored cell 0x1FF does not fit in a byte and reads as 0xFF, without the load failing.
  EXPECT_EQ(Cell(*read.As<GVermaroAttribute>(), 0, 0), 0xFF);
}

TEST(VermaroGrids, ReadersCheckTheGridClass) {
  auto basic = Tree(new GVermaroAttribute(295));
  auto enhanced = Tree(new GVermaroEnhancedAttribute(295));
  auto ver2 = Tree(new GVermaroEnhancedAttributeVer2(295));
  auto none = Tree(nullptr);
  // Each reader works on one grid class and answers kVermaroNotFound for the others, since the
  // same row and column can mean different things: cell 0,0 is 15 in a basic grid and 70 in an
  // enhanced one. An accepted cell without a setting reads as 0, which is not the same as not
  // found.
  struct Case {
    const char* name;
    uint16_t got, expected;
  } cases[] = {
      {"enhanced edge control", ReadEnhancedSetting(3, 2, enhanced.get()), 95},
      {"enhanced page sRGB", ReadEnhancedSetting(3, 3, enhanced.get()), 98},
      {"basic colour map", ReadVermaroSetting(1, 0, basic.get()), 21},
      {"basic accepted empty cell", ReadVermaroSetting(1, 2, basic.get()), 0},
      {"basic refused cell", ReadVermaroSetting(0, 3, basic.get()), kVermaroNotFound},
      {"no node 295", ReadVermaroSetting(0, 0, none.get()), kVermaroNotFound},
      {"no tree", ReadVer2Setting(0, 0, nullptr), kVermaroNotFound},
      // A grid of another generation is never read as this one.
      {"enhanced read as basic", ReadVermaroSetting(0, 0, enhanced.get()), kVermaroNotFound},
      {"version 2 read as enhanced", ReadEnhancedSetting(0, 0, ver2.get()), kVermaroNotFound},
      {"basic read as version 2", ReadVer2Setting(0, 3, basic.get()), kVermaroNotFound},
      {"enhanced read as version 2", ReadVer2Setting(1, 3, enhanced.get()), kVermaroNotFound},
      {"basic read as enhanced", ReadEnhancedSetting(0, 1, basic.get()), kVermaroNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(VermaroGrids, PerValueReaders) {
  auto basic = Tree(new GVermaroAttribute(295));
  // The arguments follow the stored order, and the numbers differ from the defaults and from the
  // version 2 grid below. A reader that took the wrong cell or fell back to defaults would
  // therefore give another number: graphics neutral grays are 81 here and 82 there.
  auto enhanced = Tree(new GVermaroEnhancedAttribute(295, 71, 42, 81, 52, 92, 63, 96, 99));
  auto ver2 = Tree(new GVermaroEnhancedAttributeVer2(295, 72, 43, 101, 82, 53, 104, 93, 64, 107, 97));
  EXPECT_EQ(ReadVermaroColorMap(kVermaroPhoto, basic.get()), 31);
  EXPECT_EQ(ReadVermaroBasicHalftone(kVermaroGraphics, basic.get()), 50);
  EXPECT_EQ(ReadVermaroNeutralGrays(kVermaroGraphics, enhanced.get(), kVermaroEnhancedGrid), 81);
  EXPECT_EQ(ReadVermaroNeutralGrays(kVermaroGraphics, ver2.get(), kVermaroVer2Grid), 82);
  EXPECT_EQ(ReadVermaroHalftone(kVermaroPhoto, enhanced.get(), kVermaroEnhancedGrid), 63);
  EXPECT_EQ(ReadVermaroHalftone(kVermaroPhoto, ver2.get(), 0), 64);  // anything but 3 means version 2
  EXPECT_EQ(ReadVermaroEdgeControl(enhanced.get(), kVermaroEnhancedGrid), 96);
  EXPECT_EQ(ReadVermaroEdgeControl(ver2.get(), kVermaroVer2Grid), 97);
  EXPECT_EQ(ReadVermaroPageSRGB(enhanced.get()), 99);
  // The version 2 constructor takes three values per row, so the text row is 72, 43, 101 and its
  // sRGB value is the third of them.
  EXPECT_EQ(ReadVermaroSRGB(kVermaroText, ver2.get()), 101);
  // The kind names the wrong grid: not found rather than another layout.
  EXPECT_EQ(ReadVermaroHalftone(kVermaroText, enhanced.get(), kVermaroVer2Grid), kVermaroNotFound);
  // This reader takes no kind argument, so the class of the grid found in the tree is what makes
  // it refuse.
  EXPECT_EQ(ReadVermaroColorMap(kVermaroText, ver2.get()), kVermaroNotFound);
}

TEST(VermaroGrids, ClassesEqualityAndCopies) {
  GVermaroEnhancedAttribute enhanced(295);
  GVermaroEnhancedAttributeVer2 ver2(295);
  GVermaroAttribute basic(295);
  // The enhanced grids can be used through a GVermaroAttribute pointer, but the class id check
  // does not treat them as 792. Code that tests for 792 sees basic grids only, which keeps the
  // layouts apart.
  EXPECT_FALSE(enhanced.IsKindOf(792));
  EXPECT_FALSE(ver2.IsKindOf(792));
  EXPECT_TRUE(enhanced.IsKindOf(797) && enhanced.IsKindOf(753) && enhanced.IsKindOf(751));
  EXPECT_TRUE(ver2.IsKindOf(1201));
  EXPECT_FALSE(basic.IsKindOf(797));

  EXPECT_FALSE(enhanced.SameSettings(ver2));
  // Copying between grid classes is refused and reported by a false result, so callers have to
  // check it.
  EXPECT_FALSE(basic.CopySettings(enhanced));
  GVermaroEnhancedAttribute other(296);
  // SameSettings compares the cells without the id, while IsDeepEqual below also needs equal ids.
  // Grids 296 and 295 start with the same defaults, so they agree on the first test and differ on
  // the second.
  EXPECT_TRUE(other.SameSettings(enhanced));
  EXPECT_FALSE(other.IsDeepEqual(&enhanced));  // ids differ
  other.SetSetting(1, 0, 1);
  EXPECT_FALSE(other.SameSettings(enhanced));
  EXPECT_TRUE(enhanced.CopySettings(other));
  EXPECT_EQ(Cell(enhanced, 1, 0), 1);
  // CopySettings moves the cells only; the target keeps its own id and so its place in a settings
  // tree.
  EXPECT_EQ(enhanced.GetId(), 295);

  GVermaroEnhancedAttributeVer2 assigned;
  assigned = ver2;
  // Unlike CopySettings, assignment must take the id along, because IsDeepEqual fails when ids
  // differ.
  EXPECT_TRUE(assigned.IsDeepEqual(&ver2));

  GAttributeComposite settings(1);
  settings.Insert(new GVermaroAttribute(295));
  settings.Insert(new GVermaroEnhancedAttributeVer2(296));
  // Settings only: Accept visits nothing and answers success.
  visitlog::VisitLog peripheral;
  EXPECT_EQ(settings.Accept(peripheral), 0);
  EXPECT_TRUE(peripheral.visits.empty());
}

}  // namespace
