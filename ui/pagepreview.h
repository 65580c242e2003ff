// The page preview: a square owner-drawn button that draws the printed sheet
// as the current settings would produce it (paper proportions and
// orientation, pages per sheet in their order, booklet halves, the page
// scaled or printed on another paper, the watermark, two-sided binding,
// staple and binder marks, greys, toner saving, mirror and negative) with
// the paper size as text below it. A click on the sheet switches portrait
// and landscape; a click on the size text switches its units.
//
// Everything is computed again at each paint from the settings. The layout
// is plain arithmetic on the sheet in logical units (GPreviewLayout), mapped
// isotropically onto the control; sizes that cannot be laid out (a control
// of 15 pixels or less, papers of size 0) draw nothing.
//
// For a page: AddPagePreview(page, session) adds the control's wrapper; a
// dialog that edits a watermark passes a source that gives the record being
// edited, so the preview shows it before it is stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/window.h"
#include "settings/media.h"
#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GOrientationFeature;
class GPaperSizeFeature;
class GSimpleDuplexFeature;
class MPersistentComponent;
class GCanvas;

namespace PreviewIds {
inline constexpr int32_t kControl = 1070, kHelp = 901;
// Binding icons: long edge, short edge, their right-to-left forms, and the
// mask of the right-to-left forms.
inline constexpr uint16_t kLongEdgeIcon = 11260, kShortEdgeIcon = 11261, kLongEdgeRtlIcon = 11262,
                          kShortEdgeRtlIcon = 11263, kRtlIconMask = 11264;
inline constexpr int32_t kContextState = 0x40000055;
inline constexpr int32_t kPaperSize = 260, kOrientation = 265, kNupGroup = 329, kPagesPerSheet = 266,
                         kBorders = 267, kOrder = 268, kScale = 269, kFitToOther = 270, kScaleToFit = 271,
                         kFitTarget = 272, kGrayscale = 296, kTonerSave = 252, kNegative = 576, kMirror = 575,
                         kStaple = 278, kBinder = 612, kDuplex = 253, kDuplexUnit = 308, kManualDuplex = 245,
                         kFirstPageOnly = 382, kBooklet = 279, kBookletSheet = 280, kResolution = 249,
                         kResolutionX = 323, kResolutionY = 324, kOutputBin = 248, kUnits = 285,
                         kWatermarkList = 378, kWatermarkName = 383;
// Watermark record fields.
inline constexpr int32_t kWmRecord = 380, kWmName = 384, kWmMessage = 385, kWmFace = 386, kWmCharset = 387,
                         kWmStyle = 388, kWmSize = 390, kWmAngleMode = 393, kWmAngle = 394, kWmRed = 398,
                         kWmGreen = 399, kWmBlue = 400, kWmShade = 403;
}  // namespace PreviewIds

// The watermark record a preview draws; null for none. A dialog that edits
// watermarks gives its working copy; without a source the preview draws the
// selected record of the watermark list.
using GPreviewWatermarkSource = std::function<MPersistentComponent*()>;

// What the preview shows, read from the settings at each paint.
struct GPreviewSnapshot {
  int16_t pagesPerSheet = 1;
  int16_t order = 0;
  bool borders = false;
  bool grayscale = false;
  bool tonerSave = false;
  bool negative = false;
  bool mirror = false;
  bool staple = false;
  bool binder = false;
  bool envelope = false;
  int16_t angle = 0;
  int16_t scale = 100;
  bool fitToOther = false;
  bool scaleToFit = false;
  int16_t bothSides = 0;  // the duplex model's value: 0 off, 1 on, 2 on with flip
  bool firstPageOnly = false;
  int16_t bookletPaper = 0;    // product paper key of the booklet sheet; 0 without booklet
  int16_t bookletSheetKey = 0;  // the booklet sheet's model key
  int16_t bookletBinding = 0;
  GMediaSize paper;   // the document's paper at the current angle
  GMediaSize target;  // the paper printed on with fit-to
};

struct GPreviewThumbnail {
  Rect rect;  // logical units
  int32_t number = 0;
};

// The sheet laid out in logical units of an extent x extent window.
struct GPreviewLayout {
  bool valid = false;
  int32_t extent = 0;
  int32_t side = 0;  // the control's smaller side in pixels
  Rect sheet;        // the document's sheet
  Rect page;         // the paper printed on (the sheet unless fit-to)
  int32_t gap = 0;
  int32_t rows = 1;
  int32_t columns = 1;
  int32_t pagesPerSheet = 1;
  int32_t scale = 100;
  bool exact = false;  // fit-to onto a paper of the same size
  bool booklet = false;
  int32_t margin = 0;
  int32_t lineStep = 0;
  std::vector<GPreviewThumbnail> thumbnails;  // in drawing order

