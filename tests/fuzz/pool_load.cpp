// Pool loading from stored printer data: the count value and the chunks are
// outside data (another process, an older driver, a damaged store). Loading
// must answer a tree or null, never read past a chunk or size a buffer from a
// wild count.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/component.h"
#include "core/osfwin32.h"
#include "platform/os/printerdata.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"

namespace {

class FuzzFactory : public GOSFactoryWin32 {
 public:
  std::u16string ContextPrinterName(GDriverContext*) override { return u"Fuzz"; }
};

std::string gDirectory;

PrinterHandle Setup() {
  gDirectory = "/tmp/prn-fuzz-pool-" + std::to_string(getpid());
  StoreSetDirectory(gDirectory);
  std::atexit([] {
    StoreClose();
    std::error_code ignored;
    std::filesystem::remove_all(gDirectory, ignored);
  });
  SpoolerAddPrinter({"Fuzz", "Model", "FILE:", "", {}, "RAW"});
  new FuzzFactory;
  return SpoolerOpenPrinter("Fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PrinterHandle handle = Setup();
  if (size < 5) return 0;
  // Byte 0: text form flag; bytes 1-4: the stored count; then chunks, each
  // preceded by a length byte (clipped to what is left).
  const bool textForm = (data[0] & 1) != 0;
  // The input's values live in one transaction that is never committed: no
  // input leaves chunks behind for the next, and nothing reaches the disk.
  StoreTransaction input;
  if (!input.Ok()) return 0;
  PrinterDataSet(handle, "P", kRegDword, data + 1, 4);
  size_t position = 5;
  for (uint32_t index = 0; position < size && index < 64; ++index) {
    size_t length = data[position++];
    if (length > size - position) length = size - position;
    uint32_t type = (length % 17 == 16) ? kRegDword : kRegBinary;
    PrinterDataSet(handle, "P:" + std::to_string(index), type, data + position, length);
    position += length;
  }
  MPersistentComponent* tree = GetOSFactory()->LoadPool(nullptr, "P", textForm ? 1 : 0);
  DeleteIfUnreferenced(tree);
  return 0;
}
