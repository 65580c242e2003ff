// The paper suite's layouts: a layout as the property sheets make it,
// its jobs printed in every language and each sheet side held, cell by
// cell, to the engine's picture of the composed sheet.
#pragma once

#include "tests/tools/paper/paperpages.h"

namespace paperjob {

// A layout a user picks on the property sheets: the private choices made on
// the DEVMODE's settings, the public duplex and the document's orientation.
struct Layout {
  const char* name;
  std::vector<std::pair<int32_t, int16_t>> choices;
  int16_t duplex = 1;       // 1 one-sided, 2 long edge, 3 short edge
  int16_t orientation = 1;  // 1 portrait, 2 landscape
  int16_t paper = 1;        // DEVMODE paper (1 Letter, 9 A4)
  int pages = 4;            // enough for a back side where it counts
  int16_t width = 0;        // custom paper (paper 256): tenths of a millimetre
  int16_t length = 0;
  // Why the PCL 5e interpreter prints the layout's job on other paper, when
  // it does: its sheets are then not held to the others (said in the log).
  const char* pcl5eRefused = nullptr;
};

inline void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }


// `p` cut or widened with white paper to `width` x `height` pixels, its
// top left corner kept.
inline PaperPicture Resized(const PaperPicture& p, int width, int height) {
  PaperPicture r;
  r.dpi = p.dpi;
  r.width = width;
  r.height = height;
  r.grey.assign(static_cast<size_t>(width) * height, 255);
  const int kept = std::max(std::min(width, p.width), 0);
  for (int y = 0; y < std::min(height, p.height) && kept > 0; ++y)
    std::copy_n(p.grey.data() + static_cast<size_t>(y) * p.width, kept, r.grey.data() + static_cast<size_t>(y) * width);
  return r;
}

// The shift in pixels, within `radius` of none, that lays b's ink best over
// a's. The sheets of a layout are held to it rather than to the inks'
// centres: at 300 dpi the interpreter fills the small shapes of 9 or 16
// cells a sheet with a pixel's edge less ink in one language than in
// another, which moves the centres of a whole sheet's ink by several dots
// though every edge lies within a dot of the other's (seen at 600 dpi).
struct Shift {
  int dx = 0, dy = 0;
  double dotsX = 0, dotsY = 0;  // the inks' centres, for the record
  bool found = false;
};

inline Shift BestShift(const PaperPicture& a, const PaperPicture& b, int threshold, int radius) {
  Shift result;
  const papertest::InkBox ia = papertest::Ink(a, threshold);
  const papertest::InkBox ib = papertest::Ink(b, threshold);
  if (ia.Empty() || ib.Empty()) return result;
  result.found = true;
  result.dotsX = (ib.cx - ia.cx) * 600.0 / a.dpi;
  result.dotsY = (ib.cy - ia.cy) * 600.0 / a.dpi;
  const papertest::InkWindow inkA = papertest::InkWithin(a, ia, threshold, 0);
  const papertest::InkWindow inkB = papertest::InkWithin(b, ib, threshold, 0);
  int64_t best = -1;
  for (int v = -radius; v <= radius; ++v)
    for (int u = -radius; u <= radius; ++u) {
      int64_t inked = 0, overlap = 0;
      papertest::CountNear(inkA, inkB, u, v, inked, overlap);
      // The smaller shift wins a tie.
      if (overlap > best || (overlap == best && std::abs(u) + std::abs(v) < std::abs(result.dx) + std::abs(result.dy))) {
        best = overlap;
        result.dx = u;
        result.dy = v;
      }
    }
  return result;
}

