#include "filters/spoolingfilter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <span>

#include "core/osfactry.h"
#include "core/spoollock.h"
#include "core/stringconv.h"
#include "filters/spooldirectory.h"
#include "fonts/ftdtabse.h"
#include "platform/classlib/rwfile.h"
#include "platform/os/helddirectory.h"
#include "pipeline/device.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/nullcommand.h"
#include "settings/drvrsrvr.h"
#include "settings/stringattribute.h"

namespace {

constexpr RWClassID kGraphicKind = 602;

// Directories of finished documents that still held files when their
// document ended (pages on their way to the printer, font tables until the
// job ends). Each is removed once empty; rmdir never removes anything else.
std::mutex gLeftMutex;
std::vector<std::string>& LeftDirectories() {
  static std::vector<std::string> left;
  return left;
}

void SweepLeftDirectories() {
  std::lock_guard lock(gLeftMutex);
  auto& left = LeftDirectories();
  for (size_t i = left.size(); i-- > 0;)
    if (::rmdir(left[i].c_str()) == 0 || errno == ENOENT) {
      ReleaseHeldDirectory(left[i]);
      left.erase(left.begin() + static_cast<ptrdiff_t>(i));
    }
}

// Gives up a handle's reference without deleting: the answer of Process
// carries none.
GCommand* Surrender(GCountedRef& handle) {
  auto* command = static_cast<GCommand*>(handle.Get());
  handle.Reset();
  return command;
}

// Replaying a spooled page first reloads the font table saved with it into
// the font database of the job that spooled it (the server's device of the
// handle the page names); saving a table lets the database drop the fonts
// only it held, so the replay needs them back.
int32_t LoadSpooledFontTable(uint32_t device, const std::string& fileName) {
  GDriverServer* server = GetDriverServer();
  auto* job = server != nullptr ? dynamic_cast<GDevice*>(server->FindDeviceContext(static_cast<int32_t>(device)))
                                : nullptr;
  auto* fonts = job != nullptr ? dynamic_cast<GFontDatabase*>(job->GetFontTable()) : nullptr;
  std::u16string name;
  if (fonts == nullptr || MultiByteToWide(fileName, name) == 0) return 1;
  return fonts->LoadFromFile(name) == 1 ? 0 : 1;
}

[[maybe_unused]] const bool gFontTableLoaderInstalled =
    (GCommandCompositeOnDisk::SetFontTableLoader(&LoadSpooledFontTable), true);

bool IsDocumentLevel(RWClassID id) {
  return id == GDocumentStart::kClassId || id == GDocumentEnd::kClassId || id == GJobAbort::kClassId ||
         id == kManualDuplexFirstHalfClassId;
}

// Whether a bundle holds, at any depth, a command of the document.
bool HoldsDocumentLevel(GCommand* bundle) {
  for (RWClassID id : {GDocumentStart::kClassId, GDocumentEnd::kClassId, GJobAbort::kClassId,
                       kManualDuplexFirstHalfClassId})
    if (pagespool::Holds(bundle, id)) return true;
  return false;
}

}  // namespace

