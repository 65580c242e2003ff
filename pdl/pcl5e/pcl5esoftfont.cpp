// TrueType soft fonts of the PCL 5e generator.
//
// A TrueType font goes to the printer in the published PCL TrueType format:
// a font header (descriptor format 15, or 16 with the universal format of
// capability bit 0) whose "GT" segment is a small sfnt of the tables the
// printer needs to scale and hint (cvt, fpgm, head, hhea, hmtx, maxp, prep,
// vhea, vmtx), then one character record per glyph with the glyph's 'glyf'
// bytes. With the universal format (capability bit 0) a record is one PCL
// font of 16-bit codes, downloaded once and scaled by the printer to every
// size of the face; otherwise, like the bitmap path, it is one PCL font per
// page of 256 mapped codes, each with its own id and its own header, so
// every code the text sends is a byte.
//
// Everything is read through the font's own bounded TrueType reader
// (GTTFontQueries), whose cmap, loca and glyf lookups check every offset
// against the bytes present; tables are cut to the lengths read. The whole
// header must fit one ")s#W" block (32,767 bytes) and, without bit 0, each
// segment its 16-bit size: a font whose tables do not (the hmtx, cvt or fpgm
// of large CJK faces) is refused and its text printed as bitmaps. Composite
// glyphs are walked within their own bytes, each glyph marked before its
// components are visited, so a component cycle ends at the first repeat.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fonts/compositeglyph.h"
#include "fonts/datablock.h"
#include "fonts/font.h"
#include "fonts/tablecache.h"
#include "fonts/textstring.h"
#include "fonts/ttbytes.h"
#include "fonts/ttfontqueries.h"
#include "fonts/ttftfile.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pcl5e/pcl5efont.h"

namespace {

constexpr uint32_t kFontHeaderSize = 72;
// The largest block a PCL command may announce.
constexpr uint32_t kLargestBlock = 32767;
constexpr uint32_t kCharacterOverhead = 10;
constexpr uint16_t kNoCode = 0xFFFF;
constexpr int32_t kJapaneseCharset = 17;
constexpr int32_t kUnicodeEncoding = 16;
constexpr uint16_t kMiddleDotByte = 165;
constexpr uint16_t kMiddleDotUnicode = 65381;
// Codes of the 16-bit font: lead and trail bytes from 0x80, lead below 0xFF.
constexpr uint16_t kWideBase = 0x80;
constexpr uint32_t kWideCodes = 127 * 128;

GTTFontQueries* TrueTypeOf(GFont& font) { return dynamic_cast<GTTFontQueries*>(&font); }

void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void Set16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

// The record key of "glyph sent to PCL font id": apart from the codes (below
// 0x10000) and per PCL font, since each page font holds its own glyphs.
uint32_t GlyphKey(uint32_t id, uint16_t glyph) { return ((id & 0x7FFF) + 1) << 16 | glyph; }

}  // namespace

// ---- tables and checksums -------------------------------------------------------------------

std::vector<uint8_t> GPcl5e::ReadFontTable(GTTFontQueries& font, int32_t slot) {
  if (font.TableSize(slot) == 0) return {};
  std::unique_ptr<GDataBlock> block;
  const uint32_t length = font.ReadTable(slot, 1, block);
  if (block == nullptr || block->Data() == nullptr) return {};
  const uint32_t n = std::min(length, block->Length());
  return std::vector<uint8_t>(block->Data(), block->Data() + n);
}

int32_t GPcl5e::DownloadKind(int32_t kind) { return kind == 1 || (kind >= 16 && kind <= 23) ? 2 : kind; }

uint32_t GPcl5e::TableChecksum(const uint8_t* data, uint32_t length) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? data[i + k] : 0);
    sum += word;
  }
  return sum;
}

uint8_t GPcl5e::HeaderChecksum(const uint8_t* header, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 64; i < length; ++i) sum += header[i];
  return static_cast<uint8_t>((256 - sum % 256) % 256);
}

int32_t GPcl5e::PointSize(int32_t height) const {
  const double resolution = yResolution_ != 0 ? yResolution_ : 600;
  const double value = static_cast<double>(height) / resolution * scaleY_ * 7200.0;
  return static_cast<int32_t>(std::clamp(value, 0.0, 1.0e8));
}

uint16_t GPcl5e::GlyphOfCharacter(GFont& font, uint32_t character, int32_t encoding) {
  GTTFontQueries* tt = TrueTypeOf(font);
  return tt != nullptr ? tt->GlyphIndex(character, encoding) : 0;
}

uint16_t GPcl5e::AdvanceOfGlyph(GFont& font, uint16_t glyph) {
  GTTFontQueries* tt = TrueTypeOf(font);
  uint16_t advance = 0;
  int16_t bearing = 0;
  if (tt == nullptr || tt->HorizontalMetrics(glyph, advance, bearing) == 0) return 0;
  return advance;
}

