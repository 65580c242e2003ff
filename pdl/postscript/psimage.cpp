// Images and pattern paints of the PostScript generator.
//
// One raster pipeline per image (source rows, scaling, host halftoning in
// gray jobs, PackBits when the job asks for compressed bitmaps) feeds the
// data that the procset's `l` reads through its decode filters: hexadecimal,
// ASCII base-85 or, under the tagged binary protocol, the bytes themselves.
// An image is one data stream; a pattern is sent in blocks below 16,384
// bytes, each with its own AN and end marker, because the procset reads
// each block into a string of the pattern.
//
// The procedures read exactly the rows the program announces. In binary
// mode nothing else marks the end of the data, so rows the pipeline fails
// to produce are sent as filler (0xFF bytes, white in every space but a
// palette's): the program after the image is never read as pixels.
//
// Bitmaps replayed from spool files may hold their pixels LZW-compressed
// behind a stated length; they are expanded first, and data that do not
// expand to the image's rows write no image at all.
//
// Only interior clips bound an image: the kept side of an exterior clip is
// everything outside its rectangle.
//
// The procset draws an image as it is, or as a mask painted with the brush,
// and fills with the brush whatever the operation: every other raster
// operation is worked out on the host (raster/ropimage.h), over white paper
// (the printer's page cannot be read back). An operation that reads no
// source prints as a box of its result, the image's pixels unsent: a solid
// brush's result is a colour, a pattern's an image. One whose result over
// white paper is white paper is left out. A mask goes as one only
// where it prints the operation exactly: a black and white image, painted
// where the operation paints, with the colour it paints.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/palette.h"
#include "pdl/postscript/postscript.h"
#include "pipeline/bitmap.h"
#include "pipeline/clip.h"
#include "pipeline/device.h"
#include "pipeline/paint.h"
#include "pipeline/patternpaint.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/transform.h"
#include "raster/dithermatrix.h"
#include "raster/packbitscompressor.h"
#include "raster/rasterpipeline.h"
#include "raster/rowpuller.h"
#include "settings/attributecomposite.h"
#include "settings/media.h"
#include "settings/state.h"

namespace {

// The page bound without a current media: the largest coordinate there is.
constexpr int32_t kOpenBound = 32767;

constexpr uint16_t kRowAlignment = 1;
constexpr uint32_t kBlockLimit = 16384;
// Pipeline kinds: RGB bytes red first, or gray bytes.
constexpr int32_t kColourKind = 3;
constexpr int32_t kGrayKind = 0;
constexpr uint16_t kHighResolution = 1200;
constexpr uint16_t kPatternDesignResolution = 150;

// Decoders of the data procedure.
constexpr int32_t kNoDecoder = 0;
constexpr int32_t kHexDecoder = 1;
constexpr int32_t kBase85Decoder = 2;

// Raster operations drawn as masks in the brush colour.
bool IsMaskOperation(uint16_t rop) { return rop == 34 || rop == 136 || rop == 184 || rop == 186 || rop == 226; }

constexpr uint8_t kRopSourceCopy = 0xCC;

// Whether an operation that reads the page leaves white paper white
// whatever the brush and the source (the page copy, source or page, ...):
// it is left out, which is exact on white paper and keeps other marks.
bool LeavesWhitePaper(uint8_t rop) { return (rop & 0xAA) == 0xAA && ReadsPaper(rop); }

// Whether the procset's mask of a palette image prints `rop` exactly: it
// paints the brush on the pixels whose bit is 1 (0 for 0xB8). The source
// must be black and white, the painted pixels those the operation paints
// (0x88 and 0xB8 paint where the source is black, 0x22 and 0xE2 where it
// is white), and the brush the colour it paints there (black for 0x88 and
// 0x22, which paint no brush).
bool MaskPrintsExactly(uint8_t rop, const GBitmap& mask, const GBrushTile& brush) {
  const GPaletteTable* palette = mask.GetPalette();
  if (mask.GetBitsPerPixel() != 1 || palette == nullptr || palette->Count() != 2) return false;
  auto is = [&](uint32_t index, uint8_t level) {
    const GRGBColor c = palette->At(index);
    return c.GetRed() == level && c.GetGreen() == level && c.GetBlue() == level;
  };
  uint32_t white = 0;
  if (is(0, 255) && is(1, 0)) white = 0;
  else if (is(0, 0) && is(1, 255)) white = 1;
  else return false;
  const uint32_t painted = rop == 0xB8 ? 0 : 1;
  const bool paintsWhitePixels = painted == white;
  switch (rop) {
    case 0x88: return !paintsWhitePixels && brush.IsBlack();
    case 0x22: return paintsWhitePixels && brush.IsBlack();
    case 0xB8: return !paintsWhitePixels;
    case 0xE2: return paintsWhitePixels;
    default: return false;
  }
}

// One white pixel: the source of a box whose operation reads none.
GBitmap WhitePixel() {
  auto* data = new uint8_t[3]{0xFF, 0xFF, 0xFF};
  GBitmapDescription d;
  d.ownsData = 1;
  d.data = data;
  d.dataLength = 3;
  d.rowAlignment = 1;
  d.bounds = GRect{0, 0, 1, 1};
  d.bitsPerPixel = 24;
  return GBitmap(d);
}

int32_t RectWidth(const GRect& r) { return int32_t{r.right} - r.left; }
int32_t RectHeight(const GRect& r) { return int32_t{r.bottom} - r.top; }
bool HasArea(const GRect& r) { return RectWidth(r) > 0 && RectHeight(r) > 0; }

// Bits per component of the pipeline's rows; 0 for a depth the procset has
// no image for.
int32_t ComponentBits(uint32_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return 1;
    case 4: return 4;
    case 8:
    case 24: return 8;
    default: return 0;
  }
}

}  // namespace

