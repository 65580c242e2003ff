// Compact codec: the list roots (font lists, associations, resource
// mappings), peripheral states, lists met inside a group, module names of
// display strings, nesting depth and schemas of replaced models.
#include <gtest/gtest.h>

#include <vector>

#include "core/association.h"
#include "settings/compactcodec.h"
#include "core/resourcemap.h"
#include "core/selectionstring.h"
#include "settings/state.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/attributecomposite.h"
#include "settings/devicefonts.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace compact_lists_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Twenty filler bytes stand before the root record in each stream of these tests, so the root's
// tag is at offset 20, its version at 21 and 22, its id at 23 and 24 and its length at 25 and 26.
Bytes Sig() { return Bytes(20, 0x73); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Owns a tree for the length of a test. The node may be null, because Restore can answer null and
// its result is handed straight to this type.
struct Tree {
  explicit Tree(MPersistentComponent* n) : node(n) {}
  ~Tree() {
    if (node != nullptr) DeleteIfUnreferenced(node);
  }
  MPersistentComponent* node;
};

// Defaults: group 360 {state 243 {253 = 0, 254 = 0}, 255 = 0, 2000 = 0}.
class StateModel : public GCompactSchemaSource {
 public:
  // The fill goes into all four values of the defaults. A test that picks a fill unlike the
  // numbers in its stream can tell a value that was read from one that was filled in.
  explicit StateModel(int16_t fill = 0, uint64_t generation = 0) : fill_(fill), generation_(generation) {}
  // The key is the address of a static member, so all instances share it and only the generation
  // tells two models apart.
  const void* SchemaKey() const override { return &key_; }
  uint64_t SchemaGeneration() const override { return generation_; }
  // Builds a new tree on each call and keeps no pointer to it.
  MPersistentComponent* NewDefaultSettings() const override {
    auto* g = new GAttributeComposite(360);
    auto* state = new GState(243);
    state->Insert(new GValueAttribute(fill_, 253));
    state->Insert(new GValueAttribute(fill_, 254));
    g->Insert(state);
    g->Insert(new GValueAttribute(fill_, 255));
    g->Insert(new GValueAttribute(fill_, 2000));
    return g;
  }
  MPersistentComponent* FindConfigurationNode(int32_t) const override { return nullptr; }
  static inline int key_ = 0;

 private:
  int16_t fill_;
  uint64_t generation_;
};

// Uses a new codec for each call, so nothing is carried from one save to the next. The result
// pointer may be null when a test looks at the bytes alone.
Bytes SaveOf(MPersistentComponent* tree, int32_t mode, int32_t* result = nullptr) {
  GCompactCodec codec;
  Bytes out;
  const int32_t r = codec.Save(tree, &out, mode);
  if (result != nullptr) *result = r;
  return out;
}

// Answers -999 when the id is absent or belongs to another kind of attribute. That keeps a missing
// value apart from a stored 0 and lets the test fail without reading through a null pointer.
int16_t ValueAt(MPersistentComponent* group, int32_t id) {
  auto* v = dynamic_cast<GValueAttribute*>(group->FindById(id));
  return v != nullptr ? v->GetValue() : -999;
}

TEST(CompactCodecLists, ResourceMappingListGoldenAndBack) {
  Tree list(new GResourceMappingList(194));
  static_cast<GResourceMappingList*>(list.node)->AddMapping(new GResourceMapping(1000, 7, 3, 0));
  // 0x8001 has the top bit of a 16-bit number set and -2 is negative, so this mapping shows that
  // the external code is read back unsigned and the internal code signed.
  static_cast<GResourceMappingList*>(list.node)->AddMapping(new GResourceMapping(1001, 0x8001, -2, 5));
  // A mapping takes 13 bytes: tag, version, the fourth constructor argument, the external code,
  // the internal code, then the first argument in four bytes. The order differs from the
  // constructor's. The length of 30 counts the id and length fields (4) and the two mappings (26),
  // but not the closing zero.
  const Bytes expected = Cat(Sig(), Bytes{
                                        16, 1, 0, 0xC2, 0, 30, 0,  // tag 16, version, id 194, length 4 + 2 x 13
                                        18, 1, 0, 0, 0, 7, 0, 3, 0, 0xE8, 0x03, 0, 0,
                                        18, 1, 0, 5, 0, 0x01, 0x80, 0xFE, 0xFF, 0xE9, 0x03, 0, 0,
                                        0,
                                    });
  int32_t result = 0;
  const Bytes bytes = SaveOf(list.node, 0, &result);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(result, 1);

  GCompactCodec codec;
  StateModel model;
  // The model's defaults hold no mapping list, yet the list comes back: a list at the root does
  // not have to appear in the schema.
  Tree back(codec.Restore(bytes, &model, 0));
  auto* mappings = dynamic_cast<GResourceMappingList*>(back.node);
  ASSERT_NE(mappings, nullptr);
  EXPECT_EQ(mappings->GetId(), 194);
  EXPECT_TRUE(mappings->IsDeepEqual(list.node));
  ASSERT_NE(mappings->FindByExternalCode(0x8001), nullptr);
  EXPECT_EQ(mappings->FindByExternalCode(0x8001)->GetInternalCode(), -2);
}

TEST(CompactCodecLists, AssociationListGoldenForEachValueKind) {
  Tree list(new MAssociationList(906));
  auto* associations = static_cast<MAssociationList*>(list.node);
  associations->Add(new MPersistentAssociation(new GValueAttribute(5, 0), new GStringAttribute("LOW", 0)));
  associations->Add(new MPersistentAssociation(new GValueAttribute(6, 0), new GValueAttribute(42, 0)));
  associations->Add(new MPersistentAssociation(new GValueAttribute(7, 0), new GSelectionString("HIGH", 7, 0)));
  // After the key comes a two-byte kind: 0 for a string, 1 for a number, 2 for a selection string.
  // Both text kinds then carry the text's length twice, four bytes each. The three records take
  // 20, 11 and 21 bytes, which makes the 52.
  const Bytes expected = Cat(Sig(), Bytes{
                                        15, 1, 0, 0x8A, 0x03, 56, 0,  // tag 15, version, id 906, length 4 + 52
                                        17, 1, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 'L', 'O', 'W',
                                        17, 1, 0, 0, 0, 6, 0, 1, 0, 42, 0,
                                        17, 1, 0, 0, 0, 7, 0, 2, 0, 4, 0, 0, 0, 4, 0, 0, 0, 'H', 'I', 'G', 'H',
                                        0,
                                    });
  const Bytes bytes = SaveOf(list.node, 0);
  EXPECT_EQ(bytes, expected);

  GCompactCodec codec;
  StateModel model;
  Tree back(codec.Restore(bytes, &model, 0));
  auto* read = dynamic_cast<MAssociationList*>(back.node);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetId(), 906);
  // These keys are new objects, so FindValue has to match them by content and not by address.
  GValueAttribute key5(5, 0), key6(6, 0), key7(7, 0);
  auto* low = dynamic_cast<GStringAttribute*>(read->FindValue(&key5));
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->String(), "LOW");
  auto* number = dynamic_cast<GValueAttribute*>(read->FindValue(&key6));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->GetValue(), 42);
  auto* high = dynamic_cast<GSelectionString*>(read->FindValue(&key7));
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(high->GetString(), "HIGH");
  // The record has no field for the selection. The only 7 in its bytes is the key, and the
  // selection is expected to come back as 7.
  EXPECT_EQ(high->GetSelection(), 7);
}

