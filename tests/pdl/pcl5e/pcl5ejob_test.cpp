// Job and page framing of the PCL 5e generator: the job header, each page's
// set-up and end, for a table of settings, checked against bytes written
// from the published PCL commands; every stream is also read back by the
// test-side tokenizer.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "fonts/textgraphic.h"
#include "pipeline/brush.h"
#include "pipeline/paint.h"
#include "pipeline/shapegraphic.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwstream.h"
#include "settings/attributecomposite.h"
#include "tests/fixtures/standinfont.h"
#include "tests/pdl/pcl5e/pcl5echain.h"

namespace pcl5test {
namespace pcl5ejob_test {
namespace {

const std::string E = "\x1b";

// The bytes of a portrait A4 page (600 dpi, 100-dot margins) up to its
// drawing: orientation, paper, the logical page registered onto the
// printable area (a PCL 5 printer starts it 71/300 inch, 142 dots, from the
// edge of A4: 42 dots, 50 decipoints, to the left), reference point on the
// 4-dot dither cell, picture frame 4760 x 6816 dots in decipoints.
std::string A4PageSetUp(const std::string& before = "", const std::string& paper = E + "&l26A") {
  return E + "&l0O" + before + E + "&a0P" + paper + E + "&l-50u0Z" + E + "&l0E" + E + "*p1x14Y" + E + "*pR" + E +
         "*c5712x8180Y" + E + "*p0x100Y" + E + "*c0T";
}

// What a page of a job may draw besides its framing: each leaves something
// in the generator (pattern ids and the pattern cache, soft-font ids and
// page font ids, the new codes of codes from 128 up) that the next job must
// not see.
enum Drawing : int {
  kFrameOnly = 0,
  kGreyFill = 1,
  kDarkFill = 2,
  kSoftFontText = 4,
  kWideText = 8,
  kOtherWideText = 16,
  kAnyText = kSoftFontText | kWideText | kOtherWideText
};

void FillGrey(GPcl5e& g, uint8_t level) {
  GBrush brush(new GColorPaint(new GRGBColor(level, level, level)), 0);
  EXPECT_EQ(g.SetBrush(brush), 0);
  GRectangleGraphic box(GRect{10, 20, 300, 400}, nullptr, 0);
  EXPECT_EQ(g.DrawRectangle(box), 0);
}

// Text in a new bitmap font, downloaded as the page draws it; codes from
// 128 up get new codes in the order they come.
void SoftFontText(GPcl5e& g, const std::vector<uint16_t>& codes, int32_t encoding) {
  auto* raw = standin::NewCodeBitmapFont();
  GCountedPtr font(raw);
  std::vector<GPoint> points;
  for (size_t i = 0; i < codes.size(); ++i) points.push_back(GPoint{static_cast<int16_t>(300 + 60 * i), 400});
  GCountedPtr run(new GTextStringGraphic(font.As<GFont>(), codes.data(), true, encoding, points.data(), 0,
                                         static_cast<uint16_t>(codes.size()), 0));
  EXPECT_EQ(g.DrawTextString(*run.As<GTextStringGraphic>()), 0);
}

void Draw(GPcl5e& g, int drawing) {
  if ((drawing & kGreyFill) != 0) FillGrey(g, 128);
  if ((drawing & kDarkFill) != 0) FillGrey(g, 64);
  if ((drawing & kSoftFontText) != 0) SoftFontText(g, {'A', 'B', 'A'}, 4);
  if ((drawing & kWideText) != 0) SoftFontText(g, {0x4E00, 300, 200, 'A'}, 16);
  if ((drawing & kOtherWideText) != 0) SoftFontText(g, {200, 0xFFFF, 0x4E00}, 16);
}

class Pcl5eJob : public Pcl5eChain {};

// The job holds the `expected` commands in their order and none of `absent`.
void ExpectCommands(std::string_view job, const std::vector<std::string>& expected,
                    const std::vector<std::string>& absent, const std::string& name) {
  const Pcl5Parse parse = ParsePcl5(job);
  ASSERT_TRUE(parse.Ok()) << name << "\n" << parse.ErrorText();
  size_t at = 0;
  for (const std::string& command : expected) {
    at = parse.Find(command, at);
    EXPECT_LT(at, parse.tokens.size()) << name << ": " << command;
    if (at < parse.tokens.size()) ++at;
  }
  for (const std::string& command : absent) EXPECT_EQ(parse.Count(command), 0u) << name << ": " << command;
}

TEST_F(Pcl5eJob, SimplexJobIsFramedByteForByte) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  // The second page needs no paper command: the size is the same.
  const std::string second = E + "&l0O" + E + "&a0P" + E + "&l-50u0Z" + E + "&l0E" + E + "*p1x14Y" + E + "*pR" + E +
                             "*c5712x8180Y" + E + "*p0x100Y" + E + "*c0T";
  EXPECT_EQ(Out(), E + "E" + E + "&u600D" + E + "*t600R" + A4PageSetUp() + E + "&l1X\f" + second + E + "&l1X\f");
  const Pcl5Parse parse = ParsePcl5(Out());
  EXPECT_TRUE(parse.Ok()) << parse.ErrorText();
}

struct FramingCase {
  const char* name;
  ChainOptions options;
  Values job;
  std::vector<Values> pages;
  // Commands that must appear, in this order (short forms; a combined
  // escape sequence reads as one command per parameter).
  std::vector<std::string> expected;
  // Commands that must not appear.
  std::vector<std::string> absent;
};

TEST_F(Pcl5eJob, SettingsBecomeTheirCommands) {
  ChainOptions pixelPlacement;
  pixelPlacement.capabilities = {1, 8};
  ChainOptions noDuplexCommand;
  noDuplexCommand.capabilities = {8, 11};
  const FramingCase cases[] = {
      {"pixel placement in the header", pixelPlacement, {}, {{}}, {"E", "*l1R", "&u600D", "*t600R"}, {}},
      {"print mode and binding", {}, {{901, 3}, {900, 1}}, {{}}, {"*t600R", "*o3M", "&b1F", "&l0O"}, {}},
      {"landscape", {}, {}, {{{265, 90}}}, {"&l1O", "&a0P", "*c8180X", "*c5712Y", "*p0X", "*p100Y"}, {"&l0O"}},
      {"turned upside down", {}, {}, {{{265, 180}}}, {"&l2O"}, {}},
      {"short-edge duplex asked by the page",
       {},
       {},
       {{{253, 1}}},
       {"&l0O", "&l2S", "&a0P"},
       {}},
      {"long-edge duplex", {}, {}, {{{253, 2}}}, {"&l1S"}, {}},
      {"the printer takes no duplex command", noDuplexCommand, {}, {{{253, 1}}}, {}, {"&l2S", "&l1S", "&l0S"}},
      {"duplex change on a back side waits for the front",
       {},
       {{253, 1}},
       {{{253, 1}}, {{253, 2}}, {{253, 2}}},
       {"&l26A", "&l1X", "&l1X", "&l1S", "&l1X"},
       {}},
      {"tray from the map, unknown tray automatic",
       {},
       {},
       {{{258, 2}}, {{258, 2}}, {{258, 3}}},
       {"&l4H", "&l7H"},
       {}},
      {"copies", {}, {}, {{{257, 3}}}, {"&l3X"}, {"&l1X"}},
      // A4's logical page starts 142 dots in: 42 dots (50 decipoints) to
      // the left on the front; on the back of a sheet turned over its long
      // edge to the right, where the printer mirrors the left offset; over
      // its short edge to the left again.
      {"logical page registered on both sides of a short-edge duplexed sheet",
       {},
       {{253, 1}},
       {{{253, 1}}, {{253, 1}}, {{253, 1}}},
       {"&l-50U", "&l1X", "&l-50U", "&l1X", "&l-50U"},
       {"&l50U"}},
      // Turned to landscape, the logical page is registered by its top
      // offset (22 decipoints on A4), which the printer mirrors on the back
      // of a sheet turned over its short edge.
      {"landscape logical page registered on both sides of a short-edge duplexed sheet",
       {},
       {{253, 1}, {265, 90}},
       {{{253, 1}, {265, 90}}, {{253, 1}, {265, 90}}, {{253, 1}, {265, 90}}},
       {"&l22Z", "&l1X", "&l-22Z", "&l1X", "&l22Z"},
       {}},
      {"logical page registered on both sides of a long-edge duplexed sheet",
       {},
       {{253, 2}},
       {{{253, 2}}, {{253, 2}}, {{253, 2}}},
       {"&l-50U", "&l1X", "&l50U", "&l1X", "&l-50U"},
       {}},
      {"landscape logical page moved along the long edge",
       {},
       {},
       {{{265, 90}}},
       {"&l1O", "&l0U", "&l22Z"},
       {}},
  };
  for (const FramingCase& c : cases) {
    NewPrinter();
    Install(c.options);
    ASSERT_EQ(Start(c.job), 0) << c.name;
    for (const Values& page : c.pages) ASSERT_EQ(Page(A4(), page), 0) << c.name;
    ASSERT_EQ(End(), 0) << c.name;
    ExpectCommands(Out(), c.expected, c.absent, c.name);
  }
}

// Jobs of one printer, reset between them as a driver resets its chain,
// each write what they write on a fresh printer: no job sees the settings,
// patterns or soft fonts the one before it brought, in either order.
TEST_F(Pcl5eJob, ResetJobsSeeOnlyTheirOwnSettings) {
  struct JobCase {
    Values job;
    Values page;
    int drawing = kFrameOnly;
  };
  const JobCase jobs[] = {
      {{{901, 3}, {900, 1}}, {{265, 90}, {257, 3}}},
      {{}, {}},
      {{}, {}, kGreyFill | kSoftFontText},
      {{{253, 1}}, {{253, 1}, {258, 2}}},
      {{}, {}, kGreyFill},
      {{{901, 2}}, {{265, 180}}, kSoftFontText},
      {{}, {}, kDarkFill | kGreyFill | kSoftFontText},
      {{}, {{258, 3}}},
      {{}, {}, kWideText},
      {{}, {}, kOtherWideText | kGreyFill},
      {{}, {}, kSoftFontText | kWideText},
  };
  auto run = [&](const JobCase& c) {
    const size_t mark = Out().size();
    EXPECT_EQ(Start(c.job), 0);
    EXPECT_EQ(BeginPage(A4(), c.page), 0);
    Draw(Generator(), c.drawing);
    EXPECT_EQ(EndPage(), 0);
    EXPECT_EQ(End(), 0);
    return Out().substr(mark);
  };
  std::vector<std::string> alone;
  for (const JobCase& c : jobs) {
    NewPrinter();
    Install();
    alone.push_back(run(c));
    // The drawings download what a kept generator could carry over.
    EXPECT_EQ(alone.back().find(E + "*c1G") != std::string::npos, (c.drawing & (kGreyFill | kDarkFill)) != 0);
    EXPECT_EQ(alone.back().find(E + ")s") != std::string::npos, (c.drawing & kAnyText) != 0);
    // Codes from 128 up print as new codes from 0x7F00 in a page font.
    EXPECT_EQ(alone.back().find(E + "*c0E") != std::string::npos, (c.drawing & (kWideText | kOtherWideText)) != 0);
  }
  for (const bool reversed : {false, true}) {
    NewPrinter();
    Install();
    for (size_t k = 0; k < std::size(jobs); ++k) {
      const size_t i = reversed ? std::size(jobs) - 1 - k : k;
      EXPECT_EQ(run(jobs[i]), alone[i]) << "job " << i << (reversed ? " (reversed)" : "");
      Printer().Reset();
      // The job's document settings are gone from the printer and its generator.
      for (GPeripheral* peripheral : {static_cast<GPeripheral*>(&Printer()), static_cast<GPeripheral*>(&Generator())}) {
        MPersistentComponent* document = peripheral->GetWorkingSettings()->FindById(kDocumentGroupId);
        for (const auto& [id, value] : jobs[i].job)
          EXPECT_EQ(document != nullptr ? document->FindById(id) : nullptr, nullptr) << "job " << i << ", id " << id;
      }
      EXPECT_EQ(Generator().GetWorkingSettings(), Printer().GetWorkingSettings());
    }
  }
}

TEST_F(Pcl5eJob, ResolutionSetsUnitsRasterAndFrame) {
  Install();
  auto* start = NewStart();
  auto* resolution = new GAttributeComposite(249);
  resolution->Insert(new GValueAttribute(300, 323));
  resolution->Insert(new GValueAttribute(300, 324));
  start->GetAttributes()->Add(resolution);
  ASSERT_EQ(ErrorCode(Send(start)), 0);
  ASSERT_EQ(Page(A4("", 300)), 0);
  ASSERT_EQ(End(), 0);
  const Pcl5Parse parse = ParsePcl5(Out());
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  const std::vector<std::string> commands = parse.Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 3),
            (std::vector<std::string>{"E", "&u300D", "*t300R"}));
  // 2380 x 3408 dots at 300 dpi are the same decipoints as at 600.
  const size_t frame = parse.Find("*c5712X");
  ASSERT_LT(frame, parse.tokens.size()) << Out();
  EXPECT_EQ(parse.tokens[frame + 1].Text(), "*c8180Y");
}

