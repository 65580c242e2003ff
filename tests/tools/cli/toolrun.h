// The build's programs run as a user runs them, in a directory of the
// test's: their status and what they said, or a child still running to act
// on while it works.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace toolrun {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the build's program in `directory` with the arguments; its output
// and error streams go to files there. A program that would wait for ever
// (on a FIFO nobody reads) ends after two minutes: status 128 + SIGALRM.
inline pid_t StartTool(const std::filesystem::path& directory, const std::string& program,
                       const std::vector<std::string>& args) {
  const std::string path = std::string(PRN_BINARY_DIR) + "/" + program;
  const std::filesystem::path out = directory / ".stdout", err = directory / ".stderr";
  const pid_t child = fork();
  if (child == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(directory.c_str()) != 0) _exit(126);
    alarm(120);  // kept across exec
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

// Waits for the program StartTool started: its exit status (128 + the
// signal that ended it) and what it said.
inline Outcome FinishTool(const std::filesystem::path& directory, pid_t child) {
  Outcome outcome;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child)
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::filesystem::path out = directory / ".stdout", err = directory / ".stderr";
  outcome.out = ReadAll(out);
  outcome.err = ReadAll(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

inline Outcome RunTool(const std::filesystem::path& directory, const std::string& program,
                       const std::vector<std::string>& args) {
  return FinishTool(directory, StartTool(directory, program, args));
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

}  // namespace toolrun
