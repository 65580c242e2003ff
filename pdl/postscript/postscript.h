// The PostScript level 2 generator: turns the command stream of a job into a
// PostScript program with Document Structuring Conventions 3.0 comments.
//
// All output goes through the generator's GPSWriter, whose full buffers come
// back to Flush here and go to the output port. The first failed port write
// is latched and disables writing for the rest of the document; each handler
// ends by answering the latched code once (TakeWriteError), so the failure is
// reported by the handler during which it happened or the next one. The latch
// starts over at every document start: the generator lives in the printer's
// cached chain across jobs.
//
// The header, prolog (error handler and procsets) and setup go out with the
// first page, a page setup and trailer around each page, the document trailer
// at document end. The job and page settings become pending setpagedevice
// entries of the writer (pssettings.cpp) that the setup or a later page setup
// writes. An application that writes the document structure itself
// (application mode, setting 600) gets none of it: only its pass-through data
// and the drawing it asks for.
//
// The context says who draws: the driver (1) or the application's
// pass-through data (2). Switching between them brackets the data with
// gsave/grestore when the job asks for it, and moves between the driver's
// device space and the PostScript default space that pass-through data
// expects (setting 601).
//
// Drawing (psdraw.cpp) and images and pattern paints (psimage.cpp) write
// calls of the generator's procset: figures framed by newpath and paint,
// clips, pens and brushes, and image data through the raster pipeline.
//
// The job object (the command producer) is opaque here; its application flags
// and its gray conversion are asked through queries the producer side
// installs.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "raster/ropimage.h"
#include "pdl/postscript/pswriter.h"
#include "pipeline/geometry.h"
#include "pipeline/pdl.h"

class GBitmap;
class GClip;
struct GPointList;
class GConfiguration;
class GDeviceFontDescription;
class GDeviceFontList;
class GFontInfo;
class GDitherMatrix;
class GFont;
class GPSCharCodeMap;
class GPSFontList;
class GPatternSource;
class GPSFontRef;
struct GPSFontState;
struct PrinterFontRules;
struct PSGlyphTable;
class GTextEscapements;
class GTextString;
class GMedia;
class MAssociationList;

inline constexpr RWClassID kPostScriptClassId = 768;

class GPostScript : public GPDL {
  PRN_DECLARE_COMPONENT(GPostScript, GPDL, kPostScriptClassId)

 public:
  static constexpr int32_t kVersion = 1;
  // A pass-through command for this class is written as PostScript data.
  static constexpr RWClassID kPassThroughTarget = kPostScriptClassId;
  // The download-header kind that asks for procset 0 again (with a
  // pass-through request).
  static constexpr uint32_t kHeaderWithPassThrough = 19;

  enum Context : int32_t { kNoContext = 0, kDriverContext = 1, kPassThroughContext = 2 };

  using ApplicationFlagsOf = uint32_t (*)(const GDevice* job);
  // Installs the producer side's answer to "the job's application flags"
  // (null: none known, 0).
  static void SetApplicationFlagsQuery(ApplicationFlagsOf query);
  // The gray level of a colour for a job printed in gray (null: the
  // standard weights).
  using GrayOf = uint8_t (*)(const GDevice* job, uint8_t red, uint8_t green, uint8_t blue);
  static void SetGrayQuery(GrayOf query);

  GPostScript();
  GPostScript(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
              int32_t addOnListId = kDefaultAddOnListId, int32_t addOnKind = kDefaultAddOnKind,
              int32_t addOnMode = kNoAddOns);
  // Copies the settings-derived fields; the copy gets a writer of its own and
  // no document, context or application mode.
  GPostScript(const GPostScript& other);
  GPostScript& operator=(const GPostScript& other) = delete;
  ~GPostScript() override;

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

  // ---- command visits ----
  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t DocumentEnd(GDocumentEnd& command) override;
  uint16_t PageStart(GPageStart& command) override;
  uint16_t PageEnd(GPageEnd& command) override;
  uint16_t JobAbort(GJobAbort& command) override;
  uint16_t PassThrough(GPassThroughCommand& command) override;
  uint16_t DownloadHeader(GDownloadHeaderCommand& command) override;

  // ---- attribute visits ----
  // Setting 601 (pass-through in default space); other attributes as the base.
  uint16_t SetValueAttribute(GValueAttribute& attribute) override;
  // The page's base transformation and then the attribute's, inside a page.
  uint16_t SetTransform(GTransformAttribute& attribute) override;

