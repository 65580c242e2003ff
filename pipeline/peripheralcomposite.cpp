/*
 * Passes commands through an ordered list of child peripherals and keeps the children's settings
 * and configurations gathered in one place. Process works in two phases: a document start rebuilds
 * the active list from the children, and later commands walk a cached snapshot of that list until
 * a document end or job abort empties it. Code that changes the active list must also drop the
 * snapshot, and code that adds or removes a child must keep the dependent relation in step.
 * AppendChild and ReleaseChildren leave settings alone, so a caller can make several changes and
 * then rebuild once through UpdateSettings.
 */
#include "pipeline/peripheralcomposite.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/configuration.h"
#include "core/stringconv.h"
#include "pipeline/command.h"
#include "pipeline/documentcommands.h"
#include "pipeline/graphic.h"
#include "pipeline/jobcommands.h"
#include "settings/state.h"
#include "settings/stringattribute.h"

PRN_REGISTER_CLASS(GPeripheralComposite);

namespace {

// One factory serves all composites in the process. AddProxies reads it for each module, so while
// it is null the modules are skipped and the child list stays as it is.
GPeripheralComposite::ProxyFactory gProxyFactory = nullptr;

constexpr RWClassID kDocumentStartId = GDocumentStart::kClassId;
constexpr RWClassID kDocumentEndId = GDocumentEnd::kClassId;
constexpr RWClassID kJobAbortId = GJobAbort::kClassId;

// Whether the command is, or a bundle that contains, a command of the class.
bool IsOrContains(GCommand* command, RWClassID id) {
  if (command->isA() == id) return true;
  // Graphics hold graphics only: no need to walk a path's pieces.
  return !command->IsKindOf(GGraphic::kClassId) && command->FindByClassId(id) != nullptr;
}

// Add-on modules are named by bare file names inside the driver's directory.
bool IsBareModuleName(const std::string& name) {
  // For example "filter.dll" passes, while "sub/filter.dll", "c:filter.dll" and "a..b" are
  // refused, as is an empty name.
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

void GPeripheralComposite::SetProxyFactory(ProxyFactory factory) { gProxyFactory = factory; }

// ---- construction ----------------------------------------------------------------

GPeripheralComposite::GPeripheralComposite()
    : ownWorkingSettings_(new GState(kSettingsGroupId)),
      ownSettings_(new GState(kSettingsGroupId)),
      ownConfiguration_(new GState(kConfigurationGroupId)) {
  // The configuration always shows the own group (and later the children's).
  GPeripheralComposite::UpdateSettings(this);
}

GPeripheralComposite::GPeripheralComposite(const int32_t& id)
    : GPeripheral(id),
      ownWorkingSettings_(new GState(kSettingsGroupId)),
      ownSettings_(new GState(kSettingsGroupId)),
      ownConfiguration_(new GState(kConfigurationGroupId)) {
  // The configuration always shows the own group (and later the children's).
  GPeripheralComposite::UpdateSettings(this);
}

// The settings and configuration passed in go to the base part; the three own groups start as new
// states and are replaced through the setters.
GPeripheralComposite::GPeripheralComposite(const std::string& name, GState* settings,
                                           GConfiguration* configuration, const int32_t& id, int32_t addOnListId,
                                           int32_t addOnKind, int32_t addOnMode)
    : GPeripheral(name, settings, configuration, id, addOnListId, addOnKind, addOnMode),
      ownWorkingSettings_(new GState(kSettingsGroupId)),
      ownSettings_(new GState(kSettingsGroupId)),
      ownConfiguration_(new GState(kConfigurationGroupId)) {
  // The configuration always shows the own group (and later the children's).
  GPeripheralComposite::UpdateSettings(this);
}

// The snapshot and the save carrier are not copied. A shared snapshot would let one composite's
// walk change the staleness flag that the other one relies on.
GPeripheralComposite::GPeripheralComposite(const GPeripheralComposite& other)
    : GPeripheral(other),
      ownWorkingSettings_(other.ownWorkingSettings_),
      ownSettings_(other.ownSettings_),
      ownConfiguration_(other.ownConfiguration_),
      children_(other.children_),
      active_(other.active_) {
  // The copy holds the same children, so it depends on them too.
  for (const GCountedPtr& child : children_.Items()) static_cast<GPeripheral*>(child.Get())->AddDependent(this);
}

// Children are counted and may outlive this node, so the relation has to be ended here, or they
// would still name a destroyed composite as their dependent.
GPeripheralComposite::~GPeripheralComposite() { ReleaseChildren(); }

void GPeripheralComposite::ReleaseChildren() {
  active_.Clear();
  activeSnapshot_.reset();
  // The relation is ended while the list still holds the children; clearing first could free a
  // child before this call reaches it.
  for (const GCountedPtr& child : children_.Items()) static_cast<GPeripheral*>(child.Get())->RemoveDependent(this);
  children_.Clear();
}

// Builds a copy that shares neither children nor own groups with the original. The copy's active
// list stays empty, so it takes part in no document until it sees a start itself.
MPersistentComponent* GPeripheralComposite::DeepCopy() const {
  // The peripheral part's groups are deep-copied by the base.
  auto* copy = static_cast<GPeripheralComposite*>(GPeripheral::DeepCopy());
  // Whatever children the base copy brought along are let go with their relation, so that only the
  // deep copies appended below remain.
  copy->ReleaseChildren();
  copy->ownWorkingSettings_.Assign(ownWorkingSettings_.Clone());
  copy->ownSettings_.Assign(ownSettings_.Clone());
  copy->ownConfiguration_.Assign(ownConfiguration_.Clone());
  // AppendChild does not rebuild settings, so the single UpdateSettings after the loop covers all
  // the children at once.
  for (const GCountedPtr& child : children_.Items()) copy->AppendChild(static_cast<GPeripheral*>(child->DeepCopy()));
  copy->UpdateSettings(copy);
  return copy;
}

// ---- children ------------------------------------------------------------------------

bool GPeripheralComposite::AppendChild(GPeripheral* child) {
  // Returns false for null or when the list refuses the child. The relation is added only after
  // the list has accepted it, so a refused child is left without one.
  if (child == nullptr || !children_.Append(child)) return false;
  child->AddDependent(this);
  return true;
}

// Takes charge of the child even on failure: one that is refused is deleted if nothing else refers
// to it, so a caller without its own reference must not use it afterwards.
void GPeripheralComposite::Insert(MPersistentComponent* child) {
  if (child == nullptr) return;
  // The class test has to come first, because the static_cast is valid only for peripherals.
  if (!child->IsKindOf(kPeripheralClassId) || !AppendChild(static_cast<GPeripheral*>(child))) {
    DeleteIfUnreferenced(child);
    return;
  }
  UpdateSettings(this);
}

// The index must be valid. The relation and the active entry go first, while the child list still
// holds the child, and the settings rebuild is left to the caller.
MPersistentComponent* GPeripheralComposite::TakeChildAt(size_t index) {
  static_cast<GPeripheral*>(children_.At(index))->RemoveDependent(this);
  DropFromActive(children_.At(index));
  return children_.TakeAt(index);
}

// Searches depth first and removes one match at most: a child is tested, then its subtree, then
// the next sibling. With children A and B, a match inside A is therefore found before B itself.
// For a deeper match, the composite that directly holds it does the removal and its own settings
// rebuild.
template <typename Match, typename Recurse>
MPersistentComponent* GPeripheralComposite::RemoveMatching(const Match& match, const Recurse& recurse) {
  for (size_t i = 0; i < children_.Size(); ++i) {
    MPersistentComponent* child = children_.At(i);
    if (match(child)) {
      MPersistentComponent* removed = TakeChildAt(i);
      UpdateSettings(this);
      return removed;
    }
    if (MPersistentComponent* removed = recurse(child)) return removed;
  }
  return nullptr;
}

MPersistentComponent* GPeripheralComposite::Remove(const MPersistentComponent* child) {
  return RemoveMatching([child](MPersistentComponent* c) { return c == child; },
                        [child](MPersistentComponent* c) { return c->Remove(child); });
}

MPersistentComponent* GPeripheralComposite::RemoveById(const int32_t& id) {
  return RemoveMatching([id](MPersistentComponent* c) { return c->GetId() == id; },
                        [id](MPersistentComponent* c) { return c->RemoveById(id); });
}

MPersistentComponent* GPeripheralComposite::RemoveByClassId(RWClassID id) {
  return RemoveMatching([id](MPersistentComponent* c) { return c->isA() == id; },
                        [id](MPersistentComponent* c) { return c->RemoveByClassId(id); });
}

// Searches in the same order as RemoveMatching and returns 1 once something was replaced,
// otherwise 0. The first direct match decides: if the node is null or not a peripheral, the search
// ends there with 0 and the child stays.
template <typename Match, typename Recurse>
int GPeripheralComposite::ReplaceMatching(const Match& match, const Recurse& recurse,
                                          const MPersistentComponent* node) {
  for (size_t i = 0; i < children_.Size(); ++i) {
    MPersistentComponent* child = children_.At(i);
    if (match(child)) {
      if (node == nullptr || !node->IsKindOf(kPeripheralClassId)) return 0;
      // A deep copy goes into the list, so the caller keeps the node it passed in.
      auto* replacement = static_cast<GPeripheral*>(node->DeepCopy());
      // True only if DeepCopy handed back the very object already in this place; then there is
      // nothing to swap.
      if (replacement == child) return 1;
      // The old child is detached before SetAt, which may give up the last reference to it. The
      // replacement is not put on the active list, so it sees no commands before the next document
      // start.
      static_cast<GPeripheral*>(child)->RemoveDependent(this);
      DropFromActive(child);
      children_.SetAt(i, replacement);
      replacement->AddDependent(this);
      UpdateSettings(this);
      return 1;
    }
    if (recurse(child) != 0) return 1;
  }
  return 0;
}

int GPeripheralComposite::ReplaceById(const int32_t& id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->GetId() == id; },
                         [id, node](MPersistentComponent* c) { return c->ReplaceById(id, node); }, node);
}

