// One writer per PCL XL operator and operand form, on top of the stream
// primitives. Each writes its values (tag, then attribute id) in a fixed order
// and ends with the operator byte, so a generator never spells attribute ids or
// operator codes itself. Coordinate forms carry the type in their suffix:
// SInt16, UInt16, SInt32, Real32. Writers keep no state; failures are the
// stream's (see xlstream.h).
//
// Not every form is taken by a class 2.0/2.1 interpreter: sint32 and real32
// points and boxes, real32 pen widths, miter limits and page angles, the
// colorimetric colour space and vendor extensions of kinds 1 and 2 are refused
// and lose the page. A generator writes those operators through xlforms.h,
// which converts values into a permitted form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pdl/pclxl/xlstream.h"

// Operator codes.
enum XLOp : uint16_t {
  kXLOpBeginSession = 0x41, kXLOpEndSession = 0x42, kXLOpBeginPage = 0x43, kXLOpEndPage = 0x44,
  kXLOpVendorUnique = 0x46, kXLOpComment = 0x47, kXLOpOpenDataSource = 0x48,
  kXLOpCloseDataSource = 0x49, kXLOpEchoComment = 0x4A, kXLOpQuery = 0x4B,
  kXLOpBeginFontHeader = 0x4F, kXLOpReadFontHeader = 0x50, kXLOpEndFontHeader = 0x51,
  kXLOpBeginChar = 0x52, kXLOpReadChar = 0x53, kXLOpEndChar = 0x54, kXLOpRemoveFont = 0x55,
  kXLOpSetCharAttributes = 0x56, kXLOpSetColorTreatment = 0x58, kXLOpBeginStream = 0x5B,
  kXLOpReadStream = 0x5C, kXLOpEndStream = 0x5D, kXLOpExecStream = 0x5E,
  kXLOpRemoveStream = 0x5F, kXLOpPopGS = 0x60, kXLOpPushGS = 0x61, kXLOpSetClipReplace = 0x62,
  kXLOpSetBrushSource = 0x63, kXLOpSetCharAngle = 0x64, kXLOpSetCharScale = 0x65,
  kXLOpSetCharShear = 0x66, kXLOpSetClipIntersect = 0x67, kXLOpSetClipRectangle = 0x68,
  kXLOpSetClipToPage = 0x69, kXLOpSetColorSpace = 0x6A, kXLOpSetCursor = 0x6B,
  kXLOpSetCursorRel = 0x6C, kXLOpSetHalftoneMethod = 0x6D, kXLOpSetFillMode = 0x6E,
  kXLOpSetFont = 0x6F, kXLOpSetLineDash = 0x70, kXLOpSetLineCap = 0x71, kXLOpSetLineJoin = 0x72,
  kXLOpSetMiterLimit = 0x73, kXLOpSetPageDefaultCTM = 0x74, kXLOpSetPageOrigin = 0x75,
  kXLOpSetPageRotation = 0x76, kXLOpSetPageScale = 0x77, kXLOpSetPatternTxMode = 0x78,
  kXLOpSetPenSource = 0x79, kXLOpSetPenWidth = 0x7A, kXLOpSetROP = 0x7B,
  kXLOpSetSourceTxMode = 0x7C, kXLOpSetCharBoldValue = 0x7D, kXLOpSetNeutralAxis = 0x7E,
  kXLOpSetClipMode = 0x7F, kXLOpSetPathToClip = 0x80, kXLOpSetCharSubMode = 0x81,
  kXLOpCloseSubPath = 0x84, kXLOpNewPath = 0x85, kXLOpPaintPath = 0x86, kXLOpArcPath = 0x91,
  kXLOpSetColorTrapping = 0x92, kXLOpBezierPath = 0x93, kXLOpSetAdaptiveHalftoning = 0x94,
  kXLOpBezierRelPath = 0x95, kXLOpChord = 0x96, kXLOpChordPath = 0x97, kXLOpEllipse = 0x98,
  kXLOpEllipsePath = 0x99, kXLOpLinePath = 0x9B, kXLOpLineRelPath = 0x9D, kXLOpPie = 0x9E,
  kXLOpPiePath = 0x9F, kXLOpRectangle = 0xA0, kXLOpRectanglePath = 0xA1,
  kXLOpRoundRectangle = 0xA2, kXLOpRoundRectanglePath = 0xA3, kXLOpText = 0xA8,
  kXLOpTextPath = 0xA9, kXLOpBeginImage = 0xB0, kXLOpReadImage = 0xB1, kXLOpEndImage = 0xB2,
  kXLOpBeginRastPattern = 0xB3, kXLOpReadRastPattern = 0xB4, kXLOpEndRastPattern = 0xB5,
  kXLOpBeginScan = 0xB6, kXLOpEndScan = 0xB8, kXLOpScanLineRel = 0xB9, kXLOpPassThrough = 0xBF,
};

