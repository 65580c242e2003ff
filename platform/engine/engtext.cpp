/*
 * Converts text between Windows code pages and UTF-16 through iconv, and between UTF-16 and UTF-8
 * through the utf helpers. The code-page functions check their sizes and then share Convert, which
 * borrows a descriptor from a common pool, resets it, runs it and returns or closes it. Lengths go
 * in as bytes, and a refused conversion comes out as 0.
 */
#include "platform/engine/engtext.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "platform/engine/engidlepool.h"

#include "platform/base/utf.h"

namespace {

const char* IconvName(uint32_t codePage) {
  switch (codePage) {
    case 0:
    case 1252: return "CP1252";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1361: return "JOHAB";
    default: return nullptr;
  }
}

// Descriptors are not thread-safe: each conversion takes one of its code
// page and direction from the pool, or opens one, and gives it back.
constinit EngIdlePool<iconv_t, 32> gDescriptors;

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// The low bit holds the direction, so the two directions of a page never share a descriptor: 1252
// gives 2505 to wide and 2504 from wide.
uint64_t KindOf(uint32_t codePage, bool toWide) { return uint64_t{codePage} << 1 | (toWide ? 1 : 0); }

// Converts as far as it can; answers the output bytes produced, or -1 when
// the code page is unknown or no descriptor can be opened.
int64_t Convert(uint32_t codePage, bool toWide, const char* in, size_t inBytes, char* out, size_t outBytes) {
  const char* name = IconvName(codePage);
  if (name == nullptr) return -1;
  // 0 and 1252 name the same conversion, so they are made to share pooled descriptors.
  if (codePage == 0) codePage = 1252;
  const uint64_t kind = KindOf(codePage, toWide);
  iconv_t cd = kNoDescriptor;
  if (!gDescriptors.Take(kind, &cd)) {
    cd = toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    if (cd == kNoDescriptor) return -1;
  }
  // A pooled descriptor may have stopped in the middle of a text; this call returns it to its
  // initial shift state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  size_t inLeft = inBytes, outLeft = outBytes;
  // The result is not examined: a stop at a bad character or a full buffer still lowers outLeft by
  // what was written, and the answer is taken from that.
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  // Give answers false when the pool does not keep the descriptor, which then has to be closed
  // here.
  if (!gDescriptors.Give(kind, cd)) iconv_close(cd);
  return static_cast<int64_t>(outBytes - outLeft);
}

}  // namespace

int32_t EngMultiByteToWideChar(uint32_t codePage, char16_t* wide, int32_t bytesOut, const char* multiByte,
                               int32_t bytesIn) {
  if (wide == nullptr || multiByte == nullptr || bytesOut <= 0 || bytesIn <= 0) return 0;
  // UTF-16 output: an odd byte of room cannot hold a unit.
  size_t room = static_cast<size_t>(bytesOut) & ~size_t{1};
  int64_t produced = Convert(codePage, true, multiByte, static_cast<size_t>(bytesIn),
                             reinterpret_cast<char*>(wide), room);
  return produced < 0 ? 0 : static_cast<int32_t>(produced / 2);
}

int32_t EngWideCharToMultiByte(uint32_t codePage, const char16_t* wide, int32_t bytesIn, char* multiByte,
                               int32_t bytesOut) {
  // One byte cannot hold a UTF-16 unit, hence the stricter limit on `bytesIn`.
  if (wide == nullptr || multiByte == nullptr || bytesOut <= 0 || bytesIn <= 1) return 0;
  int64_t produced = Convert(codePage, false, reinterpret_cast<const char*>(wide),
                             static_cast<size_t>(bytesIn) & ~size_t{1}, multiByte, static_cast<size_t>(bytesOut));
  return produced < 0 ? 0 : static_cast<int32_t>(produced);
}

int32_t EngMultiByteToUnicodeN(char16_t* unicode, uint32_t maxBytes, uint32_t* bytesWritten,
                               const char* multiByte, uint32_t bytes) {
  int32_t units = 0;
  // The sizes are unsigned here but signed in the function called; larger ones would turn
  // negative, so they convert nothing.
  if (maxBytes <= 0x7FFFFFFF && bytes <= 0x7FFFFFFF) {
    units = EngMultiByteToWideChar(kEngineAnsiCodePage, unicode, static_cast<int32_t>(maxBytes), multiByte,
                                   static_cast<int32_t>(bytes));
  }
  // Units become bytes: 5 characters written are reported as 10.
  if (bytesWritten != nullptr) *bytesWritten = static_cast<uint32_t>(units) * 2;
  return 0;
}

std::string EngUtf16ToUtf8(const char16_t* text, size_t units) {
  if (text == nullptr) return {};
  return utf::ToUtf8(std::u16string_view(text, units));
}

std::u16string EngUtf8ToUtf16(const char* text, size_t bytes) {
  if (text == nullptr) return {};
  return utf::ToUtf16(std::string_view(text, bytes));
}
