/*
 * Carries settings between the driver's attribute tree and a configuration module, one feature at
 * a time. Update works out the name the source goes by, opens a session with the module, imports
 * physical and then printing settings as the mode allows, and records a status string; ExportAll
 * sends the factory settings the other way. Both directions walk a feature list that the module
 * supplies, and CreateSettingMapper turns each listed name into the object that does the transfer.
 * A collector composite travels along with the imports and is saved by the destructor if printing
 * settings changed.
 */
#include "config/configimporter.h"

#include <algorithm>
#include <vector>

#include "config/installedoptionmappers.h"
#include "config/joboptionmappers.h"
#include "config/papermappers.h"
#include "config/qualitymappers.h"
#include "config/settingmapper.h"
#include "core/configuration.h"
#include "core/osfactry.h"
#include "core/stringconv.h"
#include "platform/os/spooler.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/drivercontext.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "winnt40/uiids.h"
#include "winnt40/uiutil.h"

namespace A = AttributeId;

namespace {

constexpr int32_t kCollectorId = 1101;
constexpr int32_t kQualityMode = 901;
constexpr int32_t kPhotoRendering = 1029;
// A module that never ends its list is cut off here.
constexpr int32_t kMaxFeatures = 4096;

// The factory keys in the order they are matched.
constexpr const char16_t* kFactoryKeys[] = {
    u"QVVermaro", u"ScaleFromLargePaper", u"OptionalPaperSources", u"MediaType", u"PrintColorAsGray", u"InputBin",
    u"PrintQuality", u"PaperSize", u"DuplexUnit", u"Duplex", u"Memory", u"PrinterHardDisk", u"DeviceIsCopister",
    u"DriverWorkSpaceSetting", u"JobRetentionAvailable", u"JobRetention", u"EnvFeeder", u"AccessoryOutputBins",
    u"Morlex", u"Orientation", u"StaplerChoice", u"Stapling", u"OutputBin", u"Copies", u"TextAsBlack", u"NUpChoice",
    u"FitToOtherSizeChoice", u"ScalePageChoice", u"ScaleChoice", u"BookletPrintingChoice", u"TTAsBitmapSetting",
    u"BookletTargetSize", u"Watermarks", u"BinderUnit", u"ScannerChoice", u"CollationUnit", u"MonoChromeChoice",
    u"Resolution", u"EdgeToEdge", u"JobRetentionModeChoice", u"RasterizationChoice", u"KovChoice", u"XavChoice",
    u"PatternScalingChoice", u"UseDiffFirstPageChoice", u"BinderChoice", u"IgnoreCollationChoice", u"PageOrder",
    u"ManualDuplex", u"StraightPaperPath", u"DryTime", u"QVEmulatePNMargins", u"QVSymmetricalMargins",
    u"QVAutoDuplexScaling"};

// The maker's photo papers.
constexpr const char* kPhotoPapers[] = {"Photo Glossy", "Photo Matte", "Photo Satin", "Photo Premium Glossy",
                                        "Photo Cover"};

// Cuts at the first backslash, not the last: "srv\laser" gives "laser", while "a\b\c" gives "b\c".
std::u16string Tail(const std::u16string& source) {
  const size_t slash = source.find(u'\\');
  return slash == std::u16string::npos ? source : source.substr(slash + 1);
}

// The record is only a by-product; what counts is whether the spooler finds one. An empty name is
// turned down before the spooler is asked.
bool PrinterKnown(const std::u16string& name) {
  SpoolerPrinterRecord record;
  return !name.empty() && SpoolerGetPrinterRecord(ToNarrow(name), &record);
}

}  // namespace