TEST_F(Pcl5eJob, MediaTypeNameIsDataOfItsCommand) {
  // A name that looks like template syntax is written as it stands, and the
  // announced count is its length and the operation byte.
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4("Gloss %f1 1 1 1+%A0 #1BE")), 0);
  ASSERT_EQ(Page(A4("Gloss %f1 1 1 1+%A0 #1BE")), 0);
  ASSERT_EQ(Page(A4("Plain")), 0);
  ASSERT_EQ(End(), 0);
  const Pcl5Parse parse = ParsePcl5(Out());
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  const size_t first = parse.FindEscape("&n", 'W');
  ASSERT_LT(first, parse.tokens.size());
  const std::string name = "Gloss %f1 1 1 1+%A0 #1BE";
  EXPECT_EQ(parse.tokens[first].value, std::to_string(name.size() + 1));
  EXPECT_EQ(parse.tokens[first].data, "d" + name);
  // The same name on the next page is not sent again; a new one is.
  const size_t second = parse.FindEscape("&n", 'W', first + 1);
  ASSERT_LT(second, parse.tokens.size());
  EXPECT_EQ(parse.tokens[second].data, "dPlain");
  EXPECT_EQ(parse.FindEscape("&n", 'W', second + 1), parse.tokens.size());
}

TEST_F(Pcl5eJob, MediaTypeMapGivesTheMediaCommand) {
  ChainOptions options;
  options.configure = [](GConfiguration& c) {
    auto* types = new MAssociationList(196);
    types->Add(new MPersistentAssociation(new GStringAttribute("Bond", 0), new GValueAttribute(4, 0)));
    c.Insert(types);
  };
  Install(options);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4("Bond")), 0);
  ASSERT_EQ(End(), 0);
  const Pcl5Parse parse = ParsePcl5(Out());
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  EXPECT_EQ(parse.Count("&l4M"), 1u);
  EXPECT_EQ(parse.FindEscape("&n", 'W'), parse.tokens.size());
}