// Attribute ids.
enum XLAttr : uint16_t {
  kXLAttrPaletteDepth = 0x02, kXLAttrColorSpace = 0x03, kXLAttrNullBrush = 0x04,
  kXLAttrNullPen = 0x05, kXLAttrPaletteData = 0x06, kXLAttrPatternSelectID = 0x08,
  kXLAttrGrayLevel = 0x09, kXLAttrRGBColor = 0x0B, kXLAttrNewDestinationSize = 0x0D,
  kXLAttrPrimaryArray = 0x0E, kXLAttrPrimaryDepth = 0x0F, kXLAttrColorimetricColorSpace = 0x11,
  kXLAttrXYChromaticities = 0x12, kXLAttrWhitePointReference = 0x13, kXLAttrCRGBMinMax = 0x14,
  kXLAttrGammaGain = 0x15,
  kXLAttrExtendedColorSpace = 0x16,  // 0x17-0x1C follow with its six values
  kXLAttrAllObjectTypes = 0x1D, kXLAttrTextObjects = 0x1E,
  kXLAttrVectorObjects = 0x1F, kXLAttrRasterObjects = 0x20, kXLAttrDeviceMatrix = 0x21,
  kXLAttrDitherMatrixDataType = 0x22, kXLAttrDitherOrigin = 0x23, kXLAttrMediaSize = 0x25,
  kXLAttrMediaSource = 0x26, kXLAttrMediaType = 0x27, kXLAttrOrientation = 0x28,
  kXLAttrPageAngle = 0x29, kXLAttrPageOrigin = 0x2A, kXLAttrPageScale = 0x2B,
  kXLAttrROP3 = 0x2C, kXLAttrTxMode = 0x2D, kXLAttrCustomMediaSize = 0x2F,
  kXLAttrCustomMediaSizeUnits = 0x30, kXLAttrPageCopies = 0x31, kXLAttrDitherMatrixSize = 0x32,
  kXLAttrDitherMatrixDepth = 0x33, kXLAttrSimplexPageMode = 0x34, kXLAttrDuplexPageMode = 0x35,
  kXLAttrArcDirection = 0x41, kXLAttrBoundingBox = 0x42, kXLAttrDashOffset = 0x43,
  kXLAttrEllipseDimension = 0x44, kXLAttrEndPoint = 0x45, kXLAttrFillMode = 0x46,
  kXLAttrLineCapStyle = 0x47, kXLAttrLineJoinStyle = 0x48, kXLAttrMiterLength = 0x49,
  kXLAttrLineDashStyle = 0x4A, kXLAttrPenWidth = 0x4B, kXLAttrPoint = 0x4C,
  kXLAttrNumberOfPoints = 0x4D, kXLAttrSolidLine = 0x4E, kXLAttrStartPoint = 0x4F,
  kXLAttrPointType = 0x50, kXLAttrControlPoint1 = 0x51, kXLAttrControlPoint2 = 0x52,
  kXLAttrClipRegion = 0x53, kXLAttrClipMode = 0x54, kXLAttrColorDepth = 0x62,
  kXLAttrBlockHeight = 0x63, kXLAttrColorMapping = 0x64, kXLAttrCompressMode = 0x65,
  kXLAttrDestinationSize = 0x67, kXLAttrPatternPersistence = 0x68,
  kXLAttrPatternDefineID = 0x69, kXLAttrSourceHeight = 0x6B, kXLAttrSourceWidth = 0x6C,
  kXLAttrStartLine = 0x6D, kXLAttrPadBytesMultiple = 0x6E, kXLAttrNumberOfScanLines = 0x73,
  kXLAttrColorTreatment = 0x78, kXLAttrCommentData = 0x81, kXLAttrDataOrg = 0x82,
  kXLAttrMeasure = 0x86, kXLAttrSourceType = 0x88, kXLAttrUnitsPerMeasure = 0x89,
  kXLAttrQueryKey = 0x8A, kXLAttrStreamName = 0x8B, kXLAttrStreamDataLength = 0x8C,
  kXLAttrPCLSelectFont = 0x8D, kXLAttrErrorReport = 0x8F, kXLAttrVUExtension = 0x91,
  kXLAttrVUDataLength = 0x92,
  kXLAttrVUAttr1 = 0x93, kXLAttrVUAttr2 = 0x94, kXLAttrVUAttr3 = 0x95, kXLAttrVUAttr4 = 0x96,
  kXLAttrVUAttr5 = 0x97, kXLAttrVUAttr6 = 0x98, kXLAttrVUAttr7 = 0x99, kXLAttrVUAttr8 = 0x9A,
  kXLAttrVUAttr9 = 0x9B,
  kXLAttrCharAngle = 0xA1, kXLAttrCharCode = 0xA2, kXLAttrCharDataSize = 0xA3,
  kXLAttrCharScale = 0xA4, kXLAttrCharShear = 0xA5, kXLAttrCharSize = 0xA6,
  kXLAttrFontHeaderLength = 0xA7, kXLAttrFontName = 0xA8, kXLAttrFontFormat = 0xA9,
  kXLAttrSymbolSet = 0xAA, kXLAttrTextData = 0xAB, kXLAttrCharSubModeArray = 0xAC,
  kXLAttrWritingMode = 0xAD, kXLAttrXSpacingData = 0xAF, kXLAttrYSpacingData = 0xB0,
  kXLAttrCharBoldValue = 0xB1,
};

