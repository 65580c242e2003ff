// The graphics library's files: while the driver is enabled, every file of
// the class library's file class (spool and store files, font data files,
// the printer's model file, the OS services' file streams) opens through the
// library's own layer: stream files mapped as engine modules, with the
// native file handles for exclusive creation, emptying and deletion.
//
// That layer opens only files inside the host's directories (KMSetFileRoots):
// the temporary directory and each printer's own (spool and store files) and
// the directory of each printer's model file as the OS services answer it. Anything else is refused.
#pragma once

#include <string>

// Installs the layer at driver enable; false when it cannot.
bool InstallKernelFiles(const std::string& tempDirectory);
// Admits the directory of a file the host configured (a printer's model file).
void AdmitKernelFileDirectory(const std::string& file);
// Admits a directory the host configured (a printer's temporary directory).
void AdmitKernelDirectory(const std::string& directory);
// Removes the layer and closes every directory again (driver disable).
void RemoveKernelFiles();
