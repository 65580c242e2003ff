/*
 * Reads Windows printer font metrics from a byte span and builds the fixed part of a font record
 * from them. ParsePfm follows offsets from the header to the face name, then through the extension
 * and driver info to a chain of selection strings, of which the caller's filter picks one. That
 * string is classified and trimmed, and its symbol set together with the header's character set
 * yields the record's codes. ReadPcmContainer only locates the PFMs inside a container; each span
 * it returns still has to go through ParsePfm.
 */
#include "fonts/pfmfile.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace PfmLimits;

// Offsets of the PFM header fields used here.
constexpr size_t kItalic = 80, kWeight = 83, kCharSet = 85, kPixHeight = 88, kPitchAndFamily = 90,
                 kFirstChar = 95, kLastChar = 96, kDevice = 101, kFace = 105, kFixedExtension = 117,
                 kVariableExtension = 121, kDriverInfoInExtension = 22, kSelectionInDriverInfo = 8;
constexpr char kEscape = 0x1B;
constexpr char kXlMarker[] = "~XL~";
constexpr size_t kMaxContainerEntries = 4096;

// Little-endian, with no bounds check: callers establish the range with Fits first.
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Comparing with the remaining size, rather than adding at and width, keeps a huge offset from
// wrapping round.
bool Fits(std::span<const uint8_t> b, uint64_t at, uint64_t width) { return at <= b.size() && width <= b.size() - at; }

// The zero-terminated text at `at`; false unless its zero lies inside the bytes.
bool TextAt(std::span<const uint8_t> b, uint64_t at, std::string* text) {
  // This test also keeps the subtraction in the memchr length from wrapping.
  if (at >= b.size()) return false;
  const auto* start = b.data() + at;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, b.size() - at));
  if (zero == nullptr) return false;
  text->assign(reinterpret_cast<const char*>(start), static_cast<size_t>(zero - start));
  return true;
}

// The first accepted string of the chain at `at`: a string, and behind its
// zero optionally "~XL~" and the next string to try.
bool AcceptedSelection(std::span<const uint8_t> b, uint64_t at, const PfmSelectionFilter& accepts, std::string* text) {
  // Each round moves at forward by at least five bytes, so the chain ends even in a malformed
  // file. Without a filter no string is accepted.
  while (TextAt(b, at, text)) {
    if (accepts && accepts(*text)) return true;
    const uint64_t next = at + text->size() + 1;
    // next is at most b.size() because the zero was found inside the bytes. At least one byte must
    // follow the marker.
    if (b.size() - next <= 4 || std::memcmp(b.data() + next, kXlMarker, 4) != 0) return false;
    at = next + 4;
  }
  return false;
}

