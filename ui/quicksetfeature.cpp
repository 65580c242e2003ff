// The quick-set model: the pool's places, its loading and storing, and what a
// feature does with the pool for the selectors (see ui/quicksets.h).
//
// Stored pools are outside data: the pool loader restores settings classes
// only, and anything in the pool that is not a quick set (a composite) is
// dropped before use. A quick set is written only by Add; Apply patches at
// most the one field of the stored record that no longer fits (a custom
// paper that moved or is gone, a watermark that is gone) and keeps the
// record's owner mark (1124).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/base/fnv1a.h"
#include "platform/os/registry.h"
#include "settings/attributecomposite.h"
#include "settings/customsize.h"
#include "settings/drivercontext.h"
#include "settings/formtray.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "ui/custompapercollection.h"
#include "ui/optionrules.h"
#include "ui/papersize.h"
#include "ui/quicksets.h"
#include "ui/sharedcontrols.h"
#include "winnt40/attributeaccessor.h"
#include "winnt40/uiutil.h"
#include "winnt40/uisession.h"

namespace QS = QuickSetIds;

namespace {

constexpr char kPrinterPool[] = "QuicksetPool";
constexpr char kUserPoolPrefix[] = "???\\2147483649\\Software\\Quvantis\\QVMonolithicPrinters\\";
constexpr char kUserPoolSuffix[] = "\\QuicksetPoolData\\QuicksetPool";
constexpr int32_t kQuickSetFeatureBinPool = 90;
constexpr int32_t kWatermarkName = 383, kWatermarkEntryName = 384;
// 0x4000 is 16384, so with both ends included the range holds 1000 custom paper keys.
constexpr int32_t kCustomFirst = 0x4000, kCustomLast = 17383;
// The classes of colour settings that NormalizeColorMode can compare; with any other class it
// leaves the mode alone.
constexpr int32_t kColourClasses[] = {797, 792, 1201};
constexpr uint32_t kQuickSetFeatureMbIconInformation = 0x40;

// Makes a unique_ptr release components through DeleteIfUnreferenced instead of a plain delete.
struct ComponentDeleter {
  void operator()(MPersistentComponent* node) const { DeleteIfUnreferenced(node); }
};
using Owned = std::unique_ptr<MPersistentComponent, ComponentDeleter>;
// The same release as a plain function, because Borrowed carries a function pointer as its
// deleter.
void Dispose(MPersistentComponent* node) { DeleteIfUnreferenced(node); }
using Borrowed = std::unique_ptr<MPersistentComponent, void (*)(MPersistentComponent*)>;

bool IsCustomKey(int32_t key) { return key >= kCustomFirst && key <= kCustomLast; }

// The major version sits in the upper 16 bits: 0x00060001 gives 6. Without a factory the result is
// 0, which counts as older than the 5 that per-user pools need.
int32_t OsMajor() {
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr ? factory->GetOSVersion().version >> 16 : 0;
}

// ---- small readers and writers of a quick set ----

GValueAttribute* ValueIn(MPersistentComponent* node, int32_t id) {
  // A null node, a missing id and an attribute of another class all give null, so callers need
  // only one test.
  return node != nullptr ? dynamic_cast<GValueAttribute*>(node->FindById(id)) : nullptr;
}

GStringAttribute* TextIn(MPersistentComponent* node, int32_t id) {
  return node != nullptr ? dynamic_cast<GStringAttribute*>(node->FindById(id)) : nullptr;
}

// With the default fallback a missing value and a stored 0 look the same to the caller.
int16_t IntIn(MPersistentComponent* node, int32_t id, int16_t fallback = 0) {
  GValueAttribute* value = ValueIn(node, id);
  return value != nullptr ? value->GetValue() : fallback;
}

std::string StringIn(MPersistentComponent* node, int32_t id) {
  GStringAttribute* text = TextIn(node, id);
  return text != nullptr ? text->String() : std::string();
}

// Sets a direct child value, adding it when missing.
void PutInt(MPersistentComponent* node, int32_t id, int16_t value) {
  if (GValueAttribute* attribute = ValueIn(node, id))
    attribute->SetValue(value);
  else
    node->Insert(new GValueAttribute(value, id));
}

void PutText(MPersistentComponent* node, int32_t id, const std::string& text) {
  if (GStringAttribute* attribute = TextIn(node, id))
    attribute->SetString(text);
  else
    node->Insert(new GStringAttribute(text, id));
}

int16_t SystemUnits() {
  std::u16string value;
  // Cleared when the read fails, so that only a value really read as "1" selects inches; all else
  // gives 2, millimetres.
  if (!RegistryGetString(kRegRootCurrentUser, "Control Panel\\International", "iMeasure", &value)) value.clear();
  return value == u"1" ? 1 : 2;
}

// The quick set's own name: its first direct child 376.
GStringAttribute* OwnName(MPersistentComponent* set) {
  // A null set or one that is not a composite leaves `composite` null, so the loop never starts
  // and the result is null. Only the first child with the name id is looked at: if it is not a
  // string, the set counts as unnamed.
  auto* composite = dynamic_cast<GAttributeComposite*>(set);
  for (uint32_t i = 0; composite != nullptr && i < composite->Count(); ++i)
    if (composite->At(i)->GetId() == QS::kName) return dynamic_cast<GStringAttribute*>(composite->At(i));
  return nullptr;
}

// Keeps the first of direct children that share an id (the compact form
// restores a quick set against a pattern that may name an id twice).
void DropDuplicateChildren(GAttributeComposite* set) {
  // Runs from the end so that a removal does not shift the children still to be visited. Child 0
  // needs no test, having none before it. With the ids 5, 7, 5 the last child goes and 5, 7
  // remain.
  for (uint32_t i = set->Count(); i-- > 1;)
    for (uint32_t j = 0; j < i; ++j)
      if (set->At(j)->GetId() == set->At(i)->GetId()) {
        DeleteIfUnreferenced(set->Remove(set->At(i)));
        // Child i is gone; going on would compare whatever moved into its place.
        break;
      }
}

// Keeps only named quick sets (composites) of a loaded pool and gives the
// pool its id, so that the session's undo records treat it as the pool.
MPersistentComponent* SanitizePool(MPersistentComponent* loaded) {
  // The caller gives up `loaded`: it comes back as the pool, or is released and null returned when
  // it is not a composite.
  auto* pool = dynamic_cast<GAttributeComposite*>(loaded);
  if (pool == nullptr) {
    DeleteIfUnreferenced(loaded);
    return nullptr;
  }
  pool->SetId(QS::kPool);
  // Backwards, so that removing a child leaves the indexes still to come valid.
  for (uint32_t i = pool->Count(); i-- > 0;) {
    MPersistentComponent* child = pool->At(i);
    auto* set = dynamic_cast<GAttributeComposite*>(child);
    if (set != nullptr) DropDuplicateChildren(set);
    GStringAttribute* name = OwnName(set);
    // An empty name is refused as well, because an empty current name stands for no quick set
    // being selected.
    if (set == nullptr || name == nullptr || name->String().empty()) DeleteIfUnreferenced(pool->Remove(child));
  }
  return pool;
}

// A name that is not in the pool changes nothing. Callers run this before inserting a set, which
// keeps names unique within the pool.
void RemoveQuickSet(MPersistentComponent* pool, const std::string& name) {
  if (GAttributeComposite* old = FindQuickSet(name, pool)) DeleteIfUnreferenced(pool->Remove(old));
}

// The hash of the printer name's UTF-16 units, low byte first, from the seed
// the stored keys were made with (a digit short of the usual basis): keys
// already in printer data must go on naming their pools.
constexpr uint64_t kPrinterKeySeed = 1469598103934665603ull;

uint64_t PrinterKeyHash(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // The letter A, 0x0041, adds the bytes 41 and 00. Taking the bytes by mask and shift keeps the
  // key the same whatever the machine's byte order.
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return fnv1a::Hash(bytes, kPrinterKeySeed);
}

}  // namespace

