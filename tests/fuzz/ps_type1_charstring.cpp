// Makes Type 1 charstrings of the PostScript generator from TrueType glyphs
// whose bytes come from the fuzzer, composites pointing at each other
// included, and checks that every charstring the generator would send is
// well formed: it decrypts to the four leading bytes, then numbers and
// known commands only, begins with sbw and ends with endchar.
//
// Records, until the bytes run out: a glyph index byte, a 16-bit length,
// the glyph's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pdl/postscript/pstype1.h"
#include "tests/fixtures/standinfont.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Decrypt(const std::vector<uint8_t>& cipher) {
  std::vector<uint8_t> plain;
  uint32_t r = pstype1::kCharStringKey;
  for (uint8_t c : cipher) {
    plain.push_back(static_cast<uint8_t>(c ^ (r >> 8)));
    r = ((c + r) * 52845u + 22719u) & 0xFFFF;
  }
  return plain;
}

void CheckCharString(const std::vector<uint8_t>& cipher) {
  const std::vector<uint8_t> plain = Decrypt(cipher);
  Check(plain.size() >= 4 + 2);
  for (int i = 0; i < 4; ++i) Check(plain[i] == pstype1::kLead[i]);
  size_t at = 4;
  int numbers = 0;
  bool first = true;
  while (at < plain.size()) {
    const uint8_t b = plain[at++];
    if (b >= 32) {
      if (b == 255) at += 4;
      else if (b >= 247) at += 1;
      Check(at <= plain.size());
      ++numbers;
      continue;
    }
    if (b == 12) {
      Check(at < plain.size() && plain[at] == 7 && first && numbers == 4);
      ++at;
    } else {
      Check(!first);
      switch (b) {
        case 4: case 6: case 7: case 22: Check(numbers == 1); break;
        case 5: case 21: Check(numbers == 2); break;
        case 8: Check(numbers == 6); break;
        case 9: case 14: Check(numbers == 0); break;
        default: Check(false);
      }
      if (b == 14) Check(at == plain.size());
    }
    first = false;
    numbers = 0;
  }
  Check(!first && plain.back() == 14);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GCountedPtr held(standin::NewFont(standin::Description("Fz", 100, 4, 32, 255), 3));
  auto& font = *held.As<standin::Font>();
  size_t at = 0;
  while (at + 3 <= size) {
    const uint16_t glyph = data[at] % 16;
    const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
    auto& spelled = font.Own().Spelled().glyphs[glyph];
    spelled.data.assign(data + at + 3, data + at + 3 + length);
    spelled.advance = static_cast<uint16_t>(length * 7);
    spelled.leftBearing = static_cast<int16_t>(length) - 50;
    at += 3 + length;
  }
  for (uint16_t glyph = 0; glyph < 16; ++glyph) {
    const std::vector<uint8_t> charString = pstype1::MakeCharString(font, glyph);
    if (!charString.empty()) CheckCharString(charString);
  }
  return 0;
}
