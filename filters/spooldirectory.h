// Names of the spooling filters' private directories, and the sweep that
// removes those of processes that died before their document ended.
//
// A document's spool directory is named "prnspool-<pid>-<start>-XXXXXX"
// under the temporary directory: the owning process's id and its start time
// (clock ticks after boot, so a process id used again is told apart), then
// the unique part mkdtemp fills in. A later document sweeps the temporary
// directory and removes a directory only when all of these hold: its name
// has that form, it is a real directory (not a link) owned by this user, and
// no process with that id and start time runs now. Only the files directly
// inside it are removed (the spool never makes subdirectories; one that has
// any stays whole), so nothing outside the driver's own spool is touched.
#pragma once

#include <string>

// The mkdtemp pattern of a new spool directory under `temp`.
std::string SpoolDirectoryPattern(const std::string& temp);

// Removes the spool directories under `temp` whose owning process is gone;
// the number removed.
int SweepAbandonedSpoolDirectories(const std::string& temp);
