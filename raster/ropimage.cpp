/*
 * Combines a brush with an image byte by byte under a ternary raster operation and returns the
 * result as 24-bit bands. The operation is worked out once, in GRopImage's constructor, into a
 * table indexed by brush byte and source byte. Band then maps each destination pixel to its
 * nearest source pixel, takes the brush colour at the same device position from GBrushTile::At and
 * looks up the three bytes. The brush is held by reference, so it must outlive the image and be
 * set before Band runs. SourceRow keeps the last row read, which suits bands asked from top to
 * bottom.
 */
#include "raster/ropimage.h"

#include <algorithm>
#include <memory>
#include <span>

#include "core/palette.h"
#include "pipeline/bitmapimp.h"

namespace {

// A tile larger than this is not read: its colours would cost more memory
// than a band.
constexpr uint64_t kMaxTilePixels = 1u << 20;
// GetSpan kinds: the image's own bytes (indexes), and 24-bit red first.
constexpr int32_t kIndexSpan = 2;
constexpr int32_t kRedFirstSpan = GBitmapImp::kSpanSwap;

int32_t Width(const GRect& r) { return int32_t{r.right} - r.left; }
int32_t Height(const GRect& r) { return int32_t{r.bottom} - r.top; }

// The bitmap with its pixels readable: LZW-held pixels expanded.
GBitmap Readable(const GBitmap& bitmap) {
  if (!bitmap.IsCompressed()) return bitmap;
  GBitmap expanded;
  // A failed expansion gives an empty handle, which SetPattern and Band turn into their own
  // failure.
  return ExpandSpooled(bitmap, expanded) ? expanded : GBitmap();
}

// The % operator keeps the sign of the dividend, so pixels left of or above the origin need the
// correction: -3 with period 8 gives -3, then 5.
int64_t Wrap(int64_t value, int32_t period) {
  const int64_t m = value % period;
  return m < 0 ? m + period : m;
}

}  // namespace

bool ReadsBrushAndSource(uint8_t rop3) {
  // The high nibble holds the results for brush bit 1, the low nibble those for 0. Equal nibbles,
  // as in 0xCC, mean the brush has no effect.
  const bool brush = (rop3 >> 4) != (rop3 & 0x0F);
  return brush && ReadsSource(rop3);
}

// Code bits two apart differ only in the source bit. For 0xF0 both sides are 0x30, so the source
// is not read.
bool ReadsSource(uint8_t rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }

// Neighbouring code bits differ only in the paper bit. For 0x5A the sides are 0x05 and 0x50, so
// the paper is read.
bool ReadsPaper(uint8_t rop3) { return ((rop3 >> 1) & 0x55) != (rop3 & 0x55); }

uint8_t RopOverWhitePaper(uint8_t rop3, uint8_t brush, uint8_t source) {
  // Bit i of the code is the result for brush bit (i & 4), source bit
  // (i & 2) and paper bit (i & 1); the paper's bits are all set.
  uint32_t out = 0;
  // Each set code bit adds the bit positions where brush and source have that combination. With
  // 0x88, i = 3 adds ~brush & source and i = 7 adds brush & source, which together give the
  // source.
  for (uint32_t i = 1; i < 8; i += 2)
    if (((rop3 >> i) & 1) != 0) out |= ((i & 4) ? brush : ~uint32_t{brush}) & ((i & 2) ? source : ~uint32_t{source});
  return static_cast<uint8_t>(out);
}

bool ReadColours(const GBitmap& bitmap, uint32_t x0, uint32_t x1, uint32_t row, std::vector<uint8_t>& scratch,
                 std::vector<uint8_t>& rgb) {
  const GBitmapImp* body = bitmap.GetBody();
  if (body == nullptr || x1 <= x0) return false;
  const uint32_t bits = bitmap.GetBitsPerPixel();
  const uint32_t n = x1 - x0;
  rgb.resize(size_t{n} * 3);
  if (bits == 24) return bitmap.GetSpan(rgb, x0, x1, row, kRedFirstSpan) == rgb.size();
  if (bits != 1 && bits != 4 && bits != 8) return false;
  scratch.resize(body->SpanLength(x0, x1, kIndexSpan));
  if (scratch.empty() || bitmap.GetSpan(scratch, x0, x1, row, kIndexSpan) == 0) return false;
  const GPaletteTable* palette = bitmap.GetPalette();
  const uint32_t top = (1u << bits) - 1;
  for (uint32_t x = 0; x < n; ++x) {
    // Pixels are packed from the high bits down: at 4 bits, x = 1 is in byte 0 with shift 0, the
    // low nibble.
    const uint32_t index = scratch[x * bits / 8] >> (8 - bits - (x * bits) % 8) & top;
    uint8_t* out = rgb.data() + size_t{x} * 3;
    if (palette == nullptr) {
      // Without a palette the indexes are grey levels, black to white.
      const auto level = static_cast<uint8_t>(index * 255 / top);
      out[0] = out[1] = out[2] = level;
    } else {
      // An index past the palette's end gives black instead of reading beyond the table.
      const GRGBColor c = index < palette->Count() ? palette->At(index) : GRGBColor(0, 0, 0, 0);
      out[0] = c.GetRed();
      out[1] = c.GetGreen();
      out[2] = c.GetBlue();
    }
  }
  return true;
}

