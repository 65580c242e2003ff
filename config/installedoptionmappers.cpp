/*
 * Moves installed options between the module's tokens and the physical group of the settings tree.
 * A factory matches a feature's leaf name against two constant tables and then a few special keys,
 * and hands back a mapper for it. Simple options are only table rows interpreted by the shared
 * mapper classes; the others read a token with ReadFeature, write the setting, and on export send
 * the token back with Offer. Bundles and device names also need the driver context, because
 * presets and paper-handling devices live in the device configuration and not in the tree being
 * imported. A result of 0 means nothing was applied or offered.
 */
#include "config/installedoptionmappers.h"

#include "config/configmodulebinding.h"
#include "core/configuration.h"
#include "core/stringconv.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/drivercontext.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace A = AttributeId;

namespace {

// Addressed inside the physical group, and switched on only for accessory kE.
constexpr int32_t kAccessoryFlag981 = 981;
// Pairs an id with the physical group, so the tables below name only the setting.
constexpr GSettingRef Physical(int32_t id) { return {A::PhysicalGroup, id}; }

// Enabled is stored as 3 here but as 1 in kRetention, so the two tables cannot be merged although
// their tokens are the same.
constexpr GTokenRow kDisabledEnabled[] = {{0, u"Disabled"}, {3, u"Enabled"}};
constexpr GTokenRow kInstalledOptionInstalled[] = {{0, u"NotInstalled"}, {1, u"Installed"}};
// The same pairs as kInstalledOptionInstalled in the opposite order.
constexpr GTokenRow kInstalledFirst[] = {{1, u"Installed"}, {0, u"NotInstalled"}};
constexpr GTokenRow kFalseTrue[] = {{0, u"FALSE"}, {1, u"TRUE"}};
constexpr GTokenRow kOffOn[] = {{0, u"OFF"}, {1, u"ON"}};
constexpr GTokenRow kRetention[] = {{0, u"Disabled"}, {1, u"Enabled"}};

// The key is the bare leaf name the factory compares; the full module path is inside the spec.
struct TableEntry {
  const char16_t* key;
  GTableSpec spec;
};

// N is deduced from the array, so the row count cannot drift from the rows. The spec refers to the
// rows instead of holding them, so they must have static storage, as the constants above do. A
// null exportPath marks an option without an export path of its own.
template <size_t N>
constexpr GTableSpec Table(const char16_t* path, const char16_t* exportPath, int32_t id, const GTokenRow (&rows)[N],
                           uint16_t buffer, GCollect collect) {
  return GTableSpec{path, exportPath, Physical(id), rows, static_cast<uint16_t>(N), buffer, collect, false, 0};
}

// The duplex unit, binder unit and collation unit export to other paths than
// they import from: the module's vocabulary, kept as it is.
constexpr TableEntry kTables[] = {
    {u"ManualDuplex", Table(u"physical/ManualDuplex", nullptr, A::ManualDuplex, kDisabledEnabled, 255, GCollect::kCopy)},
    {u"DuplexUnit", Table(u"physical/DuplexUnit", u"physical/duplexunit", A::DuplexUnit, kInstalledOptionInstalled, 255,
                          GCollect::kCopy)},
    {u"PrinterHardDisk", Table(u"physical/PrinterHardDisk", nullptr, A::PrinterHardDisk, kInstalledOptionInstalled, 255,
                               GCollect::kCopy)},
    {u"BinderUnit", Table(u"physical/BinderUnit", u"physical/binderunit", A::BinderUnit, kInstalledOptionInstalled, 255,
                          GCollect::kCopy)},
    {u"EnvFeeder", Table(u"physical/EnvFeeder", nullptr, A::EnvelopeFeeder, kInstalledOptionInstalled, 127, GCollect::kNone)},
    {u"ScannerChoice", Table(u"physical/ScannerChoice", nullptr, A::ScannerChoice, kInstalledOptionInstalled, 127, GCollect::kNone)},
    {u"CollationUnit", Table(u"physical/CollationUnit", u"physical/CollationUnitSetting", A::CollationUnit, kFalseTrue,
                             127, GCollect::kNone)},
    {u"DeviceIsCopister", Table(u"physical/DeviceIsCopister", nullptr, A::CollationUnit, kInstalledFirst, 31,
                                GCollect::kNone)},
    {u"MonoChromeChoice", Table(u"physical/MonoChromeChoice", nullptr, A::MonochromeChoice, kOffOn, 31,
                                GCollect::kNone)},
    {u"JobRetention", Table(u"physical/JobRetention", nullptr, A::JobRetention, kRetention, 31, GCollect::kNone)},
    {u"JobRetentionAvailable", Table(u"physical/JobRetentionAvailable", nullptr, A::JobRetentionAvailable, kFalseTrue,
                                     31, GCollect::kNone)},
};

// Same pairing as TableEntry, for options whose token is a number and not one of a fixed set of
// words.
struct NumericEntry {
  const char16_t* key;
  GNumericSpec spec;
};

// Memory in megabytes; the work space is the setting the Configure page edits
// (365/307), within its range.
constexpr NumericEntry kNumbers[] = {
    {u"Memory", {u"physical/Memory", Physical(A::Memory), 63, GCollect::kCopy, 1, 32767}},
    {u"DriverWorkSpaceSetting",
     {u"physical/DriverWorkSpaceSetting", Physical(A::WorkSpaceOption), 255, GCollect::kCopy, 1, 32767}},
};

// Expands to twelve rows for one series. The argument must be a string literal without a prefix,
// because it is joined into both a UTF-16 token and a narrow preset name: "5500" with the DTN row
// gives u"QVCL5500DTN" and "ColourLaser 5500 DTN". Three series and the draft row make 3 * 12 + 1
// = 37, which is kRowCount; too many rows would not compile, while too few would leave rows with
// null pointers at the end.
#define QV_BUNDLE_SERIES(series)                                                                         \
  {u"QVCL" series, "ColourLaser " series}, {u"QVCL" series "N", "ColourLaser " series " N"},              \
      {u"QVCL" series "DN", "ColourLaser " series " DN"}, {u"QVCL" series "DTN", "ColourLaser " series " DTN"}, \
      {u"QVCL" series "HDN", "ColourLaser " series " HDN"},                                               \
      {u"QVCL" series "HDTN", "ColourLaser " series " HDTN"},                                             \
      {u"QVCL" series "MFP", "ColourLaser " series " MFP"},                                               \
      {u"QVCL" series "MFPN", "ColourLaser " series " MFP N"},                                            \
      {u"QVCL" series "MFPDN", "ColourLaser " series " MFP DN"},                                          \
      {u"QVCL" series "PS", "ColourLaser " series " PS"}, {u"QVCL" series "PSN", "ColourLaser " series " PS N"}, \
      {u"QVCL" series "PSDN", "ColourLaser " series " PS DN"}

// The product line's bundles: a model token and the preset of its factory
// configuration.
constexpr GBundleMapper::Row kBundles[GBundleMapper::kRowCount] = {
    QV_BUNDLE_SERIES("4500"), QV_BUNDLE_SERIES("5500"), QV_BUNDLE_SERIES("8500"), {u"QVDraft", "Draft"}};

#undef QV_BUNDLE_SERIES

// Null when there is no tree, no such group, or the node found is not a composite, so callers need
// a single test.
GAttributeComposite* PhysicalGroupOf(GAttributeComposite* tree) {
  return tree != nullptr ? dynamic_cast<GAttributeComposite*>(tree->FindById(A::PhysicalGroup)) : nullptr;
}

// A model without this flag, or with another kind of attribute under the id, is passed over
// silently. The group itself must not be null.
void SetFlag(GAttributeComposite* physical, int32_t id, bool on) {
  if (auto* flag = dynamic_cast<GValueAttribute*>(physical->FindById(id))) flag->SetValue(on ? 1 : 0);
}

// Calls visit for the children in iterator order until it returns false; true means go on. A null
// node has no children to visit.
template <class Visit>
void ForEachChild(MPersistentComponent* node, Visit visit) {
  if (node == nullptr) return;
  MComponentIterator* it = node->CreateIterator();
  // Advance comes before the first Current, so an empty node never reaches visit. Leaving by break
  // still passes the delete below, which releases the iterator.
  while (it != nullptr && it->Advance())
    if (!visit(it->Current())) break;
  delete it;
}

}  // namespace

