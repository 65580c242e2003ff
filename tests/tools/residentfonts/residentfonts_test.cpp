// Fonts of the stock models in real jobs: printers of the three languages
// installed from the sample models, DEVMODEs made as the property sheets make
// them (the private settings changed in the printer's settings tree and
// stored back), text drawn by the engine in a face the model lists as
// printer-resident and in one it does not, and the jobs rendered by the
// independent interpreters (gpcl6 for PCL XL and PCL 5e, Ghostscript for
// PostScript).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/spooljob.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/drvrsrvr.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/pclinterpreter.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/postscript/psrender.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tests/tools/residentfonts/renamedface.h"
#include "tests/tools/residentfonts/residentprinter.h"
#include "tools/driverhost.h"

namespace residentfonts_test {

namespace {

namespace dh = driverhost;
using Settings = std::vector<std::pair<int32_t, int16_t>>;

using residentfonts::kDejaVu;
constexpr uint8_t kBeginFontHeader = 0x4F;
constexpr uint8_t kSetFont = 0x6F;
constexpr uint8_t kFontName = 0xA8;
constexpr char kPrinter[] = "Fonts 1";
constexpr int kDpi = 100;

enum class Language { kPclXl, kPcl5e, kPostScript };

struct Model {
  Language language;
  const char* file;
  const char* driver;
};
constexpr Model kModels[] = {
    {Language::kPclXl, "colourlaser.model", "Quvantis ColourLaser 5500 Series PCL XL"},
    {Language::kPcl5e, "colourlaser-pcl.model", "Quvantis ColourLaser 5500 Series PCL"},
    {Language::kPostScript, "colourlaser-ps.model", "Quvantis ColourLaser 5500 Series PS"},
};

class StockModelFonts : public residentfonts::ResidentPrinter {
 protected:
  void Install(const Model& model) {
    InstallModel(kPrinter, model.file, model.driver, "residentfonts", {kPrinter, 7, "alice", "FINANCE-PC", "Fonts"});
  }

  // The printer's DEVMODE with job settings (group 364) changed in its
  // settings tree and stored back, as the property sheets store a choice.
  std::vector<uint8_t> Devmode(const Settings& changes) {
    std::vector<uint8_t> dm = dh::MakeDevmode(kPrinter, {});
    return changes.empty() ? dm : dh::WithJobSettings(kPrinter, dm, changes, AttributeId::PrintingGroup2);
  }
  // The value a DEVMODE holds for a job setting, as the printer reads it back.
  static int16_t Held(const std::vector<uint8_t>& dm, int32_t id) {
    SpoolerPrinterRecord record;
    if (!SpoolerGetPrinterRecord(kPrinter, &record)) return -999;
    dh::SettingsHolder holder;
    holder.SetNames(Utf8ToUtf16(record.printerName), Utf8ToUtf16(record.driverName), Utf8ToUtf16(record.portName));
    holder.handle = SpoolerOpenPrinter(kPrinter);
    int16_t value = -999;
    if (holder.handle != kNoPrinter && GetDriverServer()->LoadModelFile(&holder) != 0 && holder.LoadDevMode(dm) != 0)
      value = FindValueOr(holder.CurrentJobSettings(), id, -999);
    if (holder.handle != kNoPrinter) SpoolerClosePrinter(holder.handle);
    return value;
  }

