// Text runs of the PCL 5e generator in a font the printer has: a resident
// font, a TrueType soft font or a bitmap soft font selected by id. A soft
// font made of pages of 256 codes prints each code as its low byte in its
// page's font, switching fonts between text pieces.
//
// Characters wholly inside the text clip go as PCL text: a cursor move when
// the character does not follow its predecessor, then its code, one byte or
// two (big-endian), gathered into chunks of at most 128 bytes. PCL has no
// advance per character: the printer moves its cursor by the width of the
// character it printed. The run follows where that leaves the cursor (the
// outline's advance at the selected size in whole dots, or a bitmap's delta
// x) and moves it only when the application's position differs, by the
// shorter of an absolute and a relative move: each character lands where
// the application put it and no move is sent that the printer's own
// advance makes. Two-byte
// text (the 16-bit TrueType fonts) is read by the printer with the parsing
// method whose pairs start at a byte of 128 or more, so codes below 128
// stay single bytes. A byte below
// 32 in the text would be a printer control (a form feed, an escape): in
// one-byte text each such byte goes as transparent print data, two-byte
// text sends the whole chunk so, as its pairs must not be split.
//
// Characters partly inside the clip, and every character while a label
// direction is set (rotated text), are GL/2 labels: the printer clips them
// to the input window and turns them by the direction. A one-byte label
// ends at its terminator byte, which the printer looks for byte by byte;
// the code 3 is labelled behind another terminator, so that it cannot end
// its label early and leave a byte to be read as a GL/2 instruction. In
// 16-bit label mode the printer reads the label a pair of bytes at a time
// and ends it at the pair 0, terminator: a lone terminator byte after a
// code would pair with the next instruction's first byte and the rest of
// the page would print as characters (the form feed included).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fonts/textescapements.h"
#include "pdl/pcl5e/pcl5e.h"
#include "settings/media.h"

namespace {

constexpr uint8_t kDefaultTerminator = 0x03;
constexpr size_t kChunkLimit = 128;
constexpr int32_t kTextParsingOneByte = 0;
constexpr int32_t kTextParsingTwoByte = 38;

// Bytes GL/2 never takes as a label terminator.
bool Forbidden(uint8_t b) { return b == 0 || b == '\n' || b == 0x1B || b == ';'; }

}  // namespace

namespace {

// The shorter of the absolute and the relative form of a move from `from`
// (when known) to `to`, appended to `out`; `*reached` is where it leaves the
// cursor. Spelled in place: every placed character of a run may need one.
void AppendMoveValue(bool known, double from, int32_t to, double* reached, std::string& out) {
  char absolute[16];
  const char* const absoluteEnd = std::to_chars(absolute, absolute + sizeof absolute, to).ptr;
  const auto absoluteSize = static_cast<size_t>(absoluteEnd - absolute);
  *reached = to;
  const int32_t delta = known ? static_cast<int32_t>(std::lround(to - from)) : 0;
  if (delta == 0) {
    out.append(absolute, absoluteSize);
    return;
  }
  char relative[16];
  char* at = relative;
  if (delta > 0) *at++ = '+';
  at = std::to_chars(at, relative + sizeof relative, delta).ptr;
  const auto relativeSize = static_cast<size_t>(at - relative);
  if (relativeSize >= absoluteSize) {
    out.append(absolute, absoluteSize);
    return;
  }
  *reached = from + delta;
  out.append(relative, relativeSize);
}

}  // namespace

void GPcl5e::MoveToCharacter(TextCursor& cursor, int32_t x, int32_t y, std::string& out) {
  const bool moveY = !cursor.yKnown || y != cursor.y;
  const bool moveX = !cursor.xKnown || std::lround(cursor.x) != x;
  if (!moveX && !moveY) return;
  out += "\x1b*p";
  if (moveX) {
    AppendMoveValue(cursor.xKnown, cursor.x, x, &cursor.x, out);
    out += moveY ? 'x' : 'X';
  }
  if (moveY) {
    double reached = 0;
    AppendMoveValue(cursor.yKnown, cursor.y, y, &reached, out);
    out += 'Y';
    cursor.y = y;
  }
  cursor.xKnown = cursor.yKnown = true;
}

double GPcl5e::PrinterEm(int32_t hundredths) const {
  // The size goes out rounded to a quarter point.
  const int32_t quarters = (std::max(hundredths, 0) * 2 + 25) / 50;
  return quarters * 25 / 7200.0 * (yResolution_ != 0 ? yResolution_ : 600);
}

bool GPcl5e::HasEscapements(const GTextEscapements* escapements) {
  return escapements != nullptr && (escapements->HasX() || escapements->HasY());
}

int32_t GPcl5e::ClassifyCharacter(const GRect& box, const GRect& clip) {
  if (box.right <= clip.left || box.left >= clip.right || box.bottom <= clip.top || box.top >= clip.bottom) return 2;
  if (box.left < clip.left || box.right > clip.right || box.top < clip.top || box.bottom > clip.bottom) return 1;
  return 0;
}

