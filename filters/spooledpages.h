// The pages a spooling filter holds for a document, in emission-list order.
//
// A long job waits with thousands of pages on the spool disk: a page file
// that only the filter holds waits parked, as its name's number and what the
// store knew of the file (a few dozen bytes), instead of as a live bundle and
// the store's table entry for its file. It becomes a bundle again when it is
// asked for, once the pages go out. Pages held elsewhere too, blank pages in
// memory and pages appended several times stay live.
//
// Clearing deletes the parked files (nothing else would) without allocating:
// it runs on discards and in destructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "core/component.h"
#include "core/diskstore.h"

class GCommand;

class GSpooledPages {
 public:
  // Page files are named `directory`/<number in hex><extension>; the
  // directory string is the filter's and must outlive the list's pages.
  GSpooledPages(const std::string& directory, const char* extension);
  ~GSpooledPages() { clear(); }
  GSpooledPages(const GSpooledPages&) = delete;
  GSpooledPages& operator=(const GSpooledPages&) = delete;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The page at `index`, a bundle again when it waited parked (kept live
  // from then on). Throws bad_alloc when it cannot be made.
  GCommand* At(size_t index);
  GCommand* Back() { return At(entries_.size() - 1); }
  // Appends a page `times` times, held.
  void Append(GCommand* page, uint32_t times = 1);
  // Appends a page file this filter made, named by `number`: parked when
  // the caller's is the only hold on it, else held.
  void AppendOwn(GCommand* page, uint32_t number);
  // Releases every page; parked files are deleted.
  void clear() noexcept;
  // How many pages wait parked (tests and checks).
  size_t ParkedCount() const;

 private:
  // 32 bytes: a parked file's facts, flattened, with the top bit of its
  // size telling that it is parked (no file is that large).
  struct Entry {
    GCountedRef live;
    const StoreClassSets* classSets = nullptr;
    uint64_t closedSize = 0;
    uint32_t nextSequence = 0;
    uint32_t number = 0;

    static constexpr uint64_t kParked = uint64_t{1} << 63;
    bool IsParked() const { return (closedSize & kParked) != 0; }
    void Park(const MParkedStoreFile& parked);
    MParkedStoreFile Parked() const { return {classSets, closedSize & ~kParked, nextSequence}; }
  };
  // Spells a page file's name into `room` (of `size` bytes); its length,
  // 0 when it does not fit.
  size_t Spell(uint32_t number, char* room, size_t size) const;

  const std::string& directory_;
  const char* extension_;
  std::deque<Entry> entries_;
};
