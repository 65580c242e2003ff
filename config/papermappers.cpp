/*
 * Translates between tokens of the printer configuration and the driver's settings for media type,
 * paper source and paper size. A mapper's Import reads the token at its path, finds it in a
 * constant table, writes the value into the settings tree and copies the changed setting to the
 * collector; Export goes the other way and offers a token. CreatePaperMapper hands out the mappers
 * for the job's settings, and the switch mappers build the other variants on the fly once their
 * own value enables them. The tree is the shared state: a switch is read back from it after its
 * import, and the job's media and tray also go to the other pages while the tree says that the
 * first page is not different.
 */
#include "config/papermappers.h"

#include <cctype>

#include "core/configuration.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/drivercontext.h"
#include "settings/paperhandling.h"
#include "settings/stringattribute.h"
#include "settings/tray.h"
#include "settings/valueattribute.h"

namespace A = AttributeId;

namespace {

// Setting ids used beside those of AttributeId. kPaperCollected differs from the rest: it is not
// looked up here, but given to an attribute that a paper-size import adds to the collector.
constexpr int32_t kBackCoverMode = 920, kBackCoverSource = 921, kBackCoverType = 973, kFirstType = 261,
                  kOtherType = 262, kOtherSource = 263, kPaperCollected = 1111;
// The lowest custom paper key, 16384. Keys are int16_t, so the custom range ends at 32767 and a
// negative key is not custom.
constexpr int16_t kCustomKeys = 0x4000;

// One pair of a table that is searched in both directions: the name is what the driver side holds,
// the token what the configuration side reads and writes. For media the name is the setting's
// string itself; for trays it is text to look for in a tray's name.
struct MediaRow {
  const char* name;
  const char16_t* token;
};

// The empty name is automatic media. Names that appear twice export their
// first token first.
constexpr MediaRow kMedia[] = {
    {"", u"AUTO"},
    {"Plain", u"PLAIN"},
    {"Photo Glossy", u"QV_PHOTO_GLOSSY"},
    {"Photo Matte", u"QV_PHOTO_MATTE"},
    {"Photo Satin", u"QV_PHOTO_SATIN"},
    {"Photo Premium Glossy", u"QV_PHOTO_PREMIUM_GLOSSY"},
    {"Photo Cover", u"QV_PHOTO_COVER"},
    {"QV Laser", u"QV_LASER"},
    {"QV Color Laser", u"QV_COLOR_LASER"},
    {"QV Soft Gloss", u"QV_SOFT_GLOSS"},
    {"QV Tough Paper", u"QV_TOUGH"},
    {"Preprinted", u"PREPRINTED"},
    {"Letterhead", u"LETTERHEAD"},
    {"Transparency", u"TRANSPARENCY"},
    {"Prepunched", u"PREPUNCHED"},
    {"Labels", u"LABELS"},
    {"Bond", u"BOND"},
    {"Recycled", u"RECYCLED"},
    {"Color", u"COLOR"},
    {"Card Stock", u"CARDSTOCK_GP"},
    {"Card Stock", u"CARDSTOCK"},
    {"Rough", u"ROUGH"},
    {"Heavy", u"HEAVY_GP"},
    {"Light", u"LIGHT_GP"},
    {"Gloss", u"GLOSS"},
    {"Heavy", u"HEAVY"},
    {"Light", u"LIGHT"},
    {"Heavy Gloss", u"HEAVY_GLOSSY"},
    {"NQV Heavy Gloss", u"NON_QV_HEAVY_GLOSSY"},
    {"Heavy Gloss", u"HEAVY_GLOSSY_GP"},
    {"Gloss Film", u"GLOSSY_FILM"},
    {"Type28lb1", u"28_LB_TYPE1"},
    {"Type28lb2", u"28_LB_TYPE2"},
    {"Envelope", u"ENVELOPE"},
    {"QV Brochure Matte", u"QV_BROCHURE_MATTE"},
    {"QV Brochure Glossy", u"QV_BROCHURE_GLOSSY"},
    {"QV Presentation Matte", u"QV_PRESENTATION_MATTE"},
    {"QV Presentation Glossy", u"QV_PRESENTATION_GLOSSY"},
    {"QV Cover Matte", u"QV_COVER_MATTE"},
    {"QV Cover Glossy", u"QV_COVER_GLOSSY"},
    {"QV Transparency", u"QV_TRANSPARENCY"},
    {"QV Labels", u"QV_LABELS"},
    {"QV Recycled", u"QV_RECYCLED"},
    {"QV Heavy Matte", u"QV_HEAVY_MATTE"},
};
// The row count is fixed at compile time, so a row that is added or lost by accident stops the
// build. Change the number together with the table.
static_assert(std::size(kMedia) == 44);

// Order matters for export: without an exact name, the first row whose text occurs as a word in
// the tray's name wins. A tray called "Manual Feed Tray 3" therefore exports as ManualFeed, not
// Tray3.
constexpr MediaRow kTrays[] = {
    {"Auto Select", u"PrinterSelect"}, {"Envelope Feeder", u"EnvFeed"}, {"Manual Feed", u"ManualFeed"},
    {"Tray 1", u"Tray1"},              {"Tray 2", u"Tray2"},            {"Tray2_500", u"Tray2_500"},
    {"Tray 3", u"Tray3"},              {"Tray3_500", u"Tray3_500"},     {"Tray3_250", u"Tray3_250"},
    {"Tray3_1500", u"Tray3_1500"},     {"Tray 4", u"Tray4"},            {"Tray4_500", u"Tray4_500"},
    {"Tray4_2000", u"Tray4_2000"},     {"Tray 4", u"Tray4"},            {"Tray 5", u"Tray5"},
    {"Tray 6", u"Tray6"},              {"Tray 7", u"Tray7"},            {"Tray 8", u"Tray8"},
    {"Tray 9", u"Tray9"},              {"Tray 10", u"Tray10"},          {"Tray 11", u"Tray11"},
    {"Tray 12", u"Tray12"}};
static_assert(std::size(kTrays) == 22);

// Search this table by value or token and don't index it: the values have gaps (29 and 41 are
// absent) and are not in order at the end. Value 56 has two rows, so B5 and B5ISO both import as
// 56, and exporting 56 offers B5, the earlier row.
constexpr GTokenRow kPapers[] = {
    {0, u"UNDEFINED"},      {1, u"LETTER"},           {2, u"LETTER_EXTRA"},   {3, u"LETTER_EXTRA_TRANSVERSE"},
    {4, u"LETTER_TRANSVERSE"}, {5, u"LETTER_SMALL"},  {6, u"LEGAL"},          {7, u"LEGAL_EXTRA"},
    {8, u"ENV_10"},         {9, u"ENV_11"},           {10, u"ENV_12"},        {11, u"ENV_14"},
    {12, u"ENV_9"},         {13, u"ENV_C5"},          {14, u"ENV_B5"},        {15, u"ENV_DL"},
    {16, u"ENV_MONARCH"},   {17, u"EXECUTIVE"},       {18, u"FOLIO"},         {19, u"LEDGER"},
    {20, u"10X14"},         {21, u"11X17"},           {22, u"A3"},            {23, u"A4"},
    {24, u"A4_EXTRA"},      {25, u"A4_TRANSVERSE"},   {26, u"A4_SMALL"},      {27, u"A5"},
    {28, u"B4"},            {56, u"B5"},              {30, u"BSHEET"},        {31, u"CSHEET"},
    {32, u"DSHEET"},        {33, u"ESHEET"},          {34, u"NOTE"},          {35, u"QUARTO"},
    {36, u"STATEMENT"},     {37, u"TABLOID"},         {38, u"TABLOID_EXTRA"}, {39, u"B4_JIS"},
    {40, u"B5_JIS"},        {71, u"DBL_JAPANESE_POSTCARD"}, {42, u"EXECUTIVE_JIS"}, {43, u"16K"},
    {44, u"8K"},            {45, u"11X17_MAX"},       {46, u"A3_OVERSIZE"},   {47, u"INDEX_CARD_3X5"},
    {48, u"INDEX_CARD_4X6"}, {49, u"INDEX_CARD_5X8"}, {50, u"ENV_A2"},        {51, u"A6_CARD"},
    {52, u"ENV_C6"},        {53, u"JISB6"},           {54, u"JIS_POSTCARD"},  {55, u"POSTCARD"},
    {56, u"B5ISO"},         {57, u"A6"},              {58, u"8_5X13"},        {59, u"JENV_CHOU3"},
    {60, u"JENV_CHOU4"},    {61, u"HAGAKI_CARD"},     {62, u"SUPERB"},        {63, u"425_X_6"},
    {69, u"JAPANESE_POSTCARD"}, {70, u"DBL_JAPANESE_POSTCARD_ROTATED"}, {68, u"12X18"},
    {73, u"QV_ENV_PREMIUM"}, {72, u"OfukuHagaki"}};
static_assert(std::size(kPapers) == 69);

// These values are also tested as plain numbers in GPaperSwitchMapper: 1 for a different first
// page, 2 for a back cover from an alternate source and 1 for fitting to another size. Renumbering
// a row means changing those tests too.
constexpr GTokenRow kFirstPage[] = {{0, u"SameFirstPage"}, {1, u"DifferentFirstPage"}};
constexpr GTokenRow kBackCover[] = {{0, u"NoBackPage"}, {1, u"UseFirstPage"}, {2, u"UseAlternateSource"}};
constexpr GTokenRow kFit[] = {{0, u"PrintActualSize"}, {1, u"FitToOtherSize"}};

// Where one variant of a mapper works: the id of its setting in the tree and the path of its
// feature.
struct Variant {
  int32_t setting;
  const char16_t* path;
};

// The index is the mapper's variant number, here and in the two tables below, so the order of the
// rows is fixed. The mappers index without a range check: a variant must be 0 to 2 for media and
// trays, and 0 or 1 for paper sizes.
constexpr Variant kMediaVariants[] = {
    {kFirstType, u"printing/MediaType"},
    {kOtherType, u"printing/UseDiffFirstPageChoice/MediaTypeRest"},
    {kBackCoverType, u"printing/UseDiffFirstPageChoice/BackCoverChoice/BackCoverMediaTypeSetting"}};
constexpr Variant kTrayVariants[] = {
    {A::PaperSource, u"printing/InputBin"},
    {kOtherSource, u"printing/UseDiffFirstPageChoice/InputBinRest"},
    {kBackCoverSource, u"printing/UseDiffFirstPageChoice/BackCoverChoice/BackCoverTrayChoice"}};
constexpr Variant kPaperVariants[] = {{A::PaperSizeKey, u"printing/PaperSize"},
                                      {A::TargetPaperSize, u"printing/FitToOtherSizeChoice/TargetSizeChoice"}};

// Inserts a deep copy, so the collector does not share the tree's node. Without a collector or a
// node it does nothing, which lets callers import with no collector.
void Copy(GAttributeComposite* collector, const MPersistentComponent* node) {
  if (collector != nullptr && node != nullptr) collector->Insert(node->DeepCopy());
}

// Calls visit for the trays of each installed input device in the configuration's bin pool, until
// visit returns false. With no context, configuration or pool nothing is visited, and callers keep
// the defaults they set beforehand.
template <class Visit>
void ForEachInstalledTray(GDriverContext* context, Visit visit) {
  GConfiguration* configuration = context != nullptr ? context->GetDeviceConfiguration() : nullptr;
  MPersistentComponent* pool = configuration != nullptr ? configuration->FindById(A::BinPool) : nullptr;
  if (pool == nullptr) return;
  // A flag, not an early return, ends both loops, so that the two iterators are still deleted when
  // the visitor stops the walk.
  bool going = true;
  MComponentIterator* devices = pool->CreateIterator();
  while (going && devices != nullptr && devices->Advance()) {
    auto* device = dynamic_cast<GPaperHandlingDevice*>(devices->Current());
    // Devices that are not installed and devices of another kind are passed over before their tray
    // iterator is created, so there is nothing to release on this path.
    if (device == nullptr || device->IsInstalled() == 0 || device->GetKind() != GPaperHandlingDevice::kInputDevice)
      continue;
    MComponentIterator* trays = device->CreateIterator();
    while (going && trays != nullptr && trays->Advance())
      if (auto* tray = dynamic_cast<GTray*>(trays->Current())) going = visit(tray);
    delete trays;
  }
  delete devices;
}

}  // namespace

