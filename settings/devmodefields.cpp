// Public DEVMODE fields: see the note in the header.
#include "settings/devmodefields.h"

#include "core/component.h"
#include "settings/valueattribute.h"

namespace DevmodeFields {
namespace {

constexpr size_t kSizeOffset = 68;
constexpr size_t kPublicSize = 220;

GValueAttribute* Value(MPersistentComponent* tree, int32_t id) {
  return tree != nullptr ? dynamic_cast<GValueAttribute*>(tree->FindById(id)) : nullptr;
}

bool TreeValue(MPersistentComponent* tree, int32_t id, int16_t* value) {
  GValueAttribute* v = Value(tree, id);
  if (v != nullptr) *value = v->GetValue();
  return v != nullptr;
}

void SetValue(MPersistentComponent* tree, int32_t id, int16_t value, bool create = false) {
  if (GValueAttribute* v = Value(tree, id)) v->SetValue(value);
  else if (create && tree != nullptr) tree->Insert(new GValueAttribute(value, id));
}

class Public {
 public:
  explicit Public(std::span<uint8_t> d) : d_(d) {
    int32_t f = 0;
    Read(d_, kFields, &f);
    fields_ = static_cast<uint32_t>(f);
  }
  ~Public() { Write(d_, kFields, static_cast<int32_t>(fields_)); }
  void Set(Field f, int32_t v) { Write(d_, f, v); }
  int32_t Get(Field f) const {
    int32_t v = 0;
    Read(d_, f, &v);
    return v;
  }
  void Bit(uint32_t bit, bool on) { fields_ = on ? fields_ | bit : fields_ & ~bit; }

