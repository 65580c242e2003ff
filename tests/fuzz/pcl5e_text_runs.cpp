// Writes text runs of fuzzed codes, positions and label directions through
// the PCL 5e generator, then checks the page with the strict PCL 5
// tokenizer: every label must end at its own terminator (no code, 8 or 16
// bits, may end it early), no text byte may be a printer control, and
// every escape sequence and data block must be whole.
//
// Records, until the bytes run out: a run header (direction byte: 0 none,
// else degrees = byte × 3; start x and y 16-bit; step x and y signed bytes;
// cell width, ascent and descent bytes; count byte), then count 16-bit
// codes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonts/shortarray.h"
#include "fonts/textescapements.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pipeline/documentcommands.h"
#include "pipeline/printer.h"
#include "settings/media.h"
#include "settings/state.h"
#include "tests/fuzz/kestrinprinter.h"
// The checker of the output is not what is fuzzed: without coverage of its
// own it costs less per input and steers no input towards itself.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "tests/fixtures/pcl5tokenizer.h"
#pragma clang attribute pop

namespace {

using kestrinfuzz::Provider;
using kestrinfuzz::Reader;
using kestrinfuzz::Send;

GPrinter& Pcl5ePrinter() {
  static GCountedPtr printer = [] {
    GCountedPtr made(new GPrinter(76));
    GCountedPtr model(new GPcl5e("PCL", nullptr, nullptr, 101));
    made.As<GPrinter>()->InstallGenerator(*model.As<GPcl5e>());
    return made;
  }();
  return *printer.As<GPrinter>();
}

// Whether the page parses cleanly with no control in its text, each token
// checked as it is read rather than all of them kept.
bool PageWellFormed(const std::vector<uint8_t>& page) {
  bool plainText = true;
  const pcl5test::Pcl5Parse parse = pcl5test::ScanPcl5(page, [&](const pcl5test::Pcl5Token& t) {
    if (t.kind != pcl5test::Pcl5Kind::kText) return;
    for (char c : t.text)
      if (static_cast<uint8_t>(c) < 32) plainText = false;
  });
  return parse.Ok() && plainText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrinfuzz::Output& record = Provider().Record();
  record.Clear();
  GPrinter& printer = Pcl5ePrinter();
  Send(printer, new GDocumentStart(u"Fuzz", u"LPT1:", nullptr, 0));
  auto* page = new GState(kPageGroupId);
  page->Add(new GMedia("paper", GMediaSize{4960, 7016}, GMediaSize{4760, 6816}, GMediaPoint{100, 100}, 0, 9, 600,
                       600, 259, 0, "", ""));
  Send(printer, new GPageStart(page, 0));
  auto* generator = dynamic_cast<GPcl5e*>(printer.GetGenerator());

  Reader in(data, size);
  uint8_t direction = 0;
  while (generator != nullptr && in.U8(direction)) {
    int16_t x = 0;
    int16_t y = 0;
    uint8_t stepX = 0;
    uint8_t stepY = 0;
    uint8_t width = 0;
    uint8_t ascent = 0;
    uint8_t descent = 0;
    uint8_t count = 0;
    if (!(in.I16(x) && in.I16(y) && in.U8(stepX) && in.U8(stepY) && in.U8(width) && in.U8(ascent) &&
          in.U8(descent) && in.U8(count)))
      break;
    std::vector<uint16_t> codes;
    uint16_t code = 0;
    while (codes.size() < count && in.U16(code)) codes.push_back(code);
    if (codes.empty()) break;
    const auto n = static_cast<uint32_t>(codes.size());
    auto advancesX = std::make_unique<GShortArray>(n);
    auto advancesY = std::make_unique<GShortArray>(n);
    for (uint32_t i = 0; i < n; ++i) {
      advancesX->Set(i, static_cast<int8_t>(stepX));
      advancesY->Set(i, static_cast<int8_t>(stepY));
    }
    GCountedPtr escapements(new GTextEscapements(std::move(advancesX), std::move(advancesY), static_cast<uint16_t>(n)));
    GPcl5e::TextRunFont font;
    font.id = 1001;
    font.labelHeight = direction % 2 == 0 ? 1200 : 0;
    font.cellWidth = width;
    font.ascent = ascent;
    font.descent = descent;
    generator->SetTextDirection(direction * 3.0);
    generator->WriteTextRun(font, codes.data(), n, (stepX | stepY) != 0 ? escapements.As<GTextEscapements>() : nullptr,
                            GPoint{x, y});
  }
  if (generator != nullptr) generator->SetTextDirection(0);
  Send(printer, new GPageEnd());
  Send(printer, new GDocumentEnd());
  printer.Reset();

  if (!PageWellFormed(record.bytes)) __builtin_trap();
  return 0;
}
