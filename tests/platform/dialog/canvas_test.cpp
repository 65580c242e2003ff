// Rasterising dialogs: controls appear where their template puts them,
// owner-drawn controls show what their owner drew, and the PNG file holds
// exactly the image's pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/dialog/canvas.h"
#include "platform/dialog/window.h"

namespace canvas_test {

namespace {

// Renders one small dialog to an image and checks chosen pixels, then unpacks the encoded PNG with
// zlib and compares it with the same image. The fixture resets the window system, registers the
// template and creates the dialog before each test, so every rendering starts from the same state.
// OwnerDraws supplies the look of control 2 when rendering asks for it. The bitmap test at the end
// needs no dialog.
constexpr uint16_t kTemplate = 950;
constexpr Colour kOwnerRed = 0xCC0000;

LResult OwnerDraws(WindowHandle, uint32_t message, WParam, LParam lParam) {
  if (message != Wm::kDrawItem) return 0;
  const auto* info = reinterpret_cast<const DrawItemInfo*>(lParam);
  info->canvas->Fill(info->rect, kOwnerRed);
  // Coordinates are relative to the control: its origin is (100, 10) in the dialog, so this corner
  // lands on image pixel (102, 12).
  info->canvas->FocusRect({2, 2, info->rect.right - 2, info->rect.bottom - 2});
  return 1;
}

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowSystem();
    // The trailing false makes control 4 invisible.
    RegisterDialogTemplate({kTemplate, u"Render", {0, 0, 160, 100},
                            {{1, ControlKind::kEdit, u"", {10, 10, 90, 30}},
                             {2, ControlKind::kOwnerDraw, u"", {100, 10, 150, 40}},
                             {3, ControlKind::kCheckBox, u"On", {10, 50, 80, 70}},
                             {4, ControlKind::kPushButton, u"Hidden", {100, 50, 150, 70}, false}}});
    dialog_ = CreateDialogParamW(nullptr, kTemplate, 0, OwnerDraws, 0);
  }
  void TearDown() override { ResetWindowSystem(); }
  WindowHandle dialog_ = 0;
};

TEST_F(CanvasTest, ControlsAppearWhereTheTemplatePutsThem) {
  const GImage image = RenderDialog(dialog_);
  ASSERT_EQ(image.Width(), 160);
  ASSERT_EQ(image.Height(), 100);
  EXPECT_EQ(image.At(5, 5), SysColour::kButtonFace);
  EXPECT_EQ(image.At(50, 20), SysColour::kWindow);           // inside the edit box
  EXPECT_EQ(image.At(10, 10), SysColour::kShadow);           // its sunken frame
  EXPECT_EQ(image.At(125, 25), kOwnerRed);                   // what the owner drew
  EXPECT_EQ(image.At(102, 12), SysColour::kBlack);           // its focus rectangle
  EXPECT_EQ(image.At(125, 60), SysColour::kButtonFace);      // a hidden control is not drawn
  EXPECT_EQ(image.At(16, 60), SysColour::kWindow);           // the empty check box
  CheckDlgButton(dialog_, 3, kBstChecked);
  const GImage checked = RenderDialog(dialog_);
  // Only the 13 leftmost columns, where the box sits, are searched for the tick; a minimum count
  // leaves its exact shape open.
  int32_t marks = 0;
  for (int32_t y = 50; y < 70; ++y)
    for (int32_t x = 10; x < 23; ++x) marks += checked.At(x, y) == SysColour::kText ? 1 : 0;
  EXPECT_GT(marks, 4);
}

TEST_F(CanvasTest, ThePngHoldsTheImagesPixels) {
  const GImage image = RenderDialog(dialog_);
  const std::vector<uint8_t> png = image.EncodePng();
  // 33 bytes are the 8-byte signature plus the IHDR chunk: length 4, type 4, data 13, CRC 4.
  ASSERT_GT(png.size(), 33u);
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
  // PNG integers are big-endian; widening before the shift keeps a high top byte out of the sign
  // bit of int.
  auto u32 = [&](size_t at) {
    return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
  };
  EXPECT_EQ(u32(8), 13u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(u32(16), 160u);
  EXPECT_EQ(u32(20), 100u);
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 2);
  // A chunk's CRC covers type and data but not the length: 4 + 13 bytes from offset 12.
  EXPECT_EQ(u32(29), crc32(0, png.data() + 12, 17));
  const size_t idat = 33;
  ASSERT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
  const uint32_t length = u32(idat);
  // Each row is one filter byte and 160 RGB triples, 481 bytes.
  std::vector<uint8_t> raw(100 * (160 * 3 + 1));
  uLongf rawLength = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawLength, png.data() + idat + 8, length), Z_OK);
  ASSERT_EQ(rawLength, raw.size());
  for (int32_t y : {0, 20, 25, 99})
    for (int32_t x : {0, 50, 125, 159}) {
      // Skips the row's filter byte; pixel (125, 25) starts at 25 * 481 + 1 + 375 = 12401. The
      // bytes equal the colours only if the row is stored unfiltered.
      const uint8_t* p = &raw[static_cast<size_t>(y) * (160 * 3 + 1) + 1 + x * 3];
      EXPECT_EQ((Colour{p[0]} << 16) | (Colour{p[1]} << 8) | p[2], image.At(x, y)) << x << "," << y;
    }
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

TEST(Bitmaps, FloodFillTakesOnlyTheAreaConnectedToTheCorner) {
  // The 1 at (2, 2) touches the filled area only diagonally, at (3, 1), so it must survive:
  // connection runs through edges, not corners.
  Bitmap b{4, 3, {1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 1, 2}};
  FloodFillFromCorner(&b, 9);
  EXPECT_EQ(b.pixels, (std::vector<Colour>{9, 9, 9, 9, 9, 2, 2, 9, 9, 2, 1, 2}));
  const PrnBitmapEntry table[] = {{5, 2, 1, b.pixels.data()}, {6, 0, 1, b.pixels.data()}, {0, 0, 0, nullptr}};
  Bitmap found;
  ASSERT_TRUE(FindTableBitmap(table, 5, &found));
  EXPECT_EQ(found.pixels, (std::vector<Colour>{9, 9}));
  EXPECT_FALSE(FindTableBitmap(table, 6, &found));  // no width
  EXPECT_FALSE(FindTableBitmap(table, 7, &found));
}

}  // namespace

}  // namespace canvas_test
