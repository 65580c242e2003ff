#include "pipeline/pdl.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/component.h"
#include "core/configuration.h"
#include "core/provider.h"
#include "pipeline/clip.h"
#include "pipeline/documentcommands.h"
#include "pipeline/geometry.h"
#include "pipeline/jobcommands.h"
#include "pipeline/kernelgraphics.h"
#include "pipeline/outputport.h"
#include "pipeline/printer.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/transform.h"
#include "settings/devicefonts.h"
#include "settings/enumattribute.h"
#include "settings/media.h"
#include "settings/numericsetting.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/rangeattribute.h"
#include "settings/valueattribute.h"

// ---- GPrinterMemory ---------------------------------------------------------------------

uint32_t GPrinterMemory::SetLimit(uint32_t limit) {
  used_ = 0;
  limit_ = limit;
  return limit_;
}

uint32_t GPrinterMemory::ResetUsed() {
  used_ = 0;
  return limit_;
}

GPrinterMemory::Reservation GPrinterMemory::Reserve(uint32_t bytes) {
  if (bytes > GetFree()) {
    // The font is on the printer all the same; a full budget makes the next
    // reservation fail, so that the font code evicts first.
    used_ = limit_;
    return {false, 0};
  }
  used_ += bytes;
  return {true, GetFree()};
}

uint32_t GPrinterMemory::Release(uint32_t bytes) {
  used_ = bytes > used_ ? 0 : used_ - bytes;
  return GetFree();
}

// ---- construction ----------------------------------------------------------------------

GPDL::GPDL() : ownDeviceFonts_(new GDeviceFontListComposite) {}

GPDL::GPDL(const std::string& name, GState* settings, GConfiguration* configuration, const int32_t& id,
           int32_t addOnListId, int32_t addOnKind, int32_t addOnMode)
    : GPeripheralComposite(name, settings, configuration, id, addOnListId, addOnKind, addOnMode),
      ownDeviceFonts_(new GDeviceFontListComposite) {}

GPDL::GPDL(const GPDL& other)
    : GPeripheralComposite(other),
      GPaintVisitor(other),
      documentFlag_(other.documentFlag_),
      scanLineFlag_(other.scanLineFlag_),
      ownDeviceFonts_(new GDeviceFontListComposite),
      pathDepth_(other.pathDepth_),
      pageMarked_(other.pageMarked_) {
  SetPortPolling(other.IsPortPolling());
}

GPDL::~GPDL() = default;

void GPDL::DeleteFontHelpers() {
  residentFonts_ = NoObject();
  glyphIds_ = NoObject();
}

// ---- document ------------------------------------------------------------------------

uint16_t GPDL::DocumentStart(GDocumentStart& command) {
  documentFlag_ = 1;
  job_ = command.GetJob();
  output_.Reset();
  if (GOutputPort* carried = command.GetPort()) {
    SetPort(carried, false);
  } else {
    GOutputPort* port = GetProviderRegistry().CreatePort(job_, command.GetPortName(), 0);
    // An unusable port stays ours until it is replaced, reset or destroyed.
    SetPort(port, true);
    if (port == nullptr || !port->IsValid()) return kNoUsablePort;
    command.SetPort(port);
  }
  if (OwnsPort()) {
    if (uint16_t code = GetPort()->Open(command.GetDocumentName()); code != 0) return code;
  }
  SetUpMemory();
  return 0;
}

void GPDL::SetUpMemory() {
  GConfiguration* configuration = GetConfiguration();
  MPersistentComponent* node = configuration != nullptr ? configuration->FindById(kWorkSpaceAttributeId) : nullptr;
  int32_t units = -1;
  if (auto* value = dynamic_cast<GValueAttribute*>(node)) units = value->GetValue();
  if (auto* range = dynamic_cast<GRangeAttribute*>(node)) units = range->GetValue();
  // A negative work space is no setting at all.
  if (units >= 0) {
    memory_.SetLimit(static_cast<uint32_t>(units) * kWorkSpaceUnit);
  } else {
    memory_.ResetUsed();
  }
}

