/*
 * Hands out blocks of varying size inside one file and takes them back for reuse. A block is a
 * length word, holding the size of the whole block, followed by its data; callers hold the offset
 * of the data. Free blocks are listed in fixed-size pages linked in a ring, mirrored in pages_ and
 * indexed twice: freeIndex_ by offset for merging neighbours, largest_ by size for finding room.
 * Initialise or Load sets this up before blocks are used, and Flush writes a changed header. After
 * a failure sets failed_, allocating, reading, writing and freeing are refused.
 */
#include "core/filemanager.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/classlib/rwfile.h"

namespace {

// Offsets are stored in the file as signed 32-bit words, so the store cannot grow past this.
constexpr int64_t kMaxOffset = std::numeric_limits<int32_t>::max();

// Whole block size for `length` data bytes: room for the length word, a
// multiple of 4.
uint64_t BlockSizeFor(uint32_t length) { return (uint64_t{length} + 7) & ~uint64_t{3}; }

void PutFileWord(uint8_t* at, int32_t value) { std::memcpy(at, &value, 4); }
int32_t GetWord(const uint8_t* at) {
  int32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

}  // namespace

GFileManager::GFileManager(RWFile& file) : file_(file) {}

// Marks the manager failed and answers false, so a caller can return it directly. No method below
// clears the mark.
bool GFileManager::Fail() {
  failed_ = true;
  return false;
}

// Marks the manager failed when an exception leaves the guarded scope, since pages, indexes and
// file may then disagree. The count taken at construction tells a new exception from one already
// unwinding, so work done in a destructor during unwinding is not marked by the older exception.
class GFileManager::FailOnThrow {
 public:
  explicit FailOnThrow(GFileManager& manager) : manager_(manager) {}
  FailOnThrow(const FailOnThrow&) = delete;
  FailOnThrow& operator=(const FailOnThrow&) = delete;
  ~FailOnThrow() {
    if (std::uncaught_exceptions() > unwinding_) manager_.failed_ = true;
  }