// The first matching key decides, and the mapper families are then asked in turn, a null answer
// passing the key on to the next. Job options come last, so their answer stands even when null.
// Mappers receive the key from the static table rather than the caller's name, whose buffer is
// overwritten for the next feature. The caller owns the result.
GSettingMapper* CreateSettingMapper(const std::u16string& name, GConfigModuleBinding* binding,
                                    GDriverContext* context) {
  for (const char16_t* key : kFactoryKeys) {
    if (!WideEquals(key, name.c_str())) continue;
    if (GSettingMapper* mapper = CreateInstalledOptionMapper(key, binding, context)) return mapper;
    if (GSettingMapper* mapper = CreateQualityMapper(key, binding, context)) return mapper;
    if (GSettingMapper* mapper = CreatePaperMapper(key, binding, context)) return mapper;
    return CreateJobOptionMapper(key, binding);
  }
  // A name outside the table is no error: the import and export loops skip a feature without a
  // mapper.
  return nullptr;
}

// The comparison is exact, case and spaces included, so "photo matte" does not count.
bool IsPhotoPaperName(const std::string& mediaName) {
  for (const char* name : kPhotoPapers)
    if (mediaName == name) return true;
  return false;
}

GConfigImporter::GConfigImporter(GAttributeComposite* settings, GDriverContext* context)
    : settings_(settings),
      context_(context),
      binding_(std::make_unique<GConfigModuleBinding>()),
      collector_(new GAttributeComposite(kCollectorId)) {}

// Saving has to come first, because the collector may be gone after the second step. Physical
// changes alone do not cause a save.
GConfigImporter::~GConfigImporter() {
  if (printingChanged_) SaveQuickSet(collector_);
  DeleteIfUnreferenced(collector_);
}

// The result tells whether the list could be read, not whether anything changed. The flag behind
// changed is only ever raised here, so the caller must start it at false.
bool GConfigImporter::ImportFeatures(const std::u16string& path, bool* changed) {
  std::vector<uint8_t> list(kFeatureListBytes, ' ');
  // Two zero bytes make one 16-bit terminator at the end of the blank-filled list.
  list[kFeatureListBytes - 2] = list[kFeatureListBytes - 1] = 0;
  const int32_t listed = binding_->EnumFeatures(path, list.data(), kFeatureListBytes);
  // The physical list needs an answer of exactly 1, while other paths take anything but 0: an
  // answer of 2 fails "physical" and passes "printing".
  if (path == u"physical" ? listed != 1 : listed == 0) return false;
  // The bundle comes first: the features after it may refine its preset.
  if (path == u"physical" && GBundleMapper(binding_.get(), context_).Import(settings_, collector_) != 0)
    *changed = true;
  std::vector<ZrmChar> name(kNameUnits);
  for (int32_t i = 0; i < kMaxFeatures; ++i) {
    // Blanking the buffer on each pass keeps the tail of a longer earlier name from showing behind
    // a shorter one.
    std::fill(name.begin(), name.end() - 1, u' ');
    name.back() = 0;
    if (binding_->EnumListToken(name.data(), kNameUnits, list.data(), kFeatureListBytes) == 0) break;
    std::unique_ptr<GSettingMapper> mapper(CreateSettingMapper(name.data(), binding_.get(), context_));
    if (mapper && mapper->Import(settings_, collector_) != 0) *changed = true;
  }
  return true;
}

// Returns 1 once the list has been read, even if no setting changed; physicalChanged_ carries that
// second fact to WriteUpdateStatus.
int32_t GConfigImporter::ImportPhysical() {
  if (!binding_->IsLoaded()) return 0;
  bool changed = false;
  if (!ImportFeatures(u"physical", &changed)) return 0;
  if (changed) {
    physicalChanged_ = true;
    if (GOSFactory* factory = GetOSFactory()) factory->SetPrinterString(context_, "LastUpdateType", u"Admin");
  }
  return 1;
}

int32_t GConfigImporter::ImportPrinting() {
  if (!binding_->IsLoaded()) return 0;
  bool changed = false;
  if (!ImportFeatures(u"printing", &changed)) return 0;
  if (changed) {
    printingChanged_ = true;
    // Runs after the whole list, since it reads the quality mode and media type that the features
    // may just have set. What it adds to the collector is saved because printingChanged_ is
    // already up.
    FixResolution();
  }
  return 1;
}