// ---- raster graphics ------------------------------------------------------------------

uint16_t GPostScript::DrawRaster(GRasterGraphic& graphic) {
  SetContext(kDriverContext);
  GRect source;
  GRect destination;
  if (!VisibleRaster(graphic, GetCurrentMedia(), true, &source, &destination)) return TakeWriteError();
  const GBitmap image = graphic.GetImage();
  const auto rop = ropSetOnPage_ != 0 ? static_cast<uint8_t>(writer_->GetRasterOperation() & 0xFF) : kRopSourceCopy;
  if (LeavesWhitePaper(rop)) return TakeWriteError();
  if (rop == kRopSourceCopy) {
    DrawImage(image, source, destination, false, 0);
    return TakeWriteError();
  }
  // Masks are drawn from palette images, so that two-colour images become
  // 1-bit masks.
  if (IsMaskOperation(rop)) {
    const GBitmap mask = image.ReduceToPalette();
    if (MaskPrintsExactly(rop, mask, brushTile_)) {
      DrawImage(mask, source, destination, false, 0);
      return TakeWriteError();
    }
  }
  if (!ReadsSource(rop)) {
    // The brush alone: a box of the operation's result.
    if (!PaintResultOverWhite(destination, rop) && brushTile_.Present()) PaintBox(destination);
    return TakeWriteError();
  }
  if (!DrawWithBrush(image, source, destination, rop)) DrawImage(image, source, destination, false, 0);
  return TakeWriteError();
}

bool GPostScript::PaintResultOverWhite(const GRect& box, uint8_t rop) {
  if (ropSetOnPage_ == 0 || ReadsSource(rop) || !brushTile_.Present() || brushTile_.KeptBy(rop) || !HasArea(box))
    return false;
  if (LeavesWhitePaper(rop)) return true;
  if (brushTile_.IsSolid()) {
    const uint8_t* colour = brushTile_.At(0, 0);
    const uint8_t own[3] = {colour[0], colour[1], colour[2]};
    const uint8_t result[3] = {RopOverWhitePaper(rop, own[0], 0xFF), RopOverWhitePaper(rop, own[1], 0xFF),
                               RopOverWhitePaper(rop, own[2], 0xFF)};
    // Painted in the result, then the brush is the brush again.
    WriteBrushColour(result);
    PaintBox(box);
    WriteBrushColour(own);
    return true;
  }
  return DrawWithBrush(WhitePixel(), GRect{0, 0, 1, 1}, box, rop);
}