TEST_F(Pcl5eJob, CustomPaperGetsSizeAndLogicalPage) {
  ChainOptions options;
  options.capabilities = {8, 10};
  Install(options);
  ASSERT_EQ(Start(), 0);
  // 5 x 7 inches with 0.2-inch margins: a custom size (key 0x4001).
  auto* media = new GMedia("custom", GMediaSize{3000, 4200}, GMediaSize{2760, 3960}, GMediaPoint{120, 120}, 0,
                           0x4001, 600, 600, AttributeId::CurrentMedia, 0, "", "");
  ASSERT_EQ(Page(media), 0);
  ASSERT_EQ(End(), 0);
  const Pcl5Parse parse = ParsePcl5(Out());
  ASSERT_TRUE(parse.Ok()) << parse.ErrorText();
  // Size in decipoints rounded up, then the custom paper command.
  const size_t size = parse.Find("&f3600I");
  ASSERT_LT(size, parse.tokens.size()) << Out();
  EXPECT_EQ(parse.tokens[size + 1].Text(), "&f5040J");
  EXPECT_EQ(parse.tokens[size + 2].Text(), "&l101A");
  // The left offset is not the expected quarter inch: a logical page of
  // 10 bytes (left 144, orientation 0, width 3312, height 5040 decipoints).
  const size_t page = parse.FindEscape("&a", 'W');
  ASSERT_LT(page, parse.tokens.size());
  EXPECT_EQ(parse.tokens[page].data, std::string("\x00\x90\x00\x00\x00\x00\x0c\xf0\x13\xb0", 10));
}

