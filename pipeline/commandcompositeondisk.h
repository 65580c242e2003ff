// A bundle of commands kept in a spool file: the copy, manual-duplex, reverse
// and booklet filters record a document or a page into one, close it, and
// replay it later (several times, or in another order) by walking it.
//
// The children live in an embedded on-disk store (MPersistentCompositeOnDisk);
// the bundle's own attribute group stays in memory. A group handed over with
// SetAttributes is kept in the store as a copy under id 406.
//
// A peripheral walking a bundle may leave a command (one block, no children)
// unread when all it would do is a change to the command's settings
// (GPeripheral::ReplayEdit): the bundle keeps that edit in memory under the
// command's record and applies it to every copy its cursors and iterators
// read, with the settings read back as the file would give them. A command
// written back gets a new record, so the edit is never made twice. A layout
// thus reads and writes only a page's starts and ends; its graphics are read
// once, when the page goes out. Edits are kept as runs of record sequence
// numbers: one entry for the commands of a page that one walk left unread in
// a row, when no other record's number can fall between theirs. An edit of
// the commands of one class that the file holds only alone at its top needs
// no walk: one entry names every record the file has, for that class only.
// Lookups by id, class or object (Find*, Take*) give the command as stored.
//
// A peripheral that replaces a command it read from a walk by another it can
// make again from the command alone (a layout's cell start and end,
// GPeripheral::ReplacementEdit) has the bundle keep that edit in memory
// under the command's record instead of writing the replacement back: the
// page file keeps its bytes, and walks read the command and hand out the
// replacement, as the file would give it back once written. Lookups by the
// records (Find*, Take*, ReplaceStored*) write the kept replacements first.
//
// A page file handed to the same peripheral several times in a row (driver
// copies) need not be read for each: while its holder asks it to remember
// walks (RememberWalks), a walk for a peripheral that leaves commands as it
// read them (GPeripheral::LeavesCommandsAsRead) that ran to the end without
// replacing, marking or leaving unread any command keeps the commands it
// handed out, and the next such walk hands out the same ones. A command
// replaced in such a walk is written to the file as in any walk: the kept
// commands are dropped and the walk goes on from the file.
//
// When the bundle's group names a font table (string attribute 407, the file)
// and a device (408, its handle in hexadecimal), walking the bundle first has
// the device's font database reload that file, inside the page filters' spool
// lock. Those strings come only from the filter that made the bundle: a bundle
// is restored only by a store reading its own file, never from an outside
// stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/diskstore.h"
#include "pipeline/command.h"

class GPeripheral;

// A change to a command's settings that a page file makes each time it reads
// the command back, in place of the changed command being written back (a
// layout's cell placement on a page's graphics, whose write-back would read
// and rewrite every one of them, a photo's pixels too).
class GReplayEdit {
 public:
  virtual ~GReplayEdit();
  virtual void Apply(GCommand& command) const = 0;
  // Whether Apply leaves the settings as the file would give them back once
  // written; otherwise they are written and read back in memory after it.
  virtual bool ReadsBackAsMade() const { return false; }
  // An edit that stands for a command written back in place of the one
  // read (a layout's cell start or end): the command to hand out instead,
  // made from the one read, as the file would give it back; Apply is not
  // used. Null from an edit that only changes settings.
  virtual GCommand* Replacement(GCommand& command) const;
  bool Replaces() const { return replaces_; }
  // Whether a replacement may hold a command of class `id` that the command
  // read did not (searches of a page file then cannot trust its records).
  virtual bool MayMake(RWClassID id) const;

 protected:
  GReplayEdit() = default;
  explicit GReplayEdit(bool replaces) : replaces_(replaces) {}
  // `made` (nobody holds it) as a page file gives it back once written: a
  // copy through the store's stream form, `made` freed; `made` itself when
  // no copy can be had.
  static GCommand* ReadBack(GCommand* made);

 private:
  bool replaces_ = false;
};

// Reloads the font table `fileName` into the font database of the device with
// the driver-server handle `device`; answers 0 on success. Set by whoever owns
// the devices' font databases; without one, walking a bundle skips the load.
using GFontTableLoader = int32_t (*)(uint32_t device, const std::string& fileName);

// The code of a spool store that failed, by the error of the file call of
// this thread that failed since it was last asked: kSpoolFileRefused when
// the system refused the file (no right to write the spool folder, or a
// read-only one), 3 for memory (a store fails without a file error only for
// memory), else 2, the spool disk ("no space left on device").
inline constexpr uint16_t kSpoolFileRefused = 104;
uint16_t SpoolStoreFailure();

class GCommandCompositeOnDisk : public GCommand {
  PRN_DECLARE_COMPONENT(GCommandCompositeOnDisk, GCommand, kCommandCompositeOnDiskClassId)

 public:
  static constexpr uint32_t kVersion = 1;
  static constexpr int32_t kAttributesId = 406;
  static constexpr int32_t kFontTableFileId = 407;
  static constexpr int32_t kFontTableDeviceId = 408;

