// One job printed through the driver host on one of the three stock
// printers (PCL XL, PCL 5e, PostScript) and rendered by its interpreter
// (gpcl6, Ghostscript): the sweeps of the paper suite print the same pages
// in each language and hold every rendered page to the engine stand-in's
// picture of the same calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/pclpairjob.h"
#include "tests/pdl/postscript/psrender.h"
#include "tools/driverhost.h"

namespace languagejob {

using papertest::PaperPicture;
using Draw = std::function<void(driverhost::PrinterSession&)>;

struct Job {
  std::string bytes;
  std::vector<PaperPicture> engine;  // each page as the engine drew it, on the paper
  std::vector<PaperPicture> pages;   // each page as the interpreter printed it, as it lies
  int status = 0;                    // the interpreter's exit status
  std::string complaints;            // lines of its log that name a faulty command
  GDIINFO gdi{};
};

inline bool IsPostScript(const char* printer) { return std::string(printer) == pclpair::kPs; }

// The spooler job the pair fixture (and InstallPostScript) added for the printer.
inline uint32_t SpoolerJobOf(const char* printer) {
  const std::string name = printer;
  return name == pclpair::kPcl ? 7 : name == pclpair::kXl ? 8 : 9;
}

// Prints `pages` as one job on `printer` with `devmode` into `directory`,
// the engine's pictures kept when `pictures` asks, and renders the job at
// `dpi` (600 divided by a whole number), gpcl6 given `pclOptions`.
// PRN_PAPER_DUMP=<dir> keeps the job as `<dump>/<name>-<printer>.job`.
inline Job PrintAndRender(const driverhost::DriverLibrary& library, const std::filesystem::path& directory,
                          const char* printer, const std::vector<uint8_t>& devmode, const std::vector<Draw>& pages,
                          bool pictures, int dpi, const std::string& name, const std::string& pclOptions = {}) {
  Job job;
  const std::string output = (directory / (std::string(printer) + "-" + name + ".job")).string();
  {
    driverhost::PrinterSession session(library);
    EXPECT_TRUE(session.Open(printer, devmode));
    job.gdi = session.GdiInfo();
    session.KeepPictures(pictures);
    EXPECT_TRUE(session.StartDoc(u"Sweep", SpoolerJobOf(printer), output));
    for (const Draw& draw : pages) {
      EXPECT_TRUE(session.StartPage());
      draw(session);
      if (SURFOBJ* picture = pictures ? session.Picture() : nullptr)
        job.engine.push_back(papertest::FromEngine(picture, job.gdi.ptlPhysOffset, job.gdi.szlPhysSize, dpi));
      EXPECT_TRUE(session.SendPage());
    }
    EXPECT_TRUE(session.EndDoc());
  }
  std::vector<uint8_t> bytes;
  driverhost::ReadFile(output, &bytes);
  job.bytes.assign(bytes.begin(), bytes.end());
  if (const char* dump = std::getenv("PRN_PAPER_DUMP"))
    std::ofstream(std::string(dump) + "/" + name + "-" + printer + ".job", std::ios::binary) << job.bytes;
  const rendertest::Rendered rendered = IsPostScript(printer) ? pstest::RenderPostScript(job.bytes, dpi)
                                                              : pcltest::Render(job.bytes, dpi, 0, 1, pclOptions);
  job.status = rendered.status;
  if (!IsPostScript(printer)) job.complaints = pcltest::Complaints(rendered.out + rendered.err);
  for (const rendertest::RenderedPage& page : rendered.pages) job.pages.push_back(papertest::FromRendered(page, dpi));
  return job;
}

}  // namespace languagejob
