#include "pipeline/commandcompositeondisk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "core/spoollock.h"
#include "pipeline/peripheral.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/state.h"
#include "settings/stringattribute.h"

PRN_REGISTER_CLASS(GCommandCompositeOnDisk);

uint16_t SpoolStoreFailure() {
  switch (RWTakeFileFailure()) {
    case 0:
    case ENOMEM: return 3;
    case EACCES:
    case EPERM:
    case EROFS: return kSpoolFileRefused;
    default: return 2;
  }
}

namespace {

std::atomic<GFontTableLoader> gFontTableLoader{nullptr};

// Parses a whole text of 1 to 8 hexadecimal digits.
bool ParseDeviceHandle(const std::string& text, uint32_t* handle) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  *handle = value;
  return true;
}

const std::string* StringOf(GState& group, int32_t id) {
  auto* attribute = dynamic_cast<GStringAttribute*>(group.FindById(id));
  return attribute != nullptr && !attribute->String().empty() ? &attribute->String() : nullptr;
}

}  // namespace

// One walk over a bundle: reloads the font table, opens the store and closes
// it again when the walk ends.
class GSpoolReplay {
 public:
  explicit GSpoolReplay(GCommandCompositeOnDisk& bundle) : bundle_(bundle) {
    bundle_.LoadFontTable();
    bundle_.store_.Open();
    walk_ = std::make_unique<MPersistentCompositeOnDiskIterator>(bundle_.store_);
  }
  ~GSpoolReplay() { Finish(); }
  GSpoolReplay(const GSpoolReplay&) = delete;
  GSpoolReplay& operator=(const GSpoolReplay&) = delete;

  MPersistentCompositeOnDiskIterator& Walk() { return *walk_; }
  GCommandCompositeOnDisk& Bundle() { return bundle_; }
  // Keeps `edit` for the record at the present place, unread.
  void KeepEdit(uint32_t sequence, const std::shared_ptr<const GReplayEdit>& edit) {
    // Mostly the open run grows by the next record.
    GCommandCompositeOnDisk::Edits* runs = bundle_.edits_.get();
    if (runs != nullptr && openRun_ < runs->size() && (*runs)[openRun_].edit == edit &&
        Extends((*runs)[openRun_].last, sequence)) {
      (*runs)[openRun_].last = sequence;
      bundle_.SetChanged();
      return;
    }
    OpenRun(sequence, edit);
  }
  // The record at the present place is read: a run of unread ones ends.
  void EndRun() { openRun_ = kNoRun; }
  // Before the walk writes back a command: no run grows across it.
  void BeforeReplace() { EndRun(); }
  // KeepEdit for a record that the open run does not take: a new run.
  void OpenRun(uint32_t sequence, const std::shared_ptr<const GReplayEdit>& edit);
  // Gives the object just read the edits kept for its record: the object
  // to hand out (a replacement is held by `made`). Each look at the record
  // takes the store's lock: a bundle without edits takes none.
  MPersistentComponent* EditCurrent(GCountedRef& made) {
    MPersistentComponent* object = walk_->Current();
    if (!bundle_.HasReplayEdits() || object == nullptr || !object->IsKindOf(kCommandClassId)) return object;
    const GRecord* record = walk_->CurrentRecord();
    return record != nullptr ? bundle_.ApplyEdits(record->GetSequence(), *static_cast<GCommand*>(object), made)
                             : object;
  }
  // As EditCurrent, for the command just read from the record numbered `sequence`.
  GCommand* EditCommand(uint32_t sequence, GCommand& command, GCountedRef& made) {
    return bundle_.HasReplayEdits() ? bundle_.ApplyEdits(sequence, command, made) : &command;
  }
  // Whether the bundle keeps the commands of walks that change nothing.
  bool RemembersWalks() const { return bundle_.rememberWalks_; }
  // Lets the bundle keep the commands of a whole walk that changed nothing.
  void KeepWalk(std::vector<GCountedRef>&& commands) {
    if (!bundle_.rememberWalks_ || bundle_.GetError() != 0) return;
    try {
      bundle_.keptWalk_ = std::make_shared<const GCommandCompositeOnDisk::KeptWalk>(std::move(commands));
    } catch (const std::bad_alloc&) {
      // Only a saving: the next walk reads the file.
    }
  }
  // Closes the store (writing back what the walk replaced): 0, or the spool
  // error when the store failed on the way.
  uint16_t Finish() {
    if (walk_ == nullptr) return 0;
    walk_.reset();
    bundle_.store_.Close();
    return bundle_.store_.GetError() != 0 ? SpoolStoreFailure() : 0;
  }

