/*
 * Runs commands through one node of the print chain and turns failures into error commands.
 * Process sends a bundle to ProcessComposite, which calls Process again for each child it walks.
 * For a plain command it merges the attribute group into the working settings, applies what is
 * pending there and ends in Transform, where Execute calls back one of the visitor operations.
 * Reset makes the working settings a clone of the settings, so merges during a job leave the
 * settings as they were. The three cached group pointers refer to children of the working settings
 * without holding them, so replacing those settings or removing such children goes with clearing
 * the cache. saveGuts and restoreGuts must keep the same field order.
 */
#include "pipeline/peripheral.h"

#include <algorithm>
#include <memory>

#include "core/configuration.h"
#include "core/kindcast.h"
#include "pipeline/command.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/jobcommands.h"
#include "pipeline/outputport.h"
#include "settings/state.h"

namespace {

// Commands of this class and the next leave Process without merging or transforming;
// ProcessComposite also recognises a failed child by this id.
constexpr RWClassID kErrorCommandId = GErrorCommand::kClassId;
constexpr RWClassID kNoCommandId = GNoCommand::kClassId;
constexpr RWClassID kOnDiskCompositeId = 606;  // GCommandCompositeOnDisk

// Holds a command while Process works on it and lets go without deleting it:
// the answer must reach the caller alive.
class WorkHold {
 public:
  explicit WorkHold(GCommand* command) : command_(command) { AddReference(command_); }
  ~WorkHold() { RemoveReference(command_); }
  // A copy would remove a reference it had not added, so the count would fall below the real
  // number of holders.
  WorkHold(const WorkHold&) = delete;
  WorkHold& operator=(const WorkHold&) = delete;

 private:
  GCommand* command_;
};

GState* NewGroup(int32_t id) { return new GState(id); }

}  // namespace

// ---- construction ----------------------------------------------------------------

GPeripheral::GPeripheral()
    : workingSettings_(NewGroup(kSettingsGroupId)),
      settings_(NewGroup(kSettingsGroupId)),
      configuration_(new GConfiguration(kConfigurationGroupId)) {}

GPeripheral::GPeripheral(const int32_t& id)
    : GAttribute(id),
      workingSettings_(NewGroup(kSettingsGroupId)),
      settings_(NewGroup(kSettingsGroupId)),
      configuration_(new GConfiguration(kConfigurationGroupId)) {}

