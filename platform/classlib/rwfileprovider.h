// A file layer that stands in for the system's file calls under RWFile.
//
// A library that must not touch files through the C library (the graphics
// library's own file layer confines every file to the host's directories)
// installs a provider for as long as it runs; while one is installed, every
// RWFile opens, reads, writes, cuts and removes its file through it. With none
// installed RWFile uses the system's calls. A file keeps the medium it was
// opened with until it closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/rwfile.h"

// One open file of a provider.
class RWFileMedium {
 public:
  virtual ~RWFileMedium() = default;
  // Whole transfers only: false when not every byte moved.
  virtual bool ReadAt(void* data, size_t length, uint64_t at) = 0;
  virtual bool WriteAt(const void* data, size_t length, uint64_t at) = 0;
  virtual uint64_t Size() = 0;
  // Cuts the file to `size` bytes, or extends it with zeros.
  virtual bool Resize(uint64_t size) = 0;
  // Whether everything written reached the file; the medium is closed after.
  virtual bool Close() = 0;
};

class RWFileProvider {
 public:
  virtual ~RWFileProvider() = default;
  // The open file, or null when the path or mode is refused.
  virtual std::unique_ptr<RWFileMedium> Open(const std::string& path, RWFile::Mode mode) = 0;
  virtual bool Remove(const std::string& path) = 0;
};

// Installs (null removes) the process's provider; answers the one before.
RWFileProvider* RWSetFileProvider(RWFileProvider* provider);
RWFileProvider* RWGetFileProvider();