 private:
  GFileManager& manager_;
  const int unwinding_ = std::uncaught_exceptions();
};

bool GFileManager::WriteWord(uint64_t at, int32_t value) {
  if (!file_.SeekTo(at) || !file_.Write(value)) return Fail();
  return true;
}

bool GFileManager::ReadWord(uint64_t at, int32_t* value) {
  if (!file_.SeekTo(at) || !file_.Read(*value)) return Fail();
  return true;
}

GFileManager::Page GFileManager::NewPage(int32_t offset) const {
  Page page;
  page.offset = offset;
  page.offsets.assign(EntriesPerPage(), 0);
  page.sizes.assign(EntriesPerPage(), 0);
  return page;
}

bool GFileManager::Initialise() {
  const FailOnThrow guard(*this);
  lastBlock_ = kNone;
  pageSize_ = kPageSize;
  start_ = kNone;
  end_ = static_cast<int32_t>(kFirstBlock);
  pages_.assign(1, NewPage(kFirstPage));
  freeIndex_.clear();
  IndexPages();
  headerDirty_ = true;
  // The header reaches the file with the first flush, together with what
  // the store lays out next.
  return WritePage(pages_.front()) && WriteHeader();
}

// Lays a page out as mark, offsets from byte 4, sizes, count, next. With 3 entries the offsets
// would sit at 4, 8 and 12, the sizes at 16, 20 and 24, the count at 28 and next at 32. ReadPage
// must use the same layout.
bool GFileManager::WritePage(const Page& page) {
  std::array<uint8_t, kPageSize> bytes{};
  uint32_t entries = EntriesPerPage();
  uint16_t mark = kPageMark;
  std::memcpy(bytes.data(), &mark, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    PutFileWord(&bytes[4 + 4 * i], page.offsets[i]);
    PutFileWord(&bytes[4 + 4 * entries + 4 * i], page.sizes[i]);
  }
  PutFileWord(&bytes[4 + 8 * entries], static_cast<int32_t>(page.count));
  PutFileWord(&bytes[8 + 8 * entries], page.next);
  if (!file_.SeekTo(static_cast<uint64_t>(page.offset)) || !file_.Write(bytes.data(), pageSize_)) return Fail();
  return true;
}

// Checks the position, mark and count, which later loops use as an index limit. The entries
// themselves are taken as read; CheckFreeList judges them once the whole ring is known.
bool GFileManager::ReadPage(int32_t offset, Page& page) {
  if (offset < 0 || uint64_t(offset) + pageSize_ > file_.Size()) return Fail();
  std::vector<uint8_t> bytes(pageSize_);
  if (!file_.SeekTo(static_cast<uint64_t>(offset)) || !file_.Read(bytes.data(), bytes.size())) return Fail();
  uint16_t mark = 0;
  std::memcpy(&mark, bytes.data(), 2);
  if (mark != kPageMark) return Fail();
  uint32_t entries = EntriesPerPage();
  page = NewPage(offset);
  int32_t count = GetWord(&bytes[4 + 8 * entries]);
  if (count < 0 || static_cast<uint32_t>(count) > entries) return Fail();
  page.count = static_cast<uint32_t>(count);
  for (uint32_t i = 0; i < entries; ++i) {
    page.offsets[i] = GetWord(&bytes[4 + 4 * i]);
    page.sizes[i] = GetWord(&bytes[4 + 4 * entries + 4 * i]);
  }
  page.next = GetWord(&bytes[8 + 8 * entries]);
  return true;
}

bool GFileManager::Load() {
  const FailOnThrow guard(*this);
  lastBlock_ = kNone;
  pages_.clear();
  freeIndex_.clear();
  pageOffsets_.clear();
  int32_t pageSize = 0;
  if (file_.Size() < kHeaderSize || !ReadWord(0, &start_) || !ReadWord(4, &end_) || !ReadWord(8, &pageSize))
    return Fail();
  if (pageSize != static_cast<int32_t>(kPageSize) && pageSize != static_cast<int32_t>(kSmallPageSize)) return Fail();
  pageSize_ = static_cast<uint32_t>(pageSize);
  const int64_t firstBlock = kFirstPage + pageSize_;
  // end_ may equal the first block, which is a store without blocks, and the file may be longer
  // than end_ says.
  if (end_ < firstBlock || static_cast<uint64_t>(end_) > file_.Size()) return Fail();
  // The smallest valid start is 4 past the first block, because start_ points at data, behind the
  // length word.
  if (start_ != kNone && (start_ < firstBlock + 4 || start_ > end_)) return Fail();
  // Walk the ring from the first page; every further page lies in the blocks.
  int32_t offset = kFirstPage;
  const uint64_t maxPages = static_cast<uint64_t>(end_) / pageSize_ + 1;
  do {
    if (pages_.size() >= maxPages) return Fail();
    if (offset != static_cast<int32_t>(kFirstPage) &&
        (offset < firstBlock + 4 || int64_t{offset} + pageSize_ > end_))
      return Fail();
    // A ring that returns to a page other than the first would never end; the repeated offset
    // stops it.
    if (!pageOffsets_.insert(offset).second) return Fail();
    Page page;
    if (!ReadPage(offset, page)) return false;
    pages_.push_back(std::move(page));
    offset = pages_.back().next;
  } while (offset != static_cast<int32_t>(kFirstPage));
  // Comes before the indexing below, since freeIndex_ is keyed by offset and Free relies on
  // entries that do not overlap.
  if (!CheckFreeList()) return false;
  freeIndex_.clear();
  for (size_t number = 0; number < pages_.size(); ++number)
    for (uint32_t i = 0; i < pages_[number].count; ++i) freeIndex_.emplace(pages_[number].offsets[i], number);
  IndexPages();
  return true;
}

// Rebuilds the page lookups from pages_. largest_ is a binary tree in an array: the root is slot
// 1, the children of slot n are 2n and 2n + 1, and page p has leaf leaves_ + p. Five pages give 8
// leaves and 16 slots; page 3 sits in slot 11 below slots 5, 2 and 1.
void GFileManager::IndexPages() {
  pageOffsets_.clear();
  withRoom_.clear();
  leaves_ = std::bit_ceil(std::max<size_t>(pages_.size(), 1));
  largest_.assign(2 * leaves_, 0);
  for (size_t number = 0; number < pages_.size(); ++number) {
    // The first page lies ahead of the blocks and has no length word, so it is left out of the
    // pages that Free compares blocks with.
    if (pages_[number].offset != static_cast<int32_t>(kFirstPage)) pageOffsets_.insert(pages_[number].offset);
    NoteChange(number);
  }
}

// Must follow each change to a page's count or sizes. It updates whether the page has a free
// place, then its largest entry and the maxima above it up to the root; without it
// FirstPageServing would pass over usable room or pick a page that has none.
void GFileManager::NoteChange(size_t number) {
  const Page& page = pages_[number];
  if (page.count < EntriesPerPage()) {
    withRoom_.insert(number);
  } else {
    withRoom_.erase(number);
  }
  if (number >= leaves_) {
    // The tree doubles; the pages it had keep their order.
    IndexPages();
    // The rebuild has already noted this page along with the others. It cannot come back here, as
    // it makes at least one leaf per page.
    return;
  }
  int32_t largest = 0;
  for (uint32_t i = 0; i < page.count; ++i) largest = std::max(largest, page.sizes[i]);
  size_t node = leaves_ + number;
  largest_[node] = largest;
  for (node /= 2; node > 0; node /= 2) largest_[node] = std::max(largest_[2 * node], largest_[2 * node + 1]);
}

// Finds the lowest-numbered page with an entry of at least size, or pages_.size() when there is
// none. It goes left whenever the left half can serve. With page maxima 8, 0, 40, 16 and size 12,
// the left half offers 8, so it turns right and then left to page 2. Unused leaves hold 0 and are
// not chosen, as the smallest block is 4.
size_t GFileManager::FirstPageServing(int32_t size) const {
  if (largest_.empty() || largest_[1] < size) return pages_.size();
  size_t node = 1;
  while (node < leaves_) node = largest_[2 * node] >= size ? 2 * node : 2 * node + 1;
  return node - leaves_;
}

bool GFileManager::CheckFreeList() {
  const int64_t firstBlock = kFirstPage + pageSize_;
  // Each free entry is a block of its own within [first block, end); pages
  // keep theirs in ascending order and no two entries (nor a page) overlap.
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const Page& page : pages_) {
    // The range starts 4 bytes early to cover the length word of the block that holds the page.
    if (page.offset != static_cast<int32_t>(kFirstPage)) ranges.emplace_back(page.offset - 4, page.offset + pageSize_);
    for (uint32_t i = 0; i < page.count; ++i) {
      int64_t block = page.offsets[i];
      int64_t size = page.sizes[i];
      if (block < firstBlock || size < 4 || size % 4 != 0 || block + size > end_) return Fail();
      if (i > 0 && block <= page.offsets[i - 1]) return Fail();
      ranges.emplace_back(block, block + size);
    }
  }
  // Once sorted by start, any overlap shows up between two neighbours. Ranges that merely touch,
  // such as 9000 to 9020 and 9020 to 9040, pass.
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].first < ranges[i - 1].second) return Fail();
  return true;
}

