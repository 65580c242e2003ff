/*
 * Generates PCL 5e printer output, with GL/2 as its second language. Many fields mirror what the
 * printer was last told, with sentinel values for unknown, so a setter can leave out a command
 * that would change nothing. Commands go as templates through Emit and the formatter into the
 * stream, whose bytes reach the port through Flush. EnterPCL and EnterGL2 switch the language and
 * send the deferred state picked by their mask. Port and template errors are kept until
 * TakeStreamError hands them out.
 */
#include "pdl/pcl5e/pcl5e.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/capabilities.h"
#include "core/configuration.h"
#include "core/gray.h"
#include "pdl/pcl5e/pcl5epatterncache.h"
#include "pipeline/device.h"
#include "pipeline/geometry.h"
#include "pipeline/outputport.h"
#include "pipeline/printer.h"
#include "raster/dithermatrix.h"
#include "settings/colorcontrol.h"
#include "settings/enumattribute.h"
#include "settings/rangeattribute.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GPcl5e);

namespace {

constexpr int32_t kCapabilitySets = 112;
constexpr int32_t kPcl5eCapabilities = 136;

}  // namespace

// ---- construction ----------------------------------------------------------------------

GPcl5e::GPcl5e() {
  MakeHelpers();
  ReadCapabilities();
}

GPcl5e::GPcl5e(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
               int32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPDL(name, settings, configuration, id, addOnListId, addOnKind, addOnMode) {
  MakeHelpers();
  GetDeviceFontList();
  ReadCapabilities();
}

// Takes over the settings named here but not the record of what the printer was sent; MakeHelpers
// gives the copy a stream, pattern cache and font list of its own.
GPcl5e::GPcl5e(const GPcl5e& other)
    : GPDL(other),
      currentPatternId_(other.currentPatternId_),
      xResolution_(other.xResolution_),
      yResolution_(other.yResolution_),
      patternScaling_(other.patternScaling_),
      enhanced_(other.enhanced_),
      setting297_(other.setting297_),
      colourMode_(other.colourMode_),
      colourCapability_(other.colourCapability_) {
  MakeHelpers();
  GetDeviceFontList();
  ReadCapabilities();
}

GPcl5e::~GPcl5e() = default;

// Serves the constructors, restoreGuts and Reset alike: the first call creates, later ones empty
// what is there. The formatter only borrows the stream, so it is handed the pointer each time.
void GPcl5e::MakeHelpers() {
  // Every job starts with an empty stream, pattern cache and code map; their
  // memory is kept, as new ones per reset and per job cost more than short
  // jobs write.
  if (stream_ != nullptr) {
    Pcl5eRestartStream(stream_.get());
  } else {
    stream_.reset(Pcl5eCreateStream(kStreamSize, &sink_, 0));
    // Without a stream every byte would be dropped and the job called good.
    if (stream_ == nullptr) throw std::bad_alloc();
  }
  formatter_.SetStream(stream_.get());
  if (patternCache_ != nullptr) patternCache_->Clear();
  else patternCache_ = std::make_unique<GPcl5ePatternCache>(this);
  // Records of another generator (a copy's original) are not this one's.
  SetResidentFontList(new GPcl5eFontList);
  codeMap_.Clear();
  selectedFontId_ = -1;
}

GMedia* GPcl5e::GetCurrentMedia() const {
  return mediaTurned_ ? const_cast<GMedia*>(&turnedMedia_) : currentMedia_.As<GMedia>();
}

// ---- persistence -----------------------------------------------------------------------

// The shared stored form, with the colour capability after it.
uint32_t GPcl5e::binaryStoreSize() const { return GPDL::binaryStoreSize() + kStoredFormSize + 4; }

// Lists the values in the order in which StoredFieldsOf lists the fields. Both go by position, so
// a field added to one needs the same place in the other.
GPDL::StoredForm GPcl5e::Stored() const {
  return {currentPatternId_, portError_, writeEnabled_, xResolution_, yResolution_, colourMode_};
}

GPDL::StoredFields GPcl5e::StoredFieldsOf() {
  return {currentPatternId_, portError_, writeEnabled_, xResolution_, yResolution_, colourMode_};
}

// Base part, versioned form, capability: restoreGuts reads in this order and binaryStoreSize adds
// up the same parts, so the three must change together.
void GPcl5e::saveGuts(RWvostream& stream) const {
  GPDL::saveGuts(stream);
  SaveStoredForm(stream, kVersion, Stored());
  stream << colourCapability_;
}

void GPcl5e::restoreGuts(RWvistream& stream) {
  GPDL::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read into locals and assigned only after the last read succeeded, so a short stream leaves
  // this class's fields as they were.
  StoredForm form;
  int32_t colourCapability = 2;
  if (!ReadStoredForm(stream, form)) return;
  stream >> colourCapability;
  if (stream.fail()) return;
  StoredFieldsOf() = form.Fields();
  colourCapability_ = colourCapability;
  MakeHelpers();
  GetDeviceFontList();
  ReadCapabilities();
}

// Compares the stored state only; generators at different points of their output can be equal.
bool GPcl5e::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (!GPDL::IsDeepEqual(other)) return false;
  auto* that = dynamic_cast<const GPcl5e*>(other);
  return that != nullptr && that->Stored() == Stored() && that->colourCapability_ == colourCapability_;
}

