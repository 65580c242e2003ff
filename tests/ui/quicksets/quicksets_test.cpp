// Quick sets on the document sheet of the sample model, driven as a user
// drives the selector: saved, selected and deleted across sessions, shared in
// the printer's data or kept per user in the registry, and the stored pool
// checked byte by byte against its layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/dialog/canvas.h"
#include "platform/os/forms.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/settings/goldenbytes.h"
#include "tests/ui/paper/papersheet.h"
#include "ui/papersize.h"
#include "ui/quicksets.h"
#include "winnt40/modaldialog.h"

namespace papertest {
namespace {

namespace Q = QuickSetIds;
namespace B = BasicsIds;

constexpr char16_t kDefault[] = u" Default Print Settings";
constexpr char16_t kPrompt[] = u"Type new Quick Set name here";
constexpr int32_t kIdYes = 6, kIdNo = 7;

struct Deleter {
  void operator()(MPersistentComponent* node) const { DeleteIfUnreferenced(node); }
};
using Owned = std::unique_ptr<MPersistentComponent, Deleter>;

class QuickSetTest : public PaperSheetTest {
 protected:
  // The quick sets a session of the printer would load, or null.
  Owned StoredPool(int32_t perUser = 0) {
    Driver driver(printer_);
    if (!driver) return nullptr;
    return Owned(LoadQuickSetPool(driver.operator->(), perUser));
  }
  // A raw stored pool of that name, or null.
  Owned RawPool(const std::string& name) {
    Driver driver(printer_);
    if (!driver) return nullptr;
    return Owned(GetOSFactory()->LoadPool(driver.operator->(), name, 0));
  }
  // The names of a pool's quick sets in order.
  static std::vector<std::string> Names(MPersistentComponent* pool) {
    std::vector<std::string> names;
    ForEachChildOf(pool, [&](MPersistentComponent* set) {
      auto* name = dynamic_cast<GStringAttribute*>(set->FindById(Q::kName));
      names.push_back(name != nullptr ? name->String() : "<none>");
      return true;
    });
    return names;
  }
  static int16_t ValueOf(MPersistentComponent* set, int32_t id) {
    auto* value = set != nullptr ? dynamic_cast<GValueAttribute*>(set->FindById(id)) : nullptr;
    return value != nullptr ? value->GetValue() : -999;
  }
  // The bytes of a stored pool as the printer data holds them.
  std::vector<uint8_t> Blob(const std::string& name) {
    Driver driver(printer_);
    uint32_t length = 0;
    if (!driver || GetOSFactory()->GetPrinterBlob(driver.operator->(), name, nullptr, 0, &length) == 0) return {};
    std::vector<uint8_t> bytes(length);
    if (GetOSFactory()->GetPrinterBlob(driver.operator->(), name, bytes.data(), length, &length) == 0) return {};
    bytes.resize(length);
    return bytes;
  }
  std::string UserPoolName() {
    Driver driver(printer_);
    return driver ? PerUserPoolName(driver.operator->()) : std::string();
  }
  // Stores quick sets as an earlier session would have.
  void Store(MPersistentComponent* pool, int32_t perUser = 0) {
    Driver driver(printer_);
    ASSERT_TRUE(driver);
    ASSERT_EQ(SaveQuickSetPool(pool, perUser, driver.operator->()), 1);
  }
  void UsePerUserMode() {
    // A user who may not change the printer keeps quick sets of their own.
    AddPrinter(kPrinterAccessUse | kPrinterChangesNeedAdminister);
    printer_ = Open();
  }
  void SetUuid(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text + u'\0') {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    ASSERT_EQ(PrinterDataSet(printer_, "PrinterUUID", kRegString, bytes.data(), bytes.size()), kSpoolOk);
  }
};

// What the tab shows once the user turns to it.
std::u16string ListText(WindowHandle page) {
  SendNotify(page, Nc::kPsnSetActive);
  return WindowText(GetDlgItem(page, Q::kList));
}

// Types a name into the selector and presses Save.
void SaveAs(WindowHandle page, const std::u16string& name) {
  ASSERT_TRUE(TypeText(page, Q::kList, name));
  ASSERT_TRUE(ClickButton(page, Q::kSave));
}

void Landscape(WindowHandle page) {
  CheckDlgButton(page, B::kLandscape, kBstChecked);
  CheckDlgButton(page, B::kPortrait, kBstUnchecked);
  SendMessageW(page, Wm::kCommand, MakeWParam(B::kLandscape, 0), GetDlgItem(page, B::kLandscape));
}

TEST_F(QuickSetTest, AFreshSheetShowsTheDefaultQuickSetOnEveryTab) {
  RunSheet([](const Sheet& s) -> int32_t {
    if (const char* folder = std::getenv("PRN_RENDER_DIR")) {
      RenderDialog(s.basics).WritePng(std::string(folder) + "/basics.png");
      RenderDialog(s.paper).WritePng(std::string(folder) + "/paper.png");
    }
    for (WindowHandle page : {s.basics, s.paper}) {
      EXPECT_EQ(ListText(page), kDefault);
      EXPECT_TRUE(Visible(page, Q::kGroup));
      // Nothing to save or delete while the default settings are chosen.
      EXPECT_FALSE(Enabled(page, Q::kSave));
      EXPECT_FALSE(Enabled(page, Q::kDelete));
      EXPECT_EQ(Items(page, Q::kList), std::vector<std::u16string>{kDefault});
    }
    return 0;
  });
  // Nothing was saved: no pool holds the default quick set.
  Owned pool = StoredPool();
  if (pool) {
    EXPECT_EQ(Names(pool.get()), std::vector<std::string>{});
  }
}

TEST_F(QuickSetTest, SavedSelectedAndDeletedAcrossSessions) {
  RunSheet([](const Sheet& s) -> int32_t {
    Landscape(s.basics);
    EXPECT_EQ(s.Int(B::kOrientation), 90);
    // A changed setting leaves the default: the prompt asks for a name.
    EXPECT_EQ(ListText(s.basics), kPrompt);
    EXPECT_EQ(ListText(s.paper), kPrompt);
    EXPECT_TRUE(Enabled(s.basics, Q::kSave));
    EXPECT_FALSE(Enabled(s.basics, Q::kDelete));
    SaveAs(s.basics, u"Wide  ");  // trailing blanks are dropped
    EXPECT_EQ(ListText(s.basics), u"Wide");
    EXPECT_EQ(s.Text(Q::kName), "Wide");
    EXPECT_FALSE(Enabled(s.basics, Q::kSave));
    EXPECT_TRUE(Enabled(s.basics, Q::kDelete));
    SendNotify(s.paper, Nc::kPsnSetActive);
    EXPECT_EQ(Items(s.paper, Q::kList), (std::vector<std::u16string>{kDefault, u"Wide"}));
    return 1;
  });
  Owned pool = StoredPool();
  ASSERT_TRUE(pool);
  EXPECT_EQ(Names(pool.get()), std::vector<std::string>{"Wide"});
  EXPECT_EQ(ValueOf(pool->FindById(0), B::kOrientation), 90);
  EXPECT_EQ(ValueOf(pool->FindById(0), Q::kUserMark), 0);

  // A new session: the sheet opens in portrait; choosing the set applies it.
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_EQ(Items(s.basics, Q::kList), (std::vector<std::u16string>{kDefault, u"Wide"}));
    EXPECT_TRUE(Choose(s.basics, Q::kList, u"Wide"));
    EXPECT_EQ(s.Int(B::kOrientation), 90);
    EXPECT_EQ(ListText(s.basics), u"Wide");
    EXPECT_EQ(ListText(s.paper), u"Wide");
    EXPECT_TRUE(Choose(s.paper, Q::kList, kDefault));
    EXPECT_EQ(s.Int(B::kOrientation), 0);
    EXPECT_TRUE(Choose(s.paper, Q::kList, u"Wide"));
    // Delete asks first; Cancel keeps the set.
    PushMessageBoxAnswer(kIdCancel);
    EXPECT_TRUE(ClickButton(s.basics, Q::kDelete));
    EXPECT_EQ(Items(s.basics, Q::kList).size(), 2u);
    PushMessageBoxAnswer(kIdOk);
    EXPECT_TRUE(ClickButton(s.basics, Q::kDelete));
    EXPECT_EQ(Items(s.basics, Q::kList), std::vector<std::u16string>{kDefault});
    EXPECT_EQ(ListText(s.basics), kPrompt);
    return 1;
  });
  pool = StoredPool();
  ASSERT_TRUE(pool);
  EXPECT_EQ(Names(pool.get()), std::vector<std::string>{});
}

