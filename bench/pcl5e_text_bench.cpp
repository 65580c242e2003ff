// The text pages of the benches through the PCL 5e generator of a printer
// that takes the universal soft-font format (capability bit 0, as the stock
// PCL 5e model), against the same page through the PCL XL generator in the
// same run. Counters: the bytes of the first page (which downloads the font
// and its characters) and of a later page in each language, and the PCL 5e
// bytes as a multiple of the PCL XL bytes (goal: at most 1.5); the time is
// the PCL 5e page's, "vs_pclxl" its speed against the PCL XL page's.
// "Application" pages are what an application sends: varied words, each
// character after the last by the font's own advance rounded to dots;
// "FixedStep" pages place every character 50 dots after the last, steps
// the font's widths never give. The "ThreeSizes" cases set the lines in
// three sizes of the face.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/pairedtiming.h"
#include "bench/textpage.h"
#include "core/capabilities.h"
#include "core/association.h"
#include "core/configuration.h"
#include "core/selectionstring.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pclxl/kestrin.h"
#include "pipeline/documentcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/printer.h"
#include "settings/attrids.h"
#include "settings/media.h"
#include "settings/valueattribute.h"
#include "settings/state.h"
#include "tests/fixtures/standinfont.h"

namespace {

constexpr char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A printer holding one generator, writing into the memory port.
class TextJob {
 public:
  TextJob(GPDL* generator, GMemoryPortProvider& memory) : memory_(memory), model_(generator) {
    generator->Accept(*printer_.As<GPrinter>());
    Send(new GDocumentStart(u"Bench", u"LPT1:", nullptr, 0));
  }
  ~TextJob() {
    Send(new GDocumentEnd());
    out_.Reset();
  }
  TextJob(const TextJob&) = delete;
  TextJob& operator=(const TextJob&) = delete;

  // The page's bytes.
  int64_t Page(const std::vector<GCountedPtr>& page) {
    memory_.Record().Clear();
    // A4 at 600 dpi with margins of 100 dots.
    auto* group = new GState(kPageGroupId);
    group->Add(new GMedia("A4", GMediaSize{4960, 7016}, GMediaSize{4760, 6816}, GMediaPoint{100, 100}, 0, 9, 600, 600,
                          AttributeId::CurrentMedia, 0, "", ""));
    Send(new GPageStart(group, 0));
    for (const GCountedPtr& graphic : page) Send(static_cast<GCommand*>(graphic.Get()));
    Send(new GPageEnd());
    return static_cast<int64_t>(memory_.Record().bytes.size());
  }

 private:
  void Send(GCommand* command) {
    out_ = command;
    printer_.As<GPrinter>()->ProcessHeld(out_);
  }

  GMemoryPortProvider& memory_;
  GCountedPtr model_;
  GCountedPtr printer_{new GPrinter(AttributeId::PrinterNode)};
  GCountedRef out_;
};

GPcl5e* UniversalPcl5e() {
  auto* generator = new GPcl5e("PCL", nullptr, nullptr, AttributeId::PdlNode);
  auto* configuration = new GConfiguration(GPeripheral::kConfigurationGroupId);
  auto* sets = new GConfiguration(112);
  const uint32_t bits[] = {0};
  sets->Insert(new GCapabilities(136, 32, bits, 1));
  configuration->Insert(sets);
  // A4's paper command, as the model's paper map gives it.
  auto* papers = new MAssociationList(AttributeId::SupportedPaperKeys);
  papers->Add(new MPersistentAssociation(new GValueAttribute(9, 0), new GSelectionString("#1B&l26A", 0)));
  configuration->Insert(papers);
  generator->SetConfiguration(configuration);
  return generator;
}

enum class Page { kFixedStep, kApplication };

// Text pages in the faces of `heights` (line i in size i modulo their count).
void Pcl5eTextPages(benchmark::State& state, const std::vector<int16_t>& heights, Page kind) {
  GMemoryPortProvider memory;
  GProviderRegistration registration(memory, kMemoryPortProviderName);
  std::vector<GCountedPtr> fonts;
  for (int16_t height : heights) {
    fonts.emplace_back(standin::NewFont(standin::Description("DejaVu Sans", height, 16, 0, 0xFFFF), 3));
    if (!fonts.back().As<standin::Font>()->Own().ReadFile(kFontFile)) {
      state.SkipWithError("fonts-dejavu is not installed");
      return;
    }
  }
  const std::vector<std::u16string> lines =
      kind == Page::kApplication ? benchtext::VariedLines() : benchtext::PageLines();
  std::vector<GCountedPtr> page;
  for (size_t i = 0; i < fonts.size(); ++i) {
    GFont* font = fonts[i].As<GFont>();
    const std::vector<GCountedPtr> all = kind == Page::kApplication ? benchtext::ApplicationTextPage(font, lines)
                                                                    : benchtext::TextPage(font, lines);
    for (size_t line = i; line < all.size(); line += fonts.size()) page.push_back(all[line]);
  }
  TextJob pcl(UniversalPcl5e(), memory);
  TextJob xl(new GKestrin("PCL XL", nullptr, nullptr, AttributeId::PdlNode), memory);
  const auto pclFirst = static_cast<double>(pcl.Page(page));
  const auto xlFirst = static_cast<double>(xl.Page(page));
  const auto pclLater = static_cast<double>(pcl.Page(page));
  const auto xlLater = static_cast<double>(xl.Page(page));
  PairedTiming(state, "pclxl", [&] { pcl.Page(page); }, [&] { xl.Page(page); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["pcl5e_first_page_bytes"] = pclFirst;
  state.counters["pclxl_first_page_bytes"] = xlFirst;
  state.counters["pcl5e_later_page_bytes"] = pclLater;
  state.counters["pclxl_later_page_bytes"] = xlLater;
  state.counters["first_page_vs_pclxl"] = xlFirst != 0 ? pclFirst / xlFirst : 0;
  state.counters["later_page_vs_pclxl"] = xlLater != 0 ? pclLater / xlLater : 0;
}

void BM_Pcl5eTextPageApplication(benchmark::State& state) { Pcl5eTextPages(state, {100}, Page::kApplication); }
BENCHMARK(BM_Pcl5eTextPageApplication)->UseManualTime();

void BM_Pcl5eTextPageApplicationThreeSizes(benchmark::State& state) {
  Pcl5eTextPages(state, {60, 100, 160}, Page::kApplication);
}
BENCHMARK(BM_Pcl5eTextPageApplicationThreeSizes)->UseManualTime();

void BM_Pcl5eTextPageFixedStep(benchmark::State& state) { Pcl5eTextPages(state, {100}, Page::kFixedStep); }
BENCHMARK(BM_Pcl5eTextPageFixedStep)->UseManualTime();

void BM_Pcl5eTextPageFixedStepThreeSizes(benchmark::State& state) {
  Pcl5eTextPages(state, {60, 100, 160}, Page::kFixedStep);
}
BENCHMARK(BM_Pcl5eTextPageFixedStepThreeSizes)->UseManualTime();

}  // namespace
