// Spooler forms stand-in: built-in list in paper-code order, added forms after
// it, the rules of AddForm/SetForm/DeleteForm, and persistence in the store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/forms.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "tests/fixtures/statestore.h"

namespace {

// Runs the form calls through two open printers on a store made fresh for each test, so a form
// added through one handle can be looked up through the other. SetUp makes the store, adds the
// printers and then opens them; TearDown closes both handles before the store. The tests build
// entries with Form and check single lookups or the whole list, where the first kBuiltInFormCount
// places are built in and added forms follow. Refused calls are checked by their result code and
// by the list they leave behind.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("forms");
    ASSERT_TRUE(SpoolerAddPrinter({"P1", "Model", "LPT1:", "", {}, "RAW"}));
    ASSERT_TRUE(SpoolerAddPrinter({"P2", "Model", "LPT2:", "", {}, "RAW"}));
    h1_ = SpoolerOpenPrinter("P1");
    h2_ = SpoolerOpenPrinter("P2");
    ASSERT_NE(h1_, kNoPrinter);
    ASSERT_NE(h2_, kNoPrinter);
  }
  void TearDown() override {
    SpoolerClosePrinter(h1_);
    SpoolerClosePrinter(h2_);
    teststate::CloseStore(directory_);
  }
  // The printable area is the whole sheet: left and top are 0, right and bottom equal the width
  // and height. Tests that need another area change the returned value.
  static FormInfo1 Form(const std::u16string& name, int32_t w, int32_t h, uint32_t flags = kFormUser) {
    return {flags, name, w, h, 0, 0, w, h};
  }
  std::filesystem::path directory_;
  // TearDown also runs when an assertion in SetUp stops it early, so the handles need a definite
  // value from the start.
  PrinterHandle h1_ = kNoPrinter;
  PrinterHandle h2_ = kNoPrinter;
};

TEST_F(FormsTest, BuiltInFormsSitAtTheirPaperCodes) {
  std::vector<FormInfo1> forms;
  ASSERT_EQ(FormsEnum(h1_, &forms), kSpoolOk);
  ASSERT_EQ(forms.size(), kBuiltInFormCount);
  struct Case {
    uint32_t code;
    const char16_t* name;
    int32_t width;
    int32_t height;
  };
  // Sizes in thousandths of a millimetre: 8.5 x 11 in, 210 x 297 mm, ...
  for (Case c : {Case{1, u"Letter", 215900, 279400}, Case{5, u"Legal", 215900, 355600},
                 Case{7, u"Executive", 184150, 266700}, Case{9, u"A4", 210000, 297000},
                 Case{11, u"A5", 148000, 210000}, Case{13, u"B5 (JIS)", 182000, 257000},
                 Case{20, u"Envelope #10", 104775, 241300}, Case{27, u"Envelope DL", 110000, 220000},
                 Case{28, u"Envelope C5", 162000, 229000}, Case{37, u"Envelope Monarch", 98425, 190500},
                 Case{68, u"A3 Extra Transverse", 322000, 445000}}) {
    // Paper codes count from 1 and the list from 0: A4, code 9, is forms[8].
    const FormInfo1& f = forms[c.code - 1];
    EXPECT_EQ(f.name, c.name) << c.code;
    EXPECT_EQ(f.flags, kFormBuiltIn);
    EXPECT_EQ(f.width, c.width) << c.code;
    EXPECT_EQ(f.height, c.height) << c.code;
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.top, 0);
    EXPECT_EQ(f.right, c.width);
    EXPECT_EQ(f.bottom, c.height);
  }
}

TEST_F(FormsTest, AddedFormsFollowInOrderAndAreSharedByThePrinters) {
  ASSERT_EQ(FormsAdd(h1_, Form(u"Photo 10x15", 100000, 150000)), kSpoolOk);
  // Added through the other printer and with a name that sorts before the first, so the order
  // checked below is that of adding, not of names.
  ASSERT_EQ(FormsAdd(h2_, Form(u"Banner", 210000, 900000, kFormPrinter)), kSpoolOk);
  std::vector<FormInfo1> forms;
  ASSERT_EQ(FormsEnum(h2_, &forms), kSpoolOk);
  ASSERT_EQ(forms.size(), kBuiltInFormCount + 2);
  EXPECT_EQ(forms[kBuiltInFormCount], Form(u"Photo 10x15", 100000, 150000));
  EXPECT_EQ(forms[kBuiltInFormCount + 1], Form(u"Banner", 210000, 900000, kFormPrinter));

  FormInfo1 got;
  // Lookup ignores case for added and built-in names alike, and the entry found keeps its own
  // flags.
  EXPECT_EQ(FormsGet(h1_, u"BANNER", &got), kSpoolOk);
  EXPECT_EQ(got.flags, kFormPrinter);
  EXPECT_EQ(FormsGet(h1_, u"a4", &got), kSpoolOk);
  EXPECT_EQ(got.flags, kFormBuiltIn);
  EXPECT_EQ(FormsGet(h1_, u"Nothing", &got), kSpoolNotFound);

  // A deleted form's place closes up.
  ASSERT_EQ(FormsDelete(h1_, u"photo 10X15"), kSpoolOk);
  ASSERT_EQ(FormsEnum(h1_, &forms), kSpoolOk);
  ASSERT_EQ(forms.size(), kBuiltInFormCount + 1);
  // Banner moves from index kBuiltInFormCount + 1 down to kBuiltInFormCount.
  EXPECT_EQ(forms.back().name, u"Banner");
}

