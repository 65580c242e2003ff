/*
 * Manages the alternative tray or bin groups of one device, each filed under a key in a small hash
 * table, and answers for the default group when the device is iterated. Lookups go straight to one
 * bucket, while work on the whole set goes through ForEachEntry. The default key is stored apart
 * from the table: AddChild and RemoveChild keep it in step, whereas PutGroup and ClearGroups leave
 * it alone so that copying and restoring can carry it over unchanged.
 */
#include "settings/paperhandling.h"

#include <algorithm>
#include <utility>

#include "settings/settingsclasses.h"

PRN_REGISTER_CLASS(GPaperHandlingDevice);
PRN_REGISTER_SETTINGS_CLASS(GPaperHandlingDevice);

namespace {

// Stands in when there is no default group, so that CreateIterator can hand out an iterator that
// ends at once and not a null.
class GEmptyIterator : public MComponentIterator {
 public:
  bool Advance() override { return false; }
  MPersistentComponent* Current() const override { return nullptr; }
};

}  // namespace

// A null name becomes an empty one. A device that is not installable always counts as installed:
// installable 0 with installed 0 is stored as installed 1, the rule SetInstallable also applies.
GPaperHandlingDevice::GPaperHandlingDevice(const char* name, int32_t kind, int32_t installable, int32_t installed,
                                           int32_t detectionMode, int32_t keyFromQuery, const int32_t& id)
    : GAttribute(id),
      name_(name != nullptr ? name : ""),
      kind_(kind),
      installable_(installable),
      installed_(installable == 0 ? 1 : installed),
      detectionMode_(detectionMode),
      keyFromQuery_(keyFromQuery) {}

GPaperHandlingDevice::GPaperHandlingDevice(int16_t stringId, const char* name, int32_t kind, int32_t installable,
                                           int32_t installed, int32_t detectionMode, int32_t keyFromQuery,
                                           const char* displayText, const char* resourceModule, const int32_t& id)
    : GPaperHandlingDevice(name, kind, installable, installed, detectionMode, keyFromQuery, id) {
  display_ = GDisplayString(stringId, displayText, resourceModule);
}

// Visits buckets 0 to 15 and each bucket from its oldest entry on: keys added as 17, 2, 1 come out
// as 17, 1, 2, because 17 and 1 share bucket 1. The visitor must not add or remove groups, which
// would invalidate the running loops, and it cannot end the walk early.
template <typename Visit>
void GPaperHandlingDevice::ForEachEntry(const Visit& visit) const {
  for (const Bucket& bucket : buckets_)
    for (const Entry& entry : bucket) visit(entry);
}

void GPaperHandlingDevice::PutGroup(uint16_t key, GAttributeComposite* group) {
  Bucket& bucket = buckets_[BucketOf(key)];
  auto found = std::find_if(bucket.begin(), bucket.end(), [key](const Entry& e) { return e.key == key; });
  // Dropping the old entry first keeps keys unique within the table, which FindChild and
  // IsDeepEqual count on.
  if (found != bucket.end()) {
    bucket.erase(found);
    --count_;
  }
  Entry entry;
  entry.key = key;
  entry.group.Assign(group);
  bucket.push_back(std::move(entry));
  ++count_;
}

void GPaperHandlingDevice::ClearGroups() {
  for (Bucket& bucket : buckets_) bucket.clear();
  count_ = 0;
}

void GPaperHandlingDevice::AddChild(uint16_t key, GAttributeComposite* group) {
  if (group == nullptr) return;
  PutGroup(key, group);
  // Zero stands for "no default yet", so a later group does not displace a default already chosen.
  if (defaultKey_ == 0) defaultKey_ = key;
}

