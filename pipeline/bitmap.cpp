/*
 * Gives copies of an image a handle on one counted body: calls are passed on to the body, and an
 * empty handle answers a neutral value instead. A change such as a new palette is seen through
 * every handle that shares the body. Expansion and palette reduction build new bodies and leave
 * the source's pixels alone. ReduceToPalette can run two stages in one call, 24-bit to 8-bit to
 * 1-bit, and returns the last good image when a stage cannot finish.
 */
#include "pipeline/bitmap.h"

#include <vector>

PRN_REGISTER_CLASS(GBitmap);

GBitmap::GBitmap(const GBitmapDescription& description) : body_(new GBitmapImp(description)) {}

GBitmap::GBitmap(GBitmapImp* body) : body_(body) {}

GBitmap::~GBitmap() = default;

uint32_t GBitmap::binaryStoreSize() const {
  return MPersistentComponent::binaryStoreSize() + 4 + RWRecursiveStoreSize(body_.Get());
}

void GBitmap::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, body_.Get());
}

void GBitmap::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  // On a failed stream or a version mismatch the handle keeps the body it had.
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  body_.Release();
  GBitmapImp* body = RWReadObjectAs<GBitmapImp>(stream);
  if (stream.fail()) return;
  body_ = body;
}

bool GBitmap::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA()) return false;
  const GBitmapImp* mine = GetBody();
  const GBitmapImp* theirs = static_cast<const GBitmap*>(other)->GetBody();
  if (mine == theirs) return true;
  return mine != nullptr && theirs != nullptr && mine->isEqual(theirs);
}

GRect GBitmap::GetBounds() const { return body_ ? GetBody()->GetBounds() : GRect{}; }
uint32_t GBitmap::GetDataLength() const { return body_ ? GetBody()->GetDataLength() : 0; }
const uint8_t* GBitmap::GetData() const { return body_ ? GetBody()->GetData() : nullptr; }
uint32_t GBitmap::GetBitsPerPixel() const { return body_ ? GetBody()->GetBitsPerPixel() : 0; }
uint32_t GBitmap::GetRowBytes(uint32_t x0, uint32_t x1) const {
  return body_ ? GetBody()->GetRowBytes(x0, x1) : 0;
}
GPaletteTable* GBitmap::GetPalette() const { return body_ ? GetBody()->GetPalette() : nullptr; }
void GBitmap::SetPalette(GPaletteTable* palette) {
  if (body_) {
    GetBody()->SetPalette(palette);
  } else {
    // The caller has given the palette away either way, so with no body to hold it, it is disposed
    // of here.
    DeleteIfUnreferenced(palette);
  }
}
int32_t GBitmap::GetCompression() const { return body_ ? GetBody()->GetCompression() : 0; }
uint32_t GBitmap::GetEffectiveLength() { return body_ ? GetBody()->GetEffectiveLength() : 0; }
int GBitmap::OwnData() { return body_ ? GetBody()->OwnData() : 1; }
void GBitmap::SetGrayFunction(GGrayFunction function, const GGrayState* state) {
  if (body_) GetBody()->SetGrayFunction(function, state);
}
uint8_t GBitmap::GetRowAlignment() const { return body_ ? GetBody()->GetRowAlignment() : 0; }
uint16_t GBitmap::GetRowsPerSegment() const { return body_ ? GetBody()->GetRowsPerSegment() : 0; }
int32_t GBitmap::GetReservedValue() const { return body_ ? GetBody()->GetReservedValue() : 0; }
uint16_t GBitmap::GetSegmentIncrement() const { return body_ ? GetBody()->GetSegmentIncrement() : 0; }
bool GBitmap::IsSegmented() const { return body_ && GetBody()->IsSegmented(); }
bool GBitmap::IsBottomUp() const { return body_ && GetBody()->IsBottomUp(); }
bool GBitmap::IsMirrored() const { return body_ && GetBody()->IsMirrored(); }

uint32_t GBitmap::GetSpan(std::span<uint8_t> out, uint32_t x0, uint32_t x1, uint32_t row, int32_t kind) const {
  return body_ ? GetBody()->GetSpan(out, x0, x1, row, kind) : 0;
}

int GBitmap::Expand(GBitmap& result) const {
  GBitmapImp* expanded = body_ ? GetBody()->Expand() : nullptr;
  // Null covers uncompressed pixels as well as data that do not expand, so ExpandSpooled answers
  // false for both.
  if (expanded == nullptr) {
    result = *this;
    return 0;
  }
  result = GBitmap(expanded);
  return 1;
}

