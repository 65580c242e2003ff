/*
 * Drives GJobHookModule directly and through document events, against fixture libraries that log
 * the calls made to them. Tests that compare a log call Hold first, which empties the log and
 * keeps the library loaded, and read it back after the driver is done with it. The expected text
 * thus shows which entries ran, for which job and in what order.
 */
#include "core/osfwin32.h"
#include "platform/os/module.h"
#include "tests/winnt40/docevents/eventfixture.h"
#include "winnt40/jobhook.h"

using namespace uitest;

namespace {

// The log prints bytes as two hex digits each: 56 digits here for a 28-byte job record, and 32
// digits, or 16 bytes, in kPage.
constexpr char kRecord[] = "00000000" "04000000" "0400" "0100" "0200" "0000" "000000000000000000000000";
constexpr char kPage[] = "1000" "0000000000000000000000000000";

// The job-hook libraries' directory is the driver's module directory here.
class JobHookTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, PRN_FIXTURE_HOOK_DIR));
  }
  // The module's call log; the test's own reference keeps the module (and
  // its log) alive across the driver's unloads.
  std::string Log(const char* name) {
    if (held_ == nullptr) held_ = OpenModule(GModuleArea::kDriver, name);
    auto log = reinterpret_cast<const char* (*)()>(FindModuleExport(held_, "FixtureHookLog"));
    return log != nullptr ? log() : "(no module)";
  }
  // Resets the log, so that lines from an earlier test in this process don't count, and takes a
  // reference that TearDown closes.
  void Hold(const char* name) {
    held_ = OpenModule(GModuleArea::kDriver, name);
    ASSERT_NE(held_, nullptr);
    reinterpret_cast<void (*)()>(FindModuleExport(held_, "FixtureHookReset"))();
  }
  void TearDown() override {
    if (held_ != nullptr) CloseModule(held_);
    EventTest::TearDown();
  }
  void* held_ = nullptr;
};

TEST_F(JobHookTest, NamesThatAreNoPlainFileNameAreRefused) {
  // Separators of both kinds, a drive prefix, an empty name and a bare .. are refused, even in the
  // full path into the hook directory itself; missing.dll is a plain name that fails for want of a
  // file.
  for (const std::u16string name : {u"../fixture_hooks/lormet32.dll", u"/tmp/lormet32.dll",
                                    u"" PRN_FIXTURE_HOOK_DIR "/lormet32.so", u"sub/lormet32.dll", u"..\\lormet32.dll",
                                    u"C:lormet32.dll", u"", u"..", u"missing.dll"}) {
    GJobHookModule module(name);
    EXPECT_EQ(module.Load(), 0) << Utf16ToUtf8(name);
    EXPECT_FALSE(module.IsLoaded());
  }
  GJobHookModule good;
  EXPECT_EQ(good.Load(), 1);
  // Nothing loads without a driver directory, not even from the current one.
  SetModuleDirectory(GModuleArea::kDriver, "");
  EXPECT_EQ(GJobHookModule().Load(), 0);
}

TEST_F(JobHookTest, EntriesDecideWhetherTheLibraryIsKept) {
  struct Case {
    const char16_t* name;
    int32_t loads;
  } cases[] = {{u"lormet32.dll", 1}, {u"hookbasic.dll", 1}, {u"hooknoend.dll", 0}, {u"hookrefuse.dll", 1}};
  // hookrefuse.dll loads like the others, as its refusal comes with the begin call; hooknoend.dll
  // is let go within Load, so IsLoaded is false as well.
  for (const Case& c : cases) {
    GJobHookModule module(c.name);
    EXPECT_EQ(module.Load(), c.loads) << Utf16ToUtf8(c.name);
    EXPECT_EQ(module.IsLoaded(), c.loads == 1);
  }
}

