// The PCL 5e generator: turns the command stream of a job into PCL 5e with
// embedded HP-GL/2.
//
// Every byte comes from a constant command template expanded by the
// generator's GCommandFormatter into its 8192-byte Pcl5eStream, whose full
// buffers come back to Flush and go to the output port through the base's
// sink. The first failed port write is latched and disables writing until
// the next document or Reset; each handler ends by answering the latched code
// once (TakeStreamError).
//
// The printer is driven in two languages. PCL frames the job and each page
// (pcl5epage.cpp): reset, units, page set-up, copies and form feed; GL/2
// draws (pcl5egl2.cpp). EnterPCL and EnterGL2 switch between them and send,
// on the way, the state that was deferred: transparency modes, the logical
// operation and the GL/2 input window (the clip). The GL/2 context (scaling,
// pen, anchor) is set up again on the first use on each page.
//
// Pens and brushes are only recorded when their attributes arrive; the paint
// selection (pcl5epaint.cpp) writes them when a figure is about to use them.
// Grey levels in monochrome and bitmap paints become downloaded PCL user
// patterns kept in a cache of 256 ids (GPcl5ePatternCache).
//
// Text and images are placed through the transform the page's vectors are
// drawn under, a filter's placement of the page in a cell of the sheet
// included: its turn as the print direction, its scale in the font sizes
// and the raster's destination size, its offset in the cursor moves.
//
// Raster images and patterns (pcl5eraster.cpp) go as PCL raster graphics
// and user patterns, brushes' tiles as the tile writer makes them
// (pcl5etile.h); text (pcl5etext.cpp) as bitmap soft fonts made from the
// rendered glyphs, kept in the font list (pcl5efont.h). Runs in a font the
// printer has selected (pcl5etextrun.cpp) go as PCL characters or, when
// clipped or turned, as GL/2 labels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/colour.h"
#include "pdl/pcl5e/commandformatter.h"
#include "pdl/pcl5e/pcl5efont.h"
#include "pdl/pcl5e/pcl5epatterncache.h"
#include "pdl/pcl5e/pcl5estream.h"
#include "pipeline/geometry.h"
#include "pipeline/pdl.h"
#include "settings/media.h"

class GBitmap;
class GClip;
class GPaletteTable;
class GRasterGraphic;
class GCapabilities;
class GDeviceFontDescription;
class GFontInfo;
class GTextString;
class GConfiguration;
class GDitherMatrix;
class GPcl5ePatternCache;
class GPcl5eFontList;
class GPcl5eFontRef;
class GScaledFont;
class GTextEscapements;
class GTTFontQueries;
class MAssociationList;

inline constexpr RWClassID kPcl5eClassId = 788;

// Integer trigonometry of the arc approximation; angles in tenths of a degree.
// Sine and cosine times 32768.
int32_t Pcl5eSin(int32_t tenths);
int32_t Pcl5eCos(int32_t tenths);
// The direction of (x, -y), 0 to 3599 (y grows down the page).
int32_t Pcl5eAngleOf(int32_t x, int32_t y);

class GPcl5e : public GPDL {
  PRN_DECLARE_COMPONENT(GPcl5e, GPDL, kPcl5eClassId)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kStreamSize = 8192;
  static constexpr RWClassID kPassThroughTarget = kPcl5eClassId;

  enum Language : int32_t { kPcl = 0, kGl2 = 1 };
  // Deferred state, PCL side.
  static constexpr int32_t kPclSourceTransparency = 1;
  static constexpr int32_t kPclPatternTransparency = 2;
  static constexpr int32_t kPclLogicalOperation = 4;
  // Deferred state, GL/2 side (bit 0 of a mask asks for source transparency 1).
  static constexpr int32_t kGl2SourceOpaque = 1;
  static constexpr int32_t kGl2Transparency = 2;
  static constexpr int32_t kGl2MergeControl = 4;
  static constexpr int32_t kGl2InputWindow = 8;
  // Presence of pen and brush.
  static constexpr int32_t kPenPresent = 1;
  static constexpr int32_t kBrushPresent = 2;
  // Paint kinds.
  enum PaintKind : int32_t { kPaintColour = 0, kPaintOpaquePattern = 1, kPaintTransparentPattern = 2, kPaintNone = 3 };
  enum PaintRole : int32_t { kRolePen = 1, kRoleBrush = 2 };
  // Colour modes.
  enum ColourMode : int32_t { kGreyMode = 0, kColourMode = 1, kMonochrome = 2 };
  static constexpr uint8_t kNoPalette = 10;
  static constexpr uint8_t kUnknownPen = 255;

  GPcl5e();
  GPcl5e(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
         int32_t addOnListId = kDefaultAddOnListId, int32_t addOnKind = kDefaultAddOnKind,
         int32_t addOnMode = kNoAddOns);
  // Copies the settings fields; the copy gets a stream, pattern cache and
  // font helpers of its own and reads the capabilities again.
  GPcl5e(const GPcl5e& other);
  GPcl5e& operator=(const GPcl5e& other) = delete;
  ~GPcl5e() override;

