// The document structure the PostScript generator writes through the
// printer: header, prolog, setup, page setup and trailer, and the document
// trailer; application mode, pass-through data and download requests; the
// port's job breaks and the latched write error. Expected bytes are spelled
// out from the document layout.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwstream.h"
#include "settings/vermaro.h"
#include "tests/pdl/postscript/pschain.h"

namespace pstest {
namespace psdocument_test {
namespace {

// Bounding box, page count and resource lists are put off with (atend), because they are known
// only after the last page. Trailer() spells out the answers, and the two have to match.
const std::string kHeader =
    "%!PS-Adobe-3.0\r\n"
    "%%Copyright: (c) 1998-2026 Quvantis. All rights reserved.\r\n"
    "%%Copyright: (c) 1998-2026 Korax Software. All rights reserved.\r\n"
    "%%Title: Report\r\n"
    "%%Creator: QV/Ruvo PS2 Driver\r\n"
    "%%BoundingBox: (atend)\r\n"
    "%%Pages: (atend)\r\n"
    "%%PageOrder: Special\r\n"
    "%%DocumentNeededResources: (atend)\r\n"
    "%%DocumentSuppliedResources: (atend)\r\n"
    "%%DocumentData: Clean8Bit\r\n"
    "%%LanguageLevel: 2\r\n"
    "%%EndComments\r\n\r\n"
    "%%BeginProlog\r\n";

// Runs on into the setup section, since the generator writes prolog and setup in one go at the
// first page. The procset order matters: Trailer() lists them in the same order.
std::string Prolog() { return ProcSetResource(0) + ProcSetResource(1) + "%%EndProlog\r\n\r\n%%BeginSetup\r\n"; }

// The job entries of a job without settings, A4 upright.
const std::string kDefaultDictionary =
    "[{\r\n"
    "<</DeferredMediaSelection true\r\n"
    "/HWResolution [600 600]\r\n"
    "/PreRenderingEnhance false\r\n"
    "/PageSize [595 842] /ImagingBBox null\r\n"
    "/NumCopies 1\r\n"
    "/Collate false\r\n"
    "/Duplex false\r\n"
    "/PostRenderingEnhance true\r\n"
    "/Morlex false\r\n"
    ">> setpagedevice\r\n"
    "} stopped cleartomark\r\n";

// Opens both procset dictionaries for the rest of the document. Each begin needs one of the two
// end lines in Trailer(), or the job would leave the dictionary stack changed.
const std::string kSetupEnd =
    "QV_Standard_Proc begin\r\n"
    "MS_Win35_Proc begin\r\n"
    "/pagegstatesave gstate def\r\n"
    "%%EndSetup\r\n";

// Page setup and the base transformation of an upright A4 page at 600 dpi,
// then the page transform of identity.
// The font procedures that pass-through data get, in the generator's dictionary.
// The font procedures that pass-through data may call; a downloaded header
// also carries the re-encoding vectors.
std::string FontProcedures(bool withEncodings = false) {
  // The begin and end lines pair up within this text, so the dictionary stack is the same after it
  // as before.
  return "QV_Standard_Proc begin\r\n" + std::string(PSType3ProcedureText()) + std::string(PSType42ProcedureText()) +
         (withEncodings ? std::string(PSReencodingVectorsText()) : std::string()) + "\r\n end\r\n";
}

// The origin is moved up by the page height, 842 points, and .1200 is 72 / 600, the points in one
// device unit. The negative y factor makes y run downwards from the top edge. The last three lines
// are the page transform of identity: no shift, no turn, factor 1.
std::string PageOne(int page = 1) {
  std::string n = std::to_string(page);
  return "%%Page: " + n + " " + n +
         "\r\n"
         "%%BeginPageSetup\r\n"
         "gsave\r\n"
         "/MOVE 1 def\r\n"
         "%%EndPageSetup\r\n"
         "AF\r\n"
         "0 842 AE\r\n"
         ".1200 -.1200 AC\r\n"
         "0 0 AE\r\n"
         "0 AD\r\n"
         "1 1 AC\r\n";
}

// Its grestore answers the gsave of the page setup, so what a page changes in the graphics state
// does not reach the next one.
std::string PageTrailer(int page = 1) {
  return "AS\r\ngrestore\r\n(%%[Page: " + std::to_string(page) + "]%%) =\r\n%%PageTrailer\r\n";
}

// The trailer of A4 pages: their box, and both procsets closed, the last
// opened first.
std::string Trailer(int pages, bool procsets = true) {
  // Without pages the box is 0 0 0 0. Pass false for procsets when no page was begun: the prolog
  // was never sent then, and the two end lines would close dictionaries that nobody opened.
  std::string text = "%%Trailer\r\n%%BoundingBox: 0 0 " + std::string(pages > 0 ? "595 842" : "0 0") +
                     "\r\n"
                     "%%DocumentNeededResources:\r\n"
                     "%%DocumentSuppliedResources:\r\n";
  if (procsets) text += "%%+ procset QV_Standard_Proc 1.0 0\r\n%%+ procset MS_Win35_Proc 3 1\r\nend\r\nend\r\n";
  return text + "%%Pages: " + std::to_string(pages) + "\r\n(%%[LastPage]%%) =\r\n%%EOF\r\n";
}

// The setpagedevice dictionary of the document setup.
std::string SetupDictionary(const std::string& out) {
  size_t setup = out.find("%%BeginSetup\r\n");
  // The "<<" belongs to the search: with error information the setup also holds an earlier "[{"
  // block that starts with /languagelevel and has to be passed over.
  size_t from = out.find("[{\r\n<<", setup);
  size_t to = out.find("} stopped cleartomark\r\n", from);
  // The searches may run on from a failed one, because find from npos gives npos again. An empty
  // result then fails the comparison in the test.
  if (setup == std::string::npos || from == std::string::npos || to == std::string::npos) return {};
  // 23 is the length of "} stopped cleartomark" with its line end, which is part of the result.
  return out.substr(from, to + 23 - from);
}

using DocumentTest = PostScriptChain;

TEST_F(DocumentTest, OnePageDocument) {
  Install();
  ASSERT_EQ(Start(), 0);
  // The document start writes nothing, because the setup holds the page size and tray, which only
  // the first page brings.
  EXPECT_EQ(Out(), "");
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Out(), kHeader + Prolog() + "<</ProcessColorModel /DeviceCMYK>> setpagedevice\r\n" + kDefaultDictionary +
                       kSetupEnd + PageOne() + PageTrailer() + Trailer(1));
  std::vector<std::string> kinds;
  // An event is cut at its first space, so "Open Report" counts as "Open". Without a space find
  // gives npos and the whole event stays.
  for (const std::string& event : Port().events) kinds.push_back(event.substr(0, event.find(' ')));
  EXPECT_EQ(kinds, (std::vector<std::string>{"Open", "StartJob", "Write", "Write", "Write", "EndJob", "Close", "Delete"}));
}

TEST_F(DocumentTest, DocumentWithoutPagesHasOnlyTheTrailer) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(End(), 0);
  // No header either: that is sent by the first page, and there was none.
  EXPECT_EQ(Out(), Trailer(0, false));
}

TEST_F(DocumentTest, LaterPagesBreakThePortJobFirst) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4()), 0);
  // The index of the next event to come, so events[first] is the first thing the port sees after
  // page one.
  size_t first = Port().events.size();
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  ASSERT_GE(Port().events.size(), first + 2);
  EXPECT_EQ(Port().events[first], "EndJob");
  EXPECT_EQ(Port().events[first + 1], "StartJob");
  const std::string out = Out();
  // Page one's trailer runs straight into page two, with no second header, prolog or setup between
  // them.
  EXPECT_NE(out.find(PageTrailer(1) + PageOne(2) + PageTrailer(2) + Trailer(2)), std::string::npos);
}

