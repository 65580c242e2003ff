// The folders a run of prnhost or longjob works in, as users meet them: runs
// that share a state directory all print; longjob takes the page counts it
// documents; a spool folder the system will not let the job write is named
// for what it is, not as a full disk, at the page that failed, never at a
// line of a script the user did not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/tools/cli/toolrun.h"

namespace statefolders_test {

namespace {

namespace fs = std::filesystem;
using toolrun::Outcome;

class StateFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = toolrun::FreshDirectory("folders");
    model_ = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
    ASSERT_TRUE(fs::exists(model_));
    std::ofstream(directory_ / "one.job") << "startdoc 7 \"One\"\nstartpage\nrect 100 100 900 900 fill=C83228\n"
                                             "sendpage\nenddoc\n";
  }
  void TearDown() override {
    readOnly_.reset();
    std::error_code code;
    fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add, code);
    for (auto it = fs::recursive_directory_iterator(directory_, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code))
      if (it->is_directory()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, code);
    fs::remove_all(directory_);
  }

  // A folder the job may not write. Empty, or why no such folder can be
  // made here.
  std::string Refusing(const fs::path& folder) {
    fs::create_directories(folder);
    return readOnly_->Make(folder);
  }

  fs::path directory_;
  std::string model_;
  std::optional<toolrun::ReadOnlyFolders> readOnly_{std::in_place};
};

// The two runs, several times over, and more of them at once:
// every one prints its job whole.
TEST_F(StateFolders, RunsThatShareAStateDirectoryAllPrint) {
  constexpr int kRounds = 3;
  constexpr int kRuns = 6;
  for (int round = 0; round < kRounds; ++round) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> runs;
    for (int run = 0; run < kRuns; ++run) {
      toolrun::Options options;
      options.gate = gate[0];
      options.gateWriter = gate[1];
      options.tag = std::to_string(run);
      runs.push_back(toolrun::Start(directory_, "prnhost",
                                    {"state", model_, "one.job", "out" + std::to_string(run) + ".pxl"}, options));
    }
    ::close(gate[0]);
    ::close(gate[1]);  // all start at once
    for (int run = 0; run < kRuns; ++run) {
      const Outcome outcome = toolrun::Finish(runs[run], directory_, std::to_string(run));
      EXPECT_EQ(outcome.status, 0) << "round " << round << ", run " << run << ": " << outcome.err;
      EXPECT_EQ(outcome.out, "1 page printed to out" + std::to_string(run) + ".pxl\n");
    }
  }
}

// A million pages, as documented, are taken: the job is built a page at a
// time, never as one script of more calls than a script may hold. (An
// output that is a directory ends the job at its start.)
TEST_F(StateFolders, LongjobTakesTheMillionPagesItDocuments) {
  fs::create_directories(directory_ / "out.pxl");
  const Outcome outcome =
      toolrun::RunTool(directory_, "longjob", {"state", model_, "1000000", "reverse", "out.pxl"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("longjob: startdoc failed: ", 0), 0u) << outcome.err;
  EXPECT_EQ(outcome.err.find("line"), std::string::npos) << outcome.err;
}

// A spool folder that refuses the job's pages: the user reads the page and
// the system's reason (not a full disk), never a line of a script.
TEST_F(StateFolders, ARefusingSpoolFolderIsNamedForWhatItIs) {
  const fs::path state = directory_ / "state";
  // longjob spools under its state directory.
  if (const std::string why = Refusing(state / "spool"); !why.empty())
    GTEST_SKIP() << "no read-only mount may be made here: " << why;
  const Outcome outcome = toolrun::RunTool(directory_, "longjob", {"state", model_, "3", "reverse", "out.pxl"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("longjob: page 1: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find("failed: access denied (engine error 5)"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find("line"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(directory_ / "out.pxl"));
}

}  // namespace

}  // namespace statefolders_test