int GPeripheralComposite::ReplaceByClassId(RWClassID id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->isA() == id; },
                         [id, node](MPersistentComponent* c) { return c->ReplaceByClassId(id, node); }, node);
}

int GPeripheralComposite::Replace(const MPersistentComponent* old, const MPersistentComponent* node) {
  return ReplaceMatching([old](MPersistentComponent* c) { return c == old; },
                         [old, node](MPersistentComponent* c) { return c->Replace(old, node); }, node);
}

// Matches derived classes too, whereas ReplaceByClassId asks for the exact class.
int GPeripheralComposite::ReplaceByKind(RWClassID id, const MPersistentComponent* node) {
  return ReplaceMatching([id](MPersistentComponent* c) { return c->IsKindOf(id); },
                         [id, node](MPersistentComponent* c) { return c->ReplaceByKind(id, node); }, node);
}

// The own groups survive; the rebuild takes the children's configurations out of the configuration
// list.
void GPeripheralComposite::Clear() {
  ReleaseChildren();
  UpdateSettings(this);
}

// The collect and select calls search the child list only; this node is not itself a candidate.
MPersistentComposite* GPeripheralComposite::CollectByClassId(MPersistentComposite* target, RWClassID id) {
  return children_.CollectByClassId(target, id);
}
MPersistentComposite* GPeripheralComposite::CollectById(MPersistentComposite* target, const int32_t& id) {
  return children_.CollectById(target, id);
}
MPersistentComposite* GPeripheralComposite::CollectByKind(MPersistentComposite* target, RWClassID id) {
  return children_.CollectByKind(target, id);
}