TEST_F(FormsTest, RefusalsLeaveTheListAlone) {
  ASSERT_EQ(FormsAdd(h1_, Form(u"Mine", 100000, 150000)), kSpoolOk);
  struct Case {
    FormInfo1 form;
    uint32_t result;
  };
  FormInfo1 badArea = Form(u"Area", 100000, 100000);
  // One unit past the width of 100000 is refused, while a right edge equal to the width is
  // accepted, as every form added with Form shows.
  badArea.right = 100001;
  // Each entry breaks one rule: a name taken by an added or a built-in form in another case, an
  // empty name, a name one character too long, a zero width, a flag reserved for built-in forms,
  // and an area wider than the sheet.
  for (const Case& c : {Case{Form(u"MINE", 1000, 1000), kSpoolFileExists},
                        Case{Form(u"letter", 1000, 1000), kSpoolFileExists},
                        Case{Form(u"", 1000, 1000), kSpoolInvalidParameter},
                        Case{Form(std::u16string(kMaxFormName + 1, u'x'), 1000, 1000), kSpoolInvalidParameter},
                        Case{Form(u"Zero", 0, 1000), kSpoolInvalidParameter},
                        Case{Form(u"Flag", 1000, 1000, kFormBuiltIn), kSpoolInvalidParameter},
                        Case{badArea, kSpoolInvalidParameter}}) {
    EXPECT_EQ(FormsAdd(h1_, c.form), c.result) << std::string(c.form.name.begin(), c.form.name.end());
  }
  // A built-in form is found but may not be changed, which gives a different result from a name
  // that is not in the list.
  EXPECT_EQ(FormsSet(h1_, u"A4", Form(u"A4", 1000, 1000)), kSpoolAccessDenied);
  EXPECT_EQ(FormsDelete(h1_, u"A4"), kSpoolAccessDenied);
  EXPECT_EQ(FormsSet(h1_, u"Other", Form(u"Other", 1000, 1000)), kSpoolNotFound);
  EXPECT_EQ(FormsDelete(h1_, u"Other"), kSpoolNotFound);
  EXPECT_EQ(FormsAdd(0x7777, Form(u"X", 1000, 1000)), kSpoolInvalidHandle);
  std::vector<FormInfo1> forms;
  EXPECT_EQ(FormsEnum(0x7777, &forms), kSpoolInvalidHandle);
  EXPECT_TRUE(forms.empty());

  ASSERT_EQ(FormsEnum(h1_, &forms), kSpoolOk);
  ASSERT_EQ(forms.size(), kBuiltInFormCount + 1);
  EXPECT_EQ(forms.back(), Form(u"Mine", 100000, 150000));
}

TEST_F(FormsTest, SetFormChangesSizeButKeepsNameAndFlags) {
  ASSERT_EQ(FormsAdd(h1_, Form(u"Mine", 100000, 150000, kFormPrinter)), kSpoolOk);
  // Name and flags differ from the stored ones on purpose, so copying them over would show below.
  FormInfo1 change = Form(u"ignored", 120000, 180000, kFormUser);
  change.left = 1000;
  ASSERT_EQ(FormsSet(h1_, u"mine", change), kSpoolOk);
  FormInfo1 got;
  ASSERT_EQ(FormsGet(h1_, u"Mine", &got), kSpoolOk);
  EXPECT_EQ(got.name, u"Mine");
  EXPECT_EQ(got.flags, kFormPrinter);
  EXPECT_EQ(got.width, 120000);
  EXPECT_EQ(got.height, 180000);
  EXPECT_EQ(got.left, 1000);
}

TEST_F(FormsTest, AFailedWriteAddsNothing) {
  ASSERT_EQ(FormsAdd(h1_, Form(u"First", 100000, 150000)), kSpoolOk);
  // The failure stays in force over both calls until -1 lifts it. The delete must fail without
  // dropping the form from the list.
  StoreFailWritesAfter(0);
  EXPECT_EQ(FormsAdd(h1_, Form(u"Second", 100000, 150000)), kSpoolWriteFault);
  EXPECT_EQ(FormsDelete(h1_, u"First"), kSpoolWriteFault);
  StoreFailWritesAfter(-1);
  std::vector<FormInfo1> forms;
  ASSERT_EQ(FormsEnum(h1_, &forms), kSpoolOk);
  ASSERT_EQ(forms.size(), kBuiltInFormCount + 1);
  EXPECT_EQ(forms.back().name, u"First");
}

TEST_F(FormsTest, AnotherProcessSeesAddedForms) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PrinterHandle h = SpoolerOpenPrinter("P2");
    // Leaving by _exit keeps the child from running TearDown, which would close the store the
    // parent still uses.
    _exit(FormsAdd(h, Form(u"From child", 100000, 100000)) == kSpoolOk ? 0 : 1);
  }
  int status = 0;
  // The lookup must wait until the child has finished its write.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  FormInfo1 got;
  // h1_ was opened before the fork, so this finds the form only if the lookup sees what another
  // process has stored since.
  EXPECT_EQ(FormsGet(h1_, u"From child", &got), kSpoolOk);
  EXPECT_EQ(got.width, 100000);
}

}  // namespace
