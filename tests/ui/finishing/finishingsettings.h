// The settings of the Finishing tab that the sample model does not define
// (rear-bin order 905, output bin 248 and the live print-quality members; the
// model has pages per sheet, scale, fit to another size and booklet), put into
// a sheet's job group as a DEVMODE carrying them would.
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
  const std::pair<int16_t, int32_t> values[] = {{0, 905}, {1, 248}, {0, 250}, {0, 277}, {0, 442},
                                                {0, 251}, {0, 255}, {0, 293}, {0, 585}, {0, 405}};
  for (auto [value, id] : values)
    if (settings->FindById(id) == nullptr) job->Insert(new GValueAttribute(value, id));
}

}  // namespace finishingtest
