// Font bodies, handles and metrics for the tests of font handles, the job's
// font database and text graphics, with the device links that the producer's
// library installs in production: devices named by driver-server handles,
// each with its own font database.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "fonts/datablock.h"
#include "fonts/font.h"
#include "fonts/fontdevice.h"
#include "fonts/ftdtabse.h"
#include "fonts/textstring.h"
#include "fonts/ttflpool.h"
#include "fonts/ttftfile.h"
#include "pipeline/fontmetrics.h"
#include "tests/fonts/fontbuilder.h"

namespace fonttest {

// Widths from a table: codes in [answerFrom, answerTo] have width code % 50 + 1;
// RangeWidths answers only with rangeWorks set.
class SampleMetrics : public GFontMetrics {
 public:
  // Stored objects open with this id, so it must differ from those of the other sample classes
  // (0x7E11 and 0x7E12) and match the id registered for the class below.
  static constexpr RWClassID kClassId = 0x7E10;
  RWClassID isA() const override { return kClassId; }
  RWCollectable* newSpecies() const override { return new SampleMetrics; }
  RWCollectable* copy() const override { return new SampleMetrics(*this); }

  // The result runs from 1 to 50 and is never 0; codes 50 apart share a width. Code 63, the sample
  // default character, gives 63 % 50 + 1 = 14, and code 32 gives 33.
  static int16_t WidthOf(uint32_t code) { return static_cast<int16_t>(code % 50 + 1); }
  bool Answers(uint32_t code) const { return code >= answerFrom && code <= answerTo; }

  // Both ends of the range are included, so widths needs room for last - first + 1 entries. The
  // answer limits are not consulted here: with rangeWorks set, a code outside them still gets its
  // width.
  int32_t RangeWidths(const void*, uint32_t first, uint32_t last, int16_t* widths) override {
    ++rangeCalls;
    if (!rangeWorks) return 0;
    for (uint32_t c = first; c <= last; ++c) widths[c - first] = WidthOf(c);
    return 1;
  }
  int32_t CharWidth(const void*, uint32_t code, int32_t* width) override {
    // An unknown code leaves *width as it was, so a caller must look at the result before using
    // the width.
    if (!Answers(code)) return 0;
    *width = WidthOf(code);
    return 1;
  }
  int32_t FirstExtent(const void*, int32_t height, int32_t* a, int32_t* b) override {
    *a = height;
    *b = -height;
    return 1;
  }
  int32_t SecondExtent(const void*, int32_t height, int32_t* a, int32_t* b) override {
    *a = 2 * height;
    *b = 0;
    return 1;
  }

  // These limits bind CharWidth alone. A test that wants unknown codes in a range has to switch
  // rangeWorks off as well.
  uint32_t answerFrom = 0;
  uint32_t answerTo = 0xFFFF;
  bool rangeWorks = true;
  int rangeCalls = 0;
};

// A body that records what it prepares, fails for one code, and may hold a
// TrueType reader handle whose glyphs travel with it in font data files.
class SampleBody : public GFontImp {
 public:
  static constexpr RWClassID kClassId = 0x7E11;
  SampleBody() { ++live; }
  // The engine font is a non-null marker that this class does not dereference; it lets a test tell
  // a freshly made body from a restored one, whose engine font is null.
  SampleBody(const GFontInfo& info, const GFontExtra& extra, int32_t kind = 3)
      : GFontImp(reinterpret_cast<void*>(0x1234), info, extra), kind(kind) {
    ++live;
  }
  // Only the kind is carried over from the sample's own fields. The reader handle stays null in
  // the copy, so the destructors of the two bodies do not both give back the one reference. The
  // copy counts as live like any other body.
  SampleBody(const SampleBody& other) : GFontImp(other), kind(other.kind) { ++live; }
  ~SampleBody() override {
    --live;
    ReleaseReference(file);
  }
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GFontImp::IsKindOf(id); }
  RWCollectable* newSpecies() const override { return new SampleBody; }
  RWCollectable* copy() const override { return new SampleBody(*this); }

  int32_t FontKind() const override { return kind; }
  int32_t IsUsable() const override { return 1; }
  int32_t Ready() override { return ready; }
  int32_t PrepareCharacter(uint16_t code, int32_t charset) override {
    // The code is recorded before the outcome is decided, so a failing code also appears in
    // prepared: with failingCode 0x42, sending 0x41, 0x42 leaves both in the list.
    prepared.push_back(code);
    lastCharset = charset;
    return code == failingCode ? 0 : 5;
  }
  int32_t PrepareCodeRange(int32_t flags, int32_t charset) override {
    rangeRequests.push_back({flags, charset});
    return 1;
  }
  int32_t PrepareText(const GTextString& text, int32_t flags) override {
    textRequests.push_back({flags, text.Length()});
    return 1;
  }
  void MarkForSaving() override {
    GFontImp::MarkForSaving();
    // The reader learns of the job only when the body has both a reader and a nonzero job; a body
    // with job left at 0 is just marked.
    if (file != nullptr && job != 0) file->RegisterJob(nullptr, job);
  }
  void Merge(GFontImp&) override { ++merges; }