// A quick set as a session saves it: the given settings, its name and owner mark.
GAttributeComposite* QuickSet(const std::string& name, int16_t owner,
                              std::initializer_list<std::pair<int32_t, int16_t>> values = {}) {
  auto* set = new GAttributeComposite(0);
  for (auto [id, value] : values) set->Insert(new GValueAttribute(value, id));
  set->Insert(new GStringAttribute(name, Q::kName));
  set->Insert(new GValueAttribute(owner, Q::kUserMark));
  return set;
}

std::vector<uint8_t> SmallValue(int32_t id, uint8_t value) { return golden::Bytes().u8(110 + value).i32(id); }

std::vector<uint8_t> Text(int32_t id, const std::string& text) {
  return golden::Bytes().u8(7).i32(id).u16(static_cast<uint16_t>(text.size() + 1)).raw(text).u8(0);
}

// A composite record of the compact form: tag 1, version 1, id, length
// (children + 4), the children, end tag.
std::vector<uint8_t> Group(int32_t id, const std::vector<std::vector<uint8_t>>& children) {
  golden::Bytes inner;
  for (const auto& child : children) inner.append(child);
  const std::vector<uint8_t> body = inner;
  return golden::Bytes().u8(1).i32(1).i32(id).u16(static_cast<uint16_t>(body.size() + 4)).append(body).u8(0);
}

