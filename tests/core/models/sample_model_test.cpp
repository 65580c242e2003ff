// The generated sample model restores through the driver server, and the
// driver context answers paper, source and resolution questions from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/drvrsrvr.h"
#include "core/osfwin32.h"
#include "core/printeridentity.h"
#include "core/resourcemap.h"
#include "settings/attributecomposite.h"
#include "settings/drivercontext.h"
#include "settings/mediapool.h"

namespace {

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";

struct Identity : GPrinterIdentity {
  int IsSamePrinter(const GPrinterIdentity&) const override { return 1; }
  int IsSameDriver(const GPrinterIdentity&) const override { return 1; }
};

class Host : public GDriverContext {
 public:
  void RefreshApplicationFlags() override {}
  void* GetDevice() override { return this; }
  void* GetUIDriver() override { return this; }
  GAttributeComposite* NewDefaultSettings() override { return new GAttributeComposite(360); }
  GAttributeComposite* CreateJobSettings() override { return nullptr; }
  void OnCached() override {}
  GPrinterIdentity* NewIdentity() override { return new Identity; }
  GAttributeComposite* GetDevmodeSettings() override { return nullptr; }
};

class Factory : public GOSFactoryWin32 {
 public:
  GDriverContext* CreateDevice(GPrinterIdentity*) override { return new Host; }
  std::string GetDriverDataFile(GDriverContext*) override { return kModel; }
};

class SampleModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    new Factory;
    CreateDriverServer();
    host_ = static_cast<Host*>(static_cast<GDriverContext*>(GetDriverServer()->AcquireDevice(new Identity, &handle_)));
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    DeleteDriverServer();
    DeleteOSFactory();
  }
  Host* host_ = nullptr;
  int32_t handle_ = 0;
};

TEST_F(SampleModel, NodesAreWhereTheContextLooks) {
  ASSERT_NE(host_->GetModelRoot(), nullptr);
  EXPECT_EQ(host_->GetModelRoot()->GetId(), 353);
  ASSERT_NE(host_->GetPaperMapping(), nullptr);
  EXPECT_EQ(host_->GetPaperMapping()->GetId(), 191);
  ASSERT_NE(host_->GetSourceMapping(), nullptr);
  EXPECT_EQ(host_->GetSourceMapping()->GetId(), 84);
  ASSERT_NE(host_->GetResourceMappings(), nullptr);
  EXPECT_EQ(host_->GetResourceMappings()->GetId(), 194);
  EXPECT_GT(host_->GetResourceMappings()->Count(), 0u);
  ASSERT_NE(host_->GetDeviceConfiguration(), nullptr);
  EXPECT_NE(host_->GetMediaPool(), nullptr);
  EXPECT_NE(host_->GetBinPool(), nullptr);
  EXPECT_EQ(host_->GetModelString(), u"Quvantis ColourLaser 5500 PCL XL");
}

TEST_F(SampleModel, PaperSourceAndResolutionAnswers) {
  struct Case {
    uint16_t code;
    int32_t available;
  };
  for (Case c : {Case{9, 1}, Case{1, 1}, Case{5, 1}, Case{27, 1}, Case{8, 1}}) {
    // Code 8 (A3) is not in the model, but without job settings every code passes.
    EXPECT_EQ(host_->IsPaperAvailable(0, 600, 600, 0, c.code), c.available) << c.code;
  }
  MediaKey key = 0;
  EXPECT_EQ(host_->WindowsPaperToMediaKey(9, &key), 1);
  EXPECT_EQ(key, 9);
  EXPECT_EQ(host_->WindowsPaperToMediaKey(8, &key), 0);
  EXPECT_EQ(host_->CheckPaperKey(11, 0, 600, 600), 1);
  EXPECT_EQ(host_->CheckPaperKey(8, 0, 600, 600), 2);
  EXPECT_EQ(host_->IsResolutionSupported(600, 600), 1);
  EXPECT_EQ(host_->IsResolutionSupported(1200, 1200), 1);
  EXPECT_EQ(host_->IsResolutionSupported(300, 300), 0);
  EXPECT_EQ(host_->IsSourceAvailable(4), 1);
  EXPECT_EQ(host_->IsSourceAvailable(14), 0);
  GMediaPool* pool = host_->GetMediaPool();
  ASSERT_NE(pool, nullptr);
  GMedia* a4 = pool->FindMedia(9, 0, 600);
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(a4->PaperSize().width, 2100 * 600 / 254);
  EXPECT_NE(pool->FindMedia(MediaKeys::kCustomMaximum, 0, 1200), nullptr);
}

TEST_F(SampleModel, AnswersTheDevmodeQuestions) {
  const GDevmodeContext& context = *host_;
  EXPECT_EQ(context.SchemaKey(), host_->GetModelRoot());
  int16_t value = 0;
  EXPECT_TRUE(context.ConfigurationValue(294, &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(context.ConfigurationValue(12345, &value));
  EXPECT_EQ(context.SerialisationKind(), 0);  // object-stream pools in this model
  int16_t out = 0;
  EXPECT_TRUE(context.SourceToWindowsBin(5, &out));
  EXPECT_EQ(out, 5);
  EXPECT_TRUE(context.WindowsBinToSource(4, &out));
  EXPECT_EQ(out, 4);
  EXPECT_FALSE(context.WindowsBinToSource(15, &out));
  EXPECT_TRUE(context.WindowsPaperToMediaKey(11, &out));
  EXPECT_EQ(out, 11);
}

}  // namespace