namespace pagespool {

bool Holds(GCommand* command, RWClassID id) { return static_cast<bool>(Peek(command, id)); }

GCountedRef Peek(GCommand* command, RWClassID id) {
  if (command == nullptr) return {};
  if (command->isA() == id) return GCountedRef(command);
  if (command->IsComposite() == 0) return {};
  auto* file = command->isA() == GCommandCompositeOnDisk::kClassId ? static_cast<GCommandCompositeOnDisk*>(command)
                                                                    : nullptr;
  if (file != nullptr && file->HasReplayEdits() &&
      (!file->GetStore().SurelyLacks(id) || file->ReplacementsMayMake(id))) {
    // Kept edits apply only to commands read back by a walk.
    std::unique_ptr<GCommandCursor> cursor(command->CreateCommandCursor());
    const RWClassID ids[] = {id};
    GCountedRef found;
    while (cursor != nullptr && !found && file->AdvanceToHolding(*cursor, ids)) found = Peek(cursor->Current(), id);
    cursor.reset();
    file->Close();
    return found;
  }
  if (file != nullptr) {
    // The file's records name every command it holds at any depth (bundles
    // laid out after it was spooled, other page files): the search reads
    // only the command found, never a page's photos.
    // A closed file known to hold no such command is not opened for the search.
    GCountedPtr handle;
    if (!file->GetStore().SurelyLacks(id)) command->FindHandleByClassId(handle, id);
    // Nothing found: the page is left as a walk leaves it (its font table
    // reloaded, the store closed, which writes its index).
    if (handle.Get() == nullptr) file->FindInWalk(handle, id);
    return GCountedRef(handle.Get());
  }
  std::unique_ptr<GCommandCursor> cursor(command->CreateCommandCursor());
  GCountedRef found;
  while (cursor != nullptr && !found && cursor->Advance()) {
    GCommand* child = cursor->Current();
    if (child != nullptr && (child->isA() == id || child->IsComposite() != 0)) found = Peek(child, id);
  }
  cursor.reset();
  return found;
}

void Edit(GCommand* page, std::initializer_list<RWClassID> ids, const std::function<bool(GCommand&)>& edit) {
  if (page == nullptr) return;
  auto wanted = [&ids](GCommand* command) { return std::find(ids.begin(), ids.end(), command->isA()) != ids.end(); };
  if (wanted(page)) {
    edit(*page);
    return;
  }
  if (page->IsComposite() == 0) return;
  auto* store = dynamic_cast<GCommandCompositeOnDisk*>(page);
  std::unique_ptr<GCommandCursor> cursor(page->CreateCommandCursor());
  // A page file's records tell which commands hold none of the classes: those
  // are not read.
  const std::span<const RWClassID> classes(ids.begin(), ids.size());
  auto advance = [&] { return store != nullptr ? store->AdvanceToHolding(*cursor, classes) : cursor->Advance(); };
  while (cursor != nullptr && advance()) {
    GCommand* child = cursor->Current();
    if (child == nullptr) continue;
    bool changed = false;
    if (wanted(child)) {
      changed = edit(*child);
    } else if (child->IsComposite() != 0) {
      Edit(child, ids, [&](GCommand& command) { return edit(command) ? (changed = true) : false; });
    }
    // What a page file gives is a copy: a changed one goes back into it.
    if (changed && store != nullptr) cursor->ReplaceCurrent(child);
  }
  cursor.reset();
  // A page file open only for the edit holds no memory while it waits.
  if (store != nullptr) store->Close();
}

void EditOnReplay(GCommand* page, RWClassID id, const std::shared_ptr<const GReplayEdit>& edit,
                  const std::function<bool(GCommand&)>& now) {
  if (page == nullptr || page->isA() != GCommandCompositeOnDisk::kClassId) {
    Edit(page, {id}, now);
    return;
  }
  auto* store = static_cast<GCommandCompositeOnDisk*>(page);
  // A page file whose starts all lie at its top need not be opened.
  if (store->KeepEditUnopened(id, edit)) return;
  std::unique_ptr<GCommandCursor> cursor(page->CreateCommandCursor());
  while (cursor != nullptr && store->AdvanceKeeping(*cursor, id, edit)) {
    GCommand* child = cursor->Current();
    if (child == nullptr) continue;
    bool changed = false;
    Edit(child, {id}, [&](GCommand& command) { return now(command) ? (changed = true) : false; });
    if (changed) cursor->ReplaceCurrent(child);
  }
  cursor.reset();
  store->Close();
}

GCommand* BlankPageLike(GCommand* page) {
  GCountedRef start = Peek(page, GPageStart::kClassId);
  auto* command = start.As<GCommand>();
  GCountedRef settings(command != nullptr ? filtersettings::CopyGroup(*command) : nullptr);
  return filtersettings::NewBlankPage(settings.As<GState>());
}

}  // namespace pagespool

GSpoolingFilter::GSpoolingFilter(const char* pageExtension, const char* fontExtension)
    : pageExtension_(pageExtension), fontExtension_(fontExtension) {}

