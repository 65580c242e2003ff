// Hand-made TrueType fonts for the font tests: big-endian byte writers, the
// tables the reader and the mapping use, and the sfnt / collection wrapper.
// Every layout here is written from the TrueType table formats, independently
// of the code under test.
#pragma once

#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/osfactry.h"
#include "fonts/codepage.h"

namespace fonttest {

using Bytes = std::vector<uint8_t>;

inline void U8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
inline void U16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void U32(Bytes& b, uint32_t v) {
  U16(b, v >> 16);
  U16(b, v & 0xFFFF);
}
inline void Tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void PutU16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void PutU32(Bytes& b, size_t at, uint32_t v) {
  PutU16(b, at, v >> 16);
  PutU16(b, at + 2, v & 0xFFFF);
}

// ---- the font file -----------------------------------------------------------------------

// Tables in the order added; offsets 4-byte aligned; checksums left 0.
class FontBuilder {
 public:
  FontBuilder& Add(const std::string& tag, Bytes bytes) {
    tables_.emplace_back(tag, std::move(bytes));
    return *this;
  }
  FontBuilder& Remove(const std::string& tag) {
    std::erase_if(tables_, [&](const auto& t) { return t.first == tag; });
    return *this;
  }
  Bytes Build(uint32_t base = 0) const {
    Bytes b;
    U32(b, 0x00010000);
    U16(b, static_cast<uint32_t>(tables_.size()));
    U16(b, 0);
    U16(b, 0);
    U16(b, 0);
    size_t offset = 12 + 16 * tables_.size();
    Bytes data;
    for (const auto& [tag, bytes] : tables_) {
      while ((offset + data.size()) % 4) data.push_back(0);
      Tag(b, tag.c_str());
      U32(b, 0);
      U32(b, static_cast<uint32_t>(base + offset + data.size()));
      U32(b, static_cast<uint32_t>(bytes.size()));
      Append(data, bytes);
    }
    Append(b, data);
    return b;
  }

