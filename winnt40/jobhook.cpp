/*
 * Tells an optional hook module about a document's job, from begin through page ends to end or
 * abort. GJobHookFrontEnd makes a new GJobHookModule for each document and keeps it only if its
 * begin returned a job; a null module_ turns the later events into no-ops. GJobHookModule owns the
 * library handle, the entry points found in it and the job number that the page and end calls pass
 * back.
 */
#include "winnt40/jobhook.h"

#include <cstring>

#include "core/stringconv.h"
#include "platform/os/module.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/drivercontext.h"
#include "settings/valueattribute.h"
#include "winnt40/uidocstate.h"

namespace A = AttributeId;

namespace {

constexpr int32_t kJobHookValue = 434;  // of the model's configuration
constexpr uint32_t kDriverVersionWord = 0x40002;

// The module name the loader takes: the system's ".dll" name of the library
// stands for the platform's own file of that base name.
std::string LoadableName(const std::u16string& fileName) {
  std::string name;
  if (WideToMultiByte(fileName, name) == 0) return {};
  // "LORMET32.DLL" becomes "LORMET32": only the copied extension is lowered, so the base name
  // keeps its case. A name that is just ".dll" is not cut to nothing.
  if (name.size() > 4) {
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (extension == ".dll") name.resize(name.size() - 4);
  }
  return IsAcceptableModuleName(name) ? name : std::string();
}

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// ---- GJobHookModule -------------------------------------------------------------------

GJobHookModule::GJobHookModule(std::u16string fileName) : fileName_(std::move(fileName)) {}

// Copies the name only. The handle and job stay with the original, so one handle is not closed
// twice.
GJobHookModule::GJobHookModule(const GJobHookModule& other) : fileName_(other.fileName_) {}

GJobHookModule& GJobHookModule::operator=(const GJobHookModule& other) {
  if (this != &other) {
    Unload();
    job_ = 0;
    fileName_ = other.fileName_;
  }
  return *this;
}

GJobHookModule::~GJobHookModule() { Unload(); }

int32_t GJobHookModule::Load() {
  if (module_ != nullptr) Unload();
  const std::string name = LoadableName(fileName_);
  if (name.empty()) return 0;
  module_ = OpenModule(GModuleArea::kDriver, name);
  if (module_ == nullptr) return 0;
  beginJob_ = reinterpret_cast<BeginJobEntry>(FindModuleExport(module_, "ksBeginJob"));
  beginJobEx_ = reinterpret_cast<BeginJobExEntry>(FindModuleExport(module_, "ksBeginJobEx"));
  endPage_ = reinterpret_cast<EndPageEntry>(FindModuleExport(module_, "ksEndPage"));
  endJob_ = reinterpret_cast<EndJobEntry>(FindModuleExport(module_, "ksEndJob"));
  // Both end entries and at least one begin entry are required, so BeginJob may call beginJob_
  // unchecked when beginJobEx_ is null.
  if (endPage_ != nullptr && endJob_ != nullptr && (beginJob_ != nullptr || beginJobEx_ != nullptr)) return 1;
  Unload();
  return 0;
}

int32_t GJobHookModule::BeginJob(const char16_t* application, const char16_t* document, const char16_t* printer,
                                 const char16_t* output, const char16_t* output2, const JobRecord& record) {
  if (Load() == 0) return 0;
  // The extended entry is preferred; the plain one gets neither the application nor the printer
  // name.
  job_ = beginJobEx_ != nullptr ? beginJobEx_(application, document, printer, output, output2, record.data())
                                : beginJob_(document, output, output2, record.data());
  if (job_ != 0) return 1;
  Unload();
  return 0;
}

int32_t GJobHookModule::EndPage() {
  if (job_ == 0 || endPage_ == nullptr) return 0;
  uint8_t page[kPageRecordSize] = {};
  // The page record starts with its own size, 16, and is otherwise zero.
  Put16(page, static_cast<uint16_t>(kPageRecordSize));
  endPage_(job_, page);
  return 1;
}

// Only an abort of exactly 1 is passed on as 1. The module is unloaded whether or not a job was
// open, and a second call answers 0.
int32_t GJobHookModule::EndJob(int32_t abort) {
  int32_t answer = 0;
  if (job_ != 0 && endJob_ != nullptr) {
    endJob_(job_, abort == 1 ? 1 : 0);
    job_ = 0;
    answer = 1;
  }
  Unload();
  return answer;
}

// The entry pointers lead into the module, so they are cleared with the handle. No job end is sent
// from here: EndJob has to come first.
int32_t GJobHookModule::Unload() {
  if (module_ != nullptr) {
    CloseModule(module_);
    module_ = nullptr;
    beginJob_ = nullptr;
    beginJobEx_ = nullptr;
    endPage_ = nullptr;
    endJob_ = nullptr;
  }
  return 1;
}

// ---- GJobHookFrontEnd -----------------------------------------------------------------

GJobHookFrontEnd::~GJobHookFrontEnd() { delete module_; }

// Unset bytes stay zero. The version word 0x40002 shifted by 16 puts 4 at offset 8; copies go to
// offset 10, and offset 12 gets the configuration value, or 2 when there is none.
GJobHookModule::JobRecord GJobHookFrontEnd::MakeJobRecord(GDriverContext* context, GAttributeComposite* settings) {
  GJobHookModule::JobRecord record{};
  record[4] = 4;
  Put16(&record[8], static_cast<uint16_t>(kDriverVersionWord >> 16));
  MPersistentComponent* printing = settings != nullptr ? settings->FindById(A::PrintingGroup2) : nullptr;
  Put16(&record[10], static_cast<uint16_t>(FindValueOr(printing, A::Copies, 1)));
  MPersistentComponent* node = context != nullptr ? context->FindConfigurationNode(kJobHookValue) : nullptr;
  auto* value = dynamic_cast<GValueAttribute*>(node);
  Put16(&record[12], static_cast<uint16_t>(value != nullptr ? value->GetValue() : 2));
  return record;
}

void GJobHookFrontEnd::BeginJob(GDriverContext* context, GAttributeComposite* settings, const DocInfoW* document) {
  // A module left from an earlier document is dropped before the new one is made.
  delete module_;
  module_ = new GJobHookModule();
  const GJobHookModule::JobRecord record = MakeJobRecord(context, settings);
  std::u16string output;
  // An output named by the document wins over the printer's port, and the result serves as both
  // output arguments.
  if (document != nullptr && document->output != nullptr) output = document->output;
  else if (context != nullptr) output = context->PortName();
  const std::u16string printer = context != nullptr ? context->PrinterName() : std::u16string();
  const char16_t* name = document != nullptr ? document->docName : nullptr;
  if (module_->BeginJob(u"Application", name, printer.c_str(), output.c_str(), output.c_str(), record) == 0) {
    delete module_;
    module_ = nullptr;
  }
}

void GJobHookFrontEnd::EndPage(GDriverContext*, const DocInfoW*) {
  if (module_ != nullptr) module_->EndPage();
}

void GJobHookFrontEnd::EndJob(GDriverContext*, const DocInfoW*) { Finish(0); }
void GJobHookFrontEnd::AbortJob(GDriverContext*, const DocInfoW*) { Finish(1); }

// Dropping the module makes a second end or abort for the same document do nothing.
void GJobHookFrontEnd::Finish(int32_t abort) {
  if (module_ == nullptr) return;
  module_->EndJob(abort);
  delete module_;
  module_ = nullptr;
}
