// Media keys and the spooler's form list kept in step.
//
// The list belongs to the print server and other clients change it at any
// time: it is kept only while the state store's change stamp stays the same.
// Form positions become keys only while the key stays inside the user-form
// range (up to 17383), so a long form list can never produce the special
// custom-range keys 17384 and up. A size is compared in thousandths of a
// millimetre; a media without a resolution has no size and matches nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/resourcemap.h"
#include "core/stringconv.h"
#include "platform/classlib/flavour.h"
#include "core/configuration.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/customsize.h"
#include "settings/devmode.h"
#include "settings/devmodefields.h"
#include "settings/devmodeholder.h"
#include "settings/printerdatacache.h"
#include "settings/formtray.h"
#include "settings/mediapool.h"
#include "settings/valueattribute.h"

namespace A = AttributeId;

// The product is taken in 64 bits and the division is done on magnitudes, so that adding half the
// divisor rounds halves away from zero on both sides: 5/2 gives 3 and -5/2 gives -3. For 4961
// pixels at 600 dpi, 4961 * 25400 / 600 gives 210016 thousandths of a millimetre.
int32_t MulDiv(int32_t value, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(value) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  // Negating after the cast to unsigned keeps the most negative values free of signed overflow.
  const uint64_t magnitude = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
  const uint64_t divisor = denominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(denominator))
                                           : static_cast<uint64_t>(denominator);
  const uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (quotient > static_cast<uint64_t>(INT32_MAX)) return -1;
  return negative ? -static_cast<int32_t>(quotient) : static_cast<int32_t>(quotient);
}

namespace {

// The media's paper size in thousandths of a millimetre; false without a resolution.
bool MediaMicrons(const GMedia& media, int32_t* first, int32_t* second) {
  // Without this test MulDiv would answer -1 for both sides, which lies within the tolerance of a
  // form of size 0.
  if (media.GetResolutionX() == 0 || media.GetResolutionY() == 0) return false;
  *first = MulDiv(media.PaperSize().width, 25400, media.GetResolutionX());
  *second = MulDiv(media.PaperSize().height, 25400, media.GetResolutionY());
  return true;
}

bool Sideways(int32_t orientation) {
  const int32_t angle = NormalizeAngle(orientation);
  return angle == 90 || angle == 270;
}

// The difference is taken in 64 bits because two 32-bit values far apart would overflow. The limit
// is inclusive: with a tolerance of 100, 210000 matches 210100 but not 210101.
bool Within(int32_t a, int32_t b, int32_t tolerance) { return std::abs(static_cast<int64_t>(a) - b) <= tolerance; }

// Group 0 means the id is looked for from the tree itself; any other group narrows the search to
// that group's node first. A null tree gives the fallback, so callers may pass settings they do
// not have.
int16_t ValueIn(MPersistentComponent* tree, int32_t group, int32_t id, int16_t fallback) {
  if (tree == nullptr) return fallback;
  MPersistentComponent* scope = group != 0 ? tree->FindById(group) : tree;
  return FindValueOr(scope, id, fallback);
}

// Resolution (group 249: 323, 324) and orientation (265) of a settings tree.
void TreeGeometry(MPersistentComponent* tree, uint16_t* x, uint16_t* y, int32_t* orientation) {
  *x = static_cast<uint16_t>(ValueIn(tree, A::Resolution, A::ResolutionX, 0));
  *y = static_cast<uint16_t>(ValueIn(tree, A::Resolution, A::ResolutionY, 0));
  *orientation = ValueIn(tree, 0, A::Orientation, 0);
}

// Window flag of a tree: on unless 915 is set.
int32_t TreeWindow(MPersistentComponent* tree) { return ValueIn(tree, 0, A::ScaleFromLargePaper, 0) == 0 ? 1 : 0; }

// Null when there is no tree or the node found is of another type; callers take null as "no tray
// restriction".
GFormToTrayDatabase* TrayDatabase(MPersistentComponent* tree) {
  return tree != nullptr ? dynamic_cast<GFormToTrayDatabase*>(tree->FindById(A::FormToTrayDatabase)) : nullptr;
}

}  // namespace

// ---- free operations --------------------------------------------------------------

std::vector<FormInfo1> EnumSpoolerForms(uint32_t printer) {
  std::vector<FormInfo1> forms;
  // A failed enumeration may leave part of a list behind, and positions in a partial list would
  // give wrong keys, so it is dropped. Callers see a failure as a printer without forms.
  if (FormsEnum(printer, &forms) != kSpoolOk) forms.clear();
  return forms;
}

bool GetSpoolerForm(uint32_t printer, const std::u16string& name, FormInfo1* form) {
  return FormsGet(printer, name, form) == kSpoolOk;
}