 private:
  std::vector<std::pair<std::string, Bytes>> tables_;
};

// A 'ttcf' collection of fonts (each built with its own base offset).
inline Bytes Collection(const std::vector<FontBuilder>& fonts) {
  Bytes header;
  Tag(header, "ttcf");
  U32(header, 0x00010000);
  U32(header, static_cast<uint32_t>(fonts.size()));
  size_t offset = 12 + 4 * fonts.size();
  Bytes body;
  for (const FontBuilder& font : fonts) {
    while ((offset + body.size()) % 4) body.push_back(0);
    uint32_t at = static_cast<uint32_t>(offset + body.size());
    U32(header, at);
    Append(body, font.Build(at));
  }
  Append(header, body);
  return header;
}

// ---- tables ------------------------------------------------------------------------------

inline Bytes Maxp(uint16_t numGlyphs) {
  Bytes b;
  U32(b, 0x00010000);
  U16(b, numGlyphs);
  b.resize(32, 0);
  return b;
}

inline Bytes Head(int16_t locationFormat, int16_t xMin = -10, int16_t yMin = -20, int16_t xMax = 1000,
                  int16_t yMax = 900) {
  Bytes b(54, 0);
  PutU32(b, 0, 0x00010000);
  PutU32(b, 12, 0x5F0F3CF5);
  PutU16(b, 18, 2048);
  PutU16(b, 36, static_cast<uint16_t>(xMin));
  PutU16(b, 38, static_cast<uint16_t>(yMin));
  PutU16(b, 40, static_cast<uint16_t>(xMax));
  PutU16(b, 42, static_cast<uint16_t>(yMax));
  PutU16(b, 50, static_cast<uint16_t>(locationFormat));
  return b;
}

inline Bytes Hhea(uint16_t numberOfMetrics) {
  Bytes b(36, 0);
  PutU32(b, 0, 0x00010000);
  PutU16(b, 34, numberOfMetrics);
  return b;
}

// Long metrics (advance, side bearing), then side bearings only.
inline Bytes Hmtx(const std::vector<std::pair<uint16_t, int16_t>>& longMetrics, const std::vector<int16_t>& rest) {
  Bytes b;
  for (auto [advance, bearing] : longMetrics) {
    U16(b, advance);
    U16(b, static_cast<uint16_t>(bearing));
  }
  for (int16_t bearing : rest) U16(b, static_cast<uint16_t>(bearing));
  return b;
}

inline Bytes OS2(uint16_t firstChar = 0x20, uint16_t lastChar = 0xFFFF, int16_t typoDescender = -200) {
  Bytes b(78, 0);
  PutU16(b, 0, 1);
  PutU16(b, 26, 50);    // yStrikeoutSize
  PutU16(b, 28, 250);   // yStrikeoutPosition
  PutU16(b, 64, firstChar);
  PutU16(b, 66, lastChar);
  PutU16(b, 70, static_cast<uint16_t>(typoDescender));
  return b;
}

inline Bytes Post(int16_t underlinePosition = -100, int16_t underlineThickness = 40) {
  Bytes b(32, 0);
  PutU32(b, 0, 0x00030000);
  PutU16(b, 8, static_cast<uint16_t>(underlinePosition));
  PutU16(b, 10, static_cast<uint16_t>(underlineThickness));
  return b;
}

inline Bytes Name() {
  Bytes b;
  U16(b, 0);
  U16(b, 0);
  U16(b, 6);
  return b;
}

// A format 4 segment; with glyphs, codes map through idRangeOffset.
struct Segment {
  uint16_t start;
  uint16_t end;
  int16_t delta = 0;
  std::vector<uint16_t> glyphs = {};
};

// Format 4 subtable; the closing 0xFFFF segment is added.
inline Bytes CmapFormat4(std::vector<Segment> segments) {
  segments.push_back({0xFFFF, 0xFFFF, 1});
  uint16_t n = static_cast<uint16_t>(segments.size());
  Bytes b;
  U16(b, 4);
  U16(b, 0);  // length, patched below
  U16(b, 0);
  U16(b, n * 2);
  uint16_t power = 1;
  uint16_t selector = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++selector;
  }
  U16(b, power * 2);
  U16(b, selector);
  U16(b, n * 2 - power * 2);
  for (const Segment& s : segments) U16(b, s.end);
  U16(b, 0);
  for (const Segment& s : segments) U16(b, s.start);
  for (const Segment& s : segments) U16(b, static_cast<uint16_t>(s.delta));
  // Glyph arrays follow the idRangeOffset array.
  size_t rangeStart = b.size();
  size_t arrayStart = rangeStart + 2 * n;
  Bytes glyphArray;
  for (uint16_t i = 0; i < n; ++i) {
    const Segment& s = segments[i];
    if (s.glyphs.empty()) {
      U16(b, 0);
      continue;
    }
    size_t field = rangeStart + 2 * i;
    U16(b, static_cast<uint16_t>(arrayStart + glyphArray.size() - field));
    for (uint16_t g : s.glyphs) U16(glyphArray, g);
  }
  Append(b, glyphArray);
  PutU16(b, 2, static_cast<uint16_t>(b.size()));
  return b;
}

// A format 2 subtable: single bytes 0x00-0xFF map to singleGlyph(byte) (0 for
// lead bytes), and each lead byte maps trail bytes first..first+count-1.
struct LeadByte {
  uint8_t lead;
  uint16_t firstCode;
  std::vector<uint16_t> glyphs;
  int16_t delta = 0;
};
inline Bytes CmapFormat2(const std::vector<uint16_t>& singleGlyphs, const std::vector<LeadByte>& leads) {
  Bytes b;
  U16(b, 2);
  U16(b, 0);
  U16(b, 0);
  std::vector<uint16_t> keys(256, 0);
  for (size_t i = 0; i < leads.size(); ++i) keys[leads[i].lead] = static_cast<uint16_t>(8 * (i + 1));
  for (uint16_t k : keys) U16(b, k);
  size_t headers = b.size();  // 518
  size_t count = leads.size() + 1;
  size_t arrays = headers + 8 * count;
  Bytes glyphArray;
  auto header = [&](size_t k, uint16_t first, const std::vector<uint16_t>& glyphs, int16_t delta) {
    U16(b, first);
    U16(b, static_cast<uint16_t>(glyphs.size()));
    U16(b, static_cast<uint16_t>(delta));
    size_t field = headers + 8 * k + 6;
    U16(b, static_cast<uint16_t>(arrays + glyphArray.size() - field));
    for (uint16_t g : glyphs) U16(glyphArray, g);
  };
  header(0, 0, singleGlyphs, 0);
  for (size_t i = 0; i < leads.size(); ++i) header(i + 1, leads[i].firstCode, leads[i].glyphs, leads[i].delta);
  Append(b, glyphArray);
  PutU16(b, 2, static_cast<uint16_t>(b.size()));
  return b;
}

