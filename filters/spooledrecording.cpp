#include "filters/spooledrecording.h"

#include <new>
#include <utility>

#include "pipeline/commandcompositeondisk.h"
#include "pipeline/jobcommands.h"

// Walks the recording; a page of a run gives the page, a bundle for as long
// as the cursor stays on it.
class GSpooledRecordingCursor : public GCommandCursor {
 public:
  explicit GSpooledRecordingCursor(GSpooledRecording& recording) : recording_(recording) {}
  ~GSpooledRecordingCursor() override { Return(); }

  bool Advance() override {
    // The next copy of the page lent: it stays lent, and a walk of it may
    // give the same commands again.
    if (RepeatsLent()) {
      ++offset_;
      return true;
    }
    Settle();
    const size_t count = Count();
    GSpooledRecording::Run* run = position_ < count ? recording_.RunAt(position_) : nullptr;
    if (run != nullptr && offset_ + 1 < run->indexes.size()) {
      ++offset_;
    } else {
      // The next child; a run emptied by a split is passed over.
      do {
        ++position_;
        offset_ = 0;
        run = position_ < count ? recording_.RunAt(position_) : nullptr;
      } while (position_ < count && run != nullptr && run->indexes.empty());
      if (position_ >= count) {
        position_ = count;
        return false;
      }
    }
    if (run != nullptr) Lend(*run);
    return true;
  }
  GCommand* Current() override {
    if (page_) return static_cast<GCommand*>(page_.Get());
    if (position_ >= Count()) return nullptr;
    // A page taken by a walk before reads as the no-op it was replaced by.
    return taken_ ? recording_.standIn_.As<GCommand>() : recording_.At(static_cast<uint32_t>(position_));
  }
  void ReplaceCurrent(GCommand* command) override {
    if (command == nullptr || position_ >= Count()) return;
    GSpooledRecording::Run* run = recording_.RunAt(position_);
    if (run == nullptr) {
      recording_.SetChildAt(position_, command);
      return;
    }
    if (command == page_.Get() || command == recording_.standIn_.Get()) return;
    Settle();
    if (command->isA() == GNoCommand::kClassId) {
      run->indexes[offset_] = GSpooledRecording::kTaken;
      taken_ = true;
      // The run keeps no no-op: one nobody holds goes.
      DeleteIfUnreferenced(command);
      return;
    }
    recording_.Split(position_, offset_, command);
    // The cursor stands on the replacement, a plain child now.
    if (offset_ > 0) ++position_;
    offset_ = 0;
  }
  uint16_t Finish() override {
    Settle();
    return 0;
  }

 private:
  size_t Count() const { return recording_.Count(); }
  // Whether the next place of the run names the page lent now.
  bool RepeatsLent() {
    if (lent_ == nullptr || position_ >= Count()) return false;
    GSpooledRecording::Run* run = recording_.RunAt(position_);
    return run != nullptr && run->pages.get() == lent_ && offset_ + 1 < run->indexes.size() &&
           run->indexes[offset_ + 1] == lentIndex_;
  }
  // The page file lent, if the page is one.
  GCommandCompositeOnDisk* LentFile() const {
    auto* page = static_cast<GCommand*>(page_.Get());
    return page != nullptr && page->isA() == GCommandCompositeOnDisk::kClassId
               ? static_cast<GCommandCompositeOnDisk*>(page)
               : nullptr;
  }
  void Lend(GSpooledRecording::Run& run) {
    const uint32_t index = run.indexes[offset_];
    if (index == GSpooledRecording::kTaken) {
      taken_ = true;
      return;
    }
    page_ = GCountedRef(run.pages->At(index));
    lent_ = run.pages.get();
    lentIndex_ = index;
    if (GCommandCompositeOnDisk* file = LentFile(); file != nullptr && RepeatsLent()) file->RememberWalks(true);
  }
  // The page the cursor stood on waits again, unless someone else kept it.
  void Settle() {
    if (lent_ == nullptr) return Return();
    if (GCommandCompositeOnDisk* file = LentFile()) file->RememberWalks(false);
    page_.Release();
    GSpooledPages* pages = std::exchange(lent_, nullptr);
    taken_ = false;
    pages->Settle(lentIndex_);
  }
  // As Settle, without closing a page file left open (in the destructor).
  void Return() noexcept {
    taken_ = false;
    if (lent_ == nullptr) return;
    if (GCommandCompositeOnDisk* file = LentFile()) file->RememberWalks(false);
    page_.Release();
    lent_->Repark(lentIndex_);
    lent_ = nullptr;
  }

