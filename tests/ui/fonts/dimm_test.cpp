// The font DIMM dialogs as a user drives them: opened from the More
// Configuration Options dialog of the Configure tab, adding a DIMM from PFM
// files, disabling a font, removing DIMMs with OK and with Cancel, and what
// removing may touch (the removed slot's own file and pool entry only).
#include <gtest/gtest.h>

#include <memory>

#include "core/component.h"
#include "settings/devicefonts.h"
#include "settings/drivercontext.h"
#include "tests/ui/fonts/fontsfixture.h"
#include "ui/dimmdialogs.h"
#include "ui/fontdatafile.h"

using namespace fonttest;
namespace D = DimmIds;
namespace C = ConfigureIds;

namespace {

// The fields add up to 28 bytes, the value the first one holds. The twelve zeros keep the place of
// the name lengths and offsets, and the fixed 2 lands at offset 21, the byte that marks a disabled
// font once bit 7 is set in it.
std::vector<uint8_t> Record(uint16_t weight, uint8_t italic) {
  return Bytes().u32(28).zeros(12).u16(weight).u8(italic).u8(0).u8(0x30).u8(2).u16(0).u16(1).u16(210).get();
}

// The view is a copy taken at the moment of the call, so a state that a click may have changed has
// to be fetched again.
ControlView View(WindowHandle dialog, int32_t id) {
  ControlView view;
  ViewControl(GetDlgItem(dialog, id), &view);
  return view;
}

std::u16string U(const std::string& s) { return Utf8ToUtf16(s); }

class DimmTest : public FontsTest {
 protected:
  // A present DIMM with the fonts given; answers its file's name.
  static std::string MakeDimm(GDriverContext* context, int32_t slot, const std::string& name,
                              const std::vector<std::string>& fonts) {
    // The file is built without the dialogs or the installer. Its name can be read only after
    // Save, which registers one for the slot; the device state is a separate setting and is put to
    // 1 here.
    GFontDataFile file(context, slot);
    file.SetDeviceName(name);
    for (const std::string& font : fonts) file.AddFont(font, "X!" + font + "!19U!", Record(400, 0));
    EXPECT_EQ(file.Save(), kFontDataOk);
    SetMassStorageDeviceState(context, slot, 1);
    return Registered(context, slot);
  }
  // The default selection of PfmFields is an escape sequence, which the sample printer refuses.
  // With the '!' form the font passes the installer's filter.
  static PfmFields Font(const std::string& face) {
    PfmFields fields;
    fields.face = face;
    fields.selections = {"X!" + face + "!19U!"};
    return fields;
  }
};

// Each script is pushed before the click that opens its dialog, because that click comes back only
// when the dialog has closed. Hence the nesting: More Options, the DIMM list, the add dialog, the
// error list. The checks after a click see what the inner dialog left behind.
TEST_F(DimmTest, ADimmIsAddedFromTheConfigurePageAndAFontDisabled) {
  WriteFile(user_ / "alpha.pfm", MakePfm(Font("Alpha")));
  PfmFields bold = Font("Serif");
  bold.weight = 700;
  bold.italic = 1;
  WriteFile(user_ / "serif.pfm", MakePfm(bold));
  RunSheet([this](WindowHandle page, GUISession* session) {
    PushModalScript([this](WindowHandle more) {
      PushModalScript([this](WindowHandle list) {
        EXPECT_FALSE(View(list, kIdOk).enabled);  // no DIMM yet
        EXPECT_FALSE(View(list, D::kRemove).enabled);
        PushModalScript([this](WindowHandle add) {
          EXPECT_EQ(WindowText(GetDlgItem(add, D::kName)), u"DIMM Fonts 1");
          EXPECT_FALSE(View(add, kIdOk).enabled);
          // A multiple choice comes as the directory and then the names, with a zero between them.
          // The zeros are added as single characters, since a literal with a zero inside would be
          // cut there. "Serif.PFM" is serif.pfm on disk: case does not matter in the pick.
          PushFileDialogAnswer(U(user_.string()) + u'\0' + u"alpha.pfm" + u'\0' + u"Serif.PFM");
          EXPECT_TRUE(ClickButton(add, D::kBrowse));
          EXPECT_EQ(FileDialogLog().back().title, u"Font DIMM Files");
          EXPECT_EQ(WindowText(GetDlgItem(add, D::kLocation)), U(user_.string()));
          TypeText(add, D::kName, u"Office");
          // Neither face is a system font: the error dialog lists both.
          PushModalScript([](WindowHandle errors) {
            // Serif comes first although alpha.pfm was picked first; the font list further down
            // has the same order. The extra parentheses keep the comma in the braces from
            // splitting the macro's arguments, which a list of one element does not need.
            EXPECT_EQ(View(errors, D::kTrueTypeList).items, (std::vector<std::u16string>{u"Serif", u"Alpha"}));
            EXPECT_FALSE(View(errors, D::kInvalidList).enabled);
            EXPECT_TRUE(ClickButton(errors, kIdOk));
          });
          EXPECT_TRUE(ClickButton(add, kIdOk));
        });
        EXPECT_TRUE(ClickButton(list, D::kAdd));
        EXPECT_EQ(View(list, D::kDimms).items, std::vector<std::u16string>{u"Office"});
        EXPECT_TRUE(View(list, kIdOk).enabled);
        EXPECT_TRUE(SelectItem(list, D::kDimms, 0));
        EXPECT_EQ(View(list, D::kFonts).items,
                  (std::vector<std::u16string>{u"Serif -Bd -It (Enabled)", u"Alpha (Enabled)"}));
        // A selected DIMM is not enough for this button, it needs a selected font; its text then
        // follows that font's state.
        EXPECT_FALSE(View(list, D::kFontButton).enabled);
        EXPECT_TRUE(SelectItem(list, D::kFonts, 1));
        EXPECT_EQ(View(list, D::kFontButton).text, u"&Disable Font");
        EXPECT_TRUE(ClickButton(list, D::kFontButton));
        EXPECT_EQ(View(list, D::kFonts).items,
                  (std::vector<std::u16string>{u"Serif -Bd -It (Enabled)", u"Alpha (Disabled)"}));
        EXPECT_TRUE(ClickButton(list, kIdOk));
      });
      // The first check of the box opens the dialog at once.
      EXPECT_TRUE(ClickButton(more, C::kFontDimms));
      EXPECT_TRUE(ClickButton(more, kIdOk));
    });
    EXPECT_TRUE(ClickButton(page, C::kMore));
    // A script still waiting here would mean that one of the expected dialogs did not open, and
    // the checks inside it would have been skipped silently.
    EXPECT_EQ(PendingModalScripts(), 0u);

    GDriverContext* context = session->Driver();
    EXPECT_EQ(GetMassStorageDeviceState(context, 6), 1);
    GFontDataFile file(context, 6);
    // A fresh object reads the file from disk, so the checks below see what was stored and not
    // what the dialog held in memory. A failed ASSERT leaves just this lambda.
    ASSERT_EQ(file.Load(), kFontDataOk);
    EXPECT_EQ(file.IsFontEnabled("Alpha"), 0);
    EXPECT_EQ(file.IsFontEnabled("Serif -Bd -It"), 1);
    // In the file: Alpha's flag byte has bit 7 set, Serif is written without suffixes.
    const std::vector<uint8_t> bytes = ReadFile(module_ / Registered(context, 6));
    // The offset table starts at 32, and two bytes are enough for an offset in so small a file.
    // Its first entry is Alpha, although the dialog lists Serif first: the list runs against the
    // order of the file.
    const size_t alpha = bytes[32] | bytes[33] << 8;
    // The record was made with 2 in this byte, and 2 | 0x80 gives 0x82.
    EXPECT_EQ(bytes[alpha + 21], 0x82);
    const std::string text(bytes.begin(), bytes.end());
    // The length 10 is 5 + 1 + 3 + 1; without it the string would end at the first zero. The
    // literal is split because "\019" would be read as the octal escape \01 followed by a 9.
    EXPECT_NE(text.find(std::string("Serif\0" "19U\0", 10)), std::string::npos);
  });
}

// Here the dialogs are run directly on the page, without the More Options dialog. The container's
// title, "Cartridge", becomes the DIMM's name, as nobody types one.
TEST_F(DimmTest, AContainerPickedWithTheFirstFilterInstallsAtOnce) {
  WriteFile(user_ / "cart.pcm", MakePcm("Cartridge", {MakePfm(Font("One")), MakePfm(Font("Two"))}));
  RunSheet([this](WindowHandle page, GUISession* session) {
    GFontDimmDialogs dialogs(session);
    PushModalScript([this](WindowHandle list) {
      PushModalScript([this](WindowHandle add) {
        // A single choice is one full path, with no zero in it.
        PushFileDialogAnswer(U((user_ / "cart.pcm").string()));
        PushModalScript([](WindowHandle errors) { ClickButton(errors, kIdOk); });
        EXPECT_TRUE(ClickButton(add, D::kBrowse));  // no OK click needed
      });
      EXPECT_TRUE(ClickButton(list, D::kAdd));
      EXPECT_EQ(View(list, D::kDimms).items, std::vector<std::u16string>{u"Cartridge"});
      EXPECT_TRUE(ClickButton(list, kIdOk));
    });
    EXPECT_EQ(dialogs.Run(page), kIdOk);
    EXPECT_EQ(PendingModalScripts(), 0u);
  });
}

TEST_F(DimmTest, OpeningWithTwoDimmsOfOneNameKeepsBothFiles) {
  RunSheet([this](WindowHandle page, GUISession* session) {
    GDriverContext* context = session->Driver();
    const std::string first = MakeDimm(context, 6, "Same", {"Alpha"});
    const std::string second = MakeDimm(context, 7, "Same", {"Beta"});
    GFontDimmDialogs dialogs(session);
    // Cancel goes first and OK second on the same dialogs object. Neither may delete, rename or
    // switch off a DIMM when nothing was changed in the list.
    for (int32_t button : {kIdCancel, kIdOk}) {
      PushModalScript([button](WindowHandle list) {
        EXPECT_EQ(View(list, D::kDimms).items, (std::vector<std::u16string>{u"Same", u"Same"}));
        // With equal names, only the position tells the entries apart. The second one has to show
        // Beta, the font of slot 7.
        EXPECT_TRUE(SelectItem(list, D::kDimms, 1));
        EXPECT_EQ(View(list, D::kFonts).items, std::vector<std::u16string>{u"Beta (Enabled)"});
        EXPECT_TRUE(ClickButton(list, button));
      });
      dialogs.Run(page);
      EXPECT_TRUE(fs::exists(module_ / first));
      EXPECT_TRUE(fs::exists(module_ / second));
      EXPECT_EQ(Registered(context, 6), first);
      EXPECT_EQ(Registered(context, 7), second);
      EXPECT_EQ(GetMassStorageDeviceState(context, 6), 1);
      EXPECT_EQ(GetMassStorageDeviceState(context, 7), 1);
    }
  });
}

TEST_F(DimmTest, RemovingADimmTakesOnlyItsOwnFileAndFonts) {
  RunSheet([this](WindowHandle page, GUISession* session) {
    GDriverContext* context = session->Driver();
    const std::string one = MakeDimm(context, 6, "One", {"Alpha"});
    const std::string two = MakeDimm(context, 7, "Two", {"Beta"});
    std::unique_ptr<GDeviceFontListComposite> pool(context->LoadAddedFonts());
    ASSERT_NE(pool, nullptr);
    // Both entries have to exist before the removal, or the missing 422 at the end would prove
    // nothing. 422 belongs to slot 6 and 423 to slot 7.
    ASSERT_NE(pool->FindListById(422), nullptr);
    ASSERT_NE(pool->FindListById(423), nullptr);
    pool.reset();

    GFontDimmDialogs dialogs(session);
    PushModalScript([](WindowHandle list) {
      EXPECT_TRUE(SelectItem(list, D::kDimms, 0));
      EXPECT_TRUE(ClickButton(list, D::kRemove));
      EXPECT_EQ(View(list, D::kDimms).items, std::vector<std::u16string>{u"Two"});
      EXPECT_TRUE(ClickButton(list, kIdOk));
    });
    EXPECT_EQ(dialogs.Run(page), kIdOk);
    EXPECT_FALSE(fs::exists(module_ / one));
    EXPECT_TRUE(fs::exists(module_ / two));
    EXPECT_EQ(Registered(context, 6), "");
    // The pool is read again after OK, so this is the stored state. The cast is checked because
    // LoadPool answers the base type.
    MPersistentComponent* stored = context->LoadPool("AddedFonts", 0);
    auto* added = dynamic_cast<GDeviceFontListComposite*>(stored);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->FindListById(422), nullptr);
    EXPECT_NE(added->FindListById(423), nullptr);
    // This may free the object, and "added" points into the same one, so it must not be used
    // afterwards.
    DeleteIfUnreferenced(stored);
  });
}

