// The job's font database: bodies by number, the restore policy by stamp,
// font data files (private directory, unpredictable names, loaded once in a
// row, forgotten when saved again or cleared, deleted by Clear), and a job's
// fonts carried through a font data file into a fresh process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/stringconv.h"
#include "platform/classlib/rwbstream.h"
#include "tests/fixtures/childtest.h"
#include "tests/fonts/fontfixtures.h"

namespace {

using namespace fonttest;

Bytes TestFontBytes() { return BasicFont(Cmap({{3, 1, CmapFormat4({{0x20, 0x7E, -0x1F}})}})).Build(); }

std::string Narrow(const std::u16string& s) { return ToNarrow(s); }
std::u16string Wide(const std::string& s) { return ToWide(s); }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> SaveObject(const RWCollectable* object) {
  RWVectorSink sink;
  RWbostream stream(sink);
  RWWriteObject(stream, object);
  return sink.Bytes();
}

template <typename T>
T* LoadObject(const std::vector<uint8_t>& bytes) {
  RWMemorySource source(bytes);
  RWbistream stream(source);
  return RWReadObjectAs<T>(stream);
}

class FontDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    FontFactory().makeMetrics = false;
    AdmitTestClasses();
    live_ = SampleBody::live;
    pool_ = new SourcePool;
    job_ = std::make_unique<TestJob>(0x61);
  }
  void TearDown() override {
    job_.reset();
    GTTFontPool::DeleteInstance();
    EXPECT_EQ(SampleBody::live, live_) << "bodies left behind";
  }
  GFontDatabase& Db() { return job_->database; }
  SampleBody* NewBody(uint32_t stamp = 0) {
    auto* body = new SampleBody(SampleInfo(), GFontExtra{});
    body->SetStamp(stamp);
    return body;
  }
  // Saves a handle as a spooling filter would: the body goes to the database.
  std::vector<uint8_t> Spool(SampleFont& font) { return SaveObject(&font); }

  int live_ = 0;
  SourcePool* pool_ = nullptr;
  std::unique_ptr<TestJob> job_;
};

TEST_F(FontDatabase, BodiesByNumber) {
  SampleBody* a = NewBody(4);
  SampleBody* b = NewBody();
  EXPECT_EQ(b->Number(), a->Number() + 1);  // consecutive numbers
  EXPECT_EQ(Db().Add(a), 1);
  EXPECT_EQ(Db().Add(a), 1);  // already there: no second reference
  EXPECT_EQ(a->References(), 1);
  Db().Add(b);
  EXPECT_EQ(Db().Count(), 2u);
  EXPECT_EQ(Db().Find(a->Number(), 5), nullptr);
  EXPECT_EQ(Db().Find(a->Number(), 4), a);
  EXPECT_EQ(a->References(), 2);
  a->DropBodyReference();
  EXPECT_EQ(Db().Take(b->Number()), b);
  EXPECT_EQ(Db().Contains(b->Number()), 0);
  EXPECT_EQ(b->References(), 1);
  delete b;
  // Release of a body held only by the database deletes it.
  const uint32_t number = a->Number();
  EXPECT_EQ(Db().Release(number), 1);
  EXPECT_EQ(SampleBody::live, live_);
  EXPECT_EQ(Db().Release(number), 0);
}

TEST_F(FontDatabase, ClearDeletesOnlyBodiesNoHandleHolds) {
  SampleFont held(NewBody(), job_->Device());
  Db().Add(held.Body());
  Db().Add(NewBody());
  EXPECT_EQ(SampleBody::live, live_ + 2);
  Db().Clear();
  EXPECT_EQ(Db().Count(), 0u);
  EXPECT_EQ(SampleBody::live, live_ + 1);
  EXPECT_EQ(held.Body()->References(), 1);
}

