// Public DEVMODE fields: one table row per case of the tree-to-public and the
// public-to-tree mapping (colour pinned against the model colour mode, duplex
// against orientation, ICM, resolution presets, paper and custom sizes,
// sources and form names), and reads bounded by dmSize.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "settings/devmode.h"
#include "settings/mediapool.h"
#include "settings/rangeattribute.h"
#include "tests/settings/devmode/fakecontext.h"

namespace devmode_fields_test {

namespace {

using namespace devmodetest;
using namespace DevmodeFields;
using DevmodeLayout::PutName;

// Builds a zeroed public structure of 220 bytes with the given field bits. The size 220 fits in
// the low byte of dmSize at offset 68, so one byte is enough; a size above 255 would need both.
Bytes Public(uint32_t fields) {
  Bytes d(220, 0);
  d[68] = 220;
  Write(d, kFields, static_cast<int32_t>(fields));
  return d;
}
// The start value of -1 keeps a field that couldn't be read from looking like a stored 0, provided
// Read leaves its output alone on failure.
int32_t Get(const Bytes& d, Field f) {
  int32_t v = -1;
  Read(d, f, &v);
  return v;
}
bool Bit(const Bytes& d, uint32_t bit) { return (static_cast<uint32_t>(Get(d, kFields)) & bit) != 0; }

// Paper size and printable size are the same and the offset is 0, so a test result can't depend on
// which of the two sizes the mapping reads.
GMedia* Media(MediaKey key, int16_t w, int16_t h) {
  return new GMedia("", GMediaSize{w, h}, GMediaSize{w, h}, GMediaPoint{0, 0}, 0, key, 600, 600, 0, 0, "", "");
}

// Media pool at 600 dpi: A4 (key 9) 2099 x 2970, custom minimum 508 x 762 and
// maximum 2159 x 3556 (tenths of a millimetre).
void AddMediaPool(FakeContext& c) {
  // Pixels become tenths of a millimetre as pixels * 254 / 600, rounded down: 4960 gives 2099
  // (from 2099.7) and 7016 gives 2970. The limits come out even: 1200 x 1800 is 508 x 762 and 5100
  // x 8400 is 2159 x 3556.
  auto* pool = new GMediaPool(189);
  pool->Insert(Media(9, 4960, 7016));
  pool->Insert(Media(17385, 1200, 1800));
  pool->Insert(Media(17384, 5100, 8400));
  c.Config()->Insert(pool);
}

// The pairs are written id first and value second, as in the tables, but GValueAttribute takes the
// value first. The swap happens in the loop.
GAttributeComposite* Group(int32_t id, std::initializer_list<std::pair<int32_t, int16_t>> values) {
  auto* g = new GAttributeComposite(id);
  for (auto [i, v] : values) g->Insert(new GValueAttribute(v, i));
  return g;
}

// ---- tree -> public ----------------------------------------------------------

struct ToPublicRow {
  const char* name;
  std::vector<std::pair<int32_t, int16_t>> tree;
  std::function<void(FakeContext&)> setup;
  // Fields not listed here aren't compared, so a row with an empty list checks the field bits
  // alone.
  std::vector<std::pair<Field, int32_t>> fields;  // expected values
  uint32_t set;                                   // bits expected set
  // Bits found in neither mask are left unchecked. "ICM without intent" uses this: it expects the
  // intent value 2 but says nothing about the intent bit.
  uint32_t clear;                                 // bits expected clear
};

class ToPublic : public ::testing::TestWithParam<ToPublicRow> {};

TEST_P(ToPublic, Row) {
  const ToPublicRow& r = GetParam();
  FakeContext context;
  // The context is filled before GDevmode is built on it, so a row also holds for a mapping that
  // reads the configuration at construction.
  if (r.setup) r.setup(context);
  GDevmode devmode(&context);
  Tree t;
  for (auto [id, v] : r.tree) t.Set(id, v);
  Bytes d = Public(0xFFFFFFFF);  // every bit starts set: absent settings must clear theirs
  // 77 is no valid orientation. A row that expects 77 afterwards shows that the field was left
  // alone, even though its bit stays set.
  Write(d, kOrientation, 77);
  ASSERT_EQ(devmode.SettingsToPublic(t.node, d), 1);
  for (auto [f, v] : r.fields) EXPECT_EQ(Get(d, f), v) << "field at " << f.offset;
  EXPECT_EQ(static_cast<uint32_t>(Get(d, kFields)) & r.set, r.set);
  EXPECT_EQ(static_cast<uint32_t>(Get(d, kFields)) & r.clear, 0u);
}

// Maps the tree's paper 9 to public paper 9. Other codes have no mapping, which the "unmapped
// paper" row relies on with code 8.
void Paper9(FakeContext& c) { c.paper[9] = 9; }
// Two supported resolution pairs, each tied to a quality number: 300 dpi to -1 and 600 dpi to -3.
// There is none for 1200, so a tree at 1200 has to fall back to plain numbers.
void Resolutions(FakeContext& c) {
  auto* pairs = new GAttributeComposite(206);
  pairs->Insert(Group(0, {{323, 300}, {324, 300}, {902, -1}}));
  pairs->Insert(Group(0, {{323, 600}, {324, 600}, {902, -3}}));
  c.Config()->Insert(pairs);
}

// Tree 253 tells which edge is bound, while dmDuplex also depends on the orientation. Short edge
// (1) gives 3 upright and 2 in landscape; long edge (2) gives 2 and 3. In the quality rows, 902 at
// 0 asks for a preset: 600 dpi becomes dmPrintQuality -3 and the y-resolution bit is cleared,
// although the field itself still gets 600. With 902 at 1 the plain number 600 is written. Form
// names need source 15 and a paper code from 1 up to the length of the form list.
const ToPublicRow kToPublic[] = {
    // 1. Orientation.
    {"portrait", {{265, 0}}, {}, {{kOrientation, 1}}, kDmOrientation, 0},
    {"landscape", {{265, 90}}, {}, {{kOrientation, 2}}, kDmOrientation, 0},
    {"rotated portrait", {{265, 180}}, {}, {{kOrientation, 1}}, kDmOrientation, 0},
    {"rotated landscape", {{265, 270}}, {}, {{kOrientation, 2}}, kDmOrientation, 0},
    {"odd orientation unchanged", {{265, 45}}, {}, {{kOrientation, 77}}, kDmOrientation, 0},
    {"no orientation", {}, {}, {}, 0, kDmOrientation},
    // 2. Paper.
    {"mapped paper", {{260, 9}}, Paper9, {{kPaperSize, 9}}, kDmPaperSize, kDmPaperWidth | kDmPaperLength},
    {"unmapped paper", {{260, 8}}, Paper9, {}, 0, kDmPaperSize},
    {"custom size", {{260, 0x4000}, {1260, 1000}, {1261, 1500}}, [](FakeContext& c) { c.paper[0x4000] = 256; },
     {{kPaperSize, 256}, {kPaperWidth, 1000}, {kPaperLength, 1500}}, kDmPaperSize | kDmPaperWidth | kDmPaperLength, 0},
    {"custom size without length", {{260, 0x4000}, {1260, 1000}}, {}, {{kPaperWidth, 1000}}, kDmPaperWidth,
     kDmPaperLength | kDmPaperSize},
    {"paper size from the pool", {{260, 9}, {323, 600}, {324, 600}},
     [](FakeContext& c) { Paper9(c), AddMediaPool(c), c.flags = 0x200; },
     {{kPaperWidth, 2099}, {kPaperLength, 2970}}, kDmPaperSize | kDmPaperWidth | kDmPaperLength, 0},
    {"pool size skipped at resolution 0", {{260, 9}, {323, 0}, {324, 600}},
     [](FakeContext& c) { Paper9(c), AddMediaPool(c), c.flags = 0x200; }, {}, kDmPaperSize,
     kDmPaperWidth | kDmPaperLength},
    {"pool size without the flag", {{260, 9}, {323, 600}, {324, 600}}, [](FakeContext& c) { Paper9(c), AddMediaPool(c); },
     {}, kDmPaperSize, kDmPaperWidth | kDmPaperLength},
    {"no paper", {}, {}, {}, 0, kDmPaperSize},
    // 3. Copies.
    {"copies", {{291, 5}}, {}, {{kCopies, 5}}, kDmCopies, 0},
    {"no copies", {}, {}, {}, 0, kDmCopies},
    // 4. Source.
    {"mapped source", {{258, 3}}, [](FakeContext& c) { c.sources[3] = 2; }, {{kDefaultSource, 2}}, kDmDefaultSource, 0},
    {"unmapped source", {{258, 4}}, [](FakeContext& c) { c.sources[3] = 2; }, {}, 0, kDmDefaultSource},
    {"no source", {}, {}, {}, 0, kDmDefaultSource},
    // 5. Resolution.
    {"resolution", {{323, 600}, {324, 300}}, {}, {{kPrintQuality, 600}, {kYResolution, 300}},
     kDmPrintQuality | kDmYResolution, 0},
    {"quality preset", {{323, 600}, {324, 600}, {902, 0}}, Resolutions, {{kPrintQuality, -3}, {kYResolution, 600}},
     kDmPrintQuality, kDmYResolution},
    {"preset mode without a preset", {{323, 1200}, {324, 1200}, {902, 0}}, Resolutions,
     {{kPrintQuality, 1200}, {kYResolution, 1200}}, kDmPrintQuality | kDmYResolution, 0},
    {"resolution not in preset mode", {{323, 600}, {324, 600}, {902, 1}}, Resolutions, {{kPrintQuality, 600}},
     kDmPrintQuality | kDmYResolution, 0},
    {"half a resolution", {{323, 600}}, {}, {}, 0, kDmPrintQuality | kDmYResolution},
    // 7. ICM.
    {"no ICM", {}, {}, {}, 0, kDmICMMethod},
    {"ICM off", {{298, 0}}, {}, {{kICMMethod, 1}}, kDmICMMethod, 0},
    {"ICM method 0", {{298, 1}, {350, 0}, {351, 0}}, {}, {{kICMMethod, 1}, {kICMIntent, 2}}, kDmICMMethod | kDmICMIntent, 0},
    {"ICM method 1", {{298, 1}, {350, 1}, {351, 1}}, {}, {{kICMMethod, 2}, {kICMIntent, 1}}, kDmICMMethod | kDmICMIntent, 0},
    {"ICM method 3", {{298, 1}, {350, 3}, {351, 3}}, {}, {{kICMMethod, 2}, {kICMIntent, 4}}, kDmICMMethod | kDmICMIntent, 0},
    {"ICM odd method", {{298, 1}, {350, 4}, {351, 2}}, {}, {{kICMIntent, 3}}, kDmICMIntent, kDmICMMethod},
    {"ICM without intent", {{298, 1}, {350, 1}}, {}, {{kICMMethod, 2}, {kICMIntent, 2}}, 0, kDmICMMethod},
    {"ICM odd intent", {{298, 1}, {350, 1}, {351, 9}}, {}, {}, kDmICMIntent, kDmICMMethod},
    // 8. Duplex (after the orientation).
    {"duplex off", {{265, 0}, {253, 0}}, {}, {{kDuplex, 1}}, kDmDuplex, 0},
    {"short edge portrait", {{265, 0}, {253, 1}}, {}, {{kDuplex, 3}}, kDmDuplex, 0},
    {"short edge landscape", {{265, 90}, {253, 1}}, {}, {{kDuplex, 2}}, kDmDuplex, 0},
    {"long edge portrait", {{265, 0}, {253, 2}}, {}, {{kDuplex, 2}}, kDmDuplex, 0},
    {"long edge landscape", {{265, 270}, {253, 2}}, {}, {{kDuplex, 3}}, kDmDuplex, 0},
    {"odd duplex", {{265, 0}, {253, 7}}, {}, {{kDuplex, 1}}, kDmDuplex, 0},
    {"no duplex", {}, {}, {}, 0, kDmDuplex},
    // 9. Collate.
    {"collate", {{292, 1}}, [](FakeContext& c) { c.SetConfig(231, 1); }, {{kCollate, 1}}, kDmCollate, 0},
    {"collate off", {{292, 0}}, [](FakeContext& c) { c.SetConfig(231, 1); }, {{kCollate, 0}}, kDmCollate, 0},
    {"collate odd", {{292, 5}}, [](FakeContext& c) { c.SetConfig(231, 1); }, {{kCollate, 0}}, kDmCollate, 0},
    {"device cannot collate", {{292, 1}}, [](FakeContext& c) { c.SetConfig(231, 0); }, {{kCollate, 0}}, 0, kDmCollate},
    {"no collate capability", {{292, 1}}, {}, {{kCollate, 0}}, 0, kDmCollate},
    // Form name (source 15 prints by form).
    {"form name", {{258, 15}, {260, 9}},
     [](FakeContext& c) { c.sources[15] = 15, Paper9(c), c.forms.assign(9, u"F"), c.forms[8] = u"A4"; },
     {{kDefaultSource, 15}}, kDmFormName, 0},
    {"form past the list", {{258, 15}, {260, 9}},
     [](FakeContext& c) { c.sources[15] = 15, Paper9(c), c.forms.assign(8, u"F"); }, {}, 0, kDmFormName},
    {"form code 0", {{258, 15}, {260, 9}}, [](FakeContext& c) { c.sources[15] = 15, c.paper[9] = 0, c.forms = {u"F"}; },
     {}, 0, kDmFormName},
    {"form for another source", {{258, 3}, {260, 9}},
     [](FakeContext& c) { c.sources[3] = 2, Paper9(c), c.forms.assign(9, u"F"); }, {}, 0, kDmFormName},
};

// Test names may hold just letters, digits and underscores, so other characters are replaced: "ICM
// method 0" becomes "ICM_method_0". The names must stay unique after that, so two rows may not
// differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Table, ToPublic, ::testing::ValuesIn(kToPublic), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(DevmodeFieldsToPublic, FormNameIsTheListedForm) {
  FakeContext context;
  context.sources[15] = 15;
  // Paper 9 maps to public code 2, and codes count forms from 1, so the second entry, forms[1], is
  // the one wanted.
  context.paper[9] = 2;
  context.forms = {u"Letter", u"A very long form name that is longer than 31 characters"};
  GDevmode devmode(&context);
  Tree t;
  t.Set(258, 15);
  t.Set(260, 9);
  Bytes d = Public(0);
  devmode.SettingsToPublic(t.node, d);
  std::u16string name;
  ASSERT_TRUE(ReadFormName(d, &name));
  // The name field has room for 32 characters including the terminator, so a longer name is cut to
  // 31.
  EXPECT_EQ(name, context.forms[1].substr(0, 31));
}

TEST(DevmodeFieldsToPublic, NamedSourceWinsWhenTheJobNamesSources) {
  FakeContext context;
  context.sources[3] = 2;
  context.resources[51] = 7;
  context.Config()->Insert(new GAttributeComposite(193));
  // Inserts the device's own source name with id 7 into list 193. Together with resources[51] = 7
  // this gives the chain from the name to public source 51.
  context.Config()->FindById(193)->Insert(new GStringAttribute("Envelope feeder", 7));
  GDevmode devmode(&context);
  Tree t;
  t.Set(258, 3);
  t.node->Insert(new GStringAttribute("Envelope feeder", 261));
  Bytes d = Public(0);
  // Names are still switched off, so the numeric source counts: 258 holds 3, which maps to 2, and
  // the string in 261 is ignored.
  devmode.SettingsToPublic(t.node, d);
  EXPECT_EQ(Get(d, kDefaultSource), 2);
  context.sourceNames = true;
  devmode.SettingsToPublic(t.node, d);
  // With names switched on, the text in 261 is found in list 193 under id 7, and resource 7
  // belongs to public source 51. The numeric mapping to 2 loses.
  EXPECT_EQ(Get(d, kDefaultSource), 51);
  EXPECT_TRUE(Bit(d, kDmDefaultSource));
  // A user source by name.
  context.userSources = {"Mine", "Yours"};
  dynamic_cast<GStringAttribute*>(t.node->FindById(261))->SetString("Mine");
  devmode.SettingsToPublic(t.node, d);
  // "Mine" isn't in list 193 but is the first of the user sources, and it comes out as 50.
  EXPECT_EQ(Get(d, kDefaultSource), 50);
}

// Colour, pinned as the product maps it (see the note in devmodefields.h).
TEST(DevmodeFieldsColour, TreeToPublicTable) {
  struct Row {
    // The has flags tell a missing attribute from one holding 0, since the two map differently.
    // mode is the context's colour mode, shown as M in the trace.
    int16_t has294, c294, has296, c296, mode;
    int32_t dmColor;  // 0: not checked
    bool bit;
  };
  // With 294 at 1, the values 1 and 3 of 296 give dmColor 1, and 0 and 2 give 2. The colour bit is
  // then set in modes 0 and 1 but not in 2 and 3. With 294 at 0 or missing, the result is 2 with
  // the bit set, even in mode 2. A missing 296 leaves the bit clear.
  const Row rows[] = {
      {1, 1, 1, 0, 0, 2, true},  {1, 1, 1, 1, 0, 1, true},  {1, 1, 1, 3, 1, 1, true}, {1, 1, 1, 2, 1, 2, true},
      {1, 1, 1, 0, 2, 2, false}, {1, 1, 1, 1, 3, 1, false}, {1, 1, 0, 0, 0, 0, false},
      {1, 0, 1, 1, 0, 2, true},  {0, 0, 1, 1, 2, 2, true},
  };
  for (const auto& r : rows) {
    FakeContext context;
    context.mode = r.mode;
    GDevmode devmode(&context);
    Tree t;
    if (r.has294) t.Set(294, r.c294);
    if (r.has296) t.Set(296, r.c296);
    Bytes d = Public(0);
    devmode.SettingsToPublic(t.node, d);
    SCOPED_TRACE(testing::Message() << "294 " << r.c294 << " 296 " << r.c296 << " M " << r.mode);
    if (r.dmColor != 0) {
      EXPECT_EQ(Get(d, kColor), r.dmColor);
    }
    EXPECT_EQ(Bit(d, kDmColor), r.bit);
  }
}

TEST(DevmodeFieldsColour, PublicToTreeTable) {
  struct Row {
    int32_t dmColor;
    int16_t mode, c294;
    int16_t expected296;
  };
  // The tree starts with 296 at 9, so an expected 9 means untouched: that happens for dmColor 5
  // and for a 294 other than 1. Otherwise the mode decides. Mode 0 gives 1 for both colours, mode
  // 1 gives 1 for dmColor 1 and 0 for dmColor 2, and modes 2 and 3 give 3.
  const Row rows[] = {{1, 0, 1, 1}, {1, 1, 1, 1}, {1, 2, 1, 3}, {2, 0, 1, 1}, {2, 1, 1, 0},
                      {2, 2, 1, 3}, {2, 3, 1, 3}, {5, 1, 1, 9}, {1, 0, 2, 9}, {2, 1, 0, 9}};
  for (const auto& r : rows) {
    FakeContext context;
    context.mode = r.mode;
    GDevmode devmode(&context);
    Tree t;
    t.Set(294, r.c294);
    t.Set(296, 9);
    Bytes d = Public(kDmColor);
    Write(d, kColor, r.dmColor);
    devmode.PublicToSettings(d, t.node);
    EXPECT_EQ(t.Get(296), r.expected296) << "dmColor " << r.dmColor << " M " << r.mode << " 294 " << r.c294;
  }
}

// ---- public -> tree ----------------------------------------------------------

struct ToTreeRow {
  const char* name;
  std::vector<std::pair<int32_t, int16_t>> tree;  // before
  std::function<void(FakeContext&)> setup;
  // Bits to set in dmFields. A value in the next member whose bit is missing here tests that the
  // mapping ignores the field.
  uint32_t fields;
  std::vector<std::pair<Field, int32_t>> values;
  // The -999 is what the tree helper reports for an attribute that isn't there, so a row can
  // demand that nothing was added.
  std::vector<std::pair<int32_t, int16_t>> expected;  // after; -999 for absent
};

class ToTree : public ::testing::TestWithParam<ToTreeRow> {};

TEST_P(ToTree, Row) {
  const ToTreeRow& r = GetParam();
  FakeContext context;
  if (r.setup) r.setup(context);
  GDevmode devmode(&context);
  Tree t;
  // Order matters within a row: the entry for 249 must come first, because the resolution
  // attributes go into that group if it exists by then and otherwise straight under the root.
  for (auto [id, v] : r.tree) {
    // The value paired with 249 is not used. The entry merely asks for an empty group.
    if (id == 249) t.node->Insert(new GAttributeComposite(249));
    else if (id == 323 || id == 324 || id == 325 || id == 902 || id == 911)
      (t.node->FindById(249) != nullptr ? t.node->FindById(249) : t.node)->Insert(new GValueAttribute(v, id));
    else t.Set(id, v);
  }
  Bytes d = Public(r.fields);
  for (auto [f, v] : r.values) Write(d, f, v);
  // The call reports 1 also when a value is refused and the tree stays as it was, so refusals have
  // to be checked through the expected values.
  ASSERT_EQ(devmode.PublicToSettings(d, t.node), 1);
  for (auto [id, v] : r.expected) EXPECT_EQ(t.Get(id), v) << "attribute " << id;
}

// List 205 holds the orientations the device offers, and 929 tells whether turned ones are
// preferred. With {0, 90, 180, 270} and rotate 1, landscape becomes 270; with {0, 90} it falls
// back to 90, as 270 isn't offered.
void Orientations(FakeContext& c, std::initializer_list<int16_t> options, int16_t rotate) {
  auto* o = new GAttributeComposite(205);
  for (int16_t v : options) o->Insert(new GValueAttribute(v, 0));
  c.Config()->Insert(o);
  c.SetConfig(929, rotate);
}

// 600 dpi occurs twice, with depths 1 and 24, and 1200 dpi once with depth 8. Going from 1200 to
// 600, depth 24 can stay because a pair has it; going from 600 to 1200, depth 1 must change to 8.
void PairsWithDepth(FakeContext& c) {
  auto* pairs = new GAttributeComposite(206);
  pairs->Insert(Group(0, {{323, 600}, {324, 600}, {325, 1}, {911, 0}}));
  // As the last 600 dpi pair, this one supplies 911. A tree with depth 1 keeps that depth from the
  // first pair and still ends up with 911 at 2.
  pairs->Insert(Group(0, {{323, 600}, {324, 600}, {325, 24}, {911, 2}}));
  pairs->Insert(Group(0, {{323, 1200}, {324, 1200}, {325, 8}, {911, 5}}));
  c.Config()->Insert(pairs);
}

// Ties quality -4 to 1200 dpi at depth 8 and -3 to 600 dpi at depth 1. Asked for -4, a tree at 600
// dpi moves to 1200 and depth 8; -2 matches no preset and changes nothing.
void Presets(FakeContext& c) {
  auto* presets = new GAttributeComposite(903);
  presets->Insert(Group(0, {{902, -4}, {323, 1200}, {324, 1200}, {325, 8}}));
  presets->Insert(Group(0, {{902, -3}, {323, 600}, {324, 600}, {325, 1}}));
  c.Config()->Insert(presets);
  // List 206 offers the same two pairs as the presets, so a preset's resolution is also a
  // supported one. The lists are separate, and both are needed for the rows that choose by pair.
  c.Config()->Insert(Group(206, {}));
  c.Config()->FindById(206)->Insert(Group(0, {{323, 600}, {324, 600}, {325, 1}}));
  c.Config()->FindById(206)->Insert(Group(0, {{323, 1200}, {324, 1200}, {325, 8}}));
}

// Makes public paper 256 the custom size and adds the pool that supplies its limits. At 600 dpi a
// request of 50 x 50 is raised to 508 x 762, and 3000 x 4000 is lowered to 2159 x 3556.
void Custom(FakeContext& c) {
  c.paper[0x4000] = 256;
  AddMediaPool(c);
}

// Rows start from a tree value that differs from the result where a change is expected. Limits for
// custom sizes need a resolution: at 0, or with none known, 50 x 50 is stored as it is. If the
// width and length bits are missing, the default paper supplies the size, 2099 x 2970 for paper 9.
// Copies below 1 become 1. Collate is handled even with its bit clear, which turns it off, while
// the odd value 5 leaves the tree alone. Duplex also sets 713, to 1 if 983 is 1, but simplex
// doesn't touch it.
const ToTreeRow kToTree[] = {
    // 1. Orientation against the supported options (205) and rotation (929).
    {"portrait", {{265, 90}}, [](FakeContext& c) { Orientations(c, {0, 90, 180, 270}, 0); }, kDmOrientation,
     {{kOrientation, 1}}, {{265, 0}}},
    {"landscape", {{265, 0}}, [](FakeContext& c) { Orientations(c, {0, 90, 180, 270}, 0); }, kDmOrientation,
     {{kOrientation, 2}}, {{265, 90}}},
    {"landscape kept rotated", {{265, 180}}, [](FakeContext& c) { Orientations(c, {0, 90, 180, 270}, 1); },
     kDmOrientation, {{kOrientation, 2}}, {{265, 270}}},
    {"rotation not offered", {{265, 180}}, [](FakeContext& c) { Orientations(c, {0, 90}, 1); }, kDmOrientation,
     {{kOrientation, 2}}, {{265, 90}}},
    {"rotate flag turns upright", {{265, 90}}, [](FakeContext& c) { Orientations(c, {0, 90, 180}, 1); },
     kDmOrientation, {{kOrientation, 1}}, {{265, 180}}},
    {"nothing offered", {{265, 0}}, [](FakeContext& c) { Orientations(c, {}, 0); }, kDmOrientation,
     {{kOrientation, 2}}, {{265, 0}}},
    {"odd dmOrientation", {{265, 0}}, [](FakeContext& c) { Orientations(c, {0, 90}, 0); }, kDmOrientation,
     {{kOrientation, 3}}, {{265, 0}}},
    {"bit clear", {{265, 0}}, [](FakeContext& c) { Orientations(c, {0, 90}, 0); }, 0, {{kOrientation, 2}}, {{265, 0}}},
    // 2. Source.
    {"mapped source", {{258, 1}}, [](FakeContext& c) { c.sources[3] = 2; }, kDmDefaultSource, {{kDefaultSource, 2}},
     {{258, 3}}},
    {"unmapped source", {{258, 1}}, [](FakeContext& c) { c.sources[3] = 2; }, kDmDefaultSource,
     {{kDefaultSource, 9}}, {{258, 1}}},
    // 3. Resolution.
    {"supported pair", {{249, 0}, {323, 600}, {324, 600}, {325, 1}}, PairsWithDepth,
     kDmPrintQuality | kDmYResolution, {{kPrintQuality, 1200}, {kYResolution, 1200}},
     {{323, 1200}, {324, 1200}, {325, 8}}},
    {"unsupported pair keeps resolution", {{249, 0}, {323, 600}, {324, 600}, {325, 1}}, PairsWithDepth,
     kDmPrintQuality | kDmYResolution, {{kPrintQuality, 300}, {kYResolution, 300}}, {{323, 600}, {324, 600}, {325, 1}}},
    {"no y resolution", {{249, 0}, {323, 600}, {324, 600}}, PairsWithDepth, kDmPrintQuality, {{kPrintQuality, 1200}},
     {{323, 600}, {324, 600}}},
    {"depth kept when a pair has it", {{249, 0}, {323, 1200}, {324, 1200}, {325, 24}, {911, 2}}, PairsWithDepth,
     kDmPrintQuality | kDmYResolution, {{kPrintQuality, 600}, {kYResolution, 600}}, {{325, 24}, {911, 2}}},
    {"colour-mode entry follows the last pair", {{249, 0}, {323, 1200}, {324, 1200}, {325, 1}, {911, 9}},
     PairsWithDepth, kDmPrintQuality | kDmYResolution, {{kPrintQuality, 600}, {kYResolution, 600}},
     {{325, 1}, {911, 2}}},
    {"negative quality picks a preset", {{249, 0}, {323, 600}, {324, 600}, {325, 1}}, Presets, kDmPrintQuality,
     {{kPrintQuality, -4}}, {{323, 1200}, {324, 1200}, {325, 8}}},
    {"unknown preset keeps resolution", {{249, 0}, {323, 600}, {324, 600}}, Presets, kDmPrintQuality,
     {{kPrintQuality, -2}}, {{323, 600}, {324, 600}}},
    {"quality of the chosen pair", {{249, 0}, {323, 600}, {324, 600}, {325, 8}, {902, 0}}, Presets,
     kDmPrintQuality | kDmYResolution, {{kPrintQuality, 1200}, {kYResolution, 1200}},
     {{323, 1200}, {902, -4}, {325, 8}}},
    {"no agreeing preset keeps resolution", {{249, 0}, {323, 600}, {324, 600}, {325, 1}, {902, 0}}, Presets,
     kDmPrintQuality | kDmYResolution, {{kPrintQuality, 1200}, {kYResolution, 1200}},
     {{323, 600}, {902, -3}, {325, 1}}},
    {"negative quality from the pairs", {{249, 0}, {323, 600}, {324, 600}, {325, 1}}, PairsWithDepth,
     kDmPrintQuality, {{kPrintQuality, -1}}, {{323, 1200}, {324, 1200}}},
    // 4. Paper.
    {"mapped paper", {{260, 1}}, Paper9, kDmPaperSize, {{kPaperSize, 9}}, {{260, 9}}},
    {"unmapped paper takes the default", {{260, 9}}, [](FakeContext& c) { c.defaultPaper = 23; }, kDmPaperSize,
     {{kPaperSize, 70}}, {{260, 23}}},
    {"custom size", {{260, 1}, {323, 600}, {324, 600}}, Custom, kDmPaperSize | kDmPaperWidth | kDmPaperLength,
     {{kPaperSize, 256}, {kPaperWidth, 1000}, {kPaperLength, 1500}}, {{260, 0x4000}, {1260, 1000}, {1261, 1500}}},
    {"tiny custom size raised to the minimum", {{260, 1}, {323, 600}, {324, 600}}, Custom,
     kDmPaperSize | kDmPaperWidth | kDmPaperLength, {{kPaperSize, 256}, {kPaperWidth, 50}, {kPaperLength, 50}},
     {{1260, 508}, {1261, 762}}},
    {"huge custom size lowered to the maximum", {{260, 1}, {323, 600}, {324, 600}}, Custom,
     kDmPaperSize | kDmPaperWidth | kDmPaperLength, {{kPaperSize, 256}, {kPaperWidth, 3000}, {kPaperLength, 4000}},
     {{1260, 2159}, {1261, 3556}}},
    {"custom size at resolution 0 is not clamped", {{260, 1}, {323, 0}, {324, 0}}, Custom,
     kDmPaperSize | kDmPaperWidth | kDmPaperLength, {{kPaperSize, 256}, {kPaperWidth, 50}, {kPaperLength, 50}},
     {{1260, 50}, {1261, 50}}},
    {"custom size without a resolution in the tree takes ours (none here)", {{260, 1}}, Custom,
     kDmPaperSize | kDmPaperWidth | kDmPaperLength, {{kPaperSize, 256}, {kPaperWidth, 50}, {kPaperLength, 50}},
     {{1260, 50}, {1261, 50}}},
    {"custom size without width takes the default paper", {{260, 1}, {323, 600}, {324, 600}},
     [](FakeContext& c) { Custom(c), c.defaultPaper = 9; }, kDmPaperSize, {{kPaperSize, 256}},
     {{260, 0x4000}, {1260, 2099}, {1261, 2970}}},
    {"default paper size skipped at resolution 0", {{260, 1}, {323, 600}, {324, 0}},
     [](FakeContext& c) { Custom(c), c.defaultPaper = 9; }, kDmPaperSize, {{kPaperSize, 256}},
     {{260, 0x4000}, {1260, -999}}},
    // 5. Copies.
    {"copies", {{291, 1}}, {}, kDmCopies, {{kCopies, 3}}, {{291, 3}}},
    {"copies 0", {{291, 4}}, {}, kDmCopies, {{kCopies, 0}}, {{291, 1}}},
    {"negative copies", {{291, 4}}, {}, kDmCopies, {{kCopies, -2}}, {{291, 1}}},
    // 7. ICM method.
    {"ICM method 2", {{298, 1}, {350, 0}}, {}, kDmICMMethod, {{kICMMethod, 2}}, {{350, 1}}},
    {"ICM method 4", {{298, 1}, {350, 0}}, {}, kDmICMMethod, {{kICMMethod, 4}}, {{350, 1}}},
    {"ICM method 1", {{298, 1}, {350, 3}}, {}, kDmICMMethod, {{kICMMethod, 1}}, {{350, 0}}},
    {"ICM off ignores method", {{298, 0}, {350, 3}}, {}, kDmICMMethod, {{kICMMethod, 2}}, {{350, 3}}},
    // 8. ICM intent.
    {"ICM intent 1", {{298, 1}, {351, 0}}, {}, kDmICMIntent, {{kICMIntent, 1}}, {{351, 1}}},
    {"ICM intent 3", {{298, 1}, {351, 0}}, {}, kDmICMIntent, {{kICMIntent, 3}}, {{351, 2}}},
    {"ICM intent 4", {{298, 1}, {351, 0}}, {}, kDmICMIntent, {{kICMIntent, 4}}, {{351, 3}}},
    {"ICM intent 2", {{298, 1}, {351, 3}}, {}, kDmICMIntent, {{kICMIntent, 2}}, {{351, 0}}},
    // 9. Duplex.
    {"short edge portrait", {{265, 0}, {253, 0}}, {}, kDmDuplex, {{kDuplex, 3}}, {{253, 1}}},
    {"short edge landscape", {{265, 90}, {253, 0}}, {}, kDmDuplex, {{kDuplex, 2}}, {{253, 1}}},
    {"long edge portrait", {{265, 180}, {253, 0}}, {}, kDmDuplex, {{kDuplex, 2}}, {{253, 2}}},
    {"long edge landscape", {{265, 270}, {253, 0}}, {}, kDmDuplex, {{kDuplex, 3}}, {{253, 2}}},
    {"simplex", {{265, 0}, {253, 1}}, {}, kDmDuplex, {{kDuplex, 1}}, {{253, 0}}},
    {"odd orientation counts as upright", {{265, 45}, {253, 0}}, {}, kDmDuplex, {{kDuplex, 3}}, {{253, 1}}},
    {"symmetric margins with duplex", {{265, 0}, {253, 0}, {983, 1}, {713, 0}}, {}, kDmDuplex, {{kDuplex, 3}},
     {{713, 1}}},
    {"no symmetric margins", {{265, 0}, {253, 0}, {983, 2}, {713, 1}}, {}, kDmDuplex, {{kDuplex, 3}}, {{713, 0}}},
    {"simplex leaves margins", {{265, 0}, {253, 1}, {983, 1}, {713, 0}}, {}, kDmDuplex, {{kDuplex, 1}}, {{713, 0}}},
    // 10. Collate, always.
    {"collate", {{292, 0}}, [](FakeContext& c) { c.SetConfig(231, 1); }, kDmCollate, {{kCollate, 1}}, {{292, 1}}},
    {"collate on a device without it", {{292, 1}}, {}, kDmCollate, {{kCollate, 1}}, {{292, 0}}},
    {"collate 5 unchanged", {{292, 1}}, [](FakeContext& c) { c.SetConfig(231, 1); }, kDmCollate, {{kCollate, 5}},
     {{292, 1}}},
    {"collate bit clear", {{292, 1}}, [](FakeContext& c) { c.SetConfig(231, 1); }, 0, {{kCollate, 1}}, {{292, 0}}},
};

// Same renaming as for the other table: "collate 5 unchanged" runs as "collate_5_unchanged". Both
// suites can share the prefix Table since their fixtures differ.
INSTANTIATE_TEST_SUITE_P(Table, ToTree, ::testing::ValuesIn(kToTree), [](const auto& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(DevmodeFieldsToTree, NamedSourceAndFormName) {
  FakeContext context;
  context.resources[51] = 7;
  context.Config()->Insert(new GAttributeComposite(193));
  context.Config()->FindById(193)->Insert(new GStringAttribute("Envelope feeder", 7));
  context.forms = {u"Letter", u"Legal", u"A4"};
  // Public paper codes number the forms from 1: paper 9 stands for "A4", the third form, and paper
  // 5 for "Legal", the second.
  context.paper[9] = 3;
  context.paper[5] = 2;
  context.defaultPaper = 1;
  GDevmode devmode(&context);
  Tree t;
  t.Set(258, 1);
  t.Set(260, 1);
  // The string attribute is there but empty, so the mapping has a place to write the source name
  // to.
  t.node->Insert(new GStringAttribute("", 261));
  Bytes d = Public(kDmDefaultSource | kDmFormName);
  Write(d, kDefaultSource, 51);
  devmode.PublicToSettings(d, t.node);
  EXPECT_EQ(dynamic_cast<GStringAttribute*>(t.node->FindById(261))->String(), "Envelope feeder");
  // A named source is recorded by its text alone. The numeric source keeps its old value of 1.
  EXPECT_EQ(t.Get(258), 1);

  // Source 15 selects by form name, compared without letter case.
  Write(d, kDefaultSource, 15);
  PutName(d, kFormName.offset, u"a4");
  devmode.PublicToSettings(d, t.node);
  // "a4" matches the third form, and code 3 leads back to paper 9. The lookup runs from the form's
  // position to the tree's paper code, the reverse of writing the name.
  EXPECT_EQ(t.Get(260), 9);
  PutName(d, kFormName.offset, u"Tabloid");
  devmode.PublicToSettings(d, t.node);
  EXPECT_EQ(t.Get(260), 1);  // not a form: the default paper
  // Rejected forms are given by position from 0, so 1 means "Legal". Without the refusal the
  // result would be paper 5.
  context.rejectedForms = {1};
  PutName(d, kFormName.offset, u"Legal");
  // Puts the paper back to 9, since the step before already left the default paper 1 and the check
  // below would otherwise prove nothing.
  t.Set(260, 9);
  devmode.PublicToSettings(d, t.node);
  EXPECT_EQ(t.Get(260), 1);  // the holder refuses it
}

TEST(DevmodeFieldsBounds, FieldsBeyondDmSizeAreNotRead) {
  FakeContext context;
  GDevmode devmode(&context);
  Tree t;
  t.Set(253, 1);
  t.Set(265, 0);
  t.Set(291, 4);
  t.Set(292, 1);
  context.SetConfig(231, 1);
  Bytes d = Public(kDmDuplex | kDmCopies | kDmCollate | kDmFormName | kDmDefaultSource);
  Write(d, kDuplex, 2);
  Write(d, kCopies, 9);
  Write(d, kCollate, 1);
  // Source 15 asks for a lookup by form name, but the name field lies beyond the shortened size
  // set next, so its bit mustn't lead to a read there.
  Write(d, kDefaultSource, 15);
  d[68] = 90;  // dmSize ends after dmCopies, before dmDuplex
  devmode.PublicToSettings(d, t.node);
  EXPECT_EQ(t.Get(253), 1);
  // dmCopies ends before offset 90, so it is still read and the 4 becomes 9.
  EXPECT_EQ(t.Get(291), 9);
  EXPECT_EQ(t.Get(292), 0);  // dmCollate outside: the bit counts as clear
  // The buffer is shorter than the size it claims, and dmCopies lies behind its 80 bytes. The real
  // length must win, so the copies stay at 9 instead of being replaced.
  Bytes tiny(80, 0);
  tiny[68] = 220;  // claims more than supplied
  Write(tiny, kFields, static_cast<int32_t>(kDmCopies));
  devmode.PublicToSettings(tiny, t.node);
  EXPECT_EQ(t.Get(291), 9);
  // These lengths end before or inside dmFields, which takes up bytes 72 to 75. The 0xFF filling
  // would look like every field bit being set if it were read, yet the call still returns 1.
  for (size_t n : {0u, 50u, 70u, 75u}) EXPECT_EQ(devmode.PublicToSettings(Bytes(n, 0xFF), t.node), 1);
}


// A mapping reads and writes the node a search of the tree finds first: one
// inside an earlier group before a later one of the same id, behind forty
// groups of other fields. The sizes a mapping adds are read back by the next.
TEST(DevmodeFieldsSearch, FirstNodeInSearchOrderIsMapped) {
  FakeContext context;
  context.paper[0x4000] = 256;
  GDevmode devmode(&context);
  Tree t;
  auto* outer = new GAttributeComposite(500);
  // Forty groups with ids of their own (600 to 639, values from 700 and 800 up) stand before the
  // wanted one, so the search has to pass many nodes that don't match.
  for (int32_t i = 0; i < 40; ++i) outer->Insert(Group(600 + i, {{700 + i, 1}, {800 + i, 2}}));
  auto* inner = Group(501, {{265, 90}, {291, 3}});
  outer->Insert(inner);
  t.node->Insert(outer);
  // A second 265 and a second 291 under the root, with other values. Reading these by mistake
  // would give portrait and 5 copies instead of landscape and 3.
  t.node->Insert(new GValueAttribute(0, 265));
  auto* later = new GValueAttribute(5, 291);
  t.node->Insert(later);

  Bytes d = Public(0xFFFFFFFF);
  ASSERT_EQ(devmode.SettingsToPublic(t.node, d), 1);
  EXPECT_EQ(Get(d, kOrientation), 2);
  EXPECT_EQ(Get(d, kCopies), 3);

  // The orientation bit is left out, so this pass changes copies and paper size only.
  Bytes in = Public(kDmCopies | kDmPaperSize | kDmPaperWidth | kDmPaperLength);
  Write(in, kCopies, 7);
  Write(in, kPaperSize, 256);
  Write(in, kPaperWidth, 1000);
  Write(in, kPaperLength, 1500);
  ASSERT_EQ(devmode.PublicToSettings(in, t.node), 1);
  EXPECT_EQ(dynamic_cast<GValueAttribute*>(inner->FindById(291))->GetValue(), 7);
  // Writing must stop at the first match: the inner 291 is now 7 and the later one still 5.
  EXPECT_EQ(later->GetValue(), 5);
  // The tree had no 1260 or 1261 before, so the mapping itself added them. No pool is configured
  // here, so 1000 x 1500 isn't limited.
  ASSERT_TRUE(t.Has(1260));
  EXPECT_EQ(t.Get(1260), 1000);
  EXPECT_EQ(t.Get(1261), 1500);

  // Mapped back in one pass: the added sizes are read.
  Bytes out = Public(0xFFFFFFFF);
  // The tree has to name the custom paper before its sizes are reported, and this test hasn't put
  // a 260 into it so far.
  t.Set(260, 0x4000);
  ASSERT_EQ(devmode.SettingsToPublic(t.node, out), 1);
  EXPECT_EQ(Get(out, kPaperWidth), 1000);
  EXPECT_EQ(Get(out, kPaperLength), 1500);
}

}  // namespace

}  // namespace devmode_fields_test
