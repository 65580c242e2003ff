/*
 * Turns a document into a booklet: it spools the pages, pads them to whole sheets, reorders them
 * and has a nested N-up filter lay out two pages per side. DocumentStart rewrites the document's
 * settings for this and starts the spool; page starts and ends, or whole pages through
 * TakeWalkedPage, fill it. Finish does the rest at the document end or at the first-half marker,
 * whichever comes first. The page counter, the spooled pages and the first page's settings are
 * shared by these steps and must stay in step.
 */
#include "filters/bookletfilter.h"

#include <utility>

#include "pipeline/commandcomposite.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/nullcommand.h"
#include "settings/attrids.h"
#include "settings/media.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GBookletFilter);

namespace A = AttributeId;
using namespace filtersettings;

namespace {

constexpr int32_t kBookletTargetMedia = 281;
constexpr int32_t kSheetOrder = 288;
constexpr RWClassID kGraphicKind = 602;
constexpr RWClassID kPassThroughKind = 608;

// The sheet media from the booklet's target paper, turned to the document's
// orientation.
GMedia* SheetMedia(const GMedia& target, int32_t orientation) {
  // For a target of 2100 by 2970 at orientation 0 and a document at 90, width and height are
  // swapped to 2970 by 2100 and the record says 90. A half turn keeps the dimensions and the
  // target's own orientation.
  const int32_t difference = NormalizeAngle(target.GetOrientation() - orientation);
  if (difference == 0) return new GMedia(target);
  GMediaSize paper = target.PaperSize();
  GMediaSize area = target.ImageableSize();
  GMediaPoint origin = target.ImageableOrigin();
  int32_t turned = target.GetOrientation();
  if (difference != 180) {
    std::swap(paper.width, paper.height);
    std::swap(area.width, area.height);
    std::swap(origin.x, origin.y);
    // The record says the orientation its dimensions have.
    turned = NormalizeAngle(orientation);
  }
  return new GMedia(nullptr, paper, area, origin, turned, target.GetMediaKey(), target.GetResolutionX(),
                    target.GetResolutionY(), 190, 0, nullptr, nullptr);
}

// Closes a spooled page's file; *failed when the store failed on the way.
void ClosePageFile(GCommand* page, bool* failed) {
  if (auto* store = dynamic_cast<GCommandCompositeOnDisk*>(page)) {
    // The error is read after the close, so that a failure while closing counts too.
    store->Close();
    if (store->GetError() != 0) *failed = true;
  }
}

}  // namespace

GBookletFilter::GBookletFilter() : GSpoolingFilter(".pg", ".fnt") {}
GBookletFilter::GBookletFilter(const GBookletFilter& other) : GSpoolingFilter(other) {}
GBookletFilter::~GBookletFilter() = default;

// Drops the nested filter, so the next use makes a fresh one.
void GBookletFilter::Reset() {
  GPeripheral::Reset();
  nested_.Release();
}

GNupFilter* GBookletFilter::Nested() {
  if (!nested_) {
    // Held before it is named: naming may run out of memory.
    nested_ = new GNupFilter;
    nested_.As<GNupFilter>()->SetName("Booklet::NupFilter");
  }
  auto* nup = nested_.As<GNupFilter>();
  // Set on each call, because the nested filter may outlive the call that made it.
  nup->SetJob(Job());
  return nup;
}

GPeripheral::Scale GBookletFilter::GetScale(GState*, GState* pageGroup, int32_t pageNumber, int32_t output) {
  if (output == 3 || !documentSettings_) return {0.0f, 0.0f};
  return Nested()->GetScale(documentSettings_.As<GState>(), pageGroup, pageNumber, output);
}

// ---- document start --------------------------------------------------------------------

uint16_t GBookletFilter::DocumentStart(GDocumentStart& command) {
  GDevice* job = command.GetJob();
  GState* settings = command.GetAttributes();
  if (settings == nullptr) return 0;
  // Without a booklet request, without a job, or when the device already reports a booklet, the
  // document passes unspooled.
  if (Value(settings, A::BookletPrinting, 0) == 0 || job == nullptr || job->IsBooklet()) {
    Deactivate();
    return 0;
  }
  binding_ = Value(settings, A::BookletPrinting, 0);
  if (binding_ > 0) changeFlags_ = kBookletChangeFlags;
  sheetOrder_ = Value(settings, kSheetOrder, 0);
  firstPageSettings_.Release();
  nested_.Release();
  // The settings are rewritten before they are copied, so that GetScale, which works from the
  // copy, sees the two-page layout and the sheet media.
  RewriteDocumentSettings(settings);
  documentSettings_ = static_cast<GState*>(settings->DeepCopy());
  if (!BeginSpool(command)) return SpoolFailure();
  return 0;
}

