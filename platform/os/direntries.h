// Directory reading and removal that allocate nothing: they run on failure
// and teardown paths, when memory may be exhausted, and a removal that could
// not allocate would leave a job's files for the life of the process.
//
// Entries come from getdents64 into a fixed buffer inside the reader; the
// removal works through descriptors and never follows a link.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the entries of an open directory (the descriptor stays the caller's),
// "." and ".." left out.
class DirectoryEntries {
 public:
  explicit DirectoryEntries(int directory) : directory_(directory) {}
  DirectoryEntries(const DirectoryEntries&) = delete;
  DirectoryEntries& operator=(const DirectoryEntries&) = delete;

  // The next entry's name, or nullptr at the end (or on a read error);
  // `type`, when given, receives its d_type (DT_UNKNOWN where the file
  // system does not tell).
  const char* Next(unsigned char* type = nullptr);
  // Starts again from the first entry.
  void Rewind();

 private:
  int directory_;
  long filled_ = 0;
  long at_ = 0;
  alignas(8) char buffer_[2048];
};

// Removes the entry `name` of the directory `parent` (a descriptor or
// AT_FDCWD) with everything below it, up to a few levels deep; true when it
// is gone.
bool RemoveTreeAt(int parent, const char* name);
