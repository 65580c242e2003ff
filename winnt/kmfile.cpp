/*
 * Opens, reads, writes, positions and deletes files through native calls that are found by name in
 * ntdll.dll at start-up and kept in one table, gApi. The open variants convert their path to
 * UTF-16 and meet in KMFileOpen, which translates flags and calls CreateNative; deletion goes to
 * CreateNative directly, so both pass the KMPathAllowed test there. That test uses the directory
 * list which KMSetFileRoots replaces under a mutex. The calls that use a handle check only that
 * the table is filled and then trust the handle they get.
 */
#include "winnt/kmfile.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/canonicalpath.h"
#include "core/stringconv.h"
#include "platform/engine/engimage.h"
#include "platform/engine/engtext.h"
#include "platform/engine/ntnative.h"
#include "platform/os/helddirectory.h"
#include "winnt/kmheap.h"
#include "winnt/kmruntime.h"

namespace {

// The table is filled completely or not at all, so a non-null image means that each entry can be
// called.
struct NativeFileApi {
  HIMAGE image = nullptr;
  PFN_ZwCreateFile createFile = nullptr;
  PFN_ZwClose close = nullptr;
  PFN_ZwReadFile readFile = nullptr;
  PFN_ZwWriteFile writeFile = nullptr;
  PFN_ZwQueryInformationFile queryInformation = nullptr;
  PFN_ZwSetInformationFile setInformation = nullptr;
  PFN_RtlAnsiStringToUnicodeString ansiToUnicode = nullptr;
  PFN_RtlFreeUnicodeString freeUnicode = nullptr;
  PFN_RtlInitAnsiString initAnsi = nullptr;
  PFN_RtlInitUnicodeString initUnicode = nullptr;
  PFN_RtlConvertLongToLargeInteger longToLarge = nullptr;
  PFN_RtlLargeIntegerAdd largeAdd = nullptr;
  PFN_RtlLargeIntegerSubtract largeSubtract = nullptr;
};

// No lock guards the table: it is written only at load and unload, and no file call may run at the
// same time as either.
NativeFileApi gApi;

template <typename T>
bool Resolve(T* entry, const char* name) {
  *entry = reinterpret_cast<T>(EngFindImageProcAddress(gApi.image, name));
  return *entry != nullptr;
}

// A second call does nothing, because the first leaves the image null.
void UnloadNativeFileApi() {
  if (gApi.image != nullptr) EngUnloadImage(gApi.image);
  gApi = NativeFileApi{};
}

void LoadNativeFileApi() {
  gApi = NativeFileApi{};
  gApi.image = EngLoadImage(u"ntdll.dll");
  if (gApi.image != nullptr) {
    // The chain stops at the first name that is not found, which leaves the later entries null.
    bool all = Resolve(&gApi.createFile, "ZwCreateFile") && Resolve(&gApi.close, "ZwClose") &&
               Resolve(&gApi.readFile, "ZwReadFile") && Resolve(&gApi.writeFile, "ZwWriteFile") &&
               Resolve(&gApi.queryInformation, "ZwQueryInformationFile") &&
               Resolve(&gApi.setInformation, "ZwSetInformationFile") &&
               Resolve(&gApi.ansiToUnicode, "RtlAnsiStringToUnicodeString") &&
               Resolve(&gApi.freeUnicode, "RtlFreeUnicodeString") &&
               Resolve(&gApi.initAnsi, "RtlInitAnsiString") &&
               Resolve(&gApi.initUnicode, "RtlInitUnicodeString") &&
               Resolve(&gApi.longToLarge, "RtlConvertLongToLargeInteger") &&
               Resolve(&gApi.largeAdd, "RtlLargeIntegerAdd") &&
               Resolve(&gApi.largeSubtract, "RtlLargeIntegerSubtract");
    // Clearing the whole table makes KMFileLayerAvailable answer false, so a half-filled table is
    // never used.
    if (!all) UnloadNativeFileApi();
  }
  DriverAtExit(UnloadNativeFileApi);
}

GDriverInitializer gNativeFileInit(LoadNativeFileApi);

std::mutex gRootsMutex;
std::vector<std::string> gRoots;

// A plain prefix test is not enough: with root "/var/spool", "/var/spool/a" is inside but
// "/var/spool2" is not, because the character after the prefix is '2' and not '/'. The root "/" is
// answered first, since in "/var" the character after that prefix is 'v'.
bool Inside(const std::string& directory, const std::string& root) {
  if (root == "/") return true;
  return directory == root || (directory.size() > root.size() && directory.compare(0, root.size(), root) == 0 &&
                               directory[root.size()] == '/');
}

// Indexed by the access bits of the open flags (0, 1 or 2). SYNCHRONIZE is required by the
// synchronous option that the opens pass.
constexpr ACCESS_MASK kAccess[] = {GENERIC_READ | SYNCHRONIZE, GENERIC_WRITE | SYNCHRONIZE,
                                   GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE};

// Exclusive counts only together with create, and then truncate no longer matters. Create with
// truncate (0x300) gives FILE_OVERWRITE_IF, while truncate alone gives FILE_OVERWRITE, which fails
// when the file does not exist.
uint32_t Disposition(int32_t flags) {
  bool create = flags & kOpenCreate, truncate = flags & kOpenTruncate, exclusive = flags & kOpenExclusive;
  if (exclusive && create) return FILE_CREATE;
  if (create) return truncate ? FILE_OVERWRITE_IF : FILE_OPEN_IF;
  return truncate ? FILE_OVERWRITE : FILE_OPEN;
}

// The flags say what to deny and the native mask says what to allow, so the sense is inverted:
// denying writes leaves FILE_SHARE_READ. A value outside the four, 0 included, is refused.
bool NativeShare(int32_t share, uint32_t* out) {
  switch (share) {
    case kShareDenyReadWrite: *out = 0; return true;
    case kShareDenyWrite: *out = FILE_SHARE_READ; return true;
    case kShareDenyRead: *out = FILE_SHARE_WRITE; return true;
    case kShareDenyNone: *out = FILE_SHARE_READ | FILE_SHARE_WRITE; return true;
    default: return false;
  }
}

// A null path becomes an empty one, which KMPathAllowed refuses.
std::u16string Wide(const char16_t* path) { return path != nullptr ? std::u16string(path) : std::u16string(); }

// A narrow path in the process encoding; empty when it does not convert.
std::u16string FromNarrow(const char* path) {
  std::u16string wide;
  if (path == nullptr || MultiByteToWide(path, wide) == 0) return {};
  return wide;
}

KMHandle CreateNative(const std::u16string& path, ACCESS_MASK access, uint32_t attributes, uint32_t share,
                      uint32_t disposition, uint32_t options) {
  // UNICODE_STRING holds its lengths as 16-bit byte counts. 32766 characters and the terminator
  // take 65534 bytes, which fits; one more character would need 65536.
  if (path.size() > 32766 || !KMPathAllowed(path)) return nullptr;
  UNICODE_STRING name;
  // The name points into path and does not copy it, so path must stay unchanged until createFile
  // returns.
  gApi.initUnicode(&name, path.c_str());
  OBJECT_ATTRIBUTES object;
  object.ObjectName = &name;
  object.Attributes = OBJ_CASE_INSENSITIVE;
  IO_STATUS_BLOCK status;
  HANDLE handle = nullptr;
  NTSTATUS result =
      gApi.createFile(&handle, access, &object, &status, nullptr, attributes, share, disposition, options, nullptr, 0);
  return NT_SUCCESS(result) ? handle : nullptr;
}

bool QueryPosition(KMHandle handle, LARGE_INTEGER* position) {
  FILE_POSITION_INFORMATION info;
  IO_STATUS_BLOCK status;
  if (!NT_SUCCESS(gApi.queryInformation(handle, &status, &info, sizeof(info), FilePositionInformation))) return false;
  *position = info.CurrentByteOffset;
  return true;
}

bool QueryEnd(KMHandle handle, LARGE_INTEGER* end) {
  FILE_STANDARD_INFORMATION info;
  IO_STATUS_BLOCK status;
  if (!NT_SUCCESS(gApi.queryInformation(handle, &status, &info, sizeof(info), FileStandardInformation))) return false;
  *end = info.EndOfFile;
  return true;
}

// The largest value that can be answered is 0x7FFFFFFE; 0x7FFFFFFF itself already gives -1.
int32_t Below31Bits(LARGE_INTEGER value) { return value >= 0 && value < 0x7FFFFFFF ? static_cast<int32_t>(value) : -1; }

}  // namespace

