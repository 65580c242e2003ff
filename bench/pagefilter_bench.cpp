// Page spooling of a 100-page document through the reverse-order filter:
// every page goes to its own spool file and the document is replayed
// backwards. Reported: pages per second, bytes on disk per document, and the
// speed against the same pages bundled and walked in memory (the work the
// filter adds over a chain that keeps the document).
//
// Also the memory a spooled document holds: reverse order behind 50 %
// scaling (which bundles every page start), 3,000 dense pages against 30.
// Reported: the process's peak of live heap bytes while each document is
// spooled and replayed, their ratio ("growth", a small number when the pages
// live on disk) and what each further page adds to the peak (its handle in
// the page list; a page held in memory would add its graphics).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define PRN_BENCH_ASAN_HEAP 1
#endif
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/pairedtiming.h"
#include "core/osfwin32.h"
#include "filters/scalepagefilter.h"
#include "filters/reversefilter.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/documentcommands.h"
#include "pipeline/nullcommand.h"
#include "pipeline/shapegraphic.h"
#include "settings/attrids.h"
#include "settings/state.h"
#include "settings/valueattribute.h"

namespace {

constexpr int kPages = 100;
constexpr int kGraphicsPerPage = 20;

const std::filesystem::path& SpoolDirectory() {
  static const std::filesystem::path directory = [] {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("prn-filter-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    path = std::filesystem::canonical(path);
    ::setenv("TMP", path.c_str(), 1);
    static std::filesystem::path removed = path;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    if (GetOSFactory() == nullptr) new GOSFactoryWin32;
    return path;
  }();
  return directory;
}

uintmax_t BytesOnDisk() {
  uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SpoolDirectory()))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

// Walks a document as a generator does: every command of every page.
int64_t Walk(GCommand* document) {
  int64_t commands = 0;
  std::unique_ptr<GCommandCursor> pages(document->CreateCommandCursor());
  while (pages != nullptr && pages->Advance()) {
    std::unique_ptr<GCommandCursor> page(pages->Current()->CreateCommandCursor());
    if (page == nullptr) {
      ++commands;
      continue;
    }
    while (page->Advance()) ++commands;
  }
  return commands;
}

template <class Each>
void Pages(Each&& each) {
  for (int page = 1; page <= kPages; ++page) {
    GCountedRef start(new GPageStart(new GState(kPageGroupId), 0));
    each(static_cast<GCommand*>(start.Get()));
    for (int16_t g = 0; g < kGraphicsPerPage; ++g) {
      const auto y = static_cast<int16_t>(page);
      GCountedRef graphic(new GRectangleGraphic(
          GRect{g, y, static_cast<int16_t>(g + 10), static_cast<int16_t>(y + 10)}, nullptr, 0));
      each(static_cast<GCommand*>(graphic.Get()));
    }
    GCountedRef end(new GPageEnd(0));
    each(static_cast<GCommand*>(end.Get()));
  }
}

// Spools the document through the filter and replays what it hands on.
int64_t SpoolAndReplay(GReverseFilter& filter, uintmax_t* bytes) {
  auto* settings = new GState(kDocumentGroupId);
  settings->Add(new GValueAttribute(1, AttributeId::PageOrder));
  GCountedRef start(new GDocumentStart(u"bench", std::string(), u"port", nullptr, settings, 0));
  GCountedRef answer(filter.Process(static_cast<GCommand*>(start.Get())));
  Pages([&filter](GCommand* command) { GCountedRef swallowed(filter.Process(command)); });
  *bytes = BytesOnDisk();
  GCountedRef end(new GDocumentEnd(0));
  GCountedRef recording(filter.Process(static_cast<GCommand*>(end.Get())));
  return Walk(static_cast<GCommand*>(recording.Get()));
}

// The reference: the same pages bundled in memory and walked.
int64_t BundleAndWalk() {
  GCountedRef document(new GCommandComposite(0));
  GCommandComposite* page = nullptr;
  Pages([&](GCommand* command) {
    if (command->isA() == GPageStart::kClassId) {
      page = new GCommandComposite(0);
      document->Insert(page);
    }
    page->Insert(command);
  });
  return Walk(static_cast<GCommand*>(document.Get()));
}

void BM_ReverseSpoolAndReplay(benchmark::State& state) {
  SpoolDirectory();
  GReverseFilter filter;
  uintmax_t bytes = 0;
  int64_t lost = 0;
  PairedTiming(
      state, "memory",
      [&] {
        // Each page: start, null command, graphics, end; then document start and end.
        if (SpoolAndReplay(filter, &bytes) != kPages * (kGraphicsPerPage + 3) + 2) ++lost;
      },
      [] { benchmark::DoNotOptimize(BundleAndWalk()); });
  if (lost != 0) state.SkipWithError("replay lost commands");
  state.SetItemsProcessed(state.iterations() * kPages);
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kPages),
                                                     benchmark::Counter::kIsRate);
  state.counters["disk_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReverseSpoolAndReplay)->UseManualTime()->Unit(benchmark::kMillisecond);

// Live heap bytes: the sanitizer's allocator when it runs, else malloc's.
size_t LiveHeapBytes() {
#ifdef PRN_BENCH_ASAN_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Spools `pages` dense pages through 50 % scaling and reverse order and
// replays them; the peak of the process's live heap bytes.
size_t PeakOfScaledReverse(int pages) {
  constexpr int kDenseGraphics = 60;
  size_t peak = 0;
  auto sample = [&] { peak = std::max(peak, LiveHeapBytes()); };
  GScalePageFilter scale;
  GReverseFilter reverse;
  auto send = [&](GCommand* command) {
    GCountedRef hold(command);
    GCountedRef scaled(scale.Process(command));
    return GCountedRef(reverse.Process(static_cast<GCommand*>(scaled.Get())));
  };
  auto* settings = new GState(kDocumentGroupId);
  settings->Add(new GValueAttribute(1, AttributeId::PageOrder));
  settings->Add(new GValueAttribute(50, AttributeId::ScaleChoice));
  send(new GDocumentStart(u"bench", std::string(), u"port", nullptr, settings, 0));
  for (int page = 1; page <= pages; ++page) {
    send(new GPageStart(new GState(kPageGroupId), 0));
    for (int16_t g = 0; g < kDenseGraphics; ++g) {
      const auto y = static_cast<int16_t>(page % 4000);
      send(new GRectangleGraphic(GRect{g, y, static_cast<int16_t>(g + 10), static_cast<int16_t>(y + 10)}, nullptr, 0));
    }
    send(new GPageEnd(0));
    sample();
  }
  GCountedRef recording = send(new GDocumentEnd(0));
  sample();
  benchmark::DoNotOptimize(Walk(static_cast<GCommand*>(recording.Get())));
  sample();
  return peak;
}

void BM_SpooledMemoryAtScale(benchmark::State& state) {
  SpoolDirectory();
  size_t small = 0;
  size_t large = 0;
  for (auto _ : state) {
    small = PeakOfScaledReverse(30);
    large = PeakOfScaledReverse(3000);
  }
  state.counters["peak_bytes_30"] = static_cast<double>(small);
  state.counters["peak_bytes_3000"] = static_cast<double>(large);
  state.counters["growth"] = small > 0 ? static_cast<double>(large) / static_cast<double>(small) : 0;
  state.counters["bytes_per_page"] =
      large > small ? static_cast<double>(large - small) / static_cast<double>(3000 - 30) : 0;
}
BENCHMARK(BM_SpooledMemoryAtScale)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
