/*
 * Shows and edits which paper size and type each input tray holds, on a property page with three
 * linked combo boxes. The feature class reads the assignments from a database in the document
 * settings; every change is made on a deep copy, which WriteBack then puts in place of the old
 * one. The wrapper class fills the boxes through the feature, where the current tray decides which
 * sizes and built-in types are offered, and OnMessage turns the user's selections into
 * assignments. A static initialiser at the end ties the page's builder to its template id.
 */
#include "ui/formstab.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/osfwin32.h"
#include "settings/attributecomposite.h"
#include "settings/drivercontext.h"
#include "settings/formtray.h"
#include "settings/paperhandling.h"
#include "ui/aboutbox.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "winnt40/displaystringloader.h"
#include "winnt40/modaldialog.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace Ft = FormsTabIds;

namespace {

// The id doubles as the string resource of the text shown, while the key is fixed text, so stored
// names and the heavy type check do not depend on the resource strings.
struct BuiltInType {
  int16_t id;
  const char16_t* key;  // the name stored with an assignment
};
// The built-in paper types offered, in string-id order.
constexpr std::array<BuiltInType, 16> kTypes = {{{11102, u"Plain"},
                                                 {11103, u"Preprinted"},
                                                 {11104, u"Letterhead"},
                                                 {11105, u"Transparency"},
                                                 {11106, u"Prepunched"},
                                                 {11107, u"Labels"},
                                                 {11108, u"Bond"},
                                                 {11109, u"Recycled"},
                                                 {11110, u"Color"},
                                                 {11111, u"Card Stock"},
                                                 {11119, u"Heavy"},
                                                 {11120, u"Envelope"},
                                                 {11121, u"Gloss"},
                                                 {11140, u"Light"},
                                                 {11142, u"Heavy Gloss"},
                                                 {11143, u"Gloss Film"}}};

// Types too heavy for the trays 1 and 3.
constexpr std::array<const char16_t*, 5> kHeavyTypes = {u"Card Stock", u"Heavy Gloss", u"Heavy", u"Envelope",
                                                         u"Labels"};
// Paper keys the trays 1 and 3 take.
constexpr std::array<int16_t, 9> kTray1Papers = {1, 6, 17, 23, 27, 40, 42, 56, 58};
constexpr std::array<int16_t, 2> kTray3Papers = {1, 23};

// Walks the tree depth first and passes through nodes that are not trays, so trays nested in other
// components are found too. It does not look for trays inside a tray.
template <class F>
void ForEachTray(MPersistentComponent* node, F&& f) {
  ForEachChildOf(node, [&](MPersistentComponent* child) {
    if (auto* tray = dynamic_cast<GTray*>(child))
      f(tray);
    else
      ForEachTray(child, f);
    return true;
  });
}

// Comparison is by ==, so a std::u16string sought among the char16_t pointers of kHeavyTypes is
// compared by content and not by address.
template <class Array, class T>
bool Contains(const Array& array, const T& value) {
  return std::find(array.begin(), array.end(), value) != array.end();
}

}  // namespace

// ---- the feature ----

bool GFormToTrayFeature::EnumTrays(std::vector<int16_t>* codes, std::vector<std::u16string>* names) {
  // A false result means there is no pool at all, which PurgeStaleAssociations must tell apart
  // from a list of trays. Both vectors are appended to, not cleared.
  MPersistentComponent* pool = session_->CapabilityAccessor().FindComposite(90);
  if (pool == nullptr) return false;
  ForEachChildOf(pool, [&](MPersistentComponent* child) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
    if (device == nullptr || device->GetKind() != GPaperHandlingDevice::kInputDevice || device->IsInstalled() == 0)
      return true;
    ForEachTray(device, [&](GTray* tray) {
      codes->push_back(tray->GetSourceCode());
      if (names == nullptr) return;
      // A tray without a display string is listed under its own name, which also keeps names and
      // codes the same length, as FillTrays indexes both together.
      std::u16string name = GDisplayStringLoader(GetResourceModule(), &tray->DisplayString()).Load();
      names->push_back(name.empty() ? Utf8ToUtf16(tray->Name()) : name);
    });
    return true;
  });
  return true;
}

int32_t GFormToTrayFeature::EnumForms(int32_t (*callback)(int32_t, MediaKey, const std::u16string&, void*),
                                      void* context) {
  GDriverContext* driver = session_->Driver();
  return driver != nullptr ? driver->EnumAvailableForms(callback, context, 1, session_->Settings()) : 0;
}

