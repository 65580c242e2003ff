/*
 * Builds, stores, restores and compares an output bin leaf and sets its fill level. Saving and
 * restoring must agree on field order, and the size calculation must count the same fields. The
 * display string is a member streamed as an object of its own behind the plain fields, so sizing,
 * comparing and clearing serial numbers each pass on to it explicitly.
 */
#include "settings/bin.h"

#include "settings/settingsclasses.h"
#include "settings/tray.h"

PRN_REGISTER_CLASS(GBin);
PRN_REGISTER_SETTINGS_CLASS(GBin);

// A null name is stored as an empty string, because std::string must not be built from a null
// pointer.
GBin::GBin(const char* name, int16_t binCode, const int32_t& id)
    : GAttribute(id), name_(name != nullptr ? name : ""), binCode_(binCode) {}

GBin::GBin(int16_t stringId, const char* name, int16_t binCode, int32_t integer1, int32_t integer2, int32_t capacity,
           int32_t level, int32_t stacking, int32_t lastInteger, const char* displayText, const char* resourceModule,
           const int32_t& id)
    : GAttribute(id),
      name_(name != nullptr ? name : ""),
      binCode_(binCode),
      integer1_(integer1),
      integer2_(integer2),
      capacity_(capacity),
      level_(level),
      stacking_(stacking),
      lastInteger_(lastInteger),
      display_(stringId, displayText, resourceModule) {}

// The 2 is the bin code and the 24 the six 32-bit integers; a field added to saveGuts must be
// counted here too.
uint32_t GBin::binaryStoreSize() const {
  return GAttribute::binaryStoreSize() + 4 + static_cast<uint32_t>(name_.size()) + 8 + 2 + 24 +
         RWRecursiveStoreSize(&display_);
}

void GBin::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << name_ << binCode_ << integer1_ << integer2_ << capacity_ << level_ << stacking_
         << lastInteger_;
  RWWriteObject(stream, &display_);
}

void GBin::restoreGuts(RWvistream& stream) {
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
  int16_t binCode = 0;
  // Values go into locals first, so a stream that fails among them leaves the bin's own fields as
  // they were.
  int32_t integers[6] = {};
  stream >> name >> binCode;
  for (int32_t& value : integers) stream >> value;
  if (stream.fail()) return;
  name_ = std::move(name);
  binCode_ = binCode;
  integer1_ = integers[0];
  integer2_ = integers[1];
  capacity_ = integers[2];
  level_ = integers[3];
  stacking_ = integers[4];
  lastInteger_ = integers[5];
  // Version 1 data holds no display string, so display_ keeps its present value.
  if (version == 1) return;
  GDisplayString* display = RWReadObjectAs<GDisplayString>(stream);
  if (display == nullptr) {
    stream.setFail();
    return;
  }
  display_ = *display;
  // display_ is now a copy, so the object read is surplus. It is disposed of here only when no
  // outer read is in progress, since later data in such a read may refer back to it.
  if (!RWReadInProgress(stream)) RWDisposeUnheld(display);
}

bool GBin::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // The class check must come first: it makes the static_cast below valid.
  if (other == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GBin*>(other);
  return that->name_ == name_ && that->binCode_ == binCode_ && that->integer1_ == integer1_ &&
         that->integer2_ == integer2_ && that->capacity_ == capacity_ && that->level_ == level_ &&
         that->stacking_ == stacking_ && that->lastInteger_ == lastInteger_ && display_.IsDeepEqual(&that->display_);
}

uint16_t GBin::Accept(MAttributeVisitor&) { return 0; }

void GBin::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  display_.ClearSerialNumbers();
}

int32_t GBin::SetLevel(int32_t value, bool isPercent) { return ApplyFillLevel(capacity_, value, isPercent, &level_); }
