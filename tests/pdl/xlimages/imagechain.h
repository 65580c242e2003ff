// Images through the printer chain: one page of raster graphics or pattern
// fills, decoded by the strict test tokenizer, and the image rows decoded
// back from their blocks with decoders written from the published formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/palette.h"
#include "pipeline/bitmap.h"
#include "pipeline/clip.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/rastergraphic.h"
#include "raster/dithermatrix.h"
#include "tests/pdl/kestrin/kestrinchain.h"
#include "tests/pipeline/bitmaps/bitmapfixtures.h"
#include "tests/raster/compressors/decoders.h"

namespace imagetest {

using kestrintest::Bytes;
using kestrintest::Values;
using xltest::XLOperation;

inline constexpr int32_t kColourOutput = 296;  // 0: colour, 1: gray
inline constexpr int32_t kCompression = 297;
inline constexpr int32_t kImageMode = 405;
inline constexpr int32_t kPatternScaling = 277;

inline bmp::Layout Layout(uint8_t bits, int16_t width, int16_t height, GPaletteTable* palette = nullptr) {
  bmp::Layout l;
  l.bits = bits;
  l.width = width;
  l.height = height;
  l.alignment = 4;
  l.palette = palette;
  return l;
}

// Rows of `rowBytes` bytes, 4-byte aligned, from a pixel function.
inline Bytes Pixels(int16_t height, uint32_t rowBytes, const std::function<uint8_t(int, uint32_t)>& at) {
  const uint32_t stride = (rowBytes + 3) / 4 * 4;
  Bytes out(size_t{stride} * height, 0);
  for (int y = 0; y < height; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i) out[y * stride + i] = at(y, i);
  return out;
}

inline GGraphicBundle* Bundle(GClip* clip = nullptr) {
  auto* bundle = new GGraphicBundle();
  bundle->SetClip(clip != nullptr ? clip : new GClipToPage(0));
  return bundle;
}

inline GRasterGraphic* Raster(const GBitmap& image, GRect destination, GClip* clip = nullptr) {
  const GRect bounds = image.GetBounds();
  return new GRasterGraphic(GRasterDescription{image, Bundle(clip), bounds, destination, GBitmap()});
}

// The operations of one image or pattern: its begin, reads and end.
struct Image {
  const XLOperation* colourSpace = nullptr;
  const XLOperation* begin = nullptr;
  std::vector<const XLOperation*> reads;
};

inline double Value(const XLOperation& op, uint8_t id, size_t index = 0) {
  const xltest::XLAttribute* a = op.Find(id);
  return a != nullptr && a->value.numbers.size() > index ? a->value.numbers[index] : -1;
}

inline std::vector<Image> Images(const std::vector<XLOperation>& ops) {
  std::vector<Image> out;
  const XLOperation* space = nullptr;
  for (const XLOperation& op : ops) {
    if (op.code == 0x6A) space = &op;
    if (op.code == 0xB0 || op.code == 0xB3) out.push_back(Image{space, &op, {}});
    if ((op.code == 0xB1 || op.code == 0xB4) && !out.empty()) out.back().reads.push_back(&op);
  }
  return out;
}

// The rows of an image's blocks, each padded to 4 bytes, decoded by their
// CompressMode (0, 1 or 3). The delta rows' seed is the last delta row, or
// with `everyRowSeeds` the last row of any block: a reader may take either.
inline std::vector<Bytes> DecodeRows(const Image& image, uint32_t rowBytes, bool everyRowSeeds = false) {
  const uint32_t padded = (rowBytes + 3) / 4 * 4;
  std::vector<Bytes> rows;
  Bytes seed(padded, 0);
  for (const XLOperation* read : image.reads) {
    const auto count = static_cast<uint32_t>(Value(*read, 0x63));
    const auto mode = static_cast<int>(Value(*read, 0x65));
    const Bytes& d = read->data;
    if (mode == 0 || mode == 1) {
      const Bytes plain = mode == 0 ? d : UnpackBits(d);
      EXPECT_EQ(plain.size(), size_t{count} * padded);
      for (uint32_t r = 0; r < count && (r + 1) * padded <= plain.size(); ++r)
        rows.emplace_back(plain.begin() + r * padded, plain.begin() + (r + 1) * padded);
      if (everyRowSeeds && !rows.empty()) seed = rows.back();
    } else if (mode == 3) {
      size_t at = 0;
      for (uint32_t r = 0; r < count && at + 2 <= d.size(); ++r) {
        const size_t length = d[at] | (d[at + 1] << 8);
        ApplyDeltaRow(d, at + 2, at + 2 + length, seed);
        at += 2 + length;
        rows.push_back(seed);
      }
    } else {
      ADD_FAILURE() << "CompressMode " << mode << " cannot be decoded here";
    }
  }
  return rows;
}

class ImageChain : public kestrintest::KestrinChain {
 protected:
  // Protocol class 2.1 (delta row and JPEG allowed); `dither` adds a 4 x 4
  // dither matrix at 600 dpi to the model.
  GKestrin& InstallImages(bool protocol21 = true, bool dither = false) {
    return Install(nullptr, [protocol21, dither](GConfiguration& configuration) {
      if (protocol21) {
        configuration.Insert(new GValueAttribute(2, 561));
        configuration.Insert(new GValueAttribute(1, 562));
      }
      if (dither) {
        static const uint8_t cells[16] = {16, 144, 48, 176, 208, 80, 240, 112, 64, 192, 32, 160, 255, 128, 224, 96};
        auto* list = new MPersistentComposite(330);
        list->Insert(new GDitherMatrix(4, 4, cells, 600, 0));
        configuration.Insert(list);
      }
    });
  }

  // One page (on A4 unless `media` is null) with the graphics; answers the
  // page's operators. With `strict` the whole job must pass the job check.
  std::vector<XLOperation> Page(const std::vector<GCommand*>& graphics, const Values& job = {}, bool strict = true,
                                bool withMedia = true) {
    EXPECT_EQ(Start(job), 0);
    std::vector<GCountedPtr> held(graphics.begin(), graphics.end());
    EXPECT_EQ(ErrorCode(Send(NewPage(withMedia ? kestrintest::A4() : nullptr))), 0);
    for (GCommand* g : graphics) EXPECT_EQ(ErrorCode(Send(g)), 0);
    EXPECT_EQ(ErrorCode(Send(new GPageEnd())), 0);
    EXPECT_EQ(End(), 0);
    decoded_ = xltest::XLTokenize(Port().bytes, strict ? xltest::XLCheck::kJob : xltest::XLCheck::kSyntax);
    EXPECT_TRUE(decoded_.ok) << decoded_.error << " at " << decoded_.errorOffset;
    std::vector<XLOperation> ops;
    bool inPage = false;
    for (const XLOperation& op : decoded_.operations) {
      if (op.code == 0x44) inPage = false;
      if (inPage) ops.push_back(op);
      if (op.code == 0x43) inPage = true;
    }
    return ops;
  }

  xltest::XLDecoded decoded_;
};

}  // namespace imagetest
