// The on-disk store: spooling and replay throughput of command composites on
// disk (a document of pages, each a page start, pass-through data of a given
// size and a page end), and the store's costs as ratios against natural
// references timed in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/diskstore.h"
#include "core/osfwin32.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "pipeline/passthrough.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"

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


// ---- the store against its natural references -------------------------------------
//
// Each benchmark times the store and its reference in the same run and prints
// the ratio: putting small records against serialising the same records in
// memory, and draining a large store against draining a small one.

constexpr size_t kRecordBytes = 64;

// The thread's processor time (system calls included), so that other work on
// a busy machine does not blur the ratios.
struct Clock {
  using time_point = double;
  static time_point now() {
    timespec time{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
  }
};

double Seconds(Clock::time_point start) { return Clock::now() - start; }

std::vector<GCountedRef> SmallRecords(int count) {
  static const std::vector<uint8_t> data(kRecordBytes, 0x5A);
  std::vector<GCountedRef> records;
  records.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    records.emplace_back(new GPassThroughCommand(data.data(), static_cast<uint16_t>(data.size()), 0, i + 1));
  return records;
}

// Serialises each record on its own, as the store does before writing it.
double SerialiseSeconds(const std::vector<GCountedRef>& records) {
  Clock::time_point start = Clock::now();
  for (const GCountedRef& record : records) {
    RWVectorSink sink;
    RWFileStoreOStream stream(sink);
    RWWriteObject(stream, record.Get());
    benchmark::DoNotOptimize(sink.Bytes().data());
  }
  return Seconds(start);
}

double PutSeconds(const std::vector<GCountedRef>& records, benchmark::State& state) {
  MPersistentCompositeOnDisk store(NewName(), 1, 0);
  Clock::time_point start = Clock::now();
  for (const GCountedRef& record : records) store.Store(record.Get());
  double seconds = Seconds(start);
  if (store.GetError() != 0 || store.Count() != records.size()) state.SkipWithError("store failed");
  return seconds;
}

void BM_StorePutVsSerialise(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<GCountedRef> records = SmallRecords(count);
  double put = 0;
  double serialise = 0;
  for (auto _ : state) {
    serialise += SerialiseSeconds(records);
    put += PutSeconds(records, state);
  }
  double n = static_cast<double>(state.iterations()) * count;
  state.counters["put/s"] = n / put;
  state.counters["serialise/s"] = n / serialise;
  // Goal: at least 0.2.
  state.counters["put:serialise"] = serialise / put;
}
BENCHMARK(BM_StorePutVsSerialise)->Arg(4096)->Unit(benchmark::kMillisecond);

// Taking ids in storing order finds each at the front; arbitrary ids (a fixed
// shuffle) find them anywhere, as a booklet's folding order does.
enum class Drain { kTakeCurrent, kTakeById, kTakeByArbitraryId };

// Seconds per record to empty a store of `count` small records.
double DrainSecondsPerRecord(int count, Drain how, benchmark::State& state) {
  std::vector<GCountedRef> records = SmallRecords(count);
  MPersistentCompositeOnDisk store(NewName(), 1, 0);
  for (const GCountedRef& record : records) store.Store(record.Get());
  records.clear();
  int taken = 0;
  Clock::time_point start = Clock::now();
  if (how == Drain::kTakeCurrent) {
    std::unique_ptr<MComponentIterator> iterator(store.CreateIterator());
    auto& disk = static_cast<MPersistentCompositeOnDiskIterator&>(*iterator);
    while (disk.Advance()) {
      GCountedPtr out;
      disk.TakeCurrent(out);
      taken += out ? 1 : 0;
    }
  } else {
    std::vector<int32_t> ids(static_cast<size_t>(count));
    std::iota(ids.begin(), ids.end(), 1);
    if (how == Drain::kTakeByArbitraryId) std::shuffle(ids.begin(), ids.end(), std::mt19937(12345));
    start = Clock::now();
    for (int32_t id : ids) {
      GCountedPtr out;
      store.TakeById(out, id);
      taken += out ? 1 : 0;
    }
  }
  double seconds = Seconds(start);
  if (taken != count || store.Count() != 0) state.SkipWithError("drain lost records");
  return seconds / count;
}

// `huge` adds a store of 65,536 records, whose file (about 10 MB) is many
// times the file's page cache: taking ids anywhere in it must cost per id
// what it costs in a store that the cache holds whole.
void DrainScaling(benchmark::State& state, Drain how, bool huge = false) {
  double small = 0;
  double large = 0;
  double largest = 0;
  for (auto _ : state) {
    small += DrainSecondsPerRecord(1024, how, state);
    large += DrainSecondsPerRecord(16384, how, state);
    if (huge) largest += DrainSecondsPerRecord(65536, how, state);
  }
  double iterations = static_cast<double>(state.iterations());
  state.counters["us/record 1k"] = small / iterations * 1e6;
  state.counters["us/record 16k"] = large / iterations * 1e6;
  // Goal: at most 1.5.
  state.counters["16k:1k"] = large / small;
  if (huge) {
    state.counters["us/record 64k"] = largest / iterations * 1e6;
    state.counters["64k:1k"] = largest / small;
  }
}

void BM_DrainTakeCurrent(benchmark::State& state) { DrainScaling(state, Drain::kTakeCurrent); }
BENCHMARK(BM_DrainTakeCurrent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrainTakeById(benchmark::State& state) { DrainScaling(state, Drain::kTakeById); }
BENCHMARK(BM_DrainTakeById)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrainTakeByArbitraryId(benchmark::State& state) { DrainScaling(state, Drain::kTakeByArbitraryId, true); }
BENCHMARK(BM_DrainTakeByArbitraryId)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
