// Graphic-state visits of the PCL XL generator: pen, brush, line style, fill
// rule, clip, raster operation and page transform.
//
// The chain visits an attribute only while its pending state is set; each
// visit here clears it, so an unchanged pen, brush, raster operation or clip
// is not sent again (the page start marks them all pending once more).
//
// Clips keep the kept side as the clip classes code it (1 interior, 0
// exterior); the wire takes the published ClipRegion (0 interior, 1
// exterior). The clip outline's fill rule (0 nonzero winding, 1 even-odd) is
// likewise written with the published ClipMode values (0 nonzero winding, 1
// even-odd).
#include <array>
#include <cassert>
#include <cmath>
#include <vector>

#include "core/configuration.h"
#include "core/gray.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/xlforms.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/pen.h"
#include "pipeline/transform.h"
#include "settings/attributecomposite.h"
#include "settings/colorcontrol.h"

namespace {

GKestrin::GrayOf gGrayOf = nullptr;

constexpr uint8_t kColorSpaceGray = 1;
constexpr uint8_t kColorSpaceRGB = 2;
constexpr uint8_t kClipInterior = 0;
constexpr uint8_t kClipExterior = 1;
constexpr int16_t kPatternId = 1;

// A 16-bit width as uint16: XLToUInt16 without the rounding that a whole
// number does not need.
uint16_t WidthOf(int16_t width) { return width < 0 ? 0 : static_cast<uint16_t>(width); }

uint8_t ClipRegionOf(const GClip& clip) { return clip.GetRegion() == GClip::kExterior ? kClipExterior : kClipInterior; }

// Raster operations of the mixes 1 to 16.
constexpr uint8_t kMixRops[16] = {204, 1, 2, 3, 84, 221, 86, 87, 168, 169, 170, 171, 252, 253, 252, 51};

}  // namespace

void GKestrin::SetGrayQuery(GrayOf query) { gGrayOf = query; }

// ---- the sent-state cache ----------------------------------------------------------------
//
// This runs for every command that carries settings, so it stays cheap. The
// device hands unchanged attributes on as the very objects it gave before,
// so an attribute is first looked for by its address among those sent: no
// call at all for what the printer has. Only the others are asked their class
// (a virtual call), compared by value and applied. A page read back from its
// file brings every attribute anew, mostly equal to the one sent: the class
// tells the kind of a bundle's attributes without asking it, and the common
// ones compare their values in place rather than through IsDeepEqual. The
// group is walked once, each attribute compared as it is met, and only those
// the printer lacks are visited after the walk. The kinds of a command's
// bundle are known leaves, which spares asking them whether they are groups.
// Attributes are walked by class id rather than by cast (a cast across the
// loaded library compares type names), into a list on the stack, and held by
// the group while applied.

namespace {

constexpr int32_t kGraphicStateGroup = 244;

// A list that keeps its first few items on the stack: a command's group
// seldom holds more than a few attributes.
template <typename T, size_t kFew>
class SmallList {
 public:
  void Add(const T& item) {
    if (count_ < kFew) {
      few_[count_++] = item;
      return;
    }
    if (many_.empty()) many_.assign(few_, few_ + kFew);
    many_.push_back(item);
    ++count_;
  }
  T* begin() { return many_.empty() ? few_ : many_.data(); }
  T* end() { return begin() + count_; }

