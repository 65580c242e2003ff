// The class library's binary file store: a random-access file of 4-byte
// little-endian integers, length-prefixed strings and object records.
//
// Objects reach the file through RWFileOStream / RWFileIStream, adapters that
// give a file the virtual-stream interface with the file store's encodings, so
// a class writes its fields once for every medium. The same encodings over any
// byte sink or source (RWFileStoreOStream / RWFileStoreIStream) let a store's
// bytes be built or checked in memory.
//
// Files are created with mode 0600: they hold spooled job content. While a
// file provider is installed (rwfileprovider.h), files open, move their bytes
// and are removed through it instead of the system's calls. One file is
// used through one RWFile at a time, which reads and writes through a cache of
// 4 KB pages: scattered small writes change pages in memory and reach the file
// together, in runs of adjacent pages, when the dirty pages pass a limit or at
// a flush point (Flush, Sync, Close, a size change); reads are served from the
// pages, so they see unflushed writes without a flush; a small file read from
// the start comes in whole at its first miss. Large transfers go to the file
// directly. A write the system refuses leaves its pages dirty in
// memory: everything written stays readable through the RWFile, and the
// failure is sticky (Good() false) until ClearError.
//
// The cache's memory comes from a small process-wide pool and goes back to
// it when the file closes, so that a process writing and reading one spool
// file after another reuses the same memory instead of having the system
// hand it out and take it back (and fault it in again) for every file.
//
// A compact file (Form::kCompact, for spool files of the object store) that
// is wholly in the cache at a flush point, and from 32 KB to 1 MB long, is
// written as one LZ4 block after a 16-byte header (8-byte mark, the plain and
// the packed length, 32-bit each) when that is shorter: the object form's fixed-width
// fields are mostly zeros, and a spooled page then costs the system a quarter
// of the copying and disk. Opened compact, such a file comes back whole and
// reads, writes and views as its plain bytes; the first change after that
// writes it plain again (or packed, at the next flush point). A packed image
// that does not unpack to its stated length does not open.
//
// Flush, Sync and Close answer whether every byte written so far reached the
// file (Sync and Close(true) also the disk); the destructor closes without
// anyone to tell, so a writer that cares closes explicitly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/classlib/rwstream.h"

class RWFileMedium;

// The system's error (errno) behind this thread's last file that failed to
// open, write or grow, 0 when none failed since the last call; clears it. A
// caller that gives up on a file tells a full disk from a lack of memory by
// it (a store that fails with no file error ran out of memory).
int RWTakeFileFailure();
// Notes a failed call's error as the file layer does its own, for
// RWTakeFileFailure: for callers that make the directories of their files.
void RWNoteFileFailure(int error);

class RWFile : public RWByteSink, public RWByteSource {
 public:
  enum class Mode { kOpenOrCreate, kCreateNew, kOpenExisting, kTruncate, kReadOnly };
  // How the bytes lie on the disk: as they are, or packed when that pays.
  enum class Form { kPlain, kCompact };

  RWFile(const std::string& path, Mode mode = Mode::kOpenOrCreate, Form form = Form::kPlain);
  ~RWFile() override;
  RWFile(const RWFile&) = delete;
  RWFile& operator=(const RWFile&) = delete;

  bool isValid() const { return fd_ >= 0 || medium_ != nullptr; }
  // False once a read or write of the file itself failed.
  bool Good() const { return isValid() && !failed_; }
  void ClearError() { failed_ = false; }
  // Whether a compact file packs at its flush points (it does unless told
  // otherwise); either way it reads a packed image back.
  void SetPacking(bool packing) { packs_ = packing; }
  // Whether the disk holds the file's packed image (as opened or last written).
  bool IsPacked() const { return packed_; }
  const std::string& GetName() const { return path_; }
  static bool Exists(const std::string& path);
  // Bytes of cache memory that closed files left for the next ones.
  static size_t IdleCacheBytes();
  // Deletes a file (through the provider when one is installed).
  static bool Remove(const std::string& path);

