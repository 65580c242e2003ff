/*
 * Drives a recording peripheral with single commands, command bundles and attribute groups, then
 * compares the visits it logged, in order, with the expected list. A log entry is the peripheral's
 * prefix and the visit's name, followed by an id for attributes and transforms. Failures are
 * planted by naming a visit and a code; the tests then look for that code in the error command
 * that comes back. The log builds up over several sends, so a test with more than one compares the
 * whole sequence at its end. The later tests call the settings, port, reset and copy functions
 * directly and check identity, equality and ownership.
 */
#include <gtest/gtest.h>

#include "core/configuration.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/outputport.h"
#include "settings/state.h"
#include "tests/pipeline/recorder.h"

namespace {

using recorder::FakeTransform;
using recorder::Log;
using recorder::Recorder;

// A port whose calls answer 0, except the abort, which is counted and answers 33 so that its
// result can be recognised in an error command.
class CountingPort : public GOutputPort {
 public:
  explicit CountingPort(int* deletions = nullptr) : deletions_(deletions) {}
  ~CountingPort() override {
    // The counter lives outside the port, so a test can still read it once the port is gone.
    if (deletions_ != nullptr) ++*deletions_;
  }
  uint16_t Open(const std::u16string&) override { return 0; }
  uint16_t StartJob() override { return 0; }
  uint16_t IsDown() override { return 0; }
  uint16_t RawWrite(const void*, uint32_t, uint32_t) override { return 0; }
  uint16_t Write(const std::string&, uint32_t) override { return 0; }
  uint16_t EndJob() override { return 0; }
  uint16_t Close() override { return 0; }
  uint16_t Abort() override {
    ++aborts;
    return 33;
  }
  bool IsValid() override { return true; }
  int aborts = 0;

 private:
  int* deletions_;
};

// Runs a command through the peripheral as the chain does; answers the result,
// held by `out`.
GCommand* Send(GPeripheral& peripheral, GCommand* command, GCountedRef& out) {
  // The new command gets an owner before the call, which may put another object into the
  // reference. The returned pointer is borrowed from `out`: sending again with the same `out` can
  // end its life.
  out = command;
  peripheral.ProcessHeld(out);
  return static_cast<GCommand*>(out.Get());
}

TEST(PeripheralProcess, AnInactivePeripheralReturnsTheVeryCommand) {
  Recorder peripheral;
  peripheral.Deactivate();
  GCountedRef page(new GPageStart());
  // Marked beforehand, so that the check below shows the inactive peripheral left the mark alone.
  page.As<GCommand>()->SetChanged();
  EXPECT_EQ(peripheral.Process(page.As<GCommand>()), page.Get());
  EXPECT_EQ(page.As<GCommand>()->IsChanged(), 1);
  EXPECT_TRUE(peripheral.GetLog().empty());
}

TEST(PeripheralProcess, ANoCommandReachesNoVisit) {
  Recorder peripheral;
  GCountedRef none(new GNoCommand());
  EXPECT_EQ(peripheral.Process(none.As<GCommand>()), none.Get());
  EXPECT_TRUE(peripheral.GetLog().empty());
}

TEST(PeripheralProcess, DocumentStateFollowsTheBrackets) {
  Recorder peripheral;
  GCountedRef out;
  Send(peripheral, new GDocumentStart(), out);
  EXPECT_TRUE(peripheral.InDocument());
  Send(peripheral, new GPageStart(), out);
  EXPECT_TRUE(peripheral.InPage());
  Send(peripheral, new GPageEnd(), out);
  EXPECT_TRUE(peripheral.InDocument());
  Send(peripheral, new GDocumentEnd(), out);
  EXPECT_EQ(peripheral.GetDocumentState(), GPeripheral::kIdle);
  EXPECT_EQ(peripheral.GetLog(), (Log{"r.DocumentStart", "r.PageStart", "r.PageEnd", "r.DocumentEnd"}));
}

TEST(PeripheralProcess, AFailedVisitBecomesAnErrorCommandThatPassesOn) {
  Recorder peripheral;
  peripheral.Fail("PageStart", 7);
  GCountedRef out;
  auto* page = new GPageStart();
  GCommand* result = Send(peripheral, page, out);
  auto* error = dynamic_cast<GErrorCommand*>(result);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), 7);
  // By now `out` holds the error instead of the page, so `page` serves only as an address to
  // compare.
  EXPECT_EQ(error->GetFailedCommand(), page);
  // A second peripheral passes the error on untouched.
  Recorder next("n");
  // Called directly rather than through Send, as `out` already holds the error.
  EXPECT_EQ(next.Process(error), error);
  EXPECT_TRUE(next.GetLog().empty());
}

