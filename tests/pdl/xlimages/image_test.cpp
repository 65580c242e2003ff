// Raster graphics through the PCL XL generator: the image operators against
// golden bytes, every depth and compression decoded back to its rows, the
// JPEG choice, blocks of long rows, cropping to clip and page, halftoning,
// and spooled LZW bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/lzwcodec.h"
#include "pipeline/bitmapimp.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "platform/classlib/rwstream.h"
#include "tests/pdl/xlimages/imagechain.h"

namespace {

using namespace imagetest;
using xltest::Hex;

GPaletteTable* BlackWhite() { return new GPaletteTable({GRGBColor(0, 0, 0), GRGBColor(255, 255, 255)}); }

GPaletteTable* Ramp(uint32_t count) {
  std::vector<GRGBColor> colours;
  for (uint32_t i = 0; i < count; ++i)
    colours.emplace_back(static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3));
  return new GPaletteTable(colours);
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class KestrinImages : public ImageChain {};

// A 1-bit 8 x 2 image with a black and white palette in a gray job, no
// compression, placed at (100, 200) and enlarged to 16 x 4 by the printer.
TEST_F(KestrinImages, OneBitImageIsWrittenAsTheLayoutsSpellIt) {
  InstallImages();
  const GBitmap image = bmp::Make(Layout(1, 8, 2, BlackWhite()), {0xA5, 0, 0, 0, 0x3C, 0, 0, 0});
  Page({Raster(image, GRect{100, 200, 116, 204})}, {{kCompression, 0}});
  const Bytes expected = Hex(
      // SetColorSpace: ColorSpace 1 (gray), PaletteDepth 2 (8 bits), PaletteData {0, 255}.
      "C0 01 F8 03 C0 02 F8 02 C8 C1 02 00 00 FF F8 06 6A"
      // SetCursor (100, 200).
      " D3 64 00 C8 00 F8 4C 6B"
      // BeginImage: ColorMapping 1, ColorDepth 0, SourceWidth 8, SourceHeight 2, DestinationSize (16, 4).
      " C0 01 F8 64 C0 00 F8 62 C1 08 00 F8 6C C1 02 00 F8 6B D1 10 00 04 00 F8 67 B0"
      // ReadImage: StartLine 0, BlockHeight 2, CompressMode 0; two rows padded to 4 bytes.
      " C1 00 00 F8 6D C1 02 00 F8 63 C0 00 F8 65 B1 FB 08 A5 00 00 00 3C 00 00 00"
      // EndImage.
      " B2");
  EXPECT_TRUE(Contains(Port().bytes, expected)) << xltest::ToHex(Port().bytes);
}

// Every depth with each compression, in gray and colour jobs: the colour
// space, mapping and depth written, and the rows decoded back from the blocks.
TEST_F(KestrinImages, DepthsAndCompressionsDecodeToTheirRows) {
  constexpr int16_t kWidth = 45;
  constexpr int16_t kHeight = 5;
  struct Case {
    const char* name;
    uint8_t bits;
    uint32_t paletteSize;  // 0: none
    bool colour;
    int16_t setting;
    uint8_t space, mapping, depth, mode;
    uint32_t paletteBytes;
  };
  const Case cases[] = {
      {"1-bit gray none", 1, 2, false, 0, 1, 1, 0, 0, 2},
      {"1-bit gray PackBits", 1, 2, false, 1, 1, 1, 0, 1, 2},
      {"1-bit gray delta row", 1, 2, false, 4, 1, 1, 0, 3, 2},
      {"1-bit colour none", 1, 2, true, 0, 2, 1, 0, 0, 6},
      {"4-bit colour delta row", 4, 16, true, 4, 2, 1, 1, 3, 48},
      {"4-bit gray PackBits, short palette", 4, 5, false, 2, 1, 1, 1, 1, 16},
      {"8-bit colour PackBits", 8, 256, true, 1, 2, 1, 2, 1, 768},
      {"8-bit gray none", 8, 200, false, 0, 1, 1, 2, 0, 256},
      {"8-bit without palette in colour", 8, 0, true, 4, 1, 0, 2, 3, 0},
      {"24-bit colour none", 24, 0, true, 0, 2, 0, 2, 0, 0},
      {"24-bit colour PackBits", 24, 0, true, 1, 2, 0, 2, 1, 0},
      {"24-bit colour delta row", 24, 0, true, 4, 2, 0, 2, 3, 0},
      {"24-bit gray delta row", 24, 0, false, 4, 1, 0, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    InstallImages();
    const uint32_t rowBytes = (uint32_t{c.bits} * kWidth + 7) / 8;
    // Runs along the rows and rows that repeat, so that each compression pays
    // (a block it would make larger goes uncompressed); 24-bit rows start
    // with three pixels whose channels all differ.
    auto pixel = [&c](int y, uint32_t i) {
      if (c.bits == 24 && i < 9) return static_cast<uint8_t>(y * 37 + i * 11 + (i % 3 == 0 ? 0x80 : 0));
      return static_cast<uint8_t>((i / 16) * 37 + (y / 4) * 64 + 0x11);
    };
    const Bytes pixels = Pixels(kHeight, rowBytes, pixel);
    GPaletteTable* palette = c.paletteSize != 0 ? Ramp(c.paletteSize) : nullptr;
    const GBitmap image = bmp::Make(Layout(c.bits, kWidth, kHeight, palette), pixels);
    const auto ops = Page({Raster(image, GRect{300, 300, 300 + kWidth, 300 + kHeight})},
                          {{kColourOutput, static_cast<int16_t>(c.colour ? 0 : 1)}, {kCompression, c.setting}});
    const std::vector<Image> images = Images(ops);
    ASSERT_EQ(images.size(), 1u);
    const Image& im = images[0];
    ASSERT_NE(im.colourSpace, nullptr);
    EXPECT_EQ(Value(*im.colourSpace, 0x03), c.space);
    const xltest::XLAttribute* data = im.colourSpace->Find(0x06);
    EXPECT_EQ(data != nullptr ? data->value.numbers.size() : 0, c.paletteBytes);
    EXPECT_EQ(Value(*im.begin, 0x64), c.mapping);
    EXPECT_EQ(Value(*im.begin, 0x62), c.depth);
    EXPECT_EQ(Value(*im.begin, 0x6C), kWidth);
    EXPECT_EQ(Value(*im.begin, 0x6B), kHeight);
    ASSERT_FALSE(im.reads.empty());
    EXPECT_EQ(Value(*im.reads[0], 0x65), c.mode);
    const bool grayFromColour = c.bits == 24 && !c.colour;
    const uint32_t outBytes = grayFromColour ? kWidth : rowBytes;
    const std::vector<Bytes> rows = DecodeRows(im, outBytes);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kHeight));
    if (grayFromColour) continue;  // gray levels: the converter's business
    for (int y = 0; y < kHeight; ++y) {
      Bytes want(rows[y].size(), 0);
      for (uint32_t i = 0; i < rowBytes; ++i) want[i] = pixel(y, i);
      // Bits past the last pixel are not the image's.
      const uint32_t usedBits = (uint32_t{c.bits} * kWidth) % 8;
      if (usedBits != 0) want[rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - usedBits));
      // Stored blue first; written red first.
      if (c.bits == 24)
        for (uint32_t i = 0; i + 2 < rowBytes; i += 3) std::swap(want[i], want[i + 2]);
      EXPECT_EQ(rows[y], want) << "row " << y;
    }
    if (data != nullptr && c.space == 2 && c.paletteSize >= 2) {
      // Palette entries red, green, blue; entry 1 of the ramp is (7, 254, 3).
      EXPECT_EQ(data->value.numbers[3], 7);
      EXPECT_EQ(data->value.numbers[4], 254);
      EXPECT_EQ(data->value.numbers[5], 3);
    }
    if (data != nullptr && c.paletteBytes > c.paletteSize && c.space == 1)
      EXPECT_EQ(data->value.numbers.back(), 0) << "padding entries";
  }
}

