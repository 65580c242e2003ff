// The no-op a spooling filter answers for each command it keeps: the same
// object serves again only while nobody else holds it, it comes back plain
// (no group, id 0, unchanged), and it takes a serial number as a new object
// would, so the numbers of what is made after it do not depend on the reuse.
#include <gtest/gtest.h>

#include <vector>

#include "filters/spoolingfilter.h"
#include "pipeline/jobcommands.h"
#include "pipeline/nullcommand.h"

namespace {

class SwallowingFilter : public GSpoolingFilter {
 public:
  SwallowingFilter() : GSpoolingFilter(".pg", ".ft") {}
  GCommand* Answer() { return Swallowed(); }

 protected:
  void TakeWalkedPage(GCommand*) override {}
};

struct Case {
  const char* name;
  // Whether the caller still holds the first answer when it asks again.
  bool held;
  // Whether the caller marked the first answer changed.
  bool changed;
};

TEST(SwallowedAnswer, ReusedOnlyWhenNobodyElseHoldsIt) {
  const std::vector<Case> cases = {
      {"dropped", false, false},
      {"dropped after a change mark", false, true},
      {"still held", true, false},
      {"still held and changed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwallowingFilter filter;
    GCountedRef first(filter.Answer());
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_EQ(first->isA(), GNoCommand::kClassId);
    auto* firstCommand = static_cast<GCommand*>(first.Get());
    if (c.changed) firstCommand->SetChanged();
    const MPersistentComponent* firstObject = first.Get();
    const int32_t firstSerial = first->GetSerialNumber();
    if (!c.held) first.Reset();
    GCountedRef second(filter.Answer());
    ASSERT_NE(second.Get(), nullptr);
    auto* secondCommand = static_cast<GCommand*>(second.Get());
    EXPECT_EQ(second->isA(), GNoCommand::kClassId);
    EXPECT_EQ(second.Get() == firstObject, !c.held);
    EXPECT_EQ(secondCommand->GetId(), 0);
    EXPECT_EQ(secondCommand->GetAttributes(), nullptr);
    EXPECT_EQ(secondCommand->IsChanged(), 0);
    // A later number than the first, and the next object made follows it.
    EXPECT_GT(second->GetSerialNumber(), firstSerial);
    GCountedRef after(new GNullCommand(0));
    EXPECT_EQ(after->GetSerialNumber(), second->GetSerialNumber() + 1);
    // A held first answer keeps its own state.
    if (c.held) EXPECT_EQ(firstCommand->IsChanged(), c.changed ? 1 : 0);
  }
}

TEST(SwallowedAnswer, OutlivesTheFilterWhileHeld) {
  GCountedRef kept;
  {
    SwallowingFilter filter;
    kept = filter.Answer();
  }
  ASSERT_NE(kept.Get(), nullptr);
  EXPECT_EQ(kept->isA(), GNoCommand::kClassId);
  EXPECT_EQ(kept->GetReferenceCount(), 0);
}

}  // namespace
