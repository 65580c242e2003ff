// A process that dies in the middle of a spooled document leaves its private
// spool directory behind, and so may a document of this process that failed. The next spooled document removes such directories
// from its temporary directory: only those named as the driver names them,
// owned by this user, real directories, whose process (id and start time)
// no longer runs. Everything else there stays as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/spooldirectory.h"
#include "tests/fixtures/mixedload.h"
#include "tests/tools/host/hostfixture.h"
#include "tools/vectorpages.h"

namespace spoolsweep_test {

namespace {

namespace dh = driverhost;
namespace fs = std::filesystem;
namespace ml = mixedload;

constexpr char kPrinter[] = "Spool Sweep";

// Field 22 of /proc/<pid>/stat.
std::string StartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::string rest = line.substr(line.rfind(')') + 2);
  std::istringstream fields(rest);
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

class SpoolSweepTest : public hostfixture::InstalledPrinter<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ml::kXlModel));
    UseStore("spoolsweep");
    fs::create_directories(Spool());
    Install(kPrinter, ml::Language::kPclXl, Spool(), {kPrinter, 7, "user", "HOST", "Spool sweep"});
    if (HasFatalFailure()) return;
    devmode_ = ml::Devmode(kPrinter, ml::Kind::kBooklet);
    ASSERT_FALSE(devmode_.empty());
  }

  fs::path Spool() const { return directory_ / "spool"; }
  // This user's folder of spool directories in the temporary directory.
  fs::path UserFolder() const { return Spool() / ("prnspool-u" + std::to_string(geteuid())); }

  // A spool directory with a page file and a font table, as a job of the
  // process leaves it.
  fs::path LeaveSpool(const std::string& name) const {
    const fs::path path = Spool() / name;
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
    std::ofstream(path / "1a.pag") << std::string(4096, 'p');
    std::ofstream(path / "1a.fnt") << "fonts";
    return path;
  }

  // The name a process that has ended gave its spool directory: a child
  // that exits at once.
  std::string DeadProcessName(const std::string& unique) const {
    int pipe_[2];
    if (pipe(pipe_) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_[0]);
      _exit(0);
    }
    close(pipe_[1]);
    std::string start;
    // The start time is read while the child is a zombie: it still has its
    // stat line, then it is reaped and gone.
    char c = 0;
    while (read(pipe_[0], &c, 1) == 1) {
    }
    close(pipe_[0]);
    start = StartTime(child);
    int status = 0;
    waitpid(child, &status, 0);
    return "prnspool-" + std::to_string(child) + "-" + start + "-" + unique;
  }

  bool PrintBooklet() {
    std::string error;
    const std::vector<uint8_t> bytes =
        ml::PrintJob(library_, kPrinter, devmode_, ml::Script(7, "Sweep"), (directory_ / "job").string(), &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return !bytes.empty();
  }

  std::vector<uint8_t> devmode_;
};

