// Renders a PostScript job in Ghostscript into RGB pages (PPM), so tests can
// look at what the drawing put on the page.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/rendered.h"

namespace pstest {

// Whether gs runs; where it does not, the test is marked skipped (or failed,
// where interpreters are required) with the reason.
inline bool HaveGhostscript() { return interp::Ghostscript(); }

using rendertest::ParsePpm;
using rendertest::Rendered;
using rendertest::RenderedPage;

inline Rendered RenderPostScript(const std::string& job, int dpi) {
  Rendered result;
  // Each page file is read straight into its page.
  const gstest::Run run = gstest::RunInterpreter("gs", job, "job.ps", "-r" + std::to_string(dpi) + " -sDEVICE=ppmraw",
                                                 true, [&](const std::string& path) {
                                                   RenderedPage page;
                                                   if (!rendertest::ReadPpm(path, page)) return false;
                                                   result.pages.push_back(std::move(page));
                                                   return true;
                                                 });
  result.status = run.status;
  result.out = run.out;
  result.err = run.err;
  return result;
}

}  // namespace pstest
