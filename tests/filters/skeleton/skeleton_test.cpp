// The page filters' collectable skeleton: registration under their names,
// class ids and kinds, the stored form (peripheral part, class version, own
// fields), equality, and that commands' settings never flow into a filter.
#include <gtest/gtest.h>

#include <memory>

#include "filters/backcoverfilter.h"
#include "filters/copypagefilter.h"
#include "filters/letterheadfilter.h"
#include "filters/manualduplexfilter.h"
#include "filters/reversefilter.h"
#include "pipeline/documentcommands.h"
#include "platform/classlib/rwbstream.h"
#include "settings/valueattribute.h"

namespace {

std::vector<uint8_t> Save(const RWCollectable& object) {
  RWVectorSink sink;
  RWbostream out(sink);
  RWWriteObject(out, &object);
  EXPECT_FALSE(out.fail());
  return sink.Bytes();
}

std::unique_ptr<RWCollectable> Restore(const std::vector<uint8_t>& bytes) {
  RWMemorySource source(bytes);
  RWbistream in(source);
  return std::unique_ptr<RWCollectable>(RWReadObject(in));
}

TEST(FilterSkeleton, ClassesAreRegisteredWithTheirIds) {
  const struct {
    const char* name;
    RWClassID id;
    std::shared_ptr<GPeripheral> made;
  } cases[] = {
      {"GReverseFilter", 1109, std::make_shared<GReverseFilter>()},
      {"GManualDuplexFilter", 1110, std::make_shared<GManualDuplexFilter>()},
      {"GBackCoverFilter", 1111, std::make_shared<GBackCoverFilter>()},
      {"GCopyPageFilter", 1113, std::make_shared<GCopyPageFilter>()},
      {"GLetterheadFilter", 1114, std::make_shared<GLetterheadFilter>()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.made->isA(), c.id) << c.name;
    for (RWClassID kind : {c.id, RWClassID{760}, RWClassID{753}, RWClassID{751}})
      EXPECT_TRUE(c.made->IsKindOf(kind)) << c.name << " " << kind;
    std::unique_ptr<RWCollectable> back = Restore(Save(*c.made));
    ASSERT_NE(back, nullptr) << c.name;
    EXPECT_EQ(back->isA(), c.id) << c.name;
    EXPECT_TRUE(static_cast<MPersistentComponent*>(back.get())->IsDeepEqual(c.made.get())) << c.name;
    // No document yet: no change flags.
    EXPECT_EQ(c.made->GetChangeFlags(), 0) << c.name;
  }
}

// The stored form after the peripheral part: the class version 1, then the
// own fields (the manual-duplex filter's 16-bit second-pass source).
TEST(FilterSkeleton, StoredFormEndsWithVersionAndOwnFields) {
  GReverseFilter reverse;
  GManualDuplexFilter duplex(0x1234);
  std::vector<uint8_t> plain = Save(reverse);
  std::vector<uint8_t> own = Save(duplex);
  ASSERT_EQ(own.size(), plain.size() + 2);
  // The tail of the object before its closing mark: version (4 bytes,
  // little-endian) and the source.
  ASSERT_EQ(own.back(), '}');
  EXPECT_EQ(std::vector<uint8_t>(own.end() - 7, own.end() - 1), (std::vector<uint8_t>{1, 0, 0, 0, 0x34, 0x12}));
  EXPECT_EQ(std::vector<uint8_t>(plain.end() - 5, plain.end() - 1), (std::vector<uint8_t>{1, 0, 0, 0}));
  auto back = Restore(own);
  auto* restored = dynamic_cast<GManualDuplexFilter*>(back.get());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->GetSecondPassSource(), 0x1234);
  GManualDuplexFilter other(1);
  EXPECT_FALSE(restored->IsDeepEqual(&other));
}

TEST(FilterSkeleton, StoredSizeMatchesTheBytes) {
  GManualDuplexFilter duplex(7);
  GLetterheadFilter letterhead;
  EXPECT_EQ(duplex.binaryStoreSize(), letterhead.binaryStoreSize() + 2);
}

// Settings a command carries stay out of the filter's own settings.
TEST(FilterSkeleton, CommandSettingsDoNotFlowIntoTheFilter) {
  GLetterheadFilter filter;
  auto* group = new GState(kPageGroupId);
  group->Add(new GValueAttribute(90, 265));
  GCountedRef start(new GPageStart(group, 0));
  GCountedRef answer(filter.Process(static_cast<GCommand*>(start.Get())));
  EXPECT_EQ(filter.GetWorkingSettings()->FindById(265), nullptr);
  EXPECT_EQ(filter.GetSettings()->FindById(265), nullptr);
}

}  // namespace
