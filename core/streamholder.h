// Stream holders: a byte stream over memory or a file, plus the virtual stream
// of the requested kind over it. The OS-services factory hands these out; the
// caller deletes the holder, which deletes its streams.
//
// A file is written through a buffer, so a write can fail long after the
// stream took it; an output holder's Close tells whether everything written
// reached the disk, and a writer whose file must survive checks it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/rwstream.h"

class RWFile;

// Stream kinds callers ask for.
enum GStreamKind : int32_t {
  kPortableStream = 0,
  kBinaryStream = 1,
  kEndianStream = 2,
};

class GInputStreamHolder {
 public:
  // Reads `length` bytes at `buffer`, which the caller keeps alive.
  GInputStreamHolder(const void* buffer, size_t length, int32_t kind);
  // Reads a whole file; a missing or unreadable file gives a failed stream.
  GInputStreamHolder(const std::string& path, int32_t kind);
  virtual ~GInputStreamHolder();
  GInputStreamHolder(const GInputStreamHolder&) = delete;
  GInputStreamHolder& operator=(const GInputStreamHolder&) = delete;

  // The virtual stream, or null when the kind is not 0, 1 or 2.
  virtual RWvistream* GetStream();
  // Bytes consumed so far.
  virtual uint64_t GetPosition() const;
  // Input holders do not seek.
  virtual void SeekTo(uint64_t position);

 private:
  void Open(int32_t kind);

  std::vector<uint8_t> owned_;
  std::unique_ptr<RWMemorySource> source_;
  std::unique_ptr<RWvistream> stream_;
};

class GOutputStreamHolder {
 public:
  // Writes into `buffer` of `length` bytes; a write past the end fails the stream.
  GOutputStreamHolder(void* buffer, size_t length, int32_t kind);
  // Creates (or truncates) a file, readable by its owner only.
  GOutputStreamHolder(const std::string& path, int32_t kind);
  virtual ~GOutputStreamHolder();
  GOutputStreamHolder(const GOutputStreamHolder&) = delete;
  GOutputStreamHolder& operator=(const GOutputStreamHolder&) = delete;

  virtual RWvostream* GetStream();
  // Bytes written so far (the write position).
  virtual uint64_t GetPosition() const;
  // Moves the write position.
  virtual void SeekTo(uint64_t position);
  // Ends the output: a file is flushed, committed to the disk and closed.
  // True when every byte written is in place; writes afterwards fail.
  virtual bool Close();

 private:
  void Open(int32_t kind);

  std::unique_ptr<RWByteSink> sink_;
  RWFile* file_ = nullptr;  // the sink, when it is a file
  std::unique_ptr<RWvostream> stream_;
};