size_t GFileManager::FreeEntryCount() const {
  size_t count = 0;
  for (const Page& page : pages_) count += page.count;
  return count;
}

int32_t GFileManager::AllocateAtEnd(uint32_t blockSize) {
  // Added in 64 bits, so the sum cannot wrap before it is compared.
  if (int64_t{end_} + blockSize > kMaxOffset) {
    Fail();
    return kNone;
  }
  int32_t block = end_;
  end_ += static_cast<int32_t>(blockSize);
  headerDirty_ = true;
  // The file becomes as long as the end says, whatever the caller writes
  // into the block: its last word reads as zeros. A file already longer
  // has the word written.
  const auto end = static_cast<uint64_t>(end_);
  // In a 4-byte block the last word is the length word itself, which the caller writes, so there
  // is no data word to clear.
  if (blockSize >= 8 && file_.Size() > end - 4) {
    if (!WriteWord(end - 4, 0)) return kNone;
  } else if (!file_.Extend(end)) {
    Fail();
    return kNone;
  }
  return block;
}

// Finds a block without writing its length word, first in the free list, then at the end of the
// store. The caller must record *size, which can exceed the need when a whole entry is taken.
int32_t GFileManager::Reserve(uint32_t length, int32_t* size) {
  if (failed_) return kNone;
  // A length of 5 needs 9 bytes with the length word and becomes 12; a length of 0 becomes 4.
  uint64_t wanted = BlockSizeFor(length);
  if (wanted > static_cast<uint64_t>(kMaxOffset)) {
    Fail();
    return kNone;
  }
  int32_t need = static_cast<int32_t>(wanted);
  int32_t block = kNone;
  *size = need;
  // The first entry of the ring, page by page, that is large enough.
  if (const size_t number = FirstPageServing(need); number < pages_.size()) {
    Page& page = pages_[number];
    uint32_t i = 0;
    while (i < page.count && page.sizes[i] < need) ++i;
    if (i == page.count) {  // the tree and the page disagree
      Fail();
      return kNone;
    }
    block = page.offsets[i];
    // A large enough remainder stays free: 12 bytes from an entry at 9000 of size 1000 yield block
    // 9000 and leave 9012 with 988. A smaller remainder goes out with the block, so that it
    // returns when the block is freed.
    if (page.sizes[i] - need > static_cast<int32_t>(kSmallestRemainder)) {
      // The index node is taken out, given its new key and put back; its page number stays the
      // same.
      auto entry = freeIndex_.extract(block);
      if (entry.empty()) {  // the index and the page disagree
        Fail();
        return kNone;
      }
      page.offsets[i] += need;
      page.sizes[i] -= need;
      entry.key() = page.offsets[i];
      freeIndex_.insert(std::move(entry));
      NoteChange(number);
    } else {
      *size = page.sizes[i];
      RemoveEntry(page, i);
    }
    // The page on file stops listing the block as free before the caller writes into it.
    if (!WritePage(page)) return kNone;
  }
  return block != kNone ? block : AllocateAtEnd(static_cast<uint32_t>(*size));
}

