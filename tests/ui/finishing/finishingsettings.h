// The settings of the Finishing tab that the sample model does not define
// (pages per sheet 266-268 in group 329, scale 269, another size 270/272,
// booklet 279/280, rear-bin order 905, output bin 248 and the print-quality
// members), put into a sheet's job group as a DEVMODE carrying them would.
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
  if (settings->FindById(AttributeId::NupGroup) == nullptr) {
    auto* nup = new GAttributeComposite(AttributeId::NupGroup);
    nup->Insert(new GValueAttribute(1, AttributeId::NupPages));
    nup->Insert(new GValueAttribute(0, AttributeId::NupBorder));
    nup->Insert(new GValueAttribute(0, AttributeId::NupOrder));
    job->Insert(nup);
  }
  const std::pair<int16_t, int32_t> values[] = {
      {100, 269}, {0, 270}, {9, 272}, {0, 279}, {1, 280}, {0, 905}, {1, 248}, {0, 250},
      {0, 277},   {0, 442}, {0, 251}, {0, 255}, {0, 293}, {0, 585}, {0, 405}};
  for (auto [value, id] : values)
    if (settings->FindById(id) == nullptr) job->Insert(new GValueAttribute(value, id));
}

}  // namespace finishingtest