// ---- peripheral operations -------------------------------------------------------------

uint16_t GPcl5e::Accept(MAttributeVisitor& visitor) { return visitor.InstallPcl5e(*this); }

void GPcl5e::UpdateSettings(GPeripheral* changed) {
  // One settings and one working-settings object for the generator and its children.
  if (!Children().Empty()) ShareMergedSettings();
  GPDL::UpdateSettings(changed);
}

// MakeHelpers comes last and empties the stream, so bytes still to be delivered must be flushed
// before a reset. Setting writeEnabled_ lets Flush write again after a port failure.
void GPcl5e::Reset() {
  GPDL::Reset();
  writeEnabled_ = 1;
  portError_ = 0;
  language_ = kPcl;
  gl2Ready_ = 0;
  gl2ScaledByTransform_ = 0;
  pclPending_ = gl2Pending_ = 0;
  logicalOperation_ = 240;
  printerLogicalOperation_ = 252;
  patternTransparency_ = 1;
  sourceTransparency_ = 1;
  clipKind_ = clipKindSent_ = 0;
  clipRect_ = GRect{};
  clipWindows_.clear();
  presence_ = 0;
  fillRule_ = 0;
  currentPatternId_ = 1;
  ropIgnoresSource_ = 0;
  graphicsEqualsText_ = 1;
  paletteSelected_ = kNoPalette;
  paletteWritten_ = kNoPalette;
  paletteEntries_.clear();
  rasterPresentation_ = -1;
  automaticGridConfigured_ = false;
  lastMediaKey_ = -1;
  sideCounter_ = 0;
  duplex_ = 0;
  edgeToEdge_ = 0;
  orientationSent_ = -1;
  lastSource_ = -1;
  lastMediaType_.clear();
  currentMedia_.Release();
  mediaTurned_ = false;
  copies_ = 1;
  xResolution_ = yResolution_ = 600;
  patternScaling_ = 1;
  enhanced_ = 0;
  setting297_ = 1;
  ditherMatrix_.reset();
  scaleX_ = scaleY_ = 1.0;
  ResetPageState();
  MakeHelpers();
}

// -1 matches no real width or rotation, so the next one counts as a change; the unknown marks make
// MoveCursor send both coordinates.
void GPcl5e::ResetGl2State() {
  polygonFlags_ = 0;
  DropCachedPolygon();
  penWidthSent_ = -1;
  rotationSent_ = -1;
  dashed_ = 0;
  xUnknown_ = yUnknown_ = 1;
}

