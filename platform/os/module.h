// Loadable modules (extension and add-on modules) behind a small interface.
//
// A module is named, never located: its name maps to a file inside the
// directory that the host configured for its area, and nowhere else. Names
// with a path separator, "..", a drive colon or a NUL are refused, so stored
// names cannot reach outside the directory, and there is no search path that
// a planted file could win. With no directory configured nothing loads.
#pragma once

#include <string>

enum class GModuleArea {
  kDriver,  // extension modules of the interface library
  kAddon,   // add-on modules of the graphics library
};

// Sets the area's directory; it must be absolute. An empty string clears it.
// Answers false (and keeps the old setting) for a relative path.
bool SetModuleDirectory(GModuleArea area, const std::string& directory);
std::string GetModuleDirectory(GModuleArea area);

// True when the name is a plain file name that may be loaded.
bool IsAcceptableModuleName(const std::string& name);

// Loads the named module of the area (a name without an extension gets
// ".so"); null when the name is refused, no
// directory is set, or the file cannot be loaded. Every successful call takes
// its own reference, released by one CloseModule.
void* OpenModule(GModuleArea area, const std::string& name);
// The address of an export, or null.
void* FindModuleExport(void* module, const char* exportName);
void CloseModule(void* module);