// Three rounds run on one dialogs object: removal with Cancel, removal with no button pressed, and
// a last look that must still find "One". A removal left over from an earlier round would show up
// there.
TEST_F(DimmTest, CancelBringsARemovedDimmBack) {
  RunSheet([this](WindowHandle page, GUISession* session) {
    GDriverContext* context = session->Driver();
    const std::string one = MakeDimm(context, 6, "One", {"Alpha"});
    GFontDimmDialogs dialogs(session);
    PushModalScript([](WindowHandle list) {
      EXPECT_TRUE(SelectItem(list, D::kDimms, 0));
      EXPECT_TRUE(ClickButton(list, D::kRemove));
      EXPECT_TRUE(View(list, D::kDimms).items.empty());
      EXPECT_TRUE(ClickButton(list, kIdCancel));
    });
    dialogs.Run(page);
    EXPECT_EQ(GetMassStorageDeviceState(context, 6), 1);
    // Closed some other way (no script: the user closes it): taken back as well.
    PushModalScript([](WindowHandle list) {
      SelectItem(list, D::kDimms, 0);
      ClickButton(list, D::kRemove);
    });
    dialogs.Run(page);
    EXPECT_EQ(GetMassStorageDeviceState(context, 6), 1);
    PushModalScript([](WindowHandle list) {
      EXPECT_EQ(View(list, D::kDimms).items, std::vector<std::u16string>{u"One"});
      ClickButton(list, kIdCancel);
    });
    dialogs.Run(page);
    EXPECT_TRUE(fs::exists(module_ / one));
  });
}

