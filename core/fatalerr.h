// Fatal errors: a lock that cannot be taken or given back, and memory that is
// exhausted. The interface library ends its process for these after writing
// the message to standard error, because going on would corrupt shared state;
// the graphics library must never end the host (the graphics engine), so there
// FatalError only shuts the driver server down and returns, and the caller
// fails its call. Bad input never comes here: it fails the call that read it.
#pragma once

#include <cstddef>
#include <cstdint>

enum FrameworkErrorId : int32_t {
  kErrorOutOfMemory = 101,
  kErrorLockFailed = 301,
  kErrorUnlockFailed = 302,
  kErrorUnknownHandle = 501,
};

// Severity 2: shuts the driver server down, then ends the process (user mode)
// or returns (kernel mode). Severity 1: reported, then returns (the driver
// server ignores unknown handles). Any other severity returns without effect.
// The message always goes to standard error first.
void FatalError(int32_t severity, int32_t id, const char* file, int32_t line, const char* text);

// The user's message for an error (at most 255 characters).
size_t FormatFatalErrorMessage(int32_t severity, int32_t id, char* buffer, size_t size);

// How fatal errors and exhausted memory reach the driver server. The server
// installs these when it is created and clears them when it goes.
struct GDriverServerHooks {
  void (*shutdown)() = nullptr;         // GDriverServer::Shutdown on the current server
  int32_t (*releaseMemory)() = nullptr;  // GDriverServer::ReleaseMemory; non-zero: freed something
};
void SetDriverServerHooks(const GDriverServerHooks& hooks);
GDriverServerHooks GetDriverServerHooks();
