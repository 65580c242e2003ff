#include "filters/nupfilter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "filters/pagecut.h"
#include "pipeline/clip.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/jobcommands.h"
#include "pipeline/nullcommand.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"
#include "pipeline/brush.h"
#include "pipeline/shapegraphic.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GNupFilter);

namespace A = AttributeId;
using namespace filtersettings;

namespace {

int16_t IntegerSquareRoot(int16_t n) {
  int16_t r = 1;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

int16_t Trunc(double value) { return static_cast<int16_t>(std::trunc(value)); }

}  // namespace

// ---- placements -------------------------------------------------------------------------

GTransformAttribute GNupPlacement::FitTransform(const GNupPlacement& page) const {
  const int32_t a = NormalizeAngle(relativeRotation + page.relativeRotation);
  float pw = page.width;
  float ph = page.height;
  if (a == 90 || a == 270) std::swap(pw, ph);
  float s = pw > 0 ? static_cast<float>(width) / pw : 0.0f;
  if (ph > 0 && static_cast<float>(height) / ph < s) s = static_cast<float>(height) / ph;
  const float dx = (width - pw * s) * 0.5f;
  const float dy = (height - ph * s) * 0.5f;
  const float ox = page.x;
  const float oy = page.y;
  int16_t x = 0;
  int16_t y = 0;
  switch (a) {
    case 90:
      x = static_cast<int16_t>(this->x + Trunc(dx + oy * s));
      y = static_cast<int16_t>(this->y + height + Trunc(-dy - ox * s));
      break;
    case 180:
      x = static_cast<int16_t>(this->x + width - Trunc(dx + ox * s));
      y = static_cast<int16_t>(this->y + height + Trunc(-dy - oy * s));
      break;
    case 270:
      x = static_cast<int16_t>(this->x + width - Trunc(dx + oy * s));
      y = static_cast<int16_t>(this->y + Trunc(dy + ox * s));
      break;
    default:
      x = static_cast<int16_t>(this->x + Trunc(dx + ox * s));
      y = static_cast<int16_t>(this->y + Trunc(dy + oy * s));
      break;
  }
  return GTransformAttribute(static_cast<int16_t>(a), {x, y}, {s, s});
}

// ---- skeleton ---------------------------------------------------------------------------

GNupFilter::GNupFilter() { ResetLayout(); pagesPerSheet_ = 2; }

GNupFilter::GNupFilter(const GNupFilter& other)
    : GPageFilter(other),
      setUp_(other.setUp_),
      left_(other.left_),
      right_(other.right_),
      top_(other.top_),
      bottom_(other.bottom_),
      verticalGutter_(other.verticalGutter_),
      horizontalGutter_(other.horizontalGutter_),
      pagesPerSheet_(other.pagesPerSheet_),
      order_(other.order_),
      scaleX_(other.scaleX_),
      scaleY_(other.scaleY_),
      rows_(other.rows_),
      columns_(other.columns_),
      sheetRotation_(other.sheetRotation_),
      placement_(other.placement_),
      documentOrientation_(other.documentOrientation_),
      pageOrientation_(other.pageOrientation_),
      border_(other.border_),
      pageMedia_(other.pageMedia_),
      sheetMedia_(other.sheetMedia_),
      requestedSheetMedia_(other.requestedSheetMedia_),
      placements_(other.placements_) {}

uint32_t GNupFilter::binaryStoreSize() const {
  return GPeripheral::binaryStoreSize() + 4 + 8 + 8 + 8 + 1 + pageMedia_.binaryStoreSize() +
         sheetMedia_.binaryStoreSize();
}

// The stored form is the page filters' (peripheral part, class version, own
// fields), but with this class's version 3 where GPageFilter writes and
// expects its own 1: records of the filter carry 3, so the skeleton's
// saveGuts and restoreGuts (which would write 1, and skip every field of a
// version-3 record) are passed over for the peripheral's.
void GNupFilter::saveGuts(RWvostream& stream) const {
  GPeripheral::saveGuts(stream);
  stream << kNupClassVersion;
  stream << left_ << right_ << top_ << bottom_ << verticalGutter_ << horizontalGutter_ << pagesPerSheet_ << order_
         << static_cast<int16_t>(documentOrientation_) << static_cast<int16_t>(pageOrientation_)
         << static_cast<uint8_t>(border_ != 0 ? 1 : 0);
  pageMedia_.saveGuts(stream);
  sheetMedia_.saveGuts(stream);
}

// Reads the form above; the computed layout starts over whatever the version.
void GNupFilter::restoreGuts(RWvistream& stream) {
  GPeripheral::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  if (!stream.fail() && version == kNupClassVersion) {
    int16_t documentOrientation = 0;
    int16_t pageOrientation = 0;
    uint8_t border = 0;
    stream >> left_ >> right_ >> top_ >> bottom_ >> verticalGutter_ >> horizontalGutter_ >> pagesPerSheet_ >> order_ >>
        documentOrientation >> pageOrientation >> border;
    documentOrientation_ = documentOrientation;
    pageOrientation_ = pageOrientation;
    border_ = border;
    pageMedia_.restoreGuts(stream);
    sheetMedia_.restoreGuts(stream);
  }
  scaleX_ = scaleY_ = 0;
  pageCounter_ = rows_ = columns_ = 0;
  sheetRotation_ = 0;
  placement_ = GTransformAttribute();
  placementEdit_.reset();
}

void GNupFilter::Reset() {
  GPeripheral::Reset();
  ResetLayout();
}

void GNupFilter::ResetLayout() {
  left_ = right_ = top_ = bottom_ = 120;
  verticalGutter_ = horizontalGutter_ = 30;
  pagesPerSheet_ = 1;
  order_ = 0;
  pageCounter_ = rows_ = columns_ = 0;
  scaleX_ = scaleY_ = 0;
  sheetRotation_ = 0;
  placement_ = GTransformAttribute();
  placementEdit_.reset();
  cellEdits_.clear();
  documentOrientation_ = pageOrientation_ = 0;
  border_ = 0;
  pageMedia_ = GMedia();
  sheetMedia_ = GMedia();
  requestedSheetMedia_ = GMedia();
  job_ = nullptr;
  placements_.clear();
  setUp_ = 0;
}

// ---- set-up -----------------------------------------------------------------------------

void GNupFilter::ReadLayoutSettings(GState* settings) {
  MPersistentComponent* group = Find(settings, A::NupGroup);
  if (group == nullptr || (job_ != nullptr && job_->IsBooklet())) {
    order_ = 0;
    border_ = 0;
    pagesPerSheet_ = 1;
    return;
  }
  pagesPerSheet_ = std::clamp<int16_t>(Value(group, A::NupPages, 1), 1, kMaxPagesPerSheet);
  order_ = Value(group, A::NupOrder, 0);
  if (order_ < 0 || order_ > 3) order_ = 0;
  border_ = Value(group, A::NupBorder, 0);
}

void GNupFilter::ReadSheetMedia(GState* settings) {
  GMedia* media = Media(settings);
  if (media == nullptr) return;
  requestedSheetMedia_ = *media;
  documentOrientation_ = NormalizeAngle(Value(settings, A::Orientation, 0));
  sheetMedia_ = *media;
  TakeMediaMargins();
}

void GNupFilter::TakeMediaMargins() {
  const GMediaPoint origin = sheetMedia_.ImageableOrigin();
  const GMediaSize margins = sheetMedia_.GetMargins();
  left_ = origin.x;
  top_ = origin.y;
  right_ = margins.width;
  bottom_ = margins.height;
}

bool GNupFilter::SheetUsable() const {
  const GMediaSize paper = sheetMedia_.PaperSize();
  return paper.width > 0 && paper.height > 0 && paper.width - left_ - right_ > 0 && paper.height - top_ - bottom_ > 0;
}

void GNupFilter::SetUp(GState* settings) {
  ReadLayoutSettings(settings);
  setUp_ = 1;
  if (pagesPerSheet_ == 1) {
    Deactivate();
    return;
  }
  Activate();
  ReadSheetMedia(settings);
  // No sheet to lay out: the pages print as they are.
  if (!SheetUsable() || !ChooseLayout()) {
    pagesPerSheet_ = 1;
    Deactivate();
    return;
  }
  if (NormalizeAngle(sheetMedia_.GetOrientation()) != sheetRotation_ && job_ != nullptr) {
    job_->ReorientMedia(&sheetMedia_, sheetRotation_);
    TakeMediaMargins();
  }
  if (SheetUsable()) BuildPlacements();
  // Gutters and margins that leave no room for a cell: no layout.
  if (placements_.empty()) {
    pagesPerSheet_ = 1;
    Deactivate();
  }
}

bool GNupFilter::ChooseLayout() {
  const int32_t n = pagesPerSheet_;
  const int32_t r = IntegerSquareRoot(pagesPerSheet_);
  const int32_t c = n / r + (n - r * (n / r) > 0 ? 1 : 0);
  const GMediaSize paper = sheetMedia_.PaperSize();
  const int64_t w = paper.width;
  const int64_t h = paper.height;
  int64_t wu = w - left_ - right_;
  int64_t hu = h - top_ - bottom_;
  const int64_t gh = horizontalGutter_;
  const int64_t gv = verticalGutter_;
  const int64_t aspect = w * 1000 / h;
  const int64_t numerators[4] = {(wu - (r - 1) * gh) * c * 1000, (wu - (c - 1) * gh) * r * 1000,
                                 (hu - (r - 1) * gh) * c * 1000, (hu - (c - 1) * gh) * r * 1000};
  const int64_t denominators[4] = {(hu - (c - 1) * gv) * r, (hu - (r - 1) * gv) * c, (wu - (c - 1) * gv) * r,
                                   (wu - (r - 1) * gv) * c};
  int chosen = -1;
  int64_t ratio = 0;
  int64_t best = 0;
  for (int k = 0; k < 4; ++k) {
    // A grid whose gutters eat the sheet is no candidate.
    if (denominators[k] <= 0 || numerators[k] <= 0) continue;
    const int64_t candidate = numerators[k] / denominators[k];
    const int64_t difference = std::llabs(candidate - aspect);
    if (chosen < 0 || difference < best) chosen = k, best = difference, ratio = candidate;
  }
  if (chosen < 0) return false;
  rows_ = static_cast<int16_t>(r);
  columns_ = static_cast<int16_t>(c);
  switch (chosen) {
    case 0:
      sheetRotation_ = documentOrientation_ % 180;
      std::swap(rows_, columns_);
      break;
    case 1:
      sheetRotation_ = documentOrientation_ % 180;
      break;
    case 2:
      sheetRotation_ = 0;
      std::swap(wu, hu);
      std::swap(rows_, columns_);
      break;
    default:
      sheetRotation_ = 90;
      std::swap(wu, hu);
      break;
  }
  if (rows_ * columns_ > 1) {
    const double hs = static_cast<double>(hu - (rows_ - 1) * gv);
    const double ws = static_cast<double>(wu - (columns_ - 1) * gh);
    double scale = ratio > aspect ? hs / rows_ / static_cast<double>(h) : ws / columns_ / static_cast<double>(w);
    if (scale < 0) scale = 0;
    scaleX_ = scaleY_ = static_cast<float>(scale);
    placement_.SetScale({scaleX_, scaleY_});
  }
  return true;
}

void GNupFilter::AddPlacement(int16_t row, int16_t column, int16_t width, int16_t height) {
  GNupPlacement cell;
  cell.x = static_cast<int16_t>(column * (width + horizontalGutter_) + left_ + 2);
  cell.y = static_cast<int16_t>(row * (height + verticalGutter_) + top_ + 2);
  cell.width = width;
  cell.height = height;
  placements_.push_back(cell);
}

void GNupFilter::BuildPlacements() {
  placements_.clear();
  const GMediaSize paper = sheetMedia_.PaperSize();
  const auto width =
      static_cast<int16_t>((paper.width + horizontalGutter_ * (1 - columns_) - left_ - right_) / columns_ - 4);
  const auto height = static_cast<int16_t>((paper.height + verticalGutter_ * (1 - rows_) - top_ - bottom_) / rows_ - 4);
  if (width <= 0 || height <= 0) return;
  switch (order_) {
    case 1:
      for (int16_t column = 0; column < columns_; ++column)
        for (int16_t row = 0; row < rows_; ++row) AddPlacement(row, column, width, height);
      break;
    case 2:
      for (int16_t row = 0; row < rows_; ++row)
        for (int16_t column = columns_; column-- > 0;) AddPlacement(row, column, width, height);
      break;
    case 3:
      for (int16_t column = columns_; column-- > 0;)
        for (int16_t row = 0; row < rows_; ++row) AddPlacement(row, column, width, height);
      break;
    default:
      for (int16_t row = 0; row < rows_; ++row)
        for (int16_t column = 0; column < columns_; ++column) AddPlacement(row, column, width, height);
      break;
  }
  // The grid may hold more cells than pages (5 on a 2 x 3 grid): the pages
  // fill the first n.
  if (placements_.size() > static_cast<size_t>(pagesPerSheet_)) placements_.resize(pagesPerSheet_);
}

// ---- queries ----------------------------------------------------------------------------

GNupPlacement GNupFilter::PageBox(const GMedia& media, int32_t pageOrientation) const {
  GNupPlacement box;
  box.x = media.ImageableOrigin().x;
  box.y = media.ImageableOrigin().y;
  box.width = media.PaperSize().width;
  box.height = media.PaperSize().height;
  box.relativeRotation = (pageOrientation - documentOrientation_ + 360) % 360;
  return box;
}

GPeripheral::Scale GNupFilter::GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output) {
  if (output == 3) return {0.0f, 0.0f};
  if (setUp_ == 0) SetUp(documentGroup);
  if (pagesPerSheet_ <= 1 || placements_.empty()) return {1.0f, 1.0f};
  GMedia* media = Media(pageGroup);
  if (media == nullptr) return {1.0f, 1.0f};
  GMedia copy(*media);
  const int32_t orientation = NormalizeAngle(Value(pageGroup, A::Orientation, 0));
  if (job_ != nullptr) job_->ReorientMedia(&copy, orientation);
  const size_t k = static_cast<size_t>(pageNumber < 0 ? 0 : pageNumber) % placements_.size();
  const GTransformAttribute fit = placements_[k].FitTransform(PageBox(copy, orientation));
  return fit.GetScale();
}

