/*
 * Keeps the books on fonts held in the printer: their bytes, their sent characters and who still
 * refers to them. AddSize charges the owner's memory budget and Release pays the same total back,
 * directly or through the list's EvictOne and ReleaseAll. References from the list and from
 * elsewhere share one atomic count, and the last to go deletes the record.
 */
#include "fonts/downloadedfont.h"

#include <algorithm>

#include "fonts/textstring.h"
#include "pipeline/pdl.h"

namespace {

// Goes through all codes without stopping at a miss; a count of 0 answers true.
template <class Code>
bool AllIn(const GSparseBitSet& set, const Code* codes, uint32_t count) {
  GSparseBitSet::Cursor held(set);
  bool all = true;
  for (uint32_t i = 0; i < count; ++i) all &= held.Test(codes[i]);
  return all;
}

}  // namespace

GDownloadedFont::GDownloadedFont(GPDL* owner) : owner_(owner) {}

GDownloadedFont::~GDownloadedFont() = default;

void GDownloadedFont::AddSize(uint32_t bytes) {
  size_ += bytes;
  if (owner_ != nullptr) (void)owner_->ReservePrinterMemory(bytes);
}

// A size of 0 makes a repeated call do nothing, so the budget is paid back once. State 0, which a
// new record has, also leads to RemoveFont; only kNotOnPrinter skips it. The state itself stays
// unchanged.
void GDownloadedFont::Release() {
  if (size_ == 0) return;
  if (state_ != kNotOnPrinter && owner_ != nullptr) owner_->RemoveFont(name_);
  if (owner_ != nullptr) owner_->ReleasePrinterMemory(size_);
  size_ = 0;
  counter_ = 0;
  characters_.Clear();
}

bool GDownloadedFont::HoldsAll(const uint16_t* codes, uint32_t count) const {
  return codes == nullptr || AllIn(characters_, codes, count);
}

bool GDownloadedFont::HoldsAll(const GTextString& text, uint32_t count) const {
  count = std::min<uint32_t>(count, text.Length());
  const void* data = text.Data();
  if (count == 0 || data == nullptr) return true;
  if (text.CharSize() == 2) return AllIn(characters_, static_cast<const uint16_t*>(data), count);
  if (text.CharSize() == 1) return AllIn(characters_, static_cast<const uint8_t*>(data), count);
  return characters_.Test(0) != 0;  // characters of another size read as 0
}

GDownloadedFontRef::GDownloadedFontRef(GDownloadedFont* font) : font_(font) {
  font_->references_.fetch_add(1, std::memory_order_relaxed);
}

// fetch_sub answers the count before the drop, so 1 means this was the last reference.
GDownloadedFontRef::~GDownloadedFontRef() {
  // The release orders this holder's writes before the deleting thread's delete.
  if (font_->references_.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete font_;
}

GDownloadedFontList::~GDownloadedFontList() {
  Node* node = head_;
  while (node != nullptr) {
    Node* next = node->next;
    // The record may outlive the list through another reference, so its flag is cleared while the
    // node still reaches it.
    node->font->ClearFresh();
    delete node;  // drops the reference, and the record with its last one
    node = next;
  }
}

uint32_t GDownloadedFontList::TotalSize() const {
  uint32_t total = 0;
  for (Node* node = head_; node != nullptr; node = node->next) total += node->font->Size();
  return total;
}

void GDownloadedFontList::Add(const GFontInfo& description, const GFontExtra& extra, GDownloadedFontRef* font) {
  if (font == nullptr) return;
  // Ours from here, also when the node cannot be made.
  std::unique_ptr<GDownloadedFontRef> owned(font);
  auto* node = new Node{std::move(owned), description, extra, nullptr};
  if (tail_ == nullptr) {
    head_ = node;
  } else {
    tail_->next = node;
  }
  tail_ = node;
}

// The strict comparison keeps the earlier node on a tie: stamps 7, 4, 4 choose the second. A
// released font has size 0 and is passed over until it grows again.
uint32_t GDownloadedFontList::EvictOne(const GDownloadedFont* spare) {
  Node* chosen = nullptr;
  for (Node* node = head_; node != nullptr; node = node->next) {
    if (node->font->Font() == spare) continue;
    int32_t state = node->font->State();
    bool candidate = (state == GDownloadedFont::kEvictable || state == GDownloadedFont::kEvictableToo) &&
                     node->font->Size() != 0;
    if (candidate && (chosen == nullptr || node->font->UseStamp() < chosen->font->UseStamp())) chosen = node;
  }
  if (chosen == nullptr) return 0;
  // Read first, because Release sets the size to 0.
  uint32_t freed = chosen->font->Size();
  chosen->font->Release();
  return freed;
}

void GDownloadedFontList::ReleaseAll() {
  for (Node* node = head_; node != nullptr; node = node->next) node->font->Release();
}
