// Names, conversions, checksums, time texts, retention, accounting and the
// stored form of the writer.
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/os/spooljob.h"
#include "tests/pdl/pjl/pjlfixture.h"

namespace pjltest {
namespace identity_test {
namespace {

// Checks the PJL writer at the level of single methods: its static text helpers first, then the
// methods that write dated, retention, accounting and usage lines, and last a round trip through
// the object streams. Settings travel as numbered nodes in a GState group, and expected output is
// compared whole, so a change in line order or line ending fails a test. The tests share one
// process-wide factory and the installed job query. The fixture therefore resets the factory and
// reinstalls the query before each test.
std::string Set(const std::string& assignment) { return "@PJL SET " + assignment + "\r\n"; }

// Answers a raw new object; the tests wrap it in a GCountedPtr at once, which holds it for the
// calls that follow.
GState* Group(std::initializer_list<MPersistentComponent*> nodes) {
  auto* group = new GState(246);
  for (MPersistentComponent* node : nodes) group->Add(node);
  return group;
}

class Identity : public ::testing::Test {
 protected:
  // Factory() comes first because its first call sets the UTF-8 locale and creates the master
  // lock, before a GPJL exists. The clock, bias and OS are set again because tests change them in
  // the shared factory.
  void SetUp() override {
    Factory();
    Factory().clock = true;
    Factory().timeBias = 0;
    Factory().os = GOSVersion{kOSKindKernel, 5 << 16, 2195};
    writer_.Assign(new GPJL);
    GPJL::SetJobQuery(&QueryJob);
  }
  void TearDown() override { GPJL::SetJobQuery(nullptr); }
  GPJL& Writer() { return *writer_.As<GPJL>(); }

