/*
 * Checks watermarks from the arithmetic of colour, angle, origin and font face up to the GDI calls
 * made for a page. Select puts a choice into the job settings, LoadWatermarkOverlay turns it into
 * an overlay mode (0 none, 1 first page, 2 every page), and DrawWatermarkOverlay combines that
 * mode with the page counter. The selection names an entry of the list made by
 * BuildDefaultWatermarks, so the list has to exist before the overlay is loaded. The recording
 * context dc_ keeps each call, which lets order and arguments be compared.
 */
#include <cmath>

#include "core/stringconv.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/docevents/eventfixture.h"
#include "winnt40/jobinfo.h"
#include "winnt40/uieventids.h"
#include "winnt40/watermarks.h"

using namespace uitest;
namespace E = EventIds;

namespace {

// Accepts a null tree and answers null for a missing id or another type, so lookups can be nested
// and checked once at the end.
GAttributeComposite* GroupOf(MPersistentComponent* tree, int32_t id) {
  return tree != nullptr ? dynamic_cast<GAttributeComposite*>(tree->FindById(id)) : nullptr;
}
// A missing attribute gives "(missing)", which keeps it apart from one that is present but empty,
// such as the first default's name.
std::string TextOf(MPersistentComponent* tree, int32_t id) {
  auto* text = tree != nullptr ? dynamic_cast<GStringAttribute*>(tree->FindById(id)) : nullptr;
  return text != nullptr ? text->String() : "(missing)";
}

// Colours have red in the lowest byte. A component switched on is 255 and one switched off takes
// the level, capped at 232, so red at level 100 is (255, 100, 100) or 0x6464FF. With grey set, or
// with all switches alike, the three components take the level: 80 gives 0x505050.
TEST(WatermarkColour, SwitchesLevelAndGrey) {
  struct Case {
    bool r, g, b;
    int32_t level;
    bool grey;
    uint32_t colour;
  } cases[] = {
      {true, false, false, 100, false, 0x6464FF},  // RGB (255, 100, 100)
      {true, false, false, 100, true, 0x646464},
      {true, false, false, 255, false, 0xE8E8FF},  // (255, 232, 232)
      {true, true, true, 80, false, 0x505050},
      {false, false, false, 80, false, 0x505050},
      {false, true, true, 0, false, 0xFFFF00},
  };
  for (const Case& c : cases) EXPECT_EQ(WatermarkColour(c.r, c.g, c.b, c.level, c.grey), c.colour) << c.level;
}

// The first argument is the mode: 0 is level, 2 upright, 4 the given angle, 1 the rising diagonal
// and 3 the falling one. Fractions are cut off, so 54.7 becomes 54.
TEST(WatermarkAngle, ModesAndThePagesDiagonal) {
  EXPECT_EQ(WatermarkAngle(0, 33, 4960, 7016), 0);
  EXPECT_EQ(WatermarkAngle(2, 33, 4960, 7016), 90);
  EXPECT_EQ(WatermarkAngle(4, 33, 4960, 7016), 33);
  EXPECT_EQ(WatermarkAngle(1, 0, 4960, 7016), 54);   // portrait A4: atan(7016 / 4960)
  EXPECT_EQ(WatermarkAngle(1, 0, 7016, 4960), 35);   // landscape: the smaller angle
  EXPECT_EQ(WatermarkAngle(3, 0, 4960, 7016), 305);  // falling: 360 - 54.7, truncated
  // A page without width has no usable ratio, and the answer is 0.
  EXPECT_EQ(WatermarkAngle(1, 0, 0, 7016), 0);
}

// The result is where the text starts, such that its middle falls on the page's middle (2500,
// 3500). Level text goes back by half its size: 2500 - 500 and 3500 - 100. At 90 degrees it runs
// upwards, so it starts 100 to the left and 500 below the middle.
TEST(WatermarkOrigin, CentresTheRotatedText) {
  int32_t x = 0, y = 0;
  WatermarkOrigin(0, 1000, 200, 5000, 7000, &x, &y);
  EXPECT_EQ(x, 2000);
  EXPECT_EQ(y, 3400);
  WatermarkOrigin(90, 1000, 200, 5000, 7000, &x, &y);
  EXPECT_EQ(x, 2400);
  EXPECT_EQ(y, 4000);
}

TEST(DefaultWatermarkFaces, ByCodePage) {
  EXPECT_EQ(DefaultWatermarkFaceFor(932).charSet, 128);
  EXPECT_EQ(DefaultWatermarkFaceFor(932).face, u"\uFF2D\uFF33 \uFF30\u660E\u671D");
  EXPECT_EQ(DefaultWatermarkFaceFor(936).face, u"\u5B8B\u4F53");
  EXPECT_EQ(DefaultWatermarkFaceFor(949).charSet, 129);
  EXPECT_EQ(DefaultWatermarkFaceFor(950).charSet, 136);
  // Pairs of code page and character set. Even -1, which is no code page, gets a usable answer,
  // the same 255 as 437.
  for (auto [page, set] : {std::pair{874, 222}, {1200, 0}, {1252, 0}, {1250, 238}, {1251, 204}, {1253, 161},
                           {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186}, {1361, 130}, {437, 255}, {-1, 255}}) {
    EXPECT_EQ(DefaultWatermarkFaceFor(page).charSet, set) << page;
    EXPECT_EQ(DefaultWatermarkFaceFor(page).face, u"Arial") << page;
  }
}

TEST_F(EventTest, DefaultWatermarksAreMadeOnceWithTheirTexts) {
  Driver driver(printer_);
  ASSERT_TRUE(driver);
  ASSERT_NE(driver->LoadDevMode({}), 0);
  driver->BuildDefaultWatermarks();
  // The second call must find the list and add nothing, or the count below would be 8.
  driver->BuildDefaultWatermarks();
  GAttributeComposite* list = GroupOf(GroupOf(driver->CurrentJobSettings(), E::StorageGroup), E::WatermarkList);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 4u);
  struct Row {
    const char* name;
    const char* text;
    // The index is stored in the entry and differs from its place in the list: SAMPLE comes third
    // with index 3, Draft fourth with index 2.
    int16_t points, style, index;
  } rows[] = {{"", " (none)", 150, 0, 0},
              {"Confidential", "Confidential", 90, 1, 1},
              {"SAMPLE", "SAMPLE", 140, 1, 3},
              {"Draft", "Draft", 220, 1, 2}};
  for (uint32_t i = 0; i < 4; ++i) {
    MPersistentComponent* entry = list->At(i);
    EXPECT_EQ(entry->GetId(), E::WatermarkEntry);
    EXPECT_EQ(TextOf(entry, E::WmName), rows[i].name);
    EXPECT_EQ(TextOf(entry, E::WmText), rows[i].text);
    EXPECT_EQ(TextOf(entry, E::WmFace), "Arial");
    EXPECT_EQ(FindValueOr(entry, E::WmCharSet, -1), 0);  // the sample resources are code page 1252
    EXPECT_EQ(FindValueOr(entry, E::WmPoints, -1), rows[i].points);
    EXPECT_EQ(FindValueOr(entry, E::WmStyle, -1), rows[i].style);
    EXPECT_EQ(FindValueOr(entry, E::WmIndex, -1), rows[i].index);
    // Mode 1 follows the page's diagonal, so the stored angle checked below can stay 0.
    EXPECT_EQ(FindValueOr(entry, E::WmAngleMode, -1), 1);
    for (int32_t id : {E::WmRed, E::WmGreen, E::WmBlue, E::WmLevel}) EXPECT_EQ(FindValueOr(entry, id, -1), 224);
    for (int32_t id : {E::Wm389, E::WmWidth, E::WmAngle, E::Wm396, E::Wm397}) EXPECT_EQ(FindValueOr(entry, id, -1), 0);
  }
}