// The media is turned, never the form: a media of 210000 by 297000 is compared as 297000 by 210000
// at 90 or 270 degrees. Both sides must be within their own tolerance.
bool FormMatchesMediaAt(const FormInfo1& form, const GMedia& media, int32_t orientation, FormTolerance tolerance) {
  int32_t first = 0, second = 0;
  if (!MediaMicrons(media, &first, &second)) return false;
  if (Sideways(orientation)) std::swap(first, second);
  return Within(form.width, first, tolerance.width) && Within(form.height, second, tolerance.height);
}

bool FormMatchesMedia(const FormInfo1& form, const GMedia& media, FormTolerance tolerance) {
  return FormMatchesMediaAt(form, media, media.GetOrientation(), tolerance);
}

// Width is compared with width and height with height, without turning, so a form stored with its
// sides exchanged does not match.
bool FormMatchesCustomSize(const FormInfo1& form, const GCustomMediaSize& size, FormTolerance tolerance) {
  const GCustomSize s = size.GetSizeInUnit(kUnitMicrometre);
  return Within(form.width, static_cast<int32_t>(s.width), tolerance.width) &&
         Within(form.height, static_cast<int32_t>(s.height), tolerance.height);
}

namespace {

// Looks the name up first to choose between changing and adding. An existing form is changed only
// with update 1 and only when it is not built in; otherwise the answer is 0 and the spooler's form
// stays as it was.
int32_t StoreForm(uint32_t printer, FormInfo1 form, int32_t update) {
  if (kKernelMode) return 0;  // the engine gives read access only
  FormInfo1 existing;
  if (GetSpoolerForm(printer, form.name, &existing)) {
    if (update != 1 || existing.flags == kFormBuiltIn) return 0;
    return FormsSet(printer, existing.name, form) == kSpoolOk ? 1 : 0;
  }
  return FormsAdd(printer, form) == kSpoolOk ? 1 : 0;
}

}  // namespace

int32_t StoreUserForm(uint32_t printer, const GCustomMediaSize& size, uint32_t flags, int32_t update) {
  const GCustomSize s = size.GetSizeInUnit(kUnitMicrometre);
  // The size's sides are unsigned; capping them at the largest signed value keeps a huge side from
  // turning negative in the form.
  const auto w = static_cast<int32_t>(std::min<uint32_t>(s.width, 0x7FFFFFFF));
  const auto h = static_cast<int32_t>(std::min<uint32_t>(s.height, 0x7FFFFFFF));
  // The last four numbers are the form's imageable area, set to the whole sheet from 0,0 to w,h.
  return StoreForm(printer, {flags, ToWide(size.Name()), w, h, 0, 0, w, h}, update);
}

int32_t StorePrinterForm(uint32_t printer, const GMedia& media, const std::u16string& displayName, int32_t update) {
  int32_t w = 0, h = 0;
  // A media without a resolution has no size to store, so nothing reaches the spooler.
  if (!MediaMicrons(media, &w, &h)) return 0;
  return StoreForm(printer, {kFormPrinter, displayName, w, h, 0, 0, w, h}, update);
}

// ---- holder: form list and keys -----------------------------------------------------

std::vector<FormInfo1> GDevmodeHolder::EnumSpoolerForms() { return KeptSpoolerForms(); }

// PrinterData is asked on each call, and that call may drop what was kept when the printer's data
// has changed. A reference returned earlier must therefore not be used after another read; callers
// copy what they need longer.
const std::vector<FormInfo1>& GDevmodeHolder::KeptSpoolerForms() {
  const uint32_t printer = PrinterHandle();
  GPrinterDataCache& cache = PrinterData(printer);
  if (const std::vector<FormInfo1>* kept = cache.Forms()) return *kept;
  // A failed enumeration arrives here as an empty list and is handed to the cache like any other,
  // so the reference returned below always has a list behind it.
  cache.KeepForms(::EnumSpoolerForms(printer));
  return *cache.Forms();
}

// Positions count from 1, like Windows paper codes. Position 2 gives key 0x4001 and position 1000
// gives 17383, the last user-form key; position 0 or 1001 answers 0 and leaves *key untouched.
int32_t GDevmodeHolder::FormKeyFromPosition(size_t position, MediaKey* key) const {
  if (position < 1 || position > static_cast<size_t>(MediaKeys::kLastUserForm - HolderKeys::kFormKeyBase))
    return 0;
  *key = static_cast<MediaKey>(position + HolderKeys::kFormKeyBase);
  return 1;
}

// Supplies a geometry to lookups whose caller passes only a key. Any orientation field other than
// 1 (portrait) counts as 90 degrees, so 270 never comes from here.
void GDevmodeHolder::HeldDevmodeGeometry(int32_t* orientation, uint16_t* x, uint16_t* y) const {
  *orientation = 0;
  *x = 0;
  *y = 0;
  // Without a DEVMODE all three answers stay 0.
  if (devmode_ == nullptr) return;
  // Starts as portrait, so a field that the read leaves unset counts as portrait.
  int32_t dmOrientation = 1;
  DevmodeFields::Read(devmode_->Buffer(), DevmodeFields::kOrientation, &dmOrientation);
  *orientation = dmOrientation == 1 ? 0 : 90;
  *x = static_cast<uint16_t>(devmode_->ResolutionX());
  *y = static_cast<uint16_t>(devmode_->ResolutionY());
}

