/*
 * Carries out two commands that hold a font by reference: one draws a text string, the other
 * downloads the font's face. The text constructors turn positions or device bytes into a text and
 * its escapements, Hold takes references, and Execute passes the object to the peripheral.
 * Detaching or saving first records the needed glyphs with the font, which must happen before the
 * font is written. Restoring reads in saving order and replaces the members only after the whole
 * record is read.
 */
#include "fonts/textgraphic.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "pipeline/peripheral.h"

PRN_REGISTER_CLASS(GTextStringGraphic);
PRN_REGISTER_CLASS(GDownloadFace);

namespace {

// Holds `next` in `slot` and releases what was there.
template <typename T>
void HoldIn(T*& slot, T* next) {
  // The new object is counted before the old one is released; when both are the same object, the
  // other order could free it while it is still wanted.
  if (next != nullptr) AddReference(next);
  ReleaseReference(slot);
  slot = next;
}

template <typename T>
T* CopyOf(const T* object) {
  return object != nullptr ? static_cast<T*>(object->copy()) : nullptr;
}

bool SameOrEqual(const MPersistentComponent* a, const MPersistentComponent* b) {
  if (a == b) return true;
  return a != nullptr && b != nullptr && a->IsDeepEqual(b);
}

// Mode of preparing a font's glyphs: 1 for fonts that give bitmaps only, else 2.
int32_t PrepareMode(const GFont& font) { return font.FontKind() == 1 ? 1 : 2; }

// Advances from the differences of neighbouring positions on one axis; none
// when the axis never moves.
template <int16_t GPoint::*Axis>
std::unique_ptr<GShortArray> Differences(const GPoint* p, uint16_t count) {
  bool moves = false;
  // The bound i + 1 < count reads nothing for 0 or 1 positions, so p may be null when count is 0.
  for (uint32_t i = 0; i + 1 < count && !moves; ++i) moves = p[i + 1].*Axis != p[i].*Axis;
  if (!moves) return nullptr;
  auto advances = std::make_unique<GShortArray>(count);
  int16_t* out = advances->MutableData();
  // The last character has no following position, so its advance stays 0: positions 10, 25, 31
  // give 15, 6, 0.
  for (uint32_t i = 0; i + 1 < count; ++i) out[i] = static_cast<int16_t>(p[i + 1].*Axis - p[i].*Axis);
  return advances;
}

}  // namespace

GTextStringGraphic::GTextStringGraphic(GFont* font, const uint16_t* codes, bool owns, int32_t encoding,
                                       const GPoint* positions, uint32_t flags, uint16_t count, const int32_t& id)
    : GGraphic(nullptr, id), flags_(flags) {
  if (positions == nullptr) count = 0;
  // Freed if the escapements cannot be made.
  GOwned<GTextString> text(new GTextString(codes, count, 2, encoding, !owns));
  if (count > 0) position_ = positions[0];
  auto* escapements =
      new GTextEscapements(Differences<&GPoint::x>(positions, count), Differences<&GPoint::y>(positions, count), count);
  Hold(font, text.release(), escapements);
}

