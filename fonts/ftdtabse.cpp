/*
 * Keeps a job's font bodies by number, saves and restores them together with the job's part of the
 * font pool, and manages the files that hold this data. A save writes the pool part first and the
 * bodies second, and a restore reads them in that order. After a successful save to a file the
 * job's fonts are dropped from memory, and LoadFromFile brings them back. When a save yields the
 * same bytes as the last one, no file is written and the new name stands for the earlier file.
 * Clear ends the job by giving up bodies, readers, files and directories.
 */
#include "fonts/ftdtabse.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <span>
#include <string_view>

#include "core/fatalerr.h"
#include "core/osfactry.h"
#include "core/stringconv.h"
#include "fonts/fontdevice.h"
#include "fonts/fontimp.h"
#include "fonts/fontlock.h"
#include "fonts/ttflpool.h"
#include "platform/classlib/rwfile.h"
#include "platform/os/direntries.h"
#include "platform/os/helddirectory.h"

namespace {

constexpr const char* kSource = "ftdtabse";

// Answers null both for a null value and for an object of another class, so callers need one test.
GFontImp* AsBody(RWCollectable* value) { return dynamic_cast<GFontImp*>(value); }

// The view points into the caller's path, which must outlive it. A bare file name gives an empty
// view.
std::string_view DirectoryOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::mutex gAdmittedMutex;
// Built on first use, so classes can be admitted during static initialisation whatever the order
// of the source files. Callers hold gAdmittedMutex.
std::set<RWClassID>& Admitted() {
  static std::set<RWClassID> admitted;
  return admitted;
}

// Made at the first call and kept. A factory installed after that does not replace it.
GLock* NumberLock() {
  static const std::unique_ptr<GLock> lock(NewFontLock());
  return lock.get();
}

uint32_t gNextNumber = 0;

std::string Narrow(const std::u16string& wide) { return ToNarrow(wide); }

// Phase 2 clears a body's mark; the other phases answer whether the body is marked. A body
// therefore has to be marked again before a later save includes it.
int32_t SaveFilter(RWCollectable* value, int32_t phase, uint32_t) {
  GFontImp* body = AsBody(value);
  if (body == nullptr) return 0;
  if (phase == 2) {
    body->SetSaveFlag(0);
    return 1;
  }
  return body->SaveFlag() == 1 ? 1 : 0;
}

// Removes a directory with everything in it. Allocates nothing, so teardown
// and failure paths can always call it.
void RemoveDirectoryTree(const std::string& path) { RemoveTreeAt(AT_FDCWD, path.c_str()); }

}  // namespace

// Reading and advancing the counter under one lock keeps two threads from getting the same number.
// The first number given is 0, so 0 does not mean "no font".
uint32_t GFontDatabase::NextFontNumber() {
  GLockHolder hold(NumberLock(), kSource, 862, 866);
  return gNextNumber++;
}

void GFontDatabase::AdmitClass(RWClassID id) {
  std::lock_guard<std::mutex> hold(gAdmittedMutex);
  Admitted().insert(id);
}

bool GFontDatabase::IsAdmittedClass(RWClassID id) {
  std::lock_guard<std::mutex> hold(gAdmittedMutex);
  return Admitted().count(id) != 0;
}

GFontDatabase::GFontDatabase(GDevice* owner)
    : bodies_([this](RWCollectable* value, RWCollectable* other, int32_t op) { return Policy(value, other, op); }),
      owner_(owner) {}

GFontDatabase::~GFontDatabase() { Clear(); }

// Answers 0 while no device links are installed. Clear takes 0 to mean that there is no job to
// remove from the pool.
uint32_t GFontDatabase::JobKey() const { return ServerHandleOf(owner_); }

// ---- bodies ------------------------------------------------------------------------------

int32_t GFontDatabase::Add(GFontImp* body) {
  if (body == nullptr) return 0;
  // The database counts a reference only when Insert answers non-zero. The result is 1 in either
  // case, so it does not tell whether this call put the body in.
  if (bodies_.Insert(body->Number(), body) != 0) body->AddBodyReference();
  return 1;
}

GFontImp* GFontDatabase::Find(uint32_t number, uint32_t minimumStamp) {
  GFontImp* body = AsBody(bodies_.Find(number));
  // A body that knows too little counts as not found: with stamp 5 and a minimum of 7 the answer
  // is null and no reference is taken. Otherwise the caller owns the reference added below and
  // must drop it.
  if (body == nullptr || body->Stamp() < minimumStamp) return nullptr;
  body->AddBodyReference();
  return body;
}

