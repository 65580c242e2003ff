// Test doubles around the user-mode factory: contexts are opaque tokens mapped
// to printer names and compact-pool flags, and each test gets its own state
// store directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/component.h"
#include "core/osfwin32.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "tests/fixtures/statestore.h"

// A context token; the factory never looks inside it.
inline GDriverContext* TestContext(int n) {
  return reinterpret_cast<GDriverContext*>(static_cast<uintptr_t>(0x1000 + 0x10 * n));
}

inline constexpr int32_t kCompactMarker = 0x4D504354;

class TestFactory : public GOSFactoryWin32 {
 public:
  std::map<GDriverContext*, std::u16string> names;
  std::map<GDriverContext*, int16_t> compactFlags;
  std::map<GDriverContext*, uint32_t> handles;

  std::u16string ContextPrinterName(GDriverContext* context) override {
    auto it = names.find(context);
    return it == names.end() ? std::u16string() : it->second;
  }
  int16_t ContextCompactPoolFlag(GDriverContext* context) override {
    auto it = compactFlags.find(context);
    return it == compactFlags.end() ? 0 : it->second;
  }
  uint32_t GetPrinterHandle(GDriverContext* context) override {
    auto it = handles.find(context);
    return it == handles.end() ? 0 : it->second;
  }
  // Stand-in for the compact codec: a marker, then the object stream.
  bool SaveCompactPool(GDriverContext*, RWvostream& stream, const MPersistentComponent* tree) override {
    stream << kCompactMarker;
    RWWriteObject(stream, tree);
    return stream.good();
  }
  MPersistentComponent* RestoreCompactPool(GDriverContext*, RWvistream& stream) override {
    int32_t marker = 0;
    stream >> marker;
    if (marker != kCompactMarker) {
      stream.setFail();
      return nullptr;
    }
    return RWReadObjectAs<MPersistentComponent>(stream);
  }
};

// A fresh state store per test, removed afterwards.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("state");
  }
  void TearDown() override {
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }
  // Factories replace one another and the last one is deleted at tear-down,
  // so they are made on the heap.
  TestFactory& MakeFactory() { return *new TestFactory; }
  // Adds a printer record and maps context n to it.
  void AddPrinter(TestFactory& factory, int n, const std::string& name) {
    ASSERT_TRUE(SpoolerAddPrinter({name, "Model", "LPT1:", "/nonexistent/model.dat", {}, "RAW"}));
    factory.names[TestContext(n)] = std::u16string(name.begin(), name.end());
  }
  std::filesystem::path directory_;
};