  int32_t ToDevice(int32_t logical) const;
  Rect ToDevice(const Rect& logical) const;
};

// The layout of a control of width x height pixels; `reference` is the
// longest side the window must hold at least.
GPreviewLayout LayoutPreview(const GPreviewSnapshot& snapshot, int32_t reference, int32_t width, int32_t height);
// Negative inverts; toner saving lightens (0 -> 128, 255 -> 255).
uint32_t PreviewColour(const GPreviewSnapshot& snapshot, uint32_t r, uint32_t g, uint32_t b);
// A watermark's colour: the named colour's full channels with the others at
// the shade level (255 reads as 232); grey (and grayscale) the level alone.
uint32_t TintColour(uint32_t rgb, int32_t shade, bool grayscale);

struct GPreviewWatermark {
  std::u16string text;
  std::string face;
  int16_t charset = 0;
  int16_t style = 0;  // 0 regular, 1 bold, 2 italic, 3 bold italic
  int16_t points = 0;
  int16_t angleMode = 0;
  int16_t angle = 0;
  uint32_t rgb = 0;  // 0xRRGGBB
  int16_t shade = 224;
};

class GPreviewFeature : public GFeature {
 public:
  explicit GPreviewFeature(GUISession* session, GPreviewWatermarkSource watermark = {});
  ~GPreviewFeature() override;

  int32_t IsChanged();
  GPreviewSnapshot ReadSnapshot();
  // The media sizes at the current angle (the document's paper falls back to
  // key 1); 0 x 0 when the model has no such paper.
  GMediaSize GetPaperSize();
  GMediaSize GetKeySize(int16_t key);
  GMediaSize GetTargetSize();
  // The larger of the long side of key 1 and twice its short side.
  int32_t GetReferenceSize();
  int16_t Resolution() const { return resolution_; }
  void ToggleOrientation();
  void ToggleUnits();
  void FormatSizeText(std::u16string* text);

  bool HasNoWatermark();
  // False when none is to be drawn.
  bool GetWatermark(GPreviewWatermark* watermark);

  GSimpleDuplexFeature& Duplex() { return *duplex_; }
  GOrientationFeature& Orientation() { return *orientation_; }

 private:
  MPersistentComponent* WatermarkRecord();

  GSimpleDuplexFeature* duplex_;
  GOrientationFeature* orientation_;
  GPaperSizeFeature* paperSize_;
  GPreviewWatermarkSource watermark_;
  int16_t resolution_ = 0;
};

class GPreviewWrapper : public GWrapper {
 public:
  GPreviewWrapper(GPreviewFeature* feature, const int32_t* table);
  ~GPreviewWrapper() override;

  void OnAttach() override;
  void Initialize(int32_t full) override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override {}
  virtual void DrawStapleMark();
  virtual void DrawAccessoryMark() {}
  virtual void DrawBinderMark();

  // Hit areas of the last paint, in control pixels.
  const Rect& PageArea() const { return pageArea_; }
  const Rect& LabelArea() const { return labelArea_; }
  const GPreviewLayout& Layout() const { return layout_; }
  bool HandShown() const { return handShown_; }

 private:
  void DrawPreview(GCanvas* canvas, const Rect& item, bool focus);
  void LayoutPages();
  void DrawTextPage(const GPreviewThumbnail& thumbnail);
  void DrawEnvelopePage(const GPreviewThumbnail& thumbnail);
  void DrawPicture(const Rect& thumbnail);
  void DrawBarChart(const Rect& thumbnail);
  void DrawWatermark(const Rect& thumbnail);
  void DrawPageNumber(const Rect& thumbnail, int32_t number);
  void DrawPageExtras(const GPreviewThumbnail& thumbnail);
  void DrawDuplexMarks();
  void DrawBindingEdge(bool rightToLeft);
  void DrawFoldLine();
  void DrawCornerLine(int32_t length);
  void DrawSizeLabel();
  void UpdateCursor();
  bool CursorIn(const Rect& area);
  WindowHandle Control() const;

  GPreviewFeature* feature_;
  GPreviewSnapshot snapshot_;
  GPreviewLayout layout_;
  Rect pageArea_;
  Rect labelArea_;
  Rect item_;
  int32_t reference_ = 0;
  bool handShown_ = false;
  class Painter;
  Painter* painter_ = nullptr;  // during a paint
};

// Adds the preview (control 1070) to a page or dialog.
void AddPagePreview(GDialog* page, GUISession* session, GPreviewWatermarkSource watermark = {});
