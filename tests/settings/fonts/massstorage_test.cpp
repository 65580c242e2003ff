// Mass-storage font slots: registration in printer data, paths kept inside the
// module directory, slot states, and font lists read from the slots' files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/osfwin32.h"
#include "settings/massstorage.h"

namespace {

namespace fs = std::filesystem;

// Printer data in memory and a module directory of the test's own.
class MemoryFactory : public GOSFactory {
 public:
  explicit MemoryFactory(const std::string& moduleDirectory) {
    CreateMasterLock();
    moduleDirectory_ = moduleDirectory;
  }
  GLock* NewLock() override { return new GSemaphoreLock; }
  int32_t SetPrinterString(GDriverContext*, const std::string& name, const std::u16string& text) override {
    strings[name] = text;
    return 1;
  }
  // The fallback is for names that were never stored. A stored empty string comes back as empty,
  // which is how the tests leave a slot unregistered.
  std::u16string GetPrinterString(GDriverContext*, const std::string& name, const std::u16string& fallback) override {
    auto it = strings.find(name);
    return it == strings.end() ? fallback : it->second;
  }
  int32_t SetPrinterDword(GDriverContext*, const std::string& name, uint32_t value) override {
    dwords[name] = value;
    return 1;
  }
  uint32_t GetPrinterDword(GDriverContext*, const std::string& name, uint32_t fallback) override {
    auto it = dwords.find(name);
    return it == dwords.end() ? fallback : it->second;
  }
  // Public, so that tests can plant values and inspect what was stored without going through the
  // functions under test.
  std::map<std::string, std::u16string> strings;
  std::map<std::string, uint32_t> dwords;
};

class MassStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("PRN_TEST_TMP");
    // Process id and test name keep apart tests that run at the same time; leftovers of an earlier
    // run under the same name are removed next.
    root_ = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
            ("massstorage-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    module_ = root_ / "driver";
    fs::create_directories(module_);
    fs::create_directories(root_ / "elsewhere");
    // The directories exist before the factory gets the module path. TearDown finishes with
    // DeleteOSFactory and does not delete this pointer itself.
    factory_ = new MemoryFactory(module_.string());
  }
  void TearDown() override {
    DeleteOSFactory();
    fs::remove_all(root_);
  }
  std::string Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  // Writes the value directly, so tests can plant paths that CopyMassStorageFontList would refuse
  // to store.
  void Register(int32_t slot, const std::string& value) {
    factory_->strings[GetMassStorageDevice(slot)->valueName] = Utf8ToUtf16(value);
  }
  std::string Stored(int32_t slot) {
    return Utf16ToUtf8(factory_->strings[GetMassStorageDevice(slot)->valueName]);
  }

  fs::path root_;
  fs::path module_;
  MemoryFactory* factory_ = nullptr;
  // Stays null: MemoryFactory ignores the context it is given.
  GDriverContext* context_ = nullptr;
};

// Four records for the four cases of the reader: a plain font, a disabled one (format 2 with the
// top bit set, 0x82), a bold italic one with two symbol sets, and one with no symbol sets. Copies
// of courier are changed only where they differ.
FontDataContent DimmFonts() {
  FontDataContent content;
  content.revision = 11;
  FontDataRecord courier;
  courier.faceName = "Courier";
  courier.fileName = "cour.ttf";
  courier.symbolSets = {5};
  courier.format = 2;
  FontDataRecord hidden = courier;
  hidden.faceName = "Hidden";
  hidden.format = 0x82;  // disabled
  FontDataRecord univers;
  univers.faceName = "Univers";
  univers.fileName = "univ.ttf";
  univers.symbolSets = {6, 105};
  univers.weight = 700;
  univers.italic = 1;
  univers.format = 3;
  FontDataRecord unused = courier;
  unused.symbolSets.clear();
  content.records = {courier, hidden, univers, unused};
  return content;
}

TEST_F(MassStorageTest, SlotTable) {
  struct Case {
    int32_t slot;
    const char* name;
    // List ids cannot be computed from the slot: slots 6 and 7 have 422 and 423, as the reader
    // tests below show, but 8 and 9 have 428 and 429.
    int32_t listId, location;
  } cases[] = {{0, "ROMAddOnFonts1", 416, 1}, {3, "DiskFonts2", 421, 2}, {4, "FlashFonts1", 418, 3},
               {8, "DIMMFonts3", 428, 4},     {9, "DIMMFonts4", 429, 4}};
  for (const Case& c : cases) {
    const MassStorageDevice* device = GetMassStorageDevice(c.slot);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->valueName, c.name);
    EXPECT_EQ(device->listId, c.listId);
    EXPECT_EQ(device->location, c.location);
  }
  EXPECT_EQ(GetMassStorageDevice(10), nullptr);
  EXPECT_EQ(GetMassStorageDevice(-1), nullptr);
}

