/*
 * Stores a grid of 8-bit thresholds row after row in one block, together with the resolutions and
 * selectors it is chosen by. Choose reads the wanted selectors from the job and lets FindMatch
 * scan the model's list. The thresholds are then read cell by cell, as a block, or through a
 * cursor that circles within one row. SetCursor has to come before NextThreshold, and GetRow uses
 * the same cursor. Saving and restoring share a versioned layout in which newer fields follow
 * older ones.
 */
#include "raster/dithermatrix.h"

#include <algorithm>
#include <cstring>

#include "core/composite.h"
#include "settings/numericsetting.h"

PRN_REGISTER_CLASS(GDitherMatrix);

namespace {

// The caller gets a block of its own, so matrices never share cells. A given source must hold at
// least `count` bytes.
std::unique_ptr<uint8_t[]> CopyCells(const uint8_t* source, size_t count) {
  if (count == 0) return nullptr;
  auto cells = std::make_unique<uint8_t[]>(count);  // zeroed when no source
  if (source != nullptr) std::memcpy(cells.get(), source, count);
  return cells;
}

// A wanted or offered 0 matches anything.
bool SelectorMatches(int32_t wanted, int32_t offered) {
  return wanted == offered || wanted == 0 || offered == 0;
}

}  // namespace

// One resolution serves both axes. The zero selectors match any wanted value, but selector 3 = 0
// also keeps such a matrix out of strict searches, which require -1.
GDitherMatrix::GDitherMatrix(uint8_t width, uint8_t height, const uint8_t* thresholds, int16_t resolution,
                             int32_t id)
    : GDitherMatrix(width, height, thresholds, resolution, resolution, 0, 0, 0, id) {}

GDitherMatrix::GDitherMatrix(uint8_t width, uint8_t height, const uint8_t* thresholds, int16_t xResolution,
                             int16_t yResolution, uint8_t selector1, uint8_t selector2, int16_t selector3,
                             int32_t id)
    : MPersistentComponent(id),
      width_(width),
      height_(height),
      thresholds_(CopyCells(thresholds, static_cast<size_t>(width) * height)),
      xResolution_(xResolution),
      yResolution_(yResolution),
      selector1_(selector1),
      selector2_(selector2),
      selector3_(selector3) {}

GDitherMatrix::GDitherMatrix(const GDitherMatrix& other)
    : MPersistentComponent(other),
      width_(other.width_),
      height_(other.height_),
      thresholds_(CopyCells(other.thresholds_.get(), other.CellCount())),
      xResolution_(other.xResolution_),
      yResolution_(other.yResolution_),
      selector1_(other.selector1_),
      selector2_(other.selector2_),
      selector3_(other.selector3_),
      sendFlag_(other.sendFlag_),
      endColumn_(other.endColumn_),
      column_(other.column_),
      rowStart_(other.rowStart_),
      cursorValid_(other.cursorValid_) {}

GDitherMatrix& GDitherMatrix::operator=(const GDitherMatrix& other) {
  if (this == &other) return *this;
  MPersistentComponent::operator=(other);
  width_ = other.width_;
  height_ = other.height_;
  // The size comes from `other`, and the new block is filled before the old one is released.
  thresholds_ = CopyCells(other.thresholds_.get(), other.CellCount());
  xResolution_ = other.xResolution_;
  yResolution_ = other.yResolution_;
  selector1_ = other.selector1_;
  selector2_ = other.selector2_;
  selector3_ = other.selector3_;
  sendFlag_ = other.sendFlag_;
  // The cursor moves over together with the size it was checked against; an old cursor could point
  // past the end of a smaller matrix.
  endColumn_ = other.endColumn_;
  column_ = other.column_;
  rowStart_ = other.rowStart_;
  cursorValid_ = other.cursorValid_;
  return *this;
}

GDitherMatrix::~GDitherMatrix() = default;

// The 22 bytes are the fixed fields of saveGuts: 4 for the version, 4 for the two sides, 2 for the
// x resolution, 4 for the send flag, 2 for the y resolution and 6 for the selectors. An 8 x 8
// matrix thus adds 64 + 22 = 86 bytes to the base size. A field added there must be counted here.
uint32_t GDitherMatrix::binaryStoreSize() const {
  return MPersistentComponent::binaryStoreSize() + static_cast<uint32_t>(CellCount()) + 22;
}

