// Private directories held open for the files made directly inside them.
//
// A spooled job writes, reads back and removes a few files per page in its
// own directory. Checking each of those paths (the directory still private,
// still ours, still where the files may live) costs several system calls a
// file. A directory held here was checked once, when it was held; entries
// directly inside it are then created, opened, looked at and removed
// relative to its descriptor, never following a link, with no further
// checks: a directory of mode 0700 owned by us that we hold open cannot
// gain anyone else's files, and whatever its path comes to name later (a
// rename, a link put in its place), the files land in the directory that
// was checked. Removal never takes a directory entry that is a directory.
//
// Paths match by text: "<held directory>/<name>", the name a single
// component other than "." and "..". Any other path answers kNotHeld and
// takes the caller's full checks. One registry serves the whole process.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The path is not directly inside a held directory.
inline constexpr int kNotHeld = -2;

// Holds `directory` (absolute) open when it is a real directory, not a link,
// owned by the effective user, that nobody else may enter or write to; false
// when it is not (nothing is held). The caller vouches that its files may
// live there. A directory held again under the same path is opened anew.
// With `parentGoesWhenEmpty` its parent (a folder of the caller's own that
// only gathers such directories) is removed when the directory is released
// and the parent is empty then.
bool HoldPrivateDirectory(const std::string& directory, bool parentGoesWhenEmpty = false);
// Closes the descriptor of a held directory: it was removed or is left.
void ReleaseHeldDirectory(const std::string& directory);
// Whether `path` names an entry directly inside a held directory (no system
// call).
bool InHeldDirectory(const std::string& path);

// openat relative to the held directory, with O_NOFOLLOW and O_CLOEXEC added:
// the descriptor, -1 (errno set) or kNotHeld.
int OpenInHeldDirectory(const std::string& path, int flags, mode_t mode);
// Removes an entry that is not a directory: 0, -1 (errno set) or kNotHeld.
int UnlinkInHeldDirectory(const std::string& path);
// The entry's own status, a link not followed: 0, -1 (errno set) or kNotHeld.
int StatInHeldDirectory(const std::string& path, struct stat* info);

// The same open, or for any other path open(2) with the caller's flags as
// they are: the descriptor or -1 (errno set).
int OpenHeldOrPath(const std::string& path, int flags, mode_t mode);
// The same removal, or unlink(2) for any other path: 0 or -1 (errno set).
int UnlinkHeldOrPath(const std::string& path);
