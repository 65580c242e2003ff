/*
 * Keeps two sets of class ids, each behind its own mutex, and answers whether a class may be
 * created from a settings stream or from a model file. Static registration objects fill the sets
 * before they are asked. The model check consults the settings set first, so a settings class
 * needs no second registration for model files. The last static object hands the settings check to
 * the printer-data pools.
 */
#include "settings/settingsclasses.h"

#include <mutex>
#include <set>

#include "core/capabilities.h"
#include "core/component.h"
#include "core/configuration.h"
#include "core/osfactry.h"
#include "core/resourcemap.h"
#include "core/selectionstring.h"
#include "settings/state.h"
#include "settings/attributecomposite.h"
#include "settings/enumattribute.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

struct Registry {
  std::mutex lock;
  std::set<RWClassID> ids;
};

Registry& TheRegistry() {
  // Never destroyed: registrations may run during other images' static
  // initialisation and lookups during their exit.
  static Registry* registry = new Registry;
  return *registry;
}

// Built at the first call, like the settings set, so a registration in another source file finds
// it ready whichever file's statics run first.
Registry& TheModelRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void RegisterSettingsClass(RWClassID id) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  registry.ids.insert(id);
}

bool IsSettingsClass(RWClassID id) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  return registry.ids.count(id) != 0;
}

std::vector<RWClassID> SettingsClassIds() {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  // Copied while the lock is held, so a later registration cannot disturb the caller's list.
  return std::vector<RWClassID>(registry.ids.begin(), registry.ids.end());
}

// The filter looks the id up at each call, not when it is made, so classes registered afterwards
// pass as well.
RWClassFilter SettingsClassFilter() { return [](RWClassID id) { return IsSettingsClass(id); }; }

void RegisterModelClass(RWClassID id) {
  Registry& registry = TheModelRegistry();
  std::lock_guard guard(registry.lock);
  registry.ids.insert(id);
}

bool IsModelClass(RWClassID id) {
  // This check takes and releases its own lock before the model lock is taken. The two are not
  // held together here, so no lock order has to be kept.
  if (IsSettingsClass(id)) return true;
  Registry& registry = TheModelRegistry();
  std::lock_guard guard(registry.lock);
  return registry.ids.count(id) != 0;
}

RWClassFilter ModelClassFilter() { return [](RWClassID id) { return IsModelClass(id); }; }

// The attribute classes and the records they hold.
PRN_REGISTER_SETTINGS_CLASS(GValueAttribute);
PRN_REGISTER_SETTINGS_CLASS(GValue32Attribute);
PRN_REGISTER_SETTINGS_CLASS(GStringAttribute);
PRN_REGISTER_SETTINGS_CLASS(GDisplayString);
PRN_REGISTER_SETTINGS_CLASS(GDisplayStringAttribute);
PRN_REGISTER_SETTINGS_CLASS(GRangeAttribute);
PRN_REGISTER_SETTINGS_CLASS(GAttributeComposite);
PRN_REGISTER_SETTINGS_CLASS(GEnumAttribute);
PRN_REGISTER_SETTINGS_CLASS(GState);

// A model's configuration and capabilities.
PRN_REGISTER_MODEL_CLASS(GConfiguration);
PRN_REGISTER_MODEL_CLASS(GCapabilities);
PRN_REGISTER_MODEL_CLASS(GSelectionString);

// The OS services' tray maps are resource mappings.
PRN_REGISTER_SETTINGS_CLASS(GResourceMapping);
PRN_REGISTER_SETTINGS_CLASS(GResourceMappingList);

namespace {
// Printer-data pools hold settings trees only, whoever stores or reads them.
[[maybe_unused]] const bool gPoolAllowList = (SetPoolClassAllowList(&IsSettingsClass), true);
}  // namespace
