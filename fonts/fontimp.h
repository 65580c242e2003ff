// GFontImp: the shared body of a font, behind any number of GFont handles.
//
// A body holds the font's description and extra state, the font-metrics
// object that answers widths (the graphics library supplies it; the
// interface library has none, so widths answer 0 there), the link to the
// font's copy on the printer and the set of characters marked for sending.
// Every body takes a process-wide number at construction; its stamp grows
// with its content, so a stored handle can tell whether a body knows at least
// what it knew. The concrete fonts (TrueType, bitmap) derive from it in the
// graphics library and prepare characters for download.
//
// References: the body's own 16-bit count is held by handles and by the job's
// font database; the last holder deletes the body.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/component.h"
#include "fonts/fontinfo.h"
#include "fonts/shortarray.h"
#include "fonts/sparsebitset.h"

class GDownloadedFontRef;
class GFontMetrics;
class GTextString;

class GFontImp : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, 852)

 public:
  static constexpr int32_t kVersion = 1;

  // Empty, without metrics (for the class factory before a restore).
  GFontImp();
  // Copies the description and extra block, makes its font metrics through
  // the OS-services factory and takes the next font number.
  GFontImp(void* engineFont, const GFontInfo& description, const GFontExtra& extra);
  // Copies only the component part and starts empty.
  GFontImp(const GFontImp& other);
  GFontImp& operator=(const GFontImp&) = delete;
  ~GFontImp() override;

  RWClassID isA() const override { return kClassId; }

  // Kind flags: bit 0 the font gives glyph bitmaps, bit 1 it is TrueType.
  virtual int32_t FontKind() const = 0;
  virtual int32_t IsUsable() const = 0;

  // ---- the font protocol, in order ----
  virtual const GFontInfo& Info() const { return info_; }
  virtual const GFontExtra& Extra() const { return extra_; }
  virtual void* EngineFont() const { return engineFont_; }
  virtual int16_t HorizontalResolution() const { return info_.horizontalResolution; }
  virtual int16_t VerticalResolution() const { return info_.verticalResolution; }
  virtual int16_t Ascent() const { return info_.ascent; }
  virtual int16_t InternalLeading() const { return info_.internalLeading; }
  virtual int16_t ExternalLeading() const { return info_.externalLeading; }
  virtual int32_t Italic() const { return info_.italic; }
  virtual int32_t Underline() const { return info_.underline; }
  virtual int32_t StrikeOut() const { return info_.strikeOut; }
  virtual uint16_t Weight() const { return info_.weight; }
  virtual int32_t Charset() const { return info_.charset; }
  virtual GReal FirstRatio() const { return info_.firstRatio; }
  virtual GReal SecondRatio() const { return info_.secondRatio; }
  virtual int16_t Height() const { return info_.height; }
  virtual int32_t FixedPitch() const { return info_.fixedPitch; }
  virtual int32_t Family() const { return info_.family; }
  virtual int16_t AverageWidth() const { return info_.averageWidth; }
  virtual int16_t MaximumWidth() const { return info_.maximumWidth; }
  virtual uint16_t FirstChar() const { return info_.firstChar; }
  virtual uint16_t LastChar() const { return info_.lastChar; }
  virtual uint16_t DefaultChar() const { return info_.defaultChar; }
  virtual uint16_t BreakChar() const { return info_.breakChar; }
  virtual const std::string& FaceName() const { return info_.faceName; }
  virtual int32_t IsVertical() const { return info_.vertical; }
  virtual void Orientation(GAngle& angle) const { angle = extra_.orientation; }
  virtual void Escapement(GAngle& angle) const { angle = extra_.escapement; }
  virtual void ThirdAngle(GAngle& angle) const { angle = extra_.third; }
  virtual int32_t ExtraValue(int index) const { return index >= 0 && index < 3 ? extra_.values[index] : 0; }
  virtual uint16_t ExtraWord() const { return extra_.word; }
  virtual uint32_t Flags() const { return extra_.flags; }
  virtual void MarkForSaving() { saveFlag_ = 1; }
  // Nothing in the base; concrete bodies merge glyph data.
  virtual void Merge(GFontImp& other);
  // Adds one to the stamp (unless it is 0xFFFFFFFF) and answers it.
  virtual uint32_t Touch();
  // The widths of the text's characters into widths (made owned, and as
  // long as the text): 1, or 0 when neither the metrics nor the default
  // character's width can be had.
  virtual int32_t TextWidths(const GTextString& text, GShortArray& widths);
  // The widths of codes first..last into widths (position c - first).
  virtual int32_t RangeWidths(uint16_t first, uint16_t last, GShortArray& widths);
  virtual int32_t FirstExtent(int32_t* a, int32_t* b);
  virtual int32_t SecondExtent(int32_t* a, int32_t* b);
  virtual int32_t Ready() { return 1; }
  // Prepares one character (code, charset) for download: non-zero on success.
  virtual int32_t PrepareCharacter(uint16_t code, int32_t charset) = 0;
  virtual int32_t PrepareCodeRange(int32_t flags, int32_t charset) = 0;
  virtual int32_t PrepareText(const GTextString& text, int32_t flags) = 0;
  virtual uint16_t ValueA() const { return valueA_; }
  virtual void SetValueA(uint16_t value) { valueA_ = value; }
  virtual int32_t ValueB() const { return valueB_; }
  virtual void SetValueB(int32_t value) { valueB_ = value; }

  // ---- body state ----
  uint32_t Number() const { return number_; }
  uint32_t Stamp() const { return stamp_; }
  void SetStamp(uint32_t stamp) { stamp_ = stamp; }
  int32_t SaveFlag() const { return saveFlag_; }
  void SetSaveFlag(int32_t flag) { saveFlag_ = flag; }
  int16_t References() const { return references_; }
  void SetReferences(int16_t references) { references_ = references; }
  void AddBodyReference() { references_ = static_cast<int16_t>(references_ + 1); }
  // Drops one reference; answers the count it had before.
  int16_t DropBodyReference();
  void SetEngineFont(void* engineFont) { engineFont_ = engineFont; }
  GFontMetrics* Metrics() const { return metrics_; }
  GDownloadedFontRef* DownloadedFont() const { return downloaded_.get(); }
  void SetDownloadedFont(GDownloadedFontRef* font);
  GDownloadedFontRef* DetachDownloadedFont() { return downloaded_.release(); }
  GSparseBitSet& SentCharacters() { return sentCharacters_; }
  void SetUnitsPerEm(int16_t units) { info_.unitsPerEm = units; }

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

 protected:
  GFontInfo& MutableInfo() { return info_; }
  GFontExtra& MutableExtra() { return extra_; }

 private:
  // The default character's width, fetched once per request.
  bool DefaultWidth(int32_t& width, bool& known);

  int32_t saveFlag_ = 0;
  void* engineFont_ = nullptr;
  uint32_t stamp_ = 0;
  uint32_t number_ = 0;
  int16_t references_ = 0;
  GFontInfo info_;
  GFontExtra extra_;
  GFontMetrics* metrics_ = nullptr;  // held with a component reference
  std::unique_ptr<GDownloadedFontRef> downloaded_;
  GSparseBitSet sentCharacters_;
  uint16_t valueA_ = 0;
  int32_t valueB_ = 0;
};