 private:
  static constexpr size_t kNoRun = static_cast<size_t>(-1);

  // The top-level record numbers, sorted, once, when a run first needs them.
  // Numbers are never given twice: those of records written back or stored
  // since the walk began are higher than any it found, and a number given
  // up is no record's any more, so a run may cover it.
  void TakeSequences() {
    if (sequencesTaken_) return;
    sequencesTaken_ = true;
    walk_->TopLevelSequences(sequences_);
    // Records are numbered in turn: a page file not written back is in order.
    if (!std::is_sorted(sequences_.begin(), sequences_.end())) std::sort(sequences_.begin(), sequences_.end());
  }
  // Whether the open run, ending at `last` on the record just before, may
  // grow to `sequence`: no other top-level record's number may fall inside
  // it. The next number needs no look at the records (a page's graphics not
  // written back are numbered in a row); any other must be the next
  // top-level number after `last`.
  bool Extends(uint32_t last, uint32_t sequence) {
    if (last != UINT32_MAX && sequence == last + 1) return true;
    if (sequence <= last) return false;
    TakeSequences();
    auto at = std::lower_bound(sequences_.begin(), sequences_.end(), last);
    if (at == sequences_.end() || *at != last) return false;
    ++at;
    return at != sequences_.end() && *at == sequence;
  }

  GCommandCompositeOnDisk& bundle_;
  std::unique_ptr<MPersistentCompositeOnDiskIterator> walk_;
  std::vector<uint32_t> sequences_;
  bool sequencesTaken_ = false;
  size_t openRun_ = kNoRun;
};

void GSpoolReplay::OpenRun(uint32_t sequence, const std::shared_ptr<const GReplayEdit>& edit) {
  if (bundle_.edits_ == nullptr) bundle_.edits_ = std::make_shared<GCommandCompositeOnDisk::Edits>();
  // KeepEdit found no open run to grow: a new one starts.
  GCommandCompositeOnDisk::Edits& runs = *bundle_.edits_;
  runs.push_back({sequence, sequence, edit});
  openRun_ = runs.size() - 1;
  bundle_.SetChanged();
}

namespace {

class SpoolIterator : public MComponentIterator {
 public:
  explicit SpoolIterator(GCommandCompositeOnDisk& bundle) : replay_(bundle) {}
  bool Advance() override {
    made_.Release();
    current_ = nullptr;
    if (!replay_.Walk().Advance()) return false;
    replay_.EndRun();
    current_ = replay_.EditCurrent(made_);
    return true;
  }
  MPersistentComponent* Current() const override { return current_; }

 private:
  GSpoolReplay replay_;
  MPersistentComponent* current_ = nullptr;
  // A replacement handed out in place of the object read.
  GCountedRef made_;
};

// Yields the stored commands; other stored objects (the group under 406) are
// passed over.
class SpoolCursor final : public GCommandCursor {
 public:
  using Step = MPersistentCompositeOnDiskIterator::Step;

