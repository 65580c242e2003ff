// Lets a separately shipped add-on module take part in the output chain: the
// proxy loads the module, asks it for a peripheral object and passes every
// command to that object.
//
// Lifetime: the module stays loaded until the last object it made is gone,
// and every object it made is destroyed by the module itself (its destroy
// export). The add-on peripheral and each replacement command an add-on
// answered hold a share of the loaded module; a replacement that the chain
// still holds keeps the module loaded until it is let go. Modules are named,
// never located: they load only from the driver's module directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dynlib.h"
#include "pipeline/peripheral.h"

class GPeripheralProxy : public GPeripheral {
  PRN_DECLARE_COMPONENT(GPeripheralProxy, GPeripheral, 779)

 public:
  static constexpr int32_t kVersion = 1;
  enum AddonKind : int32_t { kGeneric = 0, kPclXl = 1, kPcl = 2, kPostScript = 3, kPjl = 4 };
  enum AddonMode : int32_t { kCreatePerCommand = 0, kCreateAtConstruction = 1, kNeverCreate = 2 };

  // An empty module, kind 6 and mode 2.
  GPeripheralProxy();
  GPeripheralProxy(const std::u16string& module, int32_t kind, int32_t mode);
  // The same module, names, kind and mode, sharing the add-on peripheral.
  GPeripheralProxy(const GPeripheralProxy& other);
  GPeripheralProxy& operator=(const GPeripheralProxy&) = delete;
  ~GPeripheralProxy() override;

  uint32_t binaryStoreSize() const override;
  using GPeripheral::restoreGuts;
  using GPeripheral::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  GCommand* Process(GCommand* command) override;
  uint16_t GetChangeFlags() override { return 0; }

  bool HasPeripheral() const { return addon_ != nullptr; }
  // Creates the add-on peripheral (replacing any held); null when the module
  // cannot load or lacks the create export.
  GPeripheral* CreateAddon();
  void DestroyAddon();

  int32_t GetKind() const { return kind_; }
  int32_t GetMode() const { return mode_; }
  const std::u16string& GetCreateExportName() const { return createName_; }
  const std::u16string& GetDestroyExportName() const { return destroyName_; }
  const std::u16string& GetModuleName() const { return moduleName_; }

  // The composite's proxy factory: a proxy that holds a peripheral, or null.
  static GPeripheral* MakeForComposite(const std::u16string& module, int32_t kind, int32_t mode);

  struct Module;
  struct Made;

 private:
  void SetExportNames();
  // Lets go of the made objects that nobody else holds any more.
  void Settle();
  GCommand* PassThroughAddon(GCommand* command);

  std::u16string moduleName_;
  std::u16string createName_;
  std::u16string destroyName_;
  int32_t kind_ = 6;
  int32_t mode_ = kNeverCreate;
  GPeripheral* addon_ = nullptr;
  std::shared_ptr<Module> module_;
  std::shared_ptr<Made> addonShare_;
  // Replacement commands the add-on answered, each with its share of the module.
  std::vector<std::shared_ptr<Made>> answers_;
};
