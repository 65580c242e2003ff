// Writes the sample printer model files that tests and the demo load.
//
// A shipped model file is configuration data installed beside the driver; this
// project has none, so it builds its own from the framework's classes and
// saves it with the binary object stream, exactly as a model file is stored.
// Usage: makemodel <output directory>  (writes colourlaser.model,
// colourlaser-basic.model, the variant without duplex unit and collation, and
// colourlaser-ps.model, the variant that prints PostScript, and
// colourlaser-pcl.model, the variant that prints PCL 5e)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <utility>
#include <vector>

#include "core/association.h"
#include "core/capabilities.h"
#include "core/configuration.h"
#include "core/devicefont.h"
#include "core/persistablenumber.h"
#include "core/resourcemap.h"
#include "core/selectionstring.h"
#include "filters/backcoverfilter.h"
#include "filters/extensionhookfilter.h"
#include "pipeline/printerextensions.h"
#include "filters/bookletfilter.h"
#include "filters/copypagefilter.h"
#include "filters/emulatemarginsfilter.h"
#include "filters/fittosizefilter.h"
#include "filters/letterheadfilter.h"
#include "filters/nupfilter.h"
#include "filters/manualduplexfilter.h"
#include "filters/reducingfilter.h"
#include "filters/reversefilter.h"
#include "filters/scalepagefilter.h"
#include "filters/symetricalduplexfilter.h"
#include "filters/vermarofilter.h"
#include "filters/watermarkfilter.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/pjl.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/postscript/postscript.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/printer.h"
#include "settings/state.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/bin.h"
#include "settings/colorcontrol.h"
#include "settings/devicefonts.h"
#include "settings/enumattribute.h"
#include "settings/formtray.h"
#include "settings/mediapool.h"
#include "settings/paperhandling.h"
#include "settings/rangeattribute.h"
#include "settings/vermaro.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"

