// Checks that an object's file-store form is the same whether its values go
// into a sink's room a row at a time or through the operators one by one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "tests/platform/streams/stream_helpers.h"

namespace roomcheck {

using NoRoomSink = streamtest::ClosedSink;

// The object's file-store form written into a sink's room must be what the
// operators write one value at a time: whole, and cut off at every length,
// where both stop at the same value and fail. Answers the whole form.
inline std::vector<uint8_t> SameWithOrWithoutRoom(const RWCollectable* object) {
  NoRoomSink plain(SIZE_MAX);
  {
    RWFileStoreOStream stream(plain);
    RWWriteObject(stream, object);
    EXPECT_TRUE(stream.good());
  }
  RWVectorSink roomy;
  {
    RWFileStoreOStream stream(roomy);
    RWWriteObject(stream, object);
    EXPECT_TRUE(stream.good());
  }
  EXPECT_EQ(roomy.Bytes(), plain.bytes_);
  // The start word, then the class id.
  EXPECT_GE(plain.bytes_.size(), 6u);
  if (plain.bytes_.size() >= 6) EXPECT_EQ(plain.bytes_[4] | plain.bytes_[5] << 8, object->isA());
  for (size_t cut = 0; cut < plain.bytes_.size(); ++cut) {
    std::vector<uint8_t> buffer(cut + 1, 0xEE);
    RWBufferSink bounded(buffer.data(), cut);
    RWFileStoreOStream roomStream(bounded);
    RWWriteObject(roomStream, object);
    NoRoomSink cutPlain(cut);
    RWFileStoreOStream plainStream(cutPlain);
    RWWriteObject(plainStream, object);
    EXPECT_TRUE(roomStream.fail() && plainStream.fail()) << cut;
    EXPECT_EQ(bounded.Position(), cutPlain.Position()) << cut;
    EXPECT_TRUE(std::equal(cutPlain.bytes_.begin(), cutPlain.bytes_.end(), buffer.begin())) << cut;
    EXPECT_EQ(buffer[cut], 0xEE) << cut;
    if (testing::Test::HasFailure()) break;
  }
  return plain.bytes_;
}

}  // namespace roomcheck
