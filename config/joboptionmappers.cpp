/*
 * Translates job options both ways: Import reads a feature's token from the configuration module
 * and stores the matching number in the attribute tree, Export reads the number and offers the
 * token back. The factory picks a mapper by key, first from the constant tables, then from the
 * classes written out below. An import that stores a value usually also puts a copy into the
 * collector. The mappers work on the same tree and read what others have written there, such as
 * the booklet setting, the stapler choice or the installed output device, so the order in which
 * they run matters.
 */
#include "config/joboptionmappers.h"

#include <memory>

#include "config/installedoptionmappers.h"
#include "config/watermarkmappers.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace A = AttributeId;

namespace {

// Id of the node in the printing group that holds stitching apart from A::Stapling. The stapling
// mapper writes it on import and compares it with 1 on export.
constexpr int32_t kStitching = 982;

// The three helpers differ only in the group. ValueNode searches inside that group alone, so a
// setting listed with the wrong helper is looked up in the wrong place.
constexpr GSettingRef Job(int32_t id) { return {A::PrintingGroup, id}; }
constexpr GSettingRef Print(int32_t id) { return {A::PrintingGroup2, id}; }
constexpr GSettingRef JobOptionPhysical(int32_t id) { return {A::PhysicalGroup, id}; }

constexpr GTokenRow kOrientation[] = {{0, u"Portrait"}, {90, u"Landscape"}, {270, u"RotatedLandscape"},
                                      {180, u"RotatedPortrait"}};
constexpr GTokenRow kJobOptionFalseTrue[] = {{0, u"FALSE"}, {1, u"TRUE"}};
constexpr GTokenRow kJobOptionOffOn[] = {{0, u"OFF"}, {1, u"ON"}};
// MinValue and MaxValue repeat the numbers of NotSupported and ON, so -1 and 4 each have two
// tokens. Keep the ordinary names first, so that a search by number from the top meets them before
// the limits.
constexpr GTokenRow kXav[] = {{-1, u"NotSupported"}, {0, u"OFF"}, {1, u"Light"}, {2, u"Medium"},
                              {3, u"Dark"},          {4, u"ON"},  {-1, u"MinValue"}, {4, u"MaxValue"}};
constexpr GTokenRow kKov[] = {{-1, u"NotSupported"},  {1, u"ON"},           {0, u"OFF"},
                              {2, u"PageProtOff"},    {3, u"PageProtLetter"}, {4, u"PageProtLegal"},
                              {5, u"PageProtA4"},     {-1, u"MinValue"},    {5, u"MaxValue"}};
constexpr GTokenRow kRasterization[] = {{0, u"RasterizationAuto"}, {1, u"RasterizationVector"},
                                        {2, u"RasterizationGRaster"}, {3, u"RasterizationRaster"}};
constexpr GTokenRow kPatternScaling[] = {{0, u"NeverScalePatterns"}, {1, u"AlwaysScalePatterns"}};
constexpr GTokenRow kEdgeToEdge[] = {{-1, u"NotSupported"}, {2, u"Supported"}, {0, u"OFF"}, {1, u"ON"}};
constexpr GTokenRow kRetentionMode[] = {{-1, u"NotSupported"}, {0, u"OFF"},      {1, u"QuickCopy"},
                                        {2, u"ProofNHold"},    {3, u"StoreJob"}, {4, u"PrivatePrint"}};
constexpr GTokenRow kBinder[] = {{0, u"DontBindThisJob"}, {1, u"BindThisJob"}, {3, u"BindStacker"}};
constexpr GTokenRow kBookletSize[] = {{1, u"LETTER"}, {21, u"11X17"}, {6, u"LEGAL"},  {23, u"A4"},
                                      {22, u"A3"},    {39, u"B4_JIS"}, {40, u"B5_JIS"}};
constexpr GTokenRow kScalePage[] = {{0, u"FitWithoutScaling"}, {1, u"ScaleToFit"}};
constexpr GTokenRow kPageOrder[] = {{0, u"FrontToBack"}, {1, u"BackToFront"}};
constexpr GTokenRow kBorders[] = {{0, u"NoBorders"}, {1, u"PrintBorders"}};
constexpr GTokenRow kSheetOrder[] = {{0, u"RightThenDown"}, {1, u"DownThenRight"}, {2, u"LeftThenDown"},
                                     {3, u"DownThenLeft"}};
// TRUE has no row here, because the module names the edge in a sub-feature; GDuplexMapper deals
// with a TRUE that comes without an edge.
constexpr GTokenRow kDuplex[] = {{0, u"FALSE"}, {1, u"ShortEdge"}, {2, u"LongEdge"}};
// Stored 1 for "FALSE": the setting says whether scaling is left out.
constexpr GTokenRow kAutoScaling[] = {{1, u"FALSE"}, {0, u"TRUE"}};
// Stacker and Stacker-Stapled each cover three bins, so the token alone does not settle the bin
// and GOutputBinMapper narrows it by the installed device. Each number occurs once, so the way
// back to a token is unambiguous.
constexpr GTokenRow kOutputBin[] = {{0, u"Auto"},     {1, u"Top"},     {2, u"Left"},
                                    {14, u"Stacker-Stapled"}, {9, u"Stacker-Stapled"}, {3, u"Stacker-Stapled"},
                                    {13, u"Stacker"}, {15, u"Stacker"}, {4, u"Stacker"},
                                    {12, u"StackerFaceDown"}, {11, u"StackerFaceUp"}, {10, u"Booklet"}};
// Row order matters in both directions, as the stapling mapper takes the first match. The token
// 1parallel gives 1, not 8, and the number 1 gives 1parallel, not Stitching. The rows for 8 and 9
// serve the export of the codes that are stored for one particular output device.
constexpr GTokenRow kStapling[] = {{0, u"Default"},   {1, u"1parallel"}, {2, u"1diagonal"}, {3, u"2parallel"},
                                   {4, u"3parallel"}, {5, u"6parallel"}, {1, u"Stitching"}, {8, u"1parallel"},
                                   {9, u"2parallel"}, {7, u"None"}};
constexpr GTokenRow kBooklet[] = {{0, u"OFF"}, {1, u"LeftEdge"}, {2, u"RightEdge"}};
constexpr GTokenRow kPagesPerSheet[] = {{1, u"OneUp"}, {2, u"TwoUp"},  {4, u"FourUp"},
                                        {6, u"SixUp"}, {9, u"NineUp"}, {16, u"SixteenUp"}};

// The row count is deduced from the array, so a table can grow without a second number to keep in
// step. An exportPath is given only where the module expects another name on export than on
// import.
template <size_t N>
constexpr GTableSpec Table(const char16_t* path, GSettingRef setting, const GTokenRow (&rows)[N], uint16_t buffer,
                           GCollect collect, bool contextFirst = false, const char16_t* exportPath = nullptr) {
  return GTableSpec{path, exportPath, setting, rows, static_cast<uint16_t>(N), buffer, collect, contextFirst, 0};
}

// The key is what the factory and SpecOf compare; the path inside the spec can lie deeper, as for
// NUpBordersChoice, which is read below printing/NUpChoice.
struct JobOptionTableEntry {
  const char16_t* key;
  GTableSpec spec;
};

// Searched from the top with the first match winning, so a key must stay unique here and must not
// repeat one that the factory tests later, or the later mapper is never reached.
constexpr JobOptionTableEntry kJobOptionTables[] = {
    {u"Orientation", Table(u"printing/Orientation", Job(A::Orientation), kOrientation, 255, GCollect::kCopy)},
    {u"Morlex", Table(u"printing/Morlex", Job(A::Morlex), kJobOptionFalseTrue, 255, GCollect::kCopy)},
    {u"XavChoice", Table(u"printing/XavChoice", Job(A::XavChoice), kXav, 127, GCollect::kNone)},
    {u"KovChoice", Table(u"printing/KovChoice", Job(A::KovChoice), kKov, 127, GCollect::kNone)},
    {u"RasterizationChoice",
     Table(u"printing/RasterizationChoice", Job(A::RasterizationChoice), kRasterization, 127, GCollect::kNone)},
    {u"PatternScalingChoice",
     Table(u"printing/PatternScalingChoice", Job(A::PatternScaling), kPatternScaling, 127, GCollect::kNone)},
    {u"EdgeToEdge", Table(u"printing/EdgeToEdge", Job(A::EdgeToEdge), kEdgeToEdge, 255, GCollect::kCopy)},
    {u"JobRetentionModeChoice",
     Table(u"printing/JobRetentionModeChoice", Job(A::JobRetentionMode), kRetentionMode, 255, GCollect::kCopy)},
    // Imported from "BinderChoice", exported to "BindChoice": the module's names.
    {u"BinderChoice", Table(u"printing/BinderChoice", Job(A::BinderChoice), kBinder, 255, GCollect::kCopy, false,
                            u"printing/BindChoice")},
    {u"IgnoreCollationChoice",
     Table(u"printing/IgnoreCollationChoice", Print(A::IgnoreCollation), kJobOptionOffOn, 63, GCollect::kNone)},
    {u"BookletTargetSize",
     Table(u"printing/BookletTargetSize", Job(A::BookletTargetSize), kBookletSize, 255, GCollect::kCopy)},
    {u"ScalePageChoice", Table(u"printing/ScalePageChoice", Job(A::ScalePage), kScalePage, 127, GCollect::kCopy)},
    {u"QVSymmetricalMargins",
     Table(u"printing/QVSymmetricalMargins", Job(A::SymmetricMargins), kJobOptionFalseTrue, 255, GCollect::kCopy, true)},
    {u"QVEmulatePNMargins",
     Table(u"printing/QVEmulatePNMargins", Job(A::EmulateMargins), kJobOptionFalseTrue, 255, GCollect::kCopy, true)},
    {u"PageOrder", Table(u"printing/PageOrder", Job(A::PageOrder), kPageOrder, 255, GCollect::kNew)},
    {u"NUpBordersChoice",
     Table(u"printing/NUpChoice/NUpBordersChoice", Job(A::NupBorder), kBorders, 127, GCollect::kCopy)},
    {u"NUpPageOrderChoice",
     Table(u"printing/NUpChoice/NUpPageOrderChoice", Job(A::NupOrder), kSheetOrder, 255, GCollect::kCopy)},
};

struct JobOptionNumericEntry {
  const char16_t* key;
  GNumericSpec spec;
};

// Searched after the token tables, for features whose token is itself a number.
constexpr JobOptionNumericEntry kJobOptionNumbers[] = {
    {u"Copies", {u"printing/Copies", Print(A::Copies), 255, GCollect::kCopy, 1, 9999}},
    {u"ScaleChoice", {u"printing/ScaleChoice", Job(A::ScaleChoice), 127, GCollect::kCopy, 25, 400}},
};

// Serves the pages-per-sheet mapper, which runs its sub-choices by key. A key that is not in the
// table yields the first entry, Orientation, so a renamed key has to be changed at the callers
// too. The reference points into a constant table and stays valid.
const GTableSpec& SpecOf(const char16_t* key) {
  for (const JobOptionTableEntry& entry : kJobOptionTables)
    if (std::u16string(key) == entry.key) return entry.spec;
  return kJobOptionTables[0].spec;
}

// Finds the group first and then the id below it; group 0 searches from the tree itself. A null
// tree, a missing group, a missing id and a node of another type all end in null, so callers need
// a single test.
GValueAttribute* ValueNode(GAttributeComposite* tree, const GSettingRef& ref) {
  MPersistentComponent* scope = tree;
  if (tree != nullptr && ref.group != 0) scope = tree->FindById(ref.group);
  return scope != nullptr ? dynamic_cast<GValueAttribute*>(scope->FindById(ref.id)) : nullptr;
}

// The collector gets a node of its own, so a later change to the tree does not reach it. Callers
// therefore set the final value first and copy afterwards.
void CollectCopy(GAttributeComposite* collector, const MPersistentComponent* node) {
  if (collector != nullptr && node != nullptr) collector->Insert(node->DeepCopy());
}

// The duplex features apply only where the printer can print both sides.
bool CanDuplex(GAttributeComposite* tree) {
  MPersistentComponent* physical = tree != nullptr ? tree->FindById(A::PhysicalGroup) : nullptr;
  // Either a manual duplex value of exactly 3 or a duplex unit value of 1 is enough. A null tree
  // or a missing physical group gives false, which callers use as their null check for the tree.
  return physical != nullptr &&
         (FindValueOr(physical, A::ManualDuplex, 0) == 3 || FindValueOr(physical, A::DuplexUnit, 0) == 1);
}

// Reads the installed output device from the physical group; a missing group or text node gives an
// empty string instead of a failure.
std::string OutputDevice(GAttributeComposite* tree) {
  MPersistentComponent* physical = tree != nullptr ? tree->FindById(A::PhysicalGroup) : nullptr;
  auto* text = physical != nullptr ? dynamic_cast<GStringAttribute*>(physical->FindById(A::InstalledOutputDevices))
                                   : nullptr;
  return text != nullptr ? text->String() : std::string();
}

// Compares exactly, including case, and returns the first matching row, which decides the number
// where a token is listed more than once. Null means the token is unknown.
const GTokenRow* RowOf(const GTokenRow* rows, size_t count, const std::u16string& token) {
  for (size_t i = 0; i < count; ++i)
    if (token == rows[i].token) return &rows[i];
  return nullptr;
}

template <size_t N>
const GTokenRow* RowOf(const GTokenRow (&rows)[N], const std::u16string& token) {
  return RowOf(rows, N, token);
}

}  // namespace

