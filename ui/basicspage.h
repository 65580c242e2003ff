// The Basics tab: the number of copies (edit box with an arrow control,
// clamped to the printer's range) and the page orientation (portrait,
// landscape, rotated by 180 degrees where the paper allows it).
#pragma once

#include <cstdint>

#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GPropertyPage;

namespace BasicsIds {
inline constexpr uint16_t kTemplate = 1000;
inline constexpr int32_t kCopiesGroup = 1020, kCopiesEdit = 1021, kCopiesArrows = 1022, kCopiesLabel = 1023,
                         kCopyLabel = 1024, kOrientationGroup = 1030, kPortrait = 1031, kLandscape = 1032,
                         kRotate = 1033;
inline constexpr int32_t kCopies = 291, kCopiesRange = 199, kCopiesState = 0x400000AC, kOrientation = 265,
                         kPaperSize = 260, kDuplex = 253;
}  // namespace BasicsIds

class GCopiesFeature : public GRangeFeature {
 public:
  explicit GCopiesFeature(GUISession* session)
      : GRangeFeature(session, BasicsIds::kCopies, BasicsIds::kCopiesRange) {}
  int16_t GetState() override;
};

class GCopiesWrapper : public GWrapper {
 public:
  GCopiesWrapper(GCopiesFeature* feature, const int32_t* table);
  ~GCopiesWrapper() override;

  void OnAttach() override;
  int32_t OnMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;
  virtual void Step(int16_t delta);

 private:
  void ShowCountLabel(int16_t count);
  GCopiesFeature* feature_;
  int16_t maximum_, minimum_, step_;
  int32_t arrowPosition_ = 0;
};

class GOrientationFeature : public GAttributeFeature {
 public:
  explicit GOrientationFeature(GUISession* session) : GAttributeFeature(session, BasicsIds::kOrientation) {}
  // Long-edge and short-edge binding swap places.
  void FlipDuplexBinding();
  // Whether the current paper size has media at that angle.
  bool IsRotationSupported(int16_t angle);
};

class GOrientationWrapper : public GWrapper {
 public:
  GOrientationWrapper(GOrientationFeature* feature, const int32_t* table);
  ~GOrientationWrapper() override;

  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override;

 private:
  GOrientationFeature* feature_;
};

// Adds the Basics wrappers to the page.
void ComposeBasicsPage(GPropertyPage* page, GUISession* session, int32_t hasHelp);
