// GGraphicsDeviceNT: the object behind every PDEV of the graphics library.
// It is the command producer of one printer (GDevice), holds the job's
// DEVMODE and settings (GDevmodeHolder) and is the printer's driver context.
// The driver server owns it; DrvEnablePDEV takes it from the server and
// DrvDisablePDEV hands it back, so one device serves many PDEVs in turn.
//
// Every DDI operation first runs the call-order check (CheckCallOrder): the
// engine's calls for one PDEV follow EnablePDEV, CompletePDEV, EnableSurface,
// then documents of pages, then DisableSurface and DisablePDEV; a call out of
// order answers its failure value with 401, a call after a failed send with
// 403, and changes nothing. Framework codes reach the engine as its last
// error through SetLastErrorFromCode.
//
// The document and page operations (devicelifecycle.cpp) turn the engine's
// StartDoc/StartPage/SendPage/EndDoc into document and page commands; the
// document start is sent with the first page, so a document without pages
// prints nothing. The capability records the engine asks at enable time are
// built in devicecaps.cpp, the vector drawing calls in devicepath.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdl/pclxl/pjl.h"
#include "pipeline/device.h"
#include "pipeline/geometry.h"
#include "platform/engine/engobj.h"
#include "settings/devmodeholder.h"
#include "winnt/bandsurfacent.h"
#include "winnt/formstore.h"
#include "winnt/pathattributes.h"

class GBitmap;
class GClip;
class GDeviceFontNT;
class GDeviceTextFontsNT;
class GFont;
class GFontInfo;
struct GFontRecordNT;
class GGraphic;
class GGraphicBundle;
class GPaint;
class GPathGraphic;
class GRasterGraphic;
class GRasterOperation;
class GPrinterIdentityNT;
struct DriverPDEV;

// What the call-order check is asked about.
enum DdiCallKind : int32_t {
  kCallEnablePDEV = 3,
  kCallCompletePDEV = 5,
  kCallDisablePDEV = 6,
  kCallResetNew = 7,
  kCallResetOld = 8,
  kCallEnableSurface = 9,
  kCallDisableSurface = 10,
  kCallStartDoc = 11,
  kCallEndDoc = 12,
  kCallStartPage = 13,
  kCallSendPage = 14,
  kCallStartBanding = 15,
  kCallNextBand = 16,
  kCallEscape = 17,
  kCallRealizeBrush = 18,
  kCallDrawing = 19,
};

// Codes of the check.
inline constexpr uint16_t kCallOutOfOrder = 401;
inline constexpr uint16_t kCallAfterFailure = 403;

// Device states (the producer's state word).
enum DeviceStateNT : int32_t {
  kDeviceDisabled = 0,
  kDeviceLeftByReset = 1,
  kDeviceEnabled = 2,
  kDeviceFailed = 3,
  kDeviceInDocument = 4,
};

// The page geometry of the job's paper, in pixels and millimetres.
struct PageGeometry {
  SIZEL printable;
  SIZEL millimetres;
  SIZEL physical;
  POINTL offset;
};

class GGraphicsDeviceNT : public GDevice, public GDevmodeHolder {
 public:
  GGraphicsDeviceNT(uint32_t printer, const std::u16string& printerName, const std::u16string& modelName,
                    const std::u16string& portName, HDEV identityDevice);
  ~GGraphicsDeviceNT() override;

