#include "core/recordindex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwstream.h"

namespace {

// Plain records have nothing below them that a search could reach.
bool HasRecordsBelow(const GRecord& record) { return record.isA() != GRecord::kClassId; }

constexpr size_t kNone = std::numeric_limits<size_t>::max();
// Compaction pays off once this many slots are empty.
constexpr size_t kMinCompaction = 64;

// The index read and written here stays well inside the object stream's
// limits (nesting, nodes), so that what is read here the stream would read
// alike; anything beyond is left to the stream, which may refuse it.
constexpr int kMaxIndexDepth = 100;
constexpr uint64_t kMaxIndexNodes = kMaxUnfoldedNodes / 2;
// A record's class word and record part.
constexpr size_t kMinRecordBytes = sizeof(RWClassID) + GRecord::kFieldBytes;

// Writes a record as the object stream writes its first occurrence; false
// when the stream must write it (another form, or held twice).
bool WriteRecord(const GRecord* record, RWvostream& stream, int depth) {
  // One holder (its slot or its parent): nothing else in the index names it.
  if (record == nullptr || record->GetReferenceCount() != 0 || depth > kMaxIndexDepth) return false;
  const RWClassID id = record->isA();
  if (id != GRecord::kClassId && id != GRecordComposite::kClassId) return false;
  // The class word and the record part in one copy where the room takes them.
  uint8_t bytes[sizeof id + GRecord::kFieldBytes];
  std::memcpy(bytes, &id, sizeof id);
  record->PutFields(bytes + sizeof id);
  if (!stream.PutInRoom(bytes, sizeof bytes)) {
    stream << id;
    record->GRecord::saveGuts(stream);
  }
  if (id == GRecord::kClassId) return true;
  const auto& composite = static_cast<const GRecordComposite&>(*record);
  stream << GRecordComposite::kVersion << composite.CountChildren();
  for (uint32_t i = 0; i < composite.CountChildren(); ++i)
    if (!WriteRecord(composite.ChildAt(i), stream, depth + 1)) return false;
  return true;
}

// Reads the composite part of a record composite: the children go to `add`.
template <typename Add>
bool ReadChildren(RWvistream& stream, int depth, uint64_t& nodes, Add&& add);

// Reads a record of the forms WriteRecord writes; empty for anything else.
GRecordRef ReadRecord(RWvistream& stream, int depth, uint64_t& nodes) {
  // The class word and the record part, read as one: a file-store stream
  // keeps values as they lie in memory. Any other class's record is not
  // read here, so taking its first bytes along does no harm.
  RWClassID id = 0;
  uint8_t bytes[sizeof id + GRecord::kFieldBytes];
  stream.get(bytes, sizeof bytes);
  if (stream.fail() || depth > kMaxIndexDepth || ++nodes > kMaxIndexNodes) return {};
  std::memcpy(&id, bytes, sizeof id);
  if (id == GRecord::kClassId) {
    GRecordRef record(new GRecord);
    return record->TakeFields(bytes + sizeof id) ? std::move(record) : GRecordRef();
  }
  if (id != GRecordComposite::kClassId) return {};
  auto* composite = new GRecordComposite;
  GRecordRef record(composite);
  if (!record->TakeFields(bytes + sizeof id) ||
      !ReadChildren(stream, depth, nodes,
                    [composite](GRecordRef&& child) { composite->GRecordComposite::AddChild(child.Get()); }))
    return {};
  return record;
}

// The composite part's version and child count, the count bounded by the bytes left.
bool ReadChildCount(RWvistream& stream, uint32_t* count) {
  uint32_t version = 0;
  stream >> version >> *count;
  return !stream.fail() && version == GRecordComposite::kVersion && stream.CheckCount(*count, kMinRecordBytes);
}

template <typename Add>
bool ReadChildren(RWvistream& stream, int depth, uint64_t& nodes, Add&& add) {
  uint32_t count = 0;
  if (!ReadChildCount(stream, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    GRecordRef child = ReadRecord(stream, depth + 1, nodes);
    if (!child) return false;
    add(std::move(child));
  }
  return true;
}

}  // namespace

GRecord* GRecordIndex::At(size_t position) const {
  return position < live_ ? slots_[SlotOf(position)].Get() : nullptr;
}

size_t GRecordIndex::Before(size_t slot) const {
  size_t count = 0;
  for (size_t i = slot; i > 0; i &= i - 1) count += tree_[i];
  return count;
}

size_t GRecordIndex::SlotOf(size_t position) const {
  // No slot empty (a store only written and read): positions are slots.
  if (live_ == slots_.size()) return position;
  // Descends the tree to the last slot with at most `position` records before it.
  size_t slot = 0;
  size_t remaining = position + 1;
  for (size_t step = std::bit_floor(slots_.size()); step > 0; step >>= 1) {
    if (slot + step <= slots_.size() && tree_[slot + step] < remaining) {
      slot += step;
      remaining -= tree_[slot];
    }
  }
  return slot;
}

void GRecordIndex::AddToTree(size_t slot, int delta) {
  for (size_t i = slot + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] = static_cast<uint32_t>(tree_[i] + delta);
}

void GRecordIndex::AddSlot(SlotList& list, size_t slot) {
  if (list.slots.empty() || list.slots.back() < slot) {
    list.slots.push_back(slot);
    return;
  }
  // A slot given a record again (a replacement): it may be listed already,
  // perhaps behind the head as a stale one.
  auto place = std::lower_bound(list.slots.begin(), list.slots.end(), slot);
  const size_t at = static_cast<size_t>(place - list.slots.begin());
  if (*place != slot) list.slots.insert(place, slot);
  if (at < list.head) list.head = at;
}

template <typename Live>
size_t GRecordIndex::FirstLive(SlotList& list, Live live) {
  while (list.head < list.slots.size() && !live(list.slots[list.head])) ++list.head;
  return list.head < list.slots.size() ? list.slots[list.head] : kNone;
}

void GRecordIndex::Index(size_t slot) {
  if (!indexed_) return;
  const GRecord& record = *slots_[slot];
  AddSlot(byId_[record.GetId()], slot);
  if (HasRecordsBelow(record)) AddSlot(deep_, slot);
}

void GRecordIndex::BuildIndex() {
  byId_.clear();
  deep_ = {};
  indexed_ = true;
  for (size_t slot = 0; slot < slots_.size(); ++slot)
    if (slots_[slot]) Index(slot);
}

void GRecordIndex::Append(GRecord* record) {
  if (record == nullptr) return;
  size_t slot = slots_.size();
  slots_.emplace_back(record);
  if (tree_.empty()) {
    // No slot empty: positions are slots, and the tree waits for the first removal.
    ++live_;
    Index(slot);
    return;
  }
  // The new node covers the slots (slot + 1 - lowbit, slot]: itself and the
  // counts of the earlier slots it spans.
  size_t node = slot + 1;
  size_t low = node & (~node + 1);
  // With no slot empty, the span holds a record in each of its slots.
  tree_.push_back(static_cast<uint32_t>(live_ == slot ? low : 1 + Before(slot) - Before(node - low)));
  ++live_;
  Index(slot);
}

void GRecordIndex::RemoveAt(size_t position) {
  if (position < live_) RemoveSlot(SlotOf(position));
}

void GRecordIndex::RemoveSlot(size_t slot) {
  // Its entries in the id index go stale: searches pass over them.
  if (tree_.empty()) BuildTree();
  slots_[slot].Reset();
  AddToTree(slot, -1);
  --live_;
  if (slots_.size() - live_ >= kMinCompaction && live_ * 2 < slots_.size()) Compact();
}

void GRecordIndex::SetAt(size_t position, GRecord* record) {
  if (position < live_ && record != nullptr) SetSlot(SlotOf(position), record);
}

void GRecordIndex::SetSlot(size_t slot, GRecord* record) {
  slots_[slot].Reset(record);
  Index(slot);
}

void GRecordIndex::Clear() {
  // Their room goes too: a store emptied of many records holds no more
  // than one that never had them.
  slots_ = {};
  tree_ = {};
  byId_ = {};
  deep_ = {};
  indexed_ = false;
  live_ = 0;
}

void GRecordIndex::Compact() {
  std::vector<GRecordRef> records;
  records.reserve(live_);
  for (GRecordRef& record : slots_) {
    if (record) records.push_back(std::move(record));
  }
  // The id index goes with the old slots; the next search by id makes it anew.
  Clear();
  slots_ = std::move(records);
  live_ = slots_.size();
}

void GRecordIndex::BuildTree() {
  live_ = slots_.size();
  tree_.assign(live_ + 1, 0);
  for (size_t node = 1; node <= live_; ++node) {
    tree_[node] += 1;
    size_t parent = node + (node & (~node + 1));
    if (parent <= live_) tree_[parent] += tree_[node];
  }
}

uint32_t GRecordIndex::CountObjects() const {
  uint32_t count = 0;
  for (const GRecordRef& record : slots_) {
    if (record) count += record->CountObjects();
  }
  return count;
}

GRecord::Outcome GRecordIndex::Settle(size_t slot, GRecord::Outcome outcome, const GRecordSearch& search,
                                      GRecordRef& replacement) {
  if (outcome == GRecord::Outcome::kSelf) {
    // The record acted on itself: a taken one leaves, a replaced one gives
    // its place to the replacement's record.
    if (search.action == GRecordSearch::Action::kTake) RemoveSlot(slot);
    if (search.action == GRecordSearch::Action::kReplace && replacement) SetSlot(slot, replacement.Get());
  }
  return GRecord::Outcome::kBelow;
}

GRecord::Outcome GRecordIndex::SearchSlot(size_t slot, GRecordSearch& search, MPersistentCompositeOnDiskImp& store) {
  // Not copied: the slot keeps the record alive while it acts, and only
  // Settle empties or swaps it afterwards.
  GRecord* record = slots_[slot].Get();
  GRecordRef replacement;
  GRecord::Outcome outcome = record->Search(search, store, replacement);
  return outcome == GRecord::Outcome::kNoMatch ? outcome : Settle(slot, outcome, search, replacement);
}

GRecord::Outcome GRecordIndex::Search(GRecordSearch& search, MPersistentCompositeOnDiskImp& store) {
  // Nothing to find; nor is the id index made for a store still empty (a
  // page file is searched for its attributes at creation, and its records
  // would all be indexed as they are written).
  if (live_ == 0) return GRecord::Outcome::kNoMatch;
  if (search.match != GRecordSearch::Match::kId) {
    for (size_t slot = 0; slot < slots_.size(); ++slot) {
      if (!slots_[slot]) continue;
      GRecord::Outcome outcome = SearchSlot(slot, search, store);
      if (outcome != GRecord::Outcome::kNoMatch) return outcome;
    }
    return GRecord::Outcome::kNoMatch;
  }
  if (!indexed_) BuildIndex();
  const int32_t id = search.key;
  auto found = byId_.find(id);
  const size_t first = found == byId_.end() ? kNone : FirstLive(found->second, [this, id](size_t slot) {
    return slots_[slot] && slots_[slot]->GetId() == id;
  });
  // Records before the first own match can match only below themselves.
  auto deepLive = [this](size_t slot) { return slots_[slot] && HasRecordsBelow(*slots_[slot]); };
  FirstLive(deep_, deepLive);
  // A search that finds nothing changes nothing, so the list stays as it is
  // while it is walked.
  for (size_t i = deep_.head; i < deep_.slots.size() && deep_.slots[i] < first; ++i) {
    const size_t slot = deep_.slots[i];
    if (!deepLive(slot)) continue;
    GRecord::Outcome outcome = SearchSlot(slot, search, store);
    if (outcome != GRecord::Outcome::kNoMatch) return outcome;
  }
  return first != kNone ? SearchSlot(first, search, store) : GRecord::Outcome::kNoMatch;
}

void GRecordIndex::CopyTo(GRecordComposite& composite) const {
  composite.ClearChildren();
  for (const GRecordRef& record : slots_) {
    if (record) composite.AddChild(record.Get());
  }
}

bool GRecordIndex::WriteIndex(const GRecordComposite& head, RWvostream& stream) const {
  if (!stream.UsesFileRecords() || head.CountChildren() != 0) return false;
  stream << kFileStoreStartWord << GRecordComposite::kClassId;
  head.GRecord::saveGuts(stream);
  stream << GRecordComposite::kVersion << static_cast<uint32_t>(live_);
  for (const GRecordRef& record : slots_)
    if (record && !WriteRecord(record.Get(), stream, 1)) return false;
  return true;
}

bool GRecordIndex::ReadIndex(RWvistream& stream, uint32_t* sequence) {
  if (!stream.UsesFileRecords()) return false;
  uint32_t start = 0;
  RWClassID id = 0;
  stream >> start >> id;
  if (stream.fail() || start != kFileStoreStartWord || id != GRecordComposite::kClassId) return false;
  GRecordComposite head;
  head.GRecord::restoreGuts(stream);
  if (stream.fail()) return false;
  uint32_t count = 0;
  if (!ReadChildCount(stream, &count)) return false;
  // The count is bounded by the bytes present: the slots are made at once.
  std::vector<GRecordRef> records;
  records.reserve(count);
  uint64_t nodes = 1;
  for (uint32_t i = 0; i < count; ++i) {
    records.push_back(ReadRecord(stream, 1, nodes));
    if (!records.back()) return false;
  }
  Clear();
  slots_ = std::move(records);
  live_ = slots_.size();
  *sequence = head.GetSequence();
  return true;
}

void GRecordIndex::MoveFrom(GRecordComposite& composite) {
  Clear();
  slots_.reserve(composite.CountChildren());
  for (uint32_t i = 0; i < composite.CountChildren(); ++i) {
    if (GRecord* record = composite.ChildAt(i)) slots_.emplace_back(record);
  }
  live_ = slots_.size();
  composite.ClearChildren();
}