TEST_F(FontDatabase, RestorePolicyKeepsReplacesOrMergesByStamp) {
  SampleBody* present = NewBody(5);
  Db().Add(present);
  RWVectorSink sink;
  RWbostream out(sink);
  ASSERT_EQ(Db().SaveTo(out), 0 + 1);  // nothing marked: an empty file
  // A stream carrying a body with the same number: written by hand from the layout.
  auto stored = [&](uint32_t stamp) {
    auto* copy = NewBody(stamp);
    RWVectorSink s;
    RWbostream o(s);
    o << uint32_t{0} << uint32_t{1} << present->Number();
    // The restored body must carry the present body's number.
    std::vector<uint8_t> body = SaveObject(copy);
    delete copy;
    std::vector<uint8_t> bytes = s.Bytes();
    // Patch the number in the body's stored form: the 8 bytes before its reader reference.
    size_t at = body.size() - 1 /* '}' */ - 5 /* null ref */ - 8;
    for (int i = 0; i < 4; ++i) body[at + i] = static_cast<uint8_t>(present->Number() >> (8 * i));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  auto restore = [&](const std::vector<uint8_t>& bytes) {
    RWMemorySource source(bytes);
    RWbistream in(source);
    return Db().RestoreFrom(in);
  };
  present->AddBodyReference();  // a handle holds it too
  EXPECT_EQ(restore(stored(5)), 1);  // not newer: the restored body is deleted
  EXPECT_EQ(Db().Find(present->Number(), 0), present);
  present->DropBodyReference();
  EXPECT_EQ(present->References(), 2);
  EXPECT_EQ(SampleBody::live, live_ + 1);
  EXPECT_EQ(restore(stored(8)), 1);  // newer, but held elsewhere: merged
  EXPECT_EQ(present->merges, 1);
  EXPECT_EQ(present->Stamp(), 8u);
  EXPECT_EQ(SampleBody::live, live_ + 1);
  present->DropBodyReference();  // only the database holds it now
  const uint32_t number = present->Number();
  EXPECT_EQ(restore(stored(9)), 1);  // newer: replaces it (the old body is deleted)
  GFontImp* now = Db().Find(number, 9);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->References(), 2);
  now->DropBodyReference();
  EXPECT_EQ(SampleBody::live, live_ + 1);
}

TEST_F(FontDatabase, FontDataFilesAreLoadedOnceInARowAndRereadAfterASave) {
  SampleFont font(NewBody(), job_->Device());
  std::vector<uint8_t> spooled = Spool(font);
  std::u16string name = Db().NewFontDataFile();
  ASSERT_FALSE(name.empty());
  ASSERT_EQ(Db().SaveToFile(name), 1);
  EXPECT_EQ(font.Body()->SaveFlag(), 0);
  EXPECT_EQ(Db().Contains(font.Body()->Number()), 1);  // a handle holds it: stays

  // A second database of the same job restores from the file.
  TestJob replay(0x62);
  GFontDatabase& db = replay.database;
  ASSERT_EQ(db.LoadFromFile(name), 1);
  EXPECT_EQ(db.Count(), 1u);
  EXPECT_EQ(db.LastRestoredFile(), name);
  db.Release(font.Body()->Number());
  EXPECT_EQ(db.LoadFromFile(name), 1);  // the same file again: not read
  EXPECT_EQ(db.Count(), 0u);

  // Saving to the file forgets that it was restored: the next load reads it.
  auto* second = NewBody();
  db.Add(second);
  second->MarkForSaving();
  ASSERT_EQ(db.SaveToFile(name), 1);
  EXPECT_EQ(db.Count(), 0u);  // only the database held it: removed after the save
  EXPECT_EQ(db.LastRestoredFile(), u"");
  ASSERT_EQ(db.LoadFromFile(name), 1);
  EXPECT_EQ(db.Count(), 1u);
  (void)spooled;
}