// ---- commands ---------------------------------------------------------------------------

void GNupFilter::FlipDuplex(GState* settings) {
  if (!Has(settings, A::Duplex)) return;
  const int16_t duplex = Value(settings, A::Duplex, 0);
  if (duplex != 0) SetValue(settings, A::Duplex, duplex == 1 ? 2 : 1);
}

GCommand* GNupFilter::Transform(GCommand* command) {
  // What the last call made is told only right after it.
  if (lastRead_ != nullptr) Made(nullptr, nullptr, nullptr);
  if (command->isA() == GDocumentStart::kClassId) return StartDocument(command);
  // No layout (no document start yet): the pages pass as they are.
  if (placements_.empty()) return command;
  switch (command->isA()) {
    case GPageStart::kClassId:
      return StartPage(command);
    case GPageEnd::kClassId:
      return EndPage(command);
    case GDocumentEnd::kClassId:
    case kManualDuplexFirstHalfClassId:
      if (pageCounter_ > 0) {
        pageCounter_ = 0;
        GOwned<GCommandComposite> bundle(new GCommandComposite(0));
        bundle->Insert(new GPageEnd(0));
        command->Detach();
        bundle->Insert(command);
        return bundle.release();
      }
      return RewriteGraphic(command);
    default:
      return RewriteGraphic(command);
  }
}

