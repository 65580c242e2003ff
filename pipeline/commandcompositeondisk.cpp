#include "pipeline/commandcompositeondisk.h"

#include <atomic>
#include <memory>

#include "core/spoollock.h"
#include "settings/state.h"
#include "settings/stringattribute.h"

PRN_REGISTER_CLASS(GCommandCompositeOnDisk);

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
  // Closes the store (writing back what the walk replaced): 0, or the spool
  // error when the store failed on the way.
  uint16_t Finish() {
    if (walk_ == nullptr) return 0;
    walk_.reset();
    bundle_.store_.Close();
    return bundle_.store_.GetError() != 0 ? kSpoolFailed : 0;
  }

  static constexpr uint16_t kSpoolFailed = 2;

 private:
  GCommandCompositeOnDisk& bundle_;
  std::unique_ptr<MPersistentCompositeOnDiskIterator> walk_;
};

namespace {

class SpoolIterator : public MComponentIterator {
 public:
  explicit SpoolIterator(GCommandCompositeOnDisk& bundle) : replay_(bundle) {}
  bool Advance() override { return replay_.Walk().Advance(); }
  MPersistentComponent* Current() const override {
    return const_cast<GSpoolReplay&>(replay_).Walk().Current();
  }

 private:
  GSpoolReplay replay_;
};

// Yields the stored commands; other stored objects (the group under 406) are
// passed over.
class SpoolCursor : public GCommandCursor {
 public:
  explicit SpoolCursor(GCommandCompositeOnDisk& bundle) : replay_(bundle) {}
  bool Advance() override {
    while (replay_.Walk().Advance())
      if (replay_.Walk().Current()->IsKindOf(kCommandClassId)) return true;
    return false;
  }
  GCommand* Current() override { return dynamic_cast<GCommand*>(replay_.Walk().Current()); }
  void ReplaceCurrent(GCommand* command) override {
    if (command != nullptr) replay_.Walk().ReplaceCurrent(command);
  }
  uint16_t Finish() override { return replay_.Finish(); }

 private:
  GSpoolReplay replay_;
};

}  // namespace

GCommandCompositeOnDisk::GCommandCompositeOnDisk() = default;

GCommandCompositeOnDisk::GCommandCompositeOnDisk(const std::u16string& fileName, int32_t deleteFlag,
                                                 const int32_t& id)
    : GCommand(id), store_(fileName, deleteFlag, id) {}

GCommandCompositeOnDisk::GCommandCompositeOnDisk(GState* group, const std::u16string& fileName,
                                                 int32_t deleteFlag, const int32_t& id)
    : GCommand(group, id), store_(fileName, deleteFlag, id) {}

GCommandCompositeOnDisk::GCommandCompositeOnDisk(const GCommandCompositeOnDisk& other)
    : GCommand(other), store_(other.store_) {}

GCommandCompositeOnDisk& GCommandCompositeOnDisk::operator=(const GCommandCompositeOnDisk& other) {
  if (this == &other) return *this;
  GCommand::operator=(other);
  store_ = other.store_;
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
