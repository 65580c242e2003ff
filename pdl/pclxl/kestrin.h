// The PCL XL generator: turns the command stream of a job into a PCL XL
// session (stream header, session, data source, pages) written through the
// output port.
//
// Output goes through an XLStream of its own, whose sink hands each full
// buffer to the port. The first failed port write is latched and disables
// writing for the rest of the document; each handler ends by answering the
// latched code once (TakeLatchedError), so the failure is reported by the
// handler during which it happened or the next one, and a later abort does not
// fail again. Both the latch and the stream start over at every document
// start: the generator lives in the cached chain across jobs, and a job after
// a failed one must print whole. A stream error (an operator or attribute the
// library refused) is reported once per document as kXLStreamFailed.
//
// PassThrough is legal only inside a page; outside one the interpreter
// discards the rest of the job. Pass-through data that arrives outside a page
// is therefore held and sent right after the next page's BeginPage. So that
// data arriving after the last page still has a page to go into, a page's
// EndPage is written when the next page starts or the document ends (the
// page's content itself is flushed at its end as before); data held at the
// document end goes into that last page. A job without any page drops it and
// reports kPassThroughDropped.
//
// Raw PCL XL data (attribute 986) goes to the printer unfiltered, so it is
// taken only from settings an administrator wrote: the model (the generator's
// settings and configuration) and the printer-level groups 365, 366 and 368,
// which the DEVMODE never carries. A job's own settings cannot supply it.
//
// The job object (the command producer) is opaque here; its application flags
// are asked through a query the producer side installs (SetApplicationFlagsQuery).
// The device configuration is the printer peripheral's, reached through the
// printer that holds the generator.
//
// Drawing (kestrindraw.cpp) writes paths with relative point runs, and the
// graphic-state visits (kestrinstate.cpp) write pen, brush, clip, raster
// operation and transform. Unchanged state is not sent twice: the generator
// keeps the attributes it last sent and applies a command's attribute only
// when it differs from the one sent of its kind (clearing its pending state
// either way). The very object sent is recognised by its address alone,
// any other is compared with it by class and value (a page read back from its
// spool file brings new objects with every command); values that come down
// to single operators (cap, join, fill mode, raster operation) are compared
// once more by the operator record when applied. BeginPage resets the
// printer's state, and so does a new page transform for everything set under
// the old one, so both forget what was sent. Images and raster patterns are
// written by kestrinimage.cpp and kestrinpattern.cpp; fonts are downloaded
// with the first text that needs them (kestrinfont.cpp, kestrindownload.cpp)
// and text runs are written by kestrintext.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdl/pclxl/xlgraphicstate.h"
#include "pdl/pclxl/xloperators.h"
#include "pdl/pclxl/xlstream.h"
#include "pipeline/geometry.h"
#include "pipeline/pdl.h"

class GAttributeComposite;
class GBitmap;
class GColorControl;
class GConfiguration;
class GDitherMatrix;
class GKestrinFontList;
class GKestrinFontRef;
class GKestrinGlyphIdAllocator;
class GMedia;
class GScaledFont;
class GTextEscapements;
class GTextString;
class GTTFontQueries;
class GVermaroAttribute;
class MAssociationList;

inline constexpr RWClassID kKestrinClassId = 767;
// The PCL XL stream refused an operator or attribute: the job's output is
// incomplete.
inline constexpr uint16_t kXLStreamFailed = 604;
// Pass-through data arrived outside a page of a job that has no page to carry
// it: the data was dropped.
inline constexpr uint16_t kPassThroughDropped = 605;

class GKestrin : public GPDL {
  PRN_DECLARE_COMPONENT(GKestrin, GPDL, kKestrinClassId)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kStreamSize = 8192;
  // A pass-through command for this class is written as PassThrough data.
  static constexpr RWClassID kPassThroughTarget = kKestrinClassId;

  using ApplicationFlagsOf = uint32_t (*)(const GDevice* job);
  // Installs the producer side's answer to "the job's application flags"
  // (null: none known, 0).
  static void SetApplicationFlagsQuery(ApplicationFlagsOf query);