TEST_F(DocumentTest, SecondJobOnTheSameChainIsWhole) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  const std::string first = Out();
  Port().Clear();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  // Equal bytes mean that page numbers, sent procsets and the bounding box all started anew with
  // the second document.
  EXPECT_EQ(Out(), first);
}

// One row of the table below: job settings go into the document start and page settings into the
// page start, both as id, value.
struct SettingCase {
  const char* name;
  Values job;
  Values page;
  std::string entries;  // the lines between "<<" and ">> setpagedevice"
};

std::string Dictionary(const std::string& entries) {
  return "[{\r\n<<" + entries + ">> setpagedevice\r\n} stopped cleartomark\r\n";
}

// Lines of the default dictionary, with replacements.
std::string With(std::initializer_list<std::pair<std::string, std::string>> changes) {
  // Strips the frame that Dictionary() puts back: 6 characters of "[{", line end and "<<" in
  // front, and 41 at the end, 18 for ">> setpagedevice" and 23 for "} stopped cleartomark", each
  // with its line end.
  std::string d = kDefaultDictionary.substr(6, kDefaultDictionary.size() - 6 - 41);
  for (const auto& [line, replacement] : changes) {
    size_t at = d.find(line);
    // The returned text cannot equal real output, so a mistyped line fails the test and is named
    // in its message.
    if (at == std::string::npos) return "missing " + line;
    // Replaces the first match only. Later changes work on the text as already changed, so their
    // order can matter.
    d.replace(at, line.size(), replacement);
  }
  return d;
}
std::string With(const std::string& line, const std::string& replacement) { return With({{line, replacement}}); }

