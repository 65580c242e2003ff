/*
 * Answers an extension's numeric value queries by turning settings into 16-bit codes.
 * DispatchValueQuery wraps the tree and the exchange in a Places and picks a getter by id; the
 * getter finds its node, reads an attribute, translates it and writes the result. With a tree,
 * settings are read from it; without one, the command being processed decides between its own
 * group and the job's settings. The output is written only when the answer is kOk, so a caller
 * must check the answer before using the value.
 */
#include "pipeline/extensionvalues.h"

#include <cstring>
#include <string>

#include "pipeline/command.h"
#include "pipeline/documentcommands.h"
#include "pipeline/printerextensions.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/media.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

namespace A = AttributeId;
namespace V = ValueQueryResult;

// Where a getter reads at print time, by the command being processed.
enum class Rule { S, T, J, P, Q };

// Lives for one query and owns nothing. The tree may be null, the exchange may not: its members
// are read without a test, after DispatchValueQuery has checked it.
struct Places {
  GAttributeComposite* tree;
  const DriverExtensionExchange* exchange;

  MPersistentComponent* Job() const { return exchange->settings; }
  MPersistentComponent* CommandGroup() const {
    return exchange->command != nullptr ? exchange->command->GetAttributes() : nullptr;
  }
  // Without a command this is 0, which matches none of the classes tested below.
  RWClassID CommandClass() const { return exchange->command != nullptr ? exchange->command->isA() : 0; }

  // The node the rule reads; null with any other command.
  MPersistentComponent* For(Rule rule) const {
    if (tree != nullptr) return tree;
    const RWClassID c = CommandClass();
    // Columns are document start, page start and page end. Any other command, a document end
    // included, gives -1 and so no node, which most getters report as kMissing.
    const int column = c == GDocumentStart::kClassId ? 0 : c == GPageStart::kClassId ? 1 : c == GPageEnd::kClassId ? 2 : -1;
    if (column < 0) return nullptr;
    // True reads the command's own group, false the job's settings. The rows must stay in the
    // order of Rule, whose value is the index. For example, Rule::T reads the command's group at a
    // document start but the job's settings at a page start; at a page end all rules read the
    // job's settings.
    static constexpr bool kCommand[5][3] = {
        {true, true, false},   // S
        {true, false, false},  // T
        {false, false, false}, // J
        {true, true, false},   // P
        {false, true, false},  // Q
    };
    return kCommand[static_cast<int>(rule)][column] ? CommandGroup() : Job();
  }
  bool AtPageEnd() const { return tree == nullptr && CommandClass() == GPageEnd::kClassId; }
};

// Null passes through, so lookups can be chained without a test at each step.
MPersistentComponent* Find(MPersistentComponent* node, int32_t id) { return node != nullptr ? node->FindById(id) : nullptr; }

// An attribute of another type counts as missing, and the value is then left as it was.
bool ValueOf(MPersistentComponent* node, int32_t id, int16_t* value) {
  auto* attribute = dynamic_cast<GValueAttribute*>(Find(node, id));
  if (attribute == nullptr) return false;
  *value = attribute->GetValue();
  return true;
}

bool TextOf(MPersistentComponent* node, int32_t id, std::string* text) {
  auto* attribute = dynamic_cast<GStringAttribute*>(Find(node, id));
  if (attribute == nullptr) return false;
  *text = attribute->String();
  return true;
}

// A value without a pair comes back unchanged, so an extension may see a raw setting: with the
// angle table 90 gives 72, but 45 stays 45.
int32_t Map(int32_t value, std::initializer_list<std::pair<int32_t, int32_t>> table) {
  for (auto [from, to] : table)
    if (from == value) return to;
  return value;
}

using Translate = int32_t (*)(int32_t);

// The translation sees the signed value; the result is then cut to 16 unsigned bits, so an
// untranslated -1 arrives as 65535.
uint16_t Plain(const Places& at, Rule rule, int32_t id, uint16_t* out, Translate translate = nullptr) {
  int16_t value = 0;
  if (!ValueOf(at.For(rule), id, &value)) return V::kMissing;
  *out = static_cast<uint16_t>(translate != nullptr ? translate(value) : value);
  return V::kOk;
}

uint16_t Flag(const Places& at, Rule rule, int32_t id, uint16_t* out) {
  // Only 1 counts as set; 2 or -1 gives 0.
  return Plain(at, rule, id, out, [](int32_t v) { return v == 1 ? 1 : 0; });
}

