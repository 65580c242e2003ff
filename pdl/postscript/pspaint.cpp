// Pen and brush paints of the PostScript generator: colours become the
// procset's colour calls, pattern paints a pattern left on the operand stack
// for G (brush) or K (pen), or no paint when the pattern cannot be made.
#include "core/colour.h"
#include "pdl/postscript/postscript.h"
#include "pipeline/paint.h"

namespace {

constexpr uint32_t kAK = PSToken("AK");

}  // namespace

uint16_t GPostScript::SetBrushColor(GColorPaint& paint) {
  GColor* colour = paint.GetColor();
  if (colour == nullptr) return TakeWriteError();
  const GRGBColor rgb = colour->GetRGB();
  GPSWriter& w = *writer_;
  if (colorOutput_ != 0) {
    w.WriteNumber(1);
    w.Call(kAK);
    w.WriteNumber(rgb.GetRed());
    w.WriteNumber(rgb.GetGreen());
    w.WriteNumber(rgb.GetBlue());
    w.Call(PSToken("H"));
  } else {
    w.WriteNumber(0);
    w.Call(kAK);
    w.WriteNumber(GrayOfJob(rgb.GetRed(), rgb.GetGreen(), rgb.GetBlue()));
    w.Call(PSToken("F"));
  }
  w.SetLastColour(rgb.GetRed(), rgb.GetGreen(), rgb.GetBlue());
  return TakeWriteError();
}

uint16_t GPostScript::SetPenColor(GColorPaint& paint) {
  GColor* colour = paint.GetColor();
  if (colour == nullptr) return TakeWriteError();
  const GRGBColor rgb = colour->GetRGB();
  GPSWriter& w = *writer_;
  w.WriteNumber(1);
  w.Call(kAK);
  if (colorOutput_ != 0) {
    w.WriteNumber(rgb.GetRed());
    w.WriteNumber(rgb.GetGreen());
    w.WriteNumber(rgb.GetBlue());
    w.Call(PSToken("L"));
  } else {
    w.WriteNumber(GrayOfJob(rgb.GetRed(), rgb.GetGreen(), rgb.GetBlue()));
    w.Call(PSToken("J"));
  }
  return TakeWriteError();
}

uint16_t GPostScript::SetBrushPaint(GPaint& paint) {
  if (RealizePattern(paint, 1) == 1) {
    writer_->Call(PSToken("G"));
  } else {
    writer_->Call(PSToken("E"));
  }
  return TakeWriteError();
}

uint16_t GPostScript::SetPenPaint(GPaint& paint) {
  if (RealizePattern(paint, 2) == 1) {
    writer_->WriteNumber(2);
    writer_->Call(PSToken("K"));
  } else {
    writer_->Call(PSToken("I"));
  }
  return TakeWriteError();
}

// RealizePattern is the image writer's (psimage.cpp).

// Downloaded fonts live in the job's VM and go with it.
uint16_t GPostScript::RemoveFont(const std::string&) { return 0; }
