// How prnhost puts a job's output in place, run as a user runs it: the
// output holds the file it had or the whole job, whatever happens when (an
// interrupt, the folder removed, another writer, a name planted by another
// user); "printed" and exit 0 only when it holds the job; nothing is left
// beside it; an output that is one of the job's own files is refused; a
// replaced file keeps its mode and a new one follows the umask.
//
// Acting mid-job: the test watches the file prnhost writes beside the output
// (the job's bytes so far), stops the program (SIGSTOP) when the bytes show
// the phase, checks them again while it stands still, acts, and lets it go
// on. The phases are told by the bytes alone, never by time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/cli/toolrun.h"

namespace outputend_test {

namespace {

namespace fs = std::filesystem;
using toolrun::Outcome;
using toolrun::ReadAll;

// The job's phases, as the bytes written so far show them.
enum class Phase {
  kFirstDocument,   // the first document's pages are being written
  kBetween,         // the first document ended, the second begun without a page
  kSecondDocument,  // the second document's pages are being written
};

const char* Name(Phase phase) {
  switch (phase) {
    case Phase::kFirstDocument: return "during document 1";
    case Phase::kBetween: return "between the documents";
    case Phase::kSecondDocument: return "during document 2";
  }
  return "";
}

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

bool Shows(const std::string& bytes, Phase phase) {
  const size_t jobs = Count(bytes, "@PJL JOB NAME="), ends = Count(bytes, "@PJL EOJ");
  if (phase == Phase::kFirstDocument) return jobs == 1 && ends == 0;
  if (jobs != 2 || ends != 1) return false;
  // A page is some kilobytes; a job's header a few hundred bytes.
  const bool pages = bytes.size() - bytes.rfind("@PJL JOB NAME=") >= 1024;
  return phase == Phase::kSecondDocument ? pages : !pages;
}

class OutputEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("PRN_TEST_TMP");
    directory_ = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
                 ("outputend-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(folder_ = directory_ / "out");
    ASSERT_TRUE(fs::exists(std::string(PRN_BINARY_DIR) + "/prnhost")) << "prnhost is not built";
    // A copy: a test that fails must not spoil the build's model.
    fs::copy_file(std::string(PRN_BINARY_DIR) + "/models/colourlaser.model", model_ = directory_ / "model");
    Write(directory_ / "long.job", Document(7, "First") + Document(8, "Second"));
    Write(directory_ / "two.job", "startdoc 7 \"First\"\nstartpage\nsendpage\nenddoc\n"
                                  "startdoc 8 \"Second\"\nstartpage\nsendpage\nenddoc\n");
  }
  void TearDown() override {
    ::chmod(folder_.c_str(), 0755);
    fs::remove_all(directory_);
  }

  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // A document of two pages, each of enough rectangles that a page takes a
  // while to draw.
  static std::string Document(int job, const std::string& name) {
    std::string text = "startdoc " + std::to_string(job) + " \"" + name + "\"\n";
    for (int page = 0; page < 2; ++page) {
      text += "startpage\n";
      for (int i = 0; i < 1500; ++i)
        text += "rect " + std::to_string(100 + i % 50 * 10) + " " + std::to_string(100 + i % 70 * 7) + " " +
                std::to_string(700 + i % 30 * 13) + " " + std::to_string(900 + i % 40 * 11) +
                " fill=" + std::to_string(100000 + page * 1000 + i * 37) + "\n";
      text += "sendpage\n";
    }
    return text + "enddoc\n";
  }

  Outcome Print(const std::string& script, const fs::path& output) {
    return toolrun::RunTool(directory_, "prnhost", {"state", model_.string(), script, output.string()});
  }

  // The names in the output's folder.
  std::vector<std::string> Beside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Whether a file in the output's folder holds the job's bytes as far as
  // the phase (the file written beside the output, or the output itself
  // where a program writes in place).
  bool AtPhase(Phase phase) const {
    std::error_code code;
    for (const auto& entry : fs::directory_iterator(folder_, code))
      if (entry.is_regular_file(code) && Shows(ReadAll(entry.path()), phase)) return true;
    return false;
  }

  // Prints long.job into `output`, and acts on the program once its bytes
  // show the phase (while it stands still). The program that ended before
  // its job came to that phase is run again, a few times.
  Outcome PrintActing(const fs::path& output, Phase phase, const std::function<void(pid_t)>& act) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const pid_t pid = toolrun::Start(directory_, "prnhost", {"state", model_.string(), "long.job", output.string()});
      bool acted = false;
      for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        if (!AtPhase(phase)) {
          ::usleep(500);
          continue;
        }
        ::kill(pid, SIGSTOP);
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) break;
        acted = AtPhase(phase);
        if (acted) act(pid);
        ::kill(pid, SIGCONT);
        if (acted) break;
      }
      const Outcome outcome = toolrun::Finish(pid, directory_);
      if (acted) return outcome;
    }
    ADD_FAILURE() << "the job never came to the phase " << Name(phase);
    return {};
  }

  fs::path directory_;
  fs::path folder_;
  fs::path model_;
};

