/*
 * Keeps the document's watermark records and the one record under edit in step, and connects the
 * selection to two controls on the Effects tab. Features on one session find a common editing
 * state through a registry key and count themselves in and out. Editing runs in a cycle:
 * LoadSelected deep-copies a record out of the list, the setters change that copy and raise a
 * generation counter, and Commit puts a fresh copy back and selects it. The mode decides whether
 * Commit stores anything and whether it replaces an old record. The selection wrappers write their
 * settings directly and redraw when the session reports a change.
 */
#include "ui/watermarklist.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "core/component.h"
#include "core/osfwin32.h"
#include "settings/attributecomposite.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"
#include "winnt40/watermarks.h"

namespace W = WatermarkIds;
namespace M = WatermarkMode;

namespace {

// The selection group 379, or the whole document when it is missing.
GAttributeAccessor Selection(GUISession* session) {
  // SelectComposite narrows the copy, so the untouched accessor is still there to return when
  // group 379 cannot be selected.
  GAttributeAccessor accessor = session->DocumentAccessor();
  GAttributeAccessor group = accessor;
  return group.SelectComposite(379) != 0 ? group : accessor;
}

// Finds the setting or creates it with the initial value. The second lookup fetches the node as
// the session now holds it; it can still come back null, so callers test the result.
GValueAttribute* DeviceValue(GUISession* session, int32_t id, int16_t initial) {
  auto* node = dynamic_cast<GValueAttribute*>(session->FindDeviceSetting(id));
  if (node == nullptr) {
    session->AddDeviceSetting(new GValueAttribute(initial, id));
    node = dynamic_cast<GValueAttribute*>(session->FindDeviceSetting(id));
  }
  return node;
}

// Reading has a side effect: a missing setting is created with value 0.
int16_t ReadDevice(GUISession* session, int32_t id) {
  GValueAttribute* node = DeviceValue(session, id, 0);
  return node != nullptr ? node->GetValue() : 0;
}

void WriteDevice(GUISession* session, int32_t id, int16_t value) {
  if (GValueAttribute* node = DeviceValue(session, id, value)) node->SetValue(value);
}

// A missing record, a missing member and a member that is no string all read as the empty text, so
// callers cannot tell them apart from a stored empty string.
std::string TextOf(MPersistentComponent* record, int32_t id) {
  auto* text = dynamic_cast<GStringAttribute*>(record != nullptr ? record->FindById(id) : nullptr);
  return text != nullptr ? text->String() : std::string();
}

// Updates the member in place when the record has it and adds it otherwise, so records with few
// members, such as the blank one of LoadSelected, can be filled in step by step.
void PutText(GAttributeComposite* record, int32_t id, const std::string& text) {
  if (auto* node = dynamic_cast<GStringAttribute*>(record->FindById(id)))
    node->SetString(text);
  else
    record->Insert(new GStringAttribute(text, id));
}

void PutValue(GAttributeComposite* record, int32_t id, int16_t value) {
  if (GValueAttribute* node = FindValueAttribute(record, id))
    node->SetValue(value);
  else
    record->Insert(new GValueAttribute(value, id));
}

std::string Lower(std::string text) {
  // Works byte by byte on UTF-8. The cast to unsigned char is required, because tolower is
  // undefined for the negative values a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The point size a size string gives; 100 when it is no number.
int16_t PointsOf(const std::u16string& text) {
  int32_t points = 0;
  // Reads leading digits and stops at the first other character: "72 pt" gives 72, while "pt 72",
  // "0" and an empty text give 100.
  for (char16_t c : text) {
    if (c < u'0' || c > u'9' || points > 3276) break;
    points = points * 10 + (c - u'0');
  }
  return static_cast<int16_t>(points > 0 ? points : 100);
}

// The code page of the resource module's first translation.
int32_t ResourceCodePage() {
  GFileVersionInfo info(GetResourceModule());
  uint16_t language = 0;
  uint16_t codePage = 0;
  info.Translation(&language, &codePage);
  // A module without translations gives -1, which keeps that case apart from a code page number.
  return info.Count() != 0 ? codePage : -1;
}

// Builds one complete record on the heap; the caller takes the pointer and BuildDefaults passes it
// on to the list.
GAttributeComposite* DefaultRecord(const DefaultWatermark& mark, const DefaultWatermarkFace& face, int16_t grey) {
  std::u16string text;
  if (LoadUIString(static_cast<uint32_t>(mark.textId), &text) == 0) text = mark.text;
  std::u16string size;
  LoadUIString(static_cast<uint32_t>(mark.sizeId), &size);
  const std::string message = Utf16ToUtf8(text);
  auto* record = new GAttributeComposite(W::kRecord);
  // The mark with index 0 gets an empty name but keeps its message. This is the record
  // LoadSelected falls back to when nothing is selected, and FillList leaves it out of the combo.
  record->Insert(new GStringAttribute(mark.index == 0 ? std::string() : message, W::kName));
  record->Insert(new GStringAttribute(message, W::kMessage));
  record->Insert(new GStringAttribute(Utf16ToUtf8(face.face), W::kFace));
  record->Insert(new GValueAttribute(static_cast<int16_t>(face.charSet), W::kCharset));
  // Uses the same style numbers as SetStyle: 1 is bold and 0 is regular.
  record->Insert(new GValueAttribute(mark.bold ? 1 : 0, W::kStyle));
  record->Insert(new GValueAttribute(0, W::kUnused389));
  record->Insert(new GValueAttribute(PointsOf(size), W::kSize));
  record->Insert(new GValueAttribute(0, W::kWidth));
  record->Insert(new GValueAttribute(1, W::kAngleMode));
  record->Insert(new GValueAttribute(0, W::kAngle));
  record->Insert(new GValueAttribute(0, W::kUnused396));
  record->Insert(new GValueAttribute(0, W::kUnused397));
  // One grey goes into the three colour parts and the shade. With 224, for example, no row of
  // kColours or kShades matches, so ColorId answers kGray and ShadeId answers kVeryLight.
  for (int32_t id : {W::kRed, W::kGreen, W::kBlue, W::kShade}) record->Insert(new GValueAttribute(grey, id));
  record->Insert(new GValueAttribute(mark.index, W::kIndex));
  return record;
}

struct ColourEntry {
  uint16_t id;
  int16_t red, green, blue;
};
// Grey has no row here: SetColor and ColorId both treat it as the answer for whatever the table
// does not contain. A new row must have its own colour values, since ColorId returns the first
// match.
constexpr std::array<ColourEntry, 6> kColours = {{{W::kColourRed, 255, 0, 0},
                                                  {W::kColourYellow, 255, 255, 0},
                                                  {W::kColourGreen, 0, 255, 0},
                                                  {W::kColourCyan, 0, 255, 255},
                                                  {W::kColourBlue, 0, 0, 255},
                                                  {W::kColourMagenta, 255, 0, 255}}};

struct ShadeEntry {
  uint16_t id;
  int16_t level;
};
// kVeryLight has no row. SetShade gives it level 224 and ShadeId returns it for a level not found
// here, so the two functions have to stay in step.
constexpr std::array<ShadeEntry, 8> kShades = {{{W::kLightest, 255},
                                                {W::kLight, 192},
                                                {W::kMediumLight, 160},
                                                {W::kMedium, 128},
                                                {W::kMediumDark, 96},
                                                {W::kDark, 64},
                                                {W::kVeryDark, 32},
                                                {W::kDarkest, 0}}};

}  // namespace

// ---- shared state ----

GWatermarkListFeature::GWatermarkListFeature(GUISession* session) : GFeature(session) {
  // Joins the state another feature has registered, or creates and registers one when the key is 0
  // or the lookup finds nothing. The cast is unchecked, so this key must refer to a
  // GWatermarkEditState and no other object.
  const int16_t key = ReadDevice(session_, W::kStateKey);
  if (key != 0) state_ = static_cast<GWatermarkEditState*>(session_->LookupObject(key));
  if (state_ == nullptr) {
    state_ = new GWatermarkEditState;
    WriteDevice(session_, W::kStateKey, session_->RegisterObject(state_));
  }
  ++state_->users;
  // Starting from the current generation makes AnyFieldChanged report changes made after this
  // feature joined, not earlier ones.
  seen_ = state_->generation;
}

GWatermarkListFeature::~GWatermarkListFeature() {
  // The last feature out removes the registry entry and clears the key before freeing the state,
  // so a feature created later starts a new one instead of finding a dead pointer. The session
  // must outlive its features, because it is used here.
  if (--state_->users > 0) return;
  const int16_t key = ReadDevice(session_, W::kStateKey);
  if (key != 0) session_->UnregisterObject(key);
  WriteDevice(session_, W::kStateKey, 0);
  delete state_;
}

int16_t GWatermarkListFeature::StateKey() { return ReadDevice(session_, W::kStateKey); }

GAttributeComposite* GWatermarkListFeature::List() {
  return dynamic_cast<GAttributeComposite*>(session_->FindWatermarkList());
}

void GWatermarkListFeature::SetMode(int16_t mode) {
  // The generation rises even when the mode stays the same, so the other features also notice a
  // reload or a commit that ends in the same mode.
  state_->mode = mode;
  ++state_->generation;
}

std::string GWatermarkListFeature::Selected() {
  std::string name;
  Selection(session_).GetString(W::kSelected, &name);
  return name;
}

std::string GWatermarkListFeature::WorkingName() { return TextOf(Working(), W::kName); }
std::string GWatermarkListFeature::WorkingMessage() { return TextOf(Working(), W::kMessage); }
std::string GWatermarkListFeature::WorkingFace() { return TextOf(Working(), W::kFace); }

int16_t GWatermarkListFeature::WorkingValue(int32_t id, int16_t fallback) {
  return Working() != nullptr ? FindValueOr(Working(), id, fallback) : fallback;
}

void GWatermarkListFeature::BuildDefaults() {
  GAttributeComposite* list = List();
  // Does nothing once the list has a record, so LoadSelected can call it each time. The change is
  // recorded before the first insert.
  if (list == nullptr || list->Count() != 0) return;
  session_->RecordChange(list, nullptr);
  // The printer's own defaults: one face per code page, whatever the OS family.
  const DefaultWatermarkFace face = DefaultWatermarkFaceFor(ResourceCodePage());
  // Grey falls back to 224 when the document has no default grey, which the controls show as the
  // very light shade.
  int16_t grey = 0;
  if (session_->DocumentAccessor().GetInt(W::kDefaultGrey, &grey) == 0) grey = 224;
  for (const DefaultWatermark& mark : kDefaultWatermarks) list->Insert(DefaultRecord(mark, face, grey));
}

MPersistentComponent* GWatermarkListFeature::FindByName(const std::string& name) {
  MPersistentComponent* found = nullptr;
  // Names must match exactly, including case. An empty name finds the record whose name is empty
  // or missing, which LoadSelected uses to get the record for no watermark.
  ForEachChildOf(List(), [&](MPersistentComponent* record) {
    if (record->GetId() == W::kRecord && record->IsComposite() != 0 && TextOf(record, W::kName) == name)
      found = record;
    return found == nullptr;
  });
  return found;
}

void GWatermarkListFeature::LoadSelected() {
  // Drops the old copy without storing it, so unsaved edits are lost unless Commit ran first. The
  // defaults are built before the search so that a new document already has records to find.
  state_->working.reset();
  BuildDefaults();
  const std::string name = Selected();
  MPersistentComponent* record = name.empty() ? nullptr : FindByName(name);
  if (record == nullptr) {
    // The selected name has no record any more: the selection is cleared and the empty-name record
    // is loaded in its place.
    if (!name.empty()) SetSelected(std::string());
    record = FindByName(std::string());
  }
  // A deep copy keeps edits away from the list until Commit, so dropping the copy is enough to
  // abandon them.
  MPersistentComponent* duplicate = record != nullptr ? record->DeepCopy() : nullptr;
  auto* copy = dynamic_cast<GAttributeComposite*>(duplicate);
  if (copy == nullptr) {
    // A record that is no group (stored settings may hold anything) is not loaded.
    if (duplicate != nullptr) DeleteIfUnreferenced(duplicate);
    // A list without an empty-name record: a blank record stands for none.
    copy = new GAttributeComposite(W::kRecord);
    copy->Insert(new GStringAttribute(std::string(), W::kName));
    copy->Insert(new GStringAttribute(std::string(), W::kMessage));
  }
  state_->working.reset(copy);
  // The local name still holds the old selection after a fallback, so the record's own name is
  // tested too. If "Draft" is selected but its record is gone, name is "Draft", the loaded
  // record's name is empty, and the mode becomes kNone. The mode is set last so that the
  // generation rises once the new copy is in place.
  SetMode(!name.empty() && record != nullptr && !TextOf(record, W::kName).empty() ? M::kStored : M::kNone);
}

void GWatermarkListFeature::Commit() {
  const int16_t mode = state_->mode;
  // In modes kNone and kStored there is nothing to store.
  if ((mode != M::kNew && mode != M::kNewEdited && mode != M::kStoredEdited) || Working() == nullptr) return;
  // The working name is stored as it stands, so SetUniqueName has to run first when the message
  // has changed.
  const std::string name = WorkingName();
  if (name.empty()) return;
  // The list gets its own copy, and the working copy stays available for further editing.
  std::unique_ptr<GAttributeComposite> stored(dynamic_cast<GAttributeComposite*>(Working()->DeepCopy()));
  // The old record is found through the selection, which still holds its former name, so a renamed
  // watermark replaces its old record instead of being added beside it. This also clears the
  // selection; SetSelected below sets it again.
  if (mode == M::kStoredEdited) DeleteSelected();
  GAttributeComposite* list = List();
  if (list == nullptr || !stored) return;
  session_->RecordChange(list, nullptr);
  list->Insert(stored.release());
  SetSelected(name);
  SetMode(M::kStored);
}

void GWatermarkListFeature::DeleteSelected() {
  const int16_t mode = state_->mode;
  const std::string name = Selected();
  GAttributeComposite* list = List();
  // In the two new modes the working copy is not in the list yet, so no record is removed and just
  // the selection is cleared. The mode and the working copy stay as they are; a caller that goes
  // on editing has to reload or set them.
  if ((mode == M::kStored || mode == M::kStoredEdited) && !name.empty() && list != nullptr) {
    if (MPersistentComponent* record = FindByName(name)) {
      session_->RecordChange(list, nullptr);
      DeleteIfUnreferenced(list->Remove(record));
    }
  }
  SetSelected(std::string());
}

void GWatermarkListFeature::SetSelected(const std::string& name) {
  // Maps the name to a default's index by comparing it with the UI texts: 0 for none, 1 to 3 for
  // the three named defaults, 999 for other names. The page mode is not touched; that is left to
  // SetPageModeForName.
  int16_t index = 999;
  if (name.empty() || name == UIStringUtf8(W::kNone))
    index = 0;
  else if (name == UIStringUtf8(W::kConfidential))
    index = 1;
  else if (name == UIStringUtf8(W::kDraft))
    index = 2;
  else if (name == UIStringUtf8(W::kSample))
    index = 3;
  GAttributeAccessor selection = Selection(session_);
  selection.SetInt(W::kIndex, index);
  selection.SetString(W::kSelected, name);
}

void GWatermarkListFeature::SetPageModeForName(const std::string& name) {
  GAttributeAccessor selection = Selection(session_);
  if (name.empty() || name == UIStringUtf8(W::kNone)) {
    selection.SetInt(W::kPageMode, 2);
    return;
  }
  int16_t mode = 0;
  selection.GetInt(W::kPageMode, &mode);
  // First page only survives a change of watermark; other values become 0. Going from none to a
  // watermark turns 2 into 0, while 1 stays 1.
  if (mode != 1) selection.SetInt(W::kPageMode, 0);
}

void GWatermarkListFeature::SetMessage(const std::string& text) {
  if (Working() == nullptr) return;
  PutText(Working(), W::kMessage, text);
  // Unlike the setters that go through Edited, this leaves the mode alone. Commit ignores kStored,
  // so the caller must change the mode itself for a new message to be saved.
  ++state_->generation;
}

void GWatermarkListFeature::SetUniqueName() {
  if (Working() == nullptr) return;
  PutText(Working(), W::kName, MakeUniqueName());
  ++state_->generation;
}

std::string GWatermarkListFeature::MakeUniqueName() {
  const std::string message = WorkingMessage();
  if (message.empty()) return {};
  // A stored record whose message is unchanged keeps its name. Without this test it would collide
  // with its own entry in the list and get a number after a mere change of font or colour.
  if (state_->mode == M::kStoredEdited) {
    const std::string selected = Selected();
    MPersistentComponent* stored = FindByName(selected);
    if (stored != nullptr && TextOf(stored, W::kMessage) == message) return selected;
  }
  if (FindByName(message) == nullptr) return message;
  const std::string mark = UIStringUtf8(W::kNumberMark);
  // The plain message counts as the first, so numbering starts at 2. If "Draft" and its number 2
  // exist, the result is "Draft", the mark and 3. The loop ends because the list holds a finite
  // number of names.
  for (int32_t n = 2;; ++n) {
    std::string candidate = message + mark + std::to_string(n);
    if (FindByName(candidate) == nullptr) return candidate;
  }
}

// ---- setters of the working copy ----

void GWatermarkListFeature::Edited() {
  ++state_->generation;
  // Other modes stay as they are: a new record is stored by Commit in either new mode, and edits
  // to the copy in mode kNone are not stored.
  if (state_->mode == M::kStored) state_->mode = M::kStoredEdited;
}

void GWatermarkListFeature::WriteWorkingText(int32_t id, const std::string& text) {
  if (Working() == nullptr) return;
  PutText(Working(), id, text);
  Edited();
}

void GWatermarkListFeature::WriteWorkingValue(int32_t id, int16_t value) {
  if (Working() == nullptr) return;
  PutValue(Working(), id, value);
  Edited();
}

void GWatermarkListFeature::SetFontName(const std::string& face) { WriteWorkingText(W::kFace, face); }

void GWatermarkListFeature::SetCharset(int16_t charset) {
  if (Working() == nullptr) return;
  PutValue(Working(), W::kCharset, charset);
  // Raises the generation without calling Edited, so a character set written on its own does not
  // turn a stored record into an edited one.
  ++state_->generation;
}

void GWatermarkListFeature::SetStyle(uint16_t stringId) {
  // An id that is none of the three, kRegular included, gives style 0. StyleId is the inverse and
  // reads unknown numbers as regular.
  int16_t style = 0;
  if (stringId == W::kBold) style = 1;
  if (stringId == W::kItalic) style = 2;
  if (stringId == W::kBoldItalic) style = 3;
  WriteWorkingValue(W::kStyle, style);
}

uint16_t GWatermarkListFeature::StyleId() {
  switch (WorkingValue(W::kStyle)) {
    case 1: return W::kBold;
    case 2: return W::kItalic;
    case 3: return W::kBoldItalic;
    default: return W::kRegular;
  }
}

void GWatermarkListFeature::SetSize(int16_t points) {
  // A size is changed but not added: the blank record of LoadSelected has just a name and a
  // message, so it stays without one.
  if (Working() == nullptr || FindValueAttribute(Working(), W::kSize) == nullptr) return;
  WriteWorkingValue(W::kSize, points);
}

void GWatermarkListFeature::SetAngleMode(int16_t mode) { WriteWorkingValue(W::kAngleMode, mode); }
void GWatermarkListFeature::SetAngle(int16_t degrees) { WriteWorkingValue(W::kAngle, degrees); }

void GWatermarkListFeature::SetShade(uint16_t stringId) {
  int16_t level = 224;
  for (const ShadeEntry& shade : kShades)
    if (shade.id == stringId) level = shade.level;
  WriteWorkingValue(W::kShade, level);
}

uint16_t GWatermarkListFeature::ShadeId() {
  const int16_t level = WorkingValue(W::kShade);
  for (const ShadeEntry& shade : kShades)
    if (shade.level == level) return shade.id;
  return W::kVeryLight;
}

void GWatermarkListFeature::SetColor(uint16_t stringId) {
  // Grey is written as 255, 255, 255, a combination missing from kColours, so ColorId maps it back
  // to kGray. Ids not in the table are treated the same way.
  ColourEntry colour{W::kGray, 255, 255, 255};
  for (const ColourEntry& entry : kColours)
    if (entry.id == stringId) colour = entry;
  if (Working() == nullptr) return;
  PutValue(Working(), W::kRed, colour.red);
  PutValue(Working(), W::kGreen, colour.green);
  PutValue(Working(), W::kBlue, colour.blue);
  // Called once after the three parts, so a colour change raises the generation by one.
  Edited();
}

uint16_t GWatermarkListFeature::ColorId() {
  const int16_t red = WorkingValue(W::kRed), green = WorkingValue(W::kGreen), blue = WorkingValue(W::kBlue);
  // The three parts must match a row exactly; 255, 0, 0 is red, but 254, 0, 0 reads as grey.
  for (const ColourEntry& entry : kColours)
    if (entry.red == red && entry.green == green && entry.blue == blue) return entry.id;
  return W::kGray;
}

// ---- queries ----

int32_t GWatermarkListFeature::IsListFull() {
  GAttributeComposite* list = List();
  int32_t count = list != nullptr ? static_cast<int32_t>(list->Count()) : 0;
  // A new watermark that is not in the list yet takes a place too. With the capacity of 31 and 30
  // records stored, the list is full in mode kNew but not in mode kStored. The empty-name record
  // counts as well.
  if (state_->mode == M::kNew || state_->mode == M::kNewEdited) ++count;
  if (count < state_->capacity) {
    // The answer is also written to the UI state settings, so this query is not free of side
    // effects: 2 means there is room, 1 means full with the text id beside it.
    WriteDevice(session_, W::kListFullState, 2);
    return 0;
  }
  WriteDevice(session_, W::kListFullText, static_cast<int16_t>(W::kListFull));
  WriteDevice(session_, W::kListFullState, 1);
  return 1;
}

void GWatermarkListFeature::MarkEditable() {
  // Writes the mark that IsLockedRecord looks for, and does so without raising the generation or
  // changing the mode.
  if (session_->TestFlag8() != 0 && Working() != nullptr) PutValue(Working(), W::kEditable, 2);
}

void GWatermarkListFeature::SetEditableFlag(int16_t value) {
  GAttributeAccessor document = session_->DocumentAccessor();
  // Changes the setting where the document has it and does not create it elsewhere.
  if (document.Exists(W::kPerUser) != 0) document.SetInt(W::kPerUser, value);
}

bool GWatermarkListFeature::IsLockedRecord() {
  // A missing mark reads as 0 and so counts as locked. Default records are built without the mark,
  // so they are locked when loaded.
  return state_->mode != M::kNone && WorkingValue(W::kEditable) != 2;
}

int32_t GWatermarkListFeature::AnyFieldChanged() {
  const bool working = seen_ != state_->generation;
  // Asking uses up the answer for the working copy: a second call reports no change until the
  // generation moves again. Call it once per refresh and keep the result. The seen value belongs
  // to this feature, so other features still get their own notice.
  seen_ = state_->generation;
  return working || IsSelectedChanged() != 0 ? 1 : 0;
}

int32_t GWatermarkListFeature::IsSelectedChanged() { return Selection(session_).IsChanged(W::kSelected); }
int32_t GWatermarkListFeature::IsListChanged() { return session_->DocumentAccessor().IsChanged(W::kList); }

int32_t GWatermarkListFeature::ColorAvailable() {
  int16_t capable = 0;
  session_->CapabilityAccessor().GetInt(W::kColourCapable, &capable);
  return capable == 1 ? 1 : 0;
}

int16_t GWatermarkListFeature::GetSizeMin() {
  // The result stays 0 if the capability query writes nothing.
  int16_t value = 0;
  session_->CapabilityAccessor().GetRangeMin(W::kSizeRange, &value);
  return value;
}

int16_t GWatermarkListFeature::GetSizeMax() {
  int16_t value = 0;
  session_->CapabilityAccessor().GetRangeMax(W::kSizeRange, &value);
  return value;
}

// ---- the Effects tab's selection ----

void GWatermarkSelectFeature::Select(const std::string& name) {
  GAttributeAccessor selection = Selection(session_);
  // No watermark arrives here as the text of the combo's first entry, not as an empty string. It
  // is stored as an empty name, which HasSelection and Refresh rely on.
  if (name == UIStringUtf8(W::kNone)) {
    selection.SetInt(W::kPageMode, 2);
    selection.SetInt(W::kIndex, 0);
    selection.SetString(W::kSelected, std::string());
    return;
  }
  int16_t mode = 0;
  selection.GetInt(W::kPageMode, &mode);
  // Choosing a watermark after none switches to printing on all pages, while a first page setting
  // is kept.
  if (mode == 2) selection.SetInt(W::kPageMode, 0);
  list_.SetSelected(name);
}

// The wrapper owns its feature, which must come from new and not be shared. Deleting it also ends
// the list feature inside it and lowers the user count of the shared state.
GWatermarkSelectWrapper::~GWatermarkSelectWrapper() { delete feature_; }

void GWatermarkSelectWrapper::FillList() {
  combo_.ResetContent();
  std::u16string none;
  LoadUIString(W::kNone, &none);
  // The entry for none is added before the sorted names, because Refresh selects it by position 0.
  combo_.AddItem(none, 0);
  std::vector<std::string> names;
  ForEachChildOf(feature_->List().List(), [&](MPersistentComponent* record) {
    auto* name = dynamic_cast<GStringAttribute*>(record->FindById(W::kName));
    if (name != nullptr && !name->String().empty()) names.push_back(name->String());
    return true;
  });
  // Ignoring case puts "alpha" before "Beta", which a plain byte comparison would reverse. The
  // stable sort keeps names that differ just in case in their list order.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  LParam data = 1;
  for (const std::string& name : names) combo_.AddItem(Utf8ToUtf16(name), data++);
}

void GWatermarkSelectWrapper::OnAttach() {
  combo_.Attach(dialog_, static_cast<uint16_t>(W::kCombo));
  FillList();
}

void GWatermarkSelectWrapper::Refresh(int32_t full) {
  GWatermarkListFeature& list = feature_->List();
  if (full != 0 || list.IsListChanged() != 0) FillList();
  // A changed list must pass this test as well as a changed selection, because refilling the combo
  // drops its current choice and the lines below restore it.
  if (full == 0 && list.IsSelectedChanged() == 0 && list.IsListChanged() == 0) return;
  std::string name = list.Selected();
  if (!name.empty() && list.FindByName(name) == nullptr) {
    // The selected record is gone, so the settings are moved to none as well; otherwise the combo
    // would show none while the document still named a watermark.
    feature_->Select(UIStringUtf8(W::kNone));
    name.clear();
  }
  if (name.empty())
    combo_.SetCurSel(0);
  else
    combo_.SelectByText(name);
}

int32_t GWatermarkSelectWrapper::OnMessage(uint32_t message, WParam wParam, LParam) {
  if (message != Wm::kCommand || LoWord(wParam) != W::kCombo) return 0;
  if (HiWord(wParam) != Nc::kCbnSelChange) return 0;
  std::string text;
  // The choice is passed on by its text, since the item numbers given in FillList are sort
  // positions that shift as records come and go.
  if (combo_.GetSelectedText(&text) > 0 || combo_.GetCurSel() >= 0) feature_->Select(text);
  return 1;
}

// ---- first page only ----

bool GWatermarkPageFeature::HasSelection() {
  std::string name;
  Selection(session_).GetString(W::kSelected, &name);
  return !name.empty();
}

GWatermarkPageWrapper::~GWatermarkPageWrapper() { delete feature_; }

void GWatermarkPageWrapper::OnCommand() {
  GAttributeAccessor selection = Selection(feature_->Session());
  // Without a watermark the page mode is forced to 2, whatever the check box shows.
  if (!feature_->HasSelection()) {
    selection.SetInt(W::kPageMode, 2);
    return;
  }
  selection.SetInt(W::kPageMode, IsDlgButtonChecked(dialog_, W::kFirstPage) == kBstChecked ? 1 : 0);
}

void GWatermarkPageWrapper::Refresh(int32_t full) {
  if (full == 0 && Selection(feature_->Session()).IsChanged(W::kPageMode) == 0) return;
  int16_t mode = 0;
  Selection(feature_->Session()).GetInt(W::kPageMode, &mode);
  // Modes 0 and 2 both show an unchecked box; Prepare tells them apart by enabling or disabling
  // it.
  CheckDlgButton(dialog_, W::kFirstPage, mode == 1 ? kBstChecked : kBstUnchecked);
}

void GWatermarkPageWrapper::Prepare() {
  if (feature_->HasSelection()) {
    // A full refresh is needed because the branch below may have unchecked the box without
    // changing the setting, which a partial refresh would not notice.
    Refresh(1);
    EnableItem(0, 1);
    return;
  }
  // Just the control is cleared here; the page mode setting keeps its value.
  CheckDlgButton(dialog_, W::kFirstPage, kBstUnchecked);
  EnableItem(0, 0);
}
