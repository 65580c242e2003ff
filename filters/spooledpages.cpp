#include "filters/spooledpages.h"

#include <climits>
#include <cstdio>
#include <string_view>

#include "pipeline/commandcompositeondisk.h"

GSpooledPages::GSpooledPages(const std::string& directory, const char* extension)
    : directory_(directory), extension_(extension) {}

size_t GSpooledPages::Spell(uint32_t number, char* room, size_t size) const {
  const int length = std::snprintf(room, size, "%s/%x%s", directory_.c_str(), number, extension_);
  return length > 0 && static_cast<size_t>(length) < size ? static_cast<size_t>(length) : 0;
}

void GSpooledPages::Entry::Park(const MParkedStoreFile& parked) {
  classSets = parked.classSets;
  closedSize = parked.closedSize | kParked;
  nextSequence = parked.nextSequence;
}

GCommand* GSpooledPages::At(size_t index) {
  Entry& entry = entries_.at(index);
  if (entry.IsParked()) {
    char room[PATH_MAX];
    const size_t length = Spell(entry.number, room, sizeof room);
    MParkedStoreFile parked = entry.Parked();
    // Held before the store takes the file back: nothing can fail after.
    GCountedRef page(new GCommandCompositeOnDisk(std::string(room, length), parked));
    entry = Entry{};
    entry.live = std::move(page);
  }
  return static_cast<GCommand*>(entry.live.Get());
}

void GSpooledPages::Append(GCommand* page, uint32_t times) {
  for (uint32_t i = 0; i < times; ++i) {
    entries_.emplace_back();
    entries_.back().live = page;
  }
}

void GSpooledPages::AppendOwn(GCommand* page, uint32_t number) {
  auto* bundle = page != nullptr && page->isA() == GCommandCompositeOnDisk::kClassId
                     ? static_cast<GCommandCompositeOnDisk*>(page)
                     : nullptr;
  char room[PATH_MAX];
  const size_t length = Spell(number, room, sizeof room);
  // Parked only when nobody but the caller holds the bundle and it names
  // the file this number names: it is made again from those alone.
  if (bundle == nullptr || bundle->GetReferenceCount() > 0 || length == 0 ||
      bundle->GetStore().GetFileName() != std::string_view(room, length)) {
    Append(page);
    return;
  }
  entries_.emplace_back();
  Entry& entry = entries_.back();
  MParkedStoreFile parked;
  if (bundle->Park(parked)) {
    entry.Park(parked);
    entry.number = number;
  } else {
    entry.live = page;
  }
}

void GSpooledPages::clear() noexcept {
  char room[PATH_MAX];
  for (Entry& entry : entries_) {
    if (!entry.IsParked()) {
      entry.live.Release();
    } else {
      MParkedStoreFile parked = entry.Parked();
      MPersistentCompositeOnDisk::DropParked(std::string_view(room, Spell(entry.number, room, sizeof room)), parked);
    }
  }
  entries_.clear();
}

size_t GSpooledPages::ParkedCount() const {
  size_t parked = 0;
  for (const Entry& entry : entries_) parked += entry.IsParked() ? 1 : 0;
  return parked;
}
