/*
 * Carries the current watermark and its look between the module's tokens and the settings tree.
 * The import of one property first creates the attributes it needs in the current watermark, then
 * reads the token and stores what it stands for. Importing the whole watermark picks a record of
 * the watermark list by index, runs the six property imports on the current watermark and then
 * writes the resulting look back into that record. Export offers the watermark's own token first
 * and then takes the look from the list record that bears the current name, except for the page
 * choice, which comes from the current watermark.
 */
#include "config/watermarkmappers.h"

#include <memory>

#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace A = AttributeId;

namespace {

// Ids such as kRed and kStyle are looked up both in the current watermark and in the list records,
// which is what lets the look be copied from one to the other by id.
constexpr int32_t kName = 384, kFace = 386, kCharSet = 387, kStyle = 388, kSize = 390,
                  kAngleMode = 393, kAngle = 394, kRed = 398, kGreen = 399, kBlue = 400, kShade = 403,
                  kIndex = 1112;
constexpr int16_t kDefaultGray = 224;  // the gray of the default watermarks

// The value is also the kIndex of the matching record in the watermark list; 0 stands for no
// watermark.
constexpr GTokenRow kWatermarks[] = {{0, u"None"}, {1, u"Confidential"}, {2, u"Draft"}, {3, u"Sample"}};
constexpr GTokenRow kEscapement[] = {{0, u"Horizontal"}, {1, u"Diagonal"}, {2, u"Vertical"}, {3, u"TopDiagonal"},
                                     {4, u"Custom"}};
constexpr GTokenRow kWatermarkFirstPage[] = {{2, u"NoPages"}, {0, u"AllPages"}, {1, u"FirstPageOnly"}};
// Values are compared whole, not bit by bit: 3 has a row of its own, but 5 has none and would
// export nothing.
constexpr GTokenRow kStyles[] = {{0, u"Regular"}, {1, u"Bold"},      {2, u"Italic"},
                                 {3, u"BoldItalic"}, {4, u"Underline"}, {8, u"Strikeout"}};
// Export needs an exact value as well: 224 goes out as VeryLight, while 230 matches no row and is
// not offered.
constexpr GTokenRow kShades[] = {{232, u"Lightest Color"}, {255, u"Lightest"}, {224, u"VeryLight"}, {192, u"Light"},
                                 {160, u"MediumLight"},    {128, u"Medium"},   {96, u"MediumDark"},  {64, u"Dark"},
                                 {32, u"VeryDark"},        {0, u"Darkest"}};

struct ColorRow {
  int16_t red, green, blue;
  const char16_t* token;
};
// The three parts must all match a row. Gray uses the same value that import gives to newly made
// colour parts, so an untouched new colour exports as Gray.
constexpr ColorRow kColors[] = {{kDefaultGray, kDefaultGray, kDefaultGray, u"Gray"},
                                {255, 0, 0, u"Red"},
                                {255, 255, 0, u"Yellow"},
                                {0, 0, 255, u"Blue"},
                                {0, 255, 0, u"Green"},
                                {0, 255, 255, u"Cyan"},
                                {255, 0, 255, u"Magenta"}};

// Kept narrow because the string attribute holds narrow text; the names are widened only for
// comparison with, or delivery to, the module.
constexpr const char* kFaces[] = {"Times New Roman", "Courier New", "Helvetica", "Arial"};

GAttributeComposite* CurrentWatermark(GAttributeComposite* tree) {
  MPersistentComponent* job = tree != nullptr ? tree->FindById(A::PrintingGroup2) : nullptr;
  // Null if the tree, the job group or the watermark is missing, or if the node found is not a
  // composite.
  return job != nullptr ? dynamic_cast<GAttributeComposite*>(job->FindById(A::CurrentWatermark)) : nullptr;
}

GValueAttribute* ValueIn(MPersistentComponent* node, int32_t id) {
  // Accepts a null node and gives null for an attribute of another type, so lookups can be chained
  // and tested once at the end.
  return node != nullptr ? dynamic_cast<GValueAttribute*>(node->FindById(id)) : nullptr;
}

GStringAttribute* TextIn(MPersistentComponent* node, int32_t id) {
  return node != nullptr ? dynamic_cast<GStringAttribute*>(node->FindById(id)) : nullptr;
}

// An existing value is returned unchanged; the given value is used only for an attribute that has
// to be created.
GValueAttribute* EnsureValue(GAttributeComposite* w, int32_t id, int16_t value) {
  if (GValueAttribute* v = ValueIn(w, id)) return v;
  auto* v = new GValueAttribute(value, id);
  w->Insert(v);
  return v;
}

void WatermarkCopy(GAttributeComposite* collector, const MPersistentComponent* node) {
  // The collector gets a copy of the state at this moment, so the call must follow the change it
  // records.
  if (collector != nullptr && node != nullptr) collector->Insert(node->DeepCopy());
}

const char16_t* PathOf(GWatermarkPropertyMapper::Property property) {
  switch (property) {
    case GWatermarkPropertyMapper::kColor: return u"printing/Watermarks/WMColor";
    case GWatermarkPropertyMapper::kFont: return u"printing/Watermarks/WMFont";
    case GWatermarkPropertyMapper::kEscapement: return u"printing/Watermarks/WMFontEscapement";
    case GWatermarkPropertyMapper::kFirstPageOnly: return u"printing/Watermarks/WMFirstPageOnly";
    case GWatermarkPropertyMapper::kStyle: return u"printing/Watermarks/WMFontStyle";
    case GWatermarkPropertyMapper::kShade: return u"printing/Watermarks/WMShadeLevel";
  }
  return u"";
}

// The table, setting and default of the properties that are one value.
struct ValueProperty {
  const GTokenRow* rows;
  size_t count;
  int32_t id;
  int16_t initial;
};

ValueProperty ValuePropertyOf(GWatermarkPropertyMapper::Property property) {
  switch (property) {
    // The last field is the value for a setting that does not exist yet: 1 is Diagonal here, and
    // below 2 is NoPages, 0 is Regular and 224 is VeryLight.
    case GWatermarkPropertyMapper::kEscapement: return {kEscapement, std::size(kEscapement), kAngleMode, 1};
    case GWatermarkPropertyMapper::kFirstPageOnly:
      return {kWatermarkFirstPage, std::size(kWatermarkFirstPage), A::WatermarkSelectionMode, 2};
    case GWatermarkPropertyMapper::kStyle: return {kStyles, std::size(kStyles), kStyle, 0};
    case GWatermarkPropertyMapper::kShade: return {kShades, std::size(kShades), kShade, kDefaultGray};
    // Colour and font are not one value from a table, so they get an empty entry. Import and
    // Export deal with both before they come here.
    default: return {nullptr, 0, 0, 0};
  }
}

// Angles are kept in 0..359.
int16_t NormalisedAngle(int64_t degrees) { return static_cast<int16_t>(((degrees % 360) + 360) % 360); }

}  // namespace