TEST_F(DocumentTest, JobSettingsBecomeSetPageDeviceEntries) {
  // Where both texts of With are equal, the setting must leave the default as it is: 0 copies
  // still print 1, for example. The copies of a page, setting 257, win over the job's 247: 3 for
  // the job and 2 for the page give 2, uncollated. At 90 and 270 degrees width and height change
  // places.
  const SettingCase cases[] = {
      {"resolution", {}, {}, With("/HWResolution [600 600]\r\n", "/HWResolution [600 600]\r\n")},
      {"rendering mode 2", {{325, 2}}, {}, With("/PreRenderingEnhance false", "/PreRenderingEnhance true")},
      {"rendering mode 1", {{325, 1}}, {}, With("/PreRenderingEnhance false", "/PreRenderingEnhance false")},
      {"toner saving", {{252, 1}}, {}, With("/Morlex false", "/Morlex true")},
      {"duplex short edge", {{253, 1}}, {}, With("/Duplex false", "/Duplex true /Tumble true")},
      {"duplex long edge", {{253, 2}}, {}, With("/Duplex false", "/Duplex true /Tumble false")},
      {"duplex landscape",
       {{253, 2}},
       {{265, 90}},
       With({{"/PageSize [595 842]", "/PageSize [842 595]"},
             {"/Duplex false",
              "userdict /FieryXJdict known {/Duplex true /Tumble true}{/Duplex true /Tumble false} ifelse"}})},
      {"duplex 1 landscape",
       {{253, 1}},
       {{265, 270}},
       With({{"/PageSize [595 842]", "/PageSize [842 595]"},
             {"/Duplex false",
              "userdict /FieryXJdict known {/Duplex true /Tumble false}{/Duplex true /Tumble true} ifelse"}})},
      {"duplex 1 upright booklet is not known to the job", {{253, 3}}, {}, With("/Duplex false", "/Duplex false")},
      {"xav choice 0", {{250, 0}}, {}, With("/PostRenderingEnhance true", "/PostRenderingEnhance false")},
      {"three collated copies", {{247, 3}}, {}, With("/NumCopies 1\r\n/Collate false", "/NumCopies 3\r\n/Collate true")},
      {"no copies", {{247, 0}}, {}, With("/NumCopies 1", "/NumCopies 1")},
      {"page copies", {{247, 3}}, {{257, 2}}, With("/NumCopies 1\r\n/Collate false", "/NumCopies 2\r\n/Collate false")},
      {"edge to edge", {{442, 1}}, {}, With("/Morlex false\r\n", "/Morlex false\r\n/ExtendedPrintArea true\r\n")},
      {"edge to edge off", {{442, 0}}, {}, With("/Morlex false\r\n", "/Morlex false\r\n/ExtendedPrintArea false\r\n")},
      {"tray", {}, {{258, 1}}, With("/NumCopies", "/ManualFeed false\r\n/MediaPosition 3\r\n/NumCopies")},
      {"manual tray", {}, {{258, 2}}, With("/NumCopies", "/ManualFeed true\r\n/MediaPosition 3\r\n/NumCopies")},
      {"tray kept", {}, {{258, 4}}, With("/NumCopies", "/NumCopies")},
      {"unknown tray", {}, {{258, 7}}, With("/NumCopies", "/NumCopies")},
      {"application resolution", {{600, 0}}, {}, With("/Duplex false", "/Duplex false")},
  };
  for (const SettingCase& c : cases) {
    // A fresh printer for each row, so no setting of the row before can hide a missing entry. It
    // has no generator yet, hence the Install.
    NewPrinter();
    Install();
    ASSERT_EQ(Start(c.job), 0) << c.name;
    ASSERT_EQ(Page(A4(), c.page), 0) << c.name;
    ASSERT_EQ(End(), 0) << c.name;
    // The whole dictionary is compared, so an entry too many fails as well as a wrong one.
    EXPECT_EQ(SetupDictionary(Out()), Dictionary(c.entries)) << c.name;
  }
}