// Gives out variant 0 of the value mappers and the two outer switches. The back cover has no key
// here: it is reached through the first-page switch, which builds that mapper itself. The result
// is a new object that the caller has to delete.
GSettingMapper* CreatePaperMapper(const std::u16string& key, GConfigModuleBinding* binding, GDriverContext* context) {
  if (key == u"MediaType") return new GMediaTypeMapper(binding, 0);
  if (key == u"InputBin") return new GInputBinMapper(binding, context, 0);
  if (key == u"PaperSize") return new GPaperSizeMapper(binding, context, 0);
  if (key == u"UseDiffFirstPageChoice")
    return new GPaperSwitchMapper(binding, context, GPaperSwitchMapper::kDifferentFirstPage);
  if (key == u"FitToOtherSizeChoice")
    return new GPaperSwitchMapper(binding, context, GPaperSwitchMapper::kFitToOtherSize);
  return nullptr;
}

// ---- media type ---------------------------------------------------------------------

int32_t GMediaTypeMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  const Variant& v = kMediaVariants[variant_];
  auto* media = tree != nullptr ? dynamic_cast<GStringAttribute*>(tree->FindById(v.setting)) : nullptr;
  if (media == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(v.path, 255);
  if (!token) return 0;
  int32_t result = 0;
  for (const MediaRow& row : kMedia) {
    if (*token != row.token) continue;
    media->SetString(row.name);
    // A media type that the collector already holds is updated in place; a copy is inserted when
    // there is none.
    if (auto* held = collector != nullptr ? dynamic_cast<GStringAttribute*>(collector->FindById(v.setting)) : nullptr)
      held->SetString(row.name);
    else
      Copy(collector, media);
    // The same paper for every page.
    auto* other = dynamic_cast<GStringAttribute*>(tree->FindById(kOtherType));
    // The job's media type also goes to the remaining pages and the back cover, but only while the
    // tree holds 0 for a different first page. Variants 1 and 2 don't spread their value, and the
    // outcome depends on what the switch holds at the time of this import.
    if (variant_ == 0 && other != nullptr && FindValueOr(tree, A::UseDiffFirstPage, -1) == 0) {
      other->SetString(row.name);
      Copy(collector, other);
      if (auto* cover = dynamic_cast<GStringAttribute*>(tree->FindById(kBackCoverType))) {
        cover->SetString(row.name);
        Copy(collector, cover);
      }
    }
    result = 1;
    break;
  }
  // Runs after the search whether or not a row matched, so an unknown token still has its lock
  // applied. It is not reached when the feature could not be read.
  ApplyLock(tree, v.path, 255, kFirstType);
  return result;
}

