// A page's drawing cut at its page. The engine draws a page on a surface of
// the page's printable area, so nothing a page draws reaches past it. A
// filter that lays a page on a sheet with other marks around it (other
// pages' cells, the paper beside a page scaled down) cuts each graphic's
// clip at the page's area, in the page's own coordinates: a clip to the
// whole page becomes the page's area, rectangle and outline clips are
// intersected with it. The parts of a text call carry clips of their own
// and are cut alike.
//
// Clip objects are shared among graphics that draw alike: a cut one is a
// new object put in the graphic's settings, never the shared one changed.
// Clips that keep what lies outside their outline are left as they are.
#pragma once

#include "settings/media.h"

class GClip;
class GCommand;
class GState;

namespace pagecut {

// A clip to `area` (from the page's origin), under the bundle's clip id.
GClip* PageAreaClip(const GMediaSize& area);

// The part of `clip` within `area`, as a new clip; null when `clip` lies
// within it already or is not cut (exterior clips, outlines of arcs).
GClip* CutClip(const GClip& clip, const GMediaSize& area);

// Replaces the clip of `group` by its part within `area` where that
// differs; true when it did.
bool CutGroup(GState& group, const GMediaSize& area);
// The same for the clip `group` holds, already found.
bool CutHeldClip(GState& group, GClip& clip, const GMediaSize& area);

// The clips of the parts of a text call cut at `area`, a clip to the whole
// page included; true when any changed. False for other graphics.
bool CutParts(GCommand& command, const GMediaSize& area);

// Both: the graphic's own clip and its parts'.
bool CutGraphic(GCommand& command, const GMediaSize& area);

}  // namespace pagecut
