// The engine stand-in's mapped modules: growth and cuts in place, the disk
// refusing growth, mappings kept across loads of the same file, and copies
// through the file that the mapping shows.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/engimage.h"

namespace {

class EngineModules : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "engmoduleXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    path_ = directory_ + "/page";
    wide_ = std::u16string(path_.begin(), path_.end());
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }

  void WriteFile(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Whether this process still maps the file.
  bool Mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find(path_) != std::string::npos) return true;
    return false;
  }

  std::string directory_, path_;
  std::u16string wide_;
};

TEST_F(EngineModules, GrowthAndCutKeepContents) {
  HMODULE module = EngLoadModuleForWrite(wide_.c_str(), 4096);
  ASSERT_NE(module, nullptr);
  uint32_t size = 0;
  auto* base = static_cast<unsigned char*>(EngMapModule(module, &size));
  ASSERT_EQ(size, 4096u);
  for (uint32_t i = 0; i < size; ++i) base[i] = static_cast<unsigned char>(i * 7);

  ASSERT_TRUE(EngResizeModule(module, 3 << 20));
  base = static_cast<unsigned char*>(EngMapModule(module, &size));
  ASSERT_EQ(size, 3u << 20);
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(base[i], static_cast<unsigned char>(i * 7)) << i;
  base[size - 1] = 0x5A;

  ASSERT_TRUE(EngResizeModule(module, 100));
  base = static_cast<unsigned char*>(EngMapModule(module, &size));
  EXPECT_EQ(size, 100u);
  EngFreeModule(module);

  std::string bytes = ReadFile();
  ASSERT_EQ(bytes.size(), 100u);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(i * 7));

  // Cut to nothing and grown again.
  module = EngLoadModuleForWrite(wide_.c_str(), 0);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(EngResizeModule(module, 0));
  EngMapModule(module, &size);
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(EngResizeModule(module, 8192));
  base = static_cast<unsigned char*>(EngMapModule(module, &size));
  ASSERT_EQ(size, 8192u);
  EXPECT_EQ(base[0], 0);
  base[8191] = 1;
  EngFreeModule(module);
  EXPECT_EQ(ReadFile(), std::string(8191, '\0') + '\1');
}

// A disk that cannot hold the growth (here: the file size limit) refuses it
// at once; the module keeps its mapping and contents.
TEST_F(EngineModules, FullDiskRefusesGrowth) {
  HMODULE module = EngLoadModuleForWrite(wide_.c_str(), 4096);
  ASSERT_NE(module, nullptr);
  uint32_t size = 0;
  auto* base = static_cast<unsigned char*>(EngMapModule(module, &size));
  std::memset(base, 0xAB, size);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool grown = EngResizeModule(module, 1 << 20);
  HMODULE fresh = EngLoadModuleForWrite((wide_ + u"2").c_str(), 1 << 20);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  ::unlink((path_ + "2").c_str());

  EXPECT_FALSE(grown);
  EXPECT_EQ(fresh, nullptr);
  base = static_cast<unsigned char*>(EngMapModule(module, &size));
  ASSERT_EQ(size, 4096u);
  EXPECT_EQ(base[0], 0xAB);
  EXPECT_EQ(base[4095], 0xAB);
  EngFreeModule(module);
  EngFreeModule(fresh);
}

TEST_F(EngineModules, KeptMappingServesOnlyTheSameUnchangedFile) {
  WriteFile(std::string(10000, 'a'));
  HMODULE module = EngLoadModule(wide_.c_str());
  ASSERT_NE(module, nullptr);
  uint32_t size = 0;
  const void* first = EngMapModule(module, &size);
  EngFreeModule(module);
  EXPECT_TRUE(Mapped());

  // The same file again: the kept mapping.
  module = EngLoadModule(wide_.c_str());
  EXPECT_EQ(EngMapModule(module, &size), first);
  EngFreeModule(module);

  // Longer now: mapped anew, with the new bytes.
  WriteFile(std::string(10000, 'a') + "tail");
  module = EngLoadModule(wide_.c_str());
  auto* bytes = static_cast<const char*>(EngMapModule(module, &size));
  ASSERT_EQ(size, 10004u);
  EXPECT_EQ(std::string(bytes + 10000, 4), "tail");
  EngFreeModule(module);

  // Deleted and made again with the same length: read fresh.
  ::unlink(path_.c_str());
  WriteFile(std::string(10004, 'b'));
  module = EngLoadModule(wide_.c_str());
  bytes = static_cast<const char*>(EngMapModule(module, &size));
  ASSERT_EQ(size, 10004u);
  EXPECT_EQ(bytes[0], 'b');
  EXPECT_EQ(bytes[10003], 'b');
  EngFreeModule(module);
}

