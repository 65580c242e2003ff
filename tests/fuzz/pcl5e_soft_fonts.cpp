// Draws text in fonts whose metrics, glyph bitmaps and TrueType tables and
// glyphs come from fuzzed bytes through the printer peripheral and the PCL 5e
// generator, which downloads them as bitmap or TrueType soft fonts, then
// checks the job with the strict PCL 5 tokenizer: every font header must be
// a whole 68-byte format-20 header or a TrueType header whose segments fill
// the announced block exactly (test-side decoder), every bitmap character
// record must carry exactly the rows its header states (or go in announced
// pieces of at most 16400 bytes), every TrueType character its stated size
// and checksum, character codes must fit the font, and no text byte may
// start an escape sequence.
//
// The first byte picks the printer: bit 0 set, one that takes the universal
// soft-font format. Then records, until the bytes run out: a kind byte, then
//   0: font metrics (height 16-bit, ascent 16-bit, maximum width 16-bit,
//      face name: length byte and bytes)
//   1: glyph bitmap (code byte, four 16-bit box values, 16-bit length, bytes)
//   2: text run (flags byte: bit 0 Unicode; length byte, codes)
//   3: printer memory limit (16-bit, in units of 64 bytes)
//   4: TrueType table (slot byte, 16-bit length, bytes)
//   5: TrueType glyph (16-bit glyph, 16-bit length, bytes)
//   6: TrueType cmap entry (16-bit code, 16-bit glyph)
//   7: text run in the TrueType font (as 2)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/capabilities.h"
#include "core/configuration.h"
#include "fonts/tablecache.h"
#include "fonts/textgraphic.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pipeline/documentcommands.h"
#include "pipeline/printer.h"
#include "settings/media.h"
#include "settings/state.h"
#include "tests/fixtures/standinfont.h"
// The checker of the output is not what is fuzzed: without coverage of its
// own it costs less per input and steers no input towards itself.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "tests/fixtures/pcl5softfont.h"
#include "tests/fixtures/pcl5tokenizer.h"
#pragma clang attribute pop
#include "tests/fuzz/kestrinprinter.h"

namespace {

using kestrinfuzz::Provider;
using kestrinfuzz::Reader;
using kestrinfuzz::Send;

GCountedPtr MakePrinter(bool universal) {
  GCountedPtr made(new GPrinter(76));
  auto* configuration = new GConfiguration(GPeripheral::kConfigurationGroupId);
  auto* sets = new GConfiguration(112);
  const uint32_t bits[] = {universal ? 0u : 8u, 8u};
  sets->Insert(new GCapabilities(136, 32, bits, 2));
  configuration->Insert(sets);
  GCountedPtr model(new GPcl5e("PCL", nullptr, configuration, 101));
  made.As<GPrinter>()->InstallGenerator(*model.As<GPcl5e>());
  return made;
}

GPrinter& Pcl5ePrinter(bool universal) {
  static GCountedPtr plain = MakePrinter(false);
  static GCountedPtr wide = MakePrinter(true);
  return *(universal ? wide : plain).As<GPrinter>();
}

// A run of codes from the fuzzed bytes, one position each.
GTextStringGraphic* Run(GFont* font, const std::vector<uint8_t>& codes, uint8_t flags) {
  std::vector<uint16_t> units;
  units.reserve(codes.size());
  if ((flags & 1) != 0) {
    for (size_t i = 0; i + 1 < codes.size(); i += 2)
      units.push_back(static_cast<uint16_t>(codes[i] | codes[i + 1] << 8));
  } else {
    units.assign(codes.begin(), codes.end());
  }
  std::vector<GPoint> points;
  points.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) points.push_back(GPoint{static_cast<int16_t>(100 + 30 * i), 300});
  return new GTextStringGraphic(font, units.data(), true, (flags & 1) != 0 ? 16 : 4, points.data(), 0,
                                static_cast<uint16_t>(units.size()), 0);
}

uint32_t Be16(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]));
}

// Whether a token of the job is well formed as a soft-font record. The parse
// checks every font block's size, the universal bitmap headers and the
// TrueType headers and characters itself.
bool SoftFontTokenWellFormed(const pcl5test::Pcl5Token& t) {
  if (t.IsEscape(")s", 'W')) {
    // A universal bitmap or a TrueType header.
    if (t.data.size() >= 3 && (t.data[2] == 15 || t.data[2] == 16)) return true;
    return t.data.size() == 68 && Be16(t.data, 0) == 68 && t.data[2] == 20;
  }
  if (t.IsEscape("*c", 'E')) {
    const double code = t.Number();
    // One-byte codes, or two-byte codes of a font with 16-bit codes.
    return code >= 0 && code <= 65535;
  }
  if (t.IsEscape("(s", 'W')) {
    const std::string& d = t.data;
    if (!d.empty() && d[0] == 15) return true;  // a TrueType character
    if (d.size() < 2 || d.size() > 32767 || d[0] != 4) return false;
    if (d[1] != 0) return d.size() <= 16400;
    if (d.size() < 16 || d[2] != 14 || d[3] != 1) return false;
    const uint32_t width = Be16(d, 10);
    const uint32_t height = Be16(d, 12);
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
    const uint64_t whole = 16 + uint64_t{(width + 7) / 8} * height;
    return whole < 32768 ? d.size() == whole : d.size() == 16400;
  }
  if (t.kind == pcl5test::Pcl5Kind::kText) {
    for (char c : t.text)
      if (static_cast<uint8_t>(c) < 32) return false;
  }
  return true;
}

