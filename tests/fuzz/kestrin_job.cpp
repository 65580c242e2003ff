// Runs a PCL XL job whose job and page settings come from fuzzed bytes (what
// an application's DEVMODE and page calls can set) through the printer
// peripheral and the generator into memory, and checks that the output is a
// well-formed stream: a header line, then only tags, attributes, data and
// operators.
//
// Records, until the bytes run out or eight pages are sent: a kind byte, then
//   0: job value (id 16-bit, value 16-bit)     1: page value (id, value)
//   2: page media (key, width, height, x and y resolution, 16-bit each)
//   3: job text 956 (length byte, bytes)       4: media type of the next media
//   5: the page is sent (and a new page group begun)
//   6: an image on the page: depth code, width - 1, height - 1, LZW flag,
//      palette size (bytes), destination (4 x 16-bit), data length (16-bit)
//      and the pixel bytes (a spooled bitmap, possibly short or corrupt)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/palette.h"
#include "pdl/pclxl/kestrin.h"
#include "pipeline/bitmap.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/documentcommands.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "settings/media.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
// The checker of the output is not what is fuzzed: without coverage of its
// own it costs less per input and steers no input towards itself.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "tests/pdl/xltokenizer/xltokenizer.h"
#pragma clang attribute pop
#include "tests/fuzz/kestrinprinter.h"

namespace {

using kestrinfuzz::Printer;
using kestrinfuzz::Provider;
using kestrinfuzz::Reader;
using kestrinfuzz::Send;

// A raster graphic from the reader, or null when the bytes run out first.
// Images are at most 64 x 64, so every input stays quick.
GRasterGraphic* ReadImage(Reader& in) {
  static const uint8_t kDepths[] = {1, 4, 8, 16, 24, 32};
  uint8_t depth = 0, width = 0, height = 0, lzw = 0, colours = 0;
  int16_t left = 0, top = 0, right = 0, bottom = 0, length = 0;
  if (!in.U8(depth) || !in.U8(width) || !in.U8(height) || !in.U8(lzw) || !in.U8(colours) || !in.I16(left) ||
      !in.I16(top) || !in.I16(right) || !in.I16(bottom) || !in.I16(length)) {
    return nullptr;
  }
  size_t got = 0;
  const uint8_t* pixels = in.Bytes(static_cast<uint16_t>(length), got);
  GBitmapDescription d;
  d.ownsData = 1;
  auto* copy = new uint8_t[got + 1];
  std::copy(pixels, pixels + got, copy);
  d.data = copy;
  d.dataLength = static_cast<uint32_t>(got);
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, static_cast<int16_t>(width % 64 + 1), static_cast<int16_t>(height % 64 + 1)};
  d.bitsPerPixel = kDepths[depth % 6];
  d.compression = (lzw & 1) != 0 ? 3 : 0;
  if (colours != 0) {
    std::vector<GRGBColor> palette;
    palette.reserve(colours);
    for (int i = 0; i < colours; ++i) palette.emplace_back(static_cast<uint8_t>(i * 5), 0, static_cast<uint8_t>(i));
    d.palette = new GPaletteTable(palette);
  }
  return new GRasterGraphic(GRasterDescription{GBitmap(d), nullptr, d.bounds, GRect{left, top, right, bottom}, GBitmap()});
}

// A job of more pages finds little that eight do not, at the same cost again
// per page; left unbounded, the fuzzer's newest inputs grow into long jobs.
constexpr int kMostPages = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrinfuzz::Output& record = Provider().Record();
  record.Clear();
  GPrinter& printer = Printer();

  Reader in(data, size);
  auto* start = new GDocumentStart(u"Fuzz", u"LPT1:", nullptr, 0);
  GCountedRef startHold(start);
  GState* page = new GState(kPageGroupId);
  GCountedRef pageHold(page);
  bool started = false;
  std::string mediaType;
  std::vector<GCountedRef> images;
  uint8_t kind = 0;
  int pages = 0;
  while (pages < kMostPages && in.U8(kind)) {
    int16_t id = 0;
    int16_t value = 0;
    switch (kind % 7) {
      case 0:
        if (!in.I16(id) || !in.I16(value)) break;
        if (!started) start->GetAttributes()->Add(new GValueAttribute(value, id));
        continue;
      case 1:
        if (!in.I16(id) || !in.I16(value)) break;
        page->Add(new GValueAttribute(value, id));
        continue;
      case 2: {
        int16_t key = 0, width = 0, height = 0, x = 0, y = 0;
        if (!in.I16(key) || !in.I16(width) || !in.I16(height) || !in.I16(x) || !in.I16(y)) break;
        page->Add(new GMedia("fuzz", GMediaSize{width, height}, GMediaSize{width, height}, GMediaPoint{}, 0, key,
                             static_cast<uint16_t>(x), static_cast<uint16_t>(y), 259, 0, "", mediaType.c_str()));
        continue;
      }
      case 3: {
        std::string text;
        if (!in.Text(text)) break;
        if (!started) start->GetAttributes()->Add(new GStringAttribute(text, 956));
        continue;
      }
      case 4:
        if (!in.Text(mediaType)) break;
        continue;
      case 5:
        if (!started) {
          Send(printer, startHold.As<GCommand>());
          started = true;
        }
        Send(printer, new GPageStart(page, 0));
        for (GCountedRef& image : images) printer.ProcessHeld(image);
        images.clear();
        Send(printer, new GPageEnd());
        pageHold = page = new GState(kPageGroupId);
        ++pages;
        continue;
      case 6:
        if (GRasterGraphic* image = ReadImage(in)) {
          images.emplace_back(image);
          continue;
        }
        break;
    }
    break;
  }
  if (!started) Send(printer, startHold.As<GCommand>());
  Send(printer, new GDocumentEnd());
  printer.Reset();

  xltest::XLDecoded decoded = xltest::XLTokenize(record.bytes);
  if (!decoded.ok) __builtin_trap();
  return 0;
}