// `p` with its last `dots` (600 dpi) before its far edge made white: the
// right edge of the sheet as laid out, which is the top of a sheet laid
// turned (`turn` 90) as the printer took it. A PCL 5 printer's logical
// page ends a quarter inch short of the paper's far edge on custom paper
// (the registration moves it a quarter inch left, to the paper's edge), in
// either orientation: a raster that starts past it there is not printed,
// though custom paper with no margins lets a page draw up to the paper's
// edge.
inline PaperPicture WithoutFarEdge(PaperPicture p, int dots, int turn = 0) {
  const int cut = dots * p.dpi / 600;
  if (turn == 90) {
    std::fill(p.grey.begin(), p.grey.begin() + static_cast<ptrdiff_t>(std::min(cut, p.height)) * p.width, uint8_t{255});
    return p;
  }
  const int from = std::max(p.width - cut, 0);
  for (int y = 0; y < p.height; ++y)
    std::fill(p.grey.begin() + static_cast<ptrdiff_t>(y) * p.width + from,
              p.grey.begin() + static_cast<ptrdiff_t>(y + 1) * p.width, uint8_t{255});
  return p;
}

class PaperLayout : public PaperJob {
 protected:
  // The engine's pictures of the layout pages drawn so far in this process,
  // by page, number and paper (never freed: the process ends with them).
  using PictureKey = std::tuple<uintptr_t, int, int, int, int, int, int>;
  static std::map<PictureKey, PaperPicture>& KeptPictures() {
    static auto* kept = new std::map<PictureKey, PaperPicture>;
    return *kept;
  }

  // The farthest cells of the test lay from the engine's picture, for the
  // record.
  void ReportPlacement() const {
    std::cerr << "cells against the engine's picture, farthest: PCL XL " << worst_[0] << " dots, PCL 5e " << worst_[1]
              << " dots, PostScript " << worst_[2] << " dots\n";
  }

  // The farthest any cell lay from the engine's picture (dots): PCL XL,
  // PCL 5e, PostScript.
  double worst_[3] = {0, 0, 0};

  // How closely each cell's ink agrees with the engine's (share of inked
  // pixels), the dots its edges may lie further off, and how closely each
  // sheet's ink agrees with PCL XL's: looser where the printer draws other
  // shapes than the engine (its own fonts).
  double cellAgreement_ = 0.95;
  double cellSlack_ = 0;
  double sheetAgreement_ = 0.95;

  // Twice the logical page's inset on custom paper (a quarter inch a side).
  static constexpr int kFarEdge = 300;
  // Whether PCL 5e's sheet is held to the others short of its far edge:
  // sheets of custom paper, either way round (landscape custom paper 4 a
  // sheet loses the images its right-hand cells start there).
  static bool FarEdgeCut(const Layout& layout, const std::string& language) {
    return language == kPcl && layout.width != 0 && SheetPaper(layout) == layout.paper;
  }

  // The paper the layout's sheets are: a booklet's or the paper fitted to,
  // else the document's own. The stock models print booklets on A4 unless
  // asked otherwise.
  static int16_t SheetPaper(const Layout& layout) {
    namespace A = AttributeId;
    int16_t target = layout.paper, booklet = 9;
    bool fit = false, scaleToFit = false, binding = false;
    for (const auto& [id, value] : layout.choices) {
      if (id == A::BookletPrinting) binding = value > 0;
      if (id == A::FitToOtherSize) fit = value == 1;
      if (id == A::TargetPaperSize) target = value;
      if (id == A::ScalePage) scaleToFit = value == 1;
      if (id == A::BookletTargetSize) booklet = value;
    }
    // Fitted without scaling, a page keeps its size: not among the layouts.
    return fit && scaleToFit ? target : binding ? booklet : layout.paper;
  }

