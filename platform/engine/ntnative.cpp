/*
 * Carries out native-style file and string calls on top of POSIX and hands them out by name
 * through NtNativeProcAddress. CreateFile adds a record to gFiles whose address is the handle;
 * reading, writing, querying and closing look that handle up again under gFilesMutex. Sharing
 * modes are checked against these records only, by device and inode. The string routines either
 * point into the caller's text or allocate a buffer that FreeUnicodeString releases.
 */
#include "platform/engine/ntnative.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "platform/engine/engimage.h"
#include "platform/engine/engtext.h"
#include "platform/os/helddirectory.h"

namespace {

// The entry's own status (a link not followed), relative to its held
// directory when it is in one.
int LookAt(const std::string& path, struct stat* info) {
  // Only kNotHeld leads to the lstat; a failed look in a held directory is final.
  const int held = StatInHeldDirectory(path, info);
  return held != kNotHeld ? held : ::lstat(path.c_str(), info);
}

// One open handle. `fd` stays -1 for a handle that needs no descriptor, device and inode identify
// the file for sharing, and `path` is kept for deletion on close.
struct NativeFile {
  int fd = -1;
  std::string path;
  ACCESS_MASK access = 0;
  uint32_t share = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool deleteOnClose = false;
};

// Guards gFiles. SharingConflict, FileOf and Register do not lock it themselves and count on their
// caller holding it.
std::mutex gFilesMutex;
std::list<NativeFile> gFiles;  // stable addresses: a handle is the record

// Access bits that matter for sharing: read, write and delete.
uint32_t Wants(ACCESS_MASK access) {
  // Expressed in FILE_SHARE_ bits so that it can be masked directly against a share mode.
  uint32_t wants = 0;
  if (access & GENERIC_READ) wants |= FILE_SHARE_READ;
  if (access & GENERIC_WRITE) wants |= FILE_SHARE_WRITE;
  if (access & DELETE) wants |= FILE_SHARE_DELETE;
  return wants;
}

// Files are matched by identity, so two hard links to one file count as the same file.
bool SharingConflict(dev_t device, ino_t inode, ACCESS_MASK access, uint32_t share) {
  for (const NativeFile& file : gFiles) {
    if (file.device != device || file.inode != inode) continue;
    // Checked both ways: the new access must be allowed by the open handle, and the open handle's
    // access by the new share mode. A file open with FILE_SHARE_READ alone therefore refuses a
    // second open for writing.
    if ((Wants(access) & ~file.share) != 0 || (Wants(file.access) & ~share) != 0) return true;
  }
  return false;
}

NTSTATUS FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return STATUS_NO_SUCH_FILE;
    case EEXIST: return STATUS_OBJECT_NAME_COLLISION;
    case EISDIR: return STATUS_FILE_IS_A_DIRECTORY;
    // Everything else is reported as denied access, including the ELOOP that O_NOFOLLOW gives for
    // a link.
    default: return STATUS_ACCESS_DENIED;
  }
}

// Compares addresses without dereferencing the handle, so an unknown or already closed one
// normally answers null.
NativeFile* FileOf(HANDLE handle) {
  for (NativeFile& file : gFiles) {
    if (&file == handle) return &file;
  }
  return nullptr;
}

int OpenFlags(ACCESS_MASK access, uint32_t disposition, bool* ok) {
  // O_NOFOLLOW refuses a link in the last component, and O_CLOEXEC keeps the descriptor from
  // programs started later.
  int flags = O_CLOEXEC | O_NOFOLLOW;
  bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  *ok = true;
  switch (disposition) {
    case FILE_OPEN: break;
    // O_EXCL makes an existing file fail with EEXIST, which FromErrno turns into a name collision.
    case FILE_CREATE: flags |= O_CREAT | O_EXCL; break;
    case FILE_OPEN_IF: flags |= O_CREAT; break;
    case FILE_OVERWRITE: flags |= O_TRUNC; break;
    case FILE_SUPERSEDE:
    case FILE_OVERWRITE_IF: flags |= O_CREAT | O_TRUNC; break;
    default: *ok = false;
  }
  // Truncation needs write access on POSIX; the native call truncates anyway.
  if ((flags & O_TRUNC) && !write) flags = (flags & ~O_RDONLY) | O_RDWR;
  return flags;
}

// Takes over the descriptor and moves `path` out of the caller's string, which must not be used
// afterwards.
NTSTATUS Register(HANDLE* handle, int fd, std::string& path, ACCESS_MASK access, uint32_t share, uint32_t options,
                  const struct stat& info, IO_STATUS_BLOCK* status) {
  NativeFile& file = gFiles.emplace_back();
  file.fd = fd;
  file.path = std::move(path);
  file.access = access;
  file.share = share;
  file.device = info.st_dev;
  file.inode = info.st_ino;
  file.deleteOnClose = (options & FILE_DELETE_ON_CLOSE) != 0;
  *handle = &file;
  if (status != nullptr) *status = IO_STATUS_BLOCK{STATUS_SUCCESS, 0};
  return STATUS_SUCCESS;
}

