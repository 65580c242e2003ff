// Documents of open printer handles: an output per handle.
//
// A regular output is written as one new file beside it, for all the
// documents of the job: its name is short and fixed in form
// (.prnout.<pid>.XXXXXX), whatever the output's own name, so any name the
// folder takes works, and a later job removes one whose process is gone
// (killed where nothing could clean up). The file is private until it is put
// in place: then it takes the mode (and owner) of the file it replaces, or
// the mode a new file of the user gets (0666 less the umask, learnt when the
// file was made), is flushed to the disk, closed, and renamed over the
// output. A failure of any of these is the job's. A running document that is
// cancelled cuts the file back to the documents ended before it.
//
// Devices and FIFOs are opened without O_CREAT or O_TRUNC, a FIFO without
// blocking (no reader: ENXIO), and their type is checked on the descriptor
// again after the open.
//
// The names of the files not yet in place are also kept in a fixed table
// that a signal handler may read (no allocation, no lock), so an interrupt
// removes them.
#include "platform/os/spooldoc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Document {
  // The running document's output, or the file holding the ended documents
  // of a regular output until it is put in place.
  int fd = -1;
  std::string path;
  // The file written in place of a regular output; empty once it is the
  // output, and for devices.
  std::string temporary;
  int slot = -1;
  // The mode the output gets when it replaces no file.
  mode_t newMode = 0600;
  bool device = false;
  bool running = false;
  // Documents ended into the file not yet in place.
  int held = 0;
  // A device the last document ended into, or the file the handle last put
  // in place (its device and inode), which a later document may follow.
  bool ended = false;
  dev_t deviceId = 0;
  ino_t inode = 0;
  // The file's size when the running document started.
  uint64_t kept = 0;
  uint64_t bytes = 0;
  uint64_t limit = UINT64_MAX;
  std::string problem;
  // The failing call's errno behind `problem` (0: none).
  int error = 0;
};

constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr char kTemporaryPrefix[] = ".prnout.";
constexpr size_t kRandomLetters = 6;

std::string Because(const std::string& path, int error) { return path + ": " + std::strerror(error); }

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// ---- the names an interrupt removes ----------------------------------------

constexpr int kSignalSlots = 64;

struct SignalSlot {
  // Taken by a document; `ready` once the name is there for a handler.
  std::atomic<bool> taken{false};
  std::atomic<bool> ready{false};
  char path[PATH_MAX];
};
SignalSlot gSignalSlots[kSignalSlots];

