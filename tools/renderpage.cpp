// Renders the interface library's property pages and dialogs to PNG so that a
// person can look at them:
//
//   renderpage <model file> <output directory> [template id ...]
//
// A printer of the model is installed in a state store of its own (under the
// output directory) and its document and device sheets are toured as a user
// opens them: each tab, and each dialog a tab's button opens, is drawn with
// the printer's current settings into <output directory>/dialog-<id>-<caption>.png.
// Dialogs the tour does not reach (shown only while printing, or on a model
// without them) are drawn from their templates. With template ids, only those
// are written. Texts that do not fit their controls are reported on stderr.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/dialog/canvas.h"
#include "platform/os/module.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "tools/dialogtour.h"
#include "ui/effectspage.h"
#include "ui/jobretention.h"
#include "ui/watermarkdialog.h"
#include "winnt40/modaldialog.h"

namespace {

constexpr char kPrinter[] = "Colour 1";
constexpr char16_t kPrinterW[] = u"Colour 1";
constexpr char kDriver[] = "Quvantis ColourLaser 5500 Series PCL XL";

LResult Plain(WindowHandle, uint32_t, WParam, LParam) { return 0; }

// "dialog-7500-more-configuration-options.png"
std::string FileName(uint16_t id) {
  const DialogTemplate* t = FindDialogTemplate(id);
  std::string name = "dialog-" + std::to_string(id);
  bool dash = true;
  for (char16_t ch : t != nullptr ? t->caption : std::u16string()) {
    if (ch < 0x80 && std::isalnum(static_cast<int>(ch))) {
      if (dash) name.push_back('-');
      name.push_back(static_cast<char>(std::tolower(static_cast<int>(ch))));
      dash = false;
    } else {
      dash = true;
    }
  }
  return name + ".png";
}

class Renderer {
 public:
  Renderer(std::filesystem::path directory, std::set<uint16_t> wanted)
      : directory_(std::move(directory)), wanted_(std::move(wanted)) {}

  void Draw(uint16_t id, WindowHandle window) {
    if (!done_.insert(id).second || (!wanted_.empty() && wanted_.count(id) == 0)) return;
    const std::string path = (directory_ / FileName(id)).string();
    if (!RenderDialog(window).WritePng(path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      failed_ = true;
      return;
    }
    std::printf("%s\n", path.c_str());
    for (const std::string& fault : TextsThatDoNotFit(window))
      std::fprintf(stderr, "%u: text does not fit: %s\n", static_cast<unsigned>(id), fault.c_str());
  }
  // The registered templates the tour did not reach, with the texts they start with.
  void DrawTheRest() {
    RegisterUIDialogTemplates();
    RegisterAboutBoxTemplate();
    RegisterEffectsTemplate();
    RegisterWatermarkDialogTemplate();
    RegisterFontDimmTemplates();
    RegisterJobRetentionTemplate();
    for (uint16_t id : DialogTemplateIds()) {
      if (done_.count(id) != 0) continue;
      const WindowHandle dialog = CreateDialogParamW(nullptr, id, 0, Plain, 0);
      Draw(id, dialog);
      DestroyWindow(dialog);
    }
    for (uint16_t id : wanted_)
      if (done_.count(id) == 0) {
        std::fprintf(stderr, "no dialog template %u\n", static_cast<unsigned>(id));
        failed_ = true;
      }
  }
  bool Failed() const { return failed_; }

 private:
  std::filesystem::path directory_;
  std::set<uint16_t> wanted_;
  std::set<uint16_t> done_;
  bool failed_ = false;
};

std::string ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <model file> <output directory> [template id ...]\n", argv[0]);
    return 2;
  }
  std::set<uint16_t> wanted;
  for (int i = 3; i < argc; ++i) {
    const long id = std::strtol(argv[i], nullptr, 10);
    if (id <= 0 || id > 0xFFFF) {
      std::fprintf(stderr, "not a template id: %s\n", argv[i]);
      return 2;
    }
    wanted.insert(static_cast<uint16_t>(id));
  }
  std::error_code error;
  const std::filesystem::path model = std::filesystem::absolute(argv[1], error);
  const std::filesystem::path directory = argv[2];
  const std::filesystem::path state = directory / "renderpage-state";
  std::filesystem::remove_all(state, error);
  std::filesystem::create_directories(state, error);
  if (error || !std::filesystem::is_regular_file(model)) {
    std::fprintf(stderr, "cannot use %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  // The printer lives in the tool's own store; the resource module lies beside the tool.
  StoreSetDirectory(state.string());
  SetModuleDirectory(GModuleArea::kDriver, ExecutableDirectory());
  if (PrnUiAttach(reinterpret_cast<const void*>(&PrnUiAttach)) != 1) {
    std::fprintf(stderr, "the interface library did not start\n");
    return 1;
  }
  SpoolerPrinterRecord record{kPrinter, kDriver, "LPT1:", model.string(), {}, "RAW"};
  record.access = kPrinterAccessUse | kPrinterAccessAdminister;
  const PrinterHandle printer = SpoolerAddPrinter(record) ? SpoolerOpenPrinter(kPrinter) : kNoPrinter;
  if (printer == kNoPrinter) {
    std::fprintf(stderr, "cannot install a printer of %s\n", argv[1]);
    return 1;
  }
  Renderer renderer(directory, wanted);
  dialogtour::TourSheets(printer, kPrinterW,
                         [&](const dialogtour::Stop& stop) { renderer.Draw(stop.templateId, stop.window); });
  renderer.DrawTheRest();
  SpoolerClosePrinter(printer);
  PrnUiDetach();
  StoreClose();
  std::filesystem::remove_all(state, error);
  return renderer.Failed() ? 1 : 0;
}
