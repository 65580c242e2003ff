#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwobjectwriter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/classlib/rwclasstable.h"
#include "platform/classlib/rwfile.h"

namespace {

constexpr char kFirstMark = 0x3A;
constexpr char kBackMark = 0x40;
constexpr char kOpenBrace = 0x7B;
constexpr char kCloseBrace = 0x7D;
constexpr uint16_t kFileBackReference = 0xFFFF;
static_assert(kFileBackReference == kFileStoreBackReference);
constexpr uint16_t kNamedClass = 0x888F;
constexpr uint16_t kNamedClassIndex = 0x888E;

bool IsNamedClassId(RWClassID id) { return id >= kFirstNamedClassId && id <= kLastNamedClassId; }

// Installs a table for a top-level call and restores the outer one afterwards.
template <typename Table>
class TableScope {
 public:
  TableScope(Table*& slot, Table& table) : slot_(slot), saved_(slot) { slot_ = &table; }
  ~TableScope() { slot_ = saved_; }
  TableScope(const TableScope&) = delete;
  TableScope& operator=(const TableScope&) = delete;

 private:
  Table*& slot_;
  Table* saved_;
};

// ---- writing --------------------------------------------------------------------

// Addresses met by one top-level write or size count, numbered from 1 in
// order of first meeting. Most graphs hold a handful of objects: those are
// searched in place, without a heap block, behind a one-word filter of the
// addresses held (most objects are met once, and their search then ends at
// the filter); a larger graph (a store's record list) gets an open-addressed
// hash index.
class AddressTable {
 public:
  AddressTable() = default;
  AddressTable(const AddressTable&) = delete;
  AddressTable& operator=(const AddressTable&) = delete;

  // The address's number, or 0 when it has none yet.
  int32_t Find(const void* address) const {
    if (count_ <= kInline) {
      if ((filter_ & FilterBit(address)) == 0) return 0;
      for (size_t i = 0; i < count_; ++i)
        if (inline_[i] == address) return static_cast<int32_t>(i + 1);
      return 0;
    }
    for (size_t at = Home(address);; at = (at + 1) & (index_.size() - 1)) {
      const Slot& slot = index_[at];
      if (slot.address == address) return slot.number;
      if (slot.address == nullptr) return 0;
    }
  }
  // The address's number; 0 when it had none, and it is numbered now. Only
  // the common case is inline (a small table whose filter does not hold the
  // address): every other one costs a call, so that the writers of
  // references keep no registers for it.
  [[gnu::always_inline]] int32_t FindOrAdd(const void* address) {
    if (count_ < kInline) {
      const uint64_t bit = FilterBit(address);
      if ((filter_ & bit) == 0) {
        inline_[count_++] = address;
        filter_ |= bit;
        return 0;
      }
    }
    return FindOrAddAny(address);
  }
  [[gnu::noinline]] int32_t FindOrAddAny(const void* address) {
    if (count_ < kInline) {
      // One filter bit for the search and the numbering.
      const uint64_t bit = FilterBit(address);
      if ((filter_ & bit) != 0)
        for (size_t i = 0; i < count_; ++i)
          if (inline_[i] == address) return static_cast<int32_t>(i + 1);
      inline_[count_++] = address;
      filter_ |= bit;
      return 0;
    }
    if ((count_ + 1) * 2 > index_.size()) {
      if (int32_t number = Find(address); number != 0) return number;
      Add(address);
      return 0;
    }
    // One probe sequence for the search and the numbering.
    for (size_t at = Home(address);; at = (at + 1) & (index_.size() - 1)) {
      Slot& slot = index_[at];
      if (slot.address == address) return slot.number;
      if (slot.address == nullptr) {
        slot = Slot{address, static_cast<int32_t>(++count_)};
        return 0;
      }
    }
  }
  // Numbers an address that has none (never null).
  int32_t Add(const void* address) {
    const auto number = static_cast<int32_t>(count_ + 1);
    if (count_ < kInline) {
      inline_[count_] = address;
      filter_ |= FilterBit(address);
    } else {
      // Kept at most half full, so every search meets an empty slot soon.
      if ((count_ + 1) * 2 > index_.size()) Grow();
      Place(address, number);
    }
    ++count_;
    return number;
  }