TEST(PeripheralProcess, AnErrorInsideABundleTakesTheChildsPlace) {
  Recorder peripheral;
  peripheral.Fail("PassThrough", 9);
  GCountedRef bundle(new GCommandComposite());
  auto* page = new GPageStart();
  auto* pass = new GPassThroughCommand("x", 1, 767, 0);
  auto* end = new GPageEnd();
  bundle->Insert(page);
  bundle->Insert(pass);
  bundle->Insert(end);
  // The mark is cleared after the inserts, so finding it set later can only come from the
  // processing.
  bundle.As<GCommand>()->ClearChanged();
  GCountedRef out;
  GCommand* result = Send(peripheral, bundle.As<GCommand>(), out);
  // Unlike a failed single command, the bundle itself is still the result; the error sits inside
  // it.
  EXPECT_EQ(result, bundle.Get());
  EXPECT_EQ(result->IsChanged(), 1);
  auto* composite = bundle.As<GCommandComposite>();
  ASSERT_EQ(composite->Count(), 3u);
  EXPECT_EQ(composite->At(0), page);
  auto* error = dynamic_cast<GErrorCommand*>(composite->At(1));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), 9);
  EXPECT_EQ(error->GetFailedCommand(), pass);
  // The rest of the bundle is left alone.
  EXPECT_EQ(composite->At(2), end);
  // Three children but two entries: the failing visit is logged as well, and the walk stops there,
  // before the page end.
  EXPECT_EQ(peripheral.GetLog(), (Log{"r.PageStart", "r.PassThrough"}));
  EXPECT_NE(composite->FindByClassId(GErrorCommand::kClassId), nullptr);
}

TEST(PeripheralProcess, AReplacedChildTakesItsPlaceInTheBundle) {
  class Swallower : public Recorder {
   public:
    // The page end is swapped for a new command without reaching the base, other commands take the
    // usual way. The id 5 lets the test recognise this very replacement.
    GCommand* Transform(GCommand* command) override {
      if (command->isA() == GPageEnd::kClassId) return new GNoCommand(5);
      return Recorder::Transform(command);
    }
  } peripheral;
  GCountedRef bundle(new GCommandComposite());
  bundle->Insert(new GPageStart());
  bundle->Insert(new GPageEnd());
  GCountedRef out;
  Send(peripheral, bundle.As<GCommand>(), out);
  // Read from the bundle and not from `out`, since the child is replaced in place.
  auto* composite = bundle.As<GCommandComposite>();
  EXPECT_EQ(composite->At(1)->isA(), GNoCommand::kClassId);
  EXPECT_EQ(composite->At(1)->GetId(), 5);
}

TEST(PeripheralProcess, AFailedAttributeVisitFailsTheCommand) {
  Recorder peripheral;
  // The name carries the attribute's id, so only the visit for 291 fails; it has to match the
  // second argument of the attribute added below.
  peripheral.Fail("SetValueAttribute:291", 12);
  auto* group = new GState(256);
  group->Add(new GValueAttribute(1, 291));
  GCountedRef out;
  auto* page = new GPageStart(group, 0);
  auto* error = dynamic_cast<GErrorCommand*>(Send(peripheral, page, out));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), 12);
  EXPECT_EQ(error->GetFailedCommand(), page);
  // The command itself was not executed.
  EXPECT_EQ(peripheral.GetLog(), Log{"r.SetValueAttribute:291"});
}

TEST(PeripheralProcess, CommandGroupsAreMergedAndOnlyChangesApplied) {
  Recorder peripheral;
  peripheral.ClearAppliedStates();
  GCountedRef out;
  auto* first = new GState(256);
  first->Add(new GValueAttribute(1, 257));
  first->Add(new GValueAttribute(1, 258));
  Send(peripheral, new GPageStart(first, 0), out);
  auto* second = new GState(256);
  second->Add(new GValueAttribute(1, 257));
  second->Add(new GValueAttribute(2, 258));
  Send(peripheral, new GPageStart(second, 0), out);
  // The second group repeats 257 with value 1, which causes no visit, and takes 258 from 1 to 2,
  // which does. Hence two attribute visits before the first page start and one before the second.
  EXPECT_EQ(peripheral.GetLog(), (Log{"r.SetValueAttribute:257", "r.SetValueAttribute:258", "r.PageStart",
                                      "r.SetValueAttribute:258", "r.PageStart"}));
  // The group kept under the commands' group id, 256, now holds the later value.
  GState* page = peripheral.GetSettingsGroup(256);
  EXPECT_EQ(static_cast<GValueAttribute*>(page->FindById(258))->GetValue(), 2);
}

