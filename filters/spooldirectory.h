// Names of the spooling filters' private directories, and the sweep that
// removes those of processes that died before their document ended.
//
// A document's spool directory is named "prnspool-<pid>-<start>-XXXXXX"
// in this user's folder of the temporary directory, "prnspool-u<uid>" (mode
// 0700, made when missing, removed with the user's last spool directory; a
// name of that form that is not a private directory of this user is never
// used, and the spool directory is made directly in the temporary directory
// instead). The name holds the owning process's id and its start time
// (clock ticks after boot, so a process id used again is told apart), then
// the unique part mkdtemp fills in. A later document sweeps the temporary
// directory and removes a directory only when all of these hold: its name
// has that form, it is a real directory (not a link) owned by this user, and
// no process with that id and start time runs now. Only the files directly
// inside it are removed (the spool never makes subdirectories; one that has
// any stays whole), so nothing outside the driver's own spool is touched.
//
// The sweep's cost is bounded: each temporary directory is swept once per
// process (by its first spooled document), at most kSweepExamined entries
// are read in the user's folder, which holds only this user's spool
// directories (so others' names never hide them), and at most as many in the
// temporary directory itself; only entries named as a spool directory and
// owned by this user cost more than the read (one status call, then the
// process check).
//
// Within the process, a spooled job that failed may leave its directory when
// its files could not all be removed then. After such a failure the next
// spooled document of the process in the same temporary directory, whatever
// its device or thread, sweeps that directory once (the same bounds) for directories named by this
// very process that no running job holds (platform/os/helddirectory.h: a
// document holds its directory from making it until its job ends), and
// removes them as above. Making a directory and holding it is one step
// against that sweep, so a job's fresh directory is never taken for a left one.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

// Entries of the temporary directory one sweep reads at most, and the
// temporary directories a process sweeps at most.
inline constexpr int kSweepExamined = 4096;
inline constexpr size_t kSweptDirectories = 16;

// The mkdtemp pattern of a new spool directory under `temp`.
std::string SpoolDirectoryPattern(const std::string& temp);

// Removes the spool directories under `temp` whose owning process is gone,
// the first time it is called for `temp` in this process; the number removed.
int SweepAbandonedSpoolDirectories(const std::string& temp);

// Makes a new spool directory under `temp` and holds it, as one step against
// the sweep below; its path, or "" (nothing left, errno the reason) when
// either fails.
std::string MakeHeldSpoolDirectory(const std::string& temp);

// Notes that a spooled document of this process whose spool directory was
// `directory` failed or was cancelled: the next document that spools in the
// same temporary directory sweeps for what it may have left.
void NoteFailedSpool(const std::string& directory);

// After a failure was noted there: removes the spool directories under
// `temp` that this process named and no running job holds; the number
// removed.
int SweepLeftOwnSpoolDirectories(const std::string& temp);
