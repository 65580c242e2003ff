// What the PCL XL fuzz targets share: a reader of the fuzzer's bytes, and one
// printer with its generator for the process, as a driver reuses its chain
// across jobs, writing into a port that keeps the job's bytes. Each target
// resets the chain after every input, so every input starts from the same
// state and frees what it made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/provider.h"
#include "pdl/pclxl/kestrin.h"
#include "pipeline/memoryport.h"  // GProviderRegistration
#include "pipeline/outputport.h"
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

// The job's bytes and nothing else: the memory port's log of port events (a
// string per write) cost more than the bytes themselves on a job of many
// short pages, and no target reads it.
struct Output {
  std::vector<uint8_t> bytes;
  void Clear() { bytes.clear(); }
};

class OutputPort : public GOutputPort {
 public:
  explicit OutputPort(Output& output) : GOutputPort("Fuzz"), output_(output) {}
  ~OutputPort() override = default;
  uint16_t RawWrite(const void* bytes, uint32_t length, uint32_t) override {
    if (GetState() == kOpen) {
      if (uint16_t code = StartJob(); code != 0) return code;
    }
    if (GetState() != kInJob) return 1;
    const auto* from = static_cast<const uint8_t*>(bytes);
    output_.bytes.insert(output_.bytes.end(), from, from + length);
    CountBytes(length);
    return 0;
  }
  bool IsValid() override { return true; }

 private:
  Output& output_;
};

class OutputProvider : public GProvider {
 public:
  RWCollectable* newSpecies() const override { return new OutputProvider; }
  RWCollectable* copy() const override { return new OutputProvider; }
  uint32_t GetCapabilities() const override { return kSpoolProviderCapabilities; }
  GOutputPort* CreatePort(GDevice*, const std::string&, uint32_t, const std::u16string&) override {
    return new OutputPort(output_);
  }
  Output& Record() { return output_; }

 private:
  static inline Output output_;
};

inline OutputProvider& Provider() {
  static OutputProvider provider;
  static GProviderRegistration registration(provider, "Fuzz Output");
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
