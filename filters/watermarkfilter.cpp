/*
 * Inserts a watermark graphic just before the page end command of the pages that are due one.
 * DocumentStart stores the device and reads the settings into description_; page starts count
 * pages and copy their media; the page end has the device make a font and a graphic, which waits
 * in pending_ until it is bundled with the page end. Font and graphic are made afresh for each
 * such page. Document end and abort drop the graphic and both media references, so the next
 * document starts without them.
 */
#include "filters/watermarkfilter.h"

#include <algorithm>
#include <array>

#include "core/palette.h"
#include "core/stringconv.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "settings/attrids.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GWatermarkFilter);

namespace A = AttributeId;
using namespace filtersettings;

namespace {

constexpr int32_t kDisabled = 381;
constexpr int32_t kText = 385;
constexpr int32_t kFace = 386;
constexpr int32_t kAngle = 387;
constexpr int32_t kStyle = 388;
constexpr int32_t kSize = 390;
constexpr int32_t kSecondSize = 392;
constexpr int32_t kPlacementIds[4] = {396, 397, 393, 394};
constexpr int32_t kRed = 398;
constexpr int32_t kGreen = 399;
constexpr int32_t kBlue = 400;
constexpr int32_t kIntensity = 403;

// An attribute that is missing or not a string, or a conversion that returns 0, gives an empty
// text.
std::u16string WideText(MPersistentComponent* group, int32_t id) {
  auto* text = dynamic_cast<GStringAttribute*>(Find(group, id));
  std::u16string wide;
  if (text != nullptr && MultiByteToWide(text->String(), wide) == 0) wide.clear();
  return wide;
}

// Packs the height into the upper 16 bits and the width into the lower: 5100 by 6600 gives
// 0x19C813EC. The casts to uint16_t stop a negative width from spreading its sign bits over the
// height. No media gives 0.
int32_t Extent(const GMedia* media) {
  if (media == nullptr) return 0;
  const GMediaSize size = media->PaperSize();
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(size.height)) << 16) |
                              static_cast<uint16_t>(size.width));
}

// Thresholds for the pattern below. No entry is 0, so white, with a threshold of 0, clears no
// pixel, while a threshold of 255 clears them all.
constexpr std::array<std::array<uint8_t, 16>, 16> kDither = {{
    {205, 255, 228, 171, 54, 4, 28, 82, 203, 255, 226, 169, 52, 3, 25, 81},
    {153, 220, 212, 126, 96, 37, 45, 118, 151, 218, 210, 124, 94, 34, 43, 116},
    {97, 62, 70, 104, 136, 181, 173, 127, 99, 65, 72, 106, 139, 185, 176, 131},
    {55, 5, 11, 83, 190, 240, 229, 154, 58, 7, 14, 86, 193, 244, 233, 158},
    {46, 1, 20, 77, 198, 252, 221, 163, 50, 2, 23, 79, 201, 255, 224, 167},
    {90, 29, 38, 111, 145, 213, 206, 119, 92, 32, 41, 114, 148, 216, 209, 122},
    {140, 186, 177, 132, 100, 66, 73, 107, 143, 188, 179, 134, 102, 68, 75, 109},
    {194, 246, 234, 159, 59, 8, 15, 87, 196, 249, 237, 161, 61, 10, 18, 88},
    {202, 255, 225, 168, 51, 2, 24, 80, 204, 255, 227, 170, 53, 3, 26, 82},
    {150, 217, 210, 123, 93, 33, 42, 115, 152, 219, 211, 125, 95, 36, 44, 117},
    {98, 64, 71, 106, 138, 184, 175, 129, 98, 63, 71, 105, 137, 183, 174, 128},
    {57, 6, 13, 85, 192, 242, 232, 157, 56, 5, 12, 84, 191, 241, 231, 155},
    {49, 1, 22, 78, 200, 255, 223, 166, 48, 1, 21, 77, 199, 254, 222, 165},
    {92, 31, 40, 113, 147, 215, 208, 121, 91, 30, 39, 112, 146, 214, 207, 120},
    {144, 189, 180, 135, 103, 69, 76, 110, 142, 187, 178, 133, 101, 67, 74, 108},
    {197, 251, 238, 162, 62, 11, 19, 89, 195, 247, 235, 160, 60, 9, 17, 87},
}};

}  // namespace