 private:
  std::span<uint8_t> d_;
  uint32_t fields_ = 0;
};

}  // namespace

bool Read(std::span<const uint8_t> d, Field f, int32_t* value) {
  if (d.size() < kSizeOffset + 2) return false;
  const size_t size = static_cast<size_t>(d[kSizeOffset] | (d[kSizeOffset + 1] << 8));
  const size_t end = f.offset + f.width;
  if (end > size || end > d.size()) return false;
  if (f.width == 2) {
    *value = static_cast<int16_t>(d[f.offset] | (d[f.offset + 1] << 8));
  } else {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | d[f.offset + i];
    *value = static_cast<int32_t>(v);
  }
  return true;
}

void Write(std::span<uint8_t> d, Field f, int32_t value) {
  if (f.offset + f.width > kPublicSize || f.offset + f.width > d.size()) return;
  for (int i = 0; i < f.width; ++i) d[f.offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

int32_t SettingsToPublic(const GDevmodeContext& context, MPersistentComponent* tree, std::span<uint8_t> d) {
  Public p(d);
  int16_t v = 0;
  // 1. Orientation.
  if (TreeValue(tree, 265, &v)) {
    if (v == 0 || v == 180) p.Set(kOrientation, 1);
    else if (v == 90 || v == 270) p.Set(kOrientation, 2);
    p.Bit(kDmOrientation, true);
  } else {
    p.Bit(kDmOrientation, false);
  }
  // 2. Paper.
  if (TreeValue(tree, 260, &v)) {
    int16_t code = 0;
    const bool mapped = context.MediaKeyToWindowsPaper(v, &code);
    if (mapped) p.Set(kPaperSize, code);
    p.Bit(kDmPaperSize, mapped);
    if (v == 0x4000) {
      int16_t w = 0, l = 0;
      if (TreeValue(tree, 1260, &w)) {
        p.Set(kPaperWidth, w);
        p.Bit(kDmPaperWidth, true);
      }
      if (TreeValue(tree, 1261, &l)) {
        p.Set(kPaperLength, l);
        p.Bit(kDmPaperLength, true);
      }
    }
  } else {
    p.Bit(kDmPaperSize, false);
  }
  // 3. Copies.
  if (TreeValue(tree, 291, &v)) p.Set(kCopies, v);
  p.Bit(kDmCopies, Value(tree, 291) != nullptr);
  // 4. Source.
  int16_t bin = 0;
  if (TreeValue(tree, 258, &v) && context.SourceToWindowsBin(v, &bin)) {
    p.Set(kDefaultSource, bin);
    p.Bit(kDmDefaultSource, true);
  } else {
    p.Bit(kDmDefaultSource, false);
  }
  // 5. Resolution.
  int16_t x = 0, y = 0;
  if (TreeValue(tree, 323, &x) && TreeValue(tree, 324, &y)) {
    p.Set(kPrintQuality, x);
    p.Set(kYResolution, y);
    p.Bit(kDmPrintQuality, true);
    p.Bit(kDmYResolution, true);
  } else {
    p.Bit(kDmPrintQuality, false);
    p.Bit(kDmYResolution, false);
  }
  // 6. Colour.
  const int16_t mode = context.ModelColourMode();
  int16_t colour = 0, setting = 0;
  if (TreeValue(tree, 294, &colour) && colour != 0) {
    if (TreeValue(tree, 296, &setting)) {
      p.Set(kColor, setting == 1 || setting == 3 ? 1 : 2);
      p.Bit(kDmColor, mode == 0 || mode == 1);
    } else {
      p.Bit(kDmColor, false);
    }
  } else {
    p.Set(kColor, 2);
    p.Bit(kDmColor, true);
  }
  // 7. ICM: every method 1-3 maps to 2 with intent 2 (unlike the defaults).
  int16_t icm = 0;
  if (!TreeValue(tree, 298, &icm)) {
    p.Bit(kDmICMMethod, false);
  } else if (icm != 1) {
    p.Set(kICMMethod, 1);
    p.Bit(kDmICMMethod, true);
  } else {
    p.Bit(kDmICMMethod, true);
    int16_t m = 0;
    TreeValue(tree, 350, &m);
    if (m == 0) {
      p.Set(kICMMethod, 1);
    } else if (m >= 1 && m <= 3) {
      p.Set(kICMMethod, 2);
      p.Set(kICMIntent, 2);
    } else {
      p.Bit(kDmICMMethod, false);
    }
    int16_t intent = 0;
    if (!TreeValue(tree, 351, &intent)) {
      p.Bit(kDmICMMethod, false);
    } else {
      p.Bit(kDmICMIntent, true);
      static constexpr int32_t kIntents[] = {2, 1, 3, 4};
      if (intent >= 0 && intent <= 3) p.Set(kICMIntent, kIntents[intent]);
      else p.Bit(kDmICMMethod, false);
    }
  }
  // 8. Duplex, after the orientation.
  {
    const int32_t orientation = p.Get(kOrientation);
    int32_t duplex = 1;
    if (TreeValue(tree, 253, &v)) {
      if (v == 1) duplex = orientation == 1 ? 3 : 2;
      else if (v == 2) duplex = orientation == 2 ? 3 : 2;
    }
    p.Set(kDuplex, duplex);
    p.Bit(kDmDuplex, true);
  }
  // 9. Collate.
  int16_t collates = 0, collate = 0;
  if (context.ConfigurationValue(231, &collates) && collates != 0 && TreeValue(tree, 292, &collate)) {
    p.Bit(kDmCollate, true);
    p.Set(kCollate, collate == 1 ? 1 : 0);
  } else {
    p.Bit(kDmCollate, false);
    p.Set(kCollate, 0);
  }
  return 1;
}

int32_t PublicToSettings(const GDevmodeContext& context, std::span<const uint8_t> d, MPersistentComponent* tree) {
  if (tree == nullptr) return 1;
  int32_t fieldsValue = 0;
  if (!Read(d, kFields, &fieldsValue)) return 1;
  const auto fields = static_cast<uint32_t>(fieldsValue);
  auto has = [&](uint32_t bit, Field f, int32_t* value) { return (fields & bit) != 0 && Read(d, f, value); };
  int32_t value = 0;
  // Default source.
  if (has(kDmDefaultSource, kDefaultSource, &value)) {
    int16_t source = 0;
    if (context.WindowsBinToSource(static_cast<int16_t>(value), &source)) SetValue(tree, 258, source);
  }
  // Paper.
  if (has(kDmPaperSize, kPaperSize, &value)) {
    int16_t key = 0;
    if (context.WindowsPaperToMediaKey(static_cast<int16_t>(value), &key)) {
      SetValue(tree, 260, key);
      int32_t w = 0, l = 0;
      if (key == 0x4000 && has(kDmPaperWidth, kPaperWidth, &w) && Read(d, kPaperLength, &l)) {
        SetValue(tree, 1260, static_cast<int16_t>(w), true);
        SetValue(tree, 1261, static_cast<int16_t>(l), true);
      }
    } else {
      SetValue(tree, 260, context.DefaultPaperKey());
    }
  }
  // Copies.
  if (has(kDmCopies, kCopies, &value)) SetValue(tree, 291, static_cast<int16_t>(value > 0 ? value : 1));
  // Colour.
  int16_t colour = 0;
  if (has(kDmColor, kColor, &value) && TreeValue(tree, 294, &colour) && colour == 1 && Value(tree, 296) != nullptr) {
    const int16_t m = context.ModelColourMode();
    if (value == 1) SetValue(tree, 296, m == 2 ? 3 : 1);
    else if (value == 2) SetValue(tree, 296, m == 1 ? 0 : m == 0 ? 1 : 3);
  }
  int16_t icm = 0;
  const bool icmOn = TreeValue(tree, 298, &icm) && icm == 1;
  if (icmOn && has(kDmICMMethod, kICMMethod, &value) && Value(tree, 350) != nullptr)
    SetValue(tree, 350, value >= 2 && value <= 4 ? 1 : 0);
  if (icmOn && has(kDmICMIntent, kICMIntent, &value) && Value(tree, 351) != nullptr)
    SetValue(tree, 351, value == 1 ? 1 : value == 3 ? 2 : value == 4 ? 3 : 0);
  // Duplex.
  if (has(kDmDuplex, kDuplex, &value)) {
    int16_t o = 0;
    TreeValue(tree, 265, &o);
    const bool portrait = o == 0 || o == 180;
    int16_t setting = 0;
    if (value == 2) setting = portrait ? 2 : 1;
    else if (value == 3) setting = portrait ? 1 : 2;
    SetValue(tree, 253, setting);
    int16_t flag = 0;
    if (setting != 0 && TreeValue(tree, 983, &flag)) SetValue(tree, 713, flag == 1 ? 1 : 0);
  }
  // Collate, always.
  int32_t collate = 0;
  const bool collateBit = has(kDmCollate, kCollate, &collate);
  if (!(collateBit && collate != 0 && collate != 1)) {
    int16_t collates = 0;
    const bool can = context.ConfigurationValue(231, &collates) && collates != 0;
    SetValue(tree, 292, collateBit && collate == 1 && can ? 1 : 0);
  }
  return 1;
}

int32_t FixCollate(const GDevmodeContext& context, std::span<uint8_t> d) {
  int32_t spec = 0, size = 0;
  Read(d, Field{64, 2}, &spec);
  Read(d, Field{68, 2}, &size);
  if (spec <= 777 || size <= 219 || (spec != 0x400 && spec != 0x401)) return 1;
  Public p(d);
  const bool bit = (p.Get(kFields) & kDmCollate) != 0;
  int16_t collates = 0;
  if (context.ConfigurationValue(231, &collates) && collates != 0) {
    if (bit) {
      if (p.Get(kCollate) != 0 && p.Get(kCollate) != 1) p.Set(kCollate, 1);
    } else {
      p.Bit(kDmCollate, true);
      p.Set(kCollate, 1);
    }
  } else {
    p.Bit(kDmCollate, false);
    p.Set(kCollate, 0);
  }
  return 1;
}

void ApplyMonochromeOverride(const GDevmodeContext& context, uint32_t applicationFlags, std::span<uint8_t> d) {
  const int16_t mode = context.ModelColourMode();
  Public p(d);
  if ((applicationFlags & 0x80) != 0 && p.Get(kColor) == 2 && (mode == 0 || mode == 2)) {
    p.Set(kColor, 1);
    p.Bit(kDmColor, true);
  }
}

}  // namespace DevmodeFields
