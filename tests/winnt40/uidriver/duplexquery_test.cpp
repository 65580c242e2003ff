// The print query's answer for each duplex choice of a DEVMODE, on each stock
// model, with and without its duplex unit: one-sided printing is always
// possible; two sides need the unit or a printer that lets the user turn the
// stack by hand; anything else is refused, with the message the user reads.
#include <string>
#include <vector>

#include "platform/os/spooler.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmodefields.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/uidriver/uifixture.h"

namespace uitest {
namespace {

namespace A = AttributeId;
namespace F = DevmodeFields;

struct Model {
  const char* printer;
  const char* file;
  bool byHand;  // the user may turn the stack
};

const Model kModels[] = {
    {"Full 1", "colourlaser.model", false},
    {"Basic 1", "colourlaser-basic.model", true},
    {"PostScript 1", "colourlaser-ps.model", false},
    {"PCL 1", "colourlaser-pcl.model", false},
};

const std::u16string kDuplexRefused = u"Mismatch: User selected duplexing when duplex unit not installed.";

class DuplexQuery : public UiTest {
 protected:
  void Install(const Model& model) {
    SpoolerPrinterRecord record{model.printer, kDriver, "LPT2:", std::string(PRN_BINARY_DIR) + "/models/" + model.file,
                                {}, "RAW"};
    record.access = kPrinterAccessUse | kPrinterAccessAdminister;
    ASSERT_TRUE(SpoolerAddPrinter(record)) << model.printer;
  }
  PrinterHandle OpenPrinter(const char* name) {
    PrinterHandle handle = SpoolerOpenPrinter(name);
    open_.push_back(handle);
    return handle;
  }
  // The printer's default DEVMODE, as the spooler asks for it.
  std::vector<uint8_t> Default(const char* name) {
    std::vector<uint8_t> out(DevmodeLayout::kTotalSize);
    int32_t needed = static_cast<int32_t>(out.size());
    const std::u16string wide(name, name + std::char_traits<char>::length(name));
    EXPECT_EQ(DrvConvertDevMode(wide.c_str(), nullptr, out.data(), &needed, kDriverDefaultDevmode), 1) << name;
    return out;
  }
  // The administrator's choice on the Configure tab: the duplex unit
  // installed or not, stored with the printer's installed options.
  void SetDuplexUnit(const char* name, int16_t installed) {
    PrinterHandle handle = OpenPrinter(name);
    const std::u16string wide(name, name + std::char_traits<char>::length(name));
    auto* base = static_cast<GDriverBase*>(
        GetDriverServer()->AcquireUIDriver(new GPrinterKey(handle, wide.c_str(), 0), &driverHandle_));
    auto* driver = static_cast<GUIDriver*>(base);
    ASSERT_NE(driver, nullptr) << name;
    GAttributeComposite* settings = driver->CreateJobSettings();
    ASSERT_NE(settings, nullptr) << name;
    auto* unit = dynamic_cast<GValueAttribute*>(settings->FindById(A::PhysicalGroup) != nullptr
                                                    ? settings->FindById(A::PhysicalGroup)->FindById(A::DuplexUnit)
                                                    : nullptr);
    ASSERT_NE(unit, nullptr) << name;
    unit->SetValue(installed);
    EXPECT_NE(driver->ApplySettings(settings, 1), 0) << name;
    GetDriverServer()->ReleaseUIDriver(driverHandle_);
    GetDriverServer()->FlushCache();
  }
  // The query's answer and message for the DEVMODE with this duplex choice.
  std::pair<int32_t, std::u16string> Ask(const char* name, std::vector<uint8_t> dm, int16_t orientation,
                                          int16_t duplex) {
    int32_t fields = 0;
    F::Read(dm, F::kFields, &fields);
    F::Write(dm, F::kFields, fields | static_cast<int32_t>(F::kDmDuplex | F::kDmOrientation));
    F::Write(dm, F::kOrientation, orientation);
    F::Write(dm, F::kDuplex, duplex);
    std::u16string text(200, u'\0');
    DevQueryPrintInfo info{sizeof(DevQueryPrintInfo), 1, OpenPrinter(name), dm.data(), text.data(), 200, 0};
    const int32_t answer = DevQueryPrintEx(&info);
    text.resize(std::u16string(text.data()).size());
    return {answer, text};
  }

  int32_t driverHandle_ = 0;
};

TEST_F(DuplexQuery, EveryPrintableDuplexChoiceIsAcceptedOnEveryStockModel) {
  for (const Model& model : kModels) {
    Install(model);
    const std::vector<uint8_t> dm = Default(model.printer);
    for (int16_t unit : {1, 0}) {
      SetDuplexUnit(model.printer, unit);
      const bool twoSides = unit != 0 || model.byHand;
      for (int16_t orientation : {1, 2}) {
        for (int16_t duplex = -1; duplex <= 5; ++duplex) {
          const std::string what = std::string(model.printer) + (unit != 0 ? " with" : " without") +
                                   " duplex unit, orientation " + std::to_string(orientation) + ", dmDuplex " +
                                   std::to_string(duplex);
          const auto [answer, message] = Ask(model.printer, dm, orientation, duplex);
          const bool printable = duplex == 1 || ((duplex == 2 || duplex == 3) && twoSides);
          EXPECT_EQ(answer, printable ? 1 : 0) << what;
          if (!printable && (duplex == 2 || duplex == 3)) EXPECT_EQ(message, kDuplexRefused) << what;
          if (!printable) EXPECT_FALSE(message.empty()) << what;
        }
      }
    }
  }
}

// The printers' own defaults print: one-sided where the printer has no
// duplex unit, two-sided on the one that ships with it.
TEST_F(DuplexQuery, TheDefaultDevmodePrintsOneSidedWithoutADuplexUnit) {
  for (const Model& model : kModels) {
    Install(model);
    std::vector<uint8_t> dm = Default(model.printer);
    int32_t fields = 0, duplex = 0;
    F::Read(dm, F::kFields, &fields);
    F::Read(dm, F::kDuplex, &duplex);
    EXPECT_NE(fields & static_cast<int32_t>(F::kDmDuplex), 0) << model.printer;
    EXPECT_EQ(duplex == 1, model.byHand) << model.printer << ": dmDuplex " << duplex;
    DevQueryPrintInfo info{sizeof(DevQueryPrintInfo), 1, OpenPrinter(model.printer), dm.data(), nullptr, 0, 0};
    EXPECT_EQ(DevQueryPrintEx(&info), 1) << model.printer;
  }
}

}  // namespace
}  // namespace uitest
