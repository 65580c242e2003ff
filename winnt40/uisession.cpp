/*
 * Keeps the state of one open property sheet and moves changes through it. A writer first hands a
 * node's old state to RecordChange, which feeds the undo list, the open change sets and the list
 * of pending ids; Propagate then runs the rules on those ids until nothing new is recorded.
 * Undoing, cancelling a sub-dialog and applying a batch of nodes share RestoreEntries, which puts
 * node copies back into the settings. The settings tree belongs to the sheet data or the driver
 * context, while the defaults, the quick-set pool and the rules belong to the session. Update Now
 * starts a detached status program and then queries the device.
 */
#include "winnt40/uisession.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/configuration.h"
#include "core/localeinfo.h"
#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/os/module.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/customsize.h"
#include "settings/devmodeholder.h"
#include "settings/media.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/configexchange.h"
#include "winnt40/feature.h"
#include "winnt40/uidata.h"
#include "winnt40/uidriver.h"
#include "winnt40/uiids.h"

extern char** environ;

namespace {

namespace A = AttributeId;
constexpr int32_t kAccessorySettings = 314;
constexpr int32_t kCustomMediaNames = 701;
constexpr int32_t kHelpFileNode = 374;
constexpr int32_t kUpdateNowAvailable = 1117;
constexpr int32_t kDefaultsFirst = 367;
constexpr int32_t kDefaultsSecond = 366;
constexpr int32_t kResolutionX = 323;
constexpr int32_t kResolutionY = 324;
// Returned by GetUniformResolution when there is no first pair or its two values differ.
constexpr int16_t kNoUniformResolution = 0x7FFF;

// The status program: started directly, no shell, with the names as separate
// arguments so that no printer or port name can change the command. It runs
// on its own: an intermediate child starts it and ends at once, so the
// system reaps it and no thread of the library waits for it (the library may
// be unloaded while it runs). Only async-signal-safe calls follow the fork; a
// pipe closed by a successful exec tells whether the program started.
int32_t StartDetached(const std::vector<std::string>& argv) {
  // execve does not search the PATH, so a name that is not absolute is refused before anything is
  // forked.
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return 0;
  // The pointer array is built before the fork because allocating memory is not async-signal-safe.
  // It borrows the strings of argv, which outlive the call.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    ::close(report[0]);
    const pid_t program = fork();
    if (program == 0) execve(args[0], args.data(), environ);
    // Two cases meet here: -1 in the intermediate child when the second fork failed, and 0 in the
    // grandchild when execve came back. Both send one byte to the parent; with a positive pid the
    // intermediate child sends nothing.
    if (program <= 0) {  // no program, or the exec failed
      const char failed = 1;
      [[maybe_unused]] ssize_t n = ::write(report[1], &failed, 1);
    }
    // _exit skips the exit handlers and the stdio flush, which belong to the parent process and
    // must not run a second time in a forked copy.
    _exit(0);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return 0;
  }
  // Reaps the intermediate child, which exits at once, so this wait is short. A signal may
  // interrupt it, hence the retry.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  char failed = 0;
  ssize_t n;
  // Blocks until a failure byte arrives or the last write end closes. The parent's own write end
  // had to be closed before this, or the end of the pipe would never be seen.
  while ((n = ::read(report[0], &failed, 1)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // 0 bytes means that exec closed the pipe, so the program started. One byte (failure reported)
  // and -1 (read error) both give 0.
  return n == 0 ? 1 : 0;
}

// These three hooks are shared by all sessions of the process, not kept per sheet.
GStatusProgramLauncher gLauncher = StartDetached;
GConfigToSettingsFn gConfigToSettings = nullptr;
GQuickSetPoolSaver gQuickSetPoolSaver = nullptr;

std::unique_ptr<MPersistentComponent> Copy(const MPersistentComponent* node) {
  return std::unique_ptr<MPersistentComponent>(node->DeepCopy());
}

// An empty path is stored as null, so that a node directly under the root has one form in the undo
// entries.
std::unique_ptr<GUIPath> CopyPath(const GUIPath* path) {
  return path != nullptr && !path->empty() ? std::make_unique<GUIPath>(*path) : nullptr;
}

// Null and empty both mean "directly under the root" and therefore compare equal; otherwise the
// group ids must match in order.
bool SamePath(const GUIPath* a, const GUIPath* b) {
  const bool aEmpty = a == nullptr || a->empty();
  const bool bEmpty = b == nullptr || b->empty();
  if (aEmpty || bEmpty) return aEmpty == bEmpty;
  return *a == *b;
}

}  // namespace

// Passing null puts the default launcher back, so gLauncher can be called without a check.
void GUISession::SetStatusProgramLauncher(GStatusProgramLauncher launcher) {
  gLauncher = launcher != nullptr ? launcher : StartDetached;
}

int32_t GUISession::SpawnStatusProgram(const std::vector<std::string>& argv) { return StartDetached(argv); }

void GUISession::SetConfigToSettings(GConfigToSettingsFn step) { gConfigToSettings = step; }

// The data must not be null, but its driver may be missing or of another type. In that case
// context, holder, capability and defaults stay null, and the methods that use them check for it.
GUISession::GUISession(GUIData* data) : data_(data) {
  auto* driver = dynamic_cast<GUIDriver*>(data->driver);
  context_ = driver;
  holder_ = driver;
  capability_ = context_ != nullptr ? static_cast<MPersistentComponent*>(context_->GetDeviceConfiguration()) : nullptr;
  settings_ = data->settings;
  // The session owns this tree of defaults. RestoreDefaults builds another one for the settings
  // and leaves this one alone.
  if (holder_ != nullptr) defaults_.reset(holder_->BuildDefaults());
  if (context_ != nullptr) {
    paperMapping_ = context_->GetPaperMapping();
    sourceMapping_ = context_->GetSourceMapping();
  }
  if (settings_ != nullptr) {
    // A group left by an earlier sheet on the same tree is replaced, not doubled.
    DeleteIfUnreferenced(settings_->RemoveById(A::DeviceSettingsGroup));
    settings_->Insert(new GAttributeComposite(A::DeviceSettingsGroup));
  }
}

void GUISession::SetQuickSetPoolSaver(GQuickSetPoolSaver saver) { gQuickSetPoolSaver = saver; }

// A loaded quick-set pool is stored once, as the session ends.
GUISession::~GUISession() {
  // Runs before the members are destroyed, so the pool is still alive during the call. The saver
  // gets a borrowed pointer and must not delete the pool.
  if (quickSetPool_ && gQuickSetPoolSaver != nullptr)
    gQuickSetPoolSaver(quickSetPool_.get(), TestFlag4(), context_);
}

// ---- propagation ----

void GUISession::Propagate(int32_t full) {
  // A rule that ends up calling Propagate again returns here. What it recorded stays in the
  // pending list and is picked up by the pass loop already running.
  if (busy_ != 0) return;
  busy_ = 1;
  // The ids are moved out before the rules run, so that whatever is pending after a pass was
  // recorded during that pass.
  std::vector<int32_t> changed(pending_.begin(), pending_.end());
  pending_.clear();
  int32_t first = 1;
  int32_t passes = 0;
  // A full run makes one pass even when nothing changed; without it an empty list leaves the rules
  // untouched, not even reset. Example: id 5 is pending, pass 1 gets {5} and a rule records id 9,
  // pass 2 gets {9} and records nothing, and the loop ends.
  while (!changed.empty() || (full != 0 && first != 0)) {
    if (first != 0) {
      for (auto& rule : rules_) rule->Reset();
      first = 0;
    }
    for (auto& rule : rules_) rule->Apply(changed, full);
    changed.assign(pending_.begin(), pending_.end());
    pending_.clear();
    // Counted after the pass, so pass 101 still runs in full. Values that the rules have written
    // by then stay in the settings.
    if (++passes >= kMaxPasses) {
      // A rule set that does not settle: the remaining changes are dropped.
      changed.clear();
      break;
    }
  }
  busy_ = 0;
}

void GUISession::AddRule(GConstraint* rule) {
  // The session takes ownership of the rule. Rules run in the order in which they were added.
  if (rule != nullptr) rules_.emplace_back(rule);
}

void GUISession::BeginUpdate(WindowHandle window) {
  // Only the outermost level starts a new user action: going from 0 to 1 clears the undo and
  // pending lists, while 1 to 2 keeps them, so a nested update joins the action in progress.
  if (depth_++ == 0) {
    updateWindow_ = window;
    undo_.clear();
    pending_.clear();
  }
}

int16_t GUISession::EndUpdate() {
  // True when the depth falls from 1 to 0. The undo list is kept, so the action can still be
  // undone until the next outermost BeginUpdate. Calls must pair with BeginUpdate.
  if (depth_-- == 1) updateWindow_ = 0;
  return depth_;
}

// ---- undo ----

void GUISession::RecordChange(const MPersistentComponent* node, const GUIPath* path) {
  if (node == nullptr) return;
  // Repeated changes of a node are all stored, newest first. Example: a value going 1, 2, 3 leaves
  // copies 2 and 1 in that order; restoring writes 2, then 1, and ends on the oldest state.
  undo_.push_front({Copy(node), CopyPath(path)});
  pending_.push_front(node->GetId());
  for (GUIUndoList& set : changeSets_) {
    // A change set keeps the first state it sees and ignores later ones, so cancelling leads back
    // to the time before its dialog. All open sets are served, so cancelling an outer dialog also
    // takes back what an accepted inner one changed.
    const bool held = std::any_of(set.begin(), set.end(), [&](const GUIUndoEntry& e) { return e.Id() == node->GetId(); });
    if (!held) set.push_front({Copy(node), CopyPath(path)});
  }
}

void GUISession::RestoreEntries(const GUIUndoList& entries) {
  for (const GUIUndoEntry& entry : entries) {
    // The custom paper list is left as it stands, on undo and cancel as well as on apply.
    if (entry.Id() == A::UserCustomSizes) continue;
    if (entry.Id() == kQuickSetPoolId) {
      // The pool is a member of the session and not a node of the settings, so it is swapped here.
      // A copy is taken because the entry keeps its own.
      quickSetPool_ = Copy(entry.copy.get());
      continue;
    }
    // A fresh accessor per entry starts at the settings root again, since following a path moves
    // it down into the groups.
    GAttributeAccessor accessor = DocumentAccessor();
    bool reached = true;
    if (entry.path)
      for (int32_t group : *entry.path) reached = reached && accessor.SelectComposite(group) != 0;
    if (reached) accessor.Replace(entry.Id(), entry.copy.get());
  }
  SetRefreshPending(1);
}

void GUISession::UndoChanges() {
  // The rules do not run here. The pending ids are dropped as well, so the next Propagate does not
  // act on changes that were taken back.
  RestoreEntries(undo_);
  undo_.clear();
  pending_.clear();
}

void GUISession::ApplyChanges(const std::vector<const MPersistentComponent*>& nodes) {
  GUIUndoList entries;
  // Walking backwards while pushing to the front keeps the caller's order: for {a, b}, b is pushed
  // first, then a, and the list reads a, b.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    if (*it != nullptr) entries.push_front({Copy(*it), nullptr});
  for (const MPersistentComponent* node : nodes) {
    if (node == nullptr || node->GetId() == A::UserCustomSizes) continue;
    if (node->GetId() == kQuickSetPoolId) {
      pending_.push_front(node->GetId());
      continue;
    }
    // The old state has to be recorded before RestoreEntries replaces the node. This also queues
    // the id for the Propagate call at the end.
    if (MPersistentComponent* old = settings_ != nullptr ? settings_->FindById(node->GetId()) : nullptr)
      RecordChange(old, nullptr);
  }
  RestoreEntries(entries);
  Propagate(0);
}

int32_t GUISession::HasUndoEntry(int32_t id, const GUIPath* path) const {
  for (const GUIUndoEntry& entry : undo_)
    if (entry.Id() == id) return SamePath(entry.path.get(), path) ? 1 : 0;
  return 0;
}

int32_t GUISession::IsPending(int32_t id) const {
  // While rules run, the ids of the current pass have already left this list, so a rule sees just
  // those recorded since the pass began.
  return std::find(pending_.begin(), pending_.end(), id) != pending_.end() ? 1 : 0;
}

void GUISession::OpenChangeSet(WindowHandle owner) {
  changeSets_.emplace_back();
  // Sets and owners are parallel stacks and must be pushed and popped together.
  changeSetOwners_.push_back(owner);
}

void GUISession::CloseChangeSet(int32_t cancelled) {
  if (changeSets_.empty()) return;
  // The set is taken off the stack before its entries are restored. Any value of cancelled other
  // than 1 drops the set and keeps the changes.
  GUIUndoList set = std::move(changeSets_.back());
  changeSets_.pop_back();
  changeSetOwners_.pop_back();
  if (cancelled == 1) RestoreEntries(set);
}

// ---- messages and sheet commands ----

void GUISession::PageMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (firstMessage_ == 0) {
    // The rules may ask for the update window during this first full pass, so the page's window
    // stands in when no update is open, and is withdrawn afterwards.
    const bool setHere = updateWindow_ == 0;
    if (setHere) updateWindow_ = window;
    Propagate(1);
    if (setHere) updateWindow_ = 0;
    // Set after the pass. A message that arrives while the pass is running comes through here
    // again, but the busy flag makes its Propagate return at once.
    firstMessage_ = 1;
  }
  if (data_->hook != nullptr) data_->hook(window, message, wParam, lParam, data_);
}