TEST_F(SpoolSweepTest, TheNextSpooledJobRemovesOnlyTheSpoolOfADeadProcess) {
  const std::string self = std::to_string(getpid());
  const std::string selfStart = StartTime(getpid());
  const fs::path dead = LeaveSpool(DeadProcessName("Ab12Cd"));
  // The same process id started at another time: the id was used again.
  const fs::path reused = LeaveSpool("prnspool-" + self + "-" + std::to_string(std::stoull(selfStart) + 1) + "-Ef34Gh");
  ASSERT_NE(dead.filename().string().find("prnspool-"), std::string::npos);

  struct Kept {
    const char* why;
    fs::path path;
  };
  std::vector<Kept> kept = {
      {"its process runs", LeaveSpool("prnspool-" + self + "-" + selfStart + "-Ij56Kl")},
      {"an older name without the process", LeaveSpool("prnspool-Mn78Op")},
      {"not a spool name", LeaveSpool("prnspoolx-" + self + "-1-Qr90St")},
      {"a malformed number", LeaveSpool("prnspool-12x-1-Uv12Wx")},
  };
  // A link that names a dead process's spool but points elsewhere.
  const fs::path target = LeaveSpool("elsewhere");
  const fs::path link = Spool() / (DeadProcessName("Yz34Ab"));
  fs::create_directory_symlink(target, link);
  kept.push_back({"the link's target", target});
  // A spool of a dead process that holds a directory of its own.
  const fs::path nested = LeaveSpool(DeadProcessName("Cd56Ef"));
  fs::create_directory(nested / "deeper");
  kept.push_back({"a directory inside", nested / "deeper"});
  // A dead process's spool owned by another user.
  fs::path foreign;
  if (geteuid() == 0) {
    foreign = LeaveSpool(DeadProcessName("Gh78Ij"));
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    kept.push_back({"another user's", foreign});
  }

  ASSERT_TRUE(PrintBooklet());
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(reused));
  for (const Kept& k : kept) {
    EXPECT_TRUE(fs::exists(k.path)) << k.why << ": " << k.path;
    if (fs::is_directory(k.path) && k.path != nested / "deeper") EXPECT_TRUE(fs::exists(k.path / "1a.pag")) << k.why;
  }
  EXPECT_TRUE(fs::is_symlink(link));
}

// Nothing of the job itself stays: the sweep leaves the printing job's own
// directory to its job.
TEST_F(SpoolSweepTest, AJobAfterTheSweepLeavesNothing) {
  LeaveSpool(DeadProcessName("Kl90Mn"));
  ASSERT_TRUE(PrintBooklet());
  EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{});
}

// The sweep's cost is bounded whatever the temporary directory holds: the
// first spooled document reads at most kSweepExamined of its entries, and
// later documents of the process do not sweep it again. Shown with more
// abandoned spool directories than one sweep reads: the first job removes
// some but not all of them, the second job none.
TEST_F(SpoolSweepTest, TheSweepReadsABoundedNumberOfEntriesOncePerProcess) {
  const std::string dead = DeadProcessName("");
  ASSERT_FALSE(dead.empty());
  constexpr int kLeft = kSweepExamined + 1000;
  for (int i = 0; i < kLeft; ++i) {
    char unique[8];
    std::snprintf(unique, sizeof unique, "%06d", i);
    ASSERT_TRUE(fs::create_directory(Spool() / (dead + unique)));
  }
  const auto count = [this] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(Spool())) n += entry.path().filename().string().starts_with("prnspool-");
    return n;
  };
  ASSERT_TRUE(PrintBooklet());
  const int afterFirst = count();
  EXPECT_GE(afterFirst, kLeft - kSweepExamined) << "one sweep read more entries than its bound";
  EXPECT_LT(afterFirst, kLeft) << "the first spooled job swept nothing";
  ASSERT_TRUE(PrintBooklet());
  EXPECT_EQ(count(), afterFirst) << "a second job of the process swept again";
}