GAttributeComposite* GPaperHandlingDevice::RemoveChild(uint16_t key) {
  Bucket& bucket = buckets_[BucketOf(key)];
  auto found = std::find_if(bucket.begin(), bucket.end(), [key](const Entry& e) { return e.key == key; });
  if (found == bucket.end()) return nullptr;
  // The group has to leave its counted pointer before the entry is erased, or erasing would
  // release it.
  MPersistentComponent* group = found->group.Reset(nullptr);
  bucket.erase(found);
  --count_;
  // Done after the erase, so the removed key cannot be picked again. With keys 17, 1 and 2 in the
  // table, removing the default 17 makes 1 the default.
  if (key == defaultKey_) {
    defaultKey_ = 0;
    bool chosen = false;
    ForEachEntry([&](const Entry& entry) {
      // The walk runs on to the end, so the flag makes the first entry win.
      if (!chosen) defaultKey_ = entry.key;
      chosen = true;
    });
  }
  return static_cast<GAttributeComposite*>(group);
}

GAttributeComposite* GPaperHandlingDevice::FindChild(uint16_t key) const {
  for (const Entry& entry : buckets_[BucketOf(key)])
    if (entry.key == key) return entry.group.As<GAttributeComposite>();
  return nullptr;
}

int32_t GPaperHandlingDevice::SetDefaultKey(uint16_t key) {
  if (!HasChild(key)) return 0;
  defaultKey_ = key;
  return 1;
}

void GPaperHandlingDevice::SetInstallable(int32_t flag) {
  installable_ = flag;
  if (flag == 0) installed_ = 1;
}

int32_t GPaperHandlingDevice::SetInstalled(int32_t flag) {
  if (installable_ != 1) return 0;
  installed_ = flag;
  return 1;
}

void GPaperHandlingDevice::CollectKeys(std::vector<uint16_t>& keys) const {
  keys.clear();
  ForEachEntry([&](const Entry& entry) { keys.push_back(entry.key); });
}

// Returns the mode held before the call; the new one is stored without a check against
// DetectionMode.
int32_t GPaperHandlingDevice::SetDetectionMode(int32_t mode) { return std::exchange(detectionMode_, mode); }

int32_t GPaperHandlingDevice::SetKeyFromQuery(int32_t flag) { return std::exchange(keyFromQuery_, flag); }

uint32_t GPaperHandlingDevice::DefaultGroupSize() const {
  GAttributeComposite* group = FindChild(defaultKey_);
  return group != nullptr ? group->Count() : 0;
}

// Zero doubles as "nothing found yet", which works because empty groups are skipped: sizes 0, 3
// and 2 give 2.
uint32_t GPaperHandlingDevice::SmallestGroupSize() const {
  uint32_t smallest = 0;
  ForEachEntry([&](const Entry& entry) {
    uint32_t size = entry.group->Count();
    if (size != 0 && (smallest == 0 || size < smallest)) smallest = size;
  });
  return smallest;
}

uint32_t GPaperHandlingDevice::LargestGroupSize() const {
  uint32_t largest = 0;
  ForEachEntry([&](const Entry& entry) { largest = std::max(largest, entry.group->Count()); });
  return largest;
}

MComponentIterator* GPaperHandlingDevice::CreateIterator() {
  GAttributeComposite* group = FindChild(defaultKey_);
  return group != nullptr ? group->CreateIterator() : new GEmptyIterator;
}

MPersistentComponent* GPaperHandlingDevice::DeepCopy() const {
  auto* copy = new GPaperHandlingDevice(*this);
  // The copy constructor has just shared this device's groups; they are let go before the deep
  // copies go in. The default key came with the constructor, and PutGroup does not touch it.
  copy->ClearGroups();
  ForEachEntry([&](const Entry& entry) {
    copy->PutGroup(entry.key, static_cast<GAttributeComposite*>(entry.group->DeepCopy()));
  });
  return copy;
}

uint16_t GPaperHandlingDevice::Accept(MAttributeVisitor&) { return 0; }

void GPaperHandlingDevice::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  // Groups shared with a plain copy of this device are the same objects, so their numbers are
  // cleared for that copy as well.
  ForEachEntry([](const Entry& entry) { entry.group->ClearSerialNumbers(); });
  display_.ClearSerialNumbers();
}

