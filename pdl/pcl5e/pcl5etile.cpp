#include "pdl/pcl5e/pcl5etile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/palette.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pipeline/bitmapimp.h"
#include "pipeline/patternpaint.h"

namespace {

using ColourTile = GPcl5ePatternCache::ColourTile;
using Fit = GPcl5ePatternCache::Fit;
using Layer = GPcl5ePatternCache::Layer;

// A PCL 5 printer draws the pixels of a colour pattern, which states no
// resolution, at 300 dpi; monochrome patterns go halftoned at 150.
constexpr int32_t kColourPatternDpi = 300;
constexpr int32_t kMonochromePatternDpi = 150;
// A download states its dimensions in 15 bits.
constexpr int32_t kMostPatternSide = 32767;
constexpr uint64_t kMostDownloadBytes = 32767;
// The bytes a resolution-specified pattern's header takes before its rows.
constexpr uint64_t kDotPatternHeaderBytes = 12;
// The tiles of more pixels than this are sent as they are, never read
// pixel by pixel (4 million: a tile of 2048 x 2048).
constexpr uint64_t kMaxQuantizedPixels = 1u << 22;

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
// GL/2 raster fills of larger tiles would be sent again at every
// selection; larger tiles keep the averaged pattern only.
constexpr uint32_t kRasterFillSide = 64;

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

// Whether a 1-bit tile of `side` dots fits one download, whose length is
// stated in 15 bits.
bool FitsOneDownload(int32_t side) {
  const uint64_t bytes = (uint64_t{static_cast<uint32_t>(side)} + 7) / 8 * static_cast<uint32_t>(side) +
                         kDotPatternHeaderBytes;
  return side > 0 && bytes <= kMostDownloadBytes;
}

// A tile's colours as the device tile of `fit` (blue first, `fit.dots` a
// side), from the bitmap's colours (`grey`: indexes without a colour table
// read as grey levels); false when they cannot be read or a 1-bit download
// of that side would not fit one download.
bool DeviceTile(GPcl5ePatternCache& cache, const GBitmap& bitmap, const Fit& fit, bool grey,
                std::vector<uint8_t>& out) {
  std::vector<uint8_t> colours;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!FitsOneDownload(fit.dots) ||
      !TileColours(grey ? GPcl5e::WithGreyLevels(bitmap) : bitmap, colours, width, height))
    return false;
  out = cache.DeviceDots(colours, width, height, fit);
  return out.size() == size_t{static_cast<uint32_t>(fit.dots)} * static_cast<uint32_t>(fit.dots) * 3;
}

// A tile of white and one other colour (the ink) as a 1-bit device tile
// (see DeviceTile), set where the ink is: the printer draws such a tile dot
// for dot in its foreground colour, so lines of one pixel stay one dot
// wide. Nothing for any other tile.
std::optional<Layer> InkedDots(GPcl5ePatternCache& cache, const GBitmap& bitmap, const Fit& fit) {
  std::vector<uint8_t> colours;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!FitsOneDownload(fit.dots) || !TileColours(bitmap, colours, width, height)) return std::nullopt;
  static constexpr uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};
  const uint8_t* ink = kWhite;
  for (size_t i = 0; i < colours.size(); i += 3) {
    const uint8_t* c = colours.data() + i;
    if (std::memcmp(c, kWhite, 3) == 0 || std::memcmp(c, ink, 3) == 0) continue;
    if (ink != kWhite) return std::nullopt;  // a third colour
    ink = c;
  }
  const auto n = static_cast<uint32_t>(fit.dots);
  const uint32_t rowBytes = (n + 7) / 8;
  Layer tile;
  tile.ink = uint32_t{ink[2]} << 16 | uint32_t{ink[1]} << 8 | ink[0];
  tile.rows.assign(size_t{rowBytes} * n, 0);
  const std::vector<uint8_t> dots = cache.DeviceDots(colours, width, height, fit);
  if (dots.size() != size_t{n} * n * 3) return std::nullopt;
  for (uint32_t v = 0; v < n; ++v)
    for (uint32_t u = 0; u < n; ++u)
      if (std::memcmp(dots.data() + (size_t{v} * n + u) * 3, kWhite, 3) != 0)
        tile.rows[size_t{v} * rowBytes + u / 8] |= static_cast<uint8_t>(0x80 >> (u % 8));
  return tile;
}

