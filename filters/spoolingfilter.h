// The page-spooling filters (copies, reverse order, manual duplex): they keep
// the document start in an in-memory recording, write every page to its own
// on-disk bundle with a saved copy of the job's font table, and at the end
// hand on the recording with the pages in a new order or number.
//
// Spool files live in a private directory of the document (mode 0700, a
// unique name made by the system that also names the owning process) under
// the temporary directory; a later document removes those whose process died
// before its document ended, and those a failed document of this process left
// (filters/spooldirectory.h). Page files
// are created exclusively inside it, so two jobs, in one process or in two,
// never name or delete each other's files. Each bundle deletes its file when
// its last holder lets go; the directory is removed once it is empty.
//
// While spooling, a delivered bundle is taken apart: a bundle that holds a
// page start and a page end is a whole page; one with a page start only opens
// a collector that gathers what follows up to a page end; any other bundle is
// walked child by child. Page starts and ends are looked for at any depth, as
// filters wrap the bundles of the filters before them. Bundled pages go to
// disk like plain ones (a collector is a page file from its first command),
// so memory does not grow with the page count. A page file that only the
// filter holds waits parked, a few dozen bytes, and the recording handed on
// names the pages by their places in that list: each becomes a bundle only
// while a peripheral walks it (filters/spooledrecording.h). Everything between a page
// start and its page end (graphics, null commands, pass-through data,
// downloads) is spooled with the page. A collector still open when the
// document ends is an error, never a silent loss of the page.
//
// The spool directory is also handed to the job's font database, which
// removes it with the job's font tables when the job ends, however it ends.
//
// Error code 2: a spool file or a font table could not be written, or a page
// can no longer be read back when the document is handed on; the spool is
// discarded first and the filter stays inactive for the rest of the document,
// so the job fails instead of printing part of the document.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/component.h"
#include "filters/pagefilter.h"
#include "pipeline/commandcomposite.h"
#include "filters/spooledpages.h"
#include "filters/spooledrecording.h"
#include "pipeline/commandcompositeondisk.h"

class GDocumentStart;
class GPageStart;
class GPageEnd;

class GSpoolingFilter : public GPageFilter {
 public:
  // The spool disk refused a page file (no room, or another error of the
  // system's), and the spool's memory ran out: the engine tells them apart
  // ("no space left on device", "not enough memory"), and a refusal of the
  // folder itself ("access denied", kSpoolFileRefused).
  static constexpr uint16_t kSpoolError = 2;
  static constexpr uint16_t kSpoolOutOfMemory = 3;

  // Why the spool store or its directory failed: kSpoolError,
  // kSpoolOutOfMemory or kSpoolFileRefused (SpoolStoreFailure).
  static uint16_t SpoolFailure();

  GSpoolingFilter(const char* pageExtension, const char* fontExtension);
  // The spool state starts empty.
  GSpoolingFilter(const GSpoolingFilter& other);
  ~GSpoolingFilter() override;

  GCommand* Process(GCommand* command) override;
  GCommand* Transform(GCommand* command) override;
  uint16_t GetChangeFlags() override { return IsSpooling() ? 4 : 0; }

  // Active for a document: from an accepted document start to its end.
  bool IsSpooling() const { return spooling_; }
  uint32_t PageCounter() const { return pageCounter_; }
  // The private directory of the current document (empty when none).
  const std::string& SpoolDirectory() const { return directory_; }

 protected:
  // Step 1: activates and records the document start. False when the spool
  // directory cannot be made (the filter then stays out of the document).
  bool BeginSpool(GDocumentStart& start);
  // Step 2: a new page bundle named by `pageNumber` holding the page start
  // and a null command; 0 or 2.
  uint16_t OpenPage(GPageStart& start, uint32_t pageNumber);
  // A new, empty page bundle named by `pageNumber`; false (spool discarded)
  // when it cannot be made.
  bool OpenStoreFile(uint32_t pageNumber);
  // Closes the open bundle and saves the font table; the page in `page`.
  uint16_t CloseStoreFile(GCountedRef& page);
  // Step 4 without the append: the page end goes in, the bundle is closed,
  // the font table saved; the finished page in `page`. 0 or 2.
  uint16_t ClosePage(GPageEnd& end, GCountedRef& page);
  // Step 7.
  void Discard();
  // Releases the pages and forgets the job (end of a document).
  void FinishSpool();

  // A walked page (a whole bundle, on disk); the filter appends it its own
  // way, after the page-start work its plain pages get.
  virtual void TakeWalkedPage(GCommand* page) = 0;
  // The first-half marker's visit; filters that do not handle it answer 0
  // and let it pass.
  virtual uint16_t FirstHalf(GCommand& marker);
  virtual bool HandsOnAtMarker() const { return false; }

