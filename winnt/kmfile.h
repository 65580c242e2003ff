// The graphics library's file handles, on the native file calls of the
// system library (resolved by name when the run-time starts).
//
// Files are confined to the directories the host configures
// (KMSetFileRoots): a path is accepted only when it is absolute and its
// directory, with every link resolved, lies inside one of them; with no
// directory configured no file opens. A file directly inside a held job
// directory (platform/os/helddirectory.h) is accepted without looking again:
// it opens relative to the directory checked when it was held. The last
// component is never followed through a link. Created files are private to
// the user.
//
// Handles are the native handles; every failure answers 0 (open) or -1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using KMHandle = void*;

// Open flags.
inline constexpr int32_t kOpenReadOnly = 0;
inline constexpr int32_t kOpenWriteOnly = 1;
inline constexpr int32_t kOpenReadWrite = 2;
inline constexpr int32_t kOpenAccessMask = 3;
inline constexpr int32_t kOpenAppend = 0x8;
inline constexpr int32_t kOpenRandom = 0x10;
inline constexpr int32_t kOpenSequential = 0x20;
inline constexpr int32_t kOpenTemporary = 0x40;
inline constexpr int32_t kOpenCreate = 0x100;
inline constexpr int32_t kOpenTruncate = 0x200;
inline constexpr int32_t kOpenExclusive = 0x400;
inline constexpr int32_t kOpenShortLived = 0x1000;
inline constexpr int32_t kOpenText = 0x4000;
inline constexpr int32_t kOpenBinary = 0x8000;
// Permission.
inline constexpr int32_t kPermissionWrite = 0x80;
inline constexpr int32_t kPermissionRead = 0x100;
// Share flags.
inline constexpr int32_t kShareDenyReadWrite = 0x10;
inline constexpr int32_t kShareDenyWrite = 0x20;
inline constexpr int32_t kShareDenyRead = 0x30;
inline constexpr int32_t kShareDenyNone = 0x40;

// The directories files may live in (absolute; links resolved on entry).
void KMSetFileRoots(const std::vector<std::string>& roots);
// Whether a path lies inside a configured directory.
bool KMPathAllowed(const std::u16string& path);
// Whether the native file calls are available.
bool KMFileLayerAvailable();

KMHandle KMFileOpen(const std::u16string& path, int32_t flags, int32_t share, int32_t permission);
KMHandle KMWOpen(const char16_t* path, int32_t flags, int32_t permission);
KMHandle KMWSOpen(const char16_t* path, int32_t flags, int32_t share, int32_t permission);
// Narrow paths are in the process's multibyte encoding.
KMHandle KMOpen(const char* path, int32_t flags, int32_t permission);
KMHandle KMSOpen(const char* path, int32_t flags, int32_t share, int32_t permission);
int32_t KMClose(KMHandle handle);
int32_t KMRead(KMHandle handle, void* buffer, uint32_t count);
int32_t KMWrite(KMHandle handle, const void* buffer, uint32_t count);
int32_t KMLseek(KMHandle handle, int32_t offset, int32_t origin);
int32_t KMFileLength(KMHandle handle);
int32_t KMTell(KMHandle handle);
int32_t KMFileDelete(const char* path);
int32_t KMFileDelete(const char16_t* path);