TEST_F(JobHookTest, OnlyTheOldBeginEntryIsUsedWhenThatIsAllThereIs) {
  Hold("hookbasic");
  GJobHookModule module(u"hookbasic.dll");
  const GJobHookModule::JobRecord record{};
  // No Load comes before, as BeginJob loads the library itself. The old entry's log line has the
  // document and the two outputs, but neither the application nor the printer P.
  ASSERT_EQ(module.BeginJob(u"Application", u"Doc", u"P", u"OUT", u"OUT", record), 1);
  EXPECT_EQ(module.EndPage(), 1);
  EXPECT_EQ(module.EndJob(0), 1);
  EXPECT_EQ(module.EndJob(0), 0);  // no job any more
  EXPECT_EQ(Log("hookbasic"), std::string("BeginJob Doc|OUT|OUT|") + std::string(56, '0') + "\nEndPage 1234|" + kPage +
                                  "\nEndJob 1234|0\n");
}

TEST_F(JobHookTest, ABeginThatAnswersNoJobDropsTheLibrary) {
  GJobHookModule module(u"hookrefuse.dll");
  // The library is unloaded along with the refused job, so the later EndPage has nothing to call
  // and returns 0.
  EXPECT_EQ(module.BeginJob(u"Application", u"Doc", u"P", u"O", u"O", {}), 0);
  EXPECT_FALSE(module.IsLoaded());
  EXPECT_EQ(module.EndPage(), 0);
}

TEST_F(JobHookTest, CopiesStartUnloadedAndCompareByName) {
  GJobHookModule module;
  ASSERT_EQ(module.Load(), 1);
  // A copy takes the name but not the loaded library, so two objects don't answer for one handle;
  // equality looks at the name, whether loaded or not.
  GJobHookModule copy(module);
  EXPECT_FALSE(copy.IsLoaded());
  EXPECT_TRUE(copy == module);
  module = GJobHookModule(u"hookbasic.dll");
  EXPECT_FALSE(module.IsLoaded());
  EXPECT_FALSE(copy == module);
}

TEST_F(JobHookTest, ADocumentTellsTheLibraryOfItsJobPagesAndEnd) {
  Hold("lormet32");
  CreateDc(PrinterDevmode());
  DocInfoW document{sizeof(DocInfoW), u"Report", nullptr, nullptr, 0};
  ASSERT_EQ(Event(DocumentEvent::kStartDoc, {&document}), 1);
  Event(DocumentEvent::kStartDocPost);
  for (int page = 0; page < 2; ++page) {
    Event(DocumentEvent::kStartPage);
    Event(DocumentEvent::kEndPage);
  }
  Event(DocumentEvent::kEndDoc);
  Event(DocumentEvent::kEndDocPost);
  Event(DocumentEvent::kEndDocPost);  // the job ends once
  Event(DocumentEvent::kDeleteDc);
  const std::string page = std::string("EndPage 1234|") + kPage + "\n";
  EXPECT_EQ(Log("lormet32"), std::string("BeginJobEx Application|Report|Colour 1|LPT1:|LPT1:|") + kRecord + "\n" +
                                 page + page + "EndJob 1234|0\n");
}

TEST_F(JobHookTest, AnAbortedDocumentEndsItsJobWithTheAbortFlagOnce) {
  Hold("lormet32");
  CreateDc(PrinterDevmode());
  DocInfoW document{sizeof(DocInfoW), u"Report", u"FILE:", nullptr, 0};
  ASSERT_EQ(Event(DocumentEvent::kStartDoc, {&document}), 1);
  Event(DocumentEvent::kAbortDoc);
  // The abort has ended the job already, with flag 1 in place of the 0 of a normal end, so this
  // event must not log a second EndJob.
  Event(DocumentEvent::kEndDocPost);
  Event(DocumentEvent::kDeleteDc);
  EXPECT_EQ(Log("lormet32"),
            std::string("BeginJobEx Application|Report|Colour 1|FILE:|FILE:|") + kRecord + "\nEndJob 1234|1\n");
}

}  // namespace

