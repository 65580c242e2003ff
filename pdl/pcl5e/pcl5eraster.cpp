// Raster images and user patterns of the PCL 5e generator.
//
// One raster pipeline per image (source rows, scaling, host halftoning in
// monochrome, row compression) feeds a block writer: rows are collected into
// blocks of at most 32528 bytes so that each block reaches the stream in one
// write. A row that alone does not fit beside a full block goes out as a
// block of its own: waiting for room that never comes would stall the image.
// Mode 5 (adaptive) announces a whole block with one "*b#W"; the seed row
// starts again at each block, so the printer and the compressor agree
// whichever way the printer treats a new transfer. Other modes announce
// each row.
//
// Patterns go as one "*c#W" download whose byte count the header states;
// the rows are cut or padded to exactly that size, so a pipeline that stops
// early cannot leave the printer reading the next command as pattern data.
//
// Spooled bitmaps may hold LZW data behind a stated length. The bitmap's
// expansion bounds that length by the image's own geometry; data that do not
// expand to the image's rows write no image rather than garbage.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/palette.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pcl5e/pcl5epatterncache.h"
#include "pipeline/bitmap.h"
#include "pipeline/bitmapimp.h"
#include "pipeline/clip.h"
#include "pipeline/device.h"
#include "pipeline/patternpaint.h"
#include "pipeline/rastergraphic.h"
#include "raster/adaptivecompressor.h"
#include "raster/deltarowcompressor.h"
#include "raster/dithermatrix.h"
#include "raster/packbitscompressor.h"
#include "raster/rasterpipeline.h"
#include "raster/ropimage.h"
#include "raster/rowpuller.h"
#include "settings/media.h"
#include "settings/state.h"

namespace {

constexpr int32_t kRasterGraphicStateGroup = 244;
constexpr RWClassID kRasterClipToRectanglesClassId = 501;
constexpr uint32_t kBlockSize = 32528;
constexpr uint32_t kBlockLimit = 32512;
// Wider source rows (bytes) leave adaptive compression for delta row.
constexpr uint32_t kAdaptiveWidthLimit = 10836;

enum Mode : int32_t { kModeNone = 0, kModePackBits = 2, kModeDeltaRow = 3, kModeAdaptive = 5 };

int32_t Width(const GRect& r) { return int32_t{r.right} - r.left; }
int32_t Height(const GRect& r) { return int32_t{r.bottom} - r.top; }
bool HasArea(const GRect& r) { return Width(r) > 0 && Height(r) > 0; }
int16_t ClampReal16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }

GRect Ordered(int16_t a, int16_t b, int16_t c, int16_t d) {
  return GRect{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

// A bitmap that owns `data`: `height` rows of `rowBytes`, unpadded, of a
// `width`-pixel picture over `palette`.
GBitmap OwnedBitmap(uint8_t* data, uint32_t rowBytes, uint32_t width, uint32_t height, uint8_t bitsPerPixel,
                    GPaletteTable* palette) {
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = data;
  d.dataLength = rowBytes * height;
  d.rowAlignment = 1;
  d.bounds = GRect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  d.bitsPerPixel = bitsPerPixel;
  d.palette = palette;
  return GBitmap(d);
}

// The same over a copy of `bytes`.
GBitmap CopiedBitmap(const std::vector<uint8_t>& bytes, uint32_t rowBytes, uint32_t width, uint32_t height,
                     uint8_t bitsPerPixel, GPaletteTable* palette) {
  auto* data = new uint8_t[bytes.size()];
  std::memcpy(data, bytes.data(), bytes.size());
  return OwnedBitmap(data, rowBytes, width, height, bitsPerPixel, palette);
}

// A 24-bit picture on 252 evenly spaced colours (six levels of red and
// blue, seven of green), each pixel on the nearest: PCL 5 user patterns are
// indexed, so a pattern of more colours than a palette holds goes this way.
constexpr uint64_t kMaxQuantizedPixels = 1u << 22;

GBitmap OnUniformPalette(const GBitmap& bitmap) {
  const GBitmapImp* body = bitmap.GetBody();
  if (body == nullptr || bitmap.GetBitsPerPixel() != 24) return bitmap;
  const uint32_t width = body->GetWidth();
  const uint32_t height = body->GetHeight();
  if (width == 0 || height == 0 || uint64_t{width} * height > kMaxQuantizedPixels) return bitmap;
  std::vector<GRGBColor> colours;
  colours.reserve(252);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b)
        colours.emplace_back(static_cast<uint8_t>(r * 51), static_cast<uint8_t>((g * 255 + 3) / 6),
                             static_cast<uint8_t>(b * 51), 0);
  std::vector<uint8_t> row(size_t{width} * 3);
  auto* data = new uint8_t[size_t{width} * height];
  for (uint32_t y = 0; y < height; ++y) {
    if (bitmap.GetSpan(row, 0, width, y, 2) != row.size()) {
      delete[] data;
      return bitmap;
    }
    for (uint32_t x = 0; x < width; ++x) {
      // Blue, green, red.
      const int r = (row[3 * x + 2] * 5 + 127) / 255;
      const int g = (row[3 * x + 1] * 6 + 127) / 255;
      const int b = (row[3 * x] * 5 + 127) / 255;
      data[size_t{y} * width + x] = static_cast<uint8_t>((r * 7 + g) * 6 + b);
    }
  }
  return OwnedBitmap(data, width, width, height, 8, new GPaletteTable(colours));
}

// The colour pattern format takes 1 or 8 bits a pixel (a printer draws a
// pattern of 2 or 4 in black): such a tile as 8-bit indexes of the same
// palette. Any other tile as it is.
GBitmap WithPatternDepth(const GBitmap& bitmap) {
  const GBitmapImp* body = bitmap.GetBody();
  const uint32_t bits = bitmap.GetBitsPerPixel();
  if (body == nullptr || bitmap.GetPalette() == nullptr || bitmap.IsCompressed() || body->GetPlanes() != 1 ||
      (bits != 2 && bits != 4))
    return bitmap;
  const uint32_t width = body->GetWidth();
  const uint32_t height = body->GetHeight();
  if (width == 0 || height == 0 || uint64_t{width} * height > kMaxQuantizedPixels) return bitmap;
  std::vector<uint8_t> row((width * bits + 7) / 8);
  auto data = std::make_unique<uint8_t[]>(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    if (bitmap.GetSpan(row, 0, width, y, 2) == 0) return bitmap;
    for (uint32_t x = 0; x < width; ++x)
      data[size_t{y} * width + x] =
          static_cast<uint8_t>(row[x * bits / 8] >> (8 - bits - (x * bits) % 8) & ((1u << bits) - 1));
  }
  return OwnedBitmap(data.release(), width, width, height, 8, new GPaletteTable(*bitmap.GetPalette()));
}

// A pattern tile the printer draws coarser than the device (a colour
// pattern's pixels are 300 dpi dots): each of the `side` x `side` pixels
// sent is the mean colour of the tile's pixels it covers, so the pattern
// keeps its tone and a one-pixel line stays visible (as a lighter, wider
// one) where sampling would drop it. A 24-bit tile of blue-first pixels;
// the bitmap unchanged when its colours cannot be read.
// The colours of a tile's pixels, blue first, row by row; false when they
// cannot be read.
bool TileColours(const GBitmap& bitmap, std::vector<uint8_t>& colours, uint32_t& width, uint32_t& height) {
  const GBitmapImp* body = bitmap.GetBody();
  if (body == nullptr || bitmap.IsCompressed() || body->GetPlanes() != 1) return false;
  const uint32_t bits = bitmap.GetBitsPerPixel();
  const GPaletteTable* palette = bitmap.GetPalette();
  if (bits != 24 && (palette == nullptr || (bits != 1 && bits != 4 && bits != 8))) return false;
  width = body->GetWidth();
  height = body->GetHeight();
  if (width == 0 || height == 0 || uint64_t{width} * height > kMaxQuantizedPixels) return false;
  colours.assign(size_t{width} * height * 3, 0);
  std::vector<uint8_t> row((width * bits + 7) / 8);
  for (uint32_t y = 0; y < height; ++y) {
    if (bitmap.GetSpan(row, 0, width, y, 2) == 0) return false;
    uint8_t* out = colours.data() + size_t{y} * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      if (bits == 24) {
        std::memcpy(out + 3 * x, row.data() + 3 * x, 3);
        continue;
      }
      const uint32_t index = row[x * bits / 8] >> (8 - bits - (x * bits) % 8) & ((1u << bits) - 1);
      const GRGBColor c = index < palette->Count() ? palette->At(index) : GRGBColor(0, 0, 0, 0);
      out[3 * x] = c.GetBlue();
      out[3 * x + 1] = c.GetGreen();
      out[3 * x + 2] = c.GetRed();
    }
  }
  return true;
}

