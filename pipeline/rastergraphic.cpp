/*
 * Holds an image with its source and destination rectangles, streams and compares them, and works
 * out which part of the image a clip leaves to send. Saving and restoring follow one fixed field
 * order after the base class's data, so both sides must change together. Cropping starts in page
 * units, goes back to whole source pixels, then forward again to the page area those pixels fill.
 */
#include "pipeline/rastergraphic.h"

#include <algorithm>

#include "pipeline/clip.h"
#include "pipeline/peripheral.h"

PRN_REGISTER_CLASS(GRasterGraphic);
PRN_REGISTER_CLASS(GPreScaledRasterGraphic);

GRasterGraphic::GRasterGraphic(const GRasterDescription& d)
    : GGraphic(d.bundle, 0),
      image_(d.image),
      source_(d.source),
      destination_(d.destination),
      second_(d.secondBitmap) {}

GRasterGraphic::GRasterGraphic(const GBitmap& image, const GRect& source, const GRect& destination,
                               const GBitmap& second, GGraphicBundle* bundle, const int32_t& id)
    : GGraphic(bundle, id), image_(image), source_(source), destination_(destination), second_(second) {}

uint16_t GRasterGraphic::DetachGraphic() { return image_.OwnData() != 0 ? 0 : kDetachFailed; }

// Both raster classes arrive at the same DrawRaster call; IsPreScaled is what tells them apart
// there.
uint16_t GRasterGraphic::Execute(GPeripheral& peripheral) { return peripheral.DrawRaster(*this); }

uint32_t GRasterGraphic::binaryStoreSize() const {
  // The 20 bytes are the version (4) and two rectangles of four 16-bit coordinates (8 each).
  return GGraphic::binaryStoreSize() + 20 + RWRecursiveStoreSize(&image_) + RWRecursiveStoreSize(&second_);
}

void GRasterGraphic::saveGuts(RWvostream& stream) const {
  GGraphic::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, &image_);
  stream << source_ << destination_;
  RWWriteObject(stream, &second_);
}

namespace {

// Reads a nested bitmap handle into `target`; a null reference is an empty
// bitmap. The handle read is the reader's to free.
void ReadBitmap(RWvistream& stream, GBitmap& target) {
  GBitmap* read = RWReadObjectAs<GBitmap>(stream);
  if (stream.fail()) return;
  target = read != nullptr ? *read : GBitmap();
  if (read != nullptr && !RWReadInProgress(stream)) RWDisposeUnheld(read);
}

}  // namespace

void GRasterGraphic::restoreGuts(RWvistream& stream) {
  GGraphic::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read into locals first, so a stream that fails midway leaves this class's fields unchanged,
  // though the base part may already be replaced.
  GBitmap image, second;
  GRect source, destination;
  ReadBitmap(stream, image);
  stream >> source >> destination;
  ReadBitmap(stream, second);
  if (stream.fail()) return;
  image_ = image;
  source_ = source;
  destination_ = destination;
  second_ = second;
}

bool GRasterGraphic::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The isA match makes the cast below valid, and keeps a plain and a prescaled graphic from
  // comparing equal.
  if (other == nullptr || other->isA() != isA() || !GGraphic::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GRasterGraphic*>(other);
  return image_.IsDeepEqual(&that->image_) && source_ == that->source_ && destination_ == that->destination_ &&
         second_.IsDeepEqual(&that->second_);
}

int GRasterGraphic::ClipRectangles(const GClip* clip, GRect& source, GRect& destination) const {
  const GRect& s0 = source_;
  const GRect& d0 = destination_;
  source = GRect{};
  destination = GRect{};
  if (s0.IsEmpty() || d0.IsEmpty()) return 1;
  if (clip == nullptr) {
    source = s0;
    destination = d0;
    return 1;
  }
  // Stays the whole destination when the clip gives no bounds, so the image is then sent
  // uncropped.
  GRect visible = d0;
  GRect bounds;
  if (clip->GetBounds(bounds)) visible = IntersectRectangles(bounds, d0);
  // Only a nonzero-winding clip is cropped to; any other leaves the image whole.
  if (visible == d0 || clip->GetFillRule() != 0) {
    source = s0;
    destination = d0;
    return 1;
  }
  // Reached only with fill rule 0: under another rule the whole image was returned above, even if
  // the bounds miss it.
  if (visible.IsEmpty()) return 1;

  // Map the visible part back into the image, widening to whole pixels.
  const int64_t ws = static_cast<uint16_t>(s0.right - s0.left);
  const int64_t hs = static_cast<uint16_t>(s0.bottom - s0.top);
  const int64_t wd = static_cast<uint16_t>(d0.right - d0.left);
  const int64_t hd = static_cast<uint16_t>(d0.bottom - d0.top);
  // Left and top round down, right and bottom round up. With ws 10, wd 100 and visible offsets 25
  // to 58, columns 2 to 6 are kept; they fill offsets 20 to 60, so the answer is 0.
  int64_t left = ws * (visible.left - d0.left) / wd;
  int64_t right = (ws * (visible.right - d0.left) + wd - 1) / wd;
  int64_t top = hs * (visible.top - d0.top) / hd;
  int64_t bottom = (hs * (visible.bottom - d0.top) + hd - 1) / hd;
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min(right, ws);
  bottom = std::min(bottom, hs);
  if (left >= right || top >= bottom) left = top = right = bottom = 0;

  auto at = [](int64_t origin, int64_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>((origin + value) & 0xFFFF));
  };
  // Set before the mirroring below, which changes only the source columns.
  destination = GRect{at(d0.left, wd * left / ws), at(d0.top, hd * top / hs), at(d0.left, wd * right / ws),
                      at(d0.top, hd * bottom / hs)};
  // A mirrored image delivers its rows right to left: the page's left edge
  // shows the source's right end, so the visible columns are counted from
  // the source's right.
  if (image_.IsMirrored() && right > left) {
    // With ws 10, columns 2 to 6 become 4 to 8.
    const int64_t mirroredLeft = ws - right;
    right = ws - left;
    left = mirroredLeft;
  }
  source = GRect{at(s0.left, left), at(s0.top, top), at(s0.left, right), at(s0.top, bottom)};
  return destination == visible ? 1 : 0;
}
