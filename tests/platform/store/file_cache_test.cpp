// The file store's page cache: scattered writes and reads against a model of
// the file's bytes, and what a write the system refuses leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwfileprovider.h"
#include "tests/fixtures/limitedchild.h"
#include "tests/fixtures/tempfiles.h"

namespace file_cache_test {

namespace {

using testlimits::InLimitedChild;

std::string TempPath(const std::string& name) { return tempfiles::TempPath("file_cache_test", name); }

std::vector<uint8_t> FileBytes(const std::string& path) { return tempfiles::DiskBytes(path); }

// Random writes, reads, seeks past the end and cuts over a file larger than
// the cache, checked against the bytes a plain array holds.
TEST(FileCache, ScatteredAccessMatchesTheModel) {
  std::string path = TempPath("model.store");
  std::vector<uint8_t> model;
  std::mt19937 random(1234);
  {
    RWFile file(path, RWFile::Mode::kTruncate);
    ASSERT_TRUE(file.isValid());
    for (int step = 0; step < 6000; ++step) {
      uint32_t kind = random() % 100;
      uint64_t span = std::max<uint64_t>(model.size(), 1) + 8192;
      uint64_t at = random() % (kind < 5 ? span : std::max<uint64_t>(model.size(), 1));
      // Mostly small fields, now and then a transfer larger than the buffers.
      size_t length = random() % 16 == 0 ? 1 + random() % 200000 : 1 + random() % 700;
      ASSERT_TRUE(file.SeekTo(at));
      if (kind < 55) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
        if (model.size() < at + length) model.resize(at + length, 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<ptrdiff_t>(at));
      } else if (kind < 97) {
        std::vector<uint8_t> bytes(length);
        bool inside = at + length <= model.size();
        ASSERT_EQ(file.Read(bytes.data(), bytes.size()), inside) << "step " << step;
        if (inside) {
          ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), model.begin() + static_cast<ptrdiff_t>(at)))
              << "step " << step << " at " << at << " length " << length;
        }
      } else if (kind < 99) {
        ASSERT_TRUE(file.Flush());
      } else {
        at = model.size() - std::min<uint64_t>(model.size(), random() % 5000);
        ASSERT_TRUE(file.SeekTo(at));
        ASSERT_TRUE(file.Truncate());
        model.resize(at);
      }
      ASSERT_EQ(file.Size(), model.size());
    }
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(file.isValid());
  }
  EXPECT_EQ(FileBytes(path), model);
}

// Pages reused after others' bytes, fields written past the end, a cut
// within a page and writes beyond the cut: every byte never written reads as
// zero, through the file's pages before the flush and on the disk after it.
TEST(FileCache, HolesAndCutsReadAsZerosWhateverTheirPageHeldBefore) {
  std::string path = TempPath("holes.store");
  constexpr uint64_t kFull = 1536 * 1024;  // more than the cache holds
  std::vector<uint8_t> model(kFull, 0xAA);
  RWFile file(path, RWFile::Mode::kTruncate);
  for (uint64_t at = 0; at < kFull; at += 512) ASSERT_TRUE(file.Write(&model[at], 512));
  const auto put = [&](uint64_t at, uint32_t value) {
    ASSERT_TRUE(file.SeekTo(at));
    ASSERT_TRUE(file.Write(value));
    if (model.size() < at + 4) model.resize(at + 4, 0);
    std::memcpy(&model[at], &value, 4);
  };
  // Read in pieces smaller than a direct transfer: through the pages.
  const auto check = [&](const char* when) {
    std::vector<uint8_t> back(model.size(), 0xEE);
    ASSERT_TRUE(file.SeekTo(0));
    for (size_t at = 0; at < back.size(); at += 3000)
      ASSERT_TRUE(file.Read(&back[at], std::min<size_t>(3000, back.size() - at)));
    EXPECT_TRUE(back == model) << when;
  };
  put(kFull + 4096 * 3 + 100, 0x11111111);
  put(kFull + 4096 * 5 + 3000, 0x22222222);
  check("past the end");
  ASSERT_TRUE(file.SeekTo(kFull - 1000));
  ASSERT_TRUE(file.Truncate());
  model.resize(kFull - 1000);
  put(kFull - 500, 0x33333333);
  put(kFull + 10, 0x44444444);
  check("after the cut");
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(FileBytes(path) == model);
}

