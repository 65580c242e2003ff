/*
 * Spools a document's pages and releases them in two halves, odd and even page numbers.
 * DocumentStart decides whether this is needed and opens the spool; PageStart and TakeWalkedPage
 * pass each page through PageHook, which on the first page also fixes the order of both halves.
 * FirstHalf then emits one half and DocumentEnd the other. They share pageCounter_, which is the
 * zero-based index of the page being taken and, once the pages are in, their number. While no
 * spool is open, the page, marker and document end handlers return at once.
 */
#include "filters/manualduplexfilter.h"

#include <functional>
#include <memory>

#include "core/configuration.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/bin.h"
#include "settings/media.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"

PRN_REGISTER_CLASS(GManualDuplexFilter);

namespace A = AttributeId;
using namespace filtersettings;

namespace {

constexpr int32_t kDuplexPaperKeys = 188;
constexpr int32_t kQuantitySuppression = 1123;
constexpr uint16_t kFirstCustomKey = 0x4000;

// Visits every node under `node` (the node included), stopping when `visit`
// answers true.
bool VisitTree(MPersistentComponent* node, const std::function<bool(MPersistentComponent*)>& visit) {
  if (node == nullptr) return false;
  if (visit(node)) return true;
  if (node->IsComposite() == 0) return false;
  MComponentIterator* children = node->CreateIterator();
  bool found = false;
  while (!found && children != nullptr && children->Advance()) found = VisitTree(children->Current(), visit);
  delete children;
  return found;
}

// The list node itself is passed over, so that a value on the list is not taken for one of its
// entries.
bool ListHoldsKey(MPersistentComponent* list, int16_t key) {
  return VisitTree(list, [list, key](MPersistentComponent* node) {
    auto* value = dynamic_cast<GValueAttribute*>(node);
    return node != list && value != nullptr && value->GetValue() == key;
  });
}

void SetSourceIn(GCommand* start, int16_t source) {
  if (start == nullptr || start->GetAttributes() == nullptr) return;
  SetValue(start->GetAttributes(), A::PaperSource, source);
}

// A second-half page start turned: a page file keeps the turn and makes it
// when the page goes out, so the file is not rewritten for it.
class GTurnPageStart : public GReplayEdit {
 public:
  static bool Turn(GCommand& start) {
    GState* settings = start.GetAttributes();
    if (!Has(settings, A::Orientation)) return false;
    SetValue(settings, A::Orientation, TurnedOrientation(Value(settings, A::Orientation, 0)));
    return true;
  }
  void Apply(GCommand& command) const override { Turn(command); }
  // Whole numbers only.
  bool ReadsBackAsMade() const override { return true; }
};

}  // namespace

GManualDuplexFilter::GManualDuplexFilter() : GSpoolingFilter(".dpg", ".dft") {}
GManualDuplexFilter::GManualDuplexFilter(int16_t secondPassSource)
    : GSpoolingFilter(".dpg", ".dft"), secondPassSource_(secondPassSource) {}
GManualDuplexFilter::GManualDuplexFilter(const GManualDuplexFilter& other)
    : GSpoolingFilter(other), secondPassSource_(other.secondPassSource_) {}

bool GManualDuplexFilter::IsDeepEqual(const MPersistentComponent* other) const {
  return GSpoolingFilter::IsDeepEqual(other) &&
         static_cast<const GManualDuplexFilter*>(other)->secondPassSource_ == secondPassSource_;
}

void GManualDuplexFilter::SaveOwnFields(RWvostream& stream) const { stream << secondPassSource_; }

// The value is read into a local first, so that a failed read leaves the source as it was.
void GManualDuplexFilter::RestoreOwnFields(RWvistream& stream) {
  int16_t source = 0;
  stream >> source;
  if (!stream.fail()) secondPassSource_ = source;
}

// ---- the decision ----------------------------------------------------------------------

