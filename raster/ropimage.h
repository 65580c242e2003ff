// Raster operations that combine the brush with an image, worked out on the
// host. A printer draws such an operation from its own pattern, and that
// pattern can be coarser than the brush (PCL 5's colour patterns are 300 dpi
// dots) or missing (the PostScript procset draws an image as it is, or as a
// mask painted with the brush), so the image would print without the
// brush's finest features or without the brush at all. Here the brush and
// the image are combined pixel by pixel over the image's device rectangle,
// bitwise on each colour byte as a raster device does, and the result goes
// to the printer as an ordinary 24-bit image drawn as it is. The paper under
// the image counts as white: a printer's page cannot be read back, so a
// generator that must keep the paper's colours sends operations that read
// it another way.
//
// GBrushTile keeps what the brush paints: one colour, or the pattern's
// colours repeated every `side` device pixels from an origin (the page's
// corner unless set), where the printer's patterns start. GRopImage makes
// the image in bands of bounded size, so a page-sized image costs no more
// memory than a band.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/bitmap.h"
#include "pipeline/geometry.h"

class GBrushTile {
 public:
  void Clear();
  void SetColour(uint8_t red, uint8_t green, uint8_t blue);
  // The pattern bitmap drawn as a tile of `side` x `side` device pixels;
  // false (and no brush) when its colours cannot be read.
  bool SetPattern(const GBitmap& bitmap, int32_t side);
  // A square tile of colours given a device pixel each, red first, row by
  // row; false (and no brush) when `rgb` does not hold side x side pixels.
  bool SetTile(std::vector<uint8_t> rgb, int32_t side);
  // The device pixel where the tile's first pixel repeats.
  void SetOrigin(int32_t x, int32_t y);
  bool Present() const { return width_ != 0; }
  // Whether the brush is one colour (At gives it anywhere).
  bool IsSolid() const { return width_ == 1 && height_ == 1; }
  // Whether every colour of the brush is black.
  bool IsBlack() const;
  // Whether the operation over white paper gives each of the brush's
  // colours back as it is (with a white source): painting the brush prints
  // the operation there.
  bool KeptBy(uint8_t rop3) const;
  // The brush's colour, red first, at device pixel (x, y).
  const uint8_t* At(int32_t x, int32_t y) const;

 private:
  std::vector<uint8_t> rgb_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int32_t side_ = 1;
  int32_t originX_ = 0;
  int32_t originY_ = 0;
};

// Whether a ternary raster operation's result depends on both the brush
// and the source image.
bool ReadsBrushAndSource(uint8_t rop3);
// Whether its result depends on the source image.
bool ReadsSource(uint8_t rop3);
// The operation's result byte for a brush byte and a source byte over
// white paper, bit by bit.
uint8_t RopOverWhitePaper(uint8_t rop3, uint8_t brush, uint8_t source);
// Whether its result depends on the page under the image.
bool ReadsPaper(uint8_t rop3);

// The colours of pixels x0 .. x1 - 1 of a bitmap's row, red first, three
// bytes a pixel (indexes through the palette, or as grey levels without
// one). False when the row cannot be read.
bool ReadColours(const GBitmap& bitmap, uint32_t x0, uint32_t x1, uint32_t row, std::vector<uint8_t>& scratch,
                 std::vector<uint8_t>& rgb);

class GRopImage {
 public:
  // The band budget in bytes of composed pixels.
  static constexpr uint64_t kBandBytes = 4u << 20;

  // `source` of `image` stretched over `destination` (device pixels).
  GRopImage(const GBitmap& image, const GRect& source, const GRect& destination, const GBrushTile& brush,
              uint8_t rop3);

  // Rows of the destination a band holds.
  int32_t BandRows() const;
  // The composed rows top .. top + rows - 1 of the destination (counted
  // from its top) as a 24-bit bitmap; an empty handle when the image's
  // rows cannot be read.
  GBitmap Band(int32_t top, int32_t rows);

 private:
  const std::vector<uint8_t>* SourceRow(int32_t destinationRow);

  GBitmap image_;
  GRect source_;
  GRect destination_;
  const GBrushTile& brush_;
  // The operation's result byte for every brush byte (high) and source
  // byte (low), over white paper.
  std::vector<uint8_t> table_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> row_;
  int64_t rowRead_ = -1;
};
