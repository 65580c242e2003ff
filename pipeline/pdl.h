// The base of the page-description generators (PCL XL, PostScript, PCL 5e).
//
// A generator is child 101 of the printer peripheral. The base keeps what all
// generators share: document, scan-line, path and page-marked state, the port
// taken from the document start, the job, the printer-resident font lists of
// the configuration, the printer-memory budget for downloaded fonts, and the
// output path: an 8192-byte buffer in front of a sink that latches the first
// port failure (pipeline/portsink.h). Generators with a buffer of their own
// (the PCL XL stream) hand full buffers to DeliverOutput instead.
//
// The page logic the languages share lives here too: the graphic state a
// page starts from, the configuration lookups and the generators' stored
// form, each with the language's ids passed in.
//
// Output errors are sticky for the whole document: once a write failed,
// OutputError answers the code at every later handler, so a generator that
// ends its handlers with it never reports lost output as success.
//
// The resident-font list and the glyph-id allocator belong to the generator
// subclasses' own classes; the base only owns and deletes them, so it holds
// them by type-erased owner.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "pipeline/geometry.h"
#include "pipeline/paint.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/portsink.h"
#include "pipeline/transform.h"
#include "settings/attrids.h"

class GAttributeComposite;
class GClip;
class GDevice;
class GDeviceFontDescription;
class GDeviceFontListComposite;
class GFont;
class GFontInfo;
class GRasterGraphic;

inline constexpr RWClassID kGeneratorClassId = 765;
// The group of the working settings that holds the graphic state graphic
// commands carry.
inline constexpr int32_t kGraphicStateGroupId = 244;

// The budget of printer memory for downloaded fonts. Comparisons are unsigned.
class GPrinterMemory {
 public:
  static constexpr uint32_t kDefaultLimit = 0x100000;

  // The outcome of a reservation: whether it was taken, and the free bytes
  // left afterwards. A reservation of exactly the free bytes is taken and
  // leaves 0 free; one that does not fit marks the budget full.
  struct Reservation {
    bool reserved;
    uint32_t freeBytes;
  };

  GPrinterMemory() = default;
  explicit GPrinterMemory(uint32_t limit) : limit_(limit) {}

  // Nothing used, the given limit; answers it.
  uint32_t SetLimit(uint32_t limit);
  // Nothing used; answers the limit.
  uint32_t ResetUsed();
  // limit - used, 0 when more is used than the limit.
  uint32_t GetFree() const { return used_ > limit_ ? 0 : limit_ - used_; }
  uint32_t GetLimit() const { return limit_; }
  uint32_t GetUsed() const { return used_; }
  void SetReserve(uint16_t reserve) { reserve_ = reserve; }
  uint16_t GetReserve() const { return reserve_; }

  [[nodiscard]] Reservation Reserve(uint32_t bytes);
  // Gives bytes back (used never drops below 0); answers the free bytes.
  uint32_t Release(uint32_t bytes);

  bool operator==(const GPrinterMemory& other) const = default;

 private:
  uint32_t used_ = 0;
  uint32_t limit_ = kDefaultLimit;
  uint16_t reserve_ = 1;
};

class GPDL : public GPeripheralComposite, public GPaintVisitor {
  PRN_DECLARE_ABSTRACT_COMPONENT(GPeripheralComposite, kGeneratorClassId)

 public:
  static constexpr int32_t kVersion = 1;
  // The printer's work space for downloaded fonts, in units of 10485 bytes.
  static constexpr int32_t kWorkSpaceAttributeId = AttributeId::WorkSpace;
  static constexpr uint32_t kWorkSpaceUnit = 10485;
  static constexpr int32_t kDeviceFontListId = AttributeId::DeviceFontLists;

  using FontMatch = int (*)(const GDeviceFontDescription& description, void* query);