// Replaces the whole list and does not add to it. Entries that are not absolute or do not resolve
// are dropped, and paths are resolved before the lock is taken so that other opens do not wait for
// it.
void KMSetFileRoots(const std::vector<std::string>& roots) {
  std::vector<std::string> canonical;
  for (const std::string& root : roots) {
    if (root.empty() || root[0] != '/') continue;
    std::string resolved = CanonicalPath(root);
    if (!resolved.empty()) canonical.push_back(resolved);
  }
  std::lock_guard<std::mutex> lock(gRootsMutex);
  gRoots = std::move(canonical);
}

bool KMPathAllowed(const std::u16string& path) {
  std::string narrow = EngUtf16ToUtf8(path.data(), path.size());
  // The native name ends at the first NUL, so a path with one inside would be tested under one
  // name and opened under another. A trailing slash leaves no file name.
  if (narrow.empty() || narrow[0] != '/' || narrow.back() == '/' || narrow.find('\0') != std::string::npos) {
    return false;
  }
  std::string name = narrow.substr(narrow.rfind('/') + 1);
  // Only the directory part is resolved below, so a last component of ".." would lead out of the
  // directory that was tested.
  if (name == "." || name == "..") return false;
  // The entries of a held job directory open relative to it, wherever its
  // path leads now: its name as it was held, without dot segments, must lie
  // in an allowed directory (a text test, no system call). Any other name is
  // resolved and tested as every path is.
  if (InHeldDirectory(narrow)) {
    const std::string held = narrow.substr(0, narrow.rfind('/'));
    // This also catches directories whose names merely begin with a dot, such as "/tmp/.job"; they
    // take the full resolution below.
    if (held.find("/.") == std::string::npos) {
      std::lock_guard<std::mutex> lock(gRootsMutex);
      for (const std::string& root : gRoots) {
        if (Inside(held, root)) return true;
      }
    }
  }
  // The slash is kept so that a file in the top directory, such as "/a.txt", gives "/" and not an
  // empty string.
  std::string directory = CanonicalPath(narrow.substr(0, narrow.rfind('/') + 1));
  if (directory.empty()) return false;
  std::lock_guard<std::mutex> lock(gRootsMutex);
  for (const std::string& root : gRoots) {
    if (Inside(directory, root)) return true;
  }
  return false;
}

