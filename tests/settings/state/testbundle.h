// A group class of its own kind, as the graphic bundle is (class and kind 101).
#pragma once

#include "settings/state.h"

namespace statetest {

class Bundle : public GState {
 public:
  static constexpr RWClassID kClassId = 101;
  explicit Bundle(int32_t id = 244) : GState(id) {}
  RWCollectable* newSpecies() const override { return new Bundle; }
  RWCollectable* copy() const override { return new Bundle(*this); }
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GState::IsKindOf(id); }
};

}  // namespace statetest
