#include "platform/classlib/rwfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <climits>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/classlib/rwfileprovider.h"
#include "platform/os/helddirectory.h"

namespace {
constexpr uint64_t kPageSize = 4096;
// Pages kept in memory, and how many may be dirty before they are written.
constexpr size_t kCachePages = 256;
constexpr size_t kDirtyLimit = 128;
// Pages read at once on a miss that continues the previous one's pages.
constexpr uint64_t kReadAhead = 16;
// Files up to this size are read whole at their first miss.
constexpr uint64_t kWholeFileBytes = kCachePages / 2 * kPageSize;
// Transfers this large bypass the pages.
constexpr size_t kDirectBytes = 64 * 1024;
// New pages are carved from blocks of this many pages.
constexpr size_t kPagesPerBlock = 16;
// A compact file is packed from this size (below it the saving is a few
// pages) up to what the cache holds whole.
constexpr uint64_t kPackMinBytes = 32 * 1024;
constexpr uint64_t kPackMaxBytes = kCachePages * kPageSize;
// A packed image: the mark, the plain length and the packed length (32-bit
// little-endian each), the LZ4 block. Bytes after the block are not read.
constexpr uint8_t kPackMark[8] = {0x89, 'R', 'W', 'L', 'Z', '4', 0x0D, 0x0A};
constexpr size_t kPackHeader = 16;

struct PackHeader {
  uint32_t plain = 0;
  uint32_t packed = 0;
};

// The lengths of a packed image's header; false when `bytes` start no image.
bool ReadPackHeader(const uint8_t* bytes, PackHeader* header) {
  if (std::memcmp(bytes, kPackMark, sizeof kPackMark) != 0) return false;
  std::memcpy(&header->plain, bytes + 8, 4);
  std::memcpy(&header->packed, bytes + 12, 4);
  return true;
}

int OpenFlags(RWFile::Mode mode) {
  switch (mode) {
    case RWFile::Mode::kCreateNew: return O_RDWR | O_CREAT | O_EXCL;
    case RWFile::Mode::kOpenExisting: return O_RDWR;
    case RWFile::Mode::kTruncate: return O_RDWR | O_CREAT | O_TRUNC;
    case RWFile::Mode::kReadOnly: return O_RDONLY;
    case RWFile::Mode::kOpenOrCreate: break;
  }
  return O_RDWR | O_CREAT;
}

std::atomic<RWFileProvider*> gProvider{nullptr};

// Cache memory of closed files, kept for the next: a few blocks of any size,
// at most kIdleBytes in all. Constant-initialised and trivially destructible
// (the library that holds it may be unloaded while threads live on); what is
// idle is freed when the library goes.
class IdleBlocks {
 public:
  static constexpr size_t kSlots = 24;
  static constexpr size_t kIdleBytes = 4 * 1024 * 1024;

  // The smallest idle block of at least `size` bytes (its size in *got), or null.
  uint8_t* Take(size_t size, size_t* got) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t best = kSlots;
    for (size_t i = 0; i < count_; ++i)
      if (slots_[i].size >= size && (best == kSlots || slots_[i].size < slots_[best].size)) best = i;
    if (best == kSlots) return nullptr;
    uint8_t* bytes = slots_[best].bytes;
    *got = slots_[best].size;
    total_ -= slots_[best].size;
    slots_[best] = slots_[--count_];
    return bytes;
  }
  // Keeps the block, or frees it when there is no room (or the pool closed).
  void Give(uint8_t* bytes, size_t size) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!closed_ && size <= kIdleBytes) {
        // The smallest blocks make way for a larger one.
        while (count_ > 0 && (count_ == kSlots || total_ + size > kIdleBytes)) {
          size_t smallest = 0;
          for (size_t i = 1; i < count_; ++i)
            if (slots_[i].size < slots_[smallest].size) smallest = i;
          if (slots_[smallest].size >= size) break;
          Free(slots_[smallest]);
          slots_[smallest] = slots_[--count_];
        }
        if (count_ < kSlots && total_ + size <= kIdleBytes) {
          slots_[count_++] = {bytes, size};
          total_ += size;
          return;
        }
      }
    }
    delete[] bytes;
  }
  size_t IdleBytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return total_;
  }
  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    while (count_ > 0) Free(slots_[--count_]);
  }

 private:
  struct Slot {
    uint8_t* bytes;
    size_t size;
  };
  void Free(Slot& slot) {
    total_ -= slot.size;
    delete[] slot.bytes;
    slot = {};
  }

  std::mutex lock_;
  Slot slots_[kSlots] = {};
  size_t count_ = 0;
  size_t total_ = 0;
  bool closed_ = false;
};

