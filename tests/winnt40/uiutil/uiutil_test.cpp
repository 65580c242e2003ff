// UI utilities and the small control classes, through the headless window
// system.
#include <gtest/gtest.h>

#include "platform/dialog/canvas.h"
#include "platform/os/module.h"
#include "winnt40/controls.h"
#include "winnt40/uiutil.h"

namespace {

// Each row carries the function to call, so one loop checks four lookups. The rows sit where a
// simple offset stops holding: booklet codes 0 to 8 give 11032 to 11040, but 9 jumps to 13524, and
// 11 and 12 give higher ids than 13 and 14. Codes just outside a range, such as -1 and 15 for
// booklets or 6 and 13 for halftones, must give kNoStringId and not a neighbouring text.
TEST(UIStrings, OptionCodesGiveTheirDisplayStringIds) {
  const struct {
    uint16_t (*function)(int32_t);
    int32_t code;
    uint16_t id;
  } cases[] = {
      {BookletStringId, 0, 11032},      {BookletStringId, 8, 11040},      {BookletStringId, 9, 13524},
      {BookletStringId, 10, 13525},     {BookletStringId, 11, 13625},     {BookletStringId, 12, 13626},
      {BookletStringId, 13, 13623},     {BookletStringId, 14, 13624},     {BookletStringId, 15, kNoStringId},
      {BookletStringId, -1, kNoStringId}, {PageOrderStringId, 0, 11047},  {PageOrderStringId, 3, 11050},
      {PageOrderStringId, 4, kNoStringId}, {HalftoneStringId, 6, kNoStringId}, {HalftoneStringId, 7, 13000},
      {HalftoneStringId, 12, 13005},    {HalftoneStringId, 13, kNoStringId}, {MediaCategoryStringId, 0, 11150},
      {MediaCategoryStringId, 1, kNoStringId}, {MediaCategoryStringId, 2, 11155}, {MediaCategoryStringId, 3, 11159},
      {MediaCategoryStringId, 4, 11158}, {MediaCategoryStringId, 5, 11157}, {MediaCategoryStringId, 6, kNoStringId},
  };
  // The message names the code alone, so a failure on a code shared by several functions has to be
  // told apart by the expected id.
  for (const auto& c : cases) EXPECT_EQ(c.function(c.code), c.id) << c.code;
}

// No resource module is loaded here, so these texts have to come from the library itself.
// LoadUIString returns the length in UTF-16 units: 3 for "Off".
TEST(UIStrings, TheLibrarysOwnTextsAreExact) {
  const std::pair<uint32_t, std::u16string> texts[] = {
      {11032, u"Off"},
      {11033, u"Letter (Left Binding)"},
      {11034, u"11x17 (Left Binding)"},
      {11035, u"A4 (Left Binding)"},
      {11036, u"A3 (Left Binding)"},
      {11037, u"Letter (Right Binding)"},
      {11038, u"11x17 (Right Binding)"},
      {11039, u"A4 (Right Binding)"},
      {11040, u"A3 (Right Binding)"},
      {13524, u"Legal (Left Binding)"},
      {13525, u"Legal (Right Binding)"},
      {11047, u"Right, then Down"},
      {11048, u"Down, then Right"},
      {11049, u"Left, then Down"},
      {11050, u"Down, then Left"},
      {11150, u"(None)"},
  };
  for (const auto& [id, expected] : texts) {
    std::u16string text;
    EXPECT_EQ(LoadUIString(id, &text), static_cast<int32_t>(expected.size())) << id;
    EXPECT_EQ(text, expected) << id;
  }
  // The string starts non-empty so that a lookup that fails without clearing its output is caught;
  // the return value alone would not show it.
  std::u16string missing = u"stale";
  EXPECT_EQ(LoadUIString(13000, &missing), 0);  // a text of the resource module only
  EXPECT_EQ(missing, u"");
}

TEST(UIPapers, EnvelopeCodes) {
  for (uint16_t code = 0; code < 100; ++code) {
    // The rule is written out a second time here instead of being read from the library, and the
    // loop also covers the codes between the envelope ranges, such as 17, 51 and 58, which must
    // give 0.
    const bool envelope = (code >= 8 && code <= 16) || code == 50 || code == 52 || code == 59 || code == 60 || code == 73;
    EXPECT_EQ(IsEnvelopePaper(code), envelope ? 1 : 0) << code;
  }
}

// A format-4 character map from its language field on, big-endian.
std::vector<uint8_t> Cmap(const std::vector<std::pair<uint16_t, uint16_t>>& segments) {
  std::vector<uint8_t> bytes;
  // High byte first, whatever the byte order of the machine running the test.
  auto put = [&](uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
  };
  const auto count = static_cast<uint16_t>(segments.size());
  put(0);
  // The format stores twice the segment count, so nine segments are written as 18.
  put(count * 2);
  put(8);  // search fields, not trusted
  put(2);
  put(0);
  // All end codes come first, then a padding word, then all start codes. Two segments therefore
  // take 10 + 4 + 2 + 4 = 20 bytes. The glyph delta and offset arrays of a real table are left
  // out, so the lookup under test must manage with the ranges alone.
  for (const auto& s : segments) put(s.second);
  put(0);
  for (const auto& s : segments) put(s.first);
  return bytes;
}

TEST(UIFonts, CharactersAreFoundInTheirSegmentsOnly) {
  // Pairs are first and last character, both inclusive, in rising order. 0x20AC is a segment of
  // one character, and the closing 0xFFFF segment is the one the format requires at the end.
  std::vector<std::pair<uint16_t, uint16_t>> segments = {{0x20, 0x7E}, {0xA0, 0xFF}, {0x100, 0x17F}, {0x391, 0x3C9},
                                                          {0x401, 0x44F}, {0x2013, 0x2026}, {0x20AC, 0x20AC},
                                                          {0xF000, 0xF0FF}, {0xFFFF, 0xFFFF}};
  const std::vector<uint8_t> table = Cmap(segments);
  // Mostly the characters on and beside segment edges: 0x7E is in and 0x7F is out, 0x400 falls
  // just before 0x401. 0x3A2 is an unassigned code point inside 0x391 to 0x3C9 and still counts as
  // present, because only the ranges decide.
  const struct {
    uint16_t c;
    int32_t in;
  } cases[] = {{0x1F, 0}, {0x20, 1}, {0x41, 1}, {0x7E, 1}, {0x7F, 0}, {0x9F, 0}, {0xA0, 1}, {0x3A2, 1},
               {0x400, 0}, {0x20AC, 1}, {0x20AB, 0}, {0xEFFF, 0}, {0xF041, 1}, {0xFFFF, 1}};
  for (const auto& c : cases) EXPECT_EQ(IsCharInCmap(c.c, table), c.in) << std::hex << c.c;
  EXPECT_EQ(IsCharInCmap(0x41, {}), 0);
}

TEST(UIFonts, ACmapShorterThanItsSegmentCountIsNotRead) {
  std::vector<uint8_t> table = Cmap({{0x20, 0x7E}, {0xA0, 0xFF}});
  // Byte 3 is the low byte of the doubled count, so 4 becomes 254. That many segments would need
  // 10 + 254 + 2 + 254 = 520 bytes where the table has 20, so even 0x41, which lies in the first
  // segment, must be reported absent.
  table[3] = 0xFE;  // claims 127 segments
  EXPECT_EQ(IsCharInCmap(0x41, table), 0);
  const std::vector<uint8_t> whole = Cmap({{0x20, 0x7E}, {0xA0, 0xFF}});
  // Each cut from 0 to 19 bytes must be refused. The last one loses just the low byte of the
  // second start code, which is the very value needed to find 0xA0.
  for (size_t n = 0; n < whole.size(); ++n)
    EXPECT_EQ(IsCharInCmap(0xA0, std::span<const uint8_t>(whole.data(), n)), 0) << n;
  // Shows that the zeros above come from the cut and not from a character the table lacks.
  EXPECT_EQ(IsCharInCmap(0xA0, whole), 1);
}

TEST(UIMessages, HebrewAndArabicResourcesReadRightToLeft) {
  // The value packs the language in the low word and the code page in the high word. 1037 is
  // Hebrew, 1025 Arabic and 1033 English.
  EXPECT_TRUE(IsRightToLeftTranslation(1037u | (1255u << 16)));
  EXPECT_TRUE(IsRightToLeftTranslation(1025u | (1256u << 16)));
  EXPECT_FALSE(IsRightToLeftTranslation(1033u | (1252u << 16)));
  EXPECT_FALSE(IsRightToLeftTranslation(1033u | (1257u << 16)));
  // Empties the message box log, so that the count of one below belongs to this call.
  ResetWindowSystem();
  UIMessageBox(0, u"text", u"caption", 0x30);  // no resource module: style as given
  ASSERT_EQ(MessageBoxLog().size(), 1u);
  EXPECT_EQ(MessageBoxLog()[0].style, 0x30u);
}

// The driver directory and the load count outlive a single test, so both are put back afterwards.
// The loop in TearDown releases whatever a test still holds, including after an assertion has
// ended it early.
class ResourceModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SetModuleDirectory(GModuleArea::kDriver, PRN_BINARY_DIR)); }
  void TearDown() override {
    while (ResourceModuleLoadCount() > 0) ReleaseResourceModule();
    SetModuleDirectory(GModuleArea::kDriver, "");
  }
  // A bare module name with neither directory nor file extension; the loader finds the file in the
  // directory given by SetUp.
  static constexpr const char16_t* kModule = u"Quvantis ColourLaser 5500 PCL XL";
};

