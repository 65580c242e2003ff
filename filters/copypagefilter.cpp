#include "filters/copypagefilter.h"

#include "core/association.h"
#include "core/configuration.h"
#include "core/selectionstring.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/nullcommand.h"
#include "settings/attrids.h"
#include "settings/rangeattribute.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GCopyPageFilter);

namespace A = AttributeId;
using namespace filtersettings;

namespace {

constexpr int32_t kCollationClassId = 907;
constexpr int32_t kCollationWords = 906;

// The device's word for the job's value of 907 ("LOW": the printer cannot
// collate this job itself).
bool DeviceCannotCollate(GConfiguration* device, GState* settings) {
  auto* value = dynamic_cast<GValueAttribute*>(Find(settings, kCollationClassId));
  auto* words = dynamic_cast<MAssociationList*>(Find(device, kCollationWords));
  if (value == nullptr || words == nullptr) return false;
  GValueAttribute key(value->GetValue(), 0);
  auto* word = dynamic_cast<GSelectionString*>(words->FindValue(&key));
  return word != nullptr && word->GetString() == "LOW";
}

// The page copy count 257 of a page command: n when above 1 (the command's
// own count then becomes 1), 0 when it carries none or 1 or less.
uint16_t TakePageCopies(GCommand* command) {
  auto* count = command != nullptr ? dynamic_cast<GValueAttribute*>(Find(command->GetAttributes(), A::PageCopies))
                                   : nullptr;
  if (count == nullptr) return 0;
  const int16_t n = count->GetValue();
  if (n <= 1) return 1;
  count->SetValue(1);
  return static_cast<uint16_t>(n);
}

}  // namespace

GCopyPageFilter::GCopyPageFilter() : GSpoolingFilter(".cpg", ".cft") {}
GCopyPageFilter::GCopyPageFilter(const GCopyPageFilter& other) : GSpoolingFilter(other) {}

uint16_t GCopyPageFilter::ClampCopies(int32_t copies) const {
  if (copies < 1) return 1;
  return static_cast<uint16_t>(copies > maxCopies_ ? maxCopies_ : copies);
}

uint16_t GCopyPageFilter::DocumentStart(GDocumentStart& command) {
  GState* settings = command.GetAttributes();
  if (settings == nullptr) return 0;
  GConfiguration* device = DeviceConfiguration(command.GetJob());
  auto* range = dynamic_cast<GRangeAttribute*>(Find(device, A::CopiesRange));
  maxCopies_ = range != nullptr && range->GetMax() > 0 ? static_cast<uint16_t>(range->GetMax()) : 999;
  // The printer repeats a page it is asked for several copies of, so
  // copies of a two-sided sheet are the driver's to make too.
  sheets_ = PrinterDuplexes(device, settings) ? 1 : 0;
  const bool acts = (DeviceCannotCollate(device, settings) || sheets_ != 0) && Has(settings, A::Copies) &&
                    Has(settings, A::Collate247) && Value(settings, A::Copies, 1) > 1 &&
                    Value(settings, A::Copies, 1) != Value(settings, A::Collate247, 1);
  if (!acts) {
    Deactivate();
    return 0;
  }
  copies_ = ClampCopies(Value(settings, A::Copies, 1));
  SetValue(settings, A::Copies, 1);
  if (Has(settings, A::PageCopies)) SetValue(settings, A::PageCopies, 1);
  ResetCounts();
  if (!BeginSpool(command)) return SpoolFailure();
  return 0;
}

void GCopyPageFilter::ResetCounts() {
  afterFirstHalf_ = 0;
  firstHalfEntries_ = 0;
  front_ = nullptr;
  std::vector<uint32_t>().swap(order_);
}

uint16_t GCopyPageFilter::PageStart(GPageStart& command) {
  if (!IsSpooling()) return 0;
  ++pageCounter_;
  GState* settings = command.GetAttributes();
  if (Has(settings, A::PageCopies)) {
    const int16_t n = Value(settings, A::PageCopies, 1);
    if (n > 1) {
      copies_ = ClampCopies(n);
      SetValue(settings, A::PageCopies, 1);
    } else {
      DeleteIfUnreferenced(settings->RemoveById(A::PageCopies));
    }
  }
  return OpenPage(command, pageCounter_);
}

