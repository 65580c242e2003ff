// Jobs printed with page filters the way a user gets them: the sample
// models installed in the spooler stand-in, a DEVMODE made from the printer's
// defaults with the public fields an application sets and the private
// choices written into it as the property sheets write them, printed through
// the graphics library loaded by the driver host. What came out is read back
// from the PCL XL stream: each sheet with its orientation, copies and the
// logical pages placed on it.
//
// Logical page n (from 1) paints one rectangle in the colour (16, 32, n), so
// it can be told wherever a filter puts it.
//
// A job that asks for a watermark is printed from the application's side, as
// production prints it: the printers are initialised by the interface
// library (which gives them their default watermark list), and the job's
// device context goes through its document events, whose page-end overlay
// draws the watermark's text and reaches the graphics library as text calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/jobescapes.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmodefields.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/chosensettings.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/demoapplication.h"
#include "tools/driverhost.h"

namespace printedpages {

namespace dh = driverhost;

inline const std::string kFullModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
inline const std::string kBasicModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-basic.model";
inline constexpr char kFull[] = "Colour 1";
inline constexpr char kBasic[] = "Basic 1";

// What a job asks for: the public DEVMODE fields (copies, collation, duplex)
// and the private choices, made on the job settings the DEVMODE gives.
struct Request {
  int16_t copies = 1;
  int16_t collate = 1;  // DMCOLLATE_TRUE
  int16_t duplex = 1;   // DMDUP_SIMPLEX
  std::vector<std::function<bool(GAttributeComposite*)>> choices;
  int pages = 4;
  // Sends the manual-duplex escape before EndDoc, as the interface library
  // does at the document's end (a host without it never sends one).
  bool marker = true;
  // Ends the document with an abort instead.
  bool abort = false;
  // Printed from the application's side, with the interface library's
  // document events (its page-end overlay and its manual-duplex marker).
  bool application = false;
  // Keeps where the engine itself drew the first page's watermark gray
  // (PrintedPagesTest::watermarkInk_).
  bool pictures = false;
  // Leaves copies, collation and duplex as the printer's default DEVMODE
  // has them.
  bool stockDefaults = false;
  // dmOrientation (0: as the default has it).
  int16_t orientation = 0;
};

// One logical page on a sheet: its number (0: none of ours) and its turn in
// degrees on the paper (sheet orientation plus placement rotation).
struct Placed {
  int page = 0;
  int turn = 0;
  double x = 0, y = 0;  // the page origin it is drawn under
  std::string clip;      // the clip it is drawn in: "page" or a rectangle's corners
  // Where each watermark text drawn under the page's transform starts, in
  // the page's own coordinates.
  std::vector<std::pair<double, double>> watermarks;
};

struct Sheet {
  int orientation = 0;  // degrees
  int copies = 1;       // PageCopies of its EndPage
  bool duplex = false;  // printed in duplex mode (on a side of a turned sheet)
  std::vector<Placed> pages;
};

// A sheet of paper as it lies in the output stack: the pages on its front
// and on its back (empty: blank).
struct Paper {
  std::vector<int> front, back;
  bool operator==(const Paper&) const = default;
};

inline void PrintTo(const Paper& paper, std::ostream* out) {
  *out << "[";
  for (int page : paper.front) *out << page << " ";
  *out << "|";
  for (int page : paper.back) *out << " " << page;
  *out << "]";
}

struct Printed {
  bool ok = false;
  std::string error;
  int quantity = 1;  // the PJL QTY
  std::vector<Sheet> sheets;
  // Index of the first sheet after a manual-duplex break (-1: none).
  int secondHalf = -1;