bool GManualDuplexFilter::DecideManual(GDocumentStart& command) {
  GState* settings = command.GetAttributes();
  GDevice* job = command.GetJob();
  GConfiguration* device = DeviceConfiguration(job);
  const int16_t manualAllowed = Value(device, A::ManualDuplex, 0);
  const int16_t unit = Value(device, A::DuplexUnitInstalled, 1);
  GMedia* media = Media(settings);
  const std::string type = media != nullptr ? media->String2() : std::string();
  const bool duplexable = type != "Transparency" && type != "Labels";
  const bool blocked = (job != nullptr && !type.empty() && !job->IsNameFree(type)) ||
                       Value(settings, A::StraightPaperPath, 0) != 0;
  MPersistentComponent* unitPapers = Find(device, kDuplexPaperKeys);
  bool manual = false;
  // With both ways open the unit is preferred; hand work is chosen for a blocked job, a custom
  // size out of range or a duplexable paper that the unit's list lacks. Without that list or
  // without media, only the block counts.
  if (manualAllowed != 0 && unit != 0) {
    manual = blocked;
    if (!blocked && unitPapers != nullptr && media != nullptr) {
      const uint16_t key = media->GetMediaKey();
      if (key >= kFirstCustomKey) {
        manual = job != nullptr && job->IsCustomSizeInRange(key, job->GetJobSettings()) == 0;
      } else {
        manual = duplexable && !ListHoldsKey(unitPapers, static_cast<int16_t>(key));
      }
    }
    if (manual || !duplexable) {
      // The setting is cleared so that the printer does not duplex as well; DocumentStart has
      // already kept the request in duplex_.
      SetValue(settings, A::Duplex, 0);
      if (Has(settings, kQuantitySuppression)) SetValue(settings, kQuantitySuppression, 1);
    }
  } else if (manualAllowed != 0) {
    manual = duplexable;
  } else if (unit != 1 || (blocked && unitPapers != nullptr)) {
    SetValue(settings, A::Duplex, 0);
  }
  // ChooseOrders reads this at the first page and replaces a value of 3.
  pathKind_ = manualAllowed;
  return manual;
}

uint16_t GManualDuplexFilter::DocumentStart(GDocumentStart& command) {
  GState* settings = command.GetAttributes();
  if (settings == nullptr) return 0;
  // Read before DecideManual, which may set it to 0; TurnSecondHalf needs the value the job asked
  // for.
  duplex_ = Value(settings, A::Duplex, 0);
  if (duplex_ == 0 || !DecideManual(command)) {
    Deactivate();
    return 0;
  }
  firstHalfCount_ = 0;
  secondHalfStarted_ = 0;
  markerSeen_ = false;
  outputBin_ = Value(settings, A::OutputBin, 0);
  // Taken before the setting is overwritten with 1. EmitHalf repeats a whole half this often: 2
  // copies of pages 1 and 3 go out as 1, 3, 1, 3.
  copies_ = Value(settings, A::Collate247, 1);
  if (copies_ < 1) copies_ = 1;
  if (Has(settings, kQuantitySuppression)) SetValue(settings, kQuantitySuppression, 1);
  if (copies_ > 1) {
    // The halves are emitted once per copy: the printer's quantity and the
    // job's copies are 1, so neither the printer nor the copy filter makes
    // them again.
    SetValue(settings, A::Collate247, 1);
    if (Has(settings, A::Copies)) SetValue(settings, A::Copies, 1);
  }
  blankSettings_.Release();
  if (!BeginSpool(command)) return SpoolFailure();
  return 0;
}

bool GManualDuplexFilter::HasInputTray(int16_t source, int32_t* capacity) const {
  GDevice* job = Job();
  MPersistentComponent* pool = job != nullptr ? job->GetBinPool() : nullptr;
  // The walk stops at the first tray with that code. `capacity` is written only on a match, so the
  // caller's start value survives when there is none.
  return VisitTree(pool, [source, capacity](MPersistentComponent* node) {
    auto* tray = dynamic_cast<GTray*>(node);
    if (tray == nullptr || tray->GetSourceCode() != source) return false;
    if (capacity != nullptr) *capacity = tray->GetCapacity();
    return true;
  });
}

// Picks the order in which each half goes out. `a` is 1 when the feed source is a tray in the bin
// pool; `b` is 0 without a matching output bin, else 1 or 2 by its stacking. A path kind of 3
// takes the value of `b` and so counts as a match. PageHook must set feedSource_ before this runs.
void GManualDuplexFilter::ChooseOrders() {
  int32_t capacity = -1;
  const int32_t a = HasInputTray(feedSource_, &capacity) ? 1 : 0;
  if (a != 0) feedTrayCapacity_ = capacity;
  int32_t b = 0;
  GDevice* job = Job();
  const int16_t bin = outputBin_;
  VisitTree(job != nullptr ? job->GetBinPool() : nullptr, [bin, &b](MPersistentComponent* node) {
    auto* found = dynamic_cast<GBin*>(node);
    if (found == nullptr || found->GetBinCode() != bin) return false;
    b = found->GetStacking() == 1 ? 1 : 2;
    return true;
  });
  if (pathKind_ == 3) pathKind_ = b;
  if (pathKind_ == b) {
    firstHalfOrder_ = b == 1 ? 1 : 0;
  } else {
    firstHalfOrder_ = b == 1 ? 2 : 3;
  }
  // The XOR always switches between the odd orders (0, 1) and the even ones (2, 3); 2 keeps the
  // direction and 3 reverses it. With first order 1 and a == b the result is 3, so six pages go
  // out as 5, 3, 1 and then 6, 4, 2. With a != b it is 2, and the second half is 2, 4, 6.
  secondHalfOrder_ = firstHalfOrder_ ^ (a == b ? 2 : 3);
}