bool KMFileLayerAvailable() { return gApi.image != nullptr; }

KMHandle KMFileOpen(const std::u16string& path, int32_t flags, int32_t share, int32_t permission) {
  if (!KMFileLayerAvailable()) return nullptr;
  int32_t accessKind = flags & kOpenAccessMask;
  uint32_t nativeShare = 0;
  // An access value of 3 would index past the end of kAccess.
  if (accessKind == 3 || !NativeShare(share, &nativeShare)) return nullptr;
  ACCESS_MASK access = kAccess[accessKind];
  // The read-only attribute is asked for only when the open may create the file and the permission
  // lacks the write bit, as with kPermissionRead alone.
  uint32_t attributes = (flags & kOpenCreate) && !(permission & kPermissionWrite) ? FILE_ATTRIBUTE_READONLY
                                                                                   : FILE_ATTRIBUTE_NORMAL;
  uint32_t options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE;
  if (flags & kOpenTemporary) {
    // FILE_DELETE_ON_CLOSE needs DELETE access on the handle.
    access |= DELETE;
    attributes |= FILE_ATTRIBUTE_TEMPORARY;
    options |= FILE_DELETE_ON_CLOSE;
  }
  if (flags & kOpenShortLived) attributes |= FILE_ATTRIBUTE_TEMPORARY;
  // Sequential wins when both access hints are set.
  if (flags & kOpenSequential) {
    options |= FILE_SEQUENTIAL_ONLY;
  } else if (flags & kOpenRandom) {
    options |= FILE_RANDOM_ACCESS;
  }
  return CreateNative(path, access, attributes, nativeShare, Disposition(flags), options);
}

KMHandle KMWOpen(const char16_t* path, int32_t flags, int32_t permission) {
  return KMFileOpen(Wide(path), flags, kShareDenyNone, permission);
}

