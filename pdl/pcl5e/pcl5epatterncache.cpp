#include "pdl/pcl5e/pcl5epatterncache.h"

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
  if (!entry.inked) {
    entry.layers = owner_->LastLayers();
    entry.layerSide = owner_->LastLayerSide();
  }
  SetEntry(slot, entry);
  owner_->SetLanguage(previous);
  return slot + 1;
}

const std::vector<GPcl5ePatternCache::Layer>* GPcl5ePatternCache::Layers(int32_t id) {
  if (id < 1 || id > kEntries) return nullptr;
  if (entries_[static_cast<size_t>(id - 1)].layers.empty()) return nullptr;
  const int32_t previous = owner_->GetLanguage();
  bool sent = true;
  const size_t count = entries_[static_cast<size_t>(id - 1)].layers.size();
  for (size_t k = 0; k < count && sent; ++k) {
    Entry& base = entries_[static_cast<size_t>(id - 1)];
    Layer& layer = base.layers[k];
    if (layer.id >= 1 && layer.id <= kEntries) {
      const Entry& held = entries_[static_cast<size_t>(layer.id - 1)];
      if (held.layerOf == id && held.layerIndex == static_cast<int32_t>(k)) continue;
    }
    const int32_t slot = NextSlot();
    if (slot == id - 1) {
      // Every other id is in use.
      sent = false;
      break;
    }
    const int32_t side = base.layerSide;
    owner_->EnterPCL(0);
    // A resolution-specified pattern: a pixel a device dot.
    owner_->Emit("#1b*c%fA%A0G#1b*c%fB7+8/iC*12+%A0W#14#00#01#00%fC%I2%fB%I2%fD%I2%fE%I2",
                 {slot + 1, side, side, owner_->GetXResolution(), owner_->GetYResolution()});
    owner_->WriteBytes(layer.rows.data(), static_cast<uint32_t>(layer.rows.size()));
    layer.id = slot + 1;
    Entry own;
    own.kind = kBitmap;
    own.bytes = {7, 0, 0, 0};
    own.inked = true;
    own.ink = layer.ink;
    own.layerOf = id;
    own.layerIndex = static_cast<int32_t>(k);
    SetEntry(slot, own);
  }
  owner_->SetLanguage(previous);
  return sent ? &entries_[static_cast<size_t>(id - 1)].layers : nullptr;
}