MPersistentComposite* GPeripheralComposite::SelectById(const int32_t& id) {
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectById(s, id); });
}
MPersistentComposite* GPeripheralComposite::SelectByClassId(RWClassID id) {
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectByClassId(s, id); });
}
MPersistentComposite* GPeripheralComposite::SelectByKind(RWClassID id) {
  return MPersistentComposite::MakeSelection([this, id](MPersistentComposite* s) { children_.CollectByKind(s, id); });
}

// ---- processing ------------------------------------------------------------------------

void GPeripheralComposite::RunMember(GPeripheral& member, GCountedRef& command) {
  // The walk's list holds the member, should it change the lists while it
  // works.
  member.ProcessHeld(command);
}

// Returns the command as the members left it, which may be a different object. A null command, or
// any command while this composite is inactive, comes back untouched.
GCommand* GPeripheralComposite::Process(GCommand* command) {
  if (command == nullptr || !IsActive()) return command;
  GCountedRef held(command);
  // A graphic is neither a document start nor an end, nor does it hold one.
  const bool graphic = command->IsKindOf(GGraphic::kClassId);
  if (!graphic && IsOrContains(command, kDocumentStartId)) {
    // The proxies must be in the child list before it is copied below, or they would miss the
    // document start.
    AddProxies();
    active_.Clear();
    activeSnapshot_.reset();
    // The copy keeps each child alive and the order fixed while members change the real list.
    GChildVector children = children_;
    for (const GCountedPtr& handle : children.Items()) {
      auto* child = static_cast<GPeripheral*>(handle.Get());
      if (!child->IsActive()) continue;
      // Unlike the later walk, this one does not stop at a no-op or error answer, so each active
      // child gets its turn at the document start.
      RunMember(*child, held);
      // A filter that switched itself off at its document start stays out of
      // the whole document.
      if (child->IsActive() && children_.IndexOf(child) >= 0) active_.Append(child);
    }
    activeSnapshot_.reset();
  } else {
    // Decided before the walk, because a member may replace or swallow the command, and its class
    // could then no longer be asked.
    const bool ends = !graphic && (IsOrContains(command, kDocumentEndId) || IsOrContains(command, kJobAbortId));
    {
      // A snapshot: a member may change the list while it works.
      std::shared_ptr<ActiveWalk> walk = activeSnapshot_;
      // Every change to the active list drops the snapshot; the length check
      // only guards against one that forgot to.
      if (walk == nullptr || walk->members.size() != active_.Size()) walk = ActiveSnapshot();
      // Any other command may change what the members answer.
      if (!graphic) walk->answersStale = true;
      GCommand* current = command;
      bool skips = graphic;
      // The local pointer keeps this snapshot alive even when a member's work changes the active
      // list and drops activeSnapshot_. The activity test below is made live, so a member switched
      // off during the walk is passed over.
      for (const ActiveWalk::Member& entry : walk->members) {
        auto* member = static_cast<GPeripheral*>(entry.peripheral.Get());
        if (!member->IsActive()) continue;
        if (skips) {
          // Refresh updates the entries in place, so the test on the next line already sees the
          // new answer for this entry.
          if (walk->answersStale) walk->Refresh();
          if (entry.passesGraphics) continue;
        }
        RunMember(*member, held);
        auto* result = static_cast<GCommand*>(held.Get());
        RWClassID id = result != nullptr ? result->isA() : 0;
        if (id == GNoCommand::kClassId || id == GErrorCommand::kClassId) break;
        // Skipping is decided anew for each new command. Say A, B and C are active and only B
        // wants graphics: A is skipped and B runs. If B answers with another graphic, C is
        // skipped; if it answers with something else, C runs. A command that a member turns into a
        // graphic starts the skipping as well.
        if (result != current) {
          current = result;
          skips = result != nullptr && result->IsKindOf(GGraphic::kClassId);
        }
      }
      if (!graphic) walk->answersStale = true;
    }
    // The document ends here whatever the members answered.
    if (ends) EndDocument();
  }
  // The pointer is read out before the hold is given up.
  auto* result = static_cast<GCommand*>(held.Get());
  held.Reset();
  return result;
}