// ---- storage ----

std::string CanonicalPrinterUuid(const std::u16string& text) {
  // Accepts the 36-character GUID form, bare or in braces, and gives an empty string for anything
  // else. An accepted text comes back as it was given, with its braces and letter case, so the key
  // depends on the spelling.
  std::u16string body = text;
  if (body.size() == 38 && body.front() == u'{' && body.back() == u'}') body = body.substr(1, 36);
  if (body.size() != 36) return {};
  for (size_t i = 0; i < body.size(); ++i) {
    const char16_t c = body[i];
    // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23; every other position
    // must be a hex digit.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (dash ? c != u'-' : !hex) return {};
  }
  return Utf16ToUtf8(text);
}

// An empty result means that no per-user place can be named. LoadQuickSetPool then stays with the
// printer's pool, and SaveQuickSetPool reports failure.
std::string PerUserPoolName(GDriverContext* context) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr || context == nullptr) return {};
  std::string key = CanonicalPrinterUuid(factory->GetPrinterString(context, "PrinterUUID", u""));
  if (key.empty()) {
    // Printer data is outside input: only a canonical GUID names the key.
    // Without one the key comes from the printer's own name, so printers
    // without a UUID never share their users' quick sets.
    const std::u16string printer = context->PrinterName();
    if (printer.empty()) return {};
    // The prefix and 16 hex digits make 24 characters, which with the terminator fit into 32.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Printer-%016llx", static_cast<unsigned long long>(PrinterKeyHash(printer)));
    key = buffer;
  }
  return kUserPoolPrefix + key + kUserPoolSuffix;
}

// Starts from the printer's pool and, for per-user quick sets on version 5 or later, lays the
// user's sets over it. Null means that neither place gave a usable pool, which makes GetPool seed
// a new one.
MPersistentComponent* LoadQuickSetPool(GDriverContext* context, int32_t perUser) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr || context == nullptr) return nullptr;
  MPersistentComponent* pool = SanitizePool(factory->LoadPool(context, kPrinterPool, 0));
  if (perUser == 0 || OsMajor() < 5) return pool;
  const std::string userName = PerUserPoolName(context);
  MPersistentComponent* user = userName.empty() ? nullptr : SanitizePool(factory->LoadPool(context, userName, 0));
  if (user == nullptr) return pool;
  if (pool == nullptr) pool = new GAttributeComposite(QS::kPool);
  // The user's own quick sets come before shared ones of the same name.
  ForEachChildOf(user, [&](MPersistentComponent* set) {
    // The mark tells the merged sets apart later: SaveQuickSetPool writes back only those that
    // carry it.
    PutInt(set, QS::kUserMark, 1);
    RemoveQuickSet(pool, StringIn(set, QS::kName));
    // A copy goes into the pool because the original still belongs to `user`, which is released
    // below.
    pool->Insert(set->DeepCopy());
    return true;
  });
  DeleteIfUnreferenced(user);
  return pool;
}