// Watermark selection in the job settings of a driver.
void Select(GAttributeComposite* settings, const char* name, int16_t firstOnly, int16_t disabled = 0) {
  GAttributeComposite* printing = GroupOf(settings, E::PrintingGroup2);
  if (printing == nullptr) {
    printing = new GAttributeComposite(E::PrintingGroup2);
    settings->Insert(printing);
  }
  if (MPersistentComponent* old = printing->RemoveById(E::CurrentWatermark)) DeleteIfUnreferenced(old);
  auto* selection = new GAttributeComposite(E::CurrentWatermark);
  selection->Insert(new GValueAttribute(firstOnly, E::WatermarkFirstPageOnly));
  selection->Insert(new GValueAttribute(disabled, E::WatermarkDisabled));
  selection->Insert(new GStringAttribute(name, E::WatermarkSelectedName));
  printing->Insert(selection);
}

// Holds one driver with the default watermarks built. settings_ is borrowed from that driver and
// is valid only as long as driver_ is.
class OverlayTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    driver_ = std::make_unique<Driver>(printer_);
    ASSERT_NE((*driver_)->LoadDevMode({}), 0);
    (*driver_)->BuildDefaultWatermarks();
    settings_ = (*driver_)->CurrentJobSettings();
  }
  void TearDown() override {
    // The driver is closed before the base fixture takes down what it was opened on.
    driver_.reset();
    EventTest::TearDown();
  }
  GUIDriver* D() { return driver_->operator->(); }
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const GdiCall& call : dc_.Calls()) names.push_back(call.name);
    return names;
  }
  std::unique_ptr<Driver> driver_;
  GAttributeComposite* settings_ = nullptr;
};