 private:
  struct Slot {
    const void* address = nullptr;
    int32_t number = 0;
  };
  static constexpr size_t kInline = 24;
  // Probes wrap with a mask, so every index size is a power of two.
  static constexpr size_t kFirstIndex = 256;
  static_assert((kFirstIndex & (kFirstIndex - 1)) == 0 && kFirstIndex >= kInline * 2);

  static uint64_t FilterBit(const void* address) {
    auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    return uint64_t{1} << ((bits * 0x9E3779B97F4A7C15ull) >> 58);
  }
  size_t Home(const void* address) const {
    auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (index_.size() - 1);
  }
  void Place(const void* address, int32_t number) {
    size_t at = Home(address);
    while (index_[at].address != nullptr) at = (at + 1) & (index_.size() - 1);
    index_[at] = Slot{address, number};
  }
  void Grow() {
    std::vector<Slot> old(index_.empty() ? kFirstIndex : index_.size() * 2);
    old.swap(index_);
    if (old.empty()) {
      for (size_t i = 0; i < kInline; ++i) Place(inline_[i], static_cast<int32_t>(i + 1));
      return;
    }
    for (const Slot& slot : old)
      if (slot.address != nullptr) Place(slot.address, slot.number);
  }

  const void* inline_[kInline];
  uint64_t filter_ = 0;
  size_t count_ = 0;
  std::vector<Slot> index_;
};

struct WriteTable {
  const RWvostream* stream = nullptr;
  // The stream's record form, asked once rather than at every reference.
  bool fileRecords = false;
  const RWCollectable* nil = RWCollectable::Nil();
  // Objects and inline collections, by address; the number is the ordinal.
  AddressTable ordinals;
  // Named classes written so far, in order (their index).
  std::vector<RWClassID> names;
};
// Every nested reference looks its write up here. Initial-exec keeps that a
// load off the thread pointer, also in a loaded library, instead of a call
// to the dynamic linker's lookup.
constinit thread_local WriteTable* tWriteTable __attribute__((tls_model("initial-exec"))) = nullptr;

[[gnu::noinline]] void WriteBackReference(RWvostream& s, bool fileRecords, int32_t ordinal) {
  if (!fileRecords) {
    s << kBackMark << ordinal;
    return;
  }
  const auto number = static_cast<uint32_t>(ordinal);
  uint8_t bytes[sizeof kFileBackReference + sizeof number];
  std::memcpy(bytes, &kFileBackReference, sizeof kFileBackReference);
  std::memcpy(bytes + sizeof kFileBackReference, &number, sizeof number);
  // The file store's kinds keep values as they lie in memory: both words go
  // into the sink's room together when they fit there.
  if (!s.PutInRoom(bytes, sizeof bytes)) s << kFileBackReference << number;
}

void WriteClassId(RWvostream& s, WriteTable& table, RWClassID id) {
  const char* name = IsNamedClassId(id) ? RWFactory::Instance().className(id) : nullptr;
  if (name == nullptr) {
    s << id;
    return;
  }
  for (size_t i = 0; i < table.names.size(); ++i) {
    if (table.names[i] == id) {
      s << kNamedClassIndex << static_cast<int32_t>(i);
      return;
    }
  }
  table.names.push_back(id);
  s << kNamedClass << std::string(name);
}

// A first occurrence in the virtual streams' form.
[[gnu::noinline]] void WriteVirtualFirst(RWvostream& s, WriteTable& table, const RWCollectable* object) {
  s << kFirstMark;
  WriteClassId(s, table, object->isA());
  s << kOpenBrace;
  object->saveGuts(s);
  s << kCloseBrace;
}

// Every reference of a write passes here, a dozen for each stored command:
// inlined into its callers, with all but a first occurrence in the file
// store's form out of line, so that the common path saves few registers and
// ends in the object's saveGuts.
[[gnu::always_inline]] inline void WriteReference(RWvostream& s, WriteTable& table, const RWCollectable* object) {
  if (object == nullptr || object == table.nil) [[unlikely]] {
    WriteBackReference(s, table.fileRecords, 0);
    return;
  }
  if (int32_t ordinal = table.ordinals.FindOrAdd(object); ordinal != 0) {
    WriteBackReference(s, table.fileRecords, ordinal);
    return;
  }
  if (!table.fileRecords) [[unlikely]] {
    WriteVirtualFirst(s, table, object);
    return;
  }
  s << object->isA();
  object->saveGuts(s);
}

// ---- reading --------------------------------------------------------------------

// Four words: an entry is written for every object read.
struct ReadEntry {
  union {
    RWCollectable* object;
    const void* collection;  // when kCollection: an inline collection's address
  };
  uint64_t unfolded;  // nodes below and including this one, shared ones counted each time
  // The entry whose restore read this one (0: none). The entries being
  // restored are the chain from the innermost one: a read needs no list of
  // them of its own.
  size_t outer;
  // The marks below in one word: a new object's entry writes them with one
  // store instead of one for each.
  uint32_t marks;

