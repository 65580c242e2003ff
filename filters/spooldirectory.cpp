#include "filters/spooldirectory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "platform/base/fnv1a.h"
#include "platform/os/direntries.h"
#include "platform/os/helddirectory.h"

namespace {

constexpr char kPrefix[] = "prnspool-";

// The start time of a process (field 22 of its stat line), 0 when it does
// not run or cannot be read.
uint64_t StartTimeOf(long pid) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char line[1024];
  const ssize_t got = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (got <= 0) return 0;
  line[got] = '\0';
  // The command name may hold blanks and parentheses: fields count from
  // the last ')'.
  const char* at = std::strrchr(line, ')');
  if (at == nullptr) return 0;
  unsigned long long start = 0;
  // After ')': state (field 3) ... start time (field 22).
  if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &start) != 1)
    return 0;
  return start;
}

// Parses "prnspool-<pid>-<start>-XXXXXX"; false for any other name.
bool ParseName(const char* name, long* pid, uint64_t* start) {
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* at = name + sizeof kPrefix - 1;
  char* end = nullptr;
  errno = 0;
  const long p = std::strtol(at, &end, 10);
  if (end == at || *end != '-' || errno != 0 || p <= 0) return false;
  at = end + 1;
  const unsigned long long s = std::strtoull(at, &end, 10);
  if (end == at || *end != '-' || errno != 0 || s == 0) return false;
  if (std::strlen(end + 1) != 6) return false;
  *pid = p;
  *start = s;
  return true;
}

bool OwnerGone(long pid, uint64_t start) {
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  // Running under that id: the same process only when it started then. A
  // process whose start cannot be read is taken to be the owner.
  const uint64_t now = StartTimeOf(pid);
  return now != 0 && now != start;
}

// Removes the files directly inside the directory `name` of `parent`, then
// the directory. Works through descriptors, never following a link.
bool RemoveSpool(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return false;
  }
  DirectoryEntries entries(fd);
  while (const char* entry = entries.Next()) ::unlinkat(fd, entry, 0);  // subdirectories fail and stay
  ::close(fd);
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// The temporary directories swept by this process (their paths' hashes): a
// directory is swept once, by the first spooled document that uses it.
std::mutex gSweptMutex;
uint64_t gSwept[kSweptDirectories] = {};
size_t gSweptCount = 0;

// Whether `temp` is still to be swept; marks it swept. Once the table is
// full no further directory is swept at all.
bool FirstSweepOf(const std::string& temp) {
  const uint64_t hash = fnv1a::Hash(temp);
  std::lock_guard hold(gSweptMutex);
  for (size_t i = 0; i < gSweptCount; ++i)
    if (gSwept[i] == hash) return false;
  if (gSweptCount == kSweptDirectories) return false;
  gSwept[gSweptCount++] = hash;
  return true;
}

// The temporary directories (their paths' hashes) where a spooled document
// failed since they were last swept for what it left; the oldest goes when
// more failed. Guarded by gSweptMutex.
constexpr size_t kFailedDirectories = 16;
uint64_t gFailed[kFailedDirectories] = {};
size_t gFailedCount = 0;

// A temporary directory's path without the slashes that end it.
std::string_view Trimmed(std::string_view temp) {
  while (temp.size() > 1 && temp.back() == '/') temp.remove_suffix(1);
  return temp;
}

// Whether a failure was noted in `temp`; forgets it.
bool TakeFailure(std::string_view temp) {
  const uint64_t hash = fnv1a::Hash(Trimmed(temp));
  std::lock_guard hold(gSweptMutex);
  for (size_t i = 0; i < gFailedCount; ++i)
    if (gFailed[i] == hash) {
      gFailed[i] = gFailed[--gFailedCount];
      return true;
    }
  return false;
}

// Making and holding a directory against the sweep of left ones.
std::mutex gMakeMutex;

// This process's id and start time, as its directories are named.
void OwnName(long* pid, uint64_t* start) {
  *pid = static_cast<long>(::getpid());
  *start = StartTimeOf(*pid);
}

// "<temp>/prnspool-u<uid>": this user's folder of spool directories.
std::string UserFolderPath(std::string_view temp) {
  char name[48];
  std::snprintf(name, sizeof name, "/%su%lu", kPrefix, static_cast<unsigned long>(::geteuid()));
  const std::string_view base = Trimmed(temp);
  return std::string(base == "/" ? std::string_view() : base) + name;
}