// A slot for the name (-1 when every one is taken: a later job still
// removes the file once this process is gone).
int Remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSignalSlots; ++i) {
    bool expected = false;
    if (!gSignalSlots[i].taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(gSignalSlots[i].path, path.c_str(), path.size() + 1);
    gSignalSlots[i].ready.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void Forget(int slot) {
  if (slot < 0) return;
  gSignalSlots[slot].ready.store(false, std::memory_order_release);
  gSignalSlots[slot].taken.store(false, std::memory_order_release);
}

// ---- files left by jobs that were killed ------------------------------------

// Whether `name` is a temporary of a process that is gone; *pid gets its id.
bool OfAGoneProcess(const char* name, pid_t* pid) {
  const size_t prefix = sizeof kTemporaryPrefix - 1;
  if (std::strncmp(name, kTemporaryPrefix, prefix) != 0) return false;
  const char* digits = name + prefix;
  char* end = nullptr;
  errno = 0;
  const long id = std::strtol(digits, &end, 10);
  if (end == digits || *end != '.' || std::strlen(end + 1) != kRandomLetters || errno != 0 || id <= 0 ||
      id > INT_MAX)
    return false;
  *pid = static_cast<pid_t>(id);
  return *pid != ::getpid() && ::kill(*pid, 0) != 0 && errno == ESRCH;
}

// Removes the user's own temporaries in `directory` that a killed job left.
void RemoveLeftTemporaries(const std::string& directory) {
  DIR* folder = ::opendir(directory.c_str());
  if (folder == nullptr) return;
  const int dfd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    pid_t pid = 0;
    struct stat info {};
    if (OfAGoneProcess(entry->d_name, &pid) && ::fstatat(dfd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
      ::unlinkat(dfd, entry->d_name, 0);
  }
  ::closedir(folder);
}

// ---- opening --------------------------------------------------------------

// Another user's name in a folder where everyone may make names (sticky,
// like /tmp): the job would be theirs to read or to block.
bool PlantedByAnother(const std::string& path, const struct stat& info) {
  if (info.st_uid == ::geteuid()) return false;
  struct stat folder {};
  return ::stat(DirectoryOf(path).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0;
}

// A character device or FIFO opened for writing, its type checked again on
// the descriptor. A FIFO no program reads fails (ENXIO) rather than block.
int OpenDevice(const std::string& path, mode_t type, std::string* problem) {
  const int fd = ::open(path.c_str(), kOpenFlags | O_NONBLOCK);
  if (fd < 0) {
    *problem = errno == ENXIO && S_ISFIFO(type) ? path + ": no program reads this FIFO" : Because(path, errno);
    return -1;
  }
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != (type & S_IFMT) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *problem = path + ": changed while it was opened";
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[kRandomLetters] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    static std::atomic<unsigned> counter{0};
    const unsigned n = counter++ ^ static_cast<unsigned>(::getpid()) * 2654435761u;
    for (size_t i = 0; i < kRandomLetters; ++i) random[i] = static_cast<unsigned char>(n >> (i * 5));
  }
  std::string letters;
  for (unsigned char r : random) letters += kLetters[r % (sizeof kLetters - 1)];
  return letters;
}

// The new file beside the output that holds the job until it has printed.
// It is made as a new file of the user is (so its mode tells the umask),
// then made private while it is written.
bool OpenTemporary(Document& document) {
  const std::string directory = DirectoryOf(document.path);
  RemoveLeftTemporaries(directory);
  const std::string stem =
      (directory == "/" ? "" : directory) + "/" + kTemporaryPrefix + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + RandomLetters();
    const int fd = ::open(name.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      document.error = errno;
      document.problem = Because(document.path, document.error);
      return false;
    }
    document.slot = Remember(name);
    document.temporary = name;
    document.fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) == 0) document.newMode = info.st_mode & 0777;
    if (::fchmod(fd, 0600) != 0) {
      document.error = errno;
      document.problem = Because(document.path, document.error);
      return false;
    }
    return true;
  }
  document.problem = Because(document.path, EEXIST);
  return false;
}

// Opens the document's output afresh.
bool OpenOutput(Document& document) {
  const std::string& path = document.path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      document.problem = Because(path, errno);
      return false;
    }
    return OpenTemporary(document);
  }
  if (S_ISLNK(info.st_mode)) {
    document.problem = path + ": a symbolic link, never followed";
    return false;
  }
  if (PlantedByAnother(path, info)) {
    document.problem = path + ": belongs to another user in a shared folder";
    return false;
  }
  if (S_ISREG(info.st_mode)) return OpenTemporary(document);
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    document.device = true;
    document.fd = OpenDevice(path, info.st_mode, &document.problem);
    return document.fd >= 0;
  }
  document.problem = path + (S_ISDIR(info.st_mode) ? ": a directory" : ": neither a file nor a character device or FIFO");
  return false;
}

// Copies the output the handle put in place, when it is still that file,
// into a new file for the documents that follow it.
bool FollowPlacedOutput(Document& document) {
  const int in = ::open(document.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (in < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != document.deviceId ||
      info.st_ino != document.inode) {
    if (in >= 0) ::close(in);
    return false;
  }
  bool ok = OpenTemporary(document);
  char buffer[1 << 16];
  for (ssize_t n = 0; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    for (ssize_t done = 0; ok && n > 0 && done < n;) {
      const ssize_t w = ::write(document.fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        document.error = w < 0 ? errno : ENOSPC;
        document.problem = Because(document.path, document.error);
        ok = false;
      }
      done += w > 0 ? w : 0;
    }
    if (n < 0) {
      document.error = errno;
      document.problem = Because(document.path, errno);
      ok = false;
    }
  }
  ::close(in);
  // The new file replaces the one followed, so it keeps that one's mode.
  if (ok) document.newMode = info.st_mode & 07777;
  return ok;
}

// Reopens the device the last ended document went to.
bool ReopenDevice(Document& document) {
  struct stat info {};
  if (::lstat(document.path.c_str(), &info) != 0 || (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode))) return false;
  document.fd = OpenDevice(document.path, info.st_mode, &document.problem);
  return document.fd >= 0;
}