// Turns a block into the offset the caller keeps: block 9000 gives 9004. The first block handed
// out also sets start_, which later ones leave alone. Remembering the block spares BlockAt a read
// when the caller uses it next.
int32_t GFileManager::HandOut(int32_t block, int32_t size) {
  lastBlock_ = block;
  lastSize_ = size;
  int32_t data = block + static_cast<int32_t>(kLengthWord);
  if (start_ == kNone) {
    start_ = data;
    headerDirty_ = true;
  }
  return data;
}

// Writes just the length word. A block reused from the free list still holds its old bytes until
// the caller writes the data.
int32_t GFileManager::Allocate(uint32_t length) {
  const FailOnThrow guard(*this);
  int32_t size = 0;
  const int32_t block = Reserve(length, &size);
  if (block == kNone || !WriteWord(static_cast<uint64_t>(block), size)) return kNone;
  return HandOut(block, size);
}

// The buffer must begin with 4 spare bytes, followed by length data bytes. The block size is put
// into the spare bytes, so length word and data go out in a single write.
int32_t GFileManager::AllocateWritten(uint8_t* block, uint32_t length) {
  const FailOnThrow guard(*this);
  int32_t size = 0;
  const int32_t at = Reserve(length, &size);
  if (at == kNone) return kNone;
  PutFileWord(block, size);
  // Handed out only once written, as Allocate does: a failed write leaves
  // the header as it was.
  if (!file_.SeekTo(static_cast<uint64_t>(at)) || !file_.Write(block, size_t{kLengthWord} + length)) {
    Fail();
    return kNone;
  }
  return HandOut(at, size);
}

// Answers page.count when the offset is not on the page; callers must test for that before using
// the index.
uint32_t GFileManager::EntryIndex(const Page& page, int32_t offset) {
  uint32_t index = 0;
  while (index < page.count && page.offsets[index] != offset) ++index;
  return index;
}

// Closes the gap so the entries stay ascending. The page must be an element of pages_, because its
// number is worked out from its address, and the caller still has to write it to the file.
void GFileManager::RemoveEntry(Page& page, uint32_t index) {
  // Erased first, as the shift below overwrites the offset that serves as the key.
  freeIndex_.erase(page.offsets[index]);
  for (uint32_t i = index; i + 1 < page.count; ++i) {
    page.offsets[i] = page.offsets[i + 1];
    page.sizes[i] = page.sizes[i + 1];
  }
  --page.count;
  page.offsets[page.count] = 0;
  page.sizes[page.count] = 0;
  NoteChange(static_cast<size_t>(&page - pages_.data()));
}

