/*
 * Picks paper records out of a pool by orientation, resolution and size. Select builds an iterator
 * that tests the pool's children one by one; FindMedia runs one with an open size window and stops
 * at the first record whose key matches. The iterator keeps an index into the pool's live child
 * list, so Advance must succeed before there is a current record, and changing the pool during a
 * walk can shift what the index means.
 */
#include "settings/mediapool.h"

#include <memory>
#include <new>

#include "settings/settingsclasses.h"

PRN_REGISTER_CLASS(GMediaPool);
PRN_REGISTER_SETTINGS_CLASS(GMediaPool);

// ---- GMediaSelectIterator -----------------------------------------------------

GMediaSelectIterator::GMediaSelectIterator(GMediaPool& pool, int32_t orientation, uint16_t resolutionX,
                                           uint16_t resolutionY, GMediaSize minimum, GMediaSize maximum)
    : pool_(pool),
      orientation_(orientation),
      resolutionX_(resolutionX),
      resolutionY_(resolutionY),
      minimum_(minimum),
      maximum_(maximum) {}

bool GMediaSelectIterator::Passes(const MPersistentComponent* child) const {
  auto* media = dynamic_cast<const GMedia*>(child);
  if (media == nullptr) return false;
  if (media->GetOrientation() != orientation_) return false;
  if (media->GetResolutionX() != resolutionX_ || media->GetResolutionY() != resolutionY_) return false;
  GMediaSize paper = media->PaperSize();
  // Both ends of the window count, and width and height are never swapped: a window from 100 x 200
  // to 100 x 200 passes that size but not 200 x 100.
  return minimum_.width <= paper.width && paper.width <= maximum_.width && minimum_.height <= paper.height &&
         paper.height <= maximum_.height;
}

bool GMediaSelectIterator::Advance() {
  const GChildVector& children = pool_.Children();
  // Signed 64-bit arithmetic lets the start position -1 step to index 0 without wrapping.
  for (int64_t next = position_ + 1; next < static_cast<int64_t>(children.Size()); ++next) {
    if (Passes(children.At(static_cast<size_t>(next)))) {
      position_ = next;
      return true;
    }
  }
  // After this rewind another call starts over at the first record, so a loop has to stop at the
  // first false.
  position_ = -1;
  return false;
}

MPersistentComponent* GMediaSelectIterator::Current() const {
  const GChildVector& children = pool_.Children();
  // Tested against the present size, so a pool that shrank since Advance gives null, not a read
  // past the end.
  if (position_ < 0 || position_ >= static_cast<int64_t>(children.Size())) return nullptr;
  return children.At(static_cast<size_t>(position_));
}

GMedia* GMediaSelectIterator::CurrentMedia() const { return dynamic_cast<GMedia*>(Current()); }

// ---- GMediaPool ------------------------------------------------------------------

uint32_t GMediaPool::binaryStoreSize() const { return GEnumAttribute::binaryStoreSize() + 4; }

void GMediaPool::saveGuts(RWvostream& stream) const {
  GEnumAttribute::saveGuts(stream);
  stream << kVersion;
}

void GMediaPool::restoreGuts(RWvistream& stream) {
  GEnumAttribute::restoreGuts(stream);
  if (stream.fail()) return;
  // The pool adds no field; its version is read and not checked.
  int32_t version = 0;
  stream >> version;
}

GMediaSelectIterator* GMediaPool::Select(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY,
                                         GMediaSize minimum, GMediaSize maximum) {
  // Out of memory is the caller's failure to report, never "no such media".
  return new GMediaSelectIterator(*this, orientation, resolutionX, resolutionY, minimum, maximum);
}

GMedia* GMediaPool::FindMedia(MediaKey key, int32_t orientation, uint16_t resolutionX, uint16_t resolutionY) {
  // The smart pointer deletes the iterator on every way out; the record returned stays the pool's.
  std::unique_ptr<GMediaSelectIterator> records(Select(orientation, resolutionX, resolutionY, kNoMinimum, kNoMaximum));
  if (!records) return nullptr;
  while (records->Advance()) {
    GMedia* media = records->CurrentMedia();
    if (media->GetMediaKey() == key) return media;
  }
  return nullptr;
}