TEST_F(ResourceModuleTest, TwoSheetsShareOneLoad) {
  ASSERT_EQ(LoadResourceModule(kModule), 1);
  void* module = GetResourceModule();
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(LoadResourceModule(kModule), 1);
  EXPECT_EQ(GetResourceModule(), module);
  std::u16string text;
  EXPECT_EQ(LoadUIString(10120, &text), 11);
  EXPECT_EQ(text, u"Custom Size");
  // The result is 1 only when the release drops the last load. It is 0 here because the second
  // load still holds the module, and 0 again at the end when nothing is held, so 0 does not mean
  // that a load remains.
  EXPECT_EQ(ReleaseResourceModule(), 0);
  EXPECT_EQ(GetResourceModule(), module);
  EXPECT_EQ(ReleaseResourceModule(), 1);
  EXPECT_EQ(GetResourceModule(), nullptr);
  EXPECT_EQ(ReleaseResourceModule(), 0);
}

TEST_F(ResourceModuleTest, AFailedLoadIsNotCounted) {
  // A failed load must leave the count alone; otherwise it would need a release that no caller
  // makes.
  EXPECT_EQ(LoadResourceModule(u"missing module"), 0);
  EXPECT_EQ(ResourceModuleLoadCount(), 0);
  EXPECT_EQ(LoadResourceModule(u"/elsewhere/" + std::u16string(kModule)), 1);  // the driver directory only
  EXPECT_NE(GetResourceModule(), nullptr);
  EXPECT_EQ(ResourceModuleLoadCount(), 1);
}

