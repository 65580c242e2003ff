/*
 * Sends a job's bytes to a file opened in the constructor. The first write on an open port starts
 * the job, and later writes append to the same handle. EndJob flushes the buffer, so a failure
 * that fwrite did not see still reaches the caller.
 */
#include "pipeline/fileport.h"

#include "core/stringconv.h"

GFileOutputPort::GFileOutputPort(const std::string& path, const std::string& portName)
    : GOutputPort(portName), path_(path) {
  if (!path_.empty()) file_ = std::fopen(path_.c_str(), "wb");
}

GFileOutputPort::~GFileOutputPort() {
  // The base destructor only moves the state; the job ends here.
  if (file_ != nullptr) std::fclose(file_);
}

uint16_t GFileOutputPort::RawWrite(const void* bytes, uint32_t length, uint32_t) {
  if (GetState() == kOpen) {
    if (uint16_t code = StartJob(); code != 0) return code;
  }
  if (GetState() != kInJob) return 1;
  if (file_ == nullptr) return kNoUsablePort;
  // Length 0 skips fwrite, so bytes is not touched then. If 10 bytes are asked and 4 taken, 4 are
  // counted and 601 is answered.
  size_t written = length == 0 ? 0 : std::fwrite(bytes, 1, length, file_);
  CountBytes(static_cast<uint32_t>(written));
  return written == length ? 0 : kNoUsablePort;
}

uint16_t GFileOutputPort::EndJob() {
  bool inJob = GetState() == kInJob;
  uint16_t code = GOutputPort::EndJob();
  if (code == 0 && inJob && file_ != nullptr && std::fflush(file_) != 0) return kNoUsablePort;
  return code;
}

GOutputPort* GFilePortProvider::CreatePort(GDevice*, const std::string&, uint32_t, const std::u16string& portName) {
  std::string name;
  WideToMultiByte(portName, name);
  return new GFileOutputPort(path_, name);
}