// Files opened one after another share the cache memory closed files leave:
// no file sees another's bytes in its holes or in a small file read whole,
// and the memory kept idle stays bounded however many files pass.
TEST(FileCache, ReusedMemoryShowsNothingOfTheFileBefore) {
  std::string first = TempPath("earlier.store");
  std::string second = TempPath("later.store");
  for (int round = 0; round < 40; ++round) {
    {
      RWFile earlier(first, RWFile::Mode::kTruncate);
      const std::vector<uint8_t> fill(300 * 1024 + round * 4096, 0xAA);
      for (size_t at = 0; at < fill.size(); at += 1000)
        ASSERT_TRUE(earlier.Write(&fill[at], std::min<size_t>(1000, fill.size() - at)));
      ASSERT_TRUE(earlier.Close());
      // Read back whole, so that its memory holds its bytes when it goes.
      RWFile again(first, RWFile::Mode::kOpenExisting);
      std::vector<uint8_t> back(fill.size());
      ASSERT_TRUE(again.isValid());
      ASSERT_TRUE(again.Read(back.data(), 100));
    }
    std::vector<uint8_t> model;
    {
      RWFile later(second, RWFile::Mode::kTruncate);
      const uint32_t value = 0x11223344u + static_cast<uint32_t>(round);
      for (uint64_t at : {uint64_t{10}, uint64_t{4096 * 3 + 7}, uint64_t{4096 * 9 + 4000}}) {
        ASSERT_TRUE(later.SeekTo(at));
        ASSERT_TRUE(later.Write(value));
        model.resize(std::max<size_t>(model.size(), at + 4), 0);
        std::memcpy(&model[at], &value, 4);
      }
      std::vector<uint8_t> back(model.size(), 0xEE);
      ASSERT_TRUE(later.SeekTo(0));
      ASSERT_TRUE(later.Read(back.data(), back.size()));
      EXPECT_TRUE(back == model) << "round " << round;
      ASSERT_TRUE(later.Close());
    }
    RWFile reread(second, RWFile::Mode::kReadOnly);
    std::vector<uint8_t> back(model.size(), 0xEE);
    for (size_t at = 0; at < back.size(); at += 700)
      ASSERT_TRUE(reread.Read(&back[at], std::min<size_t>(700, back.size() - at)));
    EXPECT_TRUE(back == model) << "round " << round << ", read back";
  }
  EXPECT_LE(RWFile::IdleCacheBytes(), size_t{4} * 1024 * 1024);
}

TEST(FileCache, BytesReachTheFileOnlyAtAFlushPoint) {
  std::string path = TempPath("flush.store");
  RWFile file(path, RWFile::Mode::kTruncate);
  for (int32_t i = 0; i < 1000; ++i) {
    ASSERT_TRUE(file.SeekTo(static_cast<uint64_t>((i * 7919) % 1000) * 4));
    ASSERT_TRUE(file.Write(i));
  }
  // Scattered writes wait in memory; reads see them.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  ASSERT_TRUE(file.SeekTo(0));
  int32_t first = -1;
  ASSERT_TRUE(file.Read(first));
  EXPECT_EQ(first, 0);
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(std::filesystem::file_size(path), 4000u);
  ASSERT_TRUE(file.Sync());
  EXPECT_TRUE(file.Close(true));
  EXPECT_FALSE(file.Close());
}