uint16_t GPcl5e::SpaceWidth(GFont& font) { return AdvanceOfGlyph(font, GlyphOfCharacter(font, 32, font.Charset())); }

void GPcl5e::CurrentFontId(uint32_t id) { Emit("#1B*c%fA%A0D", {static_cast<int32_t>(id)}); }

// ---- the font header -------------------------------------------------------------------------

std::vector<uint8_t> GPcl5e::BuildTrueTypeHeader(GFont& font, int32_t fontNumber) {
  GTTFontQueries* tt = TrueTypeOf(font);
  if (tt == nullptr) return {};
  const bool universal = TestCapability(0);
  struct Table {
    const char* tag;
    int32_t slot;
    bool required;
    std::vector<uint8_t> bytes;
  };
  // Directory order (ascending tags); gdir is listed empty.
  Table tables[] = {{"cvt ", kSlotCvt, false, {}},  {"fpgm", kSlotFpgm, false, {}}, {"gdir", kSlotGdir, false, {}},
                    {"head", kSlotHead, true, {}},  {"hhea", kSlotHhea, true, {}},  {"hmtx", kSlotHmtx, true, {}},
                    {"maxp", kSlotMaxp, true, {}},  {"prep", kSlotPrep, false, {}}, {"vhea", kSlotVhea, false, {}},
                    {"vmtx", kSlotVmtx, false, {}}};
  uint32_t count = 0;
  uint64_t tableBytes = 0;
  for (Table& t : tables) {
    if (t.slot != kSlotGdir) t.bytes = ReadFontTable(*tt, t.slot);
    if (t.required && t.bytes.empty()) return {};
    if (t.slot == kSlotGdir || !t.bytes.empty()) ++count;
    tableBytes += (t.bytes.size() + 3) / 4 * 4;
  }
  const GFontBytes head(tables[3].bytes.data(), tables[3].bytes.size());
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t unitsPerEm = 0;
  if (!head.U16(18, unitsPerEm) || !head.S16(36, xMin) || !head.S16(38, yMin) || !head.S16(40, xMax) ||
      !head.S16(42, yMax)) {
    return {};
  }
  // The segments of the universal format and the character complement.
  const uint64_t gtSize = 12 + 16ull * count + tableBytes;
  const uint32_t sizeBytes = universal ? 4 : 2;
  const uint64_t largestSegment = universal ? 0xFFFFFFFFull : 0xFFFFull;
  if (gtSize > largestSegment || gtSize > kLargestBlock) return {};

  std::vector<uint8_t> h(kFontHeaderSize, 0);
  Set16(h, 0, kFontHeaderSize);
  h[2] = universal ? 16 : 15;
  h[3] = universal ? 3 : 2;
  h[4] = 3;  // style, high byte
  Set16(h, 8, static_cast<uint16_t>(xMax - xMin));
  Set16(h, 10, static_cast<uint16_t>(yMax - yMin));
  h[13] = 1;  // proportional
  h[14] = 0x02;
  h[15] = 0x01;  // 16A
  const std::vector<uint8_t> pclt = ReadFontTable(*tt, kSlotPCLT);
  const GFontBytes p(pclt.data(), pclt.size());
  uint16_t pitch = 0;
  if (!p.U16(8, pitch)) pitch = SpaceWidth(font);
  Set16(h, 16, pitch);
  uint16_t xHeight = 0;
  if (p.U16(10, xHeight)) Set16(h, 20, xHeight);
  h[23] = 224;  // style, low byte
  h[24] = static_cast<uint8_t>(Pcl5eStrokeWeight(font.Weight()));
  h[25] = static_cast<uint8_t>(fontNumber & 0xFF);
  h[26] = 240;
  h[28] = 2;  // quality
  Set16(h, 38, universal ? 0xFFFF : 0x00FF);
  uint16_t capHeight = 0;
  if (p.U16(16, capHeight)) Set16(h, 42, capHeight);
  const std::string face = font.FaceName();
  std::memcpy(h.data() + 48, face.data(), std::min<size_t>(face.size(), 16));
  Set16(h, 64, unitsPerEm);
  h[70] = 1;  // TrueType scaling

  auto segment = [&](const char* id, const std::vector<uint8_t>& data) {
    h.push_back(static_cast<uint8_t>(id[0]));
    h.push_back(static_cast<uint8_t>(id[1]));
    if (universal) {
      AppendU32(h, static_cast<uint32_t>(data.size()));
    } else {
      AppendU16(h, static_cast<uint32_t>(data.size()));
    }
    h.insert(h.end(), data.begin(), data.end());
  };
  if (universal) segment("CE", {0, 0, 0, 2, 255, 255, 0, 0});
  segment("CC", {0, 0, 255, 254, 0, 0, 255, 254});
  if (universal) segment("GC", {0, 0, 255, 255, 0, 1, 0, 0, 255, 254, 255, 255});
  const std::vector<uint8_t> os2 = ReadFontTable(*tt, kSlotOS2);
  if (os2.size() >= 42) segment("PA", std::vector<uint8_t>(os2.begin() + 32, os2.begin() + 42));

  std::vector<uint8_t> gt;
  gt.reserve(static_cast<size_t>(gtSize));
  uint32_t power = 1;
  uint32_t log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  AppendU32(gt, 0x00010000);
  AppendU16(gt, count);
  AppendU16(gt, 16 * power);
  AppendU16(gt, log2);
  AppendU16(gt, 16 * count - 16 * power);
  uint32_t offset = 12 + 16 * count;
  for (const Table& t : tables) {
    if (t.slot != kSlotGdir && t.bytes.empty()) continue;
    for (int i = 0; i < 4; ++i) Put8(gt, static_cast<uint8_t>(t.tag[i]));
    const auto length = static_cast<uint32_t>(t.bytes.size());
    AppendU32(gt, TableChecksum(t.bytes.data(), length));
    AppendU32(gt, length != 0 ? offset : 0);
    AppendU32(gt, length);
    offset += (length + 3) / 4 * 4;
  }
  for (const Table& t : tables) {
    gt.insert(gt.end(), t.bytes.begin(), t.bytes.end());
    gt.resize((gt.size() + 3) / 4 * 4, 0);
  }
  segment("GT", gt);
  // The null segment, the reserved byte and the checksum.
  h.push_back(0xFF);
  h.push_back(0xFF);
  h.insert(h.end(), sizeBytes, 0);
  h.push_back(0);
  h.push_back(0);
  if (h.size() > kLargestBlock) return {};
  h.back() = HeaderChecksum(h.data(), h.size());
  return h;
}

