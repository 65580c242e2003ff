/*
 * Stores glyph bytes in nodes reached by splitting a glyph index into page and entry, and moves
 * nodes between caches and streams. Put hands a node over to the cache, Get lends it without
 * adding a reference, and the blocks a node answers borrow its arrays, so the node must outlive
 * them. Merging moves arrays or whole nodes instead of copying bytes. Saving and restoring mirror
 * each other field by field, so a change to one layout needs the same change in the other and in
 * binaryStoreSize.
 */
#include "fonts/glyphcache.h"

#include <cstring>

PRN_REGISTER_CLASS(GGlyphCacheNode);
PRN_REGISTER_CLASS(GGlyphCache);

namespace {

// Takes the bytes of a block into an owned array.
void TakeBlock(std::unique_ptr<GDataBlock> block, std::unique_ptr<uint8_t[]>& bytes, uint32_t& length,
               bool& present) {
  // A null block leaves the outputs as they were, so the part stays absent. A block of length 0
  // still sets present, which is how an empty glyph is remembered.
  if (!block) return;
  uint32_t size = block->Length();
  bytes.reset(block->Detach());
  // Without an array the length is forced to 0, so a nonzero length means there are bytes to read;
  // WriteBytes relies on that.
  length = bytes ? size : 0;
  present = true;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, uint32_t length) {
  // Length 0 is settled before memcmp, which must not be given null pointers.
  return a == b || length == 0 || (a != nullptr && b != nullptr && std::memcmp(a, b, length) == 0);
}

void WriteBytes(RWvostream& stream, const uint8_t* bytes, uint32_t length) {
  stream << length;
  if (length != 0) stream.put(bytes, length);
}

// Reads a length and that many bytes; fails the stream when they are not there.
bool ReadBytes(RWvistream& stream, std::unique_ptr<uint8_t[]>& bytes, uint32_t& length) {
  uint32_t size = 0;
  stream >> size;
  if (stream.fail()) return false;
  if (size != 0) {
    // The length comes from the stream, so it is checked before the allocation: a refused length
    // never sizes a buffer.
    if (!stream.CheckCount(size, 1)) return false;
    auto buffer = std::make_unique<uint8_t[]>(size);
    stream.get(buffer.get(), size);
    if (stream.fail()) return false;
    // The caller's array is replaced only after a complete read; on failure both outputs keep
    // their old values.
    bytes = std::move(buffer);
  } else {
    bytes.reset();
  }
  length = size;
  return true;
}

}  // namespace

// ---- GGlyphCacheNode ---------------------------------------------------------------

GGlyphCacheNode::GGlyphCacheNode() = default;

GGlyphCacheNode::GGlyphCacheNode(std::unique_ptr<GDataBlock> data, std::unique_ptr<GDataBlock> rendition) {
  TakeBlock(std::move(data), data_, dataLength_, hasData_);
  TakeBlock(std::move(rendition), rendition_, renditionLength_, hasRendition_);
}

GGlyphCacheNode::GGlyphCacheNode(const GGlyphCacheNode& other) : MPersistentComponent(other) {}

GGlyphCacheNode::~GGlyphCacheNode() = default;

void GGlyphCacheNode::MergeFrom(GGlyphCacheNode& other) {
  if (&other == this) return;
  if (!hasData_ && other.hasData_) {
    // The move empties only the pointer. Length and flag of other are reset by hand, or it would
    // still claim bytes it no longer owns.
    data_ = std::move(other.data_);
    dataLength_ = other.dataLength_;
    hasData_ = true;
    other.dataLength_ = 0;
    other.hasData_ = false;
  }
  if (!hasRendition_ && other.hasRendition_) {
    rendition_ = std::move(other.rendition_);
    renditionLength_ = other.renditionLength_;
    hasRendition_ = true;
    other.renditionLength_ = 0;
    other.hasRendition_ = false;
  }
}

std::unique_ptr<GDataBlock> GGlyphCacheNode::CachedData() const {
  if (!hasData_) return nullptr;
  return GDataBlock::Borrowing(data_.get(), dataLength_);
}