// An existing file's handle without a descriptor, refused where opening the
// file would be: a link in the last component, a directory when only other
// files are wanted. `seen` is the look already taken at the path, if any.
NTSTATUS OpenWithoutDescriptor(HANDLE* handle, std::string& path, ACCESS_MASK access, uint32_t share,
                               uint32_t options, const struct stat* seen, IO_STATUS_BLOCK* status) {
  struct stat info {};
  if (seen != nullptr) {
    info = *seen;
  } else if (LookAt(path, &info) != 0) {
    return FromErrno(errno);
  }
  // The same status an ordinary open would give for the link.
  if (S_ISLNK(info.st_mode)) return STATUS_ACCESS_DENIED;
  if ((options & FILE_NON_DIRECTORY_FILE) && S_ISDIR(info.st_mode)) return STATUS_FILE_IS_A_DIRECTORY;
  return Register(handle, -1, path, access, share, options, info, status);
}

NTSTATUS CreateFile(HANDLE* handle, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK* status,
                    LARGE_INTEGER* /*allocationSize*/, uint32_t fileAttributes, uint32_t share,
                    uint32_t disposition, uint32_t options, void* /*eaBuffer*/, uint32_t /*eaLength*/) {
  if (handle == nullptr || attributes == nullptr || attributes->ObjectName == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  *handle = nullptr;
  const UNICODE_STRING& name = *attributes->ObjectName;
  // Length counts bytes, so it is halved to get UTF-16 units.
  std::string path = EngUtf16ToUtf8(name.Buffer, name.Length / 2);
  // Only absolute paths are accepted; a relative one is answered as a missing file.
  if (path.empty() || path[0] != '/') return STATUS_NO_SUCH_FILE;
  bool ok = false;
  int flags = OpenFlags(access, disposition, &ok);
  if (!ok) return STATUS_INVALID_PARAMETER;
  // Applies only when the file is created: access for the owner alone, read-only if the attribute
  // asks for it.
  mode_t mode = (fileAttributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600;

  // Held until the new record is registered, so two opens of one file cannot both pass the sharing
  // check before either is listed.
  std::lock_guard<std::mutex> lock(gFilesMutex);
  // Check sharing before anything is created or truncated. With no handle
  // open nothing can conflict, and only a cut needs to know the file first.
  struct stat before {};
  const bool look = !gFiles.empty() || (flags & O_TRUNC) != 0;
  // A failed look is no error yet, since the file may be about to be created; the open itself
  // reports real failures.
  const bool seen = look && LookAt(path, &before) == 0;
  // Sharing is enforced for regular files only, so directories can be opened again whatever their
  // modes say.
  if (seen && S_ISREG(before.st_mode) && SharingConflict(before.st_dev, before.st_ino, access, share)) {
    return STATUS_SHARING_VIOLATION;
  }
  // Kept mappings of a file about to be cut would hold its blocks.
  if ((flags & O_TRUNC) && S_ISREG(before.st_mode)) EngForgetModules(before.st_dev, before.st_ino);
  // A handle that may neither read nor write an existing file (one opened to
  // delete it) needs no descriptor: the file's identity is all it keeps.
  if (!(access & (GENERIC_READ | GENERIC_WRITE)) && disposition == FILE_OPEN)
    return OpenWithoutDescriptor(handle, path, access, share, options, seen ? &before : nullptr, status);
  const int fd = OpenHeldOrPath(path, flags, mode);
  if (fd < 0) return FromErrno(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || ((options & FILE_NON_DIRECTORY_FILE) && S_ISDIR(info.st_mode))) {
    ::close(fd);
    return STATUS_FILE_IS_A_DIRECTORY;
  }
  return Register(handle, fd, path, access, share, options, info, status);
}

NTSTATUS Close(HANDLE handle) {
  std::lock_guard<std::mutex> lock(gFilesMutex);
  for (auto it = gFiles.begin(); it != gFiles.end(); ++it) {
    if (&*it != handle) continue;
    if (it->deleteOnClose) {
      // Mappings are dropped before the unlink, since a kept one would go on holding the file's
      // blocks.
      EngForgetModules(it->device, it->inode);
      UnlinkHeldOrPath(it->path);
    }
    // The record is erased whether or not ::close succeeds, so the handle is finished either way
    // and must not be closed again.
    int result = it->fd >= 0 ? ::close(it->fd) : 0;
    gFiles.erase(it);
    return result == 0 ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
  }
  return STATUS_INVALID_HANDLE;
}

// `needed` of 0 accepts a handle with any access. The answer is also -1 for a handle opened
// without a descriptor, so reading, writing and querying all refuse such a handle as invalid.
int DescriptorOf(HANDLE handle, ACCESS_MASK needed) {
  std::lock_guard<std::mutex> lock(gFilesMutex);
  NativeFile* file = FileOf(handle);
  if (file == nullptr || (needed != 0 && (file->access & needed) == 0)) return -1;
  return file->fd;
}

NTSTATUS ReadFile(HANDLE handle, HANDLE, void*, void*, IO_STATUS_BLOCK* status, void* buffer, uint32_t length,
                  LARGE_INTEGER*, uint32_t*) {
  int fd = DescriptorOf(handle, GENERIC_READ);
  if (fd < 0) return STATUS_INVALID_HANDLE;
  // Reads at the descriptor's current position, which SetInformation can move. Fewer bytes than
  // asked for is still a success, with the count placed in `status`.
  ssize_t n = ::read(fd, buffer, length);
  if (n < 0) return STATUS_ACCESS_DENIED;
  // Nothing read means the end of the file, unless nothing was asked for: a zero-length read
  // succeeds.
  if (n == 0 && length > 0) return STATUS_END_OF_FILE;
  if (status != nullptr) *status = IO_STATUS_BLOCK{STATUS_SUCCESS, static_cast<uintptr_t>(n)};
  return STATUS_SUCCESS;
}

NTSTATUS WriteFile(HANDLE handle, HANDLE, void*, void*, IO_STATUS_BLOCK* status, const void* buffer,
                   uint32_t length, LARGE_INTEGER*, uint32_t*) {
  int fd = DescriptorOf(handle, GENERIC_WRITE);
  if (fd < 0) return STATUS_INVALID_HANDLE;
  size_t done = 0;
  // write may take only part of the buffer, so the loop goes on from `done` until everything is
  // out. An interrupted call is repeated; another error ends the call, though earlier parts may
  // already be written.
  while (done < length) {
    ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return STATUS_ACCESS_DENIED;
    }
    done += static_cast<size_t>(n);
  }
  if (status != nullptr) *status = IO_STATUS_BLOCK{STATUS_SUCCESS, done};
  return STATUS_SUCCESS;
}

NTSTATUS QueryInformation(HANDLE handle, IO_STATUS_BLOCK* status, void* information, uint32_t length,
                          FILE_INFORMATION_CLASS kind) {
  int fd = DescriptorOf(handle, 0);
  if (fd < 0 || information == nullptr) return STATUS_INVALID_HANDLE;
  if (kind == FilePositionInformation && length >= sizeof(FILE_POSITION_INFORMATION)) {
    // Seeking by 0 from the current position reads the position without moving it.
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return STATUS_ACCESS_DENIED;
    static_cast<FILE_POSITION_INFORMATION*>(information)->CurrentByteOffset = at;
  } else if (kind == FileStandardInformation && length >= sizeof(FILE_STANDARD_INFORMATION)) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return STATUS_ACCESS_DENIED;
    auto* standard = static_cast<FILE_STANDARD_INFORMATION*>(information);
    *standard = FILE_STANDARD_INFORMATION{};
    // st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes. For a sparse file this can
    // be less than EndOfFile.
    standard->AllocationSize = info.st_blocks * 512;
    standard->EndOfFile = info.st_size;
    standard->NumberOfLinks = static_cast<uint32_t>(info.st_nlink);
  } else {
    return STATUS_INVALID_PARAMETER;
  }
  if (status != nullptr) *status = IO_STATUS_BLOCK{STATUS_SUCCESS, length};
  return STATUS_SUCCESS;
}

