// The text pages of the benches, as text commands of the printer chain: 60
// lines of 80 characters in one face, each character placed by the
// application. The fixed-step page sets every character 50 dots after the
// last; the application's page sets varied words as an application's text
// output does, each character after the last by the font's own advance at
// its size rounded to whole dots.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/component.h"
#include "fonts/datablock.h"
#include "fonts/font.h"
#include "fonts/tablecache.h"
#include "fonts/textgraphic.h"
#include "fonts/ttfontqueries.h"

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

// Lines of words drawn from a vocabulary in a fixed pseudo-random order, with
// capitals, figures and punctuation: no two lines alike.
inline std::vector<std::u16string> VariedLines() {
  static const std::u16string words[] = {
      u"the",      u"of",       u"and",     u"to",      u"in",        u"a",         u"is",       u"that",
      u"for",      u"it",       u"as",      u"with",    u"was",       u"on",        u"be",       u"by",
      u"printer",  u"colour",   u"laser",   u"page",    u"driver",    u"toner",     u"paper",    u"tray",
      u"document", u"quarterly", u"report", u"figures", u"budget",    u"meeting",   u"minutes",  u"agenda",
      u"Wednesday", u"London",  u"Quebec",  u"Zurich",  u"jewellery", u"knowledge", u"syzygy",   u"rhythm",
      u"between",  u"without",  u"however", u"although", u"whichever", u"WARNING",  u"Total:",   u"(see",
      u"below)",   u"e.g.",     u"12.5%",   u"2026",    u"$1,048",    u"#42",       u"\"quoted\"", u"it's",
      u"well-known", u"fox;",   u"MIXED",   u"Café",    u"naïve",     u"x-ray",     u"ampersand&", u"[note]"};
  std::vector<std::u16string> lines;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; i < kLines; ++i) {
    std::u16string line;
    while (line.size() < kColumns) {
      std::u16string word = words[next() % std::size(words)];
      if (line.empty() && word[0] >= u'a' && word[0] <= u'z') word[0] = static_cast<char16_t>(word[0] - 32);
      line += word;
      line += next() % 9 == 0 ? u". " : u" ";
    }
    line.resize(kColumns);
    lines.push_back(line);
  }
  return lines;
}

// The advance of each character of a line in whole dots, as the font's
// advance at its height (an em of Height() dots) rounded, as an
// application's text output gives it.
inline std::vector<int16_t> FontAdvances(GFont* font, const std::u16string& line) {
  auto* tt = dynamic_cast<GTTFontQueries*>(font);
  const double em = font->Height();
  double units = 2048;
  std::unique_ptr<GDataBlock> head;
  if (tt != nullptr && tt->ReadTable(kSlotHead, 1, head) >= 20 && head != nullptr && head->Length() >= 20)
    units = std::max(head->Data()[18] << 8 | head->Data()[19], 16);
  std::vector<int16_t> advances;
  for (char16_t c : line) {
    uint16_t advance = 0;
    int16_t bearing = 0;
    if (tt != nullptr) tt->HorizontalMetrics(tt->GlyphIndex(c, 16), advance, bearing);
    advances.push_back(static_cast<int16_t>(advance * em / units + 0.5));
  }
  return advances;
}

inline GCountedPtr LineAt(GFont* font, const std::u16string& line, const std::vector<int16_t>& advances, int y) {
  std::vector<uint16_t> codes(line.begin(), line.end());
  std::vector<GPoint> points;
  int x = 300;
  for (size_t c = 0; c < line.size(); ++c) {
    points.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    x += advances[c];
  }
  return GCountedPtr(new GTextStringGraphic(font, codes.data(), true, 16, points.data(), 0,
                                            static_cast<uint16_t>(codes.size()), 0));
}

// The application's page: each line set with the font's advances and cut
// where it would pass the right margin (4,400 dots from the left one).
inline std::vector<GCountedPtr> ApplicationTextPage(GFont* font, const std::vector<std::u16string>& lines) {
  constexpr int kLineWidth = 4400;
  std::vector<GCountedPtr> page;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::u16string line = lines[i];
    std::vector<int16_t> advances = FontAdvances(font, line);
    int width = 0;
    size_t fit = 0;
    while (fit < line.size() && width + advances[fit] <= kLineWidth) width += advances[fit++];
    line.resize(fit);
    advances.resize(fit);
    page.push_back(LineAt(font, line, advances, 300 + static_cast<int>(i) * kLineHeight));
  }
  return page;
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
