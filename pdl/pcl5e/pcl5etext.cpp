// Text of the PCL 5e generator: runs drawn with bitmap soft fonts made from
// the rendered glyphs.
//
// Each font of the job gets a record in the generator's font list. Its codes
// go through the character-code map; a mapped code's high byte picks one PCL
// font of the record (one font id per page of 256 codes, each with its own
// 68-byte format-20 header) and its low byte the character there. Headers
// and characters are downloaded on first use and booked against the printer
// memory budget; when the budget runs short other soft fonts are evicted,
// never the record the run is using, whose characters were counted as
// present already.
//
// Characters wholly inside the text clip print with PCL cursor moves;
// control codes go as transparent print data so that no text byte can start
// an escape sequence or a form feed. Characters only partly inside are GL/2
// labels, which the printer clips to the input window; a character whose
// byte is the label terminator is labelled with another terminator, so it
// cannot end its label early and leave the rest to be read as GL/2.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fonts/datablock.h"
#include "fonts/font.h"
#include "fonts/scaledfont.h"
#include "fonts/textescapements.h"
#include "fonts/textgraphic.h"
#include "fonts/textstring.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pcl5e/pcl5efont.h"
#include "pipeline/geometry.h"
#include "pipeline/transform.h"
#include "settings/media.h"
#include "settings/state.h"

