// Marks the entry points that prngfx exports. Everything else in the library
// is built hidden, and the link keeps only these names.
#pragma once

#define PRN_GFX_EXPORT extern "C" __attribute__((visibility("default")))
