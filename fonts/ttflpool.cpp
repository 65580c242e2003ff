#include "fonts/ttflpool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "core/osfactry.h"
#include "core/streamholder.h"
#include "fonts/fontlock.h"
#include "settings/drvrsrvr.h"
#include "platform/classlib/rwfile.h"

namespace {

std::atomic<GTTFontPool*> gInstance{nullptr};
// Font numbers of the whole process: a handle or a font data file keeps the
// key of its reader after the pool forgot the reader (Clear, a new pool), so
// a number is never given to a second reader.
std::atomic<uint32_t> gNextNumber{0};

constexpr const char* kSource = "ttflpool";

GTTFontFileImp* AsReader(RWCollectable* value) { return dynamic_cast<GTTFontFileImp*>(value); }

// Holds two reader locks in a fixed order.
class TwoReaderLock {
 public:
  TwoReaderLock(GTTFontFileImp* first, GTTFontFileImp* second) : first_(first), second_(second) {
    first_->Lock();
    if (second_ != first_) second_->Lock();
  }
  ~TwoReaderLock() {
    if (second_ != first_) second_->Unlock();
    first_->Unlock();
  }
  TwoReaderLock(const TwoReaderLock&) = delete;
  TwoReaderLock& operator=(const TwoReaderLock&) = delete;

 private:
  GTTFontFileImp* first_;
  GTTFontFileImp* second_;
};

// Whether a path may be used for a font data file: its directory belongs to
// this user and nobody else may write there, and the file, when present, is
// a regular file of this user that nobody else may write. Such a directory
// cannot have its names swapped or planted by another user.
bool IsPrivatePath(const std::string& path, bool mustExist) {
  if (path.empty()) return false;
  size_t slash = path.find_last_of('/');
  std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat info {};
  uid_t me = geteuid();
  if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return false;
  }
  if (lstat(path.c_str(), &info) != 0) return !mustExist;
  return S_ISREG(info.st_mode) && info.st_uid == me && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

GTTFontPoolEntry::~GTTFontPoolEntry() = default;

// ---- life ------------------------------------------------------------------------------

GTTFontPool::GTTFontPool() : lock_(NewFontLock()) {
  try {
    readers_ = NewTable();
  } catch (...) {
    delete lock_;  // no destructor runs for a pool that was never made
    throw;
  }
  gInstance.store(this);
}

GTTFontPool::~GTTFontPool() {
  {
    GLockHolder hold(lock_, kSource, 527, 580);
    entries_.clear();
    for (uint32_t key : readers_->Keys()) {
      if (GTTFontFileImp* reader = AsReader(readers_->Take(key))) DropTableReference(reader);
    }
  }
  GTTFontPool* self = this;
  gInstance.compare_exchange_strong(self, nullptr);
  delete lock_;
}

GTTFontPool* GTTFontPool::Instance() { return gInstance.load(); }

namespace {
// The driver server empties the pool when its last device goes.
void ClearPoolHook() {
  if (GTTFontPool* pool = GTTFontPool::Instance()) pool->Clear();
}
[[maybe_unused]] const bool gHookRegistered = (SetLastDeviceReleasedHook(&ClearPoolHook), true);
}  // namespace

void GTTFontPool::DeleteInstance() { delete gInstance.exchange(nullptr); }

std::unique_ptr<GKeyedObjectTable> GTTFontPool::NewTable() {
  return std::make_unique<GKeyedObjectTable>(
      [this](RWCollectable* value, RWCollectable* other, int32_t op) { return Policy(value, other, op); });
}

bool GTTFontPool::IsReaderClass(RWClassID id) const { return id == 862; }

RWClassFilter GTTFontPool::ClassFilter() const {
  return [this](RWClassID id) {
    return id == GTTTableCache::kClassId || id == GGlyphCache::kClassId || id == GGlyphCacheNode::kClassId ||
           IsReaderClass(id);
  };
}

// ---- entries and numbers -----------------------------------------------------------------

void GTTFontPool::RemoveEntryFor(GTTFontFileImp* reader) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [reader](const auto& entry) { return entry->Reader() == reader; });
  if (it != entries_.end()) entries_.erase(it);
}

