// Downloads fonts whose tables, glyphs, character maps and glyph bitmaps come
// from fuzzed bytes (what an application's fonts can hold) and draws text in
// them through the printer peripheral and the PCL XL generator, then checks
// the job with the strict tokenizer: every font header and character record
// must announce exactly what follows it, composite glyph walks must stay
// inside their glyphs, and no more characters may go to a font than its
// header announced.
//
// Records, until the bytes run out: a kind byte, then
//   0: table (index byte, 16-bit length, bytes) of the TrueType font
//   1: glyph (id byte, 16-bit length, bytes, advance 16-bit, side bearing
//      16-bit, metrics flag byte)
//   2: character map entry (code byte, glyph byte)
//   3: glyph bitmap of the bitmap font (code byte, four box bytes, length
//      byte, bytes)
//   4: text run (font byte: bit 0 bitmap, bit 1 Unicode; length byte, codes)
//   5: printer memory limit (16-bit, in units of 64 bytes)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/tablecache.h"
#include "fonts/textgraphic.h"
#include "pdl/pclxl/kestrin.h"
#include "pipeline/documentcommands.h"
#include "pipeline/printer.h"
#include "settings/media.h"
#include "settings/state.h"
#include "tests/fixtures/standinfont.h"
#include "tests/fuzz/kestrinprinter.h"
// The checker of the output is not what is fuzzed: without coverage of its
// own it costs less per input and steers no input towards itself.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "tests/pdl/xltokenizer/xltokenizer.h"
#pragma clang attribute pop

namespace {

using kestrinfuzz::Printer;
using kestrinfuzz::Provider;
using kestrinfuzz::Reader;
using kestrinfuzz::Send;

constexpr int32_t kSlots[] = {kSlotHead, kSlotMaxp, kSlotHhea, kSlotHmtx, kSlotCvt, kSlotFpgm, kSlotPrep,
                              kSlotVhea, kSlotVmtx};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrinfuzz::Output& record = Provider().Record();
  record.Clear();
  GPrinter& printer = Printer();

  GFontInfo info = standin::Description("Fz", 120, 4, 32, 0xFFFF);
  GCountedPtr trueType(standin::NewFont(info, 3));
  info.vertical = size > 0 && (data[0] & 0x80) != 0 ? 1 : 0;
  GCountedPtr vertical(standin::NewFont(info, 3));
  GCountedPtr bitmap(standin::NewFont(standin::Description("Fb", 40, 4, 0, 255), 1));
  auto& tt = *trueType.As<standin::Font>();
  auto& vt = *vertical.As<standin::Font>();
  auto& bm = *bitmap.As<standin::Font>();

  Send(printer, new GDocumentStart(u"Fuzz", u"LPT1:", nullptr, 0));
  auto* page = new GState(kPageGroupId);
  page->Add(new GMedia("paper", GMediaSize{4960, 7016}, GMediaSize{4960, 7016}, GMediaPoint{}, 0, 9, 600, 600, 259, 0,
                       "", ""));
  Send(printer, new GPageStart(page, 0));

  Reader in(data, size);
  uint8_t kind = 0;
  while (in.U8(kind)) {
    bool ok = true;
    switch (kind % 6) {
      case 0: {
        uint8_t slot = 0;
        uint16_t length = 0;
        std::vector<uint8_t> bytes;
        ok = in.U8(slot) && in.U16(length) && in.Bytes(length, bytes);
        if (ok) {
          tt.Own().Spelled().tables[kSlots[slot % 9]] = bytes;
          vt.Own().Spelled().tables[kSlots[slot % 9]] = bytes;
        }
        break;
      }
      case 1: {
        uint8_t id = 0;
        uint16_t length = 0;
        uint16_t advance = 0;
        uint16_t bearing = 0;
        uint8_t metrics = 0;
        std::vector<uint8_t> bytes;
        ok = in.U8(id) && in.U16(length) && in.Bytes(length, bytes) && in.U16(advance) && in.U16(bearing) &&
             in.U8(metrics);
        if (ok) {
          standin::Tables::Glyph glyph{bytes, advance, static_cast<int16_t>(bearing), 5, (metrics & 1) != 0};
          tt.Own().Spelled().glyphs[id] = glyph;
          vt.Own().Spelled().glyphs[id] = glyph;
        }
        break;
      }
      case 2: {
        uint8_t code = 0;
        uint8_t glyph = 0;
        ok = in.U8(code) && in.U8(glyph);
        if (ok) tt.Own().Spelled().cmap[code] = glyph, vt.Own().Spelled().cmap[code] = glyph;
        break;
      }
      case 3: {
        uint8_t code = 0;
        uint8_t box[4] = {};
        uint8_t length = 0;
        standin::Bitmap glyph;
        ok = in.U8(code) && in.U8(box[0]) && in.U8(box[1]) && in.U8(box[2]) && in.U8(box[3]) && in.U8(length) &&
             in.Bytes(length, glyph.bits);
        if (ok) {
          for (int i = 0; i < 4; ++i) glyph.box[i] = static_cast<int8_t>(box[i]);
          bm.Own().Bitmaps()[code] = glyph;
        }
        break;
      }
      case 4: {
        uint8_t which = 0;
        uint8_t length = 0;
        std::vector<uint8_t> codes;
        ok = in.U8(which) && in.U8(length) && in.Bytes(length, codes);
        if (!ok) break;
        GFont* font = (which & 1) != 0 ? static_cast<GFont*>(&bm) : (which & 4) != 0 ? &vt : &tt;
        if ((which & 2) != 0) {
          std::vector<uint16_t> units;
          for (size_t i = 0; i + 1 < codes.size(); i += 2) units.push_back(static_cast<uint16_t>(codes[i] | codes[i + 1] << 8));
          std::vector<GPoint> points(units.size(), GPoint{100, 100});
          Send(printer, new GTextStringGraphic(font, units.data(), true, 16, points.data(), 0,
                                               static_cast<uint16_t>(units.size()), 0));
        } else {
          Send(printer, new GTextStringGraphic(font, 4, codes.data(), nullptr, 0, static_cast<uint16_t>(codes.size()),
                                               GPoint{100, 200}, 0));
        }
        break;
      }
      case 5: {
        uint16_t limit = 0;
        ok = in.U16(limit);
        if (auto* generator = dynamic_cast<GKestrin*>(printer.GetGenerator()); ok && generator != nullptr) {
          generator->Memory().SetLimit(uint32_t{limit} * 64);
        }
        break;
      }
    }
    if (!ok) break;
  }
  Send(printer, new GPageEnd());
  Send(printer, new GDocumentEnd());
  printer.Reset();

  xltest::XLDecoded decoded = xltest::XLTokenize(record.bytes);
  if (!decoded.ok) __builtin_trap();
  return 0;
}