void GBookletFilter::RewriteDocumentSettings(GState* settings) {
  // An existing group goes first, so that the settings hold just one under this id.
  DeleteIfUnreferenced(settings->RemoveById(A::NupGroup));
  auto* nup = new GState(A::NupGroup);
  // Held until the settings take it: an attribute that cannot be made throws.
  GCountedRef holdNup(nup);
  nup->Add(new GValueAttribute(2, A::NupPages));
  nup->Add(new GValueAttribute(0, A::NupOrder));
  nup->Add(new GValueAttribute(0, A::NupBorder));
  settings->Add(nup);
  SetValue(settings, A::Duplex, 2);
  const int16_t orientation = Value(settings, A::Orientation, 0);
  GMedia* media = Media(settings);
  auto* target = dynamic_cast<GMedia*>(Find(settings, kBookletTargetMedia));
  // Without both media the current one stays, but the two-page layout and duplex are already set.
  if (media == nullptr || target == nullptr) return;
  GMedia* sheet = SheetMedia(*target, orientation);
  GCountedRef holdSheet(sheet);
  // The type has to be copied from the current media before that is removed and perhaps deleted
  // below. The sheet takes its dimensions from the target and its type from the document.
  sheet->SetString2(media->String2().c_str());
  sheet->SetId(A::CurrentMedia);
  DeleteIfUnreferenced(settings->RemoveById(A::CurrentMedia));
  settings->Add(sheet);
}

// ---- pages -----------------------------------------------------------------------------

uint16_t GBookletFilter::PageStart(GPageStart& command) {
  if (!IsSpooling()) return 0;
  ++pageCounter_;
  GState* settings = command.GetAttributes();
  if (settings == nullptr) {
    settings = new GState(kPageGroupId);
    command.SetAttributes(settings);
  }
  SetValue(settings, A::Duplex, 2);
  // Copied after duplex is set, so the blank pages made from it in Finish carry the duplex setting
  // as well.
  if (pageCounter_ == 1) firstPageSettings_ = CopyGroup(command);
  return OpenPage(command, pageCounter_);
}

uint16_t GBookletFilter::PageEnd(GPageEnd& command) {
  if (!IsSpooling()) return 0;
  GCountedRef page;
  if (uint16_t code = ClosePage(command, page)) return code;
  if (page) AppendClosedPage(page);
  return 0;
}

void GBookletFilter::TakeWalkedPage(GCommand* page) {
  // The same page-start work as a plain page's.
  pagespool::Edit(page, {GPageStart::kClassId}, [this](GCommand& start) {
    GState* settings = start.GetAttributes();
    if (settings == nullptr) return false;
    SetValue(settings, A::Duplex, 2);
    // The counter is raised only after the page is appended, so the first page is 0 here, not 1 as
    // in PageStart. The second test keeps the first copy if the page has more than one start.
    if (pageCounter_ == 0 && !firstPageSettings_) firstPageSettings_ = CopyGroup(start);
    return true;
  });
  AppendPage(page);
  ++pageCounter_;
}

GCommand* GBookletFilter::Transform(GCommand* command) {
  const RWClassID id = command->isA();
  // While a page is open, pass-through commands that are not graphics go into its store, so they
  // keep their place among the page's contents. An empty command goes on in their stead.
  if (IsSpooling() && OpenStore() != nullptr && command->IsKindOf(kPassThroughKind) && !command->IsKindOf(kGraphicKind)) {
    OpenStore()->Store(command);
    if (OpenStore()->GetError() != 0) {
      // The spool is given up as a whole, since a page lacking one of its commands must not be
      // printed.
      Discard();
      return WrapError(SpoolFailure(), command);
    }
    return new GNoCommand(0);
  }
  if (id == GDocumentStart::kClassId) firstHalfSeen_ = 0;
  // The booklet was already finished at the marker, so the document end goes on untouched; only
  // the next document start clears the flag.
  if (id == GDocumentEnd::kClassId && firstHalfSeen_ != 0) return command;
  if (id == kManualDuplexFirstHalfClassId) firstHalfSeen_ = 1;
  return GSpoolingFilter::Transform(command);
}