  explicit SpoolCursor(GCommandCompositeOnDisk& bundle) : replay_(bundle) {}
  // The walk keeps the commands it hands out, for the bundle to give the
  // next walk when this one ends whole and changes nothing.
  void KeepCommands() { keeping_ = replay_.RemembersWalks(); }
  bool Advance() override {
    replay_.EndRun();
    command_ = nullptr;
    made_.Release();
    while (replay_.Walk().Advance()) {
      if (!replay_.Walk().Current()->IsKindOf(kCommandClassId)) continue;
      command_ = static_cast<GCommand*>(replay_.EditCurrent(made_));
      Kept();
      return true;
    }
    return Ended();
  }
  // Advance, leaving unread the commands that `peripheral` only edits. The
  // records it only edits are passed, and the one it reads is read, in one
  // look at the store; the peripheral is asked outside it, once for each
  // class since it last processed a command, and about the class of the
  // record after the one handed out before the next walk begins.
  bool AdvanceFor(GPeripheral& peripheral) {
    command_ = nullptr;
    made_.Release();
    answers_.clear();
    // A replaced record is read whatever its class: the replacement is another command.
    const GCommandCompositeOnDisk* replacing = replay_.Bundle().HasReplacements() ? &replay_.Bundle() : nullptr;
    if (ahead_ != 0) Ask(peripheral, ahead_);
    ahead_ = 0;
    // A class to ask about; any id, 0 too (a damaged index may hold it).
    RWClassID unknown = 0;
    bool mustAsk = false;
    uint32_t sequence = 0;
    auto step = [this, replacing, &unknown, &mustAsk, &sequence](const GRecord* record) {
      if (record == nullptr) return Step::kPass;
      if (record->isA() == GRecord::kClassId && (replacing == nullptr || !replacing->Replaced(record->GetSequence()))) {
        const Answer* answer = Find(record->GetClassId());
        if (answer == nullptr) {
          unknown = record->GetClassId();
          mustAsk = true;
          return Step::kBefore;
        }
        if (answer->edit != nullptr) {
          keeping_ = false;
          replay_.KeepEdit(record->GetSequence(), answer->edit);
          return Step::kPass;
        }
      }
      replay_.EndRun();
      sequence = record->GetSequence();
      return Step::kLoad;
    };
    MPersistentCompositeOnDiskIterator& walk = replay_.Walk();
    for (;;) {
      mustAsk = false;
      if (!walk.AdvanceWhile(step, &ahead_)) return Ended();
      if (mustAsk) {
        Ask(peripheral, unknown);
        continue;
      }
      if (TakeCommand(sequence)) {
        Kept();
        return true;
      }
      if (replay_.Bundle().GetError() != 0) return Ended();
    }
  }
  // Advance to the next command whose record may hold one of the classes `ids`.
  bool AdvanceToHolding(std::span<const RWClassID> ids) {
    command_ = nullptr;
    made_.Release();
    keeping_ = false;
    replay_.EndRun();
    uint32_t sequence = 0;
    const GCommandCompositeOnDisk* replacing = replay_.Bundle().HasReplacements() ? &replay_.Bundle() : nullptr;
    auto step = [ids, replacing, &sequence](const GRecord* record) {
      if (record == nullptr) return Step::kPass;
      if (!MPersistentCompositeOnDiskIterator::MayHold(*record, ids) &&
          (replacing == nullptr || !replacing->Replaced(record->GetSequence())))
        return Step::kPass;
      sequence = record->GetSequence();
      return Step::kLoad;
    };
    return WalkToLoaded(step, sequence);
  }
  bool AdvanceKeeping(RWClassID id, const std::shared_ptr<const GReplayEdit>& edit) {
    command_ = nullptr;
    made_.Release();
    keeping_ = false;
    const RWClassID ids[] = {id};
    uint32_t sequence = 0;
    const GCommandCompositeOnDisk* replacing = replay_.Bundle().HasReplacements() ? &replay_.Bundle() : nullptr;
    auto step = [this, id, replacing, &edit, &ids, &sequence](const GRecord* record) {
      const bool replaced = record != nullptr && replacing != nullptr && replacing->Replaced(record->GetSequence());
      // A leaf: one block, the record alone tells.
      if (record != nullptr && !replaced && record->isA() == GRecord::kClassId && record->GetClassId() == id) {
        replay_.KeepEdit(record->GetSequence(), edit);
        return Step::kPass;
      }
      replay_.EndRun();
      if (record == nullptr || (!replaced && !MPersistentCompositeOnDiskIterator::MayHold(*record, ids)))
        return Step::kPass;
      sequence = record->GetSequence();
      return Step::kLoad;
    };
    return WalkToLoaded(step, sequence);
  }
  // Only a command is ever handed out: its kind was checked when it was read.
  GCommand* Current() override { return command_; }
  // Whether the command handed out is a kept replacement.
  bool Replacing() const { return static_cast<bool>(made_); }
  void ReplaceCurrent(GCommand* command) override {
    if (command == nullptr) return;
    GCountedRef hold(command);  // freed if the bookkeeping runs out of memory
    keeping_ = false;
    replay_.BeforeReplace();
    // A replaced record's replacement goes too: the new record is read as written.
    if (replay_.Walk().ReplaceCurrent(command) != 0) {
      command_ = command;
      made_.Release();
    }
  }
  bool KeepReplacement(const std::shared_ptr<const GReplayEdit>& edit) {
    // Only the command read from its record, as read.
    if (edit == nullptr || !edit->Replaces() || command_ == nullptr || made_ || command_ != replay_.Walk().Current())
      return false;
    const GRecord* record = replay_.Walk().CurrentRecord();
    if (record == nullptr || replay_.Bundle().Replaced(record->GetSequence())) return false;
    keeping_ = false;
    replay_.EndRun();
    replay_.OpenRun(record->GetSequence(), edit);
    replay_.EndRun();
    return true;
  }
  uint16_t Finish() override {
    command_ = nullptr;
    made_.Release();
    const uint16_t code = replay_.Finish();
    if (code == 0 && keeping_ && ended_) replay_.KeepWalk(std::move(kept_));
    kept_.clear();
    keeping_ = false;
    return code;
  }

