// The number a numeric setting holds, whatever class the model or job gave
// it: a 16- or 32-bit value, or a range's current value (memory, scale).
#pragma once

#include <cstdint>

class MPersistentComponent;

// True with `*number` set when the node is one of the numeric classes.
bool NumericSettingOf(const MPersistentComponent* node, int32_t* number);
// The number of the first node with that id under `root` (null root: none).
bool FindNumericSetting(MPersistentComponent* root, int32_t id, int32_t* number);
