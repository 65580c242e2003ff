// The state of one open property sheet: the four records the user interface
// reads and writes, the option rules and their propagation, the undo records
// of the current user action and of open modal sub-dialogs, the update
// levels, and the sheet-wide commands (restore defaults, Update Now).
//
// Every writer records a node's old state (RecordChange) before it replaces
// it. Propagation re-runs the rules on the ids changed since the last pass
// until no rule changes anything more, at most 101 passes. An undo entry
// keeps the whole path of groups from the settings root to the node, and
// entries are matched on the whole path.
//
// Used only on the sheet's thread; no lock.
#pragma once

#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <vector>

#include "core/component.h"
#include "platform/dialog/window.h"
#include "winnt40/attributeaccessor.h"

class GConstraint;
class GDevmodeHolder;
class GDriverContext;
class GAttributeComposite;
class GResourceMappingList;
class GMedia;
class GCustomMediaSize;
struct GUIData;

template <class F>
void ForEachChildOf(MPersistentComponent* node, F&& f) {
  if (node == nullptr) return;
  std::unique_ptr<MComponentIterator> it(node->CreateIterator());
  if (!it) return;
  while (it->Advance())
    if (!f(it->Current())) return;
}

// Group ids from the settings root to a node's parent; empty for a node
// directly under the root.
using GUIPath = std::vector<int32_t>;

struct GUIUndoEntry {
  std::unique_ptr<MPersistentComponent> copy;
  std::unique_ptr<GUIPath> path;  // null: directly under the root
  int32_t Id() const { return copy->GetId(); }
};
using GUIUndoList = std::forward_list<GUIUndoEntry>;  // newest first

// Starts the status program; the default spawns it from the driver's module
// directory with an argument vector.
using GStatusProgramLauncher = int32_t (*)(const std::vector<std::string>& argv);
// The built-in extension's configuration-to-settings step, run by Update Now.
using GConfigToSettingsFn = int16_t (*)(GUIData* data);
// Stores the session's quick-set pool when the session ends (the pages own
// the pool's format and its places); 1 on success.
using GQuickSetPoolSaver = int32_t (*)(MPersistentComponent* pool, int32_t perUser, GDriverContext* context);

class GUISession {
 public:
  static constexpr int32_t kMaxPasses = 101;
  static constexpr int32_t kQuickSetPoolId = 0x4000005C;

  explicit GUISession(GUIData* data);
  virtual ~GUISession();
  GUISession(const GUISession&) = delete;
  GUISession& operator=(const GUISession&) = delete;

  virtual void Propagate(int32_t full);
  virtual void AddRule(GConstraint* rule);
  virtual void BeginUpdate(WindowHandle window);
  virtual int16_t EndUpdate();
  virtual void RestoreEntries(const GUIUndoList& entries);
  virtual void UndoChanges();
  virtual void PageMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
  virtual void RestoreDefaults();
  virtual void RecordChange(const MPersistentComponent* node, const GUIPath* path);
  virtual void SetRefreshPending(int32_t pending) { refreshPending_ = pending; }
  // `owner`: the window the sub-dialog of the set belongs to (OwnerWindow).
  virtual void OpenChangeSet(WindowHandle owner = 0);
  virtual void CloseChangeSet(int32_t cancelled);
  virtual int32_t TestFlag4() const;
  virtual int16_t UpdateNow();
  virtual int32_t ReloadInstalledOptions();
  virtual int32_t PermissionFlags() const;
  virtual int32_t EffectivePermissionFlags() const;
  virtual int32_t TestFlag8() const;
  virtual GResourceMappingList* PaperMapping() const { return paperMapping_; }
  virtual GResourceMappingList* SourceMapping() const { return sourceMapping_; }
  virtual WindowHandle UpdateWindow() const { return updateWindow_; }
  virtual int32_t IsRefreshPending() const;
  virtual int32_t CheckPaperKey(int16_t paperKey);

  // Accessors on the four records.
  GAttributeAccessor DocumentAccessor();
  GAttributeAccessor CapabilityAccessor();
  GAttributeAccessor DeviceSettingsAccessor();
  GAttributeAccessor DefaultsAccessor();

  // The device-settings group (283).
  void AddDeviceSetting(MPersistentComponent* node);
  MPersistentComponent* RemoveDeviceSetting(int32_t id);
  MPersistentComponent* FindDeviceSetting(int32_t id);

