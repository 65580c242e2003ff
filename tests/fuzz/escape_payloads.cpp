// Escape payloads as any application may send them: the graphics library's
// readers take every byte count at its word, so no read leaves the payload
// (the sanitizer sees the exact buffer), a job-information text keeps no
// byte that could close its PJL quotes and is no longer than the payload or
// its cap, and pass-through data never reaches past the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "winnt/escapeinput.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace in = escapeinput;
  const auto n = static_cast<uint32_t>(size);

  const std::string text = in::JobText(data, n);
  Check(text.size() <= n && text.size() <= in::kMaxJobText);
  size_t from = 0;
  for (char c : text) {
    Check(in::QuoteSafe(static_cast<uint8_t>(c)));
    // The text is the payload's own bytes, in order, before any NUL.
    while (from < size && data[from] != static_cast<uint8_t>(c)) {
      Check(data[from] != 0);
      ++from;
    }
    Check(from < size);
    ++from;
  }

  uint16_t word = 0;
  Check(in::Word(data, n, &word) == (size >= 2));
  for (uint32_t offset : {0u, 4u, 8u, n, n - 1}) {
    uint32_t dword = 0;
    Check(in::Dword(data, n, offset, &dword) == (offset <= n && n - offset >= 4));
  }

  const uint8_t* passed = nullptr;
  uint32_t length = 0;
  if (in::PassThroughData(data, n, &passed, &length)) {
    Check(size >= 2 && passed == data + 2 && length <= n - 2 && length <= word);
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + passed[i]);
  } else {
    Check(size < 2);
  }
  return 0;
}
