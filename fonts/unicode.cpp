/*
 * Maps charset codes to Windows code pages and hands out the one lazily made converter. Instance
 * tries an unlocked acquire load first; when that finds nothing it takes the lock, looks again and
 * asks the factory. The static state owns the converter, so callers must not delete the pointer.
 */
#include "fonts/unicode.h"

#include <atomic>
#include <memory>

#include "core/osfactry.h"

namespace {

// Deletes the converter and its lock at process exit.
struct ConverterState {
  std::atomic<GUnicodeConverter*> converter{nullptr};
  GLock* lock = nullptr;
  ~ConverterState() {
    delete converter.exchange(nullptr);
    delete lock;
    lock = nullptr;
  }
};

ConverterState& State() {
  static ConverterState state;
  return state;
}

}  // namespace

int32_t CodePageOfCharset(int32_t charset) {
  switch (charset) {
    case 4: return 1252;
    case 5: return 1250;
    case 6: return 1254;
    case 7: return 1253;
    case 8: return 1255;
    case 9: return 1256;
    case 12: return 1257;
    case 14: return 1251;
    case 15: return 874;
    case 17: return 932;
    // Two charsets share page 936 and two share 949, so the charset cannot be told back from the
    // page.
    case 18: case 19: return 936;
    case 20: case 21: return 949;
    case 22: return 1361;
    case 23: return 950;
    default: return 0;
  }
}

bool IsDoubleByteCharset(int32_t charset) { return charset >= 17 && charset <= 23; }

GUnicodeConverter::~GUnicodeConverter() = default;

GUnicodeConverter* GUnicodeConverter::Instance() {
  ConverterState& state = State();
  if (GUnicodeConverter* converter = state.converter.load(std::memory_order_acquire)) return converter;
  GOSFactory* factory = GetOSFactory();
  if (factory == nullptr) return nullptr;
  factory->CreateLockOnce(&state.lock);
  GLockHolder hold(state.lock, "unicode", 138, 153);
  // Looked up again under the lock, as another thread may have published while this one waited.
  GUnicodeConverter* converter = state.converter.load(std::memory_order_acquire);
  if (converter == nullptr) {
    converter = factory->CreateCodePageConverter();
    // Published once, even should the lock be missing: a second one is dropped.
    GUnicodeConverter* published = nullptr;
    if (converter != nullptr && !state.converter.compare_exchange_strong(published, converter)) {
      delete converter;
      // The failed exchange has put the winner's pointer into published.
      converter = published;
    }
  }
  return converter;
}