// Looked up anew on each call, since WriteBack swaps the object; a pointer from here must not be
// kept across a write. Null when the settings hold no such database.
GFormToTrayDatabase* GFormToTrayFeature::Database() {
  return dynamic_cast<GFormToTrayDatabase*>(session_->DocumentAccessor().FindTyped(Ft::kDatabase, 1012));
}

// Custom types have no number of their own: the first string attribute counts as kFirstCustomType,
// the next as one more, and so on. For the list "A", "B" the name "B" gives kFirstCustomType + 1.
// Of equal names the first wins, and 0 means not found.
int16_t GFormToTrayFeature::CustomTypeId(const std::u16string& name) {
  int16_t id = 0;
  int16_t next = Ft::kFirstCustomType;
  ForEachChildOf(session_->FindCustomMediaNames(), [&](MPersistentComponent* child) {
    auto* text = dynamic_cast<GStringAttribute*>(child);
    // Other children take no number. NextCustomType skips them in the same way, which keeps the
    // two numberings equal.
    if (text == nullptr) return true;
    if (Utf8ToUtf16(text->String()) == name) id = next;
    ++next;
    return id == 0;
  });
  return id;
}

void GFormToTrayFeature::GetAssignment(int16_t tray, int16_t* form, int16_t* type) {
  GFormToTrayDatabase* database = Database();
  *form = GFormToTrayDatabase::kNoForm;
  *type = Ft::kUnspecified;
  // The values are set in layers: fixed ones without a database, then the database's defaults,
  // then the tray's own association if it has one.
  if (database == nullptr) return;
  *form = database->GetDefaultForm();
  *type = database->GetDefaultMediaType();
  GFormToTrayAssociation* association = database->FindByTray(tray);
  if (association == nullptr) return;
  *form = association->GetFormKey();
  *type = association->GetMediaType();
  // A user-defined type is found by its name; a name no longer listed is no type.
  if (*type >= Ft::kFirstCustomType) {
    // The stored number is not trusted because it depends on list position. If "A" is removed from
    // "A", "B", an assignment stored with "B" as kFirstCustomType + 1 now resolves to
    // kFirstCustomType.
    const int16_t id = association->Name().empty() ? 0 : CustomTypeId(association->Name());
    *type = id != 0 ? id : Ft::kUnspecified;
  }
}

void GFormToTrayFeature::WriteBack(GFormToTrayDatabase* copy) {
  // Takes over the copy: it is deleted on return unless Insert receives it, so callers must not
  // touch it afterwards.
  std::unique_ptr<GFormToTrayDatabase> owned(copy);
  GAttributeAccessor settings = session_->DocumentAccessor();
  if (GFormToTrayDatabase* old = Database()) {
    // Comes before Replace, while the old database is still the one in the settings.
    session_->RecordChange(old, nullptr);
    settings.Replace(Ft::kDatabase, copy);
    return;
  }
  // First assignment: the database joins the printer's settings.
  MPersistentComponent* physical = session_->Settings() != nullptr ? session_->Settings()->FindById(Ft::kPhysicalGroup)
                                                                   : nullptr;
  // The physical group is preferred; without it the database goes directly under the settings
  // root.
  MPersistentComponent* home = physical != nullptr ? physical : session_->Settings();
  // Ownership is given up only when there is somewhere to insert; without settings the copy is
  // freed and nothing is stored.
  if (home != nullptr) home->Insert(owned.release());
}

// The live database is never edited, so WriteBack can still hand its unchanged state to
// RecordChange. Without a database a new one is started.
void GFormToTrayFeature::SetAssignmentNamed(int16_t tray, int16_t form, int16_t type, const std::u16string& typeName) {
  GFormToTrayDatabase* database = Database();
  auto* copy = database != nullptr ? static_cast<GFormToTrayDatabase*>(database->DeepCopy())
                                   : new GFormToTrayDatabase(Ft::kDatabase);
  copy->SetAssignment(tray, form, type, typeName);
  WriteBack(copy);
}

void GFormToTrayFeature::ClearAll() {
  GFormToTrayDatabase* database = Database();
  // Nothing is assigned without a database, and none is created just to be empty.
  if (database == nullptr) return;
  auto* copy = static_cast<GFormToTrayDatabase*>(database->DeepCopy());
  copy->Clear();
  WriteBack(copy);
}

