/*
 * Answers the shared TrueType reader's requests from the font file the engine has mapped, and
 * builds glyph outlines from the engine's own paths. Table and glyph requests go from the
 * context's FONTOBJ to its GFontRecordNT, which hangs on pvConsumer and renews its file pointer at
 * each use, and then through a GTTFileViewNT. Outlines take two passes over the path:
 * EstimateGlyphRendition sizes the buffer and MakeGlyphRendition fills it, so both must follow the
 * same rules for contours and line runs. Metrics are scaled by the em height that the font's
 * transform gives.
 */
#include "winnt/ttffilent.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "fonts/fontinfo.h"
#include "platform/engine/engobj.h"
#include "platform/engine/floatobj.h"

PRN_REGISTER_CLASS(GTTFontFileNT);

namespace {

constexpr uint32_t kHeadTag = MakeTag("head");
constexpr uint32_t kGlyfTag = MakeTag("glyf");
// The byte offset of indexToLocFormat in 'head', which tells short from long 'loca' entries.
constexpr uint32_t kHeadLocationFormat = 50;
// The engine's outline request and the spare bytes the size estimate adds.
constexpr uint32_t kPathMode = FO_PATHOBJ;
constexpr uint32_t kOutlineSpare = 64;
// Five 16-bit values: units per em and four bounds.
constexpr uint32_t kOutlineHeader = 10;
// Two 32-bit fields and the contour's start point of 8 bytes.
constexpr uint32_t kContourHeader = 16;
// Two 16-bit fields and three points of 8 bytes each: 4 + 24 = 28.
constexpr uint32_t kCurveRecord = 28;

FONTOBJ* FontOf(GFontContext context) { return static_cast<FONTOBJ*>(context); }

// Each call goes through GFontRecordNT::Of and so sees the current mapping. A null font or a
// failed allocation gives a default view.
GTTFileViewNT ViewOf(FONTOBJ* font) {
  GFontRecordNT* record = GFontRecordNT::Of(font);
  return record != nullptr ? record->View() : GTTFileViewNT();
}

// Fetches the glyph as a path and fills bounds; null stands both for an engine failure and for a
// glyph with nothing to draw, so callers cannot tell them apart.
PATHOBJ* GlyphPath(FONTOBJ* font, uint16_t glyph, RECTFX& bounds) {
  HGLYPH handle = glyph;
  void* data = nullptr;
  if (FONTOBJ_cGetGlyphs(font, kPathMode, 1, &handle, &data) != 1 || data == nullptr) return nullptr;
  PATHOBJ* path = static_cast<GLYPHDATA*>(data)->ppoPath;
  if (path == nullptr) return nullptr;
  PATHOBJ_vGetBounds(path, &bounds);
  // An empty path has empty bounds. (Bounds ending at 0 are not empty: a glyph
  // standing on the baseline ends there.)
  if (bounds.xRight <= bounds.xLeft && bounds.yBottom <= bounds.yTop) return nullptr;
  return path;
}

// Device 28.4 back to design units, y upwards.
struct DesignPoint {
  int32_t x = 0;
  int32_t y = 0;
};

DesignPoint ToDesign(XFORMOBJ* xform, POINTFIX point) {
  POINTL in{point.x, point.y};
  POINTL out{};
  XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &in, &out, 1);
  // Rounds 28.4 to the nearest whole number with halves going up: 24 (1.5) gives 2, 23 (1.4375)
  // gives 1 and -24 gives -1.
  auto round = [](int32_t v) { return ((v >> 3) + 1) >> 1; };
  // Device y grows downwards and design y upwards, hence the sign change.
  return {round(out.x), -round(out.y)};
}

