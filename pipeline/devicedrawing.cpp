// The producer's drawing state: the current graphic bundle, saved graphic
// states, paths being built and the clip a path sets.
//
// Applications drive the path bracket and the saves through escapes, in any
// order: the nesting of both is bounded (a deeper begin or save is refused),
// a clip made while brackets are open closes them all (the clip consumes the
// path, as PostScript's clip does), and an end without its begin changes
// nothing.
#include "pipeline/clip.h"
#include "pipeline/device.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"

GClip* GDevice::CurrentClip() const { return clip_.As<GClip>(); }
GPathGraphic* GDevice::CurrentPath() const { return path_.As<GPathGraphic>(); }

GGraphicBundle* GDevice::HeldBundle() const { return bundle_.As<GGraphicBundle>(); }

GGraphicBundle* GDevice::CurrentBundle() {
  auto* bundle = bundle_.As<GGraphicBundle>();
  if (bundle != nullptr && bundle->GetReferenceCount() == 0) {
    bundle->Clear();
    return bundle;
  }
  bundle_ = new GGraphicBundle;
  return bundle_.As<GGraphicBundle>();
}

GCap* GDevice::CapForStyle(int32_t style) {
  auto* cap = cap_.As<GCap>();
  if (cap == nullptr || cap->GetStyle() != style) {
    cap_ = new GCap(style, 0);
    cap = cap_.As<GCap>();
  }
  if (cap == lastCap_) return nullptr;
  lastCap_ = cap;
  return cap;
}

GJoint* GDevice::JoinForStyle(int32_t style, GReal miterLimit) {
  if (style != 0) {
    auto* joint = joint_.As<GJoint>();
    if (joint == nullptr || joint->GetStyle() != style) joint_ = new GJoint(style, 0);
    return joint_.As<GJoint>();
  }
  auto* miter = miterJoint_.As<GMiterJoint>();
  if (miter == nullptr || miter->GetMiterLimit() != miterLimit) miterJoint_ = new GMiterJoint(miterLimit, 0);
  return miterJoint_.As<GMiterJoint>();
}

void GDevice::SaveGraphicState() {
  if (stateStack_.size() >= kMaxSavedStates) return;
  SavedState saved;
  saved.state = current_;
  if (GClip* clip = CurrentClip()) saved.clip = static_cast<MPersistentComponent*>(clip->DeepCopy());
  stateStack_.push_back(std::move(saved));
}

void GDevice::RestoreGraphicState() {
  const bool had = !stateStack_.empty();
  SavedState saved;
  if (had) {
    saved = std::move(stateStack_.back());
    stateStack_.pop_back();
  }
  GGraphicBundle* bundle = CurrentBundle();
  if (had) {
    const GRGBColor colour = current_.colour;
    current_ = saved.state;
    current_.colour = colour;
    clip_ = saved.clip.Get();
    if (GCap* cap = CapForStyle(current_.cap)) bundle->SetCap(static_cast<GCap*>(cap->DeepCopy()));
    if (GJoint* joint = JoinForStyle(current_.joint, current_.miterLimit))
      bundle->SetJoint(static_cast<GJoint*>(joint->DeepCopy()));
    if (saved.clip) bundle->SetClip(static_cast<GClip*>(saved.clip->DeepCopy()));
  }
  if (!had || !saved.clip) {
    clip_.Release();
    bundle->SetClip(new GClipToPage(GClipToPage::kDefaultId));
  }
  bundleChanged_ = 0;
}

// An outermost bracket starts a new path: a path no clip took is dropped.
int32_t GDevice::BeginPath() {
  if (pathDepth_ >= kMaxPathDepth) return 0;
  if (pathDepth_ > 0) pathStack_.push_back(std::move(path_));
  path_ = new GPathGraphic(nullptr, 0);
  pathFlag_ = 0;
  return ++pathDepth_;
}

// The outermost path finishes once: an unmatched end at depth 0 changes nothing.
int32_t GDevice::EndPath(int32_t argument) {
  if (pathDepth_ == 0) {
    pathFlag_ = 0;
    return 0;
  }
  --pathDepth_;
  if (pathDepth_ == 0) {
    if (CurrentPath() != nullptr) FinishPath(argument);
  } else {
    if (GPathGraphic* path = CurrentPath(); path != nullptr && ClosesNestedPath(argument) != 0) path->SetClosed();
    FoldInnermostPath();
  }
  pathFlag_ = 0;
  return pathDepth_;
}

// The innermost open path becomes a child of the one around it.
void GDevice::FoldInnermostPath() {
  if (pathStack_.empty()) return;
  GCountedRef outer = std::move(pathStack_.back());
  pathStack_.pop_back();
  if (!outer) outer = new GPathGraphic(nullptr, 0);
  if (GPathGraphic* path = CurrentPath()) outer->Insert(path);
  path_ = std::move(outer);
}

void GDevice::ResetPathState() {
  path_.Release();
  pathDepth_ = 0;
  pathStack_.clear();
  stateStack_.clear();
  clip_.Release();
  pathFlag_ = 0;
}

void GDevice::FinishPath(int32_t) {}
int32_t GDevice::ClosesNestedPath(int32_t) { return 0; }

int32_t GDevice::PathOperation(int32_t argument, int32_t operation) {
  switch (operation) {
    case 0:
      if (stateStack_.size() >= kMaxSavedStates) return 0;
      SaveGraphicState();
      return 1;
    case 1:
      RestoreGraphicState();
      return 1;
    case 2:
    case 3: {
      GGraphicBundle* bundle = CurrentBundle();
      // Brackets still open end here: their paths make the clip.
      while (!pathStack_.empty()) FoldInnermostPath();
      pathDepth_ = 0;
      GPathGraphic* path = CurrentPath();
      if (path == nullptr) {
        clip_.Release();
        bundle->SetClip(new GClipToPage(GClipToPage::kDefaultId));
      } else {
        auto* copy = static_cast<GPathGraphic*>(path->DeepCopy());
        auto* clip = operation == 2 ? new GClipToPath(copy, 0, argument != 1 ? 1 : 0, 0)
                                    : new GClipToPath(copy, 1, 0, 0);
        clip_ = clip;
        bundle->SetClip(static_cast<GClip*>(clip->DeepCopy()));
        path_.Release();
      }
      bundleChanged_ = 0;
      return 1;
    }
    default:
      return 0;
  }
}
