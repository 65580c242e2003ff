/*
 * Translates print quality, colour control, gray and black-text settings between feature paths
 * with text tokens and the numeric attributes of a settings tree. CreateQualityMapper picks a
 * mapper by key; its Import reads tokens, changes the tree and puts copies of changed nodes into
 * an optional collector, while Export goes the other way through Offer. Simple settings are driven
 * by token tables handed to GTableMapper. Print quality can instead be expressed as a preset from
 * the device configuration, and manual colour control works on the cells of a grid. The preset and
 * manual tables serve both directions, so an edit there changes import and export together.
 */
#include "config/qualitymappers.h"

#include <iterator>

#include "core/configuration.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/drivercontext.h"
#include "settings/valueattribute.h"
#include "settings/vermaro.h"

namespace A = AttributeId;

namespace {

// Whether a tree holds attribute 901 decides how print quality is handled: by token table if it
// does, by presets if not. The last two numbers are values of the colour mode attribute.
constexpr int32_t kQualityMode = 901, kGrayOptions = 410, kManualMode = 6, kAutomaticMode = 7;
constexpr int32_t kGrid797 = 797, kGrid1201 = 1201;

constexpr GTokenRow kQuality[] = {{-2, u"Fast"}, {-1, u"FastNormal"}, {0, u"Normal"}, {1, u"Best"}, {99, u"Custom"}};
// Each value appears under two spellings: 1 goes with both Enable and TRUE, 0 with both Disable
// and FALSE.
constexpr GTokenRow kGray[] = {{0, u"Disable"}, {1, u"Enable"}, {0, u"FALSE"}, {1, u"TRUE"}};
constexpr GTokenRow kGrayOptionRows[] = {{1, u"BlackOnly"}, {0, u"HighQuality"}};
// Used for TextAsBlack, not for print quality.
constexpr GTokenRow kQualityFalseTrue[] = {{0, u"FALSE"}, {1, u"TRUE"}};
constexpr GTokenRow kTrueType[] = {{0, u"TTModeOutline"}, {1, u"TTModeBitmap"}};

// The row count is taken from the array in each of these specs, so a row added to a table needs no
// second edit.
constexpr GTableSpec kQualitySpec{u"printing/PrintQuality", nullptr, {A::PrintingGroup, kQualityMode}, kQuality,
                                  static_cast<uint16_t>(std::size(kQuality)), 255, GCollect::kNew, false, 0};
constexpr GTableSpec kGraySpec{u"printing/PrintColorAsGray", nullptr, {A::PrintingGroup2, A::PrintColorAsGray},
                               kGray, static_cast<uint16_t>(std::size(kGray)), 255, GCollect::kNew, false,
                               A::PrintColorAsGray};
// The path runs through the TRUE option of PrintColorAsGray. Accordingly GPrintColorAsGrayMapper
// imports it only while the gray attribute is 1.
constexpr GTableSpec kGrayOptionsSpec{u"printing/PrintColorAsGray[TRUE]/PrintColorAsGrayOptions", nullptr,
                                      {A::PrintingGroup, kGrayOptions}, kGrayOptionRows,
                                      static_cast<uint16_t>(std::size(kGrayOptionRows)), 255, GCollect::kCopy,
                                      false, 0};
// Has 0 where the other specs give a group id; the test for the printing group is made in
// GTextAsBlackMapper before the table is used.
constexpr GTableSpec kTextAsBlackSpec{u"printing/TextAsBlack", nullptr, {0, A::TextAsBlack}, kQualityFalseTrue,
                                      static_cast<uint16_t>(std::size(kQualityFalseTrue)), 255, GCollect::kNew, false, 0};
constexpr GTableSpec kTrueTypeSpec{u"printing/TTAsBitmapSetting", nullptr, {A::PrintingGroup2, A::TrueTypeAsBitmap},
                                   kTrueType, static_cast<uint16_t>(std::size(kTrueType)), 255, GCollect::kNew,
                                   false, 0};

// ---- quality presets ----

struct PresetPair {
  // Id looked up inside the preset node.
  int32_t preset;
  // 362 selects PrintingGroup; any other number selects PrintingGroup2.
  int32_t group;
  // Id of the setting in that group which corresponds to the preset's value.
  int32_t setting;
  // The pair takes part only if the preset's attribute 593 is present and not zero.
  bool needs593;
};

// For example, {586, 364, 582, true} ties the preset's 586 to 582 in PrintingGroup2, but just for
// presets with a nonzero 593.
constexpr PresetPair kPresetPairs[] = {
    {218, 362, 250, false}, {221, 362, 277, false}, {443, 362, 442, false}, {219, 362, 251, false},
    {242, 364, 255, false}, {220, 364, 293, false}, {589, 364, 585, false}, {586, 364, 582, true},
    {587, 364, 583, true},  {588, 364, 584, true},  {402, 362, 245, false}, {409, 362, 405, false},
    {705, 362, 703, false}, {404, 364, 900, false}, {913, 364, 910, false}, {912, 362, 911, false}};
constexpr int32_t kPresetResolution = 222;
// Kept apart from the pairs above because both ends lie one level deeper: in node 222 of the
// preset and in the Resolution node of PrintingGroup.
constexpr int32_t kPresetResolutionIds[][2] = {{223, A::ResolutionX}, {224, A::ResolutionY}, {225, A::ResolutionDepth}};

// The presets by token, the same both ways.
struct PresetToken {
  int32_t preset;
  const char16_t* token;
};
// Export tries these in order, so Best wins when the settings agree with both presets. Import
// ignores tokens that are not listed.
constexpr PresetToken kPresets[] = {{326, u"Best"}, {327, u"Normal"}};

// Gives null for a null scope, a missing id or a node of another class, which lets callers chain
// lookups and test once.
GValueAttribute* Value(MPersistentComponent* scope, int32_t id) {
  return scope != nullptr ? dynamic_cast<GValueAttribute*>(scope->FindById(id)) : nullptr;
}

// Calls visit(preset value, setting) for every pair whose two nodes exist.
template <class Visit>
void ForEachPresetPair(MPersistentComponent* preset, GAttributeComposite* tree, Visit visit) {
  // preset and tree must not be null. Either group may be missing; its pairs are then skipped.
  MPersistentComponent* job = tree->FindById(A::PrintingGroup);
  MPersistentComponent* print = tree->FindById(A::PrintingGroup2);
  // A preset without attribute 593 counts as 0, which leaves out the pairs for 586, 587 and 588.
  const bool with593 = FindValueOr(preset, 593, 0) != 0;
  for (const PresetPair& pair : kPresetPairs) {
    if (pair.needs593 && !with593) continue;
    GValueAttribute* from = Value(preset, pair.preset);
    GValueAttribute* to = Value(pair.group == 362 ? job : print, pair.setting);
    if (from != nullptr && to != nullptr) visit(from, to);
  }
  MPersistentComponent* resolution = job != nullptr ? job->FindById(A::Resolution) : nullptr;
  MPersistentComponent* presetResolution = preset->FindById(kPresetResolution);
  if (resolution == nullptr || presetResolution == nullptr) return;
  for (const auto& ids : kPresetResolutionIds) {
    GValueAttribute* from = Value(presetResolution, ids[0]);
    GValueAttribute* to = Value(resolution, ids[1]);
    if (from != nullptr && to != nullptr) visit(from, to);
  }
}

// ---- manual colour settings ----

struct CodeToken {
  uint8_t code;
  const char16_t* token;
};

// One cell of the colour grid together with the feature that describes it. Import turns a token
// into a code, export a code into a token.
struct ManualSetting {
  const char16_t* path;
  int16_t row, column;
  // Import and export skip the row when the grid is of the other class.
  int32_t onlyClass;  // 0: both grid classes
  bool counted;       // the pass is complete only with these
  // Rows with two tokens leave the third entry zeroed with a null token, which CodeOf and TokenOf
  // must step over.
  CodeToken tokens[3];
  // Code stored for a token that is not listed.
  uint8_t otherCode;
  // Token offered for a code that is not listed.
  const char16_t* otherToken;
};

// The fallbacks can carry a regular value: for EdgeControl, Normal is not among the three tokens,
// so it is stored as 95 through otherCode, and 95 is offered as Normal through otherToken. The
// rows bound to one grid class are also the uncounted ones, so a missing RGB or sRGB feature does
// not stop the import.
constexpr ManualSetting kManual[] = {
    {u"printing/QVVermaro/QVVermaro_Text_Halftone", 0, 1, 0, true, {{42, u"Smooth"}, {41, u"Detail"}}, 41, u"Smooth"},
    {u"printing/QVVermaro/QVVermaro_Text_NeutralGrays", 0, 0, 0, true, {{71, u"4-Color"}, {70, u"BlackOnly"}}, 70,
     u"4-Color"},
    {u"printing/QVVermaro/QVVermaro_Graphics_Halftone", 1, 1, 0, true, {{52, u"Smooth"}, {51, u"Detail"}}, 51,
     u"Smooth"},
    {u"printing/QVVermaro/QVVermaro_Graphics_NeutralGrays", 1, 0, 0, true, {{81, u"4-Color"}, {80, u"BlackOnly"}},
     80, u"4-Color"},
    {u"printing/QVVermaro/QVVermaro_Photo_Halftone", 2, 1, 0, true, {{62, u"Smooth"}, {61, u"Detail"}}, 61,
     u"Smooth"},
    {u"printing/QVVermaro/QVVermaro_Photo_NeutralGrays", 2, 0, 0, true, {{90, u"BlackOnly"}, {91, u"4-Color"}}, 91,
     u"BlackOnly"},
    {u"printing/QVVermaro/QVVermaro_ColorOptions_RGBColor", 3, 3, kGrid797, false,
     {{99, u"Device"}, {98, u"Default-sRGB"}}, 98, u"Device"},
    {u"printing/QVVermaro/QVVermaro_Text_SRGBColor", 0, 3, kGrid1201, false,
     {{100, u"Default-sRGB"}, {102, u"Device"}, {101, u"Vivid"}}, 101, u"Device"},
    {u"printing/QVVermaro/QVVermaro_Graphics_SRGBColor", 1, 3, kGrid1201, false,
     {{103, u"Default-sRGB"}, {105, u"Device"}, {104, u"Vivid"}}, 104, u"Device"},
    {u"printing/QVVermaro/QVVermaro_Photo_SRGBColor", 2, 3, kGrid1201, false,
     {{106, u"Default-sRGB"}, {108, u"Device"}, {107, u"Vivid"}}, 107, u"Device"},
    {u"printing/QVVermaro/QVVermaro_ColorOptions_EdgeControl", 3, 2, 0, true,
     {{96, u"Maximum"}, {93, u"Off"}, {94, u"Light"}}, 95, u"Normal"},
};

uint8_t CodeOf(const ManualSetting& s, const std::u16string& token) {
  // The null test comes first because comparing a string with a null pointer is undefined. The
  // match is exact, including case.
  for (const CodeToken& t : s.tokens)
    if (t.token != nullptr && token == t.token) return t.code;
  return s.otherCode;
}

const char16_t* TokenOf(const ManualSetting& s, uint8_t code) {
  // Without the null test, code 0 would match the zeroed third entry and return a null token.
  for (const CodeToken& t : s.tokens)
    if (t.token != nullptr && t.code == code) return t.token;
  return s.otherToken;
}

GVermaroAttribute* Grid(GAttributeComposite* tree) {
  MPersistentComponent* print = tree != nullptr ? tree->FindById(A::PrintingGroup2) : nullptr;
  if (print == nullptr) return nullptr;
  // A 797 grid is preferred; 1201 is looked for only if there is none. The result is null when
  // neither exists.
  MPersistentComponent* grid = print->FindByClassId(kGrid797);
  if (grid == nullptr) grid = print->FindByClassId(kGrid1201);
  return dynamic_cast<GVermaroAttribute*>(grid);
}

}  // namespace