  uint32_t binaryStoreSize() const override;
  using GPDL::restoreGuts;
  using GPDL::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // ---- peripheral operations ----
  uint16_t Accept(MAttributeVisitor& visitor) override;
  void Reset() override;
  void UpdateSettings(GPeripheral* changed) override;

  // ---- command visits (pcl5epage.cpp) ----
  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t DocumentEnd(GDocumentEnd& command) override;
  uint16_t PageStart(GPageStart& command) override;
  uint16_t PageEnd(GPageEnd& command) override;
  uint16_t JobAbort(GJobAbort& command) override;
  uint16_t PassThrough(GPassThroughCommand& command) override;
  uint16_t ManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;

  // ---- drawing visits (pcl5egl2.cpp) ----
  uint16_t DrawArcPath(GShapeGraphic& graphic) override;
  uint16_t DrawChordPath(GShapeGraphic& graphic) override;
  uint16_t DrawEllipse(GEllipseGraphic& graphic) override;
  uint16_t DrawPiePath(GShapeGraphic& graphic) override;
  uint16_t DrawPath(GPathGraphic& graphic) override;
  uint16_t DrawPolyBezier(GPolyBezierGraphic& graphic) override;
  uint16_t DrawPolyBezierTo(GPolyBezierToGraphic& graphic) override;
  uint16_t DrawPolyLine(GPolyLineGraphic& graphic) override;
  uint16_t DrawPolyLineTo(GPolyLineToGraphic& graphic) override;
  uint16_t DrawPolygon(GPolygonGraphic& graphic) override;
  uint16_t DrawRectangle(GRectangleGraphic& graphic) override;
  uint16_t DrawRoundRectangle(GShapeGraphic& graphic) override;
  uint16_t BeginScanLines(GGraphic& graphic) override;
  uint16_t DrawScanLines(GShapeGraphic& graphic) override;
  uint16_t EndScanLines(GGraphic& graphic) override;
  // The shapes by the kind of their body, for every class that draws as one.
  uint16_t DrawEllipseShape(GShapeGraphic& graphic);
  uint16_t DrawPolyLineShape(GShapeGraphic& graphic);
  uint16_t DrawPolyLineToShape(GShapeGraphic& graphic);
  uint16_t DrawPolyBezierToShape(GShapeGraphic& graphic);

  // ---- graphic-state visits (pcl5egl2.cpp, pcl5epaint.cpp) ----
  uint16_t SetBrush(GBrush& attribute) override;
  uint16_t SetNoBrush(GNoBrush& attribute) override;
  uint16_t SetPen(GPen& attribute) override;
  uint16_t SetDashedPen(GDashedPen& attribute) override;
  uint16_t SetNoPen(GNoPen& attribute) override;
  uint16_t SetCap(GCap& attribute) override;
  uint16_t SetJoint(GJoint& attribute) override;
  uint16_t SetMiterJoint(GMiterJoint& attribute) override;
  uint16_t SetFillMode(GFillMode& attribute) override;
  uint16_t SetClipToPage(GClipToPage& attribute) override;
  uint16_t SetClipToPath(GClipToPath& attribute) override;
  uint16_t SetClipToRectangles(GClipToRectangle& attribute) override;
  uint16_t SetClipToSingleRectangle(GClipToSingleRectangle& attribute) override;
  uint16_t SetRasterOperation(GRasterOperation& attribute) override;
  uint16_t SetColorMap(GColorMap& attribute) override;
  uint16_t SetHalftone(GHalftone& attribute) override;
  uint16_t SetTransform(GTransformAttribute& attribute) override;
  // The plain attribute visits (the base's) answer the stream's latched error.
  uint16_t AttributeVisitAnswer() override { return TakeStreamError(); }

  // ---- generator operations ----
  uint16_t RemoveFont(const std::string& name) override;
  uint16_t SetPenPaint(GPaint& paint) override;
  uint16_t SetPenColor(GColorPaint& paint) override;
  uint16_t SetBrushPaint(GPaint& paint) override;
  uint16_t SetBrushColor(GColorPaint& paint) override;
  // Fonts the engine can render print from their glyph bitmaps.
  uint16_t QueryFontSupport(GFont& font) override;
  // 1 when the text holds the escape byte.
  int32_t ContainsEscape(const std::string& text) const;
  // The colour selection of a paint kind for a role; `image` when an image
  // follows.
  virtual void SelectPaint(int32_t kind, int32_t role, bool image);
  // Its steps: a pattern (the brush's tile, its layer or copy turned for
  // the language), a colour in monochrome (black, white or a grey
  // pattern), a colour as a palette entry.
  void SelectPatternPaint(int32_t role);
  void SelectMonochromePaint(const GRGBColor& colour, int32_t role);
  void SelectPaletteColour(GRGBColor colour, int32_t role, bool image);
  // The colour a role paints with.
  GRGBColor PaintColourOf(int32_t role) const;
  // The pattern id a role's selection takes: the current pattern, or for
  // the brush the layer drawn now or a copy turned for the language.
  int32_t PatternIdToSelect(int32_t role, bool gl2);
  void SelectPaintFor(int32_t kind, int32_t role);