// ---- ending ---------------------------------------------------------------

void RemoveTemporary(Document& document) {
  if (document.fd >= 0) ::close(document.fd);
  document.fd = -1;
  if (!document.temporary.empty()) ::unlink(document.temporary.c_str());
  document.temporary.clear();
  Forget(document.slot);
  document.slot = -1;
  document.held = 0;
}

bool Failed(Document& document, int error, const std::string& words = {}) {
  document.error = error;
  document.problem = document.path + ": " + (words.empty() ? "" : words + ": ") + std::strerror(error);
  return false;
}

// The mode (and owner) the file put in place gets: those of the regular file
// it replaces, else a new file's. The rename replaces whatever is at the
// name then, except another user's name in a shared folder.
bool TakeOverAttributes(Document& document) {
  struct stat there {};
  mode_t mode = document.newMode;
  if (::lstat(document.path.c_str(), &there) == 0) {
    if (PlantedByAnother(document.path, there)) {
      document.error = 0;
      document.problem = document.path + ": made by another user in a shared folder while the job printed";
      return false;
    }
    if (S_ISREG(there.st_mode)) {
      mode = there.st_mode & 07777;
      // Not ours to give away: the file stays the user's.
      if ((there.st_uid != ::geteuid() || there.st_gid != ::getegid()) &&
          ::fchown(document.fd, there.st_uid, there.st_gid) != 0)
        (void)::fchown(document.fd, static_cast<uid_t>(-1), there.st_gid);
    }
  }
  return ::fchmod(document.fd, mode) == 0 || Failed(document, errno);
}

