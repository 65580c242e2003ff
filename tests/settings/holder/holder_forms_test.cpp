// Media keys and spooler forms: keys <-> paper indexes both ways, the 0x4000
// boundary, custom sizes stored as forms, user paper lists and enumerations.
#include "holder_fixture.h"
#include "platform/classlib/flavour.h"

namespace holdertest {
namespace {

constexpr size_t kFirstAdded = kBuiltInFormCount + 1;

class HolderForms : public HolderTest {
 protected:
  void SetUp() override {
    HolderTest::SetUp();
    holder_->LoadDevMode({});  // portrait, 600 dpi
  }
};

TEST_F(HolderForms, KeysAndPaperIndexesBothWays) {
  ASSERT_EQ(AddForm(u"Photo 10x15", 100000, 150000), kSpoolOk);
  const size_t photo = kFirstAdded;
  struct Case {
    uint16_t index;
    int32_t ok;
    MediaKey key;
  };
  // Index -> key: 256 is the custom size; built-in forms map through the
  // paper mapping (A3, 8, is not a paper of the model); added forms by position.
  for (Case c : {Case{256, 1, 0x4000}, Case{9, 1, 9}, Case{1, 1, 1}, Case{8, 0, 0},
                 Case{static_cast<uint16_t>(photo), 1, FormKey(photo)}, Case{static_cast<uint16_t>(photo + 1), 0, 0},
                 Case{0, 0, 0}}) {
    MediaKey key = 0;
    EXPECT_EQ(holder_->WindowsPaperToMediaKey(c.index, &key), c.ok) << c.index;
    if (c.ok != 0) {
      EXPECT_EQ(key, c.key) << c.index;
    }
  }
  // Key -> index, without looking at the forms for form keys.
  struct Back {
    MediaKey key;
    int32_t ok;
    uint16_t index;
  };
  for (Back c : {Back{0x4000, 1, 256}, Back{9, 1, 9}, Back{0x4001, 1, 2}, Back{FormKey(120), 1, 120},
                 Back{16503, 1, 120}, Back{17383, 1, 17383 - 0x3FFF}, Back{17384, 0, 0}, Back{8, 0, 0}}) {
    uint16_t index = 0;
    EXPECT_EQ(holder_->MediaKeyToWindowsPaper(c.key, &index), c.ok) << c.key;
    if (c.ok != 0) {
      EXPECT_EQ(index, c.index) << c.key;
    }
  }
  // The DEVMODE asks through the same answers.
  const GDevmodeContext& asked = *holder_;
  int16_t code = 0;
  EXPECT_TRUE(asked.MediaKeyToWindowsPaper(FormKey(photo), &code));
  EXPECT_EQ(code, static_cast<int16_t>(photo));
  const std::vector<std::u16string> names = asked.SpoolerForms();
  ASSERT_EQ(names.size(), photo);
  EXPECT_EQ(names.back(), u"Photo 10x15");
}

TEST_F(HolderForms, ModelPaperWithoutWindowsCodeUsesTheMatchingUserForm) {
  // 120 x 180 mm, 0.05 mm off: within the tolerance.
  ASSERT_EQ(AddForm(u"Big photo", 130000, 180000), kSpoolOk);
  ASSERT_EQ(AddForm(u"Card", 120050, 179950), kSpoolOk);
  uint16_t index = 0;
  ASSERT_EQ(holder_->MediaKeyToWindowsPaper(kWideCard, &index), 1);
  EXPECT_EQ(index, kFirstAdded + 1);
}

TEST_F(HolderForms, KeyBoundaryIs0x4000) {
  ASSERT_EQ(AddForm(u"Card", 120000, 180000), kSpoolOk);       // the model's 0x3FFF paper
  ASSERT_EQ(AddForm(u"Odd size", 101000, 202000), kSpoolOk);  // no model paper
  ASSERT_EQ(AddForm(u"A4 copy", 210000, 297000), kSpoolOk);   // the model's A4
  const MediaKey card = FormKey(kFirstAdded);
  const MediaKey odd = FormKey(kFirstAdded + 1);
  const MediaKey a4 = FormKey(kFirstAdded + 2);
  auto* settings = Group(0, {Group(A::Resolution, {Value(600, A::ResolutionX), Value(600, A::ResolutionY)}),
                             Value(0, A::Orientation)});
  // A form standing for a model paper gives that paper's key; 0x3FFF is still
  // a model paper (a decimal 4000 boundary would have kept the form key).
  EXPECT_EQ(holder_->MapPaperKey(settings, card), kWideCard);
  EXPECT_EQ(holder_->MapPaperKey(settings, a4), 9);
  // A form of its own size keeps its key (0x4000 and up are not model papers).
  EXPECT_EQ(holder_->MapPaperKey(settings, odd), odd);
  EXPECT_EQ(holder_->MapPaperKey(settings, 9), 9);
  EXPECT_EQ(holder_->MapPaperKey(settings, 0x4000), 0x4000);

  std::unique_ptr<GMedia> media(holder_->FormMediaForPaper(static_cast<int32_t>(kFirstAdded + 1), 600, 600, 0));
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->GetMediaKey(), odd);
  media.reset(holder_->FormMediaForPaper(static_cast<int32_t>(kFirstAdded), 600, 600, 0));
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->GetMediaKey(), kWideCard);
  EXPECT_EQ(holder_->FormMediaForPaper(0, 600, 600, 0), nullptr);
  EXPECT_EQ(holder_->FormMediaForPaper(static_cast<int32_t>(kFirstAdded + 3), 600, 600, 0), nullptr);