void GFormToTrayFeature::PurgeStaleAssociations() {
  std::vector<int16_t> installed;
  GFormToTrayDatabase* database = Database();
  // Without a tray pool the installed list would be empty and every assignment would look stale,
  // so nothing is purged then.
  if (database == nullptr || !EnumTrays(&installed, nullptr)) return;
  std::vector<int16_t> assigned;
  database->CollectTrayKeys(assigned);
  auto* copy = static_cast<GFormToTrayDatabase*>(database->DeepCopy());
  int32_t removed = 0;
  // With trays 1, 3 and 4 assigned and 1 and 4 installed, only the assignment of 3 is removed.
  for (int16_t tray : assigned)
    if (!Contains(installed, tray)) removed += copy->RemoveAssignment(tray);
  // The settings are written only after a real removal, so a run that finds nothing stale records
  // no change.
  if (removed != 0)
    WriteBack(copy);
  else
    delete copy;
}

int16_t GFormToTrayFeature::CurrentTray() { return GetDocumentInt(Ft::kCurrentTray); }

void GFormToTrayFeature::SetCurrentTray(int16_t tray) {
  GAttributeAccessor settings = session_->DocumentAccessor();
  // Without the setting in the model the page keeps its tray for the sheet's lifetime.
  if (settings.FindValue(Ft::kCurrentTray) != nullptr)
    settings.SetInt(Ft::kCurrentTray, tray);
  else
    session_->DeviceSettingsAccessor().SetInt(Ft::kCurrentTray, tray);
}

// The reverse of CustomTypeId for custom types; for built-in ones it gives the stored key. It
// resets and moves the shared cursor customPosition_, so it must not be called inside a loop over
// NextCustomType.
std::u16string GFormToTrayFeature::TypeName(int16_t type) {
  for (const BuiltInType& t : kTypes)
    if (t.id == type) return t.key;
  // An id below the custom range that the table lacks has no name, and the empty string says so.
  if (type < Ft::kFirstCustomType) return {};
  int16_t next = Ft::kFirstCustomType;
  std::u16string name;
  ResetCustomTypes();
  while (NextCustomType(&name))
    if (next++ == type) return name;
  return {};
}

// Goes by name, not by id, so a custom type named "Labels" is judged like the built-in one. Trays
// other than 1 and 3 exclude nothing.
bool GFormToTrayFeature::IsTypeExcludedForTray(int16_t type) {
  const int16_t tray = CurrentTray();
  return (tray == 1 || tray == 3) && Contains(kHeavyTypes, TypeName(type));
}

bool GFormToTrayFeature::IsFormExcludedForTray(int16_t form, int16_t tray) {
  int32_t key = form;
  // The key is mapped in place first, and the lists are checked against the result. Key 6 is then
  // taken by tray 1 but excluded for tray 3; other trays take every form.
  ResolveCustomPaperId(&key, session_);
  if (tray == 1) return !Contains(kTray1Papers, static_cast<int16_t>(key));
  if (tray == 3) return !Contains(kTray3Papers, static_cast<int16_t>(key));
  return false;
}

int16_t GFormToTrayFeature::DefaultPaperKey() { return static_cast<int16_t>(session_->GetLocaleRegion()); }

// Each call walks the list from its start and passes over the customPosition_ entries already
// given out. ResetCustomTypes must come first to start a new round.
bool GFormToTrayFeature::NextCustomType(std::u16string* name) {
  size_t index = 0;
  bool found = false;
  ForEachChildOf(session_->FindCustomMediaNames(), [&](MPersistentComponent* child) {
    auto* text = dynamic_cast<GStringAttribute*>(child);
    if (text == nullptr) return true;
    if (index++ == customPosition_) {
      *name = Utf8ToUtf16(text->String());
      found = true;
    }
    return !found;
  });
  // Moves only after a hit, so calls past the end keep returning false and leave the name as it
  // was.
  if (found) ++customPosition_;
  return found;
}

// ---- the wrapper ----

GFormToTrayLinkWrapper::GFormToTrayLinkWrapper(GFormToTrayFeature* feature, const int32_t* table)
    : GWrapper(feature, table), feature_(feature) {}

// The wrapper owns the feature that ComposeNtFormsPage creates for it.
GFormToTrayLinkWrapper::~GFormToTrayLinkWrapper() { delete feature_; }

// Each item carries its tray's source code as data, and selections are set and read by that code
// rather than by position. Without a tray pool the list is simply empty.
void GFormToTrayLinkWrapper::FillTrays() {
  trays_.ResetContent();
  std::vector<int16_t> codes;
  std::vector<std::u16string> names;
  feature_->EnumTrays(&codes, &names);
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] != Ft::kHiddenTray1 && codes[i] != Ft::kHiddenTray2) trays_.AddItem(names[i], codes[i]);
}

