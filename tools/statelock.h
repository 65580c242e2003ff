// One run at a time in a state directory. The tools install their printer
// afresh on every run, and the install replaces the printer's record and
// data while another run would be reading them (or printing through a model
// the new install has swapped): runs that share a state directory take turns,
// as jobs for one printer queue at a spooler. The lock is the run's own: the
// system lets it go when the process ends, however it ends.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace statelock {

// Holds the state directory `state` for the process, waiting (and saying so
// on the error stream, as `tool`) while another run holds it. False with
// *problem in words when the lock cannot be had.
inline bool HoldStateDirectory(const char* tool, const std::string& state, std::string* problem) {
  const std::string path = state + "/run.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *problem = "cannot lock the state directory " + state + ": " + std::strerror(errno);
    return false;
  }
  int rc = ::flock(fd, LOCK_EX | LOCK_NB);
  if (rc != 0 && errno == EWOULDBLOCK) {
    std::fprintf(stderr, "%s: waiting for another run that uses the state directory %s\n", tool, state.c_str());
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
  }
  if (rc != 0) {
    *problem = "cannot lock the state directory " + state + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open for the run
}

}  // namespace statelock