void GUISession::RestoreDefaults() {
  if (holder_ == nullptr || settings_ == nullptr) return;
  GAttributeComposite* fresh = holder_->BuildDefaults();
  if (fresh == nullptr) return;
  for (int32_t id : {kDefaultsFirst, kDefaultsSecond}) {
    // For these two ids the existing node object moves into the new tree and just takes over the
    // default values. If the settings have no such node, the default one goes back in; if the
    // defaults have none, the node moves with its present values.
    auto* freshNode = dynamic_cast<GAttribute*>(fresh->RemoveById(id));
    auto* current = dynamic_cast<GAttribute*>(settings_->RemoveById(id));
    if (current == nullptr) {
      if (freshNode != nullptr) fresh->Insert(freshNode);
      continue;
    }
    if (freshNode != nullptr) current->AssignFrom(freshNode);
    DeleteIfUnreferenced(freshNode);
    fresh->Insert(current);
  }
  // The device-settings group moves over as a whole with its contents, so restoring defaults does
  // not reset it.
  if (MPersistentComponent* device = settings_->RemoveById(A::DeviceSettingsGroup)) {
    DeleteIfUnreferenced(fresh->RemoveById(A::DeviceSettingsGroup));
    fresh->Insert(device);
  }
  // The old tree may go only now that the nodes to keep have been taken out of it. Pointers to
  // other nodes in it become invalid; undo entries hold copies and survive.
  GAttributeComposite* old = settings_;
  settings_ = fresh;
  data_->settings = fresh;
  if (context_ != nullptr && context_->GetJobSettings() == old)
    context_->SetJobSettings(fresh);  // the context owned the old tree and deletes it
  else
    DeleteIfUnreferenced(old);
  SetRefreshPending(1);
}

