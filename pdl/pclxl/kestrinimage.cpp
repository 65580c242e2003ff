// Images of the PCL XL generator: raster graphics cropped to their clip and
// the page, and the image writer that raster patterns share.
//
// The writer drives one raster pipeline per image (source rows, scaling,
// host halftoning, row compression) and frames its output as ReadImage or
// ReadRastPattern blocks of whole rows, each at most one block buffer long:
// one image costs a row buffer and a block buffer, whatever its height. Only
// JPEG takes the whole image at once; its buffer is given a capacity, and an
// image whose compressed form does not fit goes out in delta-row compression
// instead.
//
// Run-length and delta-row encoding make noisy rows (photographs) larger
// than they are. Each block of those encodings is held beside its rows as
// they came and goes uncompressed when that is the smaller; after such a
// block, the next block's first row is encoded as a trial, and when it does
// not pay the rest of the block is not encoded at all, which is also where
// the time of a photograph went. A delta block after an uncompressed one
// sends its first row whole, so that it does not depend on which rows the
// printer keeps as its seed across blocks of another compression.
//
// Bitmaps replayed from spool files may hold their pixels LZW-compressed
// behind a stated length. They are expanded first, and the expanded pixels
// must be exactly the image's rows; data that do not expand that way write
// no image at all rather than one of garbage or of zero rows.
//
// Host halftoning needs a dither matrix. A job without one lets the printer
// halftone, as colour jobs do.
//
// Only interior clips bound an image: the kept side of an exterior clip is
// everything outside its rectangle, and cropping to that rectangle would send
// just the part the clip hides. The printer applies the clip either way.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "core/palette.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/xlforms.h"
#include "pipeline/bitmap.h"
#include "pipeline/clip.h"
#include "pipeline/device.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/transform.h"
#include "raster/adaptivecompressor.h"
#include "raster/deltarowcompressor.h"
#include "raster/dithermatrix.h"
#include "raster/jpegcompressor.h"
#include "raster/packbitscompressor.h"
#include "raster/rasterpipeline.h"
#include "raster/rowpuller.h"
#include "settings/attributecomposite.h"
#include "settings/media.h"
#include "settings/state.h"

namespace {

constexpr uint16_t kRowAlignment = 4;
constexpr uint32_t kFirstBlockSize = 16384;
// Pipeline kinds: RGB bytes red first, or gray bytes.
constexpr int32_t kColourKind = 3;
constexpr int32_t kGrayKind = 0;
constexpr int32_t kDitheredHalftone = GRasterPipeline::kHalftoneWhenSmaller;
constexpr int32_t kPrinterHalftone = GRasterPipeline::kScaleWhenSmaller;
constexpr uint16_t kHighResolution = 1200;

constexpr uint8_t kColorSpaceGray = 1;
constexpr uint8_t kColorSpaceRGB = 2;
constexpr uint8_t kPaletteDepth8 = 2;

// Compression settings and the CompressMode each is written with.
constexpr uint16_t kSettingJpeg = 512;
enum CompressMode : uint8_t { kNoCompression = 0, kRunLength = 1, kJpeg = 2, kDeltaRow = 3, kAdaptive = 5 };

// Photographic test.
constexpr int32_t kPhotoMinimumSide = 40;
constexpr int32_t kPhotoMinimumSum = 100;
constexpr uint32_t kSharpDifference = 224;
constexpr uint32_t kSharpLimit = 230;

int32_t Width(const GRect& r) { return int32_t{r.right} - r.left; }
int32_t Height(const GRect& r) { return int32_t{r.bottom} - r.top; }
bool HasArea(const GRect& r) { return Width(r) > 0 && Height(r) > 0; }

// A compressor that also lets the writer see each row as it came, so that a
// block the encoding would make larger than the rows themselves can go
// uncompressed. While told to take rows only, it encodes nothing (a block
// already known to go uncompressed) and a delta encoder's seed still
// follows the rows.
template <class Encoder>
class PlainRowsToo : public Encoder {
 public:
  using Encoder::Encoder;
  std::span<const uint8_t> Row() const { return {this->rowBuffer_.data(), this->rowBytes_}; }
  void TakeOnly(bool on) { takeOnly_ = on; }

