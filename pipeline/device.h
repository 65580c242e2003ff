// GDevice: the command producer. It turns one print job into document, page
// and graphic commands and sends each through the chain root (the peripheral
// tree of the printer model), keeping what the graphics engine does not carry
// from call to call: the per-job flags read at job start, the document and
// page attribute groups built from the job settings, the graphic state, paths
// and clips (devicedrawing.cpp) and the page media (devicemedia.cpp).
//
// Every command goes through Send: a GErrorCommand anywhere in the chain's
// answer makes the producer send a job abort and enter its failed state, so a
// failed job never reaches a document end. Submit first starts the document
// and the page when they are due.
//
// The per-printer driver context is a virtual base; the host (the kernel
// device, a test producer) adds the settings holder and its own state. The job
// font table comes from the fonts layer through GJobFontTable; the producer
// maps itself to its driver-server handle for document starts (installed at
// load time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/component.h"
#include "core/gray.h"
#include "pipeline/devicestate.h"
#include "pipeline/peripheral.h"
#include "settings/drivercontext.h"

class GAttributeComposite;
class GCap;
class GClip;
class GCommand;
class GDocumentStart;
class GDocumentEnd;
class GGraphicBundle;
class GJobFontTable;
class GJoint;
class GMedia;
class GPageEnd;
class GPageStart;
class GPathGraphic;
class GPeripheralComposite;
class GState;

// Codes of the producer.
inline constexpr uint16_t kProducerFailedState = 403;  // the job failed, or no job is open
// An error command that carried no code of its own.
inline constexpr uint16_t kProducerUncodedError = 403;

// Port names of locally attached printers (attribute 1012 = 1).
bool IsLocalPortName(const std::u16string& port);

class GDevice : public virtual GDriverContext {
 public:
  static constexpr uint16_t kNoOrientation = 0x8000;
  static constexpr RWClassID kPostScriptClassId = 768;
  static constexpr RWClassID kPclXlClassId = 767;

  // The graphic state the engine does not carry.
  struct GraphicState {
    GRGBColor colour{255, 255, 255, 255};
    int32_t cap = 0;
    int32_t joint = 1;
    GReal miterLimit = 10.0f;
    int32_t fourth = 1;
  };

  GDevice();
  ~GDevice() override;
  GDevice(const GDevice&) = delete;
  GDevice& operator=(const GDevice&) = delete;

  // ---- producer operations ----
  virtual int32_t StartJob();
  // 2 tables, 1 weighted, otherwise fixed.
  virtual void SelectGrayConversion(int32_t method);
  virtual uint16_t SendPassThrough(const uint8_t* data, uint16_t length, RWClassID target, int32_t withBundle,
                                   int32_t markPending, int32_t submit);
  virtual uint32_t GetServerHandle() const = 0;
  // Watermark text of the host; the producer itself makes none.
  virtual void* CreateWatermarkFont(const void* description, int32_t paperExtent, int32_t extent);
  virtual void ReleaseWatermarkFont(void** font);
  virtual int32_t CreateWatermarkGraphic(std::u16string text, void* font, int32_t extent, uint32_t colour,
                                         GMedia* media, int32_t angle);
  virtual bool IsAborted() { return aborted_ != 0; }
  virtual void SetAborted(bool aborted) { aborted_ = aborted ? 1 : 0; }
  virtual const std::u16string& GetPortNameRef() { return PortName(); }
  virtual GState* BuildJobAttributes();
  virtual GDocumentStart* NewDocumentStart(const std::u16string& documentName, const std::u16string& portName);
  virtual GDocumentEnd* NewDocumentEnd();
  virtual GPageStart* NewPageStart();
  virtual GPageEnd* NewPageEnd();
  // Media records: new objects the caller owns, or null.
  virtual GMedia* MediaForPaperId(MediaKey key);
  virtual GMedia* StandardMedia(MediaKey key, int32_t orientation, uint16_t resolutionX, uint16_t resolutionY);
  // The media reduced to its printable area: a new record that replaces the
  // given one, which is deleted unless something else holds it.
  virtual GMedia* PrintableArea(GMedia* media);
  virtual uint16_t EnsurePageStarted();
  // Starts the document when the job is open (its document start is owed).
  virtual uint16_t EnsureDocumentStarted();
  // Takes the command (the caller's reference-free new command).
  virtual uint16_t Submit(GCommand* command);
  virtual uint16_t Send(GCommand* command);
  // Answers the previous copies value; *granted gets the count in force.
  virtual int16_t SetCopies(int16_t requested, int16_t* granted);
  virtual void ApplyCopiesAndCollation(GAttributeComposite* job364, GAttributeComposite* job362,
                                       GAttributeComposite* job363, GAttributeComposite* job365);
  virtual uint16_t StartDocument();
  virtual void ClearFontDatabase();
  virtual uint16_t SubmitIfScaleStale();
  // The watermark selection as a group 379 (a copy the caller owns).
  virtual GAttributeComposite* SelectedWatermarkGroup();
  // A copy of the selected watermark's list entry, or null.
  virtual GAttributeComposite* FindSelectedWatermark();
  // Path brackets nest at most kMaxPathDepth deep and saved graphic states
  // kMaxSavedStates deep; BeginPath answers the new depth, 0 when refused.
  static constexpr int16_t kMaxPathDepth = 32;
  static constexpr size_t kMaxSavedStates = 32;
  virtual int32_t BeginPath();
  virtual int32_t EndPath(int32_t argument);
  virtual int32_t PathOperation(int32_t argument, int32_t operation);
  // Path hooks of the host: the outermost path ended; whether a nested one closes.
  virtual void FinishPath(int32_t argument);
  virtual int32_t ClosesNestedPath(int32_t argument);
  virtual void SaveGraphicState();
  virtual void RestoreGraphicState();
  virtual int32_t HasWatermark();