KMHandle KMWSOpen(const char16_t* path, int32_t flags, int32_t share, int32_t permission) {
  return KMFileOpen(Wide(path), flags, share, permission);
}

KMHandle KMOpen(const char* path, int32_t flags, int32_t permission) {
  return KMFileOpen(FromNarrow(path), flags, kShareDenyNone, permission);
}

KMHandle KMSOpen(const char* path, int32_t flags, int32_t share, int32_t permission) {
  return KMFileOpen(FromNarrow(path), flags, share, permission);
}

int32_t KMClose(KMHandle handle) {
  if (!KMFileLayerAvailable()) return -1;
  return NT_SUCCESS(gApi.close(handle)) ? 0 : -1;
}

int32_t KMRead(KMHandle handle, void* buffer, uint32_t count) {
  if (!KMFileLayerAvailable()) return -1;
  IO_STATUS_BLOCK status;
  // The result must fit in an int32_t. A read may come back short, so the count is cut; KMWrite
  // refuses such a count instead.
  if (count > 0x7FFFFFFF) count = 0x7FFFFFFF;
  NTSTATUS result = gApi.readFile(handle, nullptr, nullptr, nullptr, &status, buffer, count, nullptr, nullptr);
  // The native call reports the end of the file as an error status, so this test must come before
  // NT_SUCCESS or the end would be answered as -1.
  if (result == STATUS_END_OF_FILE) return 0;
  return NT_SUCCESS(result) ? static_cast<int32_t>(status.Information) : -1;
}

int32_t KMWrite(KMHandle handle, const void* buffer, uint32_t count) {
  if (!KMFileLayerAvailable()) return -1;
  IO_STATUS_BLOCK status;
  if (count > 0x7FFFFFFF) return -1;
  NTSTATUS result = gApi.writeFile(handle, nullptr, nullptr, nullptr, &status, buffer, count, nullptr, nullptr);
  return NT_SUCCESS(result) ? static_cast<int32_t>(status.Information) : -1;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end: offset -10 with
// origin 2 in a file of 100 bytes moves to 90 and returns 90.
int32_t KMLseek(KMHandle handle, int32_t offset, int32_t origin) {
  if (!KMFileLayerAvailable()) return -1;
  LARGE_INTEGER target = gApi.longToLarge(offset);
  LARGE_INTEGER base = 0;
  switch (origin) {
    case 0: break;
    case 1:
      if (!QueryPosition(handle, &base)) return -1;
      break;
    case 2:
      if (!QueryEnd(handle, &base)) return -1;
      break;
    default: return -1;
  }
  FILE_POSITION_INFORMATION info;
  info.CurrentByteOffset = gApi.largeAdd(base, target);
  IO_STATUS_BLOCK status;
  if (!NT_SUCCESS(gApi.setInformation(handle, &status, &info, sizeof(info), FilePositionInformation))) return -1;
  // The position has already moved here, so -1 can also mean that the new place is too large to
  // report.
  return Below31Bits(info.CurrentByteOffset);
}

int32_t KMFileLength(KMHandle handle) {
  LARGE_INTEGER end = 0;
  return KMFileLayerAvailable() && QueryEnd(handle, &end) ? Below31Bits(end) : -1;
}

int32_t KMTell(KMHandle handle) {
  LARGE_INTEGER position = 0;
  return KMFileLayerAvailable() && QueryPosition(handle, &position) ? Below31Bits(position) : -1;
}

int32_t KMFileDelete(const char16_t* path) {
  if (!KMFileLayerAvailable() || path == nullptr) return -1;
  // A share mask of 0 asks for sole use, so the open fails while another handle to the file is in
  // the way. The deletion itself happens when the handle is closed.
  KMHandle handle = CreateNative(Wide(path), DELETE | SYNCHRONIZE, FILE_ATTRIBUTE_NORMAL, 0, FILE_OPEN,
                                 FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE);
  if (handle == nullptr) return -1;
  return NT_SUCCESS(gApi.close(handle)) ? 0 : -1;
}

int32_t KMFileDelete(const char* path) {
  DebugPrint("***** IN KMFileDelete(ANSI) *****\n");
  std::u16string wide = FromNarrow(path);
  DebugPrint("filename ='%s'\n", path != nullptr ? path : "");
  if (wide.empty()) return -1;
  return KMFileDelete(wide.c_str());
}
