// A tour of a printer's property sheets as a person takes it: the document
// sheet and the device sheet opened through the interface library's entries,
// every tab looked at, every dialog a tab's button opens looked at and
// cancelled, and nothing kept (both sheets end with Cancel). The tour hands
// each window, tab or dialog, to the caller while it is open; the dialog
// renderer draws them, the layout tests measure their texts.
//
// The library runs in the process (its code linked in, started with
// PrnUiAttach) on the window system's headless model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/window.h"
#include "ui/aboutbox.h"
#include "ui/colorpage.h"
#include "ui/configurepage.h"
#include "ui/custompaperdialog.h"
#include "ui/destinationpage.h"
#include "ui/dimmdialogs.h"
#include "ui/finishingpage.h"
#include "ui/paperpage.h"
#include "ui/qualitypage.h"
#include "ui/quicksets.h"
#include "ui/watermarkdialog.h"
#include "ui/watermarklist.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"

namespace dialogtour {

struct Stop {
  uint16_t templateId = 0;
  WindowHandle window = 0;
  bool tab = false;  // a tab of a sheet, or a dialog
};
using Visitor = std::function<void(const Stop&)>;

// A dialog and the button that opens it, on a tab or on another dialog.
struct Opener {
  uint16_t from;
  int32_t button;
  uint16_t dialog;
};
inline const std::vector<Opener>& Openers() {
  static const std::vector<Opener> openers = {
      {1000, AboutIds::kPushButton, AboutIds::kTemplate},
      {2000, PaperIds::kCustomButton, CustomPaperIds::kTemplate},
      {3000, FinishingIds::kQualityDetails, QualityIds::kPclXlTemplate},
      {6000, WatermarkIds::kEditButton, WatermarkDialogIds::kTemplate},
      {14000, ColorIds::kSettingsButton, ColorIds::kSettingsTemplate},
      {7000, ConfigureIds::kMore, ConfigureIds::kMoreTemplate},
      {ConfigureIds::kMoreTemplate, ConfigureIds::kFontConfigure, DimmIds::kListTemplate},
      {DimmIds::kListTemplate, DimmIds::kAdd, DimmIds::kAddTemplate},
      {DestinationIds::kTemplate, DestinationIds::kSettingsButton, 11000},
      {1000, QuickSetIds::kSave, 11511},
  };
  return openers;
}

namespace detail {

inline Visitor*& CurrentVisitor() {
  static Visitor* visitor = nullptr;
  return visitor;
}

// Looks at `window` (of template `id`), then opens each dialog its buttons
// open, looks at that the same way and cancels it.
inline void Visit(uint16_t id, WindowHandle window, bool tab) {
  (*CurrentVisitor())({id, window, tab});
  for (const Opener& opener : Openers()) {
    if (opener.from != id) continue;
    const size_t pending = PendingModalScripts();
    PushModalScript([dialog = opener.dialog](WindowHandle box) {
      Visit(dialog, box, false);
      EndDialog(box, kIdCancel);
    });
    // A command as the button sends it, enabled or not: the tour looks at every dialog.
    SendMessageW(window, Wm::kCommand, MakeWParam(static_cast<uint16_t>(opener.button), 0),
                 GetDlgItem(window, opener.button));
    while (PendingModalScripts() > pending) PopModalScript();  // the button opened nothing
  }
}

inline int32_t LookAtEveryTab(const GSheetView& view) {
  for (size_t i = 0; i < view.pages.size(); ++i)
    if (view.pageWindows[i] != 0) Visit(view.pages[i]->templateId, view.pageWindows[i], true);
  return 0;  // Cancel: the tour changes nothing
}

}  // namespace detail

// Tours the document sheet, then the device sheet, of `printer`.
inline void TourSheets(PrinterHandle printer, const char16_t* printerName, Visitor visitor) {
  detail::CurrentVisitor() = &visitor;
  SetPropertySheetUser(&detail::LookAtEveryTab);
  std::vector<uint8_t> devmode(2048);
  DrvDocumentProperties(nullptr, printer, printerName, devmode.data(), nullptr, 4 | 2);
  PrinterProperties(nullptr, printer);
  SetPropertySheetUser(nullptr);
  detail::CurrentVisitor() = nullptr;
}

}  // namespace dialogtour
