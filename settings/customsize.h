// Custom paper sizes and the media built from them.
//
// A custom size is a key, a name and a portrait width and height in one of
// four length units. Conversions between units use unsigned 32-bit integer
// arithmetic, multiplying first and rounding halves up; a product beyond 32
// bits wraps, which the callers' clamped inputs never reach. Conversion to
// dots always goes through 1/10000 inch and truncates.
//
// BuildCustomMedia turns a size into a GMedia for one resolution and
// orientation. Margins come from the margin pool (node 959, micrometres, one
// rectangle per orientation) or else from margin group 331 (1/10000 inch).
// Micrometre margins take the same road as the paper size: first to 1/10000
// inch (rounded), then to dots (truncated), so a margin as wide as the paper
// leaves exactly nothing printable. Negative margins count as zero, sizes stay
// within 0..32767 dots, and the printable size never goes below zero.
#pragma once

#include <cstdint>
#include <string>

#include "settings/attribute.h"
#include "settings/media.h"

enum CustomSizeUnit : int32_t {
  kUnitHundredthInch = 0,
  kUnitMillimetre = 1,
  kUnitTenThousandthInch = 2,
  kUnitMicrometre = 3,
};

struct GCustomSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const GCustomSize&) const = default;
};

// Converts both values from one unit to another; unknown units leave them as
// they are.
GCustomSize ConvertCustomSize(int32_t fromUnit, int32_t toUnit, uint32_t width, uint32_t height);

class GCustomMediaSize : public GAttribute {
  PRN_DECLARE_COMPONENT(GCustomMediaSize, GAttribute, 775)

 public:
  static constexpr int32_t kVersion = 1;

  GCustomMediaSize() = default;
  explicit GCustomMediaSize(const int32_t& id) : GAttribute(id) {}
  GCustomMediaSize(MediaKey key, const char* name, int32_t unit, uint32_t width, uint32_t height,
                   const int32_t& id);
  // From a size in dots: taken to 1/100 inch (truncating), then to `unit`.
  GCustomMediaSize(MediaKey key, const char* name, uint16_t resolutionX, uint16_t resolutionY, int32_t unit,
                   uint32_t widthDots, uint32_t heightDots, const int32_t& id);
  GCustomMediaSize(const GCustomMediaSize& other) = default;
  GCustomMediaSize& operator=(const GCustomMediaSize& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Same class, id, key and name, and the same size (compared in micrometres
  // when the units differ).
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // No peripheral visits a custom size.
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  MediaKey GetMediaKey() const { return key_; }
  const std::string& Name() const { return name_; }
  int32_t GetUnit() const { return unit_; }
  GCustomSize GetSize() const { return size_; }

  void SetMediaKey(MediaKey key) { key_ = key; }
  void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
  void SetSize(uint32_t width, uint32_t height) { size_ = {width, height}; }
  void SetSizeAndUnit(int32_t unit, uint32_t width, uint32_t height) {
    unit_ = unit;
    size_ = {width, height};
  }

  void ConvertTo(int32_t unit);
  GCustomSize GetSizeInUnit(int32_t unit) const;
  // In 1/10000 inch, times the resolution, divided by 10000 (truncating).
  GCustomSize GetSizeInDots(uint16_t resolutionX, uint16_t resolutionY) const;

 private:
  MediaKey key_ = 0;
  std::string name_;
  int32_t unit_ = kUnitHundredthInch;
  GCustomSize size_;
};

// A new media record for the size (the caller owns it), or null when it
// cannot be allocated. `configuration` (the device configuration) may be null.
GMedia* BuildCustomMedia(const GCustomMediaSize& size, MPersistentComponent* configuration, int16_t resolutionX,
                         int16_t resolutionY, int32_t orientation);
// Takes the resolution (group 249: 323, 324) and orientation (265) from the
// job settings; missing values count as 600 dpi and 0 degrees.
GMedia* BuildCustomMediaForJob(const GCustomMediaSize& size, MPersistentComponent* jobSettings,
                               MPersistentComponent* configuration);
// Takes only the orientation from the job settings.
GMedia* BuildCustomMediaAtResolution(const GCustomMediaSize& size, MPersistentComponent* jobSettings,
                                     MPersistentComponent* configuration, int16_t resolutionX, int16_t resolutionY);