TEST_F(QuickSetTest, AStoredQuickSetHasTheCompactPoolLayout) {
  RunSheet([](const Sheet& s) -> int32_t {
    Landscape(s.basics);
    SaveAs(s.basics, u"Wide");
    return 1;
  });
  // Pool 0x4000005C with one quick set: the template's settings the document
  // has, in the template's order, then the name and the owner mark.
  const std::vector<uint8_t> set = Group(0, {
      SmallValue(260, 1),                                       // Letter, the locale's paper
      Group(379, {SmallValue(381, 0), SmallValue(382, 2), Text(383, ""), SmallValue(1112, 0)}),  // no watermark
      golden::Bytes().u8(3).i32(265).i16(90),                   // landscape: not a small value
      SmallValue(258, 7),                                       // automatic source
      SmallValue(253, 1),                                       // both sides, the long-edge binding turned with the page
      Group(329, {SmallValue(266, 1), SmallValue(267, 0), SmallValue(268, 0)}),
      SmallValue(279, 0),
      Text(261, "Plain"),
      SmallValue(285, 2),                                       // units 0 stored as the user's millimetres
      SmallValue(248, 1),
      SmallValue(270, 0),
      SmallValue(272, 1),
      SmallValue(296, 0),
      SmallValue(263, 7),
      SmallValue(920, 0),
      SmallValue(921, 7),
      Text(Q::kName, "Wide"),
      SmallValue(Q::kUserMark, 0),
  });
  golden::Bytes expected;
  for (int i = 0; i < 20; ++i) expected.u8(0x73);
  expected.append(Group(Q::kPool, {set}));
  EXPECT_EQ(Blob("QuicksetPool"), expected.get());
}

TEST_F(QuickSetTest, ChangingASettingLeavesTheQuickSetAndRenamingKeepsIt) {
  RunSheet([](const Sheet& s) -> int32_t {
    Landscape(s.basics);
    SaveAs(s.basics, u"Wide");
    // Typing over a stored quick set's name renames it.
    EXPECT_TRUE(TypeText(s.basics, Q::kList, u"Landscape"));
    EXPECT_TRUE(Enabled(s.basics, Q::kSave));
    EXPECT_TRUE(ClickButton(s.basics, Q::kSave));
    EXPECT_EQ(Items(s.basics, Q::kList), (std::vector<std::u16string>{kDefault, u"Landscape"}));
    EXPECT_EQ(ListText(s.basics), u"Landscape");
    // Any other setting changed turns the selector to the prompt.
    EXPECT_TRUE(ClickButton(s.basics, B::kRotate));
    EXPECT_EQ(ListText(s.basics), kPrompt);
    EXPECT_TRUE(Choose(s.basics, Q::kList, u"Landscape"));
    EXPECT_EQ(s.Int(B::kOrientation), 90);
    return 1;
  });
  Owned pool = StoredPool();
  ASSERT_TRUE(pool);
  EXPECT_EQ(Names(pool.get()), std::vector<std::string>{"Landscape"});
}