GSpoolingFilter::GSpoolingFilter(const GSpoolingFilter& other)
    : GPageFilter(other), pageExtension_(other.pageExtension_), fontExtension_(other.fontExtension_) {}

GSpoolingFilter::~GSpoolingFilter() {
  pages_.reset();
  store_.Release();
  recording_.Release();
  LeaveDirectory();
}

// ---- processing ------------------------------------------------------------------------

GCommand* GSpoolingFilter::Process(GCommand* command) {
  if (command == nullptr || !IsActive() || !IsSpooling()) return GPeripheral::Process(command);
  GCountedRef hold(command);
  GCommand* result = nullptr;
  const bool composite = command->IsComposite() != 0;
  if (collecting_ && !IsDocumentLevel(command->isA()) && !(composite && HoldsDocumentLevel(command))) {
    result = AddToCollector(command);
  } else if (composite) {
    result = collecting_ ? WalkChildren(command) : TakeBundle(command);
  } else {
    result = GPeripheral::Process(command);
  }
  hold.Reset();
  return result;
}

GCommand* GSpoolingFilter::TakeBundle(GCommand* bundle) {
  const bool start = pagespool::Holds(bundle, GPageStart::kClassId);
  if (!start || HoldsDocumentLevel(bundle)) return WalkChildren(bundle);
  auto* store = dynamic_cast<GCommandCompositeOnDisk*>(bundle);
  if (store != nullptr && pagespool::Holds(bundle, GPageEnd::kClassId)) {
    // A page another filter spooled: already on disk.
    TakeWalkedPage(bundle);
    store->Close();
    return new GNoCommand(0);
  }
  // A page, or the start of one, held in memory: it goes to a page file.
  bool opened = false;
  {
    GSpoolLockHolder hold(__FILE__, __LINE__);
    opened = OpenStoreFile(NextBundleNumber());
  }
  if (!opened) return WrapError(SpoolFailure(), bundle);
  collecting_ = true;
  return AddToCollector(bundle);
}

GCommand* GSpoolingFilter::WalkChildren(GCommand* bundle) {
  std::unique_ptr<GCommandCursor> cursor(bundle->CreateCommandCursor());
  // Everything the walk hands on, in order: one bundle may end a half and
  // the document (copies made before the pages are reversed).
  std::vector<GCountedRef> answers;
  GCountedRef error;
  while (cursor != nullptr && IsActive() && cursor->Advance()) {
    GCommand* child = cursor->Current();
    if (child == nullptr) continue;
    GCountedRef childHold(child);
    GCountedRef answer(Process(child));
    const RWClassID answerId = answer ? answer->isA() : 0;
    if (answerId == GErrorCommand::kClassId) {
      error = answer;
      break;
    }
    if (answer && answerId != GNoCommand::kClassId) answers.push_back(answer);
  }
  cursor.reset();
  if (error) return Surrender(error);
  if (answers.empty()) return new GNoCommand(0);
  if (answers.size() == 1) return Surrender(answers.front());
  auto* handedOn = new GCommandComposite(0);
  for (GCountedRef& answer : answers) handedOn->Insert(static_cast<GCommand*>(answer.Get()));
  return handedOn;
}

GCommand* GSpoolingFilter::AddToCollector(GCommand* command) {
  StoreFlat(command);
  if (OpenStore() == nullptr || OpenStore()->GetError() != 0) {
    Discard();
    return WrapError(SpoolFailure(), command);
  }
  if (!pagespool::Holds(command, GPageEnd::kClassId)) return Swallowed();
  collecting_ = false;
  GCountedRef page;
  if (uint16_t code = CloseStoreFile(page)) return WrapError(code, command);
  if (page) TakeWalkedPage(static_cast<GCommand*>(page.Get()));
  return new GNoCommand(0);
}

