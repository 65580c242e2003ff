// The demo's sample text page: lines in two TrueType faces at several sizes,
// with simulated bold and italic, and turned by 90 and 45 degrees. Each line
// is a text run whose font names the face, height, angle and style; the
// driver host plays it as an application's text call reaches the graphics
// library (DrvTextOut on an engine font realised from the face's DejaVu
// file), and an in-process chain draws the run as it is. Without
// fonts-dejavu the page stays empty. The lines of a face follow each other:
// the sample printer's font memory holds one DejaVu face at a time.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/textgraphic.h"
#include "tests/fixtures/standinfont.h"

namespace demo {

struct DemoLine {
  const char* file;
  const char* face;
  int16_t height;  // device units at 600 dpi
  int16_t angle;   // degrees, counter-clockwise
  uint16_t weight;
  int32_t italic;
  GPoint start;
  std::u16string text;
};

// One run of a line: its characters placed along the line's angle.
inline GCommand* DemoTextRun(const DemoLine& line) {
  GFontInfo info = standin::Description(line.face, line.height, 16, 0, 0xFFFF);
  GFontExtra extra;
  extra.escapement = GAngle(line.angle);
  extra.word = line.weight;
  extra.values[0] = line.italic;
  auto* font = standin::NewFont(info, 3, extra);
  if (!font->Own().ReadFile(line.file)) {
    delete font;
    return nullptr;
  }
  const double radians = line.angle * 3.14159265358979 / 180.0;
  const double advance = line.height * 0.6;
  std::vector<uint16_t> codes(line.text.begin(), line.text.end());
  std::vector<GPoint> points;
  for (size_t i = 0; i < codes.size(); ++i) {
    points.push_back({static_cast<int16_t>(line.start.x + std::lround(std::cos(radians) * advance * i)),
                      static_cast<int16_t>(line.start.y - std::lround(std::sin(radians) * advance * i))});
  }
  return new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0, static_cast<uint16_t>(codes.size()),
                                0);
}

inline std::vector<GCommand*> TextPage() {
  const char* sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const char* serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  const std::vector<DemoLine> lines = {
      {sans, "DejaVu Sans", 200, 0, 400, 0, {600, 800}, u"Quarterly report"},
      {sans, "DejaVu Sans", 100, 0, 400, 0, {600, 1100}, u"Revenue grew by 12 % over the quarter (\u20ac 4.2 M)."},
      {sans, "DejaVu Sans", 100, 0, 700, 0, {600, 1300}, u"Bold by simulation: costs fell in every region."},
      {sans, "DejaVu Sans", 120, 90, 400, 0, {4300, 4800}, u"Turned by 90 degrees"},
      {serif, "DejaVu Serif", 100, 0, 400, 1, {600, 1500}, u"Italic by simulation: see the notes on page 3."},
      {serif, "DejaVu Serif", 60, 0, 400, 0, {600, 1700}, u"Small print: figures are rounded; \u00e5\u00e9\u00fc\u00df."},
      {serif, "DejaVu Serif", 150, 45, 400, 0, {900, 5200}, u"Turned by 45 degrees"},
  };
  std::vector<GCommand*> page;
  for (const DemoLine& line : lines) {
    if (GCommand* run = DemoTextRun(line)) page.push_back(run);
  }
  return page;
}

}  // namespace demo
