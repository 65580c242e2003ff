// Public DEVMODE fields: table tests of the mapping in both directions
// (colour against the model colour mode, duplex against orientation, copies,
// collate) and reads bounded by dmSize.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "settings/attributecomposite.h"
#include "settings/devmodefields.h"
#include "settings/valueattribute.h"

namespace {

using namespace DevmodeFields;
using Bytes = std::vector<uint8_t>;

class FakeContext : public GDevmodeContext {
 public:
  int16_t mode = 0;
  std::map<int32_t, int16_t> config;
  const void* SchemaKey() const override { return this; }
  MPersistentComponent* NewDefaultSettings() const override { return nullptr; }
  MPersistentComponent* FindConfigurationNode(int32_t) const override { return nullptr; }
  std::u16string PrinterName() const override { return u"P"; }
  std::u16string DriverName() const override { return u"D"; }
  uint32_t ApplicationFlags() const override { return 0; }
  int16_t SerialisationKind() const override { return 1; }
  bool ConfigurationValue(int32_t id, int16_t* value) const override {
    auto it = config.find(id);
    if (it == config.end()) return false;
    *value = it->second;
    return true;
  }
  int16_t ModelColourMode() const override { return mode; }
};

struct Tree {
  Tree() : node(new GAttributeComposite(360)) {}
  ~Tree() { DeleteIfUnreferenced(node); }
  void Set(int32_t id, int16_t v) {
    if (auto* a = dynamic_cast<GValueAttribute*>(node->FindById(id))) a->SetValue(v);
    else node->Insert(new GValueAttribute(v, id));
  }
  int16_t Get(int32_t id) { return dynamic_cast<GValueAttribute*>(node->FindById(id))->GetValue(); }
  MPersistentComponent* node;
};

Bytes Public(uint32_t fields) {
  Bytes d(220, 0);
  d[68] = 220;
  Write(d, kFields, static_cast<int32_t>(fields));
  return d;
}
int32_t Get(const Bytes& d, Field f) {
  int32_t v = -1;
  Read(d, f, &v);
  return v;
}

struct ColourToPublic {
  int16_t has294, c294, has296, c296, mode;
  int32_t dmColor;
  bool bit;
};

TEST(DevmodeFieldsColour, TreeToPublicTable) {
  const ColourToPublic rows[] = {
      {1, 1, 1, 0, 0, 2, true},  {1, 1, 1, 1, 0, 1, true},  {1, 1, 1, 3, 1, 1, true},
      {1, 1, 1, 2, 1, 2, true},  {1, 1, 1, 0, 2, 2, false}, {1, 1, 0, 0, 0, 0, false},
      {1, 0, 1, 1, 0, 2, true},  {0, 0, 1, 1, 2, 2, true},
  };
  for (const auto& r : rows) {
    FakeContext context;
    context.mode = r.mode;
    Tree t;
    if (r.has294) t.Set(294, r.c294);
    if (r.has296) t.Set(296, r.c296);
    Bytes d = Public(0);
    SettingsToPublic(context, t.node, d);
    SCOPED_TRACE(testing::Message() << "294 " << r.c294 << " 296 " << r.c296 << " M " << r.mode);
    if (r.dmColor != 0) EXPECT_EQ(Get(d, kColor), r.dmColor);
    EXPECT_EQ((Get(d, kFields) & kDmColor) != 0, r.bit);
  }
}

TEST(DevmodeFieldsColour, PublicToTreeTable) {
  struct Row {
    int32_t dmColor;
    int16_t mode;
    int16_t expected296;
  };
  const Row rows[] = {{1, 0, 1}, {1, 1, 1}, {1, 2, 3}, {2, 0, 1}, {2, 1, 0}, {2, 2, 3}, {2, 3, 3}, {5, 1, 9}};
  for (const auto& r : rows) {
    FakeContext context;
    context.mode = r.mode;
    Tree t;
    t.Set(294, 1);
    t.Set(296, 9);
    Bytes d = Public(kDmColor);
    Write(d, kColor, r.dmColor);
    PublicToSettings(context, d, t.node);
    EXPECT_EQ(t.Get(296), r.expected296) << "dmColor " << r.dmColor << " M " << r.mode;
  }
}

TEST(DevmodeFieldsDuplex, BothDirections) {
  struct Row {
    int16_t orientation, duplex;
    int32_t dmDuplex;
  };
  const Row rows[] = {{0, 1, 3}, {0, 2, 2}, {90, 1, 2}, {90, 2, 3}, {0, 0, 1}, {180, 1, 3}, {270, 2, 3}};
  for (const auto& r : rows) {
    FakeContext context;
    Tree t;
    t.Set(265, r.orientation);
    t.Set(253, r.duplex);
    Bytes d = Public(0);
    SettingsToPublic(context, t.node, d);
    EXPECT_EQ(Get(d, kDuplex), r.dmDuplex) << r.orientation << "/" << r.duplex;
    t.Set(253, 7);
    PublicToSettings(context, d, t.node);
    EXPECT_EQ(t.Get(253), r.duplex) << r.orientation << "/" << r.duplex;
  }
}

TEST(DevmodeFieldsIcm, TreeWritesMethodTwoForEveryMethod) {
  for (int16_t method : {1, 2, 3}) {
    FakeContext context;
    Tree t;
    t.Set(298, 1);
    t.Set(350, method);
    t.Set(351, 2);
    Bytes d = Public(0);
    SettingsToPublic(context, t.node, d);
    EXPECT_EQ(Get(d, kICMMethod), 2);
    EXPECT_EQ(Get(d, kICMIntent), 3);
    EXPECT_NE(Get(d, kFields) & kDmICMMethod, 0);
  }
}

TEST(DevmodeFieldsMisc, CopiesAndCollate) {
  FakeContext context;
  context.config[231] = 1;
  Tree t;
  t.Set(291, 4);
  t.Set(292, 1);
  Bytes d = Public(kDmCopies | kDmCollate);
  Write(d, kCopies, 0);
  Write(d, kCollate, 5);
  PublicToSettings(context, d, t.node);
  EXPECT_EQ(t.Get(291), 1);
  EXPECT_EQ(t.Get(292), 1);  // dmCollate 5: unchanged
  Write(d, kFields, 0);
  PublicToSettings(context, d, t.node);
  EXPECT_EQ(t.Get(292), 0);
}

TEST(DevmodeFieldsBounds, FieldsBeyondDmSizeAreNotRead) {
  FakeContext context;
  Tree t;
  t.Set(253, 1);
  t.Set(265, 0);
  t.Set(291, 4);
  Bytes d = Public(kDmDuplex | kDmCopies);
  Write(d, kDuplex, 2);
  Write(d, kCopies, 9);
  d[68] = 90;  // dmSize ends before dmDuplex, after dmCopies
  PublicToSettings(context, d, t.node);
  EXPECT_EQ(t.Get(253), 1);
  EXPECT_EQ(t.Get(291), 9);
  Bytes tiny(70, 0);
  tiny[68] = 220;  // claims more than supplied
  PublicToSettings(context, tiny, t.node);
  EXPECT_EQ(t.Get(291), 9);
}

}  // namespace
