// The device-query provider's stored form with its two object stores, and the
// publication of the first store's objects in the machine registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/qrlprovider.h"
#include "platform/os/registry.h"
#include "platform/os/store.h"
#include "tests/core/recordtest.h"
#include "tests/fixtures/statestore.h"

using namespace recordtest;

namespace {

constexpr char kKey[] = "Software\\Quvantis\\QV Quorell\\QvrdbObjects";

GQRLObject* Object(const std::u16string& name, const std::string& bytes, int32_t serial) {
  auto* object = new GQRLObject(name, bytes);
  object->SetSerialNumber(serial);
  return object;
}

// A provider of serial 2 whose stores have serials 3 and 4; store 0 holds
// "Alpha" (three bytes, one of them 0) and "Empty" (no bytes), store 1 "Beta".
std::unique_ptr<GQRLProvider> FilledProvider() {
  auto provider = std::make_unique<GQRLProvider>();
  provider->SetSerialNumber(2);
  provider->ObjectStore(0).SetSerialNumber(3);
  provider->ObjectStore(1).SetSerialNumber(4);
  provider->ObjectStore(0).Insert(Object(u"Alpha", std::string("\x01\x00\xFF", 3), 5));
  provider->ObjectStore(0).Insert(Object(u"Empty", "", 6));
  provider->ObjectStore(1).Insert(Object(u"Beta", "b", 7));
  return provider;
}

// The provider part: component, the base's version 1, its own version 1.
Bytes ProviderHead() { return Bytes().component(0, 2).u32(1).i32(1); }

// A store: the attribute part (component, version 1, state 1), version 1,
// the child count.
Bytes& StoreHead(Bytes& b, int32_t serial, uint32_t count) { return b.component(0, serial).i32(1).i32(1).i32(1).u32(count); }

// An object's first occurrence: ':' 958 '{', attribute part, version 1, the
// wide name, the byte string, '}'.
Bytes& ObjectRecord(Bytes& b, int32_t serial, const std::u16string& name, const std::string& bytes) {
  return b.u8(0x3A).u16(958).u8(0x7B).component(0, serial).i32(1).i32(1).i32(1).wstr(name).str(bytes).u8(0x7D);
}

std::vector<uint8_t> FilledBytes() {
  Bytes b = ProviderHead();
  StoreHead(b, 3, 2);
  ObjectRecord(b, 5, u"Alpha", std::string("\x01\x00\xFF", 3));
  ObjectRecord(b, 6, u"Empty", "");
  StoreHead(b, 4, 1);
  ObjectRecord(b, 7, u"Beta", "b");
  return b;
}

TEST(QRLProviderStoredForm, EmptyAndFilledStoresFollowTheVersion) {
  GQRLProvider empty;
  empty.SetSerialNumber(2);
  empty.ObjectStore(0).SetSerialNumber(3);
  empty.ObjectStore(1).SetSerialNumber(4);
  Bytes expectedEmpty = ProviderHead();
  StoreHead(expectedEmpty, 3, 0);
  StoreHead(expectedEmpty, 4, 0);
  EXPECT_EQ(SaveGuts(empty), std::vector<uint8_t>(expectedEmpty));

  std::unique_ptr<GQRLProvider> filled = FilledProvider();
  EXPECT_EQ(SaveGuts(*filled), FilledBytes());
  // The size estimate is what the file store writes.
  EXPECT_EQ(FileStoreBytes(filled.get()), RWRecursiveStoreSize(filled.get()));
  EXPECT_EQ(FileStoreBytes(&empty), RWRecursiveStoreSize(&empty));
}

TEST(QRLProviderStoredForm, RestoredProviderIsDeeplyEqualAndDifferencesShow) {
  std::unique_ptr<GQRLProvider> filled = FilledProvider();
  GQRLProvider back;
  back.ObjectStore(1).Insert(new GQRLObject(u"Stale", "x"));
  ASSERT_TRUE(RestoreGuts(back, FilledBytes()));
  EXPECT_TRUE(back.IsDeepEqual(filled.get()));
  EXPECT_TRUE(filled->IsDeepEqual(&back));
  ASSERT_EQ(back.ObjectStore(0).Count(), 2u);
  auto* alpha = dynamic_cast<GQRLObject*>(back.ObjectStore(0).At(0));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->Name(), u"Alpha");
  EXPECT_EQ(alpha->Bytes(), std::string("\x01\x00\xFF", 3));
  EXPECT_EQ(back.ObjectStore(1).Count(), 1u);