std::unique_ptr<GDataBlock> GGlyphCacheNode::CachedRendition() const {
  if (!hasRendition_) return nullptr;
  return GDataBlock::Borrowing(rendition_.get(), renditionLength_);
}

bool GGlyphCacheNode::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->GetClassId() != GetClassId() || !MPersistentComponent::IsDeepEqual(other)) {
    return false;
  }
  auto* node = static_cast<const GGlyphCacheNode*>(other);
  // Only data bytes count here: renditions are not compared, and absent data equals empty data
  // because both have length 0.
  return dataLength_ == node->dataLength_ && SameBytes(data_.get(), node->data_.get(), dataLength_);
}

uint32_t GGlyphCacheNode::binaryStoreSize() const {
  // The 12 bytes are the version and the two lengths, 4 each: 100 data bytes and a rendition of 40
  // add 152 to the base size.
  return MPersistentComponent::binaryStoreSize() + dataLength_ + renditionLength_ + 12;
}

void GGlyphCacheNode::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion;
  WriteBytes(stream, data_.get(), dataLength_);
  WriteBytes(stream, rendition_.get(), renditionLength_);
}

void GGlyphCacheNode::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  std::unique_ptr<uint8_t[]> data;
  std::unique_ptr<uint8_t[]> rendition;
  uint32_t dataLength = 0;
  uint32_t renditionLength = 0;
  // Both parts go into locals first, so a stream that breaks off in the second leaves the node's
  // own data and rendition unchanged.
  if (!ReadBytes(stream, data, dataLength) || !ReadBytes(stream, rendition, renditionLength)) return;
  data_ = std::move(data);
  dataLength_ = dataLength;
  rendition_ = std::move(rendition);
  renditionLength_ = renditionLength;
  hasRendition_ = renditionLength != 0;
  // A node is only ever stored with something in it: one without data bytes
  // and without a rendition was a glyph with empty data.
  hasData_ = dataLength != 0 || renditionLength == 0;
}

// ---- GGlyphCache -------------------------------------------------------------------

GGlyphCache::GGlyphCache() = default;

GGlyphCache::GGlyphCache(const GGlyphCache& other) : MPersistentComponent(other) {}

GGlyphCache::~GGlyphCache() { DropAll(); }

// Pages hold plain pointers, so each node's reference is given back here before its page goes. The
// stored count is left alone; restoreGuts sets it separately.
void GGlyphCache::DropAll() {
  for (auto& page : pages_) {
    if (!page) continue;
    for (GGlyphCacheNode*& node : *page) {
      ReleaseReference(node);
      node = nullptr;
    }
    page.reset();
  }
}

GGlyphCache::Page& GGlyphCache::PageFor(uint32_t page) {
  if (!pages_[page]) {
    pages_[page] = std::make_unique<Page>();
    pages_[page]->fill(nullptr);
  }
  return *pages_[page];
}

void GGlyphCache::Put(uint16_t glyph, std::unique_ptr<GGlyphCacheNode> node) {
  if (!node) return;
  // Glyph 0x0141 lands in page 1, entry 0x41 (65). The name is a reference to the slot itself, so
  // assigning to it below changes the table.
  GGlyphCacheNode*& entry = PageFor(glyph >> 8)[glyph & 0xFF];
  if (entry == nullptr) {
    entry = node.release();
    // The unique_ptr has given the node up; from here it lives by its reference count, and this is
    // the entry's share.
    AddReference(entry);
  } else {
    // The node already in the table stays at its address, so pointers handed out by Get remain
    // valid.
    entry->MergeFrom(*node);
  }
  ++storedCount_;
}

GGlyphCacheNode* GGlyphCache::Get(uint16_t glyph) const {
  const auto& page = pages_[glyph >> 8];
  // A lookup never allocates: a missing page answers null just like an empty entry.
  return page ? (*page)[glyph & 0xFF] : nullptr;
}