  // ---- producer and context overrides ----
  uint32_t GetServerHandle() const override;
  bool IsAborted() override;
  const std::u16string& GetPortNameRef() override { return RefreshPrinterInfo(); }
  uint16_t EnsureDocumentStarted() override { return 0; }
  GAttributeComposite* FindSelectedWatermark() override { return nullptr; }
  uint32_t PrinterHandle() override { return printer_; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override;
  void InvalidateCaches(GPrinterIdentity* identity) override;

  // ---- PDEV and surface ----
  virtual int32_t EnablePDEV(DriverPDEV* pdev, const uint8_t* devmode, uint32_t devmodeSize, GDIINFO* gdiInfo,
                             uint32_t devInfoSize, DEVINFO* devInfo, const std::u16string& logicalAddress,
                             uint32_t patternCount, HSURF* patterns);
  virtual int32_t ResetPDEV(GGraphicsDeviceNT* fresh);
  virtual void CompletePDEV(HDEV engineDevice);
  virtual void DisablePDEV();
  virtual HSURF EnableSurface();
  virtual void DisableSurface();

  // ---- documents and pages ----
  virtual int32_t StartDoc(const char16_t* documentName, uint32_t jobId);
  virtual int32_t EndDoc(uint32_t flags);
  virtual int32_t StartPage(SURFOBJ* surface);
  virtual int32_t SendPage();
  // After a call of the job ended in an exception (memory ran out): what the
  // job prints can no longer be trusted, so a started job is aborted in the
  // chain and the device fails; nothing here throws.
  void AbandonJob() noexcept;
  virtual int32_t StartDocOnBitmap(SURFOBJ*, const char16_t*, uint32_t) { return 0; }
  virtual int32_t EndDocOnBitmap(SURFOBJ*, uint32_t) { return 0; }
  virtual int32_t StartPageOnBitmap(SURFOBJ*, SURFOBJ*) { return 0; }
  virtual int32_t SendPageOnBitmap(SURFOBJ*) { return 0; }

  // ---- drawing ----
  virtual int32_t StrokePath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* pen, POINTL* origin, LINEATTRS* line,
                             uint32_t mix);
  virtual int32_t FillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix,
                           uint32_t options);
  virtual int32_t StrokeAndFillPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill,
                                    POINTL* origin, uint32_t mix, uint32_t options);
  virtual int32_t Paint(CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, uint32_t mix);
  // Bit-block transfers (deviceblit.cpp): images, or rectangles without a
  // source.
  virtual int32_t BitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                         POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* origin, uint32_t rop4);
  virtual int32_t StretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                             RECTL* sourceRect);
  virtual int32_t CopyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destination,
                           POINTL* sourcePoint);
  // Describes a hatch (0..5) or pattern brush in the engine's record of the
  // brush (devicebrush.cpp).
  virtual int32_t RealizeBrush(BRUSHOBJ* brush, SURFOBJ* pattern, XLATEOBJ* xlate, uint32_t hatch);
  // Calls whose drawing is not built here: checked, then refused.
  virtual int32_t UnsupportedDrawing(DdiCallKind kind);
  virtual int32_t FontManagement(uint32_t mode, uint32_t inSize, const void* in, uint32_t outSize, void* out);

  // ---- escapes (deviceescape.cpp) ----
  // ExtEscape and DrawEscape of the application's device context: support
  // queries, application data for the printer, copies, capabilities and the
  // interface library's job information. Every payload is read within the
  // sizes given; nothing is written past the caller's output size.
  virtual int32_t Escape(uint32_t code, uint32_t inSize, const void* in, uint32_t outSize, void* out);
  virtual int32_t DrawEscape(uint32_t code, CLIPOBJ* clip, RECTL* rectangle, uint32_t inSize, const void* in);
  int32_t QueryEscapeSupport(uint32_t code);
  // Application data for the printer; the bytes taken, or 0.
  int32_t WritePassThrough(const uint8_t* data, uint32_t length);
  int32_t SendXLPassThrough(const uint8_t* data, uint32_t length);
  int32_t SetCopyCount(const void* in, uint32_t inSize, void* out, uint32_t outSize);
  int32_t GetTechnology(void* out, uint32_t outSize);
  int32_t ExtDeviceCaps(uint16_t index, uint32_t* value);
  int32_t SetColorOverride(const void* in, uint32_t inSize);
  int32_t SendManualDuplexFirstHalf(const void* in, uint32_t inSize);
  // The PostScript escapes: 0 unless the job's generator is PostScript.
  int32_t PostScriptEscape(uint32_t code, uint32_t inSize, const void* in, uint32_t outSize, void* out);
  int32_t QueryPostScriptEscape(uint32_t code);
  // Raw PostScript of an application; 0 with another generator.
  int32_t PostScriptPassThrough(const uint8_t* data, uint32_t length);
  // Sends the generator's procset `id` and copies its name into the output.
  int32_t DownloadHeader(const void* in, uint32_t inSize, void* out, uint32_t outSize);
  // The form store (postscriptescape.cpp): the capability mask, non-zero
  // when forms can be stored on the printer's disk.
  uint32_t IsFormStoreAvailable();
  int32_t BeginForm(const void* in, uint32_t inSize);
  int32_t EndForm(const void* in, uint32_t inSize, void* out, uint32_t outSize);
  int32_t PlaceForm(const void* in, uint32_t inSize);
  int32_t DeleteForm(const void* in, uint32_t inSize);
  int32_t GetFormCapabilities(void* out, uint32_t outSize);
  const GFormStore& FormStore() const { return formStore_; }
  int32_t ChannelMode() const { return channelMode_; }
  // The EPS value the application declared, or -1 when none.
  int32_t EpsValue() const;
  // Raw data goes to the chain at once and never starts a page: the page
  // start stays the application's (DrvStartPage).
  uint16_t SendPassThrough(const uint8_t* data, uint16_t length, RWClassID target, int32_t withBundle,
                           int32_t markPending, int32_t submit) override;
  // The chain's change flags, asked once per document.
  uint16_t ChangeFlags();

  // ---- banding (bandnt.cpp) ----
  virtual int32_t StartBanding(POINTL* origin);
  virtual int32_t NextBand(POINTL* origin);
  virtual int32_t BandInfo(void* ignored, SIZEL* pageSize, int32_t* scaledWidth, int32_t* scaledHeight);
  virtual int32_t StartBandingOnBitmap(SURFOBJ*, POINTL*) { return 0; }
  virtual int32_t NextBandOnBitmap(SURFOBJ*, POINTL*) { return 0; }
  // Blits whose target is an engine bitmap (the band): the engine's own
  // routines; `width` and `height` are those of the unscaled target, so a
  // scaled band stretches the source.
  virtual int32_t BitBltOnBitmap(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                 RECTL* destination, POINTL* sourcePoint, int32_t width, int32_t height,
                                 POINTL* maskPoint, BRUSHOBJ* brush, POINTL* origin, uint32_t rop4);
  virtual int32_t StretchBltOnBitmap(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                     XLATEOBJ* xlate, RECTL* destination, RECTL* sourceRect, POINTL* maskPoint,
                                     uint32_t mode);
  virtual int32_t CopyBitsOnBitmap(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                   RECTL* destination, POINTL* sourcePoint, int32_t width, int32_t height);
  GBandSurfaceNT& Band() { return band_; }
  // The page scale the band holds the page at (1.0 when the page is not scaled).
  GBandSurfaceNT::Factors PageFactors() const;

  // ---- text (devicetext.cpp) ----
  // One text call as one text graphic: TRUE, FALSE when the engine must draw
  // it, -1 when the submit failed.
  virtual int32_t TextOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
                          BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, uint32_t mix);
  // The font escapes: 8 the support query, 513 the face name, 514 the face
  // download; others fail with an invalid parameter.
  virtual int32_t FontManagement(FONTOBJ* font, uint32_t mode, uint32_t inSize, const void* in, uint32_t outSize,
                                 void* out);
  // The printer's name for the font, or F<number>000 for a downloaded one;
  // FALSE when the output cannot hold it with its terminator.
  int32_t GetFaceName(FONTOBJ* font, uint32_t outSize, void* out);
  // Outside a page the face waits for the next page's start: sending it at
  // once would open a page the engine has not started.
  int32_t DownloadFace(FONTOBJ* font, uint32_t inSize, const void* in);
  uint16_t SubmitPendingFaces();
  // The framework fonts text output made for this device's engine fonts.
  GDeviceTextFontsNT& TextFonts();

  // ---- path bracket (postscriptescape.cpp) ----
  // A finished bracket path stays with the path state for the clip escape.
  void FinishPath(int32_t argument) override;
  // An inner path closes when the application's path mode word is 2.
  int32_t ClosesNestedPath(int32_t argument) override;

  // ---- call order and errors ----
  uint16_t CheckCallOrder(int32_t kind) const;
  static void SetLastErrorFromCode(uint16_t code);
  static uint32_t EngineErrorOf(uint16_t code);
  static int32_t CharsetFromCodePage(uint32_t codePage);

  // ---- capability records (devicecaps.cpp) ----
  int32_t BuildGdiInfo(GDIINFO* info);
  int32_t BuildDevInfo(DEVINFO* info, uint32_t size);
  // 1 with the geometry of the job's paper (the printer's default paper when
  // the job's paper key has no media); 0 when neither has one.
  int32_t GetPageGeometry(PageGeometry* geometry);
  uint32_t PaletteColor(uint32_t index) const;

  // ---- job identity (devicelifecycle.cpp) ----
  // What the PJL writer asks about the device's running job.
  GPjlJobFacts JobFacts();
  const std::u16string& WideJobName() const { return wideJobName_; }
  const std::string& Utf8JobName() const { return JobText(); }
  std::string BuildJobName();
  void SetJobName();

  // ---- accessors ----
  DriverPDEV* Pdev() const { return pdev_; }
  void SetPdev(DriverPDEV* pdev) { pdev_ = pdev; }
  HSURF Surface() const { return surface_; }
  int32_t Stage() const { return stage_; }
  HDEV EngineDevice() const { return engineDevice_; }
  HDEV IdentityDevice() const { return identityDevice_; }
  uint32_t JobId() const { return jobId_; }
  bool SingleBand() const { return singleBand_ != 0; }
  const std::u16string& RefreshPrinterInfo();

  // ---- drawing state set by escapes ----
  // Output suppressed: drawing calls answer TRUE and send nothing.
  bool IgnoresOutput() const { return ignoreOutput_ != 0; }
  void SetIgnoreOutput(bool ignore) { ignoreOutput_ = ignore ? 1 : 0; }
  // Inside a path bracket the drawing calls' paths are collected, not sent.
  int16_t PathBracket() const { return pathBracket_; }
  void SetPathBracket(int16_t bracket) { pathBracket_ = bracket; }
  // The path collected in the bracket (null before its first graphic);
  // TakeCollectedPath hands it to the caller, who owns it.
  GPathGraphic* CollectedPath() const;
  GPathGraphic* TakeCollectedPath();
  // A clip every drawing call uses instead of its own (null: none); the
  // device keeps a reference.
  void SetClipOverride(GClip* clip);
  GClip* ClipOverride() const;
  // Every fill painted in one colour (0x00BBGGRR), with a transparent
  // pattern operation.
  bool HasColorOverride() const { return colorOverride_ != 0; }
  uint32_t OverrideColor() const { return overrideColor_; }
  void SetColorOverride(bool on, uint32_t colour) {
    colorOverride_ = on ? 1 : 0;
    overrideColor_ = colour;
  }
  // The paint of a brush (devicebrush.cpp): the override pattern when the
  // colour override is in force; for text, solid colours other than white
  // become black on a text-as-black job.
  GPaint* BrushPaint(BRUSHOBJ* brush);
  GPaint* TextBrushPaint(BRUSHOBJ* brush);
  // The last image made from an engine surface, reused while the same
  // surface is blitted again in a page; released at the page end.
  void ReleaseImageCache();
  // Drops what escapes set (ignored output, path brackets and their clip,
  // colour override, EPS, channel, an open form) and the last image; with
  // `withForms` also the form table and the form capabilities.
  void ClearEscapeState(bool withForms);
  // Drops the job-information texts the escapes stored.
  void ForgetJobInformation();

 protected:
  void SetStage(int32_t stage) { stage_ = stage; }

 private:
  int32_t RenderPath(PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill, POINTL* origin,
                     uint32_t mix, uint32_t options);
  int32_t FinishEndDoc(uint32_t flags, int32_t provisional);
  // A blit's graphic state (clip, brush or none, no pen, raster operation);
  // null, with the engine error set, when its clip cannot be built.
  GGraphicBundle* NewBlitBundle(CLIPOBJ* clip, GPaint* paint, uint16_t rop);
  GRasterGraphic* NewRaster(const GBitmap& image, const GRect& source, const GRect& destination,
                            GGraphicBundle* bundle, bool preScaled);
  // Submits; on failure maps the code, fails the device and answers false.
  bool SubmitBlit(GGraphic* graphic);
  // The drawing calls' shared start: the call-order check (FALSE with its
  // error) and ignored output (TRUE). Answers -2 when the call goes on.
  int32_t DrawingRefused();
  static constexpr int32_t kDrawingGoesOn = -2;
  // The image of an engine surface: cached, expanded from run-length data,
  // reduced to compressed gray for spooled pages, or over its own rows.
  GBitmap SurfaceToBitmap(SURFOBJ* surface, XLATEOBJ* xlate, bool mirrorVertically, bool mirrorHorizontally);
  bool SpoolsGrayImages();
  GClip* BuildClip(CLIPOBJ* clip);
  // A path call's clip: the page's and a rectangle's are shared (pathattributes.h).
  GClip* PathClip(CLIPOBJ* clip);
  bool AddPathAttributes(GGraphicBundle& bundle, CLIPOBJ* clip, BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill,
                         uint32_t mix, uint32_t options);
  GRasterOperation* OverrideRasterOperation() const;

  // ---- text (devicetext.cpp) ----
  static int32_t ClassifyFont(FONTOBJ* font);
  int32_t SelectTextMode(STROBJ* string, FONTOBJ* font, GFontRecordNT& record, int32_t fontClass);
  void EvaluateMode(FONTOBJ* font, GFontRecordNT& record, int32_t mode, int32_t slot, int32_t fontClass);
  GFontInfo FillFontInfo(FONTOBJ* font, int32_t mode, int32_t slot, int32_t fontClass);
  uint16_t MatchDeviceFont(const GFontInfo& info, FONTOBJ* font, std::string* name, std::string* coverage);
  GFont* CreateFont(FONTOBJ* font, GFontRecordNT& record, int32_t mode, int32_t fontClass, bool bitmap);
  GFont* TextFont(FONTOBJ* font, GFontRecordNT& record, int32_t mode, int32_t fontClass, bool bitmap);
  GGraphic* BuildTextString(STROBJ* string, FONTOBJ* font, GFont* textFont);
  GGraphicBundle* BuildTextGraphicState(CLIPOBJ* clip, BRUSHOBJ* brush, uint16_t rop);
  // The font of the face escapes (mode 16), numbered; null for other fonts.
  GDeviceFontNT* PrepareFaceFont(FONTOBJ* font, std::string* printerName);

  std::u16string portField_;
  uint32_t printer_ = 0;
  DriverPDEV* pdev_ = nullptr;
  HDEV engineDevice_ = nullptr;
  HSURF surface_ = nullptr;
  int32_t stage_ = 0;
  HDEV identityDevice_ = nullptr;
  uint32_t jobId_ = 0;
  SURFOBJ* pageSurface_ = nullptr;
  std::vector<uint32_t> bandPalette_;
  int32_t singleBand_ = 0;
  int32_t bandPage_ = 0;
  GBandSurfaceNT band_;
  std::u16string wideJobName_;
  int32_t charset_ = 0;
  // Escapes.
  static constexpr uint16_t kChangeFlagsUnknown = 0x8000;
  uint16_t changeFlags_ = kChangeFlagsUnknown;
  uint16_t StoreJobText(int32_t id, const void* in, uint32_t inSize);
  int32_t ReadBackJobText(void* out, uint32_t outSize);
  // Sends the owed document start; its code.
  uint16_t StartOwedDocument();

  int32_t ignoreOutput_ = 0;
  int16_t pathBracket_ = 0;
  GCountedRef collectedPath_;
  GCountedRef clipOverride_;
  GPathAttributesNT pathAttributes_;
  // PostScript escapes.
  GFormStore formStore_;
  static constexpr uint32_t kFormMaskUnknown = 0xFFFFFFFF;
  uint32_t formMask_ = kFormMaskUnknown;
  int32_t channelMode_ = 0;
  GCountedRef epsAttribute_;
  uint16_t SendFormCommand(GCommand* command);
  uint16_t SubmitPostScriptText(const std::string& text);
  uint32_t FormCapabilityMask();
  void SetEps(uint16_t value);
  // The path bracket's clip, after a clip or a graphic-state restore.
  void HoldPathClip(uint16_t mode);
  int32_t colorOverride_ = 0;
  uint32_t overrideColor_ = 0;
  GCountedRef cachedImage_;  // a GBitmap handle
  uint32_t cachedImageId_ = 0;
  uint32_t cachedMirror_ = 0;
  const void* cachedSource_ = nullptr;
  uint32_t cachedLength_ = 0;
  // Set when CreateFont refused a font above the bitmap glyphs' em bound:
  // the text fails as not supported, not for memory.
  bool fontTooLarge_ = false;
  std::vector<uint32_t> cachedTranslation_;
  std::shared_ptr<GDeviceTextFontsNT> textFonts_;
  std::vector<uint32_t> pendingFaces_;  // font keys of faces to download at the next page
};

// The device behind a driver-context pointer of the driver server, or null.
GGraphicsDeviceNT* DeviceOfContext(void* device);