// Vendor-unique extension ids. They are device specific: interpreters that do
// not know an id skip the operator. All of them live here.
enum XLExtension : uint32_t {
  kXLExtJobValue = 0x71762002,     // one byte value (XLWriteVendorUnique)
  kXLExtBytePair = 0x71762001,     // two byte values
  kXLExtColorMap = 0x71761001,     // byte and word
  kXLExtHalftone = 0x71761002,     // byte and word
  kXLExtData = 0x71761003,         // byte, word and a block of data after the operator
  kXLExtDither18 = 0x71762008,     // id alone: dither announcement, selector 18
  kXLExtDither22 = 0x71762009,     // id alone: dither announcement, selector 22
};

struct XLExtensionEntry {
  uint32_t id;
  uint8_t kind;  // which values follow the id, see XLWriteVendorUniqueByIndex
};
inline constexpr size_t kXLExtensionCount = 30;
extern const XLExtensionEntry PCLXLExtensionTable[kXLExtensionCount];

// ---- session and pages ----------------------------------------------------------
void XLWriteBeginSession(XLStream* s, uint16_t unitsX, uint16_t unitsY, uint8_t measure);
void XLWriteBeginSession(XLStream* s, uint16_t unitsX, uint16_t unitsY, uint8_t measure,
                         uint8_t errorReport);
void XLWriteEndSession(XLStream* s);

// BeginPage in the fixed order Orientation, MediaSize (a code) or CustomMediaSize
// (uint16_xy) with CustomMediaSizeUnits, [MediaType], [MediaSource].
void XLWriteBeginPage(XLStream* s, uint8_t orientation, uint8_t mediaSize);
void XLWriteBeginPage(XLStream* s, uint8_t orientation, uint8_t mediaSize, uint8_t mediaSource);
void XLWriteBeginPage(XLStream* s, uint8_t orientation, uint8_t mediaSize,
                      std::string_view mediaType, uint8_t mediaSource);
void XLWriteBeginPageCustom(XLStream* s, uint8_t orientation, uint16_t width, uint16_t height,
                            uint8_t units);
void XLWriteBeginPageCustom(XLStream* s, uint8_t orientation, uint16_t width, uint16_t height,
                            uint8_t units, uint8_t mediaSource);
void XLWriteBeginPageCustom(XLStream* s, uint8_t orientation, uint16_t width, uint16_t height,
                            uint8_t units, std::string_view mediaType, uint8_t mediaSource);