namespace {

// The device's 16-bit input: one byte per character when every unit fits.
GTextString* WideText(int32_t encoding, const void* characters, uint16_t count) {
  const auto* units = static_cast<const uint16_t*>(characters);
  // One unit above 0xFF keeps the whole string at two bytes: 0x41, 0xE9 goes narrow, 0x41, 0x3042
  // does not. An empty string counts as narrow.
  if (std::all_of(units, units + count, [](uint16_t u) { return u <= 0xFF; })) {
    return new GTextString(std::vector<uint8_t>(units, units + count), encoding);
  }
  return new GTextString(characters, count, 2, encoding, true);
}

// The device's multi-byte input: a lead byte with a byte after it makes one
// character (lead x 256 + trail) whose advance is the sum of both bytes'.
// Without double-byte characters the bytes are shared as they are.
GTextString* MultiByteText(int32_t encoding, const void* characters, const int16_t* advances, uint16_t count,
                           std::unique_ptr<GShortArray>& widths) {
  const auto* bytes = static_cast<const uint8_t*>(characters);
  std::vector<uint16_t> codes;
  std::vector<int16_t> combined;
  bool doubleByte = false;
  for (uint32_t i = 0; i < count; ++i) {
    // A lead byte at the very end has no partner and stands as a character of its own, which also
    // keeps bytes[i + 1] in range.
    const bool lead = IsLeadByte(encoding, bytes[i]) && i + 1 < count;
    // Where 0x82 is a lead byte, 0x82 0xA0 with advances 12 and 8 becomes the one code 0x82A0 with
    // advance 20.
    codes.push_back(lead ? static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]) : bytes[i]);
    if (advances != nullptr) combined.push_back(static_cast<int16_t>(advances[i] + (lead ? advances[i + 1] : 0)));
    doubleByte = doubleByte || lead;
    if (lead) ++i;
  }
  // No bytes were merged, so the advances still match one to one; widths stays null and the
  // constructor falls back on the caller's array.
  if (!doubleByte) return new GTextString(characters, count, 1, encoding, true);
  if (advances != nullptr) {
    widths = std::make_unique<GShortArray>(combined.data(), static_cast<uint32_t>(combined.size()));
  }
  return new GTextString(std::move(codes), encoding);
}

}  // namespace

GTextStringGraphic::GTextStringGraphic(GFont* font, int32_t encoding, const void* characters,
                                       const int16_t* advances, uint32_t flags, uint16_t count, GPoint position,
                                       const int32_t& id)
    : GGraphic(nullptr, id), flags_(flags), position_(position) {
  if (characters == nullptr) count = 0;
  std::unique_ptr<GShortArray> widths;
  // Freed if what follows runs out of memory.
  GOwned<GTextString> text;
  if (encoding == kEncodingGlyphIndex || encoding == kEncodingUnicode) {
    text.reset(WideText(encoding, characters, count));
  } else if (encoding >= 17 && encoding <= 23) {
    text.reset(MultiByteText(encoding, characters, advances, count, widths));
  } else {
    text.reset(new GTextString(characters, count, 1, encoding, true));
  }
  // Merged bytes make the text shorter than count, so everything below goes by its length.
  const uint16_t length = text->Length();
  // At 0 and 270 degrees this shared array becomes an axis as it is, so the caller's advances must
  // stay alive while the graphic reads them; at other angles the first write makes an owned copy.
  if (!widths && advances != nullptr) widths = std::make_unique<GShortArray>(GShortArray::Sharing(advances, length));
  if (!widths) {
    // Zeros unless the font knows the widths (the graphics library's
    // metrics may answer nothing).
    widths = std::make_unique<GShortArray>(length);
    if (font != nullptr) font->TextWidths(*text, *widths);
  }
  // Summed before the advances are turned and moved away, so the total runs along the baseline
  // whatever the escapement; only its low 16 bits are kept.
  int32_t total = 0;
  for (uint32_t i = 0; i < length; ++i) total += widths->At(i);
  totalAdvance_ = static_cast<int16_t>(total);
  GAngle escapement;
  if (font != nullptr) font->Escapement(escapement);
  auto* escapements = new GTextEscapements(escapement, std::move(widths));
  Hold(font, text.release(), escapements);
}

GTextStringGraphic::GTextStringGraphic(const GTextStringGraphic& other)
    : GGraphic(other), totalAdvance_(other.totalAdvance_), flags_(other.flags_), position_(other.position_) {
  // The copy gets its own font, text and escapements; the holders free those already copied if a
  // later copy throws.
  GOwned<GFont> font(CopyOf(other.font_));
  GOwned<GTextString> text(CopyOf(other.text_));
  GOwned<GTextEscapements> escapements(CopyOf(other.escapements_));
  Hold(font.release(), text.release(), escapements.release());
}

