// Saving and restoring a large component graph in the binary and portable
// stream kinds and through a file-store file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/composite.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwpstream.h"

namespace {

// A settings-like leaf: an id, a few numbers and a short name.
class GBenchLeaf : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GBenchLeaf, MPersistentComponent, 0x7F30)

 public:
  GBenchLeaf() = default;
  GBenchLeaf(int32_t id, int32_t value) : MPersistentComponent(id), value_(value), name_("option " + std::to_string(id)) {}
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void saveGuts(RWvostream& s) const override {
    MPersistentComponent::saveGuts(s);
    s << int32_t{1} << value_ << scale_ << name_;
  }
  void restoreGuts(RWvistream& s) override {
    MPersistentComponent::restoreGuts(s);
    if (s.fail() || !ReadVersion(s, 1)) return;
    s >> value_ >> scale_ >> name_;
  }

 private:
  int32_t value_ = 0;
  float scale_ = 1.5f;
  std::string name_;
};

PRN_REGISTER_CLASS(GBenchLeaf);

// Groups of 16 leaves under one root; every eighth leaf is shared by a second group.
GCountedPtr BuildGraph(int64_t leaves) {
  auto* root = new MPersistentComposite(1);
  MPersistentComposite* group = nullptr;
  MPersistentComponent* shared = nullptr;
  for (int32_t i = 0; i < leaves; ++i) {
    if (i % 16 == 0) {
      group = new MPersistentComposite(1000000 + i);
      root->Insert(group);
      if (shared != nullptr) group->Insert(shared);
    }
    auto* leaf = new GBenchLeaf(i, i * 3);
    group->Insert(leaf);
    if (i % 8 == 0) shared = leaf;
  }
  return GCountedPtr(root);
}

template <typename Writer>
std::vector<uint8_t> Save(const GCountedPtr& graph) {
  RWVectorSink sink;
  Writer out(sink);
  RWWriteObject(out, graph.Get());
  return sink.Take();
}

template <typename Writer>
void BM_Write(benchmark::State& state) {
  GCountedPtr graph = BuildGraph(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> saved = Save<Writer>(graph);
    bytes = saved.size();
    benchmark::DoNotOptimize(saved.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}

template <typename Writer, typename Reader>
void BM_Read(benchmark::State& state) {
  std::vector<uint8_t> saved = Save<Writer>(BuildGraph(state.range(0)));
  for (auto _ : state) {
    RWMemorySource source(saved);
    Reader in(source);
    GCountedPtr back(static_cast<MPersistentComponent*>(RWReadObject(in)));
    if (!back) state.SkipWithError("restore failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.size()));
}

void BM_FileStoreRoundTrip(benchmark::State& state) {
  GCountedPtr graph = BuildGraph(state.range(0));
  std::string path = "/tmp/prn_object_stream_bench.store";
  for (auto _ : state) {
    RWFile file(path, RWFile::Mode::kTruncate);
    RWWriteObject(file, graph.Get());
    file.SeekToBegin();
    GCountedPtr back(static_cast<MPersistentComponent*>(RWReadObject(file)));
    if (!back) state.SkipWithError("restore failed");
  }
  std::remove(path.c_str());
}

// A spooled command's record: a small graph (a composite, a dozen leaves, one
// of them named twice) written and read back in the file store's form, as a
// page file stores and replays each of its records. Per-object costs of the
// reader and writer dominate here.
void BM_SmallRecords(benchmark::State& state) {
  auto* root = new MPersistentComposite(1);
  auto* group = new MPersistentComposite(2);
  root->Insert(group);
  for (int32_t i = 0; i < 12; ++i) (i < 6 ? root : group)->Insert(new GBenchLeaf(10 + i, i));
  auto* shared = new GBenchLeaf(30, 30);
  group->Insert(shared);
  root->Insert(shared);
  GCountedPtr graph(root);
  const bool read = state.range(0) != 0;
  std::vector<uint8_t> saved = Save<RWFileStoreOStream>(graph);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      if (read) {
        RWMemorySource source(saved);
        RWFileStoreIStream in(source);
        GCountedPtr back(static_cast<MPersistentComponent*>(RWReadObject(in)));
        if (!back) state.SkipWithError("restore failed");
      } else {
        benchmark::DoNotOptimize(Save<RWFileStoreOStream>(graph).data());
      }
    }
  }
}

BENCHMARK(BM_SmallRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Write, RWbostream)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Read, RWbostream, RWbistream)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Write, RWpostream)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Read, RWpostream, RWpistream)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStoreRoundTrip)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