// ---- controls ----

class ControlTest : public ::testing::Test {
 protected:
  // One dialog with a control for each class under test. Rectangles are left, top, right, bottom,
  // so the tab strip is 200 wide and 90 high with its corner at (10, 100); the geometry and cursor
  // tests depend on these numbers.
  void SetUp() override {
    ResetWindowSystem();
    RegisterDialogTemplate({800, u"Controls", {0, 0, 300, 200},
                            {{30, ControlKind::kComboBox, u"", {0, 0, 100, 20}},
                             {31, ControlKind::kListBox, u"", {0, 30, 100, 90}},
                             {32, ControlKind::kMultiListBox, u"", {110, 30, 200, 90}},
                             {33, ControlKind::kTabStrip, u"", {10, 100, 210, 190}},
                             {34, ControlKind::kStatic, u"Label", {220, 0, 290, 20}}}});
    dialog_ = CreateDialogParamW(nullptr, 800, 0, [](WindowHandle, uint32_t, WParam, LParam) -> LResult { return 0; }, 0);
    ASSERT_NE(dialog_, 0u);
  }
  void TearDown() override { ResetWindowSystem(); }
  WindowHandle dialog_ = 0;
};

TEST_F(ControlTest, ComboBoxItemsAreFoundByDataAndByText) {
  GComboBox combo;
  combo.Attach(dialog_, 30);
  // With nothing selected the data is -1 and the text call returns 0 and clears its output, hence
  // the "x" put there beforehand.
  EXPECT_EQ(combo.GetSelectedData(), -1);
  std::string text = "x";
  EXPECT_EQ(combo.GetSelectedText(&text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(combo.AddItem(u"Letter", 1), 0);
  EXPECT_EQ(combo.AddItem(u"Legal (Long Name)", 5), 1);
  EXPECT_EQ(combo.AddItem(u"A4", 9), 2);
  // Selecting returns the position in the list, not the data: data 5 was added second, so the
  // result is 1.
  EXPECT_EQ(combo.SelectByData(5), 1);
  EXPECT_EQ(combo.GetSelectedData(), 5);
  EXPECT_EQ(combo.SelectByText("A4"), 2);
  EXPECT_EQ(combo.GetSelectedText(&text), 1);
  EXPECT_EQ(text, "A4");
  // Text is matched with regard to case.
  EXPECT_EQ(combo.SelectByText("a4"), -1);
  combo.FitDroppedWidth();
  // The longest item, "Legal (Long Name)", has 17 characters. After the reset there is no item to
  // measure and the width drops to 0.
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 30, Cm::kCbGetDroppedWidth, 0, 0), 17 * kGuiFontCharWidth);
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
  combo.FitDroppedWidth();
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 30, Cm::kCbGetDroppedWidth, 0, 0), 0);
}