// A spooled job's page files, written one after the other and read back
// last first (reverse order): each finds the mapping it was written through,
// fifty pages of a few hundred KB each.
TEST_F(EngineModules, PagesReadBackLastFirstFindTheirKeptMappings) {
  constexpr int kPages = 50;
  constexpr uint32_t kSize = 300 * 1024;
  std::vector<std::u16string> names;
  std::vector<const void*> bases;
  for (int page = 0; page < kPages; ++page) {
    const std::string name = directory_ + "/page" + std::to_string(page);
    names.emplace_back(name.begin(), name.end());
    HMODULE module = EngLoadModuleForWrite(names.back().c_str(), kSize);
    ASSERT_NE(module, nullptr);
    uint32_t size = 0;
    auto* bytes = static_cast<unsigned char*>(EngMapModule(module, &size));
    ASSERT_EQ(size, kSize);
    bytes[0] = static_cast<unsigned char>(page);
    bases.push_back(bytes);
    EngFreeModule(module);
  }
  for (int page = kPages; page-- > 0;) {
    HMODULE module = EngLoadModule(names[static_cast<size_t>(page)].c_str());
    ASSERT_NE(module, nullptr);
    uint32_t size = 0;
    auto* bytes = static_cast<const unsigned char*>(EngMapModule(module, &size));
    EXPECT_EQ(bytes, bases[static_cast<size_t>(page)]) << page;
    EXPECT_EQ(bytes[0], page);
    EngFreeModule(module);
  }
  for (const std::u16string& name : names) {
    const std::string path(name.begin(), name.end());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EngForgetModules(info.st_dev, info.st_ino);
    ::unlink(path.c_str());
  }
}

TEST_F(EngineModules, KeptMappingOfAWrittenFileReadsAndWritesOn) {
  HMODULE module = EngLoadModuleForWrite(wide_.c_str(), 4096);
  ASSERT_NE(module, nullptr);
  uint32_t size = 0;
  std::memset(EngMapModule(module, &size), 'w', size);
  EngFreeModule(module);

  // Read, then written again, then cut by a load asking a length.
  module = EngLoadModule(wide_.c_str());
  auto* bytes = static_cast<const char*>(EngMapModule(module, &size));
  ASSERT_EQ(size, 4096u);
  EXPECT_EQ(bytes[4095], 'w');
  EngFreeModule(module);
  module = EngLoadModuleForWrite(wide_.c_str(), 0);
  ASSERT_NE(module, nullptr);
  static_cast<char*>(EngMapModule(module, &size))[0] = 'x';
  EngFreeModule(module);
  module = EngLoadModuleForWrite(wide_.c_str(), 10);
  ASSERT_NE(module, nullptr);
  EngFreeModule(module);
  EXPECT_EQ(ReadFile(), "x" + std::string(9, 'w'));
}

// A copy through the file and one through the mapping see each other at
// once, in both directions; a range past the module, or a write into a
// module loaded for reading, is refused and changes nothing.
TEST_F(EngineModules, CopiesThroughTheFileMeetTheMapping) {
  HMODULE module = EngLoadModuleForWrite(wide_.c_str(), 3 * 4096);
  ASSERT_NE(module, nullptr);
  uint32_t size = 0;
  auto* base = static_cast<unsigned char*>(EngMapModule(module, &size));
  base[5000] = 'm';
  std::string pixels(8000, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 13 + 1);
  ASSERT_TRUE(EngWriteModule(module, 100, pixels.data(), 4000));
  ASSERT_TRUE(EngWriteModule(module, 4100, pixels.data() + 4000, 4000));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(base) + 100, 8000), pixels);
  EXPECT_EQ(base[99], 0);
  EXPECT_EQ(base[8100], 0);

  std::string back(8001, '\0');
  base[8100] = 'z';
  ASSERT_TRUE(EngReadModule(module, 100, back.data(), 8001));
  EXPECT_EQ(back, pixels + 'z');

  EXPECT_FALSE(EngWriteModule(module, size - 10, pixels.data(), 11));
  EXPECT_FALSE(EngReadModule(module, size, back.data(), 1));
  EXPECT_FALSE(EngWriteModule(nullptr, 0, pixels.data(), 1));
  EXPECT_EQ(base[size - 1], 0);
  EngFreeModule(module);
  ASSERT_EQ(ReadFile().size(), 3u * 4096);
  EXPECT_EQ(ReadFile().substr(100, 8001), pixels + 'z');

  module = EngLoadModule(wide_.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_FALSE(EngWriteModule(module, 0, "x", 1));
  ASSERT_TRUE(EngReadModule(module, 5099, back.data(), 2));
  EXPECT_EQ(back.substr(0, 2), pixels.substr(4999, 2));
  EngFreeModule(module);
  EXPECT_EQ(ReadFile()[0], '\0');
}

