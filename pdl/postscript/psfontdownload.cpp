/*
 * Sends fonts to the printer as PostScript text in three forms: Type 3 bitmaps, Type 42 TrueType
 * data and Type 1 outlines. The forms share one path: procedures go out if the printer lacks them,
 * a sub-font is defined, then the glyphs the record does not hold yet are written. The high byte
 * of a character code is the sub-font and the low byte picks the glyph in it. The generator's font
 * state tells what is defined, and the record tells which characters were sent and what memory
 * they take. Definitions must come before glyphs, which refer to the defined names.
 */
#include "pdl/postscript/psfontdownload.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <functional>

#include "fonts/font.h"
#include "fonts/shortarray.h"
#include "fonts/tablecache.h"
#include "fonts/textstring.h"
#include "fonts/ttbytes.h"
#include "fonts/ttfontqueries.h"
#include "pdl/postscript/postscript.h"
#include "pdl/postscript/psfont.h"
#include "pdl/postscript/psglyphtable.h"
#include "pdl/postscript/psprocset.h"
#include "pdl/postscript/pstype1.h"

namespace {

// Components of composite glyphs nest at most this deep.
constexpr int kMaxComponentDepth = 16;
// Counted in digits, so a full line holds 39 bytes.
constexpr uint32_t kHexLine = 78;

// The buffer cuts the result at 159 characters, so long lists are put together from several calls.
std::string Format(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The sum of the big-endian 32-bit words, the last one padded with zeros.
uint32_t Checksum(const uint8_t* bytes, uint32_t length) {
  // Whole words first (a glyf table runs to megabytes), then the padded tail.
  uint32_t sum = 0;
  // A length of 10 gives two whole words; the last two bytes then become the high half of a third
  // word whose low half is zero. The sum wraps at 32 bits, as the TrueType checksum does.
  const uint32_t whole = length & ~3u;
  for (uint32_t i = 0; i < whole; i += 4) {
    sum += uint32_t{bytes[i]} << 24 | uint32_t{bytes[i + 1]} << 16 | uint32_t{bytes[i + 2]} << 8 | bytes[i + 3];
  }
  if (whole < length) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; ++k) word = (word << 8) | (whole + k < length ? bytes[whole + k] : 0u);
    sum += word;
  }
  return sum;
}

// The tables of a Type 42 font in directory order, glyf last.
struct TableEntry {
  int32_t slot;
  const char* tag;
};
// This is the order of the table data; BuildLayout sorts the directory by tag on its own. A table
// that comes back empty is left out there.
constexpr std::array<TableEntry, 10> kHeadTables = {{{kSlotCvt, "cvt "},
                                                     {kSlotFpgm, "fpgm"},
                                                     {kSlotHead, "head"},
                                                     {kSlotHhea, "hhea"},
                                                     {kSlotHmtx, "hmtx"},
                                                     {kSlotMaxp, "maxp"},
                                                     {kSlotPrep, "prep"},
                                                     {kSlotLoca, "loca"},
                                                     {kSlotVmtx, "vmtx"},
                                                     {kSlotVhea, "vhea"}}};
// Byte offset of indexToLocFormat in the head table: zero means loca entries of 2 bytes, and
// anything else is read here as 4 bytes.
constexpr uint32_t kHeadIndexFormat = 50;

// Null when the font does not offer the TrueType queries.
GTTFontQueries* TrueTypeOf(GFont& font) { return dynamic_cast<GTTFontQueries*>(&font); }

std::vector<uint8_t> OwnedTable(GTTFontQueries& font, int32_t slot) { return psglyphs::WholeTable(font, slot); }

}  // namespace

std::string PSHexLines(const uint8_t* bytes, uint32_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Room for two digits a byte, a line end for each full 39 bytes and one more for a short last
  // line. 39 bytes give one line, 40 give two, and no bytes give an empty string.
  out.reserve(length * 2 + length / 39 * 2 + 2);
  uint32_t column = 0;
  for (uint32_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
    column += 2;
    if (column == kHexLine) {
      out += "\r\n";
      column = 0;
    }
  }
  if (column != 0) out += "\r\n";
  return out;
}

// The byte count goes back so that callers can charge it to a record.
uint32_t GPSFontDownload::Write(const std::string& text) {
  ps_.Writer().AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
  return static_cast<uint32_t>(text.size());
}

// The record downloaded into stays on the printer: its run shows it next.
void GPSFontDownload::MakeRoom(uint32_t bytes, const GPSFontRef& record) {
  // Eviction stops as soon as enough is free or EvictOne returns 0. The caller's download goes
  // ahead in both cases, so this is a request for room and not a promise of it.
  GPSFontList* list = ps_.ResidentFonts();
  while (ps_.Memory().GetFree() < bytes && list->EvictOne(record.Font()) != 0) {
  }
}

// ---- Type 3 -------------------------------------------------------------------------------

void GPSFontDownload::SendType3Procedures(GPSFontRef& record) {
  if (ps_.IsType3Sent()) return;
  std::string_view text = PSType3ProcedureText();
  // The procedures go into the generator's dictionary, which must exist.
  ps_.Writer().WriteProcSet(kPSStandardProcSet);
  uint32_t n = Write(std::string(PSProcSetTable[kPSStandardProcSet].name) + " begin\r\n");
  ps_.Writer().AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
  n += static_cast<uint32_t>(text.size()) + Write("end\r\n");
  ps_.SetType3Sent(true);
  // Twice the size of the text is charged to the record that first needed the procedures.
  record.AddSize(2 * n);
}

void GPSFontDownload::DefineSubFont(GFont& font, GPSFontRef& record, int32_t subFont) {
  const int32_t n = record.Record()->Number();
  PSFontDefinitions& definitions = ps_.FontState().definitions;
  if (definitions.IsDefined(n, subFont)) return;
  // Marked before anything is written, so the text below goes out once per number and sub-font
  // until the mark is cleared.
  definitions.Mark(n, subFont);
  SendType3Procedures(record);
  const int32_t h = font.Height();
  // Number 12, sub-font 3 and height 50 give 12 3 50 50 DefineNewFont /F012003 /DDL012003 t3mF.
  // The height goes in twice.
  const uint32_t written = Write(Format("%d %d %d %d DefineNewFont /F%03d%03d /DDL%03d%03d t3mF \r\n\r\n", n,
                                        subFont, h, h, n, subFont, n, subFont));
  record.AddSize(2 * written);
  // Each definition takes the next stamp from a counter that the generator keeps for all records.
  record.SetUseStamp(static_cast<uint32_t>(ps_.GetUseStampCounter()));
  ps_.SetUseStampCounter(ps_.GetUseStampCounter() + 1);
}

