// The Paper tab on the document sheet of the sample model, driven as a user
// drives it: every click is followed by the states of the controls and the
// settings it must have changed, on the Paper tab and across to the Basics
// tab, and OK carries the choice into the DEVMODE.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dialog/canvas.h"
#include "platform/os/registry.h"
#include "settings/attributecomposite.h"
#include "settings/valueattribute.h"
#include "tests/ui/paper/papersheet.h"
#include "ui/sharedcontrols.h"
#include "winnt40/uitypes.h"
#include "winnt40/uiutil.h"

namespace papertest {
namespace {

namespace P = PaperIds;
namespace S = SharedIds;
namespace Z = PaperSizeIds;
namespace B = BasicsIds;

constexpr uint32_t kVkLeft = 0x25, kVkRight = 0x27;
// DEVMODEW: dmOrientation, dmPaperSize, dmDefaultSource.
constexpr size_t kOrientationOffset = 76, kPaperSizeOffset = 78, kSourceOffset = 88;
constexpr char kInternational[] = "Control Panel\\International";

using PaperTest = PaperSheetTest;

TEST_F(PaperTest, OnePaperForAllPagesAtFirst) {
  RunSheet([](const Sheet& s) -> int32_t {
    const WindowHandle page = s.paper;
    // One tab: the strip offers "All Pages" and the set of the first page is shown.
    EXPECT_EQ(s.Int(S::kPaperTab), 0);
    EXPECT_TRUE(Visible(page, P::kDiffFirstBox));
    EXPECT_EQ(IsDlgButtonChecked(page, P::kDiffFirstBox), 0u);
    EXPECT_FALSE(Visible(page, P::kDiffFirstLabel));
    for (int32_t id : {P::kNoBackCover, P::kFirstSourceCover, P::kAlternateCover, P::kOtherText, P::kCoverText})
      EXPECT_FALSE(Visible(page, id)) << id;
    // The printable sizes of the model, A4 chosen, its size in millimetres.
    const std::vector<std::u16string> sizes = Items(page, Z::kList);
    EXPECT_EQ(sizes.size(), 10u);
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), u"Letter"), sizes.end());
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), u"Envelope Monarch"), sizes.end());
    EXPECT_EQ(ItemText(page, Z::kList), u"Letter");
    EXPECT_EQ(s.Int(Z::kPaperSize), 1);
    EXPECT_EQ(WindowText(GetDlgItem(page, Z::kSizeText)), u"216 by 279 mm.");
    EXPECT_TRUE(Choose(page, Z::kList, u"A4"));
    EXPECT_EQ(s.Int(Z::kPaperSize), 9);
    EXPECT_EQ(WindowText(GetDlgItem(page, Z::kSizeText)), u"210 by 297 mm.");
    // Installed input trays only: tray 3 is optional and not installed.
    EXPECT_EQ(Items(page, P::kSourceList).size(), 2u);
    // The type list: the standard types, "Unspecified" first and chosen.
    const std::vector<std::u16string> types = Items(page, P::kTypeList);
    EXPECT_EQ(types.size(), 17u);
    if (types.empty()) return 0;
    EXPECT_EQ(types.front(), u"Unspecified");
    EXPECT_EQ(types.back(), u"Kelmoss Paper");
    EXPECT_EQ(ItemText(page, P::kTypeList), u"Plain");  // the model's type
    return 0;
  });
}

TEST_F(PaperTest, PaperSizeIsSeenOnBasicsAndReachesTheDevmode) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(Choose(s.paper, Z::kList, u"Letter"));
    EXPECT_EQ(s.Int(Z::kPaperSize), 1);
    EXPECT_EQ(s.Int(Z::kBooklet), 0);
    EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"216 by 279 mm.");
    // A click on the size text switches to inches.
    MouseDownOn(s.paper, Z::kSizeText);
    EXPECT_EQ(s.Int(Z::kUnits), 1);
    EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"8.5 by 11 inches");
    // Landscape on the Basics tab: the Paper tab shows the turned sheet.
    EXPECT_TRUE(ClickButton(s.basics, B::kLandscape));
    EXPECT_EQ(s.Int(B::kOrientation), 90);
    SendNotify(s.paper, Nc::kPsnSetActive);
    EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"11 by 8.5 inches");
    MouseDownOn(s.paper, Z::kLabel);
    EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"279 by 216 mm.");
    // Letter has no 180-degree media: Basics offers no rotation in portrait.
    EXPECT_TRUE(ClickButton(s.basics, B::kPortrait));
    EXPECT_FALSE(Enabled(s.basics, B::kRotate));
    return 1;
  });
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(U16(out, kPaperSizeOffset), 1);    // DMPAPER_LETTER
  EXPECT_EQ(U16(out, kOrientationOffset), 1);  // DMORIENT_PORTRAIT
}

