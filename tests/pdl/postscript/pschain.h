// A printer peripheral holding the PostScript generator, writing into a
// memory port: the chain a job passes, built in code.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/association.h"
#include "core/configuration.h"
#include "pdl/postscript/postscript.h"
#include "pdl/postscript/psprocset.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/memoryport.h"
#include "pipeline/passthrough.h"
#include "pipeline/printer.h"
#include "settings/media.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace pstest {

using Values = std::vector<std::pair<int32_t, int16_t>>;

// Page media records at 600 dpi.
inline GMedia* Media(MediaKey key, int16_t width, int16_t height, const char* type = "") {
  // Sizes are in device units of 1/600 inch: 4960 * 72 / 600 = 595.2, which the generator writes
  // as 595 points.
  return new GMedia("paper", GMediaSize{width, height}, GMediaSize{width, height}, GMediaPoint{0, 0}, 0, key, 600,
                    600, AttributeId::CurrentMedia, 0, "", type);
}
// 210 x 297 mm: 595 x 842 points.
inline GMedia* A4(const char* type = "") { return Media(9, 4960, 7016, type); }

inline MPersistentAssociation* Pair(int16_t key, MPersistentComponent* value) {
  return new MPersistentAssociation(new GValueAttribute(key, 0), value);
}

// A procset resource as the prolog carries it.
inline std::string ProcSetResource(int index) {
  // Only 0 and 1 are valid: the table's row 2 has a null name, which must not be added to a
  // string. The text is taken by its length, and no line end is added before %%EndResource, so it
  // has to bring its own.
  const PSProcSet& p = PSProcSetTable[index];
  return std::string("%%BeginResource: procset ") + p.name + " " + p.version + " " + p.revision + "\r\n/" + p.name +
         " " + std::string(p.text, p.length) + "%%EndResource\r\n";
}

class PostScriptChain : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_unique<GProviderRegistration>(memory_, kMemoryPortProviderName);
    NewPrinter();
  }
  void NewPrinter() {
    // The old printer is let go before the record is cleared, so whatever its end leaves there is
    // wiped too. The new printer has no generator until Install is called.
    printer_.Assign(new GPrinter(AttributeId::PrinterNode));
    Port().Clear();
  }

  // The generator as a model holds it: the tray map in its configuration.
  GPostScript& Install(GState* settings = nullptr, const std::function<void(GConfiguration&)>& configure = nullptr) {
    GCountedPtr model(new GPostScript("POSTSCRIPT", settings, nullptr, AttributeId::PdlNode));
    auto* configuration = new GConfiguration(GPeripheral::kConfigurationGroupId);
    auto* trays = new MAssociationList(AttributeId::PdlTrayMap);
    // Setting 258 of a page is looked up here: 1 gives media position 3, 2 gives manual feed, and
    // 4 leaves the tray alone, as does a number that is not listed, such as 7.
    trays->Add(Pair(1, new GValueAttribute(3, 0)));
    trays->Add(Pair(2, new GValueAttribute(253, 0)));
    trays->Add(Pair(4, new GValueAttribute(255, 0)));
    configuration->Insert(trays);
    // Runs before the configuration is handed over, so tables added by a test are in place when
    // the printer installs the generator.
    if (configure) configure(*configuration);
    model.As<GPostScript>()->SetConfiguration(configuration);
    // The printer installs what the generator offers.
    EXPECT_EQ(model.As<GPostScript>()->Accept(Printer()), 0);
    // The printer's generator and not the model, whose holder ends with this function.
    return Generator();
  }

  GPrinter& Printer() { return *printer_.As<GPrinter>(); }
  // Needs an Install first, since the result of the cast is dereferenced.
  GPostScript& Generator() { return *dynamic_cast<GPostScript*>(Printer().GetGenerator()); }
  GMemoryPortRecord& Port() { return memory_.Record(); }
  // Holds only what has reached the port; bytes still in the generator's buffer are missing.
  std::string Out() { return Port().Text(); }

  GCommand* Send(GCommand* command) {
    out_ = command;
    Printer().ProcessHeld(out_);
    return static_cast<GCommand*>(out_.Get());
  }
  static int16_t ErrorCode(GCommand* result) {
    auto* error = dynamic_cast<GErrorCommand*>(result);
    return error != nullptr ? error->GetCode() : 0;
  }
  static GDocumentStart* NewStart(const Values& values = {}) {
    auto* start = new GDocumentStart(u"Report", u"LPT1:", nullptr, 0);
    // The pairs are written as id, value, but the attribute takes the value first.
    for (const auto& [id, value] : values) start->GetAttributes()->Add(new GValueAttribute(value, id));
    return start;
  }
  static GPageStart* NewPage(GMedia* media, const Values& values = {}) {
    auto* group = new GState(kPageGroupId);
    if (media != nullptr) group->Add(media);
    for (const auto& [id, value] : values) group->Add(new GValueAttribute(value, id));
    return new GPageStart(group, 0);
  }
  int16_t Start(const Values& values = {}) { return ErrorCode(Send(NewStart(values))); }
  int16_t BeginPage(GMedia* media, const Values& values = {}) { return ErrorCode(Send(NewPage(media, values))); }
  int16_t EndPage() { return ErrorCode(Send(new GPageEnd())); }
  // The page is ended even when its start failed, so the chain is not left inside a page. The
  // first error wins.
  int16_t Page(GMedia* media, const Values& values = {}) {
    int16_t code = BeginPage(media, values);
    int16_t end = EndPage();
    return code != 0 ? code : end;
  }
  int16_t End() { return ErrorCode(Send(new GDocumentEnd())); }
  int16_t PassThrough(const std::string& data, RWClassID target = kPostScriptClassId) {
    // The length is passed in 16 bits, so data must not exceed 65535 bytes. Zero bytes pass, as
    // the size is given.
    return ErrorCode(Send(new GPassThroughCommand(data.data(), static_cast<uint16_t>(data.size()), target, 0)));
  }

  // Members are destroyed in reverse order: the held command and the printer go first, while the
  // provider is still registered, then the registration, and the provider's memory last.
  GMemoryPortProvider memory_;
  std::unique_ptr<GProviderRegistration> port_;
  GCountedPtr printer_;
  GCountedRef out_;
};

}  // namespace pstest