// ---- document end ----------------------------------------------------------------------

uint16_t GBookletFilter::DocumentEnd(GDocumentEnd& command) { return Finish(command); }

uint16_t GBookletFilter::FirstHalf(GCommand& marker) { return Finish(marker); }

// Pairs the pages from the outside in and swaps left and right on every other side. Eight pages
// with binding 2 give 1 8, 7 2, 3 6, 5 4; any other binding gives 8 1, 2 7, 6 3, 4 5. With sheet
// order 1 the groups of four are reversed, so the first case becomes 3 6 5 4 1 8 7 2. The count
// must be a multiple of 4, which Finish sees to. Page numbers start at 1.
std::vector<uint32_t> GBookletFilter::SheetOrder(uint32_t count, int16_t binding, int16_t sheetOrder) {
  std::vector<uint32_t> sides;  // pairs in side order from the outside, two pages each
  for (uint32_t i = 0; i < count / 2; ++i) {
    const uint32_t front = i + 1;
    const uint32_t back = count - i;
    const bool even = (i & 1) == 0;
    const bool frontFirst = binding == 2 ? even : !even;
    sides.push_back(frontFirst ? front : back);
    sides.push_back(frontFirst ? back : front);
  }
  if (sheetOrder != 1) return sides;
  // Innermost sheet first: four pages (two sides) per sheet.
  std::vector<uint32_t> inward;
  for (size_t sheet = sides.size() / 4; sheet-- > 0;)
    inward.insert(inward.end(), sides.begin() + static_cast<ptrdiff_t>(sheet * 4),
                  sides.begin() + static_cast<ptrdiff_t>(sheet * 4 + 4));
  return inward;
}

uint16_t GBookletFilter::Finish(GCommand& end) {
  if (!IsSpooling()) return 0;
  // A folded sheet holds four pages, so five pages get three blanks and become eight. No pages at
  // all stay none.
  while (pageCounter_ % 4 != 0) {
    GCountedRef blank(NewBlankPage(firstPageSettings_.As<GState>()));
    AppendPage(static_cast<GCommand*>(blank.Get()));
    ++pageCounter_;
  }
  firstPageSettings_.Release();
  // Must follow the padding, because the last pages of the cover may be blanks, and come before
  // the pages go into the recording.
  if (const uint16_t code = FixCovers(); code != 0) return code;
  const std::vector<uint32_t> order = SheetOrder(static_cast<uint32_t>(Pages().size()), binding_, sheetOrder_);
  ExpectPages(order.size());
  for (uint32_t number : order) InsertPageIntoRecording(number - 1);
  // The end command goes in after the last page and before the layout, so the nested filter gets a
  // complete document.
  InsertIntoRecording(&end);
  const uint16_t code = LayOut();
  if (code != 0) return code;
  // The N-up group was there for the nested filter. It is removed once the layout is done, so that
  // nothing later in the chain finds a request for a layout already made.
  GCountedRef start = pagespool::Peek(Recording(), GDocumentStart::kClassId);
  if (auto* command = start.As<GCommand>())
    if (GState* settings = command->GetAttributes()) DeleteIfUnreferenced(settings->RemoveById(A::NupGroup));
  FinishSpool();
  return 0;
}

// The result of the nested filter is looked at only for an error; the pages themselves are taken
// from the recording afterwards.
uint16_t GBookletFilter::LayOut() {
  GNupFilter* nup = Nested();
  // Keeps the recording alive through the nested call, since it is read again below.
  GCountedRef recording(Recording());
  GCountedRef result(nup->Process(Recording()));
  nested_.Release();
  uint16_t code = 0;
  if (auto* error = result.As<GErrorCommand>()) code = static_cast<uint16_t>(error->GetCode());
  // An error inside the recording takes the failed child's place.
  if (code == 0) {
    GCountedRef inner = pagespool::Peek(Recording(), GErrorCommand::kClassId);
    if (auto* error = inner.As<GErrorCommand>()) code = static_cast<uint16_t>(error->GetCode());
  }
  return code;
}

// ---- covers ----------------------------------------------------------------------------