 private:
  T few_[kFew];
  size_t count_ = 0;
  std::vector<T> many_;
};

// Attributes whose visits write only through the operator record
// (XLGraphicState), which sends a value only when it differs from the one the
// printer holds: line cap, join and miter limit, fill mode, raster operation.
// Applying one again writes nothing, so it does not count as a state write.
bool HeldAsValues(RWClassID kind) {
  return kind == GCap::kClassId || kind == GJoint::kClassId || kind == GFillMode::kClassId ||
         kind == GRasterOperation::kClassId;
}

// The kinds of a command's bundle: leaf attributes, none of them a transform.
bool IsBundleKind(RWClassID kind) {
  switch (kind) {
    case GPen::kClassId:
    case GBrush::kClassId:
    case GClip::kClassId:
    case GCap::kClassId:
    case GJoint::kClassId:
    case GFillMode::kClassId:
    case GRasterOperation::kClassId: return true;
    default: return false;
  }
}

// The kind (GetClassId) of the classes a command's bundle holds, known from
// the class alone, which spares asking the kind; 0 for any other class.
constexpr RWClassID BundleKindOfClass(RWClassID type) {
  switch (type) {
    case GPen::kClassId:
    case GNoPen::kClassId:
    case GDashedPen::kClassId: return GPen::kClassId;
    case GBrush::kClassId:
    case GNoBrush::kClassId: return GBrush::kClassId;
    case GClipToPage::kClassId:
    case GClipToPath::kClassId:
    case GClipToRectangle::kClassId:
    case GClipToSingleRectangle::kClassId: return GClip::kClassId;
    case GCap::kClassId: return GCap::kClassId;
    case GJoint::kClassId:
    case GMiterJoint::kClassId: return GJoint::kClassId;
    case GFillMode::kClassId: return GFillMode::kClassId;
    case GRasterOperation::kClassId: return GRasterOperation::kClassId;
    default: return 0;
  }
}

// The same as a table: one load for every attribute of every command.
constexpr size_t kBundleClassBound = 512;
constexpr std::array<RWClassID, kBundleClassBound> kBundleKinds = [] {
  std::array<RWClassID, kBundleClassBound> kinds{};
  for (size_t type = 0; type < kinds.size(); ++type) kinds[type] = BundleKindOfClass(static_cast<RWClassID>(type));
  return kinds;
}();
static_assert(GClipToSingleRectangle::kClassId < kBundleClassBound && GRasterOperation::kClassId < kBundleClassBound);

RWClassID BundleKindOf(RWClassID type) { return type < kBundleKinds.size() ? kBundleKinds[type] : 0; }

template <typename T>
bool SameValueAs(const GAttribute& sent, const GAttribute& attribute) {
  return static_cast<const T&>(sent).SameValue(static_cast<const T&>(attribute));
}

// IsDeepEqual of two attributes of class `type`. A page read back from its
// file brings every attribute anew with each command: those of a command's
// bundle (pens and brushes with their colours, line style, fill rule, raster
// operation, clip) are compared in place; the rest ask IsDeepEqual.
bool SameValueOfClass(const GAttribute& sent, const GAttribute& attribute, RWClassID type) {
  switch (type) {
    case GPen::kClassId: return SameValueAs<GPen>(sent, attribute);
    case GNoPen::kClassId: return SameValueAs<GNoPen>(sent, attribute);
    case GDashedPen::kClassId: return SameValueAs<GDashedPen>(sent, attribute);
    case GBrush::kClassId: return SameValueAs<GBrush>(sent, attribute);
    case GNoBrush::kClassId: return SameValueAs<GNoBrush>(sent, attribute);
    case GCap::kClassId: return SameValueAs<GCap>(sent, attribute);
    case GJoint::kClassId: return SameValueAs<GJoint>(sent, attribute);
    case GMiterJoint::kClassId: return SameValueAs<GMiterJoint>(sent, attribute);
    case GFillMode::kClassId: return SameValueAs<GFillMode>(sent, attribute);
    case GRasterOperation::kClassId: return SameValueAs<GRasterOperation>(sent, attribute);
    case GClipToPage::kClassId: return SameValueAs<GClip>(sent, attribute);
    case GClipToSingleRectangle::kClassId: return SameValueAs<GClipToSingleRectangle>(sent, attribute);
    case GClipToRectangle::kClassId: return SameValueAs<GClipToRectangle>(sent, attribute);
    default: return sent.IsDeepEqual(&attribute);
  }
}

// The kind of a child that is none of a bundle's classes. A command's bundle
// and a plain group answer their class.
RWClassID KindOfOther(const MPersistentComponent& child, RWClassID type) {
  if (type == GGraphicBundle::kClassId || type == kStateClassId) return type;
  return child.GetClassId();
}

// Whether a child of that kind is a group to walk: a command's bundle, or a
// plain group, is known to be one.
bool IsGroup(const MPersistentComponent& child, RWClassID kind) {
  return kind == GGraphicBundle::kClassId || kind == kStateClassId ||
         (child.IsComposite() != 0 && child.IsKindOf(kAttributeCompositeClassId));
}

// Whether an attribute of that kind is a page transform: the kinds of a
// command's bundle are known not to be, only others are asked.
bool IsTransform(const GAttribute& attribute, RWClassID kind) {
  if (kind == GPeripheral::kTransformClassId) return true;
  return !IsBundleKind(kind) && attribute.IsKindOf(GPeripheral::kTransformClassId);
}

}  // namespace

