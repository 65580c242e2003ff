// The attribute objects the path calls gave last, given again while a call's
// realisation is the same.
//
// A chart page draws hundreds of shapes in a handful of colours and widths:
// building a fresh brush, pen, clip, joint, cap, raster operation and fill
// mode for each call costs more than the drawing. Attributes are never
// changed once built, so an unchanged one is shared by the next call's
// bundle instead; it is marked pending again, as a fresh one would be, and
// the generator finds the very object it sent. Each kind keeps its last
// objects under keys of the call's values (brushes and pens the last
// thirty-two: a chart's colours and widths alternate); calls a key cannot
// describe (pattern brushes, styled pens, complex clips) build afresh.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/component.h"

class GBrush;
class GCap;
class GClip;
class GFillMode;
class GJoint;
class GPen;
class GRasterOperation;

class GPathAttributesNT {
 public:
  // Each answers the object for the values, shared and marked pending; null
  // only when memory ran out.
  GBrush* SolidBrush(uint32_t colour);
  GBrush* NoBrush();
  GPen* SolidPen(uint32_t colour, int16_t width);
  GPen* NoPen();
  GJoint* Joint(int32_t style, int32_t miterLimit);
  GCap* Cap(int32_t style);
  GRasterOperation* RasterOperation(uint16_t rop);
  GFillMode* FillMode(int32_t mode);
  GClip* PageClip();
  GClip* RectangleClip(int16_t left, int16_t top, int16_t right, int16_t bottom);

  // Lets go of every object (a new document starts without them).
  void Clear();

 private:
  struct Slot {
    uint64_t key = 0;
    GCountedRef object;
  };
  // The last objects of one kind, the oldest replaced first; the one given
  // last is looked at first (consecutive calls mostly repeat it). A chart
  // draws most shapes in colours of their own, so most searches miss: each
  // slot has a byte of its key's hash, and a search compares eight of those
  // at a time before it looks at a key.
  template <size_t N>
  struct Slots {
    Slot slot[N];
    alignas(8) uint8_t tag[N] = {};
    size_t next = 0;
    size_t last = 0;
  };
  // The slot that holds an object under the key, or N.
  template <size_t N>
  static size_t Find(const Slots<N>& slots, uint64_t key);
  // The object kept under the key, else a new one from `make` in the place
  // of the oldest.
  template <typename T, size_t N, typename Make>
  static T* Reuse(Slots<N>& slots, uint64_t key, const Make& make);

  static constexpr size_t kColours = 32;
  Slots<kColours> brush_;
  Slots<1> noBrush_;
  Slots<kColours> pen_;
  Slots<1> noPen_;
  Slots<1> joint_;
  Slots<1> cap_;
  Slots<1> rop_;
  Slots<1> fillMode_;
  Slots<1> pageClip_;
  Slots<1> rectangleClip_;
};