// Returns a newly allocated mapper, or null for an unknown key. Only the print quality mapper
// takes the context, through which it reaches the presets.
GSettingMapper* CreateQualityMapper(const std::u16string& key, GConfigModuleBinding* binding,
                                    GDriverContext* context) {
  if (key == u"PrintQuality") return new GPrintQualityMapper(binding, context);
  if (key == u"QVVermaro") return new GVermaroMapper(binding);
  if (key == u"PrintColorAsGray") return new GPrintColorAsGrayMapper(binding);
  if (key == u"TextAsBlack") return new GTextAsBlackMapper(binding);
  if (key == u"TTAsBitmapSetting") return new GTableMapper(binding, kTrueTypeSpec);
  return nullptr;
}

// ---- print quality ---------------------------------------------------------------------

MPersistentComponent* GPrintQualityMapper::Preset(int32_t id) const {
  // Presets live in the device configuration, not in the tree being imported or exported. Without
  // a context or configuration there are none.
  GConfiguration* configuration = context_ != nullptr ? context_->GetDeviceConfiguration() : nullptr;
  return configuration != nullptr ? configuration->FindById(id) : nullptr;
}

int32_t GPrintQualityMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  MPersistentComponent* job = tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr;
  if (job == nullptr) return 0;
  // A tree with attribute 901 is handled completely by the token table; presets, black text and
  // TrueType are left out on this path.
  if (job->FindById(kQualityMode) != nullptr) return GTableMapper(Binding(), kQualitySpec).Import(tree, collector);
  // The preset goes first, so a separate black-text or TrueType feature has the last word on a
  // setting that both touch. The |= form runs each step even when an earlier one has already
  // succeeded.
  int32_t result = ImportPreset(tree, collector);
  result |= GTextAsBlackMapper(Binding()).Import(tree, collector);
  result |= GTableMapper(Binding(), kTrueTypeSpec).Import(tree, collector);
  return result != 0 ? 1 : 0;
}

