// A property-sheet session on the sample model as production makes it: the
// printer's UI driver from the driver server, its job settings as the sheet's
// settings, and the headless window system reset for each test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/dialog/window.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/valueattribute.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "winnt40/feature.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

namespace sessiontest {

namespace A = AttributeId;

// A rule made of a function, counting its calls.
class LambdaRule : public GConstraint {
 public:
  using Body = std::function<void(GUISession*, const std::vector<int32_t>&, int32_t)>;
  LambdaRule(GUISession* session, Body body, int32_t* applies = nullptr, int32_t* resets = nullptr)
      : GConstraint(session), body_(std::move(body)), applies_(applies), resets_(resets) {}
  void Reset() override {
    if (resets_ != nullptr) ++*resets_;
  }
  void Apply(const std::vector<int32_t>& changed, int32_t full) override {
    if (applies_ != nullptr) ++*applies_;
    body_(session_, changed, full);
  }

 private:
  Body body_;
  int32_t* applies_;
  int32_t* resets_;
};

inline bool Contains(const std::vector<int32_t>& ids, int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

class SessionTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    driver_ = std::make_unique<Driver>(Open());
    ASSERT_TRUE(*driver_);
    GUIDriver* ui = driver_->operator->();
    data_.driver = static_cast<GDriverBase*>(ui);
    data_.settings = ui->CurrentJobSettings();
    ASSERT_NE(data_.settings, nullptr);
    data_.modelRoot = ui->GetModelRoot();
    data_.driverName = u"Quvantis ColourLaser 5500 Series PCL XL";
    data_.printerName = uitest::kPrinterW;
    data_.portName = u"LPT1:";
    data_.flags = 0;
    session_ = std::make_unique<GUISession>(&data_);
    data_.session = session_.get();
  }
  void TearDown() override {
    session_.reset();
    driver_.reset();
    ResetWindowSystem();
    UiTest::TearDown();
  }

  // A 16-bit value of the sheet's settings (searched depth first), or -999.
  int16_t Setting(int32_t id) { return FindValueOr(session_->Settings(), id, -999); }
  void Set(int32_t id, int16_t value) { ASSERT_EQ(session_->DocumentAccessor().SetInt(id, value), 1) << id; }

  GUIData data_;
  std::unique_ptr<Driver> driver_;
  std::unique_ptr<GUISession> session_;
};

}  // namespace sessiontest