GTextStringGraphic::~GTextStringGraphic() { Hold(nullptr, nullptr, nullptr); }

void GTextStringGraphic::Hold(GFont* font, GTextString* text, GTextEscapements* escapements) {
  HoldIn(font_, font);
  HoldIn(text_, text);
  HoldIn(escapements_, escapements);
}

void GTextStringGraphic::SetFont(GFont* font) { HoldIn(font_, font); }

bool GTextStringGraphic::IsUserDefined(int32_t encoding, uint16_t c) {
  const uint8_t low = c & 0xFF;
  switch (encoding) {
    case 16:
      return c >= 0xE000 && c <= 0xEDE7;
    case 17:
      return c >= 0xF040 && c <= 0xF9FC;
    case 18:
      return (c >= 0x9A41 && c <= 0xA0FE) || (c >= 0xAA41 && c <= 0xAFFE) || (c >= 0xF8A1 && c <= 0xFEFE);
    case 19:
      // Here the low byte decides too: 0xA140 counts because 0x40 lies in 0x40 to 0x7E, 0xA1A1
      // does not, and 0xAAA1 counts because the second group wants a low byte from 0xA1 to 0xFE.
      if (c >= 0xA100 && c <= 0xA7FF) return (low >= 0x40 && low <= 0x7E) || (low >= 0x80 && low <= 0xA0);
      return ((c >= 0xAA00 && c <= 0xAFFF) || (c >= 0xF800 && c <= 0xFEFF)) && low > 0xA0 && low != 0xFF;
    case 21:
      return (c >= 0xC9A1 && c <= 0xC9FE) || (c >= 0xFEA1 && c <= 0xFEFE);
    case 23:
      return (c >= 0x8140 && c <= 0x8DFE) || (c >= 0x8E40 && c <= 0xA0FE) || (c >= 0xC6A1 && c <= 0xC8FE) ||
             (c >= 0xFA40 && c <= 0xFEFE);
    default:
      return false;
  }
}

int32_t GTextStringGraphic::HasUserDefinedCharacters() const {
  // One-byte text cannot match, since the lowest code in IsUserDefined is 0x8140.
  if (text_ == nullptr || text_->CharSize() != 2) return 0;
  for (uint32_t i = 0; i < text_->Length(); ++i) {
    if (IsUserDefined(text_->Encoding(), text_->CharAt(i))) return 1;
  }
  return 0;
}

int32_t GTextStringGraphic::ContainsAnyOf(const uint16_t* list) const {
  if (list == nullptr || text_ == nullptr) return 0;
  // list[0] is the number of codes after it, and these must be in ascending order for the binary
  // search: {2, 0x41, 0x3042} holds two codes.
  const uint16_t* first = list + 1;
  const uint16_t* last = first + list[0];
  for (uint32_t i = 0; i < text_->Length(); ++i) {
    if (std::binary_search(first, last, text_->CharAt(i))) return 1;
  }
  return 0;
}

uint16_t GTextStringGraphic::Execute(GPeripheral& peripheral) { return peripheral.DrawTextString(*this); }

// Does nothing without both a font and a text. It can be const because the call goes to the font
// and changes no member here.
void GTextStringGraphic::RecordGlyphs() const {
  if (font_ != nullptr && text_ != nullptr) font_->PrepareText(*text_, PrepareMode(*font_));
}

uint16_t GTextStringGraphic::DetachGraphic() {
  RecordGlyphs();
  if (text_ != nullptr) text_->MakeWritable();
  return 0;
}

// ---- stored form -------------------------------------------------------------------------

uint32_t GTextStringGraphic::binaryStoreSize() const {
  // The first 4 is the version; after the three objects come the total advance (2), the flags (4)
  // and the position's two 16-bit coordinates (4).
  return GGraphic::binaryStoreSize() + 4 + RWRecursiveStoreSize(font_) + RWRecursiveStoreSize(text_) +
         RWRecursiveStoreSize(escapements_) + 2 + 4 + 4;
}