GSettingMapper* CreateInstalledOptionMapper(const std::u16string& key, GConfigModuleBinding* binding,
                                            GDriverContext* context) {
  // Keys are compared whole and with case. CollationUnit and DeviceIsCopister are separate keys
  // for one setting, so a change to that setting's values concerns both rows.
  for (const TableEntry& entry : kTables)
    if (key == entry.key) return new GTableMapper(binding, entry.spec);
  for (const NumericEntry& entry : kNumbers)
    if (key == entry.key) return new GNumericMapper(binding, entry.spec);
  if (key == u"ScaleFromLargePaper") return new GScaleFromLargePaperMapper(binding);
  if (key == u"AccessoryOutputBins") return new GAccessoryOutputBinsMapper(binding, context);
  if (key == u"OptionalPaperSources") return new GOptionalPaperSourcesMapper(binding, context);
  return nullptr;
}

// ---- bundle --------------------------------------------------------------------

int32_t GBundleMapper::Import(GAttributeComposite* tree, GAttributeComposite*) {
  // The token is matched with case against the table, and the first matching row settles the
  // result: if the context does not find that preset, the answer is 0 and no further row is tried.
  const std::optional<std::u16string> token = ReadFeature(u"physical/Bundles", 127);
  if (!token || context_ == nullptr) return 0;
  for (const Row& row : kBundles)
    if (WideEquals(row.token, token->c_str())) return context_->FindNamedPreset(ExchangeWide(row.preset), tree) != 0;
  return 0;
}

