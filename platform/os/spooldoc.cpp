// Documents of open printer handles: an output file per handle.
//
// A document that is aborted removes its output only when the document made
// it: a regular file that did not exist before its start (created with
// O_EXCL) and that its path still names (the same device and inode). A
// device, FIFO, socket or a file that was there before is never removed.
#include "platform/os/spooldoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct Document {
  int fd = -1;
  std::string path;
  uint64_t bytes = 0;
  uint64_t limit = UINT64_MAX;
  // The file this document created, when it created one.
  bool created = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// Opens the output: made afresh when it does not exist (and then known as
// this document's), else the existing file or device opened for writing.
// The descriptor or -1; `created` tells which.
int OpenOutput(const std::string& path, bool* created) {
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    *created = false;
    fd = ::open(path.c_str(), kFlags | O_TRUNC);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Removed in between: made afresh.
  }
  return -1;
}

std::mutex gDocumentMutex;
std::map<PrinterHandle, Document> gDocuments;

bool IsOpenHandle(PrinterHandle handle) {
  std::string name;
  return SpoolerHandlePrinterName(handle, &name);
}

void CloseDocument(Document& document) {
  if (document.fd >= 0) ::close(document.fd);
  document.fd = -1;
}

}  // namespace

uint32_t SpoolerStartDocPrinter(PrinterHandle handle, const std::string&, const std::string& outputFile) {
  if (!IsOpenHandle(handle)) return kSpoolInvalidHandle;
  if (outputFile.empty()) return kSpoolInvalidParameter;
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  Document& document = gDocuments[handle];
  if (document.fd >= 0) return kSpoolInvalidParameter;
  bool created = false;
  const int fd = OpenOutput(outputFile, &created);
  if (fd < 0) return kSpoolAccessDenied;
  document = Document{fd, outputFile, 0, UINT64_MAX};
  struct stat info {};
  if (created && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    document.created = true;
    document.device = info.st_dev;
    document.inode = info.st_ino;
  }
  return kSpoolOk;
}

uint32_t SpoolerWritePrinter(PrinterHandle handle, const void* data, uint32_t length, uint32_t* written) {
  if (written != nullptr) *written = 0;
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  if (it == gDocuments.end() || it->second.fd < 0) return kSpoolInvalidHandle;
  Document& document = it->second;
  const uint64_t room = document.limit;
  const uint32_t wanted = room < length ? static_cast<uint32_t>(room) : length;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < wanted) {
    const ssize_t n = ::write(document.fd, bytes + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  document.bytes += done;
  if (document.limit != UINT64_MAX) document.limit -= done;
  if (written != nullptr) *written = done;
  return done == length ? kSpoolOk : kSpoolWriteFault;
}

uint32_t SpoolerEndDocPrinter(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  if (it == gDocuments.end() || it->second.fd < 0) return kSpoolInvalidHandle;
  const bool closed = ::close(it->second.fd) == 0;
  it->second.fd = -1;
  return closed ? kSpoolOk : kSpoolWriteFault;
}

uint32_t SpoolerAbortPrinter(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  if (it == gDocuments.end() || it->second.fd < 0) return kSpoolInvalidHandle;
  Document& document = it->second;
  CloseDocument(document);
  struct stat info {};
  if (document.created && ::lstat(document.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_dev == document.device && info.st_ino == document.inode)
    ::unlink(document.path.c_str());
  document.created = false;
  return kSpoolOk;
}

uint64_t SpoolerDocumentBytes(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  return it == gDocuments.end() ? 0 : it->second.bytes;
}

void SpoolerSetWriteLimit(PrinterHandle handle, uint64_t bytes) {
  std::lock_guard<std::mutex> lock(gDocumentMutex);
  auto it = gDocuments.find(handle);
  if (it != gDocuments.end()) it->second.limit = bytes;
}
