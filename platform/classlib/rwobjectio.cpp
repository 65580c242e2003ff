#include "platform/classlib/rwobjectio.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/classlib/rwfile.h"

namespace {

constexpr char kFirstMark = 0x3A;
constexpr char kBackMark = 0x40;
constexpr char kOpenBrace = 0x7B;
constexpr char kCloseBrace = 0x7D;
constexpr uint16_t kFileBackReference = 0xFFFF;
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

struct WriteTable {
  const RWvostream* stream = nullptr;
  std::unordered_map<const RWCollectable*, int32_t> ordinals;
  int32_t next = 1;
  std::unordered_map<RWClassID, int32_t> names;
};
thread_local WriteTable* tWriteTable = nullptr;

void WriteBackReference(RWvostream& s, int32_t ordinal) {
  if (s.UsesFileRecords()) {
    s << kFileBackReference << static_cast<uint32_t>(ordinal);
  } else {
    s << kBackMark << ordinal;
  }
}

void WriteClassId(RWvostream& s, WriteTable& table, RWClassID id) {
  const char* name = IsNamedClassId(id) ? RWFactory::Instance().className(id) : nullptr;
  if (name == nullptr) {
    s << id;
    return;
  }
  auto found = table.names.find(id);
  if (found != table.names.end()) {
    s << kNamedClassIndex << found->second;
    return;
  }
  auto index = static_cast<int32_t>(table.names.size());
  table.names.emplace(id, index);
  s << kNamedClass << std::string(name);
}

void WriteReference(RWvostream& s, WriteTable& table, const RWCollectable* object) {
  if (object == nullptr || object == RWCollectable::Nil()) {
    WriteBackReference(s, 0);
    return;
  }
  auto found = table.ordinals.find(object);
  if (found != table.ordinals.end()) {
    WriteBackReference(s, found->second);
    return;
  }
  table.ordinals.emplace(object, table.next++);
  if (s.UsesFileRecords()) {
    s << object->isA();
    object->saveGuts(s);
  } else {
    s << kFirstMark;
    WriteClassId(s, table, object->isA());
    s << kOpenBrace;
    object->saveGuts(s);
    s << kCloseBrace;
  }
}

// ---- reading --------------------------------------------------------------------

struct ReadEntry {
  RWCollectable* object;
  bool complete;
  bool counted;
  uint64_t unfolded;  // nodes below and including this one, shared ones counted each time
};

struct ReadTable {
  const RWvistream* stream = nullptr;
  std::vector<ReadEntry> entries;
  std::vector<RWClassID> names;
  std::vector<size_t> restoring;  // entries whose restoreGuts is running, innermost last
  int depth = 0;
};

// Adds a reference read inside the innermost restoring object to its size.
void CountReference(RWvistream& s, ReadTable& table, size_t index) {
  if (table.restoring.empty() || index == 0) return;
  ReadEntry& parent = table.entries[table.restoring.back()];
  parent.unfolded += table.entries[index].unfolded;
  if (parent.unfolded > kMaxUnfoldedNodes) s.setFail();
}
thread_local ReadTable* tReadTable = nullptr;

// Ends a top-level read: drops the reader's holds and frees what nobody took.
// After a failure everything the read created goes, the result included.
// Counted objects that others still hold are freed by their last holder; an
// uncounted object is the reader's to free only after a failure.
void Finish(ReadTable& table, const RWCollectable* result, bool failed) {
  for (size_t i = 1; i < table.entries.size(); ++i) {
    ReadEntry& entry = table.entries[i];
    if (!entry.counted) {
      if (failed) delete entry.object;
      continue;
    }
    bool unheld = entry.object->ReaderDrop();
    if (unheld && (failed || entry.object != result)) delete entry.object;
  }
}

RWCollectable* ReadBackReference(RWvistream& s, ReadTable& table, uint32_t ordinal) {
  // A reference to an object still being restored would make a cycle.
  if (ordinal >= table.entries.size() || !table.entries[ordinal].complete) {
    s.setFail();
    return nullptr;
  }
  CountReference(s, table, ordinal);
  return ordinal == 0 ? nullptr : table.entries[ordinal].object;
}

RWCollectable* ReadFirstOccurrence(RWvistream& s, ReadTable& table, RWClassID id) {
  if (id == kRWCollectableId || !s.ClassAllowed(id)) {
    s.setFail();
    return nullptr;
  }
  RWCollectable* object = RWFactory::Instance().create(id);
  if (object == nullptr) {
    s.setFail();
    return nullptr;
  }
  size_t index = table.entries.size();
  bool counted = object->ReaderHold();
  table.entries.push_back({object, false, counted, 1});
  table.restoring.push_back(index);
  object->restoreGuts(s);
  table.restoring.pop_back();
  table.entries[index].complete = true;
  CountReference(s, table, index);
  return object;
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

RWCollectable* ReadVirtualRecord(RWvistream& s, ReadTable& table) {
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
    return ReadBackReference(s, table, static_cast<uint32_t>(ordinal));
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
  RWCollectable* object = ReadFirstOccurrence(s, table, id);
  s >> brace;
  if (s.fail() || brace != kCloseBrace) {
    s.setFail();
    return nullptr;
  }
  return object;
}

RWCollectable* ReadFileRecord(RWvistream& s, ReadTable& table) {
  RWClassID id = 0;
  s >> id;
  if (s.fail()) return nullptr;
  if (id == kFileBackReference) {
    uint32_t ordinal = 0;
    s >> ordinal;
    if (s.fail()) return nullptr;
    return ReadBackReference(s, table, ordinal);
  }
  RWCollectable* object = ReadFirstOccurrence(s, table, id);
  return s.fail() ? nullptr : object;
}

RWCollectable* ReadReference(RWvistream& s, ReadTable& table) {
  if (s.fail()) return nullptr;
  if (table.depth >= kMaxObjectNesting) {
    s.setFail();
    return nullptr;
  }
  ++table.depth;
  RWCollectable* object = s.UsesFileRecords() ? ReadFileRecord(s, table) : ReadVirtualRecord(s, table);
  --table.depth;
  return object;
}

// ---- sizes ----------------------------------------------------------------------

struct SizeTable {
  std::unordered_set<const RWCollectable*> seen;
};
thread_local SizeTable* tSizeTable = nullptr;

uint32_t NestedStoreSize(SizeTable& table, const RWCollectable* object) {
  if (object == nullptr || object == RWCollectable::Nil() || !table.seen.insert(object).second) return 6;
  return 2 + object->binaryStoreSize();
}

}  // namespace

void RWWriteObject(RWvostream& stream, const RWCollectable* object) {
  if (tWriteTable != nullptr && tWriteTable->stream == &stream) {
    WriteReference(stream, *tWriteTable, object);
    return;
  }
  WriteTable table;
  table.stream = &stream;
  TableScope scope(tWriteTable, table);
  if (stream.UsesFileRecords()) stream << kFileStoreStartWord;
  WriteReference(stream, table, object);
}

RWCollectable* RWReadObject(RWvistream& stream) {
  if (tReadTable != nullptr && tReadTable->stream == &stream) return ReadReference(stream, *tReadTable);
  ReadTable table;
  table.stream = &stream;
  table.entries.push_back({const_cast<RWCollectable*>(RWCollectable::Nil()), true, false, 0});
  RWCollectable* result = nullptr;
  {
    TableScope scope(tReadTable, table);
    if (stream.UsesFileRecords()) {
      uint32_t start = 0;
      stream >> start;
      if (start != kFileStoreStartWord) stream.setFail();
    }
    result = ReadReference(stream, table);
  }
  bool failed = stream.fail();
  Finish(table, result, failed);
  return failed ? nullptr : result;
}

bool RWReadInProgress() { return tReadTable != nullptr; }

bool RWReadInProgress(const RWvistream& stream) {
  return tReadTable != nullptr && tReadTable->stream == &stream;
}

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