int32_t GMediaTypeMapper::Export(GAttributeComposite* tree) {
  const Variant& v = kMediaVariants[variant_];
  auto* media = tree != nullptr ? dynamic_cast<GStringAttribute*>(tree->FindById(v.setting)) : nullptr;
  if (media == nullptr) return 0;
  // Goes on to the next row of the same name when an offer is turned down. For "Card Stock"
  // CARDSTOCK_GP is offered first and CARDSTOCK only if that returned 0. The result is 0 when no
  // row has the name or every offer failed.
  for (const MediaRow& row : kMedia)
    if (media->String() == row.name && Offer(v.path, row.token) != 0) return 1;
  return 0;
}

// ---- input bin ----------------------------------------------------------------------

bool GInputBinMapper::ContainsWord(const std::string& name, const std::string& text) {
  if (text.empty()) return false;
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t at = name.find(text); at != std::string::npos; at = name.find(text, at + 1)) {
    const size_t end = at + text.size();
    if ((at == 0 || !word(name[at - 1]) || !word(text.front())) &&
        (end == name.size() || !word(name[end]) || !word(text.back())))
      return true;
  }
  return false;
}

// Turns a token into the source code of a tray that is installed now, so the same token can give
// different codes on different printers. A known token without a matching tray still succeeds and
// selects automatic.
int32_t GInputBinMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  const Variant& v = kTrayVariants[variant_];
  auto* bin = tree != nullptr ? dynamic_cast<GValueAttribute*>(tree->FindById(v.setting)) : nullptr;
  if (bin == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(v.path, 255);
  if (!token) return 0;
  // Done before the token is looked up, so the lock also applies when the token names no known
  // tray and the function then returns 0.
  ApplyLock(tree, v.path, 255, A::PaperSource);
  const MediaRow* row = nullptr;
  for (const MediaRow& r : kTrays)
    if (*token == r.token) {
      row = &r;
      break;
    }
  if (row == nullptr) return 0;  // not a kind of tray: the source stays
  int16_t code = kAutomatic;
  if (*token != u"PrinterSelect") {
    // An exact name first, then the text as a word of the name.
    int16_t exact = 0, word = 0;
    // One walk collects both kinds of match: the first word match is remembered while the search
    // for an exact name goes on, and an exact name ends it. Zero means not found in both
    // variables, so a tray whose source code is 0 counts as no match.
    ForEachInstalledTray(context_, [&](GTray* tray) {
      if (exact == 0 && tray->Name() == row->name) exact = tray->GetSourceCode();
      if (word == 0 && ContainsWord(tray->Name(), row->name)) word = tray->GetSourceCode();
      return exact == 0;
    });
    code = exact != 0 ? exact : word != 0 ? word : kAutomatic;
  }
  bin->SetValue(code);
  Copy(collector, bin);
  // As with media, the job's tray is used for the other pages and the back cover when the first
  // page is not different. They get the code already resolved, so the trays are not searched
  // again.
  if (variant_ == 0 && FindValueOr(tree, A::UseDiffFirstPage, -1) == 0) {
    for (int32_t id : {kOtherSource, kBackCoverSource})
      if (auto* same = dynamic_cast<GValueAttribute*>(tree->FindById(id))) {
        same->SetValue(code);
        Copy(collector, same);
      }
  }
  return 1;
}

