// The About box: the driver's version and model names, the registered driver
// extensions and the printer's configuration status (when it was last
// configured, by whom, and whether the automatic configuration and the
// administrator's preferences were applied). Every tab opens it from the logo
// button at its bottom left (control 11525); for a page:
//   page->AddWrapper(new GAboutButtonWrapper(new GAboutFeature(session), AboutIds::kButtonTable));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winnt40/dialog.h"
#include "winnt40/feature.h"

namespace AboutIds {
inline constexpr uint16_t kTemplate = 11520;
inline constexpr int32_t kButton = 11525, kVersion = 11521, kExtensions = 11522, kModel = 11523, kDriver = 11524,
                         kLogo = 11527, kStatus = 11539;
inline constexpr int32_t kButtonTable[] = {kButton, -1, 0, 0};
// The "A&bout..." push button some tabs carry in its place.
inline constexpr int32_t kPushButton = 1050;
inline constexpr int32_t kPushButtonTable[] = {kPushButton, 105, 0, 0};
inline constexpr uint16_t kButtonBitmap = 11251, kButtonMask = 11252, kLogoBitmap = 11255, kLogoMask = 11256;
// Settings: the extension registrations and the configuration switches.
inline constexpr int32_t kRegistrations = 987, kExtensionName = 988, kUniqueName = 989, kThirdText = 990,
                         kSixthText = 993, kSeventhText = 994, kExtensionsEnabled = 984, kAutoConfiguration = 1025,
                         kAdminPreferences = 1100;
}  // namespace AboutIds

class GAboutFeature : public GFeature {
 public:
  explicit GAboutFeature(GUISession* session) : GFeature(session) {}

  // Fills the lines and runs the box modally; the box's end code.
  LResult ShowAboutBox(WindowHandle owner, uint16_t dialogId);
  void ListExtensions();
  void ListConfigurationStatus();
  static LResult AboutBoxProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

  std::vector<std::u16string>& ExtensionLines() { return extensions_; }
  std::vector<std::u16string>& StatusLines() { return status_; }

 private:
  void InitDialog(WindowHandle window);

  std::vector<std::u16string> extensions_;
  std::vector<std::u16string> status_;
};

class GAboutButtonWrapper : public GWrapper {
 public:
  GAboutButtonWrapper(GAboutFeature* feature, const int32_t* table);
  ~GAboutButtonWrapper() override;

  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override {}

 private:
  GAboutFeature* feature_;
};

// The Basics tab's "A&bout..." push button.
class GAboutPushButtonWrapper : public GWrapper {
 public:
  GAboutPushButtonWrapper(GAboutFeature* feature, const int32_t* table);
  ~GAboutPushButtonWrapper() override;

  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t) override {}
  void OnCommand() override {}
  void Prepare() override {}

 private:
  GAboutFeature* feature_;
};

// The box's dialog template (registered once).
void RegisterAboutBoxTemplate();