  // The paper that comes out, in stack order. Each page prints its copies in
  // a row, one side each; in duplex mode two sides in a row share a sheet
  // (a simplex page has a sheet of its own). A job duplexed by hand prints
  // the first half on one side of each sheet; the stack is put back and the
  // second half's n-th page lands on the other side of the n-th sheet; the
  // sheets then lie last first. The PJL QTY repeats the whole job.
  std::vector<Paper> Papers() const {
    struct Side {
      std::vector<int> pages;
      bool duplex;
    };
    std::vector<Side> halves[2];
    for (size_t i = 0; i < sheets.size(); ++i) {
      std::vector<int> pages;
      for (const Placed& p : sheets[i].pages) pages.push_back(p.page);
      const int half = secondHalf >= 0 && static_cast<int>(i) >= secondHalf ? 1 : 0;
      for (int copy = 0; copy < sheets[i].copies; ++copy) halves[half].push_back({pages, sheets[i].duplex});
    }
    std::vector<Paper> papers;
    if (secondHalf >= 0) {
      const size_t n = std::max(halves[0].size(), halves[1].size());
      for (size_t k = n; k-- > 0;)
        papers.push_back({k < halves[1].size() ? halves[1][k].pages : std::vector<int>{},
                          k < halves[0].size() ? halves[0][k].pages : std::vector<int>{}});
    } else {
      const std::vector<Side>& sides = halves[0];
      for (size_t i = 0; i < sides.size(); ++i) {
        Paper paper{sides[i].pages, {}};
        if (sides[i].duplex && i + 1 < sides.size() && sides[i + 1].duplex) paper.back = sides[++i].pages;
        papers.push_back(paper);
      }
    }
    std::vector<Paper> all;
    for (int copy = 0; copy < quantity; ++copy) all.insert(all.end(), papers.begin(), papers.end());
    return all;
  }