GCommand* GSpoolingFilter::Swallowed() {
  auto* kept = static_cast<GCommand*>(swallowed_.Get());
  // Every command of a spooled page is answered with a no-op that its caller
  // drops at once: the same one serves again once only the filter holds it.
  // It takes a serial number as a new one would, so the numbers of what is
  // made after it stay as they were.
  if (kept != nullptr && kept->GetReferenceCount() == 0 && kept->GetId() == 0 && kept->GetAttributes() == nullptr) {
    kept->ClearChanged();
    kept->AssignSerialNumber();
    return kept;
  }
  kept = new GNoCommand(0);
  swallowed_ = kept;
  return kept;
}

void GSpoolingFilter::StoreFlat(GCommand* command) {
  GCommandCompositeOnDisk* store = OpenStore();
  if (store == nullptr || command == nullptr) return;
  if (command->IsComposite() == 0) {
    store->Store(command);
    return;
  }
  std::unique_ptr<GCommandCursor> cursor(command->CreateCommandCursor());
  while (cursor != nullptr && store->GetError() == 0 && cursor->Advance()) StoreFlat(cursor->Current());
  cursor.reset();
}

GCommand* GSpoolingFilter::Transform(GCommand* command) {
  const RWClassID id = command->isA();
  // Everything inside an open page goes with the page: graphics and null
  // commands, and also pass-through data and downloads, which would
  // otherwise be lost from the replayed page.
  const bool pageContent = command->IsKindOf(kGraphicKind) || id == GNullCommand::kClassId ||
                           (!IsDocumentLevel(id) && id != GPageStart::kClassId && id != GPageEnd::kClassId &&
                            id != GNoCommand::kClassId && id != GErrorCommand::kClassId);
  if (IsSpooling() && store_ && pageContent) {
    if (OpenStore()->StoreCommand(command) != 0) {
      Discard();
      return WrapError(SpoolFailure(), command);
    }
    return Swallowed();
  }
  const bool spooled = IsSpooling();
  const bool handsOn = id == GDocumentEnd::kClassId || (id == kManualDuplexFirstHalfClassId && HandsOnAtMarker());
  if (handsOn && collecting_) {
    // A page began and never ended: handing on the rest would lose it.
    Discard();
    return WrapError(kSpoolError, command);
  }
  const uint16_t code = id == kManualDuplexFirstHalfClassId ? FirstHalf(*command) : command->Execute(*this);
  if (code != 0) return WrapError(code, command);
  if (handsOn && recording_ && !RecordingReadable()) {
    // A page that cannot be read back would print a part of the document
    // silently: the job fails instead.
    Discard();
    return WrapError(kSpoolError, command);
  }
  if (handsOn && recording_) {
    GCommand* recording = Surrender(recording_);
    // Between the halves the pages go into a fresh recording.
    if (IsSpooling()) NewRecording();
    return recording;
  }
  if (!spooled && !IsSpooling()) return command;
  if (id == GJobAbort::kClassId) return command;
  return new GNoCommand(0);
}

bool GSpoolingFilter::RecordingReadable() { return Recording() == nullptr || Recording()->Readable(); }

uint16_t GSpoolingFilter::FirstHalf(GCommand& marker) {
  (void)marker;
  return 0;
}

// ---- the spool -------------------------------------------------------------------------

bool GSpoolingFilter::BeginSpool(GDocumentStart& start) {
  closedPage_ = nullptr;
  pages_.reset();
  store_.Release();
  collecting_ = false;
  bundles_ = 0;
  recording_.Release();
  LeaveDirectory();
  SweepLeftDirectories();
  job_ = start.GetJob();
  pageCounter_ = 0;
  spooledBytes_ = 0;
  if (!MakeDirectory()) {
    job_ = nullptr;
    Deactivate();
    return false;
  }
  // The job's font database removes the directory with the job's files,
  // once nothing can replay the pages any more.
  if (auto* fonts = job_ != nullptr ? dynamic_cast<GFontDatabase*>(job_->GetFontTable()) : nullptr) {
    try {
      fonts->AddSpoolDirectory(directory_);
    } catch (const std::bad_alloc&) {
      // Nobody would remove it: the directory goes, still empty.
      ::rmdir(directory_.c_str());
      ReleaseHeldDirectory(directory_);
      directory_.clear();
      job_ = nullptr;
      throw;
    }
  }
  NewPages();
  Activate();
  spooling_ = true;
  NewRecording();
  InsertIntoRecording(&start);
  return true;
}