  static constexpr uint32_t kCounted = 1;     // ReaderHold answered true
  static constexpr uint32_t kComplete = 2;    // its restore has ended
  static constexpr uint32_t kCollection = 4;  // an inline collection, no object
  static constexpr uint32_t kHandedOver = 8;  // its restorer took the hold over
  bool counted() const { return (marks & kCounted) != 0; }
  bool complete() const { return (marks & kComplete) != 0; }
  bool isCollection() const { return (marks & kCollection) != 0; }
};
static_assert(sizeof(ReadEntry) == 32);

// A list of plain values for one top-level read. Most reads hold a few dozen
// entries: those stay in place, and a larger read moves to the heap once per
// doubling. Callers make room (MakeRoom) before they create what they add, so
// that memory running out never strands an object; Add itself cannot fail.
template <typename T, size_t kInPlace>
class ReadList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ReadList() = default;
  ReadList(const ReadList&) = delete;
  ReadList& operator=(const ReadList&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  // Room for one more entry; may throw std::bad_alloc.
  void MakeRoom() {
    if (size_ == capacity_) Grow();
  }
  void Add(const T& value) { data_[size_++] = value; }  // after MakeRoom
  void push_back(const T& value) {
    MakeRoom();
    Add(value);
  }

 private:
  void Grow() {
    auto bigger = std::make_unique_for_overwrite<T[]>(capacity_ * 2);
    std::copy(data_, data_ + size_, bigger.get());
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ *= 2;
  }

  T inPlace_[kInPlace];
  T* data_ = inPlace_;
  size_t size_ = 0;
  size_t capacity_ = kInPlace;
  std::unique_ptr<T[]> heap_;
};

// Older files of this build wrote inline collections empty and without an
// ordinal, so their later back-references count differently. Such a file
// shows itself by an empty collection that would have named owners being
// restored; a file in the collection form names them. A read that meets that
// sign, or fails, after a back-reference past a collection, and has seen no
// collection with elements, is read again without collection ordinals.
struct CollectionNumbering {
  bool legacy = false;          // collections take no ordinal
  size_t first = 0;             // ordinal of the first collection met, 0 for none
  bool withElements = false;    // a collection with elements was met
  bool emptyWithOwners = false; // an empty one whose owners were being restored
  bool crossed = false;         // a back-reference named an ordinal past the first

