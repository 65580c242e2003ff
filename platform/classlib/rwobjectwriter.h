// Writing many object references of one stream in a row (a composite's
// children) without looking up the stream's current top-level write for
// each: the writer finds it once.
#pragma once

#include "platform/classlib/rwcollectable.h"
#include "platform/classlib/rwstream.h"

// Writes references as RWWriteObject does. Outside any write of the stream,
// each Write is a top-level write of its own, as RWWriteObject's would be.
class RWObjectWriter {
 public:
  explicit RWObjectWriter(RWvostream& stream);
  RWObjectWriter(const RWObjectWriter&) = delete;
  RWObjectWriter& operator=(const RWObjectWriter&) = delete;
  void Write(const RWCollectable* object);

 private:
  RWvostream& stream_;
  void* table_;  // the write under way, or null
};