// Returns 1 when the pool was written and 0 otherwise. In the per-user case only the sets marked
// as the user's own are written, so shared sets are not copied into the user's place and the
// printer's pool is left alone.
int32_t SaveQuickSetPool(MPersistentComponent* pool, int32_t perUser, GDriverContext* context) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr || context == nullptr || pool == nullptr) return 0;
  if (perUser == 0 || OsMajor() < 5) return factory->SavePool(context, kPrinterPool, pool) != 0 ? 1 : 0;
  const std::string name = PerUserPoolName(context);
  if (name.empty()) return 0;
  // A temporary pool filled with copies, so the session's pool keeps all its sets.
  GAttributeComposite own(QS::kPool);
  ForEachChildOf(pool, [&](MPersistentComponent* set) {
    if (IntIn(set, QS::kUserMark) == 1) own.Insert(set->DeepCopy());
    return true;
  });
  return factory->SavePool(context, name, &own) != 0 ? 1 : 0;
}

GAttributeComposite* FindQuickSet(const std::string& name, MPersistentComponent* pool) {
  GAttributeComposite* found = nullptr;
  ForEachChildOf(pool, [&](MPersistentComponent* child) {
    // Only the quick set's own name, never one inside its settings.
    GStringAttribute* own = OwnName(child);
    // The cast holds because OwnName gives a name only for a composite.
    if (own != nullptr && own->String() == name) found = static_cast<GAttributeComposite*>(child);
    // Returning false ends the walk, so the first set of that name wins.
    return found == nullptr;
  });
  return found;
}

namespace {
// The constant exists for its side effect: during static initialisation it gives the session class
// the function that stores pools. The comma expression then yields true.
const bool kSaverRegistered = (GUISession::SetQuickSetPoolSaver(&SaveQuickSetPool), true);
}  // namespace

// ---- shared record ----

GQuickSetShared::GQuickSetShared() = default;
// Defaulted here, where GCustomPaperCollection is a complete type, as destroying the unique_ptr
// `papers` requires.
GQuickSetShared::~GQuickSetShared() = default;

// ---- feature ----

GQuickSetFeature::GQuickSetFeature(GUISession* session) : GFeature(session) {
  // All quick-set features of a session share one record, found through a key kept in the device
  // settings. The first feature creates and registers it; later ones find it and only raise the
  // user count.
  const int16_t key = GetDocumentInt(QS::kRecordKey);
  shared_ = static_cast<GQuickSetShared*>(session_->LookupObject(key));
  if (shared_ == nullptr) {
    shared_ = new GQuickSetShared;
    shared_->papers = std::make_unique<GCustomPaperCollection>(session_);
    shared_->key = session_->RegisterObject(shared_);
    // Any old key is taken out before the new one is added, so the setting is not there twice.
    DeleteIfUnreferenced(session_->RemoveDeviceSetting(QS::kRecordKey));
    session_->AddDeviceSetting(new GValueAttribute(shared_->key, QS::kRecordKey));
  }
  ++shared_->users;
  EnsureStateSettings();
}

// Releases what this feature holds itself; only the last feature to go takes down the shared
// record. The pool is asked of the session directly, since GetPool would load or seed one just to
// tidy it.
GQuickSetFeature::~GQuickSetFeature() {
  HoldAdminPreferences(0);
  if (--shared_->users > 0) return;
  // The default quick set is never stored.
  if (MPersistentComponent* pool = session_->QuickSetPool(nullptr)) RemoveQuickSet(pool, shared_->defaultName);
  // The key is unregistered and its setting removed before the delete, so a later feature cannot
  // be led to the freed record.
  session_->UnregisterObject(shared_->key);
  DeleteIfUnreferenced(session_->RemoveDeviceSetting(QS::kRecordKey));
  delete shared_;
}

// Adds only what is missing and so keeps present values. The setters below call it first, so that
// there is something to write to.
void GQuickSetFeature::EnsureStateSettings() {
  GAttributeAccessor document = session_->DocumentAccessor();
  if (document.Exists(QS::kName) == 0) session_->AddDeviceSetting(new GStringAttribute("", QS::kName));
  if (document.Exists(QS::kModified) == 0) session_->AddDeviceSetting(new GValueAttribute(0, QS::kModified));
}

int32_t GQuickSetFeature::IsPerUser() { return session_->TestFlag4(); }

// Keeps one copy of the administrator's preferences over a run of calls, so that AdminPreferences
// need not read them each time. Holds are not counted: a single call with 0 ends them. A second
// hold keeps the copy already read.
void GQuickSetFeature::HoldAdminPreferences(int32_t hold) {
  if (hold != 0 && holding_ == 0) heldAdmin_ = session_->ReadConfiguredQuickSets();
  if (hold == 0 && heldAdmin_ != nullptr) DeleteIfUnreferenced(heldAdmin_);
  if (hold == 0) heldAdmin_ = nullptr;
  // Set even when the read gave null, so a held null also stands as the answer and is not read
  // again.
  holding_ = hold;
}