int32_t GPrintQualityMapper::ImportPreset(GAttributeComposite* tree, GAttributeComposite* collector) {
  const std::optional<std::u16string> token = ReadFeature(u"printing/PrintQuality", 255);
  if (!token) return 0;
  for (const PresetToken& p : kPresets) {
    // Matches Best or Normal exactly. Another token leaves the tree unchanged and returns 0.
    if (*token != p.token) continue;
    MPersistentComponent* preset = Preset(p.preset);
    if (preset == nullptr) return 0;
    int32_t copied = 0;
    ForEachPresetPair(preset, tree, [&](GValueAttribute* from, GValueAttribute* to) {
      to->SetValue(from->GetValue());
      // The copy is made after SetValue, so the collector receives the new value in a node
      // separate from the tree's.
      if (collector != nullptr) collector->Insert(to->DeepCopy());
      copied = 1;
    });
    // 1 if at least one pair existed on both sides, even when the values were already equal.
    return copied;
  }
  return 0;
}

int32_t GPrintQualityMapper::Export(GAttributeComposite* tree) {
  MPersistentComponent* job = tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr;
  if (job == nullptr) return 0;
  if (job->FindById(kQualityMode) != nullptr) return GTableMapper(Binding(), kQualitySpec).Export(tree);
  // The first preset the settings hold; without one there is nothing to say.
  for (const PresetToken& p : kPresets) {
    MPersistentComponent* preset = Preset(p.preset);
    if (preset == nullptr) continue;
    // compared guards against an empty comparison: with no pair present, same would still be true
    // and a preset would be offered without any evidence.
    bool same = true, compared = false;
    ForEachPresetPair(preset, tree, [&](GValueAttribute* from, GValueAttribute* to) {
      compared = true;
      // One differing value rules the preset out. Settings absent on either side are not compared
      // and do not count against it.
      same = same && from->GetValue() == to->GetValue();
    });
    if (same && compared) return Offer(u"printing/PrintQuality", p.token);
  }
  return 0;
}

