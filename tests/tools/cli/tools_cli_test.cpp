// The programs a user runs (prnhost, renderpage, prndemo, makemodel,
// longjob), run as the build made them with the arguments a user gets wrong:
// each answers --help, checks its arguments before it starts, says in words
// what is wrong (naming the value, the file, the line and the word), exits
// non-zero when it did not do all it was asked and leaves no output behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kBinaries = PRN_BINARY_DIR;
const std::string kSample = std::string(PRN_SOURCE_DIR) + "/tools/jobs/sample.job";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the build's program in `directory` with the arguments; its output
// and error streams are kept in files there.
Outcome RunTool(const fs::path& directory, const std::string& program, const std::vector<std::string>& args) {
  const std::string path = kBinaries + "/" + program;
  const fs::path out = directory / ".stdout", err = directory / ".stderr";
  const pid_t child = fork();
  if (child == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child)
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = ReadAll(out);
  outcome.err = ReadAll(err);
  fs::remove(out);
  fs::remove(err);
  return outcome;
}

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("PRN_TEST_TMP");
    directory_ = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
                 ("cli-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    for (const char* tool : {"prnhost", "renderpage", "prndemo", "makemodel", "longjob"})
      ASSERT_TRUE(fs::exists(kBinaries + "/" + tool)) << tool << " is not built";
    model_ = kBinaries + "/models/colourlaser.model";
    ASSERT_TRUE(fs::exists(model_));
  }
  void TearDown() override { fs::remove_all(directory_); }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(directory_ / name, std::ios::binary) << text;
  }
  // The words of a case with $M (the sample model), $S (the sample job
  // script) and $T (the test's directory) put in.
  std::vector<std::string> Expand(const std::vector<std::string>& words) const {
    std::vector<std::string> out;
    for (std::string w : words) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"$M", model_},
                                        {"$S", kSample},
                                        {"$T", directory_.string()}}) {
        for (size_t at = w.find(mark); at != std::string::npos; at = w.find(mark, at + value.size()))
          w.replace(at, mark.size(), value);
      }
      out.push_back(w);
    }
    return out;
  }

  fs::path directory_;
  std::string model_;
};

struct Case {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  int status;
  // Expected in the error stream (or, for --help, the output stream).
  const char* says;
  // A file or directory (under the test's directory) that must not exist afterwards.
  const char* absent = nullptr;
};

// Job scripts of the cases, written into the test's directory.
const std::pair<const char*, const char*> kScripts[] = {
    {"empty.job", ""},
    {"comments.job", "# nothing but a comment\n\n"},
    {"verb.job", "startdoc 7 \"Verb\"\nstartpage\nfrob 1 2\nsendpage\nenddoc\n"},
    {"startdoc.job", "startdoc 7\nstartpage\nsendpage\nenddoc\n"},
    {"text.job", "startdoc 7 \"Text\"\nstartpage\ntext DejaVuSans.ttf 100\nsendpage\nenddoc\n"},
    {"colour.job", "startdoc 7 \"Colour\"\nstartpage\nrect 1 2 3 4 fill=GG0000\nsendpage\nenddoc\n"},
    {"unended.job", "startdoc 7 \"Open\"\nstartpage\nsendpage\n"},
    {"font.job", "startdoc 7 \"Font\"\nstartpage\ntext Missing.ttf 100 0,0 \"x\"\nsendpage\nenddoc\n"},
    {"garbage.model", "this is no printer model\n"},
    {"afile", "a plain file where a directory should be\n"},
};