GBitmap WithGreyLevels(const GBitmap& bitmap);

// Whether a 1-bit tile of `side` dots fits one download, whose length is
// stated in 15 bits.
bool FitsOneDownload(int32_t side) {
  const uint64_t bytes = (uint64_t{static_cast<uint32_t>(side)} + 7) / 8 * static_cast<uint32_t>(side) + 12;
  return side > 0 && bytes <= 32767;
}

// A tile's colours as the device tile of `fit` (blue first, `fit.dots` a
// side), from the bitmap's colours (`grey`: indexes without a colour table
// read as grey levels); false when they cannot be read or a 1-bit download
// of that side would not fit one download.
bool DeviceTile(GPcl5ePatternCache& cache, const GBitmap& bitmap, const GPcl5ePatternCache::Fit& fit, bool grey,
                std::vector<uint8_t>& out) {
  std::vector<uint8_t> colours;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!FitsOneDownload(fit.dots) || !TileColours(grey ? WithGreyLevels(bitmap) : bitmap, colours, width, height))
    return false;
  out = cache.DeviceDots(colours, width, height, fit);
  return out.size() == size_t{static_cast<uint32_t>(fit.dots)} * static_cast<uint32_t>(fit.dots) * 3;
}

// A tile of white and one other colour (the ink) as a 1-bit device tile
// (see DeviceTile), set where the ink is: the printer draws such a tile dot
// for dot in its foreground colour, so lines of one pixel stay one dot
// wide. False for any other tile.
bool InkedTile(GPcl5ePatternCache& cache, const GBitmap& bitmap, const GPcl5ePatternCache::Fit& fit,
               GPcl5ePatternCache::Layer& tile) {
  std::vector<uint8_t> colours;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!FitsOneDownload(fit.dots) || !TileColours(bitmap, colours, width, height)) return false;
  static constexpr uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};
  const uint8_t* ink = kWhite;
  for (size_t i = 0; i < colours.size(); i += 3) {
    const uint8_t* c = colours.data() + i;
    if (std::memcmp(c, kWhite, 3) == 0 || std::memcmp(c, ink, 3) == 0) continue;
    if (ink != kWhite) return false;  // a third colour
    ink = c;
  }
  const auto n = static_cast<uint32_t>(fit.dots);
  const uint32_t rowBytes = (n + 7) / 8;
  tile.ink = uint32_t{ink[2]} << 16 | uint32_t{ink[1]} << 8 | ink[0];
  tile.rows.assign(size_t{rowBytes} * n, 0);
  tile.ids = {};
  const std::vector<uint8_t> dots = cache.DeviceDots(colours, width, height, fit);
  if (dots.size() != size_t{n} * n * 3) return false;
  for (uint32_t v = 0; v < n; ++v)
    for (uint32_t u = 0; u < n; ++u)
      if (std::memcmp(dots.data() + (size_t{v} * n + u) * 3, kWhite, 3) != 0)
        tile.rows[size_t{v} * rowBytes + u / 8] |= static_cast<uint8_t>(0x80 >> (u % 8));
  return true;
}

// An inked tile's rows as a bitmap over the palette {white, ink}.
GBitmap InkedBitmap(const std::vector<uint8_t>& rows, int32_t side, uint32_t ink) {
  const auto n = static_cast<uint32_t>(side);
  const uint32_t rowBytes = (n + 7) / 8;
  const GRGBColor colour(static_cast<uint8_t>(ink >> 16), static_cast<uint8_t>(ink >> 8), static_cast<uint8_t>(ink), 0);
  return CopiedBitmap(rows, rowBytes, n, n, 1,
                     new GPaletteTable(std::vector<GRGBColor>{GRGBColor(0xFF, 0xFF, 0xFF, 0), colour}));
}

// More inks are drawn averaged: each ink draws the fill again. The layers
// are kept with their pattern id, so their bytes are bounded too.
constexpr size_t kMostLayers = 8;
constexpr size_t kMostLayerBytes = 8192;
// A tile the page transform scales takes a run of tiles whose pitch stays
// true: two layers of up to 511 dots a side, or else of 176 within the
// bytes above.
constexpr size_t kMostScaledLayerBytes = 65536;
constexpr int32_t kMostTileDots = 511;
constexpr int32_t kMostLayerDots = 176;
// The largest halftoned device tile a scaled page asks for: the cache keeps
// its colours.
constexpr int32_t kMostHalftonedDots = 128;