// While held, the result belongs to the feature; otherwise it is placed in `owner` and lives only
// as long as the caller keeps that. The pointer must not outlive either of them.
MPersistentComponent* GQuickSetFeature::AdminPreferences(Borrowed* owner) {
  if (holding_ != 0) return heldAdmin_;
  owner->reset(session_->ReadConfiguredQuickSets());
  return owner->get();
}

int32_t GQuickSetFeature::IsLocked() {
  const int32_t flags = GFeature::IsLocked();
  // Per-user quick sets drop bit 0 of the lock flags and keep the others: 3 becomes 2.
  return IsPerUser() != 0 ? flags & ~1 : flags;
}

// Looks in the session first, then in storage, and last makes a new pool. The pool is handed to
// the session before returning, so later calls get the same one. The result is not null, and
// callers rely on that.
MPersistentComponent* GQuickSetFeature::GetPool() {
  if (MPersistentComponent* pool = session_->QuickSetPool(nullptr)) return pool;
  MPersistentComponent* pool = LoadQuickSetPool(session_->Driver(), IsPerUser());
  // Only a pool that could not be loaded is seeded; one that was loaded without any sets stays
  // empty.
  if (pool == nullptr) {
    pool = new GAttributeComposite(QS::kPool);
    SeedPool(pool);
  }
  session_->SetQuickSetPool(pool);
  return pool;
}

// Copies the model's predefined quick sets into a new pool. The pool comes as a parameter because
// the session does not have it yet: calling GetPool from here would start the loading over again.
void GQuickSetFeature::SeedPool(MPersistentComponent* pool) {
  MPersistentComponent* predefined = session_->CapabilityAccessor().FindComposite(QS::kPredefined);
  const std::string tracking = GetTrackingName();
  ForEachChildOf(predefined, [&](MPersistentComponent* child) {
    if (child->GetId() == QS::kTemplate || dynamic_cast<GAttributeComposite*>(child) == nullptr) return true;
    MPersistentComponent* copy = child->DeepCopy();
    copy->SetId(0);
    // The model names its sets by string number. That node is taken out, released by `nameId`, and
    // replaced below by the text itself.
    Owned nameId(copy->RemoveById(QS::kNameString));
    if (auto* id = dynamic_cast<GValueAttribute*>(nameId.get())) {
      const std::string text = UIStringUtf8(static_cast<uint16_t>(id->GetValue()));
      // The tracking quick set follows this system rather than the model: it gets the locale's
      // paper and, if it has an output bin at all, the bin of the current rule.
      if (!tracking.empty() && tracking == text) {
        PutInt(copy, QS::kPaperSize, LocalePaperKey(session_));
        if (GValueAttribute* bin = ValueIn(copy, QS::kOutputBin)) bin->SetValue(OutputBinRule());
      }
      PutText(copy, QS::kName, text);
    }
    pool->Insert(copy);
    return true;
  });
}

// Hands out one quick set per call, going on from `position_`, and gives false at the end.
// `shared` becomes 0 for a set with the user's mark and 1 for any other.
bool GQuickSetFeature::Next(std::string* name, int32_t* shared) {
  MPersistentComponent* pool = GetPool();
  auto* list = dynamic_cast<GAttributeComposite*>(pool);
  while (list != nullptr && position_ < list->Count()) {
    MPersistentComponent* set = list->At(position_++);
    if (dynamic_cast<GAttributeComposite*>(set) == nullptr) continue;
    GStringAttribute* own = OwnName(set);
    *name = own != nullptr ? own->String() : std::string();
    *shared = IntIn(set, QS::kUserMark) == 1 ? 0 : 1;
    return true;
  }
  return false;
}

bool GQuickSetFeature::Exists(const std::string& name) { return FindQuickSet(name, GetPool()) != nullptr; }

// A unit of 0 means that no choice was made. Resolving it on both sides lets MatchesSettings
// compare actual units.
void GQuickSetFeature::SetUnitsFromSystem(MPersistentComponent* quickSet) {
  GValueAttribute* units = ValueIn(quickSet, QS::kUnits);
  if (units != nullptr && units->GetValue() == 0) units->SetValue(SystemUnits());
}

// Puts the paper's name beside its key, because the key may later belong to another paper;
// CheckCustomPaper relies on that name. Sets without a paper, or with a key outside the custom
// range, are left as they are.
void GQuickSetFeature::NameCustomPaper(GAttributeComposite* quickSet) {
  GValueAttribute* paper = ValueIn(quickSet, QS::kPaperSize);
  if (paper == nullptr || !IsCustomKey(paper->GetValue())) return;
  if (GCustomMediaSize* size = shared_->papers->FindByKey(paper->GetValue()))
    PutText(quickSet, QS::kCustomName, size->Name());
  else
    paper->SetValue(1);  // the custom paper is gone
}

// Overrides only settings that the quick set already has as direct children; the administrator's
// values for anything else are not added.
void GQuickSetFeature::ApplyAdminPreferences(GAttributeComposite* quickSet) {
  Owned admin(session_->ReadConfiguredQuickSets());
  if (!admin) return;
  ForEachChildOf(admin.get(), [&](MPersistentComponent* child) {
    for (uint32_t i = 0; i < quickSet->Count(); ++i)
      if (quickSet->At(i)->GetId() == child->GetId()) {
        quickSet->ReplaceById(child->GetId(), child);
        break;
      }
    return true;
  });
  // Comes last, because the administrator's paper may itself be a custom one that needs its name.
  NameCustomPaper(quickSet);
}

