/*
 * Swaps the media a page carries for the device's own record of the same paper and, in the scaling
 * mode, fits the page into that record's printable area. The document start picks the mode and
 * keeps the job, whose media pool the later lookups need. Each page start then refreshes the
 * cached media, substitute and transform when its media differs, and other commands get that
 * transform as they pass. When neither setting is on, the filter deactivates itself for the
 * document.
 */
#include "filters/emulatemarginsfilter.h"

#include <algorithm>

#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "settings/attrids.h"
#include "settings/mediapool.h"

PRN_REGISTER_CLASS(GEmulateMarginsFilter);

namespace A = AttributeId;
using namespace filtersettings;

void GEmulateMarginsFilter::restoreGuts(RWvistream& stream) {
  GPageTransformFilter::restoreGuts(stream);
  ResetTransform();
}

// Standard papers are looked up by key, orientation and resolution. Keys from kFirstCustom up use
// the pool's custom maximum record, which supplies only the margins. On false, `substitute` is
// left untouched.
bool GEmulateMarginsFilter::FindSubstitute(const GMedia& page, GMedia& substitute) const {
  GMediaPool* pool = job_ != nullptr ? job_->GetMediaPool() : nullptr;
  if (pool == nullptr) return false;
  const MediaKey key = page.GetMediaKey();
  if (key < MediaKeys::kFirstCustom) {
    GMedia* found = pool->FindMedia(key, page.GetOrientation(), page.GetResolutionX(), page.GetResolutionY());
    if (found == nullptr) return false;
    substitute = *found;
    // The pool's record is copied first, so the page's own second string replaces the one that
    // came with it.
    substitute.SetString2(page.String2().c_str());
    return true;
  }
  GMedia* custom =
      pool->FindMedia(MediaKeys::kCustomMaximum, page.GetOrientation(), page.GetResolutionX(), page.GetResolutionY());
  if (custom == nullptr) return false;
  substitute = page;
  const GMediaSize paper = page.PaperSize();
  // Keeps the custom record's total margins on the page's paper: with a record 2000 wide and 1900
  // printable, a page 3000 wide gets 3000 + 1900 - 2000 = 2900.
  const GMediaSize area{static_cast<int16_t>(paper.width + custom->ImageableSize().width - custom->PaperSize().width),
                        static_cast<int16_t>(paper.height + custom->ImageableSize().height - custom->PaperSize().height)};
  substitute = GMedia(page.NameString().c_str(), paper, area, custom->ImageableOrigin(), page.GetOrientation(),
                      page.GetMediaKey(), page.GetResolutionX(), page.GetResolutionY(), page.GetId(), page.GetCode(),
                      page.String1().c_str(), page.String2().c_str());
  return true;
}

GTransformAttribute GEmulateMarginsFilter::FitInto(const GMedia& page, const GMedia& substitute) const {
  const GMediaSize paper = page.PaperSize();
  int16_t left = substitute.ImageableOrigin().x;
  int16_t top = substitute.ImageableOrigin().y;
  int16_t right = substitute.GetMargins().width;
  int16_t bottom = substitute.GetMargins().height;
  // The larger margin of each pair goes on both sides: left 50 and right 30 on paper 2000 wide
  // become 50 and 50, leaving 1900 instead of 1920.
  if (symmetricMargins_ != 0) {
    left = right = std::max(left, right);
    top = bottom = std::max(top, bottom);
  }
  const GMediaSize available{static_cast<int16_t>(paper.width - right - left),
                             static_cast<int16_t>(paper.height - bottom - top)};
  return FitPrintableArea(page, GMediaPoint{left, top}, available, paper);
}

GPeripheral::Scale GEmulateMarginsFilter::GetScale(GState* documentGroup, GState* pageGroup, int32_t, int32_t output) {
  if (output == 3) return {0.0f, 0.0f};
  GMedia* page = Media(pageGroup);
  GMedia substitute;
  if (Value(documentGroup, A::EmulateMargins, 0) != 1 || page == nullptr || !FindSubstitute(*page, substitute))
    return {1.0f, 1.0f};
  return FitInto(*page, substitute).GetScale();
}

void GEmulateMarginsFilter::StartDocument(GDocumentStart& start) {
  job_ = start.GetJob();
  ResetTransform();
  pageMedia_ = GMedia();
  substitute_ = GMedia();
  GState* settings = start.GetAttributes();
  // Emulated margins win when both settings are 1.
  if (Value(settings, A::EmulateMargins, 0) == 1) {
    changeFlags_ = 42, substituteOnly_ = 0, symmetricMargins_ = 1;
  } else if (Value(settings, A::SymmetricMargins, 0) == 1) {
    changeFlags_ = 42, substituteOnly_ = 1;
  } else {
    changeFlags_ = 0;
    Deactivate();
    return;
  }
  Activate();
}

GCommand* GEmulateMarginsFilter::StartPage(GCommand* start) {
  GState* settings = start->GetAttributes();
  if (settings == nullptr) return start;
  MPersistentComponent* removed = settings->RemoveById(A::CurrentMedia);
  auto* page = dynamic_cast<GMedia*>(removed);
  // A run of pages with equal media reuses the last lookup and transform. A page without media
  // also keeps them.
  if (page != nullptr && !page->IsDeepEqual(&pageMedia_)) {
    pageMedia_ = *page;
    ResetTransform();
    if (!FindSubstitute(pageMedia_, substitute_)) {
      // Without a device record the page keeps its own media, and the transform stays as reset.
      substitute_ = pageMedia_;
    } else if (substituteOnly_ == 0) {
      transform_ = FitInto(pageMedia_, substitute_);
    }
  }
  // `removed` may be gone after this, so `page` is only tested for null below.
  DeleteIfUnreferenced(removed);
  // The page's transform is worked out on the page's own media.
  if (page != nullptr) {
    auto* media = new GMedia(pageMedia_);
    media->SetId(A::CurrentMedia);
    settings->Add(media);
  }
  // The generator takes a page's transform from the graphic state that
  // follows the page start.
  GCommand* result = ApplyToPage(start, substituteOnly_ != 0 ? PageRule::kKeep : PageRule::kComposeFromOrigin, true);
  // The substitute goes in only after ApplyToPage has worked with the page's own media.
  if (page != nullptr) {
    DeleteIfUnreferenced(settings->RemoveById(A::CurrentMedia));
    auto* substitute = new GMedia(substitute_);
    substitute->SetId(A::CurrentMedia);
    settings->Add(substitute);
  }
  return result;
}

GCommand* GEmulateMarginsFilter::Transform(GCommand* command) {
  switch (command->isA()) {
    case GDocumentStart::kClassId:
      StartDocument(*static_cast<GDocumentStart*>(command));
      return command;
    case GPageStart::kClassId:
      return StartPage(command);
    case GDocumentEnd::kClassId:
      changeFlags_ = kIdleFlags;
      return command;
    default:
      return substituteOnly_ == 0 ? ApplyToCommand(command) : command;
  }
}
