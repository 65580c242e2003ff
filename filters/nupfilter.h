// Places several logical pages on one sheet. At the document start the
// filter chooses the grid (rows x columns, the sheet turned or not) whose
// cells come closest to the page's own shape, then builds one placement per
// cell in the requested order. Each logical page gets the transform that fits
// it into its cell; its graphics are composed with that transform and a clip
// to the whole page becomes a clip to the logical page. A sheet is opened by
// the first page of its cells and closed by the page end of its last cell (or
// by the document end); every cell gets an optional border.
//
// Pages per sheet and order come from the DEVMODE: pages per sheet is bounded
// to 1..kMaxPagesPerSheet, an unknown order acts as order 0, and a missing or
// degenerate sheet media leaves the filter out of the document.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filters/pagefilter.h"
#include "pipeline/transform.h"
#include "settings/media.h"

// One cell of the sheet (or a page box): rotation, origin, size, rotation
// relative to the document.
struct GNupPlacement {
  int32_t rotation = 0;
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  int32_t relativeRotation = 0;

  bool operator==(const GNupPlacement& other) const {
    return rotation == other.rotation && x == other.x && y == other.y && width == other.width &&
           height == other.height;
  }
  // The transform that fits the page box into this cell, centred.
  GTransformAttribute FitTransform(const GNupPlacement& page) const;
};

class GNupFilter : public GPageFilter {
  PRN_DECLARE_COMPONENT(GNupFilter, GPageFilter, 1101)

 public:
  static constexpr int32_t kNupClassVersion = 3;
  static constexpr int16_t kMaxPagesPerSheet = 16;

  GNupFilter();
  GNupFilter(const GNupFilter& other);

  uint32_t binaryStoreSize() const override;
  using GPageFilter::restoreGuts;
  using GPageFilter::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  void Reset() override;
  GCommand* Transform(GCommand* command) override;
  int QueryEnabled() override { return 1; }
  Scale GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output) override;
  uint16_t GetChangeFlags() override { return setUp_ != 0 && pagesPerSheet_ > 1 ? 42 : 0; }
  // A graphic's change is its cell's placement: a page file may make it on replay.
  std::shared_ptr<const GReplayEdit> ReplayEdit(RWClassID id) override;
  // The placement edit of the present page, one made before when alike.
  std::shared_ptr<const GReplayEdit> CellEdit();
  // A page's start and end become a cell's: a page file may make them on replay.
  std::shared_ptr<const GReplayEdit> ReplacementEdit(const GCommand& read, const GCommand& made) override;

  virtual void ResetLayout();
  virtual void ReadLayoutSettings(GState* settings);
  virtual void ReadSheetMedia(GState* settings);
  virtual void SetUp(GState* settings);

  // The job the filter works for (the booklet hands its own).
  void SetJob(GDevice* job) { job_ = job; }
  int16_t PagesPerSheet() const { return pagesPerSheet_; }
  int16_t Rows() const { return rows_; }
  int16_t Columns() const { return columns_; }
  int32_t SheetRotation() const { return sheetRotation_; }
  const std::vector<GNupPlacement>& Placements() const { return placements_; }
  // Composes a graphic's transform with the cell's placement and cuts its
  // clip, and its text parts', at the logical page of `area` (a clip to the
  // page becomes one to that area); true when it changed.
  // `asStored`: the composed scales as the file keeps them (32-bit floats).
  static bool PlaceGraphic(GCommand& command, const GTransformAttribute& placement, const GMediaSize& area,
                           bool asStored = false);
  // The frame of `cell` on a sheet with that imageable origin and paper size.
  static GCommand* MakeCellFrame(const GNupPlacement& cell, GMediaPoint origin, GMediaSize paper, int32_t border);
  // A non-zero duplex value turns to the other edge.
  static void FlipDuplex(GState* settings);

 private:
  GCommand* StartDocument(GCommand* command);
  GCommand* StartPage(GCommand* command);
  GCommand* EndPage(GCommand* command);
  GCommand* RewriteGraphic(GCommand* command);
  // Transform just made `made` from `read`, as `edit` makes it.
  void Made(const GCommand* read, const GCommand* made, std::shared_ptr<const GReplayEdit> edit);
  GNupPlacement PageBox(const GMedia& media, int32_t pageOrientation) const;
  void TakeMediaMargins();
  // False when the sheet cannot hold a grid (the filter then stays out).
  bool ChooseLayout();
  void BuildPlacements();
  void AddPlacement(int16_t row, int16_t column, int16_t width, int16_t height);
  bool SheetUsable() const;

  int32_t setUp_ = 0;
  int16_t left_ = 120;
  int16_t right_ = 120;
  int16_t top_ = 120;
  int16_t bottom_ = 120;
  int32_t verticalGutter_ = 30;
  int32_t horizontalGutter_ = 30;
  int16_t pagesPerSheet_ = 2;
  int16_t order_ = 0;
  float scaleX_ = 0;
  float scaleY_ = 0;
  int16_t pageCounter_ = 0;
  int16_t rows_ = 0;
  int16_t columns_ = 0;
  int32_t sheetRotation_ = 0;
  GTransformAttribute placement_;
  int32_t documentOrientation_ = 0;
  int32_t pageOrientation_ = 0;
  int32_t border_ = 0;
  GMedia pageMedia_;
  GMedia sheetMedia_;
  GMedia requestedSheetMedia_;
  std::vector<GNupPlacement> placements_;
  // The replay edit of the present placement, made on first need.
  std::shared_ptr<const GReplayEdit> placementEdit_;
  // The placements made for the last pages, one per cell at most: pages
  // placed alike share one, so that page files waiting with it share it.
  std::vector<std::shared_ptr<const GReplayEdit>> cellEdits_;
  // The same for the cells' starts and ends.
  std::vector<std::shared_ptr<const GReplayEdit>> cellStarts_;
  std::vector<std::shared_ptr<const GReplayEdit>> cellEnds_;
  // What Transform made last, from which command, as which edit.
  const GCommand* lastRead_ = nullptr;
  const GCommand* lastMade_ = nullptr;
  std::shared_ptr<const GReplayEdit> lastEdit_;
  GDevice* job_ = nullptr;
};