// ---- properties ------------------------------------------------------------------

int32_t GWatermarkPropertyMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  GAttributeComposite* w = CurrentWatermark(tree);
  if (w == nullptr) return 0;
  // What the property needs is made before the module is read.
  if (property_ == kColor) {
    // The code after the read uses these attributes without testing for null and relies on this
    // step. They stay in the tree with their defaults even when the module has no such feature.
    for (int32_t id : {kRed, kGreen, kBlue}) EnsureValue(w, id, kDefaultGray);
  } else if (property_ == kFont) {
    if (TextIn(w, kFace) == nullptr) w->Insert(new GStringAttribute("Arial", kFace));
    // The character set is only made to exist; the font token changes the face name alone.
    EnsureValue(w, kCharSet, 0);
  } else {
    const ValueProperty p = ValuePropertyOf(property_);
    EnsureValue(w, p.id, p.initial);
    // The angle is needed as soon as the token turns out to be Custom, whose import writes to it.
    if (property_ == kEscapement) EnsureValue(w, kAngle, 0);
  }
  const std::optional<std::u16string> token = ReadFeature(PathOf(property_), 255);
  if (!token) return 0;
  if (property_ == kColor) {
    for (const ColorRow& row : kColors)
      if (*token == row.token) {
        // The two arrays run in parallel, so Yellow stores 255, 255 and 0 under red, green and
        // blue. Each part goes to the collector as a separate copy.
        const int16_t parts[] = {row.red, row.green, row.blue};
        const int32_t ids[] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i) {
          ValueIn(w, ids[i])->SetValue(parts[i]);
          WatermarkCopy(collector, ValueIn(w, ids[i]));
        }
        return 1;
      }
    return 0;
  }
  if (property_ == kFont) {
    for (const char* face : kFaces)
      if (*token == ExchangeWide(face)) {
        // Only the listed faces are accepted; another font name leaves the current face in place
        // and answers 0.
        TextIn(w, kFace)->SetString(face);
        WatermarkCopy(collector, TextIn(w, kFace));
        return 1;
      }
    return 0;
  }
  const ValueProperty p = ValuePropertyOf(property_);
  for (size_t i = 0; i < p.count; ++i) {
    if (*token != p.rows[i].token) continue;
    GValueAttribute* setting = ValueIn(w, p.id);
    setting->SetValue(p.rows[i].value);
    WatermarkCopy(collector, setting);
    // Value 4 is Custom, the one escapement that needs a second read. The other rows are complete
    // at this point.
    if (property_ != kEscapement || p.rows[i].value != 4) return 1;
    // A custom angle comes with its own feature.
    const std::optional<std::u16string> angle =
        ReadFeature(u"printing/Watermarks/WMFontEscapement/WMCustomAngle", 255);
    const std::optional<int64_t> degrees = angle ? GNumericMapper::ParseNumber(*angle) : std::nullopt;
    // An absent or unreadable angle answers 0, yet the Custom mode stored above remains and the
    // angle keeps its earlier value.
    if (!degrees) return 0;
    // The angle is brought into one turn first: -90 becomes 270 and 450 becomes 90.
    ValueIn(w, kAngle)->SetValue(NormalisedAngle(*degrees));
    WatermarkCopy(collector, ValueIn(w, kAngle));
    return 1;
  }
  return 0;
}