  // Checks: a form of a model paper passes as that paper; an odd form is not
  // a model key; an unknown key below the boundary goes to the model's list.
  EXPECT_EQ(holder_->CheckPaperKey(a4, 0, 600, 600), 1);
  EXPECT_EQ(holder_->CheckPaperKey(odd, 0, 600, 600), 2);
  EXPECT_EQ(holder_->CheckPaperKey(8, 0, 600, 600), 2);
  DeleteIfUnreferenced(settings);
}

TEST_F(HolderForms, CustomSizesAreStoredAsForms) {
  auto* list = new MPersistentComposite;
  AddReference(list);
  auto* size = new GCustomMediaSize(0, "My card", kUnitMillimetre, 100, 150, 0);
  const int32_t stored = holder_->AllocateCustomPaperKey(list, size);
  if constexpr (kKernelMode) {
    EXPECT_EQ(stored, 0);  // the graphics library does not change forms
    EXPECT_EQ(FormCount(), kBuiltInFormCount);
    DeleteIfUnreferenced(size);
    ReleaseReference(list);
    return;
  }
  ASSERT_EQ(stored, 1);
  FormInfo1 form;
  ASSERT_EQ(FormsGet(holder_->handle, u"My card", &form), kSpoolOk);
  EXPECT_EQ(form.flags, kFormUser);
  EXPECT_EQ(form.width, 100000);
  EXPECT_EQ(form.height, 150000);
  EXPECT_EQ(form.right, 100000);
  EXPECT_EQ(form.bottom, 150000);
  EXPECT_EQ(size->GetMediaKey(), FormKey(kFirstAdded));
  ASSERT_EQ(list->Count(), 1u);

  // The same name again changes the form and replaces the list entry.
  auto* again = new GCustomMediaSize(0, "My card", kUnitMillimetre, 110, 160, 0);
  ASSERT_EQ(holder_->AllocateCustomPaperKey(list, again), 1);
  EXPECT_EQ(FormCount(), kFirstAdded);
  ASSERT_EQ(FormsGet(holder_->handle, u"My card", &form), kSpoolOk);
  EXPECT_EQ(form.width, 110000);
  ASSERT_EQ(list->Count(), 1u);
  EXPECT_EQ(list->At(0), again);

  // A built-in form's name is refused and nothing is added.
  auto* builtIn = new GCustomMediaSize(0, "A4", kUnitMillimetre, 100, 100, 0);
  EXPECT_EQ(holder_->AllocateCustomPaperKey(list, builtIn), 0);
  EXPECT_EQ(FormCount(), kFirstAdded);
  EXPECT_EQ(list->Count(), 1u);
  EXPECT_EQ(holder_->IsBuiltInForm(builtIn), 1);
  EXPECT_EQ(holder_->IsBuiltInForm(again), 0);
  GCustomMediaSize missing(0, "Nothing", kUnitMillimetre, 1, 1, 0);
  EXPECT_EQ(holder_->IsBuiltInForm(&missing), 0);
  DeleteIfUnreferenced(builtIn);

  // Deleting the form refills the list from the remaining forms.
  ASSERT_EQ(AddForm(u"Kept", 150000, 200000), kSpoolOk);
  GCustomMediaSize gone(0, "My card", kUnitMillimetre, 110, 160, 0);
  ASSERT_EQ(holder_->RemoveCustomPaper(list, &gone, nullptr), 1);
  EXPECT_EQ(FormsGet(holder_->handle, u"My card", &form), kSpoolNotFound);
  ASSERT_EQ(list->Count(), 1u);
  auto* kept = dynamic_cast<GCustomMediaSize*>(list->At(0));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Name(), "Kept");
  EXPECT_EQ(kept->GetMediaKey(), FormKey(kFirstAdded));  // the place closed up
  EXPECT_EQ(holder_->RemoveCustomPaper(list, &gone, nullptr), 0);
  ReleaseReference(list);
}

