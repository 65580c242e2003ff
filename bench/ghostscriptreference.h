// The free PCL XL driver as a reference for whole pages: a job script's pages
// described in PostScript and printed by Ghostscript's `pxlcolor` device at
// 600 dpi on Letter, the resolution and paper of the sample model's default
// DEVMODE, with the script's coordinates as device pixels from the top left.
//
// Shapes keep their colours, pens (geometric widths, butt caps, miter joins,
// as the driver host's lines are), dashes and fill rule; text is set in the
// same DejaVu faces (Ghostscript finds them through fontconfig) at the same
// em size and angle. Simulated bold is left out: the pages compared here do
// not use it.
//
// Ghostscript's start-up is taken out by timing the document once and four
// times over in one file: the difference is three documents' work. Time is
// the child's processor time (user and system), not wall time, because the
// machine running benches is shared.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/driverhost.h"

extern char** environ;

namespace ghostscript {

// The PostScript of the pages of a script (its drawing calls; job calls such
// as resetdc are not expressed).
class PostScriptPages {
 public:
  explicit PostScriptPages(const std::vector<driverhost::ScriptCall>& calls) {
    std::string page;
    for (const auto& call : calls) {
      if (call.verb == "startpage") {
        page.clear();
        font_.clear();
      } else if (call.verb == "sendpage") {
        pages_.push_back(page);
      } else if (call.verb == "rect" || call.verb == "polygon" || call.verb == "bezier") {
        Shape(call, page);
      } else if (call.verb == "text") {
        Text(call, page);
      }
    }
  }

  size_t Pages() const { return pages_.size(); }

  // The document with every page `times` times over.
  std::string Document(int times) const {
    std::string out =
        "%!PS-Adobe-3.0\n"
        "<< /PageSize [612 792] >> setpagedevice\n"
        "/c {setrgbcolor} bind def /m {moveto} bind def /l {lineto} bind def /k {curveto} bind def\n"
        "/p {newpath} bind def /h {closepath} bind def /w {setlinewidth} bind def\n"
        "/d {0 setdash} bind def /t {moveto show} bind def\n"
        "0 setlinecap 0 setlinejoin 10 setmiterlimit\n";
    for (const auto& [font, name] : fonts_) out += "/" + name + " " + font + "def\n";
    for (int n = 0; n < times; ++n) {
      for (const std::string& page : pages_) {
        out += "save 0 792 translate 0.12 -0.12 scale\n0 setlinecap 0 setlinejoin 10 setmiterlimit\n";
        out += page;
        out += "restore showpage\n";
      }
    }
    return out;
  }

 private:
  static bool Number(const std::string& text, long* value) {
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == 0;
  }
  static std::string Colour(const std::string& hex) {
    const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
    char text[64];
    std::snprintf(text, sizeof text, "%.4g %.4g %.4g c ", ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0,
                  (v & 0xFF) / 255.0);
    return text;
  }
  static bool Option(const std::string& word, const char* key, std::string* value) {
    const std::string prefix = std::string(key) + "=";
    if (word.compare(0, prefix.size(), prefix) != 0) return false;
    *value = word.substr(prefix.size());
    return true;
  }

  static void Shape(const driverhost::ScriptCall& call, std::string& page) {
    std::string fill, pen, dash, v;
    long width = 1;
    std::vector<std::pair<long, long>> points;
    std::vector<long> numbers;
    for (const std::string& word : call.words) {
      long n = 0;
      const size_t comma = word.find(',');
      if (Option(word, "fill", &v)) {
        fill = Colour(v);
      } else if (Option(word, "pen", &v)) {
        pen = Colour(v);
      } else if (Option(word, "width", &v)) {
        Number(v, &width);
      } else if (Option(word, "dash", &v)) {
        for (char& ch : v)
          if (ch == ',') ch = ' ';
        dash = "[" + v + "] d ";
      } else if (comma != std::string::npos && word.find('=') == std::string::npos) {
        long x = 0, y = 0;
        if (Number(word.substr(0, comma), &x) && Number(word.substr(comma + 1), &y)) points.emplace_back(x, y);
      } else if (Number(word, &n)) {
        numbers.push_back(n);
      }
    }
    if (call.verb == "rect" && numbers.size() == 4)
      points = {{numbers[0], numbers[1]}, {numbers[2], numbers[1]}, {numbers[2], numbers[3]}, {numbers[0], numbers[3]}};
    if (points.empty()) return;
    const bool curves = call.verb == "bezier";
    std::ostringstream path;
    path << "p " << points[0].first << ' ' << points[0].second << " m ";
    if (curves) {
      for (size_t i = 1; i + 2 < points.size(); i += 3)
        path << points[i].first << ' ' << points[i].second << ' ' << points[i + 1].first << ' ' << points[i + 1].second
             << ' ' << points[i + 2].first << ' ' << points[i + 2].second << " k ";
    } else {
      for (size_t i = 1; i < points.size(); ++i) path << points[i].first << ' ' << points[i].second << " l ";
      path << "h ";
    }
    page += path.str();
    if (!fill.empty() && !curves) page += pen.empty() ? fill + "fill\n" : "gsave " + fill + "fill grestore ";
    if (!pen.empty()) {
      page += std::to_string(width) + " w " + (dash.empty() ? std::string("[] d ") : dash) + pen + "stroke\n";
    }
  }