GPcl5eFontRef* GPcl5e::CreateSoftFont(GFont& font, int32_t kind) {
  // Held until handed out: memory running out on the way frees it.
  std::unique_ptr<GPcl5eFontRef> record(new GPcl5eFontRef(this));
  const int32_t number = GetFontNameCounter();
  SetFontNameCounter(number + 1);
  record->SetName(std::to_string(number) + "TT");
  record->SetState(3);
  record->SetValueC(DownloadKind(kind));
  // Known now rather than at the first page font: a font the format cannot
  // carry prints as bitmaps from its first run on.
  const std::vector<uint8_t> header = BuildTrueTypeHeader(font, number);
  // The printer scales the outlines by the header's em.
  if (header.size() >= kFontHeaderSize) record->Record()->SetUnitsPerEm(static_cast<uint16_t>(header[64] << 8 | header[65]));
  if (header.empty()) {
    record->Record()->SetRefused();
    record->SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
    SetUseStampCounter(GetUseStampCounter() + 1);
  }
  FontList()->Add(font.Info(), font.Extra(), record->Clone());
  font.SetDownloadedFont(record->Clone());
  return record.release();
}

int32_t GPcl5e::DownloadTrueTypeHeader(GFont& font, GPcl5eFontRef& record, uint32_t id) {
  const std::vector<uint8_t> header = BuildTrueTypeHeader(font, std::atoi(record.Name().c_str()));
  if (header.empty()) {
    record.Record()->SetRefused();
    return 0;
  }
  EnterPCL(0);
  MakeFontRoom(2ull * header.size() + 6, &record);
  // ")s#W" makes the current font id the new font's.
  CurrentFontId(id);
  Emit("#1B)s%fA%A0W", {static_cast<int32_t>(header.size())});
  WriteBytes(header.data(), static_cast<uint32_t>(header.size()));
  record.AddSize(static_cast<uint32_t>(header.size()));
  return 1;
}

void GPcl5e::DownloadInitialGlyphs(GFont& font, GPcl5eFontRef& record, uint32_t id) {
  GTTFontQueries* tt = TrueTypeOf(font);
  if (TestCapability(0)) {
    // The universal format asks for the missing-character glyph.
    EnterPCL(0);
    CurrentFontId(id);
    record.AddSize(DownloadTrueTypeGlyph(font, record, id, 0, kNoCode));
  }
  if (font.Charset() != kJapaneseCharset || tt == nullptr) return;
  // Japanese fonts: the half-width middle dot at its code of the encoding.
  const int32_t kind = record.ValueC();
  uint16_t code = 0;
  if (kind == 17 || kind == 2) code = kMiddleDotByte;
  if (kind == 16) code = kMiddleDotUnicode;
  if (code == 0) return;
  EnterPCL(0);
  const uint16_t glyph = GlyphOfCharacter(font, code, code == kMiddleDotUnicode ? kUnicodeEncoding : kJapaneseCharset);
  record.AddSize(DownloadTrueTypeGlyph(font, record, id, glyph, code));
}

