#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pdl/kestrin/kestrinchain.h"

namespace kestrintest {
namespace {

using xltest::Hex;

TEST_F(KestrinChain, AJobWithoutSettingsIsHeaderSessionPageAndTrailer) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4(), {{AttributeId::PaperSource, kTray2}}), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Port().bytes, Cat({Header(), Session600(), DataSource(), A4FromTray2(), ClipMode(), EndPage(), Trailer()}));

  xltest::XLDecoded decoded = xltest::XLTokenize(Port().bytes);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  EXPECT_EQ(decoded.header, ") HP-PCL XL;2;0;Comment Quvantis PCL XL Driver (c) 1998-2026 Version 4.2.1.8");
  std::vector<std::string> signatures;
  for (const auto& op : decoded.operations) signatures.push_back(op.Signature());
  EXPECT_EQ(signatures, (std::vector<std::string>{"41 89:D1 86:C0 8F:C0", "48 88:C0 82:C0", "43 28:C0 26:C0 25:C8",
                                                  "7F 54:C0", "44 31:C1", "49", "42"}));
}

// One page under each set of settings: the page set-up that precedes
// BeginPage and the copies of EndPage.
TEST_F(KestrinChain, PageSetUpFollowsTheSettings) {
  struct Case {
    const char* name;
    Values job;
    GMedia* (*media)();
    Values page;
    const char* setup;  // up to and with BeginPage
    uint8_t copies;
  };
  const Case cases[] = {
      {"A4 from tray 2", {}, A4, {{258, kTray2}}, "C0 00 F8 28 C0 03 F8 26 C8 C1 02 00 41 34 F8 25 43", 1},
      {"Letter landscape from the multipurpose tray, three copies",
       {},
       [] { return Media(1, 5100, 6600); },
       {{265, 90}, {258, 4}, {257, 3}},
       "C0 01 F8 28 C0 01 F8 26 C8 C1 06 00 4C 45 54 54 45 52 F8 25 43",
       3},
      {"upside down", {}, A4, {{265, 180}, {258, kTray2}}, "C0 02 F8 28 C0 03 F8 26 C8 C1 02 00 41 34 F8 25 43", 1},
      {"seascape", {}, A4, {{265, 270}, {258, kTray2}}, "C0 03 F8 28 C0 03 F8 26 C8 C1 02 00 41 34 F8 25 43", 1},
      {"an odd angle is portrait", {}, A4, {{265, 45}}, "C0 00 F8 28 C8 C1 02 00 41 34 F8 25 43", 1},
      // Value 1 is short-edge binding (as the PJL writer says): DuplexPageMode 0,
      // horizontal binding; value 2 is long-edge: vertical binding.
      {"short-edge duplex", {}, A4, {{253, 1}, {258, kTray2}},
       "C0 00 F8 28 C0 00 F8 35 C0 03 F8 26 C8 C1 02 00 41 34 F8 25 43", 1},
      {"long-edge duplex", {}, A4, {{253, 2}, {258, kTray2}},
       "C0 00 F8 28 C0 01 F8 35 C0 03 F8 26 C8 C1 02 00 41 34 F8 25 43", 1},
      {"a duplex job's simplex page", {{253, 1}}, A4, {{253, 0}, {258, kTray2}},
       "C0 00 F8 28 C0 00 F8 34 C0 03 F8 26 C8 C1 02 00 41 34 F8 25 43", 1},
      {"a duplex job's duplex page sends no change", {{253, 1}}, A4, {{253, 1}, {258, kTray2}},
       "C0 00 F8 28 C0 03 F8 26 C8 C1 02 00 41 34 F8 25 43", 1},
      {"a tray without a printer code", {}, A4, {{258, 7}}, "C0 00 F8 28 C0 00 F8 26 C8 C1 02 00 41 34 F8 25 43", 1},
      {"no tray", {}, A4, {}, "C0 00 F8 28 C8 C1 02 00 41 34 F8 25 43", 1},
      // 5100 x 6600 dots at 600 dpi: 8.5 x 11 inches as real32_xy.
      {"custom size", {}, [] { return Media(0x4000, 5100, 6600); }, {{258, kTray2}},
       "C0 00 F8 28 C0 03 F8 26 D5 00 00 08 41 00 00 30 41 F8 2F C0 00 F8 30 43", 1},
      // The paper's own size with the orientation, as for named sizes.
      {"custom size in landscape", {}, [] { return Media(0x4000, 5100, 6600); }, {{265, 90}, {258, kTray2}},
       "C0 01 F8 28 C0 03 F8 26 D5 00 00 08 41 00 00 30 41 F8 2F C0 00 F8 30 43", 1},
      {"custom size in seascape", {}, [] { return Media(0x4000, 5100, 6600); }, {{265, 270}, {258, kTray2}},
       "C0 03 F8 28 C0 03 F8 26 D5 00 00 08 41 00 00 30 41 F8 2F C0 00 F8 30 43", 1},
      // The record of a landscape page holds its size turned (as custom
      // sizes are made for it): the paper's own goes, not turned twice.
      {"custom size in landscape, its record turned", {},
       [] {
         return new GMedia("paper", GMediaSize{6600, 5100}, GMediaSize{6600, 5100}, GMediaPoint{0, 0}, 90, 0x4000, 600,
                           600, AttributeId::CurrentMedia, 0, "", "");
       },
       {{265, 90}, {258, kTray2}}, "C0 01 F8 28 C0 03 F8 26 D5 00 00 08 41 00 00 30 41 F8 2F C0 00 F8 30 43", 1},
      // 3300 x 5100 dots: 5.5 x 8.5 inches.
      {"a size without a printer name", {}, [] { return Media(11, 3300, 5100); }, {},
       "C0 00 F8 28 D5 00 00 B0 40 00 00 08 41 F8 2F C0 00 F8 30 43", 1},
      {"media type", {}, [] { return Media(9, 4960, 7016, "Glossy"); }, {{258, kTray2}},
       "C0 00 F8 28 C0 03 F8 26 C8 C1 06 00 47 6C 6F 73 73 79 F8 27 C8 C1 02 00 41 34 F8 25 43", 1},
      {"no media record", {}, [] { return static_cast<GMedia*>(nullptr); }, {{258, kTray2}},
       "C0 00 F8 28 C0 03 F8 26 43", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    Install();
    ASSERT_EQ(Start(c.job), 0);
    ASSERT_EQ(Page(c.media(), c.page), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(xltest::ToHex(Port().bytes),
              xltest::ToHex(Cat({Header(), Session600(), DataSource(), Hex(c.setup), ClipMode(), EndPage(c.copies),
                                 Trailer()})));
    EXPECT_TRUE(xltest::XLTokenize(Port().bytes).ok);
  }
}

TEST_F(KestrinChain, JobSettingsShapeTheSession) {
  Install();
  auto* start = NewStart({{900, 5}});
  auto* resolution = new GState(AttributeId::Resolution);
  resolution->Add(new GValueAttribute(1200, AttributeId::ResolutionX));
  resolution->Add(new GValueAttribute(1200, AttributeId::ResolutionY));
  start->GetAttributes()->Add(resolution);
  ASSERT_EQ(ErrorCode(Send(start)), 0);
  ASSERT_EQ(End(), 0);
  // 1200 x 1200 units; the job value as VendorUnique 0x71762002 with vendor
  // attribute 1 (0x93).
  EXPECT_EQ(Port().bytes, Cat({Header(), Hex("D1 B0 04 B0 04 F8 89 C0 00 F8 86 C0 03 F8 8F 41"), DataSource(),
                               Hex("C2 02 20 76 71 F8 91 C0 05 F8 93 46"), Trailer()}));
  EXPECT_EQ(Generator().GetXResolution(), 1200);
}

// The generator serves job after job: a job without an attribute gets the
// model's value, not the previous job's.
TEST_F(KestrinChain, EachJobStartsFromTheModelsValues) {
  Install();
  ASSERT_EQ(Start({{296, 0}, {442, 1}, {277, 0}, {325, 2}, {297, 3}, {405, 2}}), 0);
  ASSERT_EQ(End(), 0);
  ASSERT_TRUE(Generator().IsColorOutput());
  ASSERT_TRUE(Generator().IsEdgeToEdge());
  ASSERT_FALSE(Generator().IsPatternScaling());
  ASSERT_TRUE(Generator().IsDepthFlagSet());
  ASSERT_EQ(Generator().GetCompression(), 512);
  ASSERT_EQ(Generator().GetImageMode(), 2);

  // The chain merges each job's group into its working settings; a job whose
  // settings tree was built anew (as from another DEVMODE) lacks these.
  Generator().GetSettingsGroup(kDocumentGroupId)->Clear();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_FALSE(Generator().IsColorOutput());
  EXPECT_FALSE(Generator().IsEdgeToEdge());
  EXPECT_TRUE(Generator().IsPatternScaling());
  EXPECT_FALSE(Generator().IsDepthFlagSet());
  EXPECT_EQ(Generator().GetCompression(), 1);
  EXPECT_EQ(Generator().GetImageMode(), 0);

  // Compression alone: the image mode stays the model's.
  Generator().GetSettingsGroup(kDocumentGroupId)->Clear();
  ASSERT_EQ(Start({{297, 3}}), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Generator().GetCompression(), 3);
  EXPECT_EQ(Generator().GetImageMode(), 0);
}

TEST_F(KestrinChain, PagesOfAJobShareTheSessionAndBreakThePortJob) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ErrorCode(Send(NewPage(A4(), {{258, kTray2}}))), 0);
  EXPECT_EQ(Generator().GetSideCounter(), 1);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  size_t firstPage = Port().events.size();
  // The same tray again: no MediaSource. A simplex page takes a new sheet.
  ASSERT_EQ(ErrorCode(Send(NewPage(A4(), {{258, kTray2}}))), 0);
  EXPECT_EQ(Generator().GetSideCounter(), 3);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Port().bytes, Cat({Header(), Session600(), DataSource(), A4FromTray2(), ClipMode(), EndPage(),
                               Hex("C0 00 F8 28 C8 C1 02 00 41 34 F8 25 43"), ClipMode(), EndPage(), Trailer()}));
  // From the second page on, each page start writes the previous page's
  // EndPage, then ends the port's job and starts another.
  ASSERT_GE(Port().events.size(), firstPage + 3);
  EXPECT_EQ(Port().events[firstPage].rfind("Write", 0), 0u);
  EXPECT_EQ(Port().events[firstPage + 1], "EndJob");
  EXPECT_EQ(Port().events[firstPage + 2], "StartJob");
}