bool ExpandSpooled(const GBitmap& held, GBitmap& out) {
  if (held.Expand(out) == 0) return false;
  GBitmapImp* body = out.GetBody();
  if (body == nullptr) return false;
  if (body->IsSegmented()) return true;  // rows are placed by segment and read with bounds
  // Expand's limit leaves room for a spare row, which this exact match refuses. Ten 24-bit pixels
  // aligned to 4 have a 32-byte stride, so 5 rows in one plane must be 160 bytes; 192 is refused.
  const uint64_t rows = uint64_t{body->GetRowStride()} * body->GetPlanes() * body->GetHeight();
  return rows != 0 && body->GetDataLength() == rows;
}

namespace {

// An owned, top-down, byte-aligned image of the given depth over `pixels`.
GBitmap MakeIndexed(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, uint8_t depth,
                    GPaletteTable* palette) {
  GBitmapDescription d;
  d.ownsData = 1;
  d.dataLength = static_cast<uint32_t>(pixels.size());
  auto* data = new uint8_t[pixels.size() > 0 ? pixels.size() : 1];
  std::copy(pixels.begin(), pixels.end(), data);
  d.data = data;
  // Matches the callers' vectors, whose rows follow each other without padding. The default of 4
  // would put the second row of a 5-pixel, 8-bit image at byte 8 instead of 5.
  d.rowAlignment = 1;
  d.bounds = GRect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  d.bitsPerPixel = depth;
  d.planes = 1;
  d.palette = palette;
  return GBitmap(d);
}

}  // namespace

GBitmap GBitmap::ReduceToPalette() const {
  const GBitmapImp* body = GetBody();
  if (body == nullptr || body->GetCompression() != 0 || GetBitsPerPixel() < 8) return *this;
  const uint32_t width = body->GetWidth();
  const uint32_t height = body->GetHeight();
  GBitmap current = *this;

  // Stored 16- and 32-bit images come here too, as both report 24.
  if (GetBitsPerPixel() == 24) {
    // With neither side 0, a product below 32768 also keeps both within the int16_t bounds that
    // MakeIndexed sets.
    if (uint64_t{width} * height >= kMaxReducedPixels || width == 0 || height == 0) return *this;
    std::vector<GRGBColor> colours;
    std::vector<uint8_t> indexes(size_t{width} * height);
    std::vector<uint8_t> row(size_t{width} * 3);
    for (uint32_t y = 0; y < height; ++y) {
      if (GetSpan(row, 0, width, y, 2) != row.size()) return *this;
      for (uint32_t x = 0; x < width; ++x) {
        GRGBColor colour(row[3 * x + 2], row[3 * x + 1], row[3 * x], 255);
        // The search stops at colours.size() for a new colour, which then takes that index: pixels
        // A, B, A become 0, 1, 0. A 257th colour gives up, as its index would not fit in a byte.
        size_t index = 0;
        while (index < colours.size() && !colours[index].SameColour(colour)) ++index;
        if (index == colours.size()) {
          if (colours.size() == kMaxPaletteColours) return *this;
          colours.push_back(colour);
        }
        indexes[size_t{y} * width + x] = static_cast<uint8_t>(index);
      }
    }
    current = MakeIndexed(indexes, width, height, 8, new GPaletteTable(colours));
  }

  const GPaletteTable* palette = current.GetPalette();
  // An image just reduced to 8 bits is tested here as well; `current` keeps the body that holds
  // `palette`.
  if (current.GetBitsPerPixel() != 8 || palette == nullptr || palette->Count() >= 3) return current;
  // Two colours or fewer: one bit per pixel, set where the index is not 0.
  const uint32_t rowBytes = (width + 7) / 8;
  std::vector<uint8_t> bits(size_t{rowBytes} * height);
  std::vector<uint8_t> row(width);
  for (uint32_t y = 0; y < height; ++y) {
    if (current.GetSpan(row, 0, width, y, 3) != width) return current;
    uint8_t* out = bits.data() + size_t{y} * rowBytes;
    for (uint32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 9 sets 0x40 in byte 1. The bits start as 0, so
      // index 0 needs no write.
      if (row[x] != 0) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  // The new body takes its palette, so it gets a clone; the old one stays with the body of
  // `current`.
  return MakeIndexed(bits, width, height, 1, new GPaletteTable(*palette));
}
