/*
 * Describes a paper tray: its name, source code, capacity, fill level, optional media and display
 * text. Fill levels set later go through ApplyFillLevel, which checks them against the capacity,
 * while the constructor and restoreGuts take the level as given. Copying a tray duplicates its
 * media, whereas SetMedia and the long constructor hold the very object passed in. The stream has
 * the plain fields first, then a media flag, the media if present and the display record.
 */
#include "settings/tray.h"

#include "settings/attributevisitor.h"
#include "settings/settingsclasses.h"

PRN_REGISTER_CLASS(GTray);
PRN_REGISTER_SETTINGS_CLASS(GTray);

// Answers 1 when the level was stored and 0 when it was refused, leaving *level alone. A
// percentage is rounded down: 33 percent of 250 gives 82. The product is made in 64 bits, since
// 100 percent of 30000000 passes through 3000000000, too large for 32. With capacity 0 an absolute
// level of 0 is accepted, but a percentage is refused.
int32_t ApplyFillLevel(int32_t capacity, int32_t value, bool isPercent, int32_t* level) {
  if (value < 0) return 0;
  if (!isPercent) {
    if (capacity < 0 || value > capacity) return 0;
    *level = value;
    return 1;
  }
  if (capacity <= 0 || value > 100) return 0;
  *level = static_cast<int32_t>(static_cast<int64_t>(capacity) * value / 100);
  return 1;
}

GTray::GTray(const char* name, int16_t sourceCode, const int32_t& id)
    : GAttribute(id), name_(name != nullptr ? name : ""), sourceCode_(sourceCode) {}

GTray::GTray(int16_t stringId, const char* name, int16_t sourceCode, int32_t integer1, int32_t integer2,
             int32_t capacity, int32_t level, GMedia* media, const char* displayText, const char* resourceModule,
             const int32_t& id)
    : GAttribute(id),
      name_(name != nullptr ? name : ""),
      sourceCode_(sourceCode),
      integer1_(integer1),
      integer2_(integer2),
      capacity_(capacity),
      level_(level),
      media_(media),
      display_(stringId, displayText, resourceModule) {}

GTray::GTray(const GTray& other)
    : GAttribute(other),
      name_(other.name_),
      sourceCode_(other.sourceCode_),
      integer1_(other.integer1_),
      integer2_(other.integer2_),
      capacity_(other.capacity_),
      level_(other.level_),
      display_(other.display_) {
  // A copy of its own, so changing the media of one tray does not change the other's.
  if (GMedia* media = other.GetMedia()) media_.Assign(new GMedia(*media));
}

GTray& GTray::operator=(const GTray& other) {
  if (this == &other) return *this;
  GAttribute::operator=(other);
  name_ = other.name_;
  sourceCode_ = other.sourceCode_;
  integer1_ = other.integer1_;
  integer2_ = other.integer2_;
  capacity_ = other.capacity_;
  level_ = other.level_;
  GMedia* media = other.GetMedia();
  // A source without media clears the media held here.
  media_.Assign(media != nullptr ? new GMedia(*media) : nullptr);
  display_ = other.display_;
  return *this;
}

uint32_t GTray::binaryStoreSize() const {
  uint32_t size = GAttribute::binaryStoreSize() + 4 + static_cast<uint32_t>(name_.size()) + 8 + 2 + 16 + 4;
  if (media_) size += RWRecursiveStoreSize(media_.Get());
  return size + RWRecursiveStoreSize(&display_);
}

void GTray::saveGuts(RWvostream& stream) const {
  GAttribute::saveGuts(stream);
  stream << kVersion << name_ << sourceCode_ << integer1_ << integer2_ << capacity_ << level_;
  // Tells the reader whether a media object follows; restoreGuts accepts only 0 and 1.
  stream << int32_t{media_ ? 1 : 0};
  if (media_) RWWriteObject(stream, media_.Get());
  RWWriteObject(stream, &display_);
}

void GTray::restoreGuts(RWvistream& stream) {
  GAttribute::restoreGuts(stream);
  if (stream.fail()) return;
  int32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != 1 && version != kVersion) {
    stream.setFail();
    return;
  }
  // Dropped before reading, because a stream whose flag is 0 assigns nothing below and the old
  // media would otherwise stay.
  media_.Release();
  std::string name;
  int16_t sourceCode = 0;
  int32_t integers[4] = {};
  int32_t hasMedia = 0;
  stream >> name >> sourceCode >> integers[0] >> integers[1] >> integers[2] >> integers[3] >> hasMedia;
  if (stream.fail()) return;
  if (hasMedia != 0 && hasMedia != 1) {
    stream.setFail();
    return;
  }
  // Stored only once the whole row and its flag are accepted. The objects that follow can still
  // fail, and these values then remain, so the stream's state tells whether the restore was
  // complete.
  name_ = std::move(name);
  sourceCode_ = sourceCode;
  integer1_ = integers[0];
  integer2_ = integers[1];
  capacity_ = integers[2];
  level_ = integers[3];
  if (hasMedia == 1) {
    // Restored into a fresh record of our own; the reader frees what it made.
    GMedia* read = RWReadObjectAs<GMedia>(stream);
    if (read == nullptr) {
      stream.setFail();
      return;
    }
    media_.Assign(new GMedia(*read));
    if (!RWReadInProgress(stream)) RWDisposeUnheld(read);
  }
  // A version 1 stream has no display record and ends here; the present one is kept.
  if (version == 1) return;
  GDisplayString* display = RWReadObjectAs<GDisplayString>(stream);
  if (display == nullptr) {
    stream.setFail();
    return;
  }
  // Copied first, as the next line may free the object read.
  display_ = *display;
  if (!RWReadInProgress(stream)) RWDisposeUnheld(display);
}

bool GTray::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GAttribute::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GTray*>(other);
  if (that->name_ != name_ || that->sourceCode_ != sourceCode_ || that->integer1_ != integer1_ ||
      that->integer2_ != integer2_ || that->capacity_ != capacity_ || that->level_ != level_ ||
      !display_.IsDeepEqual(&that->display_))
    return false;
  GMedia* mine = GetMedia();
  GMedia* theirs = that->GetMedia();
  // Two trays without media are equal here; if only one has media they differ.
  if (mine == nullptr || theirs == nullptr) return mine == theirs;
  return mine->IsDeepEqual(theirs);
}

uint16_t GTray::Accept(MAttributeVisitor& peripheral) { return peripheral.SetTray(*this); }

// The media and the display record are written as objects of their own, so their serial numbers
// are cleared along with the tray's.
void GTray::ClearSerialNumbers() {
  MPersistentComponent::ClearSerialNumbers();
  if (media_) media_->ClearSerialNumbers();
  display_.ClearSerialNumbers();
}

void GTray::SetMedia(GMedia* media) { media_.Assign(media); }

// Leaves the tray without media, unlike GetMedia, and hands the object to the caller.
GMedia* GTray::TakeMedia() { return static_cast<GMedia*>(media_.Reset(nullptr)); }

// Measured against the present capacity, so that must be right first: with capacity 500, 50
// percent stores 250 and an absolute 501 is refused.
int32_t GTray::SetLevel(int32_t value, bool isPercent) {
  return ApplyFillLevel(capacity_, value, isPercent, &level_);
}