  // The DEVMODE the property sheets make for the layout on the printer.
  std::vector<uint8_t> LayoutDevmode(const char* printer, const Layout& layout) {
    namespace F = DevmodeFields;
    dh::DevmodeChoices choices;
    choices.orientation = layout.orientation;
    choices.paper = layout.paper;
    choices.duplex = layout.duplex;
    std::vector<uint8_t> dm = dh::MakeDevmode(printer, choices);
    if (layout.width != 0 && !dm.empty()) {
      int32_t fields = 0;
      F::Read(dm, F::kFields, &fields);
      F::Write(dm, F::kFields, fields | static_cast<int32_t>(F::kDmPaperWidth | F::kDmPaperLength));
      F::Write(dm, F::kPaperWidth, layout.width);
      F::Write(dm, F::kPaperLength, layout.length);
    }
    SpoolerPrinterRecord record;
    if (dm.empty() || !SpoolerGetPrinterRecord(printer, &record)) return {};
    dh::SettingsHolder holder;
    holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
    holder.handle = SpoolerOpenPrinter(printer);
    std::vector<uint8_t> out;
    GAttributeComposite* settings = nullptr;
    if (holder.handle != kNoPrinter && GetDriverServer()->LoadModelFile(&holder) != 0 && holder.LoadDevMode(dm) != 0)
      settings = holder.CurrentJobSettings();
    bool chosen = settings != nullptr;
    for (const auto& [id, value] : layout.choices) {
      auto* attribute = chosen ? dynamic_cast<GValueAttribute*>(settings->FindById(id)) : nullptr;
      chosen = attribute != nullptr;
      if (chosen) attribute->SetValue(value);
    }
    EXPECT_TRUE(chosen) << layout.name << ": a choice found no setting";
    if (chosen && holder.ApplySettings(settings, 0) != 0 && holder.Devmode() != nullptr) {
      out.resize(DevmodeLayout::kTotalSize);
      out.resize(holder.Devmode()->CopyOut(out));
    }
    if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
    return out;
  }

