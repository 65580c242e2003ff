// Writing many object references of one stream in a row (a composite's
// children) without looking up the stream's current top-level write for
// each: the writer finds it once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/classlib/rwcollectable.h"
#include "platform/classlib/rwstream.h"

// The file store's back-reference word; followed by ordinal 0 it is a null
// reference.
inline constexpr uint16_t kFileStoreBackReference = 0xFFFF;

// True while a top-level write of this stream runs in the file store's form:
// a class may then put a null reference (kFileStoreBackReference, then a
// uint32 0) in one row with its fields, as RWWriteObject would write it.
bool RWWritingFileRecords(const RWvostream& stream);

// Writes references as RWWriteObject does. Outside any write of the stream,
// each Write is a top-level write of its own, as RWWriteObject's would be.
class RWObjectWriter {
 public:
  explicit RWObjectWriter(RWvostream& stream);
  RWObjectWriter(const RWObjectWriter&) = delete;
  RWObjectWriter& operator=(const RWObjectWriter&) = delete;
  void Write(const RWCollectable* object);
  // As `count` calls of Write, with the write's table looked at once: a
  // group writes its children so.
  void Write(const RWCollectable* const* objects, size_t count);

 private:
  RWvostream& stream_;
  void* table_;  // the write under way, or null
};