const Case kCases[] = {
    // prnhost
    {"prnhost help", "prnhost", {"--help"}, 0, "usage: prnhost <state directory> <model file>"},
    {"prnhost help after arguments", "prnhost", {"state", "$M", "$S", "out.pxl", "-h"}, 0, "usage: prnhost", "out.pxl"},
    {"prnhost no arguments", "prnhost", {}, 2, "usage: prnhost"},
    {"prnhost too few", "prnhost", {"state", "$M"}, 2, "prnhost: too few arguments"},
    {"prnhost copies not a number", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=abc"}, 2,
     "prnhost: copies=abc: not a number from 1 to 32767", "out.pxl"},
    {"prnhost copies zero", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=0"}, 2,
     "prnhost: copies=0: not a number from 1 to 32767", "out.pxl"},
    {"prnhost paper not offered", "prnhost", {"state", "$M", "$S", "out.pxl", "paper=9999"}, 2,
     "prnhost: paper=9999 is refused by the printer; it takes paper=1, 5, 7, 9, ", "out.pxl"},
    {"prnhost duplex out of range", "prnhost", {"state", "$M", "$S", "out.pxl", "duplex=7"}, 2,
     "prnhost: duplex=7 is refused by the printer; it takes duplex=1 (one side), 2 (long edge), 3 (short edge)",
     "out.pxl"},
    {"prnhost orientation out of range", "prnhost", {"state", "$M", "$S", "out.pxl", "orientation=3"}, 2,
     "prnhost: orientation=3 is refused by the printer; it takes orientation=1 (portrait), 2 (landscape)", "out.pxl"},
    {"prnhost unknown argument", "prnhost", {"state", "$M", "$S", "out.pxl", "colour=2"}, 2,
     "prnhost: unknown argument \"colour=2\"", "out.pxl"},
    {"prnhost state directory cannot be made", "prnhost", {"afile/state", "$M", "$S", "out.pxl"}, 1,
     "prnhost: cannot make the state directory $T/afile/state: Not a directory", "out.pxl"},
    {"prnhost output directory missing", "prnhost", {"state", "$M", "$S", "missing/out.pxl"}, 1,
     "prnhost: the output directory $T/missing does not exist", "state"},
    {"prnhost output is a directory", "prnhost", {"state", "$M", "$S", "$T"}, 1,
     "prnhost: the output $T is a directory, not a file"},
    {"prnhost output cannot be created", "prnhost", {"state", "$M", "$S", "link.pxl"}, 1,
     "prnhost: $S, line 2: startdoc failed: cannot create $T/link.pxl"},
    {"prnhost model missing", "prnhost", {"state", "nomodel", "$S", "out.pxl"}, 1,
     "prnhost: cannot read model $T/nomodel: No such file or directory", "out.pxl"},
    {"prnhost model unreadable", "prnhost", {"state", "garbage.model", "$S", "out.pxl"}, 1,
     "prnhost: cannot load the printer model $T/garbage.model", "out.pxl"},
    {"prnhost script missing", "prnhost", {"state", "$M", "none.job", "out.pxl"}, 1,
     "prnhost: cannot read job script none.job: No such file or directory", "out.pxl"},
    {"prnhost empty script", "prnhost", {"state", "$M", "empty.job", "out.pxl"}, 1,
     "prnhost: empty.job: no startdoc, nothing to print (the script is empty)", "out.pxl"},
    {"prnhost script of comments", "prnhost", {"state", "$M", "comments.job", "out.pxl"}, 1,
     "prnhost: comments.job: no startdoc, nothing to print (the script is empty)", "out.pxl"},
    {"prnhost unknown verb", "prnhost", {"state", "$M", "verb.job", "out.pxl"}, 1,
     "prnhost: verb.job, line 3: unknown verb \"frob\" (known: rect, polygon, bezier, text, startdoc,", "out.pxl"},
    {"prnhost missing document name", "prnhost", {"state", "$M", "startdoc.job", "out.pxl"}, 1,
     "prnhost: startdoc.job, line 1: startdoc needs <job id> \"<document name>\", found 1 word", "out.pxl"},
    {"prnhost missing text arguments", "prnhost", {"state", "$M", "text.job", "out.pxl"}, 1,
     "prnhost: text.job, line 3: text needs FILE EM X,Y \"characters\", found 2 of them", "out.pxl"},
    {"prnhost bad colour", "prnhost", {"state", "$M", "colour.job", "out.pxl"}, 1,
     "prnhost: colour.job, line 3: \"fill=GG0000\": not a colour RRGGBB", "out.pxl"},
    {"prnhost document never ended", "prnhost", {"state", "$M", "unended.job", "out.pxl"}, 1,
     "prnhost: unended.job, line 1: the document is never ended (no enddoc after it)", "out.pxl"},
    {"prnhost font missing", "prnhost", {"state", "$M", "font.job", "out.pxl"}, 1,
     "prnhost: font.job, line 3: cannot use the font \"Missing.ttf\" (a DejaVu font file name)", "out.pxl"},
    {"prnhost prints the sample", "prnhost", {"state", "$M", "$S", "out.pxl", "copies=2", "duplex=3"}, 0,
     "2 pages printed to out.pxl"},
    // renderpage
    {"renderpage help", "renderpage", {"--help"}, 0, "usage: renderpage <model file> <output directory>"},
    {"renderpage too few", "renderpage", {"$M"}, 2, "renderpage: too few arguments"},
    {"renderpage template id not a number", "renderpage", {"$M", "out", "12abc"}, 2,
     "renderpage: not a template id: 12abc", "out"},
    {"renderpage model missing", "renderpage", {"nomodel", "out"}, 1,
     "renderpage: cannot read the model $T/nomodel: No such file or directory", "out"},
    {"renderpage model unreadable", "renderpage", {"garbage.model", "out"}, 1,
     "renderpage: $T/garbage.model does not read as a printer model", "out"},
    {"renderpage model is a directory", "renderpage", {"$T", "out"}, 1,
     "renderpage: cannot read the model $T: not a regular file", "out"},
    // prndemo
    {"prndemo help", "prndemo", {"--help"}, 0, "usage: prndemo [output directory [model file]]", "--help"},
    {"prndemo unknown option", "prndemo", {"--output"}, 2, "prndemo: unknown option \"--output\"", "--output"},
    {"prndemo too many", "prndemo", {"out", "$M", "more"}, 2, "prndemo: too many arguments", "out"},
    {"prndemo model missing", "prndemo", {"out", "nomodel"}, 1,
     "prndemo: cannot read the model nomodel: No such file or directory"},
    {"prndemo output cannot be made", "prndemo", {"afile/out"}, 1, "prndemo: cannot make the output directory afile/out"},
    // makemodel
    {"makemodel help", "makemodel", {"--help"}, 0, "usage: makemodel <output directory>", "--help"},
    {"makemodel no arguments", "makemodel", {}, 2, "usage: makemodel <output directory>"},
    {"makemodel output missing", "makemodel", {"missing"}, 1, "makemodel: the output directory missing does not exist",
     "missing"},
    {"makemodel writes the models", "makemodel", {"$T"}, 0, ""},
    // longjob
    {"longjob help", "longjob", {"--help"}, 0, "usage: longjob <state directory> <model file> <pages>"},
    {"longjob too few", "longjob", {"state", "$M", "10"}, 2, "longjob: too few arguments", "state"},
    {"longjob pages not a number", "longjob", {"state", "$M", "ten", "reverse", "out.pxl"}, 2,
     "longjob: \"ten\" is not a page count from 1 to 1000000", "out.pxl"},
    {"longjob pages with a tail", "longjob", {"state", "$M", "10x", "reverse", "out.pxl"}, 2,
     "longjob: \"10x\" is not a page count from 1 to 1000000", "out.pxl"},
    {"longjob unknown kind", "longjob", {"state", "$M", "10", "backwards", "out.pxl"}, 2,
     "longjob: \"backwards\" is neither reverse nor booklet", "out.pxl"},
    {"longjob model missing", "longjob", {"state", "nomodel", "10", "reverse", "out.pxl"}, 1,
     "longjob: cannot read the model $T/nomodel: No such file or directory", "out.pxl"},
    {"longjob output directory missing", "longjob", {"state", "$M", "10", "reverse", "missing/out.pxl"}, 1,
     "longjob: the output directory $T/missing does not exist", "state"},
    {"longjob state directory cannot be made", "longjob", {"afile/state", "$M", "10", "reverse", "out.pxl"}, 1,
     "longjob: cannot make the state directory $T/afile/state: Not a directory", "out.pxl"},
};

