// The TrueType font pool: sharing readers, releasing them, saving the readers
// a job registered and merging them back by stamp, job removal, clearing,
// font data files in private directories, and lock order under contention.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/composite.h"
#include "fonts/ttflpool.h"
#include "platform/classlib/rwbstream.h"
#include "tests/fonts/fontbuilder.h"

namespace {

using namespace fonttest;

// Checks who owns a font reader at each moment by watching reference counts, the pool's entries
// and the number of live readers. A handle holds one reference, and the pool's key table holds
// another once a reader is held or registered for a job; the entry that links an engine font to
// its reader holds none. Saving writes the readers registered for a job and ends that
// registration, and restoring brings them back by key and stamp. Each fixture test starts with a
// new pool and must end with as many live readers as it began with.
Bytes TestFont() { return BasicFont(Cmap({{3, 1, CmapFormat4({{0x20, 0x7E, -0x1F}})}})).Build(); }

// A pool whose engine fonts are font sources: one reader per source.
class TestPool : public GTTFontPool {
 public:
  struct Entry : GTTFontPoolEntry {
    Entry(GTTFontFileImp* reader, void* font) : GTTFontPoolEntry(reader), font(font) {}
    void* font;
  };
  GTTFontFile* FindOrCreate(void* engineFont) override {
    // Held over both the search and the insertion, so two threads asking for the same font cannot
    // each create a reader.
    GLockHolder hold(PoolLock(), "testpool", 1, 2);
    for (const auto& entry : Entries()) {
      // The cast relies on the entries being of type Entry, as those pushed below are. Fonts match
      // by address, not by content.
      if (static_cast<Entry*>(entry.get())->font == engineFont) return CreateHandle(entry->Reader());
    }
    auto* reader = new TestReader(NextNumber());
    Entries().push_back(std::make_unique<Entry>(reader, engineFont));
    return CreateHandle(reader);
  }
  // Tells the pool which stored classes it may create while restoring; objects of another class
  // make the restore fail.
  bool IsReaderClass(RWClassID id) const override { return id == TestReader::kClassId; }
  size_t EntryCount() { return Entries().size(); }
};

// The suite's directory for font data files.
std::string TempDirectory() {
  const char* tmp = std::getenv("PRN_TEST_TMP");
  std::string dir = tmp ? tmp : "/tmp/prnfonts-test";
  std::filesystem::create_directories(dir);
  return dir;
}

class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    Factory();
    // The live count is static and shared by the tests, so they compare against this starting
    // value and not against 0.
    live_ = TestReader::live.load();
    // Not deleted through this pointer: TearDown ends the pool with DeleteInstance, after which
    // pool_ must not be used.
    pool_ = new TestPool;
    source_ = GTTFontSource::FromBytes(TestFont());
    // The same bytes as source_ but another address, hence a different engine font with its own
    // reader.
    other_ = GTTFontSource::FromBytes(TestFont());
  }
  void TearDown() override {
    // The pool must go before the count is read, because its table may still hold readers. Handles
    // local to a test have ended by now.
    GTTFontPool::DeleteInstance();
    EXPECT_EQ(TestReader::live.load(), live_) << "readers left behind";
  }
  std::unique_ptr<GTTFontFile> Handle(GTTFontSource* source = nullptr) {
    return std::unique_ptr<GTTFontFile>(pool_->FindOrCreate(source ? source : source_.get()));
  }
  // The context is source_ in each request, so pass only handles made for source_. Loading glyphs
  // also raises the reader's stamp, which the restore tests depend on.
  void LoadGlyphs(GTTFontFile& handle, std::initializer_list<uint16_t> glyphs) {
    for (uint16_t g : glyphs) {
      GGlyphRequest request;
      request.context = source_.get();
      request.glyph = g;
      ASSERT_EQ(handle.LoadGlyph(request), 1);
    }
  }
  Bytes Save(uint32_t job) {
    RWVectorSink sink;
    RWbostream stream(sink);
    EXPECT_EQ(pool_->SaveTo(stream, job), 1);
    return sink.Bytes();
  }
  int32_t Restore(const Bytes& bytes) {
    RWMemorySource source(bytes);
    RWbistream stream(source);
    return pool_->RestoreFrom(stream);
  }

  int live_ = 0;
  TestPool* pool_ = nullptr;
  std::unique_ptr<GTTFontSource> source_;
  std::unique_ptr<GTTFontSource> other_;
};