uint32_t GTTFontPool::NextNumber() { return gNextNumber.fetch_add(1); }

GTTFontFile* GTTFontPool::CreateHandle(GTTFontFileImp* reader) { return new GTTFontFile(this, reader); }

void GTTFontPool::DeleteReader(GTTFontFileImp* reader) {
  RemoveEntryFor(reader);
  delete reader;
}

void GTTFontPool::DropTableReference(GTTFontFileImp* reader) {
  reader->Lock();
  int16_t left = static_cast<int16_t>(reader->References() - 1);
  reader->SetReferences(left);
  reader->Unlock();
  if (left <= 0) DeleteReader(reader);
}

// ---- table operations --------------------------------------------------------------------

void GTTFontPool::Clear() {
  GLockHolder hold(lock_, kSource, 527, 580);
  entries_.clear();
  // Emptied in place: the pool is cleared when the last device goes, and
  // teardown must not need memory. The readers that only the table held
  // would otherwise never be freed.
  uint32_t key = 0;
  while (RWCollectable* value = readers_->TakeAny(&key)) {
    if (GTTFontFileImp* reader = AsReader(value)) DropTableReference(reader);
  }
}

int32_t GTTFontPool::Release(GTTFontFileImp* reader) {
  if (reader == nullptr) return 0;
  GLockHolder hold(lock_, kSource, 723, 777);
  reader->Lock();
  int16_t references = reader->References();
  bool tableHolds = readers_->Find(reader->Key()) == reader;
  if (references == 2) {
    if (tableHolds) RemoveEntryFor(reader);
    reader->SetReferences(1);
    reader->Unlock();
    return 0;
  }
  if (references <= 1) {
    RemoveEntryFor(reader);
    if (tableHolds) readers_->Take(reader->Key());
    reader->SetReferences(0);
    reader->Unlock();  // never delete a lock that is held
    delete reader;
    return 1;
  }
  reader->SetReferences(static_cast<int16_t>(references - 1));
  reader->Unlock();
  return 0;
}

int32_t GTTFontPool::Hold(GTTFontFileImp* reader) {
  if (reader == nullptr) return 0;
  GLockHolder hold(lock_, kSource, 1163, 1181);
  reader->Lock();
  if (readers_->Insert(reader->Key(), reader)) reader->SetReferences(static_cast<int16_t>(reader->References() + 1));
  reader->Unlock();
  return 1;
}

int32_t GTTFontPool::RegisterJob(GTTFontFileImp* reader, uint32_t job) {
  if (reader == nullptr) return 0;
  // Under the pool lock, so that a save sees one consistent set of registrations.
  GLockHolder hold(lock_, kSource, 1163, 1181);
  reader->Lock();
  reader->AddSavingJob(job);
  if (readers_->Insert(reader->Key(), reader)) reader->SetReferences(static_cast<int16_t>(reader->References() + 1));
  reader->Unlock();
  return 1;
}

GTTFontFileImp* GTTFontPool::Find(uint32_t key, uint32_t minimumStamp) {
  GLockHolder hold(lock_, kSource, 1220, 1244);
  GTTFontFileImp* reader = AsReader(readers_->Find(key));
  if (reader == nullptr) return nullptr;
  reader->Lock();
  bool usable = reader->Stamp() >= minimumStamp;
  if (usable) reader->SetReferences(static_cast<int16_t>(reader->References() + 1));
  reader->Unlock();
  return usable ? reader : nullptr;
}

GTTFontFileImp* GTTFontPool::Take(uint32_t key) {
  GLockHolder hold(lock_, kSource, 1272, 1274);
  return AsReader(readers_->Take(key));
}

