/*
 * Checks how providers answer capability masks and how a registry files them by name, counts them
 * and asks them in turn for ports or query sessions. The fake providers carry a fixed mask and a
 * switch that makes them decline, and each fake port remembers the provider name it was made
 * under, so a test can see who answered. The remaining tests cover the classification of port
 * names, the base printer identity, and the stored form, comparison and restoring of a descriptor.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/configuration.h"
#include "core/printeridentity.h"
#include "core/provider.h"
#include "core/querysession.h"
#include "core/xnldescriptor.h"
#include "pipeline/outputport.h"
#include "tests/core/recordtest.h"

using namespace recordtest;

namespace {

// Performs no output: the operations just answer 0. Its purpose is maker, which holds the name the
// registry passed to CreatePort.
class FakePort : public GOutputPort {
 public:
  explicit FakePort(std::string maker) : maker(std::move(maker)) {}
  uint16_t Open(const std::u16string&) override { return 0; }
  uint16_t StartJob() override { return 0; }
  uint16_t IsDown() override { return 0; }
  uint16_t RawWrite(const void*, uint32_t, uint32_t) override { return 0; }
  uint16_t Write(const std::string&, uint32_t) override { return 0; }
  uint16_t EndJob() override { return 0; }
  uint16_t Close() override { return 0; }
  uint16_t Abort() override { return 0; }
  bool IsValid() override { return true; }
  std::string maker;
};

// Sets a model name in the constructor, so a test can tell that the session it received was made
// here.
class FakeSession : public GQuerySession {
 public:
  FakeSession(GProvider* provider, GDriverContext* context, const std::u16string& argument)
      : GQuerySession(provider, context, argument) {
    SetModelName("Model 9");
  }
  bool IsValid() const override { return true; }
  int32_t Query(GConfiguration*, bool) override { return 0; }
};

// With makes set to false it returns null for ports and queries while still claiming its
// capabilities, which forces the registry to go on to the next provider.
class FakeProvider : public GProvider {
 public:
  FakeProvider(uint32_t capabilities, bool makes) : capabilities_(capabilities), makes_(makes) {}
  RWCollectable* newSpecies() const override { return nullptr; }
  RWCollectable* copy() const override { return nullptr; }
  uint32_t GetCapabilities() const override { return capabilities_; }
  GOutputPort* CreatePort(GDevice*, const std::string& name, uint32_t, const std::u16string&) override {
    return makes_ ? new FakePort(name) : nullptr;
  }
  GQuerySession* CreateQuery(GDriverContext* context, const std::string&, uint32_t,
                             const std::u16string& argument) override {
    return makes_ ? new FakeSession(this, context, argument) : nullptr;
  }

 private:
  uint32_t capabilities_;
  bool makes_;
};

TEST(Provider, BaseBehaviour) {
  FakeProvider provider(3, true);
  provider.SetSerialNumber(2);
  EXPECT_TRUE(provider.IsKindOf(952) && provider.IsKindOf(751));
  EXPECT_FALSE(RWFactory::Instance().isRegistered(952));
  EXPECT_FALSE(provider.IsDeepEqual(&provider));
  // The stored form is the component part followed by version 1. That version is the provider's
  // only own field, hence the own size of 4 below.
  EXPECT_EQ(SaveGuts(provider), std::vector<uint8_t>(Bytes().component(0, 2).u32(1)));
  EXPECT_EQ(OwnStoredSize(provider), 4u);
  // The version is read and not checked.
  EXPECT_TRUE(RestoreGuts(provider, Bytes().component(0, 2).u32(7)));

  struct Case {
    uint32_t mask;
    int32_t supported;
  } cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 0}, {0x10000, 0}, {0x10003, 0}};
  // A mask is supported when all its bits are among the capabilities. With 3, mask 0 asks for
  // nothing and passes, while 0x10003 fails because of the one missing bit.
  for (const Case& c : cases) EXPECT_EQ(provider.Supports(c.mask), c.supported) << std::hex << c.mask;
  GProvider& base = provider;
  // The qualified calls bypass the fake's overrides and reach the base versions, which create
  // nothing.
  EXPECT_EQ(base.GProvider::CreatePort(nullptr, "x", 0, u"LPT1:"), nullptr);
  EXPECT_EQ(base.GProvider::CreateQuery(nullptr, "x", 0, u""), nullptr);
}

TEST(ProviderRegistry, Registration) {
  GProviderRegistry registry;
  // These are declared after the registry and so destroyed before it. The registry must neither
  // own them nor use them in its destructor.
  FakeProvider spooler(3, true), query(0x10000, true), both(0x10003, true), none(0, true);
  struct Case {
    GProvider* provider;
    const char* name;
    int32_t answer;
  } cases[] = {
      {&spooler, "Basic Spooler", 0}, {&spooler, "Basic Spooler", 1}, {&query, "Basic Spooler", 1},
      {&query, "QVQRL 1.0", 0},       {&both, "Both", 0},             {&none, "None", 0},
  };
  // A name can be taken only once, even across the two lists: the query provider is refused as
  // "Basic Spooler" although the holder of that name is a port provider. An answer of 0 means
  // accepted.
  for (const Case& c : cases) EXPECT_EQ(registry.Register(c.provider, c.name), c.answer) << c.name;

  EXPECT_EQ(registry.FindProvider("Basic Spooler"), &spooler);
  EXPECT_EQ(registry.FindProvider("basic spooler"), nullptr);  // names are case-sensitive
  EXPECT_EQ(registry.FindProvider("QVQRL 1.0"), &query);
  EXPECT_EQ(registry.FindProvider("None"), nullptr);  // mask 0 lands in neither list

  struct Count {
    uint32_t mask;
    uint32_t count;
  } counts[] = {{0x10001, 2}, {0x10000, 2}, {1, 2}, {3, 2}, {4, 0}, {0, 0}};
  // A provider must support the whole mask and is counted once for each list searched. For 0x10001
  // only "Both" qualifies, but it stands in both lists and gives 2; for 0x10000 the query list
  // alone gives 2.
  for (const Count& c : counts) EXPECT_EQ(registry.CountProviders(c.mask), c.count) << std::hex << c.mask;

  EXPECT_EQ(registry.Unregister("Both"), 0);
  // Removing an unknown name is answered with 0 too, so the result does not tell whether anything
  // was removed.
  EXPECT_EQ(registry.Unregister("Unknown"), 0);
  // Without "Both" no provider has all the bits of 0x10001, so the count drops from 2 to 0.
  EXPECT_EQ(registry.CountProviders(0x10001), 0u);
  EXPECT_EQ(registry.CountProviders(0x10000), 1u);
  // Unregistering frees the name for use again.
  EXPECT_EQ(registry.Register(&both, "Both"), 0);
}

TEST(ProviderRegistry, CreatePortWalksInOrder) {
  GProviderRegistry registry;
  FakeProvider refuses(3, false), first(1, true), second(3, true);
  registry.Register(&refuses, "refuses");
  registry.Register(&first, "first");
  registry.Register(&second, "second");

  struct Case {
    uint32_t mask;
    const char* maker;  // null: no port
  } cases[] = {{0, "first"}, {1, "first"}, {2, "second"}, {3, "second"}, {4, nullptr}};
  // Providers are asked in order of registration. "refuses" supports masks 0 to 3 but returns
  // null, so the walk continues; mask 2 also passes over "first", which has only bit 1, and mask 4
  // finds nobody.
  for (const Case& c : cases) {
    std::unique_ptr<GOutputPort> port(registry.CreatePort(nullptr, u"LPT1:", c.mask));
    if (c.maker == nullptr) {
      EXPECT_EQ(port, nullptr);
    } else {
      ASSERT_NE(port, nullptr);
      EXPECT_EQ(static_cast<FakePort*>(port.get())->maker, c.maker);
    }
  }
  EXPECT_EQ(registry.CreateQuery(nullptr, u"LPT1:", 0x10000), nullptr);
}

TEST(ProviderRegistry, CreateQueryHandsOverTheArgument) {
  GProviderRegistry registry;
  FakeProvider query(0x10000, true);
  registry.Register(&query, kDeviceQueryProviderName);
  std::unique_ptr<GQuerySession> session(registry.CreateQuery(nullptr, u"IP_10.0.0.9", 0x10000));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->GetProvider(), &query);
  EXPECT_EQ(session->GetArgument(), u"IP_10.0.0.9");
  EXPECT_EQ(session->GetModelName(), "Model 9");
  EXPECT_EQ(session->GetText(), "");
}

TEST(ProviderRegistry, LibraryRegistryIsOne) { EXPECT_EQ(&GetProviderRegistry(), &GetProviderRegistry()); }

// Upper and lower case are treated alike. LPT and COM need a single digit, with or without a
// colon, so "LPT10" is kPortOther; "FILE" does need its colon. Other names ending in a colon, such
// as "LPTX:", are kPortNamed.
TEST(PortNames, Classification) {
  struct Case {
    std::u16string name;
    PortKind kind;
  } cases[] = {
      {u"\\\\server\\printer", kPortNetwork},
      {u"LPT1:", kPortParallel},
      {u"lpt1", kPortParallel},
      {u"LPT10", kPortOther},
      {u"LPTX:", kPortNamed},
      {u"COM2:", kPortSerial},
      {u"com3", kPortSerial},
      {u"FILE:", kPortFile},
      {u"file:", kPortFile},
      {u"FILE", kPortOther},
      {u"Ne00:", kPortNamed},
      {u"USB001", kPortOther},
      {u"", kPortOther},
      {u"Drucker\u00E4:", kPortNamed},
  };
  for (const Case& c : cases) {
    // Cutting each character down to one byte affects only the failure message, not the
    // comparison.
    EXPECT_EQ(ClassifyPortName(c.name), c.kind) << std::string(c.name.begin(), c.name.end());
  }
}

class TestIdentity : public GPrinterIdentity {
 public:
  int IsSameDriver(const GPrinterIdentity&) const override { return 1; }
};

// The base class answers 0 even when an identity is compared with itself.
TEST(PrinterIdentity, BaseKnowsNoPrinter) {
  TestIdentity a, b;
  EXPECT_EQ(a.IsSamePrinter(b), 0);
  EXPECT_EQ(a.IsSamePrinter(a), 0);
}

TEST(XNLDescriptor, StoredFormAndSize) {
  // The explicit length of 10 is needed because the data begins with a zero byte, where a plain C
  // string would end.
  GXNLDescriptor descriptor(u"Status", -2, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\xFF", 10));
  descriptor.SetSerialNumber(3);
  std::vector<uint8_t> expected = Bytes()
                                      .component(0, 3)
                                      .u32(1)
                                      .wstr(u"Status")
                                      .i32(-2)
                                      .str(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\xFF", 10));
  EXPECT_EQ(SaveGuts(descriptor), expected);
  // 4 for the version, 4 + 12 for the six-character name, 4 for the number and 4 + 10 for the data
  // make 38.
  EXPECT_EQ(OwnStoredSize(descriptor), 38u);
  EXPECT_EQ(FileStoreBytes(&descriptor), RWRecursiveStoreSize(&descriptor));
  EXPECT_TRUE(descriptor.IsKindOf(956) && descriptor.IsKindOf(751));
  // Only the interface library registers it.
  EXPECT_EQ(RWFactory::Instance().isRegistered(956), !kKernelMode);

  GXNLDescriptor back;
  ASSERT_TRUE(RestoreGuts(back, SaveGuts(descriptor)));
  EXPECT_EQ(back.GetName(), u"Status");
  EXPECT_EQ(back.GetNumber(), -2);
  EXPECT_EQ(back.GetData(), descriptor.GetData());
}

TEST(XNLDescriptor, EqualityAndOrder) {
  GXNLDescriptor a(u"Tray", 1, "abc"), b(u"Tray", 2, "xyz"), c(u"Trax", 1, "abc");
  // Deep equality looks at the name only: a and b differ in number and data and still count as
  // equal.
  EXPECT_TRUE(a.IsDeepEqual(&b));
  EXPECT_FALSE(a.IsDeepEqual(&c));
  EXPECT_EQ(c.NameLess(a), 1);
  EXPECT_EQ(a.NameLess(c), 0);
  EXPECT_EQ(a.NameLess(b), 0);
}

TEST(XNLDescriptor, OtherVersionLeavesTheFields) {
  GXNLDescriptor descriptor(u"Keep", 5, "d");
  // Version 2 is refused before any of the descriptor's own fields is assigned, so the old values
  // remain.
  EXPECT_FALSE(RestoreGuts(descriptor, Bytes().component(0, 3).u32(2).wstr(u"New").i32(1).str("x")));
  EXPECT_EQ(descriptor.GetName(), u"Keep");
  EXPECT_EQ(descriptor.GetNumber(), 5);
  EXPECT_EQ(descriptor.GetData(), "d");
}

}  // namespace