TEST_F(KestrinChain, ACustomSizeRepeatsItsTray) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(Media(0x4001, 5100, 6600), {{258, kTray2}}), 0);
  ASSERT_EQ(Page(Media(0x4001, 5100, 6600), {{258, kTray2}}), 0);
  ASSERT_EQ(End(), 0);
  Bytes custom = Hex("C0 00 F8 28 C0 03 F8 26 D5 00 00 08 41 00 00 30 41 F8 2F C0 00 F8 30 43");
  EXPECT_EQ(Port().bytes, Cat({Header(), Session600(), DataSource(), custom, ClipMode(), EndPage(), custom,
                               ClipMode(), EndPage(), Trailer()}));
}

TEST_F(KestrinChain, DuplexModeChangesWaitForANewSheet) {
  Install();
  ASSERT_EQ(Start({{253, 1}}), 0);
  ASSERT_EQ(Page(A4(), {{253, 1}}), 0);
  // Side 1 is the back of the first sheet: the change waits.
  ASSERT_EQ(Page(A4(), {{253, 2}}), 0);
  ASSERT_EQ(Page(A4(), {{253, 2}}), 0);
  ASSERT_EQ(End(), 0);
  Bytes a4 = Hex("C8 C1 02 00 41 34 F8 25 43");
  EXPECT_EQ(Port().bytes,
            Cat({Header(), Session600(), DataSource(), Hex("C0 00 F8 28"), a4, ClipMode(), EndPage(),
                 Hex("C0 00 F8 28"), a4, ClipMode(), EndPage(), Hex("C0 00 F8 28 C0 01 F8 35"), a4, ClipMode(),
                 EndPage(), Trailer()}));
}

