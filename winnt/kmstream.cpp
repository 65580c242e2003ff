#include "winnt/kmstream.h"

#include <cstring>
#include <limits>
#include <utility>

#include "core/stringconv.h"
#include "winnt/kmfile.h"

namespace {

// Copies of a page or more go through the file instead of the mapping: a
// page dirtied through a shared mapping costs a fault, and the unmapping
// (at close, or when a kept mapping is dropped) then costs far more than
// the copy. Page files move whole pages at a time.
constexpr uint32_t kFileCopy = 4096;

class SemaphoreHold {
 public:
  explicit SemaphoreHold(HSEMAPHORE semaphore) : semaphore_(semaphore) { EngAcquireSemaphore(semaphore_); }
  ~SemaphoreHold() { EngReleaseSemaphore(semaphore_); }
  SemaphoreHold(const SemaphoreHold&) = delete;
  SemaphoreHold& operator=(const SemaphoreHold&) = delete;

 private:
  HSEMAPHORE semaphore_;
};

void Clear(KMMappedFile* file) {
  file->position = -1;
  file->base = nullptr;
  file->length = 0;
  file->mappedLength = 0;
  file->module = nullptr;
  file->smallCopies = 0;
}

// Takes the module; the mapping itself is made on the first small copy.
bool Map(KMMappedFile* file, HMODULE module) {
  const uint32_t size = EngModuleSize(module);
  if (size > 0x7FFFFFFF) {
    EngFreeModule(module);
    return false;
  }
  file->module = module;
  file->base = nullptr;
  file->mappedLength = static_cast<int32_t>(size);
  return true;
}

// Small copies a file without a mapping makes through the file before it is
// mapped: a page file's header and last page need no mapping, a stream
// written a field at a time does.
constexpr uint32_t kCopiesBeforeMapping = 8;

// The mapping, made now when the file has none yet; null when it cannot be.
unsigned char* BaseOf(KMMappedFile* file) {
  if (file->base == nullptr) {
    uint32_t size = 0;
    file->base = static_cast<unsigned char*>(EngMapModule(file->module, &size));
    if (file->base != nullptr && size != static_cast<uint32_t>(file->mappedLength)) file->base = nullptr;
  }
  return file->base;
}

// Frees the mapping; a writable file is cut to its logical length first.
bool Release(KMMappedFile* file) {
  bool ok = true;
  // Forgotten at once: a second close must not free the module again.
  if (HMODULE module = std::exchange(file->module, nullptr)) {
    if (file->mode & kMappedWritable) ok = EngResizeModule(module, static_cast<uint32_t>(file->length));
    EngFreeModule(module);
  }
  Clear(file);
  return ok;
}

// Lengthens the file and its mapping in place; a stream whose growth fails
// is cut to what it holds and fails from then on.
bool Grow(KMMappedFile* file, int64_t newSize) {
  if (newSize <= 0x7FFFFFFF && EngResizeModule(file->module, static_cast<uint32_t>(newSize))) {
    // A mapping may have moved; a file without one stays without.
    file->mappedLength = static_cast<int32_t>(EngModuleSize(file->module));
    if (file->base != nullptr) {
      file->base = nullptr;
      if (BaseOf(file) == nullptr) {
        Release(file);
        return false;
      }
    }
    return true;
  }
  Release(file);
  return false;
}

bool Truncates(int32_t flags) {
  return (flags & kOpenTruncate) && !((flags & kOpenCreate) && (flags & kOpenExclusive));
}

// The pieces of a stream being opened, on the driver heap (null when it is
// out); whatever is still here when the open ends is freed.
struct StreamParts {
  KMMappedFile* file = new KMMappedFile;
  KMStream* stream = new KMStream;
  int32_t* position = static_cast<int32_t*>(DriverMalloc(sizeof(int32_t)));