struct CmapRecord {
  uint16_t platform;
  uint16_t encoding;
  Bytes subtable;
};
inline Bytes Cmap(const std::vector<CmapRecord>& records) {
  Bytes b;
  U16(b, 0);
  U16(b, static_cast<uint32_t>(records.size()));
  size_t offset = 4 + 8 * records.size();
  Bytes data;
  for (const CmapRecord& r : records) {
    U16(b, r.platform);
    U16(b, r.encoding);
    U32(b, static_cast<uint32_t>(offset + data.size()));
    Append(data, r.subtable);
  }
  Append(b, data);
  return b;
}

// A simple glyph: one contour of `points` on-curve points, padded to `size`.
inline Bytes SimpleGlyph(size_t size = 20) {
  Bytes b;
  U16(b, 1);
  U16(b, 0);
  U16(b, 0);
  U16(b, 100);
  U16(b, 100);
  U16(b, 0);  // endPtsOfContours[0]
  U16(b, 0);  // instructionLength
  U8(b, 0x37);
  while (b.size() < size) U8(b, 0);
  return b;
}

struct Component {
  uint16_t glyph;
  uint16_t flags = 0;  // MORE_COMPONENTS is set by CompositeGlyph
};
// A composite glyph of byte arguments; extra flags add their scale bytes.
inline Bytes CompositeGlyph(const std::vector<Component>& components) {
  Bytes b;
  U16(b, 0xFFFF);  // numberOfContours -1
  U16(b, 0);
  U16(b, 0);
  U16(b, 100);
  U16(b, 100);
  for (size_t i = 0; i < components.size(); ++i) {
    uint16_t flags = components[i].flags;
    if (i + 1 < components.size()) flags |= 0x0020;
    U16(b, flags);
    U16(b, components[i].glyph);
    int args = (flags & 0x0001) ? 4 : 2;
    int scale = (flags & 0x0080) ? 8 : (flags & 0x0040) ? 4 : (flags & 0x0008) ? 2 : 0;
    for (int k = 0; k < args + scale; ++k) U8(b, 0);
  }
  return b;
}

// 'glyf' and 'loca' for the glyphs; short offsets pad glyphs to even lengths.
// (SimpleGlyph is 15 bytes at least.)
inline std::pair<Bytes, Bytes> GlyfLoca(const std::vector<Bytes>& glyphs, bool longOffsets) {
  Bytes glyf;
  std::vector<uint32_t> offsets;
  for (const Bytes& g : glyphs) {
    offsets.push_back(static_cast<uint32_t>(glyf.size()));
    Append(glyf, g);
    if (!longOffsets && glyf.size() % 2) glyf.push_back(0);
  }
  offsets.push_back(static_cast<uint32_t>(glyf.size()));
  Bytes loca;
  for (uint32_t o : offsets) {
    if (longOffsets) U32(loca, o); else U16(loca, o / 2);
  }
  return {glyf, loca};
}

// The 'mort' layout that the vertical substitution accepts, with pairs.
inline Bytes Mort(const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
  Bytes b = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x12, 0x34, 0x56, 0x78,
             0x00, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
             0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x08, 0x00, 0x00,
             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0x80, 0x04, 0x00, 0x00, 0x00, 0x01,
             0x00, 0x06, 0x00, 0x04};
  U16(b, static_cast<uint16_t>(pairs.size()));
  U16(b, 0);
  U32(b, 0);
  for (auto [g, s] : pairs) {
    U16(b, g);
    U16(b, s);
  }
  return b;
}