// A tile of several inks (colours other than white) as 1-bit device tiles
// (see DeviceTile), one an ink, in the order the inks first appear; false
// for a tile of more inks or too large to download.
bool TileLayers(GPcl5ePatternCache& cache, const GBitmap& bitmap, const GPcl5ePatternCache::Fit& fit, size_t mostBytes,
                std::vector<GPcl5ePatternCache::Layer>& layers) {
  layers.clear();
  std::vector<uint8_t> dots;
  if (!DeviceTile(cache, bitmap, fit, false, dots)) return false;
  const auto n = static_cast<uint32_t>(fit.dots);
  const uint32_t rowBytes = (n + 7) / 8;
  for (uint32_t v = 0; v < n; ++v)
    for (uint32_t u = 0; u < n; ++u) {
      const uint8_t* c = dots.data() + (size_t{v} * n + u) * 3;
      const uint32_t rgb = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
      if (rgb == 0xFFFFFF) continue;
      auto at = std::find_if(layers.begin(), layers.end(),
                             [rgb](const GPcl5ePatternCache::Layer& l) { return l.ink == rgb; });
      if (at == layers.end()) {
        if (layers.size() == kMostLayers || (layers.size() + 1) * rowBytes * n > mostBytes) {
          layers.clear();
          return false;
        }
        layers.push_back(GPcl5ePatternCache::Layer{rgb, std::vector<uint8_t>(size_t{rowBytes} * n, 0), {}});
        at = layers.end() - 1;
      }
      at->rows[size_t{v} * rowBytes + u / 8] |= static_cast<uint8_t>(0x80 >> (u % 8));
    }
  if (layers.size() < 2) layers.clear();
  return !layers.empty();
}

GBitmap AveragedTile(const GBitmap& bitmap, int32_t side) {
  std::vector<uint8_t> colours;
  uint32_t width = 0;
  uint32_t height = 0;
  if (side <= 0 || !TileColours(bitmap, colours, width, height)) return bitmap;
  const auto n = static_cast<uint32_t>(side);
  auto* data = new uint8_t[size_t{n} * n * 3];
  for (uint32_t v = 0; v < n; ++v) {
    const uint32_t y0 = v * height / n, y1 = std::max((v + 1) * height / n, y0 + 1);
    for (uint32_t u = 0; u < n; ++u) {
      const uint32_t x0 = u * width / n, x1 = std::max((u + 1) * width / n, x0 + 1);
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
          for (int k = 0; k < 3; ++k) sum[k] += colours[(size_t{y} * width + x) * 3 + k];
      const uint32_t count = (y1 - y0) * (x1 - x0);
      for (int k = 0; k < 3; ++k)
        data[(size_t{v} * n + u) * 3 + k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
    }
  }
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = data;
  d.dataLength = n * n * 3;
  d.rowAlignment = 1;
  d.bounds = GRect{0, 0, static_cast<int16_t>(n), static_cast<int16_t>(n)};
  d.bitsPerPixel = 24;
  return GBitmap(d);
}

// GL/2 raster fills of larger tiles would be sent again at every
// selection; larger tiles keep the averaged pattern only.
constexpr uint32_t kRasterFillSide = 64;

// A tile of several colours as GL/2's raster fill prints it, a pixel a
// device dot: `averaged` (what PCL's colour pattern prints, at 300 dpi) as
// an 8-bit tile over a palette that starts with the tile's own colours, and
// the tile's pixels as indexes of that palette. False when the colours and
// the means do not fit 256 entries or the tile is too large.
bool RasterFillTile(const GBitmap& bitmap, const GBitmap& averaged, GBitmap& tile, std::vector<uint8_t>& indexes,
                    uint32_t& width) {
  std::vector<uint8_t> colours;
  std::vector<uint8_t> means;
  uint32_t height = 0;
  uint32_t side = 0;
  uint32_t ignored = 0;
  if (!TileColours(bitmap, colours, width, height) || width > kRasterFillSide || height > kRasterFillSide ||
      !TileColours(averaged, means, side, ignored) || side != ignored)
    return false;
  std::vector<uint32_t> palette;
  auto indexOf = [&palette](const uint8_t* bgr) -> int32_t {
    const uint32_t c = uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
    for (size_t i = 0; i < palette.size(); ++i)
      if (palette[i] == c) return static_cast<int32_t>(i);
    if (palette.size() == 256) return -1;
    palette.push_back(c);
    return static_cast<int32_t>(palette.size() - 1);
  };
  indexes.assign(size_t{width} * height, 0);
  for (size_t i = 0; i < indexes.size(); ++i) {
    const int32_t at = indexOf(colours.data() + 3 * i);
    if (at < 0) return false;
    indexes[i] = static_cast<uint8_t>(at);
  }
  std::vector<uint8_t> averagedIndexes(size_t{side} * side);
  for (size_t i = 0; i < averagedIndexes.size(); ++i) {
    const int32_t at = indexOf(means.data() + 3 * i);
    if (at < 0) return false;
    averagedIndexes[i] = static_cast<uint8_t>(at);
  }
  // The colour pattern format takes 1 or 8 bits a pixel.
  const uint32_t bits = palette.size() <= 2 ? 1 : 8;
  const uint32_t rowBytes = (side * bits + 7) / 8;
  auto* data = new uint8_t[size_t{rowBytes} * side]();
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x)
      data[size_t{y} * rowBytes + x * bits / 8] |=
          static_cast<uint8_t>(averagedIndexes[size_t{y} * side + x] << (8 - bits - (x * bits) % 8));
  std::vector<GRGBColor> table;
  table.reserve(palette.size());
  for (const uint32_t c : palette)
    table.emplace_back(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0);
  tile = OwnedBitmap(data, rowBytes, side, side, static_cast<uint8_t>(bits), new GPaletteTable(table));
  return true;
}

