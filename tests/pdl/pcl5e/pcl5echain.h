// A printer peripheral holding the PCL 5e generator, writing into a memory
// port: the chain a job passes, built in code, with the model's kind of
// configuration (paper commands, tray map, capability bits).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/association.h"
#include "core/capabilities.h"
#include "core/configuration.h"
#include "core/selectionstring.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/passthrough.h"
#include "pipeline/printer.h"
#include "raster/dithermatrix.h"
#include "settings/attrids.h"
#include "settings/media.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/fixtures/pcl5tokenizer.h"
#include "tools/demoimages.h"

namespace pcl5test {

using Values = std::vector<std::pair<int32_t, int16_t>>;

// A4 at 600 dpi with the usual 100-dot margins.
inline GMedia* A4(const char* type = "", int16_t resolution = 600) {
  // Multiplies before dividing, in int, so 300 dpi gives 2480 x 3508 with margins of 50, and an
  // imageable area of 2380 x 3408.
  const int16_t w = static_cast<int16_t>(4960 * resolution / 600);
  const int16_t h = static_cast<int16_t>(7016 * resolution / 600);
  const int16_t m = static_cast<int16_t>(100 * resolution / 600);
  return new GMedia("A4", GMediaSize{w, h}, GMediaSize{static_cast<int16_t>(w - 2 * m), static_cast<int16_t>(h - 2 * m)},
                    GMediaPoint{m, m}, 0, 9, static_cast<uint16_t>(resolution), static_cast<uint16_t>(resolution),
                    AttributeId::CurrentMedia, 0, "", type);
}

inline MPersistentAssociation* Pair(int16_t key, MPersistentComponent* value) {
  return new MPersistentAssociation(new GValueAttribute(key, 0), value);
}

// A 4 x 4 ordered matrix (thresholds 8, 24, ... 248) for 600 dpi.
inline GDitherMatrix* Matrix4(int16_t resolution = 600) {
  // Static, so the cells outlive each matrix made from them.
  static const uint8_t kCells[16] = {8, 136, 40, 168, 200, 72, 232, 104, 56, 184, 24, 152, 248, 120, 216, 88};
  return new GDitherMatrix(4, 4, kCells, resolution, 0);
}

// What Install builds into the configuration; the defaults suit a plain 600 dpi job.
struct ChainOptions {
  // With the default a brush-only rectangle goes out as RQ, with an empty list as RR.
  std::vector<uint32_t> capabilities = {8};
  bool paperMap = true;
  bool matrix = true;
  // Runs after the default entries are in and before the generator gets the configuration.
  std::function<void(GConfiguration&)> configure;
};

// Holds one printer whose output lands in memory. A job runs in order: Install, Start, BeginPage,
// drawing on Generator(), EndPage, End; Out() then has the bytes.
class Pcl5eChain : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_unique<GProviderRegistration>(memory_, kMemoryPortProviderName);
    NewPrinter();
  }
  // Gives a test a fresh printer and an empty record, so it can run several jobs. The new printer
  // has no generator until Install is called again.
  void NewPrinter() {
    printer_.Assign(new GPrinter(AttributeId::PrinterNode));
    Port().Clear();
  }

  GPcl5e& Install(const ChainOptions& options = {}) {
    GCountedPtr model(new GPcl5e("PCL", nullptr, nullptr, AttributeId::PdlNode));
    auto* configuration = new GConfiguration(GPeripheral::kConfigurationGroupId);
    auto* sets = new GConfiguration(112);
    // An empty list passes a count of 0.
    sets->Insert(new GCapabilities(136, 32, options.capabilities.data(),
                                   static_cast<uint32_t>(options.capabilities.size())));
    configuration->Insert(sets);
    if (options.paperMap) {
      auto* papers = new MAssociationList(AttributeId::SupportedPaperKeys);
      // In the template language #1B is the escape byte, so key 9 stands for ESC&l26A.
      papers->Add(Pair(9, new GSelectionString("#1B&l26A", 0)));
      papers->Add(Pair(1, new GSelectionString("#1B&l2A", 0)));
      configuration->Insert(papers);
    }
    auto* trays = new MAssociationList(AttributeId::PdlTrayMap);
    trays->Add(Pair(1, new GValueAttribute(1, 0)));
    // Key and value differ here, so a mapped tray can be told from a number passed straight
    // through.
    trays->Add(Pair(2, new GValueAttribute(4, 0)));
    configuration->Insert(trays);
    if (options.matrix) {
      auto* matrices = new GConfiguration(330);
      matrices->Insert(Matrix4());
      configuration->Insert(matrices);
    }
    if (options.configure) options.configure(*configuration);
    model.As<GPcl5e>()->SetConfiguration(configuration);
    EXPECT_EQ(model.As<GPcl5e>()->Accept(Printer()), 0);
    // The generator is asked from the printer, not taken from `model`, whose reference ends here.
    return Generator();
  }

  GPrinter& Printer() { return *printer_.As<GPrinter>(); }
  // Needs Install first, as the result is dereferenced.
  GPcl5e& Generator() { return *dynamic_cast<GPcl5e*>(Printer().GetGenerator()); }
  GMemoryPortRecord& Port() { return memory_.Record(); }
  std::string Out() { return Port().Text(); }

  // The printer may put another command, such as an error, in place of the held one. The result
  // belongs to out_, so use it before the next Send.
  GCommand* Send(GCommand* command) {
    out_ = command;
    Printer().ProcessHeld(out_);
    return static_cast<GCommand*>(out_.Get());
  }
  // Anything but an error command, null included, counts as 0.
  static int16_t ErrorCode(GCommand* result) {
    auto* error = dynamic_cast<GErrorCommand*>(result);
    return error != nullptr ? error->GetCode() : 0;
  }
  static GDocumentStart* NewStart(const Values& values = {}, GDevice* device = nullptr) {
    auto* start = new GDocumentStart(u"Report", u"LPT1:", device, 0);
    // The pairs are (id, value), while the attribute takes its value first.
    for (const auto& [id, value] : values) start->GetAttributes()->Add(new GValueAttribute(value, id));
    return start;
  }
  static GPageStart* NewPage(GMedia* media, const Values& values = {}) {
    auto* group = new GState(kPageGroupId);
    // Null media makes a page start that names no paper.
    if (media != nullptr) group->Add(media);
    for (const auto& [id, value] : values) group->Add(new GValueAttribute(value, id));
    return new GPageStart(group, 0);
  }
  int16_t Start(const Values& values = {}) { return ErrorCode(Send(NewStart(values))); }
  int16_t BeginPage(GMedia* media, const Values& values = {}) { return ErrorCode(Send(NewPage(media, values))); }
  int16_t EndPage() { return ErrorCode(Send(new GPageEnd())); }
  int16_t Page(GMedia* media, const Values& values = {}) {
    int16_t code = BeginPage(media, values);
    int16_t end = EndPage();
    // The page is ended even if it failed to begin, and the first failure wins: codes 5 and 7
    // return 5.
    return code != 0 ? code : end;
  }
  int16_t End() { return ErrorCode(Send(new GDocumentEnd())); }

  // What `draw` writes on a page of a job with `job` settings (and the
  // job's `device`): the bytes between the page set-up and the page end.
  std::string Drawn(const std::function<void(GPcl5e&)>& draw, const Values& job = {},
                    const ChainOptions& options = {}, GDevice* device = nullptr) {
    NewPrinter();
    Install(options);
    EXPECT_EQ(ErrorCode(Send(NewStart(job, device))), 0);
    EXPECT_EQ(BeginPage(A4()), 0);
    // Empties the stream's buffer first, or page set-up bytes still held there would land after
    // the mark and count as drawing.
    Generator().FlushStream();
    const size_t mark = Out().size();
    draw(Generator());
    Generator().FlushStream();
    std::string out = Out().substr(mark);
    EXPECT_EQ(EndPage(), 0);
    EXPECT_EQ(End(), 0);
    // Parses the whole job, so a drawing that upsets the page or job end fails here even when its
    // own bytes read well.
    const Pcl5Parse whole = ParsePcl5(Out());
    EXPECT_TRUE(whole.Ok()) << whole.ErrorText();
    return out;
  }

  // Members go in reverse order: the held command and the printer first, then the registration,
  // and last the provider it refers to.
  GMemoryPortProvider memory_;
  std::unique_ptr<GProviderRegistration> port_;
  GCountedPtr printer_;
  GCountedRef out_;
};

// A brush of a `side` x `side` tile of `bits` a pixel (`rows` 4-byte
// aligned), its indexes into `colours`.
inline GBrush TileBrush(uint8_t bits, int16_t side, const std::vector<uint8_t>& rows,
                        std::initializer_list<GRGBColor> colours) {
  // Rows are padded to 4 bytes: an 8 x 8 tile of 1 bit needs 1 byte a row but takes 4, so `rows`
  // holds 32.
  return GBrush(new demo::DemoPatternPaint(demo::DemoBitmap(bits, side, side, rows, new GPaletteTable(colours)), 0), 0);
}

}  // namespace pcl5test
