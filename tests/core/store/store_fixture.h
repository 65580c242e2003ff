// Test set-up for on-disk stores: a private temporary directory that the
// factory names as its temporary directory, and helpers for store files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/diskstore.h"
#include "core/osfwin32.h"
#include "platform/classlib/rwfile.h"

namespace storetest {

// The directory every store file of this process goes to; made once, and
// the user-mode factory made current with it as its temporary directory.
inline const std::string& SpoolDirectory() {
  static const std::string directory = [] {
    const char* base = std::getenv("PRN_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    std::filesystem::path path = root / ("spool-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    std::string canonical = std::filesystem::canonical(path).string();
    ::setenv("TMP", canonical.c_str(), 1);
    return canonical;
  }();
  if (GetOSFactory() == nullptr) new GOSFactoryWin32;
  return directory;
}

inline std::string NewPath(const std::string& stem = "store") {
  static std::atomic<int> counter{0};
  return SpoolDirectory() + "/" + stem + std::to_string(++counter) + ".spl";
}

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The bytes a store file holds as the store reads them (a large one lies
// packed on the disk).
inline std::vector<uint8_t> PlainBytes(const std::string& path) {
  RWFile file(path, RWFile::Mode::kReadOnly, RWFile::Form::kCompact);
  std::vector<uint8_t> bytes(file.isValid() ? static_cast<size_t>(file.Size()) : 0);
  if (!bytes.empty() && !file.Read(bytes.data(), bytes.size())) bytes.clear();
  return bytes;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SpoolDirectory(); }
};

}  // namespace storetest