TEST_F(OverlayTest, EveryPageOverlayIsDrawnBetweenItsEscapes) {
  Select(settings_, "Confidential", 0);
  D()->LoadWatermarkOverlay();
  ASSERT_EQ(D()->DocumentState().overlayMode, 2);
  // A page other than the first, to show that mode 2 does not depend on the counter being 1.
  D()->DocumentState().pageCounter = 3;
  ASSERT_EQ(D()->DrawWatermarkOverlay(dc_.Handle()), 1);
  const std::vector<std::string> expected = {
      "SaveDC",     "SetGraphicsMode", "SetViewportOrg", "SetWindowOrg", "SetTextAlign", "SetMapMode",
      "CreateFont", "SelectFont",      "SetTextColor",   "SetBkMode",    "SetTextCharacterExtra", "SaveDC",
      "IntersectClipRect", "ExtEscape", "ExtTextOut",    "SelectFont",   "DeleteFont",   "SetTextColor",
      "SetMapMode", "SetTextCharacterExtra", "SetBkMode", "ExtEscape",   "RestoreDC",    "RestoreDC"};
  EXPECT_EQ(CallNames(), expected);
  // The numbers used below are positions in the list above: 6 creates the font, 13 and 21 are the
  // two escapes, 14 draws the text. A call added to the drawing shifts them.
  const std::vector<GdiCall>& calls = dc_.Calls();
  // The escapes: marker, 1 / 0, the colour (grey 224 in all components).
  const std::vector<uint8_t> begin = {0x57, 0x4D, 0x52, 0x4B, 1, 0, 0, 0, 0xE0, 0xE0, 0xE0, 0};
  const std::vector<uint8_t> end = {0x57, 0x4D, 0x52, 0x4B, 0, 0, 0, 0, 0xE0, 0xE0, 0xE0, 0};
  EXPECT_EQ(calls[13].args[0], 0x303EB8ED);
  EXPECT_EQ(calls[13].data, begin);
  EXPECT_EQ(calls[21].data, end);
  // The font: 90 points at 600 dpi, bold, rising with the page's diagonal.
  const std::vector<int64_t> font = {-750, 0, 540, 540, 700, 0, 0, 0, 0, 4};
  // 90 points at 600 dpi are 90 * 600 / 72 = 750 units, negative because GDI then takes it as
  // character height. The angle is given in tenths of a degree, so 54 becomes 540, once for the
  // line and once for the characters.
  EXPECT_EQ(calls[6].args, font);
  EXPECT_EQ(calls[6].text, u"Arial");
  EXPECT_EQ(calls[8].args[0], 0xE0E0E0);
  EXPECT_EQ(calls[12].args, (std::vector<int64_t>{0, 0, 4960, 7016}));
  // The text, centred: extent 12 x 375 by 750 units.
  EXPECT_EQ(calls[14].text, u"Confidential");
  const double a = 54 * 3.14159265358979323846 / 180;
  // 2480 and 3508 are the page's middle, 2250 and 375 half the text's width and height. This gives
  // about 854.1 and 5107.9, cut to 854 and 5107.
  EXPECT_EQ(calls[14].args[0], static_cast<int64_t>(2480 - std::sin(a) * 375 - std::cos(a) * 2250));
  EXPECT_EQ(calls[14].args[1], static_cast<int64_t>(std::sin(a) * 2250 - std::cos(a) * 375 + 3508));
  EXPECT_EQ(calls[14].args[3], 0xE0E0E0);  // drawn in the watermark's colour
  // The earlier font is selected again before DeleteFont, since GDI does not delete a font that is
  // still in use by a context.
  EXPECT_EQ(dc_.LiveFonts(), 0u);
  EXPECT_EQ(dc_.GetTextColor(), 0u);  // the application's state is back
}