// Both limits are inclusive, and a limit that is not set lets every form through. Forms are
// compared as stored, because CustomSizeWindow has already turned the limits to the orientation.
bool GDevmodeHolder::FormWindow::Admits(const FormInfo1& form) const {
  return (!hasMinimum || (form.width >= minimumWidth && form.height >= minimumHeight)) &&
         (!hasMaximum || (form.width <= maximumWidth && form.height <= maximumHeight));
}

// The limits are themselves media in the pool, under two special keys, looked up for the given
// geometry. No window wanted, no pool, or no media under a key leaves the matching limit off.
// Getting the pool may read the printer's data, so call this before taking a reference to the kept
// form list.
GDevmodeHolder::FormWindow GDevmodeHolder::CustomSizeWindow(uint16_t x, uint16_t y, int32_t orientation,
                                                            int32_t customWindow) {
  FormWindow window;
  if (customWindow == 0) return window;
  GMediaPool* pool = GetEffectiveMediaPool();
  if (pool == nullptr) return window;
  // A missing bound does not limit.
  auto bound = [&](MediaKey key, int32_t* width, int32_t* height) {
    GMedia* media = pool->FindMedia(key, orientation, x, y);
    if (media == nullptr || !MediaMicrons(*media, width, height)) return false;
    // The limits are turned here once, so that each form can be compared without turning. A
    // minimum of 76200 by 127000 becomes 127000 by 76200 at 90 degrees.
    if (Sideways(orientation)) std::swap(*width, *height);
    return true;
  };
  window.hasMinimum = bound(MediaKeys::kCustomMinimum, &window.minimumWidth, &window.minimumHeight);
  window.hasMaximum = bound(MediaKeys::kCustomMaximum, &window.maximumWidth, &window.maximumHeight);
  return window;
}

int32_t GDevmodeHolder::IsFormInCustomRange(const FormInfo1& form, uint16_t x, uint16_t y, int32_t orientation,
                                            int32_t customWindow) {
  return CustomSizeWindow(x, y, orientation, customWindow).Admits(form) ? 1 : 0;
}

int32_t GDevmodeHolder::IsFormAvailable(const std::vector<FormInfo1>& forms, size_t index, uint16_t x, uint16_t y,
                                        int32_t orientation, int32_t customWindow) {
  // The index counts from 0 here. Past this test the range below holds exactly one form, so taking
  // element 0 of the answer is valid.
  if (index >= forms.size()) return 0;
  return AvailableFormRange(forms, index, 1, x, y, orientation, customWindow)[0];
}

std::vector<int32_t> GDevmodeHolder::AvailableForms(const std::vector<FormInfo1>& forms, uint16_t x, uint16_t y,
                                                    int32_t orientation, int32_t customWindow) {
  return AvailableFormRange(forms, 0, forms.size(), x, y, orientation, customWindow);
}

std::vector<int32_t> GDevmodeHolder::AvailableFormRange(const std::vector<FormInfo1>& forms, size_t first,
                                                        size_t count, uint16_t x, uint16_t y, int32_t orientation,
                                                        int32_t customWindow) {
  // The start is limited first, since the subtraction on the next line would wrap around for a
  // start beyond the end. A start past the end thus gives an empty answer.
  first = std::min(first, forms.size());
  count = std::min(count, forms.size() - first);
  return AvailableFormsAt(forms.data() + first, first, count, x, y, orientation, customWindow);
}

// A form is available when it passes the custom-size window, has a media key, and, if tray
// assignments matter, is assigned to a tray. The tray database and the window are looked up once
// for the whole range. `forms` points at the first form of the range, while `first` is that form's
// index in the full list, from which codes and keys are derived.
std::vector<int32_t> GDevmodeHolder::AvailableFormsAt(const FormInfo1* forms, size_t first, size_t count, uint16_t x,
                                                      uint16_t y, int32_t orientation, int32_t customWindow) {
  std::vector<int32_t> available(count, 0);
  // An empty range returns before any stored pool is read.
  if (count == 0) return available;
  GAttributeComposite* stored = nullptr;
  MPersistentComponent* physical = nullptr;
  if (GetJobSettings() != nullptr) {
    physical = GetJobSettings()->FindById(A::PhysicalGroup);
  } else {
    // Without job settings the tray assignments come from the stored pool. That object belongs to
    // this method, so it is remembered separately from `physical`, which may also point into the
    // job settings and must not be released.
    stored = ReadStoredObject(A::PhysicalGroup);
    physical = stored;
  }
  GFormToTrayDatabase* trays = TrayDatabase(physical);
  // While all assignments are at their defaults the database is not asked, and each form that has
  // a key and fits the window counts as available.
  const bool filter = trays != nullptr && trays->HasNonDefaultAssignment();
  const FormWindow window = CustomSizeWindow(x, y, orientation, customWindow);
  for (size_t i = 0; i < count; ++i) {
    const size_t index = first + i;
    const FormInfo1& form = forms[i];
    if (!window.Admits(form)) continue;
    MediaKey key = 0;
    // A built-in form's position is its Windows paper code: the form at index 8 has code 9, A4. A
    // code the model does not map leaves the form unavailable.
    if (form.flags == kFormBuiltIn) {
      GResourceMapping* entry =
          GetPaperMapping() != nullptr ? GetPaperMapping()->FindByExternalCode(static_cast<uint16_t>(index + 1))
                                       : nullptr;
      if (entry != nullptr) available[i] = filter ? trays->IsFormAssigned(entry->GetInternalCode()) : 1;
    } else if (FormKeyFromPosition(index + 1, &key) != 0) {
      available[i] = filter ? trays->IsFormAssigned(key) : 1;
    }
  }
  // Released only after the loop, because `trays` points into this tree.
  if (stored != nullptr) DeleteIfUnreferenced(stored);
  return available;
}