std::vector<std::string> GUISession::StatusProgramArguments() const {
  const std::string directory = GetModuleDirectory(GModuleArea::kDriver);
  if (directory.empty()) return {};  // no driver directory: nothing to start
  // A missing name becomes an empty argument instead of being left out, so the arguments after it
  // keep their positions.
  auto name = [](const char16_t* text) { return text != nullptr ? Utf16ToUtf8(text) : std::string(); };
  return {directory + "/vendrop", "/G", "/P", name(data_->printerName), "/D", name(data_->portName)};
}

// The caller must have checked the context. Without a factory, queried stays 0 and UpdateNow asks
// the device directly.
void GUISession::QueryWithInstaller(int16_t* result, int32_t* queried) {
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return;
  // The value is 1 for the time of the query and is set back to 0 after it, whatever the query
  // returned.
  factory->SetPrinterDword(context_, "QvrdbUpdateRequest", 1);
  // Only systems of class 3 hand the installer the printer handle; the others
  // let it open the printer by name.
  auto* holder = dynamic_cast<GDevmodeHolder*>(context_);
  const uint32_t handle = factory->GetOSVersion().kind == 3 && holder != nullptr ? holder->PrinterHandle() : 0;
  const std::u16string printer = data_->printerName != nullptr ? data_->printerName : u"";
  // Held until the function returns, so the installer object exists throughout the query below.
  std::unique_ptr<GLoadableModule> installer(NewMiniInstaller(printer, handle));
  // Without an installer that started (its module absent or refusing) the
  // device is asked through the agent all the same: the user learns its
  // answer or its failure rather than nothing.
  *result = static_cast<int16_t>(context_->QueryDevice(1));
  *queried = 1;
  factory->SetPrinterDword(context_, "QvrdbUpdateRequest", 0);
}