void GDitherMatrix::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << int32_t{kVersion} << width_ << height_;
  if (CellCount() != 0) stream.put(thresholds_.get(), CellCount());
  // The order is fixed by restoreGuts: the x resolution ends version 1, the send flag is version
  // 2, and the rest came with version 3. New fields belong at the end, with a higher kVersion.
  stream << xResolution_ << sendFlag_ << yResolution_ << selector1_ << selector2_ << selector3_;
}

// Sizes, cells and x resolution are read into locals and taken over only once all have arrived, so
// a failure up to that point leaves this class's fields as they were. The base part has already
// been restored by then.
void GDitherMatrix::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version < 1 || version > kVersion) {
    stream.setFail();
    return;
  }
  uint16_t width = 0;
  uint16_t height = 0;
  stream >> width >> height;
  if (stream.fail()) return;
  // Sides outside 1..255 break the 8-bit cursor and the halftone stage's
  // division by the width: such a model is refused.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    stream.setFail();
    return;
  }
  const size_t count = static_cast<size_t>(width) * height;
  if (!stream.CheckCount(count)) return;
  auto cells = std::make_unique<uint8_t[]>(count);
  stream.get(cells.get(), count);
  int16_t xResolution = 0;
  stream >> xResolution;
  if (stream.fail()) return;
  width_ = width;
  height_ = height;
  thresholds_ = std::move(cells);
  xResolution_ = xResolution;
  // Data before version 3 holds a single resolution, so it stands for both axes until a stored y
  // resolution replaces it.
  yResolution_ = xResolution;
  // The cursor was checked against the old size and must be set again.
  cursorValid_ = false;
  // Fields newer than the stored version keep the values the object already had, which are zeros
  // on a default-constructed one.
  if (version < 2) return;
  stream >> sendFlag_;
  if (version < 3) return;
  int16_t yResolution = 0;
  uint16_t selector1 = 0;
  uint16_t selector2 = 0;
  int16_t selector3 = 0;
  stream >> yResolution >> selector1 >> selector2 >> selector3;
  if (stream.fail()) return;
  yResolution_ = yResolution;
  // Selectors 1 and 2 are 8-bit values in 16-bit fields.
  selector1_ = selector1 & 0xFF;
  selector2_ = selector2 & 0xFF;
  selector3_ = selector3;
}

bool GDitherMatrix::IsDeepEqual(const MPersistentComponent* other) const {
  // Equal class ids are what permit the static_cast below.
  if (other == nullptr || other->GetClassId() != GetClassId() || !MPersistentComponent::IsDeepEqual(other)) {
    return false;
  }
  const auto* that = static_cast<const GDitherMatrix*>(other);
  if (width_ != that->width_ || height_ != that->height_ || xResolution_ != that->xResolution_ ||
      yResolution_ != that->yResolution_ || selector1_ != that->selector1_ || selector2_ != that->selector2_ ||
      selector3_ != that->selector3_ || sendFlag_ != that->sendFlag_) {
    return false;
  }
  // Both sides are known to be equal here, so one count fits both blocks. An empty matrix has no
  // block to compare.
  return CellCount() == 0 || std::memcmp(thresholds_.get(), that->thresholds_.get(), CellCount()) == 0;
}

uint8_t GDitherMatrix::Cell(uint32_t row, uint32_t column) const {
  if (row >= height_ || column >= width_) return 0;
  // Cells lie row by row: in a matrix 3 wide, row 1, column 2 is index 5.
  return thresholds_[static_cast<size_t>(row) * width_ + column];
}

void GDitherMatrix::SetCell(uint32_t row, uint32_t column, uint8_t value) {
  if (row >= height_ || column >= width_) return;
  thresholds_[static_cast<size_t>(row) * width_ + column] = value;
}

size_t GDitherMatrix::CopyThresholds(uint8_t* buffer, size_t capacity, uint32_t width, uint32_t height) const {
  // Multiplied in 64 bits, because 65537 x 65536 would wrap to 65536 in 32 bits and could pass the
  // checks below.
  const uint64_t count = static_cast<uint64_t>(width) * height;
  if (buffer == nullptr || count == 0 || count > capacity || count > CellCount()) return 0;
  // The copy is one contiguous run, not a cut-out rectangle: asking an 8-wide matrix for 4 x 4
  // gives its first 16 cells, which are rows 0 and 1.
  std::memcpy(buffer, thresholds_.get(), static_cast<size_t>(count));
  return static_cast<size_t>(count);
}

