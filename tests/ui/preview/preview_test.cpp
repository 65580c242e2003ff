// The page preview on the document sheet of the sample model: what it draws
// (pinned by the recorded drawing of its control), what a click does, and
// PNG renderings of a few layouts for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/canvas.h"
#include "platform/dialog/window.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/attributeaccessor.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/basicspage.h"
#include "ui/finishingpage.h"
#include "ui/pagepreview.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

using namespace uitest;
namespace V = PreviewIds;

namespace {

// What a test script gets to work with. A handle of 0 means the sheet has no such page: OnSheet
// refuses to run a script without a Basics page or a session, but finishing may still be 0, so a
// script must check it before use.
struct Pages {
  WindowHandle basics = 0;
  WindowHandle finishing = 0;
  GUISession* session = nullptr;
};

// Hands the running test's script to OnSheet, which is installed as a plain function pointer and
// so cannot capture anything. It points at RunSheet's own parameter and is valid only until
// RunSheet returns.
std::function<void(const Pages&)>* gScript = nullptr;

// The settings the preview reads that the sample model does not define,
// put into the sheet's job group as a DEVMODE carrying them would.
void CarryPreviewSettings(GUISession* session) {
  // The settings go into the printing group if the tree has one, otherwise straight into the root,
  // so the lookups by id from the root find them either way.
  GAttributeComposite* settings = session->Settings();
  auto* job = dynamic_cast<GAttributeComposite*>(settings->FindById(AttributeId::PrintingGroup));
  if (job == nullptr) job = settings;
  const std::pair<int16_t, int32_t> values[] = {{0, V::kMirror}, {0, V::kNegative}, {0, V::kStaple},
                                                {0, V::kBinder}, {0, V::kTonerSave}, {0, V::kGrayscale},
                                                {100, V::kScale}, {0, V::kFitToOther}, {0, V::kScaleToFit},
                                                {1, V::kFitTarget}, {2, V::kFirstPageOnly}};
  // The pairs here are value first, then id, the reverse of what Change takes. Only ids that the
  // tree lacks are inserted, so a value the model already defines is kept and no id is added
  // twice.
  for (auto [value, id] : values)
    if (settings->FindById(id) == nullptr) job->Insert(new GValueAttribute(value, id));
  if (settings->FindById(V::kWatermarkName) == nullptr) job->Insert(new GStringAttribute("", V::kWatermarkName));
  // Three watermarks as the Effects page first makes them: grey 224, diagonal.
  auto* list = dynamic_cast<GAttributeComposite*>(session->FindWatermarkList());
  // A list that already holds records is left as it is, which keeps the three names from being
  // added a second time.
  if (list == nullptr || list->Count() != 0) return;
  for (auto [text, points] : {std::pair{"Confidential", 90}, {"SAMPLE", 140}, {"Draft", 220}}) {
    auto* record = new GAttributeComposite(V::kWmRecord);
    record->Insert(new GStringAttribute(text, V::kWmName));
    record->Insert(new GStringAttribute(text, V::kWmMessage));
    record->Insert(new GStringAttribute("Arial", V::kWmFace));
    record->Insert(new GValueAttribute(0, V::kWmCharset));
    record->Insert(new GValueAttribute(1, V::kWmStyle));
    record->Insert(new GValueAttribute(static_cast<int16_t>(points), V::kWmSize));
    record->Insert(new GValueAttribute(1, V::kWmAngleMode));
    record->Insert(new GValueAttribute(0, V::kWmAngle));
    // Red, green, blue and shade all get 224. Equal components make a grey, and TintColour gives a
    // grey its shade alone, so these marks come out as 0xE0E0E0, the colour WatermarkImages looks
    // for.
    for (int32_t id : {V::kWmRed, V::kWmGreen, V::kWmBlue, V::kWmShade}) record->Insert(new GValueAttribute(224, id));
    list->Insert(record);
  }
}

// Stands in for the user of the property sheet: it runs while DrvDocumentProperties has the sheet
// open, finds the pages by template id, and plays the script. Windows and session belong to the
// open sheet, so a script must not keep them.
int32_t OnSheet(const GSheetView& view) {
  Pages pages;
  for (size_t i = 0; i < view.pages.size(); ++i) {
    if (view.pages[i]->templateId == BasicsIds::kTemplate) pages.basics = view.pageWindows[i];
    if (view.pages[i]->templateId == FinishingIds::kTemplate) pages.finishing = view.pageWindows[i];
    // The session is reached through the record that a page carries in its lParam. Each pointer on
    // the way is tested, so a page without a record or a session is passed over.
    auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
    if (record != nullptr && record->data != nullptr && record->data->session != nullptr)
      pages.session = record->data->session;
  }
  if (pages.basics == 0 || pages.session == nullptr) {
    // ADD_FAILURE with a return is used because the ASSERT macros return nothing and do not
    // compile in a function that returns a value.
    ADD_FAILURE() << "no Basics page";
    return 0;
  }
  // Has to come before the script, so that every script starts with the preview's settings and the
  // three watermarks in place.
  CarryPreviewSettings(pages.session);
  (*gScript)(pages);
  return 0;
}

// Each test runs its script through RunSheet: the fixture opens the printer and installs OnSheet,
// RunSheet opens the sheet, and OnSheet calls the script back. The checks therefore run inside the
// driver call, not after it.
class PreviewTest : public UiTest {
 protected:
  // The window system is reset before the printer is opened and OnSheet installed, so windows left
  // by an earlier test cannot be found by this one.
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnSheet);
  }
  // Takes the globals back in reverse: first the callback and the script, so nothing can call into
  // a finished test, then the windows, then the base fixture.
  void TearDown() override {
    SetPropertySheetUser(nullptr);
    gScript = nullptr;
    ResetWindowSystem();
    UiTest::TearDown();
  }
  // Opens the document sheet and plays the script on it. A failed ASSERT in a script leaves only
  // the script's lambda; the sheet still closes and gScript is still cleared.
  void RunSheet(std::function<void(const Pages&)> script) {
    // The script is a by-value parameter, so its address holds for the whole driver call below and
    // has to be cleared before this method returns.
    gScript = &script;
    std::vector<uint8_t> out(1172);
    DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr, 4 | 2);
    gScript = nullptr;
  }
  PrinterHandle printer_{};
};