// Each successful call allocates a new mapper, and no pointer to it is kept here. The order of the
// tests has no effect as long as no key appears twice.
GSettingMapper* CreateJobOptionMapper(const std::u16string& key, GConfigModuleBinding* binding) {
  for (const JobOptionTableEntry& entry : kJobOptionTables)
    if (key == entry.key) return new GTableMapper(binding, entry.spec);
  for (const JobOptionNumericEntry& entry : kJobOptionNumbers)
    if (key == entry.key) return new GNumericMapper(binding, entry.spec);
  if (key == u"DryTime") return new GDryTimeMapper(binding);
  if (key == u"Resolution") return new GResolutionMapper(binding);
  if (key == u"Duplex") return new GDuplexMapper(binding);
  if (key == u"QVAutoDuplexScaling") return new GAutoDuplexScalingMapper(binding);
  if (key == u"OutputBin") return new GOutputBinMapper(binding);
  if (key == u"StaplerChoice") return new GStaplerChoiceMapper(binding);
  if (key == u"Stapling") return new GStaplingMapper(binding);
  if (key == u"BookletPrintingChoice") return new GBookletMapper(binding);
  if (key == u"NUpChoice") return new GPagesPerSheetMapper(binding);
  if (key == u"StraightPaperPath") return new GStraightPaperPathMapper(binding);
  if (key == u"Watermarks") return new GWatermarksMapper(binding);
  return nullptr;
}

