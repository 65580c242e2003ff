// The file manager of the on-disk store: hands out and takes back blocks of a
// store file, keeping the free blocks in a ring of free-list pages.
//
// Layout (32-bit little-endian words; -1 means none):
//   0  start: data offset of the first block ever allocated, -1 until then
//   4  end: first byte after the last allocated block
//   8  size of a free-list page (268)
//   12 the first free-list page; blocks follow from 280
// A block is a length word (the whole block's size) followed by the caller's
// data; callers see the offset of the data. A free-list page holds a mark, 32
// block offsets (ascending), 32 block sizes, the number in use and the offset
// of the next page of the ring, which starts and ends at 12.
//
// Pages added to the ring are ordinary blocks with room for a whole page, so
// a page never covers its own length word, and they are never freed.
//
// The free entries of all pages are also kept in memory by offset (with the
// page that holds each), so that a freed block finds its neighbours without
// walking the ring; so are the pages' offsets, the pages with a free place,
// and a tree of each page's largest entry, which finds the first page of the
// ring that can serve a request: allocating and freeing cost the same however
// many pages the ring has.
//
// A store file is private to the process that wrote it, but it is read back
// from disk: everything read (header, pages, length words) is checked against
// the file's size and against the free list before it is used, and a file
// that does not add up puts the manager into its failed state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

class RWFile;

class GFileManager {
 public:
  static constexpr int32_t kNone = -1;
  static constexpr uint32_t kHeaderSize = 12;
  static constexpr uint32_t kPageSize = 268;
  // An older layout with pages of 10 entries.
  static constexpr uint32_t kSmallPageSize = 92;
  static constexpr uint32_t kFirstPage = 12;
  static constexpr uint32_t kFirstBlock = kFirstPage + kPageSize;
  static constexpr uint16_t kPageMark = 0x1235;
  // Room for the length word; a remainder this small is not worth keeping.
  static constexpr uint32_t kLengthWord = 4;
  static constexpr uint32_t kSmallestRemainder = 7;

  explicit GFileManager(RWFile& file);
  GFileManager(const GFileManager&) = delete;
  GFileManager& operator=(const GFileManager&) = delete;

  // Writes the header and the first free-list page of an empty file.
  bool Initialise();
  // Reads and checks the header and the free list of an existing file.
  bool Load();

  // A block for `length` data bytes; answers the data offset, or kNone.
  int32_t Allocate(uint32_t length);
  // Allocate and Write together for a caller whose `length` data bytes
  // follow kLengthWord bytes of its own at `block`: the length word goes
  // there, and the whole block reaches the file in one write.
  int32_t AllocateWritten(uint8_t* block, uint32_t length);
  // Gives a block back; false (and failed) when `offset` is not a block.
  bool Free(int32_t offset);
  // Data bytes of the block at `offset`; false when it is not a block.
  bool DataLength(int32_t offset, uint32_t* length);
  // Writes or reads within one block's data.
  bool Write(int32_t offset, const void* data, uint32_t length);
  bool Read(int32_t offset, void* data, uint32_t length);
  // The first `length` data bytes of the block at `offset` where the file's
  // cache holds them in one run, for reading in place; null when they are not
  // (the caller then reads them) or `offset` is not a block that long. Valid
  // until the next call that moves bytes of the file.
  const uint8_t* View(int32_t offset, uint32_t length);

  // Writes the header words that changed and hands buffered bytes to the file.
  // (Initialise writes its header only to the file's buffer.)
  bool Flush();

  int32_t Start() const { return start_; }
  int32_t End() const { return end_; }
  bool Good() const { return !failed_; }
  void SetFailed() { failed_ = true; }
  // Free entries over all pages (tests and checks).
  size_t FreeEntryCount() const;
  size_t PageCount() const { return pages_.size(); }

 private:
  struct Page {
    int32_t offset = 0;
    uint32_t count = 0;
    std::vector<int32_t> offsets;
    std::vector<int32_t> sizes;
    int32_t next = kFirstPage;
  };

  uint32_t EntriesPerPage() const { return (pageSize_ - 12) / 8; }
  Page NewPage(int32_t offset) const;
  bool ReadPage(int32_t offset, Page& page);
  bool WritePage(const Page& page);
  bool WriteWord(uint64_t at, int32_t value);
  // Writes the header words that changed into the file's buffer.
  bool WriteHeader();
  bool ReadWord(uint64_t at, int32_t* value);
  bool CheckFreeList();
  // Finds a block for `length` data bytes (its whole size in *size), taking
  // it from the free list or the end of the file; its length word is not
  // yet written.
  int32_t Reserve(uint32_t length, int32_t* size);
  // Remembers a block just allocated; answers its data offset.
  int32_t HandOut(int32_t block, int32_t size);
  // Takes a block at the end of the file.
  int32_t AllocateAtEnd(uint32_t blockSize);
  bool AddPage();
  void RemoveEntry(Page& page, uint32_t index);
  // Index of the entry for `offset` within its page.
  static uint32_t EntryIndex(const Page& page, int32_t offset);
  bool InsertEntry(int32_t block, int32_t size);
  bool BlockAt(int32_t offset, int32_t* block, int32_t* size);
  // Rebuilds the page sets from the pages.
  void IndexPages();
  // Notes whether page `number` has a free place, and its largest entry.
  void NoteChange(size_t number);
  // The first page (in ring order) with an entry of at least `size` bytes,
  // or the page count when none has one.
  size_t FirstPageServing(int32_t size) const;
  bool Fail();
  // Puts the manager into its failed state when an allocation throws out of
  // a change: the pages and their in-memory indexes may disagree from then.
  class FailOnThrow;

  RWFile& file_;
  uint32_t pageSize_ = kPageSize;
  int32_t start_ = kNone;
  int32_t end_ = kFirstBlock;
  bool headerDirty_ = false;
  bool failed_ = false;
  // The block handed out or whose length word was read last, and that word:
  // the caller writes into it or reads it next, and need not read the word
  // again. Freeing forgets it (nothing else changes a block's length word).
  int32_t lastBlock_ = kNone;
  int32_t lastSize_ = 0;
  std::vector<Page> pages_;
  // Free entry offset -> number of the page holding it.
  std::map<int32_t, size_t> freeIndex_;
  // Offsets of the pages after the first, and numbers of pages with room.
  std::set<int32_t> pageOffsets_;
  std::set<size_t> withRoom_;
  // A max-tree over the pages' largest entries: leaves from `leaves_`, a
  // power of two, node i over its children 2i and 2i + 1.
  std::vector<int32_t> largest_;
  size_t leaves_ = 0;
};