// Reads a setting as the session holds it now. A missing one gives -999, which no test expects, so
// it shows up as a failed comparison.
int16_t Setting(GUISession* session, int32_t id) { return FindValueOr(session->Settings(), id, -999); }

// Settings changed as another tab would, then the page shown again.
void Change(WindowHandle page, GUISession* session, std::initializer_list<std::pair<int32_t, int16_t>> values) {
  // The values are set in the order listed, inside one update, and propagated before the update
  // ends; the notification then shows the page again. Settings stay in the session, so a later
  // Change in the same script needs to list only what differs.
  session->BeginUpdate(page);
  for (auto [id, value] : values) session->DocumentAccessor().SetInt(id, value);
  session->Propagate(0);
  session->EndUpdate();
  SendNotify(page, Nc::kPsnSetActive);
}

// The preview's drawing, as the window system asks for it.
const std::vector<DrawOp>& Draw(WindowHandle page) {
  // Sends the page an owner-draw request for the preview, with the control's own canvas as the
  // target. The result is a reference to that canvas's list, which the next Draw clears: a test
  // that compares two drawings must copy the first.
  const WindowHandle control = GetDlgItem(page, V::kControl);
  GCanvas* canvas = WindowCanvas(control);
  Rect client;
  GetClientRect(control, &client);
  // Without this the list would still hold earlier drawings, and checks on the first or last
  // operation would look at the wrong one.
  canvas->Clear();
  DrawItemInfo info{static_cast<uint32_t>(ControlKind::kOwnerDraw), V::kControl, control, canvas, client};
  SendMessageW(page, Wm::kDrawItem, V::kControl, reinterpret_cast<LParam>(&info));
  return canvas->Ops();
}

// The fills of one exact colour, in drawing order. The tests rely on that order: the first white
// fill is the sheet, and the first black ones are its outline.
std::vector<DrawOp> Fills(const std::vector<DrawOp>& ops, Colour colour) {
  std::vector<DrawOp> found;
  for (const DrawOp& op : ops)
    if (op.kind == DrawOp::Kind::kFill && op.colour == colour) found.push_back(op);
  return found;
}

// Counts bitmaps of whatever content; WatermarkImages is the narrower count.
size_t Images(const std::vector<DrawOp>& ops) {
  return static_cast<size_t>(std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) {
    return op.kind == DrawOp::Kind::kImage;
  }));
}