int16_t GUISession::UpdateNow() {
  GOSFactory* factory = GetOSFactory();
  if (factory != nullptr && factory->GetOSVersion().GetFamily() != 2) {
    const std::vector<std::string> argv = StatusProgramArguments();
    // The launch result is ignored: the query goes ahead whether or not the status program
    // started.
    if (!argv.empty()) gLauncher(argv);
  }
  int16_t viaInstaller = 0;
  CapabilityAccessor().GetInt(kUpdateNowAvailable, &viaInstaller);
  int16_t result = 0;
  int32_t queried = 0;
  if (context_ != nullptr) {
    if (viaInstaller == 0) {
      result = static_cast<int16_t>(context_->QueryDevice(1));
      queried = 1;
    } else {
      MPersistentComponent* group = capability_ != nullptr ? capability_->FindById(A::PrintingGroup2) : nullptr;
      // The presence of the attribute decides here, not its value.
      if (group != nullptr && group->FindById(UiIds::AutoConfigEnabled) != nullptr) QueryWithInstaller(&result, &queried);
    }
    // A model that routes the update through an installer it does not
    // name: the device is asked directly.
    if (queried == 0) {
      // Reached when neither branch queried, for example when the attribute or the factory is
      // missing, so the device is asked once on any path.
      result = static_cast<int16_t>(context_->QueryDevice(1));
      queried = 1;
    }
  }
  // Runs after the query, and also when there is no driver context.
  if (gConfigToSettings != nullptr) gConfigToSettings(data_);
  SetRefreshPending(1);
  return queried != 0 ? result : 0;
}

