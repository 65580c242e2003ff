/*
 * Keeps a B-tree of 16-byte keys in fixed-size blocks of the store file, working on nodes held in
 * a cache. Searches and insertions use the nodes where they sit in the cache; removal takes copies
 * with ReadNode and puts them back with WriteNode. Either way a change reaches the file only
 * through WriteBack, run by Flush or when Remember makes room. Insertion splits full nodes and
 * removal refills thin ones on the way back up from the leaf. Create or Attach comes first. The
 * hint points into the cache, so it is forgotten before entries are erased.
 */
#include "core/diskbtree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/filemanager.h"

namespace {

// Copies the word in the machine's own byte order and moves `at` past it, so the sequence of calls
// is the layout of the block; GetWord must be called in the same sequence.
void PutWord(uint8_t*& at, int32_t value) {
  std::memcpy(at, &value, 4);
  at += 4;
}
int32_t GetWord(const uint8_t*& at) {
  int32_t value = 0;
  std::memcpy(&value, at, 4);
  at += 4;
  return value;
}

}  // namespace

GDiskBTree::GDiskBTree(GFileManager& files) : files_(files) {}

// Returns false so that a caller can mark the tree and leave in one statement. The mark lasts:
// Insert, Remove, Flush and CachedEntry look at it and refuse further work.
bool GDiskBTree::Fail() {
  failed_ = true;
  return false;
}

// Only the first 16 bytes count: longer texts that agree in them give the same key. A text of
// exactly 16 bytes leaves no NUL at the end, so a key is not a C string.
GDiskBTree::Key GDiskBTree::MakeKey(const std::string& text) {
  Key key{};
  std::memcpy(key.data(), text.data(), std::min<size_t>(text.size(), kKeyLength));
  Normalise(key);
  return key;
}

void GDiskBTree::Normalise(Key& key) {
  if constexpr (std::endian::native == std::endian::little) {
    // The first NUL found a word at a time: the lowest byte flagged by
    // (v - 0x01..) & ~v & 0x80.. is the first zero byte.
    uint64_t words[2];
    static_assert(sizeof words == kKeyLength);
    std::memcpy(words, key.data(), kKeyLength);
    for (size_t i = 0; i < 2; ++i) {
      // A borrow can flag bytes above the first zero byte by mistake, so only the lowest flag is
      // used.
      const uint64_t zeros = (words[i] - 0x0101010101010101u) & ~words[i] & 0x8080808080808080u;
      if (zeros == 0) continue;
      // For "ab", NUL, "x" the lowest flag is bit 23, so 23 / 8 = 2 bytes are kept and the mask is
      // all ones shifted right by 48, or 0xFFFF. Keeping 0 bytes is a case of its own because a
      // shift by 64 is undefined.
      const int kept = std::countr_zero(zeros) / 8;
      words[i] &= kept == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * kept);
      // A NUL in the first half ends the text there, so the whole second half goes too.
      if (i == 0) words[1] = 0;
      std::memcpy(key.data(), words, kKeyLength);
      return;
    }
    return;
  }
  const void* end = std::memchr(key.data(), 0, kKeyLength);
  // Without a NUL all 16 bytes are in use and there is nothing to clear.
  if (end != nullptr) {
    const auto used = static_cast<size_t>(static_cast<const char*>(end) - key.data());
    std::memset(key.data() + used, 0, kKeyLength - used);
  }
}

int GDiskBTree::Compare(const Key& a, const Key& b) {
  // With nothing but NULs after the first NUL, the bytes compare as the
  // texts do: two big-endian words each.
  for (size_t half = 0; half < kKeyLength; half += 8) {
    uint64_t left = 0;
    uint64_t right = 0;
    std::memcpy(&left, a.data() + half, 8);
    std::memcpy(&right, b.data() + half, 8);
    if (left == right) continue;
    // The first character must weigh most; on a little-endian machine it is loaded as the lowest
    // byte, so the bytes are turned round. The order is that of texts, not numbers: "10" comes
    // before "2".
    if constexpr (std::endian::native == std::endian::little) {
      left = __builtin_bswap64(left);
      right = __builtin_bswap64(right);
    }
    return left < right ? -1 : 1;
  }
  return 0;
}

GDiskBTree::Key GDiskBTree::HexKey(uint32_t number) {
  Key key{};
  // One digit per four bits in use, the most significant first.
  const int digits = number == 0 ? 1 : (std::bit_width(number) + 3) / 4;
  // For 0x1a3 the width is 9 bits, so (9 + 3) / 4 = 3 digits, filled in from the last: '3', 'a',
  // '1'. Zero has width 0 and is given its one digit above. At most 8 places are used, and the
  // rest stay NUL.
  for (int i = digits - 1; i >= 0; --i, number >>= 4) key[static_cast<size_t>(i)] = "0123456789abcdef"[number & 0xF];
  return key;
}