// Rebuilds the default quick set from the model's node. The order decides who wins: locale paper,
// bin rule and system units first, then the administrator's values over them, and the name last,
// so that no other name remains.
void GQuickSetFeature::BuildDefaultQuickSet(const std::string& name) {
  MPersistentComponent* pool = GetPool();
  RemoveQuickSet(pool, name);
  MPersistentComponent* model = session_->CapabilityAccessor().FindQuickSetNode();
  if (model == nullptr) return;
  auto* copy = dynamic_cast<GAttributeComposite*>(model->DeepCopy());
  if (copy == nullptr) return;
  copy->SetId(0);
  // Only what the document holds can be compared and applied.
  MPersistentComponent* settings = session_->Settings();
  // Backwards because of the removals. Without document settings everything but the name goes.
  for (uint32_t i = copy->Count(); i-- > 0;) {
    const int32_t id = copy->At(i)->GetId();
    if (id != QS::kName && (settings == nullptr || settings->FindById(id) == nullptr))
      DeleteIfUnreferenced(copy->Remove(copy->At(i)));
  }
  PutInt(copy, QS::kPaperSize, LocalePaperKey(session_));
  if (GValueAttribute* bin = ValueIn(copy, QS::kOutputBin)) bin->SetValue(OutputBinRule());
  SetUnitsFromSystem(copy);
  ApplyAdminPreferences(copy);
  PutText(copy, QS::kName, name);
  // Remembered so that UpdateDefaultOutputBin can find the set and the last feature can take it
  // out of the pool.
  shared_->defaultName = name;
  pool->Insert(copy);
}

// Collects the live settings that make up a quick set. The model's node only says which ids
// belong; the values come from the document, and an id the document lacks is left out. The caller
// owns the result, which has no name yet.
GAttributeComposite* GQuickSetFeature::Snapshot() {
  auto* snapshot = new GAttributeComposite(0);
  MPersistentComponent* model = session_->CapabilityAccessor().FindQuickSetNode();
  MPersistentComponent* settings = session_->Settings();
  ForEachChildOf(model, [&](MPersistentComponent* child) {
    const int32_t id = child->GetId();
    // These ids are bookkeeping: Add writes the name and the user mark itself, and NameCustomPaper
    // supplies the paper's name where one is needed.
    if (id == QS::kName || id == QS::kUserMark || id == QS::kModified || id == QS::kCustomName) return true;
    if (MPersistentComponent* current = settings != nullptr ? settings->FindById(id) : nullptr)
      snapshot->Insert(current->DeepCopy());
    return true;
  });
  // Works on the copy: a custom paper that is gone becomes 1 in the snapshot, while the live
  // setting keeps its key.
  NameCustomPaper(snapshot);
  SetUnitsFromSystem(snapshot);
  // Bin 1 stands for the default and is replaced by the bin the rule gives now, for example 4 when
  // the scanner setting is 1 and its bin choice is 2.
  if (GValueAttribute* bin = ValueIn(snapshot, QS::kOutputBin); bin != nullptr && bin->GetValue() == 1)
    bin->SetValue(OutputBinRule());
  return snapshot;
}

// Compares in both directions: each live setting must be in the quick set with the same value, and
// each setting of the quick set that the document has must be in the snapshot.
bool GQuickSetFeature::MatchesSettings(const std::string& name) {
  GAttributeComposite* stored = FindQuickSet(name, GetPool());
  if (stored == nullptr) return false;
  // A copy, so that resolving the units does not alter the stored set.
  Owned copy(stored->DeepCopy());
  SetUnitsFromSystem(copy.get());
  Owned snapshot(Snapshot());
  auto* set = static_cast<GAttributeComposite*>(copy.get());
  auto* now = static_cast<GAttributeComposite*>(snapshot.get());
  MPersistentComponent* settings = session_->Settings();
  // By id: a quick set from the model or an earlier version may order its
  // settings otherwise, and may hold settings this document does not have.
  auto child = [](GAttributeComposite* of, int32_t id) -> MPersistentComponent* {
    for (uint32_t i = 0; i < of->Count(); ++i)
      if (of->At(i)->GetId() == id) return of->At(i);
    return nullptr;
  };
  for (uint32_t i = 0; i < now->Count(); ++i) {
    MPersistentComponent* mine = child(set, now->At(i)->GetId());
    // A live setting the quick set does not mention counts as a difference.
    if (mine == nullptr || mine->Differs(now->At(i))) return false;
  }
  for (uint32_t i = 0; i < set->Count(); ++i) {
    const int32_t id = set->At(i)->GetId();
    if (id == QS::kName || id == QS::kUserMark) continue;
    // Settings unknown to the document are passed over. The custom paper's name counts although
    // the document does not hold it: a set made for a custom paper differs once a normal paper is
    // chosen.
    const bool held = id == QS::kCustomName || (settings != nullptr && settings->FindById(id) != nullptr);
    if (held && child(now, id) == nullptr) return false;
  }
  return true;
}

