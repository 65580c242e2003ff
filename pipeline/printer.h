// The printer peripheral: the last node of the chain root, standing for the
// printer. It owns the job's output port and has two children addressed by id:
// the job-language wrapper (106, normally the PJL writer) and the
// page-description generator (101).
//
// It fixes the order in which port, wrapper and generator see the job: at a
// document start the port is opened, then the wrapper writes its header, then
// the generator starts; at a document end or abort the generator finishes,
// then the wrapper writes its trailer, then the port is closed. Page starts,
// graphics and the other commands go straight to the generator's visits.
// The children see a document end and a page end even when a filter stripped
// the command's group: otherwise buffered output and the trailer would be
// lost while the job still ended without error.
//
// A port the printer closes is deleted at once, and every reference to it is
// cleared first: the children's and the document start's. The port travels in
// the document start only while the children take it.
//
// Printer and children work on one merged settings object and one merged
// working-settings object (UpdateSettings), so an attribute merged into the
// printer's working settings is seen by both children.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/peripheralcomposite.h"

class GPrinter : public GPeripheralComposite {
  PRN_DECLARE_COMPONENT(GPrinter, GPeripheralComposite, 761)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kWrapperId = 106;
  static constexpr int32_t kGeneratorId = 101;
  static constexpr int32_t kGeneratorNameId = 373;
  static constexpr int32_t kDefaultKind = 2;

  GPrinter();
  explicit GPrinter(const int32_t& id);
  GPrinter(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id);
  // The same kind and children.
  GPrinter(const GPrinter& other);
  ~GPrinter() override;

  uint32_t binaryStoreSize() const override;
  using GPeripheralComposite::restoreGuts;
  using GPeripheralComposite::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // Children: peripherals only; a generator is given its name as attribute
  // 373 of its working settings first.
  void Insert(MPersistentComponent* child) override;
  // A removed generator loses attribute 373 again.
  MPersistentComponent* Remove(const MPersistentComponent* child) override;
  MPersistentComponent* RemoveById(const int32_t& id) override;
  MPersistentComponent* RemoveByClassId(RWClassID id) override;

  // The plain peripheral processing: the printer dispatches in Transform.
  GCommand* Process(GCommand* command) override;
  GCommand* Transform(GCommand* command) override;
  // The wrapper and the generators only read the commands they write out
  // (their settings' pending marks aside, which every merge sets again): a
  // failed visit answers an error command in the command's place. Add-on
  // modules are not ours to vouch for: with one among the children, false.
  bool LeavesCommandsAsRead() const override;
  // The children apply the groups themselves.
  uint16_t ApplyAttributeGroup(int32_t groupId) override;
  void UpdateSettings(GPeripheral* changed) override;

  uint16_t DocumentStart(GDocumentStart& command) override;
  uint16_t DocumentEnd(GDocumentEnd& command) override;
  uint16_t ManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;
  // The port's IsDown answer; 601 without a port.
  uint16_t PageEnd(GPageEnd& command) override;
  uint16_t JobAbort(GJobAbort& command) override;

  // Whether the printer kind is 1.
  virtual bool IsKindOne() const;

  // The bodies of the install visits: a copy of the peripheral replaces child
  // 101 (generator) or 106 (wrapper) and gets the merged settings. Answer 0.
  uint16_t InstallGenerator(const GPeripheral& generator);
  uint16_t InstallWrapper(const GPeripheral& wrapper);
  // A generator or wrapper offered to the printer (its Accept) is installed.
  uint16_t InstallKestrin(GPDL& generator) override;
  uint16_t InstallPcl5e(GPDL& generator) override;
  uint16_t InstallPostScript(GPDL& generator) override;
  uint16_t InstallPJL(GPeripheral& wrapper) override;

  GPeripheral* GetWrapper() const { return wrapper_; }
  GPeripheral* GetGenerator() const { return generator_; }
  int32_t GetPrinterKind() const { return printerKind_; }
  void SetPrinterKind(int32_t kind) { printerKind_ = kind; }

 private:
  void FindChildren();
  // Transform of the commands the port and the wrapper take part in:
  // document start and end, job abort and page end.
  GCommand* TransformJobCommand(GCommand* command);
  uint16_t InstallChild(const GPeripheral& peripheral, int32_t id);
  // Takes the name a removed generator was given out of the shared settings.
  void ForgetGeneratorName(MPersistentComponent* removed);
  // Closes (or aborts) an owned port; answers the port's code.
  uint16_t EndPort(bool abort);
  // Clears every reference to the printer's port, deletes it when owned.
  void ReleasePort();

  int32_t printerKind_ = kDefaultKind;
  GPeripheral* wrapper_ = nullptr;    // child 106, not counted
  GPeripheral* generator_ = nullptr;  // child 101, not counted
};