// Noise: a 24-bit picture no row compression can shrink.
uint8_t Noise(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<uint8_t>(state >> 11);
}

// Blocks that run-length or delta-row encoding would make larger than their
// rows go uncompressed (CompressMode 0), the rows exactly as they are; no
// block is larger than its rows.
TEST_F(KestrinImages, NoiseGoesUncompressedNeverLarger) {
  constexpr int16_t kSide = 200;
  uint32_t state = 12345;
  const Bytes pixels = Pixels(kSide, kSide * 3, [&state](int, uint32_t) { return Noise(state); });
  for (int16_t setting : {1, 4}) {
    SCOPED_TRACE(setting);
    NewPrinter();
    InstallImages();
    const GBitmap image = bmp::Make(Layout(24, kSide, kSide), pixels);
    const auto ops = Page({Raster(image, GRect{0, 0, kSide, kSide})}, {{kColourOutput, 0}, {kCompression, setting}});
    const std::vector<Image> images = Images(ops);
    ASSERT_EQ(images.size(), 1u);
    size_t bytes = 0;
    for (const XLOperation* read : images[0].reads) {
      EXPECT_EQ(Value(*read, 0x65), 0);
      bytes += read->data.size();
    }
    EXPECT_EQ(bytes, size_t{kSide} * kSide * 3);
    const std::vector<Bytes> rows = DecodeRows(images[0], kSide * 3);
    ASSERT_EQ(rows.size(), size_t{kSide});
    for (int y = 0; y < kSide; y += 37) {
      Bytes want(pixels.begin() + y * kSide * 3, pixels.begin() + (y + 1) * kSide * 3);
      for (size_t i = 0; i + 2 < want.size(); i += 3) std::swap(want[i], want[i + 2]);
      EXPECT_EQ(rows[y], want) << "row " << y;
    }
  }
}

