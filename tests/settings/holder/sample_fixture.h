// A holder on the sample colour laser model exactly as built (compact
// settings form, colour controls in the page settings), through the
// production factory and driver server, with a fresh state store per test.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pipeline/peripheral.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "platform/os/spooler.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/devmodeholder.h"
#include "settings/drvrsrvr.h"
#include "tests/fixtures/statestore.h"
#include "tests/settings/holder/holder_fixture.h"

namespace sampletest {

namespace A = AttributeId;
using Bytes = std::vector<uint8_t>;

inline Bytes Zlib(std::span<const uint8_t> raw) {
  Bytes packed(compressBound(raw.size()));
  uLongf length = packed.size();
  EXPECT_EQ(compress(packed.data(), &length, raw.data(), raw.size()), Z_OK);
  packed.resize(length);
  return packed;
}

// A tree as one collectable on a portable-text stream: the older form of
// DEVMODE blobs and pools.
inline Bytes PortableText(const MPersistentComponent* tree) {
  RWVectorSink sink;
  RWpostream stream(sink);
  RWWriteObject(stream, tree);
  return sink.Take();
}

// `dm` with its blob replaced by `blob`.
inline Bytes WithBlob(Bytes dm, const Bytes& blob) {
  EXPECT_LE(blob.size(), 902u);
  std::fill(dm.begin() + 270, dm.end(), 0);
  std::copy(blob.begin(), blob.end(), dm.begin() + 270);
  dm[266] = static_cast<uint8_t>(blob.size());
  dm[267] = static_cast<uint8_t>(blob.size() >> 8);
  return dm;
}

class SampleModelTest : public ::testing::Test {
 protected:
  static constexpr const char* kPrinter = "Colour 1";
  static constexpr const char16_t* kDriver = u"ColourLaser 5500 Series";

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(holdertest::kModel)) << holdertest::kModel;
    directory_ = teststate::UseFreshStore("sample-model");
    GDevmodeHolder::SetProcessAppFlags(0);
    factory_ = new holdertest::TestFactory;
    CreateDriverServer();
    AddPrinter({});
    holder_ = MakeHolder();
    ASSERT_NE(holder_, nullptr);
  }
  void TearDown() override {
    for (auto& h : holders_) SpoolerClosePrinter(h->handle);
    holders_.clear();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  // (Re)creates the printer, with `defaultDevmode` as its stored DEVMODE.
  static void AddPrinter(const Bytes& defaultDevmode) {
    ASSERT_TRUE(SpoolerAddPrinter({kPrinter, "ColourLaser 5500 Series", "LPT1:", holdertest::kModel, defaultDevmode,
                                   "NT EMF 1.003"}));
  }

  holdertest::TestHolder* MakeHolder() {
    auto h = std::make_unique<holdertest::TestHolder>();
    h->SetNames(u"Colour 1", kDriver, u"LPT1:");
    h->handle = SpoolerOpenPrinter(kPrinter);
    if (h->handle == kNoPrinter || GetDriverServer()->LoadModelFile(h.get()) == 0) return nullptr;
    holders_.push_back(std::move(h));
    return holders_.back().get();
  }

  // The DEVMODE the holder hands out for the printer's defaults.
  Bytes DefaultDevmode() {
    EXPECT_EQ(holder_->LoadDevMode({}), 1);
    Bytes out(DevmodeLayout::kTotalSize);
    EXPECT_EQ(holder_->Devmode()->CopyOut(out), DevmodeLayout::kTotalSize);
    return out;
  }

  // The printer's own page settings' graphic state: the colour controls,
  // which have no compact record form.
  MPersistentComponent* ModelColourControls() {
    auto* printer = dynamic_cast<GPeripheral*>(holder_->GetModelRoot()->FindById(A::PrinterNode));
    MPersistentComponent* settings = printer != nullptr ? printer->GetSettings() : nullptr;
    MPersistentComponent* page = settings != nullptr ? settings->FindById(A::PageGroup) : nullptr;
    return page != nullptr ? page->FindById(A::GraphicStateGroup) : nullptr;
  }

  std::filesystem::path directory_;
  GOSFactory* factory_ = nullptr;
  holdertest::TestHolder* holder_ = nullptr;
  std::vector<std::unique_ptr<holdertest::TestHolder>> holders_;
};

}  // namespace sampletest