// The page set-up a generator sends: every part but the orientation optional.
// Written in the order Orientation, DuplexPageMode or SimplexPageMode,
// MediaSource, MediaType, then MediaSize by name or CustomMediaSize (real32_xy,
// inches or the given units) with CustomMediaSizeUnits, then BeginPage.
struct XLPageSetup {
  enum class Sides : uint8_t { kUnset, kDuplex, kSimplex };
  uint8_t orientation = 0;
  Sides sides = Sides::kUnset;
  uint8_t sidesValue = 0;          // DuplexPageMode or SimplexPageMode value
  bool hasMediaSource = false;
  uint8_t mediaSource = 0;
  std::string_view mediaType;      // empty: not written
  std::string_view mediaSizeName;  // written when not empty
  bool hasCustomSize = false;      // used when no size name is given
  GReal customWidth = 0;
  GReal customHeight = 0;
  uint8_t customUnits = 0;
};
void XLWriteBeginPage(XLStream* s, const XLPageSetup& setup);

void XLWriteEndPage(XLStream* s);
void XLWriteEndPageCopies(XLStream* s, uint16_t copies);
void XLWriteEndPageCopiesSource(XLStream* s, uint16_t copies, uint8_t mediaSource);
void XLWriteEndPageSource(XLStream* s, uint8_t mediaSource);

void XLWriteOpenDataSource(XLStream* s, uint8_t sourceType);
void XLWriteOpenDataSource(XLStream* s, uint8_t sourceType, uint8_t dataOrg);
void XLWriteCloseDataSource(XLStream* s);

void XLWriteComment(XLStream* s, const uint8_t* data, size_t count);
void XLWriteEchoComment(XLStream* s, const uint8_t* data, size_t count);
void XLWriteQuery(XLStream* s, const uint8_t* key, size_t count);

// ---- vendor unique -----------------------------------------------------------------
void XLWriteVendorUnique(XLStream* s, uint8_t value);                 // kXLExtJobValue
void XLWriteVendorUniqueBytePair(XLStream* s, uint8_t a, uint8_t b);  // kXLExtBytePair
void XLWriteVendorColorMap(XLStream* s, uint8_t value, uint16_t word);   // kXLExtColorMap
void XLWriteVendorHalftone(XLStream* s, uint8_t value, uint16_t word);   // kXLExtHalftone
// kXLExtData: the byte as attribute 2, the word as attribute 1, the length,
// the operator, then the bytes with no data-length tag.
void XLWriteVendorUniqueData(XLStream* s, uint8_t byteValue, uint16_t wordValue,
                             const uint8_t* data, uint32_t length);
// The extension id alone, then the operator.
void XLWriteVendorUniqueId(XLStream* s, uint32_t extensionId);
// Entry `index` of PCLXLExtensionTable with the values its kind takes. An index
// outside the table is an undefined operator (kXLOperatorUndefined).
void XLWriteVendorUniqueByIndex(XLStream* s, size_t index, uint16_t a, uint16_t b, uint16_t c,
                                uint16_t d, uint32_t e, uint8_t f, GReal g, GReal h, uint16_t l);

// ---- fonts -------------------------------------------------------------------------
void XLWriteBeginFontHeader(XLStream* s, std::string_view fontName, uint8_t format);
void XLWriteReadFontHeader(XLStream* s, uint16_t length);
void XLWriteEndFontHeader(XLStream* s);
void XLWriteBeginChar(XLStream* s, std::string_view fontName);
void XLWriteReadChar(XLStream* s, uint16_t charCode, uint32_t dataSize);
void XLWriteEndChar(XLStream* s);
void XLWriteRemoveFont(XLStream* s, std::string_view fontName);
void XLWriteSetCharAttributes(XLStream* s, uint8_t writingMode);
void XLWriteSetFont(XLStream* s, std::string_view fontName, GReal charSize, uint16_t symbolSet);
void XLWriteSetFontPCL(XLStream* s, const uint8_t* selection, size_t count);
void XLWriteSetCharAngleSInt16(XLStream* s, int16_t angle);
void XLWriteSetCharAngleReal32(XLStream* s, GReal angle);
void XLWriteSetCharScale(XLStream* s, GReal x, GReal y);
void XLWriteSetCharShearSInt16(XLStream* s, int16_t x, int16_t y);
void XLWriteSetCharShearReal32(XLStream* s, GReal x, GReal y);
void XLWriteSetCharBoldValue(XLStream* s, GReal value);
// Only count modulo 256 elements are written, with that count.
void XLWriteSetCharSubMode(XLStream* s, const uint8_t* modes, size_t count);

