// Renders a PostScript job in Ghostscript into RGB pages (PPM), so tests can
// look at what the drawing put on the page.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pstest {

inline bool HaveGhostscript() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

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

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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

inline Rendered RenderPostScript(const std::string& job, const std::string& name, int dpi) {
  const char* base = std::getenv("PRN_TEST_TMP");
  std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
  const std::filesystem::path dir = root / ("psrender-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path input = dir / "job.ps";
  std::ofstream(input, std::ios::binary) << job;
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -r" + std::to_string(dpi) +
                              " -sDEVICE=ppmraw -sOutputFile='" + (dir / "page-%03d.ppm").string() + "' '" +
                              input.string() + "' >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() +
                              "'";
  Rendered result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadWhole(dir / "out");
  result.err = ReadWhole(dir / "err");
  for (int i = 1;; ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "page-%03d.ppm", i);
    if (!std::filesystem::exists(dir / file)) break;
    RenderedPage page;
    if (!ParsePpm(ReadWhole(dir / file), page)) break;
    result.pages.push_back(std::move(page));
  }
  std::filesystem::remove_all(dir);
  return result;
}

}  // namespace pstest