  // Id 0 and a closed handle without a file.
  GCommandCompositeOnDisk();
  // A new spool file (created exclusively in the temporary directory).
  GCommandCompositeOnDisk(const std::u16string& fileName, int32_t deleteFlag, const int32_t& id);
  GCommandCompositeOnDisk(GState* group, const std::u16string& fileName, int32_t deleteFlag, const int32_t& id);
  // Shares the group and the store.
  GCommandCompositeOnDisk(const GCommandCompositeOnDisk& other);
  // One run of kept edits, as a parked page file keeps it (see Park), with
  // the replacements kept for the records just before and just after it
  // (a laid-out page's start and end).
  struct KeptRun {
    uint32_t first = 0;
    uint32_t last = 0;
    RWClassID only = 0;
    std::shared_ptr<const GReplayEdit> edit;
    std::shared_ptr<const GReplayEdit> before;
    std::shared_ptr<const GReplayEdit> after;
  };
  // A closed bundle (id 0, no group in memory) on the parked spool file
  // `fileName`, deleted with its last holder, keeping `run` when it names
  // an edit; see Park. Throws bad_alloc with `parked` untouched.
  GCommandCompositeOnDisk(const std::string& fileName, MParkedStoreFile& parked, const KeptRun* run = nullptr);
  GCommandCompositeOnDisk& operator=(const GCommandCompositeOnDisk& other);
  ~GCommandCompositeOnDisk() override;

  uint32_t binaryStoreSize() const override;
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  // Only the store reading its own file restores a bundle; any other stream fails.
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  void Close() { store_.Close(); }
  // Lets go of the file while the page waits (a filter keeps `parked` and
  // the name instead of the bundle): only a closed, sound bundle that is
  // still as its maker built it (id 0, no group in memory, no kept edits)
  // and whose file no other handle names. The bundle then names no file;
  // false, nothing changed, otherwise.
  bool Park(MParkedStoreFile& parked);
  // As Park, for a bundle that may keep edits of one run, which `run` then
  // gets (its edit null when there were none), and replacements of the
  // records next to that run on either side.
  bool Park(MParkedStoreFile& parked, KeptRun& run);
  // Non-zero once the spool file failed.
  int32_t GetError() { return store_.GetError(); }
  MPersistentCompositeOnDisk& GetStore() { return store_; }

  // The counted insert: commands are stored; anything else is refused (and
  // freed when nobody holds it).
  void Store(MPersistentComponent* object) override;
  void StoreAlternate(MPersistentComponent* object) override { Store(object); }
  // Stores a command and answers GetError, under one lock.
  int32_t StoreCommand(GCommand* command) { return store_.StoreReportingError(command); }
  // Lookups work on the records: kept replacements are written first.
  void TakeEqual(GCountedPtr& out, const MPersistentComponent* object) override {
    WriteReplacementsBack();
    store_.TakeEqual(out, object);
  }
  void TakeById(GCountedPtr& out, const int32_t& id) override {
    WriteReplacementsBack();
    store_.TakeById(out, id);
  }
  void TakeByClassId(GCountedPtr& out, RWClassID id) override {
    WriteReplacementsBack();
    store_.TakeByClassId(out, id);
  }
  int ReplaceStoredById(const int32_t& id, MPersistentComponent* object) override {
    WriteReplacementsBack();
    return store_.ReplaceStoredById(id, object);
  }
  int ReplaceStoredByClassId(RWClassID id, MPersistentComponent* object) override {
    WriteReplacementsBack();
    return store_.ReplaceStoredByClassId(id, object);
  }
  void FindHandleById(GCountedPtr& out, const int32_t& id) override {
    WriteReplacementsBack();
    store_.PeekById(out, id);
  }
  void FindHandleByClassId(GCountedPtr& out, RWClassID id) override {
    WriteReplacementsBack();
    store_.PeekByClassId(out, id);
  }
  void FindHandleEqual(GCountedPtr& out, const MPersistentComponent* node) override {
    WriteReplacementsBack();
    store_.PeekEqual(out, node);
  }
  int IsComposite() const override { return 1; }
  uint32_t Count() const override { return store_.Count(); }
  uint32_t CountNodes() const override { return store_.Count(); }
  // Objects enter only through Store; Insert refuses (freeing what nobody holds).
  void Insert(MPersistentComponent* child) override;
  void Clear() override {}
  // Walks the stored objects (the group under 406 included) in storing order.
  MComponentIterator* CreateIterator() override;