// Puts the ended documents' file in place of the output.
bool PlaceOutput(Document& document) {
  if (document.temporary.empty()) return true;
  if (document.held == 0) {
    RemoveTemporary(document);
    return true;
  }
  struct stat info {};
  bool ok = TakeOverAttributes(document) && (::fsync(document.fd) == 0 || Failed(document, errno)) &&
            (::fstat(document.fd, &info) == 0 || Failed(document, errno));
  const int fd = document.fd;
  document.fd = -1;
  if (::close(fd) != 0 && ok) ok = Failed(document, errno);
  if (ok && ::rename(document.temporary.c_str(), document.path.c_str()) != 0)
    ok = Failed(document, errno, "cannot put the job in place");
  if (!ok) {
    RemoveTemporary(document);
    return false;
  }
  // The rename is lasting once the folder is on the disk too.
  const int folder = ::open(DirectoryOf(document.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  document.temporary.clear();
  Forget(document.slot);
  document.slot = -1;
  document.held = 0;
  document.ended = true;
  document.deviceId = info.st_dev;
  document.inode = info.st_ino;
  return true;
}

std::mutex gDocumentMutex;
std::map<PrinterHandle, Document> gDocuments;

bool IsOpenHandle(PrinterHandle handle) {
  std::string name;
  return SpoolerHandlePrinterName(handle, &name);
}

Document* Running(PrinterHandle handle) {
  auto it = gDocuments.find(handle);
  return it == gDocuments.end() || !it->second.running ? nullptr : &it->second;
}

// Starts the document on `document`, which holds what the handle's last
// document left.
bool Start(Document& document, const std::string& outputFile, bool continueOutput) {
  document.problem.clear();
  document.error = 0;
  document.bytes = 0;
  document.limit = UINT64_MAX;
  const bool follows = continueOutput && document.path == outputFile;
  if (follows && !document.temporary.empty()) {
    const off_t end = ::lseek(document.fd, 0, SEEK_END);
    document.kept = static_cast<uint64_t>(end);
    return end >= 0 || Failed(document, errno);
  }
  // Else the output begins afresh (what an unfinished job held is dropped),
  // or follows the device or the file the handle's last document left.
  RemoveTemporary(document);
  const bool device = document.device;
  const bool ended = follows && document.ended;
  Document fresh;
  fresh.path = outputFile;
  fresh.deviceId = document.deviceId;
  fresh.inode = document.inode;
  document = fresh;
  if (ended && device) {
    document.device = true;
    if (ReopenDevice(document) || !document.problem.empty()) return document.fd >= 0;
    document.device = false;
  } else if (ended && (FollowPlacedOutput(document) || !document.problem.empty())) {
    return document.problem.empty();
  }
  return OpenOutput(document);
}

}  // namespace

uint32_t SpoolerStartDocPrinter(PrinterHandle handle, const std::string&, const std::string& outputFile,
                                bool continueOutput) {
  if (!IsOpenHandle(handle)) return kSpoolInvalidHandle;
  if (outputFile.empty()) return kSpoolInvalidParameter;
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  Document& document = gDocuments[handle];
  if (document.running) return kSpoolInvalidParameter;
  if (!Start(document, outputFile, continueOutput)) {
    RemoveTemporary(document);
    document.ended = false;
    return kSpoolAccessDenied;
  }
  document.running = true;
  return kSpoolOk;
}

uint32_t SpoolerWritePrinter(PrinterHandle handle, const void* data, uint32_t length, uint32_t* written) {
  if (written != nullptr) *written = 0;
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  Document* document = Running(handle);
  if (document == nullptr) return kSpoolInvalidHandle;
  const uint64_t room = document->limit;
  const uint32_t wanted = room < length ? static_cast<uint32_t>(room) : length;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  int error = 0;
  while (done < wanted) {
    const ssize_t n = ::write(document->fd, bytes + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<uint32_t>(n);
  }
  document->bytes += done;
  if (document->limit != UINT64_MAX) document->limit -= done;
  if (written != nullptr) *written = done;
  if (done == length) return kSpoolOk;
  if (document->problem.empty()) {
    document->problem = error == EPIPE      ? document->path + ": the program reading it quit"
                        : error != 0 ? Because(document->path, error)
                                     : document->path + ": the output took no more bytes";
    document->error = error;
  }
  return kSpoolWriteFault;
}

uint32_t SpoolerEndDocPrinter(PrinterHandle handle, bool placeOutput) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  Document* document = Running(handle);
  if (document == nullptr) return kSpoolInvalidHandle;
  document->running = false;
  if (document->device) {
    const int fd = document->fd;
    document->fd = -1;
    document->ended = ::close(fd) == 0 || Failed(*document, errno);
    return document->ended ? kSpoolOk : kSpoolWriteFault;
  }
  ++document->held;
  return !placeOutput || PlaceOutput(*document) ? kSpoolOk : kSpoolWriteFault;
}

uint32_t SpoolerPlaceOutput(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  if (it == gDocuments.end()) return kSpoolOk;
  if (it->second.running) return kSpoolInvalidParameter;
  return PlaceOutput(it->second) ? kSpoolOk : kSpoolWriteFault;
}

void SpoolerDiscardOutput(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  if (it == gDocuments.end()) return;
  RemoveTemporary(it->second);
  gDocuments.erase(it);
}

uint32_t SpoolerAbortPrinter(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  Document* document = Running(handle);
  if (document == nullptr) return kSpoolInvalidHandle;
  document->running = false;
  // The documents ended before stay.
  if (document->device || document->held == 0) {
    RemoveTemporary(*document);
    return kSpoolOk;
  }
  if (::ftruncate(document->fd, static_cast<off_t>(document->kept)) == 0) return kSpoolOk;
  Failed(*document, errno);
  RemoveTemporary(*document);
  return kSpoolWriteFault;
}

uint64_t SpoolerDocumentBytes(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  return it == gDocuments.end() ? 0 : it->second.bytes;
}

std::string SpoolerOutputProblem(PrinterHandle handle, int* error) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  if (error != nullptr) *error = it == gDocuments.end() ? 0 : it->second.error;
  return it == gDocuments.end() ? std::string() : it->second.problem;
}

void SpoolerSetWriteLimit(PrinterHandle handle, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  if (it != gDocuments.end()) it->second.limit = bytes;
}

void SpoolerRemoveTemporaries() {
  for (SignalSlot& slot : gSignalSlots)
    if (slot.ready.load(std::memory_order_acquire)) ::unlink(slot.path);
}

namespace {

void RemoveAndResignal(int signal) {
  const int saved = errno;
  SpoolerRemoveTemporaries();
  errno = saved;
  // SA_RESETHAND put the default action back: the process ends by the signal.
  ::raise(signal);
}

}  // namespace

void SpoolerRemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveAndResignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    // A signal the caller ignores (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}
