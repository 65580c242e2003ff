#include "filters/spooledrecording.h"

#include <utility>

#include "pipeline/commandcompositeondisk.h"
#include "pipeline/jobcommands.h"

// Walks the recording; a page's place gives the page, a bundle for as long
// as the cursor stays on it.
class GSpooledRecordingCursor : public GCommandCursor {
 public:
  explicit GSpooledRecordingCursor(GSpooledRecording& recording) : recording_(recording) {}
  ~GSpooledRecordingCursor() override { Return(); }

  bool Advance() override {
    Return();
    const size_t count = recording_.Count();
    if (position_ + 1 >= count || position_ + 1 >= recording_.places_.size()) {
      position_ = count;
      return false;
    }
    ++position_;
    size_t index = 0;
    if (GSpooledPages* pages = recording_.PagesOf(recording_.places_[position_], &index)) {
      page_ = GCountedRef(pages->At(index));
      lent_ = pages;
      lentIndex_ = index;
    }
    return true;
  }
  GCommand* Current() override {
    if (page_) return static_cast<GCommand*>(page_.Get());
    return position_ < recording_.Count() ? recording_.At(static_cast<uint32_t>(position_)) : nullptr;
  }
  void ReplaceCurrent(GCommand* command) override {
    if (command == nullptr || position_ >= recording_.Count() || command == page_.Get()) return;
    recording_.SetChildAt(position_, command);
    if (position_ < recording_.places_.size()) recording_.places_[position_] = GSpooledRecording::kNoPage;
    Return();
  }
  uint16_t Finish() override {
    Return();
    return 0;
  }

 private:
  // The page the cursor stood on waits again, unless someone else kept it.
  void Return() noexcept {
    if (lent_ == nullptr) return;
    page_.Release();
    lent_->Repark(lentIndex_);
    lent_ = nullptr;
  }

  GSpooledRecording& recording_;
  size_t position_ = static_cast<size_t>(-1);
  GCountedRef page_;
  GSpooledPages* lent_ = nullptr;
  size_t lentIndex_ = 0;
};

GSpooledRecording::GSpooledRecording() : GCommandComposite(0), standIn_(new GNoCommand(0)) {}

GSpooledRecording::GSpooledRecording(const GSpooledRecording& other)
    : GCommandComposite(other), lists_(other.lists_), places_(other.places_), standIn_(other.standIn_) {}

GSpooledRecording::~GSpooledRecording() = default;

void GSpooledRecording::Insert(MPersistentComponent* child) {
  places_.push_back(kNoPage);
  const uint32_t before = Count();
  GCommandComposite::Insert(child);
  if (Count() == before) places_.pop_back();
}

void GSpooledRecording::Prepend(MPersistentComponent* child) {
  places_.insert(places_.begin(), kNoPage);
  const uint32_t before = Count();
  GCommandComposite::Prepend(child);
  if (Count() == before) places_.erase(places_.begin());
}

void GSpooledRecording::Clear() {
  GCommandComposite::Clear();
  places_.clear();
}

void GSpooledRecording::InsertPage(const std::shared_ptr<GSpooledPages>& pages, size_t index) {
  if (pages == nullptr || index >= pages->size()) return;
  if (lists_.empty() || lists_.back() != pages) lists_.push_back(pages);
  const uint64_t place = (static_cast<uint64_t>(lists_.size() - 1) << 32) | static_cast<uint32_t>(index);
  places_.push_back(place);
  const uint32_t before = Count();
  GCommandComposite::Insert(standIn_.Get());
  if (Count() == before) places_.pop_back();
}

GSpooledPages* GSpooledRecording::PagesOf(uint64_t place, size_t* index) const {
  if (place == kNoPage) return nullptr;
  const size_t list = static_cast<size_t>(place >> 32);
  if (list >= lists_.size()) return nullptr;
  *index = static_cast<uint32_t>(place);
  return lists_[list].get();
}

GCommandCursor* GSpooledRecording::CreateCommandCursor() { return new GSpooledRecordingCursor(*this); }

bool GSpooledRecording::Readable() {
  for (const std::shared_ptr<GSpooledPages>& pages : lists_)
    if (!pages->Readable()) return false;
  const GCommand* last = nullptr;
  for (uint32_t i = 0; i < Count() && i < places_.size(); ++i) {
    if (places_[i] != kNoPage) continue;
    auto* page = dynamic_cast<GCommandCompositeOnDisk*>(At(i));
    if (page == nullptr || page == last) continue;
    last = page;
    MPersistentCompositeOnDisk& store = page->GetStore();
    // A page file closed whole and untouched since need not be read again.
    if (store.IsClosedSound()) continue;
    store.Open();
    const bool readable = store.GetError() == 0;
    store.Close();
    if (!readable) return false;
  }
  return true;
}