void GPcl5e::ResetPageState() {
  ResetGl2State();
  ropSetOnPage_ = 0;
  selectedFontId_ = -1;
  labelDirection_ = 0;
  textParsing_ = -1;
  textMode_ = -2;
  penPaintKind_ = brushPaintKind_ = kPaintNone;
  hasBrushColour_ = false;
  hasPenColour_ = false;
  penPatternId_ = fillPatternId_ = 0;
  penScreenSent_ = -1;
  ForgetColours();
  gl2Pen_ = kUnknownPen;
  fillTypeSent_ = 0;
}

void GPcl5e::ForgetColours() {
  hasLastPenColour_ = hasLastBrushColour_ = false;
  lastPenPalette_ = lastBrushPalette_ = kNoPalette;
  ClearSentFlags();
}

void GPcl5e::ClearSentFlags() {
  for (int32_t& flag : selectionSentGl2_) flag = 0;
  for (int32_t& flag : selectionSentPcl_) flag = 0;
}

// ---- capabilities and lookups ----------------------------------------------------------

void GPcl5e::ReadCapabilities() {
  // Cleared first: a missing node, or one of another class, leaves no capability set.
  capabilities_ = 0;
  auto* sets = FindConfigurationNode(kCapabilitySets);
  auto* bits = dynamic_cast<GCapabilities*>(sets != nullptr ? sets->FindById(kPcl5eCapabilities) : nullptr);
  if (bits == nullptr) return;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (bits->TestBit(bit) != 0) capabilities_ |= 1u << bit;
  }
}

int32_t GPcl5e::ContainsEscape(const std::string& text) const {
  return text.find('\x1b') != std::string::npos ? 1 : 0;
}

// The job's own converter decides unless it is absent or WeightedGray; then the weights 30, 59 and
// 11 do. They add up to 100, so components up to 255 stay within a byte; pure red gives 7650 / 100
// = 76, the rest cut off.
uint8_t GPcl5e::GreyOf(const GRGBColor& colour) const {
  GDevice* job = GetJob();
  GGrayFunction convert = job != nullptr ? job->GetGrayConverter() : nullptr;
  if (convert != nullptr && convert != &WeightedGray) {
    return static_cast<uint8_t>(convert(job->GetGrayState(), colour.GetRed(), colour.GetGreen(), colour.GetBlue()));
  }
  return static_cast<uint8_t>((30 * colour.GetRed() + 59 * colour.GetGreen() + 11 * colour.GetBlue()) / 100);
}

// ---- output ----------------------------------------------------------------------------

int32_t GPcl5e::Emit(const char* text, std::initializer_list<int32_t> slots) {
  // Values fill the slots from A on; slots beyond the list keep their last value, which EnterGL2
  // uses when it sets C and D itself.
  int32_t slot = 0;
  for (int32_t value : slots) formatter_.SetSlot(slot++, value);
  formatter_.SetTemplate(text);
  return formatter_.Emit();
}

void GPcl5e::WriteBytes(const void* data, uint32_t length) { Pcl5eWriteBytes(stream_.get(), data, length); }

void GPcl5e::FlushStream() { Pcl5eFlushStream(stream_.get()); }

// The first failure stops delivery until writeEnabled_ is set again, as Reset does; taking the
// error code does not restart it. Bytes arriving meanwhile are dropped, but the stream is still
// rewound so that generation can go on.
void GPcl5e::Flush(Pcl5eStream* stream, uint32_t, const uint8_t* data, uint32_t length) {
  if (length == 0) return;
  if (writeEnabled_ != 0) {
    // The base's sink writes to the port, latches the first failure and
    // lets the port check itself as the job goes.
    if (uint16_t code = DeliverOutput(data, length); code != 0) {
      writeEnabled_ = 0;
      if (portError_ == 0) portError_ = code;
    }
  }
  if (stream != nullptr) Pcl5eRewindStream(stream);
}

