// Raster paints and hatch pictures of the graphics library.
#include "winnt/rasterpaint.h"

#include <cstring>

#include "core/palette.h"
#include "platform/classlib/rwcollectable.h"

PRN_REGISTER_CLASS(GRasterPaintImp);
PRN_REGISTER_CLASS(GRasterPaint);

// The 4 bytes are the version and the 2 are the mode, in the order saveGuts writes them; change
// these two methods together.
uint32_t GRasterPaintImp::binaryStoreSize() const {
  return MPersistentComponent::binaryStoreSize() + 4 + RWRecursiveStoreSize(&bitmap_) + 2;
}

void GRasterPaintImp::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, &bitmap_);
  stream << mode_;
}

void GRasterPaintImp::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // The stream yields a separate heap object. Its value is copied into bitmap_ and the object is
  // then dropped unless something else still refers to it. On failure bitmap_ and mode_ keep their
  // old values.
  GBitmap* bitmap = RWReadObjectAs<GBitmap>(stream);
  if (stream.fail() || bitmap == nullptr) {
    if (bitmap != nullptr) DeleteIfUnreferenced(bitmap);
    return;
  }
  bitmap_ = *bitmap;
  DeleteIfUnreferenced(bitmap);
  stream >> mode_;
}

bool GRasterPaintImp::IsDeepEqual(const MPersistentComponent* other) const {
  auto* that = dynamic_cast<const GRasterPaintImp*>(other);
  return that != nullptr && that->isA() == isA() && that->mode_ == mode_ && that->bitmap_.IsDeepEqual(&bitmap_);
}

// A hatch paint also counts as simple: hatch 1 with simple 0 stores 1 in both fields.
GRasterPaint::GRasterPaint(const GBitmap& bitmap, int32_t hatch, int32_t simple)
    : body_(new GRasterPaintImp(bitmap)), hatch_(hatch), simple_(hatch | simple) {}

// Creates the body on first use. SetMode therefore writes into the body that copies share, and
// GetBitmap on an empty paint leaves it with a body, while GetMode answers 0 without making one.
GRasterPaintImp* GRasterPaint::Body() {
  if (!body_) body_ = new GRasterPaintImp;
  return body_.As<GRasterPaintImp>();
}

GBitmap GRasterPaint::GetBitmap() { return Body()->Bitmap(); }
int16_t GRasterPaint::GetMode() const { return body_ ? body_.As<GRasterPaintImp>()->GetMode() : 0; }
void GRasterPaint::SetMode(int16_t mode) { Body()->SetMode(mode); }

// The 12 bytes are the version and the two flags, 4 each; without a body, 6 more cover the null
// reference.
uint32_t GRasterPaint::binaryStoreSize() const {
  if (!body_) return GPaint::binaryStoreSize() + 18;
  return GPaint::binaryStoreSize() + RWRecursiveStoreSize(body_.Get()) + 12;
}

void GRasterPaint::saveGuts(RWvostream& stream) const {
  GPaint::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, body_.Get());
  stream << hatch_ << simple_;
}

void GRasterPaint::restoreGuts(RWvistream& stream) {
  GPaint::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  auto* body = RWReadObjectAs<GRasterPaintImp>(stream);
  if (stream.fail()) {
    if (body != nullptr) DeleteIfUnreferenced(body);
    return;
  }
  // A null body on a good stream is accepted, since a paint without one is saved that way.
  body_ = body;
  stream >> hatch_ >> simple_;
}

bool GRasterPaint::IsDeepEqual(const MPersistentComponent* other) const {
  auto* that = dynamic_cast<const GRasterPaint*>(other);
  if (that == nullptr || that->isA() != isA()) return false;
  if (!body_ || !that->body_) return !body_ && !that->body_;
  return body_->IsDeepEqual(that->body_.Get());
}

GBitmap HatchBitmap(uint32_t style, const GRGBColor& foreground, const GRGBColor& background) {
  static constexpr uint8_t kRows[6][8] = {
      {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
      {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E}, {0xFC, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3F, 0x7E},
      {0x27, 0x8F, 0x8F, 0x27, 0x72, 0xF8, 0xF8, 0x72}, {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
  };
  const uint8_t* rows = kRows[style > 5 ? 5 : style];
  // Rows padded to 4 bytes, as every bitmap of the pipeline.
  auto* data = new uint8_t[32]();
  for (int y = 0; y < 8; ++y) data[y * 4] = rows[y];
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = data;
  d.dataLength = 32;
  d.rowAlignment = 4;
  d.bounds = GRect{0, 0, 8, 8};
  d.bitsPerPixel = 1;
  // A clear bit picks entry 0, the foreground, so this order matters. In style 0 the two 0x00 rows
  // draw a bar and the six 0xFF rows are background.
  d.palette = new GPaletteTable({foreground, background});
  return GBitmap(d);
}
