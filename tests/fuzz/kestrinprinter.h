// What the PCL XL fuzz targets share: a reader of the fuzzer's bytes, and one
// printer with its generator for the process, as a driver reuses its chain
// across jobs, writing into the memory port. Each target resets the chain
// after every input, so every input starts from the same state and frees what
// it made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdl/pclxl/kestrin.h"
#include "pipeline/memoryport.h"
#include "pipeline/printer.h"

namespace kestrinfuzz {

// Little-endian values and byte runs, never past the bytes present.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool U8(uint8_t& out) {
    if (pos_ >= size_) return false;
    out = data_[pos_++];
    return true;
  }
  bool U16(uint16_t& out) {
    uint8_t low = 0;
    uint8_t high = 0;
    if (!U8(low) || !U8(high)) return false;
    out = static_cast<uint16_t>(low | (high << 8));
    return true;
  }
  bool I16(int16_t& out) {
    uint16_t value = 0;
    if (!U16(value)) return false;
    out = static_cast<int16_t>(value);
    return true;
  }
  // Exactly n bytes, or false.
  bool Bytes(size_t n, std::vector<uint8_t>& out) {
    if (n > size_ - pos_) return false;
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }
  // Up to `length` bytes, as many as are left.
  const uint8_t* Bytes(size_t length, size_t& got) {
    got = std::min(length, size_ - pos_);
    const uint8_t* at = data_ + pos_;
    pos_ += got;
    return at;
  }
  // A text of a length byte and that many bytes.
  bool Text(std::string& out) {
    uint8_t length = 0;
    if (!U8(length) || length > size_ - pos_) return false;
    out.assign(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline GMemoryPortProvider& Provider() {
  static GMemoryPortProvider provider;
  static GProviderRegistration registration(provider, kMemoryPortProviderName);
  return provider;
}

inline GPrinter& Printer() {
  static GCountedPtr printer = [] {
    GCountedPtr made(new GPrinter(76));
    GCountedPtr model(new GKestrin("PCL XL", nullptr, nullptr, 101));
    made.As<GPrinter>()->InstallGenerator(*model.As<GKestrin>());
    return made;
  }();
  return *printer.As<GPrinter>();
}

inline void Send(GPrinter& printer, GCommand* command) {
  GCountedRef held(command);
  printer.ProcessHeld(held);
}

}  // namespace kestrinfuzz