TEST_F(Pool, OneReaderPerFontAndNumbersInOrder) {
  auto a = Handle();
  auto b = Handle();
  auto c = Handle(other_.get());
  EXPECT_EQ(a->Reader(), b->Reader());
  EXPECT_NE(a->Reader(), c->Reader());
  EXPECT_EQ(c->Reader()->Key(), a->Reader()->Key() + 1);
  // Two handles, two references: the pool's entry does not count as one.
  EXPECT_EQ(a->Reader()->References(), 2);
  GTTFontFile copy(*a);
  EXPECT_EQ(a->Reader()->References(), 3);
}

TEST_F(Pool, LastHandleDeletesAnUnheldReader) {
  auto a = Handle();
  auto b = Handle();
  a.reset();
  EXPECT_EQ(TestReader::live.load(), live_ + 1);
  b.reset();
  EXPECT_EQ(TestReader::live.load(), live_);
  EXPECT_EQ(pool_->EntryCount(), 0u);
}

TEST_F(Pool, ReleaseWithTwoReferencesOfAHeldReaderDropsItsEntryOnly) {
  auto a = Handle();
  GTTFontFileImp* reader = a->Reader();
  // The table's reference joins the handle's, which makes two.
  pool_->Hold(reader);
  EXPECT_EQ(reader->References(), 2);
  // The count falls from two to one, so just the table is left. The entry goes although the reader
  // lives on, and a later request for this font cannot find it.
  a.reset();
  EXPECT_EQ(pool_->EntryCount(), 0u);
  EXPECT_EQ(TestReader::live.load(), live_ + 1);
  EXPECT_EQ(pool_->Contains(reader->Key()), 1);
  EXPECT_EQ(reader->References(), 1);
  // The engine font now gets a new reader.
  auto again = Handle();
  EXPECT_NE(again->Reader(), reader);
  // Copied first, because ReleaseKey drops the last reference and the reader is gone afterwards.
  uint32_t key = reader->Key();
  EXPECT_EQ(pool_->ReleaseKey(key), 1);
  EXPECT_EQ(pool_->ReleaseKey(key), 0);
}

TEST_F(Pool, FindNeedsTheStampAndAddsAReference) {
  auto a = Handle();
  GTTFontFileImp* reader = a->Reader();
  pool_->Hold(reader);
  LoadGlyphs(*a, {1});
  uint32_t stamp = reader->Stamp();
  // The stamp asked for is a minimum. A pooled reader that knows less is not returned, and its
  // count stays the same.
  EXPECT_EQ(pool_->Find(reader->Key(), stamp + 1), nullptr);
  EXPECT_EQ(reader->References(), 2);
  EXPECT_EQ(pool_->Find(reader->Key(), stamp), reader);
  EXPECT_EQ(reader->References(), 3);
  EXPECT_EQ(pool_->Find(0xFFFFFFF0u, 0), nullptr);
  pool_->Release(reader);  // gives the found reference back
  EXPECT_EQ(reader->References(), 2);
  // Take removes the reader from the table without lowering its count, so the caller now owns that
  // reference and has to release it.
  EXPECT_EQ(pool_->Take(reader->Key()), reader);
  EXPECT_EQ(pool_->Contains(reader->Key()), 0);
  pool_->Release(reader);  // the table's reference came with it
  EXPECT_EQ(reader->References(), 1);
}

TEST_F(Pool, SavingForAJobWithoutReadersWritesACountOfZero) {
  auto a = Handle();
  // The count is written as four bytes even when there is nothing to save.
  EXPECT_EQ(Save(42), (Bytes{0, 0, 0, 0}));
}