// ---- streams -----------------------------------------------------------------------
void XLWriteBeginStream(XLStream* s, std::string_view name);
void XLWriteReadStream(XLStream* s, uint32_t length);
void XLWriteEndStream(XLStream* s);
void XLWriteExecStream(XLStream* s, std::string_view name);
void XLWriteRemoveStream(XLStream* s, std::string_view name);

// ---- graphics state ----------------------------------------------------------------
void XLWritePopGS(XLStream* s);
void XLWritePushGS(XLStream* s);
void XLWriteSetColorTreatment(XLStream* s, uint8_t treatment);
void XLWriteSetColorTreatmentByObject(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster);

// Brush and pen sources (the pen's null source uses NullPen).
void XLWriteSetBrushSourceGrayReal(XLStream* s, GReal gray);
void XLWriteSetBrushSourceGray(XLStream* s, uint8_t gray);
void XLWriteSetBrushSourceNull(XLStream* s);
void XLWriteSetBrushSourcePattern(XLStream* s, int16_t patternId);
void XLWriteSetBrushSourceScaledPattern(XLStream* s, uint16_t width, uint16_t height,
                                        int16_t patternId);
void XLWriteSetBrushSourceRGBReal(XLStream* s, GReal r, GReal g, GReal b);
void XLWriteSetBrushSourceRGB(XLStream* s, uint8_t r, uint8_t g, uint8_t b);
void XLWriteSetBrushSourcePrimary(XLStream* s, uint8_t depth, const uint8_t* primaries,
                                  size_t count);
void XLWriteSetPenSourceGrayReal(XLStream* s, GReal gray);
void XLWriteSetPenSourceGray(XLStream* s, uint8_t gray);
void XLWriteSetPenSourceNull(XLStream* s);
void XLWriteSetPenSourcePattern(XLStream* s, int16_t patternId);
void XLWriteSetPenSourceScaledPattern(XLStream* s, uint16_t width, uint16_t height,
                                      int16_t patternId);
void XLWriteSetPenSourceRGBReal(XLStream* s, GReal r, GReal g, GReal b);
void XLWriteSetPenSourceRGB(XLStream* s, uint8_t r, uint8_t g, uint8_t b);
void XLWriteSetPenSourcePrimary(XLStream* s, uint8_t depth, const uint8_t* primaries,
                                size_t count);

void XLWriteSetColorSpace(XLStream* s, uint8_t colorSpace);
void XLWriteSetColorSpacePalette(XLStream* s, uint8_t colorSpace, uint8_t paletteDepth,
                                 const uint8_t* palette, size_t count);
void XLWriteSetColorSpaceColorimetric(XLStream* s, uint8_t colorSpace,
                                      std::span<const GReal, 6> chromaticities,
                                      std::span<const GReal, 2> whitePoint,
                                      std::span<const GReal, 6> minMax,
                                      std::span<const GReal, 6> gammaGain);
// The further colour-space form: its byte, then six reals under ids 0x17-0x1C.
void XLWriteSetColorSpaceExtended(XLStream* s, uint8_t value, std::span<const GReal, 6> values);

void XLWriteSetHalftoneMethod(XLStream* s, uint8_t deviceMatrix);
void XLWriteSetHalftoneMethodByObject(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster);
void XLWriteSetHalftoneMethodByObject(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster,
                                      uint16_t originX, uint16_t originY);
// DitherMatrixSize, DitherMatrixDepth, DitherMatrixDataType; the thresholds
// follow as embedded data written by the caller.
void XLWriteSetHalftoneMethodDither(XLStream* s, uint16_t width, uint16_t height, uint8_t depth,
                                    uint8_t dataType);
void XLWriteSetHalftoneMethodDither(XLStream* s, uint16_t width, uint16_t height, uint8_t depth,
                                    uint8_t dataType, uint16_t originX, uint16_t originY);

void XLWriteSetNeutralAxis(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster);
void XLWriteSetNeutralAxisText(XLStream* s, uint8_t value);
void XLWriteSetNeutralAxisVector(XLStream* s, uint8_t value);
void XLWriteSetNeutralAxisRaster(XLStream* s, uint8_t value);
void XLWriteSetNeutralAxisAll(XLStream* s, uint8_t value);
void XLWriteSetAdaptiveHalftoning(XLStream* s, uint8_t text, uint8_t vector, uint8_t raster);
void XLWriteSetAdaptiveHalftoningAll(XLStream* s, uint8_t value);
void XLWriteSetColorTrapping(XLStream* s, uint8_t allObjects);