// Checks only that the form exists and fits the custom-size window; the paper mapping and tray
// assignments are not looked at, unlike in AvailableForms.
int32_t GDevmodeHolder::IsPaperAvailable(int32_t orientation, uint16_t x, uint16_t y, int32_t customWindow,
                                         uint16_t paperIndex) {
  // Tested before the list, since 256 stands for the job's custom size and not for the form at
  // position 256.
  if (paperIndex == HolderKeys::kCustomPaperIndex) return 1;
  const std::vector<FormInfo1>& forms = SpoolerFormList();
  if (paperIndex < 1 || paperIndex > forms.size()) return 0;
  // A copy of the one form: reading the custom window may refresh the kept list.
  const FormInfo1 form = forms[paperIndex - 1];
  return IsFormInCustomRange(form, x, y, orientation, customWindow);
}

int32_t GDevmodeHolder::WindowsPaperToMediaKey(uint16_t paperIndex, MediaKey* key) {
  if (paperIndex == HolderKeys::kCustomPaperIndex) {
    *key = MediaKeys::kFirstCustom;
    return 1;
  }
  const std::vector<FormInfo1>& forms = SpoolerFormList();
  if (paperIndex < 1 || paperIndex > forms.size()) return 0;
  // Built-in forms are model papers, so their code goes through the model's own mapping; the
  // remaining forms are keyed by position.
  if (forms[paperIndex - 1].flags == kFormBuiltIn) return GDriverContext::WindowsPaperToMediaKey(paperIndex, key);
  return FormKeyFromPosition(paperIndex, key);
}

int32_t GDevmodeHolder::MediaKeyToWindowsPaper(MediaKey key, uint16_t* paperIndex) {
  return MediaKeyToPaperIndex(key, paperIndex, [](const FormInfo1& form, const GMedia& media) {
    return FormMatchesMedia(form, media, FormTolerance{});
  });
}

// Tries the cheapest answer first: the custom key, then a form key turned back into its position,
// then the model's Windows code, and last a search of the forms by size. *paperIndex is written
// only when the answer is 1.
int32_t GDevmodeHolder::MediaKeyToPaperIndex(MediaKey key, uint16_t* paperIndex, const FormAcceptor& accept) {
  if (key == MediaKeys::kFirstCustom) {
    *paperIndex = HolderKeys::kCustomPaperIndex;
    return 1;
  }
  if (key > MediaKeys::kFirstCustom) {
    // Form keys are turned back by subtraction alone: 0x4001 gives 2 and 17383 gives 1000. The
    // form list is not consulted, so the position may lie past its current end.
    if (key > MediaKeys::kLastUserForm) return 0;
    *paperIndex = static_cast<uint16_t>(key - HolderKeys::kFormKeyBase);
    return 1;
  }
  uint16_t code = 0;
  // A code of 0 means that the model's mapping knows the paper but Windows has no code for it;
  // such papers go on to the search by size.
  if (GDriverContext::MediaKeyToWindowsPaper(key, &code) != 0 && code != 0) {
    *paperIndex = code;
    return 1;
  }
  // A model paper without a Windows code: the user or printer form of its size.
  GMediaPool* pool = GetEffectiveMediaPool();
  int32_t orientation = 0;
  uint16_t x = 0, y = 0;
  HeldDevmodeGeometry(&orientation, &x, &y);
  GMedia* media = pool != nullptr ? pool->FindMedia(key, orientation, x, y) : nullptr;
  if (media == nullptr) return 0;
  // Taken after the pool and media lookups, which may read the printer's data and drop the kept
  // list. The acceptor must not read that data either while the loop runs.
  const std::vector<FormInfo1>& forms = SpoolerFormList();
  // The limit keeps i + 1 within the 16-bit paper index. The first matching form wins.
  for (size_t i = 0; i < forms.size() && i < 0xFFFF; ++i) {
    if (forms[i].flags != kFormBuiltIn && accept(forms[i], *media)) {
      *paperIndex = static_cast<uint16_t>(i + 1);
      return 1;
    }
  }
  return 0;
}