void GGlyphCache::MergeFrom(GGlyphCache& other) {
  if (&other == this) return;
  for (uint32_t p = 0; p < kPages; ++p) {
    if (!other.pages_[p]) continue;
    // Pages are made only where other has one, so merging a sparse cache keeps this one sparse.
    // Neither stored count changes.
    Page& mine = PageFor(p);
    Page& theirs = *other.pages_[p];
    for (uint32_t e = 0; e < kEntriesPerPage; ++e) {
      if (mine[e] == nullptr && theirs[e] != nullptr) {
        mine[e] = theirs[e];  // the reference moves with the node
        theirs[e] = nullptr;
      }
    }
  }
}

bool GGlyphCache::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->GetClassId() != GetClassId() || !MPersistentComponent::IsDeepEqual(other)) {
    return false;
  }
  auto* cache = static_cast<const GGlyphCache*>(other);
  // A page that one cache lacks compares like a page of empty entries.
  for (uint32_t p = 0; p < kPages; ++p) {
    const Page* a = pages_[p].get();
    const Page* b = cache->pages_[p].get();
    // Each cache owns its pages, so these pointers match only when both are null.
    if (a == b) continue;
    for (uint32_t e = 0; e < kEntriesPerPage; ++e) {
      const GGlyphCacheNode* x = a ? (*a)[e] : nullptr;
      const GGlyphCacheNode* y = b ? (*b)[e] : nullptr;
      if (x == y) continue;
      if (x == nullptr || y == nullptr || !x->IsDeepEqual(y)) return false;
    }
  }
  return true;
}

uint32_t GGlyphCache::binaryStoreSize() const {
  // The 12 bytes are the version (4), two table dimensions (2 each) and the stored count (4). With
  // 256 page flags of 4 bytes, a cache without pages adds 1036.
  uint32_t size = MPersistentComponent::binaryStoreSize() + 12 + 4 * kPages;
  for (const auto& page : pages_) {
    if (!page) continue;
    for (const GGlyphCacheNode* node : *page) {
      // Each entry of a present page costs its flag even when empty, so a page without nodes still
      // takes 1024 bytes.
      size += 4;
      if (node != nullptr) size += RWRecursiveStoreSize(node);
    }
  }
  return size;
}

void GGlyphCache::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion << static_cast<uint16_t>(kPages) << static_cast<uint16_t>(kEntriesPerPage) << storedCount_;
  for (const auto& page : pages_) {
    stream << int32_t{page ? 1 : 0};
    if (!page) continue;
    for (const GGlyphCacheNode* node : *page) {
      stream << int32_t{node != nullptr ? 1 : 0};
      if (node != nullptr) RWWriteObject(stream, node);
    }
  }
}

void GGlyphCache::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint16_t pageCount = 0;
  uint16_t entryCount = 0;
  uint32_t storedCount = 0;
  stream >> pageCount >> entryCount >> storedCount;
  if (stream.fail()) return;
  // Smaller dimensions are accepted and fill the front of the table; larger ones would index past
  // it. The check comes before DropAll, so a refused header leaves the current contents in place.
  if (pageCount > kPages || entryCount > kEntriesPerPage) {
    stream.setFail();
    return;
  }
  DropAll();
  storedCount_ = storedCount;
  for (uint32_t p = 0; p < pageCount; ++p) {
    int32_t pagePresent = 0;
    stream >> pagePresent;
    // From here on a failure keeps the entries restored so far, so callers must look at the stream
    // state.
    if (stream.fail()) return;
    if (pagePresent == 0) continue;
    Page& page = PageFor(p);
    for (uint32_t e = 0; e < entryCount; ++e) {
      int32_t entryPresent = 0;
      stream >> entryPresent;
      if (stream.fail()) return;
      if (entryPresent == 0) continue;
      GGlyphCacheNode* node = RWReadObjectAs<GGlyphCacheNode>(stream);
      if (stream.fail()) return;
      if (node == nullptr) continue;
      // A stream may name one node twice; the entry holds its own reference.
      if (page[e] != nullptr) ReleaseReference(page[e]);
      page[e] = node;
      AddReference(node);
    }
  }
}
