// The feature models of the Paper tab and its shared controls on a session
// of the sample model: hint states, the tray picture's hit test and
// selection, the paper-type keys, the size text in its variants and the
// fit-to-paper handling of papers outside the custom-size window.
#include <gtest/gtest.h>

#include "platform/os/registry.h"
#include "settings/customsize.h"
#include "tests/winnt40/session/sessionfixture.h"
#include "ui/paperpage.h"
#include "ui/papersize.h"
#include "ui/sharedcontrols.h"
#include "winnt40/uiutil.h"

namespace sessiontest {
namespace {

namespace S = SharedIds;
namespace Z = PaperSizeIds;

// Drives the feature objects directly on a session, with no property sheet around them. A test
// puts values into the document settings (Set, read back with Setting) and the device settings
// (SetDevice), calls a feature and checks its answer or what it stored. The device settings hold
// the page's passing state, such as the current tab, hints and locks, and the tab decides which
// paper set a feature reads and writes. Settings carry over within a test, so the order of its
// steps matters.
class PaperFeatureTest : public SessionTest {
 protected:
  // The model's strings, as the sheet has them.
  void SetUp() override {
    // The base class comes first because the next lines already use session_; TearDown runs the
    // other way round and releases the strings before the base class cleans up.
    SessionTest::SetUp();
    ASSERT_EQ(LoadResourceModule(session_->Driver()->GetResourceModulePath()), 1);
    EnsurePaperSettings(session_.get());
  }
  void TearDown() override {
    ReleaseResourceModule();
    SessionTest::TearDown();
  }
  void SetDevice(int32_t id, int16_t value) { session_->DeviceSettingsAccessor().SetInt(id, value); }
  std::string Text(int32_t id) {
    std::string text;
    session_->DocumentAccessor().GetString(id, &text);
    return text;
  }
  // Nothing pending: the next user action starts a fresh change.
  void NewAction() {
    // An empty update pair closes whatever the preparing Set calls left open, so the SetValue that
    // follows is judged as a user action of its own.
    session_->BeginUpdate(0);
    session_->EndUpdate();
  }
};

// The text can overrule the state: 5301 and 5399 show the hint at state 0, where 5200 stays
// hidden, and 11902 hides it at state 1, where 5200 is shown.
TEST_F(PaperFeatureTest, HintButtonStateFollowsItsPair) {
  struct Case {
    int16_t state;
    int16_t text;
    int16_t expected;
  } cases[] = {
      {0, 5301, FeatureState::kShown},  {0, 5200, FeatureState::kHidden}, {1, 11902, FeatureState::kHidden},
      {1, 5200, FeatureState::kShown},  {0, 0, FeatureState::kHidden},    {0, 5399, FeatureState::kShown},
  };
  GHintFeature hint(session_.get(), 0x40000046, 0x40000047);
  for (const Case& c : cases) {
    SetDevice(0x40000046, c.state);
    SetDevice(0x40000047, c.text);
    EXPECT_EQ(hint.GetState(), c.expected) << c.state << " " << c.text;
    EXPECT_EQ(hint.GetTextId(), c.text);
  }
  // The pair 1 and 5200 was shown in the table above, so the flag alone makes the difference here.
  // It is set after the loop because it would hide those cases too.
  data_.flags = UIDataFlags::kNoPermission;  // a locked sheet shows no hints
  SetDevice(0x40000046, 1);
  SetDevice(0x40000047, 5200);
  EXPECT_EQ(hint.GetState(), FeatureState::kHidden);
}

// Keys are matched with regard to case: "Plain" is 11102, but "plain" falls to 11144, the id
// shared by names outside the standard list.
TEST_F(PaperFeatureTest, MediaTypeKeysAndIds) {
  struct Case {
    const char* key;
    int16_t id;
  } cases[] = {{"", 11101},           {"Plain", 11102},     {"Transparency", 11105}, {"Card Stock", 11111},
               {"Heavy", 11119},      {"Gloss Film", 11143}, {"plain", 11144},        {"My Paper", 11144}};
  for (const Case& c : cases) {
    EXPECT_EQ(GMediaTypeFeature::IdForKey(c.key), c.id) << c.key;
    // The preset text reveals whether KeyForId writes at all. Id 11144 stands for no particular
    // name, so the caller's text must survive, while 11101 must clear it.
    std::string key = "kept";
    GMediaTypeFeature::KeyForId(&key, c.id);
    EXPECT_EQ(key, c.id == 11144 ? "kept" : c.id == 11101 ? "" : c.key) << c.id;
  }
  std::string key = "x";
  GMediaTypeFeature::KeyForId(&key, 11112);  // no type
  EXPECT_EQ(key, "");
}

TEST_F(PaperFeatureTest, ACustomTypeKeepsItsNameAndShowsIt) {
  GMediaTypeFeature types(session_.get());
  std::string key = "Matte 120";
  // Id 11144 leaves the key alone, so the name passed in is what gets stored, in both sets because
  // one paper serves all pages.
  types.SetMediaType(&key, 11144);
  EXPECT_EQ(Text(S::kTypeFirst), "Matte 120");
  EXPECT_EQ(Text(S::kTypeOther), "Matte 120");
  std::string shown;
  types.GetDisplayName(&shown);
  EXPECT_EQ(shown, "Matte 120");
}

TEST_F(PaperFeatureTest, TransparencyOnTheFirstPageSetsTheColourMode) {
  // The colour adjustment follows the use of transparencies when it is one of modes 7 to 10.
  auto* mode = new GValueAttribute(7, S::kColourMode);
  session_->Settings()->Insert(mode);
  // Without a different first page one choice would set both sets, and the mixed cases could not
  // arise. The steps give 9 for transparency on the first page alone, 8 once the other pages have
  // it too, and 10 when only the other pages keep it.
  Set(S::kDiffFirst, 1);
  GMediaTypeFeature types(session_.get());
  // The key starts empty and is filled in from the id, which the next check relies on.
  std::string key;
  types.SetMediaType(&key, S::kTypeTransparency);
  EXPECT_EQ(key, "Transparency");
  EXPECT_EQ(Setting(S::kColourMode), 9);
  SetDevice(S::kPaperTab, 1);
  types.SetMediaType(&key, S::kTypeTransparency);
  EXPECT_EQ(Setting(S::kColourMode), 8);
  SetDevice(S::kPaperTab, 0);
  types.SetMediaType(&key, S::kTypePlain);
  EXPECT_EQ(Setting(S::kColourMode), 10);
}

TEST_F(PaperFeatureTest, TypeListStateOnTheBackCover) {
  GMediaTypeFeature types(session_.get());
  SetDevice(S::kPaperTab, 2);
  EXPECT_EQ(types.GetState(), FeatureState::kDisabled);  // no alternate source
  Set(S::kBackCoverMode, 2);
  EXPECT_EQ(types.GetState(), FeatureState::kShown);
  // The hint is a pair of neighbouring ids, state and then text. It stays set when the lock goes
  // on below, so the last check shows that the lock wins over the hint.
  SetDevice(S::kTypeHint, 1);
  SetDevice(S::kTypeHint + 1, 5162);
  EXPECT_EQ(types.GetState(), 1);
  SetDevice(S::kTypeListLock, 1);
  EXPECT_EQ(types.GetState(), FeatureState::kDisabled);
}

TEST_F(PaperFeatureTest, TrayPictureHitTest) {
  GHighlightPictureFeature picture(session_.get());
  // HitTest takes control coordinates, so the loop adds this origin to the picture points. The
  // table probes the edges: for tray 1, x = 44 and x = 110 still hit, while 43 and 111 miss.
  picture.SetOrigin(10, 20);
  struct Case {
    int32_t x, y;  // picture coordinates
    int16_t item;
  } cases[] = {
      {70, 100, 6}, {80, 122, 1},  {44, 110, 1},   {110, 140, 1}, {44, 80, -1}, {108, 100, -1},
      {43, 120, -1}, {111, 140, -1}, {80, 148, -1}, {80, 60, -1},  {80, 172, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(picture.HitTest(c.x + 10, c.y + 20), c.item) << c.x << "," << c.y;
  // The optional tray is shown once it is installed: its band selects source 3.
  ASSERT_EQ(session_->DocumentAccessor().SetString(S::kOptionalSources, "Optional Tray 3"), 1);
  // The same object sees the new tray without being rebuilt. The point 80,148 missed in the table
  // and now gives 3.
  EXPECT_EQ(picture.GetVariant(), 2);
  EXPECT_EQ(picture.HitTest(80 + 10, 148 + 20), 3);
  // The point 80,122 gave item 1 in the table; under the lock it gives none.
  SetDevice(S::kPictureLock, 1);
  EXPECT_EQ(picture.HitTest(80 + 10, 122 + 20), -1);
}

TEST_F(PaperFeatureTest, TrayPictureSelectionBySet) {
  GHighlightPictureFeature picture(session_.get());
  picture.SelectItem(1);  // one paper for all pages: every set
  EXPECT_EQ(Setting(S::kSourceFirst), 1);
  EXPECT_EQ(Setting(S::kSourceOther), 1);
  EXPECT_EQ(Setting(S::kSourceBackCover), 1);
  Set(S::kDiffFirst, 1);
  SetDevice(S::kPaperTab, 1);
  picture.SelectItem(4);  // other pages only
  EXPECT_EQ(Setting(S::kSourceOther), 4);
  EXPECT_EQ(Setting(S::kSourceFirst), 1);
  EXPECT_EQ(picture.GetCurrentItem(), 4);
  SetDevice(S::kPaperTab, 2);
  Set(S::kBackCoverMode, 1);
  // The 4 passed in is ignored: the first page still has source 1, so the back cover gets 1. Only
  // in mode 2 below does the click itself count.
  picture.SelectItem(4);  // mode 1: the first page's source
  EXPECT_EQ(Setting(S::kSourceBackCover), 1);
  Set(S::kBackCoverMode, 2);
  picture.SelectItem(4);
  EXPECT_EQ(Setting(S::kSourceBackCover), 4);
}

TEST_F(PaperFeatureTest, SizeTextVariants) {
  // In Windows, iMeasure 1 means the US system, so the sizes come out in inches: 210 / 25.4 = 8.27
  // and 297 / 25.4 = 11.69.
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, "Control Panel\\International", "iMeasure", u"1"));
  GPaperSizeFeature size(session_.get());
  std::u16string text;
  Set(Z::kPaperSize, 9);
  size.FormatSizeText(&text, 1);
  EXPECT_EQ(text, u"8.27 by 11.69 inches");
  // Fit to another size: the target is what is printed.
  Set(Z::kFitToOther, 1);
  Set(Z::kFitTarget, 1);
  size.FormatSizeText(&text, 1);
  EXPECT_EQ(text, u"8.5 by 11 inches");
  // With 0 as the last argument the chosen paper is described even while fitting is on; with 1 the
  // fit target takes its place.
  size.FormatSizeText(&text, 0);
  EXPECT_EQ(text, u"8.27 by 11.69 inches");
  // Each variant is switched off again before the next one, or their effects on the text would
  // mix.
  Set(Z::kFitToOther, 0);
  // Booklet: the sheet (A4 here), turned.
  Set(Z::kBooklet, 1);
  Set(Z::kBookletSheet, 9);
  size.FormatSizeText(&text, 1);
  EXPECT_EQ(text, u"11.69 by 8.27 inches");
  Set(Z::kBooklet, 0);
  // Two pages per sheet: the numbers swap.
  GAttributeAccessor layout = session_->DocumentAccessor();
  // The pages per sheet belong to a group, which must be selected on this accessor before the
  // value can be set.
  ASSERT_EQ(layout.SelectComposite(Z::kNupGroup), 1);
  ASSERT_EQ(layout.SetInt(Z::kPagesPerSheet, 2), 1);
  size.FormatSizeText(&text, 1);
  EXPECT_EQ(text, u"11.69 by 8.27 inches");
  // Non-square resolution: each side is measured in its own units.
  ASSERT_EQ(layout.SetInt(Z::kPagesPerSheet, 1), 1);
  // Only the vertical resolution changes, so the text must equal the plain A4 one. A height
  // converted with the horizontal resolution would come out wrong.
  Set(Z::kResolutionY, 1200);
  size.FormatSizeText(&text, 1);
  EXPECT_EQ(text, u"8.27 by 11.69 inches");
}

// A custom paper bigger than the printer's custom-size window (A3).
GCustomMediaSize* AddOversizePaper(GUISession* session) {
  // The paper goes into the session's own list, where the features can find it by its id 0x4001,
  // the value the tests pass as the paper size.
  MPersistentComponent* list = session->DocumentAccessor().FindCustomPaperList();
  auto* paper = new GCustomMediaSize(0x4001, "Poster", kUnitMillimetre, 297, 420, 0);
  list->Insert(paper);
  return paper;
}

TEST_F(PaperFeatureTest, OversizePaperTurnsFitToOnAndANormalOneRestoresIt) {
  AddOversizePaper(session_.get());
  GPaperSizeFeature size(session_.get());
  EXPECT_TRUE(size.IsOutOfRange(0x4001));
  EXPECT_FALSE(size.IsOutOfRange(1));
  Set(Z::kPaperSize, 1);
  // This target must survive the detour: the oversize paper replaces it with the region's paper,
  // and the normal size brings back the 5.
  Set(Z::kFitTarget, 5);
  NewAction();
  EXPECT_EQ(size.SetValue(0x4001), 1);
  EXPECT_TRUE(MessageBoxLog().empty());  // nothing to reset: no question
  EXPECT_EQ(Setting(Z::kPaperSize), 0x4001);
  EXPECT_EQ(Setting(Z::kFitToOther), 1);
  EXPECT_EQ(Setting(Z::kFitTarget), session_->GetLocaleRegion());
  NewAction();
  EXPECT_EQ(size.SetValue(5), 1);  // Legal, inside the window
  EXPECT_EQ(Setting(Z::kPaperSize), 5);
  EXPECT_EQ(Setting(Z::kFitToOther), 0);
  EXPECT_EQ(Setting(Z::kFitTarget), 5);  // what was in force before
}

TEST_F(PaperFeatureTest, OversizePaperWithBookletAsksOnce) {
  AddOversizePaper(session_.get());
  GPaperSizeFeature size(session_.get());
  Set(Z::kPaperSize, 1);
  Set(Z::kBooklet, 1);
  NewAction();
  // The answer has to be queued before SetValue, because the question is asked and answered inside
  // that call.
  PushMessageBoxAnswer(kIdCancel);
  EXPECT_EQ(size.SetValue(0x4001), 0);
  ASSERT_EQ(MessageBoxLog().size(), 1u);
  EXPECT_EQ(MessageBoxLog()[0].caption, u"For Your Information");
  EXPECT_NE(MessageBoxLog()[0].text.find(u"\"Booklet Printing\" to Off."), std::u16string::npos);
  EXPECT_EQ(Setting(Z::kPaperSize), 1);  // cancelled: nothing changed
  EXPECT_EQ(Setting(Z::kBooklet), 1);
  NewAction();
  PushMessageBoxAnswer(kIdOk);
  EXPECT_EQ(size.SetValue(0x4001), 1);
  // The log keeps growing over the test, so 2 means one question for each attempt.
  EXPECT_EQ(MessageBoxLog().size(), 2u);
  EXPECT_EQ(Setting(Z::kBooklet), 0);
  EXPECT_EQ(Setting(Z::kScale), 100);
  EXPECT_EQ(Setting(Z::kPaperSize), 0x4001);
}

TEST_F(PaperFeatureTest, ChoosingAnotherSizeEndsBookletPrinting) {
  GPaperSizeFeature size(session_.get());
  Set(Z::kPaperSize, 1);
  Set(Z::kBooklet, 1);
  NewAction();
  // Choosing the current size again succeeds but must not count as a change, or it would end
  // booklet printing. Size 9 does end it, and without the question that the oversize paper raises.
  EXPECT_EQ(size.SetValue(1), 1);  // the same size: nothing changes
  EXPECT_EQ(Setting(Z::kBooklet), 1);
  EXPECT_EQ(size.SetValue(9), 1);
  EXPECT_EQ(Setting(Z::kBooklet), 0);
  EXPECT_TRUE(MessageBoxLog().empty());
}

TEST_F(PaperFeatureTest, FallingBackWithoutASavedTargetWritesNoPaper) {
  GPaperSizeFeature size(session_.get());
  Set(Z::kPaperSize, 1);
  Set(Z::kFitTarget, 0);
  // Value 0 asks for the fit target as the paper. With target 0 there is nothing to take, so the
  // call returns 0 and size 1 stays; with target 9 the paper becomes 9.
  EXPECT_EQ(size.SetValue(0), 0);
  EXPECT_EQ(Setting(Z::kPaperSize), 1);
  Set(Z::kFitTarget, 9);
  EXPECT_EQ(size.SetValue(0), 1);
  EXPECT_EQ(Setting(Z::kPaperSize), 9);
}

TEST_F(PaperFeatureTest, PaperSourceValuesBySet) {
  GPaperSourceFeature source(session_.get());
  std::vector<int16_t> codes;
  std::vector<std::u16string> names;
  EXPECT_EQ(source.EnumSources(&codes, &names), 1);
  EXPECT_EQ(codes, (std::vector<int16_t>{4, 1}));  // the model's order; tray 3 not installed
  EXPECT_EQ(names.size(), 2u);
  Set(S::kDiffFirst, 1);
  source.SetValue(1);
  EXPECT_EQ(Setting(S::kSourceFirst), 1);
  EXPECT_NE(Setting(S::kSourceOther), 1);  // different paper: the other sets keep theirs
  EXPECT_EQ(Setting(S::kForcedType), 1);
  SetDevice(S::kPaperTab, 2);
  Set(S::kBackCoverMode, 1);
  EXPECT_EQ(source.GetValue(), 1);  // mode 1 shows and takes the first page's source
  EXPECT_EQ(Setting(S::kSourceBackCover), 1);
  EXPECT_EQ(source.GetState(), FeatureState::kDisabled);
  // In mode 1 the back cover is tied to the first page, so this 4 must not be stored; the same
  // call in mode 2 stores it.
  source.SetValue(4);
  EXPECT_EQ(Setting(S::kSourceBackCover), 1);
  Set(S::kBackCoverMode, 2);
  EXPECT_EQ(source.GetState(), FeatureState::kShown);
  source.SetValue(4);
  EXPECT_EQ(Setting(S::kSourceBackCover), 4);
}

TEST_F(PaperFeatureTest, BackCoverWithoutACheckedRadioStoresNothing) {
  ResetWindowSystem();
  RegisterDialogTemplate({2000, u"Paper", {0, 0, 318, 258},
                          {{PaperIds::kNoBackCover, ControlKind::kRadioButton, u"", {15, 34, 166, 46}, true, true, 2},
                           {PaperIds::kFirstSourceCover, ControlKind::kRadioButton, u"", {15, 50, 180, 62}, true, true, 2},
                           {PaperIds::kAlternateCover, ControlKind::kRadioButton, u"", {15, 66, 180, 78}, true, true, 2}}});
  const WindowHandle dialog = CreateDialogParamW(nullptr, 2000, 0, [](WindowHandle, uint32_t, WParam, LParam) -> LResult { return 0; }, 0);
  // Pairs of control id and number, closed by a pair of zeros. The numbers run from 1 to 3, one
  // above the modes 0 to 2 that these buttons store on the Paper tab.
  static const int32_t kTable[] = {PaperIds::kNoBackCover, 1, PaperIds::kFirstSourceCover, 2,
                                   PaperIds::kAlternateCover, 3, 0, 0};
  // A mode other than 0 is needed here, so that a wrongly stored default would show.
  Set(S::kBackCoverMode, 2);
  GBackCoverWrapper wrapper(new GBackCoverFeature(session_.get()), kTable);
  wrapper.Attach(dialog);
  // The buttons are cleared after Attach, so that no check mark set while attaching is left when
  // OnCommand looks for the chosen one.
  for (int32_t id : {PaperIds::kNoBackCover, PaperIds::kFirstSourceCover, PaperIds::kAlternateCover})
    CheckDlgButton(dialog, id, kBstUnchecked);
  wrapper.OnCommand();
  EXPECT_EQ(Setting(S::kBackCoverMode), 2);
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace sessiontest