  // Page numbers in print order, sheet by sheet (each sheet once).
  std::vector<int> Order() const {
    std::vector<int> order;
    for (const Sheet& s : sheets)
      for (const Placed& p : s.pages) order.push_back(p.page);
    return order;
  }
  // How many times each page 1..n comes out of the printer.
  std::vector<int> Counts(int n) const {
    std::vector<int> counts(static_cast<size_t>(n), 0);
    for (const Sheet& s : sheets)
      for (const Placed& p : s.pages)
        if (p.page >= 1 && p.page <= n) counts[static_cast<size_t>(p.page - 1)] += s.copies * quantity;
    return counts;
  }
  int SheetsOut() const {
    int total = 0;
    for (const Sheet& s : sheets) total += s.copies * quantity;
    return total;
  }
};

// Sets a value the DEVMODE's settings already hold (it must: a DEVMODE keeps
// only what the model's defaults have, and a user reaches nothing else).
inline bool SetHeld(GAttributeComposite* settings, int32_t id, int16_t value) {
  auto* attribute = settings != nullptr ? dynamic_cast<GValueAttribute*>(settings->FindById(id)) : nullptr;
  if (attribute == nullptr) return false;
  attribute->SetValue(value);
  return true;
}

inline std::function<bool(GAttributeComposite*)> Choose(int32_t id, int16_t value) {
  return [id, value](GAttributeComposite* settings) { return SetHeld(settings, id, value); };
}

inline std::function<bool(GAttributeComposite*)> ChooseMediaType(const char* type) {
  return [type](GAttributeComposite* settings) {
    auto* text = dynamic_cast<GStringAttribute*>(settings->FindById(AttributeId::MediaType));
    if (text == nullptr) return false;
    text->SetString(type);
    return true;
  };
}

// The colour of the default watermarks ("Gray").
inline const std::vector<double> kWatermarkGray = {224, 224, 224};

// Reads sheets and placed pages from the job's bytes.
inline Printed Read(const std::vector<uint8_t>& bytes) {
  Printed printed;
  const std::string text(bytes.begin(), bytes.end());
  const size_t qty = text.find("QTY=");
  if (qty != std::string::npos && qty < text.find(") HP-PCL XL;")) printed.quantity = std::atoi(text.c_str() + qty + 4);
  const size_t begin = text.find(") HP-PCL XL;");
  const size_t end = text.rfind("\x1b%-12345X@PJL EOJ");
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    printed.error = "no PCL XL session in the job";
    return printed;
  }
  const xltest::XLDecoded decoded = xltest::XLTokenize(bytes.data() + begin, end - begin);
  if (!decoded.ok) {
    printed.error = decoded.error + " at " + std::to_string(decoded.errorOffset);
    return printed;
  }
  std::vector<double> brush;
  int rotation = 0;
  double originX = 0, originY = 0;
  std::pair<double, double> cursor{0, 0};
  std::string clip = "page";
  bool inPage = false;
  // The job's duplex mode, which its pages change where they say so.
  bool duplex = text.find("@PJL SET DUPLEX=ON") < begin;
  for (const xltest::XLOperation& op : decoded.operations) {
    switch (op.code) {
      case 0x43: {  // BeginPage
        printed.sheets.emplace_back();
        inPage = true;
        rotation = 0;
        originX = originY = 0;
        if (const auto* a = op.Find(0x28))
          printed.sheets.back().orientation = static_cast<int>(a->value.numbers.at(0)) * 90;
        if (op.Find(0x35) != nullptr) duplex = true;   // DuplexPageMode
        if (op.Find(0x34) != nullptr) duplex = false;  // SimplexPageMode
        printed.sheets.back().duplex = duplex;
        break;
      }
      case 0x47:  // Comment: the driver's break between the halves of a manual duplex
        if (const auto* data = op.Find(0x81); data != nullptr && printed.secondHalf < 0 && !inPage &&
                                               data->value.Text() == std::string(120, 'H'))
          printed.secondHalf = static_cast<int>(printed.sheets.size());
        break;
      case 0x44:  // EndPage
        if (const auto* a = op.Find(0x31); a != nullptr && !printed.sheets.empty())
          printed.sheets.back().copies = static_cast<int>(a->value.numbers.at(0));
        inPage = false;
        break;
      case 0x69:  // SetClipToPage
        clip = "page";
        break;
      case 0x68:  // SetClipRectangle
        clip.clear();
        if (const auto* box = op.Find(0x42))
          for (double v : box->value.numbers) clip += std::to_string(static_cast<int>(v)) + " ";
        break;
      case 0x62:  // SetClipReplace: a path
        clip = "path";
        break;
      case 0x75:  // SetPageOrigin
        originX = op.attributes.at(0).value.numbers.at(0);
        originY = op.attributes.at(0).value.numbers.at(1);
        break;
      case 0x76:  // SetPageRotation
        rotation = static_cast<int>(std::lround(op.attributes.at(0).value.numbers.at(0)));
        break;
      case 0x63:  // SetBrushSource
        brush.clear();
        if (const auto* colour = op.Find(0x0B)) brush = colour->value.numbers;
        break;
      case 0x6B:  // SetCursor
        if (const auto* point = op.Find(0x4C)) cursor = {point->value.numbers.at(0), point->value.numbers.at(1)};
        break;
      case 0xA8:  // Text: in the default watermarks' light gray, the watermark
        if (inPage && brush == kWatermarkGray && !printed.sheets.back().pages.empty())
          printed.sheets.back().pages.back().watermarks.push_back(cursor);
        break;
      case 0x4B:  // Rectangle
      case 0x4C:  // RectanglePath
      case 0x60:  // PaintPath
      case 0xA0:
      case 0xA1: {
        if (!inPage || brush.size() != 3 || brush[0] != 16 || brush[1] != 32) break;
        Sheet& sheet = printed.sheets.back();
        const int page = static_cast<int>(brush[2]);
        // One placed page paints its rectangle once.
        if (!sheet.pages.empty() && sheet.pages.back().page == page) break;
        // PCL XL turns counter-clockwise with y down: a placement rotation of
        // r turns the page by -r on the paper.
        sheet.pages.push_back(
            Placed{page, ((sheet.orientation - rotation) % 360 + 360) % 360, originX, originY, clip, {}});
        break;
      }
      default:
        break;
    }
  }
  printed.ok = true;
  return printed;
}

class PrintedPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kFullModel)) << kFullModel;
    directory_ = teststate::UseFreshStore("printed-pages");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    // Spool files go to a directory of the test's own.
    spool_ = directory_ / "spool";
    std::filesystem::create_directories(spool_);
    std::filesystem::permissions(spool_, std::filesystem::perms::owner_all);
    setenv("TMP", spool_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    // Installed by whoever administers them (the interface library
    // initialises them before their first job from an application).
    ASSERT_TRUE(dh::InstallPrinter(
        {kFull, "Quvantis ColourLaser 5500 Series PCL XL", "USB001", kFullModel, {}, "RAW", kPrinterAllAccess}, &error))
        << error;
    ASSERT_TRUE(dh::InstallPrinter(
        {kBasic, "Quvantis ColourLaser 5500 Basic PCL XL", "USB002", kBasicModel, {}, "RAW", kPrinterAllAccess},
        &error))
        << error;
    ASSERT_TRUE(Interface().Load(PRN_BINARY_DIR, &error)) << error;
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    if (directory_.empty()) return;
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    unsetenv("TMP");
    teststate::CloseStore(directory_);
  }

  // The DEVMODE the job prints with: the printer's defaults, the public
  // fields set, then the private choices made on the settings it gives and
  // written back (as the property sheets do). Empty when a choice finds no
  // setting to change or the settings do not survive the DEVMODE.
  std::vector<uint8_t> MakeDevmode(const std::string& printer, const Request& request, std::string* error) {
    namespace F = DevmodeFields;
    std::vector<uint8_t> dm = dh::MakeDevmode(printer, {});
    if (dm.empty()) {
      *error = "no default DEVMODE";
      return {};
    }
    int32_t fields = 0;
    F::Read(dm, F::kFields, &fields);
    if (!request.stockDefaults) {
      fields |= static_cast<int32_t>(F::kDmCopies | F::kDmCollate | F::kDmDuplex);
      F::Write(dm, F::kCopies, request.copies);
      F::Write(dm, F::kCollate, request.collate);
      F::Write(dm, F::kDuplex, request.duplex);
    }
    if (request.orientation != 0) {
      fields |= static_cast<int32_t>(F::kDmOrientation);
      F::Write(dm, F::kOrientation, request.orientation);
    }
    F::Write(dm, F::kFields, fields);
    chosensettings::Outcome outcome = chosensettings::Outcome::kNotLoaded;
    std::vector<uint8_t> out = chosensettings::WithChoices(
        printer, dm,
        [&](GAttributeComposite* settings) {
          bool chosen = true;
          for (const auto& choose : request.choices) chosen = chosen && choose(settings);
          return chosen;
        },
        &outcome);
    if (outcome == chosensettings::Outcome::kNotLoaded) *error = "the DEVMODE did not load into the printer's settings";
    if (outcome == chosensettings::Outcome::kNoSetting) *error = "a choice found no setting in the DEVMODE's settings";
    if (outcome == chosensettings::Outcome::kNotTaken) *error = "the settings were not taken";
    return out;
  }

  // Prints `request.pages` pages on the printer; the job's bytes read back.
  Printed Print(const std::string& printer, const Request& request) {
    Printed printed;
    if (request.application && !Initialise(printer)) {
      printed.error = "the interface library did not initialise the printer";
      return printed;
    }
    std::vector<uint8_t> dm = MakeDevmode(printer, request, &printed.error);
    if (dm.empty()) return printed;
    const std::string output = (directory_ / ("job" + std::to_string(++jobs_) + ".pxl")).string();
    const uint32_t jobId = 100 + static_cast<uint32_t>(jobs_);
    if (!SpoolerAddJob({printer, jobId, "alice", "FINANCE-PC", "Filtered"})) {
      printed.error = "the spooler refused the job";
      return printed;
    }
    bool ok = false;
    if (request.application) {
      ok = PrintFromApplication(printer, dm, request, jobId, output, &printed.error);
    } else {
      dh::PrinterSession session(library_);
      if (!session.Open(printer, dm)) {
        printed.error = "the graphics library refused the PDEV";
        return printed;
      }
      std::string script = "startdoc " + std::to_string(jobId) + " \"Filtered\"\n";
      for (int page = 1; page <= request.pages; ++page) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "1020%02X", page);
        script += "startpage\nrect 400 400 1400 1400 fill=" + std::string(colour) + "\nsendpage\n";
      }
      std::string error;
      dh::ScriptPlayer player(session, printer, output);
      ok = player.Play(dh::ParseJobScript(script, &error), &error);
      if (ok && request.marker) {
        const auto payload = Bracket(JobEscape::kDuplexTag, 1, 0);
        session.Escape(JobEscape::kManualDuplex, payload.data(), static_cast<uint32_t>(payload.size()), nullptr, 0);
      }
      if (ok) ok = player.Play(dh::ParseJobScript(request.abort ? "abortdoc\n" : "enddoc\n", &error), &error);
      if (!ok) printed.error = error;
    }
    SpoolerDeleteJob(printer, jobId);
    if (!ok) return printed;
    lastJob_.clear();
    if (!dh::ReadFile(output, &lastJob_)) {
      printed.error = "no job file";
      return printed;
    }
    return Read(lastJob_);
  }

  // The interface library, loaded once as GDI loads it (it keeps itself
  // loaded to the process's end).
  static demo::InterfaceLibrary& Interface() {
    static demo::InterfaceLibrary library;
    return library;
  }

  // The interface library's initialisation of a new printer, as the spooler
  // asks for it once (it takes a few seconds: only printers that print from
  // the application's side get it).
  bool Initialise(const std::string& printer) {
    if (initialised_.count(printer) != 0) return true;
    if (Interface().printerEvent(Utf8ToUtf16(printer).c_str(), PrinterEvent::kInitialize, 0, 0) != 1) return false;
    initialised_.insert(printer);
    return true;
  }

  // The job from the application's side: the device context created with
  // the DEVMODE, each page drawn, then ended (where the interface library
  // draws its overlay) and sent; the interface library's events around the
  // graphics library's calls, in GDI's order.
  bool PrintFromApplication(const std::string& printer, const std::vector<uint8_t>& dm, const Request& request,
                            uint32_t jobId, const std::string& output, std::string* error) {
    dh::PrinterSession session(library_);
    const PrinterHandle handle = SpoolerOpenPrinter(printer);
    // A Letter page at 600 dpi, the models' default paper.
    demo::HostDc dc(session, 5100, 6600, 600);
    auto event = [&](uint16_t code, std::vector<void*> in, void* out = nullptr, uint32_t outSize = 0) {
      return Interface().documentEvent(handle, dc.Handle(), code, static_cast<uint32_t>(in.size() * sizeof(void*)),
                                       in.empty() ? nullptr : in.data(), outSize, out);
    };
    auto fail = [&](const std::string& why) {
      *error = why;
      return false;
    };
    const bool ok = [&] {
      std::u16string name = Utf8ToUtf16(printer);
      void* copy = nullptr;
      if (event(DocumentEvent::kCreateDcPre, {nullptr, name.data(), const_cast<uint8_t*>(dm.data()), nullptr}, &copy,
                sizeof copy) != 1 ||
          copy == nullptr)
        return fail("the interface library refused the device context");
      const auto* bytes = static_cast<const uint8_t*>(copy);
      const size_t size =
          static_cast<size_t>(bytes[68] | bytes[69] << 8) + static_cast<size_t>(bytes[70] | bytes[71] << 8);
      const bool enabled = session.Open(printer, std::vector<uint8_t>(bytes, bytes + size));
      if (event(DocumentEvent::kCreateDcPost, {copy}) != 1 || !enabled)
        return fail("the graphics library refused the PDEV");
      const std::u16string document = u"Filtered";
      DocInfoW info{sizeof(DocInfoW), document.c_str(), nullptr, nullptr, 0};
      if (event(DocumentEvent::kStartDoc, {&info}) != 1 || !session.StartDoc(document, jobId, output))
        return fail("the document did not start");
      event(DocumentEvent::kStartDocPost, {&info});
      watermarkInk_.clear();
      for (int page = 1; page <= request.pages; ++page) {
        session.KeepPictures(request.pictures && page == 1);
        if (event(DocumentEvent::kStartPage, {}) != 1 || !session.StartPage()) return fail("a page did not start");
        PATHOBJ* path = dh::PathOf(dh::RectanglePoints(400, 400, 1400, 1400), false, true);
        const bool drawn =
            session.FillPath(path, nullptr, dh::Rgb(0x10, 0x20, page), dh::kMixCopyPen, dh::kFillWinding) > 0;
        EngDeletePath(path);
        if (!drawn || event(DocumentEvent::kEndPage, {}) != 1)
          return fail("page " + std::to_string(page) + " did not end");
        if (SURFOBJ* picture = request.pictures && page == 1 ? session.Picture() : nullptr)
          watermarkInk_.push_back(GrayInk(picture));
        if (!session.SendPage()) return fail("page " + std::to_string(page) + " was not sent");
      }
      event(DocumentEvent::kEndDoc, {});
      const bool ended = session.EndDoc(false);
      event(DocumentEvent::kEndDocPost, {});
      return ended || fail("the document did not end");
    }();
    event(DocumentEvent::kDeleteDc, {});
    session.Close();
    if (handle != kNoPrinter) SpoolerClosePrinter(handle);
    return ok;
  }

  // The box of the watermark-gray pixels of a 24-bit picture (empty: none).
  static RECTL GrayInk(SURFOBJ* picture) {
    if (picture->iBitmapFormat != BMF_24BPP) return RECTL{};
    RECTL box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < picture->sizlBitmap.cy; ++y) {
      const auto* row = static_cast<const uint8_t*>(picture->pvScan0) + static_cast<ptrdiff_t>(y) * picture->lDelta;
      // The gray's first byte found fast: most rows of a page have none.
      const auto* first = static_cast<const uint8_t*>(std::memchr(row, 224, static_cast<size_t>(picture->sizlBitmap.cx) * 3));
      if (first == nullptr) continue;
      for (int32_t x = static_cast<int32_t>((first - row) / 3); x < picture->sizlBitmap.cx; ++x) {
        const uint8_t* pixel = row + static_cast<ptrdiff_t>(x) * 3;
        if (pixel[0] != 224 || pixel[1] != 224 || pixel[2] != 224) continue;
        box = RECTL{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                    std::max(box.bottom, y + 1)};
      }
    }
    return box.left <= box.right ? box : RECTL{};
  }

  // Files and directories left under the spool directory.
  int SpoolEntriesLeft() const {
    int entries = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(spool_)) {
      (void)entry;
      ++entries;
    }
    return entries;
  }

  static std::vector<uint8_t> Bracket(uint32_t first, uint32_t second, uint32_t third) {
    std::vector<uint8_t> payload(12);
    const uint32_t words[3] = {first, second, third};
    for (size_t i = 0; i < 12; ++i) payload[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    return payload;
  }

  std::filesystem::path directory_;
  std::filesystem::path spool_;
  dh::DriverLibrary library_;
  int jobs_ = 0;
  // The bytes of the last job printed.
  std::vector<uint8_t> lastJob_;
  std::set<std::string> initialised_;
  // Of the last job printed with pictures: the box of the first page's
  // watermark gray in the engine's own rendering.
  std::vector<RECTL> watermarkInk_;
};

}  // namespace printedpages
