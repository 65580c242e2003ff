// A bitmap paint's tile as a PCL user pattern: the one road from a brush to
// the bytes of its download, and what the pattern cache keeps of it.
//
// GPcl5ePatternCache::AddBitmapPattern picks the id; Download reads the
// paint's tile and sends it the one way that prints it most like the
// engine, and answers the cache entry of what the id then holds:
// - colour modes, a tile of white and one ink: an InkedTile, its 1-bit
//   device dots drawn in the foreground colour;
// - monochrome: a HalftonedTile, halftoned dot for dot as the page
//   transform lays it on the device;
// - otherwise a ColourTile: PCL's colour pattern, which the printer draws
//   at 300 dpi, with the tile's 1-bit layers when it has several inks and,
//   for GL/2, its raster fill.
// Tiles that go dot for dot go as the page transform lays them (turned,
// and scaled to a run of tiles of whole dots) and turned for where GL/2
// starts a tile; the cache sends copies turned for PCL (SendHalftoned,
// SendDots) when a selection asks for them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdl/pcl5e/pcl5epatterncache.h"
#include "pipeline/bitmap.h"

class GPaint;
class GPcl5e;

class GPcl5eTileWriter {
 public:
  using Entry = GPcl5ePatternCache::Entry;
  using Fit = GPcl5ePatternCache::Fit;
  using Shift = GPcl5ePatternCache::Shift;

  explicit GPcl5eTileWriter(GPcl5e& pcl) : pcl_(pcl) {}

  // Downloads the paint's tile as pattern `id`; what the id then holds, or
  // nothing when the paint has no usable tile or the download failed.
  std::optional<Entry> Download(GPaint& paint, int32_t id);
  // A monochrome tile's colours (blue first, `side` a side, from its
  // corner) turned by `shift` and halftoned from its own corner, as pattern
  // `id`; false when nothing was written.
  bool SendHalftoned(const std::vector<uint8_t>& colours, int32_t side, Shift shift, int32_t id);
  // A 1-bit tile's rows (`side` a side, from its corner) turned by `shift`,
  // as pattern `id` of device dots.
  void SendDots(const std::vector<uint8_t>& rows, int32_t side, Shift shift, int32_t id);

  // The paint's tile: its bitmap (expanded when spooled packed), the part
  // of it sent, and how many pixels a side the printer is to draw of it.
  struct Source {
    GBitmap bitmap;
    GRect bounds;
    // Printer pixels a tile pixel: hatches, and patterns the job asks to
    // scale, go enlarged to the printer's pattern resolution.
    int32_t scale = 1;
    int32_t side = 0;
  };

 private:
  std::optional<Entry> DownloadColour(const Source& tile, int32_t id);
  std::optional<Entry> DownloadMonochrome(const Source& tile, int32_t id);
  // A tile of white and one ink, its `dots` `side` a side, sent as pattern
  // `id`; nothing when the download failed.
  std::optional<Entry> DownloadInked(GPcl5ePatternCache::Layer dots, int32_t side, int32_t id);
  // The tile's layers of several inks at the device's dots; empty when it
  // has not several inks or they are too large. `scaled`: they go scaled.
  GPcl5ePatternCache::ColourTile LayersOf(const Source& tile, int32_t pixels, bool& scaled);
  // The tile as PCL's colour pattern `id` (with, in colour, its GL/2 raster
  // fill in `colour`); false when nothing was written.
  bool SendColourPattern(const Source& tile, bool scaledLayers, int32_t id, GPcl5ePatternCache::ColourTile& colour);
  // A colour pattern before its palette: `from` of `bitmap` sent as `sent`
  // pixels a side, and the GL/2 raster fill of the tile (its pixels as
  // indexes of the bitmap's palette, `fillWidth` a row) when it has one.
  struct ColourPattern {
    GBitmap bitmap;
    GRect from;
    int32_t sent = 0;
    std::vector<uint8_t> fill;
    uint32_t fillWidth = 0;
  };
  // The tile averaged to the 300 dpi of PCL's colour pattern where the
  // device's resolution is finer, with its raster fill.
  ColourPattern AtPatternResolution(const Source& tile, bool scaledLayers);
  // A tile as a pattern of `sent` pixels a side from `from` of `bitmap`.
  bool SendPattern(const GBitmap& bitmap, const GRect& from, int32_t sent, int32_t id, bool deviceDots);
  // The entry of a pattern just sent: the palette the printer selected.
  Entry Sent(GPcl5ePatternCache::Shift shift) const;

  GPcl5e& pcl_;
};
