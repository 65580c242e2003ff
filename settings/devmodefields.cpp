// Public DEVMODE fields: see the note in the header.
#include "settings/devmodefields.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <exception>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/childvector.h"
#include "core/component.h"
#include "core/composite.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/formtray.h"
#include "settings/media.h"
#include "settings/mediapool.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

using namespace DevmodeFields;
using namespace DevmodeLayout;
namespace A = AttributeId;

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

// The nodes of the tree a mapping works on that hold the fields it maps,
// the first of each id in FindById's order: a mapping asks for one field
// after another, and each search walked the tree again, the whole of it for
// a field the tree lacks. A mapping changes values and adds a value node
// where FindById finds none of its kind, which Added records; nothing it
// calls (the context included) removes, moves or renames a node of the tree
// it maps, so the table answers what FindById would. Debug builds check
// every id asked for when the mapping ends: a node the table holds against
// FindById itself, whose search stops at it; the whole table against one
// fresh walk of the tree as it is then, since FindById for an id the tree
// lacks walks all of it, once per such id (the fuzz targets run debug
// builds). Other ids, other trees and trees whose search the table cannot
// follow are searched by FindById.
class MappedTree {
 public:
  explicit MappedTree(MPersistentComponent* root) : root_(root), outer_(active_) {
    usable_ = root != nullptr && Build(root);
    active_ = this;
  }
  ~MappedTree() {
    active_ = outer_;
#ifndef NDEBUG
    // A step that failed part way may have left the tree half changed.
    if (usable_ && asked_ != 0 && std::uncaught_exceptions() == unwinding_) {
      auto* root = const_cast<MPersistentComponent*>(root_);
      std::array<MPersistentComponent*, kCount> now{};
      const bool walked = Walk(root, now.data());
      assert(walked);
      for (size_t place = 0; place < kCount; ++place) {
        if (((asked_ >> place) & 1) == 0) continue;
        assert(nodes_[place] == now[place]);
        assert(nodes_[place] == nullptr || nodes_[place] == root->FindById(kIds[place]));
      }
    }
#endif
  }
  MappedTree(const MappedTree&) = delete;
  MappedTree& operator=(const MappedTree&) = delete;

  static MPersistentComponent* Find(const MPersistentComponent* tree, int32_t id) {
    if (tree == nullptr) return nullptr;
    const MappedTree* mapped = active_;
    const int place = Place(id);
    if (mapped == nullptr || mapped->root_ != tree || !mapped->usable_ || place < 0)
      return const_cast<MPersistentComponent*>(tree)->FindById(id);
#ifndef NDEBUG
    mapped->asked_ |= uint32_t{1} << place;
#endif
    return mapped->nodes_.data()[place];
  }
  // A node the mapping added under `tree` where no node had its id: every
  // mapping of that tree under way takes it.
  static void Added(const MPersistentComponent* tree, MPersistentComponent* node) {
    if (node == nullptr) return;
    for (MappedTree* mapped = active_; mapped != nullptr; mapped = mapped->outer_)
      if (mapped->root_ == tree && mapped->usable_) mapped->Keep(node);
  }

 private:
  // The ids the mapping reads and writes in the tree itself, in order.
  static constexpr int32_t kIds[] = {
      A::Resolution,  A::Duplex,      A::PaperSource,  A::PaperSizeKey,     A::PaperSourceName,   A::Orientation,
      A::Copies,      A::Collate,     A::ColorCapable, A::PrintColorAsGray, A::IcmEnable,         A::ResolutionX,
      A::ResolutionY, A::IcmMethod,   A::IcmIntent,    A::SymmetricMargins, A::PrintQualityIndex, A::AutoDuplexScaling,
      A::CustomWidth, A::CustomLength};
  static constexpr size_t kCount = std::size(kIds);
  static_assert(std::ranges::is_sorted(kIds), "the last id bounds the place table");
  static_assert(kCount <= 32, "one bit of asked_ per id (debug builds)");
  static constexpr size_t kMaxDepth = 32;

  // Each id's place in kIds, -1 for the others: asked for every node of
  // every walk, so one load answers it.
  static constexpr size_t kPlaces = static_cast<size_t>(kIds[kCount - 1]) + 1;
  static constexpr std::array<int8_t, kPlaces> kPlace = [] {
    std::array<int8_t, kPlaces> place{};
    place.fill(-1);
    for (size_t i = 0; i < kCount; ++i) place[static_cast<size_t>(kIds[i])] = static_cast<int8_t>(i);
    return place;
  }();

