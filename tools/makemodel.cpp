// Writes the sample printer model files that tests and the demo load.
//
// A shipped model file is configuration data installed beside the driver; this
// project has none, so it builds its own from the framework's classes and
// saves it with the binary object stream, exactly as a model file is stored.
// Usage: makemodel <output directory>  (writes colourlaser.model)
#include <cstdio>
#include <fstream>
#include <string>

#include "core/configuration.h"
#include "core/resourcemap.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/printer.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/bin.h"
#include "settings/mediapool.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"

namespace {

namespace A = AttributeId;

struct Paper {
  const char* name;
  MediaKey key;
  uint16_t windowsCode;
  int16_t widthMm10;  // tenths of a millimetre
  int16_t heightMm10;
};

// Key = Windows code for the model's own papers, so a reader sees the mapping.
constexpr Paper kPapers[] = {
    {"Letter", 1, 1, 2159, 2794},     {"Legal", 5, 5, 2159, 3556},  {"Executive", 7, 7, 1842, 2667},
    {"A4", 9, 9, 2100, 2970},         {"A5", 11, 11, 1480, 2100},   {"B5 (JIS)", 13, 13, 1820, 2570},
    {"Envelope #10", 20, 20, 1048, 2413}, {"Envelope DL", 27, 27, 1100, 2200},
    {"Envelope C5", 28, 28, 1620, 2290},  {"Envelope Monarch", 37, 37, 984, 1905},
};
constexpr uint16_t kResolutions[] = {600, 1200};

int16_t Dots(int32_t mm10, int32_t dpi) { return static_cast<int16_t>(mm10 * dpi / 254); }

GMedia* MakeMedia(const char* name, MediaKey key, uint16_t code, int16_t w, int16_t h, uint16_t dpi) {
  GMediaSize paper{Dots(w, dpi), Dots(h, dpi)};
  int16_t margin = static_cast<int16_t>(dpi / 6);  // 1/6 inch all round
  GMediaSize area{static_cast<int16_t>(paper.width - 2 * margin), static_cast<int16_t>(paper.height - 2 * margin)};
  return new GMedia(name, paper, area, GMediaPoint{margin, margin}, 0, key, dpi, dpi, 0, code, "", "");
}

GAttributeComposite* Group(int32_t id) { return new GAttributeComposite(id); }
GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }

void FillConfiguration(MPersistentComponent* c) {
  c->Insert(new GStringAttribute("Quvantis ColourLaser 5500 PCL XL", A::ModelString));
  c->Insert(Value(1, A::ColorCapable));
  c->Insert(Value(0, A::ModelColorMode));
  c->Insert(Value(0, A::ExtensionsAllowed));

  auto* pool = new GMediaPool(A::MediaPool);
  auto* keys = Group(A::SupportedPaperKeys);
  for (uint16_t dpi : kResolutions) {
    for (const Paper& p : kPapers) pool->Insert(MakeMedia(p.name, p.key, p.windowsCode, p.widthMm10, p.heightMm10, dpi));
    // Custom-size range: 76 x 127 mm to 216 x 356 mm.
    pool->Insert(MakeMedia("Custom maximum", MediaKeys::kCustomMaximum, 0, 2160, 3560, dpi));
    pool->Insert(MakeMedia("Custom minimum", MediaKeys::kCustomMinimum, 0, 760, 1270, dpi));
  }
  for (const Paper& p : kPapers) keys->Insert(Value(p.key, 0));
  c->Insert(pool);
  c->Insert(keys);

  auto* pairs = Group(A::ResolutionPairs);
  for (uint16_t dpi : kResolutions) {
    auto* pair = Group(0);
    pair->Insert(Value(static_cast<int16_t>(dpi), A::ResolutionX));
    pair->Insert(Value(static_cast<int16_t>(dpi), A::ResolutionY));
    pairs->Insert(pair);
  }
  c->Insert(pairs);

  auto* options = Group(A::DeviceOptions);
  options->Insert(Value(1, A::DuplexUnitInstalled));
  options->Insert(Value(0, A::HardDiskInstalled));
  c->Insert(options);

  // Paper handling: multipurpose tray, tray 2 (500 sheets), optional tray 3 (500 sheets), two bins.
  auto* bins = Group(A::BinPool);
  // Each device holds its trays or bins in one configuration group (key 1).
  auto device = [&](const char* name, int32_t kind, int32_t installable, int32_t installed,
                    std::initializer_list<MPersistentComponent*> members) {
    auto* d = new GPaperHandlingDevice(name, kind, installable, installed, 0, 0, 0);
    auto* group = new GAttributeComposite(1);
    for (MPersistentComponent* m : members) group->Insert(m);
    d->AddChild(1, group);
    bins->Insert(d);
  };
  device("Multipurpose Tray", GPaperHandlingDevice::kInputDevice, 0, 1, {new GTray("Tray 1 (Multipurpose)", 4, 0)});
  device("Tray 2", GPaperHandlingDevice::kInputDevice, 0, 1, {new GTray("Tray 2 (500 sheets)", 1, 0)});
  device("Optional Tray 3", GPaperHandlingDevice::kInputDevice, 1, 0, {new GTray("Tray 3 (500 sheets)", 5, 0)});
  device("Output Bins", GPaperHandlingDevice::kOutputDevice, 0, 1,
         {new GBin("Top Bin (face down)", 1, 0), new GBin("Rear Bin (face up)", 2, 0)});
  c->Insert(bins);
}

MPersistentComponent* BuildColourLaser() {
  auto* printer = new GPrinter("ColourLaser 5500", nullptr, nullptr, A::PrinterNode);
  FillConfiguration(printer->GetOwnConfiguration());
  auto* chain = new GPeripheralComposite(A::ModelRoot);
  chain->Insert(printer);

  auto* root = new GConfiguration(1);
  root->Insert(chain);
  auto* paper = new GResourceMappingList(A::PaperMapping);
  for (const Paper& p : kPapers) paper->AddMapping(new GResourceMapping(0, p.windowsCode, p.key));
  root->Insert(paper);
  auto* sources = new GResourceMappingList(A::SourceMapping);
  sources->AddMapping(new GResourceMapping(0, 4, 4));  // manual feed: multipurpose tray
  sources->AddMapping(new GResourceMapping(0, 1, 1));  // upper: tray 2
  sources->AddMapping(new GResourceMapping(0, 5, 5));  // lower: tray 3
  root->Insert(sources);
  auto* resources = new GResourceMappingList(A::ResourceMappings);
  resources->AddMapping(new GResourceMapping(0, 7, 7));  // automatic selection
  root->Insert(resources);
  return root;
}

bool Save(MPersistentComponent* root, const std::string& path) {
  RWVectorSink sink;
  RWbostream stream(sink);
  RWWriteObject(stream, root);
  if (stream.fail()) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(sink.Bytes().data()), static_cast<std::streamsize>(sink.Bytes().size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makemodel <output directory>\n");
    return 2;
  }
  MPersistentComponent* model = BuildColourLaser();
  bool ok = Save(model, std::string(argv[1]) + "/colourlaser.model");
  DeleteIfUnreferenced(model);
  if (!ok) {
    std::fprintf(stderr, "makemodel: cannot write %s/colourlaser.model\n", argv[1]);
    return 1;
  }
  return 0;
}