// ---- the brush ------------------------------------------------------------------------

void GBrushTile::Clear() {
  rgb_.clear();
  width_ = height_ = 0;
  // Even without a brush the side stays 1, because At divides by it.
  side_ = 1;
  originX_ = originY_ = 0;
}

bool GBrushTile::SetTile(std::vector<uint8_t> rgb, int32_t side) {
  // Clear also resets the origin, here and in SetPattern, so SetOrigin has to be called after the
  // tile is set.
  Clear();
  if (side <= 0 || uint64_t{static_cast<uint32_t>(side)} * static_cast<uint32_t>(side) > kMaxTilePixels ||
      rgb.size() != size_t{static_cast<uint32_t>(side)} * static_cast<uint32_t>(side) * 3)
    return false;
  rgb_ = std::move(rgb);
  width_ = height_ = static_cast<uint32_t>(side);
  side_ = side;
  return true;
}

bool GBrushTile::IsBlack() const {
  return Present() && std::all_of(rgb_.begin(), rgb_.end(), [](uint8_t b) { return b == 0; });
}

bool GBrushTile::KeptBy(uint8_t rop3) const {
  // Testing single bytes is enough because the operation treats the colour bytes independently.
  // 0xF0 keeps any brush; 0x5A over white gives ~brush and keeps none.
  return Present() &&
         std::all_of(rgb_.begin(), rgb_.end(), [rop3](uint8_t b) { return RopOverWhitePaper(rop3, b, 0xFF) == b; });
}

void GBrushTile::SetOrigin(int32_t x, int32_t y) {
  originX_ = x;
  originY_ = y;
}

void GBrushTile::SetColour(uint8_t red, uint8_t green, uint8_t blue) {
  rgb_ = {red, green, blue};
  width_ = height_ = 1;
  side_ = 1;
}

bool GBrushTile::SetPattern(const GBitmap& given, int32_t side) {
  Clear();
  const GBitmap bitmap = Readable(given);
  const GBitmapImp* body = bitmap.GetBody();
  if (body == nullptr || side <= 0) return false;
  const uint32_t width = body->GetWidth();
  const uint32_t height = body->GetHeight();
  if (width == 0 || height == 0 || uint64_t{width} * height > kMaxTilePixels) return false;
  std::vector<uint8_t> colours(size_t{width} * height * 3);
  std::vector<uint8_t> scratch, row;
  for (uint32_t y = 0; y < height; ++y) {
    if (!ReadColours(bitmap, 0, width, y, scratch, row)) return false;
    std::copy(row.begin(), row.end(), colours.begin() + static_cast<std::ptrdiff_t>(size_t{y} * width * 3));
  }
  // The tile is replaced only once every row has been read, so a failure leaves the brush cleared,
  // never half filled.
  rgb_ = std::move(colours);
  width_ = width;
  height_ = height;
  side_ = side;
  return true;
}

// Needs a brush that is Present, since an empty tile has no bytes to point to.
const uint8_t* GBrushTile::At(int32_t x, int32_t y) const {
  // The procset draws the bitmap over a square of `side` pixels.
  const auto u = static_cast<uint64_t>(Wrap(int64_t{x} - originX_, side_));
  const auto v = static_cast<uint64_t>(Wrap(int64_t{y} - originY_, side_));
  // Scales the position in the square to a bitmap column: with 8 columns over a side of 32, u = 13
  // gives column 3. As u is below side_, the column stays below width_.
  const auto column = static_cast<size_t>(u * width_ / static_cast<uint64_t>(side_));
  const auto line = static_cast<size_t>(v * height_ / static_cast<uint64_t>(side_));
  return rgb_.data() + (line * width_ + column) * 3;
}