namespace {

// The widest and tallest glyph box a font of height h (pixels) may have:
// glyphs of sound fonts, stretched ones too, stay within a few ems.
uint32_t MaxGlyphSide(int32_t h) { return 8 * static_cast<uint32_t>(std::clamp(std::abs(h), 1, 0x7FFF)) + 64; }

}  // namespace

// The font is asked by ownCode, while the printer knows the glyph by code, whose low byte goes
// into the glyph line. The result adds the bitmap bytes fetched and the text sent, which
// DownloadBitmapFace counts against its budget.
uint64_t GPSFontDownload::WriteBitmapGlyph(GFont& font, GPSFontRef& record, uint16_t ownCode, uint16_t code,
                                           int32_t n, int32_t s, const char* procedure) {
  int16_t box[4] = {0, 0, 0, 0};
  std::unique_ptr<GDataBlock> block;
  const uint32_t b = font.GlyphBitmap(ownCode, 1, box, block);
  // A height of 50 allows boxes of up to 8 * 50 + 64 = 464 pixels a side; a larger one is treated
  // as having no bitmap.
  const uint32_t side = MaxGlyphSide(font.Height());
  GShortArray widths(1);
  // When the font gives no width, the advance falls back to the box's offset plus its width.
  const int16_t advance = font.RangeWidths(ownCode, ownCode, widths) != 0 ? widths.At(0) : box[0] + box[2];
  // Rows come padded to 32 bits; the glyph takes whole bytes per row, as
  // many rows as the box holds and the bitmap has.
  const uint32_t width = box[2] > 0 ? static_cast<uint32_t>(box[2]) : 0;
  const uint32_t height = box[3] > 0 ? static_cast<uint32_t>(box[3]) : 0;
  const uint64_t sourceStride = (uint64_t{width} + 31) / 32 * 4;
  // The smaller of the reported size and the block's length must cover all rows, so the loop below
  // stays within the data. The product is taken in 64 bits to keep it from wrapping.
  const bool usable = b != 0 && block != nullptr && block->Data() != nullptr && width != 0 && height != 0 &&
                      width <= side && height <= side &&
                      uint64_t{std::min(b, block->Length())} >= sourceStride * height;
  // A glyph without a bitmap (a blank), or with one no sound glyph has,
  // keeps its advance.
  if (!usable) {
    // The bitmap's width and height are sent as 0, and no hex data follow.
    const uint32_t sent = Write(Format("[%d %d %d 0 %d %d 0 0 %d] %s\r\n\r\n", n, code & 0xFF, advance, box[0],
                                       -box[1], s, procedure));
    record.AddSize(sent);
    return uint64_t{b} + sent;
  }
  std::string text = Format("[%d %d %d 0 %d %d %d %d %d] %s\r\n", n, code & 0xFF, advance, box[0], -box[1], box[2],
                            box[3], s, procedure);
  // A glyph 33 pixels wide has source rows of 8 bytes, of which 5 are sent; sourceStride steps
  // over the padding.
  const uint32_t stride = (width + 7) / 8;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* bits = block->Data() + row * sourceStride;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < stride; ++i) {
      // A wide row is broken into lines, which readhexstring skips.
      if (i != 0 && i % (kHexLine / 2) == 0) text += "\r\n";
      text += kDigits[bits[i] >> 4];
      text += kDigits[bits[i] & 0x0F];
    }
    text += "\r\n";
  }
  text += "\r\n";
  const uint32_t sent = Write(text);
  record.AddSize(sent);
  return uint64_t{b} + sent;
}

// The two strings run in parallel: own holds the codes the font understands, codes the compact
// ones the printer gets. Only the shorter length is walked.
void GPSFontDownload::DownloadType3Glyphs(GFont& font, GPSFontRef& record, const GTextString& own,
                                          const GTextString& codes) {
  const uint32_t count = std::min<uint32_t>(own.Length(), codes.Length());
  if (record.HoldsAll(codes, count)) return;
  uint32_t missing = 0;
  for (uint32_t i = 0; i < count; ++i) missing += record.HasCharacter(codes.CharAt(i)) == 0 ? 1 : 0;
  const uint64_t h = static_cast<uint64_t>(std::max<int16_t>(font.Height(), 0));
  // An estimate of one bit per pixel in a square of the font height: 48 pixels and 5 missing
  // glyphs ask for 48 * 6 * 5 = 1440 bytes. A negative height counts as 0, and the product is
  // capped to fit 32 bits.
  MakeRoom(static_cast<uint32_t>(std::min<uint64_t>(h * (h / 8) * missing, UINT32_MAX)), record);
  const int32_t n = record.Record()->Number();
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t c = codes.CharAt(i);
    // A code the map could not give (0 for a code of its own) is not sent.
    if (c == 0 && own.CharAt(i) != 0) continue;
    // The glyph line names the font number and sub-font, so these are defined first. If they
    // already are, the call returns at once.
    DefineSubFont(font, record, c >> 8);
    if (record.HasCharacter(c) != 0) continue;
    // Noted before sending, so a code that occurs again in the same text is passed over.
    record.AddCharacter(c);
    WriteBitmapGlyph(font, record, own.CharAt(i), c, n, c >> 8, "AddImg");
  }
}

