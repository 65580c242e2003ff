// A randomized run of store operations against an in-memory model of what the
// store should hold: store (leaves, copies of stored objects, composites),
// take, peek and replace by id, class id and serial number, count, iterate,
// close and reopen. Every answer is compared with the model's.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>

#include "core/composite.h"
#include "core/diskstore.h"
#include "tests/core/store/store_fixture.h"
#include "tests/fixtures/test_components.h"

using namespace storetest;

namespace {

// Each step draws an operation and a search key from a seeded generator, applies them to the store
// and mirrors changes in a vector of plain entries. Model::Find predicts which record a search
// should reach, Describe turns objects into the same plain form, and ExpectSame compares the two.
// A prediction must be made, and its entry copied, before the model changes, because a hit is only
// a pair of indexes. The run also keeps references to the objects it stored, from which later
// copies and serial number keys are drawn.
struct ModelLeaf {
  int32_t serial = 0;
  int32_t id = 0;
  int32_t value = 0;
};

// A top-level entry: a leaf, or a composite with leaf children.
struct ModelEntry {
  bool composite = false;
  ModelLeaf self;
  std::vector<ModelLeaf> children;
};

// NewKey casts a number from 0 to 2 to this type, so the enumerators must run from zero without
// gaps.
enum class Key { kClassId, kId, kSerial };

// Where a search lands: a top-level entry, and a child of it or the entry itself.
struct Hit {
  size_t entry;
  std::optional<size_t> child;
};

class Model {
 public:
  std::vector<ModelEntry> entries;

  static bool Matches(const ModelLeaf& leaf, RWClassID classId, Key key, int32_t value) {
    switch (key) {
      case Key::kClassId: return classId == static_cast<RWClassID>(value);
      case Key::kId: return leaf.id == value;
      case Key::kSerial: return leaf.serial == value;
    }
    return false;
  }

  // The first record in storing order, each tested before its children.
  std::optional<Hit> Find(Key key, int32_t value) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      const ModelEntry& entry = entries[i];
      // The plain records carry no class, so it is derived here from the composite flag.
      RWClassID classId = entry.composite ? MPersistentComposite::kClassId : GTestLeaf::kClassId;
      if (Matches(entry.self, classId, key, value)) return Hit{i, std::nullopt};
      for (size_t c = 0; c < entry.children.size(); ++c)
        if (Matches(entry.children[c], GTestLeaf::kClassId, key, value)) return Hit{i, c};
    }
    return std::nullopt;
  }

  // Counts leaves, not entries: a leaf, a composite with three children and an empty composite
  // give 1 + 3 + 0 = 4.
  uint32_t Count() const {
    uint32_t count = 0;
    for (const ModelEntry& entry : entries) count += entry.composite ? static_cast<uint32_t>(entry.children.size()) : 1;
    return count;
  }
};

ModelLeaf Describe(const GTestLeaf& leaf) { return {leaf.GetSerialNumber(), leaf.GetId(), leaf.value_}; }

ModelEntry Describe(const MPersistentComponent& object) {
  ModelEntry entry;
  if (auto* composite = dynamic_cast<const MPersistentComposite*>(&object)) {
    entry.composite = true;
    entry.self = {composite->GetSerialNumber(), composite->GetId(), 0};
    // Children are taken to be leaves, which holds because NewObject nests no composite inside
    // another.
    for (const GCountedPtr& child : composite->Children()) entry.children.push_back(Describe(*child.As<GTestLeaf>()));
  } else {
    entry.self = Describe(static_cast<const GTestLeaf&>(object));
  }
  return entry;
}

// Compares a loaded object with what the model expects.
void ExpectSame(const GCountedPtr& object, const std::optional<ModelEntry>& expected, const char* what) {
  SCOPED_TRACE(what);
  // A failed ASSERT leaves only this function; the loop in Run stops the steps by asking for a
  // fatal failure.
  ASSERT_EQ(static_cast<bool>(object), expected.has_value());
  if (!object) return;
  ModelEntry got = Describe(*object);
  ASSERT_EQ(got.composite, expected->composite);
  EXPECT_EQ(got.self.serial, expected->self.serial);
  EXPECT_EQ(got.self.id, expected->self.id);
  EXPECT_EQ(got.self.value, expected->self.value);
  // Must be fatal, since the loop below indexes both vectors by the size of one.
  ASSERT_EQ(got.children.size(), expected->children.size());
  for (size_t i = 0; i < got.children.size(); ++i) {
    EXPECT_EQ(got.children[i].serial, expected->children[i].serial);
    EXPECT_EQ(got.children[i].id, expected->children[i].id);
    EXPECT_EQ(got.children[i].value, expected->children[i].value);
  }
}