// The port's code goes first; a template error then waits for the next call.
uint16_t GPcl5e::TakeStreamError() {
  uint16_t code = portError_;
  portError_ = 0;
  if (code == 0) code = formatter_.TakeError();
  return code;
}

// ---- language switch and deferred state ------------------------------------------------

int32_t GPcl5e::DitherWidth() const {
  // Without a matrix the reference points fall on every dot.
  return ditherMatrix_ != nullptr && ditherMatrix_->Width() != 0 ? ditherMatrix_->Width() : 1;
}

namespace {

// The dither cell's phase: (value mod w) taken in 0..w-1, also for values
// below 0, so a page without a left margin anchors at the first cell.
int32_t FloorMod(int32_t value, int32_t w) {
  // The remainder takes the sign of the dividend: -1 % 8 is -1, which becomes 7.
  const int32_t r = value % w;
  return r < 0 ? r + w : r;
}

}  // namespace

// Answers the x, from 1 to w, at which left + x equals lead modulo w. With left 100, lead 1 and w
// 16, 99 mod 16 is 3, so x is 13, and 113 is 7 * 16 + 1. DitherWidth never answers 0, which the
// division needs.
int32_t GPcl5e::OnDitherPhase(int32_t lead) const {
  const GMedia* media = GetCurrentMedia();
  const int32_t left = media != nullptr ? media->ImageableOrigin().x : 0;
  const int32_t w = DitherWidth();
  return w - FloorMod(left - lead, w);
}

std::pair<int32_t, int32_t> GPcl5e::PatternReferencePoint() const { return {OnDitherPhase(1), 14}; }

std::pair<int32_t, int32_t> GPcl5e::AnchorCorner() const { return {OnDitherPhase(4), 4}; }

GPcl5ePatternCache::Shift GPcl5e::TileShift(bool gl2) {
  // The engine starts a tile at the page's corner, which the page
  // transform puts at (tx, ty) on the device. Either language lays tiles
  // along the axes it turns the page to (the print direction, GL/2's
  // rotation): the device's tile goes turned back.
  const PageTransform t = AppliedTransform();
  // An angle that is no multiple of 90 leaves the tile unturned.
  const int32_t turn = t.angle % 90 == 0 ? t.angle : 0;
  if (gl2) {
    // GL/2 draws in the page's own units, scaled and turned: the anchor
    // lies that far from the corner.
    const auto [x, y] = AnchorCorner();
    const auto [dx, dy] = QuarterTurn(x * t.sx, y * t.sy, t.angle);
    return {static_cast<int32_t>(std::lround(dx)), static_cast<int32_t>(std::lround(dy)), turn};
  }
  // PCL counts from the logical page, which starts at the printable area,
  // and turns tiles about its reference point.
  const auto [x, y] = PatternReferencePoint();
  return {x - (t.tx - PageToDeviceMapping().ox), y - t.ty, turn};
}

GPcl5ePatternCache::Fit GPcl5e::TileFit(int32_t side, int32_t most) {
  const PageTransform t = AppliedTransform();
  // One factor stands for both axes: the mean of the magnitudes, so a mirrored axis does not
  // cancel the other. Scales 2 and -1 give 1.5.
  return GPcl5ePatternCache::FitTile(side, t.angle, (std::abs(t.sx) + std::abs(t.sy)) / 2, most);
}

namespace {

// The template of the deferred state, put together in place from the
// generator's constant pieces (which fit it together, checked below).
class DeferredTemplate {
 public:
  static constexpr size_t kCapacity = 96;

  void Add(const char* piece) {
    const size_t n = std::strlen(piece);
    // A piece goes in whole or not at all, so no command is cut short; >= keeps a byte for the
    // terminating zero.
    if (size_ + n >= sizeof text_) return;
    std::memcpy(text_ + size_, piece, n);
    size_ += n;
    text_[size_] = '\0';
  }
  const char* Text() const { return text_; }