// A click at a point of the preview (control coordinates).
void ClickAt(WindowHandle page, int32_t x, int32_t y) {
  // WM_COMMAND carries no position, so the cursor has to be in place before the message is sent.
  // The control's window rectangle turns the point into the screen coordinates that SetCursorPos
  // takes.
  Rect r;
  GetWindowRect(GetDlgItem(page, V::kControl), &r);
  SetCursorPos(r.left + x, r.top + y);
  SendMessageW(page, Wm::kCommand, MakeWParam(V::kControl, 0), GetDlgItem(page, V::kControl));
}

// The Letter sheet in pixels of the 105-pixel control. One pixel is 11970 / 105 = 114 logical
// units, so the layout's 3435, 2685, 8535, 9285 become 30.1, 23.6, 74.9, 81.4 and round to these.
// Right and bottom lie just outside the sheet.
constexpr Rect kLetterPortrait{30, 24, 75, 81};

TEST_F(PreviewTest, LetterPortraitDrawsTheWhiteSheetWhereTheLayoutPutsIt) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kUnits, 1}});
    const std::vector<DrawOp>& ops = Draw(p.basics);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front().kind, DrawOp::Kind::kFill);
    // The background must be the first operation and cover the whole control, as anything drawn
    // before it would be painted over.
    EXPECT_EQ(ops.front().rect, (Rect{0, 0, 105, 105}));
    EXPECT_EQ(ops.front().colour, SysColour::kButtonFace);
    const std::vector<DrawOp> white = Fills(ops, 0xFFFFFF);
    ASSERT_FALSE(white.empty());
    EXPECT_EQ(white.front().rect, kLetterPortrait);
    // The outline, one pixel wide, on the sheet's edges.
    const std::vector<DrawOp> black = Fills(ops, 0x000000);
    // The outline is made of separate fills, so there must be at least four before they are
    // indexed: number 0 is the top edge, number 2 the left one.
    ASSERT_GE(black.size(), 4u);
    EXPECT_EQ(black[0].rect, (Rect{30, 24, 75, 25}));
    EXPECT_EQ(black[2].rect, (Rect{30, 24, 31, 81}));
    // The size label sits under the sheet and is no wider than the control.
    const auto label = std::find_if(ops.begin(), ops.end(), [](const DrawOp& op) { return op.kind == DrawOp::Kind::kText; });
    ASSERT_NE(label, ops.end());
    EXPECT_GE(label->rect.top, 81 + 2);
    EXPECT_EQ(label->text.find(u"8.5"), 0u) << std::string(label->text.begin(), label->text.end());
  });
}

// Turning the page from 0 to 90 also changes the duplex setting from 2 to 1, and a second click
// restores both, so two clicks leave the settings as they were.
TEST_F(PreviewTest, ClickingTheSheetTurnsItAndTheBinding) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kDuplexUnit, 1}, {V::kDuplex, 2}});
    Draw(p.basics);
    // The point (52, 50) lies on the sheet both upright (30..75 by 24..81) and turned (24..81 by
    // 30..75), so the same click works both times.
    ClickAt(p.basics, 52, 50);
    EXPECT_EQ(Setting(p.session, V::kOrientation), 90);
    EXPECT_EQ(Setting(p.session, V::kDuplex), 1);
    EXPECT_EQ(IsDlgButtonChecked(p.basics, BasicsIds::kLandscape), static_cast<uint32_t>(kBstChecked));
    // Landscape: the long side across.
    const std::vector<DrawOp> white = Fills(Draw(p.basics), 0xFFFFFF);
    ASSERT_FALSE(white.empty());
    EXPECT_GT(white.front().rect.Width(), white.front().rect.Height());
    ClickAt(p.basics, 52, 50);
    EXPECT_EQ(Setting(p.session, V::kOrientation), 0);
    EXPECT_EQ(Setting(p.session, V::kDuplex), 2);
  });
}

TEST_F(PreviewTest, ClickingTheSizeTextSwitchesUnitsNotOrientation) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kUnits, 1}});
    // A copy, because label points into it and is still used after the click, when the control may
    // have been drawn again.
    const std::vector<DrawOp> ops = Draw(p.basics);
    const auto label = std::find_if(ops.begin(), ops.end(), [](const DrawOp& op) { return op.kind == DrawOp::Kind::kText; });
    ASSERT_NE(label, ops.end());
    // Two pixels inside the text's corner, to hit the label and not the sheet above it. The
    // orientation check below shows that the click was not taken for one on the sheet.
    ClickAt(p.basics, label->rect.left + 2, label->rect.top + 2);
    EXPECT_EQ(Setting(p.session, V::kUnits), 2);
    EXPECT_EQ(Setting(p.session, V::kOrientation), 0);
    const std::vector<DrawOp> again = Draw(p.basics);
    const auto shown = std::find_if(again.begin(), again.end(), [](const DrawOp& op) { return op.kind == DrawOp::Kind::kText; });
    ASSERT_NE(shown, again.end());
    EXPECT_NE(shown->text.find(u"mm"), std::u16string::npos) << std::string(shown->text.begin(), shown->text.end());
  });
}

