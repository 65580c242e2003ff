// Command templates of the PCL 5e generator from a printer model (paper
// commands are run as templates): any text, with any argument values, is
// expanded into the stream and into a small buffer; the value stack, the
// buffer and the stream must never be left, and the count must match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdl/pcl5e/commandformatter.h"
#include "pdl/pcl5e/pcl5estream.h"

namespace {

class Count : public Pcl5eStreamSink {
 public:
  void Flush(Pcl5eStream* stream, uint32_t, const uint8_t*, uint32_t length) override {
    bytes += length;
    Pcl5eRewindStream(stream);
  }
  uint64_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 32) return 0;
  Count sink;
  // A small buffer, so that runs cross its end.
  Pcl5eStream* stream = Pcl5eCreateStream(64, &sink, 0);
  GCommandFormatter f;
  f.SetStream(stream);
  for (int i = 0; i < GCommandFormatter::kSlots; ++i) {
    int32_t v = 0;
    for (int b = 0; b < 4; ++b) v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8 | data[i * 4 + b]);
    f.SetSlot(i, v);
  }
  const std::string text(reinterpret_cast<const char*>(data + 32), size - 32);
  f.SetTemplate(text.c_str());
  const int32_t count = f.Emit();
  Pcl5eFlushStream(stream);
  const uint16_t error = f.TakeError();
  if (error == 0 && static_cast<uint64_t>(count) != sink.bytes) std::abort();
  if (f.GetTemplate() != text.c_str()) std::abort();
  char buffer[8];
  f.Format(buffer, sizeof buffer);
  f.TakeError();
  Pcl5eDestroyStream(stream);
  return 0;
}
