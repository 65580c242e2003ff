// Sheets of pages laid into cells, rendered in two languages, compared cell
// by cell: the sheet is cut into equal parts and each part's ink in one
// language (light grey counted, and held on its own) must lie where the
// other language lays it and agree with it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pclinterpreter.h"

namespace cellcompare {

using papertest::Crop;
using papertest::PaperPicture;

inline constexpr int kDpi = 150;
// Light grey counts as ink: a watermark's grey is 224.
inline constexpr int kInk = 240;

// The shift of `b` (whole pixels, up to kReach each way) that lays its ink
// over most of `a`'s. Searched outright, not from the inks' centres: a
// frame line a pixel wider in one language moves the centre of a sparse
// page by many pixels.
struct Shift {
  int dx = 0, dy = 0;
};
inline constexpr int kReach = 4;
inline Shift BestShift(const PaperPicture& a, const PaperPicture& b) {
  // Only where both have ink can they overlap.
  const papertest::InkWindow inkA = papertest::InkWithin(a, papertest::Ink(a, kInk), kInk, 0);
  const papertest::InkWindow inkB = papertest::InkWithin(b, papertest::Ink(b, kInk), kInk, 0);
  Shift best;
  int64_t most = -1;
  for (int dy = -kReach; dy <= kReach; ++dy)
    for (int dx = -kReach; dx <= kReach; ++dx) {
      int64_t overlap = 0;
      const int left = std::max(inkA.left, inkB.left - dx), right = std::min(inkA.right, inkB.right - dx);
      for (int y = std::max(inkA.top, inkB.top - dy); y < std::min(inkA.bottom, inkB.bottom - dy) && left < right;
           ++y) {
        overlap += papertest::Overlap(inkA.Row(y) + (left - inkA.left), inkB.Row(y + dy) + (left + dx - inkB.left),
                                      right - left);
      }
      // Ties go to the smaller shift.
      if (overlap > most || (overlap == most && std::abs(dx) + std::abs(dy) < std::abs(best.dx) + std::abs(best.dy))) {
        most = overlap;
        best = {dx, dy};
      }
    }
  return best;
}

// The light grey of a picture (a watermark's) as ink, all else as paper.
inline PaperPicture LightGrey(PaperPicture p) {
  for (uint8_t& g : p.grey) g = g > 200 && g < kInk ? 0 : 255;
  return p;
}

// Holds every cell of every side of the PCL 5e rendering `p` to the PCL XL
// one `x`: the sheet cut into `across` x `down` equal parts, each part's ink
// (light grey included) laid where PCL XL lays it and agreeing with it.
inline void CompareCells(const rendertest::Rendered& x, const rendertest::Rendered& p, int across, int down,
                  const std::string& name) {
  const char* dump = std::getenv("PRN_PAPER_DUMP");
  for (size_t side = 0; side < x.pages.size() && side < p.pages.size(); ++side) {
    SCOPED_TRACE("side " + std::to_string(side + 1));
    const PaperPicture a = papertest::FromRendered(x.pages[side], kDpi);
    const PaperPicture b = papertest::FromRendered(p.pages[side], kDpi);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    if (dump != nullptr) {
      const std::string base = std::string(dump) + "/" + name + "-" + std::to_string(side + 1);
      papertest::WritePgm(a, base + "-xl.pgm");
      papertest::WritePgm(b, base + "-pcl.pgm");
    }
    for (int row = 0; row < down; ++row)
      for (int column = 0; column < across; ++column) {
        SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
        const int l = a.width * column / across, r = a.width * (column + 1) / across;
        const int t = a.height * row / down, bottom = a.height * (row + 1) / down;
        const PaperPicture ca = Crop(a, l, t, r, bottom);
        const PaperPicture cb = Crop(b, l, t, r, bottom);
        const bool inkA = !papertest::Ink(ca, kInk).Empty();
        const bool inkB = !papertest::Ink(cb, kInk).Empty();
        EXPECT_EQ(inkA, inkB) << "a cell inked in one language only";
        if (!inkA || !inkB) continue;
        const Shift at = BestShift(ca, cb);
        // Both languages are held to the engine's picture (within 3 dots);
        // between them, two 600 dpi dots are half a pixel here, and an
        // edge one of them puts a dot to the other side of a pixel's
        // middle moves the best-laid shift by one: it is held to that.
        EXPECT_LE(std::abs(at.dx), 1) << "PCL 5e lands " << at.dx * 600 / kDpi << " dots right of PCL XL";
        EXPECT_LE(std::abs(at.dy), 1) << "PCL 5e lands " << at.dy * 600 / kDpi << " dots below PCL XL";
        EXPECT_GE(papertest::InkAgreement(ca, cb, 0, 0, kInk), 0.95) << "ink where PCL XL puts it";
        // Light grey on its own (a watermark): a few characters of it are
        // a small share of a cell's ink.
        EXPECT_GE(papertest::InkAgreement(LightGrey(ca), LightGrey(cb), 0, 0), 0.95) << "light grey where PCL XL puts it";
      }
  }
}

}  // namespace cellcompare