 private:
  char text_[kCapacity] = {};
  size_t size_ = 0;
};

// The GL/2 pieces, then the PCL ones.
namespace pieces {
// Slot letters follow the argument order of the last Emit in EnterGL2: A operation, B
// transparency, C to F the window's left, top, right and bottom.
constexpr char kMergeControl[] = "MC1,%fA%A0";
constexpr char kTransparency[] = "TR%fB%A0";
constexpr char kInputWindowClipped[] = "IW%fC1-%A0,%fD1-%A0,%fE%A0,%fF%A0";
constexpr char kInputWindow[] = "IW";
// Here A, B and C are operation, source and pattern transparency, as EnterPCL passes them. "1B-"
// turns a stored 1 into the 0 that the command takes.
constexpr char kLogicalOperation[] = "#1B*l%fA%A0O";
constexpr char kSourceTransparency[] = "#1B*v%f1B-%A0N";
constexpr char kPatternTransparency[] = "#1B*v%f1C-%A0O";
}  // namespace pieces

// Whether pieces, all added to one template, fit it with its terminating zero.
template <size_t... N>
constexpr bool FitTogether([[maybe_unused]] const char (&... piece)[N]) {
  // Each N counts its own zero, of which the joined text needs one: the GL/2 pieces take 10 + 8 +
  // 33 + 1 = 52 of the 96 bytes.
  return ((N - 1) + ... + 1) <= DeferredTemplate::kCapacity;
}

static_assert(FitTogether(pieces::kMergeControl, pieces::kTransparency, pieces::kInputWindowClipped));
static_assert(FitTogether(pieces::kLogicalOperation, pieces::kSourceTransparency, pieces::kPatternTransparency));

}  // namespace

void GPcl5e::EnterGL2(int32_t mask) {
  // Goes first, since it may send a PCL command and leave the language at PCL; done after the
  // switch, it would take the printer out of GL/2 again.
  if ((mask & kGl2SourceOpaque) != 0) SetSourceTransparency(1);
  if (language_ == kPcl) {
    // The set-up goes out on the first entry after gl2Ready_ was cleared, by Reset or a new page;
    // later entries only switch.
    const bool setUp = gl2Ready_ == 0;
    if (setUp) {
      polygonFlags_ = 0;
      DropCachedPolygon();
      // GL/2 draws with the graphics palette (the text palette when both
      // render alike).
      SelectPalette(graphicsEqualsText_ != 0 ? 1 : 2);
    }
    // "%%" is one percent sign; a single one before B would be read as slot B.
    Emit("#1B%%B");
    language_ = kGl2;
    if (setUp) {
      if (gl2ScaledByTransform_ == 0) {
        // 1016 GL/2 units to the inch, divided by the dots per inch, gives units per dot. 1/10000
        // is added before the cut to four decimals, so at 600 dpi 1.6934 is sent, not 1.6933.
        Emit("SC0,%f1016A/1 10000/+%F6,0,-%f1016B/1 10000/+%F6,2", {xResolution_, yResolution_});
        rotationSent_ = -1;
        SetRotation(0);
        Emit("IR0,100,0,100");
      }
      const auto [anchorX, anchorY] = AnchorCorner();
      formatter_.SetSlot(2, anchorX);
      formatter_.SetSlot(3, anchorY);
      Emit(TestCapability(1) ? "WUAC%fC%A0,%fD%A0SP1PP1PW0TD1IW" : "WUAC%fC%A0,%fD%A0SP1PW0TD1IW");
      gl2Pen_ = 1;
      penWidthSent_ = -1;
      gl2Ready_ = 1;
    }
  }
  const int32_t bits = mask & gl2Pending_;
  if (bits == 0) return;
  DeferredTemplate text;
  // Without capability 2 nothing is sent and the bit stays pending, as do bits outside the mask.
  if ((bits & kGl2MergeControl) != 0 && TestCapability(2)) {
    text.Add(pieces::kMergeControl);
    gl2Pending_ &= ~kGl2MergeControl;
  }
  if ((bits & kGl2Transparency) != 0) {
    text.Add(pieces::kTransparency);
    gl2Pending_ &= ~kGl2Transparency;
  }
  int32_t right = clipRect_.right;
  if ((bits & kGl2InputWindow) != 0) {
    text.Add(clipKind_ == 1 ? pieces::kInputWindowClipped : pieces::kInputWindow);
    if (clipKind_ == 1 && edgeToEdge_ != 0) {
      if (const GMedia* media = GetCurrentMedia()) {
        const int32_t w = media->ImageableSize().width;
        const int32_t left = media->ImageableOrigin().x;
        const int32_t widened = w + left;
        // Only the edge sent is widened; clipRect_ keeps its value. With w 4800, left 150 and
        // paper width 5100, widened is 4950: an edge of 4850 goes out as 4950, one of 4000 as it
        // is.
        if (right >= w && right <= widened && widened <= media->PaperSize().width - left) right = widened;
      }
    }
    clipKindSent_ = clipKind_;
    gl2Pending_ &= ~kGl2InputWindow;
  }
  Emit(text.Text(), {logicalOperation_, patternTransparency_, clipRect_.left, clipRect_.top, right,
                      clipRect_.bottom});
}