// An inked tile's rows as a bitmap over the palette {white, ink}.
GBitmap InkedBitmap(const std::vector<uint8_t>& rows, int32_t side, uint32_t ink) {
  const auto n = static_cast<uint32_t>(side);
  const uint32_t rowBytes = (n + 7) / 8;
  const GRGBColor colour(static_cast<uint8_t>(ink >> 16), static_cast<uint8_t>(ink >> 8), static_cast<uint8_t>(ink), 0);
  return CopiedBitmap(rows, rowBytes, n, n, 1,
                      new GPaletteTable(std::vector<GRGBColor>{GRGBColor(0xFF, 0xFF, 0xFF, 0), colour}));
}

// A tile of several inks (colours other than white) as 1-bit device tiles
// (see DeviceTile), one an ink, in the order the inks first appear; empty
// for a tile of fewer or more inks or too large to download.
std::vector<Layer> TileLayers(GPcl5ePatternCache& cache, const GBitmap& bitmap, const Fit& fit, size_t mostBytes) {
  std::vector<Layer> layers;
  std::vector<uint8_t> dots;
  if (!DeviceTile(cache, bitmap, fit, false, dots)) return {};
  const auto n = static_cast<uint32_t>(fit.dots);
  const uint32_t rowBytes = (n + 7) / 8;
  for (uint32_t v = 0; v < n; ++v)
    for (uint32_t u = 0; u < n; ++u) {
      const uint8_t* c = dots.data() + (size_t{v} * n + u) * 3;
      const uint32_t rgb = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
      if (rgb == 0xFFFFFF) continue;
      auto at = std::find_if(layers.begin(), layers.end(), [rgb](const Layer& l) { return l.ink == rgb; });
      if (at == layers.end()) {
        if (layers.size() == kMostLayers || (layers.size() + 1) * rowBytes * n > mostBytes) return {};
        layers.push_back(Layer{rgb, std::vector<uint8_t>(size_t{rowBytes} * n, 0), {}});
        at = layers.end() - 1;
      }
      at->rows[size_t{v} * rowBytes + u / 8] |= static_cast<uint8_t>(0x80 >> (u % 8));
    }
  if (layers.size() < 2) return {};
  return layers;
}

// A pattern tile the printer draws coarser than the device (a colour
// pattern's pixels are 300 dpi dots): each of the `side` x `side` pixels
// sent is the mean colour of the tile's pixels it covers, so the pattern
// keeps its tone and a one-pixel line stays visible (as a lighter, wider
// one) where sampling would drop it. A 24-bit tile of blue-first pixels;
// the bitmap unchanged when its colours cannot be read.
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
  return OwnedBitmap(data, n * 3, n, n, 24, nullptr);
}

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

// Whether the printer's palette holds the colours of `table` at their
// indexes: a raster fill's pixels index them.
bool PaletteHolds(const std::vector<uint32_t>& entries, const GPaletteTable* table) {
  if (table == nullptr || entries.size() < table->Count()) return false;
  for (uint32_t i = 0; i < table->Count(); ++i) {
    const GRGBColor& c = table->At(i);
    if (entries[i] != (uint32_t{c.GetRed()} << 16 | uint32_t{c.GetGreen()} << 8 | c.GetBlue())) return false;
  }
  return true;
}

}  // namespace

// ---- the paint's tile ----------------------------------------------------------------------