uint16_t GPDL::PageStart(GPageStart&) { return 0; }

// ---- configuration ---------------------------------------------------------------------

GConfiguration* GPDL::DeviceConfiguration() const {
  for (GPeripheral* dependent : GetDependents()) {
    if (dependent->IsKindOf(GPrinter::kClassId)) return dependent->GetConfiguration();
  }
  return GetConfiguration();
}

MPersistentComponent* GPDL::FindConfigurationNode(int32_t id) {
  GConfiguration* own = GetConfiguration();
  if (own != nullptr) {
    if (MPersistentComponent* node = own->FindById(id)) return node;
  }
  GConfiguration* device = DeviceConfiguration();
  return device != nullptr && device != own ? device->FindById(id) : nullptr;
}

// ---- page state ------------------------------------------------------------------------

void GPDL::ResetGraphicState(GState* page, int32_t stateGroupId) {
  sentTransform_.reset();
  GState* state = GetSettingsGroup(stateGroupId);
  if (state == nullptr) return;
  GState* settings = GetSettings();
  auto* defaults = settings != nullptr ? dynamic_cast<GState*>(settings->FindById(stateGroupId)) : nullptr;
  if (defaults != nullptr && state != defaults) {
    state->Clear();
    GChildVector items = defaults->Children();
    for (const GCountedPtr& item : items.Items()) state->Add(item->DeepCopy());
  }
  // The page's transform (the printable area's origin, and what page filters
  // add) goes to every page, with or without model defaults. The copy is
  // owned until the state holds it.
  auto* transform = page != nullptr ? dynamic_cast<GAttribute*>(page->FindByClassId(kTransformClassId)) : nullptr;
  if (transform != nullptr) {
    GOwned<GAttribute> copy(static_cast<GAttribute*>(transform->DeepCopy()));
    copy->SetState(1);
    if (MPersistentComponent* old = state->RemoveByClassId(kTransformClassId)) DeleteIfUnreferenced(old);
    state->Add(copy.release());
  }
  MarkPending(state);
}

void GPDL::MarkPending(GAttributeComposite* group) {
  if (group == nullptr) return;
  group->MarkAll();
  for (const GCountedPtr& child : group->Children().Items()) {
    if (auto* nested = dynamic_cast<GAttributeComposite*>(child.Get())) MarkPending(nested);
  }
}

// ---- generator operations --------------------------------------------------------------

uint32_t GPDL::ReleasePrinterMemory(uint32_t bytes) { return memory_.Release(bytes); }

GPrinterMemory::Reservation GPDL::ReservePrinterMemory(uint32_t bytes) { return memory_.Reserve(bytes); }

GCommand* GPDL::Process(GCommand* command) {
  if (command == nullptr || !IsActive()) return command;
  if (command->IsComposite() != 0) return GPeripheral::Process(command);
  GCountedRef held(command);
  auto stopped = [&held]() {
    RWClassID id = held.Get() != nullptr ? held.Get()->isA() : 0;
    return id == GNoCommand::kClassId || id == GErrorCommand::kClassId;
  };
  auto runChildren = [this, &held, &stopped]() {
    // A snapshot of the handles: a child may change the list.
    const std::vector<GCountedPtr> children = Children().Items();
    for (const GCountedPtr& handle : children) {
      if (stopped()) return;
      auto* child = static_cast<GPeripheral*>(handle.Get());
      if (!child->IsActive()) continue;
      GCountedPtr hold(child);
      child->ProcessHeld(held);
    }
  };
  auto runSelf = [this, &held]() {
    auto* current = static_cast<GCommand*>(held.Get());
    GCommand* result = GPeripheral::Process(current);
    if (result != current) held = result;
  };
  RWClassID id = command->isA();
  if (id == GDocumentEnd::kClassId || id == GPageEnd::kClassId) {
    runChildren();
    runSelf();
    // Output the port refused fails the page and the document even when the
    // failed command's own answer did not come back this way (a page replayed
    // from its spool file): the sink's failure stays latched until the next
    // document.
    if (!stopped() && output_.Sink().Failed())
      held = WrapError(output_.Sink().Error(), static_cast<GCommand*>(held.Get()));
  } else {
    runSelf();
    runChildren();
  }
  auto* result = static_cast<GCommand*>(held.Get());
  held.Reset();
  return result;
}

