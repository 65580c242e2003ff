// Page starts marked with a number, for following pages through the spool:
// the mark rides in the start's attributes, and an edit on replay adds ten.
#pragma once

#include <cstdint>

#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "settings/state.h"
#include "settings/valueattribute.h"

namespace spooltest {

inline constexpr int32_t kMark = 257;

inline GPageStart* MarkedStart(int16_t mark) {
  auto* group = new GState(256);
  group->Add(new GValueAttribute(mark, kMark));
  return new GPageStart(group, 0);
}

// The start's mark, -1 when it has none.
inline int16_t MarkOf(GCommand& start) {
  GState* group = start.GetAttributes();
  auto* value = group != nullptr ? dynamic_cast<GValueAttribute*>(group->FindById(kMark)) : nullptr;
  return value != nullptr ? static_cast<int16_t>(value->GetValue()) : -1;
}

inline bool AddTen(GCommand& start) {
  if (MarkOf(start) < 0) return false;
  start.GetAttributes()->Add(new GValueAttribute(static_cast<int16_t>(MarkOf(start) + 10), kMark));
  return true;
}

class AddTenOnReplay : public GReplayEdit {
 public:
  void Apply(GCommand& command) const override { AddTen(command); }
};

}  // namespace spooltest