  // A copy is equal; one more byte in either store, or another id, is not.
  GQRLProvider copy(*filled);
  EXPECT_TRUE(copy.IsDeepEqual(filled.get()));
  GQRLProvider other;
  EXPECT_FALSE(other.IsDeepEqual(filled.get()));
  for (int32_t store = 0; store < GQRLProvider::kStoreCount; ++store) {
    std::unique_ptr<GQRLProvider> changed = FilledProvider();
    changed->ObjectStore(store).Insert(new GQRLObject(u"Beta", "b"));
    EXPECT_FALSE(changed->IsDeepEqual(filled.get())) << store;
  }
  std::unique_ptr<GQRLProvider> renumbered = FilledProvider();
  renumbered->SetId(5);
  EXPECT_FALSE(renumbered->IsDeepEqual(filled.get()));
}

TEST(QRLProviderStoredForm, DamagedStreamsFail) {
  const std::vector<uint8_t> whole = FilledBytes();
  for (size_t length = 0; length < whole.size(); ++length) {
    GQRLProvider provider;
    EXPECT_FALSE(RestoreGuts(provider, std::vector<uint8_t>(whole.begin(), whole.begin() + length))) << length;
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"another version", Bytes().component(0, 2).u32(1).i32(2)},
      {"a count beyond the data", [] {
         Bytes b = ProviderHead();
         return std::vector<uint8_t>(StoreHead(b, 3, 0x1FFFFFFF));
       }()},
      {"a byte string longer than the data", [] {
         Bytes b = ProviderHead();
         StoreHead(b, 3, 1);
         b.u8(0x3A).u16(958).u8(0x7B).component(0, 5).i32(1).i32(1).i32(1).wstr(u"A").u32(0x7FFFFFF0).u32(0x7FFFFFF0);
         return std::vector<uint8_t>(b);
       }()},
  };
  for (const Case& c : cases) {
    GQRLProvider provider;
    EXPECT_FALSE(RestoreGuts(provider, c.bytes)) << c.name;
  }
}

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = teststate::UseFreshStore("qrlpublish"); }
  void TearDown() override { teststate::CloseStore(directory_); }

  std::filesystem::path directory_;
};

TEST_F(PublishTest, ObjectsWithBytesBecomeBinaryValuesOfTheKey) {
  std::unique_ptr<GQRLProvider> provider = FilledProvider();
  // Without the key nothing is written.
  EXPECT_EQ(provider->PublishObjects(), 0);
  EXPECT_FALSE(RegistryKeyExists(kRegRootLocalMachine, kKey));

  ASSERT_TRUE(RegistryCreateKey(kRegRootLocalMachine, kKey));
  EXPECT_EQ(provider->PublishObjects(), 1);
  RegistryValue value;
  ASSERT_TRUE(RegistryGetValue(kRegRootLocalMachine, kKey, "Alpha", &value));
  EXPECT_EQ(value.type, kRegBinary);
  EXPECT_EQ(value.data, (std::vector<uint8_t>{1, 0, 0xFF}));
  // No bytes, no value; the second store is not published.
  EXPECT_FALSE(RegistryGetValue(kRegRootLocalMachine, kKey, "Empty", &value));
  EXPECT_FALSE(RegistryGetValue(kRegRootLocalMachine, kKey, "Beta", &value));

  // An empty first store publishes nothing and succeeds.
  GQRLProvider empty;
  EXPECT_EQ(empty.PublishObjects(), 1);
}

TEST_F(PublishTest, AFailedWriteAnswersZero) {
  ASSERT_TRUE(RegistryCreateKey(kRegRootLocalMachine, kKey));
  std::unique_ptr<GQRLProvider> provider = FilledProvider();
  StoreFailWritesAfter(0);
  EXPECT_EQ(provider->PublishObjects(), 0);
  StoreFailWritesAfter(-1);
  RegistryValue value;
  EXPECT_FALSE(RegistryGetValue(kRegRootLocalMachine, kKey, "Alpha", &value));
}

}  // namespace