 private:
  // What the peripheral answered for a class since it last processed a command.
  struct Answer {
    RWClassID id = 0;
    std::shared_ptr<const GReplayEdit> edit;
  };

  const Answer* Find(RWClassID id) const {
    for (const Answer& answer : answers_)
      if (answer.id == id) return &answer;
    return nullptr;
  }
  void Ask(GPeripheral& peripheral, RWClassID id) {
    if (Find(id) == nullptr) answers_.push_back({id, peripheral.ReplayEdit(id)});
  }
  // Walks with `step` to the next command it has read (its record numbered
  // `sequence`, which the step sets): false at the end and on the file's error.
  template <typename StepFunction>
  bool WalkToLoaded(StepFunction& step, const uint32_t& sequence) {
    MPersistentCompositeOnDiskIterator& walk = replay_.Walk();
    while (walk.AdvanceWhile(step)) {
      if (TakeCommand(sequence)) return true;
      if (replay_.Bundle().GetError() != 0) return false;
    }
    return false;
  }
  // The object just read at the present place, when it is a command: it
  // gets the edits kept for its record (numbered `sequence`) and is handed
  // out. False for a record that could not be read (the caller then looks
  // at the file's error) and for an object that is no command.
  bool TakeCommand(uint32_t sequence) {
    MPersistentComponent* object = replay_.Walk().Current();
    if (object == nullptr || !object->IsKindOf(kCommandClassId)) return false;
    command_ = replay_.EditCommand(sequence, *static_cast<GCommand*>(object), made_);
    return true;
  }

  // The command just handed out joins the kept ones; without room for it
  // nothing is kept.
  void Kept() {
    if (!keeping_ || command_ == nullptr) return;
    try {
      kept_.emplace_back(command_);
    } catch (const std::bad_alloc&) {
      keeping_ = false;
      kept_.clear();
    }
  }
  // The walk reached its end: whole when the file did not fail on the way.
  bool Ended() {
    ended_ = replay_.Bundle().GetError() == 0;
    return false;
  }