// Sets a page's source and media type; true when either changed. Spooled
// pages are written back into their store; *failed is set when the store
// refused the change or its close (the page would print unchanged). When
// `before` is given, it gets the page's own choice first, from the same
// look at the page (a page file is opened once for both).
bool GBookletFilter::FixPage(GCommand* page, int16_t source, const std::string& type, bool* failed, Choice* before) {
  GCountedRef start;
  GState* settings = LookAtPage(page, start, before);
  if (settings == nullptr) {
    // Nothing to set: a page file opened for the look holds no memory while it waits.
    ClosePageFile(page, failed);
    return false;
  }
  bool changed = false;
  // A missing source reads as the wanted one, because that is the default passed in; the second
  // test catches this and sets it outright.
  if (Value(settings, A::PaperSource, source) != source || !Has(settings, A::PaperSource)) {
    SetValue(settings, A::PaperSource, source);
    changed = true;
  }
  if (GMedia* media = Media(settings); media != nullptr && media->String2() != type) {
    media->SetString2(type.c_str());
    changed = true;
  }
  auto* store = dynamic_cast<GCommandCompositeOnDisk*>(page);
  // Done before the file is closed, and only after a change, so an unchanged page costs no write.
  if (store != nullptr && changed) store->ReplaceStoredByClassId(GPageStart::kClassId, start.As<GCommand>());
  ClosePageFile(page, failed);
  return changed;
}

// The settings returned belong to the command that start holds, so the caller must keep start for
// as long as it uses them. The choice is taken here, before FixPage alters anything.
GState* GBookletFilter::LookAtPage(GCommand* page, GCountedRef& start, Choice* choice) {
  start = pagespool::Peek(page, GPageStart::kClassId);
  auto* command = start.As<GCommand>();
  GState* settings = command != nullptr ? command->GetAttributes() : nullptr;
  if (choice != nullptr) {
    choice->source = Value(settings, A::PaperSource, 0);
    choice->type = MediaType(settings);
  }
  return settings;
}

// Gives the outer sheet one source and media type. With eight pages, indexes 0, 1, 6 and 7 form
// that sheet and share the first page's choice; 2 and 5 get the choice the second page had, and 3
// and 4 keep their own.
uint16_t GBookletFilter::FixCovers() {
  const size_t count = Pages().size();
  // Also keeps the unsigned count - 3 below from wrapping around.
  if (count < 4) return 0;
  bool failed = false;
  auto page = [this](size_t index) { return Pages().At(index); };
  // Pair 0: the cover's choice is the first page's.
  {
    Choice cover;
    GCountedRef start;
    LookAtPage(page(0), start, &cover);
    ClosePageFile(page(0), &failed);
    coverSource_ = cover.source;
    coverMediaType_ = std::move(cover.type);
  }
  bodySource_ = coverSource_;
  bodyMediaType_ = coverMediaType_;
  FixPage(page(count - 1), coverSource_, coverMediaType_, &failed);
  // Pair 1: the cover's inside; its own choice is the body's.
  Choice body;
  const bool changed = FixPage(page(1), coverSource_, coverMediaType_, &failed, &body);
  bodySource_ = body.source;
  bodyMediaType_ = body.type;
  FixPage(page(count - 2), coverSource_, coverMediaType_, &failed);
  // If the second page already had the cover's choice, there is no separate body choice to apply.
  // Eight pages are the fewest with a sheet inside the cover.
  if (changed && count >= 8) {
    // Pair 2: the first sheet of the body.
    if (bodySource_ != coverSource_ || bodyMediaType_ != coverMediaType_)
      FixPage(page(2), bodySource_, bodyMediaType_, &failed);
    FixPage(page(count - 3), bodySource_, bodyMediaType_, &failed);
  }
  // The pages looked at wait parked again.
  for (size_t index : {size_t{0}, size_t{1}, size_t{2}, count - 3, count - 2, count - 1}) Pages().Repark(index);
  return failed ? SpoolFailure() : 0;
}

uint16_t GBookletFilter::JobAbort(GJobAbort& command) {
  // The spool is discarded only when one is running; the settings copy and the nested filter are
  // released in either case.
  if (IsSpooling()) Discard();
  firstPageSettings_.Release();
  nested_.Release();
  return GPeripheral::JobAbort(command);
}
