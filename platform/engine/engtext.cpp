#include "platform/engine/engtext.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/classlib/utf.h"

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

// One descriptor per thread, code page and direction (descriptors are not
// thread-safe); they live as long as the thread.
class Descriptors {
 public:
  ~Descriptors() {
    for (auto& entry : open_) iconv_close(entry.second);
  }
  iconv_t Get(uint32_t codePage, bool toWide) {
    const char* name = IconvName(codePage);
    if (name == nullptr) return reinterpret_cast<iconv_t>(-1);
    auto key = std::make_pair(codePage == 0 ? 1252u : codePage, toWide);
    auto it = open_.find(key);
    if (it == open_.end()) {
      iconv_t cd = toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
      if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
      it = open_.emplace(key, cd).first;
    }
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

 private:
  std::map<std::pair<uint32_t, bool>, iconv_t> open_;
};

thread_local Descriptors gDescriptors;

// Converts as far as it can; answers the output bytes produced, or -1 when
// the code page is unknown.
int64_t Convert(uint32_t codePage, bool toWide, const char* in, size_t inBytes, char* out, size_t outBytes) {
  iconv_t cd = gDescriptors.Get(codePage, toWide);
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out;
  size_t inLeft = inBytes, outLeft = outBytes;
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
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
  if (text == nullptr) return {};
  return utf::ToUtf8(std::u16string_view(text, units));
}

std::u16string EngUtf8ToUtf16(const char* text, size_t bytes) {
  if (text == nullptr) return {};
  return utf::ToUtf16(std::string_view(text, bytes));
}