// Asks all members, inactive ones included, so one switched on later in the walk has a current
// answer too.
void GPeripheralComposite::ActiveWalk::Refresh() {
  for (Member& entry : members)
    entry.passesGraphics = static_cast<const GPeripheral*>(entry.peripheral.Get())->PassesGraphics();
  answersStale = false;
}

std::shared_ptr<GPeripheralComposite::ActiveWalk> GPeripheralComposite::ActiveSnapshot() {
  auto walk = std::make_shared<ActiveWalk>();
  walk->members.reserve(active_.Size());
  // The false is a placeholder: a new walk starts out stale, so the answers are asked before a
  // graphic can skip anyone.
  for (const GCountedPtr& member : active_.Items()) walk->members.push_back({member, false});
  activeSnapshot_ = walk;
  return activeSnapshot_;
}

void GPeripheralComposite::DropFromActive(const MPersistentComponent* child) {
  int64_t index = active_.IndexOf(child);
  // A child that is not active leaves the list unchanged, so the snapshot can stay.
  if (index < 0) return;
  active_.EraseAt(static_cast<size_t>(index));
  activeSnapshot_.reset();
}

// Leaves the active list empty, so commands arriving before the next document start pass through
// unchanged and reach no child.
void GPeripheralComposite::EndDocument() {
  RemoveProxies();
  active_.Clear();
  activeSnapshot_.reset();
}