TEST_F(KestrinChain, PassThroughDataAimedAtTheGenerator) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ErrorCode(Send(NewPage(A4(), {{258, kTray2}}))), 0);
  static const char kData[] = "ab";
  EXPECT_EQ(ErrorCode(Send(new GPassThroughCommand(kData, 2, GKestrin::kClassId, 0))), 0);
  // Aimed at another generator: ignored.
  EXPECT_EQ(ErrorCode(Send(new GPassThroughCommand(kData, 2, 768, 0))), 0);
  ASSERT_EQ(ErrorCode(Send(new GPageEnd())), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Port().bytes, Cat({Header(), Session600(), DataSource(), A4FromTray2(), ClipMode(),
                               Hex("BF FA 02 00 00 00 61 62"), EndPage(), Trailer()}));
}

// PassThrough is legal inside a page only: data that arrives outside one goes
// into the next page right after its BeginPage, or, after the last page, into
// that page before its EndPage.
TEST_F(KestrinChain, PassThroughOutsideAPageGoesIntoAPage) {
  const Bytes pass1 = Hex("BF FA 01 00 00 00 31");
  const Bytes pass2 = Hex("BF FA 01 00 00 00 32");
  const Bytes page2 = Hex("C0 00 F8 28 C8 C1 02 00 41 34 F8 25 43");  // same tray: no MediaSource
  struct Case {
    const char* name;
    const char* script;  // S start, P page start, E page end, 1/2 pass-through, D document end
    Bytes expected;
  };
  const Case cases[] = {
      {"before the first page", "S1PED",
       Cat({Header(), Session600(), DataSource(), A4FromTray2(), pass1, ClipMode(), EndPage(), Trailer()})},
      {"between pages", "SPE12PED",
       Cat({Header(), Session600(), DataSource(), A4FromTray2(), ClipMode(), EndPage(), page2, pass1, pass2,
            ClipMode(), EndPage(), Trailer()})},
      {"after the last page", "SPEPE1D",
       Cat({Header(), Session600(), DataSource(), A4FromTray2(), ClipMode(), EndPage(), page2, ClipMode(), pass1,
            EndPage(), Trailer()})},
      {"inside a page, as it comes", "SP1E2D",
       Cat({Header(), Session600(), DataSource(), A4FromTray2(), ClipMode(), pass1, pass2, EndPage(), Trailer()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    Install();
    for (const char* step = c.script; *step != 0; ++step) {
      GCommand* command = nullptr;
      switch (*step) {
        case 'S': command = NewStart(); break;
        case 'P': command = NewPage(A4(), {{258, kTray2}}); break;
        case 'E': command = new GPageEnd(); break;
        case '1': command = new GPassThroughCommand("1", 1, GKestrin::kClassId, 0); break;
        case '2': command = new GPassThroughCommand("2", 1, GKestrin::kClassId, 0); break;
        default: command = new GDocumentEnd(); break;
      }
      ASSERT_EQ(ErrorCode(Send(command)), 0) << *step;
    }
    EXPECT_EQ(xltest::ToHex(Port().bytes), xltest::ToHex(c.expected));
    xltest::XLDecoded decoded = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded.ok) << decoded.error;
  }
}

TEST_F(KestrinChain, PassThroughInAJobWithoutPagesIsDroppedAndReported) {
  Install();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(ErrorCode(Send(new GPassThroughCommand("ab", 2, GKestrin::kClassId, 0))), 0);
  EXPECT_EQ(End(), kPassThroughDropped);
  EXPECT_EQ(Port().bytes, Cat({Header(), Session600(), DataSource(), Trailer()}));
  // The next job has nothing held.
  Port().Clear();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4(), {{258, kTray2}}), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Port().bytes,
            Cat({Header(), Session600(), DataSource(), A4FromTray2(), ClipMode(), EndPage(), Trailer()}));
}