TEST_F(QuickSetTest, NamesAreAskedForAndCancelLeavesEverything) {
  RunSheet([](const Sheet& s) -> int32_t {
    Landscape(s.basics);
    // Save with the prompt text shown asks for a name; Cancel saves nothing.
    PushModalScript([](WindowHandle prompt) { PressEscape(prompt); });
    EXPECT_TRUE(ClickButton(s.basics, Q::kSave));
    EXPECT_EQ(Items(s.basics, Q::kList), std::vector<std::u16string>{kDefault});
    EXPECT_EQ(s.Int(B::kOrientation), 90);
    // A name of blanks asks as well; the answer is taken without trailing blanks.
    PushModalScript([](WindowHandle prompt) {
      EXPECT_TRUE(TypeText(prompt, GGetStringDialog::kEdit, u"Asked  "));
      EXPECT_TRUE(ClickButton(prompt, kIdOk));
    });
    SaveAs(s.basics, u"   ");
    EXPECT_EQ(Items(s.basics, Q::kList), (std::vector<std::u16string>{kDefault, u"Asked"}));
    // The default quick set's name cannot be taken.
    const size_t before = MessageBoxLog().size();
    EXPECT_TRUE(ClickButton(s.basics, B::kRotate));
    SaveAs(s.basics, kDefault);
    EXPECT_EQ(MessageBoxLog().size(), before + 1);
    if (MessageBoxLog().size() == before + 1) {
      EXPECT_EQ(MessageBoxLog().back().text,
                u"A Quick Set with that name already exists and cannot \nbe replaced.  Please use another name.");
    }
    EXPECT_EQ(ListText(s.basics), kPrompt);
    // An existing name is replaced only when the user agrees.
    PushMessageBoxAnswer(kIdNo);
    SaveAs(s.basics, u"Asked");
    EXPECT_EQ(s.Int(B::kOrientation), 270);
    PushMessageBoxAnswer(kIdYes);
    SaveAs(s.basics, u"Asked");
    return 1;
  });
  Owned pool = StoredPool();
  ASSERT_TRUE(pool);
  EXPECT_EQ(Names(pool.get()), std::vector<std::string>{"Asked"});
  EXPECT_EQ(ValueOf(pool->FindById(0), B::kOrientation), 270);
}

TEST_F(QuickSetTest, TwentyFiveQuickSetsAndTheDefaultFillThePool) {
  GAttributeComposite pool(Q::kPool);
  for (int i = 0; i < 25; ++i) pool.Insert(QuickSet("Set " + std::to_string(i), 0, {{B::kCopies, 2}}));
  Store(&pool);
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_EQ(Items(s.basics, Q::kList).size(), 26u);
    Landscape(s.basics);
    const size_t before = MessageBoxLog().size();
    SaveAs(s.basics, u"One more");
    EXPECT_EQ(MessageBoxLog().size(), before + 1);
    if (MessageBoxLog().size() == before + 1) {
      EXPECT_EQ(MessageBoxLog().back().text,
                u"There are too many quicksets defined.  Please delete some before adding new ones.");
      EXPECT_EQ(MessageBoxLog().back().caption, u"Print Task Quick Sets");
    }
    // Replacing one still works.
    PushMessageBoxAnswer(kIdYes);
    SaveAs(s.basics, u"Set 3");
    EXPECT_EQ(Items(s.basics, Q::kList).size(), 26u);
    return 1;
  });
  Owned stored = StoredPool();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Count(), 25u);
  EXPECT_EQ(ValueOf(FindQuickSet("Set 3", stored.get()), B::kOrientation), 90);
}