// ---- dry time -----------------------------------------------------------------

namespace {

// Seconds of the module and the setting's codes 1 to 10.
constexpr int16_t kDrySeconds[] = {-15, -10, -5, 0, 5, 10, 15, 20, 25, 30};

}  // namespace

// Example: a token that parses to -5 matches the third entry, so code 3 is stored. Seconds that
// are not in the list, such as 12, leave the setting unchanged and give 0.
int32_t GDryTimeMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  GValueAttribute* setting = ValueNode(tree, Job(A::DryTime));
  if (setting == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(u"printing/DryTime", 255);
  if (!token) return 0;
  const std::optional<int64_t> seconds = GNumericMapper::ParseNumber(*token);
  if (!seconds) return 0;
  // Codes start at 1 and the array at 0, hence the shift by one; the bound 10 has to follow the
  // length of the array.
  for (int16_t code = 1; code <= 10; ++code)
    if (kDrySeconds[code - 1] == *seconds) {
      setting->SetValue(code);
      CollectCopy(collector, setting);
      return 1;
    }
  return 0;
}

int32_t GDryTimeMapper::Export(GAttributeComposite* tree) {
  GValueAttribute* setting = ValueNode(tree, Job(A::DryTime));
  if (setting == nullptr) return 0;
  const int16_t code = setting->GetValue();
  // The range test keeps the array index valid for whatever number the setting holds. A code
  // outside 1 to 10 is exported as 0 seconds, the same as code 4.
  const int16_t seconds = code >= 1 && code <= 10 ? kDrySeconds[code - 1] : 0;
  return Offer(u"printing/DryTime", ExchangeWide(std::to_string(seconds)));
}