// Prefers a model paper of the form's size, so that the media carries the paper's own key; only
// when none matches is a custom media built from the form's size. Both ways give a new object that
// the caller must release.
GMedia* GDevmodeHolder::FormMediaForPaper(int32_t paperIndex, uint16_t x, uint16_t y, int32_t orientation) {
  const std::vector<FormInfo1>& forms = SpoolerFormList();
  if (paperIndex < 1 || static_cast<size_t>(paperIndex) > forms.size()) return nullptr;
  // The one form is copied: what follows may read the printer's data.
  const FormInfo1 form = forms[static_cast<size_t>(paperIndex - 1)];
  GMedia* result = nullptr;
  if (GMediaPool* pool = GetEffectiveMediaPool(); pool != nullptr && GetPaperMapping() != nullptr) {
    std::unique_ptr<GMediaSelectIterator> it(
        pool->Select(orientation, x, y, GMediaPool::kNoMinimum, GMediaPool::kNoMaximum));
    // Stops at the first paper that is in the mapping and matches in size. It is copied because
    // the pool's media is not the caller's to release.
    while (result == nullptr && it && it->Advance()) {
      GMedia* media = it->CurrentMedia();
      if (media != nullptr && GetPaperMapping()->FindByInternalCode(media->GetMediaKey()) != nullptr &&
          FormMatchesMedia(form, *media, FormTolerance{}))
        result = new GMedia(*media);
    }
  }
  if (result == nullptr) {
    // The shorter side goes in as the width whichever way the form was stored; the orientation is
    // passed separately when the media is built.
    GCustomMediaSize size(MediaKeys::kFirstCustom, ToNarrow(form.name).c_str(), kUnitMicrometre,
                          static_cast<uint32_t>(std::min(form.width, form.height)),
                          static_cast<uint32_t>(std::max(form.width, form.height)), 0);
    result = BuildCustomMedia(size, GetDeviceConfiguration(), static_cast<int16_t>(x), static_cast<int16_t>(y),
                              orientation);
  }
  // A media built above carries the job's custom key, which is replaced by the form's own: paper
  // index 120 gives 16503. Index 256 keeps the custom key, as do positions past 1000, which have
  // no form key.
  MediaKey key = 0;
  if (result != nullptr && result->GetMediaKey() == MediaKeys::kFirstCustom &&
      paperIndex != HolderKeys::kCustomPaperIndex && FormKeyFromPosition(static_cast<size_t>(paperIndex), &key) != 0)
    result->SetMediaKey(key);
  return result;
}

// Goes from the key to a paper index and on to the media of that form, using the tree's resolution
// and orientation. A user form with the size of a model paper thus maps to that paper's key.
MediaKey GDevmodeHolder::MapPaperKey(GAttributeComposite* settings, MediaKey key) {
  uint16_t paperIndex = 0;
  if (MediaKeyToWindowsPaper(key, &paperIndex) == 0) return key;
  uint16_t x = 0, y = 0;
  int32_t orientation = 0;
  TreeGeometry(settings, &x, &y, &orientation);
  MediaKey result = key;
  if (GMedia* media = FormMediaForPaper(paperIndex, x, y, orientation)) {
    // Only a model paper's key replaces the given one; a custom or form key found here would say
    // no more than the key passed in.
    if (media->GetMediaKey() < MediaKeys::kFirstCustom) result = media->GetMediaKey();
    DeleteIfUnreferenced(media);
  }
  return result;
}

// A key that leads to a form is checked as that form's media, so a user form is judged by the
// model paper it matches. A key without a paper index is checked as it stands, and a form that
// yields no media answers 0.
int32_t GDevmodeHolder::CheckPaperKey(MediaKey key, int32_t orientation, int16_t x, int16_t y) {
  uint16_t paperIndex = 0;
  if (MediaKeyToWindowsPaper(key, &paperIndex) == 0) return GDriverContext::CheckPaperKey(key, orientation, x, y);
  GMedia* media =
      FormMediaForPaper(paperIndex, static_cast<uint16_t>(x), static_cast<uint16_t>(y), orientation);
  if (media == nullptr) return 0;
  const int32_t answer = GDriverContext::CheckPaperKey(media->GetMediaKey(), orientation, x, y);
  DeleteIfUnreferenced(media);
  return answer;
}

// ---- holder: paper lists ------------------------------------------------------------