GCommand* GNupFilter::StartDocument(GCommand* command) {
  job_ = static_cast<GDocumentStart*>(command)->GetJob();
  cellEdits_.clear();
  cellStarts_.clear();
  cellEnds_.clear();
  GState* settings = command->GetAttributes();
  if (setUp_ == 0) SetUp(settings);
  if (IsActive() && sheetRotation_ != documentOrientation_ && (pagesPerSheet_ == 2 || pagesPerSheet_ == 6))
    FlipDuplex(settings);
  pageCounter_ = 0;
  return command;
}

namespace {

// A page start as a cell starts: the page's orientation and media go, a
// sheet's first cell gives the sheet its own, and the cell's placement
// follows as a null command's transform. The filter makes it on the spot;
// a page file whose start it was makes it again each time it reads the
// start back, in place of the made one being written.
class GCellStart : public GReplayEdit {
 public:
  GCellStart(bool opensSheet, int32_t sheetRotation, const GMedia& sheet, bool flipDuplex,
             const GTransformAttribute& placement)
      : GReplayEdit(true),
        opensSheet_(opensSheet),
        sheetRotation_(sheetRotation),
        sheet_(sheet),
        flipDuplex_(flipDuplex),
        placement_(placement) {}

  GCommand* Make(GCommand& command) const {
    GState* settings = command.GetAttributes();
    if (settings == nullptr) {
      settings = new GState(kPageGroupId);
      command.SetAttributes(settings);
    }
    GCountedRef settingsHold(settings);
    DeleteIfUnreferenced(settings->RemoveById(A::Orientation));
    DeleteIfUnreferenced(settings->RemoveById(A::CurrentMedia));
    // What is made here is owned until handed on: memory running out part
    // way frees it.
    GOwned<GCommand> cellStart;
    GCommand* head = &command;
    if (!opensSheet_) {
      cellStart.reset(new GNullCommand(0));
      head = cellStart.get();
    } else {
      settings->Add(new GValueAttribute(static_cast<int16_t>(sheetRotation_), A::Orientation));
      auto* sheet = new GMedia(sheet_);
      sheet->SetId(A::CurrentMedia);
      settings->Add(sheet);
      if (flipDuplex_) GNupFilter::FlipDuplex(settings);
      command.Detach();
    }
    if (MPersistentComponent* transform = settings->RemoveByClassId(GTransformAttribute::kClassId))
      DeleteIfUnreferenced(transform);
    if (head != &command) head->SetAttributes(settings);
    GOwned<GCommandComposite> bundle(new GCommandComposite(0));
    bundle->Insert(cellStart != nullptr ? cellStart.release() : head);
    GOwned<GGraphicBundle> state(new GGraphicBundle());
    state->Add(new GTransformAttribute(placement_));
    auto* placement = new GNullCommand(state.get(), 0);
    state.release();
    bundle->Insert(placement);
    return bundle.release();
  }
  void Apply(GCommand&) const override {}
  GCommand* Replacement(GCommand& command) const override { return ReadBack(Make(command)); }
  bool MayMake(RWClassID id) const override {
    return id == GCommandComposite::kClassId || id == GNullCommand::kClassId;
  }
  bool Same(bool opensSheet, int32_t sheetRotation, const GMedia& sheet, bool flipDuplex,
            const GTransformAttribute& placement) const {
    return opensSheet_ == opensSheet && flipDuplex_ == flipDuplex &&
           (!opensSheet || (sheetRotation_ == sheetRotation && sheet_.IsDeepEqual(&sheet) &&
                            sheet_.GetSerialNumber() == sheet.GetSerialNumber())) &&
           placement_.IsDeepEqual(&placement);
  }