std::optional<GPcl5ePatternCache::Entry> GPcl5eTileWriter::Download(GPaint& paint, int32_t id) {
  auto* pattern = dynamic_cast<GPatternSource*>(&paint);
  if (pattern == nullptr) return std::nullopt;
  Source tile{pattern->GetBitmap(), GRect{}};
  if (tile.bitmap.IsEmpty()) return std::nullopt;
  // A spooled page keeps its tiles packed: their colours are read, and the
  // tile turned, from the expanded pixels.
  if (GBitmap expanded; tile.bitmap.IsCompressed() && ExpandSpooled(tile.bitmap, expanded)) tile.bitmap = expanded;
  tile.bounds = tile.bitmap.GetBounds();
  const int32_t width = int32_t{tile.bounds.right} - tile.bounds.left;
  const int32_t height = int32_t{tile.bounds.bottom} - tile.bounds.top;
  if (width <= 0 || height <= 0) return std::nullopt;
  const bool monochrome = pcl_.GetColourMode() == GPcl5e::kMonochrome;
  if (pattern->GetHatchFlag() != 0 || (pcl_.GetPatternScaling() != 0 && pattern->GetSolidFlag() == 0))
    tile.scale = std::max<int32_t>(pcl_.GetYResolution() / (monochrome ? kMonochromePatternDpi : kColourPatternDpi), 1);
  tile.side = std::min<int32_t>(std::min(width * tile.scale, height * tile.scale), kMostPatternSide);
  if (tile.side <= 0) return std::nullopt;
  return monochrome ? DownloadMonochrome(tile, id) : DownloadColour(tile, id);
}

// ---- colour modes ----------------------------------------------------------------------------

std::optional<GPcl5ePatternCache::Entry> GPcl5eTileWriter::DownloadColour(const Source& tile, int32_t id) {
  // The tile at the device's resolution: a scaled one covers what it would
  // at the colour patterns' 300 dpi.
  const int32_t pixels =
      tile.scale == 1
          ? tile.side
          : std::min<int32_t>(tile.side * std::max<int32_t>(pcl_.GetYResolution() / kColourPatternDpi, 1),
                              kMostPatternSide);
  bool scaledLayers = false;
  ColourTile colour = LayersOf(tile, pixels, scaledLayers);
  const Fit fit = pcl_.TileFit(pixels, kMostTileDots);
  if (std::optional<Layer> dots = InkedDots(pcl_.PatternCache(), tile.bitmap, fit))
    return DownloadInked(std::move(*dots), fit.dots, id);
  if (!SendColourPattern(tile, scaledLayers, id, colour)) return std::nullopt;
  Entry entry = Sent({});
  entry.tile = std::move(colour);
  return entry;
}

GPcl5ePatternCache::ColourTile GPcl5eTileWriter::LayersOf(const Source& tile, int32_t pixels, bool& scaled) {
  // A tile of more inks keeps its 1-bit layers, for fills that draw it
  // once an ink, as the page transform lays them on the device. Layers of
  // a tile it lays otherwise than drawn keep its pitch better than a GL/2
  // raster fill, which is kept small.
  GPcl5ePatternCache& cache = pcl_.PatternCache();
  ColourTile colour;
  Fit fit = pcl_.TileFit(pixels, kMostTileDots);
  colour.layers = TileLayers(cache, tile.bitmap, fit, fit.AsDrawn() ? kMostLayerBytes : kMostScaledLayerBytes);
  if (colour.layers.empty() && !fit.AsDrawn()) {
    fit = pcl_.TileFit(pixels, kMostLayerDots);
    colour.layers = TileLayers(cache, tile.bitmap, fit, kMostLayerBytes);
  }
  if (!colour.layers.empty()) colour.layerSide = static_cast<uint16_t>(fit.dots);
  scaled = !colour.layers.empty() && !fit.AsDrawn();
  return colour;
}

std::optional<GPcl5ePatternCache::Entry> GPcl5eTileWriter::DownloadInked(Layer dots, int32_t side, int32_t id) {
  // A tile of white and one ink goes dot for dot, at the device's
  // resolution, drawn in the foreground colour: turned for GL/2, where
  // pens and fills take it; PCL takes a copy turned for its own start.
  const Shift shift = GPcl5ePatternCache::Wrapped(pcl_.TileShift(true), side);
  const GBitmap inked = InkedBitmap(GPcl5ePatternCache::Turned(dots.rows, side, shift), side, dots.ink);
  if (!SendPattern(inked, inked.GetBounds(), side, id, true)) return std::nullopt;
  Entry entry = Sent(shift);
  // The ink as the palette took it.
  const std::vector<uint32_t>& palette = pcl_.LastPaletteEntries();
  const uint32_t ink = palette.size() >= 2 ? palette[1] : 0;
  dots.ids = {0, id};
  entry.tile = GPcl5ePatternCache::InkedTile{std::move(dots), side, ink};
  return entry;
}