// Custom paper is sent again on every page of a two-sided job, and the
// printer puts the next page on the same sheet's back: 5 x 7 inches with
// 0.2-inch margins starts its logical page a quarter inch in, 30 dots (36
// decipoints) to the left, mirrored on the back of a sheet turned over its
// long edge and kept over its short edge.
TEST_F(Pcl5eJob, CustomPaperRegisteredOnBothSidesOfADuplexedSheet) {
  struct Case {
    const char* name;
    int16_t duplex;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"long edge", 2, {"&l-36U", "&l1X", "&l36U", "&l1X", "&l-36U"}, {}},
      {"short edge", 1, {"&l-36U", "&l1X", "&l-36U", "&l1X", "&l-36U"}, {"&l36U"}},
  };
  for (const Case& c : cases) {
    NewPrinter();
    Install();
    ASSERT_EQ(Start({{253, c.duplex}}), 0) << c.name;
    for (int i = 0; i < 3; ++i) {
      auto* media = new GMedia("custom", GMediaSize{3000, 4200}, GMediaSize{2760, 3960}, GMediaPoint{120, 120}, 0,
                               0x4001, 600, 600, AttributeId::CurrentMedia, 0, "", "");
      ASSERT_EQ(Page(media, {{253, c.duplex}}), 0) << c.name;
    }
    ASSERT_EQ(End(), 0) << c.name;
    ExpectCommands(Out(), c.expected, c.absent, c.name);
  }
}

