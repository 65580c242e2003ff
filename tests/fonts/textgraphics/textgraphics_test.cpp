// Text strings and text graphics: re-encoding rules, character sizes of the
// device's input, advances (given, combined for double-byte characters,
// from the font, or zero), user-defined characters, detaching, visits and
// the stored forms of strings, text graphics and download-face commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/glyphidallocator.h"
#include "fonts/textgraphic.h"
#include "pipeline/peripheral.h"
#include "tests/fonts/fontfixtures.h"
#include "tests/pipeline/graphicfixtures.h"

namespace {

using namespace fonttest;
using golden::Bytes;

// Builds strings and text graphics on sample fonts and checks the characters, advances and stored
// bytes that result. A graphic takes over the font handle it is given, may share the caller's
// characters, and settles its advances when it is constructed: from the caller, from the font's
// metrics, from positions, or as zeros. Detaching and storing then make requests to the font body,
// which the sample body records for the checks. The fixture counts live bodies around each test,
// so ownership is checked along with the results. Stored forms are compared with byte sequences
// written out field by field, then loaded back.
std::vector<uint16_t> Chars(const GTextString& text) {
  std::vector<uint16_t> chars;
  for (uint32_t i = 0; i < text.Length(); ++i) chars.push_back(text.CharAt(i));
  return chars;
}

std::vector<int16_t> XAdvances(const GTextStringGraphic& g) {
  std::vector<int16_t> x;
  for (uint32_t i = 0; i < g.Escapements()->Count(); ++i) x.push_back(g.Escapements()->X(i));
  return x;
}

class Allocator : public GGlyphIdAllocator {
 public:
  // Moves on by one per new code, which is what gives 0x3042 and 0x3043 the ids 256 and 257 below.
  void OnNewId() override { SetNextId(static_cast<uint16_t>(NextId() + 1)); }
};

class TextRecorder : public GPeripheral {
 public:
  RWCollectable* newSpecies() const override { return new TextRecorder; }
  RWCollectable* copy() const override { return new TextRecorder(*this); }
  RWClassID isA() const override { return 0x7E20; }
  uint16_t GetChangeFlags() override { return 0; }
  uint16_t DrawTextString(GTextStringGraphic&) override {
    visits.push_back("text");
    return 0;
  }
  uint16_t DownloadFace(GDownloadFace&) override {
    visits.push_back("face");
    return 0;
  }
  std::vector<std::string> visits;
};

class TextGraphics : public ::testing::Test {
 protected:
  // The factory is shared between tests, and one of them turns its metrics off, so the switches
  // are set anew each time. The live count is taken here because bodies from elsewhere may already
  // exist.
  void SetUp() override {
    FontFactory().makeMetrics = true;
    FontFactory().makeConverter = true;
    live_ = SampleBody::live;
  }
  // Runs after the test's own objects are gone, so a body still counted here means a font
  // reference was not released.
  void TearDown() override { EXPECT_EQ(SampleBody::live, live_); }
  // A new handle on a new body (held by the graphic that takes it).
  SampleFont* NewFont(double escapement = 0, int32_t kind = 3, GDevice* device = nullptr) {
    GFontExtra extra;
    extra.escapement = GAngle(static_cast<GReal>(escapement));
    return new SampleFont(new SampleBody(SampleInfo(), extra, kind), device);
  }
  SampleBody* BodyOf(GFont* font) { return static_cast<SampleBody*>(font->Body()); }