// Works backwards from the tree: the stored choice number selects a preset of the device
// configuration, the preset's name selects a table row, and the row gives the token. A break
// anywhere in that chain offers nothing.
int32_t GBundleMapper::Export(GAttributeComposite* tree) {
  const std::optional<int16_t> chosen = ValueOf(FindSetting(tree, Physical(A::ConfigurationChoice)));
  GConfiguration* configuration = context_ != nullptr ? context_->GetDeviceConfiguration() : nullptr;
  MPersistentComponent* presets = configuration != nullptr ? configuration->FindById(A::Presets) : nullptr;
  // Also guards the search below: with a choice present, a child that has no choice value compares
  // as different and can't be taken for a match.
  if (!chosen || presets == nullptr) return 0;
  MPersistentComponent* preset = nullptr;
  ForEachChild(presets, [&](MPersistentComponent* child) {
    // Optionals are compared, so for a choice of 4 and children holding nothing, 2 and 4, the
    // first two are skipped and the third ends the walk.
    if (ValueOf(child->FindById(A::ConfigurationChoice)) != chosen) return true;
    preset = child;
    return false;
  });
  if (preset == nullptr) return 0;
  auto* name = dynamic_cast<GStringAttribute*>(preset->FindById(A::PresetName));
  // Without a name the text stays empty, which equals no row because every row has a preset name.
  // Both sides go through ExchangeWide so that the same conversion applies to each.
  const std::u16string wanted = name != nullptr ? ExchangeWide(name->String()) : std::u16string();
  for (const Row& row : kBundles)
    if (ExchangeWide(row.preset) == wanted) return Offer(u"physical/Bundles", row.token);
  return 0;
}

// ---- device names ---------------------------------------------------------------

GPaperHandlingDevice* GDeviceNameMapper::FindDevice(const std::string& name) const {
  // The devices come from the device configuration's bin pool, so marking one installed acts there
  // and not on the tree passed to Import.
  GConfiguration* configuration = context_ != nullptr ? context_->GetDeviceConfiguration() : nullptr;
  GPaperHandlingDevice* found = nullptr;
  ForEachChild(configuration != nullptr ? configuration->FindById(A::BinPool) : nullptr,
               [&](MPersistentComponent* child) {
                 auto* device = dynamic_cast<GPaperHandlingDevice*>(child);
                 // Children that are not devices are skipped, and the first device with exactly
                 // this name wins.
                 if (device == nullptr || device->Name() != name) return true;
                 found = device;
                 return false;
               });
  return found;
}