// ---- the composed image -----------------------------------------------------------------

GRopImage::GRopImage(const GBitmap& image, const GRect& source, const GRect& destination,
                         const GBrushTile& brush, uint8_t rop3)
    : image_(Readable(image)), source_(source), destination_(destination), brush_(brush), table_(size_t{1} << 16) {
  for (uint32_t p = 0; p < 256; ++p)
    for (uint32_t s = 0; s < 256; ++s)
      table_[p << 8 | s] = RopOverWhitePaper(rop3, static_cast<uint8_t>(p), static_cast<uint8_t>(s));
}

int32_t GRopImage::BandRows() const {
  const uint64_t rowBytes = uint64_t{static_cast<uint32_t>(std::max(Width(destination_), 1))} * 3;
  // At 4960 pixels a row takes 14880 bytes, so a band holds 281 rows. The upper limit keeps the
  // row count within the 16-bit bounds Band writes.
  return static_cast<int32_t>(std::clamp<uint64_t>(kBandBytes / rowBytes, 1, 32767));
}

// The source row a destination row shows (nearest, by the row's centre).
const std::vector<uint8_t>* GRopImage::SourceRow(int32_t destinationRow) {
  const int64_t rows = Height(source_);
  // Doubling both terms puts the sample at the row's centre without fractions: for 2 source rows
  // over 6, row 2 gives 5 * 2 / 12 = 0 and row 3 gives 7 * 2 / 12 = 1.
  const int64_t y = source_.top + (int64_t{2} * destinationRow + 1) * rows / (int64_t{2} * Height(destination_));
  // When the image is enlarged, successive destination rows often show the same source row, which
  // is then not read again.
  if (y == rowRead_) return &row_;
  if (y < 0 || source_.left < 0 ||
      !ReadColours(image_, static_cast<uint32_t>(source_.left), static_cast<uint32_t>(source_.right),
                   static_cast<uint32_t>(y), scratch_, row_))
    return nullptr;
  rowRead_ = y;
  return &row_;
}

GBitmap GRopImage::Band(int32_t top, int32_t rows) {
  const int32_t width = Width(destination_);
  const int32_t columns = Width(source_);
  if (width <= 0 || columns <= 0 || rows <= 0 || image_.IsEmpty()) return GBitmap();
  // Which source column each destination column shows.
  std::vector<uint32_t> column(static_cast<size_t>(width));
  // Same centre rule as for rows, worked out once per band and stored as a byte offset: 3 columns
  // over 2 pixels give columns 0 and 2, offsets 0 and 6.
  for (int32_t x = 0; x < width; ++x)
    column[static_cast<size_t>(x)] =
        static_cast<uint32_t>((int64_t{2} * x + 1) * columns / (int64_t{2} * width)) * 3;
  const size_t rowBytes = size_t{static_cast<uint32_t>(width)} * 3;
  const size_t length = rowBytes * static_cast<uint32_t>(rows);
  std::unique_ptr<uint8_t[]> data(new uint8_t[length]);
  for (int32_t r = 0; r < rows; ++r) {
    const std::vector<uint8_t>* source = SourceRow(top + r);
    if (source == nullptr) return GBitmap();
    // The brush is looked up by device row, not by row within the band, so its pattern continues
    // unbroken from one band to the next.
    const int32_t y = destination_.top + top + r;
    uint8_t* out = data.get() + rowBytes * static_cast<uint32_t>(r);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* s = source->data() + column[static_cast<size_t>(x)];
      const uint8_t* p = brush_.At(destination_.left + x, y);
      // Blue first, as 24-bit bitmaps are kept.
      for (int k = 0; k < 3; ++k) out[3 * x + k] = table_[size_t{p[2 - k]} << 8 | s[2 - k]];
    }
  }
  GBitmapDescription d;
  d.ownsData = 1;
  // Ownership passes to the bitmap through ownsData; until here the unique_ptr frees the pixels on
  // an early return.
  d.data = data.release();
  d.dataLength = static_cast<uint32_t>(length);
  // Rows are packed without padding, as rowBytes assumes.
  d.rowAlignment = 1;
  d.bounds = GRect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(rows)};
  d.bitsPerPixel = 24;
  return GBitmap(d);
}