int32_t GUISession::ReloadInstalledOptions() {
  const int32_t result = context_ != nullptr ? context_->ApplyInstalledOptions(settings_) : 0;
  SetRefreshPending(1);
  return result;
}

int32_t GUISession::TestFlag4() const { return (data_->flags & UIDataFlags::kPerUser) != 0 ? 1 : 0; }
int32_t GUISession::TestFlag8() const { return (data_->flags & UIDataFlags::kPerUserToo) != 0 ? 1 : 0; }
int32_t GUISession::PermissionFlags() const { return static_cast<int32_t>(data_->flags & 3); }

int32_t GUISession::EffectivePermissionFlags() const {
  int32_t flags = PermissionFlags();
  // The per-user flag takes away bit 2 and leaves bit 1: 3 becomes 1, 2 becomes 0, and 1 stays 1.
  if (flags != 0 && TestFlag4() != 0) flags &= ~2;
  return flags;
}

// Inside a nested update (depth 2 or more) the answer is 0. The request itself is kept and shows
// again once the depth is back to 1 or 0.
int32_t GUISession::IsRefreshPending() const { return depth_ < 2 ? refreshPending_ : 0; }

int32_t GUISession::CheckPaperKey(int16_t paperKey) {
  if (context_ == nullptr) return 0;
  const int32_t answer = context_->CheckPaperKeyForSettings(settings_, paperKey);
  // Answers other than 1 and 2 are reduced to 0, so callers have three cases to handle.
  return answer == 1 || answer == 2 ? answer : 0;
}

// ---- objects referred to by settings ----

