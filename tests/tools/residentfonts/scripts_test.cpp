// Text in the printer's own faces keeps every character, in every script,
// and bold and italic look as the engine draws them: printers of the three
// stock models, a page for each face the model lists as the printer's (a
// job a face, or, for PCL 5e, all faces in one job, whose fonts outgrow the
// printer's memory: the PCL stream never uses a deleted font), each page
// holding lines of Windows Latin 1 punctuation and symbols (every
// printable code of 0x80-0x9F) and of Polish, Czech, Hungarian, Turkish,
// Lithuanian, Greek and Cyrillic text, and a word upright, asked in bold and
// asked in italic of a face that has neither. Each job is rendered by the
// independent interpreter (gpcl6, Ghostscript) at 150 dpi and each line set
// beside the engine stand-in's picture of the same calls.
//
// The printer's faces are not the engine's (the application's face is a
// DejaVu file named as the printer's face; the printer draws its own
// Courier, Times, Univers...), so lines are judged by what survives a change
// of face, after the page is laid over the engine's where most of the
// engine's ink has printer ink next to it:
// - every character is there: in each character's cell (from the engine's
//   glyph positions, which the driver sends, to the next character's, a
//   blank after it included) the printer inks at least 1/2.5 of what the
//   engine inks, scaled by how much lighter or heavier the printer's face
//   inks the whole line;
// - none is replaced by another letter (what a wrong code page does): in
//   the columns only the character's own glyph inks, its ink reaches as high
//   and as low as the engine's within a quarter of the em (accents, ogonek,
//   cedilla, descenders); the florin and the j, whose heights the faces
//   design differently, and the scripts no code page holds are left out;
// - the ink agrees: at least 95 % of the inked pixels of either picture have
//   ink of the other within a seventh of the em;
// - bold: the stroke weight (twice the ink's area over its outline) of the
//   bold word within 15 % of the engine's, or, where the printer draws its
//   own bold face (Courier Bd, Univers Bd, Courier-Bold, Helvetica-Bold),
//   at least as much bolder than its upright word as the engine's, less
//   15 % (a designed bold face keeps its own weight, as its upright face
//   does);
// - italic: the slant (the shear under which the word's stems stand most
//   upright) within 15 % of the engine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/spooljob.h"
#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/paperpicture.h"
#include "tests/fixtures/pcl5fontstate.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/postscript/psrender.h"
#include "tests/tools/residentfonts/renamedface.h"
#include "tests/tools/residentfonts/residentprinter.h"
#include "tools/driverhost.h"