  // ---- text (pcl5etext.cpp) ----
  uint16_t DrawTextString(GTextStringGraphic& graphic) override;
  // A run printed with a bitmap soft font made from the rendered glyphs.
  void DrawBitmapText(GTextStringGraphic& graphic);
  // The next PCL font id of the job; never one handed out before in it.
  uint32_t NextFontId();
  static constexpr uint32_t kFirstFontId = 1001;
  static constexpr uint32_t kLastFontId = 32767;
  GPcl5eFontList* FontList();
  GPcl5eCharCodeMap& CodeMap() { return codeMap_; }
  // Deletes PCL font `id` on the printer.
  void DeleteFont(uint32_t id);
  // Evicts soft fonts other than `keep` until `bytes` are free or none is left.
  void MakeFontRoom(uint64_t bytes, const GPcl5eFontRef* keep);
  void BuildTextFontHeader(const GScaledFont& font, uint8_t* header);
  // The bitmap soft-font header: 68 bytes of format 20, or the 72 bytes of
  // format 16 that the resolution segment follows.
  void BuildBitmapFontHeader(const GScaledFont& font, uint8_t* header, bool format20);
  // The header of a bitmap soft font: the 90-byte universal one (format 16
  // with its "BR" segment) with capability bit 0, else format 20.
  void DownloadBitmapFontHeader(GPcl5eFontRef& record, const GScaledFont& font, int32_t id);
  void DownloadTextFontHeader(GPcl5eFontRef& record, const GScaledFont& font, int32_t id);
  // Answers the character's delta x in quarter dots, -1 when none was sent.
  int32_t DownloadTextCharacter(GPcl5eFontRef& record, const GScaledFont& font, uint16_t glyph, uint8_t code,
                                int32_t id);
  // The characters of a bitmap run that the record lacks (their glyphs and
  // mapped codes), with the headers of their page fonts.
  void DownloadBitmapCharacters(GPcl5eFontRef& record, const GScaledFont& font, const std::vector<uint16_t>& glyphs,
                                const std::vector<uint16_t>& mapped);
  // Selects the PCL font of a bitmap run's page by its id: a bitmap font
  // carries its size and style in its glyphs and its symbol set is fixed.
  void SelectBitmapFont(int32_t id);
  // The area where characters print whole: the imageable area in graphic
  // coordinates, within the clip's bounds.
  GRect TextClipRectangle();
  // The sheet's imageable area taken back through the page transform (its
  // turn and scale) into the page's units; null media: all of them.
  GRect ImageableInPage();
  // The character cell of `scaled` (a font scaled by the page transform,
  // measured in device dots) in the page's units, which the positions and
  // the text clip are in.
  struct PageCell {
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t width = 1;
  };
  PageCell CellInPage(GScaledFont& scaled) const;
  // A character box against the text clip and, for a clip of several
  // windows, against each window: 0 wholly inside one, 1 partly inside, 2
  // outside them all.
  int32_t ClassifyInClip(const GRect& box, const GRect& clip) const;
  // Runs `label` once for each clip window the box reaches, with the GL/2
  // input window set to it (once, under the clip as sent, for other clips).
  // A template: every clipped character of a run comes here, and a wrapped
  // callable would be made for each.
  template <typename Label>
  void ForEachLabelWindow(const GRect& box, const Label& label) {
    if (clipKind_ != 2) {
      EnterGL2(kGl2InputWindow);
      label();
      return;
    }
    // The input window holds one rectangle: the label once in each window it
    // reaches, then the window of the clip as sent.
    for (const GRect& window : clipWindows_) {
      if (ClassifyCharacter(box, window) == 2) continue;
      EnterGL2(0);
      Emit("IW%fA1-%A0,%fB1-%A0,%fC%A0,%fD%A0", {window.left, window.top, window.right, window.bottom});
      label();
    }
    EnterGL2(0);
    Emit("IW");
  }
  // The text's colour over whatever is under it: white text paints white.
  void SelectTextPaint();
  // One character as a GL/2 label at (x, y) in font `id`.
  void WriteLabel(int32_t x, int32_t y, int32_t id, uint8_t code, const GRect& box);
  void WriteLabelIn(int32_t x, int32_t y, int32_t id, uint8_t code);
  void WriteTextCharacter(uint8_t code);
  int32_t GetSelectedFontId() const { return selectedFontId_; }