// ---- pages -----------------------------------------------------------------------------

void GManualDuplexFilter::PageHook(GCommand& start) {
  GState* settings = start.GetAttributes();
  if (pageCounter_ == 0) {
    blankSettings_ = CopyGroup(start);
    firstPageSource_ = bodySource_ = Value(settings, A::PaperSource, 0);
    feedSource_ = currentSource_ = secondPassSource_ != 0 ? secondPassSource_ : firstPageSource_;
    ChooseOrders();
  } else if (pageCounter_ == 2) {
    // The third page's settings replace the first's, copied before the source is changed below.
    // FirstHalf adds a blank only after an odd count above 1, so the blank takes these and not the
    // first page's.
    blankSettings_ = CopyGroup(start);
    bodySource_ = Value(settings, A::PaperSource, 0);
  }
  if (settings == nullptr) return;
  const bool evenIndex = (pageCounter_ & 1) == 0;
  const bool firstHalf = firstHalfOrder_ <= 1 ? evenIndex : !evenIndex;
  if (firstHalf) {
    SetValue(settings, A::PaperSource, currentSource_);
  } else if (Has(settings, A::PaperSource) && Value(settings, A::PaperSource, 0) == 18) {
    // Only source 18 is replaced on a second-half page: by 6 if the bin pool has a tray with that
    // code, else by 19. Other sources stay.
    SetValue(settings, A::PaperSource, HasInputTray(6, nullptr) ? 6 : 19);
  }
  // The second half is turned only once the first-half marker came: a job
  // without one prints as plain pages, all upright.
}

uint16_t GManualDuplexFilter::PageStart(GPageStart& command) {
  if (!IsSpooling()) return 0;
  PageHook(command);
  return OpenPage(command, pageCounter_);
}

uint16_t GManualDuplexFilter::PageEnd(GPageEnd& command) {
  if (!IsSpooling()) return 0;
  GCountedRef page;
  if (uint16_t code = ClosePage(command, page)) return code;
  if (page) AppendClosedPage(page);
  ++pageCounter_;
  return 0;
}

void GManualDuplexFilter::TakeWalkedPage(GCommand* page) {
  // A page another filter bundled gets the same page-start work as a plain
  // one (its sheet's start; a sheet of several pages has one).
  bool first = true;
  pagespool::Edit(page, {GPageStart::kClassId}, [this, &first](GCommand& start) {
    if (!first) return false;
    first = false;
    PageHook(start);
    return true;
  });
  AppendPage(page);
  ++pageCounter_;
}

// ---- the halves ------------------------------------------------------------------------

void GManualDuplexFilter::SetSource(GCommand* page, int16_t source) {
  // For a page on disk the changed start has to be stored back; in memory the page starts are
  // changed where they are.
  if (page->isA() == GCommandCompositeOnDisk::kClassId) {
    GCountedRef start = pagespool::Peek(page, GPageStart::kClassId);
    if (auto* command = start.As<GCommand>()) {
      SetSourceIn(command, source);
      page->ReplaceStoredByClassId(GPageStart::kClassId, command);
    }
    return;
  }
  std::unique_ptr<GCommandCursor> cursor(page->CreateCommandCursor());
  while (cursor != nullptr && cursor->Advance())
    if (cursor->Current() != nullptr && cursor->Current()->isA() == GPageStart::kClassId)
      SetSourceIn(cursor->Current(), source);
  cursor.reset();
}

void GManualDuplexFilter::EmitPage(uint32_t index, bool firstHalf, bool firstOfHalf) {
  if (index == 0 || index > Pages().size()) return;
  // With a feed tray of capacity 1, only the first page of the half is taken from it, and the
  // others use the first page's source. A one-page document takes currentSource_ whatever the
  // tray.
  const bool firstSource = firstHalf && feedTrayCapacity_ == 1;
  if (firstSource || pageCounter_ == 1) {
    GCommand* page = Pages().At(index - 1);
    if (firstSource) SetSource(page, firstOfHalf ? currentSource_ : firstPageSource_);
    if (pageCounter_ == 1) SetSource(page, currentSource_);
    Pages().Repark(index - 1);
  }
  InsertPageIntoRecording(index - 1);
}