namespace {

// The page bound without a current media: the largest coordinate there is.
constexpr int32_t kOpenBound = 32767;

// The first clip in the group or the bundles it holds.
GClip* FindClip(GAttributeComposite* group) {
  if (group == nullptr) return nullptr;
  GChildVector children = group->Children();
  for (const GCountedPtr& child : children.Items()) {
    if (auto* found = dynamic_cast<GClip*>(child.Get())) return found;
    if (auto* nested = dynamic_cast<GAttributeComposite*>(child.Get()))
      if (GClip* found = FindClip(nested)) return found;
  }
  return nullptr;
}

// A page coordinate, cut to what a bound holds.
int16_t PageBound(double value) {
  if (!(value > -kOpenBound)) return -kOpenBound;
  if (!(value < kOpenBound)) return kOpenBound;
  return static_cast<int16_t>(std::trunc(value));
}

// The media's printable area taken back through the page's transform into
// the page's own units: the device point d is offset + s * turn(p). Without
// a transform the page lies at the printable area's origin, unscaled.
GRect PrintableInPage(const GMedia& media, const GTransformAttribute* transform) {
  const GMediaPoint o = media.ImageableOrigin();
  const GMediaSize size = media.ImageableSize();
  double tx = o.x, ty = o.y, sx = 1.0, sy = 1.0;
  int32_t turn = 0;
  if (transform != nullptr) {
    tx = transform->GetOffset().first;
    ty = transform->GetOffset().second;
    sx = static_cast<double>(transform->GetScale().first);
    sy = static_cast<double>(transform->GetScale().second);
    turn = transform->GetNormalizedRotation();
  }
  if (sx == 0) sx = 1.0;
  if (sy == 0) sy = 1.0;
  double left = kOpenBound, top = kOpenBound, right = -kOpenBound, bottom = -kOpenBound;
  for (const auto& [dx, dy] : {std::pair<double, double>{o.x, o.y}, {o.x + size.width, o.y},
                               {o.x, o.y + size.height}, {o.x + size.width, o.y + size.height}}) {
    const double u = dx - tx, v = dy - ty;
    double px = u, py = v;
    switch (turn) {
      case 90: px = -v, py = u; break;
      case 180: px = -u, py = -v; break;
      case 270: px = v, py = -u; break;
      default: break;
    }
    px /= sx;
    py /= sy;
    left = std::min(left, px), right = std::max(right, px);
    top = std::min(top, py), bottom = std::max(bottom, py);
  }
  return GRect{PageBound(left), PageBound(top), PageBound(right), PageBound(bottom)};
}

}  // namespace

GClip* GPDL::GraphicClip(GAttributeComposite* group) { return FindClip(group); }

bool GPDL::RasterBound(const GMedia* media, bool evenOddClips, GRect* bound) {
  GState* state = GetSettingsGroup(kGraphicStateGroupId);
  *bound = GRect{0, 0, kOpenBound, kOpenBound};
  if (media != nullptr) {
    if (sentTransform_) {
      const GTransformAttribute sent(static_cast<int16_t>(sentTransform_->rotation), sentTransform_->offset,
                                     sentTransform_->scale);
      *bound = PrintableInPage(*media, &sent);
    } else {
      *bound = PrintableInPage(*media, nullptr);
    }
  }
  GRect clipBounds;
  GClip* clip = FindClip(state);
  if (clip != nullptr && (evenOddClips || clip->GetFillRule() != GClip::kEvenOdd) &&
      clip->GetRegion() != GClip::kExterior && clip->GetBounds(clipBounds)) {
    *bound = IntersectRectangles(clipBounds, *bound);
    return int32_t{bound->right} - bound->left > 0 && int32_t{bound->bottom} - bound->top > 0;
  }
  return true;
}

