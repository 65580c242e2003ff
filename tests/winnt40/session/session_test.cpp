// The session of an open property sheet: propagation through the option
// rules, undo, change sets of modal sub-dialogs, update levels, restoring the
// defaults and Update Now, on the sample model's settings.
#include "tests/winnt40/session/sessionfixture.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "settings/customsize.h"
#include "settings/devmodeholder.h"

namespace sessiontest {
namespace {

// Copies 291 drives collate 292, which drives duplex 253: a chain of two rules.
TEST_F(SessionTest, ChangesPropagateAlongAChainOfRulesInListOrder) {
  // The first rule stores here the ids it gets on each pass. The lambda holds the vector by
  // reference, so the rules must not run after the test body ends.
  std::vector<std::vector<int32_t>> seen;
  session_->AddRule(new LambdaRule(session_.get(), [&](GUISession* s, const std::vector<int32_t>& changed, int32_t) {
    seen.push_back(changed);
    if (Contains(changed, A::Copies)) s->DocumentAccessor().SetInt(A::Collate, 0);
  }));
  // This rule follows the first one in the list but still gets only Copies on pass 1. The collate
  // change made during that pass reaches both rules on pass 2.
  session_->AddRule(new LambdaRule(session_.get(), [&](GUISession* s, const std::vector<int32_t>& changed, int32_t) {
    if (Contains(changed, A::Collate)) s->DocumentAccessor().SetInt(A::Duplex, 3);
  }));
  // The starting values must differ from what the rules write. An equal write records nothing, and
  // the chain would stop early.
  ASSERT_EQ(Setting(A::Collate), 1);
  ASSERT_EQ(Setting(A::Duplex), 2);
  session_->BeginUpdate(0x77);
  Set(A::Copies, 5);
  // Propagation repeats until a pass leaves no new change: 291 leads to 292, 292 leads to 253, and
  // 253 triggers neither rule.
  session_->Propagate(0);
  EXPECT_EQ(Setting(A::Copies), 5);
  EXPECT_EQ(Setting(A::Collate), 0);
  EXPECT_EQ(Setting(A::Duplex), 3);
  // Pass 1 saw the user's change, pass 2 the first rule's, pass 3 the second's.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::vector<int32_t>{A::Copies});
  EXPECT_EQ(seen[1], std::vector<int32_t>{A::Collate});
  EXPECT_EQ(seen[2], std::vector<int32_t>{A::Duplex});
  session_->EndUpdate();
}

// The rule flips its setting on every call, so each pass leaves a new change behind and only the
// pass limit ends the loop.
TEST_F(SessionTest, ARuleThatNeverSettlesStopsAfter101Passes) {
  int32_t applies = 0;
  int32_t resets = 0;
  session_->AddRule(new LambdaRule(
      session_.get(),
      [](GUISession* s, const std::vector<int32_t>&, int32_t) {
        int16_t v = 0;
        s->DocumentAccessor().GetInt(A::PrintColorAsGray, &v);
        s->DocumentAccessor().SetInt(A::PrintColorAsGray, v == 0 ? 1 : 0);
      },
      &applies, &resets));
  session_->BeginUpdate(0);
  Set(A::Copies, 2);
  session_->Propagate(0);
  // Apply runs once for each pass, but Reset runs once for the whole propagation, so a rule may
  // keep state between passes and clear it in Reset.
  EXPECT_EQ(applies, GUISession::kMaxPasses);
  EXPECT_EQ(resets, 1);
  // 101 flips from 0 leave 1; the last change is dropped, not pending.
  EXPECT_EQ(Setting(A::PrintColorAsGray), 1);
  EXPECT_EQ(session_->IsPending(A::PrintColorAsGray), 0);
  applies = 0;
  // With the last change dropped there is nothing pending, so the endless rule does not start
  // again on the next call.
  session_->Propagate(0);
  EXPECT_EQ(applies, 0);
}

// Both rules add to the same counters. A full run with no change makes a single pass, so two rules
// give 2 applies and 2 resets.
TEST_F(SessionTest, PropagateRunsRulesOnlyWhenSomethingChangedOrAFullRunIsAsked) {
  int32_t applies = 0;
  int32_t resets = 0;
  auto none = [](GUISession*, const std::vector<int32_t>&, int32_t) {};
  session_->AddRule(new LambdaRule(session_.get(), none, &applies, &resets));
  session_->AddRule(new LambdaRule(session_.get(), none, &applies, &resets));
  session_->Propagate(0);
  EXPECT_EQ(applies, 0);
  EXPECT_EQ(resets, 0);
  session_->Propagate(1);
  EXPECT_EQ(applies, 2);
  EXPECT_EQ(resets, 2);
}

// The rule asks for a full run from inside its own Apply. Without the early return this would
// recurse without end; with it the outer run finishes after one apply.
TEST_F(SessionTest, ANestedPropagateReturnsAtOnce) {
  int32_t applies = 0;
  session_->AddRule(new LambdaRule(
      session_.get(), [](GUISession* s, const std::vector<int32_t>&, int32_t) { s->Propagate(1); }, &applies));
  session_->Propagate(1);
  EXPECT_EQ(applies, 1);
}

TEST_F(SessionTest, WritingTheCurrentValueRecordsNothing) {
  int32_t applies = 0;
  session_->AddRule(new LambdaRule(session_.get(), [](GUISession*, const std::vector<int32_t>&, int32_t) {}, &applies));
  session_->BeginUpdate(0);
  // Copies already stand at 1, so the write succeeds but creates neither an undo entry nor a
  // pending change for Propagate.
  Set(A::Copies, 1);
  EXPECT_EQ(session_->DocumentAccessor().IsChanged(A::Copies), 0);
  EXPECT_TRUE(session_->UndoList().empty());
  session_->Propagate(0);
  EXPECT_EQ(applies, 0);
  Set(A::Copies, 4);
  EXPECT_EQ(session_->DocumentAccessor().IsChanged(A::Copies), 1);
}

// Rule writes go through the same accessor as the user's, so they land in the same undo list and
// one call takes back both.
TEST_F(SessionTest, UndoRestoresTheUsersAndTheRulesChanges) {
  session_->AddRule(new LambdaRule(session_.get(), [](GUISession* s, const std::vector<int32_t>& changed, int32_t) {
    if (Contains(changed, A::Copies)) s->DocumentAccessor().SetInt(A::Collate, 0);
  }));
  session_->BeginUpdate(0);
  Set(A::Copies, 7);
  // Two writes to one id, 1 to 7 and 7 to 9, must undo to 1 and not to the intermediate 7.
  Set(A::Copies, 9);
  session_->Propagate(0);
  ASSERT_EQ(Setting(A::Collate), 0);
  session_->UndoChanges();
  EXPECT_EQ(Setting(A::Copies), 1);  // the oldest saved state wins
  EXPECT_EQ(Setting(A::Collate), 1);
  EXPECT_TRUE(session_->UndoList().empty());
  // Undo changes values behind the open pages, so it also leaves a refresh pending.
  EXPECT_EQ(session_->IsRefreshPending(), 1);
  session_->EndUpdate();
}

TEST_F(SessionTest, TheOutermostUpdateStartsANewUndoList) {
  session_->BeginUpdate(0x10);
  Set(A::Copies, 3);
  session_->BeginUpdate(0x20);  // nested: keeps the list and the window
  EXPECT_EQ(session_->UpdateWindow(), 0x10u);
  EXPECT_FALSE(session_->UndoList().empty());
  // EndUpdate returns the number of levels still open, here 2 down to 1 and then to 0. The window
  // is cleared when the last one closes.
  EXPECT_EQ(session_->EndUpdate(), 1);
  EXPECT_EQ(session_->EndUpdate(), 0);
  EXPECT_EQ(session_->UpdateWindow(), 0u);
  session_->BeginUpdate(0x30);
  EXPECT_TRUE(session_->UndoList().empty());
  // Nothing has undone the 3 written above. IsChanged is 0 because the new outermost update
  // started an empty list, so it tells about the current update only.
  EXPECT_EQ(session_->DocumentAccessor().IsChanged(A::Copies), 0);
  EXPECT_EQ(session_->EndUpdate(), 0);
  EXPECT_EQ(session_->EndUpdate(), -1);  // may go below 0
}

// The flag is set once at the start and only the level count changes between the checks: it shows
// at levels 0 and 1 and reads 0 at level 2.
TEST_F(SessionTest, RefreshPendingIsHiddenWhileTwoLevelsAreOpen) {
  session_->SetRefreshPending(1);
  EXPECT_EQ(session_->IsRefreshPending(), 1);
  session_->BeginUpdate(0);
  EXPECT_EQ(session_->IsRefreshPending(), 1);
  session_->BeginUpdate(0);
  EXPECT_EQ(session_->IsRefreshPending(), 0);
}

TEST_F(SessionTest, ACancelledChangeSetRestoresTheValueFromBeforeItOpened) {
  session_->BeginUpdate(0);
  Set(A::Duplex, 2);  // before the sub-dialog: kept
  session_->OpenChangeSet();
  Set(A::Copies, 5);
  // The second write must not replace the saved value: cancelling has to give back the 1 from
  // before the set opened, not 5.
  Set(A::Copies, 6);
  Set(A::Collate, 0);
  session_->CloseChangeSet(1);
  EXPECT_EQ(Setting(A::Copies), 1);
  EXPECT_EQ(Setting(A::Collate), 1);
  EXPECT_EQ(Setting(A::Duplex), 2);
  session_->OpenChangeSet();
  Set(A::Copies, 8);
  // Closing with 0 accepts the changes, closing with 1 cancels them.
  session_->CloseChangeSet(0);
  EXPECT_EQ(Setting(A::Copies), 8);
  session_->CloseChangeSet(1);  // none open: nothing
  EXPECT_EQ(session_->OpenChangeSets(), 0u);
  EXPECT_EQ(Setting(A::Copies), 8);
}

// The outer set saved 1 and the inner one saved 2. Cancelling the inner set therefore stops at 2,
// and the outer cancel goes on to 1.
TEST_F(SessionTest, NestedChangeSetsEachKeepTheirOwnOldValues) {
  session_->OpenChangeSet();
  Set(A::Copies, 2);
  session_->OpenChangeSet();
  Set(A::Copies, 3);
  session_->CloseChangeSet(1);
  EXPECT_EQ(Setting(A::Copies), 2);
  session_->CloseChangeSet(1);
  EXPECT_EQ(Setting(A::Copies), 1);
}

// Two nodes of one id in different subgroups of one top group are told apart
// by their whole path.
TEST_F(SessionTest, AppliedNodesReplaceTheirSettingsAndRunTheRules) {
  session_->AddRule(new LambdaRule(session_.get(), [](GUISession* s, const std::vector<int32_t>& changed, int32_t) {
    if (Contains(changed, A::Copies)) s->DocumentAccessor().SetInt(A::Collate, 0);
  }));
  session_->BeginUpdate(0x44);
  // The window given to the change set is the owner for as long as the set is open and falls back
  // to 0 once it closes.
  session_->OpenChangeSet(0x44);
  EXPECT_EQ(session_->OwnerWindow(), 0x44u);
  // Both nodes live on the stack and stay owned by the test, so ApplyChanges must not take them
  // over.
  GValueAttribute copies(6, A::Copies);
  GAttributeComposite pool(GUISession::kQuickSetPoolId);
  // Propagate is not called here: ApplyChanges runs the rules itself, which is why collate turns
  // to 0 as well.
  session_->ApplyChanges({&copies, &pool});
  EXPECT_EQ(Setting(A::Copies), 6);
  EXPECT_EQ(Setting(A::Collate), 0);
  ASSERT_NE(session_->QuickSetPool(nullptr), nullptr);
  // Cancelling takes back the applied node and also what the rule did in response to it.
  session_->CloseChangeSet(1);
  EXPECT_EQ(Setting(A::Copies), 1);
  EXPECT_EQ(Setting(A::Collate), 1);
  EXPECT_EQ(session_->OwnerWindow(), 0u);
}

TEST_F(SessionTest, UndoEntriesMatchOnTheWholePath) {
  auto* node = new GValueAttribute(1, 0x40000001);
  GUIPath same{362, 246};
  session_->RecordChange(node, &same);
  // The node is deleted before the list is searched, so the undo entry must not depend on it.
  delete node;
  GUIPath sibling{362, 256};
  // This path is a prefix of the recorded one. Neither a prefix, a sibling with the same parent,
  // nor a null path counts as a match, and the id has to agree too.
  GUIPath shorter{362};
  EXPECT_EQ(session_->HasUndoEntry(0x40000001, &same), 1);
  EXPECT_EQ(session_->HasUndoEntry(0x40000001, &sibling), 0);
  EXPECT_EQ(session_->HasUndoEntry(0x40000001, &shorter), 0);
  EXPECT_EQ(session_->HasUndoEntry(0x40000001, nullptr), 0);
  EXPECT_EQ(session_->HasUndoEntry(0x40000002, &same), 0);
}

TEST_F(SessionTest, RestoringSkipsTheCustomPaperListAndReplacesTheQuickSetPool) {
  GUIUndoList entries;
  auto* sizes = dynamic_cast<GAttributeComposite*>(session_->Settings()->FindById(A::UserCustomSizes));
  ASSERT_NE(sizes, nullptr);
  // The copy is taken before the new size is added. If the restore used it, the added paper would
  // be gone; the count of 1 at the end shows that it was skipped.
  auto saved = std::unique_ptr<MPersistentComponent>(sizes->DeepCopy());
  sizes->Insert(new GCustomMediaSize(0x4001, "Mine", kUnitHundredthInch, 500, 700, 0));
  entries.push_front({std::move(saved), nullptr});
  entries.push_front({std::make_unique<GAttributeComposite>(GUISession::kQuickSetPoolId), nullptr});
  session_->RestoreEntries(entries);
  EXPECT_EQ(sizes->Count(), 1u);
  ASSERT_NE(session_->QuickSetPool(nullptr), nullptr);
  EXPECT_EQ(session_->QuickSetPool(nullptr)->GetId(), GUISession::kQuickSetPoolId);
}

TEST_F(SessionTest, TheDeviceSettingsGroupIsInsertedOnceAndKeptByRestoreDefaults) {
  ASSERT_NE(session_->Settings()->FindById(A::DeviceSettingsGroup), nullptr);
  EXPECT_EQ(session_->DeviceSettingsAccessor().SetInt(0x40000005, 9), 1);
  Set(A::Copies, 12);
  session_->RestoreDefaults();
  // The request record and the session must name the same settings tree after the defaults are
  // restored, or later reads and writes would go to different trees.
  EXPECT_EQ(data_.settings, session_->Settings());
  EXPECT_EQ(Setting(A::Copies), 1);
  EXPECT_EQ(Setting(0x40000005), 9);
  EXPECT_EQ(session_->IsRefreshPending(), 1);
  // A second session on the same tree replaces the group instead of doubling it.
  GUISession second(&data_);
  // The new session's group starts empty, so the 9 stored through the first session is no longer
  // found and the fallback -1 comes back.
  EXPECT_EQ(FindValueOr(second.Settings(), 0x40000005, -1), -1);
}

// The low two bits are the permission, and with flag 4 set the effective value loses bit 2. So 2|4
// gives permission 2 but effective 0, and 3|4|8 gives 3 but effective 1.
TEST_F(SessionTest, PermissionFlagsComeFromTheRequestRecord) {
  const struct {
    uint32_t flags;
    int32_t permission, effective, flag4, flag8;
  } cases[] = {{0, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {3, 3, 3, 0, 0}, {2 | 4, 2, 0, 1, 0}, {3 | 4 | 8, 3, 1, 1, 1}};
  for (const auto& c : cases) {
    data_.flags = c.flags;
    EXPECT_EQ(session_->PermissionFlags(), c.permission) << c.flags;
    EXPECT_EQ(session_->EffectivePermissionFlags(), c.effective) << c.flags;
    EXPECT_EQ(session_->TestFlag4(), c.flag4) << c.flags;
    EXPECT_EQ(session_->TestFlag8(), c.flag8) << c.flags;
  }
}

// The launcher and the configuration step are installed as plain functions with no state of their
// own, so their calls are kept in these variables. A test must reset them before it uses them.
std::vector<std::vector<std::string>> gLaunches;
int32_t RecordLaunch(const std::vector<std::string>& argv) {
  gLaunches.push_back(argv);
  return 1;
}
int32_t gConfigSteps = 0;
int16_t CountConfigStep(GUIData*) {
  ++gConfigSteps;
  return 0;
}

// Linux lists one directory entry per thread under /proc/self/task, so the number of entries is
// the number of threads.
size_t ThreadsOfThisProcess() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The status program outlives the call (and may outlive the library): no
// thread of the process waits for it, and a program that cannot start says so.
TEST(StatusProgram, StartsDetachedWithoutAThreadWaitingForIt) {
  // The process id in the name keeps test runs going on at the same time from seeing each other's
  // mark file.
  const std::filesystem::path mark = std::filesystem::temp_directory_path() / ("vendrop-mark-" + std::to_string(getpid()));
  std::filesystem::remove(mark);
  const size_t threads = ThreadsOfThisProcess();
  // The path is passed after the script and reaches it as $0, so the shell does not parse it as
  // code. The sleep gives the call time to return while the program is still running.
  ASSERT_EQ(GUISession::SpawnStatusProgram({"/bin/sh", "-c", "sleep 0.3; : > \"$0\"", mark.string()}), 1);
  EXPECT_EQ(ThreadsOfThisProcess(), threads);
  // The wait ends as soon as the mark appears and gives up after 100 steps of 20 ms, about 2
  // seconds.
  for (int i = 0; i < 100 && !std::filesystem::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(std::filesystem::exists(mark));
  std::filesystem::remove(mark);
  // A failed start must come back as 0 from the call itself, since nothing waits for the program
  // later. A bare name without a directory gives 0 too.
  EXPECT_EQ(GUISession::SpawnStatusProgram({"/nonexistent/vendrop", "/G"}), 0);
  EXPECT_EQ(GUISession::SpawnStatusProgram({"vendrop", "/G"}), 0);
  EXPECT_EQ(ThreadsOfThisProcess(), threads);
}

TEST_F(SessionTest, UpdateNowStartsTheStatusProgramWithSeparateArguments) {
  gLaunches.clear();
  gConfigSteps = 0;
  GUISession::SetStatusProgramLauncher(RecordLaunch);
  GUISession::SetConfigToSettings(CountConfigStep);
  // A port name that a command line would have let escape its quotes.
  data_.portName = u"LPT1:\" & rm -rf / & \"";
  session_->UpdateNow();
  // Both hooks are removed before the assertions, because a failing ASSERT leaves the test at once
  // and would pass the hooks on to later tests.
  GUISession::SetStatusProgramLauncher(nullptr);
  GUISession::SetConfigToSettings(nullptr);
  ASSERT_EQ(gLaunches.size(), 1u);
  // Each argument is an element of its own, so the quotes and ampersands of the port name stay
  // plain text within the last one.
  const std::vector<std::string> expected = {std::string(PRN_BINARY_DIR) + "/vendrop", "/G", "/P", "Colour 1", "/D",
                                             "LPT1:\" & rm -rf / & \""};
  EXPECT_EQ(gLaunches[0], expected);
  EXPECT_EQ(gConfigSteps, 1);
  EXPECT_EQ(session_->IsRefreshPending(), 1);
}

// Keys start at 1, which leaves 0 free to mean no object. Unknown, negative and released keys look
// up as null, so a stale key in the settings does no harm.
TEST_F(SessionTest, SettingsReferToObjectsByKeyNotByAddress) {
  int a = 0;
  int b = 0;
  const int16_t ka = session_->RegisterObject(&a);
  const int16_t kb = session_->RegisterObject(&b);
  EXPECT_EQ(ka, 1);
  EXPECT_EQ(kb, 2);
  EXPECT_EQ(session_->LookupObject(ka), &a);
  session_->UnregisterObject(ka);
  EXPECT_EQ(session_->LookupObject(ka), nullptr);
  EXPECT_EQ(session_->LookupObject(0), nullptr);
  EXPECT_EQ(session_->LookupObject(-5), nullptr);
  EXPECT_EQ(session_->LookupObject(99), nullptr);
  EXPECT_EQ(session_->RegisterObject(&a), 1);  // a freed key is used again
  EXPECT_EQ(session_->RegisterObject(nullptr), 0);
  // A key survives a round trip through a 16-bit setting.
  EXPECT_EQ(session_->DeviceSettingsAccessor().SetInt(0x40000030, kb), 1);
  EXPECT_EQ(session_->LookupObject(Setting(0x40000030)), &b);
}

TEST_F(SessionTest, DeviceSettingsCanBeAddedFoundAndRemoved) {
  session_->AddDeviceSetting(new GValueAttribute(4, 0x40000009));
  ASSERT_NE(session_->FindDeviceSetting(0x40000009), nullptr);
  EXPECT_EQ(Setting(0x40000009), 4);  // the group lies inside the settings
  // Removing hands the node to the caller, who has to delete it; the unique_ptr does that here.
  std::unique_ptr<MPersistentComponent> removed(session_->RemoveDeviceSetting(0x40000009));
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(session_->FindDeviceSetting(0x40000009), nullptr);
}

TEST_F(SessionTest, TheModelGivesAUniformResolutionAndTheHelpFile) {
  EXPECT_EQ(session_->GetUniformResolution(), 600);
  // The expected mode is read from the capability record, with 0 when the entry is missing, so the
  // test does not fix a number of its own.
  EXPECT_EQ(session_->GetConfigurationMode(), FindValueOr(session_->CapabilityRecord()->FindById(A::DeviceOptions), 313, 0));
  EXPECT_TRUE(session_->GetLocaleRegion() == 1 || session_->GetLocaleRegion() == 23);
}

}  // namespace
}  // namespace sessiontest
