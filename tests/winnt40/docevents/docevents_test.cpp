/*
 * Plays a printing application against the driver's document events and compares the DEVMODE
 * copies, escapes and return codes that come back. Fixture tests create a context with a pre and
 * post event pair, run start, page and end events, then delete the context so that none stays
 * held. The text and payload rules of JobInfo are checked without a device context. The notice
 * tests install a presenter shared by the whole process and must set it back to null before they
 * end.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "core/osfactry.h"
#include "platform/os/printerdata.h"
#include "settings/attributecomposite.h"
#include "settings/devmodeholder.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/docevents/eventfixture.h"
#include "winnt40/jobinfo.h"
#include "winnt40/jobnotice.h"

using namespace uitest;
using namespace DevmodeLayout;

namespace {

// ---- DEVMODE stamp ---------------------------------------------------------------------

TEST_F(EventTest, CreateDcPreStampsFlagsAndBiasIntoThisDriversLayoutOnly) {
  std::vector<uint8_t> devmode = PrinterDevmode();
  devmode[256] = 0xAA, devmode[257] = 0xBB, devmode[260] = 0xCC;
  void* copy = nullptr;
  ASSERT_EQ(Event(DocumentEvent::kCreateDcPre, {nullptr, nullptr, devmode.data(), nullptr}, &copy, sizeof copy), 1);
  ASSERT_NE(copy, nullptr);
  auto* stamped = static_cast<uint8_t*>(copy);
  int32_t bias = 0;
  SystemTimeZoneBias(&bias);
  // Four zero bytes at 256, then the low 16 bits of the bias at 260, low byte first: a bias of 300
  // is 0x012C and gives 2C 01, while -60 gives C4 FF.
  const std::array<uint8_t, 6> expected = {0, 0, 0, 0, static_cast<uint8_t>(bias), static_cast<uint8_t>(bias >> 8)};
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stamped + 256));
  // Everything else is the caller's DEVMODE.
  EXPECT_TRUE(std::equal(devmode.begin(), devmode.begin() + 256, stamped));
  EXPECT_TRUE(std::equal(devmode.begin() + 262, devmode.end(), stamped + 262));
  EXPECT_EQ(Event(DocumentEvent::kCreateDcPost, {copy}), 1);
  EXPECT_EQ(Event(DocumentEvent::kDeleteDc), 0);
}

TEST_F(EventTest, InformationContextCopyIsNotStamped) {
  std::vector<uint8_t> devmode = PrinterDevmode();
  devmode[256] = 0xAA;
  void* copy = nullptr;
  // The non-null fourth entry is what sets this call apart from the test above; the copy then has
  // to keep 0xAA at 256, where a stamp would have written 0.
  ASSERT_EQ(Event(DocumentEvent::kCreateDcPre, {nullptr, nullptr, devmode.data(), reinterpret_cast<void*>(1)}, &copy,
                  sizeof copy),
            1);
  EXPECT_TRUE(std::equal(devmode.begin(), devmode.end(), static_cast<uint8_t*>(copy)));
  Event(DocumentEvent::kCreateDcPost, {copy});
  Event(DocumentEvent::kDeleteDc);
}

TEST_F(EventTest, ShortOrForeignDevmodeIsCopiedZeroFilledAndNeverStamped) {
  CreateDc(PrinterDevmode());
  struct Case {
    uint16_t size, extra;
    size_t copyBytes;
  };
  // The copy has at least 264 bytes: 220 + 0 leaves 44 zero bytes behind the caller's data and 156
  // + 40 leaves 68. With 220 + 100 the data already fills 320, so the zero check below runs over
  // an empty range.
  for (const Case c : {Case{220, 0, 264}, Case{156, 40, 264}, Case{220, 100, 320}}) {
    std::vector<uint8_t> devmode(c.size + c.extra, 0x5A);
    PutU16(devmode, kSizeOffset, c.size);
    PutU16(devmode, kDriverExtraOffset, c.extra);
    void* copy = nullptr;
    ASSERT_EQ(Event(DocumentEvent::kResetDcPre, {devmode.data()}, &copy, sizeof copy), 1);
    auto* bytes = static_cast<uint8_t*>(copy);
    // In the 320-byte case this range covers 256 to 261, so the caller's 0x5A bytes there must
    // survive; that shows a DEVMODE of another layout gets no stamp.
    EXPECT_TRUE(std::equal(devmode.begin(), devmode.end(), bytes)) << c.size;
    EXPECT_TRUE(std::all_of(bytes + devmode.size(), bytes + c.copyBytes, [](uint8_t b) { return b == 0; }))
        << c.size;
    Event(DocumentEvent::kResetDcPost, {copy});
  }
  Event(DocumentEvent::kDeleteDc);
}

TEST_F(EventTest, NullDevmodeGivesNullCopy) {
  // Starts non-null so that the null checked below must have been written by the event; a call
  // that left the output alone would fail.
  void* copy = reinterpret_cast<void*>(1);
  EXPECT_EQ(Event(DocumentEvent::kCreateDcPre, {nullptr, nullptr, nullptr, nullptr}, &copy, sizeof copy), 1);
  EXPECT_EQ(copy, nullptr);
  Event(DocumentEvent::kDeleteDc);
}

// ---- job information -------------------------------------------------------------------

TEST_F(EventTest, StartDocSendsTheJobInformationInOrderByteForByte) {
  const std::string computerKey = "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
  const std::string winlogon = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  ASSERT_TRUE(RegistrySetString(kRegRootLocalMachine, computerKey, "ComputerName", u"WORKSTATION-0042X"));
  ASSERT_TRUE(RegistrySetString(kRegRootLocalMachine, winlogon, "DefaultDomainName", u"CORP"));
  VersionResource host;
  // The pair is spelled as eight lower-case hex digits in the paths below, 0x0409 and 0x04E4
  // giving 040904e4; the two have to agree for the strings to be found.
  host.translations = {{0x0409, 0x04E4}};
  host.strings["\\StringFileInfo\\040904e4\\FileDescription"] = u"Writer";
  host.strings["\\StringFileInfo\\040904e4\\ProductName"] = u"Office Suite";
  host.strings["\\StringFileInfo\\040904e4\\ProductVersion"] = u"2.1";
  SetHostVersionResource(host);
  CreateDc(PrinterDevmode());
  dc_.ClearCalls();
  DocInfoW document{sizeof(DocInfoW), u"Report", nullptr, nullptr, 0};
  ASSERT_EQ(Event(DocumentEvent::kStartDoc, {&document}), 1);

  const std::vector<SentEscape> sent = Escapes();
  ASSERT_EQ(sent.size(), 9u);
  const std::array<uint32_t, 9> order = {0x303EB8EF, 0x303EB8EC, 0x303EB8EB, 0x303EB8F1, 0x303EB8F0,
                                         0x303EB8E7, 0x303EB8E9, 0x303EB8F9, 0x303EB8E8};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(sent[i].code, order[i]) << i;
  // The sample model's job settings hold group 362: the plain naming rule.
  EXPECT_EQ(sent[0].payload, Bytes("JO-SMITH"));
  EXPECT_EQ(sent[1].payload, Bytes("WORKSTATION-004"));  // 15 characters
  EXPECT_EQ(sent[2].payload, Bytes("CORP"));
  // 36 characters plus the closing zero byte make 37. The digits aren't compared, just the length,
  // the end and the places of the dashes.
  ASSERT_EQ(sent[3].payload.size(), 37u);
  EXPECT_EQ(sent[3].payload[36], 0);
  for (size_t i : {8, 13, 18, 23}) EXPECT_EQ(sent[3].payload[i], '-');
  EXPECT_EQ(sent[4].payload, Bytes("OS Info: 5.0;2195;"));
  EXPECT_EQ(sent[5].payload, Bytes("Writer"));
  EXPECT_EQ(sent[6].payload, Bytes("Application Info: Writer;Office Suite;2.1;"));
  EXPECT_EQ(sent[7].payload, Bytes("tests_winnt40_docevents_user"));
  EXPECT_EQ(sent[8].payload, Bytes("LPT1:"));
  Event(DocumentEvent::kDeleteDc);
}

TEST_F(EventTest, ValuesThatCannotBeHadSkipTheirEscapes) {
  CreateDc(PrinterDevmode());
  dc_.ClearCalls();
  ASSERT_EQ(Event(DocumentEvent::kStartDoc, {nullptr}), 1);
  std::vector<uint32_t> codes;
  for (const SentEscape& e : Escapes()) codes.push_back(e.code);
  // No computer, no domain, no version resource.
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x303EB8EF, 0x303EB8F1, 0x303EB8F0, 0x303EB8E9, 0x303EB8F9, 0x303EB8E8}));
  // Index 3 here is the escape that stood at index 6 in the full list of nine. It is still sent,
  // with a fixed text, whereas 0x303EB8EC, 0x303EB8EB and 0x303EB8E7 drop out.
  EXPECT_EQ(Escapes()[3].payload, Bytes("Application Info: Application Context not Available"));
  Event(DocumentEvent::kDeleteDc);
}

TEST_F(EventTest, HostileNamesCannotLeaveTheirPjlQuotes) {
  SetSystemUserName(u"eve\"\r\n@PJL ENTER LANGUAGE=X");
  ASSERT_TRUE(RegistrySetString(kRegRootLocalMachine,
                                "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName",
                                u"A\"B\nC"));
  CreateDc(PrinterDevmode());
  dc_.ClearCalls();
  ASSERT_EQ(Event(DocumentEvent::kStartDoc, {nullptr}), 1);
  for (const SentEscape& e : Escapes()) {
    ASSERT_FALSE(e.payload.empty());
    EXPECT_EQ(e.payload.back(), 0);
    for (size_t i = 0; i + 1 < e.payload.size(); ++i) {
      EXPECT_NE(e.payload[i], '"') << std::hex << e.code;
      EXPECT_GE(e.payload[i], 32) << std::hex << e.code;
    }
  }
  // The user name is cut at its first forbidden character and put in upper case, while the
  // computer name just loses the quote and the line break and keeps what follows them.
  EXPECT_EQ(Escapes()[0].payload, Bytes("EVE"));
  EXPECT_EQ(Escapes()[1].payload, Bytes("ABC"));
  Event(DocumentEvent::kDeleteDc);
}

// The two naming rules of the user name, as tables.
TEST(UserNameRules, PlainRule) {
  // Sixteen characters is the limit: the 20-letter row stops at P. The 0x7F row is written as two
  // literals because c and d are hex digits and would otherwise be read as part of the escape.
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"jo-smith", u"JO-SMITH"},
      {u"abcdefghijklmnopqrst", u"ABCDEFGHIJKLMNOP"},
      {u"ab\"cd", u"AB"},
      {u"ab\x7F" u"cd", u"AB"},
      {u"\u00e9mile", u"UNTITLED"},  // nothing left; "Untitled" is all allowed → upper case
      {u"", u"UNTITLED"},
  };
  // With these two fallback texts the result is UNTITLED whichever one was taken, which is why the
  // check after the loop uses texts that differ.
  for (const Case& c : cases) EXPECT_EQ(JobInfo::PlainUserName(c.in, u"Untitled", u"UNTITLED"), c.out);
  // A fallback with a forbidden character is replaced by the second text.
  EXPECT_EQ(JobInfo::PlainUserName(u"", u"Unt\u00eftled", u"NONAME"), u"NONAME");
}

TEST(UserNameRules, CharacterMapRuleStillDropsQuotesAndControls) {
  // This map accepts the quote, CR and LF, so their loss in the fourth check comes from the rule
  // itself and not from the map.
  auto latin = [](char16_t c) { return c < 0x100; };
  auto none = [](char16_t) { return false; };
  EXPECT_EQ(JobInfo::CmapUserName(u"jo\u4e00smith", latin, u"Untitled", u"UNTITLED"), u"jo~smith");
  // No character of the name is in the map, so the second text is taken, although the first would
  // pass this map; an empty name takes the first text instead.
  EXPECT_EQ(JobInfo::CmapUserName(u"\u4e00\u4e01", latin, u"Untitled", u"UNTITLED"), u"UNTITLED");
  EXPECT_EQ(JobInfo::CmapUserName(u"", latin, u"Untitled", u"UNTITLED"), u"Untitled");
  EXPECT_EQ(JobInfo::CmapUserName(u"a\"b\r\nc", latin, u"Untitled", u"UNTITLED"), u"abc");
  EXPECT_EQ(JobInfo::CmapUserName(u"abcdefghijklmnopqrstu", latin, u"Untitled", u"UNTITLED"), u"abcdefghijklmnop");
  EXPECT_EQ(JobInfo::CmapUserName(u"xy", none, u"Untitled", u"UNTITLED"), u"UNTITLED");
}

TEST(UserNameRules, FormatFourCharacterMap) {
  // One segment 0x41-0x5A (delta maps to glyphs) and the closing 0xFFFF one.
  const std::array<uint8_t, 32> cmap = {0, 4, 0, 32, 0, 0, 0, 4, 0, 4, 0, 1, 0, 0,         // header
                                        0x00, 0x5A, 0xFF, 0xFF,                           // end codes
                                        0, 0,                                             // pad
                                        0x00, 0x41, 0xFF, 0xFF,                           // start codes
                                        0xFF, 0xC3, 0x00, 0x01,                           // deltas
                                        0, 0, 0, 0};                                      // range offsets
  EXPECT_TRUE(JobInfo::IsCharInCmap(cmap.data(), cmap.size(), u'A'));
  EXPECT_TRUE(JobInfo::IsCharInCmap(cmap.data(), cmap.size(), u'Z'));
  EXPECT_FALSE(JobInfo::IsCharInCmap(cmap.data(), cmap.size(), u'a'));
  // Seven bytes are fewer than the 14 of the header, so the lookup has to answer false from the
  // length it was given.
  EXPECT_FALSE(JobInfo::IsCharInCmap(cmap.data(), 7, u'A'));
}

TEST(JobInfoTexts, OsInfo) {
  // The kernel wording appears for 2 with major version 4, but neither for 2 with version 5 nor
  // for 1 with version 4. Of the build number 16 bits are printed: 0x0A28 is 2600.
  EXPECT_EQ(JobInfo::OsInfoText({2, 4, 0, 1381}), "OS Info: WinNT Kernel;4.0;1381;");
  EXPECT_EQ(JobInfo::OsInfoText({2, 5, 1, 0x0A280A28}), "OS Info: 5.1;2600;");
  EXPECT_EQ(JobInfo::OsInfoText({1, 4, 10, 2222}), "OS Info: 4.10;2222;");
}

// ---- pages and manual duplex -----------------------------------------------------------

TEST_F(EventTest, EndDocWithoutManualDuplexSendsNothing) {
  CreateDc(PrinterDevmode());
  Event(DocumentEvent::kStartDoc, {nullptr});
  Event(DocumentEvent::kStartDocPost);
  dc_.ClearCalls();
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(Event(DocumentEvent::kStartPage), 1);
    EXPECT_EQ(Event(DocumentEvent::kEndPage), 1);
  }
  EXPECT_EQ(Event(DocumentEvent::kEndDoc), 0);
  EXPECT_EQ(Event(DocumentEvent::kEndDocPost), 0);
  EXPECT_TRUE(Escapes().empty());
  Event(DocumentEvent::kDeleteDc);
}

TEST_F(EventTest, UnknownEventsAndEventsWithoutAContextDoNothing) {
  // An event that needs a context and finds none gives -1, whereas the unhandled events below,
  // sent with a context, give 0.
  EXPECT_EQ(Event(DocumentEvent::kStartDoc, {nullptr}), -1);  // no context made
  CreateDc(PrinterDevmode());
  EXPECT_EQ(Event(DocumentEvent::kEscape), 0);
  EXPECT_EQ(Event(99), 0);
  Event(DocumentEvent::kDeleteDc);
  EXPECT_EQ(PrnUiHeldContexts(), 0u);
}

TEST(BracketPayloads, ThreeLittleEndianWords) {
  // The tag comes first as a 32-bit word, low byte first, so 4D 44 50 58 is the value 0x5850444D;
  // the words 1 and 0 follow.
  const auto bytes = JobInfo::BracketPayload(JobEscape::kDuplexTag, 1, 0);
  const std::array<uint8_t, 12> expected = {0x4D, 0x44, 0x50, 0x58, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
}

// ---- held-job notice -------------------------------------------------------------------

std::atomic<int> gShown{0};
int32_t ClearTheCheckBox(const GJobNoticeInfo& info, const std::atomic<bool>&) {
  EXPECT_EQ(info.seconds, 10);
  EXPECT_EQ(info.templateId, 11540);
  ++gShown;
  return 0;
}

TEST(JobNotice, FinishReportsTheCheckBoxAndABlockedNoticeIsLeftBehind) {
  SetJobNoticePresenter(&ClearTheCheckBox);
  GJobNoticeInfo info;
  auto notice = GJobNotice::Start(info);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->Finish(), 0);
  EXPECT_EQ(gShown.load(), 1);

  // A notice nobody closes: the wait ends after the time value, the notice
  // is told to close, and its state outlives the waiter.
  SetJobNoticePresenter([](const GJobNoticeInfo&, const std::atomic<bool>& cancel) -> int32_t {
    while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
  });
  // A time value of 0 keeps the wait short. This presenter loops until cancel is set, so Finish
  // gets no answer in time and returns -1.
  info.seconds = 0;
  notice = GJobNotice::Start(info);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->Finish(), -1);
  EXPECT_TRUE(notice->cancel.load());
  // Drops the waiter's reference while the thread may still be polling cancel, so the flag has to
  // live in state that the thread keeps alive too.
  notice.reset();
  // The library's unload waits for it to close: no thread runs its code after.
  JoinLeftBehindNotices();
  SetJobNoticePresenter(nullptr);
}

// A document that goes without an end (its context deleted before EndDoc)
// leaves its notice behind: the thread showing it still runs library code,
// so the library's unload waits for it rather than letting it run on.
std::atomic<bool> gNoticeReturned{false};
TEST(JobNotice, TheNoticeOfADocumentThatNeverEndedIsJoinedAtUnload) {
  SetJobNoticePresenter([](const GJobNoticeInfo&, const std::atomic<bool>& cancel) -> int32_t {
    while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The delay opens a gap between the cancel flag and the thread's return; a join that merely
    // set the flag would reach the check below with gNoticeReturned still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // still closing
    gNoticeReturned = true;
    return 1;
  });
  {
    // Destroyed at the closing brace without a call to Finish, as when a context is deleted in
    // mid-document. Its destruction has to leave the notice where the join can find it.
    GUIDocumentState document;
    document.notice = GJobNotice::Start(GJobNoticeInfo{});
    ASSERT_TRUE(document.notice);
  }
  JoinLeftBehindNotices();
  EXPECT_TRUE(gNoticeReturned.load());
  SetJobNoticePresenter(nullptr);
}

}  // namespace

namespace {

// Points at a local of the running test, so it must be null again before that test returns;
// RecordNotice then skips the copy.
GJobNoticeInfo* gNoticeSeen = nullptr;
int32_t RecordNotice(const GJobNoticeInfo& info, const std::atomic<bool>&) {
  if (gNoticeSeen != nullptr) *gNoticeSeen = info;
  return 0;  // the user clears "show again"
}

// Jobs that are not held (the sample model keeps no job retention) ask the
// graphics library for no job name and show no notice.
TEST_F(EventTest, JobsThatAreNotHeldShowNoNotice) {
  GJobNoticeInfo seen;
  gNoticeSeen = &seen;
  SetJobNoticePresenter(&RecordNotice);
  CreateDc(PrinterDevmode());
  Event(DocumentEvent::kStartDoc, {nullptr});
  dc_.ClearCalls();
  EXPECT_EQ(Event(DocumentEvent::kStartDocPost), 0);
  EXPECT_EQ(Event(DocumentEvent::kEndDocPost), 0);
  EXPECT_TRUE(Escapes().empty());
  EXPECT_TRUE(seen.printerName.empty());
  Event(DocumentEvent::kDeleteDc);
  SetJobNoticePresenter(nullptr);
  gNoticeSeen = nullptr;
}

}  // namespace

namespace {

TEST_F(EventTest, ResetDcPreStampsEvenWhereCreationWouldNot) {
  CreateDc(PrinterDevmode());
  std::vector<uint8_t> devmode = PrinterDevmode();
  // Puts a pattern over the six bytes 256 to 261, so the zero flags and the bias read below must
  // come from the reset event.
  std::fill(devmode.begin() + 256, devmode.begin() + 262, 0xAB);
  void* copy = nullptr;
  ASSERT_EQ(Event(DocumentEvent::kResetDcPre, {devmode.data()}, &copy, sizeof copy), 1);
  auto* bytes = static_cast<uint8_t*>(copy);
  EXPECT_EQ(GetU32(std::span<const uint8_t>(bytes, 262), 256), 0u);
  int32_t bias = 0;
  SystemTimeZoneBias(&bias);
  EXPECT_EQ(GetU16(std::span<const uint8_t>(bytes, 262), 260), static_cast<uint16_t>(bias));
  EXPECT_EQ(Event(DocumentEvent::kResetDcPost, {copy}), 1);
  Event(DocumentEvent::kDeleteDc);
}

}  // namespace
