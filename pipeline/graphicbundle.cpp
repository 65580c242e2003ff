#include "pipeline/graphicbundle.h"

#include "core/restorehead.h"
#include "core/storedrow.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/pen.h"
#include "pipeline/restoredobject.h"
#include "pipeline/transform.h"

PRN_REGISTER_CLASS(GGraphicBundle);

void GGraphicBundle::saveGuts(RWvostream& stream) const {
  // GState's level (its version) and this class's in one row, as restoreGuts
  // reads them: every drawing call stored writes a bundle.
  GAttributeComposite::saveGuts(stream);
  PutStoredRow(stream, GState::kVersion, kVersion);
}

void GGraphicBundle::restoreGuts(RWvistream& stream) {
  // Every drawing call read back restores a bundle: the group's children,
  // the attribute classes drawing calls put into bundles, have their kinds
  // told by their class ids.
  const bool read = RestoreChildren(stream, [](RWvistream& s) {
    return ReadKnownObject<MPersistentComponent, GRasterOperation, GClipToPage, GClipToSingleRectangle, GPen, GBrush,
                           GNoPen, GNoBrush, GCap, GJoint, GMiterJoint, GFillMode, GDashedPen, GClipToPath,
                           GClipToRectangle, GTransformAttribute>(s);
  });
  if (!read) return;
  // GState's level (its version) and this class's, read in one.
  int32_t versions[2] = {0, 0};
  stream.get(versions, 2);
  // No fields follow this class's version, so any version reads alike.
  if (stream.good()) HeadVersionIs(stream, versions[0], GState::kVersion);
}

// Inlined into each set: a bundle takes five to seven sets per drawing call,
// and the call would cost as much as the search.
[[gnu::always_inline]] inline void GGraphicBundle::SetStandard(MPersistentComponent* attribute, int32_t id) {
  if (attribute == nullptr) return;
  attribute->SetId(id);
  // Each standard id belongs to one kind. While no child holds the id (a
  // bundle being built, once per drawing call) the attribute is appended
  // without the search by kind and its virtual calls; otherwise Add's
  // replacement rules apply.
  for (const GCountedPtr& child : Children().Items()) {
    if (child.Get()->GetId() == id) {
      Add(attribute);
      return;
    }
  }
  // A full list does not take it.
  if (!MutableChildren().Append(attribute)) DeleteIfUnreferenced(attribute);
}

template <typename T>
T* GGraphicBundle::RemoveStandard(int32_t id) {
  // Only an attribute of the asked kind is handed out; a copy keeps the class.
  T* held = dynamic_cast<T*>(FindById(id));
  if (held == nullptr) return nullptr;
  return static_cast<T*>(Remove(held));
}

template <typename T>
T* GGraphicBundle::GetStandard(int32_t id) {
  return dynamic_cast<T*>(FindById(id));
}

void GGraphicBundle::SetBrush(GBrush* brush) { SetStandard(brush, kBrushId); }
void GGraphicBundle::SetCap(GCap* cap) { SetStandard(cap, kCapId); }
void GGraphicBundle::SetClip(GClip* clip) { SetStandard(clip, kClipId); }
void GGraphicBundle::SetFillMode(GFillMode* mode) { SetStandard(mode, kFillModeId); }
void GGraphicBundle::SetJoint(GJoint* joint) { SetStandard(joint, kJointId); }
void GGraphicBundle::SetPen(GPen* pen) { SetStandard(pen, kPenId); }
void GGraphicBundle::SetRasterOperation(GRasterOperation* rop) { SetStandard(rop, kRasterOperationId); }

GBrush* GGraphicBundle::RemoveBrush() { return RemoveStandard<GBrush>(kBrushId); }
GCap* GGraphicBundle::RemoveCap() { return RemoveStandard<GCap>(kCapId); }
GClip* GGraphicBundle::RemoveClip() { return RemoveStandard<GClip>(kClipId); }
GFillMode* GGraphicBundle::RemoveFillMode() { return RemoveStandard<GFillMode>(kFillModeId); }
GJoint* GGraphicBundle::RemoveJoint() { return RemoveStandard<GJoint>(kJointId); }
GPen* GGraphicBundle::RemovePen() { return RemoveStandard<GPen>(kPenId); }
GRasterOperation* GGraphicBundle::RemoveRasterOperation() {
  return RemoveStandard<GRasterOperation>(kRasterOperationId);
}

GBrush* GGraphicBundle::GetBrush() { return GetStandard<GBrush>(kBrushId); }
GCap* GGraphicBundle::GetCap() { return GetStandard<GCap>(kCapId); }
GClip* GGraphicBundle::GetClip() { return GetStandard<GClip>(kClipId); }
GFillMode* GGraphicBundle::GetFillMode() { return GetStandard<GFillMode>(kFillModeId); }
GJoint* GGraphicBundle::GetJoint() { return GetStandard<GJoint>(kJointId); }
GPen* GGraphicBundle::GetPen() { return GetStandard<GPen>(kPenId); }
GRasterOperation* GGraphicBundle::GetRasterOperation() {
  return GetStandard<GRasterOperation>(kRasterOperationId);
}