 private:
  bool opensSheet_;
  int32_t sheetRotation_;
  GMedia sheet_;
  bool flipDuplex_;
  GTransformAttribute placement_;
};

// A page end as a cell ends: the cell's frame, then the page end when the
// cell is the sheet's last, else a null command with its settings.
class GCellEnd : public GReplayEdit {
 public:
  GCellEnd(const GNupPlacement& cell, GMediaPoint origin, GMediaSize paper, int32_t border, bool closesSheet)
      : GReplayEdit(true), cell_(cell), origin_(origin), paper_(paper), border_(border), closesSheet_(closesSheet) {}

  GCommand* Make(GCommand& command) const {
    GOwned<GCommandComposite> bundle(new GCommandComposite(0));
    bundle->Insert(GNupFilter::MakeCellFrame(cell_, origin_, paper_, border_));
    if (closesSheet_) {
      bundle->Insert(&command);
    } else {
      GState* settings = command.GetAttributes();
      bundle->Insert(settings != nullptr ? new GNullCommand(settings, 0) : new GNullCommand(0));
    }
    return bundle.release();
  }
  void Apply(GCommand&) const override {}
  GCommand* Replacement(GCommand& command) const override { return ReadBack(Make(command)); }
  bool MayMake(RWClassID id) const override {
    return id == GCommandComposite::kClassId || id == GNullCommand::kClassId ||
           (border_ != 0 && id == GRectangleGraphic::kClassId);
  }
  bool Same(const GNupPlacement& cell, GMediaPoint origin, GMediaSize paper, int32_t border, bool closesSheet) const {
    return cell_ == cell && origin_ == origin && paper_ == paper && border_ == border && closesSheet_ == closesSheet;
  }

