// One write for the fixed fields of a stored object.
//
// Every object of a spooled page writes the component's head, a version for
// each level of its class and a few fields, each value through the stream's
// operators. Kinds that keep values as they lie in memory take the values of
// a row into the sink's room in one copy after one room check. The text
// kind, which spells every integer alike, takes a row of integers in one
// call through PutDecimalRow. Any other row, or a sink without room for the
// whole row, takes the values one by one through the same operators. Either
// way the bytes, and where a short sink stops, are those of the operators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/component.h"
#include "core/restorehead.h"

// The fixed-size values whose operators write them as they lie in memory in
// the file store's kinds (characters in their character form).
template <typename T>
concept StoredRowValue = std::is_same_v<T, char> || std::is_same_v<T, unsigned char> || std::is_same_v<T, int16_t> ||
                         std::is_same_v<T, uint16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
                         std::is_same_v<T, float>;

// Integers of two or four bytes: a text kind spells them all alike.
template <typename T>
concept StoredRowInteger = std::is_same_v<T, int16_t> || std::is_same_v<T, uint16_t> ||
                           std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>;

// Writes the values as `stream << values...` would.
template <StoredRowValue... T>
void PutStoredRow(RWvostream& stream, T... values) {
  constexpr size_t kBytes = (sizeof(T) + ...);
  uint8_t bytes[kBytes];
  size_t at = 0;
  ((std::memcpy(bytes + at, &values, sizeof values), at += sizeof values), ...);
  if (stream.PutInRoom(bytes, kBytes)) return;
  if constexpr ((StoredRowInteger<T> && ...)) {
    const int64_t row[] = {static_cast<int64_t>(values)...};
    if (stream.PutDecimalRow(row, sizeof...(T))) return;
  }
  (stream << ... << values);
}

// What MPersistentComponent::saveGuts writes (its version, the id and the
// serial number), then the values, in one row.
template <StoredRowValue... T>
void PutComponentRow(RWvostream& stream, const MPersistentComponent& component, T... values) {
  PutStoredRow(stream, kComponentHeadVersion, component.GetId(), component.MPersistentComponent::GetSerialNumber(),
               values...);
}