GPcl5e::DeviceMapping GPcl5e::PageToDeviceMapping() {
  DeviceMapping mapping;
  mapping.t = GetPageTransform();
  const GMedia* media = GetCurrentMedia();
  mapping.ox = media != nullptr && edgeToEdge_ == 0 ? media->ImageableOrigin().x : 0;
  return mapping;
}

void GPcl5e::SetTextDirection(double angle) {
  if (angle == labelDirection_) return;
  labelDirection_ = angle;
  if (angle != 0) {
    EnterGL2(0);
    const auto tenths = static_cast<int32_t>(angle * 10);
    Emit("SB0DI%fA%A0,%fB%A0", {Pcl5eCos(tenths) / 4, Pcl5eSin(tenths) / 4});
  } else {
    EnterGL2(0);
    Emit("DI");
    EnterPCL(0);
  }
}

bool GPcl5e::NeedsTransparentData(const uint8_t* bytes, size_t length) {
  return std::any_of(bytes, bytes + length, [](uint8_t b) { return b < 32; });
}

uint8_t GPcl5e::LabelTerminatorFor(uint8_t code) {
  if (code != kDefaultTerminator) return kDefaultTerminator;
  for (uint8_t b = kDefaultTerminator + 1; b != 0; ++b)
    if (b != code && !Forbidden(b)) return b;
  return kDefaultTerminator;  // not reached
}

void GPcl5e::WriteLabelCode(uint16_t code, bool wide) {
  if (wide) {
    // Read a pair at a time, the label ends at the pair (0, terminator); a
    // code's lead byte is never 0, so no code can end it.
    const uint8_t label[6] = {'L', 'B', static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF), 0,
                              kDefaultTerminator};
    WriteBytes(label, sizeof label);
    return;
  }
  const auto narrow = static_cast<uint8_t>(code & 0xFF);
  const uint8_t terminator = LabelTerminatorFor(narrow);
  if (terminator != kDefaultTerminator) {
    const uint8_t other[6] = {'D', 'T', terminator, ',', '1', ';'};
    WriteBytes(other, sizeof other);
  }
  const uint8_t label[4] = {'L', 'B', narrow, terminator};
  WriteBytes(label, sizeof label);
  if (terminator != kDefaultTerminator) {
    static const uint8_t kBack[] = {'D', 'T', kDefaultTerminator, ',', '1', ';'};
    WriteBytes(kBack, sizeof kBack);
  }
}

void GPcl5e::WriteTextChunk(const uint8_t* bytes, size_t length, bool wide) {
  if (length == 0) return;
  if (!NeedsTransparentData(bytes, length)) {
    WriteBytes(bytes, static_cast<uint32_t>(length));
    return;
  }
  if (wide) {
    Emit("#1B&p%fA%A0X", {static_cast<int32_t>(length)});
    WriteBytes(bytes, static_cast<uint32_t>(length));
    return;
  }
  for (size_t i = 0; i < length; ++i) WriteTextCharacter(bytes[i]);
}

void GPcl5e::WriteRunLabel(const TextRunFont& font, int32_t id, int32_t x, int32_t y, uint16_t code,
                           const GRect& box) {
  const bool wide = code > 0xFF;
  if (font.selectForLabel) font.selectForLabel(id);
  ForEachLabelWindow(box, [&] { WriteRunLabelIn(font, id, x, y, code, wide); });
}

void GPcl5e::WriteRunLabelIn(const TextRunFont& font, int32_t id, int32_t x, int32_t y, uint16_t code, bool wide) {
  // A label prints with the GL/2 pen: the text's colour goes to it first.
  SelectTextPaint();
  // Origin, size (of a scalable font), font, pen and label mode as one
  // template: every clipped or turned character is a label.
  static const char* const kLabelStart[2][2] = {
      {"LO21FI%fB%A0SSPU%fC%A0,%fD%A0", "LO21FI%fB%A0SSPU%fC%A0,%fD%A0LM1"},
      {"LO21SD4,%f25 2/A+25/i25*100/%F2FI%fB%A0SSPU%fC%A0,%fD%A0",
       "LO21SD4,%f25 2/A+25/i25*100/%F2FI%fB%A0SSPU%fC%A0,%fD%A0LM1"}};
  Emit(kLabelStart[font.labelHeight > 0 ? 1 : 0][wide ? 1 : 0], {font.labelHeight, id, x, y});
  SetPenPosition(GPoint{static_cast<int16_t>(std::clamp(x, -32768, 32767)),
                        static_cast<int16_t>(std::clamp(y, -32768, 32767))});
  WriteLabelCode(code, wide);
  if (wide) Emit("LM0");
}