void XLWriteSetFillMode(XLStream* s, uint8_t mode);
void XLWriteSetLineDash(XLStream* s, const uint16_t* dashes, size_t count);
void XLWriteSetLineDash(XLStream* s, const uint16_t* dashes, size_t count, uint16_t offset);
void XLWriteSetLineDashSolid(XLStream* s);
void XLWriteSetLineCap(XLStream* s, uint8_t cap);
void XLWriteSetLineJoin(XLStream* s, uint8_t join);
void XLWriteSetMiterLimitUInt16(XLStream* s, uint16_t limit);
void XLWriteSetMiterLimitReal32(XLStream* s, GReal limit);
void XLWriteSetPenWidthUInt16(XLStream* s, uint16_t width);
void XLWriteSetPenWidthReal32(XLStream* s, GReal width);
void XLWriteSetROP(XLStream* s, uint8_t rop3);
void XLWriteSetPatternTxMode(XLStream* s, uint8_t mode);
void XLWriteSetSourceTxMode(XLStream* s, uint8_t mode);

void XLWriteSetPageDefaultCTM(XLStream* s);
void XLWriteSetPageOriginSInt16(XLStream* s, int16_t x, int16_t y);
void XLWriteSetPageOriginUInt16(XLStream* s, uint16_t x, uint16_t y);
void XLWriteSetPageOriginSInt32(XLStream* s, int32_t x, int32_t y);
void XLWriteSetPageOriginReal32(XLStream* s, GReal x, GReal y);
void XLWriteSetPageRotationSInt16(XLStream* s, int16_t angle);
void XLWriteSetPageRotationReal32(XLStream* s, GReal angle);
void XLWriteSetPageScale(XLStream* s, GReal x, GReal y);

// ---- clipping ----------------------------------------------------------------------
void XLWriteSetClipReplace(XLStream* s, uint8_t clipRegion);
void XLWriteSetClipIntersect(XLStream* s, uint8_t clipRegion);
void XLWriteSetClipRectangleSInt16(XLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                   uint8_t clipRegion);
void XLWriteSetClipRectangleUInt16(XLStream* s, uint16_t x1, uint16_t y1, uint16_t x2,
                                   uint16_t y2, uint8_t clipRegion);
void XLWriteSetClipRectangleSInt32(XLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   uint8_t clipRegion);
void XLWriteSetClipRectangleReal32(XLStream* s, GReal x1, GReal y1, GReal x2, GReal y2,
                                   uint8_t clipRegion);
void XLWriteSetClipToPage(XLStream* s);
void XLWriteSetClipMode(XLStream* s, uint8_t mode);
void XLWriteSetPathToClip(XLStream* s);

// ---- cursor and paths --------------------------------------------------------------
#define PRN_XL_POINT_FORMS(Name)                                         \
  void XLWrite##Name##SInt16(XLStream* s, int16_t x, int16_t y);         \
  void XLWrite##Name##UInt16(XLStream* s, uint16_t x, uint16_t y);       \
  void XLWrite##Name##SInt32(XLStream* s, int32_t x, int32_t y);         \
  void XLWrite##Name##Real32(XLStream* s, GReal x, GReal y);
// Box only.
#define PRN_XL_BOX_FORMS(Name)                                                              \
  void XLWrite##Name##SInt16(XLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2);  \
  void XLWrite##Name##UInt16(XLStream* s, uint16_t x1, uint16_t y1, uint16_t x2,            \
                             uint16_t y2);                                                  \
  void XLWrite##Name##SInt32(XLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2);  \
  void XLWrite##Name##Real32(XLStream* s, GReal x1, GReal y1, GReal x2, GReal y2);
// BoundingBox, StartPoint, EndPoint.
#define PRN_XL_CHORD_FORMS(Name)                                                           \
  void XLWrite##Name##SInt16(XLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2,  \
                             int16_t sx, int16_t sy, int16_t ex, int16_t ey);              \
  void XLWrite##Name##UInt16(XLStream* s, uint16_t x1, uint16_t y1, uint16_t x2,           \
                             uint16_t y2, uint16_t sx, uint16_t sy, uint16_t ex,           \
                             uint16_t ey);                                                 \
  void XLWrite##Name##SInt32(XLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,  \
                             int32_t sx, int32_t sy, int32_t ex, int32_t ey);              \
  void XLWrite##Name##Real32(XLStream* s, GReal x1, GReal y1, GReal x2, GReal y2, GReal sx, \
                             GReal sy, GReal ex, GReal ey);