// Noise shrunk to a quarter in width and doubled in height: the host
// repeats each row, and rows repeated across a block's end still go whole,
// in whichever form is the smaller.
TEST_F(KestrinImages, RepeatedNoisyRowsDecodeInEveryBlock) {
  uint32_t state = 4242;
  const Bytes pixels = Pixels(60, 1800, [&state](int, uint32_t) { return Noise(state); });
  for (int16_t setting : {1, 4}) {
    SCOPED_TRACE(setting);
    NewPrinter();
    InstallImages();
    const GBitmap image = bmp::Make(Layout(24, 600, 60), pixels);
    const auto ops = Page({Raster(image, GRect{0, 0, 150, 120})}, {{kColourOutput, 0}, {kCompression, setting}});
    const std::vector<Image> images = Images(ops);
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(Value(*images[0].begin, 0x6B), 120);
    // Run-length rows of noise are larger than the rows; a repeated delta
    // row is empty, so delta rows pay.
    size_t bytes = 0;
    for (const XLOperation* read : images[0].reads) {
      if (setting == 1) EXPECT_EQ(Value(*read, 0x65), 0);
      bytes += read->data.size();
    }
    if (setting == 1) EXPECT_EQ(bytes, size_t{120} * 452);  // 450 bytes padded to 4
    EXPECT_LE(bytes, size_t{120} * 452);
    const std::vector<Bytes> rows = DecodeRows(images[0], 450);
    ASSERT_EQ(rows.size(), 120u);
    for (size_t y = 0; y < 120; y += 2) EXPECT_EQ(rows[y], rows[y + 1]) << y;
    EXPECT_NE(rows[0], rows[2]);
  }
}