// Whether the user's folder is a real directory of this user that nobody
// else may enter (made so when `make` and it is missing); false when it is
// missing or the name is anything else. Allocates nothing.
bool PrivateFolder(const std::string& folder, bool make) {
  if (make && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// The temporary directory a spool directory's parent stands for: the user's
// folder stands for the directory that holds it.
std::string_view TempOf(std::string_view parent) {
  const size_t slash = parent.find_last_of('/');
  if (slash == std::string_view::npos) return parent;
  const std::string_view up = slash == 0 ? std::string_view("/") : parent.substr(0, slash);
  return UserFolderPath(up) == parent ? up : parent;
}

// Removes the spool directories in `directory` whose owning process is gone,
// reading at most kSweepExamined entries; the number removed.
int SweepDeadIn(const std::string& directory) {
  const int parent = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return 0;
  const uid_t self = ::geteuid();
  DirectoryEntries entries(parent);
  int removed = 0;
  int examined = 0;
  while (examined < kSweepExamined) {
    const char* name = entries.Next();
    if (name == nullptr) break;
    ++examined;
    long pid = 0;
    uint64_t start = 0;
    if (!ParseName(name, &pid, &start)) continue;
    // Another user's entries are never looked into: one status call, before
    // the owning process is looked for.
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != self)
      continue;
    if (!OwnerGone(pid, start)) continue;
    if (RemoveSpool(parent, name)) ++removed;
  }
  ::close(parent);
  return removed;
}

// Removes the spool directories in `directory` that this process named and
// no running job holds, reading at most kSweepExamined entries (under
// gMakeMutex); the number removed.
int SweepOwnIn(const std::string& directory) {
  long self = 0;
  uint64_t started = 0;
  OwnName(&self, &started);
  const int parent = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return 0;
  const uid_t user = ::geteuid();
  // What a held directory's files are spelt as: "<directory>/<name>/<file>".
  char path[4096];
  const char* separator = !directory.empty() && directory.back() == '/' ? "" : "/";
  DirectoryEntries entries(parent);
  int removed = 0;
  for (int examined = 0; examined < kSweepExamined; ++examined) {
    const char* name = entries.Next();
    if (name == nullptr) break;
    long pid = 0;
    uint64_t start = 0;
    if (!ParseName(name, &pid, &start) || pid != self || start != started) continue;
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user)
      continue;
    const int length = std::snprintf(path, sizeof path, "%s%s%s/x", directory.c_str(), separator, name);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) continue;
    bool running = true;
    try {
      running = InHeldDirectory(path);
    } catch (const std::bad_alloc&) {
      running = true;
    }
    if (!running && RemoveSpool(parent, name)) ++removed;
  }
  ::close(parent);
  return removed;
}

}  // namespace

std::string SpoolDirectoryPattern(const std::string& temp) {
  const long pid = static_cast<long>(::getpid());
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld-%llu-XXXXXX", kPrefix, pid,
                static_cast<unsigned long long>(StartTimeOf(pid)));
  return temp + (!temp.empty() && temp.back() == '/' ? "" : "/") + name;
}

int SweepAbandonedSpoolDirectories(const std::string& temp) {
  if (!FirstSweepOf(temp)) return 0;
  // This user's folder holds only this user's spools: read first, whatever
  // the temporary directory holds besides. Spools made directly in the
  // temporary directory (where no folder could be had) are swept there.
  const std::string folder = UserFolderPath(temp);
  return (PrivateFolder(folder, false) ? SweepDeadIn(folder) : 0) + SweepDeadIn(temp);
}

std::string MakeHeldSpoolDirectory(const std::string& temp) {
  std::lock_guard hold(gMakeMutex);
  // In this user's folder; directly in the temporary directory when the
  // folder's name is taken by anything else. Another process of the user
  // may remove the folder, emptied, between its making and mkdtemp: made
  // again then.
  // The names are made before the folder is: a folder this call makes goes
  // again (when empty) on every way out but success.
  const std::string folder = UserFolderPath(temp);
  const std::string inFolder = SpoolDirectoryPattern(folder);
  std::string directory;
  bool own = false;
  for (int attempt = 0; attempt < 3 && directory.empty(); ++attempt) {
    std::string name = inFolder;
    own = PrivateFolder(folder, true);
    if (!own) name = SpoolDirectoryPattern(temp);
    // mkdtemp makes a fresh directory of mode 0700 under a name nobody else holds.
    if (::mkdtemp(name.data()) != nullptr) directory = std::move(name);
    else if (errno != ENOENT || !own) break;
  }
  // A directory the sweep could not tell from a left one is not used. The
  // folder goes with the user's last spool directory.
  bool held = false;
  // The caller reads the failing call's errno, not the clean-up's.
  int error = errno;
  try {
    held = !directory.empty() && HoldPrivateDirectory(directory, own);
    if (!held && !directory.empty()) error = EIO;
  } catch (const std::bad_alloc&) {
    held = false;
    error = ENOMEM;
  }
  if (!held) {
    if (!directory.empty()) ::rmdir(directory.c_str());
    if (own) ::rmdir(folder.c_str());
    errno = error;
    return {};
  }
  return directory;
}

void NoteFailedSpool(const std::string& directory) {
  const size_t slash = directory.find_last_of('/');
  if (slash == std::string::npos) return;
  uint64_t hash = 0;
  try {
    hash = fnv1a::Hash(TempOf(Trimmed(std::string_view(directory).substr(0, slash == 0 ? 1 : slash))));
  } catch (const std::bad_alloc&) {
    return;  // not noted: the next process's sweep finds it when it is gone
  }
  std::lock_guard hold(gSweptMutex);
  for (size_t i = 0; i < gFailedCount; ++i)
    if (gFailed[i] == hash) return;
  if (gFailedCount == kFailedDirectories) {
    for (size_t i = 1; i < gFailedCount; ++i) gFailed[i - 1] = gFailed[i];
    --gFailedCount;
  }
  gFailed[gFailedCount++] = hash;
}

int SweepLeftOwnSpoolDirectories(const std::string& temp) {
  if (!TakeFailure(temp)) return 0;
  std::lock_guard hold(gMakeMutex);
  const std::string folder = UserFolderPath(temp);
  return (PrivateFolder(folder, false) ? SweepOwnIn(folder) : 0) + SweepOwnIn(temp);
}
