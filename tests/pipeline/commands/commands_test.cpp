/*
 * Checks how job, page, document, pass-through, error and bundle commands are stored and restored,
 * and how they behave as live objects. StoredForms pairs factories with the bytes their commands
 * should save to, and one test drives each pair through save, load and a second save. The other
 * tests cover attribute groups that take the id their command requires, data and ports that are
 * borrowed or owned, and commands visiting a recording peripheral. Job pointers are stored as
 * handles through a static map, which the JobMap fixture installs and removes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "pipeline/commandcomposite.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/outputport.h"
#include "pipeline/passthrough.h"
#include "settings/state.h"
#include "tests/pipeline/recorder.h"
#include "tests/settings/goldenbytes.h"

namespace {

using golden::Bytes;

// Returns the same object, so a serial number can be set in the middle of a nested constructor
// call. Serial numbers are stored, so the expected bytes need them fixed.
template <typename T>
T* WithSerial(T* object, int32_t serial) {
  object->SetSerialNumber(serial);
  return object;
}

// An empty attribute group as stored: attribute part, composite version and
// count, group version.
Bytes& EmptyGroup(Bytes& b, int32_t id, int32_t serial) {
  return b.open(758).attribute(id, serial, 1).i32(1).u32(0).i32(1).close();
}

// A job stand-in and the driver server's handle map for it.
char gJobObject;
// Only the address counts. There is no GDevice behind it, so nothing may read through the pointer;
// the tests pass it along and compare it.
GDevice* TheJob() { return reinterpret_cast<GDevice*>(&gJobObject); }
uint32_t HandleOf(const GDevice* job) { return job == TheJob() ? 42 : 0; }
// Reverses HandleOf: 42 gives the job back, and another handle such as 43 gives null.
GDevice* JobOf(uint32_t handle) { return handle == 42 ? TheJob() : nullptr; }

class JobMap : public ::testing::Test {
 protected:
  // The map is static state of GDocumentStart, so TearDown clears it again; otherwise it would
  // reach later tests outside this fixture.
  void SetUp() override { GDocumentStart::SetJobHandleMap(HandleOf, JobOf); }
  void TearDown() override { GDocumentStart::SetJobHandleMap(nullptr, nullptr); }
};

struct StoredFormCase {
  const char* name;
  std::function<GCommand*()> make;
  std::function<Bytes()> expected;
};

// The array has 3 bytes with its terminator; the pass-through case stores only the 2 it is told
// of.
const char kData[] = "AB";

// Each form starts with the class id, the command's id and its serial number. After one i32 comes
// a slot for the attribute group, where ref(0) means none and document and page commands write a
// nested group. A nested object's bytes sit between its own open and close, at the place where the
// outer object refers to it.
std::vector<StoredFormCase> StoredForms() {
  return {
      {"job abort", [] { return WithSerial(new GJobAbort(0), 1); },
       [] { return Bytes().open(713).component(0, 1).i32(1).ref(0).i32(1).close(); }},
      {"no command", [] { return WithSerial(new GNoCommand(3), 1); },
       [] { return Bytes().open(715).component(3, 1).i32(1).ref(0).i32(1).close(); }},
      {"error with failed command",
       [] { return WithSerial(new GErrorCommand(601, WithSerial(new GJobAbort(0), 2), 0), 1); },
       [] {
         // The i32(1) after code 601 announces the failed command that follows; the next case has
         // 0 there and nothing after it.
         return Bytes()
             .open(714)
             .component(0, 1)
             .i32(1)
             .ref(0)
             .i32(1)
             .i16(601)
             .i32(1)
             .open(713)
             .component(0, 2)
             .i32(1)
             .ref(0)
             .i32(1)
             .close()
             .close();
       }},
      {"error without failed command", [] { return WithSerial(new GErrorCommand(-3, nullptr, 0), 1); },
       [] { return Bytes().open(714).component(0, 1).i32(1).ref(0).i32(1).i16(-3).i32(0).close(); }},
      {"pass-through", [] { return WithSerial(new GPassThroughCommand(kData, 2, 767, 0), 1); },
       [] { return Bytes().open(608).component(0, 1).i32(1).ref(0).i32(1).u16(2).u16(767).raw("AB").close(); }},
      {"page start",
       [] { return WithSerial(new GPageStart(WithSerial(new GState(0), 3), 0), 1); },
       [] {
         Bytes b;
         b.open(709).component(0, 1).i32(1);
         // The group was made with id 0; the page command gives it 256, and that is what is
         // stored.
         EmptyGroup(b, 256, 3);
         return b.i32(1).i32(1).close();
       }},
      {"page end",
       [] { return WithSerial(new GPageEnd(WithSerial(new GState(256), 3), 0), 1); },
       [] {
         Bytes b;
         b.open(710).component(0, 1).i32(1);
         EmptyGroup(b, 256, 3);
         return b.i32(1).i32(1).close();
       }},
      {"document start without job",
       [] { return WithSerial(new GDocumentStart(u"doc", "", u"LPT1:", nullptr, WithSerial(new GState(1), 3), 0), 1); },
       [] {
         Bytes b;
         b.open(705).component(0, 1).i32(1);
         // Made with id 1, stored with the 246 of document commands.
         EmptyGroup(b, 246, 3);
         // The last i32 is 0 because there is no job, so no handle follows it.
         return b.i32(1).wstr(u"doc").wstr(u"LPT1:").i32(1).i32(0).close();
       }},
      {"document end",
       [] { return WithSerial(new GDocumentEnd(u"doc", u"LPT1:", WithSerial(new GState(0), 3), 0), 1); },
       [] {
         Bytes b;
         b.open(706).component(0, 1).i32(1);
         EmptyGroup(b, 246, 3);
         // Unlike a document start, the end stores nothing about a job.
         return b.i32(1).wstr(u"doc").wstr(u"LPT1:").i32(1).close();
       }},
      {"bundle",
       [] {
         auto* bundle = WithSerial(new GCommandComposite(5), 1);
         bundle->Insert(WithSerial(new GJobAbort(0), 2));
         bundle->Insert(WithSerial(new GNoCommand(0), 3));
         return bundle;
       },
       [] {
         // The children sit in a nested list object of class 752 with id and serial number 0. Its
         // u32(2) counts them, and they follow in the order of insertion.
         return Bytes()
             .open(605)
             .component(5, 1)
             .i32(1)
             .ref(0)
             .i32(1)
             .open(752)
             .component(0, 0)
             .i32(1)
             .u32(2)
             .open(713)
             .component(0, 2)
             .i32(1)
             .ref(0)
             .i32(1)
             .close()
             .open(715)
             .component(0, 3)
             .i32(1)
             .ref(0)
             .i32(1)
             .close()
             .close()
             .close();
       }},
  };
}

TEST(CommandStoredForms, MatchLayoutAndRoundTrip) {
  for (const StoredFormCase& c : StoredForms()) {
    SCOPED_TRACE(c.name);
    GCountedRef command(c.make());
    std::vector<uint8_t> bytes = golden::Save(command.Get());
    EXPECT_EQ(bytes, c.expected().get());
    // Loading as GCommand leaves it to the class id in the bytes which class is made.
    GCountedRef back(golden::Load<GCommand>(bytes));
    ASSERT_TRUE(back);
    auto* error = command.As<GErrorCommand>();
    // An error without a failed command takes the ordinary branch below.
    if (error != nullptr && error->GetFailedCommand() != nullptr) {
      // Error commands are equal only over the same failed command object.
      EXPECT_FALSE(back->isEqual(command.Get()));
      // Loading made a new failed command, so the two are compared by value instead.
      EXPECT_TRUE(back.As<GErrorCommand>()->GetFailedCommand()->isEqual(error->GetFailedCommand()));
    } else {
      EXPECT_TRUE(back->isEqual(command.Get()));
    }
    // Saving again also covers stored fields that isEqual might not look at.
    EXPECT_EQ(golden::Save(back.Get()), bytes);
  }
}

TEST_F(JobMap, DocumentStartStoresTheJobsHandle) {
  GCountedRef start(WithSerial(new GDocumentStart(u"d", "", u"p", TheJob(), WithSerial(new GState(0), 3), 0), 1));
  Bytes b;
  b.open(705).component(0, 1).i32(1);
  EmptyGroup(b, 246, 3);
  // With a job, the flag after the port name and its i32 is 1, and the handle from HandleOf
  // follows it.
  std::vector<uint8_t> expected = b.i32(1).wstr(u"d").wstr(u"p").i32(1).i32(1).u32(42).close();
  std::vector<uint8_t> bytes = golden::Save(start.Get());
  EXPECT_EQ(bytes, expected);
  GCountedRef back(golden::Load<GDocumentStart>(bytes));
  ASSERT_TRUE(back);
  // Loading turns 42 back into the pointer through JobOf.
  EXPECT_EQ(back.As<GDocumentStart>()->GetJob(), TheJob());
  EXPECT_TRUE(back->isEqual(start.Get()));
  // The job text stays with the process that made the command.
  EXPECT_EQ(back.As<GDocumentStart>()->GetText(), "");
}

TEST_F(JobMap, AHandleTheServerNoLongerKnowsGivesNoJob) {
  Bytes b;
  b.open(705).component(0, 1).i32(1);
  EmptyGroup(b, 246, 3);
  // Handle 43 is not in the map. The load still succeeds, only without a job.
  std::vector<uint8_t> bytes = b.i32(1).wstr(u"d").wstr(u"p").i32(1).i32(1).u32(43).close();
  GCountedRef back(golden::Load<GDocumentStart>(bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.As<GDocumentStart>()->GetJob(), nullptr);
}

TEST(DownloadHeader, StoresItsHandleAndRestoresAsNoHeader) {
  GCountedRef header(WithSerial(new GDownloadHeaderCommand(19, 0), 1));
  std::vector<uint8_t> bytes = golden::Save(header.Get());
  EXPECT_EQ(bytes, std::vector<uint8_t>(Bytes().open(610).component(0, 1).i32(1).ref(0).i32(1).u32(19).close()));
  GCountedRef back(golden::Load<GDownloadHeaderCommand>(bytes));
  ASSERT_TRUE(back);
  // The handle is written but not taken back on loading, so the restored command names no header
  // and cannot equal the original.
  EXPECT_EQ(back.As<GDownloadHeaderCommand>()->GetHeader(), GDownloadHeaderCommand::kNoHeader);
  EXPECT_FALSE(back->isEqual(header.Get()));
}

TEST(PassThrough, CopiesShareOwnedDataThatOutlivesTheOriginal) {
  std::vector<char> source = {'x', 'y', 'z'};
  auto* original = new GPassThroughCommand(source.data(), 3, 767, 0);
  // Must come before the source is overwritten: until then the command depends on the caller's
  // bytes.
  ASSERT_EQ(original->OwnData(), 1);
  // The size stays the same, so the vector keeps its storage and the very bytes the command was
  // given change.
  source.assign(3, '?');
  GCountedRef copy(static_cast<GCommand*>(original->copy()));
  // The shared data have to live until their last user is gone, not just as long as the original.
  delete original;
  auto* pass = copy.As<GPassThroughCommand>();
  ASSERT_NE(pass->GetData(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pass->GetData()), pass->GetLength()), "xyz");
  EXPECT_TRUE(pass->OwnsData());
}

TEST(PassThrough, DetachTakesAPrivateCopy) {
  char buffer[] = "data";
  GCountedRef command(new GPassThroughCommand(buffer, 4, 767, 0));
  auto* pass = command.As<GPassThroughCommand>();
  EXPECT_FALSE(pass->OwnsData());
  EXPECT_EQ(pass->GetData(), reinterpret_cast<const uint8_t*>(buffer));
  // Must come before the buffer is cleared, since the command has used that buffer directly so
  // far.
  pass->Detach();
  // Clears 5 bytes, the terminator included; the comparison below covers the 4 that belong to the
  // command.
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_TRUE(pass->OwnsData());
  EXPECT_EQ(std::memcmp(pass->GetData(), "data", 4), 0);
}

TEST(PassThrough, EmptyAndMissingDataStayReadable) {
  GCountedRef empty(WithSerial(new GPassThroughCommand(nullptr, 0, 767, 0), 1));
  GCountedRef back(golden::Load<GPassThroughCommand>(golden::Save(empty.Get())));
  ASSERT_TRUE(back);
  EXPECT_EQ(back.As<GPassThroughCommand>()->GetData(), nullptr);
  EXPECT_FALSE(back.As<GPassThroughCommand>()->OwnsData());
  // A length without data is written as no data at all.
  GCountedRef missing(WithSerial(new GPassThroughCommand(nullptr, 5, 767, 0), 1));
  std::vector<uint8_t> bytes = golden::Save(missing.Get());
  // A stored length of 5 with no bytes after it could not be read back, so 0 is written.
  EXPECT_EQ(bytes, std::vector<uint8_t>(Bytes().open(608).component(0, 1).i32(1).ref(0).i32(1).u16(0).u16(767).close()));
  GCountedRef readable(golden::Load<GPassThroughCommand>(bytes));
  EXPECT_TRUE(readable);
}

TEST(PassThrough, ATruncatedPayloadFails) {
  // Announces 60000 bytes where only two follow, so loading must fail rather than give a short
  // payload.
  std::vector<uint8_t> bytes = Bytes().open(608).component(0, 1).i32(1).ref(0).i32(1).u16(60000).u16(767).raw("AB").close();
  EXPECT_EQ(golden::Load<GPassThroughCommand>(bytes), nullptr);
}

TEST(PassThrough, EqualityComparesLengthTargetAndBytes) {
  GPassThroughCommand a("abc", 3, 767, 0);
  // Against `a`, `b` differs in length, `c` in its last byte and `d` in the target, while `e`
  // differs in none of them.
  GPassThroughCommand b("abc", 2, 767, 0);
  GPassThroughCommand c("abd", 3, 767, 0);
  GPassThroughCommand d("abc", 3, 768, 0);
  GPassThroughCommand e("abc", 3, 767, 0);
  // Same length and target as `a`, so only the null pointer tells them apart.
  GPassThroughCommand none(nullptr, 3, 767, 0);
  EXPECT_FALSE(a.isEqual(&b));
  EXPECT_FALSE(a.isEqual(&c));
  EXPECT_FALSE(a.isEqual(&d));
  EXPECT_TRUE(a.isEqual(&e));
  EXPECT_FALSE(a.isEqual(&none));
}

TEST(CommandGroups, BracketCommandsKeepTheirGroupIds) {
  // The page command replaces the id the group came with, here 265 by 256.
  GCountedRef page(new GPageStart(new GState(265), 0));
  EXPECT_EQ(page.As<GCommand>()->GetAttributes()->GetId(), 256);
  // Even a document start made without arguments has a group.
  GCountedRef start(new GDocumentStart());
  GState* group = start.As<GCommand>()->GetAttributes();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetId(), 246);
  // Not a group: refused and freed, the old group stays.
  start.As<GCommand>()->SetAttributes(new GValueAttribute(1, 2));
  EXPECT_EQ(start.As<GCommand>()->GetAttributes(), group);
  // A real group does replace the old one, and its id 7 becomes 246.
  start.As<GCommand>()->SetAttributes(new GState(7));
  EXPECT_EQ(start.As<GCommand>()->GetAttributes()->GetId(), 246);
  EXPECT_NE(start.As<GCommand>()->GetAttributes(), group);
}

TEST(CommandGroups, ANoCommandKeepsNoGroup) {
  GNoCommand none(0);
  // A bare pointer here and a counted reference below: neither way leaves a group on the command.
  none.SetAttributes(new GState(246));
  EXPECT_EQ(none.GetAttributes(), nullptr);
  GCountedRef held(new GState(246));
  none.SetAttributes(held);
  EXPECT_EQ(none.GetAttributes(), nullptr);
}

TEST(CommandGroups, TakeAndShareTheGroup) {
  GCountedRef command(new GPassThroughCommand(nullptr, 0, 767, 0));
  auto* group = new GState(244);
  command.As<GCommand>()->SetAttributes(group);
  GCountedRef ref = command.As<GCommand>()->GetAttributesRef();
  EXPECT_EQ(ref.Get(), group);
  // Counts run one below the number of holders. The command and `ref` make 1, and taking the group
  // from the command brings it to 0, which is `ref` alone.
  GState* taken = command.As<GCommand>()->TakeAttributes();
  EXPECT_EQ(taken, group);
  EXPECT_EQ(command.As<GCommand>()->GetAttributes(), nullptr);
  // Still held by `ref`: the caller did not get ownership.
  EXPECT_EQ(group->GetReferenceCount(), 0);
  ref.Release();
  command.As<GCommand>()->SetAttributes(new GState(244));
  GState* last = command.As<GCommand>()->TakeAttributes();
  // With no holder left the count is -1, so the object belongs to the caller, who has to delete
  // it.
  EXPECT_EQ(last->GetReferenceCount(), -1);
  delete last;
}

TEST(CommandKinds, KindTestsFollowTheClassTree) {
  // `kinds` lists the class itself and its ancestors; `notKinds` lists other classes that must not
  // match, such as 710, the page end, for a page start.
  struct Case {
    GCountedRef command;
    std::vector<RWClassID> kinds;
    std::vector<RWClassID> notKinds;
  };
  // A bundle is not of kind 752: that is the list it stores inside itself, not one of its base
  // classes.
  Case cases[] = {
      {GCountedRef(new GDocumentStart()), {705, 704, 601, 751}, {706, 708, 753}},
      {GCountedRef(new GDocumentEnd()), {706, 704, 601, 751}, {705}},
      {GCountedRef(new GPageStart()), {709, 708, 601, 751}, {704, 710}},
      {GCountedRef(new GPageEnd()), {710, 708, 601, 751}, {709}},
      {GCountedRef(new GCommandComposite()), {605, 601, 751}, {752}},
      {GCountedRef(new GErrorCommand(1, nullptr, 0)), {714, 601, 751}, {715}},
  };
  for (Case& c : cases) {
    for (RWClassID id : c.kinds) EXPECT_TRUE(c.command->IsKindOf(id)) << c.command->isA() << " " << id;
    for (RWClassID id : c.notKinds) EXPECT_FALSE(c.command->IsKindOf(id)) << c.command->isA() << " " << id;
  }
}

TEST(CommandExecute, EachClassReachesItsVisit) {
  recorder::Recorder peripheral;
  GDocumentStart start;
  GPageStart page;
  GPageEnd pageEnd;
  GDocumentEnd end;
  GPassThroughCommand pass("a", 1, 767, 0);
  GDownloadHeaderCommand header(1, 0);
  GErrorCommand error(3, nullptr, 0);
  GNoCommand none;
  GCommandComposite bundle;
  // The document start comes first and the end last, since the peripheral tracks document state
  // and should be idle again afterwards.
  for (GCommand* c : std::initializer_list<GCommand*>{&start, &page, &pageEnd, &pass, &header, &error, &none,
                                                       &bundle, &end}) {
    EXPECT_EQ(c->Execute(peripheral), 0);
  }
  // Nine commands leave seven entries: the no-command and the empty bundle return 0 but reach no
  // visit.
  EXPECT_EQ(peripheral.GetLog(),
            (recorder::Log{"r.DocumentStart", "r.PageStart", "r.PageEnd", "r.PassThrough", "r.DownloadHeader",
                           "r.Error", "r.DocumentEnd"}));
  EXPECT_EQ(peripheral.GetDocumentState(), GPeripheral::kIdle);
}

TEST(DocumentPort, CommandsReferToThePortWithoutOwningIt) {
  // The overrides are stubs, as the commands here only hold and hand back the port's address.
  struct Port : GOutputPort {
    uint16_t Open(const std::u16string&) override { return 0; }
    uint16_t StartJob() override { return 0; }
    uint16_t IsDown() override { return 0; }
    uint16_t RawWrite(const void*, uint32_t, uint32_t) override { return 0; }
    uint16_t Write(const std::string&, uint32_t) override { return 0; }
    uint16_t EndJob() override { return 0; }
    uint16_t Close() override { return 0; }
    uint16_t Abort() override { return 0; }
    bool IsValid() override { return true; }
  } port, other;
  {
    GCountedRef start(new GDocumentStart(u"d", u"p", nullptr, 0));
    auto* command = start.As<GDocumentStart>();
    command->SetPort(&port);
    // The copy refers to the same port, not to one of its own.
    GCountedRef copy(static_cast<GCommand*>(command->copy()));
    EXPECT_EQ(copy.As<GDocumentStart>()->GetPort(), &port);
    // Replacing or dropping the port frees nothing (both ports live on the
    // stack here: a delete would show under the sanitizers).
    command->SetPort(&other);
    EXPECT_EQ(command->TakePort(), &other);
    EXPECT_EQ(command->GetPort(), nullptr);
  }
  // Called after both commands are gone, to show that they left the port alive.
  EXPECT_EQ(port.IsValid(), true);
}

TEST(Bundle, TakesOnlyCommandsAndTracksChanges) {
  GCountedRef held(new GCommandComposite());
  auto* bundle = held.As<GCommandComposite>();
  // A value attribute is not a command: the bundle refuses it, and the refusal does not count as a
  // change.
  bundle->Insert(new GValueAttribute(1, 2));
  EXPECT_EQ(bundle->Count(), 0u);
  EXPECT_EQ(bundle->IsChanged(), 0);
  auto* abort = new GJobAbort(7);
  bundle->Insert(abort);
  EXPECT_EQ(bundle->IsChanged(), 1);
  bundle->ClearChanged();
  bundle->Prepend(new GNoCommand(8));
  EXPECT_EQ(bundle->At(0)->GetId(), 8);
  // Cleared again, so that a removal which finds nothing is seen to leave the mark alone.
  bundle->ClearChanged();
  EXPECT_EQ(bundle->RemoveById(99), nullptr);
  EXPECT_EQ(bundle->IsChanged(), 0);
  // Lives on the stack and is destroyed before `held`, so the test relies on the bundle not
  // keeping this very object.
  GNoCommand replacement(9);
  EXPECT_EQ(bundle->ReplaceById(7, &replacement), 1);
  EXPECT_EQ(bundle->IsChanged(), 1);
  EXPECT_EQ(bundle->FindById(9)->isA(), 715);
  EXPECT_EQ(bundle->FindByClassId(713), nullptr);
  EXPECT_EQ(bundle->IsComposite(), 1);
  // The bundle itself and its two children, ids 8 and 9.
  EXPECT_EQ(bundle->CountNodes(), 3u);
}

TEST(Bundle, DetachReachesEveryChild) {
  char data[] = "zz";
  GCountedRef held(new GCommandComposite());
  // A second level, so Detach on the outer bundle has to pass through the inner one to reach the
  // data.
  auto* inner = new GCommandComposite();
  auto* pass = new GPassThroughCommand(data, 2, 767, 0);
  inner->Insert(pass);
  held->Insert(inner);
  held.As<GCommand>()->Detach();
  EXPECT_TRUE(pass->OwnsData());
}

TEST(Bundle, ARestoredBundleIsUnchangedAndRefusesNonCommands) {
  GCountedRef held(new GCommandComposite());
  held->Insert(new GJobAbort());
  GCountedRef back(golden::Load<GCommandComposite>(golden::Save(held.Get())));
  ASSERT_TRUE(back);
  // Insert marks a bundle as changed, but loading its children must not leave that mark on the
  // restored one.
  EXPECT_EQ(back.As<GCommand>()->IsChanged(), 0);
  // A bundle whose list holds a settings value.
  std::vector<uint8_t> hostile = Bytes()
                                     .open(605)
                                     .component(0, 1)
                                     .i32(1)
                                     .ref(0)
                                     .i32(1)
                                     .open(752)
                                     .component(0, 0)
                                     .i32(1)
                                     .u32(1)
                                     .open(763)
                                     .attribute(0, 2, 1)
                                     .i32(1)
                                     .i16(0)
                                     .close()
                                     .close()
                                     .close();
  // The outer bundle and its list are laid out as in StoredForms, so the refusal is about the
  // child's class.
  EXPECT_EQ(golden::Load<GCommandComposite>(hostile), nullptr);
}

TEST(ErrorCommand, CodeAndFailedCommand) {
  auto* failed = new GPageStart();
  GCountedRef error(new GErrorCommand(7, failed, 0));
  auto* e = error.As<GErrorCommand>();
  EXPECT_EQ(e->GetFailedCommand(), failed);
  EXPECT_EQ(e->ExchangeCode(9), 7);
  EXPECT_EQ(e->GetCode(), 9);
  GCountedRef copy(static_cast<GCommand*>(e->copy()));
  EXPECT_EQ(copy.As<GErrorCommand>()->GetFailedCommand(), failed);
  // Equal because both refer to one failed command object; separate but equal objects would not
  // do, as the round trip above shows.
  EXPECT_TRUE(copy->isEqual(e));
  // Only the original lets go. The copy still refers to the object, so the test does not delete
  // it.
  EXPECT_EQ(e->TakeFailedCommand(), failed);
  EXPECT_EQ(e->GetFailedCommand(), nullptr);
}

}  // namespace