  // One page with a line of text in a face: one of the host's DejaVu files,
  // or one renamed to a family the printer holds. The job's bytes.
  std::string Print(const std::string& source, const std::string& family, const std::vector<uint8_t>& devmode) {
    std::string path = kDejaVu + source;
    if (!family.empty()) {
      path = (directory_ / "renamed.ttf").string();
      EXPECT_TRUE(fonttest::WriteRenamedFace(kDejaVu + source, family, path));
    }
    const std::string output = (directory_ / "job.out").string();
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(kPrinter, devmode));
      // The engine's font, realised for this device context and ended with it.
      FONTOBJ* font = EngCreateFontEx(path, 100, 600, 0, 0);
      EXPECT_NE(font, nullptr);
      EXPECT_TRUE(session.StartDoc(u"Fonts", 7, output));
      EXPECT_TRUE(session.StartPage());
      if (font != nullptr) EXPECT_EQ(session.TextOut(font, u"Courier text", POINTL{600, 1000}, nullptr, 0), 1);
      EXPECT_TRUE(session.SendPage());
      EXPECT_TRUE(session.EndDoc());
      if (font != nullptr) {
        if (auto destroy = library_.Function<PFN_DrvDestroyFont>(INDEX_DrvDestroyFont)) destroy(font);
        EngDeleteFont(font);
      }
    }
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    std::filesystem::remove(output);
    return std::string(bytes.begin(), bytes.end());
  }
};

// Dark pixels of a page in a box of 600 dpi device space.
int Ink(const rendertest::RenderedPage& page, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; y += 600 / kDpi)
    for (int x = left; x < right; x += 600 / kDpi) {
      const rendertest::RenderedPage::Pixel p = page.At(x, y, kDpi);
      n += p.r + p.g + p.b < 3 * 128 ? 1 : 0;
    }
  return n;
}

std::string PostScriptProgram(const std::string& job) {
  const size_t begin = job.find("%!PS-Adobe-3.0");
  const size_t end = job.find("%%EOF", begin);
  return begin == std::string::npos || end == std::string::npos ? std::string() : job.substr(begin, end + 7 - begin);
}

void ExpectRendered(Language language, const std::string& job) {
  if (language == Language::kPostScript) {
    if (!interp::Ghostscript()) return;
    const std::string program = PostScriptProgram(job);
    ASSERT_FALSE(program.empty());
    const rendertest::Rendered run = pstest::RenderPostScript(program, kDpi);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.pages.size(), 1u);
    // The line's glyphs from (600, 1000) on the baseline, 100 pixels high,
    // in a space that starts at the printable area, 100 units in.
    EXPECT_GT(Ink(run.pages[0], 600, 950, 2400, 1150), 40);
    return;
  }
  if (!interp::Gpcl6()) return;
  const rendertest::Rendered run = pcltest::Render(job, kDpi);
  EXPECT_EQ(pcltest::Complaints(run.out + run.err), "");
  ASSERT_EQ(run.pages.size(), 1u);
  // PCL 5 places its logical page a little in from the paper's edge.
  EXPECT_GT(Ink(run.pages[0], 400, 860, 2400, 1060), 40);
}

// What selects each face the model lists in the job's bytes.
struct Resident {
  const char* face;
  const char* selection;
};
const std::vector<Resident> kPclXlFaces = {
    {"Courier", "Courier         "}, {"CG Times", "CG Times        "}, {"Univers", "Univers       Md"},
    {"Arial", "Arial           "},   {"Times New Roman", "TimesNewRmn     "}, {"Letter Gothic", "LetterGothic    "}};
// By typeface number, in Windows Latin 1 (19U).
const std::vector<Resident> kPcl5eFaces = {
    {"Courier", "0s0b4099T\x1b*c999D\x1b(19U\x1b*c6F"},     {"CG Times", "0s0b4101T\x1b*c999D\x1b(19U\x1b*c6F"},
    {"Univers", "0s0b4148T\x1b*c999D\x1b(19U\x1b*c6F"},     {"Arial", "0s0b16602T\x1b*c999D\x1b(19U\x1b*c6F"},
    {"Times New Roman", "0s0b16901T\x1b*c999D\x1b(19U\x1b*c6F"}, {"Letter Gothic", "0s0b4102T\x1b*c999D\x1b(19U\x1b*c6F"}};
const std::vector<Resident> kPostScriptFaces = {
    {"Courier", "(Courier000) DF"}, {"Times New Roman", "(Times-Roman000) DF"}, {"Arial", "(Helvetica000) DF"}};