TEST_F(MassStorageTest, PathsResolveOnlyInsideTheModuleDirectory) {
  const std::string inside = (module_ / "fonts.qfd").string();
  struct Case {
    // A path is accepted when it is a bare name or names something directly in the module
    // directory; otherwise the result is empty. A backslash counts as a separator even where the
    // system allows it in names. The last case has no separator after "driver", so it names
    // "driverfonts.qfd" in the parent directory, although the text starts with the module path.
    std::string stored;
    std::string path;
  } cases[] = {
      {"fonts.qfd", inside},
      {inside, inside},  // a full path directly inside the directory
      {"", ""},
      {(root_ / "elsewhere" / "fonts.qfd").string(), ""},
      {"../elsewhere/fonts.qfd", ""},
      {(module_ / "sub" / "fonts.qfd").string(), ""},
      {module_.string() + "/../x.qfd", ""},
      {"..", ""},
      {"sub\\fonts.qfd", ""},
      {module_.string() + "fonts.qfd", ""},  // the directory as a mere prefix of a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Register(6, c.stored);
    EXPECT_EQ(GetMassStorageFontListPath(context_, 6), c.path);
  }
  EXPECT_EQ(GetMassStorageFontListPath(context_, 10), "");
}

TEST_F(MassStorageTest, CopyStoresBareNamesAndRefusesOtherPaths) {
  // No such file exists in the module directory: only the name is registered, and the directory
  // part is cut off.
  EXPECT_EQ(CopyMassStorageFontList(context_, 7, (module_ / "dimm2.qfd").string()), 1);
  EXPECT_EQ(Stored(7), "dimm2.qfd");
  EXPECT_EQ(CopyMassStorageFontList(context_, 7, "other.qfd"), 1);
  EXPECT_EQ(Stored(7), "other.qfd");
  EXPECT_EQ(CopyMassStorageFontList(context_, 7, (root_ / "elsewhere" / "x.qfd").string()), 0);
  EXPECT_EQ(CopyMassStorageFontList(context_, 7, "../x.qfd"), 0);
  // A refused path leaves the earlier registration as it was.
  EXPECT_EQ(Stored(7), "other.qfd");
  EXPECT_EQ(CopyMassStorageFontList(context_, 7, ""), 1);
  EXPECT_EQ(Stored(7), "");
  EXPECT_EQ(CopyMassStorageFontList(context_, 12, "x.qfd"), 0);
}

TEST_F(MassStorageTest, DeleteRemovesOnlyTheRegisteredFile) {
  std::vector<uint8_t> bytes = BuildFontDataFile(DimmFonts());
  const std::string registered = Write(module_ / "dimm1.qfd", bytes);
  const std::string neighbour = Write(module_ / "dimm2.qfd", bytes);
  // Has the same bare name as the registered file, so a comparison of names alone would wrongly
  // accept it.
  const std::string outside = Write(root_ / "elsewhere" / "dimm1.qfd", bytes);
  Register(6, "dimm1.qfd");

  EXPECT_EQ(DeleteMassStorageFontList(context_, 6, outside), 0);
  EXPECT_EQ(DeleteMassStorageFontList(context_, 6, "dimm2.qfd"), 0);
  EXPECT_EQ(DeleteMassStorageFontList(context_, 7, "dimm1.qfd"), 0);  // another slot's registration
  EXPECT_EQ(DeleteMassStorageFontList(context_, 6, module_.string() + "dimm1.qfd"), 0);
  EXPECT_TRUE(fs::exists(registered) && fs::exists(neighbour) && fs::exists(outside));
  EXPECT_EQ(Stored(6), "dimm1.qfd");

  EXPECT_EQ(DeleteMassStorageFontList(context_, 6, "dimm1.qfd"), 1);
  EXPECT_FALSE(fs::exists(registered));
  EXPECT_EQ(Stored(6), "");
  EXPECT_TRUE(fs::exists(neighbour) && fs::exists(outside));

  Register(7, "dimm2.qfd");
  // A full path works as well, as long as it leads to the file registered for this slot.
  EXPECT_EQ(DeleteMassStorageFontList(context_, 7, neighbour), 1);
  EXPECT_FALSE(fs::exists(neighbour));
}