int32_t GTTFontPool::ReleaseKey(uint32_t key) {
  GLockHolder hold(lock_, kSource, 1303, 1327);
  GTTFontFileImp* reader = AsReader(readers_->Take(key));
  if (reader == nullptr) return 0;
  DropTableReference(reader);
  return 1;
}

int32_t GTTFontPool::Contains(uint32_t key) {
  GLockHolder hold(lock_, kSource, 1409, 1411);
  return readers_->Contains(key);
}

void GTTFontPool::ReleaseAll() {
  GLockHolder hold(lock_, kSource, 1095, 1130);
  for (uint32_t key : readers_->Keys()) {
    if (GTTFontFileImp* reader = AsReader(readers_->Take(key))) DropTableReference(reader);
  }
}

void GTTFontPool::RemoveJob(uint32_t job) {
  if (job == 0) return;
  GLockHolder hold(lock_, kSource, 609, 616);
  removalJob_ = job;
  readers_->RemoveMatching();
  removalJob_ = 0;
}

// ---- policy ------------------------------------------------------------------------------

int32_t GTTFontPool::Policy(RWCollectable* value, RWCollectable* other, int32_t op) {
  switch (op) {
    case kPolicyRemove: {
      GTTFontFileImp* reader = AsReader(other);
      if (reader == nullptr || removalJob_ == 0) return 0;
      reader->Lock();
      reader->RemoveLoadingJob(removalJob_);
      // A reader that a job still has to save stays, whoever asks.
      bool unused = !reader->HasLoadingJobs() && !reader->HasSavingJobs() && reader->References() == 1;
      if (unused) reader->SetReferences(0);
      reader->Unlock();
      if (unused) RemoveEntryFor(reader);  // the table deletes the reader next
      return unused ? 1 : 0;
    }
    case kPolicyInserted: {
      GTTFontFileImp* restored = AsReader(value);
      if (restored == nullptr) return 0;
      restored->Lock();
      restored->SetReferences(1);
      if (loadingJob_ != 0) restored->AddLoadingJob(loadingJob_);
      restored->Unlock();
      return 1;
    }
    case kPolicyReplace: {
      GTTFontFileImp* restored = AsReader(value);
      GTTFontFileImp* existing = AsReader(other);
      if (restored == nullptr || existing == nullptr) return 0;
      existing->Lock();
      restored->Lock();
      int32_t answer = 0;
      if (existing->Stamp() >= restored->Stamp()) {
        if (loadingJob_ != 0) existing->AddLoadingJob(loadingJob_);
      } else if (existing->References() <= 1) {
        existing->SetReferences(static_cast<int16_t>(existing->References() - 1));
        restored->SetReferences(1);
        // Registrations of jobs that have not saved yet go with the reader.
        restored->TakeJobsFrom(*existing);
        if (loadingJob_ != 0) restored->AddLoadingJob(loadingJob_);
        answer = 1;
      } else {
        existing->MergeFrom(*restored);
        existing->SetStamp(restored->Stamp());
        if (loadingJob_ != 0) existing->AddLoadingJob(loadingJob_);
      }
      restored->Unlock();
      existing->Unlock();
      if (answer == 1) RemoveEntryFor(existing);  // the table deletes it next
      return answer;
    }
    case kPolicyEqual: {
      GTTFontFileImp* a = AsReader(value);
      GTTFontFileImp* b = AsReader(other);
      if (a == nullptr || b == nullptr) return 0;
      if (a == b) return 1;
      TwoReaderLock lock(std::min(a, b), std::max(a, b));
      return a->Stamp() == b->Stamp() && a->IsDeepEqual(b) ? 1 : 0;
    }
    default:
      return 1;
  }
}

int32_t GTTFontPool::SaveFilter(RWCollectable* value, int32_t phase, uint32_t job) {
  GTTFontFileImp* reader = AsReader(value);
  if (reader == nullptr) return 0;
  switch (phase) {
    case 0: {
      reader->Lock();
      bool registered = reader->HasSavingJob(job);
      reader->Unlock();
      return registered ? 1 : 0;
    }
    case 1:
      reader->Lock();
      if (reader->HasSavingJob(job)) return 1;  // held until phase 2
      reader->Unlock();
      return 0;
    default:
      reader->RemoveSavingJob(job);
      reader->Unlock();
      return 1;
  }
}