TEST_F(DocumentTest, MediaTypeAndResolution) {
  Install();
  // The resolution is a group of its own inside the job's settings, with 323 and 324 for its two
  // directions.
  auto* resolution = new GState(249);
  resolution->Add(new GValueAttribute(1200, 323));
  resolution->Add(new GValueAttribute(1200, 324));
  GDocumentStart* start = NewStart();
  start->GetAttributes()->Add(resolution);
  ASSERT_EQ(ErrorCode(Send(start)), 0);
  ASSERT_EQ(Page(A4("Glossy")), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(SetupDictionary(Out()),
            Dictionary(With({{"/HWResolution [600 600]", "/HWResolution [1200 1200]"},
                             {"/NumCopies", "/MediaType (Glossy)\r\n/NumCopies"}})));
  // The job's 1200 dpi rules over the 600 dpi of the media record: 72 / 1200 = .0600. The origin
  // stays at 842, since it is given in points.
  EXPECT_NE(Out().find("AF\r\n0 842 AE\r\n.0600 -.0600 AC\r\n"), std::string::npos);
}

// Text from outside stays inside its string or comment line.
TEST_F(DocumentTest, MediaTypeAndTitleCannotBreakOut) {
  Install();
  ASSERT_EQ(ErrorCode(Send(new GDocumentStart(u"Q3\r\n%%EOF\r\nquit \u00e9", u"LPT1:", nullptr, 0))), 0);
  ASSERT_EQ(Page(A4("a)b\\c\n(d")), 0);
  ASSERT_EQ(End(), 0);
  const std::string out = Out();
  // The line ends are dropped, so the %%EOF in the title stays within the comment line and cannot
  // end the document. The accented letter comes out as its two UTF-8 bytes.
  EXPECT_NE(out.find("%%Title: Q3%%EOFquit \xC3\xA9\r\n"), std::string::npos);
  // Parentheses and the backslash get a backslash in front and the line feed becomes octal \012,
  // so the PostScript string ends only where the generator closes it.
  EXPECT_NE(out.find("/MediaType (a\\)b\\\\c\\012\\(d)\r\n"), std::string::npos);
}

TEST_F(DocumentTest, OrientationChangeSendsTheSizeAgain) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(Page(A4(), {{265, 90}}), 0);
  ASSERT_EQ(Page(A4(), {{265, 90}}), 0);
  ASSERT_EQ(End(), 0);
  const std::string out = Out();
  // The new size stands before gsave and the base transformation, because setpagedevice resets the
  // graphics state and would undo both.
  EXPECT_NE(out.find("%%Page: 2 2\r\n%%BeginPageSetup\r\n[{\r\n<</PageSize [842 595] /ImagingBBox null\r\n"
                     ">> setpagedevice\r\n} stopped cleartomark\r\ngsave\r\n/MOVE 1 def\r\n%%EndPageSetup\r\n"
                     "AF\r\n0 595 AE\r\n.1200 -.1200 AC\r\n"),
            std::string::npos);
  // Page 3 is turned like page 2, so no size is sent: gsave follows the page setup comment
  // directly.
  EXPECT_NE(out.find("%%Page: 3 3\r\n%%BeginPageSetup\r\ngsave\r\n"), std::string::npos);
}

