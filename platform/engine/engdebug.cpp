/*
 * Formats a printf-style message behind an optional prefix and hands it to one process-wide
 * callback; without a callback or a format nothing is formatted.
 */
#include "platform/engine/engdebug.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {
std::atomic<EngDebugSink> gSink{nullptr};
}

void EngSetDebugSink(EngDebugSink sink) { gSink.store(sink); }

void EngDebugPrint(const char* prefix, const char* format, va_list arguments) {
  EngDebugSink sink = gSink.load();
  if (sink == nullptr || format == nullptr) return;
  // Formatting runs twice, first to measure and then to write, and a va_list can be walked once.
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return;
  std::string text(prefix != nullptr ? prefix : "");
  size_t start = text.size();
  text.resize(start + static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data() + start, static_cast<size_t>(length) + 1, format, arguments);
  text.resize(start + static_cast<size_t>(length));
  sink(text.c_str());
}