// Turns a data offset back into its block and size. An offset out of range or an implausible
// length word answers false without marking the manager failed; a failed file read does mark it.
// The offset may equal end_, which fits a last block with no data.
bool GFileManager::BlockAt(int32_t offset, int32_t* block, int32_t* size) {
  const int64_t firstBlock = kFirstPage + pageSize_;
  if (failed_ || offset < firstBlock + 4 || offset > end_) return false;
  *block = offset - static_cast<int32_t>(kLengthWord);
  if (*block == lastBlock_) {
    *size = lastSize_;
    return true;
  }
  if (!ReadWord(static_cast<uint64_t>(*block), size)) return false;
  if (*size < 4 || *size % 4 != 0 || int64_t{*block} + *size > end_) return false;
  // A reader asks for a block's length, then reads it: the word is read once.
  lastBlock_ = *block;
  lastSize_ = *size;
  return true;
}

// Answers the room in the block, not the length once asked for: 5 bytes were given a block of 12,
// so this says 8.
bool GFileManager::DataLength(int32_t offset, uint32_t* length) {
  int32_t block = 0;
  int32_t size = 0;
  if (!BlockAt(offset, &block, &size)) return false;
  *length = static_cast<uint32_t>(size) - kLengthWord;
  return true;
}

// A bad offset or too much data marks the manager failed, unlike in Read, where the same mistakes
// just answer false.
bool GFileManager::Write(int32_t offset, const void* data, uint32_t length) {
  uint32_t room = 0;
  if (!DataLength(offset, &room) || length > room) return Fail();
  if (!file_.SeekTo(static_cast<uint64_t>(offset)) || !file_.Write(data, length)) return Fail();
  return true;
}

bool GFileManager::Read(int32_t offset, void* data, uint32_t length) {
  uint32_t room = 0;
  if (!DataLength(offset, &room) || length > room) return false;
  if (!file_.SeekTo(static_cast<uint64_t>(offset)) || !file_.Read(data, length)) return Fail();
  return true;
}

// Null for a bad offset or a length beyond the block; otherwise whatever file_ answers.
const uint8_t* GFileManager::View(int32_t offset, uint32_t length) {
  uint32_t room = 0;
  if (!DataLength(offset, &room) || length > room) return nullptr;
  return file_.View(static_cast<uint64_t>(offset), length);
}