TEST_F(PreviewTest, StaplingLeavesOutTheRingMarks) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kDuplexUnit, 1}, {V::kDuplex, 2}});
    // Counts grey fills that start left of the sheet's edge, where the ring marks stick out over
    // the paper.
    auto outside = [](const std::vector<DrawOp>& ops) {
      return std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) {
        return op.kind == DrawOp::Kind::kFill && op.rect.left < kLetterPortrait.left && op.colour == 0x808080;
      });
    };
    // Bound on the long edge: rings along the left edge, every 5 pixels.
    const std::vector<DrawOp> rings = Draw(p.basics);
    // The sheet is 57 pixels high, so (57 - 2) / 5 = 11 rings at two fills each, less 2 to allow
    // for the ends: at least 20.
    EXPECT_GE(outside(rings), 2 * ((kLetterPortrait.Height() - 2) / 5) - 2);
    EXPECT_GE(Images(rings), 1u);  // the binding icon
    Change(p.basics, p.session, {{V::kStaple, 1}});
    const std::vector<DrawOp> stapled = Draw(p.basics);
    EXPECT_EQ(outside(stapled), 0);
    // The staple: black, two pixels thick, near the top-left corner.
    const std::vector<DrawOp> black = Fills(stapled, 0x000000);
    // The left edge must fall between 31 and 34, which keeps the black outline at 30 from passing
    // for the staple; so does the height of exactly two pixels.
    EXPECT_TRUE(std::any_of(black.begin(), black.end(), [](const DrawOp& op) {
      return op.rect.Height() == 2 && op.rect.left > kLetterPortrait.left && op.rect.left < kLetterPortrait.left + 5;
    }));
  });
}

TEST_F(PreviewTest, GrayscaleTurnsTheChartGrey) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kGrayscale, 0}});
    const std::vector<DrawOp> colour = Draw(p.basics);
    // The four pure colours of the chart must each be there first, or their absence in the grey
    // drawing would prove nothing.
    for (Colour c : {0xFF0000u, 0xFFFF00u, 0x00FF00u, 0x0000FFu}) EXPECT_FALSE(Fills(colour, c).empty()) << std::hex << c;
    Change(p.basics, p.session, {{V::kGrayscale, 1}});
    const std::vector<DrawOp> grey = Draw(p.basics);
    for (Colour c : {0x757575u, 0xF3F3F3u, 0xCCCCCCu, 0x404040u}) EXPECT_FALSE(Fills(grey, c).empty()) << std::hex << c;
    for (Colour c : {0xFF0000u, 0x0000FFu}) EXPECT_TRUE(Fills(grey, c).empty()) << std::hex << c;
  });
}

// Grayscale is held at 0 because the blue fill serves as the marker, and the grey drawing has
// none.
TEST_F(PreviewTest, MirrorPutsTheLetterPictureOnTheRight) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kGrayscale, 0}, {V::kMirror, 0}});
    const std::vector<DrawOp> plain = Fills(Draw(p.basics), 0x0000FF);
    ASSERT_FALSE(plain.empty());
    const int32_t middle = (kLetterPortrait.left + kLetterPortrait.right) / 2;
    EXPECT_LT(plain.front().rect.right, middle);
    Change(p.basics, p.session, {{V::kMirror, 1}});
    const std::vector<DrawOp> mirrored = Fills(Draw(p.basics), 0x0000FF);
    ASSERT_FALSE(mirrored.empty());
    EXPECT_GT(mirrored.front().rect.left, middle);
    // Reflected about the sheet's middle.
    EXPECT_EQ(mirrored.front().rect.left, kLetterPortrait.left + kLetterPortrait.right - plain.front().rect.right);
  });
}

