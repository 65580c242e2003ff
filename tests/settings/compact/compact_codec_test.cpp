// Compact codec: golden bytes per record form, schema filtering and filling,
// skipping of unknown records, bounds on outside input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classlib/rwbstream.h"
#include "settings/compactcodec.h"
#include "settings/attributecomposite.h"
#include "settings/customsize.h"
#include "settings/enumattribute.h"
#include "settings/formtray.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "settings/vermaro.h"

namespace compact_codec_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The signature that comes before the root record in the golden bytes. Restore checks it and gives
// null when one of its 20 bytes differs.
Bytes Sig() { return Bytes(20, 0x73); }
// Takes the first part by value, so the caller's bytes stay as they were and calls can be nested.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A model whose defaults are group 360 {value 253 = 1, range 300, string 301,
// group 365 {value 1}}; configuration has nothing.
class FakeModel : public GCompactSchemaSource {
 public:
  // The argument becomes the default of value 253, which lets two models differ in a single
  // setting.
  explicit FakeModel(int16_t duplexDefault = 1) : duplex_(duplexDefault) {}
  // The address serves as the key, so two models get separate schemas even though they have the
  // same class.
  const void* SchemaKey() const override { return this; }
  // Builds a new tree on each call. Restore uses these defaults in two ways: they decide which ids
  // and classes are accepted, and they fill in what the input leaves out. Enumeration 259 is in no
  // saved tree below, so finding it after a restore proves the filling.
  MPersistentComponent* NewDefaultSettings() const override {
    auto* g = new GAttributeComposite(360);
    g->Insert(new GValueAttribute(duplex_, 253));
    g->Insert(new GRangeAttribute(1, 999, 1, 1, 300));
    g->Insert(new GStringAttribute("x", 301));
    auto* p = new GAttributeComposite(365);
    p->Insert(new GValueAttribute(1, 1));
    g->Insert(p);
    auto* e = new GEnumAttribute(259);
    e->Insert(new GValueAttribute(3, 1));
    g->Insert(e);
    return g;
  }
  MPersistentComponent* FindConfigurationNode(int32_t) const override { return nullptr; }

 private:
  int16_t duplex_;
};

// Releases a settings tree at the end of a test. Null is allowed, as a failed Restore gives null.
// Use one Tree per root, because each one releases its node.
struct Tree {
  explicit Tree(MPersistentComponent* n) : node(n) {}
  ~Tree() {
    if (node != nullptr) DeleteIfUnreferenced(node);
  }
  MPersistentComponent* node;
};

// Saves with a fresh codec, so no state carries over between calls. The bytes are returned even if
// the save answers 0, which lets tests look at what a failed save leaves behind.
Bytes SaveOf(MPersistentComponent* tree, int32_t mode, int32_t* result = nullptr) {
  GCompactCodec codec;
  Bytes out;
  const int32_t r = codec.Save(tree, &out, mode);
  if (result != nullptr) *result = r;
  return out;
}

// Gives null both for a missing id and for a node of another class, so one check covers the two
// cases.
template <typename T>
T* Child(MPersistentComponent* group, int32_t id) {
  return dynamic_cast<T*>(group->FindById(id));
}

