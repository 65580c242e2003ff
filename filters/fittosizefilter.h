// Prints a document on another paper size (the target, 273): each page that
// is not already on the target is moved to its centre, or with the scale
// flag (271) fitted into the target's printable area.
#pragma once

#include "filters/pagetransformfilter.h"

class GFitToSizeFilter : public GPageTransformFilter {
  PRN_DECLARE_COMPONENT(GFitToSizeFilter, GPageTransformFilter, 1103)

 public:
  GFitToSizeFilter() = default;
  GFitToSizeFilter(const GFitToSizeFilter& other) : GPageTransformFilter(other), targetMedia_(other.targetMedia_) {}

  bool IsDeepEqual(const MPersistentComponent* other) const override;
  GCommand* Transform(GCommand* command) override;
  int QueryEnabled() override { return 1; }
  Scale GetScale(GState* documentGroup, GState* pageGroup, int32_t pageNumber, int32_t output) override;
  uint16_t GetChangeFlags() override { return scaleFlag_ != 0 ? 10 : 0; }

  const GMedia& TargetMedia() const { return targetMedia_; }

 protected:
  uint32_t OwnFieldsSize() const override { return targetMedia_.binaryStoreSize(); }
  void SaveOwnFields(RWvostream& stream) const override { targetMedia_.saveGuts(stream); }
  void RestoreOwnFields(RWvistream& stream) override;

 private:
  void StartDocument(GDocumentStart& start);
  GCommand* StartPage(GCommand& start);
  GTransformAttribute TransformFor(const GMedia& page, const GMedia& target) const;
  static bool SameMedia(const GMedia& a, const GMedia& b);

  GMedia pageMedia_;
  GMedia targetMedia_;
  int32_t scaleFlag_ = 0;
  GDevice* job_ = nullptr;
};
