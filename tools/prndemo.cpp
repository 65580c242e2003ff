// End-to-end example: builds a small component graph, saves it in every object
// stream kind and the file store, restores each and reports what came back;
// then restores the sample printer model and shows what the printer offers;
// then prints a sample job of three pages into <output>/sample-job.pxl (PJL
// around PCL XL) the way a print server does: the driver host loads the
// graphics library, enables a PDEV with the job's DEVMODE and plays the
// document, its pages with vector shapes, images and text drawn through the
// engine's calls; the bytes leave the library through the spooler. Given the
// model's PCL 5e variant (a model file ending in "-pcl.model") the same jobs
// are written as PCL 5e into sample-job.pcl and booklet-job.pcl.
//
//   prndemo [output directory [model file]]
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/composite.h"
#include "core/streamholder.h"
#include "tools/demobooklet.h"
#include "tools/demojob.h"
#include "tools/demoimages.h"
#include "tools/demopages.h"
#include "tools/demotext.h"
#include "tools/toolusage.h"
#include "platform/classlib/rwfile.h"
#include "pipeline/peripheralcomposite.h"
#include "settings/attrids.h"

namespace {

MPersistentComposite* BuildGraph() {
  auto* root = new MPersistentComposite(353);
  auto* shared = new MPersistentComposite(100);
  shared->Insert(new MPersistentComposite(101));
  root->Insert(shared);
  root->Insert(new MPersistentComposite(200));
  root->Insert(shared);
  return root;
}

void Report(const char* name, const std::string& path, const MPersistentComposite* graph,
            const MPersistentComponent* back) {
  bool equal = back != nullptr && back->IsDeepEqual(graph);
  std::printf("  %-14s %6llu bytes  %s, %u nodes\n", name,
              static_cast<unsigned long long>(std::filesystem::file_size(path)),
              equal ? "restored equal" : "MISMATCH", back != nullptr ? back->CountNodes() : 0u);
}

bool SaveAndRestore(const std::string& directory, const char* name, int32_t kind, const MPersistentComposite* graph) {
  std::string path = directory + "/" + name;
  {
    GOutputStreamHolder out(path, kind);
    RWWriteObject(*out.GetStream(), graph);
    if (!out.GetStream()->good()) return false;
  }
  GInputStreamHolder in(path, kind);
  GCountedPtr back(RWReadObjectAs<MPersistentComposite>(*in.GetStream()));
  Report(name, path, graph, back.Get());
  return back && back->IsDeepEqual(graph);
}

// The binary file store, as the spooling page filters use it.
bool SaveAndRestoreStore(const std::string& directory, const MPersistentComposite* graph) {
  const char* name = "graph.store";
  std::string path = directory + "/" + name;
  {
    RWFile file(path, RWFile::Mode::kTruncate);
    RWWriteObject(file, graph);
    if (!file.Flush()) return false;
  }
  RWFile file(path, RWFile::Mode::kReadOnly);
  GCountedPtr back(dynamic_cast<MPersistentComponent*>(RWReadObject(file)));
  Report(name, path, graph, back.Get());
  return back && back->IsDeepEqual(graph);
}

// Counts the children of a model node, or 0 when the node is missing.
uint32_t ChildCount(MPersistentComponent* root, int32_t id) {
  MPersistentComponent* node = root->FindById(id);
  return node != nullptr ? node->Count() : 0;
}

bool ShowModel(const std::string& path) {
  GInputStreamHolder in(path, kBinaryStream);
  GCountedPtr model(RWReadObjectAs<MPersistentComponent>(*in.GetStream()));
  if (!model) {
    std::fprintf(stderr, "prndemo: %s does not read as a printer model\n", path.c_str());
    return false;
  }
  MPersistentComponent* root = model.Get();
  std::printf("\nSample printer model %s:\n", path.c_str());
  std::printf("  %u nodes; peripheral chain %s\n", root->CountNodes(),
              root->FindById(AttributeId::ModelRoot) != nullptr ? "present" : "MISSING");
  // The device configuration sits in the printer peripheral's own group.
  auto* printer = dynamic_cast<GPeripheralComposite*>(root->FindById(AttributeId::PrinterNode));
  MPersistentComponent* configuration = printer != nullptr ? printer->GetOwnConfiguration() : nullptr;
  if (configuration != nullptr) {
    std::printf("  %u media entries, %u paper-handling devices\n", ChildCount(configuration, AttributeId::MediaPool),
                ChildCount(configuration, AttributeId::BinPool));
  }
  std::printf("  %u paper mappings\n", ChildCount(root, AttributeId::PaperMapping));
  return root->FindById(AttributeId::ModelRoot) != nullptr;
}

// The PJL header as text: the lines from the first universal exit up to the
// language switch, with the exit shown as <ESC>.
void ShowPjlHeader(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  const std::string language = "@PJL ENTER LANGUAGE=";
  size_t end = text.find(language);
  end = end == std::string::npos ? std::min<size_t>(text.size(), 2000) : text.find('\n', end) + 1;
  std::string line;
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (c == '\x1b') {
      line += "<ESC>";
    } else if (c == '\n') {
      std::printf("    %s\n", line.c_str());
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) std::printf("    %s\n", line.c_str());
  // The PCL XL stream header line follows the switch.
  const size_t header = text.find(") HP-PCL XL;", end);
  if (header != std::string::npos) {
    std::printf("  PCL XL stream: %s\n", text.substr(header, text.find('\n', header) - header).c_str());
  }
  const size_t trailer = text.rfind("@PJL EOJ");
  if (trailer != std::string::npos) {
    std::printf("  PJL trailer: %s\n", text.substr(trailer, text.find('\r', trailer) - trailer).c_str());
  }
}

// The job file's extension by the model's page-description language.
std::string JobExtension(const std::string& modelPath) {
  const std::string pcl = "-pcl.model";
  const bool pcl5e = modelPath.size() >= pcl.size() && modelPath.compare(modelPath.size() - pcl.size(), pcl.size(), pcl) == 0;
  return pcl5e ? ".pcl" : ".pxl";
}

bool PrintSampleJob(const std::string& directory, const std::string& modelPath) {
  new demo::DemoFactory(modelPath);  // the process's OS services from now on
  demo::JobRequest request;
  request.fileName = "sample-job" + JobExtension(modelPath);
  request.pageGraphics = [](int page) {
    if (page == 0) return demo::VectorShapesPage();
    if (page == 1) return demo::ImagesPage();
    if (page == 2) return demo::TextPage();
    return std::vector<GCommand*>{};
  };
  demo::JobReport report = demo::SampleJob(directory).Run(request);
  DeleteOSFactory();
  if (!report.ok) {
    std::printf("\nSample job failed: %s\n", report.error.c_str());
    return false;
  }
  const char* duplex = report.duplex == 2 ? "duplex long edge" : report.duplex == 1 ? "duplex short edge" : "simplex";
  std::printf("\nSample job \"Quarterly report\" for %s@%s: %d pages, %d %s copies, %s, paper key %d\n",
              request.owner.c_str(), request.machine.c_str(), request.pages, report.copies,
              report.collate == 1 ? "collated" : "uncollated", duplex, report.paperKey);
  std::printf("  written to %s (%zu bytes)\n", report.path.c_str(), report.bytes.size());
  std::printf("  PJL header:\n");
  ShowPjlHeader(report.bytes);
  return true;
}

// The booklet: four pages spooled, ordered for folding and laid two to a
// side, into <output>/booklet-job.pxl.
bool PrintBookletJob(const std::string& directory, const std::string& modelPath) {
  new demo::DemoFactory(modelPath);
  demo::JobRequest request = demo::BookletRequest();
  request.fileName = "booklet-job" + JobExtension(modelPath);
  demo::JobReport report = demo::SampleJob(directory).Run(request);
  DeleteOSFactory();
  if (!report.ok) {
    std::printf("\nBooklet job failed: %s\n", report.error.c_str());
    return false;
  }
  std::printf("\nBooklet job \"Product brochure\": %d pages as a booklet, two pages a side\n", request.pages);
  std::printf("  written to %s (%zu bytes)\n", report.path.c_str(), report.bytes.size());
  return true;
}

constexpr char kUsage[] =
    "usage: prndemo [output directory [model file]]\n"
    "\n"
    "Saves and restores a small object graph in every stream form into the output\n"
    "directory (made when missing; the current directory by default). Given a\n"
    "printer model file, also shows the model and prints the sample and booklet\n"
    "jobs through the graphics library into the output directory.\n";

constexpr toolusage::Tool kTool{"prndemo", kUsage};
using toolusage::Usage;

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = toolusage::AnswerOptions(kTool, argc, argv, true); answered >= 0) return answered;
  if (argc > 3) return Usage(kTool, "too many arguments");
  const std::string directory = argc > 1 ? argv[1] : ".";
  std::error_code code;
  std::filesystem::create_directories(directory, code);
  if (code || !std::filesystem::is_directory(directory)) {
    std::fprintf(stderr, "prndemo: cannot make the output directory %s: %s\n", directory.c_str(),
                 code ? code.message().c_str() : "not a directory");
    return 1;
  }
  if (argc > 2 && !std::filesystem::is_regular_file(argv[2], code)) {
    std::fprintf(stderr, "prndemo: cannot read the model %s: %s\n", argv[2],
                 code ? code.message().c_str() : "not a regular file");
    return 1;
  }
  if (argc > 2 && !std::ifstream(argv[2], std::ios::binary)) {
    std::fprintf(stderr, "prndemo: cannot read the model %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  GCountedPtr graph(BuildGraph());
  const auto* root = graph.As<MPersistentComposite>();
  std::printf("Object graph of %u nodes saved and restored:\n", root->CountNodes());
  bool ok = SaveAndRestore(directory, "graph.portable", kPortableStream, root) &&
            SaveAndRestore(directory, "graph.binary", kBinaryStream, root) &&
            SaveAndRestore(directory, "graph.endian", kEndianStream, root) &&
            SaveAndRestoreStore(directory, root);
  if (!ok) std::fprintf(stderr, "prndemo: the object graph did not come back whole from %s\n", directory.c_str());
  if (ok && argc > 2) ok = ShowModel(argv[2]) && PrintSampleJob(directory, argv[2]) && PrintBookletJob(directory, argv[2]);
  if (!ok) std::fprintf(stderr, "prndemo: the demo did not complete\n");
  return ok ? 0 : 1;
}
