/*
 * Converts paper sizes between four length units and into dots, and builds media records from
 * them. A size object keeps its values in one unit and converts them through ConvertCustomSize
 * when asked. The builders take resolution and orientation from the caller or the job settings and
 * meet in BuildCustomMedia, which combines the size with the configured margins. Narrowing to 16
 * bits happens only after the conversion to dots.
 */
#include "settings/customsize.h"

#include <algorithm>
#include <new>

#include "settings/attrids.h"
#include "settings/devicemodelids.h"
#include "settings/marginpool.h"
#include "settings/settingsclasses.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GCustomMediaSize);
PRN_REGISTER_SETTINGS_CLASS(GCustomMediaSize);

namespace {

// value * multiplier / divisor: the product wraps at 32 bits; the quotient is
// rounded to the nearest integer, halves up.
uint32_t Scaled(uint32_t value, uint32_t multiplier, uint32_t divisor) {
  // Taking 850 (1/100 inch) to millimetres, 850 * 12700 is 10795000, and 10820000 / 50000 gives
  // 216. The largest multiplier, 50000, keeps the product within 32 bits up to a value of 85899.
  uint32_t product = value * multiplier;
  // Half the divisor is added in 64 bits, so a product close to the 32-bit limit cannot wrap here.
  return static_cast<uint32_t>((static_cast<uint64_t>(product) + divisor / 2) / divisor);
}

uint32_t ConvertOne(int32_t from, int32_t to, uint32_t v) {
  switch (from) {
    case kUnitHundredthInch:
      switch (to) {
        case kUnitMillimetre: return Scaled(v, 12700, 50000);
        case kUnitTenThousandthInch: return v * 100;
        case kUnitMicrometre: return v * 254;
        default: return v;
      }
    case kUnitMillimetre:
      switch (to) {
        case kUnitHundredthInch: return Scaled(v, 50000, 12700);
        case kUnitTenThousandthInch: return Scaled(v, 50000, 127);
        case kUnitMicrometre: return v * 1000;
        default: return v;
      }
    case kUnitTenThousandthInch:
      switch (to) {
        case kUnitHundredthInch: return Scaled(v, 1, 100);
        case kUnitMillimetre: return Scaled(v, 127, 50000);
        case kUnitMicrometre: return Scaled(v, 127, 50);
        default: return v;
      }
    case kUnitMicrometre:
      switch (to) {
        case kUnitHundredthInch: return Scaled(v, 50, 12700);
        case kUnitMillimetre: return Scaled(v, 1, 1000);
        case kUnitTenThousandthInch: return Scaled(v, 50, 127);
        default: return v;
      }
    default:
      return v;
  }
}

// 1/10000 inch to dots, truncating (the product wraps at 32 bits).
uint32_t ToDots(uint32_t tenThousandths, uint32_t resolution) { return tenThousandths * resolution / 10000; }

// Sizes and origins in the media record are signed 16-bit; a bare cast would turn 40000 into
// -25536.
int16_t Clamp16(uint32_t value) { return static_cast<int16_t>(std::min<uint32_t>(value, 0x7FFF)); }

uint32_t NonNegative(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

uint16_t Resolution16(int16_t resolution) { return resolution > 0 ? static_cast<uint16_t>(resolution) : 0; }

// Margins in 1/10000 inch: left/top and right/bottom.
struct Margins {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

bool OrientationIndex(int32_t orientation, size_t* index) {
  switch (orientation) {
    case 0: *index = 0; return true;
    case 90: *index = 1; return true;
    case 180: *index = 2; return true;
    case 270: *index = 3; return true;
    default: return false;
  }
}

// Whatever cannot be read leaves all four margins at zero, so paper without known margins counts
// as fully printable.
Margins MarginsFor(MPersistentComponent* configuration, int32_t orientation) {
  Margins margins;
  if (configuration == nullptr) return margins;
  // Once a pool node exists it decides alone: a node of another type, a missing first record or an
  // angle other than 0, 90, 180 or 270 gives zero margins, not those of the group.
  if (MPersistentComponent* node = configuration->FindById(DeviceModelId::MarginPool)) {
    auto* pool = dynamic_cast<GMarginPool*>(node);
    size_t index = 0;
    const MarginRecord* record = pool != nullptr ? pool->GetRecord(0) : nullptr;
    if (record == nullptr || !OrientationIndex(orientation, &index)) return margins;
    const MarginRect& rect = record->rects[index];
    auto toInch = [](int32_t micrometres) {
      return ConvertOne(kUnitMicrometre, kUnitTenThousandthInch, NonNegative(micrometres));
    };
    return {toInch(rect.left), toInch(rect.top), toInch(rect.right), toInch(rect.bottom)};
  }
  MPersistentComponent* group = configuration->FindById(DeviceModelId::MarginGroup);
  if (group == nullptr) return margins;
  GValueAttribute* left = FindValueAttribute(group, DeviceModelId::MarginLeft);
  GValueAttribute* top = FindValueAttribute(group, DeviceModelId::MarginTop);
  GValueAttribute* right = FindValueAttribute(group, DeviceModelId::MarginRight);
  GValueAttribute* bottom = FindValueAttribute(group, DeviceModelId::MarginBottom);
  // The four values count only together: one missing attribute drops the other three as well.
  // Unlike the pool's, they are the same for every orientation.
  if (left == nullptr || top == nullptr || right == nullptr || bottom == nullptr) return margins;
  return {NonNegative(left->GetValue()), NonNegative(top->GetValue()), NonNegative(right->GetValue()),
          NonNegative(bottom->GetValue())};
}

int16_t ValueOr(MPersistentComponent* tree, int32_t id, int16_t fallback) {
  GValueAttribute* value = FindValueAttribute(tree, id);
  return value != nullptr ? value->GetValue() : fallback;
}

int32_t JobOrientation(MPersistentComponent* jobSettings) {
  return ValueOr(jobSettings, AttributeId::Orientation, 0);
}

}  // namespace

GCustomSize ConvertCustomSize(int32_t fromUnit, int32_t toUnit, uint32_t width, uint32_t height) {
  if (fromUnit == toUnit) return {width, height};
  return {ConvertOne(fromUnit, toUnit, width), ConvertOne(fromUnit, toUnit, height)};
}

// ---- GCustomMediaSize ------------------------------------------------------------

GCustomMediaSize::GCustomMediaSize(MediaKey key, const char* name, int32_t unit, uint32_t width, uint32_t height,
                                   const int32_t& id)
    : GAttribute(id), key_(key), name_(name != nullptr ? name : ""), unit_(unit), size_{width, height} {}

GCustomMediaSize::GCustomMediaSize(MediaKey key, const char* name, uint16_t resolutionX, uint16_t resolutionY,
                                   int32_t unit, uint32_t widthDots, uint32_t heightDots, const int32_t& id)
    : GAttribute(id), key_(key), name_(name != nullptr ? name : ""), unit_(kUnitHundredthInch) {
  // A resolution of 0 gives an empty size rather than a division by zero.
  size_.width = resolutionX != 0 ? widthDots * 100 / resolutionX : 0;
  size_.height = resolutionY != 0 ? heightDots * 100 / resolutionY : 0;
  // ConvertTo takes unit_ as the source unit, so unit_ and size_ must both be in 1/100 inch by
  // now. 4960 dots at 600 dpi become 826, and in millimetres 210.
  ConvertTo(unit);
}

uint32_t GCustomMediaSize::binaryStoreSize() const {
  return GAttribute::binaryStoreSize() + static_cast<uint32_t>(name_.size()) + 22;
}

void GCustomMediaSize::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << key_ << name_ << unit_ << size_.width << size_.height;
}

void GCustomMediaSize::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // The fields are read into locals and taken over together, so a stream that breaks off halfway
  // leaves the old key, name, unit and size in place.
  MediaKey key = 0;
  std::string name;
  int32_t unit = 0;
  GCustomSize size;
  stream >> key >> name >> unit >> size.width >> size.height;
  if (stream.fail()) return;
  key_ = key;
  name_ = std::move(name);
  unit_ = unit;
  size_ = size;
}

