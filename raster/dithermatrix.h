// Threshold matrices for ordered dithering.
//
// The printer model carries lists of matrices; a generator picks the one made
// for the job's resolution and selectors and either halftones on the host or
// sends the thresholds to the printer. Width and height are 8-bit values in
// use (cursor, getters), so a restore rejects a matrix outside 1..255 on
// either side: a 0-wide matrix would divide by zero in the halftone stage.
// The halftone stage's own row limit (kHalftoneRowLimit) is checked there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/component.h"

class GDitherMatrix : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GDitherMatrix, MPersistentComponent, 774)

 public:
  static constexpr int32_t kVersion = 3;
  static constexpr uint16_t kMaxSide = 255;
  // Cells of the halftone stage's threshold row: wider matrices cannot be
  // used for host-side halftoning.
  static constexpr uint16_t kHalftoneRowLimit = 64;

  GDitherMatrix() = default;
  GDitherMatrix(uint8_t width, uint8_t height, const uint8_t* thresholds, int16_t resolution, int32_t id);
  GDitherMatrix(uint8_t width, uint8_t height, const uint8_t* thresholds, int16_t xResolution,
                int16_t yResolution, uint8_t selector1, uint8_t selector2, int16_t selector3, int32_t id);
  GDitherMatrix(const GDitherMatrix& other);
  GDitherMatrix& operator=(const GDitherMatrix& other);
  ~GDitherMatrix() override;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  uint8_t Width() const { return static_cast<uint8_t>(width_); }
  uint8_t Height() const { return static_cast<uint8_t>(height_); }
  int16_t XResolution() const { return xResolution_; }
  int16_t YResolution() const { return yResolution_; }
  uint8_t Selector1() const { return static_cast<uint8_t>(selector1_); }
  uint8_t Selector2() const { return static_cast<uint8_t>(selector2_); }
  int16_t Selector3() const { return selector3_; }
  uint32_t SendFlag() const { return sendFlag_; }
  void SetSendFlag(uint32_t flag) { sendFlag_ = flag; }

  // The threshold, or 0 outside the matrix.
  uint8_t Cell(uint32_t row, uint32_t column) const;
  // Stores inside the matrix only.
  void SetCell(uint32_t row, uint32_t column, uint8_t value);
  // Copies width x height bytes from the start of the thresholds into a
  // buffer of `capacity` bytes and answers the count; answers 0 and copies
  // nothing when that exceeds the buffer or the matrix.
  size_t CopyThresholds(uint8_t* buffer, size_t capacity, uint32_t width, uint32_t height) const;

  // Places the row cursor; a cursor outside the matrix reads 0.
  void SetCursor(uint32_t startColumn, uint32_t row);
  // The threshold under the cursor; the cursor then moves right, wrapping to
  // the row's first cell after its last.
  uint8_t NextThreshold();
  // Writes the row rotated left by the start column (width bytes) and answers
  // the count; 0 when the buffer is smaller than the width or the place lies
  // outside the matrix.
  size_t GetRow(uint8_t* buffer, size_t capacity, uint32_t startColumn, uint32_t row);

  // The first matrix after `position` (-1: from the start) that is made for
  // the resolution and whose selectors match; null when none does. A
  // selector matches when either side is 0. Strict matching also requires
  // selector 3 = -1 on the matrix and ignores the wanted selector 3.
  static GDitherMatrix* FindMatch(int16_t xResolution, int16_t yResolution, uint8_t selector1,
                                  uint8_t selector2, int16_t selector3, int32_t position,
                                  const std::vector<GCountedPtr>& list, bool strict);

  // The job settings a generator chooses its matrix by: the ids of the two
  // selector bytes and of the selector word (0 when absent), and the two
  // settings that, both 1, ask for a strict match.
  struct Choice {
    int32_t selector1;
    int32_t selector2;
    int32_t selector3;
    int32_t strict1;
    int32_t strict2;
  };
  // The first matrix of the model's list (`list`: a composite of matrices,
  // null when the model has none) for the resolutions and the job's settings.
  static GDitherMatrix* Choose(MPersistentComponent* list, MPersistentComponent* job, const Choice& ids,
                               uint16_t xResolution, uint16_t yResolution);

 private:
  size_t CellCount() const { return static_cast<size_t>(width_) * height_; }

  uint16_t width_ = 0;
  uint16_t height_ = 0;
  std::unique_ptr<uint8_t[]> thresholds_;
  int16_t xResolution_ = 0;
  int16_t yResolution_ = 0;
  uint16_t selector1_ = 0;
  uint16_t selector2_ = 0;
  int16_t selector3_ = 0;
  uint32_t sendFlag_ = 0;
  // Row cursor: transient, never stored or compared.
  uint8_t endColumn_ = 0;
  uint8_t column_ = 0;
  size_t rowStart_ = 0;
  bool cursorValid_ = false;
};