  bool IsEmpty() const { return Size() == 0; }
  uint64_t Size() const { return size_; }
  uint64_t CurOffset() const { return position_; }
  bool SeekTo(uint64_t offset) override;
  bool SeekToEnd() { return SeekTo(size_); }
  bool SeekToBegin() { return SeekTo(0); }
  // Hands buffered writes to the operating system; false when any write of
  // the file failed.
  bool Flush();
  // Flush, then commits the file's bytes to the disk (fsync).
  bool Sync();
  // Flush (and Sync when asked), then closes the file; false when anything
  // written did not reach the file. The RWFile is invalid afterwards.
  bool Close(bool sync = false);
  // Cuts the file at the current offset.
  bool Truncate();
  // Lengthens the file to `size` bytes when it is shorter: the bytes added
  // read as zeros, and reach the file at the next flush point.
  bool Extend(uint64_t size);
  // Empties the file.
  bool Erase();

  // Sink and source.
  bool Write(const void* data, size_t length) override;
  uint64_t Position() const override { return position_; }
  bool Read(void* data, size_t length) override;
  int Peek() override;
  uint64_t Remaining() const override { return position_ < size_ ? size_ - position_ : 0; }

  // The `length` bytes at `at` where they lie in the cache, for reading in
  // place; null when they are not all in one run of memory (the caller then
  // reads them) or not in the file. Valid until the next call that moves
  // bytes of this file (any read, write, size change or close).
  const uint8_t* View(uint64_t at, size_t length);

  bool Write(int32_t value) { return Write(&value, 4); }
  bool Write(uint32_t value) { return Write(&value, 4); }
  bool Write(int16_t value) { return Write(&value, 2); }
  bool Write(uint16_t value) { return Write(&value, 2); }
  bool Write(const std::string& value);
  bool Read(int32_t& value) { return Read(&value, 4); }
  bool Read(uint32_t& value) { return Read(&value, 4); }
  bool Read(int16_t& value) { return Read(&value, 2); }
  bool Read(uint16_t& value) { return Read(&value, 2); }
  bool Read(std::string& value);

