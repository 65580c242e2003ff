// The sample model's peripheral chain: the printer under the chain root holds
// the PJL wrapper and the PCL XL generator, each with the paper names (and the
// generator with the tray map) of its language, and the driver context still
// finds the printer's own supported-paper group.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/association.h"
#include "core/configuration.h"
#include "core/streamholder.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/pjl.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace model_chain_test {

namespace {

namespace A = AttributeId;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";

class ModelChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    GInputStreamHolder in(kModel, kBinaryStream);
    model_.Assign(RWReadObjectAs<MPersistentComponent>(*in.GetStream()));
    ASSERT_TRUE(model_);
    auto* root = dynamic_cast<GPeripheralComposite*>(model_->FindById(A::ModelRoot));
    ASSERT_NE(root, nullptr);
    printer_ = dynamic_cast<GPrinter*>(root->FindById(A::PrinterNode));
    ASSERT_NE(printer_, nullptr);
  }

  // The text a peripheral's own association list gives for a key.
  static std::string Text(GPeripheral* peripheral, int32_t list, int16_t key) {
    auto* configuration = dynamic_cast<GPeripheralComposite*>(peripheral)->GetOwnConfiguration();
    auto* map = dynamic_cast<MAssociationList*>(configuration->FindById(list));
    if (map == nullptr) return "<no list>";
    GValueAttribute probe(key, 0);
    auto* value = dynamic_cast<GStringAttribute*>(map->FindValue(&probe));
    return value != nullptr ? value->String() : "<none>";
  }
  static int16_t Number(GPeripheral* peripheral, int32_t list, int16_t key) {
    auto* configuration = dynamic_cast<GPeripheralComposite*>(peripheral)->GetOwnConfiguration();
    auto* map = dynamic_cast<MAssociationList*>(configuration->FindById(list));
    if (map == nullptr) return -100;
    GValueAttribute probe(key, 0);
    auto* value = dynamic_cast<GValueAttribute*>(map->FindValue(&probe));
    return value != nullptr ? value->GetValue() : -1;
  }

  GCountedPtr model_;
  GPrinter* printer_ = nullptr;
};

TEST_F(ModelChain, PrinterHoldsWrapperAndGenerator) {
  auto* wrapper = dynamic_cast<GPJL*>(printer_->GetWrapper());
  auto* generator = dynamic_cast<GKestrin*>(printer_->GetGenerator());
  ASSERT_NE(wrapper, nullptr);
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(wrapper->GetId(), 106);
  EXPECT_EQ(generator->GetId(), 101);
  EXPECT_EQ(printer_->FindById(106), wrapper);
  EXPECT_EQ(printer_->FindById(101), generator);
  // The language PJL switches to is the generator's name, in the merged
  // working settings the wrapper reads.
  auto* language = dynamic_cast<GStringAttribute*>(wrapper->GetWorkingSettings()->FindById(A::GeneratorName));
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(language->String(), "PCLXL");
}

TEST_F(ModelChain, PaperNamesPerLanguage) {
  GPeripheral* pjl = printer_->GetWrapper();
  GPeripheral* xl = printer_->GetGenerator();
  struct Row {
    int16_t key;
    const char* pclxl;
    const char* pjl;
  };
  const Row rows[] = {{1, "LETTER", "LETTER"}, {5, "LEGAL", "LEGAL"}, {7, "EXECUTIVE", "EXECUTIVE"},
                      {9, "A4", "A4"},         {11, "A5", "A5"},       {13, "JISB5", "JISB5"},
                      {20, "COM10", "COM10"},  {27, "DL", "DL"},       {28, "C5", "C5"},
                      {37, "MONARCH", "MONARCH"}};
  for (const Row& r : rows) {
    EXPECT_EQ(Text(xl, A::SupportedPaperKeys, r.key), r.pclxl) << "key " << r.key;
    EXPECT_EQ(Text(pjl, A::SupportedPaperKeys, r.key), r.pjl) << "key " << r.key;
  }
  EXPECT_EQ(Text(xl, A::SupportedPaperKeys, 0x4000), "<none>");  // custom sizes go by dimensions
}

TEST_F(ModelChain, TraysMapToMediaSources) {
  GPeripheral* xl = printer_->GetGenerator();
  EXPECT_EQ(Number(xl, A::PdlTrayMap, 7), 1);  // automatic: auto select
  EXPECT_EQ(Number(xl, A::PdlTrayMap, 4), 3);  // multipurpose tray
  EXPECT_EQ(Number(xl, A::PdlTrayMap, 1), 4);  // tray 2: upper cassette
  EXPECT_EQ(Number(xl, A::PdlTrayMap, 2), 5);  // tray 3: lower cassette
  EXPECT_EQ(Number(xl, A::PdlTrayMap, 5), -1);
  // The generator keeps its fonts and colour tables beside them.
  auto* own = dynamic_cast<GPeripheralComposite*>(xl)->GetOwnConfiguration();
  EXPECT_NE(own->FindById(533), nullptr);
}

// The printer's merged configuration lists its own nodes first: the driver
// context's supported-paper group is still the printer's key list, not a
// language's name map.
TEST_F(ModelChain, DeviceConfigurationKeepsPrinterNodesFirst) {
  MPersistentComponent* supported = printer_->GetConfiguration()->FindById(A::SupportedPaperKeys);
  ASSERT_NE(supported, nullptr);
  EXPECT_NE(dynamic_cast<GAttributeComposite*>(supported), nullptr);
  EXPECT_EQ(dynamic_cast<MAssociationList*>(supported), nullptr);
}

}  // namespace

}  // namespace model_chain_test
