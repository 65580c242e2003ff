/*
 * Compares font descriptions and extra state, moves them to and from a stream, and maps charsets
 * to PCL symbol sets. Save and Restore are pairs that rely on field order alone, since no names or
 * tags are written. A field added to one must be added at the same place in the other and counted
 * in the store size. Ratios travel as float and angles as whole degrees, so a round trip can lose
 * precision.
 */
#include "fonts/fontinfo.h"

#include <cmath>

#include "platform/classlib/rwstream.h"

namespace {

// Angles are stored as whole degrees, truncated toward zero.
int32_t StoredDegrees(const GAngle& angle) {
  // For example, 89.9 is stored as 89 and -0.5 as 0.
  return static_cast<int32_t>(std::trunc(static_cast<double>(angle.Degrees())));
}

}  // namespace

bool GFontInfo::operator==(const GFontInfo& o) const {
  return verticalResolution == o.verticalResolution && horizontalResolution == o.horizontalResolution &&
         ascent == o.ascent && internalLeading == o.internalLeading && externalLeading == o.externalLeading &&
         italic == o.italic && underline == o.underline && strikeOut == o.strikeOut && weight == o.weight &&
         charset == o.charset && firstRatio == o.firstRatio && secondRatio == o.secondRatio &&
         height == o.height && fixedPitch == o.fixedPitch && family == o.family &&
         averageWidth == o.averageWidth && maximumWidth == o.maximumWidth && firstChar == o.firstChar &&
         lastChar == o.lastChar && defaultChar == o.defaultChar && breakChar == o.breakChar &&
         faceName == o.faceName && vertical == o.vertical && unitsPerEm == o.unitsPerEm;
}

void GFontInfo::SetFamilyName(const std::string& family) {
  // "@Name" gives vertical 1 and the face name "Name", while "Name" gives vertical 0 and stays
  // whole. An empty family name is not vertical.
  vertical = !family.empty() && family[0] == '@' ? 1 : 0;
  faceName = vertical != 0 ? family.substr(1) : family;
}

void GFontInfo::Save(RWvostream& s) const {
  // The numeric fields take 64 bytes. StoreSize counts 68 plus the characters of the face name, so
  // it has to change with this list.
  s << verticalResolution << horizontalResolution << ascent << internalLeading << externalLeading;
  s << italic << underline << strikeOut << weight << charset;
  s << static_cast<float>(firstRatio) << static_cast<float>(secondRatio);
  s << height << fixedPitch << family << averageWidth << maximumWidth;
  s << firstChar << lastChar << defaultChar << breakChar << faceName << vertical << unitsPerEm;
}

void GFontInfo::Restore(RWvistream& s) {
  // Read as float because Save casts to float, which keeps the layout independent of the width of
  // GReal.
  float first = 1;
  float second = 1;
  s >> verticalResolution >> horizontalResolution >> ascent >> internalLeading >> externalLeading;
  s >> italic >> underline >> strikeOut >> weight >> charset;
  s >> first >> second;
  s >> height >> fixedPitch >> family >> averageWidth >> maximumWidth;
  s >> firstChar >> lastChar >> defaultChar >> breakChar >> faceName >> vertical >> unitsPerEm;
  firstRatio = static_cast<GReal>(first);
  secondRatio = static_cast<GReal>(second);
}

bool GFontExtra::SameValues(const GFontExtra& o) const {
  return orientation.Degrees() == o.orientation.Degrees() && escapement.Degrees() == o.escapement.Degrees() &&
         word == o.word && values[0] == o.values[0] && values[1] == o.values[1] && values[2] == o.values[2] &&
         outlineForm == o.outlineForm && unsignedValue == o.unsignedValue;
}

void GFontExtra::Save(RWvostream& s) const {
  s << StoredDegrees(orientation) << StoredDegrees(escapement) << word << values[0] << values[1] << values[2];
  // The third angle is written after the flags, apart from the other two, and Restore reads it at
  // that position.
  s << flags << StoredDegrees(third) << outlineForm << unsignedValue;
}

void GFontExtra::Restore(RWvistream& s) {
  int32_t o = 0;
  int32_t e = 0;
  int32_t t = 0;
  s >> o >> e >> word >> values[0] >> values[1] >> values[2] >> flags >> t >> outlineForm >> unsignedValue;
  // The fraction dropped by Save does not come back: an angle of 45.7 degrees is restored as 45.
  orientation = GAngle(static_cast<GReal>(o));
  escapement = GAngle(static_cast<GReal>(e));
  third = GAngle(static_cast<GReal>(t));
}

int32_t PclSymbolSetOf(int32_t charset) {
  switch (charset) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 621;
    // By the formula, 629 is 19 x 32 + 21, which is number 19 with the letter U (85 - 64 = 21).
    case 4: return 629;
    case 5: return 293;
    case 6: return 180;
    case 7: return 295;
    case 8: return 296;
    case 9: return 310;
    case 12: return 620;
    case 14: return 306;
    case 15: return 628;
    case 16: return 590;
    case 17: return 619;
    case 18: return 579;
    case 19: return 643;
    // Two charsets share this value, so a charset cannot be recovered from its symbol set.
    case 20:
    case 21: return 616;
    case 22: return 584;
    case 23: return 596;
    case 53: return 18540;
    case 54: return 18604;
    case 55: return 460;
    default: return 0;
  }
}