// ---- settings --------------------------------------------------------------------------

void GPeripheralComposite::SetSettings(GState* settings) {
  if (settings == nullptr) return;
  settings->SetId(kSettingsGroupId);
  ownSettings_.Assign(settings);
  HoldSettings(settings);
}

void GPeripheralComposite::SetWorkingSettings(GState* settings) {
  if (settings == nullptr) return;
  settings->SetId(kSettingsGroupId);
  ownWorkingSettings_.Assign(settings);
  HoldWorkingSettings(settings);
}

void GPeripheralComposite::SetConfiguration(MPersistentComponent* configuration) {
  if (configuration == nullptr) return;
  ownConfiguration_.Assign(configuration);
  UpdateSettings(this);
}

// Puts a new group in both places and hands the previous own group back to the caller.
GState* GPeripheralComposite::NewSettings() {
  auto* fresh = new GState(kSettingsGroupId);
  HoldSettings(fresh);
  return static_cast<GState*>(ownSettings_.Reset(fresh));
}

GState* GPeripheralComposite::NewWorkingSettings() {
  auto* fresh = new GState(kSettingsGroupId);
  HoldWorkingSettings(fresh);
  return static_cast<GState*>(ownWorkingSettings_.Reset(fresh));
}

MPersistentComponent* GPeripheralComposite::NewConfiguration() {
  MPersistentComponent* old = ownConfiguration_.Reset(new GState(kConfigurationGroupId));
  UpdateSettings(this);
  return old;
}

void GPeripheralComposite::Reset() {
  // A copy of the list, since a child's reset may reach back and change it.
  const std::vector<GCountedPtr> children = children_.Items();
  for (const GCountedPtr& child : children) static_cast<GPeripheral*>(child.Get())->Reset();
  // After the children's resets the held settings may be a merged group, so the own group is put
  // back. The working settings then restart as a clone, which keeps job changes out of the
  // settings themselves. The base reset comes last and finds both prepared.
  HoldSettings(GetOwnSettings());
  ownWorkingSettings_.Assign(ownSettings_.Clone());
  GPeripheral::Reset();
}

