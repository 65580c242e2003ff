// GKeyedObjectTable: a hash table from unsigned 32-bit keys to collectable
// objects, whose owner decides through a policy callback what happens when
// entries are restored over existing ones, merged or removed.
//
// The table never deletes a value on its own account except where the policy
// tells it to (restore and RemoveMatching); values belong to whoever inserted
// them, and destroying the table drops the entries without deleting values.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/classlib/rwcollectable.h"
#include "platform/classlib/rwstream.h"

class RWFile;

// Policy operations.
enum GKeyedPolicyOp : int32_t {
  kPolicyRemove = 1,    // (null, value): 1 removes and deletes the value
  kPolicyInserted = 3,  // (restored, null): a restored value went in under a new key
  kPolicyReplace = 5,   // (restored, existing): 1 replaces existing, else restored is dropped
  kPolicyEqual = 6,     // (value, other): equality
};

using GKeyedPolicy = std::function<int32_t(RWCollectable* value, RWCollectable* other, int32_t op)>;

// Save filter phases: 0 count (1 includes the value), 1 write (1 writes it now),
// 2 after writing it.
// Decides whether a value read under a key may enter the table at all; a
// refused value is deleted. Unset: every value.
using GKeyedAccept = std::function<bool(uint32_t key, RWCollectable* value)>;

using GKeyedSaveFilter = std::function<int32_t(RWCollectable* value, int32_t phase, uint32_t argument)>;

class GKeyedObjectTable {
 public:
  explicit GKeyedObjectTable(GKeyedPolicy policy = {});
  ~GKeyedObjectTable();
  GKeyedObjectTable(const GKeyedObjectTable&) = delete;
  GKeyedObjectTable& operator=(const GKeyedObjectTable&) = delete;

  // 0 when the key is present; else adds the entry and answers 1.
  int32_t Insert(uint32_t key, RWCollectable* value);
  RWCollectable* Find(uint32_t key) const;
  int32_t Contains(uint32_t key) const;
  // Removes the entry and answers its value (not deleted), or null.
  RWCollectable* Take(uint32_t key);
  uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }
  // The keys of all entries.
  std::vector<uint32_t> Keys() const;
  // Removes some entry and answers its value (not deleted) and key, or null
  // when the table is empty. Allocates nothing, so teardown can empty a table.
  RWCollectable* TakeAny(uint32_t* key);
  // Removes and deletes the values for which the policy answers 1 to
  // kPolicyRemove; without a policy nothing is removed.
  void RemoveMatching();
  // Calls f for every entry (the table must not change meanwhile).
  void ForEach(const std::function<void(uint32_t key, RWCollectable* value)>& f) const;

  // Writes the count of admitted values, then key and value of each. Answers
  // 1, or 0 when the stream failed (for a file: when its bytes could not be
  // handed to the system).
  int32_t SaveTo(RWvostream& stream, const GKeyedSaveFilter& filter = {}, uint32_t argument = 0) const;
  int32_t SaveTo(RWFile& file, const GKeyedSaveFilter& filter = {}, uint32_t argument = 0) const;
  // Reads entries and merges them through the policy. Entries read before a
  // failure stay. Answers 1, or 0 when the stream failed.
  int32_t RestoreFrom(RWvistream& stream, const GKeyedAccept& accept = {});
  int32_t RestoreFrom(RWFile& file, const RWClassFilter& classFilter = {}, const GKeyedAccept& accept = {});

 private:
  GKeyedPolicy policy_;
  std::unordered_map<uint32_t, RWCollectable*> entries_;
};