TEST_F(QuickSetTest, PerUserQuickSetsStayWithTheUserAndSharedOnesStayShared) {
  GAttributeComposite shared(Q::kPool);
  shared.Insert(QuickSet("Team", 0, {{B::kOrientation, 90}, {B::kDuplex, 2}}));
  Store(&shared);
  SetUuid(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  UsePerUserMode();
  EXPECT_EQ(UserPoolName(),
            "???\\2147483649\\Software\\Quvantis\\QVMonolithicPrinters\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"
            "\\QuicksetPoolData\\QuicksetPool");
  RunSheet([](const Sheet& s) -> int32_t {
    // A shared quick set can be chosen but neither saved over nor deleted.
    EXPECT_TRUE(Choose(s.basics, Q::kList, u"Team"));
    EXPECT_EQ(s.Int(B::kOrientation), 90);
    EXPECT_EQ(ListText(s.basics), u"Team");
    EXPECT_FALSE(Enabled(s.basics, Q::kSave));
    EXPECT_FALSE(Enabled(s.basics, Q::kDelete));
    // The user's own one is saved with the owner mark.
    EXPECT_TRUE(ClickButton(s.basics, B::kRotate));
    SaveAs(s.basics, u"Mine");
    EXPECT_TRUE(Enabled(s.basics, Q::kDelete));
    EXPECT_TRUE(Choose(s.basics, Q::kList, u"Team"));
    return 1;
  });
  // The printer's pool is untouched: Team is still shared, Mine is not there.
  Owned printer = RawPool("QuicksetPool");
  ASSERT_TRUE(printer);
  EXPECT_EQ(ValueOf(FindQuickSet("Team", printer.get()), Q::kUserMark), 0);
  EXPECT_EQ(FindQuickSet("Mine", printer.get()), nullptr);
  // The user's pool holds only Mine.
  Owned user = RawPool(UserPoolName());
  ASSERT_TRUE(user);
  EXPECT_EQ(ValueOf(FindQuickSet("Mine", user.get()), Q::kUserMark), 1);
  EXPECT_EQ(FindQuickSet("Team", user.get()), nullptr);
  // The next session offers both.
  Owned merged = StoredPool(1);
  ASSERT_TRUE(merged);
  EXPECT_NE(FindQuickSet("Team", merged.get()), nullptr);
  EXPECT_EQ(ValueOf(FindQuickSet("Mine", merged.get()), Q::kUserMark), 1);
}

TEST_F(QuickSetTest, PrintersWithoutACanonicalUuidKeepTheirUsersSetsApart) {
  struct Case {
    std::u16string uuid;
    bool canonical;
  };
  const Case cases[] = {
      {u"0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0", true},
      {u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", true},
      {u"", false},
      {u"..\\..\\Other", false},
      {u"0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0\\x", false},
      {u"{0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0", false},
      {u"0f1e2d3c_4b5a_4978_8796_a5b4c3d2e1f0", false},
      {u"0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1fg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.uuid));
    EXPECT_EQ(!CanonicalPrinterUuid(c.uuid).empty(), c.canonical);
  }
  SetUuid(u"..\\..\\Other");
  UsePerUserMode();
  const std::string first = UserPoolName();
  EXPECT_EQ(first.find(".."), std::string::npos);
  EXPECT_NE(first.find("\\QVMonolithicPrinters\\Printer-"), std::string::npos);
  // A second printer without a UUID gets a key of its own.
  SpoolerPrinterRecord record{"Colour 2", uitest::kDriver, "LPT2:", uitest::kModel, {}, "RAW"};
  ASSERT_TRUE(SpoolerAddPrinter(record));
  PrinterHandle second = SpoolerOpenPrinter("Colour 2");
  std::string other;
  {
    Driver driver(second);
    ASSERT_TRUE(driver);
    other = PerUserPoolName(driver.operator->());
  }
  SpoolerClosePrinter(second);
  EXPECT_NE(other, first);
  // The key stays what earlier versions stored: FNV-1a over the name's
  // UTF-16 bytes, low byte first, from the seed 1469598103934665603.
  EXPECT_NE(other.find("\\QVMonolithicPrinters\\Printer-8113d2f5e1718999\\"), std::string::npos) << other;
  // The per-user pool is written under the derived key.
  RunSheet([](const Sheet& s) -> int32_t {
    Landscape(s.basics);
    SaveAs(s.basics, u"Mine");
    return 1;
  });
  Owned user = RawPool(first);
  ASSERT_TRUE(user);
  EXPECT_NE(FindQuickSet("Mine", user.get()), nullptr);
}

// Sources of the optional lower tray (3) are offered only with that tray
// installed: the first page's, the other pages' and the back cover's source.
TEST_F(QuickSetTest, QuickSetsNeedingTheMissingLowerTrayAreNotOffered) {
  GAttributeComposite pool(Q::kPool);
  pool.Insert(QuickSet("First", 0, {{Q::kSourceFirst, 3}}));
  pool.Insert(QuickSet("Others", 0, {{Q::kSourceOther, 3}}));
  pool.Insert(QuickSet("Cover", 0, {{Q::kBackCoverSource, 3}}));
  pool.Insert(QuickSet("Cover mode", 0, {{Q::kBackCoverMode, 3}}));
  pool.Insert(QuickSet("Tray 1", 0, {{Q::kBackCoverSource, 1}}));
  Store(&pool);
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_EQ(Items(s.basics, Q::kList), (std::vector<std::u16string>{kDefault, u"Cover mode", u"Tray 1"}));
    return 0;
  });
}

// A custom paper is found again by name; one that is gone falls back to
// Letter, and only that field of the stored quick set is mended.
TEST_F(QuickSetTest, AQuickSetOfADeletedCustomPaperFallsBackToLetter) {
  FormInfo1 banner{kFormUser, u"Banner", 100000, 150000, 0, 0, 100000, 150000};
  ASSERT_EQ(FormsAdd(printer_, banner), kSpoolOk);
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(Choose(s.paper, PaperSizeIds::kList, u"Banner"));
    EXPECT_GE(s.Int(PaperSizeIds::kPaperSize), 0x4000);
    Landscape(s.basics);
    SaveAs(s.basics, u"Posters");
    return 1;
  });
  Owned pool = StoredPool();
  ASSERT_TRUE(pool);
  GAttributeComposite* posters = FindQuickSet("Posters", pool.get());
  ASSERT_NE(posters, nullptr);
  auto* name = dynamic_cast<GStringAttribute*>(posters->FindById(Q::kCustomName));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->String(), "Banner");
  EXPECT_GE(ValueOf(posters, Q::kPaperSize), 0x4000);

  ASSERT_EQ(FormsDelete(printer_, u"Banner"), kSpoolOk);
  RunSheet([](const Sheet& s) -> int32_t {
    EXPECT_TRUE(Choose(s.basics, Q::kList, u"Posters"));
    EXPECT_EQ(s.Int(PaperSizeIds::kPaperSize), 1);
    EXPECT_EQ(s.Int(B::kOrientation), 90);
    EXPECT_EQ(ListText(s.basics), u"Posters");
    return 0;
  });
  pool = StoredPool();
  ASSERT_TRUE(pool);
  posters = FindQuickSet("Posters", pool.get());
  ASSERT_NE(posters, nullptr);
  EXPECT_EQ(ValueOf(posters, Q::kPaperSize), 1);
  EXPECT_EQ(posters->FindById(Q::kCustomName), nullptr);
  EXPECT_EQ(ValueOf(posters, B::kOrientation), 90);
  EXPECT_EQ(ValueOf(posters, Q::kUserMark), 0);
}

// The administrator's configured quick set ("ZRMQuickset", written by the
// configuration import) gives the default quick set its values.
TEST_F(QuickSetTest, TheAdministratorsPreferencesShapeTheDefaultQuickSet) {
  {
    GAttributeComposite collector(1101);
    collector.Insert(new GValueAttribute(90, B::kOrientation));
    Driver driver(printer_);
    ASSERT_TRUE(driver);
    ASSERT_EQ(GetOSFactory()->SavePool(driver.operator->(), "ZRMQuickset", &collector), 1);
  }
  RunSheet([](const Sheet& s) -> int32_t {
    // The sheet's portrait settings are no longer the default quick set.
    EXPECT_EQ(ListText(s.basics), kPrompt);
    EXPECT_TRUE(Choose(s.basics, Q::kList, kDefault));
    EXPECT_EQ(s.Int(B::kOrientation), 90);
    EXPECT_EQ(ListText(s.basics), kDefault);
    EXPECT_FALSE(Enabled(s.basics, Q::kSave));
    return 1;
  });
  // The default quick set is never stored.
  Owned pool = StoredPool();
  if (pool) {
    EXPECT_EQ(Names(pool.get()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace papertest