int32_t GWatermarkPropertyMapper::Export(GAttributeComposite* node) {
  if (node == nullptr) return 0;
  const std::u16string path = PathOf(property_);
  if (property_ == kColor) {
    // A missing part counts as 0. A node with no colour parts therefore reads as 0, 0, 0, which is
    // in no row, and nothing is offered.
    auto part = [&](int32_t id) { return ValueIn(node, id) != nullptr ? ValueIn(node, id)->GetValue() : 0; };
    for (const ColorRow& row : kColors)
      if (row.red == part(kRed) && row.green == part(kGreen) && row.blue == part(kBlue)) return Offer(path, row.token);
    return 0;
  }
  if (property_ == kFont) {
    GStringAttribute* face = TextIn(node, kFace);
    if (face == nullptr) return 0;
    for (const char* known : kFaces)
      if (face->String() == known) return Offer(path, ExchangeWide(known));
    return 0;
  }
  // The watermark export passes a list record for the other properties but the whole tree for the
  // page choice, so only that one has to look up the current watermark here.
  MPersistentComponent* scope = property_ == kFirstPageOnly ? CurrentWatermark(node) : node;
  const ValueProperty p = ValuePropertyOf(property_);
  GValueAttribute* setting = ValueIn(scope, p.id);
  if (setting == nullptr) return 0;
  for (size_t i = 0; i < p.count; ++i) {
    if (p.rows[i].value != setting->GetValue()) continue;
    if (property_ != kEscapement || setting->GetValue() != 4) return Offer(path, p.rows[i].token);
    GValueAttribute* angle = ValueIn(node, kAngle);
    // The mode goes out before its angle. If the angle is missing or the module refuses Custom,
    // the angle feature is not touched.
    if (angle == nullptr || Offer(path, p.rows[i].token) == 0) return 0;
    return Offer(u"printing/Watermarks/WMFontEscapement/WMCustomAngle",
                 ExchangeWide(std::to_string(NormalisedAngle(angle->GetValue()))));
  }
  return 0;
}

// ---- the watermark ----------------------------------------------------------------