// One attribute of the group being applied.
struct GKestrin::GroupEntry {
  GAttribute* attribute;
  // The entry's object in the sent state when the attribute was compared with it.
  const MPersistentComponent* sent;
  // Where the sent state held its kind and id then, or -1.
  int64_t sentAt;
  RWClassID kind;
  // Its class, once asked (0 before).
  RWClassID type;
  // Whether the attribute is to be sent: the printer holds neither it nor an
  // equal one.
  bool due;
};

// A group's attributes in order.
struct GKestrin::GroupList : SmallList<GroupEntry, 24> {};

// What the walk found due, in order, and the places of the sent state they
// will replace.
struct GKestrin::GroupWalk {
  static constexpr uint64_t kNear = 64;
  SmallList<GroupEntry, 8> due;
  uint64_t nearPlaces = 0;
  bool farPlaces = false;

  void AddDue(const GroupEntry& entry) {
    const auto place = static_cast<uint64_t>(entry.sentAt);
    if (entry.sentAt >= 0 && place < kNear) nearPlaces |= uint64_t{1} << place;
    if (entry.sentAt >= 0 && place >= kNear) farPlaces = true;
    due.Add(entry);
  }
  // Whether no attribute found due before will replace the sent entry there.
  bool Keeps(int64_t sentAt) const {
    const auto place = static_cast<uint64_t>(sentAt);
    return place < kNear ? (nearPlaces & (uint64_t{1} << place)) == 0 : !farPlaces;
  }
};

void GKestrin::ForgetSentState() {
  graphicState_.Forget();
  sentState_.clear();
}

int64_t GKestrin::SentPlaceOfKind(RWClassID kind, int32_t id, size_t hint) const {
  const size_t count = sentState_.size();
  if (hint < count && sentState_[hint].kind == kind && sentState_[hint].id == id) return static_cast<int64_t>(hint);
  for (size_t i = 0; i < count; ++i) {
    if (sentState_[i].kind == kind && sentState_[i].id == id) return static_cast<int64_t>(i);
  }
  return -1;
}

// An equal one of the same class is what the printer holds: the entry is the
// last of its kind applied, and only such visits write these values. Keeping
// the entry spares replacing it (a page read back from its file brings new
// objects with every command). The class is compared first, which spares the
// cross-cast of isEqual.
inline bool GKestrin::IsEqualSentAt(const GAttribute& attribute, RWClassID type, size_t place) const {
  const SentAttribute& sent = sentState_[place];
  if (sent.type != type) return false;
  const bool equal = SameValueOfClass(static_cast<const GAttribute&>(*sent.attribute.Get()), attribute, type);
  assert(equal == sent.attribute->IsDeepEqual(&attribute));
  return equal;
}

inline size_t& GKestrin::PlaceHintOf(int32_t id) {
  // The standard ids of a bundle differ in their low five bits.
  return sentPlaceHints_[static_cast<uint32_t>(id) % sentPlaceHints_.size()];
}