// Raw PCL (attribute 986: a text or a list of texts) goes to the printer
// unfiltered, so it is taken from the model and the printer-level groups
// only, never from what a DEVMODE can carry; it goes after the job's
// header and again before its end.
TEST_F(Pcl5eJob, RawPclComesFromTheModelAndPrinterLevelSettingsOnly) {
  const auto rawList = [] {
    auto* list = new GAttributeComposite(986);
    list->Insert(new GStringAttribute("<raw1>", 0));
    list->Insert(new GStringAttribute("<raw2>", 0));
    return list;
  };
  struct Case {
    const char* name;
    bool inModel;
    int32_t jobGroup;  // -1: none; 0: the job's own settings
    bool written;
  };
  const Case cases[] = {
      {"the model's configuration", true, -1, true},
      {"the printer-level group 366", false, 366, true},
      {"the job's own settings", false, 0, false},
      {"a job group that is not printer-level", false, 364, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    ChainOptions options;
    if (c.inModel) options.configure = [&](GConfiguration& configuration) { configuration.Insert(rawList()); };
    Install(options);
    GDocumentStart* start = NewStart();
    if (c.jobGroup > 0) {
      auto* group = new GState(c.jobGroup);
      group->Add(rawList());
      start->GetAttributes()->Add(group);
    } else if (c.jobGroup == 0) {
      start->GetAttributes()->Add(rawList());
    }
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    ASSERT_EQ(End(), 0);
    const std::string raw = c.written ? "<raw1><raw2>" : "";
    EXPECT_EQ(Out(), E + "E" + E + "&u600D" + E + "*t600R" + raw + raw);
  }
}

TEST_F(Pcl5eJob, EachPageIsAPortJobAndAbortEndsTheDocument) {
  Install();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(BeginPage(A4()), 0);
  ASSERT_EQ(ErrorCode(Send(new GJobAbort())), 0);
  EXPECT_FALSE(Generator().GetDocumentFlag());
  // A new job on the same generator starts clean.
  Port().Clear();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4()), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Out().substr(0, 2), E + "E");
  EXPECT_TRUE(ParsePcl5(Out()).Ok());
}

}  // namespace
}  // namespace pcl5ejob_test
}  // namespace pcl5test

namespace pcl5test {
namespace pcl5ejob_test {
namespace {

// The generator's own part of a stored model: after the base's, version 1,
// the pattern id, the latched error, write enabled, the resolutions and the
// two colour values, little-endian.
TEST(Pcl5ePersistence, StoredFieldsAndVersion) {
  GPcl5e generator("PCL", nullptr, nullptr, 101);
  EXPECT_TRUE(generator.IsKindOf(765));
  EXPECT_EQ(generator.isA(), 788);
  RWVectorSink sink;
  {
    RWbostream out(sink);
    generator.saveGuts(out);
    ASSERT_FALSE(out.fail());
  }
  std::vector<uint8_t> bytes = sink.Bytes();
  const std::vector<uint8_t> own = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                    0x58, 0x02, 0x58, 0x02, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  ASSERT_GE(bytes.size(), own.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 24, bytes.end()), own);
  {
    RWMemorySource source(bytes);
    RWbistream in(source);
    GPcl5e restored;
    restored.restoreGuts(in);
    EXPECT_FALSE(in.fail());
    EXPECT_TRUE(restored.isEqual(&generator));
    EXPECT_NE(restored.Stream(), nullptr);
  }
  bytes[bytes.size() - 24] = 2;
  RWMemorySource source(bytes);
  RWbistream in(source);
  GPcl5e restored;
  restored.restoreGuts(in);
  EXPECT_TRUE(in.fail());
}

}  // namespace
}  // namespace pcl5ejob_test
}  // namespace pcl5test
