// Adds a back cover to a document: an empty last page from a chosen source
// and media type (or those of the first page). In duplex printing a blank
// page goes first when needed, so that the cover is a sheet of its own. It
// spools nothing; it watches page starts and rewrites the document end.
#pragma once

#include <string>

#include "filters/pagefilter.h"

class GBackCoverFilter : public GPageFilter {
  PRN_DECLARE_COMPONENT(GBackCoverFilter, GPageFilter, 1111)

 public:
  GBackCoverFilter() = default;
  GBackCoverFilter(const GBackCoverFilter& other) : GPageFilter(other) {}

  GCommand* Transform(GCommand* command) override;
  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t GetChangeFlags() override { return 0; }

 private:
  void NotePage(GCommand& start);
  GCommand* CoverAndEnd(GCommand* end);

  // A deep copy of the latest page start's settings: filters after this one
  // may change the page's own group.
  GCountedRef lastPageSettings_;
  bool coverDone_ = false;  // the cover went out at the first-half marker
  int32_t pageParity_ = 0;
  int16_t mode_ = 0;
  int16_t duplex_ = 0;
  int16_t coverSource_ = 0;
  std::string coverMediaType_;
  int16_t lastMediaKey_ = 0;
  int16_t lastSource_ = 0;
  std::string lastMediaType_;
  int32_t manualDuplexDevice_ = 0;
};