// The places of the kinds in the sent state hardly change from command to
// command: an attribute is looked for first where the last one of its id was
// found, which becomes the hint again.
inline void GKestrin::CompareWithSent(GroupEntry& entry, size_t& hint) {
  GAttribute& attribute = *entry.attribute;
  entry.sentAt = SentPlaceOfKind(entry.kind, attribute.GetId(), hint);
  if (entry.sentAt < 0) return;
  hint = static_cast<size_t>(entry.sentAt);
  entry.sent = sentState_[hint].attribute.Get();
  if (entry.sent == &attribute) {
    entry.due = false;
    return;
  }
  if (entry.type == 0) entry.type = attribute.isA();
  entry.due = !IsEqualSentAt(attribute, entry.type, hint);
}

// The kind of an object never changes, and each kind and id has one entry:
// the object sent under the attribute's kind and id is the attribute itself
// or the one it would replace. Entries are only ever added, replaced in place
// or all cleared, so a place once found can be checked again by itself.
uint16_t GKestrin::ApplyAndRecord(GAttribute& attribute, RWClassID kind, RWClassID type, int64_t place,
                                  size_t& hint) {
  if (!HeldAsValues(kind)) ++stateWrites_;
  const uint16_t code = attribute.Accept(*this);
  attribute.SetState(0);
  // The visit may have sent something of its own kind (a clip's path) or
  // forgotten what was sent: the place is looked for again.
  const int32_t id = attribute.GetId();
  place = SentPlaceOfKind(kind, id, place >= 0 ? static_cast<size_t>(place) : hint);
  if (place >= 0) {
    SentAttribute& sent = sentState_[static_cast<size_t>(place)];
    sent.type = type;
    sent.attribute = &attribute;
  } else {
    place = static_cast<int64_t>(sentState_.size());
    sentState_.push_back({kind, type, id, GCountedRef(&attribute)});
  }
  hint = static_cast<size_t>(place);
  return code;
}

// Compares the attributes of the group (and of the groups in it) with those
// sent, in order: those the printer holds are applied at once (their pending
// state cleared), the others listed. False when the group needs applying in
// order (ApplyInOrder): an attribute of another kind than a bundle's is due
// (a transform goes first), or a clip to a path (whose outline is drawn, which
// may apply graphic state of its own), or an attribute the printer holds
// would be replaced before its turn. Nothing is sent meanwhile.
bool GKestrin::WalkGroup(const GAttributeComposite& group, GroupWalk& walk) {
  for (const GCountedPtr& handle : group.Children().Items()) {
    MPersistentComponent* child = handle.Get();
    if (child == nullptr) continue;
    const int32_t id = child->GetId();
    size_t& hint = PlaceHintOf(id);
    // The very object sent under its id is a leaf of the entry's kind.
    if (hint < sentState_.size() && sentState_[hint].attribute.Get() == child && sentState_[hint].id == id) {
      if (!walk.Keeps(static_cast<int64_t>(hint))) return false;
      static_cast<GAttribute*>(child)->SetState(0);
      continue;
    }
    // The class tells the kind of a bundle's attributes and how to compare
    // them: a page read back from its file brings them all anew.
    const RWClassID type = child->isA();
    const RWClassID kind = BundleKindOf(type);
    assert(kind == 0 || kind == child->GetClassId());
    if (kind == 0) {
      // A command's bundle is known to be a group.
      const bool walked = type == GGraphicBundle::kClassId
                              ? WalkGroup(static_cast<GAttributeComposite&>(*child), walk)
                              : WalkOther(*child, type, hint, walk);
      if (!walked) return false;
      continue;
    }
    auto& attribute = static_cast<GAttribute&>(*child);
    const int64_t place = SentPlaceOfKind(kind, id, hint);
    const MPersistentComponent* sent = nullptr;
    if (place >= 0) {
      hint = static_cast<size_t>(place);
      sent = sentState_[hint].attribute.Get();
      if (sent == child || IsEqualSentAt(attribute, type, hint)) {
        if (!walk.Keeps(place)) return false;
        attribute.SetState(0);
        continue;
      }
    }
    // A clip to a path draws its outline, which may apply state of its own.
    if (type == GClipToPath::kClassId) return false;
    walk.AddDue({&attribute, sent, place, kind, type, true});
  }
  return true;
}