TEST_F(Pool, SavingWritesRegisteredReadersOnce) {
  auto a = Handle();
  auto c = Handle(other_.get());
  a->RegisterJob(source_.get(), 7);
  c->RegisterJob(other_.get(), 8);
  LoadGlyphs(*a, {1, 2});
  Bytes first = Save(7);
  ASSERT_GE(first.size(), 8u);
  // The stream starts with a four-byte count, followed by the first reader's key in bytes 4 to 7,
  // low byte first.
  auto key = [](const Bytes& bytes) {
    return static_cast<uint32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
  };
  EXPECT_EQ(first[0], 1);  // one reader
  EXPECT_EQ(key(first), a->Reader()->Key());  // under its number
  // The first save ended the registration for job 7, so the second finds nothing to write.
  EXPECT_EQ(Save(7), (Bytes{0, 0, 0, 0}));
  Bytes other = Save(8);
  EXPECT_EQ(other[0], 1);
  EXPECT_EQ(key(other), c->Reader()->Key());
}

TEST_F(Pool, RestoringALowerOrEqualStampKeepsThePooledReader) {
  auto a = Handle();
  GTTFontFileImp* reader = a->Reader();
  a->RegisterJob(source_.get(), 5);
  LoadGlyphs(*a, {1});
  Bytes saved = Save(5);
  LoadGlyphs(*a, {2});  // the pooled reader now knows more
  // Success, even though the stored reader is dropped: the pooled one has glyphs 1 and 2, the
  // stored one just glyph 1.
  EXPECT_EQ(Restore(saved), 1);
  EXPECT_EQ(pool_->Find(reader->Key(), 0), reader);
  pool_->Release(reader);
  EXPECT_EQ(TestReader::live.load(), live_ + 1);
}

TEST_F(Pool, RestoringAHigherStampWithoutHandlesReplacesTheReader) {
  auto a = Handle();
  GTTFontFileImp* reader = a->Reader();
  uint32_t key = reader->Key();
  a->RegisterJob(source_.get(), 5);
  LoadGlyphs(*a, {1, 2, 3});
  Bytes saved = Save(5);
  // Back to a poorer reader under the same key, held by the table alone and
  // registered by another job that has not saved yet.
  a.reset();
  // Drops the reference the table has kept since RegisterJob. It outlasts the save, so without
  // this call the old reader would still occupy the key.
  pool_->ReleaseKey(key);
  auto* poorer = new TestReader(key);
  pool_->Hold(poorer);
  pool_->RegisterJob(poorer, 9);
  EXPECT_EQ(Restore(saved), 1);
  // A stamp of 0 accepts a reader with any stamp. The call adds a reference, which with the
  // table's makes the two expected below.
  GTTFontFileImp* restored = pool_->Find(key, 0);
  ASSERT_NE(restored, nullptr);
  EXPECT_NE(restored, poorer);
  EXPECT_EQ(restored->References(), 2);
  std::unique_ptr<GDataBlock> block;
  // Glyph 3 was loaded only before the save, so finding it cached shows that the stored reader
  // took over.
  EXPECT_EQ(restored->CachedGlyphData(3, block), 1);
  // Job 9's registration went with the reader.
  EXPECT_TRUE(restored->HasSavingJob(9));
  pool_->Release(restored);
  EXPECT_EQ(TestReader::live.load(), live_ + 1);
}

TEST_F(Pool, RestoringAHigherStampWithHandlesMergesTheCaches) {
  auto a = Handle();
  GTTFontFileImp* reader = a->Reader();
  a->RegisterJob(source_.get(), 5);
  LoadGlyphs(*a, {1, 2, 3});
  Bytes saved = Save(5);
  uint32_t savedStamp = reader->Stamp();
  uint32_t key = reader->Key();
  a.reset();
  pool_->ReleaseKey(key);
  // A new reader for the same key with fewer glyphs, used by a handle.
  auto* poorer = new TestReader(key);
  // A handle built directly on the reader, bypassing FindOrCreate. It points at this object, so
  // the restore may not replace it and has to bring the stored glyphs into it.
  GTTFontFile user(pool_, poorer);
  pool_->Hold(poorer);
  EXPECT_EQ(Restore(saved), 1);
  EXPECT_EQ(pool_->Find(poorer->Key(), 0), poorer);
  pool_->Release(poorer);
  // The merged reader takes the higher stamp along with the glyphs.
  EXPECT_EQ(poorer->Stamp(), savedStamp);
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(poorer->CachedGlyphData(3, block), 1);
}