int16_t GUISession::RegisterObject(void* object) {
  constexpr size_t kMaxKeys = 0x7FFF;
  if (object == nullptr) return 0;
  // Freed slots are reused first. Example: with keys 1 to 3 in use, releasing key 2 makes the next
  // registration return 2. A setting that still holds a released key would then refer to the new
  // object.
  auto free = std::find(objects_.begin(), objects_.end(), nullptr);
  if (free != objects_.end()) {
    *free = object;
    return static_cast<int16_t>(free - objects_.begin() + 1);
  }
  // The largest key is 32767, the top of int16_t; one more slot would turn the returned key
  // negative.
  if (objects_.size() >= kMaxKeys) return 0;
  objects_.push_back(object);
  return static_cast<int16_t>(objects_.size());
}

void* GUISession::LookupObject(int16_t key) const {
  // Zero, negative, too large and released keys all give null.
  return key > 0 && static_cast<size_t>(key) <= objects_.size() ? objects_[key - 1] : nullptr;
}

void GUISession::UnregisterObject(int16_t key) {
  // The slot is emptied and not erased, because erasing would shift the later objects and change
  // their keys.
  if (key > 0 && static_cast<size_t>(key) <= objects_.size()) objects_[key - 1] = nullptr;
}

// ---- records ----

GAttributeAccessor GUISession::DocumentAccessor() { return GAttributeAccessor(settings_, this); }
GAttributeAccessor GUISession::CapabilityAccessor() { return GAttributeAccessor(capability_, this, 1); }
GAttributeAccessor GUISession::DefaultsAccessor() { return GAttributeAccessor(defaults_.get(), this, 1); }

GAttributeAccessor GUISession::DeviceSettingsAccessor() {
  GAttributeAccessor accessor(settings_, this);
  accessor.SelectComposite(A::DeviceSettingsGroup);
  return accessor;
}

// The caller gives up the node in either case: without a group to hold it, it is deleted if
// nothing else refers to it.
void GUISession::AddDeviceSetting(MPersistentComponent* node) {
  MPersistentComponent* group = settings_ != nullptr ? settings_->FindById(A::DeviceSettingsGroup) : nullptr;
  if (group != nullptr)
    group->Insert(node);
  else
    DeleteIfUnreferenced(node);
}

// The node leaves the tree, and releasing it is then up to the caller.
MPersistentComponent* GUISession::RemoveDeviceSetting(int32_t id) {
  MPersistentComponent* group = settings_ != nullptr ? settings_->FindById(A::DeviceSettingsGroup) : nullptr;
  return group != nullptr ? group->RemoveById(id) : nullptr;
}

MPersistentComponent* GUISession::FindDeviceSetting(int32_t id) {
  MPersistentComponent* group = settings_ != nullptr ? settings_->FindById(A::DeviceSettingsGroup) : nullptr;
  return group != nullptr ? group->FindById(id) : nullptr;
}

MPersistentComponent* GUISession::FindWatermarkList() {
  return settings_ != nullptr ? settings_->FindById(A::WatermarkList) : nullptr;
}
MPersistentComponent* GUISession::FindAccessorySettings() {
  return settings_ != nullptr ? settings_->FindById(kAccessorySettings) : nullptr;
}
MPersistentComponent* GUISession::FindCustomMediaNames() {
  return settings_ != nullptr ? settings_->FindById(kCustomMediaNames) : nullptr;
}

int16_t GUISession::GetConfigurationMode() const {
  MPersistentComponent* options = capability_ != nullptr ? capability_->FindById(A::DeviceOptions) : nullptr;
  auto* mode = options != nullptr ? dynamic_cast<GValueAttribute*>(options->FindById(UiIds::AgentStatus)) : nullptr;
  return mode != nullptr ? mode->GetValue() : 0;
}

int16_t GUISession::GetUniformResolution() {
  MPersistentComponent* list = capability_ != nullptr ? capability_->FindById(A::ResolutionPairs) : nullptr;
  int16_t result = kNoUniformResolution;
  ForEachChildOf(list, [&](MPersistentComponent* first) {
    // The fallbacks differ on purpose of the comparison: a pair with both values missing gives -1
    // and -2 and does not count as uniform.
    int16_t x = FindValueOr(first, kResolutionX, -1);
    int16_t y = FindValueOr(first, kResolutionY, -2);
    if (x == y) result = x;
    // Stops after the first pair, so later pairs have no influence. Example: a first pair of 600
    // and 600 gives 600; 600 and 1200 gives 0x7FFF.
    return false;
  });
  return result;
}