 private:
  GNupPlacement cell_;
  GMediaPoint origin_;
  GMediaSize paper_;
  int32_t border_;
  bool closesSheet_;
};

// The edit among `edits` that makes the same, else a new one, kept among the
// last a sheet's worth made: pages laid out alike share one.
template <class Edit, class... Args>
std::shared_ptr<const Edit> AlikeOrNew(std::vector<std::shared_ptr<const GReplayEdit>>& edits, const Args&... args) {
  for (const std::shared_ptr<const GReplayEdit>& made : edits)
    if (static_cast<const Edit&>(*made).Same(args...)) return std::static_pointer_cast<const Edit>(made);
  auto edit = std::make_shared<const Edit>(args...);
  if (edits.size() >= static_cast<size_t>(GNupFilter::kMaxPagesPerSheet)) edits.erase(edits.begin());
  edits.push_back(edit);
  return edit;
}

}  // namespace

GCommand* GNupFilter::StartPage(GCommand* command) {
  GState* settings = command->GetAttributes();
  const int16_t raw = Value(settings, A::Orientation, 0);
  if (auto* media = dynamic_cast<GMedia*>(Find(settings, A::CurrentMedia))) pageMedia_ = *media;
  pageOrientation_ = NormalizeAngle(raw);
  if (job_ != nullptr) job_->ReorientMedia(&pageMedia_, pageOrientation_);
  const size_t k = static_cast<size_t>(pageCounter_) % placements_.size();
  placement_ = placements_[k].FitTransform(PageBox(pageMedia_, pageOrientation_));
  placementEdit_.reset();
  if (k == 0) {
    if (raw == 270 || raw == 180) {
      if (sheetRotation_ == 90) sheetRotation_ = 270;
      else if (sheetRotation_ == 0) sheetRotation_ = 180;
    }
    if (NormalizeAngle(requestedSheetMedia_.GetOrientation()) != sheetRotation_ && job_ != nullptr)
      job_->ReorientMedia(&requestedSheetMedia_, sheetRotation_);
    if (requestedSheetMedia_.String2() != pageMedia_.String2())
      requestedSheetMedia_.SetString2(pageMedia_.String2().c_str());
  }
  const bool flip = k == 0 && sheetRotation_ != documentOrientation_;
  const bool opensSheet = k == 0;
  const auto edit =
      AlikeOrNew<GCellStart>(cellStarts_, opensSheet, sheetRotation_, requestedSheetMedia_, flip, placement_);
  GCommand* made = edit->Make(*command);
  Made(command, made, edit);
  return made;
}

