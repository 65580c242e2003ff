// Public DEVMODE fields: see the note in the header.
#include "settings/devmodefields.h"

#include <algorithm>
#include <vector>

#include "core/component.h"
#include "core/composite.h"
#include "settings/formtray.h"
#include "settings/media.h"
#include "settings/mediapool.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

using namespace DevmodeFields;
using namespace DevmodeLayout;

namespace DevmodeFields {

bool Read(std::span<const uint8_t> d, Field f, int32_t* value) {
  size_t end = f.offset + f.width;
  if (end > d.size()) return false;
  // Fields past dmDriverExtra exist only inside dmSize.
  if (f.offset >= kFields.offset) {
    if (d.size() < kSizeOffset + 2) return false;
    if (end > GetU16(d, kSizeOffset)) return false;
  }
  if (f.width == 2) {
    *value = static_cast<int16_t>(GetU16(d, f.offset));
  } else {
    *value = static_cast<int32_t>(GetU32(d, f.offset));
  }
  return true;
}

void Write(std::span<uint8_t> d, Field f, int32_t value) {
  if (f.offset + f.width > kPublicSize || f.offset + f.width > d.size()) return;
  for (int i = 0; i < f.width; ++i) d[f.offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

bool ReadFormName(std::span<const uint8_t> d, std::u16string* name) {
  int32_t first = 0;
  if (!Read(d, kFormName, &first)) return false;
  name->clear();
  for (size_t i = 0; i < kNameCharacters; ++i) {
    const char16_t c = static_cast<char16_t>(GetU16(d, kFormName.offset + i * 2));
    if (c == 0) break;
    name->push_back(c);
  }
  return true;
}

}  // namespace DevmodeFields

namespace {

MPersistentComponent* Find(const MPersistentComponent* tree, int32_t id) {
  return tree != nullptr ? const_cast<MPersistentComponent*>(tree)->FindById(id) : nullptr;
}

GValueAttribute* Value(const MPersistentComponent* tree, int32_t id) {
  return dynamic_cast<GValueAttribute*>(Find(tree, id));
}

bool TreeValue(const MPersistentComponent* tree, int32_t id, int16_t* value) {
  GValueAttribute* v = Value(tree, id);
  if (v != nullptr) *value = v->GetValue();
  return v != nullptr;
}

int16_t ValueOr(const MPersistentComponent* tree, int32_t id, int16_t fallback) {
  int16_t v = fallback;
  TreeValue(tree, id, &v);
  return v;
}

void SetValue(MPersistentComponent* tree, int32_t id, int32_t value, bool create = false) {
  if (GValueAttribute* v = Value(tree, id)) v->SetValue(static_cast<int16_t>(value));
  else if (create && tree != nullptr) tree->Insert(new GValueAttribute(static_cast<int16_t>(value), id));
}

std::vector<MPersistentComponent*> ChildrenOf(MPersistentComponent* node) { return ChildNodes(node); }

GValueAttribute* DirectValue(MPersistentComponent* node, int32_t id) {
  for (MPersistentComponent* child : ChildrenOf(node))
    if (child->GetId() == id) return dynamic_cast<GValueAttribute*>(child);
  return nullptr;
}

// size x 254 / resolution; false (no conversion) for a resolution <= 0.
bool ToTenthsMm(int32_t size, int32_t resolution, int32_t* out) {
  if (resolution <= 0) return false;
  *out = size * 254 / resolution;
  return true;
}

GMedia* FindMedia(GMediaPool* pool, int32_t key, int32_t orientation, int16_t x, int16_t y) {
  if (pool == nullptr || x <= 0 || y <= 0) return nullptr;
  return pool->FindMedia(static_cast<MediaKey>(key), orientation, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

// Edits a public part and its dmFields together; the fields are written back
// at the end.
class Public {
 public:
  explicit Public(std::span<uint8_t> d) : d_(d) {
    int32_t f = 0;
    Read(d_, kFields, &f);
    fields_ = static_cast<uint32_t>(f);
  }
  ~Public() { Write(d_, kFields, static_cast<int32_t>(fields_)); }
  Public(const Public&) = delete;
  Public& operator=(const Public&) = delete;
  void Set(Field f, int32_t v) { Write(d_, f, v); }
  int32_t Get(Field f) const {
    int32_t v = 0;
    Read(d_, f, &v);
    return v;
  }
  void Bit(uint32_t bit, bool on) { fields_ = on ? fields_ | bit : fields_ & ~bit; }
  bool Has(uint32_t bit) const { return (fields_ & bit) != 0; }
  void SetFields(uint32_t fields) { fields_ = fields; }

 private:
  std::span<uint8_t> d_;
  uint32_t fields_ = 0;
};

}  // namespace

int32_t GDevmodeSettings::SettingsToPublic(MPersistentComponent* tree, std::span<uint8_t> d) {
  if (context_ == nullptr) return 1;
  const GDevmodeContext& context = *context_;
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
  // 2. Paper. Width and length describe this paper only, never a previous one.
  p.Bit(kDmPaperWidth, false);
  p.Bit(kDmPaperLength, false);
  if (TreeValue(tree, 260, &v)) {
    int16_t code = 0;
    const bool mapped = context.MediaKeyToWindowsPaper(v, &code);
    if (mapped) p.Set(kPaperSize, code);
    p.Bit(kDmPaperSize, mapped);
    int16_t w = 0, l = 0;
    if (v == 0x4000) {
      if (TreeValue(tree, 1260, &w)) {
        p.Set(kPaperWidth, w);
        p.Bit(kDmPaperWidth, true);
      }
      if (TreeValue(tree, 1261, &l)) {
        p.Set(kPaperLength, l);
        p.Bit(kDmPaperLength, true);
      }
    } else if ((context.ApplicationFlags() & 0x200) != 0) {
      const int16_t x = ValueOr(tree, 323, 0), y = ValueOr(tree, 324, 0);
      GMedia* m = FindMedia(context.EffectiveMediaPool(), context.MapJobPaperKey(tree, v), 0, x, y);
      int32_t width = 0, length = 0;
      if (m != nullptr && ToTenthsMm(m->PaperSize().width, x, &width) &&
          ToTenthsMm(m->PaperSize().height, y, &length)) {
        p.Set(kPaperWidth, width);
        p.Set(kPaperLength, length);
        p.Bit(kDmPaperWidth, true);
        p.Bit(kDmPaperLength, true);
      }
    }
  } else {
    p.Bit(kDmPaperSize, false);
  }
  // 3. Copies.
  if (TreeValue(tree, 291, &v)) p.Set(kCopies, v);
  p.Bit(kDmCopies, Value(tree, 291) != nullptr);
  // 4. Source: the mapped bin, or the code of a named source.
  int16_t bin = 0;
  if (TreeValue(tree, 258, &v) && context.SourceToWindowsBin(v, &bin)) {
    p.Set(kDefaultSource, bin);
    p.Bit(kDmDefaultSource, true);
  } else {
    p.Bit(kDmDefaultSource, false);
  }
  if (auto* named = dynamic_cast<GStringAttribute*>(Find(tree, 261)); named != nullptr && context.SourceNamesInUse()) {
    int16_t code = 0;
    if (SourceNameToCode(named->String(), &code) == 1) {
      p.Set(kDefaultSource, code);
      p.Bit(kDmDefaultSource, true);
    }
  }
  // 5. Resolution, or the quality preset that stands for it.
  int16_t x = 0, y = 0, preset = 0, quality = 0;
  if (TreeValue(tree, 323, &x) && TreeValue(tree, 324, &y)) {
    if (TreeValue(tree, 902, &preset) && preset < 1 && QualityForResolution(tree, x, y, &quality) != 0) {
      p.Set(kPrintQuality, quality);
      p.Set(kYResolution, y);
      p.Bit(kDmPrintQuality, true);
      p.Bit(kDmYResolution, false);
    } else {
      p.Set(kPrintQuality, x);
      p.Set(kYResolution, y);
      p.Bit(kDmPrintQuality, true);
      p.Bit(kDmYResolution, true);
    }
  } else {
    p.Bit(kDmPrintQuality, false);
    p.Bit(kDmYResolution, false);
  }
  // 6. Colour (see the note in the header).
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
    const int16_t m = ValueOr(tree, 350, 0);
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
  if (TreeValue(tree, 253, &v)) {
    const int32_t orientation = p.Get(kOrientation);
    int32_t duplex = 1;
    if (v == 1) duplex = orientation == 1 ? 3 : 2;
    else if (v == 2) duplex = orientation == 2 ? 3 : 2;
    p.Set(kDuplex, duplex);
    p.Bit(kDmDuplex, true);
  } else {
    p.Bit(kDmDuplex, false);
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

int32_t GDevmodeSettings::PublicToSettings(std::span<const uint8_t> d, MPersistentComponent* tree) {
  if (tree == nullptr || context_ == nullptr) return 1;
  const GDevmodeContext& context = *context_;
  int32_t fieldsValue = 0;
  if (!Read(d, kFields, &fieldsValue)) return 1;
  const auto fields = static_cast<uint32_t>(fieldsValue);
  // A field counts only when its bit is set and it lies inside dmSize.
  auto has = [&](uint32_t bit, Field f, int32_t* value) { return (fields & bit) != 0 && Read(d, f, value); };
  int32_t value = 0;

  // 1. Orientation: the supported option nearest to the current rotation.
  if (has(kDmOrientation, kOrientation, &value) && (value == 1 || value == 2)) {
    int16_t r = 0;
    context.ConfigurationValue(929, &r);
    const int16_t c = ValueOr(tree, 265, 0);
    bool rotated = c == 180 || c == 270;
    int16_t preferred = 0, fallback = 0;
    if (value == 1) {
      rotated = rotated || (r != 0 && c == 90);
      preferred = rotated ? 180 : 0;
      fallback = 0;
    } else {
      rotated = rotated || (r != 0 && c == 0);
      preferred = rotated ? 270 : 90;
      fallback = 90;
    }
    bool found = false, seen = false;
    for (MPersistentComponent* option : ChildrenOf(context.FindConfigurationNode(205))) {
      auto* o = dynamic_cast<GValueAttribute*>(option);
      if (o == nullptr) continue;
      if (o->GetValue() == preferred) {
        found = true;
        break;
      }
      if (o->GetValue() == fallback) seen = true;
    }
    if (found) SetValue(tree, 265, preferred);
    else if (seen) SetValue(tree, 265, fallback);
  }

  // 2. Source: the mapped source, else a named one.
  if (has(kDmDefaultSource, kDefaultSource, &value)) {
    int16_t source = 0;
    std::string name;
    if (context.WindowsBinToSource(static_cast<int16_t>(value), &source)) {
      SetValue(tree, 258, source);
    } else if (SourceCodeToName(static_cast<int16_t>(value), &name) == 1) {
      if (auto* named = dynamic_cast<GStringAttribute*>(Find(tree, 261))) named->SetString(name);
    }
  }

  // 3. Resolution.
  int32_t quality = 0, yResolution = 0;
  const bool hasQuality = has(kDmPrintQuality, kPrintQuality, &quality);
  const bool hasY = has(kDmYResolution, kYResolution, &yResolution);
  if (hasQuality && (hasY || quality < 0)) {
    MPersistentComponent* g = Find(tree, 249);
    if (g == nullptr) g = tree;
    const int16_t x = ValueOr(g, 323, 0), y = ValueOr(g, 324, 0);
    int16_t nx = x, ny = y, depth = 0;
    if (quality < 0) {
      if (ResolutionForQuality(tree, quality, &nx, &ny, &depth) == 0) nx = x, ny = y;
    } else {
      nx = static_cast<int16_t>(quality);
      ny = static_cast<int16_t>(yResolution);
      if (!context.ResolutionPairSupported(nx, ny)) nx = x, ny = y;
      if (GValueAttribute* q = Value(g, 902)) {
        int16_t preset = 0;
        if (QualityForResolution(tree, nx, ny, &preset) == 0) {
          nx = x, ny = y;
          if (QualityForResolution(tree, nx, ny, &preset) != 0) q->SetValue(preset);
        } else {
          q->SetValue(preset);
        }
      }
    }
    SetValue(g, 323, nx);
    SetValue(g, 324, ny);
    // The depth and colour-mode entry of a pair of the new resolution.
    GValueAttribute* depthNode = Value(g, 325);
    GValueAttribute* modeNode = Value(g, 911);
    const int16_t currentDepth = depthNode != nullptr ? depthNode->GetValue() : 1;
    bool match = false, exact = false, lastHas911 = false;
    int16_t lastDepth = 1, last911 = 0;
    bool anyPair = false;
    for (MPersistentComponent* pair : ChildrenOf(context.FindConfigurationNode(206))) {
      GValueAttribute* px = DirectValue(pair, 323);
      GValueAttribute* py = DirectValue(pair, 324);
      GValueAttribute* pm = DirectValue(pair, 911);
      lastHas911 = pm != nullptr;
      if (px == nullptr || py == nullptr || px->GetValue() != nx || py->GetValue() != ny) continue;
      anyPair = true;
      GValueAttribute* pd = DirectValue(pair, 325);
      lastDepth = pd != nullptr ? pd->GetValue() : 1;
      if (pm != nullptr) last911 = pm->GetValue();
      if (lastDepth == currentDepth) {
        match = true;
        if (modeNode != nullptr && pm != nullptr && pm->GetValue() == modeNode->GetValue()) exact = true;
      }
    }
    if (!match && depthNode != nullptr) depthNode->SetValue(anyPair ? lastDepth : 1);
    if (modeNode != nullptr && lastHas911 && !exact) modeNode->SetValue(last911);
  }

  // 4. Paper; a custom size is kept within the device's custom range.
  if (has(kDmPaperSize, kPaperSize, &value)) {
    int16_t key = 0;
    if (context.WindowsPaperToMediaKey(static_cast<int16_t>(value), &key)) {
      SetValue(tree, 260, key);
      if (key == 0x4000) {
        int32_t w = 0, l = 0;
        if (has(kDmPaperWidth, kPaperWidth, &w)) {
          Read(d, kPaperLength, &l);
          // The job's resolution: the tree's, as step 3 left it, else ours.
          const int16_t xr = ValueOr(tree, 323, ResolutionX());
          const int16_t yr = ValueOr(tree, 324, ResolutionY());
          GMediaPool* pool = context.MediaPool();
          int32_t limit = 0;
          if (GMedia* m = FindMedia(pool, 17385, 0, xr, yr)) {
            if (ToTenthsMm(m->PaperSize().width, xr, &limit)) w = std::max(w, limit);
            if (ToTenthsMm(m->PaperSize().height, yr, &limit)) l = std::max(l, limit);
          }
          if (GMedia* m = FindMedia(pool, 17384, 0, xr, yr)) {
            if (ToTenthsMm(m->PaperSize().width, xr, &limit)) w = std::min(w, limit);
            if (ToTenthsMm(m->PaperSize().height, yr, &limit)) l = std::min(l, limit);
          }
          SetValue(tree, 1260, w, true);
          SetValue(tree, 1261, l, true);
        } else {
          const int16_t x = ValueOr(tree, 323, 0), y = ValueOr(tree, 324, 0);
          const int16_t defaultKey = context.MapJobPaperKey(tree, context.DefaultPaperKey());
          GMedia* m = FindMedia(context.EffectiveMediaPool(), defaultKey, ValueOr(tree, 265, 0), x, y);
          int32_t w = 0, l = 0;
          if (m != nullptr && ToTenthsMm(m->PaperSize().width, x, &w) && ToTenthsMm(m->PaperSize().height, y, &l)) {
            SetValue(tree, 1260, w, true);
            SetValue(tree, 1261, l, true);
          }
        }
      }
    } else {
      SetValue(tree, 260, context.DefaultPaperKey());
    }
  }

  // 5. Copies.
  if (has(kDmCopies, kCopies, &value)) SetValue(tree, 291, value > 0 ? value : 1);

  // 6. Colour (see the note in the header).
  if (has(kDmColor, kColor, &value) && ValueOr(tree, 294, 0) == 1 && Value(tree, 296) != nullptr) {
    const int16_t m = context.ModelColourMode();
    if (value == 1) SetValue(tree, 296, m == 2 ? 3 : 1);
    else if (value == 2) SetValue(tree, 296, m == 1 ? 0 : m == 0 ? 1 : 3);
  }

  // 7, 8. ICM method and intent.
  const bool icmOn = ValueOr(tree, 298, 0) == 1;
  if (icmOn && has(kDmICMMethod, kICMMethod, &value) && Value(tree, 350) != nullptr)
    SetValue(tree, 350, value >= 2 && value <= 4 ? 1 : 0);
  if (icmOn && has(kDmICMIntent, kICMIntent, &value) && Value(tree, 351) != nullptr)
    SetValue(tree, 351, value == 1 ? 1 : value == 3 ? 2 : value == 4 ? 3 : 0);

  // 9. Duplex against the orientation; unknown orientations count as upright.
  if (has(kDmDuplex, kDuplex, &value)) {
    const int16_t o = ValueOr(tree, 265, 0);
    const bool landscape = o == 90 || o == 270;
    int16_t setting = 0;
    if (value == 2) setting = landscape ? 1 : 2;
    else if (value == 3) setting = landscape ? 2 : 1;
    SetValue(tree, 253, setting);
    int16_t flag = 0;
    if (setting != 0 && TreeValue(tree, 983, &flag)) SetValue(tree, 713, flag == 1 ? 1 : 0);
  }

  // 10. Collate, always.
  int32_t collate = 0;
  const bool collateBit = has(kDmCollate, kCollate, &collate);
  if (!(collateBit && collate != 0 && collate != 1)) {
    int16_t collates = 0;
    const bool can = context.ConfigurationValue(231, &collates) && collates != 0;
    SetValue(tree, 292, collateBit && collate == 1 && can ? 1 : 0);
  }
  return 1;
}

void GDevmodeSettings::ApplyMonochromeOverride() {
  if (context_ == nullptr) return;
  const int16_t mode = context_->ModelColourMode();
  Public p(buffer_);
  if ((context_->ApplicationFlags() & 0x80) != 0 && p.Get(kColor) == 2 && (mode == 0 || mode == 2)) {
    p.Set(kColor, 1);
    p.Bit(kDmColor, true);
  }
}

int32_t GDevmodeSettings::FixCollate(std::span<uint8_t> d) const {
  int32_t spec = 0, size = 0;
  Read(d, kSpecVersionField, &spec);
  Read(d, kSizeField, &size);
  if (spec <= 777 || size <= 219 || (spec != 0x400 && spec != 0x401)) return 1;
  Public p(d);
  int16_t collates = 0;
  if (context_ != nullptr && context_->ConfigurationValue(231, &collates) && collates != 0) {
    if (p.Has(kDmCollate)) {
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

int32_t GDevmodeSettings::Validate(std::span<const uint8_t> d, int32_t all, uint32_t* mask) {
  uint32_t failed = 0;
  auto done = [&](int32_t answer) {
    if (mask != nullptr) *mask = failed;
    return answer;
  };
  int32_t spec = 0, size = 0;
  if (!Read(d, kSpecVersionField, &spec) || !Read(d, kSizeField, &size) || spec < 778 || size < 68) return done(0);
  if (context_ == nullptr) return done(1);
  const GDevmodeContext& context = *context_;
  int32_t fieldsValue = 0;
  Read(d, kFields, &fieldsValue);
  const auto fields = static_cast<uint32_t>(fieldsValue);
  auto has = [&](uint32_t bit, Field f, int32_t* value) { return (fields & bit) != 0 && Read(d, f, value); };
  auto fail = [&](uint32_t bits) {
    failed |= bits;
    return all != 1;
  };
  int32_t value = 0, orientationValue = 0;
  const bool hasOrientation = has(kDmOrientation, kOrientation, &orientationValue);
  const int32_t orientation = hasOrientation && orientationValue != 1 ? 90 : 0;

  // 2. Orientation.
  if (hasOrientation && orientationValue != 1 && orientationValue != 2 && fail(kDmOrientation)) return done(0);

  // 3. Resolution; the pair found here serves the paper check.
  int16_t x = ResolutionX(), y = ResolutionY();
  int32_t quality = 0, yResolution = 0;
  if (has(kDmPrintQuality, kPrintQuality, &quality)) {
    if (quality > 0 && has(kDmYResolution, kYResolution, &yResolution)) {
      if (context.ResolutionPairSupported(static_cast<int16_t>(quality), static_cast<int16_t>(yResolution))) {
        x = static_cast<int16_t>(quality);
        y = static_cast<int16_t>(yResolution);
      } else if (fail(kDmPrintQuality | kDmYResolution)) {
        return done(0);
      }
    } else {
      int16_t depth = 0;
      if (ResolutionForQuality(settings_, quality, &x, &y, &depth) == 0 &&
          fail(fields & (kDmPrintQuality | kDmYResolution)))
        return done(0);
    }
  }

  // 4. Custom size within the device's range at the job's resolution.
  int32_t width = 0, length = 0;
  const bool hasWidth = has(kDmPaperWidth, kPaperWidth, &width);
  const bool hasLength = has(kDmPaperLength, kPaperLength, &length);
  if (hasWidth || hasLength) {
    const int16_t xr = ResolutionX(), yr = ResolutionY();
    int32_t minW = 0, minL = 0, maxW = 0x7FFF, maxL = 0x7FFF;
    GMediaPool* pool = context.MediaPool();
    if (GMedia* m = FindMedia(pool, 17385, orientation, xr, yr)) {
      ToTenthsMm(m->PaperSize().width, xr, &minW);
      ToTenthsMm(m->PaperSize().height, yr, &minL);
    }
    if (GMedia* m = FindMedia(pool, 17384, orientation, xr, yr)) {
      ToTenthsMm(m->PaperSize().width, xr, &maxW);
      ToTenthsMm(m->PaperSize().height, yr, &maxL);
    }
    if (hasWidth && (width < minW || width > maxW) && fail(kDmPaperWidth)) return done(0);
    if (hasLength && (length < minL || length > maxL) && fail(kDmPaperLength)) return done(0);
  }

  // 5. Paper.
  if (has(kDmPaperSize, kPaperSize, &value)) {
    const auto code = static_cast<int16_t>(value);
    int16_t lenient = 0;
    const bool ok = context.PaperCodeAvailable(orientation, x, 1, code) ||
                    (context.ConfigurationValue(915, &lenient) && lenient != 0 &&
                     context.PaperCodeAvailable(orientation, x, 0, code));
    if (!ok && fail(kDmPaperSize)) return done(0);
  }

  // 6. Source: form 15 exactly when forms are assigned to trays.
  if (has(kDmDefaultSource, kDefaultSource, &value)) {
    auto* database = dynamic_cast<GFormToTrayDatabase*>(context.FindConfigurationNode(510));
    const bool assigned = database != nullptr && database->HasNonDefaultAssignment();
    const auto code = static_cast<int16_t>(value);
    bool ok = false;
    if (assigned) ok = code == kFormSource;
    else ok = code != kFormSource && (context.SourceCodeAvailable(code) || context.SourceCodeIsUser(code));
    if (!ok && fail(kDmDefaultSource)) return done(0);
  }

  // 7. Copies.
  if (has(kDmCopies, kCopies, &value)) {
    auto* range = dynamic_cast<GRangeAttribute*>(context.FindConfigurationNode(199));
    if ((range == nullptr || !range->Contains(value)) && fail(kDmCopies)) return done(0);
  }

  // 8. Colour.
  if (has(kDmColor, kColor, &value) && value != 1 && value != 2 && fail(kDmColor)) return done(0);

  // 9. Duplex against the own orientation.
  if (has(kDmDuplex, kDuplex, &value)) {
    int32_t own = 0;
    Read(buffer_, kOrientation, &own);
    int32_t setting = -1;
    if (value == 1) setting = 0;
    else if (value == 2) setting = own == 1 ? 2 : 1;
    else if (value == 3) setting = own == 2 ? 2 : 1;
    auto* range = dynamic_cast<GRangeAttribute*>(context.FindConfigurationNode(203));
    if ((setting < 0 || range == nullptr || !range->Contains(setting)) && fail(kDmDuplex)) return done(0);
  }

  // 10. Older public parts end here.
  if (size <= 219 || (spec != 0x400 && spec != 0x401)) return done(failed == 0 ? 1 : 0);

  // 11. Collate.
  if (has(kDmCollate, kCollate, &value)) {
    int16_t collates = 0;
    const bool ok = value == 0 || (value == 1 && context.ConfigurationValue(231, &collates) && collates != 0);
    if (!ok && fail(kDmCollate)) return done(0);
  }

  // 12. Form name.
  std::u16string form;
  if ((fields & kDmFormName) != 0 && ReadFormName(d, &form)) {
    int16_t found = 0;
    if (CheckFormName(form, &found, x, y, orientation) == 0) {
      failed |= kDmFormName;
      return done(0);
    }
  }
  return done(failed == 0 ? 1 : 0);
}

int32_t GDevmodeSettings::EqualBuffers(std::span<const uint8_t> d) const {
  int32_t size = 0, extra = 0;
  if (!Read(d, kSizeField, &size) || !Read(d, kDriverExtraField, &extra)) return 0;
  const auto own = std::span<const uint8_t>(buffer_);
  if (static_cast<uint16_t>(size) != GetU16(own, kSizeOffset) ||
      static_cast<uint16_t>(extra) != GetU16(own, kDriverExtraOffset))
    return 0;
  const size_t total = static_cast<uint16_t>(size) + static_cast<size_t>(static_cast<uint16_t>(extra));
  if (total > d.size() || total > own.size()) return 0;
  return std::equal(d.begin(), d.begin() + static_cast<ptrdiff_t>(total), own.begin()) ? 1 : 0;
}

void GDevmodeSettings::SetDefaults() {
  std::span<uint8_t> b(buffer_);
  if (context_ != nullptr) PutName(b, kDeviceNameOffset, context_->PrinterName());
  PutU16(b, kSpecVersionOffset, static_cast<uint16_t>(SpecVersion()));
  PutU16(b, kDriverVersionOffset, kDriverVersion);
  PutU16(b, kSizeOffset, kPublicSize);
  PutU16(b, kDriverExtraOffset, kPrivateSize);
  {
    Public p(b);
    p.SetFields(0);
    p.Set(kPaperSize, 1);
    p.Set(kPaperLength, 0);
    p.Set(kPaperWidth, 0);
    PutName(b, kFormName.offset, u"Letter");
    p.Bit(kDmFormName, true);
    p.Set(kCollate, 0);
    // Every field from dmBitsPerPel to dmPanningHeight starts at 0.
    std::fill(b.begin() + kBitsPerPel.offset, b.begin() + kPanningHeight.offset + kPanningHeight.width, 0);
    int16_t icm = 0, method = 0, intent = 0;
    if (context_ != nullptr && context_->ConfigurationValue(298, &icm) && icm == 1) {
      context_->ConfigurationValue(350, &method);
      context_->ConfigurationValue(351, &intent);
      p.Set(kICMMethod, method >= 1 && method <= 3 ? method + 1 : 1);
      p.Set(kICMIntent, intent == 1 ? 1 : intent == 2 ? 3 : intent == 3 ? 4 : 2);
      p.Bit(kDmICMMethod, true);
      p.Bit(kDmICMIntent, true);
    }
    p.Set(kScale, 100);
    p.Set(kTTOption, 0);
    p.Set(kLogPixels, 0);
    int16_t colour = 0;
    const bool hasColour = context_ != nullptr && context_->ConfigurationValue(294, &colour) && colour != 0;
    if (hasColour && context_->ModelColourMode() != 1) {
      p.Bit(kDmColor, false);
      p.Set(kColor, 1);
    } else {
      p.Bit(kDmColor, true);
      p.Set(kColor, 2);
    }
    p.Bit(kDmDuplex, true);
    p.Set(kDuplex, 1);
  }
  // Private header, no blob.
  PutU16(b, kTotalSizeOffset, kTotalSize);
  PutU16(b, kHeaderSizeOffset, kHeaderSize);
  SetApplicationFlags(0);
  SetTimeBias(0);
  GDevmodeBuffer::SetContext();
  PutU16(b, kFormatMarkOffset, kFormatMark);
  PutU16(b, kRevisionOffset, kRevision);
  PutU16(b, kBlobCapacityOffset, kBlobCapacity);
  b[kBlobOffset] = 0;
  ApplyMonochromeOverride();
}

int32_t GDevmodeSettings::ResolutionForQuality(MPersistentComponent* /*tree*/, int32_t quality, int16_t* x,
                                               int16_t* y, int16_t* depth) const {
  if (context_ == nullptr) return 0;
  auto take = [&](MPersistentComponent* node) {
    GValueAttribute* px = DirectValue(node, 323);
    GValueAttribute* py = DirectValue(node, 324);
    if (px == nullptr || py == nullptr) return 0;
    GValueAttribute* pd = DirectValue(node, 325);
    *x = px->GetValue();
    *y = py->GetValue();
    *depth = pd != nullptr ? pd->GetValue() : 1;
    return 1;
  };
  if (MPersistentComponent* presets = context_->FindConfigurationNode(903)) {
    for (MPersistentComponent* preset : ChildrenOf(presets)) {
      GValueAttribute* q = DirectValue(preset, 902);
      if (q != nullptr && q->GetValue() == quality) return take(preset);
    }
    return 0;
  }
  if (quality < -4 || quality > -1) return 0;
  const std::vector<MPersistentComponent*> pairs = ChildrenOf(context_->FindConfigurationNode(206));
  if (pairs.empty()) return 0;
  const size_t index = std::min(static_cast<size_t>(quality + 4), pairs.size() - 1);
  return take(pairs[index]);
}

int32_t GDevmodeSettings::QualityForResolution(MPersistentComponent* tree, int16_t x, int16_t y,
                                               int16_t* quality) const {
  if (context_ == nullptr) return 0;
  auto resolutionIs = [&](MPersistentComponent* node) {
    GValueAttribute* px = DirectValue(node, 323);
    GValueAttribute* py = DirectValue(node, 324);
    return px != nullptr && py != nullptr && px->GetValue() == x && py->GetValue() == y;
  };
  if (MPersistentComponent* presets = context_->FindConfigurationNode(903)) {
    for (MPersistentComponent* preset : ChildrenOf(presets)) {
      GValueAttribute* q = DirectValue(preset, 902);
      if (q == nullptr || !resolutionIs(preset)) continue;
      // Every further setting of the preset that the job also has must agree.
      bool agree = true;
      for (MPersistentComponent* s : ChildrenOf(preset)) {
        const int32_t id = s->GetId();
        if (id == 902 || id == 323 || id == 324) continue;
        MPersistentComponent* mine = Find(tree, id);
        if (auto* v = dynamic_cast<GValueAttribute*>(s)) {
          if (auto* m = dynamic_cast<GValueAttribute*>(mine); m != nullptr && m->GetValue() != v->GetValue())
            agree = false;
        } else if (auto* t = dynamic_cast<GStringAttribute*>(s)) {
          if (auto* m = dynamic_cast<GStringAttribute*>(mine); m != nullptr && m->String() != t->String())
            agree = false;
        }
      }
      if (agree) {
        *quality = q->GetValue();
        return 1;
      }
    }
    return 0;
  }
  for (MPersistentComponent* pair : ChildrenOf(context_->FindConfigurationNode(206))) {
    GValueAttribute* q = DirectValue(pair, 902);
    if (q != nullptr && resolutionIs(pair)) {
      *quality = q->GetValue();
      return 1;
    }
  }
  return 0;
}

int32_t GDevmodeSettings::CheckFormName(const std::u16string& /*name*/, int16_t* /*value*/, int16_t /*x*/,
                                        int16_t /*y*/, int32_t /*orientation*/) {
  return 0;
}

int32_t GDevmodeSettings::SourceCodeToName(int16_t code, std::string* name) const {
  if (context_ == nullptr) return 0;
  int16_t source = 0;
  if (context_->ResourceSourceValue(code, &source)) {
    for (MPersistentComponent* s : ChildrenOf(context_->FindConfigurationNode(193))) {
      auto* text = dynamic_cast<GStringAttribute*>(s);
      if (text != nullptr && s->GetId() == source) {
        *name = text->String();
        return 1;
      }
    }
  }
  const std::vector<std::string> users = context_->UserSourceNames();
  if (code >= 50 && static_cast<size_t>(code - 50) < users.size()) {
    *name = users[static_cast<size_t>(code - 50)];
    return 1;
  }
  return 0;
}

int32_t GDevmodeSettings::SourceNameToCode(const std::string& name, int16_t* code) const {
  if (context_ == nullptr) return 0;
  for (MPersistentComponent* s : ChildrenOf(context_->FindConfigurationNode(193))) {
    auto* text = dynamic_cast<GStringAttribute*>(s);
    int16_t bin = 0;
    if (text != nullptr && text->String() == name && context_->ResourceBinCode(static_cast<int16_t>(s->GetId()), &bin)) {
      *code = bin;
      return 1;
    }
  }
  const std::vector<std::string> users = context_->UserSourceNames();
  for (size_t i = 0; i < users.size() && i < 1000; ++i) {
    if (users[i] == name) {
      *code = static_cast<int16_t>(50 + i);
      return 1;
    }
  }
  return 0;
}
