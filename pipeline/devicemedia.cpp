// The media records of the job's document and page groups: the media for a
// paper id, the same media at another angle, the printable area.
#include "core/configuration.h"
#include "pipeline/device.h"
#include "settings/state.h"
#include "pipeline/transform.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/customsize.h"
#include "settings/media.h"
#include "settings/mediapool.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "core/capabilities.h"

#include <memory>

namespace {

namespace A = AttributeId;

// The range is inclusive and holds 1000 keys, 0x4000 to 0x43E7. MediaForPaperId answers null for a
// key in it that the user's list lacks; it does not fall back to the pool.
bool IsCustomId(MediaKey key) { return key >= 0x4000 && key <= 0x43E7; }

// Answers a pointer borrowed from the settings tree, so callers build a media record from it and
// never delete it. The first entry with the key wins; null settings or a missing list give null.
GCustomMediaSize* FindCustomSize(MPersistentComponent* settings, MediaKey key) {
  MPersistentComponent* list = settings != nullptr ? settings->FindById(A::UserCustomSizes) : nullptr;
  if (list == nullptr) return nullptr;
  std::unique_ptr<MComponentIterator> it(list->CreateIterator());
  while (it != nullptr && it->Advance()) {
    auto* size = dynamic_cast<GCustomMediaSize*>(it->Current());
    if (size != nullptr && size->GetMediaKey() == key) return size;
  }
  return nullptr;
}

int16_t ValueIn(MPersistentComponent* tree, int32_t id, int16_t fallback) {
  return FindValueOr(tree, id, fallback);
}

// An attribute the group lacks is not added, unlike the set lambda in AdjustForLargePaper.
void SetValueIn(MPersistentComponent* group, int32_t id, int16_t value) {
  if (auto* v = FindValueAttribute(group, id)) v->SetValue(value);
}

}  // namespace

GMedia* GDevice::MediaForPaperId(MediaKey key) {
  GAttributeComposite* settings = GetJobSettings();
  GMedia* media = nullptr;
  if (IsCustomId(key)) {
    GCustomMediaSize* size = FindCustomSize(settings, key);
    if (size == nullptr) return nullptr;
    media = BuildCustomMediaForJob(*size, settings, GetDeviceConfiguration());
  } else {
    if (settings == nullptr) return nullptr;
    auto* orientation = FindValueAttribute(settings, A::Orientation);
    auto* x = FindValueAttribute(settings, A::ResolutionX);
    auto* y = FindValueAttribute(settings, A::ResolutionY);
    if (orientation == nullptr || x == nullptr || y == nullptr) return nullptr;
    media = StandardMedia(key, orientation->GetValue(), static_cast<uint16_t>(x->GetValue()),
                          static_cast<uint16_t>(y->GetValue()));
  }
  // PrintableArea may delete the record it is given, so the pointer has to be replaced by its
  // answer.
  if (media != nullptr && ValueIn(settings, A::EdgeToEdge, 0) == 1) media = PrintableArea(media);
  return media;
}

// The pool keeps its own record and a deep copy goes out, so callers may change the id, strings or
// orientation without touching the pool. No pool or no match gives null.
GMedia* GDevice::StandardMedia(MediaKey key, int32_t orientation, uint16_t resolutionX, uint16_t resolutionY) {
  GMediaPool* pool = GetEffectiveMediaPool();
  GMedia* found = pool != nullptr ? pool->FindMedia(key, orientation, resolutionX, resolutionY) : nullptr;
  return found != nullptr ? static_cast<GMedia*>(found->DeepCopy()) : nullptr;
}

// The given record is deleted only when nothing holds it: a borrowed pool
// record stays in its pool.
GMedia* GDevice::PrintableArea(GMedia* media) {
  if (media == nullptr) return nullptr;
  GConfiguration* configuration = GetDeviceConfiguration();
  int32_t m1 = ValueIn(configuration, 501, 0);
  int32_t m2 = ValueIn(configuration, 502, 0);
  const int32_t angle = NormalizeAngle(media->GetOrientation());
  // The two margins trade places at 90 and 270 degrees because the resolutions and paper size are
  // used as the record gives them.
  if (angle != 0 && angle != 180) std::swap(m1, m2);
  // Margins count in ten-thousandths of the resolution, truncated: at resolution 600 a margin of
  // 250 gives 600 * 250 / 10000 = 15 dots. The area loses this on both sides, 30 dots in all, and
  // its origin moves by 15.
  const int32_t x = media->GetResolutionX() * m1 / 10000;
  const int32_t y = media->GetResolutionY() * m2 / 10000;
  const GMediaSize paper = media->PaperSize();
  const GMediaSize area{static_cast<int16_t>(paper.width - 2 * x), static_cast<int16_t>(paper.height - 2 * y)};
  auto* result = new GMedia(media->NameString().c_str(), paper, area,
                            GMediaPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}, media->GetOrientation(),
                            media->GetMediaKey(), media->GetResolutionX(), media->GetResolutionY(), 190,
                            media->GetCode(), media->String1().c_str(), media->String2().c_str());
  // This has to come last, since the new record is built from the old one's name, strings and
  // sizes.
  DeleteIfUnreferenced(media);
  return result;
}

