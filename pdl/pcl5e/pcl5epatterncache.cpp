#include "pdl/pcl5e/pcl5epatterncache.h"

#include <cstring>
#include <vector>

#include "pdl/pcl5e/pcl5e.h"
#include "raster/dithermatrix.h"

void GPcl5ePatternCache::Clear() { *this = GPcl5ePatternCache(owner_); }

bool GPcl5ePatternCache::FindGreyPattern(uint8_t level, int32_t* slot) const {
  for (int32_t i = 0; i < count_; ++i) {
    const Entry& e = entries_[static_cast<size_t>(i)];
    if (e.kind == kGrey && e.bytes[1] <= level && level < e.bytes[2]) {
      *slot = i;
      return true;
    }
  }
  return false;
}

int32_t GPcl5ePatternCache::NextSlot() {
  int32_t slot = nextSlot_;
  for (int32_t tries = 0; tries < kEntries && owner_->IsPatternInUse(slot + 1); ++tries)
    slot = (slot + 1) % kEntries;
  nextSlot_ = (slot + 1) % kEntries;
  return slot;
}

void GPcl5ePatternCache::SetEntry(int32_t slot, const Entry& entry) {
  if (slot < 0 || slot >= kEntries) return;
  entries_[static_cast<size_t>(slot)] = entry;
  if (slot + 1 > count_) count_ = slot + 1;
}

bool GPcl5ePatternCache::GetPalette(int32_t id, uint8_t* palette) const {
  if (id < 1 || id > kEntries) return false;
  const Entry& e = entries_[static_cast<size_t>(id - 1)];
  if (e.kind == kFree) return false;
  *palette = e.bytes[0];
  return true;
}

int32_t GPcl5ePatternCache::AddGreyPattern(const GRGBColor& colour) {
  const GDitherMatrix* matrix = owner_->GetDitherMatrix();
  if (matrix == nullptr || matrix->Width() == 0 || matrix->Height() == 0) return 0;
  const uint8_t level = owner_->GreyOf(colour);
  int32_t slot = 0;
  if (FindGreyPattern(level, &slot)) return slot + 1;
  slot = NextSlot();
  const int32_t previous = owner_->GetLanguage();
  owner_->EnterPCL(0);
  const int32_t width = matrix->Width();
  const int32_t height = matrix->Height();
  // A resolution-specified pattern (format 20) of the matrix's size.
  owner_->Emit("#1b*c%fA%A0G#1b*c%fB7+8/iC*12+%A0W#14#00#01#00%fC%I2%fB%I2%fD%I2%fE%I2",
               {slot + 1, width, height, owner_->GetXResolution(), owner_->GetYResolution()});
  int32_t low = 0;
  int32_t high = 255;
  bool anyLow = false;
  std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8));
  for (int32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t t = matrix->Cell(static_cast<uint32_t>(y), static_cast<uint32_t>(x));
      if (level < t) {
        row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        if (t < high) high = t;
      } else if (!anyLow || t > low) {
        low = t;
        anyLow = true;
      }
    }
    owner_->WriteBytes(row.data(), static_cast<uint32_t>(row.size()));
  }
  Entry entry;
  entry.kind = kGrey;
  entry.bytes = {2, static_cast<uint8_t>(low), static_cast<uint8_t>(high), 0};
  SetEntry(slot, entry);
  owner_->SetLanguage(previous);
  return slot + 1;
}

int32_t GPcl5ePatternCache::AddBitmapPattern(GPaint& paint) {
  const int32_t slot = NextSlot();
  const int32_t previous = owner_->GetLanguage();
  uint8_t palette = GPcl5e::kNoPalette;
  if (owner_->DownloadBitmapPattern(paint, slot + 1, &palette) == 0) {
    owner_->SetLanguage(previous);
    return 0;
  }
  Entry entry;
  entry.kind = kBitmap;
  entry.bytes = {palette, 0, 0, 0};
  entry.inked = owner_->LastPatternInked();
  if (!entry.inked && palette >= 7 && palette <= 9) {
    // The colours the tile's pixels index: a pattern merged with an
    // image's colours leaves the rest of the palette to them.
    entry.colours = owner_->LastPaletteEntries();
    const uint32_t used = owner_->LastPatternColours();
    if (used >= 1 && used < entry.colours.size()) entry.colours.resize(used);
  }
  if (!entry.colours.empty() && !owner_->LastRasterFill().empty()) {
    entry.fill = owner_->LastRasterFill();
    entry.fillWidth = owner_->LastRasterFillWidth();
  }
  if (entry.inked && owner_->LastPaletteEntries().size() >= 2) entry.ink = owner_->LastPaletteEntries()[1];
  entry.layerSide = owner_->LastLayerSide();
  if (entry.inked || !owner_->LastHalftonedTile().empty()) {
    // The entry's own id holds the tile turned for GL/2.
    if (entry.inked) entry.tile = owner_->LastTile();
    else entry.halftoned = owner_->LastHalftonedTile();
    entry.tile.ids = {0, slot + 1};
    entry.shift = owner_->LastTileShift();
  } else {
    entry.layers = owner_->LastLayers();
  }
  SetEntry(slot, entry);
  owner_->SetLanguage(previous);
  return slot + 1;
}

