/*
 * Serves the class library's file class from the kernel streams and keeps the list of directories
 * those files may live in. InstallKernelFiles must come first: it makes the provider and the list,
 * passes the list down and registers the provider, whose Open then hands out one medium per
 * stream. Admitting a directory extends the list and passes it down whole, because KMSetFileRoots
 * replaces what it had. One mutex guards both pointers, and RemoveKernelFiles undoes the
 * installation.
 */
#include "winnt/kmfileprovider.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/stringconv.h"
#include "platform/classlib/rwfileprovider.h"
#include "platform/engine/engimage.h"
#include "winnt/kmfile.h"
#include "winnt/kmheap.h"
#include "winnt/kmstream.h"

namespace {

constexpr int32_t kOwnerAccess = kPermissionRead | kPermissionWrite;

// One file: a stream over the mapped file, positioned for every transfer.
// The layer's own records live on the library's heap.
class KMFileMedium : public RWFileMedium, public GDriverHeapObject {
 public:
  // Takes ownership of the stream, which Close or the destructor gives back. The path is kept
  // because Resize has to open the file again.
  KMFileMedium(KMStream* stream, std::string path) : stream_(stream), path_(std::move(path)) {}
  ~KMFileMedium() override { Close(); }

  bool ReadAt(void* data, size_t length, uint64_t at) override {
    if (!Seek(at) || length > 0x7FFFFFFF) return false;
    return KMFread(data, 1, length, stream_) == length;
  }

  bool WriteAt(const void* data, size_t length, uint64_t at) override {
    // Seek comes first because it rejects any start above 0x7FFFFFFF, which keeps the subtraction
    // from wrapping. With a start of 0x7FFFFFF0, at most 15 bytes may follow.
    if (!Seek(at) || length > 0x7FFFFFFF - at) return false;
    return KMFwrite(data, 1, length, stream_) == length;
  }

  // A closed stream and a failed length query both answer 0, the same as an empty file.
  uint64_t Size() override {
    int32_t length = stream_ != nullptr ? KMMapFileLength(KMStreamFile(stream_)) : -1;
    return length > 0 ? static_cast<uint64_t>(length) : 0;
  }

  bool Resize(uint64_t size) override {
    if (stream_ == nullptr || size > 0x7FFFFFFF) return false;
    if (size >= Size()) return Seek(size);
    // A mapping cannot shrink: close it (which keeps the bytes written),
    // cut the file and map it again.
    bool ok = KMFclose(stream_) == 0;
    // Cleared even when closing failed, so that the old stream is not used or closed a second
    // time.
    stream_ = nullptr;
    ok = ok && Cut(static_cast<int32_t>(size));
    // The file is mapped again even if the cut failed, which keeps the medium usable although
    // false is returned. If the reopening fails, the stream stays null and later transfers fail.
    stream_ = KMFopen(path_.c_str(), "rb+");
    return ok && stream_ != nullptr && Size() == size;
  }

  bool Close() override {
    if (stream_ == nullptr) return true;
    bool ok = KMFclose(stream_) == 0;
    stream_ = nullptr;
    return ok;
  }

 private:
  bool Seek(uint64_t at) {
    if (stream_ == nullptr || at > 0x7FFFFFFF) return false;
    KMClearerr(stream_);
    return KMFseek(stream_, static_cast<int32_t>(at), 0) == 0;
  }

  bool Cut(int32_t size) {
    if (size == 0) {
      KMHandle handle = KMOpen(path_.c_str(), kOpenWriteOnly | kOpenTruncate, kOwnerAccess);
      return handle != nullptr && KMClose(handle) == 0;
    }
    std::u16string wide;
    // The module loader is called directly here and not through KMFileOpen, so the directory test
    // has to be made separately.
    if (MultiByteToWide(path_, wide) == 0 || !KMPathAllowed(wide)) return false;
    HMODULE module = EngLoadModuleForWrite(wide.c_str(), static_cast<uint32_t>(size));
    EngFreeModule(module);
    return module != nullptr;
  }

