// DEVMODEs from outside at DrvEnablePDEV, on the PCL XL, PostScript and
// PCL 5e variants of the sample printer: every public field at its
// extremes, damaged and foreign private parts, and every byte of the private
// header flipped. Each one is refused or prints a one-page job of bounded
// size; the application-flags word of the private header, which only the
// interface library's stamp may set, never turns a small job into a huge
// one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/devmodefields.h"
#include "tests/fixtures/mixedload.h"
#include "tests/tools/host/hostfixture.h"

namespace hostiledevmode_test {

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;
namespace ml = mixedload;
namespace F = DevmodeFields;

constexpr size_t kPublic = 220;
constexpr size_t kHeader = 46;

// One page: a filled bar, a frame and a line of text.
const char kScript[] =
    "startdoc 7 \"Hostile\"\n"
    "startpage\n"
    "rect 400 400 4400 1000 fill=C83228\n"
    "rect 400 1400 1100 2100 fill=3C3C3C\n"
    "text DejaVuSans.ttf 100 500,2600 \"A page from a DEVMODE of unknown origin\"\n"
    "sendpage\n"
    "enddoc\n";

struct Hostile {
  std::string name;
  std::vector<uint8_t> devmode;
};

void Put(std::vector<uint8_t>& dm, size_t offset, size_t size, uint32_t value) {
  for (size_t i = 0; i < size && offset + i < dm.size(); ++i) dm[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The table of hostile variants of a sound DEVMODE.
std::vector<Hostile> HostileTable(const std::vector<uint8_t>& sound) {
  std::vector<Hostile> table;
  const F::Field fields[] = {F::kOrientation, F::kPaperSize,   F::kPaperLength, F::kPaperWidth, F::kScale,
                             F::kCopies,      F::kDefaultSource, F::kPrintQuality, F::kColor,    F::kDuplex,
                             F::kYResolution, F::kTTOption,    F::kCollate,     F::kLogPixels,  F::kBitsPerPel,
                             F::kICMMethod,   F::kICMIntent,   {196, 4},        {200, 4},       {184, 4}};
  for (const F::Field& field : fields) {
    for (uint32_t value : {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      if (field.width == 2 && value > 0xFFFF) continue;
      std::vector<uint8_t> dm = sound;
      Put(dm, F::kFields.offset, 4, 0xFFFFFFFFu);  // every field claimed
      Put(dm, field.offset, field.width, value);
      table.push_back({"public " + std::to_string(field.offset) + " = " + std::to_string(value), dm});
    }
  }
  // Private parts: damaged, foreign, cut short.
  if (sound.size() > kPublic + kHeader) {
    std::vector<uint8_t> dm = sound;
    for (size_t i = kPublic + kHeader; i < dm.size(); ++i) dm[i] = static_cast<uint8_t>(i * 131 + 7);
    table.push_back({"damaged settings blob", dm});
    dm = sound;
    for (size_t i = kPublic; i < dm.size(); ++i) dm[i] = 0xFF;
    table.push_back({"private part all ones", dm});
    dm = sound;
    for (size_t i = kPublic; i < dm.size(); ++i) dm[i] = static_cast<uint8_t>(0x5A ^ i);
    table.push_back({"foreign private part", dm});
    dm = sound;
    dm.resize(kPublic + 64);
    Put(dm, F::kDriverExtraField.offset, 2, 64);
    table.push_back({"private part cut short", dm});
    dm = sound;
    Put(dm, F::kDriverExtraField.offset, 2, 0xFFFF);
    table.push_back({"private part longer than given", dm});
    for (uint32_t flags : {0xFFFFFFFFu, 0x00FF0000u, 0x0C200000u, 0x40000000u}) {
      dm = sound;
      Put(dm, 256, 4, flags);
      table.push_back({"application flags " + std::to_string(flags), dm});
    }
  }
  // Every byte of the private header flipped.
  for (size_t at = kPublic; at < kPublic + kHeader && at < sound.size(); ++at) {
    std::vector<uint8_t> dm = sound;
    dm[at] ^= 0xFF;
    table.push_back({"header byte " + std::to_string(at) + " flipped", dm});
  }
  return table;
}

class HostileDevmodeTest : public hostfixture::InstalledPrinter<::testing::TestWithParam<ml::Language>> {
 protected:
  void SetUp() override {
    UseStore("hostiledevmode");
    fs::create_directories(directory_ / "spool");
    Install(kPrinter, GetParam(), directory_ / "spool", {kPrinter, 7, "user", "HOST", "Hostile"});
  }

  // The job's bytes; empty when the DEVMODE was refused or the job failed.
  std::vector<uint8_t> Print(const std::vector<uint8_t>& devmode, std::string* error) {
    return ml::PrintJob(library_, kPrinter, devmode, kScript, (directory_ / "job").string(), error);
  }

  static constexpr char kPrinter[] = "Hostile";
};

TEST_P(HostileDevmodeTest, EveryHostileDevmodePrintsABoundedJobOrIsRefused) {
  const std::vector<uint8_t> sound = dh::MakeDevmode(kPrinter, {});
  ASSERT_EQ(sound.size(), kPublic + 952);
  std::string error;
  const size_t plain = Print(sound, &error).size();
  ASSERT_GT(plain, 0u) << error;
  // The most a one-page job may grow to: a page of other paper, resolution,
  // colour or copies settings (the sample printer makes its copies itself),
  // never a different kind of output.
  const size_t bound = 2 * plain;
  for (const Hostile& hostile : HostileTable(sound)) {
    const size_t size = Print(hostile.devmode, &error).size();
    EXPECT_LE(size, bound) << hostile.name << ": " << size << " bytes, the sound DEVMODE's job " << plain;
  }
}

// The flags word alone: whatever it holds, the job is the sound DEVMODE's.
TEST_P(HostileDevmodeTest, TheApplicationFlagsOfAnOutsideDevmodeChangeNothingCostly) {
  const std::vector<uint8_t> sound = dh::MakeDevmode(kPrinter, {});
  std::string error;
  const std::vector<uint8_t> plain = Print(sound, &error);
  ASSERT_FALSE(plain.empty()) << error;
  for (size_t byte = 0; byte < 4; ++byte) {
    std::vector<uint8_t> dm = sound;
    dm[256 + byte] = 0xFF;
    const std::vector<uint8_t> bytes = Print(dm, &error);
    ASSERT_FALSE(bytes.empty()) << "byte " << 256 + byte << ": " << error;
    EXPECT_LE(bytes.size(), 2 * plain.size()) << "byte " << 256 + byte;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, HostileDevmodeTest,
                         ::testing::Values(ml::Language::kPclXl, ml::Language::kPostScript, ml::Language::kPcl5e),
                         [](const ::testing::TestParamInfo<ml::Language>& info) {
                           return info.param == ml::Language::kPclXl       ? std::string("PclXl")
                                  : info.param == ml::Language::kPostScript ? std::string("PostScript")
                                                                            : std::string("Pcl5e");
                         });

}  // namespace

}  // namespace hostiledevmode_test