// The image and the brush combined on the host, band by band; false when
// the image's rows cannot be read before anything was written (the image
// then goes as it is).
bool GPostScript::DrawWithBrush(const GBitmap& image, const GRect& source, const GRect& destination, uint8_t rop) {
  // Without a brush, an operation that reads one reads white.
  GBrushTile white;
  if (!brushTile_.Present()) white.SetColour(0xFF, 0xFF, 0xFF);
  GRopImage composed(image, source, destination, brushTile_.Present() ? brushTile_ : white, rop);
  const int32_t height = RectHeight(destination);
  const int32_t band = composed.BandRows();
  for (int32_t top = 0; top < height; top += band) {
    const int32_t rows = std::min(band, height - top);
    const GBitmap part = composed.Band(top, rows);
    if (part.IsEmpty()) return top != 0;
    const auto y = static_cast<int16_t>(destination.top + top);
    DrawImage(part, part.GetBounds(), GRect{destination.left, y, destination.right, static_cast<int16_t>(y + rows)},
              false, 0);
  }
  return true;
}

// ---- pattern paints ------------------------------------------------------------------------

int32_t GPostScript::RealizePattern(GPaint& paint, int32_t) {
  auto* pattern = dynamic_cast<GPatternSource*>(&paint);
  if (pattern == nullptr) return 0;
  const GBitmap bitmap = pattern->GetBitmap();
  if (bitmap.IsEmpty()) return 0;
  const GRect bounds = bitmap.GetBounds();
  const int32_t width = RectWidth(bounds);
  const int32_t height = RectHeight(bounds);
  if (width <= 0 || height <= 0) return 0;
  const auto s = static_cast<int16_t>(PatternSide(*pattern, bitmap));
  // A pattern that could not be written must not be selected.
  return DrawImage(bitmap, bounds, GRect{0, 0, s, s}, true, 0) ? 1 : 0;
}

int32_t GPostScript::PatternSide(const GPatternSource& pattern, const GBitmap& bitmap) const {
  const GRect bounds = bitmap.GetBounds();
  int32_t factor = 1;
  // A 150 dpi design keeps its size on the page; below 150 dpi it is not
  // shrunk away.
  if (pattern.GetHatchFlag() != 0 || (patternScaling_ != 0 && pattern.GetSolidFlag() == 0))
    factor = std::max(yResolution_ / kPatternDesignResolution, 1);
  return std::min<int32_t>(std::min(RectWidth(bounds), RectHeight(bounds)) * factor, kOpenBound);
}

// ---- the image writer -------------------------------------------------------------------

namespace {

// What the job asks of an image: colour, halftoning and compression.
struct ImagePlan {
  bool colour = false;
  int32_t halftone = GRasterPipeline::kScaleWhenSmaller;
  GDitherMatrix* matrix = nullptr;
  bool runLength = false;
  GGrayFunction grayFunction = nullptr;
  const GGrayState* grayState = nullptr;
};

// The palette of the rows as the procset's colour space: AK without one,
// AL with it. Answers the colour mapping (1 when a palette was written).
int32_t WriteColourSpace(GPSWriter& w, const GRasterStage& rows, bool colour,
                         uint8_t (*gray)(const void*, const GRGBColor&), const void* context) {
  const GPaletteTable* palette = rows.Palette();
  const uint32_t bits = rows.BitsPerPixel();
  if (palette == nullptr || bits > 8) {
    // Rows without a palette are gray levels unless they carry three
    // components: RGB would read three bytes a pixel.
    w.WriteNumber(bits == 24 ? 1 : 0);
    w.Call(PSToken("AK"));
    return 0;
  }
  const uint32_t entries = 1u << bits;
  const uint32_t given = std::min(palette->Count(), entries);
  const bool grayForm = !colour || palette->IsGray() != 0;
  std::vector<uint8_t> data(grayForm ? entries : size_t{entries} * 3, 0);
  for (uint32_t i = 0; i < given; ++i) {
    const GRGBColor& c = palette->At(i);
    if (grayForm) {
      data[i] = gray(context, c);
    } else {
      data[3 * i] = c.GetRed();
      data[3 * i + 1] = c.GetGreen();
      data[3 * i + 2] = c.GetBlue();
    }
  }
  w.WriteNumber(grayForm ? 0 : 1);
  w.WriteNumber(8);
  w.WriteHexString(data.data(), static_cast<uint32_t>(data.size()));
  w.Call(PSToken("AL"));
  return 1;
}

// Pulls the pipeline's rows, with filler for rows it fails to produce, and
// hands them on in blocks below the limit (a row of the limit or more is a
// block of its own).
class RowBlocks {
 public:
  RowBlocks(GRasterPipeline& pipeline, uint32_t lines, uint32_t rowBytes, bool runLength)
      : rows_(pipeline), lines_(lines), rowBytes_(rowBytes), runLength_(runLength) {}