  GKestrin();
  GKestrin(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
           int32_t addOnListId = kDefaultAddOnListId, int32_t addOnKind = kDefaultAddOnKind,
           int32_t addOnMode = kNoAddOns);
  // Copies the settings-derived fields; the copy gets a stream of its own and
  // no current media.
  GKestrin(const GKestrin& other);
  GKestrin& operator=(const GKestrin& other) = delete;
  ~GKestrin() override;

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
  uint16_t ManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
  uint16_t PageStart(GPageStart& command) override;
  uint16_t PageEnd(GPageEnd& command) override;
  uint16_t JobAbort(GJobAbort& command) override;
  uint16_t PassThrough(GPassThroughCommand& command) override;

  // ---- drawing visits (kestrindraw.cpp) ----
  uint16_t DrawArcPath(GShapeGraphic& graphic) override;
  uint16_t DrawChordPath(GShapeGraphic& graphic) override;
  uint16_t EndScanLines(GGraphic& graphic) override;
  uint16_t DrawPath(GPathGraphic& graphic) override;
  uint16_t DrawPiePath(GShapeGraphic& graphic) override;
  uint16_t DrawPolyBezier(GPolyBezierGraphic& graphic) override;
  uint16_t DrawPolygon(GPolygonGraphic& graphic) override;
  uint16_t DrawRectangle(GRectangleGraphic& graphic) override;
  uint16_t DrawRoundRectangle(GShapeGraphic& graphic) override;
  uint16_t DrawScanLines(GShapeGraphic& graphic) override;
  uint16_t BeginScanLines(GGraphic& graphic) override;
  // The bodies of the visits whose graphic classes the kernel device defines
  // (ellipse, poly-line, poly-line-to, Bezier-to): their visits call these.
  uint16_t DrawEllipseShape(GShapeGraphic& graphic);
  uint16_t DrawPolyLineShape(GShapeGraphic& graphic);
  uint16_t DrawPolyLineToShape(GShapeGraphic& graphic);
  uint16_t DrawPolyBezierToShape(GShapeGraphic& graphic);
  // The visits themselves (kestrinkernelshapes.cpp).
  uint16_t DrawEllipse(GEllipseGraphic& graphic) override;
  uint16_t DrawPolyLine(GPolyLineGraphic& graphic) override;
  uint16_t DrawPolyLineTo(GPolyLineToGraphic& graphic) override;
  uint16_t DrawPolyBezierTo(GPolyBezierToGraphic& graphic) override;

  // ---- graphic-state visits (kestrinstate.cpp) ----
  uint16_t SetBrush(GBrush& attribute) override;
  uint16_t SetCap(GCap& attribute) override;
  uint16_t SetClipToPage(GClipToPage& attribute) override;
  uint16_t SetClipToPath(GClipToPath& attribute) override;
  uint16_t SetClipToRectangles(GClipToRectangle& attribute) override;
  uint16_t SetClipToSingleRectangle(GClipToSingleRectangle& attribute) override;
  uint16_t SetColorMap(GColorMap& attribute) override;
  uint16_t SetDashedPen(GDashedPen& attribute) override;
  uint16_t SetFillMode(GFillMode& attribute) override;
  uint16_t SetHalftone(GHalftone& attribute) override;
  uint16_t SetJoint(GJoint& attribute) override;
  uint16_t SetMiterJoint(GMiterJoint& attribute) override;
  uint16_t SetNoBrush(GNoBrush& attribute) override;
  uint16_t SetNoPen(GNoPen& attribute) override;
  uint16_t SetPen(GPen& attribute) override;
  uint16_t SetRasterOperation(GRasterOperation& attribute) override;
  uint16_t SetTransform(GTransformAttribute& attribute) override;
  uint16_t LevelValue(uint16_t mix) override;
  // The graphic state (244): each attribute of the group and of the bundles in
  // it, sent only when it differs from the one last sent (see the note at the
  // top). Other groups as the base applies them.
  uint16_t ApplyAttributeGroup(int32_t groupId) override;
  // Attribute operators written since the document start, for the
  // state-cache measure.
  uint32_t GetStateWrites() const { return stateWrites_; }