// The database's reference passes to the caller with the body, as the count is left unchanged.
// Release is the form that drops it.
GFontImp* GFontDatabase::Take(uint32_t number) { return AsBody(bodies_.Take(number)); }

int32_t GFontDatabase::Release(uint32_t number) {
  GFontImp* body = AsBody(bodies_.Take(number));
  if (body == nullptr) return 0;
  // The count before the drop is compared, so 1 means the database was the last holder. With 2, a
  // handle still holds the body and will delete it.
  if (body->DropBodyReference() <= 1) delete body;
  return 1;
}

int32_t GFontDatabase::Contains(uint32_t number) const { return bodies_.Contains(number); }

uint32_t GFontDatabase::Count() const { return bodies_.Count(); }

// Decides for the table what happens to a body on removal, restore and comparison. The reference
// count is the guide: a count of 1 is the database's own, and more means that handles point at the
// body.
int32_t GFontDatabase::Policy(RWCollectable* value, RWCollectable* other, int32_t op) {
  switch (op) {
    case kPolicyRemove: {
      GFontImp* body = AsBody(other);
      // A body in use by a handle is refused, because the handle keeps a plain pointer to it.
      if (body == nullptr || body->References() != 1) return 0;
      body->SetReferences(0);
      return 1;
    }
    case kPolicyInserted: {
      // The count is not part of the stored form, so a restored body starts with the database's
      // own reference.
      if (GFontImp* restored = AsBody(value)) restored->SetReferences(1);
      return 1;
    }
    case kPolicyReplace: {
      GFontImp* restored = AsBody(value);
      GFontImp* existing = AsBody(other);
      // Only a newer body may replace the present one: stamp 8 wins over 5, while equal stamps
      // leave the present body in place.
      if (restored == nullptr || existing == nullptr || restored->Stamp() <= existing->Stamp()) return 0;
      // Handles point at the existing body, so it stays and takes in the restored content. It also
      // takes the newer stamp, which lets Find satisfy handles that ask for at least that stamp.
      if (existing->References() > 1) {
        existing->Merge(*restored);
        existing->SetStamp(restored->Stamp());
        return 0;
      }
      existing->DropBodyReference();
      restored->SetReferences(1);
      return 1;
    }
    case kPolicyEqual: {
      GFontImp* a = AsBody(value);
      GFontImp* b = AsBody(other);
      return a != nullptr && b != nullptr && a->IsDeepEqual(b) ? 1 : 0;
    }
    case 2:
      return 1;
    default:
      return 0;
  }
}

void GFontDatabase::RemoveJobFonts() {
  bodies_.RemoveMatching();
  // The pool also serves other jobs, so only the readers under this job's key go.
  if (GTTFontPool* pool = GTTFontPool::Instance()) pool->RemoveJob(JobKey());
}

// ---- saving and restoring ------------------------------------------------------------------

int32_t GFontDatabase::SaveParts(RWvostream& stream, RWFile* file) {
  const uint32_t key = JobKey();
  GTTFontPool* pool = GTTFontPool::Instance();
  int32_t r = 1;
  if (pool == nullptr) {
    stream << uint32_t{0};  // an empty pool part keeps the layout
    r = stream.good() ? 1 : 0;
  } else {
    // With a file, both parts are written through the file itself, and the stream serves only the
    // empty pool part above.
    r = file != nullptr ? pool->SaveTo(*file, key) : pool->SaveTo(stream, key);
  }
  if (r == 1) r = file != nullptr ? bodies_.SaveTo(*file, SaveFilter) : bodies_.SaveTo(stream, SaveFilter);
  // Only a save to a file drops the fonts; after a save to a plain stream they stay in memory.
  if (r == 1 && file != nullptr) RemoveJobFonts();
  return r;
}

int32_t GFontDatabase::SaveTo(RWvostream& stream) { return SaveParts(stream, nullptr); }

int32_t GFontDatabase::SaveTo(RWFile& file) {
  RWFileOStream stream(file);
  return SaveParts(stream, &file);
}