ModelEntry LeafEntry(const ModelLeaf& leaf) {
  ModelEntry entry;
  entry.self = leaf;
  return entry;
}

class ModelRun {
 public:
  explicit ModelRun(uint32_t seed) : random_(seed) {}

  void Run(int operations) {
    std::string path = NewPath("model");
    auto store = std::make_unique<MPersistentCompositeOnDisk>(Wide(path), 1, 0);
    for (int step = 0; step < operations && !::testing::Test::HasFatalFailure(); ++step) {
      SCOPED_TRACE(step);
      Step(*store, path);
    }
    CheckWalk(*store);
    EXPECT_EQ(store->GetError(), 0);
    store.reset();
    EXPECT_FALSE(Exists(path));
  }

 private:
  // Gives 0 to below - 1, so below must be positive. The standard fixes the sequence of mt19937,
  // so a seed repeats its run.
  int32_t Pick(int32_t below) { return static_cast<int32_t>(random_() % static_cast<uint32_t>(below)); }

  // Object ids come from a small range so that searches often match.
  GTestLeaf* NewLeaf() { return new GTestLeaf(Pick(12), ++values_); }

  MPersistentComponent* NewObject() {
    int kind = Pick(10);
    // With nothing stored yet, kinds 0 and 1 fall through and make a composite.
    if (kind < 2 && !stored_.empty()) {
      // A copy of an object stored earlier: the same serial number.
      const GCountedPtr& earlier = stored_[static_cast<size_t>(Pick(static_cast<int32_t>(stored_.size())))];
      auto* copy = static_cast<MPersistentComponent*>(earlier->copy());
      // A fresh value tells a copied leaf from its original, so a comparison shows which of two
      // records with one serial number was found.
      if (auto* leaf = dynamic_cast<GTestLeaf*>(copy)) leaf->value_ = ++values_;
      return copy;
    }
    if (kind < 4) {
      auto* composite = new MPersistentComposite(Pick(12));
      int children = Pick(4);
      for (int i = 0; i < children; ++i) composite->Insert(NewLeaf());
      return composite;
    }
    return NewLeaf();
  }

  // A key to search for: mostly one that the model holds.
  std::pair<Key, int32_t> NewKey() {
    Key key = static_cast<Key>(Pick(3));
    switch (key) {
      case Key::kClassId: return {key, Pick(2) == 0 ? GTestLeaf::kClassId : MPersistentComposite::kClassId};
      // Objects are made with ids 0 to 11, so 12 is a sure miss.
      case Key::kId: return {key, Pick(13)};
      case Key::kSerial:
        if (stored_.empty()) return {key, 0};
        // Objects since taken or replaced stay in stored_, so this serial number may no longer be
        // in the model.
        return {key, stored_[static_cast<size_t>(Pick(static_cast<int32_t>(stored_.size())))]->GetSerialNumber()};
    }
    return {key, 0};
  }

  std::optional<ModelEntry> Expected(const std::optional<Hit>& hit) const {
    if (!hit) return std::nullopt;
    const ModelEntry& entry = model_.entries[hit->entry];
    if (hit->child) return LeafEntry(entry.children[*hit->child]);
    return entry;
  }

  // A composite that loses its last child stays as an entry: it adds nothing to the count, but a
  // walk must still return it.
  void Remove(const Hit& hit) {
    ModelEntry& entry = model_.entries[hit.entry];
    if (hit.child) {
      entry.children.erase(entry.children.begin() + static_cast<std::ptrdiff_t>(*hit.child));
    } else {
      model_.entries.erase(model_.entries.begin() + static_cast<std::ptrdiff_t>(hit.entry));
    }
  }