// A child of none of a bundle's classes: a group is walked, an attribute
// compared as the kind it answers. False as for WalkGroup.
bool GKestrin::WalkOther(MPersistentComponent& child, RWClassID type, size_t& hint, GroupWalk& walk) {
  const RWClassID kind = KindOfOther(child, type);
  const bool bundleKind = IsBundleKind(kind);
  if (!bundleKind) {
    if (IsGroup(child, kind)) return WalkGroup(static_cast<GAttributeComposite&>(child), walk);
    if (!child.IsKindOf(kAttributeClassId)) return true;
  }
  GroupEntry entry{static_cast<GAttribute*>(&child), nullptr, -1, kind, type, true};
  CompareWithSent(entry, hint);
  if (!entry.due) {
    if (!walk.Keeps(entry.sentAt)) return false;
    entry.attribute->SetState(0);
    return true;
  }
  if (!bundleKind || type == GClipToPath::kClassId) return false;
  walk.AddDue(entry);
  return true;
}

// The attributes of a group in order, those of nested groups (the commands'
// bundles) in their place.
void GKestrin::CollectAttributes(const GAttributeComposite& group, GroupList& list) {
  for (const GCountedPtr& handle : group.Children().Items()) {
    MPersistentComponent* child = handle.Get();
    if (child == nullptr) continue;
    if (child->IsComposite() != 0 && child->IsKindOf(kAttributeCompositeClassId)) {
      CollectAttributes(*static_cast<GAttributeComposite*>(child), list);
    } else if (child->IsKindOf(kAttributeClassId)) {
      list.Add({static_cast<GAttribute*>(child), nullptr, -1, child->GetClassId(), 0, true});
    }
  }
}

// Sends the entry's attribute unless the printer holds it. What was found
// when it was compared stands while the sent entry holds the object it was
// compared with; a visit since may have replaced or forgotten it, and then
// the attribute is compared again.
uint16_t GKestrin::ApplyEntry(const GroupEntry& entry) {
  GAttribute& attribute = *entry.attribute;
  int64_t place = entry.sentAt;
  const bool stands = place >= 0 && static_cast<size_t>(place) < sentState_.size() &&
                      sentState_[static_cast<size_t>(place)].attribute.Get() == entry.sent;
  if (stands && !entry.due) {
    attribute.SetState(0);
    return 0;
  }
  size_t& hint = PlaceHintOf(attribute.GetId());
  const RWClassID type = entry.type != 0 ? entry.type : attribute.isA();
  if (!stands) {
    place = SentPlaceOfKind(entry.kind, attribute.GetId(), place >= 0 ? static_cast<size_t>(place) : hint);
    if (place >= 0) {
      hint = static_cast<size_t>(place);
      if (sentState_[hint].attribute.Get() == &attribute || IsEqualSentAt(attribute, type, hint)) {
        attribute.SetState(0);
        return 0;
      }
    }
  }
  return ApplyAndRecord(attribute, entry.kind, type, place, hint);
}

// Each attribute is compared once with the entry of its kind, then applied in
// order when due. A new transform goes first: it is applied at once and
// forgets what was sent, so everything before it in the group is due again.
uint16_t GKestrin::ApplyInOrder(const GAttributeComposite& group) {
  GroupList list;
  CollectAttributes(group, list);
  uint16_t result = 0;
  for (GroupEntry& entry : list) {
    size_t& hint = PlaceHintOf(entry.attribute->GetId());
    CompareWithSent(entry, hint);
    if (!entry.due || !IsTransform(*entry.attribute, entry.kind)) continue;
    if (entry.type == 0) entry.type = entry.attribute->isA();
    ForgetSentState();
    for (GroupEntry& seen : list) {
      seen.sentAt = -1;
      seen.due = true;
    }
    if (uint16_t code = ApplyAndRecord(*entry.attribute, entry.kind, entry.type, -1, hint); code != 0) result = code;
  }
  for (const GroupEntry& entry : list) {
    if (uint16_t code = ApplyEntry(entry); code != 0) result = code;
  }
  return result;
}