int32_t GFontDatabase::RestoreParts(RWvistream& stream, RWFile* file) {
  // The job's unused fonts go before anything is read, so a failed restore does not bring back
  // what was there before.
  RemoveJobFonts();
  GTTFontPool* pool = GTTFontPool::Instance();
  int32_t r = 1;
  if (pool == nullptr) {
    // Without a pool no reader can be taken: only an empty pool part reads.
    uint32_t count = 1;
    stream >> count;
    r = stream.good() && count == 0 ? 1 : 0;
  } else {
    r = file != nullptr ? pool->RestoreFrom(*file) : pool->RestoreFrom(stream);
  }
  if (r != 1) return r;
  // Only bodies, each under its own number, and only font classes.
  auto accept = [](uint32_t key, RWCollectable* value) {
    GFontImp* body = AsBody(value);
    return body != nullptr && body->Number() == key;
  };
  auto classes = [](RWClassID id) { return IsAdmittedClass(id); };
  if (file != nullptr) return bodies_.RestoreFrom(*file, classes, accept);
  // The file form takes the filter as an argument. Here it is set on the stream before the first
  // body is read.
  stream.SetClassFilter(classes);
  return bodies_.RestoreFrom(stream, accept);
}

int32_t GFontDatabase::RestoreFrom(RWvistream& stream) { return RestoreParts(stream, nullptr); }

int32_t GFontDatabase::RestoreFrom(RWFile& file) {
  RWFileIStream stream(file);
  return RestoreParts(stream, &file);
}

// ---- font data files -----------------------------------------------------------------------

std::u16string GFontDatabase::NewFontDataFile() {
  // The directory is made once, at the first request, and reused until Clear empties the name. The
  // factory's temporary directory is preferred, and the system's is used when that one is empty.
  if (directory_.empty()) {
    GOSFactory* factory = GetOSFactory();
    std::string parent = factory != nullptr ? factory->GetTempDirectory(DriverContextOf(owner_)) : std::string();
    if (parent.empty()) {
      std::error_code error;
      parent = std::filesystem::temp_directory_path(error).string();
      if (error) return {};
    }
    directory_ = MakePrivateJobDirectory(parent, JobKey());
    if (directory_.empty()) return {};
  }
  std::string path = directory_ + "/fontsXXXXXX";
  // mkstemp replaces the six X characters in place, so it needs a writable buffer that ends in a
  // NUL.
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());  // mode 0600, a name nobody can guess
  if (fd < 0) return {};
  // The empty file stays on disk and reserves the name for the caller.
  close(fd);
  std::u16string wide;
  MultiByteToWide(std::string(buffer.data()), wide);
  return wide;
}

void GFontDatabase::Forget(const std::u16string& name) {
  // lastRestored_ says that this file's fonts are still in memory. Clearing it makes the next
  // LoadFromFile read the file again.
  if (name == lastRestored_) lastRestored_.clear();
}

std::string GFontDatabase::StandInKey(const std::string& path, bool add) {
  const std::string_view directory = DirectoryOf(path);
  // Once the list is full, further directories get no number, and their paths serve as whole keys.
  if (add && standInDirectories_.size() < kStandInDirectories &&
      std::find(standInDirectories_.begin(), standInDirectories_.end(), directory) == standInDirectories_.end())
    standInDirectories_.emplace_back(directory);
  return StandInKey(path);
}

std::string GFontDatabase::StandInKey(const std::string& path) const {
  const std::string_view directory = DirectoryOf(path);
  auto known = std::find(standInDirectories_.begin(), standInDirectories_.end(), directory);
  if (known == standInDirectories_.end()) return path;
  // No path holds a NUL, so the short keys never meet a whole path.
  std::string key(2, '\0');
  // Numbers start at 1. If "/tmp/j" is the first directory, "/tmp/j/1a.tmp" becomes the bytes 0
  // and 1 followed by "/1a.tmp".
  key[1] = static_cast<char>(known - standInDirectories_.begin() + 1);
  key.append(path, directory.size());
  return key;
}

