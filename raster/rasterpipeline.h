// The stage chain of one image: bitmap source, then optionally a crop or a
// resampler, a clip and a halftone stage, then a row compressor. The
// generator builds one pipeline per image, pulls rows from it until it has
// the destination's rows, and deletes it with every stage.
//
// The pipeline owns its stages through the chain itself: each stage points to
// its source, and the destructor walks back from the end. A stage whose Init
// refuses its input is deleted at once and the chain keeps its previous end,
// so a failed compressor leaves the rows unencoded.
#pragma once

#include <cstdint>
#include <memory>

#include "core/gray.h"
#include "raster/rasterstage.h"
#include "pipeline/bitmap.h"

class GClip;
class GDitherMatrix;

class GRasterPipeline : public GRasterStage {
 public:
  // How the builder chooses the stages between source and compressor.
  enum HalftoneMode : int32_t {
    // Resample on the host only when that makes the image smaller (or when
    // forced); the printer halftones.
    kScaleWhenSmaller = 0,
    // Always resample to the destination and halftone on the host.
    kAlwaysHalftone = 1,
    // Resample and halftone when a 1-bit image at device resolution is
    // smaller than the data as they are.
    kHalftoneWhenSmaller = 2,
  };

  // A chain of given stages: the first is the head and is not initialised;
  // each further present stage is bound to the current end and kept when its
  // Init answers non-zero.
  GRasterPipeline(std::unique_ptr<GRasterStage> first, std::unique_ptr<GRasterStage> second,
                  std::unique_ptr<GRasterStage> third, std::unique_ptr<GRasterStage> fourth,
                  std::unique_ptr<GRasterStage> fifth, std::unique_ptr<GRasterStage> last);

  // The chain for `area` of `bitmap` placed at `*destination` (device
  // pixels). With a clip the image is cut to the clip's bounds and, when the
  // stages were built for it, `*destination` is replaced by the clipped
  // rectangle: the generator places the image there; an empty rectangle
  // means the clip leaves nothing of the image. The compressor (null:
  // rows leave unencoded) becomes the last stage; the generator may keep a
  // plain pointer to it while GetSource() answers it. The dither matrix and
  // the gray state must outlive the pipeline.
  GRasterPipeline(const GRect& area, GRect* destination, const GClip* clip, GBitmap bitmap, int32_t kind,
                  int32_t halftoneMode, GDitherMatrix* matrix, std::unique_ptr<GRasterStage> compressor,
                  int32_t forceConversion, GGrayFunction grayFunction, const GGrayState* grayState = nullptr);

  ~GRasterPipeline() override;

  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                     uint8_t& rows) override;

  // The stages the builder puts between source and compressor.
  struct Plan {
    bool scale = false;
    bool halftone = false;
  };
  // Areas are compared as 64-bit products of the extents, so page-sized
  // images (a 600 dpi A4 page is 35 M pixels) decide like small ones.
  static Plan Decide(int32_t halftoneMode, int32_t forceConversion, uint32_t depth, const GRect& area,
                     const GRect& clippedDestination);

 private:
  // Binds the stage to the end of the chain; keeps it when its Init accepts.
  void Append(std::unique_ptr<GRasterStage> stage);
};
