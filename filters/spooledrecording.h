// The recording a spooling filter hands on at the end of a document (or of
// its first half): the document's own commands, and its spooled pages in
// their new order as places in the filter's page list (filters/spooledpages.h)
// rather than as bundles. A cursor makes a waiting page a bundle when it
// reaches it and parks it again when it moves on, so however long the
// document, only the pages being walked are bundles: every peripheral after
// the filter walks the recording whole, one page at a time.
//
// A page's place costs a shared stand-in child and its 8-byte reference. A
// stand-in is never handed out: cursors give the page. A page a cursor's
// replacement took the place of stays where it was put. The recording holds
// its page lists: their waiting files go with the last of them.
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
  // Appends the page at `index` of `pages`.
  void InsertPage(const std::shared_ptr<GSpooledPages>& pages, size_t index);
  GCommandCursor* CreateCommandCursor() override;

  // Whether every page can be read back: waiting files are checked on the
  // disk without being opened; a page file that is a bundle is opened unless
  // it is surely as it was closed.
  bool Readable();

 private:
  friend class GSpooledRecordingCursor;

  static constexpr uint64_t kNoPage = ~uint64_t{0};
  // The list and index a place names (kNoPage: a plain child).
  GSpooledPages* PagesOf(uint64_t place, size_t* index) const;

  std::vector<std::shared_ptr<GSpooledPages>> lists_;
  // One per child: (list << 32) | index for a page's place.
  std::vector<uint64_t> places_;
  GCountedRef standIn_;
};
