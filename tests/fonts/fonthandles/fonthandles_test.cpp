// Font handles and bodies: the stored forms, finding a body again through
// the job's font database, widths from the metrics with default widths,
// preparing marked characters (stopping at the first failure), lifetimes,
// and scaled fonts (description, height, glyph bitmaps with checked sizes).
#include <gtest/gtest.h>

#include "fonts/scaledfont.h"
#include "tests/fonts/fontfixtures.h"
#include "tests/pipeline/graphicfixtures.h"

namespace {

using namespace fonttest;
using golden::Bytes;

// Holds each test to leaving as many live bodies as it found, so a handle or database that loses a
// body, or deletes one too often, fails in the test that did it. The sample description comes from
// the shared fixtures, the extra block from here.
class FontHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some tests switch the metrics off in the shared factory, so the flag is put back before each
    // one.
    FontFactory().makeMetrics = true;
    live_ = SampleBody::live;
  }
  // Runs after the locals of the test are gone, so fonts, counted pointers and jobs declared there
  // have already let go of their bodies.
  void TearDown() override { EXPECT_EQ(SampleBody::live, live_) << "bodies left behind"; }

  // Nearly every field has its own value, so two fields stored in the wrong order show up in the
  // bytes. The angles also exercise normalizing: -90 is stored as 270, and 45.9 as 45.
  GFontExtra SampleExtra() {
    GFontExtra extra;
    extra.orientation = GAngle(GReal(30));
    extra.escapement = GAngle(GReal(-90));
    extra.word = 7;
    extra.values[0] = 1;
    extra.values[1] = -2;
    extra.values[2] = 3;
    extra.flags = 0x10;
    extra.third = GAngle(GReal(45.9));
    extra.outlineForm = 11;
    extra.unsignedValue = 12;
    return extra;
  }

  int live_ = 0;
};

// The description and extra block as a body stores them.
Bytes& DescriptionAndExtra(Bytes& b, const GFontInfo& i) {
  // The order of the calls is the stored layout. The description is taken from i, but the two
  // scale floats and the whole extra block are fixed values, so a change to SampleExtra must be
  // repeated here.
  b.i16(i.verticalResolution).i16(i.horizontalResolution).i16(i.ascent).i16(i.internalLeading);
  b.i16(i.externalLeading).i32(i.italic).i32(i.underline).i32(i.strikeOut).u16(i.weight).i32(i.charset);
  b.u32(gfx::FloatBits(1.0f)).u32(gfx::FloatBits(1.0f)).i16(i.height).i32(i.fixedPitch).i32(i.family);
  b.i16(i.averageWidth).i16(i.maximumWidth).u16(i.firstChar).u16(i.lastChar).u16(i.defaultChar).u16(i.breakChar);
  b.str(i.faceName).i32(i.vertical).i16(i.unitsPerEm);
  // orientation 30, escapement 270, word, three values, flags, third 45 (truncated), value, unsigned value
  return b.i32(30).i32(270).u16(7).i32(1).i32(-2).i32(3).u32(0x10).i32(45).i32(11).u32(12);
}

