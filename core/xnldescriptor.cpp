/*
 * Keeps a named record that can be saved, restored and compared, and registers its class with the
 * stream factory from a static object. Registration happens while the module's statics are set up
 * and is undone when they are destroyed, in both cases only outside kernel mode. Saving, restoring
 * and the size calculation share one field order: version, name, number, data.
 */
#include "core/xnldescriptor.h"

#include <utility>

#include "platform/classlib/flavour.h"

namespace {

// Only the interface library's flavour registers the class, so only its
// streams can create one; the graphics library's never do.
class UserModeRegistration {
 public:
  UserModeRegistration() {
    if (!kKernelMode)
      RWFactory::Instance().addFunction([]() -> RWCollectable* { return new GXNLDescriptor; },
                                        GXNLDescriptor::kClassId, "GXNLDescriptor");
  }
  // Tests the same condition as the constructor, so it only takes out an entry that was put in.
  ~UserModeRegistration() {
    if (!kKernelMode) RWFactory::Instance().removeFunction(GXNLDescriptor::kClassId);
  }
  // A copy's destructor would remove the factory entry while the original still counts on it.
  UserModeRegistration(const UserModeRegistration&) = delete;
  UserModeRegistration& operator=(const UserModeRegistration&) = delete;
};

const UserModeRegistration gRegistration;

}  // namespace

GXNLDescriptor::GXNLDescriptor(std::u16string name, int32_t number) : name_(std::move(name)), number_(number) {}

GXNLDescriptor::GXNLDescriptor(std::u16string name, int32_t number, std::string data)
    : name_(std::move(name)), number_(number), data_(std::move(data)) {}

// The data bytes stay as they were.
void GXNLDescriptor::SetNameAndNumber(std::u16string name, int32_t number) {
  name_ = std::move(name);
  number_ = number;
}

uint32_t GXNLDescriptor::binaryStoreSize() const {
  // The 16 bytes are the version, the number and the two length prefixes, at 4 each. A name takes
  // 2 bytes per UTF-16 unit, so 3 units and 5 data bytes add 16 + 6 + 5 = 27.
  return MPersistentComponent::binaryStoreSize() + 16 + 2 * static_cast<uint32_t>(name_.size()) +
         static_cast<uint32_t>(data_.size());
}

void GXNLDescriptor::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion} << name_ << number_ << data_;
}

void GXNLDescriptor::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Locals take the values first, so a stream that breaks off leaves the old name, number and data
  // together.
  std::u16string name;
  int32_t number = 0;
  std::string data;
  stream >> name >> number >> data;
  if (stream.fail()) return;
  name_ = std::move(name);
  number_ = number;
  data_ = std::move(data);
}

bool GXNLDescriptor::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  return static_cast<const GXNLDescriptor*>(other)->name_ == name_;
}
