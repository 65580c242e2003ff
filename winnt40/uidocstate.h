// Per device-context state of the UI driver: every device context keeps its
// own UI driver from its creation to its deletion, so what one document
// counts, draws or waits for never mixes with another printed at the same
// time in the same process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/appdc.h"
#include "winnt40/jobhook.h"

// DOCINFOW as the application passed it to StartDoc.
struct DocInfoW {
  int32_t cbSize;
  const char16_t* docName;
  const char16_t* output;
  const char16_t* datatype;
  uint32_t type;
};
static_assert(sizeof(DocInfoW) == 40);

namespace DocumentEvent {
inline constexpr uint16_t kCreateDcPre = 1, kCreateDcPost = 2, kResetDcPre = 3, kResetDcPost = 4, kStartDoc = 5,
                          kStartPage = 6, kEndPage = 7, kEndDoc = 8, kAbortDoc = 9, kDeleteDc = 10, kEscape = 11,
                          kEndDocPost = 12, kStartDocPost = 13;
}  // namespace DocumentEvent

// The watermark as the overlay draws it.
struct GWatermarkOverlay {
  std::u16string text;
  LogFontW font{};
  int32_t points = 0;
  uint32_t colour = 0;
  int32_t level = 0;
  int32_t angleMode = 0;
  int32_t angle = 0;
  int32_t x = 0, y = 0;
};

struct GJobNotice;
struct GUISheetInfo;
class GCPSOSUI;

struct GUIDocumentState {
  int32_t pageCounter = 0;  // pages started
  int32_t pagesEnded = 0;
  int32_t pagesPerSheet = 1;
  std::u16string jobName;
  GJobHookFrontEnd jobHooks;
  // Watermark overlay: mode 0 none, 1 first page, 2 every page.
  int32_t overlayMode = 0;
  int32_t overlayGrey = 0;
  std::unique_ptr<GWatermarkOverlay> overlay;
  // The DEVMODE copy handed to GDI at a PRE event, freed at its POST event.
  uint8_t* devmodeCopy = nullptr;
  // The held-job notice of the current document, or null.
  std::shared_ptr<GJobNotice> notice;
  // The open property sheet (record and glue), or null.
  GUISheetInfo* sheet = nullptr;
  GCPSOSUI* glue = nullptr;

  ~GUIDocumentState();
};
