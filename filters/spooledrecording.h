// The recording a spooling filter hands on at the end of a document (or of
// its first half): the document's own commands, and its spooled pages in
// their new order as places in the filter's page list (filters/spooledpages.h)
// rather than as bundles. A cursor makes a waiting page a bundle when it
// reaches it and parks it again when it moves on, so however long the
// document, only the pages being walked are bundles: every peripheral after
// the filter walks the recording whole, one page at a time.
//
// Pages that follow one another in the recording form a run: one stand-in
// child and a 4-byte index a page. Stand-ins are never handed out: cursors
// give the pages. A page that a walk replaced by a no-op (a later spooling
// filter took it) stays a no-op in its run; any other replacement splits
// the run there. The recording holds its page lists: their waiting files go
// with the last of them. A page named at several places in a row (driver
// copies) stays a bundle from the first of them to the last, and meanwhile
// its file may keep a walk's commands for the next walk
// (pipeline/commandcompositeondisk.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/spooledpages.h"
#include "pipeline/commandcomposite.h"

class GSpooledRecording : public GCommandComposite {
 public:
  GSpooledRecording();
  // Shares the children and the page lists.
  GSpooledRecording(const GSpooledRecording& other);
  GSpooledRecording& operator=(const GSpooledRecording&) = delete;
  ~GSpooledRecording() override;

  RWCollectable* copy() const override { return new GSpooledRecording(*this); }

  void Insert(MPersistentComponent* child) override;
  void Prepend(MPersistentComponent* child) override;
  void Clear() override;
  // Room for `count` more pages in the next run, so that a long run is
  // not copied as it grows.
  void ExpectPages(size_t count) { expected_ = count; }
  // Appends the page at `index` of `pages`.
  void InsertPage(const std::shared_ptr<GSpooledPages>& pages, size_t index);
  GCommandCursor* CreateCommandCursor() override;
  // How many pages the runs hold (tests and checks).
  size_t PageCount() const;

  // Whether every page can be read back: waiting files are checked on the
  // disk without being opened; a page file that is a bundle is opened unless
  // it is surely as it was closed.
  bool Readable();

 private:
  friend class GSpooledRecordingCursor;

  static constexpr uint32_t kNoRun = ~uint32_t{0};
  // An index a walk replaced by a no-op.
  static constexpr uint32_t kTaken = ~uint32_t{0};
  struct Run {
    std::shared_ptr<GSpooledPages> pages;
    std::vector<uint32_t> indexes;
  };
  // The run at child `position` (null for a plain child).
  Run* RunAt(size_t position);
  // Makes child `position`, a page of its run at `offset`, `command`: the
  // pages after it go to a new run after it. Throws bad_alloc when it cannot.
  void Split(size_t position, size_t offset, GCommand* command);

  std::vector<Run> runs_;
  // One per child: its run, or kNoRun.
  std::vector<uint32_t> runOf_;
  GCountedRef standIn_;
  size_t expected_ = 0;
};