TEST_F(PaperTest, SizeTextUsesTheUsersDecimalSeparator) {
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, kInternational, "sDecimal", u","));
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(Choose(s.paper, Z::kList, u"Letter"));
    MouseDownOn(s.paper, Z::kSizeText);
    EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"8,5 by 11 inches");
    return 0;
  });
}

TEST_F(PaperTest, RegionalMeasureDecidesTheUnitUntilTheUserChoosesOne) {
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, kInternational, "iMeasure", u"1"));
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"8.5 by 11 inches");
    EXPECT_TRUE(Choose(s.paper, Z::kList, u"A4"));
    EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"8.27 by 11.69 inches");
    MouseDownOn(s.paper, Z::kSizeText);  // from the regional inches to millimetres
    EXPECT_EQ(s.Int(Z::kUnits), 2);
    EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"210 by 297 mm.");
    return 0;
  });
}

TEST_F(PaperTest, SourceOnOnePaperForAllPagesSetsEverySet) {
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) -> int32_t {
    const std::vector<std::u16string> sources = Items(s.paper, P::kSourceList);
    EXPECT_EQ(sources.size(), 2u);
    if (sources.size() != 2) return 0;
    EXPECT_TRUE(SelectItem(s.paper, P::kSourceList, 1));  // tray 2 (source 1), after the multipurpose tray
    EXPECT_EQ(s.Int(S::kSourceFirst), 1);
    EXPECT_EQ(s.Int(S::kSourceOther), 1);
    EXPECT_EQ(s.Int(S::kSourceBackCover), 1);
    EXPECT_EQ(s.Int(S::kForcedType), 1);
    EXPECT_EQ(ItemText(s.paper, P::kSourceList), sources[1]);
    return 1;
  });
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(U16(out, kSourceOffset), 1);  // DMBIN_UPPER
}

TEST_F(PaperTest, DifferentFirstPageTabsAndBackCover) {
  RunSheet([](const Sheet& s) -> int32_t {
    const WindowHandle page = s.paper;
    EXPECT_TRUE(SelectItem(page, P::kSourceList, 0));  // the multipurpose tray for all pages
    EXPECT_TRUE(ClickButton(page, P::kDiffFirstBox));
    EXPECT_EQ(s.Int(S::kDiffFirst), 1);
    EXPECT_EQ(s.Int(S::kSourceOther), 4);  // the other pages start with the first page's paper
    // Other pages: the size is the document's, hidden here; the source list is the other pages'.
    ClickTab(page, 1);
    EXPECT_EQ(s.Int(S::kPaperTab), 1);
    EXPECT_FALSE(Visible(page, Z::kList));
    EXPECT_FALSE(Visible(page, P::kDiffFirstBox));
    EXPECT_TRUE(Visible(page, P::kOtherText));
    EXPECT_FALSE(Visible(page, P::kNoBackCover));
    EXPECT_TRUE(SelectItem(page, P::kSourceList, 1));
    EXPECT_EQ(s.Int(S::kSourceOther), 1);
    EXPECT_EQ(s.Int(S::kSourceFirst), 4);
    EXPECT_TRUE(Choose(page, P::kTypeList, u"Bond"));
    EXPECT_EQ(s.Text(S::kTypeOther), "Bond");
    EXPECT_EQ(s.Text(S::kTypeFirst), "Plain");
    // Back cover by the arrow key; the source list waits for an alternate source.
    PressKey(page, kVkRight);
    EXPECT_EQ(s.Int(S::kPaperTab), 2);
    EXPECT_TRUE(Visible(page, P::kNoBackCover));
    EXPECT_EQ(IsDlgButtonChecked(page, P::kNoBackCover), 1u);
    EXPECT_TRUE(Visible(page, P::kCoverText));
    EXPECT_FALSE(Visible(page, P::kOtherText));
    EXPECT_FALSE(Enabled(page, P::kSourceList));
    EXPECT_FALSE(Enabled(page, P::kTypeList));
    PressKey(page, kVkRight);  // the last tab stays
    EXPECT_EQ(s.Int(S::kPaperTab), 2);
    EXPECT_TRUE(ClickButton(page, P::kAlternateCover));
    EXPECT_EQ(s.Int(S::kBackCoverMode), 2);
    EXPECT_TRUE(Enabled(page, P::kSourceList));
    // The cover still comes from the first page's tray: it takes that paper's
    // type, and the rule's hint says why the type list is closed.
    EXPECT_FALSE(Enabled(page, P::kTypeList));
    EXPECT_EQ(s.Int(S::kTypeHint + 1), 5164);
    EXPECT_EQ(s.Text(S::kTypeBackCover), "Plain");
    // From the other pages' tray it takes theirs.
    EXPECT_TRUE(SelectItem(page, P::kSourceList, 1));
    EXPECT_EQ(s.Int(S::kSourceBackCover), 1);
    EXPECT_FALSE(Enabled(page, P::kTypeList));
    EXPECT_EQ(s.Int(S::kTypeHint + 1), 5162);
    EXPECT_EQ(s.Text(S::kTypeBackCover), "Bond");
    // The first page's source: the back cover follows the first page.
    EXPECT_TRUE(ClickButton(page, P::kFirstSourceCover));
    EXPECT_EQ(s.Int(S::kBackCoverMode), 1);
    EXPECT_EQ(s.Int(S::kSourceBackCover), 4);
    EXPECT_FALSE(Enabled(page, P::kSourceList));
    EXPECT_EQ(ItemText(page, P::kSourceList), Items(page, P::kSourceList)[0]);
    PressKey(page, kVkLeft);
    PressKey(page, kVkLeft);
    PressKey(page, kVkLeft);  // the first tab stays
    EXPECT_EQ(s.Int(S::kPaperTab), 0);
    EXPECT_TRUE(Visible(page, Z::kList));
    // One paper again: the back cover is reset and follows the first page.
    EXPECT_TRUE(ClickButton(page, P::kDiffFirstBox));
    EXPECT_EQ(s.Int(S::kDiffFirst), 0);
    EXPECT_EQ(s.Int(S::kBackCoverMode), 0);
    EXPECT_EQ(s.Int(S::kSourceBackCover), 4);
    EXPECT_EQ(s.Int(S::kSourceOther), 4);
    return 0;
  });
}