  // ---- TrueType soft fonts and printer-resident fonts (pcl5esoftfont.cpp, pcl5eresident.cpp) ----
  // A run in a printer-resident font or a TrueType soft font, written by
  // WriteTextRun; false when the run must go as bitmaps (DrawBitmapText)
  // instead.
  bool DrawFontText(GTextStringGraphic& graphic);
  // The PCL symbol set (number x 32 + letter - 64) of a charset; 0 for none.
  static int32_t SymbolSetOf(int32_t charset);
  static int32_t DownloadKind(int32_t kind);
  // The record of a printer-resident font that can stand for the font.
  GPcl5eFontRef* FindResidentFont(GFont& font);
  // Whether a device-font entry can stand for the wanted description.
  static bool MatchDeviceFont(const GDeviceFontDescription& entry, const GFontInfo& wanted);
  // A TrueType soft-font record for the font; refused (GPcl5eFont::Refused)
  // when its header does not fit the PCL format.
  GPcl5eFontRef* CreateSoftFont(GFont& font, int32_t kind);
  // The PCL TrueType font header with its segments; empty when a table is
  // missing or the header or a segment is larger than the format allows.
  std::vector<uint8_t> BuildTrueTypeHeader(GFont& font, int32_t fontNumber);
  int32_t DownloadTrueTypeHeader(GFont& font, GPcl5eFontRef& record, uint32_t id);
  void DownloadInitialGlyphs(GFont& font, GPcl5eFontRef& record, uint32_t id);
  void DownloadTrueTypeCharacters(GFont& font, GPcl5eFontRef& record, const GTextString& text,
                                  const std::vector<uint16_t>& mapped);
  // One glyph (and the components of a composite not yet in PCL font `id`)
  // as TrueType character data; answers the bytes sent.
  uint32_t DownloadTrueTypeGlyph(GFont& font, GPcl5eFontRef& record, uint32_t id, uint16_t glyph, uint16_t code);
  // The glyph of a character in an encoding (0: none); its advance in font
  // units from hmtx (0: none); the advance of the space character.
  static uint16_t GlyphOfCharacter(GFont& font, uint32_t character, int32_t encoding);
  static uint16_t AdvanceOfGlyph(GFont& font, uint16_t glyph);
  static uint16_t SpaceWidth(GFont& font);
  // A whole table as read, cut to the bytes the block holds; empty when absent.
  static std::vector<uint8_t> ReadFontTable(GTTFontQueries& font, int32_t slot);
  // Makes PCL font `id` the one that downloads and deletions address.
  void CurrentFontId(uint32_t id);
  static uint32_t TableChecksum(const uint8_t* data, uint32_t length);
  // The byte that makes bytes 64 to the end of a font header sum to 0.
  static uint8_t HeaderChecksum(const uint8_t* header, size_t length);
  // Hundredths of a point of a height in dots at the job's resolution.
  int32_t PointSize(int32_t height) const;
  void SelectTrueTypeFont(GFont& font, uint32_t id);
  void SelectResidentFont(GFont& font, const GPcl5eFont& record, int32_t charset);
  // ESC "(<id>X" when the id differs from the one selected.
  void SelectFontId(int32_t id);
  // The text path direction ("&c#T"), written when it changes.
  void SetTextMode(int32_t value);
  // A code of the one 16-bit TrueType font of the universal format: codes
  // below 128 as they are, a mapped code (from 0x7F00) as a byte pair whose
  // bytes are both 128 or more, so that the printer's two-byte parsing
  // reads it as one code and never as a control; 0 when none is left.
  static uint16_t WideCode(uint16_t mapped);
  static constexpr uint16_t kNoWideCode = 0;
  // The font-management answers: how a font prints (128: the engine renders
  // it) and whether a printer-resident font matches a description.
  uint16_t QueryFontHandling(GFont& font);
  uint16_t QueryDeviceFont(const GFontInfo& description, int32_t request, int32_t textKind, const std::string** text,
                           int32_t italic, int32_t weight, const GDeviceFontDescription** match);
  uint16_t MatchDeviceFont(const GFontInfo& font, int32_t mode, int32_t keyKind, const std::string** outData,
                           int32_t italic, int32_t weight, const GDeviceFontDescription** outDescription) override {
    return QueryDeviceFont(font, mode, keyKind, outData, italic, weight, outDescription);
  }