namespace scripts_test {

namespace {

namespace dh = driverhost;
using papertest::PaperPicture;

using residentfonts::kDejaVu;
constexpr char kPrinter[] = "Scripts 1";
constexpr int kDpi = 150;           // the pictures compared
constexpr int kScale = 600 / kDpi;  // device dots a pixel
constexpr int32_t kEm = 120;        // 12 points at 600 dpi
constexpr int32_t kLeft = 300;
constexpr int32_t kFirstBaseline = 450;
constexpr int32_t kLineStep = 200;

enum class Language { kPclXl, kPcl5e, kPostScript };

struct Model {
  Language language;
  const char *file;
  const char *driver;
  std::vector<const char *> faces;  // the printer faces the model lists
};

const std::vector<Model> &Models() {
  static const auto *models = new std::vector<Model>{
      {Language::kPclXl,
       "colourlaser.model",
       "Quvantis ColourLaser 5500 Series PCL XL",
       {"Courier", "CG Times", "Univers", "Arial", "Times New Roman", "Letter Gothic"}},
      {Language::kPcl5e,
       "colourlaser-pcl.model",
       "Quvantis ColourLaser 5500 Series PCL",
       {"Courier", "CG Times", "Univers", "Arial", "Times New Roman", "Letter Gothic"}},
      {Language::kPostScript,
       "colourlaser-ps.model",
       "Quvantis ColourLaser 5500 Series PS",
       {"Courier", "Times New Roman", "Arial"}},
  };
  return *models;
}

// Whether the model lists the printer's own bold face of a face.
bool HasBoldFace(const Model &model, const std::string &face) {
  if (model.language == Language::kPostScript) return face == "Courier" || face == "Arial";
  return face == "Courier" || face == "Univers";
}

// A fault of the interpreter, not of the job: gpcl6 draws code 0xF0 of the
// symbol set 5T (Windows Latin 5, where it is g with breve) as the euro sign.
bool Known(Language language, char16_t character) {
  return language != Language::kPostScript && character == u'\u011F';
}

// Characters whose height faces draw differently: the florin (upright or
// italic, with a descender or without) and the dot of the j.
bool DesignVaries(char16_t character) { return character == u'\u0192' || character == u'j'; }

// The application's face for a printer face: a DejaVu file of its kind.
std::string SourceOf(const std::string &face) {
  if (face == "Courier" || face == "Letter Gothic") return "DejaVuSansMono.ttf";
  if (face == "CG Times" || face == "Times New Roman") return "DejaVuSerif.ttf";
  return "DejaVuSans.ttf";
}

struct Line {
  const char *name;
  std::u16string text;
  uint32_t simulations;
  // Text of the Windows code pages, whose letters a wrong code page would
  // replace by others.
  bool replaceable = true;
};

const std::vector<Line> &Lines() {
  static const auto *lines = new std::vector<Line>{
      {"Windows Latin 1 0x80-0x9F",
       u"\u20AC \u201A \u0192 \u201E \u2026 \u2020 \u2021 \u02C6 \u2030 \u0160 "
       u"\u2039 \u0152 \u017D \u2018 \u2019 "
       u"\u201C \u201D \u2022 \u2013 \u2014 \u02DC \u2122 \u0161 \u203A \u0153 "
       u"\u017E \u0178",
       0},
      {"Polish",
       u"Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144 "
       u"\u017B\u00D3\u0141\u0106",
       0},
      {"Czech",
       u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 "
       u"\u00FAp\u011Bl \u010F\u00E1belsk\u00E9 \u00F3dy",
       0},
      {"Hungarian",
       u"\u00C1rv\u00EDzt\u0171r\u0151 t\u00FCk\u00F6rf\u00FAr\u00F3g\u00E9p "
       u"\u0150\u0170",
       0},
      {"Turkish",
       u"Pijamal\u0131 hasta ya\u011F\u0131z \u015Fof\u00F6re \u00E7abucak "
       u"g\u00FCvendi \u0130\u015E\u011E",
       0},
      {"Lithuanian",
       u"\u012Elinkdama fechtuotojo \u0161paga sublyk\u010Diojusi "
       u"\u0117\u0173\u016B",
       0},
      {"Greek",
       u"\u039E\u03B5\u03C3\u03BA\u03B5\u03C0\u03AC\u03B6\u03C9 "
       u"\u03C4\u03B7\u03BD "
       u"\u03C8\u03C5\u03C7\u03BF\u03C6\u03B8\u03CC\u03C1\u03B1",
       0, false},
      {"Cyrillic",
       u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 "
       u"\u044D\u0442\u0438\u0445 \u043C\u044F\u0433\u043A\u0438\u0445",
       0, false},
      {"upright", u"Hamburgefonstiv", 0},
      {"bold", u"Hamburgefonstiv", FO_SIM_BOLD},
      {"italic", u"Hamburgefonstiv", FO_SIM_ITALIC},
  };
  return *lines;
}
constexpr size_t kUpright = 8, kItalic = 10;

// Where the engine put each character of a line (device dots), and the
// pen after the last.
struct Layout {
  std::vector<int32_t> x;
  std::vector<int32_t> left, right;  // each glyph's bitmap columns
  int32_t end = 0;
};

Layout LayoutOf(FONTOBJ *font, const std::u16string &text, POINTL origin) {
  Layout layout;
  STROBJ *string = EngCreateString(font, text, origin);
  if (string == nullptr) return layout;
  STROBJ_vEnumStart(string);
  for (bool more = true; more;) {
    uint32_t count = 0;
    GLYPHPOS *positions = nullptr;
    more = STROBJ_bEnum(string, &count, &positions) != 0;
    for (uint32_t i = 0; positions != nullptr && i < count; ++i) {
      layout.x.push_back(positions[i].ptl.x);
      HGLYPH glyph = positions[i].hg;
      void *data = nullptr;
      const GLYPHBITS *bits = FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data) == 1
                                  ? static_cast<GLYPHDATA *>(data)->gdfBits
                                  : nullptr;
      const int32_t left = positions[i].ptl.x + (bits != nullptr ? bits->ptlOrigin.x : 0);
      layout.left.push_back(left);
      layout.right.push_back(left + (bits != nullptr ? bits->sizlBitmap.cx : 0));
    }
    if (count == 0) break;
  }
  EngDeleteString(string);
  // The last character's cell runs an em on (its ink ends within it).
  layout.end = layout.x.empty() ? origin.x : layout.x.back() + kEm;
  return layout;
}

struct Page {
  std::string face;
  PaperPicture engine;
  std::vector<Layout> layouts;
};

struct Job {
  std::string bytes;
  std::vector<Page> pages;
  POINTL offset{};
};

// Ink of a picture in a box of its pixels, moved by (dx, dy).
struct Box {
  int left, top, right, bottom;
};

struct CellInk {
  int64_t count = 0;
  int top = 0, bottom = 0;  // first and last inked rows
};

CellInk InkIn(const PaperPicture &p, const Box &box, int dx = 0, int dy = 0) {
  CellInk ink;
  ink.top = box.bottom;
  ink.bottom = box.top - 1;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x)
      if (p.Inked(x + dx, y + dy, 128)) {
        ++ink.count;
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

// The part of a picture in a box (moved by dx, dy), as a picture of its own.
PaperPicture Cut(const PaperPicture &p, const Box &box, int dx = 0, int dy = 0) {
  PaperPicture cut;
  cut.dpi = p.dpi;
  cut.width = box.right - box.left;
  cut.height = box.bottom - box.top;
  cut.grey.resize(static_cast<size_t>(cut.width) * cut.height);
  for (int y = 0; y < cut.height; ++y)
    for (int x = 0; x < cut.width; ++x)
      cut.grey[static_cast<size_t>(y) * cut.width + x] = p.At(box.left + x + dx, box.top + y + dy);
  return cut;
}

// Stroke weight of the ink in a box: twice its area over its outline.
double StrokeWeight(const PaperPicture &p, const Box &box, int dx = 0, int dy = 0) {
  int64_t area = 0, edges = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const bool ink = p.Inked(x + dx, y + dy, 128);
      area += ink ? 1 : 0;
      edges += ink != p.Inked(x + 1 + dx, y + dy, 128) ? 1 : 0;
      edges += ink != p.Inked(x + dx, y + 1 + dy, 128) ? 1 : 0;
    }
  return edges == 0 ? 0.0 : 2.0 * static_cast<double>(area) / static_cast<double>(edges);
}

// The slant of a word: the shear (x moved back by s times the height above
// the baseline) under which its stems stand most upright, that is, under
// which the ink's column profile is sharpest; searched in hundredths, on
// columns of a quarter pixel.
double Slant(const PaperPicture &p, const Box &word, int baseline, int dx, int dy) {
  double best = 0;
  double sharpest = -1;
  for (int hundredths = -10; hundredths <= 45; ++hundredths) {
    const double s = hundredths / 100.0;
    std::vector<double> columns(static_cast<size_t>(word.right - word.left + 64) * 4, 0.0);
    for (int y = word.top; y < word.bottom; ++y)
      for (int x = word.left; x < word.right; ++x) {
        if (!p.Inked(x + dx, y + dy, 128)) continue;
        const double upright = x - word.left + 32 - s * (baseline - y);
        const long column = std::lround(upright * 4);
        if (column >= 0 && column < static_cast<long>(columns.size())) columns[static_cast<size_t>(column)] += 1;
      }
    double sharpness = 0;
    for (size_t c = 0; c + 3 < columns.size(); ++c) {
      const double pixel = columns[c] + columns[c + 1] + columns[c + 2] + columns[c + 3];
      sharpness += pixel * pixel;
    }
    if (sharpness > sharpest) sharpest = sharpness, best = s;
  }
  return best;
}

// The shift (in pixels) that lays the printer's page best over the engine's:
// the most of the engine's inked pixels with printer ink next to them.
papertest::Alignment Placed(const PaperPicture &engine, const PaperPicture &printed, int radius) {
  papertest::Alignment best;
  // Only the windows around the inks are held and compared.
  const papertest::InkWindow inkA = papertest::InkWithin(engine, papertest::Ink(engine, 128), 128, 0);
  const papertest::InkWindow nearB = papertest::InkWithin(printed, papertest::Ink(printed, 128), 128, 1);
  int64_t most = -1;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      int64_t inked = 0, agreeing = 0;
      papertest::CountNear(inkA, nearB, dx, dy, inked, agreeing);
      if (agreeing > most) most = agreeing, best.dx = dx, best.dy = dy, best.found = inked > 0;
    }
  return best;
}

