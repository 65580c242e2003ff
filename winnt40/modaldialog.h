// The three ways a GDialog is shown: as a page of the property sheet, as a
// modal sub-dialog opened from a page (optionally with a change set, so that
// Cancel restores everything it and the rules changed), and as a modal notice
// that closes itself after some seconds. Each has a dialog procedure that
// finds the object from the window and forwards every message to it.
//
// Two small dialogs stand apart from the framework: the timed notice of a
// separately loaded resource module, and the prompt for a new quick-set name.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/dialog/window.h"
#include "winnt40/dialog.h"

struct PropSheetPageW;

class GModalDialog : public GDialog {
 public:
  GModalDialog(uint16_t templateId, GUISession* session, int32_t hasHelp, uint16_t helpContext)
      : GDialog(templateId, session, hasHelp, helpContext) {}

  virtual LResult DoModal(WindowHandle owner, int32_t changeSet);
  LResult DialogProc(uint32_t message, WParam wParam, LParam lParam) override;
  static LResult ModalDlgProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

 protected:
  LResult RunModal(WindowHandle owner, int32_t changeSet, DialogProcFn procedure);
  // OK, Cancel and Close: the control's wrapper first, then the dialog ends.
  bool HandleEndCommand(uint32_t message, WParam wParam, LParam lParam);
};

class GPropertyPage : public GDialog {
 public:
  GPropertyPage(PropSheetPageW* entry, void* instance, uint16_t templateId, GUISession* session, int32_t hasHelp,
                uint16_t helpContext);

  LResult DialogProc(uint32_t message, WParam wParam, LParam lParam) override;
  static LResult PropertyPageProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
  PropSheetPageW* Entry() const { return entry_; }

 private:
  PropSheetPageW* entry_;
};

class GTimedModalDialog : public GModalDialog {
 public:
  static constexpr uintptr_t kTimerId = 19283;
  static constexpr uint32_t kTimerInterval = 250;
  static constexpr int32_t kDontShowAgain = 11530;

  GTimedModalDialog(uint16_t templateId, GUISession* session, int16_t seconds, int32_t settingId, int32_t hasHelp,
                    uint16_t helpContext)
      : GModalDialog(templateId, session, hasHelp, helpContext), seconds_(seconds), settingId_(settingId) {}

  LResult DoModal(WindowHandle owner, int32_t changeSet) override;
  virtual LResult TimedDialogProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
  static LResult ModalDlgProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

 private:
  int16_t seconds_;
  int32_t settingId_;
  uint32_t start_ = 0;
  uint32_t last_ = 0;
};

// A notice from a resource module loaded for it; closes itself after its
// time value, or by a button.
class GTimedDialog {
 public:
  static constexpr uintptr_t kTimerId = 19283;
  static constexpr int32_t kDontShowAgain = 11530;
  // Controls that take the five texts, in the constructor's order of texts.
  static constexpr std::array<int32_t, 5> kTextControls = {11541, 11544, 11542, 11543, 11546};
  static constexpr int32_t kBoldWeight = 700;

  GTimedDialog(uint16_t templateId, uint16_t interval, const std::array<std::u16string, 5>& texts)
      : templateId_(templateId), interval_(interval), texts_(texts) {}

  void SetHelpFile(const std::string& file) { helpFile_ = file; }
  // -1 when the resource module cannot be loaded.
  LResult DoModal(WindowHandle owner, const std::u16string& resourceModulePath);
  int32_t ShowAgain() const { return showAgain_; }
  static LResult ModalDlgProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

 private:
  LResult DialogProc(uint32_t message, WParam wParam, LParam lParam);
  void SetBoldFonts();

  uint16_t templateId_;
  WindowHandle window_ = 0;
  int32_t showAgain_ = 1;
  uint16_t interval_;
  uint32_t start_ = 0;
  std::array<std::u16string, 5> texts_;
  std::string helpFile_;
  // The font of the first text and its bold copy, kept while the controls use them.
  FontInfo font_;
  FontInfo bold_;
};

// The prompt for the name of a new quick set.
class GGetStringDialog {
 public:
  static constexpr uint16_t kTemplate = 11511;
  static constexpr int32_t kPrompt = 11513;
  static constexpr int32_t kEdit = 11514;

  GGetStringDialog(WindowHandle owner, uint32_t promptId, int32_t maxLength)
      : owner_(owner), promptId_(promptId), maxLength_(maxLength) {}

  LResult DoModal();
  const std::u16string& Text() const { return text_; }
  static LResult GetStrDlgProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

 private:
  LResult DialogProc(uint32_t message, WParam wParam, LParam lParam);
  void KeepText();

  WindowHandle owner_;
  WindowHandle window_ = 0;
  std::u16string text_;
  uint32_t promptId_;
  int32_t maxLength_;
};

// The library's own dialog templates (the quick-set name prompt).
void RegisterUIDialogTemplates();
