// The native file calls of the system library "ntdll.dll", as the graphics
// library reaches them: resolved by name from the image (engimage.h).
//
// Files are the host's POSIX files. Paths are absolute UTF-16 paths. Every
// open refuses to follow a symbolic link in the last component, and files
// it creates are private to the user (mode 0600, 0400 when read-only).
// Sharing is kept among the handles of this process as the native calls keep
// it: an open fails when an existing handle does not share the access it
// asks for, or asks for access the new handle does not share.
#pragma once

#include <cstdint>

using NTSTATUS = int32_t;
using HANDLE = void*;
using ACCESS_MASK = uint32_t;

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_FILE = static_cast<NTSTATUS>(0xC000000F);
inline constexpr NTSTATUS STATUS_END_OF_FILE = static_cast<NTSTATUS>(0xC0000011);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);
inline constexpr NTSTATUS STATUS_SHARING_VIOLATION = static_cast<NTSTATUS>(0xC0000043);
inline constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY = static_cast<NTSTATUS>(0xC00000BA);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);
inline constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

inline constexpr ACCESS_MASK DELETE = 0x10000;
inline constexpr ACCESS_MASK SYNCHRONIZE = 0x100000;
inline constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
inline constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;

inline constexpr uint32_t FILE_SHARE_READ = 1;
inline constexpr uint32_t FILE_SHARE_WRITE = 2;
inline constexpr uint32_t FILE_SHARE_DELETE = 4;

inline constexpr uint32_t FILE_SUPERSEDE = 0;
inline constexpr uint32_t FILE_OPEN = 1;
inline constexpr uint32_t FILE_CREATE = 2;
inline constexpr uint32_t FILE_OPEN_IF = 3;
inline constexpr uint32_t FILE_OVERWRITE = 4;
inline constexpr uint32_t FILE_OVERWRITE_IF = 5;

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 1;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;

inline constexpr uint32_t FILE_SEQUENTIAL_ONLY = 4;
inline constexpr uint32_t FILE_SYNCHRONOUS_IO_NONALERT = 0x20;
inline constexpr uint32_t FILE_NON_DIRECTORY_FILE = 0x40;
inline constexpr uint32_t FILE_RANDOM_ACCESS = 0x800;
inline constexpr uint32_t FILE_DELETE_ON_CLOSE = 0x1000;

inline constexpr uint32_t OBJ_CASE_INSENSITIVE = 0x40;

struct UNICODE_STRING {
  uint16_t Length = 0;  // bytes, without a terminator
  uint16_t MaximumLength = 0;
  char16_t* Buffer = nullptr;
};

struct ANSI_STRING {
  uint16_t Length = 0;
  uint16_t MaximumLength = 0;
  char* Buffer = nullptr;
};

struct OBJECT_ATTRIBUTES {
  uint32_t Length = sizeof(OBJECT_ATTRIBUTES);
  HANDLE RootDirectory = nullptr;
  UNICODE_STRING* ObjectName = nullptr;
  uint32_t Attributes = 0;
  void* SecurityDescriptor = nullptr;
  void* SecurityQualityOfService = nullptr;
};

struct IO_STATUS_BLOCK {
  NTSTATUS Status = 0;
  uintptr_t Information = 0;
};

using LARGE_INTEGER = int64_t;

enum FILE_INFORMATION_CLASS : int32_t {
  FileStandardInformation = 5,
  FilePositionInformation = 14,
};

struct FILE_POSITION_INFORMATION {
  LARGE_INTEGER CurrentByteOffset = 0;
};

struct FILE_STANDARD_INFORMATION {
  LARGE_INTEGER AllocationSize = 0;
  LARGE_INTEGER EndOfFile = 0;
  uint32_t NumberOfLinks = 0;
  uint8_t DeletePending = 0;
  uint8_t Directory = 0;
};

using PFN_ZwCreateFile = NTSTATUS (*)(HANDLE* handle, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                      IO_STATUS_BLOCK* status, LARGE_INTEGER* allocationSize,
                                      uint32_t fileAttributes, uint32_t share, uint32_t disposition,
                                      uint32_t options, void* eaBuffer, uint32_t eaLength);
using PFN_ZwClose = NTSTATUS (*)(HANDLE handle);
using PFN_ZwReadFile = NTSTATUS (*)(HANDLE handle, HANDLE event, void* apc, void* apcContext,
                                    IO_STATUS_BLOCK* status, void* buffer, uint32_t length,
                                    LARGE_INTEGER* byteOffset, uint32_t* key);
using PFN_ZwWriteFile = NTSTATUS (*)(HANDLE handle, HANDLE event, void* apc, void* apcContext,
                                     IO_STATUS_BLOCK* status, const void* buffer, uint32_t length,
                                     LARGE_INTEGER* byteOffset, uint32_t* key);
using PFN_ZwQueryInformationFile = NTSTATUS (*)(HANDLE handle, IO_STATUS_BLOCK* status, void* information,
                                                uint32_t length, FILE_INFORMATION_CLASS kind);
using PFN_ZwSetInformationFile = NTSTATUS (*)(HANDLE handle, IO_STATUS_BLOCK* status, void* information,
                                              uint32_t length, FILE_INFORMATION_CLASS kind);
using PFN_RtlAnsiStringToUnicodeString = NTSTATUS (*)(UNICODE_STRING* destination, const ANSI_STRING* source,
                                                      uint8_t allocate);
using PFN_RtlFreeUnicodeString = void (*)(UNICODE_STRING* string);
using PFN_RtlInitAnsiString = void (*)(ANSI_STRING* string, const char* source);
using PFN_RtlInitUnicodeString = void (*)(UNICODE_STRING* string, const char16_t* source);
using PFN_RtlConvertLongToLargeInteger = LARGE_INTEGER (*)(int32_t value);
using PFN_RtlLargeIntegerAdd = LARGE_INTEGER (*)(LARGE_INTEGER a, LARGE_INTEGER b);
using PFN_RtlLargeIntegerSubtract = LARGE_INTEGER (*)(LARGE_INTEGER a, LARGE_INTEGER b);

// The entry point of the system library by name, or null.
void* NtNativeProcAddress(const char* name);