  // ---- text (kestrintext.cpp) and fonts (kestrinfont*.cpp) ----
  uint16_t DrawTextString(GTextStringGraphic& graphic) override;
  uint16_t QueryFontSupport(GFont& font) override;
  uint16_t MatchDeviceFont(const GFontInfo& font, int32_t mode, int32_t keyKind, const std::string** outData,
                           int32_t italic, int32_t weight, const GDeviceFontDescription** outDescription) override;
  // The font selection: what SetFont and the character attributes select,
  // and the cache of what was last sent.
  struct FontSelection {
    std::string name;  // a font name, or a PCL font-selection string (holds an ESC)
    GReal size = 0;
    uint16_t symbolSet = 0;
    GReal boldValue = 0;
    GReal shearX = 0;
    GReal shearY = 0;
    GReal scaleX = 1;
    GReal scaleY = 1;
    GReal angle = 0;
    uint8_t subMode = 0;
    uint8_t writingMode = 0;
  };
  const FontSelection& CurrentFont() const { return currentFont_; }
  void ResetFontCache() { currentFont_ = FontSelection{}; }
  // The resident-font list and the glyph-id allocator, made on first use.
  GKestrinFontList* ResidentFonts();
  GKestrinGlyphIdAllocator* GlyphIds();
  static int32_t DownloadEncoding(int32_t textEncoding);
  static uint16_t SymbolSetFor(int32_t encoding);
  // A new resident font for the font, named, listed, attached to the font and
  // with its header (and a TrueType font's first characters) written.
  GKestrinFontRef* DownloadFont(GFont& font, int32_t downloadEncoding, int32_t textEncoding);
  // 1 when written; 0 when the font cannot be downloaded (nothing written).
  int32_t WriteTrueTypeFontHeader(GFont& font, GKestrinFontRef& resident, int32_t textEncoding);
  void WriteBitmapFontHeader(const GScaledFont& font, GKestrinFontRef& resident);
  void DownloadInitialGlyphs(GFont& font, GKestrinFontRef& resident);
  // Turns a TrueType font whose header cannot be written into a bitmap font.
  static void FallBackToBitmaps(GKestrinFontRef& resident);
  // The characters of the run that the font lacks (converted: the codes the
  // printer receives, position by position).
  void DownloadTrueTypeGlyphs(GFont& font, GKestrinFontRef& resident, const GTextString& text,
                              const GTextString& converted);
  void DownloadBitmapGlyphs(const GScaledFont& font, GKestrinFontRef& resident, const GTextString& text,
                            const GTextString& converted);
  // One TrueType character record (and those of missing components); the
  // character bytes written.
  uint32_t DownloadGlyph(GTTFontQueries& font, GKestrinFontRef& resident, uint16_t glyph, uint16_t code);
  // Font header data as ReadFontHeader pieces; with pad, zero-filled to a
  // multiple of 4.
  void WriteFontHeaderData(const uint8_t* bytes, uint32_t length, bool pad);
  void WriteFontTable(GTTFontQueries& font, int32_t table);
  // The printer-resident font for the font, listed and attached; null when none.
  using GPDL::FindDeviceFont;
  GKestrinFontRef* FindDeviceFont(GFont& font);
  // Writes what of the selection differs from the cache.
  void SetFont(const FontSelection& selection);
  void GetPageScale(GReal& x, GReal& y);
  // The scale bitmap glyphs of the font are drawn at: the page scale for
  // fonts that ask for it, else 1.
  void GlyphScale(const GFont& font, GReal& x, GReal& y);

  // ---- generator operations ----
  uint16_t RemoveFont(const std::string& name) override;
  uint16_t SetPenPaint(GPaint& paint) override;
  uint16_t SetPenColor(GColorPaint& paint) override;
  uint16_t SetBrushPaint(GPaint& paint) override;
  uint16_t SetBrushColor(GColorPaint& paint) override;
  // Writes the paint's bitmap as raster pattern `id`: 1 when written, 0 when
  // the paint has no usable bitmap (kestrinpattern.cpp).
  virtual int32_t DownloadPattern(GPaint& paint, int16_t id);