TEST_F(PreviewTest, ChangedSettingsRepaintThePreview) {
  RunSheet([](const Pages& p) {
    const WindowHandle control = GetDlgItem(p.basics, V::kControl);
    const int32_t before = InvalidateCount(control);
    Change(p.basics, p.session, {{V::kTonerSave, 1}});
    EXPECT_GT(InvalidateCount(control), before);
    // A change the preview does not show leaves it alone.
    const int32_t after = InvalidateCount(control);
    // Done by hand instead of through Change, which would also propagate and show the page again;
    // here only the update itself may touch the count.
    p.session->BeginUpdate(p.basics);
    p.session->DocumentAccessor().SetInt(291, 3);  // copies
    p.session->EndUpdate();
    EXPECT_EQ(InvalidateCount(control), after);
  });
}

TEST_F(PreviewTest, TheFocusFrameTakesInTheSizeText) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}});
    SetFocus(GetDlgItem(p.basics, V::kControl));
    const std::vector<DrawOp>& ops = Draw(p.basics);
    // The frame must be the last operation, so that nothing covers it. It reaches 8 pixels beyond
    // the sheet on three sides and 20 below, to 101, which takes in the label and stays inside the
    // 105 pixels.
    ASSERT_EQ(ops.back().kind, DrawOp::Kind::kFocus);
    EXPECT_EQ(ops.back().rect, (Rect{30 - 8, 24 - 8, 75 + 8, 81 + 20}));
  });
}

TEST_F(PreviewTest, HandOverTheSheetAndTheSizeTextOnly) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}});
    static const int32_t kTable[] = {V::kControl, V::kHelp, 0, 0};
    // A wrapper of the test's own, attached to the same page, so its areas and cursor state can be
    // read directly. Messages go straight to it, and it draws on a separate canvas.
    GPreviewWrapper wrapper(new GPreviewFeature(p.session), kTable);
    wrapper.Attach(p.basics);
    const WindowHandle control = GetDlgItem(p.basics, V::kControl);
    Rect client;
    GetClientRect(control, &client);
    GCanvas canvas;
    DrawItemInfo info{static_cast<uint32_t>(ControlKind::kOwnerDraw), V::kControl, control, &canvas, client};
    // The drawing comes before the areas are read, and the table of points below is built from
    // LabelArea, so this order has to stay.
    wrapper.OnMessage(Wm::kDrawItem, V::kControl, reinterpret_cast<LParam>(&info));
    EXPECT_EQ(wrapper.PageArea(), kLetterPortrait);
    EXPECT_GT(wrapper.LabelArea().Width(), 0);
    Rect where;
    GetWindowRect(control, &where);
    // The points test the borders: (31, 25) and (74, 80) are just inside the sheet, as 75 and 81
    // are exclusive, while (29, 50) is one pixel to its left. (52, 104) is in the control's last
    // row, below the text.
    struct Point {
      int32_t x, y;
      bool hand;
    } points[] = {{52, 50, true},  {31, 25, true},  {74, 80, true}, {29, 50, false}, {2, 2, false},
                  {wrapper.LabelArea().left + 1, wrapper.LabelArea().top + 1, true}, {52, 104, false}};
    for (const Point& point : points) {
      SetCursorPos(where.left + point.x, where.top + point.y);
      wrapper.OnMessage(Wm::kSetCursor, control, 0);
      EXPECT_EQ(wrapper.HandShown(), point.hand) << point.x << "," << point.y;
    }
  });
}

TEST_F(PreviewTest, BookletFoldLineAndBindingIconFollowTheBinding) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kDuplexUnit, 1}, {V::kDuplex, 2},
                                 {V::kBooklet, 1}, {V::kBookletSheet, 1}});
    // The expectations below hold only if the session has kept the booklet setting, so the test
    // stops here if it has not.
    ASSERT_EQ(Setting(p.session, V::kBooklet), 1);
    // Letter turned for two pages: 2685..9285 across, 3435..8535 down (24..81 x 30..75 pixels).
    const Rect sheet{24, 30, 81, 75};
    // The fold is a column of single grey pixels at x = (24 + 81) / 2 = 52. Requiring 1 x 1 keeps
    // longer grey marks out of the count.
    auto fold = [&](const std::vector<DrawOp>& ops) {
      return std::count_if(ops.begin(), ops.end(), [&](const DrawOp& op) {
        return op.kind == DrawOp::Kind::kFill && op.colour == 0x808080 && op.rect.left == (sheet.left + sheet.right) / 2 &&
               op.rect.Width() == 1 && op.rect.Height() == 1;
      });
    };
    // The first image drawn is taken as the binding icon. If there is none, the empty rectangle
    // has zeros where 80, 74 and 25 are expected, so the checks fail instead of reading past the
    // end.
    auto icon = [](const std::vector<DrawOp>& ops) {
      const auto it = std::find_if(ops.begin(), ops.end(), [](const DrawOp& op) { return op.kind == DrawOp::Kind::kImage; });
      return it != ops.end() ? it->rect : Rect{};
    };
    const std::vector<DrawOp> left = Draw(p.basics);
    // One dot on every second pixel: (45 - 2) / 2 = 21, less one for the ends, gives at least 20.
    EXPECT_GE(fold(left), (sheet.Height() - 2) / 2 - 1);
    EXPECT_EQ(icon(left).right, sheet.right - 1);  // bottom right
    EXPECT_EQ(icon(left).bottom, sheet.bottom - 1);
    Change(p.basics, p.session, {{V::kBooklet, 2}});
    const std::vector<DrawOp> right = Draw(p.basics);
    EXPECT_EQ(icon(right).left, sheet.left + 1);  // right to left: bottom left
    EXPECT_EQ(icon(right).bottom, sheet.bottom - 1);
  });
}

