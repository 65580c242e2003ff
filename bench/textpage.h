// The text page of the benches: 60 lines of 80 characters of prose-like
// words in one face, each character placed by the application, as text
// commands of the printer chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/component.h"
#include "fonts/textgraphic.h"

namespace benchtext {

constexpr int kLines = 60;
constexpr int kColumns = 80;
constexpr int16_t kAdvance = 50;
constexpr int16_t kLineHeight = 100;

// Prose-like lines: the letters, digits and punctuation of a text page.
inline std::vector<std::u16string> PageLines() {
  static const std::u16string words[] = {u"printer", u"The", u"quick", u"brown", u"fox", u"jumps", u"over",
                                         u"lazy", u"dog;", u"PAGE", u"2026,", u"(text)", u"fonts", u"Zebra!",
                                         u"query?", u"values", u"Mixed", u"X-ray", u"jolly", u"kilowatt"};
  std::vector<std::u16string> lines;
  size_t w = 0;
  for (int i = 0; i < kLines; ++i) {
    std::u16string line;
    while (line.size() < kColumns) {
      line += words[w++ % std::size(words)];
      line += u' ';
    }
    line.resize(kColumns);
    lines.push_back(line);
  }
  return lines;
}

inline std::vector<GCountedPtr> TextPage(GFont* font, const std::vector<std::u16string>& lines) {
  std::vector<GCountedPtr> page;
  for (int i = 0; i < kLines; ++i) {
    std::vector<uint16_t> codes(lines[i].begin(), lines[i].end());
    std::vector<GPoint> points;
    for (int c = 0; c < kColumns; ++c) {
      points.push_back({static_cast<int16_t>(300 + c * kAdvance), static_cast<int16_t>(300 + i * kLineHeight)});
    }
    page.emplace_back(new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0,
                                             static_cast<uint16_t>(codes.size()), 0));
  }
  return page;
}

}  // namespace benchtext