  bool ReadAgainWithout(bool failed) const {
    return first != 0 && crossed && !withElements && (emptyWithOwners || failed);
  }
};

struct ReadTable {
  // The stream's record form, asked once rather than at every reference.
  bool fileRecords = false;
  // The depth below which a reference takes the file store's path: the cap
  // for the file store's form, 0 for the virtual streams' form, so that one
  // test decides both.
  uint32_t fileDepthCap = 0;
  // The entry whose restoreGuts runs innermost (0: none).
  size_t current = 0;
  ReadList<ReadEntry, 64> entries;
  ReadList<RWClassID, 16> names;
  // How many restoreGuts run: the nesting depth of the reference being read.
  // Apart from `current`, so that the two are not stored as one wide value,
  // which costs more than two plain stores.
  uint32_t depth = 0;
  CollectionNumbering numbering;
  // The entry whose restore ended last (0: none).
  size_t justRead = 0;
};

ReadEntry ObjectEntry(RWCollectable* object, size_t outer, bool counted) {
  ReadEntry entry;
  entry.object = object;
  entry.unfolded = 1;
  entry.outer = outer;
  entry.marks = counted ? ReadEntry::kCounted : 0;
  return entry;
}

// Adds a reference read inside the innermost restoring object to its size.
void CountReference(RWvistream& s, ReadTable& table, size_t index) {
  if (table.current == 0 || index == 0) return;
  ReadEntry& parent = table.entries[table.current];
  parent.unfolded += table.entries[index].unfolded;
  if (parent.unfolded > kMaxUnfoldedNodes) s.setFail();
}
// Set once for each top-level read; initial-exec keeps that a load off the
// thread pointer rather than a call to the dynamic linker's helper.
constinit thread_local ReadTable* tReadTable __attribute__((tls_model("initial-exec"))) = nullptr;

// The table of the top-level read running on the stream, or null.
ReadTable* TableOf(const RWvistream& stream) { return static_cast<ReadTable*>(stream.ObjectReadState()); }

// Ends a top-level read: drops the reader's holds and frees what nobody took.
// After a failure everything the read created goes, the result included.
// Counted objects that others still hold are freed by their last holder; an
// uncounted object is the reader's to free only after a failure.
void Finish(ReadTable& table, const RWCollectable* result, bool failed) {
  // Nothing reaches the table any more (the read's scope has ended): its
  // bounds are taken once, not again after each virtual call.
  ReadEntry* const end = &table.entries[0] + table.entries.size();
  for (ReadEntry* at = &table.entries[0] + 1; at < end; ++at) {
    ReadEntry& entry = *at;
    // Its holder frees it (maybe already has): the entry is not looked at.
    if ((entry.marks & ReadEntry::kHandedOver) != 0) continue;
    if (!entry.counted()) {
      if (failed && !entry.isCollection()) delete entry.object;
      continue;
    }
    bool unheld = entry.object->ReaderDrop();
    if (unheld && (failed || entry.object != result)) delete entry.object;
  }
}

// `link`: the reference may name an owner still being restored. Out of line:
// the common path of a read stays small.
[[gnu::noinline]] RWCollectable* ReadBackReference(RWvistream& s, ReadTable& table, uint32_t ordinal, bool link) {
  if (table.numbering.first != 0 && ordinal >= table.numbering.first) table.numbering.crossed = true;
  // A collection is named only by its own collection form. A reference to an
  // object still being restored would make a cycle, unless it only names an
  // owner (a link), which the reader does not keep.
  if (ordinal >= table.entries.size() || table.entries[ordinal].isCollection() ||
      (!table.entries[ordinal].complete() && !link)) {
    s.setFail();
    return nullptr;
  }
  if (!table.entries[ordinal].complete()) return table.entries[ordinal].object;
  CountReference(s, table, ordinal);
  return ordinal == 0 ? nullptr : table.entries[ordinal].object;
}

[[gnu::noinline]] RWCollectable* RefuseReference(RWvistream& s) {
  s.setFail();
  return nullptr;
}

// The first half of a first occurrence: makes the object, enters it as the
// innermost one being restored and runs its restore. Inlined into the
// reference read: each nested object then costs one frame.
[[gnu::always_inline]] inline bool RestoreFirstOccurrence(RWvistream& s, ReadTable& table, RWClassID id) {
  const RWClassEntry* type = RWFindClass(id);
  if (id == kRWCollectableId || type == nullptr || !s.ClassAllowed(id)) [[unlikely]] {
    RefuseReference(s);
    return false;
  }
  // Room in the table first: memory running out there must not strand an
  // object that nothing frees.
  table.entries.MakeRoom();
  RWCollectable* object = type->creator();
  if (object == nullptr) [[unlikely]] {
    RefuseReference(s);
    return false;
  }
  const bool counted = object->ReaderHold();
  // From here the table frees it.
  const size_t index = table.entries.size();
  table.entries.Add(ObjectEntry(object, table.current, counted));
  table.current = index;
  ++table.depth;
  object->restoreGuts(s);
  return true;
}

// The second half: the innermost entry is complete. Everything is taken from
// the table again, which every nested read left as it found it (its innermost
// entry is this object's; a read that throws ends the top-level read): the
// frame then keeps no values across the restore.
[[gnu::always_inline]] inline RWCollectable* EndFirstOccurrence(RWvistream& s, ReadTable& table) {
  --table.depth;
  ReadEntry& entry = table.entries[table.current];
  entry.marks |= ReadEntry::kComplete;
  const size_t outer = entry.outer;
  table.justRead = table.current;
  table.current = outer;
  // Its size goes to the object whose restore read it (an entry, not the nil one).
  if (outer != 0) {
    ReadEntry& parent = table.entries[outer];
    parent.unfolded += entry.unfolded;
    if (parent.unfolded > kMaxUnfoldedNodes) s.setFail();
  }
  return entry.object;
}

// Reads the class id of a first occurrence, resolving the name forms.
bool ReadClassId(RWvistream& s, ReadTable& table, RWClassID& id) {
  s >> id;
  if (s.fail()) return false;
  if (id == kNamedClass) {
    std::string name;
    s >> name;
    if (s.fail()) return false;
    id = RWFactory::Instance().classIdOf(name);
    if (id == 0xFFFF) {
      s.setFail();
      return false;
    }
    table.names.push_back(id);
  } else if (id == kNamedClassIndex) {
    int32_t index = -1;
    s >> index;
    if (s.fail() || index < 0 || static_cast<size_t>(index) >= table.names.size()) {
      s.setFail();
      return false;
    }
    id = table.names[static_cast<size_t>(index)];
  }
  return true;
}

[[gnu::noinline]] RWCollectable* ReadVirtualRecord(RWvistream& s, ReadTable& table, bool link) {
  char mark = 0;
  s >> mark;
  if (s.fail()) return nullptr;
  if (mark == kBackMark) {
    int32_t ordinal = -1;
    s >> ordinal;
    if (s.fail() || ordinal < 0) {
      s.setFail();
      return nullptr;
    }
    return ReadBackReference(s, table, static_cast<uint32_t>(ordinal), link);
  }
  if (mark != kFirstMark) {
    s.setFail();
    return nullptr;
  }
  RWClassID id = 0;
  if (!ReadClassId(s, table, id)) return nullptr;
  char brace = 0;
  s >> brace;
  if (s.fail() || brace != kOpenBrace) {
    s.setFail();
    return nullptr;
  }
  if (!RestoreFirstOccurrence(s, table, id)) return nullptr;
  RWCollectable* object = EndFirstOccurrence(s, table);
  s >> brace;
  if (s.fail() || brace != kCloseBrace) {
    s.setFail();
    return nullptr;
  }
  return object;
}

// A reference read that is not a file store's read below the nesting cap:
// one at the cap, or one in the virtual streams' form.
[[gnu::noinline]] RWCollectable* ReadOtherReference(RWvistream& s, ReadTable& table, bool link) {
  if (s.fail()) return nullptr;
  if (table.depth >= kMaxObjectNesting) return RefuseReference(s);
  return ReadVirtualRecord(s, table, link);
}

// Every reference of a read passes here, a dozen for each stored command:
// inlined into the reader's entry points. A first occurrence in the file
// store's form and a back-reference's number are read here; their rarer
// work and every other form go out of line, so that the reader adds one
// small frame to each object.
[[gnu::always_inline]] inline RWCollectable* ReadReference(RWvistream& s, ReadTable& table, bool link = false) {
  if (table.depth >= table.fileDepthCap) [[unlikely]] return ReadOtherReference(s, table, link);
  // A failed stream reads nothing and stays failed.
  RWClassID id = 0;
  s >> id;
  if (s.fail()) [[unlikely]] return nullptr;
  if (id == kFileBackReference) [[unlikely]] {
    // Its ordinal is read in this frame, which has room for it already.
    uint32_t ordinal = 0;
    s >> ordinal;
    // The null reference (ordinal 0, the nil entry: complete, no collection,
    // below any collection's ordinal) is a path's pieces' group, the most
    // common null reference a spooled page reads: answered here, without
    // the call.
    if (ordinal == 0 || s.fail()) return nullptr;
    return ReadBackReference(s, table, ordinal, link);
  }
  if (!RestoreFirstOccurrence(s, table, id)) return nullptr;
  RWCollectable* object = EndFirstOccurrence(s, table);
  return s.fail() ? nullptr : object;
}

// ---- sizes ----------------------------------------------------------------------

struct SizeTable {
  AddressTable seen;
  const RWCollectable* nil = RWCollectable::Nil();
};
// Initial-exec, as the write table.
constinit thread_local SizeTable* tSizeTable __attribute__((tls_model("initial-exec"))) = nullptr;

uint32_t NestedStoreSize(SizeTable& table, const RWCollectable* object) {
  if (object == nullptr || object == table.nil || table.seen.Find(object) != 0) return 6;
  table.seen.Add(object);
  return 2 + object->binaryStoreSize();
}

}  // namespace