// A table saved as the last one was (no font of the page changed) makes no
// file: its name reads the file saved last. A changed table gets its own
// file, and Clear deletes the files there are.
TEST_F(FontDatabase, AnUnchangedTableStandsForTheFileSavedLast) {
  const std::u16string first = Db().NewFontDataFile();
  const std::u16string second = Db().NewFontDataFile();
  const std::u16string third = Db().NewFontDataFile();
  const std::u16string fourth = Db().NewFontDataFile();
  for (const std::u16string& name : {first, second, third, fourth}) std::filesystem::remove(Narrow(name));
  ASSERT_EQ(Db().SaveToFile(first), 1);  // nothing to carry
  ASSERT_EQ(Db().SaveToFile(second), 1);  // the same again
  EXPECT_TRUE(std::filesystem::exists(Narrow(first)));
  EXPECT_FALSE(std::filesystem::exists(Narrow(second)));
  EXPECT_EQ(Db().SavedFileCount(), 1u);

  SampleFont font(NewBody(), job_->Device());
  Spool(font);  // marks the body: the table changes
  ASSERT_EQ(Db().SaveToFile(third), 1);
  EXPECT_TRUE(std::filesystem::exists(Narrow(third)));
  ASSERT_EQ(Db().SaveToFile(fourth), 1);  // saved bodies are not saved again: empty, unlike the last
  EXPECT_TRUE(std::filesystem::exists(Narrow(fourth)));
  EXPECT_NE(ReadFile(Narrow(fourth)), ReadFile(Narrow(third)));
  EXPECT_EQ(ReadFile(Narrow(fourth)), ReadFile(Narrow(first)));

  // The stand-in reads the file saved last, and loading it again reads nothing.
  GFontDatabase& db = Db();
  ASSERT_EQ(db.LoadFromFile(second), 1);
  EXPECT_EQ(db.LastRestoredFile(), first);
  ASSERT_EQ(db.LoadFromFile(first), 1);
  EXPECT_EQ(db.LastRestoredFile(), first);
  const std::u16string fifth = Db().NewFontDataFile();
  const std::u16string sixth = Db().NewFontDataFile();
  std::filesystem::remove(Narrow(fifth));
  std::filesystem::remove(Narrow(sixth));
  ASSERT_EQ(db.SaveToFile(fifth), 1);
  EXPECT_FALSE(std::filesystem::exists(Narrow(fifth)));
  ASSERT_EQ(db.LoadFromFile(fifth), 1);
  EXPECT_EQ(db.LastRestoredFile(), fourth);
  // A save drops the fonts read back: a name standing for the file restored
  // last makes it read again.
  ASSERT_EQ(db.SaveToFile(sixth), 1);
  EXPECT_EQ(db.LastRestoredFile(), u"");
  ASSERT_EQ(db.LoadFromFile(sixth), 1);
  EXPECT_EQ(db.LastRestoredFile(), fourth);

  const std::string directory = std::filesystem::path(Narrow(first)).parent_path().string();
  Db().Clear();
  EXPECT_FALSE(std::filesystem::exists(directory));
}