void GNupFilter::Made(const GCommand* read, const GCommand* made, std::shared_ptr<const GReplayEdit> edit) {
  lastRead_ = read;
  lastMade_ = made;
  lastEdit_ = std::move(edit);
}

std::shared_ptr<const GReplayEdit> GNupFilter::ReplacementEdit(const GCommand& read, const GCommand& made) {
  std::shared_ptr<const GReplayEdit> edit;
  if (&read == lastRead_ && &made == lastMade_) edit = lastEdit_;
  Made(nullptr, nullptr, nullptr);
  return edit;
}

GCommand* GNupFilter::MakeCellFrame(const GNupPlacement& cell, GMediaPoint origin, GMediaSize paper, int32_t border) {
  GOwned<GGraphicBundle> state(new GGraphicBundle());
  state->Add(new GTransformAttribute(0, {origin.x, origin.y}, {1.0f, 1.0f}));
  state->Add(new GClipToSingleRectangle(
      GRect{static_cast<int16_t>(-origin.x), static_cast<int16_t>(-origin.y),
            static_cast<int16_t>(paper.width - origin.x), static_cast<int16_t>(paper.height - origin.y)},
      GClip::kNonZeroWinding, GClip::kInterior, GGraphicBundle::kClipId));
  state->Add(new GFillMode(0, GGraphicBundle::kFillModeId));
  state->Add(new GRasterOperation(240, GRasterOperation::kTernary, GGraphicBundle::kRasterOperationId));
  GCommand* frame = nullptr;
  if (border == 0) {
    frame = new GNullCommand(state.get(), 0);
    state.release();
    return frame;
  }
  // The frame is only stroked: the brush of the page's last fill must not
  // paint the cell over.
  state->Add(new GNoBrush(GGraphicBundle::kBrushId));
  state->Add(new GPen(2, new GColorPaint(new GRGBColor(0, 0, 0, 255)), GGraphicBundle::kPenId));
  const GRect box{static_cast<int16_t>(cell.x - origin.x - 1), static_cast<int16_t>(cell.y - origin.y - 1),
                  static_cast<int16_t>(cell.x + cell.width - origin.x + 1),
                  static_cast<int16_t>(cell.y + cell.height - origin.y + 1)};
  frame = new GRectangleGraphic(box, state.get(), 0);
  state.release();
  return frame;
}

