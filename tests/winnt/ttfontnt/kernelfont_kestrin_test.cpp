// Kernel fonts on engine fonts through the PCL XL generator: the TrueType
// questions the download asks are answered from the engine's mapped DejaVu
// file, and what the printer receives is checked against FreeType's reading
// of that file with the strict tokenizer.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <string>
#include <vector>

#include "core/colour.h"
#include "fonts/textgraphic.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/kernelgraphics.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"
#include "platform/engine/engobj.h"
#include "tests/pdl/kestrin/kestrinchain.h"
#include "core/osfactry.h"
#include "fonts/datablock.h"
#include "fonts/textstring.h"
#include "winnt/bitmapglyphnt.h"
#include "winnt/fontmetricsnt.h"
#include "winnt/kernelfontnt.h"
#include "winnt/osfactorynt.h"
#include "winnt/ttffilent.h"
#include "winnt/ttflpoolnt.h"

namespace kernelfont_kestrin_test {

namespace {

using namespace kestrintest;
using xltest::XLOperation;

// Both the engine font and the FreeType face are opened from this path, so the tests need the font
// installed there; otherwise SetUp stops at an assertion.
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The printer's glyph data and the TrueType tables store the high byte first: bytes 0x01, 0x02
// give 258. The caller must make sure that at + 1 lies inside the data.
uint32_t BE16(const std::vector<uint8_t>& d, size_t at) { return (d[at] << 8) | d[at + 1]; }

// Opens one font file twice: through the engine, as the code under test sees it, and through
// FreeType, as an independent reading to compare with. Job then runs a graphic through the
// generator chain of the base class and gives back the decoded operations of the printer stream.
class KernelFontKestrin : public KestrinChain {
 protected:
  void SetUp() override {
    KestrinChain::SetUp();
    // The library's own factory, which gives bitmap fonts their glyph manager.
    if (GetOSFactory() == nullptr) CreateOSFactoryNT();
    // A factory already present in the process is kept as it is, so its type is checked here; with
    // a different one the bitmap fonts would not get the manager these tests look into.
    ASSERT_NE(dynamic_cast<GOSFactoryNT*>(GetOSFactory()), nullptr);
    pool_ = GTTFontPoolNT::CreateInstance();
    engineFont_ = EngCreateFont(kSans, 200, 600);
    ASSERT_NE(engineFont_, nullptr);
    FT_Init_FreeType(&library_);
    ASSERT_EQ(FT_New_Face(library_, kSans.c_str(), 0, &face_), 0);
  }
  // This runs even when SetUp stopped at an assertion, hence the check on face_. The pool goes
  // before the engine font its fonts were made from, the font's record before the font itself, and
  // the face before the FreeType library it belongs to.
  void TearDown() override {
    GTTFontPool::DeleteInstance();
    GFontRecordNT::Release(engineFont_);
    EngDeleteFont(engineFont_);
    if (face_ != nullptr) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
    KestrinChain::TearDown();
  }
  // The height and the resolution repeat those given to EngCreateFont, and 2048 is the em of the
  // DejaVu file; were they to differ, the description would no longer fit the engine font beside
  // it. The tests vary just the charset and the range of codes.
  GFontInfo Description(int32_t charset, uint16_t first, uint16_t last) const {
    GFontInfo info;
    info.verticalResolution = 600;
    info.horizontalResolution = 600;
    info.weight = 400;
    info.charset = charset;
    info.height = 200;
    info.firstChar = first;
    info.lastChar = last;
    info.faceName = "DejaVu Sans";
    info.unitsPerEm = 2048;
    return info;
  }
  // Sends one A4 page holding the graphic. The checks are EXPECT, since the ASSERT macros need a
  // function that returns void. The reference returned points into decoded_, so it outlives the
  // call, but the next Job replaces what it refers to.
  const std::vector<XLOperation>& Job(GCommand* graphic) {
    GCountedPtr held(graphic);
    Install();
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
    EXPECT_EQ(ErrorCode(Send(graphic)), 0);
    EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    EXPECT_EQ(End(), 0);
    // The bytes are decoded after End, when the job is complete; a strict reading of an unfinished
    // stream would fail.
    decoded_ = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded_.ok) << decoded_.error << " at " << decoded_.errorOffset;
    return decoded_.operations;
  }

