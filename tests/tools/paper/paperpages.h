// The pages the paper suite draws: fills, strokes, images, text, pattern
// brushes and raster operations, each with the parts of it held to the
// engine's picture on their own, and the layout pages that tell each
// page apart on a sheet.
#pragma once

#include "tests/tools/paper/paperjob.h"

namespace paperjob {

// Paths of several figures: rings (the hole turning the same way as the
// outline and the other way), three bars in one path and a region of three
// squares, filled by either rule.
inline void FilledFigures(dh::PrinterSession& s) {
  const uint32_t rules[] = {dh::kFillAlternate, dh::kFillWinding};
  for (int row = 0; row < 2; ++row) {
    const int32_t top = 200 + row * 1300;
    const uint32_t rule = rules[row];
    PATHOBJ* ring = dh::PathOf(dh::RectanglePoints(200, top, 700, top + 500), false, true);
    dh::AddFigure(ring, dh::RectanglePoints(325, top + 125, 575, top + 375));
    EXPECT_EQ(s.FillPath(ring, nullptr, 0, dh::kMixCopyPen, rule), 1);
    EngDeletePath(ring);
    PATHOBJ* turned = dh::PathOf(dh::RectanglePoints(800, top, 1300, top + 500), false, true);
    dh::AddFigure(turned, Reversed(dh::RectanglePoints(925, top + 125, 1175, top + 375)));
    EXPECT_EQ(s.FillPath(turned, nullptr, 0, dh::kMixCopyPen, rule), 1);
    EngDeletePath(turned);
    PATHOBJ* bars = dh::PathOf(dh::RectanglePoints(1400, top, 1500, top + 500), false, true);
    dh::AddFigure(bars, dh::RectanglePoints(1650, top, 1750, top + 500));
    dh::AddFigure(bars, dh::RectanglePoints(1900, top, 2000, top + 500));
    EXPECT_EQ(s.FillPath(bars, nullptr, dh::Rgb(0, 0, 128), dh::kMixCopyPen, rule), 1);
    EngDeletePath(bars);
    PATHOBJ* squares = dh::PathOf(dh::RectanglePoints(200, top + 700, 500, top + 1000), false, true);
    dh::AddFigure(squares, dh::RectanglePoints(700, top + 700, 1000, top + 1000));
    dh::AddFigure(squares, dh::RectanglePoints(1200, top + 700, 1500, top + 1000));
    EXPECT_EQ(s.FillPath(squares, nullptr, 0, dh::kMixCopyPen, rule), 1);
    EngDeletePath(squares);
  }
}

inline Page FillsPage() {
  std::vector<Region> regions;
  for (int row = 0; row < 2; ++row) {
    const int32_t top = 200 + row * 1300;
    const bool alternate = row == 0;
    regions.push_back({alternate ? "rings, alternate rule" : "rings, winding rule", RECTL{150, top - 50, 1350, top + 550}, 0.95});
    regions.push_back({alternate ? "three bars, alternate rule" : "three bars, winding rule", RECTL{1350, top - 50, 2050, top + 550}, 0.95});
    regions.push_back({alternate ? "three squares, alternate rule" : "three squares, winding rule", RECTL{150, top + 650, 1550, top + 1050}, 0.95});
  }
  return {"fills", FilledFigures, regions};
}

// Strokes and fills whose points go out in every form a figure's steps take:
// lone long lines, single curve segments in 16-bit steps, polygons mixing
// small and long steps, each in a colour and width of its own (dark
// colours, so that every mark is ink). The page is its own mirror image
// left to right and the strokes lie between two mirrored rows of polygons:
// a printer's strokes may be a pixel wider than the engine's, which must not
// move the ink's centre the pages are aligned by.
inline void VariedStrokes(dh::PrinterSession& s) {
  const uint32_t colours[] = {dh::Rgb(0, 0, 0), dh::Rgb(120, 0, 0), dh::Rgb(0, 0, 130), dh::Rgb(0, 90, 0),
                              dh::Rgb(90, 0, 90), dh::Rgb(60, 60, 0)};
  constexpr int32_t kMiddleX = 1650;
  constexpr int32_t kMiddleY = 1150;
  LINEATTRS line;
  line.fl = 1;  // geometric
  line.iJoin = 2;
  line.iEndCap = 2;
  FLOATOBJ_SetLong(&line.eMiterLimit, 10);
  for (int i = 0; i < 3; ++i) {
    FLOATOBJ_SetLong(&line.elWidth, 8 + 8 * i);
    for (const int32_t across : {-1, 1}) {
      const int32_t x = 200 + i * 500;
      auto at = [&](int32_t dx, int32_t y) { return POINTL{kMiddleX + across * (kMiddleX - x - dx), y}; };
      PATHOBJ* lone = dh::PathOf({at(0, 950), at(150 + 40 * i, 1080 + 30 * i)}, false, false);
      EXPECT_EQ(s.StrokePath(lone, nullptr, colours[i], &line, dh::kMixCopyPen), 1);
      EngDeletePath(lone);
      PATHOBJ* curve = dh::PathOf({at(0, 1350), at(60, 1150), at(300, 1550), at(400, 1280)}, true, false);
      EXPECT_EQ(s.StrokePath(curve, nullptr, colours[i + 1], &line, dh::kMixCopyPen), 1);
      EngDeletePath(curve);
      for (const int32_t down : {-1, 1}) {
        auto mirrored = [&](int32_t dx, int32_t y) { return at(dx, kMiddleY + down * (kMiddleY - y)); };
        PATHOBJ* polygon =
            dh::PathOf({mirrored(0, 300), mirrored(20, 310), mirrored(300, 320), mirrored(310, 500),
                        mirrored(300, 510), mirrored(290, 520), mirrored(280, 530), mirrored(270, 540),
                        mirrored(260, 550), mirrored(0, 700)},
                       false, true);
        EXPECT_EQ(s.FillPath(polygon, nullptr, colours[i + 2], dh::kMixCopyPen, dh::kFillWinding), 1);
        EngDeletePath(polygon);
      }
    }
  }
}

using enginebitmap::Source;

// Four colours far from mid grey, two dark and two light.
inline const std::vector<uint32_t> kFour = {dh::Rgb(128, 0, 0), dh::Rgb(255, 255, 0), dh::Rgb(0, 0, 128),
                                     dh::Rgb(200, 230, 255)};

// Checks of 50-pixel squares in colours 0 to 3.
inline uint32_t Check4(int32_t x, int32_t y) { return static_cast<uint32_t>((x / 50 + 2 * (y / 50) + y / 100) % 4); }

// Images of 1, 4, 8 and 24 bits, the first without a colour table: in grey
// each prints as its picture in grey.
inline void Images(dh::PrinterSession& s) {
  Source one(400, 300, BMF_1BPP, [](int32_t x, int32_t y) { return static_cast<uint32_t>((x / 40 + y / 30) % 2); });
  Source four(400, 300, BMF_4BPP, Check4);
  Source eight(400, 300, BMF_8BPP, [](int32_t x, int32_t y) { return Check4(x, y) * 60; });
  Source full(400, 300, BMF_24BPP, [](int32_t x, int32_t y) { return kFour[Check4(x, y)]; });
  std::vector<uint32_t> sixteen = kFour;
  sixteen.resize(16, dh::Rgb(255, 255, 255));
  std::vector<uint32_t> table(256, dh::Rgb(255, 255, 255));
  for (uint32_t i = 0; i < 4; ++i) table[i * 60] = kFour[i];
  XLATEOBJ* xlate16 = EngCreateXlate(sixteen);
  XLATEOBJ* xlate256 = EngCreateXlate(table);
  EXPECT_EQ(s.BitBlt(one.surface, nullptr, nullptr, RECTL{200, 200, 600, 500}, POINTL{0, 0}, nullptr, 0xCCCC), 1);
  EXPECT_EQ(s.BitBlt(four.surface, nullptr, xlate16, RECTL{800, 200, 1200, 500}, POINTL{0, 0}, nullptr, 0xCCCC), 1);
  EXPECT_EQ(s.BitBlt(eight.surface, nullptr, xlate256, RECTL{200, 700, 600, 1000}, POINTL{0, 0}, nullptr, 0xCCCC),
            1);
  EXPECT_EQ(s.StretchBlt(full.surface, nullptr, nullptr, nullptr, RECTL{800, 700, 1600, 1300}, RECTL{0, 0, 400, 300}),
            1);
  EngDeleteXlate(xlate16);
  EngDeleteXlate(xlate256);
}

inline Page ImagesPage(int blur) {
  return {blur > 1 ? "grey images" : "colour images",
          Images,
          {{"1 bit, no colour table", RECTL{200, 200, 600, 500}, 0.95},
           {"4 bits", RECTL{800, 200, 1200, 500}, 0.95},
           {"8 bits", RECTL{200, 700, 600, 1000}, 0.95},
           {"24 bits", RECTL{800, 700, 1600, 1300}, 0.95}},
          blur};
}

// A photograph-like picture: checks of dark and light squares under noise,
// noisy in its upper half (rows no compression shrinks, sent uncompressed)
// and clean below (sent as delta rows again).
inline void NoisyPhoto(dh::PrinterSession& s) {
  uint32_t state = 7;
  Source photo(600, 400, BMF_24BPP, [&state](int32_t x, int32_t y) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const bool dark = (x / 100 + y / 100) % 2 == 0;
    const uint32_t noise = y < 200 ? state % 32 : 0;
    const auto level = static_cast<uint8_t>(dark ? 30 + noise : 200 + noise);
    return dh::Rgb(level, static_cast<uint8_t>(level / 2 + 20), level);
  });
  EXPECT_EQ(s.StretchBlt(photo.surface, nullptr, nullptr, nullptr, RECTL{300, 300, 900, 700}, RECTL{0, 0, 600, 400}),
            1);
}

