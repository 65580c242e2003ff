/*
 * Writes and reads the binary form of strings and raw arrays. Narrow and wide strings differ in
 * layout: "abc" takes 11 bytes narrow (4 + 4 + 3) and 10 wide (4 + 6). Both readers fill a
 * temporary and move it into the target only after a complete read.
 */
#include "platform/classlib/rwbstream.h"

#include <bit>

// The host is little-endian (x86-64), which is the stored order.
static_assert(std::endian::native == std::endian::little);


RWvostream& RWbostream::operator<<(const std::string& v) {
  auto length = static_cast<uint32_t>(v.size());
  WriteBytes(&length, 4);
  WriteBytes(&length, 4);
  WriteBytes(v.data(), v.size());
  return *this;
}

RWvostream& RWbostream::operator<<(const std::u16string& v) {
  auto count = static_cast<uint32_t>(v.size());
  WriteBytes(&count, 4);
  WriteBytes(v.data(), v.size() * 2);
  return *this;
}

// Every element is stored as it lies in memory.
bool RWbostream::PutRaw(const void* data, size_t count, size_t size) {
  WriteBytes(data, count * size);
  return true;
}

bool RWbistream::GetRaw(void* data, size_t count, size_t size) {
  ReadBlock(data, count, size);
  return true;
}


bool RWbistream::ReadLength(uint32_t& length) { return ReadBytes(&length, 4); }

bool RWbistream::ReadWideUnit(char16_t& unit) { return ReadBytes(&unit, 2); }

RWvistream& RWbistream::operator>>(std::string& v) {
  uint32_t length = 0;
  uint32_t again = 0;
  if (!ReadLength(length) || !ReadLength(again)) return *this;
  // The two lengths must agree, and the count is checked before it sizes an allocation.
  if (length != again || !CheckCount(length)) {
    setFail();
    return *this;
  }
  std::string text(length, '\0');
  if (ReadBytes(text.data(), length)) v = std::move(text);
  return *this;
}

RWvistream& RWbistream::operator>>(std::u16string& v) {
  uint32_t count = 0;
  if (!ReadLength(count) || !CheckCount(count, 2)) return *this;
  std::u16string text(count, u'\0');
  for (uint32_t i = 0; i < count; ++i) {
    // Units go through the virtual ReadWideUnit one at a time, so a derived stream can read them
    // differently; a failure midway leaves v unchanged.
    if (!ReadWideUnit(text[i])) return *this;
  }
  v = std::move(text);
  return *this;
}