bool GQuickSetFeature::DiffersFromCurrent() {
  const std::string name = GetCurrentName();
  // With no current name there is nothing to match, which counts as different.
  return name.empty() || !MatchesSettings(name);
}

bool GQuickSetFeature::HasRoomFor(const std::string& name) {
  MPersistentComponent* pool = GetPool();
  // Replacing a set of the same name needs no room and passes even in a full pool. A new name is
  // refused, with a message, once the pool holds more than kMaxCount sets.
  if (pool->Count() <= static_cast<uint32_t>(QS::kMaxCount) || FindQuickSet(name, pool) != nullptr) return true;
  UIMessageBox(session_->OwnerWindow(), UIString(QS::kTooMany), UIString(QS::kCaption),
               kQuickSetFeatureMbIconInformation);
  return false;
}

// Stores the live settings under `name`, replacing a set of that name. False means there was no
// room and nothing changed.
bool GQuickSetFeature::Add(const std::string& name) {
  if (!HasRoomFor(name)) return false;
  MPersistentComponent* pool = GetPool();
  // Recorded before the first removal, while the pool is still in its former state.
  session_->RecordChange(pool, nullptr);
  RemoveQuickSet(pool, name);
  GAttributeComposite* set = Snapshot();
  PutText(set, QS::kName, name);
  // A mark of 0 makes the set a shared one, as Next reports it, and keeps it out of a per-user
  // save.
  PutInt(set, QS::kUserMark, IsPerUser() != 0 ? 1 : 0);
  pool->Insert(set);
  return true;
}

// Makes the quick set current and applies its settings in one call, then repairs a custom paper or
// watermark that no longer exists under the stored value. An unknown name changes nothing.
void GQuickSetFeature::Apply(const std::string& name) {
  GAttributeComposite* stored = FindQuickSet(name, GetPool());
  if (stored == nullptr) return;
  SetModified(0);
  SetCurrentName(name);
  // `copies` owns the settings and `nodes` lends them to ApplyChanges, so `copies` must live past
  // that call. When the vector grows, the owning pointers move but the components do not, and the
  // addresses in `nodes` stay valid.
  std::vector<Owned> copies;
  std::vector<const MPersistentComponent*> nodes;
  for (uint32_t i = 0; i < stored->Count(); ++i) {
    const int32_t id = stored->At(i)->GetId();
    if (id == QS::kCustomName || id == QS::kName || id == QS::kUserMark) continue;
    copies.emplace_back(stored->At(i)->DeepCopy());
    nodes.push_back(copies.back().get());
  }
  // Taken before ApplyChanges, after which `stored` is no longer relied on.
  const std::string paperName = StringIn(stored, QS::kCustomName);
  session_->ApplyChanges(nodes);
  // The rules may have run; find the record again.
  stored = FindQuickSet(name, GetPool());
  if (stored == nullptr) return;
  if (!paperName.empty()) CheckCustomPaper(stored, paperName);
  CheckWatermark(stored);
}

// If the named paper has the current key, nothing happens. If its key moved, say from 16390 to
// 16392, the live setting and the record both get the new key. If the paper is gone, both get key
// 1 and the record loses the paper name.
void GQuickSetFeature::CheckCustomPaper(GAttributeComposite* stored, const std::string& paperName) {
  const int16_t current = GetDocumentInt(QS::kPaperSize);
  GCustomMediaSize* size = shared_->papers->FindByName(paperName);
  if (size != nullptr && size->GetMediaKey() == static_cast<MediaKey>(current)) return;
  // Something other than a custom paper is in force after applying, so there is no key to repair.
  if (!IsCustomKey(current)) return;
  // Custom papers are found again by name: their keys follow the spooler's
  // form list. A paper that is gone falls back to key 1.
  const int16_t key = size != nullptr ? static_cast<int16_t>(size->GetMediaKey()) : 1;
  shared_->papers->SetPaperSize(key);
  session_->RecordChange(GetPool(), nullptr);
  // Found again after the change was recorded, by the current name that Apply set beforehand.
  stored = FindQuickSet(GetCurrentName(), GetPool());
  if (stored == nullptr) return;
  PutInt(stored, QS::kPaperSize, key);
  if (size == nullptr) DeleteIfUnreferenced(stored->RemoveById(QS::kCustomName));
}

// Clears a selected watermark that is not in the session's list, first in the live settings and
// then in the stored quick set.
void GQuickSetFeature::CheckWatermark(GAttributeComposite* stored) {
  GAttributeAccessor document = session_->DocumentAccessor();
  std::string selected;
  document.GetString(kWatermarkName, &selected);
  if (selected.empty()) return;  // none selected: nothing to check
  bool listed = false;
  ForEachChildOf(session_->FindWatermarkList(), [&](MPersistentComponent* entry) {
    listed = StringIn(entry, kWatermarkEntryName) == selected;
    // Stops at the first entry that matches, so a later one cannot reset `listed`.
    return !listed;
  });
  if (listed) return;
  document.SetString(kWatermarkName, "");
  // A record without a watermark name needs no repair, and no pool change is recorded for it.
  if (TextIn(stored, kWatermarkName) == nullptr) return;
  // Copied before the change is recorded, because the set is looked up again by this name.
  const std::string name = StringIn(stored, QS::kName);
  session_->RecordChange(GetPool(), nullptr);
  if (GAttributeComposite* again = FindQuickSet(name, GetPool())) PutText(again, kWatermarkName, "");
}

