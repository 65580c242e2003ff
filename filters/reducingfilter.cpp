/*
 * Collects rectangle fills and settles their overlaps before they go on. Transform has MakePiece
 * turn a rectangle into a Piece and AddPiece merge it into pieces_, and answers with a GNoCommand
 * in its place. An overlap that cannot be merged, a command that does not qualify or a full list
 * makes Flush rebuild the pieces as rectangles in one composite. Between commands the collected
 * pieces do not overlap as RectsOverlap counts it, so their order in the list does not matter.
 */
#include "filters/reducingfilter.h"

#include <algorithm>
#include <memory>

#include "core/kindcast.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/documentcommands.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/jobcommands.h"
#include "pipeline/paint.h"
#include "pipeline/pen.h"
#include "pipeline/shapegraphic.h"

PRN_REGISTER_CLASS(GReducingFilter);

namespace {

// Results of the mix formula in MakePiece: a low byte of 0xF0 gives (0x30 >> 2) + 1 = 13, and 0x5A
// gives ((0x10 >> 2) | 2) + 1 = 7.
constexpr uint16_t kCopyMix = 13;
constexpr uint16_t kXorMix = 7;

GReducingFilter::Rect Normalised(const GReducingFilter::Rect& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

GReducingFilter::Rect Intersection(const GReducingFilter::Rect& a, const GReducingFilter::Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

}  // namespace

void GReducingFilter::restoreGuts(RWvistream& stream) {
  GPageFilter::restoreGuts(stream);
  pieces_.clear();
}

// The 1 taken off lets neighbours touch: spans 0 to 10 and 9 to 20 do not overlap, since 9 < 10 -
// 1 fails, but 0 to 10 and 8 to 20 do.
bool GReducingFilter::RectsOverlap(const Rect& a, const Rect& b) {
  return a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1;
}

// Needs i inside r, as MergePiece's intersections are. The top strip has the full width and the
// others lie below it, so no two parts overlap. {0, 0, 10, 10} without {2, 2, 5, 5} gives {0, 2,
// 2, 10}, {5, 2, 10, 10}, {0, 0, 10, 2} and {2, 5, 5, 10}.
std::vector<GReducingFilter::Rect> GReducingFilter::SubtractRect(const Rect& r, const Rect& i) {
  std::vector<Rect> parts;
  if (r.left < i.left) parts.push_back({r.left, i.top, i.left, r.bottom});
  if (i.right < r.right) parts.push_back({i.right, i.top, r.right, r.bottom});
  if (r.top < i.top) parts.push_back({r.left, r.top, r.right, i.top});
  if (i.bottom < r.bottom) parts.push_back({i.left, i.bottom, i.right, r.bottom});
  return parts;
}

bool GReducingFilter::MakePiece(GRectangleGraphic& graphic, Piece& piece) const {
  auto* bundle = KindCast<GGraphicBundle>(graphic.GetAttributes());
  if (bundle == nullptr) return false;
  auto* pen = KindCast<GPen>(bundle->FindById(GGraphicBundle::kPenId));
  auto* brush = KindCast<GBrush>(bundle->FindById(GGraphicBundle::kBrushId));
  auto* rop = KindCast<GRasterOperation>(bundle->FindById(GGraphicBundle::kRasterOperationId));
  MPersistentComponent* clip = bundle->FindById(GGraphicBundle::kClipId);
  if (pen == nullptr || pen->isA() != GNoPen::kClassId || brush == nullptr || rop == nullptr) return false;
  GPaint* paint = brush->GetPaint();
  if (paint == nullptr || paint->isA() == 153) return false;
  const GRect box = graphic.GetBounds();
  piece.rect = Normalised({box.left, box.top, box.right, box.bottom});
  if (clip != nullptr && clip->isA() == GClipToPage::kClassId) {
    piece.clipKind = 1;
  } else if (auto* single = KindCast<GClipToSingleRectangle>(clip)) {
    // Only a clip whose inside is painted can be worked out here.
    if (single->GetRegion() != GClip::kInterior) return false;
    const GRect c = single->GetRectangle();
    piece.clipKind = 0;
    piece.clip = Normalised({c.left, c.top, c.right, c.bottom});
    // A rectangle outside its clip paints nothing, and hides nothing.
    if (!RectsOverlap(piece.rect, piece.clip)) return false;
    piece.rect = Intersection(piece.rect, piece.clip);
  } else {
    return false;
  }
  piece.rop = rop->GetRop();
  piece.ropKind = rop->GetKind();
  piece.mix = (((piece.rop & 0x30) >> 2) | (piece.rop & 3)) + 1;
  // Any other paint still qualifies but leaves colourPaint false: PaintRelation then gives 0, and
  // the first overlap with such a piece ends the collection.
  if (auto* colourPaint = KindCast<GColorPaint>(paint); colourPaint != nullptr && colourPaint->GetColor() != nullptr) {
    const GRGBColor rgb = colourPaint->GetColor()->GetRGB();
    piece.colourPaint = true;
    piece.red = rgb.GetRed(), piece.green = rgb.GetGreen(), piece.blue = rgb.GetBlue();
  }
  piece.bundle = bundle;
  return true;
}

void GReducingFilter::Append(Piece piece) {
  piece.rect = Normalised(piece.rect);
  pieces_.push_back(std::move(piece));
}

// Both fields change together because PaintRelation reads mix and Rebuild reads rop. Only the low
// byte is replaced: 0x005A becomes 0x00F0.
void GReducingFilter::MakeCopy(Piece& piece) {
  piece.mix = kCopyMix;
  piece.rop = static_cast<uint16_t>((piece.rop & 0xFF00) | 0xF0);
}

// Answers in bits that MergePiece acts on: 0x01 the pair can be merged, 0x02 the added fill loses
// the common part too, 0x04 that part becomes a copy, 0x10 the added piece need not be split. 0
// means both must be painted, in order.
int GReducingFilter::PaintRelation(const Piece& added, const Piece& collected) const {
  if (!added.colourPaint || !collected.colourPaint) return 0;
  if (added.mix == kCopyMix) return 0x11;
  if (added.mix != kXorMix) return 0;
  const bool same = added.red == collected.red && added.green == collected.green && added.blue == collected.blue;
  if (collected.mix == kXorMix) return same ? 0x03 : 0;
  if (collected.mix == kCopyMix && collected.red == 0 && collected.green == 0 && collected.blue == 0) return 0x05;
  return 0;
}

bool GReducingFilter::AddPiece(Piece piece) {
  if (pieces_.empty()) {
    Append(std::move(piece));
    return true;
  }
  return MergePiece(std::move(piece));
}

// Each merge takes the common part out of the collected piece. A red XOR fill {5, 0, 15, 10} added
// to a black copy {0, 0, 10, 10} leaves black {0, 0, 5, 10}, a red copy {5, 0, 10, 10} and red XOR
// {10, 0, 15, 10}. After false the pieces may overlap, so the caller must flush.
bool GReducingFilter::MergePiece(Piece piece) {
  std::vector<Piece> pending;
  pending.push_back(std::move(piece));
  pending.back().rect = Normalised(pending.back().rect);
  // Append grows the list while this loop runs. That is sound only because a std::list keeps c
  // valid, and the loop visits the new pieces too.
  for (auto c = pieces_.begin(); c != pieces_.end();) {
    bool removed = false;
    for (size_t j = 0; j < pending.size() && !removed;) {
      Piece& p = pending[j];
      if (!RectsOverlap(c->rect, p.rect)) {
        ++j;
        continue;
      }
      const int relation = PaintRelation(p, *c);
      if (relation == 0) {
        // What is left of the added piece goes last, so it still paints over the piece it could
        // not merge with.
        for (Piece& rest : pending) Append(std::move(rest));
        return false;
      }
      const Rect inside = Intersection(p.rect, c->rect);
      const std::vector<Rect> outsideC = SubtractRect(c->rect, inside);
      const std::vector<Rect> outsideP = SubtractRect(p.rect, inside);
      if (outsideP.empty()) {
        if ((relation & 0x02) == 0) {
          Piece kept = p;
          if ((relation & 0x04) != 0) MakeCopy(kept);
          Append(std::move(kept));
        }
        pending.erase(pending.begin() + static_cast<ptrdiff_t>(j));
      } else if ((relation & 0x10) != 0) {
        ++j;
      } else {
        if ((relation & 0x02) == 0) {
          Piece kept = p;
          kept.rect = inside;
          if ((relation & 0x04) != 0) MakeCopy(kept);
          Append(std::move(kept));
        }
        // p refers into pending, so its content is moved out before the erase and the insertions
        // below invalidate it.
        Piece original = std::move(p);
        pending.erase(pending.begin() + static_cast<ptrdiff_t>(j));
        for (const Rect& part : outsideP) {
          Piece split = original;
          split.rect = part;
          pending.push_back(std::move(split));
        }
      }
      if (outsideC.empty()) {
        c = pieces_.erase(c);
        removed = true;
      } else {
        c->rect = outsideC[0];
        for (size_t k = 1; k < outsideC.size(); ++k) {
          Piece part = *c;
          part.rect = outsideC[k];
          Append(std::move(part));
        }
      }
    }
    if (!removed) ++c;
  }
  for (Piece& rest : pending) Append(std::move(rest));
  return true;
}

// The raster operation is made anew instead of copied, because MakeCopy may have changed the
// piece's own value.
GCommand* GReducingFilter::Rebuild(const Piece& piece) const {
  // Owned here until the rectangle holds it: memory running out part way
  // frees what was built.
  GOwned<GGraphicBundle> bundle(new GGraphicBundle());
  if (auto* original = piece.bundle.As<GState>()) {
    GChildVector children = original->Children();
    for (const GCountedPtr& child : children.Items())
      if (child->GetId() != GGraphicBundle::kRasterOperationId) bundle->Add(child->DeepCopy());
  }
  bundle->Add(new GRasterOperation(piece.rop, piece.ropKind, GGraphicBundle::kRasterOperationId));
  const GRect rect{static_cast<int16_t>(piece.rect.left), static_cast<int16_t>(piece.rect.top),
                   static_cast<int16_t>(piece.rect.right), static_cast<int16_t>(piece.rect.bottom)};
  auto* rectangle = new GRectangleGraphic(rect, bundle.get(), 0);
  bundle.release();
  return rectangle;
}

GCommand* GReducingFilter::Flush() {
  // Owned here until complete: memory running out part way leaks nothing.
  std::unique_ptr<GCommandComposite> bundle(new GCommandComposite(0));
  for (const Piece& piece : pieces_) bundle->Insert(Rebuild(piece));
  pieces_.clear();
  return bundle.release();
}

GCommand* GReducingFilter::Process(GCommand* command) {
  // What the base would come to: Transform hands such a command back, and
  // merging and applying groups does nothing in a page filter.
  if (command != nullptr && IsActive() && pieces_.empty() && command->IsComposite() == 0 &&
      command->isA() != GDocumentStart::kClassId && !command->IsKindOf(GRectangleGraphic::kClassId)) {
    command->ClearChanged();
    return command;
  }
  // While pieces are held, every command comes this way, so that Transform can put them ahead of
  // it.
  return GPageFilter::Process(command);
}

GCommand* GReducingFilter::Transform(GCommand* command) {
  if (command->isA() == GDocumentStart::kClassId) {
    Activate();
    pieces_.clear();
    return command;
  }
  auto* rectangle = KindCast<GRectangleGraphic>(command);
  if (rectangle == nullptr && pieces_.empty()) return command;
  Piece piece;
  const bool qualifies = rectangle != nullptr && MakePiece(*rectangle, piece);
  if (qualifies && pieces_.size() < kMaxPieces) {
    if (AddPiece(std::move(piece))) return new GNoCommand(0);
    // MergePiece has already put this rectangle into pieces_, so the composite carries it as well.
    return Flush();
  }
  if (pieces_.empty()) return command;
  std::unique_ptr<GCommand> bundle(Flush());
  command->Detach();
  bundle->Insert(command);
  return bundle.release();
}
