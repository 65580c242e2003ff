// Compact files: what lies on the disk (a packed image or the plain bytes),
// that every byte written reads back the same either way, that a change
// after reopening reaches the file, and that a packing the system refuses,
// or an image that does not unpack, is a failure and never a silent loss.
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <cstdint>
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

namespace packed_file_test {

namespace {

using testlimits::InLimitedChild;

constexpr uint8_t kMark[8] = {0x89, 'R', 'W', 'L', 'Z', '4', 0x0D, 0x0A};

std::string TempPath(const std::string& name) { return tempfiles::TempPath("packed_file_test", name); }

std::vector<uint8_t> DiskBytes(const std::string& path) { return tempfiles::DiskBytes(path); }

void PutDiskBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

// Bytes like an object form's: a few set bytes in every 16, the rest zeros.
std::vector<uint8_t> FieldBytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i)
    if (i % 16 < 5) bytes[i] = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> NoiseBytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(length);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Writes the bytes in small pieces, as a store writes its fields.
bool WriteInPieces(RWFile& file, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size(); at += 37)
    if (!file.Write(bytes.data() + at, std::min<size_t>(37, bytes.size() - at))) return false;
  return true;
}

std::vector<uint8_t> ReadAll(RWFile& file) {
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  if (!file.SeekTo(0) || (!bytes.empty() && !file.Read(bytes.data(), bytes.size()))) bytes.clear();
  return bytes;
}

}  // namespace

// Each file written compact lies on the disk as a packed image exactly when
// that pays and the cache holds it whole, and reads back as written through
// a compact file; a plain file of the same bytes stays plain.
TEST(PackedFile, BytesReadBackAsWrittenWhicheverFormTheyTookOnTheDisk) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    RWFile::Form form;
    bool packed;
  } cases[] = {
      {"small", FieldBytes(20000, 1), RWFile::Form::kCompact, false},
      {"page sized", FieldBytes(266000, 2), RWFile::Form::kCompact, true},
      {"one page past a whole number", FieldBytes(4096 * 40 + 1, 3), RWFile::Form::kCompact, true},
      {"all zeros", std::vector<uint8_t>(500000), RWFile::Form::kCompact, true},
      {"noise", NoiseBytes(100000, 4), RWFile::Form::kCompact, false},
      {"larger than the cache", FieldBytes(1500000, 5), RWFile::Form::kCompact, false},
      {"plain file", FieldBytes(266000, 6), RWFile::Form::kPlain, false},
      {"plain larger than the cache", FieldBytes(1500000, 5), RWFile::Form::kPlain, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("case.store");
    {
      RWFile file(path, RWFile::Mode::kCreateNew, c.form);
      ASSERT_TRUE(file.isValid());
      ASSERT_TRUE(WriteInPieces(file, c.bytes));
      ASSERT_TRUE(file.Close());
    }
    const std::vector<uint8_t> disk = DiskBytes(path);
    ASSERT_GE(disk.size(), 16u);
    EXPECT_EQ(std::memcmp(disk.data(), kMark, 8) == 0, c.packed);
    if (c.packed) {
      // The header's lengths, and the block after it unpacks to the plain bytes.
      EXPECT_EQ(Word(disk, 8), c.bytes.size());
      EXPECT_EQ(Word(disk, 12), disk.size() - 16);
      EXPECT_LT(disk.size(), c.bytes.size() / 2);
      std::vector<uint8_t> plain(c.bytes.size());
      EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(disk.data() + 16), reinterpret_cast<char*>(plain.data()),
                                    static_cast<int>(disk.size() - 16), static_cast<int>(plain.size())),
                static_cast<int>(plain.size()));
      EXPECT_TRUE(plain == c.bytes);
    } else {
      EXPECT_TRUE(disk == c.bytes);
    }
    for (RWFile::Mode mode : {RWFile::Mode::kReadOnly, RWFile::Mode::kOpenExisting}) {
      RWFile file(path, mode, RWFile::Form::kCompact);
      ASSERT_TRUE(file.isValid());
      EXPECT_EQ(file.Size(), c.bytes.size());
      EXPECT_TRUE(ReadAll(file) == c.bytes);
      // Bytes on one page show in place.
      const uint8_t* view = file.View(4096 * 3 + 10, 100);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(std::memcmp(view, c.bytes.data() + 4096 * 3 + 10, 100), 0);
      EXPECT_TRUE(file.Close());
    }
    // Read only, nothing was written back.
    EXPECT_TRUE(DiskBytes(path) == disk);
  }
}

