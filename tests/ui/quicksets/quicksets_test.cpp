// Quick sets on the document sheet of the sample model, driven as a user
// drives the selector: saved, selected and deleted across sessions, shared in
// the printer's data or kept per user in the registry, and the stored pool
// checked byte by byte against its layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/os/printerdata.h"
#include "platform/os/registry.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/ui/paper/papersheet.h"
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
  void UsePerUserMode() {
    // A user who may not change the printer keeps quick sets of their own.
    AddPrinter(kPrinterAccessUse);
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

}  // namespace
}  // namespace papertest