void GPcl5e::WriteTextRun(const TextRunFont& font, const uint16_t* codes, uint32_t count,
                          const GTextEscapements* escapements, GPoint position) {
  if (codes == nullptr || count == 0) return;
  const bool paged = static_cast<bool>(font.pageId);
  const bool wide = !paged && std::any_of(codes, codes + count, [](uint16_t c) { return c > 0xFF; });
  if (TestCapability(0)) {
    const int32_t parsing = wide && !font.resident ? kTextParsingTwoByte : kTextParsingOneByte;
    if (parsing != textParsing_) {
      EnterPCL(0);
      Emit(parsing == kTextParsingTwoByte ? "#1B&t38P" : "#1B&t00P");
      textParsing_ = parsing;
    }
  }
  const bool spaced = HasEscapements(escapements);
  const GRect clip = TextClipRectangle();
  const DeviceMapping toDevice = PageToDeviceMapping();
  int32_t penX = position.x;
  int32_t penY = position.y;
  // Cursor moves and character bytes of the chunk being gathered; moves go
  // out between the text pieces, never inside transparent data.
  uint8_t text[kChunkLimit];
  size_t textLength = 0;
  bool placed = false;
  TextCursor cursor;
  std::string move;
  int32_t textFont = -1;
  auto flushText = [&] {
    WriteTextChunk(text, textLength, wide);
    textLength = 0;
  };
  for (uint32_t i = 0; i < count; ++i) {
    // A paged font prints a code as its low byte in its page's font.
    const int32_t id = paged ? font.pageId(codes[i]) : font.id;
    const uint16_t code = paged ? static_cast<uint16_t>(codes[i] & 0xFF) : codes[i];
    const int32_t gx = penX;
    const int32_t gy = penY;
    if (spaced) {
      penX += escapements->X(i);
      penY += escapements->Y(i);
    }
    GRect box{};
    GRect glyph{};
    if (font.glyphBox && font.glyphBox(codes[i], &glyph)) {
      box = GRect{static_cast<int16_t>(std::clamp(gx + glyph.left, -32768, 32767)),
                  static_cast<int16_t>(std::clamp(gy + glyph.top, -32768, 32767)),
                  static_cast<int16_t>(std::clamp(gx + glyph.right, -32768, 32767)),
                  static_cast<int16_t>(std::clamp(gy + glyph.bottom, -32768, 32767))};
    } else {
      box = GRect{static_cast<int16_t>(std::clamp(gx, -32768, 32767)),
                  static_cast<int16_t>(std::clamp(gy - font.ascent, -32768, 32767)),
                  static_cast<int16_t>(std::clamp(gx + font.cellWidth, -32768, 32767)),
                  static_cast<int16_t>(std::clamp(gy + font.descent, -32768, 32767))};
    }
    const int32_t kind = ClassifyInClip(box, clip);
    if (kind == 2) {
      placed = false;
      continue;
    }
    // A character placed past the logical page's right edge (custom paper,
    // which has no margins) is a label too: the printer stops its cursor at
    // that edge and would print the character there.
    const bool pastLogicalPage = logicalPageWidth_ > 0 && toDevice(gx, gy).first > logicalPageWidth_;
    if (kind == 1 || labelDirection_ != 0 || pastLogicalPage) {
      flushText();
      WriteRunLabel(font, id, gx, gy, code, box);
      placed = false;
      continue;
    }
    const auto [x, y] = toDevice(gx, gy);
    if (x < 0 || y < 0) {
      placed = false;
      continue;
    }
    if (language_ != kPcl) {
      // Back from a label: the text's colour and transparency in PCL.
      flushText();
      EnterPCL(kPclLogicalOperation);
      SelectTextPaint();
    }
    if (font.selectForText && id != textFont) {
      // The selection goes between text pieces, as the cursor moves do.
      flushText();
      font.selectForText(id);
      textFont = id;
    }
    if (!placed) cursor = TextCursor{};
    if (!placed || spaced) {
      move.clear();
      MoveToCharacter(cursor, x, y, move);
      if (!move.empty() || !placed) {
        flushText();
        SetSourceTransparency(1);
        WriteBytes(move.data(), static_cast<uint32_t>(move.size()));
      }
    }
    if (textLength + 2 > kChunkLimit) flushText();
    // Two-byte parsing takes a byte from 128 up as the first of a pair and
    // a byte below as a code of its own.
    if (code > 0xFF) text[textLength++] = static_cast<uint8_t>(code >> 8);
    text[textLength++] = static_cast<uint8_t>(code & 0xFF);
    placed = true;
    // The printer moves the cursor by the character's width.
    const double step = font.advance ? font.advance(codes[i]) : -1;
    cursor.x += step;
    cursor.xKnown = cursor.xKnown && step >= 0;
    cursorY_ = static_cast<int16_t>(std::clamp(cursor.y, -32768, 32767));
    yUnknown_ = 0;
    xUnknown_ = 1;
  }
  flushText();
}