// A packed file changed after it was reopened (bytes overwritten, bytes
// added, cut, lengthened, emptied) reads as the changes made it, at once and
// after the next opening.
TEST(PackedFile, ChangesAfterReopeningReachTheFile) {
  const struct {
    const char* name;
    void (*change)(RWFile& file, std::vector<uint8_t>& model);
  } cases[] = {
      {"overwritten", [](RWFile& file, std::vector<uint8_t>& model) {
         const std::vector<uint8_t> patch(3000, 0xEE);
         ASSERT_TRUE(file.SeekTo(70000));
         ASSERT_TRUE(file.Write(patch.data(), patch.size()));
         std::copy(patch.begin(), patch.end(), model.begin() + 70000);
       }},
      {"added to", [](RWFile& file, std::vector<uint8_t>& model) {
         const std::vector<uint8_t> more = FieldBytes(90000, 9);
         ASSERT_TRUE(file.SeekToEnd());
         ASSERT_TRUE(file.Write(more.data(), more.size()));
         model.insert(model.end(), more.begin(), more.end());
       }},
      {"cut", [](RWFile& file, std::vector<uint8_t>& model) {
         ASSERT_TRUE(file.SeekTo(50001));
         ASSERT_TRUE(file.Truncate());
         model.resize(50001);
       }},
      {"lengthened", [](RWFile& file, std::vector<uint8_t>& model) {
         ASSERT_TRUE(file.Extend(300000));
         model.resize(300000);
       }},
      {"emptied", [](RWFile& file, std::vector<uint8_t>& model) {
         ASSERT_TRUE(file.Erase());
         model.clear();
       }},
      {"a large write", [](RWFile& file, std::vector<uint8_t>& model) {
         const std::vector<uint8_t> big = FieldBytes(150000, 10);
         ASSERT_TRUE(file.SeekTo(4000));
         ASSERT_TRUE(file.Write(big.data(), big.size()));
         std::copy(big.begin(), big.end(), model.begin() + 4000);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("changed.store");
    std::vector<uint8_t> model = FieldBytes(200000, 8);
    {
      RWFile file(path, RWFile::Mode::kCreateNew, RWFile::Form::kCompact);
      ASSERT_TRUE(WriteInPieces(file, model));
      ASSERT_TRUE(file.Close());
    }
    ASSERT_EQ(std::memcmp(DiskBytes(path).data(), kMark, 8), 0);
    {
      RWFile file(path, RWFile::Mode::kOpenExisting, RWFile::Form::kCompact);
      ASSERT_TRUE(file.isValid());
      c.change(file, model);
      EXPECT_TRUE(ReadAll(file) == model);
      ASSERT_TRUE(file.Flush());
      EXPECT_TRUE(ReadAll(file) == model);
      ASSERT_TRUE(file.Close());
    }
    RWFile file(path, RWFile::Mode::kReadOnly, RWFile::Form::kCompact);
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.Size(), model.size());
    EXPECT_TRUE(ReadAll(file) == model);
  }
}

// A file cut short by the system while its packed image is written fails
// the flush and the close, keeps every byte readable until then, and what
// is left on the disk does not open as a file of other bytes.
TEST(PackedFile, ARefusedPackingFailsTheCloseAndLeavesNothingThatOpens) {
  const std::string path = TempPath("refused.store");
  const std::vector<uint8_t> bytes = FieldBytes(266000, 11);
  const int result = InLimitedChild(4096, [&] {
    RWFile file(path, RWFile::Mode::kCreateNew, RWFile::Form::kCompact);
    if (!WriteInPieces(file, bytes)) return 1;
    if (file.Flush() || file.Good()) return 2;
    if (ReadAll(file) != bytes) return 3;
    // Refused again: the pages are all still waiting to be written.
    file.ClearError();
    if (file.Flush()) return 4;
    if (ReadAll(file) != bytes) return 5;
    return file.Close() ? 6 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_LE(std::filesystem::file_size(path), 4096u);
  RWFile file(path, RWFile::Mode::kReadOnly, RWFile::Form::kCompact);
  EXPECT_FALSE(file.isValid());
}

// An image that does not unpack to the length it states does not open, so
// no reader takes its bytes for the file's; bytes after a sound image (the
// file grown by someone else) are not read.
TEST(PackedFile, ADamagedImageDoesNotOpen) {
  const std::string path = TempPath("damaged.store");
  const std::vector<uint8_t> bytes = FieldBytes(100000, 12);
  {
    RWFile file(path, RWFile::Mode::kCreateNew, RWFile::Form::kCompact);
    ASSERT_TRUE(WriteInPieces(file, bytes));
    ASSERT_TRUE(file.Close());
  }
  const std::vector<uint8_t> sound = DiskBytes(path);
  ASSERT_EQ(std::memcmp(sound.data(), kMark, 8), 0);
  const auto setWord = [](std::vector<uint8_t>& image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool opens;
  } cases[] = {
      {"sound", [](std::vector<uint8_t>&) {}, true},
      {"grown", [](std::vector<uint8_t>& image) { image.insert(image.end(), 5000, 0x33); }, true},
      {"plain length one more", [&](std::vector<uint8_t>& image) { setWord(image, 8, Word(image, 8) + 1); }, false},
      {"plain length one less", [&](std::vector<uint8_t>& image) { setWord(image, 8, Word(image, 8) - 1); }, false},
      {"plain length huge", [&](std::vector<uint8_t>& image) { setWord(image, 8, 0xFFFFFFF0u); }, false},
      {"plain length zero", [&](std::vector<uint8_t>& image) { setWord(image, 8, 0); }, false},
      {"packed length past the end", [&](std::vector<uint8_t>& image) { setWord(image, 12, Word(image, 12) + 1); },
       false},
      {"packed length zero", [&](std::vector<uint8_t>& image) { setWord(image, 12, 0); }, false},
      {"cut short", [](std::vector<uint8_t>& image) { image.resize(image.size() / 2); }, false},
      {"block spoilt", [](std::vector<uint8_t>& image) {
         for (size_t i = 16; i < image.size(); i += 7) image[i] ^= 0xA5;
       },
       false},
      {"header only", [](std::vector<uint8_t>& image) { image.resize(16); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = sound;
    c.damage(image);
    PutDiskBytes(path, image);
    RWFile file(path, RWFile::Mode::kOpenExisting, RWFile::Form::kCompact);
    EXPECT_EQ(file.isValid(), c.opens);
    if (c.opens) {
      EXPECT_TRUE(ReadAll(file) == bytes);
    }
  }
}

namespace {

// A file layer over memory that may refuse to cut or lengthen its file.
class MemoryProvider : public RWFileProvider {
 public:
  class Medium : public RWFileMedium {
   public:
    explicit Medium(MemoryProvider& owner) : owner_(owner) {}
    bool ReadAt(void* data, size_t length, uint64_t at) override {
      if (at + length > owner_.bytes.size()) return false;
      std::memcpy(data, owner_.bytes.data() + at, length);
      return true;
    }
    bool WriteAt(const void* data, size_t length, uint64_t at) override {
      if (owner_.bytes.size() < at + length) owner_.bytes.resize(at + length);
      std::memcpy(owner_.bytes.data() + at, data, length);
      return true;
    }
    uint64_t Size() override { return owner_.bytes.size(); }
    bool Resize(uint64_t size) override {
      if (owner_.refuseResize) return false;
      owner_.bytes.resize(size);
      return true;
    }
    bool Close() override { return true; }

   private:
    MemoryProvider& owner_;
  };
  std::unique_ptr<RWFileMedium> Open(const std::string&, RWFile::Mode) override {
    return std::make_unique<Medium>(*this);
  }
  bool Remove(const std::string&) override { return true; }
  std::vector<uint8_t> bytes;
  bool refuseResize = false;
};

}  // namespace

// Through a provider's file layer the file packs and unpacks the same; a
// file layer that cannot cut the file after its image fails the close.
TEST(PackedFile, AProvidersFileIsPackedTooAndACutItRefusesFailsTheClose) {
  MemoryProvider provider;
  RWFileProvider* before = RWSetFileProvider(&provider);
  const std::vector<uint8_t> bytes = FieldBytes(266000, 13);
  {
    RWFile file("packed.store", RWFile::Mode::kCreateNew, RWFile::Form::kCompact);
    ASSERT_TRUE(WriteInPieces(file, bytes));
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(std::memcmp(provider.bytes.data(), kMark, 8), 0);
  EXPECT_LT(provider.bytes.size(), bytes.size() / 2);
  {
    RWFile file("packed.store", RWFile::Mode::kOpenExisting, RWFile::Form::kCompact);
    ASSERT_TRUE(file.isValid());
    EXPECT_TRUE(ReadAll(file) == bytes);
    // Changed, then packed again into an image the layer cannot cut to.
    ASSERT_TRUE(file.SeekTo(100));
    ASSERT_TRUE(file.Write(bytes.data(), 10));
    provider.refuseResize = true;
    EXPECT_FALSE(file.Close());
  }
  RWSetFileProvider(before);
}

}  // namespace packed_file_test