RWObjectWriter::RWObjectWriter(RWvostream& stream)
    : stream_(stream), table_(tWriteTable != nullptr && tWriteTable->stream == &stream ? tWriteTable : nullptr) {}

void RWObjectWriter::Write(const RWCollectable* object) {
  if (table_ != nullptr) {
    WriteReference(stream_, *static_cast<WriteTable*>(table_), object);
  } else {
    RWWriteObject(stream_, object);
  }
}

void RWObjectWriter::Write(const RWCollectable* const* objects, size_t count) {
  if (table_ == nullptr) {
    for (size_t i = 0; i < count; ++i) RWWriteObject(stream_, objects[i]);
    return;
  }
  WriteTable& table = *static_cast<WriteTable*>(table_);
  for (size_t i = 0; i < count; ++i) WriteReference(stream_, table, objects[i]);
}

namespace {

// Out of line: a nested reference, the common case, then sets up no table.
[[gnu::noinline]] void WriteTopLevel(RWvostream& stream, const RWCollectable* object) {
  WriteTable table;
  table.stream = &stream;
  table.fileRecords = stream.UsesFileRecords();
  TableScope scope(tWriteTable, table);
  if (table.fileRecords) stream << kFileStoreStartWord;
  WriteReference(stream, table, object);
}

}  // namespace