  // ---- driver-context operations ----
  void* GetDevice() override { return static_cast<GDevice*>(this); }
  void* GetUIDriver() override { return nullptr; }
  // Job reset.
  void InvalidateCaches(GPrinterIdentity* identity) override;
  // Releases the per-job objects.
  virtual void ReleaseJobObjects();

  // ---- drawing state (devicedrawing.cpp) ----
  // The current bundle, emptied when the producer alone holds it.
  GGraphicBundle* CurrentBundle();
  // The current bundle as it is (null before the first CurrentBundle).
  GGraphicBundle* HeldBundle() const;
  // Null when the cap for the style was the last one handed out.
  GCap* CapForStyle(int32_t style);
  GJoint* JoinForStyle(int32_t style, GReal miterLimit);
  GraphicState& CurrentState() { return current_; }
  const GraphicState& InitialState() const { return initial_; }
  GClip* CurrentClip() const;
  GPathGraphic* CurrentPath() const;
  int16_t PathDepth() const { return pathDepth_; }
  size_t SavedStateCount() const { return stateStack_.size(); }
  // Drops the paths, saved states and path clip a job left behind.
  void ResetPathState();

  // ---- media (devicemedia.cpp) ----
  // Changes the media to the angle in place (keeping its id).
  void ReorientMedia(GMedia* media, int32_t angle);
  void ApplyPageMedia(GState* group, GAttributeComposite* job364);
  void AdjustForLargePaper(GState* group);
  void ResetLayoutFeatures(GState* group);

  // ---- job state ----
  GJobFontTable* GetFontTable() const { return fontTable_.get(); }
  bool IsTextAsBlack() const { return textAsBlack_ != 0; }
  bool IsTrueTypeAsBitmap() const { return trueTypeAsBitmap_ != 0; }
  int32_t RasterizeGraphics(int32_t flag) const;
  bool IsBooklet() const { return booklet_ != 0; }
  GGrayFunction GetGrayConverter() const { return grayConverter_; }
  const GGrayState& GetGrayState() const { return grayState_; }
  GPeripheral::Scale GetPageScale() const { return pageScale_; }
  bool IsPageScaled() const { return pageScaled_ != 0; }
  bool SupportsComplexClip() const { return deviceOption1_ != 0; }
  bool DeviceOption2() const { return deviceOption2_ != 0; }
  int16_t RenderMode() const { return renderMode_; }
  int16_t GrayMode() const { return grayMode_; }
  int16_t PassThroughMode() const { return passThrough_; }
  // The printer's administrator refused raw data ("PassThrough" is 0).
  bool RawDataForbidden() const { return rawDataForbidden_ != 0; }
  int16_t PostScriptTrueTypeMode() const { return psTrueTypeMode_; }
  int16_t PostScriptOption() const { return psOption_; }
  RWClassID GeneratorClassId() const { return generatorClassId_; }
  bool IsPostScript() const { return generatorIsPostScript_ != 0; }
  bool ChainScalingEnabled() const { return chainScaling_ != 0; }
  int32_t GetState() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  bool IsJobOpen() const { return jobOpen_ != 0; }
  void SetJobOpen(bool open) { jobOpen_ = open ? 1 : 0; }
  bool IsDocumentStarted() const { return documentStarted_ != 0; }
  bool IsPageOpen() const { return pageOpen_ != 0; }
  bool IsPagePending() const { return pagePending_ != 0; }
  void SetPageOpen(bool open) { pageOpen_ = open ? 1 : 0; }
  void SetPagePending(bool pending) { pagePending_ = pending ? 1 : 0; }
  int32_t PageCounter() const { return pageCounter_; }
  const std::u16string& DocumentName() const { return documentName_; }
  const std::u16string& DocumentPortName() const { return documentPort_; }
  void SetDocumentNames(const std::u16string& document, const std::u16string& port);
  const std::string& JobText() const { return jobText_; }
  void SetJobText(const std::string& text) { jobText_ = text; }
  void SetAttribute600(int16_t value) { attribute600_ = value; }
  void SetFirstSheetOverride(int32_t value) { firstSheetOverride_ = value; }
  int32_t FirstSheetOverride() const { return firstSheetOverride_; }
  uint16_t PageOrientation() const { return pageOrientation_; }
  GDeviceState& StateHolder() { return stateHolder_; }
  // The driver-server handle as of the last job start: what the job's fonts
  // are filed under, readable while the producer is being destroyed.
  uint32_t JobHandle() const { return jobHandle_; }