TEST(CompactCodecLists, FontListsCarryObjectReferences) {
  Tree lists(new GDeviceFontListComposite);
  auto* list = new GDeviceFontList(4242);
  list->SetRevision(9);
  static_cast<GDeviceFontListComposite*>(lists.node)->InsertList(list);

  // The list itself travels in the object stream's binary form.
  RWVectorSink sink;
  RWbostream stream(sink);
  RWWriteObject(stream, list);
  const Bytes object = sink.Bytes();
  // 4 stands for the id and length fields and 3 for the inner tag with its two-byte version. The
  // zero that closes the root is not counted.
  const auto length = static_cast<uint16_t>(4 + 3 + object.size());
  Bytes expected = Cat(Sig(), Bytes{12, 1, 0, 0x9E, 0x01, static_cast<uint8_t>(length),
                                    static_cast<uint8_t>(length >> 8),  // tag 12, id 414
                                    14, 3, 0});                          // tag 14, class version 3
  expected = Cat(Cat(expected, object), Bytes{0});
  const Bytes bytes = SaveOf(lists.node, 0);
  EXPECT_EQ(bytes, expected);

  GCompactCodec codec;
  StateModel model;
  Tree back(codec.Restore(bytes, &model, 0));
  auto* read = dynamic_cast<GDeviceFontListComposite*>(back.node);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->FindListById(4242), nullptr);
  EXPECT_EQ(read->FindListById(4242)->GetRevision(), 9);

  // Another version of the list record ends the list; nothing is made of it.
  Bytes otherVersion = bytes;
  // Offset 28 is 20 filler bytes, 7 bytes of root header and 1 byte of inner tag, so this is the
  // low byte of the list record's version, changed from 3 to 2.
  otherVersion[28] = 2;
  Tree none(codec.Restore(otherVersion, &model, 0));
  auto* empty = dynamic_cast<GDeviceFontListComposite*>(none.node);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->ListCount(), 0u);
  // A root of another version answers null.
  Bytes rootVersion = bytes;
  // Offset 21 follows the root's tag and is the low byte of its version. Unlike the inner record
  // above, a mismatch here leaves no object at all.
  rootVersion[21] = 2;
  EXPECT_EQ(codec.Restore(rootVersion, &model, 0), nullptr);
}

