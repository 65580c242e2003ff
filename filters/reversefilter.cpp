/*
 * Spools the pages of a document and hands them on in reverse. DocumentStart decides from the
 * settings whether the filter acts, and the page and document handlers do nothing unless spooling
 * runs. PageStart and PageEnd store the pages and count them in pageCounter_, whose parity tells
 * fronts from backs for letterhead duplex. DocumentEnd, or FirstHalf at the marker, has
 * EmitBackwards write the stored pages into the recording.
 */
#include "filters/reversefilter.h"

#include "core/configuration.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "settings/attrids.h"
#include "settings/media.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GReverseFilter);

namespace A = AttributeId;
using namespace filtersettings;

namespace {

constexpr int32_t kLetterheadSwitch = 1116;
const std::string kLetterhead = "Letterhead";

}  // namespace

GReverseFilter::GReverseFilter() : GSpoolingFilter(".rpg", ".rft") {}
GReverseFilter::GReverseFilter(const GReverseFilter& other) : GSpoolingFilter(other) {}

uint16_t GReverseFilter::DocumentStart(GDocumentStart& command) {
  GState* settings = command.GetAttributes();
  if (settings == nullptr) return 0;
  // Without a page order the value is -1, which matches neither test below, so the document is not
  // reversed.
  const int16_t order = Has(settings, A::PageOrder) ? Value(settings, A::PageOrder, 0) : -1;
  const int16_t letterheadSwitch = Value(settings, kLetterheadSwitch, 0);
  bool acts = false;
  if (letterheadSwitch == 0) {
    acts = order == 1;
  } else {
    // With the switch set, a duplex document is reversed on order 0 instead of 1; a one-sided one
    // still needs 1.
    const int16_t duplex = Value(settings, A::Duplex, 0);
    acts = (duplex != 0 && order == 0) || (duplex == 0 && order == 1);
  }
  if (!acts) {
    Deactivate();
    return 0;
  }
  GConfiguration* device = DeviceConfiguration(command.GetJob());
  letterheadDuplex_ = HasDuplexUnit(device) && MediaType(settings) == kLetterhead &&
                              Value(settings, A::Duplex, 0) != 0 && Value(settings, A::StraightPaperPath, 0) == 0
                          ? 1
                          : 0;
  // Letterhead keeps its own order: its blank pages keep each sheet's media.
  sheets_ = letterheadDuplex_ == 0 && PrinterDuplexes(device, settings) ? 1 : 0;
  firstPageSettings_.Release();
  lastSource_ = 0;
  sheetBreak_ = 0;
  lastMediaType_.clear();
  if (!BeginSpool(command)) return SpoolFailure();
  return 0;
}

uint16_t GReverseFilter::PageStart(GPageStart& command) {
  if (!IsSpooling()) return 0;
  GState* settings = command.GetAttributes();
  if (letterheadDuplex_ != 0 && pageCounter_ == 0) firstPageSettings_ = CopyGroup(command);
  // The counter holds the pages spooled before this one, blanks included, so an odd value means
  // this page would be a back.
  const bool backSide = (pageCounter_ & 1) != 0 && letterheadDuplex_ != 0;
  const std::string type = MediaType(settings);
  if (!type.empty()) {
    if (backSide && type != kLetterhead && type != lastMediaType_) sheetBreak_ = 1;
    lastMediaType_ = type;
  }
  if (Has(settings, A::PaperSource)) {
    const int16_t source = Value(settings, A::PaperSource, 0);
    if (backSide && source != lastSource_) sheetBreak_ = 1;
    lastSource_ = source;
  }
  ++pageCounter_;
  return OpenPage(command, pageCounter_);
}

uint16_t GReverseFilter::PageEnd(GPageEnd& command) {
  if (!IsSpooling()) return 0;
  GCountedRef page;
  if (uint16_t code = ClosePage(command, page)) return code;
  // The blank must go in before the closed page. With letterhead on page 1 and plain media on page
  // 2, the blank becomes the back of sheet one and the plain page the front of sheet two; counting
  // the blank keeps the parity right.
  if (sheetBreak_ != 0 && firstPageSettings_) {
    GCountedRef blank(NewBlankPage(firstPageSettings_.As<GState>()));
    AppendPage(static_cast<GCommand*>(blank.Get()));
    ++pageCounter_;
  }
  if (page) AppendClosedPage(page);
  sheetBreak_ = 0;
  return 0;
}