TEST_F(FontHandles, BodyStoredFormWithAndWithoutMetrics) {
  for (bool metrics : {false, true}) {
    FontFactory().makeMetrics = metrics;
    GFontInfo info = SampleInfo("@Vertical Mincho");
    EXPECT_EQ(info.faceName, "Vertical Mincho");
    EXPECT_EQ(info.vertical, 1);
    auto* body = new SampleBody(info, SampleExtra());
    // The serial is fixed at 21 so that the expected bytes can name it; the metrics get 22 for the
    // same reason.
    GCountedPtr hold(gfx::WithSerial(body, 21));
    if (metrics) gfx::WithSerial(body->Metrics(), 22);
    body->SetStamp(5);
    Bytes expected;
    expected.open(SampleBody::kClassId).component(0, 21).u32(1);
    DescriptionAndExtra(expected, info);
    if (metrics) {
      // Metrics are stored as a complete nested object, and a body without them stores a null
      // reference in the same place.
      expected.open(SampleMetrics::kClassId).component(0, 22).i32(1).close();
    } else {
      expected.ref(0);
    }
    // The null reference before the close is the reader handle that SampleBody adds after number
    // and stamp.
    expected.u32(body->Number()).u32(5).ref(0).close();
    std::vector<uint8_t> bytes = golden::Save(body);
    EXPECT_EQ(bytes, expected.get()) << "metrics " << metrics;
    // The size computed beforehand has to agree with what is really written, for nested metrics as
    // well as for null references.
    EXPECT_EQ(RWRecursiveStoreSize(body), gfx::FileStoreBytes(body));

    GCountedPtr back(golden::Load<SampleBody>(bytes));
    ASSERT_TRUE(back);
    auto* restored = back.As<SampleBody>();
    EXPECT_EQ(restored->Number(), body->Number());
    EXPECT_EQ(restored->Stamp(), 5u);
    // The engine font is not part of the stored form: the original holds a non-null marker, the
    // restored body none.
    EXPECT_EQ(restored->EngineFont(), nullptr);
    EXPECT_TRUE(restored->IsDeepEqual(body));
    GAngle escapement;
    restored->Escapement(escapement);
    EXPECT_EQ(escapement.Degrees(), 270);
  }
}

TEST_F(FontHandles, BodyEqualityIgnoresNumberStampAndFlags) {
  FontFactory().makeMetrics = false;
  GCountedPtr a(new SampleBody(SampleInfo(), SampleExtra()));
  GFontExtra other = SampleExtra();
  // Flags and the third angle both differ from the first body, and the two still compare equal.
  other.flags = 0;
  other.third = GAngle(GReal(1));
  GCountedPtr b(new SampleBody(SampleInfo(), other));
  b.As<SampleBody>()->SetStamp(9);
  EXPECT_NE(a.As<SampleBody>()->Number(), b.As<SampleBody>()->Number());
  EXPECT_TRUE(a->IsDeepEqual(b.Get()));
  GFontInfo narrower = SampleInfo();
  // The counterpart: one differing width in the description is enough to make the bodies unequal.
  narrower.maximumWidth = 1;
  GCountedPtr c(new SampleBody(narrower, SampleExtra()));
  EXPECT_FALSE(a->IsDeepEqual(c.Get()));
}