  GTTFontPool* pool_ = nullptr;
  FONTOBJ* engineFont_ = nullptr;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  xltest::XLDecoded decoded_;
};

TEST_F(KernelFontKestrin, TrueTypeFontDownloadsTheMappedFilesGlyphsUnderTheirIds) {
  auto* font = new GTTFont(engineFont_, Description(16, 0, 0xFFFF), GFontExtra{}, nullptr);
  EXPECT_EQ(font->FontKind(), 3);
  EXPECT_EQ(font->IsUsable(), 1);
  const std::u16string text = u"Kernel f\u00f6nts";
  std::vector<uint16_t> codes(text.begin(), text.end());
  std::vector<GPoint> points;
  // The glyphs are placed one by one, 120 units apart, from x = 300 to 300 + 120 * 11 = 1620.
  for (size_t i = 0; i < codes.size(); ++i) points.push_back({static_cast<int16_t>(300 + 120 * i), 500});
  const auto& ops = Job(new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0,
                                               static_cast<uint16_t>(codes.size()), 0));
  int characters = 0;
  bool text_ = false;
  for (const XLOperation& op : ops) {
    if (op.code == 0xA8) text_ = true;  // Text
    if (op.code != 0x53) continue;      // ReadChar
    // 0xA2 is the character code attribute of ReadChar. The code 0xFFFF is skipped before
    // counting, so the count covers the characters of the text.
    const auto code = static_cast<uint16_t>(op.Find(0xA2)->value.numbers[0]);
    if (code == 0xFFFF) continue;
    ++characters;
    const FT_UInt glyph = FT_Get_Char_Index(face_, code);
    // Bytes 8 and 9 of the character data hold the glyph id. It must be the id from the font file
    // itself, not a number given out during the download.
    EXPECT_EQ(BE16(op.data, 8), glyph) << code;
    // Without scaling, FreeType reports the advance in font units, which is also the unit of bytes
    // 6 and 7 in the downloaded data.
    ASSERT_EQ(FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(BE16(op.data, 6), static_cast<uint32_t>(face_->glyph->metrics.horiAdvance)) << code;
  }
  // K e r n l space f ö t s
  EXPECT_EQ(characters, 10);
  EXPECT_TRUE(text_);
}

// A body records a code's glyphs once for its manager. Handed another
// manager, it records them again into that one; so does a copy, which starts
// without the original's manager.
TEST_F(KernelFontKestrin, TextIsRecordedAgainIntoANewManager) {
  GCountedPtr first(new GTTFont(engineFont_, Description(16, 0, 0xFFFF), GFontExtra{}, nullptr));
  GCountedPtr second(new GTTFont(engineFont_, Description(16, 0, 0xFFFF), GFontExtra{}, nullptr));
  auto* body = dynamic_cast<GTTFontImp*>(static_cast<GTTFont*>(first.Get())->Body());
  auto* other = dynamic_cast<GTTFontImp*>(static_cast<GTTFont*>(second.Get())->Body());
  ASSERT_NE(body, nullptr);
  ASSERT_NE(other, nullptr);
  const GTextString text(std::vector<uint16_t>{u'A', u'g', u'A'}, 16);
  // Three codes, two of them different, give two cached glyphs. The 2 passed here is the flag of
  // the TrueType body; the bitmap body further down takes 1.
  ASSERT_EQ(body->PrepareText(text, 2), 1);
  ASSERT_NE(body->Manager(), nullptr);
  EXPECT_EQ(body->Manager()->CachedGlyphCount(), 2u);
  // Nothing is left to record, and that still counts as success.
  EXPECT_EQ(body->PrepareText(text, 2), 1);
  EXPECT_EQ(body->Manager()->CachedGlyphCount(), 2u);

  ASSERT_EQ(other->Manager()->CachedGlyphCount(), 0u);
  // The body must forget which codes it has recorded along with the old manager. If it did not,
  // PrepareText would take A and g as done and the new cache would stay empty.
  body->TakeManager(*other);
  ASSERT_NE(body->Manager(), nullptr);
  EXPECT_EQ(body->Manager()->CachedGlyphCount(), 0u);
  EXPECT_EQ(body->PrepareText(text, 2), 1);
  EXPECT_EQ(body->Manager()->CachedGlyphCount(), 2u);

  // The bitmap body alone, under its own flag.
  GCountedPtr bitmap(new GBitmapFont(engineFont_, Description(4, 32, 255), GFontExtra{}, nullptr));
  auto* bitmapBody = dynamic_cast<GBitmapFontImp*>(static_cast<GBitmapFont*>(bitmap.Get())->Body());
  ASSERT_NE(bitmapBody, nullptr);
  const GTextString latin(std::vector<uint8_t>{'x', 'y', 'x'}, 4);
  EXPECT_EQ(bitmapBody->PrepareText(latin, 1), 1);
  EXPECT_EQ(bitmapBody->Manager()->CachedGlyphCount(), 2u);
  // The manager taken here already holds A and g from the TrueType body, so x and y, recorded
  // anew, bring the count to 4 instead of 2.
  bitmapBody->TakeManager(*body);
  EXPECT_EQ(bitmapBody->PrepareText(latin, 1), 1);
  EXPECT_EQ(bitmapBody->Manager()->CachedGlyphCount(), 4u) << "A and g, then x and y";
}

// A text whose codes were all recorded (in either character size) records
// nothing; a code not yet recorded is.
TEST_F(KernelFontKestrin, OnlyCodesNotYetRecordedAreRecorded) {
  GCountedPtr font(new GTTFont(engineFont_, Description(16, 0, 0xFFFF), GFontExtra{}, nullptr));
  auto* body = dynamic_cast<GTTFontImp*>(static_cast<GTTFont*>(font.Get())->Body());
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->Manager(), nullptr);
  // The steps run in order on one body, so each count includes the glyphs of the steps before it:
  // 2, 2, 2, 3, 3, 4. The third step repeats known codes as 8-bit characters, which must match the
  // 16-bit ones. The empty text succeeds and adds nothing, and in the last step x is known and q
  // is new.
  struct Step {
    GTextString text;
    uint32_t glyphs;  // cached after the step
  };
  const Step steps[] = {
      {GTextString(std::vector<uint16_t>{u'A', u'g', u'A'}, 16), 2},
      {GTextString(std::vector<uint16_t>{u'g', u'A'}, 16), 2},
      {GTextString(std::vector<uint8_t>{'g', 'A'}, 16), 2},
      {GTextString(std::vector<uint16_t>{u'g', u'x', u'A'}, 16), 3},
      {GTextString(std::vector<uint16_t>{}, 16), 3},
      {GTextString(std::vector<uint8_t>{'x', 'q'}, 16), 4},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(body->PrepareText(step.text, 2), 1);
    EXPECT_EQ(body->Manager()->CachedGlyphCount(), step.glyphs) << step.text.Length();
  }
}