TEST_F(PreviewTest, PrintingOnTheSamePaperDrawsNoDottedOutline) {
  RunSheet([](const Pages& p) {
    // Ring marks and the fold line use this same grey, so the duplex unit is set to 0 below to
    // leave the dotted outline as the thing counted.
    auto dotted = [](const std::vector<DrawOp>& ops) {
      return std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) {
        return op.kind == DrawOp::Kind::kFill && op.colour == 0x808080 && op.rect.Width() == 1 && op.rect.Height() == 1;
      });
    };
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kDuplexUnit, 0}, {V::kFitToOther, 1},
                                 {V::kFitTarget, 1}, {V::kScaleToFit, 1}});
    EXPECT_EQ(dotted(Draw(p.basics)), 0);
    // Only the paper changes; the target and both fit settings stay from the Change above. Legal
    // is then scaled to 78 percent on the Letter page, and its outline no longer matches the
    // sheet.
    Change(p.basics, p.session, {{V::kPaperSize, 5}});  // Legal onto Letter
    EXPECT_GT(dotted(Draw(p.basics)), 20);
  });
}

TEST_F(PreviewTest, DegenerateControlDrawsOnlyTheBackground) {
  RunSheet([](const Pages& p) {
    for (int32_t side : {15, 1, 0}) {
      MoveWindow(GetDlgItem(p.basics, V::kControl), 206, 7, side, side, 0);
      const std::vector<DrawOp>& ops = Draw(p.basics);
      // At most one operation: the background may be painted or, for a control without area, left
      // out.
      EXPECT_LE(ops.size(), 1u) << side;
    }
    // 16 pixels is the smallest side that gets a layout, so the step from 15 to 16 is what this
    // test guards.
    MoveWindow(GetDlgItem(p.basics, V::kControl), 206, 7, 16, 16, 0);
    EXPECT_GT(Draw(p.basics).size(), 1u);
  });
}

// Images drawn in the colour of the default watermarks' grey.
size_t WatermarkImages(const std::vector<DrawOp>& ops) {
  // An image counts if it has at least one pixel of exactly 0xE0E0E0, which is 224 in each
  // component. The watermarks' other attributes do not matter, but a change of their shade in
  // CarryPreviewSettings must be made here as well.
  return static_cast<size_t>(std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) {
    return op.kind == DrawOp::Kind::kImage &&
           std::find(op.pixels.begin(), op.pixels.end(), Colour{0xE0E0E0}) != op.pixels.end();
  }));
}

TEST_F(PreviewTest, WatermarkOnEveryPageOrOnlyTheFirst) {
  RunSheet([](const Pages& p) {
    Change(p.basics, p.session, {{V::kPaperSize, 1}, {V::kOrientation, 0}, {V::kFirstPageOnly, 0}});
    EXPECT_EQ(WatermarkImages(Draw(p.basics)), 0u);  // none selected
    p.session->BeginUpdate(p.basics);
    p.session->DocumentAccessor().SetString(V::kWatermarkName, "Confidential");
    GAttributeAccessor nup = p.session->DocumentAccessor();
    // Pages per sheet lives in the group for several pages per sheet, so an accessor is first
    // moved there; the watermark name is set from the document's own level.
    nup.SelectComposite(V::kNupGroup);
    nup.SetInt(V::kPagesPerSheet, 4);
    p.session->EndUpdate();
    SendNotify(p.basics, Nc::kPsnSetActive);
    EXPECT_EQ(WatermarkImages(Draw(p.basics)), 4u);
    Change(p.basics, p.session, {{V::kFirstPageOnly, 1}});
    // The sheet still has four pages and the same watermark, so the drop from 4 to 1 comes from
    // this setting alone.
    EXPECT_EQ(WatermarkImages(Draw(p.basics)), 1u);
    // A name the list does not hold draws nothing.
    p.session->DocumentAccessor().SetString(V::kWatermarkName, "No such mark");
    // The name was set without an update or a notification to the page, so the drawing has to pick
    // up the new value by itself.
    EXPECT_EQ(WatermarkImages(Draw(p.basics)), 0u);
  });
}