  // ---- images (kestrinimage.cpp) ----
  // Crops a raster graphic to its clip and the page and writes it.
  uint16_t DrawRaster(GRasterGraphic& graphic) override;
  // Writes `source` of the bitmap over `destination` as an image, or with
  // `pattern` as the definition of raster pattern `patternId`. False when
  // nothing was written (no rows, or pixels that cannot be read).
  virtual bool WriteImage(const GBitmap& bitmap, const GRect& source, const GRect& destination, bool pattern,
                          int16_t patternId);
  // Whether the part of the bitmap suits JPEG compression.
  virtual int32_t IsPhotographic(const GBitmap& bitmap, const GRect& source);

  // The gray level of a colour for a job printed in gray; the producer side
  // installs the job's converter (null: the standard weights).
  using GrayOf = uint8_t (*)(const GDevice* job, uint8_t red, uint8_t green, uint8_t blue);
  static void SetGrayQuery(GrayOf query);

  // With configuration attribute 1130 set to 1: whether the protocol is at
  // least 3.0; otherwise whether the font name holds a "!".
  using GPDL::AcceptsFontSelection;
  virtual int32_t AcceptsFontSelection(const std::string& fontName);

  // ---- own operations ----
  // The header line; with `plain` the comment is empty.
  virtual void WriteStreamHeader(bool plain);
  struct ProtocolClass {
    uint16_t protocolClass;
    uint16_t revision;
  };
  // 2.0 for jobs whose application flags ask for it (0x2000) or when the
  // configuration does not name both class (561) and revision (562).
  virtual ProtocolClass GetProtocolClass();
  virtual bool ProtocolAtLeast(uint16_t protocolClass, uint16_t revision);

  // The latched port error of this document, once; then a stream error of
  // this document, once; else 0. Every visit ends with it: nothing latched
  // and a sound stream is answered inline.
  uint16_t TakeLatchedError() {
    if (portError_ == 0 && stream_ != nullptr && XLStreamError(stream_.get()) == kXLNoError) return 0;
    return TakeLatchedErrorOnce();
  }
  // Page copies (257) of the page group into `copies` when present.
  static void GetPageCopies(GState* pageGroup, uint16_t& copies);

  // The sink of the stream: hands the buffer to the port while writing is
  // enabled, latching the first failure.
  int16_t Flush(XLStream& stream, uint32_t userValue, const uint8_t* buffer, int32_t length);

  // ---- state, for the drawing writers and for tests ----
  XLStream* Stream() const { return stream_.get(); }
  uint16_t GetPortError() const { return portError_; }
  bool IsWriteEnabled() const { return writeEnabled_ != 0; }
  uint16_t GetXResolution() const { return xResolution_; }
  uint16_t GetYResolution() const { return yResolution_; }
  bool IsColorOutput() const { return colorOutput_ != 0; }
  bool IsPatternScaling() const { return patternScaling_ != 0; }
  bool IsDepthFlagSet() const { return depthFlag_ != 0; }
  uint16_t GetCompression() const { return compression_; }
  uint16_t GetImageMode() const { return imageMode_; }
  bool IsEdgeToEdge() const { return edgeToEdge_ != 0; }
  GDitherMatrix* GetDitherMatrix() const;
  GMedia* GetCurrentMedia() const;
  int16_t GetSideCounter() const { return sideCounter_; }
  int16_t GetDuplexMode() const { return duplexMode_; }
  int16_t GetPageCopies() const { return pageCopies_; }
  int16_t GetTextMode() const { return textMode_; }
  int32_t GetPenKind() const { return penKind_; }
  int32_t GetBrushKind() const { return brushKind_; }
  bool IsTransparent() const { return transparentMode_ != 0; }
  int16_t GetCurrentX() const { return currentX_; }
  int16_t GetCurrentY() const { return currentY_; }
  void SetDuplexAllowed(bool allowed) { duplexAllowed_ = allowed ? 1 : 0; }

 protected:
  // An association list of that id, own configuration first.
  MAssociationList* FindAssociationList(int32_t id);
  // The job's application flags through the installed query.
  uint32_t JobApplicationFlags() const;