// Indexes without a colour table are grey levels from black to white (a
// 1-bit image: 0 black, 1 white); the image goes on with that table, so
// that neither a colour palette nor the halftoning reads them otherwise.
GBitmap WithGreyLevels(const GBitmap& bitmap) {
  const GBitmapImp* body = bitmap.GetBody();
  const uint32_t depth = bitmap.GetBitsPerPixel();
  if (body == nullptr || bitmap.GetPalette() != nullptr || bitmap.IsCompressed() || body->GetPlanes() != 1 ||
      body->IsSegmented() ||
      (depth != 1 && depth != 4 && depth != 8))
    return bitmap;
  const uint32_t count = 1u << depth;
  std::vector<GRGBColor> levels;
  levels.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto level = static_cast<uint8_t>(i * 255 / (count - 1));
    levels.emplace_back(level, level, level, 0);
  }
  GBitmapDescription d;
  d.data = bitmap.GetData();  // the caller's bitmap holds the rows
  d.dataLength = bitmap.GetDataLength();
  d.rowAlignment = bitmap.GetRowAlignment();
  d.bounds = bitmap.GetBounds();
  d.bitsPerPixel = static_cast<uint8_t>(depth);
  d.bottomUp = bitmap.IsBottomUp() ? 1 : 0;
  d.mirror = body->IsMirrored() ? 1 : 0;
  d.palette = new GPaletteTable(levels);
  return GBitmap(d);
}

// Host halftoning needs thresholds: without a matrix of the model's for the
// job, an 8 x 8 ordered (Bayer) matrix spreads each grey level evenly.
GDitherMatrix OrderedMatrix(int16_t resolution) {
  uint8_t thresholds[64];
  for (int i = 0; i < 64; ++i) thresholds[i] = static_cast<uint8_t>(GPcl5ePatternCache::kOrdered[i] * 4 + 2);
  return GDitherMatrix(8, 8, thresholds, resolution, 0);
}

// Rows of a pipeline in blocks; see the note at the top.
class RasterBlocks {
 public:
  RasterBlocks(GPcl5e& owner, GRasterPipeline& pipeline, int32_t mode, bool pattern, uint32_t lines,
               uint32_t patternRowBytes)
      : owner_(owner),
        pipeline_(pipeline),
        mode_(mode),
        pattern_(pattern),
        lines_(lines),
        patternRowBytes_(patternRowBytes),
        rows_(pipeline, pattern ? 16 : 1) {}

  void Run() {
    block_.reserve(std::min<uint64_t>(kBlockSize, uint64_t{lines_} * (rows_.Size() + 8)));
    uint32_t done = 0;
    while (done < lines_) {
      uint32_t covered = 0;
      uint32_t repeat = 0;
      if (!Pull(covered, repeat)) break;
      for (uint32_t copy = 0; copy < repeat && done < lines_; ++copy) {
        Append(copy == 0);
        done += mode_ == kModeAdaptive ? std::max<uint32_t>(covered, 1) : 1;
      }
    }
    if (pattern_) {
      // The download announced every row: pad what the pipeline did not give.
      for (; done < lines_; ++done) block_.insert(block_.end(), patternRowBytes_, 0);
    }
    Flush();
  }

 private:
  bool Pull(uint32_t& covered, uint32_t& repeat) {
    if (!rows_.Pull()) return false;
    rowLength_ = rows_.Length();
    covered = rows_.Rows();
    const uint32_t times = std::max<uint32_t>(rows_.Repeat(), 1);
    repeat = mode_ == kModeAdaptive ? times : times * std::max<uint32_t>(rows_.Rows(), 1);
    return true;
  }

  void Append(bool first) {
    if (pattern_) {
      const uint32_t n = std::min(rowLength_, patternRowBytes_);
      if (block_.size() + patternRowBytes_ > kBlockSize) Flush();
      block_.insert(block_.end(), rows_.Data(), rows_.Data() + n);
      block_.insert(block_.end(), patternRowBytes_ - n, 0);
      return;
    }
    // A repeated delta row is an empty delta: the seed already holds it.
    const uint32_t length = !first && mode_ == kModeDeltaRow ? 0 : rowLength_;
    char prefix[24];
    int n = 0;
    if (mode_ != kModeAdaptive) n = std::snprintf(prefix, sizeof prefix, "\x1b*b%uW", length);
    const size_t needed = static_cast<size_t>(n) + length;
    if (!block_.empty() && block_.size() + needed >= kBlockLimit) Flush();
    block_.insert(block_.end(), prefix, prefix + n);
    block_.insert(block_.end(), rows_.Data(), rows_.Data() + length);
    // A row larger than a block is a block of its own.
    if (block_.size() >= kBlockLimit) Flush();
  }

  void Flush() {
    if (block_.empty()) return;
    if (mode_ == kModeAdaptive && !pattern_) {
      owner_.Emit("#1B*b%fA%A0W", {static_cast<int32_t>(block_.size())});
      if (auto* adaptive = dynamic_cast<GAdaptiveCompressor*>(pipeline_.GetSource())) adaptive->ResetSeedRow();
    }
    owner_.WriteBytes(block_.data(), static_cast<uint32_t>(block_.size()));
    block_.clear();
  }

  GPcl5e& owner_;
  GRasterPipeline& pipeline_;
  int32_t mode_;
  bool pattern_;
  uint32_t lines_;
  uint32_t patternRowBytes_;
  GRowPuller rows_;
  std::vector<uint8_t> block_;
  uint32_t rowLength_ = 0;
};

}  // namespace

// ---- raster graphics ---------------------------------------------------------------------

uint16_t GPcl5e::DrawRaster(GRasterGraphic& graphic) {
  GState* state = GetSettingsGroup(kRasterGraphicStateGroup);
  auto* clip = dynamic_cast<GClip*>(state != nullptr ? state->FindByClassId(kRasterClipToRectanglesClassId) : nullptr);
  // Else any clip, also one a nested bundle holds: a page laid in a cell
  // has its cell's clip there, and a raster cut only at the sheet's
  // printable area would print in the neighbouring cell.
  if (clip == nullptr) clip = GraphicClip(state);
  auto* rectangles = dynamic_cast<GClipToRectangle*>(clip);
  if (rectangles != nullptr && rectangles->GetRectangles().size() >= 2) {
    for (const GRect& r : rectangles->GetRectangles()) {
      const GClipToSingleRectangle single(r, rectangles->GetFillRule(), rectangles->GetRegion(), 0);
      DrawRasterClipped(graphic, &single);
      if (portError_ != 0) break;
    }
    return TakeStreamError();
  }
  DrawRasterClipped(graphic, clip);
  return TakeStreamError();
}