// Values 0 to 20 fit into the tag itself as 110 plus the value, leaving three bytes with the id:
// 20 becomes tag 130. Values outside that range, such as 21 and -1, need tag 3 and a 16-bit number
// after the id. Numbers are written low byte first, so id 300 is 0x2C, 0x01. A string's count
// includes its closing zero, which is why the empty string has count 1.
TEST(CompactCodecGolden, LeafRecordsInModeZero) {
  Tree root(new GAttributeComposite(360));
  root.node->Insert(new GValueAttribute(20, 253));
  root.node->Insert(new GValueAttribute(21, 254));
  root.node->Insert(new GValueAttribute(-1, 255));
  root.node->Insert(new GRangeAttribute(1, 999, 1, 5, 300));
  root.node->Insert(new GStringAttribute("", 301));
  root.node->Insert(new GStringAttribute("ab", 302));
  Bytes body = {
      130, 0xFD, 0x00,                                      // value 20 -> tag 130, id 253
      3, 0xFE, 0x00, 21, 0,                                 // value 21 -> tag 3
      3, 0xFF, 0x00, 0xFF, 0xFF,                            // value -1 -> tag 3
      5, 1, 0, 0x2C, 0x01, 0xE7, 0x03, 1, 0, 1, 0, 5, 0,    // range: ver, id, max, min, step, value
      7, 0x2D, 0x01, 1, 0, 0,                               // empty string
      7, 0x2E, 0x01, 3, 0, 'a', 'b', 0,                     // "ab"
  };
  // A composite's length is 4 plus the bytes of its children and leaves out its own end tag. The
  // children here take 40 bytes, so the length is 44 and its high byte is 0.
  const uint16_t length = static_cast<uint16_t>(body.size() + 4);
  Bytes expected = Cat(Sig(), Bytes{1, 1, 0, 0x68, 0x01, static_cast<uint8_t>(length), 0});
  expected = Cat(Cat(expected, body), Bytes{0});
  int32_t result = 0;
  EXPECT_EQ(SaveOf(root.node, 0, &result), expected);
  EXPECT_EQ(result, 1);
}

// Mode 1 writes versions and ids in four bytes, while the length stays at two. The child takes 5
// bytes, one for tag 112 and four for its id, so the length is 4 + 5 = 9.
TEST(CompactCodecGolden, ModeOneWidensVersionAndIds) {
  Tree root(new GEnumAttribute(259));
  root.node->Insert(new GValueAttribute(2, 0x40000001));
  Bytes expected = Cat(Sig(), Bytes{9, 1, 0, 0, 0, 0x03, 0x01, 0, 0, 9, 0,  // tag, ver, id, length 4+5
                                    112, 0x01, 0, 0, 0x40,                    // value 2
                                    0});
  EXPECT_EQ(SaveOf(root.node, 1), expected);
}

TEST(CompactCodecGolden, CustomSizeDisplayStringDatabaseAndGrids) {
  Tree root(new GAttributeComposite(7));
  // Mode 0 has room for 16 bits of an id, so 0x40000019 is written as 0x19, 0x00 and the upper
  // half is lost.
  root.node->Insert(new GCustomMediaSize(0x4000, "C", 2, 100, 200, 0x40000019));
  root.node->Insert(new GDisplayStringAttribute(8, 12, "T", "m"));
  auto* db = new GFormToTrayDatabase(9);
  db->SetDefaults(11913, 1);
  // The arguments are tray, form and media type, but the record holds tray, media type and form:
  // 3, 11, 5. The database is closed by its own end tag after the last assignment.
  db->SetAssignment(3, 5, 11);
  root.node->Insert(db);
  // The compact form gives each grid cell a single byte, unlike the collectable stream, which uses
  // two.
  root.node->Insert(new GVermaroAttribute(10, 1, 2, 3, 4, 5, 6));
  Bytes body = {
      11, 1, 0, 0x19, 0, 0x00, 0x40, 1, 0, 0, 0, 1, 0, 0, 0, 'C', 2, 0, 100, 0, 0, 0, 200, 0, 0, 0,
      6, 1, 0, 8, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'T', 12, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'm',
      8, 1, 0, 9, 0, 0x89, 0x2E, 1, 0,
      10, 1, 0, 0, 0, 3, 0, 11, 0, 5, 0,  // assignment: ver, id, tray, media type, form
      0,
      4, 1, 0, 10, 0, 1, 2, 3, 4, 5, 6,
  };
  const auto length = static_cast<uint16_t>(body.size() + 4);
  Bytes expected = Cat(Sig(), Bytes{1, 1, 0, 7, 0, static_cast<uint8_t>(length), 0});
  expected = Cat(Cat(expected, body), Bytes{0});
  Bytes got = SaveOf(root.node, 0);
  // The assignment's own id is whatever the database gives it.
  ASSERT_EQ(got.size(), expected.size());
  // Offset of the first id byte: signature 20, root header 7, custom size 26, display string 25,
  // database header 9, then 3 for the assignment's tag and version, 90 in all. A change to any
  // record before it moves this position.
  const size_t assignmentId = 20 + 7 + 26 + 25 + 9 + 3;
  expected[assignmentId] = got[assignmentId];
  expected[assignmentId + 1] = got[assignmentId + 1];
  EXPECT_EQ(got, expected);
}

