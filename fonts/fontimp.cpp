/*
 * Answers character widths for a font through its metrics object, and saves, restores and compares
 * the body that font handles share. A width request asks the metrics first and falls back to the
 * default character's width. The stored form carries the description, extra state, metrics, number
 * and stamp. The engine font, reference count and download state stay behind, so a restored body
 * has no engine font until one is set.
 */
#include "fonts/fontimp.h"

#include <algorithm>
#include <vector>

#include "core/osfactry.h"
#include "fonts/downloadedfont.h"
#include "fonts/ftdtabse.h"
#include "fonts/textstring.h"
#include "pipeline/fontmetrics.h"

GFontImp::GFontImp() = default;

GFontImp::GFontImp(void* engineFont, const GFontInfo& description, const GFontExtra& extra)
    : engineFont_(engineFont), number_(GFontDatabase::NextFontNumber()), info_(description), extra_(extra) {
  if (GOSFactory* factory = GetOSFactory()) {
    metrics_ = factory->CreateFontMetrics();
    if (metrics_ != nullptr) AddReference(metrics_);
  }
}

// The copy has number 0, no references and a null metrics pointer, so its destructor does not
// release a metrics reference that belongs to the source.
GFontImp::GFontImp(const GFontImp& other) : MPersistentComponent(other) {}

GFontImp::~GFontImp() { ReleaseReference(metrics_); }

// Callers decide about deletion from the count before the drop: an answer of 1 means that the
// caller gave up the last reference. The body does not delete itself here.
int16_t GFontImp::DropBodyReference() {
  int16_t before = references_;
  references_ = static_cast<int16_t>(references_ - 1);
  return before;
}

void GFontImp::SetDownloadedFont(GDownloadedFontRef* font) { downloaded_.reset(font); }

void GFontImp::Merge(GFontImp&) {}

uint32_t GFontImp::Touch() {
  // The stamp stops at its maximum. If it wrapped to 0, the body would look older than the minimum
  // stamps asked for in GFontDatabase::Find and would be refused.
  if (stamp_ != 0xFFFFFFFF) ++stamp_;
  return stamp_;
}

// ---- widths -------------------------------------------------------------------------------

bool GFontImp::DefaultWidth(int32_t& width, bool& known) {
  // Only a success is remembered, so the width stays valid across one request's loop.
  if (known) return true;
  if (metrics_ == nullptr || metrics_->CharWidth(engineFont_, info_.defaultChar, &width) == 0) return false;
  known = true;
  return true;
}

int32_t GFontImp::TextWidths(const GTextString& text, GShortArray& widths) {
  if (metrics_ == nullptr) return 0;
  if (widths.Count() < text.Length()) {
    GShortArray longer(text.Length());
    for (uint32_t i = 0; i < widths.Count(); ++i) longer.Set(i, widths.At(i));
    widths = std::move(longer);
  }
  // Fetched after the array may have been replaced, because a pointer taken earlier would refer to
  // the old storage. A longer array keeps its length and its values past the text.
  int16_t* out = widths.MutableData();
  int32_t defaultWidth = 0;
  bool defaultKnown = false;
  for (uint32_t i = 0; i < text.Length(); ++i) {
    int32_t width = 0;
    if (metrics_->CharWidth(engineFont_, text.CharAt(i), &width) == 0) {
      // A return of 0 here can leave the first widths already written.
      if (!DefaultWidth(defaultWidth, defaultKnown)) return 0;
      width = defaultWidth;
    }
    out[i] = static_cast<int16_t>(width);
  }
  return 1;
}

