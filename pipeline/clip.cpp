/*
 * Stores, restores, compares and measures the clip classes. They share a region and fill rule,
 * which GClip keeps and reads back through RestoreClipWith. The page clip packs its version into
 * GClip's row, while the path and rectangle clips write theirs after it, followed by their
 * geometry. Each restore therefore has to mirror its own save, base part first. New geometry is
 * read into a local and stored only when the stream is still good.
 */
#include "pipeline/clip.h"

#include "core/kindcast.h"
#include "core/restorehead.h"
#include "pipeline/graphic.h"
#include "pipeline/peripheral.h"
#include "settings/attributerow.h"

PRN_REGISTER_CLASS(GClipToPage);
PRN_REGISTER_CLASS(GClipToPath);
PRN_REGISTER_CLASS(GClipToRectangle);
PRN_REGISTER_CLASS(GClipToSingleRectangle);

namespace {

// Exact class match, with null never matching. The comparisons below rely on it before they
// downcast the other clip.
bool SameClipClass(const MPersistentComponent* self, const MPersistentComponent* other) {
  return other != nullptr && other->isA() == self->isA();
}

}  // namespace

// ---- GClip ----

void GClip::saveGuts(RWvostream& stream) const {
  PutGraphicAttributeRow(stream, *this, kVersion, region_, fillRule_);
}

void GClip::restoreGuts(RWvistream& stream) { RestoreClipWith(stream, nullptr, 0); }

// Reads GClip's three values and `count` more belonging to a derived class in a single call. For
// GClipToPage count is 1, so four values are read and values[3], the page clip's version, lands in
// tail[0]. With count 0 the tail is not touched and may be null.
bool GClip::RestoreClipWith(RWvistream& stream, int32_t* tail, size_t count) {
  // This class's version, region and rule.
  constexpr size_t kHead = 3;
  int32_t values[kMaxRestoredTail];
  // The graphic attribute's own head comes before it in the same read.
  if (count > kMaxRestoredGraphicTail - kHead) {
    // Too long a tail fails the stream before anything is read, leaving region, rule and tail
    // unchanged.
    stream.setFail();
    return false;
  }
  if (!RestoreWith(stream, values, kHead + count) || !HeadVersionIs(stream, values[0], kVersion)) return false;
  // Set only after the version has matched, so a rejected head leaves the old region and rule.
  region_ = values[1];
  fillRule_ = values[2];
  for (size_t i = 0; i < count; ++i) tail[i] = values[kHead + i];
  return true;
}

bool GClip::IsDeepEqual(const MPersistentComponent* other) const {
  auto* that = KindCast<GClip>(other);
  return that != nullptr && SameValue(*that);
}

// ---- GClipToPage ----

void GClipToPage::saveGuts(RWvostream& stream) const {
  // GClip's fields and this class's version in one row.
  PutGraphicAttributeRow(stream, *this, GClip::kVersion, GetRegion(), GetFillRule(), kVersion);
}

void GClipToPage::restoreGuts(RWvistream& stream) {
  int32_t version = 0;
  // Region and rule are already set by the time this class's version is checked.
  if (RestoreClipWith(stream, &version, 1)) HeadVersionIs(stream, version, kVersion);
}

bool GClipToPage::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return SameClipClass(this, other) && GClip::IsDeepEqual(other);
}

uint16_t GClipToPage::Accept(MAttributeVisitor& peripheral) { return peripheral.SetClipToPage(*this); }

// ---- GClipToPath ----

GClipToPath::GClipToPath(GPathGraphic* path, int32_t fillRule, int32_t region, const int32_t& id)
    : GClip(fillRule, region, id), path_(path) {}

GClipToPath::GClipToPath(const GClipToPath& other) : GClip(other) {
  // The new clip gets its own path from copy(), unlike the constructor above, which holds the very
  // path it is given. A null path stays null.
  if (other.path_) path_ = static_cast<MPersistentComponent*>(other.path_->copy());
}

GClipToPath& GClipToPath::operator=(const GClipToPath& other) {
  // Without this test, assigning a clip to itself would needlessly replace its path with a copy.
  if (this == &other) return *this;
  GClip::operator=(other);
  path_ = other.path_ ? static_cast<MPersistentComponent*>(other.path_->copy()) : nullptr;
  return *this;
}

GClipToPath::~GClipToPath() = default;