  GSpoolReplay replay_;
  // The command handed out, held by the walk or by made_ (null when there is none).
  GCommand* command_ = nullptr;
  // A replacement handed out in place of the command read.
  GCountedRef made_;
  // The commands handed out so far, while the walk may still be kept whole.
  std::vector<GCountedRef> kept_;
  bool keeping_ = false;
  bool ended_ = false;
  std::vector<Answer> answers_;
  // The class of the record after the command handed out, when it is one
  // block; 0 otherwise.
  RWClassID ahead_ = 0;
};

}  // namespace

// Hands out the commands a whole walk kept, once more. A replacement goes to
// the file: the walk then reads the file from the same place on.
class GKeptWalkCursor final : public GCommandCursor {
 public:
  GKeptWalkCursor(GCommandCompositeOnDisk& bundle, std::shared_ptr<const GCommandCompositeOnDisk::KeptWalk> kept)
      : bundle_(bundle), kept_(std::move(kept)) {
    // The font table is reloaded as a walk of the file would have it.
    bundle_.LoadFontTable();
  }
  bool Advance() override {
    if (file_ != nullptr) return file_->Advance();
    if (next_ >= kept_->size()) {
      current_ = nullptr;
      return false;
    }
    current_ = static_cast<GCommand*>((*kept_)[next_++].Get());
    return true;
  }
  GCommand* Current() override { return file_ != nullptr ? file_->Current() : current_; }
  void ReplaceCurrent(GCommand* command) override {
    if (command == nullptr) return;
    GCountedRef hold(command);
    if (file_ == nullptr && !ReachInFile()) return;
    file_->ReplaceCurrent(command);
  }
  uint16_t Finish() override {
    current_ = nullptr;
    if (lost_) return SpoolStoreFailure();
    return file_ != nullptr ? file_->Finish() : 0;
  }

 private:
  // Opens a walk of the file standing on the command handed out last; the
  // kept commands no longer match the file once it is written to.
  bool ReachInFile() {
    bundle_.keptWalk_.reset();
    file_ = std::make_unique<SpoolCursor>(bundle_);
    for (size_t i = 0; i < next_; ++i) {
      if (!file_->Advance()) {
        // The file no longer holds the command: the replacement is lost,
        // and so is the walk.
        lost_ = true;
        return false;
      }
    }
    return true;
  }

  GCommandCompositeOnDisk& bundle_;
  std::shared_ptr<const GCommandCompositeOnDisk::KeptWalk> kept_;
  size_t next_ = 0;
  GCommand* current_ = nullptr;
  std::unique_ptr<SpoolCursor> file_;
  bool lost_ = false;
};

GCommandCompositeOnDisk::GCommandCompositeOnDisk() = default;

GCommandCompositeOnDisk::GCommandCompositeOnDisk(const std::u16string& fileName, int32_t deleteFlag,
                                                 const int32_t& id)
    : GCommand(id), store_(fileName, deleteFlag, id) {}

GCommandCompositeOnDisk::GCommandCompositeOnDisk(GState* group, const std::u16string& fileName,
                                                 int32_t deleteFlag, const int32_t& id)
    : GCommand(group, id), store_(fileName, deleteFlag, id) {}

GCommandCompositeOnDisk::GCommandCompositeOnDisk(const GCommandCompositeOnDisk& other)
    : GCommand(other), store_(other.store_), edits_(other.edits_) {}

GCommandCompositeOnDisk::GCommandCompositeOnDisk(const std::string& fileName, MParkedStoreFile& parked,
                                                 const KeptRun* run)
    : store_(fileName, parked, 1) {
  if (run == nullptr || run->edit == nullptr) return;
  try {
    edits_ = std::make_shared<Edits>();
    edits_->reserve(3);
    if (run->before != nullptr) edits_->push_back({run->first - 1, run->first - 1, run->before});
    edits_->push_back({run->first, run->last, run->edit, run->only});
    if (run->after != nullptr) edits_->push_back({run->last + 1, run->last + 1, run->after});
  } catch (const std::bad_alloc&) {
    // The file goes back to the caller, as it came.
    edits_.reset();
    store_.Park(parked);
    throw;
  }
}