// A job spools in this user's own folder of the temporary directory (mode
// 0700), which goes with the user's last spool directory. The user's
// abandoned spool directories are found there however many names of others
// the temporary directory holds: all twenty, with more foreign names than
// one sweep reads.
TEST_F(SpoolSweepTest, AbandonedSpoolsAreFoundAmongManyForeignNames) {
  for (int i = 0; i < kSweepExamined + 1000; ++i) std::ofstream(Spool() / ("foreign-" + std::to_string(i)));
  fs::create_directory(UserFolder());
  fs::permissions(UserFolder(), fs::perms::owner_all, fs::perm_options::replace);
  std::vector<fs::path> dead;
  for (int i = 0; i < 20; ++i) {
    char unique[8];
    std::snprintf(unique, sizeof unique, "Du%04d", i);
    dead.push_back(UserFolder() / DeadProcessName(unique));
    fs::create_directory(dead.back());
    fs::permissions(dead.back(), fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(dead.back() / "1a.pag") << "page";
  }
  ASSERT_TRUE(PrintBooklet());
  for (const fs::path& path : dead) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_FALSE(fs::exists(UserFolder())) << "the user's folder stays after its last spool";
}

// The folder is never one another user could have planted: a name of
// another owner, or a link, is not used (the job spools beside it) and is
// left as it was.
TEST_F(SpoolSweepTest, AFolderNameTakenByAnythingElseIsNotUsed) {
  const fs::path elsewhere = Spool() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, UserFolder());
  ASSERT_TRUE(PrintBooklet());
  EXPECT_TRUE(fs::is_symlink(UserFolder()));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove(UserFolder());
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another user needs the right to give files away";
  fs::create_directory(UserFolder());
  ASSERT_EQ(chown(UserFolder().c_str(), 65534, 65534), 0);
  ASSERT_TRUE(PrintBooklet());
  EXPECT_TRUE(fs::is_empty(UserFolder()));
}

// A document of this process that failed may leave its spool when its files
// could not all be removed then. The next spooled document in that temporary
// directory, on another printer session, removes what this process left
// there and no running job holds: a job spooling at the same time on a third
// session keeps its directory and its pages, and prints all of them.
TEST_F(SpoolSweepTest, ASpoolAFailedJobLeftGoesWithTheNextJobWhileARunningJobKeepsItsOwn) {
  const std::string self = "prnspool-" + std::to_string(getpid()) + "-" + StartTime(getpid()) + "-";
  const auto ownDirectories = [&] {
    std::vector<fs::path> found;
    for (const fs::path& where : {Spool(), UserFolder()})
      for (const auto& entry : fs::directory_iterator(where))
        if (entry.path().filename().string().starts_with(self)) found.push_back(entry.path());
    return found;
  };
  std::string error;
  const auto play = [&error](dh::ScriptPlayer& player, const std::string& script) {
    const auto calls = dh::ParseJobScript(script, &error);
    return error.empty() && player.Play(calls, &error);
  };

  dh::PrinterSession running(library_);
  ASSERT_TRUE(running.Open(kPrinter, devmode_));
  dh::ScriptPlayer runningJob(running, kPrinter, (directory_ / "running").string());
  ASSERT_TRUE(play(runningJob, "startdoc 7 \"Running\"\n" + vectorpages::Pages(0, 5))) << error;
  const std::vector<fs::path> runningSpool = ownDirectories();
  ASSERT_EQ(runningSpool.size(), 1u);
  ASSERT_FALSE(fs::is_empty(runningSpool[0]));

  // What the failed job could not remove, named as this process names its spools.
  const fs::path left = LeaveSpool(self + "Zz99Yy");
  {
    dh::PrinterSession failing(library_);
    ASSERT_TRUE(failing.Open(kPrinter, devmode_));
    dh::ScriptPlayer failingJob(failing, kPrinter, (directory_ / "cancelled").string());
    ASSERT_TRUE(play(failingJob, "startdoc 8 \"Cancelled\"\n" + vectorpages::Pages(0, 3))) << error;
    play(failingJob, "abortdoc\n");
    error.clear();
  }
  EXPECT_TRUE(fs::exists(left)) << "nothing removes it before a job spools there again";

  ASSERT_TRUE(PrintBooklet());
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(runningSpool[0])) << "a running job's spool was removed";
  EXPECT_FALSE(fs::is_empty(runningSpool[0])) << "a running job's pages were removed";

  ASSERT_TRUE(play(runningJob, vectorpages::Pages(5, 3) + "enddoc\n")) << error;
  EXPECT_EQ(runningJob.Pages(), 8);
  EXPECT_GT(fs::file_size(directory_ / "running"), 0u);
  EXPECT_EQ(ml::Leftovers(Spool()), std::vector<std::string>{});
}

}  // namespace

}  // namespace spoolsweep_test
