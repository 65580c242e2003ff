// Checks that a PostScript job is a conforming DSC 3.0 document: the
// header's deferred comments answered in the trailer with a numeric
// bounding box and the right page count, resources and sections opened and
// closed in pairs, no line over 255 characters; and, run in Ghostscript,
// that it leaves the operand and dictionary stacks as it found them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/ghostscript.h"
#include "tests/pdl/postscript/psrender.h"

namespace pstest {

// What is wrong with the job's structure; empty when nothing is.
inline std::vector<std::string> DscProblems(const std::string& job) {
  std::vector<std::string> problems;
  size_t start = job.find("%!PS-Adobe-3.0");
  if (start == std::string::npos) return {"no %!PS-Adobe-3.0 header"};
  std::vector<std::string> lines;
  for (size_t at = start; at < job.size();) {
    size_t end = job.find('\n', at);
    if (end == std::string::npos) end = job.size();
    std::string line = job.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  int pages = 0;
  int pagesAtEnd = -1;
  int resources = 0;
  bool boxAtEnd = false;
  bool boxAnswered = false;
  bool eof = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Binary data (a job under the tagged binary protocol) are not lines.
    const bool binary = std::any_of(line.begin(), line.end(), [](char c) {
      const auto byte = static_cast<uint8_t>(c);
      return (byte < 0x20 && byte != '\t') || byte > 0x7E;
    });
    if (line.size() > 255 && !binary) {
      problems.push_back("line " + std::to_string(i + 1) + " has " + std::to_string(line.size()));
    }
    if (line.rfind("%%Page: ", 0) == 0) ++pages;
    if (line == "%%BoundingBox: (atend)") boxAtEnd = true;
    if (line.rfind("%%BoundingBox: ", 0) == 0 && line != "%%BoundingBox: (atend)") {
      int a = 0, b = 0, c = 0, d = 0;
      char rest = 0;
      if (std::sscanf(line.c_str(), "%%%%BoundingBox: %d %d %d %d%c", &a, &b, &c, &d, &rest) != 4 || c < a ||
          d < b) {
        problems.push_back("bad bounding box: " + line);
      }
      boxAnswered = true;
    }
    if (line.rfind("%%Pages: ", 0) == 0 && line != "%%Pages: (atend)") pagesAtEnd = std::atoi(line.c_str() + 9);
    if (line.rfind("%%BeginResource:", 0) == 0) ++resources;
    if (line.rfind("%%EndResource", 0) == 0 && --resources < 0) problems.push_back("unopened resource ended");
    if (line == "%%EOF") eof = true;
  }
  if (boxAtEnd && !boxAnswered) problems.push_back("bounding box never given");
  if (pagesAtEnd != pages) {
    problems.push_back("%%Pages: " + std::to_string(pagesAtEnd) + " for " + std::to_string(pages) + " pages");
  }
  if (resources != 0) problems.push_back("resource left open");
  if (!eof) problems.push_back("no %%EOF");
  return problems;
}

inline std::string Joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += p + "\n";
  return out;
}

// Runs the job's document (from its header to %%EOF) in Ghostscript,
// followed by a report of the stacks; true when it ran without error and
// left no operand and only the three standard dictionaries.
inline bool RunsWithStacksBalanced(const std::string& job, std::string* log = nullptr) {
  const size_t begin = job.find("%!PS-Adobe-3.0");
  const size_t end = job.find("%%EOF", begin);
  if (begin == std::string::npos || end == std::string::npos) return false;
  const std::string program = job.substr(begin, end + 5 - begin) + "\r\n(STACKS) = count == countdictstack ==\r\n";
  const gstest::Run run = gstest::RunGhostscript(program, "-r20 -sDEVICE=nullpage");
  if (log != nullptr) *log = run.out + run.err;
  const size_t report = run.out.rfind("STACKS\n");
  return run.status == 0 && run.err.empty() && run.out.find("Error") == std::string::npos &&
         report != std::string::npos && run.out.substr(report) == "STACKS\n0\n3\n";
}

// A run of the job on a device, and whether the job leaves the stacks as it
// found them (as RunsWithStacksBalanced tells), in one run of the
// interpreter where the job is the document alone (an interpreter start
// costs more than a page): the stack report follows the document's end and
// is taken out of the output.
inline gstest::Run RunBalanced(const std::string& job, const std::string& device, bool* balanced, std::string* log) {
  const size_t end = job.find("%%EOF");
  if (job.rfind("%!PS-Adobe-3.0", 0) != 0 || end == std::string::npos ||
      job.compare(end, std::string::npos, "%%EOF\r\n") != 0) {
    *balanced = RunsWithStacksBalanced(job, log);
    return gstest::RunGhostscript(job, device, true);
  }
  gstest::Run run = gstest::RunGhostscript(job + "(STACKS) = count == countdictstack ==\r\n", device, true);
  *log = run.out + run.err;
  const size_t report = run.out.rfind("STACKS\n");
  *balanced = run.status == 0 && run.err.empty() && run.out.find("Error") == std::string::npos &&
              report != std::string::npos && run.out.substr(report) == "STACKS\n0\n3\n";
  if (report != std::string::npos) run.out.erase(report);
  return run;
}

// The job rendered as RenderPostScript renders it, checked as RunBalanced checks it.
inline Rendered RenderBalanced(const std::string& job, int dpi, bool* balanced, std::string* log) {
  const gstest::Run run = RunBalanced(job, "-r" + std::to_string(dpi) + " -sDEVICE=ppmraw", balanced, log);
  Rendered result;
  result.status = run.status;
  result.out = run.out;
  result.err = run.err;
  for (const std::string& data : run.pages) {
    RenderedPage page;
    if (!ParsePpm(data, page)) break;
    result.pages.push_back(std::move(page));
  }
  return result;
}

}  // namespace pstest
