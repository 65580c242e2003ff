// The attribute half of the peripheral visitor protocol.
//
// An attribute's Accept calls the one operation of this interface that names
// its kind; peripherals (pipeline/peripheral.h) implement it. The interface
// lives with the attributes so that settings nodes reach the peripheral
// without knowing it; kinds whose classes live in later folders are named by
// forward declaration only. Generators and the job-language wrapper are
// offered by their base, the only thing an installing printer needs of them.
#pragma once

#include <cstdint>

class GAttribute;
class GValueAttribute;
class GStringAttribute;
class GEnumAttribute;
class GRangeAttribute;
class GColorMap;
class GHalftone;
class GHalftoneEnhanced;
class GNeutralGrays;
class GEdgeControl;
class GSRGBColor;
class GSRGBExtension;
class GMedia;
class GTray;

// Graphic-state attributes.
class GBrush;
class GCap;
class GClipToPage;
class GClipToPath;
class GClipToRectangle;
class GClipToSingleRectangle;
class GDashedPen;
class GFillMode;
class GJoint;
class GMiterJoint;
class GNoBrush;
class GNoPen;
class GPen;
class GRasterOperation;
class GTransformAttribute;

// Generators and the job-language wrapper, offered as attributes.
class GPDL;
class GPeripheral;

class MAttributeVisitor {
 public:
  virtual uint16_t SetBrush(GBrush& attribute) = 0;
  virtual uint16_t SetCap(GCap& attribute) = 0;
  virtual uint16_t SetClipToPage(GClipToPage& attribute) = 0;
  virtual uint16_t SetClipToPath(GClipToPath& attribute) = 0;
  virtual uint16_t SetClipToRectangles(GClipToRectangle& attribute) = 0;
  virtual uint16_t SetClipToSingleRectangle(GClipToSingleRectangle& attribute) = 0;
  virtual uint16_t SetColorMap(GColorMap& attribute) = 0;
  virtual uint16_t SetDashedPen(GDashedPen& attribute) = 0;
  virtual uint16_t SetFillMode(GFillMode& attribute) = 0;
  virtual uint16_t SetHalftone(GHalftone& attribute) = 0;
  virtual uint16_t SetHalftoneEnhanced(GHalftoneEnhanced& attribute) = 0;
  virtual uint16_t SetNeutralGrays(GNeutralGrays& attribute) = 0;
  virtual uint16_t SetEdgeControl(GEdgeControl& attribute) = 0;
  virtual uint16_t SetSRGBColor(GSRGBColor& attribute) = 0;
  virtual uint16_t SetSRGBExtension(GSRGBExtension& attribute) = 0;
  virtual uint16_t ForwardedAttribute(GAttribute& attribute) = 0;
  virtual uint16_t SetJoint(GJoint& attribute) = 0;
  virtual uint16_t SetMiterJoint(GMiterJoint& attribute) = 0;
  virtual uint16_t SetNoBrush(GNoBrush& attribute) = 0;
  virtual uint16_t SetNoPen(GNoPen& attribute) = 0;
  virtual uint16_t SetPen(GPen& attribute) = 0;
  virtual uint16_t SetRasterOperation(GRasterOperation& attribute) = 0;
  virtual uint16_t SetValueAttribute(GValueAttribute& attribute) = 0;
  virtual uint16_t SetStringAttribute(GStringAttribute& attribute) = 0;
  virtual uint16_t SetEnumAttribute(GEnumAttribute& attribute) = 0;
  virtual uint16_t SetRangeAttribute(GRangeAttribute& attribute) = 0;
  virtual uint16_t InstallKestrin(GPDL& generator) = 0;
  virtual uint16_t InstallPcl5e(GPDL& generator) = 0;
  virtual uint16_t InstallPostScript(GPDL& generator) = 0;
  virtual uint16_t InstallPJL(GPeripheral& wrapper) = 0;
  virtual uint16_t SetMedia(GMedia& attribute) = 0;
  virtual uint16_t SetTray(GTray& attribute) = 0;
  virtual uint16_t SetTransform(GTransformAttribute& attribute) = 0;

 protected:
  ~MAttributeVisitor() = default;
};
