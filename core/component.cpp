#include "core/component.h"

#include "core/restorehead.h"
#include "core/storedrow.h"

#include "core/composite.h"

namespace {
// Process-wide serial counter: the last serial number handed to a thread.
// Every component takes a serial number, and a locked instruction costs as
// much as the stores still pending before it, so a thread takes a range of
// kSerialBatch at a time and hands it out with plain loads and stores.
constexpr uint32_t kSerialBatch = 256;
constinit std::atomic<uint32_t> gSerialCounter{0};
// A range never holds 0: one that the counter's wrap-around runs through
// stops before 0 (end 0), and its part after 0 waits in `rest`. The next
// number then needs one test.
struct SerialRange {
  uint32_t next = 0;
  uint32_t end = 0;   // next == end: used up
  uint32_t rest = 0;  // not 0: the numbers from 1 to rest - 1 come next
};
// No destructor, so nothing is registered for thread exit; initial-exec keeps
// the access a load off the thread pointer, also in a loaded module.
constinit thread_local SerialRange tSerials __attribute__((tls_model("initial-exec")));
std::atomic<uint64_t> gSearchedTreeEpoch{0};
}  // namespace

void NoteSearchedTreeChange() { gSearchedTreeEpoch.fetch_add(1, std::memory_order_acq_rel); }
uint64_t SearchedTreeEpoch() { return gSearchedTreeEpoch.load(std::memory_order_acquire); }

const GCountedPtr gNullComponent;

void DeleteReleased(const MPersistentComponent* component) { delete component; }

void DeleteIfUnreferenced(const MPersistentComponent* component) {
  if (component != nullptr && component->GetReferenceCount() == -1) delete component;
}

MComponentIterator::~MComponentIterator() = default;

namespace {
class EmptyIterator : public MComponentIterator {
 public:
  bool Advance() override { return false; }
  MPersistentComponent* Current() const override { return nullptr; }
};
}  // namespace

// ---- MPersistentComponent ---------------------------------------------------------

namespace {
// Starts the thread's next range and answers its first number.
[[gnu::noinline]] uint32_t TakeSerialRange(SerialRange& range) {
  uint32_t first = 1;
  uint32_t end = 0;
  if (range.rest != 0) {
    end = range.rest;
    range.rest = 0;
  } else {
    // Ranges never overlap: serial numbers are unique across threads, and
    // rise on each thread, until the counter wraps around.
    const uint32_t last = gSerialCounter.fetch_add(kSerialBatch, std::memory_order_relaxed);
    first = last + 1;
    end = first + kSerialBatch;
    // 0 is never handed out, also after the counter wraps around.
    if (first == 0) {
      first = 1;
    } else if (end < first && end != 0) {
      range.rest = end > 1 ? end : 0;
      end = 0;
    }
  }
  range.next = first + 1;
  range.end = end;
  return first;
}
}  // namespace

int32_t MPersistentComponent::NextSerialNumber() {
  SerialRange& range = tSerials;
  const uint32_t value = range.next;
  if (value == range.end) [[unlikely]] return static_cast<int32_t>(TakeSerialRange(range));
  range.next = value + 1;
  return static_cast<int32_t>(value);
}

MPersistentComponent::MPersistentComponent() : serial_(NextSerialNumber()) {}

MPersistentComponent::MPersistentComponent(const int32_t& id) : id_(id), serial_(NextSerialNumber()) {}

MPersistentComponent::MPersistentComponent(const MPersistentComponent& other)
    : RWCollectable(other), id_(other.id_), serial_(other.serial_) {}

MPersistentComponent& MPersistentComponent::operator=(const MPersistentComponent& other) {
  if (id_ != other.id_) NoteIdChange();
  id_ = other.id_;
  serial_ = other.serial_;
  return *this;
}

MPersistentComponent::~MPersistentComponent() = default;

void MPersistentComponent::SeedSerialNumbers(uint32_t last) {
  gSerialCounter.store(last, std::memory_order_relaxed);
  tSerials = {};  // the calling thread's next number follows `last` too
}

void MPersistentComponent::AssignSerialNumber() { serial_ = NextSerialNumber(); }

void MPersistentComponent::ClearSerialNumbers() { serial_ = 0; }

uint32_t MPersistentComponent::binaryStoreSize() const { return RWCollectable::binaryStoreSize() + 12; }

