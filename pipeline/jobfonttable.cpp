/*
 * Holds one process-wide factory and makes font tables through it.
 */
#include "pipeline/jobfonttable.h"

#include <atomic>

namespace {
std::atomic<JobFontTableFactory> gFactory{nullptr};
}  // namespace

GJobFontTable::~GJobFontTable() = default;

void SetJobFontTableFactory(JobFontTableFactory factory) { gFactory.store(factory); }

GJobFontTable* NewJobFontTable(GDevice* owner) {
  // Loaded once, so the null test and the call see the same pointer.
  JobFontTableFactory factory = gFactory.load();
  return factory != nullptr ? factory(owner) : nullptr;
}