void GTextStringGraphic::saveGuts(RWvostream& stream) const {
  // Must precede writing font_, so that what PrepareText adds to the font can go out with it.
  RecordGlyphs();
  GGraphic::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, font_);
  RWWriteObject(stream, text_);
  RWWriteObject(stream, escapements_);
  stream << totalAdvance_ << flags_ << position_.x << position_.y;
}

void GTextStringGraphic::restoreGuts(RWvistream& stream) {
  GGraphic::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  GFont* font = RWReadObjectAs<GFont>(stream);
  if (stream.fail()) return;
  GTextString* text = RWReadObjectAs<GTextString>(stream);
  if (stream.fail()) return;
  GTextEscapements* escapements = RWReadObjectAs<GTextEscapements>(stream);
  int16_t total = 0;
  uint32_t flags = 0;
  GPoint position;
  stream >> total >> flags >> position.x >> position.y;
  if (stream.fail()) return;
  Hold(font, text, escapements);
  totalAdvance_ = total;
  flags_ = flags;
  position_ = position;
}

bool GTextStringGraphic::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GGraphic::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GTextStringGraphic*>(other);
  // flags_ takes no part: graphics that differ only there are equal.
  return totalAdvance_ == that->totalAdvance_ && position_ == that->position_ &&
         SameOrEqual(font_, that->font_) && SameOrEqual(text_, that->text_) &&
         SameOrEqual(escapements_, that->escapements_);
}

// ---- the download-face command ------------------------------------------------------------

GDownloadFace::GDownloadFace(GFont* font, int32_t downloadValue) : downloadValue_(downloadValue) {
  HoldIn(font_, font);
}

GDownloadFace::GDownloadFace(const GDownloadFace& other) : GCommand(other), downloadValue_(other.downloadValue_) {
  HoldIn(font_, CopyOf(other.font_));
}

GDownloadFace::~GDownloadFace() { HoldIn(font_, static_cast<GFont*>(nullptr)); }

void GDownloadFace::SetFont(GFont* font) { HoldIn(font_, font); }

void GDownloadFace::GetFaceName(char16_t* destination) const {
  if (destination == nullptr) return;
  // The destination needs room for kMaxFaceName + 1 units: up to kMaxFaceName of the name and the
  // terminator. Units past the terminator are left as they were.
  size_t n = std::min(faceName_.size(), kMaxFaceName);
  std::copy_n(faceName_.data(), n, destination);
  destination[n] = u'\0';
}

void GDownloadFace::SetFaceName(const std::u16string& name) { faceName_ = name.substr(0, kMaxFaceName); }

uint16_t GDownloadFace::Execute(GPeripheral& peripheral) { return peripheral.DownloadFace(*this); }

void GDownloadFace::PrepareFace() const {
  if (font_ != nullptr) font_->PrepareCodeRange(PrepareMode(*font_), downloadValue_);
}

void GDownloadFace::Detach() { PrepareFace(); }

// The version (4) goes before the font and downloadValue_ (4) after it; the face name is not
// stored, so restoring leaves the name the command had.
uint32_t GDownloadFace::binaryStoreSize() const { return GCommand::binaryStoreSize() + 4 + RWRecursiveStoreSize(font_) + 4; }

void GDownloadFace::saveGuts(RWvostream& stream) const {
  PrepareFace();
  GCommand::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, font_);
  stream << downloadValue_;
}

void GDownloadFace::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  GFont* font = RWReadObjectAs<GFont>(stream);
  int32_t value = 0;
  stream >> value;
  if (stream.fail()) return;
  HoldIn(font_, font);
  downloadValue_ = value;
}

bool GDownloadFace::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA()) return false;
  auto* that = static_cast<const GDownloadFace*>(other);
  // Equal means the same download value and an equal font; the face name is not compared.
  return downloadValue_ == that->downloadValue_ && SameOrEqual(font_, that->font_);
}
