// Images and modules of the engine.
//
// An image is a system library loaded by name; this engine knows the native
// system library "ntdll.dll" (ntnative.h). A module is a file mapped into
// memory: read-only (EngLoadModule) or shared and writable
// (EngLoadModuleForWrite), so that writes through the mapping reach the
// file. Module files are opened without following a symbolic link, and
// files created for writing are private to the user (mode 0600). A module is
// mapped when its base is first asked for (EngMapModule): a file moved only
// through EngReadModule and EngWriteModule costs no mapping, and no
// unmapping when it is freed.
#pragma once

#include <cstdint>

using HMODULE = struct EngineModule*;
using HIMAGE = struct EngineImage*;

HIMAGE EngLoadImage(const char16_t* name);
void* EngFindImageProcAddress(HIMAGE image, const char* name);
void EngUnloadImage(HIMAGE image);

// Maps the file for reading; null when it cannot be opened.
HMODULE EngLoadModule(const char16_t* path);
// Opens the file for writing, creating it when missing. A non-zero size makes
// the file exactly that long first (null when it cannot be); 0 keeps its
// length.
HMODULE EngLoadModuleForWrite(const char16_t* path, uint32_t size);
// Whether a file loaded for writing must be new, must exist, or may be either
// (as EngLoadModuleForWrite loads it).
enum class ModuleOpening { kOpenOrCreate, kCreateNew, kOpenExisting };
// EngLoadModuleForWrite, with the file's existence checked by the same open
// that loads it (null when it is not as `opening` asks).
HMODULE LoadModuleForWrite(const char16_t* path, uint32_t size, ModuleOpening opening);
// The base of the mapping and its size in bytes, mapping the module now if it
// is not yet; a writable module claims the disk for its whole length first
// (null when the disk cannot hold it or the mapping fails).
void* EngMapModule(HMODULE module, uint32_t* size);
// The module's size in bytes, without mapping it.
uint32_t EngModuleSize(HMODULE module);
// Makes a module opened for writing and its file `size` bytes long, keeping
// what both hold up to the shorter length; the base may move. A mapped
// module's growth claims the disk first: false, with the module as it was,
// when the disk cannot hold it.
bool EngResizeModule(HMODULE module, uint32_t size);
// A freed module's mapping is kept for a while (bounded in number and bytes)
// and taken back by the next load of the same file if its identity, length
// and change time are the same; otherwise it is unmapped.
void EngFreeModule(HMODULE module);
// Unmaps the kept mappings of a file that is deleted or cut, so that they do
// not hold its disk blocks.
void EngForgetModules(uint64_t device, uint64_t inode);
// Copies `length` bytes at `offset` of a module out of its file: a large copy
// out of the mapping faults in its pages one after another. False when the
// range is not the module's or the file cannot be read.
bool EngReadModule(HMODULE module, uint32_t offset, void* data, uint32_t length);
// Copies `length` bytes into a module mapped for writing at `offset`
// through its file, which the mapping shows at once: a large copy through the
// mapping itself faults in and clears every fresh page before filling it.
// False, with the module unchanged, when the range is not the module's or the
// file refuses the bytes.
bool EngWriteModule(HMODULE module, uint32_t offset, const void* data, uint32_t length);