TEST_F(HolderForms, UserPaperListHoldsTheCustomSizeAndFormsInTheWindow) {
  // The model's custom range is 76 x 127 mm to 216 x 356 mm.
  ASSERT_EQ(AddForm(u"Inside", 200000, 300000), kSpoolOk);
  ASSERT_EQ(AddForm(u"Too wide", 216600, 300000), kSpoolOk);
  ASSERT_EQ(AddForm(u"Landscape", 300000, 200000), kSpoolOk);
  auto make = [](int16_t lenient) {
    return Group(0, {Group(A::Resolution, {Value(600, A::ResolutionX), Value(600, A::ResolutionY)}),
                     Value(0, A::Orientation), Group(A::UserCustomSizes, {}), Value(1500, A::CustomWidth),
                     Value(2000, A::CustomLength), Value(lenient, A::ScaleFromLargePaper)});
  };
  auto names = [](MPersistentComponent* list) {
    std::vector<std::string> out;
    std::unique_ptr<MComponentIterator> it(list->CreateIterator());
    while (it->Advance()) out.push_back(static_cast<GCustomMediaSize*>(it->Current())->Name());
    return out;
  };
  GAttributeComposite* strict = make(0);
  EXPECT_EQ(holder_->RebuildUserPaperList(strict), 1);
  MPersistentComponent* list = strict->FindById(A::UserCustomSizes);
  EXPECT_EQ(names(list), (std::vector<std::string>{"", "Inside"}));
  auto* custom = static_cast<GCustomMediaSize*>(list->FindByClassId(GCustomMediaSize::kClassId));
  EXPECT_EQ(custom->GetMediaKey(), 0x4000);
  EXPECT_EQ(custom->GetSizeInUnit(kUnitMicrometre), (GCustomSize{150000, 200000}));

  GAttributeComposite* lenient = make(1);
  EXPECT_EQ(holder_->RebuildUserPaperList(lenient), 3);
  EXPECT_EQ(names(lenient->FindById(A::UserCustomSizes)),
            (std::vector<std::string>{"", "Inside", "Too wide", "Landscape"}));
  // Entries are portrait: the smaller side is the width.
  std::unique_ptr<MComponentIterator> it(lenient->FindById(A::UserCustomSizes)->CreateIterator());
  GCustomMediaSize* last = nullptr;
  while (it->Advance()) last = static_cast<GCustomMediaSize*>(it->Current());
  EXPECT_EQ(last->GetSizeInUnit(kUnitMicrometre), (GCustomSize{200000, 300000}));
  EXPECT_EQ(last->GetMediaKey(), FormKey(kFirstAdded + 2));
  DeleteIfUnreferenced(strict);
  DeleteIfUnreferenced(lenient);

  // Paper availability follows the same window.
  EXPECT_EQ(holder_->IsPaperAvailable(0, 600, 600, 1, static_cast<uint16_t>(kFirstAdded)), 1);
  EXPECT_EQ(holder_->IsPaperAvailable(0, 600, 600, 1, static_cast<uint16_t>(kFirstAdded + 1)), 0);
  EXPECT_EQ(holder_->IsPaperAvailable(0, 600, 600, 0, static_cast<uint16_t>(kFirstAdded + 1)), 1);
  EXPECT_EQ(holder_->IsPaperAvailable(0, 600, 600, 1, 256), 1);
  EXPECT_EQ(holder_->IsPaperAvailable(0, 600, 600, 1, static_cast<uint16_t>(kFirstAdded + 3)), 0);
}