bool GDiskBTree::ParseHexKey(const Key& key, uint32_t* number) {
  // As HexKey spells it: 1 to 8 lowercase digits, no leading zero, then NULs.
  if constexpr (std::endian::native == std::endian::little) {
    // A walk of the tree reads every key: the NULs are checked a word at a
    // time. Eight digits at most leave the second half empty, and the bytes
    // up to the last one in use must hold no NUL.
    uint64_t words[2];
    std::memcpy(words, key.data(), kKeyLength);
    if (words[1] != 0 || words[0] == 0) return false;
    // Counts the bytes up to the last one that is not NUL. For "1a3" that byte is 0x33 with 42
    // zero bits above it, so (22 + 7) / 8 = 3.
    const int used = (64 - std::countl_zero(words[0]) + 7) / 8;
    // The unused bytes are set to ones so that the test below finds only a NUL lying between
    // characters. With 8 in use there is nothing to set, and a shift by 64 would be undefined.
    const uint64_t filled = used == 8 ? words[0] : words[0] | ~uint64_t{0} << (8 * used);
    if (((filled - 0x0101010101010101u) & ~filled & 0x8080808080808080u) != 0) return false;
    // Only the number zero itself may begin with '0'; "01" would otherwise read as the same number
    // as "1".
    if (used > 1 && key[0] == '0') return false;
    uint32_t value = 0;
    for (int i = 0; i < used; ++i) {
      const auto c = static_cast<uint32_t>(static_cast<uint8_t>(key[static_cast<size_t>(i)]));
      // The subtraction is unsigned, so a character below '0' wraps to a huge value and fails both
      // range tests, as do capitals.
      uint32_t digit = c - '0';
      if (digit > 9) {
        digit = c - 'a';
        if (digit > 5) return false;
        digit += 10;
      }
      value = value << 4 | digit;
    }
    *number = value;
    return true;
  }
  uint32_t value = 0;
  size_t digits = 0;
  for (; digits < kKeyLength && key[digits] != 0; ++digits) {
    const char c = key[digits];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    // Reached with one more digit in hand: refuses a ninth digit, which would overflow 32 bits,
    // and any digit after a leading '0'.
    if (digits == 8 || (digits == 1 && value == 0)) return false;
    value = value << 4 | digit;
  }
  if (digits == 0) return false;
  for (size_t i = digits; i < kKeyLength; ++i)
    if (key[i] != 0) return false;
  *number = value;
  return true;
}

bool GDiskBTree::SameKey(const Key& a, const Key& b) { return Compare(a, b) == 0; }

