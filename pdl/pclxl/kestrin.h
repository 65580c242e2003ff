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
// Downloaded fonts (the resident-font list, the glyph-id allocator, the font
// cache of the page start) and the drawing, image and text visits arrive with
// the font, path and text writers; this class frames jobs and pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdl/pclxl/xloperators.h"
#include "pdl/pclxl/xlstream.h"
#include "pipeline/pdl.h"

class GConfiguration;
class GDitherMatrix;
class GMedia;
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
  // Document and page ends go through the children first, then to the
  // generator; every other command the other way round.
  GCommand* Process(GCommand* command) override;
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

  // ---- plain attribute visits: each only clears the changed mark ----
  uint16_t SetValueAttribute(GValueAttribute& attribute) override;
  uint16_t SetStringAttribute(GStringAttribute& attribute) override;
  uint16_t SetEnumAttribute(GEnumAttribute& attribute) override;
  uint16_t SetRangeAttribute(GRangeAttribute& attribute) override;

  // ---- generator operations still answered by the drawing and font writers ----
  uint16_t RemoveFont(const std::string& name) override;
  uint16_t SetPenPaint(GPaint& paint) override;
  uint16_t SetPenColor(GColorPaint& paint) override;
  uint16_t SetBrushPaint(GPaint& paint) override;
  uint16_t SetBrushColor(GColorPaint& paint) override;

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
  // this document, once; else 0.
  uint16_t TakeLatchedError();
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
  void SetDuplexAllowed(bool allowed) { duplexAllowed_ = allowed ? 1 : 0; }

 protected:
  // Configuration lookups: the generator's own configuration first, then the
  // device configuration (the printer's).
  MPersistentComponent* FindConfigurationNode(int32_t id);
  GConfiguration* DeviceConfiguration() const;
  // An association list of that id, own configuration first.
  MAssociationList* FindAssociationList(int32_t id);
  // A setting an administrator wrote (see the note at the top), or null.
  MPersistentComponent* FindTrustedSetting(int32_t id);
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

  void NewStream();
  // Bytes past the stream straight to the port (after flushing it), with the
  // sink's latch.
  void WriteRaw(const void* bytes, uint32_t length);
  // Flushes the stream and writes each string of the trusted raw-data list.
  void WriteRawPclXl();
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
  void ChooseDitherMatrix(GState* job);
  // The page start's steps, in order.
  void ResetGraphicState(GState* page);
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
};