// Unlike the import, both export paths insist on an answer of exactly 1. The bundle again goes
// ahead of the single features.
int32_t GConfigImporter::Export(const std::u16string& path) {
  if (!binding_->IsLoaded()) return 0;
  std::vector<uint8_t> list(kFeatureListBytes, ' ');
  list[kFeatureListBytes - 2] = list[kFeatureListBytes - 1] = 0;
  if (binding_->EnumFeatures(path, list.data(), kFeatureListBytes) != 1) return 0;
  if (path == u"factory/physical") GBundleMapper(binding_.get(), context_).Export(settings_);
  std::vector<ZrmChar> name(kNameUnits);
  for (int32_t i = 0; i < kMaxFeatures; ++i) {
    std::fill(name.begin(), name.end() - 1, u' ');
    name.back() = 0;
    if (binding_->EnumListToken(name.data(), kNameUnits, list.data(), kFeatureListBytes) == 0) break;
    std::unique_ptr<GSettingMapper> mapper(CreateSettingMapper(name.data(), binding_.get(), context_));
    if (mapper) mapper->Export(settings_);
  }
  return 1;
}

int32_t GConfigImporter::ExportAll(const std::u16string& printerName) {
  if (!binding_->IsLoaded() || binding_->StartExport(printerName, kContextName, 1) == 0) return 0;
  // Printing settings follow only if the physical ones went out, but EndExport closes the session
  // either way.
  int32_t result = Export(u"factory/physical");
  if (result == 1) result = Export(u"factory/printing");
  binding_->EndExport();
  return result;
}

// For "srv\laser,2" the part from the comma on is dropped, leaving "srv\laser" in source_ and
// plainForm_, "srv,laser" in commaForm_ and "laser" in tailForm_. plainForm_ keeps the cut name
// because IsSourceStale may replace source_.
void GConfigImporter::SetSource(const std::u16string& source) {
  const size_t comma = source.find(u',');
  source_ = comma == std::u16string::npos ? source : source.substr(0, comma);
  commaForm_ = source_;
  for (char16_t& c : commaForm_)
    if (c == u'\\') c = u',';
  tailForm_ = Tail(source_);
  plainForm_ = source_;
}

// A local printer's "Stale" value lives with its printer data (on this
// platform the printer data is not a registry key); a connection's lives in
// the user's registry. Key names are opaque text, never file paths.
bool GConfigImporter::IsSourceStale() {
  // Besides answering, this picks the name in source_ that Update hands to StartConfig, so it must
  // run after SetSource and before the session opens. A missing factory or an unknown printer
  // counts as stale.
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return true;
  switch (mode_) {
    case kLocal:
    case kLocalRefresh:
      if (PrinterKnown(tailForm_))
        source_ = tailForm_;
      else if (PrinterKnown(commaForm_))
        source_ = plainForm_;
      else
        return true;
      return factory->GetPrinterString(context_, "Stale", u"FALSE") == u"TRUE";
    case kConnection: {
      // With commas for backslashes the printer name stays a single key level: "srv\laser" is
      // looked up as "Printers\Connections\srv,laser".
      const std::string key = "Printers\\Connections\\" + ToNarrow(commaForm_);
      if (factory->UserKeyExists(key) == 0) return true;
      source_ = plainForm_;
      return factory->ReadUserString(key, "Stale", u"FALSE") == u"TRUE";
    }
    default:
      return false;
  }
}

// Only a status of 2 counts; a missing context, configuration or options group reads as not
// configured.
bool GConfigImporter::IsAgentConfigured() {
  GConfiguration* configuration = context_ != nullptr ? context_->GetDeviceConfiguration() : nullptr;
  MPersistentComponent* options = configuration != nullptr ? configuration->FindById(A::DeviceOptions) : nullptr;
  return options != nullptr && FindValueOr(options, UiIds::AgentStatus, 0) == 2;
}

int32_t GConfigImporter::SaveQuickSet(GAttributeComposite* collector) {
  if (collector == nullptr) return 1;
  GOSFactory* factory = GetOSFactory();
  return factory != nullptr ? factory->SavePool(context_, "ZRMQuickset", collector) : 0;
}

