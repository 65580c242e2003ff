// The engine's debug output. Messages go to the sink the host sets; without
// one they go nowhere, as in a release engine.
#pragma once

#include <cstdarg>

using EngDebugSink = void (*)(const char* text);

void EngSetDebugSink(EngDebugSink sink);
void EngDebugPrint(const char* prefix, const char* format, va_list arguments);