// A pattern brush of 1024 colours, each 32-pixel tile with a dark corner.
inline void WidePattern(dh::PrinterSession& s) {
  Source tile(32, 32, BMF_24BPP, [](int32_t x, int32_t y) {
    const auto r = static_cast<uint8_t>(x * 8);
    const auto g = static_cast<uint8_t>(y * 8);
    return x < 8 && y < 8 ? dh::Rgb(r / 4, g / 4, 40) : dh::Rgb(static_cast<uint8_t>(128 + r / 2),
                                                             static_cast<uint8_t>(128 + g / 2), 200);
  });
  auto brush = s.MakeBrush(6, {}, tile.surface);
  PATHOBJ* box = dh::PathOf(dh::RectanglePoints(200, 200, 1400, 1000), false, true);
  EXPECT_EQ(s.FillPathWith(box, nullptr, brush->brush, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(box);
  // A frame to place the page by.
  PATHOBJ* frame = dh::PathOf(dh::RectanglePoints(150, 150, 1450, 170), false, true);
  EXPECT_EQ(s.FillPath(frame, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(frame);
}
// The most dark runs any row of a part holds: tiles of the right size give
// as many as the engine's.
inline int MostRuns(const PaperPicture& p, const Pixels& b) {
  int most = 0;
  for (int y = b.top; y < b.bottom; ++y) {
    int runs = 0;
    for (int x = b.left; x < b.right; ++x) runs += p.At(x, y) < 128 && p.At(x - 1, y) >= 128 ? 1 : 0;
    most = std::max(most, runs);
  }
  return most;
}

// A pattern brush of 1024 colours prints in its colours (its tone over the
// box) with tiles of its size. The tiles start where each language puts the
// pattern's reference point (PCL 5e: on the dither cell's phase), so their
// dark corners are not compared pixel by pixel: the page's ink is held to
// the frame alone.
inline Page PatternPage() {
  Page page{"wide-colour pattern", WidePattern, {{"frame", RECTL{100, 100, 1500, 190}, 0.95}}};
  page.aside = {RECTL{190, 190, 1410, 1010}};
  // The page is placed by the thin frame, whose edges lie on 300 dpi pixel
  // borders: at 300 dpi the interpreter rounds them one way on some bands of
  // a landscape sheet and the other way on the rest, an extra pixel on half
  // the frame that moves its ink's centre 14 dots.
  page.fine = true;
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    const Pixels inside = At(RECTL{200 + 32, 200 + 32, 1400 - 32, 1000 - 32}, offset);
    EXPECT_NEAR(MeanGrey(sheet, inside), MeanGrey(engine, inside), 12) << "the pattern's tone";
    const int runs = MostRuns(engine, inside);
    EXPECT_GE(runs, 30);
    EXPECT_NEAR(MostRuns(sheet, inside), runs, 1) << "tiles of the brush's size";
  };
  return page;
}

inline constexpr char kSans[] = "DejaVuSans.ttf";

// The clip windows of the text page: a band, a rectangle and two windows.
struct ClipCase {
  const char* name;
  std::vector<RECTL> windows;
  int baseline;
};
inline const ClipCase kClips[] = {
    {"band", {RECTL{0, 200, 4800, 250}}, 280},
    {"rectangle", {RECTL{300, 600, 700, 650}}, 680},
    {"two windows", {RECTL{200, 1000, 500, 1050}, RECTL{800, 1000, 1100, 1050}}, 1080},
};
inline const RECTL kBlackBox{100, 1250, 2000, 1650};
inline const RECTL kItalic{100, 1750, 1100, 2250};
inline const RECTL kPlain{100, 2250, 1100, 2750};
inline const RECTL kBold{1100, 2250, 2100, 2750};

// Clipped text and white text on black (the top 1,650 dots of the page).
inline void ClippedAndWhiteText(dh::PrinterSession& s) {
  FONTOBJ* font = s.Font(kSans, 120, 0, 0);
  ASSERT_NE(font, nullptr);
  for (const ClipCase& c : kClips) {
    CLIPOBJ* clip = EngCreateClip(c.windows);
    EXPECT_EQ(s.TextOut(font, u"Clipped text, Hxg", POINTL{100, c.baseline}, clip, 0), 1) << c.name;
    EngDeleteClip(clip);
  }
  PATHOBJ* box = dh::PathOf(dh::RectanglePoints(kBlackBox.left, kBlackBox.top, kBlackBox.right, kBlackBox.bottom), false, true);
  EXPECT_EQ(s.FillPath(box, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(box);
  FONTOBJ* large = s.Font(kSans, 200, 0, 0);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(s.TextOut(large, u"WHITE on black", POINTL{200, 1550}, nullptr, 0xFFFFFF), 1);
}

// Clipped text, white text on black, simulated italic and bold.
inline void Text(dh::PrinterSession& s) {
  ClippedAndWhiteText(s);
  FONTOBJ* italic = s.Font(kSans, 300, 0, FO_SIM_ITALIC);
  FONTOBJ* bold = s.Font(kSans, 300, 0, FO_SIM_BOLD);
  FONTOBJ* plain = s.Font(kSans, 300, 0, 0);
  ASSERT_NE(italic, nullptr);
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(s.TextOut(italic, u"llll", POINTL{200, 2150}, nullptr, 0), 1);
  EXPECT_EQ(s.TextOut(plain, u"llll", POINTL{200, 2650}, nullptr, 0), 1);
  EXPECT_EQ(s.TextOut(bold, u"llll", POINTL{1200, 2650}, nullptr, 0), 1);
}

// The lean of the ink in a part: how far right its top third lies from its
// bottom third, in pixels.
inline double Lean(const PaperPicture& p, const Pixels& area) {
  return papertest::Lean(area.left, area.top, area.right, area.bottom, [&](int x, int y) { return p.At(x, y) < 128; });
}

inline Page TextPage() {
  Page page{"text", Text, {}};
  for (const ClipCase& c : kClips)
    page.regions.push_back({c.name, RECTL{0, c.baseline - 150, 2100, c.baseline + 60}, 0.95});
  page.regions.push_back({"white on black", kBlackBox, 0.95});
  page.aside = {kItalic, kPlain, kBold};
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    // Nothing outside a clip's windows (a dot or two of slack: a clipping
    // window holds its edges).
    for (const ClipCase& c : kClips) {
      PaperPicture outside = sheet;
      for (const RECTL& w : c.windows) {
        const Pixels in = At(RECTL{w.left - 4, w.top - 4, w.right + 4, w.bottom + 4}, offset);
        for (int y = std::max(in.top, 0); y < std::min(in.bottom, outside.height); ++y)
          for (int x = std::max(in.left, 0); x < std::min(in.right, outside.width); ++x)
            outside.grey[static_cast<size_t>(y) * outside.width + x] = 255;
      }
      EXPECT_EQ(Dark(outside, At(RECTL{0, c.baseline - 150, 2100, c.baseline + 60}, offset)), 0) << c.name;
    }
    // White text stays white on the black box.
    const Pixels inner = At(RECTL{kBlackBox.left + 20, kBlackBox.top + 20, kBlackBox.right - 20, kBlackBox.bottom - 20}, offset);
    auto white = [](int g) { return g > 200; };
    const int engineWhite = Count(engine, inner, white);
    EXPECT_GT(engineWhite, 2000);
    EXPECT_NEAR(Count(sheet, inner, white), engineWhite, engineWhite * 0.1) << "white text";
  };
  // Italic leans as the engine's (PCL XL leans it by the printer's own,
  // steeper slant); upright text does not; bold is as heavy as in PCL XL.
  page.both = [](const PaperPicture& engine, const PaperPicture& xl, const PaperPicture& pcl, POINTL offset) {
    const double lean = Lean(engine, At(kItalic, offset));
    EXPECT_GT(lean, 10);
    EXPECT_GT(Lean(xl, At(kItalic, offset)), lean * 0.85) << "italic in PCL XL";
    EXPECT_NEAR(Lean(pcl, At(kItalic, offset)), lean, lean * 0.15) << "italic";
    const Pixels italic = At(kItalic, offset);
    EXPECT_GE(papertest::InkAgreement(Crop(engine, italic.left, italic.top, italic.right, italic.bottom),
                                      Crop(pcl, italic.left, italic.top, italic.right, italic.bottom)),
              0.95)
        << "italic";
    EXPECT_LT(std::abs(Lean(pcl, At(kPlain, offset))), 2);
    const double xlBold = static_cast<double>(Dark(xl, At(kBold, offset))) / Dark(xl, At(kPlain, offset));
    EXPECT_GT(xlBold, 1.2);
    EXPECT_NEAR(static_cast<double>(Dark(pcl, At(kBold, offset))) / Dark(pcl, At(kPlain, offset)), xlBold, 0.15)
        << "bold";
    for (const RECTL& part : {kPlain, kBold}) {
      const Pixels p = At(part, offset);
      EXPECT_GE(papertest::InkAgreement(Crop(xl, p.left, p.top, p.right, p.bottom), Crop(pcl, p.left, p.top, p.right, p.bottom)), 0.95);
    }
  };
  return page;
}

// An arrow whose two ends differ: a black corner mark at the top left, a
// blue shaft and a red head pointing right, on white.
inline uint32_t Arrow(int32_t x, int32_t y) {
  if (x < 40 && y < 30) return dh::Rgb(0, 0, 0);
  const int32_t fromMiddle = std::abs(y - 50);
  if (x >= 300 && fromMiddle <= (390 - x) / 2) return dh::Rgb(160, 0, 0);
  if (x >= 20 && x < 300 && fromMiddle <= 8) return dh::Rgb(0, 0, 140);
  return dh::Rgb(255, 255, 255);
}

// Mirrored and upside-down images (a destination whose left lies beyond its
// right, or its top below its bottom) cut by clips and by the page's edge:
// each shows the part of the picture the engine shows there.
struct TurnedImage {
  const char* name;
  RECTL destination;  // as the call gives it
  std::vector<RECTL> windows;
};
inline const TurnedImage kTurnedImages[] = {
    {"mirrored, its left 40 per cent", RECTL{1400, 200, 200, 500}, {RECTL{200, 200, 680, 500}}},
    {"mirrored, two windows", RECTL{1400, 700, 200, 1000}, {RECTL{200, 700, 500, 1000}, RECTL{900, 700, 1200, 1000}}},
    {"upside down, its left part", RECTL{200, 1500, 1400, 1200}, {RECTL{200, 1200, 700, 1500}}},
    {"mirrored, cut by the page's left edge", RECTL{800, 1700, -400, 2000}, {}},
    {"mirrored and upside down, its right part", RECTL{1400, 2500, 200, 2200}, {RECTL{800, 2200, 1400, 2500}}},
};

inline RECTL Lower(RECTL r, int32_t down) { return RECTL{r.left, r.top + down, r.right, r.bottom + down}; }

// The images of the table, the first `top` down the page and each next one
// `pitch` below the one before (as the table has them: 200 and 500).
inline void TurnedImagesAt(dh::PrinterSession& s, int32_t top, int32_t pitch) {
  Source arrow(400, 100, BMF_24BPP, Arrow);
  int32_t down = top - 200;
  for (const TurnedImage& c : kTurnedImages) {
    std::vector<RECTL> windows;
    for (const RECTL& w : c.windows) windows.push_back(Lower(w, down));
    CLIPOBJ* clip = windows.empty() ? nullptr : EngCreateClip(windows);
    EXPECT_EQ(s.StretchBlt(arrow.surface, nullptr, clip, nullptr, Lower(c.destination, down), RECTL{0, 0, 400, 100}), 1)
        << c.name;
    if (clip != nullptr) EngDeleteClip(clip);
    down += pitch - 500;
  }
}

inline void TurnedImages(dh::PrinterSession& s) { TurnedImagesAt(s, 200, 500); }

inline Page TurnedImagesPage() {
  Page page{"mirrored and upside-down images", TurnedImages, {}};
  for (const TurnedImage& c : kTurnedImages) {
    const RECTL& d = c.destination;
    page.regions.push_back({c.name,
                            RECTL{std::max(std::min(d.left, d.right), 0), std::min(d.top, d.bottom),
                                  std::max(d.left, d.right), std::max(d.top, d.bottom)},
                            0.95});
  }
  return page;
}

// Paths of several figures through a clip of several windows, which no
// generator takes as they are: the driver refuses them and the engine
// paints the pixels they cover.
struct RefusedFill {
  const char* name;
  std::vector<std::vector<POINTL>> figures;
  std::vector<RECTL> windows;
  uint32_t rule;
  uint32_t colour;
};
inline std::vector<RefusedFill> RefusedFills() {
  return {
      {"three bars through two windows",
       {dh::RectanglePoints(200, 200, 400, 900), dh::RectanglePoints(600, 200, 800, 900),
        dh::RectanglePoints(1000, 200, 1200, 900)},
       {RECTL{150, 300, 1300, 500}, RECTL{150, 650, 1300, 800}},
       dh::kFillWinding,
       dh::Rgb(0, 0, 128)},
      {"a ring through two windows",
       {dh::RectanglePoints(1500, 200, 2200, 900), dh::RectanglePoints(1700, 400, 2000, 700)},
       {RECTL{1450, 150, 1800, 950}, RECTL{1900, 150, 2250, 550}},
       dh::kFillAlternate,
       dh::Rgb(0, 0, 0)},
      {"an L and a square through a stair of windows",
       {{POINTL{200, 1200}, POINTL{500, 1200}, POINTL{500, 1600}, POINTL{900, 1600}, POINTL{900, 1900},
         POINTL{200, 1900}},
        dh::RectanglePoints(1100, 1200, 1700, 1800)},
       {RECTL{150, 1150, 700, 1450}, RECTL{150, 1450, 1300, 1650}, RECTL{150, 1650, 1800, 1950}},
       dh::kFillWinding,
       dh::Rgb(128, 0, 0)},
  };
}

// The fills of the table, `down` lower on the page.
inline void FillsThroughClipsDown(dh::PrinterSession& s, int32_t down) {
  for (RefusedFill c : RefusedFills()) {
    for (std::vector<POINTL>& figure : c.figures)
      for (POINTL& point : figure) point.y += down;
    for (RECTL& w : c.windows) w = Lower(w, down);
    PATHOBJ* path = dh::PathOf(c.figures.front(), false, true);
    for (size_t i = 1; i < c.figures.size(); ++i) dh::AddFigure(path, c.figures[i]);
    CLIPOBJ* clip = EngCreateClip(c.windows);
    EXPECT_EQ(s.FillPath(path, clip, c.colour, dh::kMixCopyPen, c.rule), 1) << c.name;
    EngDeleteClip(clip);
    EngDeletePath(path);
  }
}

inline void FillsThroughClips(dh::PrinterSession& s) { FillsThroughClipsDown(s, 0); }

inline Page FillsThroughClipsPage() {
  Page page{"fills through clips", FillsThroughClips, {}};
  for (const RefusedFill& c : RefusedFills()) {
    RECTL box = c.windows.front();
    for (const RECTL& w : c.windows)
      box = RECTL{std::min(box.left, w.left), std::min(box.top, w.top), std::max(box.right, w.right),
                  std::max(box.bottom, w.bottom)};
    page.regions.push_back({c.name, box, 0.95});
  }
  return page;
}

// A 1-bit image combined with a two-colour pattern brush by raster
// operations that read both: the pattern prints in its own colours.
struct PatternRop {
  const char* name;
  RECTL destination;
  uint32_t rop4;
};
inline const PatternRop kPatternRops[] = {
    {"pattern and source", RECTL{200, 200, 1000, 800}, 0xC0C0},
    {"pattern or source", RECTL{1200, 200, 2000, 800}, 0xFCFC},
};

// Each operation of the table, a checkered 1-bit image through `tile` as the
// brush (`colours` its palette where the tile is indexed).
// `down` moves the operations down the page.
inline void BlitPatternRops(dh::PrinterSession& s, const Source& tile, const std::vector<uint32_t>& colours = {},
                     int32_t down = 0) {
  Source image(800, 600, BMF_1BPP, [](int32_t x, int32_t y) { return static_cast<uint32_t>((x / 100 + y / 150) % 2); });
  auto brush = s.MakeBrush(6, colours, tile.surface);
  for (const PatternRop& c : kPatternRops) {
    const RECTL to{c.destination.left, c.destination.top + down, c.destination.right, c.destination.bottom + down};
    EXPECT_EQ(s.BitBlt(image.surface, nullptr, nullptr, to, POINTL{0, 0}, brush->brush, c.rop4), 1) << c.name;
  }
}

inline void PatternRopsDown(dh::PrinterSession& s, int32_t down) {
  // Two colours: the driver sends the tile indexed, in a palette of its own.
  Source tile(8, 8, BMF_24BPP, [](int32_t x, int32_t y) {
    return (x / 4 + y / 4) % 2 == 0 ? dh::Rgb(250, 220, 100) : dh::Rgb(170, 110, 210);
  });
  BlitPatternRops(s, tile, {}, down);
}

inline void PatternRops(dh::PrinterSession& s) { PatternRopsDown(s, 0); }

// The brush's lilac and yellow are light greys that neither black nor
// white is, and no ink (so that each language's own tile phase does not
// move the ink): the mean grey of what is not black is theirs.
// Printed in the image's black and white, the pattern would leave only
// white there. (Tiles start at each language's own phase, so the tone is
// compared, not the place of each check.)
inline double MeanOfLighter(const PaperPicture& p, const Pixels& b, int darkest) {
  double sum = 0;
  int n = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x)
      if (p.At(x, y) >= darkest) {
        sum += p.At(x, y);
        ++n;
      }
  return n > 0 ? sum / n : 255;
}

inline Page PatternRopsPage() {
  Page page{"raster operations of an image and a pattern", PatternRops, {}};
  for (const PatternRop& c : kPatternRops) page.regions.push_back({c.name, c.destination, 0.95});
  page.fine = true;
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    for (const PatternRop& c : kPatternRops) {
      const Pixels inside = At(c.destination, offset);
      const double expected = MeanOfLighter(engine, inside, 25);
      EXPECT_LT(expected, 235) << c.name;
      EXPECT_NEAR(MeanOfLighter(sheet, inside, 25), expected, 12) << c.name << ": the brush's colours";
    }
  };
  return page;
}

// Pattern brushes of one-pixel features: a grid of one-pixel lines in black
// and diagonals three pixels of eight wide in dark blue, each filling a box,
// and a grid of two inks: black lines on an orange ground.
struct FineBrush {
  const char* name;
  RECTL box;
  uint32_t ink;
  std::function<bool(int32_t, int32_t)> inked;
  bool lines;  // columns of the box differ (the grid's vertical lines)
  uint32_t ground = dh::Rgb(255, 255, 255);
};
inline std::vector<FineBrush> FineBrushes() {
  return {
      {"grid of one-pixel lines", RECTL{200, 200, 1000, 1000}, dh::Rgb(0, 0, 0),
       [](int32_t x, int32_t y) { return x == 0 || y == 0; }, true},
      {"diagonals 3 of 8", RECTL{1200, 200, 2000, 1000}, dh::Rgb(0, 0, 120),
       [](int32_t x, int32_t y) { return (x + y) % 8 < 3; }, false},
      {"grid of one-pixel lines on a ground", RECTL{2200, 200, 3000, 1000}, dh::Rgb(0, 0, 0),
       [](int32_t x, int32_t y) { return x == 0 || y == 0; }, true, dh::Rgb(255, 160, 40)},
  };
}

// The first `count` brushes of the table, and the frame, `down` lower.
inline void FineBrushFillsOf(dh::PrinterSession& s, size_t count, int32_t down) {
  const std::vector<FineBrush> brushes = FineBrushes();
  for (FineBrush b : std::span(brushes).first(std::min(count, brushes.size()))) {
    b.box.top += down;
    b.box.bottom += down;
    Source tile(8, 8, BMF_1BPP, [&](int32_t x, int32_t y) { return b.inked(x, y) ? 0u : 1u; });
    auto brush = s.MakeBrush(6, {b.ink, b.ground}, tile.surface);
    PATHOBJ* box = dh::PathOf(dh::RectanglePoints(b.box.left, b.box.top, b.box.right, b.box.bottom), false, true);
    EXPECT_EQ(s.FillPathWith(box, nullptr, brush->brush, dh::kMixCopyPen, dh::kFillWinding), 1) << b.name;
    EngDeletePath(box);
  }
  // A frame to place the page by.
  PATHOBJ* frame = dh::PathOf(dh::RectanglePoints(150, 1100 + down, 2050, 1140 + down), false, true);
  EXPECT_EQ(s.FillPath(frame, nullptr, 0, dh::kMixCopyPen, dh::kFillWinding), 1);
  EngDeletePath(frame);
}

inline void FineBrushFills(dh::PrinterSession& s) { FineBrushFillsOf(s, SIZE_MAX, 0); }

// How much the mean greys of a part's columns spread: lines along the
// columns make them differ, an even tone does not.
inline double ColumnSpread(const PaperPicture& p, const Pixels& b) {
  std::vector<double> means;
  for (int x = b.left; x < b.right; ++x) {
    double sum = 0;
    for (int y = b.top; y < b.bottom; ++y) sum += p.At(x, y);
    means.push_back(sum / (b.bottom - b.top));
  }
  double mean = 0;
  for (double m : means) mean += m;
  mean /= static_cast<double>(means.size());
  double spread = 0;
  for (double m : means) spread += (m - mean) * (m - mean);
  return std::sqrt(spread / static_cast<double>(means.size()));
}

// The brushes print in the engine's tone, and the grid's lines stay visible.
// Tiles start where each language puts the pattern's reference point, so
// the boxes are not compared pixel by pixel; the frame places the page.
inline Page FineBrushesPage() {
  Page page{"pattern brushes of one-pixel features", FineBrushFills, {{"frame", RECTL{100, 1050, 2100, 1190}, 0.95}}};
  for (const FineBrush& b : FineBrushes())
    page.aside.push_back(RECTL{b.box.left - 10, b.box.top - 10, b.box.right + 10, b.box.bottom + 10});
  page.fine = true;
  page.also = [](const PaperPicture& engine, const PaperPicture& sheet, POINTL offset) {
    for (const FineBrush& b : FineBrushes()) {
      const Pixels inside = At(RECTL{b.box.left + 16, b.box.top + 16, b.box.right - 16, b.box.bottom - 16}, offset);
      EXPECT_NEAR(MeanGrey(sheet, inside), MeanGrey(engine, inside), 12) << b.name << ": the tone";
      if (!b.lines) continue;
      const double spread = ColumnSpread(engine, inside);
      EXPECT_GT(spread, 10) << b.name;
      EXPECT_GT(ColumnSpread(sheet, inside), spread * 0.4) << b.name << ": the lines";
    }
  };
  return page;
}

// A bar whose place tells page n apart, within a landscape page's height.
inline PATHOBJ* PageBar(int n) {
  const int32_t row = n % 11, x = 2300 + 800 * (n / 11);
  return dh::PathOf(dh::RectanglePoints(x, 200 + 400 * row, x + 700, 400 + 400 * row), false, true);
}

// Page n of a layout job: the multi-figure fills; below them, by turns,
// pattern brushes of one-pixel features and raster operations of an image
// with a pattern brush, multi-figure fills through clips of several
// windows, and mirrored and upside-down images cut by clips and by the
// page's left edge; and a bar whose place tells the page apart (a page out
// of place or order shows).
inline Draw LayoutPage(int n) {
  return [n](dh::PrinterSession& s) {
    FilledFigures(s);
    if (n % 3 == 0) {
      // The brush on a ground would lie under the page bars.
      FineBrushFillsOf(s, 2, 2500);
      PatternRopsDown(s, 3800);
    } else if (n % 3 == 1) {
      FillsThroughClipsDown(s, 2550);
    } else {
      TurnedImagesAt(s, 2700, 400);
    }
    PATHOBJ* bar = PageBar(n);
    EXPECT_EQ(s.FillPath(bar, nullptr, dh::Rgb(0, 60, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(bar);
  };
}

// Page n of a layout job of text and images: upright and turned text, the
// images of four depths, and a bar whose place tells the page apart.
inline Draw TextAndImagesPage(int n) {
  return [n](dh::PrinterSession& s) {
    Images(s);
    FONTOBJ* font = s.Font(kSans, 200, 0, 0);
    FONTOBJ* turned = s.Font(kSans, 200, 900, 0);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(s.TextOut(font, u"Page " + std::u16string(1, static_cast<char16_t>(u'1' + n)), POINTL{300, 1700}, nullptr, 0), 1);
    EXPECT_EQ(s.TextOut(turned, u"Turned 90", POINTL{2200, 2600}, nullptr, 0), 1);
    PATHOBJ* bar = PageBar(n);
    EXPECT_EQ(s.FillPath(bar, nullptr, dh::Rgb(0, 60, 0), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(bar);
  };
}

}  // namespace paperjob