  int32_t ProcessRow(uint8_t* out, int16_t& y, uint32_t& length, uint8_t& repeat, uint8_t& rows) override {
    if (!takeOnly_) return Encoder::ProcessRow(out, y, length, repeat, rows);
    if (this->GetSource() == nullptr || !this->IsReady()) {
      length = 0;
      return 0;
    }
    const int32_t result = this->PullRow(y, length, repeat, rows);
    if (result != 0 || length == 0) return result;
    if constexpr (std::is_same_v<Encoder, GDeltaRowCompressor>)
      std::memcpy(this->SeedRow().data(), this->rowBuffer_.data(), this->rowBytes_);
    length = 1;  // a row was taken; its bytes are the plain row's
    return 0;
  }

 private:
  bool takeOnly_ = false;
};

struct Compression {
  std::unique_ptr<GRowCompressor> compressor;
  uint8_t mode = kNoCompression;
  // The row just encoded, unencoded, and the switch to taking rows without
  // encoding them; empty where blocks keep their mode.
  std::function<std::span<const uint8_t>()> plainRow;
  std::function<void(bool)> takeOnly;
};

template <class Encoder, class... Args>
Compression WithPlainRows(uint8_t mode, Args... args) {
  auto encoder = std::make_unique<PlainRowsToo<Encoder>>(args...);
  PlainRowsToo<Encoder>* rows = encoder.get();
  return {std::move(encoder), mode, [rows] { return rows->Row(); }, [rows](bool on) { rows->TakeOnly(on); }};
}

Compression CompressorFor(uint16_t setting) {
  switch (setting) {
    case 1:
    case 2:
      return WithPlainRows<GPackBitsCompressor>(kRunLength, kRowAlignment, 0);
    case 4:
    case kSettingJpeg:
      return WithPlainRows<GDeltaRowCompressor>(kDeltaRow, kRowAlignment, 0, 1);
    case 8:
    case 16:
      return {std::make_unique<GAdaptiveCompressor>(kRowAlignment, 0), kAdaptive, {}, {}};
    default:
      return {std::make_unique<GNullCompressor>(kRowAlignment, 0), kNoCompression, {}, {}};
  }
}

// ColorDepth of a pipeline depth; 0 for a depth the format has no code for.
bool ColorDepthOf(uint32_t bits, uint8_t& depth) {
  switch (bits) {
    case 1: depth = 0; return true;
    case 4: depth = 1; return true;
    case 8:
    case 24: depth = 2; return true;
    default: return false;
  }
}

}  // namespace

// ---- raster graphics ------------------------------------------------------------------

uint16_t GKestrin::DrawRaster(GRasterGraphic& graphic) {
  if (stream_ == nullptr) return TakeLatchedError();
  GRect source;
  GRect destination;
  if (!VisibleRaster(graphic, GetCurrentMedia(), false, &source, &destination)) return TakeLatchedError();
  WriteImage(graphic.GetImage(), source, destination, false, 0);
  return TakeLatchedError();
}

// ---- the photographic test ------------------------------------------------------------

int32_t GKestrin::IsPhotographic(const GBitmap& bitmap, const GRect& source) {
  const GRect bounds = bitmap.GetBounds();
  const int32_t width = Width(bounds);
  const int32_t height = Height(bounds);
  if (Width(source) <= kPhotoMinimumSide || Height(source) <= kPhotoMinimumSide) return 0;
  if (width <= kPhotoMinimumSide || height <= kPhotoMinimumSide || width + height <= kPhotoMinimumSum) return 0;
  if (bitmap.GetBitsPerPixel() != 24) return 0;
  if (imageMode_ != 0) return 1;
  std::array<uint32_t, 256> histogram{};
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  const int32_t step = std::max(height / 16, 1);
  for (int32_t y = 0; y < height; y += step) {
    const uint32_t got = bitmap.GetSpan(row, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(y), 2);
    for (uint32_t i = 3; i + 2 < got; i += 3) {
      for (uint32_t c = 0; c < 3; ++c) ++histogram[static_cast<size_t>(std::abs(row[i + c] - row[i + c - 3]))];
    }
    uint32_t sharp = 0;
    for (uint32_t d = kSharpDifference; d < 256; ++d) sharp += histogram[d];
    if (sharp >= kSharpLimit) return 0;
  }
  return 1;
}

