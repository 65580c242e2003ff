// One device query through the local agent, for one printer. It exchanges
// values with the agent through the printer's data: pass 0 writes every value
// the configuration's nodes ask for as a placeholder (REG_DWORD 6400, REG_SZ
// " ", an empty REG_BINARY), the agent is signalled, and pass 1 reads back
// what it answered. Each node of DeviceOptions (228) that the agent can fill
// has a handler in a table keyed by attribute id and class id.
//
// Pass 1 changes nothing while it reads: each handler queues its changes, and
// they are applied only when the whole query succeeded, so a failed query
// leaves the configuration (and the user's media names) as it was. Answers are
// bounded: a text of more than kMaxAnswerUnits characters or a binary value of
// more than kMaxAnswerBytes counts as not answered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/querysession.h"
#include "platform/os/spooler.h"

class GConfiguration;
class GQRLProvider;
class MPersistentComponent;

class GQRLQuerySession : public GQuerySession {
 public:
  static constexpr uint32_t kPlaceholderDword = 6400;
  static constexpr char16_t kPlaceholderText[] = u" ";
  static constexpr size_t kMaxAnswerUnits = 255;
  static constexpr size_t kMaxAnswerBytes = 256;
  // Index ranges longer than this are cut (they come from the model file).
  static constexpr int32_t kMaxIndices = 64;

  // Results.
  static constexpr int32_t kDone = 0, kFailed = 1, kNoHandler = 6, kUnknownModel = 8, kNoAgent = 602;

  GQRLQuerySession(GQRLProvider* provider, const std::string& registeredName, GDriverContext* context,
                   const std::u16string& portName);
  ~GQRLQuerySession() override;

  // True once the agent reported a model name.
  bool IsValid() const override { return !GetModelName().empty(); }
  int32_t Query(GConfiguration* configuration, bool checkModel) override;

  int32_t Open();
  int32_t SetUpdateRequest(uint32_t value);
  // "QvrdbUpdateRequest" := 1, then both signals; 1 when all three succeeded.
  int32_t Signal();

  ::PrinterHandle Printer() const { return printer_; }

  // Printer data of the query's printer.
  bool WriteDword(const std::string& name, uint32_t value);
  bool WriteString(const std::string& name, const std::u16string& text);
  bool WriteBinary(const std::string& name, const std::vector<uint8_t>& bytes);
  std::optional<uint32_t> ReadDword(const std::string& name);
  std::optional<std::u16string> ReadString(const std::string& name);
  std::optional<std::vector<uint8_t>> ReadBinary(const std::string& name);

  using Handler = int32_t (GQRLQuerySession::*)(MPersistentComponent* node, int32_t pass);

 private:
  int32_t RunPass(MPersistentComponent* node, int32_t pass);
  int32_t RunChildren(MPersistentComponent* node, int32_t pass);
  // A change of pass 1, applied when the query succeeds.
  void Later(std::function<void()> change) { pending_.push_back(std::move(change)); }
  // min..max of a range attribute of the configuration; empty when missing.
  std::vector<int32_t> Indices(int32_t rangeId) const;
  bool Reported(const std::optional<std::u16string>& text) const;

  int32_t DeviceOptions(MPersistentComponent* node, int32_t pass);
  int32_t WorkSpace(MPersistentComponent* node, int32_t pass);
  int32_t PresenceFlag(MPersistentComponent* node, int32_t pass);
  int32_t DeviceMemory(MPersistentComponent* node, int32_t pass);
  int32_t CollateCapable(MPersistentComponent* node, int32_t pass);
  int32_t BinPool(MPersistentComponent* node, int32_t pass);
  int32_t UserSourceList(MPersistentComponent* node, int32_t pass);
  int32_t HardDisk(MPersistentComponent* node, int32_t pass);
  int32_t JobRetention(MPersistentComponent* node, int32_t pass);
  int32_t Scanner(MPersistentComponent* node, int32_t pass);

  struct Row {
    int32_t id;
    int32_t classId;
    const char* value;  // the printer-data value of one-value handlers
    Handler handler;
  };
  static const Row kHandlers[];
  const Row* FindQueryHandler(const MPersistentComponent* node) const;

  GQRLProvider* agent_;
  ::PrinterHandle printer_ = kNoPrinter;
  std::u16string printerName_;
  std::string registeredName_;
  GConfiguration* configuration_ = nullptr;
  bool checkModel_ = false;
  const Row* current_ = nullptr;
  std::vector<std::function<void()>> pending_;
};