// Fills sub-font 0 with the codes from 0 up to 255, whatever the text at hand needs. The glyphs go
// out under AddImgStd, where single glyphs use AddImg.
void GPSFontDownload::DownloadBitmapFace(GFont& font, GPSFontRef& record) {
  const int32_t n = record.Record()->Number();
  PSFontDefinitions& definitions = ps_.FontState().definitions;
  SendType3Procedures(record);
  if (!definitions.IsDefined(n, 0)) {
    definitions.Mark(n, 0);
    const int32_t h = font.Height();
    record.AddSize(
        Write(Format("%d 0 %d %d DefineNewFont /F%03d000 /DDL%03d000 t3mF \r\n\r\n", n, h, h, n, n)));
    record.SetUseStamp(static_cast<uint32_t>(ps_.GetUseStampCounter()));
    ps_.SetUseStampCounter(ps_.GetUseStampCounter() + 1);
  }
  uint64_t spent = 0;
  // The budget is tested before each glyph, so the one that passes it is still sent whole and the
  // loop ends after it.
  for (uint16_t code = 0; code <= 255 && spent < kFaceBudget; ++code) {
    // A Unicode face is asked for the code page 1252 character.
    const uint16_t own = font.Charset() == kEncodingUnicode ? (code == 160 ? 0 : psglyphs::Cp1252(code)) : code;
    record.AddCharacter(code);
    spent += WriteBitmapGlyph(font, record, own, code, n, 0, "AddImgStd");
  }
}

// ---- Type 42 ------------------------------------------------------------------------------