TEST_F(Pool, RemoveJobDeletesReadersNoJobAndNoHandleNeeds) {
  auto a = Handle();
  auto c = Handle(other_.get());
  a->RegisterJob(source_.get(), 5);
  c->RegisterJob(other_.get(), 5);
  const uint32_t keyA = a->Reader()->Key();
  const uint32_t keyC = c->Reader()->Key();
  Bytes saved = Save(5);
  a.reset();
  c.reset();
  // Empties the table so that the readers seen later can only have come from the file.
  pool_->Clear();
  ASSERT_EQ(TestReader::live.load(), live_);
  // Job 6 reads the file back: both readers come back, loaded by job 6.
  std::string dir = MakePrivateJobDirectory(TempDirectory(), 6);
  ASSERT_FALSE(dir.empty());
  std::string path = dir + "/fonts.fnt";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved.data()),
                                             static_cast<std::streamsize>(saved.size()));
  ASSERT_EQ(pool_->LoadFromFile(path, 6), 1);
  EXPECT_EQ(TestReader::live.load(), live_ + 2);
  GTTFontFileImp* held = pool_->Find(keyC, 0);  // a handle keeps this one
  ASSERT_NE(held, nullptr);
  // No reader was loaded by job 0, so nothing may go.
  pool_->RemoveJob(0);
  EXPECT_EQ(TestReader::live.load(), live_ + 2);
  // Both readers lose their last job. The one for keyA has just the table's reference and is
  // deleted; the extra reference from Find keeps the other.
  pool_->RemoveJob(6);
  EXPECT_EQ(TestReader::live.load(), live_ + 1);
  EXPECT_EQ(pool_->Contains(keyA), 0);
  EXPECT_EQ(pool_->Contains(keyC), 1);
  pool_->Release(held);
  std::filesystem::remove_all(dir);
}

TEST_F(Pool, RemoveJobKeepsReadersAnotherJobStillHasToSave) {
  auto a = Handle();
  GTTFontFileImp* reader = a->Reader();
  const uint32_t key = reader->Key();
  a->RegisterJob(source_.get(), 5);  // job 5 will save it
  a.reset();
  // This one is the table's: registering for a job holds the reader by itself.
  EXPECT_EQ(reader->References(), 1);
  pool_->RemoveJob(6);  // another job's database cleans up after its own save
  EXPECT_EQ(pool_->Contains(key), 1);
  Bytes saved = Save(5);
  EXPECT_EQ(saved[0], 1);
  // The same call as before the save, but now no job is waiting to save the reader, so it goes.
  pool_->RemoveJob(6);
  EXPECT_EQ(pool_->Contains(key), 0);
  EXPECT_EQ(TestReader::live.load(), live_);
}

TEST_F(Pool, ClearReleasesTheReadersOfTheTableAndKeepsNumbering) {
  auto a = Handle();
  auto c = Handle(other_.get());
  pool_->Hold(a->Reader());
  pool_->Hold(c->Reader());
  GTTFontFileImp* used = a->Reader();
  const uint32_t last = c->Reader()->Key();
  c.reset();
  pool_->Clear();
  EXPECT_EQ(TestReader::live.load(), live_ + 1);  // the one a handle holds
  EXPECT_EQ(used->References(), 1);
  // Clearing must not restart the numbers, or a handle saved earlier could match another font's
  // reader.
  EXPECT_GT(pool_->NextNumber(), last);
  a.reset();
  EXPECT_EQ(TestReader::live.load(), live_);
}

