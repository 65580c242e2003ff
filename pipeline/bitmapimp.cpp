/*
 * Builds, copies, expands, stores and restores the pixel bodies behind bitmap handles. A body
 * built from a description computes its row layout and colour channels first and then decodes
 * run-length data, so that coding does not outlast construction. LZW data stay packed until Expand
 * makes a second, uncompressed body from them. A restored body is accepted only if its stored
 * geometry agrees with the recomputed one and with the bytes present. After construction, pixel
 * buffers change hands through TakeData and FreeData, which keep the read pointer, the owning
 * pointer and the ownership flag in step.
 */
#include "pipeline/bitmapimp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "core/lzwcodec.h"
#include "pipeline/rledecode.h"

PRN_REGISTER_CLASS(GBitmapImp);

namespace {

bool ValidDepth(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

uint32_t GBitmapImp::RowBytesFor(uint32_t bitsPerPixel, uint32_t width) {
  // Rounds up to whole bytes: 5 pixels of 4 bits are 20 bits, and (20 + 7) / 8 gives 3. The
  // product is formed in 64 bits so that it cannot wrap.
  return static_cast<uint32_t>((uint64_t{bitsPerPixel} * width + 7) / 8);
}

uint32_t GBitmapImp::StrideFor(uint32_t rowBytes, uint8_t alignment) {
  // Replacing 0 avoids a division by zero below. Rounds up to a multiple: 30 bytes at alignment 4
  // give 33 / 4 * 4 = 32.
  uint64_t a = alignment != 0 ? alignment : 1;
  return static_cast<uint32_t>((rowBytes + a - 1) / a * a);
}

GBitmapImp::GBitmapImp(const GBitmapDescription& d)
    : ownsData_(d.ownsData != 0 ? 1 : 0),
      dataLength_(d.dataLength),
      bounds_(d.bounds),
      bitsPerPixel_(d.bitsPerPixel),
      planes_(d.planes),
      compression_(d.compression),
      rgbOrder_(d.rgbOrder),
      bottomUp_(d.bottomUp),
      data_(d.data),
      rowAlignment_(d.rowAlignment),
      palette_(d.palette),
      rowsPerSegment_(d.rowsPerSegment),
      reserved_(d.reserved),
      segmentIncrement_(d.segmentIncrement),
      bitFields_(d.bitFields),
      mirror_(d.mirror) {
  if (ownsData_ != 0) owned_.reset(const_cast<uint8_t*>(d.data));
  // Without data the length must be 0, whatever the description says, since GetDataLength and
  // IsDeepEqual use it as it stands.
  if (data_ == nullptr) dataLength_ = 0;
  for (size_t i = 0; i < channels_.size(); ++i) channels_[i].mask = d.masks[i];
  // The order matters: ComputeChannels reads the masks just set, and DecodeRunLengthData sizes its
  // buffer from the stride that ComputeLayout sets.
  ComputeLayout();
  ComputeChannels();
  if (compression_ == kRunLength4 || compression_ == kRunLength8) DecodeRunLengthData();
}

// The member defaults describe an empty body, so the assignment finds nothing of its own to free.
GBitmapImp::GBitmapImp(const GBitmapImp& other) : MPersistentComponent(other) { *this = other; }

GBitmapImp& GBitmapImp::operator=(const GBitmapImp& other) {
  // Without this test a self-assignment would free the pixels before copying them.
  if (this == &other) return *this;
  MPersistentComponent::operator=(other);
  dataLength_ = other.dataLength_;
  bounds_ = other.bounds_;
  bitsPerPixel_ = other.bitsPerPixel_;
  planes_ = other.planes_;
  compression_ = other.compression_;
  rgbOrder_ = other.rgbOrder_;
  bottomUp_ = other.bottomUp_;
  rowAlignment_ = other.rowAlignment_;
  rowsPerSegment_ = other.rowsPerSegment_;
  reserved_ = other.reserved_;
  segmentIncrement_ = other.segmentIncrement_;
  effectiveLength_ = other.effectiveLength_;
  effectiveCached_ = other.effectiveCached_;
  rowBytes_ = other.rowBytes_;
  rowStride_ = other.rowStride_;
  bitFields_ = other.bitFields_;
  channels_ = other.channels_;
  mirror_ = other.mirror_;
  gray_ = other.gray_;
  // Only the pointer is copied, so the state must outlive both bodies.
  grayState_ = other.grayState_;
  GPaletteTable* palette = other.GetPalette();
  palette_ = palette != nullptr ? new GPaletteTable(*palette) : nullptr;
  FreeData();
  if (other.data_ != nullptr && other.dataLength_ != 0) {
    auto* copy = new uint8_t[other.dataLength_];
    std::memcpy(copy, other.data_, other.dataLength_);
    TakeData(copy, other.dataLength_, true);
  } else {
    dataLength_ = 0;
  }
  return *this;
}

GBitmapImp::~GBitmapImp() = default;

void GBitmapImp::TakeData(const uint8_t* data, uint32_t length, bool owns) {
  // The old buffer goes first, so `data` must not point into it.
  FreeData();
  data_ = data;
  dataLength_ = length;
  ownsData_ = owns ? 1 : 0;
  if (owns) owned_.reset(const_cast<uint8_t*>(data));
}

// Leaves dataLength_ alone: a caller that does not go on to TakeData must set it itself. An empty
// body counts as owning, because it borrows nothing.
void GBitmapImp::FreeData() {
  owned_.reset();
  data_ = nullptr;
  ownsData_ = 1;
}

uint32_t GBitmapImp::GetWidth() const {
  // Inverted bounds give 0; the plain difference would wrap to a huge unsigned width.
  return bounds_.right > bounds_.left ? static_cast<uint32_t>(bounds_.right - bounds_.left) : 0;
}

uint32_t GBitmapImp::GetHeight() const {
  return bounds_.bottom > bounds_.top ? static_cast<uint32_t>(bounds_.bottom - bounds_.top) : 0;
}

void GBitmapImp::ComputeLayout() {
  rowBytes_ = RowBytesFor(bitsPerPixel_, GetWidth());
  rowStride_ = StrideFor(rowBytes_, rowAlignment_);
}

void GBitmapImp::ComputeChannels() {
  if (bitsPerPixel_ != 16 && bitsPerPixel_ != 32) {
    // The masks are kept, so they are still stored and compared by IsDeepEqual.
    for (Channel& c : channels_) c.shift = c.count = 0;
    return;
  }
  if (bitFields_ != 0) {
    for (Channel& c : channels_) {
      // A mask of 0xF800 gives shift 11 and count 5. An empty mask is handled apart because
      // countr_zero would answer 32, beyond the largest shift that ConsistentAfterRestore accepts.
      c.shift = c.mask != 0 ? static_cast<uint8_t>(std::countr_zero(c.mask)) : 0;
      c.count = static_cast<uint8_t>(std::popcount(c.mask));
    }
  } else if (bitsPerPixel_ == 32) {
    channels_ = {Channel{0xFF0000, 16, 8}, Channel{0xFF00, 8, 8}, Channel{0xFF, 0, 8}};
  } else {
    channels_ = {Channel{0x7C00, 10, 5}, Channel{0x3E0, 5, 5}, Channel{0x1F, 0, 5}};
  }
}

void GBitmapImp::DecodeRunLengthData() {
  std::span<const uint8_t> input(data_ != nullptr ? data_ : nullptr, data_ != nullptr ? dataLength_ : 0);
  uint32_t depth = compression_ == kRunLength4 ? 4 : 8;
  // One spare row is added: a stride of 12 and 5 rows make 72 bytes. The 64-bit size is checked
  // against the limit before anything is allocated.
  uint64_t size = uint64_t{rowStride_} * (uint64_t{GetHeight()} + 1);
  // Cleared before either exit, because ConsistentAfterRestore refuses a stored body that still
  // claims run-length data.
  compression_ = kUncompressed;
  effectiveCached_ = 0;
  // Run-length data for another layout, or too large to decode, leave an
  // image without pixels rather than misread ones.
  if (bitsPerPixel_ != depth || planes_ != 1 || size > kMaxDecodedBytes) {
    FreeData();
    dataLength_ = 0;
    return;
  }
  auto* decoded = new uint8_t[size]();
  DecodeRunLength(input, std::span<uint8_t>(decoded, size), depth, GetWidth(), GetHeight(), rowStride_);
  // `input` still points at the old data, so they may be replaced only now that decoding is done.
  TakeData(decoded, static_cast<uint32_t>(size), true);
}

uint32_t GBitmapImp::GetBitsPerPixel() const {
  // This is the depth of delivered rows, not of stored ones: ReduceToPalette counts on three bytes
  // a pixel from 16- and 32-bit images.
  if (bitsPerPixel_ == 1 && planes_ == 3) return 4;
  if (bitsPerPixel_ == 16 || bitsPerPixel_ == 32) return 24;
  return uint32_t{bitsPerPixel_} * planes_;
}

uint32_t GBitmapImp::GetRowBytes(uint32_t x0, uint32_t x1) const {
  // Uses the delivered depth, so 10 stored 32-bit pixels answer 30 bytes although they occupy 40.
  return x1 > x0 ? RowBytesFor(GetBitsPerPixel(), x1 - x0) : 0;
}

uint32_t GBitmapImp::GetEffectiveLength() {
  if (effectiveCached_ == 0) {
    // Compressed data are estimated at twice their size, so 1000 bytes answer 2000. The result is
    // cached, so code that changes the length or compression must clear effectiveCached_.
    uint64_t length = compression_ != 0 ? uint64_t{dataLength_} * 2 : dataLength_;
    effectiveLength_ = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
    effectiveCached_ = 1;
  }
  return effectiveLength_;
}

int GBitmapImp::OwnData() {
  if (ownsData_ != 0 || data_ == nullptr || dataLength_ == 0) return 1;
  // A failed allocation leaves the borrowed data in place and usable.
  auto* copy = new (std::nothrow) uint8_t[dataLength_];
  if (copy == nullptr) return 0;
  std::memcpy(copy, data_, dataLength_);
  TakeData(copy, dataLength_, true);
  return 1;
}

void GBitmapImp::SetGrayFunction(GGrayFunction function, const GGrayState* state) {
  // Neither value is stored or compared, so a body restored into a new object has no gray function
  // until one is set.
  gray_ = function;
  grayState_ = state;
}

GBitmapImp* GBitmapImp::Expand() const {
  if (compression_ == kUncompressed || data_ == nullptr || dataLength_ < 4) return nullptr;
  uint32_t expanded = 0;
  std::memcpy(&expanded, data_, 4);  // little-endian, as stored
  // The pixels of the stated geometry (rows decoded from run-length data
  // carry one spare row) bound the length, so a hostile length cannot make
  // room for more than the image.
  uint64_t limit = IsSegmented() ? kMaxDecodedBytes : uint64_t{planes_} * rowStride_ * (uint64_t{GetHeight()} + 1);
  // Nor can short data: the k-th code after a clear spells at most k bytes,
  // so n codes of at least 9 bits expand to at most n(n+1)/2 bytes. Data too
  // short for the announced length are refused before any room is made.
  const uint64_t codes = (uint64_t{dataLength_} - 4) * 8 / 9;
  // For 22 bytes of data, 18 hold codes: 144 bits, at most 16 codes, so at most 16 * 17 / 2 = 136
  // bytes. The product fits in 64 bits even for the largest dataLength_.
  limit = std::min(limit, codes * (codes + 1) / 2);
  if (expanded == 0 || expanded > std::min<uint64_t>(limit, kMaxDecodedBytes)) return nullptr;
  // The unique_ptr frees the buffer if decoding fails; ownership passes to the new body only at
  // TakeData.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[expanded]());
  if (buffer == nullptr) return nullptr;
  GBitInputStream input(std::span<const uint8_t>(data_ + 4, dataLength_ - 4));
  RWBufferSink output(buffer.get(), expanded);
  GLzwCodec codec;
  // Data that do not expand to exactly the announced length are corrupt.
  if (codec.Decode(input, output) != 1 || output.Position() != expanded) return nullptr;
  // compression_ and the cached length are not copied: their defaults already mean uncompressed
  // and not yet computed.
  auto* body = new GBitmapImp;
  body->bounds_ = bounds_;
  body->bitsPerPixel_ = bitsPerPixel_;
  body->planes_ = planes_;
  body->rgbOrder_ = rgbOrder_;
  body->bottomUp_ = bottomUp_;
  body->rowAlignment_ = rowAlignment_;
  body->rowsPerSegment_ = rowsPerSegment_;
  body->reserved_ = reserved_;
  body->segmentIncrement_ = segmentIncrement_;
  body->rowBytes_ = rowBytes_;
  body->rowStride_ = rowStride_;
  body->bitFields_ = bitFields_;
  body->channels_ = channels_;
  body->mirror_ = mirror_;
  body->gray_ = gray_;
  body->grayState_ = grayState_;
  if (GPaletteTable* palette = GetPalette()) body->palette_ = new GPaletteTable(*palette);
  body->TakeData(buffer.release(), expanded, true);
  return body;
}

// ---- persistence ----

uint32_t GBitmapImp::binaryStoreSize() const {
  // The 85 bytes are the fixed fields of saveGuts: 63 through bitFields_, with 8 for the bounds,
  // then 6 for each of three channels and 4 for mirror_.
  uint32_t size = MPersistentComponent::binaryStoreSize() + 85 + RWRecursiveStoreSize(palette_.Get());
  return size + (data_ != nullptr ? dataLength_ : 0);
}

// The order here is the stored format: restoreGuts must read the same fields in the same order,
// with the pixels last.
void GBitmapImp::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  uint32_t length = data_ != nullptr ? dataLength_ : 0;
  stream << kVersion << ownsData_ << length << bounds_;
  stream.put(bitsPerPixel_).put(planes_);
  stream << rgbOrder_ << compression_ << bottomUp_;
  stream.put(rowAlignment_);
  stream << rowsPerSegment_ << reserved_ << segmentIncrement_;
  stream << effectiveLength_ << effectiveCached_ << rowStride_ << rowBytes_ << bitFields_;
  for (const Channel& c : channels_) {
    stream << c.mask;
    stream.put(c.shift).put(c.count);
  }
  RWWriteObject(stream, palette_.Get());
  stream << mirror_;
  if (length != 0) stream.put(data_, length);
}

void GBitmapImp::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read only to step past the field; restored pixels go into a fresh buffer that the body owns.
  int32_t owns = 0;
  uint32_t length = 0;
  stream >> owns >> length >> bounds_;
  stream.get(bitsPerPixel_).get(planes_);
  stream >> rgbOrder_ >> compression_ >> bottomUp_;
  stream.get(rowAlignment_);
  stream >> rowsPerSegment_ >> reserved_ >> segmentIncrement_;
  stream >> effectiveLength_ >> effectiveCached_ >> rowStride_ >> rowBytes_ >> bitFields_;
  for (Channel& c : channels_) {
    stream >> c.mask;
    stream.get(c.shift).get(c.count);
  }
  GPaletteTable* palette = RWReadObjectAs<GPaletteTable>(stream);
  stream >> mirror_;
  // The geometry has already been overwritten, so the old pixels must not stay with it if a check
  // below fails.
  FreeData();
  dataLength_ = 0;
  // The length comes from the stream: the bytes must be present.
  if (stream.fail() || !stream.CheckCount(length, 1)) {
    stream.setFail();
    return;
  }
  palette_ = palette;
  if (length != 0) {
    auto* data = new uint8_t[length];
    stream.get(data, length);
    TakeData(data, length, true);
  }
  if (stream.fail()) return;
  if (!ConsistentAfterRestore()) {
    FreeData();
    dataLength_ = 0;
    stream.setFail();
    return;
  }
  if (effectiveCached_ != 0) {
    // The stored estimate is not used: clearing the flag makes GetEffectiveLength compute it from
    // the restored length.
    effectiveCached_ = 0;
    GetEffectiveLength();
  }
}

