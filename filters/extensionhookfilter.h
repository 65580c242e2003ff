// Give the driver extensions their places in the command stream. GAAFilter1
// sits early in the chain and hands the document start and the page starts
// and ends to the job's driver-extension manager with hook flag 0; GAAFilter2
// sits late and hands the document end and the page starts and ends over
// with hook flag 1. GAAFilter2 also looks into command bundles, so that pages
// that earlier filters grouped or spooled still reach the extensions.
//
// The device and its manager are taken at each document start and kept until
// the next one; without either, every command passes unchanged. Neither
// filter stores anything of its own: the stored form is the peripheral's.
#pragma once

#include <cstdint>

#include "pipeline/peripheral.h"

class GCommandCompositeOnDisk;
class GDevice;
class GDriverExtensionManager;

// What both hook filters share; each concrete filter names its hook flag.
class GExtensionHookFilter : public GPeripheral {
 public:
  GExtensionHookFilter() = default;
  GExtensionHookFilter(const GExtensionHookFilter& other)
      : GPeripheral(other), device_(other.device_), manager_(other.manager_) {}
  GExtensionHookFilter& operator=(const GExtensionHookFilter&) = delete;

  GCommand* Transform(GCommand* command) override;
  // Commands' settings stay out of the filter.
  void MergeAttributes(GState*) override {}
  // Only page and document commands reach the extensions.
  bool PassesGraphics() const override { return true; }
  uint16_t GetChangeFlags() override { return 0; }

  GDevice* GetDevice() const { return device_; }
  GDriverExtensionManager* GetExtensionManager() const { return manager_; }

 protected:
  virtual int32_t HookFlag() const = 0;
  // Runs at the document start (after the manager is taken) and at the
  // document end; the command passes either way.
  virtual void OnDocumentStart(GDocumentStart& command) = 0;
  virtual void OnDocumentEnd(GDocumentEnd& command) = 0;

 private:
  GDevice* device_ = nullptr;
  GDriverExtensionManager* manager_ = nullptr;
};

class GAAFilter1 : public GExtensionHookFilter {
  PRN_DECLARE_COMPONENT(GAAFilter1, GExtensionHookFilter, 1115)

 public:
  GAAFilter1() = default;
  GAAFilter1(const GAAFilter1& other) = default;

 protected:
  int32_t HookFlag() const override { return 0; }
  void OnDocumentStart(GDocumentStart& command) override;
  void OnDocumentEnd(GDocumentEnd&) override {}
};

class GAAFilter2 : public GExtensionHookFilter {
  PRN_DECLARE_COMPONENT(GAAFilter2, GExtensionHookFilter, 1116)

 public:
  GAAFilter2() = default;
  GAAFilter2(const GAAFilter2& other) = default;

  // Bundles: an in-memory bundle is processed child by child; in a spooled
  // bundle the first page start, page end and document end are transformed
  // in place and the bundle is closed. A spooled command the transform would
  // pass unchanged (no manager, no extension taking page data, a class the
  // closed file is known to lack) is not looked up: the file stays closed.
  GCommand* Process(GCommand* command) override;

 protected:
  int32_t HookFlag() const override { return 1; }
  void OnDocumentStart(GDocumentStart&) override {}
  void OnDocumentEnd(GDocumentEnd& command) override;

 private:
  void TransformSpooled(GCommandCompositeOnDisk& composite);
  bool MayChange(GCommandCompositeOnDisk& composite, RWClassID id) const;
};