// The darkest channel sets how many pixels are coloured. For (255, 128, 128) the threshold is 127,
// so cells with entries up to 127 take palette entry 0, here pure red, and the rest stay white.
// Rows are two bytes with the leftmost pixel in the top bit: row 2, column 10 is bit 0x20 of byte
// 5.
GBitmap MakeColorPatternBitmap(const GRGBColor& colour) {
  const int threshold = 255 - std::min({colour.GetRed(), colour.GetGreen(), colour.GetBlue()});
  std::array<uint8_t, 32> bits;
  bits.fill(0xFF);
  for (int row = 0; row < 16; ++row)
    for (int column = 0; column < 16; ++column)
      if (kDither[row][column] <= threshold) bits[row * 2 + column / 8] &= static_cast<uint8_t>(~(0x80 >> (column % 8)));
  auto saturated = [](uint8_t channel) { return static_cast<uint8_t>(channel == 255 ? 255 : 0); };
  const std::vector<GRGBColor> colours = {
      GRGBColor(saturated(colour.GetRed()), saturated(colour.GetGreen()), saturated(colour.GetBlue()), 255),
      GRGBColor(255, 255, 255, 255)};
  GBitmapDescription description;
  description.data = bits.data();
  description.dataLength = static_cast<uint32_t>(bits.size());
  description.rowAlignment = 1;
  description.bounds = GRect{0, 0, 16, 16};
  description.bitsPerPixel = 1;
  description.palette = new GPaletteTable(colours);
  GBitmap bitmap(description);
  // The pixels live on this stack frame: the bitmap takes its own copy.
  bitmap.OwnData();
  return bitmap;
}

// Within a destructor the virtual call runs this class's ReleaseWatermark, not an override in a
// derived class.
GWatermarkFilter::~GWatermarkFilter() { ReleaseWatermark(); }

void GWatermarkFilter::restoreGuts(RWvistream& stream) {
  GPageFilter::restoreGuts(stream);
  pageCount_ = 0;
  pageMode_ = kOff;
  active_ = 0;
  pending_.Release();
  font_ = nullptr;
}

// Intensity 128 with only red on gives (255, 128, 128). All channels on, all off, or a device that
// prints text as black gives a gray of the intensity instead. 255 is lowered to 232, as that gray
// would otherwise be plain white.
GRGBColor GWatermarkFilter::MixColor(int16_t intensity, int16_t red, int16_t green, int16_t blue) const {
  const auto a = static_cast<uint8_t>(intensity == 255 ? 232 : intensity);
  const bool r = red != 0, g = green != 0, b = blue != 0;
  if ((device_ != nullptr && device_->IsTextAsBlack()) || (r && g && b) || (!r && !g && !b)) return GRGBColor(a, a, a, 255);
  return GRGBColor(r ? 255 : a, g ? 255 : a, b ? 255 : a, 255);
}

// Needs device_ to be set, since MixColor asks it about black text. The style is a bit set: 5
// means weight 700 and underlined. The whole description is replaced, so nothing remains from an
// earlier document.
int GWatermarkFilter::ReadDescription(MPersistentComponent* group) {
  WatermarkDescription d;
  d.text = WideText(group, kText);
  d.textLength = static_cast<int32_t>(d.text.size());
  d.faceName = WideText(group, kFace);
  d.secondSize = Value(group, kSecondSize, 0);
  d.angle = Value(group, kAngle, 1);
  const int16_t style = Value(group, kStyle, 0);
  d.weight = (style & 1) != 0 ? 700 : 400;
  d.italic = (style & 2) != 0 ? 1 : 0;
  d.underline = (style & 4) != 0 ? 1 : 0;
  d.strikeOut = (style & 8) != 0 ? 1 : 0;
  d.sizeInPoints = Value(group, kSize, 0);
  d.intensity = Value(group, kIntensity, 0);
  d.colour = MixColor(d.intensity, Value(group, kRed, 0), Value(group, kGreen, 0), Value(group, kBlue, 0));
  for (int i = 0; i < 4; ++i) d.placement[i] = Value(group, kPlacementIds[i], 0);
  description_ = d;
  return 1;
}

// Selection mode 0 means every page and 1 the first page; other values, or none, turn the
// watermark off. A group without the kDisabled entry counts as disabled.
void GWatermarkFilter::Configure(MPersistentComponent* group) {
  pageMode_ = kOff;
  active_ = 0;
  pending_.Release();
  if (device_ == nullptr || group == nullptr) return;
  const int16_t mode = Value(group, A::WatermarkSelectionMode, -1);
  pageMode_ = mode == 0 ? kEveryPage : mode == 1 ? kFirstPage : kOff;
  if (pageMode_ == kOff) return;
  if (!Has(group, kDisabled) || Value(group, kDisabled, 1) != 0) {
    pageMode_ = kOff;
    return;
  }
  active_ = 1;
  ReadDescription(group);
}