uint16_t GKestrin::ApplyAttributeGroup(int32_t groupId) {
  if (groupId != kGraphicStateGroup) return GPDL::ApplyAttributeGroup(groupId);
  GState* group = GetSettingsGroup(groupId);
  if (group == nullptr) return 0;
  GCountedRef hold(group);
  uint16_t result = 0;
  GroupWalk walk;
  if (!WalkGroup(*group, walk)) {
    result = ApplyInOrder(*group);
  } else {
    // The bundle's visits send nothing else of the sent state: what the walk
    // found stays true.
    for (const GroupEntry& entry : walk.due) {
      if (uint16_t code = ApplyEntry(entry); code != 0) result = code;
    }
  }
  group->SetState(0);
  return result;
}

uint8_t GKestrin::GrayOfJob(uint8_t red, uint8_t green, uint8_t blue) const {
  if (gGrayOf != nullptr && GetJob() != nullptr) return gGrayOf(GetJob(), red, green, blue);
  static const GGrayState kStandard;
  return static_cast<uint8_t>(WeightedGray(kStandard, red, green, blue));
}

uint8_t GKestrin::ResolveControl(const GColorControl& control, int32_t tableId) {
  // The option tables live in the generator's configuration or the printer's.
  for (GConfiguration* configuration : {GetConfiguration(), DeviceConfiguration()}) {
    if (configuration == nullptr) continue;
    GCountedPtr holder(configuration);
    if (auto value = FindOptionValue(tableId, holder, control.GetValue())) return static_cast<uint8_t>(*value);
  }
  return 0;
}

// ---- pens and brushes ------------------------------------------------------------------