// Orders 0 and 1 give the odd pages rising and falling, 2 and 3 the even ones; a lone page under
// order 3 is page 1. For five pages, order 1 gives 5, 3, 1 and order 3 gives 4, 2.
std::vector<uint32_t> GManualDuplexFilter::HalfPages(int32_t order) const {
  const uint32_t n = pageCounter_;
  std::vector<uint32_t> pages;
  switch (order) {
    case 0:
      for (uint32_t p = 1; p <= n; p += 2) {
        pages.push_back(p);
        if (firstHalfCount_ == 1) break;
      }
      break;
    case 1:
      // The index is unsigned: after page 1 it wraps to a huge value, and p <= n ends the loop.
      // With n = 0 it starts at such a value, so the list stays empty.
      for (uint32_t p = (n & 1) != 0 ? n : n - 1; p >= 1 && p <= n; p -= 2) pages.push_back(p);
      break;
    case 2:
      for (uint32_t p = 2; p <= n; p += 2) pages.push_back(p);
      break;
    default:
      if (n == 1) {
        pages.push_back(1);
      } else {
        for (uint32_t p = (n & 1) == 0 ? n : n - 1; p >= 2 && p <= n; p -= 2) pages.push_back(p);
      }
      break;
  }
  return pages;
}

void GManualDuplexFilter::EmitHalf(int32_t order, bool firstHalf) {
  const std::vector<uint32_t> pages = HalfPages(order);
  ExpectPages(pages.size() * static_cast<size_t>(copies_));
  for (int32_t copy = 0; copy < copies_; ++copy)
    for (size_t i = 0; i < pages.size(); ++i) EmitPage(pages[i], firstHalf, i == 0);
}

void GManualDuplexFilter::TurnSecondHalf() {
  // A duplex value of 1 needs no turn. The turn is made before EmitHalf and not at each emission,
  // because with two copies a second 180-degree turn would undo the first.
  if (duplex_ == 1) return;
  const auto turn = std::make_shared<const GTurnPageStart>();
  for (uint32_t index : HalfPages(secondHalfOrder_)) {
    if (index == 0 || index > Pages().size()) continue;
    pagespool::EditOnReplay(Pages().At(index - 1), GPageStart::kClassId, turn,
                            &GTurnPageStart::Turn);
    // It waits with the turn to make.
    Pages().Repark(index - 1);
  }
}

uint16_t GManualDuplexFilter::FirstHalf(GCommand& marker) {
  if (!IsSpooling()) return 0;
  // Pads an odd count so that each sheet has a page in both halves: 5 pages become 6, three in
  // each. A one-page document is not padded, as it gets no second half.
  if ((pageCounter_ & 1) != 0 && pageCounter_ > 1) {
    GCommand* blank = NewBlankPage(blankSettings_.As<GState>());
    GCountedRef hold(blank);
    AppendPage(blank);
    ++pageCounter_;
  }
  blankSettings_.Release();
  if (pageCounter_ == 1 && Job() != nullptr) {
    // Noted for this job only: the printer model is shared by later jobs.
    if (GAttributeComposite* jobSettings = Job()->GetJobSettings()) {
      if (auto* flag = dynamic_cast<GValueAttribute*>(jobSettings->FindById(kSinglePage))) {
        flag->SetValue(0);
      } else {
        jobSettings->Insert(new GValueAttribute(0, kSinglePage));
      }
    }
  }
  firstHalfCount_ = pageCounter_;
  EmitHalf(firstHalfOrder_, true);
  currentSource_ = feedSource_;
  // The marker goes behind the pages of the half, and only when a second half is to follow.
  if (pageCounter_ > 1) InsertIntoRecording(&marker);
  markerSeen_ = true;
  return 0;
}

uint16_t GManualDuplexFilter::DocumentEnd(GDocumentEnd& command) {
  if (!IsSpooling()) return 0;
  if (!markerSeen_) {
    // No first-half marker came: the document goes out whole, in page order,
    // after the document start that the recording holds, once per copy (the
    // printer was asked for one).
    ExpectPages(Pages().size() * static_cast<size_t>(copies_));
    for (int32_t copy = 0; copy < copies_; ++copy)
      for (size_t i = 0; i < Pages().size(); ++i) InsertPageIntoRecording(i);
  } else {
    secondHalfStarted_ = 1;
    // A one-page document went out whole in the first half.
    if (firstHalfCount_ > 1) {
      TurnSecondHalf();
      EmitHalf(secondHalfOrder_, false);
    }
    if (secondPassSource_ == 0 && command.GetAttributes() != nullptr) {
      command.GetAttributes()->Add(new GValueAttribute(1, 801));
      command.GetAttributes()->Add(new GStringAttribute("test", 800));
    }
  }
  // In both cases the document end follows the last page, and the spool is finished only after it.
  InsertIntoRecording(&command);
  FinishSpool();
  markerSeen_ = false;
  return 0;
}

uint16_t GManualDuplexFilter::JobAbort(GJobAbort& command) {
  if (IsSpooling()) Discard();
  blankSettings_.Release();
  markerSeen_ = false;
  return GPeripheral::JobAbort(command);
}