TEST_F(FontHandles, HandleStoredFormFindsItsBodyThroughTheJobsDatabase) {
  // Declared first so that it is destroyed last: the handles below drop their references, then the
  // job clears its database and the body goes with it.
  TestJob job(0x51);
  auto* body = new SampleBody(SampleInfo(), SampleExtra());
  body->SetStamp(3);
  GCountedPtr font(gfx::WithSerial(new SampleFont(body, job.Device()), 8));
  Bytes expected;
  // A handle stores no font description, only where to find it: the job's handle, the body's
  // number and the stamp the body had when saved.
  expected.open(SampleFont::kClassId).component(0, 8).u32(1).u32(0x51).u32(body->Number()).u32(3).close();
  std::vector<uint8_t> bytes = golden::Save(font.Get());
  EXPECT_EQ(bytes, expected.get());
  EXPECT_EQ(RWRecursiveStoreSize(font.Get()), gfx::FileStoreBytes(font.Get()));
  // Saving marked the body and gave it to the database.
  EXPECT_EQ(body->SaveFlag(), 1);
  EXPECT_EQ(job.database.Contains(body->Number()), 1);
  // One reference belongs to the font, the other to the database. The handle restored below adds a
  // third and gives it back at the end of its block.
  EXPECT_EQ(body->References(), 2);

  {
    GCountedPtr back(golden::Load<SampleFont>(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(back.As<SampleFont>()->Body(), body);
    EXPECT_EQ(back.As<SampleFont>()->Device(), job.Device());
    EXPECT_EQ(body->References(), 3);
    EXPECT_TRUE(back->IsDeepEqual(font.Get()));
  }
  EXPECT_EQ(body->References(), 2);
  // A body that knows less than the stored handle did is not taken.
  body->SetStamp(2);
  // The stored handle asks for stamp 3 and the body now has 2, so the lookup fails. The handle
  // itself is still restored, only without a body, and its height is then 0.
  GCountedPtr older(golden::Load<SampleFont>(bytes));
  ASSERT_TRUE(older);
  EXPECT_EQ(older.As<SampleFont>()->Body(), nullptr);
  EXPECT_EQ(older.As<SampleFont>()->Height(), 0);
  // A device the driver server no longer knows: no body.
  Bytes gone;
  // No job has handle 0x99. The number is that of a living body and stamp 0 would accept it, so
  // only the device can be the reason that no body is found.
  gone.open(SampleFont::kClassId).component(0, 8).u32(1).u32(0x99).u32(body->Number()).u32(0).close();
  GCountedPtr orphan(golden::Load<SampleFont>(gone.get()));
  ASSERT_TRUE(orphan);
  EXPECT_EQ(orphan.As<SampleFont>()->Body(), nullptr);
  EXPECT_EQ(orphan.As<SampleFont>()->Device(), nullptr);
}

TEST_F(FontHandles, LastHandleDeletesTheBodyOthersClearTheEngineFont) {
  auto* body = new SampleBody(SampleInfo(), SampleExtra());
  auto* first = new SampleFont(body, nullptr);
  auto* second = new SampleFont(*first);
  // Another marker address, set so that its clearing can be seen. Deleting the first handle resets
  // it although the second still holds the body.
  first->SetEngineFont(reinterpret_cast<void*>(0x77));
  EXPECT_EQ(body->References(), 2);
  delete first;
  EXPECT_EQ(body->EngineFont(), nullptr);
  EXPECT_EQ(SampleBody::live, live_ + 1);
  delete second;
  EXPECT_EQ(SampleBody::live, live_);
}

TEST_F(FontHandles, RangeWidthsUseTheDefaultOutsideTheFontsCharacters) {
  SampleFont font(new SampleBody(SampleInfo(), SampleExtra()), nullptr);  // characters 32-126, default 63
  // 63 % 50 + 1 = 14, the width expected wherever the font has no character of its own.
  const int16_t d = SampleMetrics::WidthOf(63);
  struct Case {
    uint16_t first, last;
    bool rangeWorks;
    uint32_t answerTo;
    std::vector<int16_t> expected;
  };
  auto w = SampleMetrics::WidthOf;
  const Case cases[] = {
      {30, 40, true, 0xFFFF, {d, d, w(32), w(33), w(34), w(35), w(36), w(37), w(38), w(39), w(40)}},
      {120, 130, true, 0xFFFF, {w(120), w(121), w(122), w(123), w(124), w(125), w(126), d, d, d, d}},
      {10, 12, true, 0xFFFF, {d, d, d}},
      // The metrics cannot answer the range at once: per code, with the
      // default for codes they do not know.
      {60, 66, false, 64, {w(60), w(61), w(62), w(63), w(64), d, d}},
  };
  // All cases use the same metrics object and its settings carry over, so each case sets both of
  // them.
  for (const Case& c : cases) {
    auto* metrics = static_cast<SampleMetrics*>(font.Body()->Metrics());
    metrics->rangeWorks = c.rangeWorks;
    metrics->answerTo = c.answerTo;
    // Sized from the expected list, which must have last - first + 1 entries: 11 for codes 30 to
    // 40.
    GShortArray widths(static_cast<uint32_t>(c.expected.size()));
    EXPECT_EQ(font.RangeWidths(c.first, c.last, widths), 1);
    std::vector<int16_t> got(widths.Data(), widths.Data() + widths.Count());
    EXPECT_EQ(got, c.expected) << c.first << "-" << c.last;
  }
  // No default width to be had for codes outside the font: 0.
  auto* metrics = static_cast<SampleMetrics*>(font.Body()->Metrics());
  // Range answers are still off from the last case, and with codes known only up to 50 the default
  // character 63 has no width either. Codes 30 and 31 need that default, so the whole call fails.
  metrics->answerTo = 50;
  GShortArray widths(11);
  EXPECT_EQ(font.RangeWidths(30, 40, widths), 0);
  // A short array is filled as far as it goes and never overrun.
  metrics->answerTo = 0xFFFF;
  // Room for 2 of the 95 codes asked for. Filling stops at code 33, whose width is 34, and the
  // call still succeeds.
  GShortArray shortArray(2);
  EXPECT_EQ(font.RangeWidths(32, 126, shortArray), 1);
  EXPECT_EQ(shortArray.At(1), w(33));
}

TEST_F(FontHandles, TextWidthsAndFontsWithoutMetrics) {
  SampleFont font(new SampleBody(SampleInfo(), SampleExtra()), nullptr);
  static_cast<SampleMetrics*>(font.Body()->Metrics())->answerTo = 0x7F;
  // 0x3042 lies outside the font's characters and above what the metrics answer, so it takes the
  // default width 14 between two ordinary letters.
  GTextString text(std::vector<uint16_t>{0x41, 0x3042, 0x42}, kEncodingUnicode);
  // Starts empty: the call itself gives the array one entry for each character.
  GShortArray widths;
  EXPECT_EQ(font.TextWidths(text, widths), 1);
  ASSERT_EQ(widths.Count(), 3u);
  EXPECT_EQ(widths.At(0), SampleMetrics::WidthOf(0x41));
  EXPECT_EQ(widths.At(1), SampleMetrics::WidthOf(63));
  int32_t a = 0, b = 0;
  EXPECT_EQ(font.FirstExtent(&a, &b), 1);
  EXPECT_EQ(a, 110);  // height plus internal leading

  // Affects only bodies made from here on. The bare font has no metrics to ask, so all three
  // queries return 0.
  FontFactory().makeMetrics = false;
  SampleFont bare(new SampleBody(SampleInfo(), SampleExtra()), nullptr);
  EXPECT_EQ(bare.TextWidths(text, widths), 0);
  EXPECT_EQ(bare.RangeWidths(32, 40, widths), 0);
  EXPECT_EQ(bare.FirstExtent(&a, &b), 0);
}

TEST_F(FontHandles, SendingMarkedCharactersStopsAtTheFirstFailure) {
  auto* body = new SampleBody(SampleInfo(), SampleExtra());
  SampleFont font(body, nullptr);
  EXPECT_EQ(font.SendMarkedCharacters(), 0);  // nothing marked
  GTextString text(std::vector<uint16_t>{0x43, 0x41, 0x42, 0x41}, kEncodingUnicode);
  // The count covers each character of the text, so the repeated 0x41 is counted twice. Sending
  // prepares each code once and in ascending order, whatever the order in the text.
  EXPECT_EQ(font.MarkCharacters(text), 4);
  EXPECT_EQ(font.SendMarkedCharacters(), 1);  // Ready
  EXPECT_EQ(body->prepared, (std::vector<uint16_t>{0x41, 0x42, 0x43}));
  // The body starts with -1 here, so 0 shows that the charset of the description was handed over.
  EXPECT_EQ(body->lastCharset, 0);
  // Only the record is cleared. The marks survive a send, so the next one starts at 0x41 again
  // without new marking.
  body->prepared.clear();
  body->failingCode = 0x42;
  // The failure of 0x42 is not hidden by the success of 0x43 after it.
  EXPECT_EQ(font.SendMarkedCharacters(), 0);
  EXPECT_EQ(body->prepared, (std::vector<uint16_t>{0x41, 0x42}));
}

TEST_F(FontHandles, PreparingAsksTheBodyOnlyWhenItIsReady) {
  GFontExtra extra = SampleExtra();
  auto* body = new SampleBody(SampleInfo(), extra);
  SampleFont font(body, nullptr);
  GTextString text(std::vector<uint8_t>{'a', 'b'}, 4);
  EXPECT_EQ(font.PrepareText(text, 1), 1);
  EXPECT_EQ(font.PrepareCodeRange(2, 4), 1);
  EXPECT_EQ(body->textRequests.size(), 1u);
  EXPECT_EQ(body->rangeRequests.size(), 1u);
  body->ready = 0;
  // The unready body refuses before it is asked: the result is 0 and the number of recorded
  // requests stays at 1.
  EXPECT_EQ(font.PrepareText(text, 1), 0);
  EXPECT_EQ(body->textRequests.size(), 1u);

  extra.flags = GFontExtra::kPreparesNothing;
  auto* passive = new SampleBody(SampleInfo(), extra);
  // Left unready on purpose: the result 1 below can then come only from the flag, which reports
  // success without passing the text on.
  passive->ready = 0;
  SampleFont other(passive, nullptr);
  EXPECT_EQ(other.PrepareText(text, 1), 1);
  EXPECT_TRUE(passive->textRequests.empty());
}

// ---- scaled fonts ---------------------------------------------------------------------------

class ScaledFonts : public FontHandles {
 protected:
  // A 10 x 2 glyph: row 0 all set, row 1 only pixel 9. Rows of 4 bytes.
  void GiveGlyph(SampleFont& font) {
    font.hasBitmap = true;
    // The last two values are width and height. Ten pixels take 2 bytes, padded to 4 for each row,
    // so the bitmap has 8 bytes; pixel 9 is the 0x40 bit of a row's second byte.
    int16_t box[4] = {2, -3, 10, 2};
    std::copy(box, box + 4, font.bitmapBox);
    font.bitmap = {0xFF, 0xC0, 0, 0, 0x00, 0x40, 0, 0};
  }
};

TEST_F(ScaledFonts, ZeroFactorsForwardEverythingUnchanged) {
  SampleFont font(new SampleBody(SampleInfo(), SampleExtra()), nullptr);
  GiveGlyph(font);
  // Negative zero must count as no scaling too, although its sign bit is set.
  for (GReal zero : {GReal(0), GReal(-0.0)}) {
    GScaledFont scaled(&font, zero, zero);
    EXPECT_FALSE(scaled.IsScaled());
    GFontInfo info;
    scaled.Info(info);
    EXPECT_TRUE(info == font.Info());
    EXPECT_EQ(scaled.Height(), 100);
    int16_t box[4] = {};
    std::unique_ptr<GDataBlock> block;
    EXPECT_EQ(scaled.GlyphBitmap(1, 0, box, block), 8u);
    EXPECT_EQ(box[2], 10);
    ASSERT_TRUE(block);
    EXPECT_EQ(std::vector<uint8_t>(block->Data(), block->Data() + 8), font.bitmap);
  }
}

TEST_F(ScaledFonts, DescriptionAndHeightScale) {
  SampleFont font(new SampleBody(SampleInfo(), SampleExtra()), nullptr);
  GScaledFont scaled(&font, GReal(1.5), GReal(0.55));
  GFontInfo info;
  scaled.Info(info);
  EXPECT_EQ(info.ascent, 44);  // 80 x 0.55
  // Results are cut, not rounded: 10 x 0.55 = 5.5 gives 5, and the external leading 2 x 0.55 = 1.1
  // gives 1. Heights follow the second factor and widths the first, so 40 x 1.5 = 60 and 90 x 1.5
  // = 135.
  EXPECT_EQ(info.internalLeading, 5);
  EXPECT_EQ(info.externalLeading, 1);
  EXPECT_EQ(info.height, 55);
  EXPECT_EQ(info.averageWidth, 60);
  EXPECT_EQ(info.maximumWidth, 135);
  EXPECT_EQ(scaled.Height(), 55);
  EXPECT_EQ(scaled.FaceName(), "Sample Sans");
}

TEST_F(ScaledFonts, GlyphBitmapSpreadsEachPixel) {
  SampleFont font(new SampleBody(SampleInfo(), SampleExtra()), nullptr);
  GiveGlyph(font);
  // Pixel 9 starts at 9 x 1.5 = 13.5, cut to 13, and ends before 10 x 1.5 = 15. Columns 13 and 14
  // are the bits 0x04 and 0x02 of the second byte, together 0x06.
  GScaledFont scaled(&font, GReal(1.5), GReal(1));
  int16_t box[4] = {};
  std::unique_ptr<GDataBlock> block;
  // 15 pixels wide, rows of 4 bytes, two rows.
  ASSERT_EQ(scaled.GlyphBitmap(1, 0, box, block), 8u);
  ASSERT_TRUE(block);
  // Row 0: 15 set pixels. Row 1: source pixel 9 covers columns 13 and 14.
  EXPECT_EQ(std::vector<uint8_t>(block->Data(), block->Data() + 8),
            (std::vector<uint8_t>{0xFF, 0xFE, 0, 0, 0x00, 0x06, 0, 0}));
  EXPECT_EQ(box[0], 3);
  EXPECT_EQ(box[1], -3);
  // The width reported is that of the padded row, 4 bytes x 8 = 32, not the 15 pixels drawn. The
  // left edge is 2 x 1.5 = 3, and the vertical values stay as they were under factor 1.
  EXPECT_EQ(box[2], 32);
  EXPECT_EQ(box[3], 2);
}

TEST_F(ScaledFonts, NegativeFactorsCountAsTheirMagnitude) {
  SampleFont font(new SampleBody(SampleInfo(), SampleExtra()), nullptr);
  GiveGlyph(font);
  GScaledFont mirrored(&font, GReal(-1.5), GReal(-2));
  EXPECT_EQ(mirrored.Horizontal(), GReal(1.5));
  int16_t box[4] = {};
  std::unique_ptr<GDataBlock> block;
  // 10 x 1.5 = 15 pixels still fit rows of 4 bytes, and 2 rows x 2 give 4, so 16 bytes.
  EXPECT_EQ(mirrored.GlyphBitmap(1, 0, box, block), 16u);
  EXPECT_EQ(box[3], 4);
  EXPECT_EQ(mirrored.Height(), 200);
}

TEST_F(ScaledFonts, BitmapsThatDoNotFitTheirBoxAreRefused) {
  SampleFont font(new SampleBody(SampleInfo(), SampleExtra()), nullptr);
  GiveGlyph(font);
  // Forty rows of 4 bytes would need 160 bytes and the bitmap has 8, so scaling by the box alone
  // would read past its end.
  font.bitmapBox[3] = 40;  // 40 rows claimed, 2 present
  GScaledFont scaled(&font, GReal(2), GReal(2));
  int16_t box[4] = {};
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(scaled.GlyphBitmap(1, 0, box, block), 0u);
  EXPECT_FALSE(block);
  // The row count is made right again first, so that the negative width is the only reason for the
  // next refusal. The scaled font sees each change because it asks the font again at every call.
  font.bitmapBox[3] = 2;
  font.bitmapBox[2] = -10;
  EXPECT_EQ(scaled.GlyphBitmap(1, 0, box, block), 0u);
  // A box that would no longer fit 16 bits.
  font.bitmapBox[2] = 10;
  // 10 x 5000 = 50000 is more than the 32767 a box value can hold.
  GScaledFont huge(&font, GReal(5000), GReal(1));
  EXPECT_EQ(huge.GlyphBitmap(1, 0, box, block), 0u);
  // No bitmap at all: 0, the box scaled.
  font.hasBitmap = false;
  // The font leaves the box alone when it has no bitmap, so the caller's own values are scaled: 10
  // x 2 = 20.
  int16_t asked[4] = {4, 4, 10, 10};
  EXPECT_EQ(scaled.GlyphBitmap(1, 0, asked, block), 0u);
  EXPECT_EQ(asked[3], 20);
}

}  // namespace