bool GCommandCompositeOnDisk::Park(MParkedStoreFile& parked) {
  if (GetId() != 0 || GetAttributes() != nullptr || HasReplayEdits()) return false;
  return store_.Park(parked);
}

bool GCommandCompositeOnDisk::Park(MParkedStoreFile& parked, KeptRun& run) {
  if (GetId() != 0 || GetAttributes() != nullptr) return false;
  // One run of edits, and a replacement of a record next to it on either side at most.
  const EditRun* main = nullptr;
  if (edits_ != nullptr) {
    if (edits_->size() > 3) return false;
    for (const EditRun& kept : *edits_) {
      if (kept.edit->Replaces()) continue;
      if (main != nullptr) return false;
      main = &kept;
    }
  }
  const EditRun* before = nullptr;
  const EditRun* after = nullptr;
  if (edits_ != nullptr) {
    for (const EditRun& kept : *edits_) {
      if (&kept == main) continue;
      if (main == nullptr || kept.first != kept.last || kept.only != 0) return false;
      if (before == nullptr && kept.first + 1 == main->first) {
        before = &kept;
      } else if (after == nullptr && main->last != UINT32_MAX && kept.first == main->last + 1) {
        after = &kept;
      } else {
        return false;
      }
    }
  }
  if (!store_.Park(parked)) return false;
  run = {};
  if (main != nullptr) {
    run = {main->first, main->last, main->only, main->edit, before != nullptr ? before->edit : nullptr,
           after != nullptr ? after->edit : nullptr};
  }
  edits_.reset();
  return true;
}

GCommandCompositeOnDisk& GCommandCompositeOnDisk::operator=(const GCommandCompositeOnDisk& other) {
  if (this == &other) return *this;
  GCommand::operator=(other);
  store_ = other.store_;
  edits_ = other.edits_;
  keptWalk_.reset();
  rememberWalks_ = false;
  return *this;
}

GCommandCompositeOnDisk::~GCommandCompositeOnDisk() = default;

void GCommandCompositeOnDisk::SetFontTableLoader(GFontTableLoader loader) { gFontTableLoader.store(loader); }

uint32_t GCommandCompositeOnDisk::binaryStoreSize() const {
  return GCommand::binaryStoreSize() + RWRecursiveStoreSize(&store_) + 4;
}

void GCommandCompositeOnDisk::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, &store_);
}

void GCommandCompositeOnDisk::restoreGuts(RWvistream& stream) {
  if (!MPersistentCompositeOnDisk::IsStoreStream(stream)) {
    stream.setFail();
    return;
  }
  GCommand::restoreGuts(stream);
  if (stream.fail()) return;
  uint32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != kVersion) {
    stream.setFail();
    return;
  }
  auto* handle = RWReadObjectAs<MPersistentCompositeOnDisk>(stream);
  if (stream.fail()) return;
  if (handle == nullptr) {
    stream.setFail();
    return;
  }
  // The reader frees its object when the read ends; ours names the same store.
  store_ = *handle;
}

bool GCommandCompositeOnDisk::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  auto* that = dynamic_cast<const GCommandCompositeOnDisk*>(other);
  return that != nullptr && that->isA() == isA() && GCommand::IsDeepEqual(other) &&
         store_.IsDeepEqual(&that->store_);
}

void GCommandCompositeOnDisk::Store(MPersistentComponent* object) {
  if (object == nullptr) return;
  if (!object->IsKindOf(kCommandClassId)) {
    DeleteIfUnreferenced(object);
    return;
  }
  store_.Store(object);
}

void GCommandCompositeOnDisk::Insert(MPersistentComponent* child) { DeleteIfUnreferenced(child); }

MComponentIterator* GCommandCompositeOnDisk::CreateIterator() { return new SpoolIterator(*this); }

GCommandCursor* GCommandCompositeOnDisk::CreateCommandCursor() { return new SpoolCursor(*this); }

