// Spooling and replay throughput of command composites on disk: commands per
// second and bytes per second for a document of pages, each a page start,
// pass-through data of a given size and a page end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/osfwin32.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "pipeline/passthrough.h"

namespace {

constexpr int kPages = 200;
constexpr int kCommandsPerPage = 3;

// A private temporary directory for the spool files, named by the factory.
const std::string& SpoolDirectory() {
  static const std::string directory = [] {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("prn-store-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::string canonical = std::filesystem::canonical(path).string();
    ::setenv("TMP", canonical.c_str(), 1);
    if (GetOSFactory() == nullptr) new GOSFactoryWin32;
    return canonical;
  }();
  return directory;
}

std::u16string NewName() {
  static int counter = 0;
  std::string name = SpoolDirectory() + "/bench" + std::to_string(++counter) + ".spl";
  return std::u16string(name.begin(), name.end());
}

void SpoolDocument(GCommandCompositeOnDisk& bundle, const std::vector<uint8_t>& data) {
  for (int page = 0; page < kPages; ++page) {
    bundle.Store(new GPageStart(page));
    auto* pass = new GPassThroughCommand(data.data(), static_cast<uint16_t>(data.size()), 0, page);
    bundle.Store(pass);
    bundle.Store(new GPageEnd(page));
  }
}

void BM_Spool(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    GCommandCompositeOnDisk bundle(NewName(), 1, 0);
    SpoolDocument(bundle, data);
    bundle.Close();
    if (bundle.GetError() != 0) state.SkipWithError("spool file failed");
  }
  state.SetItemsProcessed(state.iterations() * kPages * kCommandsPerPage);
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Spool)->Arg(64)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_Replay(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  GCommandCompositeOnDisk bundle(NewName(), 1, 0);
  SpoolDocument(bundle, data);
  bundle.Close();
  for (auto _ : state) {
    std::unique_ptr<GCommandCursor> cursor(bundle.CreateCommandCursor());
    int64_t commands = 0;
    while (cursor->Advance()) {
      benchmark::DoNotOptimize(cursor->Current());
      ++commands;
    }
    if (commands != kPages * kCommandsPerPage) state.SkipWithError("replay lost commands");
  }
  state.SetItemsProcessed(state.iterations() * kPages * kCommandsPerPage);
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Replay)->Arg(64)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

}  // namespace