GCommand* GNupFilter::EndPage(GCommand* command) {
  const GNupPlacement& cell = placements_[static_cast<size_t>(pageCounter_) % placements_.size()];
  const GMediaPoint origin = sheetMedia_.ImageableOrigin();
  const GMediaSize paper = sheetMedia_.PaperSize();
  const bool closes = ++pageCounter_ >= pagesPerSheet_;
  if (closes) pageCounter_ = 0;
  const auto edit = AlikeOrNew<GCellEnd>(cellEnds_, cell, origin, paper, border_, closes);
  GCommand* made = edit->Make(*command);
  Made(command, made, edit);
  return made;
}

GCommand* GNupFilter::RewriteGraphic(GCommand* command) {
  if (PlaceGraphic(*command, placement_, pageMedia_.ImageableSize())) command->SetChanged();
  return command;
}

namespace {

// What a placement changes in a graphic's settings, found in one pass over the
// group's own children in place of the component protocol's depth-first
// searches (a pair of virtual calls per node each). The pass answers only for
// the groups whose searches are those of their child list and that hold no
// nested group (the searches would look inside it); otherwise they decide.
struct PlacedChildren {
  GTransformAttribute* transform = nullptr;
  size_t transformIndex = 0;
  MPersistentComponent* clipToPage = nullptr;
  // Any other clip, which the page cut may narrow.
  GClip* clip = nullptr;
  // Whether a child other than that clip has the id of the clip made for it.
  bool clipIdTaken = false;
};

bool FindPlacedChildren(const GState& group, PlacedChildren& found) {
  const RWClassID kind = group.isA();
  if (kind != GGraphicBundle::kClassId && kind != kStateClassId) return false;
  const GChildRange children = group.Children().Items();
  for (size_t i = 0; i < children.size(); ++i) {
    MPersistentComponent* child = children[i].Get();
    const RWClassID type = child->isA();
    if (type == GTransformAttribute::kClassId) {
      // The exact class, as the searches' cast would take it.
      if (typeid(*child) != typeid(GTransformAttribute)) return false;
      if (found.transform == nullptr) {
        found.transform = static_cast<GTransformAttribute*>(child);
        found.transformIndex = i;
      }
    } else if (type == GClipToPage::kClassId) {
      if (found.clipToPage == nullptr) {
        found.clipToPage = child;
        continue;
      }
    } else if (child->IsComposite() != 0) {
      return false;
    }
    if (child->GetId() == GGraphicBundle::kClipId) {
      found.clipIdTaken = true;
      if (found.clip == nullptr) found.clip = dynamic_cast<GClip*>(child);
    }
  }
  return true;
}

// Composes the held transform with the placement where it is, when adding a
// new composed one would replace it in its place: the group is its only
// holder and no child before it has its id. The result is what the
// replacement would leave: an equal composition keeps the object as it was,
// a different one reads as the new object would (pending, the serial number
// it would have had). Either way two numbers are taken, as the new object and
// Compose's temporary took them, so the numbers of what is made after it stay
// as they were.
bool FollowInPlace(const GState& group, const PlacedChildren& found, const GTransformAttribute& placement,
                   bool asStored) {
  GTransformAttribute& own = *found.transform;
  if (own.GetReferenceCount() != 0) return false;
  const GChildRange children = group.Children().Items();
  for (size_t i = 0; i < found.transformIndex; ++i)
    if (children[i]->GetId() == own.GetId()) return false;
  const int32_t serial = own.GetSerialNumber();
  own.AssignSerialNumber();
  own.AssignSerialNumber();
  if (own.FollowBy(placement, asStored)) {
    own.SetState(1);
  } else {
    own.SetSerialNumber(serial);
  }
  return true;
}

void AddComposed(GState& group, const GTransformAttribute& own, const GTransformAttribute& placement,
                 bool asStored) {
  auto* composed = new GTransformAttribute;
  GTransformAttribute::Compose(*composed, placement, own);
  composed->SetId(own.GetId());
  if (asStored) composed->SetScale(GTransformAttribute::AsStored(composed->GetScale()));
  group.Add(composed);
}

GClipToSingleRectangle* LogicalPageClip(const GMediaSize& area) {
  return new GClipToSingleRectangle(GRect{0, 0, area.width, area.height}, GClip::kNonZeroWinding, GClip::kInterior,
                                    GGraphicBundle::kClipId);
}

// A clip to the whole page becomes one to the logical page; true when the
// group had one.
bool ClipToLogicalPage(GState& group, const GMediaSize& area) {
  MPersistentComponent* page = group.RemoveByClassId(GClipToPage::kClassId);
  if (page == nullptr) return false;
  DeleteIfUnreferenced(page);
  group.Add(LogicalPageClip(area));
  return true;
}

// The same for the clip the one pass found.
void ReplaceClipToPage(GState& group, const PlacedChildren& found, const GMediaSize& area) {
  DeleteIfUnreferenced(group.Remove(found.clipToPage));
  GClipToSingleRectangle* clip = LogicalPageClip(area);
  // Add appends a clip whose id no child has, by the group's own insertion.
  if (found.clipIdTaken) {
    group.Add(clip);
  } else {
    group.GAttributeComposite::Insert(clip);
  }
}

// The searches of the component protocol, for groups the one pass does not answer.
bool PlaceSearching(GState& group, const GTransformAttribute& placement, const GMediaSize& area, bool asStored) {
  bool changed = false;
  if (auto* own = dynamic_cast<GTransformAttribute*>(group.FindByClassId(GTransformAttribute::kClassId))) {
    AddComposed(group, *own, placement, asStored);
    changed = true;
  }
  return ClipToLogicalPage(group, area) || changed;
}

bool PlaceFound(GState& group, const PlacedChildren& found, const GTransformAttribute& placement,
                const GMediaSize& area, bool asStored) {
  if (found.transform != nullptr && !FollowInPlace(group, found, placement, asStored)) {
    // The group's Add places the new transform: the clip is then searched for.
    AddComposed(group, *found.transform, placement, asStored);
    ClipToLogicalPage(group, area);
    return true;
  }
  if (found.clipToPage == nullptr) return found.transform != nullptr;
  ReplaceClipToPage(group, found, area);
  return true;
}

}  // namespace