TEST_F(Pool, NumbersAreNeverReusedSoSavedHandlesFindOnlyTheirOwnReader) {
  auto a = Handle();
  pool_->Hold(a->Reader());
  LoadGlyphs(*a, {1});
  RWVectorSink sink;
  RWbostream out(sink);
  RWWriteObject(out, a.get());
  const uint32_t keyA = a->Reader()->Key();
  pool_->Clear();  // the last device went; a handle still holds the reader
  // Another font gets a number of its own.
  auto c = Handle(other_.get());
  EXPECT_NE(c->Reader()->Key(), keyA);
  pool_->Hold(c->Reader());
  // With equal stamps the key alone can keep the saved handle from binding to this reader.
  c->Reader()->SetStamp(a->Reader()->Stamp());
  Bytes bytes = sink.Bytes();
  RWMemorySource source(bytes);
  RWbistream in(source);
  std::unique_ptr<GTTFontFile> back(RWReadObjectAs<GTTFontFile>(in));
  ASSERT_TRUE(back);
  EXPECT_NE(back->Reader(), c->Reader());  // not bound to another font's reader
  pool_->ReleaseKey(c->Reader()->Key());
}

TEST_F(Pool, HandlesRestoreTheirReaderByKeyAndStamp) {
  auto a = Handle();
  pool_->Hold(a->Reader());
  LoadGlyphs(*a, {1});
  RWVectorSink sink;
  RWbostream out(sink);
  // The handle stores its reader's key and stamp, so reading it back depends on the pool still
  // having that reader.
  RWWriteObject(out, a.get());
  Bytes bytes = sink.Bytes();
  {
    RWMemorySource source(bytes);
    RWbistream in(source);
    std::unique_ptr<GTTFontFile> back(RWReadObjectAs<GTTFontFile>(in));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Reader(), a->Reader());
    EXPECT_TRUE(back->IsDeepEqual(a.get()));
  }
  // A pooled reader whose stamp is lower than the saved one is not taken.
  a->Reader()->SetStamp(0);
  RWMemorySource source(bytes);
  RWbistream in(source);
  std::unique_ptr<GTTFontFile> back(RWReadObjectAs<GTTFontFile>(in));
  ASSERT_TRUE(back);
  // The handle itself is still read, but without a reader, and asking it for glyph data gives
  // length 0.
  EXPECT_EQ(back->Reader(), nullptr);
  std::unique_ptr<GDataBlock> block;
  EXPECT_EQ(back->GetGlyphData(source_.get(), 1, 1, block), 0u);
  pool_->ReleaseKey(a->Reader()->Key());
}

TEST_F(Pool, MalformedFontDataAddsOnlyWholeReaders) {
  auto a = Handle();
  auto c = Handle(other_.get());
  a->RegisterJob(source_.get(), 5);
  c->RegisterJob(other_.get(), 5);
  LoadGlyphs(*a, {1});
  Bytes saved = Save(5);
  a.reset();
  c.reset();
  pool_->Clear();
  // Cuts fall at 0, 41, 82 and so on. A cut may leave whole readers in the pool, which Clear
  // removes; a half-read one left behind would show in the live count below.
  for (size_t cut = 0; cut < saved.size(); cut += 41) {
    Restore(Bytes(saved.begin(), saved.begin() + cut));
    pool_->Clear();
  }
  EXPECT_EQ(TestReader::live.load(), live_);
  Bytes wrongKey = saved;
  wrongKey[4] ^= 0x40;  // an entry key that is not its reader's number
  // The odd entry is passed over and the restore still succeeds, since the rest of the stream is
  // whole.
  EXPECT_EQ(Restore(wrongKey), 1);
  EXPECT_EQ(pool_->Contains(static_cast<uint32_t>(wrongKey[4] | wrongKey[5] << 8 | wrongKey[6] << 16 |
                                                  wrongKey[7] << 24)), 0);
  pool_->Clear();
  Bytes hugeCount = saved;
  // The top byte of the count, so 2 readers become 0x7F000002, far more than the stream holds.
  hugeCount[3] = 0x7F;
  EXPECT_EQ(Restore(hugeCount), 0);
  // Objects that are not readers are not created at all.
  auto* composite = new MPersistentComposite;
  RWVectorSink sink;
  RWbostream out(sink);
  // A count of one and a key of 0, the layout Save produces, so that the class of the object is
  // what stops the restore.
  out << uint32_t{1} << uint32_t{0};
  RWWriteObject(out, composite);
  delete composite;
  EXPECT_EQ(Restore(sink.Bytes()), 0);
  EXPECT_EQ(pool_->Contains(0), 0);
}