// ---- the image writer -----------------------------------------------------------------

namespace {

// The colour space of the pipeline's rows and the ColorMapping that goes with it.
uint8_t WriteColourSpace(XLStream* s, const GRasterStage& rows, bool colour,
                         uint8_t (*gray)(const void*, const GRGBColor&), const void* context) {
  const GPaletteTable* palette = rows.Palette();
  const uint32_t bits = rows.BitsPerPixel();
  // Rows of fewer than 24 bits without a palette are gray levels, whatever
  // the job's colour output: RGB would want three bytes a pixel.
  if (palette == nullptr || bits > 8) {
    XLWriteSetColorSpace(s, colour && bits == 24 ? kColorSpaceRGB : kColorSpaceGray);
    return 0;
  }
  const uint32_t entries = 1u << bits;
  const uint32_t given = std::min(palette->Count(), entries);
  std::vector<uint8_t> data;
  if (colour) {
    data.assign(size_t{entries} * 3, 0);
    for (uint32_t i = 0; i < given; ++i) {
      const GRGBColor& c = palette->At(i);
      data[3 * i] = c.GetRed();
      data[3 * i + 1] = c.GetGreen();
      data[3 * i + 2] = c.GetBlue();
    }
  } else {
    data.assign(entries, 0);
    for (uint32_t i = 0; i < given; ++i) data[i] = gray(context, palette->At(i));
  }
  XLWriteSetColorSpacePalette(s, colour ? kColorSpaceRGB : kColorSpaceGray, kPaletteDepth8, data.data(),
                              data.size());
  return 1;
}

// Rows of a pipeline framed in blocks: see the note at the top.
class BlockWriter {
 public:
  BlockWriter(XLStream* s, GRasterPipeline& pipeline, const Compression& compression, bool pattern, uint32_t lines)
      : s_(s),
        mode_(compression.mode),
        plainRow_(compression.plainRow),
        takeOnly_(compression.takeOnly),
        pattern_(pattern),
        lines_(lines),
        rows_(pipeline) {}

  void Run() {
    largest_ = rows_.Size();
    GrowBlock();
    while (done_ + blockLines_ < lines_) {
      if (copies_ == 0 && !Pull()) break;
      if (blockLines_ != 0 && !plainOnly_ && block_.size() + largest_ >= blockSize_) Flush();
      Append();
      // Ended before the next pull, which must encode again.
      if (plainOnly_ && plain_.size() + largest_ >= blockSize_) Flush();
    }
    Flush();
  }

 private:
  void GrowBlock() {
    while (blockSize_ <= largest_) blockSize_ *= 2;
    // Small images take no more room than their rows.
    block_.reserve(std::min<uint64_t>(blockSize_, uint64_t{lines_} * largest_));
  }

  // The next output into the row buffer; false when the rows end.
  bool Pull() {
    const bool pulled = rows_.Pull();
    if (rows_.Size() > largest_) {
      // The pipeline's largest row grew: the block grows with it.
      largest_ = rows_.Size();
      GrowBlock();
    }
    if (!pulled || rows_.Length() == 0) return false;
    rowLength_ = rows_.Length();
    rowEncoded_ = !takingOnly_;
    const uint32_t r = std::max<uint32_t>(rows_.Rows(), 1);
    const uint32_t times = std::max<uint32_t>(rows_.Repeat(), 1);
    // An adaptive block of several rows stands for all of them; other
    // encodings carry one row each time.
    linesPerCopy_ = mode_ == kAdaptive ? r : 1;
    copies_ = mode_ == kAdaptive ? times : r * times;
    firstCopy_ = true;
    return true;
  }