TEST_F(DimmTest, RemovalDeletesOnlyFilesNamedLikeTheSlotsOwn) {
  RunSheet([this](WindowHandle page, GUISession* session) {
    GDriverContext* context = session->Driver();
    const std::string made = MakeDimm(context, 6, "Users", {"Alpha"});
    // The slot names a file that the driver did not make.
    fs::rename(module_ / made, module_ / "userfonts.qfd");
    // The slot is pointed at the new name after the rename, so the dialog can still load the file.
    // The "user" prefix also lets TearDown find it and delete it.
    Register(context, 6, "userfonts.qfd");
    GFontDimmDialogs dialogs(session);
    PushModalScript([](WindowHandle list) {
      // The list shows the name stored inside the file, which the rename did not touch.
      EXPECT_EQ(View(list, D::kDimms).items, std::vector<std::u16string>{u"Users"});
      SelectItem(list, D::kDimms, 0);
      ClickButton(list, D::kRemove);
      ClickButton(list, kIdOk);
    });
    dialogs.Run(page);
    // The slot is emptied as in any removal; the file stays because its name does not fit the
    // slot's template.
    EXPECT_EQ(Registered(context, 6), "");
    EXPECT_TRUE(fs::exists(module_ / "userfonts.qfd"));
  });
}

TEST_F(DimmTest, FourDimmsLeaveNoRoomUntilOneIsRemoved) {
  RunSheet([](WindowHandle page, GUISession* session) {
    GDriverContext* context = session->Driver();
    // Slots 6 to 9 are the whole range, so a fifth DIMM has no place and the Add button has to be
    // off.
    for (int32_t slot = 6; slot <= 9; ++slot) MakeDimm(context, slot, "DIMM " + std::to_string(slot), {"Alpha"});
    GFontDimmDialogs dialogs(session);
    PushModalScript([](WindowHandle list) {
      EXPECT_EQ(View(list, D::kDimms).items.size(), 4u);
      EXPECT_FALSE(View(list, D::kAdd).enabled);
      // Index 2 is slot 8, counting from 6. Add comes back on at once, before OK.
      EXPECT_TRUE(SelectItem(list, D::kDimms, 2));
      EXPECT_TRUE(ClickButton(list, D::kRemove));
      EXPECT_TRUE(View(list, D::kAdd).enabled);
      EXPECT_TRUE(ClickButton(list, kIdOk));
    });
    dialogs.Run(page);
    // The search over 6 to 9 answers the freed slot 8, although it lies between two used ones.
    EXPECT_EQ(FindMassStorageFontList(context, 6, 9), 8);
    PushModalScript([](WindowHandle list) {
      EXPECT_EQ(View(list, D::kDimms).items.size(), 3u);
      EXPECT_TRUE(View(list, D::kAdd).enabled);
      ClickButton(list, kIdCancel);
    });
    dialogs.Run(page);
  });
}

}  // namespace
