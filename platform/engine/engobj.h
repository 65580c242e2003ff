// The graphics engine's objects as the graphics library sees them: surfaces,
// palettes, clip regions, paths, strings, fonts, transforms, colour
// translations and brushes, with their enumeration services, and the
// capability records GDIINFO and DEVINFO that a driver answers.
//
// Each object is a public record (the fields a driver reads) followed by the
// engine's private state. The engine makes the objects of a drawing call; the
// Eng*Create* functions marked "host" build them the way the engine would for
// a call (a clip of rectangles, a string of text in a font), so hosts and
// tests can drive the library. Nothing here rasterises.
//
// Coordinates: device pixels (POINTL, RECTL, bottom and right exclusive) and
// 28.4 fixed point for paths (FIX, POINTFIX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/floatobj.h"

using FIX = int32_t;
inline constexpr FIX FixFromLong(int32_t value) { return value * 16; }

struct POINTL {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const POINTL&) const = default;
};
struct POINTFIX {
  FIX x = 0;
  FIX y = 0;
  bool operator==(const POINTFIX&) const = default;
};
struct SIZEL {
  int32_t cx = 0;
  int32_t cy = 0;
};
struct RECTL {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const RECTL&) const = default;
};
struct RECTFX {
  FIX xLeft = 0;
  FIX yTop = 0;
  FIX xRight = 0;
  FIX yBottom = 0;
};

using HSURF = struct EngineSurface*;
using HBITMAP = HSURF;
using HPALETTE = struct EnginePalette*;
using HDEV = void*;
using DHPDEV = void*;
using DHSURF = void*;
using HGLYPH = uint32_t;

// ---- surfaces ---------------------------------------------------------------------------

inline constexpr uint32_t BMF_1BPP = 1;
inline constexpr uint32_t BMF_4BPP = 2;
inline constexpr uint32_t BMF_8BPP = 3;
inline constexpr uint32_t BMF_16BPP = 4;
inline constexpr uint32_t BMF_24BPP = 5;
inline constexpr uint32_t BMF_32BPP = 6;
inline constexpr uint32_t BMF_TOPDOWN = 1;
inline constexpr uint32_t BMF_NOZEROINIT = 2;
inline constexpr uint16_t STYPE_BITMAP = 0;
inline constexpr uint16_t STYPE_DEVICE = 1;
inline constexpr uint16_t STYPE_DEVBITMAP = 3;

struct SURFOBJ {
  DHSURF dhsurf = nullptr;
  HSURF hsurf = nullptr;
  DHPDEV dhpdev = nullptr;
  HDEV hdev = nullptr;
  SIZEL sizlBitmap;
  uint32_t cjBits = 0;
  void* pvBits = nullptr;
  void* pvScan0 = nullptr;
  int32_t lDelta = 0;
  uint32_t iUniq = 0;
  uint32_t iBitmapFormat = 0;
  uint16_t iType = STYPE_BITMAP;
  uint16_t fjBitmap = 0;
};

// Bytes of one row of `width` pixels in `format`, 32-bit aligned; 0 for an
// unknown format.
uint32_t EngRowBytes(int32_t width, uint32_t format);
// A bitmap surface; with `bits` null the engine owns zero-filled rows
// (bottom-up unless BMF_TOPDOWN). `width` is the row size in bytes, 0 for the
// aligned size. Null for an empty size, an unknown format or too many bytes.
HBITMAP EngCreateBitmap(SIZEL size, int32_t width, uint32_t format, uint32_t flags, void* bits);
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, uint32_t format);
// Ties a surface to a device and the drawing calls the driver hooks.
int32_t EngAssociateSurface(HSURF surface, HDEV device, uint32_t hooks);
uint32_t EngSurfaceHooks(HSURF surface);
SURFOBJ* EngLockSurface(HSURF surface);
void EngUnlockSurface(SURFOBJ* surface);
int32_t EngDeleteSurface(HSURF surface);
// Marks a device surface as drawn band by band.
int32_t EngMarkBandingSurface(HSURF surface);
bool EngIsBandingSurface(HSURF surface);
// Host: the bitmap last associated with a device (a driver's band), or null.
HSURF EngDeviceBitmap(HDEV device);

// ---- palettes ---------------------------------------------------------------------------

inline constexpr uint32_t PAL_INDEXED = 1;
inline constexpr uint32_t PAL_BITFIELDS = 2;
inline constexpr uint32_t PAL_RGB = 4;
inline constexpr uint32_t PAL_BGR = 8;