  // ---- drawing visits (psdraw.cpp) ----
  uint16_t DrawArcPath(GShapeGraphic& graphic) override;
  uint16_t DrawChordPath(GShapeGraphic& graphic) override;
  uint16_t DrawPiePath(GShapeGraphic& graphic) override;
  uint16_t DrawEllipse(GEllipseGraphic& graphic) override;
  uint16_t DrawRectangle(GRectangleGraphic& graphic) override;
  uint16_t DrawRoundRectangle(GShapeGraphic& graphic) override;
  uint16_t DrawPolyBezier(GPolyBezierGraphic& graphic) override;
  uint16_t DrawPolyBezierTo(GPolyBezierToGraphic& graphic) override;
  uint16_t DrawPolyLine(GPolyLineGraphic& graphic) override;
  uint16_t DrawPolyLineTo(GPolyLineToGraphic& graphic) override;
  uint16_t DrawPolygon(GPolygonGraphic& graphic) override;
  uint16_t DrawPath(GPathGraphic& graphic) override;
  uint16_t BeginScanLines(GGraphic& graphic) override;
  uint16_t DrawScanLines(GShapeGraphic& graphic) override;
  uint16_t EndScanLines(GGraphic& graphic) override;
  // The shapes by the kind of their body, for the visits of every class
  // that draws as one of them.
  uint16_t DrawEllipseShape(GShapeGraphic& graphic);
  uint16_t DrawPolyLineShape(GShapeGraphic& graphic);
  uint16_t DrawPolyLineToShape(GShapeGraphic& graphic);
  uint16_t DrawPolyBezierToShape(GShapeGraphic& graphic);

  // ---- graphic-state visits (psdraw.cpp) ----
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

  // ---- images (psimage.cpp) ----
  uint16_t DrawRaster(GRasterGraphic& graphic) override;
  // Writes `source` of the bitmap as an image filling `destination`, or as
  // a pattern of the destination's size left on the operand stack. False
  // when nothing was written.
  virtual bool DrawImage(const GBitmap& bitmap, const GRect& source, const GRect& destination, bool pattern,
                         int32_t transparency);
  bool DrawWithBrush(const GBitmap& image, const GRect& source, const GRect& destination, uint8_t rop);
  // A box under an operation that reads no source, where painting the
  // brush would not print it: its result over white paper, a colour for a
  // solid brush or an image worked out on the host. False when the brush
  // prints the operation, the operation reads a source (a figure has none:
  // it is filled with the brush) or nothing could be written; true, with
  // nothing painted, for an operation that leaves white paper white.
  bool PaintResultOverWhite(const GRect& box, uint8_t rop);
  // The brush colour call of `rgb` (red first), where the printer's differs.
  void WriteBrushColour(const uint8_t* rgb);

  // ---- generator operations ----
  uint16_t RemoveFont(const std::string& name) override;
  uint16_t SetPenPaint(GPaint& paint) override;
  uint16_t SetPenColor(GColorPaint& paint) override;
  uint16_t SetBrushPaint(GPaint& paint) override;
  uint16_t SetBrushColor(GColorPaint& paint) override;
  // Writes the paint's bitmap as a pattern of `kind` (1 brush, 2 pen) and
  // leaves it on the operand stack: 1 when written, 0 when the paint has no
  // usable bitmap (nothing written).
  virtual int32_t RealizePattern(GPaint& paint, int32_t kind);
  // The side in device pixels of the square tile the pattern is drawn as.
  int32_t PatternSide(const GPatternSource& pattern, const GBitmap& bitmap) const;