// A dialog that edits a watermark shows its working copy.
TEST_F(PreviewTest, WatermarkSourceGivesTheRecordDrawn) {
  RunSheet([](const Pages& p) {
    // Lives on the stack and is handed out by pointer, so it must be declared before the feature
    // that reads it and outlive it.
    GAttributeComposite record(V::kWmRecord);
    record.Insert(new GStringAttribute("Mine", V::kWmName));
    record.Insert(new GStringAttribute("Mine", V::kWmMessage));
    record.Insert(new GValueAttribute(100, V::kWmSize));
    record.Insert(new GValueAttribute(0, V::kWmAngleMode));
    record.Insert(new GValueAttribute(255, V::kWmRed));
    record.Insert(new GValueAttribute(0, V::kWmGreen));
    record.Insert(new GValueAttribute(0, V::kWmBlue));
    record.Insert(new GValueAttribute(128, V::kWmShade));
    // The second argument supplies the record in place of the session's selection; "Mine" is in no
    // list, so the text can only come from here.
    GPreviewFeature feature(p.session, [&]() -> MPersistentComponent* { return &record; });
    GPreviewWatermark w;
    ASSERT_TRUE(feature.GetWatermark(&w));
    EXPECT_EQ(w.text, u"Mine");
    EXPECT_EQ(w.points, 100);
    // Pure red at shade 128 keeps its full component and lifts the other two to 128, or 0x80.
    EXPECT_EQ(TintColour(w.rgb, w.shade, false), 0xFF8080u);
    EXPECT_FALSE(feature.HasNoWatermark());
    // A source that returns null means that there is no watermark, not that the session's own
    // should be used.
    GPreviewFeature none(p.session, []() -> MPersistentComponent* { return nullptr; });
    EXPECT_TRUE(none.HasNoWatermark());
  });
}