namespace {

namespace A = AttributeId;

// ---- the printer -------------------------------------------------------------
//
// Quvantis ColourLaser 5500: a colour laser printer with a multipurpose tray,
// a 500-sheet tray 2, an optional 500-sheet tray 3, a duplex unit, a face-down
// top bin and a face-up rear bin, printing at 600 and 1200 dpi.

struct Paper {
  const char* name;
  MediaKey key;
  uint16_t windowsCode;
  int16_t widthMm10;  // tenths of a millimetre, portrait
  int16_t heightMm10;
  bool duplex;        // the duplex unit takes it
};

// Key = Windows paper code for the model's own papers, so a reader sees the mapping.
constexpr Paper kPapers[] = {
    {"Letter", 1, 1, 2159, 2794, true},           {"Legal", 5, 5, 2159, 3556, true},
    {"Executive", 7, 7, 1842, 2667, true},        {"A4", 9, 9, 2100, 2970, true},
    {"A5", 11, 11, 1480, 2100, true},             {"B5 (JIS)", 13, 13, 1820, 2570, true},
    {"Envelope #10", 20, 20, 1048, 2413, false},  {"Envelope DL", 27, 27, 1100, 2200, false},
    {"Envelope C5", 28, 28, 1620, 2290, false},   {"Envelope Monarch", 37, 37, 984, 1905, false},
};
// Custom sizes from 76 x 127 mm to 216 x 356 mm; duplex takes 148 x 210 mm to 216 x 356 mm.
constexpr Paper kCustomMaximum = {"Custom maximum", MediaKeys::kCustomMaximum, 0, 2160, 3560, false};
constexpr Paper kCustomMinimum = {"Custom minimum", MediaKeys::kCustomMinimum, 0, 760, 1270, false};
constexpr Paper kCheckMaximum = {"Duplex custom maximum", MediaKeys::kCheckMaximum, 0, 2160, 3560, false};
constexpr Paper kCheckMinimum = {"Duplex custom minimum", MediaKeys::kCheckMinimum, 0, 1480, 2100, false};

constexpr uint16_t kResolutions[] = {600, 1200};
constexpr int32_t kOrientations[] = {0, 90};

// Paper sources: the tray's source value is its Windows bin code.
constexpr int16_t kSourceUpper = 1;      // tray 2
constexpr int16_t kSourceLower = 2;      // tray 3
constexpr int16_t kSourceManual = 4;     // multipurpose tray
constexpr int16_t kSourceAutomatic = 7;  // the printer chooses

// Media types: display-name string ids and names.
struct MediaType {
  int32_t stringId;
  const char* name;
  bool autoDuplex;
};
constexpr MediaType kMediaTypes[] = {
    {11101, "Plain", true},       {11102, "Bond", true},          {11103, "Recycled", true},
    {11104, "Glossy", true},      {11105, "Cardstock", false},    {11106, "Labels", false},
    {11107, "Transparency", false}, {11108, "Envelope", false},
};

// The printer's ROM fonts: the face an application asks for, the name the
// PCL XL SetFont takes (16 bytes, blank-padded), the PCL 5e selection by
// typeface number (#PITCH and #HEIGHT stand for the size), and its id.
struct Font {
  const char* face;
  const char* pclxl;
  const char* pcl5e;
  uint16_t weight;
  int32_t italic;
  uint16_t id;
};
constexpr Font kResidentFonts[] = {
    {"Courier", "Courier         ", "#1B(s0p#PITCHh0s0b4099T", 400, 0, 1},
    {"Courier", "Courier       Bd", "#1B(s0p#PITCHh0s3b4099T", 700, 0, 2},
    {"CG Times", "CG Times        ", "#1B(s1p#HEIGHTv0s0b4101T", 400, 0, 3},
    {"CG Times", "CG Times      It", "#1B(s1p#HEIGHTv1s0b4101T", 400, 1, 4},
    {"Univers", "Univers       Md", "#1B(s1p#HEIGHTv0s0b4148T", 400, 0, 5},
    {"Univers", "Univers       Bd", "#1B(s1p#HEIGHTv0s3b4148T", 700, 0, 6},
    {"Arial", "Arial           ", "#1B(s1p#HEIGHTv0s0b16602T", 400, 0, 7},
    {"Times New Roman", "TimesNewRmn     ", "#1B(s1p#HEIGHTv0s0b16901T", 400, 0, 8},
    {"Letter Gothic", "LetterGothic    ", "#1B(s0p#PITCHh0s0b4102T", 400, 0, 9},
    {"Symbol", "Symbol          ", "#1B(s1p#HEIGHTv0s0b16686T", 400, 0, 10},
    {"Wingdings", "Wingdings       ", "#1B(s1p#HEIGHTv0s0b31402T", 400, 0, 11},
};
constexpr int32_t kResidentFontList = 415;  // the model's ROM fonts

// The PostScript variant's own fonts (the generator's list 424): the faces
// applications ask for, under the names of the printer's PostScript fonts.
struct PostScriptFont {
  const char* face;
  const char* name;
  uint16_t weight;
  int32_t italic;
  uint16_t id;
};
constexpr PostScriptFont kPostScriptFonts[] = {
    {"Courier", "Courier", 400, 0, 1},          {"Courier", "Courier-Bold", 700, 0, 2},
    {"Times New Roman", "Times-Roman", 400, 0, 3}, {"Times New Roman", "Times-Italic", 400, 1, 4},
    {"Arial", "Helvetica", 400, 0, 5},          {"Arial", "Helvetica-Bold", 700, 0, 6},
    {"Symbol", "Symbol", 400, 0, 7},
};
constexpr int32_t kPostScriptFontList = 424;

// What a device font's symbol sets are compared with is the font's character
// set as the driver numbers it: text fonts carry Windows Latin 1 (4), Latin 2
// (5), Turkish (6) and Baltic (12); the symbol fonts the symbol set (3), and
// Wingdings its own (53).
constexpr int32_t kLatin1 = 4;
const std::vector<int32_t> kTextCharsets = {kLatin1, 5, 6, 12};
constexpr int32_t kSymbolCharset = 3;
constexpr int32_t kWingdingsCharset = 53;

// ---- building blocks -----------------------------------------------------------

int16_t Dots(int32_t mm10, int32_t dpi) { return static_cast<int16_t>(mm10 * dpi / 254); }

// A paper at one resolution and orientation with margins of `margin` inch/60 all round.
GMedia* MakeMedia(const Paper& p, uint16_t dpi, int32_t orientation, int32_t margin60) {
  int16_t w = Dots(p.widthMm10, dpi);
  int16_t h = Dots(p.heightMm10, dpi);
  if (orientation == 90) std::swap(w, h);
  const auto m = static_cast<int16_t>(dpi * margin60 / 60);
  const GMediaSize paper{w, h};
  const GMediaSize area{static_cast<int16_t>(w - 2 * m), static_cast<int16_t>(h - 2 * m)};
  return new GMedia(p.name, paper, area, GMediaPoint{m, m}, orientation, p.key, dpi, dpi, 0, p.windowsCode, "", "");
}

GAttributeComposite* Group(int32_t id) { return new GAttributeComposite(id); }
GValueAttribute* Value(int16_t value, int32_t id) { return new GValueAttribute(value, id); }
GStringAttribute* Text(const char* text, int32_t id) { return new GStringAttribute(text, id); }

template <typename... Nodes>
GAttributeComposite* Group(int32_t id, Nodes*... nodes) {
  auto* group = Group(id);
  (group->Insert(nodes), ...);
  return group;
}

GMediaPool* MediaPool(int32_t id, int32_t margin60) {
  auto* pool = new GMediaPool(id);
  for (uint16_t dpi : kResolutions) {
    for (int32_t orientation : kOrientations) {
      for (const Paper& p : kPapers) pool->Insert(MakeMedia(p, dpi, orientation, margin60));
      for (const Paper* p : {&kCustomMaximum, &kCustomMinimum, &kCheckMaximum, &kCheckMinimum})
        pool->Insert(MakeMedia(*p, dpi, orientation, margin60));
    }
  }
  return pool;
}

// ---- device configuration ----------------------------------------------------------

void AddPapers(MPersistentComponent* c) {
  c->Insert(MediaPool(A::MediaPool, 10));                 // 1/6 inch margins
  c->Insert(MediaPool(A::EmulatedMarginsMediaPool, 15));  // 1/4 inch, as older printers
  auto* supported = Group(A::SupportedPaperKeys);
  auto* duplex = Group(188);
  for (const Paper& p : kPapers) {
    supported->Insert(Value(p.key, 0));
    if (p.duplex) duplex->Insert(Value(p.key, 0));
  }
  c->Insert(supported);
  c->Insert(duplex);
  c->Insert(Group(A::SupportedOrientations, Value(0, 0), Value(90, 0)));
}

void AddResolutions(MPersistentComponent* c) {
  auto* pairs = Group(A::ResolutionPairs);
  for (uint16_t dpi : kResolutions)
    pairs->Insert(Group(0, Value(static_cast<int16_t>(dpi), A::ResolutionX), Value(static_cast<int16_t>(dpi), A::ResolutionY)));
  c->Insert(pairs);
}

void AddMediaTypes(MPersistentComponent* c) {
  auto* types = new GEnumAttribute(A::MediaType);
  auto* noAutoDuplex = Group(A::NameList1132);
  for (const MediaType& t : kMediaTypes) {
    types->Insert(Text(t.name, t.stringId));
    if (!t.autoDuplex) noAutoDuplex->Insert(Text(t.name, 0));
  }
  c->Insert(types);
  c->Insert(noAutoDuplex);
}

// Paper handling: each device keeps its trays or bins in configuration group 1.
GAttributeComposite* BinPool() {
  auto* bins = Group(A::BinPool);
  auto device = [&](const char* name, int32_t kind, int32_t installable, int32_t installed,
                    std::initializer_list<MPersistentComponent*> members) {
    auto* d = new GPaperHandlingDevice(name, kind, installable, installed, 0, 0, 0);
    auto* group = Group(1);
    for (MPersistentComponent* m : members) group->Insert(m);
    d->AddChild(1, group);
    bins->Insert(d);
    return d;
  };
  device("Multipurpose Tray", GPaperHandlingDevice::kInputDevice, 0, 1,
         {new GTray("Tray 1 (Multipurpose)", kSourceManual, 0)});
  device("Tray 2", GPaperHandlingDevice::kInputDevice, 0, 1, {new GTray("Tray 2 (500 sheets)", kSourceUpper, 0)});
  // The device-query agent reports the tray as a paper-handling device whose
  // model holds its name.
  device("Optional Tray 3", GPaperHandlingDevice::kInputDevice, 1, 0,
         {new GTray("Tray 3 (500 sheets)", kSourceLower, 0)})
      ->SetDetectionMode(GPaperHandlingDevice::kNameContained);
  device("Output Bins", GPaperHandlingDevice::kOutputDevice, 0, 1,
         {new GBin("Top Bin (face down)", 1, 0), new GBin("Rear Bin (face up)", 2, 0)});
  return bins;
}

// The font work space (hundredths of a megabyte) of a printer of 64 MB.
constexpr int16_t kWorkSpaceMin = 100;
constexpr int16_t kWorkSpaceMax = 6400;
constexpr int16_t kWorkSpaceDefault = 414;

void AddDeviceOptions(MPersistentComponent* c) {
  c->Insert(Group(A::DeviceOptions,
                  Value(64, A::DeviceMemory),                           // MB
                  // Font work space in hundredths of a megabyte: 1 MB up to the
                  // printer's 64 MB, 4.14 MB as the Configure page's default.
                  new GRangeAttribute(kWorkSpaceMin, kWorkSpaceMax, 1, kWorkSpaceDefault, A::WorkSpace),
                  Value(1, A::DuplexUnitInstalled),
                  Value(0, A::HardDiskInstalled),
                  Value(1, A::CollateCapable),
                  Value(0, A::ScannerInstalled),
                  Value(0, A::JobRetentionAvailable),
                  Value(0, A::Attribute976),
                  BinPool()));
  // What the device-query agent is asked about: the models it may report, and
  // the numbers of paper-handling devices, inputs, output bins and disks.
  c->Insert(Group(230, Text("Quvantis ColourLaser 5500", 0), Text("Quvantis ColourLaser 5500n", 0)));
  c->Insert(new GRangeAttribute(1, 2, 1, 1, 232));
  c->Insert(new GRangeAttribute(1, 3, 1, 1, 233));
  c->Insert(new GRangeAttribute(1, 2, 1, 1, 234));
  c->Insert(new GRangeAttribute(1, 1, 1, 1, 236));
  c->Insert(Value(0, A::ManualDuplex));
  c->Insert(Value(0, A::AccessoryOutputBins));
  c->Insert(Value(0, A::ScaleFromLargePaper));
  // Trays in the order the dialogs list them.
  c->Insert(Group(A::SourceOrder, Value(kSourceManual, 0), Value(kSourceUpper, 0), Value(kSourceLower, 0)));
  // Names of the paper sources, each under its source value (a DEVMODE may
  // name its source instead of giving a bin code).
  c->Insert(Group(193, Text("Automatically Select", kSourceAutomatic), Text("Tray 1", kSourceManual),
                  Text("Tray 2", kSourceUpper), Text("Tray 3", kSourceLower)));
  c->Insert(new GRangeAttribute(1, 999, 1, 1, A::CopiesRange));
  // The duplex settings a DEVMODE's choice maps to: 0 one-sided, 1 and 2
  // the two bindings.
  c->Insert(new GRangeAttribute(0, 2, 1, 0, A::DuplexRange));
  // Application data goes to the printer as it is only where the printer's
  // administrator sets the printer data "PassThrough" to 1.
  c->Insert(Value(0, 1115));
  // Four font DIMM slots (their fonts are kept in font data files).
  c->Insert(Value(1, 237));
}

enum class Language { kPclXl, kPcl5e, kPostScript };

GDeviceFontDescription ResidentFont(const char* face, const char* name, uint16_t weight, int32_t italic,
                                    uint16_t id) {
  const std::string f = face;
  const int32_t charset = f == "Symbol" ? kSymbolCharset : f == "Wingdings" ? kWingdingsCharset : kLatin1;
  const std::vector<int32_t> charsets = charset == kLatin1      ? kTextCharsets
                                        : charset == kSymbolCharset ? std::vector<int32_t>{kSymbolCharset}
                                                                    : std::vector<int32_t>{kSymbolCharset, charset};
  return GDeviceFontDescription(face, name, charset, charsets, weight, italic, 0, 0, 1, 0, id,
                                GDeviceFontDescription::kInternal);
}

// The printer-resident fonts as the generator of the language selects them;
// PCL 5e selects by the selection text its list gives for the font's id.
GDeviceFontListComposite* ResidentFonts(Language language) {
  auto* fonts = new GDeviceFontListComposite;
  if (language == Language::kPostScript) {
    auto* list = new GDeviceFontList(kPostScriptFontList);
    for (const PostScriptFont& f : kPostScriptFonts) list->Add(ResidentFont(f.face, f.name, f.weight, f.italic, f.id));
    fonts->InsertList(list);
    return fonts;
  }
  auto* rom = new GDeviceFontList(kResidentFontList);
  auto* selections = new MAssociationList(0);
  for (const Font& f : kResidentFonts) {
    rom->Add(ResidentFont(f.face, f.pclxl, f.weight, f.italic, f.id));
    selections->Add(new MPersistentAssociation(new GPersistableULong(f.id), Text(f.pcl5e, 0)));
  }
  if (language == Language::kPcl5e) rom->SetShortKeyMap(selections);
  else DeleteIfUnreferenced(selections);
  fonts->InsertList(rom);
  return fonts;
}

void AddColourMode(MPersistentComponent* c) {
  c->Insert(Value(1, A::ColorCapable));
  c->Insert(Value(1, A::ModelColorMode));  // a colour printer
}

// Colour control: option number -> device code of the page-description language.
void AddColourTables(MPersistentComponent* c) {
  auto table = [&](int32_t id, std::initializer_list<std::pair<int16_t, int16_t>> entries) {
    auto* list = new MAssociationList(id);
    for (auto [option, code] : entries) list->Add(new MPersistentAssociation(Value(option, 0), Value(code, 0)));
    c->Insert(list);
  };
  table(533, {{40, 0}, {41, 1}, {42, 2}});   // halftone: smooth, detail, basic
  table(537, {{15, 0}, {16, 1}, {17, 2}});   // colour map: vivid, photo, none
  table(543, {{70, 0}, {71, 1}});            // neutral grays: black only, four colours
  table(545, {{93, 0}, {94, 1}, {95, 2}});   // edge control: off, light, maximum
  table(552, {{98, 0}, {99, 1}, {100, 2}});  // sRGB: default, photo, extended
}

// Named presets the defaults may start from ("Base", or the driver's series).
void AddPresets(MPersistentComponent* c) {
  c->Insert(Group(A::Presets,
                  Group(0, Text("ColourLaser 5500", A::PresetName),
                        Group(A::DefaultsGroup, Group(A::PrintingGroup2, Value(0, A::PrintColorAsGray)))),
                  Group(0, Text("Draft", A::PresetName),
                        Group(A::DefaultsGroup, Group(A::PrintingGroup2, Value(1, A::PrintColorAsGray)),
                              Group(A::PrintingGroup, Group(A::Resolution, Value(600, A::ResolutionX),
                                                            Value(600, A::ResolutionY)))))));
  c->Insert(Value(1, 1122));  // look for the series preset
}

// The job's print settings (group 364), which the command producer and the
// interface library read there and nowhere else: copies and collation, the
// paper source and types of the first and other pages, colour and its
// controls, raster compression, rendering, text choices and the watermark
// selection (none: mode 2; the list is the printer's). The DEVMODE keeps only
// what the defaults hold, so each of them is here.
GAttributeComposite* PrintSettings() {
  return Group(A::PrintingGroup2, Value(1, A::Copies), Value(1, A::Collate), Value(kSourceAutomatic, A::PaperSource),
               Value(0, A::PrintColorAsGray),
               Value(4, 297),  // raster compression: delta row, never adaptive
               // Colour control per object kind, in the options of the
               // colour tables: neutral grays and halftone of text and
               // graphics black only and detail, of photos four colours and
               // smooth; edge control maximum; default sRGB.
               new GVermaroEnhancedAttribute(A::VermaroTable, 70, 41, 70, 41, 71, 40, 95, 98),
               Value(7, A::VermaroSettings),  // colour control automatic
               // Paper types of the first and the other pages, the other
               // pages' source, one paper for all pages.
               Text("Plain", A::MediaType), Text("Plain", 261), Value(kSourceAutomatic, A::InputBin),
               Value(0, A::UseDiffFirstPage),
               // Rendering automatic, TrueType as outlines, text in its colours.
               Value(0, A::RasterizationChoice), Value(0, A::TrueTypeAsBitmap), Value(0, A::TextAsBlack),
               // No watermark: shown (381), none chosen (382), no name, index 0.
               Group(A::CurrentWatermark, Value(0, 381), Value(2, A::WatermarkSelectionMode),
                     Text("", A::WatermarkSelectedName), Value(0, 1112)),
               // The line configures itself: the mini installer starts at
               // printer initialisation (1025), and the administrator's
               // preferences come from the companion configuration module
               // (1100).
               Value(1, 1025), Value(1, 1100));
}

// The settings every job starts from: groups 360 (DEVMODE), 365, 366 and 368
// (printer data), the job's print settings 364 and the quick-set template.
void AddDefaultsTemplate(MPersistentComponent* c) {
  auto* storage = Group(A::StorageGroup, Value(1, A::SerializationKind),  // compact settings form
                        Group(A::WatermarkList));
  auto* physical = Group(A::PhysicalGroup,
                         new GRangeAttribute(kWorkSpaceMin, kWorkSpaceMax, 1, kWorkSpaceDefault, A::WorkSpaceOption),
                         Value(64, A::Memory),
                         Value(1, A::DuplexUnit), Value(0, A::ManualDuplex), Value(1, A::CollationUnit),
                         Value(0, A::AccessoryOutputBins), Value(0, A::PrinterHardDisk), Value(0, A::ScannerChoice),
                         Value(0, A::EnvelopeFeeder), Value(0, A::JobRetention), Value(0, A::ScaleFromLargePaper),
                         Value(0, A::UseSourceNames), Value(14113, A::ConfigurationChoice),
                         Text("Output Bins", A::InstalledOutputDevices), Text("", A::OptionalPaperSources),
                         Value(1, A::OutputDeviceDefaultBin), Value(1, A::DefaultTray274), Value(1, A::DefaultOptionalTray),
                         new GFormToTrayDatabase(A::FormToTrayDatabase),  // paper loaded in each tray
                         Value(0, 317));                                   // font DIMMs in use
  // Driver extensions: their registrations (printer data) and their settings
  // blocks (with the job), each list holding only its empty marker.
  c->Insert(Group(A::SerializationGroup, physical, storage, Group(A::Group368, NewRegistrationList()),
                  Group(A::Group367, NewSettingsBlockList()), PrintSettings()));
  c->Insert(Group(A::QuickSetTemplate, Text("", A::QuickSetName), Value(9, A::PaperSizeKey),
                  Group(A::SavedQualitySettings),
                  // The watermark selection, as the job holds it.
                  Group(A::CurrentWatermark, Value(0, 381), Value(2, 382), Text("", 383), Value(0, 1112)),
                  // What a quick set holds of the pages, with the job defaults.
                  Value(0, A::Orientation), Value(kSourceAutomatic, A::PaperSource), Value(2, A::Duplex),
                  Group(A::NupGroup, Value(1, A::NupPages), Value(0, A::NupBorder), Value(0, A::NupOrder)),
                  Value(0, A::BookletPrinting), Text("Plain", 261), Value(0, 285), Value(1, A::OutputBin),
                  Value(0, 270), Value(1, 272), Value(0, A::PrintColorAsGray), Value(kSourceAutomatic, 263),
                  Value(0, 920), Value(kSourceAutomatic, 921)));
}

// The device's capability sets (node 112), which are not attributes and so
// come with the generator's configuration: text capabilities for TrueType
// text drawn as outlines (127) and as bitmaps (128), and the set every job
// shares (126).
void AddCapabilities(MPersistentComponent* c) {
  constexpr uint32_t kShared[] = {3};
  constexpr uint32_t kOutlines[] = {14, 16, 15, 4, 5, 6, 7, 8, 9, 11, 12, 13};
  constexpr uint32_t kBitmaps[] = {14, 4, 7, 11, 12, 13};
  auto* capabilities = new GConfiguration(112);
  capabilities->Insert(new GCapabilities(126, 32, kShared, std::size(kShared)));
  capabilities->Insert(new GCapabilities(127, 32, kOutlines, std::size(kOutlines)));
  capabilities->Insert(new GCapabilities(128, 32, kBitmaps, std::size(kBitmaps)));
  c->Insert(capabilities);
}

// What the property sheet shows of the model: three paper sets on the Paper
// tab (first page, other pages, back cover) and the names of the About box.
void AddSheetFacts(MPersistentComponent* c) {
  c->Insert(Value(3, 919));
  c->Insert(new GDisplayStringAttribute(515, 0, "Quvantis ", nullptr));
  c->Insert(new GDisplayStringAttribute(516, 0, "ColourLaser 5500", nullptr));
  c->Insert(new GDisplayStringAttribute(517, 0, "PCL XL Printer Driver", nullptr));
}

// Print-quality bundles: the default (326) and a second one the sheet
// recognises (327), each a preset group with the resolution in group 222.
void AddQualityPresets(MPersistentComponent* c) {
  auto bundle = [](int32_t id, int16_t enhancement, int16_t dpi) {
    return Group(id, Value(enhancement, 218), Value(0, 221), Value(0, 443), Value(0, 219), Value(0, 242),
                 Value(0, 220), Value(0, 589),
                 Group(A::SavedQualityGroup, Value(dpi, A::SavedResolutionX), Value(dpi, A::SavedResolutionY)));
  };
  c->Insert(bundle(326, 0, 600));
  c->Insert(bundle(327, 4, 1200));
}

// The Color tab's choices: one option list per cell of the colour-control
// grid (option number -> display string); lists are no attributes and come
// with the generator's configuration, as the colour tables do. Then the
// automatic grids for ordinary media (208) and transparencies (227), of the
// grid's own generation.
void AddColourSettings(MPersistentComponent* c) {
  auto list = [&](int32_t id, std::initializer_list<std::pair<int16_t, int16_t>> entries) {
    auto* options = new MAssociationList(id);
    for (auto [option, text] : entries) options->Add(new MPersistentAssociation(Value(option, 0), Value(text, 0)));
    c->Insert(options);
  };
  for (int32_t id : {530, 531, 532}) list(id, {{40, 11351}, {41, 11352}, {42, 11353}});  // halftone
  for (int32_t id : {540, 541, 542}) list(id, {{70, 11354}, {71, 11355}});              // neutral grays
  list(544, {{93, 11356}, {94, 11357}, {95, 11358}});                                  // edge control
  for (int32_t id : {547, 548, 549}) list(id, {{98, 11359}, {99, 11362}, {100, 11363}});  // RGB colour
}

void AddAutomaticColourGrids(MPersistentComponent* c) {
  c->Insert(new GVermaroEnhancedAttribute(208, 70, 41, 70, 41, 71, 40, 95, 98));
  // Transparencies: detail halftone for photos too, no edge control.
  c->Insert(new GVermaroEnhancedAttribute(227, 70, 41, 70, 41, 71, 41, 93, 98));
}

// The Effects tab's limits: percent of normal size (200) and watermark font
// sizes in points (391).
void AddEffectsRanges(MPersistentComponent* c) {
  c->Insert(new GRangeAttribute(25, 400, 1, 100, 200));
  c->Insert(new GRangeAttribute(6, 400, 1, 100, 391));
}

// The line's configuration tools: Update Now goes through the mini installer
// (1117, with the installer's node 1025 in a print-settings group of the
// capabilities), and the property sheets are assembled from the interface
// library's own pages, the driver extensions' pages and the line's UI
// extension module (63).
void AddConfigurationTools(MPersistentComponent* c) {
  c->Insert(Value(1, 1117));
  c->Insert(Group(A::PrintingGroup2, Value(1, 1025)));
  c->Insert(Group(63, Text("libprnui.so", 0), Text("GExtensionUIManager", 0), Text("qvuiext.so", 0)));
}

void FillConfiguration(MPersistentComponent* c) {
  c->Insert(Text("Quvantis ColourLaser 5500 PCL XL", A::ModelString));
  // Before the presets and the job template: their print settings hold no 1025.
  AddConfigurationTools(c);
  // Administrators may register driver extensions (their trays, bins, pages
  // and job data).
  c->Insert(Value(1, A::ExtensionsAllowed));
  c->Insert(Value(0, A::PsTrueTypeDefault));
  AddPapers(c);
  AddResolutions(c);
  AddMediaTypes(c);
  AddDeviceOptions(c);
  AddColourMode(c);
  AddPresets(c);
  AddQualityPresets(c);
  AddDefaultsTemplate(c);
  AddSheetFacts(c);
  AddAutomaticColourGrids(c);
  AddEffectsRanges(c);
}

// The paper sets of the Paper tab (source and type of the back cover,
// back-cover mode, the type forced by the source list; those of the first and
// other pages are print settings), scaling, fit to another paper and the unit
// of the size text (page layout and booklet are among the printer's
// defaults): a DEVMODE keeps only settings the model's job defaults have.
void AddPaperSettings(GAttributeComposite* job) {
  for (MPersistentComponent* node : std::initializer_list<MPersistentComponent*>{
           Value(0, 920), Value(kSourceAutomatic, 921), Value(0, 923), Text("Plain", 973), Value(100, 269), Value(0, 270),
           Value(1, 272), Value(0, 285)})
    job->Insert(node);
}

// The rest of what the Finishing tab stores: rear-bin order with its output
// bin (the top bin), and the live members of the print-quality bundle, as the
// default bundle (326) has them (rendering, TrueType and text choices are
// print settings).
void AddFinishingSettings(GAttributeComposite* job) {
  for (auto [value, id] : std::initializer_list<std::pair<int16_t, int32_t>>{
           {0, A::StraightPaperPath}, {1, A::OutputBin}, {0, A::XavChoice}, {0, A::PatternScaling},
           {0, A::EdgeToEdge}, {0, A::KovChoice}})
    job->Insert(Value(value, id));
}

// What the Effects tab stores beside scaling and fit to paper: scale to fit (271).
void AddEffectsSettings(GAttributeComposite* job) { job->Insert(Value(0, 271)); }

// What the page filters read beyond the tabs above, so that a DEVMODE carries
// each of them: page order front to back (710), no letterhead order rule
// (1116), the booklet's sheets from the outermost (288), automatic duplex
// scaling on (983: 0 is "TRUE") and collation class 1 (907), the class the
// basic variant's printer cannot collate, so the driver makes its copies.
void AddFilterSettings(GAttributeComposite* job) {
  for (auto [value, id] : std::initializer_list<std::pair<int16_t, int32_t>>{
           {0, A::PageOrder}, {0, 1116}, {0, 288}, {0, A::AutoDuplexScaling}, {1, 907}})
    job->Insert(Value(value, id));
}

// Job retention, which the Destination tab sets: off, no PIN asked for
// stored jobs, and empty user name, job name and PIN (a PIN is typed for
// each private job; the printer's defaults never hold one).
void AddRetentionSettings(GAttributeComposite* job) {
  job->Insert(Value(0, A::JobRetentionMode));
  job->Insert(Value(0, 290));
  job->Insert(Text("", 440));
  job->Insert(Text("", 282));
  job->Insert(Text("", 284));
}

// The printer's own settings: the job (246) and page (256) defaults.
void AddPrinterSettings(GState* settings) {
  auto* job = Group(A::DocumentGroup,
                    Value(0, A::Orientation), Value(9, A::PaperSizeKey),
                    Group(A::Resolution, Value(600, A::ResolutionX), Value(600, A::ResolutionY)),
                    // Two-sided, bound on the long edge: a portrait
                    // document's backs turn as a book's pages do.
                    Value(2, A::Duplex), Value(1, A::ColorCapable),
                    Value(0, A::EmulateMargins), Value(0, A::SymmetricMargins),
                    // Page layout: one page a sheet, no booklet (on the job's
                    // paper, A4 by default). A DEVMODE carries only what the
                    // defaults hold.
                    Group(A::NupGroup, Value(1, A::NupPages), Value(0, A::NupBorder), Value(0, A::NupOrder)),
                    Value(0, A::BookletPrinting), Value(9, A::BookletTargetSize),
                    Group(A::UserCustomSizes), Group(A::UserSourceList));
  AddPaperSettings(job);
  AddFinishingSettings(job);
  AddEffectsSettings(job);
  AddFilterSettings(job);
  AddRetentionSettings(job);
  auto* colour = Group(A::GraphicStateGroup, new GHalftoneEnhanced(40, 0), new GColorMap(15, 0),
                       new GNeutralGrays(70, 0), new GEdgeControl(93, 0), new GSRGBColor(98, 0));
  auto* page = Group(A::PageGroup, colour);
  settings->Insert(job);
  settings->Insert(page);
}

// The configuration of the chain's page-description generator: the printer's
// resident fonts (node 414) and the colour tables its colour-control settings
// resolve through. Peripherals that are not attributes cannot sit in the
// printer's own configuration; the generator brings them into the device
// configuration when it joins the chain.
GConfiguration* PdlGeneratorConfiguration(Language language) {
  auto* configuration = new GConfiguration(A::PeripheralConfiguration);
  AddCapabilities(configuration);
  configuration->Insert(ResidentFonts(language));
  AddColourTables(configuration);
  AddColourSettings(configuration);
  return configuration;
}

// ---- the job languages -----------------------------------------------------------
//
// The printer speaks PJL around PCL XL. Each language names the model's papers
// its own way; the generator also turns the model's tray codes into PCL XL
// media sources.

struct PaperName {
  MediaKey key;
  const char* pclxl;  // BeginPage's MediaSize text, as PCL XL interpreters know the paper
  const char* pjl;    // PAPER value
};
constexpr PaperName kPaperNames[] = {
    {1, "LETTER", "LETTER"}, {5, "LEGAL", "LEGAL"},   {7, "EXECUTIVE", "EXECUTIVE"}, {9, "A4", "A4"},
    {11, "A5", "A5"},        {13, "JISB5", "JISB5"}, {20, "COM10", "COM10"},         {27, "DL", "DL"},
    {28, "C5", "C5"},        {37, "MONARCH", "MONARCH"},
};

// Tray code -> PCL XL MediaSource: 1 auto select, 3 multipurpose tray, 4 upper
// cassette, 5 lower cassette.
constexpr std::pair<int16_t, int16_t> kMediaSources[] = {
    {kSourceAutomatic, 1}, {kSourceManual, 3}, {kSourceUpper, 4}, {kSourceLower, 5}};

MAssociationList* PaperNames(const char* PaperName::*language) {
  auto* names = new MAssociationList(A::SupportedPaperKeys);
  for (const PaperName& p : kPaperNames)
    names->Add(new MPersistentAssociation(Value(p.key, 0), Text(p.*language, 0)));
  return names;
}

// The printer's job-language wrapper (106) and page-description generator
// (101). The generator's name is the language PJL switches to. Each keeps its
// own configuration: a settings group would not hold association lists.
MAssociationList* CollationWords();

void AddJobLanguages(GPrinter* printer, bool basic) {
  auto* pjl = new GPJL("PJL", nullptr, nullptr, A::PjlNode);
  auto* pjlConfiguration = new GConfiguration(A::PeripheralConfiguration);
  pjlConfiguration->Insert(PaperNames(&PaperName::pjl));
  if (basic) pjlConfiguration->Insert(CollationWords());
  // The job language's names of output bins that driver extensions add.
  pjlConfiguration->Insert(new MAssociationList(A::PjlBinMap));
  pjl->SetConfiguration(pjlConfiguration);
  printer->Insert(pjl);

  auto* kestrin = new GKestrin("PCLXL", nullptr, nullptr, A::PdlNode);
  GConfiguration* kestrinConfiguration = PdlGeneratorConfiguration(Language::kPclXl);
  kestrinConfiguration->Insert(PaperNames(&PaperName::pclxl));
  auto* sources = new MAssociationList(A::PdlTrayMap);
  for (auto [tray, source] : kMediaSources)
    sources->Add(new MPersistentAssociation(Value(tray, 0), Value(source, 0)));
  kestrinConfiguration->Insert(sources);
  // The technology applications ask for (GETTECHNOLOGY).
  kestrinConfiguration->Insert(Text("PCL XL", 560));
  kestrin->SetConfiguration(kestrinConfiguration);
  printer->Insert(kestrin);
}

// The basic variant: no duplex unit (duplex by hand) and no collation of
// its own for value 1 of setting 907, so the driver makes those copies.
// The installed-options defaults say the same as the device options.
void SetEverywhere(MPersistentComponent* node, int32_t id, int16_t value) {
  if (auto* attribute = dynamic_cast<GValueAttribute*>(node); attribute != nullptr && node->GetId() == id)
    attribute->SetValue(value);
  if (node->IsComposite() == 0) return;
  MComponentIterator* children = node->CreateIterator();
  while (children != nullptr && children->Advance()) SetEverywhere(children->Current(), id, value);
  delete children;
}

void MakeBasic(MPersistentComponent* c) {
  SetEverywhere(c, A::DuplexUnitInstalled, 0);
  SetEverywhere(c, A::DuplexUnit, 0);
  SetEverywhere(c, A::ManualDuplex, 1);
  SetEverywhere(c, A::Duplex, 0);  // the quick sets' job defaults
}

// The job-language wrapper's words for setting 907: "LOW" where the printer
// cannot collate the job itself (its own configuration holds association
// lists, which the device configuration takes in).
MAssociationList* CollationWords() {
  auto* words = new MAssociationList(906);
  words->Add(new MPersistentAssociation(Value(1, 0), new GSelectionString("LOW", 0)));
  return words;
}

// The page filters, in chain order before the printer: the letterhead filter
// asks for reversed order, so it comes before the reverse filter; the back
// cover is a page of the document when pages are reordered; copies are made
// of each half of a manual-duplex job.
void AddPageFilters(GPeripheralComposite* chain) {
  // Driver extensions see the application's pages first.
  chain->Insert(new GAAFilter1);
  // The logical page's own geometry first: margins, paper and scale.
  chain->Insert(new GEmulateMarginsFilter);
  chain->Insert(new GFitToSizeFilter);
  chain->Insert(new GScalePageFilter);
  chain->Insert(new GSymetricalDuplexFilter);
  // Redundant fills go before pages are spooled or laid out.
  chain->Insert(new GReducingFilter);
  // The watermark belongs to each logical page: it is drawn last on the
  // page before pages are spooled or laid out.
  chain->Insert(new GWatermarkFilter);
  // Colour control after every filter that draws or rebuilds graphics on
  // the logical page, so each graphic and page start carries its choices
  // when pages are spooled and laid out.
  chain->Insert(new GVermaroFilter(GVermaroFilter::kEnhanced));
  // Then several pages on a sheet: the filters after it see sheets. The
  // booklet lays out its own sheets and hands on none of its n-up choice.
  chain->Insert(new GBookletFilter);
  chain->Insert(new GNupFilter);
  chain->Insert(new GLetterheadFilter);
  chain->Insert(new GBackCoverFilter);
  chain->Insert(new GManualDuplexFilter(0));
  chain->Insert(new GCopyPageFilter);
  chain->Insert(new GReverseFilter);
  // ... and the printer's sheets last, in the order they print.
  chain->Insert(new GAAFilter2);
}

// The models of the line the Configure tab's Printer Model box offers (369:
// each its display string 927, name 370 and installed options), and the one
// the printer starts as.
constexpr int16_t kModel5500 = 14140, kModel5500dn = 14141;

void AddModelConfigurations(MPersistentComponent* c, bool basic) {
  SetEverywhere(c, A::ConfigurationChoice, basic ? kModel5500 : kModel5500dn);
  // They join the named presets: one list of predefined configurations.
  MPersistentComponent* presets = c->FindById(A::Presets);
  presets->Insert(Group(1, Value(kModel5500, 927), Text("ColourLaser 5500", 370), Value(0, A::DuplexUnit),
                        Value(1, A::ManualDuplex), Value(0, A::Attribute976)));
  presets->Insert(Group(2, Value(kModel5500dn, 927), Text("ColourLaser 5500dn", 370), Value(1, A::DuplexUnit),
                        Value(0, A::ManualDuplex), Value(0, A::Attribute976)));
}

MPersistentComponent* BuildColourLaser(bool basic) {
  auto* printer = new GPrinter("ColourLaser 5500", nullptr, nullptr, A::PrinterNode);
  FillConfiguration(printer->GetOwnConfiguration());
  if (basic) MakeBasic(printer->GetOwnConfiguration());
  AddModelConfigurations(printer->GetOwnConfiguration(), basic);
  AddPrinterSettings(printer->GetOwnSettings());
  // The 5500 ships without a duplex unit, so its jobs print one-sided unless
  // asked; the 5500dn ships with one and duplexes by default.
  if (basic) SetEverywhere(printer->GetOwnSettings(), A::Duplex, 0);
  AddJobLanguages(printer, basic);
  printer->UpdateSettings(printer);
  auto* chain = new GPeripheralComposite(A::ModelRoot);
  AddPageFilters(chain);
  chain->Insert(printer);

  auto* root = new GConfiguration(1);
  root->Insert(chain);
  auto* paper = new GResourceMappingList(A::PaperMapping);
  for (const Paper& p : kPapers) paper->AddMapping(new GResourceMapping(0, p.windowsCode, p.key));
  root->Insert(paper);
  auto* sources = new GResourceMappingList(A::SourceMapping);
  sources->AddMapping(new GResourceMapping(0, kSourceManual, kSourceManual));  // manual feed: multipurpose tray
  sources->AddMapping(new GResourceMapping(0, kSourceUpper, kSourceUpper));    // upper: tray 2
  sources->AddMapping(new GResourceMapping(0, kSourceLower, kSourceLower));    // lower: tray 3
  root->Insert(sources);
  auto* resources = new GResourceMappingList(A::ResourceMappings);
  resources->AddMapping(new GResourceMapping(0, kSourceAutomatic, kSourceAutomatic));  // automatic selection
  root->Insert(resources);
  return root;
}

// The PostScript variant: the same printer with the PostScript generator in
// place of the PCL XL one. Its tray map gives the setpagedevice MediaPosition
// of each tray (253 manual feed, 255 the printer chooses).
constexpr std::pair<int16_t, int16_t> kMediaPositions[] = {
    {kSourceAutomatic, 255}, {kSourceManual, 253}, {kSourceUpper, 1}, {kSourceLower, 2}};

void UsePostScript(MPersistentComponent* root) {
  auto* chain = dynamic_cast<GPeripheralComposite*>(root->FindById(A::ModelRoot));
  auto* printer = chain != nullptr ? dynamic_cast<GPrinter*>(chain->FindById(A::PrinterNode)) : nullptr;
  if (printer == nullptr) return;
  auto* postscript = new GPostScript("POSTSCRIPT", nullptr, nullptr, A::PdlNode);
  GConfiguration* configuration = PdlGeneratorConfiguration(Language::kPostScript);
  configuration->Insert(PaperNames(&PaperName::pjl));
  auto* positions = new MAssociationList(A::PdlTrayMap);
  for (auto [tray, position] : kMediaPositions)
    positions->Add(new MPersistentAssociation(Value(tray, 0), Value(position, 0)));
  configuration->Insert(positions);
  configuration->Insert(Text("PostScript", 560));
  // Forms of variable-data printing on the printer's disk: the kinds of
  // form the printer stores (750, under the capability sets), allowed for
  // every job (702).
  if (auto* capabilities = dynamic_cast<GConfiguration*>(configuration->FindById(112))) {
    constexpr uint32_t kFormKinds[] = {1, 2, 3, 4};
    capabilities->Insert(new GCapabilities(750, 32, kFormKinds, std::size(kFormKinds)));
  }
  GState* own = printer->GetOwnSettings();
  if (auto* job = dynamic_cast<GAttributeComposite*>(own != nullptr ? own->FindById(A::DocumentGroup) : nullptr)) {
    job->Insert(Value(1, 702));
    // PostScript job settings: ASCII data (574), which every PostScript
    // printer and spooler passes; no mirror or negative image (575, 576); no
    // Ctrl-D before or after the job (577, 578); bitmaps run-length
    // compressed in ASCII base-85 (580 = 1), some 1.3 times the raw bytes
    // where hexadecimal takes twice.
    for (auto [id, value] : {std::pair<int32_t, int16_t>{574, 1}, {575, 0}, {576, 0}, {577, 0}, {578, 0}, {580, 1}})
      job->Insert(Value(value, id));
  }
  // The PostScript choices the job's print settings (364) carry, so that a
  // DEVMODE can make them: TrueType as Type 42 where the device takes it
  // (570), the printer's PostScript fonts only (571), the driver's screen of
  // 106.0 lines at 45.0 degrees (582 to 584).
  // The job template lives in the printer's own configuration, which a
  // search from the model's root does not enter.
  MPersistentComponent* printerConfiguration = printer->GetOwnConfiguration();
  MPersistentComponent* defaults =
      printerConfiguration != nullptr ? printerConfiguration->FindById(A::SerializationGroup) : nullptr;
  if (auto* print = dynamic_cast<GAttributeComposite*>(defaults != nullptr ? defaults->FindById(A::PrintingGroup2)
                                                                              : nullptr)) {
    for (auto [id, value] : {std::pair<int32_t, int16_t>{570, 0}, {571, 2}, {582, 0}, {583, 1060}, {584, 450}})
      print->Insert(Value(value, id));
  }
  postscript->SetConfiguration(configuration);
  if (MPersistentComponent* old = printer->RemoveById(A::PdlNode)) DeleteIfUnreferenced(old);
  printer->Insert(postscript);
  printer->UpdateSettings(printer);
}

// The PCL 5e variant: the same printer with the PCL 5e generator. Its tray
// map gives the PCL paper source of each tray (7 the printer chooses, 2
// manual feed, 1 and 4 the cassettes), its paper map the PCL page-size
// command of each paper, and its capabilities say that the printer takes
// the universal soft-font format (0), pixel placement (1), logical
// operations (2) and rectangle fills (8).
constexpr std::pair<int16_t, int16_t> kPclSources[] = {
    {kSourceAutomatic, 7}, {kSourceManual, 2}, {kSourceUpper, 1}, {kSourceLower, 4}};

struct PclPaper {
  MediaKey key;
  const char* command;
};
constexpr PclPaper kPclPapers[] = {
    {1, "#1B&l2A"},   {5, "#1B&l3A"},   {7, "#1B&l1A"},   {9, "#1B&l26A"},  {11, "#1B&l25A"},
    {13, "#1B&l45A"}, {20, "#1B&l81A"}, {27, "#1B&l90A"}, {28, "#1B&l91A"}, {37, "#1B&l80A"},
};

void UsePcl5e(MPersistentComponent* root) {
  auto* chain = dynamic_cast<GPeripheralComposite*>(root->FindById(A::ModelRoot));
  auto* printer = chain != nullptr ? dynamic_cast<GPrinter*>(chain->FindById(A::PrinterNode)) : nullptr;
  if (printer == nullptr) return;
  auto* pcl = new GPcl5e("PCL", nullptr, nullptr, A::PdlNode);
  GConfiguration* configuration = PdlGeneratorConfiguration(Language::kPcl5e);
  auto* papers = new MAssociationList(A::SupportedPaperKeys);
  for (const PclPaper& p : kPclPapers)
    papers->Add(new MPersistentAssociation(Value(p.key, 0), new GSelectionString(p.command, 0)));
  configuration->Insert(papers);
  auto* sources = new MAssociationList(A::PdlTrayMap);
  for (auto [tray, source] : kPclSources)
    sources->Add(new MPersistentAssociation(Value(tray, 0), Value(source, 0)));
  configuration->Insert(sources);
  if (auto* capabilities = dynamic_cast<GConfiguration*>(configuration->FindById(112))) {
    constexpr uint32_t kPclCapabilities[] = {0, 1, 2, 8};
    capabilities->Insert(new GCapabilities(136, 32, kPclCapabilities, std::size(kPclCapabilities)));
  }
  configuration->Insert(Text("PCL 5e", 560));
  pcl->SetConfiguration(configuration);
  if (MPersistentComponent* old = printer->RemoveById(A::PdlNode)) DeleteIfUnreferenced(old);
  printer->Insert(pcl);
  printer->UpdateSettings(printer);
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

constexpr char kUsage[] =
    "usage: makemodel <output directory>\n"
    "\n"
    "Writes the sample printer models into the output directory (which must exist):\n"
    "colourlaser.model (PCL XL), colourlaser-basic.model (no duplex unit),\n"
    "colourlaser-ps.model (PostScript) and colourlaser-pcl.model (PCL 5e).\n";

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != 0)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string directory = argv[1];
  std::error_code code;
  if (!std::filesystem::is_directory(directory, code)) {
    std::fprintf(stderr, "makemodel: the output directory %s does not exist\n", directory.c_str());
    return 1;
  }
  struct Variant {
    const char* file;
    bool basic;
    void (*language)(MPersistentComponent*);
  };
  static constexpr Variant kVariants[] = {{"colourlaser.model", false, nullptr},
                                          {"colourlaser-basic.model", true, nullptr},
                                          {"colourlaser-ps.model", false, UsePostScript},
                                          {"colourlaser-pcl.model", false, UsePcl5e}};
  bool ok = true;
  for (const Variant& v : kVariants) {
    MPersistentComponent* model = BuildColourLaser(v.basic);
    if (v.language != nullptr) v.language(model);
    const std::string path = directory + "/" + v.file;
    if (!Save(model, path)) {
      std::fprintf(stderr, "makemodel: cannot write %s\n", path.c_str());
      ok = false;
    }
    DeleteIfUnreferenced(model);
  }
  return ok ? 0 : 1;
}
