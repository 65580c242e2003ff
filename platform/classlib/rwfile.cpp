#include "platform/classlib/rwfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {
int OpenFlags(RWFile::Mode mode) {
  switch (mode) {
    case RWFile::Mode::kCreateNew: return O_RDWR | O_CREAT | O_EXCL;
    case RWFile::Mode::kOpenExisting: return O_RDWR;
    case RWFile::Mode::kTruncate: return O_RDWR | O_CREAT | O_TRUNC;
    case RWFile::Mode::kOpenOrCreate: break;
  }
  return O_RDWR | O_CREAT;
}
}  // namespace

RWFile::RWFile(const std::string& path, Mode mode) : path_(path) {
  fd_ = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0600);
}

RWFile::~RWFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RWFile::Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

uint64_t RWFile::Size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool RWFile::IsEmpty() const { return Size() == 0; }

bool RWFile::SeekTo(uint64_t offset) {
  if (fd_ < 0) return false;
  position_ = offset;
  return true;
}

bool RWFile::SeekToEnd() { return SeekTo(Size()); }

bool RWFile::Flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool RWFile::Truncate() { return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(position_)) == 0; }

bool RWFile::Erase() {
  if (fd_ < 0) return false;
  position_ = 0;
  return ::ftruncate(fd_, 0) == 0;
}

bool RWFile::Write(const void* data, size_t length) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    ssize_t written = ::pwrite(fd_, bytes, length, static_cast<off_t>(position_));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return false;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
    position_ += static_cast<uint64_t>(written);
  }
  return true;
}

bool RWFile::Read(void* data, size_t length) {
  if (fd_ < 0 || length > Remaining()) return false;
  auto* bytes = static_cast<uint8_t*>(data);
  uint64_t at = position_;
  while (length > 0) {
    ssize_t got = ::pread(fd_, bytes, length, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      failed_ = true;
      return false;
    }
    bytes += got;
    length -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
  position_ = at;
  return true;
}

int RWFile::Peek() {
  uint8_t byte = 0;
  if (fd_ < 0 || ::pread(fd_, &byte, 1, static_cast<off_t>(position_)) != 1) return -1;
  return byte;
}

uint64_t RWFile::Remaining() const {
  uint64_t size = Size();
  return position_ < size ? size - position_ : 0;
}

bool RWFile::Write(const std::string& value) {
  auto length = static_cast<uint32_t>(value.size());
  return Write(&length, 4) && Write(value.data(), value.size());
}

bool RWFile::Read(std::string& value) {
  uint32_t length = 0;
  if (!Read(&length, 4)) return false;
  if (length > Remaining()) {
    failed_ = true;
    return false;
  }
  std::string text(length, '\0');
  if (!Read(text.data(), length)) return false;
  value = std::move(text);
  return true;
}

// ---- adapters -------------------------------------------------------------------

RWvostream& RWFileOStream::operator<<(char v) { WriteBytes(&v, 1); return *this; }
RWvostream& RWFileOStream::operator<<(unsigned char v) { WriteBytes(&v, 1); return *this; }
RWvostream& RWFileOStream::put(char v) { WriteBytes(&v, 1); return *this; }
RWvostream& RWFileOStream::put(unsigned char v) { WriteBytes(&v, 1); return *this; }
RWvostream& RWFileOStream::operator<<(int16_t v) { WriteBytes(&v, 2); return *this; }
RWvostream& RWFileOStream::operator<<(uint16_t v) { WriteBytes(&v, 2); return *this; }
RWvostream& RWFileOStream::operator<<(int32_t v) { WriteBytes(&v, 4); return *this; }
RWvostream& RWFileOStream::operator<<(uint32_t v) { WriteBytes(&v, 4); return *this; }
RWvostream& RWFileOStream::operator<<(float v) { WriteBytes(&v, 4); return *this; }
RWvostream& RWFileOStream::operator<<(double v) { WriteBytes(&v, 8); return *this; }

RWvostream& RWFileOStream::operator<<(const std::string& v) {
  auto length = static_cast<uint32_t>(v.size());
  WriteBytes(&length, 4);
  WriteBytes(v.data(), v.size());
  return *this;
}

RWvostream& RWFileOStream::operator<<(const std::u16string& v) {
  auto count = static_cast<uint32_t>(v.size());
  WriteBytes(&count, 4);
  WriteBytes(v.data(), v.size() * 2);
  return *this;
}

template <typename T>
RWvistream& RWFileIStream::ReadRaw(T& value) {
  ReadBytes(&value, sizeof value);
  return *this;
}

RWvistream& RWFileIStream::operator>>(char& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::operator>>(unsigned char& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::get(char& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::get(unsigned char& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::operator>>(int16_t& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::operator>>(uint16_t& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::operator>>(int32_t& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::operator>>(uint32_t& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::operator>>(float& v) { return ReadRaw(v); }
RWvistream& RWFileIStream::operator>>(double& v) { return ReadRaw(v); }

RWvistream& RWFileIStream::operator>>(std::string& v) {
  uint32_t length = 0;
  if (!ReadBytes(&length, 4) || !CheckCount(length)) return *this;
  std::string text(length, '\0');
  if (ReadBytes(text.data(), length)) v = std::move(text);
  return *this;
}

RWvistream& RWFileIStream::operator>>(std::u16string& v) {
  uint32_t count = 0;
  if (!ReadBytes(&count, 4) || !CheckCount(count, 2)) return *this;
  std::u16string text(count, u'\0');
  if (ReadBytes(text.data(), size_t{count} * 2)) v = std::move(text);
  return *this;
}