namespace {

// Whole source pixels may reach a little past the page's left or top edge;
// the printer cannot start a raster there (it moves such a raster far into
// the page), so the raster starts at the first whole pixel within the page.
// A mirrored image shows its source's right end at the left.
void StartWithinPage(const GRasterGraphic& graphic, const GRect& page, GRect& source, GRect& destination) {
  if (!HasArea(source) || !HasArea(destination)) return;
  const GRect s0 = graphic.GetSource();
  const GRect d0 = graphic.GetDestination();
  const int64_t ws = Width(s0), hs = Height(s0), wd = Width(d0), hd = Height(d0);
  if (ws <= 0 || hs <= 0 || wd <= 0 || hd <= 0) return;
  if (destination.left < page.left) {
    const bool mirrored = graphic.GetImage().IsMirrored();
    const int64_t shown = (mirrored ? s0.right - source.right : source.left - s0.left) + 1;
    if (mirrored) --source.right;
    else ++source.left;
    destination.left = static_cast<int16_t>(d0.left + wd * shown / ws);
  }
  if (destination.top < page.top) {
    ++source.top;
    destination.top = static_cast<int16_t>(d0.top + hd * (source.top - s0.top) / hs);
  }
  if (!HasArea(source) || !HasArea(destination)) source = destination = GRect{};
}

}  // namespace

void GPcl5e::DrawRasterClipped(GRasterGraphic& graphic, const GClip* clip) {
  EnterPCL(kPclSourceTransparency | kPclPatternTransparency | kPclLogicalOperation);
  SelectPaint(brushPaintKind_, kRoleBrush, true);
  const PageTransform t = GetPageTransform();
  const GMedia* media = GetCurrentMedia();
  const int32_t ox = media != nullptr ? media->ImageableOrigin().x : 0;
  const int32_t oy = media != nullptr ? media->ImageableOrigin().y : 0;
  const int32_t iw = media != nullptr ? media->ImageableSize().width : 0;
  const int32_t ih = media != nullptr ? media->ImageableSize().height : 0;
  const bool preScaled = graphic.IsPreScaled() != 0;
  // The sheet's printable area in the page's units: a device dot d is page
  // unit (d - t) / s, unless the raster comes scaled already.
  const double sx = preScaled ? 1.0 : t.sx, sy = preScaled ? 1.0 : t.sy;
  GRect page = Ordered(ClampReal16((ox - t.tx) / sx), ClampReal16((oy - t.ty) / sy),
                       ClampReal16((ox + iw - t.tx) / sx), ClampReal16((oy + ih - t.ty) / sy));
  GRect bounds;
  if (clip != nullptr && clip->GetRegion() != GClip::kExterior && clip->GetBounds(bounds)) {
    page = IntersectRectangles(page, bounds);
    if (!HasArea(page)) return;
  }
  const GClipToSingleRectangle crop(page, GClip::kNonZeroWinding, GClip::kInterior, 0);
  GRect source;
  GRect destination;
  graphic.ClipRectangles(&crop, source, destination);
  StartWithinPage(graphic, page, source, destination);
  if (!HasArea(source) || !HasArea(destination)) return;
  if (!preScaled) {
    // Edges go to the nearest dot, as the engine's scaled page puts them.
    auto at = [](double v) { return ClampReal16(std::nearbyint(v)); };
    auto map = [&](const GRect& r) {
      return GRect{at(t.tx + r.left * t.sx), at(t.ty + r.top * t.sy), at(t.tx + r.right * t.sx), at(t.ty + r.bottom * t.sy)};
    };
    destination = map(destination);
  } else {
    destination = GRect{ClampReal16(destination.left + t.tx), ClampReal16(destination.top + t.ty),
                        ClampReal16(destination.right + t.tx), ClampReal16(destination.bottom + t.ty)};
  }
  if (!HasArea(destination)) return;
  // The engine repeats the brush from its page's corner.
  if (DrawWithBrush(graphic.GetImage(), source, destination, GPoint{ClampReal16(t.tx), ClampReal16(t.ty)})) return;
  DrawImage(WithPatternColours(graphic.GetImage()), source, destination, false, 0, preScaled);
}

bool GPcl5e::DrawWithBrush(const GBitmap& image, const GRect& source, const GRect& destination, GPoint origin) {
  // The printer would draw the operation from the tile's 300-dpi colour
  // pattern, its one-dot features averaged away. An operation that reads
  // the page (or leaves white source dots out) must be drawn by the
  // printer, which alone has the page. In grey the printer would read the
  // tile's grey levels through the image's two-entry palette.
  const auto rop = static_cast<uint8_t>(logicalOperation_ & 0xFF);
  if (colourMode_ == kMonochrome || !TestCapability(2) || ropIgnoresSource_ != 0 ||
      brushPaintKind_ != kPaintOpaquePattern || sourceTransparency_ != 0 ||
      !ReadsBrushAndSource(rop) || ReadsPaper(rop) || currentPatternId_ < 1 ||
      currentPatternId_ > GPcl5ePatternCache::kEntries)
    return false;
  const GPcl5ePatternCache::Entry& pattern = patternCache_->At(currentPatternId_ - 1);
  const uint32_t side = pattern.layerSide;
  const uint32_t rowBytes = (side + 7) / 8;
  if (pattern.layers.empty() || side == 0) return false;
  // The layers' inks over white: each dot is set in one layer at most.
  std::vector<uint8_t> rgb(size_t{side} * side * 3, 0xFF);
  for (const GPcl5ePatternCache::Layer& layer : pattern.layers) {
    if (layer.rows.size() != size_t{rowBytes} * side) return false;
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x) {
        if ((layer.rows[size_t{y} * rowBytes + x / 8] & (0x80 >> (x % 8))) == 0) continue;
        uint8_t* out = rgb.data() + (size_t{y} * side + x) * 3;
        out[0] = static_cast<uint8_t>(layer.ink >> 16);
        out[1] = static_cast<uint8_t>(layer.ink >> 8);
        out[2] = static_cast<uint8_t>(layer.ink);
      }
  }
  GBrushTile brush;
  if (!brush.SetTile(std::move(rgb), static_cast<int32_t>(side))) return false;
  brush.SetOrigin(origin.x, origin.y);
  GRopImage composed(image, source, destination, brush, rop);
  const int32_t height = Height(destination);
  const int32_t band = composed.BandRows();
  bool drawn = false;
  for (int32_t top = 0; top < height; top += band) {
    const int32_t rows = std::min(band, height - top);
    const GBitmap part = composed.Band(top, rows);
    if (part.IsEmpty()) break;
    if (!drawn) {
      // Source copy, the selected pattern opaque: a transparent one would
      // still leave the page under its white dots.
      EnterPCL(kPclLogicalOperation | kPclPatternTransparency);
      Emit(patternTransparency_ != 0 ? "#1B*l204O#1B*v1O" : "#1B*l204O");
      drawn = true;
    }
    const auto y = static_cast<int16_t>(destination.top + top);
    DrawImage(part, part.GetBounds(), GRect{destination.left, y, destination.right, static_cast<int16_t>(y + rows)},
              false, 0, false);
    if (portError_ != 0) break;
  }
  if (drawn) {
    EnterPCL(0);
    Emit(patternTransparency_ != 0 ? "#1B*l%fA%A0O#1B*v0O" : "#1B*l%fA%A0O", {logicalOperation_});
  }
  return drawn;
}