NTSTATUS SetInformation(HANDLE handle, IO_STATUS_BLOCK* status, void* information, uint32_t length,
                        FILE_INFORMATION_CLASS kind) {
  int fd = DescriptorOf(handle, 0);
  if (fd < 0 || information == nullptr) return STATUS_INVALID_HANDLE;
  // The position is the only thing that can be set; other classes, or a buffer too short for it,
  // are refused.
  if (kind != FilePositionInformation || length < sizeof(FILE_POSITION_INFORMATION)) {
    return STATUS_INVALID_PARAMETER;
  }
  LARGE_INTEGER at = static_cast<FILE_POSITION_INFORMATION*>(information)->CurrentByteOffset;
  if (at < 0 || ::lseek(fd, at, SEEK_SET) < 0) return STATUS_INVALID_PARAMETER;
  if (status != nullptr) *status = IO_STATUS_BLOCK{STATUS_SUCCESS, 0};
  return STATUS_SUCCESS;
}

// Copies nothing: the string points at `source`, which must outlive it. The scan stops at 32766
// units so that the byte counts fit 16 bits: Length is then 65532 and MaximumLength 65534.
void InitUnicodeString(UNICODE_STRING* string, const char16_t* source) {
  size_t units = 0;
  if (source != nullptr) {
    while (source[units] != 0 && units < 32766) ++units;
  }
  string->Buffer = const_cast<char16_t*>(source);
  string->Length = static_cast<uint16_t>(units * 2);
  string->MaximumLength = static_cast<uint16_t>(source != nullptr ? units * 2 + 2 : 0);
}

