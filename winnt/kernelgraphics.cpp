// The graphics library's own command classes: registration, stored form (the
// base, then a version that is read back but not checked) and execution.
#include "pipeline/kernelgraphics.h"

#include "pipeline/peripheral.h"
#include "platform/classlib/rwcollectable.h"

PRN_REGISTER_CLASS(GPolyBezierToGraphic);
PRN_REGISTER_CLASS(GPolyLineToGraphic);
PRN_REGISTER_CLASS(GPolyLineGraphic);
PRN_REGISTER_CLASS(GEllipseGraphic);
PRN_REGISTER_CLASS(GTextGraphic);
PRN_REGISTER_CLASS(GManualDuplexFirstHalf);

namespace {

// RestoreVersion reads a 32-bit integer back, so the version must go out at that width or whatever
// follows it in the stream shifts.
template <typename T>
void SaveVersion(RWvostream& stream) {
  stream << T::kVersion;
}

// The value is dropped, but it still has to be read so that the stream stands at the next item.
template <typename T>
void RestoreVersion(RWvistream& stream) {
  // A base part that failed to restore leaves nothing sensible to read here.
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
}

}  // namespace

// Both guts methods handle the base first and the version second, and the two orders must stay the
// same. Execute is a double dispatch: the virtual call finds the command's class, and the named
// peripheral method receives the command itself.
#define PRN_KERNEL_GUTS(Class, Base, Visit)                                                          \
  void Class::saveGuts(RWvostream& stream) const {                                                   \
    Base::saveGuts(stream);                                                                          \
    SaveVersion<Class>(stream);                                                                      \
  }                                                                                                  \
  void Class::restoreGuts(RWvistream& stream) {                                                      \
    Base::restoreGuts(stream);                                                                       \
    RestoreVersion<Class>(stream);                                                                   \
  }                                                                                                  \
  uint16_t Class::Execute(GPeripheral& peripheral) { return peripheral.Visit(*this); }

// Base must be the class whose guts come directly below, since naming one higher up would leave
// out the fields in between. For example, GEllipseGraphic stores the GShapeGraphic part, then its
// version, and executes as peripheral.DrawEllipse(*this).
PRN_KERNEL_GUTS(GPolyBezierToGraphic, GShapeGraphic, DrawPolyBezierTo)
PRN_KERNEL_GUTS(GPolyLineToGraphic, GShapeGraphic, DrawPolyLineTo)
PRN_KERNEL_GUTS(GPolyLineGraphic, GShapeGraphic, DrawPolyLine)
PRN_KERNEL_GUTS(GEllipseGraphic, GShapeGraphic, DrawEllipse)
PRN_KERNEL_GUTS(GTextGraphic, GGraphicComposite, DrawText)
PRN_KERNEL_GUTS(GManualDuplexFirstHalf, GDocumentCommand, ManualDuplexFirstHalf)

#undef PRN_KERNEL_GUTS

GPolyBezierToGraphic::GPolyBezierToGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id)
    : GShapeGraphic(list, bundle, id) {}

GPolyLineToGraphic::GPolyLineToGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id)
    : GShapeGraphic(list, bundle, id) {}

// Unlike the two constructors above, this one takes the first point of the list as the start
// point. An empty list has no such point and is left as the base made it.
GPolyLineGraphic::GPolyLineGraphic(const GPointList& list, GGraphicBundle* bundle, const int32_t& id)
    : GShapeGraphic(list, bundle, id) {
  if (GetPointCount() == 0) return;
  // The point must be read before SkipFirstPoint changes the list.
  SetStartPoint(GetPoint(0));
  SkipFirstPoint();
}

// Null is ruled out before isA is called on it, and the classes must match before the base
// compares its fields.
bool GManualDuplexFirstHalf::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && other->isA() == isA() && GDocumentCommand::IsDeepEqual(other);
}
