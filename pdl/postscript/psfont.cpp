/*
 * Keeps the account of which fonts the printer holds and how text names them. A record carries its
 * font number in the leading digits of its name, and that number is the key for deleting its
 * PostScript fonts and for looking up which sub-fonts are defined. The list walks its nodes to
 * find a record that can serve a font and hands out new references to it. The code map packs
 * 16-bit codes into sub-fonts, the high byte being the sub-font and the low byte the code within
 * it.
 */
#include "pdl/postscript/psfont.h"

#include <cctype>

#include "core/devicefont.h"
#include "fonts/font.h"
#include "fonts/printerfont.h"
#include "pdl/postscript/postscript.h"

// ---- records ----------------------------------------------------------------------------

GPSFont::GPSFont(GPostScript* owner) : GDownloadedFont(owner) {}

void GPSFont::SetKind(int32_t kind) {
  kind_ = kind;
  // Only downloaded fonts give printer memory back when evicted.
  SetState(kind == kPSResidentKind ? kNotOnPrinter : kEvictable);
}

int32_t GPSFont::Number() const { return PSFontNumber(Name()); }

// The record holds its own copy, so it does not refer to the caller's object afterwards.
void GPSFont::SetDeviceFont(const GDeviceFontDescription& font) {
  deviceFont_ = std::make_shared<const GDeviceFontDescription>(font);
}

bool GPSFont::IsScalableDevice() const { return deviceFont_ != nullptr && deviceFont_->GetScalable() != 0; }

// The fonts are deleted while the record still has its size and id; the base release comes last. A
// resident record deletes nothing, and a record of size 0 is left as it is.
void GPSFont::Release() {
  if (Size() == 0) return;
  auto* owner = dynamic_cast<GPostScript*>(Owner());
  // The fonts are named by the number in the record's name.
  if (owner != nullptr && kind_ != kPSResidentKind) owner->DeleteFont(Number(), kind_);
  SetId(0);
  GDownloadedFont::Release();
}

GPSFontRef::GPSFontRef(GPostScript* owner) : GDownloadedFontRef(new GPSFont(owner)) {}