bool GCustomMediaSize::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GCustomMediaSize*>(other);
  if (that->key_ != key_ || that->name_ != name_) return false;
  if (that->unit_ == unit_) return that->size_ == size_;
  // Rounding counts here: 100 hundredths and 10000 ten-thousandths of an inch both give 25400 and
  // match, while 210 mm gives 210000 and 827 hundredths give 210058, so those differ.
  return GetSizeInUnit(kUnitMicrometre) == that->GetSizeInUnit(kUnitMicrometre);
}

uint16_t GCustomMediaSize::Accept(MAttributeVisitor&) { return 0; }

void GCustomMediaSize::ConvertTo(int32_t unit) {
  // The size must be converted before unit_ changes, since GetSizeInUnit reads unit_ as the
  // source. What rounding drops is lost: 851 hundredths become 216 mm, and back again 850.
  size_ = GetSizeInUnit(unit);
  unit_ = unit;
}

GCustomSize GCustomMediaSize::GetSizeInUnit(int32_t unit) const {
  return ConvertCustomSize(unit_, unit, size_.width, size_.height);
}

GCustomSize GCustomMediaSize::GetSizeInDots(uint16_t resolutionX, uint16_t resolutionY) const {
  // A 210 x 297 mm sheet is 82677 x 116929 here, and 4960 x 7015 dots at 600 dpi.
  GCustomSize inches = GetSizeInUnit(kUnitTenThousandthInch);
  return {ToDots(inches.width, resolutionX), ToDots(inches.height, resolutionY)};
}

