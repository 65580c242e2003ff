#include "pipeline/outputport.h"

GOutputPort::~GOutputPort() {
  if (state_ == kInJob) GOutputPort::EndJob();
  if (state_ == kOpen) GOutputPort::Close();
}

uint16_t GOutputPort::Open(const std::u16string&) {
  if (state_ != kClosed) return 1;
  state_ = kOpen;
  return 0;
}

uint16_t GOutputPort::StartJob() {
  if (state_ == kInJob) return 0;
  if (state_ != kOpen) return 1;
  state_ = kInJob;
  return 0;
}

uint16_t GOutputPort::IsDown() { return IsOpen() ? 0 : 1; }

uint16_t GOutputPort::Write(const std::string& text, uint32_t extra) {
  if (state_ == kOpen) {
    if (uint16_t code = StartJob(); code != 0) return code;
  }
  if (state_ != kInJob) return 1;
  return RawWrite(text.data(), static_cast<uint32_t>(text.size()), extra);
}

uint16_t GOutputPort::EndJob() {
  if (state_ == kOpen) return 0;
  if (state_ != kInJob) return 1;
  state_ = kOpen;
  return 0;
}

uint16_t GOutputPort::Close() {
  uint16_t code = 0;
  if (state_ == kInJob) code = EndJob();
  if (state_ != kOpen) return code != 0 ? code : 1;
  state_ = kClosed;
  return code;
}

uint16_t GOutputPort::Abort() {
  uint16_t code = 0;
  if (state_ == kInJob) code = EndJob();
  if (state_ == kOpen) code = Close();
  state_ = kAborted;
  return code;
}