// GValue32Attribute has no compact form. Its composite stops there, so value 7 after it is not
// written either, and the length of 4 says there are no children. The bytes are still well formed,
// but the answer 0 tells the caller that settings were left out.
TEST(CompactCodecGolden, UnknownClassStopsCompositeAndFailsSave) {
  Tree root(new GAttributeComposite(5));
  root.node->Insert(new GValue32Attribute(1, 6));
  root.node->Insert(new GValueAttribute(1, 7));
  int32_t result = 1;
  EXPECT_EQ(SaveOf(root.node, 0, &result), Cat(Sig(), Bytes{1, 1, 0, 5, 0, 4, 0, 0}));
  EXPECT_EQ(result, 0);
  GCompactCodec codec;
  Bytes out;
  // An unknown mode is refused before anything is written, whereas the failed save in mode 0 above
  // does leave bytes.
  EXPECT_EQ(codec.Save(root.node, &out, 2), 0);
  EXPECT_TRUE(out.empty());
}

// Only the composite holding the node without a form is cut short: its
// parent goes on with the siblings after it (the save still answers 0).
TEST(CompactCodecGolden, UnknownClassCutsOnlyItsOwnComposite) {
  Tree root(new GAttributeComposite(5));
  auto* inner = new GAttributeComposite(8);
  inner->Insert(new GValue32Attribute(1, 6));
  inner->Insert(new GValueAttribute(1, 7));
  root.node->Insert(inner);
  root.node->Insert(new GValueAttribute(2, 9));
  int32_t result = 1;
  // Root 5 (length 4 + 11 bytes of children), group 8 with no children
  // written, value 9 = 2 in its small form (tag 110 + 2), end tags.
  EXPECT_EQ(SaveOf(root.node, 0, &result),
            Cat(Sig(), Bytes{1, 1, 0, 5, 0, 15, 0, 1, 1, 0, 8, 0, 4, 0, 0, 112, 9, 0, 0}));
  EXPECT_EQ(result, 0);
}

// Restore reads a composite or list root only: any other root, or none, is
// written as nothing at all (no lone signature), and the save answers 0.
TEST(CompactCodecGolden, OnlyCompositeRootsAreWritten) {
  struct Case {
    const char* name;
    MPersistentComponent* root;
    int32_t result;
  };
  const Case cases[] = {
      {"none", nullptr, 0},
      {"value", new GValueAttribute(3, 253), 0},
      {"range", new GRangeAttribute(1, 999, 1, 5, 300), 0},
      {"string", new GStringAttribute("x", 301), 0},
      {"custom size", new GCustomMediaSize(1, "Card", 0, 100, 200, 5), 0},
      {"32-bit value", new GValue32Attribute(1, 6), 0},
      {"composite", new GAttributeComposite(5), 1},
      {"enumeration", new GEnumAttribute(259), 1},
  };
  for (const Case& c : cases) {
    // Takes ownership of the row's root, so each node in the table is released once, after both
    // modes have used it.
    Tree root(c.root);
    for (int32_t mode : {0, 1}) {
      // Save answers 0 or 1, so starting at -1 reveals a result that was not set.
      int32_t result = -1;
      const Bytes out = SaveOf(root.node, mode, &result);
      EXPECT_EQ(result, c.result) << c.name << " mode " << mode;
      // No output goes with answer 0 here because the root itself is refused. It is not a general
      // rule: a composite cut short by an unknown child answers 0 and still gives bytes.
      EXPECT_EQ(out.empty(), c.result == 0) << c.name << " mode " << mode;
      RWVectorSink sink;
      RWbostream stream(sink);
      GCompactCodec codec;
      // The stream overload must match the vector one in both answer and bytes, including writing
      // nothing for a refused root.
      EXPECT_EQ(codec.Save(root.node, stream, mode), c.result) << c.name;
      EXPECT_EQ(sink.Bytes(), out) << c.name;
    }
  }
}