TEST_F(MassStorageTest, FlagsAndStates) {
  EXPECT_FALSE(IsMassStorageFontsEnabled(context_));
  SetMassStorageFontsFlag(context_, 1);
  EXPECT_TRUE(IsMassStorageFontsEnabled(context_));
  // A value other than 0 or 1 does not switch the fonts on: 5 is stored as 0.
  SetMassStorageFontsFlag(context_, 5);
  EXPECT_EQ(factory_->dwords["MassStorageFonts"], 0u);

  // Taken as bits this would be state 3 for slot 3, so the value has to be recognised before the
  // bits are read.
  factory_->dwords["DisabledMSDs"] = 0xFFFFFFFF;  // a failed read
  EXPECT_EQ(GetMassStorageDeviceState(context_, 3), 0);
  factory_->dwords["DisabledMSDs"] = 0;
  EXPECT_EQ(SetMassStorageDeviceState(context_, 6, 1), 1);
  EXPECT_EQ(SetMassStorageDeviceState(context_, 8, 2), 1);
  EXPECT_EQ(SetMassStorageDeviceState(context_, 9, 3), 1);
  // Two bits per slot, starting at bit 2 * slot: slot 6 at 12, slot 8 at 16, slot 9 at 18. The
  // states 1, 2 and 3 together make 921600.
  EXPECT_EQ(factory_->dwords["DisabledMSDs"], (1u << 12) | (2u << 16) | (3u << 18));
  EXPECT_EQ(GetMassStorageDeviceState(context_, 6), 1);
  EXPECT_EQ(GetMassStorageDeviceState(context_, 8), 2);
  EXPECT_EQ(GetMassStorageDeviceState(context_, 9), 3);
  // Going back to 0 must clear both bits of slot 9 and leave the neighbouring slot 8 at 2.
  EXPECT_EQ(SetMassStorageDeviceState(context_, 9, 0), 1);
  EXPECT_EQ(GetMassStorageDeviceState(context_, 9), 0);
  EXPECT_EQ(GetMassStorageDeviceState(context_, 8), 2);
  EXPECT_EQ(SetMassStorageDeviceState(context_, 10, 1), 0);
}

// The return value tells whether the flag changed, not what it is now: 1 after a switch in either
// direction, 0 when it was already right. The registered files are never created, so registration
// and state alone decide.
TEST_F(MassStorageTest, UpdateFlagFollowsTheSlotsInUse) {
  EXPECT_EQ(UpdateMassStorageFontsFlag(context_), 0);  // 0 already
  Register(7, "dimm2.qfd");
  SetMassStorageDeviceState(context_, 7, 2);  // disabled by the user
  EXPECT_EQ(UpdateMassStorageFontsFlag(context_), 0);
  SetMassStorageDeviceState(context_, 7, 1);
  EXPECT_EQ(UpdateMassStorageFontsFlag(context_), 1);
  EXPECT_TRUE(IsMassStorageFontsEnabled(context_));
  EXPECT_EQ(UpdateMassStorageFontsFlag(context_), 0);
  Register(7, "");
  Register(2, "disk.qfd");  // disk slots count whatever their state
  SetMassStorageDeviceState(context_, 2, 2);
  // The flag was 1 from slot 7 and stays 1 because of slot 2, so there is no change to report.
  EXPECT_EQ(UpdateMassStorageFontsFlag(context_), 0);
  Register(2, "");
  EXPECT_EQ(UpdateMassStorageFontsFlag(context_), 1);
  EXPECT_FALSE(IsMassStorageFontsEnabled(context_));
}

TEST_F(MassStorageTest, FindAFreeSlot) {
  struct Case {
    std::vector<int32_t> states;  // slots 6-9, all registered
    // The first slot whose state is not 1, so 0 and 2 both count as free. With all four in state 1
    // the result is 10, one past the last slot searched.
    int32_t expected;
  } cases[] = {{{1, 1, 2, 1}, 8}, {{1, 1, 1, 1}, 10}, {{1, 0, 1, 1}, 7}};
  for (const Case& c : cases) {
    for (int32_t slot = 6; slot <= 9; ++slot) {
      Register(slot, "dimm" + std::to_string(slot) + ".qfd");
      SetMassStorageDeviceState(context_, slot, c.states[slot - 6]);
    }
    EXPECT_EQ(FindMassStorageFontList(context_, 6, 9), c.expected);
  }
  // Slot 7 still has state 0 from the last case and would be the answer, but the unregistered slot
  // 9 is preferred although it comes later.
  Register(9, "");
  EXPECT_EQ(FindMassStorageFontList(context_, 6, 9), 9);  // an empty slot comes first
}