// Writes little-endian values into the outline buffer.
class OutlineWriter {
 public:
  explicit OutlineWriter(std::vector<uint8_t>& buffer) : buffer_(buffer) {}
  size_t At() const { return at_; }
  void U16(uint16_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  // A whole number as 16.16. The cast comes before the shift so that negative values shift as
  // unsigned: -1 becomes 0xFFFF0000.
  void Fixed(int32_t v) { U32(static_cast<uint32_t>(v) << 16); }
  void Point(DesignPoint p) {
    Fixed(p.x);
    Fixed(p.y);
  }
  // Patching rewrites a field already put out and leaves the write position alone.
  void PatchU16(size_t at, uint16_t v) { Store(at, v, 2); }
  void PatchU32(size_t at, uint32_t v) { Store(at, v, 4); }
  bool Failed() const { return failed_; }

 private:
  void Put(uint32_t v, int bytes) {
    Store(at_, v, bytes);
    // The position advances even when the store did not fit, so At() is meaningful only while
    // Failed() is false.
    at_ += bytes;
  }
  void Store(size_t at, uint32_t v, int bytes) {
    if (at + bytes > buffer_.size()) {
      failed_ = true;  // the estimate and the path disagree
      return;
    }
    for (int i = 0; i < bytes; ++i) buffer_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t>& buffer_;
  size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace

// ---- the font record ---------------------------------------------------------------------

GFontRecordNT* GFontRecordNT::Of(FONTOBJ* font) {
  if (font == nullptr) return nullptr;
  if (font->pvConsumer != nullptr) {
    // The engine may map the file anew for each call: refresh the view.
    auto* record = static_cast<GFontRecordNT*>(font->pvConsumer);
    uint32_t length = 0;
    // Only the pointer and length are renewed; fontOffset and found keep what the first call
    // worked out for this font.
    record->view = static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(font, &length));
    record->viewLength = record->view != nullptr ? length : 0;
    return record;
  }
  // Owned here until the font object holds it: the face name's copy may run
  // out of memory.
  std::unique_ptr<GFontRecordNT> record(new (std::nothrow) GFontRecordNT);
  if (record == nullptr) return nullptr;
  uint32_t length = 0;
  record->view = static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(font, &length));
  record->viewLength = record->view != nullptr ? length : 0;
  const IFIMETRICS* metrics = FONTOBJ_pifi(font);
  std::u16string face = metrics != nullptr ? metrics->faceName : std::u16string();
  // A file that is not a collection also counts as found, with offset 0. Only a collection without
  // the face leaves found false, and View() then gives a default view.
  record->found = GTTFileViewNT::FindCollectionFont(GFontBytes(record->view, record->viewLength), face,
                                                    record->fontOffset) == 1;
  // From here the font object holds the record through a raw pointer, and Release is what frees
  // it.
  font->pvConsumer = record.get();
  return record.release();
}

void GFontRecordNT::Release(FONTOBJ* font) {
  if (font == nullptr) return;
  delete static_cast<GFontRecordNT*>(font->pvConsumer);
  // Cleared so that a second Release deletes nothing and a later Of makes a new record.
  font->pvConsumer = nullptr;
}

// ---- metrics -----------------------------------------------------------------------------

int32_t GTTFontFileNT::EmPixels(FONTOBJ* font) {
  const IFIMETRICS* metrics = FONTOBJ_pifi(font);
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  if (metrics == nullptr || xform == nullptr) return 0;
  FLOATOBJ_XFORM matrix;
  XFORMOBJ_iGetFloatObjXform(xform, &matrix);
  // The length of the em's vertical (0, 1) after the transform, so a turned
  // font keeps its em.
  const double m21 = FLOATOBJ_GetDouble(&matrix.eM21);
  const double m22 = FLOATOBJ_GetDouble(&matrix.eM22);
  FLOATOBJ em;
  // A font turned by 90 degrees has its scale in eM21 and none in eM22; the root of the squares
  // gives the same em either way.
  FLOATOBJ_SetDouble(&em, std::sqrt(m21 * m21 + m22 * m22));
  FLOATOBJ units;
  FLOATOBJ_SetLong(&units, metrics->fwdUnitsPerEm);
  FLOATOBJ_Mul(&em, &units);
  FLOATOBJ half;
  FLOATOBJ_SetDouble(&half, 0.5);
  // GetLong drops the fraction, so adding a half rounds: 2048 units at scale 0.05 are 102.4, then
  // 102.9, and give 102.
  FLOATOBJ_Add(&em, &half);
  return FLOATOBJ_GetLong(&em);
}

int16_t GTTFontFileNT::ScaleToPixels(int16_t value, int16_t em, uint16_t units) {
  if (units == 0) return 0;
  // For positive values this rounds up, so a thin line does not vanish: 100 units at em 50 and
  // 2048 units per em are 2.44 and give 3.
  int32_t scaled = (int32_t{value} * em + units - 1) / int32_t{units};
  return static_cast<int16_t>(scaled);
}

int32_t GTTFontFileNT::ScaledPair(FONTOBJ* font, int16_t position, int16_t size, int16_t& outPosition,
                                  int16_t& outSize) {
  const IFIMETRICS* metrics = FONTOBJ_pifi(font);
  // Cleared before the checks, so the caller finds zeros and not stale values when the answer is
  // 0.
  outPosition = 0;
  outSize = 0;
  if (font == nullptr || metrics == nullptr) return 0;
  auto em = static_cast<int16_t>(EmPixels(font));
  outPosition = ScaleToPixels(position, em, metrics->fwdUnitsPerEm);
  outSize = ScaleToPixels(size, em, metrics->fwdUnitsPerEm);
  return 1;
}

int32_t GTTFontFileNT::UnderlineMetrics(GFontContext context, int16_t& position, int16_t& thickness) {
  const IFIMETRICS* metrics = FONTOBJ_pifi(FontOf(context));
  // The null font makes ScaledPair clear both outputs and answer 0, so failure looks the same on
  // every path.
  if (metrics == nullptr) return ScaledPair(nullptr, 0, 0, position, thickness);
  return ScaledPair(FontOf(context), metrics->fwdUnderscorePosition, metrics->fwdUnderscoreSize, position,
                    thickness);
}

int32_t GTTFontFileNT::StrikeoutMetrics(GFontContext context, int16_t& position, int16_t& thickness) {
  const IFIMETRICS* metrics = FONTOBJ_pifi(FontOf(context));
  if (metrics == nullptr) return ScaledPair(nullptr, 0, 0, position, thickness);
  return ScaledPair(FontOf(context), metrics->fwdStrikeoutPosition, metrics->fwdStrikeoutSize, position,
                    thickness);
}

// ---- tables ------------------------------------------------------------------------------

uint32_t GTTFontFileNT::ReadWholeTable(GFontContext context, uint32_t tag, std::unique_ptr<GDataBlock>& block,
                                       uint32_t size) {
  // Without a context the caller gets an empty block; the failures further down leave the block
  // null instead.
  if (context == nullptr) {
    block = GDataBlock::Empty();
    return 0;
  }
  block.reset();
  GTTFileViewNT view = ViewOf(FontOf(context));
  const uint8_t* pointer = nullptr;
  // The whole table, of exactly the expected length.
  if (size == 0 || view.MapTableData(tag, 0, pointer, 0) != size || pointer == nullptr) return 0;
  // The block points into the engine's mapping, so it is of use only as long as that mapping
  // stays.
  block = GDataBlock::Borrowing(pointer, size);
  return size;
}

uint32_t GTTFontFileNT::ReadTableBytes(GFontContext context, uint32_t tag, uint32_t offset, uint8_t* destination,
                                       uint32_t length) {
  // Length 0 must be refused here: CopyTableData takes it at offset 0 as the whole table and would
  // write past a small destination. Otherwise the read is all or nothing.
  if (context == nullptr || destination == nullptr || length == 0) return 0;
  return ViewOf(FontOf(context)).CopyTableData(tag, offset, destination, length) == length ? length : 0;
}

uint32_t GTTFontFileNT::TableSize(GFontContext context, uint32_t tag) {
  if (context == nullptr) return 0;
  // A null destination with length 0 only asks for the size. A missing table's -1 becomes 0, the
  // same answer as for an empty table.
  int64_t size = ViewOf(FontOf(context)).CopyTableData(tag, 0, nullptr, 0);
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

uint32_t GTTFontFileNT::GetGlyphData(GFontContext context, int32_t cacheable, uint16_t glyph,
                                     std::unique_ptr<GDataBlock>& block) {
  block.reset();
  // The cache is asked before the context is checked, so a cached glyph is served even without a
  // font.
  if (CachedGlyphData(glyph, block)) return block->Length();
  if (context == nullptr) {
    block = GDataBlock::Empty();
    return 0;
  }
  GTTFileViewNT view = ViewOf(FontOf(context));
  // Read from 'head' once and then kept in the reader for all later glyphs.
  if (locaFormat_ == kLocationFormatUnknown) {
    uint8_t format[2];
    if (view.CopyTableData(kHeadTag, kHeadLocationFormat, format, 2) != 2) return 0;
    // The field is big-endian and holds 0 or 1, so its second byte is enough.
    locaFormat_ = format[1];
  }
  uint32_t start = 0;
  uint32_t end = 0;
  if (!view.GlyphRange(locaFormat_, glyph, start, end)) return 0;
  const uint32_t length = end - start;
  std::unique_ptr<GDataBlock> data;
  // Equal offsets mean a glyph without an outline, such as a space. That is a success answered
  // with length 0, so the caller must look at the block to tell it from a failure.
  if (length == 0) {
    data = GDataBlock::Empty();
  } else {
    const uint8_t* pointer = nullptr;
    if (view.MapTableData(kGlyfTag, start, pointer, length) != length || pointer == nullptr) return 0;
    data = GDataBlock::Borrowing(pointer, length);
  }
  // The cache gets a clone because the block itself moves to the caller on the next line.
  if (cacheable) PutGlyph(glyph, data->Clone(), nullptr);
  block = std::move(data);
  return length;
}

// ---- outlines ----------------------------------------------------------------------------

uint32_t GTTFontFileNT::EstimateGlyphRendition(GFontContext context, uint16_t glyph, int16_t, int32_t,
                                               const GFontInfo*) {
  FONTOBJ* font = FontOf(context);
  RECTFX bounds;
  PATHOBJ* path = font != nullptr ? GlyphPath(font, glyph, bounds) : nullptr;
  if (path == nullptr) return 0;
  uint64_t total = kOutlineHeader;
  // True until a subpath opens and again after it ends, so a repeated begin flag in a later batch
  // of the same subpath does not count as another contour.
  bool subpathStart = true;
  bool newLine = true;
  PATHDATA record;
  PATHOBJ_vEnumStart(path);
  for (int32_t more = 1; more;) {
    more = PATHOBJ_bEnum(path, &record);
    const bool begins = (record.flags & PD_BEGINSUBPATH) != 0 && subpathStart;
    if (record.flags & PD_BEZIERS) {
      const uint32_t b = begins ? 1 : 0;
      if (begins) total += kContourHeader;
      // The first point of a new contour lies in the contour header, so 7 points make 16 + 2 * 28
      // = 72 bytes. The count test keeps an empty batch from wrapping below zero.
      total += uint64_t{kCurveRecord} * ((record.count >= b ? record.count - b : 0) / 3);
      newLine = true;
    } else {
      // The 4-byte line header is counted once per run; batches that continue the run add only
      // points.
      if (newLine) total += 4;
      total += 8ull * record.count;
      // The start point is already among the 8 * count bytes, so 8 more complete the 16-byte
      // contour header. A closed run of 4 points comes to 4 + 32 + 8 = 44.
      if (begins) total += 8;
      newLine = false;
    }
    if (record.flags & PD_ENDSUBPATH) {
      subpathStart = true;
      newLine = true;
    } else if (record.flags & PD_BEGINSUBPATH) {
      subpathStart = false;
    }
  }
  total += kOutlineSpare;
  // The sum is kept in 64 bits; a size that does not fit 32 bits is answered as 0, which
  // MakeGlyphRendition treats as no outline.
  return total > UINT32_MAX ? 0 : static_cast<uint32_t>(total);
}

uint32_t GTTFontFileNT::MakeGlyphRendition(GFontContext context, int32_t cacheable, uint16_t glyph, uint16_t,
                                           std::unique_ptr<GDataBlock>& block, int32_t, int32_t,
                                           const GFontInfo* description) {
  block.reset();
  FONTOBJ* font = FontOf(context);
  if (font == nullptr) return 0;
  uint32_t size = EstimateGlyphRendition(context, glyph, 0, 0, description);
  RECTFX bounds;
  // The path is fetched anew, since the estimate keeps the one it walked to itself.
  PATHOBJ* path = size != 0 ? GlyphPath(font, glyph, bounds) : nullptr;
  if (path == nullptr) return 0;
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  std::vector<uint8_t> buffer(size, 0);
  OutlineWriter out(buffer);
  DesignPoint topLeft = ToDesign(xform, POINTFIX{bounds.xLeft, bounds.yTop});
  DesignPoint bottomRight = ToDesign(xform, POINTFIX{bounds.xRight, bounds.yBottom});
  // The header's five values: units per em, or 0 without a description, then left, right, top and
  // bottom.
  out.U16(description != nullptr ? static_cast<uint16_t>(description->unitsPerEm) : 0);
  out.U16(static_cast<uint16_t>(topLeft.x));
  out.U16(static_cast<uint16_t>(bottomRight.x));
  out.U16(static_cast<uint16_t>(topLeft.y));
  out.U16(static_cast<uint16_t>(bottomRight.y));

  bool subpathStart = true;
  bool newLine = true;
  size_t contour = 0;
  size_t lineCount = 0;  // where the open line record keeps its count
  uint16_t linePoints = 0;
  PATHDATA record;
  PATHOBJ_vEnumStart(path);
  for (int32_t more = 1; more;) {
    more = PATHOBJ_bEnum(path, &record);
    uint32_t first = 0;
    if ((record.flags & PD_BEGINSUBPATH) && subpathStart && record.count > 0) {
      // Remembers where the contour begins, as its first field is the contour's length and is
      // known only when the subpath ends.
      contour = out.At();
      out.U32(0);
      out.U32(0);
      out.Point(ToDesign(xform, record.pptfx[0]));
      first = 1;
    }
    if (record.flags & PD_BEZIERS) {
      // Takes whole triples only; one or two points left over are dropped, just as the estimate's
      // division drops them.
      for (uint32_t i = first; i + 3 <= record.count; i += 3) {
        out.U16(0x82);
        out.U16(3);
        for (uint32_t k = 0; k < 3; ++k) out.Point(ToDesign(xform, record.pptfx[i + k]));
      }
      newLine = true;
    } else {
      // A line run may span several batches from the engine, so its count position and point total
      // live outside the loop.
      if (newLine) {
        out.U16(1);
        lineCount = out.At();
        out.U16(0);
        linePoints = 0;
        newLine = false;
      }
      for (uint32_t i = first; i < record.count; ++i) out.Point(ToDesign(xform, record.pptfx[i]));
      linePoints = static_cast<uint16_t>(linePoints + record.count - first);
      // Patched after every batch, so the count is right whatever ends the run. A first batch of 4
      // points with a contour start gives 3, and a following batch of 2 makes it 5.
      out.PatchU16(lineCount, linePoints);
    }
    if (record.flags & PD_ENDSUBPATH) {
      // The length covers the 16-byte contour header as well: 16 + 4 + 24 = 44 for a closed run of
      // 4 points.
      out.PatchU32(contour, static_cast<uint32_t>(out.At() - contour));
      subpathStart = true;
      newLine = true;
    } else if (record.flags & PD_BEGINSUBPATH) {
      subpathStart = false;
    }
  }
  if (out.Failed()) return 0;
  const auto length = static_cast<uint32_t>(out.At());
  // Memory running out fails the job: an outline missing from a spooled
  // page would print as a gap.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[buffer.size()]);
  std::memcpy(bytes.get(), buffer.data(), buffer.size());
  block = std::make_unique<GDataBlock>(bytes.get(), length, true);
  // Let go only once the block exists; if make_unique throws, the bytes are still freed here.
  bytes.release();
  // Outlines go in PutGlyph's last argument, raw glyph data in the one before it.
  if (cacheable) PutGlyph(glyph, nullptr, block->Clone());
  return length;
}

// ---- persistence -------------------------------------------------------------------------

uint32_t GTTFontFileNT::binaryStoreSize() const { return GTTFontFileImp::binaryStoreSize() + 4; }

void GTTFontFileNT::saveGuts(RWvostream& stream) const {
  // The base part comes first, then the version; restoreGuts reads in the same order, and
  // binaryStoreSize adds 4 bytes for the version. A new field has to change all three.
  GTTFontFileImp::saveGuts(stream);
  stream << kVersion;
}

void GTTFontFileNT::restoreGuts(RWvistream& stream) {
  GTTFontFileImp::restoreGuts(stream);
  int32_t version = 0;
  stream >> version;  // read, not compared
}
