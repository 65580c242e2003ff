// The Basics tab on the document sheet of the sample model, as a user drives
// it: copies and orientation set on the page reach the DEVMODE that OK copies
// out.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/dialog/window.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/basicspage.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"

using namespace uitest;
namespace B = BasicsIds;

namespace {

// Drives the Basics page through DrvDocumentProperties and checks both its controls and the
// DEVMODE bytes that come back. A test hands a script to RunSheet, which parks its address in
// gScript; the property sheet hook OnBasics then finds the page's window and calls the script
// while the sheet is open. The script's return value answers the sheet: 1 accepts it, 0 cancels.
// SetUp has to install the hook before a sheet runs, and gScript is non-null just for the length
// of one RunSheet call.
std::function<int32_t(WindowHandle)>* gScript = nullptr;

// Finds the Basics page of the open sheet and runs the script on it.
int32_t OnBasics(const GSheetView& view) {
  for (size_t i = 0; i < view.pages.size(); ++i)
    if (view.pages[i]->templateId == B::kTemplate && view.pageWindows[i] != 0) return (*gScript)(view.pageWindows[i]);
  // A missing page is recorded as a failure without throwing, and the 0 returned below cancels the
  // sheet so that the test can still unwind.
  ADD_FAILURE() << "no Basics page";
  return 0;
}

class BasicsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnBasics);
  }
  void TearDown() override {
    SetPropertySheetUser(nullptr);
    gScript = nullptr;
    ResetWindowSystem();
    UiTest::TearDown();
  }
  // Runs the sheet with the script; the DEVMODE OK copied out (empty on cancel).
  std::vector<uint8_t> RunSheet(std::function<int32_t(WindowHandle)> script) {
    // Holds the address of a by-value parameter, which is valid because the hook runs before
    // DrvDocumentProperties returns; it is cleared below so that no dangling pointer stays behind.
    gScript = &script;
    std::vector<uint8_t> out(1172);
    // The mode 4 | 2 is DM_IN_PROMPT with DM_OUT_BUFFER: show the sheet and write the result to
    // out. No input DEVMODE is passed.
    const int32_t answer = DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr, 4 | 2);
    gScript = nullptr;
    return answer == 1 ? out : std::vector<uint8_t>{};
  }
  // Reads a little-endian word, so the bytes 3, 0 give 3. The caller must make sure that offset +
  // 1 lies inside the vector.
  static uint16_t U16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  // Sends the page EN_KILLFOCUS (0x200) for the copies edit, as a real edit control does when the
  // focus moves on. The tests check the corrected number and the label after this step.
  static void LeaveEdit(WindowHandle page) {
    SendMessageW(page, Wm::kCommand, MakeWParam(B::kCopiesEdit, 0x200), GetDlgItem(page, B::kCopiesEdit));
  }
  PrinterHandle printer_{};
};

// DEVMODEW: dmOrientation and dmCopies.
constexpr size_t kOrientationOffset = 76, kCopiesOffset = 86;

TEST_F(BasicsTest, CopiesAndLandscapeReachTheDevmode) {
  const std::vector<uint8_t> out = RunSheet([](WindowHandle page) {
    EXPECT_EQ(WindowText(GetDlgItem(page, B::kCopiesEdit)), u"1");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, B::kCopyLabel)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, B::kCopiesLabel)));
    EXPECT_EQ(IsDlgButtonChecked(page, B::kPortrait), 1u);
    EXPECT_TRUE(TypeText(page, B::kCopiesEdit, u"3"));
    LeaveEdit(page);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, B::kCopyLabel)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, B::kCopiesLabel)));
    EXPECT_TRUE(ClickButton(page, B::kLandscape));
    EXPECT_EQ(IsDlgButtonChecked(page, B::kLandscape), 1u);
    EXPECT_EQ(IsDlgButtonChecked(page, B::kPortrait), 0u);
    return 1;
  });
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(U16(out, kCopiesOffset), 3);
  EXPECT_EQ(U16(out, kOrientationOffset), 2);  // DMORIENT_LANDSCAPE
}

TEST_F(BasicsTest, TypedCopiesAreClampedAndNonNumbersIgnored) {
  struct Case {
    std::u16string typed;
    std::u16string shown;
  } cases[] = {{u"0", u"1"}, {u"99999999", u""}, {u"abc", u"1"}, {u"12", u"12"}};
  // Each round cancels its sheet, so the copies typed in one case do not carry over into the next.
  for (const Case& c : cases) {
    ResetWindowSystem();
    int16_t maximum = 0;
    RunSheet([&](WindowHandle page) {
      TypeText(page, B::kCopiesEdit, c.typed);
      LeaveEdit(page);
      const std::u16string shown = WindowText(GetDlgItem(page, B::kCopiesEdit));
      // An empty expected text marks the case whose result depends on the model: 99999999 must
      // come back as some number above 1.
      if (c.shown.empty()) {
        // Above the maximum: the maximum.
        maximum = static_cast<int16_t>(std::stoi(std::string(shown.begin(), shown.end())));
        EXPECT_GT(maximum, 1);
      } else {
        EXPECT_EQ(shown, c.shown) << std::string(c.typed.begin(), c.typed.end());
      }
      return 0;
    });
  }
}

TEST_F(BasicsTest, ArrowsStepWithinTheRange) {
  RunSheet([](WindowHandle page) {
    EXPECT_TRUE(SetUpDownPosition(page, B::kCopiesArrows, 2));
    EXPECT_EQ(WindowText(GetDlgItem(page, B::kCopiesEdit)), u"2");
    EXPECT_TRUE(SetUpDownPosition(page, B::kCopiesArrows, 1));
    EXPECT_EQ(WindowText(GetDlgItem(page, B::kCopiesEdit)), u"1");
    EXPECT_TRUE(SetUpDownPosition(page, B::kCopiesArrows, 0));  // below the minimum stays 1
    EXPECT_EQ(WindowText(GetDlgItem(page, B::kCopiesEdit)), u"1");
    return 0;
  });
}

TEST_F(BasicsTest, RotationFollowsPortraitAndLandscape) {
  RunSheet([](WindowHandle page) {
    EXPECT_TRUE(ClickButton(page, B::kLandscape));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, B::kRotate)));
    // Rotate is clicked while landscape is on, because the later click on portrait has to find a
    // rotation to clear.
    EXPECT_TRUE(ClickButton(page, B::kRotate));  // 270
    EXPECT_EQ(IsDlgButtonChecked(page, B::kRotate), 1u);
    EXPECT_TRUE(ClickButton(page, B::kPortrait));  // 270 to portrait clears the rotation
    EXPECT_EQ(IsDlgButtonChecked(page, B::kPortrait), 1u);
    EXPECT_EQ(IsDlgButtonChecked(page, B::kRotate), 0u);
    return 0;
  });
}

}  // namespace
