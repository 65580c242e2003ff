#include "core/storefiletable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <utility>

#include "core/canonicalpath.h"
#include "core/osfactry.h"
#include "platform/classlib/rwfile.h"
#include "platform/os/helddirectory.h"

namespace {

// The class sets of closed store files, each with the number of files and
// open stores that hold it; never destroyed, as the table of store files.
std::map<StoreClassSets, uint32_t>& ClassSetTable() {
  static auto* table = new std::map<StoreClassSets, uint32_t>;
  return *table;
}

// A job's private spool directory: a real directory of ours that nobody else
// may enter or write to (the page filters make one per document).
bool IsPrivateDirectory(const std::string& path, struct stat& info) {
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// The private directory in a temporary one that a store name passed in last,
// by identity: the job's next page file there is checked with one look at the
// directory instead of resolving the temporary directories again. A directory
// cannot be in two places, so the same one is still where it was checked.
struct CheckedDirectory {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};
std::mutex gCheckedMutex;
CheckedDirectory gChecked;

bool IsCheckedDirectory(const std::string& path) {
  {
    std::lock_guard lock(gCheckedMutex);
    if (gChecked.path != path) return false;
  }
  struct stat info {};
  if (!IsPrivateDirectory(path, info)) return false;
  std::lock_guard lock(gCheckedMutex);
  return gChecked.path == path && gChecked.device == info.st_dev && gChecked.inode == info.st_ino;
}

void RememberCheckedDirectory(const std::string& path, const struct stat& info) {
  std::lock_guard lock(gCheckedMutex);
  try {
    gChecked.path = path;
    gChecked.device = info.st_dev;
    gChecked.inode = info.st_ino;
  } catch (const std::bad_alloc&) {
    gChecked = {};  // not remembered: the next name is checked in full
  }
}

}  // namespace

const StoreClassSets* ShareClassSets(StoreClassSets&& sets) {
  auto [found, made] = ClassSetTable().try_emplace(std::move(sets), 0);
  ++found->second;
  return &found->first;
}

void DropClassSets(const StoreClassSets*& sets) {
  if (sets == nullptr) return;
  auto& table = ClassSetTable();
  auto found = table.find(*sets);
  sets = nullptr;
  if (found != table.end() && --found->second == 0) table.erase(found);
}

StoreFileEntry* StoreFileTable::Find(std::string_view name) {
  const size_t split = name.rfind('/') + 1;  // 0 without a slash
  auto directory = files_.find(name.substr(0, split));
  if (directory == files_.end()) return nullptr;
  auto found = directory->second.find(name.substr(split));
  return found == directory->second.end() ? nullptr : &found->second;
}

StoreFileEntry& StoreFileTable::Get(std::string_view name) {
  const size_t split = name.rfind('/') + 1;
  auto directory = files_.find(name.substr(0, split));
  if (directory == files_.end()) directory = files_.try_emplace(std::string(name.substr(0, split))).first;
  try {
    auto [found, made] = directory->second.try_emplace(std::string(name.substr(split)));
    if (made) {
      found->second.directory = &directory->first;
      found->second.base = &found->first;
    }
    return found->second;
  } catch (const std::bad_alloc&) {
    if (directory->second.empty()) files_.erase(directory);
    throw;
  }
}

void StoreFileTable::Erase(StoreFileEntry& file) {
  auto directory = files_.find(*file.directory);
  if (directory == files_.end()) return;
  auto found = directory->second.find(*file.base);
  if (found != directory->second.end() && &found->second == &file) directory->second.erase(found);
  if (directory->second.empty()) files_.erase(directory);
}

StoreFileTable& StoreTable() {
  static auto* table = new StoreFileTable;
  return *table;
}

std::string& NameRoom() {
  static auto* room = new std::string;
  return *room;
}

const std::string& SpeltName(const StoreFileEntry& file) {
  std::string& room = NameRoom();
  room.assign(*file.directory).append(*file.base);
  return room;
}

void SettleStoreFile(StoreFileEntry& file) {
  if (file.handles != 0 || file.imp != nullptr) return;
  if (file.created && !file.deleteWhenUnused) return;  // kept: a later handle may reopen it
  if (file.created) RWFile::Remove(SpeltName(file));
  DropClassSets(file.classSets);
  StoreTable().Erase(file);
}

bool IsOwnRegularFile(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

bool IsOwnFileOfSize(const std::string& name, uint64_t size) {
  struct stat info {};
  const int held = StatInHeldDirectory(name, &info);
  if (held == kNotHeld) {
    if (::lstat(name.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  } else if (held != 0) {
    return false;
  }
  return S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == size;
}

bool IsStoreFilePath(const std::string& name) {
  if (name.empty() || name.front() != '/' || name.find('\0') != std::string::npos) return false;
  size_t separator = name.find_last_of('/');
  std::string base = name.substr(separator + 1);
  if (base.empty() || base == "." || base == "..") return false;
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return false;
  // A job's held spool directory was checked when it was held.
  if (InHeldDirectory(name)) return true;
  std::string parent = separator == 0 ? "/" : name.substr(0, separator);
  if (IsCheckedDirectory(parent)) return true;
  std::string directory = CanonicalPath(parent);
  // In a temporary directory (the process's or a printer's) or directly
  // inside a private directory in one.
  if (factory->IsTempDirectory(directory)) return true;
  const size_t up = directory.find_last_of('/');
  struct stat info {};
  if (up == std::string::npos || !factory->IsTempDirectory(CanonicalPath(up == 0 ? "/" : directory.substr(0, up))) ||
      !IsPrivateDirectory(parent, info))
    return false;
  RememberCheckedDirectory(parent, info);
  return true;
}