  void Step(MPersistentCompositeOnDisk& store, const std::string& path) {
    int operation = Pick(100);
    auto [key, value] = NewKey();
    GTestLeaf probe;
    // Only the TakeEqual and PeekEqual calls use the probe; for other keys this number is not a
    // serial number.
    probe.SetSerialNumber(value);
    GCountedPtr out;
    if (operation < 35) {
      GCountedPtr object(NewObject());
      store.Store(object.Get());
      // Described after Store, so the model records the object as the call left it.
      model_.entries.push_back(Describe(*object));
      stored_.push_back(object);
    } else if (operation < 55) {
      std::optional<Hit> hit = model_.Find(key, value);
      if (key == Key::kClassId) store.TakeByClassId(out, static_cast<RWClassID>(value));
      if (key == Key::kId) store.TakeById(out, value);
      if (key == Key::kSerial) store.TakeEqual(out, &probe);
      ExpectSame(out, Expected(hit), "take");
      // Comes after Expected has copied the entry, because erasing shifts the indexes in the hit.
      if (hit) Remove(*hit);
    } else if (operation < 75) {
      std::optional<Hit> hit = model_.Find(key, value);
      if (key == Key::kClassId) store.PeekByClassId(out, static_cast<RWClassID>(value));
      if (key == Key::kId) store.FindHandleById(out, value);
      if (key == Key::kSerial) store.PeekEqual(out, &probe);
      ExpectSame(out, Expected(hit), "peek");
    } else if (operation < 90) {
      // The value stays the serial number drawn, now searched for as an id, so it hits only if
      // some object has that id.
      if (key == Key::kSerial) key = Key::kId;  // replacing by object is the iterator's
      std::optional<Hit> hit = model_.Find(key, value);
      GCountedPtr replacement(NewLeaf());
      int replaced = key == Key::kClassId ? store.ReplaceStoredByClassId(static_cast<RWClassID>(value), replacement.Get())
                                          : store.ReplaceStoredById(value, replacement.Get());
      // Only the first match is replaced, even when several records share the id or class.
      EXPECT_EQ(replaced, hit ? 1 : 0);
      if (hit) {
        ModelLeaf leaf = Describe(*replacement.As<GTestLeaf>());
        ModelEntry& entry = model_.entries[hit->entry];
        if (hit->child) {
          entry.children[*hit->child] = leaf;
        } else {
          // A composite hit itself is replaced together with its children: with three of them, the
          // count drops by two.
          entry = LeafEntry(leaf);
        }
      }
    } else if (operation < 96) {
      EXPECT_EQ(store.Count(), model_.Count());
    } else if (operation < 98) {
      // Nothing reopens the store here, so later steps also check that its calls work after Close.
      store.Close();
    } else {
      // Another handle on the same file, then back to the first.
      MPersistentCompositeOnDisk other(Wide(path), 0, 0);
      // The first store is not closed beforehand, so its changes must already be visible through
      // this handle.
      EXPECT_EQ(other.Count(), model_.Count());
      CheckWalk(other);
    }
  }

  void CheckWalk(MPersistentCompositeOnDisk& store) {
    std::unique_ptr<MComponentIterator> walk(store.CreateIterator());
    size_t index = 0;
    while (walk->Advance()) {
      // Stops a walk that returns too many objects before it indexes past the model; the check
      // after the loop catches too few.
      ASSERT_LT(index, model_.entries.size());
      GCountedPtr current(walk->Current());
      ExpectSame(current, model_.entries[index], "walk");
      ++index;
    }
    EXPECT_EQ(index, model_.entries.size());
  }

  std::mt19937 random_;
  Model model_;
  std::vector<GCountedPtr> stored_;
  // Raised before each use, so leaves made in a run get distinct values starting at 1.
  int32_t values_ = 0;
};

}  // namespace

class StoreModelTest : public StoreTest {};

TEST_F(StoreModelTest, ThousandsOfRandomOperationsAgreeWithTheModel) {
  int live = GTestLeaf::live;
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    ModelRun(seed).Run(2500);
  }
  // Each ModelRun is a temporary, gone with its stored_ references by the end of its statement, so
  // a leaf still alive here has leaked.
  EXPECT_EQ(GTestLeaf::live, live);
}
