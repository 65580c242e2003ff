// Document and page commands: the brackets of a job.
//
// Document commands always carry a group with id 246 (document attributes),
// page commands one with id 256 (page attributes). A document command names
// its document and port and may carry the output port; it never owns the port:
// the peripheral that opened it closes it.
//
// The document start names the job (the producer that made it). In a stream
// the job is named by its handle in the driver server, which the producer's
// side maps in both directions (SetJobHandleMap); without a map no job is
// named and none is found.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/command.h"

class GOutputPort;
class GDevice;

inline constexpr int32_t kDocumentGroupId = 246;
inline constexpr int32_t kPageGroupId = 256;

class GDocumentCommand : public GCommand {
  PRN_DECLARE_ABSTRACT_COMPONENT(GCommand, 704)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GDocumentCommand(const int32_t& id = 0);
  GDocumentCommand(const std::u16string& documentName, const std::u16string& portName, GState* group,
                   const int32_t& id);
  GDocumentCommand(const GDocumentCommand& other) = default;
  GDocumentCommand& operator=(const GDocumentCommand& other) = default;

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override;
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  const std::u16string& GetDocumentName() const { return documentName_; }
  const std::u16string& GetPortName() const { return portName_; }
  void SetDocumentName(const std::u16string& name) { documentName_ = name; }
  void SetPortName(const std::u16string& name) { portName_ = name; }
  GOutputPort* GetPort() const { return port_; }
  // Refers to the port without owning it.
  void SetPort(GOutputPort* port) { port_ = port; }
  // Answers the port and forgets it.
  GOutputPort* TakePort();

 protected:
  bool AcceptsGroup(const MPersistentComponent* group) const override;
  void AdoptGroup(GState& group) override;

 private:
  std::u16string documentName_;
  std::u16string portName_;
  GOutputPort* port_ = nullptr;
};

class GDocumentStart : public GDocumentCommand {
  PRN_DECLARE_COMPONENT(GDocumentStart, GDocumentCommand, 705)

 public:
  static constexpr int32_t kVersion = 1;

  using HandleOfJob = uint32_t (*)(const GDevice* job);
  using JobOfHandle = GDevice* (*)(uint32_t handle);
  // Installs the producer side's mapping between jobs and driver-server handles.
  static void SetJobHandleMap(HandleOfJob handleOf, JobOfHandle jobOf);

  GDocumentStart();
  GDocumentStart(const std::u16string& documentName, const std::u16string& portName, GDevice* job,
                 const int32_t& id);
  GDocumentStart(const std::u16string& documentName, const std::string& jobText, const std::u16string& portName,
                 GDevice* job, GState* group, const int32_t& id);
  GDocumentStart(const GDocumentStart& other) = default;
  GDocumentStart& operator=(const GDocumentStart& other) = default;

  uint32_t binaryStoreSize() const override;
  using GDocumentCommand::restoreGuts;
  using GDocumentCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Execute(GPeripheral& peripheral) override;

  GDevice* GetJob() const { return job_; }
  const std::string& GetText() const { return jobText_; }

 private:
  GDevice* job_ = nullptr;
  std::string jobText_;
};

class GDocumentEnd : public GDocumentCommand {
  PRN_DECLARE_COMPONENT(GDocumentEnd, GDocumentCommand, 706)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GDocumentEnd(const int32_t& id = 0) : GDocumentCommand(id) {}
  GDocumentEnd(const std::u16string& documentName, const std::u16string& portName, const int32_t& id)
      : GDocumentCommand(documentName, portName, nullptr, id) {}
  GDocumentEnd(const std::u16string& documentName, const std::u16string& portName, GState* group,
               const int32_t& id)
      : GDocumentCommand(documentName, portName, group, id) {}

  uint32_t binaryStoreSize() const override { return GDocumentCommand::binaryStoreSize() + 4; }
  using GDocumentCommand::restoreGuts;
  using GDocumentCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};

class GPageCommand : public GCommand {
  PRN_DECLARE_ABSTRACT_COMPONENT(GCommand, 708)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GPageCommand(const int32_t& id = 0);
  GPageCommand(GState* group, const int32_t& id);

  RWClassID isA() const override { return kClassId; }
  uint32_t binaryStoreSize() const override { return GCommand::binaryStoreSize() + 4; }
  using GCommand::restoreGuts;
  using GCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

 protected:
  bool AcceptsGroup(const MPersistentComponent* group) const override;
  void AdoptGroup(GState& group) override;
};

class GPageStart : public GPageCommand {
  PRN_DECLARE_COMPONENT(GPageStart, GPageCommand, 709)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GPageStart(const int32_t& id = 0) : GPageCommand(id) {}
  GPageStart(GState* group, const int32_t& id) : GPageCommand(group, id) {}

  uint32_t binaryStoreSize() const override { return GPageCommand::binaryStoreSize() + 4; }
  using GPageCommand::restoreGuts;
  using GPageCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};

class GPageEnd : public GPageCommand {
  PRN_DECLARE_COMPONENT(GPageEnd, GPageCommand, 710)

 public:
  static constexpr int32_t kVersion = 1;

  explicit GPageEnd(const int32_t& id = 0) : GPageCommand(id) {}
  GPageEnd(GState* group, const int32_t& id) : GPageCommand(group, id) {}

  uint32_t binaryStoreSize() const override { return GPageCommand::binaryStoreSize() + 4; }
  using GPageCommand::restoreGuts;
  using GPageCommand::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  uint16_t Execute(GPeripheral& peripheral) override;
};
