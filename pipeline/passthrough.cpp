#include "pipeline/passthrough.h"

#include <algorithm>
#include <new>

#include "pipeline/peripheral.h"

PRN_REGISTER_CLASS(GPassThroughCommand);
PRN_REGISTER_CLASS(GDownloadHeaderCommand);

// ---- GPassThroughCommand -------------------------------------------------------

GPassThroughCommand::GPassThroughCommand(const void* data, uint16_t length, RWClassID targetClassId,
                                         const int32_t& id)
    : GCommand(id), data_(static_cast<const uint8_t*>(data)), length_(length), target_(targetClassId) {}

int GPassThroughCommand::OwnData() {
  if (buffer_ != nullptr || data_ == nullptr) return 1;
  try {
    auto copy = std::make_shared<const std::vector<uint8_t>>(data_, data_ + length_);
    data_ = copy->data();
    buffer_ = std::move(copy);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

void GPassThroughCommand::Detach() { OwnData(); }

uint32_t GPassThroughCommand::binaryStoreSize() const { return GCommand::binaryStoreSize() + GetLength() + 8; }

void GPassThroughCommand::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  // Without data the length is written as 0, so the stream stays readable.
  uint16_t length = GetLength();
  stream << kVersion << length << target_;
  for (uint16_t i = 0; i < length; ++i) stream << static_cast<unsigned char>(data_[i]);
}

void GPassThroughCommand::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  buffer_.reset();
  data_ = nullptr;
  length_ = 0;
  uint16_t length = 0;
  RWClassID target = 0;
  stream >> length >> target;
  if (stream.fail()) return;
  target_ = target;
  if (length == 0) return;
  if (!stream.CheckCount(length)) return;
  auto bytes = std::make_shared<std::vector<uint8_t>>(length);
  for (uint16_t i = 0; i < length && stream.good(); ++i) {
    unsigned char byte = 0;
    stream >> byte;
    (*bytes)[i] = byte;
  }
  if (stream.fail()) return;
  data_ = bytes->data();
  length_ = length;
  buffer_ = std::move(bytes);
}

bool GPassThroughCommand::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GCommand::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GPassThroughCommand*>(other);
  // Content decides: who owns the bytes does not change what is sent.
  if (that->GetLength() != GetLength() || that->target_ != target_) return false;
  if (that->data_ == data_) return true;
  if (that->data_ == nullptr || data_ == nullptr) return false;
  return std::equal(data_, data_ + GetLength(), that->data_);
}

uint16_t GPassThroughCommand::Execute(GPeripheral& peripheral) { return peripheral.PassThrough(*this); }

// ---- GDownloadHeaderCommand ----------------------------------------------------

void GDownloadHeaderCommand::saveGuts(RWvostream& stream) const {
  GCommand::saveGuts(stream);
  stream << kVersion << header_;
}

void GDownloadHeaderCommand::restoreGuts(RWvistream& stream) {
  GCommand::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  uint32_t stored = 0;
  stream >> stored;
  // The stored handle belonged to the writing process.
  header_ = kNoHeader;
}

bool GDownloadHeaderCommand::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (other == nullptr || other->isA() != isA() || !GCommand::IsDeepEqual(other)) return false;
  return static_cast<const GDownloadHeaderCommand*>(other)->header_ == header_;
}

uint16_t GDownloadHeaderCommand::Execute(GPeripheral& peripheral) { return peripheral.DownloadHeader(*this); }
