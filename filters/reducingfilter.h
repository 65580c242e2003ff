// Cuts down the rectangle fills that reach the generator. Runs of solid
// rectangle fills (no pen, a colour brush, a clip to the page or to one
// rectangle inside which they paint) are collected; where a later copy fill
// covers an earlier one, the covered part of the earlier one is dropped, two
// equal XOR fills of one colour cancel, and an XOR fill over black becomes a
// plain fill. Anything else that arrives hands on what was collected first.
//
// Each piece keeps the whole attribute bundle of its rectangle, so a rebuilt
// rectangle carries every attribute the original did (only its raster
// operation may change to a plain copy). A rectangle under an exterior clip,
// or outside its clip, is passed on as it is.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "filters/pagefilter.h"

class GRectangleGraphic;

class GReducingFilter : public GPageFilter {
  PRN_DECLARE_COMPONENT(GReducingFilter, GPageFilter, 1112)

 public:
  static constexpr uint16_t kMaxPieces = 1000;

  struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  struct Piece {
    Rect rect;
    int32_t clipKind = 1;  // 0 single rectangle, 1 page
    Rect clip;
    int32_t mix = 0;
    uint16_t rop = 0;
    int32_t ropKind = 0;
    bool colourPaint = false;
    uint8_t red = 0, green = 0, blue = 0;
    GCountedRef bundle;  // the rectangle's own bundle, shared by its pieces
  };

  GReducingFilter() = default;
  GReducingFilter(const GReducingFilter& other) : GPageFilter(other) {}

  void restoreGuts(RWvistream& stream) override;
  using GPageFilter::restoreGuts;
  // With nothing collected, a command that is neither a rectangle nor a
  // document start passes as it came, without the base's steps.
  GCommand* Process(GCommand* command) override;
  GCommand* Transform(GCommand* command) override;
  uint16_t GetChangeFlags() override { return 0; }

  size_t Collected() const { return pieces_.size(); }
  // Rectangles that share a single unit do not overlap.
  static bool RectsOverlap(const Rect& a, const Rect& b);
  // The parts of r outside i, at most four.
  static std::vector<Rect> SubtractRect(const Rect& r, const Rect& i);

 private:
  // False when the rectangle does not qualify.
  bool MakePiece(GRectangleGraphic& graphic, Piece& piece) const;
  bool AddPiece(Piece piece);
  bool MergePiece(Piece piece);
  int PaintRelation(const Piece& added, const Piece& collected) const;
  GCommand* Flush();
  GCommand* Rebuild(const Piece& piece) const;
  void Append(Piece piece);
  static void MakeCopy(Piece& piece);

  std::list<Piece> pieces_;
};