// ---- resolution -----------------------------------------------------------------

namespace {

struct ResolutionRow {
  const char16_t* token;
  int16_t dpi;
  int16_t mode;
};

// The last four rows share 1200 dpi and mode 1. Import stores the same numbers for all of them,
// and export answers with the first, PELLUCE_1200, so their order decides the exported name.
constexpr ResolutionRow kResolutions[] = {
    {u"600dpi", 600, 1},           {u"300dpi", 300, 1},           {u"SWIFTDOT_1200", 1200, 2},
    {u"PELLUCE_1200", 1200, 1},    {u"PELLUCE_1200_141", 1200, 1}, {u"PELLUCE_1200_180", 1200, 1},
    {u"PELLUCE_1200_212", 1200, 1}};

struct ResolutionNodes {
  GValueAttribute* mode = nullptr;
  GValueAttribute* x = nullptr;
  GValueAttribute* y = nullptr;
};

// Succeeds only when all three nodes exist, so import cannot write a resolution halfway. After a
// false result the struct may be partly filled and must not be used.
bool FindResolution(GAttributeComposite* tree, ResolutionNodes* nodes) {
  MPersistentComponent* job = tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr;
  MPersistentComponent* group = job != nullptr ? job->FindById(A::Resolution) : nullptr;
  if (group == nullptr) return false;
  nodes->mode = dynamic_cast<GValueAttribute*>(group->FindById(A::ResolutionDepth));
  nodes->x = dynamic_cast<GValueAttribute*>(group->FindById(A::ResolutionX));
  nodes->y = dynamic_cast<GValueAttribute*>(group->FindById(A::ResolutionY));
  return nodes->mode != nullptr && nodes->x != nullptr && nodes->y != nullptr;
}

}  // namespace