  int live_ = 0;
};

// ---- re-encoding ---------------------------------------------------------------------------

TEST_F(TextGraphics, ConvertingFollowsTheFirstRuleThatApplies) {
  Allocator allocator;
  // The numbers are encodings: 1 glyph indices, 2 download ids, 4 code page 1252, 16 Unicode and
  // 17 Shift-JIS. There is one character size for the whole string, so in the last case 0x41 takes
  // two bytes as well because 0x82A0 does.
  struct Case {
    const char* what;
    GTextString source;
    int32_t target;
    int32_t size;
    std::vector<uint16_t> chars;
  };
  Case cases[] = {
      {"same encoding", GTextString(std::vector<uint16_t>{0x3042}, 16), 16, 2, {0x3042}},
      {"Unicode to code page 1252", GTextString(std::vector<uint16_t>{0x41, 0x42, 0x20AC}, 16), 4, 1,
       {0x41, 0x42, 0x80}},
      {"download ids: 16-bit codes mapped", GTextString(std::vector<uint16_t>{0x41, 0x3042, 0x3043}, 1), 2, 2,
       {0x41, 256, 257}},
      {"download ids: bytes copied", GTextString(std::vector<uint8_t>{0x41}, 4), 2, 1, {0x41}},
      // Glyph codes have no character form: one zero byte each (the rule
      // holds over the edge case that names a 16-bit result).
      {"glyph indices to Unicode", GTextString(std::vector<uint16_t>{5, 6}, 1), 16, 1, {0, 0}},
      {"to glyph indices", GTextString(std::vector<uint8_t>{0x41}, 4), 1, 1, {0}},
      {"code page 1252 to Unicode", GTextString(std::vector<uint8_t>{0x41, 0x80}, 4), 16, 2, {0x41, 0x20AC}},
      {"Unicode to Shift-JIS", GTextString(std::vector<uint16_t>{0x3042, 0x41}, 16), 17, 2, {0x82A0, 0x41}},
  };
  for (Case& c : cases) {
    GTextString converted(c.source, c.target, &allocator);
    EXPECT_EQ(converted.Encoding(), c.target) << c.what;
    EXPECT_EQ(converted.CharSize(), c.size) << c.what;
    EXPECT_EQ(Chars(converted), c.chars) << c.what;
  }
}

TEST_F(TextGraphics, StringStoredForm) {
  GCountedPtr text(gfx::WithSerial(new GTextString(std::vector<uint16_t>{0x41, 0x3042}, 16), 3));
  Bytes expected;
  expected.open(802).component(0, 3).i32(1).u16(2).i32(2).i32(16).u16(0x41).u16(0x3042).close();
  std::vector<uint8_t> bytes = golden::Save(text.Get());
  EXPECT_EQ(bytes, expected.get());
  EXPECT_EQ(RWRecursiveStoreSize(text.Get()), gfx::FileStoreBytes(text.Get()));
  GCountedPtr back(golden::Load<GTextString>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(text.Get()));

  Bytes narrow;
  narrow.open(802).component(0, 3).i32(1).u16(3).i32(1).i32(4).u8('a').u8('b').u8('c').close();
  GCountedPtr shortText(golden::Load<GTextString>(narrow.get()));
  ASSERT_TRUE(shortText);
  EXPECT_EQ(Chars(*shortText.As<GTextString>()), (std::vector<uint16_t>{'a', 'b', 'c'}));
  // No layout for a character size of 3; a length past the bytes present.
  Bytes oddSize;
  oddSize.open(802).component(0, 3).i32(1).u16(1).i32(3).i32(4).u8('a').close();
  EXPECT_EQ(golden::Load<GTextString>(oddSize.get()), nullptr);
  Bytes tooLong;
  // The length claims 60000 units, 120000 bytes, where one unit follows. The load has to give null
  // and not a string filled from beyond the data.
  tooLong.open(802).component(0, 3).i32(1).u16(60000).i32(2).i32(16).u16(1).close();
  EXPECT_EQ(golden::Load<GTextString>(tooLong.get()), nullptr);
}

// Every code of every form of string is visited in order, each as CharAt
// answers it, and a visit that answers false ends the walk there.
TEST_F(TextGraphics, EachCodeVisitsTheCharactersInOrder) {
  const uint16_t units[] = {0x41, 0x3042, 0xFFFF};
  // Values above 0x7F would show a sign extension: 0xE9 must arrive as 0x00E9, not 0xFFE9.
  const uint8_t bytes[] = {'a', 0xE9, 0xFF};
  const GTextString ownedUnits(std::vector<uint16_t>(units, units + 3), 16);
  const GTextString ownedBytes(std::vector<uint8_t>(bytes, bytes + 3), 4);
  const GTextString sharedUnits(units, 3, 2, 16, true);
  const GTextString sharedBytes(bytes, 3, 1, 4, true);
  const GTextString empty(std::vector<uint16_t>{}, 16);
  // A null pointer with a count of 3 has to behave as an empty string, both for EachCode and for
  // Length, which Chars relies on.
  const GTextString absent(nullptr, 3, 2, 16, true);
  struct Case {
    const char* what;
    const GTextString& text;
    std::vector<uint16_t> codes;
  };
  const Case cases[] = {
      {"owned units", ownedUnits, {0x41, 0x3042, 0xFFFF}}, {"owned bytes", ownedBytes, {'a', 0xE9, 0xFF}},
      {"shared units", sharedUnits, {0x41, 0x3042, 0xFFFF}}, {"shared bytes", sharedBytes, {'a', 0xE9, 0xFF}},
      {"empty", empty, {}},                                   {"no characters", absent, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> seen;
    EXPECT_TRUE(c.text.EachCode([&](uint16_t code) {
      seen.push_back(code);
      return true;
    })) << c.what;
    EXPECT_EQ(seen, c.codes) << c.what;
    EXPECT_EQ(seen, Chars(c.text)) << c.what;
    if (c.codes.size() < 2) continue;
    seen.clear();
    // The visitor refuses on the second code, so two codes are seen and the walk reports false.
    // Strings with fewer than two codes are skipped above, since they could not stop there.
    EXPECT_FALSE(c.text.EachCode([&](uint16_t code) {
      seen.push_back(code);
      return seen.size() < 2;
    })) << c.what;
    EXPECT_EQ(seen, std::vector<uint16_t>(c.codes.begin(), c.codes.begin() + 2)) << c.what;
  }
}

// ---- text graphics from the device's input -------------------------------------------------

TEST_F(TextGraphics, CharacterSizeOfTheDevicesInput) {
  const uint16_t wide[] = {0x41, 0x3042};
  // 0x3042 does not fit a byte, so the 16-bit units are kept and shared with the caller's array.
  // The codes 0x41 and 0xE9 further down both fit, and that string is narrowed to one byte per
  // character.
  GTextStringGraphic kept(NewFont(), 16, wide, nullptr, 0, 2, {10, 20}, 0);
  EXPECT_EQ(kept.Text()->CharSize(), 2);
  EXPECT_TRUE(kept.Text()->IsShared());
  const uint16_t latin[] = {0x41, 0xE9};
  GTextStringGraphic narrowed(NewFont(), 16, latin, nullptr, 0, 2, {10, 20}, 0);
  EXPECT_EQ(narrowed.Text()->CharSize(), 1);
  EXPECT_EQ(Chars(*narrowed.Text()), (std::vector<uint16_t>{0x41, 0xE9}));
  const uint8_t bytes[] = {'H', 'i'};
  GTextStringGraphic single(NewFont(), 4, bytes, nullptr, 0, 2, {0, 0}, 0);
  EXPECT_EQ(single.Text()->CharSize(), 1);
  EXPECT_TRUE(single.Text()->IsShared());
}

TEST_F(TextGraphics, DoubleByteCharactersCombineTheirAdvances) {
  const uint8_t sjis[] = {0x82, 0xA0, 0x41};
  const int16_t advances[] = {5, 5, 6};
  // The count 3 is in bytes. 0x82 leads a pair with 0xA0, so two characters result, and their
  // advances become 5 + 5 = 10 and 6.
  GTextStringGraphic g(NewFont(), 17, sjis, advances, 0, 3, {0, 0}, 0);
  EXPECT_EQ(g.Text()->CharSize(), 2);
  EXPECT_EQ(Chars(*g.Text()), (std::vector<uint16_t>{0x82A0, 0x41}));
  EXPECT_EQ(XAdvances(g), (std::vector<int16_t>{10, 6}));
  EXPECT_EQ(g.TotalAdvance(), 16);
  // A lead byte at the very end is one character of its own.
  const uint8_t cut[] = {0x41, 0x82};
  GTextStringGraphic tail(NewFont(), 17, cut, nullptr, 0, 2, {0, 0}, 0);
  EXPECT_EQ(tail.Text()->CharSize(), 1);
  EXPECT_EQ(tail.Text()->Length(), 2);
}

TEST_F(TextGraphics, AdvancesFromTheFontOrZero) {
  const uint8_t text[] = {'A', 'B'};
  GTextStringGraphic measured(NewFont(), 4, text, nullptr, 0, 2, {0, 0}, 0);
  EXPECT_EQ(XAdvances(measured), (std::vector<int16_t>{SampleMetrics::WidthOf('A'), SampleMetrics::WidthOf('B')}));
  EXPECT_EQ(measured.TotalAdvance(), SampleMetrics::WidthOf('A') + SampleMetrics::WidthOf('B'));
  // Metrics that answer nothing (the graphics library's base): zeros, not garbage.
  FontFactory().makeMetrics = false;
  GTextStringGraphic unmeasured(NewFont(), 4, text, nullptr, 0, 2, {0, 0}, 0);
  EXPECT_EQ(XAdvances(unmeasured), (std::vector<int16_t>{0, 0}));
  EXPECT_EQ(unmeasured.TotalAdvance(), 0);
}

TEST_F(TextGraphics, EscapementOfTheFontTurnsTheAdvances) {
  const uint8_t text[] = {'A', 'B'};
  const int16_t advances[] = {10, 20};
  GTextStringGraphic up(NewFont(90), 4, text, advances, 0, 2, {0, 0}, 0);
  EXPECT_FALSE(up.Escapements()->HasX());
  // The text runs up the page, where y falls, so at 90 degrees the advances 10 and 20 become y
  // steps of -10 and -20.
  EXPECT_EQ(up.Escapements()->Y(0), -10);
  EXPECT_EQ(up.Escapements()->Y(1), -20);
  EXPECT_EQ(advances[0], 10);  // the caller's advances stay as they were
  // At 30 degrees x is 10 * 0.866 = 8.66, rounded to 9, and 20 * 0.866 = 17.32, rounded to 17.
  GTextStringGraphic slanted(NewFont(30), 4, text, advances, 0, 2, {0, 0}, 0);
  EXPECT_EQ(XAdvances(slanted), (std::vector<int16_t>{9, 17}));
  EXPECT_EQ(advances[1], 20);
}

TEST_F(TextGraphics, FromPositions) {
  const uint16_t codes[] = {'a', 'b', 'c'};
  const GPoint positions[] = {{100, 50}, {110, 50}, {125, 50}};
  GTextStringGraphic g(NewFont(), codes, false, 16, positions, 7, 3, 9);
  EXPECT_EQ(g.Position(), (GPoint{100, 50}));
  // These codes would fit a byte, but text built from positions is not narrowed here as the
  // device's input is.
  EXPECT_EQ(g.Text()->CharSize(), 2);
  // Advances are the gaps between neighbours, 110 - 100 and 125 - 110; the last character has no
  // successor and gets 0. The total stays 0, not 25, so it must not be taken for the sum.
  EXPECT_EQ(XAdvances(g), (std::vector<int16_t>{10, 15, 0}));
  EXPECT_FALSE(g.Escapements()->HasY());
  EXPECT_EQ(g.TotalAdvance(), 0);
  EXPECT_EQ(g.Flags(), 7u);
  EXPECT_EQ(g.GetId(), 9);
}

TEST_F(TextGraphics, UserDefinedCharacters) {
  struct Case {
    int32_t encoding;
    uint16_t code;
    bool expected;
  };
  // Several pairs sit on an edge: under 17, 0xF040 counts and 0xF03F does not. Under 19 the trail
  // byte matters too, as 0xA140 counts and 0xA17F with the same lead does not. Under 20, 0xF040 is
  // not user-defined.
  for (Case c : {Case{17, 0xF040, true}, Case{17, 0xF03F, false}, Case{16, 0xE000, true}, Case{16, 0xEDE8, false},
                 Case{18, 0xAA41, true}, Case{19, 0xA140, true}, Case{19, 0xA17F, false}, Case{19, 0xAAA1, true},
                 Case{19, 0xAAFF, false}, Case{21, 0xFEA1, true}, Case{23, 0x8E40, true}, Case{23, 0x8DFF, false},
                 Case{20, 0xF040, false}}) {
    const uint16_t units[] = {0x4141, c.code};
    GTextString text(units, 2, 2, c.encoding, false);
    GTextStringGraphic g(NewFont(), units, true, c.encoding, std::vector<GPoint>(2).data(), 0, 2, 0);
    EXPECT_EQ(g.HasUserDefinedCharacters(), c.expected ? 1 : 0) << c.encoding << " " << std::hex << c.code;
  }
  // Stored one byte per character, 0xF0 and 0x40 are two characters and do not combine into
  // 0xF040.
  const uint8_t bytes[] = {0xF0, 0x40};
  GTextStringGraphic narrow(NewFont(), 4, bytes, nullptr, 0, 2, {0, 0}, 0);
  EXPECT_EQ(narrow.HasUserDefinedCharacters(), 0);
  // The list begins with its length, 3, followed by the codes to look for; 0x41 is the one that
  // matches the letter A further down.
  const uint16_t list[] = {3, 0x20, 0x41, 0x7F};
  EXPECT_EQ(narrow.ContainsAnyOf(list), 0);
  const uint8_t hello[] = {'h', 'A'};
  GTextStringGraphic g(NewFont(), 4, hello, nullptr, 0, 2, {0, 0}, 0);
  EXPECT_EQ(g.ContainsAnyOf(list), 1);
}

TEST_F(TextGraphics, DetachRecordsGlyphsAndOwnsTheCharacters) {
  uint8_t buffer[] = {'a', 'b'};
  GTextStringGraphic g(NewFont(0, 3), 4, buffer, nullptr, 0, 2, {0, 0}, 0);
  GTextStringGraphic bitmap(NewFont(0, 1), 4, buffer, nullptr, 0, 2, {0, 0}, 0);
  EXPECT_EQ(g.DetachGraphic(), 0);
  bitmap.DetachGraphic();
  // The caller's buffer changes after the detach. The text would follow it if it were still
  // shared, so the graphic keeps its first letter only because detaching gave it characters of its
  // own.
  buffer[0] = 'z';
  EXPECT_EQ(g.Text()->CharAt(0), 'a');
  EXPECT_EQ(BodyOf(g.Font())->textRequests, (std::vector<std::pair<int32_t, int32_t>>{{2, 2}}));
  EXPECT_EQ(BodyOf(bitmap.Font())->textRequests, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
  TextRecorder recorder;
  EXPECT_EQ(g.Execute(recorder), 0);
  GDownloadFace face(NewFont(), 4);
  EXPECT_EQ(face.Execute(recorder), 0);
  EXPECT_EQ(recorder.visits, (std::vector<std::string>{"text", "face"}));
}

TEST_F(TextGraphics, CopiesAreIndependentAndEqual) {
  const uint8_t text[] = {'x', 'y'};
  const int16_t advances[] = {3, 4};
  auto* original = new GTextStringGraphic(NewFont(), 4, text, advances, 5, 2, {1, 2}, 0);
  GCountedPtr hold(original);
  GCountedPtr copy(static_cast<GTextStringGraphic*>(original->copy()));
  auto* g = copy.As<GTextStringGraphic>();
  // The copy gets a font handle of its own on the same body, and text that no longer depends on
  // the caller's array.
  EXPECT_NE(g->Font(), original->Font());
  EXPECT_EQ(g->Font()->Body(), original->Font()->Body());
  EXPECT_FALSE(g->Text()->IsShared());
  EXPECT_TRUE(g->IsDeepEqual(original));
  g->Escapements()->SetX(0, 9);
  EXPECT_FALSE(g->IsDeepEqual(original));
}

// ---- stored forms ----------------------------------------------------------------------------

// Units go out in one block, from the caller's characters while they are
// shared; the bytes are the same in the binary and the file store kinds.
TEST_F(TextGraphics, UnitsStoredInOneBlockKeepTheirBytes) {
  const uint16_t callers[] = {0x41, 0x3042, 0xFFFF};
  for (bool share : {true, false}) {
    GCountedPtr text(gfx::WithSerial(new GTextString(callers, 3, 2, 16, share), 5));
    Bytes fields;
    fields.component(0, 5).i32(1).u16(3).i32(2).i32(16).u16(0x41).u16(0x3042).u16(0xFFFF);
    Bytes binary;
    binary.open(802).append(fields.get()).close();
    EXPECT_EQ(golden::Save(text.Get()), binary.get()) << share;

    RWVectorSink sink;
    RWFileStoreOStream stream(sink);
    RWWriteObject(stream, text.Get());
    Bytes file;
    // The fields match the binary form; the frame differs, with a mark and the class number in
    // front and no closing part. The computed store size is that of this form.
    file.u32(0x8888).u16(802).append(fields.get());
    EXPECT_EQ(sink.Bytes(), file.get()) << share;
    EXPECT_EQ(RWRecursiveStoreSize(text.Get()), file.get().size()) << share;
  }
}

TEST_F(TextGraphics, TextGraphicStoredForm) {
  // Declared first so that it outlives the graphics. The font is stored as the device's number
  // 0x71 and the body's number, without the body's data, so loading has to find the body through
  // the job.
  TestJob job(0x71);
  const uint8_t text[] = {'O', 'K'};
  const int16_t advances[] = {-3, 12};
  SampleFont* font = NewFont(0, 3, job.Device());
  gfx::WithSerial(font, 31);
  auto* g = gfx::WithSerial(new GTextStringGraphic(font, 4, text, advances, 0x10002, 2, {-5, 300}, 6), 30);
  gfx::WithSerial(g->Text(), 32);
  gfx::WithSerial(g->Escapements(), 33);
  GCountedPtr hold(g);
  GFontImp* body = font->Body();
  Bytes expected;
  expected.open(804).component(6, 30).i32(1).ref(0).i32(1);  // command and graphic parts
  expected.i32(1);
  expected.open(SampleFont::kClassId).component(0, 31).u32(1).u32(0x71).u32(body->Number()).u32(0).close();
  expected.open(802).component(0, 32).i32(1).u16(2).i32(1).i32(4).u8('O').u8('K').close();
  expected.open(803).component(0, 33).i32(1).u16(2).i32(1).i16(-3).i16(12).i32(0).close();
  // The total advance is -3 + 12 = 9, followed by the flags and the position. In the escapements
  // before it, 1 says that x values follow and 0 that there are no y values.
  expected.i16(9).u32(0x10002).i16(-5).i16(300).close();
  std::vector<uint8_t> bytes = golden::Save(g);
  EXPECT_EQ(bytes, expected.get());
  // This makes the second of the two writes counted below, after Save; working out the store size
  // adds no request to the font.
  EXPECT_EQ(RWRecursiveStoreSize(g), gfx::FileStoreBytes(g));
  // Storing let the font record the text's glyphs and put the body in the job's database.
  EXPECT_EQ(BodyOf(font)->textRequests.size(), 2u);  // once per write
  EXPECT_EQ(job.database.Contains(body->Number()), 1);

  GCountedPtr back(golden::Load<GTextStringGraphic>(bytes));
  ASSERT_TRUE(back);
  auto* restored = back.As<GTextStringGraphic>();
  EXPECT_EQ(restored->Font()->Body(), body);
  EXPECT_EQ(restored->Flags(), 0x10002u);
  EXPECT_TRUE(restored->IsDeepEqual(g));
}

TEST_F(TextGraphics, DownloadFaceStoredFormAndDeviceFields) {
  TestJob job(0x72);
  SampleFont* font = NewFont(0, 1, job.Device());
  gfx::WithSerial(font, 41);
  auto* face = gfx::WithSerial(new GDownloadFace(font, 77), 40);
  GCountedPtr hold(face);
  face->SetFaceName(std::u16string(200, u'x'));
  // A longer name is cut to 128 units, which is why the buffer below has 129: the terminator comes
  // on top.
  EXPECT_EQ(face->FaceName().size(), 128u);
  char16_t name[129];
  face->GetFaceName(name);
  EXPECT_EQ(name[127], u'x');
  EXPECT_EQ(name[128], u'\0');
  face->SetDeviceWord(3);

  Bytes expected;
  expected.open(806).component(0, 40).i32(1).ref(0).i32(1);
  expected.open(SampleFont::kClassId).component(0, 41).u32(1).u32(0x72).u32(font->Body()->Number()).u32(0).close();
  expected.i32(77).close();
  std::vector<uint8_t> bytes = golden::Save(face);
  EXPECT_EQ(bytes, expected.get());
  EXPECT_EQ(RWRecursiveStoreSize(face), gfx::FileStoreBytes(face));
  // The face was prepared with the download value, mode 1 for a bitmap font.
  EXPECT_EQ(BodyOf(font)->rangeRequests.front(), (std::pair<int32_t, int32_t>{1, 77}));

  GCountedPtr back(golden::Load<GDownloadFace>(bytes));
  ASSERT_TRUE(back);
  auto* restored = back.As<GDownloadFace>();
  EXPECT_EQ(restored->DownloadValue(), 77);
  EXPECT_EQ(restored->FaceName(), u"");  // device fields are not stored
  // Equality leaves the device fields out: the original still has its name and the device word 3,
  // while the loaded face has an empty name. A copy starts with device word 0 and is equal too.
  EXPECT_TRUE(restored->IsDeepEqual(face));
  GDownloadFace copy(*face);
  EXPECT_EQ(copy.DeviceWord(), 0);
  EXPECT_TRUE(copy.IsDeepEqual(face));
}

}  // namespace