  // ---- text runs in a font the printer has (pcl5etextrun.cpp) ----
  // What a run needs of its font: the PCL font id, for a scalable font the
  // height its labels are sized to (hundredths of a point, 0 for bitmap
  // fonts), whether the printer holds the font itself, and the character
  // cell that the clip test takes when there is no glyph box.
  struct TextRunFont {
    int32_t id = 0;
    int32_t labelHeight = 0;
    bool resident = false;
    int32_t cellWidth = 1;
    int32_t ascent = 0;
    int32_t descent = 0;
    // The glyph box of a code in graphic units relative to the pen, when
    // the font gives one (else the cell is taken).
    std::function<bool(uint16_t code, GRect* box)> glyphBox;
    // For a font made of pages of 256 codes, each a PCL font of its own:
    // the font id of a code's page; the code's low byte is its character.
    std::function<int32_t(uint16_t code)> pageId;
    // Selects font `id` for PCL text (unset: the caller has selected it).
    std::function<void(int32_t id)> selectForText;
    // Makes font `id` ready in PCL before a label takes it with "FI" (a
    // resident font is copied to its id first).
    std::function<void(int32_t id)> selectForLabel;
    // How far the printer moves its cursor after printing a code, in PCL
    // units (negative: not known, the next character is placed).
    std::function<double(uint16_t code)> advance;
  };
  // Where the printer's cursor stands on the text line, as the characters
  // it printed advanced it (fractional: scaled outlines).
  struct TextCursor {
    bool xKnown = false;
    bool yKnown = false;
    double x = 0;
    int32_t y = 0;
  };
  // Appends to `out` the shortest move, absolute or relative, that brings
  // the printer's cursor to the character at (x, y); nothing when the
  // cursor is there already.
  static void MoveToCharacter(TextCursor& cursor, int32_t x, int32_t y, std::string& out);
  // The em, in PCL units, of a scalable font the printer selected at a
  // height in hundredths of a point (taken in quarter points).
  double PrinterEm(int32_t hundredths) const;
  // Writes the mapped codes of a run: characters wholly inside the text
  // clip with PCL cursor moves, those partly inside, and all of a run with
  // a label direction, as GL/2 labels; those outside not at all. The caller
  // has selected the text's paint, and the font unless selectForText does.
  void WriteTextRun(const TextRunFont& font, const uint16_t* codes, uint32_t count,
                    const GTextEscapements* escapements, GPoint position);
  // 0 wholly inside the clip, 1 partly inside, 2 outside.
  static int32_t ClassifyCharacter(const GRect& box, const GRect& clip);
  // The label direction in degrees counter-clockwise; 0 returns to PCL.
  void SetTextDirection(double angle);
  double GetTextDirection() const { return labelDirection_; }
  static bool HasEscapements(const GTextEscapements* escapements);
  // Whether a chunk of text bytes holds a byte the printer would act on.
  static bool NeedsTransparentData(const uint8_t* bytes, size_t length);
  // The terminator a one-byte label of `code` ends with: ETX unless the
  // code is that byte, then another byte.
  static uint8_t LabelTerminatorFor(uint8_t code);
  // "LB", the code and its terminator: one byte each, with the terminator
  // switched around it when it is not ETX; or, wide (16-bit label mode),
  // the code's two bytes and the terminator as the pair 0, ETX.
  void WriteLabelCode(uint16_t code, bool wide);

  // ---- images (pcl5eraster.cpp) ----
  uint16_t DrawRaster(GRasterGraphic& graphic) override;
  // Writes `source` of the bitmap into `destination` as raster graphics, or
  // as user pattern `patternId` when `pattern`: a pattern of `deviceDots`
  // (and any in monochrome) goes with the device's resolution, a pixel a
  // dot, others as PCL's colour pattern. False when nothing was written.
  virtual bool DrawImage(const GBitmap& bitmap, const GRect& source, const GRect& destination, bool pattern,
                         int32_t patternId, bool preScaled = false, bool deviceDots = false);
  // The header of user pattern `id` whose pixels are dots at a resolution
  // it states (`width` x `height` of 1 bit; the rows follow).
  void WriteDotPatternHeader(int32_t id, int32_t width, int32_t height, int32_t xDpi, int32_t yDpi);
  // Indexes without a colour table as the grey levels they print as.
  static GBitmap WithGreyLevels(const GBitmap& bitmap);
  // One pass of DrawRaster with `clip` (null: none).
  void DrawRasterClipped(GRasterGraphic& graphic, const GClip* clip);
  // Selects or writes the palette of an image's rows; true when an indexed
  // palette is in use.
  bool SetupImagePalette(const GPaletteTable* palette, uint32_t bits, bool pattern);
  void WritePalette(uint32_t bits, uint8_t number, const GPaletteTable& palette);
  // An indexed image drawn with a raster operation that reads a bitmap
  // pattern of an indexed palette: the printer resolves both through the
  // one palette active as the raster is drawn, so the image goes in a
  // palette of the pattern's colours followed by its own, its indexes
  // moved past the pattern's. One whose colours and the pattern's are more
  // than 256 goes as a 24-bit image (see rasterPatternColours_).
  // Otherwise the image as it is.
  GBitmap WithPatternColours(const GBitmap& image);
  // The colours a bitmap pattern of the brush indexes, when the raster
  // operation reads it; none otherwise.
  std::vector<GRGBColor> BrushPatternColours();
  // An image drawn with a raster operation that reads the brush's tile of
  // several inks and not the page: the operation worked out here, dot for
  // dot (the tile repeating from device pixel `origin`), and the result
  // drawn as a 24-bit image with "source copy". False (nothing written)
  // for any other image, brush or operation.
  bool DrawWithBrush(const GBitmap& image, const GRect& source, const GRect& destination, GPoint origin);
  // Called by page start when the media type changes: the colour mode and
  // the palettes of the page.
  virtual void ConfigureColor();
  // Whether this page takes the automatic colour grid in place of the job's.
  bool UsesAutomaticGrid();
  void SelectPalette(uint8_t palette);