void RWWriteObject(RWvostream& stream, const RWCollectable* object) {
  WriteTable* table = tWriteTable;
  if (table != nullptr && table->stream == &stream) {
    WriteReference(stream, *table, object);
    return;
  }
  WriteTopLevel(stream, object);
}

namespace {

// Installs a read's table as the thread's and the stream's for the read.
class ReadScope {
 public:
  ReadScope(RWvistream& stream, ReadTable& table)
      : thread_(tReadTable, table), stream_(stream), saved_(stream.ObjectReadState()) {
    stream_.SetObjectReadState(&table);
  }
  ~ReadScope() { stream_.SetObjectReadState(saved_); }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  TableScope<ReadTable> thread_;
  RWvistream& stream_;
  void* saved_;
};

// One top-level read with the given collection numbering.
RWCollectable* ReadTopLevel(RWvistream& stream, bool legacyNumbering, CollectionNumbering* numbering) {
  ReadTable table;
  table.fileRecords = stream.UsesFileRecords();
  table.fileDepthCap = table.fileRecords ? kMaxObjectNesting : 0;
  table.numbering.legacy = legacyNumbering;
  ReadEntry nil = ObjectEntry(const_cast<RWCollectable*>(RWCollectable::Nil()), 0, false);
  nil.unfolded = 0;
  nil.marks = ReadEntry::kComplete;
  table.entries.push_back(nil);
  RWCollectable* result = nullptr;
  try {
    ReadScope scope(stream, table);
    if (table.fileRecords) {
      uint32_t start = 0;
      stream >> start;
      if (start != kFileStoreStartWord) stream.setFail();
    }
    // The read's table is the stream's now: this takes the nested path.
    result = RWReadObject(stream);
  } catch (...) {
    // Out of memory part way: the objects read so far go as on a damaged stream.
    stream.setFail();
    Finish(table, nullptr, true);
    throw;
  }
  *numbering = table.numbering;
  const bool failed = stream.fail() || numbering->ReadAgainWithout(stream.fail());
  Finish(table, result, failed);
  return failed ? nullptr : result;
}

}  // namespace

namespace {

// Out of line: a nested reference, the common case, then sets up no table.
[[gnu::noinline]] RWCollectable* ReadObjectTopLevel(RWvistream& stream) {
  const uint64_t start = stream.Position();
  CollectionNumbering numbering;
  RWCollectable* result = ReadTopLevel(stream, false, &numbering);
  if (!numbering.ReadAgainWithout(stream.fail())) return result;
  // An older file (see CollectionNumbering); the first read was disposed of.
  if (stream.ReadAgainFrom(start)) return ReadTopLevel(stream, true, &numbering);
  stream.setFail();
  return nullptr;
}

}  // namespace

RWCollectable* RWReadObject(RWvistream& stream) {
  if (ReadTable* table = TableOf(stream)) [[likely]] return ReadReference(stream, *table);
  return ReadObjectTopLevel(stream);
}

