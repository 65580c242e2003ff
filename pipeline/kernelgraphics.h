// Command classes that only the graphics library makes and registers: the
// shape segments its path drawing produces (a subpath's opening polyline and
// the line and curve segments that continue it), the ellipse, the group of
// one text call, and the marker at the end of the first half of a manual
// duplex job. They add nothing to their bases but a version; each executes
// by its own visitor operation. The declarations live here so generators can
// draw them; the definitions and registration are the graphics library's.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/documentcommands.h"
#include "pipeline/graphic.h"
#include "pipeline/shapegraphic.h"

class GOutputPort;

#define PRN_KERNEL_SHAPE(Class, Id)                                                    \
  class Class : public GShapeGraphic {                                                 \
    PRN_DECLARE_COMPONENT(Class, GShapeGraphic, Id)                                    \
                                                                                       \
   public:                                                                             \
    static constexpr int32_t kVersion = 1;                                             \
    Class() = default;                                                                 \
    Class(const GPointList& list, GGraphicBundle* bundle, const int32_t& id);          \
    Class(const Class& other) = default;                                               \
    uint32_t binaryStoreSize() const override { return GShapeGraphic::binaryStoreSize() + 4; } \
    using GShapeGraphic::restoreGuts;                                                  \
    using GShapeGraphic::saveGuts;                                                     \
    void restoreGuts(RWvistream& stream) override;                                     \
    void saveGuts(RWvostream& stream) const override;                                  \
    uint16_t Execute(GPeripheral& peripheral) override;                                \
  }

// Bezier segments from the current point, three points each.
PRN_KERNEL_SHAPE(GPolyBezierToGraphic, 662);
// Line segments from the current point.
PRN_KERNEL_SHAPE(GPolyLineToGraphic, 663);
// A subpath's opening lines: the first point is the start point.
PRN_KERNEL_SHAPE(GPolyLineGraphic, 658);

#undef PRN_KERNEL_SHAPE

// The ellipse inscribed in the shape's rectangle.
class GEllipseGraphic : public GShapeGraphic {
  PRN_DECLARE_COMPONENT(GEllipseGraphic, GShapeGraphic, 655)

 public:
  static constexpr int32_t kVersion = 1;
  GEllipseGraphic() = default;
  GEllipseGraphic(const GRect& box, int32_t arcDirection, GGraphicBundle* bundle, const int32_t& id)
      : GShapeGraphic(box, arcDirection, bundle, id) {}
  GEllipseGraphic(const GEllipseGraphic& other) = default;
  uint32_t binaryStoreSize() const override { return GShapeGraphic::binaryStoreSize() + 4; }
  using GShapeGraphic::restoreGuts;
  using GShapeGraphic::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};

// The graphics of one text call, in order. Peripherals take the group as
// one graphic (DrawText), as they take a path: a generator draws its parts.
class GTextGraphic : public GGraphicComposite {
  PRN_DECLARE_COMPONENT(GTextGraphic, GGraphicComposite, 801)

 public:
  static constexpr int32_t kVersion = 1;
  GTextGraphic() = default;
  GTextGraphic(GGraphicBundle* bundle, const int32_t& id) : GGraphicComposite(bundle, id) {}
  GTextGraphic(const GTextGraphic& other) = default;
  int IsComposite() const override { return 0; }
  uint32_t binaryStoreSize() const override { return GGraphicComposite::binaryStoreSize() + 4; }
  using GGraphicComposite::restoreGuts;
  using GGraphicComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};

// The end of the first half of a manual duplex job.
class GManualDuplexFirstHalf : public GDocumentCommand {
  PRN_DECLARE_COMPONENT(GManualDuplexFirstHalf, GDocumentCommand, 718)

 public:
  static constexpr int32_t kVersion = 1;
  explicit GManualDuplexFirstHalf(const int32_t& id = 0) : GDocumentCommand(id) {}
  GManualDuplexFirstHalf(const std::u16string& documentName, const std::u16string& portName, const int32_t& id)
      : GDocumentCommand(documentName, portName, nullptr, id) {}
  GManualDuplexFirstHalf(const std::u16string& documentName, const std::u16string& portName, GOutputPort* port,
                         const int32_t& id)
      : GDocumentCommand(documentName, portName, nullptr, id) {
    SetPort(port);
  }
  GManualDuplexFirstHalf(const GManualDuplexFirstHalf& other) = default;
  uint32_t binaryStoreSize() const override { return GDocumentCommand::binaryStoreSize() + 4; }
  using GDocumentCommand::restoreGuts;
  using GDocumentCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};