TEST_F(KernelFontKestrin, BitmapFontSendsTheEnginesGlyphBitmaps) {
  auto* font = new GBitmapFont(engineFont_, Description(4, 32, 255), GFontExtra{}, nullptr);
  EXPECT_EQ(font->FontKind(), 1);
  const std::string text = "Ag";
  const auto& ops = Job(new GTextStringGraphic(font, 4, text.data(), nullptr, 0, 2, GPoint{100, 400}, 0));
  int characters = 0;
  // A width of 0 means the same as the height; 200 pixels match the height the engine font was
  // made with.
  ASSERT_EQ(FT_Set_Pixel_Sizes(face_, 0, 200), 0);
  for (const XLOperation& op : ops) {
    if (op.code != 0x53) continue;
    ++characters;
    const auto code = static_cast<uint16_t>(op.Find(0xA2)->value.numbers[0]);
    // Rendered in monochrome, because antialiased rendering could give another bitmap box than the
    // one-bit glyph the printer receives.
    ASSERT_EQ(FT_Load_Char(face_, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
    // The left and top offsets are signed, so the 16 bits are cast first: 0xFFFF has to compare as
    // -1, not as 65535. The width and the rows that follow are plain counts.
    EXPECT_EQ(static_cast<int16_t>(BE16(op.data, 2)), face_->glyph->bitmap_left) << code;
    EXPECT_EQ(static_cast<int16_t>(BE16(op.data, 4)), face_->glyph->bitmap_top) << code;
    EXPECT_EQ(BE16(op.data, 6), face_->glyph->bitmap.width) << code;
    EXPECT_EQ(BE16(op.data, 8), face_->glyph->bitmap.rows) << code;
  }
  EXPECT_EQ(characters, 2);
}

// One text call: its opaque box in the background's colour, then the text
// in its own (a light gray, as a watermark's), each under its own raster
// operation. Each part's colour reaches the printer before the part is
// drawn, whatever was filled before.
TEST_F(KernelFontKestrin, TextCallDrawsEachPartInItsOwnColour) {
  // Builds a complete drawing state with no pen, so that a difference in what is drawn can come
  // from the brush colour or the raster operation alone.
  auto bundle = [](uint8_t r, uint8_t g, uint8_t b, uint16_t rop) {
    auto* state = new GGraphicBundle;
    state->SetClip(new GClipToPage(0));
    state->SetBrush(new GBrush(new GColorPaint(new GRGBColor(r, g, b)), 0));
    state->SetPen(new GNoPen(0));
    state->SetRasterOperation(new GRasterOperation(rop, GRasterOperation::kQuaternary, 0));
    return state;
  };
  auto* font = new GBitmapFont(engineFont_, Description(4, 32, 255), GFontExtra{}, nullptr);
  const std::string text = "Ag";
  auto* call = new GTextGraphic(nullptr, 0);
  // Inserted before the run, so the box is drawn first and the letters land on top of it.
  call->Insert(new GRectangleGraphic(GRect{100, 200, 600, 500}, bundle(255, 255, 0, 0xF0F0), 0));
  auto* run = new GTextStringGraphic(font, 4, text.data(), nullptr, 0, 2, GPoint{100, 400}, 0);
  // The run carries its own state. The low byte of 0xA8FC, 0xFC, is the value expected in the
  // printer stream.
  run->SetAttributes(bundle(224, 224, 224, 0xA8FC));
  call->Insert(run);
  const auto& ops = Job(call);
  // SetBrushSource colours in order: RGBColor, or GrayLevel in a gray job.
  std::vector<std::vector<double>> brushes;
  std::vector<double> rops;                  // SetROP values, in order
  // -1 means that no text has been seen yet; if none arrives, the ASSERT_GE checks below stop the
  // test before the lists are indexed.
  int brushesBeforeText = -1, ropsBeforeText = -1, rectangles = 0;
  for (const XLOperation& op : ops) {
    if (op.code == 0x63)
      for (uint8_t id : {0x0B, 0x09})
        if (const xltest::XLAttribute* colour = op.Find(id)) brushes.push_back(colour->value.numbers);
    if (op.code == 0x7B) rops.push_back(op.Find(0x2C)->value.numbers.at(0));
    if (op.code == 0xA0 || op.code == 0xA1) ++rectangles;  // Rectangle, RectanglePath
    // Taken at the first Text operation and then left alone, so colours set later do not move the
    // marks.
    if (op.code == 0xA8 && brushesBeforeText < 0) {
      brushesBeforeText = static_cast<int>(brushes.size());
      ropsBeforeText = static_cast<int>(rops.size());
    }
  }
  EXPECT_EQ(rectangles, 1);
  ASSERT_GE(brushesBeforeText, 2);
  // Counted back from the text, the last colour set belongs to the letters and the one before it
  // to the box. Settings made earlier on the page are thereby ignored.
  const std::vector<double>& box = brushes[brushesBeforeText - 2];
  const std::vector<double>& letters = brushes[brushesBeforeText - 1];
  // In a gray job yellow becomes a single level, which must be lighter than the letters' 224. The
  // gray letters keep 224 in either form.
  EXPECT_TRUE(box == (std::vector<double>{255, 255, 0}) || (box.size() == 1 && box[0] > 224));
  EXPECT_TRUE(letters == (std::vector<double>{224, 224, 224}) || letters == std::vector<double>{224});
  ASSERT_GE(ropsBeforeText, 2);
  // The raster operations are counted back in the same way: 0xF0 for the box, then 0xFC for the
  // text.
  EXPECT_EQ(rops[ropsBeforeText - 2], 0xF0);
  EXPECT_EQ(rops[ropsBeforeText - 1], 0xFC);
}

}  // namespace

namespace {

// The TrueType handle answers all thirteen questions from the mapped file:
// the five beyond the download's eight against FreeType's reading; every
// body the kernel factory makes carries the kernel's metrics source.
TEST_F(KernelFontKestrin, TrueTypeHandleForwardsEveryQuestion) {
  GCountedRef held(new GTTFont(engineFont_, Description(16, 0, 0xFFFF), GFontExtra{}, nullptr));
  auto* font = held.As<GTTFont>();
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->Body(), nullptr);
  // The handle passes its questions on to the body, so the metrics source is looked up there.
  EXPECT_NE(dynamic_cast<GFontMetricsNT*>(font->Body()->Metrics()), nullptr);

  // The four values come in the order xMin, yMin, xMax, yMax, in font units as FreeType keeps
  // them.
  int16_t box[4] = {};
  ASSERT_NE(font->FontBox(box), 0);
  EXPECT_EQ(box[0], face_->bbox.xMin);
  EXPECT_EQ(box[1], face_->bbox.yMin);
  EXPECT_EQ(box[2], face_->bbox.xMax);
  EXPECT_EQ(box[3], face_->bbox.yMax);

  FT_ULong headLength = 0;
  // With a null buffer FreeType just reports the table's length; the second call fills a buffer of
  // that size.
  ASSERT_EQ(FT_Load_Sfnt_Table(face_, FT_MAKE_TAG('h', 'e', 'a', 'd'), 0, nullptr, &headLength), 0);
  std::vector<uint8_t> head(headLength);
  FT_Load_Sfnt_Table(face_, FT_MAKE_TAG('h', 'e', 'a', 'd'), 0, head.data(), &headLength);
  uint8_t part[8] = {};
  // Asks for 8 bytes from offset 12 of the table, so the answer must equal bytes 12 to 19 of what
  // FreeType loaded.
  ASSERT_EQ(font->ReadTablePart(1, 12, 0, part, sizeof part), sizeof part);  // 1: 'head'
  EXPECT_TRUE(std::equal(part, part + sizeof part, head.begin() + 12));

  const uint16_t glyph = static_cast<uint16_t>(FT_Get_Char_Index(face_, 'B'));
  // Byte 51 is the low byte of the field in 'head' that tells the form of 'loca': 1 for 32-bit
  // offsets, 0 for 16-bit ones.
  const bool longLoca = head[51] == 1;
  FT_ULong locaLength = 0;
  FT_Load_Sfnt_Table(face_, FT_MAKE_TAG('l', 'o', 'c', 'a'), 0, nullptr, &locaLength);
  std::vector<uint8_t> loca(locaLength);
  FT_Load_Sfnt_Table(face_, FT_MAKE_TAG('l', 'o', 'c', 'a'), 0, loca.data(), &locaLength);
  // The long form is put together from two 16-bit halves at glyph * 4. The short form stores half
  // the offset at glyph * 2, so an entry of 0x0100 means 512.
  const uint32_t offset = longLoca ? (BE16(loca, glyph * 4u) << 16 | BE16(loca, glyph * 4u + 2))
                                   : BE16(loca, glyph * 2u) * 2u;
  EXPECT_EQ(font->GlyphOffset(glyph), offset);

  GGlyphRequest request;
  request.glyph = glyph;
  request.code = 'B';
  request.cacheable = 0;
  std::unique_ptr<GDataBlock> outline;
  // The outline is handed over in the unique_ptr, and the length returned is checked against the
  // size announced for the same request.
  const uint32_t length = font->GlyphOutline(request, outline);
  EXPECT_GT(length, 0u);
  ASSERT_NE(outline, nullptr);
  // The size asked for beforehand holds the outline made.
  EXPECT_GE(font->GlyphOutlineSize(request), length);
}

}  // namespace

}  // namespace kernelfont_kestrin_test
