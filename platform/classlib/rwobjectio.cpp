#include "platform/classlib/rwobjectio.h"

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

// ---- writing --------------------------------------------------------------------

struct WriteTable {
  const RWvostream* stream = nullptr;
  std::unordered_map<const RWCollectable*, int32_t> ordinals;
  int32_t next = 1;
};
thread_local WriteTable* tWriteTable = nullptr;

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

void WriteBackReference(RWvostream& s, int32_t ordinal) {
  if (s.UsesFileRecords()) {
    s << kFileBackReference << static_cast<uint32_t>(ordinal);
  } else {
    s << kBackMark << ordinal;
  }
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
    s << kFirstMark << object->isA() << kOpenBrace;
    object->saveGuts(s);
    s << kCloseBrace;
  }
}

// ---- reading --------------------------------------------------------------------

struct ReadEntry {
  RWCollectable* object;
  bool complete;
};

struct ReadTable {
  const RWvistream* stream = nullptr;
  std::vector<ReadEntry> entries;
  int depth = 0;
};
thread_local ReadTable* tReadTable = nullptr;

// Drops everything a failed top-level read created, shared or not.
void Dispose(ReadTable& table) {
  for (size_t i = 1; i < table.entries.size(); ++i) table.entries[i].object->ReaderHold();
  for (size_t i = 1; i < table.entries.size(); ++i) {
    RWCollectable* object = table.entries[i].object;
    if (object->ReaderDrop()) delete object;
  }
}

RWCollectable* ReadBackReference(RWvistream& s, ReadTable& table, uint32_t ordinal) {
  // A reference to an object still being restored would make a cycle.
  if (ordinal >= table.entries.size() || !table.entries[ordinal].complete) {
    s.setFail();
    return nullptr;
  }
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
  table.entries.push_back({object, false});
  object->restoreGuts(s);
  table.entries[index].complete = true;
  return object;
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
  s >> id;
  if (id == kNamedClass || id == kNamedClassIndex) {
    // No class of this system is named by a string.
    s.setFail();
    return nullptr;
  }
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
  table.entries.push_back({const_cast<RWCollectable*>(RWCollectable::Nil()), true});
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
  if (stream.fail()) {
    Dispose(table);
    return nullptr;
  }
  return result;
}

bool RWReadInProgress() { return tReadTable != nullptr; }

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