// Finds the installed tray with the setting's source code, then the token for that tray's name.
// Automatic, a code that no installed tray has and a name that fits no row all go out as
// PrinterSelect, so a token is offered whenever the setting exists.
int32_t GInputBinMapper::Export(GAttributeComposite* tree) {
  const Variant& v = kTrayVariants[variant_];
  auto* bin = tree != nullptr ? dynamic_cast<GValueAttribute*>(tree->FindById(v.setting)) : nullptr;
  if (bin == nullptr) return 0;
  std::string name;
  if (bin->GetValue() != kAutomatic)
    ForEachInstalledTray(context_, [&](GTray* tray) {
      if (tray->GetSourceCode() != bin->GetValue()) return true;
      name = tray->Name();
      return false;
    });
  const char16_t* token = u"PrinterSelect";
  if (!name.empty()) {
    const MediaRow* word = nullptr;
    // An exact name ends the search and replaces an earlier word match; otherwise the first word
    // match stands. "Tray 2" gives Tray2 by its exact name, "Tray 2 (Lower)" gives the same token
    // by the word rule.
    for (const MediaRow& row : kTrays) {
      if (row.name == name) {
        word = &row;
        break;
      }
      if (word == nullptr && ContainsWord(name, row.name)) word = &row;
    }
    if (word != nullptr) token = word->token;
  }
  return Offer(v.path, token);
}

