/*
 * Stores, streams and compares one paper size record and derives margins and rectangles from it.
 * Saving and restoring must list the fields in the same order, and the size calculation must cover
 * the same fields. The derived values are computed from the stored fields on each call, so nothing
 * has to be refreshed after a change. The two angle functions at the end differ: one accepts any
 * angle, the other just exact quarter turns.
 */
#include "settings/media.h"

#include "settings/attributevisitor.h"
#include "settings/devicemodelids.h"
#include "settings/settingsclasses.h"

PRN_REGISTER_CLASS(GMedia);
PRN_REGISTER_SETTINGS_CLASS(GMedia);

namespace {

// Sums are formed as int and then cut to 16 bits, so 40000 becomes -25536.
int16_t Sum16(int32_t value) { return static_cast<int16_t>(value); }

}  // namespace

GMedia::GMedia() : GAttribute(DeviceModelId::Media) {}

GMedia::GMedia(const char* name, GMediaSize paper, GMediaSize imageable, GMediaPoint origin, int32_t orientation,
               MediaKey key, uint16_t resolutionX, uint16_t resolutionY, const int32_t& id, uint16_t code,
               const char* string1, const char* string2)
    : GAttribute(id),
      name_(name != nullptr ? name : ""),
      paper_(paper),
      imageable_(imageable),
      origin_(origin),
      orientation_(orientation),
      resolutionX_(resolutionX),
      resolutionY_(resolutionY),
      code_(code),
      string1_(string1 != nullptr ? string1 : ""),
      string2_(string2 != nullptr ? string2 : ""),
      key_(key) {}

uint32_t GMedia::binaryStoreSize() const {
  // Of the 40 bytes, 28 are the version, the six dimensions, orientation, both resolutions, code
  // and key; the other 12 are 4 for each string beside its characters.
  return GAttribute::binaryStoreSize() + static_cast<uint32_t>(name_.size() + string1_.size() + string2_.size()) +
         40;
}

void GMedia::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << name_;
  stream << paper_.width << paper_.height << imageable_.width << imageable_.height << origin_.x << origin_.y;
  stream << orientation_ << resolutionX_ << resolutionY_ << code_ << string1_ << string2_ << key_;
}

void GMedia::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Reading into a scratch object keeps this record's own fields unchanged if the stream fails
  // midway. The scratch object's id is not copied, so the id stays as the base class left it.
  GMedia read;
  stream >> read.name_;
  stream >> read.paper_.width >> read.paper_.height >> read.imageable_.width >> read.imageable_.height >>
      read.origin_.x >> read.origin_.y;
  stream >> read.orientation_ >> read.resolutionX_ >> read.resolutionY_ >> read.code_ >> read.string1_ >>
      read.string2_ >> read.key_;
  if (stream.fail()) return;
  name_ = std::move(read.name_);
  paper_ = read.paper_;
  imageable_ = read.imageable_;
  origin_ = read.origin_;
  orientation_ = read.orientation_;
  resolutionX_ = read.resolutionX_;
  resolutionY_ = read.resolutionY_;
  code_ = read.code_;
  string1_ = std::move(read.string1_);
  string2_ = std::move(read.string2_);
  key_ = read.key_;
}

bool GMedia::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class is compared before the cast below, which is valid only for a GMedia.
  if (other == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GMedia*>(other);
  return that->name_ == name_ && that->paper_ == paper_ && that->imageable_ == imageable_ &&
         that->origin_ == origin_ && that->orientation_ == orientation_ && that->resolutionX_ == resolutionX_ &&
         that->resolutionY_ == resolutionY_ && that->code_ == code_ && that->string1_ == string1_ &&
         that->string2_ == string2_ && that->key_ == key_;
}

uint16_t GMedia::Accept(MAttributeVisitor& peripheral) { return peripheral.SetMedia(*this); }

GMediaSize GMedia::UprightPaperSize() const {
  // Normalizing first lets -90 count as 270, so its width and height are swapped too.
  const int32_t angle = NormalizeAngle(orientation_);
  if (angle == 90 || angle == 270) return {paper_.height, paper_.width};
  return paper_;
}

GMediaRect GMedia::GetImageableRect() const {
  return {origin_.x, origin_.y, Sum16(origin_.x + imageable_.width), Sum16(origin_.y + imageable_.height)};
}

GMediaSize GMedia::GetMargins() const {
  // With paper width 5100, origin 100 and imageable width 4900, the right margin is 100.
  return {Sum16(paper_.width - origin_.x - imageable_.width), Sum16(paper_.height - origin_.y - imageable_.height)};
}

int32_t NormalizeAngle(int32_t angle) {
  // In 64 bits, 359 - value cannot overflow even for the lowest 32-bit angle.
  int64_t value = angle;
  // Adds just enough full turns to reach zero or more: for -90, (359 + 90) / 360 = 1 turn gives
  // 270.
  if (value < 0) value += 360 * ((359 - value) / 360);
  return static_cast<int32_t>(value % 360);
}

// The angle is not normalized here, so 450 and -90 both give 0; pass it through NormalizeAngle
// first if such values should count as turns.
uint8_t OrientationQuarterTurns(int32_t angle) {
  switch (angle) {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
    default:
      return 0;
  }
}