  MPersistentComponent* FindWatermarkList();
  MPersistentComponent* FindAccessorySettings();
  MPersistentComponent* FindCustomMediaNames();
  int16_t GetConfigurationMode() const;
  int16_t GetUniformResolution();
  int32_t GetLocaleRegion() const;
  std::string GetHelpFilePath();
  int32_t HasUndoEntry(int32_t id, const GUIPath* path) const;
  // Each node replaces the setting of its id (the quick-set pool replaces the
  // session's pool, the custom paper list is skipped); then the rules run.
  void ApplyChanges(const std::vector<const MPersistentComponent*>& nodes);
  // The owner of the newest change set; 0 without one.
  WindowHandle OwnerWindow() const { return changeSetOwners_.empty() ? 0 : changeSetOwners_.back(); }
  // Whether the id was changed since the last propagation pass.
  int32_t IsPending(int32_t id) const;
  GMedia* FindCustomPaper(int32_t paperId, uint16_t xDpi, uint16_t yDpi);
  // The custom paper of that key, or of that exact name, in the settings (276).
  GCustomMediaSize* FindCustomPaperByKey(int32_t key);
  GCustomMediaSize* FindCustomPaperByName(const std::string& name);
  // The session's quick-set pool; `stored` is set to 1.
  MPersistentComponent* QuickSetPool(int32_t* stored);
  void SetQuickSetPool(MPersistentComponent* pool);
  // The stored object "ZRMQuickset" of the printer (the caller owns it), or null.
  MPersistentComponent* ReadConfiguredQuickSets();

  // Objects that settings refer to (shared drawing contexts, quick-set
  // records, watermark editing state) are kept here and the settings store
  // their key, never their address. Keys are 1..32767 and fit a 16-bit
  // setting; 0 when the registry is full. The session does not own them.
  int16_t RegisterObject(void* object);
  void* LookupObject(int16_t key) const;
  void UnregisterObject(int16_t key);

  GDriverContext* Driver() const { return context_; }
  GUIData* Data() const { return data_; }
  GAttributeComposite* Settings() const { return settings_; }
  MPersistentComponent* CapabilityRecord() const { return capability_; }
  GAttributeComposite* DefaultsRecord() const { return defaults_.get(); }
  int16_t UpdateDepth() const { return depth_; }
  const GUIUndoList& UndoList() const { return undo_; }
  size_t OpenChangeSets() const { return changeSets_.size(); }
  size_t RuleCount() const { return rules_.size(); }
  GConstraint* RuleAt(size_t index) const { return index < rules_.size() ? rules_[index].get() : nullptr; }

  // Seams for the status program and the configuration step (the built-in
  // extension installs its step; tests observe the launch).
  static void SetStatusProgramLauncher(GStatusProgramLauncher launcher);
  static void SetConfigToSettings(GConfigToSettingsFn step);
  static void SetQuickSetPoolSaver(GQuickSetPoolSaver saver);
  // The default launcher: starts the program detached from the process (no
  // thread waits for it); 1 when it started.
  static int32_t SpawnStatusProgram(const std::vector<std::string>& argv);
  // The status program's argument vector: program path, "/G", "/P", printer,
  // "/D", port; empty when the driver directory is unknown.
  std::vector<std::string> StatusProgramArguments() const;

 private:
  void QueryWithInstaller(int16_t* result, int32_t* queried);

  GUIData* data_;
  GDriverContext* context_ = nullptr;
  GDevmodeHolder* holder_ = nullptr;
  MPersistentComponent* capability_ = nullptr;
  GAttributeComposite* settings_ = nullptr;
  std::unique_ptr<GAttributeComposite> defaults_;
  std::unique_ptr<MPersistentComponent> quickSetPool_;
  std::vector<std::unique_ptr<GConstraint>> rules_;
  GUIUndoList undo_;
  std::forward_list<int32_t> pending_;
  std::vector<GUIUndoList> changeSets_;
  std::vector<WindowHandle> changeSetOwners_;
  std::vector<void*> objects_;  // key - 1 -> object; null: free
  int16_t depth_ = 0;
  int32_t firstMessage_ = 0;
  int32_t refreshPending_ = 0;
  int32_t busy_ = 0;
  WindowHandle updateWindow_ = 0;
  GResourceMappingList* paperMapping_ = nullptr;
  GResourceMappingList* sourceMapping_ = nullptr;
};
