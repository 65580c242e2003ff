// Helpers of the graphic-state, graphics and bitmap tests: a peripheral that
// records the graphic visits (and, as generators do, the paint visits), and
// byte builders for the stored forms of graphic attributes and graphics.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"
#include "pipeline/peripheral.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "platform/classlib/rwfile.h"
#include "tests/settings/goldenbytes.h"

namespace gfx {

// Returns the pointer it was given, so it can be nested inside constructor calls. Tests that
// compare bytes need fixed serial numbers, since the number is part of the stored form.
template <typename T>
T* WithSerial(T* object, int32_t serial) {
  object->SetSerialNumber(serial);
  return object;
}

// Little-endian image of a 32-bit float.
inline uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// Bytes of one top-level object in the file store's encoding, whose length
// binaryStoreSize (through RWRecursiveStoreSize) must predict.
inline size_t FileStoreBytes(const RWCollectable* object) {
  RWVectorSink sink;
  RWFileStoreOStream stream(sink);
  RWWriteObject(stream, object);
  return sink.Bytes().size();
}

// The parts every graphic attribute starts with.
inline golden::Bytes& GraphicAttribute(golden::Bytes& b, int32_t id, int32_t serial, int32_t state = 1) {
  // Writes only the attribute part and a version of 1. Opening the object, adding the fields of
  // the class and closing it are left to the caller.
  return b.attribute(id, serial, state).i32(1);
}

// Records each visit as "<visit>:<id>" and applies pen and brush paints the
// way a generator does.
class GraphicRecorder : public GPeripheral, public GPaintVisitor {
 public:
  RWCollectable* newSpecies() const override { return new GraphicRecorder; }
  // A copy takes the log and the return code along, as the copy constructor copies both.
  RWCollectable* copy() const override { return new GraphicRecorder(*this); }
  RWClassID isA() const override { return 0x7F21; }
  uint16_t GetChangeFlags() override { return 0; }

  uint16_t SetTransform(GTransformAttribute& a) override { return Note("SetTransform", a); }
  uint16_t SetFillMode(GFillMode& a) override { return Note("SetFillMode", a); }
  uint16_t SetRasterOperation(GRasterOperation& a) override { return Note("SetRasterOperation", a); }
  uint16_t SetCap(GCap& a) override { return Note("SetCap", a); }
  uint16_t SetJoint(GJoint& a) override { return Note("SetJoint", a); }
  uint16_t SetMiterJoint(GMiterJoint& a) override { return Note("SetMiterJoint", a); }
  // Joins two codes with OR: the one from the pen's own visit and the one from its paint, which
  // comes back to this object through SetPenColor. SetBrush does the same through SetBrushColor,
  // so one attribute can leave two log entries.
  uint16_t SetPen(GPen& a) override { return Note("SetPen", a) | Paint(a.GetPaint(), true); }
  uint16_t SetNoPen(GNoPen& a) override { return Note("SetNoPen", a); }
  uint16_t SetDashedPen(GDashedPen& a) override { return Note("SetDashedPen", a) | Paint(a.GetPaint(), true); }
  uint16_t SetBrush(GBrush& a) override { return Note("SetBrush", a) | Paint(a.GetPaint(), false); }
  uint16_t SetNoBrush(GNoBrush& a) override { return Note("SetNoBrush", a); }
  uint16_t SetClipToPage(GClipToPage& a) override { return Note("SetClipToPage", a); }
  uint16_t SetClipToPath(GClipToPath& a) override { return Note("SetClipToPath", a); }
  uint16_t SetClipToRectangles(GClipToRectangle& a) override { return Note("SetClipToRectangles", a); }
  uint16_t SetClipToSingleRectangle(GClipToSingleRectangle& a) override {
    return Note("SetClipToSingleRectangle", a);
  }
  uint16_t DrawPath(GPathGraphic& g) override { return Note("DrawPath", g); }
  uint16_t DrawRectangle(GRectangleGraphic& g) override { return Note("DrawRectangle", g); }
  uint16_t DrawPolygon(GPolygonGraphic& g) override { return Note("DrawPolygon", g); }
  uint16_t DrawPolyBezier(GPolyBezierGraphic& g) override { return Note("DrawPolyBezier", g); }
  uint16_t DrawRaster(GRasterGraphic& g) override { return Note("DrawRaster", g); }

  uint16_t SetPenColor(GColorPaint& paint) override { return Colour("SetPenColor", paint); }
  uint16_t SetBrushColor(GColorPaint& paint) override { return Colour("SetBrushColor", paint); }

  std::vector<std::string> log;
  // Returned by each visit that goes through Note. A test sets it, to 7 for example, to see
  // whether the caller passes a visit's result on.
  uint16_t code = 0;

 private:
  // A rectangle with id 1 is logged as "DrawRectangle:1".
  uint16_t Note(const std::string& visit, const MPersistentComponent& node) {
    log.push_back(visit + ":" + std::to_string(node.GetId()));
    return code;
  }
  // No paint counts as success and leaves no entry. Otherwise the paint chooses the colour visit
  // itself, according to whether it is applied as pen or as brush.
  uint16_t Paint(GPaint* paint, bool pen) {
    if (paint == nullptr) return 0;
    return pen ? paint->ApplyAsPen(*this) : paint->ApplyAsBrush(*this);
  }
  // A pen colour of red 1, green 2 and blue 3 is logged as "SetPenColor:1,2,3", and a paint
  // without a colour as "SetPenColor:none". The result is 0 whatever code is set to, so a failure
  // set by a test comes from the attribute's visit alone.
  uint16_t Colour(const std::string& visit, GColorPaint& paint) {
    GColor* colour = paint.GetColor();
    if (colour == nullptr) {
      log.push_back(visit + ":none");
    } else {
      GRGBColor rgb = colour->GetRGB();
      log.push_back(visit + ":" + std::to_string(rgb.GetRed()) + "," + std::to_string(rgb.GetGreen()) + "," +
                    std::to_string(rgb.GetBlue()));
    }
    return 0;
  }
};

}  // namespace gfx
