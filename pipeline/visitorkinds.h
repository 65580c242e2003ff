// Every command and graphic class that the peripheral visitor protocol
// dispatches on; the attribute kinds are named with their half of the protocol
// (settings/attributevisitor.h).
//
// Commands call one visitor operation of GPeripheral from Execute, attributes
// from Accept. Many of these classes come with the graphics, attribute, font,
// media and generator code; they are declared here so that GPeripheral can
// name their operations now, and each class's own header completes it.
#pragma once

// Commands.
class GCommand;
class GCommandComposite;
class GPassThroughCommand;
class GDownloadHeaderCommand;
class GDocumentCommand;
class GDocumentStart;
class GDocumentEnd;
class GPageStart;
class GPageEnd;
class GJobAbort;
class GErrorCommand;
class GNoCommand;
class GManualDuplexFirstHalf;  // kernel build

// Graphics.
class GGraphic;
class GShapeGraphic;
class GPathGraphic;
class GRectangleGraphic;
class GPolygonGraphic;
class GPolyBezierGraphic;
class GEllipseGraphic;         // kernel build
class GPolyLineGraphic;        // kernel build
class GPolyBezierToGraphic;    // kernel build
class GPolyLineToGraphic;      // kernel build
class GRasterGraphic;
class GTextStringGraphic;
class GTextGraphic;            // kernel build
class GDownloadFace;