// Static because EnumForms takes a plain function pointer; the context brings back the wrapper
// that asked.
int32_t GFormToTrayLinkWrapper::MediaNameCallback(int32_t, MediaKey formKey, const std::u16string& name,
                                                  void* context) {
  return static_cast<GFormToTrayLinkWrapper*>(context)->AddFormItem(formKey, name);
}

int32_t GFormToTrayLinkWrapper::AddFormItem(int16_t formKey, const std::u16string& name) {
  const int16_t tray = feature_->CurrentTray();
  // The fallback tray lists every form, even one the exclusion rule would leave out.
  if (!feature_->IsFormExcludedForTray(formKey, tray) || tray == Ft::kFallbackTray) sizes_.AddItem(name, formKey);
  return 1;
}

void GFormToTrayLinkWrapper::FillForms() {
  sizes_.ResetContent();
  std::u16string unspecified;
  LoadUIString(Ft::kUnspecified, &unspecified);
  // The data 0 marks an unspecified size, which OnMessage tests for; the type list uses
  // kUnspecified itself as its mark.
  sizes_.AddItem(unspecified, 0);
  feature_->EnumForms(&GFormToTrayLinkWrapper::MediaNameCallback, this);
}

void GFormToTrayLinkWrapper::FillTypes() {
  types_.ResetContent();
  std::u16string text;
  LoadUIString(Ft::kUnspecified, &text);
  types_.AddItem(text, Ft::kUnspecified);
  const bool heavyAllowed = feature_->CurrentTray() == Ft::kFallbackTray;
  for (const BuiltInType& t : kTypes) {
    // A type whose text cannot be loaded is left out rather than shown as a blank entry.
    if (LoadUIString(static_cast<uint32_t>(t.id), &text) <= 0) continue;
    if (feature_->IsTypeExcludedForTray(t.id) && !heavyAllowed) continue;
    types_.AddItem(text, t.id);
  }
  // The numbers are dealt out in list order and must match those of CustomTypeId and TypeName, or
  // a stored assignment would get another type's name.
  int16_t id = Ft::kFirstCustomType;
  feature_->ResetCustomTypes();
  while (feature_->NextCustomType(&text)) types_.AddItem(text, id++);
}

// The boxes are attached before they are filled. Nothing is selected yet; that is left to Refresh.
void GFormToTrayLinkWrapper::OnAttach() {
  trays_.Attach(dialog_, Ft::kTrays);
  sizes_.Attach(dialog_, Ft::kSizes);
  types_.Attach(dialog_, Ft::kTypes);
  FillTrays();
  FillForms();
  FillTypes();
}

void GFormToTrayLinkWrapper::Prepare() { SetState(feature_->GetState()); }

void GFormToTrayLinkWrapper::Refresh(int32_t full) {
  if (full == 0) return;
  int16_t tray = feature_->CurrentTray();
  FillTrays();
  if (trays_.SelectByData(tray) < 0) {
    // A tray no longer installed: the fallback tray, or the first one listed.
    tray = Ft::kFallbackTray;
    // When the fallback tray is not listed either, the first listed one is taken; with an empty
    // list the fallback code stays.
    if (trays_.SelectByData(tray) < 0 && trays_.GetCount() > 0) tray = static_cast<int16_t>(trays_.GetItemData(0));
    trays_.SelectByData(tray);
  }
  // Must come before FillForms and FillTypes, which read the current tray back to decide what to
  // offer.
  feature_->SetCurrentTray(tray);
  int16_t form = 0, type = Ft::kUnspecified;
  feature_->GetAssignment(tray, &form, &type);
  FillForms();
  // An assigned size that this tray does not offer shows as unspecified. Only the display changes;
  // the database keeps its value until the user picks something.
  if (sizes_.SelectByData(form) < 0) sizes_.SelectByData(0);
  FillTypes();
  if (types_.SelectByData(type) < 0) types_.SelectByData(Ft::kUnspecified);
}

// Stores the three selections together as one assignment. The value -1 means a box has no
// selection, and then nothing is written.
void GFormToTrayLinkWrapper::OnCommand() {
  const LParam tray = trays_.GetSelectedData(), form = sizes_.GetSelectedData(), type = types_.GetSelectedData();
  if (tray == -1 || form == -1 || type == -1) return;
  const auto typeId = static_cast<int16_t>(type);
  feature_->SetAssignmentNamed(static_cast<int16_t>(tray), static_cast<int16_t>(form), typeId,
                               typeId == Ft::kUnspecified ? std::u16string() : feature_->TypeName(typeId));
}