TEST_F(ToolsTest, EachToolAnswersEachBadArgumentInWords) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the scripts alone.
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    for (const auto& [name, text] : kScripts) Write(name, text);
    // An output the spooler will not open: a link (never followed).
    fs::create_symlink(directory_ / "afile", directory_ / "link.pxl");
    const Outcome outcome = RunTool(directory_, c.program, Expand(c.args));
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    const std::string says = Expand({c.says})[0];
    const std::string& stream = c.status == 0 ? (outcome.out.empty() ? outcome.err : outcome.out) : outcome.err;
    EXPECT_NE(stream.find(says), std::string::npos) << "said: " << stream;
    if (c.absent != nullptr) EXPECT_FALSE(fs::exists(directory_ / c.absent)) << c.absent;
  }
}

// The successful cases above did their work.
TEST_F(ToolsTest, WhatTheToolsWereAskedIsThere) {
  ASSERT_EQ(RunTool(directory_, "makemodel", {directory_.string()}).status, 0);
  for (const char* model : {"colourlaser.model", "colourlaser-basic.model", "colourlaser-ps.model",
                            "colourlaser-pcl.model"})
    EXPECT_GT(fs::file_size(directory_ / model), 0u) << model;
  const Outcome printed = RunTool(directory_, "prnhost", {"state", model_, kSample, "out.pxl"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string job = ReadAll(directory_ / "out.pxl");
  EXPECT_EQ(job.rfind("\x1b%-12345X@PJL JOB NAME=\"Host sample\"\r\n", 0), 0u);
  EXPECT_NE(job.find("@PJL ENTER LANGUAGE=PCLXL\r\n"), std::string::npos);
}

// A script is read whole, so its size is bounded before it is read.
TEST_F(ToolsTest, AScriptPastTheBoundIsRefusedUnread) {
  Write("huge.job", "startdoc 7 \"Huge\"\n");
  fs::resize_file(directory_ / "huge.job", (256u << 20) + 1);  // a sparse tail of zeros
  const Outcome outcome = RunTool(directory_, "prnhost", {"state", model_, "huge.job", "out.pxl"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("prnhost: the job script huge.job is larger than 256 MB"), std::string::npos)
      << outcome.err;
  EXPECT_FALSE(fs::exists(directory_ / "state"));
}

// An output disk that fills up: prnhost says so, in those words, exits 1 and
// leaves no partial job.
TEST_F(ToolsTest, AFullOutputDiskIsNamed) {
  const fs::path disk = directory_ / "small";
  fs::create_directories(disk);
  if (::mount("cli", disk.c_str(), "tmpfs", 0, "size=8k,mode=0700") != 0)
    GTEST_SKIP() << "no tmpfs may be mounted here: " << std::strerror(errno);
  std::string script = "startdoc 7 \"Big\"\n";
  for (int page = 0; page < 20; ++page) {
    script += "startpage\n";
    for (int i = 0; i < 60; ++i)
      script += "rect " + std::to_string(100 + i * 10) + " " + std::to_string(100 + i * 7) + " " +
                std::to_string(700 + i * 13) + " " + std::to_string(900 + i * 11) + " fill=" +
                std::to_string(100000 + page * 1000 + i * 37) + "\n";
    script += "sendpage\n";
  }
  Write("big.job", script + "enddoc\n");
  const Outcome outcome = RunTool(directory_, "prnhost", {"state", model_, "big.job", "small/out.pxl"});
  const bool left = fs::exists(disk / "out.pxl");
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("failed: no space left on device (writing " + (disk / "out.pxl").string() + ")"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.rfind("prnhost: big.job, line ", 0), 0u) << outcome.err;
  EXPECT_FALSE(left);
}

}  // namespace
