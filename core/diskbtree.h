// The disk B-tree of the on-disk store: maps 16-byte text keys to block
// offsets, in blocks of the same file.
//
// Information block (40 bytes): root node offset (-1 when empty), -1, version
// 0x200, number of keys, key length 16, order 10, minimum fill 10, -1, 0 and a
// flag word 0. A node (488 bytes): key count, 21 child offsets (-1 in a leaf),
// 20 values and 20 keys of 16 bytes, NUL-padded and ascending by strncmp.
// Every node but the root holds 10 to 20 keys.
//
// Nodes live in a write-back cache that holds the nodes of a tree of some
// hundred thousand keys (a few megabytes at most): a store takes records in
// any order, and with a cache smaller than the tree every search would read
// its leaf, and every change write it, from a different place of the file.
// A changed node reaches the file when it leaves the cache or at Flush (the
// store flushes before it closes).
//
// The leaf that the last search or insertion reached is kept at hand with
// the separators around it: a key strictly between them can only be in that
// leaf, so the next key nearby (a store numbers its records in turn) is
// found or added there without a walk from the root. Any change of shape (a
// split, a removal, a node leaving the cache) forgets it. Nodes read back from
// disk are checked (counts, order, children) and a descent deeper than any
// tree of this file could be stops, so a damaged file fails the tree instead
// of looping or reading out of bounds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

class GFileManager;

class GDiskBTree {
 public:
  static constexpr uint32_t kKeyLength = 16;
  static constexpr uint32_t kOrder = 10;
  static constexpr uint32_t kMaxKeys = 2 * kOrder;
  static constexpr uint32_t kMinFill = 10;
  static constexpr uint32_t kVersion = 0x200;
  static constexpr uint32_t kInfoSize = 40;
  static constexpr uint32_t kNodeSize = 4 + 4 * (kMaxKeys + 1) + 4 * kMaxKeys + kKeyLength * kMaxKeys;
  // When full, the cache drops its less recently used half.
  static constexpr size_t kCacheNodes = 8192;
  // No tree that fits in a store file is this deep.
  static constexpr uint32_t kMaxDepth = 16;
  static_assert(kNodeSize == 488);

  using Key = std::array<char, kKeyLength>;

  explicit GDiskBTree(GFileManager& files);
  GDiskBTree(const GDiskBTree&) = delete;
  GDiskBTree& operator=(const GDiskBTree&) = delete;

  // A new, empty tree: allocates and writes its information block.
  bool Create();
  // The tree whose information block is at `offset`.
  bool Attach(int32_t offset);

  // The value bound to `key`; false when it is unbound or the tree failed.
  bool Find(const Key& key, int32_t* value);
  // Find, also handing `visit(key, value)` every entry of the node where the
  // search ended (the key's node, or the leaf it would be in): a caller that
  // keeps them needs no search for the keys nearby.
  template <typename Visit>
  bool FindNear(const Key& key, int32_t* value, Visit&& visit) {
    bool found = false;
    if (const Node* node = Search(key, value, &found))
      for (uint32_t i = 0; i < node->count; ++i) visit(node->keys[i], node->values[i]);
    return found;
  }
  bool Find(const std::string& key, int32_t* value) { return Find(MakeKey(key), value); }
  // Hands `visit(key, value)` every entry, a node at a time, changing
  // nothing: nodes missing from the cache are read and let go. False when a
  // node cannot be read or does not add up, or the walk meets more nodes
  // than the file could hold (a damaged file's cycle); the tree is not
  // failed for it, and what was handed over came from sound nodes.
  template <typename Visit>
  bool ForEachEntry(Visit&& visit) {
    return WalkEntries(
        [](void* context, const Key& key, int32_t value) { (*static_cast<std::remove_reference_t<Visit>*>(context))(key, value); },
        const_cast<void*>(static_cast<const void*>(&visit)));
  }
  // Binds `key`, replacing an earlier binding.
  bool Insert(const Key& key, int32_t value);
  bool Insert(const std::string& key, int32_t value) { return Insert(MakeKey(key), value); }
  // Unbinds `key`, handing back the value it was bound to; false when it
  // was not bound.
  bool Remove(const Key& key, int32_t* value = nullptr);
  bool Remove(const std::string& key, int32_t* value = nullptr) { return Remove(MakeKey(key), value); }
  // Writes the changed nodes and the information block when it changed.
  bool Flush();

  uint32_t Entries() const { return entries_; }
  int32_t InfoOffset() const { return info_; }
  bool Good() const { return !failed_; }

  static Key MakeKey(const std::string& text);
  // The key of a number: lowercase hexadecimal without leading zeros.
  static Key HexKey(uint32_t number);
  // The number whose HexKey `key` is; false for any other key.
  static bool ParseHexKey(const Key& key, uint32_t* number);

