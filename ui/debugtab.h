// The Debug tab: raster options for testing. The standard sheets do not
// show it; a build that wants it adds the page its builder makes. Only the
// image compression choice is bound to a setting.
#pragma once

#include <cstdint>

#include "winnt40/dialog.h"
#include "winnt40/feature.h"

class GPropertyPage;
class GUISession;
struct PropSheetPageW;

namespace DebugIds {
inline constexpr uint16_t kTemplate = 10000;
inline constexpr int32_t kNoCompression = 10021, kRleCompression = 10022, kCompression = 297;
}  // namespace DebugIds

class GCompressionFeature : public GAttributeFeature {
 public:
  explicit GCompressionFeature(GUISession* session) : GAttributeFeature(session, DebugIds::kCompression) {}
};

// Two radio buttons: index 0 for the value 0, index 1 for any other value.
class GRadioPairWrapper : public GWrapper {
 public:
  GRadioPairWrapper(GAttributeFeature* feature, const int32_t* table) : GWrapper(feature, table), feature_(feature) {}
  ~GRadioPairWrapper() override;
  void Refresh(int32_t full) override;
  void OnCommand() override;
  void Prepare() override { SetState(feature_->GetState()); }

 private:
  GAttributeFeature* feature_;
};

GPropertyPage* BuildDebugPage(PropSheetPageW* entry, GUISession* session, int32_t hasHelp);