TEST_F(HolderForms, ModelPaperStoredAsPrinterForm) {
  // 210 x 297 mm at 600 dpi: 4960 x 7015 dots.
  GMedia a4("A4", GMediaSize{4960, 7015}, GMediaSize{4760, 6815}, GMediaPoint{100, 100}, 0, 9, 600, 600, 0, 9, "", "");
  const int32_t added = StorePrinterForm(holder_->handle, a4, u"Model A4", 0);
  FormInfo1 form;
  if constexpr (kKernelMode) {
    EXPECT_EQ(added, 0);
    EXPECT_EQ(FormsGet(holder_->handle, u"Model A4", &form), kSpoolNotFound);
    return;
  }
  ASSERT_EQ(added, 1);
  ASSERT_EQ(FormsGet(holder_->handle, u"Model A4", &form), kSpoolOk);
  EXPECT_EQ(form.flags, kFormPrinter);
  EXPECT_EQ(form.width, 209973);  // MulDiv(4960, 25400, 600)
  EXPECT_EQ(form.height, 296968);  // MulDiv(7015, 25400, 600)
  EXPECT_EQ(form.right, form.width);
  EXPECT_EQ(form.bottom, form.height);
  EXPECT_TRUE(FormMatchesMedia(form, a4, FormTolerance{}));
  EXPECT_FALSE(FormMatchesMediaAt(form, a4, 90, FormTolerance{}));
  // Without the update flag an existing form is left alone.
  GMedia bigger("A4", GMediaSize{5000, 7100}, GMediaSize{4800, 6900}, GMediaPoint{100, 100}, 0, 9, 600, 600, 0, 9,
                "", "");
  EXPECT_EQ(StorePrinterForm(holder_->handle, bigger, u"Model A4", 0), 0);
  EXPECT_EQ(StorePrinterForm(holder_->handle, bigger, u"Model A4", 1), 1);
  ASSERT_EQ(FormsGet(holder_->handle, u"Model A4", &form), kSpoolOk);
  EXPECT_EQ(form.width, 211667);
  // A media without a resolution has no size.
  GMedia noResolution("X", GMediaSize{100, 100}, GMediaSize{100, 100}, GMediaPoint{}, 0, 9, 0, 0, 0, 9, "", "");
  EXPECT_EQ(StorePrinterForm(holder_->handle, noResolution, u"X", 0), 0);
}

std::u16string PaperName(int32_t stringId, void*) { return stringId == kWideCardString ? u"Wide card" : u""; }

TEST_F(HolderForms, ModelPapersAndSizesAreRegisteredAsForms) {
  const int32_t added = holder_->RegisterModelForms(PaperName, nullptr);
  FormInfo1 form;
  if constexpr (kKernelMode) {
    EXPECT_EQ(added, 0);
    EXPECT_EQ(FormCount(), kBuiltInFormCount);
    return;
  }
  ASSERT_EQ(added, 1);
  // The model paper without a Windows code, under its display name.
  ASSERT_EQ(FormsGet(holder_->handle, u"Wide card", &form), kSpoolOk);
  EXPECT_EQ(form.flags, kFormPrinter);
  EXPECT_EQ(form.width, 120015);  // MulDiv(2835, 25400, 600)
  EXPECT_EQ(form.height, 180001);  // MulDiv(4252, 25400, 600)
  // The configuration's own paper size.
  ASSERT_EQ(FormsGet(holder_->handle, u"Index card", &form), kSpoolOk);
  EXPECT_EQ(form.flags, kFormPrinter);
  EXPECT_EQ(form.width, 76000);
  EXPECT_EQ(form.height, 127000);
  EXPECT_EQ(FormCount(), kBuiltInFormCount + 2);
  // Nothing twice; and the key of the paper finds its form.
  EXPECT_EQ(holder_->RegisterModelForms(PaperName, nullptr), 0);
  EXPECT_EQ(FormCount(), kBuiltInFormCount + 2);
  uint16_t index = 0;
  ASSERT_EQ(holder_->MediaKeyToWindowsPaper(kWideCard, &index), 1);
  EXPECT_EQ(index, kFirstAdded);
}

#if !PRN_KERNEL_MODE  // the graphics library does not add forms
TEST_F(HolderForms, RegistrationSkipsSizesAUserFormHas) {
  ASSERT_EQ(AddForm(u"My wide card", 120050, 180050), kSpoolOk);
  ASSERT_EQ(AddForm(u"My index card", 76000, 127000), kSpoolOk);
  EXPECT_EQ(holder_->RegisterModelForms(PaperName, nullptr), 0);
  EXPECT_EQ(FormCount(), kBuiltInFormCount + 2);
  // Without the resource module only the configuration's sizes are looked at.
  ASSERT_EQ(FormsDelete(holder_->handle, u"My index card"), kSpoolOk);
  ASSERT_EQ(FormsDelete(holder_->handle, u"My wide card"), kSpoolOk);
  EXPECT_EQ(holder_->RegisterModelForms(nullptr, nullptr), 1);
  FormInfo1 form;
  EXPECT_EQ(FormsGet(holder_->handle, u"Wide card", &form), kSpoolNotFound);
  EXPECT_EQ(FormsGet(holder_->handle, u"Index card", &form), kSpoolOk);
}
#endif