TEST_F(OverlayTest, FirstPageOnlyDrawsOnPageOneAlone) {
  Select(settings_, "Draft", 1);
  D()->LoadWatermarkOverlay();
  ASSERT_EQ(D()->DocumentState().overlayMode, 1);
  for (int32_t page : {1, 2, 3}) {
    dc_.ClearCalls();
    D()->DocumentState().pageCounter = page;
    EXPECT_EQ(D()->DrawWatermarkOverlay(dc_.Handle()), 1);
    // Pages 2 and 3 still answer 1 but make no call at all, not even SaveDC.
    EXPECT_EQ(dc_.Calls().empty(), page != 1) << page;
  }
}

TEST_F(OverlayTest, IncompleteOrUnknownSelectionsDrawNothing) {
  struct Case {
    const char* name;
    int16_t disabled;
  } cases[] = {{"", 0}, {"Nonexistent", 0}, {"Confidential", 1}, {"confidential", 0}};
  for (const Case& c : cases) {
    Select(settings_, c.name, 0, c.disabled);
    D()->LoadWatermarkOverlay();
    EXPECT_EQ(D()->DocumentState().overlayMode, 0) << c.name;
  }
}

// Drawing changes the application's context and relies on the saved state to undo that. When
// saving fails it stops there and still answers 1.
TEST_F(OverlayTest, AContextThatCannotSaveItsStateGetsNoWatermark) {
  Select(settings_, "SAMPLE", 0);
  D()->LoadWatermarkOverlay();
  dc_.FailSaves(true);
  EXPECT_EQ(D()->DrawWatermarkOverlay(dc_.Handle()), 1);
  EXPECT_EQ(CallNames(), std::vector<std::string>{"SaveDC"});
}

}  // namespace

namespace {

// The default list lives in the printer-level pool: a driver that loads the
// printer afresh finds it, and the document's overlay stays off while the
// job selects none (the sample model's job settings carry no selection).
TEST_F(EventTest, DefaultWatermarksPersistAndNoSelectionDrawsNothing) {
  {
    Driver driver(printer_);
    ASSERT_NE(driver->LoadDevMode({}), 0);
    driver->BuildDefaultWatermarks();
    // Stores the settings with the printer. The block then closes this driver, so the next one can
    // only get the list from what was stored.
    ASSERT_EQ(driver->ApplySettings(driver->CurrentJobSettings(), 1), 1);
  }
  {
    Driver driver(printer_);
    std::vector<uint8_t> devmode = PrinterDevmode();
    ASSERT_NE(driver->LoadDevMode(devmode), 0);
    GAttributeComposite* list = GroupOf(GroupOf(driver->CurrentJobSettings(), E::StorageGroup), E::WatermarkList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 4u);
    EXPECT_EQ(TextOf(list->At(1), E::WmText), "Confidential");
  }
  CreateDc(PrinterDevmode());
  Event(DocumentEvent::kStartDoc, {nullptr});
  Event(DocumentEvent::kStartDocPost);
  // Drops the calls made while the document started, so the empty list below speaks for the page
  // alone.
  dc_.ClearCalls();
  Event(DocumentEvent::kStartPage);
  EXPECT_EQ(Event(DocumentEvent::kEndPage), 1);
  EXPECT_TRUE(dc_.Calls().empty());
  Event(DocumentEvent::kEndDocPost);
  Event(DocumentEvent::kDeleteDc);
}

}  // namespace
