// One read for the fixed head of a small stored object (core/storedrow.h
// writes it).
//
// A spooled page restores some ten small objects for every drawing call (the
// graphic attributes, their paints and colours), and each level of their
// classes reads a version and maybe a field. The fixed 32-bit values from the
// component's head down to a class's last such field lie one behind the other,
// so they are taken in one read and checked afterwards, in the order the
// levels would have checked them.
//
// A read that fails (a short stream, a version that is not the expected one)
// fails the stream as the levels would; the object's fields may then differ
// from a level-by-level read, but the object reader frees every object of a
// failed read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/component.h"

// The version MPersistentComponent::restoreGuts expects.
inline constexpr int32_t kComponentHeadVersion = 1;
// The most values a class reads behind the component's head.
inline constexpr size_t kMaxRestoredTail = 8;
// The most values a graphic attribute's subclass reads behind the graphic
// attribute's own three (its attribute version, state and version).
inline constexpr size_t kMaxRestoredGraphicTail = kMaxRestoredTail - 3;

// Restores what MPersistentComponent::restoreGuts restores (its version, the
// id and the serial number) and reads the `count` 32-bit values stored right
// behind them into `tail`. False when the stream failed.
inline bool RestoreComponentHead(MPersistentComponent& component, RWvistream& stream, int32_t* tail,
                                 size_t count) {
  if (stream.fail() || count > kMaxRestoredTail) {
    stream.setFail();
    return false;
  }
  int32_t values[3 + kMaxRestoredTail];
  stream.get(values, 3 + count);
  if (stream.fail()) return false;
  if (values[0] != kComponentHeadVersion) {
    stream.setFail();
    return false;
  }
  component.SetId(values[1]);
  if (values[2] != 0) component.SetSerialNumber(values[2]);
  for (size_t i = 0; i < count; ++i) tail[i] = values[3 + i];
  return true;
}

// Checks a version taken with the head; a wrong one fails the stream.
inline bool HeadVersionIs(RWvistream& stream, int32_t version, int32_t expected) {
  if (version == expected) return true;
  stream.setFail();
  return false;
}

// The head of an attribute class: the component's, then the attribute's
// version and state, then the class's own version, then `count` values into
// `tail`. The state is taken once the attribute's version is checked.
template <class Attribute>
bool RestoreAttributeHead(Attribute& attribute, RWvistream& stream, int32_t attributeVersion, int32_t ownVersion,
                          int32_t* tail, size_t count) {
  constexpr size_t kHead = 3;
  if (count > kMaxRestoredTail - kHead) {
    stream.setFail();
    return false;
  }
  int32_t values[kMaxRestoredTail];
  if (!RestoreComponentHead(attribute, stream, values, kHead + count) ||
      !HeadVersionIs(stream, values[0], attributeVersion))
    return false;
  attribute.SetState(values[1]);
  if (!HeadVersionIs(stream, values[2], ownVersion)) return false;
  for (size_t i = 0; i < count; ++i) tail[i] = values[kHead + i];
  return true;
}