const std::vector<GPcl5ePatternCache::Layer>* GPcl5ePatternCache::Layers(int32_t id, bool gl2) {
  if (id < 1 || id > kEntries) return nullptr;
  const size_t count = entries_[static_cast<size_t>(id - 1)].layers.size();
  if (count == 0) return nullptr;
  for (size_t k = 0; k < count; ++k)
    if (InPhase(id, static_cast<int32_t>(k), gl2) == 0) return nullptr;
  return &entries_[static_cast<size_t>(id - 1)].layers;
}

int32_t GPcl5ePatternCache::InPhase(int32_t id, int32_t layer, bool gl2) {
  if (id < 1 || id > kEntries) return 0;
  Entry& base = entries_[static_cast<size_t>(id - 1)];
  if (layer >= static_cast<int32_t>(base.layers.size())) return 0;
  const int32_t side = base.layerSide;
  Layer& tile = layer < 0 ? base.tile : base.layers[static_cast<size_t>(layer)];
  const bool halftoned = layer < 0 && !base.halftoned.empty();
  const auto n = static_cast<uint32_t>(side);
  const size_t bytes = halftoned ? size_t{n} * n * 3 : size_t{(n + 7) / 8} * n;
  if (side <= 0 || (halftoned ? base.halftoned.size() : tile.rows.size()) != bytes)
    return layer < 0 ? id : 0;
  const Shift shift = Wrapped(owner_->TileShift(gl2), side);
  if (layer < 0 && base.shift == shift) return id;
  int32_t& held = tile.ids[gl2 ? 1 : 0];
  // Either language's copy serves where both start the tile alike.
  for (const int32_t copy : tile.ids) {
    if (copy < 1 || copy > kEntries) continue;
    const Entry& e = entries_[static_cast<size_t>(copy - 1)];
    if (e.layerOf == id && e.layerIndex == layer && e.shift == shift) return held = copy;
  }
  const int32_t slot = NextSlot();
  // Every other id is in use.
  if (slot == id - 1) return 0;
  const int32_t previous = owner_->GetLanguage();
  Entry own;
  own.kind = kBitmap;
  if (halftoned) {
    // Halftoned again from the turned colours, so the dots keep the
    // printer's halftone phase; no palette in monochrome.
    if (!owner_->DownloadHalftonedTile(base.halftoned, side, shift, slot + 1)) {
      owner_->SetLanguage(previous);
      return 0;
    }
    own.bytes = base.bytes;
  } else {
    owner_->EnterPCL(0);
    // A resolution-specified pattern: a pixel a device dot.
    owner_->Emit("#1b*c%fA%A0G#1b*c%fB7+8/iC*12+%A0W#14#00#01#00%fC%I2%fB%I2%fD%I2%fE%I2",
                 {slot + 1, side, side, owner_->GetXResolution(), owner_->GetYResolution()});
    const std::vector<uint8_t> rows = Turned(tile.rows, side, shift);
    owner_->WriteBytes(rows.data(), static_cast<uint32_t>(rows.size()));
    own.bytes = {7, 0, 0, 0};
    own.inked = true;
  }
  held = slot + 1;
  own.ink = tile.ink;
  own.layerOf = id;
  own.layerIndex = layer;
  own.shift = shift;
  SetEntry(slot, own);
  owner_->SetLanguage(previous);
  return slot + 1;
}

GPcl5ePatternCache::Shift GPcl5ePatternCache::Wrapped(Shift shift, int32_t side) {
  if (side <= 0) return {};
  auto wrap = [side](int32_t v) { return (v % side + side) % side; };
  return {wrap(shift.first), wrap(shift.second)};
}

std::vector<uint8_t> GPcl5ePatternCache::TurnedPixels(const std::vector<uint8_t>& pixels, uint32_t width,
                                                      uint32_t height, uint32_t bytes, Shift shift) {
  if (width == 0 || height == 0 || pixels.size() != size_t{width} * height * bytes) return pixels;
  const auto sx = static_cast<uint32_t>(Wrapped(shift, static_cast<int32_t>(width)).first);
  const auto sy = static_cast<uint32_t>(Wrapped(shift, static_cast<int32_t>(height)).second);
  if (sx == 0 && sy == 0) return pixels;
  std::vector<uint8_t> out(pixels.size());
  for (uint32_t v = 0; v < height; ++v)
    for (uint32_t u = 0; u < width; ++u)
      std::memcpy(out.data() + (size_t{v} * width + u) * bytes,
                  pixels.data() + (size_t{(v + sy) % height} * width + (u + sx) % width) * bytes, bytes);
  return out;
}

std::vector<uint8_t> GPcl5ePatternCache::Turned(const std::vector<uint8_t>& rows, int32_t side, Shift shift) {
  const Shift s = Wrapped(shift, side);
  if (s == Shift{}) return rows;
  const auto n = static_cast<uint32_t>(side);
  const uint32_t rowBytes = (n + 7) / 8;
  std::vector<uint8_t> out(rows.size(), 0);
  for (uint32_t v = 0; v < n; ++v) {
    const uint8_t* from = rows.data() + size_t{(v + static_cast<uint32_t>(s.second)) % n} * rowBytes;
    uint8_t* to = out.data() + size_t{v} * rowBytes;
    for (uint32_t u = 0; u < n; ++u) {
      const uint32_t x = (u + static_cast<uint32_t>(s.first)) % n;
      if ((from[x / 8] & (0x80 >> (x % 8))) != 0) to[u / 8] |= static_cast<uint8_t>(0x80 >> (u % 8));
    }
  }
  return out;
}
