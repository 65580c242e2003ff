/*
 * Stores the description of one device font and moves it to and from a stream. saveGuts writes the
 * component's fields, a version, the names, the symbol sets and then the remaining numbers, and
 * restoreGuts reads them in the same order. binaryStoreSize has to follow any change to that
 * layout. IsDeepEqual compares all the fields that are stored.
 */
#include "core/devicefont.h"

#include <algorithm>
#include <utility>

PRN_REGISTER_CLASS(GDeviceFontDescription);

GDeviceFontDescription::GDeviceFontDescription() { symbolSets_.reserve(kInitialSymbolSets); }

GDeviceFontDescription::GDeviceFontDescription(std::string faceName, std::string deviceFontName,
                                               int32_t defaultSymbolSet, const std::vector<int32_t>& symbolSets,
                                               uint16_t weight, int32_t italic, int32_t styleClass, int32_t flag,
                                               int32_t scalable, int16_t height, uint16_t fontId, int32_t location)
    : faceName_(std::move(faceName)),
      deviceFontName_(std::move(deviceFontName)),
      defaultSymbolSet_(defaultSymbolSet),
      weight_(weight),
      italic_(italic),
      styleClass_(styleClass),
      flag_(flag),
      scalable_(scalable),
      height_(height),
      fontId_(fontId),
      location_(location) {
  // Reserving first gives room for at least kInitialSymbolSets codes, even when the given list is
  // shorter, and lets assign fill the vector without growing it.
  symbolSets_.reserve(std::max(kInitialSymbolSets, symbolSets.size()));
  symbolSets_.assign(symbolSets.begin(), symbolSets.end());
}

uint32_t GDeviceFontDescription::binaryStoreSize() const {
  // The 46 fixed bytes are the version, both name lengths, the default symbol set and the count
  // (20) plus the eight numbers after the codes (26). Names of 7 and 3 characters with two symbol
  // sets add 7 + 3 + 8, which makes 64 on top of the component's size.
  return MPersistentComponent::binaryStoreSize() + 46 + static_cast<uint32_t>(faceName_.size()) +
         static_cast<uint32_t>(deviceFontName_.size()) + 4 * static_cast<uint32_t>(symbolSets_.size());
}

void GDeviceFontDescription::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << faceName_ << deviceFontName_ << defaultSymbolSet_
         << static_cast<uint32_t>(symbolSets_.size());
  // The codes as one block of bytes in memory (little-endian) order.
  for (int32_t code : symbolSets_) {
    // Unsigned, so that the shifts are well defined for negative codes too. Code 277 goes out as
    // the bytes 21, 1, 0, 0.
    auto value = static_cast<uint32_t>(code);
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    stream.put(bytes, 4);
  }
  stream << weight_ << italic_ << styleClass_ << flag_ << scalable_ << height_ << fontId_ << location_;
}

void GDeviceFontDescription::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail()) return;
  uint32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != 1 && version != 2) {
    stream.setFail();
    return;
  }
  // Everything is read into locals first, so a stream that fails part way leaves this class's
  // fields as they were. The component's part has been restored by then.
  std::string faceName, deviceFontName;
  int32_t defaultSymbolSet = 0;
  uint32_t count = 0;
  stream >> faceName >> deviceFontName >> defaultSymbolSet >> count;
  // The count is checked at four bytes per code before the reserve below, so a damaged count
  // cannot ask for a huge allocation.
  if (stream.fail() || !stream.CheckCount(count, 4)) return;
  std::vector<int32_t> symbolSets;
  symbolSets.reserve(std::max<size_t>(kInitialSymbolSets, count));
  for (uint32_t i = 0; i < count && stream.good(); ++i) {
    unsigned char bytes[4] = {};
    stream.get(bytes, 4);
    symbolSets.push_back(static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                              uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24));
  }
  uint16_t weight = 0, fontId = 0;
  int32_t italic = 0, styleClass = 0, flag = 0, scalable = 0, location = 0;
  int16_t height = 0;
  stream >> weight >> italic >> styleClass >> flag >> scalable >> height;
  // Version 1 data ends after the height. Font id and location then stay 0 and overwrite whatever
  // the object held before.
  if (version == 2) stream >> fontId >> location;
  if (stream.fail()) return;
  faceName_ = std::move(faceName);
  deviceFontName_ = std::move(deviceFontName);
  defaultSymbolSet_ = defaultSymbolSet;
  symbolSets_ = std::move(symbolSets);
  weight_ = weight;
  italic_ = italic;
  styleClass_ = styleClass;
  flag_ = flag;
  scalable_ = scalable;
  height_ = height;
  fontId_ = fontId;
  location_ = location;
}

bool GDeviceFontDescription::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The equal class ids are what permit the static_cast below, so this test must stay ahead of it.
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GDeviceFontDescription*>(other);
  // The order of the symbol sets counts: {1, 2} and {2, 1} are not equal.
  return that->faceName_ == faceName_ && that->deviceFontName_ == deviceFontName_ &&
         that->defaultSymbolSet_ == defaultSymbolSet_ && that->symbolSets_ == symbolSets_ &&
         that->weight_ == weight_ && that->italic_ == italic_ && that->styleClass_ == styleClass_ &&
         that->flag_ == flag_ && that->scalable_ == scalable_ && that->height_ == height_ &&
         that->fontId_ == fontId_ && that->location_ == location_;
}