int32_t GDevmodeHolder::BuildFormPaperList(MPersistentComponent* list, uint16_t x, uint16_t y, int32_t orientation,
                                           int32_t customWindow) {
  if (list == nullptr) return 0;
  // The window comes before the form list, because looking it up may read the printer's data and
  // drop the list.
  const FormWindow window = CustomSizeWindow(x, y, orientation, customWindow);
  // The kept list itself, not a copy (each rebuild of the job settings comes
  // here): nothing below reads the printer's data, which could drop it.
  const std::vector<FormInfo1>& forms = KeptSpoolerForms();
  int32_t added = 0;
  for (size_t i = 0; i < forms.size(); ++i) {
    const FormInfo1& form = forms[i];
    MediaKey key = 0;
    // Built-in forms are left out because the model's papers already stand for them. The key uses
    // i + 1, since positions count from 1.
    if (form.flags == kFormBuiltIn || FormKeyFromPosition(i + 1, &key) == 0 || !window.Admits(form)) continue;
    // The new size is handed over to the list and not released here. Sides go in shorter first, as
    // in FormMediaForPaper.
    list->Insert(new GCustomMediaSize(key, ToNarrow(form.name).c_str(), kUnitMicrometre,
                                      static_cast<uint32_t>(std::min(form.width, form.height)),
                                      static_cast<uint32_t>(std::max(form.width, form.height)), 0));
    ++added;
  }
  return added;
}

int32_t GDevmodeHolder::RebuildUserPaperList(GAttributeComposite* tree) {
  MPersistentComponent* list = tree != nullptr ? tree->FindById(A::UserCustomSizes) : nullptr;
  if (list == nullptr || list->IsComposite() == 0) return 0;
  // Emptied first, so that a repeated call does not add the same forms twice.
  list->Clear();
  auto* width = dynamic_cast<GValueAttribute*>(tree->FindById(A::CustomWidth));
  auto* height = dynamic_cast<GValueAttribute*>(tree->FindById(A::CustomLength));
  // The job's custom size goes in ahead of the forms, and only when the tree has both sides. The
  // factor 100 turns tenths of a millimetre into thousandths, so 2100 becomes 210000; a negative
  // side becomes 0 before the cast to unsigned. This entry is not part of the returned count.
  if (width != nullptr && height != nullptr)
    list->Insert(new GCustomMediaSize(MediaKeys::kFirstCustom, "", kUnitMicrometre,
                                      static_cast<uint32_t>(std::max<int32_t>(width->GetValue(), 0)) * 100,
                                      static_cast<uint32_t>(std::max<int32_t>(height->GetValue(), 0)) * 100, 0));
  uint16_t x = 0, y = 0;
  int32_t orientation = 0;
  TreeGeometry(tree, &x, &y, &orientation);
  return BuildFormPaperList(list, x, y, orientation, TreeWindow(tree));
}

int32_t GDevmodeHolder::RegisterModelForms(PaperNameLookup lookup, void* user) {
  const uint32_t printer = PrinterHandle();
  // Reads the spooler afresh on each call instead of the kept list, so forms added earlier in this
  // run are seen and two papers of one size are registered once. Built-in forms do not count as
  // taking a size.
  auto sizeTaken = [&](auto&& matches) {
    for (const FormInfo1& form : ::EnumSpoolerForms(printer))
      if (form.flags != kFormBuiltIn && matches(form)) return true;
    return false;
  };
  int32_t added = 0;
  GMediaPool* pool = GetEffectiveMediaPool();
  if (lookup != nullptr && pool != nullptr && GetPaperMapping() != nullptr) {
    int32_t orientation = 0;
    uint16_t x = 0, y = 0;
    HeldDevmodeGeometry(&orientation, &x, &y);
    std::unique_ptr<GMediaSelectIterator> it(
        pool->Select(orientation, x, y, GMediaPool::kNoMinimum, GMediaPool::kNoMaximum));
    while (it && it->Advance()) {
      GMedia* media = it->CurrentMedia();
      GResourceMapping* entry = media != nullptr ? GetPaperMapping()->FindByInternalCode(media->GetMediaKey()) : nullptr;
      // Only papers in the mapping that have no Windows code need a form; the others are already
      // reachable by their code.
      if (entry == nullptr || entry->GetExternalCode() != 0) continue;
      if (sizeTaken([&](const FormInfo1& form) { return FormMatchesMedia(form, *media, FormTolerance{}); })) continue;
      std::u16string name = lookup(entry->GetStringId(), user);
      if (name.size() > 256) name.resize(256);
      if (name.empty()) continue;
      // With update 0 a form that already has this name is left alone and adds nothing to the
      // count.
      added += StorePrinterForm(printer, *media, name, 0);
    }
  }
  GConfiguration* configuration = GetDeviceConfiguration();
  MPersistentComponent* defaults = configuration != nullptr ? configuration->FindById(A::SerializationGroup) : nullptr;
  MPersistentComponent* papers = defaults != nullptr ? defaults->FindById(A::UserCustomSizes) : nullptr;
  if (papers != nullptr && papers->IsComposite() != 0) {
    // The sizes are collected first, so that the walk over the configuration is finished before
    // any form is stored. The pointers still belong to the configuration.
    std::vector<GCustomMediaSize*> sizes;
    std::unique_ptr<MComponentIterator> it(papers->CreateIterator());
    while (it && it->Advance())
      if (auto* size = dynamic_cast<GCustomMediaSize*>(it->Current())) sizes.push_back(size);
    for (GCustomMediaSize* size : sizes) {
      if (sizeTaken([&](const FormInfo1& form) { return FormMatchesCustomSize(form, *size, FormTolerance{}); }))
        continue;
      added += StoreUserForm(printer, *size, kFormPrinter, 0);
    }
  }
  return added > 0 ? 1 : 0;
}