// The angle is compared as given with the media's normalised one, so pass a normalised angle. When
// no record exists for the new angle the media stays as it was.
void GDevice::ReorientMedia(GMedia* media, int32_t angle) {
  if (media == nullptr || NormalizeAngle(media->GetOrientation()) == angle) return;
  const MediaKey key = media->GetMediaKey();
  GMedia* other = nullptr;
  if ((key & 0x8000) == 0 && key < 0x4000) {
    other = StandardMedia(key, angle, media->GetResolutionX(), media->GetResolutionY());
  } else if (GCustomMediaSize* size = FindCustomSize(GetJobSettings(), key)) {
    other = BuildCustomMedia(*size, GetDeviceConfiguration(), static_cast<int16_t>(media->GetResolutionX()),
                             static_cast<int16_t>(media->GetResolutionY()), angle);
  }
  if (other == nullptr) return;
  // The assignment below brings in the other record's id, while the group finds the media by the
  // id it already has.
  const int32_t id = media->GetId();
  *media = *other;
  media->SetId(id);
  DeleteIfUnreferenced(other);
}

// Replaces the group's paper key with a full media record under the CurrentMedia id. The key has
// to be a value attribute that MediaForPaperId can resolve.
void GDevice::ApplyPageMedia(GState* group, GAttributeComposite* job364) {
  if (group == nullptr) return;
  // Owned here until handed on: memory running out part way leaks nothing.
  std::unique_ptr<MPersistentComponent> removed(group->RemoveById(A::PaperSizeKey));
  auto* paper = dynamic_cast<GValueAttribute*>(removed.get());
  std::unique_ptr<GMedia> media(paper != nullptr ? MediaForPaperId(paper->GetValue()) : nullptr);
  // Without a media record the removed attribute goes back, so the group keeps its paper key.
  if (media == nullptr) {
    if (removed != nullptr) group->Add(removed.release());
    return;
  }
  removed.reset();
  media->SetId(A::CurrentMedia);
  // Page counters below firstSheet belong to the first sheet: 2 for one-sided jobs, 3 for duplex.
  // Duplex with 4 pages per side gives 2 * 4 + 1 = 9, so counters up to 8 still count. Booklets
  // keep 2.
  int32_t firstSheet = 2;
  GAttributeComposite* job362 = JobGroup(A::PrintingGroup);
  if (ValueIn(job362, A::Duplex, 0) != 0 && ValueIn(job362, A::BookletPrinting, 0) == 0) {
    MPersistentComponent* nup = JobGroup(A::NupGroup);
    firstSheet = nup != nullptr ? 2 * ValueIn(nup, A::NupPages, 1) + 1 : 3;
  }
  // Later pages take their string from PaperSourceName only when UseDiffFirstPage is 1 and no
  // override is set; in all other cases MediaType is used.
  const bool first = PageCounter() < firstSheet || FirstSheetOverride() == 1 || ValueIn(job364, A::UseDiffFirstPage, 0) != 1;
  auto* type = dynamic_cast<GStringAttribute*>(job364 != nullptr ? job364->FindById(first ? A::MediaType : A::PaperSourceName) : nullptr);
  if (type != nullptr) media->SetString2(type->String().c_str());
  if (PageCounter() != 0) {
    const GMediaPoint origin = media->ImageableOrigin();
    group->Add(new GTransformAttribute(0, GTransformAttribute::Offset{origin.x, origin.y},
                                       GTransformAttribute::Scale{1.0f, 1.0f}));
  }
  // The group takes ownership here, so the origin above has to be read before the release.
  group->Add(media.release());
}

// Works only on a paper that has a Windows code and is not available at this orientation and
// resolution; otherwise the group stays unchanged. The group must not be null.
void GDevice::AdjustForLargePaper(GState* group) {
  MPersistentComponent* resolution = group->FindById(A::Resolution);
  const uint16_t x = static_cast<uint16_t>(ValueIn(resolution, A::ResolutionX, 600));
  const uint16_t y = static_cast<uint16_t>(ValueIn(resolution, A::ResolutionY, 600));
  const int32_t orientation = ValueIn(group, A::Orientation, 0);
  const MediaKey paper = ValueIn(group, A::PaperSizeKey, 0);
  uint16_t code = 0;
  if (MediaKeyToWindowsPaper(paper, &code) == 0) return;
  if (IsPaperAvailable(orientation, x, y, 0, code) != 0) return;
  // Code 39, for example, is scaled to 23 and 44 to 43; a code not listed falls to 1.
  const int16_t target = code == 22 || code == 39 ? 23 : code == 44 ? 43 : 1;
  auto set = [&](int32_t id, int16_t value) {
    if (auto* v = FindValueAttribute(group, id)) v->SetValue(value);
    else group->Add(new GValueAttribute(value, id));
  };
  set(A::ScalePage, target);
  set(A::TargetPaperSize, 1);
  set(A::FitToOtherSize, 1);
  ResetLayoutFeatures(group);
}

// Returns pages per side, scale and booklet to their neutral values, touching only attributes that
// are present and differ.
void GDevice::ResetLayoutFeatures(GState* group) {
  if (ValueIn(group, A::NupPages, 1) != 1) SetValueIn(group, A::NupPages, 1);
  if (ValueIn(group, A::ScaleChoice, 100) != 100) SetValueIn(group, A::ScaleChoice, 100);
  MPersistentComponent* capabilities = GetDeviceConfiguration() != nullptr ? GetDeviceConfiguration()->FindById(112) : nullptr;
  auto* caps = dynamic_cast<GCapabilities*>(capabilities != nullptr ? capabilities->FindById(135) : nullptr);
  // TrueType as bitmap survives only when the capabilities exist and have bit 0 set; a missing
  // capability record turns it off.
  if (ValueIn(group, A::TrueTypeAsBitmap, 0) != 0 && (caps == nullptr || caps->TestBit(0) == 0))
    SetValueIn(group, A::TrueTypeAsBitmap, 0);
  if (ValueIn(group, A::BookletPrinting, 0) != 0) SetValueIn(group, A::BookletPrinting, 0);
}
