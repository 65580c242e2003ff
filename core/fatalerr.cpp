// The message is built on the stack and written with write(2): this runs when
// memory is gone or a lock is broken, so it allocates nothing and takes no lock.
#include "core/fatalerr.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/classlib/flavour.h"

namespace {

// Atomic, so a failing thread can read the hooks without a lock while another thread installs or
// clears them.
std::atomic<void (*)()> gShutdown{nullptr};
std::atomic<int32_t (*)()> gReleaseMemory{nullptr};

// write may take just part of the text, so the loop goes on from where it stopped. An error or a
// zero result ends it quietly, as there is nowhere left to report to.
void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

}  // namespace

size_t FormatFatalErrorMessage(int32_t severity, int32_t id, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // Keeps the low 16 bits: 101 stays 101, -1 prints as 65535.
  unsigned shortId = static_cast<uint16_t>(id);
  int length = severity == 2
                   ? std::snprintf(buffer, size,
                                   "There has been a critical error and the printer driver cannot continue.  "
                                   "Save your work, and exit the current application.  (Error id = %u)",
                                   shortId)
                   : std::snprintf(buffer, size, "Error id = %u  (No error string table, yet...)", shortId);
  if (length < 0) return 0;
  // snprintf answers the length it wanted, not what fitted. A 60-character message in a 10-byte
  // buffer gives 9, the characters stored before the terminator.
  return static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size - 1;
}

void FatalError(int32_t severity, int32_t id, const char* file, int32_t line, const char* text) {
  if (severity != 1 && severity != 2) return;
  char message[256];
  FormatFatalErrorMessage(severity, id, message, sizeof message);
  char report[512];
  int length = std::snprintf(report, sizeof report, "prn: %s [%s:%d]%s%s\n", message,
                             file != nullptr ? file : "?", static_cast<int>(line),
                             text != nullptr && text[0] != '\0' ? " " : "", text != nullptr ? text : "");
  // strlen, not length: when the report is cut to fit, length counts characters beyond the end of
  // the buffer.
  if (length > 0) WriteAll(report, std::strlen(report));
  if (severity == 1) return;
  // Loaded once into a local, so a hook cleared after the test cannot turn the call into one
  // through null.
  if (void (*shutdown)() = gShutdown.load()) shutdown();
  if constexpr (!kKernelMode) std::abort();
}

void SetDriverServerHooks(const GDriverServerHooks& hooks) {
  gShutdown.store(hooks.shutdown);
  gReleaseMemory.store(hooks.releaseMemory);
}

GDriverServerHooks GetDriverServerHooks() { return {gShutdown.load(), gReleaseMemory.load()}; }