constinit IdleBlocks gIdleBlocks;
static_assert(std::is_trivially_destructible_v<IdleBlocks>, "the pool must not register a destructor");

__attribute__((destructor)) void ReleaseIdleBlocks() { gIdleBlocks.Close(); }

}  // namespace

RWFile::Block::Block(size_t size) : bytes_(gIdleBlocks.Take(size, &size_)) {
  if (bytes_ == nullptr) {
    bytes_ = new uint8_t[size];
    size_ = size;
  }
}

RWFile::Block::~Block() {
  if (bytes_ != nullptr) gIdleBlocks.Give(bytes_, size_);
}

RWFile::Block::Block(Block&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_) {}

size_t RWFile::IdleCacheBytes() { return gIdleBlocks.IdleBytes(); }

namespace {

thread_local int tFileFailure = 0;

// Notes the failing call's error for RWTakeFileFailure.
void NoteFileFailure() { tFileFailure = errno != 0 ? errno : EIO; }

}  // namespace

int RWTakeFileFailure() { return std::exchange(tFileFailure, 0); }

void RWNoteFileFailure(int error) { tFileFailure = error != 0 ? error : EIO; }

RWFileProvider* RWSetFileProvider(RWFileProvider* provider) { return gProvider.exchange(provider); }
RWFileProvider* RWGetFileProvider() { return gProvider.load(); }

