// The demo's job printed from the application's side, as a printing process
// runs it: the interface library (libprnui.so, loaded from the driver's
// module directory as GDI loads it) sees the device context's document
// events, and the graphics library sees the engine's calls through the
// driver host. Whatever the interface library does on the application's
// device context reaches the graphics library as GDI would hand it on: its
// escapes through the escape entry, its text (the watermark overlay drawn at
// each page end) as DrvTextOut with the engine's realisation of the font.
//
// GDI maps a face the machine lacks to one it has; here every face maps to
// DejaVu Sans in the weight and slant the font asks for.
#pragma once

#include <dlfcn.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/os/appdc.h"
#include "tools/demorequest.h"
#include "tools/driverhost.h"
#include "winnt40/uidocstate.h"
#include "winnt40/uitypes.h"

namespace demo {

// The interface library's entries the spooler and GDI call.
struct InterfaceLibrary {
  using DocumentEventFn = int32_t (*)(PrinterHandle, uint64_t, uint32_t, uint32_t, void*, uint32_t, void*);
  using PrinterEventFn = int32_t (*)(const char16_t*, int32_t, uint32_t, intptr_t);
  DocumentEventFn documentEvent = nullptr;
  PrinterEventFn printerEvent = nullptr;

  // libprnui.so from the module directory, kept loaded to the process's end
  // (its own keep-alive holds it as GDI's reference would).
  bool Load(const std::string& directory, std::string* error) {
    if (directory.empty() || directory[0] != '/') {
      *error = "refused module directory";
      return false;
    }
    void* handle = dlopen((directory + "/libprnui.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
      *error = dlerror();
      return false;
    }
    documentEvent = reinterpret_cast<DocumentEventFn>(dlsym(handle, "DrvDocumentEvent"));
    printerEvent = reinterpret_cast<PrinterEventFn>(dlsym(handle, "DrvPrinterEvent"));
    if (documentEvent == nullptr || printerEvent == nullptr) {
      *error = "the interface library lacks its event entries";
      return false;
    }
    return true;
  }
};

// The application's device context on the printer: GDI's state and log of
// the recording context, with escapes and text handed to the graphics
// library.
class HostDc : public GRecordingDc {
 public:
  HostDc(driverhost::PrinterSession& session, int32_t width, int32_t height, int32_t dpi)
      : GRecordingDc(width, height, dpi), session_(session), dpi_(dpi) {
    SetEscapeHandler([this](uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) {
      return session_.Escape(code, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()),
                             out.empty() ? nullptr : out.data(), static_cast<uint32_t>(out.size()));
    });
  }

  // The text's extent in the realised font, unturned: its advance and the
  // font's cell height.
  int32_t GetTextExtent(std::u16string_view text, int32_t* width, int32_t* height) override {
    GRecordingDc::GetTextExtent(text, width, height);
    Realised font = Realise(0);
    if (font.object == nullptr) return 1;
    STROBJ* string = EngCreateString(font.object, std::u16string(text), POINTL{0, 0});
    if (string != nullptr) *width = string->rclBkGround.right - string->rclBkGround.left;
    EngDeleteString(string);
    *height = font.ascent + font.descent;
    return 1;
  }

  // GDI places the text's top left at (x, y) (the overlay's alignment); the
  // driver gets the baseline origin, one ascent down the turned text.
  int32_t ExtTextOut(int32_t x, int32_t y, uint32_t options, std::u16string_view text) override {
    GRecordingDc::ExtTextOut(x, y, options, text);
    const LogFontW* selected = Font(SelectedFont());
    if (selected == nullptr || text.empty()) return 0;
    Realised font = Realise(selected->escapement);
    if (font.object == nullptr) return 0;
    const double a = selected->escapement / 10.0 * std::numbers::pi / 180.0;
    const POINTL origin{x + static_cast<int32_t>(std::lround(font.ascent * std::sin(a))),
                        y + static_cast<int32_t>(std::lround(font.ascent * std::cos(a)))};
    const uint32_t c = GetTextColor();  // COLORREF: red in the low byte
    const uint32_t colour = driverhost::Rgb(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
    return session_.TextOut(font.object, std::u16string(text), origin, nullptr, colour) > 0 ? 1 : 0;
  }

 private:
  struct Realised {
    FONTOBJ* object = nullptr;
    int32_t ascent = 0, descent = 0;
  };

  // The selected font as the engine realises it, turned by `escapement`.
  Realised Realise(int32_t escapement) {
    Realised realised;
    const LogFontW* font = Font(SelectedFont());
    if (font == nullptr) return realised;
    const bool bold = font->weight >= Gdi::kFwBold, italic = font->italic != 0;
    const std::string file = std::string("DejaVuSans") + (bold || italic ? "-" : "") + (bold ? "Bold" : "") +
                             (italic ? "Oblique" : "") + ".ttf";
    // A negative height is the em height, a positive one the cell height.
    const int32_t pixels = font->height != 0 ? std::abs(font->height) : MulDivPoints(12);
    realised.object = session_.Font(file, static_cast<uint32_t>(pixels), escapement, 0);
    const IFIMETRICS* metrics = realised.object != nullptr ? FONTOBJ_pifi(realised.object) : nullptr;
    if (metrics == nullptr || metrics->fwdUnitsPerEm == 0) {
      realised.object = nullptr;
      return realised;
    }
    const double em = font->height < 0 ? pixels
                                       : pixels * static_cast<double>(metrics->fwdUnitsPerEm) /
                                             (metrics->fwdWinAscender + metrics->fwdWinDescender);
    if (font->height > 0) realised.object = session_.Font(file, static_cast<uint32_t>(std::lround(em)), escapement, 0);
    realised.ascent = static_cast<int32_t>(std::lround(em * metrics->fwdWinAscender / metrics->fwdUnitsPerEm));
    realised.descent = static_cast<int32_t>(std::lround(em * metrics->fwdWinDescender / metrics->fwdUnitsPerEm));
    return realised;
  }
  int32_t MulDivPoints(int32_t points) const { return points * dpi_ / 72; }

  driverhost::PrinterSession& session_;
  int32_t dpi_;
};

// The job of `request` from the application's side on an enabled library:
// the device context created with the DEVMODE, the document and its pages
// with the interface library's events around the engine's calls.
class ApplicationJob {
 public:
  ApplicationJob(const driverhost::DriverLibrary& library, const InterfaceLibrary& events,
                 const std::string& printerName)
      : session_(library), events_(events), printerName_(printerName), printer_(SpoolerOpenPrinter(printerName)) {}
  ~ApplicationJob() {
    if (dc_ != nullptr) Event(DocumentEvent::kDeleteDc, {});
    session_.Close();
    dc_.reset();
    if (printer_ != kNoPrinter) SpoolerClosePrinter(printer_);
  }
  ApplicationJob(const ApplicationJob&) = delete;
  ApplicationJob& operator=(const ApplicationJob&) = delete;