HPALETTE EngCreatePalette(uint32_t mode, uint32_t count, const uint32_t* colours, uint32_t red, uint32_t green,
                          uint32_t blue);
int32_t EngDeletePalette(HPALETTE palette);
uint32_t EngPaletteMode(HPALETTE palette);
// The palette's entries (indexed palettes).
std::vector<uint32_t> EngPaletteEntries(HPALETTE palette);

// ---- clip regions -----------------------------------------------------------------------

inline constexpr uint8_t DC_TRIVIAL = 0;
inline constexpr uint8_t DC_RECT = 1;
inline constexpr uint8_t DC_COMPLEX = 3;
inline constexpr uint32_t CT_RECTANGLES = 0;
inline constexpr uint32_t CD_RIGHTDOWN = 0;
inline constexpr uint32_t CD_LEFTDOWN = 1;
inline constexpr uint32_t CD_RIGHTUP = 2;
inline constexpr uint32_t CD_LEFTUP = 3;
inline constexpr uint32_t CD_ANY = 4;

struct CLIPOBJ {
  uint32_t iUniq = 0;
  RECTL rclBounds;
  uint8_t iDComplexity = DC_TRIVIAL;
  uint8_t iFComplexity = 0;
  uint8_t iMode = 0;
  uint8_t fjOptions = 0;
};

// The answer buffer of CLIPOBJ_bEnum: a count, then that many rectangles.
struct ENUMRECTS {
  uint32_t c = 0;
  RECTL arcl[1];
};

// Host: a clip of the given rectangles (none: trivial, clipping nothing).
// Rectangles are kept as given; they must not overlap.
CLIPOBJ* EngCreateClip(const std::vector<RECTL>& rectangles);
void EngDeleteClip(CLIPOBJ* clip);
// Host: the clip filled anew, as EngCreateClip makes it, keeping its storage.
void EngResetClip(CLIPOBJ* clip, const std::vector<RECTL>& rectangles);
// Starts an enumeration; answers the rectangle count when it is at most
// `limit` (0: no limit), else 0xFFFFFFFF.
uint32_t CLIPOBJ_cEnumStart(CLIPOBJ* clip, int32_t all, uint32_t type, uint32_t direction, uint32_t limit);
// Fills `buffer` (`bytes` long, an ENUMRECTS) with the next rectangles;
// answers non-zero while more remain.
int32_t CLIPOBJ_bEnum(CLIPOBJ* clip, uint32_t bytes, uint32_t* buffer);
struct PATHOBJ;
// The clip region as a new path (the caller deletes it with EngDeletePath).
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip);

// ---- paths ------------------------------------------------------------------------------

inline constexpr uint32_t PD_BEGINSUBPATH = 1;
inline constexpr uint32_t PD_ENDSUBPATH = 2;
inline constexpr uint32_t PD_RESETSTYLE = 4;
inline constexpr uint32_t PD_CLOSEFIGURE = 8;
inline constexpr uint32_t PD_BEZIERS = 16;
inline constexpr uint32_t PO_BEZIERS = 1;

struct PATHOBJ {
  uint32_t fl = 0;
  uint32_t cCurves = 0;
};

// One record of a path: points of one kind within one subpath.
struct PATHDATA {
  uint32_t flags = 0;
  uint32_t count = 0;
  POINTFIX* pptfx = nullptr;
};

struct RUN {
  int32_t iStart = 0;
  int32_t iStop = 0;
};

// The visible pixel runs of one line: pixel indices along the line from
// ptfxA (0) towards ptfxB.
struct CLIPLINE {
  POINTFIX ptfxA;
  POINTFIX ptfxB;
  int32_t lStyleState = 0;
  uint32_t c = 0;
  RUN arun[1];
};

struct LINEATTRS {
  uint32_t fl = 0;
  uint32_t iJoin = 0;
  uint32_t iEndCap = 0;
  FLOATOBJ elWidth;
  FLOATOBJ eMiterLimit;
  uint32_t cstyle = 0;
  void* pstyle = nullptr;
  FLOATOBJ elStyleState;
};

