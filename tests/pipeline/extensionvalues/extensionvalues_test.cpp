// The value queries driver extensions make: a property sheet's tree, or at
// print time the place the command being processed decides.
#include <gtest/gtest.h>

#include "pipeline/documentcommands.h"
#include "pipeline/extensionvalues.h"
#include "pipeline/printerextensions.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"

namespace {

namespace A = AttributeId;
namespace V = ValueQueryResult;

// Takes pairs of id and value, while GValueAttribute takes the value first, hence the swap. The
// caller owns the tree and has to put it in a holder.
GAttributeComposite* Tree(std::initializer_list<std::pair<int32_t, int16_t>> values) {
  auto* tree = new GAttributeComposite(0);
  for (auto [id, value] : values) tree->Insert(new GValueAttribute(value, id));
  return tree;
}

// Keep this an aggregate: brace initialisation then lets the arrays behind the lists live as long
// as the table. With a constructor that copies the list, they would be gone before the loop reads
// them.
struct Case {
  int32_t id;
  std::initializer_list<std::pair<int32_t, int16_t>> values;
  uint16_t result;
  uint16_t out;
};

// Each row is a query id, the tree it is asked against, the expected result and the expected
// output. Duplex 1 gives 152 and 2 gives 153, while the paper sizes 0x4000 and 9 share the answer
// 59. An output of 7 in a row means that nothing was written.
TEST(ExtensionValues, PropertySheetTreeAnswers) {
  const Case kCases[] = {
      {150, {{A::Duplex, 1}}, V::kOk, 152},
      {150, {{A::Duplex, 2}}, V::kOk, 153},
      {30, {{A::PaperSizeKey, 0x4000}}, V::kOk, 59},
      {30, {{A::PaperSizeKey, 9}}, V::kOk, 59},
      {30, {{A::PaperSizeKey, 1}}, V::kOk, 31},
      {70, {{A::Orientation, 90}}, V::kOk, 72},
      {110, {{A::PaperSource, 19}}, V::kOk, 113},
      {110, {{A::PaperSource, 22}}, V::kOk, 121},
      {130, {{A::OutputBin, 20}}, V::kOk, 141},
      {245, {{A::Collate, 1}}, V::kOk, 1},
      {245, {{A::Collate, 2}}, V::kOk, 0},
      {245, {}, V::kOk, 0},  // always answered
      {60, {{A::PaperSizeKey, 1}}, V::kPrintTimeOnly, 7},
      {99, {}, V::kUnknownId, 7},
      {240, {}, V::kMissing, 7},
  };
  DriverExtensionExchange exchange;
  for (const Case& c : kCases) {
    GCountedPtr tree(Tree(c.values));
    // Set to 7 before each query, so an output the query leaves alone can be told from one it sets
    // to 0.
    uint16_t out = 7;
    EXPECT_EQ(DispatchValueQuery(c.id, &out, static_cast<GAttributeComposite*>(tree.Get()), &exchange), c.result) << c.id;
    EXPECT_EQ(out, c.out) << c.id;
  }
  uint16_t out = 0;
  // With neither a tree nor an exchange there is nowhere to read from, and the query reports a
  // missing value.
  EXPECT_EQ(DispatchValueQuery(150, &out, nullptr, nullptr), V::kMissing);
}

TEST(ExtensionValues, ResolutionCodes) {
  struct R {
    int16_t x, y, mode;
    uint16_t code;
  };
  // 600 x 600 gives 202 in mode 1 but 204 in mode 2, so the mode takes part in the choice. The
  // uneven 1200 x 600 answers 1200, its x value.
  for (R r : {R{300, 300, 1, 201}, R{600, 600, 1, 202}, R{600, 600, 2, 204}, R{1200, 1200, 2, 203}, R{1200, 600, 1, 1200}}) {
    GCountedPtr tree(new GAttributeComposite(0));
    // The three values sit in a group of their own below the root of the tree, not beside it.
    auto* resolution = new GAttributeComposite(A::Resolution);
    resolution->Insert(new GValueAttribute(r.x, A::ResolutionX));
    resolution->Insert(new GValueAttribute(r.y, A::ResolutionY));
    resolution->Insert(new GValueAttribute(r.mode, 325));
    tree->Insert(resolution);
    DriverExtensionExchange exchange;
    uint16_t out = 0;
    EXPECT_EQ(DispatchValueQuery(200, &out, static_cast<GAttributeComposite*>(tree.Get()), &exchange), V::kOk);
    EXPECT_EQ(out, r.code) << r.x << "x" << r.y << "/" << r.mode;
  }
}

// At print time the command decides where a value is read: Duplex comes from
// the job at page end; under any other command than document start, page
// start and page end it is missing.
TEST(ExtensionValues, PrintTimePlaces) {
  // The queries below pass no tree, so the answers come from the exchange's settings and command.
  // Here 2 in attribute 247 reads as collated, whereas the property sheet test reads 2 in Collate
  // as not collated.
  GCountedPtr job(Tree({{A::Duplex, 2}, {A::Collate247, 2}}));
  DriverExtensionExchange exchange;
  exchange.settings = static_cast<GAttributeComposite*>(job.Get());
  GCountedPtr pageEnd(new GPageEnd);
  GCountedPtr documentEnd(new GDocumentEnd);
  uint16_t out = 0;
  exchange.command = static_cast<GCommand*>(pageEnd.Get());
  EXPECT_EQ(DispatchValueQuery(150, &out, nullptr, &exchange), V::kOk);
  EXPECT_EQ(out, 153);
  EXPECT_EQ(DispatchValueQuery(245, &out, nullptr, &exchange), V::kOk);
  EXPECT_EQ(out, 1);
  exchange.command = static_cast<GCommand*>(documentEnd.Get());
  // Marks the output again: a missing value must leave it untouched.
  out = 7;
  EXPECT_EQ(DispatchValueQuery(150, &out, nullptr, &exchange), V::kMissing);
  EXPECT_EQ(out, 7);
  // Collation is always answered: outside the three commands, and for a job
  // without 247, as "not collated".
  EXPECT_EQ(DispatchValueQuery(245, &out, nullptr, &exchange), V::kOk);
  EXPECT_EQ(out, 0);
  GCountedPtr bare(Tree({}));
  exchange.settings = static_cast<GAttributeComposite*>(bare.Get());
  exchange.command = static_cast<GCommand*>(pageEnd.Get());
  out = 7;
  EXPECT_EQ(DispatchValueQuery(245, &out, nullptr, &exchange), V::kOk);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(DispatchValueQuery(10, &out, nullptr, &exchange), V::kMissing);  // no generator
}

// Names match by case: "Plain" gives 89, but "plain" falls back to 83, the same code as null. Tray
// 7 comes back unchanged, while 6 and 26 are translated.
TEST(ExtensionValues, MediaAndTrayTables) {
  EXPECT_EQ(ExtensionMediaCode("Plain"), 89);
  EXPECT_EQ(ExtensionMediaCode("Gloss"), 97);
  EXPECT_EQ(ExtensionMediaCode("28 lb Type2"), 99);
  EXPECT_EQ(ExtensionMediaCode("plain"), 83);
  EXPECT_EQ(ExtensionMediaCode(nullptr), 83);
  EXPECT_EQ(ExtensionTrayCode(6), 115);
  EXPECT_EQ(ExtensionTrayCode(26), 125);
  EXPECT_EQ(ExtensionTrayCode(7), 7);
  EXPECT_EQ(ExtensionPaperCode(55), 46);
}

}  // namespace