TEST(CompactCodecLists, PeripheralStateGoldenAndBack) {
  Tree root(new GAttributeComposite(360));
  auto* state = new GState(243);
  state->Insert(new GValueAttribute(1, 253));
  root.node->Insert(state);
  // Small values travel in the tag: 111 stands for 1 here, as 112 stands for 2 in the tests below.
  // The first closing zero ends the state and counts towards the group's 11 (7 + 3 + 1); the
  // second ends the group and is counted nowhere.
  const Bytes expected = Cat(Sig(), Bytes{1, 1, 0, 0x68, 0x01, 15, 0,  // group 360, length 4 + 11
                                          2, 1, 0, 0xF3, 0, 7, 0,      // state 243, length 4 + 3
                                          111, 0xFD, 0,                // 253 = 1
                                          0, 0});
  const Bytes bytes = SaveOf(root.node, 0);
  EXPECT_EQ(bytes, expected);

  GCompactCodec codec;
  StateModel model;
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  auto* read = dynamic_cast<GState*>(back.node->FindById(243));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(ValueAt(read, 253), 1);
  EXPECT_EQ(ValueAt(read, 254), 0);  // filled from the defaults
}

TEST(CompactCodecLists, ListInsideGroupIsPassedOverBySiblingsKept) {
  // A fill of 4 separates the sources: 255 must come back as the stream's 2, while 2000, which the
  // stream lacks, must come back as 4.
  StateModel model(4);
  const Bytes bytes = Cat(Sig(), Bytes{
                                     1, 1, 0, 0x68, 0x01, 27, 0,  // group 360, length 4 + 23
                                     16, 1, 0, 0xC2, 0, 17, 0,    // a mapping list inside: passed over
                                     18, 1, 0, 0, 0, 7, 0, 3, 0, 0xE8, 0x03, 0, 0, 0,
                                     112, 0xFF, 0,                // 255 = 2 still read
                                     0, 0,
                                 });
  GCompactCodec codec;
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  EXPECT_EQ(ValueAt(back.node, 255), 2);
  EXPECT_EQ(ValueAt(back.node, 2000), 4);
  // The list leaves no trace in the group, not even an empty one under its id.
  EXPECT_EQ(back.node->FindById(194), nullptr);
}

TEST(CompactCodecLists, KnownRecordOfAnotherVersionIsDroppedAlone) {
  StateModel model(4);
  // The id bytes 0x2C, 0x01 are 300. Only that record may be lost: the reader has to find the next
  // tag behind it, or 255 would keep the default 4.
  const Bytes bytes = Cat(Sig(), Bytes{
                                     1, 1, 0, 0x68, 0x01, 20, 0,                  // group 360, length 4 + 16
                                     5, 2, 0, 0x2C, 0x01, 9, 0, 1, 0, 1, 0, 5, 0,  // a range of version 2
                                     112, 0xFF, 0,                                // 255 = 2 still read
                                     0,
                                 });
  GCompactCodec codec;
  Tree back(codec.Restore(bytes, &model, 0));
  ASSERT_NE(back.node, nullptr);
  EXPECT_EQ(ValueAt(back.node, 255), 2);
  EXPECT_EQ(ValueAt(back.node, 2000), 4);
  EXPECT_EQ(back.node->FindById(300), nullptr);
}