// EndPage has already moved the ending page's media into previousMedia_, so size and resolution
// are taken from that page. The font height uses integer division: 48 points at 600 dpi give -(600
// * 48 / 72) = -400. Without a font pending_ stays empty.
void GWatermarkFilter::BuildWatermark() {
  pending_.Release();
  if (active_ == 0 || device_ == nullptr) return;
  auto* media = previousMedia_.As<GMedia>();
  if (font_ == nullptr) {
    const int32_t resolution = media != nullptr ? media->GetResolutionX() : GMedia::kDefaultResolution;
    description_.fontHeight = -(resolution * description_.sizeInPoints / 72);
    extent_ = Extent(media);
    font_ = device_->CreateWatermarkFont(&description_, Extent(media), extent_);
  }
  if (font_ == nullptr) return;
  if (auto* source = dynamic_cast<GWatermarkGraphicSource*>(device_)) {
    if (GCommand* graphic = source->MakeWatermarkGraphic(description_.text, font_, extent_, description_.colour, media,
                                                         description_.angle))
      pending_ = graphic;
  } else {
    // Red goes into the lowest byte and an opaque alpha into the highest: (255, 128, 128) becomes
    // 0xFF8080FF. pending_ stays empty on this path, so EndPage returns the page end alone.
    const uint32_t colour = description_.colour.GetRed() | (description_.colour.GetGreen() << 8) |
                            (description_.colour.GetBlue() << 16) | (255u << 24);
    device_->CreateWatermarkGraphic(description_.text, font_, extent_, colour, media, description_.angle);
  }
  // The font is made again for the next page.
  device_->ReleaseWatermarkFont(&font_);
  font_ = nullptr;
}

void GWatermarkFilter::ReleaseWatermark() {
  pending_.Release();
  if (active_ != 0 && device_ != nullptr && font_ != nullptr) device_->ReleaseWatermarkFont(&font_);
  font_ = nullptr;
}

uint16_t GWatermarkFilter::Finish() {
  ReleaseWatermark();
  previousMedia_.Release();
  currentMedia_.Release();
  return 0;
}

// device_ has to be set before Configure, which leaves the watermark off without a device.
uint16_t GWatermarkFilter::DocumentStart(GDocumentStart& command) {
  pageCount_ = 0;
  device_ = command.GetJob();
  Configure(Find(command.GetAttributes(), A::CurrentWatermark));
  if (pageMode_ == kOff) Deactivate();
  return 0;
}

uint16_t GWatermarkFilter::DocumentEnd(GDocumentEnd&) { return Finish(); }
// Page count, description and media are kept here, so a first-page watermark is not due again just
// because the first half has ended.
uint16_t GWatermarkFilter::ManualDuplexFirstHalf(GManualDuplexFirstHalf&) { return 0; }
uint16_t GWatermarkFilter::JobAbort(GJobAbort&) { return Finish(); }

// The media must move to previousMedia_ before BuildWatermark reads it. The graphic goes into the
// bundle ahead of the page end, so that it still belongs to the page, and pending_ lets go of it
// only after the insertion.
GCommand* GWatermarkFilter::EndPage(GCommand* command) {
  if (!(pageMode_ == kEveryPage || (pageMode_ == kFirstPage && pageCount_ == 1))) return command;
  previousMedia_ = currentMedia_;
  currentMedia_.Release();
  if (!pending_) BuildWatermark();
  if (!pending_) return command;
  auto* bundle = new GCommandComposite(0);
  bundle->Insert(static_cast<GCommand*>(pending_.Get()));
  pending_.Release();
  bundle->Insert(command);
  return bundle;
}

GCommand* GWatermarkFilter::Transform(GCommand* command) {
  const RWClassID id = command->isA();
  if (id == GPageStart::kClassId || id == 711) {
    // Counted before the test, so the first page is number 1; class id 711 counts as a page start
    // too.
    ++pageCount_;
    if (pageMode_ == kEveryPage || (pageMode_ == kFirstPage && pageCount_ == 1)) {
      GMedia* media = Media(command->GetAttributes());
      currentMedia_.Release();
      // The filter keeps its own GMedia object, as the media is needed again only at the page end.
      if (media != nullptr) currentMedia_ = new GMedia(*media);
      if (!previousMedia_) previousMedia_ = currentMedia_;
    }
    return command;
  }
  if (id == GPageEnd::kClassId) return EndPage(command);
  if (id == GDocumentStart::kClassId || id == GDocumentEnd::kClassId || id == GJobAbort::kClassId ||
      id == kManualDuplexFirstHalfClassId)
    return GPeripheral::Transform(command);
  return command;
}
