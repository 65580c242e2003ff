// What the page filters ask of the job's driver-extension manager: the
// manager loads the printer's registered driver extensions for a document and
// lets them add data at the document and page boundaries. The extension hook
// filters call it at two places in the chain (hook flag 0 early, 1 late); the
// manager picks the extensions by their masks.
//
// Replacement commands come back new and unreferenced (the caller takes the
// first reference), typically a bundle of the page command and the
// extensions' pass-through data; null means the command stays as it is.
//
// The document's data goes on the commands' settings (985 job language, 986
// page description). Those settings are the job's own, which a DEVMODE fills,
// so the generators write them only when the manager confirms the data as
// what its extensions gave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GCommand;
class GDevice;
class MPersistentComponent;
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
  // Whether any extension of the job may add data at page starts or ends
  // under the hook flag; when none may, the page commands need no look (a
  // spooled page's file stays closed).
  virtual bool WantsPageData(int32_t hookFlag) const {
    (void)hookFlag;
    return true;
  }
  // Whether the texts are exactly what the extensions gave under the id for
  // this job's latest document start or end.
  virtual bool IsExtensionData(int32_t id, const std::vector<std::string>& texts) const {
    (void)id;
    (void)texts;
    return false;
  }
};

// The strings of composite `id` on the command's settings, when the job's
// extension manager confirms them as its extensions' data; else none.
std::vector<std::string> ExtensionDocumentData(GDevice* job, GCommand& command, int32_t id);
