// A printing application's side of a job: a device context made through the
// interface library's document events, on the sample model's printer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/jobescapes.h"
#include "platform/os/appdc.h"
#include "platform/os/hostinfo.h"
#include "platform/os/registry.h"
#include "settings/devmodebuffer.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "winnt40/uidocstate.h"

namespace uitest {

struct SentEscape {
  uint32_t code;
  std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> Bytes(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

class EventTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    SetSystemUserName(u"jo-smith");
    SetHostVersionResource({});
    printer_ = Open();
  }
  void TearDown() override {
    SetSystemUserName(u"");
    SetHostVersionResource({});
    UiTest::TearDown();
  }

  // The printer's DEVMODE as the library makes it (1172 bytes).
  std::vector<uint8_t> PrinterDevmode() {
    std::vector<uint8_t> devmode(DevmodeLayout::kTotalSize);
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer_, kPrinterW, devmode.data(), nullptr, 2), 1);
    return devmode;
  }

  int32_t Event(uint16_t event, std::vector<void*> in = {}, void* out = nullptr, uint32_t outSize = 0) {
    return DrvDocumentEvent(printer_, dc_.Handle(), event, static_cast<uint32_t>(in.size() * sizeof(void*)),
                            in.empty() ? nullptr : in.data(), outSize, out);
  }

  // CREATEDCPRE and CREATEDCPOST with the DEVMODE: the context exists.
  void CreateDc(const std::vector<uint8_t>& devmode) {
    void* copy = nullptr;
    ASSERT_EQ(Event(DocumentEvent::kCreateDcPre,
                    {nullptr, const_cast<char16_t*>(kPrinterW), const_cast<uint8_t*>(devmode.data()), nullptr},
                    &copy, sizeof copy),
              1);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(Event(DocumentEvent::kCreateDcPost, {copy}), 1);
  }

  // Escapes the graphics library was sent, in order.
  std::vector<SentEscape> Escapes() const {
    std::vector<SentEscape> out;
    for (const GdiCall& call : dc_.Calls())
      if (call.name == "ExtEscape") out.push_back({static_cast<uint32_t>(call.args[0]), call.data});
    return out;
  }

  PrinterHandle printer_ = kNoPrinter;
  GRecordingDc dc_{4960, 7016, 600};
};

}  // namespace uitest