void GPeripheralComposite::DropJobStateTree() {
  for (const GCountedPtr& child : children_.Items()) {
    // A composite child clears its whole subtree; any other peripheral has only its own state to
    // drop.
    if (auto* composite = dynamic_cast<GPeripheralComposite*>(child.Get())) composite->DropJobStateTree();
    else static_cast<GPeripheral*>(child.Get())->DropJobState();
  }
  // The own working group can differ from the one held, for instance after a merge. It then needs
  // clearing separately, or the next merge would bring the old entries back.
  if (GState* own = GetOwnWorkingSettings(); own != nullptr && own != GetWorkingSettings()) {
    // RemoveById takes out one node per call, so the loop runs until no node with that id is left.
    for (int32_t id : {244, 246, 256})
      while (MPersistentComponent* old = own->RemoveById(id)) DeleteIfUnreferenced(old);
  }
  DropJobState();
}

// The configuration list is refilled first, so that the base's update already works with the
// current one.
void GPeripheralComposite::UpdateSettings(GPeripheral* changed) {
  CollectConfigurations();
  GPeripheral::UpdateSettings(changed);
}

// For example a list of own, A and a foreign node X, after child B was appended, becomes own, A,
// B, X: collected nodes in child order first, kept ones behind them in their old order.
void GPeripheralComposite::CollectConfigurations() {
  GConfiguration* configuration = GetConfiguration();
  if (configuration == nullptr) return;
  // The configurations collected before are collected again; the nodes the
  // list holds itself (the model's protocol of a generator, the job start's
  // output language of the printer) stay, or a chain reset between two
  // documents would lose them.
  std::vector<GCountedPtr> kept;
  // The counted pointers keep these nodes alive across the Clear below.
  for (const GCountedPtr& node : configuration->Children())
    if (node->GetId() != kConfigurationGroupId) kept.push_back(node);
  configuration->Clear();
  if (!ownConfiguration_.IsNull()) configuration->Insert(ownConfiguration_.Get());
  for (const GCountedPtr& child : children_.Items()) {
    if (GConfiguration* own = static_cast<GPeripheral*>(child.Get())->GetConfiguration()) configuration->Insert(own);
  }
  for (const GCountedPtr& node : kept) configuration->Insert(node.Get());
}

void GPeripheralComposite::ShareMergedSettings() {
  // Held before the merges, so that they stay alive throughout.
  GCountedPtr working(new GState(kSettingsGroupId));
  GCountedPtr settings(new GState(kSettingsGroupId));
  auto* w = working.As<GState>();
  auto* s = settings.As<GState>();
  w->Merge(GetOwnWorkingSettings());
  s->Merge(GetOwnSettings());
  // All groups are merged before any is handed out, because the setters further down replace what
  // GetSettings and GetWorkingSettings return for a child.
  for (const GCountedPtr& handle : children_.Items()) {
    auto* child = static_cast<GPeripheral*>(handle.Get());
    s->Merge(child->GetSettings());
    w->Merge(child->GetWorkingSettings());
  }
  HoldWorkingSettings(w);
  HoldSettings(s);
  // A snapshot: a child's setters may reach back here.
  const std::vector<GCountedPtr> snapshot = children_.Items();
  for (const GCountedPtr& handle : snapshot) {
    auto* child = static_cast<GPeripheral*>(handle.Get());
    // From here on the children work on the same two objects, so a setting changed through one of
    // them is seen by the others.
    child->SetSettings(s);
    child->SetWorkingSettings(w);
  }
}

// Answers 1 only if all children do, inactive ones included; with no children the answer is 1.
int GPeripheralComposite::QueryEnabled() {
  for (const GCountedPtr& child : children_.Items()) {
    if (static_cast<GPeripheral*>(child.Get())->QueryEnabled() != 1) return 0;
  }
  return 1;
}