  // Calls write(first line, line count, bytes, length) per block.
  template <typename Write>
  void Run(Write write) {
    largest_ = rows_.Size();
    uint32_t blockStart = 0;
    uint32_t blockLines = 0;
    while (blockStart + blockLines < lines_) {
      if (copies_ == 0 && !Pull()) Filler();
      if (!block_.empty() && block_.size() + largest_ >= kBlockLimit) {
        write(blockStart, blockLines, block_.data(), static_cast<uint32_t>(block_.size()));
        blockStart += blockLines;
        blockLines = 0;
        block_.clear();
      }
      block_.insert(block_.end(), row_, row_ + rowLength_);
      --copies_;
      ++blockLines;
    }
    if (blockLines != 0) write(blockStart, blockLines, block_.data(), static_cast<uint32_t>(block_.size()));
  }

 private:
  // The next output into the row buffer; false when the rows end.
  bool Pull() {
    if (ended_) return false;
    const bool pulled = rows_.Pull();
    largest_ = std::max(largest_, rows_.Size());
    if (pulled && rows_.Length() != 0) {
      row_ = rows_.Data();
      rowLength_ = rows_.Length();
      copies_ = std::max<uint32_t>(rows_.Rows(), 1) * std::max<uint32_t>(rows_.Repeat(), 1);
      return true;
    }
    ended_ = true;
    return false;
  }

  // A filler row in the row's encoding: literal PackBits packets.
  void Filler() {
    std::vector<uint8_t> filler;
    if (runLength_) {
      for (uint32_t left = rowBytes_; left != 0;) {
        const uint32_t n = std::min<uint32_t>(left, 128);
        filler.push_back(static_cast<uint8_t>(n - 1));
        filler.insert(filler.end(), n, 0xFF);
        left -= n;
      }
    } else {
      filler.assign(rowBytes_, 0xFF);
    }
    largest_ = std::max<uint32_t>(largest_, static_cast<uint32_t>(filler.size()));
    filler_ = std::move(filler);
    row_ = filler_.data();
    rowLength_ = static_cast<uint32_t>(filler_.size());
    copies_ = 1;
  }

  GRowPuller rows_;
  uint32_t lines_;
  uint32_t rowBytes_;
  bool runLength_;
  uint32_t largest_ = 0;
  // The row to append: the pipeline's output or the filler.
  const uint8_t* row_ = nullptr;
  std::vector<uint8_t> filler_;
  std::vector<uint8_t> block_;
  uint32_t rowLength_ = 0;
  uint32_t copies_ = 0;
  bool ended_ = false;
};

}  // namespace