// A picture noisy at the top and flat below: the noisy blocks go
// uncompressed, the flat ones as delta rows, and the first delta block after
// an uncompressed one replaces its first row whole, so that it decodes alike
// whichever rows the printer keeps as its seed.
TEST_F(KestrinImages, DeltaRowsResumeWithAWholeRowAfterUncompressedBlocks) {
  constexpr int16_t kWidth = 600;
  constexpr int16_t kHeight = 120;
  uint32_t state = 99;
  const Bytes pixels = Pixels(kHeight, kWidth * 3, [&state](int y, uint32_t i) {
    return y < 40 ? Noise(state) : static_cast<uint8_t>(i / 30 * 7 + y / 20);
  });
  InstallImages();
  const GBitmap image = bmp::Make(Layout(24, kWidth, kHeight), pixels);
  const auto ops = Page({Raster(image, GRect{0, 0, kWidth, kHeight})}, {{kColourOutput, 0}, {kCompression, 4}});
  const std::vector<Image> images = Images(ops);
  ASSERT_EQ(images.size(), 1u);
  std::string modes;
  for (const XLOperation* read : images[0].reads) modes += std::to_string(int(Value(*read, 0x65)));
  EXPECT_EQ(modes.front(), '0') << modes;
  EXPECT_EQ(modes.back(), '3') << modes;
  EXPECT_EQ(modes.find("30"), std::string::npos) << modes;
  // The first delta block: its first row is the length, then commands of 8
  // bytes at offset 0 over the whole row (1800 bytes: 225 commands).
  const XLOperation* firstDelta = nullptr;
  for (const XLOperation* read : images[0].reads)
    if (firstDelta == nullptr && Value(*read, 0x65) == 3) firstDelta = read;
  ASSERT_NE(firstDelta, nullptr);
  ASSERT_GE(firstDelta->data.size(), 2u + 2025u);
  EXPECT_EQ(firstDelta->data[0] | firstDelta->data[1] << 8, 2025);
  for (size_t c = 0; c < 225; ++c) EXPECT_EQ(firstDelta->data[2 + c * 9], 0xE0) << "command " << c;
  for (bool everyRowSeeds : {false, true}) {
    SCOPED_TRACE(everyRowSeeds);
    const std::vector<Bytes> rows = DecodeRows(images[0], kWidth * 3, everyRowSeeds);
    ASSERT_EQ(rows.size(), size_t{kHeight});
    for (int y = 0; y < kHeight; ++y) {
      Bytes want(pixels.begin() + y * kWidth * 3, pixels.begin() + (y + 1) * kWidth * 3);
      for (size_t i = 0; i + 2 < want.size(); i += 3) std::swap(want[i], want[i + 2]);
      ASSERT_EQ(rows[y], want) << "row " << y;
    }
  }
}

// Adaptive compression (5) only when the setting asks for it; a strict class
// 2.x interpreter does not take it, which is why the sample model keeps it off.
TEST_F(KestrinImages, AdaptiveCompressionOnlyBehindItsSetting) {
  InstallImages();
  const GBitmap image = bmp::Make(Layout(24, 20, 6), Pixels(6, 60, [](int y, uint32_t i) { return y * 3 + i; }));
  const auto ops = Page({Raster(image, GRect{0, 0, 20, 6})}, {{kColourOutput, 0}, {kCompression, 8}}, false);
  const std::vector<Image> images = Images(ops);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(Value(*images[0].reads[0], 0x65), 5);
  Bytes seed(60, 0);
  Bytes all;
  for (const XLOperation* read : images[0].reads) all.insert(all.end(), read->data.begin(), read->data.end());
  EXPECT_EQ(DecodeAdaptive(all, seed).size(), 6u);
}

TEST_F(KestrinImages, ProtocolBeforeRevisionOneFallsBackToPackBits) {
  InstallImages(false);
  const GBitmap image = bmp::Make(Layout(8, 8, 2, Ramp(4)), Pixels(2, 8, [](int, uint32_t i) { return i / 4; }));
  const auto ops = Page({Raster(image, GRect{0, 0, 8, 2})}, {{kCompression, 4}});
  const std::vector<Image> images = Images(ops);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(Value(*images[0].reads[0], 0x65), 1);
}