bool GPaperHandlingDevice::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GPaperHandlingDevice*>(other);
  if (that->name_ != name_ || that->kind_ != kind_ || that->installable_ != installable_ ||
      that->installed_ != installed_ || that->defaultKey_ != defaultKey_ || that->detectionMode_ != detectionMode_ ||
      that->keyFromQuery_ != keyFromQuery_ || !display_.IsDeepEqual(&that->display_) || that->count_ != count_)
    return false;
  bool equal = true;
  // Keys are unique and the counts already match, so finding each key of this device in the other
  // proves the key sets equal. Order within a bucket does not matter: 1 then 17 equals 17 then 1.
  ForEachEntry([&](const Entry& entry) {
    if (!equal) return;
    GAttributeComposite* theirs = that->FindChild(entry.key);
    equal = theirs != nullptr && entry.group->IsDeepEqual(theirs);
  });
  return equal;
}

uint32_t GPaperHandlingDevice::binaryStoreSize() const {
  uint32_t size = GAttribute::binaryStoreSize() + static_cast<uint32_t>(name_.size()) + 26;
  // The 2 is the group's key; the 8 added at the end covers the detection mode and the query flag.
  // Both must follow changes in saveGuts.
  ForEachEntry([&](const Entry& entry) { size += RWRecursiveStoreSize(entry.group.Get()) + 2; });
  return size + RWRecursiveStoreSize(&display_) + 8;
}

void GPaperHandlingDevice::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << name_ << kind_ << installable_ << installed_ << defaultKey_ << static_cast<int32_t>(count_);
  ForEachEntry([&](const Entry& entry) {
    stream << entry.key;
    RWWriteObject(stream, entry.group.Get());
  });
  stream << detectionMode_ << keyFromQuery_;
  RWWriteObject(stream, &display_);
}

void GPaperHandlingDevice::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != 1 && version != kVersion) {
    stream.setFail();
    return;
  }
  std::string name;
  int32_t kind = 0;
  int32_t installable = 0;
  int32_t installed = 0;
  uint16_t defaultKey = 0;
  int32_t count = 0;
  // Read into locals first, so a stream that fails here leaves this class's own fields as they
  // were.
  stream >> name >> kind >> installable >> installed >> defaultKey >> count;
  if (stream.fail()) return;
  // Each group takes its key and at least one byte of object reference.
  if (count < 0 || !stream.CheckCount(static_cast<uint64_t>(count), 3)) {
    stream.setFail();
    return;
  }
  name_ = std::move(name);
  kind_ = kind;
  installable_ = installable;
  installed_ = installed;
  defaultKey_ = defaultKey;
  ClearGroups();
  for (int32_t i = 0; i < count; ++i) {
    uint16_t key = 0;
    stream >> key;
    if (stream.fail()) return;
    auto* group = RWReadObjectAs<GAttributeComposite>(stream);
    if (group == nullptr) {
      stream.setFail();
      return;
    }
    // PutGroup, not AddChild, so the stored default key stands. A key that occurs twice keeps its
    // later group, and count_ then falls below the stored count.
    PutGroup(key, group);
  }
  // Version 1 ends after the groups, so the two later fields are derived: three groups set the
  // query flag to 1, a single group sets it to 0. The display string keeps its present value.
  if (version == 1) {
    detectionMode_ = kNameContained;
    keyFromQuery_ = count >= 2 ? 1 : 0;
    return;
  }
  int32_t detectionMode = 0;
  int32_t keyFromQuery = 0;
  stream >> detectionMode >> keyFromQuery;
  if (stream.fail()) return;
  detectionMode_ = detectionMode;
  keyFromQuery_ = keyFromQuery;
  GDisplayString* display = RWReadObjectAs<GDisplayString>(stream);
  if (display == nullptr) {
    stream.setFail();
    return;
  }
  display_ = *display;
  // The value now lives in the member, so the object read was just a carrier; it is disposed of
  // here only when no read is in progress on the stream.
  if (!RWReadInProgress(stream)) RWDisposeUnheld(display);
}