  // ---- text and downloaded fonts (pstext.cpp, psfontdownload.cpp) ----
  uint16_t DrawTextString(GTextStringGraphic& graphic) override;
  uint16_t DownloadFace(GDownloadFace& command) override;
  // Rebinds the /F names of every defined sub-font of font `number` to an
  // empty font, so the interpreter may reclaim the glyphs; clears the marks.
  void DeleteFont(int32_t number, int32_t kind);
  GPSFontList* ResidentFonts();
  GPSCharCodeMap* CharCodes();
  // The font state of the document, made on first use.
  GPSFontState& FontState();
  // "[ matrix ] angle name DF ": /Fnnnsss for a downloaded record, the
  // printer font's name with its re-encoding suffix for a resident one.
  void SelectFont(GFont& font, const GPSFontRef& record, int32_t encoding, int32_t subFont);
  // The brush as fill colour, then per sub-font the position, the font and
  // the show.
  void ShowText(GFont& font, const GPSFontRef& record, int32_t encoding, const GTextString& text,
                const GTextEscapements* escapements, GPoint position);
  // A download record for the font (attached to it and listed): Type 42 or
  // Type 1 for TrueType fonts as the job's format says and the font's data
  // allow, Type 3 otherwise.
  GPSFontRef* MakeDownloadRecord(GFont& font, int32_t encodingClass, int32_t textEncoding);
  // A record of the first printer-resident font that matches, attached and
  // listed; null when none does or the font asks for none.
  GPSFontRef* FindResidentFont(GFont& font);
  // The re-encoding vector of an encoding, once per job.
  void SendEncoding(int32_t encoding);
  // A whole table of a TrueType font by tag index (fonts/tablecache.h);
  // empty when the font has none (psglyphtable.cpp).
  static std::vector<uint8_t> TrueTypeTable(GFont& font, int32_t tagIndex);
  // The glyphs of sub-font s's codes through the font's character map, for
  // a whole face (code page 1252 values) or for text in `encoding` (the
  // encoding its codes are in, which is not the font's charset when a run
  // falls back from a printer font; glyph indexes for encoding 1).
  static PSGlyphTable BuildGlyphTable(GFont& font, int32_t subFont, bool whole, int32_t encoding);
  // What the generator does with a font (the classification answers below).
  uint16_t ClassifyFont(GFont& font);
  // A font known by its description: the matching printer font and the text
  // its list maps to the font id (key kind 0) or charset (1).
  uint16_t ClassifyFontInfo(const GFontInfo& font, int32_t mode, int32_t keyKind, const std::string** outData,
                            const GDeviceFontDescription** outDescription);
  uint16_t QueryFontSupport(GFont& font) override { return ClassifyFont(font); }
  uint16_t MatchDeviceFont(const GFontInfo& font, int32_t mode, int32_t keyKind, const std::string** outData,
                           int32_t /*italic*/, int32_t /*weight*/,
                           const GDeviceFontDescription** outDescription) override {
    return ClassifyFontInfo(font, mode, keyKind, outData, outDescription);
  }
  // Classification answers.
  static constexpr uint16_t kCannotPrint = 128;
  static constexpr uint16_t kNotDownloaded = 4;
  static constexpr uint16_t kPrinterFont = 8;
  static constexpr uint16_t kScalable = 16;
  static constexpr uint16_t kBitmap = 32;
  // The device-font list of the printer's PostScript fonts, the only one
  // that font substitution 2 searches.
  static constexpr int32_t kPostScriptFontList = 424;

  // ---- procsets ----
  // The name of procset 0 whatever the index; answers 1.
  int32_t GetProcSetName(int32_t index, std::string& name) const;
  // The procset a download request of `headerId` gets (the procset-download
  // escape asks it): whether there is one, and its name. Every id gets the
  // generator's own procset.
  static bool FindProcSet(uint16_t headerId, std::string* name);
  int32_t WriteProcSet(int32_t index) { return writer_->WriteProcSet(index); }

  // ---- document structure ----
  // Header, prolog and setup; with ctrlD a Ctrl-D goes first.
  int32_t WriteHeader(bool ctrlD);
  // Switches between driver drawing (1) and pass-through data (2).
  void SetContext(int32_t context);
  // The latched port error, once.
  uint16_t TakeWriteError();
  // The sink of the writer: hands the buffer to the port while writing is
  // enabled, latching the first failure, and lets the port check itself.
  void Flush(const uint8_t* buffer, uint32_t length);