std::shared_ptr<PSTrueTypeLayout> GPSFontDownload::BuildLayout(GTTFontQueries& font) {
  // Builds what stays the same for the face: the file head with its directory and tables, and the
  // split of glyf into strings. A null result means that the face cannot go out as Type 42,
  // because loca bounds no glyph or because a glyph or a table is too long for one string.
  auto layout = std::make_shared<PSTrueTypeLayout>();
  const std::vector<uint8_t> head = OwnedTable(font, kSlotHead);
  const std::vector<uint8_t> loca = OwnedTable(font, kSlotLoca);
  layout->glyf = OwnedTable(font, kSlotGlyf);
  layout->glyfLength = static_cast<uint32_t>(layout->glyf.size());
  uint16_t glyphs = 0;
  if (font.GlyphCount(glyphs) == 0) glyphs = 0xFFFF;
  layout->loca = psglyphs::LocaOffsets(head, loca, glyphs, layout->glyfLength);
  if (layout->loca.size() < 2) return nullptr;
  // The loca table is sent cut to the offsets kept.
  const uint32_t entry = U16(head.data() + kHeadIndexFormat) != 0 ? 4 : 2;
  // Glyph strings: closed before a glyph that would end more than 65,535
  // bytes after the string's start.
  const uint32_t end = layout->loca.back();
  uint32_t start = 0;
  for (size_t g = 0; g + 1 < layout->loca.size(); ++g) {
    // Offsets 0, 40000, 70000 and 90000 give the strings 0 to 40000 and 40000 to 90000, as 70000
    // is too far from 0. The second test keeps an oversized glyph at the start of a string from
    // closing an empty one.
    if (layout->loca[g + 1] - start > kMaxString && layout->loca[g] > start) {
      layout->chunks.push_back({start, layout->loca[g]});
      start = layout->loca[g];
    }
  }
  layout->chunks.push_back({start, end});
  for (const PSTrueTypeLayout::Chunk& chunk : layout->chunks) {
    if (chunk.end - chunk.start > kMaxString) return nullptr;  // one glyph larger than a string
  }
  // The file head: offset table, directory, then each table 4-byte aligned.
  struct Present {
    const TableEntry* table;
    std::vector<uint8_t> bytes;
  };
  std::vector<Present> tables;
  for (const TableEntry& table : kHeadTables) {
    std::vector<uint8_t> bytes = table.slot == kSlotLoca ? loca : OwnedTable(font, table.slot);
    if (bytes.empty()) continue;
    // With 101 offsets kept, short entries give at most 202 bytes and long ones 404. The cut comes
    // before the checksum and the directory length are taken.
    if (table.slot == kSlotLoca) bytes.resize(std::min<size_t>(bytes.size(), layout->loca.size() * entry));
    tables.push_back({&table, std::move(bytes)});
  }
  // One more for glyf, which is not among the tables collected here. With 11 tables the loop finds
  // power 8 and selector 3, so the search fields are 128, 3 and 176 - 128 = 48.
  const auto count = static_cast<uint32_t>(tables.size() + 1);
  uint32_t power = 1;
  uint32_t selector = 0;
  while (power * 2 <= count) power *= 2, ++selector;
  std::vector<uint8_t>& out = layout->head;
  AppendU32(out, 0x00010000);
  AppendU16(out, count);
  AppendU16(out, power * 16);
  AppendU16(out, selector);
  AppendU16(out, count * 16 - power * 16);
  // The directory sorted by tag, as readers search it; the tables follow
  // in the order above, glyf last.
  struct Entry {
    std::array<char, 4> tag;
    uint32_t checksum;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<Entry> entries;
  // Table data start after 12 bytes of header and 16 for each directory entry, at 188 with 11
  // tables. This walk and the later one that appends the data must use the same order and padding,
  // or the offsets point to the wrong places.
  uint32_t offset = 12 + 16 * count;
  for (const Present& t : tables) {
    const auto length = static_cast<uint32_t>(t.bytes.size());
    entries.push_back({{t.table->tag[0], t.table->tag[1], t.table->tag[2], t.table->tag[3]},
                       Checksum(t.bytes.data(), length),
                       offset,
                       length});
    // Padding moves the next table but is not part of the recorded length: 54 bytes take up 56.
    offset += (length + 3) & ~3u;
  }
  // The glyf offset is the end of the head, because the glyph strings follow the head strings in
  // the array.
  entries.push_back({{'g', 'l', 'y', 'f'}, Checksum(layout->glyf.data(), layout->glyfLength), offset,
                     layout->glyfLength});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  for (const Entry& e : entries) {
    out.insert(out.end(), e.tag.begin(), e.tag.end());
    AppendU32(out, e.checksum);
    AppendU32(out, e.offset);
    AppendU32(out, e.length);
  }
  // The head goes in strings that end at table boundaries.
  uint32_t stringStart = 0;
  for (const Present& t : tables) {
    const auto length = static_cast<uint32_t>(t.bytes.size());
    const uint32_t padded = (length + 3) & ~3u;
    if (padded > kSingleGlyfString) return nullptr;
    // A table that would take the string past the limit starts a new one. No string is closed
    // empty, since the test above has made sure that the table fits by itself. The values recorded
    // are end offsets into the head.
    if (out.size() + padded - stringStart > kSingleGlyfString) {
      layout->headStrings.push_back(static_cast<uint32_t>(out.size()));
      stringStart = static_cast<uint32_t>(out.size());
    }
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    out.resize(out.size() + (padded - length), 0);
  }
  layout->headStrings.push_back(static_cast<uint32_t>(out.size()));
  return layout;
}

std::shared_ptr<const PSTrueTypeLayout> GPSFontDownload::LayoutOf(GFont& font, GPSFontRef& record) {
  auto& layouts = ps_.FontState().layouts;
  auto found = layouts.find(record.Font());
  if (found != layouts.end()) return found->second;
  GTTFontQueries* queries = TrueTypeOf(font);
  std::shared_ptr<PSTrueTypeLayout> layout = queries != nullptr ? BuildLayout(*queries) : nullptr;
  // A failed build is kept too, as null, so the tables are not read again for the same record.
  layouts[record.Font()] = layout;
  return layout;
}

void GPSFontDownload::SendType42Procedures(bool whole) {
  // A whole face in a non-zero application mode gets no procedures from here. The sent flag then
  // stays clear, so a later subset still sends them.
  if (ps_.IsType42Sent() || (whole && ps_.GetApplicationMode() != 0)) return;
  std::string_view text = PSType42ProcedureText();
  ps_.Writer().WriteProcSet(kPSStandardProcSet);
  Write(std::string(PSProcSetTable[kPSStandardProcSet].name) + " begin\r\n");
  ps_.Writer().AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
  Write("end\r\n");
  ps_.SetType42Sent(true);
}

// The first hex string is opened together with the array and left open through the loop; the
// branch after it writes the closing bracket. With whole set, the glyf data follow as hex;
// otherwise only empty strings of the right lengths are made.
void GPSFontDownload::WriteSfnts(const PSTrueTypeLayout& layout, int32_t n, bool whole) {
  Write(Format("/fontstring%03d000 [<", n) + "\r\n");
  uint32_t from = 0;
  for (size_t i = 0; i < layout.headStrings.size(); ++i) {
    if (i > 0) Write(">\r\n<\r\n");
    Write(PSHexLines(layout.head.data() + from, layout.headStrings[i] - from));
    from = layout.headStrings[i];
  }
  const uint8_t* glyf = layout.glyf.data();
  if (whole) {
    if (layout.glyfLength <= kSingleGlyfString) {
      Write(">\r\n<\r\n" + PSHexLines(glyf, layout.glyfLength) + "> ] def\r\n\r\n");
    } else {
      Write(">\r\n");
      // Chunks end at glyph boundaries, so no outline is cut in two.
      for (const PSTrueTypeLayout::Chunk& chunk : layout.chunks) {
        Write("<\r\n" + PSHexLines(glyf + chunk.start, chunk.end - chunk.start) + ">\r\n");
      }
      Write(" ] def\r\n\r\n");
    }
  } else if (layout.glyfLength <= kSingleGlyfString) {
    Write(Format("> %ld string] def", static_cast<long>(layout.glyfLength)) + "\r\n\r\n");
  } else {
    std::string text = "> ";
    for (size_t i = 0; i < layout.chunks.size(); ++i) {
      const PSTrueTypeLayout::Chunk& chunk = layout.chunks[i];
      if (i != 0 && i % 8 == 0) text += "\r\n";
      text += Format("%ld string ", static_cast<long>(chunk.end - chunk.start));
    }
    Write(text + "] def\r\n\r\n");
  }
}

// LayoutOf keeps what it builds, so a later download of the same record finds the layout ready. Of
// the glyph tables, only that of sub-font 0 is looked at.
bool GPSFontDownload::CanDownloadType42(GFont& font, GPSFontRef& record) {
  return TrueTypeOf(font) != nullptr && LayoutOf(font, record) != nullptr &&
         GPostScript::BuildGlyphTable(font, 0, false, record.ValueC()).usable;
}

// Defines one sub-font, either over the whole face or over a small font made of the glyphs its 256
// codes name. Both ways set pairs and strings, and the common end writes the font dictionary from
// them.
void GPSFontDownload::DownloadType42(GFont& font, GPSFontRef& record, int32_t subFont, bool whole) {
  SendType42Procedures(whole);
  const int32_t n = record.Record()->Number();
  const int32_t s = subFont;
  GPSFontState& state = ps_.FontState();
  // A whole face goes on even when the sub-font is defined, since it replaces subset definitions.
  if (state.definitions.IsDefined(n, s) && !whole) return;
  const std::shared_ptr<const PSTrueTypeLayout> layout = LayoutOf(font, record);
  GTTFontQueries* queries = TrueTypeOf(font);
  // Nothing could define the sub-font: it stays undefined (the text path
  // sends such a font another way).
  if (layout == nullptr || queries == nullptr) return;
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  std::string strings;
  if (whole) {
    // A whole face: the font's own tables and every glyph, once per face.
    auto found = state.faces.find(n);
    if (found != state.faces.end() && found->second.whole) return;
    MakeRoom(static_cast<uint32_t>(layout->head.size()) + layout->glyfLength, record);
    // Sub-fonts defined over a subset are defined again over the face.
    state.definitions.Clear(n);
    // The range runs from (n, 0) up to but not including (n + 1, 0), which takes in every sub-font
    // of this number. Their slots are of no use once the face itself holds the glyphs.
    state.subFonts.erase(state.subFonts.lower_bound({n, 0}), state.subFonts.lower_bound({n + 1, 0}));
    state.faces[n].whole = true;
    WriteSfnts(*layout, n, true);
    record.AddSize(static_cast<uint32_t>(layout->head.size()) + layout->glyfLength);
    const PSGlyphTable table = GPostScript::BuildGlyphTable(font, 0, true, kEncodingUnicode);
    for (uint32_t low = 32; low <= 255; ++low) {
      const uint16_t glyph = table.entries[low].glyph;
      // A glyph ends at the offset after its own, so glyph + 1 must also be an index into loca.
      // Codes that fail this, or have glyph 0, get no entry.
      if (glyph != 0 && glyph + 1u < layout->loca.size()) pairs.emplace_back(static_cast<uint16_t>(low), glyph);
    }
    // WriteSfnts names the strings of a face with sub-font 000, so this name does not depend on s.
    strings = Format("fontstring%03d000", n);
  } else {
    // The sub-font's own small TrueType font: only the glyphs its codes
    // name, renumbered, with their data reserved and filled in as text
    // needs them.
    std::shared_ptr<PSSubFontLayout> sub =
        BuildSubFont(*queries, *layout, GPostScript::BuildGlyphTable(font, s, false, record.ValueC()));
    if (sub == nullptr) return;
    // loca.back() is the total length of the glyph data, for which the strings below are reserved
    // in one go.
    MakeRoom(static_cast<uint32_t>(sub->head.size()) + sub->loca.back(), record);
    // Kept for DownloadType42Glyphs, which fills the reserved strings slot by slot.
    state.subFonts[{n, s}] = sub;
    std::string text = Format("/fontstring%03d%03d [<", n, s) + "\r\n" + PSHexLines(sub->head.data(),
                                                                                    static_cast<uint32_t>(sub->head.size()));
    if (sub->chunks.size() <= 1) {
      text += Format("> %ld string] def", static_cast<long>(sub->loca.back()));
    } else {
      text += "> ";
      for (size_t i = 0; i < sub->chunks.size(); ++i) {
        if (i != 0 && i % 8 == 0) text += "\r\n";
        text += Format("%ld string ", static_cast<long>(sub->chunks[i].end - sub->chunks[i].start));
      }
      text += "] def";
    }
    // The glyph bytes are charged here, when their strings are reserved; SendSlot adds nothing to
    // the record's size.
    record.AddSize(Write(text + "\r\n\r\n") + sub->loca.back());
    pairs = sub->pairs;
    strings = Format("fontstring%03d%03d", n, s);
  }
  // Marked only past the returns above, so a sub-font that could not be built stays undefined.
  state.definitions.Mark(n, s);
  std::string text = Format("%d %d initFont\r\n", n, s);
  text += "25 dict begin\r\n/FontName t42newfontname def\r\n";
  text += Format("t42CSB %d t42BBC\r\n", static_cast<int>(pairs.size()));
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Names carry the low byte in decimal, followed by the glyph index: code 65 in slot 3 is /G65
    // 3. For a whole face the index is the face's own glyph number.
    text += Format("/G%d %d ", pairs[i].first, pairs[i].second);
    if (i % 10 == 9 || i + 1 == pairs.size()) text += "\r\n";
  }
  text += "t42EBC\r\nType42Encoding\r\n";
  text += "Type42DictBegin " + strings + " def\r\n";
  text += "currentdict dup\r\n/FontName get exch definefont pop end\r\n";
  text += Format("/F%03d%03d t42newfontname t42mF\r\n", n, s);
  record.AddSize(Write(text));
  record.SetUseStamp(static_cast<uint32_t>(ps_.GetUseStampCounter()));
  ps_.SetUseStampCounter(ps_.GetUseStampCounter() + 1);
}

