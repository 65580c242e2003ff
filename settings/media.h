// One paper size of the device model.
//
// A media record is self-contained: paper size, printable area and its origin
// are all in dots at the record's own resolution, so a record never needs the
// job to be read. The pool (mediapool.h) holds one record per key, orientation
// and resolution; custom sizes are turned into records on demand
// (customsize.h). Derived values use 16-bit arithmetic, as the stored fields do.
#pragma once

#include <cstdint>
#include <string>

#include "settings/attribute.h"

// A width and height in dots.
struct GMediaSize {
  int16_t width = 0;
  int16_t height = 0;
  bool operator==(const GMediaSize&) const = default;
};

// A point (origin of the printable area) in dots.
struct GMediaPoint {
  int16_t x = 0;
  int16_t y = 0;
  bool operator==(const GMediaPoint&) const = default;
};

struct GMediaRect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
  bool operator==(const GMediaRect&) const = default;
};

// The 16-bit paper key.
using MediaKey = int16_t;

namespace MediaKeys {
inline constexpr MediaKey kFirstCustom = 0x4000;  // the job's custom size
inline constexpr MediaKey kFirstUserForm = 16385;
inline constexpr MediaKey kLastUserForm = 17383;
inline constexpr MediaKey kCustomMaximum = 17384;
inline constexpr MediaKey kCustomMinimum = 17385;
inline constexpr MediaKey kCheckMaximum = 17388;
inline constexpr MediaKey kCheckMinimum = 17389;
}  // namespace MediaKeys

class GMedia : public GAttribute {
  PRN_DECLARE_COMPONENT(GMedia, GAttribute, 1002)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr uint16_t kDefaultResolution = 600;

  GMedia();
  // Null strings are stored empty.
  GMedia(const char* name, GMediaSize paper, GMediaSize imageable, GMediaPoint origin, int32_t orientation,
         MediaKey key, uint16_t resolutionX, uint16_t resolutionY, const int32_t& id, uint16_t code,
         const char* string1, const char* string2);
  GMedia(const GMedia& other) = default;
  GMedia& operator=(const GMedia& other) = default;

  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  const std::string& NameString() const { return name_; }
  GMediaSize PaperSize() const { return paper_; }
  // The paper's own size, as it lies in the tray: a record made for a page
  // turned a quarter (90 or 270 degrees) holds the size turned with it.
  GMediaSize UprightPaperSize() const;
  GMediaSize ImageableSize() const { return imageable_; }
  GMediaPoint ImageableOrigin() const { return origin_; }
  int32_t GetOrientation() const { return orientation_; }
  uint16_t GetResolutionX() const { return resolutionX_; }
  uint16_t GetResolutionY() const { return resolutionY_; }
  uint16_t GetCode() const { return code_; }
  const std::string& String1() const { return string1_; }
  const std::string& String2() const { return string2_; }
  MediaKey GetMediaKey() const { return key_; }

  void SetMediaKey(MediaKey key) { key_ = key; }
  void SetCode(uint16_t code) { code_ = code; }
  void SetString1(const char* text) { string1_ = text != nullptr ? text : ""; }
  void SetString2(const char* text) { string2_ = text != nullptr ? text : ""; }

  // {origin, origin + imageable size}.
  GMediaRect GetImageableRect() const;
  // Right and bottom margins: paper - origin - imageable size, per axis.
  GMediaSize GetMargins() const;

 private:
  std::string name_;
  GMediaSize paper_;
  GMediaSize imageable_;
  GMediaPoint origin_;
  int32_t orientation_ = 0;
  uint16_t resolutionX_ = kDefaultResolution;
  uint16_t resolutionY_ = kDefaultResolution;
  uint16_t code_ = 0;
  std::string string1_;
  std::string string2_;
  MediaKey key_ = 0;
};

// Maps any angle to 0..359 (-90 gives 270, 450 gives 90).
int32_t NormalizeAngle(int32_t angle);
// The quarter turns of a page orientation setting: 1, 2 and 3 for exactly
// 90, 180 and 270 degrees; 0 (portrait) for any other value.
uint8_t OrientationQuarterTurns(int32_t angle);