bool GBitmapImp::ConsistentAfterRestore() const {
  if (!ValidDepth(bitsPerPixel_) || (planes_ != 1 && planes_ != 3)) return false;
  if (bounds_.right < bounds_.left || bounds_.bottom < bounds_.top) return false;
  // Row size and stride follow from the geometry; stored ones must agree.
  uint32_t rowBytes = RowBytesFor(bitsPerPixel_, GetWidth());
  if (rowBytes_ != rowBytes || rowStride_ != StrideFor(rowBytes, rowAlignment_)) return false;
  for (const Channel& c : channels_) {
    // These are the ranges ComputeChannels can produce; shifting a 32-bit value by 32 or more is
    // undefined.
    if (c.shift > 31 || c.count > 32) return false;
  }
  // Run-length data are decoded when a bitmap is built, never stored.
  if (compression_ == kRunLength4 || compression_ == kRunLength8) return false;
  // Only the length prefix can be required here; Expand checks the rest.
  if (compression_ != kUncompressed) return dataLength_ >= 4;
  if (IsSegmented() || GetHeight() == 0 || rowBytes == 0) return true;
  // The last row needs its pixels, not its padding.
  uint64_t needed = (uint64_t{GetHeight()} * planes_ - 1) * rowStride_ + rowBytes;
  // Ten 24-bit pixels with a stride of 32 and 5 rows in one plane need 4 * 32 + 30 = 158 bytes,
  // not 160.
  return needed <= dataLength_;
}