int MPersistentComponent::compareTo(const RWCollectable* other) const {
  return RWCollectable::compareTo(other);
}

bool MPersistentComponent::isEqual(const RWCollectable* other) const {
  if (other == nullptr || other->isA() != isA()) return false;
  auto* component = dynamic_cast<const MPersistentComponent*>(other);
  return component != nullptr && IsDeepEqual(component);
}

void MPersistentComponent::saveGuts(RWvostream& stream) const {
  RWCollectable::saveGuts(stream);
  // Every stored object writes these, in one row.
  PutStoredRow(stream, kComponentHeadVersion, id_, serial_);
}

void MPersistentComponent::restoreGuts(RWvistream& stream) {
  RWCollectable::restoreGuts(stream);
  // Version, id and serial in one read: every restored object passes here.
  RestoreComponentHead(*this, stream, nullptr, 0);
}

// The reader holds every object it makes from the moment it is made: while
// the count says nobody else holds it (-1 before the hold, 0 after it), no
// other thread can know the object, so the hold and its drop are plain stores
// instead of locked operations (two for every object of a restored page).
bool MPersistentComponent::ReaderHold() const {
  if (count_.load(std::memory_order_relaxed) == -1) {
    count_.store(0, std::memory_order_relaxed);
    return true;
  }
  AddReference(this);
  return true;
}

bool MPersistentComponent::ReaderDrop() const {
  if (count_.load(std::memory_order_relaxed) == 0) {
    count_.store(-1, std::memory_order_relaxed);
    return true;
  }
  return RemoveReference(this) == 0;
}

bool MPersistentComponent::IsKindOf(RWClassID id) const { return id == kClassId; }
bool MPersistentComponent::IsDeepEqual(const MPersistentComponent* other) const {
  return other != nullptr && id_ == other->id_;
}
bool MPersistentComponent::Differs(const MPersistentComponent* other) const { return !IsDeepEqual(other); }
void MPersistentComponent::Insert(MPersistentComponent*) {}
void MPersistentComponent::Prepend(MPersistentComponent*) {}
MPersistentComponent* MPersistentComponent::Remove(const MPersistentComponent*) { return nullptr; }
MPersistentComponent* MPersistentComponent::RemoveById(const int32_t&) { return nullptr; }
MPersistentComponent* MPersistentComponent::RemoveByClassId(RWClassID) { return nullptr; }
int MPersistentComponent::ReplaceById(const int32_t&, const MPersistentComponent*) { return 0; }
int MPersistentComponent::ReplaceByClassId(RWClassID, const MPersistentComponent*) { return 0; }
int MPersistentComponent::Replace(const MPersistentComponent*, const MPersistentComponent*) { return 0; }
int MPersistentComponent::ReplaceByKind(RWClassID, const MPersistentComponent*) { return 0; }
void MPersistentComponent::Store(MPersistentComponent*) {}
void MPersistentComponent::StoreAlternate(MPersistentComponent*) {}
void MPersistentComponent::TakeEqual(GCountedPtr& out, const MPersistentComponent*) { out.Assign(nullptr); }
void MPersistentComponent::TakeById(GCountedPtr& out, const int32_t&) { out.Assign(nullptr); }
void MPersistentComponent::TakeByClassId(GCountedPtr& out, RWClassID) { out.Assign(nullptr); }
int MPersistentComponent::ReplaceStoredById(const int32_t&, MPersistentComponent*) { return 0; }
int MPersistentComponent::ReplaceStoredByClassId(RWClassID, MPersistentComponent*) { return 0; }
void MPersistentComponent::Clear() {}

MPersistentComponent* MPersistentComponent::FindById(const int32_t& id) {
  return id_ == id ? this : nullptr;
}
MPersistentComponent* MPersistentComponent::FindByClassId(RWClassID id) {
  return isA() == id ? this : nullptr;
}
MPersistentComponent* MPersistentComponent::FindEqual(const MPersistentComponent* node) {
  return IsDeepEqual(node) ? this : nullptr;
}
MPersistentComponent* MPersistentComponent::FindByKind(RWClassID id) {
  return IsKindOf(id) ? this : nullptr;
}