// ---- paper size ----------------------------------------------------------------------

int32_t GPaperSizeMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  const Variant& v = kPaperVariants[variant_];
  MPersistentComponent* job = tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr;
  auto* size = job != nullptr ? dynamic_cast<GValueAttribute*>(job->FindById(v.setting)) : nullptr;
  if (size == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(v.path, 255);
  if (!token) return 0;
  for (const GTokenRow& row : kPapers) {
    if (*token != row.token) continue;
    size->SetValue(row.value);
    // The collector gets a second attribute beside the size, with the id kPaperCollected. Both are
    // added only after a token matched.
    if (collector != nullptr) {
      collector->Insert(size->DeepCopy());
      collector->Insert(new GValueAttribute(0, kPaperCollected));
    }
    return 1;
  }
  return 0;
}

int32_t GPaperSizeMapper::Export(GAttributeComposite* tree) {
  const Variant& v = kPaperVariants[variant_];
  MPersistentComponent* job = tree != nullptr ? tree->FindById(A::PrintingGroup) : nullptr;
  auto* size = job != nullptr ? dynamic_cast<GValueAttribute*>(job->FindById(v.setting)) : nullptr;
  if (size == nullptr) return 0;
  // A key of 16384 or more goes through the context first, while a standard one such as 23 is
  // looked up directly and offers A4. Without a context a custom key stays as it is, matches no
  // row and gives 0 with nothing offered.
  int16_t key = size->GetValue();
  // A custom key goes as the standard paper of the same form, if any.
  if (key >= kCustomKeys && context_ != nullptr) key = context_->MapPaperKey(tree, key);
  for (const GTokenRow& row : kPapers)
    if (row.value == key) return Offer(v.path, row.token);
  return 0;
}