PATHOBJ* EngCreatePath();
void EngDeletePath(PATHOBJ* path);
// Host: empties the path for the next call's figures, keeping its storage.
void EngResetPath(PATHOBJ* path);
int32_t PATHOBJ_bMoveTo(PATHOBJ* path, POINTFIX point);
int32_t PATHOBJ_bPolyLineTo(PATHOBJ* path, const POINTFIX* points, uint32_t count);
// Points in threes: two control points and an end point per curve.
int32_t PATHOBJ_bPolyBezierTo(PATHOBJ* path, const POINTFIX* points, uint32_t count);
int32_t PATHOBJ_bCloseFigure(PATHOBJ* path);
void PATHOBJ_vEnumStart(PATHOBJ* path);
// The next record; non-zero while more follow.
int32_t PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);
// The bounds of every point, control points included.
void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);
// Enumerates the path's lines (figures closed, curves not allowed) clipped
// by the clip region.
void PATHOBJ_vEnumStartClipLines(PATHOBJ* path, CLIPOBJ* clip, SURFOBJ* surface, LINEATTRS* line);
// Fills `buffer` (`bytes` long, a CLIPLINE) with the next line and its runs;
// non-zero while more lines follow.
int32_t PATHOBJ_bEnumClipLines(PATHOBJ* path, uint32_t bytes, CLIPLINE* buffer);

// ---- transforms -------------------------------------------------------------------------

inline constexpr uint32_t GX_IDENTITY = 0;
inline constexpr uint32_t GX_OFFSET = 1;
inline constexpr uint32_t GX_SCALE = 2;
inline constexpr uint32_t GX_GENERAL = 3;
inline constexpr uint32_t XF_LTOL = 0;
inline constexpr uint32_t XF_LTOFX = 2;

struct FLOATOBJ_XFORM {
  FLOATOBJ eM11, eM12, eM21, eM22, eDx, eDy;
};

struct XFORMOBJ {
  uint32_t ulReserved = 0;
};

// Host: a transform x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
XFORMOBJ* EngCreateXform(double m11, double m12, double m21, double m22, double dx, double dy);
void EngDeleteXform(XFORMOBJ* xform);
// The matrix; answers its complexity (GX_*).
uint32_t XFORMOBJ_iGetFloatObjXform(XFORMOBJ* xform, FLOATOBJ_XFORM* matrix);
// Transforms `count` points of `in` (POINTL) into `out` (POINTL, or POINTFIX
// for XF_LTOFX); `inverse` applies the inverse. 0 when it cannot.
int32_t XFORMOBJ_bApplyXform(XFORMOBJ* xform, uint32_t mode, uint32_t count, const void* in, void* out,
                             int32_t inverse = 0);

// ---- colour translation -----------------------------------------------------------------

inline constexpr uint32_t XO_TRIVIAL = 1;
inline constexpr uint32_t XO_TABLE = 2;

struct XLATEOBJ {
  uint32_t iUniq = 0;
  uint32_t flXlate = 0;
  uint16_t iSrcType = 0;
  uint16_t iDstType = 0;
  uint32_t cEntries = 0;
  uint32_t* pulXlate = nullptr;
};

// Host: a translation through a table of colours (empty: trivial).
XLATEOBJ* EngCreateXlate(const std::vector<uint32_t>& table);
void EngDeleteXlate(XLATEOBJ* xlate);
uint32_t XLATEOBJ_iXlate(XLATEOBJ* xlate, uint32_t colour);
uint32_t* XLATEOBJ_piVector(XLATEOBJ* xlate);

// ---- brushes ----------------------------------------------------------------------------

struct BRUSHOBJ {
  uint32_t iSolidColor = 0xFFFFFFFF;  // 0xFFFFFFFF: a pattern brush
  void* pvRbrush = nullptr;
  uint32_t flColorType = 0;
};

// The driver's realisation of a pattern brush: it calls BRUSHOBJ_pvAllocRbrush.
using EngRealizeBrush = int32_t (*)(BRUSHOBJ* brush, void* context);

// Host: a solid brush, or a pattern brush with the driver's realiser.
BRUSHOBJ* EngCreateSolidBrush(uint32_t colour);
// Host: the brush made anew as a solid brush of the colour, keeping the object.
void EngResetSolidBrush(BRUSHOBJ* brush, uint32_t colour);
// The brush keeps the colours the translation gives the pattern's pixel
// values (none or trivial: the pattern's natural colours).
BRUSHOBJ* EngCreatePatternBrush(HSURF pattern, EngRealizeBrush realize, void* context, XLATEOBJ* xlate = nullptr);
void EngDeleteBrush(BRUSHOBJ* brush);
HSURF EngBrushPattern(BRUSHOBJ* brush);
// The colours of a pattern brush's pixel values, 0x00RRGGBB; null (and 0)
// when it draws the pattern's natural colours.
const uint32_t* EngBrushPalette(BRUSHOBJ* brush, uint32_t* count);
// Memory for the driver's realisation, kept with the brush.
void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, uint32_t bytes);
// The realisation, realising the brush first when needed; null when that fails.
void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
uint32_t BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush);

