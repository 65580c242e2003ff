// Font data files that the system cuts short (a file-size limit in a child
// process) are reported as failed saves, not as success.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "fonts/keyedtable.h"
#include "fonts/ttflpool.h"
#include "platform/classlib/rwfile.h"
#include "tests/fonts/fontbuilder.h"
#include "tests/fixtures/limitedchild.h"

namespace {

using testlimits::InLimitedChild;

using namespace fonttest;

// A pool whose engine fonts are font sources: one reader per source.
class SourcePool : public GTTFontPool {
 public:
  // Makes a new reader on each call without searching the entries, so a test should ask once per
  // source.
  GTTFontFile* FindOrCreate(void* engineFont) override {
    GLockHolder hold(PoolLock(), "sourcepool", 1, 2);
    auto* reader = new TestReader(NextNumber());
    Entries().push_back(std::make_unique<GTTFontPoolEntry>(reader));
    (void)engineFont;
    return CreateHandle(reader);
  }
  bool IsReaderClass(RWClassID id) const override { return id == TestReader::kClassId; }
};

// The result is empty if the directory cannot be made private, which callers must check.
std::string JobDirectory(uint32_t job) {
  const char* tmp = std::getenv("PRN_TEST_TMP");
  std::string base = tmp ? tmp : "/tmp/prnfonts-test";
  std::filesystem::create_directories(base);
  return MakePrivateJobDirectory(base, job);
}

TEST(FontDataFile, ASaveCutShortByTheSystemAnswersZero) {
  Factory();
  auto* pool = new SourcePool;
  auto source = GTTFontSource::FromBytes(
      BasicFont(Cmap({{3, 1, CmapFormat4({{0x20, 0x7E, -0x1F}})}})).Build());
  std::unique_ptr<GTTFontFile> handle(pool->FindOrCreate(source.get()));
  handle->RegisterJob(source.get(), 5);
  std::string dir = JobDirectory(5);
  ASSERT_FALSE(dir.empty());

  // The child works on its own copy of the pool. Its save does not end job 5's registration here,
  // so the full save below still has a reader to write. The lambda turns the expected answer of 0
  // into exit status 0.
  int result = InLimitedChild(40, [&] { return pool->SaveToFile(dir + "/cut.fnt", 5) == 0 ? 0 : 1; });
  EXPECT_EQ(result, 0);
  EXPECT_LE(std::filesystem::file_size(dir + "/cut.fnt"), 40u);

  // Without the limit the same save succeeds and reads back.
  ASSERT_EQ(pool->SaveToFile(dir + "/whole.fnt", 5), 1);
  // Shows that the limit of 40 bytes really fell inside the data.
  EXPECT_GT(std::filesystem::file_size(dir + "/whole.fnt"), 40u);
  EXPECT_EQ(pool->LoadFromFile(dir + "/whole.fnt", 6), 1);
  // The handle has to release its reader while the pool still exists.
  handle.reset();
  GTTFontPool::DeleteInstance();
}

TEST(FontDataFile, AKeyedTableSavedToACutFileAnswersZero) {
  std::string dir = JobDirectory(9);
  ASSERT_FALSE(dir.empty());
  TestReader reader(3);
  GKeyedObjectTable table;
  table.Insert(3, &reader);
  // The file is opened inside the child, so the limit applies to its writing alone.
  int result = InLimitedChild(16, [&] {
    RWFile file(dir + "/table.bin", RWFile::Mode::kTruncate);
    return table.SaveTo(file) == 0 ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  RWFile file(dir + "/whole.bin", RWFile::Mode::kTruncate);
  EXPECT_EQ(table.SaveTo(file), 1);
  // The reader lives on the stack, so it must leave the table before the table is destroyed.
  table.Take(3);
}

}  // namespace
