// Pen and brush paints of the PostScript generator: colours become the
// procset's colour calls, pattern paints a pattern left on the operand stack
// for G (brush) or K (pen), or no paint when the pattern cannot be made.
// A colour (with the image colour space that goes with it) or no paint that
// the printer holds already is left out.
#include "core/colour.h"
#include "pdl/postscript/postscript.h"
#include "pipeline/paint.h"
#include "pipeline/patternpaint.h"

namespace {

constexpr uint32_t kAK = PSToken("AK");

}  // namespace

namespace {

// The paint keys of the sent state: kind in the top byte, colour below.
constexpr int32_t kGrayKey = 1 << 24;
constexpr int32_t kRgbKey = 2 << 24;

int32_t RgbKey(const uint8_t* rgb) { return kRgbKey | rgb[0] << 16 | rgb[1] << 8 | rgb[2]; }

}  // namespace

uint16_t GPostScript::SetBrushColor(GColorPaint& paint) {
  GColor* colour = paint.GetColor();
  if (colour == nullptr) return TakeWriteError();
  const GRGBColor c = colour->GetRGB();
  const uint8_t rgb[3] = {c.GetRed(), c.GetGreen(), c.GetBlue()};
  WriteBrushColour(rgb);
  brushTile_.SetColour(rgb[0], rgb[1], rgb[2]);
  return TakeWriteError();
}

void GPostScript::WriteBrushColour(const uint8_t* rgb) {
  if (colorOutput_ != 0) {
    WriteStateCall(sent_.imageSpace, 1, kAK);
    WritePaintKey(sent_.brush, RgbKey(rgb), PSToken("H"), rgb, 3);
  } else {
    WriteStateCall(sent_.imageSpace, 0, kAK);
    const uint8_t gray = GrayOfJob(rgb[0], rgb[1], rgb[2]);
    WritePaintKey(sent_.brush, kGrayKey | gray, PSToken("F"), &gray, 1);
  }
  writer_->SetLastColour(rgb[0], rgb[1], rgb[2]);
}

uint16_t GPostScript::SetPenColor(GColorPaint& paint) {
  GColor* colour = paint.GetColor();
  if (colour == nullptr) return TakeWriteError();
  const GRGBColor c = colour->GetRGB();
  const uint8_t rgb[3] = {c.GetRed(), c.GetGreen(), c.GetBlue()};
  WriteStateCall(sent_.imageSpace, 1, kAK);
  if (colorOutput_ != 0) {
    WritePaintKey(sent_.pen, RgbKey(rgb), PSToken("L"), rgb, 3);
  } else {
    const uint8_t gray = GrayOfJob(rgb[0], rgb[1], rgb[2]);
    WritePaintKey(sent_.pen, kGrayKey | gray, PSToken("J"), &gray, 1);
  }
  return TakeWriteError();
}

// A pattern is made anew each time: the paint is not known afterwards.
uint16_t GPostScript::SetBrushPaint(GPaint& paint) {
  brushTile_.Clear();
  if (RealizePattern(paint, 1) == 1) {
    writer_->Call(PSToken("G"));
    sent_.brush = -1;
    if (auto* pattern = dynamic_cast<GPatternSource*>(&paint)) {
      const GBitmap bitmap = pattern->GetBitmap();
      brushTile_.SetPattern(bitmap, PatternSide(*pattern, bitmap));
    }
  } else {
    WritePaintKey(sent_.brush, 0, PSToken("E"), nullptr, 0);
  }
  return TakeWriteError();
}

uint16_t GPostScript::SetPenPaint(GPaint& paint) {
  if (RealizePattern(paint, 2) == 1) {
    writer_->WriteNumber(2);
    writer_->Call(PSToken("K"));
    sent_.pen = -1;
  } else {
    WritePaintKey(sent_.pen, 0, PSToken("I"), nullptr, 0);
  }
  return TakeWriteError();
}

// RealizePattern is the image writer's (psimage.cpp).

// Downloaded fonts live in the job's VM and go with it.
uint16_t GPostScript::RemoveFont(const std::string&) { return 0; }
