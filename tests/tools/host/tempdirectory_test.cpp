// Where the graphics library spools a job's pages: in the printer's
// "TempDirectoryLocation" when that names an absolute existing directory
// that is safe for our files, else in the process's temporary directory.
// Watched from inside a booklet job through the driver host; afterwards
// neither directory holds anything of the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/mixedload.h"
#include "tests/tools/host/hostfixture.h"

namespace tempdirectory_test {

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;
namespace ml = mixedload;

const char* const kPrinter = "Spool Place";

class TempDirectoryTest : public hostfixture::InstalledPrinter<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ml::kXlModel));
    UseStore("tempdir");
    // The cases make files named "file" and "link": never in the working directory.
    ASSERT_TRUE(directory_.is_absolute()) << directory_;
    fs::create_directories(ProcessTemp());
    fs::permissions(ProcessTemp(), fs::perms::owner_all);
    setenv("TMP", ProcessTemp().c_str(), 1);
    Install(kPrinter, ml::Language::kPclXl, directory_ / "unused", {kPrinter, 7, "user", "HOST", "Spool place"});
    if (HasFatalFailure()) return;
    devmode_ = ml::Devmode(kPrinter, ml::Kind::kBooklet);
    ASSERT_FALSE(devmode_.empty());
  }
  void TearDown() override {
    InstalledPrinter::TearDown();
    unsetenv("TMP");
  }

  fs::path ProcessTemp() const { return directory_ / "process-temp"; }

  void SetPrinterTemp(const std::string& value) {
    const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);
    const std::u16string text = Utf8ToUtf16(value);
    ASSERT_EQ(PrinterDataSet(printer, "TempDirectoryLocation", kRegString, text.c_str(),
                             (text.size() + 1) * sizeof(char16_t)),
              kSpoolOk);
    SpoolerClosePrinter(printer);
  }

  // Prints the booklet; answers the files each directory held while the last
  // page was drawn (the earlier pages are spooled by then).
  struct Seen {
    std::vector<std::string> printer;
    std::vector<std::string> process;
  };
  Seen PrintBooklet(const fs::path& printerTemp) {
    Seen seen;
    const std::string output = (directory_ / "out.prn").string();
    bool ok = false;
    std::string why;
    {
      dh::PrinterSession session(library_);
      EXPECT_TRUE(session.Open(kPrinter, devmode_));
      dh::ScriptPlayer player(session, kPrinter, output);
      player.pageGraphics = [&](int page) {
        if (page == 3) {
          seen.printer = Files(printerTemp);
          seen.process = Files(ProcessTemp());
        }
        return std::vector<GCommand*>{};
      };
      ok = player.Play(dh::ParseJobScript(ml::Script(7, "Spool place"), &why), &why);
    }
    EXPECT_TRUE(ok) << why;
    fs::remove(output);
    return seen;
  }

  static std::vector<std::string> Files(const fs::path& directory) {
    std::vector<std::string> files;
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(directory, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code))
      if (it->is_regular_file()) files.push_back(it->path().lexically_relative(directory).string());
    return files;
  }

  std::vector<uint8_t> devmode_;
};

TEST_F(TempDirectoryTest, PagesSpoolInThePrintersTemporaryDirectory) {
  const fs::path printerTemp = directory_ / "printer-temp";
  fs::create_directories(printerTemp);
  SetPrinterTemp(printerTemp.string());
  const Seen seen = PrintBooklet(printerTemp);
  EXPECT_GE(seen.printer.size(), 3u);  // the three pages before the last
  EXPECT_EQ(seen.process, std::vector<std::string>{});
  EXPECT_EQ(ml::Leftovers(printerTemp), std::vector<std::string>{});
  EXPECT_EQ(ml::Leftovers(ProcessTemp()), std::vector<std::string>{});
}

// A setting that is no usable directory leaves the pages in the process's
// temporary directory, and the job prints all the same.
TEST_F(TempDirectoryTest, AnUnusableSettingFallsBackToTheProcesssDirectory) {
  const fs::path open = directory_ / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all);  // others may write, no sticky bit
  const fs::path file = directory_ / "file";
  { std::ofstream(file) << "x"; }
  fs::create_directories(directory_ / "real");
  fs::create_symlink(directory_ / "real", directory_ / "link");
  for (const std::string& value : {std::string("relative/spool"), (directory_ / "missing").string(), file.string(),
                                   open.string(), (directory_ / "link").string(), std::string()}) {
    SCOPED_TRACE(value);
    SetPrinterTemp(value);
    const Seen seen = PrintBooklet(open);
    EXPECT_GE(seen.process.size(), 3u);
    EXPECT_EQ(seen.printer, std::vector<std::string>{});
    EXPECT_EQ(ml::Leftovers(ProcessTemp()), std::vector<std::string>{});
  }
  EXPECT_EQ(ml::Leftovers(directory_ / "real"), std::vector<std::string>{});
}

}  // namespace

}  // namespace tempdirectory_test
