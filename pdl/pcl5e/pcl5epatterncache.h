// The PCL user patterns a PCL 5e job has downloaded: 256 ids used round-robin.
//
// Each id holds one kind of tile, a value type of its own (Entry::tile):
// - GreyTile: a grey level in monochrome, dithered with the job's matrix;
//   the entry keeps the band of grey levels that dither to the same dots,
//   so any level inside it reuses the pattern;
// - InkedTile, HalftonedTile, ColourTile: a bitmap paint as the tile
//   writer (pcl5etile.h) sent it, downloaded again at every use;
// - TileCopy: one of those tiles, or one ink's layer of it, turned for
//   where the other language starts a tile (InPhase).
// An id the printer has selected for the pen or the fill is never
// overwritten, so a figure always paints with the pattern it chose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/colour.h"

class GPaint;
class GPcl5e;

class GPcl5ePatternCache {
 public:
  static constexpr int32_t kEntries = 256;
  // An 8 x 8 ordered (Bayer) matrix: each of 0..63 once, spread evenly.
  static constexpr uint8_t kOrdered[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                           12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                           3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                           15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};
  // The palette grey patterns are selected in.
  static constexpr uint8_t kGreyPalette = 2;
  // The palette of 1-bit tiles: index 1 is the ink.
  static constexpr uint8_t kInkPalette = 7;

  struct Layer {
    uint32_t ink = 0;           // 0xRRGGBB
    std::vector<uint8_t> rows;  // 1 bit a pixel, rows padded to bytes, from the tile's corner
    // The ids it went to, turned for where PCL (0) and GL/2 (1) start a
    // tile; 0 when not yet sent.
    std::array<int32_t, 2> ids{};
  };
  // How a tile goes for where a language starts it: its columns and rows
  // taken from that far on, after a quarter turn `turn` (degrees) of a
  // language that turns tiles with the page (the tile's dot (u, v) is the
  // device tile's dot at (u, v) turned, then shifted).
  struct Shift {
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t turn = 0;
    bool operator==(const Shift&) const = default;
  };

  // ---- what an id holds ----
  // A grey level's dither: every level from `low` up to, not including,
  // `high` dithers to the same dots.
  struct GreyTile {
    uint8_t low = 0;
    uint8_t high = 0;
  };
  // A 1-bit tile of white and one ink, a pixel a device dot, written with
  // its resolution: its set dots print in the foreground colour (the pen's
  // in GL/2), which selecting it makes palette 7's index 1, the ink.
  // `dots` is the tile from its corner, `side` a side; the entry's own id
  // holds it turned by the entry's shift, for GL/2, and dots.ids names it
  // and the copy turned for PCL.
  struct InkedTile {
    Layer dots;
    int32_t side = 0;
    // The ink as the palette took it when the tile went (0xRRGGBB), written
    // again as index 1 when another tile has taken it since.
    uint32_t ink = 0;
  };
  // A monochrome tile's pixels (blue first, `side` a side, from the tile's
  // corner), halftoned for each copy; the entry's own id holds it turned
  // by the entry's shift, for GL/2, and `ids` names it and the copy
  // turned for PCL.
  struct HalftonedTile {
    std::vector<uint8_t> colours;
    int32_t side = 0;
    std::array<int32_t, 2> ids{};
  };
  // A tile sent as PCL's colour pattern, which prints it averaged to
  // 300 dpi.
  struct ColourTile {
    // Written in an indexed palette: that palette's entries (0xRRGGBB),
    // which its pixels index.
    std::vector<uint32_t> colours;
    // A tile of several colours, for GL/2's raster fill (a pixel a device
    // dot, in the colours of the palette's pens): its pixels, row by row,
    // as indexes of `colours`, `fillWidth` a row.
    std::vector<uint8_t> fill;
    uint16_t fillWidth = 0;
    // A tile of several inks as 1-bit tiles, one an ink, a pixel a device
    // dot, `layerSide` a side: drawn one over the other in their inks (each
    // leaving its white out), they print the tile as the engine draws it,
    // where PCL's colour pattern would average it to 300 dpi. Downloaded
    // when first needed.
    std::vector<Layer> layers;
    uint16_t layerSide = 0;
  };
  // Another id's inked or halftoned tile (`layer` -1), or its layer
  // `layer`, turned by the entry's shift.
  struct TileCopy {
    int32_t of = 0;
    int32_t layer = 0;
    // Copies of 1-bit tiles print in their ink (see InkedTile).
    bool inked = false;
    uint32_t ink = 0;
  };

  struct Entry {
    // The palette the pattern is selected in.
    uint8_t palette = 0;
    // The turn the entry's tile went with: the printer starts it elsewhere
    // on another page, side or scale, and there it is another tile.
    Shift shift{};
    std::variant<std::monostate, GreyTile, InkedTile, HalftonedTile, ColourTile, TileCopy> tile;

    bool Free() const { return std::holds_alternative<std::monostate>(tile); }
    template <typename Kind>
    const Kind* As() const {
      return std::get_if<Kind>(&tile);
    }
    template <typename Kind>
    Kind* As() {
      return std::get_if<Kind>(&tile);
    }
    // A tile that goes turned for where each language starts it.
    bool Turns() const { return As<InkedTile>() != nullptr || As<HalftonedTile>() != nullptr; }
    // The ink of a 1-bit tile (an inked tile or a copy of one, or of a
    // layer); none for other patterns.
    std::optional<uint32_t> Ink() const;
  };