TEST_F(DocumentTest, OrientationsTurnThePage) {
  struct Case {
    int16_t angle;
    const char* transform;
  };
  // At 0 and 90 the origin goes up by the height of the page as it lies, 842 or 595. At 180 and
  // 270 it goes across by the width, 595 or 842, and the page is turned half round. The numbers
  // show that 270 is 90 turned by another 180.
  const Case cases[] = {
      {0, "AF\r\n0 842 AE\r\n.1200 -.1200 AC\r\n"},
      {90, "AF\r\n0 595 AE\r\n.1200 -.1200 AC\r\n"},
      {180, "AF\r\n595 0 AE\r\n180 AD\r\n.1200 -.1200 AC\r\n"},
      {270, "AF\r\n842 0 AE\r\n180 AD\r\n.1200 -.1200 AC\r\n"},
  };
  for (const Case& c : cases) {
    NewPrinter();
    Install();
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(Page(A4(), {{265, c.angle}}), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_NE(Out().find(std::string("%%EndPageSetup\r\n") + c.transform), std::string::npos) << c.angle;
  }
}

TEST_F(DocumentTest, ColourAndHalftoneSetup) {
  struct Case {
    const char* name;
    Values job;
    std::string setup;  // from the colour setup to the dictionary
  };
  // Setting 576 switches to gray without setting 296 being given, and its two extra dictionaries
  // come before the colour model.
  const Case cases[] = {
      {"gray", {{296, 1}}, "<</ProcessColorModel /DeviceGray>> setpagedevice\r\n"},
      {"colour", {{296, 0}}, "<</ProcessColorModel /DeviceCMYK>> setpagedevice\r\n"},
      {"negative",
       {{576, 1}},
       "<< /CMYKInkSet 0 >> setpagedevice\r\n\r\n<< /SpotColorMatching false >> setpagedevice\r\n\r\n"
       "<</ProcessColorModel /DeviceGray>> setpagedevice\r\n"},
      {"error information",
       {{581, 0}},
       "<</ProcessColorModel /DeviceCMYK>> setpagedevice\r\n"
       "[{\r\n/languagelevel where{pop languagelevel}{1}ifelse 1 eq"
       "{/Courier findfont 12 scalefont setfont 72 720 moveto"
       " (Error: This job will only work on a level 2 PostScript compatible printer) show showpage stop}if\r\n"
       "} stopped cleartomark\r\n"},
  };
  for (const Case& c : cases) {
    NewPrinter();
    Install();
    ASSERT_EQ(Start(c.job), 0);
    ASSERT_EQ(Page(A4()), 0);
    ASSERT_EQ(End(), 0);
    // The text is tied to %%BeginSetup in front and to the dictionary behind, so anything extra
    // between them fails the check.
    EXPECT_NE(Out().find("%%BeginSetup\r\n" + c.setup + "[{\r\n<</Deferred"), std::string::npos) << c.name;
  }
  // A custom screen after the dictionary.
  NewPrinter();
  Install();
  // 582 with 0 asks for a screen of the job's own. 583 and 584 count in tenths: 1200 gives 120.0
  // and 300 gives 30.0.
  ASSERT_EQ(Start({{582, 0}, {583, 1200}, {584, 300}}), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_NE(Out().find(kDefaultDictionary +
                       "[{\r\n<</PostRenderingEnhance false\r\n/Install\r\n{\r\n"
                       "/DefaultColorRendering600 /ColorRendering findresource setcolorrendering\r\n"
                       "/DefaultHalftone600 /Halftone findresource sethalftone\r\n"
                       "{} settransfer false setstrokeadjust\r\n}\r\n>> setpagedevice\r\n} stopped cleartomark\r\n"
                       "120.0 30.0 currentscreen exch pop exch pop setscreen\r\n" +
                       kSetupEnd),
            std::string::npos);
  // The printer's own halftone: no device setup.
  NewPrinter();
  Install();
  ASSERT_EQ(Start({{582, 1}}), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  // The dictionary is followed directly by the end of the setup, which leaves no room for a screen
  // or an /Install entry.
  EXPECT_NE(Out().find(kDefaultDictionary + kSetupEnd), std::string::npos);
}

// Texts of the model's option tables: ink set and spot colour in the setup,
// colour rendering (job table 295, or 208 as setting 304 selects) in every
// page setup.
TEST_F(DocumentTest, OptionTableTexts) {
  // Passed to Install, which calls it before the configuration goes to the generator.
  auto texts = [](GConfiguration& c) {
    auto table = [&c](int32_t id, std::initializer_list<std::pair<int16_t, const char*>> entries) {
      auto* list = new MAssociationList(id);
      for (auto [option, text] : entries) list->Add(Pair(option, new GStringAttribute(text, 0)));
      c.Insert(list);
    };
    // The key of an entry is the setting's value: 605 with 1 finds the text in table 607, and 608
    // with 2 the one in table 609.
    table(607, {{1, "<< /CMYKInkSet 1 >> setpagedevice"}});
    table(609, {{2, "<< /SpotColorMatching true >> setpagedevice"}});
    table(537, {{15, "/R15"}, {16, "/R16"}, {17, "/R17"}});
    table(533, {{40, "/H40"}, {41, "/H41"}});
  };
  struct Case {
    int16_t selector;  // setting 304
    std::string first;
    std::string later;
  };
  // The six options of the attribute are looked up in turn in tables 537 and 533: 15, 40, 16, 41,
  // 17 give the five texts. The sixth, 99 here and 98 in the alternate, is in neither table and
  // leaves the empty line at the end.
  const std::string main = "/R15\r\n/H40\r\n/R16\r\n/H41\r\n/R17\r\n\r\n";
  const std::string alternate = "/R17\r\n/H41\r\n/R16\r\n/H40\r\n/R15\r\n\r\n";
  // Setting 304 picks the attribute for each page: 0 takes 295 throughout, 10 takes 208 for the
  // first page only, and 9 takes 208 from the second page on.
  const Case cases[] = {{0, main, main}, {10, alternate, main}, {9, main, alternate}};
  for (const Case& c : cases) {
    NewPrinter();
    Install(nullptr, texts);
    GDocumentStart* start = NewStart({{605, 1}, {608, 2}, {304, c.selector}});
    start->GetAttributes()->Add(new GVermaroAttribute(295, 15, 40, 16, 41, 17, 99));
    start->GetAttributes()->Add(new GVermaroAttribute(208, 17, 41, 16, 40, 15, 98));
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    ASSERT_EQ(Page(A4()), 0);
    // The second page is needed for the later column, as selectors 9 and 10 differ between first
    // and later pages.
    ASSERT_EQ(Page(A4()), 0);
    ASSERT_EQ(End(), 0);
    const std::string out = Out();
    EXPECT_NE(out.find("%%BeginSetup\r\n<< /CMYKInkSet 1 >> setpagedevice\r\n"
                       "<< /SpotColorMatching true >> setpagedevice\r\n<</ProcessColorModel /DeviceCMYK>>"),
              std::string::npos);
    EXPECT_NE(out.find("%%Page: 1 1\r\n%%BeginPageSetup\r\ngsave\r\n" + c.first + "/MOVE 1 def"), std::string::npos)
        << c.selector;
    EXPECT_NE(out.find("%%Page: 2 2\r\n%%BeginPageSetup\r\ngsave\r\n" + c.later + "/MOVE 1 def"), std::string::npos)
        << c.selector;
  }
}

TEST_F(DocumentTest, DefaultHalftoneIsWrittenInTenths) {
  Install();
  // 583 and 584 are left out, so the generator's own defaults appear, 1060 and 450 tenths.
  ASSERT_EQ(Start({{582, 0}}), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_NE(Out().find("106.0 45.0 currentscreen exch pop exch pop setscreen\r\n"), std::string::npos);
}

TEST_F(DocumentTest, ErrorHandlerIsSentAndListed) {
  Install();
  ASSERT_EQ(Start({{581, 1}}), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  const std::string out = Out();
  // The handler comes before the first procset, so it is already in place when the procsets are
  // read. The trailer lists it first too.
  EXPECT_NE(out.find("%%BeginProlog\r\n%%BeginResource: file QV_PS_ErrorHandler 1.0 0\r\n" +
                     std::string(PSErrorHandlerText()) + "%%EndResource\r\n" + ProcSetResource(0)),
            std::string::npos);
  EXPECT_NE(out.find("%%DocumentSuppliedResources:\r\n%%+ file QV_PS_ErrorHandler 1.0 0\r\n%%+ procset"),
            std::string::npos);
}

TEST_F(DocumentTest, CtrlDAroundTheJob) {
  Install();
  ASSERT_EQ(Start({{577, 1}, {578, 1}}), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  const std::string out = Out();
  // 15 is the control byte and the 14 characters of the header. The 8 at the other end are %%EOF,
  // its line end and the control byte.
  EXPECT_EQ(out.substr(0, 15), "\x04%!PS-Adobe-3.0");
  EXPECT_EQ(out.substr(out.size() - 8), "%%EOF\r\n\x04");
}

TEST_F(DocumentTest, BinaryJobsSwitchTheProtocol) {
  Install();
  ASSERT_EQ(Start({{574, 0}}), 0);
  ASSERT_EQ(Page(A4()), 0);
  // Asked after a page, because the document start alone writes nothing.
  ASSERT_TRUE(Generator().Writer().IsBinaryMode());
  ASSERT_EQ(PassThrough(std::string("a\x04z", 3)), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Out().substr(0, 16), "\x01M%!PS-Adobe-3.0");
  // The tagged binary protocol sends a control byte as 0x01 followed by the byte with bit 0x40
  // flipped, so 0x04 becomes 0x01 0x44. The other two bytes go out unchanged.
  EXPECT_NE(Out().find(std::string("a\x01\x44z", 4)), std::string::npos);
}

TEST_F(DocumentTest, PassThroughInsideAPage) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  ASSERT_EQ(PassThrough("%app\r\n"), 0);
  ASSERT_EQ(PassThrough("%second\r\n"), 0);
  ASSERT_EQ(PassThrough("%other\r\n", 767), 0);
  // The context is kept between the calls, and that is why the second one does not send the font
  // procedures again.
  EXPECT_EQ(Generator().GetContext(), GPostScript::kPassThroughContext);
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(End(), 0);
  // The font procedures once, then the data as they came; another
  // language's data is not written.
  EXPECT_NE(Out().find(PageOne() + FontProcedures() + "%app\r\n%second\r\n" + PageTrailer()),
            std::string::npos);
}

TEST_F(DocumentTest, PassThroughInDefaultSpaceMovesTheSpace) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  GValueAttribute space(1, 601);
  // Set on the generator in mid-page, after the page setup has been written, so only the
  // pass-through data that follow are affected.
  Generator().SetValueAttribute(space);
  ASSERT_EQ(PassThrough("%app\r\n"), 0);
  Generator().SetContext(GPostScript::kDriverContext);
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(End(), 0);
  // 7016 is the page height in device units and 8.3333 is 600 / 72, which undoes the .1200 of the
  // base transformation, so the data see points from the bottom up. Afterwards the inverse steps
  // come in reverse order, .1200 and then -7016, and the page goes on in its old space.
  EXPECT_NE(Out().find("end\r\n0 7016 AE\r\n8.3333 -8.3333 AC\r\n%app\r\n.1200 -.1200 AC\r\n0 -7016 AE\r\nAS\r\n"),
            std::string::npos);
}

TEST_F(DocumentTest, ApplicationModeWritesOnlyTheApplicationsData) {
  Install();
  // The control bytes of settings 577 and 578 are asked for as well, to show that application mode
  // leaves them out too.
  ASSERT_EQ(Start({{600, 1}, {577, 1}, {578, 1}}), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  ASSERT_EQ(PassThrough("%!PS\r\n"), 0);
  ASSERT_EQ(PassThrough("showpage\r\n"), 0);
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Out(), "%!PS\r\nshowpage\r\n");
  EXPECT_EQ(Generator().GetContext(), GPostScript::kNoContext);
}

TEST_F(DocumentTest, DownloadHeaderSendsTheProcSetOnce) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  ASSERT_EQ(ErrorCode(Send(new GDownloadHeaderCommand(5, 0))), 0);
  // The bytes at the port plus those waiting in the buffer: Out() alone would miss what the page
  // has written so far.
  const size_t before = Out().size() + Generator().Writer().Used();
  ASSERT_EQ(ErrorCode(Send(new GDownloadHeaderCommand(GPostScript::kHeaderWithPassThrough, 0))), 0);
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(End(), 0);
  const std::string out = Out();
  // Only the second request writes: procset 0 was sent with the prolog.
  EXPECT_NE(out.find(PageOne() + ProcSetResource(0) + PageTrailer()), std::string::npos);
  EXPECT_GT(out.size(), before);
  // Listed once.
  const std::string listed = "%%+ procset QV_Standard_Proc 1.0 0\r\n";
  // First and last place found are the same, so the line is not repeated although the procset was
  // sent twice.
  EXPECT_EQ(out.find(listed), out.rfind(listed));
}

TEST_F(DocumentTest, DownloadHeaderInApplicationMode) {
  Install();
  ASSERT_EQ(Start({{600, 1}}), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  ASSERT_EQ(ErrorCode(Send(new GDownloadHeaderCommand(5, 0))), 0);
  ASSERT_EQ(ErrorCode(Send(new GDownloadHeaderCommand(5, 0))), 0);
  ASSERT_EQ(EndPage(), 0);
  ASSERT_EQ(End(), 0);
  // No prolog is written in application mode, so the request has to bring the procset itself, with
  // font procedures and encodings. The second request adds nothing.
  EXPECT_EQ(Out(), ProcSetResource(0) + FontProcedures(true));
  // Six vectors, each a 256-name array but the empty last one.
  const std::string vectors(PSReencodingVectorsText());
  for (int i = 0; i < 6; ++i) EXPECT_NE(vectors.find("mappings " + std::to_string(i) + " "), std::string::npos) << i;
  EXPECT_NE(vectors.find("mappings 5 [] put"), std::string::npos);
}

TEST_F(DocumentTest, ProcSetLookup) {
  std::string name;
  for (uint16_t id : {0, 1, 19, 0xFFFF}) {
    // Emptied in each turn, so a name left from the turn before cannot pass for a result.
    name.clear();
    EXPECT_TRUE(GPostScript::FindProcSet(id, &name));
    EXPECT_EQ(name, "QV_Standard_Proc");
  }
  GPostScript generator;
  EXPECT_EQ(generator.GetProcSetName(7, name), 1);
  EXPECT_EQ(name, "QV_Standard_Proc");
  // The null name ends the table after its two procsets.
  EXPECT_EQ(PSProcSetTable[2].name, nullptr);
  // Only the start of each text is compared, 18 and 31 characters, the lengths of the strings
  // expected here.
  EXPECT_EQ(std::string(PSProcSetTable[0].text, 18), "200 dict dup begin");
  EXPECT_EQ(std::string(PSProcSetTable[1].text, 31), "94 dict def MS_Win35_Proc begin");
}

TEST_F(DocumentTest, FirstWriteErrorStopsTheOutputAndStaysReported) {
  Install();
  Port().capacity = 100;
  // Succeeds in spite of the small port, since nothing is written before the first page.
  ASSERT_EQ(Start(), 0);
  // The prolog fills the buffer: its write fails during the page start.
  EXPECT_EQ(BeginPage(A4()), kNoUsablePort);
  // Nothing more is written; the page and document ends report the lost
  // output again, never success.
  EXPECT_EQ(EndPage(), kNoUsablePort);
  EXPECT_FALSE(Generator().IsWriteEnabled());
  EXPECT_EQ(Page(A4()), kNoUsablePort);
  EXPECT_EQ(End(), kNoUsablePort);
  // A write that does not fit leaves nothing behind, not even its first 100 bytes.
  EXPECT_TRUE(Port().bytes.empty());
  size_t writes = 0;
  for (const std::string& event : Port().events) writes += event.rfind("Write", 0) == 0 ? 1 : 0;
  // The failed write is recorded as an event, and the count of 1 shows that no other was tried
  // after it.
  EXPECT_EQ(writes, 1u);
  // The next document prints whole.
  Port().Clear();
  Port().capacity = std::numeric_limits<uint64_t>::max();
  // The same generator is used again: a new document start has to drop the latched error and allow
  // writing once more.
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Out().substr(0, 14), "%!PS-Adobe-3.0");
}

TEST_F(DocumentTest, AbortFlushesAndEndsTheDocument) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  EXPECT_EQ(ErrorCode(Send(new GJobAbort())), 0);
  EXPECT_FALSE(Generator().GetDocumentFlag());
  // The page was never ended, yet its header is at the port: the abort sends out the buffer but
  // adds no trailer.
  EXPECT_EQ(Out().substr(0, 14), "%!PS-Adobe-3.0");
  EXPECT_EQ(Out().find("%%Trailer"), std::string::npos);
}

TEST_F(DocumentTest, CopiedGeneratorKeepsItsSettingsAndPersists) {
  GPostScript& generator = Install();
  GPostScript copy(generator);
  EXPECT_TRUE(copy.isEqual(&generator));
  // Only settings are copied: the copy starts outside any context.
  EXPECT_EQ(copy.GetContext(), GPostScript::kNoContext);
  EXPECT_TRUE(generator.IsKindOf(765));
  // 768 is the generator's own class id, while 765 is one it also answers to by descent.
  EXPECT_EQ(generator.isA(), 768);
}

// The generator's own part of a stored model: after the base's, version 1,
// the persisted word, the latched error, write enabled, the resolutions and
// colour output, little-endian.
TEST(PostScriptPersistence, StoredFieldsAndVersion) {
  GPostScript generator("POSTSCRIPT", nullptr, nullptr, 101);
  RWVectorSink sink;
  {
    // The inner block ends the stream before the bytes are taken from the sink.
    RWbostream out(sink);
    generator.saveGuts(out);
    ASSERT_FALSE(out.fail());
  }
  std::vector<uint8_t> bytes = sink.Bytes();
  // The two pairs 0x58 0x02 are the resolutions, low byte first: 0x0258 = 600.
  const std::vector<uint8_t> own = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                    0x00, 0x00, 0x58, 0x02, 0x58, 0x02, 0x01, 0x00, 0x00, 0x00};
  ASSERT_GE(bytes.size(), own.size());
  // Compared from the end, because the base's part comes first and its length is left open. A
  // field added to the generator changes these 20 bytes and needs a new version.
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 20, bytes.end()), own);
  {
    RWMemorySource source(bytes);
    RWbistream in(source);
    GPostScript restored;
    restored.restoreGuts(in);
    EXPECT_FALSE(in.fail());
    EXPECT_TRUE(restored.isEqual(&generator));
    EXPECT_EQ(restored.GetXResolution(), 600);
  }
  // Another version stops the restore.
  bytes[bytes.size() - 20] = 2;
  RWMemorySource source(bytes);
  RWbistream in(source);
  GPostScript restored;
  restored.restoreGuts(in);
  // The failure is reported through the stream's state, so code that restores a model has to check
  // it there.
  EXPECT_TRUE(in.fail());
}

}  // namespace
}  // namespace psdocument_test
}  // namespace pstest