namespace {

constexpr uint32_t kTextHeaderSize = 68;
// The universal bitmap header: 72 bytes, the resolution segment, the null
// segment, a reserved byte and the checksum.
constexpr uint32_t kUniversalBaseSize = 72;
constexpr uint32_t kUniversalHeaderSize = 90;
constexpr uint32_t kCharacterHeaderSize = 16;
constexpr uint32_t kFirstPieceData = 16384;
constexpr uint32_t kPieceLimit = 16400;
// PCL bitmap characters are at most this many dots a side.
constexpr int32_t kLargestGlyphSide = 16384;
// The most working memory a bitmap run keeps for the next (elements of
// each vector, bytes of a character): a huge run or glyph gives its memory
// back when done.
constexpr size_t kKeptRunCodes = 4096;
constexpr size_t kKeptCharacterBytes = 65536;

template <typename T>
void GiveBackAbove(std::vector<T>& scratch, size_t kept) {
  if (scratch.capacity() > kept) std::vector<T>().swap(scratch);
}

void Put16(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
  at[1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

// ---- font helpers ------------------------------------------------------------------------

uint32_t GPcl5e::NextFontId() {
  // Ids are never handed out twice in a job: the counter only grows, and
  // wraps past the largest PCL font id back to the first.
  if (fontIdCounter_ >= kLastFontId) fontIdCounter_ = kFirstFontId - 1;
  return ++fontIdCounter_;
}

GPcl5eFontList* GPcl5e::FontList() {
  if (GetResidentFontList<GPcl5eFontList>() == nullptr) SetResidentFontList(new GPcl5eFontList);
  return GetResidentFontList<GPcl5eFontList>();
}

void GPcl5e::ReleaseFonts() {
  if (GPcl5eFontList* list = GetResidentFontList<GPcl5eFontList>()) list->ReleaseAll();
  selectedFontId_ = -1;
}

void GPcl5e::DeleteFont(uint32_t id) {
  EnterPCL(0);
  Emit("#1B*c%fA%A0d2F", {static_cast<int32_t>(id)});
  // A deletion may make the printer choose its font again, whichever font
  // went: the next text selects its own.
  selectedFontId_ = -1;
}

uint16_t GPcl5e::RemoveFont(const std::string&) { return portError_; }

void GPcl5e::MakeFontRoom(uint64_t bytes, const GPcl5eFontRef* keep) {
  GPcl5eFontList* list = FontList();
  const GDownloadedFont* spare = keep != nullptr ? keep->Font() : nullptr;
  while (Memory().GetFree() < bytes && list->EvictOne(spare) != 0) {
  }
}

// ---- engine questions ----------------------------------------------------------------------

uint16_t GPcl5e::QueryFontSupport(GFont& font) { return QueryFontHandling(font); }

// ---- text runs -----------------------------------------------------------------------------

uint16_t GPcl5e::DrawTextString(GTextStringGraphic& graphic) {
  if (graphic.Font() == nullptr || graphic.Text() == nullptr) return TakeStreamError();
  // A tile of several inks fills the text an ink at a time, dot for dot.
  ForEachBrushLayer([&] {
    if (!DrawFontText(graphic)) DrawBitmapText(graphic);
  });
  return TakeStreamError();
}

GPcl5eFontRef* GPcl5e::BitmapRecordFor(GFont& font) {
  // Italics the face lacks come from the renderer slanted: such a font's
  // glyphs are never another's.
  const bool slanted = font.ExtraValue(0) == 1 && font.Italic() == 0;
  if (GDownloadedFontRef* attached = font.DownloadedFont(); attached != nullptr) {
    auto* own = dynamic_cast<GPcl5eFontRef*>(attached);
    if (own != nullptr && own->IsFresh() != 0 && own->Font()->Owner() == this && own->State() == 2 &&
        own->Record()->Slanted() == slanted)
      return own->Clone();
    delete font.DetachDownloadedFont();
  }
  if (GPcl5eFontRef* listed = FontList()->Find(font, 2, slanted)) return listed;
  auto* record = new GPcl5eFontRef(this);
  record->SetState(2);
  record->Record()->SetSlanted(slanted);
  const int32_t number = GetFontNameCounter();
  SetFontNameCounter(number + 1);
  record->SetName(std::to_string(number) + "BM");
  FontList()->Add(font.Info(), font.Extra(), record->Clone());
  font.SetDownloadedFont(record->Clone());
  return record;
}

void GPcl5e::DrawBitmapText(GTextStringGraphic& graphic) {
  GFont& font = *graphic.Font();
  const GTextString& text = *graphic.Text();
  const uint32_t n = text.Length();
  if (n == 0 || text.Data() == nullptr) return;
  // New codes from 0x7F00: each page of them is a PCL font of its own, apart
  // from the font of the codes kept. New codes from 0 would share the kept
  // codes' font and, past a few dozen, print another character's glyph.
  codeMap_.SetMode(1);
  std::vector<uint16_t>& mapped = textScratch_.mapped;
  mapped.resize(n);
  for (uint32_t i = 0; i < n; ++i) mapped[i] = codeMap_.Map(text.CharAt(i));

  std::unique_ptr<GPcl5eFontRef> record(BitmapRecordFor(font));
  GScaledFont scaled(&font, static_cast<GReal>(scaleX_), static_cast<GReal>(scaleY_));
  EnterPCL(kPclLogicalOperation);
  SetSourceTransparency(1);
  SelectTextPaint();

  const GTextEscapements* escapements = graphic.Escapements();
  const bool spaced = HasEscapements(escapements);
  const GRect clip = TextClipRectangle();
  const DeviceMapping toDevice = PageToDeviceMapping();
  const PageCell cell = CellInPage(scaled);
  // Where each character goes and how it meets the text clip.
  std::vector<TextPlace>& places = textScratch_.places;
  places.resize(n);
  std::vector<uint16_t>& drawnGlyphs = textScratch_.glyphs;
  std::vector<uint16_t>& drawnCodes = textScratch_.codes;
  drawnGlyphs.clear();
  drawnCodes.clear();
  int32_t penX = graphic.Position().x;
  int32_t penY = graphic.Position().y;
  for (uint32_t i = 0; i < n; ++i) {
    TextPlace& p = places[i];
    p.gx = penX;
    p.gy = penY;
    if (spaced) {
      penX += escapements->HasX() ? escapements->X(i) : 0;
      penY += escapements->HasY() ? escapements->Y(i) : 0;
    }
    auto side = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
    p.cell = GRect{side(p.gx), side(p.gy - cell.ascent), side(p.gx + cell.width), side(p.gy + cell.descent)};
    p.kind = ClassifyInClip(p.cell, clip);
    // Characters that are printed are downloaded first.
    if (p.kind == 2) continue;
    drawnGlyphs.push_back(text.CharAt(i));
    drawnCodes.push_back(mapped[i]);
  }
  DownloadBitmapCharacters(*record, scaled, drawnGlyphs, drawnCodes);
  EnterPCL(kPclLogicalOperation);

  GPcl5eFont& body = *record->Record();
  bool placed = false;
  TextCursor cursor;
  std::string move;
  for (uint32_t i = 0; i < n; ++i) {
    const TextPlace& p = places[i];
    const uint16_t code = mapped[i];
    if (p.kind == 2) {
      placed = false;
      continue;
    }
    const auto id = static_cast<int32_t>(body.PageFontId(code));
    if (p.kind == 1) {
      WriteLabel(p.gx, p.gy, id, static_cast<uint8_t>(code & 0xFF), p.cell);
      EnterPCL(kPclLogicalOperation);
      SetSourceTransparency(1);
      SelectTextPaint();
      placed = false;
      continue;
    }
    // A character before the page's edges is not drawn.
    const auto [x, y] = toDevice(p.gx, p.gy);
    if (x < 0 || y < 0) {
      placed = false;
      continue;
    }
    SelectBitmapFont(id);
    if (!placed) cursor = TextCursor{};
    if (!placed || spaced) {
      // The bitmap's delta x moves the cursor by whole quarter dots.
      move.clear();
      MoveToCharacter(cursor, x, y, move);
      WriteBytes(move.data(), static_cast<uint32_t>(move.size()));
    }
    placed = true;
    WriteTextCharacter(static_cast<uint8_t>(code & 0xFF));
    const int32_t delta = body.Advance(code);
    cursor.x += delta / 4.0;
    cursor.xKnown = cursor.xKnown && delta >= 0;
  }
  // The printer moved the cursor by the characters' widths.
  xUnknown_ = 1;
  yUnknown_ = 1;
  GiveBackAbove(textScratch_.mapped, kKeptRunCodes);
  GiveBackAbove(textScratch_.places, kKeptRunCodes);
  GiveBackAbove(textScratch_.glyphs, kKeptRunCodes);
  GiveBackAbove(textScratch_.codes, kKeptRunCodes);
  GiveBackAbove(textScratch_.distinct, kKeptRunCodes);
  record->SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
  SetUseStampCounter(GetUseStampCounter() + 1);
}

GRect GPcl5e::ImageableInPage() {
  const GMedia* media = GetCurrentMedia();
  // No media known (a model without paper commands): the clip alone.
  if (media == nullptr) return GRect{0, 0, 32767, 32767};
  const double ox = media->ImageableOrigin().x;
  const double oy = media->ImageableOrigin().y;
  const double iw = media->ImageableSize().width;
  const double ih = media->ImageableSize().height;
  // The imageable area of the sheet taken back through the page transform
  // (sheet = offset + turn(scale x page)): a turned page's area is turned
  // back with it.
  const PageTransform transform = AppliedTransform();
  auto back = [&](double x, double y) {
    const auto [a, b] = QuarterTurn(x - transform.tx, y - transform.ty, -transform.angle);
    return std::pair<double, double>{a / transform.sx, b / transform.sy};
  };
  auto clamp = [](double v) { return static_cast<int16_t>(std::clamp(v, 0.0, 32767.0)); };
  const auto [a, b] = back(ox, oy);
  const auto [c, d] = back(ox + iw, oy + ih);
  return GRect{clamp(std::min(a, c)), clamp(std::min(b, d)), clamp(std::max(a, c)), clamp(std::max(b, d))};
}

GPcl5e::PageCell GPcl5e::CellInPage(GScaledFont& scaled) const {
  GFontInfo info;
  scaled.Info(info);
  auto toPage = [](int32_t dots, double scale) {
    const double s = std::abs(scale) > 0 ? std::abs(scale) : 1.0;
    return static_cast<int32_t>(std::ceil(dots / s));
  };
  const int32_t ascent = std::max<int32_t>(info.ascent, 0);
  PageCell cell;
  cell.ascent = toPage(ascent, scaleY_);
  cell.descent = toPage(std::max<int32_t>(scaled.Height() - ascent, 0), scaleY_);
  cell.width = std::max<int32_t>(toPage(info.maximumWidth, scaleX_), 1);
  return cell;
}

GRect GPcl5e::TextClipRectangle() {
  // Characters of a turned page are not taken for clipped ones: the area
  // is turned back with the page.
  GRect r = ImageableInPage();
  // Within the bounds of the clip this generator was given; a path clip
  // (not sent) leaves the page.
  if (clipKind_ == 1) r = IntersectRectangles(r, clipRect_);
  if (clipKind_ == 2 && !clipWindows_.empty()) {
    GRect bounds = clipWindows_.front();
    for (const GRect& window : clipWindows_) bounds = UniteRectangles(bounds, window);
    r = IntersectRectangles(r, bounds);
  }
  return r;
}

int32_t GPcl5e::ClassifyInClip(const GRect& box, const GRect& clip) const {
  const int32_t kind = ClassifyCharacter(box, clip);
  if (kind == 2 || clipKind_ != 2) return kind;
  // Several windows: whole in one of them, or cut by the edges of those
  // it reaches.
  bool reached = false;
  for (const GRect& window : clipWindows_) {
    const int32_t inWindow = ClassifyCharacter(box, IntersectRectangles(window, clip));
    if (inWindow == 0) return 0;
    reached = reached || inWindow == 1;
  }
  return reached ? 1 : 2;
}

void GPcl5e::SelectTextPaint() {
  SelectPaint(brushPaintKind_, kRoleBrush, false);
  // A layer after the first leaves its white out, over the inks before it.
  if (layerIndex_ > 0) {
    SetPatternTransparency(1);
    return;
  }
  // Transparent patterns leave their white out: white text would vanish.
  SetPatternTransparency(brushPaintKind_ != kPaintColour && brushPaintKind_ != kPaintTransparentPattern
                             ? patternTransparency_
                             : 0);
}

void GPcl5e::WriteLabel(int32_t x, int32_t y, int32_t id, uint8_t code, const GRect& box) {
  ForEachLabelWindow(box, [&] { WriteLabelIn(x, y, id, code); });
}

void GPcl5e::WriteLabelIn(int32_t x, int32_t y, int32_t id, uint8_t code) {
  SelectTextPaint();
  // The glyph is drawn as rendered, already turned: the label runs along
  // the page, and the direction of the text labels comes back after it.
  const double direction = labelDirection_;
  labelDirection_ = 0;
  // Direction, pen, origin, rotation (none while the label is written)
  // and font go as one template, as do the rotation and symbol mode after
  // it: every clipped character is a label.
  const bool turned = rotationSent_ > 0;
  Emit(turned ? "DI;PU%fA%A0,%fB%A0;LO21;RO;SB1FI%fC%A0;" : "DI;PU%fA%A0,%fB%A0;LO21;SB1FI%fC%A0;", {x, y, id});
  SetPenPosition(GPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)});
  WriteLabelCode(code, false);
  Emit(turned ? ";RO%fA%A0SB;" : ";SB;", {rotationSent_});
  if (direction != 0) {
    const auto tenths = static_cast<int32_t>(direction * 10);
    Emit("SB0DI%fA%A0,%fB%A0", {Pcl5eCos(tenths) / 4, Pcl5eSin(tenths) / 4});
    labelDirection_ = direction;
  }
}

void GPcl5e::SelectFontId(int32_t id) {
  if (id == selectedFontId_) return;
  Emit("#1B(%fA%A0X", {id});
  selectedFontId_ = id;
}

void GPcl5e::SelectBitmapFont(int32_t id) {
  SelectFontId(id);
  // Bitmap text goes upright; a turned run's labels have set their own
  // direction back already.
  SetTextDirection(0);
}

void GPcl5e::WriteTextCharacter(uint8_t code) {
  if (code < 32) {
    static const char kTransparent[] = "\x1b&p1X";
    WriteBytes(kTransparent, 5);
  }
  WriteBytes(&code, 1);
}

// ---- downloads -----------------------------------------------------------------------------

void GPcl5e::BuildTextFontHeader(const GScaledFont& font, uint8_t* header) {
  GFontInfo info;
  font.Info(info);
  std::memset(header, 0, kTextHeaderSize);
  Put16(header, kTextHeaderSize);
  header[2] = 20;
  header[3] = 2;
  const int32_t height = std::max<int32_t>(font.Height(), 1);
  const int32_t descent = std::max<int32_t>(height - info.ascent, 0);
  Put16(header + 6, info.ascent);
  Put16(header + 8, std::max<int32_t>(info.maximumWidth, 1));
  Put16(header + 10, std::clamp<int32_t>(height + descent, 1, 65535));
  header[13] = 1;
  Put16(header + 14, 0x0135);
  Put16(header + 16, 0x006C);
  const int32_t resolution = yResolution_ != 0 ? yResolution_ : 600;
  const int32_t points = (height * 72 + 72) / resolution;
  Put16(header + 18, std::clamp<int32_t>(points * 1200 / 72, 0, 65535));
  header[24] = static_cast<uint8_t>(Pcl5eStrokeWeight(info.weight));
  header[25] = 254;
  header[26] = 240;
  header[28] = 2;
  header[30] = 249;
  Put16(header + 38, 255);
  const std::string name = font.FaceName();
  std::memcpy(header + 48, name.data(), std::min<size_t>(name.size(), 16));
  const int32_t xr = font.HorizontalResolution() > 0 ? font.HorizontalResolution() : xResolution_;
  const int32_t yr = font.VerticalResolution() > 0 ? font.VerticalResolution() : yResolution_;
  Put16(header + 64, xr);
  Put16(header + 66, yr);
}

void GPcl5e::BuildBitmapFontHeader(const GScaledFont& font, uint8_t* header, bool format20) {
  BuildTextFontHeader(font, header);
  Put16(header + 14, 0x0015);  // 0U
  if (format20) return;
  // The universal format: a resolution segment follows the 72 bytes.
  Put16(header, kUniversalBaseSize);
  header[2] = 16;
  header[3] = 3;
  Put16(header + 38, 0xFFFF);
  std::memset(header + 64, 0, kUniversalBaseSize - 64);
  header[70] = 254;  // scaling technology: bitmap
}

void GPcl5e::DownloadBitmapFontHeader(GPcl5eFontRef& record, const GScaledFont& font, int32_t id) {
  const uint32_t first = font.FirstChar();
  const uint32_t last = std::max<uint32_t>(font.LastChar(), first);
  record.Record()->SetScratch(static_cast<int32_t>(std::min<uint32_t>(last - first + 1, 1024)));
  const uint32_t pages = last - first + 1 > 256 ? (last - first) / 256 + 1 : 1;
  const uint32_t large = last - first + 1 > 255 ? 1 : 0;
  const uint64_t booked = (static_cast<uint64_t>(Memory().GetReserve()) + pages + large) * 1024;
  MakeFontRoom(booked + 658, &record);
  uint8_t header[kUniversalHeaderSize] = {};
  uint32_t size = kTextHeaderSize;
  if (TestCapability(0)) {
    BuildBitmapFontHeader(font, header, false);
    uint8_t* segment = header + kUniversalBaseSize;
    const uint8_t resolution[10] = {'B', 'R', 0, 0, 0, 4};
    std::memcpy(segment, resolution, sizeof resolution);
    const int32_t xr = font.HorizontalResolution() > 0 ? font.HorizontalResolution() : xResolution_;
    const int32_t yr = font.VerticalResolution() > 0 ? font.VerticalResolution() : yResolution_;
    Put16(segment + 6, xr);
    Put16(segment + 8, yr);
    // The null segment (identifier 0xFFFF, size 0) and the reserved byte.
    segment[10] = 0xFF;
    segment[11] = 0xFF;
    header[kUniversalHeaderSize - 1] = HeaderChecksum(header, kUniversalHeaderSize - 1);
    size = kUniversalHeaderSize;
  } else {
    BuildBitmapFontHeader(font, header, true);
  }
  EnterPCL(0);
  CurrentFontId(static_cast<uint32_t>(id));
  Emit("#1B)s%fA%A0W", {static_cast<int32_t>(size)});
  WriteBytes(header, size);
  record.AddSize(static_cast<uint32_t>(size + booked + 650));
  record.SetUseStamp(static_cast<uint32_t>(GetUseStampCounter()));
  SetUseStampCounter(GetUseStampCounter() + 1);
}

void GPcl5e::DownloadTextFontHeader(GPcl5eFontRef& record, const GScaledFont& font, int32_t id) {
  // Room first: deleting a font makes its id the current one, and the
  // header would make a font of the deleted id, leaving this id without one.
  const uint32_t reserve = Memory().GetReserve();
  MakeFontRoom(1682 + 1024ull * reserve, &record);
  CurrentFontId(static_cast<uint32_t>(id));
  uint8_t header[kTextHeaderSize];
  BuildTextFontHeader(font, header);
  Emit("#1B)s%fA%A0W", {static_cast<int32_t>(kTextHeaderSize)});
  WriteBytes(header, kTextHeaderSize);
  record.AddSize(kTextHeaderSize + 1674 + 1024 * reserve);
}

void GPcl5e::DownloadBitmapCharacters(GPcl5eFontRef& record, const GScaledFont& font,
                                      const std::vector<uint16_t>& glyphs, const std::vector<uint16_t>& mapped) {
  GPcl5eFont& body = *record.Record();
  std::vector<uint16_t>& distinct = textScratch_.distinct;
  distinct.assign(mapped.begin(), mapped.end());
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  uint64_t missing = 0;
  for (uint16_t c : distinct) missing += record.HasCharacter(c) == 0 ? 1 : 0;
  if (missing == 0) return;
  const uint64_t h = static_cast<uint64_t>(std::max<int16_t>(font.Height(), 0));
  MakeFontRoom(h * (h / 8) * missing, &record);
  EnterPCL(0);
  for (size_t i = 0; i < mapped.size() && i < glyphs.size(); ++i) {
    const uint16_t code = mapped[i];
    if (record.HasCharacter(code) != 0) continue;
    const auto id = static_cast<int32_t>(body.PageFontId(code));
    if (body.PageSent(code) == 0) {
      if (TestCapability(0)) {
        DownloadBitmapFontHeader(record, font, id);
      } else {
        DownloadTextFontHeader(record, font, id);
      }
      body.MarkPageSent(code);
    }
    record.AddCharacter(code);
    body.SetAdvance(code, DownloadTextCharacter(record, font, glyphs[i], static_cast<uint8_t>(code & 0xFF), id));
  }
}

int32_t GPcl5e::DownloadTextCharacter(GPcl5eFontRef& record, const GScaledFont& font, uint16_t glyph, uint8_t code,
                                      int32_t id) {
  CurrentFontId(static_cast<uint32_t>(id));
  int16_t box[4] = {0, 0, 0, 0};
  std::unique_ptr<GDataBlock> block;
  const uint32_t got = font.GlyphBitmap(glyph, 1, box, block);
  if (got == 0 || block == nullptr || block->Data() == nullptr) return -1;
  const int32_t width = box[2];
  const int32_t height = box[3];
  if (width <= 0 || height <= 0 || width > kLargestGlyphSide || height > kLargestGlyphSide) return -1;
  // Glyph rows come padded to 32 bits; PCL takes them padded to bytes.
  const uint64_t sourceStride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  const uint64_t stride = (static_cast<uint64_t>(width) + 7) / 8;
  if (std::min<uint64_t>(got, block->Length()) < sourceStride * static_cast<uint64_t>(height)) return -1;
  const uint32_t length = static_cast<uint32_t>(stride * static_cast<uint64_t>(height));
  std::vector<uint8_t>& data = textScratch_.character;
  data.assign(kCharacterHeaderSize + length, 0);
  uint8_t* h = data.data();
  h[0] = 4;   // format: LaserJet bitmap
  h[1] = 0;   // not a continuation
  h[2] = 14;  // descriptor size
  h[3] = 1;   // class: uncompressed bitmap
  Put16(h + 6, box[0]);
  Put16(h + 8, box[1]);
  Put16(h + 10, width);
  Put16(h + 12, height);
  const int32_t delta = std::min<int32_t>(4 * width, 32767);
  Put16(h + 14, delta);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(h + kCharacterHeaderSize + static_cast<uint64_t>(row) * stride,
                block->Data() + static_cast<uint64_t>(row) * sourceStride, stride);
  uint32_t sent = 0;
  if (data.size() < 32768) {
    // The code and the character's command in one template.
    Emit("#1B*c%fA%A0E#1B(s%fB%A0W", {code, static_cast<int32_t>(data.size())});
    WriteBytes(data.data(), static_cast<uint32_t>(data.size()));
    sent = static_cast<uint32_t>(data.size());
  } else {
    // Large characters: the header with the first 16384 bytes, then the
    // rest behind continuation headers.
    Emit("#1B*c%fA%A0E#1B(s%fB%A0W", {code, static_cast<int32_t>(kCharacterHeaderSize + kFirstPieceData)});
    WriteBytes(data.data(), kCharacterHeaderSize + kFirstPieceData);
    sent = kCharacterHeaderSize + kFirstPieceData;
    size_t at = kCharacterHeaderSize + kFirstPieceData;
    while (at < data.size()) {
      const auto piece = static_cast<uint32_t>(std::min<size_t>(data.size() - at, kPieceLimit - 2));
      Emit("#1B(s%fA%A0W", {static_cast<int32_t>(piece + 2)});
      const uint8_t continuation[2] = {4, 1};
      WriteBytes(continuation, 2);
      WriteBytes(data.data() + at, piece);
      at += piece;
      sent += piece + 2;
    }
  }
  GiveBackAbove(data, kKeptCharacterBytes);
  record.AddSize(sent);
  return delta;
}