// ---- builders --------------------------------------------------------------------

GMedia* BuildCustomMedia(const GCustomMediaSize& size, MPersistentComponent* configuration, int16_t resolutionX,
                         int16_t resolutionY, int32_t orientation) {
  const uint16_t x = Resolution16(resolutionX);
  const uint16_t y = Resolution16(resolutionY);
  Margins margins = MarginsFor(configuration, orientation);

  GCustomSize dots = size.GetSizeInDots(x, y);
  GMediaSize paper{Clamp16(dots.width), Clamp16(dots.height)};
  // Sizes are kept in portrait, so a quarter turn swaps the sides. The margins are not swapped, as
  // MarginsFor has already picked the pool rectangle for this orientation.
  if (orientation == 90 || orientation == 270) std::swap(paper.width, paper.height);

  GMediaPoint origin{Clamp16(ToDots(margins.left, x)), Clamp16(ToDots(margins.top, y))};
  // With each term within 0..32767, the 32-bit subtraction below cannot overflow and its result
  // fits 16 bits again. 4960 dots less 100 on each side leave 4760.
  const int32_t right = Clamp16(ToDots(margins.right, x));
  const int32_t bottom = Clamp16(ToDots(margins.bottom, y));
  // Margins wider than the paper leave nothing printable, never a negative area.
  GMediaSize imageable{static_cast<int16_t>(std::max(0, paper.width - origin.x - right)),
                       static_cast<int16_t>(std::max(0, paper.height - origin.y - bottom))};

  return new (std::nothrow) GMedia(size.Name().c_str(), paper, imageable, origin, orientation, size.GetMediaKey(), x,
                                   y, DeviceModelId::Media, 0, "", "");
}

GMedia* BuildCustomMediaForJob(const GCustomMediaSize& size, MPersistentComponent* jobSettings,
                               MPersistentComponent* configuration) {
  // The resolution values are looked up under their own group, the orientation from the job
  // settings themselves.
  MPersistentComponent* resolution =
      jobSettings != nullptr ? jobSettings->FindById(AttributeGroupId::Resolution) : nullptr;
  const int16_t x = ValueOr(resolution, AttributeId::ResolutionX, GMedia::kDefaultResolution);
  const int16_t y = ValueOr(resolution, AttributeId::ResolutionY, GMedia::kDefaultResolution);
  return BuildCustomMedia(size, configuration, x, y, JobOrientation(jobSettings));
}

GMedia* BuildCustomMediaAtResolution(const GCustomMediaSize& size, MPersistentComponent* jobSettings,
                                     MPersistentComponent* configuration, int16_t resolutionX, int16_t resolutionY) {
  return BuildCustomMedia(size, configuration, resolutionX, resolutionY, JobOrientation(jobSettings));
}
