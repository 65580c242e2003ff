// The attribute objects the path calls reuse: a colour or pen given again
// while it is among the last thirty-two of its kind answers the very object
// built for it, any other builds afresh in the place of the oldest; whatever
// the colours' hashes share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "core/component.h"
#include "pipeline/brush.h"
#include "pipeline/pen.h"
#include "winnt/pathattributes.h"

namespace {

constexpr size_t kKept = 32;

// Runs `keys` through `get` and checks each answer against a model of the
// last kKept keys: a kept key answers the object it answered before, a new
// one a fresh object. Every answer is held, so a fresh one never reuses the
// memory of one it should differ from.
template <typename Get>
void CheckAgainstModel(const std::vector<uint64_t>& keys, const Get& get) {
  std::deque<uint64_t> kept;
  std::map<uint64_t, GCountedRef> answers;
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    const uint64_t key = keys[i];
    const bool hit = std::find(kept.begin(), kept.end(), key) != kept.end();
    MPersistentComponent* object = get(key);
    ASSERT_NE(object, nullptr);
    GCountedRef& before = answers[key];
    if (hit) {
      EXPECT_EQ(object, before.Get());
    } else {
      EXPECT_NE(object, before.Get());
      kept.push_back(key);
      if (kept.size() > kKept) kept.pop_front();
    }
    before = object;
  }
}

uint32_t Mixed(uint32_t i) { return (i * 2654435761u) & 0xFFFFFF; }

TEST(PathAttributes, BrushesAndPensAreReusedWhileAmongTheLastOfTheirKind) {
  struct Case {
    const char* name;
    std::vector<uint64_t> keys;
  };
  std::vector<Case> cases;
  {
    Case c{"all kept, asked again in reverse", {}};
    for (uint32_t i = 0; i < kKept; ++i) c.keys.push_back(Mixed(i));
    for (uint32_t i = kKept; i-- > 0;) c.keys.push_back(Mixed(i));
    cases.push_back(c);
  }
  {
    Case c{"one more than kept, then the oldest", {}};
    for (uint32_t i = 0; i <= kKept; ++i) c.keys.push_back(Mixed(i));
    c.keys.push_back(Mixed(0));
    c.keys.push_back(Mixed(kKept));
    cases.push_back(c);
  }
  {
    // Keys 256 apart share their low byte; keys a multiple of 2^56 apart
    // share the top bytes of their products.
    Case c{"crowded hashes", {}};
    for (uint32_t round = 0; round < 3; ++round)
      for (uint32_t i = 0; i < 40; ++i) c.keys.push_back(i * 256 + round % 2);
    cases.push_back(c);
  }
  {
    Case c{"a walk over forty colours", {}};
    uint32_t state = 7;
    for (int i = 0; i < 2000; ++i) {
      state = state * 1103515245u + 12345u;
      c.keys.push_back(Mixed((state >> 16) % 40));
    }
    cases.push_back(c);
  }
  {
    Case c{"black and white", {0, 0xFFFFFF, 0, 0, 0xFFFFFF}};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GPathAttributesNT brushes;
    CheckAgainstModel(c.keys, [&](uint64_t key) { return brushes.SolidBrush(static_cast<uint32_t>(key)); });
    // Pens are kept by colour and width alike.
    GPathAttributesNT pens;
    std::vector<uint64_t> penKeys;
    for (uint64_t key : c.keys) penKeys.push_back(key % 7 << 32 | key);
    CheckAgainstModel(penKeys, [&](uint64_t key) {
      return pens.SolidPen(static_cast<uint32_t>(key), static_cast<int16_t>(key >> 32));
    });
    brushes.Clear();
    pens.Clear();
  }
}

TEST(PathAttributes, AReusedObjectIsMarkedPendingAgainAndKeepsItsValues) {
  GPathAttributesNT attributes;
  GBrush* brush = attributes.SolidBrush(0x102030);
  GPen* pen = attributes.SolidPen(0x405060, 5);
  brush->SetState(0);
  pen->SetState(0);
  EXPECT_EQ(attributes.SolidBrush(0x102030), brush);
  EXPECT_EQ(attributes.SolidPen(0x405060, 5), pen);
  EXPECT_EQ(brush->GetState(), 1);
  EXPECT_EQ(pen->GetState(), 1);
  EXPECT_EQ(pen->GetWidth(), 5);
  // Another width is another pen.
  GCountedRef held(pen);
  EXPECT_NE(attributes.SolidPen(0x405060, 6), pen);
  attributes.Clear();
}

}  // namespace