int32_t GFormToTrayLinkWrapper::OnMessage(uint32_t message, WParam wParam, LParam lParam) {
  // Bit 0: the user may not change settings (bit 1 is set on every device sheet).
  if ((feature_->IsLocked() & 1) != 0) return GWrapper::OnMessage(message, wParam, lParam);
  if (message != Wm::kCommand) return 0;
  // In a command message the low word is the control's id and the high word its notification code.
  const uint16_t id = LoWord(wParam), code = HiWord(wParam);
  if (id == Ft::kClearAll && code == Nc::kBnClicked) {
    feature_->ClearAll();
    Refresh(1);
    SetFocus(GetDlgItem(dialog_, Ft::kClearAll));
    return 1;
  }
  if (code != Nc::kCbnSelChange) return 0;
  switch (id) {
    case Ft::kTrays:
      // Picking a tray writes no assignment; it changes the tray in view, and Refresh then loads
      // that tray's size and type.
      if (trays_.GetSelectedData() != -1) feature_->SetCurrentTray(static_cast<int16_t>(trays_.GetSelectedData()));
      Refresh(1);
      return 1;
    case Ft::kSizes:
      // A type without a size is not kept: setting the size to unspecified clears the type too.
      // The box is changed before OnCommand, which reads all three boxes again.
      if (sizes_.GetSelectedData() == 0 && types_.GetSelectedData() != Ft::kUnspecified)
        types_.SelectByData(Ft::kUnspecified);
      OnCommand();
      return 1;
    case Ft::kTypes:
      // The counterpart of the size case: choosing a type while the size is unspecified first
      // selects the locale's default paper, so that both are stored.
      if (types_.GetSelectedData() != Ft::kUnspecified && sizes_.GetSelectedData() == 0)
        sizes_.SelectByData(feature_->DefaultPaperKey());
      OnCommand();
      return 1;
    default:
      return 0;
  }
}

// ---- the page ----

namespace {

void RegisterNtFormsTemplate() {
  using K = ControlKind;
  RegisterDialogTemplate(
      {Ft::kTemplate,
       u"NT Forms",
       {0, 0, 318, 258},
       {{Ft::kGroup, K::kGroupBox, u"Paper in the Trays", {7, 7, 311, 160}},
        {Ft::kText1, K::kStatic, u"The paper loaded in each tray:", {15, 21, 305, 31}},
        {Ft::kTraysLabel, K::kStatic, u"A&vailable Trays:", {15, 40, 120, 50}},
        {Ft::kTrays, K::kComboBox, u"", {125, 37, 303, 51}},
        {Ft::kText2, K::kGroupBox, u"Loaded Paper", {15, 62, 303, 126}},
        {Ft::kSizesLabel, K::kStatic, u"&Size (Forms):", {23, 79, 120, 89}},
        {Ft::kSizes, K::kComboBox, u"", {125, 76, 295, 90}},
        {Ft::kTypesLabel, K::kStatic, u"&Type:", {23, 103, 120, 113}},
        {Ft::kTypes, K::kComboBox, u"", {125, 100, 295, 114}, true, true, 0, true},
        {Ft::kText3, K::kStatic, u"The Paper tab offers the paper loaded.", {15, 136, 305, 146}},
        {Ft::kClearAll, K::kPushButton, u"&Clear All", {7, 168, 77, 184}},
        {Ft::kText4, K::kStatic, u"Removes every assignment.", {85, 172, 311, 182}},
        {11525, K::kPushButton, u"A&bout...", {7, 234, 67, 250}}}});
}

}  // namespace

void ComposeNtFormsPage(GPropertyPage* page, GUISession* session, int32_t) {
  RegisterNtFormsTemplate();
  // Pairs of a control id and a number, ended by 0, 0. A label shares its box's number, as
  // kTraysLabel and kTrays both have 701. The table is static so that the pointer given to the
  // wrapper stays valid after the return.
  static const int32_t kTable[] = {Ft::kTrays,       701, Ft::kSizes, 702, Ft::kTypes, 703, Ft::kClearAll, 704,
                                   Ft::kTraysLabel,  701, Ft::kSizesLabel, 702, Ft::kTypesLabel, 703, Ft::kGroup, -1,
                                   Ft::kText1,       -1,  Ft::kText2, -1,  Ft::kText3, -1,  Ft::kText4, -1, 0, 0};
  page->AddWrapper(new GFormToTrayLinkWrapper(new GFormToTrayFeature(session), kTable));
  page->AddWrapper(new GAboutButtonWrapper(new GAboutFeature(session), AboutIds::kButtonTable));
}

namespace {
// The call is what matters here: it runs during static initialisation, so the builder is known
// before any code asks for the page.
const bool kFormsRegistered = SetPageContents(Ft::kTemplate, &ComposeNtFormsPage);
}  // namespace
