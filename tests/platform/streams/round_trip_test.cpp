// A large synthetic graph survives a round trip through every stream kind and
// the file store: equal content, the same sharing, the same node count.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/composite.h"
#include "tests/fixtures/test_components.h"
#include "tests/platform/streams/stream_helpers.h"

namespace round_trip_test {

namespace {

using namespace streamtest;

// Picks a length from 0 to maxLength inclusive, so empty texts turn up as well as full ones.
std::string RandomText(std::mt19937& random, size_t maxLength) {
  std::string text(random() % (maxLength + 1), '\0');
  for (char& c : text) c = static_cast<char>(random() % 256);  // every byte value
  return text;
}

GTestRich* RandomRich(std::mt19937& random, int32_t id) {
  auto* rich = new GTestRich;
  rich->SetId(id);
  rich->c_ = static_cast<char>(random());
  rich->uc_ = static_cast<unsigned char>(random());
  rich->n_ = static_cast<char>(random());
  rich->i16_ = static_cast<int16_t>(random());
  rich->u16_ = static_cast<uint16_t>(random());
  rich->i32_ = static_cast<int32_t>(random());
  rich->u32_ = static_cast<uint32_t>(random());
  // The distributions yield only finite numbers. Random bit patterns could form a NaN, which does
  // not equal even itself and could spoil the equality check.
  rich->f_ = std::uniform_real_distribution<float>(-1e6f, 1e6f)(random);
  rich->d_ = std::uniform_real_distribution<double>(-1e300, 1e300)(random);
  rich->real_ = std::uniform_real_distribution<float>(-100.0f, 100.0f)(random);
  rich->text_ = RandomText(random, 200);
  rich->wide_.assign(random() % 20, u'\0');
  // Any 16-bit value may appear, lone surrogates included, so this text need not be valid UTF-16.
  for (char16_t& unit : rich->wide_) unit = static_cast<char16_t>(random());
  for (int16_t& value : rich->array_) value = static_cast<int16_t>(random());
  return rich;
}

// About 20000 nodes in composites up to five levels deep; every fourth leaf is
// also held by a holder elsewhere, and some holders hold nulls.
GCountedPtr BuildLargeGraph() {
  // The fixed seed restarts the same engine sequence on each call, so a failing run can be
  // repeated.
  std::mt19937 random(1234);
  std::vector<MPersistentComponent*> shareable;
  int32_t nextId = 1;
  auto* root = new MPersistentComposite(nextId++);
  std::vector<MPersistentComposite*> level{root};
  // Each round gives every composite of the current level nine children: 9, 81, 729, then 6561.
  // Afterwards `level` holds just the deepest composites, which receive the leaves and holders.
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<MPersistentComposite*> next;
    for (MPersistentComposite* parent : level) {
      for (int i = 0; i < 9; ++i) {
        auto* child = new MPersistentComposite(nextId++);
        parent->Insert(child);
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
  for (MPersistentComposite* parent : level) {
    for (int i = 0; i < 3; ++i) {
      MPersistentComponent* leaf = random() % 2 ? static_cast<MPersistentComponent*>(RandomRich(random, nextId++))
                                                : new GTestLeaf(nextId++, static_cast<int32_t>(random()),
                                                                RandomText(random, 30));
      parent->Insert(leaf);
      // nextId has already moved past this leaf. The composites use ids 1 to 7381 and each parent
      // here takes four more, so the second of its three leaves qualifies: leaf 7383 leaves nextId
      // at 7384, a multiple of 4.
      if (nextId % 4 == 0) shareable.push_back(leaf);
    }
    MPersistentComponent* first = shareable.empty() ? nullptr : shareable[random() % shareable.size()];
    // About a third of the holders get a null here. The modulo needs a non-empty list, which holds
    // because the first parent has already added a leaf; changing how ids are handed out could
    // break that.
    MPersistentComponent* second = random() % 3 == 0 ? nullptr : shareable[random() % shareable.size()];
    parent->Insert(new GTestHolder(nextId++, first, second));
  }
  return GCountedPtr(root);
}

// Gathers each reachable node once, by address. A node is inserted before its children are
// visited, so a shared leaf is not walked again and even a cycle would end.
void CollectDistinct(MPersistentComponent* node, std::set<MPersistentComponent*>& seen) {
  if (node == nullptr || !seen.insert(node).second) return;
  if (auto* holder = dynamic_cast<GTestHolder*>(node)) {
    CollectDistinct(holder->first_.Get(), seen);
    CollectDistinct(holder->second_.Get(), seen);
  }
  if (auto* composite = dynamic_cast<MPersistentComposite*>(node)) {
    for (const GCountedPtr& child : composite->Children()) CollectDistinct(child.Get(), seen);
  }
}

class LargeGraphRoundTrip : public testing::TestWithParam<int> {};

TEST_P(LargeGraphRoundTrip, RestoresAnEqualGraphWithTheSameSharing) {
  GCountedPtr graph = BuildLargeGraph();
  std::set<MPersistentComponent*> original;
  CollectDistinct(graph.Get(), original);
  ASSERT_GT(graph->CountNodes(), 20000u);

  auto bytes = WriteBytes(GetParam(), [&](RWvostream& s) { RWWriteObject(s, graph.Get()); });
  // WriteBytes answers an empty vector when the stream has failed, so this also catches write
  // errors.
  ASSERT_FALSE(bytes.empty());
  if (GetParam() == kFileStore) {
    EXPECT_EQ(bytes.size(), RWRecursiveStoreSize(graph.Get()));
  }

  RWMemorySource source(bytes);
  auto reader = MakeReader(GetParam(), source);
  GCountedPtr back(RWReadObjectAs<MPersistentComposite>(*reader));
  ASSERT_TRUE(reader->good());
  ASSERT_TRUE(back);
  // Leftover bytes would mean that the reader and the writer disagree about where the graph ends.
  EXPECT_EQ(reader->Remaining(), 0u);
  EXPECT_TRUE(back->IsDeepEqual(graph.Get()));
  EXPECT_EQ(back->CountNodes(), graph->CountNodes());
  std::set<MPersistentComponent*> restored;
  CollectDistinct(back.Get(), restored);
  // A shared leaf restored as two equal copies would have two addresses and enlarge this set, even
  // if the contents still matched.
  EXPECT_EQ(restored.size(), original.size());
  // A count of zero is expected while `back` alone owns the root, so a reference left behind by
  // the reader would show up here.
  EXPECT_EQ(back->GetReferenceCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, LargeGraphRoundTrip, testing::Values(kPortable, kBinary, kEndian, kFileStore),
                         [](const auto& info) { return std::string(KindName(info.param)); });

TEST(LargeGraphRoundTrip, ThroughAFileStoreFile) {
  GCountedPtr graph = BuildLargeGraph();
  std::string path = testing::TempDir() + "/large_graph.store";
  {
    // The inner scope destroys the writing file before the path is opened again for reading.
    RWFile file(path, RWFile::Mode::kTruncate);
    RWWriteObject(file, graph.Get());
    RWWriteObject(file, graph.Get());  // a second top-level record behind the first
    ASSERT_TRUE(file.Flush());
  }
  RWFile file(path, RWFile::Mode::kReadOnly);
  // The two reads must run in this order on one file object, as the second record begins where the
  // first read stops.
  GCountedPtr first(static_cast<MPersistentComponent*>(RWReadObject(file)));
  GCountedPtr second(static_cast<MPersistentComponent*>(RWReadObject(file)));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->IsDeepEqual(graph.Get()));
  EXPECT_TRUE(second->IsDeepEqual(graph.Get()));
  EXPECT_EQ(file.Remaining(), 0u);
}

}  // namespace

}  // namespace round_trip_test
