// Store files read back from disk: a spool file may have been damaged between
// the store's close and its reopening. The input is taken as the whole
// content of a store file that a handle created and closed; reopening it and
// using it (count, walk, peek, take, replace, store, clear, close) must
// either work or fail the store, never crash, loop, leak or touch another file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/binarydata.h"
#include "core/composite.h"
#include "core/diskstore.h"
#include "core/osfwin32.h"

namespace {

std::string gDirectory;

// A memory file system when there is one: replacing the file's content for
// every input then costs no disk writes.
std::string BaseDirectory() {
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  const char* temp = std::getenv("TMPDIR");
  return temp != nullptr ? temp : "/tmp";
}

std::u16string Setup() {
  gDirectory = BaseDirectory() + "/prn-fuzz-store-" + std::to_string(getpid());
  std::filesystem::create_directories(gDirectory);
  std::filesystem::permissions(gDirectory, std::filesystem::perms::owner_all);
  gDirectory = std::filesystem::canonical(gDirectory).string();
  ::setenv("TMP", gDirectory.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gDirectory, ignored);
  });
  new GOSFactoryWin32;
  std::string name = gDirectory + "/fuzz.spl";
  return std::u16string(name.begin(), name.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One handle for the process creates the file once; each input replaces
  // the closed file's content, and the handle reopens it as a store file of
  // this process.
  static const std::unique_ptr<MPersistentCompositeOnDisk> store = [] {
    auto made = std::make_unique<MPersistentCompositeOnDisk>(Setup(), 1, 0);
    made->Close();
    return made;
  }();
  // Written straight through the system: the file's page cache would fill
  // and free a block of pages for every input only to hand over the bytes.
  {
    static const std::string name = gDirectory + "/fuzz.spl";
    // A file that cannot be written (a full disk) skips the input: it is
    // no fault of the store's.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        return 0;
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return 0;
  }
  // Byte 0 (when there is one) picks the ids and class ids asked for.
  int32_t id = size > 0 ? data[0] % 8 : 0;
  RWClassID classId = size > 0 && (data[0] & 0x80) != 0 ? RWClassID{752} : RWClassID{4};

  (void)store->Count();
  {
    std::unique_ptr<MComponentIterator> walk(store->CreateIterator());
    for (int i = 0; i < 64 && walk->Advance(); ++i) {
      if (i == 1) static_cast<MPersistentCompositeOnDiskIterator*>(walk.get())->ReplaceCurrent(new GBinaryData(id));
    }
  }
  GCountedPtr out;
  store->PeekByClassId(out, classId);
  store->TakeById(out, id);
  GCountedPtr probe = out;
  store->TakeEqual(out, probe.Get());
  store->ReplaceStoredByClassId(classId, new GBinaryData(id));
  auto* composite = new MPersistentComposite(id);
  composite->Insert(new GBinaryData(1));
  store->Store(composite);
  store->Close();
  (void)store->Count();
  if ((size & 1) != 0) store->Clear();
  store->Close();
  return 0;
}