  GPDL();
  GPDL(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
       int32_t addOnListId = kDefaultAddOnListId, int32_t addOnKind = kDefaultAddOnKind,
       int32_t addOnMode = kNoAddOns);
  // Copies the composite part and the document, scan-line, path and
  // page-marked state; the port, job, font helpers and font words start empty
  // and the memory budget at its default. The subclass's copy looks up the
  // device-font list (GetDeviceFontList).
  GPDL(const GPDL& other);
  ~GPDL() override;

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GPeripheralComposite::restoreGuts;
  using GPeripheralComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Takes the job and the port (the command's, or one made by name and then
  // owned and opened), sets up the memory budget and starts the output over.
  // 601 when no usable port can be had. The document state is left to the
  // generator, which calls this first.
  uint16_t DocumentStart(GDocumentStart& command) override;
  // Answers 0 and leaves the document state to the generator.
  uint16_t PageStart(GPageStart& command) override;
  // A text call's group: its graphics drawn in order (opaque box, text,
  // bars); the first failure is the answer.
  uint16_t DrawText(GTextGraphic& graphic) override;
  // A generator's routing: document and page ends go through the children
  // first and then to the generator, every other command the other way round,
  // so that what the children add at an end is written before it. A bundle's
  // commands come back one at a time.
  GCommand* Process(GCommand* command) override;

  // ---- generator operations ----
  virtual uint32_t ReleasePrinterMemory(uint32_t bytes);
  [[nodiscard]] virtual GPrinterMemory::Reservation ReservePrinterMemory(uint32_t bytes);
  // Deletes a downloaded font, named as it was downloaded, from the printer.
  virtual uint16_t RemoveFont(const std::string& name) = 0;
  // The pen and brush from a pattern paint and from a colour paint.
  virtual uint16_t SetPenPaint(GPaint& paint) = 0;
  uint16_t SetPenColor(GColorPaint& paint) override = 0;
  virtual uint16_t SetBrushPaint(GPaint& paint) = 0;
  uint16_t SetBrushColor(GColorPaint& paint) override = 0;
  // How the generator handles a font; the base takes every font (1).
  virtual uint16_t QueryFontSupport(GFont& font);
  // Whether a printer-resident font matches the font; the base clears the
  // out data and the out description and answers 1.
  virtual uint16_t MatchDeviceFont(const GFontInfo& font, int32_t mode, int32_t keyKind,
                                   const std::string** outData, int32_t italic, int32_t weight,
                                   const GDeviceFontDescription** outDescription);
  // The raster-operation code of a mix code.
  virtual uint16_t LevelValue(uint16_t mix);
  // The base takes no font selection (0).
  virtual int32_t AcceptsFontSelection();

  // ---- attribute visits ----
  // A generator reads its settings when a document or page starts, so a
  // visited attribute is only marked handled; the answer is
  // AttributeVisitAnswer.
  uint16_t SetValueAttribute(GValueAttribute& attribute) override;
  uint16_t SetStringAttribute(GStringAttribute& attribute) override;
  uint16_t SetEnumAttribute(GEnumAttribute& attribute) override;
  uint16_t SetRangeAttribute(GRangeAttribute& attribute) override;
  // 0 in the base; a generator that latches its stream's errors answers them.
  virtual uint16_t AttributeVisitAnswer() { return 0; }
  // Where a raster graphic of the current page can show: the media's
  // printable area taken back through the page transform last sent
  // (unbounded without a media), within the bounds of an interior clip (of
  // an even-odd one too when asked). False when nothing can show.
  bool RasterBound(const GMedia* media, bool evenOddClips, GRect* bound);
  // The generators' SetTransform tells the transform it sent: a page laid
  // in a cell or scaled gets it from a command of its own, which the
  // graphic state does not keep once later graphics are merged.
  void NoteTransform(const GTransformAttribute& transform) {
    sentTransform_ = SentTransform{transform.GetNormalizedRotation(), transform.GetOffset(), transform.GetScale()};
  }
  // The first clip in the group or the bundles it holds (a page placed in
  // a cell carries its cell's clip in a nested bundle).
  static GClip* GraphicClip(GAttributeComposite* group);
  // The part of a raster graphic that can show (within RasterBound), as the
  // image's source rectangle and its device rectangle; false when nothing
  // shows.
  bool VisibleRaster(const GRasterGraphic& graphic, const GMedia* media, bool evenOddClips, GRect* source,
                     GRect* destination);

  // ---- configuration ----
  // The printer's configuration (the device configuration), this
  // generator's own without a printer.
  GConfiguration* DeviceConfiguration() const;
  // The generator's own configuration first, then the device configuration.
  MPersistentComponent* FindConfigurationNode(int32_t id);
  // The texts of raw printer data setting `id` (one text, or a list of
  // them, in order). Such data goes to the printer unfiltered, so it is
  // taken only from settings an administrator wrote: the model (the
  // generator's settings, then its configuration) and the printer-level
  // groups 365, 366 and 368, which the DEVMODE never carries. False when
  // none of them has the setting.
  bool TrustedRawData(int32_t id, std::vector<std::string>* texts);

  // ---- the generators' stored form ----
  // What every generator stores after the base, in this order: its version,
  // a word of its own, the latched port error, the write switch, the two
  // resolutions and its colour word. StoredFields: the generator's own
  // fields of the form, in that order, to read the form into.
  using StoredFields = std::tuple<int16_t&, uint16_t&, int32_t&, uint16_t&, uint16_t&, int32_t&>;
  struct StoredForm {
    int16_t word = 0;
    uint16_t portError = 0;
    int32_t writeEnabled = 1;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    int32_t colour = 0;
    bool operator==(const StoredForm& other) const = default;
    StoredFields Fields() { return {word, portError, writeEnabled, xResolution, yResolution, colour}; }
  };
  static constexpr uint32_t kStoredFormSize = 20;
  static void SaveStoredForm(RWvostream& stream, int32_t version, const StoredForm& form);
  // Reads what follows the version (which the generator has checked);
  // false, with `form` as it was, when the stream fails.
  static bool ReadStoredForm(RWvistream& stream, StoredForm& form);

  // ---- page state ----
  // The graphic state (group `stateGroupId` of the working settings) at a
  // page start: the model's group of that id, when it has one, replaces its
  // content (the group object stays the one the chain knows); a copy of the
  // page group's transform, marked changed, replaces the state's. Every
  // attribute is then marked pending, in nested groups too: a page start
  // resets the printer's drawing state, so what the state still holds from
  // the page before goes out again with the page's first figure.
  void ResetGraphicState(GState* page, int32_t stateGroupId);
  // Marks the group and every attribute below it as not yet sent.
  static void MarkPending(GAttributeComposite* group);

  // ---- state ----
  bool GetDocumentFlag() const { return documentFlag_ != 0; }
  void SetDocumentFlag(bool on) { documentFlag_ = on ? 1 : 0; }
  bool GetScanLineFlag() const { return scanLineFlag_ != 0; }
  void SetScanLineFlag(bool on) { scanLineFlag_ = on ? 1 : 0; }
  bool InPath() const { return pathDepth_ > 0; }
  int16_t GetPathDepth() const { return pathDepth_; }
  void SetPathDepth(int16_t depth) { pathDepth_ = depth; }
  bool IsPageMarked() const { return pageMarked_ != 0; }
  void SetPageMarked(bool on = true) { pageMarked_ = on ? 1 : 0; }
  GDevice* GetJob() const { return job_; }
  GPrinterMemory& Memory() { return memory_; }
  const GPrinterMemory& Memory() const { return memory_; }

  // The font words of the generators: the font-question mark, the font-name
  // counter and the use-stamp counter.
  int32_t GetFontMark() const { return fontMark_; }
  void SetFontMark(int32_t mark) { fontMark_ = mark; }
  int32_t GetFontNameCounter() const { return fontNameCounter_; }
  void SetFontNameCounter(int32_t counter) { fontNameCounter_ = counter; }
  int32_t GetUseStampCounter() const { return useStampCounter_; }
  void SetUseStampCounter(int32_t counter) { useStampCounter_ = counter; }

  // ---- font helpers, owned ----
  template <typename T>
  void SetResidentFontList(T* list) {
    residentFonts_ = Owned(list, [](void* p) { delete static_cast<T*>(p); });
  }
  template <typename T>
  T* GetResidentFontList() const {
    return static_cast<T*>(residentFonts_.get());
  }
  template <typename T>
  void SetGlyphIdAllocator(T* allocator) {
    glyphIds_ = Owned(allocator, [](void* p) { delete static_cast<T*>(p); });
  }
  template <typename T>
  T* GetGlyphIdAllocator() const {
    return static_cast<T*>(glyphIds_.get());
  }

  // ---- printer-resident fonts ----
  // Looks up the font lists (id 414) of the configuration and keeps them;
  // without such lists an empty composite is kept. Answers what is kept.
  GDeviceFontListComposite* GetDeviceFontList();
  GDeviceFontListComposite* DeviceFonts() const;
  // The first description of the kept lists, in order, that the predicate
  // accepts: 1 and *found set, else 0.
  int32_t FindDeviceFont(FontMatch match, void* query, const GDeviceFontDescription** found);
  // The embedded composite for the generator's own lists, empty at construction.
  GDeviceFontListComposite* OwnDeviceFonts() const;

  // ---- output ----
  // Buffered bytes to the port; answers the latched output error.
  uint16_t WriteOutput(const void* bytes, uint32_t length);
  uint16_t WriteOutput(const std::string& text) {
    return WriteOutput(text.data(), static_cast<uint32_t>(text.size()));
  }
  uint16_t FlushOutput();
  // A block of a generator's own buffer straight to the port's sink.
  uint16_t DeliverOutput(const void* bytes, uint32_t length, uint32_t extra = 0);
  // The first port failure of this document, 0 while none.
  uint16_t OutputError() const { return output_.Sink().Error(); }
  const GPortSink& OutputSink() const { return output_.Sink(); }
  uint32_t PendingOutput() const { return output_.Pending(); }
  // Whether the sink asks the port IsDown as output goes (on by default).
  bool IsPortPolling() const { return output_.Sink().IsPolling(); }
  void SetPortPolling(bool on) { output_.Sink().SetPolling(on); }

 private:
  using Owned = std::unique_ptr<void, void (*)(void*)>;
  static Owned NoObject() { return Owned(nullptr, [](void*) {}); }
  void DeleteFontHelpers();
  void SetUpMemory();

  int32_t documentFlag_ = 0;
  int32_t scanLineFlag_ = 0;
  Owned residentFonts_ = NoObject();
  Owned glyphIds_ = NoObject();
  GCountedPtr ownDeviceFonts_;
  int32_t fontMark_ = 0;
  int32_t fontNameCounter_ = 0;
  int32_t useStampCounter_ = 0;
  int16_t pathDepth_ = 0;
  int32_t pageMarked_ = 0;
  // The page transform last sent on this page (none yet: the page's own).
  struct SentTransform {
    int32_t rotation = 0;
    GTransformAttribute::Offset offset{0, 0};
    GTransformAttribute::Scale scale{1.0f, 1.0f};
  };
  std::optional<SentTransform> sentTransform_;
  GDevice* job_ = nullptr;
  GCountedPtr deviceFonts_;
  GPrinterMemory memory_;
  GPortBuffer output_;
};