  static int Place(int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < kPlaces ? kPlace[static_cast<size_t>(id)] : -1;
  }
  // The first node of an id stays; true when this one was kept.
  bool Keep(MPersistentComponent* node) { return KeepIn(nodes_.data(), node); }
  static bool KeepIn(MPersistentComponent** nodes, MPersistentComponent* node) {
    const int place = Place(node->GetId());
    if (place < 0 || nodes[place] != nullptr) return false;
    nodes[place] = node;
    return true;
  }
  bool Build(MPersistentComponent* root) { return Walk(root, nodes_.data()); }
  // Each child, then below it, before the next child, as FindById goes,
  // until every id has its node; false for a tree the walk cannot follow.
  // Every node of the tree passes here on every mapping: the lists are
  // walked through their entries rather than by index.
  static bool Walk(MPersistentComponent* root, MPersistentComponent** nodes) {
    const GChildVector* top = nullptr;
    if (root->IdSearch(&top) != GIdSearch::kChildren || top == nullptr) return false;
    // Settings trees are a few levels deep; a deeper one is left to FindById.
    struct Rest {
      const GCountedPtr* next;
      const GCountedPtr* end;
    };
    Rest path[kMaxDepth];
    Rest* const last = path + kMaxDepth - 1;
    Rest* at = path;
    *at = {top->Items().begin(), top->Items().end()};
    size_t kept = 0;
    while (kept < kCount) {
      if (at->next == at->end) {
        if (at == path) break;
        --at;
        continue;
      }
      MPersistentComponent* child = (at->next++)->Get();
      if (KeepIn(nodes, child)) ++kept;
      const GChildVector* below = nullptr;
      switch (child->IdSearch(&below)) {
        case GIdSearch::kSelf: break;
        case GIdSearch::kChildren:
          // A search the node does not show: FindById answers it.
          if (below == nullptr || at == last) return false;
          *++at = {below->Items().begin(), below->Items().end()};
          break;
        case GIdSearch::kOther: return false;
      }
    }
    return true;
  }

  static thread_local MappedTree* active_;
  const MPersistentComponent* root_;
  MappedTree* outer_;
  bool usable_ = false;
  std::array<MPersistentComponent*, kCount> nodes_{};
#ifndef NDEBUG
  // The ids answered from the table, checked when the mapping ends.
  mutable uint32_t asked_ = 0;
  // Exceptions under way when the mapping began (a mapping may run in a
  // destructor during unwinding): the check runs when no other is thrown.
  const int unwinding_ = std::uncaught_exceptions();
#endif
};

thread_local MappedTree* MappedTree::active_ = nullptr;

MPersistentComponent* Find(const MPersistentComponent* tree, int32_t id) { return MappedTree::Find(tree, id); }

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
  else if (create && tree != nullptr) {
    // Insert frees a child it cannot hold: the table takes what the tree holds now.
    tree->Insert(new GValueAttribute(static_cast<int16_t>(value), id));
    MappedTree::Added(tree, tree->FindById(id));
  }
}

std::vector<MPersistentComponent*> ChildrenOf(MPersistentComponent* node) { return ChildNodes(node); }

// Walks the children in place: this runs for every resolution pair on every
// mapping, where collecting them first cost more than the search.
GValueAttribute* DirectValue(MPersistentComponent* node, int32_t id) {
  // Read in place, without an iterator made and freed per question.
  if (const GChildVector* list = PlainChildren(node)) {
    for (const GCountedPtr& child : list->Items())
      if (child.Get() != nullptr && child->GetId() == id) return dynamic_cast<GValueAttribute*>(child.Get());
    return nullptr;
  }
  std::unique_ptr<MComponentIterator> it(node != nullptr ? node->CreateIterator() : nullptr);
  while (it != nullptr && it->Advance()) {
    MPersistentComponent* child = it->Current();
    if (child != nullptr && child->GetId() == id) return dynamic_cast<GValueAttribute*>(child);
  }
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

}  // namespace

namespace DevmodeFields {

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

// An incoming public part: a field counts only when its bit is set in
// dmFields and it lies inside dmSize.
class Incoming {
 public:
  Incoming(std::span<const uint8_t> d, uint32_t fields) : d_(d), fields_(fields) {}
  bool Has(uint32_t bit, Field f, int32_t* value) const { return (fields_ & bit) != 0 && Read(d_, f, value); }
  bool HasBit(uint32_t bit) const { return (fields_ & bit) != 0; }
  uint32_t Fields() const { return fields_; }
  void SetFields(uint32_t fields) { fields_ = fields; }
  std::span<const uint8_t> Bytes() const { return d_; }

 private:
  std::span<const uint8_t> d_;
  uint32_t fields_ = 0;
};

// One validation run: the failing field bits so far, and whether a failure
// ends the run (every check runs only when `all` is 1).
class Checks {
 public:
  Checks(std::span<const uint8_t> d, int32_t all) : in(d, 0), all_(all) {}
  // Records the failing bits; true when the run stops here.
  bool Fail(uint32_t bits) {
    failed_ |= bits;
    return all_ != 1;
  }
  uint32_t Failed() const { return failed_; }

  Incoming in;

 private:
  int32_t all_;
  uint32_t failed_ = 0;
};

}  // namespace DevmodeFields

// ---- Settings tree to public part ----