GPeripheral::Scale GPeripheralComposite::GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber,
                                                  int32_t output) {
  // The factors of the active children are multiplied per axis, starting from 1, so two children
  // that each answer 0.5 give 0.25 and an empty composite gives 1.
  GReal x = 1.0;
  GReal y = 1.0;
  for (const GCountedPtr& handle : children_.Items()) {
    // Once both axes are zero no further factor can change the result. A single zero is not
    // enough: after (0, 0.5) a child answering (2, 2) still makes it (0, 1).
    if (static_cast<double>(x) == 0.0 && static_cast<double>(y) == 0.0) break;
    auto* child = static_cast<GPeripheral*>(handle.Get());
    if (!child->IsActive()) continue;
    Scale scale = child->GetScale(documentGroup, pageGroup, pageNumber, output);
    x = x * scale.first;
    y = y * scale.second;
  }
  return Scale(x, y);
}

uint16_t GPeripheralComposite::GetChangeFlags() {
  uint16_t flags = 0;
  for (const GCountedPtr& handle : children_.Items()) {
    auto* child = static_cast<GPeripheral*>(handle.Get());
    // Flags are joined bit by bit, so 0x1 and 0x4 give 0x5. The cast undoes the promotion to int.
    if (child->IsActive()) flags = static_cast<uint16_t>(flags | child->GetChangeFlags());
  }
  return flags;
}

// ---- add-on proxies --------------------------------------------------------------------

void GPeripheralComposite::AddProxies() {
  // Without an add-on mode, a configuration or an add-on list there is nothing to do, and children
  // and settings stay untouched.
  if (GetAddOnMode() == kNoAddOns) return;
  GConfiguration* configuration = GetConfiguration();
  MPersistentComponent* list = configuration != nullptr ? configuration->FindById(GetAddOnListId()) : nullptr;
  if (list == nullptr) return;
  GChildVector proxies;
  // Held so that running out of memory while building the proxies frees it.
  const std::unique_ptr<MComponentIterator> modules(list->CreateIterator());
  while (modules != nullptr && modules->Advance()) {
    auto* module = dynamic_cast<GStringAttribute*>(modules->Current());
    // An entry that is no string, is not a bare name or cannot be converted is skipped; the rest
    // of the list is still used.
    if (module == nullptr || !IsBareModuleName(module->String()) || gProxyFactory == nullptr) continue;
    std::u16string name;
    if (MultiByteToWide(module->String(), name) == 0) continue;
    GPeripheral* proxy = gProxyFactory(name, GetAddOnKind(), GetAddOnMode());
    if (proxy != nullptr && !proxies.Append(proxy)) DeleteIfUnreferenced(proxy);
  }
  if (proxies.Empty()) return;
  // The proxies stand in front of the own children, in the order of the list.
  GChildVector own = children_;
  // The copy made above holds the children while the list is emptied. With modules m1 and m2 and
  // children A and B the new order is m1, m2, A, B.
  ReleaseChildren();
  for (const GCountedPtr& proxy : proxies.Items()) AppendChild(static_cast<GPeripheral*>(proxy.Get()));
  for (const GCountedPtr& child : own.Items()) AppendChild(static_cast<GPeripheral*>(child.Get()));
  UpdateSettings(this);
}

void GPeripheralComposite::RemoveProxies() {
  if (GetAddOnMode() == kNoAddOns) return;
  bool removed = false;
  // Runs from the end so that erasing does not shift entries still to be visited. The test comes
  // before the decrement, so three children give 2, 1, 0 and an empty list ends at once without
  // the unsigned index being used.
  for (size_t i = children_.Size(); i-- > 0;) {
    auto* proxy = static_cast<GPeripheral*>(children_.At(i));
    if (proxy->isA() != kProxyClassId) continue;
    // Dropped, not handed out: a proxy is never copied.
    proxy->RemoveDependent(this);
    // The proxy leaves the active list before EraseAt, which may release the last reference to it.
    DropFromActive(proxy);
    children_.EraseAt(i);
    removed = true;
  }
  if (removed) UpdateSettings(this);
}

