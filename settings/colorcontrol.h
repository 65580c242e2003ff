// Colour-control attributes: one colour-rendering choice (halftone, colour
// map, neutral grays, edge control, sRGB) for the page or one kind of object.
//
// Each carries an option number, the number the user interface and the
// Vermaro grids use, and turns it into the printer's device code through a
// colour table: an association list, keyed by option number, in the
// configuration of the page-description peripheral.
//
// The basic and the enhanced halftone share one stored layout and one kind
// (790), but visit differently. The object stream's creator for 790 makes the
// enhanced halftone, which is what every existing stream means by it; the
// basic halftone is written under a class id of its own (793) so that a page
// spooled to disk and read back visits SetHalftone again, not
// SetHalftoneEnhanced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/attribute.h"

// The device code for an option number from the table with `tableId` in the
// holder's component; nullopt when the table or the option is missing.
std::optional<int16_t> FindOptionValue(int32_t tableId, const GCountedPtr& holder, int32_t option);
// The same, answering 0 when nothing is found (the generators' fallback).
int16_t LookupOptionValue(int32_t tableId, const GCountedPtr& holder, int32_t option);
// The device text for an option number; empty when nothing is found.
std::string& LookupOptionString(std::string& out, int32_t tableId, const GCountedPtr& holder, int32_t option);

// Abstract: answers the class test for 754, 753 and 751 through its bases.
class GColorControl : public GGraphicAttribute {
 public:
  static constexpr int32_t kVersion = 1;

  uint32_t binaryStoreSize() const override;
  using GGraphicAttribute::restoreGuts;
  using GGraphicAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Same class and option number; ids are not compared.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  virtual int16_t ResolveSetting(const GCountedPtr& holder) const = 0;
  virtual int16_t GetValue() const { return static_cast<int16_t>(option_); }
  void SetValue(int32_t option) { option_ = option; }

 protected:
  GColorControl(int32_t option, const int32_t& id) : GGraphicAttribute(id), option_(option) {}
  GColorControl(const GColorControl& other) = default;
  GColorControl& operator=(const GColorControl& other) = default;

  int32_t Option() const { return option_; }

 private:
  int32_t option_;
};

// Declares one colour-control class: its identity, default option number,
// colour table and visit.
#define PRN_DECLARE_COLOR_CONTROL(Class, Id, DefaultOption, TableId)                           \
  PRN_DECLARE_COMPONENT(Class, GColorControl, Id)                                             \
                                                                                             \
 public:                                                                                     \
  static constexpr int32_t kDefaultOption = (DefaultOption);                                 \
  static constexpr int32_t kTableId = (TableId);                                             \
  Class() : GColorControl(kDefaultOption, 0) {}                                              \
  Class(int32_t option, const int32_t& id) : GColorControl(option, id) {}                    \
  Class(const Class& other) = default;                                                       \
  Class& operator=(const Class& other) = default;                                            \
  RWClassID GetClassId() const override { return kClassId; }                                 \
  int16_t ResolveSetting(const GCountedPtr& holder) const override {                         \
    return LookupOptionValue(kTableId, holder, Option());                                    \
  }                                                                                          \
  uint16_t Accept(MAttributeVisitor& peripheral) override;

class GColorMap : public GColorControl {
  PRN_DECLARE_COLOR_CONTROL(GColorMap, 791, 15, 537)
};

class GHalftoneEnhanced : public GColorControl {
  PRN_DECLARE_COLOR_CONTROL(GHalftoneEnhanced, 790, 40, 533)
};

class GHalftone : public GColorControl {
 public:
  // The kind (and table) of halftones; the id this class is written under.
  static constexpr RWClassID kClassId = 790;
  static constexpr RWClassID kStoredClassId = 793;
  static constexpr int32_t kDefaultOption = 40;
  static constexpr int32_t kTableId = 533;

  GHalftone() : GColorControl(kDefaultOption, 0) {}
  GHalftone(int32_t option, const int32_t& id) : GColorControl(option, id) {}
  GHalftone(const GHalftone& other) = default;
  GHalftone& operator=(const GHalftone& other) = default;

  RWCollectable* newSpecies() const override { return new GHalftone; }
  RWCollectable* copy() const override { return new GHalftone(*this); }
  RWClassID isA() const override { return kStoredClassId; }
  bool IsKindOf(RWClassID id) const override {
    return id == kStoredClassId || id == kClassId || GColorControl::IsKindOf(id);
  }
  RWClassID GetClassId() const override { return kClassId; }
  int16_t ResolveSetting(const GCountedPtr& holder) const override {
    return LookupOptionValue(kTableId, holder, Option());
  }
  uint16_t Accept(MAttributeVisitor& peripheral) override;
};

class GNeutralGrays : public GColorControl {
  PRN_DECLARE_COLOR_CONTROL(GNeutralGrays, 798, 70, 543)
};

class GEdgeControl : public GColorControl {
  PRN_DECLARE_COLOR_CONTROL(GEdgeControl, 799, 93, 545)
};

class GSRGBColor : public GColorControl {
  PRN_DECLARE_COLOR_CONTROL(GSRGBColor, 800, 98, 552)
};

class GSRGBExtension : public GColorControl {
  PRN_DECLARE_COLOR_CONTROL(GSRGBExtension, 1202, 100, 552)
};
