/*
 * Moves a document's pages onto the target paper by rewriting media settings and transforms. The
 * document start stores the target, the scale flag and the job and puts a copy of the target in
 * place of the current media. Each page start then works out its own transform from the page's
 * media and the turned target, and other commands go to the base class's ApplyToCommand. GetScale
 * answers from the settings it is given and does its turning on a copy.
 */
#include "filters/fittosizefilter.h"

#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "settings/attrids.h"

PRN_REGISTER_CLASS(GFitToSizeFilter);

namespace A = AttributeId;
using namespace filtersettings;

namespace {
constexpr int32_t kTargetMedia = 273;
}  // namespace

bool GFitToSizeFilter::IsDeepEqual(const MPersistentComponent* other) const {
  if (!GPageTransformFilter::IsDeepEqual(other)) return false;
  return other == this || targetMedia_.IsDeepEqual(&static_cast<const GFitToSizeFilter*>(other)->targetMedia_);
}

// Only the target is stored. The transform and the page media belong to a running document, so
// both start over after a read.
void GFitToSizeFilter::RestoreOwnFields(RWvistream& stream) {
  targetMedia_.restoreGuts(stream);
  ResetTransform();
  pageMedia_ = GMedia();
}

bool GFitToSizeFilter::SameMedia(const GMedia& a, const GMedia& b) {
  return a.GetMediaKey() == b.GetMediaKey() && a.PaperSize() == b.PaperSize() &&
         a.ImageableSize() == b.ImageableSize() && a.ImageableOrigin() == b.ImageableOrigin();
}

// With the scale flag the page is fitted into the printable area; without it the paper centres are
// aligned at full size. The offset counts from the target's printable origin: paper 5000 wide on
// 6000, with origins at 100 and 150, gives 500 + 100 - 150 = 450.
GTransformAttribute GFitToSizeFilter::TransformFor(const GMedia& page, const GMedia& target) const {
  if (scaleFlag_ != 0) return FitPrintableArea(page, target.ImageableOrigin(), target.ImageableSize(), target.PaperSize());
  const auto x = (target.PaperSize().width - page.PaperSize().width) / 2 + page.ImageableOrigin().x -
                 target.ImageableOrigin().x;
  const auto y = (target.PaperSize().height - page.PaperSize().height) / 2 + page.ImageableOrigin().y -
                 target.ImageableOrigin().y;
  return GTransformAttribute(0, {static_cast<int16_t>(x), static_cast<int16_t>(y)}, {1.0f, 1.0f});
}

GPeripheral::Scale GFitToSizeFilter::GetScale(GState* documentGroup, GState* pageGroup, int32_t, int32_t output) {
  if (output == 3) return {0.0f, 0.0f};
  auto* target = dynamic_cast<GMedia*>(Find(documentGroup, kTargetMedia));
  GMedia* page = Media(pageGroup);
  if (Value(documentGroup, A::FitToOtherSize, 0) != 1 || target == nullptr || page == nullptr ||
      SameMedia(*page, *target) || Value(documentGroup, A::ScalePage, 0) == 0)
    return {1.0f, 1.0f};
  // Until a document start has stored a target with a width, the one in the settings serves. The
  // turn is made on this copy, so neither source changes.
  GMedia turned(targetMedia_.PaperSize().width > 0 ? targetMedia_ : *target);
  if (job_ != nullptr) job_->ReorientMedia(&turned, NormalizeAngle(Value(pageGroup, A::Orientation, 0)));
  const GTransformAttribute fit = FitPrintableArea(*page, turned.ImageableOrigin(), turned.ImageableSize(), turned.PaperSize());
  return fit.GetScale();
}

void GFitToSizeFilter::StartDocument(GDocumentStart& start) {
  ResetTransform();
  pageMedia_ = GMedia();
  targetMedia_ = GMedia();
  job_ = start.GetJob();
  GState* settings = start.GetAttributes();
  auto* target = dynamic_cast<GMedia*>(Find(settings, kTargetMedia));
  if (Value(settings, A::FitToOtherSize, 0) != 1 || target == nullptr) {
    Deactivate();
    return;
  }
  targetMedia_ = *target;
  auto* media = new GMedia(*target);
  media->SetId(A::CurrentMedia);
  // Another paper size, the same paper: the filters after this one (the
  // letterhead's among them) still see the job's media type.
  if (GMedia* old = Media(settings)) media->SetString2(old->String2().c_str());
  // This may free the old media, which is why its string was read first.
  DeleteIfUnreferenced(settings->RemoveById(A::CurrentMedia));
  settings->Add(media);
  scaleFlag_ = Value(settings, A::ScalePage, 0);
  Activate();
}

GCommand* GFitToSizeFilter::StartPage(GCommand& start) {
  GState* settings = start.GetAttributes();
  GMedia* page = Media(settings);
  if (page == nullptr) return &start;
  if (SameMedia(*page, targetMedia_)) {
    // The page's own graphics keep their transforms too.
    ResetTransform();
    return &start;
  }
  pageMedia_ = *page;
  auto* target = new GMedia(targetMedia_);
  // Turns a copy to the page's orientation; targetMedia_ stays as the document start gave it, for
  // the next page's comparison and turn.
  if (job_ != nullptr) job_->ReorientMedia(target, NormalizeAngle(Value(settings, A::Orientation, 0)));
  target->SetString2(pageMedia_.String2().c_str());
  target->SetId(A::CurrentMedia);
  transform_ = TransformFor(pageMedia_, *target);
  // The generator takes a page's transform from the graphic state that
  // follows the page start.
  GCommand* result = ApplyToPage(&start, PageRule::kComposeFromOrigin, true);
  // pageMedia_ was copied before this, as the removal may free what `page` points to.
  DeleteIfUnreferenced(settings->RemoveById(A::CurrentMedia));
  settings->Add(target);
  return result;
}

GCommand* GFitToSizeFilter::Transform(GCommand* command) {
  switch (command->isA()) {
    case GDocumentStart::kClassId:
      StartDocument(*static_cast<GDocumentStart*>(command));
      return command;
    case GPageStart::kClassId:
      return StartPage(*command);
    default:
      return ApplyToCommand(command);
  }
}
