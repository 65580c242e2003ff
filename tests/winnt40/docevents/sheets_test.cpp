/*
 * Drives the document and device property sheet exports against a test extension and checks what
 * they answer, what they write and in which order they call back. TwoPages notes its calls through
 * Note into the fixture's log_, and the sheet's user is a plain function, PressOk or PressCancel,
 * set with SetPropertySheetUser. A prompt therefore runs count, page setup, dialog messages, the
 * user's answer and Destroy within one call, and log_ can then be compared as a whole. SheetTest
 * has to set gLog and self_ before a sheet opens, since the callbacks reach the fixture through
 * those globals.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "core/osfactry.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/docevents/eventfixture.h"
#include "winnt40/compropsheet.h"
#include "winnt40/cpsosui.h"
#include "winnt40/uiextension.h"

using namespace uitest;
using namespace DevmodeLayout;

namespace {

constexpr uint32_t kDmUpdate = 1, kDmCopy = 2, kDmPrompt = 4, kDmAdvanced = 0x10,
                   kDmUserDefault = 0x20, kDmNoPermission = 0x40;

// Null outside a SheetTest case, and Note then drops its text, so the plain TEST cases need no
// log.
std::vector<std::string>* gLog = nullptr;
void Note(const std::string& text) {
  if (gLog != nullptr) gLog->push_back(text);
}

// A UI extension with two pages whose dialog procedures pass every message
// to the request's hook, as the dialog layer's pages do.
class TwoPages : public GUIExtension {
 public:
  // Called in two passes. With data.pages null it only answers how many pages it will add; with
  // the array present it fills its slots. The index is also the first slot to fill, so index 2
  // with two pages writes slots 2 and 3.
  int16_t Initialize(GUIData& data, uint16_t index) override {
    const std::string request = " set " + std::to_string(data.pageSet) + " flags " + std::to_string(data.flags);
    const int16_t count = index == GCPSOSUI::kSinglePageCode ? 1 : 2;
    if (data.pages == nullptr) {
      Note("Count" + request);
      return count;
    }
    Note("Initialize " + std::to_string(index) + request);
    // Kept beyond this call because Dialog later needs the hook in it. The counting pass returns
    // before this line and leaves data_ alone.
    data_ = &data;
    // The single page code is a request, not a position, and its one page goes into slot 0.
    const uint16_t first = index == GCPSOSUI::kSinglePageCode ? 0 : index;
    for (int16_t i = 0; i < count; ++i) {
      PropSheetPageW& entry = data.pages[first + i];
      const std::u16string title = i == 0 ? u"Paper" : u"Basics";
      // One element more than the text, all zeroed, so the copied title ends in a 0.
      auto* copy = new char16_t[title.size() + 1]();
      std::copy(title.begin(), title.end(), copy);
      entry.title = copy;
      entry.dialogProc = &Dialog;
      entries_[i] = &entry;
      // The slot's lParam already points to the page's record when Initialize is called. Dialog
      // matches windows through it and Destroy reads the release count.
      records_[i] = reinterpret_cast<GPageRecord*>(entry.lParam);
    }
    return count;
  }
  // Adds up the release counts while the records can still be read, so released_ tells how many
  // releases had happened before Destroy.
  void Destroy(GUIData& data) override {
    Note("Destroy " + std::to_string(data.pageCount));
    released_ = 0;
    // A single page request fills only the first record, so the second may still be null.
    for (GPageRecord* record : records_) released_ += record != nullptr ? record->released : 0;
  }
  static LResult Dialog(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    const PropSheetPageW* page = nullptr;
    // The init message brings the page itself in lParam. Other messages don't, so the loop below
    // finds their page by comparing the window with the one in each record.
    if (message == Cpsui::kWmInitDialog) page = reinterpret_cast<const PropSheetPageW*>(lParam);
    for (int i = 0; i < 2; ++i)
      if (self_->records_[i] != nullptr && self_->records_[i]->window == window) page = self_->entries_[i];
    const std::u16string title = page != nullptr ? page->title : u"?";
    // Narrowing character by character keeps the text intact because the titles used here are
    // plain ASCII.
    const std::string name(title.begin(), title.end());
    if (message == Cpsui::kWmInitDialog)
      Note("InitDialog " + name + " created " +
           std::to_string(reinterpret_cast<const GPageRecord*>(page->lParam)->created));
    if (message == Cpsui::kWmNotify) {
      // Two outcomes only: a notification code other than kPsnApply is logged as KillActive.
      const int32_t code = reinterpret_cast<const NotifyHeader*>(lParam)->code;
      Note((code == Cpsui::kPsnApply ? "Apply " : "KillActive ") + name);
    }
    return self_->data_->hook(window, message, wParam, lParam, self_->data_);
  }
  // Dialog is static and has no instance, so it goes through this pointer. Pages of a second
  // TwoPages also arrive here, but their windows are not in this instance's records, and their
  // notifications are logged with "?".
  static TwoPages* self_;
  GUIData* data_ = nullptr;
  PropSheetPageW* entries_[2] = {};
  GPageRecord* records_[2] = {};
  int32_t released_ = 0;
};
TwoPages* TwoPages::self_ = nullptr;

class SheetTest : public EventTest {
 protected:
  // The extension is registered last, once the log and self_ that its callbacks use are in place.
  void SetUp() override {
    EventTest::SetUp();
    gLog = &log_;
    TwoPages::self_ = &pages_;
    // These cases watch the glue with a test extension alone.
    UnregisterPageExtension(&BuiltInUIExtension());
    RegisterPageExtension(&pages_);
  }
  // Takes pages_ out of the registry while it still exists and puts the built-in extension back
  // for later cases. gLog is cleared before log_ is destroyed with the fixture.
  void TearDown() override {
    UnregisterPageExtension(&pages_);
    RegisterPageExtension(&BuiltInUIExtension());
    SetPropertySheetUser(nullptr);
    gLog = nullptr;
    EventTest::TearDown();
  }
  std::vector<std::string> log_;
  TwoPages pages_;
};

// Plays the user: 1 closes the sheet with OK, 0 in PressCancel cancels it. The note marks the
// point in the log where the sheet is up, after page setup and before the apply notifications.
int32_t PressOk(const GSheetView& view) {
  const std::u16string title = SheetWindowTitle(view.window);
  Note("Shown " + std::to_string(view.pages.size()) + " title " + std::string(title.begin(), title.end()));
  return 1;
}
int32_t PressCancel(const GSheetView&) { return 0; }

// Mode 0 asks for the size even when an output buffer is given: 220 public bytes plus 952 private
// ones make 1172.
TEST_F(SheetTest, SizeQueries) {
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, kPrinterW, nullptr, nullptr, 0), 1172);
  std::vector<uint8_t> out(kTotalSize);
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr, 0), 1172);
  EXPECT_EQ(DrvAdvancedDocumentProperties(nullptr, printer_, kPrinterW, nullptr, nullptr), 1172);
}

TEST_F(SheetTest, PrivateBlockModeWritesOnlyWhereTheCallerSaidItsBufferReaches) {
  // Through the sheet export without a sheet: the header carries the room.
  std::vector<uint8_t> out(kTotalSize, 0xEE);
  // The mode 0x100A contains the copy bit (2) but not the prompt bit (4). The 0 before it is
  // outSize, the declared room.
  DocumentPropertyHeader header{28, 0, printer_, kPrinterW, nullptr, out.data(), 0, 0x100A};
  ASSERT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<intptr_t>(&header)), 0);
  // No room declared: nothing is written.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));

  header.outSize = kTotalSize;
  ASSERT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<intptr_t>(&header)), 1);
  EXPECT_EQ(GetU16(out, kDriverExtraOffset), 952);  // 1172 - 220
  const std::vector<uint8_t> block = {0x56, 0x51, 0x56, 0x51, 152, 0};
  EXPECT_TRUE(std::equal(block.begin(), block.end(), out.begin() + 220));
  // The block's 152 bytes start at 220 and end before 372. After the six bytes compared above, the
  // rest of them must be zero.
  EXPECT_TRUE(std::all_of(out.begin() + 226, out.begin() + 372, [](uint8_t b) { return b == 0; }));

  // A buffer declared one byte short of dmSize + 952 gets neither the copy nor the block.
  std::vector<uint8_t> shortOut(kTotalSize, 0xEE);
  header.devmodeOut = shortOut.data();
  header.outSize = kTotalSize - 1;
  ASSERT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<intptr_t>(&header)), 0);
  EXPECT_TRUE(std::all_of(shortOut.begin(), shortOut.end(), [](uint8_t b) { return b == 0xEE; }));
}

// The spooler's header says how far its output buffer reaches; no path of
// the sheet export writes past it, whatever the mode.
TEST_F(SheetTest, TheDevmodeIsCopiedOutOnlyIntoTheRoomTheHeaderDeclares) {
  struct Case {
    uint32_t mode;
    bool sheet;  // shown, with OK pressed
    // The room told to the export, not the real size of the buffer. 220 would hold the public part
    // alone, yet nothing is copied: it is the whole 1172 bytes or none.
    uint32_t room;
    bool copied;
  } cases[] = {
      {kDmCopy, false, 0, false},           {kDmCopy, false, 220, false},
      {kDmUpdate, false, kTotalSize - 1, false}, {kDmCopy, false, kTotalSize, true},
      {kDmPrompt | kDmCopy, true, 600, false},   {kDmPrompt | kDmUpdate, true, 0, false},
      {kDmPrompt | kDmCopy, true, kTotalSize, true},
  };
  SetPropertySheetUser(&PressOk);
  for (const Case& c : cases) {
    // Filled with 0xEE and 16 bytes longer than a full DEVMODE, so a write past the end shows up.
    std::vector<uint8_t> out(kTotalSize + 16, 0xEE);
    DocumentPropertyHeader header{sizeof(DocumentPropertyHeader), 0, printer_, kPrinterW, nullptr, out.data(),
                                  c.room, c.mode};
    uint32_t result = 0;
    if (c.sheet)
      CommonPropertySheetUI(nullptr, &DrvDocumentPropertySheets, reinterpret_cast<intptr_t>(&header), &result);
    else
      result = static_cast<uint32_t>(DrvDocumentPropertySheets(nullptr, reinterpret_cast<intptr_t>(&header)));
    const auto untouched = [&](size_t from) {
      return std::all_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), [](uint8_t b) { return b == 0xEE; });
    };
    // After a copy only the 16 extra bytes must keep their fill; without one the whole buffer
    // must.
    EXPECT_TRUE(untouched(c.copied ? kTotalSize : 0)) << c.mode << " room " << c.room;
    if (c.copied) EXPECT_EQ(GetU16(out, kSizeOffset), 220) << c.mode;
    if (!c.sheet) EXPECT_EQ(result, c.copied ? 1u : 0u) << c.mode << " room " << c.room;
  }
}

TEST_F(SheetTest, MissingHeadersAnswerMinusOne) {
  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, 0), -1);
  PropSheetUiInfo info{sizeof(PropSheetUiInfo), 0x100, 0, kSheetReasonInit, nullptr, nullptr, 0, 0, 0};
  EXPECT_EQ(DrvDocumentPropertySheets(&info, 0), -1);
  EXPECT_EQ(DrvDevicePropertySheets(&info, 0), -1);
  EXPECT_EQ(DrvDevicePropertySheets(nullptr, 0), -1);
}

TEST_F(SheetTest, DocumentSheetCallbacksRunInOrderAndOkCopiesTheDevmodeOut) {
  // OK is pressed on the first page, which is why KillActive appears once while Apply reaches both
  // pages.
  SetPropertySheetUser(&PressOk);
  std::vector<uint8_t> out(kTotalSize);
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr, kDmPrompt | kDmCopy), 1);
  const std::vector<std::string> expected = {
      "Count set 3 flags 0",
      "Initialize 0 set 3 flags 0",
      "InitDialog Paper created 1",
      "InitDialog Basics created 1",
      "Shown 2 title Colour 1 - Quvantis ColourLaser",  // only the first page extends the title
      "KillActive Paper",
      "Apply Paper",
      "Apply Basics",
      "Destroy 2",
  };
  EXPECT_EQ(log_, expected);
  // The sum was taken inside Destroy, so both releases came before it.
  EXPECT_EQ(pages_.released_, 2);
  EXPECT_EQ(GetU16(out, kSizeOffset), 220);
  EXPECT_EQ(GetU16(out, kTotalSizeOffset), 1172);
}

// The page counts of both extensions are added before either fills its slots, hence two count
// calls, start indexes 0 and 2, and a sheet of 2 + 2 pages.
TEST_F(SheetTest, EveryExtensionAddsItsPages) {
  TwoPages more;
  RegisterPageExtension(&more);
  SetPropertySheetUser(&PressOk);
  std::vector<uint8_t> out(kTotalSize);
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr, kDmPrompt | kDmCopy), 1);
  // The registry holds a pointer to a local object, so it has to go before the test returns.
  UnregisterPageExtension(&more);
  // One array for both: the second extension fills from index 2 on.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "Count set 3 flags 0"), 2);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "Initialize 0 set 3 flags 0"), 1);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "Initialize 2 set 3 flags 0"), 1);
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const std::string& l) { return l.rfind("Shown 4", 0) == 0; }),
            1);
}

TEST_F(SheetTest, CancelAnswersIdCancelAndWritesNothing) {
  SetPropertySheetUser(&PressCancel);
  std::vector<uint8_t> out(kTotalSize, 0xEE);
  // Cancel answers 2 here, where OK answers 1. The advanced export below reports the same cancel
  // as 0.
  EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr, kDmPrompt | kDmCopy), 2);
  EXPECT_EQ(out[0], 0xEE);
  // Advanced properties use the prompt too, without the caller's DEVMODE.
  EXPECT_EQ(DrvAdvancedDocumentProperties(nullptr, printer_, kPrinterW, out.data(), nullptr), 0);
}

// The flags combine bits: 0xD is 8 + 4 + 1, 0xE is 8 + 4 + 2 and 0xC is 8 + 4. kDmNoPermission
// gives 0xD even when the permission argument is 1, and also wins over kDmAdvanced, which alone
// gives 2.
TEST_F(SheetTest, DocumentSheetFlagsByModeAndPermission) {
  Driver driver(printer_);
  ASSERT_TRUE(driver);
  struct Case {
    uint32_t mode;
    int32_t permitted;
    uint32_t flags;
  } cases[] = {
      {kDmNoPermission, 1, 0xD},        {kDmAdvanced, 0, 2},          {kDmPrompt, 1, 0},
      {kDmPrompt, 0, 0xE},              {kDmUserDefault, 0, 0xC},     {kDmUserDefault, 1, 0},
      {kDmNoPermission | kDmAdvanced, 0, 0xD},
  };
  for (const Case& c : cases)
    EXPECT_EQ(driver->DocumentSheetFlags(c.mode, c.permitted), c.flags) << c.mode << " " << c.permitted;
}

TEST_F(SheetTest, DeviceSheetWithUnchangedOptionsKeepsTheUpdateType) {
  SetPropertySheetUser(&PressOk);
  GetOSFactory();
  {
    // This driver is closed before the sheet opens, and the value is read back later through a new
    // one, so it must have been kept with the printer.
    Driver driver(printer_);
    GetOSFactory()->SetPrinterString(driver.operator->(), "LastUpdateType", u"Default");
  }
  EXPECT_EQ(PrinterProperties(nullptr, printer_), 1);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), "Count set 4 flags 2");
  Driver driver(printer_);
  EXPECT_EQ(GetOSFactory()->GetPrinterString(driver.operator->(), "LastUpdateType", u""), u"Default");
  // The model takes the companion module's preferences (1100): OK hands the
  // settings to its export and clears the gate the sheet set.
  EXPECT_EQ(GetOSFactory()->GetPrinterDword(driver.operator->(), "ExportConfig", 7), 0u);
}

TEST(SheetTitle, RoomForBothParts) {
  const std::u16string title(100, u'T'), text(100, u'x');
  const std::u16string extended = GCPSOSUI::ExtendedTitle(title, text);
  // Each part is cut to 80 characters and joined by the three of " - ": 80 + 3 + 80 = 163.
  // Position 78 therefore shows the last two T's, the separator and the first two x's.
  EXPECT_EQ(extended.size(), 163u);
  EXPECT_EQ(extended.substr(78, 7), u"TT - xx");
}

// The four arguments all differ, so 1234 shows that the third one comes back.
TEST(NonPropPageSheet, AnswersItsFirstParameter) { EXPECT_EQ(NonPropPageSheet(0, 1, 1234, 5), 1234); }

// Manual duplex: the first half's notice and the instructions page.
TEST_F(SheetTest, ManualDuplexSendsItsNoticeAndShowsTheSinglePage) {
  {
    Driver driver(printer_);
    ASSERT_NE(driver->LoadDevMode({}), 0);
    GAttributeComposite* settings = driver->CurrentJobSettings();
    GValueAttribute* manual = FindValueAttribute(settings, AttributeId::ManualDuplex);
    ASSERT_NE(manual, nullptr);
    manual->SetValue(1);
    // Applying the settings and then setting the printer's DEVMODE carries manual duplex into
    // PrinterDevmode(), from which the document below is made.
    ASSERT_EQ(driver->ApplySettings(settings, 1), 1);
    ASSERT_EQ(driver->SetPrinterDevMode(), 1);
  }

  std::vector<uint8_t> answers;
  dc_.SetEscapeHandler([&](uint32_t code, std::span<const uint8_t>, std::span<uint8_t>) {
    return code == JobEscape::kManualDuplex ? 1 : 0;
  });
  CreateDc(PrinterDevmode());
  Event(DocumentEvent::kStartDoc, {nullptr});
  Event(DocumentEvent::kStartDocPost);
  // Forgets what the start of the document sent, so that the one escape counted below belongs to
  // kEndDoc.
  dc_.ClearCalls();
  EXPECT_EQ(Event(DocumentEvent::kEndDoc), 0);
  ASSERT_EQ(Escapes().size(), 1u);
  EXPECT_EQ(Escapes()[0].code, 0x303EB8EEu);
  EXPECT_EQ(Escapes()[0].payload, (std::vector<uint8_t>{0x4D, 0x44, 0x50, 0x58, 1, 0, 0, 0, 0, 0, 0, 0}));
  // The single page is set up without a counting call, and 30874 is the request code passed as
  // index, not a slot.
  EXPECT_EQ(log_, (std::vector<std::string>{"Initialize 30874 set 3 flags 0", "Destroy 1"}));
  Event(DocumentEvent::kEndDocPost);
  Event(DocumentEvent::kDeleteDc);
}

}  // namespace