  // The reader handle is stored after the body's own fields.
  void saveGuts(RWvostream& stream) const override {
    // The order is part of the stored form: the base fields end with number and stamp, then comes
    // the reader reference. The database tests patch the number by counting back from the end of
    // these bytes, so a field added here moves what they patch.
    GFontImp::saveGuts(stream);
    RWWriteObject(stream, file);
    // The failure is raised after everything has been written, so only a caller that checks the
    // stream notices it.
    if (failSave) stream.setFail();
  }
  // Reads in the order saveGuts writes. Either early return leaves the present reader in place.
  void restoreGuts(RWvistream& stream) override {
    GFontImp::restoreGuts(stream);
    if (stream.fail()) return;
    GTTFontFile* read = RWReadObjectAs<GTTFontFile>(stream);
    if (stream.fail()) return;
    // The new reader is referenced before the old one is released, so reading back the handle
    // already held cannot drop its last reference in between.
    if (read != nullptr) AddReference(read);
    ReleaseReference(file);
    file = read;
  }
  // Must cover exactly what saveGuts writes, including the reference written for a null reader;
  // the tests compare the announced size with the bytes stored.
  uint32_t binaryStoreSize() const override { return GFontImp::binaryStoreSize() + RWRecursiveStoreSize(file); }

  // One count for all bodies in the process. Fixtures note it at the start of a test and compare
  // at the end instead of expecting 0.
  static inline int live = 0;
  int32_t kind = 3;
  int32_t ready = 1;
  uint16_t failingCode = 0xFFFF;
  std::vector<uint16_t> prepared;
  int32_t lastCharset = -1;
  std::vector<std::pair<int32_t, int32_t>> rangeRequests;
  std::vector<std::pair<int32_t, int32_t>> textRequests;
  int merges = 0;
  GTTFontFile* file = nullptr;  // held with a component reference
  uint32_t job = 0;
  bool failSave = false;  // the stream fails after the body's fields
};

// A handle whose glyph bitmaps come from a table.
class SampleFont : public GFont {
 public:
  static constexpr RWClassID kClassId = 0x7E12;
  SampleFont() = default;
  SampleFont(GFontImp* body, GDevice* device) : GFont(body, device) {}
  SampleFont(const SampleFont& other) = default;
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GFont::IsKindOf(id); }
  RWCollectable* newSpecies() const override { return new SampleFont; }
  RWCollectable* copy() const override { return new SampleFont(*this); }
  int32_t FontKind() const override { return Body() ? Body()->FontKind() : 0; }
  int32_t IsUsable() const override { return Body() != nullptr; }
  uint32_t GlyphBitmap(uint16_t, int32_t, int16_t box[4], std::unique_ptr<GDataBlock>& block) override {
    // Without a bitmap the caller's box is left untouched, which lets a scaled font work on the
    // values the caller passed in.
    if (!hasBitmap) {
      block.reset();
      return 0;
    }
    for (int i = 0; i < 4; ++i) box[i] = bitmapBox[i];
    block = GDataBlock::CopyOf(bitmap.data(), static_cast<uint32_t>(bitmap.size()));
    if (!block) block = GDataBlock::Empty();
    return static_cast<uint32_t>(bitmap.size());
  }

  bool hasBitmap = false;
  int16_t bitmapBox[4] = {0, 0, 0, 0};
  std::vector<uint8_t> bitmap;
};

// Being inline, each registration exists once in a program however many sources include this
// header. Its function makes an empty object for a restore to fill.
inline const RWClassRegistration kSampleMetricsClass([]() -> RWCollectable* { return new SampleMetrics; },
                                                   SampleMetrics::kClassId, "SampleMetrics");
inline const RWClassRegistration kSampleBodyClass([]() -> RWCollectable* { return new SampleBody; },
                                                SampleBody::kClassId, "SampleBody");
inline const RWClassRegistration kSampleFontClass([]() -> RWCollectable* { return new SampleFont; },
                                                SampleFont::kClassId, "SampleFont");

