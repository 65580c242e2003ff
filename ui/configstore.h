// The stored device configurations of the Configure tab (composite 1120 of
// the settings, one child per kind: 927 the kind's string id, 370 its name,
// and the values of the configuration options), and the predefined ones of
// the printer model (composite 369 of the capability record).
#pragma once

#include <cstdint>

class GUISession;

namespace ConfigIds {
inline constexpr int32_t kKind = 927, kStored = 1120, kPredefined = 369, kName = 370, kExtra = 976;
inline constexpr int16_t kAuto = 14113, kUser = 14118, kAdmin = 14119, kNotStored = -101;
// The configuration options, in the order they are carried.
inline constexpr int32_t kOptions[] = {308, 245, 310, 239, 520, 451, 925, 307, 915, 197, 317};
inline constexpr int32_t kTexts[] = {316, 315};
}  // namespace ConfigIds

// Names the stored configuration of the kind when it has no name yet (1 is
// returned then) and, for the kinds that follow the settings, copies the
// current option values into it (`copied` set to 1). 0 when none is stored.
int32_t StoreConfiguration(GUISession* session, int16_t kind, int32_t* copied);
// Copies a configuration into the settings: the stored one for the three
// stored kinds (skipping values not stored), else the model's predefined one
// (976 included). Nothing when there is none of that kind.
void ApplyConfiguration(GUISession* session, int16_t kind);