  // ---- language and deferred state ----
  void EnterGL2(int32_t mask);
  void EnterPCL(int32_t mask, bool newPage = false);
  void SetLanguage(int32_t language);
  void SetPatternTransparency(int32_t transparency);
  void SetSourceTransparency(int32_t transparency);
  void MoveCursor(int32_t x, int32_t y, bool forceX, bool forceY);
  // The same move as MoveCursor into `buffer` at *length (bounded by
  // `capacity`); *length advances.
  void FormatCursorMove(int32_t x, int32_t y, bool forceX, bool forceY, char* buffer, size_t capacity,
                        size_t* length);
  void SetOrientation(int32_t index);
  void SelectPen(uint8_t pen);
  // Selects the current pattern as a GL/2 raster fill, its palette's pens
  // written again; false when the pattern has none.
  bool WriteRasterFill();
  // Runs `draw` once for each ink of the brush's tile, each time with that
  // ink's 1-bit layer as the fill (the layers after the first leaving their
  // white out), where the tile has layers and the logical operation does
  // not read the page; else once as it is. GL/2's raster fill already
  // prints a tile it holds dot for dot.
  void ForEachBrushLayer(const std::function<void()>& draw, bool gl2 = false);
  void SetFillType(int32_t type);
  void SetSourceIndependentRop(bool flag);

  // ---- output ----
  // Runs a template with the slots A, B, ... set in order.
  int32_t Emit(const char* text, std::initializer_list<int32_t> slots = {});
  int32_t Emit(const std::string& text, std::initializer_list<int32_t> slots = {}) = delete;
  void WriteBytes(const void* data, uint32_t length);
  void FlushStream();
  // The latched port error (or a template's error), once.
  uint16_t TakeStreamError();
  // The sink: the buffer to the port while writing is enabled.
  void Flush(Pcl5eStream* stream, uint32_t user, const uint8_t* data, uint32_t length);

  // ---- state, for the other parts and for tests ----
  Pcl5eStream* Stream() const { return stream_.get(); }
  GCommandFormatter& Formatter() { return formatter_; }
  int32_t GetLanguage() const { return language_; }
  uint16_t GetXResolution() const { return xResolution_; }
  uint16_t GetYResolution() const { return yResolution_; }
  int32_t GetColourMode() const { return colourMode_; }
  const GDitherMatrix* GetDitherMatrix() const { return ditherMatrix_.get(); }
  GMedia* GetCurrentMedia() const;
  bool TestCapability(uint32_t bit) const { return bit < 32 && (capabilities_ & (1u << bit)) != 0; }
  int32_t GetSideCounter() const { return sideCounter_; }
  int32_t GetClipKind() const { return clipKind_; }
  int32_t GetPresence() const { return presence_; }
  int16_t GetCurrentPatternId() const { return currentPatternId_; }
  GPcl5ePatternCache& PatternCache() { return *patternCache_; }
  // The entries of the indexed palette written last (0xRRGGBB).
  const std::vector<uint32_t>& LastPaletteEntries() const { return paletteEntries_; }
  // Whether the job asks for patterns scaled to the printer's resolution.
  int32_t GetPatternScaling() const { return patternScaling_; }
  // How far a tile is turned (its columns and rows taken from that far on,
  // after the quarter turn the language lays it with) so that the printer,
  // starting it where it does in PCL or in GL/2, prints it as the engine
  // does, from the page's corner.
  GPcl5ePatternCache::Shift TileShift(bool gl2);
  // How a tile of `side` pixels lies on the device under the page
  // transform (its quarter turn and scale), its device tile at most `most`
  // dots a side.
  GPcl5ePatternCache::Fit TileFit(int32_t side, int32_t most);
  std::pair<double, double> GetTransformScale() const { return {scaleX_, scaleY_}; }
  // The page transform (AppliedTransform) for the text path: scale (1 for
  // a missing or zero factor), translation turned into page coordinates for
  // 90, 180 and 270 degrees, and the angle.
  struct PageTransform {
    double sx = 1.0;
    double sy = 1.0;
    int32_t tx = 0;
    int32_t ty = 0;
    int32_t angle = 0;
  };
  PageTransform GetPageTransform();
  // The page transform as it came (the translation not turned): the one
  // last applied on this page, else the graphic state's.
  PageTransform AppliedTransform();
  // Maps a graphic position to PCL dots of the page (left edge at the
  // imageable origin unless edge to edge). Taken once for a run: the page
  // transform and the media stay as they are while a run is written.
  struct DeviceMapping {
    PageTransform t;
    int32_t ox = 0;
    std::pair<int32_t, int32_t> operator()(int32_t x, int32_t y) const {
      return {static_cast<int32_t>(t.tx + x * t.sx) - ox, static_cast<int32_t>(t.ty + y * t.sy)};
    }
  };
  DeviceMapping PageToDeviceMapping();
  // A device point and a device distance in user units of the page transform.
  std::pair<int32_t, int32_t> DeviceToUser(int32_t x, int32_t y);
  std::pair<int32_t, int32_t> ScaleToUser(int32_t dx, int32_t dy);
  bool HasCachedPolygon() const { return hasCachedPolygon_; }
  uint8_t GetSelectedPalette() const { return paletteSelected_; }
  // Whether the printer has pattern `id` selected for the pen or the fill.
  bool IsPatternInUse(int32_t id) const {
    const bool patternPaint = penPaintKind_ == kPaintOpaquePattern || penPaintKind_ == kPaintTransparentPattern ||
                              brushPaintKind_ == kPaintOpaquePattern || brushPaintKind_ == kPaintTransparentPattern;
    return (patternPaint && id == currentPatternId_) || id == penPatternId_ || id == fillPatternId_;
  }
  // The job's grey level of a colour.
  uint8_t GreyOf(const GRGBColor& colour) const;
  // Reads the capability bits from the configuration (node 112, child 136).
  void ReadCapabilities();