  StreamParts() = default;
  StreamParts(const StreamParts&) = delete;
  StreamParts& operator=(const StreamParts&) = delete;
  ~StreamParts() {
    if (file != nullptr) EngDeleteSemaphore(file->semaphore);
    delete file;
    delete stream;
    DriverFree(position);
  }
};

// A stream whose mapping was lost (failed growth) fails every operation.
bool Usable(const KMMappedFile* file) { return file->module != nullptr && file->position >= 0; }

HMODULE MapFileOpen(const std::u16string& path, int32_t flags, int32_t permission, KMMappedFile* file,
                    ModuleOpening opening) {
  int32_t access = flags & kOpenAccessMask;
  if (access == 3 || file == nullptr) return nullptr;
  bool writing = access != kOpenReadOnly;
  bool truncate = Truncates(flags);
  if (flags & kOpenCreate) writing = (permission & kPermissionWrite) != 0;
  SemaphoreHold hold(file->semaphore);
  // The name is copied and checked before anything is mapped: memory running
  // out there leaves no module behind.
  file->path = path;
  HMODULE module = nullptr;
  if (KMPathAllowed(path)) {
    const uint32_t size = truncate ? kMappedSlack : 0;
    if (!writing) {
      module = EngLoadModule(path.c_str());
    } else if (opening == ModuleOpening::kOpenOrCreate) {
      module = EngLoadModuleForWrite(path.c_str(), size);
    } else {
      module = LoadModuleForWrite(path.c_str(), size, opening);
    }
  }
  if (module == nullptr || !Map(file, module)) {
    file->mode = 0;
    Clear(file);
    return nullptr;
  }
  file->mode = 0;
  if (truncate) {
    file->position = 0;
    file->length = 0;
    if (writing) file->mode = kMappedWritable;
  } else if (!writing) {
    file->position = 0;
    file->length = file->mappedLength;
  } else {
    file->mode = kMappedWritable;
    file->length = file->mappedLength;
    if (flags & kOpenAppend) {
      file->mode |= kMappedAppend;
      file->position = file->mappedLength;
    } else {
      file->position = 0;
    }
  }
  return file->module;
}

}  // namespace

HMODULE KMMapFileOpen(const std::u16string& path, int32_t flags, int32_t /*share*/, int32_t permission,
                      KMMappedFile* file) {
  return MapFileOpen(path, flags, permission, file, ModuleOpening::kOpenOrCreate);
}

HMODULE KMMapFileOpen(const std::u16string& path, int32_t flags, int32_t permission, KMMappedFile* file) {
  return KMMapFileOpen(path, flags, kShareDenyNone, permission, file);
}

int32_t KMMapFileClose(KMMappedFile* file) {
  SemaphoreHold hold(file->semaphore);
  return Release(file) ? 0 : -1;
}

int32_t KMMapFileRead(void* buffer, uint32_t count, KMMappedFile* file) {
  SemaphoreHold hold(file->semaphore);
  if (!Usable(file) || file->position >= file->length) return 0;
  uint32_t available = static_cast<uint32_t>(file->length - file->position);
  uint32_t n = count < available ? count : available;
  if (n < kFileCopy && (file->base != nullptr || ++file->smallCopies > kCopiesBeforeMapping)) {
    unsigned char* base = BaseOf(file);
    if (base == nullptr) return -1;
    std::memcpy(buffer, base + file->position, n);
  } else if (!EngReadModule(file->module, static_cast<uint32_t>(file->position), buffer, n)) {
    return -1;
  }
  file->position += static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

int32_t KMMapFileWrite(const void* buffer, uint32_t count, KMMappedFile* file) {
  SemaphoreHold hold(file->semaphore);
  // A read-only mapping is never written.
  if (!Usable(file) || !(file->mode & kMappedWritable) || count > 0x7FFFFFFF) return -1;
  if (file->mode & kMappedAppend) file->position = file->length;
  int64_t end = static_cast<int64_t>(file->position) + count;
  if (end > file->mappedLength && !Grow(file, end + kMappedSlack)) return -1;
  if (end > 0x7FFFFFFF) return -1;
  // A copy through the mapping would fault in and clear each fresh page of
  // it before filling it.
  if (count < kFileCopy && (file->base != nullptr || ++file->smallCopies > kCopiesBeforeMapping)) {
    unsigned char* base = BaseOf(file);
    if (base == nullptr) return -1;
    std::memcpy(base + file->position, buffer, count);
  } else if (!EngWriteModule(file->module, static_cast<uint32_t>(file->position), buffer, count)) {
    return -1;
  }
  file->position = static_cast<int32_t>(end);
  if (file->length < file->position) file->length = file->position;
  return static_cast<int32_t>(count);
}

int32_t KMMapFileSeek(int32_t offset, int32_t origin, KMMappedFile* file) {
  SemaphoreHold hold(file->semaphore);
  if (!Usable(file)) return -1;
  int64_t target = 0;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(file->position) + offset; break;
    case 2: target = static_cast<int64_t>(file->length) + offset; break;
    default: return -1;
  }
  if (target < 0 || target > 0x7FFFFFFF) return -1;
  if (target >= file->mappedLength) {
    // Only a writable file may grow; a read-only one is never remapped for writing.
    if (!(file->mode & kMappedWritable) || !Grow(file, target)) return -1;
  }
  if (file->length < target) file->length = static_cast<int32_t>(target);
  file->position = static_cast<int32_t>(target);
  return file->position;
}

