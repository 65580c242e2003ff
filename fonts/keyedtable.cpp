/*
 * Keeps object pointers under 32-bit keys and moves them to and from streams. Saving writes a
 * count and then key and object pairs; restoring reads the same layout and merges it into the
 * entries already there. The optional policy decides removals and replacements, while filters
 * choose what is saved and accepted. The RWFile overloads wrap the file in a stream and also check
 * the file's own state.
 */
#include "fonts/keyedtable.h"

#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"

GKeyedObjectTable::GKeyedObjectTable(GKeyedPolicy policy) : policy_(std::move(policy)) {}

// Objects still in the table are not deleted here; whoever owns the table must empty it first.
GKeyedObjectTable::~GKeyedObjectTable() = default;

// An occupied key keeps its object and answers 0, leaving the new value with the caller.
int32_t GKeyedObjectTable::Insert(uint32_t key, RWCollectable* value) {
  return entries_.emplace(key, value).second ? 1 : 0;
}

RWCollectable* GKeyedObjectTable::Find(uint32_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

int32_t GKeyedObjectTable::Contains(uint32_t key) const { return entries_.count(key) != 0 ? 1 : 0; }

RWCollectable* GKeyedObjectTable::Take(uint32_t key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  RWCollectable* value = it->second;
  entries_.erase(it);
  return value;
}

std::vector<uint32_t> GKeyedObjectTable::Keys() const {
  std::vector<uint32_t> keys;
  keys.reserve(entries_.size());
  for (const auto& [key, value] : entries_) keys.push_back(key);
  return keys;
}

RWCollectable* GKeyedObjectTable::TakeAny(uint32_t* key) {
  if (entries_.empty()) return nullptr;
  auto entry = entries_.begin();
  if (key != nullptr) *key = entry->first;
  RWCollectable* value = entry->second;
  entries_.erase(entry);
  return value;
}

void GKeyedObjectTable::RemoveMatching() {
  if (!policy_) return;
  // Ask first, remove afterwards: the policy must see a stable table.
  std::vector<uint32_t> matching;
  for (const auto& [key, value] : entries_) {
    if (policy_(nullptr, value, kPolicyRemove) == 1) matching.push_back(key);
  }
  // Take unlinks the entry before the delete, so the table never holds a pointer to a destroyed
  // object.
  for (uint32_t key : matching) delete Take(key);
}

// The callback must not add or remove entries, since the loop is still walking the table.
void GKeyedObjectTable::ForEach(const std::function<void(uint32_t, RWCollectable*)>& f) const {
  for (const auto& [key, value] : entries_) f(key, value);
}

int32_t GKeyedObjectTable::SaveTo(RWvostream& stream, const GKeyedSaveFilter& filter, uint32_t argument) const {
  uint32_t count = 0;
  for (const auto& [key, value] : entries_) {
    // The filter is called with 0 to count, 1 before writing and 2 after. It must answer 0 and 1
    // alike for an object, or the count would not match the entries that follow.
    if (!filter || filter(value, 0, argument) == 1) ++count;
  }
  stream << count;
  for (const auto& [key, value] : entries_) {
    if (filter && filter(value, 1, argument) != 1) continue;
    stream << key;
    RWWriteObject(stream, value);
    if (filter) filter(value, 2, argument);
  }
  return stream.fail() ? 0 : 1;
}

int32_t GKeyedObjectTable::SaveTo(RWFile& file, const GKeyedSaveFilter& filter, uint32_t argument) const {
  RWFileOStream stream(file);
  int32_t result = SaveTo(stream, filter, argument);
  // The file buffers: only a flush shows whether the entries reached it.
  return result != 0 && file.Flush() ? 1 : 0;
}

// A failure midway answers 0 but keeps the entries already merged.
int32_t GKeyedObjectTable::RestoreFrom(RWvistream& stream, const GKeyedAccept& accept) {
  uint32_t count = 0;
  stream >> count;
  // Each entry takes at least a key and a null reference.
  if (stream.fail() || !stream.CheckCount(count, 5)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t key = 0;
    stream >> key;
    if (stream.fail()) return 0;
    RWCollectable* value = RWReadObject(stream);
    if (stream.fail()) return 0;
    if (value == nullptr) continue;
    if (accept && !accept(key, value)) {
      delete value;
      continue;
    }
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      entries_.emplace(key, value);
      if (policy_) policy_(value, nullptr, kPolicyInserted);
      continue;
    }
    RWCollectable* existing = it->second;
    // The stream can name the object already held under this key; going on would delete the one in
    // use.
    if (existing == value) continue;
    // Without a policy the restored object wins. Either way the loser is deleted, so one object
    // remains per key.
    if (!policy_ || policy_(value, existing, kPolicyReplace) == 1) {
      it->second = value;
      delete existing;
    } else {
      delete value;
    }
  }
  return 1;
}

int32_t GKeyedObjectTable::RestoreFrom(RWFile& file, const RWClassFilter& classFilter,
                                       const GKeyedAccept& accept) {
  RWFileIStream stream(file);
  stream.SetClassFilter(classFilter);
  return RestoreFrom(stream, accept) != 0 && file.Good() ? 1 : 0;
}