  GSpooledRecording& recording_;
  size_t position_ = static_cast<size_t>(-1);
  size_t offset_ = 0;
  GCountedRef page_;
  GSpooledPages* lent_ = nullptr;
  size_t lentIndex_ = 0;
  bool taken_ = false;
};

GSpooledRecording::GSpooledRecording() : GCommandComposite(0), standIn_(new GNoCommand(0)) {}

GSpooledRecording::GSpooledRecording(const GSpooledRecording& other)
    : GCommandComposite(other), runs_(other.runs_), runOf_(other.runOf_), standIn_(other.standIn_) {}

GSpooledRecording::~GSpooledRecording() = default;

void GSpooledRecording::Insert(MPersistentComponent* child) {
  runOf_.push_back(kNoRun);
  const uint32_t before = Count();
  GCommandComposite::Insert(child);
  if (Count() == before) runOf_.pop_back();
}

void GSpooledRecording::Prepend(MPersistentComponent* child) {
  runOf_.insert(runOf_.begin(), kNoRun);
  const uint32_t before = Count();
  GCommandComposite::Prepend(child);
  if (Count() == before) runOf_.erase(runOf_.begin());
}

void GSpooledRecording::Clear() {
  GCommandComposite::Clear();
  runOf_.clear();
  runs_.clear();
}

GSpooledRecording::Run* GSpooledRecording::RunAt(size_t position) {
  if (position >= runOf_.size() || runOf_[position] == kNoRun) return nullptr;
  return &runs_[runOf_[position]];
}

void GSpooledRecording::InsertPage(const std::shared_ptr<GSpooledPages>& pages, size_t index) {
  if (pages == nullptr || index >= pages->size()) return;
  if (index >= kTaken) {
    // Beyond what a run can name: the page goes in as a bundle.
    Insert(pages->At(index));
    return;
  }
  Run* last = Count() > 0 ? RunAt(Count() - 1) : nullptr;
  if (last == nullptr || last->pages != pages) {
    Run run{pages, {}};
    run.indexes.reserve(expected_);
    expected_ = 0;
    runs_.push_back(std::move(run));
    runOf_.push_back(static_cast<uint32_t>(runs_.size() - 1));
    const uint32_t before = Count();
    GCommandComposite::Insert(standIn_.Get());
    if (Count() == before) {
      runOf_.pop_back();
      runs_.pop_back();
      return;
    }
    last = &runs_.back();
  }
  last->indexes.push_back(static_cast<uint32_t>(index));
}

void GSpooledRecording::Split(size_t position, size_t offset, GCommand* command) {
  // What can fail comes first.
  runs_.reserve(runs_.size() + 1);
  runOf_.reserve(runOf_.size() + 2);
  Run& run = runs_[runOf_[position]];
  Run tail{run.pages, std::vector<uint32_t>(run.indexes.begin() + static_cast<ptrdiff_t>(offset) + 1, run.indexes.end())};
  size_t at = position;
  if (offset == 0) {
    SetChildAt(position, command);
    runOf_[position] = kNoRun;
  } else {
    if (!InsertChildAt(position + 1, command)) throw std::bad_alloc();
    runOf_.insert(runOf_.begin() + static_cast<ptrdiff_t>(position) + 1, kNoRun);
    at = position + 1;
  }
  run.indexes.resize(offset);
  if (tail.indexes.empty()) return;
  // The pages after the replacement would be lost: the walk fails instead.
  if (!InsertChildAt(at + 1, standIn_.As<GCommand>())) throw std::bad_alloc();
  runs_.push_back(std::move(tail));
  runOf_.insert(runOf_.begin() + static_cast<ptrdiff_t>(at) + 1, static_cast<uint32_t>(runs_.size() - 1));
}

GCommandCursor* GSpooledRecording::CreateCommandCursor() { return new GSpooledRecordingCursor(*this); }

size_t GSpooledRecording::PageCount() const {
  size_t count = 0;
  for (const Run& run : runs_)
    for (uint32_t index : run.indexes) count += index != kTaken ? 1 : 0;
  return count;
}

bool GSpooledRecording::Readable() {
  const GSpooledPages* checked = nullptr;
  for (Run& run : runs_) {
    if (run.pages.get() == checked) continue;
    checked = run.pages.get();
    if (!run.pages->Readable()) return false;
  }
  const GCommand* last = nullptr;
  for (uint32_t i = 0; i < Count() && i < runOf_.size(); ++i) {
    if (runOf_[i] != kNoRun) continue;
    GCommand* page = At(i);
    if (page == last) continue;
    last = page;
    if (!GSpooledPages::PageReadsBack(page)) return false;
  }
  return true;
}