// A GSUB table with one 'vert' feature over single-substitution lookups.
struct SingleSubst {
  int format;                       // 1 (delta) or 2 (substitutes)
  int coverageFormat;               // 1 (glyph list) or 2 (ranges)
  std::vector<uint16_t> glyphs;     // covered glyphs (sorted); ranges are built from runs
  int16_t delta = 0;                // format 1
  std::vector<uint16_t> substitutes = {};  // format 2, by coverage index
};
inline Bytes Coverage(int format, const std::vector<uint16_t>& glyphs) {
  Bytes b;
  U16(b, format);
  if (format == 1) {
    U16(b, static_cast<uint32_t>(glyphs.size()));
    for (uint16_t g : glyphs) U16(b, g);
    return b;
  }
  std::vector<std::pair<uint16_t, uint16_t>> runs;
  for (uint16_t g : glyphs) {
    if (!runs.empty() && runs.back().second + 1 == g) runs.back().second = g; else runs.push_back({g, g});
  }
  U16(b, static_cast<uint32_t>(runs.size()));
  uint16_t index = 0;
  for (auto [s, e] : runs) {
    U16(b, s);
    U16(b, e);
    U16(b, index);
    index = static_cast<uint16_t>(index + e - s + 1);
  }
  return b;
}
inline Bytes SingleSubstTable(const SingleSubst& s) {
  Bytes b;
  U16(b, s.format);
  U16(b, 0);  // coverage offset, patched
  if (s.format == 1) {
    U16(b, static_cast<uint16_t>(s.delta));
  } else {
    U16(b, static_cast<uint32_t>(s.substitutes.size()));
    for (uint16_t g : s.substitutes) U16(b, g);
  }
  PutU16(b, 2, static_cast<uint16_t>(b.size()));
  Append(b, Coverage(s.coverageFormat, s.glyphs));
  return b;
}
// lookups: each a lookup type and its subtables; the 'vert' feature uses
// lookupIndices (other features come first when `otherFeatureFirst`).
inline Bytes Gsub(const std::vector<std::pair<uint16_t, std::vector<Bytes>>>& lookups,
                  const std::vector<uint16_t>& lookupIndices, bool otherFeatureFirst = true) {
  Bytes b;
  U32(b, 0x00010000);
  U16(b, 10);  // script list (empty)
  U16(b, 0);   // feature list, patched
  U16(b, 0);   // lookup list, patched
  U16(b, 0);   // script count 0
  size_t featureList = b.size();
  PutU16(b, 6, static_cast<uint16_t>(featureList));
  std::vector<std::pair<std::string, std::vector<uint16_t>>> features;
  if (otherFeatureFirst) features.push_back({"liga", {0}});
  features.push_back({"vert", lookupIndices});
  U16(b, static_cast<uint32_t>(features.size()));
  size_t recordStart = b.size();
  for (size_t i = 0; i < features.size(); ++i) {
    Tag(b, features[i].first.c_str());
    U16(b, 0);
  }
  for (size_t i = 0; i < features.size(); ++i) {
    PutU16(b, recordStart + 6 * i + 4, static_cast<uint16_t>(b.size() - featureList));
    U16(b, 0);
    U16(b, static_cast<uint32_t>(features[i].second.size()));
    for (uint16_t index : features[i].second) U16(b, index);
  }
  size_t lookupList = b.size();
  PutU16(b, 8, static_cast<uint16_t>(lookupList));
  U16(b, static_cast<uint32_t>(lookups.size()));
  size_t offsets = b.size();
  for (size_t i = 0; i < lookups.size(); ++i) U16(b, 0);
  for (size_t i = 0; i < lookups.size(); ++i) {
    size_t lookup = b.size();
    PutU16(b, offsets + 2 * i, static_cast<uint16_t>(lookup - lookupList));
    U16(b, lookups[i].first);
    U16(b, 0);
    U16(b, static_cast<uint32_t>(lookups[i].second.size()));
    size_t subOffsets = b.size();
    for (size_t k = 0; k < lookups[i].second.size(); ++k) U16(b, 0);
    for (size_t k = 0; k < lookups[i].second.size(); ++k) {
      PutU16(b, subOffsets + 2 * k, static_cast<uint16_t>(b.size() - lookup));
      Append(b, lookups[i].second[k]);
    }
  }
  return b;
}

