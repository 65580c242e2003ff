// The Configure tab on the device sheet of the sample model, driven as a
// user drives it: installed options, optional paper sources, Update Now with
// a device-query provider of the test, and the More Configuration Options
// dialog (total memory, work space, large-paper scaling).
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/osfwin32.h"
#include "core/provider.h"
#include "core/querysession.h"
#include "platform/dialog/window.h"
#include "platform/os/registry.h"
#include "platform/os/spooler.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/aboutbox.h"
#include "ui/configurepage.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

using namespace uitest;
namespace C = ConfigureIds;

namespace {

// A device query that answers with a fixed result.
class FakeQuery : public GQuerySession {
 public:
  FakeQuery(GProvider* provider, GDriverContext* context, int32_t result)
      : GQuerySession(provider, context, u""), result_(result) {}
  bool IsValid() const override { return true; }
  int32_t Query(GConfiguration*, bool) override { return result_; }

 private:
  int32_t result_;
};

class FakeQueryProvider : public GProvider {
 public:
  RWCollectable* newSpecies() const override { return nullptr; }
  RWCollectable* copy() const override { return nullptr; }
  uint32_t GetCapabilities() const override { return kDeviceQueryCapability; }
  GQuerySession* CreateQuery(GDriverContext* context, const std::string&, uint32_t, const std::u16string&) override {
    ++queries;
    return new FakeQuery(this, context, result);
  }
  int32_t result = 0;
  int32_t queries = 0;
};

std::function<void(WindowHandle, GUISession*)>* gScript = nullptr;

int32_t OnConfigure(const GSheetView& view) {
  for (size_t i = 0; i < view.pages.size(); ++i)
    if (view.pages[i]->templateId == C::kTemplate && view.pageWindows[i] != 0) {
      auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
      (*gScript)(view.pageWindows[i], record->data->session);
      return 1;
    }
  ADD_FAILURE() << "no Configure page";
  return 0;
}

class ConfigureTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnConfigure);
    // The test's provider answers device queries instead of the agent's.
    agent_ = GetProviderRegistry().FindProvider(kDeviceQueryProviderName);
    GetProviderRegistry().Unregister(kDeviceQueryProviderName);
    GetProviderRegistry().Register(&provider_, "Test Query");
  }
  void TearDown() override {
    GetProviderRegistry().Unregister("Test Query");
    if (agent_ != nullptr) GetProviderRegistry().Register(agent_, kDeviceQueryProviderName);
    SetPropertySheetUser(nullptr);
    ResetWindowSystem();
    UiTest::TearDown();
  }
  void RunSheet(std::function<void(WindowHandle, GUISession*)> script) {
    gScript = &script;
    PrinterProperties(nullptr, printer_);
    gScript = nullptr;
  }
  PrinterHandle printer_{};
  FakeQueryProvider provider_;
  GProvider* agent_ = nullptr;
};

int16_t Setting(GUISession* session, int32_t id) { return FindValueOr(session->Settings(), id, -999); }

void Leave(WindowHandle dialog, int32_t edit) {
  SendMessageW(dialog, Wm::kCommand, MakeWParam(static_cast<uint16_t>(edit), 0x200), GetDlgItem(dialog, edit));
}

TEST_F(ConfigureTest, ClearingBothDuplexOptionsTurnsTwoSidedPrintingOff) {
  RunSheet([](WindowHandle page, GUISession* session) {
    EXPECT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 1u);
    EXPECT_EQ(IsDlgButtonChecked(page, C::kManualDuplex), 0u);
    session->DocumentAccessor().SetInt(253, 1);
    EXPECT_TRUE(ClickButton(page, C::kManualDuplex));
    EXPECT_EQ(Setting(session, 245), 3);
    EXPECT_TRUE(ClickButton(page, C::kDuplexUnit));
    EXPECT_EQ(Setting(session, 308), 0);
    EXPECT_EQ(Setting(session, 253), 1);  // manual duplexing is still allowed
    EXPECT_TRUE(ClickButton(page, C::kManualDuplex));
    EXPECT_EQ(Setting(session, 245), 0);
    EXPECT_EQ(Setting(session, 253), 0);
  });
}

