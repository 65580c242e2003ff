// Prints a document as a saddle-stitched booklet: every page is spooled, the
// document is padded with blank pages to a multiple of four, the pages are
// put into sheet order (each sheet side holds a page from the front and one
// from the back of the document) and a private n-up filter lays them out two
// per sheet side on the booklet's paper.
//
// The outer sheet is the cover: its four pages come from the first page's
// source and media type, and when the second sheet's front page asked for
// another one, the body pages keep theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filters/nupfilter.h"
#include "filters/spoolingfilter.h"

class GBookletFilter : public GSpoolingFilter {
  PRN_DECLARE_COMPONENT(GBookletFilter, GSpoolingFilter, 1105)

 public:
  static constexpr uint16_t kBookletChangeFlags = 62;

  GBookletFilter();
  GBookletFilter(const GBookletFilter& other);
  ~GBookletFilter() override;

  void Reset() override;
  GCommand* Transform(GCommand* command) override;
  int QueryEnabled() override { return 1; }
  Scale GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output) override;
  uint16_t GetChangeFlags() override { return changeFlags_; }

  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t DocumentEnd(GDocumentEnd& command) override;
  uint16_t PageStart(GPageStart& command) override;
  uint16_t PageEnd(GPageEnd& command) override;
  uint16_t JobAbort(GJobAbort& command) override;

  // The pages of `count` (a multiple of 4) in sheet order, as 1-based
  // page numbers, for the binding and sheet order given.
  static std::vector<uint32_t> SheetOrder(uint32_t count, int16_t binding, int16_t sheetOrder);

 protected:
  uint16_t FirstHalf(GCommand& marker) override;
  bool HandsOnAtMarker() const override { return true; }
  void TakeWalkedPage(GCommand* page) override;

 private:
  void RewriteDocumentSettings(GState* settings);
  uint16_t Finish(GCommand& end);
  // A page's paper source and media type.
  struct Choice {
    int16_t source = 0;
    std::string type;
  };
  // 0, or the spool error when a page store refused its change.
  uint16_t FixCovers();
  bool FixPage(GCommand* page, int16_t source, const std::string& type, bool* failed, Choice* before = nullptr);
  // A page's settings, from its start command (held by `start`); `choice`,
  // when given, gets the page's own source and media type from them.
  static GState* LookAtPage(GCommand* page, GCountedRef& start, Choice* choice);
  uint16_t LayOut();
  GNupFilter* Nested();

  GCountedRef firstPageSettings_;
  int32_t firstHalfSeen_ = 0;
  int16_t binding_ = 0;
  int16_t sheetOrder_ = 0;
  GCountedRef nested_;
  GCountedRef documentSettings_;
  uint16_t changeFlags_ = 0;
  int16_t coverSource_ = 0;
  int16_t bodySource_ = 0;
  std::string coverMediaType_;
  std::string bodyMediaType_;
};
