// The on-disk store: spooling and replay throughput of command composites on
// disk (a document of pages, each a page start, pass-through data of a given
// size and a page end), and the store's costs as ratios against natural
// references timed in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>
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

// Taking ids in storing order finds each at the front; the other orders
// find them anywhere: a fixed shuffle, last to first (reverse order), a
// booklet's folding order (n, 1, 2, n - 1, n - 2, 3, ...), and takes
// interleaved with stores (half the records stored first, then each further
// store followed by the take of an arbitrary stored id, then the rest taken
// in arbitrary order), as a filter that replays pages while it spools.
enum class Drain { kTakeCurrent, kTakeById, kArbitrary, kReverse, kBooklet, kInterleaved };

std::vector<int32_t> TakingOrder(int count, Drain how) {
  std::vector<int32_t> ids(static_cast<size_t>(count));
  std::iota(ids.begin(), ids.end(), 1);
  switch (how) {
    case Drain::kArbitrary: std::shuffle(ids.begin(), ids.end(), std::mt19937(12345)); break;
    case Drain::kReverse: std::reverse(ids.begin(), ids.end()); break;
    case Drain::kBooklet:
      // Sheet by sheet (the sizes are multiples of 4): front (last, first),
      // back (second, second last).
      ids.clear();
      for (int32_t k = 0; k < count / 4; ++k) ids.insert(ids.end(), {count - 2 * k, 1 + 2 * k, 2 + 2 * k, count - 1 - 2 * k});
      break;
    default: break;
  }
  return ids;
}

// The timed part, apart so that an instruction count can be taken of it alone
// (valgrind --tool=callgrind --toggle-collect='*TakeRecords*').
[[gnu::noinline]] int TakeRecords(MPersistentCompositeOnDisk& store, std::vector<GCountedRef>& later, int count,
                                 Drain how) {
  int taken = 0;
  auto take = [&](int32_t id) {
    GCountedPtr out;
    store.TakeById(out, id);
    taken += out && out->GetId() == id ? 1 : 0;
  };
  if (how == Drain::kTakeCurrent) {
    std::unique_ptr<MComponentIterator> iterator(store.CreateIterator());
    auto& disk = static_cast<MPersistentCompositeOnDiskIterator&>(*iterator);
    while (disk.Advance()) {
      GCountedPtr out;
      disk.TakeCurrent(out);
      taken += out ? 1 : 0;
    }
    return taken;
  }
  if (how != Drain::kInterleaved) {
    for (int32_t id : TakingOrder(count, how)) take(id);
    return taken;
  }
  // The ids stored and not yet taken; a taken one is swapped out of the list.
  std::vector<int32_t> present(static_cast<size_t>(count - static_cast<int>(later.size())));
  std::iota(present.begin(), present.end(), 1);
  std::mt19937 random(12345);
  auto takeAny = [&] {
    size_t at = random() % present.size();
    take(present[at]);
    present[at] = present.back();
    present.pop_back();
  };
  for (GCountedRef& record : later) {
    present.push_back(record->GetId());
    store.Store(record.Get());
    record.Reset();
    takeAny();
  }
  while (!present.empty()) takeAny();
  return taken;
}

struct DrainCost {
  double secondsPerRecord = 0;
  uint64_t fileBytes = 0;  // the store file when it held the most
  // Heap bytes the open store held when full, and still held once emptied.
  double heapFull = 0;
  double heapEmptied = 0;
};

double HeapInUse() { return static_cast<double>(mallinfo2().uordblks); }