struct Seen {
  std::vector<MediaKey> keys;
  std::vector<std::u16string> names;
  int32_t stopAfter = 1000;
};

int32_t Collect(int32_t ordinal, MediaKey key, const std::u16string& name, void* user) {
  auto* seen = static_cast<Seen*>(user);
  EXPECT_EQ(ordinal, static_cast<int32_t>(seen->keys.size()) + 1);
  seen->keys.push_back(key);
  seen->names.push_back(name);
  return static_cast<int32_t>(seen->keys.size()) < seen->stopAfter ? 1 : 0;
}

TEST_F(HolderForms, FormEnumerationsForJobsAndTrays) {
  ASSERT_EQ(AddForm(u"Inside", 200000, 300000), kSpoolOk);
  ASSERT_EQ(AddForm(u"Second", 150000, 200000), kSpoolOk);
  auto* trays = new GFormToTrayDatabase(A::FormToTrayDatabase);
  trays->SetAssignment(1, FormKey(kFirstAdded + 1), GFormToTrayDatabase::kDefaultMediaType);
  trays->SetAssignment(4, 9, GFormToTrayDatabase::kDefaultMediaType);
  auto* settings = Group(0, {Group(A::Resolution, {Value(600, A::ResolutionX), Value(600, A::ResolutionY)}),
                             Value(0, A::Orientation), trays});
  Seen all;
  // Built-in forms that are model papers (by paper mapping) and the added forms.
  const int32_t calls = holder_->EnumAvailableForms(Collect, &all, 0, settings);
  EXPECT_EQ(calls, 12);
  EXPECT_EQ(all.keys.front(), 1);
  EXPECT_EQ(all.names.front(), u"Letter");
  EXPECT_EQ(all.keys[all.keys.size() - 2], FormKey(kFirstAdded));
  EXPECT_EQ(all.keys.back(), FormKey(kFirstAdded + 1));

  Seen forTrays;
  EXPECT_EQ(holder_->EnumFormsForTrays(Collect, &forTrays, 0, settings), 2);
  EXPECT_EQ(forTrays.keys, (std::vector<MediaKey>{9, FormKey(kFirstAdded + 1)}));

  Seen stopped;
  stopped.stopAfter = 3;
  EXPECT_EQ(holder_->EnumAvailableForms(Collect, &stopped, 0, settings), 3);
  DeleteIfUnreferenced(settings);
}

int32_t CountBuiltIn(const std::u16string&, void* user) {
  auto* answers = static_cast<std::vector<int32_t>*>(user);
  const int32_t answer = answers->front();
  answers->push_back(answer);
  return answer;
}

TEST_F(HolderForms, BuiltInFormWalkStopsOnlyOnZero) {
  ASSERT_EQ(AddForm(u"Mine", 100000, 100000), kSpoolOk);
  std::vector<int32_t> keepGoing{2};
  EXPECT_EQ(holder_->EnumBuiltInForms(CountBuiltIn, &keepGoing), 2);
  EXPECT_EQ(keepGoing.size(), 1u + kBuiltInFormCount);
  std::vector<int32_t> stop{0};
  EXPECT_EQ(holder_->EnumBuiltInForms(CountBuiltIn, &stop), 0);
  EXPECT_EQ(stop.size(), 2u);
}

TEST_F(HolderForms, DevmodeFindsFormsTheHolderAccepts) {
  ASSERT_EQ(AddForm(u"Inside", 200000, 300000), kSpoolOk);
  ASSERT_EQ(AddForm(u"Huge", 400000, 600000), kSpoolOk);
  const std::vector<std::u16string> names = holder_->SpoolerForms();
  EXPECT_TRUE(holder_->AcceptsForm(names, kFirstAdded - 1, 0, 600, 600, 1));
  EXPECT_FALSE(holder_->AcceptsForm(names, kFirstAdded, 0, 600, 600, 1));  // outside the custom range
  EXPECT_TRUE(holder_->AcceptsForm(names, kFirstAdded, 0, 600, 600, 0));
  EXPECT_TRUE(holder_->AcceptsForm(names, 8, 0, 600, 600, 1));   // A4: a model paper
  EXPECT_FALSE(holder_->AcceptsForm(names, 7, 0, 600, 600, 0));  // A3: not in the model
  EXPECT_FALSE(holder_->AcceptsForm(names, names.size(), 0, 600, 600, 0));
}

}  // namespace
}  // namespace holdertest