TEST(CompactCodecLimits, OverlongCompositeFailsInsteadOfWrapping) {
  Tree root(new GAttributeComposite(5));
  // The text alone comes to 7000 times 10, or 70,000 bytes, more than the 65,535 that the 16-bit
  // length can express. The whole output is dropped, as a wrapped length would send a reader to
  // the wrong place.
  for (int32_t id = 1; id <= 7000; ++id) root.node->Insert(new GStringAttribute("0123456789", id));
  int32_t result = 1;
  EXPECT_TRUE(SaveOf(root.node, 1, &result).empty());
  EXPECT_EQ(result, 0);
}

TEST(CompactCodecLimits, OverlongStringFailsInsteadOfWrapping) {
  Tree root(new GAttributeComposite(5));
  root.node->Insert(new GStringAttribute(std::string(0xFFFF, 'x'), 1));  // n would be 0x10000
  int32_t result = 1;
  EXPECT_TRUE(SaveOf(root.node, 0, &result).empty());
  EXPECT_EQ(result, 0);
  Tree fits(new GAttributeComposite(5));
  // This string still fits: its count is 0xFFF1 with the closing zero, the record adds 5 bytes for
  // tag, id and count, and the composite adds 4, which gives 0xFFFA.
  fits.node->Insert(new GStringAttribute(std::string(0xFFF0, 'x'), 1));
  EXPECT_FALSE(SaveOf(fits.node, 0, &result).empty());
  EXPECT_EQ(result, 1);
}

TEST(CompactCodecRestore, FillsDefaultsDropsUnknownAndPrinterLevelGroups) {
  FakeModel model;
  Tree saved(new GAttributeComposite(360));
  saved.node->Insert(new GValueAttribute(0, 253));
  saved.node->Insert(new GValueAttribute(4, 999));      // unknown id: dropped
  saved.node->Insert(new GStringAttribute("y", 300));   // wrong class: dropped
  auto* printerLevel = new GAttributeComposite(365);
  printerLevel->Insert(new GValueAttribute(7, 1));
  saved.node->Insert(printerLevel);
  auto* wrapper = new GAttributeComposite(0);
  wrapper->Insert(saved.node);
  // The wrapper now owns group 360, so the Tree has to hold the wrapper. Left on the group, it
  // would release a node that still has a parent and never release the wrapper.
  saved.node = wrapper;
  GCompactCodec codec;
  Bytes bytes;
  ASSERT_EQ(codec.Save(saved.node, &bytes, 0), 1);
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  auto* settings = Child<GAttributeComposite>(back.node, 360);
  ASSERT_NE(settings, nullptr);
  // The stored 0 wins over the default 1, so filling applies only to settings the input does not
  // have.
  EXPECT_EQ(Child<GValueAttribute>(settings, 253)->GetValue(), 0);
  EXPECT_EQ(settings->FindById(999), nullptr);
  auto* range = Child<GRangeAttribute>(settings, 300);
  ASSERT_NE(range, nullptr);  // filled from the defaults
  EXPECT_EQ(range->GetValue(), 1);
  EXPECT_EQ(Child<GStringAttribute>(settings, 301)->String(), "x");
  // Group 365 is in the saved tree and in the model's defaults, yet it appears in neither role: it
  // is not read and not filled in.
  EXPECT_EQ(settings->FindById(365), nullptr);  // never taken from a DEVMODE
  ASSERT_NE(Child<GEnumAttribute>(settings, 259), nullptr);
}

TEST(CompactCodecRestore, RangeRoundTripKeepsFourValues) {
  FakeModel model;
  Tree saved(new GAttributeComposite(0));
  auto* g = new GAttributeComposite(360);
  // The value 5 differs from the model's default 1, so the check below cannot pass on a range that
  // was merely filled in.
  g->Insert(new GRangeAttribute(1, 999, 1, 5, 300));
  saved.node->Insert(g);
  GCompactCodec codec;
  Bytes bytes;
  ASSERT_EQ(codec.Save(saved.node, &bytes, 0), 1);
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  auto* r = Child<GRangeAttribute>(back.node, 300);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetMin(), 1);
  EXPECT_EQ(r->GetMax(), 999);
  EXPECT_EQ(r->GetStep(), 1);
  EXPECT_EQ(r->GetValue(), 5);
}

