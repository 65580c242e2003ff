// Commands as a page file stores them (the file store's form): a command
// without a group, and with a group whose children fill more than one batch
// of the group's writer or share an object, against bytes spelled from the
// record layout. The same objects in the binary stream, where a null group is
// the virtual streams' back-reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/colour.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/nullcommand.h"
#include "tests/pipeline/graphicfixtures.h"
#include "tests/platform/streams/stream_helpers.h"

namespace store_form_test {

namespace {

using gfx::WithSerial;
using golden::Bytes;

// A group that takes children as they come (twice the same one, too).
struct RawState : GState {
  using GAttributeComposite::MutableChildren;
};

// File store: the component's head (version 1, id, serial).
Bytes& Head(Bytes& b, uint16_t classId, int32_t id, int32_t serial) {
  return b.u16(classId).i32(1).i32(id).i32(serial);
}
// A cap: attribute version and state, graphic attribute and cap versions, style.
Bytes& Cap(Bytes& b, int32_t serial, int32_t state, int32_t style) {
  return Head(b, GCap::kClassId, 166, serial).i32(1).i32(state).i32(1).i32(1).i32(style);
}
Bytes& BackReference(Bytes& b, uint32_t ordinal) { return b.u16(0xFFFF).u32(ordinal); }

struct Case {
  const char* name;
  std::function<GCommand*()> make;
  std::function<Bytes()> fileStore;
};

// 20 caps (serials 100..119, style = index), the child at 17 being the one
// at 3 again: more than one batch of 16, and a back-reference in the second.
GState* TwentyCaps() {
  auto* state = WithSerial(new RawState, 90);
  state->SetId(7);
  state->SetState(1);
  std::vector<GCap*> caps;
  for (int32_t i = 0; i < 20; ++i) {
    GCap* cap = i == 17 ? caps[3] : WithSerial(new GCap(i, 166), 100 + i);
    cap->SetState(i % 2);
    caps.push_back(cap);
    state->MutableChildren().Append(cap);
  }
  return state;
}

Bytes TwentyCapsBytes() {
  Bytes b;
  b.u32(0x8888);
  Head(b, GNullCommand::kClassId, 5, 80).i32(1);
  Head(b, kStateClassId, 7, 90).i32(1).i32(1).i32(1).u32(20);
  // Ordinals: the command 1, the group 2, the caps from 3.
  for (int32_t i = 0; i < 20; ++i) {
    if (i == 17) {
      BackReference(b, 3 + 3);
    } else {
      Cap(b, 100 + i, i % 2, i);
    }
  }
  return b.i32(1).u32(1);  // GState's version, the null command's
}

// A bundle whose pen and brush share one paint.
GGraphicBundle* SharedPaintBundle() {
  auto* colour = WithSerial(new GRGBColor(1, 2, 3, 4), 54);
  auto* paint = WithSerial(new GColorPaint(colour), 53);
  auto* bundle = WithSerial(new GGraphicBundle, 50);
  auto* pen = WithSerial(new GPen(3, paint, 0), 51);
  auto* brush = WithSerial(new GBrush(paint, 0), 52);
  bundle->SetPen(pen);
  bundle->SetBrush(brush);
  bundle->SetState(0);
  pen->SetState(1);
  brush->SetState(0);
  return bundle;
}

Bytes SharedPaintBundleBytes() {
  Bytes b;
  b.u32(0x8888);
  Head(b, GNullCommand::kClassId, 0, 60).i32(1);
  Head(b, GGraphicBundle::kClassId, 244, 50).i32(1).i32(0).i32(1).u32(2);
  Head(b, GPen::kClassId, 160, 51).i32(1).i32(1).i32(1).i32(1).i16(3);
  Head(b, GColorPaint::kClassId, 0, 53).i32(1).i32(1);
  Head(b, GRGBColor::kClassId, 0, 54).i32(1).i32(1).u8(1).u8(2).u8(3).u8(4);
  Head(b, GBrush::kClassId, 154, 52).i32(1).i32(0).i32(1).i32(1);
  BackReference(b, 4);  // the paint: command 1, bundle 2, pen 3, paint 4
  return b.i32(1).i32(1).u32(1);  // GState's and the bundle's versions, the null command's
}

std::vector<Case> Cases() {
  return {
      {"no group", [] { return WithSerial(new GNullCommand(9), 70); },
       [] {
         Bytes b;
         b.u32(0x8888);
         Head(b, GNullCommand::kClassId, 9, 70).i32(1);
         return BackReference(b, 0).u32(1);
       }},
      {"group of twenty", [] { return WithSerial(new GNullCommand(TwentyCaps(), 5), 80); }, TwentyCapsBytes},
      {"bundle sharing a paint", [] { return WithSerial(new GNullCommand(SharedPaintBundle(), 0), 60); },
       SharedPaintBundleBytes},
  };
}

std::vector<uint8_t> Write(int kind, const RWCollectable* object) {
  return streamtest::WriteBytes(kind, [object](RWvostream& s) { RWWriteObject(s, object); });
}

TEST(CommandStoreForm, FileStoreBytesFollowTheLayout) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    GCountedPtr command(c.make());
    const std::vector<uint8_t> expected = c.fileStore().get();
    EXPECT_EQ(Write(streamtest::kFileStore, command.Get()), expected);
    EXPECT_EQ(RWRecursiveStoreSize(command.Get()), expected.size());
    // Read back and written again: the same bytes.
    RWMemorySource source(expected);
    RWFileStoreIStream in(source);
    GCountedPtr back(RWReadObjectAs<MPersistentComponent>(in));
    ASSERT_TRUE(back);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(Write(streamtest::kFileStore, back.Get()), expected);
  }
}

// In a sink without room every value goes through the stream's operators:
// the bytes, and where a short sink stops, are the same.
TEST(CommandStoreForm, ASinkWithoutRoomTakesTheSameBytes) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    GCountedPtr command(c.make());
    const std::vector<uint8_t> expected = c.fileStore().get();
    // Short sinks stop inside the command's row, at the null reference or
    // the group's head, and further on.
    for (size_t limit : {expected.size(), size_t{20}, size_t{21}, size_t{26}, size_t{40}, expected.size() - 1}) {
      streamtest::ClosedSink sink(limit);
      RWFileStoreOStream stream(sink);
      RWWriteObject(stream, command.Get());
      EXPECT_EQ(stream.good(), limit >= expected.size()) << limit;
      ASSERT_LE(sink.bytes_.size(), std::min(limit, expected.size())) << limit;
      EXPECT_TRUE(std::equal(sink.bytes_.begin(), sink.bytes_.end(), expected.begin())) << limit;
    }
  }
}

TEST(CommandStoreForm, ANullGroupInTheBinaryStreamIsTheVirtualBackReference) {
  GCountedPtr command(WithSerial(new GNullCommand(9), 70));
  EXPECT_EQ(Write(streamtest::kBinary, command.Get()),
            Bytes().open(GNullCommand::kClassId).component(9, 70).i32(1).ref(0).u32(1).close().get());
  // Saved alone, outside any write: the group is a top-level write of its own.
  Bytes alone;
  alone.i32(1).i32(9).i32(70).i32(1).u32(0x8888);
  BackReference(alone, 0).u32(1);
  EXPECT_EQ(streamtest::WriteBytes(streamtest::kFileStore, [&](RWvostream& s) { command->saveGuts(s); }), alone.get());
}

}  // namespace

}  // namespace store_form_test
