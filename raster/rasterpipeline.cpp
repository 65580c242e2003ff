/*
 * Strings raster stages into a pull chain in which each stage's source is the one before it and
 * `source_` is the last. One constructor links stages handed to it; the other starts from a bitmap
 * and lets `Decide` choose whether to scale and halftone before the compressor. Both link through
 * `Append`, so the order of the calls is the order of processing. A `ProcessRow` call enters at
 * the last stage, and the destructor walks the same links back to delete them.
 */
#include "raster/rasterpipeline.h"

#include <algorithm>
#include <utility>

#include "raster/bitmapsourcestage.h"
#include "raster/cropstage.h"
#include "raster/halftonestage.h"
#include "raster/regionstage.h"
#include "raster/rowconverterstage.h"
#include "pipeline/clip.h"

namespace {

int64_t Extent(int16_t low, int16_t high) { return int64_t{high} - low; }

// An inverted rectangle covers nothing.
int64_t Area(const GRect& r) {
  // Each side is clamped before multiplying, or two negative extents would give a positive area:
  // -10 by -10 would count as 100. The product needs 64 bits, as sides can reach 65535.
  return std::max<int64_t>(Extent(r.left, r.right), 0) * std::max<int64_t>(Extent(r.top, r.bottom), 0);
}


}  // namespace

GRasterPipeline::GRasterPipeline(std::unique_ptr<GRasterStage> first, std::unique_ptr<GRasterStage> second,
                                 std::unique_ptr<GRasterStage> third, std::unique_ptr<GRasterStage> fourth,
                                 std::unique_ptr<GRasterStage> fifth, std::unique_ptr<GRasterStage> last) {
  if (first) {
    // A null source marks the chain's start, where the destructor's walk ends.
    first->SetSource(nullptr);
    source_ = first.release();
  }
  Append(std::move(second));
  Append(std::move(third));
  Append(std::move(fourth));
  Append(std::move(fifth));
  Append(std::move(last));
  ready_ = source_ ? 1 : 0;
}

GRasterPipeline::GRasterPipeline(const GRect& area, GRect* destination, const GClip* clip, GBitmap bitmap,
                                 int32_t kind, int32_t halftoneMode, GDitherMatrix* matrix,
                                 std::unique_ptr<GRasterStage> compressor, int32_t forceConversion,
                                 GGrayFunction grayFunction, const GGrayState* grayState) {
  bitmap.SetGrayFunction(grayFunction, grayState);
  uint32_t depth = bitmap.GetBitsPerPixel();
  // Only the size comparison in `Decide` uses this depth: for these kinds a 24-bit bitmap counts
  // as 8 bits per pixel.
  if ((kind == 0 || kind == 1 || kind == 4) && depth > 8) depth = 8;
  source_ = new GBitmapSourceStage(kind, area, bitmap);

  const GRect wanted = destination ? *destination : area;
  GRect clipBounds;
  const bool clipped = clip != nullptr && clip->GetBounds(clipBounds);
  const GRect clippedDestination = clipped ? IntersectRectangles(wanted, clipBounds) : wanted;

  const Plan plan = Decide(halftoneMode, forceConversion, depth, area, clippedDestination);
  GRect placed = wanted;
  if (plan.scale) {
    const bool sameSize = Extent(wanted.left, wanted.right) == Extent(area.left, area.right) &&
                          Extent(wanted.top, wanted.bottom) == Extent(area.top, area.bottom);
    if (sameSize && (halftoneMode != kScaleWhenSmaller || clip == nullptr))
      Append(std::make_unique<GCropStage>(wanted));
    else
      Append(std::make_unique<GRowConverterStage>(wanted));
    if (clip != nullptr) {
      Append(std::make_unique<GRegionStage>(clip));
      placed = clippedDestination;
      // The caller's rectangle shrinks to the clip only here, so without scaling it stays as
      // passed.
      if (destination) *destination = clippedDestination;
    }
  }
  if (plan.halftone) Append(std::make_unique<GHalftoneStage>(placed, matrix, grayFunction, grayState));
  Append(std::move(compressor));
  ready_ = 1;
}

GRasterPipeline::~GRasterPipeline() {
  GRasterStage* stage = source_;
  while (stage) {
    // Read before the delete, since the link lives in the stage itself.
    GRasterStage* before = stage->GetSource();
    delete stage;
    stage = before;
  }
}

void GRasterPipeline::Append(std::unique_ptr<GRasterStage> stage) {
  if (!stage) return;
  stage->SetSource(source_);
  // `Init` runs after linking because stages inspect their source in it. A stage answering 0 is
  // destroyed on return and the chain stays as it was, so a halftone stage without a matrix simply
  // drops out.
  if (stage->Init() != 0) source_ = stage.release();
}

int32_t GRasterPipeline::ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) {
  if (!source_) {
    length = 0;
    return 0;
  }
  return source_->ProcessRow(out, y, length, repeat, rows);
}

GRasterPipeline::Plan GRasterPipeline::Decide(int32_t halftoneMode, int32_t forceConversion, uint32_t depth,
                                              const GRect& area, const GRect& clippedDestination) {
  const int64_t sourceArea = Area(area);
  const int64_t destinationArea = Area(clippedDestination);
  Plan plan;
  switch (halftoneMode) {
    case kScaleWhenSmaller:
      plan.scale = sourceArea > destinationArea || forceConversion == 1;
      break;
    case kAlwaysHalftone:
      plan.scale = plan.halftone = true;
      break;
    case kHalftoneWhenSmaller:
      // Weighs source bits against one bit per destination pixel: 100 x 100 at 8 bits is 80000, so
      // 200 x 200 (40000) halftones and 300 x 300 (90000) does not.
      plan.scale = plan.halftone = int64_t{depth} * sourceArea > destinationArea;
      break;
    default:
      break;
  }
  return plan;
}