 private:
  class Sink : public XLSink {
   public:
    explicit Sink(GKestrin* owner) : owner_(owner) {}
    int16_t Flush(XLStream& stream, uint32_t userValue, const uint8_t* buffer, int32_t length) override {
      return owner_->Flush(stream, userValue, buffer, length);
    }

   private:
    GKestrin* owner_;
  };

  uint16_t TakeLatchedErrorOnce();
  void NewStream();
  // Path framing: NewPath before a figure and PaintPath after it, both only
  // outside a path.
  void BeginFigure();
  void EndFigure();
  // One figure written by `write`, leaving the cursor at the box's top left.
  uint16_t DrawBoxFigure(const GRect& box, const std::function<void(XLStream*)>& write);
  uint16_t SetColorSource(GColorPaint& paint, bool pen);
  // PaintPath, wrapped in opaque transfer modes where a transparent mode
  // would drop the fill.
  void PaintCurrentPath();
  // Relative point runs from the current point; the current point becomes the
  // last point. Units of 1 point (lines) or 3 points (curves).
  void WritePointRuns(const GPoint* points, uint32_t count, uint32_t unit);
  void WriteClipMode(int32_t fillRule);
  // Applies one attribute of class `type` and records it as the one sent of
  // its kind and id; answers its code. `place` is where its entry was found
  // before the visit, or -1; the hint becomes the entry's place.
  uint16_t ApplyAndRecord(GAttribute& attribute, RWClassID kind, RWClassID type, int64_t place, size_t& hint);
  void ForgetSentState();
  // Applying the graphic-state group (kestrinstate.cpp).
  struct GroupEntry;
  struct GroupList;
  struct GroupWalk;
  size_t& PlaceHintOf(int32_t id);
  void CompareWithSent(GroupEntry& entry, size_t& hint);
  bool WalkGroup(const GAttributeComposite& group, GroupWalk& walk);
  bool WalkOther(MPersistentComponent& child, RWClassID type, size_t& hint, GroupWalk& walk);
  static void CollectAttributes(const GAttributeComposite& group, GroupList& list);
  uint16_t ApplyEntry(const GroupEntry& entry);
  uint16_t ApplyInOrder(const GAttributeComposite& group);
  struct SentAttribute {
    RWClassID kind;
    // The attribute's own class (isA), which `kind` may group with others.
    RWClassID type;
    int32_t id;
    GCountedRef attribute;
  };
  // The place of the entry of that kind and id, looked for first at `hint`,
  // or -1.
  int64_t SentPlaceOfKind(RWClassID kind, int32_t id, size_t hint) const;
  // Whether the entry at that place (a valid one) holds an attribute equal
  // to this one, of class `type`.
  bool IsEqualSentAt(const GAttribute& attribute, RWClassID type, size_t place) const;
  // The page's colour treatment (kestrincolour.cpp).
  void WriteColorTreatment(GState* page);
  void WriteObjectColour(const GVermaroAttribute& grid);
  template <typename Control>
  uint8_t ResolveCell(const GVermaroAttribute& grid, int16_t row, int16_t column);
  uint8_t GrayOfJob(uint8_t red, uint8_t green, uint8_t blue) const;
  // The byte a colour control resolves to for this generator.
  uint8_t ResolveControl(const GColorControl& control, int32_t tableId);
  // Bytes past the stream straight to the port (after flushing it), with the
  // sink's latch.
  void WriteRaw(const void* bytes, uint32_t length);
  // Flushes the stream and writes each string of the trusted raw-data list.
  void WriteRawPclXl();
  // The page-description bytes driver extensions gave for the document's
  // start or end.
  void WriteExtensionData(GCommand& command);
  // Values a job's settings set; a job without the attribute gets the
  // model's value, never the previous job's.
  struct JobValues {
    int32_t colorOutput = 0;
    int32_t edgeToEdge = 0;
    int32_t patternScaling = 1;
    int32_t depthFlag = 0;
    uint16_t compression = 1;
    uint16_t imageMode = 0;
  };
  void ReadJobSettings(GState* job);
  StoredForm Stored() const;
  StoredFields StoredFieldsOf();
  void ChooseDitherMatrix(GState* job);
  // The page start's steps, in order.
  void AnnounceDitherMatrix();
  void DownloadDitherMatrix();
  // Fills the page set-up from the page group; answers the media-size name
  // and media type through the out strings the set-up points into.
  void ReadPageSetup(GState* page, XLPageSetup& setup, std::string& sizeName, std::string& mediaType);
  void ReadDuplexSetup(GState* page, XLPageSetup& setup);
  void ReadMediaSource(GState* page, XLPageSetup& setup, bool customKey);
  void ReadMediaSize(GMedia& media, XLPageSetup& setup, std::string& sizeName, std::string& mediaType);
  void EndSession();
  // Writes the EndPage of the last page if it is still due, and flushes.
  void ClosePendingPage();
  // Writes the pass-through data held for the next page.
  void WriteHeldPassThrough();
  void WritePassThrough(const uint8_t* data, size_t length);
  // Text: the font selections and the writing of one run (kestrintext.cpp).
  void SelectDeviceFont(GFont& font, const GDeviceFontDescription& device, int32_t encoding);
  void SelectTrueTypeFont(GFont& font, GKestrinFontRef& resident, int32_t encoding);
  void SelectBitmapFont(const GScaledFont& font, GKestrinFontRef& resident, int32_t encoding);
  // SetCursor (unless continuing the text before) and Text.
  void WriteText(GPoint position, const GTextString& text, const GTextEscapements* escapements, bool moveCursor);
  // The resident font of a run's font, found or made (never null).
  GKestrinFontRef* ResidentFontFor(GFont& font, int32_t textEncoding);
  // False, with nothing written, when no symbol set of the printer font
  // holds every character of the run.
  bool DrawDeviceRun(GFont& font, const GDeviceFontDescription& device, GTextStringGraphic& graphic);
  // A run in a downloaded font, split where its codes outgrow the font.
  void DrawDownloadedRun(GFont& font, GKestrinFontRef& resident, const GTextString& text,
                         const GTextEscapements* escapements, GPoint position);
  // Starts the resident fonts and glyph ids over (generator reset, abort).
  void NewFontHelpers();
  // The evictions that make room for `bytes` more (as far as any font can go),
  // sparing `keep`, the font the room is made for.
  void MakeRoom(uint32_t bytes, GKestrinFontRef* keep = nullptr);