namespace {

void OrientationToPublic(const MPersistentComponent* tree, Public& p) {
  int16_t v = 0;
  if (TreeValue(tree, A::Orientation, &v)) {
    if (v == 0 || v == 180) p.Set(kOrientation, 1);
    else if (v == 90 || v == 270) p.Set(kOrientation, 2);
    p.Bit(kDmOrientation, true);
  } else {
    p.Bit(kDmOrientation, false);
  }
}

// Width and length describe this paper only, never a previous one.
void PaperToPublic(const GDevmodeContext& context, MPersistentComponent* tree, Public& p) {
  p.Bit(kDmPaperWidth, false);
  p.Bit(kDmPaperLength, false);
  int16_t v = 0;
  if (!TreeValue(tree, A::PaperSizeKey, &v)) {
    p.Bit(kDmPaperSize, false);
    return;
  }
  int16_t code = 0;
  const bool mapped = context.MediaKeyToWindowsPaper(v, &code);
  if (mapped) p.Set(kPaperSize, code);
  p.Bit(kDmPaperSize, mapped);
  int16_t w = 0, l = 0;
  if (v == MediaKeys::kFirstCustom) {
    if (TreeValue(tree, A::CustomWidth, &w)) {
      p.Set(kPaperWidth, w);
      p.Bit(kDmPaperWidth, true);
    }
    if (TreeValue(tree, A::CustomLength, &l)) {
      p.Set(kPaperLength, l);
      p.Bit(kDmPaperLength, true);
    }
  } else if ((context.ApplicationFlags() & 0x200) != 0) {
    const int16_t x = ValueOr(tree, A::ResolutionX, 0), y = ValueOr(tree, A::ResolutionY, 0);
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
}

void CopiesToPublic(const MPersistentComponent* tree, Public& p) {
  int16_t v = 0;
  if (TreeValue(tree, A::Copies, &v)) p.Set(kCopies, v);
  p.Bit(kDmCopies, Value(tree, A::Copies) != nullptr);
}

// See the note in the header.
void ColourToPublic(const GDevmodeContext& context, const MPersistentComponent* tree, Public& p) {
  const int16_t mode = context.ModelColourMode();
  int16_t colour = 0, setting = 0;
  if (TreeValue(tree, A::ColorCapable, &colour) && colour != 0) {
    if (TreeValue(tree, A::PrintColorAsGray, &setting)) {
      p.Set(kColor, setting == 1 || setting == 3 ? 1 : 2);
      p.Bit(kDmColor, mode == 0 || mode == 1);
    } else {
      p.Bit(kDmColor, false);
    }
  } else {
    p.Set(kColor, 2);
    p.Bit(kDmColor, true);
  }
}

// Every method 1-3 maps to 2 with intent 2 (unlike the defaults).
void IcmMethodToPublic(const MPersistentComponent* tree, Public& p) {
  p.Bit(kDmICMMethod, true);
  const int16_t m = ValueOr(tree, A::IcmMethod, 0);
  if (m == 0) {
    p.Set(kICMMethod, 1);
  } else if (m >= 1 && m <= 3) {
    p.Set(kICMMethod, 2);
    p.Set(kICMIntent, 2);
  } else {
    p.Bit(kDmICMMethod, false);
  }
}

void IcmIntentToPublic(const MPersistentComponent* tree, Public& p) {
  int16_t intent = 0;
  if (!TreeValue(tree, A::IcmIntent, &intent)) {
    p.Bit(kDmICMMethod, false);
    return;
  }
  p.Bit(kDmICMIntent, true);
  static constexpr int32_t kIntents[] = {2, 1, 3, 4};
  if (intent >= 0 && intent <= 3) p.Set(kICMIntent, kIntents[intent]);
  else p.Bit(kDmICMMethod, false);
}

void IcmToPublic(const MPersistentComponent* tree, Public& p) {
  int16_t icm = 0;
  if (!TreeValue(tree, A::IcmEnable, &icm)) {
    p.Bit(kDmICMMethod, false);
  } else if (icm != 1) {
    p.Set(kICMMethod, 1);
    p.Bit(kDmICMMethod, true);
  } else {
    IcmMethodToPublic(tree, p);
    IcmIntentToPublic(tree, p);
  }
}

// A printer without its duplexing unit that may not duplex by hand prints
// every job on one side, whatever the job asks (the manual-duplex filter
// turns the job's duplex off).
bool PrintsOneSided(const GDevmodeContext& context) {
  int16_t unit = 1, manual = 0;
  if (!context.ConfigurationValue(AttributeId::DuplexUnitInstalled, &unit)) unit = 1;
  if (!context.ConfigurationValue(AttributeId::ManualDuplex, &manual)) manual = 0;
  return unit != 1 && manual == 0;
}

// Reads the orientation written by OrientationToPublic; says what prints.
void DuplexToPublic(const GDevmodeContext& context, const MPersistentComponent* tree, Public& p) {
  int16_t v = 0;
  if (!TreeValue(tree, A::Duplex, &v)) {
    p.Bit(kDmDuplex, false);
    return;
  }
  if (PrintsOneSided(context)) v = 0;
  const int32_t orientation = p.Get(kOrientation);
  int32_t duplex = 1;
  if (v == 1) duplex = orientation == 1 ? 3 : 2;
  else if (v == 2) duplex = orientation == 2 ? 3 : 2;
  p.Set(kDuplex, duplex);
  p.Bit(kDmDuplex, true);
}

void CollateToPublic(const GDevmodeContext& context, const MPersistentComponent* tree, Public& p) {
  int16_t collates = 0, collate = 0;
  if (context.ConfigurationValue(A::CollateCapable, &collates) && collates != 0 &&
      TreeValue(tree, A::Collate, &collate)) {
    p.Bit(kDmCollate, true);
    p.Set(kCollate, collate == 1 ? 1 : 0);
  } else {
    p.Bit(kDmCollate, false);
    p.Set(kCollate, 0);
  }
}

}  // namespace

// The mapped bin, or the code of a named source.
void GDevmodeSettings::SourceToPublic(MPersistentComponent* tree, Public& p) const {
  int16_t v = 0, bin = 0;
  if (TreeValue(tree, A::PaperSource, &v) && context_->SourceToWindowsBin(v, &bin)) {
    p.Set(kDefaultSource, bin);
    p.Bit(kDmDefaultSource, true);
  } else {
    p.Bit(kDmDefaultSource, false);
  }
  auto* named = dynamic_cast<GStringAttribute*>(Find(tree, A::PaperSourceName));
  if (named != nullptr && context_->SourceNamesInUse()) {
    int16_t code = 0;
    if (SourceNameToCode(named->String(), &code) == 1) {
      p.Set(kDefaultSource, code);
      p.Bit(kDmDefaultSource, true);
    }
  }
}

// The resolution, or the quality preset that stands for it.
void GDevmodeSettings::ResolutionToPublic(MPersistentComponent* tree, Public& p) const {
  int16_t x = 0, y = 0, preset = 0, quality = 0;
  if (!(TreeValue(tree, A::ResolutionX, &x) && TreeValue(tree, A::ResolutionY, &y))) {
    p.Bit(kDmPrintQuality, false);
    p.Bit(kDmYResolution, false);
    return;
  }
  if (TreeValue(tree, A::PrintQualityIndex, &preset) && preset < 1 && QualityForResolution(tree, x, y, &quality) != 0) {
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
}

int32_t GDevmodeSettings::SettingsToPublic(MPersistentComponent* tree, std::span<uint8_t> d) {
  if (context_ == nullptr) return 1;
  const GDevmodeContext& context = *context_;
  const MappedTree mapped(tree);
  Public p(d);
  OrientationToPublic(tree, p);
  PaperToPublic(context, tree, p);
  CopiesToPublic(tree, p);
  SourceToPublic(tree, p);
  ResolutionToPublic(tree, p);
  ColourToPublic(context, tree, p);
  IcmToPublic(tree, p);
  DuplexToPublic(context, tree, p);
  CollateToPublic(context, tree, p);
  return 1;
}

// ---- Public part to settings tree ----

namespace {

// The supported option nearest to the current rotation.
void OrientationToSettings(const Incoming& in, const GDevmodeContext& context, MPersistentComponent* tree) {
  int32_t value = 0;
  if (!in.Has(kDmOrientation, kOrientation, &value) || (value != 1 && value != 2)) return;
  int16_t r = 0;
  context.ConfigurationValue(A::RotateOrientations, &r);
  const int16_t c = ValueOr(tree, A::Orientation, 0);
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
  for (MPersistentComponent* option : ChildrenOf(context.FindConfigurationNode(A::SupportedOrientations))) {
    auto* o = dynamic_cast<GValueAttribute*>(option);
    if (o == nullptr) continue;
    if (o->GetValue() == preferred) {
      found = true;
      break;
    }
    if (o->GetValue() == fallback) seen = true;
  }
  if (found) SetValue(tree, A::Orientation, preferred);
  else if (seen) SetValue(tree, A::Orientation, fallback);
}

// The depth and colour-mode entry of a pair of the new resolution nx x ny in
// the resolution group g.
void ResolutionPairToSettings(const GDevmodeContext& context, MPersistentComponent* g, int16_t nx, int16_t ny) {
  GValueAttribute* depthNode = Value(g, A::ResolutionDepth);
  GValueAttribute* modeNode = Value(g, A::ResolutionMode);
  const int16_t currentDepth = depthNode != nullptr ? depthNode->GetValue() : 1;
  bool match = false, exact = false, lastHasMode = false;
  int16_t lastDepth = 1, lastMode = 0;
  bool anyPair = false;
  for (MPersistentComponent* pair : ChildrenOf(context.FindConfigurationNode(A::ResolutionPairs))) {
    GValueAttribute* px = DirectValue(pair, A::ResolutionX);
    GValueAttribute* py = DirectValue(pair, A::ResolutionY);
    GValueAttribute* pm = DirectValue(pair, A::ResolutionMode);
    lastHasMode = pm != nullptr;
    if (px == nullptr || py == nullptr || px->GetValue() != nx || py->GetValue() != ny) continue;
    anyPair = true;
    GValueAttribute* pd = DirectValue(pair, A::ResolutionDepth);
    lastDepth = pd != nullptr ? pd->GetValue() : 1;
    if (pm != nullptr) lastMode = pm->GetValue();
    if (lastDepth == currentDepth) {
      match = true;
      if (modeNode != nullptr && pm != nullptr && pm->GetValue() == modeNode->GetValue()) exact = true;
    }
  }
  if (!match && depthNode != nullptr) depthNode->SetValue(anyPair ? lastDepth : 1);
  if (modeNode != nullptr && lastHasMode && !exact) modeNode->SetValue(lastMode);
}

// The default paper's size at the job's resolution.
void DefaultPaperSizeToSettings(const GDevmodeContext& context, MPersistentComponent* tree) {
  const int16_t x = ValueOr(tree, A::ResolutionX, 0), y = ValueOr(tree, A::ResolutionY, 0);
  const int16_t defaultKey = context.MapJobPaperKey(tree, context.DefaultPaperKey());
  GMedia* m = FindMedia(context.EffectiveMediaPool(), defaultKey, ValueOr(tree, A::Orientation, 0), x, y);
  int32_t w = 0, l = 0;
  if (m != nullptr && ToTenthsMm(m->PaperSize().width, x, &w) && ToTenthsMm(m->PaperSize().height, y, &l)) {
    SetValue(tree, A::CustomWidth, w, true);
    SetValue(tree, A::CustomLength, l, true);
  }
}

void CopiesToSettings(const Incoming& in, MPersistentComponent* tree) {
  int32_t value = 0;
  if (in.Has(kDmCopies, kCopies, &value)) SetValue(tree, A::Copies, value > 0 ? value : 1);
}

// See the note in the header.
void ColourToSettings(const Incoming& in, const GDevmodeContext& context, MPersistentComponent* tree) {
  int32_t value = 0;
  if (!(in.Has(kDmColor, kColor, &value) && ValueOr(tree, A::ColorCapable, 0) == 1 &&
        Value(tree, A::PrintColorAsGray) != nullptr))
    return;
  const int16_t m = context.ModelColourMode();
  if (value == 1) SetValue(tree, A::PrintColorAsGray, m == 2 ? 3 : 1);
  else if (value == 2) SetValue(tree, A::PrintColorAsGray, m == 1 ? 0 : m == 0 ? 1 : 3);
}

void IcmToSettings(const Incoming& in, MPersistentComponent* tree) {
  int32_t value = 0;
  const bool icmOn = ValueOr(tree, A::IcmEnable, 0) == 1;
  if (icmOn && in.Has(kDmICMMethod, kICMMethod, &value) && Value(tree, A::IcmMethod) != nullptr)
    SetValue(tree, A::IcmMethod, value >= 2 && value <= 4 ? 1 : 0);
  if (icmOn && in.Has(kDmICMIntent, kICMIntent, &value) && Value(tree, A::IcmIntent) != nullptr)
    SetValue(tree, A::IcmIntent, value == 1 ? 1 : value == 3 ? 2 : value == 4 ? 3 : 0);
}

// Against the orientation; unknown orientations count as upright.
void DuplexToSettings(const Incoming& in, MPersistentComponent* tree) {
  int32_t value = 0;
  if (!in.Has(kDmDuplex, kDuplex, &value)) return;
  const int16_t o = ValueOr(tree, A::Orientation, 0);
  const bool landscape = o == 90 || o == 270;
  int16_t setting = 0;
  if (value == 2) setting = landscape ? 1 : 2;
  else if (value == 3) setting = landscape ? 2 : 1;
  SetValue(tree, A::Duplex, setting);
  int16_t flag = 0;
  if (setting != 0 && TreeValue(tree, A::AutoDuplexScaling, &flag))
    SetValue(tree, A::SymmetricMargins, flag == 1 ? 1 : 0);
}

// Runs always: a clear bit resets the setting.
void CollateToSettings(const Incoming& in, const GDevmodeContext& context, MPersistentComponent* tree) {
  int32_t collate = 0;
  const bool collateBit = in.Has(kDmCollate, kCollate, &collate);
  if (collateBit && collate != 0 && collate != 1) return;
  int16_t collates = 0;
  const bool can = context.ConfigurationValue(A::CollateCapable, &collates) && collates != 0;
  SetValue(tree, A::Collate, collateBit && collate == 1 && can ? 1 : 0);
}

}  // namespace

// The mapped source, else a named one.
void GDevmodeSettings::SourceToSettings(const Incoming& in, MPersistentComponent* tree) const {
  int32_t value = 0;
  if (!in.Has(kDmDefaultSource, kDefaultSource, &value)) return;
  int16_t source = 0;
  std::string name;
  if (context_->WindowsBinToSource(static_cast<int16_t>(value), &source)) {
    SetValue(tree, A::PaperSource, source);
  } else if (SourceCodeToName(static_cast<int16_t>(value), &name) == 1) {
    if (auto* named = dynamic_cast<GStringAttribute*>(Find(tree, A::PaperSourceName))) named->SetString(name);
  }
}

void GDevmodeSettings::ResolutionToSettings(const Incoming& in, MPersistentComponent* tree) const {
  int32_t quality = 0, yResolution = 0;
  const bool hasQuality = in.Has(kDmPrintQuality, kPrintQuality, &quality);
  const bool hasY = in.Has(kDmYResolution, kYResolution, &yResolution);
  if (!(hasQuality && (hasY || quality < 0))) return;
  MPersistentComponent* g = Find(tree, A::Resolution);
  if (g == nullptr) g = tree;
  const int16_t x = ValueOr(g, A::ResolutionX, 0), y = ValueOr(g, A::ResolutionY, 0);
  int16_t nx = x, ny = y, depth = 0;
  if (quality < 0) {
    if (ResolutionForQuality(tree, quality, &nx, &ny, &depth) == 0) nx = x, ny = y;
  } else {
    nx = static_cast<int16_t>(quality);
    ny = static_cast<int16_t>(yResolution);
    if (!context_->ResolutionPairSupported(nx, ny)) nx = x, ny = y;
    if (GValueAttribute* q = Value(g, A::PrintQualityIndex)) {
      int16_t preset = 0;
      if (QualityForResolution(tree, nx, ny, &preset) == 0) {
        nx = x, ny = y;
        if (QualityForResolution(tree, nx, ny, &preset) != 0) q->SetValue(preset);
      } else {
        q->SetValue(preset);
      }
    }
  }
  SetValue(g, A::ResolutionX, nx);
  SetValue(g, A::ResolutionY, ny);
  ResolutionPairToSettings(*context_, g, nx, ny);
}

// Kept within the device's custom range at the job's resolution: the tree's,
// as the resolution step left it, else ours. The length goes with the width,
// whatever its own bit says.
void GDevmodeSettings::CustomSizeToSettings(const Incoming& in, int32_t w, MPersistentComponent* tree) const {
  int32_t l = 0;
  Read(in.Bytes(), kPaperLength, &l);
  // Ours only when the tree has none: each of ours is a search of our tree.
  int16_t xr = 0, yr = 0;
  if (!TreeValue(tree, A::ResolutionX, &xr)) xr = ResolutionX();
  if (!TreeValue(tree, A::ResolutionY, &yr)) yr = ResolutionY();
  GMediaPool* pool = context_->MediaPool();
  int32_t limit = 0;
  if (GMedia* m = FindMedia(pool, MediaKeys::kCustomMinimum, 0, xr, yr)) {
    if (ToTenthsMm(m->PaperSize().width, xr, &limit)) w = std::max(w, limit);
    if (ToTenthsMm(m->PaperSize().height, yr, &limit)) l = std::max(l, limit);
  }
  if (GMedia* m = FindMedia(pool, MediaKeys::kCustomMaximum, 0, xr, yr)) {
    if (ToTenthsMm(m->PaperSize().width, xr, &limit)) w = std::min(w, limit);
    if (ToTenthsMm(m->PaperSize().height, yr, &limit)) l = std::min(l, limit);
  }
  SetValue(tree, A::CustomWidth, w, true);
  SetValue(tree, A::CustomLength, l, true);
}

void GDevmodeSettings::PaperToSettings(const Incoming& in, MPersistentComponent* tree) const {
  int32_t value = 0;
  if (!in.Has(kDmPaperSize, kPaperSize, &value)) return;
  int16_t key = 0;
  if (!context_->WindowsPaperToMediaKey(static_cast<int16_t>(value), &key)) {
    SetValue(tree, A::PaperSizeKey, context_->DefaultPaperKey());
    return;
  }
  SetValue(tree, A::PaperSizeKey, key);
  if (key != MediaKeys::kFirstCustom) return;
  int32_t width = 0;
  if (in.Has(kDmPaperWidth, kPaperWidth, &width)) CustomSizeToSettings(in, width, tree);
  else DefaultPaperSizeToSettings(*context_, tree);
}

int32_t GDevmodeSettings::PublicToSettings(std::span<const uint8_t> d, MPersistentComponent* tree) {
  if (tree == nullptr || context_ == nullptr) return 1;
  const GDevmodeContext& context = *context_;
  int32_t fieldsValue = 0;
  if (!Read(d, kFields, &fieldsValue)) return 1;
  const Incoming in(d, static_cast<uint32_t>(fieldsValue));
  const MappedTree mapped(tree);
  OrientationToSettings(in, context, tree);
  SourceToSettings(in, tree);
  ResolutionToSettings(in, tree);
  PaperToSettings(in, tree);
  CopiesToSettings(in, tree);
  ColourToSettings(in, context, tree);
  IcmToSettings(in, tree);
  DuplexToSettings(in, tree);
  CollateToSettings(in, context, tree);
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
  if (context_ != nullptr && context_->ConfigurationValue(A::CollateCapable, &collates) && collates != 0) {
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


// ---- Validation ----
// Each check records its failing bits in the run and answers true when the
// run stops there.

namespace {

bool ValidateOrientation(Checks& c, bool hasOrientation, int32_t orientationValue) {
  return hasOrientation && orientationValue != 1 && orientationValue != 2 && c.Fail(kDmOrientation);
}

bool ValidatePaper(Checks& c, const GDevmodeContext& context, int32_t orientation, int16_t x) {
  int32_t value = 0;
  if (!c.in.Has(kDmPaperSize, kPaperSize, &value)) return false;
  const auto code = static_cast<int16_t>(value);
  int16_t lenient = 0;
  const bool ok = context.PaperCodeAvailable(orientation, x, 1, code) ||
                  (context.ConfigurationValue(A::ScaleFromLargePaper, &lenient) && lenient != 0 &&
                   context.PaperCodeAvailable(orientation, x, 0, code));
  return !ok && c.Fail(kDmPaperSize);
}

// Form 15 exactly when forms are assigned to trays.
bool ValidateSource(Checks& c, const GDevmodeContext& context) {
  int32_t value = 0;
  if (!c.in.Has(kDmDefaultSource, kDefaultSource, &value)) return false;
  auto* database = dynamic_cast<GFormToTrayDatabase*>(context.FindConfigurationNode(A::FormToTrayDatabase));
  const bool assigned = database != nullptr && database->HasNonDefaultAssignment();
  const auto code = static_cast<int16_t>(value);
  bool ok = false;
  if (assigned) ok = code == kFormSource;
  else ok = code != kFormSource && (context.SourceCodeAvailable(code) || context.SourceCodeIsUser(code));
  return !ok && c.Fail(kDmDefaultSource);
}

bool ValidateCopies(Checks& c, const GDevmodeContext& context) {
  int32_t value = 0;
  if (!c.in.Has(kDmCopies, kCopies, &value)) return false;
  auto* range = dynamic_cast<GRangeAttribute*>(context.FindConfigurationNode(A::CopiesRange));
  return (range == nullptr || !range->Contains(value)) && c.Fail(kDmCopies);
}

bool ValidateColour(Checks& c) {
  int32_t value = 0;
  return c.in.Has(kDmColor, kColor, &value) && value != 1 && value != 2 && c.Fail(kDmColor);
}

bool ValidateCollate(Checks& c, const GDevmodeContext& context) {
  int32_t value = 0;
  if (!c.in.Has(kDmCollate, kCollate, &value)) return false;
  int16_t collates = 0;
  const bool ok =
      value == 0 || (value == 1 && context.ConfigurationValue(A::CollateCapable, &collates) && collates != 0);
  return !ok && c.Fail(kDmCollate);
}

}  // namespace

// The pair found here serves the paper check.
bool GDevmodeSettings::ValidateResolution(Checks& c, int16_t* x, int16_t* y) const {
  int32_t quality = 0, yResolution = 0;
  if (!c.in.Has(kDmPrintQuality, kPrintQuality, &quality)) return false;
  if (quality > 0 && c.in.Has(kDmYResolution, kYResolution, &yResolution)) {
    if (context_->ResolutionPairSupported(static_cast<int16_t>(quality), static_cast<int16_t>(yResolution))) {
      *x = static_cast<int16_t>(quality);
      *y = static_cast<int16_t>(yResolution);
      return false;
    }
    return c.Fail(kDmPrintQuality | kDmYResolution);
  }
  int16_t depth = 0;
  return ResolutionForQuality(settings_, quality, x, y, &depth) == 0 &&
         c.Fail(c.in.Fields() & (kDmPrintQuality | kDmYResolution));
}

// Within the device's range at the job's resolution.
bool GDevmodeSettings::ValidateCustomSize(Checks& c, int32_t orientation) const {
  int32_t width = 0, length = 0;
  const bool hasWidth = c.in.Has(kDmPaperWidth, kPaperWidth, &width);
  const bool hasLength = c.in.Has(kDmPaperLength, kPaperLength, &length);
  if (!hasWidth && !hasLength) return false;
  const int16_t xr = ResolutionX(), yr = ResolutionY();
  int32_t minW = 0, minL = 0, maxW = 0x7FFF, maxL = 0x7FFF;
  GMediaPool* pool = context_->MediaPool();
  if (GMedia* m = FindMedia(pool, MediaKeys::kCustomMinimum, orientation, xr, yr)) {
    ToTenthsMm(m->PaperSize().width, xr, &minW);
    ToTenthsMm(m->PaperSize().height, yr, &minL);
  }
  if (GMedia* m = FindMedia(pool, MediaKeys::kCustomMaximum, orientation, xr, yr)) {
    ToTenthsMm(m->PaperSize().width, xr, &maxW);
    ToTenthsMm(m->PaperSize().height, yr, &maxL);
  }
  if (hasWidth && (width < minW || width > maxW) && c.Fail(kDmPaperWidth)) return true;
  return hasLength && (length < minL || length > maxL) && c.Fail(kDmPaperLength);
}

// Against the own orientation. Simplex always prints; two sides need a
// printer that turns the sheet, by its unit or by hand.
bool GDevmodeSettings::ValidateDuplex(Checks& c) const {
  int32_t value = 0;
  if (!c.in.Has(kDmDuplex, kDuplex, &value)) return false;
  int32_t own = 0;
  Read(buffer_, kOrientation, &own);
  int32_t setting = -1;
  if (value == 1) setting = 0;
  else if (value == 2) setting = own == 1 ? 2 : 1;
  else if (value == 3) setting = own == 2 ? 2 : 1;
  auto* range = dynamic_cast<GRangeAttribute*>(context_->FindConfigurationNode(A::DuplexRange));
  const bool printable = setting == 0 || (setting > 0 && !PrintsOneSided(*context_));
  return (!printable || range == nullptr || !range->Contains(setting)) && c.Fail(kDmDuplex);
}

// An unknown form always stops the run.
bool GDevmodeSettings::ValidateFormName(Checks& c, int16_t x, int16_t y, int32_t orientation) {
  std::u16string form;
  if (!c.in.HasBit(kDmFormName) || !ReadFormName(c.in.Bytes(), &form)) return false;
  int16_t found = 0;
  if (CheckFormName(form, &found, x, y, orientation) != 0) return false;
  c.Fail(kDmFormName);
  return true;
}

int32_t GDevmodeSettings::Validate(std::span<const uint8_t> d, int32_t all, uint32_t* mask) {
  Checks c(d, all);
  auto done = [&](int32_t answer) {
    if (mask != nullptr) *mask = c.Failed();
    return answer;
  };
  int32_t spec = 0, size = 0;
  if (!Read(d, kSpecVersionField, &spec) || !Read(d, kSizeField, &size) || spec < 778 || size < 68) return done(0);
  if (context_ == nullptr) return done(1);
  const GDevmodeContext& context = *context_;
  int32_t fieldsValue = 0;
  Read(d, kFields, &fieldsValue);
  c.in.SetFields(static_cast<uint32_t>(fieldsValue));
  int32_t orientationValue = 0;
  const bool hasOrientation = c.in.Has(kDmOrientation, kOrientation, &orientationValue);
  const int32_t orientation = hasOrientation && orientationValue != 1 ? 90 : 0;

  if (ValidateOrientation(c, hasOrientation, orientationValue)) return done(0);
  int16_t x = ResolutionX(), y = ResolutionY();
  if (ValidateResolution(c, &x, &y) || ValidateCustomSize(c, orientation) ||
      ValidatePaper(c, context, orientation, x) || ValidateSource(c, context) || ValidateCopies(c, context) ||
      ValidateColour(c) || ValidateDuplex(c))
    return done(0);
  // Older public parts end here.
  if (size <= 219 || (spec != 0x400 && spec != 0x401)) return done(c.Failed() == 0 ? 1 : 0);
  if (ValidateCollate(c, context) || ValidateFormName(c, x, y, orientation)) return done(0);
  return done(c.Failed() == 0 ? 1 : 0);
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
    if (context_ != nullptr && context_->ConfigurationValue(A::IcmEnable, &icm) && icm == 1) {
      context_->ConfigurationValue(A::IcmMethod, &method);
      context_->ConfigurationValue(A::IcmIntent, &intent);
      p.Set(kICMMethod, method >= 1 && method <= 3 ? method + 1 : 1);
      p.Set(kICMIntent, intent == 1 ? 1 : intent == 2 ? 3 : intent == 3 ? 4 : 2);
      p.Bit(kDmICMMethod, true);
      p.Bit(kDmICMIntent, true);
    }
    p.Set(kScale, 100);
    p.Set(kTTOption, 0);
    p.Set(kLogPixels, 0);
    int16_t colour = 0;
    const bool hasColour = context_ != nullptr && context_->ConfigurationValue(A::ColorCapable, &colour) && colour != 0;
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
    GValueAttribute* px = DirectValue(node, A::ResolutionX);
    GValueAttribute* py = DirectValue(node, A::ResolutionY);
    if (px == nullptr || py == nullptr) return 0;
    GValueAttribute* pd = DirectValue(node, A::ResolutionDepth);
    *x = px->GetValue();
    *y = py->GetValue();
    *depth = pd != nullptr ? pd->GetValue() : 1;
    return 1;
  };
  if (MPersistentComponent* presets = context_->FindConfigurationNode(A::ResolutionPresets)) {
    for (MPersistentComponent* preset : ChildrenOf(presets)) {
      GValueAttribute* q = DirectValue(preset, A::PrintQualityIndex);
      if (q != nullptr && q->GetValue() == quality) return take(preset);
    }
    return 0;
  }
  if (quality < -4 || quality > -1) return 0;
  const std::vector<MPersistentComponent*> pairs = ChildrenOf(context_->FindConfigurationNode(A::ResolutionPairs));
  if (pairs.empty()) return 0;
  const size_t index = std::min(static_cast<size_t>(quality + 4), pairs.size() - 1);
  return take(pairs[index]);
}

int32_t GDevmodeSettings::QualityForResolution(MPersistentComponent* tree, int16_t x, int16_t y,
                                               int16_t* quality) const {
  if (context_ == nullptr) return 0;
  auto resolutionIs = [&](MPersistentComponent* node) {
    GValueAttribute* px = DirectValue(node, A::ResolutionX);
    GValueAttribute* py = DirectValue(node, A::ResolutionY);
    return px != nullptr && py != nullptr && px->GetValue() == x && py->GetValue() == y;
  };
  if (MPersistentComponent* presets = context_->FindConfigurationNode(A::ResolutionPresets)) {
    for (MPersistentComponent* preset : ChildrenOf(presets)) {
      GValueAttribute* q = DirectValue(preset, A::PrintQualityIndex);
      if (q == nullptr || !resolutionIs(preset)) continue;
      // Every further setting of the preset that the job also has must agree.
      bool agree = true;
      for (MPersistentComponent* s : ChildrenOf(preset)) {
        const int32_t id = s->GetId();
        if (id == A::PrintQualityIndex || id == A::ResolutionX || id == A::ResolutionY) continue;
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
  for (MPersistentComponent* pair : ChildrenOf(context_->FindConfigurationNode(A::ResolutionPairs))) {
    GValueAttribute* q = DirectValue(pair, A::PrintQualityIndex);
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
    for (MPersistentComponent* s : ChildrenOf(context_->FindConfigurationNode(A::SourceNameMap))) {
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
  for (MPersistentComponent* s : ChildrenOf(context_->FindConfigurationNode(A::SourceNameMap))) {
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