uint16_t GReverseFilter::DocumentEnd(GDocumentEnd& command) {
  if (!IsSpooling()) return 0;
  // An odd count leaves the last sheet without a back. The blank starts from the first page's
  // settings, then takes the source and media type last seen, to match its front.
  if (letterheadDuplex_ != 0 && firstPageSettings_ && (pageCounter_ & 1) != 0) {
    auto* settings = dynamic_cast<GState*>(firstPageSettings_->DeepCopy());
    // Settings without a paper source yield the default, lastSource_ itself, and so stay
    // unchanged.
    if (Value(settings, A::PaperSource, lastSource_) != lastSource_) SetValue(settings, A::PaperSource, lastSource_);
    GMedia* media = Media(settings);
    if (media != nullptr && media->String2() == kLetterhead && !lastMediaType_.empty() &&
        lastMediaType_ != kLetterhead)
      media->SetString2(lastMediaType_.c_str());
    GCountedRef blank(NewBlankPage(settings));
    DeleteIfUnreferenced(settings);
    AppendPage(static_cast<GCommand*>(blank.Get()));
    ++pageCounter_;
  }
  firstPageSettings_.Release();
  EmitBackwards();
  // The end command is recorded after the pages, and only then is the spool finished.
  InsertIntoRecording(&command);
  FinishSpool();
  sheetBreak_ = 0;
  return 0;
}

uint16_t GReverseFilter::FirstHalf(GCommand& marker) {
  if (!IsSpooling()) return 0;
  // Each half of a manual-duplex job comes out last page first; the second
  // half is spooled as well, so the backs still meet their fronts.
  EmitBackwards();
  InsertIntoRecording(&marker);
  // The recording handed on keeps the first half's pages.
  NewPages();
  sheetBreak_ = 0;
  return 0;
}

// Sheets the printer turns itself keep their front and back: the sheets go
// backwards, each front before its back, a last front alone with a blank
// back. One-sided pages simply go backwards.
void GReverseFilter::EmitBackwards() {
  GSpooledPages& pages = Pages();
  ExpectPages(pages.size() + 1);
  if (sheets_ == 0) {
    for (size_t i = pages.size(); i-- > 0;) InsertPageIntoRecording(i);
    return;
  }
  // The blank gives the last front its partner at 2 * sheet + 1. Five pages become six, and the
  // loop emits indexes 4, 5, 2, 3, 0, 1.
  if ((pages.size() & 1) != 0) {
    const size_t last = pages.size() - 1;
    GCountedRef blank(pagespool::BlankPageLike(pages.At(last)));
    pages.Repark(last);
    AppendPage(static_cast<GCommand*>(blank.Get()));
  }
  for (size_t sheet = pages.size() / 2; sheet-- > 0;) {
    InsertPageIntoRecording(2 * sheet);
    InsertPageIntoRecording(2 * sheet + 1);
  }
}

// EmitBackwards is not called here, so pages still spooled are not handed on.
uint16_t GReverseFilter::JobAbort(GJobAbort& command) {
  if (IsSpooling()) Discard();
  firstPageSettings_.Release();
  sheetBreak_ = 0;
  return GPeripheral::JobAbort(command);
}

// The page arrives whole, without a PageStart call, so the first page's settings are read from the
// start command inside it.
void GReverseFilter::TakeWalkedPage(GCommand* page) {
  if (letterheadDuplex_ != 0 && pageCounter_ == 0) {
    GCountedRef start = pagespool::Peek(page, GPageStart::kClassId);
    if (auto* command = start.As<GCommand>()) firstPageSettings_ = CopyGroup(*command);
  }
  AppendPage(page);
  ++pageCounter_;
}