  Sink sink_{this};
  XLStreamPtr stream_;
  int32_t transparentMode_ = 0;
  int32_t penKind_ = 0;
  int32_t brushKind_ = 0;
  int16_t textMode_ = 1;
  GCountedPtr currentMedia_;
  uint16_t portError_ = 0;
  int32_t writeEnabled_ = 1;
  uint16_t xResolution_ = 0;
  uint16_t yResolution_ = 0;
  int32_t colorOutput_ = 0;
  int32_t patternScaling_ = 1;
  int32_t depthFlag_ = 0;
  uint16_t compression_ = 1;
  uint16_t imageMode_ = 0;
  GCountedPtr ditherMatrix_;
  int32_t edgeToEdge_ = 0;
  int16_t currentX_ = 0;
  int16_t currentY_ = 0;
  int16_t pageCopies_ = 0;
  int16_t lastMediaSource_ = 0;
  std::string lastMediaType_;
  int16_t sideCounter_ = -1;
  int32_t duplexAllowed_ = 1;
  int16_t duplexMode_ = -1;
  bool streamErrorReported_ = false;
  // The model's values, restored at every document start.
  JobValues jobDefaults_;
  // BeginPage written and EndPage not yet due.
  bool pageOpen_ = false;
  // The last page ended; its EndPage (with these copies) is still to be written.
  bool pageEndPending_ = false;
  uint16_t pendingCopies_ = 1;
  std::vector<std::vector<uint8_t>> heldPassThrough_;
  // The graphic-state attributes last sent on this page, one per kind and id.
  std::vector<SentAttribute> sentState_;
  // Where the last attribute of an id (modulo 32) was found in it.
  std::array<size_t, 32> sentPlaceHints_{};
  // The operator values the printer holds on this page.
  XLGraphicState graphicState_;
  uint32_t stateWrites_ = 0;
  FontSelection currentFont_;
};
