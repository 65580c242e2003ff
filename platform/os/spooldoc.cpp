// Documents of open printer handles: an output file per handle.
#include "platform/os/spooldoc.h"

#include <fcntl.h>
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
};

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
  const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kSpoolAccessDenied;
  document = Document{fd, outputFile, 0, UINT64_MAX};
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
  CloseDocument(it->second);
  ::unlink(it->second.path.c_str());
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
