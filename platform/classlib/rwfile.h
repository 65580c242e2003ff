// The class library's binary file store: a random-access file of 4-byte
// little-endian integers, length-prefixed strings and object records.
//
// Objects reach the file through RWFileOStream / RWFileIStream, adapters that
// give a file the virtual-stream interface with the file store's encodings, so
// a class writes its fields once for every medium. Files are created with mode
// 0600: they hold spooled job content.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classlib/rwstream.h"

class RWFile : public RWByteSink, public RWByteSource {
 public:
  enum class Mode { kOpenOrCreate, kCreateNew, kOpenExisting, kTruncate };

  RWFile(const std::string& path, Mode mode = Mode::kOpenOrCreate);
  ~RWFile() override;
  RWFile(const RWFile&) = delete;
  RWFile& operator=(const RWFile&) = delete;

  bool isValid() const { return fd_ >= 0; }
  bool Good() const { return isValid() && !failed_; }
  void ClearError() { failed_ = false; }
  const std::string& GetName() const { return path_; }
  static bool Exists(const std::string& path);

  bool IsEmpty() const;
  uint64_t Size() const;
  uint64_t CurOffset() const { return position_; }
  bool SeekTo(uint64_t offset) override;
  bool SeekToEnd();
  bool SeekToBegin() { return SeekTo(0); }
  bool Flush();
  // Cuts the file at the current offset.
  bool Truncate();
  bool Erase();

  // Sink and source.
  bool Write(const void* data, size_t length) override;
  uint64_t Position() const override { return position_; }
  bool Read(void* data, size_t length) override;
  int Peek() override;
  uint64_t Remaining() const override;

  bool Write(int32_t value) { return Write(&value, 4); }
  bool Write(uint32_t value) { return Write(&value, 4); }
  bool Write(int16_t value) { return Write(&value, 2); }
  bool Write(uint16_t value) { return Write(&value, 2); }
  bool Write(const std::string& value);
  bool Read(int32_t& value) { return Read(&value, 4); }
  bool Read(uint32_t& value) { return Read(&value, 4); }
  bool Read(int16_t& value) { return Read(&value, 2); }
  bool Read(uint16_t& value) { return Read(&value, 2); }
  bool Read(std::string& value);

 private:
  int fd_ = -1;
  bool failed_ = false;
  uint64_t position_ = 0;
  std::string path_;
};

// Virtual-stream view of a file store for writing object fields.
class RWFileOStream : public RWvostream {
 public:
  explicit RWFileOStream(RWFile& file) : RWvostream(file), file_(file) {}
  using RWvostream::put;
  RWvostream& operator<<(char value) override;
  RWvostream& operator<<(unsigned char value) override;
  RWvostream& put(char value) override;
  RWvostream& put(unsigned char value) override;
  RWvostream& operator<<(int16_t value) override;
  RWvostream& operator<<(uint16_t value) override;
  RWvostream& operator<<(int32_t value) override;
  RWvostream& operator<<(uint32_t value) override;
  RWvostream& operator<<(float value) override;
  RWvostream& operator<<(double value) override;
  RWvostream& operator<<(const std::string& value) override;
  RWvostream& operator<<(const std::u16string& value) override;
  bool UsesFileRecords() const override { return true; }
  RWFile& file() { return file_; }

 private:
  RWFile& file_;
};

// Virtual-stream view of a file store for reading object fields.
class RWFileIStream : public RWvistream {
 public:
  explicit RWFileIStream(RWFile& file) : RWvistream(file), file_(file) {}
  using RWvistream::get;
  RWvistream& operator>>(char& value) override;
  RWvistream& operator>>(unsigned char& value) override;
  RWvistream& get(char& value) override;
  RWvistream& get(unsigned char& value) override;
  RWvistream& operator>>(int16_t& value) override;
  RWvistream& operator>>(uint16_t& value) override;
  RWvistream& operator>>(int32_t& value) override;
  RWvistream& operator>>(uint32_t& value) override;
  RWvistream& operator>>(float& value) override;
  RWvistream& operator>>(double& value) override;
  RWvistream& operator>>(std::string& value) override;
  RWvistream& operator>>(std::u16string& value) override;
  bool UsesFileRecords() const override { return true; }
  RWFile& file() { return file_; }

 private:
  template <typename T>
  RWvistream& ReadRaw(T& value);
  RWFile& file_;
};