bool GSpoolingFilter::MakeDirectory() {
  GOSFactory* factory = GetOSFactory();
  // The printer's temporary directory; the on-disk store takes files only
  // under the directories the factory answered.
  std::string temp = factory != nullptr ? factory->GetTempDirectory(job_) : std::string();
  if (temp.empty()) {
    RWNoteFileFailure(EIO);
    return false;
  }
  // What processes that died mid-document left there goes first, and what
  // failed documents of this process left.
  SweepAbandonedSpoolDirectories(temp);
  SweepLeftOwnSpoolDirectories(temp);
  // Held from now until the job ends: the page files are made, read and
  // removed through its descriptor, and no sweep takes it for a left one.
  directory_ = MakeHeldSpoolDirectory(temp);
  // The system's reason (a read-only or unwritable folder, a full disk)
  // is the job's failure.
  if (directory_.empty()) RWNoteFileFailure(errno);
  return !directory_.empty();
}

void GSpoolingFilter::LeaveDirectory() {
  if (directory_.empty()) return;
  // Runs in the destructor: a directory that cannot be remembered is left
  // to the job's font database, which removes it with the job's files.
  if (::rmdir(directory_.c_str()) == 0 || errno == ENOENT) {
    ReleaseHeldDirectory(directory_);
  } else {
    // Held until it is removed: its pages may still be replayed.
    try {
      std::lock_guard lock(gLeftMutex);
      LeftDirectories().push_back(directory_);
    } catch (const std::bad_alloc&) {
      // Not remembered here: it stays held, as its pages may still be
      // replayed, until the job's font database removes it.
    }
  }
  directory_.clear();
  SweepLeftDirectories();
}

uint32_t GSpoolingFilter::NameNumber(uint32_t pageNumber) const {
  const uint32_t jobNumber = job_ != nullptr ? job_->GetServerHandle() : 0;
  return pageNumber ^ jobNumber;
}

std::u16string GSpoolingFilter::PathOf(uint32_t pageNumber, const char* extension) const {
  char name[16];
  std::snprintf(name, sizeof name, "%x", NameNumber(pageNumber));
  std::u16string wide;
  if (MultiByteToWide(directory_ + "/" + name + extension, wide) == 0) wide.clear();
  return wide;
}

uint16_t GSpoolingFilter::SpoolFailure() { return SpoolStoreFailure(); }

bool GSpoolingFilter::OpenStoreFile(uint32_t pageNumber) {
  // A file error from before this page is not its failure.
  RWTakeFileFailure();
  store_.Release();
  closedPage_ = nullptr;
  openName_ = NameNumber(pageNumber);
  const std::u16string pageFile = PathOf(pageNumber, pageExtension_);
  fontFile_ = PathOf(pageNumber, fontExtension_);
  auto* store = new GCommandCompositeOnDisk(pageFile, 1, 0);
  store_ = store;
  if (pageFile.empty() || store->GetError() != 0) {
    Discard();
    return false;
  }
  store->GetStore().SetPacking(spooledBytes_ >= kPlainSpoolBytes);
  std::string fontName;
  const uint32_t jobNumber = job_ != nullptr ? job_->GetServerHandle() : 0;
  if (job_ != nullptr && dynamic_cast<GFontDatabase*>(job_->GetFontTable()) != nullptr &&
      WideToMultiByte(fontFile_, fontName) != 0) {
    char number[16];
    std::snprintf(number, sizeof number, "%x", jobNumber);
    GCountedRef group(new GState(GCommandCompositeOnDisk::kAttributesId));
    group->Insert(new GStringAttribute(fontName, GCommandCompositeOnDisk::kFontTableFileId));
    group->Insert(new GStringAttribute(number, GCommandCompositeOnDisk::kFontTableDeviceId));
    store->SetAttributes(group);
  }
  return true;
}

