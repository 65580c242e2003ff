// Duplex on a printer that cannot turn the paper: every page is spooled, one
// half of the pages is handed on at the first-half marker (the user then puts
// the printed stack back into a tray) and the other half at the document end.
// At the document start the filter also decides whether a duplex request is
// served by the duplex unit, done by hand or dropped.
//
// A document end that comes without a first-half marker hands on the whole
// document in page order, upright, so that nothing is lost. Pages that other
// filters bundled get the same page-start work as plain ones, and copies are
// made here once, never also by the printer. Whether only one page was
// spooled is noted in the job's settings, never in the shared printer model.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/spoolingfilter.h"

class GManualDuplexFilter : public GSpoolingFilter {
  PRN_DECLARE_COMPONENT(GManualDuplexFilter, GSpoolingFilter, 1110)

 public:
  static constexpr int32_t kSinglePage = 1010;

  GManualDuplexFilter();
  explicit GManualDuplexFilter(int16_t secondPassSource);
  GManualDuplexFilter(const GManualDuplexFilter& other);

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t DocumentEnd(GDocumentEnd& command) override;
  uint16_t PageStart(GPageStart& command) override;
  uint16_t PageEnd(GPageEnd& command) override;
  uint16_t JobAbort(GJobAbort& command) override;

  int16_t GetSecondPassSource() const { return secondPassSource_; }
  int32_t FirstHalfOrder() const { return firstHalfOrder_; }
  int32_t SecondHalfOrder() const { return secondHalfOrder_; }

 protected:
  uint32_t OwnFieldsSize() const override { return 2; }
  void SaveOwnFields(RWvostream& stream) const override;
  void RestoreOwnFields(RWvistream& stream) override;
  uint16_t FirstHalf(GCommand& marker) override;
  bool HandsOnAtMarker() const override { return true; }
  void TakeWalkedPage(GCommand* page) override;

 private:
  bool DecideManual(GDocumentStart& command);
  void ChooseOrders();
  // Sources of a page at its start, by its place in the document.
  void PageHook(GCommand& start);
  // 1-based page numbers of a half in emission order.
  std::vector<uint32_t> HalfPages(int32_t order) const;
  // Turns the second half's pages by 180 degrees, once each.
  void TurnSecondHalf();
  void EmitHalf(int32_t order, bool firstHalf);
  void EmitPage(uint32_t index, bool firstHalf, bool firstOfHalf);
  void SetSource(GCommand* page, int16_t source);
  bool HasInputTray(int16_t source, int32_t* capacity) const;

  int16_t secondPassSource_ = 0;
  int16_t bodySource_ = 0;
  GCountedRef blankSettings_;
  uint32_t firstHalfCount_ = 0;
  int16_t outputBin_ = 0;
  int16_t currentSource_ = 0;
  int16_t feedSource_ = 0;
  int16_t duplex_ = 0;
  int32_t pathKind_ = 0;
  int32_t secondHalfOrder_ = 0;
  int32_t firstHalfOrder_ = 0;
  int32_t feedTrayCapacity_ = -1;
  int16_t firstPageSource_ = 0;
  int32_t secondHalfStarted_ = 0;
  int32_t copies_ = 1;
  bool markerSeen_ = false;
  GCountedRef jobSettings_;
};