  void Append() {
    const bool first = blockLines_ == 0;
    if (first) firstLength_ = 0;
    const size_t before = block_.size();
    // A delta row repeated is an empty delta: the seed row already holds it.
    if (!firstCopy_ && mode_ == kDeltaRow) {
      block_.push_back(0);
      block_.push_back(0);
    } else {
      block_.insert(block_.end(), rows_.Data(), rows_.Data() + rowLength_);
    }
    if (first) firstLength_ = block_.size() - before;
    if (plainRow_) AppendPlain();
    firstCopy_ = false;
    --copies_;
    blockLines_ += std::min(linesPerCopy_, lines_ - done_ - blockLines_);
    if (first && plainRow_) DecideBlock();
  }

  // After an uncompressed block, the next block's first row tells whether
  // encoding is worth trying again; when it came out at three quarters of
  // the row or more, the rest of the block is taken without encoding. A
  // block that starts with a row taken so (the copies of a repeated row
  // going on past a block's end) cannot be encoded either.
  void DecideBlock() {
    const bool worthTrying =
        rowEncoded_ && (!lastWasPlain_ || uint64_t{firstLength_} * 4 < uint64_t{firstPlain_.size()} * 3);
    if (worthTrying) return;
    plainOnly_ = true;
    TakeOnly(true);
  }
  void TakeOnly(bool on) {
    if (takingOnly_ == on) return;
    takingOnly_ = on;
    takeOnly_(on);
  }

  // The row as it came, zero-padded to the row alignment, while the
  // uncompressed block can still be the smaller: once it holds more than a
  // whole block buffer it cannot, and is given up for this block.
  void AppendPlain() {
    const std::span<const uint8_t> row = plainRow_();
    if (blockLines_ == 0) firstPlain_.assign(row.begin(), row.end());
    if (plainGivenUp_) return;
    plain_.insert(plain_.end(), row.begin(), row.end());
    plain_.resize(plain_.size() + (kRowAlignment - row.size() % kRowAlignment) % kRowAlignment, 0);
    if (plain_.size() > blockSize_) {
      plainGivenUp_ = true;
      plain_.clear();
    }
  }

  // A delta block after an uncompressed one starts with its first row
  // replaced whole: what the printer holds as the seed row across blocks of
  // another compression is not something to rely on.
  uint32_t WholeRowSize() const { return 2 + DeltaWholeRowBody(static_cast<uint32_t>(firstPlain_.size())); }
  static uint32_t DeltaWholeRowBody(uint32_t n) { return n + (n + 7) / 8; }
  bool NeedsWholeFirstRow() const { return mode_ == kDeltaRow && lastWasPlain_; }
  size_t EncodedSize() const {
    return NeedsWholeFirstRow() ? block_.size() - firstLength_ + WholeRowSize() : block_.size();
  }

  void WriteWholeFirstRow() {
    const uint8_t* row = firstPlain_.data();
    const auto n = static_cast<uint32_t>(firstPlain_.size());
    const uint32_t body = DeltaWholeRowBody(n);
    XLWriteRawByte(s_, static_cast<uint8_t>(body & 0xFF));
    XLWriteRawByte(s_, static_cast<uint8_t>(body >> 8));
    for (uint32_t at = 0; at < n; at += 8) {
      const uint32_t count = std::min<uint32_t>(8, n - at);
      XLWriteRawByte(s_, static_cast<uint8_t>((count - 1) << 5));  // offset 0: straight after the last
      XLWriteBytes(s_, row + at, count);
    }
  }

  void Flush() {
    if (blockLines_ == 0) return;
    const auto start = static_cast<uint16_t>(done_);
    const auto height = static_cast<uint16_t>(blockLines_);
    const bool plain = plainOnly_ || (plainRow_ && !plainGivenUp_ && plain_.size() < EncodedSize());
    const uint8_t mode = plain ? uint8_t{kNoCompression} : mode_;
    if (pattern_) {
      XLWriteReadRastPattern(s_, start, height, mode);
    } else {
      XLWriteReadImage(s_, start, height, mode);
    }
    if (plain) {
      XLWriteDataLength(s_, static_cast<uint32_t>(plain_.size()));
      XLWriteBytes(s_, plain_.data(), plain_.size());
    } else if (NeedsWholeFirstRow()) {
      XLWriteDataLength(s_, static_cast<uint32_t>(EncodedSize()));
      WriteWholeFirstRow();
      XLWriteBytes(s_, block_.data() + firstLength_, block_.size() - firstLength_);
    } else {
      XLWriteDataLength(s_, static_cast<uint32_t>(block_.size()));
      XLWriteBytes(s_, block_.data(), block_.size());
    }
    lastWasPlain_ = plain;
    plainOnly_ = false;
    if (takingOnly_) TakeOnly(false);
    done_ += blockLines_;
    blockLines_ = 0;
    block_.clear();
    plain_.clear();
    plainGivenUp_ = false;
  }