PRN_XL_POINT_FORMS(SetCursor)
PRN_XL_POINT_FORMS(SetCursorRel)
void XLWriteNewPath(XLStream* s);
void XLWriteCloseSubPath(XLStream* s);
void XLWritePaintPath(XLStream* s);

// ArcPath: BoundingBox, StartPoint, EndPoint, ArcDirection.
void XLWriteArcPathSInt16(XLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                          int16_t sx, int16_t sy, int16_t ex, int16_t ey, uint8_t direction);
void XLWriteArcPathUInt16(XLStream* s, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                          uint16_t sx, uint16_t sy, uint16_t ex, uint16_t ey, uint8_t direction);
void XLWriteArcPathSInt32(XLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t sx, int32_t sy, int32_t ex, int32_t ey, uint8_t direction);
void XLWriteArcPathReal32(XLStream* s, GReal x1, GReal y1, GReal x2, GReal y2, GReal sx,
                          GReal sy, GReal ex, GReal ey, uint8_t direction);

// Line and curve paths with NumberOfPoints and PointType: the points follow
// the operator as embedded data written by the caller.
void XLWriteLinePath(XLStream* s, uint16_t numberOfPoints, uint8_t pointType);
void XLWriteLineRelPath(XLStream* s, uint16_t numberOfPoints, uint8_t pointType);
void XLWriteBezierPath(XLStream* s, uint16_t numberOfPoints, uint8_t pointType);
void XLWriteBezierRelPath(XLStream* s, uint16_t numberOfPoints, uint8_t pointType);
// One segment as EndPoint.
PRN_XL_POINT_FORMS(LinePath)
PRN_XL_POINT_FORMS(LineRelPath)
// One curve as ControlPoint1, ControlPoint2, EndPoint.
#define PRN_XL_CURVE_FORMS(Name)                                                           \
  void XLWrite##Name##SInt16(XLStream* s, int16_t c1x, int16_t c1y, int16_t c2x,           \
                             int16_t c2y, int16_t ex, int16_t ey);                         \
  void XLWrite##Name##UInt16(XLStream* s, uint16_t c1x, uint16_t c1y, uint16_t c2x,        \
                             uint16_t c2y, uint16_t ex, uint16_t ey);                      \
  void XLWrite##Name##SInt32(XLStream* s, int32_t c1x, int32_t c1y, int32_t c2x,           \
                             int32_t c2y, int32_t ex, int32_t ey);                         \
  void XLWrite##Name##Real32(XLStream* s, GReal c1x, GReal c1y, GReal c2x, GReal c2y,      \
                             GReal ex, GReal ey);
PRN_XL_CURVE_FORMS(BezierPath)
PRN_XL_CURVE_FORMS(BezierRelPath)

PRN_XL_CHORD_FORMS(Chord)
PRN_XL_CHORD_FORMS(ChordPath)
PRN_XL_CHORD_FORMS(Pie)
PRN_XL_CHORD_FORMS(PiePath)
PRN_XL_BOX_FORMS(Ellipse)
PRN_XL_BOX_FORMS(EllipsePath)
PRN_XL_BOX_FORMS(Rectangle)
PRN_XL_BOX_FORMS(RectanglePath)

// RoundRectangle: BoundingBox and EllipseDimension; the dimension is uint16_xy
// in the 16-bit forms. The 32-bit forms differ between the two operators.
void XLWriteRoundRectangleSInt16(XLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                 uint16_t ew, uint16_t eh);
void XLWriteRoundRectangleUInt16(XLStream* s, uint16_t x1, uint16_t y1, uint16_t x2,
                                 uint16_t y2, uint16_t ew, uint16_t eh);
void XLWriteRoundRectangleSInt32(XLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 uint32_t ew, uint32_t eh);
void XLWriteRoundRectangleReal32(XLStream* s, GReal x1, GReal y1, GReal x2, GReal y2, GReal ew,
                                 GReal eh);