TEST_F(ConfigureTest, OptionalSourcesListTheInstallableTrays) {
  RunSheet([](WindowHandle page, GUISession* session) {
    ControlView view;
    ASSERT_TRUE(ViewControl(GetDlgItem(page, C::kSourcesList), &view));
    EXPECT_EQ(view.items, (std::vector<std::u16string>{u"(None)", u"Optional Tray 3"}));
    EXPECT_EQ(view.current, 0);
    session->DocumentAccessor().SetInt(264, 1);
    EXPECT_TRUE(SelectItem(page, C::kSourcesList, 1));
    std::string key;
    session->DocumentAccessor().GetString(315, &key);
    EXPECT_EQ(key, "Optional Tray 3");
    EXPECT_EQ(Setting(session, 258), 19);
  });
}

TEST_F(ConfigureTest, UpdateNowReportsTheQueryResult) {
  provider_.result = 8;
  RunSheet([&](WindowHandle page, GUISession*) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, C::kUpdateNow)));
    EXPECT_TRUE(ClickButton(page, C::kUpdateNow));
    ASSERT_FALSE(MessageBoxLog().empty());
    EXPECT_EQ(MessageBoxLog().back().owner, page);
    EXPECT_EQ(MessageBoxLog().back().caption, u"For Your Information");
    EXPECT_EQ(MessageBoxLog().back().text.substr(0, 40), u"A printer communication error occurred. ");
    provider_.result = 5;
    EXPECT_TRUE(ClickButton(page, C::kUpdateNow));
    EXPECT_EQ(MessageBoxLog().back().text,
              u"The command could not be completed because a printer communication error occurred.");
    const size_t boxes = MessageBoxLog().size();
    provider_.result = 0;
    EXPECT_TRUE(ClickButton(page, C::kUpdateNow));
    EXPECT_EQ(MessageBoxLog().size(), boxes);
  });
  EXPECT_EQ(provider_.queries, 3);
}

TEST_F(ConfigureTest, TotalMemoryTakesOnlyTheSizesThePrinterCanHave) {
  RunSheet([](WindowHandle page, GUISession* session) {
    PushModalScript([session](WindowHandle more) {
      struct Case {
        std::u16string typed;
        int16_t stored;
      } cases[] = {{u"100", 64}, {u"1000", 384}, {u"-5", 64}, {u"200", 192}, {u"384", 384}};
      for (const Case& c : cases) {
        EXPECT_TRUE(TypeText(more, C::kMemoryEdit, c.typed));
        Leave(more, C::kMemoryEdit);
        EXPECT_EQ(Setting(session, 925), c.stored) << std::string(c.typed.begin(), c.typed.end());
      }
      EXPECT_TRUE(SetUpDownPosition(more, C::kMemoryArrows, 385));  // up from 384 stays
      EXPECT_EQ(Setting(session, 925), 384);
      TypeText(more, C::kMemoryEdit, u"160");
      Leave(more, C::kMemoryEdit);
      EXPECT_TRUE(SetUpDownPosition(more, C::kMemoryArrows, 159));  // down from 160
      EXPECT_EQ(Setting(session, 925), 128);
      EXPECT_EQ(WindowText(GetDlgItem(more, C::kMemoryEdit)), u"128");
      EXPECT_TRUE(ClickButton(more, kIdOk));
    });
    EXPECT_TRUE(ClickButton(page, C::kMore));
    EXPECT_EQ(Setting(session, 925), 128);
  });
}

TEST_F(ConfigureTest, MoreOptionsCancelTakesEverythingBack) {
  RunSheet([](WindowHandle page, GUISession* session) {
    const int16_t memory = Setting(session, 925);
    PushModalScript([](WindowHandle more) {
      TypeText(more, C::kMemoryEdit, u"256");
      Leave(more, C::kMemoryEdit);
      EXPECT_TRUE(ClickButton(more, C::kScaling));
      EXPECT_TRUE(ClickButton(more, kIdCancel));
    });
    EXPECT_TRUE(ClickButton(page, C::kMore));
    EXPECT_EQ(Setting(session, 925), memory);
    EXPECT_EQ(Setting(session, 915), 0);
  });
}

