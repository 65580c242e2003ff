/*
 * Decides at the document start, from the job's settings and the printer's configuration, whether
 * the letterhead treatment applies, sets the page order there, and turns the orientation of page
 * starts that carry one.
 */
#include "filters/letterheadfilter.h"

#include "core/configuration.h"
#include "pipeline/documentcommands.h"
#include "settings/attrids.h"

PRN_REGISTER_CLASS(GLetterheadFilter);

namespace A = AttributeId;
using namespace filtersettings;

GCommand* GLetterheadFilter::Transform(GCommand* command) {
  const RWClassID id = command->isA();
  GState* settings = command->GetAttributes();
  if (id == GDocumentStart::kClassId) {
    job_ = static_cast<GDocumentStart*>(command)->GetJob();
    // The null test comes first because the later tests read the settings. A page order that is
    // missing or already 1 also means the filter does not act.
    const bool acts = settings != nullptr && HasDuplexUnit(DeviceConfiguration(job_)) &&
                      MediaType(settings) == "Letterhead" && Value(settings, A::Duplex, 0) != 0 &&
                      Value(settings, A::StraightPaperPath, 0) == 0 && Has(settings, A::PageOrder) &&
                      Value(settings, A::PageOrder, 1) != 1;
    if (!acts) {
      Deactivate();
      return command;
    }
    SetValue(settings, A::PageOrder, 1);
    return command;
  }
  if (id == GPageStart::kClassId && settings != nullptr && Has(settings, A::Orientation)) {
    SetValue(settings, A::Orientation, TurnedOrientation(Value(settings, A::Orientation, 0)));
    // A page start read from a page file goes back into it turned.
    command->SetChanged();
  }
  return command;
}