uint16_t GKestrin::SetPen(GPen& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  graphicState_.SetLineDashSolid(stream_.get());
  graphicState_.SetPenWidth(stream_.get(), WidthOf(attribute.GetWidth()));
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsPen(*this);
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetDashedPen(GDashedPen& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  XLStream* s = stream_.get();
  const int32_t count = attribute.GetDashCount();
  if (count > 0) {
    std::vector<uint16_t> dashes;
    dashes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) dashes.push_back(XLToUInt16(attribute.GetDashes()[i]));
    graphicState_.SetLineDash(s, dashes.data(), dashes.size(), XLToUInt16(attribute.GetDashOffset()));
  } else {
    // No dashes is a solid line; an empty dash array is no valid style.
    graphicState_.SetLineDashSolid(s);
  }
  graphicState_.SetPenWidth(s, WidthOf(attribute.GetWidth()));
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsPen(*this);
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetNoPen(GNoPen& attribute) {
  attribute.SetState(0);
  penKind_ = 3;
  if (stream_ != nullptr) graphicState_.SetPenNull(stream_.get());
  return TakeLatchedError();
}

uint16_t GKestrin::SetBrush(GBrush& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  if (GPaint* paint = attribute.GetPaint()) {
    GCountedPtr hold(paint);
    paint->ApplyAsBrush(*this);
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetNoBrush(GNoBrush& attribute) {
  attribute.SetState(0);
  brushKind_ = 3;
  if (stream_ != nullptr) graphicState_.SetBrushNull(stream_.get());
  return TakeLatchedError();
}

// The colour space of the job's colour output, then the colour as a source
// (neither when the printer holds that colour already).
uint16_t GKestrin::SetColorSource(GColorPaint& paint, bool pen) {
  GColor* colour = paint.GetColor();
  if (colour == nullptr || stream_ == nullptr) return TakeLatchedError();
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  if (colour->isA() == GRGBColor::kClassId) {
    // The usual colour, read in place rather than copied out.
    const auto* rgb = static_cast<const GRGBColor*>(colour);
    red = rgb->GetRed();
    green = rgb->GetGreen();
    blue = rgb->GetBlue();
  } else {
    const GRGBColor rgb = colour->GetRGB();
    red = rgb.GetRed();
    green = rgb.GetGreen();
    blue = rgb.GetBlue();
  }
  XLStream* s = stream_.get();
  if (colorOutput_ == 1) {
    if (pen) graphicState_.SetPenRGB(s, kColorSpaceRGB, red, green, blue);
    else graphicState_.SetBrushRGB(s, kColorSpaceRGB, red, green, blue);
  } else {
    const uint8_t gray = GrayOfJob(red, green, blue);
    if (pen) graphicState_.SetPenGray(s, kColorSpaceGray, gray);
    else graphicState_.SetBrushGray(s, kColorSpaceGray, gray);
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetPenColor(GColorPaint& paint) {
  penKind_ = 0;
  return SetColorSource(paint, true);
}

uint16_t GKestrin::SetBrushColor(GColorPaint& paint) {
  brushKind_ = 0;
  return SetColorSource(paint, false);
}

// Pattern paints: the kernel's raster paint carries the bitmap and its simple
// flag; a paint that cannot be downloaded leaves the source null.
uint16_t GKestrin::SetPenPaint(GPaint& paint) {
  penKind_ = 2;
  if (stream_ == nullptr) return TakeLatchedError();
  if (DownloadPattern(paint, kPatternId) != 0) {
    graphicState_.SetPenPattern(stream_.get(), kPatternId);
  } else {
    graphicState_.SetPenNull(stream_.get());
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetBrushPaint(GPaint& paint) {
  brushKind_ = 2;
  if (stream_ == nullptr) return TakeLatchedError();
  if (DownloadPattern(paint, kPatternId) != 0) {
    graphicState_.SetBrushPattern(stream_.get(), kPatternId);
  } else {
    graphicState_.SetBrushNull(stream_.get());
  }
  return TakeLatchedError();
}

// ---- line style and fill rule ----------------------------------------------------------

uint16_t GKestrin::SetCap(GCap& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  switch (attribute.GetStyle()) {
    case GCap::kRound: graphicState_.SetLineCap(stream_.get(), 1); break;
    case GCap::kSquare: graphicState_.SetLineCap(stream_.get(), 2); break;
    case GCap::kButt: graphicState_.SetLineCap(stream_.get(), 0); break;
    default: break;
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetJoint(GJoint& attribute) {
  attribute.SetState(0);
  const int32_t style = attribute.GetStyle();
  if (stream_ != nullptr && style >= 0 && style <= 3) graphicState_.SetLineJoin(stream_.get(), static_cast<uint8_t>(style));
  return TakeLatchedError();
}

uint16_t GKestrin::SetMiterJoint(GMiterJoint& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  graphicState_.SetMiterLimit(stream_.get(), XLToUInt16(std::trunc(static_cast<double>(attribute.GetMiterLimit()))));
  graphicState_.SetLineJoin(stream_.get(), 0);
  return TakeLatchedError();
}

uint16_t GKestrin::SetFillMode(GFillMode& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  if (attribute.GetMode() == GFillMode::kEvenOdd) graphicState_.SetFillMode(stream_.get(), 1);
  if (attribute.GetMode() == GFillMode::kNonZeroWinding) graphicState_.SetFillMode(stream_.get(), 0);
  return TakeLatchedError();
}

// ---- clips -------------------------------------------------------------------------------
//
// Rectangles are 16-bit device values, which the sint16 forms take as they are.

void GKestrin::WriteClipMode(int32_t fillRule) {
  if (fillRule == GClip::kNonZeroWinding) graphicState_.SetClipMode(stream_.get(), 0);
  if (fillRule == GClip::kEvenOdd) graphicState_.SetClipMode(stream_.get(), 1);
}

uint16_t GKestrin::SetClipToPage(GClipToPage& attribute) {
  attribute.SetState(0);
  if (stream_ != nullptr) XLWriteSetClipToPage(stream_.get());
  return TakeLatchedError();
}

uint16_t GKestrin::SetClipToPath(GClipToPath& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  GPathGraphic* path = attribute.GetPath();
  // Without an outline there is nothing to clip to; the page stays whole.
  if (path == nullptr) {
    XLWriteSetClipToPage(stream_.get());
    return TakeLatchedError();
  }
  GCountedPtr hold(path);
  SetPageMarked(true);
  WriteClipMode(attribute.GetFillRule());
  uint16_t drawn = path->Execute(*this);
  XLWriteSetClipReplace(stream_.get(), ClipRegionOf(attribute));
  SetPageMarked(false);
  uint16_t code = TakeLatchedError();
  return code != 0 ? code : drawn;
}

uint16_t GKestrin::SetClipToRectangles(GClipToRectangle& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  XLStream* s = stream_.get();
  WriteClipMode(attribute.GetFillRule());
  const std::vector<GRect>& rects = attribute.GetRectangles();
  if (rects.size() == 1) {
    XLWriteSetClipRectangleSInt16(s, rects[0].left, rects[0].top, rects[0].right, rects[0].bottom,
                                  ClipRegionOf(attribute));
  } else if (rects.size() > 1) {
    XLWriteNewPath(s);
    for (const GRect& r : rects) XLWriteRectanglePathSInt16(s, r.left, r.top, r.right, r.bottom);
    XLWriteSetClipReplace(s, ClipRegionOf(attribute));
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetClipToSingleRectangle(GClipToSingleRectangle& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  WriteClipMode(attribute.GetFillRule());
  const GRect r = attribute.GetRectangle();
  XLWriteSetClipRectangleSInt16(stream_.get(), r.left, r.top, r.right, r.bottom, ClipRegionOf(attribute));
  return TakeLatchedError();
}

// ---- colour controls, raster operation, transform ------------------------------------

uint16_t GKestrin::SetColorMap(GColorMap& attribute) {
  attribute.SetState(0);
  if (stream_ != nullptr) XLWriteVendorColorMap(stream_.get(), ResolveControl(attribute, GColorMap::kTableId), 0);
  return TakeLatchedError();
}

uint16_t GKestrin::SetHalftone(GHalftone& attribute) {
  attribute.SetState(0);
  if (stream_ != nullptr) XLWriteVendorHalftone(stream_.get(), ResolveControl(attribute, GHalftone::kTableId), 0);
  return TakeLatchedError();
}

uint16_t GKestrin::SetRasterOperation(GRasterOperation& attribute) {
  attribute.SetState(0);
  if (stream_ == nullptr) return TakeLatchedError();
  XLStream* s = stream_.get();
  const uint16_t rop = attribute.GetRop();
  if (attribute.GetKind() == GRasterOperation::kTernary) {
    graphicState_.SetROP(s, static_cast<uint8_t>(rop));
  } else if (attribute.GetKind() == GRasterOperation::kQuaternary) {
    transparentMode_ = rop >= 0xA000 && rop <= 0xAFFF ? 1 : 0;
    graphicState_.SetPatternTxMode(s, static_cast<uint8_t>(transparentMode_));
    graphicState_.SetSourceTxMode(s, static_cast<uint8_t>(transparentMode_));
    graphicState_.SetROP(s, static_cast<uint8_t>(rop));
  }
  return TakeLatchedError();
}

uint16_t GKestrin::SetTransform(GTransformAttribute& attribute) {
  attribute.SetState(0);
  NoteTransform(attribute);
  if (stream_ == nullptr || !InPage()) return TakeLatchedError();
  XLStream* s = stream_.get();
  XLWriteSetPageDefaultCTM(s);
  const GTransformAttribute::Offset offset = attribute.GetOffset();
  XLWriteSetPageOrigin(s, offset.first, offset.second);
  // A composed rotation may lie outside 0..359.
  XLWriteSetPageRotation(s, attribute.GetNormalizedRotation());
  const GTransformAttribute::Scale scale = attribute.GetScale();
  XLWriteSetPageScale(s, scale.first, scale.second);
  return TakeLatchedError();
}

uint16_t GKestrin::LevelValue(uint16_t mix) { return kMixRops[(mix + 15u) % 16u]; }