// The settings passed in are taken as they are, not cloned, and get the settings group id, so the
// caller's object is changed.
GPeripheral::GPeripheral(const std::string& name, GState* settings, GConfiguration* configuration,
                         const int32_t& id, int32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GAttribute(id), name_(name), addOnListId_(addOnListId), addOnKind_(addOnKind), addOnMode_(addOnMode) {
  configuration_.Assign(configuration != nullptr ? configuration : new GConfiguration(kConfigurationGroupId));
  GState* ownSettings = settings != nullptr ? settings : NewGroup(kSettingsGroupId);
  ownSettings->SetId(kSettingsGroupId);
  settings_.Assign(ownSettings);
  // Only a placeholder: Reset, called next, puts a clone of the settings here.
  workingSettings_.Assign(NewGroup(kSettingsGroupId));
  // During construction the subclass part does not exist yet, so just the base reset can run; a
  // subclass with more to reset must do so in its own constructor.
  GPeripheral::Reset();
}

// Because the groups are shared, a merge into the working settings of one object shows in the
// other until one of them gets a new group, for example through Reset or DeepCopy.
GPeripheral::GPeripheral(const GPeripheral& other)
    : GAttribute(other),
      name_(other.name_),
      addOnListId_(other.addOnListId_),
      addOnKind_(other.addOnKind_),
      addOnMode_(other.addOnMode_),
      workingSettings_(other.workingSettings_),
      settings_(other.settings_),
      configuration_(other.configuration_),
      active_(other.active_) {}

GPeripheral& GPeripheral::operator=(const GPeripheral& other) {
  // When Differs finds nothing to copy, the early return also leaves the port, document state, use
  // count and mark of this object alone.
  if (this == &other || !Differs(&other)) return *this;
  GAttribute::operator=(other);
  name_ = other.name_;
  addOnListId_ = other.addOnListId_;
  addOnKind_ = other.addOnKind_;
  addOnMode_ = other.addOnMode_;
  workingSettings_ = other.workingSettings_;
  settings_ = other.settings_;
  configuration_ = other.configuration_;
  active_ = other.active_;
  // The port belongs to the old identity of this object, and the cached groups were children of
  // the working settings just replaced. The dependents stay, since the composites that hold this
  // object still hold it after the assignment.
  DropPort();
  ClearCachedGroups();
  documentState_ = kIdle;
  useCount_ = 0;
  mark_ = 0;
  return *this;
}

GPeripheral::~GPeripheral() { DropPort(); }

// Starts from a copy that shares the groups and then gives it clones of all three, so later merges
// or setters on one object do not reach the other.
MPersistentComponent* GPeripheral::DeepCopy() const {
  auto* copy = static_cast<GPeripheral*>(this->copy());
  copy->settings_.Assign(settings_.Clone());
  copy->workingSettings_.Assign(workingSettings_.Clone());
  copy->configuration_.Assign(configuration_.Clone());
  // A cached pointer must refer to a child of the new clone, so the lookup has to start afresh.
  copy->ClearCachedGroups();
  return copy;
}

// ---- settings ----------------------------------------------------------------------

GState* GPeripheral::GetWorkingSettings() const { return KindCast<GState>(workingSettings_.Get()); }
GState* GPeripheral::GetSettings() const { return settings_.As<GState>(); }
GConfiguration* GPeripheral::GetConfiguration() const { return configuration_.As<GConfiguration>(); }
std::string GPeripheral::GetName() const { return name_; }
void GPeripheral::SetName(const std::string& name) { name_ = name; }

// The cached pointers hold no reference. Call this whenever the working settings are replaced or
// their job groups removed, or GetSettingsGroup would answer a group that is gone or no longer in
// force.
void GPeripheral::ClearCachedGroups() {
  graphicStateGroup_ = nullptr;
  pageGroup_ = nullptr;
  documentGroup_ = nullptr;
}

// Null is ignored. The working settings are not touched, so new settings take effect for commands
// only after Reset or, for the job's groups, DropJobState.
void GPeripheral::SetSettings(GState* settings) {
  if (settings == nullptr) return;
  settings->SetId(kSettingsGroupId);
  settings_.Assign(settings);
}

void GPeripheral::SetWorkingSettings(GState* settings) {
  if (settings == nullptr) return;
  settings->SetId(kSettingsGroupId);
  workingSettings_.Assign(settings);
  ClearCachedGroups();
}

void GPeripheral::SetConfiguration(MPersistentComponent* configuration) {
  if (configuration == nullptr) return;
  // The class id must match exactly: a subclass with an id of its own is turned away too. A
  // rejected object is deleted unless someone else holds it, so the caller must not use it
  // afterwards without a reference.
  if (configuration->isA() != GConfiguration::kClassId) {
    DeleteIfUnreferenced(configuration);
    return;
  }
  configuration_.Assign(configuration);
  // Told after the swap, so that dependents asking for the configuration get the new one.
  UpdateSettings(this);
}

void GPeripheral::HoldConfiguration(GConfiguration* configuration) { configuration_.Assign(configuration); }

// Unlike SetSettings, this neither checks for null nor changes the group's id, which lets a
// composite install a group under another id.
void GPeripheral::HoldSettings(GState* settings) { settings_.Assign(settings); }

void GPeripheral::HoldWorkingSettings(GState* settings) {
  workingSettings_.Assign(settings);
  ClearCachedGroups();
}

GState* GPeripheral::NewSettings() {
  return static_cast<GState*>(settings_.Reset(NewGroup(kSettingsGroupId)));
}

// The old group may live on in the caller's hands. Without clearing the cache, later merges would
// go into its children instead of the new group's.
GState* GPeripheral::NewWorkingSettings() {
  auto* old = static_cast<GState*>(workingSettings_.Reset(NewGroup(kSettingsGroupId)));
  ClearCachedGroups();
  return old;
}

MPersistentComponent* GPeripheral::NewConfiguration() {
  MPersistentComponent* old = configuration_.Reset(new GConfiguration(kConfigurationGroupId));
  UpdateSettings(this);
  return old;
}

// Narrower than Reset: children of the working settings with other ids stay, as do the port and
// the active flag.
void GPeripheral::DropJobState() {
  // Must come before the removal below, which may delete the very groups the cache points to.
  ClearCachedGroups();
  GState* working = GetWorkingSettings();
  if (working == nullptr) return;
  GState* settings = GetSettings();
  for (int32_t id : {244, 246, 256}) {  // graphic state, document, page
    while (MPersistentComponent* old = working->RemoveById(id)) DeleteIfUnreferenced(old);
    // Without separate settings there is nothing to copy back, and the job's groups are simply
    // gone until GetSettingsGroup makes new ones.
    if (settings == nullptr || settings == working) continue;
    // Deep copies, because the next job merges into these groups and must not alter the settings.
    // For example, a document group (246) changed by the last job is removed above, and the one in
    // the settings is copied in its place.
    for (const GCountedPtr& child : settings->Children().Items())
      if (child->GetId() == id) working->Add(child->DeepCopy());
  }
}

// Also reactivates a peripheral that was deactivated during a job. Dependents are told only once
// the new working settings are in place and the cache is cleared.
void GPeripheral::Reset() {
  Activate();
  workingSettings_.Assign(settings_.Clone());
  // Cloning yields nothing when there are no settings; an empty group keeps GetSettingsGroup and
  // the merges working.
  if (workingSettings_.IsNull()) workingSettings_.Assign(NewGroup(kSettingsGroupId));
  ClearCachedGroups();
  UpdateSettings(this);
  DropPort();
}

// Answers the slot itself, so that the caller can fill it. The default case stands for 246 alone:
// the caller must filter out other ids first, or they would share the document slot.
GState*& GPeripheral::CacheSlot(int32_t groupId) {
  switch (groupId) {
    case 244:
      return graphicStateGroup_;
    case 256:
      return pageGroup_;
    default:
      return documentGroup_;
  }
}

GState* GPeripheral::GetSettingsGroup(int32_t groupId) {
  // Any id but the three job groups means the working settings as a whole, so a command group with
  // id 243, say, is merged straight into them.
  if (groupId != 244 && groupId != 246 && groupId != 256) return GetWorkingSettings();
  // Every command's group comes here, mostly to find the cached one.
  GState*& slot = CacheSlot(groupId);
  if (slot != nullptr) return slot;
  GState* working = GetWorkingSettings();
  if (working == nullptr) return nullptr;
  for (const GCountedPtr& child : working->Children().Items()) {
    // The kind is checked as well as the id, because the static cast below relies on it.
    if (child->GetId() == groupId && child->IsKindOf(kStateClassId)) {
      slot = static_cast<GState*>(child.Get());
      return slot;
    }
  }
  // A missing group is created on first use, so with working settings present the answer is not
  // null and a merge has a target. The working settings hold the new group; the slot only points
  // to it.
  auto* group = NewGroup(groupId);
  working->Add(group);
  slot = group;
  return slot;
}

// The group's own id picks the target: one with id 244 goes into the graphic state group, one with
// an id outside the three job groups into the working settings themselves.
void GPeripheral::MergeAttributes(GState* group) {
  if (group == nullptr) return;
  GState* target = GetSettingsGroup(group->GetId());
  if (target != nullptr) {
    target->Merge(group);
  } else if (GState* working = GetWorkingSettings()) {
    working->Add(group);
  }
}

// A failing attribute does not stop the others; the last non-zero code is answered. With codes 0,
// 3, 0, 7, 0 from five attributes the answer is 7.
uint16_t GPeripheral::ApplyAttributeGroup(int32_t groupId) {
  GState* group = GetSettingsGroup(groupId);
  if (group == nullptr) return 0;
  uint16_t result = 0;
  if (groupId == 244) {
    // A changed transform goes first, and everything is applied again under it.
    auto* transform = dynamic_cast<GAttribute*>(group->FindByClassId(kTransformClassId));
    if (transform != nullptr && transform->IsPending()) {
      uint16_t code = transform->Accept(*this);
      if (code != 0) result = code;
      // Marks the transform as well, which is why its state is cleared right after: otherwise the
      // loop below would apply it a second time.
      group->MarkAll();
      transform->SetState(0);
    }
  }
  // Walks by index and reads the size anew each round, so a visit that changes the list does not
  // leave a broken iterator.
  for (size_t i = 0; i < group->Children().Size(); ++i) {
    // Keeps the child alive during its own visit, even if that visit takes it out of the group.
    GCountedPtr hold = group->Children().Items()[i];
    auto* child = dynamic_cast<GAttribute*>(hold.Get());
    // Attributes that are not pending are skipped, so a command repeating settings already in
    // force need not cause them to be applied again.
    if (child == nullptr || !child->IsPending()) continue;
    uint16_t code = child->Accept(*this);
    if (code != 0) result = code;
  }
  return result;
}

// Visits each attribute child whether or not it is pending, unlike ApplyAttributeGroup.
uint16_t GPeripheral::Accept(MAttributeVisitor& visitor) {
  uint16_t result = 0;
  if (GState* working = GetWorkingSettings()) {
    for (size_t i = 0; i < working->Children().Size(); ++i) {
      GCountedPtr hold = working->Children().Items()[i];
      auto* child = dynamic_cast<GAttribute*>(hold.Get());
      if (child == nullptr) continue;
      uint16_t code = child->Accept(visitor);
      if (code != 0) result = code;
    }
  }
  // The peripheral no longer counts as pending afterwards, even when one of the visits failed.
  SetState(0);
  return result;
}

// ---- dependents ------------------------------------------------------------------

void GPeripheral::AddDependent(GPeripheral* dependent) {
  // Dependents are plain pointers, so a holder must remove itself before it goes away. Duplicates
  // are kept: one added twice is told twice, and needs two removals, since RemoveDependent erases
  // one entry.
  if (dependent != nullptr) dependents_.push_back(dependent);
}

void GPeripheral::RemoveDependent(GPeripheral* dependent) {
  auto found = std::find(dependents_.begin(), dependents_.end(), dependent);
  if (found != dependents_.end()) dependents_.erase(found);
}

// The argument is ignored: each dependent is told that this peripheral changed, so at every level
// a holder sees its direct member, not the distant origin of the change.
void GPeripheral::UpdateSettings(GPeripheral*) {
  // A snapshot: an update may change the relations.
  std::vector<GPeripheral*> dependents = dependents_;
  for (GPeripheral* dependent : dependents) dependent->UpdateSettings(this);
}

// ---- processing --------------------------------------------------------------------

GCommand* GPeripheral::WrapError(uint16_t code, GCommand* command) {
  return new GErrorCommand(static_cast<int16_t>(code), command, 0);
}

GCommand* GPeripheral::Process(GCommand* command) {
  // An inactive peripheral is transparent: the command goes on as it came, and its attribute group
  // is not merged.
  if (command == nullptr || !IsActive()) return command;
  WorkHold hold(command);
  // Cleared on entry, so that a changed flag found afterwards tells of this run alone.
  // ProcessComposite depends on that for its children.
  command->ClearChanged();
  GCommand* current = command;
  // Children are processed one by one inside, so a bundle that comes back needs no Transform. Only
  // when ProcessComposite answers a plain command does that one continue below.
  if (current->IsComposite() != 0) {
    current = ProcessComposite(current);
    if (current == nullptr || current->IsComposite() != 0) return current;
  }
  RWClassID id = current->isA();
  // An error is passed along as it is, so a failure from earlier in the chain is neither executed
  // nor wrapped again.
  if (id == kNoCommandId || id == kErrorCommandId) return current;
  if (GState* group = current->GetAttributes()) {
    // The command, held here, holds its group while it is merged and applied.
    MergeAttributes(group);
    uint16_t code = ApplyAttributeGroup(group->GetId());
    // A failed attribute visit fails the command, as a failed visit of the
    // command itself would.
    if (code != 0) return WrapError(code, current);
  }
  // Reached only after the attributes were applied without error, so the visitor operation runs
  // with the command's settings in force.
  return Transform(current);
}

GCommand* GPeripheral::ProcessComposite(GCommand* composite) {
  // A page file keeps the edits of its photos rather than have their pixels
  // written back (ReplayEdit), and may give a peripheral that changes
  // nothing unmarked the commands it read before (LeavesCommandsAsRead).
  auto* pageFile = composite->isA() == kOnDiskCompositeId ? static_cast<GCommandCompositeOnDisk*>(composite) : nullptr;
  std::unique_ptr<GCommandCursor> cursor(pageFile != nullptr && LeavesCommandsAsRead()
                                             ? pageFile->CreateCursorKeepingWalk()
                                             : composite->CreateCommandCursor());
  // Without a cursor there is nothing to walk, and the bundle goes on as it came.
  if (cursor == nullptr) return composite;
  // The active check comes first, so a peripheral deactivated by one child leaves the rest unread
  // and unprocessed. A page file's cursor is moved with this peripheral at hand, so that the file
  // can take its edits into account.
  while (IsActive() && (pageFile != nullptr ? pageFile->AdvanceFor(*cursor, *this) : cursor->Advance())) {
    GCommand* child = cursor->Current();
    if (child == nullptr) continue;
    // Process drops its own reference before it returns, yet the child is still compared and
    // passed to ReplacementEdit afterwards.
    GCountedRef childHold(child);
    // A nested bundle recurses through here, as Process calls ProcessComposite for it.
    GCommand* result = Process(child);
    // No answer means no replacement: the child stays in its place.
    if (result == nullptr) continue;
    if (result->isA() == kErrorCommandId) {
      // The error takes the failed child's place, so that whoever receives the
      // bundle finds it; the rest of the bundle is not processed.
      cursor->ReplaceCurrent(result);
      composite->SetChanged();
      // Only the walk ends here. The bundle itself is answered with the error inside it, unless
      // Finish below reports a code of its own.
      break;
    }
    if (result != child || result->IsChanged() != 0) {
      // The flag has served its purpose on the child; the bundle's own flag carries the news from
      // here on.
      result->ClearChanged();
      // A replacement the page file can make again when it is read need not
      // be written (held meanwhile: nobody else may).
      GCountedRef made(result != child ? result : nullptr);
      if (made && pageFile != nullptr && pageFile->KeepReplacement(*cursor, ReplacementEdit(*child, *result))) {
        composite->SetChanged();
        continue;
      }
      // A page file's commands are copies read from disk: one changed in
      // place goes back into the file, or the change would be lost.
      if (result != child || composite->isA() == kOnDiskCompositeId) cursor->ReplaceCurrent(result);
      // When this bundle is itself a child, the same pointer goes back to the outer walk, and this
      // flag is the only sign there that something inside changed.
      composite->SetChanged();
    }
  }
  // The code has to be fetched before the cursor is destroyed, and the cursor is gone before the
  // bundle is handed on.
  const uint16_t code = cursor->Finish();
  cursor.reset();
  // A bundle that could not be walked whole would print wrong: it fails.
  return code != 0 ? WrapError(code, composite) : composite;
}

std::shared_ptr<const GReplayEdit> GPeripheral::ReplayEdit(RWClassID) { return nullptr; }

std::shared_ptr<const GReplayEdit> GPeripheral::ReplacementEdit(const GCommand&, const GCommand&) { return nullptr; }

// Execute picks the visitor operation for the command's class. A code of 0 hands the same command
// on; a code of 5, for instance, comes back as an error command carrying 5 and the command.
GCommand* GPeripheral::Transform(GCommand* command) {
  uint16_t code = command->Execute(*this);
  return code != 0 ? WrapError(code, command) : command;
}

bool GPeripheral::PassesGraphics() const { return false; }

bool GPeripheral::LeavesCommandsAsRead() const { return false; }

void GPeripheral::ProcessHeld(GCountedRef& command) {
  auto* current = static_cast<GCommand*>(command.Get());
  GCommand* result = Process(current);
  // The same command back needs no change to the handle. Otherwise the assignment makes the handle
  // hold the answer in place of the old command.
  if (result != current) command = result;
}

// ---- ports -------------------------------------------------------------------------

void GPeripheral::SetPort(GOutputPort* port, bool owns) {
  // Passing the current port again changes only the ownership: after SetPort(port, true),
  // SetPort(port, false) gives it back without deleting it.
  if (port != port_) DropPort();
  port_ = port;
  // A null port is not owned, whatever the caller asked for.
  ownsPort_ = owns && port != nullptr ? 1 : 0;
}

// Clears pointer and ownership together, so that a repeated call, such as Reset followed by the
// destructor, does not delete the port twice.
void GPeripheral::DropPort() {
  if (ownsPort_ != 0) delete port_;
  port_ = nullptr;
  ownsPort_ = 0;
}

// ---- state and queries -------------------------------------------------------------

void GPeripheral::EnterDocument() { documentState_ = kInDocument; }
void GPeripheral::EnterPage() { documentState_ = kInPage; }
void GPeripheral::LeaveDocument() { documentState_ = kIdle; }
// True only between pages: inside a page the state is kInPage, so code asking whether a document
// is open at all must check InPage as well.
bool GPeripheral::InDocument() const { return documentState_ == kInDocument; }
bool GPeripheral::InPage() const { return documentState_ == kInPage; }
int GPeripheral::QueryEnabled() { return 1; }

GPeripheral::Scale GPeripheral::GetScale(GState*, GState*, int32_t, int32_t) {
  return Scale(GReal(1.0), GReal(1.0));
}

// ---- visits ------------------------------------------------------------------------

uint16_t GPeripheral::DrawArcPath(GShapeGraphic&) { return 0; }
uint16_t GPeripheral::DrawChordPath(GShapeGraphic&) { return 0; }
uint16_t GPeripheral::DrawEllipse(GEllipseGraphic&) { return 0; }
uint16_t GPeripheral::EndScanLines(GGraphic&) { return 0; }
uint16_t GPeripheral::DrawPath(GPathGraphic&) { return 0; }
uint16_t GPeripheral::DrawPiePath(GShapeGraphic&) { return 0; }
uint16_t GPeripheral::DrawPolyBezier(GPolyBezierGraphic&) { return 0; }
uint16_t GPeripheral::DrawPolyBezierTo(GPolyBezierToGraphic&) { return 0; }
uint16_t GPeripheral::DrawPolyLine(GPolyLineGraphic&) { return 0; }
uint16_t GPeripheral::DrawPolyLineTo(GPolyLineToGraphic&) { return 0; }
uint16_t GPeripheral::DrawPolygon(GPolygonGraphic&) { return 0; }
uint16_t GPeripheral::DrawRectangle(GRectangleGraphic&) { return 0; }
uint16_t GPeripheral::DrawRaster(GRasterGraphic&) { return 0; }
uint16_t GPeripheral::DrawRoundRectangle(GShapeGraphic&) { return 0; }
uint16_t GPeripheral::DrawScanLines(GShapeGraphic&) { return 0; }
uint16_t GPeripheral::BeginScanLines(GGraphic&) { return 0; }
uint16_t GPeripheral::DrawTextString(GTextStringGraphic&) { return 0; }
uint16_t GPeripheral::DownloadFace(GDownloadFace&) { return 0; }

// The document state follows these visits alone. An override that does not call the base version,
// or EnterDocument itself, leaves InDocument and InPage with stale answers.
uint16_t GPeripheral::DocumentStart(GDocumentStart&) {
  EnterDocument();
  return 0;
}
uint16_t GPeripheral::DocumentEnd(GDocumentEnd&) {
  LeaveDocument();
  return 0;
}
uint16_t GPeripheral::ManualDuplexFirstHalf(GManualDuplexFirstHalf&) { return 0; }
uint16_t GPeripheral::PageStart(GPageStart&) {
  EnterPage();
  return 0;
}
// Goes back to the document rather than to idle, since more pages may follow before DocumentEnd.
uint16_t GPeripheral::PageEnd(GPageEnd&) {
  EnterDocument();
  return 0;
}
// A port that is not owned is left alone and the answer is 0. A code from Abort turns the command
// into an error command in Transform.
uint16_t GPeripheral::JobAbort(GJobAbort&) {
  LeaveDocument();
  // The port is aborted, not deleted: its owner still closes it.
  return ownsPort_ != 0 && port_ != nullptr ? port_->Abort() : 0;
}
uint16_t GPeripheral::Error(GErrorCommand&) { return 0; }
uint16_t GPeripheral::PassThrough(GPassThroughCommand&) { return 0; }
uint16_t GPeripheral::DownloadHeader(GDownloadHeaderCommand&) { return 0; }
uint16_t GPeripheral::DrawText(GTextGraphic&) { return 0; }
uint16_t GPeripheral::ForwardedCommand(GCommand&) { return 0; }

// For ApplyAttributeGroup an answer of 0 means no failure, so a peripheral that ignores an
// attribute kind does not hold up the command that brought it.
uint16_t GPeripheral::SetBrush(GBrush&) { return 0; }
uint16_t GPeripheral::SetCap(GCap&) { return 0; }
uint16_t GPeripheral::SetClipToPage(GClipToPage&) { return 0; }
uint16_t GPeripheral::SetClipToPath(GClipToPath&) { return 0; }
uint16_t GPeripheral::SetClipToRectangles(GClipToRectangle&) { return 0; }
uint16_t GPeripheral::SetClipToSingleRectangle(GClipToSingleRectangle&) { return 0; }
uint16_t GPeripheral::SetColorMap(GColorMap&) { return 0; }
uint16_t GPeripheral::SetDashedPen(GDashedPen&) { return 0; }
uint16_t GPeripheral::SetFillMode(GFillMode&) { return 0; }
uint16_t GPeripheral::SetHalftone(GHalftone&) { return 0; }
uint16_t GPeripheral::SetHalftoneEnhanced(GHalftoneEnhanced&) { return 0; }
uint16_t GPeripheral::SetNeutralGrays(GNeutralGrays&) { return 0; }
uint16_t GPeripheral::SetEdgeControl(GEdgeControl&) { return 0; }
uint16_t GPeripheral::SetSRGBColor(GSRGBColor&) { return 0; }
uint16_t GPeripheral::SetSRGBExtension(GSRGBExtension&) { return 0; }
uint16_t GPeripheral::ForwardedAttribute(GAttribute&) { return 0; }
uint16_t GPeripheral::SetJoint(GJoint&) { return 0; }
uint16_t GPeripheral::SetMiterJoint(GMiterJoint&) { return 0; }
uint16_t GPeripheral::SetNoBrush(GNoBrush&) { return 0; }
uint16_t GPeripheral::SetNoPen(GNoPen&) { return 0; }
uint16_t GPeripheral::SetPen(GPen&) { return 0; }
uint16_t GPeripheral::SetRasterOperation(GRasterOperation&) { return 0; }
uint16_t GPeripheral::SetValueAttribute(GValueAttribute&) { return 0; }
uint16_t GPeripheral::SetStringAttribute(GStringAttribute&) { return 0; }
uint16_t GPeripheral::SetEnumAttribute(GEnumAttribute&) { return 0; }
uint16_t GPeripheral::SetRangeAttribute(GRangeAttribute&) { return 0; }
uint16_t GPeripheral::InstallKestrin(GPDL&) { return 0; }
uint16_t GPeripheral::InstallPcl5e(GPDL&) { return 0; }
uint16_t GPeripheral::InstallPostScript(GPDL&) { return 0; }
uint16_t GPeripheral::InstallPJL(GPeripheral&) { return 0; }
uint16_t GPeripheral::SetMedia(GMedia&) { return 0; }
uint16_t GPeripheral::SetTray(GTray&) { return 0; }
uint16_t GPeripheral::SetTransform(GTransformAttribute&) { return 0; }

// ---- persistence -------------------------------------------------------------------

uint32_t GPeripheral::binaryStoreSize() const {
  // Must be kept in step with saveGuts. The dependents are counted in full, 6 bytes each, though
  // saveGuts may leave some out: three dependents count as 18 bytes even if one is written.
  return GAttribute::binaryStoreSize() + RWRecursiveStoreSize(settings_.Get()) +
         RWRecursiveStoreSize(workingSettings_.Get()) + RWRecursiveStoreSize(configuration_.Get()) +
         6 * static_cast<uint32_t>(dependents_.size()) + static_cast<uint32_t>(name_.size()) + 20;
}

// Port, active flag, document state, use count and mark belong to the running job and are not
// stored.
void GPeripheral::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, settings_.Get());
  RWWriteObject(stream, workingSettings_.Get());
  RWWriteObject(stream, configuration_.Get());
  // The dependents are the composites that hold this peripheral, written
  // before it when a chain is saved from its root: they go out as references
  // to them. A dependent outside what this write stores is left out, rather
  // than dragging another chain into this one.
  std::vector<const GPeripheral*> written;
  for (const GPeripheral* dependent : dependents_)
    if (RWWrittenBefore(stream, dependent)) written.push_back(dependent);
  bool writeElements = false;
  // The count is that of the filtered list, not of dependents_, and must match the elements that
  // follow. They are written only when this call asks for them.
  RWWriteCollectionStart(stream, &dependents_, static_cast<uint32_t>(written.size()), &writeElements);
  if (writeElements)
    for (const GPeripheral* dependent : written) RWWriteObject(stream, dependent);
  stream << name_ << addOnListId_ << addOnKind_ << addOnMode_;
}