// ---- switches ------------------------------------------------------------------------

namespace {

// Describes each switch to the table mapper: path, setting with its group, and value table. The
// number after the table is its row count (2, 3 and 2) and has to follow when a row is added. A
// kind outside the enum gives an empty spec.
GTableSpec SwitchSpec(GPaperSwitchMapper::Kind kind) {
  switch (kind) {
    case GPaperSwitchMapper::kDifferentFirstPage:
      return {u"printing/UseDiffFirstPageChoice", nullptr, {A::PrintingGroup2, A::UseDiffFirstPage}, kFirstPage, 2,
              255, GCollect::kCopy, false, 0};
    case GPaperSwitchMapper::kBackCover:
      return {u"printing/UseDiffFirstPageChoice/BackCoverChoice", nullptr, {A::PrintingGroup, kBackCoverMode},
              kBackCover, 3, 255, GCollect::kCopy, false, 0};
    case GPaperSwitchMapper::kFitToOtherSize:
      return {u"printing/FitToOtherSizeChoice", nullptr, {A::PrintingGroup, A::FitToOtherSize}, kFit, 2, 255,
              GCollect::kCopy, false, 0};
  }
  return {};
}

}  // namespace

GPaperSwitchMapper::GPaperSwitchMapper(GConfigModuleBinding* binding, GDriverContext* context, Kind kind)
    : GTableMapper(binding, SwitchSpec(kind)), context_(context), kind_(kind) {}

// The table mapper has to run first, because the value tested below is read back from the tree.
// The nested mappers work on the same tree and collector, and their results are dropped: the
// return value speaks for the switch alone.
int32_t GPaperSwitchMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  const int32_t result = GTableMapper::Import(tree, collector);
  if (result == 0) return 0;
  const std::optional<int16_t> value = ValueOf(FindSetting(tree, Spec().setting));
  // The back cover is handled only inside a different first page. With DifferentFirstPage (1) the
  // variant 1 mappers run and then the back-cover switch; if that reads UseAlternateSource (2), it
  // runs the variant 2 mappers. With UseFirstPage (1) the back cover's own media and tray are not
  // read.
  if (kind_ == kDifferentFirstPage && value == 1) {
    GMediaTypeMapper(Binding(), 1).Import(tree, collector);
    GInputBinMapper(Binding(), context_, 1).Import(tree, collector);
    GPaperSwitchMapper(Binding(), context_, kBackCover).Import(tree, collector);
  } else if (kind_ == kBackCover && value == 2) {
    GMediaTypeMapper(Binding(), 2).Import(tree, collector);
    GInputBinMapper(Binding(), context_, 2).Import(tree, collector);
  } else if (kind_ == kFitToOtherSize && value == 1) {
    GPaperSizeMapper(Binding(), context_, 1).Import(tree, collector);
  }
  return result;
}

// Mirrors Import, with one difference: a result of 0 from the table mapper does not stop it. The
// dependent settings are still offered when the tree's value enables them, and the returned result
// is the switch's own.
int32_t GPaperSwitchMapper::Export(GAttributeComposite* tree) {
  const int32_t result = GTableMapper::Export(tree);
  const std::optional<int16_t> value = ValueOf(FindSetting(tree, Spec().setting));
  if (kind_ == kDifferentFirstPage && value == 1) {
    GMediaTypeMapper(Binding(), 1).Export(tree);
    GInputBinMapper(Binding(), context_, 1).Export(tree);
    GPaperSwitchMapper(Binding(), context_, kBackCover).Export(tree);
  } else if (kind_ == kBackCover && value == 2) {
    GMediaTypeMapper(Binding(), 2).Export(tree);
    GInputBinMapper(Binding(), context_, 2).Export(tree);
  } else if (kind_ == kFitToOtherSize && value == 1) {
    GPaperSizeMapper(Binding(), context_, 1).Export(tree);
  }
  return result;
}