TEST(PeripheralProcess, AChangedTransformIsAppliedFirstAndOnce) {
  Recorder peripheral;
  GCountedRef out;
  auto* group = new GState(244);
  // Added ahead of the transform on purpose: if the visits followed insertion order, 600 would be
  // logged first and the test would fail.
  group->Add(new GValueAttribute(1, 600));
  group->Add(new FakeTransform(177));
  auto* graphic = new GPassThroughCommand(nullptr, 0, 767, 0);
  graphic->SetAttributes(group);
  Send(peripheral, graphic, out);
  EXPECT_EQ(peripheral.GetLog(), (Log{"r.SetTransform:177", "r.SetValueAttribute:600", "r.PassThrough"}));
}

TEST(PeripheralProcess, ATransformInsideABundleGoesFirstToo) {
  // A group with a class id of its own. The copying functions are overridden together with isA, so
  // that a copy is again a Bundle and still answers 101.
  class Bundle : public GState {
   public:
    Bundle() : GState(244) {}
    RWCollectable* newSpecies() const override { return new Bundle; }
    RWCollectable* copy() const override { return new Bundle(*this); }
    RWClassID isA() const override { return 101; }
  };
  Recorder peripheral;
  GCountedRef out;
  auto* bundle = new Bundle;
  bundle->Add(new GValueAttribute(1, 600));
  bundle->Add(new FakeTransform(177));
  auto* graphic = new GPassThroughCommand(nullptr, 0, 767, 0);
  graphic->SetAttributes(bundle);
  Send(peripheral, graphic, out);
  EXPECT_EQ(peripheral.GetLog(), (Log{"r.SetTransform:177", "r.SetValueAttribute:600", "r.PassThrough"}));
}

TEST(PeripheralGroups, GetSettingsGroupCreatesOnceAndCaches) {
  Recorder peripheral;
  GState* page = peripheral.GetSettingsGroup(256);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetId(), 256);
  EXPECT_EQ(peripheral.GetSettingsGroup(256), page);
  EXPECT_EQ(peripheral.GetWorkingSettings()->Count(), 1u);
  // 999 has no group of its own here, so the working settings themselves are the answer and
  // nothing is added for it.
  EXPECT_EQ(peripheral.GetSettingsGroup(999), peripheral.GetWorkingSettings());
  // New working settings drop the cache.
  delete peripheral.NewWorkingSettings();
  GState* fresh = peripheral.GetSettingsGroup(256);
  // Looked up in the new working settings instead of compared with `page`, because a new group
  // could land on a freed group's address.
  EXPECT_EQ(peripheral.GetWorkingSettings()->FindById(256), fresh);
}

TEST(PeripheralGroups, NewSettingsHandsOutACopyOfSharedSettings) {
  Recorder a("a");
  Recorder b("b");
  auto* shared = new GState(243);
  shared->Add(new GValueAttribute(1, 1));
  a.SetSettings(shared);
  b.SetSettings(shared);
  // Both peripherals hold the same object at this point, so `a` must not give it away. The caller
  // gets an equal copy to delete, `b` keeps the original, and `a` is left with empty settings.
  GState* old = a.NewSettings();
  EXPECT_NE(old, shared);
  EXPECT_TRUE(old->isEqual(shared));
  EXPECT_EQ(b.GetSettings(), shared);
  EXPECT_EQ(a.GetSettings()->Count(), 0u);
  delete old;
  // Now `b` is the last holder, so no copy is made: the original itself is handed over, and
  // deleting it falls to the caller.
  GState* last = b.NewSettings();
  EXPECT_EQ(last, shared);
  delete last;
}

TEST(PeripheralGroups, SettersForceTheGroupId) {
  Recorder peripheral;
  peripheral.SetSettings(new GState(5));
  peripheral.SetWorkingSettings(new GState(6));
  EXPECT_EQ(peripheral.GetSettings()->GetId(), 243);
  EXPECT_EQ(peripheral.GetWorkingSettings()->GetId(), 243);
}