TEST_F(MassStorageTest, ReaderBuildsTheEnabledFonts) {
  FontDataContent content = DimmFonts();
  // Saving raises the revision in content from 11 to 12 and writes the new number, which the list
  // reports below.
  ASSERT_EQ(SaveFontDataFile((module_ / "dimm3.qfd").string(), content), kFontDataOk);
  EXPECT_EQ(content.revision, 12u);  // every save counts
  Register(8, "dimm3.qfd");

  GMassStorageFontReader reader(context_, 8);
  // Open has to come first; without it there is no list, even though the slot is registered.
  EXPECT_EQ(reader.BuildFontList(), nullptr);  // nothing open yet
  int32_t id = 0;
  ASSERT_NE(reader.Open(&id), nullptr);
  EXPECT_EQ(id, 428);
  std::unique_ptr<GDeviceFontList> list(reader.BuildFontList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetId(), 428);
  EXPECT_EQ(list->GetRevision(), 12);
  ASSERT_EQ(list->DescriptionCount(), 2u);  // not the disabled one, not the one without symbol sets
  EXPECT_EQ(list->At(0)->GetFaceName(), "Courier");
  EXPECT_EQ(list->At(0)->GetLocation(), 4);
  EXPECT_EQ(list->At(1)->GetFaceName(), "Univers");
  EXPECT_EQ(list->At(1)->GetSymbolSets(), (std::vector<int32_t>{53, 6, 16}));
  EXPECT_EQ(reader.GetRevision(), 12);

  struct Seen {
    std::vector<std::string> faces;
  } seen;
  // Has no captures, since EnumerateFonts hands its context over through the user pointer. Byte 24
  // is the low byte of the symbol-set count, and 26 is the size of a record's fixed part.
  auto callback = [](const char* face, const char* file, const uint8_t* record, size_t length, void* user) {
    static_cast<Seen*>(user)->faces.push_back(std::string(face) + "|" + file);
    EXPECT_GE(length, 26u);
    return static_cast<int32_t>(record[24]);  // the symbol-set count
  };
  // The callback results are added up: Courier 1, Hidden 1, Univers 2. Unlike BuildFontList, the
  // enumeration includes the disabled font, but it too leaves out the one without symbol sets.
  // Weight 700 and italic appear as suffixes of the face name.
  EXPECT_EQ(reader.EnumerateFonts(callback, &seen), 1 + 1 + 2);
  EXPECT_EQ(seen.faces, (std::vector<std::string>{"Courier|cour.ttf", "Hidden|cour.ttf",
                                                  "Univers -Bd -It|univ.ttf"}));
}

TEST_F(MassStorageTest, ReaderRejectsMissingAndMalformedFiles) {
  GMassStorageFontReader unregistered(context_, 6);
  // Starts at -1 to show that Open sets the list id even when it fails, while a failing ReadHeader
  // sets it to 0.
  int32_t id = -1;
  EXPECT_EQ(unregistered.Open(&id), nullptr);
  EXPECT_EQ(id, 422);
  EXPECT_EQ(unregistered.ReadHeader(&id), nullptr);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(unregistered.GetLastError(), kFontDataNoFile);

  std::vector<uint8_t> bytes = BuildFontDataFile(DimmFonts());
  Write(module_ / "short.qfd", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 35));
  Register(6, "short.qfd");
  GMassStorageFontReader shortFile(context_, 6);
  // Opening does not look at the content, so the short file is noticed only when the header is
  // read.
  ASSERT_NE(shortFile.Open(&id), nullptr);
  EXPECT_EQ(shortFile.ReadHeader(&id), nullptr);
  EXPECT_EQ(shortFile.GetLastError(), kFontDataTooShort);
  EXPECT_EQ(shortFile.BuildFontList(), nullptr);

  std::vector<uint8_t> damaged = bytes;
  // The last record takes 26 + 8 + 9 = 43 bytes and "QFD" 3 more. The other 5 come off "univ.ttf"
  // and its terminator, leaving "univ". The header block at the front stays whole, so ReadHeader
  // still succeeds.
  damaged.resize(damaged.size() - 51);  // Univers loses its file name, the last record all
  Write(module_ / "damaged.qfd", damaged);
  Register(7, "damaged.qfd");
  GMassStorageFontReader reader(context_, 7);
  ASSERT_NE(reader.Open(&id), nullptr);
  ASSERT_NE(reader.ReadHeader(&id), nullptr);
  EXPECT_EQ(id, 423);
  EXPECT_EQ(reader.BuildFontList(), nullptr);
  EXPECT_EQ(reader.GetLastError(), kFontDataBadRecord);
  auto count = [](const char*, const char*, const uint8_t*, size_t, void*) { return int32_t{1}; };
  // Courier and Hidden are undamaged, yet the result is 0 and not 2: one bad record spoils the
  // whole enumeration.
  EXPECT_EQ(reader.EnumerateFonts(count, nullptr), 0);

  // A directory in place of the file.
  fs::create_directories(module_ / "dir.qfd");
  Register(8, "dir.qfd");
  GMassStorageFontReader directory(context_, 8);
  EXPECT_EQ(directory.Open(&id), nullptr);
}

}  // namespace
