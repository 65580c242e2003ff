// The graphics library's stream files: the C library's stream interface on
// files mapped into memory as engine modules.
//
// A stream reads and writes its file through one module; writing past its
// end lengthens the file (and the mapping) in place with 4096 bytes of slack,
// and closing a writable file cuts it to the bytes the stream holds (the
// pages already touched stay mapped). Copies of a page or more go through the
// file, and so do the first few smaller ones; a file copied a little at a time
// after that is mapped, so a file moved in whole pages (a spooled page, with
// its header and last page) is never mapped. Nothing is buffered, so flush
// has nothing to do. Paths are confined as the file handles' are (kmfile.h).
//
// Each mapped file is guarded by its own semaphore; a stream's flags and
// position cell belong to the one thread that uses the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/engine/engimage.h"
#include "platform/engine/engmem.h"
#include "winnt/kmheap.h"

inline constexpr int16_t kMappedWritable = 2;
inline constexpr int16_t kMappedAppend = 4;
inline constexpr uint32_t kMappedSlack = 4096;
inline constexpr int32_t kStreamEof = 0x10;
inline constexpr int32_t kStreamError = 0x20;

struct KMMappedFile : GDriverHeapObject {
  int16_t mode = 0;
  int32_t position = -1;
  unsigned char* base = nullptr;
  int32_t length = 0;
  int32_t mappedLength = 0;
  HSEMAPHORE semaphore = nullptr;
  HMODULE module = nullptr;
  std::u16string path;
  // Small copies made through the file while it had no mapping.
  uint32_t smallCopies = 0;
};

struct KMStream : GDriverHeapObject {
  KMMappedFile* file = nullptr;
  int32_t* position = nullptr;
  int32_t flags = 0;
};

// Share flags are accepted and have no effect.
HMODULE KMMapFileOpen(const std::u16string& path, int32_t flags, int32_t share, int32_t permission,
                      KMMappedFile* file);
HMODULE KMMapFileOpen(const std::u16string& path, int32_t flags, int32_t permission, KMMappedFile* file);
int32_t KMMapFileClose(KMMappedFile* file);
int32_t KMMapFileRead(void* buffer, uint32_t count, KMMappedFile* file);
int32_t KMMapFileWrite(const void* buffer, uint32_t count, KMMappedFile* file);
int32_t KMMapFileSeek(int32_t offset, int32_t origin, KMMappedFile* file);
int32_t KMMapFileLength(KMMappedFile* file);
int32_t KMMapFileTell(KMMappedFile* file);

KMStream* KMFopen(const char* path, const char* mode);
// fopen with open flags instead of a mode text, held strictly by the same
// open that maps the file: create with exclusive fails on an existing name,
// and without create a missing file fails (fopen's writing modes create it).
KMStream* KMFopenWithFlags(const char* path, int32_t flags);
int32_t KMFclose(KMStream* stream);
size_t KMFread(void* buffer, size_t size, size_t count, KMStream* stream);
size_t KMFwrite(const void* buffer, size_t size, size_t count, KMStream* stream);
int32_t KMFgetc(KMStream* stream);
int32_t KMGetc(KMStream* stream);
int32_t KMUngetc(int32_t byte, KMStream* stream);
int32_t KMFseek(KMStream* stream, int32_t offset, int32_t origin);
int32_t KMFtell(KMStream* stream);
int32_t KMFflush(KMStream* stream);
int32_t KMFeof(KMStream* stream);
int32_t KMFerror(KMStream* stream);
void KMClearerr(KMStream* stream);
int32_t KMRemove(const char* path);
KMMappedFile* KMStreamFile(KMStream* stream);