GCommandCursor* GCommandCompositeOnDisk::CreateCursorKeepingWalk() {
  if (keptWalk_ != nullptr) return new GKeptWalkCursor(*this, keptWalk_);
  auto* cursor = new SpoolCursor(*this);
  cursor->KeepCommands();
  return cursor;
}

void GCommandCompositeOnDisk::RememberWalks(bool on) {
  rememberWalks_ = on;
  if (!on) keptWalk_.reset();
}

void GCommandCompositeOnDisk::SetAttributes(const GCountedRef& group) {
  if (!group || !AcceptsGroup(group.Get())) return;
  GCountedPtr previous;
  store_.TakeById(previous, kAttributesId);
  auto* copy = static_cast<MPersistentComponent*>(group->copy());
  if (copy == nullptr) return;
  copy->SetId(kAttributesId);
  store_.Store(copy);
}

GCountedRef GCommandCompositeOnDisk::GetAttributesRef() const {
  GCountedPtr group;
  store_.PeekById(group, kAttributesId);
  return GCountedRef(group.Get());
}

uint16_t GCommandCompositeOnDisk::Execute(GPeripheral&) { return 0; }

GReplayEdit::~GReplayEdit() = default;

GCommand* GReplayEdit::Replacement(GCommand&) const { return nullptr; }

bool GReplayEdit::MayMake(RWClassID) const { return replaces_; }

namespace {

// Asked for every command a walk reads: the exact type is compared, which
// costs less than a cast through the hierarchy (no cursor derives from ours).
SpoolCursor* AsSpoolCursor(GCommandCursor& cursor) {
  return typeid(cursor) == typeid(SpoolCursor) ? static_cast<SpoolCursor*>(&cursor) : nullptr;
}

}  // namespace

bool GCommandCompositeOnDisk::AdvanceFor(GCommandCursor& cursor, GPeripheral& peripheral) {
  SpoolCursor* walk = AsSpoolCursor(cursor);
  return walk != nullptr ? walk->AdvanceFor(peripheral) : cursor.Advance();
}

bool GCommandCompositeOnDisk::AdvanceToHolding(GCommandCursor& cursor, std::span<const RWClassID> ids) {
  SpoolCursor* walk = AsSpoolCursor(cursor);
  return walk != nullptr ? walk->AdvanceToHolding(ids) : cursor.Advance();
}

bool GCommandCompositeOnDisk::AdvanceKeeping(GCommandCursor& cursor, RWClassID id,
                                             const std::shared_ptr<const GReplayEdit>& edit) {
  SpoolCursor* walk = AsSpoolCursor(cursor);
  return walk != nullptr ? walk->AdvanceKeeping(id, edit) : cursor.Advance();
}

bool GCommandCompositeOnDisk::KeepEditUnopened(RWClassID id, const std::shared_ptr<const GReplayEdit>& edit) {
  uint32_t next = 0;
  bool present = true;
  // A replaced record is another command when read: the walk tells.
  if (edit == nullptr || HasReplacements() || !store_.SurelyPlainAtTop(id, &next, &present)) return false;
  // The font table is reloaded as the walk would have it.
  LoadFontTable();
  if (!present || next <= 1) return true;
  // One run over every record the file holds: those written later get
  // higher numbers.
  if (edits_ == nullptr) edits_ = std::make_shared<Edits>();
  edits_->push_back({1, next - 1, edit, id});
  SetChanged();
  return true;
}

void GCommandCompositeOnDisk::FindInWalk(GCountedPtr& out, RWClassID id) {
  // A closed page file known to hold no such command is not opened: the walk
  // would find nothing and leave it closed again.
  if (store_.SurelyLacks(id) && !ReplacementsMayMake(id)) {
    out.Release();
    LoadFontTable();
    return;
  }
  WriteReplacementsBack();
  GSpoolReplay replay(*this);
  store_.PeekByClassId(out, id);
}