class PrinterFaceScripts : public residentfonts::ResidentPrinter {
 protected:
  void Install(const Model &model) {
    InstallModel(kPrinter, model.file, model.driver, "residentscripts", {kPrinter, 9, "alice", "FINANCE-PC", "Scripts"});
  }

  // One page a face: every line in the face, the engine's picture of each.
  Job Print(const std::vector<const char *> &faces) {
    Job job;
    const std::string output = (directory_ / "scripts.job").string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
      const GDIINFO gdi = session.GdiInfo();
      job.offset = gdi.ptlPhysOffset;
      session.KeepPictures(true);
      std::vector<FONTOBJ *> fonts;
      EXPECT_TRUE(session.StartDoc(u"Scripts", 9, output));
      for (const char *face : faces) {
        Page page;
        page.face = face;
        const std::string path = (directory_ / (std::string(face) + ".ttf")).string();
        EXPECT_TRUE(fonttest::WriteRenamedFace(kDejaVu + SourceOf(face), face, path));
        EXPECT_TRUE(session.StartPage());
        int32_t baseline = kFirstBaseline;
        for (const Line &line : Lines()) {
          FONTOBJ *font = EngCreateFontEx(path, kEm, 600, 0, line.simulations);
          EXPECT_NE(font, nullptr);
          if (font == nullptr) continue;
          fonts.push_back(font);
          const POINTL origin{kLeft, baseline};
          page.layouts.push_back(LayoutOf(font, line.text, origin));
          EXPECT_EQ(session.TextOut(font, line.text, origin, nullptr, 0), 1) << line.name;
          baseline += kLineStep;
        }
        if (SURFOBJ *picture = session.Picture())
          page.engine = papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, kDpi);
        EXPECT_TRUE(session.SendPage());
        job.pages.push_back(std::move(page));
      }
      EXPECT_TRUE(session.EndDoc());
      // The application's fonts live as long as its document.
      DeleteFonts(fonts);
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    std::filesystem::remove(output);
    job.bytes.assign(bytes.begin(), bytes.end());
    return job;
  }
};