uint16_t Physical(const Places& at, int32_t id, uint16_t* out, bool flag) {
  // Bypasses the rules: without a tree the job's settings are read whatever the command is, even
  // when there is none.
  MPersistentComponent* physical = Find(at.tree != nullptr ? at.tree : at.Job(), A::PhysicalGroup);
  int16_t value = 0;
  if (!ValueOf(physical, id, &value)) return V::kMissing;
  *out = static_cast<uint16_t>(flag ? (value == 1 ? 1 : 0) : value);
  return V::kOk;
}

// Null when the rule finds no node or the node holds no GMedia, so callers need one test for all
// these cases.
GMedia* MediaOf(const Places& at) { return dynamic_cast<GMedia*>(Find(at.For(Rule::P), A::CurrentMedia)); }

uint16_t MediaMeasure(const Places& at, int32_t id, uint16_t* out) {
  if (at.tree != nullptr) return V::kPrintTimeOnly;
  GMedia* media = MediaOf(at);
  if (media == nullptr) return V::kMissing;
  const GMediaSize paper = media->PaperSize(), imageable = media->ImageableSize(), margins = media->GetMargins();
  const GMediaPoint origin = media->ImageableOrigin();
  // Indexed by id - 60, so the order is part of the interface and the dispatcher must pass only 60
  // to 67. From 64 on, y comes before x: 64 is origin.y, 65 margins.height, 66 origin.x and 67
  // margins.width.
  const int16_t values[] = {paper.width, paper.height, imageable.width, imageable.height,
                            origin.y,    margins.height, origin.x,       margins.width};
  *out = static_cast<uint16_t>(values[id - 60]);
  return V::kOk;
}

uint16_t PaperKey(const Places& at, uint16_t* out) {
  // At a document or page start the key comes from the media object. With a tree, or at a page
  // end, it is read from the plain attribute instead. Any other command finds no media and gets
  // kMissing.
  if (at.tree == nullptr && !at.AtPageEnd()) {
    GMedia* media = MediaOf(at);
    if (media == nullptr) return V::kMissing;
    *out = ExtensionPaperCode(media->GetMediaKey());
    return V::kOk;
  }
  return Plain(at, Rule::P, A::PaperSizeKey, out, [](int32_t v) { return static_cast<int32_t>(ExtensionPaperCode(v)); });
}

uint16_t Orientation(const Places& at, uint16_t* out) {
  int32_t angle = 0;
  if (at.tree == nullptr && !at.AtPageEnd()) {
    GMedia* media = MediaOf(at);
    if (media == nullptr) return V::kMissing;
    angle = media->GetOrientation();
  } else {
    int16_t value = 0;
    if (!ValueOf(at.For(Rule::P), A::Orientation, &value)) return V::kMissing;
    angle = value;
  }
  *out = static_cast<uint16_t>(Map(angle, {{0, 71}, {90, 72}, {180, 73}, {270, 74}}));
  return V::kOk;
}

// A name that is present but not listed still answers kOk, with code 83; kMissing means there was
// no text.
uint16_t MediaName(const Places& at, Rule rule, int32_t id, uint16_t* out) {
  std::string name;
  if (!TextOf(at.For(rule), id, &name)) return V::kMissing;
  *out = ExtensionMediaCode(name.c_str());
  return V::kOk;
}

uint16_t FormName(const Places& at, uint16_t* out) {
  if (at.tree == nullptr && !at.AtPageEnd()) {
    GMedia* media = MediaOf(at);
    if (media == nullptr) return V::kMissing;
    *out = ExtensionMediaCode(media->String1().c_str());
    return V::kOk;
  }
  return MediaName(at, Rule::P, 261, out);
}

uint16_t Resolution(const Places& at, uint16_t* out) {
  MPersistentComponent* resolution = Find(at.For(Rule::P), A::Resolution);
  int16_t x = 0, y = 0, mode = 0;
  // All three attributes must be there, even for 1200 by 1200, where the mode is not looked at.
  if (!ValueOf(resolution, A::ResolutionX, &x) || !ValueOf(resolution, A::ResolutionY, &y) ||
      !ValueOf(resolution, A::ResolutionDepth, &mode))
    return V::kMissing;
  // Pairs without a code answer the x value alone: 600 by 1200 gives 600, as does 600 by 600 with
  // mode 3.
  if (x == 1200 && y == 1200) *out = 203;
  else if (x == 300 && y == 300 && mode == 1) *out = 201;
  else if (x == 600 && y == 600 && mode == 1) *out = 202;
  else if (x == 600 && y == 600 && mode == 2) *out = 204;
  else *out = static_cast<uint16_t>(x);
  return V::kOk;
}