TEST_F(ControlTest, UpdateDlgItemTextSetsOnlyAChangedText) {
  int32_t sets = 0;
  // Counts the set-text messages and passes each one on, so the control still changes as usual.
  SubclassWindow(GetDlgItem(dialog_, 34), [&](WindowHandle, uint32_t m, WParam w, LParam l, const auto& next) {
    if (m == Wm::kSetText) ++sets;
    return next(m, w, l);
  });
  UpdateDlgItemText(dialog_, 34, u"Label");
  EXPECT_EQ(sets, 0);
  // A difference in case alone counts as a change.
  UpdateDlgItemText(dialog_, 34, u"label");
  EXPECT_EQ(sets, 1);
  EXPECT_EQ(WindowText(GetDlgItem(dialog_, 34)), u"label");
}

TEST_F(ControlTest, ListBoxesDeleteAndSelectByTextAndReportMultipleSelections) {
  GListBox list;
  list.Attach(dialog_, 31);
  for (const char16_t* t : {u"Arial", u"Courier", u"Times"}) list.AddItem(t, 0);
  EXPECT_EQ(list.SelectByText(u"Times"), 2);
  std::u16string text;
  EXPECT_EQ(list.GetSelectedText(&text), 1);
  EXPECT_EQ(text, u"Times");
  // The result is the number of items left, 3 - 1 = 2, not the position of the deleted text, which
  // was 1. A text that is not in the list gives -1.
  EXPECT_EQ(list.DeleteByText(u"Courier"), 2);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.DeleteByText(u"Courier"), -1);
  EXPECT_EQ(list.GetSelectedItems(), 0);  // not a multiple-selection list

  GListBox multi;
  multi.Attach(dialog_, 32);
  for (const char16_t* t : {u"a", u"b", u"c", u"d"}) multi.AddString(t);
  SelectItem(dialog_, 32, 1);
  SelectItem(dialog_, 32, 3);
  ASSERT_EQ(multi.GetSelectedItems(), 2);
  // SelectedItem takes a position within the selection, not a list position: the selection's
  // entries 0 and 1 are list items 1 and 3.
  EXPECT_EQ(multi.SelectedItem(0), 1);
  EXPECT_EQ(multi.SelectedItem(1), 3);
  // Selecting an item a second time in a multiple-selection list turns it off, which leaves item 3
  // alone.
  SelectItem(dialog_, 32, 1);
  ASSERT_EQ(multi.GetSelectedItems(), 1);
  EXPECT_EQ(multi.SelectedItem(0), 3);
}

TEST_F(ControlTest, ATabStripHoldsAtMostFiveTabs) {
  GTabStrip tabs;
  tabs.Attach(dialog_, 33);
  for (const char16_t* label : {u"One", u"Two", u"Three", u"Four", u"Five"}) tabs.AddTab(label);
  EXPECT_EQ(tabs.TabCount(), 5);
  // A full strip refuses the tab and answers with the index of its last one, so the result alone
  // does not tell that nothing was added; the label check does.
  EXPECT_EQ(tabs.AddTab(u"Six"), 4);
  EXPECT_EQ(tabs.Label(4), u"Five");
  EXPECT_EQ(tabs.LabelWidth(0), 42);  // "One" + four blanks is 42 wide: the minimum
  EXPECT_EQ(tabs.LabelWidth(2), (5 + 4) * kGuiFontCharWidth);
  tabs.SetCurSel(2);
  // Removing the current tab moves the selection to the first one, and "Four" slides from index 3
  // to 2.
  tabs.RemoveTab(2);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_EQ(tabs.TabCount(), 4);
  EXPECT_EQ(tabs.Label(2), u"Four");
  // At the first tab this neither wraps round nor repaints. The count of 0 also shows that the
  // adding, selecting and removing above asked for no repaint.
  tabs.SelectPrevious();
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_EQ(InvalidateCount(GetDlgItem(dialog_, 33)), 0);
  tabs.SelectNext();
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_EQ(InvalidateCount(GetDlgItem(dialog_, 33)), 1);
}