GBitmap GPcl5e::WithPatternColours(const GBitmap& given) {
  if (colourMode_ == kMonochrome || ropIgnoresSource_ != 0) return given;
  if (brushPaintKind_ != kPaintOpaquePattern && brushPaintKind_ != kPaintTransparentPattern) return given;
  // Only an operation that reads the pattern (its result differs with it).
  const uint8_t rop = static_cast<uint8_t>(logicalOperation_ & 0xFF);
  if ((rop >> 4) == (rop & 0x0F)) return given;
  if (currentPatternId_ < 1 || currentPatternId_ > GPcl5ePatternCache::kEntries) return given;
  // Indexes without a colour table are the grey levels they print as.
  const GBitmap image = WithGreyLevels(given);
  const GPcl5ePatternCache::Entry& pattern = patternCache_->At(currentPatternId_ - 1);
  const GBitmapImp* body = image.GetBody();
  const GPaletteTable* own = image.GetPalette();
  const uint32_t bits = image.GetBitsPerPixel();
  if (pattern.kind != GPcl5ePatternCache::kBitmap || pattern.colours.empty() || body == nullptr || own == nullptr ||
      image.IsCompressed() || body->GetPlanes() != 1 || (bits != 1 && bits != 4 && bits != 8))
    return image;
  const uint32_t first = static_cast<uint32_t>(pattern.colours.size());
  const uint32_t total = first + (1u << bits);
  if (total > 256) return image;
  const uint32_t depth = total <= 16 ? 4 : 8;
  const uint32_t width = body->GetWidth();
  const uint32_t height = body->GetHeight();
  const uint32_t stride = (width * depth + 7) / 8;
  if (width == 0 || height == 0 || uint64_t{stride} * height > GBitmapImp::kMaxDecodedBytes) return image;
  std::vector<uint8_t> row((width * bits + 7) / 8);
  auto data = std::make_unique<uint8_t[]>(size_t{stride} * height);
  std::memset(data.get(), 0, size_t{stride} * height);
  const bool mirrored = image.IsMirrored();
  for (uint32_t y = 0; y < height; ++y) {
    if (image.GetSpan(row, 0, width, y, 2) == 0) return image;
    uint8_t* out = data.get() + size_t{y} * stride;
    for (uint32_t x = 0; x < width; ++x) {
      // The span comes mirrored from a mirrored image: its columns are put
      // back in stored order, and the new image is mirrored as the old one.
      const uint32_t at = mirrored ? width - 1 - x : x;
      const uint32_t shift = 8 - bits - (at * bits) % 8;
      const uint32_t value = (row[at * bits / 8] >> shift & ((1u << bits) - 1)) + first;
      if (depth == 8) out[x] = static_cast<uint8_t>(value);
      else out[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? value << 4 : value);
    }
  }
  std::vector<GRGBColor> colours;
  colours.reserve(total);
  for (uint32_t c : pattern.colours)
    colours.emplace_back(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0);
  for (uint32_t i = 0; i < (1u << bits); ++i)
    colours.push_back(i < own->Count() ? own->At(i) : GRGBColor(0, 0, 0, 0));
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = data.release();
  d.dataLength = stride * height;
  d.rowAlignment = 1;
  d.bounds = image.GetBounds();
  d.bitsPerPixel = static_cast<uint8_t>(depth);
  d.palette = new GPaletteTable(colours);
  d.mirror = mirrored ? 1 : 0;
  return GBitmap(d);
}

// ---- the image writer ----------------------------------------------------------------------

bool GPcl5e::DrawImage(const GBitmap& given, const GRect& source, const GRect& destination, bool pattern,
                       int32_t patternId, bool preScaled) {
  if (!HasArea(destination) || !HasArea(source) || given.IsEmpty()) return false;
  GBitmap bitmap = given;
  if (given.IsCompressed() && !ExpandSpooled(given, bitmap)) return false;
  bitmap = WithGreyLevels(bitmap);

  const bool monochrome = colourMode_ == kMonochrome;
  const uint32_t depth = bitmap.GetBitsPerPixel();
  const int32_t format = colourMode_ == kGreyMode ? 0 : colourMode_ == kColourMode ? 3 : preScaled ? 4 : 1;
  const bool scaling = monochrome && !(preScaled && (depth == 1 || depth == 4));
  const bool clipFlag = monochrome || pattern;

  std::unique_ptr<GRowCompressor> compressor;
  int32_t mode = kModePackBits;
  const uint64_t sourceRowBytes = (uint64_t(Width(source)) * depth + 7) / 8;
  const GDevice* job = GetJob();
  if (pattern) {
    compressor = std::make_unique<GNullCompressor>(1, 0);
    mode = kModeNone;
  } else if (monochrome) {
    compressor = std::make_unique<GPackBitsCompressor>(1, 0);
  } else if (sourceRowBytes > kAdaptiveWidthLimit || (job != nullptr && job->RasterizeGraphics(0) != 0)) {
    if (depth == 1) {
      compressor = std::make_unique<GPackBitsCompressor>(1, 0);
    } else {
      compressor = std::make_unique<GDeltaRowCompressor>(1, 0, 0);
      mode = kModeDeltaRow;
    }
  } else {
    compressor = std::make_unique<GAdaptiveCompressor>(1, 0);
    mode = kModeAdaptive;
  }

  GRect placed = destination;
  GDitherMatrix ordered;
  GDitherMatrix* matrix = ditherMatrix_.get();
  if (matrix == nullptr && scaling) {
    ordered = OrderedMatrix(static_cast<int16_t>(xResolution_));
    matrix = &ordered;
  }
  GRasterPipeline pipeline(source, &placed, nullptr, bitmap, format,
                           scaling ? GRasterPipeline::kAlwaysHalftone : GRasterPipeline::kScaleWhenSmaller,
                           matrix, std::move(compressor), clipFlag ? 1 : 0,
                           job != nullptr ? job->GetGrayConverter() : nullptr,
                           job != nullptr ? &job->GetGrayState() : nullptr);
  if (auto* adaptive = dynamic_cast<GAdaptiveCompressor*>(pipeline.GetSource())) adaptive->ResetSeedRow();
  const uint32_t b = pipeline.BitsPerPixel();
  const GRect rows = pipeline.Bounds();
  if (!HasArea(rows) || b == 0) return false;
  const int32_t width = Width(rows);
  const int32_t height = Height(rows);
  if (!monochrome) SetupImagePalette(pipeline.Palette(), b, pattern);

  const uint32_t patternRowBytes = static_cast<uint32_t>((uint64_t{b} * width + 7) / 8);
  if (pattern) {
    EnterPCL(0);
    if (monochrome || inkedTile_) {
      Emit("#1b*c%fA%A0G#1b*c%fB7+8/iC*12+%A0W#14#00#01#00%fC%I2%fB%I2%fD%I2%fD%I2",
           {patternId, width, height, xResolution_});
    } else {
      Emit("#1b*c%fA%A0G#1b*c%fBE*7+8/iC*8+%A0W#01#00%fE%H1#00%fC%I2%fB%I2",
           {patternId, width, height, 0, static_cast<int32_t>(b)});
    }
  } else {
    MoveCursor(destination.left - PageToDeviceMapping().ox, destination.top, true, true);
    if (rasterPresentation_ != 0) {
      Emit("#1B*r0F");
      rasterPresentation_ = 0;
    }
    if (monochrome) {
      Emit("#1B*r%fB%A0s1A", {0, width});
    } else if (clipFlag) {
      Emit("#1B*r%fB%A0s%fC%A0t1A", {0, width, height});
    } else {
      Emit("#1B*t%f720D*A/%F1h%f720E*A/%F1V#1B*r%fB%A0s%fC%A0t3A",
           {xResolution_, width, height, Width(destination), Height(destination)});
    }
    Emit(mode == kModeAdaptive ? "#1B*b5M" : mode == kModeDeltaRow ? "#1B*b3M" : "#1B*b2M");
  }
  RasterBlocks(*this, pipeline, mode, pattern, static_cast<uint32_t>(height), patternRowBytes).Run();
  if (!pattern) {
    Emit("#1B*rC");
    xUnknown_ = yUnknown_ = 1;
  }
  return true;
}

