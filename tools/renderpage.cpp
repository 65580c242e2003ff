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
// A file that does not read as a printer model is refused before anything
// is written; the exit status is 0 only when every picture asked for was.
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "core/streamholder.h"
#include "settings/attrids.h"
#include "settings/drvrsrvr.h"
#include "settings/settingsclasses.h"

#include "platform/dialog/canvas.h"
#include "platform/os/module.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "tools/dialogtour.h"
#include "tools/toolusage.h"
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

  void Draw(uint16_t id, WindowHandle window, bool tab = false) {
    if (tab) ++tabs_;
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
  int Tabs() const { return tabs_; }

 private:
  std::filesystem::path directory_;
  std::set<uint16_t> wanted_;
  std::set<uint16_t> done_;
  bool failed_ = false;
  int tabs_ = 0;
};

// Whether the file reads as a printer model: within the size a model may
// have, only the classes a model holds, with a model root.
bool ReadsAsModel(const std::string& path) {
  if (GDriverServer::ModelFileTooLarge(path)) return false;
  GInputStreamHolder in(path, kBinaryStream);
  RWvistream* stream = in.GetStream();
  if (stream == nullptr || !stream->good()) return false;
  stream->SetClassFilter(ModelClassFilter());
  RWCollectable* object = RWReadObject(*stream);
  const bool failed = stream->fail();
  auto* root = dynamic_cast<MPersistentComponent*>(object);
  const bool model = root != nullptr && !failed && root->FindById(AttributeId::ModelRoot) != nullptr;
  if (root != nullptr) DeleteIfUnreferenced(root);
  else delete object;
  return model;
}

constexpr char kUsage[] =
    "usage: renderpage <model file> <output directory> [template id ...]\n"
    "\n"
    "Draws every tab of the printer's document and device sheets, and every dialog\n"
    "their buttons open, into <output directory>/dialog-<id>-<caption>.png (the\n"
    "directory is made when missing). With template ids, only those are drawn.\n";

constexpr toolusage::Tool kTool{"renderpage", kUsage};
using toolusage::Usage;
using toolusage::Fail;

std::string ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = toolusage::AnswerOptions(kTool, argc, argv, true); answered >= 0) return answered;
  if (argc < 3) return Usage(kTool, "too few arguments");
  std::set<uint16_t> wanted;
  for (int i = 3; i < argc; ++i) {
    const char* end = argv[i] + std::strlen(argv[i]);
    unsigned id = 0;
    const auto [last, ec] = std::from_chars(argv[i], end, id);
    if (ec != std::errc() || last != end || id == 0 || id > 0xFFFF)
      return Usage(kTool, std::string("not a template id: ") + argv[i]);
    wanted.insert(static_cast<uint16_t>(id));
  }
  std::error_code error;
  const std::filesystem::path model = std::filesystem::absolute(argv[1], error);
  if (!std::filesystem::is_regular_file(model, error))
    return Fail(kTool,
                "cannot read the model " + model.string() + ": " + (error ? error.message() : "not a regular file"));
  if (!ReadsAsModel(model.string())) return Fail(kTool, model.string() + " does not read as a printer model");
  const std::filesystem::path directory = argv[2];
  const std::filesystem::path state = directory / "renderpage-state";
  std::filesystem::remove_all(state, error);
  std::filesystem::create_directories(state, error);
  if (error)
    return Fail(kTool, "cannot make the output directory " + directory.string() + ": " + error.message());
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
                         [&](const dialogtour::Stop& stop) { renderer.Draw(stop.templateId, stop.window, stop.tab); });
  const bool toured = renderer.Tabs() > 0;
  renderer.DrawTheRest();
  SpoolerClosePrinter(printer);
  PrnUiDetach();
  StoreClose();
  std::filesystem::remove_all(state, error);
  if (!toured) return Fail(kTool, "the interface library opened no property sheet of " + model.string());
  return renderer.Failed() ? 1 : 0;
}