// 64 x 64 pictures with compression setting 512, whose rows repeat so that
// delta rows pay where they are chosen.
Bytes Smooth() {
  return Pixels(64, 192, [](int, uint32_t i) { return static_cast<uint8_t>(i / 3 * 2); });
}
Bytes Sharp() {
  return Pixels(64, 192, [](int y, uint32_t i) { return static_cast<uint8_t>(((i / 3 + y / 8) % 2) * 255); });
}

TEST_F(KestrinImages, PhotographicPicturesGoAsJpegOthersAsDeltaRows) {
  struct Case {
    const char* name;
    Bytes pixels;
    bool colour;
    GRect destination;
    uint8_t mode;
    uint16_t sourceWidth;
  };
  const Case cases[] = {
      {"smooth, colour", Smooth(), true, GRect{0, 0, 64, 64}, 2, 64},
      {"sharp, colour", Sharp(), true, GRect{0, 0, 64, 64}, 3, 64},
      {"smooth, gray", Smooth(), false, GRect{0, 0, 64, 64}, 3, 64},
      // Shrunk on the host to 4 x 4: 48 bytes cannot hold a JPEG stream.
      {"smooth, too small for JPEG", Smooth(), true, GRect{0, 0, 4, 4}, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    InstallImages();
    const GBitmap image = bmp::Make(Layout(24, 64, 64), c.pixels);
    const auto ops = Page({Raster(image, c.destination)},
                          {{kColourOutput, static_cast<int16_t>(c.colour ? 0 : 1)}, {kCompression, 512}});
    const std::vector<Image> images = Images(ops);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(Value(*images[0].begin, 0x6C), c.sourceWidth);
    ASSERT_FALSE(images[0].reads.empty());
    EXPECT_EQ(Value(*images[0].reads[0], 0x65), c.mode);
    if (c.mode == 2) {
      ASSERT_EQ(images[0].reads.size(), 1u);
      EXPECT_EQ(Value(*images[0].reads[0], 0x6D), 0);
      EXPECT_EQ(Value(*images[0].reads[0], 0x63), 64);
    }
  }
}

// Rows of 18000 bytes: the block buffer grows to 32768 and every block holds
// at least one whole row.
TEST_F(KestrinImages, RowsLargerThanTheFirstBlockGetALargerBlock) {
  InstallImages();
  const GBitmap image = bmp::Make(Layout(24, 6000, 3), Pixels(3, 18000, [](int y, uint32_t i) { return y + i; }));
  const auto ops = Page({Raster(image, GRect{0, 0, 6000, 3})}, {{kColourOutput, 0}, {kCompression, 0}});
  const std::vector<Image> images = Images(ops);
  ASSERT_EQ(images.size(), 1u);
  uint32_t lines = 0;
  for (const XLOperation* read : images[0].reads) {
    EXPECT_GE(Value(*read, 0x63), 1);
    EXPECT_LE(read->data.size(), 32768u);
    EXPECT_EQ(Value(*read, 0x6D), lines);
    lines += static_cast<uint32_t>(Value(*read, 0x63));
  }
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(images[0].reads.size(), 3u);
}

// An image enlarged in height while shrunk in area: the host scales it, and
// each repeated row is sent again (an empty delta in delta-row compression).
TEST_F(KestrinImages, RepeatedRowsAreSentForEveryLine) {
  for (int16_t setting : {0, 4}) {
    SCOPED_TRACE(setting);
    NewPrinter();
    InstallImages();
    const GBitmap image =
        bmp::Make(Layout(24, 100, 4), Pixels(4, 300, [](int y, uint32_t i) { return static_cast<uint8_t>(y * 50 + i % 3); }));
    const auto ops = Page({Raster(image, GRect{0, 0, 10, 8})}, {{kColourOutput, 0}, {kCompression, setting}});
    const std::vector<Image> images = Images(ops);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(Value(*images[0].begin, 0x6C), 10);
    EXPECT_EQ(Value(*images[0].begin, 0x6B), 8);
    const std::vector<Bytes> rows = DecodeRows(images[0], 30);
    ASSERT_EQ(rows.size(), 8u);
    for (size_t y = 0; y < 8; y += 2) EXPECT_EQ(rows[y], rows[y + 1]) << y;
    EXPECT_NE(rows[0], rows[2]);
  }
}

// An image changes nothing for the drawing that follows it: a path after it
// is still painted, from the path's own start.
TEST_F(KestrinImages, DrawingAfterAnImageIsPainted) {
  InstallImages();
  const GBitmap image = bmp::Make(Layout(8, 4, 4, Ramp(4)), Bytes(16, 1));
  auto* path = new GPathGraphic(Bundle(), 0);
  path->Insert(new GRectangleGraphic(GRect{10, 10, 50, 50}, nullptr, 0));
  const auto ops = Page({Raster(image, GRect{500, 500, 504, 504}), path});
  ASSERT_EQ(Images(ops).size(), 1u);
  EXPECT_EQ(ops.back().code, 0x86) << "PaintPath";
}

// What a clip or the page leaves of an image is what is sent.
TEST_F(KestrinImages, ImagesAreCroppedToInteriorClipsAndThePage) {
  const GBitmap image = bmp::Make(Layout(8, 100, 100, Ramp(4)), Pixels(100, 100, [](int, uint32_t i) { return i % 4; }));
  auto rect = [](GRect r, int32_t region) {
    return new GClipToSingleRectangle(r, GClip::kNonZeroWinding, region, 0);
  };
  struct Case {
    const char* name;
    GRect destination;
    GClip* clip;
    bool media;
    int images;
    GRect placed;  // the SetCursor point and the DestinationSize
  };
  const Case cases[] = {
      {"no clip", GRect{1000, 1000, 1100, 1100}, nullptr, true, 1, GRect{1000, 1000, 1100, 1100}},
      {"outside the clip", GRect{1000, 1000, 1100, 1100}, rect(GRect{0, 0, 500, 500}, GClip::kInterior), true, 0, {}},
      {"half in the clip", GRect{1000, 1000, 1100, 1100}, rect(GRect{1050, 0, 2000, 2000}, GClip::kInterior), true, 1,
       GRect{1050, 1000, 1100, 1100}},
      // Everything outside the rectangle prints: the image is not cut down to it.
      {"exterior clip", GRect{1000, 1000, 1100, 1100}, rect(GRect{1050, 0, 2000, 2000}, GClip::kExterior), true, 1,
       GRect{1000, 1000, 1100, 1100}},
      {"below the A4 page", GRect{1000, 8000, 1100, 8100}, nullptr, true, 0, {}},
      // Without a media record the page is bounded at 32767 only.
      {"no media", GRect{1000, 8000, 1100, 8100}, nullptr, false, 1, GRect{1000, 8000, 1100, 8100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    InstallImages();
    const auto ops = Page({Raster(image, c.destination, c.clip)}, {{kCompression, 0}}, true, c.media);
    const std::vector<Image> images = Images(ops);
    ASSERT_EQ(images.size(), static_cast<size_t>(c.images));
    if (c.images == 0) continue;
    const XLOperation* cursor = nullptr;
    for (const XLOperation& op : ops)
      if (op.code == 0x6B && &op < images[0].begin) cursor = &op;
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Value(*cursor, 0x4C, 0), c.placed.left);
    EXPECT_EQ(Value(*cursor, 0x4C, 1), c.placed.top);
    EXPECT_EQ(Value(*images[0].begin, 0x67, 0), c.placed.right - c.placed.left);
    EXPECT_EQ(Value(*images[0].begin, 0x67, 1), c.placed.bottom - c.placed.top);
    EXPECT_EQ(Value(*images[0].begin, 0x6C), c.placed.right - c.placed.left);
  }
}

// The page bound is the imageable area over the page scale: a page drawn at
// half scale reaches twice as far.
TEST_F(KestrinImages, PageBoundFollowsThePageScale) {
  const GBitmap image = bmp::Make(Layout(8, 4, 4, Ramp(4)), Bytes(16, 2));
  const struct {
    float scale;
    size_t images;
  } cases[] = {{1.0f, 0}, {0.5f, 1}, {0.0f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    NewPrinter();
    InstallImages();
    GRasterGraphic* raster = Raster(image, GRect{6000, 100, 6100, 200});
    raster->GetBundle()->Add(new GTransformAttribute(0, {0, 0}, {c.scale, c.scale}));
    EXPECT_EQ(Images(Page({raster})).size(), c.images);
  }
}

// A gray job halftones on the host with its dither matrix; without one the
// printer halftones the gray levels.
TEST_F(KestrinImages, GrayImagesAreDitheredOnlyWithAMatrix) {
  const GBitmap image = bmp::Make(Layout(8, 8, 8), Pixels(8, 8, [](int y, uint32_t i) { return y * 30 + i; }));
  for (bool dither : {true, false}) {
    SCOPED_TRACE(dither);
    NewPrinter();
    InstallImages(true, dither);
    const auto ops = Page({Raster(image, GRect{0, 0, 16, 16})}, {{kCompression, 0}});
    const std::vector<Image> images = Images(ops);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(Value(*images[0].begin, 0x62), dither ? 0 : 2);
    EXPECT_EQ(Value(*images[0].begin, 0x64), dither ? 1 : 0);
    EXPECT_EQ(Value(*images[0].begin, 0x6C), dither ? 16 : 8);
    if (dither) EXPECT_EQ(images[0].colourSpace->Find(0x06)->value.numbers, (std::vector<double>{0, 255}));
  }
}

// LZW data: the expanded length, then the codes.
Bytes Compress(const Bytes& pixels, uint32_t statedLength) {
  RWVectorSink sink;
  sink.Write(&statedLength, 4);
  GBitOutputStream bits(sink);
  GLzwCodec codec;
  EXPECT_EQ(codec.Encode(pixels, bits), 1);
  bits.Flush();
  return sink.Bytes();
}

// A spooled bitmap is expanded before it is written; pixels that do not
// expand to exactly its rows write no image.
TEST_F(KestrinImages, SpooledLzwBitmapsMustExpandToTheirRows) {
  const Bytes pixels = Pixels(4, 8, [](int y, uint32_t i) { return (y + i) % 4; });
  const Bytes short3 = Bytes(pixels.begin(), pixels.begin() + 24);
  struct Case {
    const char* name;
    Bytes data;
    bool written;
  };
  const Case cases[] = {
      {"whole", Compress(pixels, 32), true},
      {"one row short", Compress(short3, 24), false},
      {"stated length not the data's", Compress(pixels, 31), false},
      {"garbage", Bytes{32, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    InstallImages();
    bmp::Layout l = Layout(8, 8, 4, Ramp(4));
    l.compression = GBitmapImp::kLzw;
    const GBitmap image = bmp::Make(l, c.data);
    const auto ops = Page({Raster(image, GRect{0, 0, 8, 4})}, {{kCompression, 0}});
    const std::vector<Image> images = Images(ops);
    ASSERT_EQ(images.size(), c.written ? 1u : 0u);
    if (!c.written) continue;
    const std::vector<Bytes> rows = DecodeRows(images[0], 8);
    ASSERT_EQ(rows.size(), 4u);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(rows[y], Bytes(pixels.begin() + 8 * y, pixels.begin() + 8 * y + 8));
  }
}

}  // namespace
