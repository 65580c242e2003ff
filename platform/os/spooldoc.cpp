// Documents of open printer handles: an output per handle.
//
// A regular output is written as a new file beside it, made with O_EXCL and
// mode 0600 under a hidden name, and renamed over the output when the first
// document ends; later documents of the same job reopen that file (the same
// device and inode, or they begin afresh) and append, and an aborted one cuts
// it back to what the ended documents wrote. Devices and FIFOs are opened
// without O_CREAT or O_TRUNC, a FIFO without blocking (no reader: ENXIO),
// and their type is checked on the descriptor again after the open.
#include "platform/os/spooldoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Document {
  int fd = -1;
  std::string path;
  // The new file written in place of a regular output until the document
  // ends; empty once it is the output, and for devices.
  std::string temporary;
  bool device = false;
  // The output the handle's last ended document left (its device and inode).
  bool ended = false;
  dev_t deviceId = 0;
  ino_t inode = 0;
  // The output's size when the running document started.
  uint64_t kept = 0;
  uint64_t bytes = 0;
  uint64_t limit = UINT64_MAX;
  std::string problem;
  // The failing call's errno behind `problem` (0: none).
  int error = 0;
};

constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

std::string Because(const std::string& path, int error) { return path + ": " + std::strerror(error); }

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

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

// A new private file beside `path`, for the job until it has printed.
int OpenBeside(const std::string& path, std::string* temporary, std::string* problem) {
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + base + ".XXXXXX";
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    *problem = Because(path, errno);
    return -1;
  }
  *temporary = pattern.data();
  return fd;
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
    document.fd = OpenBeside(path, &document.temporary, &document.problem);
    return document.fd >= 0;
  }
  if (S_ISLNK(info.st_mode)) {
    document.problem = path + ": a symbolic link, never followed";
    return false;
  }
  if (PlantedByAnother(path, info)) {
    document.problem = path + ": belongs to another user in a shared folder";
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    document.fd = OpenBeside(path, &document.temporary, &document.problem);
    return document.fd >= 0;
  }
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    document.device = true;
    document.fd = OpenDevice(path, info.st_mode, &document.problem);
    return document.fd >= 0;
  }
  document.problem = path + (S_ISDIR(info.st_mode) ? ": a directory" : ": neither a file nor a character device or FIFO");
  return false;
}

// Reopens the output the last ended document left, when it is still that
// file, to write after it.
bool ReopenOutput(Document& document) {
  if (document.device) {
    struct stat info {};
    if (::lstat(document.path.c_str(), &info) != 0 || (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)))
      return false;
    document.fd = OpenDevice(document.path, info.st_mode, &document.problem);
    return document.fd >= 0;
  }
  const int fd = ::open(document.path.c_str(), kOpenFlags | O_NONBLOCK);
  struct stat info {};
  const off_t end = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != document.deviceId ||
      info.st_ino != document.inode || end < 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  document.fd = fd;
  document.kept = static_cast<uint64_t>(end);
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
  return it == gDocuments.end() || it->second.fd < 0 ? nullptr : &it->second;
}

void CloseDocument(Document& document) {
  if (document.fd >= 0) ::close(document.fd);
  document.fd = -1;
}

void RemoveTemporary(Document& document) {
  if (!document.temporary.empty()) ::unlink(document.temporary.c_str());
  document.temporary.clear();
}

}  // namespace

uint32_t SpoolerStartDocPrinter(PrinterHandle handle, const std::string&, const std::string& outputFile,
                                bool continueOutput) {
  if (!IsOpenHandle(handle)) return kSpoolInvalidHandle;
  if (outputFile.empty()) return kSpoolInvalidParameter;
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  Document& document = gDocuments[handle];
  if (document.fd >= 0) return kSpoolInvalidParameter;
  const bool follows = continueOutput && document.ended && document.path == outputFile;
  Document fresh;
  fresh.path = outputFile;
  if (follows) {
    fresh.device = document.device;
    fresh.ended = true;
    fresh.deviceId = document.deviceId;
    fresh.inode = document.inode;
  }
  document = fresh;
  if (follows && ReopenOutput(document)) return kSpoolOk;
  if (!document.problem.empty()) return kSpoolAccessDenied;
  document = Document{};
  document.path = outputFile;
  return OpenOutput(document) ? kSpoolOk : kSpoolAccessDenied;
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
    document->problem = error != 0 ? Because(document->path, error) : document->path + ": the output took no more bytes";
    document->error = error;
  }
  return kSpoolWriteFault;
}

uint32_t SpoolerEndDocPrinter(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  Document* document = Running(handle);
  if (document == nullptr) return kSpoolInvalidHandle;
  struct stat info {};
  auto failed = [document](int error) {
    document->problem = Because(document->path, error);
    document->error = error;
    return false;
  };
  bool ok = document->device || ::fstat(document->fd, &info) == 0 || failed(errno);
  if (::close(document->fd) != 0 && ok) ok = failed(errno);
  document->fd = -1;
  if (ok && !document->temporary.empty() && ::rename(document->temporary.c_str(), document->path.c_str()) != 0)
    ok = failed(errno);
  if (!ok) {
    RemoveTemporary(*document);
    document->ended = false;
    return kSpoolWriteFault;
  }
  document->temporary.clear();
  document->ended = true;
  document->deviceId = info.st_dev;
  document->inode = info.st_ino;
  return kSpoolOk;
}

uint32_t SpoolerAbortPrinter(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  Document* document = Running(handle);
  if (document == nullptr) return kSpoolInvalidHandle;
  // A later document of the job: the ended ones stay.
  if (document->temporary.empty() && !document->device) (void)::ftruncate(document->fd, static_cast<off_t>(document->kept));
  CloseDocument(*document);
  RemoveTemporary(*document);
  return kSpoolOk;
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