 private:
  class Sink : public Pcl5eStreamSink {
   public:
    explicit Sink(GPcl5e* owner) : owner_(owner) {}
    void Flush(Pcl5eStream* stream, uint32_t user, const uint8_t* data, uint32_t length) override {
      owner_->Flush(stream, user, data, length);
    }

   private:
    GPcl5e* owner_;
  };

  void MakeHelpers();
  void ResetPageState();
  void ResetGl2State();
  void ReleaseFonts();
  GPcl5eFontRef* BitmapRecordFor(GFont& font);
  void WriteStringList(GState* job);
  // The bytes driver extensions gave for the document's start or end.
  void WriteExtensionData(GCommand& command);
  // Page start steps (pcl5epage.cpp).
  void ReadJobSettings(GState* job);
  void ChooseDitherMatrix(GState* job);
  void StartPaper(GState* page, int32_t orientation);
  void WriteMediaType(const GMedia& media);
  void WriteBackSideOffsets(const GMedia& media, int32_t orientation);
  void WriteRegistration(const GMedia& media, int32_t orientation, const std::string& paperCommand);
  void WritePageFrame(int32_t orientation, bool custom);
  int32_t DitherWidth() const;
  // Where the printer starts tiles, on the dither cell's phase so that
  // patterns and the halftone line up: PCL's pattern reference point (PCL
  // dots of the page) and GL/2's anchor corner (user units).
  std::pair<int32_t, int32_t> PatternReferencePoint() const;
  std::pair<int32_t, int32_t> AnchorCorner() const;
  // An x from the printable area's left (1 to the dither cell's width)
  // whose device dot lies `lead` dots into a dither cell (without a matrix
  // every dot is a cell).
  int32_t OnDitherPhase(int32_t lead) const;
  StoredForm Stored() const;
  StoredFields StoredFieldsOf();
  // GL/2 drawing helpers (pcl5egl2.cpp).
  bool InvisibleStroke() const;
  void ClosePolygonFigure();
  int32_t BeginFigure(bool fill);
  void EndFigure(int32_t saved);
  void FillAndEdge();
  void WritePoints(const GPoint* points, uint32_t count);
  void WriteBezierPoints(const GPoint* points, uint32_t count);
  uint32_t ArcPoints(const GRect& bounds, GPoint first, GPoint second, int32_t direction, GPoint* out);
  uint16_t FillRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetPenWidth(int32_t width);
  void SetRotation(int32_t angle);
  bool SameAsCachedPolygon(const GPoint* points, uint32_t count) const;
  void DropCachedPolygon() { hasCachedPolygon_ = false, cachedPolygon_.clear(); }
  void ResetInputWindowForFill();
  void SetPenPosition(GPoint p) { cursorX_ = p.x, cursorY_ = p.y; }
  // Paint helpers (pcl5epaint.cpp).
  void ForgetColours();
  void ClearSentFlags();
  void WritePenScreen();
  int32_t penScreenSent_ = -1;

  Sink sink_{this};
  // Owned from its making: a constructor that throws after it frees it.
  struct StreamCloser {
    void operator()(Pcl5eStream* stream) const { Pcl5eDestroyStream(stream); }
  };
  std::unique_ptr<Pcl5eStream, StreamCloser> stream_;
  GCommandFormatter formatter_;
  int32_t writeEnabled_ = 1;
  uint16_t portError_ = 0;

  // Language.
  int32_t language_ = kPcl;
  int32_t gl2Ready_ = 0;
  int32_t gl2ScaledByTransform_ = 0;
  // Deferred state.
  int32_t pclPending_ = 0;
  int32_t gl2Pending_ = 0;
  int32_t logicalOperation_ = 240;
  // The logical operation the printer holds: 252 after a reset. Vectors and
  // text, whose source is their own ink, print alike under 240 and 252, so
  // the state above starts at 240 and is sent when it changes; a raster,
  // whose source is its image, is drawn under the operation as sent.
  int32_t printerLogicalOperation_ = 252;
  // Whether the page set a raster operation: an image drawn before any is
  // drawn under the printer's own.
  int32_t ropSetOnPage_ = 0;
  int32_t patternTransparency_ = 1;
  int32_t sourceTransparency_ = 1;
  int32_t clipKind_ = 0;
  int32_t clipKindSent_ = 0;
  GRect clipRect_{};
  // The windows of a clip of several rectangles (clip kind 2).
  std::vector<GRect> clipWindows_;