bool GFontDatabase::PackedStandInKey(const std::string& path, uint64_t* key) const {
  const std::string_view directory = DirectoryOf(path);
  auto known = std::find(standInDirectories_.begin(), standInDirectories_.end(), directory);
  if (known == standInDirectories_.end() || directory.size() + 1 >= path.size()) return false;
  // <hex digits, no leading zero>.<3 characters>
  const std::string_view name = std::string_view(path).substr(directory.size() + 1);
  const size_t dot = name.find('.');
  // Eight hex digits fill the 32 bits kept for the number. Leading zeros and capitals are refused
  // because "1a" and "01a" would otherwise pack to the same key though they are different files.
  if (dot == 0 || dot > 8 || dot == std::string_view::npos || name.size() != dot + 4 || (name[0] == '0' && dot > 1))
    return false;
  uint64_t number = 0;
  for (size_t i = 0; i < dot; ++i) {
    const char c = name[i];
    if (c >= '0' && c <= '9') {
      number = number << 4 | static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      number = number << 4 | static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return false;
    }
  }
  uint64_t extension = 0;
  for (size_t i = dot + 1; i < name.size(); ++i) {
    if (name[i] == '\0') return false;
    extension = extension << 8 | static_cast<uint8_t>(name[i]);
  }
  // The directory takes the top 8 bits, the extension the next 24 and the number the low 32.
  // "/tmp/j/1a.tmp" in directory 1 packs to 0x01746D700000001A.
  const auto directoryNumber = static_cast<uint64_t>(known - standInDirectories_.begin() + 1);
  *key = directoryNumber << 56 | extension << 32 | number;
  return true;
}

const uint32_t* GFontDatabase::FindStandIn(const std::string& path) const {
  uint64_t packed = 0;
  // Finding, setting and erasing choose the map by this same test, so a path is looked for where
  // it was put.
  if (PackedStandInKey(path, &packed)) {
    auto found = packedStandIns_.find(packed);
    return found != packedStandIns_.end() ? &found->second : nullptr;
  }
  auto found = standIns_.find(StandInKey(path));
  return found != standIns_.end() ? &found->second : nullptr;
}

void GFontDatabase::SetStandIn(const std::string& path, uint32_t file) {
  uint64_t packed = 0;
  if (PackedStandInKey(path, &packed)) {
    packedStandIns_[packed] = file;
  } else {
    standIns_[StandInKey(path)] = file;
  }
}

void GFontDatabase::EraseStandIn(const std::string& path) {
  uint64_t packed = 0;
  if (PackedStandInKey(path, &packed)) {
    packedStandIns_.erase(packed);
  } else {
    standIns_.erase(StandInKey(path));
  }
}

const std::u16string& GFontDatabase::FileOf(const std::u16string& name, const std::string& path) const {
  const uint32_t* file = FindStandIn(path);
  // The result refers either to an entry of files_ or to the caller's own name, so it must not
  // outlive the name or a change to files_.
  return file != nullptr ? files_[*file] : name;
}

int32_t GFontDatabase::Keep(const std::u16string& name, std::span<const uint8_t> bytes, bool unchecked) {
  std::string path = Narrow(name);
  // The four-iterator form of equal also compares the lengths. Saving again under the last name
  // skips this branch and rewrites the file.
  if (!lastSaved_.empty() && name != lastSaved_ &&
      std::equal(bytes.begin(), bytes.end(), lastSavedBytes_.begin(), lastSavedBytes_.end())) {
    // A run of equal saves shares one entry: if the second and third names both repeat the first
    // file, both get the same index.
    if (files_.empty() || files_.back() != lastSaved_) files_.push_back(lastSaved_);
    StandInKey(path, true);  // numbers the directory
    // The directory must be numbered by now. Otherwise the entry would be stored under the whole
    // path, and later lookups, using the short key, would miss it.
    SetStandIn(path, static_cast<uint32_t>(files_.size() - 1));
    // The fonts saved are dropped: the file must be read again.
    Forget(lastSaved_);
    return 1;
  }
  if (unchecked && !IsPrivateFontDataPath(path, false)) return 0;
  // Remembered before it exists: whatever fails, the file goes with the job.
  savedFiles_.insert(path);
  // The name gets content of its own, so an earlier link to another file must go, or LoadFromFile
  // would open that other file.
  EraseStandIn(path);
  // Cleared before the file is truncated and set again after a complete write, so a later name
  // cannot come to stand for a half-written file.
  lastSaved_.clear();
  RWFile file(path, RWFile::Mode::kTruncate);
  if (!file.isValid() || !file.Write(bytes.data(), bytes.size()) || !file.Flush() || !file.Good()) return 0;
  lastSavedBytes_.assign(bytes.begin(), bytes.end());
  lastSaved_ = name;
  return 1;
}

