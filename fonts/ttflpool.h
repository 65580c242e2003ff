// GTTFontPool: the process-wide pool that shares TrueType readers between all
// devices and jobs, and writes the readers a job used to a font data file and
// reads them back for a later pass over spooled pages.
//
// The pool holds readers in a keyed object table under their font numbers.
// A reader lives while handles or the table reference it; the pool deletes it
// when the last reference goes. The table's policy decides, on restore,
// whether a reader read back replaces, merges into or yields to the pooled
// one (by content stamp), and on job removal which readers no job needs any
// more: a reader still registered for saving by some job is never deleted.
//
// Locking: the pool lock is always taken before a reader's lock, the handle's
// release included, and a reader is deleted only after its lock is released.
// Font data files are outside input: they are opened only inside a directory
// private to this user, never through a link, and restored with a class
// allow-list.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "fonts/keyedtable.h"
#include "fonts/ttftfile.h"

class GLock;
class RWFile;

// Identity of an engine font that maps to a reader; the kernel's entries add
// the face they stand for.
class GTTFontPoolEntry {
 public:
  explicit GTTFontPoolEntry(GTTFontFileImp* reader) : reader_(reader) {}
  virtual ~GTTFontPoolEntry();
  GTTFontFileImp* Reader() const { return reader_; }
  bool IsSame(const GTTFontPoolEntry& other) const { return &other == this || other.reader_ == reader_; }

 private:
  GTTFontFileImp* reader_;
};

class GTTFontPool {
 public:
  // Makes this pool the process-wide instance.
  GTTFontPool();
  GTTFontPool(const GTTFontPool&) = delete;
  GTTFontPool& operator=(const GTTFontPool&) = delete;

  // A new handle on the reader for an engine font (supplied by the library
  // that knows engine fonts).
  virtual GTTFontFile* FindOrCreate(void* engineFont) = 0;
  // Releases the readers the pool holds and deletes the entries.
  virtual ~GTTFontPool();
  // Removes and deletes the first entry that holds the reader. The caller
  // holds the pool lock.
  virtual void RemoveEntryFor(GTTFontFileImp* reader);

  static GTTFontPool* Instance();
  static void DeleteInstance();

  // Deletes every entry, releases the readers of the table and starts a new
  // one. The numbering goes on: readers that handles still hold keep theirs.
  void Clear();
  // The next font number; numbers are unique within the process.
  uint32_t NextNumber();
  GTTFontFile* CreateHandle(GTTFontFileImp* reader);
  // Drops one handle reference of the reader, deleting it when none remain.
  // Takes the pool lock, then the reader's. Answers 1 when it was deleted.
  int32_t Release(GTTFontFileImp* reader);
  // Holds the reader in the table under its key (one reference); answers 1.
  int32_t Hold(GTTFontFileImp* reader);
  // Registers the job for saving the reader and holds the reader; answers 1.
  int32_t RegisterJob(GTTFontFileImp* reader, uint32_t job);
  // The reader with the key when its stamp is at least minimumStamp, with one
  // reference added for the caller; else null.
  GTTFontFileImp* Find(uint32_t key, uint32_t minimumStamp);
  // Removes the reader from the table and answers it, references unchanged.
  GTTFontFileImp* Take(uint32_t key);
  // Removes the reader and drops the table's reference; 1 when present.
  int32_t ReleaseKey(uint32_t key);
  int32_t Contains(uint32_t key);
  void ReleaseAll();
  // Forgets the job's loading registrations and deletes the readers that no
  // job and no handle holds any more. Job 0 removes nothing.
  void RemoveJob(uint32_t job);
  // Writes the readers registered for the job (and forgets the registration).
  int32_t SaveTo(RWvostream& stream, uint32_t job);
  int32_t SaveTo(RWFile& file, uint32_t job);
  // Reads readers and merges them into the pool, with no loading job.
  int32_t RestoreFrom(RWvistream& stream);
  int32_t RestoreFrom(RWFile& file);
  // File forms of SaveTo and RestoreFrom (restoring with the job as loading
  // job). Both answer 0, and leave the pool unchanged, for a file that is not
  // in a private directory or cannot be opened.
  int32_t SaveToFile(const std::string& path, uint32_t job);
  int32_t LoadFromFile(const std::string& path, uint32_t job);

  // Classes that font data files may contain besides the caches. The default
  // admits the kernel's reader.
  virtual bool IsReaderClass(RWClassID id) const;

 protected:
  // Entries of engine fonts; changed only under the pool lock.
  std::list<std::unique_ptr<GTTFontPoolEntry>>& Entries() { return entries_; }
  GLock* PoolLock() const { return lock_; }

 private:
  int32_t Policy(RWCollectable* value, RWCollectable* other, int32_t op);
  int32_t SaveFilter(RWCollectable* value, int32_t phase, uint32_t job);
  // Drops one table reference; deletes the reader (lock released first) when
  // none remain. The caller holds the pool lock and not the reader's.
  void DropTableReference(GTTFontFileImp* reader);
  void DeleteReader(GTTFontFileImp* reader);
  int32_t RestoreLocked(RWvistream& stream, uint32_t loadingJob);
  RWClassFilter ClassFilter() const;
  std::unique_ptr<GKeyedObjectTable> NewTable();

  std::list<std::unique_ptr<GTTFontPoolEntry>> entries_;
  GLock* lock_ = nullptr;
  std::unique_ptr<GKeyedObjectTable> readers_;
  // Set for the duration of one table operation, under the pool lock.
  uint32_t removalJob_ = 0;
  uint32_t loadingJob_ = 0;
};

// Creates a directory private to this user (mode 0700) for one job's font
// data files under `parent`; answers its path, or "" on failure.
std::string MakePrivateJobDirectory(const std::string& parent, uint32_t job);

// Whether a font data file may be written (or, with mustExist, read) at the
// path: its directory and the file belong to this user and nobody else may
// write them, and the file is no link.
bool IsPrivateFontDataPath(const std::string& path, bool mustExist);
