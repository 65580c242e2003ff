// Object records: writing and reading references to collectable objects.
//
// Within one top-level write every object is written once (class id and fields)
// and referred to afterwards by ordinal; ordinal 0 is null. The same functions
// serve virtual streams (':' id '{' fields '}' / '@' ordinal) and the file
// store (0x8888 start word, uint16 id / 0xFFFF ordinal). Tables are per thread.
//
// Reading is hardened for outside data: a reader creates only classes that the
// stream's filter allows, refuses back-references to objects still being
// restored (cycles), caps the nesting depth, and on any failure disposes of
// everything the failed top-level read created and answers null.
#pragma once

#include <cstdint>

#include "platform/classlib/rwcollectable.h"
#include "platform/classlib/rwstream.h"

class RWFile;

inline constexpr uint32_t kFileStoreStartWord = 0x00008888;
inline constexpr int kMaxObjectNesting = 200;

void RWWriteObject(RWvostream& stream, const RWCollectable* object);
RWCollectable* RWReadObject(RWvistream& stream);
void RWWriteObject(RWFile& file, const RWCollectable* object);
RWCollectable* RWReadObject(RWFile& file, const RWClassFilter& filter = {});

// Bytes an object takes in the file store (4 for a top-level start word, then
// 2 + binaryStoreSize for a first occurrence or 6 for a back-reference).
uint32_t RWRecursiveStoreSize(const RWCollectable* object);

// True while a top-level read runs on this thread.
bool RWReadInProgress();

// Reads an object reference that must be of class T (or null). Anything else
// fails the stream; the caller receives null in that case.
template <typename T>
T* RWReadObjectAs(RWvistream& stream) {
  RWCollectable* object = RWReadObject(stream);
  if (object == nullptr) return nullptr;
  if (T* typed = dynamic_cast<T*>(object)) return typed;
  stream.setFail();
  // Inside a read, the failed top-level call disposes of it with the rest.
  if (!RWReadInProgress()) delete object;
  return nullptr;
}