void GPcl5e::EnterPCL(int32_t mask, bool newPage) {
  // Comes before the language test, so the next EnterGL2 repeats its set-up even when the page
  // begins in PCL.
  if (newPage) gl2Ready_ = 0;
  if (language_ == kGl2) {
    Emit("#1B%%0A");
    language_ = kPcl;
    xUnknown_ = yUnknown_ = 1;
  }
  const int32_t bits = mask & pclPending_;
  if (bits == 0) return;
  DeferredTemplate text;
  if ((bits & kPclLogicalOperation) != 0 && TestCapability(2)) {
    text.Add(pieces::kLogicalOperation);
    pclPending_ &= ~kPclLogicalOperation;
    // Recorded only when the command goes out, so that it stands for what the printer has.
    printerLogicalOperation_ = logicalOperation_;
  }
  if ((bits & kPclSourceTransparency) != 0) {
    text.Add(pieces::kSourceTransparency);
    pclPending_ &= ~kPclSourceTransparency;
  }
  if ((bits & kPclPatternTransparency) != 0) {
    text.Add(pieces::kPatternTransparency);
    pclPending_ &= ~kPclPatternTransparency;
  }
  Emit(text.Text(), {logicalOperation_, sourceTransparency_, patternTransparency_});
}

void GPcl5e::SetLanguage(int32_t language) {
  // Mask 0 switches the language and leaves deferred state pending; a value that is neither
  // language does nothing.
  if (language == kPcl) {
    EnterPCL(0);
  } else if (language == kGl2) {
    EnterGL2(0);
  }
}

// Overrides the printer's setting without changing patternTransparency_. The pending bit marks
// that the two differ, and a later EnterGL2 or EnterPCL with that bit in its mask sends the
// field's value again. With the field at 1 and no bit set, a call with 0 sets the bit and sends
// TR0 or *v1O; a call with 1 then clears it and sends TR1 or *v0O. Repeating either sends nothing.
void GPcl5e::SetPatternTransparency(int32_t t) {
  const bool gl2 = language_ == kGl2;
  int32_t& pending = gl2 ? gl2Pending_ : pclPending_;
  const int32_t bit = gl2 ? kGl2Transparency : kPclPatternTransparency;
  const bool isPending = (pending & bit) != 0;
  if (!isPending && t != patternTransparency_) {
    pending |= bit;
  } else if (isPending && t == patternTransparency_) {
    pending &= ~bit;
  } else {
    return;
  }
  if (gl2) {
    Emit(t == 1 ? "TR1" : "TR0");
  } else {
    Emit(t == 1 ? "#1B*v0O" : "#1B*v1O");
  }
}

