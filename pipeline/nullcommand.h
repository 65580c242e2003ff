// A command that stands for nothing: a filter returns it in place of a command
// that it swallows, and executing it does nothing.
#pragma once

#include <cstdint>

#include "pipeline/command.h"

class GNullCommand : public GCommand {
  PRN_DECLARE_COMPONENT(GNullCommand, GCommand, 712)

 public:
  static constexpr uint32_t kVersion = 1;

  explicit GNullCommand(const int32_t& id = 0) : GCommand(id) {}
  GNullCommand(GState* group, const int32_t& id) : GCommand(group, id) {}
  // Shares the group.
  GNullCommand(const GNullCommand& other) = default;

  uint32_t binaryStoreSize() const override { return GCommand::binaryStoreSize() + 4; }
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Reaches no visitor operation; answers 0.
  uint16_t Execute(GPeripheral& peripheral) override;
};