RWFile::RWFile(const std::string& path, Mode mode, Form form) : path_(path) {
  if (RWFileProvider* provider = gProvider.load()) {
    errno = 0;
    medium_ = provider->Open(path, mode);
    if (medium_ == nullptr) {
      NoteFileFailure();
      return;
    }
    size_ = medium_->Size();
    diskSize_ = size_;
    writable_ = mode != Mode::kReadOnly;
    if (form == Form::kCompact && !OpenedCompact()) {
      medium_->Close();
      medium_.reset();
      DropPages();
    }
    return;
  }
  // Opened without waiting: a FIFO's open would block until a writer came.
  // Only a regular file is kept, and it reads and writes as if opened plainly.
  fd_ = OpenHeldOrPath(path, OpenFlags(mode) | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd_ < 0) {
    NoteFileFailure();
    return;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  size_ = static_cast<uint64_t>(info.st_size);
  diskSize_ = size_;
  writable_ = mode != Mode::kReadOnly;
  if (form == Form::kCompact && !OpenedCompact()) {
    ::close(fd_);
    fd_ = -1;
    DropPages();
  }
}

RWFile::~RWFile() {
  if (isValid()) Close();
}

bool RWFile::Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RWFile::Remove(const std::string& path) {
  if (RWFileProvider* provider = gProvider.load()) {
    // Stores remove their files as they close, in destructors too: memory
    // running out is a removal that failed, never an exception.
    try {
      return provider->Remove(path);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return UnlinkHeldOrPath(path) == 0;
}

bool RWFile::SeekTo(uint64_t offset) {
  if (!isValid() || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  position_ = offset;
  return true;
}

bool RWFile::WriteThrough(const uint8_t* data, size_t length, uint64_t at) {
  if (medium_ != nullptr) {
    errno = 0;
    if (!medium_->WriteAt(data, length, at)) {
      NoteFileFailure();
      failed_ = true;
      return false;
    }
    diskSize_ = std::max(diskSize_, at + length);
    return true;
  }
  while (length > 0) {
    ssize_t written = ::pwrite(fd_, data, length, static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      NoteFileFailure();
      failed_ = true;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
    at += static_cast<uint64_t>(written);
    diskSize_ = std::max(diskSize_, at);
  }
  return true;
}

bool RWFile::ReadThrough(uint8_t* data, size_t length, uint64_t at) {
  if (medium_ != nullptr) {
    if (!medium_->ReadAt(data, length, at)) {
      failed_ = true;
      return false;
    }
    return true;
  }
  while (length > 0) {
    ssize_t got = ::pread(fd_, data, length, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failed_ = true;
      return false;
    }
    data += got;
    length -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
  return true;
}

// ---- page cache ---------------------------------------------------------------------

void RWFile::Unlink(size_t slot) {
  Page& page = pages_[slot];
  (page.newer == kNoSlot ? newest_ : pages_[page.newer].older) = page.older;
  (page.older == kNoSlot ? oldest_ : pages_[page.older].newer) = page.newer;
  page.newer = page.older = kNoSlot;
}

void RWFile::LinkNewest(size_t slot) {
  Page& page = pages_[slot];
  page.newer = kNoSlot;
  page.older = newest_;
  (newest_ == kNoSlot ? oldest_ : pages_[newest_].newer) = slot;
  newest_ = slot;
}

void RWFile::LinkOldest(size_t slot) {
  Page& page = pages_[slot];
  page.older = kNoSlot;
  page.newer = oldest_;
  (oldest_ == kNoSlot ? newest_ : pages_[oldest_].older) = slot;
  oldest_ = slot;
}

void RWFile::Touch(Page& page) {
  const auto slot = static_cast<size_t>(&page - pages_.data());
  if (page.dirty || newest_ == slot) return;
  Unlink(slot);
  LinkNewest(slot);
}

void RWFile::RelinkClean() {
  newest_ = oldest_ = kNoSlot;
  for (size_t slot = 0; slot < pages_.size(); ++slot) {
    pages_[slot].newer = pages_[slot].older = kNoSlot;
    if (!pages_[slot].dirty) LinkNewest(slot);
  }
}

void RWFile::Settle(Page& page, size_t end) {
  if (page.settled >= end) return;
  std::memset(page.bytes + page.settled, 0, end - page.settled);
  page.settled = static_cast<uint32_t>(end);
}

void RWFile::Fill(Page& page, size_t offset, const void* data, size_t length) {
  Settle(page, offset);
  std::memcpy(page.bytes + offset, data, length);
  page.settled = std::max(page.settled, static_cast<uint32_t>(offset + length));
}

size_t RWFile::SlotOf(uint64_t index) const {
  if (index < pages_.size() && pages_[index].index == index) return index;
  if (slots_.empty()) return kNoSlot;
  auto found = slots_.find(index);
  return found != slots_.end() ? found->second : kNoSlot;
}

void RWFile::Bind(uint64_t index, size_t slot) {
  if (slot != index) slots_[index] = slot;
}

void RWFile::Unbind(uint64_t index, size_t slot) {
  if (slot != index) slots_.erase(index);
}

uint8_t* RWFile::NewPageBytes() {
  if (spareCount_ == 0) {
    // Every caller fills its page (bytes read, copied or zeros).
    storage_.emplace_back(kPagesPerBlock * kPageSize);
    spare_ = storage_.back().get();
    spareCount_ = kPagesPerBlock;
  }
  uint8_t* bytes = spare_;
  spare_ += kPageSize;
  --spareCount_;
  return bytes;
}

RWFile::Page* RWFile::NewPage(uint64_t index) {
  size_t slot = pages_.size();
  if (pages_.size() >= kCachePages) {
    // All dirty: write them first; when the file refuses them they stay, and
    // the cache grows rather than lose written bytes.
    if (oldest_ == kNoSlot) WriteDirty();
    if (oldest_ != kNoSlot) slot = oldest_;
  }
  if (slot == pages_.size()) {
    uint8_t* bytes = NewPageBytes();
    last_ = nullptr;  // the vector may move its pages
    pages_.emplace_back();
    pages_.back().bytes = bytes;
  } else {
    Unlink(slot);
    Unbind(pages_[slot].index, slot);
  }
  Page& page = pages_[slot];
  page.index = index;
  page.settled = 0;
  page.dirty = false;
  LinkNewest(slot);
  Bind(index, slot);
  return &page;
}

bool RWFile::LoadPages(uint64_t index) {
  // The pages from `index` that the file holds, up to the read-ahead, less
  // those already cached (which may be newer than the file).
  // Reading ahead pays when the file is read in order; a miss elsewhere (a
  // store taking its records in any order) reads its own page alone.
  // A packed file's pages are all in the cache: its disk holds no plain page.
  if (packed_) {
    failed_ = true;
    return false;
  }
  const uint64_t first = index * kPageSize;
  // A small file read back from its start (a spooled page) comes in whole
  // with its first miss: its records are read in any order.
  if (pages_.empty() && diskSize_ <= kWholeFileBytes && diskSize_ > first) return LoadWholeFile();
  if (index != nextInOrder_) {
    const size_t have = static_cast<size_t>(diskSize_ > first ? std::min(kPageSize, diskSize_ - first) : 0);
    Page* page = NewPage(index);
    if (have > 0 && !ReadThrough(page->bytes, have, first)) {
      // The slot holds nothing: it is the first to be used again.
      const auto slot = static_cast<size_t>(page - pages_.data());
      Unbind(index, slot);
      page->index = kNoPage;
      Unlink(slot);
      LinkOldest(slot);
      return false;
    }
    page->settled = static_cast<uint32_t>(have);
    nextInOrder_ = index + 1;
    return true;
  }
  const uint64_t end = std::min(diskSize_, first + kReadAhead * kPageSize);
  const size_t length = static_cast<size_t>(end > first ? end - first : 0);
  Block bytes(std::max<size_t>(length, 1));
  if (length > 0 && !ReadThrough(bytes.get(), length, first)) return false;
  uint64_t count = std::max<uint64_t>(1, (length + kPageSize - 1) / kPageSize);
  for (uint64_t i = 0; i < count; ++i) {
    if (i > 0 && SlotOf(index + i) != kNoSlot) continue;
    Page* page = NewPage(index + i);
    size_t have = length > i * kPageSize ? std::min<size_t>(kPageSize, length - i * kPageSize) : 0;
    if (have > 0) Fill(*page, 0, bytes.get() + i * kPageSize, have);
  }
  nextInOrder_ = index + count;
  return true;
}

bool RWFile::LoadWholeFile() {
  // Read straight into one block that the pages share (the cache is empty).
  const auto length = static_cast<size_t>(diskSize_);
  const uint64_t count = (length + kPageSize - 1) / kPageSize;
  Block block(count * kPageSize);
  if (!ReadThrough(block.get(), length, 0)) return false;
  std::memset(block.get() + length, 0, count * kPageSize - length);
  AdoptWhole(std::move(block), count);
  return true;
}

void RWFile::AdoptWhole(Block block, uint64_t count) {
  // Owned before any page points into it; memory running out part way leaves
  // the cache empty again (it held nothing, so nothing is lost).
  storage_.push_back(std::move(block));
  uint8_t* base = storage_.back().get();
  last_ = nullptr;  // the vector may move its pages
  try {
    pages_.reserve(pages_.size() + count);
    for (uint64_t i = 0; i < count; ++i) {
      const size_t slot = pages_.size();
      Bind(i, slot);
      pages_.emplace_back();
      pages_.back().index = i;
      pages_.back().bytes = base + i * kPageSize;
      pages_.back().settled = kPageSize;
      LinkNewest(slot);
    }
  } catch (const std::bad_alloc&) {
    DropPages();
    throw;
  }
  nextInOrder_ = count;
}

// ---- packed images ----------------------------------------------------------------

bool RWFile::OpenedCompact() {
  // Memory running out while a packed image comes in is a file that did not
  // open, never an exception from the constructor (the file would stay open).
  try {
    return OpenCompact();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool RWFile::OpenCompact() {
  compact_ = true;
  if (diskSize_ < kPackHeader) return true;
  // A small file comes in whole now, as its first read would bring it.
  if (diskSize_ <= kWholeFileBytes) {
    if (!LoadWholeFile()) return false;
    const uint8_t* image = pages_[0].bytes;
    PackHeader header;
    if (!ReadPackHeader(image, &header)) return true;
    if (header.packed > diskSize_ - kPackHeader) return false;
    return UnpackImage(image + kPackHeader, header.packed, header.plain);
  }
  uint8_t bytes[kPackHeader];
  PackHeader header;
  if (!ReadThrough(bytes, sizeof bytes, 0)) return false;
  if (!ReadPackHeader(bytes, &header)) return true;
  // An image as long as the plain bytes would be no packing: not ours.
  if (header.packed > diskSize_ - kPackHeader || header.packed >= kPackMaxBytes) return false;
  Block image(std::max<size_t>(header.packed, 1));
  return ReadThrough(image.get(), header.packed, kPackHeader) && UnpackImage(image.get(), header.packed, header.plain);
}

bool RWFile::UnpackImage(const uint8_t* image, size_t length, uint64_t plain) {
  if (plain == 0 || plain > kPackMaxBytes || length == 0 || length > static_cast<size_t>(INT_MAX)) return false;
  const uint64_t count = (plain + kPageSize - 1) / kPageSize;
  Block block(count * kPageSize);
  const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(image), reinterpret_cast<char*>(block.get()),
                                      static_cast<int>(length), static_cast<int>(plain));
  if (got < 0 || static_cast<uint64_t>(got) != plain) return false;
  std::memset(block.get() + plain, 0, count * kPageSize - plain);
  DropPages();
  AdoptWhole(std::move(block), count);
  size_ = plain;
  diskSize_ = plain;
  packed_ = true;
  return true;
}

void RWFile::Unpack() {
  packed_ = false;
  changed_ = true;
  diskSize_ = 0;
  for (Page& page : pages_)
    if (page.index != kNoPage) MarkDirty(page);
}

bool RWFile::WhollyCached() const {
  const uint64_t count = (size_ + kPageSize - 1) / kPageSize;
  if (pages_.size() < count) return false;
  for (uint64_t index = 0; index < count; ++index)
    if (SlotOf(index) == kNoSlot) return false;
  return true;
}

bool RWFile::WriteOut() {
  if (compact_ && packs_ && writable_ && changed_ && size_ >= kPackMinBytes && size_ <= kPackMaxBytes && WhollyCached()) {
    // Packing is a saving only: without the memory for it the pages go plainly.
    int packed = -1;
    try {
      packed = WritePacked();
    } catch (const std::bad_alloc&) {
      packed = -1;
    }
    if (packed >= 0) return packed == 1;
  }
  return WriteDirty();
}

int RWFile::WritePacked() {
  const auto length = static_cast<size_t>(size_);
  const uint64_t count = (size_ + kPageSize - 1) / kPageSize;
  // The plain bytes in one run: where they lie when the pages are side by side.
  const uint8_t* first = pages_[SlotOf(0)].bytes;
  bool together = true;
  for (uint64_t index = 0; index < count; ++index) {
    Page& page = pages_[SlotOf(index)];
    Settle(page, static_cast<size_t>(std::min<uint64_t>(kPageSize, size_ - index * kPageSize)));
    together = together && page.bytes == first + index * kPageSize;
  }
  std::optional<Block> gathered;
  if (!together) {
    gathered.emplace(length);
    for (uint64_t index = 0; index < count; ++index)
      std::memcpy(gathered->get() + index * kPageSize, pages_[SlotOf(index)].bytes,
                  static_cast<size_t>(std::min<uint64_t>(kPageSize, size_ - index * kPageSize)));
    first = gathered->get();
  }
  const int bound = LZ4_compressBound(static_cast<int>(length));
  Block image(kPackHeader + static_cast<size_t>(bound));
  const int packed = LZ4_compress_default(reinterpret_cast<const char*>(first),
                                          reinterpret_cast<char*>(image.get() + kPackHeader),
                                          static_cast<int>(length), bound);
  if (packed <= 0 || kPackHeader + static_cast<size_t>(packed) >= length) return -1;
  std::memcpy(image.get(), kPackMark, sizeof kPackMark);
  const PackHeader header{static_cast<uint32_t>(size_), static_cast<uint32_t>(packed)};
  std::memcpy(image.get() + 8, &header.plain, 4);
  std::memcpy(image.get() + 12, &header.packed, 4);
  const size_t total = kPackHeader + static_cast<size_t>(packed);
  if (!WriteThrough(image.get(), total, 0) || !CutDisk(total)) {
    // What the disk holds is not known now: the pages stay, all of them to
    // be written again at the next flush point.
    Unpack();
    failed_ = true;
    return 0;
  }
  for (Page& page : pages_) page.dirty = false;
  dirty_ = 0;
  RelinkClean();
  packed_ = true;
  changed_ = false;
  diskSize_ = size_;
  return 1;
}

bool RWFile::CutDisk(uint64_t size) {
  errno = 0;
  const bool cut = medium_ != nullptr ? medium_->Resize(size) : ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
  if (!cut) {
    NoteFileFailure();
    failed_ = true;
  }
  return cut;
}

RWFile::Page* RWFile::PageAt(uint64_t index, bool fill) {
  if (last_ != nullptr && last_->index == index) {
    Touch(*last_);
    return last_;
  }
  // Pages read together sit in slots in file order: a transfer that runs
  // into the next page finds it beside the last one.
  if (last_ != nullptr && last_->index + 1 == index && last_ + 1 != pages_.data() + pages_.size() &&
      last_[1].index == index) {
    ++last_;
    Touch(*last_);
    return last_;
  }
  size_t slot = SlotOf(index);
  if (slot == kNoSlot) {
    if (fill) {
      if (!LoadPages(index)) return nullptr;
      slot = SlotOf(index);
    } else {
      // Nothing of it is settled: its bytes are cleared as they are used.
      last_ = NewPage(index);
      return last_;
    }
  }
  last_ = &pages_[slot];
  Touch(*last_);
  return last_;
}

void RWFile::MarkDirty(Page& page) {
  changed_ = true;
  if (page.dirty) return;
  Unlink(static_cast<size_t>(&page - pages_.data()));
  page.dirty = true;
  ++dirty_;
}

bool RWFile::ExtendDisk() {
  if (size_ <= diskSize_) return true;
  errno = 0;
  const bool grown = medium_ != nullptr ? medium_->Resize(size_) : ::ftruncate(fd_, static_cast<off_t>(size_)) == 0;
  if (!grown) {
    NoteFileFailure();
    failed_ = true;
    return false;
  }
  diskSize_ = size_;
  return true;
}

bool RWFile::WriteDirty() {
  if (dirty_ == 0) return ExtendDisk();
  std::vector<Page*> dirty;
  dirty.reserve(dirty_);
  for (Page& page : pages_)
    if (page.dirty) dirty.push_back(&page);
  std::sort(dirty.begin(), dirty.end(), [](const Page* a, const Page* b) { return a->index < b->index; });
  // A provider's file grows to where the runs end at once, not run by run
  // (each growth of a mapped file is a remapping); when it cannot, the
  // runs grow it as they go.
  const uint64_t reach = std::min(size_, (dirty.back()->index + 1) * kPageSize);
  if (medium_ != nullptr && reach > diskSize_ && medium_->Resize(reach)) diskSize_ = reach;
  // A run whose pages lie side by side in memory (pages made in file order
  // within one block, or a file read whole) is written from where they lie;
  // any other run is gathered into one buffer (left unfilled: every byte
  // written is copied in). Either way a run takes one write.
  std::unique_ptr<uint8_t[]> run;
  size_t runRoom = 0;
  bool ok = true;
  for (size_t first = 0; first < dirty.size();) {
    size_t last = first;
    while (last + 1 < dirty.size() && dirty[last + 1]->index == dirty[last]->index + 1) ++last;
    // One write per run of adjacent pages, ending at the file's size.
    uint64_t at = dirty[first]->index * kPageSize;
    uint64_t end = std::min(size_, (dirty[last]->index + 1) * kPageSize);
    if (end > at) {
      const auto length = static_cast<size_t>(end - at);
      for (size_t i = first; i <= last; ++i) {
        const uint64_t from = (dirty[i]->index - dirty[first]->index) * kPageSize;
        if (from < length) Settle(*dirty[i], static_cast<size_t>(std::min<uint64_t>(kPageSize, length - from)));
      }
      bool gather = false;
      for (size_t i = first + 1; i <= last && !gather; ++i) gather = dirty[i]->bytes != dirty[i - 1]->bytes + kPageSize;
      const uint8_t* data = dirty[first]->bytes;
      if (gather) {
        if (runRoom < length) {
          run = std::make_unique_for_overwrite<uint8_t[]>(length);
          runRoom = length;
        }
        for (size_t i = first; i <= last; ++i) {
          uint64_t from = (dirty[i]->index - dirty[first]->index) * kPageSize;
          if (from >= length) break;
          std::memcpy(run.get() + from, dirty[i]->bytes, std::min<uint64_t>(kPageSize, length - from));
        }
        data = run.get();
      }
      if (!WriteThrough(data, length, at)) {
        ok = false;
        first = last + 1;
        continue;
      }
    }
    for (size_t i = first; i <= last; ++i) {
      dirty[i]->dirty = false;
      LinkNewest(static_cast<size_t>(dirty[i] - pages_.data()));
    }
    dirty_ -= last - first + 1;
    first = last + 1;
  }
  return ok && ExtendDisk();
}

void RWFile::DropPages() {
  pages_.clear();
  storage_.clear();
  spare_ = nullptr;
  spareCount_ = 0;
  slots_.clear();
  dirty_ = 0;
  last_ = nullptr;
  newest_ = oldest_ = kNoSlot;
}

// ---- flush points -------------------------------------------------------------------

bool RWFile::Flush() { return isValid() && WriteOut() && !failed_; }

bool RWFile::Sync() {
  if (!Flush()) return false;
  // A provider's medium holds no buffer of its own.
  if (writable_ && medium_ == nullptr && ::fsync(fd_) != 0) {
    NoteFileFailure();
    failed_ = true;
  }
  return !failed_;
}

bool RWFile::Close(bool sync) {
  if (!isValid()) return false;
  // The destructor closes too: a flush that cannot get its buffers is a
  // failed close, never an exception.
  bool ok = false;
  try {
    ok = sync ? Sync() : Flush();
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
  if (medium_ != nullptr) {
    if (!medium_->Close()) ok = false;
    medium_.reset();
  } else if (::close(fd_) != 0) {
    ok = false;
  }
  fd_ = -1;
  DropPages();
  return ok;
}

void RWFile::ForgetPagesFrom(uint64_t index) {
  std::vector<Page> kept;
  kept.reserve(pages_.size());
  slots_.clear();
  dirty_ = 0;
  last_ = nullptr;
  for (Page& page : pages_) {
    if (page.index >= index) continue;
    dirty_ += page.dirty ? 1 : 0;
    Bind(page.index, kept.size());
    kept.push_back(std::move(page));
  }
  pages_ = std::move(kept);
  RelinkClean();
}

bool RWFile::Truncate() {
  if (!isValid() || !writable_) return false;
  if (packed_) Unpack();
  changed_ = true;
  // Bytes past the cut are dropped unwritten (an emptied file needs no room
  // on the disk); those before it go out first.
  ForgetPagesFrom((position_ + kPageSize - 1) / kPageSize);
  const size_t straddling = SlotOf(position_ / kPageSize);
  if (straddling != kNoSlot) {
    // The bytes after the cut read as zeros again.
    Page& page = pages_[straddling];
    page.settled = std::min(page.settled, static_cast<uint32_t>(position_ % kPageSize));
  }
  size_ = std::min(size_, position_);
  if (!WriteDirty() || !CutDisk(position_)) return false;
  DropPages();
  size_ = position_;
  diskSize_ = position_;
  return true;
}

bool RWFile::Extend(uint64_t size) {
  if (!isValid() || !writable_ || size > static_cast<uint64_t>(INT64_MAX)) return false;
  if (size <= size_) return true;
  if (packed_) Unpack();
  changed_ = true;
  size_ = size;
  return true;
}

bool RWFile::Erase() {
  position_ = 0;
  return Truncate();
}

// ---- reading and writing --------------------------------------------------------------

bool RWFile::Write(const void* data, size_t length) {
  // Most writes are small and land on the page written last.
  if (last_ != nullptr && last_->dirty && length != 0 && last_->index == position_ / kPageSize &&
      length <= kPageSize - position_ % kPageSize) {
    Fill(*last_, position_ % kPageSize, data, length);
    position_ += length;
    size_ = std::max(size_, position_);
    return true;
  }
  if (!isValid() || !writable_) return false;
  if (length == 0) return true;
  if (position_ > static_cast<uint64_t>(INT64_MAX) - length) return false;
  if (packed_) Unpack();
  changed_ = true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A large write goes to the file directly (unless a compact file can still
  // be held whole); when the file refuses it, the bytes go to the pages like
  // any other.
  const bool held = compact_ && packs_ && position_ + length <= kPackMaxBytes;
  if (length >= kDirectBytes && !held && WriteDirty() && WriteThrough(bytes, length, position_)) {
    // Cached pages in the range are clean: bring them up to date.
    uint64_t end = position_ + length;
    for (Page& page : pages_) {
      if (page.index == kNoPage) continue;
      uint64_t pageStart = page.index * kPageSize;
      uint64_t from = std::max(pageStart, position_);
      uint64_t to = std::min(pageStart + kPageSize, end);
      if (from < to) Fill(page, from - pageStart, bytes + (from - position_), to - from);
    }
    position_ = end;
    size_ = std::max(size_, position_);
    return true;
  }
  while (length > 0) {
    uint64_t index = position_ / kPageSize;
    size_t offset = static_cast<size_t>(position_ % kPageSize);
    size_t part = std::min<size_t>(length, kPageSize - offset);
    // A page the write covers, or that lies beyond the file, needs no read.
    bool whole = part == kPageSize || index * kPageSize >= diskSize_;
    Page* page = PageAt(index, !whole);
    if (page == nullptr) return false;
    Fill(*page, offset, bytes, part);
    MarkDirty(*page);
    bytes += part;
    length -= part;
    position_ += part;
    // The next page may make the cache write its dirty pages: they reach as
    // far as the bytes written so far.
    size_ = std::max(size_, position_);
  }
  // The bytes are taken whatever the file says: a refused flush keeps them
  // readable here and shows in Good() and at the next flush point. A compact
  // file the cache can hold whole waits for its flush point, to go packed.
  if (dirty_ >= kDirtyLimit && !(compact_ && packs_ && size_ <= kPackMaxBytes)) WriteDirty();
  return true;
}

bool RWFile::Read(void* data, size_t length) {
  if (!isValid() || length > Remaining()) return false;
  if (length == 0) return true;
  // Most reads are small and come from the page used last.
  if (last_ != nullptr && last_->index == position_ / kPageSize && length <= kPageSize - position_ % kPageSize) {
    Touch(*last_);
    Settle(*last_, position_ % kPageSize + length);
    std::memcpy(data, last_->bytes + position_ % kPageSize, length);
    position_ += length;
    return true;
  }
  auto* bytes = static_cast<uint8_t*>(data);
  // A large read comes from the file directly once the dirty pages are
  // there too; when they cannot be written, it goes through the pages.
  if (length >= kDirectBytes && !packed_ && WriteDirty()) {
    if (!ReadThrough(bytes, length, position_)) return false;
    position_ += length;
    return true;
  }
  while (length > 0) {
    uint64_t index = position_ / kPageSize;
    size_t offset = static_cast<size_t>(position_ % kPageSize);
    size_t part = std::min<size_t>(length, kPageSize - offset);
    Page* page = PageAt(index, true);
    if (page == nullptr) return false;
    Settle(*page, offset + part);
    std::memcpy(bytes, page->bytes + offset, part);
    bytes += part;
    length -= part;
    position_ += part;
  }
  return true;
}

const uint8_t* RWFile::View(uint64_t at, size_t length) {
  if (!isValid() || length == 0 || at > size_ || length > size_ - at) return nullptr;
  const uint64_t index = at / kPageSize;
  const auto offset = static_cast<size_t>(at % kPageSize);
  Page* page = PageAt(index, true);
  if (page == nullptr) return nullptr;
  const uint8_t* start = page->bytes + offset;
  size_t part = std::min(length, static_cast<size_t>(kPageSize) - offset);
  Settle(*page, offset + part);
  // Further pages follow in memory only when they lie side by side (a small
  // file read whole, or pages made in file order in one block).
  for (size_t have = part; have < length; have += part) {
    const uint8_t* expected = start + have;
    page = PageAt(index + (offset + have) / kPageSize, true);
    if (page == nullptr || page->bytes != expected) return nullptr;
    part = std::min(length - have, static_cast<size_t>(kPageSize));
    Settle(*page, part);
  }
  return start;
}

int RWFile::Peek() {
  uint8_t byte = 0;
  uint64_t at = position_;
  if (!Read(&byte, 1)) return -1;
  position_ = at;
  return byte;
}

bool RWFile::Write(const std::string& value) {
  auto length = static_cast<uint32_t>(value.size());
  return Write(&length, 4) && Write(value.data(), value.size());
}

bool RWFile::Read(std::string& value) {
  uint64_t start = position_;
  uint32_t length = 0;
  if (!Read(&length, 4)) return false;
  if (length > Remaining()) {
    position_ = start;
    return false;
  }
  std::string text(length, '\0');
  if (!Read(text.data(), length)) return false;
  value = std::move(text);
  return true;
}

// ---- adapters -------------------------------------------------------------------


RWvostream& RWFileStoreOStream::operator<<(const std::string& v) {
  auto length = static_cast<uint32_t>(v.size());
  WriteBytes(&length, 4);
  WriteBytes(v.data(), v.size());
  return *this;
}

RWvostream& RWFileStoreOStream::operator<<(const std::u16string& v) {
  auto count = static_cast<uint32_t>(v.size());
  WriteBytes(&count, 4);
  WriteBytes(v.data(), v.size() * 2);
  return *this;
}

// Every element is stored as it lies in memory.
bool RWFileStoreOStream::PutRaw(const void* data, size_t count, size_t size) {
  WriteBytes(data, count * size);
  return true;
}

bool RWFileStoreIStream::GetRaw(void* data, size_t count, size_t size) {
  ReadBlock(data, count, size);
  return true;
}


RWvistream& RWFileStoreIStream::operator>>(std::string& v) {
  uint32_t length = 0;
  if (!ReadBytes(&length, 4) || !CheckCount(length)) return *this;
  std::string text(length, '\0');
  if (ReadBytes(text.data(), length)) v = std::move(text);
  return *this;
}

RWvistream& RWFileStoreIStream::operator>>(std::u16string& v) {
  uint32_t count = 0;
  if (!ReadBytes(&count, 4) || !CheckCount(count, 2)) return *this;
  std::u16string text(count, u'\0');
  if (ReadBytes(text.data(), size_t{count} * 2)) v = std::move(text);
  return *this;
}