// Each face the model lists as the printer's prints in that font in every
// language: selected by the name or selection text the model gives, with no
// font downloaded, and the interpreter finds the font and draws the text.
TEST_F(StockModelFonts, FacesThePrinterHoldsPrintInThePrintersFonts) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.file);
    Install(model);
    if (HasFatalFailure()) return;
    const std::vector<Resident>& faces = model.language == Language::kPclXl   ? kPclXlFaces
                                         : model.language == Language::kPcl5e ? kPcl5eFaces
                                                                              : kPostScriptFaces;
    for (const Resident& resident : faces) {
      SCOPED_TRACE(resident.face);
      const std::string job = Print("DejaVuSansMono.ttf", resident.face, Devmode({}));
      EXPECT_NE(job.find(resident.selection), std::string::npos);
      switch (model.language) {
        case Language::kPclXl: {
          const size_t begin = job.find(") HP-PCL XL;");
          const size_t end = job.rfind("\x1b%-12345X@PJL EOJ");
          ASSERT_LT(begin, end);
          const xltest::XLDecoded decoded =
              xltest::XLTokenize(reinterpret_cast<const uint8_t*>(job.data()) + begin, end - begin);
          ASSERT_TRUE(decoded.ok) << decoded.error;
          std::vector<std::string> selected;
          for (const xltest::XLOperation& op : decoded.operations) {
            EXPECT_NE(op.code, kBeginFontHeader);
            const xltest::XLAttribute* name = op.Find(kFontName);
            if (op.code == kSetFont && name != nullptr) selected.push_back(name->value.Text());
          }
          EXPECT_EQ(selected, std::vector<std::string>{resident.selection});
          break;
        }
        case Language::kPcl5e:
          EXPECT_EQ(job.find("\x1b)s"), std::string::npos);  // no soft-font header
          break;
        case Language::kPostScript:
          EXPECT_EQ(job.find("t42mF"), std::string::npos);
          EXPECT_EQ(job.find("DefineNewType1Font"), std::string::npos);
          break;
      }
      ExpectRendered(model.language, job);
    }
    Uninstall();
  }
}

// The PostScript settings reach the job from a DEVMODE the sheets made: the
// printer keeps them across a reload, TrueType as Type 1 (570 = 2) downloads
// outlines Ghostscript draws, and every font-substitution choice (571) puts
// the printer's font in place of a face it holds.
TEST_F(StockModelFonts, PostScriptFontSettingsReachTheJob) {
  Install(kModels[2]);
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> type1 = Devmode({{570, 2}, {583, 600}});
  ASSERT_FALSE(type1.empty());
  EXPECT_EQ(Held(type1, 570), 2);
  EXPECT_EQ(Held(type1, 583), 600);
  EXPECT_EQ(Held(Devmode({}), 570), 0);

  const std::string byDefault = Print("DejaVuSans.ttf", "", Devmode({}));
  EXPECT_NE(byDefault.find("t42mF"), std::string::npos);
  EXPECT_EQ(byDefault.find("DefineNewType1Font"), std::string::npos);
  EXPECT_NE(byDefault.find("106.0 45.0 currentscreen exch pop exch pop setscreen"), std::string::npos);
  const std::string job = Print("DejaVuSans.ttf", "", type1);
  EXPECT_NE(job.find("DefineNewType1Font"), std::string::npos);
  EXPECT_EQ(job.find("t42mF"), std::string::npos);
  // The screen the sheet chose: 60.0 lines at the driver's 45.0 degrees.
  EXPECT_NE(job.find("60.0 45.0 currentscreen exch pop exch pop setscreen"), std::string::npos);
  ExpectRendered(Language::kPostScript, job);

  for (int16_t substitution : {0, 1, 2}) {
    SCOPED_TRACE(substitution);
    const std::string substituted = Print("DejaVuSansMono.ttf", "Courier", Devmode({{571, substitution}}));
    EXPECT_NE(substituted.find("(Courier000) DF"), std::string::npos);
    EXPECT_EQ(substituted.find("t42mF"), std::string::npos);
  }
}

}  // namespace

}  // namespace residentfonts_test