TEST_F(ControlTest, TabGeometryAndSelectionByCursor) {
  GTabStrip tabs;
  tabs.Attach(dialog_, 33);
  tabs.AddTab(u"Paper");
  tabs.AddTab(u"Effects");
  // Integer arithmetic: 39 / 2 gives 19, plus 2 makes 21.
  EXPECT_EQ(tabs.TabHeight(), 13 * 3 / 2 + 2);
  EXPECT_EQ(tabs.TabRect(0), (Rect{0, 0, 58, 21}));   // current: 54 wide plus 4
  // "Effects" is (7 + 4) * 6 = 66 wide, so it runs from 56 to 122. Tabs that are not current start
  // 2 lower than the current one, whose extra width makes it overlap this one.
  EXPECT_EQ(tabs.TabRect(1), (Rect{56, 2, 122, 21}));  // 54 + 2 from the left
  // The cursor is in screen coordinates. With the strip at (10, 100) this is point (60, 10) of the
  // strip, past the first tab's right edge at 58 and inside the second.
  SetCursorPos(10 + 60, 100 + 10);
  EXPECT_EQ(tabs.SelectAtCursor(), 1);
  tabs.SetLabel(1, u"A label far wider than the whole strip");
  EXPECT_LT(tabs.FittedLabel(1).size(), tabs.Label(1).size());
  EXPECT_EQ(tabs.Label(1).rfind(tabs.FittedLabel(1), 0), 0u);  // cut from the end
}

TEST_F(ControlTest, TheStripDrawsTheCurrentTabLastWithItsFocus) {
  GTabStrip tabs;
  tabs.Attach(dialog_, 33);
  tabs.AddTab(u"Paper");
  tabs.AddTab(u"Effects");
  tabs.SetCurSel(1);
  GCanvas canvas;
  tabs.DrawItem({0, 33, GetDlgItem(dialog_, 33), &canvas, {0, 0, 200, 90}}, 1);
  const auto& ops = canvas.Ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front().kind, DrawOp::Kind::kFill);
  // The background fill covers only the band of tabs, 21 high, and not the full 90 of the item.
  EXPECT_EQ(ops.front().rect, (Rect{0, 0, 200, 21}));
  EXPECT_EQ(ops.back().kind, DrawOp::Kind::kFocus);
  const Rect current = tabs.TabRect(1);
  EXPECT_EQ(ops.back().rect, (Rect{current.left + 3, current.top + 3, current.right - 3, current.bottom - 2}));
  std::vector<std::u16string> labels;
  for (const DrawOp& op : ops)
    if (op.kind == DrawOp::Kind::kText) labels.push_back(op.text);
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"Paper", u"Effects"}));
}

}  // namespace

