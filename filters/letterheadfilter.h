// Duplex printing on preprinted letterhead through a duplex unit: the duplex
// path feeds the sheets the other way round, so the filter asks for reversed
// page order (which the reverse filter after it carries out) and turns every
// page by 180 degrees. It spools nothing.
#pragma once

#include "filters/pagefilter.h"

class GLetterheadFilter : public GPageFilter {
  PRN_DECLARE_COMPONENT(GLetterheadFilter, GPageFilter, 1114)

 public:
  GLetterheadFilter() = default;
  GLetterheadFilter(const GLetterheadFilter& other) : GPageFilter(other) {}

  GCommand* Transform(GCommand* command) override;
  uint16_t GetChangeFlags() override { return 0; }

 private:
  GDevice* job_ = nullptr;
};
