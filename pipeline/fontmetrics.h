// Font metrics: the interface through which font bodies ask the running system
// for character widths and extents of an engine font. Only the base lives in
// shared code; the graphics library derives its implementation, and callers
// fall back to default widths wherever the metrics do not answer (0).
#pragma once

#include <cstdint>

#include "core/component.h"

class RWFile;

class GFontMetrics : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, 866)

 public:
  static constexpr int32_t kVersion = 1;

  GFontMetrics() = default;
  GFontMetrics(const GFontMetrics& other) = default;

  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& stream) const override;
  void restoreGuts(RWvistream& stream) override;
  uint32_t binaryStoreSize() const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Each answers non-zero when it answered. `widths` receives last - first + 1 values.
  virtual int32_t RangeWidths(const void* engineFont, uint32_t first, uint32_t last, int16_t* widths) = 0;
  virtual int32_t CharWidth(const void* engineFont, uint32_t code, int32_t* width) = 0;
  virtual int32_t FirstExtent(const void* engineFont, int32_t height, int32_t* a, int32_t* b) = 0;
  virtual int32_t SecondExtent(const void* engineFont, int32_t height, int32_t* a, int32_t* b) = 0;
};

// Reads a reference to a font-metrics object (null, or one of its subclasses);
// any other class fails the stream and gives null.
RWvistream& operator>>(RWvistream& stream, GFontMetrics*& metrics);
RWFile& operator>>(RWFile& file, GFontMetrics*& metrics);