  XLStream* s_;
  uint8_t mode_;
  std::function<std::span<const uint8_t>()> plainRow_;
  std::function<void(bool)> takeOnly_;
  bool pattern_;
  uint32_t lines_;
  GRowPuller rows_;
  uint32_t largest_ = 0;
  uint32_t blockSize_ = kFirstBlockSize;
  std::vector<uint8_t> block_;
  uint32_t rowLength_ = 0;
  uint32_t copies_ = 0;
  uint32_t linesPerCopy_ = 1;
  bool firstCopy_ = true;
  uint32_t done_ = 0;
  uint32_t blockLines_ = 0;
  // The block's rows unencoded, and what choosing them needs.
  std::vector<uint8_t> plain_;
  bool plainGivenUp_ = false;
  std::vector<uint8_t> firstPlain_;
  bool plainOnly_ = false;   // the block goes uncompressed whatever its encoding
  bool takingOnly_ = false;  // the compressor takes rows without encoding them
  bool rowEncoded_ = true;   // the row last pulled was encoded
  size_t firstLength_ = 0;
  bool lastWasPlain_ = false;
};

// What the job asks of an image: colour, halftoning and compression.
struct ImagePlan {
  bool colour = false;
  int32_t halftone = kPrinterHalftone;
  GDitherMatrix* matrix = nullptr;
  uint16_t setting = 0;
  bool jpeg = false;
  GGrayFunction grayFunction = nullptr;
  const GGrayState* grayState = nullptr;
};

ImagePlan PlanImage(GKestrin& generator, const GBitmap& bitmap, const GRect& source, bool pattern) {
  ImagePlan plan;
  plan.colour = generator.IsColorOutput();
  GDitherMatrix* matrix = generator.GetDitherMatrix();
  const bool printerHalftones = plan.colour || generator.IsDepthFlagSet() ||
                                generator.GetXResolution() == kHighResolution ||
                                generator.GetYResolution() == kHighResolution || matrix == nullptr;
  if (!printerHalftones) {
    plan.halftone = kDitheredHalftone;
    plan.matrix = matrix;
  }
  plan.setting = pattern ? 0 : generator.GetCompression();
  if (plan.setting != 0 && plan.setting != 1 && !generator.ProtocolAtLeast(2, 1)) plan.setting = 1;
  plan.jpeg = plan.setting == kSettingJpeg && plan.colour && generator.IsPhotographic(bitmap, source) != 0;
  if (const GDevice* job = generator.GetJob()) {
    plan.grayFunction = job->GetGrayConverter();
    plan.grayState = &job->GetGrayState();
  }
  return plan;
}

std::unique_ptr<GRasterPipeline> BuildPipeline(const ImagePlan& plan, const GBitmap& bitmap, const GRect& source,
                                               const GRect& destination, std::unique_ptr<GRowCompressor> compressor) {
  GRect placed = destination;
  return std::make_unique<GRasterPipeline>(source, &placed, nullptr, bitmap, plan.colour ? kColourKind : kGrayKind,
                                           plan.halftone, plan.matrix, std::move(compressor), 0, plan.grayFunction,
                                           plan.grayState);
}

// The whole image as one JPEG stream, in a buffer of 3 bytes a pixel.
struct JpegImage {
  std::unique_ptr<GRasterPipeline> pipeline;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t length = 0;
};

// False when the stream did not fit its buffer or the encoder refused the rows.
bool EncodeJpeg(const ImagePlan& plan, const GBitmap& bitmap, const GRect& source, const GRect& destination,
                JpegImage& out) {
  auto compressor = std::make_unique<GJPEGCompressor>(kRowAlignment, 0);
  GJPEGCompressor* encoder = compressor.get();
  out.pipeline = BuildPipeline(plan, bitmap, source, destination, std::move(compressor));
  const GRect area = out.pipeline->Bounds();
  const uint64_t capacity = uint64_t(std::max(Width(area), 0)) * std::max(Height(area), 0) * 3;
  if (out.pipeline->GetSource() != encoder || capacity == 0 || capacity > UINT32_MAX) return false;
  out.bytes.reset(new (std::nothrow) uint8_t[capacity]);
  if (out.bytes == nullptr) return false;
  encoder->SetOutput(out.bytes.get(), static_cast<uint32_t>(capacity));
  int16_t y = 0;
  uint8_t repeat = 1;
  uint8_t covered = 1;
  uint32_t length = 0;
  if (out.pipeline->ProcessRow(out.bytes.get(), y, length, repeat, covered) != 0 || length == 0) return false;
  out.length = length;
  return true;
}

}  // namespace

