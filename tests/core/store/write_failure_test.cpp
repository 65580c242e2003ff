// Writes the system refuses (a file-size limit in a child process): stores and
// stream holders report them, and what a store took before stays readable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/diskstore.h"
#include "core/streamholder.h"
#include "tests/core/store/store_fixture.h"
#include "tests/fixtures/test_components.h"
#include "tests/fixtures/limitedchild.h"

using namespace storetest;

namespace {

using testlimits::InLimitedChild;

class WriteFailureTest : public StoreTest {};

TEST_F(WriteFailureTest, ObjectsStoredBeforeTheFileFilledStayReadable) {
  std::string path = NewPath();
  int result = InLimitedChild(256 * 1024, [&] {
    MPersistentCompositeOnDisk store(Wide(path), 1, 0);
    if (store.GetError() != 0) return 1;
    const std::string text(1000, 'x');
    int32_t stored = 0;
    while (store.GetError() == 0 && stored < 5000) {
      store.Store(new GTestLeaf(stored + 1, stored, text));
      if (static_cast<int32_t>(store.Count()) == stored + 1) ++stored;
    }
    if (store.GetError() == 0 || stored < 100) return 2;
    // Refused from now on, but everything taken so far reads back.
    store.Store(new GTestLeaf(-1, 0, text));
    if (static_cast<int32_t>(store.Count()) != stored) return 3;
    for (int32_t id = 1; id <= stored; ++id) {
      GCountedPtr back;
      store.PeekById(back, id);
      auto* leaf = back.As<GTestLeaf>();
      if (leaf == nullptr || leaf->value_ != id - 1 || leaf->text_ != text) return 4;
    }
    GCountedPtr taken;
    store.TakeById(taken, stored);
    if (!taken || static_cast<int32_t>(store.Count()) != stored - 1) return 5;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(WriteFailureTest, AnIndexThatCannotBeWrittenFailsTheClose) {
  std::string path = NewPath();
  // Room for the new file's header and tree, not for the records and index.
  int result = InLimitedChild(1024, [&] {
    MPersistentCompositeOnDisk store(Wide(path), 1, 0);
    if (store.GetError() != 0) return 1;
    for (int32_t i = 0; i < 20; ++i) store.Store(new GTestLeaf(i, i, std::string(100, 'y')));
    if (store.Count() != 20) return 2;
    store.Close();
    return store.GetError() != 0 ? 0 : 3;
  });
  EXPECT_EQ(result, 0);
}

TEST_F(WriteFailureTest, AStreamHolderReportsAFileCutShortAtItsClose) {
  std::string path = SpoolDirectory() + "/holder.bin";
  int result = InLimitedChild(100, [&] {
    GOutputStreamHolder holder(path, kBinaryStream);
    RWvostream* stream = holder.GetStream();
    if (stream == nullptr || !stream->good()) return 1;
    for (uint32_t i = 0; i < 1000; ++i) *stream << i;
    // The bytes wait in the file's buffer; only the close can tell.
    return holder.Close() ? 2 : 0;
  });
  EXPECT_EQ(result, 0);

  GOutputStreamHolder whole(path, kBinaryStream);
  for (uint32_t i = 0; i < 1000; ++i) *whole.GetStream() << i;
  EXPECT_TRUE(whole.Close());
  EXPECT_FALSE(whole.Close());
  EXPECT_EQ(FileBytes(path).size(), 4000u);

  uint8_t buffer[8];
  GOutputStreamHolder memory(buffer, sizeof buffer, kBinaryStream);
  *memory.GetStream() << uint32_t{1} << uint32_t{2};
  EXPECT_TRUE(memory.Close());
  GOutputStreamHolder small(buffer, sizeof buffer, kBinaryStream);
  *small.GetStream() << uint32_t{1} << uint32_t{2} << uint32_t{3};
  EXPECT_FALSE(small.Close());
}

}  // namespace
