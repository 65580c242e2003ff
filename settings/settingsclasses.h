// The allow-list of settings classes.
//
// Object streams that come from outside the driver's own model file (the
// DEVMODE's settings blob, printer-data pools) may create settings classes
// only: their readers install SettingsClassFilter on the stream. The attribute
// classes register here; settings classes defined elsewhere (media, trays,
// custom sizes, colour settings...) register themselves with
// PRN_REGISTER_SETTINGS_CLASS next to their class registration.
#pragma once

#include <vector>

#include "platform/classlib/rwcollectable.h"
#include "platform/classlib/rwstream.h"

// Adds a class id to the allow-list (done during static initialisation).
void RegisterSettingsClass(RWClassID id);
bool IsSettingsClass(RWClassID id);
// The registered ids, ascending.
std::vector<RWClassID> SettingsClassIds();
// A class filter for RWvistream::SetClassFilter.
RWClassFilter SettingsClassFilter();

// The allow-list of a printer model file: the settings classes and the other
// classes a model holds (its output chain's peripherals, the configuration
// and capabilities, resource mappings, device fonts...), which register with
// PRN_REGISTER_MODEL_CLASS. Nothing else (commands, on-disk stores, modules)
// is created from a model file.
void RegisterModelClass(RWClassID id);
bool IsModelClass(RWClassID id);
RWClassFilter ModelClassFilter();

class GSettingsClassRegistration {
 public:
  explicit GSettingsClassRegistration(RWClassID id) { RegisterSettingsClass(id); }
};

#define PRN_REGISTER_SETTINGS_CLASS_IMPL2(Class, Id) \
  static const GSettingsClassRegistration prnSettingsClass##Id(Class::kClassId)
#define PRN_REGISTER_SETTINGS_CLASS_IMPL(Class, Id) PRN_REGISTER_SETTINGS_CLASS_IMPL2(Class, Id)
// Allows Class (which has kClassId) in settings streams. (Named by a counter:
// two sources compiled as one may register on the same line.)
#define PRN_REGISTER_SETTINGS_CLASS(Class) PRN_REGISTER_SETTINGS_CLASS_IMPL(Class, __COUNTER__)

class GModelClassRegistration {
 public:
  explicit GModelClassRegistration(RWClassID id) { RegisterModelClass(id); }
};

#define PRN_REGISTER_MODEL_CLASS_IMPL2(Class, Id) \
  static const GModelClassRegistration prnModelClass##Id(Class::kClassId)
#define PRN_REGISTER_MODEL_CLASS_IMPL(Class, Id) PRN_REGISTER_MODEL_CLASS_IMPL2(Class, Id)
// Allows Class (which has kClassId) in printer model files.
#define PRN_REGISTER_MODEL_CLASS(Class) PRN_REGISTER_MODEL_CLASS_IMPL(Class, __COUNTER__)