// Reads in the order saveGuts wrote. A failed stream or a version mismatch ends the restore before
// any group is touched.
void GPeripheral::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  ClearCachedGroups();
  documentState_ = kIdle;
  auto* settings = RWReadObjectAs<GState>(stream);
  auto* working = RWReadObjectAs<GState>(stream);
  auto* configuration = RWReadObjectAs<GConfiguration>(stream);
  // All three groups are read before the first is installed, so a stream that breaks off among
  // them leaves the present ones in place.
  if (stream.fail()) return;
  // The setters give the groups their fixed id and clear the cache. A null group in the stream
  // keeps the one already here.
  if (settings != nullptr) SetSettings(settings);
  if (working != nullptr) SetWorkingSettings(working);
  // Assigned directly, because SetConfiguration would notify dependents in the middle of the
  // restore.
  if (configuration != nullptr) configuration_.Assign(configuration);
  uint32_t count = 0;
  const bool holdersRestoring = RWRestoringAnyOther(
      stream, [](const RWCollectable* object) { return dynamic_cast<const GPeripheral*>(object) != nullptr; });
  // The count comes from the stream, so it is checked before the loop relies on it.
  if (!RWReadCollectionStart(stream, &dependents_, &count, holdersRestoring) || !stream.CheckCount(count)) return;
  for (uint32_t i = 0; i < count && stream.good(); ++i) {
    // Stored dependents name the holders, mostly still being restored; the
    // holders re-establish the relation when they take this peripheral in.
    RWCollectable* dependent = RWReadOwnerLink(stream);
    // The links are read to move past them and are not added to dependents_. While a read is still
    // in progress the object is left alone, as its restore may not be complete.
    if (!RWReadInProgress(stream)) RWDisposeUnheld(dependent);
  }
  // Read into locals first, so that a failure here leaves the name and the three add-on values
  // unchanged together.
  std::string name;
  int32_t listId = 0;
  int32_t kind = 0;
  int32_t mode = 0;
  stream >> name >> listId >> kind >> mode;
  if (stream.fail()) return;
  name_ = std::move(name);
  addOnListId_ = listId;
  addOnKind_ = kind;
  addOnMode_ = mode;
}

// Requires the same class and compares document state and active flag besides the stored values.
// Port, dependents, use count and mark do not count.
bool GPeripheral::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  auto* that = dynamic_cast<const GPeripheral*>(other);
  if (that == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  // Two missing groups are equal, one missing is a difference, and a shared group is settled
  // without comparing its contents.
  auto sameGroup = [](const GCountedPtr& a, const GCountedPtr& b) {
    if (a.Get() == b.Get()) return true;
    return a.Get() != nullptr && b.Get() != nullptr && a->isEqual(b.Get());
  };
  return that->name_ == name_ && that->documentState_ == documentState_ && that->addOnListId_ == addOnListId_ &&
         that->addOnKind_ == addOnKind_ && that->addOnMode_ == addOnMode_ && that->active_ == active_ &&
         sameGroup(that->settings_, settings_) &&
         sameGroup(that->workingSettings_, workingSettings_) && sameGroup(that->configuration_, configuration_);
}