uint16_t EdgeToEdge(const Places& at, uint16_t* out) {
  MPersistentComponent* place = at.For(Rule::T);
  MPersistentComponent* physical = Find(place, A::PhysicalGroup);
  int16_t capable = 0;
  // An absent group or attribute is an answer here, not kMissing. A command without a node
  // therefore also gets 211. The group is looked up under the same node as the setting, so at a
  // document start it comes from the command, unlike in Physical.
  if (physical == nullptr || !ValueOf(physical, 444, &capable) || capable == -1) {
    *out = 211;
    return V::kOk;
  }
  int16_t value = 0;
  if (!ValueOf(place, A::EdgeToEdge, &value)) return V::kMissing;
  *out = static_cast<uint16_t>(value == -1 ? 211 : value);
  return V::kOk;
}

// Always answered: a job that does not say it collates does not.
uint16_t Collated(const Places& at, uint16_t* out) {
  int16_t value = 0;
  *out = 0;
  // The two sources use different attributes and tests: in a tree Collate must be 1, while at
  // print time the job's Collate247 must be above 1, so there 1 gives 0 and 2 gives 1.
  if (at.tree != nullptr) {
    if (ValueOf(at.tree, A::Collate, &value) && value == 1) *out = 1;
    return V::kOk;
  }
  const RWClassID c = at.CommandClass();
  // Other commands keep the 0 written above.
  if (c != GDocumentStart::kClassId && c != GPageStart::kClassId && c != GPageEnd::kClassId) return V::kOk;
  if (ValueOf(at.Job(), A::Collate247, &value) && value > 1) *out = 1;
  return V::kOk;
}

uint16_t Stapling(const Places& at, uint16_t* out) {
  MPersistentComponent* place = at.For(Rule::T);
  // Without a stapler choice the stapling value is not reported, even if it is set.
  if (Find(place, A::StaplerChoice) == nullptr) return V::kMissing;
  // 0 to 7 become 192 to 199, so 3 gives 195; other values pass unchanged.
  return Plain(at, Rule::T, A::Stapling, out, [](int32_t v) { return v >= 0 && v <= 7 ? v + 192 : v; });
}

// Unlike in Plain, the translation is called without a null test, so one must be given.
uint16_t Nup(const Places& at, int32_t id, uint16_t* out, Translate translate) {
  MPersistentComponent* group = Find(at.For(Rule::T), A::NupGroup);
  int16_t value = 0;
  if (!ValueOf(group, id, &value)) return V::kMissing;
  *out = static_cast<uint16_t>(translate(value));
  return V::kOk;
}

uint16_t Generator(const Places& at, uint16_t* out) {
  MPersistentComponent* generator = at.exchange->generator;
  if (generator == nullptr) return V::kMissing;
  // Goes by the generator's class id alone; neither the tree nor the command matters.
  if (generator->isA() == 767) *out = 12;
  else if (generator->isA() == 788) *out = 11;
  else return V::kMissing;
  return V::kOk;
}

// These wrappers exist because Translate needs a function returning int32_t, and the code
// functions return uint16_t.
int32_t PaperCodeOf(int32_t v) { return ExtensionPaperCode(v); }
int32_t TrayCodeOf(int32_t v) { return ExtensionTrayCode(v); }

}  // namespace

uint16_t ExtensionPaperCode(int32_t key) {
  static constexpr std::pair<int32_t, int32_t> kCodes[] = {
      {1, 31},  {6, 32},  {8, 40},  {13, 42}, {14, 43}, {15, 41}, {16, 44}, {17, 34}, {21, 35}, {22, 36},
      {23, 33}, {27, 37}, {39, 38}, {40, 39}, {41, 47}, {42, 48}, {43, 50}, {44, 49}, {55, 46}};
  for (auto [k, code] : kCodes)
    if (k == key) return static_cast<uint16_t>(code);
  // Unlisted keys share 59, so the key cannot be recovered from it.
  return 59;
}

uint16_t ExtensionMediaCode(const char* name) {
  static constexpr std::pair<const char*, uint16_t> kCodes[] = {
      {"Plain", 89},       {"Preprinted", 90},  {"Letterhead", 88},  {"Transparency", 94}, {"Prepunched", 91},
      {"Labels", 87},      {"Bond", 84},        {"Recycled", 92},    {"Color", 86},        {"Card Stock", 85},
      {"Rough", 93},       {"Vellum", 95},      {"Heavy", 96},       {"Glossy", 97},       {"Gloss", 97},
      {"28lb Type1", 98},  {"28 lb Type1", 98}, {"28lb Type2", 99},  {"28 lb Type2", 99},  {"Envelope", 100}};
  if (name == nullptr) return 83;
  // The match is exact and case-sensitive: "Plain" gives 89, "plain" 83. Some spellings share a
  // code, as "Gloss" and "Glossy" do with 97.
  for (auto [text, code] : kCodes)
    if (std::strcmp(text, name) == 0) return code;
  return 83;
}

