// Stand-ins for the PJL writer and a page-description generator, for the tests
// of the printer peripheral and the generator base. Both log their visits to
// one shared log, so that the order across printer, wrapper, generator and
// port shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/provider.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/outputport.h"
#include "pipeline/passthrough.h"
#include "pipeline/pdl.h"
#include "pipeline/printer.h"
#include "settings/valueattribute.h"

namespace printerfakes {

using Log = std::vector<std::string>;

// A page-description generator: writes a tag for every visit through the
// base's buffered output, flushes at page end and document end, and ends
// every handler with the base's output error.
class FakeGenerator : public GPDL {
 public:
  static constexpr RWClassID kClassId = 0x7F21;

  explicit FakeGenerator(Log* log = nullptr)
      : GPDL("fake generator", nullptr, nullptr, GPrinter::kGeneratorId), log_(log) {
    GetDeviceFontList();
  }
  FakeGenerator(const FakeGenerator& other) : GPDL(other), log_(other.log_) { GetDeviceFontList(); }

  RWCollectable* newSpecies() const override { return new FakeGenerator; }
  RWCollectable* copy() const override { return new FakeGenerator(*this); }
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GPDL::IsKindOf(id); }

  // A generator processes the commands the printer hands it as a plain
  // peripheral does.
  GCommand* Process(GCommand* command) override {
    Note("gen.Process " + std::to_string(command->isA()));
    return GPeripheral::Process(command);
  }

  uint16_t DocumentStart(GDocumentStart& command) override {
    Note("gen.DocumentStart");
    if (uint16_t code = GPDL::DocumentStart(command); code != 0) return code;
    EnterDocument();
    WriteOutput("<doc>");
    return OutputError();
  }
  uint16_t PageStart(GPageStart& command) override {
    Note("gen.PageStart");
    GPDL::PageStart(command);
    EnterPage();
    WriteOutput("<page>");
    return OutputError();
  }
  uint16_t PassThrough(GPassThroughCommand& command) override {
    Note("gen.PassThrough");
    WriteOutput(command.GetData(), command.GetLength());
    return OutputError();
  }
  uint16_t PageEnd(GPageEnd&) override {
    Note("gen.PageEnd");
    EnterDocument();
    WriteOutput("</page>");
    FlushOutput();
    return OutputError();
  }
  uint16_t DocumentEnd(GDocumentEnd&) override {
    Note("gen.DocumentEnd");
    WriteOutput("</doc>");
    FlushOutput();
    LeaveDocument();
    SetDocumentFlag(false);
    return OutputError();
  }
  uint16_t JobAbort(GJobAbort& command) override {
    Note("gen.JobAbort");
    FlushOutput();
    SetDocumentFlag(false);
    uint16_t code = GPeripheral::JobAbort(command);
    return OutputError() != 0 ? OutputError() : code;
  }
  uint16_t SetValueAttribute(GValueAttribute& attribute) override {
    Note("gen.SetValueAttribute " + std::to_string(attribute.GetId()));
    attribute.SetState(0);
    return 0;
  }

  uint16_t RemoveFont(const std::string&) override { return 0; }
  uint16_t SetPenPaint(GPaint&) override { return 0; }
  uint16_t SetPenColor(GColorPaint&) override { return 0; }
  uint16_t SetBrushPaint(GPaint&) override { return 0; }
  uint16_t SetBrushColor(GColorPaint&) override { return 0; }

 private:
  void Note(const std::string& text) {
    if (log_ != nullptr) log_->push_back(text);
  }
  Log* log_;
};

// The job-language wrapper: acts only on document start, document end and
// job abort, as the PJL writer does, and writes a header and a trailer
// straight to the port the document start brings.
class FakeWrapper : public GPeripheralComposite {
 public:
  static constexpr RWClassID kClassId = 0x7F22;

  explicit FakeWrapper(Log* log = nullptr) : GPeripheralComposite(GPrinter::kWrapperId), log_(log) {}
  FakeWrapper(const FakeWrapper& other) : GPeripheralComposite(other), log_(other.log_) {}

  RWCollectable* newSpecies() const override { return new FakeWrapper; }
  RWCollectable* copy() const override { return new FakeWrapper(*this); }
  RWClassID isA() const override { return kClassId; }
  bool IsKindOf(RWClassID id) const override { return id == kClassId || GPeripheralComposite::IsKindOf(id); }

  GCommand* Process(GCommand* command) override {
    RWClassID id = command->isA();
    if (id != GDocumentStart::kClassId && id != GDocumentEnd::kClassId && id != GJobAbort::kClassId) {
      if (id != GErrorCommand::kClassId) Note("pjl.Passed " + std::to_string(id));
      return command;
    }
    uint16_t code = command->Execute(*this);
    return code != 0 ? WrapError(code, command) : command;
  }

  uint16_t DocumentStart(GDocumentStart& command) override {
    Note("pjl.DocumentStart");
    SetPort(command.GetPort(), false);
    EnterDocument();
    return GetPort() != nullptr ? GetPort()->Write("HEAD", 0) : kNoUsablePort;
  }
  uint16_t DocumentEnd(GDocumentEnd&) override {
    Note("pjl.DocumentEnd");
    LeaveDocument();
    return GetPort() != nullptr ? GetPort()->Write("TRAIL", 0) : kNoUsablePort;
  }
  uint16_t JobAbort(GJobAbort& command) override {
    Note("pjl.JobAbort");
    return GPeripheral::JobAbort(command);
  }

 private:
  void Note(const std::string& text) {
    if (log_ != nullptr) log_->push_back(text);
  }
  Log* log_;
};

// A provider whose ports cannot be used: a port that answers IsValid with
// false, or none at all.
class RefusingProvider : public GProvider {
 public:
  explicit RefusingProvider(bool makesPort) : makesPort_(makesPort) {}
  RWCollectable* newSpecies() const override { return nullptr; }
  RWCollectable* copy() const override { return nullptr; }
  uint32_t GetCapabilities() const override { return kSpoolProviderCapabilities; }
  GOutputPort* CreatePort(GDevice*, const std::string&, uint32_t, const std::u16string& name) override {
    if (!makesPort_) return nullptr;
    ++made;
    // A memory port without a record answers IsValid with false.
    return new GMemoryOutputPort(nullptr, name.empty() ? "none" : "refused");
  }
  int made = 0;

 private:
  bool makesPort_;
};

}  // namespace printerfakes