GPcl5eTileWriter::ColourPattern GPcl5eTileWriter::AtPatternResolution(const Source& tile, bool scaledLayers) {
  // The colour pattern format carries no resolution: a PCL 5 printer draws
  // its pixels at 300 dpi. An unscaled tile goes at that resolution so that
  // it covers as many device dots as it has pixels, as the other languages
  // draw it (a scaled one already counts on the printer's 300 dpi); its
  // pixels are the means of the tile's, which keeps its tone and its
  // finest lines.
  // A tile of several colours also goes to GL/2 as a raster fill, which
  // prints it dot for dot: the averaged tile's palette starts with the
  // tile's colours, which the fill's pixels index.
  const int32_t mode = pcl_.GetColourMode();
  const int32_t resolution = pcl_.GetYResolution();
  ColourPattern pattern;
  pattern.bitmap = tile.bitmap;
  pattern.from = tile.bounds;
  pattern.sent = tile.side;
  if (mode == GPcl5e::kMonochrome || tile.scale != 1 || resolution <= kColourPatternDpi) return pattern;
  pattern.sent = std::max<int32_t>((tile.side * kColourPatternDpi + resolution / 2) / resolution, 1);
  if (pattern.sent >= tile.side) return pattern;
  const GBitmap averaged = AveragedTile(tile.bitmap, pattern.sent);
  // The raster fill's dots as the page transform lays the tile on the
  // device.
  GBitmap dotted = tile.bitmap;
  const Fit fit = pcl_.TileFit(tile.side, static_cast<int32_t>(kRasterFillSide));
  std::vector<uint8_t> dots;
  bool fills = mode == GPcl5e::kColourMode && !scaledLayers;
  if (fills && !fit.AsDrawn()) {
    fills = DeviceTile(pcl_.PatternCache(), tile.bitmap, fit, false, dots);
    if (fills) {
      const auto n = static_cast<uint32_t>(fit.dots);
      dotted = CopiedBitmap(dots, n * 3, n, n, 24, nullptr);
    }
  }
  GBitmap indexed;
  if (fills && RasterFillTile(dotted, averaged, indexed, pattern.fill, pattern.fillWidth)) {
    pattern.bitmap = indexed;
  } else {
    pattern.fill.clear();
    pattern.bitmap = averaged;
  }
  if (pattern.bitmap.GetBitsPerPixel() == 24 || !pattern.fill.empty()) pattern.from = pattern.bitmap.GetBounds();
  return pattern;
}

bool GPcl5eTileWriter::SendColourPattern(const Source& tile, bool scaledLayers, int32_t id, ColourTile& colour) {
  ColourPattern pattern = AtPatternResolution(tile, scaledLayers);
  GBitmap& bitmap = pattern.bitmap;
  if (pcl_.GetColourMode() == GPcl5e::kColourMode && bitmap.GetBitsPerPixel() > 7 && pattern.fill.empty()) {
    bitmap = bitmap.ReduceToPalette();
    if (bitmap.GetBitsPerPixel() > 8) bitmap = OnUniformPalette(bitmap);
  }
  bitmap = WithPatternDepth(bitmap);
  if (!SendPattern(bitmap, pattern.from, pattern.sent, id, false)) return false;
  const uint8_t palette = pcl_.GetSelectedPalette();
  if (palette < GPcl5ePatternCache::kInkPalette || palette > GPcl5ePatternCache::kInkPalette + 2) return true;
  // The colours the tile's pixels index: a pattern merged with an image's
  // colours leaves the rest of the palette to them.
  colour.colours = pcl_.LastPaletteEntries();
  const uint32_t used = bitmap.GetPalette() != nullptr ? bitmap.GetPalette()->Count() : 0;
  if (used >= 1 && used < colour.colours.size()) colour.colours.resize(used);
  // The fill stands only where the printer's palette holds the tile's
  // colours at the fill's indexes.
  if (!pattern.fill.empty() && !colour.colours.empty() &&
      PaletteHolds(pcl_.LastPaletteEntries(), bitmap.GetPalette())) {
    colour.fill = std::move(pattern.fill);
    colour.fillWidth = static_cast<uint16_t>(pattern.fillWidth);
  }
  return true;
}

