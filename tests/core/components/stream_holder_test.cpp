// Stream holders: a stream of the asked kind over memory or a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/composite.h"
#include "core/streamholder.h"
#include "tests/fixtures/tempfiles.h"
#include "tests/fixtures/test_components.h"

namespace {

std::string TempPath(const std::string& name) { return tempfiles::TempPath("stream_holder_test", name); }

class StreamHolderKind : public testing::TestWithParam<int32_t> {};

TEST_P(StreamHolderKind, MemoryRoundTrip) {
  // A composite with one leaf makes the stream carry nested objects and a string, not just a
  // single value.
  GCountedPtr graph(new MPersistentComposite(4));
  graph->Insert(new GTestLeaf(5, 6, "seven"));
  std::vector<uint8_t> buffer(256);
  GOutputStreamHolder out(buffer.data(), buffer.size(), GetParam());
  ASSERT_NE(out.GetStream(), nullptr);
  RWWriteObject(*out.GetStream(), graph.Get());
  ASSERT_TRUE(out.GetStream()->good());
  // The position is taken before reading because the input holder gets exactly this many bytes,
  // not all 256. A reader that wants more than was written then runs out, and the equal position
  // at the end shows that nothing was left over.
  uint64_t written = out.GetPosition();
  EXPECT_GT(written, 0u);
  if (GetParam() == kEndianStream) {
    EXPECT_EQ(buffer[0], 'e');
  }

  GInputStreamHolder in(buffer.data(), written, GetParam());
  ASSERT_NE(in.GetStream(), nullptr);
  GCountedPtr back(RWReadObjectAs<MPersistentComposite>(*in.GetStream()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(graph.Get()));
  EXPECT_EQ(in.GetPosition(), written);
}

TEST_P(StreamHolderKind, FileRoundTripWithOwnerOnlyPermissions) {
  std::string path = TempPath("graph" + std::to_string(GetParam()));
  GCountedPtr graph(new GTestLeaf(5, 6, "seven"));
  // The umask is cleared so that the file's mode is exactly what the holder asked for. Under a
  // umask of 077, a request for 0666 would also end as 0600 and pass unnoticed. The mask belongs
  // to the whole process, so it is put back before any assertion that can leave the test.
  mode_t saved = ::umask(0);
  {
    // The inner scope ends the output holder before the file is examined and read back.
    GOutputStreamHolder out(path, GetParam());
    RWWriteObject(*out.GetStream(), graph.Get());
    EXPECT_TRUE(out.GetStream()->good());
  }
  ::umask(saved);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  GInputStreamHolder in(path, GetParam());
  GCountedPtr back(RWReadObjectAs<GTestLeaf>(*in.GetStream()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsDeepEqual(graph.Get()));
  EXPECT_EQ(in.GetPosition(), std::filesystem::file_size(path));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamHolderKind, testing::Values(kPortableStream, kBinaryStream, kEndianStream));

TEST(StreamHolder, AnUnknownKindHasNoStream) {
  uint8_t buffer[16] = {};
  for (int32_t kind : {-1, 3, 100}) {
    GOutputStreamHolder out(buffer, sizeof buffer, kind);
    EXPECT_EQ(out.GetStream(), nullptr);
    EXPECT_EQ(out.GetPosition(), 0u);
    GInputStreamHolder in(buffer, sizeof buffer, kind);
    EXPECT_EQ(in.GetStream(), nullptr);
    EXPECT_EQ(in.GetPosition(), 0u);
  }
  std::string path = TempPath("unknown");
  // The kind has to be checked before the file is opened, or an empty file would be left behind.
  GOutputStreamHolder file(path, 7);
  EXPECT_EQ(file.GetStream(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing created for no stream
}

TEST(StreamHolder, AFullBufferFailsTheStream) {
  // Six bytes hold one four-byte integer but not two. The second write fails and the position
  // stays at 4, so the value that did not fit is not counted.
  uint8_t buffer[6] = {};
  GOutputStreamHolder out(buffer, sizeof buffer, kBinaryStream);
  *out.GetStream() << int32_t{1};
  EXPECT_TRUE(out.GetStream()->good());
  *out.GetStream() << int32_t{2};
  EXPECT_TRUE(out.GetStream()->fail());
  EXPECT_EQ(out.GetPosition(), 4u);
}

TEST(StreamHolder, OutputSeeksAndInputDoesNot) {
  uint8_t buffer[8] = {};
  GOutputStreamHolder out(buffer, sizeof buffer, kBinaryStream);
  *out.GetStream() << int32_t{0} << int32_t{2};
  // Going back to 0 and writing 1 replaces bytes 0 to 3 only, so the 2 at byte 4 survives. A seek
  // to 100, beyond the eight-byte buffer, fails the stream.
  out.SeekTo(0);
  EXPECT_EQ(out.GetPosition(), 0u);
  *out.GetStream() << int32_t{1};
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[4], 2);
  out.SeekTo(100);
  EXPECT_TRUE(out.GetStream()->fail());

  GInputStreamHolder in(buffer, sizeof buffer, kBinaryStream);
  int32_t value = 0;
  *in.GetStream() >> value;
  // On input the call has no effect: the position stays at 4, after the integer just read.
  in.SeekTo(0);
  EXPECT_EQ(in.GetPosition(), 4u);
}

TEST(StreamHolder, OutputFileIsTruncatedAndAMissingInputFileFails) {
  std::string path = TempPath("truncate");
  {
    // The old content is longer than the new, so a file that was not truncated would still measure
    // 100 bytes instead of 2.
    std::ofstream old(path, std::ios::binary);
    old << std::string(100, 'x');
  }
  {
    GOutputStreamHolder out(path, kBinaryStream);
    *out.GetStream() << int16_t{1};
  }
  EXPECT_EQ(std::filesystem::file_size(path), 2u);

  GInputStreamHolder missing(TempPath("missing"), kBinaryStream);
  // A file that cannot be opened still gives a stream, already failed, whereas an unknown kind
  // gives a null stream. Callers have to tell the two apart.
  ASSERT_NE(missing.GetStream(), nullptr);
  EXPECT_TRUE(missing.GetStream()->fail());
  GOutputStreamHolder unwritable(TempPath("no_such_dir") + "/x", kBinaryStream);
  ASSERT_NE(unwritable.GetStream(), nullptr);
  EXPECT_TRUE(unwritable.GetStream()->fail());
}

}  // namespace