// ---- colour control ----------------------------------------------------------------------

int32_t GVermaroMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  GValueAttribute* mode = Value(tree != nullptr ? tree->FindById(A::PrintingGroup2) : nullptr, A::VermaroSettings);
  if (mode == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(u"printing/QVVermaro", 127);
  // Tokens other than Manual and Automatic are ignored before anything is changed.
  if (!token || (*token != u"Manual" && *token != u"Automatic")) return 0;
  mode->SetValue(*token == u"Manual" ? kManualMode : kAutomaticMode);
  if (collector != nullptr) collector->Insert(mode->DeepCopy());
  // The mode is set and collected before the grid, and the return value is 1 even if ImportManual
  // leaves the grid alone.
  if (*token == u"Manual") ImportManual(tree, collector);
  return 1;
}

void GVermaroMapper::ImportManual(GAttributeComposite* tree, GAttributeComposite* collector) {
  GVermaroAttribute* grid = Grid(tree);
  uint8_t probe = 0;
  // Reading cell (0, 0) serves as a test that the grid can be used; if it cannot, nothing is
  // imported.
  if (grid == nullptr || grid->GetSetting(0, 0, &probe) == 0) return;
  const int32_t kind = static_cast<int32_t>(grid->isA());
  struct Write {
    int16_t row, column;
    uint8_t code;
  };
  // The codes are gathered first and written only once all counted features have been found, so an
  // incomplete set cannot leave the grid half changed.
  std::vector<Write> writes;
  bool complete = true;
  for (const ManualSetting& s : kManual) {
    const std::optional<std::u16string> token = ReadFeature(s.path, 127);
    if (!token) {
      // Only a missing counted feature makes the set incomplete; a missing class-specific one is
      // passed over.
      complete = complete && !s.counted;
      continue;
    }
    if (s.onlyClass == 0 || s.onlyClass == kind) writes.push_back({s.row, s.column, CodeOf(s, *token)});
  }
  if (!complete) return;
  bool written = true;
  // SetSetting stands left of the &&, so the remaining cells are still written after one fails. In
  // the other order the first failure would skip them.
  for (const Write& w : writes) written = grid->SetSetting(w.row, w.column, w.code) != 0 && written;
  // The whole grid is collected as one copy, and only if each write succeeded.
  if (written && collector != nullptr) collector->Insert(grid->DeepCopy());
}