// The index of the first key not less than `key`, or the count when all are less. It is also the
// index of the child to descend into: among b, d, f, the key d gives 1, e gives 2 and g gives 3.
uint32_t GDiskBTree::LowerBound(const Node& node, const Key& key) {
  uint32_t low = 0;
  uint32_t high = node.count;
  while (low < high) {
    uint32_t middle = (low + high) / 2;
    if (Compare(node.keys[middle], key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// ---- information block ------------------------------------------------------

bool GDiskBTree::Create() {
  ForgetHint();
  info_ = files_.Allocate(kInfoSize);
  if (info_ == GFileManager::kNone) return Fail();
  root_ = -1;
  entries_ = 0;
  infoDirty_ = true;
  return Flush();
}

bool GDiskBTree::Flush() {
  if (failed_) return false;
  // The nodes go before the information block, so that a failed node write leaves the block on
  // disk as it was, not naming a root that was never written.
  std::vector<CacheEntry*> changed;
  for (auto& [offset, entry] : cache_)
    if (entry.dirty) changed.push_back(&entry);
  if (!WriteBack(changed)) return false;
  if (!infoDirty_) return true;
  uint8_t bytes[kInfoSize];
  uint8_t* at = bytes;
  PutWord(at, root_);
  PutWord(at, -1);
  PutWord(at, static_cast<int32_t>(kVersion));
  PutWord(at, static_cast<int32_t>(entries_));
  PutWord(at, static_cast<int32_t>(kKeyLength));
  PutWord(at, static_cast<int32_t>(kOrder));
  PutWord(at, static_cast<int32_t>(kMinFill));
  PutWord(at, -1);
  PutWord(at, 0);
  PutWord(at, 0);
  if (!files_.Write(info_, bytes, kInfoSize)) return Fail();
  infoDirty_ = false;
  return true;
}

bool GDiskBTree::Attach(int32_t offset) {
  info_ = offset;
  uint8_t bytes[kInfoSize];
  if (!files_.Read(offset, bytes, kInfoSize)) return Fail();
  const uint8_t* at = bytes;
  root_ = GetWord(at);
  // The second word is read only to step over it; the last three words of the block are not looked
  // at.
  GetWord(at);
  int32_t version = GetWord(at);
  int32_t entries = GetWord(at);
  int32_t keyLength = GetWord(at);
  int32_t order = GetWord(at);
  int32_t minFill = GetWord(at);
  // The node layout is fixed at compile time, so a tree built with other sizes cannot be read and
  // is refused.
  if (version != static_cast<int32_t>(kVersion) || keyLength != static_cast<int32_t>(kKeyLength) ||
      order != static_cast<int32_t>(kOrder) || minFill != static_cast<int32_t>(kMinFill) || entries < 0)
    return Fail();
  entries_ = static_cast<uint32_t>(entries);
  // The hint points into the cache and goes first. Clearing drops cached nodes without writing
  // them, so changes that should last must be flushed before.
  ForgetHint();
  cache_.clear();
  return true;
}

// ---- nodes ------------------------------------------------------------------

bool GDiskBTree::ReadNode(int32_t offset, Node& node) {
  // Hands out a copy, so the caller can hold several nodes at once and go on changing the cache
  // without losing them.
  const Node* cached = CachedNode(offset);
  if (cached == nullptr) return false;
  node = *cached;
  return true;
}

// A negative offset fails the tree, so callers test for the -1 of an empty tree or a leaf before
// they come here.
GDiskBTree::CacheEntry* GDiskBTree::CachedEntry(int32_t offset) {
  if (failed_ || offset < 0) {
    Fail();
    return nullptr;
  }
  if (auto cached = cache_.find(offset); cached != cache_.end()) {
    cached->second.used = ++clock_;
    return &cached->second;
  }
  uint8_t bytes[kNodeSize];
  Node node;
  if (!files_.Read(offset, bytes, kNodeSize) || !DecodeNode(bytes, offset, node)) {
    Fail();
    return nullptr;
  }
  // Making room may write out older nodes, and that can fail the tree even though this node was
  // read well.
  Remember(node, false);
  if (failed_) return nullptr;
  return &cache_.find(offset)->second;
}

bool GDiskBTree::DecodeNode(const uint8_t* bytes, int32_t offset, Node& node) {
  const uint8_t* at = bytes;
  node.offset = offset;
  int32_t count = GetWord(at);
  // Checked before anything else because the count sets the length of the key copy and the bounds
  // of the loops below.
  if (count < 0 || count > static_cast<int32_t>(kMaxKeys)) return false;
  node.count = static_cast<uint32_t>(count);
  // The words as they lie (GetWord's order), each array in one copy.
  std::memcpy(node.children.data(), at, 4 * (kMaxKeys + 1));
  at += 4 * (kMaxKeys + 1);
  // The spare place is not part of the block on disk, so it is set here.
  node.children[kMaxKeys + 1] = -1;
  std::memcpy(node.values.data(), at, 4 * kMaxKeys);
  at += 4 * kMaxKeys;
  node.values[kMaxKeys] = 0;
  // Keys past the count are never compared nor written (their places are
  // written empty): a node made for the cache keeps them empty, as made.
  static_assert(sizeof(Key) == kKeyLength);
  if (node.count != 0) std::memcpy(node.keys.data(), at, kKeyLength * node.count);
  // Compare relies on there being only NULs after the first one, which bytes from the file need
  // not satisfy.
  for (uint32_t i = 0; i < node.count; ++i) Normalise(node.keys[i]);
  // A leaf has no children at all (every one -1: their AND is -1); an inner
  // node one per gap (none negative: their OR is not).
  const bool leaf = node.children[0] == -1;
  int32_t all = -1;
  int32_t any = 0;
  for (uint32_t i = 0; i <= node.count; ++i) {
    all &= node.children[i];
    any |= node.children[i];
  }
  bool sound = leaf ? all == -1 : any >= 0;
  // Equal neighbours are refused as well: LowerBound needs strictly ascending keys, and each key
  // is bound once.
  for (uint32_t i = 1; i < node.count; ++i)
    if (Compare(node.keys[i - 1], node.keys[i]) >= 0) sound = false;
  std::fill(node.children.begin() + node.count + 1, node.children.end(), -1);
  return sound;
}

const GDiskBTree::Node* GDiskBTree::PeekNode(int32_t offset, Node& scratch) {
  if (offset < 0) return nullptr;
  // The cached node is preferred because it may hold changes the file has not seen. Its time of
  // use stays as it is, so a walk does not push out the nodes in real use.
  if (auto cached = cache_.find(offset); cached != cache_.end()) return &cached->second.node;
  uint8_t bytes[kNodeSize];
  if (!files_.Read(offset, bytes, kNodeSize) || !DecodeNode(bytes, offset, scratch)) return nullptr;
  return &scratch;
}

bool GDiskBTree::WalkEntries(void (*visit)(void*, const Key&, int32_t), void* context) {
  if (failed_) return false;
  if (root_ == -1) return true;
  // A sound tree has no more nodes than entries, nor than blocks its size
  // could hold.
  const auto end = static_cast<uint64_t>(std::max(files_.End(), 0));
  // With 100 entries in a file of 48800 bytes both limits come to 101 nodes.
  uint64_t budget = std::min<uint64_t>(uint64_t{entries_} + 1, end / kNodeSize + 1);
  // The children still to walk of each node on the way down.
  struct Level {
    std::array<int32_t, kMaxKeys + 1> children;
    uint32_t count = 0;
    uint32_t next = 0;
  };
  std::array<Level, kMaxDepth> levels;
  uint32_t depth = 0;
  int32_t offset = root_;
  Node scratch;
  for (;;) {
    if (offset != -1) {
      const Node* node = budget-- > 0 && depth < kMaxDepth ? PeekNode(offset, scratch) : nullptr;
      if (node == nullptr) return false;
      // A node's entries are handed over before those of its children, so they do not arrive in
      // key order over the whole tree. `visit` must not change the tree, as `node` may point into
      // the cache.
      for (uint32_t i = 0; i < node->count; ++i) visit(context, node->keys[i], node->values[i]);
      Level& level = levels[depth++];
      level.count = node->IsLeaf() ? 0 : node->count + 1;
      level.next = 0;
      // The offsets are copied because the next PeekNode may overwrite `scratch`, while the
      // siblings are still needed later.
      std::copy_n(node->children.begin(), level.count, level.children.begin());
    }
    // The next child of the deepest node that has one left.
    while (depth > 0 && levels[depth - 1].next == levels[depth - 1].count) --depth;
    if (depth == 0) return true;
    Level& level = levels[depth - 1];
    offset = level.children[level.next++];
  }
}

const GDiskBTree::Node* GDiskBTree::CachedNode(int32_t offset) {
  CacheEntry* entry = CachedEntry(offset);
  return entry != nullptr ? &entry->node : nullptr;
}

void GDiskBTree::Remember(const Node& node, bool dirty) {
  if (cache_.size() >= kCacheNodes && cache_.count(node.offset) == 0) {
    // Half at a time, so that making room costs nothing per node.
    std::vector<uint64_t> uses;
    uses.reserve(cache_.size());
    for (const auto& [offset, entry] : cache_) uses.push_back(entry.used);
    auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
    std::nth_element(uses.begin(), middle, uses.end());
    // Each use takes a new clock value, so no two are equal: of 8192 entries the 4096 below the
    // middle value leave, and the one used last stays.
    const uint64_t keepFrom = *middle;
    std::vector<CacheEntry*> leaving;
    for (auto& [offset, entry] : cache_)
      if (entry.used < keepFrom) leaving.push_back(&entry);
    // The hinted leaf may be among those erased.
    ForgetHint();
    // A node that cannot be written stays: the tree has failed anyway.
    if (WriteBack(leaving)) std::erase_if(cache_, [keepFrom](const auto& item) { return item.second.used < keepFrom; });
  }
  CacheEntry& entry = cache_[node.offset];
  entry.node = node;
  entry.used = ++clock_;
  // A change waiting to be written is never unmarked here, even if the node is stored again as
  // unchanged.
  entry.dirty = entry.dirty || dirty;
}

bool GDiskBTree::WriteBack(std::vector<CacheEntry*>& entries) {
  // Unchanged nodes match the file already. The caller's vector is trimmed and reordered, so it is
  // of no use to the caller afterwards.
  std::erase_if(entries, [](const CacheEntry* entry) { return !entry->dirty; });
  std::sort(entries.begin(), entries.end(),
            [](const CacheEntry* a, const CacheEntry* b) { return a->node.offset < b->node.offset; });
  for (CacheEntry* entry : entries) {
    const Node& node = entry->node;
    // Zeroed first, so that the key places beyond the count are written as NULs.
    uint8_t bytes[kNodeSize] = {};
    uint8_t* at = bytes;
    PutWord(at, static_cast<int32_t>(node.count));
    for (uint32_t i = 0; i <= kMaxKeys; ++i) PutWord(at, node.children[i]);
    for (uint32_t i = 0; i < kMaxKeys; ++i) PutWord(at, node.values[i]);
    for (uint32_t i = 0; i < node.count; ++i)
      std::memcpy(bytes + 4 + 4 * (kMaxKeys + 1) + 4 * kMaxKeys + kKeyLength * i, node.keys[i].data(), kKeyLength);
    if (!files_.Write(node.offset, bytes, kNodeSize)) return Fail();
    // Unmarked only after its own write succeeded; after a failure this node and those behind it
    // are still marked as changed.
    entry->dirty = false;
  }
  return true;
}

// Puts the node into the cache as changed and writes nothing to its own block yet. It works on a
// copy, so the caller's node keeps what lies beyond its count.
bool GDiskBTree::WriteNode(const Node& given) {
  if (failed_) return false;
  // Places beyond the count hold nothing, on disk and in the cache.
  Node node = given;
  for (uint32_t i = node.count + 1; i < node.children.size(); ++i) node.children[i] = -1;
  for (uint32_t i = node.count; i < node.keys.size(); ++i) {
    node.keys[i] = Key{};
    node.values[i] = 0;
  }
  Remember(node, true);
  return !failed_;
}

GDiskBTree::Node* GDiskBTree::EditableNode(int32_t offset) {
  CacheEntry* entry = CachedEntry(offset);
  if (entry == nullptr) return nullptr;
  entry->dirty = true;
  return &entry->node;
}

// Moves entries up from the end so that none is overwritten. The child at `pos` stays as the left
// neighbour of the new key: adding b at 1 to a, c moves c to 2, its right child to 3, and puts
// `right` at 2.
void GDiskBTree::InsertAt(Node& node, uint32_t pos, const Key& key, int32_t value, int32_t right) {
  for (uint32_t i = node.count; i > pos; --i) {
    node.keys[i] = node.keys[i - 1];
    node.values[i] = node.values[i - 1];
    node.children[i + 1] = node.children[i];
  }
  node.keys[pos] = key;
  node.values[pos] = value;
  node.children[pos + 1] = right;
  ++node.count;
}

// Only reserves the block and empties `node`; the cache learns of it when the caller passes the
// filled node to WriteNode or Remember.
bool GDiskBTree::NewNode(Node& node) {
  node = Node{};
  node.children.fill(-1);
  node.offset = files_.Allocate(kNodeSize);
  if (node.offset == GFileManager::kNone) return Fail();
  return true;
}

bool GDiskBTree::FreeNode(int32_t offset) {
  ForgetHint();
  // Erased without being written: a changed entry left here would later be written over a block
  // that has been given back.
  cache_.erase(offset);
  if (!files_.Free(offset)) return Fail();
  return true;
}

// ---- lookup -----------------------------------------------------------------

void GDiskBTree::Narrow(const Node& node, uint32_t pos, Bounds& bounds) {
  // A side without a separator in this node keeps the bound from higher up. With keys d, h: place
  // 0 sets only high = d, place 1 gives d to h, and place 2 sets only low = h.
  if (pos > 0) {
    bounds.low = node.keys[pos - 1];
    bounds.hasLow = true;
  }
  if (pos < node.count) {
    bounds.high = node.keys[pos];
    bounds.hasHigh = true;
  }
}

void GDiskBTree::SetHint(CacheEntry* leaf, const Bounds& bounds) {
  hint_.leaf = leaf;
  hint_.bounds = bounds;
  hint_.after = 0;
}

GDiskBTree::CacheEntry* GDiskBTree::HintFor(const Key& key) const {
  if (hint_.leaf == nullptr || failed_) return nullptr;
  const Bounds& bounds = hint_.bounds;
  // A key equal to a bound lives in an inner node above, not in this leaf, so equality sends the
  // caller to the walk from the root. A leaf that is the root has no bounds and takes every key.
  if (bounds.hasLow && Compare(bounds.low, key) >= 0) return nullptr;
  if (bounds.hasHigh && Compare(key, bounds.high) >= 0) return nullptr;
  return hint_.leaf;
}

bool GDiskBTree::Find(const Key& key, int32_t* value) {
  bool found = false;
  Search(key, value, &found);
  return found;
}

const GDiskBTree::Node* GDiskBTree::Search(const Key& key, int32_t* value, bool* found) {
  *found = false;
  // The answer from the hinted leaf is final even when the key is missing there, since no other
  // node could hold it.
  if (CacheEntry* leaf = HintFor(key)) {
    leaf->used = ++clock_;
    const Node& node = leaf->node;
    const uint32_t pos = LowerBound(node, key);
    if (pos < node.count && SameKey(node.keys[pos], key)) {
      *value = node.values[pos];
      *found = true;
    }
    return &node;
  }
  Bounds bounds;
  int32_t offset = root_;
  for (uint32_t depth = 0; offset != -1; ++depth) {
    CacheEntry* entry = depth < kMaxDepth ? CachedEntry(offset) : nullptr;
    if (entry == nullptr) {
      Fail();
      return nullptr;
    }
    const Node& node = entry->node;
    // The bounds have been narrowed at every node above by now. A search that ends in an inner
    // node leaves the earlier hint alone.
    if (node.IsLeaf()) SetHint(entry, bounds);
    uint32_t pos = LowerBound(node, key);
    if (pos < node.count && SameKey(node.keys[pos], key)) {
      *value = node.values[pos];
      *found = true;
      return &node;
    }
    if (node.IsLeaf()) return &node;
    Narrow(node, pos, bounds);
    offset = node.children[pos];
  }
  return nullptr;
}

// ---- insertion --------------------------------------------------------------

uint32_t GDiskBTree::HintedPlace(const Node& node, const Key& key) const {
  // Keys in turn are added one after another (hexadecimal numbers of the
  // same length): two comparisons instead of a search of the leaf.
  const uint32_t after = hint_.after;
  // With 1a, 1b, 1f in the leaf and 1b added last, `after` is 2: 1c lies between 1b and 1f and
  // goes to 2. A key already present fails the strict comparisons and is found by the search.
  if (after != 0 && after <= node.count && Compare(node.keys[after - 1], key) < 0 &&
      (after == node.count || Compare(key, node.keys[after]) < 0))
    return after;
  return LowerBound(node, key);
}

bool GDiskBTree::InsertByHint(const Key& key, int32_t value) {
  CacheEntry* entry = HintFor(key);
  if (entry == nullptr) return false;
  Node& node = entry->node;
  const uint32_t pos = HintedPlace(node, key);
  if (pos < node.count && SameKey(node.keys[pos], key)) {
    // A rebinding changes neither the number of entries nor the root, so the information block
    // need not be written.
    node.values[pos] = value;
  } else if (node.count < kMaxKeys) {
    InsertAt(node, pos, key, value, -1);
    hint_.after = pos + 1;
    ++entries_;
    infoDirty_ = true;
  } else {
    return false;  // a split: the walk from the root makes it
  }
  entry->dirty = true;
  entry->used = ++clock_;
  return true;
}

bool GDiskBTree::Insert(const Key& key, int32_t value) {
  if (failed_) return false;
  if (InsertByHint(key, value)) return true;
  ForgetHint();
  if (root_ == -1) {
    // The first key makes a root that is a leaf; NewNode has set its children to -1.
    Node root;
    if (!NewNode(root)) return false;
    root.count = 1;
    root.keys[0] = key;
    root.values[0] = value;
    if (!WriteNode(root)) return false;
    root_ = root.offset;
    entries_ = 1;
    infoDirty_ = true;
    return true;
  }
  Split split;
  bool added = false;
  if (!InsertInto(root_, key, value, 0, Bounds{}, split, added)) return false;
  // The old root was split, so a new one is put above both halves with the middle entry as its
  // only key. The tree grows deeper only here, which keeps all leaves at the same depth.
  if (split.happened) {
    Node root;
    if (!NewNode(root)) return false;
    root.count = 1;
    root.keys[0] = split.key;
    root.values[0] = split.value;
    root.children[0] = root_;
    root.children[1] = split.right;
    if (!WriteNode(root)) return false;
    root_ = root.offset;
    infoDirty_ = true;
  }
  // Not set when an existing key was only given a new value.
  if (added) {
    ++entries_;
    infoDirty_ = true;
  }
  return true;
}

bool GDiskBTree::InsertInto(int32_t offset, const Key& key, int32_t value, uint32_t depth, const Bounds& bounds,
                            Split& split, bool& added) {
  CacheEntry* entry = depth < kMaxDepth ? CachedEntry(offset) : nullptr;
  if (entry == nullptr) return Fail();
  const Node* cached = &entry->node;
  uint32_t pos = LowerBound(*cached, key);
  if (pos < cached->count && SameKey(cached->keys[pos], key)) {
    EditableNode(offset)->values[pos] = value;
    return !failed_;
  }
  // What goes into this node: in a leaf the new entry itself, without a child; in an inner node
  // the middle entry of the split child, with the new right half beside it.
  Key upKey = key;
  int32_t upValue = value;
  int32_t upRight = -1;
  if (!cached->IsLeaf()) {
    Split below;
    Bounds inner = bounds;
    Narrow(*cached, pos, inner);
    if (!InsertInto(cached->children[pos], key, value, depth + 1, inner, below, added)) return false;
    // Without a split below, this node has nothing to take in and stays unchanged.
    if (!below.happened) return true;
    upKey = below.key;
    upValue = below.value;
    upRight = below.right;
    // The walk below may have let this node leave the cache.
    entry = CachedEntry(offset);
    // `pos` still holds, because the walk below does not alter the keys of this node.
    if (entry == nullptr) return false;
  } else {
    added = true;
  }
  // The entry goes in where the node sits in the cache.
  entry->dirty = true;
  Node& edited = entry->node;
  if (edited.count < kMaxKeys) {
    InsertAt(edited, pos, upKey, upValue, upRight);
    if (edited.IsLeaf()) {
      SetHint(entry, bounds);
      hint_.after = pos + 1;
    }
    return true;
  }
  return SplitInsert(*entry, pos, upKey, upValue, upRight, bounds, split);
}

bool GDiskBTree::SplitInsert(CacheEntry& entry, uint32_t pos, const Key& key, int32_t value, int32_t right,
                             const Bounds& bounds, Split& split) {
  Node sibling;
  // Allocated before the full node is touched, so that a failure here does not leave it with one
  // key too many.
  if (!NewNode(sibling)) return false;
  // The node holds one entry more for the moment: 2d + 1 keys, of which d
  // stay, the middle one goes up and d go to the new node on the right.
  Node& node = entry.node;
  InsertAt(node, pos, key, value, right);
  // With an order of 10 there are 21 keys: 0 to 9 stay, 10 goes up and 11 to 20 move. Of the 22
  // children, the last 11 move, the one at 21 after the loop.
  sibling.count = kOrder;
  for (uint32_t i = 0; i < kOrder; ++i) {
    sibling.keys[i] = node.keys[kOrder + 1 + i];
    sibling.values[i] = node.values[kOrder + 1 + i];
    sibling.children[i] = node.children[kOrder + 1 + i];
  }
  sibling.children[kOrder] = node.children[2 * kOrder + 1];
  split.happened = true;
  split.key = node.keys[kOrder];
  split.value = node.values[kOrder];
  split.right = sibling.offset;
  // Places beyond the count hold nothing, as WriteNode leaves them.
  node.count = kOrder;
  for (uint32_t i = kOrder + 1; i < node.children.size(); ++i) node.children[i] = -1;
  for (uint32_t i = kOrder; i < node.keys.size(); ++i) {
    node.keys[i] = Key{};
    node.values[i] = 0;
  }
  const bool leaf = node.IsLeaf();
  const int32_t left = node.offset;
  // Making room for the sibling drops the entries used longest ago; the fresh clock value keeps
  // this node among those that stay.
  entry.used = ++clock_;
  Remember(sibling, true);
  if (failed_) return false;
  // The next key nearby (the next record's) goes into the half this one
  // went to without a walk from the root: a key bound at the middle went up,
  // and numbers in turn go on to its right.
  if (leaf) {
    // At `pos` 10 the new key is itself the separator, and the hint goes to the right half.
    const bool toLeft = pos < kOrder;
    auto half = cache_.find(toLeft ? left : sibling.offset);
    Bounds around = bounds;
    if (toLeft) {
      around.high = split.key;
      around.hasHigh = true;
    } else {
      around.low = split.key;
      around.hasLow = true;
    }
    if (half != cache_.end()) {
      // SetHint clears the place, so it is set afterwards. A key added at 15 sits at 15 - 11 = 4
      // in the right half, and the place after it is 15 - 10 = 5.
      SetHint(&half->second, around);
      // The key stayed in a half unless it was the middle one.
      if (pos != kOrder) hint_.after = toLeft ? pos + 1 : pos - kOrder;
    }
  }
  return true;
}

// ---- removal ----------------------------------------------------------------

bool GDiskBTree::Remove(const Key& key, int32_t* value) {
  ForgetHint();
  if (failed_ || root_ == -1) return false;
  bool found = false;
  int32_t removed = 0;
  // A key that is not bound also gives false, but without failing the tree.
  if (!RemoveFrom(root_, key, 0, found, removed) || !found) return false;
  if (value != nullptr) *value = removed;
  --entries_;
  infoDirty_ = true;
  Node root;
  if (!ReadNode(root_, root)) return false;
  if (root.count == 0) {
    int32_t old = root_;
    // A root without keys is either an empty leaf, which leaves an empty tree, or an inner node
    // whose two children were merged; the child left over becomes the root and the tree loses a
    // level.
    root_ = root.IsLeaf() ? -1 : root.children[0];
    if (!FreeNode(old)) return false;
  }
  return true;
}

// Follows the last child down to a leaf, whose last key is the greatest below `offset`. An empty
// node on the way has no such key and fails the tree.
bool GDiskBTree::LastEntry(int32_t offset, uint32_t depth, Key& key, int32_t& value) {
  for (;; ++depth) {
    Node node;
    if (depth >= kMaxDepth || !ReadNode(offset, node) || node.count == 0) return Fail();
    if (node.IsLeaf()) {
      key = node.keys[node.count - 1];
      value = node.values[node.count - 1];
      return true;
    }
    offset = node.children[node.count];
  }
}

bool GDiskBTree::RemoveFrom(int32_t offset, const Key& key, uint32_t depth, bool& found, int32_t& value) {
  Node node;
  if (depth >= kMaxDepth || !ReadNode(offset, node)) return Fail();
  uint32_t pos = LowerBound(node, key);
  bool here = pos < node.count && SameKey(node.keys[pos], key);
  if (here) value = node.values[pos];
  if (node.IsLeaf()) {
    if (!here) return true;
    found = true;
    for (uint32_t i = pos; i + 1 < node.count; ++i) {
      node.keys[i] = node.keys[i + 1];
      node.values[i] = node.values[i + 1];
    }
    // The leaf may now be too thin; the caller one level up sees to that with FixChild, and the
    // root is allowed to be.
    --node.count;
    return WriteNode(node);
  }
  if (here) {
    // The predecessor takes the key's place and is removed below.
    found = true;
    Key last{};
    int32_t lastValue = 0;
    if (!LastEntry(node.children[pos], depth + 1, last, lastValue)) return false;
    node.keys[pos] = last;
    node.values[pos] = lastValue;
    // Stored now because FixChild writes the parent only when it moves entries, and the replaced
    // key would otherwise be lost.
    if (!WriteNode(node)) return false;
    bool removed = false;
    int32_t moved = 0;
    // Uses results of its own, so that `value` keeps what the key asked for was bound to.
    if (!RemoveFrom(node.children[pos], last, depth + 1, removed, moved)) return false;
    if (!removed) return Fail();
  } else {
    if (!RemoveFrom(node.children[pos], key, depth + 1, found, value)) return false;
    // Nothing below was changed, so no child needs filling up.
    if (!found) return true;
  }
  // Below, only the child changed: `node` is still this node as it stands.
  return FixChild(node, pos);
}

bool GDiskBTree::FixChild(Node& parent, uint32_t index) {
  Node child;
  if (!ReadNode(parent.children[index], child)) return false;
  if (child.count >= kMinFill) return true;
  Node left;
  Node right;
  bool hasLeft = index > 0;
  bool hasRight = index < parent.count;
  if (hasLeft && !ReadNode(parent.children[index - 1], left)) return false;
  if (hasRight && !ReadNode(parent.children[index + 1], right)) return false;

  // A sibling gives up an entry only if it keeps the minimum: with 14 keys on the left and 9 in
  // the child, they end with 13 and 10.
  if (hasLeft && left.count > kMinFill) {
    // Borrow the separator from the left; the left's last key replaces it.
    for (uint32_t i = child.count; i > 0; --i) {
      child.keys[i] = child.keys[i - 1];
      child.values[i] = child.values[i - 1];
      child.children[i + 1] = child.children[i];
    }
    child.children[1] = child.children[0];
    child.keys[0] = parent.keys[index - 1];
    child.values[0] = parent.values[index - 1];
    // The subtree after the left's last key holds keys between that key and the old separator, so
    // it becomes the first child here. Between leaves this only moves a -1.
    child.children[0] = left.children[left.count];
    ++child.count;
    parent.keys[index - 1] = left.keys[left.count - 1];
    parent.values[index - 1] = left.values[left.count - 1];
    left.children[left.count] = -1;
    --left.count;
    return WriteNode(left) && WriteNode(child) && WriteNode(parent);
  }
  // The mirror case: the separator goes to the end of the child and the right's first key replaces
  // it.
  if (hasRight && right.count > kMinFill) {
    child.keys[child.count] = parent.keys[index];
    child.values[child.count] = parent.values[index];
    child.children[child.count + 1] = right.children[0];
    ++child.count;
    parent.keys[index] = right.keys[0];
    parent.values[index] = right.values[0];
    for (uint32_t i = 0; i + 1 < right.count; ++i) {
      right.keys[i] = right.keys[i + 1];
      right.values[i] = right.values[i + 1];
      right.children[i] = right.children[i + 1];
    }
    // There is one child more than there are keys, and the loop stops short of the last one.
    right.children[right.count - 1] = right.children[right.count];
    right.children[right.count] = -1;
    --right.count;
    return WriteNode(right) && WriteNode(child) && WriteNode(parent);
  }
  if (!hasLeft && !hasRight) return Fail();

  // Merge the child with a sibling around their separator.
  uint32_t separator = hasLeft ? index - 1 : index;
  Node& into = hasLeft ? left : child;
  Node& from = hasLeft ? child : right;
  if (into.count + 1 + from.count > kMaxKeys) return Fail();
  into.keys[into.count] = parent.keys[separator];
  into.values[into.count] = parent.values[separator];
  for (uint32_t i = 0; i < from.count; ++i) {
    into.keys[into.count + 1 + i] = from.keys[i];
    into.values[into.count + 1 + i] = from.values[i];
    into.children[into.count + 1 + i] = from.children[i];
  }
  into.children[into.count + 1 + from.count] = from.children[from.count];
  into.count += 1 + from.count;
  // Closes the gap in the parent: the separator leaves together with the child to its right, while
  // the merged node stays at the separator's own index.
  for (uint32_t i = separator; i + 1 < parent.count; ++i) {
    parent.keys[i] = parent.keys[i + 1];
    parent.values[i] = parent.values[i + 1];
    parent.children[i + 1] = parent.children[i + 2];
  }
  parent.children[parent.count] = -1;
  --parent.count;
  // Only the root can empty here; Remove then frees it.
  return WriteNode(into) && FreeNode(from.offset) && WriteNode(parent);
}