namespace {

constexpr uint16_t kComponentWords = 0x0001, kComponentScale = 0x0008, kMoreComponents = 0x0020,
                   kComponentXYScale = 0x0040, kComponentTwoByTwo = 0x0080, kComponentInstructions = 0x0100;

// Calls visit(offset of the component's glyph index) for each component of
// a composite glyph, within its bytes; false when the records run out.
template <typename Visit>
bool ForEachComponent(const uint8_t* data, uint32_t length, Visit visit) {
  // Component records start after the 10-byte glyph header.
  uint32_t at = 10;
  for (;;) {
    if (at + 4 > length) return false;
    const uint16_t flags = U16(data + at);
    visit(at);
    // Flags and glyph index take four bytes, then come two arguments as words or bytes, then the
    // scale: word arguments with a single scale make 4 + 4 + 2 = 10 bytes. The visit runs before
    // the rest of the record is checked, so a false result can come after some visits.
    at += 4 + ((flags & kComponentWords) != 0 ? 4 : 2);
    if ((flags & kComponentScale) != 0) at += 2;
    else if ((flags & kComponentXYScale) != 0) at += 4;
    else if ((flags & kComponentTwoByTwo) != 0) at += 8;
    if (at > length) return false;
    if ((flags & kMoreComponents) == 0) return true;
  }
}

}  // namespace