int32_t GWatermarksMapper::Import(GAttributeComposite* tree, GAttributeComposite* collector) {
  GAttributeComposite* w = CurrentWatermark(tree);
  GStringAttribute* name = TextIn(w, A::WatermarkSelectedName);
  GValueAttribute* index = ValueIn(w, kIndex);
  // A null watermark ends here too, because both lookups then give null. After this test the tree
  // is known to be non-null and can be used directly.
  if (name == nullptr || index == nullptr) return 0;
  const std::optional<std::u16string> token = ReadFeature(u"printing/Watermarks", 127);
  if (!token) return 0;
  const GTokenRow* chosen = nullptr;
  // The loop runs to the end but keeps the first match.
  for (const GTokenRow& row : kWatermarks)
    if (*token == row.token) chosen = chosen != nullptr ? chosen : &row;
  if (chosen == nullptr) return 0;
  MPersistentComponent* list = tree->FindById(A::WatermarkList);
  if (list == nullptr) return 0;
  // The predefined record of that index.
  GAttributeComposite* record = nullptr;
  // The record is found by index, not by name: the token Draft has value 2, so the record whose
  // kIndex is 2 is taken, whatever name it carries.
  MComponentIterator* it = list->CreateIterator();
  while (record == nullptr && it != nullptr && it->Advance())
    if (GValueAttribute* i = ValueIn(it->Current(), kIndex); i != nullptr && i->GetValue() == chosen->value)
      record = dynamic_cast<GAttributeComposite*>(it->Current());
  delete it;
  // A record without a name counts as not found, so the current name and index are left as they
  // were.
  if (record != nullptr && TextIn(record, kName) == nullptr) record = nullptr;
  int32_t result = 0;
  if (record != nullptr) {
    // Name and index change together, so that the current watermark always refers to one record;
    // export later looks that record up by this name.
    name->SetString(TextIn(record, kName)->String());
    index->SetValue(chosen->value);
    WatermarkCopy(collector, name);
    WatermarkCopy(collector, index);
    result = 1;
  }
  // The properties are imported even when no record was found, and a single recognised one is
  // enough to make the result 1.
  for (GWatermarkPropertyMapper::Property p :
       {GWatermarkPropertyMapper::kShade, GWatermarkPropertyMapper::kStyle, GWatermarkPropertyMapper::kFirstPageOnly,
        GWatermarkPropertyMapper::kEscapement, GWatermarkPropertyMapper::kFont, GWatermarkPropertyMapper::kColor})
    result |= GWatermarkPropertyMapper(Binding(), p).Import(tree, collector);
  // The write-back has to follow the property imports, since it copies the values they have just
  // stored. Only attributes present on both sides are copied; nothing is added to the record.
  if (record == nullptr) return result;
  // The record takes the look the administrator chose.
  for (int32_t id : {kSize, kIndex, kShade, kStyle, static_cast<int32_t>(A::WatermarkSelectionMode), kAngleMode,
                     kAngle, kRed, kGreen, kBlue, kCharSet})
    if (GValueAttribute* to = ValueIn(record, id); to != nullptr && ValueIn(w, id) != nullptr)
      to->SetValue(ValueIn(w, id)->GetValue());
  // The face is text, so the loop over value attributes above cannot carry it.
  if (GStringAttribute* face = TextIn(record, kFace); face != nullptr && TextIn(w, kFace) != nullptr)
    face->SetString(TextIn(w, kFace)->String());
  return result;
}

int32_t GWatermarksMapper::Export(GAttributeComposite* tree) {
  GAttributeComposite* w = CurrentWatermark(tree);
  GValueAttribute* index = ValueIn(w, kIndex);
  if (index == nullptr) return 0;
  int32_t result = 0;
  for (const GTokenRow& row : kWatermarks)
    if (row.value == index->GetValue() && Offer(u"printing/Watermarks", row.token) != 0) {
      result = 1;
      break;
    }
  // The look is exported only for a real watermark whose token was accepted; index 0, None, has no
  // look to send.
  if (result == 0 || index->GetValue() == 0) return result;
  GStringAttribute* name = TextIn(w, A::WatermarkSelectedName);
  MPersistentComponent* list = tree->FindById(A::WatermarkList);
  if (name == nullptr || list == nullptr) return 0;
  GAttributeComposite* record = nullptr;
  MComponentIterator* it = list->CreateIterator();
  // The first record with the current name is taken. The name is compared here, whereas import
  // searches by index.
  while (record == nullptr && it != nullptr && it->Advance())
    if (GStringAttribute* n = TextIn(it->Current(), kName); n != nullptr && n->String() == name->String())
      record = dynamic_cast<GAttributeComposite*>(it->Current());
  delete it;
  // Without a matching record the answer is still 1, because the module has already accepted the
  // watermark's token.
  if (record == nullptr) return result;
  using P = GWatermarkPropertyMapper;
  // The answers of the six property exports are dropped: a refused font or colour neither stops
  // the others nor changes the result, which speaks for the watermark token alone.
  P(Binding(), P::kFont).Export(record);
  P(Binding(), P::kShade).Export(record);
  P(Binding(), P::kColor).Export(record);
  P(Binding(), P::kFirstPageOnly).Export(tree);
  P(Binding(), P::kStyle).Export(record);
  P(Binding(), P::kEscapement).Export(record);
  return result;
}