  using GCommand::SetAttributes;
  // Replaces the group kept in the store under 406 by a copy of `group` with
  // id 406; the caller's group is left as it is.
  void SetAttributes(const GCountedRef& group) override;
  // A copy of the group kept in the store under 406 (empty when there is
  // none); the store keeps it, so a bundle replayed several times keeps it.
  GCountedRef GetAttributesRef() const override;
  // Peripherals walk the bundle themselves.
  uint16_t Execute(GPeripheral& peripheral) override;
  // Walks the stored commands; replacing one writes the replacement in its place.
  GCommandCursor* CreateCommandCursor() override;
  // A cursor for a peripheral that leaves the commands as read: the kept
  // walk's commands when there are some, else a walk of the file that keeps
  // them while walks are remembered (see the note above).
  GCommandCursor* CreateCursorKeepingWalk();
  // Turned off, the kept commands go.
  void RememberWalks(bool on);
  // Whether a walk's commands are kept (tests and checks).
  bool HasKeptWalk() const { return keptWalk_ != nullptr; }

  static void SetFontTableLoader(GFontTableLoader loader);

  // Moves `cursor` (one of this bundle's) to the next command to process for
  // `peripheral`: commands that the peripheral only edits are not read but
  // get the edit (see the note above). False at the end.
  bool AdvanceFor(GCommandCursor& cursor, GPeripheral& peripheral);
  // Moves `cursor` (one of this bundle's) to the next command that is, or
  // holds at any depth, a command of one of the classes `ids`; the others
  // are passed unread. False at the end.
  bool AdvanceToHolding(GCommandCursor& cursor, std::span<const RWClassID> ids);
  // As AdvanceToHolding, but a command of class `id` stored alone (one block)
  // is not read: it keeps `edit`, applied whenever it is read back. Stops at
  // the bundles that may hold such a command.
  bool AdvanceKeeping(GCommandCursor& cursor, RWClassID id, const std::shared_ptr<const GReplayEdit>& edit);
  // As a walk of AdvanceKeeping over the whole bundle, without opening its
  // file, when the file's last close knew that every command of class `id`
  // is stored alone at the top (no bundle holds one): each keeps `edit`.
  // False, nothing done, when that is not known.
  bool KeepEditUnopened(RWClassID id, const std::shared_ptr<const GReplayEdit>& edit);
  // Whether some command read back from the bundle gets a kept edit.
  bool HasReplayEdits() const { return edits_ != nullptr && !edits_->empty(); }
  // Whether some command read back is replaced (GReplayEdit::Replacement):
  // the file's records then do not tell what a walk finds.
  bool HasReplacements() const;
  // Keeps `edit`, a replacement (GReplayEdit::Replaces), for the command
  // `cursor` (one of this bundle's) stands on, in place of writing back
  // what it makes: the page file keeps its bytes, and a walk that reads the
  // command gets the replacement. False, nothing kept, when the command is
  // not a record of its own read by that cursor, or is already replaced.
  bool KeepReplacement(GCommandCursor& cursor, const std::shared_ptr<const GReplayEdit>& edit);
  // Whether the record `sequence` is replaced when it is read.
  bool Replaced(uint32_t sequence) const;
  // Whether a kept replacement may hold a command of class `id` (see GReplayEdit::MayMake).
  bool ReplacementsMayMake(RWClassID id) const;
  // Writes the kept replacements into the file in place of the commands
  // they replace, as a walk that replaced them would have: for lookups,
  // which read the records. Nothing without replacements.
  void WriteReplacementsBack();
  // How many runs of records the kept edits name (each a record number range).
  size_t KeptEditRuns() const { return edits_ != nullptr ? edits_->size() : 0; }
  // The first stored command of class `id` at any depth, found by the records
  // as a walk of the bundle would reach it (the font table reloaded, the
  // store closed afterwards) but reading only that command.
  void FindInWalk(GCountedPtr& out, RWClassID id);

 private:
  friend class GSpoolReplay;
  friend class GKeptWalkCursor;

  // The records from `first` to `last` (sequence numbers) get `edit`; only
  // the commands of class `only` when it is not 0.
  struct EditRun {
    uint32_t first = 0;
    uint32_t last = 0;
    std::shared_ptr<const GReplayEdit> edit;
    RWClassID only = 0;
  };
  // In the order the edits were kept.
  using Edits = std::vector<EditRun>;
  // Whether a kept replacement's run answers `test`.
  template <class Test>
  bool AnyReplacement(Test test) const {
    if (edits_ == nullptr) return false;
    for (const EditRun& run : *edits_)
      if (run.edit->Replaces() && test(run)) return true;
    return false;
  }
  // Applies the edits kept for record `sequence` to a command read from it;
  // the command to hand out, held by `made` when a replacement made it.
  GCommand* ApplyEdits(uint32_t sequence, GCommand& command, GCountedRef& made) const;


  // Reloads the font table that the group names (see the note above).
  void LoadFontTable();

  mutable MPersistentCompositeOnDisk store_;
  // Shared by the copies of the handle, which name the same records.
  std::shared_ptr<Edits> edits_;
  // The commands of the last whole walk that changed nothing, while walks
  // are remembered; never copied with the handle.
  using KeptWalk = std::vector<GCountedRef>;
  std::shared_ptr<const KeptWalk> keptWalk_;
  bool rememberWalks_ = false;
};