  KMStream* stream_;
  std::string path_;
};

class KMFileProvider : public RWFileProvider, public GDriverHeapObject {
 public:
  // Exclusive creation and "must exist" are held by the open that maps the
  // file: a store's file is opened once.
  std::unique_ptr<RWFileMedium> Open(const std::string& path, RWFile::Mode mode) override {
    // The name is copied first: memory running out then leaves no stream open.
    std::string name = path;
    KMStream* stream = nullptr;
    switch (mode) {
      case RWFile::Mode::kCreateNew:
        stream = KMFopenWithFlags(path.c_str(), kOpenReadWrite | kOpenCreate | kOpenExclusive);
        break;
      case RWFile::Mode::kOpenOrCreate: stream = KMFopenWithFlags(path.c_str(), kOpenReadWrite | kOpenCreate); break;
      case RWFile::Mode::kOpenExisting: stream = KMFopenWithFlags(path.c_str(), kOpenReadWrite); break;
      case RWFile::Mode::kTruncate: stream = KMFopen(path.c_str(), "wb+"); break;
      case RWFile::Mode::kReadOnly: stream = KMFopen(path.c_str(), "rb"); break;
    }
    if (stream == nullptr) return nullptr;
    std::unique_ptr<RWFileMedium> medium(new KMFileMedium(stream, std::move(name)));  // null when the heap is out
    // Without a medium nothing else owns the stream, so it is closed here.
    if (medium == nullptr) KMFclose(stream);
    return medium;
  }

  bool Remove(const std::string& path) override { return KMFileDelete(path.c_str()) == 0; }
};

std::mutex gRootsMutex;
// Built at enable and deleted at disable: no static object with a destructor.
KMFileProvider* gProvider = nullptr;
// The list as admitted, before links are resolved; null while the layer is not installed.
std::vector<std::string>* gRoots = nullptr;

}  // namespace

bool InstallKernelFiles(const std::string& tempDirectory) {
  std::lock_guard lock(gRootsMutex);
  // A repeated call succeeds but leaves the directory list as it is, without adding tempDirectory.
  if (gProvider != nullptr) return true;
  gProvider = new KMFileProvider;
  gRoots = new (std::nothrow) std::vector<std::string>;
  if (gProvider == nullptr || gRoots == nullptr || !KMFileLayerAvailable()) {
    delete gProvider;
    delete gRoots;
    gProvider = nullptr;
    gRoots = nullptr;
    return false;
  }
  if (!tempDirectory.empty()) gRoots->push_back(tempDirectory);
  KMSetFileRoots(*gRoots);
  // Registered last, so that no file is opened through the provider before its directories are
  // set.
  RWSetFileProvider(gProvider);
  return true;
}

void AdmitKernelFileDirectory(const std::string& file) {
  size_t separator = file.find_last_of('/');
  if (file.empty() || file[0] != '/' || separator == std::string::npos) return;
  // "/data/models/a.ppd" admits "/data/models". For a file directly under the top directory the
  // substring would be empty, so "/" is passed instead.
  AdmitKernelDirectory(separator == 0 ? "/" : file.substr(0, separator));
}

void AdmitKernelDirectory(const std::string& directory) {
  if (directory.empty() || directory[0] != '/') return;
  std::lock_guard lock(gRootsMutex);
  // Does nothing before installation or after removal, and a directory already listed is not added
  // twice.
  if (gRoots == nullptr || std::find(gRoots->begin(), gRoots->end(), directory) != gRoots->end()) return;
  gRoots->push_back(directory);
  KMSetFileRoots(*gRoots);
}

void RemoveKernelFiles() {
  std::lock_guard lock(gRootsMutex);
  // The provider is withdrawn before it is deleted, so the class library keeps no pointer to it.
  // One that someone else has set meanwhile is left in place.
  if (RWGetFileProvider() == gProvider) RWSetFileProvider(nullptr);
  KMSetFileRoots({});
  delete gProvider;
  delete gRoots;
  gProvider = nullptr;
  gRoots = nullptr;
}
