// The stand-in device-query agent as a process of the test: started with a
// script of answers, listening once it printed "ready", ended by closing its
// input.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/store.h"

namespace configtest {

class AgentProcess {
 public:
  // Extra words: "silent", "uid", "<n>".
  AgentProcess(const std::string& printer, const std::string& answers, std::vector<std::string> extra = {}) {
    script_ = StoreDirectory() + "/agent-script.txt";
    std::ofstream(script_) << answers;
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<std::string> words = {PRN_FIXTURE_AGENT, StoreDirectory(), printer, script_};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PRN_FIXTURE_AGENT, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    // The agent says when it listens (or ends, when it cannot).
    std::string line;
    char c = 0;
    while (read(output[0], &c, 1) == 1 && c != '\n') line += c;
    close(output[0]);
    ready_ = line == "ready";
  }
  ~AgentProcess() { Stop(); }
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  bool Ready() const { return ready_; }
  void Stop() {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  std::string script_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool ready_ = false;
};

}  // namespace configtest