// ---- fonts and strings ------------------------------------------------------------------

inline constexpr uint32_t FO_TYPE_RASTER = 1;
inline constexpr uint32_t FO_TYPE_TRUETYPE = 2;
inline constexpr uint32_t FO_TYPE_DEVICE = 4;
inline constexpr uint32_t FO_SIM_BOLD = 0x2000;
inline constexpr uint32_t FO_SIM_ITALIC = 0x4000;
inline constexpr uint32_t FO_GLYPHBITS = 1;
inline constexpr uint32_t FO_PATHOBJ = 2;

struct FONTOBJ {
  uint32_t iUniq = 0;
  uint32_t iFace = 0;
  uint32_t cxMax = 0;
  uint32_t flFontType = 0;
  uintptr_t iTTUniq = 0;
  uintptr_t iFile = 0;
  SIZEL sizLogResPpi;
  uint32_t ulStyleSize = 0;
  void* pvConsumer = nullptr;
  void* pvProducer = nullptr;
};

// The font's metrics that the library reads (design units unless noted).
struct IFIMETRICS {
  std::u16string familyName;
  std::u16string faceName;
  std::u16string styleName;
  uint16_t usWinWeight = 400;
  uint32_t flInfo = 0;
  uint16_t fsSelection = 0;
  uint16_t fsType = 0;
  uint16_t fwdUnitsPerEm = 0;
  int16_t fwdWinAscender = 0;
  int16_t fwdWinDescender = 0;
  int16_t fwdMacAscender = 0;
  int16_t fwdMacDescender = 0;
  int16_t fwdMacLineGap = 0;
  int16_t fwdTypoAscender = 0;
  int16_t fwdTypoDescender = 0;
  int16_t fwdTypoLineGap = 0;
  int16_t fwdAveCharWidth = 0;
  int16_t fwdMaxCharInc = 0;
  int16_t fwdUnderscoreSize = 0;
  int16_t fwdUnderscorePosition = 0;
  int16_t fwdStrikeoutSize = 0;
  int16_t fwdStrikeoutPosition = 0;
  uint16_t wcFirstChar = 0;
  uint16_t wcLastChar = 0;
  uint8_t jWinCharSet = 0;
  uint8_t jWinPitchAndFamily = 0;
  uint32_t cKerningPairs = 0;
  RECTL rclFontBox;
  // The caret's slope (run, rise): upright {0, 1}; a slanted design leans it.
  POINTL ptlCaret{0, 1};
  uint8_t panose[10] = {};
  // The Windows charsets the font supports, in order; unused slots hold 1
  // (the default charset).
  uint8_t charSets[16] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

// A 1-bit glyph image: rows top-down, each padded to a byte.
struct GLYPHBITS {
  POINTL ptlOrigin;  // top left relative to the character origin
  SIZEL sizlBitmap;
  uint8_t aj[1];
};

struct GLYPHDATA {
  GLYPHBITS* gdfBits = nullptr;   // FO_GLYPHBITS
  PATHOBJ* ppoPath = nullptr;     // FO_PATHOBJ
  HGLYPH hg = 0;
  FIX fxD = 0;                    // advance width
  FIX fxA = 0;
  FIX fxAB = 0;
  FIX fxInkTop = 0;
  FIX fxInkBottom = 0;
  RECTL rclInk;
  POINTFIX ptqD;                  // advance vector
};

struct GLYPHPOS {
  HGLYPH hg = 0;
  GLYPHDATA* pgdf = nullptr;
  POINTL ptl;
};

// String flags.
inline constexpr uint32_t SO_FLAG_DEFAULT_PLACEMENT = 0x1;
inline constexpr uint32_t SO_HORIZONTAL = 0x2;
inline constexpr uint32_t SO_VERTICAL = 0x4;
inline constexpr uint32_t SO_REVERSED = 0x8;
inline constexpr uint32_t SO_DO_NOT_SUBSTITUTE_DEVICE_FONT = 0x80;
inline constexpr uint32_t SO_GLYPHINDEX_TEXT = 0x100;

struct STROBJ {
  uint32_t cGlyphs = 0;
  uint32_t flAccel = 0;
  uint32_t ulCharInc = 0;
  RECTL rclBkGround;
  GLYPHPOS* pgp = nullptr;
  const char16_t* pwszOrg = nullptr;
};

// The largest em height in pixels the engine realises a font at.
inline constexpr uint32_t kLargestFontEm = 10000;
// Host: an engine font from a font file at an em height in pixels (with a
// resolution in dots per inch); null when the file is not a usable font or
// the em is 0 or past kLargestFontEm.
FONTOBJ* EngCreateFont(const std::string& path, uint32_t emPixels, uint32_t dpi);
// The same turned counter-clockwise by `escapement` tenths of a degree, with
// the engine's simulations (FO_SIM_BOLD, FO_SIM_ITALIC): glyph images and
// outlines come turned and slanted, the transform turns, and strings advance
// along the turned baseline. Bold is simulated by the driver's glyphs, so the
// engine only flags it.
FONTOBJ* EngCreateFontEx(const std::string& path, uint32_t emPixels, uint32_t dpi, int32_t escapement,
                         uint32_t simulations);
void EngDeleteFont(FONTOBJ* font);
IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);
// Glyph data of one glyph (the engine hands out one at a time): answers 1 and
// points *data at it, 0 when the glyph cannot be made.
uint32_t FONTOBJ_cGetGlyphs(FONTOBJ* font, uint32_t mode, uint32_t count, HGLYPH* glyphs, void** data);
// The font's notional-to-device transform.
XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
// The font file's bytes and their length, or null.
void* FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, uint32_t* length);
// The glyph handle of a character (0: none).
HGLYPH EngGlyphOfChar(FONTOBJ* font, char16_t character);