namespace {

// The sample model's resource module carries a 6 x 5 frame (20001) and its mask (20002).
class BitmapTest : public ResourceModuleTest {
 protected:
  // The base class sets the driver directory first, because the load needs it. TearDown runs in
  // the reverse order, so the windows are gone before the module is released.
  void SetUp() override {
    ResourceModuleTest::SetUp();
    ResetWindowSystem();
    ASSERT_EQ(LoadResourceModule(kModule), 1);
    RegisterDialogTemplate({810, u"Bitmaps", {0, 0, 100, 100}, {{40, ControlKind::kOwnerDraw, u"", {10, 10, 50, 30}}}});
    dialog_ = CreateDialogParamW(nullptr, 810, 0, [](WindowHandle, uint32_t, WParam, LParam) -> LResult { return 0; }, 0);
    control_ = GetDlgItem(dialog_, 40);
  }
  void TearDown() override {
    ResetWindowSystem();
    ResourceModuleTest::TearDown();
  }
  // Needs at least one recorded operation, since back() on an empty list is undefined.
  const DrawOp& LastImage() { return WindowCanvas(control_)->Ops().back(); }
  WindowHandle dialog_ = 0;
  WindowHandle control_ = 0;
};

TEST_F(BitmapTest, SizesComeFromTheResourceModule) {
  // Filled with ones so that a call that sets just the right and bottom edges, or leaves the
  // rectangle alone for a missing bitmap, is caught.
  Rect r{1, 1, 1, 1};
  GetBitmapSize(20001, &r);
  EXPECT_EQ(r, (Rect{0, 0, 6, 5}));
  GetBitmapSize(20009, &r);
  EXPECT_EQ(r, Rect{});
}

TEST_F(BitmapTest, PlacementCentresTheBitmapInTheControl) {
  // The control is 40 x 20 and the bitmap 6 x 5, so centring gives (40 - 6) / 2 = 17 and (20 - 5)
  // / 2 = 7, rounded down. Placement 1 moves it to the left edge, 2 to the top, and 3 does both.
  const struct {
    int32_t placement;
    Rect at;
  } cases[] = {{0, {17, 7, 23, 12}}, {1, {0, 7, 6, 12}}, {2, {17, 0, 23, 5}}, {3, {0, 0, 6, 5}}};
  for (const auto& c : cases) {
    DrawDialogBitmap(control_, 20001, 0, c.placement, 0);
    EXPECT_EQ(LastImage().rect, c.at) << c.placement;
  }
  const size_t drawn = WindowCanvas(control_)->Ops().size();
  DrawDialogBitmap(control_, 20009, 0, 0, 0);  // missing: nothing drawn
  EXPECT_EQ(WindowCanvas(control_)->Ops().size(), drawn);
}

TEST_F(BitmapTest, MaskedAndTransparentBitmapsDropTheirBackground) {
  // The lists are rows of six pixels: a red ring around two white pixels on a background. The last
  // argument decides what becomes of the background: 1 paints it in the button face colour, 2
  // makes it transparent. Without a mask the white middle stays.
  constexpr Colour W = 0xFFFFFF, R = 0xCC0000, F = SysColour::kButtonFace, T = kTransparent;
  DrawDialogBitmap(control_, 20001, 0, 3, 1);
  EXPECT_EQ(LastImage().pixels, (std::vector<Colour>{F, F, F, F, F, F, F, R, R, R, R, F, F, R, W,
                                                     W, R, F, F, R, R, R, R, F, F, F, F, F, F, F}));
  DrawDialogBitmap(control_, 20001, 0, 3, 2);
  EXPECT_EQ(LastImage().pixels, (std::vector<Colour>{T, T, T, T, T, T, T, R, R, R, R, T, T, R, W,
                                                     W, R, T, T, R, R, R, R, T, T, T, T, T, T, T}));
  DrawDialogBitmap(control_, 20001, 20002, 3, 2);  // the mask also opens the hole
  EXPECT_EQ(LastImage().pixels, (std::vector<Colour>{T, T, T, T, T, T, T, R, R, R, R, T, T, R, T,
                                                     T, R, T, T, R, R, R, R, T, T, T, T, T, T, T}));
  // Drawn by its owner when the dialog is rendered.
  const WindowHandle owner = CreateDialogParamW(
      nullptr, 810, 0,
      [](WindowHandle, uint32_t message, WParam, LParam lParam) -> LResult {
        // The draw message carries the control's window in its lParam, so the bitmap goes to the
        // control being drawn and not to the dialog.
        if (message == Wm::kDrawItem)
          DrawDialogBitmap(reinterpret_cast<const DrawItemInfo*>(lParam)->item, 20001, 20002, 3, 2);
        return 0;
      },
      0);
  const GImage image = RenderDialog(owner);
  // The control's corner is at (10, 10) and placement 3 adds no offset, so this is bitmap pixel
  // (1, 1), the ring's first red one. The next check reads pixel (2, 2), which the mask has
  // opened.
  EXPECT_EQ(image.At(10 + 1, 10 + 1), R);
  EXPECT_EQ(image.At(10 + 2, 10 + 2), SysColour::kButtonFace);  // the window shows through
}

TEST_F(BitmapTest, TheSampleResourceModuleReadsLeftToRight) {
  uint16_t language = 0;
  uint16_t codePage = 0;
  // English with code page 1252 is a pair that reads left to right, so the message box below must
  // keep its style unchanged even with a module loaded.
  GFileVersionInfo(GetResourceModule()).Translation(&language, &codePage);
  EXPECT_EQ(language, 1033);
  EXPECT_EQ(codePage, 1252);
  UIMessageBox(0, u"t", u"c", 0x10);
  EXPECT_EQ(MessageBoxLog().back().style, 0x10u);
}

}  // namespace
