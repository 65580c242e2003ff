// The framework's collectable component and its counted handles.
//
// Every node of the framework's object graphs is an MPersistentComponent: it has
// an integer id by which trees are searched, a process-unique serial number,
// and a reference count that is -1 while no holder exists. Holders take a
// reference with AddReference and drop it with RemoveReference; the holder
// whose RemoveReference answers 0 deletes the object. Counts are atomic, so
// they stay exact whichever thread or file changes them.
//
// Handing an object out of a holder to a caller who will own it gives the
// object itself when the holder had the last reference, and a copy otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/smallblocks.h"
#include "platform/classlib/rwcollectable.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwstream.h"

class MPersistentComponent;
class MPersistentComposite;
class GCountedPtr;
class GChildVector;

// What FindById looks at below a node, for indexes of searches (core/idindex.h).
enum class GIdSearch : uint8_t {
  kSelf,      // the node alone (the component's own search)
  kChildren,  // the children of one child list, depth first, never the node itself
  kOther,     // anything else: an index leaves such a tree to FindById
};

// Searches by id are indexed over trees that do not change (core/idindex.h).
// Every change to a child list or an id that an index has looked at moves
// this process-wide count on, which makes every index rebuild before its next
// answer.
void NoteSearchedTreeChange();
uint64_t SearchedTreeEpoch();

inline constexpr RWClassID kComponentClassId = 751;
inline constexpr RWClassID kCompositeClassId = 752;
inline constexpr RWClassID kCountedPtrClassId = 773;

// Adds a reference; answers 0.
inline int32_t AddReference(const MPersistentComponent* component);
// Drops a reference; answers the count it had before (0: the last holder left).
inline int32_t RemoveReference(const MPersistentComponent* component);
// Drops a reference and deletes the object when that was the last one.
inline void ReleaseReference(const MPersistentComponent* component);
// Deletes an object that no holder ever took (count -1); leaves held ones alone.
void DeleteIfUnreferenced(const MPersistentComponent* component);
// Deletes a component whose last reference was just dropped. Out of line: the
// count changes are inlined into every holder, the destructor call is not.
void DeleteReleased(const MPersistentComponent* component);

// Owns a fresh component until a holder takes it (release() when handing it
// on): memory running out part way then frees what was built so far.
struct GUnheldDeleter {
  void operator()(const MPersistentComponent* component) const { DeleteIfUnreferenced(component); }
};
template <typename T>
using GOwned = std::unique_ptr<T, GUnheldDeleter>;

// A lock owned by one source file. Reference counts do not use it: they are
// atomic, which a per-file lock could not make exact for objects that code of
// several files shares. It serves other per-file state.
class FileLock {
 public:
  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Iterates over the direct children of a component.
class MComponentIterator {
 public:
  virtual ~MComponentIterator();
  // Moves to the next child; false when there is none.
  virtual bool Advance() = 0;
  // The current child (valid after Advance answered true).
  virtual MPersistentComponent* Current() const = 0;
};

class MPersistentComponent : public RWCollectable {
 public:
  static constexpr RWClassID kClassId = kComponentClassId;

  // Components are made and dropped in bursts (a few for every drawing call):
  // they come from the free lists of core/smallblocks.h. The size handed to
  // delete is the object's own, since the destructor is virtual.
  static void* operator new(size_t size) { return GSmallBlocks::Allocate(size); }
  static void* operator new(size_t size, const std::nothrow_t&) noexcept { return GSmallBlocks::TryAllocate(size); }
  static void operator delete(void* block, size_t size) noexcept { GSmallBlocks::Free(block, size); }
  // Only when a constructor of `new (std::nothrow)` throws: the block goes to the heap.
  static void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }

  MPersistentComponent();
  explicit MPersistentComponent(const int32_t& id);
  MPersistentComponent(const MPersistentComponent& other);
  MPersistentComponent& operator=(const MPersistentComponent& other);
  ~MPersistentComponent() override;

  // Collectable operations.
  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  int compareTo(const RWCollectable* other) const override;
  bool isEqual(const RWCollectable* other) const override;
  using RWCollectable::restoreGuts;
  using RWCollectable::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool ReaderHold() const override;
  // Whether exactly one holder holds the object (a reader's hold counts).
  bool HasOneHolder() const { return count_.load(std::memory_order_relaxed) == 0; }
  bool ReaderDrop() const override;