TEST_F(Pool, FontDataFilesOnlyInPrivateDirectories) {
  std::string base = TempDirectory();
  auto a = Handle();
  const uint32_t key = a->Reader()->Key();
  a->RegisterJob(source_.get(), 5);
  std::string dir = MakePrivateJobDirectory(base, 5);
  ASSERT_FALSE(dir.empty());
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(pool_->LoadFromFile(dir + "/missing.fnt", 5), 0);
  ASSERT_EQ(pool_->SaveToFile(dir + "/fonts.fnt", 5), 1);

  std::string shared = base + "/shared";
  std::filesystem::create_directories(shared);
  // Set separately because the umask would take bits away from the mode given at creation.
  chmod(shared.c_str(), 0777);
  // A valid file, so the refusal below can only be due to the directory.
  std::filesystem::copy_file(dir + "/fonts.fnt", shared + "/fonts.fnt",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(pool_->LoadFromFile(shared + "/fonts.fnt", 6), 0);
  EXPECT_EQ(pool_->SaveToFile(shared + "/out.fnt", 5), 0);
  // Clears a link left by an earlier run; create_symlink throws if the name exists.
  std::filesystem::remove(dir + "/link.fnt");
  std::filesystem::create_symlink(dir + "/fonts.fnt", dir + "/link.fnt");
  EXPECT_EQ(pool_->LoadFromFile(dir + "/link.fnt", 6), 0);
  EXPECT_EQ(pool_->SaveToFile(dir + "/link.fnt", 5), 0);

  a.reset();
  pool_->Clear();
  // The file refused in the shared directory and through the link loads here, so its content was
  // not the cause. The pool was emptied first, so finding the key shows that it was read.
  EXPECT_EQ(pool_->LoadFromFile(dir + "/fonts.fnt", 6), 1);
  EXPECT_EQ(pool_->Contains(key), 1);
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(shared);
}

TEST_F(Pool, HandlesAndPoolOperationsTogetherNeitherDeadlockNorLeak) {
  constexpr int kRounds = 3000;
  // NextNumber uses up a number itself, so the first reader made below gets the one after it.
  const uint32_t first = pool_->NextNumber() + 1;
  std::atomic<bool> stop{false};
  std::thread users([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto handle = Handle(i % 2 ? source_.get() : other_.get());
      GGlyphRequest request;
      request.context = i % 2 ? source_.get() : other_.get();
      request.glyph = static_cast<uint16_t>(i % 10);
      handle->LoadGlyph(request);
      // Spreads registrations over jobs 1 to 4, the ones the other thread cycles through. A
      // registered reader outlives its handle until that thread removes it.
      if (i % 3 == 0) handle->RegisterJob(request.context, 1 + i % 4);
      GTTFontFile copy(*handle);
    }
    stop = true;
  });
  std::thread janitor([&] {
    uint32_t job = 1;
    while (!stop) {
      RWVectorSink sink;
      RWbostream out(sink);
      pool_->SaveTo(out, job);
      pool_->RemoveJob(job);
      // Find may return a reader the other thread is using; its reference must be given back or
      // the reader would never be deleted.
      if (GTTFontFileImp* r = pool_->Find(first, 0)) pool_->Release(r);
      pool_->Contains(first + 1);
      job = job % 4 + 1;
    }
  });
  users.join();
  janitor.join();
  // Readers registered after the last pass for their job are still in the table and have to go
  // before the count.
  pool_->ReleaseAll();
  EXPECT_EQ(TestReader::live.load(), live_);
}

}  // namespace