  // Paint.
  int32_t presence_ = 0;
  int32_t fillRule_ = 0;
  int32_t penPaintKind_ = kPaintNone;
  int32_t brushPaintKind_ = kPaintNone;
  std::unique_ptr<GPcl5ePatternCache> patternCache_;
  int16_t currentPatternId_ = 1;
  bool hasBrushColour_ = false;
  GRGBColor brushColour_;
  bool hasLastPenColour_ = false;
  GRGBColor lastPenColour_;
  uint8_t lastPenPalette_ = kNoPalette;
  bool hasLastBrushColour_ = false;
  GRGBColor lastBrushColour_;
  uint8_t lastBrushPalette_ = kNoPalette;
  uint8_t gl2Pen_ = kUnknownPen;
  // While a fill is drawn once an ink of its tile: the pattern id of that
  // ink's layer and its index (0 none).
  int32_t layerId_ = 0;
  int32_t layerIndex_ = 0;
  int32_t fillTypeSent_ = 0;
  // What each role's selection last wrote, per language (index = role).
  int32_t selectionSentGl2_[3] = {};
  int32_t selectionSentPcl_[3] = {};
  bool hasPenColour_ = false;
  GRGBColor penColour_;
  // The pattern ids the printer holds for the pen (SV22) and the fill.
  int32_t penPatternId_ = 0;
  int32_t fillPatternId_ = 0;
  int32_t ropIgnoresSource_ = 0;
  int32_t graphicsEqualsText_ = 1;
  uint8_t paletteSelected_ = kNoPalette;
  // The palette whose entries were last written, and those entries (RGB).
  uint8_t paletteWritten_ = kNoPalette;
  std::vector<uint32_t> paletteEntries_;
  // While a raster is drawn with a pattern brush: the pattern's colours,
  // which a direct palette's indexes are set to, as the printer resolves
  // the pattern's indexes in the raster's palette.
  std::vector<GRGBColor> rasterPatternColours_;
  int16_t rasterPresentation_ = -1;
  bool automaticGridConfigured_ = false;

  // Text.
  void WriteTextChunk(const uint8_t* bytes, size_t length, bool wide);
  void WriteRunLabel(const TextRunFont& font, int32_t id, int32_t x, int32_t y, uint16_t code, const GRect& box);
  void WriteRunLabelIn(const TextRunFont& font, int32_t id, int32_t x, int32_t y, uint16_t code, bool wide);
  double labelDirection_ = 0;
  // The PCL text parsing method last set (-1: none on this page).
  int32_t textParsing_ = -1;
  uint32_t fontIdCounter_ = kFirstFontId - 1;
  // What the last printer-resident font selection wrote (empty: none since
  // another font was selected or the page began).
  std::string residentSelection_;
  int32_t boldEmulation_ = 0;
  int32_t selectedFontId_ = -1;
  // The height (hundredths of a point) the selected TrueType font was
  // selected at: one downloaded face serves every size.
  int32_t selectedHeight_ = -1;
  // The last text path direction written (-2: none on this page).
  int32_t textMode_ = -2;
  GPcl5eCharCodeMap codeMap_;

  // Page.
  int16_t lastMediaKey_ = -1;
  // The PCL logical page's width on the current page (0: unknown).
  int32_t logicalPageWidth_ = 0;
  int16_t sideCounter_ = 0;
  int16_t duplex_ = 0;
  int32_t edgeToEdge_ = 0;
  int32_t orientationSent_ = -1;
  int16_t lastSource_ = -1;
  std::string lastMediaType_;
  GCountedPtr currentMedia_;
  // The page's media turned for printing across it (used instead while set).
  GMedia turnedMedia_;
  bool mediaTurned_ = false;
  int16_t copies_ = 1;
  int16_t cursorX_ = 0;
  int16_t cursorY_ = 0;
  int32_t xUnknown_ = 1;
  int32_t yUnknown_ = 1;

  // Job.
  uint16_t xResolution_ = 600;
  uint16_t yResolution_ = 600;
  int32_t patternScaling_ = 1;
  int32_t enhanced_ = 0;
  int16_t setting297_ = 1;
  int32_t colourMode_ = kMonochrome;
  int32_t colourCapability_ = 2;
  // The job's own copy of its dither matrix: inverting it for one job must
  // not change the printer's.
  std::unique_ptr<GDitherMatrix> ditherMatrix_;
  double scaleX_ = 1.0;
  double scaleY_ = 1.0;
  uint32_t capabilities_ = 0;

  // GL/2.
  uint8_t polygonFlags_ = 0;
  int16_t penWidthSent_ = -1;
  int16_t rotationSent_ = -1;
  int32_t dashed_ = 0;
  int32_t penWidth_ = 0;
  int32_t transformSent_ = 0;
  // The transform last applied on this page, as it came (untranslated).
  PageTransform appliedTransform_{};
  bool hasCachedPolygon_ = false;
  std::vector<GPoint> cachedPolygon_;

  // Working memory of the bitmap text path, kept for its capacity only:
  // every run and every character refills what it uses.
  struct TextPlace {
    int32_t gx, gy, kind;
    GRect cell;
  };
  struct BitmapTextScratch {
    std::vector<uint16_t> mapped;
    std::vector<TextPlace> places;
    std::vector<uint16_t> glyphs;
    std::vector<uint16_t> codes;
    std::vector<uint16_t> distinct;
    std::vector<uint8_t> character;
  };
  BitmapTextScratch textScratch_;
};