TEST_F(ConfigureTest, WorkSpaceShowsTheUsersSeparatorAndReplacesOutOfRangeValues) {
  ASSERT_TRUE(RegistrySetString(kRegRootCurrentUser, "Control Panel\\International", "sDecimal", u","));
  RunSheet([](WindowHandle page, GUISession*) {
    PushModalScript([](WindowHandle more) {
      EXPECT_EQ(WindowText(GetDlgItem(more, C::kWorkSpaceEdit)), u"4,14");  // 414 hundredths of a megabyte
      // The sample's range is 1 MB to the printer's 64 MB. A value out of it
      // or not a number is replaced by the default, never wrapped into range
      // by narrowing (700 MB would be 70000).
      struct Typed {
        const char16_t* typed;
        const char16_t* shown;
      };
      for (const Typed& t : {Typed{u"12,34", u"12,34"}, Typed{u"700", u"4,14"}, Typed{u"-3", u"4,14"},
                             Typed{u"abc", u"4,14"}, Typed{u"64", u"64,00"}}) {
        EXPECT_TRUE(TypeText(more, C::kWorkSpaceEdit, t.typed));
        Leave(more, C::kWorkSpaceEdit);
        EXPECT_EQ(WindowText(GetDlgItem(more, C::kWorkSpaceEdit)), t.shown) << Utf16ToUtf8(t.typed);
      }
      EXPECT_TRUE(ClickButton(more, kIdCancel));
    });
    EXPECT_TRUE(ClickButton(page, C::kMore));
  });
}

TEST_F(ConfigureTest, UpdateNowNamesTheAutoConfigurationAndListsIt) {
  RunSheet([](WindowHandle page, GUISession* session) {
    // A stored configuration as the configuration exchange leaves it: no name yet.
    auto* stored = new GAttributeComposite(1120);
    auto* automatic = new GAttributeComposite(0);
    automatic->Insert(new GValueAttribute(14113, 927));
    automatic->Insert(new GStringAttribute("", 370));
    automatic->Insert(new GValueAttribute(0, 308));
    automatic->Insert(new GValueAttribute(-101, 245));
    stored->Insert(automatic);
    session->Settings()->Insert(stored);
    SendNotify(page, Nc::kPsnSetActive);
    ControlView view;
    ViewControl(GetDlgItem(page, C::kModelList), &view);
    // The model's own configurations; the stored one has no name yet: not listed.
    const std::vector<std::u16string> models = {u"ColourLaser 5500", u"ColourLaser 5500dn"};
    EXPECT_EQ(view.items, models);
    EXPECT_TRUE(ClickButton(page, C::kUpdateNow));
    EXPECT_EQ(Setting(session, 927), 14113);
    ViewControl(GetDlgItem(page, C::kModelList), &view);
    EXPECT_EQ(view.items, (std::vector<std::u16string>{models[0], models[1], u"Auto-Configured"}));
    MPersistentComponent* list = session->Settings()->FindById(1120);
    ASSERT_NE(list, nullptr);
    MPersistentComponent* entry = list->FindById(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(FindValueOr(entry, 308, -1), 1);     // the current option, copied in
    EXPECT_EQ(FindValueOr(entry, 245, -1), -101);  // not stored: skipped
  });
}

}  // namespace

namespace {

// The device sheet's way to the About box and its configuration status.
TEST_F(ConfigureTest, AboutOpensTheAboutBoxWithTheConfigurationStatus) {
  int32_t opened = 0;
  std::vector<std::u16string> status;
  RunSheet([&](WindowHandle page, GUISession*) {
    PushModalScript([&](WindowHandle box) {
      ++opened;
      ControlView view;
      ViewControl(GetDlgItem(box, AboutIds::kStatus), &view);
      status = view.items;
      EXPECT_TRUE(ClickButton(box, kIdOk));
    });
    EXPECT_TRUE(ClickButton(page, AboutIds::kPushButton));
  });
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(status.empty());
}

}  // namespace

namespace {

// DEVMODEW: dmFields and dmDuplex; DM_DUPLEX.
constexpr size_t kFieldsOffset = 72, kDuplexOffset = 94;
constexpr uint32_t kDmDuplexBit = 0x1000;

// The document's DEVMODE after the document sheet's size query: its public
// fields as an application reads them.
std::vector<uint8_t> DocumentDevmode(PrinterHandle printer, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(1172);
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer, kPrinterW, out.data(), in.empty() ? nullptr : in.data(), 8 | 2),
            1);
  return out;
}