int32_t GUISession::GetLocaleRegion() const {
  GOSFactory* factory = GetOSFactory();
  std::unique_ptr<GLocaleInfo> locale(factory != nullptr ? factory->CreateLocaleInfo() : nullptr);
  // Without locale information country 1 is assumed, which leads to the result 1.
  const int32_t country = locale ? locale->GetCountry() : 1;
  // Example: country 52 lies in 50 to 59 and gives 1; country 49 is in none of the ranges and
  // gives 23, as does a negative value.
  const bool letter = (country >= 0 && country <= 2) || (country >= 50 && country <= 59) ||
                      (country >= 500 && country <= 599);
  return letter ? 1 : 23;
}

std::string GUISession::GetHelpFilePath() {
  std::string text;
  CapabilityAccessor().GetString(kHelpFileNode, &text);
  GOSFactory* factory = GetOSFactory();
  const std::string directory = factory != nullptr ? factory->GetModuleDirectory() : std::string();
  // Without a module directory the file name is returned as it was read.
  return directory.empty() ? text : directory + "/" + text;
}

GCustomMediaSize* GUISession::FindCustomPaperByKey(int32_t key) {
  GCustomMediaSize* found = nullptr;
  ForEachChildOf(DocumentAccessor().FindCustomPaperList(), [&](MPersistentComponent* child) {
    auto* size = dynamic_cast<GCustomMediaSize*>(child);
    if (size != nullptr && size->GetMediaKey() == static_cast<MediaKey>(key)) found = size;
    // Ends the walk at the first match; children of another type are passed over.
    return found == nullptr;
  });
  return found;
}

GCustomMediaSize* GUISession::FindCustomPaperByName(const std::string& name) {
  GCustomMediaSize* found = nullptr;
  ForEachChildOf(DocumentAccessor().FindCustomPaperList(), [&](MPersistentComponent* child) {
    auto* size = dynamic_cast<GCustomMediaSize*>(child);
    if (size != nullptr && size->Name() == name) found = size;
    return found == nullptr;
  });
  return found;
}

GMedia* GUISession::FindCustomPaper(int32_t paperId, uint16_t xDpi, uint16_t yDpi) {
  if (DocumentAccessor().FindCustomPaperList() == nullptr) return nullptr;
  GCustomMediaSize* size = FindCustomPaperByKey(paperId);
  if (size == nullptr) return nullptr;
  // From here until the insert below the new medium belongs to this function, so the exit without
  // a group has to release it.
  GMedia* media = BuildCustomMediaAtResolution(*size, settings_, capability_, static_cast<int16_t>(xDpi),
                                               static_cast<int16_t>(yDpi));
  if (media == nullptr) return nullptr;
  MPersistentComponent* group = settings_->FindById(A::DeviceSettingsGroup);
  if (group == nullptr) {
    DeleteIfUnreferenced(media);
    return nullptr;
  }
  // The group holds one such medium at a time. The result belongs to the settings tree, and the
  // next successful call replaces it, so callers should not keep the pointer.
  DeleteIfUnreferenced(group->RemoveById(A::UiCustomMedia));
  media->SetId(A::UiCustomMedia);
  group->Insert(media);
  return media;
}

MPersistentComponent* GUISession::QuickSetPool(int32_t* stored) {
  if (stored != nullptr) *stored = 1;
  return quickSetPool_.get();
}

// Takes ownership and deletes the pool held before. Setting null means that nothing is saved when
// the session ends.
void GUISession::SetQuickSetPool(MPersistentComponent* pool) { quickSetPool_.reset(pool); }

MPersistentComponent* GUISession::ReadConfiguredQuickSets() {
  GOSFactory* factory = GetOSFactory();
  // The pool held by the session is not touched; a caller that wants to use the loaded one has to
  // pass it to SetQuickSetPool.
  return factory != nullptr && context_ != nullptr ? factory->LoadPool(context_, "ZRMQuickset", 0) : nullptr;
}