TEST(CompactCodecLists, DisplayStringModuleMustBeBareName) {
  struct Case {
    const char* module;
    const char* kept;
  };
  // A slash, a backslash or a colon is enough to empty the name. The text beside it survives, so
  // the attribute as a whole is not rejected.
  const Case cases[] = {{"res.dll", "res.dll"}, {"../evil.so", ""}, {"C:evil", ""}, {"a\\b", ""}, {"/lib/x", ""}};
  for (const Case& c : cases) {
    Tree root(new GAttributeComposite(360));
    root.node->Insert(new GDisplayStringAttribute(2000, 12, "T", c.module));
    // The test sees only the round trip, so it does not tell whether saving or restoring empties
    // the name.
    Bytes bytes = SaveOf(root.node, 0);
    // A schema that knows the display string.
    class Model : public GCompactSchemaSource {
     public:
      const void* SchemaKey() const override { return this; }
      MPersistentComponent* NewDefaultSettings() const override {
        auto* g = new GAttributeComposite(360);
        // The defaults hold an empty text and another number than the saved attribute, so the "T"
        // checked below can only come from the stream.
        g->Insert(new GDisplayStringAttribute(2000, 1, "", ""));
        return g;
      }
      MPersistentComponent* FindConfigurationNode(int32_t) const override { return nullptr; }
    } model;
    GCompactCodec codec;
    Tree back(codec.Restore(bytes, &model, 0));
    ASSERT_NE(back.node, nullptr) << c.module;
    auto* d = dynamic_cast<GDisplayStringAttribute*>(back.node->FindById(2000));
    ASSERT_NE(d, nullptr) << c.module;
    EXPECT_EQ(d->DisplayString().ResourceModule(), c.kept) << c.module;
    EXPECT_EQ(d->DisplayString().Text(), "T");
  }
}

TEST(CompactCodecLists, DeepNestingIsCutNotRecursedWithoutBound) {
  // 300 groups 360 inside each other: each finds itself in the schema.
  constexpr int kLevels = 300;
  Bytes body;
  for (int i = 0; i < kLevels; ++i) {
    // Each inner group adds 8 bytes, a 7-byte header and its closing zero. The outermost length is
    // 4 + 299 x 8 = 2396, written 0x5C, 0x09, and the innermost is 4, so all of them fit 16 bits.
    const size_t inner = static_cast<size_t>(kLevels - 1 - i) * 8;
    const auto length = static_cast<uint16_t>(4 + inner);
    Bytes head = {1, 1, 0, 0x68, 0x01, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    body = Cat(body, head);
  }
  // All headers come first, so the closing zeros stand together at the end and close the groups
  // from the innermost outwards.
  body = Cat(body, Bytes(kLevels, 0));
  StateModel model(3);
  GCompactCodec codec;
  Tree back(codec.Restore(Cat(Sig(), body), &model, 0));
  ASSERT_NE(back.node, nullptr);
  // Cutting the depth must not cost the root: it is still returned with its defaults filled in.
  EXPECT_EQ(ValueAt(back.node, 255), 3);
}

TEST(CompactCodecLists, ReplacedModelGetsItsOwnSchema) {
  // Same key (a model root at a reused address), another generation.
  StateModel first(1, 1), second(2, 2);
  const Bytes bytes = Cat(Sig(), Bytes{1, 1, 0, 0x68, 0x01, 4, 0, 0});
  // One codec has to serve both models. With a codec for each, a schema kept under the shared key
  // could never be mistaken for the other model's.
  GCompactCodec codec;
  Tree a(codec.Restore(bytes, &first, 0));
  Tree b(codec.Restore(bytes, &second, 0));
  ASSERT_NE(a.node, nullptr);
  ASSERT_NE(b.node, nullptr);
  // The group in the stream is empty, so both values come from the defaults. A look-up by key
  // alone would give 1 for the second model too.
  EXPECT_EQ(ValueAt(a.node, 255), 1);
  EXPECT_EQ(ValueAt(b.node, 255), 2);
}

}  // namespace

}  // namespace compact_lists_test