// Host: a string of text laid out in the font from an origin on the
// baseline, each glyph advanced by its width.
STROBJ* EngCreateString(FONTOBJ* font, const std::u16string& text, POINTL origin);
void EngDeleteString(STROBJ* string);
void STROBJ_vEnumStart(STROBJ* string);
// The next glyph positions: *count of them at *positions; non-zero while
// more follow.
int32_t STROBJ_bEnum(STROBJ* string, uint32_t* count, GLYPHPOS** positions);
uint32_t STROBJ_dwGetCodePage(STROBJ* string);
// Host: the code page the string reports (the ANSI code page until set).
void EngSetStringCodePage(STROBJ* string, uint32_t codePage);

// ---- capability records -----------------------------------------------------------------

struct CIECHROMA {
  int32_t x = 0;
  int32_t y = 0;
  int32_t Y = 0;
};

struct COLORINFO {
  CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  int32_t RedGamma = 0, GreenGamma = 0, BlueGamma = 0;
  int32_t MagentaInCyanDye = 0, YellowInCyanDye = 0, CyanInMagentaDye = 0;
  int32_t YellowInMagentaDye = 0, CyanInYellowDye = 0, MagentaInYellowDye = 0;
};

struct GDIINFO {
  uint32_t ulVersion = 0;
  uint32_t ulTechnology = 0;
  uint32_t ulHorzSize = 0;
  uint32_t ulVertSize = 0;
  uint32_t ulHorzRes = 0;
  uint32_t ulVertRes = 0;
  uint32_t cBitsPixel = 0;
  uint32_t cPlanes = 0;
  uint32_t ulNumColors = 0;
  uint32_t flRaster = 0;
  uint32_t ulLogPixelsX = 0;
  uint32_t ulLogPixelsY = 0;
  uint32_t flTextCaps = 0;
  uint32_t ulDACRed = 0;
  uint32_t ulDACGreen = 0;
  uint32_t ulDACBlue = 0;
  uint32_t ulAspectX = 0;
  uint32_t ulAspectY = 0;
  uint32_t ulAspectXY = 0;
  int32_t xStyleStep = 0;
  int32_t yStyleStep = 0;
  int32_t denStyleStep = 0;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  uint32_t ulNumPalReg = 0;
  COLORINFO ciDevice;
  uint32_t ulDevicePelsDPI = 0;
  uint32_t ulPrimaryOrder = 0;
  uint32_t ulHTPatternSize = 0;
  uint32_t ulHTOutputFormat = 0;
  uint32_t flHTFlags = 0;
  uint32_t ulVRefresh = 0;
  uint32_t ulBltAlignment = 0;
  uint32_t ulPanningHorzRes = 0;
  uint32_t ulPanningVertRes = 0;
};

struct LOGFONTW {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char16_t lfFaceName[32] = {};
};

struct DEVINFO {
  uint32_t flGraphicsCaps = 0;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  uint32_t cFonts = 0;
  uint32_t iDitherFormat = 0;
  uint16_t cxDither = 0;
  uint16_t cyDither = 0;
  HPALETTE hpalDefault = nullptr;
};
