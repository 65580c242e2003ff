// Colours: the abstract colour that paints hold, the plain RGB triple, and
// the RGB colour with a fourth byte and component-wise arithmetic.
//
// Arithmetic works on red, green and blue modulo 256 and leaves the fourth
// byte 255. A zero divisor component gives 255 in that component instead of
// a fault: callers divide by colours computed from outside data.
#pragma once

#include <cstdint>

#include "core/component.h"

class GRGBColor;

// A plain three-byte colour record.
class GRGBTriple {
 public:
  constexpr GRGBTriple() = default;
  constexpr GRGBTriple(uint8_t red, uint8_t green, uint8_t blue) : red_(red), green_(green), blue_(blue) {}
  constexpr uint8_t GetRed() const { return red_; }
  constexpr uint8_t GetGreen() const { return green_; }
  constexpr uint8_t GetBlue() const { return blue_; }
  friend constexpr bool operator==(const GRGBTriple&, const GRGBTriple&) = default;

 private:
  uint8_t red_ = 0;
  uint8_t green_ = 0;
  uint8_t blue_ = 0;
};

// The colour a paint holds; no fields of its own.
class GColor : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, 51)

 public:
  GColor() = default;
  explicit GColor(const int32_t& id) : MPersistentComponent(id) {}

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;

  virtual void SetFourth(uint8_t value) = 0;
  virtual uint8_t GetFourth() const = 0;
  virtual GRGBColor GetRGB() const = 0;

 protected:
  static constexpr int32_t kVersion = 1;
};

class GRGBColor : public GColor {
  PRN_DECLARE_COMPONENT(GRGBColor, GColor, 53)

 public:
  GRGBColor() = default;
  GRGBColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t fourth = 255)
      : red_(red), green_(green), blue_(blue), fourth_(fourth) {}
  GRGBColor(const GRGBTriple& rgb, uint8_t fourth = 255)
      : GRGBColor(rgb.GetRed(), rgb.GetGreen(), rgb.GetBlue(), fourth) {}
  GRGBColor(const GRGBColor& other) = default;
  GRGBColor& operator=(const GRGBColor& other) = default;

  uint32_t binaryStoreSize() const override;
  bool isEqual(const RWCollectable* other) const override;
  using GColor::restoreGuts;
  using GColor::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  void SetFourth(uint8_t value) override { fourth_ = value; }
  uint8_t GetFourth() const override { return fourth_; }
  GRGBColor GetRGB() const override { return *this; }

  uint8_t GetRed() const { return red_; }
  uint8_t GetGreen() const { return green_; }
  uint8_t GetBlue() const { return blue_; }
  void SetRed(uint8_t value) { red_ = value; }
  void SetGreen(uint8_t value) { green_ = value; }
  void SetBlue(uint8_t value) { blue_ = value; }
  void Set(uint8_t red, uint8_t green, uint8_t blue, uint8_t fourth);
  void GetAll(uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& fourth) const;
  // The same four bytes (the class test aside, ids do not matter).
  bool SameColour(const GRGBColor& other) const;

  GRGBTriple operator-() const;

  GRGBColor operator+(const GRGBColor& other) const;
  GRGBColor operator-(const GRGBColor& other) const;
  GRGBColor operator*(const GRGBColor& other) const;
  GRGBColor operator/(const GRGBColor& other) const;
  GRGBColor operator+(uint32_t number) const;
  GRGBColor operator-(uint32_t number) const;
  GRGBColor operator*(uint32_t number) const;
  GRGBColor operator/(uint32_t number) const;
  friend GRGBColor operator+(uint32_t number, const GRGBColor& colour);
  friend GRGBColor operator-(uint32_t number, const GRGBColor& colour);
  friend GRGBColor operator*(uint32_t number, const GRGBColor& colour);
  friend GRGBColor operator/(uint32_t number, const GRGBColor& colour);

  GRGBColor& operator+=(const GRGBColor& other);
  GRGBColor& operator-=(const GRGBColor& other);
  GRGBColor& operator*=(const GRGBColor& other);
  GRGBColor& operator/=(const GRGBColor& other);
  GRGBColor& operator+=(uint32_t number);
  GRGBColor& operator-=(uint32_t number);
  GRGBColor& operator*=(uint32_t number);
  GRGBColor& operator/=(uint32_t number);

 private:
  static constexpr int32_t kVersion = 1;

  GRGBColor& TakeBytes(const GRGBColor& result);
  template <typename Op>
  static GRGBColor Combine(uint32_t r1, uint32_t g1, uint32_t b1, uint32_t r2, uint32_t g2, uint32_t b2, Op op);

  uint8_t red_ = 0;
  uint8_t green_ = 0;
  uint8_t blue_ = 0;
  uint8_t fourth_ = 0;
};
