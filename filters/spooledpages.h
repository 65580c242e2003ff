// The pages a spooling filter holds for a document, in emission-list order.
//
// A long job waits with thousands of pages on the spool disk: a page file
// that only the filter holds waits parked, as its name's number and what the
// store knew of the file (a few dozen bytes), instead of as a live bundle and
// the store's table entry for its file. It becomes a bundle again when it is
// asked for, and parks again once nobody else holds it (Repark): the pages go
// out one at a time, each a bundle only while it is walked
// (filters/spooledrecording.h). A page file appended several times (copies)
// waits once; its other places name the first. A page file that keeps an
// edit to make when it is read back (a layout's placement, a turn) waits
// with it: one run of records and the edit, shared by the pages that keep
// the same one, and the replacements kept for the records next to the run
// (a laid-out page's start and end). Pages held elsewhere too and blank pages in memory stay live.
//
// The list is shared by the filter and the recordings it hands on, and lives
// as long as the last of them. Clearing deletes the parked files (nothing
// else would) without allocating: it runs on discards and in destructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/component.h"
#include "core/diskstore.h"

class GCommand;
class GReplayEdit;

class GSpooledPages {
 public:
  // Page files are named `directory`/<number in hex><extension>.
  GSpooledPages(std::string directory, const char* extension);
  ~GSpooledPages() { clear(); }
  GSpooledPages(const GSpooledPages&) = delete;
  GSpooledPages& operator=(const GSpooledPages&) = delete;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The page at `index`, a bundle again when it waited parked (kept live
  // until Repark). Throws bad_alloc when it cannot be made.
  GCommand* At(size_t index);
  GCommand* Back() { return At(entries_.size() - 1); }
  // Parks the page at `index` again when it is a page file of this list that
  // nobody else holds and that is still as its maker left it; else it stays
  // live. Allocates nothing.
  void Repark(size_t index) noexcept;
  // As Repark, closing the page file first when only the list holds it and
  // a look left it open.
  void Settle(size_t index);
  // Appends a page `times` times, held.
  void Append(GCommand* page, uint32_t times = 1);
  // Appends a page file this filter made, named by `number`, `times` times:
  // parked when the caller's is the only hold on it, else held. Answers the
  // index of its first place.
  size_t AppendOwn(GCommand* page, uint32_t number, uint32_t times = 1);
  // Appends the page at `index` once more.
  void AppendSame(size_t index);
  // Whether every parked page file is still as it was closed, without
  // opening any; live page files are checked as bundles.
  bool Readable();
  // Whether a page file can be read back (anything else can).
  static bool PageReadsBack(GCommand* page);
  // Releases every page; parked files are deleted.
  void clear() noexcept;
  // How many pages wait parked (tests and checks).
  size_t ParkedCount() const;
  // How many entries are live bundles (tests and checks).
  size_t LiveCount() const;

 private:
  // 32 bytes: a parked file's facts, flattened, with the top bits of its
  // size telling how the entry stands (no file is that large).
  struct Entry {
    GCountedRef live;
    const StoreClassSets* classSets = nullptr;
    uint64_t closedSize = 0;
    uint32_t nextSequence = 0;
    // The file's number when kOwn; the first place's index when kSame.
    uint32_t number = 0;

    static constexpr uint64_t kParked = uint64_t{1} << 63;
    static constexpr uint64_t kOwn = uint64_t{1} << 62;
    static constexpr uint64_t kSame = uint64_t{1} << 61;
    // The entry has a slot in runs_, its index in bits 40 to 59.
    static constexpr uint64_t kRun = uint64_t{1} << 60;
    static constexpr int kRunShift = 40;
    static constexpr uint64_t kRunSlots = uint64_t{1} << 20;
    static constexpr uint64_t kSizeMask = (uint64_t{1} << kRunShift) - 1;
    static constexpr uint64_t kKeep = kOwn | kRun | ((kRunSlots - 1) << kRunShift);
    bool IsParked() const { return (closedSize & kParked) != 0; }
    bool IsOwn() const { return (closedSize & kOwn) != 0; }
    bool IsSame() const { return (closedSize & kSame) != 0; }
    bool HasRun() const { return (closedSize & kRun) != 0; }
    size_t RunSlot() const { return static_cast<size_t>((closedSize >> kRunShift) & (kRunSlots - 1)); }
    void Park(const MParkedStoreFile& parked);
    MParkedStoreFile Parked() const { return {classSets, closedSize & kSizeMask, nextSequence}; }
  };
  // A parked page's kept edit: its records and the edit in edits_
  // (kNoEdit: none), and the replacements of the records just before and
  // just after them (a laid-out page's start and end).
  struct Run {
    uint32_t first = 0;
    uint32_t last = 0;
    uint16_t only = 0;
    uint16_t edit = kNoEdit;
    uint16_t before = kNoEdit;
    uint16_t after = kNoEdit;
    static constexpr uint16_t kNoEdit = 0xFFFF;
  };
  // The index in edits_ of `edit`, added when new (room was made).
  uint16_t EditIndex(std::shared_ptr<const GReplayEdit>&& edit);
  // The slot `entry` keeps its run in, made when it has none; false when
  // none can be had (nothing changed).
  bool RunSlotOf(Entry& entry, size_t* slot) noexcept;
  // The entry whose page the one at `index` is (itself unless kSame).
  size_t Origin(size_t index) const;
  // Spells a page file's name into `room` (of `size` bytes); its length,
  // 0 when it does not fit.
  size_t Spell(uint32_t number, char* room, size_t size) const;
  // Whether `page` is a bundle on the file `number` names.
  bool Names(GCommand* page, uint32_t number) const;

  std::string directory_;
  const char* extension_;
  std::deque<Entry> entries_;
  // A deque: a long job's runs grow without being copied.
  std::deque<Run> runs_;
  // The distinct edits the parked pages keep (few: pages share them).
  std::vector<std::shared_ptr<const GReplayEdit>> edits_;
};