// With the duplexing unit removed (and no manual duplexing) every job prints
// one-sided; the DEVMODE an application reads says so.
TEST_F(ConfigureTest, WithoutTheDuplexingUnitTheDevmodeSaysSimplex) {
  std::vector<uint8_t> asked = DocumentDevmode(printer_, {});
  asked[kDuplexOffset] = 3;
  asked[kDuplexOffset + 1] = 0;
  asked[kFieldsOffset + 1] |= kDmDuplexBit >> 8;
  EXPECT_EQ(DocumentDevmode(printer_, asked)[kDuplexOffset], 3);

  RunSheet([](WindowHandle page, GUISession* session) {
    ASSERT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 1u);
    ASSERT_EQ(IsDlgButtonChecked(page, C::kManualDuplex), 0u);
    EXPECT_TRUE(ClickButton(page, C::kDuplexUnit));
    EXPECT_EQ(Setting(session, 308), 0);
  });
  const std::vector<uint8_t> now = DocumentDevmode(printer_, asked);
  EXPECT_EQ(now[kDuplexOffset] | now[kDuplexOffset + 1] << 8, 1);

  // Manual duplexing prints both sides again.
  RunSheet([](WindowHandle page, GUISession*) { EXPECT_TRUE(ClickButton(page, C::kManualDuplex)); });
  EXPECT_EQ(DocumentDevmode(printer_, asked)[kDuplexOffset], 3);
}

// The printer's own default DEVMODE follows the installed options: with the
// duplexing unit removed on OK, a job of the defaults prints one-sided and
// the print query takes it, as before with the unit installed.
TEST_F(ConfigureTest, RemovingTheDuplexingUnitKeepsTheDefaultJobPrintable) {
  // The spooler asks for the driver's default once the printer is added.
  std::vector<uint8_t> made(1172);
  int32_t needed = static_cast<int32_t>(made.size());
  ASSERT_EQ(DrvConvertDevMode(kPrinterW, nullptr, made.data(), &needed, kDriverDefaultDevmode), 1);
  auto stored = [this] {
    SpoolerPrinterRecord record;
    EXPECT_TRUE(SpoolerGetPrinter(printer_, &record));
    return record.defaultDevmode;
  };
  auto query = [this](std::vector<uint8_t> dm) {
    std::u16string text(200, u'\0');
    DevQueryPrintInfo info{sizeof(DevQueryPrintInfo), 1, printer_, dm.data(), text.data(), 200, 0};
    const int32_t answer = DevQueryPrintEx(&info);
    return std::make_pair(answer, std::u16string(text.data()));
  };
  std::vector<uint8_t> before = stored();
  ASSERT_EQ(before.size(), 1172u);
  EXPECT_NE(before[kDuplexOffset] | before[kDuplexOffset + 1] << 8, 1);  // the stock model ships with the unit
  EXPECT_EQ(query(before).first, 1);

  RunSheet([](WindowHandle page, GUISession*) {
    ASSERT_EQ(IsDlgButtonChecked(page, C::kDuplexUnit), 1u);
    EXPECT_TRUE(ClickButton(page, C::kDuplexUnit));
  });
  std::vector<uint8_t> after = stored();
  ASSERT_EQ(after.size(), 1172u);
  // The spooler asks in a process of its own: nothing cached from the sheet.
  GetDriverServer()->FlushCache();
  EXPECT_EQ(after[kDuplexOffset] | after[kDuplexOffset + 1] << 8, 1);
  EXPECT_EQ(query(after), std::make_pair(1, std::u16string()));
  // What the spooler gives a new job agrees.
  needed = static_cast<int32_t>(made.size());
  ASSERT_EQ(DrvConvertDevMode(kPrinterW, nullptr, made.data(), &needed, kDriverDefaultDevmode), 1);
  EXPECT_EQ(made[kDuplexOffset] | made[kDuplexOffset + 1] << 8, 1);
  EXPECT_EQ(query(made).first, 1);
}

}  // namespace