// Writes the same dpi to both axes. The collector parameter is unnamed because nothing is
// collected for the resolution.
int32_t GResolutionMapper::Import(GAttributeComposite* tree, GAttributeComposite*) {
  ResolutionNodes nodes;
  if (!FindResolution(tree, &nodes)) return 0;
  const std::optional<std::u16string> token = ReadFeature(u"printing/Resolution", 127);
  if (!token) return 0;
  for (const ResolutionRow& row : kResolutions)
    if (*token == row.token) {
      nodes.mode->SetValue(row.mode);
      nodes.x->SetValue(row.dpi);
      nodes.y->SetValue(row.dpi);
      return 1;
    }
  return 0;
}

// The row of the resolution and mode; failing that, of the resolution.
int32_t GResolutionMapper::Export(GAttributeComposite* tree) {
  ResolutionNodes nodes;
  if (!FindResolution(tree, &nodes)) return 0;
  const ResolutionRow* chosen = nullptr;
  // The first row with the dpi is taken, and later replaced once by a row that also has the mode.
  // With 1200 and mode 1, SWIFTDOT_1200 is chosen first, then PELLUCE_1200 replaces it and stays.
  // With 600 and mode 2, no row fits both and 600dpi remains. Only the x value is compared.
  for (const ResolutionRow& row : kResolutions)
    if (row.dpi == nodes.x->GetValue() && (chosen == nullptr || (chosen->mode != nodes.mode->GetValue() &&
                                                                 row.mode == nodes.mode->GetValue())))
      chosen = &row;
  return chosen != nullptr ? Offer(u"printing/Resolution", chosen->token) : 0;
}

// ---- duplex ---------------------------------------------------------------------

int32_t GAutoDuplexScalingMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  // This also rules out a null tree, which the next line relies on.
  if (!CanDuplex(tree)) return 0;
  MPersistentComponent* job = tree->FindById(A::PrintingGroup);
  auto* scaling = job != nullptr ? dynamic_cast<GValueAttribute*>(job->FindById(A::AutoDuplexScaling)) : nullptr;
  if (scaling == nullptr) return 0;
  std::optional<std::u16string> token = ReadFeature(u"printing/Duplex", 255);
  if (!token) return 0;
  // With duplex off the duplex value itself ("FALSE") answers.
  if (*token == u"TRUE")
    if (std::optional<std::u16string> own = ReadFeature(u"printing/Duplex/QVAutoDuplexScaling", 255)) token = own;
  // Duplex FALSE gives 1. Duplex TRUE with a sub-feature of FALSE gives 1 as well. Duplex TRUE
  // without a readable sub-feature keeps the token TRUE and gives 0.
  const GTokenRow* row = RowOf(kAutoScaling, *token);
  if (row == nullptr) return 0;
  scaling->SetValue(row->value);
  CollectCopy(collector, scaling);
  // Leaving the scaling out also switches symmetrical margins on; with a scaling value of 0 that
  // node keeps what it had.
  if (scaling->GetValue() == 1)
    if (auto* symmetric = dynamic_cast<GValueAttribute*>(job->FindById(A::SymmetricMargins))) {
      symmetric->SetValue(1);
      CollectCopy(collector, symmetric);
    }
  return 1;
}