// Returns a block to the free list, joined with free blocks that touch it. Both neighbours are
// checked before any entry changes. Freeing 20 bytes at 9020 between free entries of 20 at 9000
// and 9040 leaves one entry at 9000 of size 60.
bool GFileManager::Free(int32_t offset) {
  const FailOnThrow guard(*this);
  lastBlock_ = kNone;
  if (failed_) return false;
  int32_t block = 0;
  int32_t size = 0;
  if (!BlockAt(offset, &block, &size)) return Fail();
  // Merge with the free neighbours; a block that overlaps a free entry (or a
  // page) was never allocated: freeing it would corrupt the list.
  const int64_t blockEnd = int64_t{block} + size;
  // The first page that ends after the block starts must start (with its
  // length word) at or after the block's end.
  if (auto page = pageOffsets_.upper_bound(static_cast<int32_t>(std::max<int64_t>(block - int64_t{pageSize_}, INT32_MIN)));
      page != pageOffsets_.end() && blockEnd > int64_t{*page} - 4)
    return Fail();
  Page* leftPage = nullptr;
  uint32_t left = 0;
  Page* rightPage = nullptr;
  uint32_t right = 0;
  // A block freed twice is caught by one of the two neighbour checks: it is either a free entry
  // itself, found here as next, or lies inside the previous entry after a merge.
  auto next = freeIndex_.lower_bound(block);
  if (next != freeIndex_.end()) {
    if (next->first < blockEnd) return Fail();
    if (next->first == blockEnd) {
      rightPage = &pages_[next->second];
      right = EntryIndex(*rightPage, next->first);
      if (right == rightPage->count) return Fail();
    }
  }
  if (next != freeIndex_.begin()) {
    auto previous = std::prev(next);
    Page& page = pages_[previous->second];
    uint32_t index = EntryIndex(page, previous->first);
    if (index == page.count) return Fail();
    int64_t previousEnd = int64_t{previous->first} + page.sizes[index];
    if (previousEnd > block) return Fail();
    if (previousEnd == block) {
      leftPage = &page;
      left = index;
    }
  }
  if (leftPage != nullptr) {
    leftPage->sizes[left] += size;
    if (rightPage != nullptr) {
      leftPage->sizes[left] += rightPage->sizes[right];
      // Removal shifts the entries behind it, but left stays valid: on a shared page the left
      // entry has the lower offset and so the lower index.
      RemoveEntry(*rightPage, right);
      // The right page is written first. Should the left write then fail, the file lacks a free
      // range instead of listing it twice, which CheckFreeList would refuse.
      if (rightPage != leftPage && !WritePage(*rightPage)) return false;
    }
    NoteChange(static_cast<size_t>(leftPage - pages_.data()));
    return WritePage(*leftPage);
  }
  if (rightPage != nullptr) {
    auto entry = freeIndex_.extract(rightPage->offsets[right]);
    const size_t number = entry.mapped();
    // The entry now starts earlier yet keeps its place on the page, since no free entry lies
    // between the block and it.
    rightPage->offsets[right] = block;
    rightPage->sizes[right] += size;
    entry.key() = block;
    freeIndex_.insert(std::move(entry));
    NoteChange(number);
    return WritePage(*rightPage);
  }
  return InsertEntry(block, size);
}

bool GFileManager::InsertEntry(int32_t block, int32_t size) {
  // The first page of the ring with a free place.
  if (withRoom_.empty() && !AddPage()) return false;
  const size_t number = *withRoom_.begin();
  // Taken after AddPage, whose push_back may move the pages and leave an earlier reference
  // dangling.
  Page& page = pages_[number];
  uint32_t at = 0;
  while (at < page.count && page.offsets[at] < block) ++at;
  for (uint32_t i = page.count; i > at; --i) {
    page.offsets[i] = page.offsets[i - 1];
    page.sizes[i] = page.sizes[i - 1];
  }
  page.offsets[at] = block;
  page.sizes[at] = size;
  ++page.count;
  freeIndex_.emplace(block, number);
  NoteChange(number);
  return WritePage(page);
}

// Takes its space from the end of the store, not from the free list, so adding a page does not
// alter any free entry.
bool GFileManager::AddPage() {
  // A block of its own with room for the whole page after the length word.
  int32_t blockSize = static_cast<int32_t>(BlockSizeFor(pageSize_));
  int32_t block = AllocateAtEnd(static_cast<uint32_t>(blockSize));
  if (block == kNone || !WriteWord(static_cast<uint64_t>(block), blockSize)) return false;
  Page page = NewPage(block + static_cast<int32_t>(kLengthWord));
  Page& last = pages_.back();
  last.next = page.offset;
  // The new page is written before the link to it, so the ring on file does not lead to an
  // unwritten page. Both writes come before push_back, which may invalidate last.
  if (!WritePage(page) || !WritePage(last)) return false;
  pages_.push_back(std::move(page));
  pageOffsets_.insert(pages_.back().offset);
  // The new page's number can lie beyond the tree's leaves; NoteChange then rebuilds the tree at a
  // larger size.
  NoteChange(pages_.size() - 1);
  return true;
}

bool GFileManager::WriteHeader() {
  if (headerDirty_) {
    if (!WriteWord(0, start_) || !WriteWord(4, end_) || !WriteWord(8, static_cast<int32_t>(pageSize_))) return false;
    // Cleared after all three words are written, so a header that failed part way still counts as
    // changed.
    headerDirty_ = false;
  }
  return true;
}

bool GFileManager::Flush() {
  if (!WriteHeader()) return false;
  if (!file_.Flush()) return Fail();
  // An earlier failure still answers false here, even when this flush itself succeeded.
  return !failed_;
}
