// Default public part (golden bytes), the colour and ICM defaults, the
// monochrome override, the collate fix-up and validation of incoming public
// parts, one table row per check.
#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "settings/devmode.h"
#include "settings/formtray.h"
#include "settings/mediapool.h"
#include "settings/rangeattribute.h"
#include "tests/settings/devmode/fakecontext.h"
#include "tests/settings/goldenbytes.h"

namespace devmode_validate_test {

namespace {

using namespace devmodetest;
using namespace DevmodeFields;

// The -1 is what a caller sees when Read leaves v untouched, so a field that can't be read doesn't
// pass for a stored 0.
int32_t Get(std::span<const uint8_t> d, Field f) {
  int32_t v = -1;
  Read(d, f, &v);
  return v;
}
// Tests one bit of dmFields. If Get fell back to -1, the cast would give 0xFFFFFFFF and the bit
// would appear set, so use this on buffers that really hold the field.
bool Bit(std::span<const uint8_t> d, uint32_t bit) { return (static_cast<uint32_t>(Get(d, kFields)) & bit) != 0; }

TEST(DevmodeDefaults, GoldenPublicPartAndHeader) {
  FakeContext context;
  // dmDeviceName holds 32 UTF-16 units. The name is longer than that so the expected bytes can
  // show the cut: 31 characters, then a terminating zero.
  context.printer = u"A printer name that is longer than thirty-one characters";
  context.SetConfig(298, 1);
  context.SetConfig(350, 2);
  context.SetConfig(351, 2);
  GDevmode d(&context);

  golden::Bytes e;
  for (char16_t c : context.printer.substr(0, 31)) e.u16(c);
  e.u16(0);
  // Offset 64 starts the header words. Public size 220 plus driver extra 952 gives 1172, the full
  // length of the buffer built below.
  e.u16(0x401).u16(24).u16(220).u16(952);
  e.u32(0x10000 | 0x2000000 | 0x4000000 | 0x800 | 0x1000);  // form name, ICM, colour, duplex
  // The words from offset 76 on are two bytes each: orientation 76, source 88, quality 90, colour
  // 92, duplex 94, collate 100. The form name therefore starts at 102, and the dmSize rows further
  // down rely on the same offsets.
  e.i16(0).i16(1).i16(0).i16(0);                           // orientation, paper 1, length, width
  e.i16(100).i16(0).i16(0).i16(0);                         // scale, copies, source, quality
  e.i16(2).i16(1).i16(0).i16(0).i16(0);                    // colour 2 (no colour device), duplex 1, y, TT, collate
  for (char16_t c : std::u16string(u"Letter")) e.u16(c);
  while (e.get().size() < 188) e.u8(0);
  // The two ICM words sit at 188 and 192, which is why the form name area is padded with zeros to
  // 188 first.
  e.u32(3).u32(3);  // ICM method 2 -> 3, intent 2 -> 3
  while (e.get().size() < 220) e.u8(0);
  // The private part starts right after the 220 public bytes and opens with the total size 1172.
  // The driver name is one byte per character here, although the context supplies it as UTF-16,
  // and the zeros after it run to 256.
  e.u16(1172).u16(46).raw("Colour Laser PCL XL");
  while (e.get().size() < 256) e.u8(0);
  e.u32(0).u16(0).u16(4).u16(50).u16(0).u16(902);
  while (e.get().size() < 1172) e.u8(0);
  // The whole buffer is compared byte by byte, so a field that moves, grows or is left
  // uninitialised fails here even when no other check reads it.
  EXPECT_EQ(Copy(d.Buffer()), e.get());
  EXPECT_FALSE(d.IsFromPrinter());
  ASSERT_NE(d.Settings(), nullptr);  // the context's defaults
  EXPECT_EQ(d.IsValidPrivate(d.Buffer()), 1);

  // The tree-to-public mapping of the same ICM setting writes method 2.
  Tree t;
  t.Set(298, 1);
  t.Set(350, 2);
  t.Set(351, 2);
  // SettingsToPublic writes into a copy, so the buffer held by d keeps its defaults.
  std::vector<uint8_t> out(d.Buffer().begin(), d.Buffer().end());
  d.SettingsToPublic(t.node, out);
  // The same setting 350 = 2 gave method 3 in the defaults above but gives 2 here, while intent 2
  // becomes 3 on both paths. The two mappings must not be merged.
  EXPECT_EQ(Get(out, kICMMethod), 2);
  EXPECT_EQ(Get(out, kICMIntent), 3);
}

TEST(DevmodeDefaults, ColourAndMonochromeOverride) {
  struct Row {
    // has294 tells a missing node 294 from one that holds 0. dmColor uses the Windows values, 1
    // for monochrome and 2 for colour, and bit says whether dmFields announces the colour field.
    int16_t has294, c294, mode;
    uint32_t flags;
    int32_t dmColor;
    bool bit;
  };
  // In these rows model mode 1 gives colour with the bit set, whatever else is present. Otherwise
  // 294 = 1 gives monochrome and clears the bit, and flag 0x80 gives monochrome but keeps the bit
  // when 294 is absent. With both 294 = 1 and 0x80, as in the last row, the bit is clear.
  const Row rows[] = {
      {0, 0, 0, 0, 2, true},    {1, 0, 0, 0, 2, true},    {1, 1, 0, 0, 1, false}, {1, 1, 1, 0, 2, true},
      {1, 1, 2, 0, 1, false},   {0, 0, 0, 0x80, 1, true}, {0, 0, 2, 0x80, 1, true}, {0, 0, 1, 0x80, 2, true},
      {1, 1, 0, 0x80, 1, false},
  };
  for (const Row& r : rows) {
    FakeContext context;
    if (r.has294) context.SetConfig(294, r.c294);
    // Mode and flags are set before GDevmode is built, because the checks read the buffer as the
    // constructor left it.
    context.mode = r.mode;
    context.flags = r.flags;
    GDevmode d(&context);
    SCOPED_TRACE(testing::Message() << "294 " << r.c294 << " M " << r.mode << " flags " << r.flags);
    EXPECT_EQ(Get(d.Buffer(), kColor), r.dmColor);
    EXPECT_EQ(Bit(d.Buffer(), kDmColor), r.bit);
  }
}

TEST(DevmodeDefaults, IcmDefaultsTable) {
  struct Row {
    int16_t method, intent;
    int32_t dmMethod, dmIntent;
  };
  // Methods 0 to 3 map to 1 to 4, while intents 0 and 1 swap order: 0 gives 2 and 1 gives 1. The
  // value 7 is outside the table and falls back to the result for 0, which is method 1 and intent
  // 2.
  const Row rows[] = {{0, 0, 1, 2}, {1, 1, 2, 1}, {2, 2, 3, 3}, {3, 3, 4, 4}, {7, 7, 1, 2}};
  for (const Row& r : rows) {
    FakeContext context;
    context.SetConfig(298, 1);
    context.SetConfig(350, r.method);
    context.SetConfig(351, r.intent);
    GDevmode d(&context);
    EXPECT_EQ(Get(d.Buffer(), kICMMethod), r.dmMethod) << r.method;
    EXPECT_EQ(Get(d.Buffer(), kICMIntent), r.dmIntent) << r.intent;
  }
  FakeContext off;
  // With 298 present but 0, the method stays 0 and its bit in dmFields is clear, so an application
  // sees no ICM setting at all.
  off.SetConfig(298, 0);
  GDevmode d(&off);
  EXPECT_EQ(Get(d.Buffer(), kICMMethod), 0);
  EXPECT_FALSE(Bit(d.Buffer(), kDmICMMethod));
}

TEST(DevmodeFixCollate, Table) {
  struct Row {
    int32_t spec, size;
    int16_t capable;  // -1: configuration 231 absent
    uint32_t fields;
    int32_t collate;
    bool bit;
    int32_t expected;
  };
  // On a capable device any non-zero collate becomes 1 (5 gives 1), 0 stays 0, and a missing field
  // bit is set with collate turned on. Without the capability both value and bit are cleared. Spec
  // versions 0x300 and 777 (0x309), and a dmSize of 219, leave the 7 untouched.
  const Row rows[] = {
      {0x401, 220, 1, kDmCollate, 5, true, 1},  {0x401, 220, 1, kDmCollate, 0, true, 0},
      {0x401, 220, 1, 0, 0, true, 1},           {0x401, 220, 0, kDmCollate, 1, false, 0},
      {0x401, 220, -1, kDmCollate, 1, false, 0}, {0x400, 220, 1, 0, 0, true, 1},
      {0x300, 220, 1, 0, 7, false, 7},          {0x401, 219, 1, 0, 7, false, 7},
      {777, 220, 1, 0, 7, false, 7},
  };
  for (const Row& r : rows) {
    FakeContext context;
    if (r.capable >= 0) context.SetConfig(231, r.capable);
    GDevmode d(&context);
    std::vector<uint8_t> p(220, 0);
    Write(p, kSpecVersionField, r.spec);
    // Only the low byte of dmSize at offset 68 is stored. The buffer starts as zeros, so this
    // works for sizes up to 255.
    p[68] = static_cast<uint8_t>(r.size);
    Write(p, kFields, static_cast<int32_t>(r.fields));
    Write(p, kCollate, r.collate);
    // The answer is 1 for the rows it leaves alone as well, so the return value doesn't tell
    // whether anything changed.
    EXPECT_EQ(d.FixCollate(p), 1);
    SCOPED_TRACE(testing::Message() << "spec " << r.spec << " size " << r.size << " 231 " << r.capable);
    // Collate takes bytes 100 and 101, so a dmSize below 102 would cut the field off and there
    // would be nothing to compare.
    if (r.size >= 102) {
      EXPECT_EQ(Get(p, kCollate), r.expected);
      EXPECT_EQ(Bit(p, kDmCollate), r.bit);
    }
  }
}

// ---- validation ---------------------------------------------------------------

GMedia* Media(MediaKey key, int16_t w, int16_t h) {
  return new GMedia("", GMediaSize{w, h}, GMediaSize{w, h}, GMediaPoint{0, 0}, 0, key, 600, 600, 0, 0, "", "");
}

// A device: 600 and 1200 dpi, custom sizes 508 x 762 to 2159 x 3556, copies
// 1-99, duplex 0-2, collates, Letter (1) and A4 (9), sources 1 and 2, the
// spooler forms Letter and A4.
void Device(FakeContext& c) {
  auto* pairs = new GAttributeComposite(206);
  for (int16_t dpi : {600, 1200}) {
    // The resolution serves as the group's id and as both values inside it, so 600 stands for the
    // pair 600 x 600. A mixed pair such as 600 x 1200 is not offered.
    auto* pair = new GAttributeComposite(dpi);
    pair->Insert(new GValueAttribute(dpi, 323));
    pair->Insert(new GValueAttribute(dpi, 324));
    pairs->Insert(pair);
  }
  c.Config()->Insert(pairs);
  auto* pool = new GMediaPool(189);
  // Sizes are dots at 600 dpi, while the public part counts tenths of a millimetre: 1200 / 600 *
  // 254 = 508 and 1800 / 600 * 254 = 762. Key 17385 carries the lower limit. Key 17384 carries the
  // upper one, where 5100 gives 2159 and 8400 gives 3556.
  pool->Insert(Media(17385, 1200, 1800));
  pool->Insert(Media(17384, 5100, 8400));
  c.Config()->Insert(pool);
  c.Config()->Insert(new GRangeAttribute(1, 99, 1, 1, 199));
  // The device range 0 to 2 lies one below the Windows duplex values 1 to 3, so dmDuplex 3 passes
  // and 4 does not.
  c.Config()->Insert(new GRangeAttribute(0, 2, 1, 0, 203));
  c.SetConfig(231, 1);
  c.paper[1] = 1;
  c.paper[9] = 9;
  c.sources[1] = 1;
  c.sources[2] = 2;
  // Letter has to be listed, because the default public part carries that form name and the form
  // name row validates it as it stands.
  c.forms = {u"Letter", u"A4"};
  c.defaults = [] {
    auto* g = new GAttributeComposite(360);
    auto* r = new GAttributeComposite(249);
    // The limits in dots can't be turned into tenths of a millimetre without this resolution. The
    // row that replaces the defaults with a bare group shows that a width of 100 then passes.
    r->Insert(new GValueAttribute(600, 323));
    r->Insert(new GValueAttribute(600, 324));
    g->Insert(r);
    return g;
  };
}

// One check: fields replaces dmFields, values are written over the default public part, and setup,
// if there is one, alters the device before GDevmode is built. answer and mask are what Validate
// must return and report.
struct ValidateRow {
  const char* name;
  uint32_t fields;
  std::vector<std::pair<Field, int32_t>> values;
  std::function<void(FakeContext&)> setup;
  int32_t answer;
  uint32_t mask;
};

class Validate : public ::testing::TestWithParam<ValidateRow> {};

TEST_P(Validate, Row) {
  const ValidateRow& r = GetParam();
  FakeContext context;
  Device(context);
  if (r.setup) r.setup(context);
  GDevmode d(&context);
  // Starting from the context's own defaults keeps everything valid except what the row changes.
  std::vector<uint8_t> p(d.Buffer().begin(), d.Buffer().end());
  Write(p, kFields, static_cast<int32_t>(r.fields));
  for (auto [f, v] : r.values) Write(p, f, v);
  for (auto [f, v] : r.values)
    if (f.offset == kSizeField.offset) p[68] = static_cast<uint8_t>(v);
  // A non-zero start value proves that Validate writes the mask itself, also when it rejects the
  // header and reports 0.
  uint32_t mask = 0xDEAD;
  EXPECT_EQ(d.Validate(p, 1, &mask), r.answer);
  EXPECT_EQ(mask, r.mask);
}

// An old spec version or a dmSize of 67 is refused with an empty mask, because no single field is
// to blame. A field that lies beyond dmSize is not checked: collate at 100 is skipped with size
// 100, and colour at 92 and duplex at 94 are skipped with size 68. An unsupported resolution pair
// reports both of its bits, while a custom size reports only the side out of range: 100 x 1000
// fails on width alone, as 1000 is above 762.
const ValidateRow kValidate[] = {
    {"nothing to check", 0, {}, {}, 1, 0},
    {"old spec version", kDmOrientation, {{kSpecVersionField, 777}, {kOrientation, 9}}, {}, 0, 0},
    {"short dmSize", kDmOrientation, {{kSizeField, 67}, {kOrientation, 9}}, {}, 0, 0},
    {"orientation", kDmOrientation, {{kOrientation, 2}}, {}, 1, 0},
    {"bad orientation", kDmOrientation, {{kOrientation, 3}}, {}, 0, kDmOrientation},
    {"resolution pair", kDmPrintQuality | kDmYResolution, {{kPrintQuality, 1200}, {kYResolution, 1200}}, {}, 1, 0},
    {"unsupported pair", kDmPrintQuality | kDmYResolution, {{kPrintQuality, 300}, {kYResolution, 300}}, {}, 0,
     kDmPrintQuality | kDmYResolution},
    {"quality preset", kDmPrintQuality, {{kPrintQuality, -4}}, {}, 1, 0},
    {"unknown quality", kDmPrintQuality, {{kPrintQuality, -7}}, {}, 0, kDmPrintQuality},
    {"custom size inside", kDmPaperWidth | kDmPaperLength, {{kPaperWidth, 1000}, {kPaperLength, 1000}}, {}, 1, 0},
    {"custom size too narrow", kDmPaperWidth | kDmPaperLength, {{kPaperWidth, 100}, {kPaperLength, 1000}}, {}, 0,
     kDmPaperWidth},
    {"custom size too long", kDmPaperLength, {{kPaperLength, 4000}}, {}, 0, kDmPaperLength},
    {"custom size without a resolution", kDmPaperWidth, {{kPaperWidth, 100}},
     [](FakeContext& c) { c.defaults = [] { return new GAttributeComposite(360); }; }, 1, 0},
    {"paper", kDmPaperSize, {{kPaperSize, 9}}, {}, 1, 0},
    {"unknown paper", kDmPaperSize, {{kPaperSize, 70}}, {}, 0, kDmPaperSize},
    {"source", kDmDefaultSource, {{kDefaultSource, 2}}, {}, 1, 0},
    {"unknown source", kDmDefaultSource, {{kDefaultSource, 5}}, {}, 0, kDmDefaultSource},
    {"form source without assignments", kDmDefaultSource, {{kDefaultSource, 15}},
     [](FakeContext& c) { c.sources[15] = 15; }, 0, kDmDefaultSource},
    {"copies", kDmCopies, {{kCopies, 99}}, {}, 1, 0},
    {"too many copies", kDmCopies, {{kCopies, 100}}, {}, 0, kDmCopies},
    {"copies without a range", kDmCopies, {{kCopies, 1}},
     [](FakeContext& c) { DeleteIfUnreferenced(c.Config()->RemoveById(199)); }, 0, kDmCopies},
    {"colour", kDmColor, {{kColor, 1}}, {}, 1, 0},
    {"bad colour", kDmColor, {{kColor, 3}}, {}, 0, kDmColor},
    {"duplex", kDmDuplex, {{kDuplex, 3}}, {}, 1, 0},
    {"bad duplex", kDmDuplex, {{kDuplex, 4}}, {}, 0, kDmDuplex},
    {"duplex beyond the device", kDmDuplex, {{kDuplex, 2}},
     [](FakeContext& c) {
       // With a range of 0 to 0 the device offers simplex alone, so dmDuplex 2, a legal Windows
       // value, is refused for this device.
       const GRangeAttribute simplexOnly(0, 0, 1, 0, 203);
       c.Config()->ReplaceById(203, &simplexOnly);
     }, 0, kDmDuplex},
    {"collate", kDmCollate, {{kCollate, 1}}, {}, 1, 0},
    {"collate on a device without it", kDmCollate, {{kCollate, 1}}, [](FakeContext& c) { c.SetConfig(231, 0); }, 0,
     kDmCollate},
    {"odd collate", kDmCollate, {{kCollate, 2}}, {}, 0, kDmCollate},
    {"collate outside a short dmSize", kDmCollate, {{kSizeField, 100}, {kCollate, 2}}, {}, 1, 0},
    {"duplex outside dmSize 68", kDmDuplex | kDmColor, {{kSizeField, 68}, {kDuplex, 9}, {kColor, 9}}, {}, 1, 0},
    {"form name", kDmFormName, {}, {}, 1, 0},
    {"unknown form name", kDmFormName, {}, [](FakeContext& c) { c.forms = {u"A4"}; }, 0, kDmFormName},
    {"refused form", kDmFormName, {}, [](FakeContext& c) { c.rejectedForms = {0}; }, 0, kDmFormName},
    {"every failure recorded", kDmOrientation | kDmCopies | kDmColor,
     {{kOrientation, 5}, {kCopies, 0}, {kColor, 0}}, {}, 0, kDmOrientation | kDmCopies | kDmColor},
};

INSTANTIATE_TEST_SUITE_P(Table, Validate, ::testing::ValuesIn(kValidate), [](const auto& info) {
  std::string n = info.param.name;
  // GoogleTest accepts only letters, digits and underscores in a parameter name, so "short dmSize"
  // becomes short_dmSize. Row names must stay distinct after this replacement.
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(DevmodeValidate, StopsAtTheFirstFailureUnlessAll) {
  FakeContext context;
  Device(context);
  GDevmode d(&context);
  std::vector<uint8_t> p(d.Buffer().begin(), d.Buffer().end());
  Write(p, kFields, static_cast<int32_t>(kDmOrientation | kDmCopies));
  Write(p, kOrientation, 5);
  Write(p, kCopies, 0);
  uint32_t mask = 0;
  // The second argument decides whether checking goes on after a failure. With 0 it ends at
  // orientation and the bad copies go unreported; with 1 both bits come back.
  EXPECT_EQ(d.Validate(p, 0, &mask), 0);
  EXPECT_EQ(mask, kDmOrientation);
  EXPECT_EQ(d.Validate(p, 1, &mask), 0);
  EXPECT_EQ(mask, kDmOrientation | kDmCopies);
  // dmSize takes bytes 68 and 69, so fewer than 70 bytes are refused. With 75 bytes dmFields, at
  // 72 to 75, is cut short, so the bad orientation and copies are not looked at and the answer is
  // 1.
  for (size_t n : {0u, 40u, 69u, 75u}) {
    std::vector<uint8_t> tiny(p.begin(), p.begin() + n);
    EXPECT_EQ(d.Validate(tiny, 1, &mask), n >= 70 ? 1 : 0);
  }
}

TEST(DevmodeValidate, FormSourceOnlyWithFormAssignments) {
  FakeContext context;
  Device(context);
  // Bin 15 is made known to the context first, so its refusal below comes from the missing form
  // assignments and not from an unknown bin.
  context.sources[15] = 15;
  GDevmode d(&context);
  std::vector<uint8_t> p(d.Buffer().begin(), d.Buffer().end());
  Write(p, kFields, static_cast<int32_t>(kDmDefaultSource));
  uint32_t mask = 0;
  auto valid = [&](int32_t source) {
    Write(p, kDefaultSource, source);
    return d.Validate(p, 1, &mask);
  };
  EXPECT_EQ(valid(15), 0);
  EXPECT_EQ(valid(1), 1);
  auto* database = new GFormToTrayDatabase(510);
  database->SetAssignment(1, 9, 11913);  // A4 in tray 1
  // The database goes in after d was built and the next call already sees it, so Validate must
  // look at the configuration each time.
  context.Config()->Insert(database);
  ASSERT_TRUE(database->HasNonDefaultAssignment());
  EXPECT_EQ(valid(15), 1);
  // Once forms are assigned to trays the rule turns round: bin 1, valid a moment ago, is refused
  // and 15 is accepted.
  EXPECT_EQ(valid(1), 0);
  EXPECT_EQ(mask, kDmDefaultSource);
}

}  // namespace

}  // namespace devmode_validate_test