// ---- palettes ------------------------------------------------------------------------------

bool GPcl5e::SetupImagePalette(const GPaletteTable* palette, uint32_t bits, bool pattern) {
  std::unique_ptr<GPaletteTable> grey;
  if (palette == nullptr && bits == 8) {
    std::vector<GRGBColor> ramp;
    ramp.reserve(256);
    for (int i = 0; i < 256; ++i) ramp.emplace_back(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0);
    grey = std::make_unique<GPaletteTable>(ramp);
    palette = grey.get();
  }
  if (colourMode_ == kMonochrome) return false;
  if (palette != nullptr && (bits == 1 || bits == 4 || bits == 8)) {
    EnterPCL(0);
    const uint8_t index = bits == 1 ? 0 : bits == 4 ? 1 : 2;
    WritePalette(bits, static_cast<uint8_t>((pattern ? 7 : 4) + index), *palette);
    return true;
  }
  EnterPCL(0);
  SelectPalette(pattern ? 2 : 3);
  return false;
}

void GPcl5e::WritePalette(uint32_t bits, uint8_t number, const GPaletteTable& palette) {
  if (number != paletteSelected_) SelectPalette(number);
  const uint32_t count = 1u << bits;
  std::vector<uint32_t> entries(count, 0);
  for (uint32_t i = 0; i < count && i < palette.Count(); ++i) {
    const GRGBColor& c = palette.At(i);
    entries[i] = uint32_t{c.GetRed()} << 16 | uint32_t{c.GetGreen()} << 8 | c.GetBlue();
  }
  if (number == paletteWritten_ && entries == paletteEntries_) return;
  paletteEntries_ = entries;
  paletteWritten_ = number;
  EnterPCL(0);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t r = static_cast<int32_t>(entries[i] >> 16 & 0xFF);
    int32_t g = static_cast<int32_t>(entries[i] >> 8 & 0xFF);
    int32_t b = static_cast<int32_t>(entries[i] & 0xFF);
    if (colourMode_ == kGreyMode)
      r = g = b = GreyOf(GRGBColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0));
    Emit("#1B*v%fA%A0a%fB%A0b%fC%A0c%fD%A0I", {r, g, b, static_cast<int32_t>(i)});
  }
}

// ---- user patterns -------------------------------------------------------------------------