MPersistentComposite* MPersistentComponent::CollectByClassId(MPersistentComposite* target, RWClassID id) {
  if (target != nullptr && isA() == id) target->Insert(this);
  return target;
}
MPersistentComposite* MPersistentComponent::CollectById(MPersistentComposite* target, const int32_t& id) {
  if (target != nullptr && id_ == id) target->Insert(this);
  return target;
}
MPersistentComposite* MPersistentComponent::CollectByKind(MPersistentComposite* target, RWClassID id) {
  if (target != nullptr && IsKindOf(id)) target->Insert(this);
  return target;
}

// A selection holds the matching node itself, or is null.
static MPersistentComposite* SelectionOf(MPersistentComponent* node, bool matches) {
  if (!matches) return nullptr;
  auto* selection = new MPersistentComposite;
  selection->Insert(node);
  return selection;
}
MPersistentComposite* MPersistentComponent::SelectById(const int32_t& id) { return SelectionOf(this, id_ == id); }
MPersistentComposite* MPersistentComponent::SelectByClassId(RWClassID id) { return SelectionOf(this, isA() == id); }
MPersistentComposite* MPersistentComponent::SelectByKind(RWClassID id) { return SelectionOf(this, IsKindOf(id)); }

void MPersistentComponent::FindHandleById(GCountedPtr& out, const int32_t& id) {
  out.Assign(id_ == id ? this : nullptr);
}
void MPersistentComponent::FindHandleByClassId(GCountedPtr& out, RWClassID id) {
  out.Assign(isA() == id ? this : nullptr);
}
void MPersistentComponent::FindHandleEqual(GCountedPtr& out, const MPersistentComponent* node) {
  out.Assign(IsDeepEqual(node) ? this : nullptr);
}

int MPersistentComponent::IsComposite() const { return 0; }
int32_t MPersistentComponent::GetSerialNumber() const { return serial_; }
uint32_t MPersistentComponent::Count() const { return 1; }
uint32_t MPersistentComponent::CountNodes() const { return 1; }
MComponentIterator* MPersistentComponent::CreateIterator() { return new EmptyIterator; }
RWClassID MPersistentComponent::GetClassId() const { return isA(); }
GIdSearch MPersistentComponent::IdSearch(const GChildVector**) const { return GIdSearch::kSelf; }

MPersistentComponent* MPersistentComponent::DeepCopy() const {
  return static_cast<MPersistentComponent*>(copy());
}

// ---- GCountedPtr ----------------------------------------------------------------

static const RWClassRegistration countedPtrRegistration(
    []() -> RWCollectable* { return nullptr; }, kCountedPtrClassId, "GCountedPtr");

MPersistentComponent* GCountedPtr::Reset(MPersistentComponent* pointee) {
  MPersistentComponent* old = pointee_;
  AddReference(pointee);
  pointee_ = pointee;
  if (old == nullptr) return nullptr;
  if (RemoveReference(old) == 0) return old;
  return static_cast<MPersistentComponent*>(old->copy());
}

uint32_t GCountedPtr::binaryStoreSize() const {
  return RWCollectable::binaryStoreSize() + (pointee_ != nullptr ? RWRecursiveStoreSize(pointee_) : 6);
}

bool GCountedPtr::isEqual(const RWCollectable* other) const { return this == other; }

void GCountedPtr::saveGuts(RWvostream& stream) const {
  RWCollectable::saveGuts(stream);
  RWWriteObject(stream, pointee_);
}

void GCountedPtr::restoreGuts(RWvistream& stream) {
  RWCollectable::restoreGuts(stream);
  auto* pointee = RWReadObjectAs<MPersistentComponent>(stream);
  if (stream.good()) Assign(pointee);
}

bool GCountedPtr::IsKindOf(RWClassID id) const { return id == kCountedPtrClassId || id == kComponentClassId; }

MPersistentComponent* GCountedPtr::Clone() const {
  // Copies start unreferenced (count -1), so the caller owns the clone.
  return pointee_ != nullptr ? pointee_->DeepCopy() : nullptr;
}

// ---- GCountedRef ----------------------------------------------------------------

MPersistentComponent* GCountedRef::Reset(MPersistentComponent* object) {
  MPersistentComponent* old = object_;
  AddReference(object);
  object_ = object;
  if (old != nullptr && RemoveReference(old) == 0) return old;
  return nullptr;
}