void InitAnsiString(ANSI_STRING* string, const char* source) {
  // Capped at 65534 so that MaximumLength, one more for the terminator, still fits 16 bits.
  size_t length = source != nullptr ? std::min<size_t>(std::strlen(source), 65534) : 0;
  string->Buffer = const_cast<char*>(source);
  string->Length = static_cast<uint16_t>(length);
  string->MaximumLength = static_cast<uint16_t>(source != nullptr ? length + 1 : 0);
}

NTSTATUS AnsiToUnicode(UNICODE_STRING* destination, const ANSI_STRING* source, uint8_t allocate) {
  // Only the allocating form is supported; a call that wants its own buffer filled is refused.
  if (destination == nullptr || source == nullptr || !allocate) return STATUS_INVALID_PARAMETER;
  // The bytes are read as UTF-8, not as the ANSI code page, despite the type's name.
  std::u16string wide = EngUtf8ToUtf16(source->Buffer, source->Length);
  if (wide.size() > 32766) return STATUS_INVALID_PARAMETER;
  // The extra unit is zeroed by calloc and serves as the terminator, which Length leaves out and
  // MaximumLength includes.
  auto* buffer = static_cast<char16_t*>(std::calloc(wide.size() + 1, sizeof(char16_t)));
  if (buffer == nullptr) return STATUS_ACCESS_DENIED;
  std::memcpy(buffer, wide.data(), wide.size() * 2);
  destination->Buffer = buffer;
  destination->Length = static_cast<uint16_t>(wide.size() * 2);
  destination->MaximumLength = static_cast<uint16_t>(wide.size() * 2 + 2);
  return STATUS_SUCCESS;
}

// Only for strings filled by AnsiToUnicode. One set up by InitUnicodeString points at the caller's
// text, which must not be passed to free.
void FreeUnicodeString(UNICODE_STRING* string) {
  if (string == nullptr) return;
  std::free(string->Buffer);
  *string = UNICODE_STRING{};
}

LARGE_INTEGER LongToLarge(int32_t value) { return value; }
LARGE_INTEGER LargeAdd(LARGE_INTEGER a, LARGE_INTEGER b) {
  // Added as unsigned so that an overflow wraps around; signed overflow would be undefined
  // behaviour. LargeSubtract does the same.
  return static_cast<LARGE_INTEGER>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
LARGE_INTEGER LargeSubtract(LARGE_INTEGER a, LARGE_INTEGER b) {
  return static_cast<LARGE_INTEGER>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// The address has lost its type, so the caller must cast it back to the exact signature of the
// function before calling it.
struct Export {
  const char* name;
  void* address;
};

// Callers know the functions by the names on the left. A changed signature here also has to be
// changed wherever the pointer is cast.
const Export kExports[] = {
    {"ZwCreateFile", reinterpret_cast<void*>(&CreateFile)},
    {"ZwClose", reinterpret_cast<void*>(&Close)},
    {"ZwReadFile", reinterpret_cast<void*>(&ReadFile)},
    {"ZwWriteFile", reinterpret_cast<void*>(&WriteFile)},
    {"ZwQueryInformationFile", reinterpret_cast<void*>(&QueryInformation)},
    {"ZwSetInformationFile", reinterpret_cast<void*>(&SetInformation)},
    {"RtlAnsiStringToUnicodeString", reinterpret_cast<void*>(&AnsiToUnicode)},
    {"RtlFreeUnicodeString", reinterpret_cast<void*>(&FreeUnicodeString)},
    {"RtlInitAnsiString", reinterpret_cast<void*>(&InitAnsiString)},
    {"RtlInitUnicodeString", reinterpret_cast<void*>(&InitUnicodeString)},
    {"RtlConvertLongToLargeInteger", reinterpret_cast<void*>(&LongToLarge)},
    {"RtlLargeIntegerAdd", reinterpret_cast<void*>(&LargeAdd)},
    {"RtlLargeIntegerSubtract", reinterpret_cast<void*>(&LargeSubtract)},
};

}  // namespace

// An exact, case-sensitive search; an unlisted name answers null, which the caller has to check
// before calling.
void* NtNativeProcAddress(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Export& entry : kExports) {
    if (std::strcmp(entry.name, name) == 0) return entry.address;
  }
  return nullptr;
}