// Root {360 {unknown group 4444 {..}, 253 = 0}}: the unknown group is skipped
// by its length and its later sibling still counts.
TEST(CompactCodecRestore, UnknownSubgroupIsSkippedSiblingsKept) {
  FakeModel model;
  Bytes bytes = Cat(Sig(), Bytes{1, 1, 0, 0, 0, 23, 0,      // root
                                 1, 1, 0, 0x68, 1, 16, 0,   // 360
                                 1, 1, 0, 0x5C, 0x11, 7, 0, 111, 1, 0, 0,  // 4444 {value 1 id 1}
                                 110, 0xFD, 0,              // 253 = 0
                                 0, 0});
  GCompactCodec codec;
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  auto* settings = Child<GAttributeComposite>(back.node, 360);
  ASSERT_NE(settings, nullptr);
  // The default is 1, so a 0 can only come from the record that follows the skipped group.
  EXPECT_EQ(Child<GValueAttribute>(settings, 253)->GetValue(), 0);
  EXPECT_EQ(settings->FindById(4444), nullptr);
}

TEST(CompactCodecRestore, UnknownTagEndsItsCompositeDefaultsKept) {
  FakeModel model;
  Bytes bytes = Cat(Sig(), Bytes{1, 1, 0, 0, 0, 15, 0,      // root
                                 1, 1, 0, 0x68, 1, 8, 0,    // 360
                                 99, 110, 0xFD, 0,          // unknown tag, then 253 = 0 (lost)
                                 0, 0});
  GCompactCodec codec;
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  // A bare tag carries no length, so the reader cannot step over tag 99 as it does over an unknown
  // group. It gives up on the rest of group 360, the stored 0 is not reached, and 253 gets its
  // default 1. The restore as a whole still succeeds.
  EXPECT_EQ(Child<GValueAttribute>(back.node, 253)->GetValue(), 1);
}

TEST(CompactCodecRestore, ClosedGroupAcceptsNothing) {
  // Changes only the defaults, to a group 63 with value 5 set to 1; the key and the empty
  // configuration come from FakeModel.
  class Closed : public FakeModel {
    MPersistentComponent* NewDefaultSettings() const override {
      auto* g = new GAttributeComposite(63);
      g->Insert(new GValueAttribute(1, 5));
      return g;
    }
  } model;
  // The record 110, 5, 0 offers 0 for id 5 while the model's default is 1, so the result shows
  // which of the two was used.
  Bytes bytes = Cat(Sig(), Bytes{1, 1, 0, 0, 0, 14, 0, 1, 1, 0, 63, 0, 7, 0, 110, 5, 0, 0, 0});
  GCompactCodec codec;
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  // The read child is refused; the default is filled in.
  EXPECT_EQ(Child<GValueAttribute>(back.node, 5)->GetValue(), 1);
}

TEST(CompactCodecRestore, DatabaseKeepsStoredDefaults) {
  class WithDb : public FakeModel {
    // The schema's root may be a database as well as a composite.
    MPersistentComponent* NewDefaultSettings() const override { return new GFormToTrayDatabase(9); }
  } model;
  // After the database id come default media type 12 and default form 4, then one assignment with
  // tray 3, media type 11 and form 5. All of them have to survive the filling step, which must not
  // put the model's own defaults over stored ones.
  Bytes bytes = Cat(Sig(), Bytes{1, 1, 0, 0, 0, 24, 0, 8, 1, 0, 9, 0, 12, 0, 4, 0,
                                 10, 1, 0, 0, 0, 3, 0, 11, 0, 5, 0, 0, 0});
  GCompactCodec codec;
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  auto* db = Child<GFormToTrayDatabase>(back.node, 9);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetDefaultMediaType(), 12);
  EXPECT_EQ(db->GetDefaultForm(), 4);
  EXPECT_EQ(db->GetFormForTray(3), 5);
  EXPECT_EQ(db->GetMediaTypeForTray(3), 11);
}