// Classifies the string and brings a '!'-separated one to the form the
// printer takes; false when it is neither form.
bool Classify(std::string* selection, int32_t* kind) {
  if (selection->find('!') == std::string::npos) {
    *kind = 0;
    // An escape selection needs ESC, '(' and at least two more characters.
    return selection->size() >= 4 && (*selection)[0] == kEscape && (*selection)[1] == '(';
  }
  *kind = 1;
  // Drops up to two leading fields and then cuts at the next '!', so a!b!c!d becomes c, while a!b
  // with its single separator becomes b.
  for (int i = 0; i < 2; ++i)
    if (const size_t bang = selection->find('!'); bang != std::string::npos) selection->erase(0, bang + 1);
  if (const size_t bang = selection->find('!'); bang != std::string::npos) selection->resize(bang);
  return true;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

uint16_t PfmCharSetCode(uint8_t charSet) {
  switch (charSet) {
    case 2: return 5;
    case 128: return 202;
    case 129: return 205;
    case 130: return 216;
    case 134: return 204;
    case 136: return 206;
    case 161: return 211;
    case 162: return 212;
    case 177: return 213;
    case 178: return 214;
    case 186: return 215;
    case 204: return 209;
    case 222: return 201;
    case 238: return 208;
    default: return 210;
  }
}

uint16_t PfmSelectionCharSetCode(const std::string& selection, int32_t kind) {
  // An escape string starts with the two characters ESC and '('; in the other kind one leading
  // character is skipped.
  const size_t skip = kind == 0 ? 2 : 1;
  if (selection.size() <= skip) return 0;
  std::string part = selection.substr(skip);
  if (const size_t end = part.find(kind == 0 ? kEscape : '!'); end != std::string::npos) part.resize(end);
  if (part.empty()) return 0;
  uint32_t number = 0;
  // Stopping once number reaches 100000 keeps it below 1000000, so the key below cannot overflow
  // 32 bits.
  for (size_t i = 0; i < part.size() && part[i] >= '0' && part[i] <= '9' && number < 100000; ++i)
    number = number * 10 + static_cast<uint32_t>(part[i] - '0');
  // Packs the number and the last character into one key: ESC(19U gives 32 * 19 + 85 = 693, which
  // maps to 210.
  const uint32_t key = 32 * number + static_cast<uint8_t>(part.back());
  switch (key) {
    case 244: return 212;
    case 357: return 208;
    case 359: return 211;
    case 360: return 213;
    case 370: return 209;
    case 374: return 214;
    case 524: return 7;
    case 643: return 203;
    case 648: return 216;
    case 654: return 207;
    case 660: return 206;
    case 680: return 205;
    case 683: return 202;
    case 684: return 215;
    case 685: return 5;
    case 692: return 201;
    case 693: return 210;
    case 707: return 204;
    case 18604: return 6;
    case 18668: return 8;
    default: return 0;
  }
}

PfmResult ParsePfm(std::span<const uint8_t> b, const PfmSelectionFilter& accepts, PfmFont* font) {
  *font = PfmFont();
  // The face offset is the highest header field read here, so this one check covers the fixed
  // header fields read below as well.
  if (b.size() >= kMaxFileSize || !Fits(b, kFace, 4)) return PfmResult::kInvalid;
  if (!TextAt(b, U32(b, kFace), &font->faceName)) return PfmResult::kInvalid;

  // From here on the face is known: a failure is a format not supported.
  std::string device;
  font->postScript = TextAt(b, U32(b, kDevice), &device) && device == "PostScript";
  uint64_t extension = kFixedExtension;
  if ((b[kPitchAndFamily] & 1) != 0 && !font->postScript) {
    // Without this check the unsigned product below would wrap for a reversed character range.
    if (b[kLastChar] < b[kFirstChar]) return PfmResult::kUnsupported;
    // The extension lies behind a table of 16-bit entries that grows with the character range:
    // characters 32 to 255 give 121 + 2 * 223 = 567.
    extension = kVariableExtension + 2u * (b[kLastChar] - b[kFirstChar]);
  }
  if (!Fits(b, extension + kDriverInfoInExtension, 4)) return PfmResult::kUnsupported;
  // Held in 64 bits so that adding the field offset to a large file value cannot wrap.
  const uint64_t driverInfo = U32(b, extension + kDriverInfoInExtension);
  if (!Fits(b, driverInfo + kSelectionInDriverInfo, 4)) return PfmResult::kUnsupported;
  std::string selection;
  if (!AcceptedSelection(b, U32(b, driverInfo + kSelectionInDriverInfo), accepts, &selection))
    return PfmResult::kUnsupported;
  if (!Classify(&selection, &font->kind)) return PfmResult::kUnsupported;

  const uint16_t fromCharSet = PfmCharSetCode(b[kCharSet]);
  const uint16_t fromSelection = PfmSelectionCharSetCode(selection, font->kind);
  std::vector<uint16_t> codes{fromCharSet};
  // The selection's own code goes first when it is known and differs from the header's. Otherwise
  // a '!'-separated selection gets 207 as a second code, and an escape selection keeps the single
  // one.
  if (fromSelection != 0 && fromSelection != fromCharSet)
    codes = {fromSelection, fromCharSet};
  else if (font->kind == 1)
    codes = {fromCharSet, 207};

  font->selection = std::move(selection);
  font->weight = U16(b, kWeight);
  font->italic = b[kItalic];
  // One code makes the record 28 bytes and two make it 30. Bytes not set below stay zero.
  const size_t fixed = 26 + 2 * codes.size();
  font->record.assign(fixed, 0);
  Put16(font->record, 0, static_cast<uint16_t>(fixed));
  Put16(font->record, 16, font->weight);
  font->record[18] = font->italic;
  font->record[20] = b[kPitchAndFamily];
  font->record[21] = kCreatedFlag;
  Put16(font->record, 22, U16(b, kPixHeight));
  Put16(font->record, 24, static_cast<uint16_t>(codes.size()));
  for (size_t i = 0; i < codes.size(); ++i) Put16(font->record, 26 + 2 * i, codes[i]);
  return PfmResult::kOk;
}

bool ReadPcmContainer(std::span<const uint8_t> b, PcmContainer* container) {
  *container = PcmContainer();
  if (b.size() < 16 || b.size() > kMaxContainerSize) return false;
  // The end stored in the file is capped at the bytes present, so a too large value cannot extend
  // the walk.
  const uint64_t end = std::min<uint64_t>(U32(b, 4), b.size());
  const uint64_t title = U32(b, 8);
  uint64_t at = U32(b, 12);
  if (title >= b.size() || at > b.size()) return false;
  const size_t titleRoom = std::min<size_t>(kTitleLength, b.size() - title);
  const auto* start = reinterpret_cast<const char*>(b.data() + title);
  // The title stops at its zero, after kTitleLength bytes or at the end of the file, whichever
  // comes first.
  container->title.assign(start, strnlen(start, titleRoom));
  // Each PFM's own 32-bit size (dfSize) leads to the next one.
  while (at + kFixedExtension < end && container->pfms.size() < kMaxContainerEntries) {
    if (!Fits(b, at + 2, 4)) break;
    const uint64_t size = U32(b, at + 2);
    // A zero size would keep the loop on the same entry. An entry that overruns the file ends the
    // walk, but those found before it are kept and the result is still true.
    if (size == 0 || !Fits(b, at, size)) break;
    // The spans point into b, so its bytes must outlive the container.
    container->pfms.push_back(b.subspan(at, size));
    at += size;
  }
  return true;
}
