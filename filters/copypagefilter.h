// Makes the copies of a job when the printer cannot collate them itself:
// every page is spooled, the job's copy count goes down to 1, and at the end
// each page is handed on as many times as copies were asked for (page 1 n
// times, then page 2 n times, ...). With manual duplex it hands on what it
// has at the first-half marker and later only the second half. Uncollated
// copies of a job the printer prints on both sides are made here by sheet
// (front and back n times, then the next sheet), as the printer's own
// per-page copies would put a page on both sides of a sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/spoolingfilter.h"

class GCopyPageFilter : public GSpoolingFilter {
  PRN_DECLARE_COMPONENT(GCopyPageFilter, GSpoolingFilter, 1113)

 public:
  GCopyPageFilter();
  GCopyPageFilter(const GCopyPageFilter& other);

  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t DocumentEnd(GDocumentEnd& command) override;
  uint16_t PageStart(GPageStart& command) override;
  uint16_t PageEnd(GPageEnd& command) override;
  uint16_t JobAbort(GJobAbort& command) override;

 protected:
  uint16_t FirstHalf(GCommand& marker) override;
  bool HandsOnAtMarker() const override { return true; }
  void TakeWalkedPage(GCommand* page) override;

 private:
  void Emit();
  void ResetCounts();
  // Appends n copies of a page, or of its sheet once the sheet is complete.
  // Takes the page: `page` is empty afterwards.
  void AddCopies(GCountedRef& page, uint16_t n);
  void CloseLastSheet();
  // The copies of the job, bounded by the model's copy range.
  uint16_t ClampCopies(int32_t copies) const;

  int32_t afterFirstHalf_ = 0;
  // The pages in the order they go out, copies included, as indexes in the
  // page list (a page file waits there once however many copies name it).
  std::vector<uint32_t> order_;
  // Entries of order_ when the first half was handed on.
  size_t firstHalfEntries_ = 0;
  uint16_t copies_ = 1;
  uint16_t maxCopies_ = 999;
  // Sheet copies: 1 when the printer prints both sides; the front waiting
  // for its back and the copies it asked for.
  int32_t sheets_ = 0;
  GCountedRef front_;
  uint16_t frontCopies_ = 1;
  // Whether the waiting front is a page file this filter closed, named by
  // frontName_.
  bool frontOwn_ = false;
  uint32_t frontName_ = 0;
};
