/*
 * Keeps one error code per thread, zero until that thread sets one.
 */
#include "platform/os/lasterror.h"

namespace {
thread_local uint32_t gLastError = 0;
}  // namespace

void SetLastSystemError(uint32_t code) { gLastError = code; }
uint32_t LastSystemError() { return gLastError; }