  // The answer for a swallowed command: the filter's own no-op, again when
  // nobody else holds it, else a new one.
  GCommand* Swallowed();
  void AppendPage(GCommand* page, uint32_t times = 1);
  // Appends the page ClosePage just handed out, `times` times, and lets go
  // of it: it may wait parked, its bundle gone until the page is asked for.
  // Answers the index of its first place.
  size_t AppendClosedPage(GCountedRef& page, uint32_t times = 1);
  // Whether `page` is the page ClosePage handed out last; *name then gets
  // the number its file is named by, for AppendOwnPage.
  bool IsClosedPage(const GCommand* page, uint32_t* name) const;
  // Appends a page file this filter closed, named by `name`, `times` times,
  // and lets go of it; the index of its first place.
  size_t AppendOwnPage(GCountedRef& page, uint32_t name, uint32_t times = 1);
  void InsertIntoRecording(GCommand* command);
  // The page at `index` of the page list goes out there, as a place the
  // recording's walks make a bundle of.
  void InsertPageIntoRecording(size_t index);
  // Tells the recording how many pages are about to go in.
  void ExpectPages(size_t count);
  void NewRecording();
  // The document's pages; a page asked for with At parks again with Repark.
  GSpooledPages& Pages() { return *pages_; }
  // A new, empty page list; the old one lives on in the recordings that name it.
  void NewPages();
  GSpooledRecording* Recording() const { return recording_.As<GSpooledRecording>(); }
  GDevice* Job() const { return job_; }
  // Asked for every spooled command: store_ only ever holds a page file.
  GCommandCompositeOnDisk* OpenStore() const { return static_cast<GCommandCompositeOnDisk*>(store_.Get()); }

  uint32_t pageCounter_ = 0;

 private:
  // Whether every page of the recording can be read back.
  bool RecordingReadable();
  GCommand* TakeBundle(GCommand* bundle);
  GCommand* WalkChildren(GCommand* bundle);
  // Adds to the open collector; the page is taken once it holds its end.
  GCommand* AddToCollector(GCommand* command);
  // Writes a command into the open bundle, bundles child by child.
  void StoreFlat(GCommand* command);
  // The bundle names after the plain pages' names.
  uint32_t NextBundleNumber() { return kBundleNumbers + ++bundles_; }
  static constexpr uint32_t kBundleNumbers = 0x40000000;
  bool MakeDirectory();
  void LeaveDirectory();
  // The number a page's files are named by: the page number XOR the job's.
  uint32_t NameNumber(uint32_t pageNumber) const;
  std::u16string PathOf(uint32_t pageNumber, const char* extension) const;

  const char* pageExtension_;
  const char* fontExtension_;
  std::string directory_;
  // Set while spooling; shared with the recordings handed on.
  std::shared_ptr<GSpooledPages> pages_;
  // The page CloseStoreFile handed out last and the number its file is named
  // by, until it is appended (it may then wait parked).
  const GCommand* closedPage_ = nullptr;
  uint32_t closedName_ = 0;
  uint32_t openName_ = 0;
  GCountedRef recording_;
  GCountedRef store_;
  GCountedRef swallowed_;
  bool collecting_ = false;
  uint32_t bundles_ = 0;
  // Bytes the document's closed page files take on the disk. Beyond
  // kPlainSpoolBytes its pages go packed: a spool that size still lies in
  // the system's file cache, where packing costs more than it saves; past
  // it, packing keeps a long job from filling the cache and the disk.
  uint64_t spooledBytes_ = 0;
  static constexpr uint64_t kPlainSpoolBytes = uint64_t{128} << 20;
  std::u16string fontFile_;
  GDevice* job_ = nullptr;
  bool spooling_ = false;
};

namespace pagespool {
// Whether the command is, or holds at any depth, a command of class `id`.
bool Holds(GCommand* command, RWClassID id);
// The first command of class `id` in a bundle at any depth (or the command
// itself), held. A page file's command is a copy read from disk.
GCountedRef Peek(GCommand* command, RWClassID id);
// Calls `edit` on every command of the classes `ids` in the page, at any
// depth, in order; `edit` answers whether it changed the command, which then
// goes back into the page file.
void Edit(GCommand* page, std::initializer_list<RWClassID> ids, const std::function<bool(GCommand&)>& edit);
// As Edit for the commands of class `id`, where `edit` makes the change that
// `now` makes and answers: a page file keeps `edit` for the commands it holds
// alone and applies it when they are read back (they are neither read nor
// written now); only the bundles it holds are read, and written back when
// changed.
void EditOnReplay(GCommand* page, RWClassID id, const std::shared_ptr<const GReplayEdit>& edit,
                  const std::function<bool(GCommand&)>& now);
// A new blank page with the settings of the page's start (the back of a
// sheet the page starts alone).
GCommand* BlankPageLike(GCommand* page);
}  // namespace pagespool