// Whether the job parses cleanly and its soft-font records are well formed,
// each token checked as it is read.
bool SoftFontsWellFormed(const std::vector<uint8_t>& job) {
  bool wellFormed = true;
  const pcl5test::Pcl5Parse parse =
      pcl5test::ScanPcl5(job, [&](const pcl5test::Pcl5Token& t) { wellFormed = wellFormed && SoftFontTokenWellFormed(t); });
  return parse.Ok() && wellFormed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrinfuzz::Output& record = Provider().Record();
  record.Clear();
  if (size == 0) return 0;
  GPrinter& printer = Pcl5ePrinter((data[0] & 1) != 0);
  ++data, --size;

  GFontInfo info = standin::Description("Fz", 40, 4, 0, 255);
  GCountedPtr font(standin::NewFont(info, 1));
  auto* bm = font.As<standin::Font>();
  GCountedPtr trueType(standin::NewFont(standin::Description("Tz", 60, 4, 0, 255), 3));
  auto* tt = trueType.As<standin::Font>();
  tt->Own().rasterise = [](uint16_t code, int16_t, standin::Bitmap& b) {
    b.box[0] = 0, b.box[1] = 8, b.box[2] = 8, b.box[3] = 1;
    b.bits = {static_cast<uint8_t>(code), 0, 0, 0};
    return true;
  };

  Send(printer, new GDocumentStart(u"Fuzz", u"LPT1:", nullptr, 0));
  auto* page = new GState(kPageGroupId);
  page->Add(new GMedia("paper", GMediaSize{4960, 7016}, GMediaSize{4760, 6816}, GMediaPoint{100, 100}, 0, 9, 600,
                       600, 259, 0, "", ""));
  Send(printer, new GPageStart(page, 0));

  Reader in(data, size);
  uint8_t kind = 0;
  while (in.U8(kind)) {
    bool ok = true;
    switch (kind % 8) {
      case 0: {
        int16_t height = 0;
        int16_t ascent = 0;
        int16_t width = 0;
        std::string face;
        ok = in.I16(height) && in.I16(ascent) && in.I16(width) && in.Text(face);
        if (ok) {
          GFontInfo changed = standin::Description(face, height, 4, 0, 255);
          changed.ascent = ascent;
          changed.maximumWidth = width;
          GCountedPtr next(standin::NewFont(changed, 1));
          next.As<standin::Font>()->Own().Bitmaps() = bm->Own().Bitmaps();
          font = next;
          bm = font.As<standin::Font>();
        }
        break;
      }
      case 1: {
        uint8_t code = 0;
        standin::Bitmap glyph;
        uint16_t length = 0;
        ok = in.U8(code) && in.I16(glyph.box[0]) && in.I16(glyph.box[1]) && in.I16(glyph.box[2]) &&
             in.I16(glyph.box[3]) && in.U16(length) && in.Bytes(length, glyph.bits);
        if (ok) bm->Own().Bitmaps()[code] = glyph;
        break;
      }
      case 2: {
        uint8_t flags = 0;
        uint8_t length = 0;
        std::vector<uint8_t> codes;
        ok = in.U8(flags) && in.U8(length) && in.Bytes(length, codes);
        if (!ok) break;
        Send(printer, Run(bm, codes, flags));
        break;
      }
      case 4: {
        uint8_t slot = 0;
        uint16_t length = 0;
        std::vector<uint8_t> bytes;
        ok = in.U8(slot) && in.U16(length) && in.Bytes(length, bytes);
        if (ok) tt->Own().Spelled().tables[slot % kSlotCount] = bytes;
        break;
      }
      case 5: {
        uint16_t glyph = 0;
        uint16_t length = 0;
        std::vector<uint8_t> bytes;
        ok = in.U16(glyph) && in.U16(length) && in.Bytes(length, bytes);
        if (ok) tt->Own().Spelled().glyphs[glyph].data = bytes;
        break;
      }
      case 6: {
        uint16_t code = 0;
        uint16_t glyph = 0;
        ok = in.U16(code) && in.U16(glyph);
        if (ok) tt->Own().Spelled().cmap[code] = glyph;
        break;
      }
      case 7: {
        uint8_t flags = 0;
        uint8_t length = 0;
        std::vector<uint8_t> codes;
        ok = in.U8(flags) && in.U8(length) && in.Bytes(length, codes);
        if (ok) Send(printer, Run(tt, codes, flags));
        break;
      }
      case 3: {
        uint16_t limit = 0;
        ok = in.U16(limit);
        if (auto* generator = dynamic_cast<GPcl5e*>(printer.GetGenerator()); ok && generator != nullptr)
          generator->Memory().SetLimit(uint32_t{limit} * 64);
        break;
      }
    }
    if (!ok) break;
  }
  Send(printer, new GPageEnd());
  Send(printer, new GDocumentEnd());
  printer.Reset();

  if (!SoftFontsWellFormed(record.bytes)) __builtin_trap();
  return 0;
}