uint16_t GSpoolingFilter::OpenPage(GPageStart& start, uint32_t pageNumber) {
  GSpoolLockHolder hold(__FILE__, __LINE__);
  if (!OpenStoreFile(pageNumber)) return SpoolFailure();
  GCommandCompositeOnDisk* store = OpenStore();
  store->Store(&start);
  store->Store(new GNullCommand(0));
  if (store->GetError() != 0) {
    Discard();
    return SpoolFailure();
  }
  return 0;
}

uint16_t GSpoolingFilter::CloseStoreFile(GCountedRef& page) {
  GSpoolLockHolder hold(__FILE__, __LINE__);
  GCommandCompositeOnDisk* store = OpenStore();
  if (store == nullptr) return 0;
  store->Close();
  if (store->GetError() != 0) {
    Discard();
    return SpoolFailure();
  }
  spooledBytes_ += store->GetStore().ClosedSize();
  page = store_;
  store_.Release();
  closedPage_ = static_cast<const GCommand*>(page.Get());
  closedName_ = openName_;
  auto* fonts = job_ != nullptr ? dynamic_cast<GFontDatabase*>(job_->GetFontTable()) : nullptr;
  if (fonts != nullptr && fonts->SaveToFile(fontFile_) == 0) {
    page.Release();
    Discard();
    return SpoolFailure();
  }
  return 0;
}

uint16_t GSpoolingFilter::ClosePage(GPageEnd& end, GCountedRef& page) {
  GCommandCompositeOnDisk* store = OpenStore();
  if (store == nullptr) return 0;
  store->Store(&end);
  return CloseStoreFile(page);
}

void GSpoolingFilter::AppendPage(GCommand* page, uint32_t times) { pages_->Append(page, times); }

size_t GSpoolingFilter::AppendClosedPage(GCountedRef& page, uint32_t times) {
  uint32_t name = 0;
  if (IsClosedPage(static_cast<const GCommand*>(page.Get()), &name)) return AppendOwnPage(page, name, times);
  const size_t index = pages_->size();
  pages_->Append(static_cast<GCommand*>(page.Get()), times);
  page.Release();
  return index;
}

bool GSpoolingFilter::IsClosedPage(const GCommand* page, uint32_t* name) const {
  if (page == nullptr || page != closedPage_) return false;
  *name = closedName_;
  return true;
}

size_t GSpoolingFilter::AppendOwnPage(GCountedRef& page, uint32_t name, uint32_t times) {
  if (page.Get() == closedPage_) closedPage_ = nullptr;
  const size_t index = pages_->AppendOwn(static_cast<GCommand*>(page.Get()), name, times);
  // A page that waits parked is no bundle any more: nobody may use it.
  page.Release();
  return index;
}

void GSpoolingFilter::InsertIntoRecording(GCommand* command) {
  if (GCommandComposite* recording = Recording()) recording->Insert(command);
}

void GSpoolingFilter::InsertPageIntoRecording(size_t index) {
  if (GSpooledRecording* recording = Recording()) recording->InsertPage(pages_, index);
}

void GSpoolingFilter::ExpectPages(size_t count) {
  if (GSpooledRecording* recording = Recording()) recording->ExpectPages(count);
}

void GSpoolingFilter::NewRecording() { recording_ = new GSpooledRecording; }

void GSpoolingFilter::NewPages() { pages_ = std::make_shared<GSpooledPages>(directory_, pageExtension_); }

void GSpoolingFilter::FinishSpool() {
  closedPage_ = nullptr;
  // The recordings handed on keep the pages they name.
  pages_.reset();
  store_.Release();
  collecting_ = false;
  job_ = nullptr;
  spooling_ = false;
  LeaveDirectory();
}

void GSpoolingFilter::Discard() {
  // What a failed document could not remove goes with the next document.
  if (IsSpooling() && !directory_.empty()) NoteFailedSpool(directory_);
  // The recording goes first: its pages' files go with it, before the
  // directory is left.
  recording_.Release();
  FinishSpool();
  pageCounter_ = 0;
  Deactivate();
}
