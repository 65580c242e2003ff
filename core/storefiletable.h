// What the process knows of the on-disk stores' files (core/diskstore.h):
// one entry a file, by directory and then by the name in it, with the open
// implementation, the live handles, whether a store of this process created
// the file, and, while it is closed, the classes its last close found; and
// the checks that a name may name a store file at all.
//
// Everything here is used under the store lock (StoreLock), except the name
// checks, which keep their own.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/rwcollectable.h"

class MPersistentCompositeOnDiskImp;

// The classes a closed store file holds at any depth, and of those the
// classes a walk reaches only by reading a record: those of composites and
// of everything below one. The pages of a job mostly hold the same classes,
// so files share one set.
struct StoreClassSets {
  std::vector<RWClassID> classes;
  std::vector<RWClassID> deep;
  auto operator<=>(const StoreClassSets&) const = default;
};

// The shared set equal to `sets`, with one more holder; may throw bad_alloc.
const StoreClassSets* ShareClassSets(StoreClassSets&& sets);
// Lets go of a shared set (null: none) and clears the pointer.
void DropClassSets(const StoreClassSets*& sets);

// What the process knows of one store file.
struct StoreFileEntry {
  MPersistentCompositeOnDiskImp* imp = nullptr;  // the open implementation, if any
  // While no implementation is open: the classes the file holds, when its
  // last close knew them all (no nested store); null when not known.
  const StoreClassSets* classSets = nullptr;
  // The file's size when its last close wrote everything, and the sequence
  // number its next record gets (classSets known).
  uint64_t closedSize = 0;
  uint32_t nextSequence = 0;
  uint32_t handles = 0;                          // live handles naming the file
  bool created = false;                          // a store of this process created it
  bool deleteWhenUnused = false;                 // a handle with the delete flag has gone
  bool nameChecked = false;                      // the name passed IsStoreFileName
  // The name, as the keys of the table hold it: its directory part (up to
  // and with the last slash) and the rest.
  const std::string* directory = nullptr;
  const std::string* base = nullptr;

  std::string Name() const { return *directory + *base; }
};

// The table of store files, by directory and then by the name in it: a
// long job has thousands of page files in one spool directory, and each
// keeps only its short name here.
class StoreFileTable {
 public:
  StoreFileEntry* Find(std::string_view name);
  // The entry of a name, made when new; may throw bad_alloc.
  StoreFileEntry& Get(std::string_view name);
  void Erase(StoreFileEntry& file);

 private:
  std::map<std::string, std::map<std::string, StoreFileEntry, std::less<>>, std::less<>> files_;
};

// The table of store files; never destroyed, as handles may outlive statics.
StoreFileTable& StoreTable();

// Room for the whole name of any bound store file, made while binding, so
// that spelling a name out where nothing may throw (a file removed in a
// destructor) allocates nothing.
std::string& NameRoom();
// The whole name of a bound file, spelt out in NameRoom.
const std::string& SpeltName(const StoreFileEntry& file);

// Deletes a file that nobody uses any more when that was asked for, and
// forgets files that were never ours.
void SettleStoreFile(StoreFileEntry& file);

// An existing regular file of ours, not reached through a link.
bool IsOwnRegularFile(const std::string& name);
// Whether the file `name` is still ours (in a held directory, or ours and
// not reached through a link) and a regular file of `size` bytes.
bool IsOwnFileOfSize(const std::string& name, uint64_t size);
// Whether `name` may name a store file: a plain file name directly inside
// the factory's temporary directory or a private directory in it.
bool IsStoreFilePath(const std::string& name);
