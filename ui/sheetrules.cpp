// The sheet's option rules in the order they run (the Finishing page's rule
// comes first; it is added with that page).
#include "settings/drivercontext.h"
#include "ui/availabilityrules.h"
#include "ui/optionrules.h"
#include "ui/paperrules.h"
#include "winnt40/pagebuilders.h"
#include "winnt40/uisession.h"

namespace {

// The isA() value of the PDL generator for which AddSheetRules adds the raster mode rule.
constexpr int32_t kPcl5eClass = 788;

// Gives 0 when the session has no driver or the driver has no generator. 0 differs from
// kPcl5eClass, so such a sheet gets the full list without the raster mode rule.
int32_t SheetGeneratorClass(GUISession* session) {
  MPersistentComponent* generator = session->Driver() != nullptr ? session->Driver()->GetPdlGenerator() : nullptr;
  return generator != nullptr ? static_cast<int32_t>(generator->isA()) : 0;
}

void BuildRules(GUISession* session) { AddSheetRules(session, SheetGeneratorClass(session)); }

// The constant exists for the call in its initializer: it hands BuildRules over during static
// initialization, before any session can ask for its rules.
const bool kSheetRegistered = SetRulesBuilder(&BuildRules);

}  // namespace

// Rules run in the order they are added, so moving a line changes which settings a rule finds
// already adjusted by the rules before it.
void AddSheetRules(GUISession* session, int32_t generatorClass) {
  session->AddRule(new GPaperSizeHintConstraint(session));
  session->AddRule(new GSourceMediaConstraint(session));
  session->AddRule(new GDuplexMediaConstraint(session));
  session->AddRule(new GBookletConstraint(session));
  session->AddRule(new GJobRetentionDiskConstraint(session));
  session->AddRule(new GPermissionConstraint(session));
  session->AddRule(new GScaleConstraint(session));
  session->AddRule(new GFitToPageConstraint(session));
  session->AddRule(new GUpdateStatusConstraint(session));
  session->AddRule(new GTrueTypeBitmapConstraint(session));
  session->AddRule(new GOption703Constraint(session));
  session->AddRule(new GDefaultTrayConstraint(session));
  session->AddRule(new GSourceTypeLinkConstraint(session));
  session->AddRule(new GJobRetentionMemoryConstraint(session));
  session->AddRule(new GBackCoverBookletConstraint(session));
  session->AddRule(new GWatermarkPermissionConstraint(session));
  // This rule depends on the generator class, yet it keeps its fixed place in the order, ahead of
  // the form-to-tray rules.
  if (generatorClass == kPcl5eClass) session->AddRule(new GRasterModeConstraint(session));
  session->AddRule(new GFormToTrayConstraint(session));
  session->AddRule(new GFormToTrayTypesConstraint(session));
  session->AddRule(new GUserConfigurationConstraint(session));
  session->AddRule(new GAdminLockConstraint(session));
}