bool GNupFilter::PlaceGraphic(GCommand& command, const GTransformAttribute& placement, const GMediaSize& area,
                              bool asStored) {
  GState* group = command.GetAttributes();
  // A text call's parts carry their own clips.
  if (group == nullptr) return pagecut::CutParts(command, area);
  PlacedChildren found;
  bool changed = false;
  if (FindPlacedChildren(*group, found)) {
    changed = PlaceFound(*group, found, placement, area, asStored);
    // A clip to the page became one to its area; any other is cut there.
    if (found.clipToPage == nullptr && found.clip != nullptr)
      changed = pagecut::CutHeldClip(*group, *found.clip, area) || changed;
  } else {
    changed = PlaceSearching(*group, placement, area, asStored);
    changed = pagecut::CutGroup(*group, area) || changed;
  }
  command.SetAttributes(group);
  return pagecut::CutParts(command, area) || changed;
}

namespace {

// A graphic's placement in its cell, made when a page file replays it.
class GCellPlacement : public GReplayEdit {
 public:
  GCellPlacement(const GTransformAttribute& placement, const GMediaSize& area) : placement_(placement), area_(area) {}
  // The composed transform as the file keeps it: its scales as 32-bit
  // floats; the clip is whole numbers and the rest came from the file.
  void Apply(GCommand& command) const override { GNupFilter::PlaceGraphic(command, placement_, area_, true); }
  bool ReadsBackAsMade() const override { return true; }
  bool Same(const GTransformAttribute& placement, const GMediaSize& area) const {
    return area_ == area && placement_.IsDeepEqual(&placement);
  }

 private:
  GTransformAttribute placement_;
  GMediaSize area_;
};

}  // namespace

std::shared_ptr<const GReplayEdit> GNupFilter::ReplayEdit(RWClassID id) {
  // What Transform does to a plain command: it passes without a layout.
  if (placements_.empty()) return nullptr;
  switch (id) {
    case GDocumentStart::kClassId:
    case GPageStart::kClassId:
    case GPageEnd::kClassId:
    case GDocumentEnd::kClassId:
    case kManualDuplexFirstHalfClassId:
    case GNoCommand::kClassId:
    case GErrorCommand::kClassId:
      return nullptr;
    default:
      // One edit for all of a page's graphics: a page file keeps them as one run.
      if (placementEdit_ == nullptr) placementEdit_ = CellEdit();
      return placementEdit_;
  }
}

std::shared_ptr<const GReplayEdit> GNupFilter::CellEdit() {
  return AlikeOrNew<GCellPlacement>(cellEdits_, placement_, pageMedia_.ImageableSize());
}