std::string PostScriptProgram(const std::string &job) {
  const size_t begin = job.find("%!PS-Adobe-3.0");
  const size_t end = job.find("%%EOF", begin);
  return begin == std::string::npos || end == std::string::npos ? std::string() : job.substr(begin, end + 7 - begin);
}

// The job's pages as the language's interpreter draws them, in paper
// coordinates; empty with a skip reason when the interpreter is missing.
std::vector<PaperPicture> Rendered(Language language, const std::string &job, std::string *missing) {
  std::vector<PaperPicture> pages;
  rendertest::Rendered run;
  if (language == Language::kPostScript) {
    if (!interp::Ghostscript()) {
      *missing = interp::kNoGhostscript;
      return pages;
    }
    run = pstest::RenderPostScript(PostScriptProgram(job), kDpi);
    EXPECT_EQ(run.err, "");
  } else {
    if (!interp::Gpcl6()) {
      *missing = pcltest::kMissing;
      return pages;
    }
    run = pcltest::Render(job, kDpi);
    EXPECT_EQ(pcltest::Complaints(run.out + run.err), "");
  }
  EXPECT_EQ(run.status, 0) << run.err;
  for (const rendertest::RenderedPage &page : run.pages) pages.push_back(papertest::FromRendered(page, kDpi));
  return pages;
}

// The box of a line in paper pixels: its cell from `from` to `to` (device
// x), an em above the baseline to a third of an em below.
Box LineBox(int32_t from, int32_t to, int32_t baseline, POINTL offset) {
  return Box{(from + offset.x) / kScale, (baseline - kEm + offset.y) / kScale, (to + offset.x) / kScale,
             (baseline + kEm / 3 + offset.y) / kScale};
}

void Dump(const std::string &name, const PaperPicture &picture) {
  if (const char *dump = std::getenv("PRN_SCRIPTS_DUMP"))
    papertest::WritePgm(picture, std::string(dump) + "/" + name + ".pgm");
}

