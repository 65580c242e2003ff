// Object records: writing and reading references to collectable objects.
//
// Within one top-level write every object is written once (class id and fields)
// and referred to afterwards by ordinal; ordinal 0 is null. The same functions
// serve virtual streams (':' id '{' fields '}' / '@' ordinal) and the file
// store (0x8888 start word, uint16 id / 0xFFFF ordinal). Classes with ids in
// the string-named range are written by name (0x888F name, then 0x888E and the
// name's index, counted from 0 in order of first use). Tables are per thread;
// a read's table also hangs on its stream, where nested references find it.
//
// Reading is hardened for outside data: a reader creates only classes that the
// stream's filter allows, refuses back-references to objects still being
// restored (cycles, which counted objects could never free; a link to an
// owner, which the reader only identifies, is the exception), caps the nesting
// depth, and on any failure disposes of everything the failed top-level read
// created and answers null. While a read runs, the reader itself holds every
// object it created, so a class's restore may drop what it read without
// leaving the reader a dangling entry; objects that nobody took are freed when
// the top-level read ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include "platform/classlib/rwcollectable.h"
#include "platform/classlib/rwstream.h"

class RWFile;

inline constexpr uint32_t kFileStoreStartWord = 0x00008888;
inline constexpr int kMaxObjectNesting = 200;
// Nodes the graph of one top-level read may have when every reference is
// followed as if it were a separate copy.
inline constexpr uint64_t kMaxUnfoldedNodes = uint64_t{1} << 22;
// Class ids written as class names.
inline constexpr RWClassID kFirstNamedClassId = 0x9000;
inline constexpr RWClassID kLastNamedClassId = 0xF000;

void RWWriteObject(RWvostream& stream, const RWCollectable* object);
RWCollectable* RWReadObject(RWvistream& stream);
// Gives up the reader's hold on `object` when it is the object that the
// innermost restore running on `stream` has just read (its first
// occurrence): the caller, that restore, takes the hold over, as the
// object's only holder, and keeps it until the read ends. False, nothing
// changed, for any other object (a back-reference, one read elsewhere).
bool RWHandOverReadHold(RWvistream& stream, const RWCollectable* object);
void RWWriteObject(RWFile& file, const RWCollectable* object);
RWCollectable* RWReadObject(RWFile& file, const RWClassFilter& filter = {});

// Collections a class writes inline among its fields (the collection form):
// the first time the mark 0x3A, the count, then the elements, which the
// caller writes when *writeElements is set; a collection written before in
// the same top-level write as 0x40 and its ordinal. A collection takes an
// ordinal as an object does.
void RWWriteCollectionStart(RWvostream& stream, const void* collection, uint32_t count, bool* writeElements);
// Reads that start: *count elements follow (none for the back-reference form,
// which must name this collection). False, with the stream failed, for any
// other form. `ownersRestoring`: the collection names owners whenever it has
// any, and some are being restored now (older files of this build left such
// collections empty and numbered differently; they are still read).
bool RWReadCollectionStart(RWvistream& stream, const void* collection, uint32_t* count, bool ownersRestoring);
// True when an object being restored around the current one passes the test.
bool RWRestoringAnyOther(const RWvistream& stream, bool (*test)(const RWCollectable* object));
// Reads an element that may name an owner still being restored. Such an owner
// is answered for identification only: the caller neither keeps nor frees it.
RWCollectable* RWReadOwnerLink(RWvistream& stream);
// True when the current top-level write of this stream wrote the object.
bool RWWrittenBefore(const RWvostream& stream, const RWCollectable* object);

// Bytes an object takes in the file store (4 for a top-level start word, then
// 2 + binaryStoreSize for a first occurrence or 6 for a back-reference).
uint32_t RWRecursiveStoreSize(const RWCollectable* object);

// True while a top-level read runs on this thread.
bool RWReadInProgress();
// True while a top-level read of this stream runs.
bool RWReadInProgress(const RWvistream& stream);

// Frees an object that a top-level read handed out and that nobody holds.
void RWDisposeUnheld(RWCollectable* object);

// Dynamic types already found to be of class T. A dynamic_cast across the
// loaded images compares type names at every level of the class hierarchy;
// objects read are of a few classes, so the answer for a type is kept. Only
// types whose cast is a plain static_cast are kept, and all is forgotten when
// a class leaves the factory (its image may be going, and another type could
// later sit where its type information was).
template <typename T>
class RWKnownKinds {
 public:
  static T* Cast(RWCollectable* object) {
    if constexpr (requires(RWCollectable* p) { static_cast<T*>(p); }) {
      const std::type_info* type = &typeid(*object);
      const uint32_t removals = RWFactory::Instance().removals();
      if (removals_.load(std::memory_order_acquire) != removals) Forget(removals);
      const size_t at = SlotOf(type);
      for (size_t i = 0; i < kProbes; ++i)
        if (slots_[(at + i) % kSlots].load(std::memory_order_relaxed) == type) return static_cast<T*>(object);
      T* typed = dynamic_cast<T*>(object);
      if (typed != nullptr && typed == static_cast<T*>(object)) Learn(type, at);
      return typed;
    } else {
      return dynamic_cast<T*>(object);
    }
  }

 private:
  // A few places for each type; type information objects lie 16 bytes or more
  // apart. A page's objects are of some fifty classes: the table is roomy
  // enough that they rarely push one another out.
  static constexpr size_t kSlots = 256;
  static constexpr size_t kProbes = 4;
  static size_t SlotOf(const std::type_info* type) { return (reinterpret_cast<uintptr_t>(type) >> 4) % kSlots; }

  static void Forget(uint32_t removals) {
    for (auto& slot : slots_) slot.store(nullptr, std::memory_order_relaxed);
    removals_.store(removals, std::memory_order_release);
  }
  // Takes the first free place, or the last one when all are taken.
  static void Learn(const std::type_info* type, size_t at) {
    size_t i = 0;
    while (i + 1 < kProbes && slots_[(at + i) % kSlots].load(std::memory_order_relaxed) != nullptr) ++i;
    slots_[(at + i) % kSlots].store(type, std::memory_order_relaxed);
  }

  static inline std::atomic<const std::type_info*> slots_[kSlots] = {};
  static inline std::atomic<uint32_t> removals_{0};
};

// An object just read as one that must be of class T (or null): anything
// else fails the stream, and the caller receives null.
template <typename T>
T* RWTypedRead(RWvistream& stream, RWCollectable* object) {
  if (object == nullptr) return nullptr;
  if (T* typed = RWKnownKinds<T>::Cast(object)) return typed;
  stream.setFail();
  // Inside a read of this stream the failed top-level call disposes of it.
  if (!RWReadInProgress(stream)) RWDisposeUnheld(object);
  return nullptr;
}

// Reads an object reference that must be of class T (or null). Anything else
// fails the stream; the caller receives null in that case.
template <typename T>
T* RWReadObjectAs(RWvistream& stream) {
  return RWTypedRead<T>(stream, RWReadObject(stream));
}
