// The chain's control commands: the abort of a failed job, the error result
// that takes a failed command's place, and the no-op that every peripheral
// passes on and no generator draws.
#pragma once

#include <cstdint>

#include "pipeline/command.h"

class GJobAbort : public GCommand {
  PRN_DECLARE_COMPONENT(GJobAbort, GCommand, 713)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GJobAbort(const int32_t& id = 0) : GCommand(id) {}

  uint32_t binaryStoreSize() const override { return GCommand::binaryStoreSize() + 4; }
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};

class GErrorCommand : public GCommand {
  PRN_DECLARE_COMPONENT(GErrorCommand, GCommand, 714)

 public:
  static constexpr int32_t kVersion = 1;

  GErrorCommand() = default;
  // Holds the failed command (one reference).
  GErrorCommand(int16_t code, GCommand* failed, const int32_t& id);
  GErrorCommand(const GErrorCommand& other) = default;
  GErrorCommand& operator=(const GErrorCommand& other) = default;

  uint32_t binaryStoreSize() const override;
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Execute(GPeripheral& peripheral) override;

  int16_t GetCode() const { return code_; }
  void SetCode(int16_t code) { code_ = code; }
  // Stores a new code and answers the previous one.
  int16_t ExchangeCode(int16_t code);
  GCommand* GetFailedCommand() const;
  void SetFailedCommand(GCommand* failed);
  // Drops the reference and answers the failed command; the caller owns it
  // when that was the last reference.
  GCommand* TakeFailedCommand();

 private:
  int16_t code_ = 0;
  GCountedRef failed_;
};

class GNoCommand : public GCommand {
  PRN_DECLARE_COMPONENT(GNoCommand, GCommand, 715)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GNoCommand(const int32_t& id = 0) : GCommand(id) {}

  uint32_t binaryStoreSize() const override { return GCommand::binaryStoreSize() + 4; }
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Reaches no visitor operation.
  uint16_t Execute(GPeripheral& peripheral) override;

 protected:
  // A no-op carries no group: any group offered is refused.
  bool AcceptsGroup(const MPersistentComponent*) const override { return false; }
};
