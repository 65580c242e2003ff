/*
 * Keeps recently built drawing attributes in small tables and gives them out again for equal
 * values. Each public method packs its values into a 64-bit key and passes Reuse a function that
 * builds the object. Reuse tries the slot used last, then Find, and only then builds, replacing
 * slots in turn. The pointer returned is borrowed: the slot keeps its reference until a later call
 * replaces it or Clear releases it.
 */
#include "winnt/pathattributes.h"

#include <bit>
#include <cstring>

#include "core/colour.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"

namespace {

// The device palette is BGR: red in bits 16-23.
GPaint* ColourPaint(uint32_t colour) {
  // For example, 0xFF8000 gives red 255, green 128 and blue 0; the casts drop bits 24-31.
  return new GColorPaint(
      new GRGBColor(static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)));
}

// Converting through the unsigned type of the same width stops sign extension: -1 becomes
// 0xFFFFFFFF and leaves the upper half of the key free for another value.
uint64_t Unsigned(int32_t value) { return static_cast<uint32_t>(value); }
uint64_t Unsigned16(int16_t value) { return static_cast<uint16_t>(value); }

// A byte of the key's hash.
uint8_t Tag(uint64_t key) { return static_cast<uint8_t>((key * 0x9E3779B97F4A7C15ull) >> 56); }

}  // namespace

template <size_t N>
size_t GPathAttributesNT::Find(const Slots<N>& slots, uint64_t key) {
  if constexpr (N % 8 != 0) {
    for (size_t i = 0; i < N; ++i) {
      // The object test matters because key 0 is both a real key and the value of an unused slot,
      // and because Clear leaves old keys behind.
      if (slots.slot[i].key == key && slots.slot[i].object) return i;
    }
  } else {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    // The multiplication copies the tag into all eight bytes, so a tag of 0x5A gives
    // 0x5A5A5A5A5A5A5A5A, and the XOR below turns each equal byte into zero.
    const uint64_t pattern = kOnes * Tag(key);
    for (size_t first = 0; first < N; first += 8) {
      uint64_t word;
      std::memcpy(&word, slots.tag + first, sizeof word);
      const uint64_t x = word ^ pattern;
      // The high bit of each byte that is zero in x (a byte above one may be
      // marked too: the keys tell).
      for (uint64_t bytes = (x - kOnes) & ~x & (kOnes << 7); bytes != 0; bytes &= bytes - 1) {
        // A match in byte 2 sets bit 23, and 23 / 8 gives 2 again. On a big-endian machine that
        // byte came from tag 5, hence 7 - byte.
        const size_t byte = static_cast<size_t>(std::countr_zero(bytes)) / 8;
        const size_t i = first + (std::endian::native == std::endian::little ? byte : 7 - byte);
        if (slots.slot[i].key == key && slots.slot[i].object) return i;
      }
    }
  }
  return N;
}

template <typename T, size_t N, typename Make>
T* GPathAttributesNT::Reuse(Slots<N>& slots, uint64_t key, const Make& make) {
  Slot* slot = &slots.slot[slots.last];
  if (!(slot->key == key && slot->object)) {
    const size_t found = Find(slots, key);
    if (found < N) {
      slots.last = found;
    } else {
      slots.last = slots.next;
      // Replacement follows the order of building, and a hit does not renew a slot: with 32 slots,
      // the 33rd new key takes slot 0 again.
      slots.next = (slots.next + 1) % N;
      Slot& oldest = slots.slot[slots.last];
      oldest.object.Release();
      oldest.object = make();
      // If make answers null, the key is stored beside an empty reference; the object tests then
      // keep it from matching, and the next call tries to build again.
      oldest.key = key;
      slots.tag[slots.last] = Tag(key);
    }
    slot = &slots.slot[slots.last];
  }
  auto* attribute = static_cast<T*>(slot->object.Get());
  if (attribute != nullptr) attribute->SetState(1);
  return attribute;
}

GBrush* GPathAttributesNT::SolidBrush(uint32_t colour) {
  return Reuse<GBrush>(brush_, colour, [colour] {
    // The new brush's memory is obtained before release() runs, so if that allocation throws, the
    // paint still has an owner.
    GOwned<GPaint> paint(ColourPaint(colour));
    return new GBrush(paint.release(), 0);
  });
}

GBrush* GPathAttributesNT::NoBrush() {
  return Reuse<GBrush>(noBrush_, 0, [] { return new GNoBrush(0); });
}

GPen* GPathAttributesNT::SolidPen(uint32_t colour, int16_t width) {
  // The width sits above the 32 colour bits: width 2 with colour 0xFF gives key 0x2000000FF.
  return Reuse<GPen>(pen_, Unsigned16(width) << 32 | colour, [colour, width] {
    GOwned<GPaint> paint(ColourPaint(colour));
    return new GPen(width, paint.release(), 0);
  });
}

GPen* GPathAttributesNT::NoPen() {
  return Reuse<GPen>(noPen_, 0, [] { return new GNoPen(0); });
}

GJoint* GPathAttributesNT::Joint(int32_t style, int32_t miterLimit) {
  // The limit enters the key only for miter joints; for other styles it has no effect on the
  // object, so a changed limit still finds the same joint.
  const uint64_t key = Unsigned(style) << 32 | (style == GJoint::kMiter ? Unsigned(miterLimit) : 0);
  return Reuse<GJoint>(joint_, key, [style, miterLimit]() -> GJoint* {
    if (style == GJoint::kMiter) return new GMiterJoint(miterLimit, 0);
    return new GJoint(style, 0);
  });
}

GCap* GPathAttributesNT::Cap(int32_t style) {
  return Reuse<GCap>(cap_, Unsigned(style), [style] { return new GCap(style, 0); });
}

GRasterOperation* GPathAttributesNT::RasterOperation(uint16_t rop) {
  return Reuse<GRasterOperation>(
      rop_, rop, [rop] { return new GRasterOperation(rop, GRasterOperation::kQuaternary, 0); });
}

GFillMode* GPathAttributesNT::FillMode(int32_t mode) {
  return Reuse<GFillMode>(fillMode_, Unsigned(mode), [mode] { return new GFillMode(mode, 0); });
}

GClip* GPathAttributesNT::PageClip() {
  return Reuse<GClip>(pageClip_, 0, [] { return new GClipToPage(0); });
}

GClip* GPathAttributesNT::RectangleClip(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  // The four 16-bit edges fill the key exactly, so different rectangles never share one: 1, 2, 3,
  // 4 gives 0x0001000200030004.
  const uint64_t key = Unsigned16(left) << 48 | Unsigned16(top) << 32 | Unsigned16(right) << 16 | Unsigned16(bottom);
  return Reuse<GClip>(rectangleClip_, key, [=] {
    return new GClipToRectangle(GRect{left, top, right, bottom}, 0, GClip::kInterior, 0);
  });
}

void GPathAttributesNT::Clear() {
  // Only the objects go; keys, tags and positions stay, and the object tests in Reuse and Find
  // make them count as empty. A table added to the class must be released here too.
  for (Slot& slot : brush_.slot) slot.object.Release();
  for (Slot& slot : pen_.slot) slot.object.Release();
  for (Slots<1>* kind : {&noBrush_, &noPen_, &joint_, &cap_, &rop_, &fillMode_, &pageClip_, &rectangleClip_})
    kind->slot[0].object.Release();
}