int32_t GDeviceNameMapper::Import(GAttributeComposite* tree, GAttributeComposite*) {
  GAttributeComposite* physical = PhysicalGroupOf(tree);
  auto* text = physical != nullptr ? dynamic_cast<GStringAttribute*>(physical->FindById(setting_)) : nullptr;
  // Tested before the module is asked, so a model without the setting reads nothing.
  if (text == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(path_, 127);
  if (!token) return 0;
  // The subclass's "none" token becomes an empty text; any other token is kept as the device name,
  // even if the pool has no such device.
  const std::string name = *token == none_ ? std::string() : ExchangeNarrow(*token);
  // Going from "QV7512A" to "QV7515A" clears the first device, stores the new text and installs
  // the second. A following "NotInstalled" clears "QV7515A", stores "" and installs nothing.
  const std::string previous = text->String();
  // The device named before is taken out unless it stays.
  if (!previous.empty() && previous != name)
    if (GPaperHandlingDevice* old = FindDevice(previous)) old->SetInstalled(0);
  text->SetString(name);
  // Runs for an unchanged name too, so the device's installed state is brought back in line with
  // the text.
  if (!name.empty())
    if (GPaperHandlingDevice* device = FindDevice(name)) device->SetInstalled(1);
  // Called for an empty name as well, so that a subclass can clear the flags that belonged to the
  // removed device.
  Applied(physical, name);
  // Says that a token was stored, not that the setting differs from before.
  return 1;
}

int32_t GDeviceNameMapper::Export(GAttributeComposite* tree) {
  GAttributeComposite* physical = PhysicalGroupOf(tree);
  auto* text = physical != nullptr ? dynamic_cast<GStringAttribute*>(physical->FindById(setting_)) : nullptr;
  if (text == nullptr) return 0;
  std::u16string token = ExchangeWide(text->String());
  // A longer name is not offered at all, since a shortened one would name a different device.
  if (token.size() > 127) return 0;  // the exchange carries at most 127 characters
  // An empty text goes out as the "none" token, which Import turns back into an empty text.
  return Offer(path_, token.empty() ? std::u16string(none_) : token);
}

// The names are easy to confuse: this path is stored as text in InstalledOutputDevices, while the
// attribute AccessoryOutputBins is only a flag that Applied derives from that text.
GAccessoryOutputBinsMapper::GAccessoryOutputBinsMapper(GConfigModuleBinding* binding, GDriverContext* context)
    : GDeviceNameMapper(binding, context, u"physical/AccessoryOutputBins", A::InstalledOutputDevices,
                        u"NotInstalled") {}

void GAccessoryOutputBinsMapper::Applied(GAttributeComposite* physical, const std::string& name) {
  namespace O = OutputAccessory;
  const bool finisher = name == O::kE;
  // Both flags are written every time, so nothing lingers from the previous accessory: kB and kD
  // give 1 and 0, kE gives 1 and 1, and kA, kC or an empty name give 0 and 0.
  SetFlag(physical, A::AccessoryOutputBins, name == O::kB || name == O::kD || finisher);
  SetFlag(physical, kAccessoryFlag981, finisher);
}

// Does not override Applied, so only the text and the devices' installed state change.
GOptionalPaperSourcesMapper::GOptionalPaperSourcesMapper(GConfigModuleBinding* binding, GDriverContext* context)
    : GDeviceNameMapper(binding, context, u"physical/OptionalPaperSources", A::OptionalPaperSources, u"None") {}

// ---- large-paper scaling ----------------------------------------------------------

int32_t GScaleFromLargePaperMapper::Import(GAttributeComposite* tree, GAttributeComposite*) {
  MPersistentComponent* setting = FindSetting(tree, Physical(A::ScaleFromLargePaper));
  if (setting == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(u"physical/ScaleFromLargePaper", 127);
  // Without a token the setting keeps its value, which differs from receiving an unknown token.
  if (!token) return 0;
  // The comparison is exact, so "true" in lower case stores 0. The result follows StoreValue's
  // answer, not merely the arrival of a token.
  return StoreValue(setting, *token == u"TRUE" ? 1 : 0) ? 1 : 0;
}

int32_t GScaleFromLargePaperMapper::Export(GAttributeComposite* tree) {
  const std::optional<int16_t> value = ValueOf(FindSetting(tree, Physical(A::ScaleFromLargePaper)));
  if (!value) return 0;
  // Only 1 goes out as "TRUE". Another value, say 2, is offered as "FALSE" and would come back as
  // 0.
  return Offer(u"physical/ScaleFromLargePaper", *value == 1 ? u"TRUE" : u"FALSE");
}