TEST_F(PrinterFaceScripts, EveryCharacterPrintsAndBoldAndItalicLookAsTheEngineDrawsThem) {
  const int emPixels = kEm / kScale;
  for (const Model &model : Models()) {
    SCOPED_TRACE(model.file);
    Install(model);
    if (HasFatalFailure()) return;
    // PCL 5e: every face in one job, so that the printer's memory runs
    // short and fonts are deleted mid-job; the others a job a face.
    std::vector<std::vector<const char *>> jobs;
    if (model.language == Language::kPcl5e) {
      jobs.push_back(model.faces);
    } else {
      for (const char *face : model.faces) jobs.push_back({face});
    }
    for (const std::vector<const char *> &faces : jobs) {
      const Job job = Print(faces);
      if (model.language == Language::kPcl5e) {
        const pcl5test::Pcl5Parse parse = pcl5test::ParsePcl5(job.bytes);
        EXPECT_TRUE(parse.Ok()) << parse.ErrorText();
        EXPECT_EQ(pcl5test::Pcl5FontState::Faults(parse), std::vector<std::string>{});
      }
      if (const char *dump = std::getenv("PRN_SCRIPTS_DUMP"))
        std::ofstream(std::string(dump) + "/" + model.file + "-" + faces.front() + ".job", std::ios::binary) << job.bytes;
      std::string missing;
      const std::vector<PaperPicture> printed = Rendered(model.language, job.bytes, &missing);
      if (!missing.empty()) GTEST_SKIP() << missing;
      ASSERT_EQ(printed.size(), job.pages.size());
      for (size_t n = 0; n < printed.size(); ++n) {
        const Page &page = job.pages[n];
        SCOPED_TRACE(page.face);
        Dump(std::string(model.file) + "-" + page.face + "-engine", page.engine);
        Dump(std::string(model.file) + "-" + page.face + "-printed", printed[n]);
        // Where the printer put the page against the engine.
        const papertest::Alignment a = Placed(page.engine, printed[n], 6);
        ASSERT_TRUE(a.found) << "no ink";
        double weights[2][2] = {};  // engine, printer: upright, bold
        Box italic{};
        for (size_t l = 0; l < Lines().size() && l < page.layouts.size(); ++l) {
          const Line &line = Lines()[l];
          const Layout &layout = page.layouts[l];
          SCOPED_TRACE(line.name);
          const int32_t baseline = kFirstBaseline + static_cast<int32_t>(l) * kLineStep;
          const Box whole = LineBox(kLeft - kEm / 4, layout.end + kEm / 2, baseline, job.offset);
          if (l >= kUpright) {
            if (l == kItalic) italic = whole;
            if (l != kItalic) {
              weights[0][l - kUpright] = StrokeWeight(page.engine, whole);
              weights[1][l - kUpright] = StrokeWeight(printed[n], whole, a.dx, a.dy);
            }
            continue;
          }
          // How much lighter or heavier the printer's face inks the line.
          const double face = static_cast<double>(InkIn(printed[n], whole, a.dx, a.dy).count) /
                              static_cast<double>(std::max<int64_t>(InkIn(page.engine, whole).count, 1));
          // Every character in its cell, reaching as high and as low.
          std::vector<std::string> wrong;
          for (size_t c = 0; c < layout.x.size(); ++c) {
            // A character's cell takes in the blank after it, where a
            // leaning design (an italic florin) may reach.
            const size_t next = c + 1 < line.text.size() && line.text[c + 1] == u' ' ? c + 2 : c + 1;
            const int32_t to = next < layout.x.size() ? layout.x[next] : layout.end;
            if (line.text[c] == u' ' || Known(model.language, line.text[c])) continue;
            const Box cell = LineBox(layout.x[c], to, baseline, job.offset);
            const CellInk drawn = InkIn(page.engine, cell);
            const CellInk shown = InkIn(printed[n], cell, a.dx, a.dy);
            // Heights where the glyph alone inks (its neighbours' kerns and
            // hooks reach no further than their own bitmaps).
            const int32_t from = std::max(layout.left[c], c > 0 ? layout.right[c - 1] : layout.left[c]);
            const int32_t until =
                std::min(layout.right[c], c + 1 < layout.x.size() ? layout.left[c + 1] : layout.right[c]);
            const Box middle = LineBox(from, until, baseline, job.offset);
            const CellInk drawnMiddle = InkIn(page.engine, middle);
            const CellInk shownMiddle = InkIn(printed[n], middle, a.dx, a.dy);
            const int reach = emPixels / 4;
            const bool heights = line.replaceable && !DesignVaries(line.text[c]) && middle.right - middle.left >= 2 &&
                                 drawnMiddle.count > 0;
            if (static_cast<double>(shown.count) * 2.5 < face * static_cast<double>(drawn.count) ||
                (heights && (std::abs(shownMiddle.top - drawnMiddle.top) > reach ||
                             std::abs(shownMiddle.bottom - drawnMiddle.bottom) > reach))) {
              char what[96];
              std::snprintf(what, sizeof what, "#%zu U+%04X ink %lld/%lld top %d/%d bottom %d/%d", c,
                            static_cast<unsigned>(line.text[c]), static_cast<long long>(shown.count),
                            static_cast<long long>(drawn.count), shownMiddle.top, drawnMiddle.top, shownMiddle.bottom,
                            drawnMiddle.bottom);
              wrong.push_back(what);
            }
          }
          EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
          const double agreement = papertest::InkAgreement(Cut(page.engine, whole), Cut(printed[n], whole, a.dx, a.dy),
                                                           0, 0, 128, std::max(emPixels / 7, 1));
          EXPECT_GE(agreement, 0.95);
        }
        // Bold as the engine draws it: the engine's emboldened face, or the
        // printer's own bold face where the model lists one, drawn in its own
        // weight (at least as much bolder than its upright face as the
        // engine's, less 15 %).
        const std::string weights_ = "stroke weight: engine " + std::to_string(weights[0][0]) + " -> " +
                                     std::to_string(weights[0][1]) + ", printer " + std::to_string(weights[1][0]) +
                                     " -> " + std::to_string(weights[1][1]);
        if (HasBoldFace(model, page.face)) {
          const double engineGain = weights[0][1] / std::max(weights[0][0], 1e-9);
          const double printerGain = weights[1][1] / std::max(weights[1][0], 1e-9);
          EXPECT_GE(printerGain, 0.85 * engineGain) << weights_;
        } else {
          EXPECT_NEAR(weights[1][1] / std::max(weights[0][1], 1e-9), 1.0, 0.15) << weights_;
        }
        const int italicBaseline = (kFirstBaseline + static_cast<int32_t>(kItalic) * kLineStep + job.offset.y) / kScale;
        const double engineSlant = Slant(page.engine, italic, italicBaseline, 0, 0);
        const double printerSlant = Slant(printed[n], italic, italicBaseline, a.dx, a.dy);
        EXPECT_NEAR(printerSlant / engineSlant, 1.0, 0.15)
            << "slant: engine " << engineSlant << ", printer " << printerSlant;
      }
    }
    Uninstall();
  }
}