// A complete small font: glyph 0 .notdef (16 bytes), 1-9 simple glyphs of
// 16 + 2i bytes, 10 empty;
// cmap as given; short or long loca.
inline FontBuilder BasicFont(const Bytes& cmap, bool longLoca = false, uint16_t firstChar = 0x20,
                             uint16_t lastChar = 0xFFFF) {
  std::vector<Bytes> glyphs;
  glyphs.push_back(SimpleGlyph(16));
  for (int i = 1; i <= 9; ++i) glyphs.push_back(SimpleGlyph(16 + 2 * i));
  glyphs.push_back({});
  auto [glyf, loca] = GlyfLoca(glyphs, longLoca);
  FontBuilder font;
  font.Add("cmap", cmap)
      .Add("glyf", glyf)
      .Add("head", Head(longLoca ? 1 : 0))
      .Add("hhea", Hhea(4))
      .Add("hmtx", Hmtx({{500, 10}, {600, 11}, {700, 12}, {800, 13}}, {1, 2, 3, 4, 5, 6, 7}))
      .Add("loca", loca)
      .Add("maxp", Maxp(static_cast<uint16_t>(glyphs.size())))
      .Add("name", Name())
      .Add("post", Post())
      .Add("OS/2", OS2(firstChar, lastChar));
  return font;
}

// ---- environment -------------------------------------------------------------------------

// A lock that counts its use.
class CountingLock : public GLock {
 public:
  int32_t Release() override {
    --held_;
    mutex_.unlock();
    return 0;
  }
  int32_t Acquire() override {
    mutex_.lock();
    ++held_;
    ++acquired_;
    return 0;
  }
  int held() const { return held_; }
  int acquired() const { return acquired_; }

 private:
  std::mutex mutex_;
  int held_ = 0;
  int acquired_ = 0;
};

// The factory of the tests: real locks, a code-page converter, a fixed OS.
class TestFactory : public GOSFactory {
 public:
  TestFactory() { CreateMasterLock(); }
  GLock* NewLock() override { return new CountingLock; }
  GUnicodeConverter* CreateCodePageConverter() override {
    ++converterRequests;
    return makeConverter ? new GCodePageConverter : nullptr;
  }
  GOSVersion GetOSVersion() override { return {kOSKindKernel, osMajor << 16, 2195}; }
  bool makeConverter = true;
  int converterRequests = 0;
  int32_t osMajor = 5;
};

}  // namespace fonttest

namespace fonttest {

// The process's factory for the tests (made once, deleted at exit).
inline TestFactory& Factory() {
  static TestFactory* factory = [] {
    auto* f = new TestFactory;
    return f;
  }();
  return *factory;
}

}  // namespace fonttest

#include "fonts/ttfdata.h"

namespace fonttest {

// A file reader that counts its raw reads and makes renditions: the glyph's
// index and the code it was asked for, as four bytes.
class TestReader : public GTTFontFileData {
 public:
  static constexpr RWClassID kClassId = 0x7E01;
  explicit TestReader(uint32_t key = 0, bool caching = true) : GTTFontFileData(key, caching) { ++live; }
  TestReader(const TestReader& other) : GTTFontFileData(other) { ++live; }
  ~TestReader() override { --live; }
  RWClassID isA() const override { return kClassId; }
  RWCollectable* newSpecies() const override { return new TestReader; }
  RWCollectable* copy() const override { return new TestReader(*this); }

  uint32_t ReadWholeTable(GFontContext context, uint32_t tag, std::unique_ptr<GDataBlock>& block,
                          uint32_t size) override {
    ++wholeReads;
    return GTTFontFileData::ReadWholeTable(context, tag, block, size);
  }
  uint32_t ReadTableBytes(GFontContext context, uint32_t tag, uint32_t offset, uint8_t* destination,
                          uint32_t length) override {
    ++partReads;
    return GTTFontFileData::ReadTableBytes(context, tag, offset, destination, length);
  }
  uint32_t MakeGlyphRendition(GFontContext, int32_t cacheable, uint16_t glyph, uint16_t code,
                              std::unique_ptr<GDataBlock>& block, int32_t, int32_t, const GFontInfo*) override {
    ++renditions;
    lastRendition = {glyph, code};
    Bytes bytes;
    U16(bytes, glyph);
    U16(bytes, code);
    block = GDataBlock::CopyOf(bytes.data(), 4);
    if (cacheable) PutGlyph(glyph, nullptr, GDataBlock::CopyOf(bytes.data(), 4));
    return 4;
  }

  static inline std::atomic<int> live{0};  // readers in existence
  int wholeReads = 0;
  int partReads = 0;
  int renditions = 0;
  std::pair<uint16_t, uint16_t> lastRendition{};
};

// Streams may create test readers.
inline const RWClassRegistration kTestReaderClass([]() -> RWCollectable* { return new TestReader; },
                                                  TestReader::kClassId, "TestReader");

}  // namespace fonttest
