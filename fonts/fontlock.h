// Locks of the font objects (readers and the pool).
//
// They come from the OS-services factory like every framework lock, so they
// are engine semaphores in the graphics library. Code that runs without a
// factory (tools, fuzzing) still gets a real lock: a font object is never
// left unguarded.
#pragma once

#include "core/osfactry.h"

// A new lock for one font object; the caller deletes it.
GLock* NewFontLock();
