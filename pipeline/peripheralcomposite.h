// A peripheral that passes each command through an ordered list of child
// peripherals: the chain root, the printer, the job-language wrapper and the
// generators are such composites.
//
// At a document start every active child sees the command, and the children
// still active afterwards form the document's active list; every later
// command of the document goes to the active list only, and stops at the first
// member that answers a no-op or an error command. A document end or a job
// abort always ends the document here (add-on proxies removed, active list
// cleared), whatever the members answered.
//
// Add-on proxies: at a document start the composite asks the proxy factory for
// one proxy per module named in its configuration's add-on list and puts the
// proxies that hold a peripheral in front of its own children. Until a factory
// is installed none is made. Module names come from the model configuration;
// names that are not bare file names are refused here already.
//
// Graphics are most of a job's commands: a member that says it would hand a
// graphic on untouched (PassesGraphics) is left out of a graphic's walk. Its
// answer is asked again after any other command has passed, and the walk
// goes back to visiting every member once a member has turned the graphic
// into something else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/peripheral.h"
#include "settings/state.h"
#include "core/childvector.h"
#include "core/composite.h"

class GPeripheralComposite : public GPeripheral {
  PRN_DECLARE_COMPONENT(GPeripheralComposite, GPeripheral, 770)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr RWClassID kProxyClassId = 779;

  // Makes the proxy for one add-on module: a peripheral (class 779) that holds
  // the module's peripheral, or null when it holds none.
  using ProxyFactory = GPeripheral* (*)(const std::u16string& module, int32_t addOnKind, int32_t addOnMode);
  static void SetProxyFactory(ProxyFactory factory);

  GPeripheralComposite();
  explicit GPeripheralComposite(const int32_t& id);
  GPeripheralComposite(const std::string& name, GState* settings, GConfiguration* configuration,
                       const int32_t& id, int32_t addOnListId = kDefaultAddOnListId,
                       int32_t addOnKind = kDefaultAddOnKind, int32_t addOnMode = kNoAddOns);
  // Shares the children and the own groups.
  GPeripheralComposite(const GPeripheralComposite& other);
  GPeripheralComposite& operator=(const GPeripheralComposite& other) = delete;
  ~GPeripheralComposite() override;

  uint32_t binaryStoreSize() const override;
  using GPeripheral::restoreGuts;
  using GPeripheral::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  MPersistentComponent* DeepCopy() const override;

  // Component operations over the children.
  void Insert(MPersistentComponent* child) override;
  MPersistentComponent* Remove(const MPersistentComponent* child) override;
  MPersistentComponent* RemoveById(const int32_t& id) override;
  MPersistentComponent* RemoveByClassId(RWClassID id) override;
  int ReplaceById(const int32_t& id, const MPersistentComponent* node) override;
  int ReplaceByClassId(RWClassID id, const MPersistentComponent* node) override;
  int Replace(const MPersistentComponent* old, const MPersistentComponent* node) override;
  int ReplaceByKind(RWClassID id, const MPersistentComponent* node) override;
  void Clear() override;
  MPersistentComponent* FindById(const int32_t& id) override { return children_.FindById(id); }
  GIdSearch IdSearch(const GChildVector** children) const override {
    *children = &children_;
    return GIdSearch::kChildren;
  }
  MPersistentComponent* FindByClassId(RWClassID id) override { return children_.FindByClassId(id); }
  MPersistentComponent* FindEqual(const MPersistentComponent* node) override { return children_.FindEqual(node); }
  MPersistentComponent* FindByKind(RWClassID id) override { return children_.FindByKind(id); }
  MPersistentComposite* CollectByClassId(MPersistentComposite* target, RWClassID id) override;
  MPersistentComposite* CollectById(MPersistentComposite* target, const int32_t& id) override;
  MPersistentComposite* SelectById(const int32_t& id) override;
  MPersistentComposite* SelectByClassId(RWClassID id) override;
  MPersistentComposite* CollectByKind(MPersistentComposite* target, RWClassID id) override;
  MPersistentComposite* SelectByKind(RWClassID id) override;
  int IsComposite() const override { return 1; }
  uint32_t Count() const override { return static_cast<uint32_t>(children_.Size()); }
  uint32_t CountNodes() const override { return children_.CountNodes(); }
  MComponentIterator* CreateIterator() override { return children_.CreateIterator(); }

  // Peripheral operations.
  GCommand* Process(GCommand* command) override;
  void SetSettings(GState* settings) override;
  void SetWorkingSettings(GState* settings) override;
  void SetConfiguration(MPersistentComponent* configuration) override;
  GState* NewSettings() override;
  GState* NewWorkingSettings() override;
  MPersistentComponent* NewConfiguration() override;
  void Reset() override;
  void UpdateSettings(GPeripheral* changed) override;
  int QueryEnabled() override;
  Scale GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output) override;
  uint16_t GetChangeFlags() override;

  // DropJobState on this node and on every node below it. A chain reset
  // does this first: each child's reset makes its composite merge the working
  // settings of all children, and a child not yet reset would hand the last
  // job's page and graphic state on to the next job.
  void DropJobStateTree();

  // Add-on proxies.
  virtual void AddProxies();
  virtual void RemoveProxies();

  GPeripheral* At(uint32_t index) const { return static_cast<GPeripheral*>(children_.At(index)); }
  const GChildVector& Children() const { return children_; }
  const GChildVector& ActiveChildren() const { return active_; }
  GState* GetOwnSettings() const { return ownSettings_.As<GState>(); }
  GState* GetOwnWorkingSettings() const { return ownWorkingSettings_.As<GState>(); }
  MPersistentComponent* GetOwnConfiguration() const { return ownConfiguration_.Get(); }

 protected:
  // Refills the configuration list: the own configuration, then each child's
  // in child order.
  void CollectConfigurations();
  // One settings and one working-settings object for this node and its
  // children: the own groups merged with every child's in child order, held
  // here and given to every child.
  void ShareMergedSettings();
  // Takes the direct child at index out of the list and ends the relation.
  MPersistentComponent* TakeChildAt(size_t index);
  // Appends a peripheral (with the relation) without rebuilding settings.
  bool AppendChild(GPeripheral* child);

 private:
  template <typename Match, typename Recurse>
  MPersistentComponent* RemoveMatching(const Match& match, const Recurse& recurse);
  template <typename Match, typename Recurse>
  int ReplaceMatching(const Match& match, const Recurse& recurse, const MPersistentComponent* node);
  void ReleaseChildren();
  // The active list as the walks see it: each member held, with its last
  // PassesGraphics answer. The answers are asked again (Refresh) before a
  // graphic is walked whenever a command of another kind has passed since.
  struct ActiveWalk {
    struct Member {
      GCountedPtr peripheral;
      bool passesGraphics = false;
    };
    std::vector<Member> members;
    bool answersStale = true;
    void Refresh();
  };

  // Runs one member on the held command.
  void RunMember(GPeripheral& member, GCountedRef& command);
  void EndDocument();
  // Takes a child out of the active list, if it is there.
  void DropFromActive(const MPersistentComponent* child);
  // A new snapshot of the active list, kept for the walks that follow until
  // the list changes (every change drops it).
  std::shared_ptr<ActiveWalk> ActiveSnapshot();

  GCountedPtr ownWorkingSettings_;
  GCountedPtr ownSettings_;
  GCountedPtr ownConfiguration_;
  GChildVector children_;
  GChildVector active_;
  std::shared_ptr<ActiveWalk> activeSnapshot_;
  mutable GCountedPtr stored_;
};