// Renders a few layouts into the build folder for a person to look at.
TEST_F(PreviewTest, RendersLayouts) {
  RunSheet([](const Pages& p) {
    const std::string folder = std::string(PRN_BINARY_DIR) + "/ui-preview/";
    std::filesystem::create_directories(folder);
    // One picture: its file name, the settings to change and the watermark to select. A null
    // watermark keeps the one already selected.
    struct Shot {
      const char* name;
      std::vector<std::pair<int32_t, int16_t>> values;
      const char* watermark = nullptr;
    };
    // The shots build on each other, each listing only what differs from the one before:
    // "4up-down-left" keeps the four pages and borders of "4up-borders", and "negative-mirror"
    // still has the "SAMPLE" mark. Moving, adding or removing a shot can change every picture
    // after it.
    const std::vector<Shot> shots = {
        {"portrait", {{V::kPaperSize, 1}, {V::kOrientation, 0}}},
        {"landscape", {{V::kOrientation, 90}}},
        {"2up", {{V::kOrientation, 0}, {V::kPagesPerSheet, 2}}},
        {"4up-borders", {{V::kPagesPerSheet, 4}, {V::kBorders, 1}}},
        {"4up-down-left", {{V::kOrder, 3}}},
        {"6up-landscape", {{V::kPagesPerSheet, 6}, {V::kOrder, 0}, {V::kOrientation, 90}}},
        {"duplex-long", {{V::kPagesPerSheet, 1}, {V::kOrientation, 0}, {V::kDuplexUnit, 1}, {V::kDuplex, 2}}},
        {"duplex-short", {{V::kDuplex, 1}}},
        {"booklet", {{V::kDuplex, 2}, {V::kBooklet, 1}, {V::kBookletSheet, 1}}},
        {"booklet-rtl", {{V::kBooklet, 2}}},
        {"staple", {{V::kBooklet, 0}, {V::kStaple, 1}}},
        {"grayscale-toner", {{V::kStaple, 0}, {V::kDuplexUnit, 0}, {V::kGrayscale, 1}, {V::kTonerSave, 1}}},
        {"scale-50", {{V::kGrayscale, 0}, {V::kTonerSave, 0}, {V::kScale, 50}}},
        {"fit-legal-on-letter", {{V::kScale, 100}, {V::kPaperSize, 5}, {V::kFitToOther, 1}, {V::kFitTarget, 1}, {V::kScaleToFit, 1}}},
        {"envelope", {{V::kFitToOther, 0}, {V::kPaperSize, 20}}},
        {"watermark", {{V::kPaperSize, 1}, {V::kFirstPageOnly, 0}}, "Confidential"},
        {"watermark-landscape-4up", {{V::kOrientation, 90}, {V::kPagesPerSheet, 4}}, "Draft"},
        {"watermark-first-page", {{V::kOrientation, 0}, {V::kFirstPageOnly, 1}}, "SAMPLE"},
        {"negative-mirror", {{V::kPagesPerSheet, 1}, {V::kFirstPageOnly, 0}, {V::kNegative, 1}, {V::kMirror, 1}}},
    };
    // All previews, three times enlarged, on one contact sheet.
    constexpr int32_t kZoom = 3, kCell = 118, kPerRow = 5;
    // Rounds up so that a part-filled row gets its place: 19 shots at 5 to a row give (19 + 4) / 5
    // = 4 rows.
    const int32_t rowsOfCells = (static_cast<int32_t>(shots.size()) + kPerRow - 1) / kPerRow;
    GImage contact(kCell * kZoom * kPerRow, kCell * kZoom * rowsOfCells, 0xFFFFFF);
    Rect where;
    GetWindowRect(GetDlgItem(p.basics, V::kControl), &where);
    int32_t index = 0;
    for (const Shot& shot : shots) {
      p.session->BeginUpdate(p.basics);
      GAttributeAccessor document = p.session->DocumentAccessor();
      for (auto [id, value] : shot.values) {
        // These three settings live in the group for several pages per sheet. A second accessor is
        // moved there, so that document stays at its own level for the settings that follow.
        if (id == V::kPagesPerSheet || id == V::kBorders || id == V::kOrder) {
          GAttributeAccessor nup = document;
          nup.SelectComposite(V::kNupGroup);
          nup.SetInt(id, value);
        } else {
          document.SetInt(id, value);
        }
      }
      if (shot.watermark != nullptr) document.SetString(V::kWatermarkName, shot.watermark);
      p.session->EndUpdate();
      SendNotify(p.basics, Nc::kPsnSetActive);
      const GImage image = RenderDialog(p.basics);
      // EXPECT, so that one picture that cannot be written does not stop the rest.
      EXPECT_TRUE(image.WritePng(folder + shot.name + ".png")) << shot.name;
      // Cells fill from left to right, then down. Each is 118 x 3 = 354 pixels wide, so shot 7
      // goes to column 2, row 1, at (708, 354).
      const int32_t cellX = index % kPerRow * kCell * kZoom, cellY = index / kPerRow * kCell * kZoom;
      for (int32_t y = 0; y < kCell * kZoom; ++y)
        for (int32_t x = 0; x < kCell * kZoom; ++x) {
          // Whole-number division repeats each source pixel as a 3 x 3 block. The cell starts 6
          // pixels left of the preview, which leaves a 105-pixel control a margin of 6 and 7
          // pixels at its sides.
          const int32_t sx = where.left - 6 + x / kZoom, sy = where.top + y / kZoom;
          // Where a cell reaches past the right or bottom of the dialog picture, the contact sheet
          // keeps its white.
          if (sx < image.Width() && sy < image.Height()) contact.Set(cellX + x, cellY + y, image.At(sx, sy));
        }
      ++index;
    }
    EXPECT_TRUE(contact.WritePng(folder + "contact.png"));
    // Taken after the last shot, so the full page shows the settings that shot left behind.
    EXPECT_TRUE(RenderDialog(p.basics).WritePng(folder + "basics.png"));
    // The Finishing page is optional in OnSheet, so its picture is made only if the sheet has one.
    if (p.finishing != 0) {
      SendNotify(p.finishing, Nc::kPsnSetActive);
      EXPECT_TRUE(RenderDialog(p.finishing).WritePng(folder + "finishing.png"));
    }
  });
}

}  // namespace