// Renames the current quick set and makes the new name current. False means that the current set
// is not in the pool, and nothing was changed.
bool GQuickSetFeature::Rename(const std::string& newName) {
  MPersistentComponent* pool = GetPool();
  const std::string current = GetCurrentName();
  if (FindQuickSet(current, pool) == nullptr) return false;
  session_->RecordChange(pool, nullptr);
  // Another set that already has the new name gives way, which keeps names unique. Without the
  // comparison, renaming a set to its own name would remove it.
  if (newName != current) RemoveQuickSet(pool, newName);
  if (GAttributeComposite* set = FindQuickSet(current, pool)) PutText(set, QS::kName, newName);
  SetCurrentName(newName);
  return true;
}

// A change is recorded only if there is a set to delete. The document's current name is left as it
// is.
bool GQuickSetFeature::Delete(const std::string& name) {
  MPersistentComponent* pool = GetPool();
  if (FindQuickSet(name, pool) == nullptr) return false;
  session_->RecordChange(pool, nullptr);
  RemoveQuickSet(pool, name);
  return true;
}

std::string GQuickSetFeature::GetCurrentName() {
  std::string name;
  session_->DocumentAccessor().GetString(QS::kName, &name);
  return name;
}

void GQuickSetFeature::SetCurrentName(const std::string& name) {
  EnsureStateSettings();
  session_->DocumentAccessor().SetString(QS::kName, name);
}

void GQuickSetFeature::SetModified(int16_t modified) {
  EnsureStateSettings();
  session_->DocumentAccessor().SetInt(QS::kModified, modified);
}

std::string GQuickSetFeature::GetTrackingName() {
  std::string name;
  session_->DocumentAccessor().GetString(QS::kTracking, &name);
  return name;
}

// Saving is barred only when the hint setting is nonzero and the quick sets are shared; per-user
// sets can be saved either way.
bool GQuickSetFeature::CanSave() { return !(GetDocumentInt(QS::kHint) != 0 && IsPerUser() == 0); }

// A scanner setting of 1 goes first and maps its bin choice: 1 or 2 gives bin 4, 3 gives bin 12,
// anything else bin 2. Otherwise the administrator's bin counts, and without one the default, 1.
int16_t GQuickSetFeature::OutputBinRule() {
  if (GetDocumentInt(QS::kScanner) == 1) {
    const int16_t choice = GetDocumentInt(QS::kScannerBin);
    return choice == 1 || choice == 2 ? 4 : choice == 3 ? 12 : 2;
  }
  // Has to stay in scope until the value is read, as it may own the tree that `bin` points into.
  Borrowed owner(nullptr, Dispose);
  GValueAttribute* bin = ValueIn(AdminPreferences(&owner), QS::kOutputBin);
  return bin != nullptr ? bin->GetValue() : 1;
}

// Turns colour mode 6 into 7 when the live colour settings equal the model's defaults, and returns
// true only if it did.
bool GQuickSetFeature::NormalizeColorMode() {
  if (GetDocumentInt(QS::kColourMode) != 6) return false;
  MPersistentComponent* settings = session_->Settings();
  MPersistentComponent* current = settings != nullptr ? settings->FindById(QS::kColourSettings) : nullptr;
  MPersistentComponent* defaults = session_->CapabilityAccessor().FindComposite(QS::kColourDefaults);
  if (current == nullptr || defaults == nullptr) return false;
  const auto classId = static_cast<int32_t>(current->isA());
  if (std::find(std::begin(kColourClasses), std::end(kColourClasses), classId) == std::end(kColourClasses)) return false;
  // The defaults node may itself be of the live settings' class, or hold a node of that class
  // inside.
  MPersistentComponent* model = defaults->isA() == current->isA() ? defaults : defaults->FindByClassId(current->isA());
  if (model == nullptr) return false;
  Owned copy(model->DeepCopy());
  // Given the live node's id, so that the ids cannot make the two differ.
  copy->SetId(current->GetId());
  if (copy->Differs(current)) return false;
  session_->DocumentAccessor().SetInt(QS::kColourMode, 7);
  return true;
}

// The optional lower tray: the installed optional sources (315) name the
// model's installable input device.
bool GQuickSetFeature::HasOptionalLowerTray() {
  std::string installed;
  session_->DocumentAccessor().GetString(QS::kOptionalSources, &installed);
  if (installed.empty()) return false;
  bool found = false;
  ForEachChildOf(session_->CapabilityAccessor().FindComposite(kQuickSetFeatureBinPool), [&](MPersistentComponent* child) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
    // Passes over everything but an installable device of kind 0.
    if (device == nullptr || device->GetKind() != 0 || device->IsInstallable() == 0) return true;
    found = device->Name() == installed;
    // Ends the walk at the first such device, whether or not its name matched.
    return false;
  });
  return found;
}

bool GQuickSetFeature::ShowReservedNames() {
  std::string devices;
  session_->DocumentAccessor().GetString(QS::kOutputDevices, &devices);
  // The search is case-sensitive and looks for a part of the word, so Stapler and Stapling both
  // count.
  return GetDocumentInt(QS::kDuplexUnit) == 1 && devices.find("Stapl") != std::string::npos;
}