TEST(PeripheralPort, JobAbortAbortsOnlyAnOwnedPort) {
  int deletions = 0;
  // Declared after the counter and before the peripheral: destruction runs in reverse, so the port
  // outlives its borrower and the counter outlives the port.
  CountingPort borrowed(&deletions);
  Recorder peripheral;
  peripheral.SetPort(&borrowed, false);
  GCountedRef out;
  EXPECT_EQ(Send(peripheral, new GJobAbort(), out)->isA(), GJobAbort::kClassId);
  EXPECT_EQ(borrowed.aborts, 0);

  auto* owned = new CountingPort(&deletions);
  peripheral.SetPort(owned, true);
  // The owned port's abort answers 33, which turns the job abort into an error with that code. The
  // borrowed port was never asked, so its command came back as it was.
  auto* error = dynamic_cast<GErrorCommand*>(Send(peripheral, new GJobAbort(), out));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), 33);
  EXPECT_EQ(owned->aborts, 1);
  // Neither replacing the borrowed port nor aborting the owned one deletes anything.
  EXPECT_EQ(deletions, 0);
  // Reset frees the port it owns.
  peripheral.Reset();
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(peripheral.GetPort(), nullptr);
}

TEST(PeripheralReset, ReactivatesAndCopiesTheSettings) {
  Recorder peripheral;
  auto* settings = new GState(243);
  settings->Add(new GValueAttribute(4, 291));
  peripheral.SetSettings(settings);
  peripheral.Deactivate();
  peripheral.Reset();
  EXPECT_TRUE(peripheral.IsActive());
  // The working settings are equal but separate, so changing them during a job leaves the settings
  // themselves as they were.
  EXPECT_NE(peripheral.GetWorkingSettings(), settings);
  EXPECT_TRUE(peripheral.GetWorkingSettings()->isEqual(settings));
}

TEST(PeripheralCopy, CopiesDoNotInheritDependents) {
  Recorder child;
  Recorder parent("p");
  child.AddDependent(&parent);
  Recorder copy(child);
  EXPECT_EQ(child.GetDependents().size(), 1u);
  EXPECT_TRUE(copy.GetDependents().empty());
  // A plain copy shares the settings object with its source, whereas the deep copy below gets an
  // equal one of its own.
  EXPECT_EQ(copy.GetSettings(), child.GetSettings());
  GCountedPtr deep(child.DeepCopy());
  auto* deepCopy = deep.As<GPeripheral>();
  EXPECT_NE(deepCopy->GetSettings(), child.GetSettings());
  EXPECT_TRUE(deepCopy->GetSettings()->isEqual(child.GetSettings()));
  EXPECT_TRUE(deepCopy->GetDependents().empty());
}

TEST(PeripheralAccept, WorkingSettingsAcceptTheVisitor) {
  Recorder peripheral("p");
  peripheral.GetWorkingSettings()->Add(new GValueAttribute(1, 5));
  peripheral.GetWorkingSettings()->Add(new GStringAttribute("s", 6));
  Recorder visitor("v");
  visitor.Fail("SetValueAttribute:5", 4);
  // The first attribute's code is returned, yet the walk goes on to the string attribute, as the
  // log shows. A bundle, in contrast, stops at its first failure.
  EXPECT_EQ(peripheral.Accept(visitor), 4);
  EXPECT_EQ(peripheral.GetState(), 0);
  EXPECT_EQ(visitor.GetLog(), (Log{"v.SetValueAttribute:5", "v.SetStringAttribute:6"}));
}

TEST(PeripheralDefaults, BaseAnswers) {
  Recorder peripheral;
  // Naming the base class bypasses virtual dispatch, so the base's own answer is tested even if
  // the recorder overrides the function.
  EXPECT_EQ(peripheral.GPeripheral::QueryEnabled(), 1);
  GPeripheral::Scale scale = peripheral.GPeripheral::GetScale(nullptr, nullptr, 0, 0);
  EXPECT_EQ(static_cast<double>(scale.first), 1.0);
  EXPECT_EQ(static_cast<double>(scale.second), 1.0);
  EXPECT_EQ(peripheral.GetAddOnListId(), 64);
  EXPECT_EQ(peripheral.GetAddOnKind(), 6);
  EXPECT_EQ(peripheral.GetAddOnMode(), 2);
  EXPECT_EQ(peripheral.GetConfiguration()->GetId(), 198);
  EXPECT_TRUE(peripheral.IsKindOf(760));
  EXPECT_TRUE(peripheral.IsKindOf(753));
}

}  // namespace