  explicit GPcl5ePatternCache(GPcl5e* owner) : owner_(owner) {}
  // Back to what a new cache of the same owner holds: no patterns.
  void Clear();

  // The entry of pattern id `id` (1 to kEntries); null for any other id.
  const Entry* Find(int32_t id) const;
  Entry* Find(int32_t id);

  // The id of a grey pattern for the colour, downloading one when none
  // renders its level; 0 when the job has no dither matrix.
  int32_t AddGreyPattern(const GRGBColor& colour);
  // Downloads the paint's pattern into the next id; 0 when nothing was
  // written.
  int32_t AddBitmapPattern(GPaint& paint);
  // The layers of pattern `id`, each downloaded for the language (again
  // where its id was taken since or the tile starts elsewhere now); null
  // when the pattern has none or one could not be sent.
  const std::vector<Layer>* Layers(int32_t id, bool gl2);
  // The id of pattern `id`'s layer `layer` (-1: its own inked or halftoned
  // tile) turned for where the language starts a tile, sending it when
  // needed; 0 when it could not be sent.
  int32_t InPhase(int32_t id, int32_t layer, bool gl2);
  // The entry whose grey band holds `level`: true and its slot.
  bool FindGreyPattern(uint8_t level, int32_t* slot) const;
  // The next slot to (re)use, passing over ids in use by the printer.
  int32_t NextSlot();
  void SetEntry(int32_t slot, Entry entry);
  // The palette of a pattern id: true when the id holds a pattern.
  bool GetPalette(int32_t id, uint8_t* palette) const;
  int32_t Count() const { return count_; }

  // How a tile of `side` pixels a side lies on the device under the page
  // transform: turned by `turn` degrees (90: the page's x axis runs up the
  // device), `scale` dots a pixel. The device tile holds `repeats` tiles a
  // side in `dots` dots: a whole number of dots for a scaled tile's side
  // rounds a little, which `repeats` spreads over as many tiles, so that the
  // pitch over a run of tiles stays true.
  struct Fit {
    int32_t side = 0;
    int32_t turn = 0;
    double scale = 1;
    int32_t repeats = 1;
    int32_t dots = 0;
    bool AsDrawn() const { return turn == 0 && repeats == 1 && dots == side; }
  };
  // The fit of a tile of `side` pixels, its device tile at most `most` dots
  // a side where a scale asks for repeats (one tile, as it is, otherwise).
  static Fit FitTile(int32_t side, int32_t turn, double scale, int32_t most);
  // The device tile (`fit.dots` a side, blue first, from the corner the
  // page's tile starts at) of a tile's colours (`width` x `height`, blue
  // first, taken as `fit.side` pixels a side). Each dot takes one of the
  // colours its footprint covers on the page, chosen by their shares there
  // against the dot's threshold in an 8 x 8 ordered matrix, so that a
  // one-pixel line scaled below a dot stays, as dots along it; then each
  // colour in turn takes or gives back the dots it covers most or least
  // until it has its share of the tile's dots (to the nearest, a half to
  // the earlier colour). Dot for dot where the fit is as drawn.
  static std::vector<uint8_t> Resampled(const std::vector<uint8_t>& colours, uint32_t width, uint32_t height,
                                        const Fit& fit);
  // Resampled, remembered for the last few tiles: a sheet of scaled cells
  // fills each cell with the same tiles at the same fit.
  std::vector<uint8_t> DeviceDots(const std::vector<uint8_t>& colours, uint32_t width, uint32_t height,
                                  const Fit& fit);
  // A shift taken into 0..side-1.
  static Shift Wrapped(Shift shift, int32_t side);
  // 1-bit rows of a `side` x `side` tile, turned and each row and column
  // taken from `shift` further on (wrapping round).
  static std::vector<uint8_t> Turned(const std::vector<uint8_t>& rows, int32_t side, Shift shift);
  // The same for `width` x `height` pixels of `bytes` bytes each, unpadded
  // (turned only when square).
  static std::vector<uint8_t> TurnedPixels(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                           uint32_t bytes, Shift shift);

 private:
  struct Resample {
    std::vector<uint8_t> colours;
    uint32_t width = 0;
    uint32_t height = 0;
    Fit fit;
    std::vector<uint8_t> dots;
  };
  static constexpr size_t kKeptResamples = 4;

  // What a copy of an entry's tile or layer turns: its 1-bit rows (a
  // layer's or an inked tile's) or its halftoned colours, `side` a side,
  // and the ids of its copies; no ids when it has none to turn.
  struct Turnable {
    Layer* rows = nullptr;
    HalftonedTile* halftoned = nullptr;
    int32_t side = 0;
    std::array<int32_t, 2>* ids = nullptr;
  };
  static Turnable TurnableOf(Entry& base, int32_t layer);
  // Sends `tile` of `base` turned by `shift` as the copy `copy` into `slot`;
  // false when nothing was written.
  bool SendCopy(const Entry& base, const Turnable& tile, TileCopy copy, const Shift& shift, int32_t slot);
  // The copy of pattern `id`'s tile or layer turned by `shift` that one of
  // `ids` already holds; 0 when none does.
  int32_t HeldCopy(const std::array<int32_t, 2>& ids, int32_t id, int32_t layer, const Shift& shift) const;

  GPcl5e* owner_;
  std::array<Entry, kEntries> entries_{};
  int32_t nextSlot_ = 0;
  int32_t count_ = 0;
  // The latest first.
  std::vector<Resample> resamples_;
};