  // The layout's job of `pages` pages on the printer, rendered: its sheets.
  // `pictures`, when given, receives the engine's picture of each page and
  // `page` the page's paper as the device describes it.
  std::vector<PaperPicture> Sheets(const char* printer, const Layout& layout, int pages, Draw (*pageOf)(int),
                                   std::vector<PaperPicture>* pictures = nullptr, sheettest::Media* page = nullptr,
                                   int dpi = kDpi) {
    const std::vector<uint8_t> dm = LayoutDevmode(printer, layout);
    EXPECT_FALSE(dm.empty()) << layout.name;
    if (dm.empty()) return {};
    const std::string output = (directory_ / (std::string(printer) + "-layout.job")).string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(printer, dm));
      const GDIINFO gdi = session.GdiInfo();
      sheettest::Media media = sheettest::FromGdi(gdi);
      media.orientation = layout.orientation == 2 ? 90 : 0;
      if (page != nullptr) *page = media;
      const std::string name = printer;
      EXPECT_TRUE(session.StartDoc(u"Paper", name == kPcl ? 7 : name == kXl ? 8 : 9, output));
      for (int n = 0; n < pages; ++n) {
        // A page drawn on the same paper before is not drawn again by the
        // engine: its picture is the same whatever the layout.
        const PictureKey key{reinterpret_cast<uintptr_t>(pageOf), n, media.width, media.height, media.left, media.top, dpi};
        const auto kept = pictures != nullptr ? KeptPictures().find(key) : KeptPictures().end();
        session.KeepPictures(pictures != nullptr && kept == KeptPictures().end());
        EXPECT_TRUE(session.StartPage());
        pageOf(n)(session);
        if (pictures != nullptr && kept != KeptPictures().end()) {
          pictures->push_back(kept->second);
        } else if (SURFOBJ* picture = pictures != nullptr ? session.Picture() : nullptr) {
          pictures->push_back(papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, dpi));
          KeptPictures()[key] = pictures->back();
        }
        EXPECT_TRUE(session.SendPage());
      }
      EXPECT_TRUE(session.EndDoc());
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    const std::string job(bytes.begin(), bytes.end());
    if (const char* dump = std::getenv("PRN_PAPER_DUMP"))
      std::ofstream(std::string(dump) + "/" + printer + "-" + layout.name + ".job", std::ios::binary) << job;
    const bool postscript = name(printer) == kPs;
    const rendertest::Rendered rendered = postscript ? pstest::RenderPostScript(job, dpi) : pcltest::Render(job, dpi);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    if (!postscript) {
      EXPECT_EQ(pcltest::Complaints(rendered.out + rendered.err), "");
    }
    std::vector<PaperPicture> sheets;
    for (const rendertest::RenderedPage& page : rendered.pages) sheets.push_back(papertest::FromRendered(page, dpi));
    return sheets;
  }
  static std::string name(const char* printer) { return printer; }

  // The paper `size` in `orientation` (1 portrait, 2 landscape) as the
  // device describes it to a job of its own.
  sheettest::Media MediaOf(int16_t size, int16_t orientation) {
    return sheettest::FromGdi(PaperGdi(size, orientation));
  }

  // The layout's own paper, or the stock paper `size`, in `orientation`.
  sheettest::Media MediaOf(const Layout& layout, int16_t size, int16_t orientation) {
    if (size != layout.paper || layout.width == 0) return MediaOf(size, orientation);
    dh::PrinterSession session(library_);
    const Paper custom{layout.name, layout.paper, orientation, layout.width, layout.length};
    EXPECT_TRUE(session.Open(kXl, Devmode(kXl, custom, false)));
    return sheettest::FromGdi(session.GdiInfo());
  }

  // Lays the engine's pictures of the pages (of `page`'s paper) on sheets
  // as the layout asks.
  sheettest::Sheets LayOut(const Layout& layout, const std::vector<PaperPicture>& pictures, const sheettest::Media& page) {
    namespace A = AttributeId;
    sheettest::Layout as;
    as.orientation = layout.orientation == 2 ? 90 : 0;
    int16_t scaleToFit = 0;
    for (const auto& [id, value] : layout.choices) {
      if (id == A::NupPages) as.perSheet = value;
      if (id == A::BookletPrinting) as.binding = value;
      if (id == A::ScaleChoice) as.scale = value;
      if (id == A::FitToOtherSize) as.fit = value == 1;
      if (id == A::ScalePage) scaleToFit = value;
    }
    // Fitted without scaling, a page keeps its size: not among the layouts.
    as.fit = as.fit && scaleToFit == 1;
    const int16_t paper = SheetPaper(layout);
    return sheettest::LayOut(as, pictures, std::vector<sheettest::Media>(pictures.size(), page),
                             MediaOf(layout, paper, 1), MediaOf(layout, paper, 2));
  }

  // Every sheet of PCL 5e and PostScript lies where PCL XL puts it, light
  // grey counted as ink.
  // `inkShare` > 0 also holds each sheet's ink to PCL XL's amount within
  // that share: text drawn at the wrong size lies in place but shows there.
  // `side`, when given, checks each printed side (upright) against the
  // engine's picture of it too.
  // `side` also gets the cells the pages lie in.
  using SideCheck = std::function<void(const PaperPicture& engine, const PaperPicture& printed,
                                       const std::vector<sheettest::Cell>& cells)>;
  void CheckLayout(const Layout& layout, bool postscript, Draw (*pageOf)(int) = LayoutPage, double inkShare = 0,
                   const SideCheck& side = {}) {
    SCOPED_TRACE(layout.name);
    const int kPages = layout.pages;
    constexpr int kLightInk = 230;
    std::vector<PaperPicture> pictures;
    sheettest::Media page;
    const std::vector<PaperPicture> xl = Sheets(kXl, layout, kPages, pageOf, &pictures, &page);
    ASSERT_FALSE(xl.empty());
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPages));
    const sheettest::Sheets engine = LayOut(layout, pictures, page);
    const char* dump = std::getenv("PRN_PAPER_DUMP");
    // Each printed side, upright as the sheet was laid out, cell by cell
    // against the engine's picture.
    auto expectLikeEngine = [&](const sheettest::Sheets& like, const std::vector<PaperPicture>& sides,
                                const std::string& language) {
      ASSERT_EQ(sides.size(), like.sides.size()) << "sheet sides";
      for (size_t n = 0; n < sides.size(); ++n) {
        SCOPED_TRACE("sheet side " + std::to_string(n + 1) + " against the engine's");
        const PaperPicture upright = Upright(sides[n], like.turn == 90 ? 2 : 1);
        if (dump != nullptr) {
          const std::string base = std::string(dump) + "/" + layout.name + "-" + std::to_string(n + 1);
          papertest::WritePgm(like.sides[n], base + "-engine-" + std::to_string(upright.dpi) + ".pgm");
          papertest::WritePgm(upright, base + "-" + language + ".pgm");
        }
        // PostScript's paper in whole points puts marks up to half a point
        // (2 dots) from custom paper's far edge off.
        const double most = language == kPs && layout.width != 0 ? 2.5 : 2.0;
        const bool cut = FarEdgeCut(layout, language);
        const PaperPicture engineSide = cut ? WithoutFarEdge(like.sides[n], kFarEdge) : like.sides[n];
        const PaperPicture printedSide = cut ? WithoutFarEdge(upright, kFarEdge) : upright;
        const double worst =
            sheettest::ExpectCellsLike(engineSide, printedSide, like.cells[n], kLightInk, cellAgreement_, most + cellSlack_);
        // Whole sides: what the far edge loses is no ink out of place.
        if (side) side(like.sides[n], upright, like.cells[n]);
        double& seen = worst_[language == kXl ? 0 : language == kPcl ? 1 : 2];
        seen = std::max(seen, worst);
      }
    };
    {
      SCOPED_TRACE(kXl);
      expectLikeEngine(engine, xl, kXl);
    }
    for (const char* printer : {kPcl, kPs}) {
      if (name(printer) == kPs && !postscript) continue;
      if (name(printer) == kPcl && layout.pcl5eRefused != nullptr) {
        std::cerr << layout.name << ": PCL 5e's sheets not held to the others: " << layout.pcl5eRefused << "\n";
        continue;
      }
      SCOPED_TRACE(printer);
      // PCL 5e's filled figures are held to the engine at the printer's
      // 600 dpi: at 300 dpi, where each edge rounds to a whole pixel, their
      // outlines read up to twice their shift (2.04 dots for 0.97 on whole
      // pages, 3.7 in scaled cells). Those sheets are averaged down to be
      // laid over PCL XL's.
      const bool fine = name(printer) == kPcl && pageOf == LayoutPage;
      std::vector<PaperPicture> finePictures;
      const std::vector<PaperPicture> rendered =
          Sheets(printer, layout, kPages, pageOf, fine ? &finePictures : nullptr, nullptr, fine ? 600 : kDpi);
      ASSERT_EQ(rendered.size(), xl.size());
      std::vector<PaperPicture> upright;
      for (size_t n = 0; n < xl.size(); ++n) {
        SCOPED_TRACE("sheet side " + std::to_string(n + 1));
        PaperPicture sheet = fine ? papertest::Reduced(rendered[n], 600 / kDpi) : rendered[n];
        // PostScript sizes paper in whole points: A4 comes a pixel narrower
        // or longer than PCL XL's, other paper up to half a point (2
        // pixels). The page is drawn from its top left corner, so it is cut
        // or widened at its far edges as it lies, before it is turned.
        // Ghostscript gives a landscape sheet as it lies.
        const bool turn = (sheet.width > sheet.height) != (xl[n].width > xl[n].height);
        const int across = turn ? xl[n].height : xl[n].width, down = turn ? xl[n].width : xl[n].height;
        ASSERT_LE(std::abs(sheet.width - across), 2);
        ASSERT_LE(std::abs(sheet.height - down), 2);
        sheet = Resized(sheet, across, down);
        if (turn) {
          const PaperPicture a = Turned(sheet, true), b = Turned(sheet, false);
          sheet = papertest::InkAgreement(xl[n], a, 0, 0, kLightInk) >= papertest::InkAgreement(xl[n], b, 0, 0, kLightInk)
                      ? a
                      : b;
        }
        upright.push_back(fine ? rendered[n] : sheet);
        const bool cut = FarEdgeCut(layout, printer);
        const PaperPicture xlSheet = cut ? WithoutFarEdge(xl[n], kFarEdge, engine.turn) : xl[n];
        if (cut) sheet = WithoutFarEdge(sheet, kFarEdge, engine.turn);
        const Shift shift = BestShift(xlSheet, sheet, kLightInk, 3);
        ASSERT_TRUE(shift.found) << "no ink";
        EXPECT_LE(std::abs(shift.dx), 1) << "lies " << shift.dx << " pixels right of PCL XL (inks' centres "
                                         << shift.dotsX << " dots)";
        EXPECT_LE(std::abs(shift.dy), 1) << "lies " << shift.dy << " pixels below PCL XL (inks' centres "
                                         << shift.dotsY << " dots)";
        EXPECT_GE(papertest::InkAgreement(xlSheet, sheet, 0, 0, kLightInk), sheetAgreement_) << "ink where PCL XL put it";
        if (inkShare > 0) {
          const double xlInk = static_cast<double>(papertest::Ink(xlSheet, kLightInk).count);
          const double ink = static_cast<double>(papertest::Ink(sheet, kLightInk).count);
          EXPECT_LE(std::abs(ink - xlInk), inkShare * xlInk) << "ink " << ink / xlInk << " times PCL XL's";
        }
      }
      if (fine) {
        ASSERT_EQ(finePictures.size(), static_cast<size_t>(kPages));
        expectLikeEngine(LayOut(layout, finePictures, page), upright, printer);
      } else {
        expectLikeEngine(engine, upright, printer);
      }
    }
  }
};