TEST(CompactCodecRestore, SchemaPerModel) {
  // The models differ in the default of 253, and the input leaves 253 out. One codec serves both,
  // so a schema kept without regard to the model would give 1 for b as well.
  FakeModel a(1), b(2);
  GCompactCodec codec;
  Bytes bytes = Cat(Sig(), Bytes{1, 1, 0, 0, 0, 11, 0, 1, 1, 0, 0x68, 1, 4, 0, 0, 0});
  Tree fromA(codec.Restore(bytes, &a, 0));
  Tree fromB(codec.Restore(bytes, &b, 0));
  ASSERT_NE(fromA.node, nullptr);
  ASSERT_NE(fromB.node, nullptr);
  EXPECT_EQ(Child<GValueAttribute>(fromA.node, 253)->GetValue(), 1);
  EXPECT_EQ(Child<GValueAttribute>(fromB.node, 253)->GetValue(), 2);
}

// Copies of a DEVMODE copy its codec: the copy must reuse the schema already
// built, not ask the model for its defaults again on every read.
TEST(CompactCodecRestore, CopySharesBuiltSchemas) {
  // Counts how often the defaults are asked for. The counter is mutable because NewDefaultSettings
  // is const.
  class Counting : public FakeModel {
   public:
    MPersistentComponent* NewDefaultSettings() const override {
      ++builds;
      return FakeModel::NewDefaultSettings();
    }
    mutable int builds = 0;
  } model;
  GCompactCodec codec;
  // The codec keeps this schema for later calls, so it is not put into a Tree, which would release
  // it.
  MPersistentComponent* schema = codec.SchemaFor(&model);
  GCompactCodec copy(codec);
  // Equal pointers show that the copy shares the tree itself and has not built an equal one.
  EXPECT_EQ(copy.SchemaFor(&model), schema);
  EXPECT_EQ(model.builds, 1);
  Bytes bytes = Cat(Sig(), Bytes{1, 1, 0, 0, 0, 11, 0, 1, 1, 0, 0x68, 1, 4, 0, 0, 0});
  Tree restored(copy.Restore(bytes, &model, 0));
  ASSERT_NE(restored.node, nullptr);
  EXPECT_EQ(Child<GValueAttribute>(restored.node, 253)->GetValue(), 1);
  // Restoring through the copy fills 253 from the shared schema without asking the model again, so
  // the count stays at 1.
  EXPECT_EQ(model.builds, 1);
}

TEST(CompactCodecRestore, BadInputGivesNull) {
  FakeModel model;
  // The same bytes restore without trouble in SchemaPerModel, so a null result for the variants
  // made from them comes from the change alone.
  const Bytes good = Cat(Sig(), Bytes{1, 1, 0, 0, 0, 11, 0, 1, 1, 0, 0x68, 1, 4, 0, 0, 0});
  GCompactCodec codec;
  Bytes wrongSig = good;
  wrongSig[3] = 0x72;
  Bytes longLength = good;
  longLength[25] = 0xFF;  // 360's length runs past the input
  // The string claims 0xFFFF bytes where only three are left, so the count has to be checked
  // against the remaining input before any text is copied.
  Bytes longString = Cat(Sig(), Bytes{1, 1, 0, 0, 0, 12, 0, 7, 1, 0, 0xFF, 0xFF, 'a', 0, 0});
  // Cutting three bytes removes the high byte of group 360's length and both end tags, so the
  // input stops in the middle of a header. The last case is no input at all, without even a
  // signature.
  for (const Bytes& b : {wrongSig, longLength, longString, Bytes(good.begin(), good.end() - 3), Bytes{}}) {
    Tree back(codec.Restore(b, &model, 0));
    EXPECT_EQ(back.node, nullptr);
  }
  // The bytes are valid here; the unknown mode alone makes Restore give null.
  EXPECT_EQ(codec.Restore(good, &model, 3), nullptr);
}

}  // namespace

}  // namespace compact_codec_test
