#include "pdl/pcl5e/pcl5efont.h"

#include <cstdlib>

#include "fonts/font.h"
#include "fonts/printerfont.h"
#include "pdl/pcl5e/pcl5e.h"

// ---- character-code map ----------------------------------------------------------------

void GPcl5eCharCodeMap::SetMode(int32_t mode) {
  mode_ = mode;
  threshold_ = mode == 1 ? 128 : 256;
}

uint16_t GPcl5eCharCodeMap::Map(uint16_t code) {
  if (code < threshold_) return code;
  if (!pages_) pages_ = std::make_unique<std::array<std::unique_ptr<Page>, 256>>();
  const uint32_t offset = static_cast<uint32_t>(code) - threshold_;
  const auto index = static_cast<uint8_t>((offset / 256) % 256);
  std::unique_ptr<Page>& page = (*pages_)[index];
  if (!page) page = std::make_unique<Page>();
  // Entries hold the new code plus one: the first new code of the other
  // mode is 0, which must not read as unassigned.
  uint32_t& entry = page->entries[offset % 256];
  if (entry == 0) {
    // The page is listed before it holds an entry: a page that Clear() does
    // not know of would keep its codes into the next job.
    if (!page->used) {
      used_.push_back(index);
      page->used = true;
    }
    entry = (mode_ == 1 ? next_ + 0x7F00u : next_ + threshold_ - 256u) + 1u;
    ++next_;
  }
  return static_cast<uint16_t>(entry - 1);
}

void GPcl5eCharCodeMap::Clear() {
  for (uint8_t index : used_) *(*pages_)[index] = Page{};
  used_.clear();
  next_ = 0;
  SetMode(1);
}

// ---- records ---------------------------------------------------------------------------

GPcl5eFont::GPcl5eFont(GPcl5e* owner) : GDownloadedFont(owner), generator_(owner) {}

uint32_t GPcl5eFont::TakeId() {
  // Past the last PCL id the counter starts again from the first; ids that
  // records still hold (an evicted record sends its fonts again under the
  // same ids) are passed over, so no font ever replaces another's.
  uint32_t id = generator_->NextFontId();
  for (uint32_t tries = 0; tries <= GPcl5e::kLastFontId && generator_->FontList()->UsesId(id); ++tries)
    id = generator_->NextFontId();
  return id;
}

void GPcl5eFont::SetAdvance(uint16_t code, int32_t advance) {
  std::unique_ptr<AdvancePage>& page = advances_[code >> 8];
  if (page == nullptr) {
    page = std::make_unique<AdvancePage>();
    page->fill(-1);
  }
  (*page)[code & 0xFF] = advance;
}

bool GPcl5eFont::UsesId(uint32_t id) const {
  if (id == 0) return false;
  if (fontId_ == id) return true;
  for (uint32_t taken : pageIds_)
    if (taken == id) return true;
  return false;
}

uint32_t GPcl5eFont::FontId() {
  if (fontId_ == 0 && generator_ != nullptr) fontId_ = TakeId();
  return fontId_;
}

uint32_t GPcl5eFont::PageFontId(uint16_t code) {
  PageSlot& slot = pages_[code >> 8];
  if (slot.id == 0 && generator_ != nullptr) {
    slot.id = TakeId();
    pageIds_.push_back(slot.id);
  }
  return slot.id;
}

void GPcl5eFont::Release() {
  if (Size() == 0) return;
  if (generator_ != nullptr && State() != kNotOnPrinter) {
    if (fontId_ != 0) {
      generator_->DeleteFont(fontId_);
      fontId_ = 0;
    } else {
      for (PageSlot& slot : pages_) {
        if (slot.id != 0) generator_->DeleteFont(slot.id);
        slot.sent = 0;
      }
    }
    headerSent_ = 0;
  }
  // The base gives the memory back and clears the record; its fonts are
  // gone already, so it must not remove them by name.
  const int32_t state = State();
  SetState(kNotOnPrinter);
  GDownloadedFont::Release();
  SetState(state);
}

GPcl5eFontRef::GPcl5eFontRef(GPcl5e* owner) : GDownloadedFontRef(new GPcl5eFont(owner)) {}

// ---- list ------------------------------------------------------------------------------

GDownloadedFontList::Node* GPcl5eFontList::Find(const GFontInfo&, const GFontExtra&) {
  // Matching needs the font's capability flags; see Find(GFont&, int32_t).
  return nullptr;
}

bool GPcl5eFontList::UsesId(uint32_t id) {
  for (Node* node = Head(); node != nullptr; node = node->next)
    if (static_cast<GPcl5eFontRef*>(node->font.get())->Record()->UsesId(id)) return true;
  return false;
}

namespace {

// Whether two sizes of a face have the same proportions: their average
// widths in the ratio of their heights, within the rounding of each.
bool SameProportions(const GFontInfo& a, const GFontInfo& b) {
  const int64_t ha = std::abs(static_cast<int64_t>(a.height));
  const int64_t hb = std::abs(static_cast<int64_t>(b.height));
  if (ha == 0 || hb == 0) return a.averageWidth == b.averageWidth && a.height == b.height;
  const int64_t cross = static_cast<int64_t>(a.averageWidth) * hb - static_cast<int64_t>(b.averageWidth) * ha;
  return std::abs(cross) <= (ha + hb) / 2 + 1;
}

}  // namespace

GPcl5eFontRef* GPcl5eFontList::Find(GFont& font, int32_t state, bool slanted) {
  const GFontInfo info = font.Info();
  const GFontExtra extra = font.Extra();
  for (Node* node = Head(); node != nullptr; node = node->next) {
    auto* record = static_cast<GPcl5eFontRef*>(node->font.get());
    const GFontInfo& d = node->description;
    // Printer fonts are listed under the weight they draw in.
    const uint16_t weight = state == 1 ? StyledWeight(font) : info.weight;
    if (d.faceName != info.faceName || d.italic != info.italic || d.weight != weight || d.charset != info.charset)
      continue;
    if (record->State() != state || record->Record()->Slanted() != slanted) continue;
    if (state == 1 && record->Record()->DeviceFont().GetScalable() != 0) {
      // A scalable printer font serves every size.
    } else if (state != 3) {
      GAngle a = node->extra.escapement;
      GAngle b = extra.escapement;
      if (d.height != info.height || d.averageWidth != info.averageWidth || a.Degrees() != b.Degrees() ||
          d.firstRatio != info.firstRatio || d.secondRatio != info.secondRatio)
        continue;
    } else if (!SameProportions(d, info)) {
      // A TrueType font is scaled by the printer to every size.
      continue;
    }
    GPcl5eFontRef* found = record->Clone();
    font.SetDownloadedFont(found->Clone());
    return found;
  }
  return nullptr;
}

int8_t Pcl5eStrokeWeight(uint16_t weight) {
  switch (weight) {
    case 100: return -5;
    case 200: return -4;
    case 300: return -3;
    case 600: return 1;
    case 700: return 3;
    case 800: return 4;
    case 900: return 5;
    default: return 0;
  }
}