// ---- holder: spooler changes ----------------------------------------------------------

int32_t GDevmodeHolder::AllocateCustomPaperKey(MPersistentComponent* list, GCustomMediaSize* size) {
  if (size == nullptr) return 0;
  // Update 1 lets a second save under the same name change the user's form. A built-in form of
  // that name makes the store fail, and its answer is passed on.
  const int32_t stored = StoreUserForm(PrinterHandle(), *size, kFormUser, 1);
  if (stored != 1) return stored;
  const std::vector<FormInfo1>& forms = SpoolerFormList();
  const std::u16string name = ToWide(size->Name());
  // The key depends on the form's position, so the list is read after the store. The search runs
  // from the end and stops at position 2, because position 1 would give 0x4000, the job's custom
  // key.
  for (size_t i = forms.size(); i >= 2; --i) {
    if (!FormNamesEqual(forms[i - 1].name, name)) continue;
    MediaKey key = 0;
    if (FormKeyFromPosition(i, &key) == 0) return 0;
    size->SetMediaKey(key);
    if (list != nullptr) {
      GCustomMediaSize* old = nullptr;
      std::unique_ptr<MComponentIterator> it(list->CreateIterator());
      while (old == nullptr && it && it->Advance()) {
        auto* entry = dynamic_cast<GCustomMediaSize*>(it->Current());
        // Leaves out the size itself, so that it is not the entry released below.
        if (entry != nullptr && entry != size && entry->Name() == size->Name()) old = entry;
      }
      // The old entry of that name goes before the new one comes in, since its key may belong to
      // an earlier position.
      if (old != nullptr) DeleteIfUnreferenced(list->Remove(old));
      list->Insert(size);
    }
    break;
  }
  // This answer says that the spooler took the form; the size's key and the list change only when
  // the name was also found in the form list.
  return 1;
}

int32_t GDevmodeHolder::RemoveCustomPaper(MPersistentComponent* list, GCustomMediaSize* size,
                                          GAttributeComposite* settings) {
  if (kKernelMode || size == nullptr) return 0;
  // The spooler comes first: if it refuses, the list stays as it was.
  if (FormsDelete(PrinterHandle(), ToWide(size->Name())) != kSpoolOk) return 0;
  if (list != nullptr) {
    // The list is refilled as a whole because the forms behind the deleted one move up and their
    // keys change: after position 120 is deleted, the form at 121 has key 16503 instead of 16504.
    list->Clear();
    uint16_t x = 0, y = 0;
    int32_t orientation = 0;
    TreeGeometry(settings, &x, &y, &orientation);
    BuildFormPaperList(list, x, y, orientation, TreeWindow(settings));
  }
  return 1;
}

// ---- holder: enumerations -------------------------------------------------------------

namespace {

// Shared walk of both enumerations; `trayFilter` decides whether the tray assignments in
// `settings` are applied. The callback gets a running number from 1, the key and the form's name.
// The answer is the number of calls made, including the one that ended the walk.
int32_t EnumForms(GDevmodeHolder& holder, FormCallback callback, void* user, int32_t customWindow,
                  GAttributeComposite* settings, bool trayFilter) {
  // A copy, because the callback may call back into the holder and cause the kept list to be
  // dropped.
  const std::vector<FormInfo1> forms = holder.EnumSpoolerForms();
  if (forms.empty() || callback == nullptr) return 0;
  uint16_t x = 0, y = 0;
  int32_t orientation = 0;
  TreeGeometry(settings, &x, &y, &orientation);
  GFormToTrayDatabase* trays = trayFilter ? TrayDatabase(settings) : nullptr;
  const bool filter = trays != nullptr && trays->HasNonDefaultAssignment();
  const GDevmodeHolder::FormWindow window = holder.CustomSizeWindow(x, y, orientation, customWindow);
  int32_t calls = 0;
  int32_t last = 1;
  // Any callback answer other than 1 ends the walk.
  for (size_t i = 0; i < forms.size() && last == 1; ++i) {
    const FormInfo1& form = forms[i];
    if (!window.Admits(form)) continue;
    MediaKey key = 0;
    if (form.flags == kFormBuiltIn) {
      GResourceMapping* entry =
          holder.GetPaperMapping() != nullptr
              ? holder.GetPaperMapping()->FindByExternalCode(static_cast<uint16_t>(i + 1))
              : nullptr;
      // A built-in form that the model does not map has no key to report.
      if (entry == nullptr) continue;
      key = entry->GetInternalCode();
    } else if (i + 1 > static_cast<size_t>(MediaKeys::kLastUserForm - HolderKeys::kFormKeyBase)) {
      continue;
    } else {
      key = static_cast<MediaKey>(i + 1 + HolderKeys::kFormKeyBase);
    }
    if (filter && !trays->IsFormAssigned(key)) continue;
    last = callback(++calls, key, form.name, user);
  }
  return calls;
}

}  // namespace