  // The chain root: the peripheral tree of the model; null without a model.
  GPeripheralComposite* ChainRoot() const;
  // Job group by id (362 .. 368) of the job settings, or null.
  GAttributeComposite* JobGroup(int32_t id) const;
  // Group 364: where the job settings keep no separate 364, the whole job
  // tree stands for it.
  GAttributeComposite* PrintGroup() const;

 private:
  static void ResetChain(GPeripheralComposite* root);
  void FoldInnermostPath();
  friend void RecomputeCopies(GDevice& device);
  void ReadJobFlags();
  void ReadPassThrough(MPersistentComponent* configuration);
  void ReadPostScriptModes(GAttributeComposite* job364);
  void ReadRenderMode(GAttributeComposite* job364, MPersistentComponent* capabilities);
  void ReadDeviceOptions(MPersistentComponent* capabilities);
  void ResetJobObjects();
  uint16_t CollectErrors(MPersistentComponent* result, bool* found);

  std::unique_ptr<GJobFontTable> fontTable_;
  int32_t jobOpen_ = 0;
  int32_t documentStarted_ = 0;
  std::u16string documentName_;
  std::u16string documentPort_;
  int32_t state_ = 0;
  int32_t pageOpen_ = 0;
  int32_t pagePending_ = 0;
  int16_t attribute600_ = 0;
  int32_t jobWord_ = 0;
  GDeviceState stateHolder_;
  GGrayState grayState_;
  GGrayFunction grayConverter_ = FixedGray;
  int32_t pageCounter_ = 0;
  GraphicState initial_;
  GraphicState current_;
  int32_t trueTypeAsBitmap_ = 0;
  int32_t textAsBlack_ = 0;
  int16_t renderMode_ = 1;
  int16_t psTrueTypeMode_ = -1;
  int16_t psOption_ = 0;
  // Paths.
  int16_t pathDepth_ = 0;
  GCountedRef path_;
  std::vector<GCountedRef> pathStack_;
  int32_t deviceOption1_ = 0;
  int32_t deviceOption2_ = 0;
  int32_t booklet_ = 0;
  // Saved graphic states, newest last.
  struct SavedState {
    GraphicState state;
    GCountedRef clip;
  };
  std::vector<SavedState> stateStack_;
  GCountedRef clip_;
  int32_t pathFlag_ = 0;
  int32_t bundleChanged_ = 0;
  int32_t aborted_ = 0;
  // Cached attributes.
  GCountedRef bundle_;
  GCountedRef cap_;
  GCountedRef joint_;
  GCountedRef miterJoint_;
  const GCap* lastCap_ = nullptr;
  int32_t firstSheetOverride_ = 0;
  // Page scaling.
  int32_t chainScaling_ = 0;
  GPeripheral::Scale pageScale_{1.0f, 1.0f};
  int32_t pageScaled_ = 0;
  GCountedRef documentGroup_;
  int32_t scaledPage_ = 0;
  int16_t grayMode_ = 0;
  RWClassID generatorClassId_ = 765;
  uint16_t pageOrientation_ = kNoOrientation;
  int16_t passThrough_ = 0;
  int32_t rawDataForbidden_ = 0;
  int32_t generatorIsPostScript_ = 0;
  std::string jobText_;
  uint32_t jobHandle_ = 0;

};

// Takes job groups 362, 363 and 364 out of the job settings, puts in those of
// the host's DEVMODE settings, then recomputes the copies.
void RefreshJobGroups(GDevice& device);
void RecomputeCopies(GDevice& device);
// Moves the job-information attributes of group 362 from source to target.
void CopyJobExtras(GDevice& target, GDevice& source);
