/*
 * Builds the property pages of the built-in tabs and keeps the registries that supply their
 * contents. Other code registers a function per template id, plus one rules function; MakePage,
 * ComposeDialog and BuildSheetRules later look these up and call them. Registration therefore has
 * to come before the page or dialog is built, and a template with nothing registered is simply
 * left without added contents.
 */
#include "winnt40/pagebuilders.h"

#include <algorithm>
#include <map>
#include <string>

#include "winnt40/modaldialog.h"
#include "winnt40/uidata.h"
#include "winnt40/uiutil.h"

namespace {

// A function-local static is constructed on first use, so modules may register during static
// initialisation in whatever order they run. DialogContents and RulesBuilder rely on the same
// thing.
std::map<uint16_t, GPageContents>& Contents() {
  static std::map<uint16_t, GPageContents> contents;
  return contents;
}

// A heap copy of a string of the resource module; the sheet glue frees it.
const char16_t* TitleCopy(uint16_t stringId) {
  std::u16string text;
  // A string that is missing or empty gives a null title and no allocation.
  if (LoadUIString(stringId, &text) <= 0) return nullptr;
  // One extra element holds the terminating zero.
  auto* copy = new char16_t[text.size() + 1];
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = 0;
  return copy;
}

GPropertyPage* MakePage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp, uint16_t templateId,
                        uint16_t helpContext, uint16_t titleId) {
  auto* page = new GPropertyPage(entry, GetResourceModule(), templateId, session, hasHelp, helpContext);
  // A title id of 0 leaves the entry's title as the caller set it; the forms and configure pages
  // use this.
  if (titleId != 0) entry->title = TitleCopy(titleId);
  if (auto it = Contents().find(templateId); it != Contents().end()) it->second(page, session, hasHelp);
  return page;
}

// Every page ends with its merged control table, so that context help on any
// of its controls finds its help id.
GPropertyPage* Finish(GPropertyPage* page) {
  // Has to run after MakePage has attached the contents, since the table merges the controls
  // present on the page.
  page->BuildControlTable();
  return page;
}

}  // namespace

std::map<uint16_t, GDialogContents>& DialogContents() {
  static std::map<uint16_t, GDialogContents> contents;
  return contents;
}

bool SetDialogContents(uint16_t templateId, GDialogContents contents) {
  // Registering the same template again replaces the earlier function.
  DialogContents()[templateId] = contents;
  return true;
}

void ComposeDialog(uint16_t templateId, GDialog* dialog, GUISession* session) {
  if (auto it = DialogContents().find(templateId); it != DialogContents().end()) it->second(dialog, session);
}

// Returns a reference so that SetRulesBuilder can assign through it; null means that no rules are
// registered.
GRulesBuilder& RulesBuilder() {
  static GRulesBuilder builder = nullptr;
  return builder;
}

bool SetRulesBuilder(GRulesBuilder builder) {
  RulesBuilder() = builder;
  return true;
}

void BuildSheetRules(GUISession* session) {
  // Without a builder or a session this does nothing, so callers need not check either.
  if (RulesBuilder() != nullptr && session != nullptr) RulesBuilder()(session);
}

bool SetPageContents(uint16_t templateId, GPageContents contents) {
  Contents()[templateId] = contents;
  return true;
}

GPropertyPage* BuildFinishingPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp) {
  using namespace PageIds;
  return Finish(MakePage(entry, session, hasHelp, kFinishing, kFinishingHelp, kFinishingTitle));
}

GPropertyPage* BuildEffectsPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp) {
  using namespace PageIds;
  return Finish(MakePage(entry, session, hasHelp, kEffects, kEffectsHelp, kEffectsTitle));
}

GPropertyPage* BuildPaperPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp) {
  using namespace PageIds;
  return Finish(MakePage(entry, session, hasHelp, kPaper, kPaperHelp, kPaperTitle));
}

GPropertyPage* BuildBasicsPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp) {
  using namespace PageIds;
  return Finish(MakePage(entry, session, hasHelp, kBasics, kBasicsHelp, kBasicsTitle));
}

GPropertyPage* BuildColorPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp) {
  using namespace PageIds;
  return Finish(MakePage(entry, session, hasHelp, kColor, kColorHelp, kColorTitle));
}

GPropertyPage* BuildNtFormsPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp) {
  using namespace PageIds;
  return Finish(MakePage(entry, session, hasHelp, kNtForms, kNtFormsHelp, 0));
}

GPropertyPage* BuildConfigurePage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp) {
  using namespace PageIds;
  return Finish(MakePage(entry, session, hasHelp, kConfigure, kConfigureHelp, 0));
}

GPropertyPage* BuildDestinationPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp) {
  using namespace PageIds;
  // Context help finds each control's topic through its own group's table.
  return MakePage(entry, session, hasHelp, kDestination, kDestinationHelp, kDestinationTitle);
}
