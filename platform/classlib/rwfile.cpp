#include "platform/classlib/rwfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Size of the read window and of the write buffer; larger transfers bypass them.
constexpr size_t kBufferSize = 64 * 1024;

int OpenFlags(RWFile::Mode mode) {
  switch (mode) {
    case RWFile::Mode::kCreateNew: return O_RDWR | O_CREAT | O_EXCL;
    case RWFile::Mode::kOpenExisting: return O_RDWR;
    case RWFile::Mode::kTruncate: return O_RDWR | O_CREAT | O_TRUNC;
    case RWFile::Mode::kReadOnly: return O_RDONLY;
    case RWFile::Mode::kOpenOrCreate: break;
  }
  return O_RDWR | O_CREAT;
}
}  // namespace

RWFile::RWFile(const std::string& path, Mode mode) : path_(path) {
  fd_ = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  writable_ = mode != Mode::kReadOnly;
}

RWFile::~RWFile() {
  if (fd_ < 0) return;
  FlushWrites();
  ::close(fd_);
}

bool RWFile::Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RWFile::SeekTo(uint64_t offset) {
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  position_ = offset;
  return true;
}

bool RWFile::WriteThrough(const uint8_t* data, size_t length, uint64_t at) {
  while (length > 0) {
    ssize_t written = ::pwrite(fd_, data, length, static_cast<off_t>(at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return false;
    }
    data += written;
    length -= static_cast<size_t>(written);
    at += static_cast<uint64_t>(written);
  }
  return true;
}

bool RWFile::ReadThrough(uint8_t* data, size_t length, uint64_t at) {
  while (length > 0) {
    ssize_t got = ::pread(fd_, data, length, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failed_ = true;
      return false;
    }
    data += got;
    length -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
  return true;
}

bool RWFile::FlushWrites() {
  if (writeBuffer_.empty()) return true;
  bool ok = WriteThrough(writeBuffer_.data(), writeBuffer_.size(), writeStart_);
  writeBuffer_.clear();
  return ok;
}

bool RWFile::Flush() { return fd_ >= 0 && FlushWrites() && !failed_; }

bool RWFile::Truncate() {
  if (fd_ < 0 || !writable_ || !FlushWrites()) return false;
  readBuffer_.clear();
  if (::ftruncate(fd_, static_cast<off_t>(position_)) != 0) return false;
  size_ = position_;
  return true;
}

bool RWFile::Erase() {
  position_ = 0;
  return Truncate();
}

bool RWFile::Write(const void* data, size_t length) {
  if (fd_ < 0 || !writable_) return false;
  if (length == 0) return true;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The read window may hold the old bytes of this range.
  readBuffer_.clear();
  if (!writeBuffer_.empty() && position_ != writeStart_ + writeBuffer_.size() && !FlushWrites()) return false;
  if (length >= kBufferSize) {
    if (!FlushWrites() || !WriteThrough(bytes, length, position_)) return false;
  } else {
    if (writeBuffer_.empty()) writeStart_ = position_;
    writeBuffer_.insert(writeBuffer_.end(), bytes, bytes + length);
    if (writeBuffer_.size() >= kBufferSize && !FlushWrites()) return false;
  }
  position_ += length;
  size_ = std::max(size_, position_);
  return true;
}

bool RWFile::Read(void* data, size_t length) {
  if (fd_ < 0 || length > Remaining()) return false;
  if (length == 0) return true;
  if (!FlushWrites()) return false;
  auto* bytes = static_cast<uint8_t*>(data);
  bool inWindow = position_ >= readStart_ && position_ - readStart_ + length <= readBuffer_.size();
  if (!inWindow) {
    if (length >= kBufferSize) {
      if (!ReadThrough(bytes, length, position_)) return false;
      position_ += length;
      return true;
    }
    size_t window = static_cast<size_t>(std::min<uint64_t>(kBufferSize, size_ - position_));
    readBuffer_.resize(window);
    if (!ReadThrough(readBuffer_.data(), window, position_)) {
      readBuffer_.clear();
      return false;
    }
    readStart_ = position_;
  }
  std::memcpy(bytes, readBuffer_.data() + (position_ - readStart_), length);
  position_ += length;
  return true;
}

int RWFile::Peek() {
  uint8_t byte = 0;
  uint64_t at = position_;
  if (!Read(&byte, 1)) return -1;
  position_ = at;
  return byte;
}

bool RWFile::Write(const std::string& value) {
  auto length = static_cast<uint32_t>(value.size());
  return Write(&length, 4) && Write(value.data(), value.size());
}

bool RWFile::Read(std::string& value) {
  uint64_t start = position_;
  uint32_t length = 0;
  if (!Read(&length, 4)) return false;
  if (length > Remaining()) {
    position_ = start;
    return false;
  }
  std::string text(length, '\0');
  if (!Read(text.data(), length)) return false;
  value = std::move(text);
  return true;
}

// ---- adapters -------------------------------------------------------------------

RWvostream& RWFileStoreOStream::operator<<(char v) { WriteBytes(&v, 1); return *this; }
RWvostream& RWFileStoreOStream::operator<<(unsigned char v) { WriteBytes(&v, 1); return *this; }
RWvostream& RWFileStoreOStream::put(char v) { WriteBytes(&v, 1); return *this; }
RWvostream& RWFileStoreOStream::put(unsigned char v) { WriteBytes(&v, 1); return *this; }
RWvostream& RWFileStoreOStream::operator<<(int16_t v) { WriteBytes(&v, 2); return *this; }
RWvostream& RWFileStoreOStream::operator<<(uint16_t v) { WriteBytes(&v, 2); return *this; }
RWvostream& RWFileStoreOStream::operator<<(int32_t v) { WriteBytes(&v, 4); return *this; }
RWvostream& RWFileStoreOStream::operator<<(uint32_t v) { WriteBytes(&v, 4); return *this; }
RWvostream& RWFileStoreOStream::operator<<(float v) { WriteBytes(&v, 4); return *this; }
RWvostream& RWFileStoreOStream::operator<<(double v) { WriteBytes(&v, 8); return *this; }

RWvostream& RWFileStoreOStream::operator<<(const std::string& v) {
  auto length = static_cast<uint32_t>(v.size());
  WriteBytes(&length, 4);
  WriteBytes(v.data(), v.size());
  return *this;
}

RWvostream& RWFileStoreOStream::operator<<(const std::u16string& v) {
  auto count = static_cast<uint32_t>(v.size());
  WriteBytes(&count, 4);
  WriteBytes(v.data(), v.size() * 2);
  return *this;
}

template <typename T>
RWvistream& RWFileStoreIStream::ReadRaw(T& value) {
  ReadBytes(&value, sizeof value);
  return *this;
}

RWvistream& RWFileStoreIStream::operator>>(char& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::operator>>(unsigned char& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::get(char& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::get(unsigned char& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::operator>>(int16_t& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::operator>>(uint16_t& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::operator>>(int32_t& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::operator>>(uint32_t& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::operator>>(float& v) { return ReadRaw(v); }
RWvistream& RWFileStoreIStream::operator>>(double& v) { return ReadRaw(v); }

RWvistream& RWFileStoreIStream::operator>>(std::string& v) {
  uint32_t length = 0;
  if (!ReadBytes(&length, 4) || !CheckCount(length)) return *this;
  std::string text(length, '\0');
  if (ReadBytes(text.data(), length)) v = std::move(text);
  return *this;
}

RWvistream& RWFileStoreIStream::operator>>(std::u16string& v) {
  uint32_t count = 0;
  if (!ReadBytes(&count, 4) || !CheckCount(count, 2)) return *this;
  std::u16string text(count, u'\0');
  if (ReadBytes(text.data(), size_t{count} * 2)) v = std::move(text);
  return *this;
}
