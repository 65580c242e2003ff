// Raw data for the page-description generator, and the request to send a
// download header.
//
// Pass-through data is borrowed from the caller until the command owns it
// (OwnData, or Detach before the command outlives the call). Owned data lives
// in a counted buffer that copies share, so a copy never outlives the bytes it
// points at. The length is 16-bit: a producer splits larger data over several
// commands.
//
// A download header is named by a process-local handle (0: no header). The
// handle means nothing to another process, so a restored command has none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/command.h"

class GPassThroughCommand : public GCommand {
  PRN_DECLARE_COMPONENT(GPassThroughCommand, GCommand, 608)

 public:
  static constexpr int32_t kVersion = 1;

  GPassThroughCommand() = default;
  // Borrows the data.
  GPassThroughCommand(const void* data, uint16_t length, RWClassID targetClassId, const int32_t& id);
  // Shares the data (and, for owned data, its ownership).
  GPassThroughCommand(const GPassThroughCommand& other) = default;
  GPassThroughCommand& operator=(const GPassThroughCommand& other) = default;

  uint32_t binaryStoreSize() const override;
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  // Takes a private copy of borrowed data.
  void Detach() override;
  uint16_t Execute(GPeripheral& peripheral) override;

  const uint8_t* GetData() const { return data_; }
  uint16_t GetLength() const { return data_ != nullptr ? length_ : 0; }
  RWClassID GetTargetClassId() const { return target_; }
  bool OwnsData() const { return buffer_ != nullptr; }
  // Replaces borrowed data by a private copy; answers 1, or 0 when the copy
  // cannot be made (the data then stays borrowed).
  int OwnData();

 private:
  const uint8_t* data_ = nullptr;
  uint16_t length_ = 0;
  RWClassID target_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> buffer_;
};

class GDownloadHeaderCommand : public GCommand {
  PRN_DECLARE_COMPONENT(GDownloadHeaderCommand, GCommand, 610)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr uint32_t kNoHeader = 0;

  GDownloadHeaderCommand() = default;
  GDownloadHeaderCommand(uint32_t header, const int32_t& id) : GCommand(id), header_(header) {}

  uint32_t binaryStoreSize() const override { return GCommand::binaryStoreSize() + 8; }
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Execute(GPeripheral& peripheral) override;

  uint32_t GetHeader() const { return header_; }

 private:
  uint32_t header_ = kNoHeader;
};
