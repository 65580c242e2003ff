// The settings of the Finishing tab that the sample model does not define
// (raster compression 405, which no print-quality bundle of the model holds;
// the model has the layout, scale, booklet, rear-bin order, output bin and
// the bundle's live members), put into a sheet's job group as a DEVMODE
// carrying them would.
#pragma once

#include <cstdint>
#include <utility>

#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "winnt40/uisession.h"

namespace finishingtest {

inline void CarryFinishingSettings(GUISession* session) {
  GAttributeComposite* settings = session->Settings();
  auto* job = dynamic_cast<GAttributeComposite*>(settings->FindById(AttributeId::PrintingGroup));
  if (job == nullptr) job = settings;
  const std::pair<int16_t, int32_t> values[] = {{0, 405}};
  for (auto [value, id] : values)
    if (settings->FindById(id) == nullptr) job->Insert(new GValueAttribute(value, id));
}

}  // namespace finishingtest