bool GPostScript::DrawImage(const GBitmap& given, const GRect& source, const GRect& destination, bool pattern,
                            int32_t transparency) {
  if (given.IsEmpty() || !HasArea(source) || !HasArea(destination)) return false;
  GBitmap bitmap = given;
  if (given.IsCompressed() && !ExpandSpooled(given, bitmap)) return false;

  ImagePlan plan;
  plan.colour = colorOutput_ != 0;
  GDitherMatrix* matrix = GetDitherMatrix();
  // Gray jobs halftone on the host unless the printer does it better; with
  // no matrix there is nothing to halftone with.
  if (!plan.colour && highQuality_ == 0 && xResolution_ != kHighResolution && yResolution_ != kHighResolution &&
      matrix != nullptr) {
    plan.halftone = GRasterPipeline::kHalftoneWhenSmaller;
    plan.matrix = matrix;
  }
  if (const GDevice* job = GetJob()) {
    plan.grayFunction = job->GetGrayConverter();
    plan.grayState = &job->GetGrayState();
  }
  std::unique_ptr<GRasterStage> compressor;
  GRasterStage* packBits = nullptr;
  if (!pattern && compressBitmaps_ == 1) {
    compressor = std::make_unique<GPackBitsCompressor>(kRowAlignment, 0);
    packBits = compressor.get();
  } else {
    compressor = std::make_unique<GNullCompressor>(kRowAlignment, 0);
  }
  GRect placed = destination;
  GRasterPipeline pipeline(source, &placed, nullptr, bitmap, plan.colour ? kColourKind : kGrayKind, plan.halftone,
                           plan.matrix, std::move(compressor), 0, plan.grayFunction, plan.grayState);
  // A compressor that refused the rows leaves them unencoded.
  plan.runLength = packBits != nullptr && pipeline.GetSource() == packBits;

  const GRect rows = pipeline.Bounds();
  const int32_t bits = ComponentBits(pipeline.BitsPerPixel());
  if (bits == 0 || !HasArea(rows)) return false;

  GPSWriter& w = *writer_;
  auto gray = [](const void* self, const GRGBColor& c) {
    return static_cast<const GPostScript*>(self)->GrayOfJob(c.GetRed(), c.GetGreen(), c.GetBlue());
  };
  const int32_t mapping = WriteColourSpace(w, pipeline, plan.colour, gray, this);
  sent_.imageSpace = -1;
  // The origin starts a path of its own, so that it is always a moveto.
  w.Call(PSToken("O"));
  WriteMoveTo(GPoint{destination.left, destination.top});
  const int32_t width = RectWidth(rows);
  const int32_t height = RectHeight(rows);
  w.WriteNumber(mapping);
  w.Operand(PSToken("h"));
  w.WriteNumber(bits);
  w.Operand(PSToken("i"));
  if (pattern) {
    w.WriteNumber(transparency);
    w.Operand(PSToken("m"));
  }
  w.WriteNumber(width);
  w.Operand(PSToken("j"));
  w.WriteNumber(height);
  w.Operand(PSToken("k"));
  w.WriteNumber(RectWidth(destination));
  w.WriteNumber(RectHeight(destination));
  w.Operand(PSToken("g"));
  w.Call(PSToken(pattern ? "AM" : "AP"));

  const int32_t decoder = w.IsBinaryMode() ? kNoDecoder : w.IsBase85Mode() ? kBase85Decoder : kHexDecoder;
  const uint32_t components = pipeline.BitsPerPixel() == 24 ? 3 : 1;
  const auto rowBytes =
      static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(width)} * bits * components + 7) / 8);
  auto dataLength = [&](uint32_t length) {
    w.WriteNumber(static_cast<int32_t>(length));
    // Outside binary mode BeginData starts the data on a line of their own.
    if (w.IsBinaryMode()) {
      w.Call(PSToken("l"));
    } else {
      w.Operand(PSToken("l"));
    }
  };
  RowBlocks blocks(pipeline, static_cast<uint32_t>(height), rowBytes, plan.runLength);
  if (pattern) {
    blocks.Run([&](uint32_t first, uint32_t count, const uint8_t* bytes, uint32_t length) {
      w.WriteNumber(static_cast<int32_t>(first));
      w.WriteNumber(static_cast<int32_t>(count));
      w.WriteNumber(0);
      w.WriteNumber(decoder);
      w.Call(PSToken("AN"));
      dataLength(length);
      w.BeginData(false, false);
      w.WriteData(bytes, length);
      w.EndData(false, true);
    });
    w.Call(PSToken("AO"));
  } else {
    w.WriteNumber(0);
    w.WriteNumber(height);
    w.WriteNumber(plan.runLength ? 1 : 0);
    w.WriteNumber(decoder);
    w.Call(PSToken("AQ"));
    dataLength(0);
    w.BeginData(plan.runLength, false);
    blocks.Run([&](uint32_t, uint32_t, const uint8_t* bytes, uint32_t length) { w.WriteData(bytes, length); });
    w.EndData(plan.runLength, true);
    w.Call(PSToken("AR"));
  }
  return true;
}