TEST_F(EngineModules, ForgottenFileIsNoLongerMapped) {
  WriteFile(std::string(5000, 'a'));
  HMODULE module = EngLoadModule(wide_.c_str());
  ASSERT_NE(module, nullptr);
  uint32_t size = 0;
  ASSERT_NE(EngMapModule(module, &size), nullptr);
  EngFreeModule(module);
  ASSERT_TRUE(Mapped());
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EngForgetModules(info.st_dev, info.st_ino);
  EXPECT_FALSE(Mapped());
}

// A module whose bytes move only through its file (a spooled page, written
// and read back in whole pages) is never mapped: no mapping is made, moved or
// unmapped for it, and its file holds exactly what was written.
TEST_F(EngineModules, AModuleMovedThroughItsFileIsNeverMapped) {
  HMODULE module = EngLoadModuleForWrite(wide_.c_str(), 4096);
  ASSERT_NE(module, nullptr);
  const std::string bytes(20000, 'p');
  ASSERT_TRUE(EngResizeModule(module, static_cast<uint32_t>(bytes.size())));
  ASSERT_TRUE(EngWriteModule(module, 0, bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(EngModuleSize(module), bytes.size());
  std::string back(bytes.size(), '\0');
  ASSERT_TRUE(EngReadModule(module, 0, back.data(), static_cast<uint32_t>(back.size())));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(Mapped());
  EngFreeModule(module);
  EXPECT_FALSE(Mapped());
  EXPECT_EQ(ReadFile(), bytes);

  // Mapped once its base is asked for, showing the same bytes.
  module = EngLoadModuleForWrite(wide_.c_str(), 0);
  uint32_t size = 0;
  auto* base = static_cast<const char*>(EngMapModule(module, &size));
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(size, bytes.size());
  EXPECT_EQ(std::string(base, size), bytes);
  EXPECT_TRUE(Mapped());
  EngFreeModule(module);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EngForgetModules(info.st_dev, info.st_ino);
}

}  // namespace

namespace {

// Growth of a module that is not mapped (a spooled page growing as it is
// written) makes no call of its own: the file takes the bytes written, a gap
// reads as zeros through the file and through a later mapping, a cut below
// what was written shortens the file at once, and the freed file ends at the
// module's size. A length asked at the load is set at once.
TEST_F(EngineModules, AnUnmappedModuleGrowsWithTheBytesWritten) {
  HMODULE module = EngLoadModuleForWrite(wide_.c_str(), 0);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(EngResizeModule(module, 4096));
  EXPECT_EQ(ReadFile().size(), 0u);
  ASSERT_TRUE(EngWriteModule(module, 0, "abc", 3));
  EXPECT_EQ(ReadFile(), "abc");
  ASSERT_TRUE(EngResizeModule(module, 20000));
  ASSERT_TRUE(EngWriteModule(module, 10000, "xyz", 3));
  EXPECT_EQ(ReadFile().size(), 10003u);
  std::string back(20000, '?');
  ASSERT_TRUE(EngReadModule(module, 0, back.data(), 20000));
  std::string expected(20000, '\0');
  expected.replace(0, 3, "abc");
  expected.replace(10000, 3, "xyz");
  EXPECT_EQ(back, expected);
  EXPECT_EQ(EngModuleSize(module), 20000u);
  EngFreeModule(module);
  EXPECT_EQ(ReadFile(), expected);

  // Cut below the bytes written, then grown without writing: freed at its size.
  module = EngLoadModuleForWrite(wide_.c_str(), 0);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(EngResizeModule(module, 2));
  EXPECT_EQ(ReadFile(), "ab");
  ASSERT_TRUE(EngResizeModule(module, 6000));
  uint32_t size = 0;
  auto* base = static_cast<const char*>(EngMapModule(module, &size));
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(size, 6000u);
  EXPECT_EQ(std::string(base, size), "ab" + std::string(5998, '\0'));
  EngFreeModule(module);
  EXPECT_EQ(ReadFile(), "ab" + std::string(5998, '\0'));

  module = EngLoadModuleForWrite(wide_.c_str(), 9000);
  ASSERT_NE(module, nullptr);
  EngFreeModule(module);
  EXPECT_EQ(ReadFile(), "ab" + std::string(8998, '\0'));
}

}  // namespace