// ---- characters ----------------------------------------------------------------------------------

void GPcl5e::DownloadTrueTypeCharacters(GFont& font, GPcl5eFontRef& record, const GTextString& text,
                                        const std::vector<uint16_t>& mapped) {
  GTTFontQueries* tt = TrueTypeOf(font);
  if (tt == nullptr) return;
  if (record.HoldsAll(mapped.data(), static_cast<uint32_t>(mapped.size()))) return;
  std::vector<uint16_t> missing;
  for (uint16_t code : mapped)
    if (record.HasCharacter(code) == 0) missing.push_back(code);
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  if (missing.empty()) return;
  MakeFontRoom(250ull * missing.size(), &record);
  GPcl5eFont& body = *record.Record();
  EnterPCL(0);
  // One font of 16-bit codes, or one font per page of 256 codes.
  const bool single = TestCapability(0);
  uint32_t current = 0;
  for (uint32_t i = 0; i < mapped.size() && i < text.Length(); ++i) {
    const uint16_t code = mapped[i];
    if (record.HasCharacter(code) != 0) continue;
    const uint32_t id = single ? body.FontId() : body.PageFontId(code);
    if (single ? body.HeaderSent() == 0 : body.PageSent(code) == 0) {
      if (DownloadTrueTypeHeader(font, record, id) == 0) return;
      if (single) {
        body.MarkHeaderSent();
      } else {
        body.MarkPageSent(code);
      }
      DownloadInitialGlyphs(font, record, id);
      current = id;
    }
    record.AddCharacter(code);
    const uint16_t glyph = GlyphOfCharacter(font, text.CharAt(i), text.Encoding());
    // Glyph 0 is there already in the universal format.
    if (glyph == 0 && TestCapability(0)) continue;
    body.SetAdvance(code, AdvanceOfGlyph(font, glyph));
    if (current != id) CurrentFontId(id);
    current = id;
    const auto sent = static_cast<uint16_t>(single ? code : code & 0xFF);
    record.AddSize(DownloadTrueTypeGlyph(font, record, id, glyph, sent));
  }
}

uint16_t GPcl5e::WideCode(uint16_t mapped) {
  if (mapped < kWideBase) return mapped;
  if (mapped < 0x7F00) return kNoWideCode;
  const uint32_t n = mapped - 0x7F00u;
  if (n >= kWideCodes) return kNoWideCode;
  return static_cast<uint16_t>((kWideBase + n / 128) << 8 | (kWideBase + n % 128));
}

uint32_t GPcl5e::DownloadTrueTypeGlyph(GFont& font, GPcl5eFontRef& record, uint32_t id, uint16_t glyph,
                                       uint16_t code) {
  GTTFontQueries* tt = TrueTypeOf(font);
  // Each glyph is marked before its components are visited: a composite
  // that names itself, directly or through others, ends there.
  std::vector<std::pair<uint16_t, uint16_t>> pending{{glyph, code}};
  uint32_t sent = 0;
  while (!pending.empty()) {
    const auto [g, c] = pending.back();
    pending.pop_back();
    record.AddCharacter(GlyphKey(id, g));
    std::unique_ptr<GDataBlock> block;
    uint32_t length = tt != nullptr ? tt->GlyphData(1, g, block) : 0;
    const uint8_t* data = block != nullptr ? block->Data() : nullptr;
    length = data != nullptr ? std::min(length, block->Length()) : 0;
    // A glyph too long for one character block goes as its id alone (it
    // prints blank) rather than as a block the printer would misread.
    if (length + kCharacterOverhead > kLargestBlock) length = 0;
    std::vector<uint8_t> d;
    d.reserve(length + kCharacterOverhead);
    Put8(d, 15);  // format: TrueType
    Put8(d, 0);   // not a continuation
    Put8(d, 2);   // descriptor size
    Put8(d, 15);  // class: TrueType outline
    AppendU16(d, length + 4);
    AppendU16(d, g);
    d.insert(d.end(), data, data + length);
    Put8(d, 0);
    uint32_t sum = 0;
    for (size_t i = 4; i < d.size(); ++i) sum += d[i];
    Put8(d, (256 - sum % 256) % 256);
    Emit("#1B*c%fA%A0E", {c});
    Emit("#1B(s%fA%A0W", {static_cast<int32_t>(d.size())});
    WriteBytes(d.data(), static_cast<uint32_t>(d.size()));
    sent += static_cast<uint32_t>(d.size());
    for (uint16_t component : CompositeComponents(GFontBytes(data, length)))
      if (record.HasCharacter(GlyphKey(id, component)) == 0) {
        record.AddCharacter(GlyphKey(id, component));
        pending.emplace_back(component, kNoCode);
      }
  }
  return sent;
}