void GPcl5e::SetSourceTransparency(int32_t t) {
  const bool isPending = (pclPending_ & kPclSourceTransparency) != 0;
  if (!isPending && t != sourceTransparency_) {
    pclPending_ |= kPclSourceTransparency;
  } else if (isPending && t == sourceTransparency_) {
    pclPending_ &= ~kPclSourceTransparency;
  } else {
    return;
  }
  // Mask 0, since a mask with the bit just set would undo the override at once.
  EnterPCL(0);
  Emit(t == 1 ? "#1B*v0N" : "#1B*v1N");
}

// ---- cursor and orientation ------------------------------------------------------------

void GPcl5e::MoveCursor(int32_t x, int32_t y, bool forceX, bool forceY) {
  // Must come first: leaving GL/2 marks both coordinates unknown, which the tests below have to
  // see.
  EnterPCL(0);
  const bool sendX = forceX || xUnknown_ != 0 || x != cursorX_;
  const bool sendY = forceY || yUnknown_ != 0 || y != cursorY_;
  if (sendX && sendY) {
    Emit("#1B*p%fA%A0x%fB%A0Y", {x, y});
  } else if (sendX) {
    Emit("#1B*p%fA%A0X", {x});
  } else if (sendY) {
    // The template reads slot B, so x is passed only to fill A.
    Emit("#1B*p%fB%A0Y", {x, y});
  }
  cursorX_ = static_cast<int16_t>(x);
  cursorY_ = static_cast<int16_t>(y);
  xUnknown_ = yUnknown_ = 0;
}

// Decides as MoveCursor does, but appends to the caller's buffer at *length and does not switch
// the language, so PCL must already be in force.
void GPcl5e::FormatCursorMove(int32_t x, int32_t y, bool forceX, bool forceY, char* buffer, size_t capacity,
                              size_t* length) {
  const bool sendX = forceX || xUnknown_ != 0 || x != cursorX_;
  const bool sendY = forceY || yUnknown_ != 0 || y != cursorY_;
  char text[40];
  int n = 0;
  if (sendX && sendY) {
    n = std::snprintf(text, sizeof text, "\x1b*p%dx%dY", x, y);
  } else if (sendX) {
    n = std::snprintf(text, sizeof text, "\x1b*p%dX", x);
  } else if (sendY) {
    n = std::snprintf(text, sizeof text, "\x1b*p%dY", y);
  }
  // The longest move takes 27 bytes. The cursor is recorded below in either case, so the caller
  // must leave room for it.
  if (n > 0 && *length + static_cast<size_t>(n) <= capacity) {
    std::memcpy(buffer + *length, text, static_cast<size_t>(n));
    *length += static_cast<size_t>(n);
  }
  cursorX_ = static_cast<int16_t>(x);
  cursorY_ = static_cast<int16_t>(y);
  xUnknown_ = yUnknown_ = 0;
}

// Sends without calling EnterPCL, so PCL must be in force. The -1 set by Reset makes the next
// valid index go out.
void GPcl5e::SetOrientation(int32_t index) {
  if (index == orientationSent_) return;
  Emit("#1B&l%fA%A0O", {index});
  orientationSent_ = index;
}



// ---- attribute visits that only mark themselves handled ----------------------------------

uint16_t GPcl5e::SetColorMap(GColorMap& attribute) {
  // No bytes are written; the return passes on an error still held from earlier output.
  attribute.SetState(0);
  return TakeStreamError();
}

uint16_t GPcl5e::SetHalftone(GHalftone& attribute) {
  attribute.SetState(0);
  return TakeStreamError();
}