// The paper sets chosen on the tab travel in the DEVMODE: the next sheet
// opened on it, on an installed (initialised) printer, shows them again. The
// sample driver's name fills the DEVMODE's 32-byte name field, which a copy
// ends with a NUL: the merge must still know the DEVMODE as its own.
TEST_F(PaperTest, PaperSetsSurviveTheDevmode) {
  ASSERT_EQ(DrvPrinterEvent(uitest::kPrinterW, PrinterEvent::kInitialize, 0, 0), 1);
  const std::vector<uint8_t> out = RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(SelectItem(s.paper, P::kSourceList, 0));
    EXPECT_TRUE(ClickButton(s.paper, P::kDiffFirstBox));
    ClickTab(s.paper, 1);
    EXPECT_TRUE(SelectItem(s.paper, P::kSourceList, 1));
    EXPECT_TRUE(Choose(s.paper, P::kTypeList, u"Recycled"));
    ClickTab(s.paper, 2);
    EXPECT_TRUE(ClickButton(s.paper, P::kFirstSourceCover));
    ClickTab(s.paper, 0);
    MouseDownOn(s.paper, Z::kSizeText);  // millimetres to inches
    return 1;
  });
  ASSERT_FALSE(out.empty());
  RunSheet(
      [](const Sheet& s) -> int32_t {
        EXPECT_EQ(s.Int(S::kDiffFirst), 1);
        EXPECT_EQ(s.Int(S::kSourceFirst), 4);
        EXPECT_EQ(s.Int(S::kSourceOther), 1);
        EXPECT_EQ(s.Text(S::kTypeOther), "Recycled");
        EXPECT_EQ(s.Int(S::kBackCoverMode), 1);
        EXPECT_EQ(s.Int(S::kSourceBackCover), 4);
        EXPECT_EQ(IsDlgButtonChecked(s.paper, P::kDiffFirstBox), 1u);
        EXPECT_EQ(WindowText(GetDlgItem(s.paper, Z::kSizeText)), u"8.5 by 11 inches");
        ClickTab(s.paper, 1);
        EXPECT_EQ(ItemText(s.paper, P::kTypeList), u"Recycled");
        return 0;
      },
      out);
}

TEST_F(PaperTest, TypeOnOnePaperForAllPagesSetsBothSets) {
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(Choose(s.paper, P::kTypeList, u"Transparency"));
    EXPECT_EQ(s.Text(S::kTypeFirst), "Transparency");
    EXPECT_EQ(s.Text(S::kTypeOther), "Transparency");
    EXPECT_EQ(ItemText(s.paper, P::kTypeList), u"Transparency");
    EXPECT_TRUE(Choose(s.paper, P::kTypeList, u"Card Stock >163 g/m2"));
    EXPECT_EQ(s.Text(S::kTypeFirst), "Card Stock");
    EXPECT_TRUE(Choose(s.paper, P::kTypeList, u"Unspecified"));
    EXPECT_EQ(s.Text(S::kTypeFirst), "");
    return 0;
  });
}