  void Text(const driverhost::ScriptCall& call, std::string& page) {
    long em = 0, x = 0, y = 0, degrees = 0;
    if (call.words.size() < 4 || !Number(call.words[1], &em)) return;
    const std::string& at = call.words[2];
    const size_t comma = at.find(',');
    if (comma == std::string::npos || !Number(at.substr(0, comma), &x) || !Number(at.substr(comma + 1), &y)) return;
    std::string colour = "0 0 0 c ", v;
    for (size_t i = 4; i < call.words.size(); ++i) {
      if (Option(call.words[i], "angle", &v)) Number(v, &degrees);
      if (Option(call.words[i], "colour", &v)) colour = Colour(v);
    }
    std::string face = call.words[0];
    if (face.size() > 4 && face.compare(face.size() - 4, 4, ".ttf") == 0) face.resize(face.size() - 4);
    for (char& ch : face)
      if (ch == '-') ch = ' ';
    face.erase(std::remove(face.begin(), face.end(), ' '), face.end());
    // The em square upright on the flipped page; an angle turns the run
    // anticlockwise as seen.
    std::string font = "/" + face + " findfont [" + std::to_string(em) + " 0 0 -" + std::to_string(em) + " 0 0] makefont ";
    if (degrees != 0) font += "[" + Rotation(degrees) + " 0 0] makefont ";
    // Fonts are made once, outside the pages' save and restore, as a
    // document's prolog would.
    const auto named = fonts_.emplace(font, "F" + std::to_string(fonts_.size())).first;
    if (named->second != font_) {
      page += named->second + " setfont ";
      font_ = named->second;
    }
    std::string text = "(";
    for (char ch : call.words[3]) {
      if (ch == '(' || ch == ')' || ch == '\\') text += '\\';
      text += ch;
    }
    page += colour + text + ") " + std::to_string(x) + " " + std::to_string(y) + " t\n";
  }

  static std::string Rotation(long degrees) {
    const double a = -static_cast<double>(degrees) * 3.14159265358979 / 180.0;
    char text[96];
    std::snprintf(text, sizeof text, "%.6f %.6f %.6f %.6f", std::cos(a), std::sin(a), -std::sin(a), std::cos(a));
    return text;
  }

