#include "pipeline/memoryport.h"

#include "core/stringconv.h"

GMemoryOutputPort::GMemoryOutputPort(std::shared_ptr<GMemoryPortRecord> record, const std::string& portName)
    : GOutputPort(portName), record_(std::move(record)) {
  if (record_ == nullptr) return;
  ++record_->portsMade;
  ++record_->portsLive;
}

GMemoryOutputPort::~GMemoryOutputPort() {
  if (record_ == nullptr) return;
  Note("Delete");
  --record_->portsLive;
}

void GMemoryOutputPort::Note(std::string event) {
  if (record_ != nullptr) record_->events.push_back(std::move(event));
}

uint16_t GMemoryOutputPort::Open(const std::u16string& documentName) {
  std::string name;
  WideToMultiByte(documentName, name);
  uint16_t code = GOutputPort::Open(documentName);
  Note("Open " + name);
  return code;
}

uint16_t GMemoryOutputPort::StartJob() {
  uint16_t code = GOutputPort::StartJob();
  Note("StartJob");
  return code;
}

uint16_t GMemoryOutputPort::RawWrite(const void* bytes, uint32_t length, uint32_t) {
  Note("Write " + std::to_string(length));
  if (GetState() == kOpen) {
    if (uint16_t code = StartJob(); code != 0) return code;
  }
  if (GetState() != kInJob) return 1;
  if (record_ == nullptr) return kNoUsablePort;
  if (record_->bytes.size() + uint64_t{length} > record_->capacity) return kNoUsablePort;
  const auto* from = static_cast<const uint8_t*>(bytes);
  record_->bytes.insert(record_->bytes.end(), from, from + length);
  CountBytes(length);
  return 0;
}

uint16_t GMemoryOutputPort::EndJob() {
  uint16_t code = GOutputPort::EndJob();
  Note("EndJob");
  return code;
}

uint16_t GMemoryOutputPort::Close() {
  uint16_t code = GOutputPort::Close();
  Note("Close");
  return code;
}

uint16_t GMemoryOutputPort::Abort() {
  uint16_t code = GOutputPort::Abort();
  Note("Abort");
  return code;
}

GOutputPort* GMemoryPortProvider::CreatePort(GDevice*, const std::string&, uint32_t,
                                             const std::u16string& portName) {
  std::string name;
  WideToMultiByte(portName, name);
  return new GMemoryOutputPort(record_, name);
}