// ---- persistence -----------------------------------------------------------------------

uint32_t GPeripheralComposite::binaryStoreSize() const {
  // Has to stay in step with saveGuts: the base part, the version, the list of children and the
  // three own groups. The size of the list is worked out from the children without filling the
  // carrier.
  uint32_t nested = 2 + MPersistentComponent::binaryStoreSize() + 8 + children_.StoreSize();
  return GPeripheral::binaryStoreSize() + nested + RWRecursiveStoreSize(ownWorkingSettings_.Get()) +
         RWRecursiveStoreSize(ownSettings_.Get()) + RWRecursiveStoreSize(ownConfiguration_.Get()) + 4;
}

// The order written here is the order restoreGuts reads. The active list is not written, as it
// belongs to a running document.
void GPeripheralComposite::saveGuts(RWvostream& stream) const {
  GPeripheral::saveGuts(stream);
  stream << kVersion;
  // The carrier is created at the first save and reused afterwards; it is mutable because saving
  // is const.
  if (stored_.IsNull()) stored_.Assign(new MPersistentComposite);
  auto* list = stored_.As<MPersistentComposite>();
  // The list is only a carrier: no id, no serial number of its own.
  list->SetSerialNumber(0);
  list->Clear();
  for (const GCountedPtr& child : children_.Items()) list->Insert(child.Get());
  RWWriteObject(stream, list);
  // Emptied again so that the carrier does not keep children alive after they leave the composite.
  list->Clear();
  RWWriteObject(stream, ownWorkingSettings_.Get());
  RWWriteObject(stream, ownSettings_.Get());
  RWWriteObject(stream, ownConfiguration_.Get());
}

void GPeripheralComposite::restoreGuts(RWvistream& stream) {
  GPeripheral::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  auto* list = RWReadObjectAs<MPersistentComposite>(stream);
  if (stream.fail()) return;
  // A missing list fails the stream, while a missing own group further down is accepted.
  if (list == nullptr) {
    stream.setFail();
    return;
  }
  stored_.Assign(list);
  ReleaseChildren();
  for (const GCountedPtr& child : list->Children()) {
    if (!child->IsKindOf(kPeripheralClassId)) {
      // The children taken over so far are released too, so a failed restore does not leave half a
      // chain behind.
      stream.setFail();
      ReleaseChildren();
      return;
    }
    AppendChild(static_cast<GPeripheral*>(child.Get()));
  }
  // The children are held by children_ by now, so the carrier can let go of them.
  list->Clear();
  auto* working = RWReadObjectAs<GState>(stream);
  auto* settings = RWReadObjectAs<GState>(stream);
  auto* configuration = RWReadObjectAs<MPersistentComponent>(stream);
  // All three groups are read before any is assigned, so a failed read leaves the present ones in
  // place. A group stored as null also keeps the present one.
  if (stream.fail()) return;
  if (working != nullptr) ownWorkingSettings_.Assign(working);
  if (settings != nullptr) ownSettings_.Assign(settings);
  if (configuration != nullptr) ownConfiguration_.Assign(configuration);
}

// The active lists count as well, so two composites with equal children differ if only one of them
// is in the middle of a document.
bool GPeripheralComposite::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GPeripheral::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GPeripheralComposite*>(other);
  // Two missing groups are equal through the pointer test; one missing group makes the composites
  // unequal.
  auto sameGroup = [](const GCountedPtr& a, const GCountedPtr& b) {
    if (a.Get() == b.Get()) return true;
    return a.Get() != nullptr && b.Get() != nullptr && a->isEqual(b.Get());
  };
  return sameGroup(ownWorkingSettings_, that->ownWorkingSettings_) && sameGroup(ownSettings_, that->ownSettings_) &&
         sameGroup(ownConfiguration_, that->ownConfiguration_) && active_.ChildrenEqual(that->active_) &&
         children_.ChildrenEqual(that->children_);
}