// mode_ must be set before IsSourceStale, which branches on it. Exits before StartConfig succeeds
// write ERROR and need no EndConfig. In a mode other than kConnection and kLocal the session opens
// and closes without an import, and the result stays 0.
int32_t GConfigImporter::Update(const std::u16string& source, int32_t mode) {
  mode_ = mode;
  if (!binding_->IsLoaded()) {
    WriteStatus(u"ERROR");
    return 0;
  }
  SetSource(source);
  if (IsSourceStale()) {
    WriteStatus(u"ERROR");
    return 0;
  }
  if (binding_->StartConfig(source_, mode, kContextName, 0) == 0) {
    WriteStatus(u"ERROR");
    return 0;
  }
  int32_t result = 0;
  GOSFactory* factory = GetOSFactory();
  if (mode == kConnection) {
    if (factory == nullptr || factory->GetOSVersion().kind != 4) result = ImportPrinting();
  } else if (mode == kLocal) {
    // A configured agent limits the import to printing settings; otherwise these wait for the
    // physical import to succeed.
    if (IsAgentConfigured())
      result = ImportPrinting();
    else if (ImportPhysical() == 1)
      result = ImportPrinting();
  }
  WriteUpdateStatus(result);
  binding_->EndConfig();
  return result;
}

void GConfigImporter::WriteUpdateStatus(int32_t result) {
  if (result == 0) return;
  // An exchange that took up nothing has not brought the printer up to date.
  const std::u16string date = physicalChanged_ || printingChanged_ ? StatusDateText() : std::u16string();
  WriteStatus(date.empty() ? u"ERROR" : date);
}

void GConfigImporter::WriteStatus(const std::u16string& status) {
  if (GOSFactory* factory = GetOSFactory()) factory->SetPrinterString(context_, "ZRMLastUpdate", status);
}

// Sets both axes to one resolution, or leaves everything alone if the mode, media or either axis
// is missing.
void GConfigImporter::FixResolution() {
  MPersistentComponent* printing = settings_ != nullptr ? settings_->FindById(A::PrintingGroup) : nullptr;
  MPersistentComponent* job = settings_ != nullptr ? settings_->FindById(A::PrintingGroup2) : nullptr;
  if (printing == nullptr || job == nullptr) return;
  auto* mode = dynamic_cast<GValueAttribute*>(printing->FindById(kQualityMode));
  // The job's media type (the first pages' when they differ).
  auto* media = dynamic_cast<GStringAttribute*>(job->FindById(A::PaperSourceName));
  if (mode == nullptr || media == nullptr) return;
  MPersistentComponent* resolution = printing->FindById(A::Resolution);
  auto* x = resolution != nullptr ? dynamic_cast<GValueAttribute*>(resolution->FindById(A::ResolutionX)) : nullptr;
  auto* y = resolution != nullptr ? dynamic_cast<GValueAttribute*>(resolution->FindById(A::ResolutionY)) : nullptr;
  if (x == nullptr || y == nullptr) return;
  int16_t dpi = 600;
  // Mode -1 gives 300 dpi on any media. Mode 0 gives 300 on "Plain" and 600 on "Photo Matte"; mode
  // 1 gives 600 on both. A different first page keeps 600 throughout.
  if (FindValueOr(job, A::UseDiffFirstPage, 0) != 1) {
    if (mode->GetValue() == -1)
      dpi = 300;
    else if (mode->GetValue() != 1 && media->String() == "Plain")
      dpi = 300;
  }
  if (IsPhotoPaperName(media->String()))
    if (auto* photo = dynamic_cast<GValueAttribute*>(printing->FindById(kPhotoRendering))) {
      // Photo paper switches this attribute on without touching dpi, so mode -1 on "Photo Matte"
      // still prints at 300.
      photo->SetValue(1);
      collector_->Insert(photo->DeepCopy());
    }
  x->SetValue(dpi);
  y->SetValue(dpi);
  // Copies are taken after the values are set, so the collector holds the new resolution in
  // objects separate from the settings tree.
  collector_->Insert(x->DeepCopy());
  collector_->Insert(y->DeepCopy());
}