void GCommandCompositeOnDisk::WriteReplacementsBack() {
  if (!HasReplacements()) return;
  {
    SpoolCursor walk(*this);
    while (walk.Advance())
      if (walk.Replacing()) walk.ReplaceCurrent(walk.Current());
    walk.Finish();
  }
  // The replaced records are gone: their runs name nothing any more.
  std::erase_if(*edits_, [](const EditRun& run) { return run.edit->Replaces(); });
  SetChanged();
}

namespace {

// The settings as the file gives them back once an edited command has been
// written back (reals as 32-bit floats, say), so that a replayed edit prints
// exactly as a written-back one.
void ReadBackSettings(GCommand& command) {
  GState* group = command.GetAttributes();
  if (group == nullptr) return;
  RWVectorSink sink;
  RWFileStoreOStream out(sink);
  RWWriteObject(out, group);
  if (!out.good()) return;
  const std::vector<uint8_t> bytes = sink.Take();
  RWMemorySource source(bytes);
  RWFileStoreIStream in(source);
  if (GState* copy = RWReadObjectAs<GState>(in)) command.SetAttributes(copy);
}

}  // namespace

GCommand* GReplayEdit::ReadBack(GCommand* made) {
  if (made == nullptr) return nullptr;
  GCountedRef hold(made);
  RWVectorSink sink;
  RWFileStoreOStream out(sink);
  RWWriteObject(out, made);
  if (!out.good()) return static_cast<GCommand*>(hold.Reset());
  const std::vector<uint8_t> bytes = sink.Take();
  RWMemorySource source(bytes);
  RWFileStoreIStream in(source);
  GCommand* copy = RWReadObjectAs<GCommand>(in);
  if (copy == nullptr) return static_cast<GCommand*>(hold.Reset());
  return copy;
}

GCommand* GCommandCompositeOnDisk::ApplyEdits(uint32_t sequence, GCommand& command, GCountedRef& made) const {
  GCommand* current = &command;
  if (edits_ == nullptr) return current;
  bool readBack = false;
  for (const EditRun& run : *edits_) {
    if (sequence < run.first || sequence > run.last || (run.only != 0 && current->isA() != run.only)) continue;
    if (run.edit->Replaces()) {
      // The replacement is made from the command as the file would give it.
      if (readBack) ReadBackSettings(*current);
      readBack = false;
      if (GCommand* replacement = run.edit->Replacement(*current)) {
        GCountedRef hold(replacement);
        made = std::move(hold);
        current = replacement;
      }
      continue;
    }
    run.edit->Apply(*current);
    if (!run.edit->ReadsBackAsMade()) readBack = true;
  }
  if (readBack) ReadBackSettings(*current);
  return current;
}

bool GCommandCompositeOnDisk::Replaced(uint32_t sequence) const {
  return AnyReplacement([sequence](const EditRun& run) { return sequence >= run.first && sequence <= run.last; });
}

bool GCommandCompositeOnDisk::ReplacementsMayMake(RWClassID id) const {
  return AnyReplacement([id](const EditRun& run) { return run.edit->MayMake(id); });
}

bool GCommandCompositeOnDisk::HasReplacements() const {
  return AnyReplacement([](const EditRun&) { return true; });
}

bool GCommandCompositeOnDisk::KeepReplacement(GCommandCursor& cursor, const std::shared_ptr<const GReplayEdit>& edit) {
  SpoolCursor* walk = AsSpoolCursor(cursor);
  return walk != nullptr && walk->KeepReplacement(edit);
}

void GCommandCompositeOnDisk::LoadFontTable() {
  GState* group = GetAttributes();
  GFontTableLoader loader = gFontTableLoader.load();
  if (group == nullptr || loader == nullptr) return;
  const std::string* file = StringOf(*group, kFontTableFileId);
  const std::string* device = StringOf(*group, kFontTableDeviceId);
  uint32_t handle = 0;
  if (file == nullptr || device == nullptr || !ParseDeviceHandle(*device, &handle)) return;
  GSpoolLockHolder spool(__FILE__, __LINE__);
  loader(handle, *file);
}