void XLWriteRoundRectanglePathSInt16(XLStream* s, int16_t x1, int16_t y1, int16_t x2,
                                     int16_t y2, uint16_t ew, uint16_t eh);
void XLWriteRoundRectanglePathUInt16(XLStream* s, uint16_t x1, uint16_t y1, uint16_t x2,
                                     uint16_t y2, uint16_t ew, uint16_t eh);
void XLWriteRoundRectanglePathSInt32(XLStream* s, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2, int32_t ew, int32_t eh);
void XLWriteRoundRectanglePathReal32(XLStream* s, GReal x1, GReal y1, GReal x2, GReal y2,
                                     GReal ew, GReal eh);

#undef PRN_XL_POINT_FORMS
#undef PRN_XL_BOX_FORMS
#undef PRN_XL_CHORD_FORMS
#undef PRN_XL_CURVE_FORMS

// ---- text --------------------------------------------------------------------------
// TextData, then the spacing arrays given (each of `count` values). A single
// spacing array is a ubyte_array when every value lies in 0..255, else a
// sint16_array; with both arrays, both are sint16_arrays.
void XLWriteText(XLStream* s, const uint8_t* codes, size_t count,
                 const int16_t* xSpacing = nullptr, const int16_t* ySpacing = nullptr);
void XLWriteText(XLStream* s, const uint16_t* codes, size_t count,
                 const int16_t* xSpacing = nullptr, const int16_t* ySpacing = nullptr);
void XLWriteTextPath(XLStream* s, const uint8_t* codes, size_t count,
                     const int16_t* xSpacing = nullptr, const int16_t* ySpacing = nullptr);
void XLWriteTextPath(XLStream* s, const uint16_t* codes, size_t count,
                     const int16_t* xSpacing = nullptr, const int16_t* ySpacing = nullptr);

// ---- images and patterns -----------------------------------------------------------
void XLWriteBeginImage(XLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint16_t width,
                       uint16_t height, uint16_t destWidth, uint16_t destHeight);
void XLWriteBeginImage32(XLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint32_t width,
                         uint32_t height, uint16_t destWidth, uint16_t destHeight);
// StartLine, BlockHeight, CompressMode; the block follows as embedded data.
void XLWriteReadImage(XLStream* s, uint16_t startLine, uint16_t blockHeight,
                      uint8_t compressMode);
void XLWriteReadImage32(XLStream* s, uint32_t startLine, uint32_t blockHeight,
                        uint8_t compressMode);
void XLWriteReadImage32(XLStream* s, uint32_t startLine, uint32_t blockHeight,
                        uint8_t compressMode, uint8_t padBytesMultiple);
void XLWriteEndImage(XLStream* s);
void XLWriteBeginRastPattern(XLStream* s, uint8_t colorMapping, uint8_t colorDepth,
                             uint16_t width, uint16_t height, uint16_t destWidth,
                             uint16_t destHeight, int16_t patternId, uint8_t persistence);
void XLWriteBeginRastPattern32(XLStream* s, uint8_t colorMapping, uint8_t colorDepth,
                               uint32_t width, uint32_t height, uint32_t destWidth,
                               uint32_t destHeight, int16_t patternId);
void XLWriteReadRastPattern(XLStream* s, uint16_t startLine, uint16_t blockHeight,
                            uint8_t compressMode);
void XLWriteReadRastPattern32(XLStream* s, uint32_t startLine, uint32_t blockHeight,
                              uint8_t compressMode);
void XLWriteEndRastPattern(XLStream* s);

// ---- scan lines --------------------------------------------------------------------
void XLWriteBeginScan(XLStream* s);
void XLWriteEndScan(XLStream* s);
// ScanLineRel for one line of `pairCount` 16-bit pairs: the operator, the data
// length and the 8-byte data header; the caller then writes the pairs as raw
// uint16 values.
void XLWriteScanLineRel(XLStream* s, uint16_t first, uint16_t second, uint16_t pairCount);
// The same with the pairs given (2 x pairCount values): byte pairs when every
// value is at most 255, else 16-bit pairs. More than 65535 pairs sets
// kXLCountTooLarge.
void XLWriteScanLineRelPairs(XLStream* s, uint16_t first, uint16_t second,
                             const uint16_t* values, size_t pairCount);

// PassThrough, then the data as a 32-bit embedded block.
void XLWritePassThrough(XLStream* s, const uint8_t* data, size_t length);
