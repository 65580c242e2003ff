// The page builders of the built-in extension: each makes the property page
// of one tab for its page entry, with the tab's template, help context and
// title, and attaches the tab's control groups; one more adds the sheet's
// option rules to the session.
#pragma once

#include <cstdint>

class GPropertyPage;
class GUISession;
struct PropSheetPageW;

// Templates, help contexts and title string ids of the tabs.
namespace PageIds {
inline constexpr uint16_t kFinishing = 3000, kEffects = 6000, kPaper = 2000, kBasics = 1000, kColor = 14000,
                          kNtForms = 12000, kConfigure = 7000;
inline constexpr uint16_t kFinishingHelp = 300, kEffectsHelp = 500, kPaperHelp = 200, kBasicsHelp = 100,
                          kColorHelp = 900, kNtFormsHelp = 700, kConfigureHelp = 600;
inline constexpr uint16_t kFinishingTitle = 1051, kEffectsTitle = 1052, kPaperTitle = 1053, kBasicsTitle = 1055;
inline constexpr uint16_t kColorTitle = 1056;
inline constexpr uint16_t kDestination = 4000, kDestinationHelp = 400, kDestinationTitle = 1054;
}  // namespace PageIds

// The contents of a tab, made by the pages layer: it adds the tab's wrappers
// to the page (and registers the tab's dialog template).
using GPageContents = void (*)(GPropertyPage* page, GUISession* session, int32_t hasHelp);
// Returns true, so a module can register at static initialisation.
bool SetPageContents(uint16_t templateId, GPageContents contents);

// The contents of a dialog shown on its own (the print-on-both-sides
// instructions), made by the pages layer.
class GDialog;
using GDialogContents = void (*)(GDialog* dialog, GUISession* session);
bool SetDialogContents(uint16_t templateId, GDialogContents contents);
void ComposeDialog(uint16_t templateId, GDialog* dialog, GUISession* session);

// The sheet's option rules, made by the pages layer and added after all tabs
// when document tabs were built.
using GRulesBuilder = void (*)(GUISession* session);
bool SetRulesBuilder(GRulesBuilder builder);
void BuildSheetRules(GUISession* session);

using GPageBuilder = GPropertyPage* (*)(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);

GPropertyPage* BuildFinishingPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
GPropertyPage* BuildEffectsPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
GPropertyPage* BuildPaperPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
GPropertyPage* BuildBasicsPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
GPropertyPage* BuildColorPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
GPropertyPage* BuildNtFormsPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
GPropertyPage* BuildConfigurePage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
// Not in the standard page sets: a page set that asks for it (BuiltInPages).
GPropertyPage* BuildDestinationPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