  // Framework operations, in their fixed order.
  virtual bool IsKindOf(RWClassID id) const;
  virtual bool IsDeepEqual(const MPersistentComponent* other) const;
  virtual bool Differs(const MPersistentComponent* other) const;
  virtual void Insert(MPersistentComponent* child);
  virtual void Prepend(MPersistentComponent* child);
  virtual MPersistentComponent* Remove(const MPersistentComponent* child);
  virtual MPersistentComponent* RemoveById(const int32_t& id);
  virtual MPersistentComponent* RemoveByClassId(RWClassID id);
  virtual int ReplaceById(const int32_t& id, const MPersistentComponent* node);
  virtual int ReplaceByClassId(RWClassID id, const MPersistentComponent* node);
  virtual int Replace(const MPersistentComponent* old, const MPersistentComponent* node);
  virtual int ReplaceByKind(RWClassID id, const MPersistentComponent* node);
  virtual void Store(MPersistentComponent* object);
  virtual void StoreAlternate(MPersistentComponent* object);
  virtual void TakeEqual(GCountedPtr& out, const MPersistentComponent* object);
  virtual void TakeById(GCountedPtr& out, const int32_t& id);
  virtual void TakeByClassId(GCountedPtr& out, RWClassID id);
  virtual int ReplaceStoredById(const int32_t& id, MPersistentComponent* object);
  virtual int ReplaceStoredByClassId(RWClassID id, MPersistentComponent* object);
  virtual void Clear();
  virtual MPersistentComponent* FindById(const int32_t& id);
  virtual MPersistentComponent* FindByClassId(RWClassID id);
  virtual MPersistentComponent* FindEqual(const MPersistentComponent* node);
  virtual MPersistentComponent* FindByKind(RWClassID id);
  virtual MPersistentComposite* CollectByClassId(MPersistentComposite* target, RWClassID id);
  virtual MPersistentComposite* CollectById(MPersistentComposite* target, const int32_t& id);
  virtual MPersistentComposite* SelectById(const int32_t& id);
  virtual MPersistentComposite* SelectByClassId(RWClassID id);
  virtual MPersistentComposite* CollectByKind(MPersistentComposite* target, RWClassID id);
  virtual MPersistentComposite* SelectByKind(RWClassID id);
  virtual void FindHandleById(GCountedPtr& out, const int32_t& id);
  virtual void FindHandleByClassId(GCountedPtr& out, RWClassID id);
  virtual void FindHandleEqual(GCountedPtr& out, const MPersistentComponent* node);
  virtual int IsComposite() const;
  virtual int32_t GetSerialNumber() const;
  virtual uint32_t Count() const;
  virtual uint32_t CountNodes() const;
  virtual MComponentIterator* CreateIterator();
  virtual RWClassID GetClassId() const;
  virtual MPersistentComponent* DeepCopy() const;
  // How FindById searches below this node; with kChildren, `*children` is the
  // list it searches. A class that overrides FindById overrides this too.
  virtual GIdSearch IdSearch(const GChildVector** children) const;

  // Non-virtual members.
  int32_t GetId() const { return id_; }
  void SetId(int32_t id) {
    if (id != id_) NoteIdChange();
    id_ = id;
  }
  // Marks the node as seen by an id index: a change of its id then moves
  // SearchedTreeEpoch on.
  void WatchId() const { watched_.store(true, std::memory_order_relaxed); }
  void SetSerialNumber(int32_t serial) { serial_ = serial; }
  void AssignSerialNumber();
  // Moves the serial counter: ranges taken from now on follow `last`, also
  // the calling thread's next one (for tests of the wrap-around; other
  // threads keep the ranges they took).
  static void SeedSerialNumbers(uint32_t last);
  virtual void ClearSerialNumbers();
  int32_t GetReferenceCount() const { return count_.load(); }

  // Reads the class's own version and fails the stream when it is not the
  // expected one: the fields that follow could not be read in step. Inline:
  // every level of every restored object reads one.
  static bool ReadVersion(RWvistream& stream, int32_t expected) {
    int32_t version = 0;
    stream >> version;
    if (stream.good() && version == expected) return true;
    stream.setFail();
    return false;
  }

 private:
  friend inline int32_t AddReference(const MPersistentComponent*);
  friend inline int32_t RemoveReference(const MPersistentComponent*);
  friend inline void ReleaseReference(const MPersistentComponent*);

  static int32_t NextSerialNumber();
  void NoteIdChange() const {
    if (watched_.load(std::memory_order_relaxed)) NoteSearchedTreeChange();
  }

  mutable std::atomic<int32_t> count_{-1};
  int32_t id_ = 0;
  int32_t serial_ = 0;
  mutable std::atomic<bool> watched_{false};
};