bool GBitmapImp::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GBitmapImp*>(other);
  if (dataLength_ != that->dataLength_ || !(bounds_ == that->bounds_) || bitsPerPixel_ != that->bitsPerPixel_ ||
      planes_ != that->planes_ || compression_ != that->compression_ || rgbOrder_ != that->rgbOrder_ ||
      bottomUp_ != that->bottomUp_ || rowAlignment_ != that->rowAlignment_ ||
      rowsPerSegment_ != that->rowsPerSegment_ || reserved_ != that->reserved_ ||
      segmentIncrement_ != that->segmentIncrement_ || rowBytes_ != that->rowBytes_ ||
      rowStride_ != that->rowStride_ || bitFields_ != that->bitFields_ || channels_ != that->channels_ ||
      mirror_ != that->mirror_) {
    return false;
  }
  const GPaletteTable* mine = GetPalette();
  const GPaletteTable* theirs = that->GetPalette();
  if ((mine == nullptr) != (theirs == nullptr)) return false;
  if (mine != nullptr && !mine->isEqual(theirs)) return false;
  if ((data_ == nullptr) != (that->data_ == nullptr)) return false;
  // The lengths were found equal above, so memcmp stays inside both buffers. Row padding is
  // compared too.
  return data_ == nullptr || data_ == that->data_ || std::memcmp(data_, that->data_, dataLength_) == 0;
}