// Tells whether the quick set could be used with the present printer and settings, without
// changing anything. The first check that fails decides; an unknown name is not applicable.
bool GQuickSetFeature::IsApplicable(const std::string& name) {
  GAttributeComposite* set = FindQuickSet(name, GetPool());
  if (set == nullptr) return false;
  MPersistentComponent* settings = session_->Settings();
  // 1. The administrator's locked settings keep their values.
  Borrowed owner(nullptr, Dispose);
  MPersistentComponent* admin = AdminPreferences(&owner);
  MPersistentComponent* locks = settings != nullptr ? settings->FindById(QS::kLocks) : nullptr;
  if (admin != nullptr && locks != nullptr) {
    bool kept = true;
    ForEachChildOf(locks, [&](MPersistentComponent* lock) {
      auto* id = dynamic_cast<GValueAttribute*>(lock);
      MPersistentComponent* mine = id != nullptr ? set->FindById(id->GetValue()) : nullptr;
      MPersistentComponent* theirs = id != nullptr ? admin->FindById(id->GetValue()) : nullptr;
      // A locked setting that either side lacks cannot conflict.
      if (mine != nullptr && theirs != nullptr && mine->Differs(theirs)) kept = false;
      return kept;
    });
    if (!kept) return false;
  }
  // 2. Both sides need a duplex unit or manual duplexing; named types manual duplexing.
  const bool manual = GetDocumentInt(QS::kManualDuplex) == 1;
  if (IntIn(set, QS::kDuplex) != 0) {
    // Manual duplexing satisfies this test and the one for the paper type below, so it admits any
    // two-sided set.
    if (GetDocumentInt(QS::kDuplexUnit) != 1 && !manual) return false;
    const std::string type = StringIn(set, QS::kTypeFirst);
    GDriverContext* context = session_->Driver();
    if (!type.empty() && context != nullptr && !context->IsNameFree(type) && !manual) return false;
  }
  // 3. Job retention, and the disk for quick copy and stored jobs.
  if (const int16_t retention = IntIn(set, QS::kRetention); retention != 0) {
    if (GetDocumentInt(QS::kRetentionAvailable) == 0) return false;
    // Retention 2, for example, needs only job retention itself and passes without a disk.
    if ((retention == 1 || retention == 3) && GetDocumentInt(QS::kHardDisk) == 0) return false;
  }
  // 4. Paper and type assigned to a tray while trays have assignments.
  const int16_t paper = IntIn(set, QS::kFitToOther) != 0 ? IntIn(set, QS::kFitTarget) : IntIn(set, QS::kPaperSize);
  // With fit-to on, `paper` is the fit-to target, so the trays are asked for that sheet and not
  // for the document's own size.
  GFormToTrayDatabase* trays = FindFormToTray(session_);
  if (trays != nullptr && trays->HasNonDefaultAssignment()) {
    if (!trays->IsFormAssigned(paper)) return false;
    const std::string type = StringIn(set, QS::kTypeFirst);
    if (!type.empty() && !trays->IsMediaTypeAssigned(GMediaTypeFeature::IdForKey(type))) return false;
  }
  // 5. Paper beyond the printable range needs large-paper scaling.
  if (paper != 0 && GPaperSizeFeature(session_).IsOutOfRange(paper) && GetDocumentInt(QS::kLargeScaling) != 1)
    return false;
  // 6. The default bin while the scanner takes its output.
  if (IntIn(set, QS::kOutputBin) == 1 && GetDocumentInt(QS::kScanner) == 1) return false;
  // 7. The optional lower tray (source 3) must be installed: first page,
  //    other pages and back cover.
  GAttributeAccessor document = session_->DocumentAccessor();
  for (int32_t id : {QS::kSourceFirst, QS::kSourceOther, QS::kBackCoverSource}) {
    // The first page's source is checked in any case, the other two only if the document has those
    // settings.
    if (id != QS::kSourceFirst && document.Exists(id) == 0) continue;
    if (IntIn(set, id) == 3 && !HasOptionalLowerTray()) return false;
  }
  return true;
}

// Brings the default set's bin in line with the current rule. Without such a set, or without a bin
// in it, nothing happens.
void GQuickSetFeature::UpdateDefaultOutputBin() {
  GValueAttribute* bin = ValueIn(FindQuickSet(shared_->defaultName, GetPool()), QS::kOutputBin);
  if (bin != nullptr) bin->SetValue(OutputBinRule());
}

void GQuickSetFeature::UpdateTrackingOutputBin() {
  const std::string tracking = GetTrackingName();
  if (tracking.empty()) return;
  GValueAttribute* bin = ValueIn(FindQuickSet(tracking, GetPool()), QS::kOutputBin);
  const int16_t wanted = OutputBinRule();
  // Returning when the bin is already right keeps repeated calls from recording changes that
  // change nothing.
  if (bin == nullptr || bin->GetValue() == wanted) return;
  session_->RecordChange(GetPool(), nullptr);
  // Looked up again, because the earlier pointer is not relied on once the change has been
  // recorded.
  if (GValueAttribute* again = ValueIn(FindQuickSet(tracking, GetPool()), QS::kOutputBin)) again->SetValue(wanted);
}