// Does not ask whether the printer can duplex, unlike the import; a value other than 0 or 1 is not
// offered and gives 0.
int32_t GAutoDuplexScalingMapper::Export(GAttributeComposite* tree) {
  GValueAttribute* scaling = ValueNode(tree, Job(A::AutoDuplexScaling));
  if (scaling == nullptr) return 0;
  for (const GTokenRow& row : kAutoScaling)
    if (row.value == scaling->GetValue()) return Offer(u"printing/Duplex/QVAutoDuplexScaling", row.token);
  return 0;
}

// The feature says on or off, and only for TRUE does the edge sub-feature replace the token. FALSE
// stores 0, TRUE with ShortEdge stores 1, and TRUE without a readable edge stores 2. An edge token
// that has no row leaves the setting as it was.
int32_t GDuplexMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  if (!CanDuplex(tree)) return 0;
  std::optional<std::u16string> token = ReadFeature(u"printing/Duplex", 255);
  if (!token) return 0;
  // Tells a TRUE left over from the main feature from a TRUE read as the edge; only the first may
  // fall back to the long edge.
  bool edgeRead = false;
  if (*token == u"TRUE")
    if (std::optional<std::u16string> edge = ReadFeature(u"printing/Duplex/DuplexEdge", 255)) {
      token = edge;
      edgeRead = true;
    }
  GValueAttribute* duplex = ValueNode(tree, Job(A::Duplex));
  if (duplex == nullptr) return 0;
  int32_t result = 0;
  if (const GTokenRow* row = RowOf(kDuplex, *token)) {
    duplex->SetValue(row->value);
    result = 1;
  } else if (!edgeRead && *token == u"TRUE") {
    duplex->SetValue(2);  // both sides without an edge: the long edge
    result = 1;
  }
  CollectCopy(collector, duplex);
  // Tests the setting and not the token, so the follow-up steps also run when an unknown edge left
  // an earlier duplex value in place.
  if (duplex->GetValue() != 0) {
    // Duplex turns the page order from FrontToBack (0) to BackToFront (1); an order that is
    // already non-zero is kept.
    if (GValueAttribute* order = ValueNode(tree, Job(A::PageOrder)); order != nullptr && order->GetValue() == 0) {
      order->SetValue(1);
      CollectCopy(collector, order);
    }
    // Runs after the duplex value is stored, and either success makes the result 1.
    result |= GAutoDuplexScalingMapper(Binding()).Import(tree, collector);
  }
  ApplyLock(tree, u"printing/Duplex", 255, A::Duplex);
  return result;
}

// Duplex on is offered as two features: the value 2 becomes TRUE for the main feature and LongEdge
// for its edge, while 0 becomes FALSE alone. The single & makes both offers run, even if the first
// one gives 0.
int32_t GDuplexMapper::Export(GAttributeComposite* tree) {
  GValueAttribute* duplex = ValueNode(tree, Job(A::Duplex));
  if (duplex == nullptr) return 0;
  int32_t result = 0;
  if (const GTokenRow* row = [&]() -> const GTokenRow* {
        for (const GTokenRow& r : kDuplex)
          if (r.value == duplex->GetValue()) return &r;
        return nullptr;
      }()) {
    if (duplex->GetValue() != 0)
      result = Offer(u"printing/Duplex", u"TRUE") & Offer(u"printing/Duplex/DuplexEdge", row->token);
    else
      result = Offer(u"printing/Duplex", row->token);
  }
  // The scaling is exported whether or not duplex had a matching row, and its success alone is
  // enough for a result of 1.
  return GAutoDuplexScalingMapper(Binding()).Export(tree) != 0 ? 1 : result;
}

// ---- output bin and finishing --------------------------------------------------------

GOutputBinMapper::GOutputBinMapper(GConfigModuleBinding* binding)
    : GTableMapper(binding, Table(u"printing/OutputBin", Job(A::OutputBin), kOutputBin, 255, GCollect::kCopy)) {}