uint16_t ExtensionTrayCode(int32_t source) {
  // A run of six sources maps by offset, 21 to 120 up to 26 to 125; the rest go through the table,
  // and a source in neither passes unchanged.
  if (source >= 21 && source <= 26) return static_cast<uint16_t>(source + 99);
  return static_cast<uint16_t>(
      Map(source, {{1, 116}, {2, 126}, {3, 117}, {4, 127}, {5, 128}, {6, 115}, {13, 118}, {18, 114}, {19, 113}, {20, 119}}));
}

uint16_t DispatchValueQuery(int32_t id, uint16_t* out, GAttributeComposite* tree, const DriverExtensionExchange* exchange) {
  // The one check of both pointers for all getters. The exchange is needed even with a tree, since
  // the generator is read from it.
  if (exchange == nullptr || out == nullptr) return V::kMissing;
  const Places at{tree, exchange};
  switch (id) {
    case 10: return Generator(at, out);
    case 30: return PaperKey(at, out);
    case 60: case 61: case 62: case 63: case 64: case 65: case 66: case 67: return MediaMeasure(at, id, out);
    case 70: return Orientation(at, out);
    case 80: return FormName(at, out);
    case 81: return MediaName(at, Rule::J, A::MediaType, out);
    case 82: return MediaName(at, Rule::J, A::MediaType973, out);
    // The only query under Rule::Q: the command's own group counts at a page start, the job's
    // settings at a document start or page end.
    case 110: return Plain(at, Rule::Q, A::PaperSource, out, TrayCodeOf);
    case 111: return Plain(at, Rule::J, A::InputBin, out, TrayCodeOf);
    case 112: return Plain(at, Rule::J, A::InputBin921, out, TrayCodeOf);
    case 130:
      return Plain(at, Rule::T, A::OutputBin, out, [](int32_t v) {
        // 16 to 27 become 137 to 148, so 20 gives 141; the table supplies the codes on either
        // side, 131 to 136 and 149.
        if (v >= 16 && v <= 27) return v + 121;
        return Map(v, {{0, 131}, {1, 132}, {2, 133}, {3, 134}, {4, 149}, {5, 135}, {6, 136}});
      });
    case 150: return Plain(at, Rule::S, A::Duplex, out, [](int32_t v) { return Map(v, {{0, 0}, {1, 152}, {2, 153}}); });
    case 160:
      return Plain(at, Rule::T, A::BookletPrinting, out, [](int32_t v) { return Map(v, {{0, 0}, {1, 161}, {2, 162}}); });
    case 165: return Plain(at, Rule::J, A::BookletTargetSize, out, PaperCodeOf);
    case 170:
      // Four pages give 173 and one page gives 0; a count not listed, such as 8, is answered as it
      // is.
      return Nup(at, A::NupPages, out, [](int32_t v) { return Map(v, {{1, 0}, {2, 172}, {4, 173}, {6, 174}, {9, 175}, {16, 176}}); });
    case 180: return Nup(at, A::NupOrder, out, [](int32_t v) { return Map(v, {{0, 181}, {1, 182}, {2, 183}, {3, 184}}); });
    case 190: return Plain(at, Rule::T, A::StaplerChoice, out);
    case 191: return Stapling(at, out);
    case 200: return Resolution(at, out);
    case 210: return EdgeToEdge(at, out);
    case 220: return Flag(at, Rule::T, A::FitToOtherSize, out);
    case 224: return Flag(at, Rule::T, A::ScalePage, out);
    case 230: return Plain(at, Rule::T, A::ScaleChoice, out);
    case 240: return Plain(at, Rule::T, A::Copies, out);
    case 245: return Collated(at, out);
    case 250: return Plain(at, Rule::J, 272, out, PaperCodeOf);
    // The last argument chooses between a 0 or 1 answer and the raw value.
    case 260: return Physical(at, A::PrinterHardDisk, out, true);
    case 261: return Physical(at, A::DuplexUnit, out, true);
    case 262: return Physical(at, A::Memory, out, false);
    case 263: return Physical(at, A::WorkSpaceOption, out, false);
    case 264: return Physical(at, A::CollationUnit, out, true);
    case 265: return Plain(at, Rule::T, A::Morlex, out);
    default: return V::kUnknownId;
  }
}