constexpr char kOld[] = "the printout of an earlier job";

// An interrupt at each phase of a two-document job: the output holds the
// file it had, and nothing is left beside it.
TEST_F(OutputEndTest, AnInterruptLeavesTheOldOutputAndNothingBeside) {
  const struct {
    Phase phase;
    int signal;
  } cases[] = {{Phase::kFirstDocument, SIGINT}, {Phase::kBetween, SIGTERM}, {Phase::kSecondDocument, SIGHUP}};
  const fs::path output = folder_ / "out.pxl";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + Name(c.phase));
    Write(output, kOld);
    const Outcome outcome = PrintActing(output, c.phase, [&c](pid_t pid) { ::kill(pid, c.signal); });
    EXPECT_EQ(outcome.status, 128 + c.signal) << outcome.err;
    EXPECT_EQ(ReadAll(output), kOld);
    EXPECT_EQ(Beside(), std::vector<std::string>{"out.pxl"});
  }
}

// A job killed outright (nothing can clean up then) leaves the old output;
// the file it wrote beside it is removed by the next job in that folder.
TEST_F(OutputEndTest, AKilledJobsFileIsRemovedByTheNextJob) {
  const fs::path output = folder_ / "out.pxl";
  Write(output, kOld);
  const Outcome killed = PrintActing(output, Phase::kSecondDocument, [](pid_t pid) { ::kill(pid, SIGKILL); });
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_EQ(ReadAll(output), kOld);
  ASSERT_EQ(Beside().size(), 2u);
  const Outcome next = Print("two.job", folder_ / "next.pxl");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(Beside(), (std::vector<std::string>{"next.pxl", "out.pxl"}));
}

// The output's folder removed mid-job: the job cannot be put in place, and
// prnhost says so instead of "printed".
TEST_F(OutputEndTest, TheFolderRemovedMidJobFailsTheJob) {
  const fs::path output = folder_ / "out.pxl";
  const Outcome outcome =
      PrintActing(output, Phase::kSecondDocument, [this](pid_t) { fs::remove_all(folder_); });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("prnhost: long.job, line 6012: enddoc failed: " + output.string() +
                             ": cannot put the job in place: No such file or directory"),
            std::string::npos)
      << outcome.err;
}

// Another writer replaces the output while the job prints: the job, put in
// place at its end, holds both its documents whole.
TEST_F(OutputEndTest, AnotherWriterMidJobLeavesTheWholeJob) {
  const Outcome reference = Print("long.job", directory_ / "reference.pxl");
  ASSERT_EQ(reference.status, 0) << reference.err;
  const fs::path output = folder_ / "out.pxl";
  {
    Write(output, kOld);
    const Outcome outcome = PrintActing(output, Phase::kSecondDocument, [this, &output](pid_t) {
      // As an editor saves: a new file renamed over the name.
      Write(folder_ / "saved", "another writer's file");
      fs::rename(folder_ / "saved", output);
    });
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "4 pages printed to " + output.string() + "\n");
    EXPECT_EQ(toolrun::WithoutTime(ReadAll(output)), toolrun::WithoutTime(ReadAll(directory_ / "reference.pxl")));
    EXPECT_EQ(Beside(), std::vector<std::string>{"out.pxl"});
  }
}