// ---- saving and restoring ------------------------------------------------------------------

int32_t GTTFontPool::SaveTo(RWvostream& stream, uint32_t job) {
  GLockHolder hold(lock_, kSource, 949, 953);
  return readers_->SaveTo(
      stream, [this](RWCollectable* v, int32_t phase, uint32_t arg) { return SaveFilter(v, phase, arg); }, job);
}

int32_t GTTFontPool::SaveTo(RWFile& file, uint32_t job) {
  GLockHolder hold(lock_, kSource, 989, 993);
  return readers_->SaveTo(
      file, [this](RWCollectable* v, int32_t phase, uint32_t arg) { return SaveFilter(v, phase, arg); }, job);
}

int32_t GTTFontPool::RestoreLocked(RWvistream& stream, uint32_t loadingJob) {
  loadingJob_ = loadingJob;
  stream.SetClassFilter(ClassFilter());
  // Only readers, each under its own number.
  int32_t result = readers_->RestoreFrom(stream, [](uint32_t key, RWCollectable* value) {
    GTTFontFileImp* reader = AsReader(value);
    return reader != nullptr && reader->Key() == key;
  });
  loadingJob_ = 0;
  return result;
}

int32_t GTTFontPool::RestoreFrom(RWvistream& stream) {
  GLockHolder hold(lock_, kSource, 1028, 1030);
  return RestoreLocked(stream, 0);
}

int32_t GTTFontPool::RestoreFrom(RWFile& file) {
  GLockHolder hold(lock_, kSource, 1065, 1067);
  RWFileIStream stream(file);
  return RestoreLocked(stream, 0) != 0 && file.Good() ? 1 : 0;
}

int32_t GTTFontPool::SaveToFile(const std::string& path, uint32_t job) {
  if (!IsPrivatePath(path, false)) return 0;
  GOSFactory* factory = GetOSFactory();
  std::unique_ptr<GOutputStreamHolder> holder(factory ? factory->NewOutputFileStream(path, kBinaryStream)
                                                      : new GOutputStreamHolder(path, kBinaryStream));
  RWvostream* stream = holder ? holder->GetStream() : nullptr;
  if (stream == nullptr || !stream->good()) return 0;
  int32_t saved = 0;
  {
    GLockHolder hold(lock_, kSource, 844, 864);
    saved = readers_->SaveTo(
        *stream, [this](RWCollectable* v, int32_t phase, uint32_t arg) { return SaveFilter(v, phase, arg); }, job);
  }
  // A later pass reads the file back: it counts only once it is whole on disk.
  return saved != 0 && holder->Close() ? 1 : 0;
}

int32_t GTTFontPool::LoadFromFile(const std::string& path, uint32_t job) {
  if (!IsPrivatePath(path, true)) return 0;
  GOSFactory* factory = GetOSFactory();
  std::unique_ptr<GInputStreamHolder> holder(factory ? factory->NewInputFileStream(path, kBinaryStream)
                                                     : new GInputStreamHolder(path, kBinaryStream));
  RWvistream* stream = holder ? holder->GetStream() : nullptr;
  if (stream == nullptr || !stream->good()) return 0;
  GLockHolder hold(lock_, kSource, 894, 913);
  return RestoreLocked(*stream, job);
}

std::string MakePrivateJobDirectory(const std::string& parent, uint32_t job) {
  char name[32];
  std::snprintf(name, sizeof(name), "/prnfonts-%08x-XXXXXX", job);
  std::string path = (parent.empty() ? std::string(".") : parent) + name;
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return "";  // mode 0700
  return std::string(buffer.data());
}

bool IsPrivateFontDataPath(const std::string& path, bool mustExist) { return IsPrivatePath(path, mustExist); }