GPathGraphic* GClipToPath::GetPath() const { return static_cast<GPathGraphic*>(path_.Get()); }

bool GClipToPath::GetBounds(GRect& bounds) const {
  GPathGraphic* path = GetPath();
  // Without a path the answer is false and `bounds` is left alone.
  return path != nullptr && path->CollectBounds(bounds);
}

uint32_t GClipToPath::binaryStoreSize() const {
  return GClip::binaryStoreSize() + 4 + RWRecursiveStoreSize(path_.Get());
}

void GClipToPath::saveGuts(RWvostream& stream) const {
  GClip::saveGuts(stream);
  stream << kVersion;
  RWWriteObject(stream, path_.Get());
}

void GClipToPath::restoreGuts(RWvistream& stream) {
  GClip::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Read last, as saveGuts writes it, and kept in a local until the stream is known to be good.
  GPathGraphic* path = RWReadObjectAs<GPathGraphic>(stream);
  if (stream.fail()) return;
  path_ = path;
}

bool GClipToPath::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (!SameClipClass(this, other) || !GClip::IsDeepEqual(other)) return false;
  const MPersistentComponent* mine = path_.Get();
  const MPersistentComponent* theirs = static_cast<const GClipToPath*>(other)->path_.Get();
  // Two missing paths are equal, one missing path is not; past this line both pointers can be
  // followed.
  if (mine == nullptr || theirs == nullptr) return mine == theirs;
  return mine->isEqual(theirs);
}

uint16_t GClipToPath::Accept(MAttributeVisitor& peripheral) { return peripheral.SetClipToPath(*this); }

// ---- GClipToRectangle ----

bool GClipToRectangle::GetBounds(GRect& bounds) const {
  if (rects_.empty()) return false;
  // Starts from the first rectangle, not a default one, so that only stored rectangles shape the
  // union; the loop meeting the first again does no harm.
  GRect united = rects_.front();
  for (const GRect& rect : rects_) united = UniteRectangles(united, rect);
  bounds = united;
  return true;
}

uint32_t GClipToRectangle::binaryStoreSize() const {
  // Version and count take 8 bytes and each rectangle 8 more: three rectangles add 8 + 24 = 32 to
  // the base size.
  return GClip::binaryStoreSize() + 8 + 8 * static_cast<uint32_t>(rects_.size());
}

void GClipToRectangle::saveGuts(RWvostream& stream) const {
  GClip::saveGuts(stream);
  stream << kVersion << GetCount();
  for (const GRect& rect : rects_) stream << rect;
}

void GClipToRectangle::restoreGuts(RWvistream& stream) {
  GClip::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint32_t count = 0;
  stream >> count;
  // The count comes from the stream: every rectangle must be present.
  if (stream.fail() || !stream.CheckCount(count, 8)) {
    stream.setFail();
    return;
  }
  // Allocated only once the count has passed the check at 8 bytes a rectangle, so a damaged count
  // does not size the vector.
  std::vector<GRect> rects(count);
  for (GRect& rect : rects) stream >> rect;
  if (stream.fail()) return;
  // Reading fills a fresh object; a second read replaces, never doubles.
  rects_ = std::move(rects);
}

bool GClipToRectangle::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return SameClipClass(this, other) && SameValue(*static_cast<const GClipToRectangle*>(other));
}

uint16_t GClipToRectangle::Accept(MAttributeVisitor& peripheral) { return peripheral.SetClipToRectangles(*this); }

// ---- GClipToSingleRectangle ----

void GClipToSingleRectangle::saveGuts(RWvostream& stream) const {
  GClip::saveGuts(stream);
  stream << kVersion << rect_;
}

void GClipToSingleRectangle::restoreGuts(RWvistream& stream) {
  GClip::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  GRect rect;
  stream >> rect;
  // A failed read keeps the previous rectangle, though GClip's region and rule may already be the
  // new ones.
  if (stream.good()) rect_ = rect;
}

bool GClipToSingleRectangle::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  return SameClipClass(this, other) && SameValue(*static_cast<const GClipToSingleRectangle*>(other));
}

// The clip picks the visitor method for its own class, so callers need not know which clip they
// hold; the visitor's result is passed back unchanged.
uint16_t GClipToSingleRectangle::Accept(MAttributeVisitor& peripheral) {
  return peripheral.SetClipToSingleRectangle(*this);
}