  // CreateDC: the interface library stamps its copy of the DEVMODE; the
  // engine enables the graphics library's PDEV with that copy.
  bool Create(const std::vector<uint8_t>& devmode, std::string* error) {
    if (printer_ == kNoPrinter) return Fail(error, "the printer cannot be opened");
    dc_ = std::make_unique<HostDc>(session_, 4960, 7016, 600);
    std::u16string name = Utf8ToUtf16(printerName_);
    void* copy = nullptr;
    if (Event(DocumentEvent::kCreateDcPre, {nullptr, name.data(), const_cast<uint8_t*>(devmode.data()), nullptr}, &copy,
              sizeof copy) != 1 ||
        copy == nullptr)
      return Fail(error, "the interface library refused the device context");
    const auto* bytes = static_cast<const uint8_t*>(copy);
    const size_t size = static_cast<size_t>(bytes[68] | bytes[69] << 8) + static_cast<size_t>(bytes[70] | bytes[71] << 8);
    const bool enabled = session_.Open(printerName_, std::vector<uint8_t>(bytes, bytes + size));
    if (Event(DocumentEvent::kCreateDcPost, {copy}) != 1 || !enabled)
      return Fail(error, "the graphics library refused the PDEV");
    return true;
  }

  // The document: each page's graphics, then the page's end (where the
  // interface library draws its overlay), then the page sent. With a
  // picture prefix, each page is also written as the engine renders it.
  bool Print(const JobRequest& request, const std::string& output, const std::string& picturePrefix,
             std::string* error) {
    DocInfoW info{sizeof(DocInfoW), request.documentName.c_str(), nullptr, nullptr, 0};
    session_.KeepPictures(!picturePrefix.empty());
    if (Event(DocumentEvent::kStartDoc, {&info}) != 1 || !session_.StartDoc(request.documentName, request.jobId, output))
      return Fail(error, "the document did not start");
    Event(DocumentEvent::kStartDocPost, {&info});
    for (int page = 0; page < request.pages; ++page) {
      if (Event(DocumentEvent::kStartPage, {}) != 1 || !session_.StartPage())
        return Fail(error, "page " + std::to_string(page + 1) + " did not start");
      if (session_.Banding()) return Fail(error, "a banded page is not drawn from the application's side");
      driverhost::CommandPlayer player(session_);
      if (request.pageGraphics)
        for (GCommand* command : request.pageGraphics(page))
          if (!player.Play(command)) return Fail(error, "page " + std::to_string(page + 1) + " was not drawn");
      if (Event(DocumentEvent::kEndPage, {}) != 1 || !session_.SendPage())
        return Fail(error, "page " + std::to_string(page + 1) + " was not sent");
      if (!picturePrefix.empty())
        driverhost::WritePicturePng(session_.Picture(), 4, picturePrefix + "-page" + std::to_string(page + 1) + ".png");
    }
    Event(DocumentEvent::kEndDoc, {});
    const bool ended = session_.EndDoc();
    Event(DocumentEvent::kEndDocPost, {});
    return ended || Fail(error, "the document did not end");
  }

  HostDc* Dc() { return dc_.get(); }

 private:
  static bool Fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
  }
  int32_t Event(uint16_t event, std::vector<void*> in, void* out = nullptr, uint32_t outSize = 0) {
    return events_.documentEvent(printer_, dc_->Handle(), event, static_cast<uint32_t>(in.size() * sizeof(void*)),
                                 in.empty() ? nullptr : in.data(), outSize, out);
  }

  driverhost::PrinterSession session_;
  const InterfaceLibrary& events_;
  std::string printerName_;
  PrinterHandle printer_;
  std::unique_ptr<HostDc> dc_;
};

}  // namespace demo