int32_t GVermaroMapper::Export(GAttributeComposite* tree) {
  GValueAttribute* mode = Value(tree != nullptr ? tree->FindById(A::PrintingGroup2) : nullptr, A::VermaroSettings);
  if (mode == nullptr) return 0;
  // Any mode value other than 6 is offered as Automatic, and the grid is then not exported.
  if (mode->GetValue() != kManualMode) return Offer(u"printing/QVVermaro", u"Automatic");
  // The result reports on the mode token alone; what ExportManual returns is not used.
  const int32_t result = Offer(u"printing/QVVermaro", u"Manual");
  ExportManual(tree);
  return result;
}

// Only the settings the grid holds are written.
int32_t GVermaroMapper::ExportManual(GAttributeComposite* tree) {
  GVermaroAttribute* grid = Grid(tree);
  if (grid == nullptr) return 0;
  const int32_t kind = static_cast<int32_t>(grid->isA());
  int32_t result = 0;
  for (const ManualSetting& s : kManual) {
    uint8_t code = 0;
    // Rows for the other grid class and cells the grid cannot supply are skipped without ending
    // the loop.
    if ((s.onlyClass != 0 && s.onlyClass != kind) || grid->GetSetting(s.row, s.column, &code) == 0) continue;
    // Keeps the result of the latest offer; it stays 0 when no row applied.
    result = Offer(s.path, TokenOf(s, code));
  }
  return result;
}

// ---- gray and black ----------------------------------------------------------------------

GPrintColorAsGrayMapper::GPrintColorAsGrayMapper(GConfigModuleBinding* binding) : GTableMapper(binding, kGraySpec) {}

int32_t GPrintColorAsGrayMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  // The gray value has to be imported first, because the next test reads it back from the tree. A
  // tree that already held 1 also passes when no gray token was given.
  int32_t result = GTableMapper::Import(tree, collector);
  if (FindValueOr(tree != nullptr ? tree->FindById(A::PrintingGroup2) : nullptr, A::PrintColorAsGray, 0) == 1)
    result |= GTableMapper(Binding(), kGrayOptionsSpec).Import(tree, collector);
  return result;
}

int32_t GPrintColorAsGrayMapper::Export(GAttributeComposite* tree) {
  // Both exports are called before their results are combined; joining the calls themselves with
  // || would skip the options whenever the first succeeded.
  const int32_t own = GTableMapper::Export(tree);
  const int32_t options = GTableMapper(Binding(), kGrayOptionsSpec).Export(tree);
  return own != 0 || options != 0 ? 1 : 0;
}

GTextAsBlackMapper::GTextAsBlackMapper(GConfigModuleBinding* binding) : GTableMapper(binding, kTextAsBlackSpec) {}

int32_t GTextAsBlackMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  // The table is used only for a tree with a PrintingGroup; without one the import does nothing
  // and returns 0. Export applies the same condition.
  if (tree == nullptr || tree->FindById(A::PrintingGroup) == nullptr) return 0;
  return GTableMapper::Import(tree, collector);
}

int32_t GTextAsBlackMapper::Export(GAttributeComposite* tree) {
  if (tree == nullptr || tree->FindById(A::PrintingGroup) == nullptr) return 0;
  return GTableMapper::Export(tree);
}
