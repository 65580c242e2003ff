// Reading settings nodes in the PCL XL generator: values and texts of the
// attribute classes a model or a job may use for one setting.
#pragma once

#include <cstdint>
#include <string>

class MPersistentComponent;

// A 16- or 32-bit value or a range's current value: true and `out` set.
bool KestrinValueOf(MPersistentComponent* node, int32_t& out);
// The value of the first node with that id under `root` (null root: none).
bool KestrinFindValue(MPersistentComponent* root, int32_t id, int32_t& out);