bool GPDL::VisibleRaster(const GRasterGraphic& graphic, const GMedia* media, bool evenOddClips, GRect* source,
                         GRect* destination) {
  // The id the crop's clip attribute carries.
  constexpr int32_t kCropClipId = 177;
  GRect bound;
  if (!RasterBound(media, evenOddClips, &bound)) return false;
  const GClipToSingleRectangle crop(bound, GClip::kNonZeroWinding, GClip::kInterior, kCropClipId);
  graphic.ClipRectangles(&crop, *source, *destination);
  auto hasArea = [](const GRect& r) { return int32_t{r.right} - r.left > 0 && int32_t{r.bottom} - r.top > 0; };
  return hasArea(*source) && hasArea(*destination);
}

// Each part of a text call carries its own clip, brush and raster operation
// (the text in its colour, the opaque box in the background's): they are
// merged and applied before the part is drawn, as for any graphic.
uint16_t GPDL::DrawText(GTextGraphic& graphic) {
  for (uint32_t i = 0; i < graphic.Count(); ++i) {
    GGraphic* part = graphic.At(i);
    if (part == nullptr) continue;
    if (GState* group = part->GetAttributes()) {
      GCountedRef hold(group);
      MergeAttributes(group);
      if (const uint16_t code = ApplyAttributeGroup(group->GetId()); code != 0) return code;
    }
    if (const uint16_t code = part->Execute(*this); code != 0) return code;
  }
  return 0;
}

uint16_t GPDL::QueryFontSupport(GFont&) { return 1; }

uint16_t GPDL::MatchDeviceFont(const GFontInfo&, int32_t, int32_t, const std::string** outData, int32_t, int32_t,
                               const GDeviceFontDescription** outDescription) {
  if (outData != nullptr) *outData = nullptr;
  if (outDescription != nullptr) *outDescription = nullptr;
  return 1;
}

uint16_t GPDL::LevelValue(uint16_t mix) {
  static constexpr uint16_t kLevels[16] = {0, 5, 10, 15, 80, 85, 90, 95, 160, 165, 170, 175, 240, 245, 252, 255};
  return kLevels[static_cast<uint16_t>(mix - 1) & 0x0F];
}

int32_t GPDL::AcceptsFontSelection() { return 0; }

bool GPDL::TrustedRawData(int32_t id, std::vector<std::string>* texts) {
  static constexpr int32_t kPrinterLevelGroups[] = {AttributeId::PhysicalGroup, AttributeId::StorageGroup,
                                                    AttributeId::Group368};
  MPersistentComponent* node = nullptr;
  if (GState* settings = GetSettings()) node = settings->FindById(id);
  if (node == nullptr) node = FindConfigurationNode(id);
  if (node == nullptr) {
    if (GState* working = GetWorkingSettings()) {
      for (int32_t groupId : kPrinterLevelGroups) {
        MPersistentComponent* group = working->FindById(groupId);
        if (group != nullptr && (node = group->FindById(id)) != nullptr) break;
      }
    }
  }
  if (node == nullptr) return false;
  texts->clear();
  std::string text;
  if (TextSettingOf(node, &text)) {
    texts->push_back(std::move(text));
    return true;
  }
  MComponentIterator* children = node->CreateIterator();
  while (children != nullptr && children->Advance()) {
    if (TextSettingOf(children->Current(), &text)) texts->push_back(text);
  }
  delete children;
  return true;
}

uint16_t GPDL::SetValueAttribute(GValueAttribute& attribute) {
  attribute.SetState(0);
  return AttributeVisitAnswer();
}

uint16_t GPDL::SetStringAttribute(GStringAttribute& attribute) {
  attribute.SetState(0);
  return AttributeVisitAnswer();
}

