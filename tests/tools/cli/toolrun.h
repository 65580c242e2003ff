// Runs the build's programs as a user does, from a directory of the test:
// one at a time, or several at once (started together behind a gate), with
// the environment a case asks for. Each run's output and error
// streams are kept in files of the directory until it is waited for.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace toolrun {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Options {
  // Set in the program's environment (the test's own is left alone).
  std::vector<std::pair<std::string, std::string>> environment;
  // A pipe's read end and write end: the program starts once the test
  // closes the write end (each run closes its own copy first).
  int gate = -1;
  int gateWriter = -1;
  // Names the stream files of runs that share the directory.
  std::string tag;
};

// Starts the build's program in `directory` with the arguments: its process
// id. A program that would wait for ever (on a FIFO nobody reads) ends after
// two minutes: status 128 + SIGALRM.
inline pid_t Start(const fs::path& directory, const std::string& program, const std::vector<std::string>& args,
                   const Options& options = {}) {
  const std::string path = std::string(PRN_BINARY_DIR) + "/" + program;
  const fs::path out = directory / (".stdout" + options.tag), err = directory / (".stderr" + options.tag);
  const pid_t child = fork();
  if (child == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(directory.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (options.gate >= 0) {
      ::close(options.gateWriter);
      char byte = 0;
      while (::read(options.gate, &byte, 1) > 0) {
      }
    }
    alarm(120);  // kept across exec
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

// Waits for a run that Start began: its status and streams.
inline Outcome Finish(pid_t child, const fs::path& directory, const std::string& tag = {}) {
  const fs::path out = directory / (".stdout" + tag), err = directory / (".stderr" + tag);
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

inline Outcome RunTool(const fs::path& directory, const std::string& program, const std::vector<std::string>& args,
                   const Options& options = {}) {
  return Finish(Start(directory, program, args, options), directory, options.tag);
}

// A job's bytes without the time each PJL job header stamps (to the second).
inline std::string WithoutTime(std::string job) {
  const std::string stamp = "JobAcct4=";
  for (size_t at = job.find(stamp); at != std::string::npos; at = job.find(stamp, at + 1)) {
    const size_t digits = at + stamp.size();
    size_t end = digits;
    while (end < job.size() && job[end] >= '0' && job[end] <= '9') ++end;
    job.erase(digits, end - digits);
  }
  return job;
}

// Folders made to refuse writes, as a read-only folder refuses a user's:
// for the superuser, whose rights are not checked, a read-only mount of
// the folder on itself; for anyone else, the right to write taken away.
// The mounts go with the object.
class ReadOnlyFolders {
 public:
  ReadOnlyFolders() = default;
  ReadOnlyFolders(const ReadOnlyFolders&) = delete;
  ReadOnlyFolders& operator=(const ReadOnlyFolders&) = delete;
  ~ReadOnlyFolders() {
    for (const fs::path& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
  }

  // Empty, or why the folder cannot be made so here. A file open for
  // writing in it stays writable: what is refused is a new name.
  std::string Make(const fs::path& folder) {
    if (::geteuid() != 0) return ::chmod(folder.c_str(), 0555) == 0 ? std::string() : std::strerror(errno);
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::strerror(errno);
    mounts_.push_back(folder);
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return std::strerror(errno);
    return {};
  }

 private:
  std::vector<fs::path> mounts_;
};

// An empty directory of the test's own, under the suite's temporary directory.
inline fs::path FreshDirectory(const std::string& prefix) {
  const char* base = std::getenv("PRN_TEST_TMP");
  const fs::path directory = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
                             (prefix + "-" + std::to_string(getpid()) + "-" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(directory);
  fs::create_directories(directory);
  return directory;
}

}  // namespace toolrun