// Another user makes the output's name in a shared folder mid-job: their
// file stays theirs, and the job fails saying why.
TEST_F(OutputEndTest, ANamePlantedMidJobByAnotherUserIsNotReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "a name of another user needs the right to give files away";
  ASSERT_EQ(::chmod(folder_.c_str(), 01777), 0);
  const fs::path output = folder_ / "out.pxl";
  const std::string theirs = "another user's file";
  const Outcome outcome = PrintActing(output, Phase::kBetween, [&](pid_t) {
    Write(output, theirs);
    ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
  });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(output.string() + ": made by another user in a shared folder while the job printed"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(ReadAll(output), theirs);
  EXPECT_EQ(Beside(), std::vector<std::string>{"out.pxl"});
}

// The output's folder made read-only mid-job: the job cannot be put in
// place, and says so.
TEST_F(OutputEndTest, AFolderMadeReadOnlyMidJobFailsTheJob) {
  const fs::path output = folder_ / "out.pxl";
  Write(output, kOld);
  std::string why;
  Outcome outcome;
  {
    toolrun::ReadOnlyFolders readOnly;
    outcome = PrintActing(output, Phase::kSecondDocument, [&](pid_t) { why = readOnly.Make(folder_); });
  }
  if (!why.empty()) GTEST_SKIP() << "no read-only folder may be made here: " << why;
  EXPECT_EQ(outcome.status, 1);
  const std::string reason = ::geteuid() == 0 ? "Read-only file system" : "Permission denied";
  EXPECT_NE(outcome.err.find(": cannot put the job in place: " + reason), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadAll(output), kOld);
}

// The second document failing leaves the output as it was.
TEST_F(OutputEndTest, TheSecondDocumentFailingLeavesTheOldOutput) {
  Write(directory_ / "fails.job", "startdoc 7 \"First\"\nstartpage\nsendpage\nenddoc\nstartdoc 8 \"Second\"\n"
                                  "startpage\ntext Missing.ttf 100 0,0 \"x\"\nsendpage\nenddoc\n");
  const fs::path output = folder_ / "out.pxl";
  Write(output, kOld);
  const Outcome outcome = Print("fails.job", output);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReadAll(output), kOld);
  EXPECT_EQ(Beside(), std::vector<std::string>{"out.pxl"});
}

// A FIFO whose reader quits mid-job: prnhost says so and exits 1 (not ended
// by SIGPIPE without a word).
TEST_F(OutputEndTest, AFifoWhoseReaderQuitsIsNamed) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
  const pid_t pid = toolrun::Start(directory_, "prnhost", {"state", model_.string(), "long.job", fifo.string()});
  // The job's first bytes (none yet: no program has the FIFO open to write),
  // then the reader quits while the pages are still to come.
  char some[64];
  ssize_t n = 0;
  siginfo_t info{};
  while ((n = ::read(reader, some, sizeof some)) == 0 &&
         !(::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid))
    ::usleep(500);
  EXPECT_GT(n, 0);
  ::close(reader);
  const Outcome outcome = toolrun::Finish(pid, directory_);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find(fifo.string() + ": the program reading it quit"), std::string::npos) << outcome.err;
}

// Any name the folder takes works as the output: the file written beside it
// has a short name of its own.
TEST_F(OutputEndTest, TheLongestNamesWork) {
  for (const size_t length : {size_t{248}, size_t{255}}) {
    const fs::path output = folder_ / std::string(length, 'n');
    const Outcome outcome = Print("two.job", output);
    EXPECT_EQ(outcome.status, 0) << length << ": " << outcome.err;
    EXPECT_TRUE(fs::is_regular_file(output)) << length;
    fs::remove(output);
  }
}

// An output that is one of the job's own files (by any name) is refused
// before anything is written.
TEST_F(OutputEndTest, AnOutputThatIsAnInputIsRefused) {
  ASSERT_EQ(Print("two.job", folder_ / "out.pxl").status, 0);
  fs::path stateFile;
  for (const auto& entry : fs::recursive_directory_iterator(directory_ / "state"))
    if (entry.is_regular_file()) stateFile = entry.path();
  ASSERT_FALSE(stateFile.empty());
  fs::create_hard_link(directory_ / "two.job", directory_ / "linked.pxl");
  const struct {
    fs::path output;
    const char* says;
  } cases[] = {
      {directory_ / "two.job", "is the job script"},
      {directory_ / "linked.pxl", "is the job script"},
      {model_, "is the model file"},
      {stateFile, "is a file of the state directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.string());
    const std::string before = ReadAll(c.output);
    const Outcome outcome = Print("two.job", c.output);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("prnhost: the output " + c.output.string() + " " + c.says), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("printing would overwrite it"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadAll(c.output), before);
  }
}

// A replaced file keeps its mode; a new one gets the mode the user's umask
// gives new files.
TEST_F(OutputEndTest, TheOutputsModeIsTheUsers) {
  const fs::path output = folder_ / "out.pxl";
  for (const mode_t mode : {0600, 0640, 0664}) {
    Write(output, kOld);
    ASSERT_EQ(::chmod(output.c_str(), mode), 0);
    ASSERT_EQ(Print("two.job", output).status, 0);
    EXPECT_EQ(fs::status(output).permissions() & fs::perms::mask, static_cast<fs::perms>(mode)) << std::oct << mode;
  }
  for (const mode_t mask : {022, 027, 002, 077}) {
    fs::remove(output);
    const mode_t before = ::umask(mask);
    const Outcome outcome = Print("two.job", output);
    ::umask(before);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(fs::status(output).permissions() & fs::perms::mask, static_cast<fs::perms>(0666 & ~mask))
        << "umask " << std::oct << mask;
  }
}

}  // namespace

}  // namespace outputend_test