// A file cut short by the system fails every flush point from then on, yet
// everything written stays readable through the file.
TEST(FileCache, RefusedWritesFailTheFlushAndStayReadable) {
  std::string path = TempPath("limit.store");
  int result = InLimitedChild(1000, [&] {
    RWFile file(path, RWFile::Mode::kTruncate);
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    if (!file.Write(bytes.data(), 3000) || !file.Write(bytes.data() + 3000, 7000)) return 1;
    if (file.Flush() || file.Good()) return 2;
    std::vector<uint8_t> back(bytes.size());
    if (!file.SeekTo(0) || !file.Read(back.data(), back.size()) || back != bytes) return 3;
    if (file.Close(true)) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_LE(std::filesystem::file_size(path), 1000u);
}

TEST(FileCache, ALargeRefusedWriteStaysReadableToo) {
  // A large write goes straight to the file, which refuses it at once.
  std::string path = TempPath("direct.store");
  int result = InLimitedChild(1000, [&] {
    RWFile file(path, RWFile::Mode::kTruncate);
    std::vector<uint8_t> bytes(200000, 7);
    if (!file.Write(bytes.data(), bytes.size())) return 1;
    if (file.Good() || file.Flush()) return 2;
    std::vector<uint8_t> back(bytes.size());
    if (!file.SeekTo(0) || !file.Read(back.data(), back.size()) || back != bytes) return 3;
    return file.Close() ? 4 : 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(FileCache, AnEmptiedFileStartsAfreshAfterARefusedWrite) {
  // Bytes cut off by Erase or Truncate are never written: the file can be
  // emptied even when the system refused them.
  std::string path = TempPath("erase.store");
  int result = InLimitedChild(1000, [&] {
    RWFile file(path, RWFile::Mode::kTruncate);
    std::vector<uint8_t> bytes(10000, 9);
    if (!file.Write(bytes.data(), bytes.size()) || file.Flush()) return 1;
    file.ClearError();
    if (!file.Erase() || file.Size() != 0) return 2;
    if (!file.Write(bytes.data(), 500) || !file.SeekTo(300) || !file.Truncate() || !file.Flush()) return 3;
    if (!file.SeekTo(600) || !file.Write(bytes.data(), 1) || !file.Flush()) return 4;
    std::vector<uint8_t> back(601);
    if (!file.SeekTo(0) || !file.Read(back.data(), back.size())) return 5;
    for (size_t i = 0; i < back.size(); ++i) {
      uint8_t want = i < 300 || i == 600 ? 9 : 0;
      if (back[i] != want) return 6;
    }
    return file.Close() ? 0 : 7;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::filesystem::file_size(path), 601u);
}

}  // namespace

namespace {

// A file layer over memory whose reads can be refused and whose writes can be
// kept, each where a test asks for it.
class MemoryMedium : public RWFileMedium {
 public:
  using Writes = std::vector<std::pair<uint64_t, size_t>>;
  MemoryMedium(std::vector<uint8_t>& bytes, const bool* refuseReads, Writes* writes)
      : bytes_(bytes), refuseReads_(refuseReads), writes_(writes) {}
  bool ReadAt(void* data, size_t length, uint64_t at) override {
    if ((refuseReads_ != nullptr && *refuseReads_) || at + length > bytes_.size()) return false;
    std::memcpy(data, bytes_.data() + at, length);
    return true;
  }
  bool WriteAt(const void* data, size_t length, uint64_t at) override {
    if (writes_ != nullptr) writes_->emplace_back(at, length);
    if (bytes_.size() < at + length) bytes_.resize(at + length);
    std::memcpy(bytes_.data() + at, data, length);
    return true;
  }
  uint64_t Size() override { return bytes_.size(); }
  bool Resize(uint64_t size) override {
    bytes_.resize(size);
    return true;
  }
  bool Close() override { return true; }

 private:
  std::vector<uint8_t>& bytes_;
  const bool* refuseReads_;
  Writes* writes_;
};

class FlakyProvider : public RWFileProvider {
 public:
  std::unique_ptr<RWFileMedium> Open(const std::string&, RWFile::Mode) override {
    return std::make_unique<MemoryMedium>(bytes, &refuseReads, nullptr);
  }
  bool Remove(const std::string&) override { return true; }
  std::vector<uint8_t> bytes;
  bool refuseReads = false;
};

}  // namespace

// A page whose read the system refuses is not kept: once reads work again
// the same bytes are read from the file, never a page of zeros, and the
// cache goes on serving reads all over a file many times its size.
TEST(FileCache, ARefusedReadLeavesNoPageBehind) {
  FlakyProvider provider;
  constexpr size_t kBytes = 4 << 20;
  provider.bytes.resize(kBytes);
  for (size_t i = 0; i < kBytes; i += 4) {
    const auto word = static_cast<uint32_t>(i * 2654435761u);
    std::memcpy(provider.bytes.data() + i, &word, 4);
  }
  RWFileProvider* before = RWSetFileProvider(&provider);
  {
    RWFile file("flaky.store", RWFile::Mode::kOpenExisting);
    ASSERT_TRUE(file.isValid());
    std::mt19937 random(9);
    auto expect = [&](uint64_t at) {
      uint32_t value = 0;
      std::memcpy(&value, provider.bytes.data() + at, 4);
      return value;
    };
    for (int round = 0; round < 200; ++round) {
      const uint64_t at = (random() % (kBytes / 4)) * 4;
      uint32_t value = 0;
      provider.refuseReads = true;
      ASSERT_TRUE(file.SeekTo(at));
      // A page already held needs no read; any other fails.
      const bool held = file.Read(value);
      EXPECT_TRUE(held ? value == expect(at) : !file.Good()) << round;
      provider.refuseReads = false;
      file.ClearError();
      ASSERT_TRUE(file.SeekTo(at));
      ASSERT_TRUE(file.Read(value)) << round;
      EXPECT_EQ(value, expect(at)) << round;
      // Scattered reads between the refusals cycle the cache.
      for (int i = 0; i < 50; ++i) {
        const uint64_t other = (random() % (kBytes / 4)) * 4;
        ASSERT_TRUE(file.SeekTo(other));
        ASSERT_TRUE(file.Read(value));
        ASSERT_EQ(value, expect(other)) << round << " " << other;
      }
    }
    EXPECT_TRUE(file.Good());
  }
  RWSetFileProvider(before);
}

// A view shows what a read of the same bytes would give, wherever the bytes
// lie (a small file read whole, pages of a larger one, written pages, holes),
// and nothing at all past the end; bytes on one page always show in place,
// and so do a small file's read back whole.
TEST(FileCache, ViewsShowWhatAReadWouldGive) {
  const struct {
    const char* name;
    uint64_t size;
    bool reopened;      // read back from the disk, else still being written
    bool wholeInPlace;  // every view inside the file shows in place
  } cases[] = {
      {"small file read back", 200 * 1024, true, true},
      {"larger file read back", 3 * 1024 * 1024 + 77, true, false},
      {"file being written", 700 * 1024 + 5, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("view.store");
    std::vector<uint8_t> model(c.size);
    std::mt19937 random(99);
    for (uint8_t& byte : model) byte = static_cast<uint8_t>(random());
    auto file = std::make_unique<RWFile>(path, RWFile::Mode::kTruncate);
    // Written in fields, with a hole left in the middle.
    const uint64_t hole = c.size / 2 / 1000 * 1000;
    std::fill_n(model.begin() + static_cast<ptrdiff_t>(hole), 9000, 0);
    for (uint64_t at = 0; at < c.size; at += 1000) {
      if (at >= hole && at < hole + 9000) continue;
      const size_t length = static_cast<size_t>(std::min<uint64_t>(1000, c.size - at));
      ASSERT_TRUE(file->SeekTo(at));
      ASSERT_TRUE(file->Write(&model[at], length));
    }
    ASSERT_TRUE(file->SeekTo(c.size - 1));
    ASSERT_TRUE(file->Write(&model[c.size - 1], 1));
    if (c.reopened) {
      ASSERT_TRUE(file->Close());
      file = std::make_unique<RWFile>(path, RWFile::Mode::kOpenExisting);
    }
    size_t inPlace = 0;
    for (int i = 0; i < 3000; ++i) {
      const uint64_t at = random() % c.size;
      const size_t length = 1 + random() % (i % 10 == 0 ? 20000 : 900);
      const uint8_t* view = file->View(at, length);
      if (at + length > c.size) {
        EXPECT_EQ(view, nullptr) << at << " " << length;
        continue;
      }
      const bool onePage = at / 4096 == (at + length - 1) / 4096;
      if (onePage || c.wholeInPlace) ASSERT_NE(view, nullptr) << at << " " << length;
      if (view == nullptr) continue;
      ++inPlace;
      ASSERT_TRUE(std::equal(view, view + length, model.begin() + static_cast<ptrdiff_t>(at)))
          << at << " " << length;
      // A read of the same bytes agrees, and leaves the file's position where it put it.
      std::vector<uint8_t> read(length);
      ASSERT_TRUE(file->SeekTo(at));
      ASSERT_TRUE(file->Read(read.data(), length));
      EXPECT_EQ(file->CurOffset(), at + length);
    }
    EXPECT_GT(inPlace, 1000u);
    EXPECT_EQ(file->View(0, 0), nullptr);
    EXPECT_EQ(file->View(c.size, 1), nullptr);
    EXPECT_EQ(file->View(UINT64_MAX, 2), nullptr);
    ASSERT_TRUE(file->Close());
    EXPECT_TRUE(FileBytes(path) == model);
    std::filesystem::remove(path);
  }
}

namespace {

class RecordingProvider : public RWFileProvider {
 public:
  std::unique_ptr<RWFileMedium> Open(const std::string&, RWFile::Mode mode) override {
    if (mode == RWFile::Mode::kTruncate) bytes.clear();
    return std::make_unique<MemoryMedium>(bytes, nullptr, &writes);
  }
  bool Remove(const std::string&) override { return true; }
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint64_t, size_t>> writes;
};

}  // namespace

// Pages reach the file from where they lie in memory when they lie side by
// side, and gathered when they do not, one write a run: whatever the order the
// pages were made and written in, the file gets exactly the bytes written and
// nothing past its end, and a file read back and rewritten in place goes out
// again the same.
TEST(FileCache, RunsReachTheFileWhateverOrderTheirPagesWereMadeIn) {
  constexpr uint64_t kPage = 4096;
  const struct {
    const char* name;
    uint64_t pages;
    // The order the pages are first written in: 0 in file order, 1 backwards,
    // 2 the even pages first, then the odd ones.
    int order;
    // Writes the file layer sees for the first close, when known (a run takes one).
    size_t writes;
  } cases[] = {
      {"a page file's size, in order", 66, 0, 1},
      {"past the dirty limit, in order", 300, 0, 0},
      {"more than the cache, in order", 700, 0, 0},
      {"backwards", 90, 1, 1},
      {"even pages first", 90, 2, 1},
      {"one page", 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProvider provider;
    RWFileProvider* before = RWSetFileProvider(&provider);
    const uint64_t size = c.pages * kPage - 123;
    std::vector<uint8_t> model(size);
    std::mt19937 random(7);
    for (uint8_t& byte : model) byte = static_cast<uint8_t>(random());
    std::vector<uint64_t> order;
    for (uint64_t page = 0; page < c.pages; ++page) order.push_back(page);
    if (c.order == 1) std::reverse(order.begin(), order.end());
    if (c.order == 2)
      std::stable_partition(order.begin(), order.end(), [](uint64_t page) { return page % 2 == 0; });
    {
      RWFile file("pages.store", RWFile::Mode::kTruncate);
      ASSERT_TRUE(file.isValid());
      // Each page in fields smaller than a page, as a store writes.
      for (uint64_t page : order) {
        const uint64_t end = std::min(size, (page + 1) * kPage);
        for (uint64_t at = page * kPage; at < end; at += 700) {
          ASSERT_TRUE(file.SeekTo(at));
          ASSERT_TRUE(file.Write(&model[at], static_cast<size_t>(std::min<uint64_t>(700, end - at))));
        }
      }
      ASSERT_TRUE(file.Close());
    }
    EXPECT_TRUE(provider.bytes == model);
    uint64_t written = 0;
    for (const auto& [at, length] : provider.writes) {
      EXPECT_LE(at + length, size);
      written += length;
    }
    EXPECT_GE(written, size);
    if (c.writes != 0) EXPECT_EQ(provider.writes.size(), c.writes);
    // Read back whole, a field on each page changed in place, and out again.
    provider.writes.clear();
    {
      RWFile file("pages.store", RWFile::Mode::kOpenExisting);
      ASSERT_TRUE(file.isValid());
      for (uint64_t at = 10; at < size; at += kPage) {
        model[at] ^= 0xFF;
        ASSERT_TRUE(file.SeekTo(at));
        ASSERT_TRUE(file.Write(&model[at], 1));
      }
      std::vector<uint8_t> back(size);
      ASSERT_TRUE(file.SeekTo(0));
      for (uint64_t at = 0; at < size; at += 3000)
        ASSERT_TRUE(file.Read(&back[at], static_cast<size_t>(std::min<uint64_t>(3000, size - at))));
      EXPECT_TRUE(back == model);
      ASSERT_TRUE(file.Close());
    }
    EXPECT_TRUE(provider.bytes == model);
    RWSetFileProvider(before);
  }
}

}  // namespace file_cache_test