// Large Cyrillic text in a printer face (bitmap soft fonts, a size each)
// outgrows the printer's memory, so fonts are deleted mid-job; each size
// prints a word, then a word of new letters, whose download may delete
// other fonts after the size was selected. Every character still prints in
// its own font: the PCL stream never prints in a deleted or deselected
// font, and gpcl6 prints every character, its ink where the engine's is.
TEST_F(PrinterFaceScripts, TextAfterFontsAreDeletedPrintsInItsOwnFont) {
  const Model &model = Models()[1];
  ASSERT_EQ(model.language, Language::kPcl5e);
  Install(model);
  if (HasFatalFailure()) return;
  const std::string path = (directory_ / "Times New Roman.ttf").string();
  ASSERT_TRUE(fonttest::WriteRenamedFace(kDejaVu + SourceOf("Times New Roman"), "Times New Roman", path));
  // A blank in each: the codes kept (below 128) make a font of their own
  // beside the one of the Cyrillic codes, with the same characteristics.
  const std::u16string words[2] = {u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435",
                                   u"\u043C\u044F\u0433 \u043A\u0438\u0445"};
  constexpr int kPages = 4, kSizes = 4;
  constexpr int32_t kFirst = 700, kStep = 720;
  struct Drawn {
    Layout layout;
    int32_t em = 0, baseline = 0;
  };
  std::vector<PaperPicture> engine;
  std::vector<std::vector<Drawn>> drawn(kPages);
  const std::string output = (directory_ / "sizes.job").string();
  POINTL offset{};
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
    const GDIINFO gdi = session.GdiInfo();
    offset = gdi.ptlPhysOffset;
    session.KeepPictures(true);
    std::vector<FONTOBJ *> fonts;
    EXPECT_TRUE(session.StartDoc(u"Sizes", 9, output));
    for (int page = 0; page < kPages; ++page) {
      EXPECT_TRUE(session.StartPage());
      for (int size = 0; size < kSizes; ++size) {
        const int32_t em = 560 + 12 * (page * kSizes + size);
        for (int word = 0; word < 2; ++word) {
          FONTOBJ *font = EngCreateFontEx(path, em, 600, 0, 0);
          ASSERT_NE(font, nullptr);
          fonts.push_back(font);
          Drawn line;
          line.em = em;
          line.baseline = kFirst + (size * 2 + word) * kStep;
          const POINTL origin{kLeft, line.baseline};
          line.layout = LayoutOf(font, words[word], origin);
          EXPECT_EQ(session.TextOut(font, words[word], origin, nullptr, 0), 1);
          drawn[page].push_back(line);
        }
      }
      if (SURFOBJ *picture = session.Picture())
        engine.push_back(papertest::FromEngine(picture, gdi.ptlPhysOffset, gdi.szlPhysSize, kDpi));
      EXPECT_TRUE(session.SendPage());
    }
    EXPECT_TRUE(session.EndDoc());
    DeleteFonts(fonts);
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(output, &bytes);
  const std::string job(bytes.begin(), bytes.end());
  const pcl5test::Pcl5Parse parse = pcl5test::ParsePcl5(job);
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  // The job is one that deletes fonts.
  size_t deletions = 0;
  for (const pcl5test::Pcl5Token &token : parse.tokens) deletions += token.Text() == "*c2F" ? 1 : 0;
  EXPECT_GT(deletions, 0u);
  EXPECT_EQ(pcl5test::Pcl5FontState::Faults(parse), std::vector<std::string>{});

  std::string missing;
  const std::vector<PaperPicture> printed = Rendered(model.language, job, &missing);
  if (!missing.empty()) GTEST_SKIP() << missing;
  ASSERT_EQ(printed.size(), engine.size());
  for (size_t n = 0; n < printed.size(); ++n) {
    SCOPED_TRACE("page " + std::to_string(n + 1));
    Dump("sizes-engine-" + std::to_string(n + 1), engine[n]);
    Dump("sizes-printed-" + std::to_string(n + 1), printed[n]);
    const papertest::Alignment a = Placed(engine[n], printed[n], 6);
    ASSERT_TRUE(a.found) << "no ink";
    for (size_t l = 0; l < drawn[n].size(); ++l) {
      const Drawn &line = drawn[n][l];
      SCOPED_TRACE("line " + std::to_string(l + 1));
      // Every character there, and the line's ink where the engine's is.
      std::vector<std::string> wrong;
      const std::u16string &text = words[l % 2];
      for (size_t c = 0; c < line.layout.x.size() && c < text.size(); ++c) {
        if (text[c] == u' ') continue;
        const int32_t to = c + 1 < line.layout.x.size() ? line.layout.x[c + 1] : line.layout.end;
        const Box cell{(line.layout.x[c] + offset.x) / kScale, (line.baseline - line.em + offset.y) / kScale,
                       (to + offset.x) / kScale, (line.baseline + line.em / 3 + offset.y) / kScale};
        const int64_t engineInk = InkIn(engine[n], cell).count;
        const int64_t printerInk = InkIn(printed[n], cell, a.dx, a.dy).count;
        if (static_cast<double>(printerInk) * 2.5 < static_cast<double>(engineInk))
          wrong.push_back("#" + std::to_string(c) + " ink " + std::to_string(printerInk) + "/" +
                          std::to_string(engineInk));
      }
      EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
      const Box whole{(kLeft - line.em / 4 + offset.x) / kScale, (line.baseline - line.em + offset.y) / kScale,
                      (line.layout.end + line.em / 2 + offset.x) / kScale,
                      (line.baseline + line.em / 3 + offset.y) / kScale};
      EXPECT_GE(papertest::InkAgreement(Cut(engine[n], whole), Cut(printed[n], whole, a.dx, a.dy), 0, 0, 128,
                                        std::max(line.em / kScale / 7, 1)),
                0.95);
    }
  }
}

}  // namespace

}  // namespace scripts_test