int32_t GPcl5e::DownloadBitmapPattern(GPaint& paint, int32_t id, uint8_t* palette) {
  auto* source = dynamic_cast<GPatternSource*>(&paint);
  if (source == nullptr) return 0;
  GBitmap bitmap = source->GetBitmap();
  if (bitmap.IsEmpty()) return 0;
  // A spooled page keeps its tiles packed: their colours are read, and the
  // tile turned, from the expanded pixels.
  if (GBitmap expanded; bitmap.IsCompressed() && ExpandSpooled(bitmap, expanded)) bitmap = expanded;
  const GRect bounds = bitmap.GetBounds();
  if (!HasArea(bounds)) return 0;
  int32_t s = 1;
  if (source->GetHatchFlag() != 0 || (patternScaling_ != 0 && source->GetSolidFlag() == 0))
    s = std::max<int32_t>(yResolution_ / (colourMode_ == kMonochrome ? 150 : 300), 1);
  const int32_t side = std::min<int32_t>(std::min(Width(bounds) * s, Height(bounds) * s), 32767);
  if (side <= 0) return 0;
  lastPatternInked_ = false;
  lastPatternColours_ = 0;
  lastRasterFill_.clear();
  lastRasterFillWidth_ = 0;
  lastLayers_.clear();
  lastLayerSide_ = 0;
  lastTile_ = GPcl5ePatternCache::Layer{};
  lastTileShift_ = {};
  lastHalftonedTile_.clear();
  // A tile of white and one ink goes dot for dot, at the device's
  // resolution, drawn in the foreground colour. A scaled one covers what
  // it would at the colour patterns' 300 dpi.
  // Layers of a tile the page transform lays otherwise than drawn keep
  // its pitch better than a GL/2 raster fill, which is kept small.
  bool scaledLayers = false;
  if (colourMode_ != kMonochrome) {
    const int32_t pixels = s == 1 ? side : std::min<int32_t>(side * std::max<int32_t>(yResolution_ / 300, 1), 32767);
    // A tile of more inks keeps its 1-bit layers, for fills that draw it
    // once an ink. Both go as the page transform lays them on the device.
    const GPcl5ePatternCache::Fit fit = TileFit(pixels, kMostTileDots);
    GPcl5ePatternCache::Fit layered = fit;
    bool layers = TileLayers(*patternCache_, bitmap, layered,
                             layered.AsDrawn() ? kMostLayerBytes : kMostScaledLayerBytes, lastLayers_);
    if (!layers && !layered.AsDrawn()) {
      layered = TileFit(pixels, kMostLayerDots);
      layers = TileLayers(*patternCache_, bitmap, layered, kMostLayerBytes, lastLayers_);
    }
    if (layers) lastLayerSide_ = static_cast<uint16_t>(layered.dots);
    scaledLayers = layers && !layered.AsDrawn();
    const int32_t dots = fit.dots;
    if (InkedTile(*patternCache_, bitmap, fit, lastTile_)) {
      // Turned for GL/2, where pens and fills take it; PCL takes a copy
      // turned for its own start.
      lastLayerSide_ = static_cast<uint16_t>(dots);
      lastTileShift_ = GPcl5ePatternCache::Wrapped(TileShift(true), dots);
      const GBitmap inked =
          InkedBitmap(GPcl5ePatternCache::Turned(lastTile_.rows, dots, lastTileShift_), dots, lastTile_.ink);
      inkedTile_ = true;
      const auto v = static_cast<int16_t>(dots);
      const bool drawn = DrawImage(inked, inked.GetBounds(), GRect{0, 0, v, v}, true, id, false);
      inkedTile_ = false;
      if (!drawn) return 0;
      lastPatternInked_ = true;
      if (palette != nullptr) *palette = paletteSelected_;
      return 1;
    }
  }
  // A monochrome tile goes halftoned, dot for dot, as the page transform
  // lays it on the device and turned for where GL/2 starts it (PCL takes a
  // copy turned for its own start), so that its dots print where the
  // engine's do. As drawn and not turned, it goes as it is.
  const GPcl5ePatternCache::Fit halftoned = TileFit(side, kMostHalftonedDots);
  if (colourMode_ == kMonochrome && DeviceTile(*patternCache_, bitmap, halftoned, true, lastHalftonedTile_)) {
    lastLayerSide_ = static_cast<uint16_t>(halftoned.dots);
    lastTileShift_ = GPcl5ePatternCache::Wrapped(TileShift(true), halftoned.dots);
    if (lastTileShift_ != GPcl5ePatternCache::Shift{} || !halftoned.AsDrawn()) {
      if (!DownloadHalftonedTile(lastHalftonedTile_, halftoned.dots, lastTileShift_, id)) {
        lastHalftonedTile_.clear();
        return 0;
      }
      if (palette != nullptr) *palette = paletteSelected_;
      return 1;
    }
  }
  // The colour pattern format carries no resolution: a PCL 5 printer draws
  // its pixels at 300 dpi. An unscaled tile goes at that resolution so that
  // it covers as many device dots as it has pixels, as the other languages
  // draw it (a scaled one already counts on the printer's 300 dpi); its
  // pixels are the means of the tile's, which keeps its tone and its
  // finest lines.
  // A tile of several colours also goes to GL/2 as a raster fill, which
  // prints it dot for dot: the averaged tile's palette starts with the
  // tile's colours, which the fill's pixels index.
  int32_t sent = side;
  GRect from = bounds;
  std::vector<uint8_t> fill;
  uint32_t fillWidth = 0;
  if (colourMode_ != kMonochrome && s == 1 && yResolution_ > 300) {
    sent = std::max<int32_t>((side * 300 + yResolution_ / 2) / yResolution_, 1);
    if (sent < side) {
      const GBitmap averaged = AveragedTile(bitmap, sent);
      // The raster fill's dots as the page transform lays the tile on the
      // device.
      GBitmap dotted = bitmap;
      const GPcl5ePatternCache::Fit fit = TileFit(side, static_cast<int32_t>(kRasterFillSide));
      std::vector<uint8_t> dots;
      bool fills = colourMode_ == kColourMode && !scaledLayers;
      if (fills && !fit.AsDrawn()) {
        fills = DeviceTile(*patternCache_, bitmap, fit, false, dots);
        if (fills) {
          const auto n = static_cast<uint32_t>(fit.dots);
          dotted = CopiedBitmap(dots, n * 3, n, n, 24, nullptr);
        }
      }
      GBitmap tile;
      if (fills && RasterFillTile(dotted, averaged, tile, fill, fillWidth)) {
        bitmap = tile;
      } else {
        fill.clear();
        bitmap = averaged;
      }
      if (bitmap.GetBitsPerPixel() == 24 || !fill.empty()) from = bitmap.GetBounds();
    }
  }
  if (colourMode_ == kColourMode && bitmap.GetBitsPerPixel() > 7 && fill.empty()) {
    bitmap = bitmap.ReduceToPalette();
    if (bitmap.GetBitsPerPixel() > 8) bitmap = OnUniformPalette(bitmap);
  }
  bitmap = WithPatternDepth(bitmap);
  lastPatternColours_ = bitmap.GetPalette() != nullptr ? bitmap.GetPalette()->Count() : 0;
  const auto v = static_cast<int16_t>(sent);
  if (!DrawImage(bitmap, from, GRect{0, 0, v, v}, true, id, false)) return 0;
  if (palette != nullptr) *palette = paletteSelected_;
  // The fill stands only where the printer's palette holds the tile's
  // colours at the fill's indexes.
  const GPaletteTable* table = bitmap.GetPalette();
  bool held = !fill.empty() && table != nullptr && paletteEntries_.size() >= table->Count();
  for (uint32_t i = 0; held && i < table->Count(); ++i) {
    const GRGBColor& c = table->At(i);
    held = paletteEntries_[i] == (uint32_t{c.GetRed()} << 16 | uint32_t{c.GetGreen()} << 8 | c.GetBlue());
  }
  if (held) {
    lastRasterFill_ = std::move(fill);
    lastRasterFillWidth_ = static_cast<uint16_t>(fillWidth);
  }
  return 1;
}

bool GPcl5e::DownloadHalftonedTile(const std::vector<uint8_t>& colours, int32_t side, GPcl5ePatternCache::Shift shift,
                                   int32_t id) {
  const auto n = static_cast<uint32_t>(side);
  if (side <= 0 || side > 32767 || colours.size() != size_t{n} * n * 3) return false;
  const GBitmap tile = CopiedBitmap(GPcl5ePatternCache::TurnedPixels(colours, n, n, 3, shift), n * 3, n, n, 24, nullptr);
  const auto v = static_cast<int16_t>(side);
  return DrawImage(tile, tile.GetBounds(), GRect{0, 0, v, v}, true, id, false);
}
