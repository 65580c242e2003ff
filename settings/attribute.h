// The settings node and the base of graphic-state attributes.
//
// A GAttribute is a component with one more word, its state: 1 while the
// attribute is still to be applied to a peripheral (pending), 0 once applied.
// Attributes are also the elements of the peripheral visitor protocol:
// Accept hands the attribute to the peripheral operation of its kind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/component.h"

class MAttributeVisitor;

inline constexpr RWClassID kAttributeClassId = 753;
inline constexpr RWClassID kGraphicAttributeClassId = 754;

class GAttribute : public MPersistentComponent {
  PRN_DECLARE_ABSTRACT_COMPONENT(MPersistentComponent, kAttributeClassId)

 public:
  static constexpr int32_t kVersion = 1;

  GAttribute();
  explicit GAttribute(const int32_t& id);
  GAttribute(const GAttribute& other) = default;
  GAttribute& operator=(const GAttribute& other) = default;
  ~GAttribute() override;

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Makes this attribute's content equal to the other's when the two differ:
  // id, serial number and state here; each value class copies its value too.
  // Composites merge instead.
  virtual void AssignFrom(GAttribute* other);
  // Hands the attribute to the peripheral operation of its kind; answers that
  // operation's 16-bit code.
  virtual uint16_t Accept(MAttributeVisitor& peripheral) = 0;

  int32_t GetState() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  bool IsPending() const { return state_ != 0; }

 protected:
  // Copies id, serial number and state.
  void AssignAttributePart(const GAttribute& other);

 private:
  int32_t state_ = 1;
};

// Base of everything applied to the output as graphic state.
class GGraphicAttribute : public GAttribute {
  PRN_DECLARE_ABSTRACT_COMPONENT(GAttribute, kGraphicAttributeClassId)

 public:
  static constexpr int32_t kVersion = 1;

  GGraphicAttribute() = default;
  explicit GGraphicAttribute(const int32_t& id) : GAttribute(id) {}

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GAttribute::restoreGuts;
  using GAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

 protected:
  // Restores what this class and its bases store and reads the `count` 32-bit
  // values a subclass stores right behind them into `tail`, all in one read
  // (see core/restorehead.h). False when the stream failed.
  bool RestoreWith(RWvistream& stream, int32_t* tail, size_t count);
};
