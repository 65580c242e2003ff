// What the page filters ask of the job's driver-extension manager: the
// manager loads the printer's registered driver extensions for a document and
// lets them add data at the document and page boundaries. The extension hook
// filters call it at two places in the chain (hook flag 0 early, 1 late); the
// manager picks the extensions by their masks.
//
// Replacement commands come back new and unreferenced (the caller takes the
// first reference), typically a bundle of the page command and the
// extensions' pass-through data; null means the command stays as it is.
#pragma once

#include <cstdint>

class GCommand;
class GDocumentEnd;
class GDocumentStart;
class GPageEnd;
class GPageStart;

class GDriverExtensionManager {
 public:
  virtual ~GDriverExtensionManager() = default;

  // Loads the registered driver extensions for the job.
  virtual void BeginDocument(GDocumentStart& command) = 0;
  // Attaches the extensions' document-end data to the command, ends and
  // unloads the extensions.
  virtual void EndDocument(GDocumentEnd& command) = 0;
  virtual GCommand* AddPageStartData(GPageStart& command, int32_t hookFlag) = 0;
  virtual GCommand* AddPageEndData(GPageEnd& command, int32_t hookFlag) = 0;
};