  // ---- state, for the drawing writers and for tests ----
  GPSWriter& Writer() { return *writer_; }
  const GPSWriter& Writer() const { return *writer_; }
  uint16_t GetPortError() const { return portError_; }
  bool IsWriteEnabled() const { return writeEnabled_ != 0; }
  uint16_t GetXResolution() const { return xResolution_; }
  uint16_t GetYResolution() const { return yResolution_; }
  bool IsColorOutput() const { return colorOutput_ != 0; }
  bool IsPatternScaling() const { return patternScaling_ != 0; }
  bool IsHighQuality() const { return highQuality_ != 0; }
  uint16_t GetCompressBitmaps() const { return compressBitmaps_; }
  GDitherMatrix* GetDitherMatrix() const;
  GMedia* GetCurrentMedia() const;
  int32_t GetContext() const { return context_; }
  int32_t GetApplicationMode() const { return applicationMode_; }
  bool IsSaveAroundPassThrough() const { return saveAroundPassThrough_ != 0; }
  bool IsForceBitmap() const { return forceBitmap_ != 0; }
  bool IsPassThroughInDefaultSpace() const { return passThroughDefaultSpace_ != 0; }
  bool IsHeaderPending() const { return headerPending_ != 0; }
  int32_t GetPagesStarted() const { return pagesStarted_; }
  int16_t GetLastX() const { return lastX_; }
  int16_t GetLastY() const { return lastY_; }
  void SetLastPoint(int16_t x, int16_t y) { lastX_ = x, lastY_ = y; }
  int16_t GetCurrentTray() const { return currentTray_; }
  const std::string& GetCurrentMediaType() const { return currentMediaType_; }
  // Font state that the font download and text output keep here.
  bool IsType1Sent() const { return type1Sent_ != 0; }
  void SetType1Sent(bool sent) { type1Sent_ = sent ? 1 : 0; }
  bool IsType3Sent() const { return type3Sent_ != 0; }
  void SetType3Sent(bool sent) { type3Sent_ = sent ? 1 : 0; }
  bool IsType42Sent() const { return type42Sent_ != 0; }
  void SetType42Sent(bool sent) { type42Sent_ = sent ? 1 : 0; }
  int16_t GetTrueTypeFormat() const { return trueTypeFormat_; }
  // How TrueType fonts are downloaded in this job: 8 as Type 42 fonts,
  // anything else as Type 1 fonts.
  int16_t GetDownloadFormat() const { return downloadFormat_; }
  int16_t GetFontSubstitution() const { return fontSubstitution_; }
  int32_t GetResidentEncoding() const { return residentEncoding_; }
  void SetResidentEncoding(int32_t encoding) { residentEncoding_ = encoding; }
  // The job's gray level of a colour.
  uint8_t GrayOfJob(uint8_t red, uint8_t green, uint8_t blue) const;

 protected:
  MAssociationList* FindAssociationList(int32_t id);
  uint32_t JobApplicationFlags() const;
  // The text of an option table (own configuration first); empty when none.
  std::string OptionText(int32_t tableId, int32_t option);
  // Called when a document starts or ends, for the font state of the job
  // (the definition table of downloaded fonts).
  virtual void ClearFontDefinitions();

 private:
  class Sink : public GPSWriterSink {
   public:
    explicit Sink(GPostScript* owner) : owner_(owner) {}
    int32_t GetValue() const override { return owner_->writeEnabled_; }
    void Flush(const uint8_t* buffer, uint32_t length) override { owner_->Flush(buffer, length); }

   private:
    GPostScript* owner_;
  };

  // Settings of the job and of each page into the generator and the writer
  // (pssettings.cpp).
  void ReadJobSettings(GState* job, const std::u16string& documentName);
  void ReadColourSettings(GState* job);
  void ReadHalftoneSettings(GState* job);
  void ReadOutputSettings(GState* job);
  void ChooseDitherMatrix();
  // Whether the printer's PJL header asks for the job's copies (QTY).
  bool JobWrapperMakesCopies(GState* job, int32_t copies) const;
  void ReadPageSettings(GState* page, GState* job);
  void ReadTray(GState* page);
  void ReadMedia(GState* page, GState* job);
  void ReadColourRendering(GState* job);
  void ReadEdgeToEdge(GState* job);
  StoredFields StoredFieldsOf();
  // Drawing helpers (psdraw.cpp): the O and P around a figure outside a
  // path, the box operands, point lists after their procedure, the first
  // point of a figure.
  void BeginFigure();
  void EndFigure();
  void WriteBox(const GRect& box);
  // A rectangle of its own painted with the brush (the procset's B).
  void PaintBox(const GRect& box);
  void WritePoints(const GPoint* points, uint32_t count, uint32_t token, const GPoint* first = nullptr);
  void WriteMoveTo(const GPoint& point);
  void WriteCurves(const GPointList& list);
  uint16_t DrawChordFigure(GShapeGraphic& graphic, uint32_t token);
  void WritePen(GPen& pen, const int16_t* dashes, uint32_t count);
  void WriteClipMode(const GClip& clip);
  void WriteClipRegion(const GClip& clip);
  void WriteClipRectangle(const GRect& rect);
  // O, and for an exterior clip the rectangle around device space.
  void BeginClipOutline(const GClip& clip);
  void WriteRectangleClip(const GClip& clip, const GRect* rects, size_t count);
  // The first device font that matches the description (font substitution
  // deciding which lists count), and its list.
  const GDeviceFontDescription* FindDeviceFontFor(const GFontInfo& info, GDeviceFontList** list = nullptr);
  GDeviceFontListComposite* DeviceFontLists();
  // How this job matches printer fonts (font substitution, code pages).
  PrinterFontRules PrinterRules() const;
  // The font procedures for pass-through data, once per document.
  void WriteFontProcedures(bool withEncodings);
  void ReleaseResidentFonts();
  // Calls of the drawing state, left out when the printer holds the value
  // already (psdraw.cpp).
  void ForgetSentState();
  void WriteStateCall(int32_t& known, int32_t value, uint32_t token);
  void WriteDash(const int16_t* dashes, uint32_t count);
  void WriteClipToPage();
  // The run's show by the current font's width table, the advances it
  // lacks added first; false (nothing written) when a displacement differs
  // from the table's.
  bool ShowByWidths(const uint8_t* codes, uint32_t count, const int16_t* dx, int32_t bold);
  void ShowRun(const uint8_t* codes, uint32_t count, const int16_t* dx, const int16_t* dy, int32_t bold);
  void WritePaintKey(int32_t& known, int32_t key, uint32_t token, const uint8_t* values, uint32_t count);

