// Raster stages: an image leaves the pipeline by being pulled row by row from
// its last stage, and each stage pulls from the one before it. Stages are
// plain polymorphic objects; the pipeline owns them, a stage never owns its
// source.
//
// `length` is in/out: on entry it is the capacity of `out`, on return the
// bytes written (0 = no more rows). A stage that cannot fit its row answers 1
// and writes nothing, so a caller that sizes `out` by BufferSize never sees a
// write past its buffer.
#pragma once

#include <cstdint>

#include "pipeline/geometry.h"

class GPaletteTable;

class GRasterStage {
 public:
  GRasterStage() = default;
  GRasterStage(const GRasterStage&) = delete;
  GRasterStage& operator=(const GRasterStage&) = delete;
  virtual ~GRasterStage();

  // Answers 0, or 1 when the row did not fit in `length` bytes.
  virtual int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat,
                             uint8_t& rows) = 0;
  virtual void SkipRows(int16_t count);
  virtual int32_t Init();
  virtual uint32_t BufferSize() const;
  virtual GRect Bounds() const;
  virtual uint8_t BitsPerPixel() const;
  virtual const GPaletteTable* Palette() const;

  void SetSource(GRasterStage* source) { source_ = source; }
  GRasterStage* GetSource() const { return source_; }
  bool IsReady() const { return ready_ != 0; }

 protected:
  GRasterStage* source_ = nullptr;
  int32_t ready_ = 0;
  uint32_t bufferSize_ = 0;
};

// A stage that reports a rectangle of its own (the destination of a crop or
// of a resampling) instead of its source's.
class GRectStage : public GRasterStage {
 public:
  explicit GRectStage(const GRect& rect) : rect_(rect) {}

  GRect Bounds() const override { return rect_; }

 protected:
  GRect rect_;
};

// A stage that keeps the top-left corner of the device rectangle it works
// for, so that patterns it applies line up with device space.
class GPositionedStage : public GRasterStage {
 public:
  explicit GPositionedStage(const GRect& rect) : origin_{rect.left, rect.top} {}

  GPoint Origin() const { return origin_; }

 protected:
  GPoint origin_;
};
