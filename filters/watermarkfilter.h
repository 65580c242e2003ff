// Adds the job's watermark at the end of the first page or of every page.
// The filter decides when a watermark is due and gathers its description
// from the watermark group (379) of the document settings; the job's device
// makes the font and the graphic. The graphic is drawn last on the page.
//
// The base device makes no watermark font, so the filter then passes every
// page unchanged. A device that draws watermarks also implements
// GWatermarkGraphicSource, through which it hands over the graphic it made.
#pragma once

#include <cstdint>
#include <string>

#include "core/colour.h"
#include "filters/pagefilter.h"
#include "pipeline/bitmap.h"
#include "settings/media.h"

// The description the device's watermark operations receive.
struct WatermarkDescription {
  std::u16string text;
  int32_t textLength = 0;
  std::u16string faceName;
  int32_t fontHeight = 0;
  int32_t secondSize = 0;
  int32_t angle = 1;
  int32_t constant4 = 4;
  int32_t reserved[3] = {0, 0, 0};
  int32_t weight = 400;
  int32_t italic = 0;
  int32_t underline = 0;
  int32_t strikeOut = 0;
  int16_t sizeInPoints = 0;
  GRGBColor colour{0, 0, 0, 255};
  int16_t intensity = 0;
  int16_t placement[4] = {0, 0, 0, 0};  // 396, 397, 393, 394
};

// How a device that draws watermarks hands its graphic to the filter.
class GWatermarkGraphicSource {
 public:
  virtual ~GWatermarkGraphicSource() = default;
  // A new graphic command for the page (the caller takes it), or null.
  virtual GCommand* MakeWatermarkGraphic(const std::u16string& text, void* font, int32_t extent,
                                         const GRGBColor& colour, GMedia* media, int32_t angle) = 0;
};

class GWatermarkFilter : public GPageFilter {
  PRN_DECLARE_COMPONENT(GWatermarkFilter, GPageFilter, 1102)

 public:
  enum PageMode : int32_t { kOff = 0, kFirstPage = 1, kEveryPage = 2 };

  GWatermarkFilter() = default;
  GWatermarkFilter(const GWatermarkFilter& other) : GPageFilter(other) {}
  ~GWatermarkFilter() override;

  void restoreGuts(RWvistream& stream) override;
  using GPageFilter::restoreGuts;
  GCommand* Transform(GCommand* command) override;
  uint16_t GetChangeFlags() override { return 0; }
  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t DocumentEnd(GDocumentEnd& command) override;
  uint16_t ManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
  uint16_t JobAbort(GJobAbort& command) override;

  // The watermark colour: intensity a for the channels that are off.
  virtual GRGBColor MixColor(int16_t intensity, int16_t red, int16_t green, int16_t blue) const;
  virtual void Configure(MPersistentComponent* group);
  virtual void BuildWatermark();
  virtual void ReleaseWatermark();
  virtual uint16_t Finish();
  virtual int ReadDescription(MPersistentComponent* group);

  int32_t GetPageMode() const { return pageMode_; }
  const WatermarkDescription& Description() const { return description_; }

 private:
  GCommand* EndPage(GCommand* command);

  GDevice* device_ = nullptr;
  int32_t pageCount_ = 0;
  int32_t pageMode_ = kOff;
  int32_t active_ = 0;
  GCountedRef pending_;
  GCountedRef previousMedia_;
  GCountedRef currentMedia_;
  WatermarkDescription description_;
  void* font_ = nullptr;
  int32_t extent_ = 0;
};

// A colour as a dithered 16 x 16 pattern at 1 bit per pixel: set pixels are
// white, cleared ones the colour's saturated channels, in the proportion of
// the colour's lightness.
GBitmap MakeColorPatternBitmap(const GRGBColor& colour);