namespace {

// Two documents printed at the same time in one process: each context keeps
// its own job, pages and end.
TEST_F(JobHookTest, TwoContextsPrintingAtOnceKeepTheirOwnJobs) {
  Hold("lormet32");
  GRecordingDc second(4960, 7016, 600);
  // Event is tied to dc_, so this variant takes the context as an argument. It passes no output
  // buffer, which the create-pre event needs, hence the direct call below.
  auto eventOn = [&](DcHandle dc, uint16_t event, std::vector<void*> in = {}) {
    return DrvDocumentEvent(printer_, dc, event, static_cast<uint32_t>(in.size() * sizeof(void*)),
                            in.empty() ? nullptr : in.data(), 0, nullptr);
  };
  const std::vector<uint8_t> devmode = PrinterDevmode();
  for (DcHandle dc : {dc_.Handle(), second.Handle()}) {
    void* copy = nullptr;
    ASSERT_EQ(DrvDocumentEvent(printer_, dc, DocumentEvent::kCreateDcPre, 4 * sizeof(void*),
                               std::vector<void*>{nullptr, nullptr, const_cast<uint8_t*>(devmode.data()), nullptr}.data(),
                               sizeof copy, &copy),
              1);
    ASSERT_EQ(eventOn(dc, DocumentEvent::kCreateDcPost, {copy}), 1);
  }
  DocInfoW first{sizeof(DocInfoW), u"First", nullptr, nullptr, 0};
  DocInfoW other{sizeof(DocInfoW), u"Second", nullptr, nullptr, 0};
  eventOn(dc_.Handle(), DocumentEvent::kStartDoc, {&first});
  eventOn(second.Handle(), DocumentEvent::kStartDoc, {&other});
  eventOn(dc_.Handle(), DocumentEvent::kEndPage);
  eventOn(second.Handle(), DocumentEvent::kEndPage);
  eventOn(dc_.Handle(), DocumentEvent::kEndPage);
  eventOn(second.Handle(), DocumentEvent::kAbortDoc);
  eventOn(dc_.Handle(), DocumentEvent::kEndDocPost);
  eventOn(dc_.Handle(), DocumentEvent::kDeleteDc);
  eventOn(second.Handle(), DocumentEvent::kDeleteDc);
  const std::string page = std::string("|") + kPage + "\n";
  // The first context has job 1234 and the second 1235. Pages alternate, the abort of 1235 gets
  // flag 1, and 1234 still ends later with flag 0, so neither end touches the other's job.
  EXPECT_EQ(Log("lormet32"), std::string("BeginJobEx Application|First|Colour 1|LPT1:|LPT1:|") + kRecord + "\n" +
                                 "BeginJobEx Application|Second|Colour 1|LPT1:|LPT1:|" + kRecord + "\n" +
                                 "EndPage 1234" + page + "EndPage 1235" + page + "EndPage 1234" + page +
                                 "EndJob 1235|1\nEndJob 1234|0\n");
  EXPECT_EQ(PrnUiHeldContexts(), 0u);
}

}  // namespace

namespace {

// A context deleted in the middle of its document leaves nothing for the
// next context its driver serves: no job is ended for it later.
TEST_F(JobHookTest, AContextDeletedMidDocumentTakesItsJobAlong) {
  Hold("lormet32");
  CreateDc(PrinterDevmode());
  DocInfoW document{sizeof(DocInfoW), u"Lost", nullptr, nullptr, 0};
  ASSERT_EQ(Event(DocumentEvent::kStartDoc, {&document}), 1);
  Event(DocumentEvent::kDeleteDc);
  CreateDc(PrinterDevmode());
  Event(DocumentEvent::kEndPage);
  Event(DocumentEvent::kEndDocPost);
  Event(DocumentEvent::kDeleteDc);
  // Just the begin line is expected: deletion logs no EndJob, and the page and end events of the
  // second context, which had no start event, find no job to report.
  EXPECT_EQ(Log("lormet32"), std::string("BeginJobEx Application|Lost|Colour 1|LPT1:|LPT1:|") + kRecord + "\n");
}

}  // namespace