int32_t GOutputBinMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  GValueAttribute* bin = ValueNode(tree, Job(A::OutputBin));
  if (bin == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(Spec().path, 255);
  if (!token) return 0;
  int32_t result = 0;
  if (const GTokenRow* row = FindToken(*token)) {
    bin->SetValue(row->value);
    result = 1;
    namespace O = OutputAccessory;
    // The device picks among the bins that share a token. Stacker becomes 15 on kA and 4 on kC, kD
    // or kE; Stacker-Stapled becomes 9 on kE and 3 on kC or kD. In other cases the number of the
    // table row stands.
    const std::string device = OutputDevice(tree);
    if (*token == u"Stacker") {
      if (device == O::kA) bin->SetValue(15);
      if (device == O::kC || device == O::kD || device == O::kE) bin->SetValue(4);
    } else if (*token == u"Stacker-Stapled") {
      if (device == O::kE) bin->SetValue(9);
      if (device == O::kC || device == O::kD) bin->SetValue(3);
    }
  }
  // Comes after the refinement, so the collector receives the final bin. Copy and lock also happen
  // when the token had no row.
  CollectCopy(collector, bin);
  ApplyLock(tree, Spec().path, 255, A::OutputBin);
  return result;
}

int32_t GStaplingMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  MPersistentComponent* job = tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr;
  auto* stapling = job != nullptr ? dynamic_cast<GValueAttribute*>(job->FindById(A::Stapling)) : nullptr;
  if (stapling == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(u"printing/StaplerChoice/Stapling", 255);
  if (!token) {
    // Without a stapling choice a stapled job takes the default stapling.
    if (FindValueOr(job, A::StaplerChoice, 0) != 1) return 0;
    // The number 1 is 1parallel in the table. The test above reads the stapler choice from the
    // tree, so that choice has to be imported before this mapper runs.
    stapling->SetValue(1);
    if (collector != nullptr) collector->Insert(new GValueAttribute(1, A::Stapling));
    return 1;
  }
  GValueAttribute* target = stapling;
  // Stitching is stored in its own node, using the 1 of its table row, and A::Stapling is not
  // touched on this path.
  if (*token == u"Stitching") {
    target = dynamic_cast<GValueAttribute*>(job->FindById(kStitching));
    if (target == nullptr) return 0;
  }
  int32_t result = 0;
  if (const GTokenRow* row = RowOf(kStapling, *token)) {
    target->SetValue(row->value);
    result = 1;
    // This device has codes of its own: 1parallel is stored as 8 instead of 1, and 2parallel as 9
    // instead of 3. Export turns both back into the same tokens.
    if (OutputDevice(tree) == OutputAccessory::kE) {
      if (*token == u"1parallel") target->SetValue(8);
      if (*token == u"2parallel") target->SetValue(9);
    }
  }
  CollectCopy(collector, target);
  return result;
}

int32_t GStaplingMapper::Export(GAttributeComposite* tree) {
  MPersistentComponent* job = tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr;
  auto* stapling = job != nullptr ? dynamic_cast<GValueAttribute*>(job->FindById(A::Stapling)) : nullptr;
  if (stapling == nullptr) return 0;
  // Has to come before the table search, which would offer None for the 7. Since stitching needs
  // the stapler feature switched on, TRUE is offered for it here too.
  if (stapling->GetValue() == 7 && FindValueOr(job, kStitching, 0) == 1)
    return Offer(u"printing/StaplerChoice", u"TRUE") & Offer(u"printing/StaplerChoice/Stapling", u"Stitching");
  for (const GTokenRow& row : kStapling)
    if (row.value == stapling->GetValue()) return Offer(u"printing/StaplerChoice/Stapling", row.token);
  return 0;
}

int32_t GStaplerChoiceMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  MPersistentComponent* physical = tree != nullptr ? tree->FindById(A::PhysicalGroup) : nullptr;
  // Without accessory output bins neither the stapler nor the stapling is imported, since the
  // stapling mapper is run from this method.
  if (physical == nullptr || FindValueOr(physical, A::AccessoryOutputBins, 0) == 0) return 0;
  GValueAttribute* stapler = ValueNode(tree, Job(A::StaplerChoice));
  if (stapler == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(u"printing/StaplerChoice", 255);
  if (!token) return 0;
  const std::optional<std::u16string> stapling = ReadFeature(u"printing/StaplerChoice/Stapling", 255);
  int32_t result = 0;
  // A missing sub-feature also counts as different from Stitching, so the stapler token is applied
  // then. For a stitched job the stapler choice stays as it is and the result is 0.
  if (stapling != u"Stitching")
    if (const GTokenRow* row = RowOf(kJobOptionFalseTrue, *token)) {
      stapler->SetValue(row->value);
      if (collector != nullptr) collector->Insert(new GValueAttribute(row->value, A::StaplerChoice));
      result = 1;
    }
  // Must follow the stapler value set above, which the stapling import consults when the module
  // names no stapling. Its own result is not passed on.
  GStaplingMapper(Binding()).Import(tree, collector);
  return result;
}