// ---- monochrome ------------------------------------------------------------------------------

std::optional<GPcl5ePatternCache::Entry> GPcl5eTileWriter::DownloadMonochrome(const Source& tile, int32_t id) {
  // A monochrome tile goes halftoned, dot for dot, as the page transform
  // lays it on the device and turned for where GL/2 starts it (PCL takes a
  // copy turned for its own start), so that its dots print where the
  // engine's do. As drawn and not turned, it goes as it is.
  const Fit fit = pcl_.TileFit(tile.side, kMostHalftonedDots);
  GPcl5ePatternCache::HalftonedTile halftoned;
  if (!DeviceTile(pcl_.PatternCache(), tile.bitmap, fit, true, halftoned.colours)) {
    ColourTile colour;
    if (!SendColourPattern(tile, false, id, colour)) return std::nullopt;
    Entry entry = Sent({});
    entry.tile = std::move(colour);
    return entry;
  }
  halftoned.side = fit.dots;
  halftoned.ids = {0, id};
  const Shift shift = GPcl5ePatternCache::Wrapped(pcl_.TileShift(true), fit.dots);
  if (shift != Shift{} || !fit.AsDrawn()) {
    if (!SendHalftoned(halftoned.colours, fit.dots, shift, id)) return std::nullopt;
  } else {
    ColourTile unused;
    if (!SendColourPattern(tile, false, id, unused)) return std::nullopt;
  }
  Entry entry = Sent(shift);
  entry.tile = std::move(halftoned);
  return entry;
}

// ---- downloads -------------------------------------------------------------------------------

void GPcl5e::WriteDotPatternHeader(int32_t id, int32_t width, int32_t height, int32_t xDpi, int32_t yDpi) {
  // Format 20, 1 bit a pixel: the byte count is the padded rows and the
  // 12-byte header.
  Emit("#1b*c%fA%A0G#1b*c%fB7+8/iC*12+%A0W#14#00#01#00%fC%I2%fB%I2%fD%I2%fE%I2", {id, width, height, xDpi, yDpi});
}

bool GPcl5eTileWriter::SendHalftoned(const std::vector<uint8_t>& colours, int32_t side, Shift shift, int32_t id) {
  const auto n = static_cast<uint32_t>(side);
  if (side <= 0 || side > kMostPatternSide || colours.size() != size_t{n} * n * 3) return false;
  const GBitmap tile =
      CopiedBitmap(GPcl5ePatternCache::TurnedPixels(colours, n, n, 3, shift), n * 3, n, n, 24, nullptr);
  return SendPattern(tile, tile.GetBounds(), side, id, false);
}

void GPcl5eTileWriter::SendDots(const std::vector<uint8_t>& rows, int32_t side, Shift shift, int32_t id) {
  pcl_.EnterPCL(0);
  pcl_.WriteDotPatternHeader(id, side, side, pcl_.GetXResolution(), pcl_.GetYResolution());
  const std::vector<uint8_t> turned = GPcl5ePatternCache::Turned(rows, side, shift);
  pcl_.WriteBytes(turned.data(), static_cast<uint32_t>(turned.size()));
}

bool GPcl5eTileWriter::SendPattern(const GBitmap& bitmap, const GRect& from, int32_t sent, int32_t id,
                                   bool deviceDots) {
  const auto v = static_cast<int16_t>(sent);
  return pcl_.DrawImage(bitmap, from, GRect{0, 0, v, v}, true, id, false, deviceDots);
}

GPcl5ePatternCache::Entry GPcl5eTileWriter::Sent(Shift shift) const {
  Entry entry;
  entry.palette = pcl_.GetSelectedPalette();
  entry.shift = shift;
  return entry;
}
