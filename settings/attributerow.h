// The stored heads of attributes, written as one row with the fields a
// class stores behind them (see core/storedrow.h).
#pragma once

#include "core/storedrow.h"
#include "settings/attribute.h"

// What GAttribute::saveGuts writes (the component's head, the attribute's
// version and state), then the values.
template <StoredRowValue... T>
void PutAttributeRow(RWvostream& stream, const GAttribute& attribute, T... values) {
  PutComponentRow(stream, attribute, GAttribute::kVersion, attribute.GetState(), values...);
}

// What GGraphicAttribute::saveGuts writes, then the values.
template <StoredRowValue... T>
void PutGraphicAttributeRow(RWvostream& stream, const GGraphicAttribute& attribute, T... values) {
  PutAttributeRow(stream, attribute, GGraphicAttribute::kVersion, values...);
}