// Builds a TrueType font of the glyphs in one sub-font, renumbered to slots without gaps. The
// stages depend on each other: slots come first, because components are renumbered through them,
// then the stripped data and offsets, the split into strings, and last the tables and directory.
// The result is null when the glyph table is unusable, head or maxp is too short, or a glyph or
// the head does not fit one string.
std::shared_ptr<PSSubFontLayout> GPSFontDownload::BuildSubFont(GTTFontQueries& font, const PSTrueTypeLayout& face,
                                                               const PSGlyphTable& table) {
  if (!table.usable) return nullptr;
  auto sub = std::make_shared<PSSubFontLayout>();
  sub->table = table;
  auto glyphBytes = [&face](uint16_t g, uint32_t& length) -> const uint8_t* {
    // The last offset only ends the glyph before it. A glyph out of range or without data gives
    // null and length 0.
    length = g + 1u < face.loca.size() ? face.loca[g + 1u] - face.loca[g] : 0;
    return length != 0 ? face.glyf.data() + face.loca[g] : nullptr;
  };
  // Slots in order of need: .notdef, then each code's glyph and the
  // components of composites (each once: the slot map is the visited set).
  std::function<uint16_t(uint16_t, int)> slotOf = [&](uint16_t g, int depth) -> uint16_t {
    auto found = sub->slots.find(g);
    if (found != sub->slots.end()) return found->second;
    const auto slot = static_cast<uint16_t>(sub->glyphs.size());
    // The slot is entered before the components are visited, so a glyph that leads back to itself
    // is found in the map and not followed again. A composite that takes slot 1 and has two new
    // parts puts them in slots 2 and 3.
    sub->slots[g] = slot;
    sub->glyphs.push_back(g);
    uint32_t length = 0;
    const uint8_t* data = glyphBytes(g, length);
    if (data != nullptr && length >= 10 && static_cast<int16_t>(U16(data)) < 0 && depth < kMaxComponentDepth) {
      ForEachComponent(data, length, [&](uint32_t at) {
        const uint16_t component = U16(data + at + 2);
        if (component + 1u < face.loca.size()) slotOf(component, depth + 1);
      });
    }
    return slot;
  };
  // Glyph 0 must be first, as TrueType expects .notdef at index 0.
  slotOf(0, 0);
  for (uint32_t low = 0; low <= 255; ++low) {
    const uint16_t glyph = table.entries[low].glyph;
    if (glyph == 0 || glyph + 1u >= face.loca.size()) continue;
    // Codes that share a glyph share its slot.
    sub->pairs.emplace_back(static_cast<uint16_t>(low), slotOf(glyph, 0));
  }
  const auto count = static_cast<uint32_t>(sub->glyphs.size());
  // Each glyph's data without its hinting instructions (the printer draws
  // at its own resolution, and the font carries no hinting tables), its
  // components renumbered; glyph data that cannot be read go as they are.
  sub->loca.push_back(0);
  for (uint16_t g : sub->glyphs) {
    uint32_t length = 0;
    const uint8_t* data = glyphBytes(g, length);
    std::vector<uint8_t> out;
    // A glyph with no data or fewer than ten bytes leaves its slot empty, with two equal offsets
    // in loca.
    if (data != nullptr && length >= 10) {
      const auto contours = static_cast<int16_t>(U16(data));
      if (contours >= 0) {
        // The instruction length follows the contour end points. With 2 contours it is at byte 14;
        // a length of 30 then keeps bytes 0 to 13, writes a zero length and goes on from byte 46.
        const uint32_t at = 10 + 2u * static_cast<uint32_t>(contours);
        const uint32_t instructions = at + 2 <= length ? U16(data + at) : 0;
        if (at + 2 + instructions <= length) {
          out.assign(data, data + at);
          out.insert(out.end(), {0, 0});
          out.insert(out.end(), data + at + 2 + instructions, data + length);
        } else {
          out.assign(data, data + length);
        }
      } else {
        out.assign(data, data + length);
        uint32_t end = 0;
        const bool whole = ForEachComponent(data, length, [&](uint32_t at) {
          const auto slot = sub->slots.find(U16(data + at + 2));
          // A component that got no slot is pointed at slot 0.
          const uint16_t renumbered = slot != sub->slots.end() ? slot->second : 0;
          out[at + 2] = static_cast<uint8_t>(renumbered >> 8);
          out[at + 3] = static_cast<uint8_t>(renumbered);
          // The instruction flag lies in the high byte of the big-endian flags. Only the copy
          // changes; the walk goes on reading the face's own data.
          out[at] = static_cast<uint8_t>(out[at] & ~(kComponentInstructions >> 8));
          const uint16_t flags = U16(data + at);
          end = at + 4 + ((flags & kComponentWords) != 0 ? 4 : 2) +
                ((flags & kComponentScale) != 0 ? 2 : (flags & kComponentXYScale) != 0 ? 4
                                                   : (flags & kComponentTwoByTwo) != 0 ? 8 : 0);
        });
        // Cuts off the instructions behind the last component record. If the walk ran out of data,
        // end does not mark a real end and the length stays.
        if (whole && end <= out.size()) out.resize(end);
      }
      // An odd length gets one zero byte, which keeps every offset in loca even.
      if (out.size() % 2 != 0) out.push_back(0);
    }
    sub->loca.push_back(sub->loca.back() + static_cast<uint32_t>(out.size()));
    sub->data.push_back(std::move(out));
  }
  sub->sent.assign(count, false);
  // Glyph strings closed at glyph boundaries, none over 65,535 bytes.
  uint32_t start = 0;
  // The same rule as in BuildLayout, over slots instead of face glyphs. A single glyph above the
  // limit ends the build.
  for (uint32_t k = 0; k < count; ++k) {
    if (sub->loca[k + 1] - start > kMaxString && sub->loca[k] > start) {
      sub->chunks.push_back({start, sub->loca[k]});
      start = sub->loca[k];
    }
    if (sub->loca[k + 1] - sub->loca[k] > kMaxString) return nullptr;
  }
  sub->chunks.push_back({start, sub->loca.back()});
  // The tables: head, hhea, maxp and hmtx of the face, set for the slots,
  // and the slots' loca; the directory sorted by tag, glyf last.
  std::vector<uint8_t> head = OwnedTable(font, kSlotHead);
  std::vector<uint8_t> hhea = OwnedTable(font, kSlotHhea);
  std::vector<uint8_t> maxp = OwnedTable(font, kSlotMaxp);
  // The bytes patched below lie at fixed positions, which these lengths must cover.
  if (head.size() < 54 || maxp.size() < 6) return nullptr;
  std::fill(head.begin() + 8, head.begin() + 12, 0);  // checkSumAdjustment
  head[50] = 0, head[51] = 1;                         // long offsets
  // Bytes 4 and 5 of maxp are the glyph count, high byte first: 300 slots give 1 and 44.
  maxp[4] = static_cast<uint8_t>(count >> 8), maxp[5] = static_cast<uint8_t>(count);
  std::vector<uint8_t> hmtx;
  if (hhea.size() >= 36) {
    // The count of full metrics equals the slot count, so hmtx holds four bytes for each slot and
    // no shorter tail. A glyph without metrics gets zeros.
    hhea[34] = static_cast<uint8_t>(count >> 8), hhea[35] = static_cast<uint8_t>(count);
    for (uint16_t g : sub->glyphs) {
      uint16_t advance = 0;
      int16_t bearing = 0;
      if (font.HorizontalMetrics(g, advance, bearing) == 0) advance = 0, bearing = 0;
      AppendU16(hmtx, advance);
      AppendU16(hmtx, static_cast<uint16_t>(bearing));
    }
  } else {
    // hmtx is still empty here, so both tables drop out below.
    hhea.clear();
  }
  std::vector<uint8_t> loca;
  for (uint32_t offset : sub->loca) AppendU32(loca, offset);
  struct Table {
    const char* tag;
    const std::vector<uint8_t>* bytes;
  };
  std::vector<Table> tables = {{"head", &head}, {"hhea", &hhea}, {"maxp", &maxp}, {"hmtx", &hmtx}, {"loca", &loca}};
  // Empty tables go before the entries are counted, as the count sets the directory size and the
  // first offset.
  tables.erase(std::remove_if(tables.begin(), tables.end(), [](const Table& t) { return t.bytes->empty(); }),
               tables.end());
  const auto entries = static_cast<uint32_t>(tables.size() + 1);
  uint32_t power = 1;
  uint32_t selector = 0;
  while (power * 2 <= entries) power *= 2, ++selector;
  std::vector<uint8_t>& out = sub->head;
  AppendU32(out, 0x00010000);
  AppendU16(out, entries);
  AppendU16(out, power * 16);
  AppendU16(out, selector);
  AppendU16(out, entries * 16 - power * 16);
  struct Entry {
    std::array<char, 4> tag;
    uint32_t checksum;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<Entry> directory;
  // Six entries make 12 + 96 = 108 bytes before the first table.
  uint32_t offset = 12 + 16 * entries;
  for (const Table& t : tables) {
    const auto length = static_cast<uint32_t>(t.bytes->size());
    directory.push_back({{t.tag[0], t.tag[1], t.tag[2], t.tag[3]}, Checksum(t.bytes->data(), length), offset, length});
    offset += (length + 3) & ~3u;
  }
  uint32_t glyfSum = 0;
  for (const std::vector<uint8_t>& d : sub->data) glyfSum += Checksum(d.data(), static_cast<uint32_t>(d.size()));
  directory.push_back({{'g', 'l', 'y', 'f'}, glyfSum, offset, sub->loca.back()});
  std::sort(directory.begin(), directory.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  for (const Entry& e : directory) {
    out.insert(out.end(), e.tag.begin(), e.tag.end());
    AppendU32(out, e.checksum);
    AppendU32(out, e.offset);
    AppendU32(out, e.length);
  }
  for (const Table& t : tables) {
    out.insert(out.end(), t.bytes->begin(), t.bytes->end());
    // Header and directory together are a multiple of four long, so rounding the whole buffer pads
    // each table just as the offsets assume.
    out.resize((out.size() + 3) & ~size_t{3}, 0);
  }
  // This head goes out as one string, without the split at table boundaries that BuildLayout
  // makes.
  if (out.size() > kSingleGlyfString) return nullptr;
  return sub;
}

void GPSFontDownload::SendSlot(PSSubFontLayout& sub, int32_t n, int32_t s, uint16_t slot) {
  if (slot >= sub.sent.size() || sub.sent[slot]) return;
  // Set before the components are followed, so a glyph is sent once and a loop of components comes
  // to an end.
  sub.sent[slot] = true;
  const std::vector<uint8_t>& data = sub.data[slot];
  if (data.empty()) return;
  const uint32_t start = sub.loca[slot];
  // Finds the string that holds the slot. With strings 0 to 60000 and 60000 to 90000, a slot at
  // 60500 is in the second: array index 2, since index 0 is the head, at offset 500.
  size_t k = 0;
  while (k + 1 < sub.chunks.size() && sub.chunks[k].end <= start) ++k;
  std::string text = Format("\r\n fontstring%03d%03d %d get<\r\n", n, s, static_cast<int>(1 + k));
  text += PSHexLines(data.data(), static_cast<uint32_t>(data.size()));
  // putinterval takes string, offset and data in that order; exch moves the offset below the data.
  text += Format("> %ld exch putinterval \r\n", static_cast<long>(start - sub.chunks[k].start));
  Write(text);
  // A composite's components, already renumbered in its data.
  if (data.size() < 10 || static_cast<int16_t>(U16(data.data())) >= 0) return;
  ForEachComponent(data.data(), static_cast<uint32_t>(data.size()),
                   [&](uint32_t at) { SendSlot(sub, n, s, U16(data.data() + at + 2)); });
}

// Works code by code: the sub-font is defined if need be, the code is noted in the record, and
// then the slot of its glyph is filled along with those of its components.
void GPSFontDownload::DownloadType42Glyphs(GFont& font, GPSFontRef& record, const GTextString& text) {
  if (record.HoldsAll(text)) return;
  const int32_t n = record.Record()->Number();
  for (uint32_t i = 0; i < text.Length(); ++i) {
    const uint16_t c = text.CharAt(i);
    if (record.HasCharacter(c) != 0) continue;
    const int32_t s = c >> 8;
    DownloadType42(font, record, s, false);
    record.AddCharacter(c);
    auto& subFonts = ps_.FontState().subFonts;
    auto sub = subFonts.find({n, s});
    // Without an entry there are no reserved strings to fill. Codes below 32 in sub-font 0 are
    // noted in the record but send no outline.
    if (sub == subFonts.end() || (s == 0 && c < 32)) continue;
    // A whole face holds every glyph already.
    const uint16_t glyph = sub->second->table.entries[c & 0xFF].glyph;
    auto slot = sub->second->slots.find(glyph);
    if (glyph != 0 && slot != sub->second->slots.end()) SendSlot(*sub->second, n, s, slot->second);
  }
}

// ---- Type 1 -------------------------------------------------------------------------------

namespace {

// Measured in plain bytes, before encryption and hex, and tested after a glyph is added, so a
// section can pass it by up to one glyph.
constexpr uint32_t kSectionLimit = 31500;

// Encrypted as an eexec part and written as the Type 1 format has it: hex
// lines of 64 characters, then 512 zeros and cleartomark.
std::string EexecPart(const std::vector<uint8_t>& plain) {
  std::string text = pstype1::HexLines64(pstype1::Encrypt(plain, pstype1::kEexecKey));
  for (int i = 0; i < 8; ++i) text += std::string(64, '0') + "\r\n";
  return text + "cleartomark\r\n";
}

void Put(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A Type 1 reader throws away the first bytes it decrypts, so each encrypted part begins with
// these.
std::vector<uint8_t> Lead() { return {std::begin(pstype1::kLead), std::end(pstype1::kLead)}; }

}  // namespace

// Unlike the Type 3 procedures, these are not charged to a record.
void GPSFontDownload::SendType1Procedures() {
  if (ps_.IsType1Sent()) return;
  std::string_view text = PSType1ProcedureText();
  ps_.Writer().WriteProcSet(kPSStandardProcSet);
  Write(std::string(PSProcSetTable[kPSStandardProcSet].name) + " begin\r\n");
  ps_.Writer().AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
  Write("end\r\n");
  ps_.SetType1Sent(true);
}

bool GPSFontDownload::CanDownloadType1(GFont& font) {
  GTTFontQueries* queries = TrueTypeOf(font);
  if (queries == nullptr) return false;
  const std::vector<uint8_t> head = OwnedTable(*queries, kSlotHead);
  // Bytes 18 and 19 of head are the units per em. A value below 16, the smallest TrueType allows,
  // rules the font out.
  return head.size() >= 20 && U16(head.data() + 18) >= 16;
}

void GPSFontDownload::DefineType1SubFont(GFont& font, GPSFontRef& record, int32_t subFont) {
  SendType1Procedures();
  const int32_t n = record.Record()->Number();
  PSFontDefinitions& definitions = ps_.FontState().definitions;
  if (definitions.IsDefined(n, subFont)) return;
  // The units per em from the font's head table.
  int32_t em = 2048;
  if (GTTFontQueries* queries = TrueTypeOf(font)) {
    const std::vector<uint8_t> head = OwnedTable(*queries, kSlotHead);
    // The same test as in CanDownloadType1; when it fails, the em stays at 2048.
    if (head.size() >= 20 && U16(head.data() + 18) >= 16) em = U16(head.data() + 18);
  }
  std::vector<uint8_t> plain = Lead();
  // The 8 before the last RD is the length of the encrypted .notdef: the lead and the four bytes
  // added below. RD reads exactly as many bytes as it is told, so the number and the data must
  // change together.
  Put(plain,
      "dup/Private 8 dict dup begin/RD{string currentfile exch readstring pop}def/ND{\r\n"
      "def}def/NP{put}def/BlueValues[-250 0 2200 2200]def/MinFeature{16 16}def\r\n"
      "/password 5839 def/Subrs 43 array def 2 index/CharStrings 256 dict dup begin\r\n"
      "/.notdef 8 RD ");
  // .notdef: 0 0 hsbw endchar.
  std::vector<uint8_t> notdef = Lead();
  // A charstring byte from 32 to 246 stands for its value less 139, so 139 is 0.
  notdef.insert(notdef.end(), {139, 139, 13, 14});
  // Encrypted here as a charstring, and once more by EexecPart as a piece of the whole text.
  const std::vector<uint8_t> encrypted = pstype1::Encrypt(notdef, pstype1::kCharStringKey);
  plain.insert(plain.end(), encrypted.begin(), encrypted.end());
  Put(plain, " ND end end put put dup/FontName get exch definefont pop mark currentfile\r\nclosefile ");
  const std::string part = EexecPart(plain);
  MakeRoom(static_cast<uint32_t>(part.size()), record);
  definitions.Mark(n, subFont);
  // The order is em, sub-font, number, whereas DefineNewFont and initFont take the number first.
  uint32_t written = Write("\r\n\r\n" + Format("%d %d %d DefineNewType1Font\r\n", em, subFont, n));
  written += Write(part);
  written += Write(Format("/F%03d%03d /DDL%03d%03d t1mF \r\n", n, subFont, n, subFont));
  record.AddSize(written);
  record.SetUseStamp(static_cast<uint32_t>(ps_.GetUseStampCounter()));
  ps_.SetUseStampCounter(ps_.GetUseStampCounter() + 1);
}

// Goes through the text twice: first it sorts the new codes by sub-font, then it defines each
// sub-font and sends its outlines in encrypted sections. The font is asked by the code in own, and
// the printer's glyph name comes from the one in codes.
void GPSFontDownload::DownloadType1Glyphs(GFont& font, GPSFontRef& record, const GTextString& own,
                                          const GTextString& codes) {
  GTTFontQueries* queries = TrueTypeOf(font);
  const uint32_t count = std::min<uint32_t>(own.Length(), codes.Length());
  if (record.HoldsAll(codes, count)) return;
  // The new codes, grouped by sub-font in the order the sub-fonts occur.
  std::vector<std::pair<int32_t, std::vector<std::pair<uint16_t, uint16_t>>>> groups;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t c = codes.CharAt(i);
    if (record.HasCharacter(c) != 0) continue;
    // Noted even when the code is 0 or its outline turns out empty, so that it is not tried again
    // for this record.
    record.AddCharacter(c);
    // A code the map could not give (0 for a code of its own) is not sent.
    if (c == 0) continue;
    const int32_t s = c >> 8;
    // Codes from sub-fonts 1, 2, 1 make two groups, so text that goes back and forth does not open
    // a section at each change.
    auto group = std::find_if(groups.begin(), groups.end(), [s](const auto& g) { return g.first == s; });
    if (group == groups.end()) group = groups.insert(groups.end(), {s, {}});
    group->second.emplace_back(c, own.CharAt(i));
  }
  if (groups.empty()) return;
  const int32_t n = record.Record()->Number();
  for (const auto& [s, entries] : groups) {
    DefineType1SubFont(font, record, s);
    std::vector<uint8_t> section;
    // Ends the CharStrings and Private dictionaries, leaves eexec and sends the section. The
    // section is then empty, so the next glyph opens a new one.
    auto send = [&] {
      Put(section, "end end mark currentfile closefile ");
      record.AddSize(Write("currentfile eexec\r\n" + EexecPart(section)));
      section.clear();
    };
    for (const auto& [code, ownCode] : entries) {
      if (queries == nullptr) break;
      const uint16_t glyph = queries->GlyphIndex(ownCode, record.ValueC());
      const std::vector<uint8_t> charString = pstype1::MakeCharString(*queries, glyph);
      if (charString.empty()) continue;
      // Opened only when there is a glyph to put in, so a group without outlines sends no section.
      if (section.empty()) {
        section = Lead();
        Put(section, Format("/DDL%03d%03d ", n, s) + "findfont dup /Private get begin /CharStrings get begin");
      }
      // Code 0x0141 is /G41 in sub-font 1. The number is the count of bytes RD reads, so it must
      // match the data that follow exactly.
      Put(section, Format("/G%02X %d RD ", code & 0xFF, static_cast<int>(charString.size())));
      section.insert(section.end(), charString.begin(), charString.end());
      Put(section, " ND ");
      if (section.size() > kSectionLimit) send();
    }
    if (!section.empty()) send();
  }
}