// A name beside the file saved last that only stands in for it is never
// touched, so it is not looked at; written, it is checked as any name. A link
// there is left alone as a stand-in and refused when the table changed.
TEST_F(FontDatabase, AStandInNameIsCheckedOnlyWhenWritten) {
  const std::u16string first = Db().NewFontDataFile();
  ASSERT_EQ(Db().SaveToFile(first), 1);
  const std::string directory = std::filesystem::path(Narrow(first)).parent_path().string();
  const std::string target = directory + "/target";
  WriteFile(target, {'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink(target, directory + "/link");
  const std::u16string link = Wide(directory + "/link");
  ASSERT_EQ(Db().SaveToFile(link), 1);
  EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  ASSERT_EQ(Db().LoadFromFile(link), 1);
  EXPECT_EQ(Db().LastRestoredFile(), first);

  SampleFont font(NewBody(), job_->Device());
  Spool(font);  // the table changes: the name would be written
  EXPECT_EQ(Db().SaveToFile(link), 0);
  EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  std::filesystem::remove(directory + "/link");
  std::filesystem::remove(target);
}

// A job saves its table at every page into the same memory: a table smaller
// than the one before is written without the rest of the larger one, and a
// larger one again whole. Each file reads back exactly its own bodies.
TEST_F(FontDatabase, TablesLargerAndSmallerInTurnAreWrittenWhole) {
  std::vector<std::unique_ptr<SampleFont>> fonts;
  for (int i = 0; i < 80; ++i) fonts.push_back(std::make_unique<SampleFont>(NewBody(), job_->Device()));
  auto spool = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) Spool(*fonts[i]);
  };
  struct Step {
    size_t bodies;
    std::u16string name;
  };
  std::vector<Step> steps = {{80, {}}, {1, {}}, {80, {}}, {0, {}}, {40, {}}};
  for (Step& step : steps) {
    spool(step.bodies);
    step.name = Db().NewFontDataFile();
    ASSERT_EQ(Db().SaveToFile(step.name), 1);
  }
  const std::vector<uint8_t> all = ReadFile(Narrow(steps[0].name));
  EXPECT_GT(all.size(), 4096u) << "past the first room the save takes";
  EXPECT_LT(ReadFile(Narrow(steps[1].name)).size(), all.size() / 40);
  EXPECT_EQ(ReadFile(Narrow(steps[2].name)), all);
  EXPECT_LT(ReadFile(Narrow(steps[3].name)).size(), 16u);

  TestJob replay(0x62);
  for (const Step& step : steps) {
    ASSERT_EQ(replay.database.LoadFromFile(step.name), 1);
    EXPECT_EQ(replay.database.Count(), step.bodies);
    for (size_t i = 0; i < step.bodies; ++i) {
      EXPECT_EQ(replay.database.Contains(fonts[i]->Body()->Number()), 1) << i;
    }
  }
}

TEST_F(FontDatabase, FailedRestoreForgetsTheFileAndBadFilesAreRefused) {
  SampleFont font(NewBody(), job_->Device());
  Spool(font);
  std::u16string name = Db().NewFontDataFile();
  ASSERT_EQ(Db().SaveToFile(name), 1);
  std::vector<uint8_t> good = ReadFile(Narrow(name));
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));

  TestJob replay(0x62);
  GFontDatabase& db = replay.database;
  ASSERT_EQ(db.LoadFromFile(name), 1);
  WriteFile(Narrow(name), cut);
  std::u16string other = Db().NewFontDataFile();
  ASSERT_EQ(db.LoadFromFile(other), 0);  // empty file: fails
  EXPECT_EQ(db.LastRestoredFile(), u"");
  EXPECT_EQ(db.LoadFromFile(name), 0);  // truncated
  WriteFile(Narrow(name), good);
  EXPECT_EQ(db.LoadFromFile(name), 1);  // read again after the failure

  // Counts larger than the file are refused before anything is allocated.
  std::vector<uint8_t> huge = good;
  huge[4] = 0xFF;
  huge[5] = 0xFF;
  huge[6] = 0xFF;
  WriteFile(Narrow(other), huge);
  EXPECT_EQ(db.LoadFromFile(other), 0);
}

