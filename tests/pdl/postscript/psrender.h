// Renders a PostScript job in Ghostscript into RGB pages (PPM), so tests can
// look at what the drawing put on the page.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/ghostscript.h"

namespace pstest {

inline bool HaveGhostscript() { return gstest::Available(); }

struct RenderedPage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  struct Pixel {
    uint8_t r = 0, g = 0, b = 0;
  };
  // The pixel under a point of 600 dpi device space, rendered at `dpi`.
  Pixel At(int deviceX, int deviceY, int dpi) const {
    const int x = deviceX * dpi / 600;
    const int y = deviceY * dpi / 600;
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

struct Rendered {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<RenderedPage> pages;
};

// A binary PPM (P6, maxval 255); the header may hold comments.
inline bool ParsePpm(const std::string& data, RenderedPage& page) {
  size_t at = 0;
  auto token = [&]() {
    for (;;) {
      while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
      if (at < data.size() && data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(start, at - start);
  };
  if (token() != "P6") return false;
  page.width = std::atoi(token().c_str());
  page.height = std::atoi(token().c_str());
  if (token() != "255" || page.width <= 0 || page.height <= 0) return false;
  ++at;  // the single blank before the pixels
  const size_t size = static_cast<size_t>(page.width) * page.height * 3;
  if (data.size() < at + size) return false;
  page.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + size));
  return true;
}

inline Rendered RenderPostScript(const std::string& job, int dpi) {
  const gstest::Run run = gstest::RunGhostscript(job, "-r" + std::to_string(dpi) + " -sDEVICE=ppmraw", true);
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