bool RWHandOverReadHold(RWvistream& stream, const RWCollectable* object) {
  ReadTable* table = TableOf(stream);
  if (table == nullptr || object == nullptr || table->justRead == 0 || table->justRead >= table->entries.size())
    return false;
  ReadEntry& entry = table->entries[table->justRead];
  constexpr uint32_t kWanted = ReadEntry::kCounted | ReadEntry::kComplete;
  if (entry.object != object || entry.outer != table->current ||
      (entry.marks & (kWanted | ReadEntry::kHandedOver | ReadEntry::kCollection)) != kWanted)
    return false;
  entry.marks |= ReadEntry::kHandedOver;
  return true;
}

void RWWriteCollectionStart(RWvostream& stream, const void* collection, uint32_t count, bool* writeElements) {
  *writeElements = false;
  WriteTable* table = tWriteTable != nullptr && tWriteTable->stream == &stream ? tWriteTable : nullptr;
  if (table != nullptr) {
    if (int32_t ordinal = table->ordinals.FindOrAdd(collection); ordinal != 0) {
      stream << kBackMark << ordinal;
      return;
    }
  }
  stream << kFirstMark << count;
  *writeElements = true;
}

bool RWReadCollectionStart(RWvistream& stream, const void* collection, uint32_t* count, bool ownersRestoring) {
  *count = 0;
  ReadTable* table = TableOf(stream);
  char mark = 0;
  stream >> mark;
  if (stream.fail()) return false;
  if (mark == kBackMark) {
    int32_t ordinal = -1;
    stream >> ordinal;
    if (stream.fail() || table == nullptr || ordinal <= 0 || static_cast<size_t>(ordinal) >= table->entries.size() ||
        !table->entries[static_cast<size_t>(ordinal)].isCollection() ||
        table->entries[static_cast<size_t>(ordinal)].collection != collection) {
      stream.setFail();
      return false;
    }
    return true;
  }
  if (mark != kFirstMark) {
    stream.setFail();
    return false;
  }
  stream >> *count;
  if (stream.fail()) return false;
  if (table != nullptr) {
    CollectionNumbering& numbering = table->numbering;
    if (*count != 0) numbering.withElements = true;
    else if (ownersRestoring) numbering.emptyWithOwners = true;
    if (!numbering.legacy) {
      if (numbering.first == 0) numbering.first = table->entries.size();
      ReadEntry entry = ObjectEntry(nullptr, 0, false);
      entry.collection = collection;
      entry.unfolded = 0;
      entry.marks = ReadEntry::kComplete | ReadEntry::kCollection;
      table->entries.push_back(entry);
    }
  }
  return true;
}

RWCollectable* RWReadOwnerLink(RWvistream& stream) {
  ReadTable* table = TableOf(stream);
  if (table == nullptr) return RWReadObject(stream);
  return ReadReference(stream, *table, true);
}

bool RWRestoringAnyOther(const RWvistream& stream, bool (*test)(const RWCollectable* object)) {
  const ReadTable* table = TableOf(stream);
  if (table == nullptr || table->current == 0) return false;
  for (size_t i = table->entries[table->current].outer; i != 0; i = table->entries[i].outer)
    if (test(table->entries[i].object)) return true;
  return false;
}

bool RWWrittenBefore(const RWvostream& stream, const RWCollectable* object) {
  return tWriteTable != nullptr && tWriteTable->stream == &stream && object != nullptr &&
         tWriteTable->ordinals.Find(object) != 0;
}

bool RWWritingFileRecords(const RWvostream& stream) {
  return tWriteTable != nullptr && tWriteTable->stream == &stream && tWriteTable->fileRecords;
}

bool RWReadInProgress() { return tReadTable != nullptr; }

bool RWReadInProgress(const RWvistream& stream) { return TableOf(stream) != nullptr; }

void RWDisposeUnheld(RWCollectable* object) {
  if (object == nullptr) return;
  if (!object->ReaderHold() || object->ReaderDrop()) delete object;
}

void RWWriteObject(RWFile& file, const RWCollectable* object) {
  RWFileOStream stream(file);
  RWWriteObject(stream, object);
}

RWCollectable* RWReadObject(RWFile& file, const RWClassFilter& filter) {
  RWFileIStream stream(file);
  stream.SetClassFilter(filter);
  return RWReadObject(stream);
}

uint32_t RWRecursiveStoreSize(const RWCollectable* object) {
  if (tSizeTable != nullptr) return NestedStoreSize(*tSizeTable, object);
  SizeTable table;
  TableScope scope(tSizeTable, table);
  return 4 + NestedStoreSize(table, object);
}