TEST_F(FontDatabase, FilesOnlyInThePrivateJobDirectory) {
  std::u16string name = Db().NewFontDataFile();
  std::string path = Narrow(name);
  std::string directory = std::filesystem::path(path).parent_path().string();
  struct stat info {};
  ASSERT_EQ(stat(directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::u16string another = Db().NewFontDataFile();
  EXPECT_NE(another, name);
  EXPECT_EQ(std::filesystem::path(Narrow(another)).parent_path().string(), directory);

  // A shared directory or a link is refused, and the saved list stays as it was.
  std::string shared = std::filesystem::temp_directory_path().string() + "/prnfonts-shared-" +
                       std::to_string(getpid());
  std::filesystem::create_directories(shared);
  chmod(shared.c_str(), 0777);
  EXPECT_EQ(Db().SaveToFile(Wide(shared + "/fonts")), 0);
  EXPECT_EQ(Db().SaveToFile(Wide(directory + "/missing/fonts")), 0);
  EXPECT_EQ(Db().SavedFileCount(), 0u);
  std::filesystem::create_symlink(path, directory + "/link");
  EXPECT_EQ(Db().SaveToFile(Wide(directory + "/link")), 0);
  EXPECT_EQ(Db().LoadFromFile(Wide(directory + "/link")), 0);
  std::filesystem::remove_all(shared);

  // A file whose save failed is still deleted by Clear, with the directory.
  SampleFont font(NewBody(), job_->Device());
  Spool(font);
  static_cast<SampleBody*>(font.Body())->failSave = true;
  EXPECT_EQ(Db().SaveToFile(name), 0);
  EXPECT_EQ(Db().SavedFileCount(), 1u);
  EXPECT_TRUE(std::filesystem::exists(path));
  Db().Clear();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(directory));
}

// ---- a fresh process ---------------------------------------------------------------------

constexpr uint32_t kJob = 0x61;
constexpr uint16_t kGlyphs[] = {1, 2};

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string GlyphText(GTTFontFile& file) {
  std::string text;
  for (uint16_t glyph : kGlyphs) {
    std::unique_ptr<GDataBlock> block;
    if (file.CachedGlyphData(glyph, block) == 0 || !block) return "missing";
    text += Hex(std::vector<uint8_t>(block->Data(), block->Data() + block->Length())) + ";";
  }
  return text;
}

TEST_F(FontDatabase, JobsFontsReloadedInAFreshProcessGiveTheSameGlyphs) {
  std::unique_ptr<GTTFontSource> source = GTTFontSource::FromBytes(TestFontBytes());
  auto* body = NewBody();
  body->job = kJob;
  body->file = pool_->FindOrCreate(source.get());
  AddReference(body->file);
  for (uint16_t glyph : kGlyphs) {
    GGlyphRequest request;
    request.context = source.get();
    request.glyph = glyph;
    ASSERT_EQ(body->file->LoadGlyph(request), 1);
  }
  std::string glyphs = GlyphText(*body->file);
  ASSERT_NE(glyphs, "missing");
  SampleFont font(body, job_->Device());
  std::vector<uint8_t> spooled = Spool(font);
  std::u16string name = Db().NewFontDataFile();
  ASSERT_EQ(Db().SaveToFile(name), 1);
  std::string spoolPath = Narrow(name) + ".spool";
  WriteFile(spoolPath, spooled);

  const childtest::Environment environment = {
      {"PRN_FONT_DATA", Narrow(name)}, {"PRN_FONT_SPOOL", spoolPath}, {"PRN_FONT_GLYPHS", glyphs}};
  EXPECT_EQ(childtest::Run("FreshProcess.LoadsTheFontDataFile", environment), 0)
      << "the fresh process did not find the same glyphs";
  std::filesystem::remove(spoolPath);
}

// The process started above: a new pool and a new job restore the font
// data file, then the spooled handle finds its body and glyphs.
PRN_CHILD_TEST(FreshProcess, LoadsTheFontDataFile) {
  const char* data = std::getenv("PRN_FONT_DATA");
  const char* spool = std::getenv("PRN_FONT_SPOOL");
  const char* glyphs = std::getenv("PRN_FONT_GLYPHS");
  ASSERT_TRUE(data != nullptr && spool != nullptr && glyphs != nullptr);
  FontFactory().makeMetrics = false;
  AdmitTestClasses();
  new SourcePool;
  {
    TestJob job(kJob);
    ASSERT_EQ(job.database.LoadFromFile(Wide(data)), 1);
    GCountedPtr font(LoadObject<SampleFont>(ReadFile(spool)));
    ASSERT_TRUE(font);
    auto* body = dynamic_cast<SampleBody*>(font.As<SampleFont>()->Body());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->FaceName(), "Sample Sans");
    ASSERT_NE(body->file, nullptr);
    ASSERT_NE(body->file->Reader(), nullptr);
    EXPECT_EQ(GlyphText(*body->file), std::string(glyphs));
  }
  GTTFontPool::DeleteInstance();
}

}  // namespace
