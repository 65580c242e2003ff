// The kernel reader's own parsing of mapped font files: the table directory,
// collection headers with their 'name' tables, table copies and maps, and
// 'loca' ranges, all over fuzzed bytes taken as the mapped file; and text
// output's reading of them (the code page a name table implies) and of a
// generator's coverage answer. Nothing may be read outside the bytes. The
// view and the text tables make no engine calls, so their sources are built
// into the target directly (the fuzz targets link the user flavour).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winnt/textmetricsnt.cpp"
#include "winnt/ttfviewnt.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GFontBytes file(data, size);
  // The face name comes from the first bytes, as an engine would give one.
  std::u16string face = u"@";
  for (size_t i = 0; i < size && i < 8; ++i) face.push_back(static_cast<char16_t>(data[i] | 0x40));
  uint32_t offset = 0;
  GTTFileViewNT::FindCollectionFont(file, face, offset);
  GTTFileViewNT::FindCollectionFont(file, u"DejaVu Sans", offset);
  GTTFileViewNT::MatchFullName(file, face);
  GTTFileViewNT view(data, size, offset);
  uint8_t buffer[64];
  for (const char* name : {"head", "loca", "glyf", "name", "maxp"}) {
    uint32_t tag = LoadU32(reinterpret_cast<const uint8_t*>(name));
    uint32_t at = 0;
    int64_t length = view.FindTable(tag, at);
    if (length >= 0 && (at > size || static_cast<uint64_t>(length) > size - at)) __builtin_trap();
    view.CopyTableData(tag, 0, nullptr, 0);
    view.CopyTableData(tag, static_cast<uint32_t>(size & 0xFF), buffer, sizeof buffer);
    const uint8_t* pointer = nullptr;
    int64_t mapped = view.MapTableData(tag, 50, pointer, 2);
    if (mapped == 2 && pointer != nullptr) buffer[0] = pointer[0] ^ pointer[1];
  }
  view.CopyTableData(0, 0, buffer, 12);
  uint32_t start = 0;
  uint32_t end = 0;
  for (uint16_t glyph : {0, 1, 2, 100, 0xFFFF}) {
    for (uint8_t format : {0, 1}) {
      if (view.GlyphRange(format, glyph, start, end)) {
        const uint8_t* pointer = nullptr;
        if (view.MapTableData(LoadU32(reinterpret_cast<const uint8_t*>("glyf")), start, pointer, end - start) ==
                end - start &&
            end > start) {
          buffer[1] = pointer[end - start - 1];
        }
      }
    }
  }
  textnt::CodePageFromNameTable(file, offset);
  textnt::CodePageFromNameTable(file, 0);
  const std::vector<uint16_t> coverage =
      textnt::CoverageFromAnswer(std::string(reinterpret_cast<const char*>(data), size));
  const uint16_t codes[] = {0, 0x20, 0x7F, 0xFFFF, static_cast<uint16_t>(size)};
  textnt::StringCovered(coverage, codes, 5);
  if (size >= 8) {
    const int32_t angle = textnt::IntegerAtan(static_cast<int32_t>(LoadU32(data)), static_cast<int32_t>(LoadU32(data + 4)));
    if (angle < 0 || angle >= 360) __builtin_trap();
  }
  return 0;
}