// The factory of these tests: that of the font tests, plus font metrics.
class MetricsFactory : public TestFactory {
 public:
  // With the flag off a body gets no metrics, so the flag has to be set before the body is made.
  // The factory is shared, so the flag also outlasts a test and fixtures set it anew.
  GFontMetrics* CreateFontMetrics() override { return makeMetrics ? new SampleMetrics : nullptr; }
  bool makeMetrics = true;
};

inline MetricsFactory& FontFactory() {
  static MetricsFactory* factory = new MetricsFactory;
  return *factory;
}

// Jobs (the producers) of the tests, by driver-server handle.
struct TestJob {
  explicit TestJob(uint32_t handle);
  ~TestJob();
  // The device pointer is only a disguise for the job. It must not be used as a real GDevice; the
  // links below cast it back.
  GDevice* Device() { return reinterpret_cast<GDevice*>(this); }
  uint32_t handle;
  GFontDatabase database;
};

inline std::map<uint32_t, TestJob*>& Jobs() {
  static std::map<uint32_t, TestJob*> jobs;
  return jobs;
}

inline void InstallJobLinks() {
  GFontDeviceLinks links;
  links.serverHandle = [](const GDevice* device) {
    return reinterpret_cast<const TestJob*>(device)->handle;
  };
  // An unknown or ended job gives null, which is how a stored handle comes back without device and
  // body.
  links.deviceOf = [](uint32_t handle) -> GDevice* {
    auto it = Jobs().find(handle);
    return it != Jobs().end() ? it->second->Device() : nullptr;
  };
  links.fontDatabase = [](GDevice* device) -> GFontDatabase* {
    return &reinterpret_cast<TestJob*>(device)->database;
  };
  SetFontDeviceLinks(links);
}

inline TestJob::TestJob(uint32_t h) : handle(h), database(reinterpret_cast<GDevice*>(this)) {
  InstallJobLinks();
  // Handles must be unique among living jobs: a second job with the same handle would take over
  // the entry, and the end of either would erase it.
  Jobs()[h] = this;
}

inline TestJob::~TestJob() {
  // The database is emptied while the handle still leads to this job. Once the entry is erased, a
  // lookup answers null instead of a pointer to a destroyed job.
  database.Clear();
  Jobs().erase(handle);
}

// A pool whose engine fonts are font sources: one reader per source.
class SourcePool : public GTTFontPool {
 public:
  struct Entry : GTTFontPoolEntry {
    Entry(GTTFontFileImp* reader, void* font) : GTTFontPoolEntry(reader), font(font) {}
    void* font;
  };
  // Sources are told apart by address, not content. A second request for the same source returns a
  // new handle to the existing reader, and a new source adds an entry with the next number. The
  // search and the insertion share one lock, so two callers cannot both add a reader for the same
  // source.
  GTTFontFile* FindOrCreate(void* engineFont) override {
    GLockHolder hold(PoolLock(), "sourcepool", 1, 2);
    for (const auto& entry : Entries()) {
      if (static_cast<Entry*>(entry.get())->font == engineFont) return CreateHandle(entry->Reader());
    }
    auto* reader = new TestReader(NextNumber());
    Entries().push_back(std::make_unique<Entry>(reader, engineFont));
    return CreateHandle(reader);
  }
  bool IsReaderClass(RWClassID id) const override { return id == TestReader::kClassId; }
};

// Tests compute with these numbers: height 100 plus internal leading 10 gives an extent of 110,
// and characters 32 to 126 with default 63 decide the range widths. Changing one means reworking
// those expectations.
inline GFontInfo SampleInfo(const std::string& face = "Sample Sans") {
  GFontInfo info;
  info.verticalResolution = 600;
  info.horizontalResolution = 600;
  info.ascent = 80;
  info.internalLeading = 10;
  info.externalLeading = 2;
  info.italic = 1;
  info.weight = 700;
  info.charset = 0;
  info.height = 100;
  info.family = 32;
  info.averageWidth = 40;
  info.maximumWidth = 90;
  info.firstChar = 32;
  info.lastChar = 126;
  info.defaultChar = 63;
  info.breakChar = 32;
  // Set through the method and not the field, because a leading @ is taken off the name and turns
  // on the vertical flag.
  info.SetFamilyName(face);
  info.unitsPerEm = 2048;
  return info;
}

// Names the classes found in a font data file of these tests: the body, its metrics and its reader
// handle. SampleFont is absent because handles are stored in the spool data, not in the database's
// file.
inline void AdmitTestClasses() {
  GFontDatabase::AdmitClass(SampleBody::kClassId);
  GFontDatabase::AdmitClass(SampleMetrics::kClassId);
  GFontDatabase::AdmitClass(GTTFontFile::kClassId);
}

}  // namespace fonttest