int32_t GFontImp::RangeWidths(uint16_t first, uint16_t last, GShortArray& widths) {
  if (metrics_ == nullptr || last < first) return 0;
  const uint32_t count = widths.Count();
  int16_t* out = widths.MutableData();
  auto put = [&](uint32_t code, int32_t width) {
    // Codes beyond the array are dropped. With first 32 and a count of 10, code 41 goes to
    // position 9 and code 42 is skipped.
    if (code - first < count) out[code - first] = static_cast<int16_t>(width);
  };
  int32_t defaultWidth = 0;
  bool defaultKnown = false;
  if (first < info_.firstChar || last > info_.lastChar) {
    if (!DefaultWidth(defaultWidth, defaultKnown)) return 0;
    // The counter is wider than the 16-bit codes, so the loop ends even when last is 65535. For a
    // request of 20 to 40 on a font that starts at 32, codes 20 to 31 get the default width here.
    for (uint32_t c = first; c <= last; ++c) {
      if (c < info_.firstChar || c > info_.lastChar) put(c, defaultWidth);
    }
    if (last < info_.firstChar) return 1;
  }
  const uint32_t low = std::max(first, info_.firstChar);
  const uint32_t high = std::min(last, info_.lastChar);
  if (low > high) return 1;
  // Asked into a buffer of its own, so a short array never overflows.
  std::vector<int16_t> range(high - low + 1, 0);
  if (metrics_->RangeWidths(engineFont_, low, high, range.data()) != 0) {
    for (uint32_t c = low; c <= high; ++c) put(c, range[c - low]);
    return 1;
  }
  // The metrics could not answer the whole range at once, so each code is asked for singly, and a
  // code without a width gets the default one.
  for (uint32_t c = low; c <= high; ++c) {
    int32_t width = 0;
    if (metrics_->CharWidth(engineFont_, c, &width) == 0) {
      if (!DefaultWidth(defaultWidth, defaultKnown)) return 0;
      width = defaultWidth;
    }
    put(c, width);
  }
  return 1;
}

int32_t GFontImp::FirstExtent(int32_t* a, int32_t* b) {
  if (metrics_ == nullptr) return 0;
  return metrics_->FirstExtent(engineFont_, info_.height + info_.internalLeading, a, b);
}

int32_t GFontImp::SecondExtent(int32_t* a, int32_t* b) {
  if (metrics_ == nullptr) return 0;
  return metrics_->SecondExtent(engineFont_, info_.height + info_.internalLeading, a, b);
}

// ---- stored form -------------------------------------------------------------------------

uint32_t GFontImp::binaryStoreSize() const {
  // Must match what saveGuts writes: the 4 below is the version, and the final 8 are the number
  // and the stamp.
  uint32_t metrics = metrics_ != nullptr ? 2 + metrics_->binaryStoreSize() : 6;
  return MPersistentComponent::binaryStoreSize() + 4 + info_.StoreSize() + GFontExtra::kStoreSize + metrics + 8;
}

void GFontImp::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << static_cast<uint32_t>(kVersion);
  info_.Save(stream);
  extra_.Save(stream);
  RWWriteObject(stream, metrics_);
  stream << number_ << stamp_;
}

void GFontImp::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  uint32_t version = 0;
  stream >> version;
  if (stream.fail()) return;
  if (version != static_cast<uint32_t>(kVersion)) {
    stream.setFail();
    return;
  }
  // Values are read into locals and taken over once the whole read has succeeded, so a broken
  // stream leaves the description, metrics, number and stamp as they were.
  GFontInfo info;
  GFontExtra extra;
  info.Restore(stream);
  extra.Restore(stream);
  if (stream.fail()) return;
  GFontMetrics* metrics = nullptr;
  stream >> metrics;
  uint32_t number = 0;
  uint32_t stamp = 0;
  stream >> number >> stamp;
  if (stream.fail()) return;
  info_ = info;
  extra_ = extra;
  // The new reference is taken before the old one is released, an order that holds even if both
  // pointers name the same object.
  if (metrics != nullptr) AddReference(metrics);
  ReleaseReference(metrics_);
  metrics_ = metrics;
  number_ = number;
  stamp_ = stamp;
  engineFont_ = nullptr;
}

bool GFontImp::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GFontImp*>(other);
  // Number, stamp and reference count take no part, so two bodies made separately for the same
  // font can be equal.
  if (!(info_ == that->info_) || !extra_.SameValues(that->extra_)) return false;
  if (metrics_ == that->metrics_) return true;
  return metrics_ != nullptr && that->metrics_ != nullptr && metrics_->IsDeepEqual(that->metrics_);
}
