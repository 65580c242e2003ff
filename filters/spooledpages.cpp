/*
 * Keeps a document's pages in order, holding the filter's own page files as small parked entries
 * while idle and as live bundles while in use. AppendOwn parks a page at once when it can, At
 * turns a parked one back into a bundle, and Settle or Repark parks it again. Copies resolve to
 * their first entry, so these steps act on that one. Entries reach runs_ by slot, and runs reach
 * edits_ by index, so an element of either must not move while the list is in use.
 */
#include "filters/spooledpages.h"

#include <climits>
#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

#include "pipeline/commandcompositeondisk.h"

// Only the pointer to the extension is kept: its text must outlive the list, since clear() still
// spells names in the destructor.
GSpooledPages::GSpooledPages(std::string directory, const char* extension)
    : directory_(std::move(directory)), extension_(extension) {}

size_t GSpooledPages::Spell(uint32_t number, char* room, size_t size) const {
  const int length = std::snprintf(room, size, "%s/%x%s", directory_.c_str(), number, extension_);
  // snprintf returns the length the whole name needs, so a length equal to `size` already means a
  // cut name and gives 0.
  return length > 0 && static_cast<size_t>(length) < size ? static_cast<size_t>(length) : 0;
}

bool GSpooledPages::Names(GCommand* page, uint32_t number) const {
  if (page == nullptr || page->isA() != GCommandCompositeOnDisk::kClassId) return false;
  char room[PATH_MAX];
  const size_t length = Spell(number, room, sizeof room);
  return length != 0 &&
         static_cast<GCommandCompositeOnDisk*>(page)->GetStore().GetFileName() == std::string_view(room, length);
}

void GSpooledPages::Entry::Park(const MParkedStoreFile& parked) {
  classSets = parked.classSets;
  // The size, the flags and the run slot share one word. An own file of 5000 bytes with run slot 3
  // has 5000 in the low 40 bits, 3 in bits 40 to 59, and kRun, kOwn and kParked set.
  closedSize = (parked.closedSize & kSizeMask) | kParked | (closedSize & kKeep) | kOwn;
  nextSequence = parked.nextSequence;
}

// One step is enough: AppendSame stores the index of a first place, never that of another copy.
size_t GSpooledPages::Origin(size_t index) const {
  const Entry& entry = entries_.at(index);
  return entry.IsSame() ? entry.number : index;
}

GCommand* GSpooledPages::At(size_t index) {
  Entry& entry = entries_.at(Origin(index));
  if (entry.IsParked()) {
    char room[PATH_MAX];
    const size_t length = Spell(entry.number, room, sizeof room);
    MParkedStoreFile parked = entry.Parked();
    GCommandCompositeOnDisk::KeptRun kept;
    const GCommandCompositeOnDisk::KeptRun* run = nullptr;
    if (entry.HasRun()) {
      const Run& slot = runs_[entry.RunSlot()];
      // A slot may hold no edit, as Repark takes the slot before it knows what the bundle hands
      // over.
      if (slot.edit != Run::kNoEdit) {
        kept = {slot.first, slot.last, slot.only, edits_[slot.edit],
                slot.before != Run::kNoEdit ? edits_[slot.before] : nullptr,
                slot.after != Run::kNoEdit ? edits_[slot.after] : nullptr};
        run = &kept;
      }
    }
    // Held before the store takes the file back: nothing can fail after.
    GCountedRef page(new GCommandCompositeOnDisk(std::string(room, length), parked, run));
    // Resetting the entry wipes these, yet Repark needs the number to name the file again and the
    // old slot to avoid taking a second one.
    const uint32_t number = entry.number;
    const uint64_t keep = entry.closedSize & Entry::kKeep;
    entry = Entry{};
    entry.live = std::move(page);
    entry.closedSize = keep | Entry::kOwn;
    entry.number = number;
  }
  // The pointer carries no hold of its own. A caller that needs the page past the next Repark or
  // clear() takes a counted reference.
  return static_cast<GCommand*>(entry.live.Get());
}

