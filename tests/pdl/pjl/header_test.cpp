// The job header and trailer through the printer chain, against texts written
// from the PJL line tables.
#include <functional>

#include "platform/os/spooljob.h"
#include "tests/pdl/pjl/pjlfixture.h"

namespace pjltest {
namespace header_test {
namespace {

using Nodes = std::vector<MPersistentComponent*>;

// Wraps the settings of one job in the document start that the tests send down the chain. A null
// job leaves the start without a device context, so nothing is known of the device's units: that
// is why the table's duplex row, with 253 at 2, expects DUPLEX=OFF, while the same value sent with
// a device that has 204 at 1 gives ON.
GDocumentStart* StartWith(const Nodes& nodes, const std::u16string& name = u"Report", GDevice* job = nullptr,
                          const std::string& jobText = {}) {
  // The nodes are added as they are, not copied here, so a leaf that a test also holds through a
  // counted pointer is the very one the job sees. ResetSettingsChangeOnlyTheJobsCopy depends on
  // that.
  auto* group = new GState(246);
  for (MPersistentComponent* node : nodes) group->Add(node);
  return new GDocumentStart(name, jobText, u"LPT1:", job, group, 0);
}

// Adds the prefix and the CR LF only. Values that PJL wants in quotes must bring them along, as in
// HOLDKEY=\"1234\".
std::string Set(const std::string& assignment) { return "@PJL SET " + assignment + "\r\n"; }

// The line expected when a job carries no resolution group. It stands in each expected header, so
// it also marks the border between the settings written before it and those written after it.
constexpr const char* kResolution = "@PJL SET RESOLUTION=600\r\n";
// Last line of the header: whatever follows it in a whole job comes from the generator, so no
// setting line may be expected behind it.
constexpr const char* kLanguage = "@PJL ENTER LANGUAGE=PCLXL\r\n";

// One row of the table. A row whose two texts are both empty is a check as well: its settings must
// write no line at all, as for bin 7, which has no name.
struct Case {
  // Also a key: the test compares it with "300 dpi with the depth line" to choose another
  // resolution text, so renaming that row breaks its expectation.
  const char* name;
  // A function, not a list, because the table is built before the tests start: the nodes are made
  // when the row runs, and each call makes new ones.
  std::function<Nodes()> settings;
  std::string before;  // lines between the accounting stamp and the resolution
  std::string after;   // lines between the resolution and the language switch
};

// The group 249 that replaces the default resolution. Leaf 323 ends up in the RESOLUTION line;
// leaf 325 is seen as BITSPERPIXEL in the one row that uses this group, which also sets 955 to 1.
GAttributeComposite* Resolution(int16_t dpi, int16_t depth) {
  auto* group = new GAttributeComposite(249);
  group->Insert(Value(dpi, 323));
  group->Insert(Value(depth, 325));
  return group;
}

// Lines come in the writer's order, not that of the nodes: in the usage rows 253 is added after
// 1021, yet DUPLEX precedes USAGE. Values outside a setting's names write either nothing (250 at
// 5) or a fallback (251 at 7 gives AUTO, 287 at 9 gives HOLD=OFF). The text of 596 is cut at each
// @, what precedes the first @ is dropped, and the segments are written from the last to the
// first. Within a segment a code is replaced once, so "#G #D#D" becomes "-00:00 14#D" with its
// second #D left standing.
const Case kCases[] = {
    {"no settings", [] { return Nodes{}; }, "", ""},
    {"copies 3", [] { return Nodes{Value(3, 247)}; }, Set("QTY=3"), ""},
    {"copies made by the printer", [] { return Nodes{Value(3, 247), Value(1, 1123)}; }, "", ""},
    {"one copy", [] { return Nodes{Value(1, 247)}; }, "", ""},
    {"raw lines after the copies",
     [] { return Nodes{Value(2, 247), Text("@PJL SET DENSITY=3\r\n", 240)}; },
     Set("QTY=2") + Set("DENSITY=3"), ""},
    {"duplex without a duplex unit", [] { return Nodes{Value(2, 253)}; }, Set("DUPLEX=OFF"), ""},
    {"resolution enhancement dark", [] { return Nodes{Value(3, 250)}; }, Set("XAV=DARK"), ""},
    {"resolution enhancement without a name", [] { return Nodes{Value(5, 250)}; }, "", ""},
    {"back side, cleaning off, toner saving",
     [] { return Nodes{Value(1, 1128), Value(0, 703), Value(1, 252)}; },
     Set("PRINTONBACKSIDE=ON") + Set("CLEANING=OFF") + Set("MORLEX=ON"), ""},
    {"draft quality", [] { return Nodes{Value(-2, 901)}; }, Set("PRINTQUALITY=DRAFT"), ""},
    {"quality without a name", [] { return Nodes{Value(2, 901)}; }, "", ""},
    {"turbo on", [] { return Nodes{Value(1, 1009)}; }, Set("TURBOMODE=ON"), ""},
    {"turbo without a name", [] { return Nodes{Value(2, 1009)}; }, "", ""},
    {"planes and composite gray",
     [] { return Nodes{Value(1, 1030), Value(1, 296), Value(0, 410)}; },
     Set("PLANESINUSE=1") + Set("GRAYSCALE=COMPOSITE"), ""},
    {"gray off", [] { return Nodes{Value(0, 296), Value(1, 410)}; }, Set("GRAYSCALE=OFF"), ""},
    {"upper bin", [] { return Nodes{Value(1, 248)}; }, Set("OUTBIN=UPPER"), ""},
    {"bin 3 without an output device", [] { return Nodes{Value(3, 248)}; }, Set("OUTBIN=OPTIONALOUTBIN7"), ""},
    {"bin 7 has no name", [] { return Nodes{Value(7, 248)}; }, "", ""},
    {"bin 0 has no name", [] { return Nodes{Value(0, 248)}; }, "", ""},
    {"bin 20", [] { return Nodes{Value(20, 248)}; }, Set("OUTBIN=OPTIONALOUTBIN6"), ""},
    {"face-up bin",
     [] { return Nodes{Value(11, 248)}; },
     Set("OUTBIN=OPTIONALOUTBIN1") + Set("PROCESSINGTYPE=\"FACE_UP\"") + Set("PROCESSINGOPTION=\"FACE_UP\"") +
         Set("PROCESSINGBOUNDARY=RPLX"),
     ""},
    {"stapled bin with booklet maker and two staples",
     [] { return Nodes{Value(10, 248), Value(1, 982), Value(1, 278), Value(3, 289)}; },
     Set("OUTBIN=OPTIONALOUTBIN2") + Set("PROCESSINGTYPE=\"BOOKLET_MAKER\"") +
         Set("PROCESSINGOPTION=\"BOOKLET_MAKER\"") + Set("PROCESSINGTYPE=\"STAPLING\"") +
         Set("PROCESSINGOPTION=\"TWO_STAPLES\"") + Set("PROCESSINGBOUNDARY=RPLX"),
     ""},
    {"finisher bin with one staple",
     [] { return Nodes{Value(14, 248)}; },
     Set("OUTBIN=OPTIONALOUTBIN1") + Set("PROCESSINGTYPE=\"STAPLING\"") + Set("PROCESSINGOPTION=\"ONE_STAPLE\"") +
         Set("PROCESSINGBOUNDARY=RPLX"),
     ""},
    {"finisher bin without stapling",
     [] { return Nodes{Value(15, 248)}; },
     Set("OUTBIN=OPTIONALOUTBIN1") + Set("PROCESSINGTYPE=\"NONE\""), ""},
    {"bin 3 through the finisher",
     [] { return Nodes{Value(3, 248), Value(1, 1127)}; },
     Set("OUTBIN=OPTIONALOUTBIN2") + Set("PROCESSINGBOUNDARY=RPLX"), ""},
    {"stapler with two staples",
     [] { return Nodes{Value(1, 278), Value(3, 289)}; },
     Set("FINISH=STAPLE") + Set("STAPLEOPTION=TWO"), ""},
    {"stapler off, option 7", [] { return Nodes{Value(0, 278), Value(7, 289)}; }, Set("FINISH=NONE"), ""},
    {"stapler off, option 1",
     [] { return Nodes{Value(0, 278), Value(1, 289)}; },
     Set("FINISH=NONE") + Set("STAPLEOPTION=NONE"), ""},
    {"stapler off at the finisher skips the binder",
     [] { return Nodes{Value(0, 278), Value(1, 1127), Value(1, 612)}; },
     Set("PROCESSINGTYPE=\"NONE\""), ""},
    {"thermal binder",
     [] { return Nodes{Value(1, 612)}; },
     Set("FINISH=ON") + Set("FINISHERTYPE=THERMALBINDER") + Set("FINISHEROPTION=REGULARBIND"), ""},
    {"page protection beyond the table", [] { return Nodes{Value(7, 251)}; }, Set("PAGEPROTECT=AUTO"), ""},
    {"page protection A4", [] { return Nodes{Value(5, 251)}; }, Set("PAGEPROTECT=A4"), ""},
    {"public hold",
     [] { return Nodes{Value(1, 287), Text("ann", 440), Text("Quarterly", 282)}; },
     Set("HOLD=ON") + Set("HOLDTYPE=PUBLIC") + Set("USERNAME=\"ann\"") + Set("JOBNAME=\"Quarterly\""), ""},
    {"proof and hold",
     [] { return Nodes{Value(2, 287), Text("ann", 440), Text("Quarterly", 282)}; },
     Set("HOLD=PROOF") + Set("USERNAME=\"ann\"") + Set("JOBNAME=\"Quarterly\""), ""},
    {"private store",
     [] { return Nodes{Value(3, 287), Value(1, 290), Text("1234", 284), Text("ann", 440), Text("Q", 282)}; },
     Set("HOLD=STORE") + Set("HOLDTYPE=PRIVATE") + Set("HOLDKEY=\"1234\"") + Set("USERNAME=\"ann\"") +
         Set("JOBNAME=\"Q\""),
     ""},
    {"private hold without a PIN",
     [] { return Nodes{Value(4, 287), Text("ann", 440), Text("Q", 282)}; },
     Set("HOLD=ON") + Set("HOLDTYPE=PRIVATE") + Set("HOLDKEY=\"\"") + Set("USERNAME=\"ann\"") +
         Set("JOBNAME=\"Q\""),
     ""},
    {"hold without names", [] { return Nodes{Value(1, 287)}; },
     Set("HOLD=ON") + Set("HOLDTYPE=PUBLIC") + Set("USERNAME=\"?\"") + Set("JOBNAME=\"\""), ""},
    {"hold mode 9", [] { return Nodes{Value(9, 287), Text("ann", 440)}; }, Set("HOLD=OFF"), ""},
    {"usage record",
     [] { return Nodes{Value(0, 1021), Text("123456789", 1022), Value(1, 253), Value(2, 266)}; },
     Set("DUPLEX=OFF") + "@PJL USAGE=,,bb3d,0a,4,\r\n", ""},
    {"usage record of a booklet, scaled",
     [] { return Nodes{Value(0, 1021), Value(1, 253), Value(1, 279), Value(80, 269)}; },
     Set("DUPLEX=OFF") + "@PJL USAGE=,,,11,4,\r\n", ""},
    {"dated lines, last segment first",
     [] { return Nodes{Text("lead@STAMP=#Y#MO#D@ZONE=#G #D#D", 596), Value(0, 901)}; },
     Set("PRINTQUALITY=NORMAL") + Set("ZONE=-00:00 14#D") + Set("STAMP=20261214"), ""},
    {"300 dpi with the depth line",
     [] { return Nodes{Resolution(300, 1), Value(1, 955)}; }, "", ""},
    {"edge to edge, dry time, stamp",
     [] { return Nodes{Value(1, 442), Value(1, 1133), Value(1, 1121)}; }, "",
     Set("EDGETOEDGE=YES") + "@PJL DMINFO ASCIIHEX=\"0400040101020D101001153230323631323134303930353037\"\r\n" +
         Set("ZYVEXTRADRYTIME=-15")},
    {"dry time beyond the table", [] { return Nodes{Value(11, 1133)}; }, "", Set("ZYVEXTRADRYTIME=0")},
};

class HeaderTable : public Chain {};

// Compares the whole job byte for byte, trailer included, so a line that is missing, doubled or
// out of place fails its row. Since any extra line fails too, a new line in the default header has
// to be added to the shared texts and not to the rows.
TEST_F(HeaderTable, SettingsGiveTheirLinesInHeaderOrder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new chain for each row, so that no setting or state of the previous job can reach this
    // one.
    NewChain();
    std::string resolution = kResolution;
    // The row's own two texts lie before and after the resolution and cannot change it, so the one
    // row that does is singled out here. Its depth line follows directly on RESOLUTION=300.
    if (std::string(c.name) == "300 dpi with the depth line") {
      resolution = Set("RESOLUTION=300") + Set("BITSPERPIXEL=1");
    }
    // For the row without settings this comes to the opening, the two constant lines, the
    // generator's "<xl></xl>" and the closing.
    std::string expected = Opening() + c.before + resolution + c.after + kLanguage + "<xl></xl>" + Closing();
    EXPECT_EQ(Job(StartWith(c.settings())), expected);
  }
}

// Every text differs from the others, so two exchanged settings would show. The text of 975 is
// written twice, as the user name comment and as JobAcct1, while JobAcct4 has no setting behind
// it: it is the time of the fixture's clock. The message of 800 comes after the accounting lines
// and before the copies.
TEST_F(HeaderTable, IdentityLinesComeBeforeTheDeviceLines) {
  std::string header = Header(StartWith({Text("Quvantis ColourLaser", 956), Text("Writer 9.0", 1008),
                                         Text("ann", 975), Text("WS-7", 1000), Text("CORP", 999), Text("77", 1131),
                                         Text("Hello", 800), Value(1, 801), Value(2, 247)}));
  EXPECT_EQ(header, std::string(kExit) + "@PJL JOB NAME=\"Report\"\r\n" +
                        "@PJL COMMENT \"Quvantis ColourLaser\"\r\n" +
                        "@PJL COMMENT \"OS Info:WinNT Kernel;5.0;0.2195;\"\r\n" +
                        "@PJL COMMENT \"Writer 9.0\"\r\n" +
                        "@PJL COMMENT \"Username: ann\"\r\n" +
                        "@PJL SET JOBATTR=\"JobAcct1=ann\"\r\n" +
                        "@PJL SET JOBATTR=\"JobAcct2=WS-7\"\r\n" +
                        "@PJL SET JOBATTR=\"JobAcct3=CORP\"\r\n" +
                        "@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n" +
                        "@PJL SET JOBATTR=\"JobAcct5=77\"\r\n" +
                        "@PJL OPMSG DISPLAY = \"Hello\"\r\n" + Set("QTY=2") + kResolution + kLanguage);
}

TEST_F(HeaderTable, WithoutAClockTheTimeLinesAreLeftOut) {
  // Must be set before the header is made. Three things then fall out together: the stamp asked
  // for by 1121, the dated line of 596 and the JobAcct4 line that other headers carry unasked. The
  // text of 1007 takes the place of the usual OS Info comment, which shows that lines without a
  // time are still written.
  factory_->clock = false;
  std::string header = Header(StartWith({Value(1, 1121), Text("@A=#Y", 596), Text("OS/2 Warp", 1007)}));
  EXPECT_EQ(header, std::string(kExit) + "@PJL JOB NAME=\"Report\"\r\n@PJL COMMENT \"OS/2 Warp\"\r\n" + kResolution +
                        kLanguage);
}

// With 579 at 0 the writer adds neither header nor trailer: the three copies give no QTY line and
// the output is the generator's alone.
TEST_F(HeaderTable, DisabledWriterLeavesTheJobToTheGenerator) {
  std::string all = Job(StartWith({Value(0, 579), Value(3, 247)}));
  EXPECT_EQ(all, "<xl></xl>");
  // An abort must also pass through a disabled writer without an error, although that writer has
  // opened nothing that it could close.
  GCountedRef abort(new GJobAbort);
  EXPECT_EQ(ErrorCode(Send(StartWith({Value(0, 579)}))), 0);
  EXPECT_EQ(ErrorCode(Send(abort.As<GCommand>())), 0);
}

// The lines of 985 are given without line ends, which the writer adds. They are written twice,
// after the resolution in the header and again in the trailer. With 1006 at 1 in the model, the
// exit sequence stands directly behind the generator's data, ahead of the repeated lines, and none
// follows the EOJ line.
TEST_F(HeaderTable, UserLinesAndTheClosingExitFollowTheModel) {
  auto* lines = new GAttributeComposite(985);
  lines->Insert(Text("@PJL SET JOBOFFSET=ON", 0));
  lines->Insert(Text("@PJL SET DENSITY=2", 0));
  NewChain({Value(1, 1006)});
  std::string all = Job(StartWith({lines}));
  std::string user = "@PJL SET JOBOFFSET=ON\r\n@PJL SET DENSITY=2\r\n";
  EXPECT_EQ(all, Opening() + kResolution + user + kLanguage + "<xl></xl>" + kExit + user +
                     "@PJL EOJ NAME=\"Report\"\r\n");
}

TEST_F(HeaderTable, PaperNamesComeFromTheWritersMapAndCustomSizesNameTheirOwnSize) {
  Device device;
  JobToken job;
  // The token refers to the device by address, so the device has to live until the last job of the
  // test has been sent.
  job.facts.context = &device.host;
  // Paper 1 is LETTER in the maps below. A writer that fell back to the default paper for a custom
  // size would therefore write PAPER=LETTER and fail the check.
  device.host.defaultPaper = 1;
  NewChain({Map(192, {{9, "A4"}, {1, "LETTER"}})});
  EXPECT_EQ(Header(StartWith({Media(9)})), Opening() + Set("PAPER=A4") + kResolution + kLanguage);
  // A user form or custom size is not the printer's default paper: PJL is
  // told it is custom, and its size upright in decipoints (1/720 inch).
  NewChain({Map(192, {{9, "A4"}, {1, "LETTER"}})});
  EXPECT_EQ(Header(StartWith({Media(16400)}, u"Report", job.Token())),
            Opening() + Set("PAPER=CUSTOM") + Set("PAPERWIDTH=5952") + Set("PAPERLENGTH=8418") + kResolution +
                kLanguage);
  // 127 x 178 mm at 600 dots an inch, printed turned: 5 x 7 inches. The
  // record of a landscape page holds the size turned, as custom sizes are
  // made for it; the header gives the paper's own.
  NewChain({Map(192, {{9, "A4"}, {1, "LETTER"}})});
  // The 90 says that the record is turned, so width and length change places before they are
  // converted at 720/600: 3000 dots give 3600 and 4205 dots give 5046. Without the exchange the
  // two lines would carry each other's number.
  auto* card = new GMedia("5x7", GMediaSize{4205, 3000}, GMediaSize{4005, 2800}, GMediaPoint{100, 100}, 90,
                          MediaKeys::kFirstCustom, 600, 600, 259, 256, "", "");
  EXPECT_EQ(Header(StartWith({card}, u"Report", job.Token())),
            Opening() + Set("PAPER=CUSTOM") + Set("PAPERWIDTH=3600") + Set("PAPERLENGTH=5046") + kResolution +
                kLanguage);
  // Without a resolution the size is not known in inches.
  NewChain({Map(192, {{9, "A4"}})});
  // The two zeros stand where the card above has its 600 dots an inch. The size lines disappear,
  // but PAPER=CUSTOM stays, since it follows from the paper's id and not from its size.
  auto* unsized = new GMedia("custom", GMediaSize{3000, 4205}, GMediaSize{2800, 4005}, GMediaPoint{100, 100}, 0,
                             MediaKeys::kLastUserForm, 0, 0, 259, 256, "", "");
  EXPECT_EQ(Header(StartWith({unsized})), Opening() + Set("PAPER=CUSTOM") + kResolution + kLanguage);
  // A paper the map does not know writes no line.
  NewChain({Map(192, {{9, "A4"}})});
  EXPECT_EQ(Header(StartWith({Media(11)})), Opening() + kResolution + kLanguage);
}

// Two maps work together: 906 turns the value of 907 into the temperature's name, and 930 turns
// the value of 931 into a comma-separated list of trays, which is written from its end, TRAY3TEMP
// before TRAY2TEMP.
TEST_F(HeaderTable, TrayTemperatureNamesAreWrittenLastToFirst) {
  NewChain({Map(906, {{2, "HIGH"}}), Map(930, {{1, "TRAY2TEMP,TRAY3TEMP"}})});
  EXPECT_EQ(Header(StartWith({Value(2, 907), Value(1, 931)})),
            Opening() + Set("TRAY3TEMP=HIGH") + Set("TRAY2TEMP=HIGH") + kResolution + kLanguage);
  // Without a tray list the temperature goes to TRAY1TEMP.
  NewChain({Map(906, {{2, "HIGH"}})});
  EXPECT_EQ(Header(StartWith({Value(2, 907)})), Opening() + Set("TRAY1TEMP=HIGH") + kResolution + kLanguage);
  // Value 3 has no name in map 906, so no tray line is written, not even for the default tray.
  NewChain({Map(906, {{2, "HIGH"}})});
  EXPECT_EQ(Header(StartWith({Value(3, 907)})), Opening() + kResolution + kLanguage);
}

// An output device in the model's pool changes the name of bin 3: OPTIONALOUTBIN2 here, against
// OPTIONALOUTBIN7 in the table, where none is installed. A bin found in map 93 takes its name from
// there, installed device or not.
TEST_F(HeaderTable, MappedBinsAndTheInstalledOutputDevice) {
  auto* pool = new GAttributeComposite(90);
  auto* bins = new GPaperHandlingDevice("Output", GPaperHandlingDevice::kOutputDevice, 1, 1, 0, 0, 0);
  bins->AddChild(1, new GAttributeComposite(1));
  pool->Insert(bins);
  NewChain({pool, Map(93, {{35, "STACKER"}})});
  EXPECT_EQ(Header(StartWith({Value(3, 248)})), Opening() + Set("OUTBIN=OPTIONALOUTBIN2") + kResolution + kLanguage);
  // Built anew for the second chain: the test keeps only plain pointers to the first pool, which
  // was handed to a chain that NewChain then replaces.
  auto* pool2 = new GAttributeComposite(90);
  auto* bins2 = new GPaperHandlingDevice("Output", GPaperHandlingDevice::kOutputDevice, 1, 1, 0, 0, 0);
  bins2->AddChild(1, new GAttributeComposite(1));
  pool2->Insert(bins2);
  NewChain({pool2, Map(93, {{35, "STACKER"}})});
  EXPECT_EQ(Header(StartWith({Value(35, 248)})), Opening() + Set("OUTBIN=STACKER") + kResolution + kLanguage);
  // Bin 36 is neither in the map nor among the bins with a fixed name, so the header has no OUTBIN
  // line.
  NewChain({Map(93, {{35, "STACKER"}})});
  EXPECT_EQ(Header(StartWith({Value(36, 248)})), Opening() + kResolution + kLanguage);
}

// For 253, value 2 binds on the long edge and 1 on the short edge, and both switch duplex on only
// because the device has 204 at 1. With the same value 1 and no device, the table's usage row
// expects DUPLEX=OFF.
TEST_F(HeaderTable, DuplexAndManualDuplexFollowTheDeviceConfiguration) {
  Device device;
  device.Add(Value(1, 204));
  JobToken job;
  job.facts.context = &device.host;
  EXPECT_EQ(Header(StartWith({Value(2, 253)}, u"Report", job.Token())),
            Opening() + Set("DUPLEX=ON") + Set("BINDING=LONGEDGE") + kResolution + kLanguage);
  NewChain();
  EXPECT_EQ(Header(StartWith({Value(1, 253)}, u"Report", job.Token())),
            Opening() + Set("DUPLEX=ON") + Set("BINDING=SHORTEDGE") + kResolution + kLanguage);

  // Manual duplex is offered unless the paper is one the unit refuses.
  Device manual;
  // The three values are set together so that the paper is the only thing that differs between the
  // three manual jobs below.
  manual.Add(Value(1, 204));
  manual.Add(Value(1, 245));
  manual.Add(Value(1, 1010));
  // The list of refused papers holds the paper's id as the value of each entry, here 20. Paper 9
  // is not in it and gets MANUALDUPLEX=ON, paper 20 does not.
  auto* refused = new GAttributeComposite(188);
  refused->Insert(Value(20, 0));
  manual.Add(refused);
  JobToken second;
  second.facts.context = &manual.host;
  NewChain();
  // No PAPER line is expected for paper 9, because this chain has no map 192 to name it.
  EXPECT_EQ(Header(StartWith({Value(2, 253), Media(9)}, u"Report", second.Token())),
            Opening() + Set("MANUALDUPLEX=ON") + Set("DUPLEX=ON") + Set("BINDING=LONGEDGE") + kResolution +
                kLanguage);
  NewChain();
  EXPECT_EQ(Header(StartWith({Value(2, 253), Media(20)}, u"Report", second.Token())),
            Opening() + Set("DUPLEX=ON") + Set("BINDING=LONGEDGE") + kResolution + kLanguage);
  NewChain();
  // A custom paper gets no manual duplex either, although the list does not hold it. It also shows
  // that PAPER=CUSTOM and the size lines need no paper map.
  EXPECT_EQ(Header(StartWith({Value(2, 253), Media(0x4001)}, u"Report", second.Token())),
            Opening() + Set("DUPLEX=ON") + Set("BINDING=LONGEDGE") + Set("PAPER=CUSTOM") + Set("PAPERWIDTH=5952") +
                Set("PAPERLENGTH=8418") + kResolution + kLanguage);
}

TEST_F(HeaderTable, ResetSettingsChangeOnlyTheJobsCopy) {
  // The job's settings share their leaves with settings that outlive the job
  // (the printer-level and DEVMODE trees): binder 3 is reset for the rest of
  // this job, generator included, but not in those leaves, so the next job
  // sees 3 again.
  GCountedPtr binder(Value(3, 612));
  // Held by counted pointers for the whole test, so that the leaves outlive the jobs and their
  // values can be read afterwards.
  GCountedPtr booklet(Value(2, 982));
  std::string first = Job(StartWith({binder.Get(), booklet.Get()}));
  // Binder 3 writes only FINISH=NONE. The booklet value of 2 leaves no trace in the output, which
  // is why the second job below, sent without it, can be compared with this same text.
  EXPECT_EQ(first, Opening() + Set("FINISH=NONE") + kResolution + kLanguage + "<xl></xl>" + Closing());
  EXPECT_EQ(binder.As<GValueAttribute>()->GetValue(), 3);
  // The leaf still says 3 while the writer's group and the generator's working settings both say
  // 0. Were the reset made in the leaf, the check before this one would fail; were it kept in the
  // writer, the generator would go on with 3.
  EXPECT_TRUE(pjl::ValueIs(Writer().JobGroup(), 612, 0));
  EXPECT_TRUE(pjl::ValueIs(Printer().GetGenerator()->GetWorkingSettings(), 612, 0));
  // Sent down the same chain on purpose: the reset of the first job must not linger in the writer
  // or be missed the second time.
  EXPECT_EQ(Job(StartWith({binder.Get()})), first);

  // A booklet-maker value other than 1 is reset by the output-bin lines.
  NewChain();
  // Only the effect on the settings matters here, so the header's text is not compared. Bin 9 is
  // what leads the writer to the output-bin lines.
  Header(StartWith({Value(9, 248), booklet.Get()}));
  EXPECT_EQ(booklet.As<GValueAttribute>()->GetValue(), 2);
  EXPECT_TRUE(pjl::ValueIs(Printer().GetGenerator()->GetWorkingSettings(), 982, 0));

  // Manual duplex takes the copies from the printer (1123 -> 0) and marks
  // 1010 on the job; the device configuration keeps what the model says.
  Device device;
  // No 204 here, so the device has no duplex unit: with 253 at 0 the header says DUPLEX=OFF and
  // still offers manual duplex.
  device.Add(Value(1, 245));
  device.Add(Value(1, 1010));
  JobToken job;
  job.facts.context = &device.host;
  NewChain();
  GCountedPtr copies(Value(1, 1123));
  EXPECT_EQ(Header(StartWith({Value(0, 253), copies.Get()}, u"Report", job.Token())),
            Opening() + Set("MANUALDUPLEX=ON") + Set("DUPLEX=OFF") + kResolution + kLanguage);
  // The caller's leaf keeps its 1, and the two checks after it read the job's own copy. They must
  // come before another chain is made, since they look at the last job this printer handled.
  EXPECT_EQ(copies.As<GValueAttribute>()->GetValue(), 1);
  EXPECT_TRUE(pjl::ValueIs(Printer().GetGenerator()->GetWorkingSettings(), 1123, 0));
  EXPECT_TRUE(pjl::ValueIs(Printer().GetGenerator()->GetWorkingSettings(), 1010, 1));
}

// The spooler's record names the job's owner; a store that cannot answer
// fails the job, which must not go out under the application's names or
// without its accounting lines.
class HeaderWithSpooler : public Chain {
 protected:
  // The store is made after the base's set-up and, in TearDown, freed before the base's, so the
  // chain exists for as long as the store does.
  void SetUp() override {
    Chain::SetUp();
    store_ = std::make_unique<TemporaryStore>("pjl-spooler");
  }
  void TearDown() override {
    store_.reset();
    Chain::TearDown();
  }
  // A pointer and not a plain member, which would be made before SetUp and live on past TearDown,
  // outside that order.
  std::unique_ptr<TemporaryStore> store_;
};

TEST_F(HeaderWithSpooler, AJobWhoseOwnerCannotBeLookedUpFailsWithNothingSent) {
  // The job id ties things together: the record is filed under 42, and facts.jobId below makes the
  // writer look it up. Its owner and machine differ from the names in the settings, so the header
  // shows which source was used.
  ASSERT_TRUE(SpoolerAddJob({"Colour Laser", 42, "alice", "WS-ALICE", "Quarterly"}));
  Device device;
  JobToken job;
  job.facts.context = &device.host;
  job.facts.jobId = 42;
  const Nodes names = {Text("mallory", 975), Text("evil", 1000)};
  // The job table's lookup is refused.
  StoreFailWritesAfter(0);
  // Drops whatever the port already holds, so the empty text checked after the send speaks for
  // this job alone.
  Port().Clear();
  EXPECT_NE(ErrorCode(Send(StartWith(names, u"Report", job.Token()))), 0);
  EXPECT_EQ(Port().Text(), "");
  // Lifts the refusal, so the lookup of the next job can succeed.
  StoreFailWritesAfter(-1);
  // The next job finds the record.
  NewChain();
  const std::string header = Header(StartWith(names, u"Report", job.Token()));
  // Searched for and not compared in full, as only the source of the names matters. Both lines are
  // matched as one text, so the owner and the machine must both come from the record and stand
  // next to each other.
  EXPECT_NE(header.find("@PJL SET JOBATTR=\"JobAcct1=alice\"\r\n@PJL SET JOBATTR=\"JobAcct2=WS-ALICE\"\r\n"),
            std::string::npos)
      << header;
  EXPECT_EQ(header.find("JobAcct1=mallory"), std::string::npos) << header;
}

}  // namespace
}  // namespace header_test
}  // namespace pjltest
