// The settings blob of a DEVMODE behind its zlib stream: each input is
// compressed into the blob of a well-formed DEVMODE of the sample colour laser
// model, so the compact reader and the object-stream reader (with its settings
// class filter) see the input itself instead of stopping at zlib. The model,
// the printer and the holder are set up once per process; per input the
// holder's DEVMODE reads the blob both ways and a copy of it merges the whole
// DEVMODE.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/osfwin32.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "settings/devmode.h"
#include "settings/devmodeholder.h"
#include "settings/drvrsrvr.h"

namespace {

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";

class FuzzHolder : public GDevmodeHolder {
 public:
  uint32_t handle = 0;
  void* GetDevice() override { return nullptr; }
  void* GetUIDriver() override { return this; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return nullptr; }
  uint32_t PrinterHandle() override { return handle; }
};

class FuzzFactory : public GOSFactoryWin32 {
 public:
  std::string GetDriverDataFile(GDriverContext*) override { return kModel; }
  std::string GetModuleDirectory() override { return "/opt/prn/lib"; }

 protected:
  uint32_t GetPrinterHandle(GDriverContext* context) override {
    auto* holder = dynamic_cast<FuzzHolder*>(context);
    return holder != nullptr ? holder->handle : 0;
  }
};

[[noreturn]] void SetUpFailed(const char* what) {
  std::fprintf(stderr, "devmode_blob set-up failed: %s\n", what);
  std::abort();
}

// The sample model's printer with its default DEVMODE; lives for the process.
struct Sample {
  FuzzHolder* holder = nullptr;
  std::vector<uint8_t> devmode;

  Sample() {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path directory = std::filesystem::path(base != nullptr ? base : "/tmp") /
                                      ("fuzz-devmode-blob-" + std::to_string(getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    StoreSetDirectory(directory.string());
    GDevmodeHolder::SetProcessAppFlags(0);
    new FuzzFactory;
    CreateDriverServer();
    if (!SpoolerAddPrinter({"Colour 1", "ColourLaser 5500 Series", "LPT1:", kModel, {}, "NT EMF 1.003"}))
      SetUpFailed("printer");
    holder = new FuzzHolder;
    holder->SetNames(u"Colour 1", u"ColourLaser 5500 Series", u"LPT1:");
    holder->handle = SpoolerOpenPrinter("Colour 1");
    if (holder->handle == kNoPrinter || GetDriverServer()->LoadModelFile(holder) == 0) SetUpFailed(kModel.c_str());
    if (holder->LoadDevMode({}) != 1) SetUpFailed("default DEVMODE");
    devmode.assign(DevmodeLayout::kTotalSize, 0);
    if (holder->Devmode()->CopyOut(devmode) != DevmodeLayout::kTotalSize) SetUpFailed("DEVMODE copy");
    // Reading the default blob once builds the model's compact schema, which
    // every copy of the DEVMODE then shares.
    MPersistentComponent* tree = holder->Devmode()->ReadBlob(devmode, 0);
    if (tree == nullptr) SetUpFailed("default blob");
    DeleteIfUnreferenced(tree);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sample sample;
  using namespace DevmodeLayout;
  std::vector<uint8_t> d = sample.devmode;
  uLongf length = kBlobCapacity;
  // Inputs whose zlib stream does not fit the blob are not DEVMODEs.
  if (compress2(d.data() + kBlobOffset, &length, data, size, Z_BEST_SPEED) != Z_OK) return 0;
  std::fill(d.begin() + kBlobOffset + length, d.end(), 0);
  PutU16(d, kBlobLengthOffset, static_cast<uint16_t>(length));

  // Reading leaves the holder's DEVMODE as it was; merging changes it, so a copy merges.
  for (int32_t flags : {0, kBlobObjectStream})
    if (MPersistentComponent* tree = sample.holder->Devmode()->ReadBlob(d, flags)) DeleteIfUnreferenced(tree);
  GDevmode copy(*sample.holder->Devmode());
  copy.MergeFrom(d);
  return 0;
}
