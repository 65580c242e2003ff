/*
 * Follows the page starts of a document and, at its end or at the first-half marker of a
 * manual-duplex job, replaces the command by a bundle: a blank page if one is needed, the cover
 * page, then the command itself. DocumentStart picks the mode and clears the state that NotePage
 * updates for each page and CoverAndEnd uses. Transform deals with page starts and end commands
 * itself and hands only the document start to the base class.
 */
#include "filters/backcoverfilter.h"

#include "core/configuration.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "settings/attrids.h"
#include "settings/media.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GBackCoverFilter);

namespace A = AttributeId;
using namespace filtersettings;

namespace {

constexpr int32_t kCoverMode = 920;
constexpr int32_t kManualDuplexSingle = 1010;

}  // namespace

uint16_t GBackCoverFilter::DocumentStart(GDocumentStart& command) {
  GConfiguration* device = DeviceConfiguration(command.GetJob());
  manualDuplexDevice_ = Value(device, A::ManualDuplex, 0) != 0 && Find(device, kManualDuplexSingle) != nullptr ? 1 : 0;
  GState* settings = command.GetAttributes();
  mode_ = Value(settings, kCoverMode, 0);
  // Mode 2 needs both a source and a media type of its own; if either is missing, the document
  // gets no cover.
  if (mode_ == 2) {
    auto* type = dynamic_cast<GStringAttribute*>(Find(settings, A::MediaType973));
    if (Has(settings, A::InputBin921) && type != nullptr) {
      coverSource_ = Value(settings, A::InputBin921, 0);
      coverMediaType_ = type->String();
    } else {
      mode_ = 0;
    }
  }
  if (mode_ == 0) {
    Deactivate();
    return 0;
  }
  duplex_ = Value(settings, A::Duplex, 0);
  lastMediaKey_ = 0;
  pageParity_ = 0;
  lastSource_ = 0;
  lastMediaType_.clear();
  lastPageSettings_.Release();
  Activate();
  return 0;
}

void GBackCoverFilter::NotePage(GCommand& start) {
  // Odd means the latest page is on the front of a sheet. Three pages on the same media count 1,
  // 2, 3, so the last sheet's back is free. If page 2 changes media, its count of 2 becomes 3
  // below, as it starts a new sheet.
  ++pageParity_;
  lastPageSettings_ = CopyGroup(start);
  GState* settings = start.GetAttributes();
  GMedia* media = Media(settings);
  const std::string type = media != nullptr ? media->String2() : std::string();
  const int16_t source = Value(settings, A::PaperSource, 0);
  // The count only grows within a document, so 1 means the first page, whose source and type the
  // cover takes in mode 1.
  if (pageParity_ == 1 && mode_ == 1) {
    coverSource_ = source;
    coverMediaType_ = type;
  }
  const int16_t key = media != nullptr ? static_cast<int16_t>(media->GetMediaKey()) : 0;
  // A change of media starts a new sheet.
  if (key != lastMediaKey_ || type != lastMediaType_ || source != lastSource_) pageParity_ |= 1;
  lastMediaKey_ = key;
  lastMediaType_ = type;
  lastSource_ = source;
}

GCommand* GBackCoverFilter::CoverAndEnd(GCommand* end) {
  auto* bundle = new GCommandComposite(0);
  auto* last = lastPageSettings_.As<GState>();
  // Fills the free back of the last sheet, or the cover would print there. The blank keeps the
  // last page's media, as it shares that sheet.
  if ((pageParity_ & 1) != 0 && duplex_ != 0 && manualDuplexDevice_ == 0) {
    auto* blank = last != nullptr ? static_cast<GState*>(last->DeepCopy()) : new GState(kPageGroupId);
    bundle->Insert(new GPageStart(blank, 0));
    bundle->Insert(new GPageEnd(0));
  }
  // A second copy, because the source and type are changed on it and the blank page must not see
  // that.
  auto* cover = last != nullptr ? static_cast<GState*>(last->DeepCopy()) : new GState(kPageGroupId);
  if (GMedia* media = Media(cover)) media->SetString2(coverMediaType_.c_str());
  SetValue(cover, A::PaperSource, coverSource_);
  bundle->Insert(new GPageStart(cover, 0));
  bundle->Insert(new GPageEnd(0));
  bundle->Insert(end);
  lastPageSettings_.Release();
  return bundle;
}

GCommand* GBackCoverFilter::Transform(GCommand* command) {
  const RWClassID id = command->isA();
  if (id == GDocumentStart::kClassId) {
    coverDone_ = false;
    return GPeripheral::Transform(command);
  }
  if (id == GPageStart::kClassId) {
    NotePage(*command);
    return command;
  }
  if (id == GDocumentEnd::kClassId || id == kManualDuplexFirstHalfClassId) {
    // The marker of a manual-duplex job follows the last page: the cover
    // joins the pages there, so the halves are made with it.
    if (coverDone_) {
      // The cover already went out at the marker; clearing the flag here readies it for the next
      // document.
      if (id == GDocumentEnd::kClassId) coverDone_ = false;
      return command;
    }
    if (id == kManualDuplexFirstHalfClassId) coverDone_ = true;
    return CoverAndEnd(command);
  }
  if (id == GJobAbort::kClassId) {
    lastPageSettings_.Release();
    coverDone_ = false;
  }
  return command;
}