  GCountedPtr writer_;
};

TEST_F(Identity, NameCheckAndFilter) {
  EXPECT_EQ(GPJL::SanitizeName(""), 1);
  // The check lets tab, 0x7F and high bytes pass; a quote, a line feed or a NUL makes it answer 0.
  EXPECT_EQ(GPJL::SanitizeName("tab\there \x7f\xe9"), 1);
  EXPECT_EQ(GPJL::SanitizeName("a\"b"), 0);
  EXPECT_EQ(GPJL::SanitizeName("a\nb"), 0);
  // The explicit length matters: a plain literal would end at the NUL and test just "a".
  EXPECT_EQ(GPJL::SanitizeName(std::string("a\0b", 3)), 0);
  // The filter drops characters instead of refusing the name. It is stricter than the check, since
  // the tab goes too, while the UTF-8 bytes stay.
  EXPECT_EQ(GPJL::FilterName("Q4 \"final\"\r\n@PJL SET X=1\t\x01\xc3\xa9"), "Q4 final@PJL SET X=1\xc3\xa9");
}

TEST_F(Identity, Utf8KeepsSixteenUnitsAndNeverALoneSurrogate) {
  EXPECT_EQ(GPJL::ToUtf8("ab\xc3\xa9\xe2\x82\xac"), "ab\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(GPJL::ToUtf8(std::string(20, 'x')), std::string(16, 'x'));
  // A non-basic character is one four-byte sequence.
  EXPECT_EQ(GPJL::ToUtf8("ab\xf0\x9f\x98\x80"), "ab\xf0\x9f\x98\x80");
  // The cut after 16 units keeps only the high surrogate: it goes as U+FFFD,
  // so the line stays valid UTF-8.
  EXPECT_EQ(GPJL::ToUtf8(std::string(15, 'y') + "\xf0\x9f\x98\x80z"), std::string(15, 'y') + "\xef\xbf\xbd");
  // Counts UTF-16 units: 14 letters plus a surrogate pair make exactly 16, so the pair survives
  // and the z is cut.
  EXPECT_EQ(GPJL::ToUtf8(std::string(14, 'y') + "\xf0\x9f\x98\x80z"), std::string(14, 'y') + "\xf0\x9f\x98\x80");
  // 48 is the ceiling for 16 units at three bytes each; a surrogate pair needs four bytes but uses
  // two units.
  EXPECT_LE(GPJL::ToUtf8(std::string(16, 'y') + "\xe2\x82\xac").size(), 48u);
}

TEST_F(Identity, Crc16IsTheArcVariantAndNeverZero) {
  EXPECT_EQ(GPJL::PjlCrc16("abc"), 0x9738);
  EXPECT_EQ(GPJL::PjlCrc16("123456789"), 0xBB3D);
  // The plain ARC checksum of no bytes is 0, which is answered as 0xFFFF.
  EXPECT_EQ(GPJL::PjlCrc16(""), 0xFFFF);
  EXPECT_EQ(pjl::Hex2(0xFFFF), "ffff");
  // Two is the minimum number of digits, padded with a zero; larger values take more, as ffff
  // shows.
  EXPECT_EQ(pjl::Hex2(0x0A), "0a");
}

TEST_F(Identity, AsciiHexAndOsInformation) {
  std::string hex;
  // The top bit is dropped before conversion: 0xB1 becomes 0x31 and so "31", after "30" and "39"
  // for the two digits.
  GPJL::AsciiHex("09\xb1", hex);
  EXPECT_EQ(hex, "303931");
  struct Row {
    GOSVersion os;
    const char* text;
  };
  // Both numbers pack two halves, high 16 bits first: (4 << 16) | 10 prints as 4.10 and a bare
  // 2195 as 0.2195. Kinds 0 and 7 differ by the space before "(n/a)".
  const Row rows[] = {
      {{0, 0, 0}, "OS Info: (n/a);0.0;0.0;"},
      {{5, (4 << 16) | 10, (8 << 16) | 2222}, "OS Info:WinMe;4.10;8.2222;"},
      {{5, (4 << 16) | 10, (7 << 16) | 1998}, "OS Info:Win9x;4.10;7.1998;"},
      {{12, 2 << 16, 0}, "OS Info:OS2;2.0;0.0;"},
      {{13, 5 << 16, 2195}, "OS Info:Win2k;5.0;0.2195;"},
      {{7, 0, 0}, "OS Info:(n/a);0.0;0.0;"},
  };
  for (const Row& row : rows) {
    Factory().os = row.os;
    std::string text;
    GPJL::OsInfoText(text);
    EXPECT_EQ(text, row.text);
  }
}

TEST_F(Identity, TimeZoneTextKeepsItsTraditionalSign) {
  struct Row {
    int32_t bias;
    const char* line;
  };
  // The bias in minutes keeps its own sign, so 90 gives +01:30 and -330 gives -05:30; zero prints
  // with a minus.
  const Row rows[] = {{0, "Z=-00:00"}, {90, "Z=+01:30"}, {-330, "Z=-05:30"}, {300, "Z=+05:00"}};
  for (const Row& row : rows) {
    Factory().timeBias = row.bias;
    GCountedPtr group(Group({Text("@Z=#G", 596)}));
    std::string out;
    Writer().WriteDatedLines(out, group.As<GState>());
    EXPECT_EQ(out, Set(row.line));
  }
  // Empty segments make no setting line.
  GCountedPtr group(Group({Text("@@S=#S@", 596)}));
  std::string out;
  Writer().WriteDatedLines(out, group.As<GState>());
  // Splitting "@@S=#S@" at the @ signs leaves one segment with text; #S becomes the fixed clock's
  // second, 7, padded to two digits.
  EXPECT_EQ(out, Set("S=07"));
}

TEST_F(Identity, RetentionNamesAreFilteredInEveryMode) {
  GCountedRef start(new GDocumentStart(u"Doc", "App \"doc\"\r\n@PJL SET X=1", u"LPT1:", nullptr, new GState(246), 0));
  auto& command = *start.As<GDocumentStart>();
  struct Row {
    const char* name;
    // A function rather than a list, so a row's nodes are created when the row runs and go
    // straight into that row's group.
    std::vector<MPersistentComponent*> (*settings)();
    std::string expected;
  };
  const Row rows[] = {
      {"utf-8 user, job text overrides",
       [] {
         // Both the command's text and node 282 offer a job name here; the command's text wins and
         // "Plain" does not appear.
         return std::vector<MPersistentComponent*>{Value(1, 287), Value(0, 1034), Text("ann\"\r\n\xc3\xa9", 975),
                                                   Value(1, 1027), Text("Plain", 282), Value(0, 1035)};
       },
       "@PJL SET STRINGCODESET=UTF8\r\n" + Set("HOLD=ON") + Set("HOLDTYPE=PUBLIC") +
           Set("USERNAME=\"ann\xc3\xa9\"") + Set("JOBNAME=\"App doc@PJL SET X=1\"")},
      {"plain user with a quote",
       [] {
         return std::vector<MPersistentComponent*>{Value(2, 287), Text("b\"ob", 440), Text("J\r\nob", 282)};
       },
       Set("HOLD=PROOF") + Set("USERNAME=\"bob\"") + Set("JOBNAME=\"Job\"")},
      {"only control bytes leave the default user",
       [] { return std::vector<MPersistentComponent*>{Value(2, 287), Text("\r\n\"", 440)}; },
       Set("HOLD=PROOF") + Set("USERNAME=\"?\"") + Set("JOBNAME=\"\"")},
      {"a PIN that could break the line is not sent",
       [] {
         // Unlike a user name, the PIN is not filtered down to 1234: the quote empties the whole
         // value, though the HOLDKEY line is still written.
         return std::vector<MPersistentComponent*>{Value(4, 287), Text("12\"34", 284), Text("ann", 440)};
       },
       Set("HOLD=ON") + Set("HOLDTYPE=PRIVATE") + Set("HOLDKEY=\"\"") + Set("USERNAME=\"ann\"") +
           Set("JOBNAME=\"\"")},
      {"user without retention, utf-8",
       [] {
         return std::vector<MPersistentComponent*>{Value(1, 1119), Text("\xf0\x9f\x98\x80 z\"", 975),
                                                   Value(1, 1027)};
       },
       "@PJL SET STRINGCODESET=UTF8\r\n" + Set("USERNAME=\"\xf0\x9f\x98\x80 z\"")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* group = new GState(246);
    for (MPersistentComponent* node : row.settings()) group->Add(node);
    GCountedPtr hold(group);
    std::string out;
    EXPECT_EQ(Writer().WriteJobRetention(out, group, command), 1);
    EXPECT_EQ(out, row.expected);
  }
  // A user name alone, without node 287 or 1119, writes nothing and answers 0.
  GCountedPtr none(Group({Text("ann", 975)}));
  std::string out;
  EXPECT_EQ(Writer().WriteJobRetention(out, none.As<GState>(), command), 0);
  EXPECT_EQ(out, "");
}

class Accounting : public Identity {
 protected:
  void SetUp() override {
    Identity::SetUp();
    store_ = std::make_unique<TemporaryStore>("pjl-store");
  }
  // Closes and deletes the store before the base fixture removes the job query, the reverse of the
  // setup order.
  void TearDown() override {
    store_.reset();
    Identity::TearDown();
  }
  std::unique_ptr<TemporaryStore> store_;
};

TEST_F(Accounting, OwnerAndMachineComeFromTheSpoolersJobRecord) {
  ASSERT_TRUE(SpoolerAddJob({"Colour Laser", 42, "alice", "WS-ALICE", "Quarterly"}));
  Device device;
  JobToken job;
  job.facts.context = &device.host;
  job.facts.jobId = 42;
  GCountedPtr group(Group({Text("mallory", 975), Text("evil", 1000), Text("CORP", 999), Value(0, 1021)}));
  // The token is the address of the local job, so job must outlive the uses of this command.
  GCountedRef start(new GDocumentStart(u"Doc", "", u"LPT1:", job.Token(), new GState(246), 0));
  std::string out;
  Writer().WriteJobAccounting(out, group.As<GState>(), start.As<GDocumentStart>());
  // Names from the group lose to the record: alice replaces mallory and WS-ALICE replaces evil,
  // while CORP still comes from the group.
  EXPECT_EQ(out, "@PJL SET JOBATTR=\"JobAcct1=alice\"\r\n@PJL SET JOBATTR=\"JobAcct2=WS-ALICE\"\r\n"
                 "@PJL SET JOBATTR=\"JobAcct3=CORP\"\r\n@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n");
  // The usage record's computer field checks the recorded machine too.
  out.clear();
  Writer().WriteUsageRecord(*start.As<GDocumentStart>(), out, group.As<GState>());
  EXPECT_EQ(out, "@PJL USAGE=," + pjl::Hex2(GPJL::PjlCrc16("WS-ALICE")) + ",,00,4,2\r\n");

  // Without a record the names the application sent are all there is.
  job.facts.jobId = 43;
  out.clear();
  Writer().WriteJobAccounting(out, group.As<GState>(), start.As<GDocumentStart>());
  EXPECT_EQ(out, "@PJL SET JOBATTR=\"JobAcct1=mallory\"\r\n@PJL SET JOBATTR=\"JobAcct2=evil\"\r\n"
                 "@PJL SET JOBATTR=\"JobAcct3=CORP\"\r\n@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n");
  out.clear();
  // QueryJob copies the facts when called, so editing them changes what the same start command
  // yields. Job id and port name both differ from the first usage record, whose last field was 2
  // and is now 4.
  job.facts.portName = u"file:";
  Writer().WriteUsageRecord(*start.As<GDocumentStart>(), out, group.As<GState>());
  EXPECT_EQ(out, "@PJL USAGE=," + pjl::Hex2(GPJL::PjlCrc16("evil")) + ",,00,4,4\r\n");
}

TEST_F(Identity, StoredFormKeepsJobNameAndMediaState) {
  GCountedPtr original(new GPJL("pjl", nullptr, nullptr, 106));
  auto* writer = original.As<GPJL>();
  GCountedPtr media(Media(9));
  writer->SetMedia(*media.As<GMedia>());
  RWVectorSink sink;
  RWbostream out(sink);
  RWWriteObject(out, writer);
  ASSERT_FALSE(out.fail());
  RWMemorySource source(sink.Bytes());
  RWbistream in(source);
  GCountedPtr restored(RWReadObjectAs<GPJL>(in));
  ASSERT_FALSE(in.fail());
  // Fatal on purpose, because the checks below dereference the restored object.
  ASSERT_NE(restored.Get(), nullptr);
  EXPECT_EQ(restored->isA(), 769);
  EXPECT_TRUE(restored->IsKindOf(770) && restored->IsKindOf(760) && restored->IsKindOf(753));
  EXPECT_TRUE(restored.As<GPJL>()->GetMediaState()->FindById(259) != nullptr);
  EXPECT_TRUE(restored->IsDeepEqual(writer));
  // The writer's own groups 244, 256 and 246 are there from construction.
  for (int32_t id : {244, 256, 246}) {
    // IndexOfKind answers a position, so 0 counts as found; the id is printed to show which group
    // failed.
    EXPECT_GE(restored.As<GPJL>()->GetOwnSettings()->IndexOfKind(kStateClassId, id), 0) << id;
  }
}

}  // namespace
}  // namespace identity_test
}  // namespace pjltest
