// Clips: the part of the page a graphic may mark.
//
// All clips answer one kind, so any clip replaces any other in a graphic
// bundle. The fill rule of a clip's outline is coded 0 nonzero winding, 1
// even-odd: the reverse of GFillMode's coding. The producer's path-to-clip
// operations and the image cropping of raster graphics rely on this coding,
// so it is kept; convert with care when a clip meets a fill mode.
#pragma once

#include <cstdint>
#include <vector>

#include "pipeline/geometry.h"
#include "settings/attribute.h"

class GPathGraphic;

class GClip : public GGraphicAttribute {
  PRN_DECLARE_ABSTRACT_COMPONENT(GGraphicAttribute, 756)

 public:
  static constexpr int32_t kVersion = 1;
  // Regions.
  static constexpr int32_t kExterior = 0;
  static constexpr int32_t kInterior = 1;
  static constexpr int32_t kRegionNotSpecified = 2;
  // Fill rules of the clip outline.
  static constexpr int32_t kNonZeroWinding = 0;
  static constexpr int32_t kEvenOdd = 1;
  static constexpr int32_t kFillRuleNotSpecified = 2;

  GClip() = default;
  GClip(int32_t fillRule, int32_t region, const int32_t& id)
      : GGraphicAttribute(id), region_(region), fillRule_(fillRule) {}

  RWClassID isA() const override { return kClassId; }
  RWClassID GetClassId() const override { return kClassId; }
  uint32_t binaryStoreSize() const override { return GGraphicAttribute::binaryStoreSize() + 12; }
  using GGraphicAttribute::restoreGuts;
  using GGraphicAttribute::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  // Id, region and fill rule.
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  // True, with the bounds, when the clip has any.
  virtual bool GetBounds(GRect& bounds) const = 0;

  int32_t GetRegion() const { return region_; }
  int32_t GetFillRule() const { return fillRule_; }
  // IsDeepEqual of this class for another clip of the same class: no kind
  // test, no virtual call. Subclasses add their own fields (rectangles) in
  // their own SameValue.
  bool SameValue(const GClip& other) const {
    return other.GetId() == GetId() && other.region_ == region_ && other.fillRule_ == fillRule_;
  }
  void SetRegion(int32_t region) { region_ = region; }
  void SetFillRule(int32_t rule) { fillRule_ = rule; }

 protected:
  // Restores what this class and its bases store and reads the `count` 32-bit
  // values a subclass stores right behind them into `tail`, in one read.
  bool RestoreClipWith(RWvistream& stream, int32_t* tail, size_t count);

 private:
  int32_t region_ = kRegionNotSpecified;
  int32_t fillRule_ = kFillRuleNotSpecified;
};

class GClipToPage : public GClip {
  PRN_DECLARE_COMPONENT(GClipToPage, GClip, 503)

 public:
  static constexpr int32_t kVersion = 1;
  static constexpr int32_t kDefaultId = 177;

  GClipToPage() : GClipToPage(kDefaultId) {}
  explicit GClipToPage(const int32_t& id) : GClip(kNonZeroWinding, kInterior, id) {}

  uint32_t binaryStoreSize() const override { return GClip::binaryStoreSize() + 4; }
  using GClip::restoreGuts;
  using GClip::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  // The whole page: no bounds.
  bool GetBounds(GRect&) const override { return false; }
};

class GClipToPath : public GClip {
  PRN_DECLARE_COMPONENT(GClipToPath, GClip, 502)

 public:
  static constexpr int32_t kVersion = 1;

  GClipToPath() = default;
  // Takes the path (null allowed).
  GClipToPath(GPathGraphic* path, int32_t fillRule, int32_t region, const int32_t& id);
  // Clones the path.
  GClipToPath(const GClipToPath& other);
  GClipToPath& operator=(const GClipToPath& other);
  ~GClipToPath() override;

  uint32_t binaryStoreSize() const override;
  using GClip::restoreGuts;
  using GClip::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  // The path's bounds; none without a path or when no segment has any.
  bool GetBounds(GRect& bounds) const override;

  GPathGraphic* GetPath() const;

 private:
  GCountedRef path_;
};

class GClipToRectangle : public GClip {
  PRN_DECLARE_COMPONENT(GClipToRectangle, GClip, 501)

 public:
  static constexpr int32_t kVersion = 1;

  GClipToRectangle() = default;
  GClipToRectangle(const GRect& rect, int32_t fillRule, int32_t region, const int32_t& id)
      : GClip(fillRule, region, id), rects_{rect} {}
  GClipToRectangle(const std::vector<GRect>& rects, int32_t fillRule, int32_t region, const int32_t& id)
      : GClip(fillRule, region, id), rects_(rects) {}

  uint32_t binaryStoreSize() const override;
  using GClip::restoreGuts;
  using GClip::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  // The union of the rectangles; none for an empty list.
  bool GetBounds(GRect& bounds) const override;

  uint32_t GetCount() const { return static_cast<uint32_t>(rects_.size()); }
  // (0, 0, 0, 0) for an index at or past the count.
  GRect GetRectangle(uint32_t index) const { return index < rects_.size() ? rects_[index] : GRect{}; }
  const std::vector<GRect>& GetRectangles() const { return rects_; }
  // IsDeepEqual for one of this very class: no class test, no virtual call.
  bool SameValue(const GClipToRectangle& other) const { return GClip::SameValue(other) && other.rects_ == rects_; }

 private:
  std::vector<GRect> rects_;
};

class GClipToSingleRectangle : public GClip {
  PRN_DECLARE_COMPONENT(GClipToSingleRectangle, GClip, 504)

 public:
  static constexpr int32_t kVersion = 1;

  GClipToSingleRectangle() = default;
  GClipToSingleRectangle(const GRect& rect, int32_t fillRule, int32_t region, const int32_t& id)
      : GClip(fillRule, region, id), rect_(rect) {}

  uint32_t binaryStoreSize() const override { return GClip::binaryStoreSize() + 12; }
  using GClip::restoreGuts;
  using GClip::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;
  uint16_t Accept(MAttributeVisitor& peripheral) override;

  bool GetBounds(GRect& bounds) const override {
    bounds = rect_;
    return true;
  }

  GRect GetRectangle() const { return rect_; }
  // IsDeepEqual for one of this very class: no class test, no virtual call.
  bool SameValue(const GClipToSingleRectangle& other) const {
    return GClip::SameValue(other) && other.rect_ == rect_;
  }

 private:
  GRect rect_;
};