 private:
  struct Node {
    int32_t offset = -1;
    uint32_t count = 0;
    // One place more than a node holds, for the moment before a split.
    std::array<int32_t, kMaxKeys + 2> children{};
    std::array<int32_t, kMaxKeys + 1> values{};
    std::array<Key, kMaxKeys + 1> keys{};
    bool IsLeaf() const { return children[0] == -1; }
  };
  struct Split {
    bool happened = false;
    Key key{};
    int32_t value = 0;
    int32_t right = -1;
  };
  struct CacheEntry {
    Node node;
    uint64_t used = 0;
    bool dirty = false;
  };
  // The keys around a leaf: its nearest separators above, when it has them.
  struct Bounds {
    Key low{};
    Key high{};
    bool hasLow = false;
    bool hasHigh = false;
  };
  struct Hint {
    CacheEntry* leaf = nullptr;
    Bounds bounds;
    // The place just after the key added there last (0: none): a store's
    // next key mostly goes there, among the longer keys of the leaf.
    uint32_t after = 0;
  };

  // The node where a search for `key` ends (null when the tree is empty or
  // failed); *found tells whether it holds the key, *value its value then.
  const Node* Search(const Key& key, int32_t* value, bool* found);
  bool ReadNode(int32_t offset, Node& node);
  // Decodes and checks a node's bytes (counts, order, children); keys past
  // the count are left as `node` had them.
  static bool DecodeNode(const uint8_t* bytes, int32_t offset, Node& node);
  // The node in the cache, else read into `scratch`; null when it cannot be read.
  const Node* PeekNode(int32_t offset, Node& scratch);
  bool WalkEntries(void (*visit)(void*, const Key&, int32_t), void* context);
  // The node in the cache (read into it when missing); valid until the cache
  // changes. Null when it cannot be read.
  const Node* CachedNode(int32_t offset);
  CacheEntry* CachedEntry(int32_t offset);
  // The same, marked changed: the caller edits it in the cache, keeping the
  // places beyond its count empty.
  Node* EditableNode(int32_t offset);
  // Puts an entry (and the child to its right) at `pos`; the node must have room.
  static void InsertAt(Node& node, uint32_t pos, const Key& key, int32_t value, int32_t right);
  bool WriteNode(const Node& node);
  bool NewNode(Node& node);
  bool FreeNode(int32_t offset);
  static uint32_t LowerBound(const Node& node, const Key& key);
  static bool SameKey(const Key& a, const Key& b);
  // Keys hold nothing but NULs after their first NUL (those read from the
  // file are made so), so that they compare as strncmp compares them.
  static void Normalise(Key& key);
  static int Compare(const Key& a, const Key& b);
  bool InsertInto(int32_t offset, const Key& key, int32_t value, uint32_t depth, const Bounds& bounds, Split& split,
                  bool& added);
  // Adds an entry to a full node, splitting it (see InsertInto).
  bool SplitInsert(CacheEntry& entry, uint32_t pos, const Key& key, int32_t value, int32_t right,
                   const Bounds& bounds, Split& split);
  // Narrows `bounds` to the child at `pos` of an inner node.
  static void Narrow(const Node& node, uint32_t pos, Bounds& bounds);
  void SetHint(CacheEntry* leaf, const Bounds& bounds);
  // The hinted leaf when `key` lies strictly between its separators.
  CacheEntry* HintFor(const Key& key) const;
  void ForgetHint() { hint_.leaf = nullptr; }
  // Adds or rebinds `key` in the hinted leaf when it has room.
  bool InsertByHint(const Key& key, int32_t value);
  // Where `key` goes in the hinted leaf: the place after the last key added
  // when the key lies between its neighbours there, else a search.
  uint32_t HintedPlace(const Node& node, const Key& key) const;
  bool RemoveFrom(int32_t offset, const Key& key, uint32_t depth, bool& found, int32_t& value);
  bool FixChild(Node& parent, uint32_t index);
  bool LastEntry(int32_t offset, uint32_t depth, Key& key, int32_t& value);
  bool Fail();

  GFileManager& files_;
  int32_t info_ = -1;
  int32_t root_ = -1;
  uint32_t entries_ = 0;
  bool infoDirty_ = false;
  bool failed_ = false;
  void Remember(const Node& node, bool dirty);
  // Writes the changed nodes among `entries` to the file, in file order.
  bool WriteBack(std::vector<CacheEntry*>& entries);
  std::unordered_map<int32_t, CacheEntry> cache_;
  uint64_t clock_ = 0;
  Hint hint_;
};
