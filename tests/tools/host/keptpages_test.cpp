// A reversed document's first pages wait in memory as well as on the spool
// disk and go to the printer without being read back; the pages after them
// are read back from their files. Both must print the same: the pages of the
// job repeat every twenty, so each page read back has a twin kept in memory,
// printed after the same page as it is (the next page of the document).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/mixedload.h"
#include "tests/tools/host/hostfixture.h"
#include "tools/vectorpages.h"

namespace keptpages_test {

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;
namespace ml = mixedload;

constexpr char kPrinter[] = "Kept Pages";
// More than a document keeps in memory; the pages repeat every twenty.
constexpr int kPages = 70;
constexpr int kPeriod = 20;

// The page descriptions of a PostScript job in the order printed, each
// without its %%Page line and the line that reports its number.
std::vector<std::string> PageBodies(const std::string& job) {
  std::vector<std::string> bodies;
  const std::string mark = "%%Page: ";
  size_t at = job.find(mark);
  while (at != std::string::npos) {
    const size_t body = job.find('\n', at);
    if (body == std::string::npos) break;
    const size_t next = job.find(mark, body);
    std::string text = job.substr(body + 1, (next == std::string::npos ? job.size() : next) - body - 1);
    if (const size_t number = text.find("(%%[Page: "); number != std::string::npos)
      text.erase(number, text.find('\n', number) - number);
    bodies.push_back(std::move(text));
    at = next;
  }
  return bodies;
}

class KeptPagesTest : public hostfixture::InstalledPrinter<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ml::kPsModel));
    UseStore("keptpages");
    Install(kPrinter, ml::Language::kPostScript, directory_ / "spool");
  }
};

TEST_F(KeptPagesTest, PagesReadBackPrintAsTheirTwinsKeptInMemory) {
  const std::vector<uint8_t> devmode = dh::MakeDevmode(kPrinter, dh::DevmodeChoices{}, {{AttributeId::PageOrder, 1}});
  ASSERT_FALSE(devmode.empty());
  const fs::path file = directory_ / "job.ps";
  std::string error;
  {
    dh::PrinterSession session(library_);
    ASSERT_TRUE(session.Open(kPrinter, devmode));
    dh::ScriptPlayer player(session, kPrinter, file.string());
    const auto calls =
        dh::ParseJobScript("startdoc 7 \"Report\"\n" + vectorpages::Pages(0, kPages) + "enddoc\n", &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(player.Play(calls, &error)) << error;
  }
  std::vector<uint8_t> bytes;
  dh::ReadFile(file.string(), &bytes);
  const std::vector<std::string> printed = PageBodies(std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(printed.size(), static_cast<size_t>(kPages));
  // Printed last first: page p of the document is printed kPages - 1 - p-th.
  const auto body = [&printed](int page) { return printed[static_cast<size_t>(kPages - 1 - page)]; };
  // The first 48 pages are kept; the twins of the 20 after them are. (The
  // last page is printed first, after the job's setup, and has no twin.)
  for (int page = 48; page < 48 + kPeriod; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(body(page), body(page - kPeriod));
  }
  // Pages differ from their neighbours, so the twins tell something.
  EXPECT_NE(body(0), body(1));
  EXPECT_EQ(ml::Leftovers(directory_ / "spool"), std::vector<std::string>{});
}

}  // namespace

}  // namespace keptpages_test