TEST_F(KestrinChain, ProtocolClassFromTheConfigurationUnlessTheJobAsksFor20) {
  Install(nullptr, [](GConfiguration& c) {
    c.Insert(new GValueAttribute(3, 561));
    c.Insert(new GValueAttribute(0, 562));
  });
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Port().bytes, Cat({Header(std::string(kNotice) + " Version 4.2.1.8", "3;0"), Session600(), DataSource(),
                               Trailer()}));
  EXPECT_TRUE(Generator().ProtocolAtLeast(3, 0));
  EXPECT_FALSE(Generator().ProtocolAtLeast(3, 1));

  static char job;
  GKestrin::SetApplicationFlagsQuery(
      [](const GDevice* asked) -> uint32_t { return asked == reinterpret_cast<GDevice*>(&job) ? 0x2000 : 0; });
  Port().Clear();
  ASSERT_EQ(ErrorCode(Send(NewStart({}, reinterpret_cast<GDevice*>(&job)))), 0);
  ASSERT_EQ(End(), 0);
  GKestrin::SetApplicationFlagsQuery(nullptr);
  EXPECT_EQ(Port().bytes, Cat({Header(), Session600(), DataSource(), Trailer()}));
}

TEST_F(KestrinChain, TheJobCommentKeepsItsLastPartWithoutControlBytes) {
  struct Case {
    const char* name;
    std::string value;
    std::string comment;
  };
  const Case cases[] = {
      {"last part", "Suite;Office;Report 7", std::string(kNotice) + " Report 7"},
      {"no semicolon: the notice alone", "Report 7", kNotice},
      {"nothing after the semicolon", "Report;", kNotice},
      // A line feed would end the header and turn the rest into stream bytes.
      {"control bytes dropped", "x;Re\npo\rrt\x01\x1F 7", std::string(kNotice) + " Report 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    Install();
    auto* start = NewStart();
    start->GetAttributes()->Add(new GStringAttribute(c.value, 956));
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(Port().bytes, Cat({Header(c.comment), Session600(), DataSource(), Trailer()}));
  }
}

}  // namespace
}  // namespace kestrintest
