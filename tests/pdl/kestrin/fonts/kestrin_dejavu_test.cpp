// Real fonts through the generator: DejaVu faces read by the production
// TrueType reader (outlines) and rendered by FreeType (bitmaps). What the
// printer receives is checked against FreeType's own reading of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/textgraphic.h"
#include "tests/fixtures/freetyperaster.h"
#include "tests/pdl/kestrin/kestrinchain.h"

namespace {

using namespace kestrintest;
using xltest::XLOperation;

// Reads a big-endian 16-bit value, the byte order of font and character records: bytes 01 F5 give
// 501. There is no bounds check, so at + 1 must lie inside d.
uint32_t BE16(const std::vector<uint8_t>& d, size_t at) { return (d[at] << 8) | d[at + 1]; }

class KestrinDejaVu : public KestrinChain {
 protected:
  // A skip raised here also keeps the test body from running, so the tests use face_ without
  // checking it.
  void SetUp() override {
    KestrinChain::SetUp();
    face_ = std::make_unique<standin::FreeTypeFace>(standin::DejaVuSans());
    if (!face_->IsOpen()) GTEST_SKIP() << "fonts-dejavu is not installed";
  }
  // Prints the graphic as a one-page job and tokenizes the port's bytes once the job has ended.
  // The result refers to decoded_, so another call replaces what an earlier reference shows.
  const std::vector<XLOperation>& Job(GCommand* graphic) {
    GCountedPtr held(graphic);
    Install();
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(ErrorCode(Send(NewPage(A4()))), 0);
    EXPECT_EQ(ErrorCode(Send(graphic)), 0);
    EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    EXPECT_EQ(End(), 0);
    decoded_ = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded_.ok) << decoded_.error << " at " << decoded_.errorOffset;
    return decoded_.operations;
  }
  // Gives each UTF-16 unit its own position, 40 apart: the third lands at x = 380. Beyond 812
  // units x would no longer fit int16_t.
  static GTextStringGraphic* Unicode(GFont* font, const std::u16string& text) {
    std::vector<uint16_t> codes(text.begin(), text.end());
    std::vector<GPoint> points;
    for (size_t i = 0; i < codes.size(); ++i) points.push_back({static_cast<int16_t>(300 + 40 * i), 500});
    return new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0,
                                  static_cast<uint16_t>(codes.size()), 0);
  }

  std::unique_ptr<standin::FreeTypeFace> face_;
  xltest::XLDecoded decoded_;
};

TEST_F(KestrinDejaVu, OutlinesCarryTheFilesTablesGlyphIdsAndAdvances) {
  GFontInfo info = standin::Description("DejaVu Sans", 200, 16, 0, 0xFFFF);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 3);
  const std::u16string text = u"Hello, W\u00f6rld \u20ac\u00e5";
  const auto& ops = Job(Unicode(font, text));
  // The header holds 'head' and 'maxp' as FreeType reads them, zero-padded.
  std::vector<uint8_t> header;
  // Joins the header pieces first, since a long table may be split over several of them.
  for (const XLOperation& op : ops)
    if (op.code == 0x50) header.insert(header.end(), op.data.begin(), op.data.end());
  for (const char* tag : {"head", "maxp", "cvt ", "fpgm", "prep"}) {
    std::vector<uint8_t> table = face_->Table(tag);
    if (table.empty()) continue;
    // Rounds up to a multiple of four: a 54-byte table becomes 56.
    table.resize((table.size() + 3) / 4 * 4, 0);
    EXPECT_NE(std::search(header.begin(), header.end(), table.begin(), table.end()), header.end()) << tag;
  }
  int characters = 0;
  for (const XLOperation& op : ops) {
    if (op.code != 0x53) continue;
    // The code works as a Unicode value only because this text's characters keep their codes; one
    // like U+4E00 would arrive as an assigned id.
    const auto code = static_cast<uint16_t>(op.Find(0xA2)->value.numbers[0]);
    if (code == 0xFFFF) continue;  // glyph 0 and the components of composites
    ++characters;
    const FT_UInt glyph = FT_Get_Char_Index(face_->Face(), code);
    EXPECT_EQ(BE16(op.data, 8), glyph) << code;
    // Unscaled loading gives the advance in font units, as the record carries it.
    ASSERT_EQ(FT_Load_Glyph(face_->Face(), glyph, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(BE16(op.data, 6), static_cast<uint32_t>(face_->Face()->glyph->metrics.horiAdvance)) << code;
  }
  // Distinct characters of the text: H e l o , space W ö r d € å.
  EXPECT_EQ(characters, 12);
}

TEST_F(KestrinDejaVu, BitmapsAreTheRenderedGlyphsWithTheirBoxes) {
  GFontInfo info = standin::Description("DejaVu Sans", 40, 4, 32, 255);
  auto* font = standin::FileFont(standin::DejaVuSans(), info, 1);
  // A named string, because the graphic is given a pointer into it and the bytes must last through
  // Job.
  const std::string text = "Ag";
  const auto& ops = Job(new GTextStringGraphic(font, 4, text.data(), nullptr, 0, 2, GPoint{100, 100}, 0));
  int characters = 0;
  for (const XLOperation& op : ops) {
    if (op.code != 0x53) continue;
    ++characters;
    const auto code = static_cast<uint16_t>(op.Find(0xA2)->value.numbers[0]);
    standin::Bitmap expected;
    ASSERT_TRUE(face_->Render(code, 40, expected));
    // The box follows two leading bytes; the casts let a negative offset compare as its 16-bit
    // pattern, -1 as 0xFFFF.
    EXPECT_EQ(BE16(op.data, 2), static_cast<uint16_t>(expected.box[0]));
    EXPECT_EQ(BE16(op.data, 4), static_cast<uint16_t>(expected.box[1]));
    EXPECT_EQ(BE16(op.data, 6), static_cast<uint16_t>(expected.box[2]));
    EXPECT_EQ(BE16(op.data, 8), static_cast<uint16_t>(expected.box[3]));
    // The first row, byte for byte.
    const size_t row = (expected.box[2] + 7) / 8;
    // Pixels start at byte 10. Sent rows are packed to whole bytes, 9 pixels taking 2, so later
    // rows need not sit at the same offsets in the rendered bitmap.
    EXPECT_EQ(std::vector<uint8_t>(op.data.begin() + 10, op.data.begin() + 10 + static_cast<ptrdiff_t>(row)),
              std::vector<uint8_t>(expected.bits.begin(), expected.bits.begin() + static_cast<ptrdiff_t>(row)));
  }
  EXPECT_EQ(characters, 2);
}

}  // namespace
