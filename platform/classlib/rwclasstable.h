// The factory's lookup table (rwcollectable.cpp keeps it), open to the object
// reader, which makes an object for every first occurrence it reads: the
// lookup and the creator's call then happen in the reader's own frame.
#pragma once

#include <atomic>

#include "platform/classlib/rwcollectable.h"

// What the factory knows of a registered class. Entries never change and are
// never freed (lookups may be running), so one load gives a creator and a
// name that belong together.
struct RWClassEntry {
  RWCreator creator;  // never null: a class registered without one makes none
  const char* name;
};

// Indexed by class id; null where no class is registered. Each library that
// holds the class library keeps its own, as it keeps its own registrations.
extern std::atomic<const RWClassEntry*> gRWClassTable[1 << 16] __attribute__((visibility("hidden")));

inline const RWClassEntry* RWFindClass(RWClassID id) { return gRWClassTable[id].load(std::memory_order_acquire); }