bool GKestrin::WriteImage(const GBitmap& given, const GRect& source, const GRect& destination, bool pattern,
                          int16_t patternId) {
  XLStream* s = stream_.get();
  if (s == nullptr || !HasArea(source) || !HasArea(destination)) return false;
  GBitmap bitmap = given;
  if (given.IsCompressed() && !ExpandSpooled(given, bitmap)) return false;

  const ImagePlan plan = PlanImage(*this, bitmap, source, pattern);
  JpegImage jpeg;
  std::unique_ptr<GRasterPipeline> pipeline;
  Compression compression;
  if (plan.jpeg && EncodeJpeg(plan, bitmap, source, destination, jpeg)) {
    pipeline = std::move(jpeg.pipeline);
  } else {
    // A photograph whose JPEG stream does not fit goes as delta rows.
    compression = CompressorFor(plan.jpeg ? 4 : plan.setting);
    pipeline = BuildPipeline(plan, bitmap, source, destination, std::move(compression.compressor));
    if (auto* adaptive = dynamic_cast<GAdaptiveCompressor*>(pipeline->GetSource())) adaptive->ResetSeedRow();
  }

  uint8_t depth = 0;
  const GRect rows = pipeline->Bounds();
  if (!ColorDepthOf(pipeline->BitsPerPixel(), depth) || !HasArea(rows)) return false;
  auto gray = [](const void* self, const GRGBColor& c) {
    return static_cast<const GKestrin*>(self)->GrayOfJob(c.GetRed(), c.GetGreen(), c.GetBlue());
  };
  const uint8_t mapping = WriteColourSpace(s, *pipeline, plan.colour, gray, this);
  // The image's space (with its palette) stays in force after it.
  graphicState_.ForgetColorSpace();
  const auto width = static_cast<uint16_t>(Width(rows));
  const auto height = static_cast<uint16_t>(Height(rows));
  const auto destWidth = static_cast<uint16_t>(Width(destination));
  const auto destHeight = static_cast<uint16_t>(Height(destination));
  if (pattern) {
    XLWriteBeginRastPattern(s, mapping, depth, width, height, destWidth, destHeight, patternId, 0);
  } else {
    // A pattern is not placed on the page, so only images move the cursor.
    XLWriteSetCursor(s, destination.left, destination.top);
    currentX_ = destination.left;
    currentY_ = destination.top;
    XLWriteBeginImage(s, mapping, depth, width, height, destWidth, destHeight);
  }
  if (jpeg.length != 0) {
    XLWriteReadImage(s, 0, height, kJpeg);
    XLWriteDataLength(s, jpeg.length);
    XLWriteBytes(s, jpeg.bytes.get(), jpeg.length);
  } else {
    BlockWriter(s, *pipeline, compression, pattern, height).Run();
  }
  if (pattern) {
    XLWriteEndRastPattern(s);
  } else {
    XLWriteEndImage(s);
  }
  return true;
}
