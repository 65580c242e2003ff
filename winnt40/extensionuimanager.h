// The pages of the printer's registered driver extensions on the document
// property sheets: a UI extension of the sheet glue that loads each
// extension's UI module by bare name from the driver's module directory, asks
// it for its pages and keeps it loaded until the sheet is destroyed. Each
// extension's descriptors are given their capacity, and only pages actually
// filled are counted.
//
// Every sheet has a host record of its own (its settings, the extensions'
// records and settings blocks); that record is the context the extensions
// get and hand back to the QVDrv_UI* callbacks, which accept only the
// records of sheets still open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "winnt40/cpsosui.h"

class GExtensionUIManager : public GUIExtension {
 public:
  GExtensionUIManager();
  ~GExtensionUIManager() override;

  int16_t Initialize(GUIData& data, uint16_t index) override;
  void Destroy(GUIData& data) override;

  // The callbacks of the extensions' pages, by the host record they were given.
  uint16_t GetValue(void* host, int32_t valueId, uint16_t* out);
  uint16_t GetExtSettings(void* host, uint8_t* buffer, uint16_t length, const char* uniqueName);
  uint16_t SetExtSettings(void* host, const uint8_t* buffer, uint16_t length, const char* uniqueName);

 private:
  struct UIExtensionExchange;
  UIExtensionExchange* Live(void* host);

  // Recursive: the extensions call back while the host asks them for pages.
  std::recursive_mutex lock_;
  std::map<const GUIData*, std::unique_ptr<UIExtensionExchange>> sheets_;
};

// The process's host, made by the library at attach (null before). The
// sheets take it after the registered extensions unless the model names
// their extensions itself.
GExtensionUIManager* ExtensionUIManager();
void AttachExtensionUIManager();
void DetachExtensionUIManager();