// A name that starts with 12TT gives 12. The value is kept in 64 bits and tested after each digit,
// so it cannot overflow before it is capped at INT32_MAX.
int32_t PSFontNumber(const std::string& name) {
  int64_t value = 0;
  for (size_t i = 0; i < name.size() && i < 31; ++i) {
    if (std::isdigit(static_cast<unsigned char>(name[i])) == 0) break;
    value = value * 10 + (name[i] - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

// ---- the list ---------------------------------------------------------------------------

namespace {

// A fixed-size rendition of the font: height, scales, escapement, request.
bool SameRendition(const GDownloadedFontList::Node& node, const GFontInfo& info, const GFontExtra& extra) {
  GAngle a = node.extra.escapement;
  GAngle b = extra.escapement;
  return node.description.height == info.height && node.description.firstRatio == info.firstRatio &&
         node.description.secondRatio == info.secondRatio && a.Degrees() == b.Degrees() &&
         node.extra.values[0] == extra.values[0] && node.extra.word == extra.word;
}

}  // namespace

GDownloadedFontList::Node* GPSFontList::Find(const GFontInfo&, const GFontExtra&) {
  // Matching needs the font's kind flags; see Find(GFont&).
  return nullptr;
}

// The first match from the head wins. Two separate references are made, one for the font and one
// for the caller.
GPSFontRef* GPSFontList::Find(GFont& font) {
  const GFontInfo info = font.Info();
  const GFontExtra extra = font.Extra();
  const bool scalable = (font.FontKind() & 2) != 0;
  for (Node* node = Head(); node != nullptr; node = node->next) {
    auto* record = static_cast<GPSFontRef*>(node->font.get());
    const GFontInfo& d = node->description;
    // Printer fonts are listed under the weight they draw in.
    const uint16_t weight = record->Record()->Kind() == kPSResidentKind ? StyledWeight(font) : info.weight;
    if (d.faceName != info.faceName || d.italic != info.italic || d.weight != weight || d.charset != info.charset) {
      continue;
    }
    // Each record by its own kind: an outline (Type 1 or Type 42) or a
    // scalable printer font serves every size, a bitmap rendition only its
    // own.
    bool match = false;
    switch (record->Record()->Kind()) {
      case kPSType1Kind:
      case kPSType42Kind:
        match = scalable && d.vertical == info.vertical;
        break;
      case kPSResidentKind:
        match = record->Record()->IsScalableDevice() || SameRendition(*node, info, extra);
        break;
      default:
        match = SameRendition(*node, info, extra);
        break;
    }
    if (!match) continue;
    font.SetDownloadedFont(record->Clone());
    return record->Clone();
  }
  return nullptr;
}

// With the records gone, HasEncoding and IsVectorSent answer false again.
void GPSFontList::ReleaseAll() {
  GDownloadedFontList::ReleaseAll();
  encodings_.clear();
  vectors_ = 0;
}

bool GPSFontList::HasEncoding(int32_t encoding) const {
  for (int32_t e : encodings_) {
    if (e == encoding) return true;
  }
  return false;
}

void GPSFontList::MarkEncoding(int32_t encoding) {
  if (!HasEncoding(encoding)) encodings_.push_back(encoding);
}

// ---- compact codes ----------------------------------------------------------------------

uint16_t GPSCharCodeMap::Map(uint16_t code) {
  if (code <= 0xFF) return code;
  if (!pages_) pages_ = std::make_unique<std::array<std::unique_ptr<Page>, 255>>();
  // High bytes 1 to 255 select pages 0 to 254; code 0x0100 is entry 0 of page 0.
  std::unique_ptr<Page>& page = (*pages_)[((code >> 8) - 1) & 0xFF];
  if (!page) page = std::make_unique<Page>(Page{});
  uint16_t& entry = (*page)[code & 0xFF];
  // Codes given out earlier are found here even after the map is full.
  if (entry != kNoId) return entry;
  // The counter wraps after sub-font 255; a wrapped code would fall into
  // sub-font 0, whose codes are the text's own.
  if (full_) return kNoId;
  uint16_t next = NextId();
  // A block starts at low byte 33: 0x0200 becomes 0x0221, which leaves 223 codes up to 0x02FF.
  if ((next & 0xFF) == 0) next = static_cast<uint16_t>(next + 33);
  entry = next;
  SetNextId(next);
  OnNewId();
  // After 0xFFFF the 16-bit counter comes back to 0. That last code is still given out; only new
  // codes after it get kNoId.
  if (NextId() == 0) full_ = true;
  return entry;
}

void GPSCharCodeMap::Clear() {
  GGlyphIdAllocator::Clear();
  pages_.reset();
  full_ = false;
}

// ---- definitions ------------------------------------------------------------------------

bool PSFontDefinitions::IsDefined(int32_t number, int32_t subFont) const {
  if (number < 0 || number >= static_cast<int32_t>(table_.size()) || subFont < 0 || subFont > 255) return false;
  return table_[static_cast<size_t>(number)].test(static_cast<size_t>(subFont));
}

void PSFontDefinitions::Mark(int32_t number, int32_t subFont) {
  if (number < 0 || number >= kMostNumbers || subFont < 0 || subFont > 255) return;
  // Doubling the number makes room for it: 600 grows the first 512 entries to 1200.
  if (number >= static_cast<int32_t>(table_.size())) table_.resize(static_cast<size_t>(number) * 2);
  table_[static_cast<size_t>(number)].set(static_cast<size_t>(subFont));
  if (number > highest_) highest_ = number;
}

std::vector<int32_t> PSFontDefinitions::SubFonts(int32_t number) const {
  std::vector<int32_t> out;
  if (number < 0 || number >= static_cast<int32_t>(table_.size())) return out;
  for (int32_t s = 0; s < 256; ++s) {
    if (table_[static_cast<size_t>(number)].test(static_cast<size_t>(s))) out.push_back(s);
  }
  return out;
}

// Forgets all sub-fonts of the number; Highest() keeps its value.
void PSFontDefinitions::Clear(int32_t number) {
  if (number >= 0 && number < static_cast<int32_t>(table_.size())) table_[static_cast<size_t>(number)].reset();
}