int32_t GDevmodeHolder::EnumFormsForTrays(FormCallback callback, void* user, int32_t customWindow,
                                          GAttributeComposite* settings) {
  return EnumForms(*this, callback, user, customWindow, settings, true);
}

int32_t GDevmodeHolder::EnumAvailableForms(FormCallback callback, void* user, int32_t customWindow,
                                           GAttributeComposite* settings) {
  return EnumForms(*this, callback, user, customWindow, settings, false);
}

// Answers the callback's last result, or 1 when it was never called. Here only 0 ends the walk,
// unlike EnumForms, where anything but 1 does. The loop runs over a copy, which the callback
// cannot invalidate.
int32_t GDevmodeHolder::EnumBuiltInForms(BuiltInFormCallback callback, void* user) {
  int32_t last = 1;
  if (callback == nullptr) return last;
  for (const FormInfo1& form : EnumSpoolerForms()) {
    if (form.flags != kFormBuiltIn) continue;
    last = callback(form.name, user);
    if (last == 0) break;
  }
  return last;
}

// Decided by name alone; the dimensions are not compared. The spooler is asked directly, not
// through the kept list.
int32_t GDevmodeHolder::IsBuiltInForm(GCustomMediaSize* size) {
  FormInfo1 form;
  return size != nullptr && GetSpoolerForm(PrinterHandle(), ToWide(size->Name()), &form) && form.flags == kFormBuiltIn
             ? 1
             : 0;
}

// ---- what the DEVMODE asks ------------------------------------------------------------

bool GDevmodeHolder::MediaKeyToWindowsPaper(int16_t key, int16_t* code) const {
  uint16_t index = 0;
  // The DEVMODE asks through const methods, while the lookup may refresh the kept printer data;
  // hence the cast here and in the methods below. *code is untouched when there is no answer.
  if (const_cast<GDevmodeHolder*>(this)->MediaKeyToWindowsPaper(static_cast<MediaKey>(key), &index) == 0) return false;
  *code = static_cast<int16_t>(index);
  return true;
}

bool GDevmodeHolder::WindowsPaperToMediaKey(int16_t code, int16_t* key) const {
  MediaKey out = 0;
  if (const_cast<GDevmodeHolder*>(this)->WindowsPaperToMediaKey(static_cast<uint16_t>(code), &out) == 0)
    return false;
  *key = out;
  return true;
}

int16_t GDevmodeHolder::MapJobPaperKey(MPersistentComponent* settings, int16_t key) const {
  // Settings of another type become null, which MapPaperKey treats as resolution 0 and orientation
  // 0.
  return const_cast<GDevmodeHolder*>(this)->MapPaperKey(dynamic_cast<GAttributeComposite*>(settings), key);
}

bool GDevmodeHolder::PaperCodeAvailable(int32_t orientation, int16_t resolution, int32_t strict, int16_t code) const {
  const auto r = static_cast<uint16_t>(resolution);
  // The one resolution serves for both axes, and `strict` switches the custom-size window on.
  return const_cast<GDevmodeHolder*>(this)->IsPaperAvailable(orientation, r, r, strict,
                                                             static_cast<uint16_t>(code)) != 0;
}

// The names keep the order of the list, because AcceptsForm takes an index into this answer as a
// position in the spooler's list.
std::vector<std::u16string> GDevmodeHolder::SpoolerForms() const {
  const std::vector<FormInfo1>& forms = const_cast<GDevmodeHolder*>(this)->SpoolerFormList();
  std::vector<std::u16string> names;
  names.reserve(forms.size());
  for (const FormInfo1& form : forms) names.push_back(form.name);
  return names;
}

bool GDevmodeHolder::AcceptsForm(const std::vector<std::u16string>& names, size_t index, int32_t orientation,
                                 int16_t x, int16_t y, int32_t strict) const {
  auto* self = const_cast<GDevmodeHolder*>(this);
  const std::vector<FormInfo1>& forms = self->SpoolerFormList();
  // The list may have changed since the names were taken.
  if (index >= forms.size() || index >= names.size() || !FormNamesEqual(forms[index].name, names[index]))
    return false;
  // Only this form is copied: the answer may read the printer's data, which
  // can drop the kept list.
  const FormInfo1 form = forms[index];
  // The single copy is passed with its original index, so the code or key still comes from its
  // place in the full list: index 119 is judged as position 120.
  return self->AvailableFormsAt(&form, index, 1, static_cast<uint16_t>(x), static_cast<uint16_t>(y), orientation,
                                strict)[0] != 0;
}
