#include "platform/engine/engtext.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "platform/engine/engidlepool.h"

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

uint64_t KindOf(uint32_t codePage, bool toWide) { return uint64_t{codePage} << 1 | (toWide ? 1 : 0); }

// Converts as far as it can; answers the output bytes produced, or -1 when
// the code page is unknown or no descriptor can be opened.
int64_t Convert(uint32_t codePage, bool toWide, const char* in, size_t inBytes, char* out, size_t outBytes) {
  const char* name = IconvName(codePage);
  if (name == nullptr) return -1;
  if (codePage == 0) codePage = 1252;
  const uint64_t kind = KindOf(codePage, toWide);
  iconv_t cd = kNoDescriptor;
  if (!gDescriptors.Take(kind, &cd)) {
    cd = toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
    if (cd == kNoDescriptor) return -1;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  size_t inLeft = inBytes, outLeft = outBytes;
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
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
  if (wide == nullptr || multiByte == nullptr || bytesOut <= 0 || bytesIn <= 1) return 0;
  int64_t produced = Convert(codePage, false, reinterpret_cast<const char*>(wide),
                             static_cast<size_t>(bytesIn) & ~size_t{1}, multiByte, static_cast<size_t>(bytesOut));
  return produced < 0 ? 0 : static_cast<int32_t>(produced);
}

int32_t EngMultiByteToUnicodeN(char16_t* unicode, uint32_t maxBytes, uint32_t* bytesWritten,
                               const char* multiByte, uint32_t bytes) {
  int32_t units = 0;
  if (maxBytes <= 0x7FFFFFFF && bytes <= 0x7FFFFFFF) {
    units = EngMultiByteToWideChar(kEngineAnsiCodePage, unicode, static_cast<int32_t>(maxBytes), multiByte,
                                   static_cast<int32_t>(bytes));
  }
  if (bytesWritten != nullptr) *bytesWritten = static_cast<uint32_t>(units) * 2;
  return 0;
}

std::string EngUtf16ToUtf8(const char16_t* text, size_t units) {
  std::string out;
  if (text == nullptr) return out;
  // An ASCII start (a path, mostly the whole of it) is copied unit for byte.
  size_t ascii = 0;
  out.resize(units);
  for (; ascii < units && text[ascii] < 0x80; ++ascii) out[ascii] = static_cast<char>(text[ascii]);
  out.resize(ascii);
  for (size_t i = ascii; i < units; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string EngUtf8ToUtf16(const char* text, size_t bytes) {
  std::u16string out;
  size_t i = 0;
  while (text != nullptr && i < bytes) {
    auto b = static_cast<uint8_t>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < bytes;
    for (int k = 1; valid && k <= extra; ++k) {
      auto t = static_cast<uint8_t>(text[i + k]);
      valid = (t & 0xC0) == 0x80;
      c = c << 6 | (t & 0x3F);
    }
    if (!valid || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    i += static_cast<size_t>(extra) + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}