TEST_F(PaperTest, TypesInTheSourceListStoreTheTypeAndNoTray) {
  RunSheet([](const Sheet& s) -> int32_t {
    s.session->Settings()->Insert(new GValueAttribute(1, S::kTypesInSourceList));  // a model that offers it
    SendNotify(s.paper, Nc::kPsnSetActive);
    const std::vector<std::u16string> sources = Items(s.paper, P::kSourceList);
    EXPECT_EQ(sources.size(), 12u);
    if (sources.size() != 12) return 0;
    EXPECT_EQ(sources[2], u"Plain");
    EXPECT_EQ(sources.back(), u"Card Stock >163 g/m2");
    EXPECT_TRUE(Choose(s.paper, P::kSourceList, u"Labels"));
    EXPECT_EQ(s.Int(S::kSourceFirst), S::kSourceByType);
    EXPECT_EQ(s.Int(S::kSourceOther), S::kSourceByType);
    EXPECT_EQ(s.Text(S::kTypeFirst), "Labels");
    EXPECT_EQ(s.Int(S::kForcedType), 11107);
    // The type is forced now: the type list shows it and is disabled.
    EXPECT_FALSE(Enabled(s.paper, P::kTypeList));
    EXPECT_EQ(ItemText(s.paper, P::kTypeList), u"Labels");
    return 0;
  });
}

TEST_F(PaperTest, ClickingATrayInThePictureChoosesItsSource) {
  RunSheet([](const Sheet& s) -> int32_t {
    const WindowHandle page = s.paper;
    Rect control;
    GetClientRect(GetDlgItem(page, P::kPicture), &control);
    Rect picture;
    GetBitmapSize(S::kPrinterBitmap, &picture);
    EXPECT_GT(picture.Width(), 0);
    const int32_t ox = (control.Width() - picture.Width()) / 2;
    const int32_t oy = (control.Height() - picture.Height()) / 2;
    ClickAt(page, P::kPicture, ox + 80, oy + 122);  // tray 2
    EXPECT_EQ(s.Int(S::kSourceFirst), 1);
    EXPECT_EQ(s.Int(S::kSourceOther), 1);
    EXPECT_EQ(s.Int(S::kSourceBackCover), 1);
    EXPECT_EQ(ItemText(page, P::kSourceList), Items(page, P::kSourceList)[1]);
    ClickAt(page, P::kPicture, ox + 20, oy + 20);  // beside the printer: nothing
    EXPECT_EQ(s.Int(S::kSourceFirst), 1);
    // The chosen tray is drawn highlighted.
    const GImage image = RenderDialog(page);
    Rect where;
    GetWindowRect(GetDlgItem(page, P::kPicture), &where);
    EXPECT_EQ(image.At(where.left + ox + 80, where.top + oy + 122), GBitmapPictureWrapper::kHighlight);
    EXPECT_NE(image.At(where.left + ox + 70, where.top + oy + 100), GBitmapPictureWrapper::kHighlight);
    return 0;
  });
}

TEST_F(PaperTest, BackCoverPictureClickTakesTheFirstPageSourceInModeOne) {
  RunSheet([](const Sheet& s) -> int32_t {
    const WindowHandle page = s.paper;
    EXPECT_TRUE(SelectItem(page, P::kSourceList, 0));  // multipurpose tray, source 4
    EXPECT_TRUE(ClickButton(page, P::kDiffFirstBox));
    ClickTab(page, 2);
    EXPECT_EQ(s.Int(S::kPaperTab), 2);
    EXPECT_TRUE(ClickButton(page, P::kFirstSourceCover));
    Rect control;
    GetClientRect(GetDlgItem(page, P::kPicture), &control);
    Rect picture;
    GetBitmapSize(S::kPrinterBitmap, &picture);
    ClickAt(page, P::kPicture, (control.Width() - picture.Width()) / 2 + 80,
            (control.Height() - picture.Height()) / 2 + 122);
    EXPECT_EQ(s.Int(S::kSourceBackCover), 4);
    return 0;
  });
}

// Renders the Basics and Paper tabs for a person to look at, into the build folder.
TEST_F(PaperTest, RendersTheBasicsAndPaperTabs) {
  RunSheet([](const Sheet& s) -> int32_t {
    const std::string folder = std::string(PRN_BINARY_DIR) + "/ui-pages/";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(RenderDialog(s.basics).WritePng(folder + "basics.png"));
    EXPECT_TRUE(RenderDialog(s.paper).WritePng(folder + "paper.png"));
    EXPECT_TRUE(ClickButton(s.paper, P::kDiffFirstBox));
    ClickTab(s.paper, 1);
    EXPECT_TRUE(RenderDialog(s.paper).WritePng(folder + "paper-other.png"));
    PressKey(s.paper, kVkRight);
    EXPECT_TRUE(ClickButton(s.paper, P::kAlternateCover));
    EXPECT_TRUE(RenderDialog(s.paper).WritePng(folder + "paper-cover.png"));
    return 0;
  });
}

}  // namespace
}  // namespace papertest
