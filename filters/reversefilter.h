// Prints a document last page first: every page is spooled and the pages
// are handed on backwards at the document end; sheets the printer turns
// itself go backwards whole, each keeping its front and back. For duplex
// printing on letterhead it spools blank pages so that each sheet keeps one
// media and one source.
#pragma once

#include <string>

#include "filters/spoolingfilter.h"

class GReverseFilter : public GSpoolingFilter {
  PRN_DECLARE_COMPONENT(GReverseFilter, GSpoolingFilter, 1109)

 public:
  GReverseFilter();
  GReverseFilter(const GReverseFilter& other);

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
  void EmitBackwards();

  int32_t letterheadDuplex_ = 0;
  // 1 when the printer prints both sides of each sheet.
  int32_t sheets_ = 0;
  GCountedRef firstPageSettings_;
  int16_t lastSource_ = 0;
  int32_t sheetBreak_ = 0;
  std::string lastMediaType_;
};