inline int32_t AddReference(const MPersistentComponent* component) {
  if (component != nullptr) component->count_.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

inline int32_t RemoveReference(const MPersistentComponent* component) {
  if (component == nullptr) return -1;
  return component->count_.fetch_sub(1, std::memory_order_acq_rel);
}

inline void ReleaseReference(const MPersistentComponent* component) {
  if (component == nullptr) return;
  // The only holder drops the object without an atomic write: no one can take
  // a reference meanwhile without holding one already.
  if (component->count_.load(std::memory_order_acquire) == 0 || RemoveReference(component) == 0)
    DeleteReleased(component);
}

// Declares the collectable identity of a concrete component class: class id,
// newSpecies, copy, isA and IsKindOf. Register it in the .cpp with
// PRN_REGISTER_CLASS(Class).
#define PRN_DECLARE_COMPONENT(Class, Base, Id)                                      \
 public:                                                                           \
  static constexpr RWClassID kClassId = (Id);                                      \
  RWCollectable* newSpecies() const override { return new Class; }                 \
  RWCollectable* copy() const override { return new Class(*this); }                \
  RWClassID isA() const override { return kClassId; }                              \
  bool IsKindOf(RWClassID id) const override { return id == kClassId || Base::IsKindOf(id); }

// The same for an abstract class that has an id but no instances of its own.
#define PRN_DECLARE_ABSTRACT_COMPONENT(Base, Id)        \
 public:                                               \
  static constexpr RWClassID kClassId = (Id);          \
  bool IsKindOf(RWClassID id) const override { return id == kClassId || Base::IsKindOf(id); }

// A collectable counted pointer to a component. The stream never re-creates a
// bare handle: its factory creator answers null.
class GCountedPtr : public RWCollectable {
 public:
  static constexpr RWClassID kClassId = kCountedPtrClassId;

  GCountedPtr() = default;
  explicit GCountedPtr(MPersistentComponent* pointee) : pointee_(pointee) { AddReference(pointee_); }
  // Takes over a hold already taken on `pointee` (no count change).
  struct TakeOver {};
  GCountedPtr(MPersistentComponent* pointee, TakeOver) : pointee_(pointee) {}
  GCountedPtr(const GCountedPtr& other) : RWCollectable(other), pointee_(other.pointee_) { AddReference(pointee_); }
  GCountedPtr(GCountedPtr&& other) noexcept : pointee_(other.pointee_) { other.pointee_ = nullptr; }
  GCountedPtr& operator=(const GCountedPtr& other) {
    Assign(other.pointee_);
    return *this;
  }
  GCountedPtr& operator=(GCountedPtr&& other) noexcept {
    if (this != &other) {
      MPersistentComponent* old = pointee_;
      pointee_ = other.pointee_;
      other.pointee_ = nullptr;
      ReleaseReference(old);
    }
    return *this;
  }
  ~GCountedPtr() override { ReleaseReference(pointee_); }

  RWCollectable* newSpecies() const override { return nullptr; }
  RWCollectable* copy() const override { return nullptr; }
  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  bool isEqual(const RWCollectable* other) const override;
  using RWCollectable::restoreGuts;
  using RWCollectable::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  virtual bool IsKindOf(RWClassID id) const;
  // A deep copy of the pointee, unreferenced and owned by the caller.
  virtual MPersistentComponent* Clone() const;

  MPersistentComponent* Get() const { return pointee_; }
  MPersistentComponent* operator->() const { return pointee_; }
  MPersistentComponent& operator*() const { return *pointee_; }
  explicit operator bool() const { return pointee_ != nullptr; }
  bool IsNull() const { return pointee_ == nullptr; }
  template <typename T>
  T* As() const { return dynamic_cast<T*>(pointee_); }

  // Holds `pointee` (null allowed) and answers the old pointee for the caller to
  // own: the object itself when this was its last holder, else a copy of it.
  MPersistentComponent* Reset(MPersistentComponent* pointee);
  // Holds `pointee` and releases the old one (deleted when it was the last).
  void Assign(MPersistentComponent* pointee) {
    if (pointee == pointee_) return;
    AddReference(pointee);
    MPersistentComponent* old = pointee_;
    pointee_ = pointee;
    ReleaseReference(old);
  }
  // Releases the pointee and clears the handle.
  void Release() {
    MPersistentComponent* old = pointee_;
    pointee_ = nullptr;
    ReleaseReference(old);
  }

 private:
  MPersistentComponent* pointee_ = nullptr;
};

// The same counted pointer without the collectable root, for plain records.
class GCountedRef {
 public:
  GCountedRef() = default;
  explicit GCountedRef(MPersistentComponent* object) : object_(object) { AddReference(object_); }
  GCountedRef(const GCountedRef& other) : object_(other.object_) { AddReference(object_); }
  GCountedRef(GCountedRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  GCountedRef& operator=(const GCountedRef& other) { return *this = other.object_; }
  GCountedRef& operator=(GCountedRef&& other) noexcept {
    if (this != &other) {
      MPersistentComponent* old = object_;
      object_ = other.object_;
      other.object_ = nullptr;
      ReleaseReference(old);
    }
    return *this;
  }
  GCountedRef& operator=(MPersistentComponent* object) {
    if (object == object_) return *this;
    AddReference(object);
    MPersistentComponent* old = object_;
    object_ = object;
    ReleaseReference(old);
    return *this;
  }
  ~GCountedRef() { ReleaseReference(object_); }

  MPersistentComponent* Get() const { return object_; }
  MPersistentComponent* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  template <typename T>
  T* As() const { return dynamic_cast<T*>(object_); }

  // Drops the held object without deleting it; answers it when this was its
  // last reference (the caller now owns it), else null. Then holds `object`.
  MPersistentComponent* Reset(MPersistentComponent* object = nullptr);
  // Drops the held object, deleting it when this was its last reference.
  void Release() {
    MPersistentComponent* old = object_;
    object_ = nullptr;
    ReleaseReference(old);
  }

 private:
  MPersistentComponent* object_ = nullptr;
};

// Shared null value of handle-returning finds: it never holds an object.
extern const GCountedPtr gNullComponent;