  Sink sink_{this};
  std::unique_ptr<GPSWriter> writer_;
  int16_t persistedWord_ = 1;
  uint16_t portError_ = 0;
  int32_t writeEnabled_ = 1;
  uint16_t xResolution_ = 600;
  uint16_t yResolution_ = 600;
  int32_t colorOutput_ = 1;
  GCountedPtr currentMedia_;
  int32_t patternScaling_ = 0;
  int32_t highQuality_ = 0;
  uint16_t compressBitmaps_ = 0;
  GCountedPtr ditherMatrix_;
  int32_t headerPending_ = 0;
  int32_t pagesStarted_ = 0;
  int32_t saveAroundPassThrough_ = 0;
  int32_t forceBitmap_ = 0;
  int32_t context_ = kNoContext;
  int32_t passThroughDefaultSpace_ = 0;
  int16_t lastX_ = 0;
  int16_t lastY_ = 0;
  int16_t currentTray_ = -1;
  std::string currentMediaType_;
  int32_t type1Sent_ = 0;
  int32_t type3Sent_ = 0;
  int32_t type42Sent_ = 0;
  int16_t trueTypeFormat_ = 0;
  int16_t downloadFormat_ = 8;
  int16_t fontSubstitution_ = 2;
  int32_t residentEncoding_ = 0;
  int32_t applicationMode_ = 0;
  // The procset's arc direction as the drawing last set it (it starts at 1).
  int32_t arcDirection_ = 1;
  // The model's values, restored at every document start: a job without
  // the setting gets these, never the previous job's.
  struct JobDefaults {
    int32_t colorOutput = 1;
    int32_t patternScaling = 0;
    int32_t highQuality = 0;
    uint16_t compressBitmaps = 0;
    int16_t trueTypeFormat = 0;
    int16_t fontSubstitution = 2;
  };
  JobDefaults jobDefaults_;
  // The drawing state as the printer holds it, so that a call that would
  // restate it is left out: the procset's values (raster operation,
  // transparency, image colour space, fill and clip rules, brush and pen)
  // and the graphic state's (line width, dash, cap, join, miter limit, a
  // clip to the page, the font selected, the text colour). -1 is not known:
  // the next call is written. All of it is forgotten where the interpreter
  // may change it behind the generator: page boundaries (the page's
  // grestore), pass-through data, procsets sent again.
  struct SentState {
    int32_t rop = -1;
    int32_t transparency = -1;
    int32_t imageSpace = -1;
    int32_t fillMode = -1;
    int32_t clipMode = -1;
    int32_t width = -1;
    int32_t cap = -1;
    int32_t join = -1;
    int32_t miter = -1;
    // Kind in the top byte (0 none, 1 gray, 2 RGB), the colour below.
    int32_t brush = -1;
    int32_t pen = -1;
    bool dashKnown = false;
    std::vector<int16_t> dash;
    bool clipIsPage = false;
    // The last font selection's text; empty when not known.
    std::string font;
    // The writer's call count after the last text run: while no procedure
    // call came since, the brush is still the current colour.
    uint64_t textColourMark = UINT64_MAX;
    bool textColour = false;
    // The width tables made, by font selection, and the current one.
    struct WidthTable {
      int32_t number = 0;
      std::array<int16_t, 256> advance{};
      std::bitset<256> known;
    };
    std::map<std::string, WidthTable> widthTables;
    int32_t currentWidthTable = -1;
  };
  SentState sent_;
  // What the brush last applied paints, for raster operations that combine
  // it with an image on the host.
  GBrushTile brushTile_;
  // Whether the page set a raster operation: before any, an image is drawn
  // as it is and a figure filled with the brush.
  int32_t ropSetOnPage_ = 0;
  std::shared_ptr<GPSFontState> fontState_;
};