 private:
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);
  // The file page of a slot that holds none.
  static constexpr uint64_t kNoPage = UINT64_MAX;
  // Memory of the cache: pages side by side, from the pool and back to it.
  class Block {
   public:
    // Room for at least `size` bytes; throws std::bad_alloc.
    explicit Block(size_t size);
    ~Block();
    Block(Block&& other) noexcept;
    Block& operator=(Block&&) = delete;
    Block(const Block&) = delete;
    uint8_t* get() const { return bytes_; }

   private:
    uint8_t* bytes_;
    size_t size_;
  };
  struct Page {
    uint64_t index = 0;
    // In storage_: a place in a block of pages, or in a whole file read at once.
    uint8_t* bytes = nullptr;
    // Bytes from the page's start that hold what was read, written or
    // cleared; those after read as zeros, and are cleared only once used
    // (a page filled by appends is never cleared).
    uint32_t settled = 0;
    bool dirty = false;
    // Links of the list of clean pages (slots), most recently used first.
    size_t newer = kNoSlot;
    size_t older = kNoSlot;
  };

  // The page holding file page `index`, loaded (with read-ahead when `fill`)
  // or made; null after a failed read.
  Page* PageAt(uint64_t index, bool fill);
  Page* NewPage(uint64_t index);
  // Room for one more page: pages made one after another lie side by side
  // in memory, so that a run of them reaches the file without a gathering
  // copy.
  uint8_t* NewPageBytes();
  // The slot holding file page `index`, or kNoSlot. A page mostly sits in
  // the slot of its own number (pages are made in file order); only the
  // others are looked up in slots_.
  size_t SlotOf(uint64_t index) const;
  void Bind(uint64_t index, size_t slot);
  void Unbind(uint64_t index, size_t slot);
  // Clears the page's unsettled bytes before `end`.
  static void Settle(Page& page, size_t end);
  // Copies into the page at `offset`, settling what lies before.
  static void Fill(Page& page, size_t offset, const void* data, size_t length);
  // The clean pages' list: a page leaves it while dirty, and the least
  // recently used clean page is the one a miss replaces.
  void Unlink(size_t slot);
  void LinkNewest(size_t slot);
  void LinkOldest(size_t slot);
  void Touch(Page& page);
  void RelinkClean();
  bool LoadPages(uint64_t index);
  bool LoadWholeFile();
  // Makes the pages of a whole file of `count` pages from one block.
  void AdoptWhole(Block block, uint64_t count);
  // A compact file's open: unpacks a packed image; false when it does not unpack.
  bool OpenCompact();
  bool OpenedCompact();
  bool UnpackImage(const uint8_t* image, size_t length, uint64_t plain);
  // The disk's image goes: every page is written again, plainly, from the start.
  void Unpack();
  bool WhollyCached() const;
  // At a flush point: the packed image when it can be made and pays, or the dirty pages.
  bool WriteOut();
  // 1 written, 0 refused by the file, -1 not worth it.
  int WritePacked();
  bool CutDisk(uint64_t size);
  void MarkDirty(Page& page);
  // Writes the dirty pages in runs of adjacent pages, and makes the file as
  // long as its size.
  bool WriteDirty();
  bool ExtendDisk();
  void DropPages();
  void ForgetPagesFrom(uint64_t index);
  bool WriteThrough(const uint8_t* data, size_t length, uint64_t at);
  bool ReadThrough(uint8_t* data, size_t length, uint64_t at);

  int fd_ = -1;
  // The provider's file, when one was installed at the open (fd_ is then -1).
  std::unique_ptr<RWFileMedium> medium_;
  bool writable_ = false;
  bool failed_ = false;
  bool compact_ = false;
  bool packs_ = true;
  // The disk holds the packed image of the pages (all in the cache).
  bool packed_ = false;
  // Changed since the disk last got a packed image (or since the open).
  bool changed_ = false;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  // Bytes of the file that the system holds; pages beyond are only in memory.
  uint64_t diskSize_ = 0;
  std::string path_;
  std::vector<Page> pages_;
  std::vector<Block> storage_;
  // The unused pages of the last block of storage_ made for new pages.
  uint8_t* spare_ = nullptr;
  size_t spareCount_ = 0;
  // The slots of pages that are not in the slot of their own number.
  std::unordered_map<uint64_t, size_t> slots_;
  size_t dirty_ = 0;
  size_t newest_ = kNoSlot;
  size_t oldest_ = kNoSlot;
  // The page after the last pages read on a miss.
  uint64_t nextInOrder_ = 0;
  Page* last_ = nullptr;
};

// Virtual-stream writer with the file store's encodings over any byte sink.
class RWFileStoreOStream : public RWvostream {
 public:
  explicit RWFileStoreOStream(RWByteSink& sink) : RWvostream(sink, true) {}
  using RWvostream::put;
  using RWvostream::operator<<;
  RWvostream& operator<<(const std::string& value) override;
  RWvostream& operator<<(const std::u16string& value) override;
  bool UsesFileRecords() const override { return true; }

 protected:
  bool PutRaw(const void* data, size_t count, size_t size) override;
};

// Virtual-stream reader with the file store's encodings over any byte source.
class RWFileStoreIStream : public RWvistream {
 public:
  explicit RWFileStoreIStream(RWByteSource& source) : RWvistream(source, true) {}
  using RWvistream::get;
  using RWvistream::operator>>;
  RWvistream& operator>>(std::string& value) override;
  RWvistream& operator>>(std::u16string& value) override;
  bool UsesFileRecords() const override { return true; }

 protected:
  bool GetRaw(void* data, size_t count, size_t size) override;
};

// Virtual-stream view of a file store for writing object fields.
class RWFileOStream : public RWFileStoreOStream {
 public:
  explicit RWFileOStream(RWFile& file) : RWFileStoreOStream(file), file_(file) {}
  RWFile& file() { return file_; }

 private:
  RWFile& file_;
};

// Virtual-stream view of a file store for reading object fields.
class RWFileIStream : public RWFileStoreIStream {
 public:
  explicit RWFileIStream(RWFile& file) : RWFileStoreIStream(file), file_(file) {}
  RWFile& file() { return file_; }

 private:
  RWFile& file_;
};