int32_t KMMapFileLength(KMMappedFile* file) {
  SemaphoreHold hold(file->semaphore);
  return file->length;
}

int32_t KMMapFileTell(KMMappedFile* file) {
  SemaphoreHold hold(file->semaphore);
  return file->position;
}

namespace {

// Parses an fopen mode; false for an unknown first character.
bool ParseMode(const char* mode, int32_t* flags) {
  if (mode == nullptr) return false;
  switch (mode[0]) {
    case 'r': *flags = kOpenReadOnly; break;
    case 'w': *flags = kOpenWriteOnly | kOpenCreate | kOpenTruncate; break;
    case 'a': *flags = kOpenWriteOnly | kOpenCreate | kOpenAppend; break;
    default: return false;
  }
  bool plus = false, temporary = false, shortLived = false, access = false, kind = false;
  for (const char* c = mode + 1; *c != 0; ++c) {
    switch (*c) {
      case '+':
        if (plus) return true;
        plus = true;
        *flags = (*flags & ~kOpenWriteOnly) | kOpenReadWrite;
        break;
      case 'D':
        if (temporary) return true;
        temporary = true;
        *flags |= kOpenTemporary;
        break;
      case 'T':
        if (shortLived) return true;
        shortLived = true;
        *flags |= kOpenShortLived;
        break;
      case 'R':
      case 'S':
        if (access) return true;
        access = true;
        *flags |= *c == 'R' ? kOpenRandom : kOpenSequential;
        break;
      case 'b':
      case 't':
        if (kind) return true;
        kind = true;
        *flags |= *c == 'b' ? kOpenBinary : kOpenText;
        break;
      case 'c':
      case 'n': break;
      default: return true;
    }
  }
  return true;
}

// How a writing open with `flags` treats the file's existence when the
// flags are held strictly.
ModuleOpening StrictOpening(int32_t flags) {
  if (!(flags & kOpenCreate)) return ModuleOpening::kOpenExisting;
  return (flags & kOpenExclusive) ? ModuleOpening::kCreateNew : ModuleOpening::kOpenOrCreate;
}

KMStream* OpenStream(const char* path, int32_t flags, ModuleOpening opening) {
  std::u16string wide;
  if (MultiByteToWide(path, wide) == 0) return nullptr;
  // Owned here until the stream is handed out: checking the path may run out
  // of memory (an exception), and a failed open frees every piece.
  StreamParts parts;
  KMMappedFile* file = parts.file;
  if (file != nullptr) file->semaphore = EngCreateSemaphore();
  if (file == nullptr || parts.stream == nullptr || parts.position == nullptr || file->semaphore == nullptr ||
      MapFileOpen(wide, flags, kPermissionRead | kPermissionWrite, file, opening) == nullptr) {
    DebugPrint("--KMMapFileOpen: pHandle = NULL\n");
    return nullptr;
  }
  DebugPrint("--KMMapFileOpen: %s\n", path);
  *parts.position = file->position;
  KMStream* stream = std::exchange(parts.stream, nullptr);
  stream->file = std::exchange(parts.file, nullptr);
  stream->position = std::exchange(parts.position, nullptr);
  return stream;
}

}  // namespace

