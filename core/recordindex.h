// The top-level records of an on-disk store, in storing order.
//
// Page filters take records out of the middle and by id (a booklet takes its
// pages in folding order), so each operation costs O(log n) rather than a walk
// or a shift of the list:
//  - records stay in their slots; a taken one leaves an empty slot, and the
//    slots are compacted when half of them are empty;
//  - a Fenwick tree over the slots counts the records before a slot, which
//    turns positions into slots and back;
//  - records are indexed by their own id, and the slots of records that have
//    records below them (composites with children, nested stores) are kept
//    apart: a search by id visits only those before the first record whose
//    own id matches, so the first match in storing order, depth first, still
//    wins as in a walk.
// The id index is made by the first search by id (most stores are only
// written and walked) and then kept up. Its lists are slots in ascending
// order, appended as records are; a slot that was emptied or now holds
// another kind of record stays in them until a search passes it or a
// compaction makes the index anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/storerecord.h"

class RWvistream;
class RWvostream;

class GRecordIndex {
 public:
  size_t Count() const { return live_; }
  // The record at a position, or null past the end.
  GRecord* At(size_t position) const;
  void Append(GRecord* record);
  void RemoveAt(size_t position);
  // Puts `record` in the position's place (a replaced object's new record).
  void SetAt(size_t position, GRecord* record);
  void Clear();
  // Hands each record to `visit` in order, without turning positions into
  // slots; stops (false) at the first that `visit` answers false for.
  template <typename Visit>
  bool ForEach(Visit&& visit) const {
    for (const GRecordRef& record : slots_)
      if (record && !visit(*record)) return false;
    return true;
  }
  // The objects that the records stand for (composites count their children).
  uint32_t CountObjects() const;

  // Runs a search over the records in order, as a composite record's children
  // do; a record that acts on itself is removed (take) or swapped (replace).
  GRecord::Outcome Search(GRecordSearch& search, MPersistentCompositeOnDiskImp& store);

  // The records as a composite record's children (for writing the index), and
  // back (after reading it); MoveFrom leaves `composite` without children.
  void CopyTo(GRecordComposite& composite) const;
  void MoveFrom(GRecordComposite& composite);

  // The index as the store file keeps it: the object stream's file form of
  // `head` (a record composite without children) holding the records. A page
  // holds hundreds of records, each written once, all plain records or
  // record composites: those are written here, each in one copy where the
  // stream has room, without the stream's table of objects. False, with the stream to be thrown away,
  // when a record is of another form or held twice (a back-reference):
  // the object stream writes those.
  bool WriteIndex(const GRecordComposite& head, RWvostream& stream) const;
  // Reads an index of those forms back into the records, with the head's
  // sequence number. False, the records as they were, for any other bytes:
  // the object stream then reads them or refuses them.
  bool ReadIndex(RWvistream& stream, uint32_t* sequence);

 private:
  // Records before `slot` (exclusive).
  size_t Before(size_t slot) const;
  // The slot holding the record at `position` (which must exist).
  size_t SlotOf(size_t position) const;
  void AddToTree(size_t slot, int delta);
  // RemoveAt and SetAt for a slot that holds a record.
  void RemoveSlot(size_t slot);
  void SetSlot(size_t slot, GRecord* record);
  // Ascending slots, with stale ones that searches skip; `head` is the first
  // that may still be live.
  struct SlotList {
    std::vector<size_t> slots;
    size_t head = 0;
  };
  void Index(size_t slot);
  void BuildIndex();
  // The first live slot of `list` (kNone when there is none), given whether
  // a slot still belongs there.
  template <typename Live>
  static size_t FirstLive(SlotList& list, Live live);
  static void AddSlot(SlotList& list, size_t slot);
  void Compact();
  // The Fenwick tree of slots that are all occupied (live_ set to match).
  void BuildTree();
  // Acts on the outcome of the search of the record in `slot`.
  GRecord::Outcome Settle(size_t slot, GRecord::Outcome outcome, const GRecordSearch& search,
                          GRecordRef& replacement);
  GRecord::Outcome SearchSlot(size_t slot, GRecordSearch& search, MPersistentCompositeOnDiskImp& store);

  std::vector<GRecordRef> slots_;  // empty: taken
  // 1-based Fenwick tree of occupied slots; empty while no slot is (made
  // at the first removal).
  std::vector<uint32_t> tree_;
  std::unordered_map<int32_t, SlotList> byId_;
  SlotList deep_;
  bool indexed_ = false;
  size_t live_ = 0;
};