int32_t GFontDatabase::SaveToFile(const std::u16string& name) {
  const std::string path = Narrow(name);
  // A name beside the file saved last, in the directory checked then, is
  // checked only when it is written: a page that adds no font only lets its
  // name stand for that file, which touches nothing on disk.
  const bool unchecked = !lastSaved_.empty() && !DirectoryOf(path).empty() &&
                         DirectoryOf(path) == DirectoryOf(Narrow(lastSaved_));
  if (!unchecked && !IsPrivateFontDataPath(path, false)) return 0;
  // The fonts saved are dropped from memory: what was restored from this
  // name, or from the file it stood for, must be read again.
  Forget(name);
  Forget(FileOf(name, path));
  // Each part through a stream of its own, as a file's parts are read back.
  // The last save's buffer is the room: a job saves its table at every
  // spooled page, mostly as large as the last one.
  RWVectorSink sink(std::move(saveBuffer_));
  const uint32_t key = JobKey();
  GTTFontPool* pool = GTTFontPool::Instance();
  int32_t r = 1;
  {
    // The block ends this stream before the next one starts on the same sink.
    RWFileStoreOStream stream(sink);
    if (pool == nullptr) {
      stream << uint32_t{0};  // an empty pool part keeps the layout
      r = stream.good() ? 1 : 0;
    } else {
      r = pool->SaveTo(stream, key);
    }
  }
  if (r == 1) {
    RWFileStoreOStream stream(sink);
    r = bodies_.SaveTo(stream, SaveFilter);
  }
  if (r != 1) {
    if (unchecked && !IsPrivateFontDataPath(path, false)) return 0;
    // The job's files go with it: a name whose save failed may exist.
    savedFiles_.insert(path);
    return r;
  }
  r = Keep(name, sink.Bytes(), unchecked);
  // Taken back only after Keep has finished with the bytes, which lie in this buffer.
  saveBuffer_ = sink.Take();
  // The fonts leave memory only once they are stored; after a failed save they remain.
  if (r == 1) RemoveJobFonts();
  return r;
}

int32_t GFontDatabase::LoadFromFile(const std::u16string& name) {
  const std::u16string& file = FileOf(name, Narrow(name));
  // The resolved file is compared, not the name, so two names that stand for one file cause a
  // single read.
  if (!lastRestored_.empty() && file == lastRestored_) return 1;
  std::string path = Narrow(file);
  if (!IsPrivateFontDataPath(path, true)) return 0;
  RWFile stored(path, RWFile::Mode::kReadOnly);
  if (!stored.isValid()) return 0;
  stored.SeekToBegin();
  int32_t r = RestoreFrom(stored);
  if (r == 1) {
    lastRestored_ = file;
  } else {
    // RestoreParts has already dropped fonts by the time it fails, so the previous file can no
    // longer count as loaded.
    lastRestored_.clear();
  }
  return r;
}

void GFontDatabase::AddSpoolDirectory(const std::string& directory) {
  if (!directory.empty() && std::find(spoolDirectories_.begin(), spoolDirectories_.end(), directory) ==
                                spoolDirectories_.end())
    spoolDirectories_.push_back(directory);
}

void GFontDatabase::Clear() {
  uint32_t number = 0;
  // Bodies still held by handles survive this loop, and their last holder deletes them.
  while (RWCollectable* value = bodies_.TakeAny(&number)) {
    GFontImp* body = AsBody(value);
    if (body != nullptr && body->DropBodyReference() <= 1) delete body;
  }
  const uint32_t key = JobKey();
  if (key != 0) {
    // The destructor runs Clear, and an exception that leaves a destructor ends the program, so
    // running out of memory is caught here.
    try {
      if (GTTFontPool* pool = GTTFontPool::Instance()) pool->RemoveJob(key);
    } catch (const std::bad_alloc&) {
      // The pool keeps the job's readers until it is torn down.
    }
  }
  for (const std::string& path : savedFiles_) unlink(path.c_str());  // a failed deletion is forgotten all the same
  savedFiles_.clear();
  for (const std::string& spool : spoolDirectories_) {
    RemoveDirectoryTree(spool);
    ReleaseHeldDirectory(spool);
  }
  spoolDirectories_.clear();
  // The job's private directory, with names it handed out but never saved.
  if (!directory_.empty()) RemoveDirectoryTree(directory_);
  // The empty name also tells NewFontDataFile to make a new directory if the database is used
  // again.
  directory_.clear();
  lastRestored_.clear();
  lastSaved_.clear();
  lastSavedBytes_.clear();
  saveBuffer_ = {};
  files_.clear();
  standIns_.clear();
  packedStandIns_.clear();
  standInDirectories_.clear();
}