KMStream* KMFopen(const char* path, const char* mode) {
  int32_t flags = 0;
  if (path == nullptr || !ParseMode(mode, &flags)) return nullptr;
  return OpenStream(path, flags, ModuleOpening::kOpenOrCreate);
}

KMStream* KMFopenWithFlags(const char* path, int32_t flags) {
  if (path == nullptr || (flags & kOpenAccessMask) == 3) return nullptr;
  return OpenStream(path, flags, StrictOpening(flags));
}

int32_t KMFclose(KMStream* stream) {
  if (stream == nullptr) return -1;
  int32_t result = KMMapFileClose(stream->file);
  if (result == -1) stream->flags |= kStreamEof | kStreamError;
  EngDeleteSemaphore(stream->file->semaphore);
  delete stream->file;
  DriverFree(stream->position);
  delete stream;
  return result;
}

size_t KMFread(void* buffer, size_t size, size_t count, KMStream* stream) {
  if (size == 0 || count == 0 || stream == nullptr) return 0;
  if (stream->flags & kStreamError) return 0;
  // The product must fit the mapped file's 32-bit range.
  if (count > 0x7FFFFFFF / size) {
    stream->flags |= kStreamError;
    return 0;
  }
  int32_t bytes = KMMapFileRead(buffer, static_cast<uint32_t>(size * count), stream->file);
  if (bytes < 0) {
    stream->flags |= kStreamError;
    return 0;
  }
  *stream->position += bytes;
  size_t items = static_cast<size_t>(bytes) / size;
  if (items < count) stream->flags |= kStreamEof;
  return items;
}

size_t KMFwrite(const void* buffer, size_t size, size_t count, KMStream* stream) {
  if (size == 0 || count == 0 || stream == nullptr) return 0;
  if ((stream->flags & kStreamEof) || count > 0x7FFFFFFF / size) {
    stream->flags |= kStreamEof | kStreamError;
    return 0;
  }
  int32_t bytes = KMMapFileWrite(buffer, static_cast<uint32_t>(size * count), stream->file);
  if (bytes == -1) {
    stream->flags |= kStreamEof | kStreamError;
    return 0;
  }
  *stream->position = stream->file->position;
  stream->flags &= ~kStreamEof;
  return static_cast<size_t>(bytes) / size;
}

int32_t KMFgetc(KMStream* stream) {
  unsigned char byte = 0;
  return KMFread(&byte, 1, 1, stream) == 1 ? byte : -1;
}

int32_t KMGetc(KMStream* stream) { return KMFgetc(stream); }

int32_t KMUngetc(int32_t byte, KMStream* stream) {
  if (stream == nullptr || *stream->position <= 0) return -1;
  if (KMFseek(stream, -1, 1) != 0) return -1;
  return byte;
}

int32_t KMFseek(KMStream* stream, int32_t offset, int32_t origin) {
  if (stream == nullptr) return -1;
  int64_t target = offset;
  if (origin == 1) target += *stream->position;
  if (origin == 2) target += KMMapFileLength(stream->file);
  if (origin == 1 || origin == 2) origin = 0;
  if (stream->flags & kStreamError) return -1;
  int32_t at = target < std::numeric_limits<int32_t>::min() || target > std::numeric_limits<int32_t>::max()
                   ? -1
                   : KMMapFileSeek(static_cast<int32_t>(target), origin, stream->file);
  if (at == -1) {
    stream->flags |= kStreamError;
    return -1;
  }
  *stream->position = at;
  stream->flags &= ~kStreamEof;
  return 0;
}

int32_t KMFtell(KMStream* stream) { return stream != nullptr ? KMMapFileTell(stream->file) : -1; }
int32_t KMFflush(KMStream*) { return 0; }
int32_t KMFeof(KMStream* stream) { return stream != nullptr ? stream->flags & kStreamEof : 0; }
int32_t KMFerror(KMStream* stream) { return stream != nullptr ? stream->flags & kStreamError : 0; }
void KMClearerr(KMStream* stream) {
  if (stream != nullptr) stream->flags &= ~(kStreamEof | kStreamError);
}
int32_t KMRemove(const char* path) { return KMFileDelete(path); }
KMMappedFile* KMStreamFile(KMStream* stream) { return stream != nullptr ? stream->file : nullptr; }