  std::vector<std::string> pages_;
  std::map<std::string, std::string> fonts_;  // font expression -> name
  std::string font_;
};

// Processor seconds (user and system) of the children waited for so far.
inline double ChildSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds of the calling thread.
inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs Ghostscript on a PostScript file; the child's processor seconds, or
// nothing when it could not run or failed.
inline std::optional<double> RunPxlColor(const std::string& ps, const std::string& pxl) {
  const std::string output = "-sOutputFile=" + pxl;
  std::vector<std::string> args = {"gs",          "-q",      "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pxlcolor",
                                   "-r600",       output,    ps};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const double before = ChildSeconds();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ChildSeconds() - before;
}

// What a PCL XL stream says of its first page: the session's units per inch
// (UnitsPerMeasure, uint16_xy) and the first page's media size (MediaSize, a
// ubyte enumeration or a name, given here as the enumeration), found by their
// attribute bytes before any data block. Zero or -1 where not found.
struct PageSetup {
  uint32_t unitsX = 0, unitsY = 0;
  int32_t mediaSize = -1;
  bool operator==(const PageSetup&) const = default;
};

inline int32_t MediaSizeOfName(const std::string& name) {
  static const std::pair<const char*, int32_t> kNames[] = {
      {"LETTER", 0}, {"LEGAL", 1}, {"A4", 2}, {"EXEC", 3}, {"LEDGER", 4}, {"A3", 5}, {"A5", 16}, {"B5", 17}};
  for (const auto& [text, value] : kNames)
    if (name == text) return value;
  return 1000;
}

inline PageSetup PageSetupOf(const std::vector<uint8_t>& bytes) {
  PageSetup setup;
  constexpr uint8_t kAttribute = 0xF8, kUnitsPerMeasure = 0x89, kMediaSize = 0x25;
  for (size_t i = 0; i + 7 <= bytes.size() && (setup.unitsX == 0 || setup.mediaSize < 0); ++i) {
    if (setup.unitsX == 0 && bytes[i] == 0xD1 && bytes[i + 5] == kAttribute && bytes[i + 6] == kUnitsPerMeasure) {
      setup.unitsX = bytes[i + 1] | bytes[i + 2] << 8;
      setup.unitsY = bytes[i + 3] | bytes[i + 4] << 8;
    }
    if (setup.mediaSize >= 0) continue;
    if (bytes[i] == 0xC0 && bytes[i + 2] == kAttribute && bytes[i + 3] == kMediaSize) setup.mediaSize = bytes[i + 1];
    // ubyte_array with a uint16 count: the name, then the attribute
    if (bytes[i] == 0xC8 && bytes[i + 1] == 0xC1) {
      const size_t n = bytes[i + 2] | bytes[i + 3] << 8;
      const size_t end = i + 4 + n;
      if (end + 2 <= bytes.size() && bytes[end] == kAttribute && bytes[end + 1] == kMediaSize)
        setup.mediaSize = MediaSizeOfName(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                                                      bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    }
  }
  return setup;
}

// Ghostscript's cost of the pages of one script, measured alongside the
// driver's repetitions: each Run prints the document once and kTimes over,
// and the difference of the two runs' processor time is kTimes - 1
// documents' work with the start-up taken out. A bench calls Run between its
// own repetitions, so that the reference and the driver share every moment's
// load instead of one run's.
class Interleaved {
 public:
  static constexpr int kTimes = 4;

  Interleaved(const std::vector<driverhost::ScriptCall>& calls, const std::string& directory, const std::string& key)
      : pages_(calls), once_(directory + "/gs-" + key + "-1.ps"), many_(directory + "/gs-" + key + "-n.ps"),
        out_(directory + "/gs-" + key + ".pxl") {
    if (pages_.Pages() == 0) return;
    std::ofstream(once_) << pages_.Document(1);
    std::ofstream(many_) << pages_.Document(kTimes);
    // The bytes and the page set-up of one document, from a first run.
    std::vector<uint8_t> bytes;
    if (!RunPxlColor(once_, out_) || !driverhost::ReadFile(out_, &bytes) || bytes.empty()) return;
    bytesPerPage_ = static_cast<double>(bytes.size()) / static_cast<double>(pages_.Pages());
    setup_ = PageSetupOf(bytes);
    ok_ = true;
  }

  bool Ok() const { return ok_; }

  // One measurement; false (and no longer Ok) when Ghostscript failed.
  bool Run() {
    if (!ok_) return false;
    const auto many = RunPxlColor(many_, out_);
    const auto once = RunPxlColor(once_, out_);
    if (!many || !once) {
      ok_ = false;
      return false;
    }
    seconds_ += *many - *once;
    ++runs_;
    return true;
  }

  // Processor seconds a page over the runs so far (0 before the first).
  double SecondsPerPage() const {
    if (runs_ == 0 || seconds_ <= 0) return 0;
    return seconds_ / static_cast<double>(runs_ * (kTimes - 1) * static_cast<int64_t>(pages_.Pages()));
  }
  double BytesPerPage() const { return bytesPerPage_; }
  const PageSetup& Setup() const { return setup_; }

 private:
  PostScriptPages pages_;
  std::string once_, many_, out_;
  bool ok_ = false;
  double seconds_ = 0;
  int64_t runs_ = 0;
  double bytesPerPage_ = 0;
  PageSetup setup_;
};

}  // namespace ghostscript
