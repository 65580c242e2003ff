// The number a numeric setting holds, whatever class the model or job gave
// it: a 16- or 32-bit value, or a range's current value (memory, scale); and
// the text a text setting holds: a string attribute's or a selection string's.
#pragma once

#include <cstdint>
#include <string>

class MPersistentComponent;

// True with `*number` set when the node is one of the numeric classes.
bool NumericSettingOf(const MPersistentComponent* node, int32_t* number);
// The number of the first node with that id under `root` (null root: none).
bool FindNumericSetting(MPersistentComponent* root, int32_t id, int32_t* number);
// True with `*text` set when the node is a string attribute or a selection string.
bool TextSettingOf(const MPersistentComponent* node, std::string* text);
