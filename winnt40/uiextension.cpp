/*
 * Builds the library's own property pages for a sheet and tears them down again. UI_INITIALIZE
 * works in two passes: without a page array it only answers how many pages the page set needs, and
 * with one it opens a session and has the page builders fill that many entries from the given
 * index. Driver, session and page array all travel in GUIData. UI_DESTROY must follow to give up
 * the pages, the session and the resource module.
 */
#include "winnt40/uiextension.h"

#include "platform/dialog/window.h"
#include "winnt40/modaldialog.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uidriver.h"
#include "winnt40/uisession.h"
#include "winnt40/uiutil.h"

namespace {

constexpr uint32_t kInterfaceVersion = 2;
constexpr uint16_t kManualDuplexTemplate = 7400, kManualDuplexHelp = 200;

GUIDriver* DriverOf(const GUIData& data) { return dynamic_cast<GUIDriver*>(data.driver); }

bool IsColour(const GUIData& data) {
  GUIDriver* driver = DriverOf(data);
  return driver != nullptr && driver->GetCachedValue() == 1;
}

// The destination bit (8) counts only beside a document bit (3): page set 11 gets the tab, 8 alone
// does not.
bool WantsDestination(const GUIData& data) {
  return (data.pageSet & BuiltInPages::kDocumentSet) != 0 && (data.pageSet & BuiltInPages::kDestinationSet) != 0;
}

int16_t PageCount(const GUIData& data) {
  int16_t count = 0;
  // The sum must match the builder calls in UI_INITIALIZE, which use one entry each. Page set 11
  // on a colour device gives 4 + 1 + 1 = 6; page set 4 gives 2.
  if ((data.pageSet & BuiltInPages::kDocumentSet) != 0) count += BuiltInPages::kDocumentPages + (IsColour(data) ? 1 : 0);
  if ((data.pageSet & BuiltInPages::kDeviceSet) != 0) count += BuiltInPages::kDevicePages;
  if (WantsDestination(data)) ++count;
  return count;
}

// Keeps the library's instance, loads the resource module and opens the
// sheet's session; false when the resource module cannot be loaded.
bool OpenSession(GUIData& data) {
  if (GetUIInstance() == nullptr) SetUIInstance(reinterpret_cast<void*>(&UI_INITIALIZE));
  GUIDriver* driver = DriverOf(data);
  if (driver == nullptr || LoadResourceModule(driver->GetResourceModulePath()) == 0) return false;
  delete data.session;
  data.session = new GUISession(&data);
  return true;
}

int16_t ShowManualDuplexInstructions(GUIData& data) {
  if (!OpenSession(data)) return 0;
  GModalDialog dialog(kManualDuplexTemplate, data.session, 1, kManualDuplexHelp);
  ComposeDialog(kManualDuplexTemplate, &dialog, data.session);
  WindowHandle owner = GetFocus();
  data.session->BeginUpdate(owner);
  dialog.DoModal(owner, 1);
  return 1;
}

}  // namespace

uint32_t UI_INTERFACEVERSION() { return kInterfaceVersion; }

int16_t UI_INITIALIZE(GUIData* data, uint16_t index) {
  if (data == nullptr) return 0;
  // Tested before anything else because index is a code here, not a position in the array.
  if (index == GCPSOSUI::kSinglePageCode) return ShowManualDuplexInstructions(*data);
  const int16_t count = PageCount(*data);
  if (data->pages == nullptr) return count;
  // The glue made the array for the counts announced: fill exactly those.
  if (count <= 0 || index + count > data->pageCount) return 0;
  if (!OpenSession(*data)) return 0;
  GUISession* session = data->session;
  // Entries before index belong to extensions that filled theirs earlier.
  PropSheetPageW* entry = data->pages + index;
  if ((data->pageSet & BuiltInPages::kDocumentSet) != 0) {
    BuildFinishingPage(entry++, session, 1);
    for (GPageBuilder build : {&BuildEffectsPage, &BuildPaperPage, &BuildBasicsPage}) build(entry++, session, 1);
    if (IsColour(*data)) BuildColorPage(entry++, session, 1);
    if (WantsDestination(*data)) BuildDestinationPage(entry++, session, 1);
  }
  if ((data->pageSet & BuiltInPages::kDeviceSet) != 0) {
    BuildNtFormsPage(entry++, session, 1);
    BuildConfigurePage(entry++, session, 1);
  }
  if ((data->pageSet & BuiltInPages::kDocumentSet) != 0) BuildSheetRules(session);
  return count;
}

int16_t UI_DESTROY(GUIData* data) {
  if (data == nullptr) return 0;
  // Fetched before the release below, since it is the mark that tells this library's entries from
  // those of other extensions.
  void* resources = GetResourceModule();
  for (uint16_t i = 0; data->pages != nullptr && i < data->pageCount; ++i) {
    PropSheetPageW& entry = data->pages[i];
    auto* record = reinterpret_cast<GPageRecord*>(entry.lParam);
    if (resources == nullptr || entry.instance != resources || record == nullptr) continue;
    delete record->page;
    // The record outlives its page, so the cleared pointer keeps a second call from deleting the
    // page again.
    record->page = nullptr;
  }
  if (data->session != nullptr) {
    delete data->session;
    data->session = nullptr;
    ReleaseResourceModule();
  }
  return 0;
}

// Nothing to carry over; a 0 leaves another extension's answer standing in
// GUIExtensionList::AskEach.
int16_t UI_SETTINGSTOCONFIG(GUIData*) { return 0; }

GBuiltInUIExtension& BuiltInUIExtension() {
  static GBuiltInUIExtension extension;
  return extension;
}