void GSpooledPages::Repark(size_t index) noexcept {
  if (index >= entries_.size()) return;
  Entry& entry = entries_[Origin(index)];
  auto* page = static_cast<GCommand*>(entry.live.Get());
  // Only the list holds it: nobody can be using the bundle that goes.
  if (entry.IsParked() || !entry.IsOwn() || page == nullptr || page->GetReferenceCount() != 0 ||
      page->isA() != GCommandCompositeOnDisk::kClassId)
    return;
  auto* bundle = static_cast<GCommandCompositeOnDisk*>(page);
  // One run, with a replaced record on either side of it at most.
  const size_t kept = bundle->KeptEditRuns();
  if (kept > 3) return;
  // Room first: nothing may fail once the file is parked.
  if (kept >= 1) {
    size_t slot = 0;
    // Indexes must stay below kNoEdit (65535), which means none. With 65531 edits and 3 kept the
    // highest new index is 65533; with 65532 edits the page stays live.
    if (edits_.size() + kept >= Run::kNoEdit || !RunSlotOf(entry, &slot)) return;
    try {
      edits_.reserve(edits_.size() + kept);
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  MParkedStoreFile parked;
  GCommandCompositeOnDisk::KeptRun run;
  if (!bundle->Park(parked, run)) return;
  entry.live.Release();
  entry.Park(parked);
  if (!entry.HasRun()) return;
  Run& slot = runs_[entry.RunSlot()];
  // Emptied even when the bundle kept no edit this time, or At would apply the one from an earlier
  // parking.
  slot = Run{};
  if (run.edit == nullptr) return;
  slot.first = run.first;
  slot.last = run.last;
  slot.only = run.only;
  slot.edit = EditIndex(std::move(run.edit));
  if (run.before != nullptr) slot.before = EditIndex(std::move(run.before));
  if (run.after != nullptr) slot.after = EditIndex(std::move(run.after));
}

// Edits are compared by pointer, and only the last 16 are looked at. An older one is added again,
// which costs room but still gives a right index.
uint16_t GSpooledPages::EditIndex(std::shared_ptr<const GReplayEdit>&& edit) {
  // Pages mostly share the edits of the pages just before them.
  for (size_t i = edits_.size(), looked = 0; i-- > 0 && looked < 16; ++looked)
    if (edits_[i] == edit) return static_cast<uint16_t>(i);
  edits_.push_back(std::move(edit));
  return static_cast<uint16_t>(edits_.size() - 1);
}

bool GSpooledPages::RunSlotOf(Entry& entry, size_t* slot) noexcept {
  if (entry.HasRun()) {
    *slot = entry.RunSlot();
    return true;
  }
  if (runs_.size() >= Entry::kRunSlots) return false;
  try {
    runs_.emplace_back();
  } catch (const std::bad_alloc&) {
    return false;
  }
  *slot = runs_.size() - 1;
  // The slot bits are still zero here because kRun was not set, so OR is enough. A slot stays with
  // its entry until clear().
  entry.closedSize |= Entry::kRun | (static_cast<uint64_t>(*slot) << Entry::kRunShift);
  return true;
}

void GSpooledPages::Settle(size_t index) {
  if (index >= entries_.size()) return;
  Entry& entry = entries_[Origin(index)];
  auto* page = static_cast<GCommand*>(entry.live.Get());
  if (entry.IsOwn() && page != nullptr && page->GetReferenceCount() == 0 &&
      page->isA() == GCommandCompositeOnDisk::kClassId)
    static_cast<GCommandCompositeOnDisk*>(page)->Close();
  Repark(index);
}

// These entries lack kOwn, so Repark and Settle leave them live and each place has its own hold.
void GSpooledPages::Append(GCommand* page, uint32_t times) {
  for (uint32_t i = 0; i < times; ++i) {
    entries_.emplace_back();
    entries_.back().live = page;
  }
}

size_t GSpooledPages::AppendOwn(GCommand* page, uint32_t number, uint32_t times) {
  const size_t first = entries_.size();
  if (times == 0) return first;
  // Parked only when nobody but the caller holds the bundle and it names
  // the file this number names: it is made again from those alone.
  if (!Names(page, number)) {
    Append(page, times);
    return first;
  }
  // The entry is made before the file is parked: if growing the list threw afterwards, no entry
  // would be left to delete the file.
  entries_.emplace_back();
  Entry& entry = entries_.back();
  entry.number = number;
  MParkedStoreFile parked;
  if (page->GetReferenceCount() <= 0 && static_cast<GCommandCompositeOnDisk*>(page)->Park(parked)) {
    entry.Park(parked);
  } else {
    // It may park once the others let go.
    entry.live = page;
    entry.closedSize = Entry::kOwn;
  }
  for (uint32_t i = 1; i < times; ++i) AppendSame(first);
  return first;
}

void GSpooledPages::AppendSame(size_t index) {
  // Appending index 0 gives entry 1 with number 0; appending index 1 then gives entry 2, also with
  // number 0.
  const size_t origin = Origin(index);
  const Entry& entry = entries_.at(origin);
  if (!entry.IsOwn()) {
    Append(static_cast<GCommand*>(entry.live.Get()));
    return;
  }
  entries_.emplace_back();
  entries_.back().closedSize = Entry::kSame;
  entries_.back().number = static_cast<uint32_t>(origin);
}

bool GSpooledPages::PageReadsBack(GCommand* page) {
  auto* file = dynamic_cast<GCommandCompositeOnDisk*>(page);
  // A page file closed whole and untouched since need not be read again.
  if (file == nullptr || file->GetStore().IsClosedSound()) return true;
  MPersistentCompositeOnDisk& store = file->GetStore();
  store.Open();
  const bool readable = store.GetError() == 0;
  store.Close();
  return readable;
}

bool GSpooledPages::Readable() {
  char room[PATH_MAX];
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (entry.IsSame()) continue;
    if (entry.IsParked()) {
      const size_t length = Spell(entry.number, room, sizeof room);
      // A file closed whole and untouched since need not be read again.
      if (length != 0 && MPersistentCompositeOnDisk::IsParkedSound(std::string(room, length), entry.Parked()))
        continue;
    }
    // Reached by live pages and by parked files not known to be sound. The page is parked again
    // before the result is looked at, so a failure does not leave it live.
    const bool readable = PageReadsBack(At(i));
    Repark(i);
    if (!readable) return false;
  }
  return true;
}

void GSpooledPages::clear() noexcept {
  char room[PATH_MAX];
  for (Entry& entry : entries_) {
    // Copies are never parked themselves, so a file with three places is dropped once, by its
    // first.
    if (!entry.IsParked()) {
      entry.live.Release();
    } else {
      MParkedStoreFile parked = entry.Parked();
      MPersistentCompositeOnDisk::DropParked(std::string_view(room, Spell(entry.number, room, sizeof room)), parked);
    }
  }
  entries_.clear();
  runs_.clear();
  edits_.clear();
}

size_t GSpooledPages::ParkedCount() const {
  size_t parked = 0;
  for (const Entry& entry : entries_) parked += entry.IsParked() ? 1 : 0;
  return parked;
}

// A copy that names a first place counts neither here nor as parked: an own page appended three
// times and parked gives 1 parked, 0 live and a size of 3.
size_t GSpooledPages::LiveCount() const {
  size_t live = 0;
  for (const Entry& entry : entries_) live += entry.live ? 1 : 0;
  return live;
}
