#include "pipeline/patternpaint.h"

#include "pipeline/pdl.h"

GPatternSource::~GPatternSource() = default;

uint16_t GPatternSource::ApplyAsPen(GPaint& paint, GPaintVisitor& visitor) {
  auto* generator = dynamic_cast<GPDL*>(&visitor);
  return generator != nullptr ? generator->SetPenPaint(paint) : 0;
}

uint16_t GPatternSource::ApplyAsBrush(GPaint& paint, GPaintVisitor& visitor) {
  auto* generator = dynamic_cast<GPDL*>(&visitor);
  return generator != nullptr ? generator->SetBrushPaint(paint) : 0;
}