// The printed side's inked pixels with none of the engine's within
// `reach` pixels: ink where no page of the sheet drew any, such as a
// page's drawing past its edge in the gutter or a neighbour's cell.
inline int StrayInk(const PaperPicture& engine, const PaperPicture& printed, int threshold, int reach) {
  const int w = engine.width, h = engine.height;
  std::vector<uint8_t> across(static_cast<size_t>(w) * h, 0), near(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (engine.At(x, y) < threshold)
        for (int u = std::max(x - reach, 0); u <= std::min(x + reach, w - 1); ++u) across[static_cast<size_t>(y) * w + u] = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (across[static_cast<size_t>(y) * w + x] != 0)
        for (int v = std::max(y - reach, 0); v <= std::min(y + reach, h - 1); ++v) near[static_cast<size_t>(v) * w + x] = 1;
  int stray = 0;
  for (int y = 0; y < std::min(h, printed.height); ++y)
    for (int x = 0; x < std::min(w, printed.width); ++x)
      stray += printed.At(x, y) < threshold && near[static_cast<size_t>(y) * w + x] == 0 ? 1 : 0;
  return stray;
}

// Stray ink on a side: none beyond a few pixels of the interpreters'
// rounding (a whole glyph or image past a page's edge is thousands).
inline constexpr int kMostStray = 40;

// The printed side's inked pixels outside every cell (widened by `margin`
// pixels for rounding): ink in the gutters or past the cells' outer edges.
inline int InkOutsideCells(const PaperPicture& printed, const std::vector<sheettest::Cell>& cells, int threshold,
                           int margin) {
  std::vector<uint8_t> inside(static_cast<size_t>(printed.width) * printed.height, 0);
  for (const sheettest::Cell& cell : cells) {
    const sheettest::CellPixels c = sheettest::PixelsOf(cell, printed.dpi, margin);
    for (int y = std::max(c.top, 0); y < std::min(c.bottom, printed.height); ++y)
      for (int x = std::max(c.left, 0); x < std::min(c.right, printed.width); ++x)
        inside[static_cast<size_t>(y) * printed.width + x] = 1;
  }
  int outside = 0;
  for (int y = 0; y < printed.height; ++y)
    for (int x = 0; x < printed.width; ++x)
      outside += printed.At(x, y) < threshold && inside[static_cast<size_t>(y) * printed.width + x] == 0 ? 1 : 0;
  return outside;
}

inline std::string LayoutTestName(const ::testing::TestParamInfo<Layout>& info) {
  std::string name;
  for (const char c : std::string(info.param.name))
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace paperjob