uint16_t GCopyPageFilter::PageEnd(GPageEnd& command) {
  if (!IsSpooling()) return 0;
  const uint16_t own = TakePageCopies(&command);
  const uint16_t n = own != 0 ? ClampCopies(own) : copies_;
  GCountedRef page;
  if (uint16_t code = ClosePage(command, page)) return code;
  if (page) AddCopies(page, n);
  return 0;
}

// A front waits for its back; the sheet is then repeated whole. A page file
// this filter closed waits parked once, however many copies name it.
void GCopyPageFilter::AddCopies(GCountedRef& page, uint16_t n) {
  if (sheets_ == 0) {
    const size_t index = AppendClosedPage(page);
    order_.insert(order_.end(), n, static_cast<uint32_t>(index));
    return;
  }
  if (!front_) {
    frontOwn_ = IsClosedPage(static_cast<const GCommand*>(page.Get()), &frontName_);
    front_ = page;
    page.Release();
    frontCopies_ = n;
    return;
  }
  if (frontCopies_ == 0) {
    front_.Release();
    page.Release();
    return;
  }
  const size_t front = frontOwn_ ? AppendOwnPage(front_, frontName_) : Pages().size();
  if (!frontOwn_) AppendPage(static_cast<GCommand*>(front_.Get()));
  front_.Release();
  const size_t back = AppendClosedPage(page);
  for (uint16_t copy = 0; copy < frontCopies_; ++copy) {
    order_.push_back(static_cast<uint32_t>(front));
    order_.push_back(static_cast<uint32_t>(back));
  }
}

// A last front alone gets a blank back in each copy, so that no copy's
// front lands on the back of another.
void GCopyPageFilter::CloseLastSheet() {
  if (!front_) return;
  GCountedRef blank(pagespool::BlankPageLike(static_cast<GCommand*>(front_.Get())));
  AddCopies(blank, frontCopies_);
}

void GCopyPageFilter::TakeWalkedPage(GCommand* page) {
  // The page's own count, wherever the filters before put its start and
  // end, is read and then set to 1: the copies are made here, not again by
  // the printer. Null commands carry the ends of pages laid out on a sheet.
  uint16_t n = copies_;
  pagespool::Edit(page, {GPageStart::kClassId, GPageEnd::kClassId, GNullCommand::kClassId},
                  [this, &n](GCommand& command) {
                    if (!Has(command.GetAttributes(), A::PageCopies)) return false;
                    const uint16_t own = TakePageCopies(&command);
                    if (command.isA() != GNullCommand::kClassId) n = ClampCopies(own);
                    return own > 1;
                  });
  ++pageCounter_;
  GCountedRef held(page);
  AddCopies(held, n);
}

void GCopyPageFilter::Emit() {
  const size_t start = afterFirstHalf_ != 0 ? firstHalfEntries_ : 0;
  if (start < order_.size()) ExpectPages(order_.size() - start);
  for (size_t i = start; i < order_.size(); ++i) InsertPageIntoRecording(order_[i]);
}

uint16_t GCopyPageFilter::FirstHalf(GCommand& marker) {
  if (!IsSpooling()) return 0;
  CloseLastSheet();
  Emit();
  InsertIntoRecording(&marker);
  afterFirstHalf_ = 1;
  firstHalfEntries_ = order_.size();
  return 0;
}

uint16_t GCopyPageFilter::DocumentEnd(GDocumentEnd& command) {
  if (IsSpooling()) {
    CloseLastSheet();
    Emit();
    InsertIntoRecording(&command);
    FinishSpool();
  }
  ResetCounts();
  copies_ = 1;
  return 0;
}

uint16_t GCopyPageFilter::JobAbort(GJobAbort& command) {
  if (IsSpooling()) Discard();
  ResetCounts();
  copies_ = 1;
  return GPeripheral::JobAbort(command);
}