void GDitherMatrix::SetCursor(uint32_t startColumn, uint32_t row) {
  cursorValid_ = row < height_ && startColumn < width_;
  if (!cursorValid_) return;
  // The last column fits 8 bits because a side is at most 255, and it is not negative because the
  // check above rules out width 0.
  endColumn_ = static_cast<uint8_t>(width_ - 1);
  column_ = static_cast<uint8_t>(startColumn);
  rowStart_ = static_cast<size_t>(row) * width_;
}

uint8_t GDitherMatrix::NextThreshold() {
  if (!cursorValid_) return 0;
  const uint8_t value = thresholds_[rowStart_ + column_];
  // With width 4 and start column 2 the columns read are 2, 3, 0, 1, then 2 again. The cursor
  // never changes rows by itself.
  column_ = column_ == endColumn_ ? 0 : static_cast<uint8_t>(column_ + 1);
  return value;
}

// This moves the shared cursor, so a NextThreshold sequence in progress is lost, even when the
// buffer turns out too small. After a full row the cursor is back at the start column.
size_t GDitherMatrix::GetRow(uint8_t* buffer, size_t capacity, uint32_t startColumn, uint32_t row) {
  SetCursor(startColumn, row);
  if (!cursorValid_ || buffer == nullptr || capacity < width_) return 0;
  for (uint16_t i = 0; i < width_; ++i) buffer[i] = NextThreshold();
  return width_;
}

GDitherMatrix* GDitherMatrix::FindMatch(int16_t xResolution, int16_t yResolution, uint8_t selector1,
                                        uint8_t selector2, int16_t selector3, int32_t position,
                                        const std::vector<GCountedPtr>& list, bool strict) {
  // Passing the index of the last match continues behind it: position 3 starts at entry 4.
  const size_t first = position < 0 ? 0 : static_cast<size_t>(position) + 1;
  for (size_t i = first; i < list.size(); ++i) {
    GCountedPtr entry(list[i]);  // held while it is looked at
    auto* matrix = entry.As<GDitherMatrix>();
    if (matrix == nullptr) continue;
    if (strict && matrix->selector3_ != -1) continue;
    // Resolutions must be equal on both axes; unlike the selectors, 0 is no wildcard here.
    if (matrix->xResolution_ != xResolution || matrix->yResolution_ != yResolution) continue;
    if (!SelectorMatches(selector1, matrix->selector1_) || !SelectorMatches(selector2, matrix->selector2_)) continue;
    if (!strict && !SelectorMatches(selector3, matrix->selector3_)) continue;
    // The pointer is not counted and `entry` lets go on return, so the list has to keep the matrix
    // alive while the caller uses it.
    return matrix;
  }
  return nullptr;
}

GDitherMatrix* GDitherMatrix::Choose(MPersistentComponent* list, MPersistentComponent* job, const Choice& ids,
                                     uint16_t xResolution, uint16_t yResolution) {
  // The cast also turns a list that is not a composite into "no matrix".
  auto* matrices = dynamic_cast<MPersistentComposite*>(list);
  if (matrices == nullptr) return nullptr;
  // A selector left at 0 matches every matrix, so a job without that setting does not narrow the
  // search.
  int32_t selector1 = 0;
  int32_t selector2 = 0;
  int32_t selector3 = 0;
  FindNumericSetting(job, ids.selector1, &selector1);
  FindNumericSetting(job, ids.selector2, &selector2);
  FindNumericSetting(job, ids.selector3, &selector3);
  int32_t strict1 = 0;
  int32_t strict2 = 0;
  // A missing setting counts as not strict, even if the other one is 1.
  const bool strict = FindNumericSetting(job, ids.strict1, &strict1) && strict1 == 1 &&
                      FindNumericSetting(job, ids.strict2, &strict2) && strict2 == 1;
  return FindMatch(static_cast<int16_t>(xResolution), static_cast<int16_t>(yResolution),
                   static_cast<uint8_t>(selector1), static_cast<uint8_t>(selector2), static_cast<int16_t>(selector3),
                   -1, matrices->Children(), strict);
}
