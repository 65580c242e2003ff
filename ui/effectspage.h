// The Effects tab: fit to page (percent of normal size, printing on another
// paper, scale to fit) and the watermark (choice, first page only, and the
// Watermark Details dialog), with the About button. The page preview of the
// tab is drawn by the preview's own wrapper.
#pragma once

#include <cstdint>

class GPropertyPage;
class GUISession;

namespace EffectsIds {
inline constexpr uint16_t kTemplate = 6000;
inline constexpr int32_t kPreview = 1070, kAbout = 1050;
}  // namespace EffectsIds

void ComposeEffectsPage(GPropertyPage* page, GUISession* session, int32_t hasHelp);
void RegisterEffectsTemplate();
