// The pages of the printer's registered driver extensions on the document
// property sheets: a UI extension of the sheet glue (after the library's own
// pages) that loads each extension's UI module by bare name from the driver's
// module directory, asks it for its pages and keeps it loaded until the sheet
// is destroyed. Each extension's descriptors are given their capacity, and only
// pages actually filled are counted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "winnt40/cpsosui.h"

class GExtensionUIManager : public GUIPageExtension {
 public:
  GExtensionUIManager();
  ~GExtensionUIManager() override;

  int16_t Initialize(GUIData& data, uint16_t index) override;
  void Destroy(GUIData& data) override;

 private:
  struct Sheet;
  std::mutex lock_;
  std::map<const GUIData*, std::unique_ptr<Sheet>> sheets_;
};

// The process's host, registered by the library at attach (null before).
GExtensionUIManager* ExtensionUIManager();
void AttachExtensionUIManager();
void DetachExtensionUIManager();
