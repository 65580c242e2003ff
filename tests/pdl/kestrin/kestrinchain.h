// A printer peripheral holding the PCL XL generator, writing into a memory
// port: the chain a job passes, built in code. Expected streams are spelled
// here by hand from the PCL XL layouts: tags, attribute ids and operators.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/association.h"
#include "core/configuration.h"
#include "pdl/pclxl/kestrin.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/passthrough.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "settings/media.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"

namespace kestrintest {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<std::pair<int32_t, int16_t>>;

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The header line with the default comment: maker notice and driver version.
inline constexpr char kNotice[] = " Quvantis PCL XL Driver (c) 1998-2026";
inline Bytes Header(const std::string& comment = std::string(kNotice) + " Version 4.2.1.8",
                    const std::string& protocol = "2;0") {
  return Text(") HP-PCL XL;" + protocol + ";Comment" + comment + "\n");
}

// UnitsPerMeasure 600 x 600 (uint16_xy 0x89), Measure 0 (0x86), ErrorReport 3
// (0x8F), BeginSession.
inline Bytes Session600() { return xltest::Hex("D1 58 02 58 02 F8 89 C0 00 F8 86 C0 03 F8 8F 41"); }
// SourceType 0 (0x88), DataOrg 1 (0x82), OpenDataSource.
inline Bytes DataSource() { return xltest::Hex("C0 00 F8 88 C0 01 F8 82 48"); }
// ClipMode 0 (0x54), SetClipMode.
inline Bytes ClipMode() { return xltest::Hex("C0 00 F8 54 7F"); }
// PageCopies n (uint16, 0x31), EndPage.
inline Bytes EndPage(uint8_t copies = 1) {
  return Cat({xltest::Hex("C1"), Bytes{copies, 0x00}, xltest::Hex("F8 31 44")});
}
// CloseDataSource, EndSession.
inline Bytes Trailer() { return xltest::Hex("49 42"); }
// Orientation 0, MediaSource 3 (0x26), MediaSize "A4" (ubyte_array, 0x25), BeginPage.
inline Bytes A4FromTray2() { return xltest::Hex("C0 00 F8 28 C0 03 F8 26 C8 C1 02 00 41 34 F8 25 43"); }

// Page media records at 600 dpi.
inline GMedia* Media(MediaKey key, int16_t width, int16_t height, const char* type = "") {
  return new GMedia("paper", GMediaSize{width, height}, GMediaSize{width, height}, GMediaPoint{0, 0}, 0, key, 600,
                    600, AttributeId::CurrentMedia, 0, "", type);
}
inline GMedia* A4() { return Media(9, 4960, 7016); }

inline MPersistentAssociation* Pair(int16_t key, MPersistentComponent* value) {
  return new MPersistentAssociation(new GValueAttribute(key, 0), value);
}

class KestrinChain : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_unique<GProviderRegistration>(memory_, kMemoryPortProviderName);
    NewPrinter();
  }
  // A fresh printer and an empty port record, for one case of a table.
  void NewPrinter() {
    printer_.Assign(new GPrinter(AttributeId::PrinterNode));
    Port().Clear();
  }

  // The generator as the model holds it: the paper names and the tray map in
  // its configuration. `configure` may add more before it is installed.
  template <typename Configure>
  GKestrin& Install(GState* settings, Configure configure) {
    GCountedPtr model(new GKestrin("PCL XL", settings, nullptr, AttributeId::PdlNode));
    auto* configuration = new GConfiguration(GPeripheral::kConfigurationGroupId);
    auto* names = new MAssociationList(AttributeId::SupportedPaperKeys);
    names->Add(Pair(9, new GStringAttribute("A4", 0)));
    names->Add(Pair(1, new GStringAttribute("LETTER", 0)));
    configuration->Insert(names);
    auto* trays = new MAssociationList(AttributeId::PdlTrayMap);
    trays->Add(Pair(1, new GValueAttribute(3, 0)));
    trays->Add(Pair(4, new GValueAttribute(1, 0)));
    configuration->Insert(trays);
    configure(*configuration);
    model.As<GKestrin>()->SetConfiguration(configuration);
    Printer().InstallGenerator(*model.As<GKestrin>());
    return Generator();
  }
  GKestrin& Install(GState* settings = nullptr) {
    return Install(settings, [](GConfiguration&) {});
  }

  GPrinter& Printer() { return *printer_.As<GPrinter>(); }
  GKestrin& Generator() { return *dynamic_cast<GKestrin*>(Printer().GetGenerator()); }
  GMemoryPortRecord& Port() { return memory_.Record(); }

  GCommand* Send(GCommand* command) {
    out_ = command;
    Printer().ProcessHeld(out_);
    return static_cast<GCommand*>(out_.Get());
  }
  static int16_t ErrorCode(GCommand* result) {
    auto* error = dynamic_cast<GErrorCommand*>(result);
    return error != nullptr ? error->GetCode() : 0;
  }

  static GDocumentStart* NewStart(const Values& values = {}, GDevice* job = nullptr) {
    auto* start = new GDocumentStart(u"Report", u"LPT1:", job, 0);
    for (const auto& [id, value] : values) start->GetAttributes()->Add(new GValueAttribute(value, id));
    return start;
  }
  // A page group: the media record (or none) and the values.
  static GPageStart* NewPage(GMedia* media, const Values& values = {}) {
    auto* group = new GState(kPageGroupId);
    if (media != nullptr) group->Add(media);
    for (const auto& [id, value] : values) group->Add(new GValueAttribute(value, id));
    return new GPageStart(group, 0);
  }
  int16_t Start(const Values& values = {}) { return ErrorCode(Send(NewStart(values))); }
  int16_t Page(GMedia* media, const Values& values = {}) {
    int16_t code = ErrorCode(Send(NewPage(media, values)));
    int16_t end = ErrorCode(Send(new GPageEnd()));
    return code != 0 ? code : end;
  }
  int16_t End() { return ErrorCode(Send(new GDocumentEnd())); }

  // Tray 2 of the sample printer.
  static constexpr int16_t kTray2 = 1;

  GMemoryPortProvider memory_;
  std::unique_ptr<GProviderRegistration> port_;
  GCountedPtr printer_;
  GCountedRef out_;
};

}  // namespace kestrintest