uint16_t GPDL::SetEnumAttribute(GEnumAttribute& attribute) {
  attribute.ClearAll();
  return AttributeVisitAnswer();
}

uint16_t GPDL::SetRangeAttribute(GRangeAttribute& attribute) {
  attribute.SetState(0);
  return AttributeVisitAnswer();
}

// ---- printer-resident fonts ------------------------------------------------------------

GDeviceFontListComposite* GPDL::GetDeviceFontList() {
  GConfiguration* configuration = GetConfiguration();
  auto* lists = dynamic_cast<GDeviceFontListComposite*>(
      configuration != nullptr ? configuration->FindById(kDeviceFontListId) : nullptr);
  deviceFonts_.Assign(lists != nullptr ? lists : new GDeviceFontListComposite);
  return DeviceFonts();
}

GDeviceFontListComposite* GPDL::DeviceFonts() const { return deviceFonts_.As<GDeviceFontListComposite>(); }

GDeviceFontListComposite* GPDL::OwnDeviceFonts() const { return ownDeviceFonts_.As<GDeviceFontListComposite>(); }

int32_t GPDL::FindDeviceFont(FontMatch match, void* query, const GDeviceFontDescription** found) {
  GDeviceFontListComposite* lists = DeviceFonts();
  if (lists == nullptr) lists = GetDeviceFontList();
  for (const GCountedPtr& handle : lists->Lists().Children()) {
    auto* list = dynamic_cast<GDeviceFontList*>(handle.Get());
    if (list != nullptr && list->FindIf(match, query, found) == 1) return 1;
  }
  return 0;
}

// ---- output ----------------------------------------------------------------------------

uint16_t GPDL::WriteOutput(const void* bytes, uint32_t length) { return output_.Put(GetPort(), bytes, length); }

uint16_t GPDL::FlushOutput() { return output_.Flush(GetPort()); }

uint16_t GPDL::DeliverOutput(const void* bytes, uint32_t length, uint32_t extra) {
  return output_.Sink().Deliver(GetPort(), bytes, length, extra);
}

// ---- persistence -----------------------------------------------------------------------

uint32_t GPDL::binaryStoreSize() const { return GPeripheralComposite::binaryStoreSize() + 18; }

void GPDL::saveGuts(RWvostream& stream) const {
  GPeripheralComposite::saveGuts(stream);
  stream << kVersion << documentFlag_ << scanLineFlag_ << pathDepth_ << pageMarked_;
}

void GPDL::restoreGuts(RWvistream& stream) {
  GPeripheralComposite::restoreGuts(stream);
  DeleteFontHelpers();
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  int32_t documentFlag = 0;
  int32_t scanLineFlag = 0;
  int16_t pathDepth = 0;
  int32_t pageMarked = 0;
  stream >> documentFlag >> scanLineFlag >> pathDepth >> pageMarked;
  if (stream.fail()) return;
  documentFlag_ = documentFlag;
  scanLineFlag_ = scanLineFlag;
  pathDepth_ = pathDepth;
  pageMarked_ = pageMarked;
}

void GPDL::SaveStoredForm(RWvostream& stream, int32_t version, const StoredForm& form) {
  stream << version << form.word << form.portError << form.writeEnabled << form.xResolution << form.yResolution
         << form.colour;
}

bool GPDL::ReadStoredForm(RWvistream& stream, StoredForm& form) {
  StoredForm read;
  stream >> read.word >> read.portError >> read.writeEnabled >> read.xResolution >> read.yResolution >> read.colour;
  if (stream.fail()) return false;
  form = read;
  return true;
}

bool GPDL::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  if (!GPeripheralComposite::IsDeepEqual(other)) return false;
  auto* that = dynamic_cast<const GPDL*>(other);
  return that != nullptr && that->documentFlag_ == documentFlag_ && that->scanLineFlag_ == scanLineFlag_ &&
         that->pathDepth_ == pathDepth_ && that->pageMarked_ == pageMarked_;
}