int32_t GStaplerChoiceMapper::Export(GAttributeComposite* tree) {
  GValueAttribute* stapler = ValueNode(tree, Job(A::StaplerChoice));
  int32_t result = 0;
  if (stapler != nullptr)
    if (const GTokenRow* row = [&]() -> const GTokenRow* {
          for (const GTokenRow& r : kJobOptionFalseTrue)
            if (r.value == stapler->GetValue()) return &r;
          return nullptr;
        }())
      result = Offer(u"printing/StaplerChoice", row->token);
  // Runs even without a stapler node, and after the offer above, so that for a stitched job the
  // TRUE offered by the stapling mapper comes last.
  GStaplingMapper(Binding()).Export(tree);
  return result;
}

// ---- page layout --------------------------------------------------------------------

GBookletMapper::GBookletMapper(GConfigModuleBinding* binding)
    : GTableMapper(binding, Table(u"printing/BookletPrintingChoice", Job(A::BookletPrinting), kBooklet, 255,
                                  GCollect::kCopy)) {}

int32_t GBookletMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  const int32_t result = GTableMapper::Import(tree, collector);
  // Looks at the tree after the import, so a booklet setting that was already on has the same
  // effect as one just read.
  if (FindValueOr(tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr, A::BookletPrinting, 0) != 0) {
    // A booklet prints one page a side.
    if (GValueAttribute* pages = ValueNode(tree, Job(A::NupPages)); pages != nullptr && pages->GetValue() != 1)
      pages->SetValue(1);
    // The collector may hold a separate copy from an earlier pages-per-sheet import, which the
    // change in the tree does not reach.
    if (auto* collected = collector != nullptr ? dynamic_cast<GValueAttribute*>(collector->FindById(A::NupPages))
                                               : nullptr)
      collected->SetValue(1);
  }
  return result;
}

GPagesPerSheetMapper::GPagesPerSheetMapper(GConfigModuleBinding* binding)
    : GTableMapper(binding, Table(u"printing/NUpChoice", Job(A::NupPages), kPagesPerSheet, 127, GCollect::kCopy)) {}

int32_t GPagesPerSheetMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  // With a booklet on, the pages stay as they are. If this mapper ran before the booklet was
  // switched on, the booklet import sets them back to 1.
  if (FindValueOr(tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr, A::BookletPrinting, 0) != 0) return 0;
  if (ValueNode(tree, Job(A::NupPages)) == nullptr) return 0;
  // Only asks whether the feature can be read, so that the sub-choices are not imported without
  // it; the base import reads the token again.
  if (!ReadFeature(Spec().path, Spec().buffer)) return 0;
  const int32_t result = GTableMapper::Import(tree, collector);
  GTableMapper(Binding(), SpecOf(u"NUpPageOrderChoice")).Import(tree, collector);
  GTableMapper(Binding(), SpecOf(u"NUpBordersChoice")).Import(tree, collector);
  return result;
}

int32_t GPagesPerSheetMapper::Export(GAttributeComposite* tree) {
  const int32_t result = GTableMapper::Export(tree);
  // Order and borders have a meaning only with several pages on a sheet, so FourUp (4) is followed
  // by both and OneUp (1) by neither. A missing node counts as 1.
  if (FindValueOr(tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr, A::NupPages, 1) != 1) {
    GTableMapper(Binding(), SpecOf(u"NUpPageOrderChoice")).Export(tree);
    GTableMapper(Binding(), SpecOf(u"NUpBordersChoice")).Export(tree);
  }
  return result;
}

GStraightPaperPathMapper::GStraightPaperPathMapper(GConfigModuleBinding* binding)
    : GTableMapper(binding, Table(u"printing/StraightPaperPath", Job(A::StraightPaperPath), kJobOptionOffOn, 255,
                                  GCollect::kCopy)) {}

int32_t GStraightPaperPathMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  GValueAttribute* manual = ValueNode(tree, JobOptionPhysical(A::ManualDuplex));
  // Any non-zero manual duplex value is enough here, while CanDuplex wants 3. The test applies to
  // the import only, as export is not overridden.
  if (manual == nullptr || manual->GetValue() == 0) return 0;
  return GTableMapper::Import(tree, collector);
}