// Empties a store of `count` small records in the given order.
DrainCost DrainStore(int count, Drain how, benchmark::State& state) {
  const double heapAtStart = HeapInUse();
  std::vector<GCountedRef> records = SmallRecords(count);
  const double recordHeap = (HeapInUse() - heapAtStart) / count;
  std::vector<GCountedRef> later;
  if (how == Drain::kInterleaved) later.assign(records.begin() + count / 2, records.end());
  records.resize(static_cast<size_t>(count) - later.size());
  MPersistentCompositeOnDisk store(NewName(), 1, 0);
  for (const GCountedRef& record : records) store.Store(record.Get());
  records = {};
  const std::string name = store.GetFileName();
  store.Close();  // the whole file on disk: its size, and a cold page cache
  DrainCost cost;
  cost.fileBytes = std::filesystem::file_size(name);
  // Closed, the store holds nothing but its handle; the records still to
  // be stored are counted apart.
  const double heapBefore = HeapInUse() - recordHeap * static_cast<double>(later.size());
  store.GetImp();
  cost.heapFull = HeapInUse() - heapBefore;
  Clock::time_point start = Clock::now();
  int taken = TakeRecords(store, later, count, how);
  cost.secondsPerRecord = Seconds(start) / count;
  cost.heapEmptied = HeapInUse() - heapBefore;
  store.Close();
  cost.fileBytes = std::max<uint64_t>(cost.fileBytes, std::filesystem::file_size(name));
  if (taken != count || store.Count() != 0) state.SkipWithError("drain lost records");
  return cost;
}

// Per-id cost at 1k, 4k, 16k and 64k records (a 64k store file, about 10 MB,
// is many times the file's page cache): linear draining keeps it flat.
void DrainScaling(benchmark::State& state, Drain how) {
  constexpr int kSizes[] = {1024, 4096, 16384, 65536};
  double seconds[4] = {};
  DrainCost last[4];
  for (auto _ : state) {
    for (size_t i = 0; i < 4; ++i) {
      last[i] = DrainStore(kSizes[i], how, state);
      seconds[i] += last[i].secondsPerRecord;
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  const char* names[] = {"1k", "4k", "16k", "64k"};
  for (size_t i = 0; i < 4; ++i) {
    state.counters[std::string("us/id ") + names[i]] = seconds[i] / iterations * 1e6;
    state.counters[std::string("file bytes/id ") + names[i]] = static_cast<double>(last[i].fileBytes) / kSizes[i];
  }
  // The memory of the open store: per record when full (the index of
  // records, the tree's node cache, the file's page cache), and what an
  // emptied store of 64k records still holds (caches, free list), which
  // does not grow with what went through it.
  state.counters["heap bytes/id full 64k"] = last[3].heapFull / kSizes[3];
  state.counters["heap KB emptied 1k"] = last[0].heapEmptied / 1024;
  state.counters["heap KB emptied 64k"] = last[3].heapEmptied / 1024;
  // Goal: at most 1.5.
  state.counters["16k:1k"] = seconds[2] / seconds[0];
  state.counters["64k:1k"] = seconds[3] / seconds[0];
}

void BM_DrainTakeCurrent(benchmark::State& state) { DrainScaling(state, Drain::kTakeCurrent); }
BENCHMARK(BM_DrainTakeCurrent)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrainTakeById(benchmark::State& state) { DrainScaling(state, Drain::kTakeById); }
BENCHMARK(BM_DrainTakeById)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrainTakeByArbitraryId(benchmark::State& state) { DrainScaling(state, Drain::kArbitrary); }
BENCHMARK(BM_DrainTakeByArbitraryId)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrainTakeByIdReversed(benchmark::State& state) { DrainScaling(state, Drain::kReverse); }
BENCHMARK(BM_DrainTakeByIdReversed)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrainTakeByIdBooklet(benchmark::State& state) { DrainScaling(state, Drain::kBooklet); }
BENCHMARK(BM_DrainTakeByIdBooklet)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrainTakeByIdInterleaved(benchmark::State& state) { DrainScaling(state, Drain::kInterleaved); }
BENCHMARK(BM_DrainTakeByIdInterleaved)->Unit(benchmark::kMillisecond)->Iterations(3);

// One order at one size, for instruction counts under callgrind.
void BM_DrainOnce(benchmark::State& state) {
  DrainCost cost;
  for (auto _ : state) cost = DrainStore(static_cast<int>(state.range(1)), static_cast<Drain>(state.range(0)), state);
  state.counters["us/id"] = cost.secondsPerRecord * 1e6;
}
BENCHMARK(BM_DrainOnce)
    ->ArgsProduct({{static_cast<int>(Drain::kArbitrary), static_cast<int>(Drain::kInterleaved)}, {1024, 65536}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
